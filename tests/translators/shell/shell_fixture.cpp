/*
 * Puts the shell's process-wide state into a known condition for each test and lets a test feed
 * keys and read the screen without a terminal. SetUp resets shell and store, replaces the clock,
 * the date and the process end, and builds a console on plain descriptors. keys() works only after
 * set_up_console was called with keys. TearDown resets the shared state before it closes the
 * descriptors the console was given.
 */
#include "shell_fixture.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/file_units.h"
#include "modeldb/record_store.h"
#include "translators/shell/file_naming.h"
#include "translators/shell/shell_state.h"

extern char** environ;

namespace shelltest {
namespace ts = translators::shell;

// ---- in-process shell ----

void TranslatorShellFixture::SetUp() {
    InTempDir::SetUp();
    ts::reset_shell();
    modeldb::reset_store();
    ts::ShellState& s = ts::SHELL_STATE;
    s.translator_id = 11;
    s.columns = 71;
    s.rows = 14;
    s.caption = ts::caption_for_id(11);
    s.naming_mode = 2;
    ts::ShellRuntime& rt = ts::runtime();
    rt.clock = [this] { return now; };
    rt.date_time = [] { return std::array<std::int32_t, 6>{2011, 3, 7, 9, 5, 3}; };
    rt.process_end = [this](int) { ++ends; };
    null_fd_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    err_fd_ = ::open((dir() / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    set_up_console(false);
}

void TranslatorShellFixture::set_up_console(bool hidden, bool with_keys) {
    ts::ShellRuntime& rt = ts::runtime();
    // The old console was built on these descriptors, so it goes before they are closed.
    rt.console.reset();
    if (key_read_ >= 0) ::close(key_read_);
    if (key_write_ >= 0) ::close(key_write_);
    key_read_ = key_write_ = -1;
    platform::ConsoleIo io{null_fd_, null_fd_, err_fd_};
    if (with_keys) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        key_read_ = p[0];
        key_write_ = p[1];
        io.in = key_read_;
    }
    rt.force_prompts = with_keys;
    ts::setup_grid_and_console(hidden, io);
}

void TranslatorShellFixture::keys(const std::string& bytes) {
    ASSERT_GE(key_write_, 0);
    // The pipe may have no reader yet, so the bytes must fit its buffer or this write blocks.
    ASSERT_EQ(::write(key_write_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(key_write_);
    // With -1 a second keys() call fails its first assertion until a new pipe exists, and TearDown
    // does not close the descriptor again.
    key_write_ = -1;
}

void TranslatorShellFixture::TearDown() {
    ts::reset_shell();
    modeldb::reset_store();
    common::UNIT_TABLE.reset();
    common::PROBLEM_NAME_SLOTS.reset();
    for (int fd : {null_fd_, err_fd_, key_read_, key_write_})
        if (fd >= 0) ::close(fd);
    InTempDir::TearDown();
}

std::string TranslatorShellFixture::box_errors() const { return file_text(dir() / "stderr.txt"); }

std::string TranslatorShellFixture::cells(int row, int column, int count) const {
    std::string text;
    for (int c = column; c < column + count; ++c) {
        const char16_t ch = ts::runtime().console->grid().cell(row, c).ch;
        // A character outside ASCII becomes one '?', so each cell gives exactly one byte.
        text += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return text;
}

// ---- files ----

std::filesystem::path test_translator() { return TEST_TRANSLATOR_PATH; }

} // namespace shelltest
