// The importer's run: input prompt, outputs and their move, scratch files.
#include <gtest/gtest.h>

#include "tests/translators/patran/patran_fixture.h"
#include "common/run_stop.h"
#include "translators/patran/patran_main.h"

namespace pattest {
namespace {

class PatRun : public PatTest {};

// One four-node plate with a title, a property, a material, a support and a force, so that a
// single run reaches many kinds of output line. NormalRunLeavesBothOutputsAndNoScratchFiles lists
// the exact result, so a change here must be matched there.
Neutral small_model() {
    Neutral n;
    n.header(25, 0, 0, 1).card("PLATE");
    // The flags "111000" on node 1 fix its first three directions, which gives the line
    // "DND,1,UX,,1,,UY,UZ".
    n.node(1, 0, 0, 0, 0, "111000").node(2, 1, 0, 0).node(3, 1, 1, 0).node(4, 0, 1, 0);
    n.element(1, 4, {1, 2, 3, 4}, 0, 1);
    n.header(4, 1, 2, 1, 0, 0, 0, 2).card(std::string(16, ' ') + "0.5");
    n.header(3, 2, 1, 20);
    // The material has 20 cards of five values, all zero but the first two. Value 1 returns as
    // TREF 1.0 and value 2 as DENS 2.0, so distinct numbers show which slot was read.
    for (int c = 0; c < 20; ++c) n.reals({c == 0 ? 1.0 : 0.0, c == 0 ? 2.0 : 0.0, 0, 0, 0});
    // The flags "001000" select the third direction alone, so one value follows and node 3
    // receives FZ of -100.
    n.header(7, 3, 1, 2).card(i8(0) + "001000").reals({-100.0});
    n.end();
    return n;
}

TEST_F(PatRun, SetupHookValues) {
    // The four variables start at zero, so the expected values can only come from the call.
    std::int32_t id = 0, columns = 0, rows = 0, font = 0;
    patran::PAT_SETUP(id, columns, rows, font);
    EXPECT_EQ(id, 13);
    EXPECT_EQ(columns, 71);
    EXPECT_EQ(rows, 14);
    EXPECT_EQ(font, 2);
}

TEST_F(PatRun, NormalRunLeavesBothOutputsAndNoScratchFiles) {
    const std::string geo = run(small_model());
    const auto lines = split_lines(geo);
    // The whole file is compared, so the order of the lines is checked as well as their content.
    // The date line can match only because the run sees a fixed clock.
    const std::vector<std::string> expected = {
        "C*** Output from PAT2VLM translator Version 2010",
        "C*** Date        :  3/ 7/2011     Time:    9: 5: 3",
        "TITLE,PLATE" + std::string(74, ' '),
        "EGROUP,1,SHELL4T,1,0,0,0,0,0,0,0",
        "RCONST,1,1,1,2,0.500000000,0.00000000,",
        "MPROP,1,NUXY,0.00000000",
        "MPROP,1,DENS,2.00000000",
        "ND,1,0.00000000,0.00000000,0.00000000",
        "ND,2,1.00000000,0.00000000,0.00000000",
        "ND,3,1.00000000,1.00000000,0.00000000",
        "ND,4,0.00000000,1.00000000,0.00000000",
        "SCALE",
        "ACTSET,EG,1",
        "ACTSET,RC,1",
        "ACTSET,MP,1",
        "ACTSET,ECS,-1",
        "EL,1,SF,,4,1,2,3,4,",
        "ACTSET,CS,0",
        "DND,1,UX,,1,,UY,UZ",
        "ACTSET,LC,1",
        "FND,3,FZ,-100.000000,3",
        "TREF,1.00000000",  // value 1 of the material
        "TOFFSET,273.",
    };
    EXPECT_EQ(lines, expected);
    // No label was changed in this model, so the report holds its headings without entries.
    EXPECT_EQ(read_text(output() + ".INF"), "  List of renumbered nodes\r\n"
                                             "  Patran input label       Renumbered output label\r\n"
                                             "  List of renumbered elements\r\n"
                                             "  Patran input label       Renumbered output label\r\n");
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
        EXPECT_EQ(entry.path().filename().string().rfind("scratch", 0), std::string::npos) << entry.path();
    EXPECT_FALSE(std::filesystem::exists(dir() / "Translator.GEO"));
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(incomplete);
    EXPECT_EQ(exits, 1);
}

TEST_F(PatRun, MissingInputAsksUntilCancelled) {
    // Each answer closes one message box, so two retries and a cancel make three boxes. The input
    // is looked for again after each retry.
    answers = {6, 6, 2};  // Retry twice, then Cancel
    try {
        patran::PAT_MAIN();
    } catch (const common::RunStop&) {
    }
    // The stop exception is swallowed above so that these checks still run; they, not the
    // exception, show how the run ended.
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(std::filesystem::exists(output() + ".GEO"));
    EXPECT_EQ(exits, 1);
}

TEST_F(PatRun, WithoutArgumentsTheDialogsComeFirst) {
    // With no arguments both dialogs, 1 and then 2, are asked before the input is looked for; the
    // single answer then cancels the message about the missing file.
    process_args = 0;
    answers = {2};
    try {
        patran::PAT_MAIN();
    } catch (const common::RunStop&) {
    }
    EXPECT_EQ(asked, (std::vector<std::int32_t>{1, 2}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Patran input file does not exist\rPress Retry to continue\rPress Cancel to quit");
    EXPECT_FALSE(std::filesystem::exists(output() + ".GEO"));
}

TEST_F(PatRun, LabelErrorLeavesNoOutputAndNoScratchFiles) {
    Neutral n;
    // The first node is valid, so the run fails on the second label after reading has already
    // begun.
    n.node(1, 0, 0, 0).node(2000000, 0, 0, 0).end();
    EXPECT_EQ(run(n), "");
    EXPECT_FALSE(std::filesystem::exists(output() + ".INF"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "scratch.MAS"));
    EXPECT_TRUE(incomplete);
}

TEST_F(PatRun, StopDuringReadingMovesNothing) {
    write_input(small_model());
    try {
        // The steps are called one by one to stop at a chosen point: the input is open and the
        // database created, but nothing has been converted.
        patran::PAT_OPEN_INPUT();
        patran::PAT_CREATE_DATABASE();
        patran::PAT_STOP();
    } catch (const common::RunStop&) {
    }
    EXPECT_FALSE(std::filesystem::exists(dir() / "scratch.MAS"));
    EXPECT_FALSE(std::filesystem::exists(output() + ".GEO"));
    EXPECT_FALSE(std::filesystem::exists(output() + ".INF"));
}

} // namespace
} // namespace pattest
