#pragma once
// Ends a test program that stops making progress: a bounded fuzz loop arms
// the watchdog with the input of each round; a round that runs longer than
// the limit prints that input on standard error and aborts the program, so
// a hang shows up as a failure with the input that caused it. It is meant for
// deliberate long fuzzing (FUZZ_ROUND_LIMIT, see fuzz_settings.h): a limit of
// zero, the suite's setting, watches nothing, so a slow machine never trips it.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class RoundWatchdog {
public:
    explicit RoundWatchdog(int limit_seconds) : limit_(limit_seconds) {
        if (limit_seconds > 0) thread_ = std::thread([this] { watch(); });
    }
    RoundWatchdog(const RoundWatchdog&) = delete;
    RoundWatchdog& operator=(const RoundWatchdog&) = delete;
    ~RoundWatchdog() {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // Starts a round on this input (nullptr: between rounds, no limit). The
    // input must outlive the round.
    void arm(const std::string* input) {
        std::lock_guard lock(m_);
        input_ = input;
        ++round_;
        cv_.notify_all();
    }

private:
    void watch() {
        std::unique_lock lock(m_);
        while (!done_) {
            const long round = round_;
            if (!cv_.wait_for(lock, limit_, [&] { return done_ || round_ != round; }) && input_) {
                std::fprintf(stderr, "a round ran longer than %lld s on this input:\n%s\n",
                             static_cast<long long>(limit_.count()), input_->c_str());
                std::abort();
            }
        }
    }
    std::chrono::seconds limit_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    long round_ = 0;
    const std::string* input_ = nullptr;
    std::thread thread_;
};

} // namespace testsupport
