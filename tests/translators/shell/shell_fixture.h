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

// A child process with its standard streams on pipes (never a terminal).
class Child {
public:
    Child(const std::filesystem::path& program, const std::vector<std::string>& args,
          const std::filesystem::path& cwd, const std::map<std::string, std::string>& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    void signal(int sig) const;
    // The exit code; -1 when the time ran out (the child is then killed) or
    // a signal ended it.
    int wait(std::chrono::milliseconds limit = testsupport::kHangLimit);
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    void drain(int timeout_ms);
    int pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_;
    bool done_ = false;
    int code_ = -1;
};

// A shell command in a detached tmux terminal with its own server.
class TmuxTerminal {
public:
    static bool available();
    TmuxTerminal(const std::filesystem::path& folder, const std::string& command, int width = 100,
                 int height = 40);
    ~TmuxTerminal();
    std::string screen() const;
    void keys(const std::vector<std::string>& keys) const;
    // Literal text typed into the terminal.
    void type(const std::string& text) const;
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = testsupport::kHangLimit) const;
    // The exit code the command wrote to exit-code.txt; -1 on time out.
    int wait_exit(std::chrono::milliseconds limit = testsupport::kHangLimit) const;

private:
    std::string tmux(const std::string& args) const;
    std::filesystem::path folder_;
    std::string socket_;
};

std::filesystem::path test_translator();
std::string file_text(const std::filesystem::path& path);
bool wait_for_file_text(const std::filesystem::path& path, const std::string& text,
                        std::chrono::milliseconds limit = testsupport::kHangLimit);

} // namespace shelltest
