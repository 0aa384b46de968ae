#pragma once
// The factorisation's worker threads: a small pool whose workers sleep on a
// condition variable between jobs. They never spin, so they take no time
// from the calling thread or from OpenBLAS while the factorisation runs its
// sequential parts (a spinning OpenMP team would).
#include <functional>

namespace vss {

// Threads for the factorisation: OMP_NUM_THREADS when set (read each time),
// else the number of processors.
int factor_threads();

// Runs task(i, participant) for every i in [0, count) on up to `threads`
// participants: the caller (participant 0) and pool workers (1 ..
// threads - 1). Tasks must not throw.
void parallel_for(int count, int threads, const std::function<void(int, int)>& task);

} // namespace vss
