/*
 * Runs the test translator in a real terminal session and checks its dialogs, its keys and the
 * ways a run can end. A test starts the program, waits for a text on the screen, types or sends a
 * signal, and waits for the exit. What happened inside is then read from trace.txt, which tells
 * which hook ran, on which thread and whether a line was half written. The output's final name and
 * the terminal's mode are checked as well. Waiting for the screen before each key matters, since a
 * key sent too early may meet another prompt.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "shell_fixture.h"
#include "tests/support/temp_dir_test.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shelltest::file_text;

namespace {
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
} // namespace

// The test translator in a tmux terminal; the wrapper keeps the terminal's
// mode after the program for the test to read.
class TranslatorTerminal : public testsupport::InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        // A skip in SetUp keeps the test body from running, so the tests need no check of their
        // own.
        if (!shelltest::TmuxTerminal::available()) GTEST_SKIP() << "tmux is not installed";
        // The program gets this folder as TMPDIR, and some tests check that nothing is left in it.
        fs::create_directory(dir() / "tmp");
        write_file("in.dat", "deck\n");
    }
    // with_pid: the program's process id goes to pid.txt.
    std::string command(const std::string& env, const std::string& args, bool with_pid = false) const {
        std::string run = shelltest::test_translator().string() + " " + args;
        // The inner shell writes its own process id and exec then puts the program in its place,
        // so the id is the program's and a signal reaches it directly. The single quotes leave $$
        // to the inner shell, so run must not contain one.
        if (with_pid) run = "sh -c 'echo $$ > pid.txt; exec " + run + "'";
        // The exit code is saved before stty can overwrite it. It is written last, so once
        // exit-code.txt exists stty.txt is complete.
        return "TMPDIR=" + (dir() / "tmp").string() + " " + env + " " + run +
               "; rc=$?; stty -a > stty.txt; echo $rc > exit-code.txt";
    }
    std::string trace() const { return file_text(dir() / "trace.txt"); }
    void expect_terminal_restored() const {
        ASSERT_TRUE(shelltest::wait_for_file_text(dir() / "stty.txt", "speed"));
        const std::string stty = file_text(dir() / "stty.txt");
        // stty prints a mode that is off with a minus sign, as in -icanon, so the leading blank
        // matches only when it is on. The blank after echo also keeps out echoe and echok.
        EXPECT_TRUE(has(stty, " icanon")) << stty;
        EXPECT_TRUE(has(stty, " echo ")) << stty;
    }
};

TEST_F(TranslatorTerminal, ThePromptsAskForTheFilesAndTheSettings) {
    // No file arguments, so the program asks for both files before it starts.
    shelltest::TmuxTerminal term(dir(), command("TT_SETTINGS=1 TT_LINES=5", ""));
    ASSERT_TRUE(term.wait_for("Input Nastran File")) << term.screen();
    std::string screen = term.screen();
    EXPECT_TRUE(has(screen, "NASTRAN to VELMAR Translator V2011 -")) << screen;
    EXPECT_TRUE(has(screen, "Files of type: NASTRAN Input Files (*.DAT) | All Files (*.*)")) << screen;
    EXPECT_TRUE(has(screen, "Here:  in.dat")) << screen;
    EXPECT_TRUE(has(screen, "  Stop   ")) << screen;
    term.type("in");
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait_for("Save Converted VELMAR Input File As")) << term.screen();
    term.type("res.geo");
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait_for("Translator input parameters")) << term.screen();
    EXPECT_TRUE(has(term.screen(), "Keep nodes and elements order same as input")) << term.screen();
    term.type("12");
    term.keys({"Tab"});
    term.type("3");
    term.keys({"Tab"});
    term.type("2");
    term.keys({"Enter"});
    ASSERT_EQ(term.wait_exit(), 0) << term.screen();
    const std::string t = trace();
    // The count was 1 at the start, which made the program ask. After both dialogs it is 4, and
    // the typed "in" has become the full path of in.dat.
    EXPECT_TRUE(has(t, "args 4 problem=" + (dir() / "in.dat").string() + " output=" + (dir() / "res.geo").string()))
        << t;
    EXPECT_TRUE(has(t, "settings ok=1 node=12 element=3 renumber=2\n")) << t;
    // The typed name ends in .geo, but the output's own extension replaces it. 16 is the length of
    // the compared header start.
    EXPECT_EQ(file_text(dir() / "res.XYZ").substr(0, 16), "C*** Output from");
    screen = term.screen();
    EXPECT_TRUE(has(screen, "Translation completed")) << screen;
    EXPECT_TRUE(has(screen, "100% Completed")) << screen;
    expect_terminal_restored();
}

TEST_F(TranslatorTerminal, EscAsksAndCtrlCWithYesEndsThroughTheStopHook) {
    // 600 lines with a pause of 10 ms each take at least 6 seconds, which leaves time to act while
    // the worker writes.
    shelltest::TmuxTerminal term(dir(), command("TT_LINES=600 TT_DELAY_MS=10", "in.dat res"));
    ASSERT_TRUE(term.wait_for("% Completed")) << term.screen();
    std::string screen = term.screen();
    EXPECT_TRUE(has(screen, "Writing FORMIRA Input File")) << screen;
    EXPECT_TRUE(has(screen, "Esc: terminate (asks first)")) << screen;
    ASSERT_TRUE(term.wait_for("Elapsed Time: 00:00:0")) << term.screen();

    term.keys({"Escape"});
    ASSERT_TRUE(term.wait_for("Request for program termination")) << term.screen();
    EXPECT_TRUE(has(term.screen(), "[y] Yes  [n] No")) << term.screen();
    // The worker is held while the question is open (it may finish the line it was in).
    std::this_thread::sleep_for(150ms);
    // The program adds a trace line after each output line, so the file's size shows whether the
    // worker moves: it must stand still during the question and grow again after n.
    const std::size_t lines_at_question = shelltest::file_text(dir() / "trace.txt").size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(file_text(dir() / "trace.txt").size(), lines_at_question);
    term.keys({"n"});
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(has(term.screen(), "Request for program termination")) << term.screen();
    EXPECT_GT(file_text(dir() / "trace.txt").size(), lines_at_question);

    term.keys({"C-c"});
    ASSERT_TRUE(term.wait_for("Do you wish to terminate the program")) << term.screen();
    term.keys({"y"});
    ASSERT_EQ(term.wait_exit(), 0) << term.screen();
    const std::string t = trace();
    // The hook ran on a thread other than the worker, and mid-line=0 shows that the worker was
    // stopped between two lines, not inside one.
    EXPECT_TRUE(has(t, "stop hook mid-line=0 on=control\n")) << t;
    EXPECT_FALSE(has(t, "main done")) << t;
    EXPECT_FALSE(fs::exists(dir() / "res.XYZ"));
    // A run ended early keeps what it wrote under the .partial name, so an incomplete output
    // cannot be taken for a finished one.
    EXPECT_TRUE(fs::exists(dir() / "res.XYZ.partial"));
    EXPECT_TRUE(fs::is_empty(dir() / "tmp"));
    expect_terminal_restored();
}

TEST_F(TranslatorTerminal, TheStopKeyEndsThroughTheCloseHook) {
    shelltest::TmuxTerminal term(dir(), command("TT_LINES=600 TT_DELAY_MS=10", "in.dat res"));
    ASSERT_TRUE(term.wait_for("% Completed")) << term.screen();
    // Unlike Escape and Ctrl+C, this key asks nothing: the run ends without a second key, through
    // the close hook and not the stop hook.
    term.keys({"s"});
    ASSERT_EQ(term.wait_exit(), 0) << term.screen();
    EXPECT_TRUE(has(trace(), "close hook mid-line=0 on=control\n")) << trace();
    EXPECT_FALSE(fs::exists(dir() / "res.XYZ"));
    EXPECT_TRUE(fs::exists(dir() / "res.XYZ.partial"));
    expect_terminal_restored();
}

TEST_F(TranslatorTerminal, AWorkerBoxIsAnsweredAndTheDialogCancelEnds) {
    {
        shelltest::TmuxTerminal term(dir(), command("TT_BOX=1 TT_LINES=2", "in.dat res"));
        ASSERT_TRUE(term.wait_for("Continue with the test?")) << term.screen();
        EXPECT_TRUE(has(term.screen(), "[r] Retry  [c] Cancel")) << term.screen();
        term.keys({"r"});
        ASSERT_EQ(term.wait_exit(), 0) << term.screen();
        // The key r reaches the worker as answer 6; the run then goes on to its normal end, so the
        // output has its final name.
        EXPECT_TRUE(has(trace(), "box answer 6\n")) << trace();
        EXPECT_TRUE(fs::exists(dir() / "res.XYZ"));
    }

    // A cancelled open dialog ends the run after "Translation Terminated".
    fs::remove(dir() / "exit-code.txt");
    // The program appends to its trace, so lines of the first run could otherwise satisfy the
    // check of the second.
    fs::remove(dir() / "trace.txt");
    shelltest::TmuxTerminal second(dir(), command("", ""));
    ASSERT_TRUE(second.wait_for("Input Nastran File")) << second.screen();
    second.keys({"Escape"});
    ASSERT_TRUE(second.wait_for("Translation Terminated")) << second.screen();
    second.keys({"Enter"});
    ASSERT_EQ(second.wait_exit(), 0) << second.screen();
    // Here the hook runs on the worker, because the worker itself asked for the file and ends the
    // run after the cancel.
    EXPECT_TRUE(has(trace(), "close hook mid-line=0 on=worker\n")) << trace();
}

TEST_F(TranslatorTerminal, TerminateWhileTheWorkerWaitsInABoxGivesTheBoxUp) {
    shelltest::TmuxTerminal term(dir(), command("TT_BOX=1", "in.dat res", true));
    ASSERT_TRUE(term.wait_for("Continue with the test?")) << term.screen();
    // The file can exist before the id is in it; the newline shows that the number is complete.
    ASSERT_TRUE(shelltest::wait_for_file_text(dir() / "pid.txt", "\n"));
    const pid_t pid = std::stoi(file_text(dir() / "pid.txt"));
    ::kill(pid, SIGTERM);
    ASSERT_EQ(term.wait_exit(), 0) << term.screen();
    EXPECT_TRUE(has(trace(), "close hook mid-line=0 on=control\n")) << trace();
    // The program traces the answer right after the box returns, so a missing line means the
    // worker never got one.
    EXPECT_FALSE(has(trace(), "box answer")) << trace();
    EXPECT_TRUE(fs::is_empty(dir() / "tmp"));
    expect_terminal_restored();
}

TEST_F(TranslatorTerminal, TerminateWhileTheTerminationQuestionIsOpenEndsTheRun) {
    // Nobody answers the question: a terminate request still ends the run,
    // through the close hook.
    shelltest::TmuxTerminal term(dir(), command("TT_LINES=600 TT_DELAY_MS=10", "in.dat res", true));
    ASSERT_TRUE(term.wait_for("% Completed")) << term.screen();
    ASSERT_TRUE(shelltest::wait_for_file_text(dir() / "pid.txt", "\n"));
    const pid_t pid = std::stoi(file_text(dir() / "pid.txt"));
    term.keys({"Escape"});
    ASSERT_TRUE(term.wait_for("Request for program termination")) << term.screen();
    ::kill(pid, SIGTERM);
    ASSERT_EQ(term.wait_exit(), 0) << term.screen();
    const std::string t = trace();
    EXPECT_TRUE(has(t, "close hook mid-line=0 on=control\n")) << t;
    // The stop hook belongs to a yes to the question. A signal must not count as that answer, so
    // only the close hook may appear.
    EXPECT_FALSE(has(t, "stop hook")) << t;
    EXPECT_FALSE(has(t, "main done")) << t;
    EXPECT_FALSE(fs::exists(dir() / "res.XYZ"));
    EXPECT_TRUE(fs::exists(dir() / "res.XYZ.partial"));
    EXPECT_TRUE(fs::is_empty(dir() / "tmp"));
    expect_terminal_restored();
}
