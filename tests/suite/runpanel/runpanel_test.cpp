/*
 * Loads the progress panel library at run time and calls its exported functions by name, as a
 * solver would. A fake console is handed over as a table of function pointers, and the tests then
 * read what it recorded: panel lines, printed lines, show requests and the key listener. The
 * library keeps its state between calls, so the fixture loads it again for each test and start()
 * makes the opening calls in a fixed order. The console's mode or version must be set before
 * start(), which passes the table on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console_abi.h"
#include "platform/dynamic_library.h"
#include "suite/runpanel/runpanel.h"
#include "tests/support/run_program.h"

namespace {

// A console that records what the progress window does with it.
struct FakeConsole {
    int mode = CONSOLE_MODE_TERMINAL;
    int shows = 0;
    std::vector<std::string> panel;
    std::vector<std::string> printed;
    ConsoleKeyListener listener = nullptr;
    void* context = nullptr;
    ConsoleWindowOps ops{};

    // Fills the table with lambdas that capture nothing, since only those convert to plain
    // function pointers; the object travels as the untyped first argument. The table stores this
    // object's own address, so a FakeConsole must not be copied or moved.
    FakeConsole() {
        ops.abi_version = CONSOLE_WINDOW_ABI_VERSION;
        ops.console = this;
        ops.mode = [](void* c) { return self(c).mode; };
        // Only requests to show are counted; a call with 0 leaves the count alone.
        ops.show = [](void* c, int v) { self(c).shows += v ? 1 : 0; };
        ops.set_title = [](void*, const char*) {};
        ops.set_panel = [](void* c, const char* const* lines, int n) {
            // Each call replaces the whole panel and copies the text, so the tests see the latest
            // state and the library's pointers need to last only for the call.
            self(c).panel.assign(lines, lines + n);
        };
        ops.print_line = [](void* c, const char* t) { self(c).printed.emplace_back(t); };
        ops.set_key_listener = [](void* c, ConsoleKeyListener l, void* ctx) {
            // The context must be kept with the listener, because key() has to pass it back on
            // every key press.
            self(c).listener = l;
            self(c).context = ctx;
        };
    }
    static FakeConsole& self(void* c) { return *static_cast<FakeConsole*>(c); }
    // Finds the text anywhere within a single line, so a match says nothing about what surrounds
    // it.
    bool panel_has(const std::string& text) const {
        return std::any_of(panel.begin(), panel.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    void key(int k) const { listener(context, k); }
};

// The library, loaded afresh (its state starts clean) for each test.
class Runpanel : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = platform::DynamicLibrary::load(testsupport::bin_path("librunpanel.so").string());
        ASSERT_TRUE(lib_) << platform::DynamicLibrary::last_error();
    }
    template <class Fn>
    Fn fn(const char* name) const {
        // The callers take the function type from the header through decltype, which needs no
        // linking against the library; only the name is looked up at run time.
        auto f = lib_->function<Fn>(name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // The start-up calls in their order.
    void start(FakeConsole& console, int hidden) const {
        fn<decltype(&SetSolverType)>("SetSolverType")(u"Nonlinear Analysis");
        fn<decltype(&LoadVelmarString)>("LoadVelmarString")(nullptr, nullptr, nullptr, nullptr);
        fn<decltype(&SetWindowHandle)>("SetWindowHandle")(&console.ops);
        fn<decltype(&SetSolverDirectory)>("SetSolverDirectory")("/models/bracket");
        fn<decltype(&SetVelmarLumiskSignalled)>("SetVelmarLumiskSignalled")(0);
        fn<decltype(&ShowWindowHidden)>("ShowWindowHidden")(hidden);
        for (const char* w : {"Create", "ProgressControl1", "ProgressControl2"})
            fn<decltype(&ExportedFunction)>("ExportedFunction")(w);
        fn<decltype(&SetWindowCaption)>("SetWindowCaption")("/models/bracket");
    }
    void status(const char16_t* line) const { fn<decltype(&SetScreenMessage)>("SetScreenMessage")(line); }

    std::optional<platform::DynamicLibrary> lib_;
};

} // namespace

// Looks names up without calling them, so a missing export shows here under its own name.
TEST_F(Runpanel, ExportsEveryFunctionTheSolverCalls) {
    for (const char* name :
         {"SetSolverType", "LoadVelmarString", "SetWindowHandle", "SetSolverDirectory",
          "SetVelmarLumiskSignalled", "ShowWindowHidden", "ExportedFunction", "SetWindowCaption",
          "SetElapsedTime", "GetSolverAbortSignaled", "GetSuspendThreadStatus",
          "SetMessageBoxSignalled", "SetScreenMessage", "SetNonLinearStepSize", "SetScreenData",
          "SetNonLinearIterationNumber", "SetNonLinearContactPoints",
          "SetNonLinearContactIterationNumber", "GetStatusForTimeStepNumberToBeWrittenToBuffer",
          "SetScreenData1", "ShowWarningMessage", "SetProgressBar2", "ClearProgressBar2",
          "IsNonlinearIteration", "IsNonlinearS2SContact", "NonlinearFormS2SContact",
          "NonlinearUpdateS2SContact", "IsNonlinearS2SBond", "NonlinearFormS2SBond", "SetExitWindow"})
        EXPECT_NE(lib_->symbol(name), nullptr) << name;
}

// Progress is given as total, then done: 50 of 200 is 25%, which fills 10 of the bar's 40 cells.
// Clearing leaves all 40 empty. On a terminal the status belongs in the panel, so nothing may be
// printed.
TEST_F(Runpanel, OnATerminalItShowsTheConsoleWithItsPanel) {
    FakeConsole console;
    start(console, 0);
    EXPECT_EQ(console.shows, 1);
    fn<decltype(&SetElapsedTime)>("SetElapsedTime")("100:00:05");
    status(u"Forming stiffness\n");
    fn<decltype(&SetProgressBar2)>("SetProgressBar2")(200, 50);
    fn<decltype(&SetNonLinearContactPoints)>("SetNonLinearContactPoints")(12);
    EXPECT_TRUE(console.panel_has("Elapsed time 100:00:05"));
    EXPECT_TRUE(console.panel_has("Status: Forming stiffness"));
    EXPECT_TRUE(console.panel_has("Contact points 12"));
    EXPECT_TRUE(console.panel_has("[##########..............................] 25%"));
    EXPECT_TRUE(console.printed.empty());
    fn<decltype(&ClearProgressBar2)>("ClearProgressBar2")();
    EXPECT_TRUE(console.panel_has("Progress 2 [........................................] "));
}

// The key toggles the pause in either case of the letter, other keys change nothing, and pausing
// must not look like an abort. The solver learns of it by polling, so the same function pointer is
// called again after each key.
TEST_F(Runpanel, PKeyPausesAndResumes) {
    FakeConsole console;
    start(console, 0);
    const auto paused = fn<decltype(&GetSuspendThreadStatus)>("GetSuspendThreadStatus");
    ASSERT_NE(console.listener, nullptr);
    EXPECT_EQ(paused(), 0);
    console.key('x');
    EXPECT_EQ(paused(), 0);
    console.key('p');
    EXPECT_EQ(paused(), 1);
    EXPECT_TRUE(console.panel_has("PAUSED"));
    console.key('P');
    EXPECT_EQ(paused(), 0);
    EXPECT_FALSE(console.panel_has("PAUSED"));
    EXPECT_EQ(fn<decltype(&GetSolverAbortSignaled)>("GetSolverAbortSignaled")(), 0);
}

// Of six lines three are printed. The repeat and the empty line are dropped, and "Step 1 " counts
// as "Step 1" despite its trailing blank. The empty line in between must not make the library
// forget the last line printed.
TEST_F(Runpanel, WithoutATerminalEachNewStatusLineIsPrintedOnce) {
    FakeConsole console;
    console.mode = CONSOLE_MODE_PLAIN;
    start(console, 0);
    for (const char16_t* line : {u"Reading the model", u"Reading the model", u"Step 1", u"", u"Step 1 ", u"Step 2"})
        status(line);
    EXPECT_EQ(console.printed, (std::vector<std::string>{"Reading the model", "Step 1", "Step 2"}));
    EXPECT_TRUE(console.panel.empty());
}

// Both the console's mode and the start-up flag ask for hiding here; calls must still be accepted,
// but leave no trace.
TEST_F(Runpanel, HiddenModeShowsNothing) {
    FakeConsole console;
    console.mode = CONSOLE_MODE_HIDDEN;
    start(console, 1);
    status(u"Reading the model");
    fn<decltype(&SetElapsedTime)>("SetElapsedTime")("00:00:01");
    EXPECT_EQ(console.shows, 0);
    EXPECT_TRUE(console.printed.empty());
    EXPECT_TRUE(console.panel.empty());
}

TEST_F(Runpanel, TheNumberAfterAnIterationReportIsTheStepNumber) {
    FakeConsole console;
    start(console, 0);
    const auto data = fn<decltype(&SetScreenData)>("SetScreenData");
    const auto is_step = fn<decltype(&GetStatusForTimeStepNumberToBeWrittenToBuffer)>(
        "GetStatusForTimeStepNumberToBeWrittenToBuffer");
    // No iteration was reported before this number, so it must not count as a step.
    data(9);
    EXPECT_EQ(is_step(), 0);
    fn<decltype(&IsNonlinearIteration)>("IsNonlinearIteration")(0);
    data(7);
    EXPECT_EQ(is_step(), 1);
    // Reading the answer clears it, so each step number is announced once.
    EXPECT_EQ(is_step(), 0);
    // The trailing blank keeps a longer number such as 70 from matching.
    EXPECT_TRUE(console.panel_has("Step 7 "));
    fn<decltype(&SetExitWindow)>("SetExitWindow")();
    EXPECT_TRUE(console.panel_has("The run has ended."));
}

// The whole start-up runs with a table whose version doesn't match, so the library has to carry on
// without showing the window or filling the panel.
TEST_F(Runpanel, AWindowOfAnotherInterfaceVersionIsNotUsed) {
    FakeConsole console;
    console.ops.abi_version = CONSOLE_WINDOW_ABI_VERSION + 1;
    start(console, 0);
    status(u"Reading the model");
    EXPECT_EQ(console.shows, 0);
    EXPECT_TRUE(console.panel.empty());
}
