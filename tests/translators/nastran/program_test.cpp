// The program NAS2VLM in the translator shell, run as the front end runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

using Program = testsupport::InTempDir;

// The second argument carries no extension. The program adds .GEO itself, so "result" becomes
// result.GEO in the working folder.
TEST_F(Program, ABatchRunWritesTheCommandFileBesideTheOutputPath) {
    write_file("model.dat",
               "GRID    1               0.      0.      0.\n"
               "GRID    2               1.      0.      0.\n"
               "CROD    1       5       1       2\n"
               "PROD    5       1       0.5\n");
    const auto r = testsupport::run_program("NAS2VLM", {"model.dat", "result", "-batch"});
    // An ASSERT, because the checks below would only report a missing or half-written file if the
    // run had failed; the message text is printed instead.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string geo = read_file("result.GEO");
    // Lines end in CR LF. If no line end is found, substr takes the whole text and the comparison
    // fails showing it.
    EXPECT_EQ(geo.substr(0, geo.find("\r\n")), "C*** Output from NAS2VLM translator Version 2011");
    // The line ends on both sides make this match a whole line, not a part of a longer one.
    EXPECT_NE(geo.find("\r\nEL,1,CR,,2,1,2,\r\n"), std::string::npos);
    // No scratch or work file is left in the folder.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_TRUE(entry.path().filename() == "model.dat" || entry.path().filename() == "result.GEO")
            << entry.path();
}

TEST_F(Program, AFaultInTheInputEndsTheRunWithItsMessage) {
    write_file("model.dat", "INCLUDE 'absent.bdf'\nGRID    1\n");
    const auto r = testsupport::run_program("NAS2VLM", {"model.dat", "result", "-batch"});
    // A fault in the input still gives exit code 0, so a caller can tell it only by the message
    // and the absent output file.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("File absent.bdf not found."), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists("result.GEO"));
}

TEST_F(Program, BytesThatAreNoTextLeaveNoCommandFile) {
    write_file("model.dat", std::string("GRID    1               0.      0.      0.\n") + "\x89PNG\r\n\x1a\n" + std::string(3, '\0'));
    const auto r = testsupport::run_program("NAS2VLM", {"model.dat", "result", "-batch"});
    EXPECT_EQ(r.exit_code, 0);
    // 137 is 0x89 in decimal: the byte is reported as an unsigned value.
    EXPECT_NE(r.err.find("The input holds a byte that is not text (code 137)."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Line 2 of"), std::string::npos) << r.err;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_EQ(entry.path().filename(), "model.dat") << entry.path();
}

// An input that holds no model data gives a message and no output file: an
// empty command file would pass for a translated model.
TEST_F(Program, AnInputWithoutModelDataLeavesNoOutput) {
    // Three decks hold no bulk data card at all; the last holds cards, but none that the
    // translator converts, so its reason names them instead.
    const struct {
        const char* deck;
        const char* reason;
    } cases[] = {
        {"", "It holds no bulk data card."},
        {"$ a deck of comments\n$\n   $ indented\n\n", "It holds no bulk data card."},
        {"SOL 101\nCEND\nTITLE = empty\nBEGIN BULK\n$ nothing\nENDDATA\n", "It holds no bulk data card."},
        {"MAT10,1,1.\nFORCE,1,7,,1.,1.\n", "Cards not converted: MAT10 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck);
        // The cases share one folder, so it is emptied first: a file left by one case would
        // otherwise fail the next.
        for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
        write_file("model.dat", c.deck);
        const auto r = testsupport::run_program("NAS2VLM", {"model.dat", "result", "-batch"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.err.find("The NASTRAN input holds no model data"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            EXPECT_EQ(entry.path().filename(), "model.dat") << entry.path();
    }
}

TEST_F(Program, WhatIsNotConvertedIsNamedUnderTheHeaderAndBesideTheScreen) {
    // CPYRAM has no conversion, and the second CROD 2 repeats an id already used, so each causes
    // one notice while the run still succeeds.
    write_file("model.dat",
               "GRID,1,,0.,0.,0.\nGRID,2,,1.,0.,0.\nGRID,3,,0.,1.,0.\nGRID,4,,0.,0.,1.\nGRID,5,,1.,1.,1.\n"
               "CPYRAM,1,1,1,2,3,4,5\nCROD,2,5,1,2\nCROD,2,5,1,3\nPROD,5,1,0.5\nMAT1,1,2.+5\n");
    const auto r = testsupport::run_program("NAS2VLM", {"model.dat", "result", "-batch"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string geo = read_file("result.GEO");
    // One string holds both notices, which also checks that they stand on adjacent lines in this
    // order.
    const std::string notices = "\r\nC*** Cards not converted: CPYRAM 1\r\n"
                                "C*** Repeated element ids, later cards passed over (element): 1 (2)\r\n";
    EXPECT_NE(geo.find(notices), std::string::npos) << geo;
    EXPECT_NE(r.err.find("Cards not converted: CPYRAM 1"), std::string::npos) << r.err;
}

}  // namespace
