// The exporter's hooks, start-up and the deck driver.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/le_bytes.h"

#include "common/path_text.h"
#include "modeldb/record_store.h"
#include "platform/paths.h"
#include "translators/abaqus/abaqus_export.h"
#include "translators/abaqus/conditions.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqusexport {

namespace fs = std::filesystem;

// Without a message_box service the answer is 5. The questions in ABQ_MAIN go on for 6 or 4 and
// the one in elastic_support for 7, so a run without a box ends at such a question.
int abq_message_box(const std::string& text, int style) {
    if (ABQ_STATE.services.message_box) return ABQ_STATE.services.message_box(text, style);
    return 5;
}

// The whole text is the key: an identical text is dropped the second time, while a notice with an
// item number in it appears once per number.
void abq_notice(const std::string& text) {
    std::vector<std::string>& given = ABQ_STATE.notices_given;
    if (std::find(given.begin(), given.end(), text) != given.end()) return;
    given.push_back(text);
    abq_message_box(text, 2);
}

// Does not return to its caller: abq_fatal_end leads through ABQ_CLOSE to a throw.
void abq_bad_model(const std::string& text) {
    abq_message_box(text + "\rTranslation terminated.", 2);
    abq_fatal_end();
}

// The mark has to come first, because ABQ_CLOSE throws and nothing after it would run. The deck
// written so far is still closed and handed to rename_output.
void abq_fatal_end() {
    if (ABQ_STATE.services.mark_incomplete) ABQ_STATE.services.mark_incomplete();
    ABQ_CLOSE();
}

namespace {

void show_status(int p) {
    if (ABQ_STATE.services.show_status) ABQ_STATE.services.show_status(p);
}

// If the hook returns, the throw unwinds to translate_problem, which hands the reason back as its
// result.
[[noreturn]] void exit_translator(const std::string& why) {
    if (ABQ_STATE.services.exit_translator) ABQ_STATE.services.exit_translator();
    throw TranslationEnd(why);
}

bool problem_file_exists(std::string_view suffix) {
    const ShellServices& sv = ABQ_STATE.services;
    if (sv.problem_file_exists) return sv.problem_file_exists(suffix);
    return common::find_any_case(modeldb::store_file_name(suffix)).has_value();
}

// A file of the set exists (tested before the record store touches it, since
// the store would create a missing file of registered size).
bool set_file_exists(std::int32_t file) {
    return common::find_any_case(modeldb::store_file_name(kSuffixes[file])).has_value();
}

// Words per item from the header of a store file (header word 3); 0 when the
// file is missing or its header cannot be read (the store then reports it).
std::int32_t file_fields(std::int32_t file) {
    const auto path = common::find_any_case(modeldb::store_file_name(kSuffixes[file]));
    if (!path) return 0;
    std::ifstream in(*path, std::ios::binary);
    std::uint8_t header[12] = {};
    if (!in.read(reinterpret_cast<char*>(header), 12)) return 0;
    // Bytes 8 to 11 are the third 32-bit word of the header. A negative count becomes 0, the same
    // result as for a missing file.
    const std::int32_t w = common::get_i32(header + 8);
    return w > 0 ? w : 0;
}

// The deck is closed before the rename, so that its last lines are on disk and the file is not
// held open while it is moved. Ends that come after open_deck has succeeded pass through here;
// earlier ones call exit_translator directly, as there is no deck to move yet.
[[noreturn]] void end_with_rename(const std::string& why) {
    show_status(100);
    close_deck();
    if (ABQ_STATE.services.rename_output) ABQ_STATE.services.rename_output(".INP", 0);
    exit_translator(why);
}

}  // namespace

void ABQ_SETUP(std::int32_t& id, std::int32_t& columns, std::int32_t& rows, std::int32_t& font_kind) {
    id = kTranslatorId;
    columns = 71;
    rows = 14;
    font_kind = 2;
}

void ABQ_STOP() { ABQ_CLOSE(); }

// Normal and fatal ends both come here and throw the same text, so the result of translate_problem
// does not tell them apart; the mark_incomplete hook does.
void ABQ_CLOSE() {
    end_with_rename("translation ended");
}

// translate_problem stores the services before ABQ_MAIN runs, and ABQ_MAIN reads them after this
// call, so reset must leave them in place.
void ABQ_INIT() {
    ABQ_STATE.reset();
    forget_entities();
}

namespace {
// With a problem path of its own the exporter names the model files itself;
// otherwise the shell's namer stays in place.
void install_file_namer() {
    const std::string& problem = ABQ_STATE.services.problem_path;
    // The lambda holds its own copy of the path and so does not depend on the state later. A path
    // of job and the suffix .MAS give job.MAS.
    if (!problem.empty())
        modeldb::set_file_namer([problem](std::string_view suffix) { return fs::path(problem + std::string(suffix)); });
}
}  // namespace

void ABQ_OPEN_DATABASE() {
    install_file_namer();
    modeldb::select_flavour(modeldb::Flavour::translator);
    // The exporter's work files (.IRZ, .ITP) are kept in memory,
    // so their sizes are never registered and the store never creates them.
    std::string table;
    // The suffixes are joined without separators, starting at index 1, so each must fill the width
    // of 4 passed below, as .MAS does. A shorter one would shift those after it.
    for (int k = 1; k <= kFileCount; ++k) table += kSuffixes[k];
    modeldb::DB_REGISTER_FILES(table.c_str(), 4, kFileCount);
}

void ABQ_MAIN() {
    AbqState& s = ABQ_STATE;
    ABQ_INIT();
    // Must precede the first problem_file_exists, which without a shell hook asks the store for
    // the name of the .MAS file.
    install_file_namer();
    s.node_offset = s.element_offset = 0;
    // A count of 1 takes the dialog path. With another count the problem counts as already named,
    // and the dialog loop is entered just when its .MAS file is missing and the user chooses to
    // retry.
    const int n = s.services.arg_count ? s.services.arg_count() : 2;
    int interactive = 0;
    bool need_dialog = (n == 1);
    if (n != 1) {
        if (!problem_file_exists(".MAS")) {
            const int answer = abq_message_box(
                "Problem does not exist.\rPress Retry to continue.\rPress Cancel to quit.", 4);
            if (answer != 6 && answer != 4) exit_translator("problem does not exist");
            need_dialog = true;
        }
    } else {
        interactive = 1;
    }
    if (need_dialog) {
        for (;;) {
            if (s.services.ask_file) s.services.ask_file(1);
            if (problem_file_exists(".MAS")) {
                if (s.services.ask_file) s.services.ask_file(2);
                break;
            }
            const int answer = abq_message_box(
                "Problem does not exist.\rPress Retry to continue.\rPress Cancel to quit.", 4);
            if (answer == 6 || answer == 4) {
                // After a retry the settings dialog is skipped as well, and both offsets are read
                // from the .MAS file.
                interactive = 0;
                // Without a dialog nothing can change: end rather than loop.
                if (!s.services.ask_file) exit_translator("problem does not exist");
                continue;
            }
            exit_translator("problem does not exist");
        }
    }
    const std::string deck_name =
        s.services.output_work_name ? s.services.output_work_name(".INP") : std::string("Translator.INP");
    if (!open_deck(deck_name)) {
        abq_message_box("Cannot create the output file " + deck_name + ".", 2);
        exit_translator("cannot create " + deck_name);
    }
    ABQ_OPEN_DATABASE();
    if (interactive == 1) {
        std::int32_t node_offset = 0, element_offset = 0;
        // A missing dialog counts as accepted with both offsets 0. Cancelling goes through
        // end_with_rename because the deck is already open.
        const bool accepted = s.services.settings_dialog ? s.services.settings_dialog(node_offset, element_offset)
                                                         : true;
        if (!accepted) end_with_rename("settings cancelled");
        s.node_offset = node_offset;
        s.element_offset = element_offset;
    } else {
        s.node_offset = gi(F_MAS, 3, 8);
        s.element_offset = gi(F_MAS, 3, 9);
    }
    ABQ_WRITE_DECK();
    if (s.services.beep) s.services.beep();
}

// The order of the calls is the order of the deck. Those between a keyword and its *END line write
// into that block, so moving one across *END PART or *END ASSEMBLY changes where its lines belong.
void ABQ_WRITE_DECK() {
    AbqState& s = ABQ_STATE;
    show_status(0);

    // Which files exist, their highest item and item count.
    static constexpr std::int32_t kOrder[] = {F_MAS, F_NOD, F_CSY, F_EGR, F_ELE, F_RLC, F_MAT,
                                              F_DSP, F_LOD, F_EPR, F_BML, F_PSR, F_ICT, F_INI,
                                              F_ITC, F_MSH, F_ILC, F_JB2, F_SL1, F_SL2};
    for (const std::int32_t f : kOrder) {
        s.file_fields[static_cast<std::size_t>(f)] = file_fields(f);
        if (set_file_exists(f)) {
            s.file_max[static_cast<std::size_t>(f)] = modeldb::DB_MAX_ITEM(f);
            s.file_count[static_cast<std::size_t>(f)] = f == F_MAS ? 0 : modeldb::DB_ITEM_COUNT(f);
        }
    }

    // Progress estimate.
    std::int64_t cases = 0;
    if (has_items(F_MAS))
        for (int k = 1; k <= 50; ++k)
            if (gi(F_MAS, 23, k) != 0) ++cases;
    const auto cnt = [&](std::int32_t f) -> std::int64_t { return s.file_count[static_cast<std::size_t>(f)]; };
    // Example: 2 cases, 3 items in F_PSR, 1 in F_BML and 4 in F_LOD give 2 * (3 + 2 * 5) = 26.
    // With 200 nodes, 100 elements and the fixed 4 the total is 330, hence 3 lines per percent. A
    // total below 200 gives 1, never 0.
    const std::int64_t total = cases * (cnt(F_PSR) + 2 * (cnt(F_BML) + cnt(F_LOD))) + cnt(F_NOD) + cnt(F_ELE) +
                               cnt(F_EGR) + cnt(F_DSP) + cnt(F_RLC) + cnt(F_MAT) + 4 + 3 * cnt(F_EPR) +
                               cnt(F_CSY) + cnt(F_ITC) + cnt(F_ICT) + 2 * (cnt(F_ILC) + cnt(F_INI));
    s.lines_per_percent = total / 100 > 0 ? total / 100 : 1;
    s.lines_written = 0;
    s.last_percent = 0;

    // Analysis kind.
    if (has_items(F_MAS)) {
        s.analysis_kind = gi(F_MAS, 5, 7);
        if (has_items(F_DSP) && (s.analysis_kind == 0 || s.analysis_kind == 4)) {
            for (std::int32_t n = 1; n <= highest(F_DSP); ++n) {
                if (gi(F_DSP, n, 1) != 0 && gi(F_DSP, n, 12) != 0) {
                    // One F_DSP item with fields 1 and 12 both set is enough: kind 0 becomes 9 and
                    // kind 4 becomes 10.
                    s.analysis_kind = s.analysis_kind == 0 ? 9 : 10;
                    break;
                }
            }
        }
        // Tested after the change above, so a kind raised from 0 to 9 no longer qualifies, while
        // one raised from 4 to 10 still does.
        s.dynamic_run = gi(F_MAS, 7, 21) == 1 && (s.analysis_kind == 0 || s.analysis_kind == 4 || s.analysis_kind == 10);
    }

    std::string version = s.services.version_year.substr(0, 4);
    // A short or empty year is padded with blanks, so it fills four columns in any case.
    version.resize(4, ' ');
    Line("**@Output@from@VLM2ABQ@translator@version@").t(version).t(" ").t("@@").write();
    Line("*HEADING").write();

    // Title: written as it stands, without the line writer.
    std::string title;
    for (int k = 1; k <= 80; ++k) {
        const std::int32_t code = gi(F_MAS, 1, k);
        // Each field holds one character code, and 124, the vertical bar, ends the title. Codes
        // 66, 0, 52, 124 give "B 4", since codes up to 32 or above 255 turn into blanks.
        if (code == 124) break;
        title.push_back(code <= 32 || code > 255 ? ' ' : static_cast<char>(code));
    }
    if (title.size() > 73) title.resize(73);
    s.title = title;
    write_deck_record(title);

    ABQ_INTEGRATION_TABLES();
    ABQ_LOAD_GEOMETRY();
    ABQ_LOAD_ELEMENTS();

    Line("**@PARTS").write();
    Line("**").write();
    Line("*PART,NAME=PART1").write();
    ABQ_RESTRAINT_TABLE();
    ABQ_NODES();
    ABQ_PRINT_NODE_SETS();
    ABQ_BEAM_NORMALS();
    ABQ_ELEMENTS();
    if (s.analysis_kind == -1)
        ABQ_SECTIONS();
    else
        ABQ_KEY_SECTIONS();
    Line("*END@PART").write();

    Line("**@ASSEMBLY").write();
    Line("*ASSEMBLY,@NAME=ASSEMBLY").write();
    // The sets written in interactions.cpp name INSTANCE=PART1-1, so this name and theirs must
    // change together.
    Line("*INSTANCE,@NAME=PART1-1,@PART=PART1").write();
    Line("*END@INSTANCE").write();
    ABQ_FACE_LOADS();
    ABQ_CONNECTOR_SCAN();
    ABQ_SURFACES();
    ABQ_BC_NODE_SETS();
    ABQ_LOAD_SETS();
    ABQ_INTERACTIONS(0);
    if (s.link_count != 0) ABQ_LINK_CONNECTORS();
    if (s.remote_count != 0) ABQ_REMOTE_CONNECTORS();
    if (s.direct_remote_count != 0) ABQ_DIRECT_REMOTE_LOADS();
    if (s.pin_count != 0) ABQ_PIN_CONNECTORS();
    Line("*END@ASSEMBLY").write();

    ABQ_MATERIALS();
    // The second pass refers by number to the surfaces that pass 0 defined inside the assembly, so
    // both passes must see the same conditions in the same order.
    ABQ_INTERACTIONS(1);
    ABQ_LAYER_ORIENTATIONS();
    ABQ_AMPLITUDES();
    ABQ_STEPS();
    ABQ_CONSTRAINTS();
    ABQ_INITIAL_TEMPERATURES();
    ABQ_INITIAL_VELOCITIES();
    ABQ_COPY_STEP_LINES();
    ABQ_CLOSE();
}

std::string translate_problem(const std::string& problem_path, const std::string& output_path,
                              ShellServices services) {
    services.problem_path = problem_path;
    // A count of 2 keeps ABQ_MAIN off the path that starts with the file dialog.
    if (!services.arg_count) services.arg_count = [] { return 2; };
    if (!services.rename_output) {
        services.rename_output = [output_path](std::string_view suffix, int mode) {
            if (mode != 0) return;
            const fs::path from = "Translator" + std::string(suffix);
            const fs::path to = output_path + std::string(suffix);
            std::error_code ec;
            // When both names lead to the same file, the remove below would delete the finished
            // deck, so nothing is moved.
            if (fs::equivalent(from, to, ec)) return;
            fs::remove(to, ec);
            // A rename cannot cross file systems; in that case the copy below takes over.
            fs::rename(from, to, ec);
            if (ec) {
                fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
                fs::remove(from, ec);
            }
        };
    }
    ABQ_STATE.services = std::move(services);
    std::string message;
    try {
        ABQ_MAIN();
    } catch (const TranslationEnd& end) {
        message = end.what();
    }
    // Also reached after a TranslationEnd, since the catch has stopped the unwinding by then.
    modeldb::DB_CLOSE_ALL();
    return message;
}

}  // namespace abaqusexport
