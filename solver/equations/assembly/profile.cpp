// The skyline profile and the sparse row structure.
#include "solver/equations/assembly/profile.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <span>
#include <vector>

#include "common/run_hooks.h"
#include "common/worker_pool.h"
#include "common/zeroed_array.h"
#include "modeldb/master_control.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/sparse/vss.h"
#include "solver/shell/message_boxes.h"

namespace solver::equations {
namespace {

constexpr std::int64_t ADDRESS_LIMIT = 2'000'000'000;
// Slots of a compact row, its own slot included: room for the couplings of
// the usual solid and shell meshes, a quarter of the cache lines of the
// full width.
constexpr std::int64_t COMPACT_ROW_SLOTS = 64;

std::span<std::int32_t> diag_addr() { return driver::VECTORS.DIAG_ADDR; }

std::int64_t row_start(std::int64_t r) { return driver::VECTORS.DIAG_ADDR[static_cast<std::size_t>(r - 1)]; }

[[noreturn]] void out_of_memory() {
    common::run_hooks().text_box("Unable to allocate memory", 2);
    driver::RUN_END();
}

// Makes room for the overflow columns of some rows: each such row grows by
// its overflow count at its end, and every later row moves up by the growth
// of the rows before it.
void widen_rows(const std::map<std::int32_t, std::vector<std::int32_t>>& overflow) {
    auto& sp = SPARSE_STORE;
    auto da = diag_addr();
    const std::int32_t n = EQUATION_NUMBERS.NEQ;
    std::int64_t total = 0;
    for (const auto& [row, cols] : overflow) total += static_cast<std::int64_t>(cols.size());
    const std::int64_t old_end = row_start(n + 1);  // one past the last address
    if (old_end - 1 + total > ADDRESS_LIMIT) {
        shell::MSG_BOX(10243, {}, 2);
        driver::RUN_END();
    }
    try {
        sp.SP_COLS.resize(static_cast<std::size_t>(old_end - 1 + total), 0);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
    const std::int32_t first_row = overflow.begin()->first;
    // Shift of row r: the overflow counts of the rows before it.
    std::int64_t shift = total;
    auto it = overflow.end();
    for (std::int32_t r = n; r >= first_row; --r) {
        const std::vector<std::int32_t>* extra = nullptr;
        if (it != overflow.begin() && std::prev(it)->first == r) {
            --it;
            extra = &it->second;
            shift -= static_cast<std::int64_t>(extra->size());
        }
        const std::int64_t a = row_start(r), b = row_start(r + 1);  // old slots [a, b)
        if (shift > 0)
            std::copy_backward(sp.SP_COLS.begin() + (a - 1), sp.SP_COLS.begin() + (b - 1),
                               sp.SP_COLS.begin() + (b - 1 + shift));
        if (extra)
            std::copy(extra->begin(), extra->end(), sp.SP_COLS.begin() + (b - 1 + shift));
    }
    // New row starts.
    std::int64_t grown = 0;
    it = overflow.begin();
    for (std::int32_t r = first_row; r <= n; ++r) {
        const std::int64_t old = da[static_cast<std::size_t>(r - 1)];
        da[static_cast<std::size_t>(r - 1)] = static_cast<std::int32_t>(old + grown);
        if (it != overflow.end() && it->first == r) {
            grown += static_cast<std::int64_t>(it->second.size());
            ++it;
        }
    }
    da[static_cast<std::size_t>(n)] = static_cast<std::int32_t>(old_end + total);
    sp.SP_HIGH = std::max<std::int64_t>(sp.SP_HIGH, old_end - 1 + total);
}

// Equations from which the sparse solver's analysis starts ahead, beside the
// element passes, on runs of several threads: below, the analysis takes a few
// milliseconds and a thread would gain nothing.
constexpr std::int32_t ANALYSE_AHEAD_EQUATIONS = 2000;

// The columns of every row as the assembly claims them (the row's non-zero
// slots after its own, then its further columns) in ascending order, and
// each row's count: the structure the sparse solver is given once the
// matrix is assembled. `starts` holds the 1-based first slot of each row and
// one past the last. False when a row holds a column outside the rows after
// it or one twice (the assembly then stops the run itself).
bool sorted_row_structure(std::span<const std::int32_t> slots,
                          const std::unordered_map<std::int32_t, std::vector<std::int32_t>>& more,
                          std::span<const std::int32_t> starts, std::vector<int>& row_lengths,
                          vss::ScratchVector<int>& columns) {
    const auto neq = static_cast<std::int32_t>(starts.size()) - 1;
    const auto further = [&](std::int32_t r) -> const std::vector<std::int32_t>* {
        const auto it = more.find(r);
        return it == more.end() ? nullptr : &it->second;
    };
    // The counts first, so that the columns are written once, in place.
    row_lengths.assign(static_cast<std::size_t>(neq), 0);
    std::size_t total = 0;
    for (std::int32_t r = 1; r <= neq; ++r) {
        std::size_t count = 0;
        for (std::int64_t slot = starts[static_cast<std::size_t>(r - 1)] + 1; slot < starts[static_cast<std::size_t>(r)];
             ++slot)
            count += slots[static_cast<std::size_t>(slot - 1)] != 0 ? 1 : 0;
        if (const auto* extra = further(r)) count += extra->size();
        row_lengths[static_cast<std::size_t>(r - 1)] = static_cast<int>(count);
        total += count;
    }
    columns.resize(total);
    auto out = columns.begin();
    for (std::int32_t r = 1; r <= neq; ++r) {
        const auto row = out;
        for (std::int64_t slot = starts[static_cast<std::size_t>(r - 1)] + 1; slot < starts[static_cast<std::size_t>(r)];
             ++slot)
            if (const std::int32_t c = slots[static_cast<std::size_t>(slot - 1)]; c != 0) *out++ = c;
        if (const auto* extra = further(r)) out = std::copy(extra->begin(), extra->end(), out);
        std::sort(row, out);
        if (row != out && (*row <= r || *(out - 1) > neq)) return false;
        if (std::adjacent_find(row, out) != out) return false;
    }
    return true;
}

} // namespace

void PROFILE_ADD(std::span<std::int32_t> heights, std::int32_t dof_count, std::span<const std::int32_t> lm,
                 std::int32_t& lowest, std::int32_t& highest) {
    const auto neq = static_cast<std::int64_t>(heights.size());
    const auto n = std::min<std::size_t>(dof_count > 0 ? static_cast<std::size_t>(dof_count) : 0, lm.size());
    std::int32_t a = 10'000'000;
    for (std::size_t i = 0; i < n; ++i)
        if (lm[i] >= 1 && lm[i] <= neq) a = std::min(a, lm[i]);
    lowest = std::min(lowest, a);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t e = lm[i];
        if (e < 1 || e > neq) continue;
        highest = std::max(highest, e);
        auto& h = heights[static_cast<std::size_t>(e) - 1];
        h = std::max(h, e - a);
    }
    if (driver::SOLVER_CONTROL.sparse == 1) SP_ROWS_ADD(lm, static_cast<std::int32_t>(n));
}

void SP_ROWS_ADD(std::span<const std::int32_t> lm, std::int32_t dof_count) {
    auto& sp = SPARSE_STORE;
    const std::int32_t neq = EQUATION_NUMBERS.NEQ;
    if (sp.SP_COLS.empty() || static_cast<std::int64_t>(diag_addr().size()) <= neq) return;
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(dof_count, 0)), lm.size());
    // The element's free equations, ascending, each once (a scratch list
    // kept from element to element).
    static std::vector<std::int32_t> list;
    list.clear();
    for (std::size_t i = 0; i < n; ++i)
        if (lm[i] >= 1 && lm[i] <= neq) list.push_back(lm[i]);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());

    std::map<std::int32_t, std::vector<std::int32_t>> overflow;
    // Position (from 1) in the list of each of its equations, 0 for every
    // other equation: kept from element to element, cleared after each.
    static std::vector<std::uint32_t> position;
    if (position.size() < static_cast<std::size_t>(neq) + 1) position.assign(static_cast<std::size_t>(neq) + 1, 0);
    for (std::size_t q = 0; q < list.size(); ++q) position[static_cast<std::size_t>(list[q])] = static_cast<std::uint32_t>(q + 1);
    struct Forget {
        const std::vector<std::int32_t>& list;
        ~Forget() {
            for (const std::int32_t e : list) position[static_cast<std::size_t>(e)] = 0;
        }
    } const forget{list};
    static std::vector<std::uint8_t> found;
    for (std::size_t p = list.size(); p-- > 0;) {
        const std::int32_t e = list[p];
        const std::int64_t first = row_start(e), next = row_start(e + 1);
        // The columns of row e: the later entries of the list, ascending.
        const auto later = std::span<const std::int32_t>(list).subspan(p + 1);
        if (later.empty()) continue;
        found.assign(later.size(), 0);
        // One scan over the row's slots from its second marks the columns
        // it holds; it ends at the first free slot (the claimed slots come
        // first) or once every column is found.
        std::size_t missing = later.size();
        std::int64_t slot = first + 1;
        for (; slot < next && missing > 0; ++slot) {
            const std::int32_t col = sp.SP_COLS[static_cast<std::size_t>(slot - 1)];
            if (col == 0) break;
            // A column of the list after entry p is one of row e's.
            const std::uint32_t at = col >= 1 && col <= neq ? position[static_cast<std::size_t>(col)] : 0;
            if (at <= p + 1) continue;
            auto& mark = found[at - p - 2];
            if (mark == 0) --missing;
            mark = 1;
        }
        if (missing == 0) continue;
        // The columns not yet in the row claim its free slots in ascending
        // order; those beyond the row's room go to its overflow.
        for (std::size_t q = 0; q < later.size(); ++q) {
            if (found[q] != 0) continue;
            const std::int32_t s = later[q];
            while (slot < next && sp.SP_COLS[static_cast<std::size_t>(slot - 1)] != 0) ++slot;
            if (slot < next) {
                sp.SP_COLS[static_cast<std::size_t>(slot - 1)] = s;
                sp.SP_HIGH = std::max(sp.SP_HIGH, slot);
                ++slot;
                continue;
            }
            auto& extra = sp.compact_rows ? sp.more_columns[e] : overflow[e];
            if (std::find(extra.begin(), extra.end(), s) == extra.end()) extra.push_back(s);
        }
    }
    if (!overflow.empty()) widen_rows(overflow);
}

void INISPA(std::int32_t mode) {
    auto& ec = EQUATION_CONTROL;
    auto& sp = SPARSE_STORE;
    const std::int32_t neq = EQUATION_NUMBERS.NEQ;
    auto da = diag_addr();
    const bool coupled = contact::S2S_CONTROL.bonded_sets > 0 || contact::S2S_CONTROL.contact_present > 0;
    if (mode == 1) {
        ec.sparse_mode_word = 4;
        ec.stats.pivot_limit = -1.0e6;
        ec.stats.det_sign = 0.0;
        ec.stats.energy_sum = 0.0;
        ec.stats.det_sign_request = 0;
        ec.stats.energy_request = 0;
        ec.stats.neg_pivot_flag = 0;
        ec.INDEX_COPY_ON = 0;
        ec.LAST_JOB = 3;
        std::int64_t w = driver::AVAIL_MEMORY_WORDS();
        w = (coupled || w <= 50'000'000) ? w / 2 : w - 50'000'000;
        sp.structure_words = w;
        driver::trace("INISPA(10): MAXKR ", w);
        if (neq < 1 || static_cast<std::int64_t>(da.size()) <= neq) return;
        std::int64_t length = ((std::int64_t{neq} / 2) * (std::int64_t{neq} + 1) + 250) / 8 * 8;
        if (length >= w || length <= 7) length = w;
        std::int64_t width = std::clamp<std::int64_t>(length / neq, 1, 250);
        // Without contact or bonds the rows start compact (see SparseStore).
        sp.compact_rows = !coupled;
        sp.more_columns.clear();
        if (sp.compact_rows) width = std::min(width, COMPACT_ROW_SLOTS);
        // Only the slots the rows take are allocated (not the whole
        // structure length): the rows grow when an element needs more.
        std::int64_t used = 0;
        for (std::int64_t r = 1; r <= neq; ++r) used += std::min<std::int64_t>(width, neq - r + 1);
        if (used > ADDRESS_LIMIT) {
            shell::MSG_BOX(10243, {}, 2);
            driver::RUN_END();
        }
        try {
            // Slots of a large block take whole huge pages: a last part
            // shorter than half a huge page would stay in 4 KiB pages, each
            // a page fault of its own when the slots are zeroed.
            const std::size_t bytes = static_cast<std::size_t>(used) * sizeof(std::int32_t);
            if (bytes >= common::LARGE_BLOCK_BYTES)
                sp.SP_COLS.reserve((bytes + common::HUGE_PAGE_BYTES - 1) / common::HUGE_PAGE_BYTES *
                                   common::HUGE_PAGE_BYTES / sizeof(std::int32_t));
            // Large fresh slots (two huge pages and more) have their pages
            // supplied side by side on the workers, idle in the set-up, before
            // this thread writes them.
            if (const int threads = common::worker_threads(); threads >= 2 && bytes >= 2 * common::HUGE_PAGE_BYTES)
                common::supply_pages_side_by_side(sp.SP_COLS.data(), bytes, threads);
            sp.SP_COLS.assign(static_cast<std::size_t>(used), 0);
        } catch (const std::bad_alloc&) {
            out_of_memory();
        }
        std::int64_t at = 1;
        for (std::int64_t r = 1; r <= neq; ++r) {
            da[static_cast<std::size_t>(r - 1)] = static_cast<std::int32_t>(at);
            sp.SP_COLS[static_cast<std::size_t>(at - 1)] = static_cast<std::int32_t>(r);
            at += std::min<std::int64_t>(width, neq - r + 1);
        }
        da[static_cast<std::size_t>(neq)] = static_cast<std::int32_t>(at);
        sp.SP_HIGH = 0;
        return;
    }
    if (mode != 2 || neq < 1 || sp.SP_COLS.empty() || static_cast<std::int64_t>(da.size()) <= neq) return;
    // The slots as the rows held them, for the analysis started ahead below.
    const bool ahead = sp.compact_rows && neq >= ANALYSE_AHEAD_EQUATIONS && common::worker_threads() >= 2;
    std::vector<std::int32_t> old_starts;
    if (ahead) old_starts.assign(da.begin(), da.begin() + neq + 1);
    // Keep the non-zero slots after each row's own (diagonal) slot.
    std::int64_t out = 0, longest = 0;
    std::int64_t next_old = row_start(1);
    for (std::int32_t r = 1; r <= neq; ++r) {
        const std::int64_t a = next_old, b = row_start(r + 1);
        next_old = b;
        da[static_cast<std::size_t>(r - 1)] = static_cast<std::int32_t>(out + 1);
        std::int64_t kept = 0;
        for (std::int64_t slot = a + 1; slot < b; ++slot)
            if (sp.SP_COLS[static_cast<std::size_t>(slot - 1)] != 0) ++kept;
        if (sp.compact_rows)
            if (const auto more = sp.more_columns.find(r); more != sp.more_columns.end())
                kept += static_cast<std::int64_t>(more->second.size());
        out += kept;
        if (out > ADDRESS_LIMIT) {
            shell::MSG_BOX(10243, {}, 2);
            driver::RUN_END();
        }
        longest = std::max(longest, kept);
    }
    da[static_cast<std::size_t>(neq)] = static_cast<std::int32_t>(out + 1);
    if (ahead) {
        // The slots go with the analysis, which sorts them on its own thread.
        vss::start_structure_analysis(
            [cols = std::move(sp.SP_COLS), more = std::move(sp.more_columns), starts = std::move(old_starts)](
                std::vector<int>& row_lengths, vss::ScratchVector<int>& columns) mutable {
                const bool made = sorted_row_structure(cols, more, starts, row_lengths, columns);
                // The slots are not needed again, and no array of their size
                // follows: their block goes back to the system with the
                // blocks kept so far instead of staying in the pool for the
                // rest of the run (it overlaps the first arrays of the
                // element passes, which raises the pool's bound).
                decltype(cols)().swap(cols);
                decltype(more)().swap(more);
                common::release_kept_blocks();
                return made;
            });
    }
    decltype(sp.SP_COLS)().swap(sp.SP_COLS);
    decltype(sp.more_columns)().swap(sp.more_columns);
    sp.compact_rows = false;
    sp.SP_NNZ = std::max<std::int64_t>(out, 1);
    sp.SP_LEN = neq + sp.SP_NNZ;
    sp.SP_MAXROW = static_cast<std::int32_t>(longest);
    driver::RUN_SIZES.NWK = sp.SP_LEN;
    driver::RUN_SIZES.MK = sp.SP_MAXROW + 1;
    // The storage the run must grant: a value and a column number per term.
    driver::SPARSE_ARRAYS.factor_length = 3 * sp.SP_LEN;
    driver::SPARSE_ARRAYS.total_length = driver::SPARSE_ARRAYS.factor_length;
    ec.values_marked = 1;
    if (driver::LOAD_STEP_CTL.RAYLEIGH_FLAG == 2) ec.DAMP_COPY_NEEDED = 1;
    if (modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE == 2) {
        ec.stats.det_sign_request = 1;
        ec.stats.energy_request = 1;
    }
    // The line search weighs its trials against the work of the solve (the
    // energy sum), as with the skyline solver; a constant in its place
    // turns the search backwards whenever a trial's work passes 1.
    if (modeldb::ANALYSIS_CONTROL.line_search == 1) ec.stats.energy_request = 1;
}

} // namespace solver::equations
