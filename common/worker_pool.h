#pragma once
// The solver's worker threads: a small pool whose workers sleep on a
// condition variable between jobs. They never spin, so they take no time
// from the calling thread or from OpenBLAS while the program runs its
// sequential parts (a spinning OpenMP team would). The sparse factorisation
// and the element passes share it, one job at a time, in the order the
// callers ask for it.
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace common {

// Threads for parallel work: OMP_NUM_THREADS when set (read each time), else
// the number of processors.
int worker_threads();

// Runs task(i, participant) for every i in [0, count) on up to `threads`
// participants: the caller (participant 0) and pool workers (1 ..
// threads - 1). Tasks must not throw.
void parallel_for(int count, int threads, const std::function<void(int, int)>& task);

// Callers of parallel_for waiting for their turn of the pool (behind the one
// whose turn it is).
int pool_callers_waiting();

// Has the system supply the pages of the `bytes` bytes at `data` now, a
// huge page at a time on up to `threads` participants (populate_pages: the
// contents stay as they are). A large fresh array that one thread then
// fills would otherwise take its page faults one after the other. Not from
// inside a pool task.
void supply_pages_side_by_side(void* data, std::size_t bytes, int threads);

// Gives `v` room for at least `capacity` elements, the fresh pages of the
// room beyond its present elements supplied side by side
// (supply_pages_side_by_side); nothing when it has the room already.
template <class T>
void reserve_supplied_side_by_side(std::vector<T>& v, std::size_t capacity, int threads) {
    if (v.capacity() >= capacity) return;
    const std::size_t had = v.size();
    v.reserve(capacity);
    supply_pages_side_by_side(v.data() + had, (v.capacity() - had) * sizeof(T), threads);
}

// parallel_for(count, threads, task) run from a thread of its own while the
// caller goes on (the caller does not take part); `first`, when given, runs
// on that thread before, at once, while the job may still wait for its turn
// of the pool (one hand-over for two pieces of work: the caller wakes one
// thread). wait(), or the destructor, returns when every task is done. The
// tasks must not touch what the caller changes meanwhile. The threads that
// run such jobs are kept, asleep, from one job to the next (each job alive
// at once has one of them): making a thread costs the caller about as much
// as a small job.
class BackgroundRunner;
class BackgroundFor {
public:
    BackgroundFor(int count, int threads, std::function<void(int, int)> task, void (*first)() = nullptr);
    BackgroundFor(const BackgroundFor&) = delete;
    BackgroundFor& operator=(const BackgroundFor&) = delete;
    ~BackgroundFor();
    void wait();

private:
    std::function<void(int, int)> task_;  // outlives the job that runs it
    void (*first_)() = nullptr;
    BackgroundRunner* runner_ = nullptr;  // the kept thread running it, until waited for
};

} // namespace common
