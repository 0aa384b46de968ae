#pragma once
// Fixture and helpers of the sparse-solver tests: each test in a fresh
// folder with its own TMPDIR (where segment files go), the solver's
// environment variables cleared, and the status screen, progress bar and
// message boxes captured.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "solver/equations/sparse/vss.h"
#include "tests/solver/equations/sparse/cholmod_oracle.h"
#include "tests/solver/equations/sparse/test_matrices.h"
#include "tests/support/temp_dir_test.h"

namespace vsstest {

struct ScreenLine {
    int line;
    int column;
    std::string text;
    vss::ScreenStyle style;
};

class VssTest : public testsupport::InTempDir {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets (or with nullopt clears) an environment variable for this test.
    static void env(const char* name, std::optional<std::string> value);
    // Files in the test's TMPDIR.
    std::vector<std::filesystem::path> temp_files() const;
    // Whether some captured screen line equals text at (line, column).
    bool screen_has(int line, int column, const std::string& text) const;

    std::filesystem::path tmp_;
    std::vector<ScreenLine> screen_;
    std::vector<int> progress_;
    std::vector<std::string> boxes_;

private:
    std::optional<std::string> saved_tmpdir_;
};

// One solver instance over a test matrix: the caller's arrays, the handle
// and the shared control fields.
class Solver {
public:
    explicit Solver(const SymMatrix& a);
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    void job(int number);
    void factor() { job(1); }
    std::vector<double> solve(const std::vector<double>& b);
    void release() { job(3); }

    vss::VssHandle handle;
    vss::VssControl control;
    VssInput input;
    std::vector<double> rhs;
    std::vector<double> solution;
    vss::VssArgs args;
};

// A right-hand side with varied entries.
std::vector<double> test_rhs(int n);

} // namespace vsstest
