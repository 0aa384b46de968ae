/*
 * Drives the console through pseudo-terminals and pipes, and checks the control loop and the pause
 * gate that work across threads. A test gives the console the slave side, types on the master side
 * and reads back the escape sequences that were drawn. Prompts block, so they run on a second
 * thread while the test types or hangs up. Raw mode is a state of the terminal that outlives a
 * prompt or even a process, which is why several tests check that it has been undone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <csignal>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tests/support/patience.h"
#include "platform/console.h"
#include "platform/control_thread.h"
#include "platform/terminal.h"
#include "platform/wide_text.h"

using namespace std::chrono_literals;

namespace {

// A pseudo-terminal: the console sees a terminal on the slave side, the test
// types and reads on the master side.
class Pty {
public:
    Pty() {
        // A fixed size keeps the drawing independent of the terminal the tests are started from.
        winsize ws{};
        ws.ws_row = 40;
        ws.ws_col = 100;
        if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
        // Without this, output() would block as soon as it had read what is there, as the slave
        // side stays open.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        // hang_up() may have closed the master already; closing it again could hit a descriptor
        // that has since been given to something else.
        if (master_ >= 0) close(master_);
        close(slave_);
    }
    int slave() const { return slave_; }
    void type(const std::string& keys) const {
        [[maybe_unused]] auto n = write(master_, keys.data(), keys.size());
    }
    // Takes what has been written since the last call, so a second call shows only newer output.
    // No data yet, end of file and an error all end the loop alike.
    std::string output() const {
        std::string out;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    // Closing the master makes the slave side see a hang-up, which wakes a reader that is waiting
    // there. Afterwards type() and output() have no terminal to work on.
    void hang_up() {
        close(master_);
        master_ = -1;
    }

private:
    int master_ = -1, slave_ = -1;
};

// The grid refers to colours by their index here: 0 is grey, 1 black and 2 red.
std::vector<platform::Rgb> colours() { return {{192, 192, 192}, {0, 0, 0}, {255, 0, 0}}; }

} // namespace

TEST(Console, BoxesPromptOnATerminalAndAnswerByKey) {
    using B = platform::BoxButtons;
    // The keys also cover input that must be passed over: in "xN" the x answers nothing, and the
    // capital N then counts as no and gives 4. Escape gives the cancel answer 2, and both carriage
    // return and newline give 5 where OK is offered.
    struct Case {
        B buttons;
        std::string keys;
        int answer;
    } cases[] = {
        {B::yes_no, "y", 7},   {B::yes_no, "xN", 4},        {B::yes_no_cancel, "c", 2},
        {B::ok_cancel, "\r", 5}, {B::retry_cancel, "r", 6}, {B::retry_cancel, "\x1b", 2},
        {B::ok, "\n", 5},
    };
    for (const auto& c : cases) {
        Pty pty;
        // The order of declaration matters: at the end of the scope the console goes first, then
        // the buffers and the terminal it was given.
        platform::OwnedGridBuffers buffers(4, 10);
        platform::Console console(buffers.buffers(), 7, colours(), false,
                                  {pty.slave(), pty.slave(), pty.slave()});
        ASSERT_TRUE(console.can_prompt());
        auto answer = std::async(std::launch::async, [&] { return console.ask("Title", "Stop?", c.buttons); });
        // Gives ask() time to switch to raw mode. In line mode the terminal would hold back a key
        // such as y until a newline came.
        std::this_thread::sleep_for(50ms);
        pty.type(c.keys);
        if (answer.wait_for(testsupport::kHangLimit) != std::future_status::ready) {
            // The future from std::async waits for its thread when it is destroyed, so leaving the
            // test with the prompt still open would block for good.
            pty.hang_up();  // ends the prompt, so the test fails instead of hanging
            FAIL() << "no answer to " << c.keys;
        }
        EXPECT_EQ(answer.get(), c.answer) << c.keys;
        const std::string out = pty.output();
        EXPECT_NE(out.find("Title: Stop?"), std::string::npos) << out;
        EXPECT_FALSE(platform::in_raw_mode());  // the terminal's mode is back
    }
}

TEST(Console, ABoxWhoseInputHasGoneAnswersOkInsteadOfWaiting) {
    Pty pty;
    platform::OwnedGridBuffers buffers(4, 10);
    platform::Console console(buffers.buffers(), 7, colours(), false, {pty.slave(), pty.slave(), pty.slave()});
    auto answer = std::async(std::launch::async, [&] {
        return console.ask("Title", "Stop?", platform::BoxButtons::yes_no);
    });
    // The prompt should already be waiting for a key when the terminal goes, so that the hang-up
    // has to wake it.
    std::this_thread::sleep_for(50ms);
    pty.hang_up();
    EXPECT_EQ(answer.get(), platform::BOX_OK);  // a hang here is the fault under test
}

TEST(Console, HiddenOrWithoutATerminalBoxesAnswerAtOnce) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    platform::OwnedGridBuffers buffers(4, 10);
    for (bool hidden : {true, false}) {
        Pty pty;  // a terminal, but hidden; or no terminal for input
        // The pipe has two parts to play: its write end receives the box texts in both rounds, and
        // its read end is the non-terminal input of the second round. The second box must not
        // consume the text that the first one left there.
        const platform::ConsoleIo io = hidden ? platform::ConsoleIo{pty.slave(), pty.slave(), pipe_fds[1]}
                                              : platform::ConsoleIo{pipe_fds[0], pty.slave(), pipe_fds[1]};
        platform::Console console(buffers.buffers(), 7, colours(), hidden, io);
        EXPECT_FALSE(console.can_prompt());
        EXPECT_EQ(console.ask("T", "text", platform::BoxButtons::yes_no), platform::BOX_OK);
    }
    char buf[64] = {};
    // Both texts are in the pipe by now, so one read returns the two lines. The max below turns a
    // failed read, -1, into an empty string instead of a huge length.
    const ssize_t n = read(pipe_fds[0], buf, sizeof buf - 1);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "T: text\nT: text\n");
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST(Console, TheGridIsDrawnOnATerminalAndKeysAreRead) {
    Pty pty;
    platform::OwnedGridBuffers buffers(3, 12);
    platform::Console console(buffers.buffers(), 7, colours(), false, {pty.slave(), pty.slave(), pty.slave()});
    EXPECT_EQ(console.mode(), CONSOLE_MODE_TERMINAL);
    console.grid().reset();
    console.grid().write(2, 3, u"Hello", 1, 0, 14);
    console.set_title("Caption");
    console.set_frame(true);
    console.set_panel({" Elapsed time 00:00:01"});
    console.render();  // not shown yet: nothing drawn
    EXPECT_TRUE(console.drawn_lines().empty());
    console.show(true);
    EXPECT_TRUE(platform::in_raw_mode());
    console.render();
    const auto lines = console.drawn_lines();
    // One title line, two borders, three grid rows and one panel line make seven. Grid row 2 is
    // therefore lines[3], and its text from column 3 has two blanks before it. The title is padded
    // to 14 characters, the 12 columns plus both borders.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], " Caption" + std::string(6, ' '));
    EXPECT_EQ(lines[1], "\u250c" + [] { std::string s; for (int i = 0; i < 12; ++i) s += "\u2500"; return s; }() + "\u2510");
    EXPECT_EQ(lines[3], "\u2502  Hello     \u2502");
    EXPECT_EQ(lines[6], " Elapsed time 00:00:01");
    // Reading here also empties the terminal, so that the next read holds only what the second
    // render() sends.
    const std::string out = pty.output();
    EXPECT_NE(out.find("Hello"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0;38;2;0;0;0;48;2;192;192;192m"), std::string::npos);  // black on grey

    // Only changed lines are drawn again.
    console.grid().write(3, 1, u"x", 2, 0, 0);
    console.render();
    const std::string again = pty.output();
    // Grid row 3 is lines[4], and terminal rows count from 1, hence row 5. Hello stands in an
    // unchanged row and must not be sent again.
    EXPECT_NE(again.find("\x1b[5;1H"), std::string::npos);
    EXPECT_EQ(again.find("Hello"), std::string::npos);

    // Keys: p, an arrow (swallowed), a lone Escape.
    pty.type("p\x1b[A");
    // The pause keeps the arrow's sequence apart from the Escape that follows. An arrow starts
    // with the same byte 27, so only what comes after it, or nothing coming, tells the two apart.
    std::this_thread::sleep_for(50ms);
    pty.type("\x1b");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(console.take_keys(), (std::vector<int>{'p', 27}));

    console.restore_terminal();
    EXPECT_FALSE(platform::in_raw_mode());
    // The mode is read from the terminal itself, so the check doesn't rely on the platform code's
    // own flag.
    termios t{};
    tcgetattr(pty.slave(), &t);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_NE(pty.output().find("\x1b[?25h"), std::string::npos);  // cursor shown again
}

TEST(Console, ASignalThatEndsTheProcessInRawModeRestoresTheTerminal) {
    // A start-up box waits for its key in raw mode before any handler of the
    // program catches Ctrl-C or a kill; the terminal must not stay raw.
    for (int sig : {SIGINT, SIGTERM}) {
        Pty pty;
        // The signal has to end a real process, so a child takes it. The parent keeps the slave
        // side open and can still read the mode that the child left behind.
        const pid_t child = fork();
        if (child == 0) {
            platform::enter_raw_mode(pty.slave());
            ::raise(sig);
            _exit(0);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The process must die from the signal itself. Restoring the terminal and then exiting
        // with a status would fail here, as the parent could no longer tell what ended it.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        termios t{};
        ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
        EXPECT_TRUE(t.c_lflag & ICANON) << sig;
        EXPECT_TRUE(t.c_lflag & ECHO) << sig;
    }
}

TEST(Console, PlainModePrintsLines) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    platform::OwnedGridBuffers buffers(3, 12);
    // Pipes on all three descriptors leave no terminal, which is what selects plain mode.
    platform::Console console(buffers.buffers(), 7, colours(), false, {pipe_fds[0], pipe_fds[1], pipe_fds[1]});
    EXPECT_EQ(console.mode(), CONSOLE_MODE_PLAIN);
    console.show(true);
    console.print_line("status one");
    console.render();  // nothing to draw without a terminal
    char buf[64] = {};
    const ssize_t n = read(pipe_fds[0], buf, sizeof buf - 1);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "status one\n");
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST(ControlLoopTest, TasksTimersAndEnd) {
    // A tick every 5 ms gives about ten in the 50 ms before the end; the test asks for more than
    // two, which leaves room for a slow machine.
    platform::ControlLoop loop(std::chrono::milliseconds(5));
    int ticks = 0;
    std::thread other([&] {
        std::this_thread::sleep_for(50ms);
        // The task is posted from the other thread but must run on the loop's thread. The value
        // given to end() is what run() returns.
        loop.post([&] { EXPECT_TRUE(loop.on_loop_thread()); });
        loop.end(3);
    });
    platform::ControlLoop::Handlers h;
    h.tick = [&] { ++ticks; };
    EXPECT_EQ(loop.run(h), 3);
    other.join();
    EXPECT_GT(ticks, 2);
}

TEST(PauseGateTest, HoldsNestAndOnlyTheWorkerParks) {
    platform::PauseGate gate;
    gate.hold();
    gate.pass();  // not the worker: passes
    // Atomic because the test reads it while the worker may be writing it.
    std::atomic<bool> through{false};
    std::thread worker([&] {
        // The worker has to be known before pass(), which lets other threads through even while a
        // hold is on.
        gate.set_worker(std::this_thread::get_id());
        gate.pass();
        through = true;
    });
    ASSERT_TRUE(gate.wait_until_parked(testsupport::kHangLimit));
    gate.hold();
    gate.release();
    // Gives a worker that was woken too early the time to set the flag. The holds went from 1 to 2
    // and back to 1, so it must still be parked.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(through);  // one hold is still on
    gate.release();
    worker.join();
    EXPECT_TRUE(through);
    // The worker parked once: neither the second hold nor the test's own pass() adds to the count.
    EXPECT_EQ(gate.parks(), 1u);
    gate.release();  // never below zero
    EXPECT_EQ(gate.holds(), 0);
}
