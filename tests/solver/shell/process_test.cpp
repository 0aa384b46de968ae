/*
 * Runs the solver and a probe program as separate processes in a temporary directory and judges
 * them by exit code, standard error and the files they leave. Runs that end by themselves go
 * through run_program; those that need a signal or a key go through Child or TmuxTerminal. The
 * program, the master file and X.BAT, where used, have to be in place before the start. The probe
 * writes its steps to probe.trace, and tests wait for a step or for drawn text before they
 * interfere, so that the run is known to be under way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "shell_test_support.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

using namespace std::chrono_literals;
using shelltest::file_text;

namespace {

constexpr std::int32_t R = shelltest::MAS_R;
// Words are four bytes and count from 0, so word 17 is at 17 * 4 = 68. Item 25 begins at 28 * R,
// three record lengths beyond its own number.
constexpr std::uint64_t SECONDS = 28 * R + 68;  // item 25 word 17
const std::string MAS_BOX =
    "Analysis: Unable to Open Master Control File.\n To define problem name, Use characters "
    "supported by O.S.\n";

// Blanks and line breaks count in the comparison, so a box text must match exactly.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

class SolverProcess : public testsupport::InTempDir {
protected:
    // The program looks for X.BAT and the problem's files in its working directory, so it is
    // started in the test's own. The time limit keeps a hanging program from holding up the tests.
    testsupport::ProgramOptions options() const {
        testsupport::ProgramOptions o;
        o.cwd = dir();
        o.timeout = 30s;
        return o;
    }
};

// Exit code 0 stands for a start-up that failed; the tests of real runs below expect 1. The
// message on standard error is therefore what tells the failures apart.
TEST_F(SolverProcess, StartUpFailuresEndWithExitCodeZeroAndNeverCreateTheMasterFile) {
    auto r = testsupport::run_program("NOLVA", {"-batch", "bracket"}, options());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(has(r.err, MAS_BOX)) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir() / "bracket.MAS"));

    r = testsupport::run_program("NOLVA", {"-batch"}, options());  // no word 2 and no X.BAT
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(has(r.err, "Analysis: Unable to Access Study\n")) << r.err;

    // A problem named alone, without a mode word: its master file is missing.
    r = testsupport::run_program("NOLVA", {"bracket"}, options());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(has(r.err, MAS_BOX)) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir() / "bracket.MAS"));

    // The name comes with trailing blanks and a carriage return. Both spellings are checked below,
    // so a file created under the untrimmed name would be noticed too.
    write_file("X.BAT", "missing   \r\n");
    r = testsupport::run_program("NOLVA", {}, options());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(has(r.err, MAS_BOX)) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir() / "missing.MAS"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "missing   .MAS"));
}

TEST_F(SolverProcess, FaultyCataloguesEndStartUpWithTheirBox) {
    const auto inst = dir() / "inst";
    const auto nolva = shelltest::install_program(testsupport::bin_path("NOLVA"), inst, false, false);
    // An empty header or table means that the file is not written at all. The last case adds one
    // byte to a valid table, which leaves half a UTF-16 unit at its end.
    struct Case {
        const char* name;
        std::string header;
        std::string table;  // empty: no string table at all
        std::string box;
    } cases[] = {
        {"no catalogue", "", "",
         "Installation error: Unable to open anlmsg.h \n Please Copy anlmsh.h into following "
         "directory\n " + (inst / "anlmsg.h").string() + "\n"},
        {"no string table", "#define IDS_A 921\n", "",
         "Installation error: Unable to open anlmsg.rc \n Please Copy anlmsh.rc into following "
         "directory\n " + (inst / "anlmsg.rc").string() + "\n"},
        {"repeated number", "#define IDS_A 12\n#define IDS_B 12\n",
         shelltest::string_table_bytes({{"IDS_A", "a"}}),
         "Installation error: Error in header file anlmsg.h \nRepeated parameter 12\n"},
        {"odd UTF-16", "#define IDS_A 921\n", shelltest::string_table_bytes({{"IDS_A", "a"}}) + "x",
         "Installation error: Error in string table anlmsg.rc \nOdd byte count"},
    };
    for (const auto& c : cases) {
        // The files of the case before must go, or the cases with a missing file would find them.
        std::filesystem::remove(inst / "anlmsg.h");
        std::filesystem::remove(inst / "anlmsg.rc");
        if (!c.header.empty()) write_file("inst/anlmsg.h", c.header);
        if (!c.table.empty()) write_file("inst/anlmsg.rc", c.table);
        // Starts from 999, so that a 0 afterwards must have been written by the program.
        shelltest::write_master_file(dir() / "prob.MAS", {{SECONDS, 999}});
        const auto r = testsupport::run_program(nolva.string(), {"-batch", "prob"}, options());
        EXPECT_EQ(r.exit_code, 0) << c.name;
        EXPECT_TRUE(has(r.err, c.box)) << c.name << ": " << r.err;
        // The start-up got as far as the master file: its elapsed word now reads 0.
        EXPECT_EQ(shelltest::read_word(dir() / "prob.MAS", SECONDS), 0) << c.name;
        // The problem's log names the failure (the box text, without its
        // title, on one line).
        std::string line = c.box.substr(c.box.find(": ") + 2);
        // Each line break becomes one blank and blanks at the end are dropped: "anlmsg.h
        // \nRepeated parameter 12\n" turns into "anlmsg.h  Repeated parameter 12", with two blanks
        // in the middle.
        std::replace(line.begin(), line.end(), '\n', ' ');
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // The plus sign is the one that separates the elapsed time from the message in a log
        // entry. The four texts differ, so a log left by an earlier case can't satisfy a later
        // one.
        EXPECT_TRUE(has(read_file("prob.LOG"), "+" + line)) << c.name << ": " << read_file("prob.LOG");
    }
}

TEST_F(SolverProcess, ARunEndsWithExitCodeOneAndItsLog) {
    const auto nolva = shelltest::install_program(shelltest::probe_program(), dir() / "inst", false);
    // The extension is in small letters here, and the program has to find and update the file
    // under that name. The word at 7 * R + 100 holds the run number, which the log shows as run 4.
    shelltest::write_master_file(dir() / "bracket.mas", {{7 * R + 100, 4}, {SECONDS, 999}});
    // Much longer than the new log of 42 characters, so the size check below fails if any of the
    // old text remains.
    write_file("bracket.LOG", std::string(500, 'o'));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-batch", "bracket"}, std::vector<std::string>{"-silent", "\"bracket\""}}) {
        const auto r = testsupport::run_program(nolva.string(), args, options());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string log = read_file("bracket.LOG");
        // The last digit of the time is left open, so a run of up to 9 seconds still matches.
        EXPECT_TRUE(log.starts_with("Nodes 0, elements 0, run 4. Time 00:00:0")) << log;
        EXPECT_EQ(log.size(), std::string("Nodes 0, elements 0, run 4. Time 00:00:00\n").size());
        // The 999 written before the first run must be gone, replaced by the few seconds of the
        // run.
        EXPECT_LT(shelltest::read_word(dir() / "bracket.mas", SECONDS), 5);
    }
}

TEST_F(SolverProcess, HiddenInterruptAsksOnStandardErrorAndGoesOn) {
    const auto probe = shelltest::install_program(shelltest::probe_program(), dir() / "inst", false);
    shelltest::write_master_file(dir() / "prob.MAS", {});
    shelltest::Child child(probe, {"-batch", "prob"}, dir(), {{"PROBE_STEPS", "60"}});
    // The signal must arrive while the steps are running, not during start-up.
    ASSERT_TRUE(shelltest::wait_for_file_text(dir() / "probe.trace", "step 3"));
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(), 1);
    EXPECT_TRUE(has(child.err(), "Nonlinear Analysis: Do you want to stop the analysis?\n")) << child.err();
    // A hidden box answers 5 by itself, which is not a Yes, so the run reaches its end. The exit
    // code is 1 for a stopped run as well, so the trace has to show the difference.
    EXPECT_TRUE(has(file_text(dir() / "probe.trace"), "done"));
}

// The hidden box gives its answer here too, but for a termination signal that answer ends the run,
// where an interrupt lets it go on.
TEST_F(SolverProcess, TerminateAsksItsOwnQuestionAndEndsTheRunAtOnce) {
    const auto probe = shelltest::install_program(shelltest::probe_program(), dir() / "inst", false);
    shelltest::write_master_file(dir() / "prob.MAS", {});
    for (const char* close_flag : {"0", "1"}) {
        // A trace from the first pass already contains step 3 and would let the second pass send
        // its signal too early. An old log would likewise satisfy the last check.
        std::filesystem::remove(dir() / "probe.trace");
        std::filesystem::remove(dir() / "prob.LOG");
        shelltest::Child child(probe, {"-batch", "prob"}, dir(),
                               {{"PROBE_STEPS", "12000"}, {"PROBE_CLOSE_FLAG", close_flag}});
        ASSERT_TRUE(shelltest::wait_for_file_text(dir() / "probe.trace", "step 3"));
        const auto sent = std::chrono::steady_clock::now();
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 60s);  // well before the 240 s of steps
        // The signal's own question, never the memory question of a closed console.
        EXPECT_TRUE(has(child.err(), "Nonlinear Analysis: The analysis received a termination signal (SIGTERM or "
                                     "SIGHUP).\nDo you want to stop the analysis in order?\n"))
            << child.err();
        EXPECT_FALSE(has(child.err(), "The console was closed"));
        EXPECT_FALSE(has(file_text(dir() / "probe.trace"), "done"));
        EXPECT_TRUE(has(file_text(dir() / "prob.LOG"), "The analysis received a termination signal"));
    }
}

class SolverTerminal : public testsupport::InTempDir {
protected:
    void SetUp() override {
        // The base class makes the temporary directory, so it comes first. A skip in SetUp keeps
        // the test body from running.
        InTempDir::SetUp();
        if (!shelltest::TmuxTerminal::available()) GTEST_SKIP() << "tmux is not installed";
    }
    // The probe on the problem named by X.BAT, in a terminal; the wrapper keeps
    // the terminal's mode after the program for the test to read.
    std::string command(int steps) const {
        // The exit code is saved in rc at once, because stty sets $? anew.
        return "PROBE_STEPS=" + std::to_string(steps) +
               " ./inst/shell_probe; rc=$?; stty -a > stty.txt; echo $rc > exit-code.txt";
    }
    int trace_steps() const { return shelltest::count_lines_with(dir() / "probe.trace", "step "); }
    // Compares two counts 300 ms apart. At the probe's pace, 12000 steps in 240 s or 20 ms a step,
    // about 15 steps fall in between.
    bool steps_advance() const {
        const int before = trace_steps();
        std::this_thread::sleep_for(300ms);
        return trace_steps() > before;
    }
};

TEST_F(SolverTerminal, TheConsoleIsDrawnAndAnswersKeys) {
    shelltest::install_program(shelltest::probe_program(), dir() / "inst", true);
    shelltest::write_master_file(dir() / "prob.MAS", {});
    write_file("X.BAT", "prob\n");
    // 1500 steps last about 30 s, long enough for the questions and the pause to fall within the
    // run.
    shelltest::TmuxTerminal term(dir(), command(1500));
    ASSERT_TRUE(term.wait_for("Hello grid")) << term.screen();
    ASSERT_TRUE(term.wait_for("Status: Probe status line")) << term.screen();
    const std::string screen = term.screen();
    EXPECT_TRUE(has(screen, "Nonlinear Analysis - ")) << screen;
    EXPECT_TRUE(has(screen, "\u250c\u2500")) << screen;  // the frame around the grid
    EXPECT_TRUE(has(screen, "Elapsed time 00:00:")) << screen;
    EXPECT_TRUE(has(screen, "Esc: stop   p: pause and resume")) << screen;

    // Esc asks; No lets the run go on.
    term.keys({"Escape"});
    ASSERT_TRUE(term.wait_for("Do you want to stop the analysis?")) << term.screen();
    EXPECT_TRUE(has(term.screen(), "[y] Yes  [n] No"));
    term.keys({"n"});
    ASSERT_TRUE(term.wait_for("Esc: stop"));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(has(term.screen(), "Do you want to stop the analysis?")) << term.screen();
    EXPECT_TRUE(steps_advance());

    // p pauses the worker, p again resumes it.
    term.keys({"p"});
    ASSERT_TRUE(term.wait_for("PAUSED")) << term.screen();
    // Gives the worker time to reach its next pause point, so that a last step does not land
    // between the two counts.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(steps_advance());
    term.keys({"p"});
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(steps_advance());

    // Ctrl-C asks the same question; Yes ends the run in order with exit code 1.
    term.keys({"C-c"});
    ASSERT_TRUE(term.wait_for("Do you want to stop the analysis?")) << term.screen();
    term.keys({"y"});
    EXPECT_EQ(term.wait_exit(), 1) << term.screen();
    // The probe writes this word when it was stopped, in place of the done of a full run.
    EXPECT_TRUE(has(file_text(dir() / "probe.trace"), "stopped"));
    EXPECT_TRUE(std::filesystem::exists(dir() / "prob.LOG"));
    // The terminal's mode is back as it was.
    ASSERT_TRUE(shelltest::wait_for_file_text(dir() / "stty.txt", "speed"));
    const std::string stty = file_text(dir() / "stty.txt");
    // The blanks are part of the check: a mode that is switched off is printed as -icanon or
    // -echo, and a bare echo would also match echoe.
    EXPECT_TRUE(has(stty, " icanon")) << stty;
    EXPECT_TRUE(has(stty, " echo ")) << stty;
}

TEST_F(SolverTerminal, WithoutTheProgressWindowNothingIsDrawnButQuestionsAreAsked) {
    shelltest::install_program(shelltest::probe_program(), dir() / "inst", false);
    shelltest::write_master_file(dir() / "prob.MAS", {});
    write_file("X.BAT", "prob\n");
    // 100 steps last about 2 s. The key has to come within that time, and with nothing drawn on
    // the screen the trace file is what tells when.
    shelltest::TmuxTerminal term(dir(), command(100));
    ASSERT_TRUE(shelltest::wait_for_file_text(dir() / "probe.trace", "step 3"));
    term.keys({"C-c"});
    ASSERT_TRUE(term.wait_for("[y] Yes  [n] No")) << term.screen();
    EXPECT_TRUE(has(term.screen(), "Do you want to stop the analysis?"));
    term.keys({"n"});
    // After No the run finishes its steps, and a finished run also ends with exit code 1.
    EXPECT_EQ(term.wait_exit(), 1) << term.screen();
    EXPECT_TRUE(has(file_text(dir() / "probe.trace"), "done"));
    EXPECT_FALSE(has(term.screen(), "Hello grid"));
    ASSERT_TRUE(shelltest::wait_for_file_text(dir() / "stty.txt", "speed"));
    EXPECT_TRUE(has(file_text(dir() / "stty.txt"), " icanon"));
}

TEST_F(SolverTerminal, AnEightyByTwentyFourTerminalKeepsTheQuestionInView) {
    shelltest::install_program(shelltest::probe_program(), dir() / "inst", true);
    shelltest::write_master_file(dir() / "prob.MAS", {});
    write_file("X.BAT", "prob\n");
    // The grid has 25 rows, one more than this terminal, so it can't be shown in full. The
    // question and its keys must be visible all the same, or the user could not answer.
    shelltest::TmuxTerminal term(dir(), command(1500), 80, 24);
    ASSERT_TRUE(term.wait_for("Status: Probe status line")) << term.screen();
    EXPECT_TRUE(has(term.screen(), "Nonlinear Analysis - ")) << term.screen();
    EXPECT_FALSE(has(term.screen(), "\u250c\u2500")) << term.screen();  // no room for the frame
    term.keys({"Escape"});
    ASSERT_TRUE(term.wait_for("Do you want to stop the analysis?")) << term.screen();
    EXPECT_TRUE(has(term.screen(), "[y] Yes  [n] No")) << term.screen();
    // The answer has to work as well as be seen: the probe ends here, well before its 1500 steps
    // are through.
    term.keys({"y"});
    EXPECT_EQ(term.wait_exit(), 1) << term.screen();
}
