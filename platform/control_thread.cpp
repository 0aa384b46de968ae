#include "platform/control_thread.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace platform {

// ---- pause gate ----

void PauseGate::set_worker(std::thread::id id) {
    std::lock_guard lock(mutex_);
    worker_ = id;
}

void PauseGate::hold() {
    std::lock_guard lock(mutex_);
    ++holds_;
    changed_.notify_all();
}

void PauseGate::release() {
    std::lock_guard lock(mutex_);
    if (holds_ > 0) --holds_;
    changed_.notify_all();
}

int PauseGate::holds() const {
    std::lock_guard lock(mutex_);
    return holds_;
}

void PauseGate::pass() {
    std::unique_lock lock(mutex_);
    if (holds_ == 0 || std::this_thread::get_id() != worker_) return;
    parked_ = true;
    ++parks_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return holds_ == 0; });
    parked_ = false;
    changed_.notify_all();
}

bool PauseGate::worker_parked() const {
    std::lock_guard lock(mutex_);
    return parked_;
}

std::uint64_t PauseGate::parks() const {
    std::lock_guard lock(mutex_);
    return parks_;
}

bool PauseGate::wait_until_parked(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return parked_; });
}

// ---- control loop ----

namespace {

int g_signal_pipe[2] = {-1, -1};
// The stop signals that wait, blocked in every thread of ours, for the loop
// to read them (-1 until catch_signals()).
int g_signal_fd = -1;

void on_signal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t w = ::write(g_signal_pipe[1], &b, 1);
    errno = saved;
}

// Reads the stop signals that wait for the loop (none when it has no
// signal descriptor).
void drain_signal_fd(std::vector<int>& out) {
    if (g_signal_fd < 0) return;
    signalfd_siginfo info;
    while (::read(g_signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        out.push_back(static_cast<int>(info.ssi_signo));
}

void drain(int fd, std::vector<int>* out) {
    unsigned char buf[64];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;
        if (out)
            for (ssize_t i = 0; i < n; ++i) out->push_back(buf[i]);
    }
}

} // namespace

ControlLoop::ControlLoop(std::chrono::milliseconds tick) : tick_(tick) {
    if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("control loop: cannot create its wake-up pipe");
}

ControlLoop::~ControlLoop() {
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
}

namespace {

// SIGINT, SIGTERM and SIGHUP go to the signal pipe from now on, whichever
// thread takes them (a closed terminal, SIGHUP, ends the run as a kill does).
void route_stop_signals() {
    if (g_signal_pipe[0] < 0 && ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("control loop: cannot create its signal pipe");
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void ControlLoop::catch_signals() {
    // The stop signals stay blocked in this thread too and are read from a
    // signal descriptor: no handler of ours runs in any thread we own, so a
    // library that puts its own handler in place for a while (the graph
    // ordering library does so around its calls, on the worker) never has
    // it run here; the signal waits for this loop whatever handler is in
    // place. The handlers stay for threads that libraries started before
    // main() without blocking them.
    route_stop_signals();
    const sigset_t set = stop_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (g_signal_fd < 0) {
        g_signal_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
        if (g_signal_fd < 0) throw std::runtime_error("control loop: cannot create its signal descriptor");
    }
}

void ControlLoop::hold_stop_signals() {
    // Threads that libraries started before main() do not block them: a
    // signal one of them takes waits in the pipe as well.
    route_stop_signals();
    const sigset_t set = stop_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ControlLoop::wake() {
    const unsigned char b = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake_pipe_[1], &b, 1);
}

void ControlLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake();
}

void ControlLoop::end(int code) {
    {
        std::lock_guard lock(mutex_);
        if (!ended_) code_ = code;
        ended_ = true;
    }
    wake();
}

bool ControlLoop::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

bool ControlLoop::terminate_arrived() {
    if (g_signal_pipe[0] < 0) return false;
    std::vector<int> arrived;
    drain(g_signal_pipe[0], &arrived);
    drain_signal_fd(arrived);
    bool terminate = false;
    {
        std::lock_guard lock(mutex_);
        taken_signals_.insert(taken_signals_.end(), arrived.begin(), arrived.end());
        for (int s : taken_signals_) terminate |= s == SIGTERM || s == SIGHUP;
    }
    if (!arrived.empty()) wake();  // run() serves them without waiting for its next tick
    return terminate;
}

bool ControlLoop::on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

int ControlLoop::run(Handlers h) {
    using clock = std::chrono::steady_clock;
    loop_thread_ = std::this_thread::get_id();
    auto next_tick = clock::now() + tick_;
    auto next_second = clock::now() + std::chrono::seconds(1);
    for (;;) {
        const auto now = clock::now();
        const auto due = std::min(next_tick, next_second);
        const int timeout = due <= now ? 0
            : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
        pollfd fds[3] = {{wake_pipe_[0], POLLIN, 0}, {g_signal_pipe[0], POLLIN, 0}, {g_signal_fd, POLLIN, 0}};
        const int nfds = g_signal_pipe[0] >= 0 ? (g_signal_fd >= 0 ? 3 : 2) : 1;
        ::poll(fds, nfds, timeout);
        drain(wake_pipe_[0], nullptr);
        std::vector<int> signals;
        {
            std::lock_guard lock(mutex_);
            signals.swap(taken_signals_);
        }
        if (nfds >= 2) drain(g_signal_pipe[0], &signals);
        drain_signal_fd(signals);

        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& t : tasks) {
            if (ended()) break;
            t();
        }
        bool interrupt = false, terminate = false;
        for (int s : signals) {
            interrupt |= s == SIGINT;
            terminate |= s == SIGTERM || s == SIGHUP;
        }
        if (!ended() && terminate && h.terminate) h.terminate();
        if (!ended() && interrupt && h.interrupt) h.interrupt();
        const auto after = clock::now();
        if (!ended() && after >= next_tick) {
            next_tick = after + tick_;
            if (h.tick) h.tick();
        }
        if (!ended() && after >= next_second) {
            next_second += std::chrono::seconds(1);
            if (next_second <= after) next_second = after + std::chrono::seconds(1);
            if (h.second) h.second();
        }
        std::lock_guard lock(mutex_);
        if (ended_) return code_;
    }
}

} // namespace platform
