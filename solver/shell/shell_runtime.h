#pragma once
// The shell's process state besides the window-state record: the console,
// the control thread's loop, the pause gate, the clock, the shared message
// text and the warning log; and the hooks through which the run control
// (the main program, the run end) plugs into the shell.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "common/written_files.h"
#include "platform/console.h"
#include "platform/control_thread.h"

namespace solver::shell {

// What the run control supplies. Defaults let the shell run alone.
struct RunControlHooks {
    // The main program the worker thread runs (MAIN_PROGRAM with 1).
    std::function<void()> solver_main;
    // The confirmed user stop (ABORT_SET): the run ends in order at its next
    // poll. Default: sets stop_requested().
    std::function<void()> abort_set;
    // The run end without the final report, run on the control thread after
    // the console was closed and the stop question not answered Yes. It may
    // throw common::RunStop; END_OF_RUN follows either way. Default: nothing.
    std::function<void()> run_end_without_report;
};
RunControlHooks& run_control();
// Registers the main program (before solver_process_main).
void set_solver_main(std::function<void()> main);
// The default stop flag that the default abort_set raises (0 or 1).
int stop_requested();

// Actions run just before the process ends (after the end of run, or after
// closing): close files that must be left consistent.
void add_process_end_action(std::function<void()> action);

struct ShellRuntime {
    // Console grid buffers that the window-state record points into.
    std::vector<char16_t> cell_chars;
    std::vector<std::uint16_t> cell_text, cell_back, cell_pos;
    std::unique_ptr<platform::Console> console;
    platform::ControlLoop* control = nullptr;  // while the control thread runs
    platform::PauseGate gate;

    bool installed_name = false;  // the executable is the installed NOLVA
    int language = 0;
    int edition = 0;
    std::filesystem::path master_file;  // the problem's .MAS as found at start-up
    common::FileLock problem_lock;    // held on .MAS while the run goes on

    std::atomic<bool> timer1_on{false};  // elapsed time (stopped while a box is open)
    std::atomic<bool> timer2_on{false};  // stop and pause polling
    std::atomic<bool> closed{false};     // the console was closed (SIGTERM)
    bool poll_suspended = false;         // the pause poll holds the worker
    bool abort_handled = false;          // the progress window's stop was acted on

    std::mutex text_mutex;        // guards everything below
    std::u16string message_text;  // the shared message text (at most 1,023 characters)
    std::u16string elapsed_text;  // "hh:mm:ss"
    std::int64_t last_second_shown = -1;
    std::int64_t last_elapsed = 0;
    std::u16string warning_lines;              // shown warnings, each ended by a line feed
    std::vector<std::int32_t> warning_lengths; // their lengths
    std::u16string warning_log;                // every warning, for the log
    std::u16string step_text;                  // step number text prefixing log warnings
    int marker_row = 6;                        // row of the "<---" marker

    std::ostream* report = nullptr;  // the printed report unit (.OUT), once open

    // The end of run writes the log once, even when the worker and the
    // control thread both reach it.
    std::mutex end_of_run_mutex;
    bool run_log_written = false;

    // Test hooks: a box answerer in place of the console's prompt, a clock,
    // and the end of the process.
    std::function<int(const std::string& title, const std::string& text, int kind)> box_override;
    std::function<std::int64_t()> clock;
    std::function<void(int code)> process_end;
};

ShellRuntime& runtime();

// Sets up the window-state record and the console (start-up and tests):
// record defaults, grid buffers, warning buffers, hidden flag.
void setup_console(bool hidden, platform::ConsoleIo io = {});
// Back to the state before start-up (tests).
void reset_shell();

// Ends the process with the code: process-end actions, terminal restored,
// output flushed. Does not return (unless a test replaced process_end).
void end_process(int code);

} // namespace solver::shell
