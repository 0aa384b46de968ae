/*
 * Runs the bulk-data importer inside the test process, with its user-facing services replaced by
 * lambdas that answer from, and record into, the fixture's members. A test either goes stage by
 * stage through read, convert and geo, which share the importer's global state and so need that
 * order, or makes one pass with run_main. A stop carrying the importer's own end reason becomes a
 * plain result, while any other stop propagates to the test. The free functions at the end build
 * the fixed-column card lines that decks are made of.
 */
#include "tests/translators/nastran/nastran_fixture.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/conversion.h"
#include "translators/nastran/geo_writer.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/importer_services.h"

namespace nastran_test {

using namespace nastran;

void NastranTest::SetUp() {
    InTempDir::SetUp();
    restart_store();
    reset_importer();
    reset_importer_services();
    ImporterServices s;
    // Replies are used up from the front: with answers {6, 7} three boxes return 6, 7 and then 5.
    s.message_box = [this](std::string_view text, int style) {
        boxes.push_back({std::string(text), style});
        if (answers.empty()) return 5;
        const int a = answers.front();
        answers.pop_front();
        return a;
    };
    s.arg_count = [] { return 2; };
    s.problem_path = [] { return std::string("deck.dat"); };
    // The members are read when the importer asks, not here, so a test can still change them after
    // SetUp.
    s.settings_dialog = [this](std::int32_t& n, std::int32_t& e, std::int32_t& flag) {
        n = node_offset;
        e = element_offset;
        flag = renumber;
        return true;
    };
    s.header_text = [] { return std::string("C*** HEADER\r\n"); };
    s.problem_file_exists = [](std::string_view suffix) {
        return std::filesystem::exists(default_scratch_name(suffix));
    };
    // The extension is recorded before the rename, which throws on failure; ".GEO" turns
    // Translator.GEO into out.GEO.
    s.rename_output = [this](std::string_view ext) {
        renamed.emplace_back(ext);
        std::filesystem::rename("Translator" + std::string(ext), "out" + std::string(ext));
    };
    s.mark_incomplete = [this] { incomplete = true; };
    s.diagnostic = [this](const std::string& line) { diagnostics.push_back(line); };
    set_importer_services(s);
}

void NastranTest::restart_store() {
    modeldb::reset_store();
    modeldb::select_flavour(modeldb::Flavour::translator);
    // The folder is looked up at each call, so scratch files follow the current directory.
    modeldb::set_file_namer([](std::string_view suffix) {
        return std::filesystem::current_path() / default_scratch_name(suffix);
    });
}

void NastranTest::TearDown() {
    close_reader_streams();
    modeldb::DB_CLOSE_ALL();
    modeldb::reset_store();
    reset_importer();
    reset_importer_services();
    InTempDir::TearDown();
}

namespace {
bool ends_in_order(const common::RunStop& e) { return e.reason() == IMPORTER_END_REASON; }
}  // namespace

bool NastranTest::read(const std::string& deck) {
    write_file("deck.dat", deck);
    try {
        SET_UNITS();
        NAS_OPEN_INPUT();
        READ_NASSET();
        NAS_READ_BULK();
        return true;
    } catch (const common::RunStop& e) {
        if (!ends_in_order(e)) throw;
        return false;
    }
}

bool NastranTest::convert() {
    try {
        NAS_CONVERT();
        return true;
    } catch (const common::RunStop& e) {
        if (!ends_in_order(e)) throw;
        return false;
    }
}

std::string NastranTest::geo() {
    WRITE_GEO_FILE();
    // Closing flushes buffered output before the file is read back; clearing the handle and flag
    // keeps later code from using the closed stream.
    std::fclose(IMPORTER_UNITS.geo);
    IMPORTER_UNITS.geo = nullptr;
    IMPORTER_UNITS.geo_open = false;
    const std::string text = read_file("Translator.GEO");
    const std::string header = "C*** HEADER\r\n";
    EXPECT_EQ(text.substr(0, header.size()), header);
    // The min keeps substr from throwing when the text is shorter than the header.
    return text.substr(std::min(text.size(), header.size()));
}

bool NastranTest::run_main(const std::string& deck) {
    write_file("deck.dat", deck);
    try {
        NAS_MAIN();
    } catch (const common::RunStop& e) {
        if (!ends_in_order(e)) throw;
    }
    // The result rests on the flag alone, which is not cleared here, so a second run needs it
    // reset first.
    return !incomplete;
}

double NastranTest::d(std::int32_t f, std::int32_t item, std::int32_t word) {
    std::array<double, 1> v{};
    db_get_doubles(f, item, word, v);
    return v[0];
}

std::vector<std::string> NastranTest::lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        // Skips CR LF, so "a\r\n\r\nb\r\n" gives "a", "" and "b", with no empty entry after the
        // last line end.
        start = end + 2;
    }
    return out;
}

namespace {
// Longer text loses its tail silently: "123456789" at width 8 becomes "12345678".
std::string fit(const std::string& s, std::size_t w) {
    std::string f = s.substr(0, w);
    f.resize(w, ' ');
    return f;
}
}  // namespace

// Empty strings hold their columns, so {"GRID", "1", "", "0."} puts "0." at column 25; only
// trailing blanks are dropped.
std::string small(std::initializer_list<std::string> fields) {
    std::string line;
    for (const std::string& f : fields) line += fit(f, 8);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

std::string large(std::initializer_list<std::string> fields) {
    std::string line;
    bool first = true;
    for (const std::string& f : fields) {
        line += fit(f, first ? 8 : 16);
        first = false;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

}  // namespace nastran_test
