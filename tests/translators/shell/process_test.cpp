/*
 * Runs a test translator as a child process and judges it by its exit status, output, files and
 * trace, then tests the same endings in-process. Environment values set the number of lines, the
 * delay and the simulated fault. Tests that send a signal first wait for a trace entry, so that
 * the child is known to be at work. A run ends through the close hook, on the worker or the
 * control thread, and leaves either a complete output or a ".partial" one. A second termination
 * request skips the hook and leaves neither.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "modeldb/record_store.h"
#include "platform/terminal.h"
#include "shell_fixture.h"
#include "translators/shell/file_naming.h"
#include "translators/shell/grid_screen.h"
#include "translators/shell/shell_state.h"
#include "translators/shell/translator_process.h"

namespace ts = translators::shell;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shelltest::file_text;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Splits at line feeds and keeps carriage returns, so the header line still ends in one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // A last line without a line feed is kept, so an output cut off in the middle of a line fails
    // the comparison.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The lines the test translator writes after the header.
std::string expected_line(int i, int n, const std::string& output) {
    // The text has two halves and names the output, so both a line cut in two and a line from
    // another run can be recognised.
    return "line " + std::to_string(i) + " of " + std::to_string(n) + " for " + output +
           ": first half, second half";
}

} // namespace

// The test translator as a process, with its private work folders in tmp/.
class TranslatorProcess : public testsupport::InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        fs::create_directory(dir() / "tmp");
        write_file("in.dat", "deck\n");
    }
    // Points TMPDIR at the test's own folder, so that a private work folder left behind by the
    // child can be found.
    std::map<std::string, std::string> env(std::map<std::string, std::string> more) const {
        more["TMPDIR"] = (dir() / "tmp").string();
        return more;
    }
    bool tmp_is_empty() const { return fs::is_empty(dir() / "tmp"); }
    std::string trace() const { return file_text(dir() / "trace.txt"); }
    // Waits until the child's trace holds the text. Signals sent after it reach a child that has
    // got at least that far.
    bool wait_trace(const std::string& text) const {
        return shelltest::wait_for_file_text(dir() / "trace.txt", text);
    }
};

TEST_F(TranslatorProcess, AHiddenRunWritesItsWorkFileAndRenamesIt) {
    write_file("result.XYZ", "an older output");
    // The third word makes the run hidden. Counted with the program name, the words give the 4 in
    // the trace.
    shelltest::Child child(shelltest::test_translator(), {"in.dat", "result", "-batch"}, dir(),
                           env({{"TT_LINES", "5"}, {"TT_DB", "1"}, {"TT_SETTINGS", "1"}}));
    ASSERT_EQ(child.wait(), 0) << child.err();
    EXPECT_EQ(child.out(), "");
    EXPECT_EQ(child.err(), "");
    const auto lines = lines_of(read_file("result.XYZ"));
    // Two header lines and five text lines, so line i stands at index i + 1.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "C*** Output from NAS2VLM translator Version 2011\r");
    EXPECT_TRUE(lines[1].starts_with("C*** Date        :")) << lines[1];
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i + 1)], expected_line(i, 5, "result"));
    // The work name lived in the private folder, which is gone; the scratch
    // database never reached the working directory.
    EXPECT_TRUE(has(trace(), "work file " + (dir() / "tmp").string() + "/tarnvale-translator-")) << trace();
    EXPECT_TRUE(tmp_is_empty());
    // These names would appear if a work file or the scratch database were written to the working
    // directory.
    for (const char* name : {"Translator.XYZ", "in.dat.MAS", "in.dat.NOD", "in.MAS", "Translator.NOD"})
        EXPECT_FALSE(fs::exists(dir() / name)) << name;
    // The hidden run never showed the settings dialog: the defaults.
    EXPECT_TRUE(has(trace(), "settings ok=1 node=0 element=0 renumber=1\n")) << trace();
    EXPECT_TRUE(has(trace(), "args 4 problem=in.dat output=result\n")) << trace();
    // A normal end runs the hook on the worker thread, between two lines.
    EXPECT_TRUE(has(trace(), "close hook mid-line=0 on=worker\n")) << trace();
}

TEST_F(TranslatorProcess, WithoutATerminalTheStatusLinesArePrinted) {
    // Both paths are given, so no dialog is needed; without "-batch" the progress goes to standard
    // output.
    shelltest::Child child(shelltest::test_translator(), {"in.dat", "result"}, dir(), env({{"TT_LINES", "3"}}));
    ASSERT_EQ(child.wait(), 0) << child.err();
    EXPECT_EQ(child.out(), "Writing FORMIRA Input File\nTranslation completed\n");
    EXPECT_TRUE(fs::exists(dir() / "result.XYZ"));
}

TEST_F(TranslatorProcess, TerminateEndsAtASafePointAndLeavesOnlyAPartialFile) {
    write_file("prob", "the problem");
    write_file("prob.XYZ", "an older output");
    shelltest::Child child(shelltest::test_translator(), {"prob", "prob", "-batch"}, dir(),
                           env({{"TT_ID", "5"}, {"TT_LINES", "400"}, {"TT_DELAY_MS", "15"}, {"TT_DB", "1"}}));
    ASSERT_TRUE(wait_trace("line 4\n")) << child.err();
    child.signal(SIGTERM);
    ASSERT_EQ(child.wait(), 0) << child.err();
    const std::string t = trace();
    // The hook runs on the control thread this time, and mid-line=0 shows that it waited until the
    // worker had finished its line.
    EXPECT_TRUE(has(t, "close hook mid-line=0 on=control\n")) << t;
    EXPECT_FALSE(has(t, "main done")) << t;
    // The older output is gone too, so it cannot be mistaken for the result of the run that was
    // stopped.
    EXPECT_FALSE(fs::exists(dir() / "prob.XYZ"));
    const auto partial = lines_of(read_file("prob.XYZ.partial"));
    ASSERT_GE(partial.size(), 4u);
    for (std::size_t i = 0; i < partial.size(); ++i)
        EXPECT_EQ(partial[i], expected_line(static_cast<int>(i) + 1, 400, "prob")) << i;
    EXPECT_TRUE(has(child.err(), "prob.XYZ.partial")) << child.err();
    EXPECT_TRUE(tmp_is_empty());

    // The exporter's database is the problem's own: its table was closed
    // with its header, one item per line written.
    modeldb::reset_store();
    // Makes this process open the files the child left under the problem's name.
    modeldb::set_file_namer([this](std::string_view suffix) { return dir() / ("prob" + std::string(suffix)); });
    modeldb::DB_REGISTER_FILES(".MAS.NOD", 4, 2);
    // Equal counts show that the database and the output stopped at the same line.
    EXPECT_EQ(modeldb::DB_ITEM_COUNT(2), static_cast<int>(partial.size()));
    EXPECT_EQ(modeldb::DB_GET_INT(2, 3, 2), 103);
    // The store is shared by the whole test process, so it is reset before another test uses it.
    modeldb::reset_store();
}

TEST_F(TranslatorProcess, AClosedTerminalEndsTheRunLikeAKill) {
    write_file("prob", "the problem");
    shelltest::Child child(shelltest::test_translator(), {"prob", "out", "-batch"}, dir(),
                           env({{"TT_ID", "5"}, {"TT_LINES", "400"}, {"TT_DELAY_MS", "15"}}));
    ASSERT_TRUE(wait_trace("line 4\n")) << child.err();
    // A hang-up takes the same path as SIGTERM: the line is finished, the hook runs on the control
    // thread and a partial file stays.
    child.signal(SIGHUP);
    ASSERT_EQ(child.wait(), 0) << child.err();
    EXPECT_TRUE(has(trace(), "close hook mid-line=0 on=control\n")) << trace();
    EXPECT_FALSE(fs::exists(dir() / "out.XYZ"));
    EXPECT_TRUE(fs::exists(dir() / "out.XYZ.partial"));
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(TranslatorProcess, AFaultEndsThroughTheCloseHookWithAPartialFile) {
    shelltest::Child child(shelltest::test_translator(), {"in.dat", "out", "-batch"}, dir(),
                           env({{"TT_LINES", "10"}, {"TT_FAIL_AT", "3"}}));
    // The exit status is 0 even after a fault, so callers have to look at standard error and the
    // ".partial" name to see the failure.
    ASSERT_EQ(child.wait(), 0) << child.err();
    EXPECT_TRUE(has(child.err(), "the translation ended: simulated fault after line 3")) << child.err();
    EXPECT_TRUE(has(trace(), "close hook mid-line=0 on=worker\n")) << trace();
    EXPECT_FALSE(fs::exists(dir() / "out.XYZ"));
    EXPECT_EQ(lines_of(read_file("out.XYZ.partial")).size(), 5u);  // header and three lines
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(TranslatorProcess, TwoTranslationsInOneFolderNeverMeet) {
    // The delay keeps both children running for at least 120 ms, so that they overlap. They share
    // the input and therefore the scratch database's base name; their private folders keep them
    // apart.
    const auto e = env({{"TT_LINES", "40"}, {"TT_DELAY_MS", "3"}, {"TT_DB", "1"}});
    shelltest::Child a(shelltest::test_translator(), {"in.dat", "ra", "-batch"}, dir(), e);
    shelltest::Child b(shelltest::test_translator(), {"in.dat", "rb", "-batch"}, dir(), e);
    ASSERT_EQ(a.wait(), 0) << a.err();
    ASSERT_EQ(b.wait(), 0) << b.err();
    for (const char* name : {"ra", "rb"}) {
        const auto lines = lines_of(read_file(std::string(name) + ".XYZ"));
        ASSERT_EQ(lines.size(), 42u) << name;
        for (int i = 1; i <= 40; ++i)
            EXPECT_EQ(lines[static_cast<std::size_t>(i + 1)], expected_line(i, 40, name)) << name;
    }
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(TranslatorProcess, WithoutPathsHiddenAndUnattendedRunsEndAtOnce) {
    // Hidden: no dialog; the translator finds no input and ends itself.
    shelltest::Child hidden(shelltest::test_translator(), {"-batch"}, dir(), env({}));
    // A missing input also ends with status 0; the message is what tells it apart from success.
    ASSERT_EQ(hidden.wait(), 0) << hidden.err();
    EXPECT_TRUE(has(hidden.err(), "Input file does not exist")) << hidden.err();
    // "-batch" alone is taken as the input path.
    EXPECT_TRUE(has(trace(), "args 2 problem=-batch output=-batch\n")) << trace();

    // Not hidden but without a terminal: the file dialog cannot be shown.
    fs::remove(dir() / "trace.txt");
    shelltest::Child plain(shelltest::test_translator(), {}, dir(), env({}));
    ASSERT_EQ(plain.wait(), 0) << plain.err();
    EXPECT_TRUE(has(plain.err(), "NAS2VLM: Translation Terminated\n")) << plain.err();
    EXPECT_TRUE(has(trace(), "close hook mid-line=0 on=worker\n")) << trace();
    // The run ends inside the file dialog, before the translator reports its arguments.
    EXPECT_FALSE(has(trace(), "args")) << trace();
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(TranslatorProcess, XBatGivesBothPaths) {
    write_file("in", "deck\n");
    // The single line serves as input and output path, and its carriage return and line feed do
    // not become part of the name.
    write_file("X.BAT", "in\r\n");
    shelltest::Child child(shelltest::test_translator(), {}, dir(), env({{"TT_LINES", "2"}}));
    ASSERT_EQ(child.wait(), 0) << child.err();
    EXPECT_TRUE(has(trace(), "args 3 problem=in output=in\n")) << trace();
    // Two header lines and two text lines, in a file named by adding the extension to "in".
    EXPECT_EQ(lines_of(read_file("in.XYZ")).size(), 4u);
}

TEST_F(TranslatorProcess, AnInterruptInHiddenModeAsksOnStandardErrorAndGoesOn) {
    shelltest::Child child(shelltest::test_translator(), {"in.dat", "out", "-batch"}, dir(),
                           env({{"TT_LINES", "60"}, {"TT_DELAY_MS", "5"}}));
    ASSERT_TRUE(wait_trace("line 3\n"));
    child.signal(SIGINT);
    ASSERT_EQ(child.wait(), 0) << child.err();
    // The question is printed, and with nobody to ask the box answers OK. Since that is not a yes,
    // the translation goes on and writes all 62 lines, two of them header.
    EXPECT_TRUE(has(child.err(),
                    "NASTRAN to VELMAR Translator V2011 -: Request for program termination\n"
                    "Do you wish to terminate the program\n"))
        << child.err();
    EXPECT_TRUE(has(trace(), "main done")) << trace();
    EXPECT_EQ(lines_of(read_file("out.XYZ")).size(), 62u);
}

TEST_F(TranslatorProcess, ASecondTerminateEndsAWorkerThatReachesNoSafePoint) {
    // One line takes 120 seconds, so the worker cannot reach the end of a line while the test
    // runs.
    shelltest::Child child(shelltest::test_translator(), {"in.dat", "out", "-batch"}, dir(),
                           env({{"TT_LINES", "2"}, {"TT_DELAY_MS", "120000"}}));
    ASSERT_TRUE(wait_trace("work file"));
    std::this_thread::sleep_for(300ms);  // the worker now sleeps inside its first line
    child.signal(SIGTERM);
    // Two pending signals of the same kind merge into one, so the first needs time to be taken
    // before the second is sent.
    std::this_thread::sleep_for(300ms);
    const auto sent = std::chrono::steady_clock::now();
    child.signal(SIGTERM);
    ASSERT_EQ(child.wait(), 0) << child.err();
    // The limit lies halfway to the end of the worker's sleep, so a slow machine still passes
    // while waiting for the line would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 60s);  // well before the worker's 120 s line
    EXPECT_TRUE(has(child.err(), "a second termination request")) << child.err();
    // The worker is stopped inside a line, so the hook is skipped and no output is renamed, not
    // even to a partial name. The private folder is still removed.
    EXPECT_FALSE(has(trace(), "hook")) << trace();
    EXPECT_FALSE(fs::exists(dir() / "out.XYZ"));
    EXPECT_FALSE(fs::exists(dir() / "out.XYZ.partial"));
    EXPECT_TRUE(tmp_is_empty());
}

// The control thread's side of the ends, in-process (no worker thread).
using TranslatorShellEnds = shelltest::TranslatorShellFixture;

TEST_F(TranslatorShellEnds, StopKeyRunsTheCloseHookAndEndsTheProcess) {
    std::vector<std::string> calls;
    ts::ShellRuntime& rt = ts::runtime();
    rt.hooks.close = [&] { calls.push_back("close"); };
    rt.hooks.stop = [&] { calls.push_back("stop"); };
    // The folder must exist beforehand, so that its absence at the end shows the ending removed
    // it.
    rt.work_dir = dir() / "work";
    fs::create_directory(rt.work_dir);
    ts::GRID_BUTTON(3, 13, 58, u"  Stop   ");
    ts::console_key('x');
    EXPECT_TRUE(calls.empty());
    // The key for the Stop button runs the close hook alone; the stop hook belongs to the
    // termination question.
    ts::console_key('s');
    EXPECT_EQ(calls, std::vector<std::string>{"close"});
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(ts::outputs_incomplete());
    EXPECT_FALSE(fs::exists(rt.work_dir));
    // The run is over: another end request does nothing.
    ts::ShellWndProc(ts::ShellMessage::destroy);
    // Still 1, because the first request owns the ending.
    EXPECT_EQ(ends, 1);
}

TEST_F(TranslatorShellEnds, TheTerminationQuestion) {
    struct Case {
        const char* name;
        bool hidden;
        std::string keys;
        std::vector<std::string> calls;
    } cases[] = {
        {"yes", false, "y", {"stop"}},
        {"no", false, "n", {}},
        {"hidden", true, "", {}},
    };
    for (const auto& c : cases) {
        // An ending claims the run once, so a "yes" in one row would make the next row's request
        // do nothing. Owner, finishing flag and gate holds are therefore put back by hand.
        ts::runtime().end_owner = 0;
        ts::runtime().finishing = false;
        while (ts::runtime().gate.holds() > 0) ts::runtime().gate.release();
        std::vector<std::string> calls;
        ts::runtime().hooks.stop = [&] { calls.push_back("stop"); };
        ts::runtime().hooks.close = [&] { calls.push_back("close"); };
        set_up_console(c.hidden, !c.hidden);
        if (!c.hidden) keys(c.keys);
        // Esc brings up the question. Yes calls the stop hook, while no and the hidden console's
        // OK call nothing.
        ts::console_key(platform::KEY_ESC);
        EXPECT_EQ(calls, c.calls) << c.name;
        if (c.calls.empty()) {
            // When the run goes on, the hold taken for the question must be given back, or a
            // worker waiting at the gate would stay there.
            EXPECT_EQ(ts::runtime().gate.holds(), 0) << c.name;
        }
    }
    EXPECT_TRUE(has(box_errors(), "Request for program termination\nDo you wish to terminate the program\n"));
}
