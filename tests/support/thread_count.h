#pragma once
// OMP_NUM_THREADS (the threads of the solver's worker pool) for the scope of
// a test, put back afterwards.
#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

class ThreadCount {
public:
    explicit ThreadCount(const char* n) {
        if (const char* v = std::getenv("OMP_NUM_THREADS")) saved_ = v;
        setenv("OMP_NUM_THREADS", n, 1);
    }
    ~ThreadCount() {
        if (saved_) setenv("OMP_NUM_THREADS", saved_->c_str(), 1);
        else unsetenv("OMP_NUM_THREADS");
    }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

private:
    std::optional<std::string> saved_;
};

} // namespace testsupport
