#pragma once
// The control thread of a program that runs its work on a worker thread:
// timers, SIGINT/SIGTERM, tasks sent from other threads, and the end of the
// process; and the cooperative pause gate through which the control thread
// holds the worker (threads are never suspended from outside on Linux).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// The worker passes the gate at its safe points (screen writes, progress
// calls, abort polls, element-loop steps). While the gate is held the worker
// parks there; holds nest (two holds need two releases), as thread
// suspensions did. Only the registered worker parks; any other thread passes.
class PauseGate {
public:
    void set_worker(std::thread::id id);
    void hold();
    void release();
    int holds() const;
    void pass();
    // True while the worker is parked in pass().
    bool worker_parked() const;
    // How many times the worker has parked so far.
    std::uint64_t parks() const;
    // Waits until the worker is parked or the time is up.
    bool wait_until_parked(std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::thread::id worker_;
    int holds_ = 0;
    bool parked_ = false;
    std::uint64_t parks_ = 0;
};

class ControlLoop {
public:
    struct Handlers {
        std::function<void()> tick;       // every tick period (drawing, keys, polls)
        std::function<void()> second;     // every 1000 ms
        std::function<void()> interrupt;  // SIGINT
        std::function<void()> terminate;  // SIGTERM
    };

    explicit ControlLoop(std::chrono::milliseconds tick = std::chrono::milliseconds(50));
    ~ControlLoop();
    ControlLoop(const ControlLoop&) = delete;
    ControlLoop& operator=(const ControlLoop&) = delete;

    // Holds SIGINT, SIGTERM and SIGHUP back (blocked in the calling thread and
    // the threads it starts) until catch_signals(), so that a signal that
    // comes during start-up waits for the handlers instead of ending the
    // process without a word. Call first thing in main().
    static void hold_stop_signals();
    // From now on SIGINT, SIGTERM and SIGHUP (taken as SIGTERM: the terminal
    // was closed) reach this loop's handlers instead of ending the process
    // (one loop per process catches them); signals held back since
    // hold_stop_signals() are served now. They stay blocked in the calling
    // thread, which must be the one that runs the loop (it reads them from a
    // signal descriptor), so that no thread of ours ever runs a handler that
    // a library put in place for the time of one of its calls.
    void catch_signals();
    // Runs the task on the loop's thread (from any thread).
    void post(std::function<void()> task);
    // Makes run() return code once the current handler or task is done.
    void end(int code);
    bool ended() const;
    // Serves timers, signals and tasks on the calling thread until end().
    int run(Handlers handlers);
    // For a handler that waits long on the loop's thread (a question to the
    // user): takes the signals that have arrived, which run() still serves
    // once the handler returns, and tells whether a SIGTERM is among them.
    bool terminate_arrived();
    bool on_loop_thread() const;

private:
    void wake();
    std::chrono::milliseconds tick_;
    int wake_pipe_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::vector<int> taken_signals_;  // taken by terminate_arrived(), not yet served
    bool ended_ = false;
    int code_ = 0;
    std::thread::id loop_thread_;
};

} // namespace platform
