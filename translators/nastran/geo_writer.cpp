#include "translators/nastran/geo_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/fortran_format.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/import_notices.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"

namespace nastran {
namespace {

constexpr std::size_t LINE_LIMIT = 79;

void write_physical_line(const std::string& line) {
    std::FILE* f = IMPORTER_UNITS.geo;
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fwrite("\r\n", 1, 2, f);
}

// A value that no finite 4-byte real holds (the overflow of a quantity the
// conversion derives from the input, such as the inertia of a section)
// cannot stand in the command file: the run ends, naming the command.
void check_finite(double v, const std::string& command) {
    if (std::isfinite(v)) return;
    std::string text;
    for (char c : command)
        if (c != ' ') text += c;
    NAS_FATAL("Error: A value of the model is not a finite number\r" + text + "...");
}

}  // namespace

// ---- Commands -------------------------------------------------------------------

GeoCommand& GeoCommand::text(std::string_view s) {
    text_ += s;
    return *this;
}

GeoCommand& GeoCommand::text(std::string_view s, int width) {
    common::put_a(text_, s, width);
    return *this;
}

GeoCommand& GeoCommand::integer(std::int64_t v, int width) {
    common::put_i(text_, v, width);
    return *this;
}

GeoCommand& GeoCommand::real(float v, int width, int digits) {
    check_finite(v, text_);
    common::put_g(text_, v, width, digits);
    return *this;
}

GeoCommand& GeoCommand::real8(double v, int width, int digits) {
    check_finite(v, text_);
    common::put_g(text_, v, width, digits);
    return *this;
}

GeoCommand& GeoCommand::int_group(std::span<const std::int32_t> values, std::size_t k, int width) {
    const std::size_t n = std::min(values.size(), k);
    for (std::size_t i = 0; i < n; ++i) text(",").integer(values[i], width);
    if (n < k) text(",");
    return *this;
}

GeoCommand& GeoCommand::real_group(std::span<const float> values, std::size_t k) {
    const std::size_t n = std::min(values.size(), k);
    for (std::size_t i = 0; i < n; ++i) text(",").real(values[i]);
    if (n < k) text(",");
    return *this;
}

void GeoCommand::write() { GEO_WRITE_LINE(text_); }

// ---- Line writer -----------------------------------------------------------------

std::vector<std::string> geo_command_lines(const std::string& command) {
    std::string t;
    std::vector<std::size_t> commas;  // 1-based positions in t
    for (char c : command) {
        if (c == ' ') continue;
        t += c;
        if (c == ',') commas.push_back(t.size());
    }
    std::vector<std::string> lines;
    const std::size_t n = t.size();
    if (n <= LINE_LIMIT) {
        lines.push_back(t);
        return lines;
    }
    // Breaks after the last comma whose number is a multiple of 4 and that
    // lies before the first comma beyond 79 columns of the line being made;
    // repeated until the rest fits. Where no such comma follows the start
    // of the line, the break goes after the last comma within the 79
    // columns; a line without one stays whole.
    auto emit_piece = [&lines](const std::string& piece) {
        if (piece.size() == LINE_LIMIT) {
            lines.push_back(piece);
            lines.push_back("&");
        } else {
            lines.push_back(piece + "&");
        }
    };
    std::size_t start = 0;  // characters of t already written
    while (n - start > LINE_LIMIT) {
        std::size_t k = commas.size() + 1;  // number of the first comma beyond the line
        for (std::size_t i = 0; i < commas.size(); ++i)
            if (commas[i] > start + LINE_LIMIT) {
                k = i + 1;
                break;
            }
        std::size_t j = k % 4 == 0 ? k - 4 : k - k % 4;
        if (j > commas.size()) j = commas.size();
        if (j == 0 || commas[j - 1] <= start) {
            j = k - 1;
            if (j == 0 || commas[j - 1] <= start) break;
        }
        emit_piece(t.substr(start, commas[j - 1] - start));
        start = commas[j - 1];
    }
    lines.push_back(t.substr(start));
    return lines;
}

void GEO_WRITE_LINE(const std::string& command) {
    GeoWriterState& w = GEO_WRITER_STATE;
    safe_point();
    ++w.lines_written;
    const std::int32_t p = w.lines_written / std::max(FILE_COUNTS.progress_step, 1);
    if (p != w.last_percent) importer_services().show_status(p);
    w.last_percent = p;
    for (const std::string& line : geo_command_lines(command)) write_physical_line(line);
}

void GEO_TITLE() {
    std::string title;
    bool marked = false;
    int counted = 0;
    for (std::int32_t w = 1; w <= 80; ++w) {
        int c = db_int(file::MAS, 1, w) & 0xFF;
        if (c == '|') {
            title += '|';
            marked = true;
            break;
        }
        ++counted;
        if (c < 32) c = ' ';
        title += static_cast<char>(c);
    }
    if (!marked || counted >= 79) return;
    write_physical_line("TITLE," + title);
}

void GEO_ACTSET_CS() {
    GeoWriterState& w = GEO_WRITER_STATE;
    if (w.current_csys == w.last_csys) return;
    w.last_csys = w.current_csys;
    GeoCommand("ACTSET,CS,").integer(w.current_csys).write();
}

void GEO_ACTSET_TP() {
    const GeoWriterState& w = GEO_WRITER_STATE;
    if (w.current_curve == w.previous_curve) return;
    GeoCommand("ACTSET,TP,").integer(w.current_curve).write();
}

// ---- Driver ---------------------------------------------------------------------------

void WRITE_GEO_FILE() {
    ImporterServices& sv = importer_services();
    const std::string name = sv.work_file_name(".GEO");
    std::remove(name.c_str());
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) NAS_FATAL("Error: The command file " + name + " can not be created.");
    IMPORTER_UNITS.geo = f;
    IMPORTER_UNITS.geo_open = true;
    const std::string header = sv.header_text();
    std::fwrite(header.data(), 1, header.size(), f);
    // What was not converted or was left out, as comments under the header.
    for (const std::string& line : notice_lines()) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fwrite("\r\n", 1, 2, f);
        diagnostic(line.substr(5));
    }
    sv.show_status(0);
    GEO_WRITER_STATE.compression_answer = 0;
    NAS_DB_FILE_COUNTS();
    const auto& h = FILE_COUNTS.highest;
    if (h[file::MAS] > 0) GEO_TITLE();
    if (h[file::EGR] != 0) GEO_EGROUPS();
    if (h[file::RLC] != 0) GEO_RCONST();
    if (h[file::MAT] != 0) GEO_MPROP();
    if (h[file::NOD] != 0) GEO_NODES();
    if (h[file::CSY] != 0) GEO_CSYS();
    if (h[file::ELE] != 0) GEO_ELEMENTS();
    if (h[file::DSP] != 0) GEO_NODAL_LOADS();
    if (h[file::ICT] != 0) GEO_CONSTRAINTS();
    if (h[file::LOD] + h[file::BML] + h[file::PSR] != 0) GEO_LOAD_CASES();
    if (h[file::EPR] != 0) GEO_ELEMENT_LOADS();
    if (h[file::INI] != 0) GEO_INITIAL();
    if (h[file::SUB] != 0) GEO_SUPERELEMENTS();
    GEO_TEMPERATURES();
    if (h[file::ILC] != 0) GEO_INERTIA();
    GEO_ANALYSIS();
    sv.show_status(100);
    std::fflush(f);
}

}  // namespace nastran
