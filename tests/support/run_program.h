#pragma once
// Runs a built program as a child process, as a user or the front end would,
// and collects its exit code and output. A time limit guards against hangs.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/patience.h"

namespace testsupport {

struct ProgramResult {
    int exit_code = -1;      // the process's exit status, or -1 when killed
    int term_signal = 0;     // the signal that ended it, if any
    bool timed_out = false;
    long peak_rss_kb = 0;    // the child's largest resident set (kilobytes)
    std::string out;
    std::string err;
};

struct ProgramOptions {
    std::filesystem::path cwd = ".";
    std::map<std::string, std::string> env;  // added to (or replacing in) the environment
    std::string stdin_text;
    std::chrono::milliseconds timeout = kHangLimit;  // only a hung program meets it
};

// Options of a solver run as the process tests make it: in `cwd`, the run's
// free-memory figure capped at 64 MiB (so that every machine
// sizes the work arrays alike).
inline ProgramOptions solver_run_options(const std::filesystem::path& cwd) {
    ProgramOptions o;
    o.cwd = cwd;
    o.env = {{"TARNVALE_MEMORY_CAP_MB", "64"}};
    return o;
}

// A model description (the make-model text) run in `dir` under the problem
// name `stem`: make-model writes the model database, then NOLVA runs it in
// hidden mode with solver_run_options. The folder is emptied first, so that
// no file of an earlier run takes part.
struct SolverRun {
    ProgramResult make;    // make-model
    ProgramResult solver;  // NOLVA
    std::string report;    // the printed report "<stem>.OUT" (empty when none was written)
};
SolverRun run_solver_on_model(const std::filesystem::path& dir, const std::string& stem, const std::string& description);

// program: a name in the build's bin folder, or a path.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const ProgramOptions& options = {});

// The path of a built program or library in the build's bin folder.
std::filesystem::path bin_path(const std::string& name);

} // namespace testsupport
