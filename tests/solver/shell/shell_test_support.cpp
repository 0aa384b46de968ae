/*
 * Builds the surroundings of the solver-shell tests, both on disk and inside the test process. The
 * disk side writes catalogues, binary control files and program folders that child processes start
 * from. The in-process side resets the shell, points its console, clock and process end at test
 * versions, and can replace the run panel with functions that record their calls. Both sides get
 * their messages through write_test_catalogue, so they see the same texts. The panel's recording
 * is one object shared by the whole process, so installing the fake also clears it.
 */
#include "shell_test_support.h"

#include <cerrno>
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
#include "platform/wide_text.h"
#include "solver/shell/catalogue.h"
#include "solver/shell/progress_window.h"
#include "solver/shell/shell_runtime.h"
#include "solver/shell/window_state.h"
#include "tests/support/run_program.h"

extern char** environ;

namespace shelltest {

std::string header_text(const std::vector<std::pair<std::string, int>>& defines) {
    std::string h;
    for (const auto& [name, number] : defines) h += "#define " + name + " " + std::to_string(number) + "\n";
    return h;
}

std::string string_table_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text = "STRINGTABLE\r\nBEGIN\r\n";
    for (const auto& [name, t] : entries) text += "    " + name + "   \"" + t + "\"\r\n";
    text += "END\r\n";
    std::string bytes = "\xFF\xFE";
    // The test texts are ASCII: each character is one UTF-16 code unit.
    for (char c : text) {
        // Low byte first, then a zero high byte, which is UTF-16LE for ASCII only: 'A' becomes 41
        // 00.
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

const std::map<int, std::string>& test_texts() {
    static const std::map<int, std::string> texts = {
        {901, "Do you want to stop the analysis?"},
        {902, "Stop the analysis now?"},
        {905, "Symbols of the console"},
        {921, "Nonlinear Analysis"},
        {932, " - "},
        {939, "Nodes %d, elements %d, run %d. Time "},
        {6137, "The console was closed. Stop the analysis in order?"},
        {10019, "Probe status line"},
        {10585, "The analysis has ended."},
    };
    return texts;
}

// The generated name is what joins a number to its text: 932 gives "#define IDS_MSG_932 932" in
// the header and an IDS_MSG_932 entry in the table. The english_folder switch moves only
// anlmsg.rc; anlmsg.h stays in folder itself.
void write_test_catalogue(const std::filesystem::path& folder, bool english_folder) {
    std::vector<std::pair<std::string, int>> defines;
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [n, t] : test_texts()) {
        defines.emplace_back("IDS_MSG_" + std::to_string(n), n);
        entries.emplace_back("IDS_MSG_" + std::to_string(n), t);
    }
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "anlmsg.h", std::ios::binary) << header_text(defines);
    const auto rc_folder = english_folder ? folder / "VwLang" / "English" : folder;
    std::filesystem::create_directories(rc_folder);
    std::ofstream(rc_folder / "anlmsg.rc", std::ios::binary) << string_table_bytes(entries);
}

void write_master_file(const std::filesystem::path& path,
                       const std::vector<std::pair<std::uint64_t, std::int32_t>>& words) {
    constexpr std::int32_t R = MAS_R, C = 70, W = 96;
    constexpr std::size_t L = 2, X = 1;  // field-table and index records
    // One header record, two for the field table (96 fields of 8 bytes are 768 = 2 * 384), one
    // index record (70 * 4 = 280 bytes fit) and 70 data records: 74 * 384 = 28416 bytes. The data
    // therefore starts at 4 * 384 = 1536, which is mas_position(1, 0).
    std::string bytes(static_cast<std::size_t>(R) * (1 + L + X + C), '\0');
    // Stores the value low byte first whatever the host's byte order. All four bytes from pos on
    // must lie inside the buffer.
    const auto put = [&](std::uint64_t pos, std::int32_t v) {
        for (int i = 0; i < 4; ++i) bytes[pos + i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    };
    const std::int32_t header[9] = {R, C, W, 0, C, 0, 0, 0, C};
    for (int w = 0; w < 9; ++w) put(4u * w, header[w]);
    for (int f = 0; f < W; ++f) {  // field table: (kind 1, length 4) per field
        put(static_cast<std::uint64_t>(R) + 8u * f, 1);
        put(static_cast<std::uint64_t>(R) + 8u * f + 4, 4);
    }
    for (int b = 1; b <= C; ++b) {
        put(static_cast<std::uint64_t>(R) * (1 + L) + 4u * (b - 1), b);  // index: item b in data record b
        put(mas_position(b, 0), b);                                       // word 0: the item number
    }
    // Applied last, so a caller's word replaces a default at the same position, even an item
    // number in word 0.
    for (const auto& [pos, v] : words) put(pos, v);
    std::ofstream(path, std::ios::binary) << bytes;
}

// The buffer starts as zeros, so a file that can't be opened or a position past its end reads as
// 0, the same as a stored zero. The top byte is widened to unsigned before its shift to keep it
// out of an int's sign bit.
std::int32_t read_word(const std::filesystem::path& path, std::uint64_t position) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(position));
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    return static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
}

// The count goes into words 4 and 8, the same two places where write_master_file puts its item
// count.
void write_store_header(const std::filesystem::path& path, std::int32_t items_in_use) {
    std::string bytes(256, '\0');
    const std::int32_t words[9] = {128, 100, 20, 0, items_in_use, 0, 0, 0, items_in_use};
    for (int w = 0; w < 9; ++w)
        for (int i = 0; i < 4; ++i)
            bytes[4 * w + i] = static_cast<char>((static_cast<std::uint32_t>(words[w]) >> (8 * i)) & 0xFF);
    std::ofstream(path, std::ios::binary) << bytes;
}

// Existing copies are overwritten, so a folder can be installed into again. Passing false for
// with_runpanel does not remove a library that an earlier call put there.
std::filesystem::path install_program(const std::filesystem::path& program,
                                      const std::filesystem::path& folder, bool with_runpanel,
                                      bool with_catalogue) {
    std::filesystem::create_directories(folder);
    const auto copy = folder / program.filename();
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    if (with_runpanel)
        std::filesystem::copy_file(testsupport::bin_path("librunpanel.so"), folder / "librunpanel.so",
                                   std::filesystem::copy_options::overwrite_existing);
    if (with_catalogue) write_test_catalogue(folder);
    return copy;
}

std::filesystem::path probe_program() { return SHELL_PROBE_PATH; }

// Counts matching lines, not matches: two hits on one line add 1. A missing file gives 0.
int count_lines_with(const std::filesystem::path& path, const std::string& text) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// ---- in-process shell ----

void ShellFixture::SetUp() {
    InTempDir::SetUp();
    solver::shell::reset_shell();
    write_test_catalogue(dir() / "inst");
    set_up_console(false);
    solver::shell::LoadMessageCatalogue(dir() / "inst", 0);
    auto& w = solver::shell::WINDOW_STATE;
    const std::string title = "Nonlinear Analysis";
    std::copy(title.begin(), title.end(), w.box_title);
    common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "prob").string();
    common::PROBLEM_NAME_SLOTS.selector = 0;
    // Reads the member at each call, so a test moves the shell's time by changing now. The lambda
    // holds the fixture's address and must not be called after the fixture is gone.
    solver::shell::runtime().clock = [this] { return now; };
    // Does nothing, so a shell path that would end the process returns and the test program lives
    // on.
    solver::shell::runtime().process_end = [](int) {};
}

void ShellFixture::set_up_console(bool hidden) {
    // Both descriptors are opened once and kept, so a test may call this again with another hidden
    // value. The error file is then not truncated, and box_errors still shows what earlier boxes
    // wrote.
    if (null_fd_ < 0) null_fd_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (err_fd_ < 0)
        err_fd_ = ::open((dir() / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    solver::shell::setup_console(hidden, {null_fd_, null_fd_, err_fd_});
}

void ShellFixture::TearDown() {
    // The shell is reset while the descriptors given to its console are still open; -1 marks one
    // that was never opened.
    solver::shell::reset_shell();
    if (null_fd_ >= 0) ::close(null_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
    InTempDir::TearDown();
}

std::string ShellFixture::box_errors() const { return file_text(dir() / "stderr.txt"); }

FakePanel& fake_panel() {
    static FakePanel p;
    return p;
}

namespace {
// A null text is recorded as an empty one, since a std::string can't be built from a null pointer.
std::string narrow16(const char16_t* t) { return t ? platform::utf16_to_utf8(t) : ""; }
void record(const std::string& s) { fake_panel().calls.push_back(s); }
} // namespace

void install_fake_panel() {
    // Assigns into the existing object, so references taken from fake_panel() earlier stay valid.
    // The getters below read its fields at each call, which lets a test raise abort or suspend
    // midway.
    fake_panel() = FakePanel{};
    solver::shell::RunpanelApi a;
    a.SetElapsedTime = [](const char* t) { record(std::string("elapsed ") + t); };
    a.GetSolverAbortSignaled = [] { return fake_panel().abort; };
    a.GetSuspendThreadStatus = [] { return fake_panel().suspend; };
    a.SetMessageBoxSignalled = [](int v) { record("box " + std::to_string(v)); };
    a.SetScreenMessage = [](const char16_t* t) { record("status " + narrow16(t)); };
    a.SetNonLinearStepSize = [](const float* v) {
        // Copies the four floats, because the pointer may not outlast the call.
        fake_panel().step_values.assign(v, v + 4);
        record("step size");
    };
    a.SetScreenData = [](int v) { record("data " + std::to_string(v)); };
    a.SetNonLinearIterationNumber = [](int v) { record("iteration " + std::to_string(v)); };
    a.SetNonLinearContactPoints = [](int v) { record("contact points " + std::to_string(v)); };
    a.SetNonLinearContactIterationNumber = [](int v) { record("contact iterations " + std::to_string(v)); };
    a.GetStatusForTimeStepNumberToBeWrittenToBuffer = [] { return fake_panel().step_status; };
    a.SetScreenData1 = [](int, const char16_t* t) { record("text " + narrow16(t)); };
    a.ShowWarningMessage = [](const char16_t* t) { record("warnings " + narrow16(t)); };
    a.SetProgressBar2 = [](int r, int p) { record("bar " + std::to_string(r) + " " + std::to_string(p)); };
    a.SetExitWindow = [] { record("exit"); };
    solver::shell::set_runpanel_at_start(solver::shell::Runpanel::from_api(a));
}

} // namespace shelltest
