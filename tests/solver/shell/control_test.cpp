#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/patience.h"
#include "common/run_stop.h"
#include "shell_test_support.h"
#include "solver/shell/console_control.h"
#include "solver/shell/screen_text.h"
#include "solver/shell/shell_runtime.h"
#include "solver/shell/window_state.h"

using namespace solver::shell;
using namespace std::chrono_literals;

namespace {

// A worker that counts its passes of the pause gate until told to stop.
class CountingWorker {
public:
    CountingWorker()
        : thread_([this] {
              runtime().gate.set_worker(std::this_thread::get_id());
              ready_ = true;
              while (!stop_) {
                  PAUSE_POINT();
                  ++count_;
                  std::this_thread::sleep_for(1ms);
              }
          }) {
        while (!ready_) std::this_thread::sleep_for(1ms);
    }
    ~CountingWorker() {
        stop_ = true;
        while (runtime().gate.holds() > 0) runtime().gate.release();
        thread_.join();
    }
    long count() const { return count_; }
    // The worker passes the gate again within two seconds (a loaded machine
    // may not schedule it for a while).
    bool advances() const {
        const long before = count_;
        for (int i = 0; i < 200 && count_ <= before; ++i) std::this_thread::sleep_for(10ms);
        return count_ > before;
    }
    // The worker does not pass the gate during 60 ms.
    bool stands_still() const {
        const long before = count_;
        std::this_thread::sleep_for(60ms);
        return count_ == before;
    }

private:
    std::atomic<bool> ready_{false}, stop_{false};
    std::atomic<long> count_{0};
    std::thread thread_;
};

} // namespace

class Control : public shelltest::ShellFixture {};

TEST_F(Control, APauseFromTheProgressWindowParksTheWorkerOnce) {
    shelltest::install_fake_panel();
    runtime().timer2_on = true;
    CountingWorker worker;
    auto& gate = runtime().gate;
    EXPECT_TRUE(worker.advances());

    shelltest::fake_panel().suspend = 1;
    PollProgressWindow();
    ASSERT_TRUE(gate.wait_until_parked(testsupport::kHangLimit));
    PollProgressWindow();  // a second pause report changes nothing
    EXPECT_EQ(gate.holds(), 1);
    EXPECT_EQ(gate.parks(), 1u);
    EXPECT_TRUE(worker.stands_still());

    shelltest::fake_panel().suspend = 0;
    PollProgressWindow();
    EXPECT_EQ(gate.holds(), 0);
    EXPECT_TRUE(worker.advances());
    EXPECT_EQ(gate.parks(), 1u);

    // A stop from the progress window while paused: released, stopped, polling ends.
    shelltest::fake_panel().suspend = 1;
    PollProgressWindow();
    ASSERT_TRUE(gate.wait_until_parked(testsupport::kHangLimit));
    shelltest::fake_panel().abort = 1;
    PollProgressWindow();
    EXPECT_EQ(gate.holds(), 0);
    EXPECT_EQ(stop_requested(), 1);
    EXPECT_FALSE(runtime().timer2_on);
    EXPECT_TRUE(worker.advances());
}

TEST_F(Control, StopQuestionHoldsTheWorkerWhileItAsks) {
    struct Case {
        int answer;
        bool hidden;
        int stops;
    } cases[] = {{7, false, 1}, {4, false, 0}, {7, true, 0}};  // hidden: answer 5, the run goes on
    for (const auto& c : cases) {
        set_up_console(c.hidden);
        int stops = 0;
        run_control().abort_set = [&] { ++stops; };
        int asked = 0;
        runtime().box_override = [&](const std::string&, const std::string& text, int kind) {
            ++asked;
            EXPECT_EQ(runtime().gate.holds(), 1);  // the worker is held while the question is open
            EXPECT_EQ(kind, 6);
            EXPECT_EQ(text, "Do you want to stop the analysis?");
            return c.answer;
        };
        stop_question(901);
        EXPECT_EQ(asked, c.hidden ? 0 : 1);
        EXPECT_EQ(runtime().gate.holds(), 0);  // never left held, whatever the answer
        EXPECT_EQ(stops, c.stops) << c.answer << " " << c.hidden;
    }
}

// A termination signal asks with a text of its own (never the memory
// question of a closed console), early or late in the run, and the log keeps
// a line that names the signal.
TEST_F(Control, ATerminationSignalHasItsOwnMessage) {
    for (const int close_flag : {0, 1}) {
        runtime().closed = false;
        runtime().run_log_written = false;
        while (runtime().gate.holds() > 0) runtime().gate.release();
        platform::ControlLoop loop;
        runtime().control = &loop;
        SET_CLOSE_FLAG(close_flag);
        std::vector<std::string> asked;
        run_control().run_end_without_report = [] { throw common::RunStop("run end"); };
        runtime().box_override = [&](const std::string&, const std::string& text, int kind) {
            EXPECT_EQ(kind, 15);
            asked.push_back(text);
            return 4;  // No: the run ends here
        };
        int exit_code = -1;
        runtime().process_end = [&](int code) {
            exit_code = code;
            loop.end(code);
        };
        loop.post([] { console_closed(true); });
        loop.post([&] { loop.end(0); });
        loop.run({});
        runtime().control = nullptr;
        EXPECT_EQ(exit_code, 1) << close_flag;
        ASSERT_EQ(asked.size(), 1u) << close_flag;
        EXPECT_EQ(asked[0].rfind("The analysis received a termination signal (SIGTERM or SIGHUP).\n", 0), 0u)
            << asked[0];
        EXPECT_NE(read_file("prob.LOG").find("The analysis received a termination signal (SIGTERM or SIGHUP)."),
                  std::string::npos)
            << read_file("prob.LOG");
        std::filesystem::remove(dir() / "prob.LOG");
        std::lock_guard lock(runtime().text_mutex);
        runtime().warning_log.clear();
        runtime().warning_lengths.clear();
        runtime().warning_lines.clear();
    }
}

TEST_F(Control, ClosingTheConsole) {
    struct Case {
        int close_flag;
        int answer;
        bool ends;  // the run end runs here and the process ends with exit code 1
    } cases[] = {{0, 7, true}, {0, 4, true}, {1, 7, false}, {1, 4, true}, {1, 5, true}};
    for (const auto& c : cases) {
        runtime().closed = false;
        runtime().run_log_written = false;
        while (runtime().gate.holds() > 0) runtime().gate.release();
        platform::ControlLoop loop;
        runtime().control = &loop;
        SET_CLOSE_FLAG(c.close_flag);
        int run_ends = 0, stops = 0, exit_code = -1;
        run_control().abort_set = [&] { ++stops; };
        run_control().run_end_without_report = [&] {
            ++run_ends;
            throw common::RunStop("run end");
        };
        runtime().box_override = [&](const std::string&, const std::string& text, int kind) {
            EXPECT_EQ(kind, 15);
            EXPECT_EQ(text, "The console was closed. Stop the analysis in order?");
            return c.answer;
        };
        runtime().process_end = [&](int code) {
            exit_code = code;
            loop.end(code);
        };
        loop.post([] {
            console_closed();
            console_closed();  // a second close changes nothing
        });
        loop.post([&] { loop.end(0); });
        const int code = loop.run({});
        runtime().control = nullptr;
        const std::string label = std::to_string(c.close_flag) + "/" + std::to_string(c.answer);
        EXPECT_EQ(code, c.ends ? 1 : 0) << label;
        EXPECT_EQ(exit_code, c.ends ? 1 : -1) << label;
        EXPECT_EQ(run_ends, c.ends ? 1 : 0) << label;
        EXPECT_EQ(stops, c.ends ? 0 : 1) << label;
        // Held for good when the process ends here; a Yes in the step loop lets the worker
        // go on to its next poll.
        EXPECT_EQ(runtime().gate.holds(), c.ends ? 1 : 0) << label;
        EXPECT_EQ(c.ends, std::filesystem::exists(dir() / "prob.LOG")) << label;
        std::filesystem::remove(dir() / "prob.LOG");
    }
}
