#pragma once
// A test with a fresh temporary folder that runs model descriptions through
// make-model and NOLVA and expects both to end normally.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace testsupport {

class SolverRunTest : public InTempDir {
protected:
    // Writes and runs the model under the problem name `stem`; returns the
    // printed report. The solver's standard error stays in last_err.
    std::string run(const std::string& model, const std::string& stem = "bar") {
        const auto r = run_solver_on_model(dir(), stem, model);
        EXPECT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        last_err = r.solver.err;
        return r.report;
    }
    // As run, and the report holds no error and no path that is not built.
    std::string run_without_errors(const std::string& model, const std::string& stem = "bar") {
        const std::string report = run(model, stem);
        EXPECT_EQ(report.find("is not built yet"), std::string::npos) << report;
        EXPECT_EQ(report.find("Error"), std::string::npos) << report;
        return report;
    }
    std::string last_err;
};

} // namespace testsupport
