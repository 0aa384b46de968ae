/*
 * Starts programs for tests, either directly on pipes or inside a tmux terminal, and waits for
 * their results. Child forks in its constructor and gathers output only while wait runs, so its
 * output strings are empty before that. TmuxTerminal keeps no screen contents: each call starts a
 * tmux client through the shell and talks to the server behind its socket. The waits poll until a
 * steady-clock deadline, which changes of the system time don't move.
 */
#include "tests/support/child_process.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

// ---- child process on pipes ----

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::filesystem::path& cwd, const std::map<std::string, std::string>& env) {
    int out[2], err[2], in[2];
    // Close-on-exec drops the pipe ends themselves in the new program; the copies made by dup2
    // lack the flag and stay open as its standard streams.
    if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || pipe2(in, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // An inherited variable that `env` also names is left out, so the program sees one entry
        // for it, with the value from `env`.
        if (!env.count(entry.substr(0, entry.find('=')))) env_strings.push_back(entry);
    }
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    // Pointers are taken only once env_strings is complete, as a further push_back could move the
    // strings. All of this is built before the fork, so the child needs no allocation, which could
    // deadlock if another thread held the heap lock.
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string exe = program.string();
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string dir = cwd.string();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        setpgid(0, 0);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execve(exe.c_str(), argv.data(), envp.data());
        // _exit skips the exit handlers and stream buffers copied from the test process, which
        // would otherwise run or be written twice.
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    close(in[0]);
    close(in[1]);  // standard input at its end: no terminal, nothing to read
    out_fd_ = out[0];
    err_fd_ = err[0];
}

Child::~Child() {
    // Once wait has reaped the child, its number may belong to another process, so it is signalled
    // only while not done.
    if (!done_ && pid_ > 0) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

// Reaches the program alone, while the kills on time out and in the destructor go to its whole
// group.
void Child::signal(int sig) const { kill(pid_, sig); }

// Reads at most 4096 bytes from each stream per call; a time out or a failed poll adds nothing.
void Child::drain(int timeout_ms) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0) return;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
    }
}

int Child::wait(std::chrono::milliseconds limit) {
    // The child can be reaped only once, so later calls return the stored code, which is still -1
    // after a time out.
    if (done_) return code_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Emptying the pipes during the wait keeps a child with much output from blocking on a
        // full pipe and never ending.
        drain(20);
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            for (int i = 0; i < 5; ++i) drain(10);
            done_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return code_;
        }
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    done_ = true;
    return -1;
}

// ---- tmux terminal ----

bool TmuxTerminal::available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

namespace {
// Counts from 1 across the process, so terminals sharing a folder get different socket and script
// names.
int next_terminal_number() {
    static std::atomic<int> n{0};
    return ++n;
}
} // namespace

TmuxTerminal::TmuxTerminal(const std::filesystem::path& folder, const std::string& command, int width,
                           int height)
    : folder_(folder) {
    // Each terminal has a server of its own; the command runs from a script,
    // so that no outer shell expands it; the script's shell outlives a
    // Ctrl-C typed for its program.
    const std::string number = std::to_string(next_terminal_number());
    socket_ = (folder / ("tmux-" + number + ".sock")).string();
    const auto script = folder / ("terminal-" + number + ".sh");
    // The temporary stream closes at the end of this statement, before tmux starts the script. The
    // trap runs a no-op instead of ignoring the signal, because an ignored signal would be
    // inherited by the command. The final sleep keeps the last screen readable for a while after
    // the command ends.
    std::ofstream(script) << "trap : INT\ncd '" << folder.string() << "' || exit\n" << command << "\nsleep 30\n";
    tmux("new-session -d -s t -x " + std::to_string(width) + " -y " + std::to_string(height) + " 'sh " +
         script.string() + "'");
}

TmuxTerminal::~TmuxTerminal() { tmux("kill-server"); }

// The empty configuration keeps a user's tmux settings out of the test. A failed call gives an
// empty string here, so wait_for simply tries again.
std::string TmuxTerminal::tmux(const std::string& args) const {
    const std::string cmd = "tmux -S '" + socket_ + "' -f /dev/null " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string TmuxTerminal::screen() const { return tmux("capture-pane -p -t t"); }

// Without -l, tmux reads names such as Enter or C-c as keys.
void TmuxTerminal::keys(const std::vector<std::string>& keys) const {
    std::string args = "send-keys -t t";
    for (const auto& k : keys) args += " " + k;
    tmux(args);
}

// With -l the word Enter is typed as five letters. The shell gets the text between single quotes,
// so it must not hold one itself.
void TmuxTerminal::type(const std::string& text) const { tmux("send-keys -t t -l '" + text + "'"); }

bool TmuxTerminal::wait_for(const std::string& text, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (screen().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int TmuxTerminal::wait_exit(std::chrono::milliseconds limit) const {
    const auto path = folder_ / "exit-code.txt";
    // The newline shows that the number is complete: "12" is not read while only "1" has been
    // written.
    if (!wait_for_file_text(path, "\n", limit)) return -1;
    return std::stoi(file_text(path));
}

// ---- files ----

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file that doesn't exist yet reads as empty, so the wait may begin before the program creates
// it.
bool wait_for_file_text(const std::filesystem::path& path, const std::string& text,
                        std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (file_text(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace testsupport
