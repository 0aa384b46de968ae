// VLM2EXO as a process in the translator shell, run hidden.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/translators/exodus/exodus_fixture.h"

namespace exotest {
namespace {

// Starts the VLM2EXO program as a child process in the test's own directory and judges it by exit
// code, error output and the files it leaves. A test writes a model database through the fixture,
// or leaves it out, then passes a problem name, an output name and -batch. A missing problem and a
// model error both still exit with 0, so the messages and the presence of out.TXT or
// out.TXT.partial tell the outcomes apart.
class ExoProgram : public ExoTest {
protected:
    testsupport::ProgramResult run_hidden(const std::vector<std::string>& args) {
        testsupport::ProgramOptions o;
        o.cwd = dir();
        return testsupport::run_program("VLM2EXO", args, o);
    }
};

// Each comparison gives 1 for a single node, so node 1 sits at the origin and nodes 2, 3 and 4 at
// 1 along x, y and z. Tag 3 on face 1 and the flag digit for that face together give one side set.
ModelBuilder tetra_model() {
    ModelBuilder m;
    for (int n = 1; n <= 4; ++n) m.node(n, static_cast<float>(n == 2), static_cast<float>(n == 3), static_cast<float>(n == 4));
    m.group(1, 98);
    m.element(1, 1, {1, 2, 3, 4}, 1, {3, 0, 0, 0, 0, 0});
    m.face_flags(1, 1);
    return m;
}

TEST_F(ExoProgram, WritesTheTextAtTheOutputPath) {
    write(tetra_model());
    const auto r = run_hidden({"bracket", "out", "-batch"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(std::filesystem::exists(dir() / "out.TXT")) << r.err;
    const ParsedText p = parse_text(read_file("out.TXT"));
    EXPECT_EQ(p.elements, 1);
    EXPECT_EQ(p.side_sets, 1);
    EXPECT_FALSE(std::filesystem::exists(dir() / "Translator.TXT"));
    EXPECT_TRUE(std::filesystem::exists(dir() / "bracket.MAS"));  // the database is only read
}

TEST_F(ExoProgram, MissingProblemEndsWithoutOutput) {
    const auto r = run_hidden({"nothing", "out", "-batch"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("Problem does not exist."), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir() / "out.TXT"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "out.TXT.partial"));
}

TEST_F(ExoProgram, ModelErrorLeavesAnIncompleteOutputOnly) {
    // A group without nodes fails the first model check, after the output was opened, so the
    // unfinished file keeps its .partial name.
    ModelBuilder m;
    m.group(1, 98);
    write(m);
    const auto r = run_hidden({"bracket", "out", "-batch"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("Nodal coordinates not defined"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir() / "out.TXT"));
    EXPECT_TRUE(std::filesystem::exists(dir() / "out.TXT.partial"));
}

} // namespace
} // namespace exotest
