#include "common/worker_pool.h"

#include "common/zeroed_array.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace common {
namespace {

// The pool's workers, numbered 1 .. size(), each asleep on a signal of its
// own until it is called into a job. A job calls only the workers it can
// use, one at a time: the caller calls worker 1, and each worker that joins
// calls the next one while tasks are left to take, so the caller pays for
// one wake-up however many workers take part. A job ends when every task
// is taken and the workers that joined have left it; a worker called too
// late to find the job open goes back to sleep without holding it up.
class Pool {
public:
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            for (auto& w : workers_) w->called = true;
        }
        for (auto& w : workers_) w->wake.notify_one();
        for (auto& t : threads_) t.join();
    }

    void run(int count, int threads, const std::function<void(int, int)>& task) {
        const int helpers = std::min(threads - 1, count - 1);
        if (helpers <= 0) {
            for (int i = 0; i < count; ++i) task(i, 0);
            return;
        }
        std::unique_lock lock(mutex_);
        while (static_cast<int>(workers_.size()) < helpers) {
            const int id = static_cast<int>(workers_.size()) + 1;
            workers_.push_back(std::make_unique<Worker>());
            threads_.emplace_back([this, id] { serve(id); });
        }
        task_ = &task;
        count_ = count;
        next_.store(0);
        wanted_ = helpers;
        open_ = true;
        Worker* const first = call(1);
        lock.unlock();
        if (first) first->wake.notify_one();
        work(0);
        lock.lock();
        open_ = false;
        left_.wait(lock, [this] { return joined_ == 0; });
        task_ = nullptr;
    }

private:
    struct Worker {
        std::condition_variable wake;
        bool called = false;  // called into the open job (or told to stop)
    };

    void work(int participant) {
        for (int i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) (*task_)(i, participant);
    }

    // Calls worker `id` into the open job when the job can use it and tasks
    // are left; returns the worker to notify once the lock is let go (a
    // notification finds no one waiting, at no cost, when it is awake), or
    // nullptr. Under the lock.
    Worker* call(int id) {
        if (id > wanted_ || next_.load() >= count_) return nullptr;
        Worker& w = *workers_[static_cast<std::size_t>(id - 1)];
        if (w.called) return nullptr;
        w.called = true;
        return &w;
    }

    void serve(int id) {
        std::unique_lock lock(mutex_);  // run() lets it go once the worker is listed
        Worker& me = *workers_[static_cast<std::size_t>(id - 1)];
        for (;;) {
            me.wake.wait(lock, [&] { return me.called; });
            me.called = false;
            if (stop_) return;
            if (!open_ || id > wanted_) continue;
            ++joined_;
            Worker* const next = call(id + 1);
            lock.unlock();
            if (next) next->wake.notify_one();
            work(id);
            lock.lock();
            if (--joined_ == 0 && !open_) left_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable left_;  // the last worker of a closed job has left it
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
    const std::function<void(int, int)>* task_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
    int wanted_ = 0;      // workers 1 .. wanted_ may join the open job
    bool open_ = false;   // workers may still join the job
    int joined_ = 0;      // workers in the job
    bool stop_ = false;
};

Pool& pool() {
    static Pool p;
    return p;
}

// The pool's turn: one job at a time, taken in the order the callers ask
// for it, so that a thread that runs one job after another (a look-ahead
// working through its chunks) cannot keep another caller waiting for more
// than the job in hand.
class Turns {
public:
    void lock() {
        std::unique_lock lock(mutex_);
        const std::uint64_t mine = next_++;
        turn_.wait(lock, [&] { return serving_ == mine; });
    }
    void unlock() {
        {
            std::lock_guard lock(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }
    // Callers that asked for the pool after the one whose turn it is.
    int waiting() {
        std::lock_guard lock(mutex_);
        return next_ > serving_ ? static_cast<int>(next_ - serving_ - 1) : 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0, serving_ = 0;
};
Turns run_turns;

} // namespace

int worker_threads() {
    // OMP_NUM_THREADS as the start-up left it: its first number; otherwise
    // every processor.
    if (const char* v = std::getenv("OMP_NUM_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (end != v && n > 0) return static_cast<int>(std::min<long>(n, 1024));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

int pool_callers_waiting() { return run_turns.waiting(); }

void parallel_for(int count, int threads, const std::function<void(int, int)>& task) {
    if (count <= 0) return;
    if (threads <= 1 || count == 1) {
        for (int i = 0; i < count; ++i) task(i, 0);
        return;
    }
    std::lock_guard lock(run_turns);
    pool().run(count, threads, task);
}

void supply_pages_side_by_side(void* data, std::size_t bytes, int threads) {
    const std::size_t pieces = (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES;
    if (!data || pieces == 0) return;
    auto* const first = static_cast<std::byte*>(data);
    parallel_for(static_cast<int>(std::min<std::size_t>(pieces, 1u << 30)), threads, [&](int piece, int) {
        const std::size_t at = static_cast<std::size_t>(piece) * HUGE_PAGE_BYTES;
        populate_pages(first + at, std::min(HUGE_PAGE_BYTES, bytes - at));
    });
}

// A kept thread that runs one background job at a time: it sleeps until a
// job is handed to it, runs it and says it is done.
class BackgroundRunner {
public:
    BackgroundRunner() : thread_([this] { serve(); }) {}
    ~BackgroundRunner() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    BackgroundRunner(const BackgroundRunner&) = delete;
    BackgroundRunner& operator=(const BackgroundRunner&) = delete;

    void start(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            job_ = std::move(job);
            done_ = false;
        }
        wake_.notify_one();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return done_; });
    }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || job_ != nullptr; });
            if (stop_) return;
            const std::function<void()> job = std::move(job_);
            job_ = nullptr;
            lock.unlock();
            job();
            lock.lock();
            done_ = true;
            finished_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::function<void()> job_;
    bool done_ = true;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the members it reads are made
};

namespace {

// The kept runners: a job takes an idle one, or a new one when every runner
// is running a job, and gives it back when it is waited for.
class Runners {
public:
    BackgroundRunner* take() {
        std::lock_guard lock(mutex_);
        if (idle_.empty()) {
            all_.push_back(std::make_unique<BackgroundRunner>());
            return all_.back().get();
        }
        BackgroundRunner* const r = idle_.back();
        idle_.pop_back();
        return r;
    }
    void give_back(BackgroundRunner* r) {
        std::lock_guard lock(mutex_);
        idle_.push_back(r);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<BackgroundRunner>> all_;
    std::vector<BackgroundRunner*> idle_;
};

Runners& runners() {
    static Runners r;
    return r;
}

} // namespace

BackgroundFor::BackgroundFor(int count, int threads, std::function<void(int, int)> task, void (*first)())
    : task_(std::move(task)), first_(first), runner_(runners().take()) {
    runner_->start([this, count, threads] {
        if (first_) first_();
        parallel_for(count, threads, task_);
    });
}

BackgroundFor::~BackgroundFor() { wait(); }

void BackgroundFor::wait() {
    if (runner_ == nullptr) return;
    runner_->wait();
    runners().give_back(runner_);
    runner_ = nullptr;
}

} // namespace common
