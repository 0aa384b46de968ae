#pragma once
// A fresh folder, problem path, store and set of model records for every
// reader test, with the messages the readers show collected.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir_test.h"
#include "tools/modelwriter/model_database.h"

namespace readertest {

class ReaderTest : public testsupport::InTempDir {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the database as the problem's files (dir()/model.*).
    void write(const modelwriter::ModelDatabase& db);
    std::filesystem::path file(const std::string& suffix) const { return dir() / ("model" + suffix); }

    // Resets every model record and the store, keeping the problem path.
    void reset_records();

    // Runs f, which must end the run (common::RunStop); returns the message.
    std::string refusal(const std::function<void()>& f);

    std::vector<std::string> messages;  // texts shown while the test ran
};

// True when text contains every fragment.
bool has_all(const std::string& text, const std::vector<std::string>& fragments);

// Overwrites 4 bytes of a file at a byte position.
void patch_word(const std::filesystem::path& path, std::int64_t pos, std::uint32_t value);

} // namespace readertest
