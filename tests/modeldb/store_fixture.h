#pragma once
// A fresh record store in a fresh folder for every test, with the store's
// messages collected instead of shown.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "modeldb/record_store.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace modeldbtest {

struct TableSpec {
    std::string suffix;  // up to 4 characters; "" for an unused table
    std::int32_t capacity = 0;
    std::int32_t fields = 0;  // 0, 0: sized from the file's header
};

class StoreTest : public testsupport::InTempDir {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the tables in order (table 1 first).
    void register_tables(const std::vector<TableSpec>& tables);

    // The path of the model file with this suffix.
    std::string file(const std::string& suffix) const;

    // Runs the independent decoder; returns its exit status and output.
    testsupport::ProgramResult decoder(const std::vector<std::string>& args) const;

    // Collects the store's messages (installed by SetUp; again after
    // reset_store()).
    void collect_messages();
    // Messages the store reported since the last call.
    std::vector<std::string> take_messages();

    std::vector<std::string> messages_;
    std::vector<std::string> ending_messages_;  // those that end the run
};

// Sets the problem path (name slot 0 of the file-unit table) that the store
// names its files by.
void set_problem_path(const std::filesystem::path& path_without_suffix);

// True when some message contains every one of the fragments.
bool any_message_has(const std::vector<std::string>& messages, const std::vector<std::string>& fragments);

} // namespace modeldbtest
