#pragma once
// Fixtures for the translator-shell tests: the shell set up in-process with
// a console on /dev/null (or on a pipe that feeds keys), and the test
// translator run as a child process, on pipes or in a tmux terminal.
#include <chrono>

#include "tests/support/patience.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir_test.h"

namespace shelltest {

// Each test with a fresh shell: translator id 11, a 71 x 14 grid, console
// input and output on /dev/null, standard error of the boxes in a file, a
// test clock, a fixed date, and a process end that returns.
class TranslatorShellFixture : public testsupport::InTempDir {
protected:
    void SetUp() override;
    void TearDown() override;
    // (Re)creates the console; with_keys: its input is a pipe that keys()
    // writes to and prompts are asked on it as on a terminal.
    void set_up_console(bool hidden, bool with_keys = false);
    // Writes keys for the next prompts, then closes the pipe (input ends).
    void keys(const std::string& bytes);
    std::string box_errors() const;
    // The characters of a row from a column on (count cells).
    std::string cells(int row, int column, int count) const;

    std::int64_t now = 1000;
    int ends = 0;  // how often the process would have ended

private:
    int null_fd_ = -1;
    int err_fd_ = -1;
    int key_read_ = -1, key_write_ = -1;
};

// Child processes on pipes, tmux terminals (100 x 40 unless asked) and file
// waits, shared with the other process tests.
using testsupport::Child;
using testsupport::file_text;
using testsupport::wait_for_file_text;
class TmuxTerminal : public testsupport::TmuxTerminal {
public:
    TmuxTerminal(const std::filesystem::path& folder, const std::string& command, int width = 100, int height = 40)
        : testsupport::TmuxTerminal(folder, command, width, height) {}
};

std::filesystem::path test_translator();

} // namespace shelltest
