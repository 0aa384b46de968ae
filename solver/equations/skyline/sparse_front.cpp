// The sparse job interface, the row sort, the stiffness-vector product and
// the start-of-run step limits of the dynamic schemes.
#include "solver/equations/skyline/sparse_front.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"
#include "common/vector_kernels.h"
#include "common/worker_pool.h"
#include "modeldb/master_control.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/solution_control.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/skyline/skyline_solver.h"

namespace solver::equations {
namespace {

[[noreturn]] void list_line_and_end(const std::string& line) {
    driver::REPORT_UNIT().write(line);
    driver::RUN_END();
}

template <class T>
void make(std::vector<T>& v, std::size_t n) {
    try {
        v.assign(n, T{});
    } catch (const std::bad_alloc&) {
        common::run_hooks().text_box("Unable to allocate memory", 2);
        driver::RUN_END();
    }
}

// The arguments of the sparse solver's phases from the job arrays.
vss::VssArgs job_args(std::span<double> rhs) {
    auto& sp = SPARSE_STORE;
    auto& ec = EQUATION_CONTROL;
    vss::VssArgs a;
    a.n = EQUATION_NUMBERS.NEQ;
    a.nnz = sp.job_nnz;
    a.diagonal = sp.SP_DIAG;
    a.rhs = rhs;
    a.values = sp.SP_VALUES;
    a.row_lengths = {reinterpret_cast<int*>(sp.row_lengths.data()), sp.row_lengths.size()};
    auto& columns = ec.INDEX_COPY_ON != 0 && driver::LOAD_STEP_CTL.RAYLEIGH_FLAG == 2 ? sp.INDEX_COPY : sp.SP_INDEX;
    a.columns = {reinterpret_cast<int*>(columns.data()), columns.size()};
    a.solution = sp.solution;
    a.handle = &VSS_HANDLE();
    return a;
}

// One job of the sparse solver. The solver library ends a run it cannot go
// on with (a zero diagonal, a bad input matrix, a failed segment file) by
// showing its message and stopping; here that stop goes through the run end,
// so the final report, the status words and the step header are written as
// for every other error stop.
void run_job(int job, vss::VssArgs& a) {
    try {
        vss::VSS_JOB(job, a, EQUATION_CONTROL.stats);
    } catch (const common::RunStop& stop) {
        // The library showed its message on the screen; the report names it
        // too, since the run's last words point there.
        driver::report_line("");
        driver::report_line(std::string(" Error in the sparse solver: ") + stop.what());
        driver::SOLVER_CONTROL.element_stop = true;
        driver::RUN_END();
    }
}

void release_job_arrays() {
    auto& sp = SPARSE_STORE;
    std::vector<double>().swap(sp.scratch);
    std::vector<double>().swap(sp.solution);
    std::vector<std::int32_t>().swap(sp.row_lengths);
    sp.job_arrays = false;
    sp.factored = false;
}

} // namespace

void SPARSE_SOLVE(std::span<double> vector, std::span<const std::int32_t> diag_addr, std::int32_t job) {
    auto& ec = EQUATION_CONTROL;
    auto& sp = SPARSE_STORE;
    const std::int32_t neq = EQUATION_NUMBERS.NEQ;
    const bool damping = driver::LOAD_STEP_CTL.RAYLEIGH_FLAG == 2;
    if (job == 3 && ec.LAST_JOB == 3) return;
    if (neq < 1) {
        // Every degree of freedom is held: there is nothing to factorise and
        // the solution of the free equations is empty (the prescribed part
        // of the solution vector is filled by the caller).
        sp.job_arrays = job != 3;
        sp.factored = job != 3;
        ec.LAST_JOB = job;
        return;
    }
    if (job == 1) {
        if (damping) {
            std::vector<double>().swap(sp.damp_copy);
            ec.DAMP_COPY_MADE = 0;
            ec.DAMP_COPY_NEEDED = 1;
            ec.INDEX_COPY_ON = 1;
            sp.INDEX_COPY = sp.SP_INDEX;
        }
        VSS_HANDLE().clear();
        const auto n = static_cast<std::size_t>(std::max(neq, 0));
        make(sp.scratch, n);
        make(sp.solution, n);
        make(sp.row_lengths, n);
        std::vector<std::int32_t> marker;
        make(marker, n + 1);
        sp.job_arrays = true;
        FREE_UNCLAIMED_COLUMNS();
        auto& columns = ec.INDEX_COPY_ON != 0 && damping ? sp.INDEX_COPY : sp.SP_INDEX;
        std::int64_t terms = diag_addr[static_cast<std::size_t>(neq)] - diag_addr[0];
        if (sp.kept_whole && &columns == &sp.SP_INDEX) {
            // The rows are those the last sort left, sorted and full.
            for (std::int32_t d = 1; d <= neq; ++d)
                sp.row_lengths[static_cast<std::size_t>(d - 1)] =
                    diag_addr[static_cast<std::size_t>(d)] - diag_addr[static_cast<std::size_t>(d - 1)];
        } else {
            // Rows kept sorted come in order (but for those a new column
            // freed): no order is worth keeping then.
            terms = SP_ROW_SORT(sp.SP_VALUES, columns, sp.row_lengths, marker, diag_addr, neq, common::worker_threads(),
                                !sp.rows_kept);
        }
        sp.kept_whole = false;
        sp.job_nnz = static_cast<std::int32_t>(terms);
        // Rows left sorted and full in their own slots are kept for the next
        // assembly of the same rows.
        sp.sorted_starts.clear();
        if (&columns == &sp.SP_INDEX && SORTED_ROWS_KEPT() &&
            terms == diag_addr[static_cast<std::size_t>(neq)] - diag_addr[0])
            sp.sorted_starts.assign(diag_addr.begin(), diag_addr.begin() + neq + 1);
        vss::VssArgs a = job_args(sp.scratch);
        sp.factored = false;
        run_job(1, a);
        sp.factored = ec.stats.neg_pivot_flag != 1;
    } else if (job == 2) {
        if (!sp.job_arrays || !sp.factored) {
            driver::report_line(" Error: the sparse solution was asked for without a factorised stiffness");
            driver::RUN_END();
        }
        const auto n = static_cast<std::size_t>(std::max(neq, 0));
        if (vector.size() < n) {
            driver::report_line(" Error: the right-hand side is shorter than the number of equations");
            driver::RUN_END();
        }
        (void)vss::SOLVER_CPU_TIME();
        vss::VssArgs a = job_args(vector.first(n));
        run_job(2, a);
        (void)vss::SOLVER_CPU_TIME();
        std::copy_n(sp.solution.begin(), n, vector.begin());
    } else if (job == 5) {
        make(sp.solution, static_cast<std::size_t>(std::max(neq, 0)));
    } else if (job == 3) {
        vss::VssArgs a;
        a.handle = &VSS_HANDLE();
        run_job(3, a);
        release_job_arrays();
        if (!damping) ec.INDEX_COPY_ON = 0;
    }
    ec.LAST_JOB = job;
    if (job == 1) ec.ARRAYS_STALE = 1;
}

namespace {

// Ends the run with the report line of the first wrong or repeated column
// of row d, met in slot order (marker: zeroed words, stamped with d).
[[noreturn]] void refuse_row(std::span<const std::int32_t> columns, std::span<std::int32_t> marker,
                             std::span<const std::int32_t> diag_addr, std::int32_t d, std::int32_t neq) {
    const std::int64_t a = diag_addr[static_cast<std::size_t>(d - 1)], b = diag_addr[static_cast<std::size_t>(d)];
    for (std::int64_t slot = a; slot < b; ++slot) {
        const std::int32_t c = columns[static_cast<std::size_t>(slot - 1)];
        if (c == 0) continue;
        std::string line;
        if (c <= d || c > neq) {
            common::append_list(line, " wrong column, i, ix", d, c);
            list_line_and_end(line);
        }
        if (marker[static_cast<std::size_t>(c)] == d) {
            common::append_list(line, " i, maxas", d, static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
            common::append_list(line, " j, Kindj", static_cast<std::int32_t>(slot), c);
            list_line_and_end(line);
        }
        marker[static_cast<std::size_t>(c)] = d;
    }
    list_line_and_end(" wrong column, i, ix");  // not reached: the row was found at fault
}

// Rows per share of the row sort, and the fewest slots worth sharing.
constexpr std::int32_t kSortRows = 512;
constexpr std::int64_t kSortSharedSlots = 1 << 16;

// The order the row sort found for the rows of one structure (its row
// starts), kept to be applied again: a run that factorises again and again
// assembles the same columns into the same slots every time, and taking a
// row's order from the last sort costs a comparison and a copy instead of a
// sort. A row's order is taken only where its slots hold, word for word,
// the columns they held when the order was found; any other row is sorted
// and its new order kept. Orders are kept from the second sort of a
// structure on (a structure sorted once, as in a linear run, keeps none).
struct KeptRowOrder {
    std::vector<std::int32_t> diag_addr;  // row starts of the structure (NEQ + 1)
    std::vector<std::int32_t> columns;    // each slot's column as the sort met it
    std::vector<std::int32_t> from;       // by row: the slot (from the row's first) of its k-th column ascending
    std::vector<std::int32_t> lengths;    // each row's column count; -1: no order kept for the row

    // Whether the rows are those of the last sort; forgets every order
    // when they are not.
    bool same_structure(std::span<const std::int32_t> starts) {
        if (std::equal(starts.begin(), starts.end(), diag_addr.begin(), diag_addr.end())) return true;
        diag_addr.assign(starts.begin(), starts.end());
        std::vector<std::int32_t>().swap(columns);
        std::vector<std::int32_t>().swap(from);
        std::vector<std::int32_t>().swap(lengths);
        return false;
    }
};
KeptRowOrder kept_order;

const common::RecordReset reset_kept_order{[] { kept_order = KeptRowOrder{}; }};

} // namespace

std::int64_t SP_ROW_SORT(std::span<double> values, std::span<std::int32_t> columns, std::span<std::int32_t> row_lengths,
                         std::span<std::int32_t> marker, std::span<const std::int32_t> diag_addr, std::int32_t neq,
                         int threads, bool keep_orders) {
    if (neq < 1) return 0;
    // First each row on its own, rows shared among the threads: its
    // columns checked (above the row, at most NEQ, none twice) and sorted
    // with their values to the start of its own slots, its length noted. A
    // row in order already is left as it is; a row at fault is left
    // untouched for its report.
    const std::int64_t base = diag_addr[0];
    const std::int64_t slots = diag_addr[static_cast<std::size_t>(neq)] - base;
    auto& kept = kept_order;
    const bool keep = keep_orders && kept.same_structure(diag_addr.first(static_cast<std::size_t>(neq) + 1)) && slots > 0;
    if (keep && kept.lengths.size() != static_cast<std::size_t>(neq)) {
        kept.columns.assign(static_cast<std::size_t>(slots), 0);
        kept.from.assign(static_cast<std::size_t>(slots), 0);
        kept.lengths.assign(static_cast<std::size_t>(neq), -1);
    }
    if (slots < kSortSharedSlots) threads = 1;
    const int shares = static_cast<int>((neq + kSortRows - 1) / kSortRows);
    threads = std::max(1, std::min(threads, shares));
    struct Scratch {
        std::vector<std::pair<std::int32_t, std::int32_t>> row;  // (column, slot) of the row's columns
        std::vector<double> values;                              // the row's values in slot order
    };
    std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
    std::vector<std::int32_t> first_fault(static_cast<std::size_t>(shares), 0);
    common::parallel_for(shares, threads, [&](int share, int participant) {
        auto& [row, row_values] = scratch[static_cast<std::size_t>(participant)];
        const std::int32_t first = share * kSortRows + 1, last = std::min(neq, first + kSortRows - 1);
        for (std::int32_t d = first; d <= last; ++d) {
            const std::int64_t a = diag_addr[static_cast<std::size_t>(d - 1)], b = diag_addr[static_cast<std::size_t>(d)];
            std::int32_t* const cols = columns.data() + (a - 1);
            double* const vals = values.data() + (a - 1);
            const auto length = static_cast<std::size_t>(b - a);
            std::int32_t* const kept_columns = keep ? kept.columns.data() + (a - base) : nullptr;
            std::int32_t* const kept_from = keep ? kept.from.data() + (a - base) : nullptr;
            std::int32_t* const kept_length = keep ? &kept.lengths[static_cast<std::size_t>(d - 1)] : nullptr;
            if (keep && *kept_length >= 0 && std::equal(cols, cols + length, kept_columns)) {
                row_values.assign(vals, vals + length);
                for (std::int32_t k = 0; k < *kept_length; ++k) {
                    const auto q = static_cast<std::size_t>(kept_from[k]);
                    cols[k] = kept_columns[q];
                    vals[k] = row_values[q];
                }
                row_lengths[static_cast<std::size_t>(d - 1)] = *kept_length;
                continue;
            }
            std::int32_t count = 0, previous = d;
            bool in_order = true, wrong = false;
            for (std::size_t q = 0; q < length; ++q) {
                const std::int32_t c = cols[q];
                if (c == 0) continue;
                wrong = wrong || c <= d || c > neq;
                in_order = in_order && c > previous && q == static_cast<std::size_t>(count);
                previous = c;
                ++count;
            }
            if (!wrong && !in_order) {
                row.clear();
                for (std::size_t q = 0; q < length; ++q)
                    if (cols[q] != 0) row.emplace_back(cols[q], static_cast<std::int32_t>(q));
                std::sort(row.begin(), row.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
                wrong = std::adjacent_find(row.begin(), row.end(), [](const auto& x, const auto& y) {
                            return x.first == y.first;
                        }) != row.end();
            }
            if (wrong) {
                if (keep) *kept_length = -1;
                first_fault[static_cast<std::size_t>(share)] = d;
                return;
            }
            row_lengths[static_cast<std::size_t>(d - 1)] = count;
            if (in_order) continue;
            if (keep) {
                std::copy_n(cols, length, kept_columns);
                for (std::int32_t k = 0; k < count; ++k) kept_from[k] = row[static_cast<std::size_t>(k)].second;
                *kept_length = count;
            }
            row_values.assign(vals, vals + length);
            for (std::int32_t k = 0; k < count; ++k) {
                const auto& [c, q] = row[static_cast<std::size_t>(k)];
                cols[k] = c;
                vals[k] = row_values[static_cast<std::size_t>(q)];
            }
        }
    });
    for (const std::int32_t d : first_fault)
        if (d != 0) refuse_row(columns, marker, diag_addr, d, neq);
    // Then the rows packed one after the other: a row whose slots start
    // where the rows before it end stays where it is.
    std::int64_t out = 0;  // next packed position (0-based)
    for (std::int32_t d = 1; d <= neq; ++d) {
        const std::int64_t from = diag_addr[static_cast<std::size_t>(d - 1)] - 1;
        const std::int32_t count = row_lengths[static_cast<std::size_t>(d - 1)];
        if (from != out) {
            std::copy_n(columns.data() + from, count, columns.data() + out);
            std::copy_n(values.data() + from, count, values.data() + out);
        }
        out += count;
    }
    return out;
}

void STIFF_TIMES_VEC(std::span<double> work1, std::span<const std::int32_t> diag_addr, std::span<const double> pivots,
                     std::span<double> x, std::span<double> y, std::int32_t length) {
    const std::int32_t n = std::min(EQUATION_NUMBERS.NEQ, length);
    if (n < 1) return;
    for (std::size_t k = static_cast<std::size_t>(n); k < y.size() && k < static_cast<std::size_t>(length); ++k) y[k] = 0.0;
    if (driver::SOLVER_CONTROL.sparse == 1) {
        // K x from the assembled storage: the diagonal, then each packed row
        // entry to its row and, by symmetry, to its column.
        const auto& sp = SPARSE_STORE;
        const auto& columns =
            EQUATION_CONTROL.INDEX_COPY_ON != 0 && driver::LOAD_STEP_CTL.RAYLEIGH_FLAG == 2 ? sp.INDEX_COPY : sp.SP_INDEX;
        for (std::int32_t i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = sp.SP_DIAG[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
        std::size_t p = 0;
        for (std::int32_t i = 0; i < n && static_cast<std::size_t>(i) < sp.row_lengths.size(); ++i)
            for (std::int32_t k = 0; k < sp.row_lengths[static_cast<std::size_t>(i)]; ++k, ++p) {
                const auto c = static_cast<std::size_t>(columns[p] - 1);
                y[static_cast<std::size_t>(i)] += sp.SP_VALUES[p] * x[c];
                y[c] += sp.SP_VALUES[p] * x[static_cast<std::size_t>(i)];
            }
        return;
    }
    const auto d = [&](std::int64_t j) { return pivots[static_cast<std::size_t>(n - j)]; };
    if (n == 1) {
        y[0] = d(1) * x[0];
        return;
    }
    const std::int32_t nb = std::max(driver::BLOCK_TABLE.count(), 1);
    const std::int64_t block_len = driver::SOLVER_CONTROL.BLOCK_LEN;
    const auto first_of = [&](std::int32_t b) { return nb == 1 ? 1 : driver::BLOCK_TABLE.words[static_cast<std::size_t>(b)]; };
    const auto last_of = [&](std::int32_t b) { return nb == 1 ? n : driver::BLOCK_TABLE.words[static_cast<std::size_t>(b) + 1] - 1; };
    const auto a = [&](std::int64_t j) -> std::int64_t { return diag_addr[static_cast<std::size_t>(j - 1)]; };
    double* const xr = x.data();  // reversed: entry j at [n - j]
    double* const yr = y.data();
    common::REVERSE_DVEC(xr, n);
    common::COPY_DVEC(yr, xr, n);
    // z = L^T x: column j adds l(j-k, j) x(j) to entry j - k.
    for (std::int32_t b = nb; b >= 1; --b) {
        driver::ABORT_POLL();
        if (nb > 1) STF_READ(work1, b, block_len);
        const std::int64_t base = a(first_of(b));
        for (std::int64_t j = last_of(b); j >= first_of(b); --j) {
            const std::int64_t h = a(j + 1) - a(j) - 1;
            if (h > 0) common::AXPY_DVEC(yr + (n - j) + 1, work1.data() + (a(j) - base) + 1, xr[n - j], static_cast<std::int32_t>(h));
        }
    }
    // w = D z.
    for (std::int64_t j = 1; j <= n; ++j) xr[n - j] = yr[n - j] * d(j);
    common::COPY_DVEC(yr, xr, n);
    // y = L w: column j adds the dot product of its entries with w above it.
    for (std::int32_t b = 1; b <= nb; ++b) {
        driver::ABORT_POLL();
        if (nb > 1) STF_READ(work1, b, block_len);
        const std::int64_t base = a(first_of(b));
        for (std::int64_t j = first_of(b); j <= last_of(b); ++j) {
            const std::int64_t h = a(j + 1) - a(j) - 1;
            double s = 0.0;
            for (std::int64_t k = 1; k <= h; ++k) s += work1[static_cast<std::size_t>(a(j) - base + k)] * xr[n - j + k];
            yr[n - j] += s;
        }
    }
    common::REVERSE_DVEC(yr, n);
}

void INIT_STEP_LIMITS() {
    auto& st = driver::STEP_STATE;
    if (st.INTEGRATION_SCHEME < 1) return;
    auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& lim = driver::STEP_LIMITS;
    float theta = ac.dynamic_parameters[0], beta = ac.dynamic_parameters[1];
    if (ac.automatic_stepping != 0 && driver::IDA_POSITIONS.kind == 0) {
        const double before = st.dt;
        double increment = static_cast<double>(ac.input_increment);
        st.dt = increment;
        if (lim.dtmin >= increment) {
            lim.dtmin = increment / 10.0;
            const float word = static_cast<float>(lim.dtmin);
            modeldb::MAS_PUT_WORDS(5, 55, 1, &word, 0);
        }
        if (lim.dtmax > increment) {
            lim.dtmax = increment;
            const float word = static_cast<float>(lim.dtmax);
            modeldb::MAS_PUT_WORDS(5, 56, 1, &word, 0);
        } else {
            increment = std::min(lim.dtmax, increment);
            st.dt = increment;
        }
        lim.prev_increment = increment;
        driver::SOLVER_CONTROL.substeps[1] = driver::SOLVER_CONTROL.substeps[0];
        if ((st.INTEGRATION_SCHEME == 1 || st.INTEGRATION_SCHEME == 2) && st.dt == before) return;
        driver::TIME_INTEG_CONST(theta, beta);
        return;
    }
    if (st.INTEGRATION_SCHEME == 3) {
        float zero1 = 0.0f, zero2 = 0.0f;
        driver::TIME_INTEG_CONST(zero1, zero2);
    }
}

} // namespace solver::equations
