/*
 * Runs a program under a time limit, collecting its output, exit status and peak memory, and
 * builds a two-stage solver run on top. run_program forks, supplies standard input, reads both
 * output pipes until they close or time runs out, and reaps the child last. run_solver_on_model
 * writes a model into an emptied folder, then calls run_program for make-model and, if that
 * returns 0, for NOLVA.
 */
#include "tests/support/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

std::filesystem::path bin_path(const std::string& name) {
    return std::filesystem::path(TARNVALE_BIN_DIR) / name;
}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const ProgramOptions& options) {
    // execve searches no PATH, so a bare name such as make-model is resolved to the build's
    // program folder; a name with a slash is used unchanged.
    const std::string exe =
        program.find('/') == std::string::npos ? bin_path(program).string() : program;

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Without close-on-exec the program would inherit the write end of its own standard input and
    // never see that input end.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (!options.env.count(key)) env_strings.push_back(entry);
    }
    for (const auto& [k, v] : options.env) env_strings.push_back(k + "=" + v);

    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = options.cwd.string();

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A group of its own lets the time out also kill processes the program has started.
        setpgid(0, 0);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in_pipe[0]);
    // A pipe reports its end only when every write end is closed; a copy kept here would hold the
    // read loop until the time out.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (!options.stdin_text.empty()) {
        // A program that ends without reading its input would otherwise kill the test through
        // SIGPIPE. The setting stays in force for the test process after this call.
        signal(SIGPIPE, SIG_IGN);
        [[maybe_unused]] auto w = write(in_pipe[1], options.stdin_text.data(), options.stdin_text.size());
    }
    close(in_pipe[1]);

    ProgramResult r;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[4096];
    while (open_fds > 0) {
        // Worked out anew each turn, so a program that keeps printing cannot stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timed_out = true;
            kill(-pid, SIGKILL);
            break;
        }
        const int n = poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a closed stream is neither polled nor closed
                // again below.
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child, not a maximum over all children run so far. On Linux
    // ru_maxrss is in kilobytes.
    wait4(pid, &status, 0, &usage);
    r.peak_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.term_signal = WTERMSIG(status);
    return r;
}

// Deletes everything in `dir`, which must exist and hold nothing worth keeping. This also means a
// report read at the end cannot come from an earlier run.
SolverRun run_solver_on_model(const std::filesystem::path& dir, const std::string& stem, const std::string& description) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    const auto model = dir / (stem + ".model");
    {
        std::ofstream file(model, std::ios::binary);
        file << description;
    }
    SolverRun run;
    const auto options = solver_run_options(dir);
    run.make = run_program("make-model", {model.string(), stem}, options);
    // The solver result and report stay as constructed here, so callers check `make` first.
    if (run.make.exit_code != 0) return run;
    run.solver = run_program("NOLVA", {"-batch", stem}, options);
    // If the solver wrote no report, the stream doesn't open and the text is empty.
    std::ifstream report(dir / (stem + ".OUT"), std::ios::binary);
    run.report.assign(std::istreambuf_iterator<char>(report), std::istreambuf_iterator<char>());
    return run;
}

} // namespace testsupport
