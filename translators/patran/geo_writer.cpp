// The command-file writer's core: command fields, the line writer, the
// ACTSET helpers, the section flags and progress estimate, and the driver.
#include <algorithm>
#include <cstdio>

#include "common/fortran_format.h"
#include "modeldb/record_store.h"
#include "modeldb/unit_files.h"
#include "translators/shell/import_notices.h"
#include "translators/patran/patran_db.h"
#include "translators/patran/patran_geo.h"
#include "translators/patran/patran_main.h"
#include "translators/patran/patran_services.h"
#include "translators/patran/patran_state.h"

namespace patran {

// Shared by the writer functions here: command count, progress and the last active set numbers.
// PAT_DB_FILE_COUNTS has to fill it before GEO_WRITE_LINE divides by lines_per_percent.
GeoWriterState GEO_WRITER_STATE;

GeoCommand& GeoCommand::text(std::string_view t) {
    s_ += t;
    return *this;
}

// Cuts or pads t to exactly width characters. The padding lasts only if the text is later written
// with geo_write_raw, because GEO_WRITE_LINE drops blanks.
GeoCommand& GeoCommand::text(std::string_view t, int width) {
    std::string f(t.substr(0, static_cast<std::size_t>(width)));
    f.resize(static_cast<std::size_t>(width), ' ');
    s_ += f;
    return *this;
}

GeoCommand& GeoCommand::i(std::int64_t v, int width) {
    common::put_i(s_, v, width);
    return *this;
}

GeoCommand& GeoCommand::r(float v) {
    common::put_g(s_, v, 16, 9);
    return *this;
}

GeoCommand& GeoCommand::r12(float v) {
    common::put_g(s_, v, 12, 6);
    return *this;
}

// Appends at most k values, each after its own comma, and one closing comma when v holds fewer
// than k. With v = {5, 7}, k = 3 gives ",5,7," and k = 2 gives ",5,7"; an empty v gives a single
// ",".
GeoCommand& GeoCommand::ints(const std::vector<std::int32_t>& v, std::size_t k) {
    for (std::size_t n = 0; n < v.size() && n < k; ++n) text(",").i(v[n]);
    if (v.size() < k) text(",");
    return *this;
}

GeoCommand& GeoCommand::reals(const std::vector<float>& v, std::size_t k) {
    for (std::size_t n = 0; n < v.size() && n < k; ++n) text(",").r(v[n]);
    if (v.size() < k) text(",");
    return *this;
}

// Breaks a command into lines of at most 79 characters, counting the commas afresh in the rest
// after each cut. A cut falls after a comma whose place is a multiple of four, so fields stay in
// groups of four where they fit.
std::vector<std::string> geo_split(const std::string& T) {
    constexpr std::size_t kWidth = 79;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (T.size() - start > kWidth) {
        // Commas of the rest, by their 1-based place in it.
        std::vector<std::size_t> P;
        for (std::size_t i = start; i < T.size(); ++i)
            if (T[i] == ',') P.push_back(i - start + 1);
        std::size_t k = P.size() + 1;  // the first comma beyond column 79
        for (std::size_t c = 0; c < P.size(); ++c)
            if (P[c] > kWidth) {
                k = c + 1;
                break;
            }
        // j is the largest multiple of four below k, so comma j lies within column 79. With the
        // first comma beyond it at k = 11 the cut follows comma 8; with k = 8 it follows comma 4.
        // For k of 4 or less j is 0 and the fallback below decides.
        std::size_t j = k % 4 != 0 ? k - k % 4 : k - 4;
        std::size_t cut = 0;
        if (j >= 1 && j <= P.size()) {
            cut = P[j - 1];
        } else {
            // Fewer than four commas within column 79: break after the last
            // comma there, or, with none, within the line itself.
            for (std::size_t p : P)
                if (p <= kWidth) cut = p;
            // Cutting at 78 leaves column 79 for the "&". It also keeps cut above zero, without
            // which the loop would not advance.
            if (cut == 0) cut = kWidth - 1;
        }
        const std::string piece = T.substr(start, cut);
        // A piece that fills all 79 columns has no room for the mark, so the "&" goes on a line of
        // its own.
        if (piece.size() == kWidth) {
            lines.push_back(piece);
            lines.push_back("&");
        } else {
            lines.push_back(piece + "&");
        }
        start += cut;
    }
    lines.push_back(T.substr(start));
    return lines;
}

// Adds the CR LF itself, since the file is opened in binary mode. With no open file the line is
// dropped, and a short write only sets write_failed, leaving the caller to carry on.
void geo_write_raw(const std::string& line) {
    pat_safe_point();
    if (!PAT_UNITS.geo) return;
    const std::string out = line + "\r\n";
    if (std::fwrite(out.data(), 1, out.size(), PAT_UNITS.geo) != out.size()) PAT_UNITS.write_failed = true;
}

// Counts commands, not the physical lines they split into, to match the estimate in
// PAT_DB_FILE_COUNTS. Status is shown only when the whole percentage changes: with
// lines_per_percent = 25, command 50 moves it from 1 to 2.
void GEO_WRITE_LINE(const GeoCommand& command) {
    auto& st = GEO_WRITER_STATE;
    ++st.lines_written;
    const std::int64_t p = st.lines_written / st.lines_per_percent;
    if (p != st.last_percent) pat_services().show_status(static_cast<std::int32_t>(std::min<std::int64_t>(p, 1000)));
    st.last_percent = p;
    std::string T;
    // Removes blanks anywhere in the command, including those left by fixed-width number fields,
    // before the length is measured for splitting.
    for (char c : command.str())
        if (c != ' ') T.push_back(c);
    for (const std::string& line : geo_split(T)) geo_write_raw(line);
}

// Writes the command only when the system differs from the one last written, and records it here.
// The TP and TC versions below compare with a previous value that they do not update, so that is
// left to their callers.
void GEO_ACTSET_CS() {
    auto& st = GEO_WRITER_STATE;
    if (st.cs_current == st.cs_last_written) return;
    st.cs_last_written = st.cs_current;
    GEO_WRITE_LINE(GeoCommand().text("ACTSET,CS,").i(st.cs_current));
}

void GEO_ACTSET_TP() {
    auto& st = GEO_WRITER_STATE;
    if (st.tp_current != st.tp_previous) GEO_WRITE_LINE(GeoCommand().text("ACTSET,TP,").i(st.tp_current));
}

void GEO_ACTSET_TC() {
    auto& st = GEO_WRITER_STATE;
    if (st.tc_current != st.tc_previous) GEO_WRITE_LINE(GeoCommand().text("ACTSET,TC,").i(st.tc_current));
}

void PAT_DB_FILE_COUNTS() {
    auto& st = GEO_WRITER_STATE;
    static constexpr std::array<std::pair<std::int32_t, const char*>, 13> files = {{
        {F_MAS, ".MAS"}, {F_CSY, ".CSY"}, {F_ELE, ".ELE"}, {F_EGR, ".EGR"}, {F_RLC, ".RLC"}, {F_MAT, ".MAT"},
        {F_DSP, ".DSP"}, {F_LOD, ".LOD"}, {F_EPR, ".EPR"}, {F_BML, ".BML"}, {F_PSR, ".PSR"}, {F_ICT, ".ICT"},
        {F_ILC, ".ILC"},
    }};
    // Cleared first so that a file absent in this run reads as zero instead of keeping an earlier
    // run's figures.
    st.flag.fill(0);
    st.count.fill(0);
    for (const auto& [file, suffix] : files) {
        if (!pat_services().problem_file_exists(suffix)) continue;
        // The flag holds the highest item number and the count the number of items; the driver
        // tests the first and the estimate uses the second.
        st.flag[static_cast<std::size_t>(file)] = modeldb::DB_MAX_ITEM(file);
        st.count[static_cast<std::size_t>(file)] = modeldb::DB_ITEM_COUNT(file);
    }
    st.node_flag = NODE_COORDS.highest;
    auto c = [&](std::int32_t f) { return std::int64_t{st.count[static_cast<std::size_t>(f)]}; };
    // Loads are counted once for each load case, in 64 bits because the product can outgrow 32.
    const std::int64_t load_term = std::int64_t{PAT_READER.load_case.count()} * (2 * c(F_LOD) + 2 * c(F_BML) + c(F_PSR));
    const std::int64_t E = c(F_ICT) + 2 * c(F_ILC) + c(F_CSY) + 3 * c(F_EPR) + c(F_ELE) + NODE_COORDS.count + c(F_EGR) +
                           c(F_RLC) + 3 * c(F_MAT) + c(F_DSP) + load_term + 4;
    // The floor of 1 prevents a division by zero in GEO_WRITE_LINE when E is below 100. Integer
    // division lets progress pass 100: E = 350 gives 3 commands per percent, hence 116 at the end.
    st.lines_per_percent = std::max<std::int64_t>(E / 100, 1);
    st.lines_written = 0;
    st.last_percent = 0;
}

void PAT_WRITE_GEO_FILE() {
    auto& sv = pat_services();
    auto& st = GEO_WRITER_STATE;
    if (sv.problem_file_exists(".GEO")) modeldb::DB_DELETE_FILE(".GEO", 4);
    if (PAT_UNITS.geo) std::fclose(PAT_UNITS.geo);
    const auto work = sv.work_file(".GEO");
    PAT_UNITS.geo = std::fopen(work.c_str(), "wb");
    if (!PAT_UNITS.geo) {
        sv.message_box("Cannot create the output file " + work.string(), 2);
        sv.mark_incomplete();
        PAT_CLOSE();
    }
    PAT_UNITS.geo_open = 1;
    sv.show_status(0);
    // The header and the notices bypass GEO_WRITE_LINE, so they do not count towards progress.
    const std::string header = sv.header_text();
    if (std::fwrite(header.data(), 1, header.size(), PAT_UNITS.geo) != header.size()) PAT_UNITS.write_failed = true;
    // What was not converted or was left out, as comments under the header.
    for (const std::string& line : translators::shell::notice_lines("Packets")) {
        const std::string text = line + "\r\n";
        if (std::fwrite(text.data(), 1, text.size(), PAT_UNITS.geo) != text.size()) PAT_UNITS.write_failed = true;
        // The shell gets the line without its first five characters. substr throws on a shorter
        // line, so each notice line must have at least five.
        sv.notice(line.substr(5));
    }
    // Has to precede the section tests below, which read the flags it sets.
    PAT_DB_FILE_COUNTS();
    auto flag = [&](std::int32_t f) { return st.flag[static_cast<std::size_t>(f)]; };
    if (flag(F_MAS) != 0) GEO_TITLE();
    if (flag(F_EGR) != 0) GEO_EGROUPS();
    if (flag(F_RLC) != 0) GEO_RCONST();
    if (flag(F_MAT) != 0) GEO_MPROP();
    if (st.node_flag != 0) GEO_NODES();
    if (flag(F_CSY) != 0) GEO_CSYS();
    if (flag(F_ELE) != 0) GEO_ELEMENTS();
    if (flag(F_DSP) != 0) GEO_NODAL_LOADS();
    if (flag(F_ICT) != 0) GEO_CONSTRAINTS();
    // Three kinds of load share one section, so any one of them is enough to start it.
    if (flag(F_LOD) + flag(F_PSR) + flag(F_BML) != 0) GEO_LOAD_CASES();
    if (flag(F_EPR) != 0) GEO_ELEMENT_LOADS();
    GEO_SOLUTION_CONTROLS();
    if (flag(F_ILC) != 0) GEO_INERTIA();
    // Sets the final figure outright, since the estimate may end below or above 100.
    sv.show_status(100);
}

} // namespace patran
