// Every example model under examples/ is run as a user runs it (make-model,
// then NOLVA in hidden mode) and compared with the reference values its head
// states in "# check:" lines (closed forms, beam theory, published benchmark
// values), each within the tolerance the line gives:
//
//   # check: displacement NODE DOF VALUE TOL%    last displacement table
//   # check: nodal-stress NODE COMP VALUE TOL%   stress tables of the last
//                                                step (xx, yy, zz, xy, yz,
//                                                xz; mean of the node's rows)
//   # check: truss-stress ELEMENT VALUE TOL%     truss stress table
//   # check: reaction-sum DOF VALUE TOL%         sum over the last reaction table
//   # check: contact-total COMPONENT VALUE TOL%  TOTAL line of the contact forces
//                                                (1-3 the normal forces, 4-6
//                                                the friction forces of a
//                                                frictional contact)
//   # check: contact-node NODE COMPONENT VALUE TOL%
//                                                a node's contact force in the
//                                                last contact table (the sum
//                                                of its rows; 1-3 normal,
//                                                4-6 friction)
//   # check: least-load-parameter VALUE TOL%     smallest "Load parameter ="
//                                                of the run (a limit point)
//   # check: gap-force NODE VALUE TOL%           normal force of the gap at
//                                                contact node NODE in the last
//                                                gap force table
//   # check: connector-axial ID VALUE TOL%       axial force of connector ID
//                                                (its ".SL1" condition) in the
//                                                last connector reaction table
//
// The report must hold only lines of the report's own layout: no free-format
// trace lines. The skyline example also runs with the default memory sizing,
// and the two-bar truss with its problem named alone on the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"
#include "tools/examplecheck/example_checks.h"

namespace {

namespace fs = std::filesystem;
using examplecheck::Check;
using examplecheck::checks_of;
using examplecheck::lines_of;
using examplecheck::observed;

fs::path examples_dir() { return fs::path(TARNVALE_SOURCE_DIR) / "examples"; }

std::vector<std::string> example_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(examples_dir()))
        if (e.path().extension() == ".model") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Example : public testsupport::InTempDir, public ::testing::WithParamInterface<std::string> {
protected:
    // make-model and NOLVA (hidden) in the test folder; the report's lines.
    std::vector<std::string> run(const std::string& name, const testsupport::ProgramOptions& options,
                                 testsupport::ProgramResult* solver = nullptr) {
        const auto model = examples_dir() / (name + ".model");
        const auto made = testsupport::run_program("make-model", {model.string(), "ex"}, options);
        EXPECT_EQ(made.exit_code, 0) << made.err;
        const auto run = testsupport::run_program("NOLVA", {"-batch", "ex"}, options);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 1) << run.err;
        if (solver) *solver = run;
        return lines_of(read_file("ex.OUT"));
    }
};

TEST_P(Example, MeetsTheReferenceValuesOfItsHead) {
    const std::string name = GetParam();
    const auto checks = checks_of(read_text(examples_dir() / (name + ".model")));
    ASSERT_FALSE(checks.empty()) << name << " states no reference value (\"# check:\" line)";
    const auto report = run(name, testsupport::solver_run_options(dir()));
    ASSERT_FALSE(report.empty());
    for (const auto& c : checks) {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto got = observed(c, report, why);
        ASSERT_TRUE(got.has_value()) << why;
        EXPECT_LE(std::abs(*got - c.value), c.tolerance * std::abs(c.value)) << "got " << *got;
    }
    // Only lines of the report's layout: no free-format trace lines (a
    // keyword followed by list-directed numbers).
    for (const auto& line : report) {
        for (const char* trace : {" rats", " ngpxi, mnq", " lstfS, klen"})
            EXPECT_NE(line.rfind(trace, 0), 0u) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, ::testing::ValuesIn(example_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string id = info.param;
                             std::replace(id.begin(), id.end(), '-', '_');
                             return id;
                         });

// The skyline example as a user runs it, without a memory cap: the work
// arrays take what its matrix needs, so the run ends with its result and
// stays far below the machine's memory.
class SkylineExample : public testsupport::InTempDir {};

TEST_F(SkylineExample, RunsWithTheDefaultMemorySizing) {
    const auto path = examples_dir() / "thick-cylinder.model";
    const std::string model = read_text(path);
    ASSERT_NE(model.find("control SOLVER_OPTION 1"), std::string::npos) << "the example should use the skyline solver";
    auto options = testsupport::solver_run_options(dir());
    options.env.clear();
    unsetenv("TARNVALE_MEMORY_CAP_MB");
    const auto made = testsupport::run_program("make-model", {path.string(), "sky"}, options);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto run = testsupport::run_program("NOLVA", {"-batch", "sky"}, options);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_GT(run.peak_rss_kb, 0);
    EXPECT_LT(run.peak_rss_kb, 1024L * 1024) << "peak memory " << run.peak_rss_kb << " kB";
    const auto report = lines_of(read_file("sky.OUT"));
    const Check bore = checks_of(model).front();
    std::string why;
    const auto got = observed(bore, report, why);
    ASSERT_TRUE(got.has_value()) << why;
    EXPECT_LE(std::abs(*got - bore.value), bore.tolerance * std::abs(bore.value));
}

// A user names the problem alone, without a mode word: the run takes it (no
// X.BAT needed) and ends with its result.
class NamedAlone : public testsupport::InTempDir {};

TEST_F(NamedAlone, TheTwoBarTrussRunsWithoutModeWord) {
    const auto options = testsupport::solver_run_options(dir());
    const auto made =
        testsupport::run_program("make-model", {(examples_dir() / "two-bar-truss.model").string(), "truss"}, options);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto run = testsupport::run_program("NOLVA", {"truss"}, options);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    const auto report = lines_of(read_file("truss.OUT"));
    Check drop;
    drop.kind = "displacement";
    drop.args = {"3", "2"};
    std::string why;
    const auto got = observed(drop, report, why);
    ASSERT_TRUE(got.has_value()) << why;
    EXPECT_NEAR(*got, -0.70711, 1e-5);
}

// What tools/run-example.sh prints at its end: example-check on a finished
// run says how it ended, its largest displacement and each reference value
// against the report; a reference the run misses is named and fails it.
class ExampleCheck : public testsupport::InTempDir {};

TEST_F(ExampleCheck, SaysWhatTheRunFound) {
    const auto options = testsupport::solver_run_options(dir());
    const auto model = examples_dir() / "two-bar-truss.model";
    ASSERT_EQ(testsupport::run_program("make-model", {model.string(), "truss"}, options).exit_code, 0);
    ASSERT_EQ(testsupport::run_program("NOLVA", {"-batch", "truss"}, options).exit_code, 1);
    const auto check = testsupport::run_program("example-check", {model.string(), "truss"}, options);
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("How the run ended: the analysis converged to its end"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("Largest displacement of the last printed step: -0.70711 at node 3, direction 2"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find(": agrees"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("DIFFERS"), std::string::npos) << check.out;
    // The same run against a reference it does not meet.
    write_file("wrong.model", read_text(model) + "# check: displacement 3 2 -0.5 1%\n");
    const auto wrong = testsupport::run_program("example-check", {(dir() / "wrong.model").string(), "truss"}, options);
    EXPECT_EQ(wrong.exit_code, 1) << wrong.out;
    EXPECT_NE(wrong.out.find(" displacement 3 2 -0.5 1%: got -0.70711, reference -0.5 within 1%: DIFFERS"),
              std::string::npos)
        << wrong.out;
}

} // namespace
