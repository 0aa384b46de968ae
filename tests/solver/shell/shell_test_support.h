#pragma once
// Fixtures for the solver-shell tests: small catalogues, master control
// files, the shell set up in-process, and child processes (with pipes, or in
// a tmux terminal) for the start-up, signal and drawing tests.
#include <chrono>

#include "tests/support/patience.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir_test.h"

namespace shelltest {

// anlmsg.h with one "#define NAME number" line per entry.
std::string header_text(const std::vector<std::pair<std::string, int>>& defines);
// A UTF-16LE string table (byte-order mark first) of NAME "text" entries.
std::string string_table_bytes(const std::vector<std::pair<std::string, std::string>>& entries);

// The texts the tests' catalogue gives, by number.
const std::map<int, std::string>& test_texts();
// Writes anlmsg.h and anlmsg.rc (under VwLang/English when english_folder)
// with test_texts() into folder.
void write_test_catalogue(const std::filesystem::path& folder, bool english_folder = true);

// A master control file as the preprocessor writes it: a record-store file
// of items 1 to 70 with 96 words each (record length MAS_R = 384), item k in
// data record k behind one index record, so that item k, word w lies at byte
// mas_position(k, w) = (k + 3) * MAS_R + 4 w. The given (byte position, value)
// words are set afterwards (positions inside the data records).
inline constexpr std::int32_t MAS_R = 384;
constexpr std::uint64_t mas_position(int item, int word) {
    return static_cast<std::uint64_t>(item + 3) * MAS_R + 4u * static_cast<std::uint64_t>(word);
}
void write_master_file(const std::filesystem::path& path,
                       const std::vector<std::pair<std::uint64_t, std::int32_t>>& words);
std::int32_t read_word(const std::filesystem::path& path, std::uint64_t position);

// A store-file header record: words 0..8 as given (40 bytes and a padding record).
void write_store_header(const std::filesystem::path& path, std::int32_t items_in_use);

// Copies a built program (and, when asked, librunpanel.so) into folder and
// writes the test catalogue beside it; returns the copy's path.
std::filesystem::path install_program(const std::filesystem::path& program,
                                      const std::filesystem::path& folder, bool with_runpanel,
                                      bool with_catalogue = true);
std::filesystem::path probe_program();

// Child processes on pipes, tmux terminals (100 x 45 unless asked) and file
// waits, shared with the other process tests.
using testsupport::Child;
using testsupport::file_text;
using testsupport::wait_for_file_text;
class TmuxTerminal : public testsupport::TmuxTerminal {
public:
    TmuxTerminal(const std::filesystem::path& folder, const std::string& command, int width = 100, int height = 45)
        : testsupport::TmuxTerminal(folder, command, width, height) {}
};
int count_lines_with(const std::filesystem::path& path, const std::string& text);

// Each test with a fresh shell: the test catalogue loaded, a console whose
// input and output are /dev/null (never a terminal) and whose standard error
// goes to a file, the problem path <temp>/prob, and a test clock.
class ShellFixture : public testsupport::InTempDir {
protected:
    void SetUp() override;
    void TearDown() override;
    void set_up_console(bool hidden);
    std::string box_errors() const;  // what the boxes wrote to standard error

    std::int64_t now = 1000;  // the test clock, seconds

private:
    int null_fd_ = -1;
    int err_fd_ = -1;
};

// A progress window made of recording functions.
struct FakePanel {
    std::vector<std::string> calls;
    std::vector<float> step_values;
    int suspend = 0;
    int abort = 0;
    int step_status = 0;
};
FakePanel& fake_panel();
// Installs the fake as the library loaded at start.
void install_fake_panel();

} // namespace shelltest
