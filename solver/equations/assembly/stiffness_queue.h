#pragma once
// Element stiffness matrices formed on the worker threads, assembled in the
// loop's order.
//
// In a stiffness pass on several threads an element routine may leave the
// formation of its stiffness matrix to the worker pool: it does its point
// work (material updates, histories, internal forces) as always, but
// records what each point adds to the matrix instead of adding it, and
// queues the element with everything its assembly needs. The queue is
// worked in batches: while the loop fills one batch, the matrices of the
// two full batches before it are formed on the workers (the loop's thread
// forms what they have not taken when it comes to assemble them); a full
// batch has the older of those assembled first and is then handed to the
// workers in turn. The assembly of a batch runs each element's `finish` in
// order on the loop's thread (its own steps, its forces) and then hands the
// batch's matrices to the thread of the next batch's forming job, which adds
// them to the global matrix first while the loop goes on
// (DeferredStiffness::hand_over in assembly.h), so a
// `finish` may not read the global matrix or MAX_DIAG. Before an element
// that assembles at once (another routine, or one whose matrix its routine
// needs itself) and at the end of the pass every queued element is formed
// and assembled, and the additions are waited for.
//
// Each matrix is formed by the routine that forms it on one thread, from
// the same recorded values in the same order, and the assembly keeps the
// loop's order: the global matrix and force vector are the same bits as
// when every element is formed and assembled where the loop meets it.
// What an element's point work writes may therefore not be read by the
// assembly of an element before it, and what the assembly writes (the
// global matrix, the force vector, the diagonal scan) may not be read by
// the point work of an element after it; a routine that adds to the force
// vector in its point work (face pressures) flushes the queue first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::equations {

// One queued element: what its routine recorded, and what its assembly
// needs.
struct QueuedStiffness {
    std::int32_t element = 0;      // the element's number
    std::int32_t dofs = 0;         // order of the packed matrix
    std::int32_t node_count = 0;   // nodes of the assembly's transformation
    std::vector<std::int32_t> lm;      // location vector (dofs entries)
    std::vector<std::int32_t> nodes;   // the loop's node list of the element
    std::vector<double> K;             // packed matrix: what the routine formed itself, then the recorded terms
    // The routine formed no term itself (its matrix is zero bit for bit):
    // K is left empty and the thread that forms the entry fills it with
    // zeros first, so that the loop's thread does not copy a zero matrix.
    bool K_zero = false;
    std::vector<double> forces;        // internal forces (dofs entries)
    std::vector<double> terms;         // what the points add, in the routine's own layout
    std::array<std::int32_t, 4> words{};  // the routine's own words (layout of `terms`)
    // Adds the recorded terms to K: runs on any thread, touches the entry
    // only. None where the routine put its whole matrix into K itself.
    void (*form)(QueuedStiffness&) = nullptr;
    // Assembles the element: on the loop's thread, in the loop's order.
    void (*finish)(QueuedStiffness&, std::span<std::int32_t> diag_addr, std::span<double> global) = nullptr;
};

// The entry for the current element when its matrix may be left to the
// workers, or nullptr: outside an element pass, on one thread, outside a
// stiffness pass, or with the element-by-element storage of the iterative
// solver (whose matrix goes on at once) or a second internal-force vector.
// The entry comes cleared (vectors empty, their room kept); an entry that is
// not committed is taken again by the next call.
QueuedStiffness* STIFFNESS_QUEUE_OPEN();

// Queues the entry of the last STIFFNESS_QUEUE_OPEN.
void STIFFNESS_QUEUE_COMMIT();

// Forms and assembles every queued element, in the loop's order.
void STIFFNESS_QUEUE_FLUSH();

// The queue of one element pass: the pass's diagonal addresses and global
// vector, which the queued elements' assembly takes. The pass must call
// STIFFNESS_QUEUE_FLUSH before it ends; a run-ending fault leaves the
// queue through the destructor, which waits for the workers and forgets
// what was queued.
class StiffnessQueuePass {
public:
    StiffnessQueuePass(std::span<std::int32_t> diag_addr, std::span<double> global);
    StiffnessQueuePass(const StiffnessQueuePass&) = delete;
    StiffnessQueuePass& operator=(const StiffnessQueuePass&) = delete;
    ~StiffnessQueuePass();
};

// Asks for the cache lines of the `bytes` bytes at `at` for writing: a hint
// that leaves every value as it is (x86-64 PREFETCHW, a no-op on processors
// without it; the build's baseline instruction set has no write prefetch of
// its own). The queue's room was last used on a worker: its lines are asked
// back before the loop's thread writes them, while other work goes on.
void prefetch_for_writing(const void* at, std::size_t bytes);

// Elements queued since the start of the run, and those of them whose
// matrices were formed on a worker thread (not on the loop's thread).
struct StiffnessQueueCounts {
    std::int64_t queued = 0;
    std::int64_t formed_on_workers = 0;
};
StiffnessQueueCounts stiffness_queue_counts();

} // namespace solver::equations
