/*
 * Runs the import from prompt to exit. NAS_MAIN clears the units, opens the input, builds an empty
 * scratch database, lets the reader and the conversion fill it, then has the command file and the
 * renumbering report written from it. The steps pass data through the shared records and the
 * database, not through arguments, so their order matters: the settings, id tables and reserved
 * systems must stand before the first card is read. Normal end, cancel and input fault all leave
 * through close_hook, which removes the database and gives finished outputs their names.
 */
#include "translators/nastran/importer_main.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/path_text.h"
#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/conversion.h"
#include "translators/nastran/geo_writer.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/import_notices.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"
#include "translators/nastran/label_mapping.h"
#include "translators/shell/importer_defaults.h"

namespace nastran {
namespace {

void put_mas_int(std::int32_t item, std::int32_t word, std::int32_t value) {
    db_put_int(file::MAS, item, word, value);
}

// Item 18: the registered file geometry.
void write_file_geometry() {
    // Sizes come from SCRATCH_FILES, so a change in that table reaches item 18 by itself. Word 1,
    // for example, receives 32, the words of a .NOD item.
    const auto& f = SCRATCH_FILES;
    const std::pair<std::int32_t, std::int32_t> words[] = {
        {1, f[file::NOD].words},     {2, f[file::CSY].words},  {3, f[file::CSY].capacity},
        {4, f[file::ELE].words},     {5, f[file::EGR].words},  {6, f[file::EGR].capacity},
        {7, f[file::RLC].words},     {8, f[file::RLC].capacity}, {9, f[file::MAT].words},
        {10, f[file::MAT].capacity}, {11, 0},                  {12, f[file::DSP].words},
        {13, f[file::LOD].words},    {14, f[file::EPR].words}, {15, f[file::BML].words},
        {26, f[file::INI].words},    {33, f[file::ICT].words}, {34, f[file::ICT].capacity},
        {35, 0},                     {37, f[file::PSR].words}, {40, 32},
        {41, 30},                    {42, f[file::ILC].capacity}, {43, f[file::ILC].words}};
    for (auto [w, v] : words) put_mas_int(18, w, v);
}

// Whether the conversion left anything for the command file: an item in a
// scratch file other than the master file and the two coordinate systems
// every run reserves.
bool holds_model_data() {
    // Takes fresh counts, so it must run after NAS_CONVERT. The loop starts at .NOD because .MAS
    // has its items from the start. For .CSY a count of 2 is just the reserved pair, while 3 means
    // that the input added a system.
    NAS_DB_FILE_COUNTS();
    for (std::int32_t f = file::NOD; f <= file::COUNT; ++f)
        if (FILE_COUNTS.items[static_cast<std::size_t>(f)] > (f == file::CSY ? 2 : 0)) return true;
    return false;
}

// An input without model data (empty, only comments, only executive and
// case-control lines, or cards none of which could be converted) gives no
// command file: an empty model would pass for a translated one.
[[noreturn]] void refuse_without_model() {
    NAS_FATAL(translators::shell::no_model_data_text("Error: The NASTRAN input holds no model data",
                                                     importer_services().problem_path(), "Cards",
                                                     "It holds no bulk data card."));
}

// Gives an empty string both for an empty path and for one that is not found, so the caller has a
// single test for failure.
std::string existing_path(const std::string& path) {
    if (path.empty()) return {};
    const auto found = common::find_any_case(common::to_native_path(path));
    return found ? found->string() : std::string();
}

}  // namespace

void NAS_SETUP(std::int32_t& id, std::int32_t& columns, std::int32_t& rows, std::int32_t& font_kind) {
    id = NASTRAN_TRANSLATOR_ID;
    columns = 71;
    rows = 14;
    font_kind = 2;
}

void SET_UNITS() {
    IMPORTER_UNITS.reset();
    READER_STREAMS.depth = 1;
    for (auto& s : READER_STREAMS.stream) s = {};
}

void NAS_OPEN_INPUT() {
    ImporterServices& sv = importer_services();
    const int n = sv.arg_count() - 1;
    std::string path;
    for (;;) {
        // Without command-line arguments the user is asked for the files on each pass. With
        // arguments the prompt is skipped, and a retry tests the given path again, for instance
        // after the file has been put in place.
        if (n == 0) {
            sv.ask_file(1);
            sv.ask_file(2);
        }
        path = existing_path(sv.problem_path());
        // A directory of that name is refused like a missing file.
        if (!path.empty() && std::filesystem::is_regular_file(path)) break;
        const int answer = message_box(
            "NASTRAN input file does not exist\rPress Retry to continue\rPress Cancel to quit", 4);
        if (answer != 6) {
            // The mark has to come before NAS_CLOSE, which does not return. For the same reason
            // the loop is left only with a path that names a regular file.
            sv.mark_incomplete();
            NAS_CLOSE();
        }
    }
    std::int32_t node_offset = 0, element_offset = 0, renumber = 1;
    if (!sv.settings_dialog(node_offset, element_offset, renumber)) {
        sv.mark_incomplete();
        NAS_CLOSE();
    }
    IMPORTER_SETTINGS.node_offset = node_offset;
    IMPORTER_SETTINGS.element_offset = element_offset;
    // Any dialog value other than 2 falls back to 1, keeping the input labels, so later code meets
    // just these two values.
    IMPORTER_SETTINGS.renumber_flag = renumber == 2 ? 2 : 1;
    READER_STREAMS.depth = 1;
    std::int32_t status = 0;
    NAS_OPEN_STREAM(path, 1, status);
    if (status != 0) NAS_FATAL("File " + path + " can not be opened.");
}

void READ_NASSET() {
    NASSET_SETTINGS.reset();
    if (const auto found = common::find_any_case("NASSET.DAT")) {
        if (std::FILE* f = std::fopen(found->string().c_str(), "rb")) {
            // The first line: three one-digit settings in columns 1 to 3; a
            // blank or any other character reads 0.
            std::array<std::int32_t*, 3> into = {&NASSET_SETTINGS.constraint_switch,
                                                 &NASSET_SETTINGS.beam_offset_switch,
                                                 &NASSET_SETTINGS.third};
            // A short line ends the loop early and leaves the remaining settings at the 0 given by
            // the reset above. The line "1" sets constraint_switch to 1 and the other two stay 0;
            // "1 2" gives 1, 0 and 2.
            for (std::int32_t* v : into) {
                const int c = std::fgetc(f);
                if (c == EOF || c == '\n' || c == '\r') break;
                *v = (c >= '0' && c <= '9') ? c - '0' : 0;
            }
            std::fclose(f);
        }
    }
    // The id tables start empty; the reserved coordinate systems are the
    // first entries of their list.
    reset_id_tables();
    // The database must exist before NAS_DEFAULT_CSYS stores its two records, and creating it
    // later would delete them again.
    NAS_CREATE_DATABASE();
    NAS_DEFAULT_CSYS();
    // Card tables.
    CARD_STATE.spring_key_offset = 1'982'316;
    // The card tables are cleared field by field. A field of CardState not named here keeps its
    // value until CARD_STATE.reset(), so a new per-run table needs its own line or that reset.
    CARD_STATE.grdset = {};
    CARD_STATE.deferred_grids = 0;
    CARD_STATE.bar_default = {};
    CARD_STATE.grid_defined.clear();
    CARD_STATE.grid_ids.clear();
    CARD_STATE.element_ids.clear();
    CARD_STATE.property_ids.clear();
    CARD_STATE.material_ids.clear();
    reset_notices();
    RAW_CARD.reset();
}

void NAS_DB_SIZES() {
    // File numbers start at 1; entry 0 of SCRATCH_FILES is an empty placeholder.
    for (std::int32_t i = 1; i <= file::COUNT; ++i)
        modeldb::DB_SET_FILE_SIZE(i, SCRATCH_FILES[static_cast<std::size_t>(i)].capacity,
                                  SCRATCH_FILES[static_cast<std::size_t>(i)].words);
}

void NAS_CREATE_DATABASE() {
    NAS_DB_SIZES();
    std::string suffixes;
    // The suffixes are joined without separators, as in ".MAS.NOD.CSY", and registered with a
    // width of 4. Each suffix must therefore have exactly four characters, or all that follow it
    // would be cut at the wrong place.
    for (std::int32_t i = 1; i <= file::COUNT; ++i) suffixes += SCRATCH_FILES[static_cast<std::size_t>(i)].suffix;
    const std::int32_t four = 4, count = file::COUNT;
    modeldb::DB_REGISTER_FILES(suffixes.c_str(), four, count);
    modeldb::DB_DELETE_ALL();
    // The 70 items fill .MAS to the capacity given in SCRATCH_FILES. They are created before
    // write_file_geometry and the loop below put words into some of them.
    for (std::int32_t item = 1; item <= 70; ++item) db_create(file::MAS, item);
    write_file_geometry();
    for (std::int32_t item = 1; item <= 2; ++item) {
        for (std::int32_t w = 1; w <= 79; ++w) put_mas_int(item, w, 32);
        put_mas_int(item, 80, 124);
    }
    translators::shell::WRITE_IMPORTER_MAS_DEFAULTS();
}

// Stores each reserved system with unit axes and a zero origin. The 12 reals take two words each,
// so they fill words 41 to 64, the exact end of a 64-word .CSY item; a longer list would not fit.
void NAS_DEFAULT_CSYS() {
    const std::array<double, 12> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const std::pair<std::int32_t, std::int32_t> reserved[] = {{1'598'460, 3}, {1'598'459, 2}};
    for (auto [id, type] : reserved) {
        const std::int32_t n = CSYS_INDEX(id);
        db_create(file::CSY, n);
        db_put_int(file::CSY, n, 2, type);
        db_put_int(file::CSY, n, 3, 4);
        db_put_doubles(file::CSY, n, 41, identity);
    }
}

void NAS_DB_FILE_COUNTS() {
    ImporterServices& sv = importer_services();
    for (std::int32_t i = 1; i <= file::COUNT; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // A scratch file that was not made counts as empty, and the store is not asked about it.
        if (sv.problem_file_exists(SCRATCH_FILES[k].suffix)) {
            // The highest number and the count differ when numbers are skipped: items 1, 2 and 5
            // give 5 and 3. Loops over item numbers need the first, amounts of work the second.
            FILE_COUNTS.highest[k] = modeldb::DB_MAX_ITEM(i);
            FILE_COUNTS.items[k] = modeldb::DB_ITEM_COUNT(i);
        } else {
            FILE_COUNTS.highest[k] = 0;
            FILE_COUNTS.items[k] = 0;
        }
    }
    const auto& c = FILE_COUNTS.items;
    // Load data is weighed once per nonzero word among words 1 to 100 of .MAS item 23. With three
    // such words, 10 .LOD items and no .BML or .PSR items, this adds 3 * 20 = 60.
    std::int64_t load_work = 0;
    for (std::int32_t w = 1; w <= 100; ++w)
        if (db_int(file::MAS, 23, w) != 0) load_work += 2 * c[file::LOD] + 2 * c[file::BML] + c[file::PSR];
    const std::int64_t total = std::int64_t{c[file::ICT]} + c[file::ITC] + 2 * c[file::ILC] + c[file::CSY] +
                               3 * c[file::EPR] + 2 * c[file::INI] + c[file::RBE] + c[file::NOD] + load_work +
                               c[file::ELE] + c[file::EGR] + c[file::RLC] + c[file::MAT] + c[file::DSP] + 4;
    // One hundredth of the estimated work, rounded down. A total of 250 gives a step of 2; a total
    // of 99 gives 0, which is raised to 1 so that the step is never zero.
    const std::int64_t step = total / 100;
    FILE_COUNTS.progress_step = step == 0 ? 1 : static_cast<std::int32_t>(std::min<std::int64_t>(step, INT32_MAX));
    GEO_WRITER_STATE.lines_written = 0;
    GEO_WRITER_STATE.last_percent = 0;
}

void NAS_MAIN() {
    SET_UNITS();
    NAS_OPEN_INPUT();
    READ_NASSET();
    screen_text("Creating VELMAR database", 3, 5, COLOUR_TEXT, COLOUR_BACKGROUND);
    NAS_READ_BULK();
    screen_clear(3, 5, 4, 65);
    screen_text("Analyzing the Input Data  ", 3, 5, COLOUR_TEXT, COLOUR_BACKGROUND);
    NAS_CONVERT();
    // Tested before the writer starts, so that a refused input leaves no command file. The test
    // also leaves the counts and the progress step in FILE_COUNTS.
    if (!holds_model_data()) refuse_without_model();
    screen_clear(3, 5, 5, 65);
    WRITE_GEO_FILE();
    WRITE_RENUMBER_REPORT();
    NAS_CLOSE();
}

namespace {
// Shared end of NAS_STOP and NAS_CLOSE. The database is closed before it is deleted, and each
// output is closed before it is renamed, since some systems refuse to rename an open file. An
// output whose flag is not set is not renamed, so a run that ends early passes over it.
[[noreturn]] void close_hook() {
    ImporterServices& sv = importer_services();
    modeldb::DB_CLOSE_ALL();
    modeldb::DB_DELETE_ALL();
    if (IMPORTER_UNITS.report_open) {
        if (IMPORTER_UNITS.report) std::fclose(IMPORTER_UNITS.report);
        // Cleared so that a later ImporterUnits::reset does not close the same stream twice.
        IMPORTER_UNITS.report = nullptr;
        sv.rename_output(".INF");
        IMPORTER_UNITS.report_open = false;
    }
    if (IMPORTER_UNITS.geo_open) {
        if (IMPORTER_UNITS.geo) std::fclose(IMPORTER_UNITS.geo);
        IMPORTER_UNITS.geo = nullptr;
        sv.rename_output(".GEO");
        IMPORTER_UNITS.geo_open = false;
    }
    close_reader_streams();
    LABEL_MAPS.release();
    sv.exit_translator();
    // EXIT_TRANSLATOR never returns; a replacement that does ends the run the same way.
    throw common::RunStop("NAS2VLM end", IMPORTER_END_REASON);
}
}  // namespace

void NAS_STOP() { close_hook(); }
void NAS_CLOSE() { close_hook(); }

// The message is shown first and the outputs are marked next, because nothing after NAS_CLOSE is
// reached. Callers need no return path after a fault.
void NAS_FATAL(const std::string& message) {
    ImporterServices& sv = importer_services();
    message_box(message, 2);
    sv.beep();
    sv.mark_incomplete();
    NAS_CLOSE();
}

}  // namespace nastran
