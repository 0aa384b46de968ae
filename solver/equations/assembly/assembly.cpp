// Assembly of element matrices and vectors into the global equations.
#include "solver/equations/assembly/assembly.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "solver/connectors/connector_services.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/inertia_loads.h"
#include "solver/driver/load_store.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/step_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/iterative/iterative_services.h"

namespace solver::equations {
namespace {

std::int32_t neq() { return EQUATION_NUMBERS.NEQ; }

std::size_t count_of(std::int32_t n, std::size_t available) {
    return std::min<std::size_t>(n > 0 ? static_cast<std::size_t>(n) : 0, available);
}

std::int64_t addr(std::span<const std::int32_t> diag_addr, std::int64_t j) {
    return diag_addr[static_cast<std::size_t>(j - 1)];
}

// Ends the run after a report line that names what went wrong.
[[noreturn]] void assembly_fault(const std::string& text) {
    driver::report_line(" Error: " + text);
    driver::RUN_END();
}

bool element_by_element() {
    return driver::SOLVER_CONTROL.iterative != 0 || EQUATION_CONTROL.EBE_PASS_ON != 0;
}

void repack_by_columns(std::span<const double> k, std::int32_t n) {
    auto& m = ELEM_BUFFERS.ELEM_MATRIX;
    if (m.size() < packed_size(n)) m.resize(packed_size(n), 0.0);
    for (std::int64_t col = 1; col <= n; ++col)
        for (std::int64_t row = 1; row <= col; ++row) {
            const auto to = static_cast<std::size_t>(col * (col - 1) / 2 + row - 1);
            const auto from = packed_index(row, col, n);
            if (to < m.size() && from < k.size()) m[to] = k[from];
        }
}

// What adding an element's terms met: a fault (the row position i of the
// element at which it arose, and its text) or none, and the largest diagonal
// stored while the diagonal scan is on.
struct RowAdds {
    bool scan = false;       // collect max_diag
    double max_diag = 0;
    std::int32_t fault_at = 0;  // 0: no fault
    std::string fault;

    void note_diagonal(double stored) {
        if (scan) max_diag = std::max(max_diag, stored);
    }
    bool failed(std::int32_t i, std::string text) {
        fault_at = i;
        fault = std::move(text);
        return false;
    }
};

// The rows i of the element in the range, in order, stop at the first fault
// (the return is false then).
bool skyline_rows(std::span<const std::int32_t> diag_addr, std::span<const double> k, std::span<const std::int32_t> lm,
                  std::int32_t n, RowAdds& out) {
    const auto& ec = EQUATION_CONTROL;
    const std::span<double> work1 = WORK1(), work2 = WORK2();
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int64_t r = std::max(lm[static_cast<std::size_t>(i - 1)], 0);
        if (r < ec.range_first1 || r > ec.range_last2 || r < 1) continue;
        if (static_cast<std::size_t>(r) >= diag_addr.size())
            return out.failed(i, "the skyline storage holds no column for equation " + std::to_string(r));
        // Column r lies whole in one block of the pair.
        const bool first = r <= ec.range_last1;
        const std::span<double> block = first ? work1 : work2;
        const std::int64_t base = addr(diag_addr, first ? ec.range_first1 : ec.range_first2);
        const std::int64_t c = addr(diag_addr, r) - base;  // 0-based position of r's diagonal
        const std::int64_t height = addr(diag_addr, r + 1) - addr(diag_addr, r) - 1;
        for (std::int32_t j = 1; j <= n; ++j) {
            const std::int64_t s = lm[static_cast<std::size_t>(j - 1)];
            if (s <= 0 || s > r) continue;
            if (r - s > height || c + r - s >= static_cast<std::int64_t>(block.size()))
                return out.failed(i, "equation " + std::to_string(s) + " lies outside the stored column of equation " +
                                         std::to_string(r));
            double& slot = block[static_cast<std::size_t>(c + r - s)];
            slot += k[packed_index(i, j, n)];
            if (j == i) out.note_diagonal(slot);
        }
    }
    return true;
}

// Frees the unclaimed (negative) slots of a kept sparse row of `length`
// slots: its claimed columns move, with their values, to its first slots
// in their order, and the slots after them are cleared. An unclaimed slot
// holds no value: nothing is added before a column is claimed.
void free_unclaimed_slots(std::int32_t* cols, double* values, std::int64_t length) {
    auto& sp = SPARSE_STORE;
    std::int64_t to = 0;
    for (std::int64_t q = 0; q < length; ++q) {
        if (cols[q] > 0) {
            cols[to] = cols[q];
            values[to] = values[q];
            ++to;
        } else if (cols[q] < 0) {
            --sp.unclaimed;
        }
    }
    std::fill(cols + to, cols + length, 0);
    std::fill(values + to, values + length, 0.0);
    sp.kept_whole = false;
}

// Column lookup of the sparse assembly: for the element being added,
// local[s] is 1 + the position of equation s in the element's list of
// distinct equations (0 for the others). Kept between elements, cleared
// after each, so that one element costs no allocation and no clearing of
// NEQ words.
struct SparseLookup {
    std::vector<std::int32_t> local;     // by equation number, 0..NEQ
    std::vector<std::int32_t> distinct;  // the element's distinct equations, first-seen order
    std::vector<std::int32_t> of_dof;    // position in `distinct` of each element DOF (-1: none)
    std::vector<std::int64_t> slot;      // claimed slot of each distinct equation in the current row (-1: none)
};

// Where the terms of each element went in an assembly on kept sorted rows
// (SparseStore::sorted_starts), for the next one. In a kept row a column
// stands at its place in the row's sorted columns whatever the order the
// elements come in, so while the kept rows stay what they were (every
// assembly on them claimed all their columns and freed no row), the terms
// of an element with the same location vector, storage and equation range
// go to the same value slots: the k-th sparse addition of an assembly takes
// the slots of the k-th of the assembly before when its location vector is
// the same word for word, and adds its terms there in the same order.
// Otherwise it scans its rows, and the slots of the additions from there
// on are noted anew.
struct SlotMemory {
    enum class Mode { off, note, take };
    Mode mode = Mode::off;
    bool valid = false;     // the slots noted hold for an assembly on the kept rows
    std::size_t next = 0;   // the addition of the current assembly that comes next
    struct Addition {
        const std::int32_t* diag_addr = nullptr;
        std::int32_t n = 0;
        std::array<std::int32_t, 4> range{};  // the equation range
        std::int64_t block_len = 0;
        std::size_t lm_at = 0, slots_at = 0;
    };
    std::vector<Addition> additions;
    std::vector<std::int32_t> lms;    // the additions' location vectors one after another
    std::vector<std::int32_t> slots;  // their terms' value slots (0-based), in the order they are added
    // Additions, location-vector words and value slots an assembly scanned
    // for (this one, and the one before): what noting them takes, reserved
    // at once rather than grown.
    std::array<std::size_t, 3> scanned{}, scanned_before{};

    void forget() {
        mode = Mode::off;
        valid = false;
        next = 0;
        std::vector<Addition>().swap(additions);
        std::vector<std::int32_t>().swap(lms);
        std::vector<std::int32_t>().swap(slots);
    }
    // From addition `next` on, nothing noted holds: noting starts there.
    void note_from_here() {
        if (next < additions.size()) {
            lms.resize(additions[next].lm_at);
            slots.resize(additions[next].slots_at);
            additions.resize(next);
        }
        mode = Mode::note;
    }
};
SlotMemory slot_memory;
const common::RecordReset reset_slot_memory{[] { slot_memory.forget(); }};

bool sparse_rows(std::span<const std::int32_t> diag_addr, std::span<const double> k, std::span<const std::int32_t> lm,
                 std::int32_t n, SparseLookup& look, RowAdds& out) {
    const auto& ec = EQUATION_CONTROL;
    auto& sp = SPARSE_STORE;
    const std::int64_t block_len = driver::SOLVER_CONTROL.BLOCK_LEN;
    const auto count = static_cast<std::size_t>(n);
    const auto in_range = [&](std::int64_t r) { return r >= ec.range_first1 && r <= ec.range_last2 && r >= 1; };
    if (std::none_of(lm.begin(), lm.begin() + n, in_range)) return true;
    // Adds row i (equation r) of the element's terms, column by column: a
    // term of column r to the diagonal, any other of a column s above r to
    // the value slot slot_of(j, s) gives (negative: a fault it reported,
    // which ends the row).
    const auto add_row_terms = [&](std::int32_t i, std::int64_t r, const auto& slot_of) {
        const std::size_t row_start = packed_index(i, i, n) - static_cast<std::size_t>(i - 1);  // (i, j) for j >= i at row_start + j - 1
        for (std::int32_t j = 1; j <= n; ++j) {
            const std::int64_t s = lm[static_cast<std::size_t>(j - 1)];
            if (s < r || s > ec.range_last2) continue;
            const double value = j >= i ? k[row_start + static_cast<std::size_t>(j - 1)] : k[packed_index(i, j, n)];
            if (s == r) {
                double& d = sp.SP_DIAG[static_cast<std::size_t>(r - 1)];
                d += value;
                if (j == i) out.note_diagonal(d);
                continue;
            }
            const std::int64_t q = slot_of(j, s);
            if (q < 0) return false;
            sp.SP_VALUES[static_cast<std::size_t>(q)] += value;
        }
        return true;
    };
    auto& memory = slot_memory;
    const std::array<std::int32_t, 4> range{ec.range_first1, ec.range_last1, ec.range_first2, ec.range_last2};
    if (memory.mode == SlotMemory::Mode::take) {
        const auto at = memory.next;
        if (at < memory.additions.size() && memory.additions[at].n == n && memory.additions[at].diag_addr == diag_addr.data() &&
            memory.additions[at].range == range && memory.additions[at].block_len == block_len &&
            std::equal(lm.begin(), lm.begin() + n, memory.lms.begin() + static_cast<std::ptrdiff_t>(memory.additions[at].lm_at))) {
            // The terms in the order of the scan below, to the slots it found.
            const std::int32_t* slot = memory.slots.data() + memory.additions[at].slots_at;
            for (std::int32_t i = 1; i <= n; ++i) {
                const std::int64_t r = std::max(lm[static_cast<std::size_t>(i - 1)], 0);
                if (!in_range(r)) continue;
                add_row_terms(i, r, [&](std::int32_t, std::int64_t) {
                    const std::int32_t q = *slot++;
                    if (std::int32_t& c = sp.SP_INDEX[static_cast<std::size_t>(q)]; c < 0) {
                        c = -c;
                        --sp.unclaimed;
                    }
                    return static_cast<std::int64_t>(q);
                });
            }
            ++memory.next;
            return true;
        }
        memory.note_from_here();
    }
    memory.scanned[0] += 1;
    memory.scanned[1] += count;
    bool noting = memory.mode == SlotMemory::Mode::note;
    if (noting) {
        memory.additions.push_back({diag_addr.data(), n, range, block_len, memory.lms.size(), memory.slots.size()});
        memory.lms.insert(memory.lms.end(), lm.begin(), lm.begin() + n);
        ++memory.next;
    }
    // The element's distinct equations in the range, each with its position.
    const std::int64_t top = std::max<std::int64_t>(ec.range_last2, 0);
    if (look.local.size() < static_cast<std::size_t>(top) + 1) look.local.resize(static_cast<std::size_t>(top) + 1, 0);
    look.distinct.clear();
    look.of_dof.assign(count, -1);
    for (std::size_t j = 0; j < count; ++j) {
        const std::int32_t s = lm[j];
        if (s < 1 || s > top) continue;
        std::int32_t& at = look.local[static_cast<std::size_t>(s)];
        if (at == 0) {
            look.distinct.push_back(s);
            at = static_cast<std::int32_t>(look.distinct.size());
        }
        look.of_dof[j] = at - 1;
    }
    // The lookup is cleared when this call ends, by return or by a fault.
    struct Forget {
        SparseLookup& look;
        ~Forget() {
            for (const std::int32_t s : look.distinct) look.local[static_cast<std::size_t>(s)] = 0;
        }
    } const forget{look};
    look.slot.resize(look.distinct.size());
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int64_t r = std::max(lm[static_cast<std::size_t>(i - 1)], 0);
        if (!in_range(r)) continue;
        if (static_cast<std::size_t>(r) >= diag_addr.size())
            return out.failed(i, "the sparse storage holds no row for equation " + std::to_string(r));
        const bool first = r <= ec.range_last1;
        const std::int64_t f = first ? addr(diag_addr, r) - addr(diag_addr, ec.range_first1)
                                     : addr(diag_addr, r) + block_len - addr(diag_addr, ec.range_first2);
        const std::int64_t length = addr(diag_addr, r + 1) - addr(diag_addr, r);
        if (f < 0 || f + length > static_cast<std::int64_t>(std::min(sp.SP_INDEX.size(), sp.SP_VALUES.size())) ||
            r > static_cast<std::int64_t>(sp.SP_DIAG.size()))
            return out.failed(i, "the sparse storage holds no row for equation " + std::to_string(r));
        // The row's slots hold its claimed columns from the start, then 0s,
        // or, in a row kept sorted (SparseStore::sorted_starts), its columns
        // claimed or not (negative). One scan finds the slots of the
        // element's columns above r, claiming kept ones, and the first free
        // slot; it stops early once every such column is found. A column
        // the kept row does not hold frees the row's unclaimed slots, which
        // leaves the row as one assembled from cleared slots would be (its
        // claimed columns, then 0s), and the row is scanned again.
        std::int32_t* const cols = sp.SP_INDEX.data() + f;
        std::size_t wanted = 0;
        std::int64_t free_slot = length;  // length: the row is full
        for (bool scan = true; scan;) {
            wanted = 0;
            for (std::size_t t = 0; t < look.distinct.size(); ++t) {
                look.slot[t] = -1;
                if (look.distinct[t] > r) ++wanted;
            }
            bool unclaimed = false;
            for (std::int64_t q = 0; q < length && wanted > 0; ++q) {
                std::int32_t col = cols[q];
                if (col == 0) {
                    free_slot = q;
                    break;
                }
                if (col < 0) {
                    if (sp.unclaimed == 0) continue;
                    unclaimed = true;
                    col = -col;
                }
                if (col > top) continue;
                const std::int32_t at = look.local[static_cast<std::size_t>(col)];
                if (at != 0 && col > r && look.slot[static_cast<std::size_t>(at - 1)] < 0) {
                    look.slot[static_cast<std::size_t>(at - 1)] = q;
                    --wanted;
                    if (cols[q] < 0) {
                        cols[q] = col;
                        --sp.unclaimed;
                    }
                }
            }
            scan = wanted > 0 && unclaimed;
            if (scan) {
                // The kept rows change: no slot noted holds any more.
                free_unclaimed_slots(cols, sp.SP_VALUES.data() + f, length);
                memory.forget();
                noting = false;
            }
        }
        const bool added = add_row_terms(i, r, [&](std::int32_t j, std::int64_t s) -> std::int64_t {
            std::int64_t& slot = look.slot[static_cast<std::size_t>(look.of_dof[static_cast<std::size_t>(j - 1)])];
            if (slot < 0) {
                // A column new to the row claims the first free slot.
                if (free_slot >= length) {
                    out.failed(i, "the sparse row of equation " + std::to_string(r) + " has no room for column " +
                                      std::to_string(s));
                    return -1;
                }
                slot = free_slot;
                cols[slot] = static_cast<std::int32_t>(s);
                while (free_slot < length && cols[free_slot] != 0) ++free_slot;
            }
            ++memory.scanned[2];
            if (noting) memory.slots.push_back(static_cast<std::int32_t>(f + slot));
            return f + slot;
        });
        if (!added) return false;
    }
    return true;
}

// The lookup of the sparse assembly for the additions made at once.
SparseLookup at_once_lookup;

// One element's terms added to its rows, on the storage in use.
bool add_rows(std::span<const std::int32_t> diag_addr, std::span<const double> k, std::span<const std::int32_t> lm,
              std::int32_t n, SparseLookup& look, RowAdds& out) {
    if (driver::SOLVER_CONTROL.sparse == 1) return sparse_rows(diag_addr, k, lm, n, look, out);
    return skyline_rows(diag_addr, k, lm, n, out);
}

// The element matrices kept while a DeferredStiffness is open: their values
// and location vectors one after another, and where each one's lie; or,
// for a matrix and location vector in storage lent for the purpose, where
// they lie there.
struct KeptMatrix {
    std::span<const std::int32_t> diag_addr;
    std::size_t k_at = 0, lm_at = 0;
    std::int32_t n = 0;
    const double* lent_k = nullptr;  // set: the matrix and location vector are in lent storage
    const std::int32_t* lent_lm = nullptr;
};
struct KeptMatrices {
    bool open = false;
    std::vector<double> k;
    std::vector<std::int32_t> lm;
    std::vector<KeptMatrix> matrices;
    std::span<const double> lent_k;  // storage lent for the next matrices
    std::span<const std::int32_t> lent_lm;

    void clear() {
        k.clear();
        lm.clear();
        matrices.clear();
        lent_k = {};
        lent_lm = {};
    }
    std::span<const double> k_of(const KeptMatrix& e) const {
        return {e.lent_k != nullptr ? e.lent_k : k.data() + e.k_at, packed_size(e.n)};
    }
    std::span<const std::int32_t> lm_of(const KeptMatrix& e) const {
        return {e.lent_lm != nullptr ? e.lent_lm : lm.data() + e.lm_at, static_cast<std::size_t>(e.n)};
    }
};
KeptMatrices kept;

// Kept matrices handed over (DeferredStiffness::hand_over): added one
// after the other by one thread, with a lookup of its own, while the loop's
// thread goes on. One hand-over at a time: the next waits for this one, so
// the terms of every stored word still come in the order of the ASM_KBLOCK
// calls.
struct Behind {
    enum class State { added, waiting, adding };
    KeptMatrices matrices;
    SparseLookup look;
    RowAdds adds;
    bool handed = false;  // `matrices` handed over, not yet waited for
    std::mutex mutex;
    std::condition_variable done;
    State state = State::added;  // of `matrices` (under `mutex`)

    // Adds the matrices when no thread has started on them; returns whether
    // this one did.
    bool add_if_waiting() {
        {
            std::lock_guard lock(mutex);
            if (state != State::waiting) return false;
            state = State::adding;
        }
        for (const auto& e : matrices.matrices) {
            if (!add_rows(e.diag_addr, matrices.k_of(e), matrices.lm_of(e), e.n, look, adds)) break;
        }
        {
            std::lock_guard lock(mutex);
            state = State::added;
        }
        done.notify_one();
        return true;
    }
};
Behind behind;

// Waits for the matrices handed over, if any, and lets their storage go. A
// thread that was to add them and has not started yet (woken late, or not
// given a processor) leaves them to this one, which adds them instead of
// sleeping.
bool wait_behind() noexcept {
    if (!behind.handed) return false;
    if (!behind.add_if_waiting()) {
        std::unique_lock lock(behind.mutex);
        behind.done.wait(lock, [] { return behind.state == Behind::State::added; });
    }
    behind.handed = false;
    behind.matrices.clear();
    return true;
}

// Waits for the matrices handed over, takes their largest diagonal into
// MAX_DIAG and returns their fault (empty: none).
std::string join_behind() {
    if (!wait_behind()) return {};
    if (behind.adds.scan) ELEM_LOOP.MAX_DIAG = behind.adds.max_diag;
    return behind.adds.fault_at != 0 ? std::move(behind.adds.fault) : std::string{};
}

} // namespace

void DEFERRED_STIFFNESS_WAIT() {
    if (std::string fault = join_behind(); !fault.empty()) assembly_fault(fault);
}

void DEFERRED_STIFFNESS_FORGET() noexcept { wait_behind(); }

DeferredStiffness::DeferredStiffness() {
    kept.clear();
    kept.open = true;
}

DeferredStiffness::~DeferredStiffness() {
    kept.open = false;
    kept.clear();
}

void DeferredStiffness::lend(std::span<const double> k, std::span<const std::int32_t> lm) {
    kept.lent_k = k;
    kept.lent_lm = lm;
}

bool DeferredStiffness::hand_over() {
    DEFERRED_STIFFNESS_WAIT();
    if (kept.matrices.empty()) return false;
    std::swap(kept.matrices, behind.matrices.matrices);
    std::swap(kept.k, behind.matrices.k);
    std::swap(kept.lm, behind.matrices.lm);
    kept.clear();
    behind.adds = RowAdds{};
    behind.adds.scan = ELEM_LOOP.DIAG_SCAN == 1;
    behind.adds.max_diag = ELEM_LOOP.MAX_DIAG;
    {
        std::lock_guard lock(behind.mutex);
        behind.state = Behind::State::waiting;
    }
    behind.handed = true;
    return true;
}

void DEFERRED_STIFFNESS_ADD() { behind.add_if_waiting(); }

void ASM_KBLOCK(std::span<const std::int32_t> diag_addr, std::span<const double> k, std::span<const std::int32_t> lm,
                std::int32_t n) {
    n = static_cast<std::int32_t>(count_of(n, lm.size()));
    if (n == 0 || k.size() < packed_size(n)) return;
    if (element_by_element()) {
        repack_by_columns(k, n);
        ELEM_BUFFERS.ELEM_ORDER = n;
        return;
    }
    if (kept.open) {
        // Whether count words from first lie in the storage (std::less: a
        // total order over pointers into different arrays too).
        const auto within = [](const auto* first, std::size_t count, const auto& storage) {
            using Pointer = decltype(first);
            const std::less<Pointer> before;
            return !storage.empty() && count <= storage.size() && !before(first, storage.data()) &&
                   !before(storage.data() + (storage.size() - count), first);
        };
        const std::size_t terms = packed_size(n);
        if (within(k.data(), terms, kept.lent_k) && within(lm.data(), static_cast<std::size_t>(n), kept.lent_lm)) {
            kept.matrices.push_back({diag_addr, 0, 0, n, k.data(), lm.data()});
        } else {
            kept.matrices.push_back({diag_addr, kept.k.size(), kept.lm.size(), n});
            kept.k.insert(kept.k.end(), k.begin(), k.begin() + static_cast<std::ptrdiff_t>(terms));
            kept.lm.insert(kept.lm.end(), lm.begin(), lm.begin() + n);
        }
        return;
    }
    DEFERRED_STIFFNESS_WAIT();
    auto& loop = ELEM_LOOP;
    RowAdds out;
    out.scan = loop.DIAG_SCAN == 1;
    out.max_diag = loop.MAX_DIAG;
    if (!add_rows(diag_addr, k, lm, n, at_once_lookup, out)) assembly_fault(out.fault);
    loop.MAX_DIAG = out.max_diag;
}

bool SORTED_ROWS_KEPT() {
    const auto& ec = EQUATION_CONTROL;
    const auto& sc = driver::SOLVER_CONTROL;
    return sc.sparse == 1 && sc.iterative == 0 && ec.EBE_PASS_ON == 0 && ec.INDEX_COPY_ON == 0 &&
           driver::LOAD_STEP_CTL.RAYLEIGH_FLAG != 2 && driver::STEP_STATE.INTEGRATION_SCHEME != 3 &&
           contact::S2S_CONTROL.contact_present <= 0 && contact::S2S_CONTROL.bonded_sets <= 0;
}

void SPARSE_ASSEMBLY_START() {
    auto& memory = slot_memory;
    // An assembly that did not come to its end (a fault) leaves nothing that holds.
    if (memory.mode != SlotMemory::Mode::off || !SPARSE_STORE.rows_kept) memory.forget();
    memory.scanned_before = memory.scanned;
    memory.scanned = {};
    if (!SPARSE_STORE.rows_kept) return;
    memory.next = 0;
    if (memory.valid) {
        memory.mode = SlotMemory::Mode::take;
    } else {
        memory.additions.clear();
        memory.lms.clear();
        memory.slots.clear();
        memory.additions.reserve(memory.scanned_before[0]);
        memory.lms.reserve(memory.scanned_before[1]);
        memory.slots.reserve(memory.scanned_before[2]);
        memory.mode = SlotMemory::Mode::note;
    }
}

void FREE_UNCLAIMED_COLUMNS() {
    DEFERRED_STIFFNESS_WAIT();
    auto& sp = SPARSE_STORE;
    if (sp.unclaimed != 0) {
        std::int32_t* const cols = sp.SP_INDEX.data();
        for (std::size_t q = 0; q < sp.SP_INDEX.size(); ++q)
            if (cols[q] < 0) cols[q] = 0;
        sp.unclaimed = 0;
        sp.kept_whole = false;
    }
    // The slots noted hold for the next assembly when the kept rows stay
    // what they were.
    auto& memory = slot_memory;
    if (memory.mode != SlotMemory::Mode::off) {
        memory.mode = SlotMemory::Mode::off;
        memory.valid = sp.kept_whole;
        if (!memory.valid) {
            memory.forget();
        } else {
            // Kept for the run: no room beyond what they hold.
            memory.additions.shrink_to_fit();
            memory.lms.shrink_to_fit();
            memory.slots.shrink_to_fit();
        }
    }
}

void IN_BLOCK(std::int32_t& skip, std::span<const std::int32_t> lm, std::int32_t n, std::int32_t first,
              std::int32_t last) {
    auto& upd = driver::ELEM_UPDATE_CTL;
    const std::size_t count = count_of(n, lm.size());
    if (ELEM_LOOP.STIFF_KEEP < 1) {
        upd.ELEM_ACTIVE = 1;
        bool none_in_range = true, none_beyond = true;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t e = lm[i];
            if (e >= first && e <= last && e >= 1 && e <= neq()) none_in_range = false;
            if (e > last && e <= neq() && e >= 1) none_beyond = false;
        }
        upd.ELEM_LAST_BLOCK = none_beyond ? -1 : 0;
        // An element without free equations is handled once, with the first block.
        if (first == 1 && none_in_range && none_beyond)
            skip = 0;
        else
            skip = none_in_range ? -1 : 0;
        return;
    }
    upd.ELEM_ACTIVE = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (lm[i] > 0) upd.ELEM_ACTIVE = 1;
}

void ASM_FINT(std::span<double> force, std::span<const std::int32_t> lm, std::int32_t stiff_keep, std::int32_t n,
              std::span<const double> fe) {
    const std::size_t count = std::min(count_of(n, lm.size()), fe.size());
    const auto& upd = driver::ELEM_UPDATE_CTL;
    const bool nonlinear = driver::STEP_STATE.NONLINEAR != 0;
    if (!nonlinear && upd.STIFF_UPDATE_CODE == 0) return;
    const auto subtract = [&](std::span<double> target, std::span<const double> values) {
        for (std::size_t i = 0; i < count && i < values.size(); ++i) {
            const std::int64_t r = lm[i];
            const bool take = stiff_keep < 1 ? (r >= 1 && r <= neq()) : r > 0;
            if (take && static_cast<std::size_t>(r) <= target.size()) target[static_cast<std::size_t>(r - 1)] -= values[i];
        }
    };
    subtract(force, fe);
    if (nonlinear) {
        if (EQUATION_CONTROL.EBE_PASS_ON != 0) {
            auto& ev = ELEM_BUFFERS.ELEM_VECTOR;
            if (ev.size() < count) ev.resize(count, 0.0);
            for (std::size_t i = 0; i < count; ++i) ev[i] -= fe[i];
        } else if (driver::SOLVER_CONTROL.iterative != 0 && stiff_keep < 1) {
            ELEM_DIAG_STORE(force, lm, static_cast<std::int32_t>(count), EQUATION_CONTROL.EBE_PASS_ON);
        }
    }
    if (ELEM_BUFFERS.ELEM2_FLAG != 0) subtract(driver::VECTORS.DIR_SAVE, ELEM_BUFFERS.ELEM2_VEC);
    auto& table = connectors::CNODE_TABLE.entries;
    if (upd.STIFF_UPDATE_CODE != 0 && stiff_keep != 0 && !table.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t r = lm[i];
            if (r == 0) continue;
            for (auto& entry : table)
                for (std::size_t slot = 0; slot < entry.dofs.size(); ++slot)
                    if (std::abs(entry.dofs[slot]) == std::abs(r)) entry.forces[slot] += fe[i];
        }
    }
}

void ASM_ADD(std::span<double> global, std::span<const std::int32_t> lm, std::span<const double> fe, std::int32_t n) {
    const std::size_t count = std::min(count_of(n, lm.size()), fe.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t r = lm[i];
        if (r > 0 && static_cast<std::size_t>(r) <= global.size()) global[static_cast<std::size_t>(r - 1)] += fe[i];
    }
}

namespace {

// The displacements of the state that the element histories hold while a
// step opens: the previous slot of the store (read once per step).
struct HistoryStart {
    std::vector<double> u;
    std::int32_t step = -1, slot = 0;
};
HistoryStart history_start;

const std::vector<double>& history_start_displacements() {
    auto& h = history_start;
    const auto& ls = driver::LOAD_STORE;
    const std::int32_t step = driver::STEP_STATE.global_step;
    if (h.step != step || h.slot != ls.slot_previous) {
        const std::int32_t n = driver::LOAD_COUNTS.VEC_LEN;
        h.u.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
        if (n > 0 && ls.slot_previous > 0) driver::VEC_READ(h.u.data(), n, ls.slot_previous);
        h.step = step;
        h.slot = ls.slot_previous;
    }
    return h.u;
}

} // namespace

void GATHER_DU(std::span<const std::int32_t> lm, std::int32_t n, std::span<double> out, std::int32_t mode) {
    // Kind 4 is the increment since the state that the element histories
    // hold. The histories are written in the pass that opens a step
    // (iteration 0, outside the stress pass), from the displacements of the
    // last converged step, over the state of the step before it; there the
    // increment of kind 2 is zero, and kind 4 is the last converged step's
    // increment. In the other passes kind 4 is kind 2.
    if (mode == 4) {
        const bool opening = ELEM_LOOP.ITER_COUNT == 0 && driver::STEP_STATE.STRESS_PASS_KIND == 0 &&
                             driver::STEP_STATE.INTEGRATION_SCHEME != 3;
        if (!opening) {
            GATHER_DU(lm, n, out, 2);
            return;
        }
        const auto& start = history_start_displacements();
        const auto& cur = driver::VECTORS.DISP_CUR;
        const std::size_t count = std::min(count_of(n, lm.size()), out.size());
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t r = lm[i];
            if (r <= 0) continue;
            const auto k = static_cast<std::size_t>(r - 1);
            const double u = (k < cur.size() ? cur[k] : 0.0) - (k < start.size() ? start[k] : 0.0);
            out[i] = std::fabs(u) <= 1e-50 ? 0.0 : u;
        }
        return;
    }
    // Kind 0 is the element's displacement vector: the current total
    // displacements. The element and material routines form total strains
    // from it and keep what depends on the path in their history records
    // (an increment since the last converged state would lose every earlier
    // step's share, and is zero where the history is written).
    const bool totals = mode == 0;
    if (mode == 0) mode = 2;
    auto& v = driver::VECTORS;
    const std::size_t count = std::min(count_of(n, lm.size()), out.size());
    if (mode == 2 && driver::STEP_STATE.INTEGRATION_SCHEME != 3 && ELEM_LOOP.ITER_COUNT <= 1 &&
        ELEM_LOOP.ref_selector != 1) {
        ELEM_LOOP.ref_selector = 1;
        if (const std::int32_t record = driver::DISP_SLOT_RECORD(1); record > 0)
            driver::VEC_READ(v.DISP_REF.data(), static_cast<std::int32_t>(v.DISP_REF.size()), record);
    }
    if (mode == 3 && LDS_READ_FLAGS.velocity != 0) {
        driver::VEC_READ(v.VEL_ACC.data(), driver::LOAD_COUNTS.VEC_LEN, driver::lds_records().velocity());
        LDS_READ_FLAGS.velocity = 0;
    }
    const auto at = [](const auto& vec, std::int64_t r) -> double {
        return r >= 1 && static_cast<std::size_t>(r) <= vec.size() ? static_cast<double>(vec[static_cast<std::size_t>(r - 1)])
                                                                    : 0.0;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t r = lm[i];
        if (r <= 0) continue;
        double u = 0.0;
        if (mode == 1)
            u = at(v.DISP_DIR, r);
        else if (mode == 2)
            u = totals ? TOTAL_DISPLACEMENT(r) : at(v.DISP_CUR, r) - at(v.DISP_REF, r);
        else if (mode == 3)
            u = at(v.VEL_ACC, r);
        out[i] = std::fabs(u) <= 1e-50 ? 0.0 : u;
    }
}

double TOTAL_DISPLACEMENT(std::int64_t equation) {
    const auto& cur = driver::VECTORS.DISP_CUR;
    const double u = equation >= 1 && static_cast<std::size_t>(equation) <= cur.size()
                         ? static_cast<double>(cur[static_cast<std::size_t>(equation - 1)])
                         : 0.0;
    return std::fabs(u) <= 1e-50 ? 0.0 : u;
}

void DYN_VECTORS(std::span<const std::int32_t> lm, std::int32_t n, std::span<double> velocity,
                 std::span<double> acceleration, std::int32_t iteration_flag) {
    auto& v = driver::VECTORS;
    const auto& st = driver::STEP_STATE;
    const std::int64_t m = v.M;
    if (driver::SOLVER_CONTROL.iterative == 0) {
        if (LDS_READ_FLAGS.velocity != 0) {
            driver::VEC_READ(v.VEL_ACC.data(), driver::LOAD_COUNTS.VEC_LEN, driver::lds_records().velocity());
            LDS_READ_FLAGS.velocity = 0;
        }
        if (LDS_READ_FLAGS.acceleration != 0 && static_cast<std::int64_t>(v.VEL_ACC.size()) >= 2 * m) {
            driver::VEC_READ(v.VEL_ACC.data() + m, driver::LOAD_COUNTS.VEC_LEN, driver::lds_records().acceleration());
            LDS_READ_FLAGS.acceleration = 0;
        }
    }
    const std::size_t count = std::min({count_of(n, lm.size()), velocity.size(), acceleration.size()});
    const auto& c = st.c;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t r = lm[i];
        if (r <= 0) continue;
        const auto k = static_cast<std::size_t>(r - 1);
        const double vs = k < v.VEL_ACC.size() ? v.VEL_ACC[k] : 0.0;
        const double as = static_cast<std::size_t>(m) + k < v.VEL_ACC.size() ? v.VEL_ACC[static_cast<std::size_t>(m) + k] : 0.0;
        if (iteration_flag != 0 && ELEM_LOOP.ITER_COUNT != 0) {
            const double du = (k < v.DISP_CUR.size() ? v.DISP_CUR[k] : 0.0) - (k < v.DISP_REF.size() ? v.DISP_REF[k] : 0.0);
            const double a = c[6] * du + c[7] * vs + c[8] * as;
            acceleration[i] = a;
            velocity[i] = st.INTEGRATION_SCHEME == 1 ? (a + as) * c[9] + vs : a * c[10] + vs + as * c[9];
        } else {
            velocity[i] = vs;
            acceleration[i] = as;
        }
    }
}

void REF_STATE(std::int32_t mode, std::int32_t selector) {
    if (mode != 2) return;
    auto& loop = ELEM_LOOP;
    if (loop.ITER_COUNT > 1 || selector == loop.ref_selector) return;
    loop.ref_selector = selector;
    auto& v = driver::VECTORS;
    if (selector == 0 && driver::STEP_STATE.STRESS_PASS_KIND >= 1) {
        std::copy(v.DISP_CUR.begin(), v.DISP_CUR.begin() + static_cast<std::ptrdiff_t>(std::min(v.DISP_CUR.size(), v.DISP_REF.size())),
                  v.DISP_REF.begin());
        return;
    }
    const std::int32_t which = selector == 1 && driver::STEP_STATE.STRESS_PASS_KIND < 1 ? 1 : 0;
    if (const std::int32_t record = driver::DISP_SLOT_RECORD(which); record > 0)
        driver::VEC_READ(v.DISP_REF.data(), static_cast<std::int32_t>(v.DISP_REF.size()), record);
}

void EFF_LOAD_I(std::span<double> force, std::span<double> second, std::span<float> node_data,
                std::span<float> mass_scratch, std::span<float> load_scratch, std::int32_t /*option*/) {
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const bool central = driver::STEP_STATE.INTEGRATION_SCHEME == 3;
    if (!(central && ELEM_LOOP.ITER_COUNT > 1)) std::fill(second.begin(), second.end(), 0.0);
    if (ac.rotation_load == 0 || ac.SOLUTION_CONTROL_MODE != 0) return;
    auto& v = driver::VECTORS;
    std::fill(load_scratch.begin(), load_scratch.end(), 0.0f);
    driver::INERTIA_LOAD_VEC(load_scratch, v.DISP_CUR, driver::STEP_STATE.RUN_STEP);
    (void)node_data;
    if (LDS_READ_FLAGS.mass != 0) {
        driver::VEC_READ(mass_scratch.data(), static_cast<std::int32_t>(mass_scratch.size()),
                         driver::lds_records().mass());
        LDS_READ_FLAGS.mass = 0;
    }
    const std::size_t count = std::min({force.size(), mass_scratch.size(), load_scratch.size()});
    for (std::size_t i = 0; i < count; ++i) {
        const double product = static_cast<double>(mass_scratch[i]) * static_cast<double>(load_scratch[i]);
        force[i] += product;
        if (!central && i < second.size()) second[i] += product;
    }
}

} // namespace solver::equations
