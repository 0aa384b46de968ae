/*
 * Gives each solver test a clean process state and drives the solver through numbered jobs. SetUp
 * clears the solver's variables, points TMPDIR at a fresh folder and installs callbacks that
 * append screen lines, progress values and message boxes to the fixture's vectors, which the tests
 * then query. TearDown puts the global hooks and overrides back. Solver keeps the arrays that its
 * argument block is built on, so a test calls factor, then solve as often as needed, then release.
 */
#include "tests/solver/equations/sparse/vss_test_support.h"

#include <cmath>
#include <cstdlib>

#include "common/available_space.h"
#include "common/run_hooks.h"

namespace vsstest {

namespace {
const char* const SOLVER_VARIABLES[] = {"VSS_MEMORY", "LOOP_LEVEL", "LUMP",  "REORDER",
                                       "PRINT_MEMORY", "I_DUMP", "OMP_NUM_THREADS"};
}

void VssTest::env(const char* name, std::optional<std::string> value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

void VssTest::SetUp() {
    InTempDir::SetUp();
    for (const char* v : SOLVER_VARIABLES) ::unsetenv(v);
    // Stays empty when TMPDIR was unset, which tells TearDown to unset it again instead of
    // restoring a value.
    if (const char* t = std::getenv("TMPDIR")) saved_tmpdir_ = t;
    tmp_ = dir() / "tmp";
    std::filesystem::create_directory(tmp_);
    ::setenv("TMPDIR", tmp_.c_str(), 1);

    vss::reset_vss_callbacks();
    // The callbacks capture this fixture, so TearDown must reset them before it is destroyed.
    vss::vss_callbacks().screen_text = [this](int line, int column, const std::string& text, vss::ScreenStyle style) {
        screen_.push_back({line, column, text, style});
    };
    vss::vss_callbacks().progress_bar = [this](int value) { progress_.push_back(value); };
    common::reset_run_hooks();
    common::run_hooks().text_box = [this](const std::string& text, int) { boxes_.push_back(text); };
    vss::set_statistics_path(dir() / "stats.log");
    common::set_available_memory_override(std::nullopt);
    vss::testing::set_segment_word_limit(std::nullopt);
}

void VssTest::TearDown() {
    vss::drop_early_analysis();
    for (const char* v : SOLVER_VARIABLES) ::unsetenv(v);
    vss::reset_vss_callbacks();
    common::reset_run_hooks();
    vss::set_statistics_path({});
    common::set_available_memory_override(std::nullopt);
    vss::testing::set_segment_word_limit(std::nullopt);
    vss::testing::fail_trial_allocation(false);
    if (saved_tmpdir_)
        ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    InTempDir::TearDown();
}

std::vector<std::filesystem::path> VssTest::temp_files() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(tmp_)) out.push_back(e.path());
    return out;
}

// Searches everything captured so far, not just the latest write; the text must match in full and
// the style is ignored.
bool VssTest::screen_has(int line, int column, const std::string& text) const {
    for (const auto& s : screen_)
        if (s.line == line && s.column == column && s.text == text) return true;
    return false;
}

Solver::Solver(const SymMatrix& a) : input(to_vss_input(a)) {
    rhs.assign(static_cast<std::size_t>(a.n), 0.0);
    solution.assign(static_cast<std::size_t>(a.n), 0.0);
    args = job_args(input, rhs, solution, handle);
}

Solver::~Solver() = default;

void Solver::job(int number) { vss::VSS_JOB(number, args, control); }

std::vector<double> Solver::solve(const std::vector<double>& b) {
    // Overwrites rhs in place because args was built on that array. b may hold at most n entries;
    // a shorter one leaves the old tail.
    std::copy(b.begin(), b.end(), rhs.begin());
    job(2);
    return solution;
}

std::vector<double> test_rhs(int n) {
    std::vector<double> b(static_cast<std::size_t>(n));
    // The second term is a sawtooth from -0.75 to 0.75 with period 7; entry 0 is sin(0.3) - 0.75,
    // about -0.454.
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = std::sin(0.7 * i + 0.3) + 0.25 * ((i % 7) - 3);
    return b;
}

} // namespace vsstest
