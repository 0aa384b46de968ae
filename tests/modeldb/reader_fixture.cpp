/*
 * Wraps each reader test in clean global state. SetUp makes the folder, resets the records and
 * points three message hooks at one list; TearDown closes the model before the folder goes. Tests
 * can then write a model, damage it with patch_word and check the text that refusal returns.
 */
#include "tests/modeldb/reader_fixture.h"

#include <fstream>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "modeldb/record_store.h"

namespace readertest {

void ReaderTest::reset_records() {
    modeldb::MAS_CLOSE();
    modeldb::reset_store();
    common::reset_all_records();
    // Set after the reset, which would otherwise undo it; dir() must already exist.
    common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "model").string();
    common::PROBLEM_NAME_SLOTS.selector = 0;
}

void ReaderTest::SetUp() {
    InTempDir::SetUp();
    reset_records();
    common::run_hooks().text_box = [this](const std::string& text, int) { messages.push_back(text); };
    common::run_hooks().diagnostic = [this](const std::string& text) { messages.push_back(text); };
    modeldb::set_report_hook([this](const std::string& text, bool) { messages.push_back(text); });
}


void ReaderTest::TearDown() {
    modeldb::MAS_CLOSE();
    modeldb::reset_store();
    // The hooks capture this fixture, so they must not outlive it.
    common::reset_run_hooks();
    common::reset_all_records();
    InTempDir::TearDown();
}

void ReaderTest::write(const modelwriter::ModelDatabase& db) { db.write(dir() / "model"); }

std::string ReaderTest::refusal(const std::function<void()>& f) {
    try {
        // Exceptions other than RunStop pass through to the test.
        f();
    } catch (const common::RunStop& stop) {
        return stop.what();
    }
    ADD_FAILURE() << "the run was expected to stop";
    return {};
}

bool has_all(const std::string& text, const std::vector<std::string>& fragments) {
    for (const auto& f : fragments)
        if (text.find(f) == std::string::npos) return false;
    return true;
}

void patch_word(const std::filesystem::path& path, std::int64_t pos, std::uint32_t value) {
    // Opening with in and out keeps the other bytes: pos 8 changes only bytes 8 to 11.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(pos);
    f.write(reinterpret_cast<const char*>(&value), 4);
}

} // namespace readertest
