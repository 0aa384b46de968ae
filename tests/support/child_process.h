#pragma once
// Programs under test run as they would for a user: a child process with its
// standard streams on pipes (never a terminal), or a shell command in a
// detached tmux terminal; and the waits on files such runs write.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/patience.h"

namespace testsupport {

// A child process with its standard streams on pipes (never a terminal) and
// standard input at its end. It runs in a process group of its own, which is
// killed when the object goes before the child has ended.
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
    int wait(std::chrono::milliseconds limit = kHangLimit);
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

// A shell command in a detached tmux terminal with a server of its own.
class TmuxTerminal {
public:
    static bool available();
    TmuxTerminal(const std::filesystem::path& folder, const std::string& command, int width, int height);
    ~TmuxTerminal();
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;
    std::string screen() const;
    void keys(const std::vector<std::string>& keys) const;
    // Literal text typed into the terminal.
    void type(const std::string& text) const;
    // Waits until the screen holds the text; false when the time ran out.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = kHangLimit) const;
    // The exit code the command wrote to exit-code.txt; -1 on time out.
    int wait_exit(std::chrono::milliseconds limit = kHangLimit) const;

private:
    std::string tmux(const std::string& args) const;
    std::filesystem::path folder_;
    std::string socket_;
};

// The whole file as bytes (empty when it cannot be read).
std::string file_text(const std::filesystem::path& path);
// Waits until the file's text holds `text`; false when the time ran out.
bool wait_for_file_text(const std::filesystem::path& path, const std::string& text,
                        std::chrono::milliseconds limit = kHangLimit);

} // namespace testsupport
