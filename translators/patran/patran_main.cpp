/*
 * Runs one conversion from start to exit: PAT_MAIN opens the neutral file, builds the scratch
 * database, has the reader fill it, then has the command file and the renumbering report written
 * from it. The steps share PAT_UNITS, which carries the open files, the path and line for error
 * texts and the write-failure flag, and the record store. The database has to exist before
 * PAT_RESET_READER, which takes layout words from it. Normal and fatal ends both go through
 * PAT_CLOSE, which drops the database, closes and renames the outputs and leaves by exit_now.
 */
#include "translators/patran/patran_main.h"

#include <array>
#include <cstdio>
#include <string>

#include "common/path_text.h"
#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "translators/patran/patran_db.h"
#include "translators/patran/patran_geo.h"
#include "translators/patran/patran_reader.h"
#include "translators/patran/patran_services.h"
#include "translators/patran/patran_state.h"
#include "translators/shell/import_notices.h"
#include "translators/shell/importer_defaults.h"

namespace patran {
namespace {

constexpr std::int32_t kBoxError = 2;
constexpr std::int32_t kBoxRetryCancel = 4;
constexpr std::int32_t kAnswerRetry = 6;

// The throw keeps the noreturn promise even if exit_translator comes back, so that no caller runs
// on after the end of the run.
[[noreturn]] void exit_now() {
    pat_services().exit_translator();
    throw common::RunStop("EXIT_TRANSLATOR", kTranslatorExitReason);
}

struct FileSize {
    const char* suffix;
    std::int32_t words;
    std::int32_t capacity;
};
// The scratch database: suffix, words per item, capacity, by file number.
constexpr std::array<FileSize, kPatFileCount> kFiles = {{
    {".MAS", 81, 70},          {".NOD", 32, kLabelLimit},  {".CSY", 64, 500},
    {".ELE", 96, kLabelLimit}, {".EGR", 32, 5000},         {".RLC", 160, 5000},
    {".MAT", 160, 5000},       {".DSP", 64, kLabelLimit},  {".LOD", 419, kLabelLimit},
    {".EPR", 128, kLabelLimit}, {".PSR", 444, kLabelLimit}, {".ILC", 57, 100},
    {".ICT", 96, 1000},        {".JB2", 96, 1000},         {".BML", 1602, kLabelLimit},
}};

void mas_i(std::int32_t item, std::int32_t word, std::int32_t v) { db_put_i(F_MAS, item, word, v); }

// Whether the packets left anything for the command file: an item in a
// scratch file other than the master file.
bool holds_model_data() {
    // The master file is left out because PAT_CREATE_DATABASE fills it itself; counting it would
    // make an empty neutral file look like a model. One item elsewhere, such as a single material,
    // is enough.
    for (std::int32_t f = F_NOD; f <= kPatFileCount; ++f)
        if (modeldb::DB_ITEM_COUNT(f) > 0) return true;
    return false;
}

// A neutral file without model data (empty, or only title, summary and end
// packets, or packets none of which could be converted) gives no command
// file: an empty model would pass for a translated one.
[[noreturn]] void refuse_without_model() {
    pat_fatal(translators::shell::no_model_data_text("Error: The PATRAN neutral file holds no model data",
                                                     PAT_UNITS.neutral_path, "Packets",
                                                     "It holds no packet of nodes, elements, properties or loads."));
}

} // namespace

void PAT_SETUP(std::int32_t& id, std::int32_t& columns, std::int32_t& rows, std::int32_t& font_kind) {
    id = kPatranTranslatorId;
    columns = 71;
    rows = 14;
    font_kind = 2;
}

void PAT_OPEN_INPUT() {
    auto& sv = pat_services();
    // With an argument the dialogs stay closed and a retry tests the same path again, which helps
    // once the file has been put in place. Without one, each retry asks for both files anew.
    const std::int32_t n = sv.process_argument_count();
    for (;;) {
        if (n == 0) {
            sv.ask_file(1);
            sv.ask_file(2);
        }
        const std::string path = sv.problem_path();
        if (!path.empty()) {
            const auto found = common::find_any_case(common::to_native_path(path));
            // Some platforms let fopen open a directory for reading, so the kind of file is tested
            // first.
            if (found && std::filesystem::is_regular_file(*found)) {
                PAT_UNITS.close_neutral();
                PAT_UNITS.neutral = std::fopen(found->c_str(), "rb");
                if (PAT_UNITS.neutral) {
                    PAT_UNITS.neutral_path = found->string();
                    PAT_UNITS.line = 0;
                    return;
                }
            }
        }
        const std::int32_t answer = sv.message_box(
            "Patran input file does not exist\rPress Retry to continue\rPress Cancel to quit", kBoxRetryCancel);
        if (answer != kAnswerRetry) PAT_CLOSE();
    }
}

void PAT_CREATE_DATABASE() {
    std::string suffixes;
    for (std::size_t k = 0; k < kFiles.size(); ++k) {
        const std::int32_t file = static_cast<std::int32_t>(k + 1);
        // File numbers count from 1: index 0 is file 1 (.MAS), index 14 is file 15 (.BML). The
        // order of kFiles therefore fixes the numbers.
        modeldb::DB_SET_FILE_SIZE(file, kFiles[k].capacity, kFiles[k].words);
        suffixes += kFiles[k].suffix;
    }
    const std::int32_t four = 4, count = kPatFileCount;
    // The suffixes go over as one string without separators, so each must be exactly four
    // characters long.
    modeldb::DB_REGISTER_FILES(suffixes.c_str(), four, count);
    modeldb::DB_DELETE_ALL();
    // The loop creates as many master items as the .MAS capacity in kFiles, so later code can
    // write to one without creating it, as PAT_MATERIAL_STORE does with item 5.
    for (std::int32_t item = 1; item <= 70; ++item) db_create(F_MAS, item);
    // The file geometry (nothing reads it back).
    for (auto [w, v] : {std::pair{1, 32}, {2, 64}, {3, 500}, {4, 96}, {5, 32}, {6, 5000}, {7, 160}, {8, 5000},
                        {9, 160}, {10, 5000}, {12, 64}, {13, 419}, {14, 128}, {15, 1602}, {33, 96}, {34, 1000},
                        {37, 444}, {40, 32}, {41, 30}, {42, 100}, {43, 57}})
        mas_i(18, w, v);
    for (std::int32_t w = 1; w <= 79; ++w) {
        mas_i(1, w, 32);
        mas_i(2, w, 32);
    }
    mas_i(1, 80, 124);
    mas_i(2, 80, 124);
    translators::shell::WRITE_IMPORTER_MAS_DEFAULTS();
}

void ECHO_MESSAGE(const std::string& message) {
    // Cutting and padding give exactly 45 characters, so a short message also blanks out the rest
    // of a longer one shown before it.
    std::string text = message.substr(0, 45);
    text.resize(45, ' ');
    pat_services().grid_text(text, 5, 5);
    if (PAT_UNITS.geo) {
        const std::string line = "C* " + text + "\r\n";
        if (std::fwrite(line.data(), 1, line.size(), PAT_UNITS.geo) != line.size()) PAT_UNITS.write_failed = true;
    }
}

void PAT_MAIN() {
    auto& sv = pat_services();
    PAT_OPEN_INPUT();
    sv.grid_text("Creating VELMAR database", 3, 5);
    PAT_CREATE_DATABASE();
    PAT_RESET_READER();
    PAT_READ_PACKETS();
    // Tested before the writers run, so that a refusal comes before a command file is written.
    if (!holds_model_data()) refuse_without_model();
    sv.grid_clear(3, 5, 5, 65);
    PAT_WRITE_GEO_FILE();
    PAT_WRITE_RENUMBER_REPORT();
    PAT_CLOSE();
}

void PAT_CLOSE() {
    auto& sv = pat_services();
    modeldb::DB_CLOSE_ALL();
    modeldb::DB_DELETE_ALL();
    auto close_output = [&](std::FILE*& file, std::int32_t& flag, const char* suffix) {
        // The flag decides, not the handle: with the flag at 1 and a null handle nothing is
        // closed, but the rename still takes place.
        if (flag != 1) return;
        bool failed = PAT_UNITS.write_failed;
        // Buffered data may fail only when the file closes, so the result of fclose counts as
        // well. It stands first in the condition so that the file is closed even after an earlier
        // write failure.
        if (file) failed = std::fclose(file) != 0 || failed;
        file = nullptr;
        if (failed) {
            // Both outputs share this flag; clearing it keeps a failure reported for .GEO from
            // being charged to .INF too.
            PAT_UNITS.write_failed = false;
            sv.message_box("Error writing the output file " + sv.work_file(suffix).string(), kBoxError);
            sv.mark_incomplete();
        }
        // A failed output is renamed as well, after the run has been marked incomplete.
        sv.rename_output(suffix);
        flag = 0;
    };
    close_output(PAT_UNITS.geo, PAT_UNITS.geo_open, ".GEO");
    close_output(PAT_UNITS.inf, PAT_UNITS.inf_open, ".INF");
    exit_now();
}

void PAT_STOP() { PAT_CLOSE(); }

} // namespace patran
