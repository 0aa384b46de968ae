// PAT2VLM as a process in the translator shell, run hidden.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/translators/patran/patran_fixture.h"

namespace pattest {
namespace {

// The fixture starts the translator as a child process, so these tests see only its exit code, its
// error text and the files left in the test folder.
class PatProgram : public PatTest {
protected:
    // The working folder is the fixture's own folder, so relative names such as "model.out" and
    // "res" resolve there. No switch is added here: each caller passes "-batch" itself.
    testsupport::ProgramResult run_hidden(const std::vector<std::string>& args) {
        testsupport::ProgramOptions o;
        o.cwd = dir();
        return testsupport::run_program("PAT2VLM", args, o);
    }
};

TEST_F(PatProgram, WritesCommandFileAndReportAtTheOutputPath) {
    Neutral n;
    n.node(1, 0, 0, 0).node(2, 1, 0, 0).element(1, 2, {1, 2}).end();
    write_input(n);
    const auto r = run_hidden({"model.out", "res", "-batch"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = split_lines(read_text((dir() / "res.GEO").string()));
    // The size check stops the test before lines[0] is indexed; on failure the program's error
    // text is printed.
    ASSERT_GE(lines.size(), 6u) << r.err;
    EXPECT_EQ(lines[0], "C*** Output from PAT2VLM translator Version 2010");
    // Element 1 with nodes 1 and 2 is written as label 1, node count 2, then the two node labels.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "EL,1,CR,,2,1,2,"), lines.end());
    EXPECT_TRUE(std::filesystem::exists(dir() / "res.INF"));
    // The scratch database lived in the run's own folder, never beside the input.
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "model.out" || name == "res.GEO" || name == "res.INF") << name;
    }
}

TEST_F(PatProgram, MissingInputEndsWithoutOutput) {
    const auto r = run_hidden({"absent.out", "res", "-batch"});
    // The exit code is 0 even when the input is missing, so failure has to be told from the error
    // text and the absent files.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("Patran input file does not exist"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir() / "res.GEO"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "res.INF"));
}

// A neutral file without model data (empty, or title, summary and end
// packets alone, or packets none of which is converted) gives a message
// and no output file.
TEST_F(PatProgram, AFileWithoutModelDataLeavesNoOutput) {
    Neutral title_only;
    // The last number given to header is the count of cards that follow, so each of these packets
    // declares 1 and supplies one card.
    title_only.header(25, 0, 0, 1).card("an empty model").header(26, 0, 0, 1).card("summary").end();
    Neutral skipped;
    skipped.header(42, 1, 0, 1).card("a packet of a kind not converted").end();
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "It holds no packet of nodes, elements, properties or loads."},
        {title_only.text, "It holds no packet of nodes, elements, properties or loads."},
        {skipped.text, "Packets not converted: TYPE42 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The cases share one folder, so it is emptied first; a file left by an earlier case would
        // fail the listing check below.
        for (const auto& entry : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(entry.path());
        write_file("model.out", c.text);
        const auto r = run_hidden({"model.out", "res", "-batch"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.err.find("The PATRAN neutral file holds no model data"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        for (const auto& entry : std::filesystem::directory_iterator(dir()))
            EXPECT_EQ(entry.path().filename(), "model.out") << entry.path();
    }
}

TEST_F(PatProgram, BadCardEndsWithTheLineNamedAndNoCompleteOutput) {
    Neutral n;
    n.node(1, 0, 0, 0).card("garbage card").end();
    write_input(n);
    const auto r = run_hidden({"model.out", "res", "-batch"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("line 4"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir() / "res.GEO"));
}

} // namespace
} // namespace pattest
