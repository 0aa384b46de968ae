#include "solver/equations/assembly/stiffness_queue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <utility>

#include "common/record_registry.h"
#include "common/worker_pool.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"

namespace solver::equations {

namespace {

// Elements per batch: enough work to keep the workers busy between two
// hand-overs, few enough that the queue stays a few megabytes.
constexpr std::size_t kBatch = 128;

struct Batch {
    std::vector<QueuedStiffness> entries = std::vector<QueuedStiffness>(kBatch);
    std::size_t count = 0;
};

// Forms an entry's matrix on the calling thread: the zero matrix of an entry
// whose routine formed no term itself first, then the recorded terms.
void form_entry(QueuedStiffness& e) {
    if (e.K_zero) {
        const auto d = static_cast<std::size_t>(e.dofs);
        e.K.assign(d * (d + 1) / 2, 0.0);
        e.K_zero = false;
    }
    if (e.form != nullptr) e.form(e);
}

// Whether any entry of the batch has its matrix still to form.
bool any_to_form(const Batch& b) {
    return std::any_of(b.entries.begin(), b.entries.begin() + static_cast<std::ptrdiff_t>(b.count),
                       [](const QueuedStiffness& e) { return e.K_zero || e.form != nullptr; });
}

// A full batch handed to the workers, with the job forming it.
struct FormingBatch {
    Batch batch;
    std::optional<common::BackgroundFor> job;  // forming `batch`
    std::atomic<int> next_form{0};             // the next entry of `batch` to be taken

    // Forms the entries that no worker has taken yet (when `help`), then
    // waits for the workers.
    void settle(bool help) {
        if (!job) return;
        if (help) {
            const int n = static_cast<int>(batch.count);
            for (int k = next_form.fetch_add(1); k < n; k = next_form.fetch_add(1))
                form_entry(batch.entries[static_cast<std::size_t>(k)]);
        }
        job->wait();
        job.reset();
    }
};

// Full batches formed on the workers at once: the oldest is assembled when
// the loop has filled this many batches behind it, so the workers have the
// loop's time of that many batches to form it before the loop's thread
// takes what is left itself.
constexpr std::size_t kBatchesForming = 2;

struct Queue {
    bool in_pass = false;
    int threads = 1;
    std::span<std::int32_t> diag_addr;
    std::span<double> global;
    QueuedStiffness open;  // the entry of the current element
    Batch filling;         // the loop queues here
    Batch adding;          // assembled, its matrices perhaps still being added
    // Formed meanwhile on the workers, oldest first from `oldest`.
    std::array<FormingBatch, kBatchesForming> forming;
    std::size_t oldest = 0, in_flight = 0;
    StiffnessQueueCounts counts;
    std::atomic<std::int64_t> on_workers{0};

    // Waits for the workers of every batch handed to them (forming what is
    // left on this thread when `help`).
    void settle(bool help) {
        for (std::size_t i = 0; i < in_flight; ++i) forming[(oldest + i) % kBatchesForming].settle(help);
    }
    // Assembles the formed batch: each element's own steps and its forces
    // in order on this thread, then hands the matrices over to be added
    // while the loop goes on (the next batch's matrices, a flush and the
    // end of the pass wait for them); returns whether there are any, for
    // the caller to have DEFERRED_STIFFNESS_ADD run. The matrices are added
    // from the entries themselves, so the batch is held back (`adding`)
    // until the next batch's hand-over has waited for them; `b` takes the
    // batch held back before, whose matrices are added by then.
    bool finish(Batch& b) {
        DeferredStiffness matrices;
        for (std::size_t k = 0; k < b.count; ++k) {
            auto& e = b.entries[k];
            matrices.lend(e.K, e.lm);
            e.finish(e, diag_addr, global);
        }
        const bool handed = matrices.hand_over();
        b.count = 0;
        std::swap(b, adding);
        return handed;
    }
    // Forms what is left of the oldest batch handed to the workers and
    // assembles it; returns whether matrices are handed over to be added.
    bool finish_oldest() {
        auto& f = forming[oldest];
        f.settle(true);
        const bool handed = finish(f.batch);
        oldest = (oldest + 1) % kBatchesForming;
        --in_flight;
        return handed;
    }
    // Hands the full filling batch to the workers, after the oldest one
    // handed before it is assembled when as many as may be are still there.
    // One hand-over does both: the job's thread adds the assembled batch's
    // matrices at once, then forms the new batch's with the workers when
    // the pool is free, so one thread is woken for the two.
    void rotate() {
        const bool adds = in_flight == kBatchesForming && finish_oldest();
        auto& f = forming[(oldest + in_flight) % kBatchesForming];
        ++in_flight;
        std::swap(filling, f.batch);
        f.next_form = 0;
        // Each task takes the next entry left; the loop's thread takes the
        // rest when it comes to assemble them. A batch whose matrices are all
        // whole asks the pool for nothing (its job would wait for the pool's
        // turn only to find nothing to do), and without matrices to add it
        // has no job at all.
        const int n = any_to_form(f.batch) ? static_cast<int>(f.batch.count) : 0;
        if (n == 0 && !adds) return;
        f.job.emplace(
            n, std::max(threads - 1, 1),
            [this, &f](int, int) {
                const int k = f.next_form.fetch_add(1);
                if (k >= static_cast<int>(f.batch.count)) return;
                form_entry(f.batch.entries[static_cast<std::size_t>(k)]);
                on_workers.fetch_add(1, std::memory_order_relaxed);
            },
            adds ? DEFERRED_STIFFNESS_ADD : nullptr);
    }
    // Forms and assembles every queued element; the matrices of the batches
    // handed to the workers are added while the next is formed, the last
    // ones on this thread.
    void flush() {
        while (in_flight > 0) {
            if (finish_oldest()) DEFERRED_STIFFNESS_ADD();
        }
        auto& b = filling;
        common::parallel_for(static_cast<int>(b.count), threads, [this, &b](int k, int participant) {
            form_entry(b.entries[static_cast<std::size_t>(k)]);
            if (participant != 0) on_workers.fetch_add(1, std::memory_order_relaxed);
        });
        if (finish(b)) DEFERRED_STIFFNESS_ADD();
        DEFERRED_STIFFNESS_WAIT();
    }
    // Waits for the workers and forgets what is queued.
    void drop() {
        settle(false);
        DEFERRED_STIFFNESS_FORGET();
        for (auto& f : forming) f.batch.count = 0;
        oldest = in_flight = 0;
        filling.count = 0;
    }
};

Queue& queue() {
    static Queue q;
    return q;
}

const common::RecordReset reset_queue{[] {
    auto& q = queue();
    q.drop();
    q.in_pass = false;
    q.counts = {};
    q.on_workers = 0;
}};

} // namespace

void prefetch_for_writing(const void* at, std::size_t bytes) {
    const auto* const room = static_cast<const char*>(at);
    for (std::size_t b = 0; b < bytes; b += 64) {
#if defined(__x86_64__)
        asm volatile("prefetchw %0" : : "m"(room[b]));
#else
        __builtin_prefetch(room + b, 1, 3);
#endif
    }
}

QueuedStiffness* STIFFNESS_QUEUE_OPEN() {
    auto& q = queue();
    if (!q.in_pass || q.threads <= 1) return nullptr;
    if (ELEM_LOOP.STIFF_KEEP != 0 || driver::STEP_STATE.STRESS_PASS_KIND > 0) return nullptr;
    if (driver::SOLVER_CONTROL.iterative != 0 || EQUATION_CONTROL.EBE_PASS_ON != 0 || ELEM_BUFFERS.ELEM2_FLAG != 0)
        return nullptr;
    auto& e = q.open;
    e.element = e.dofs = e.node_count = 0;
    e.lm.clear();
    e.nodes.clear();
    e.K.clear();
    e.K_zero = false;
    e.forces.clear();
    e.terms.clear();
    e.words = {};
    e.form = nullptr;
    e.finish = nullptr;
    return &e;
}

void STIFFNESS_QUEUE_COMMIT() {
    auto& q = queue();
    std::swap(q.filling.entries[q.filling.count], q.open);
    ++q.filling.count;
    ++q.counts.queued;
    if (q.filling.count == kBatch) q.rotate();
    // The entry's room now open, and the slot the next commit fills, were
    // last used for a matrix formed on a worker: their lines are asked back
    // for writing now, while the next element's set-up and point work go on,
    // instead of when that element writes them.
    const auto& o = q.open;
    prefetch_for_writing(o.lm.data(), o.lm.capacity() * sizeof(std::int32_t));
    prefetch_for_writing(o.nodes.data(), o.nodes.capacity() * sizeof(std::int32_t));
    prefetch_for_writing(o.forces.data(), o.forces.capacity() * sizeof(double));
    prefetch_for_writing(&q.filling.entries[q.filling.count], sizeof(QueuedStiffness));
}

void STIFFNESS_QUEUE_FLUSH() {
    auto& q = queue();
    if (q.filling.count == 0 && q.in_flight == 0) {
        DEFERRED_STIFFNESS_WAIT();
        return;
    }
    q.flush();
}

StiffnessQueuePass::StiffnessQueuePass(std::span<std::int32_t> diag_addr, std::span<double> global) {
    auto& q = queue();
    q.drop();
    q.in_pass = true;
    q.threads = common::worker_threads();
    q.diag_addr = diag_addr;
    q.global = global;
}

StiffnessQueuePass::~StiffnessQueuePass() {
    auto& q = queue();
    q.drop();
    q.in_pass = false;
    q.diag_addr = {};
    q.global = {};
}

StiffnessQueueCounts stiffness_queue_counts() {
    auto& q = queue();
    q.settle(false);
    return {q.counts.queued, q.on_workers.load()};
}

} // namespace solver::equations
