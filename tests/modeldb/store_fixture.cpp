/*
 * Gives a test an empty store, a model path in its temporary folder and a record of what the store
 * reports. The hook goes in after the store reset, tests then register tables and use the store,
 * and TearDown resets the store before the base class's teardown.
 */
#include "tests/modeldb/store_fixture.h"

#include <algorithm>

#include "common/file_units.h"

namespace modeldbtest {

void StoreTest::SetUp() {
    InTempDir::SetUp();
    modeldb::reset_store();
    set_problem_path(dir() / "model");
    collect_messages();
}

void StoreTest::collect_messages() {
    // The hook holds this fixture's address, so it must not be called once the test object is
    // gone.
    modeldb::set_report_hook([this](const std::string& text, bool ends_run) {
        messages_.push_back(text);
        if (ends_run) ending_messages_.push_back(text);
    });
}

void StoreTest::TearDown() {
    modeldb::reset_store();
    InTempDir::TearDown();
}

void StoreTest::register_tables(const std::vector<TableSpec>& tables) {
    std::string suffixes;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        std::string s = tables[i].suffix;
        // Suffixes travel as one string of 4-character cells: "" and ".PA" become four spaces and
        // ".PA ". A longer suffix would be cut.
        s.resize(4, ' ');
        suffixes += s;
        if (tables[i].capacity || tables[i].fields)
            modeldb::DB_SET_FILE_SIZE(static_cast<std::int32_t>(i + 1), tables[i].capacity, tables[i].fields);
    }
    modeldb::DB_REGISTER_FILES(suffixes.data(), 4, static_cast<std::int32_t>(tables.size()));
}

std::string StoreTest::file(const std::string& suffix) const { return (dir() / ("model" + suffix)).string(); }

testsupport::ProgramResult StoreTest::decoder(const std::vector<std::string>& args) const {
    std::vector<std::string> all{std::string(TARNVALE_SOURCE_DIR) + "/tests/modeldb/decode_store.py"};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::run_program(PYTHON3_EXECUTABLE, all);
}

std::vector<std::string> StoreTest::take_messages() {
    // Both lists empty together, so a test that wants the ending messages must read them before
    // this call.
    ending_messages_.clear();
    return std::exchange(messages_, {});
}

void set_problem_path(const std::filesystem::path& path_without_suffix) {
    common::PROBLEM_NAME_SLOTS.path[0] = path_without_suffix.string();
    common::PROBLEM_NAME_SLOTS.selector = 0;
}

bool any_message_has(const std::vector<std::string>& messages, const std::vector<std::string>& fragments) {
    return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
        return std::all_of(fragments.begin(), fragments.end(),
                           [&](const std::string& f) { return m.find(f) != std::string::npos; });
    });
}

} // namespace modeldbtest
