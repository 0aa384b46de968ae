// The skyline direct solver.
#include "solver/equations/skyline/skyline_solver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/vector_kernels.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/restraints.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_clock.h"
#include "solver/driver/run_end.h"
#include "solver/driver/run_files.h"
#include "solver/driver/step_loop.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/skyline/sparse_front.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/shell/catalogue.h"
#include "solver/shell/message_boxes.h"

namespace solver::equations {
namespace {

using common::FortranFormat;

// Column geometry from the diagonal addresses.
struct Columns {
    // Addresses count from a common origin, and da needs one entry beyond the last column because
    // height(j) reads addr(j + 1). A column is stored from its diagonal upwards, so entry (r, j)
    // lies at addr(j) + (j - r). With addresses 1, 2, 4, 7, column 3 has height 7 - 4 - 1 = 2 and
    // top row 1.
    std::span<const std::int32_t> da;
    std::int64_t addr(std::int64_t j) const { return da[static_cast<std::size_t>(j - 1)]; }
    std::int64_t height(std::int64_t j) const { return addr(j + 1) - addr(j) - 1; }
    // The smallest row stored in column j; it equals j when the column holds nothing but its
    // diagonal.
    std::int64_t top(std::int64_t j) const { return j - height(j); }
};

// Blocks count from 1 and word b is read directly, without an offset. Callers take block_first(b +
// 1) - 1 as the last column of block b, so the table must also hold an entry after the last block.
std::int32_t block_first(std::int32_t b) { return driver::BLOCK_TABLE.words[static_cast<std::size_t>(b)]; }

// The dot product of two stored segments, in four running sums (the
// reduction order may differ from a plain loop by rounding only).
double dot(const double* a, const double* b, std::int64_t n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::int64_t k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    // The one to three terms left over all go into s0. dot4() repeats this choice and the final
    // pairing of the sums, so a change here must be made there too, or grouped and single
    // reductions would round differently.
    for (; k < n; ++k) s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

// Four dot products of segment a with segments b[0..3] of lengths n[0..3],
// each summed exactly as dot() sums it: its four running sums are the lanes
// of two SSE2 registers, and the whole groups of four terms that all four
// products have are taken together (a read once for four products).
void dot4(const double* a, const std::array<const double*, 4>& b, const std::array<std::int64_t, 4>& n,
          std::array<double, 4>& out) {
#if !defined(__SSE2__)
    for (std::size_t g = 0; g < 4; ++g) out[g] = dot(a, b[g], n[g]);
#else
    // The shortest length rounded down to a multiple of four; lengths 10, 7, 9, 12 give 4. The max
    // with 0 keeps a negative length from producing a negative bound.
    const std::int64_t common = std::max<std::int64_t>(0, std::min({n[0], n[1], n[2], n[3]})) / 4 * 4;
    // For product g, lo holds the running sums s0 and s1 of dot() and hi holds s2 and s3.
    __m128d lo0 = _mm_setzero_pd(), hi0 = lo0, lo1 = lo0, hi1 = lo0, lo2 = lo0, hi2 = lo0, lo3 = lo0, hi3 = lo0;
    const double *b0 = b[0], *b1 = b[1], *b2 = b[2], *b3 = b[3];
    for (std::int64_t k = 0; k < common; k += 4) {
        const __m128d alo = _mm_loadu_pd(a + k), ahi = _mm_loadu_pd(a + k + 2);
        lo0 = _mm_add_pd(lo0, _mm_mul_pd(alo, _mm_loadu_pd(b0 + k)));
        hi0 = _mm_add_pd(hi0, _mm_mul_pd(ahi, _mm_loadu_pd(b0 + k + 2)));
        lo1 = _mm_add_pd(lo1, _mm_mul_pd(alo, _mm_loadu_pd(b1 + k)));
        hi1 = _mm_add_pd(hi1, _mm_mul_pd(ahi, _mm_loadu_pd(b1 + k + 2)));
        lo2 = _mm_add_pd(lo2, _mm_mul_pd(alo, _mm_loadu_pd(b2 + k)));
        hi2 = _mm_add_pd(hi2, _mm_mul_pd(ahi, _mm_loadu_pd(b2 + k + 2)));
        lo3 = _mm_add_pd(lo3, _mm_mul_pd(alo, _mm_loadu_pd(b3 + k)));
        hi3 = _mm_add_pd(hi3, _mm_mul_pd(ahi, _mm_loadu_pd(b3 + k + 2)));
    }
    // The lanes are unpacked in the order s0..s3, so the scalar code below can carry on with each
    // product from term `common`.
    std::array<std::array<double, 4>, 4> sums{};
    _mm_storeu_pd(sums[0].data(), lo0);
    _mm_storeu_pd(sums[0].data() + 2, hi0);
    _mm_storeu_pd(sums[1].data(), lo1);
    _mm_storeu_pd(sums[1].data() + 2, hi1);
    _mm_storeu_pd(sums[2].data(), lo2);
    _mm_storeu_pd(sums[2].data() + 2, hi2);
    _mm_storeu_pd(sums[3].data(), lo3);
    _mm_storeu_pd(sums[3].data() + 2, hi3);
    for (std::size_t g = 0; g < 4; ++g) {
        std::array<double, 4>& t = sums[g];
        const double* bg = b[g];
        std::int64_t k = common;
        // Each product finishes at its own length. With common = 4 and a length of 10, terms 4..7
        // go one to each sum and terms 8 and 9 both go into t[0], just as in dot().
        for (; k + 4 <= n[g]; k += 4) {
            t[0] += a[k] * bg[k];
            t[1] += a[k + 1] * bg[k + 1];
            t[2] += a[k + 2] * bg[k + 2];
            t[3] += a[k + 3] * bg[k + 3];
        }
        for (; k < n[g]; ++k) t[0] += a[k] * bg[k];
        out[g] = (t[0] + t[1]) + (t[2] + t[3]);
    }
#endif
}

// Transfers one block record of a binary run file; a short transfer is
// reported and ends the run.
void block_io(std::int32_t unit, const char* suffix, bool write, void* buffer, std::int32_t block,
              std::int64_t block_len) {
    const std::int64_t bytes = 8 * block_len;
    // Records have no header: the transfer length is also the record spacing. Writer and reader of
    // a file must therefore pass the same block_len, or block 2 and later ones would be looked for
    // at the wrong place.
    const std::int64_t pos = (std::int64_t{block} - 1) * bytes;
    // The 64-bit byte position is handed over as two 32-bit words. Block 6 of 1,000,000,000-byte
    // records starts at 5,000,000,000, which gives high 1 and low 705,032,704.
    const auto low = static_cast<std::int32_t>(pos & 0xFFFFFFFF);
    const auto high = static_cast<std::int32_t>(pos >> 32);
    // A unit that is not open (0 or less) is turned into -1, which can neither equal the byte
    // count nor pass the zero-fill test below, so it ends in the error report.
    const std::int64_t done = unit <= 0 ? -1
                              : write   ? common::UNIT_WRITE64(unit, buffer, low, high, bytes)
                                        : common::UNIT_READ64(unit, buffer, low, high, bytes);
    if (done == bytes) return;
    // A block read past the end of the file holds no data yet: zeros.
    if (!write && done >= 0 && unit > 0) {
        // Only the part after the bytes actually read is cleared; `done` is a byte count, hence
        // the byte pointers.
        std::fill(static_cast<std::uint8_t*>(buffer) + done, static_cast<std::uint8_t*>(buffer) + bytes, 0);
        return;
    }
    driver::report_line(std::string(" Error: stiffness block ") + std::to_string(block) + " cannot be " +
                        (write ? "written to " : "read from ") + common::ProblemFileName(suffix));
    driver::RUN_END();
}

void show_status(int number) { shell::SCREEN_TEXT(1, 18, 11, shell::catalogue_text_utf8(number)); }

// A failed pivot in words, with its node and direction, for the report.
std::string pivot_text(std::int32_t equation, double value, std::int32_t node, std::int32_t direction) {
    std::ostringstream t;
    t << "the diagonal term in equation " << equation << " (node " << node << ", direction " << direction
      << ") has the value " << std::setprecision(5) << value;
    return t.str();
}

// The reaction to a failed pivot: report, step-reset reason, run end.
// Returns when the caller is to return (automatic stepping cuts the step; a
// failed fixed step that may be made again is, without the report).
void failed_pivot(std::int32_t equation, double value) {
    // The repeat path still calls SING_REPORT, with printing off, because pivot_text() needs the
    // SING_NODE and SING_DIR that the search leaves behind. The two calls cannot change places.
    if (driver::step_repeat_possible()) {
        SING_REPORT(equation, value, 0);  // records the pivot and finds its node
        const auto& ec = EQUATION_CONTROL;
        driver::ask_step_repeat(pivot_text(equation, value, ec.SING_NODE, ec.SING_DIR));
        return;
    }
    SING_REPORT(equation, value, 1);
    const bool automatic = modeldb::ANALYSIS_CONTROL.automatic_stepping != 0;
    auto& reason = driver::STEP_RESET.reason;
    // Reason 5 marks a failure during the iterations and 7 one at iteration 0. In the very first
    // step a failure at iteration 0 ends the run even with automatic stepping.
    if (ELEM_LOOP.ITER_COUNT != 0) {
        reason = 5;
        if (automatic) return;
    } else {
        reason = 7;
        if (automatic && driver::STEP_STATE.global_step != 1) return;
    }
    driver::RUN_END();
}

// The constraint count that switches the pivot test to zero and NaN pivots only.
std::int64_t constraint_count() { return driver::SETUP_STATE.constraint_total; }

// Whether pivot d fails; counts the non-positive ones. A zero or NaN pivot
// always fails; a negative one fails below -1000 under force control, or at
// the first iteration of the first step under displacement control, unless
// the model has constraints.
bool pivot_fails(double d, std::int32_t& nonpositive) {
    // This test comes first so that neither constraints nor the control mode can let a zero or NaN
    // pivot through; SKY_FACTOR later divides by the accepted pivots.
    if (d == 0.0 || std::isnan(d)) {
        ++nonpositive;
        return true;
    }
    // With constraints present a negative pivot is accepted here without being counted, so
    // `nonpositive` then covers zero and NaN pivots only.
    if (constraint_count() >= 1 || d > 0.0) return false;
    ++nonpositive;
    const std::int32_t mode = modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE;
    const bool tested =
        mode != 2 && (mode == 0 || (mode == 1 && ELEM_LOOP.ITER_COUNT == 0 && driver::STEP_STATE.global_step == 1));
    // In mode 0 a pivot of -500 is counted but accepted, while -2000 fails. In mode 2 neither
    // fails.
    return tested && d < -1000.0;
}

// The sparse branch of SKY_FACTOR. `finish` reads nonpositive and det_sign through references to
// the same variables, so both must be set before it is called. Here nonpositive is a flag, 0 or 1,
// and not a count of pivots.
template <class Finish>
void sparse_factor(std::int32_t n, std::int32_t& nonpositive, double& det_sign, Finish finish) {
    auto& ec = EQUATION_CONTROL;
    auto& sp = SPARSE_STORE;
    if (ec.DIAG_SHIFT_ON != 0)
        for (std::int32_t j = 0; j < n && static_cast<std::size_t>(j) < sp.SP_DIAG.size(); ++j) sp.SP_DIAG[static_cast<std::size_t>(j)] += ec.DIAG_SHIFT;
    const auto& st = driver::STEP_STATE;
    // Under control modes above 0, the limit is lowered to -1e40 once the first iteration of the
    // first step is past. A limit already at or below -1e20 is left alone, and nothing here raises
    // it again.
    if (modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE > 0 && (st.global_step >= 2 || ELEM_LOOP.ITER_COUNT > 0) &&
        ec.stats.pivot_limit > -1.0e20)
        ec.stats.pivot_limit = -1.0e40;
    show_status(10109);
    std::vector<double> unused;
    // Job 1 is the factorisation call and needs no right-hand side, so an empty vector is passed;
    // SKY_SOLVE uses job 2.
    SPARSE_SOLVE(unused, driver::VECTORS.DIAG_ADDR, 1);
    nonpositive = 0;
    if (ec.stats.neg_pivot_flag == 1) {
        // The flag is cleared as soon as it is seen, so that this failure is not taken for a new
        // one at the next factorisation.
        ec.stats.neg_pivot_flag = 0;
        nonpositive = 1;
        det_sign = 1.0;
        // The bookkeeping is done before failed_pivot(), which may end the run instead of
        // returning.
        finish();
        failed_pivot(ec.stats.neg_pivot_eqn, ec.stats.neg_pivot_value);
        return;
    }
    det_sign = ec.stats.det_sign_request == 1 ? ec.stats.det_sign : 1.0;
    finish();
}

} // namespace

// The length is cut to the buffer and, when BLOCK_LEN is set, to BLOCK_LEN as well. The const_cast
// only serves the shared void pointer of block_io(), which changes the buffer on reads and not on
// writes.
void STF_WRITE(std::span<const double> buffer, std::int32_t block, std::int64_t block_len) {
    if (static_cast<std::int64_t>(buffer.size()) < block_len) block_len = static_cast<std::int64_t>(buffer.size());
    block_io(driver::RUN_FILE_SLOTS.stf, ".STF", true, const_cast<double*>(buffer.data()), block,
             driver::SOLVER_CONTROL.BLOCK_LEN > 0 ? std::min(block_len, driver::SOLVER_CONTROL.BLOCK_LEN) : block_len);
}

void STF_READ(std::span<double> buffer, std::int32_t block, std::int64_t block_len) {
    if (static_cast<std::int64_t>(buffer.size()) < block_len) block_len = static_cast<std::int64_t>(buffer.size());
    block_io(driver::RUN_FILE_SLOTS.stf, ".STF", false, buffer.data(), block, block_len);
}

// Receives the matrix before it is factorised; SKY_FACTOR calls it when STIFF_SAVE_OPT is
// negative.
void UDF_WRITE(std::span<const double> buffer, std::int32_t block, std::int64_t block_len) {
    if (static_cast<std::int64_t>(buffer.size()) < block_len) block_len = static_cast<std::int64_t>(buffer.size());
    block_io(driver::RUN_FILE_SLOTS.udf, ".UDF", true, const_cast<double*>(buffer.data()), block, block_len);
}

// Finds the smallest top row of columns first..last and returns the block that holds this row;
// earlier blocks cannot contribute to those columns. With blocks starting at 1, 40 and 90, a
// smallest top row of 55 gives block 2. The result never exceeds max(nb, 1).
std::int32_t FIRST_BLOCK_REACHED(std::int32_t nb, std::span<const std::int32_t> diag_addr, std::int32_t first,
                                 std::int32_t last) {
    const Columns c{diag_addr};
    // The start value also caps r0. Where every top row lies beyond it, the answer can only be an
    // earlier block than necessary, which costs extra reads but skips no contribution.
    std::int64_t r0 = 1'000'000;
    for (std::int64_t j = first; j <= last; ++j) r0 = std::min(r0, c.top(j));
    for (std::int32_t i = 2; i <= nb; ++i)
        if (r0 < block_first(i)) return i - 1;
    return std::max(nb, 1);
}

// Adds DIAG_SHIFT to the diagonals of columns first..last. The buffer starts at the diagonal of
// column `first`, so that column's address is subtracted from the others; positions past the end
// of the buffer are passed over.
void DIAG_SHIFT_ADD(std::span<double> block, std::span<const std::int32_t> diag_addr, std::int32_t first,
                    std::int32_t last) {
    const Columns c{diag_addr};
    const std::int64_t base = c.addr(first);
    for (std::int64_t j = first; j <= last; ++j) {
        const auto p = static_cast<std::size_t>(c.addr(j) - base);
        if (p < block.size()) block[p] += EQUATION_CONTROL.DIAG_SHIFT;
    }
}

// Records the failed equation and value even when nothing is printed, then looks up the node and
// direction that carry the equation number. If no node carries it, SING_NODE and SING_DIR keep
// their earlier values.
void SING_REPORT(std::int32_t equation, double value, std::int32_t print_flag) {
    auto& ec = EQUATION_CONTROL;
    ec.stats.neg_pivot_eqn = equation;
    ec.stats.neg_pivot_value = value;
    const auto& ids = EQUATION_NUMBERS;
    const std::int32_t nodes = std::min<std::int32_t>(modeldb::NODE_ARRAYS.NODE_COUNT, ids.nodes);
    const auto search = [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t node = from; node <= to; ++node)
            for (int d = 1; d <= 6; ++d)
                if (equation != 0 && ids.eq(node, d) == equation) {
                    ec.SING_NODE = node;
                    ec.SING_DIR = d;
                    return true;
                }
        return false;
    };
    // The search resumes at the node found last and wraps round. With SING_NODE 500 of 800 nodes
    // it covers 500..800 and then 1..500, so a repeated failure at the same equation is found at
    // once.
    if (!search(std::max(ec.SING_NODE, 1), nodes)) search(1, std::min(ec.SING_NODE, nodes));
    if (print_flag == 0 || equation == 0) return;
    std::string out;
    FortranFormat("(5X,A,I7,A,E15.7/5X,A,I7,A,I3,5X,A,I6//)")
        .append(out, "Stop - The diagonal term in equation ", equation, " has the value of ", value, "for the node ",
                ec.SING_NODE, " and direction ", ec.SING_DIR, "at time step = ", driver::STEP_STATE.global_step);
    if (driver::STEP_STATE.RUN_STEP == 1) {
        FortranFormat("(5X,A/5X,A//5X,A/5X,A//5X,A//5X,A)")
            .append(out, "   Your stiffness matrix is singular. ", "   Please check the following possibilities: ",
                    "   (1) You might have unattached node(s) or ", "       undefined element properties.        ",
                    "   (2) You might need more constraints  or  ", "   (3) You might have run out of disk space.");
    } else if (ec.BLATZKO_FLAG == 1) {
        FortranFormat("(//5X,A/5X,A/5X,A//)")
            .append(out, "The Blatz-Ko strain energy density function is no longer ",
                    "convex.  This may  contribute to the  singularity of the ", "stiffness matrix.         ");
    }
    driver::REPORT_UNIT().write(out);
}

// Factorises the matrix in place into L D L^T, block by block. Each column is first reduced by the
// finished columns it reaches, in earlier blocks and then in its own, and is divided by the pivots
// only afterwards. With several blocks, WORK1 holds the current block and WORK2 one finished
// block. A failed pivot ends the routine before the current block is written.
void SKY_FACTOR(std::span<double> work1, std::span<double> work2, std::span<const std::int32_t> diag_addr,
                std::span<double> /*rhs*/, std::span<double> pivots, std::int32_t n, std::int32_t& nonpositive,
                double& det_sign) {
    const std::int64_t started = driver::CLOCK();
    auto& ec = EQUATION_CONTROL;
    nonpositive = 0;
    det_sign = 1.0;
    const auto finish = [&] {
        driver::SOLVER_CONTROL.timers[driver::TIMER_DECOMPOSITION] += driver::CLOCK() - started;
        ec.nonpositive_pivots = nonpositive;
        ec.det_sign_value = det_sign;
    };
    if (driver::SOLVER_CONTROL.sparse == 1) {
        sparse_factor(n, nonpositive, det_sign, finish);
        return;
    }
    if (n < 1) {
        finish();
        return;
    }
    const Columns c{diag_addr};
    const std::int32_t nb = std::max(driver::BLOCK_TABLE.count(), 1);
    const std::int64_t block_len = driver::SOLVER_CONTROL.BLOCK_LEN;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const bool arc = ac.SOLUTION_CONTROL_MODE == 2;
    // Pivots are stored in reverse: with n = 5, pivot 5 is at [0] and pivot 1 at [4]. SKY_SOLVE
    // reads them with the same index.
    const auto pivot = [&](std::int64_t j) -> double& { return pivots[static_cast<std::size_t>(n - j)]; };
    std::vector<double> scratch;
    double e = 1.0;
    show_status(10110);
    for (std::int32_t b = 1; b <= nb; ++b) {
        driver::ABORT_POLL();
        shell::SCREEN_NUMBER(1, 18, 65, b);
        const std::int32_t first = nb == 1 ? 1 : block_first(b);
        const std::int32_t last = nb == 1 ? n : block_first(b + 1) - 1;
        std::int32_t h = b;
        bool copied = false;
        if (b > 1) {
            h = FIRST_BLOCK_REACHED(b, diag_addr, first, last);
            // A block whose columns reach no earlier block yields b itself. It is treated as
            // reaching b - 1, where the row ranges below then turn out empty.
            if (h > b - 1) h = b - 1;
            if (h == b - 1) {
                // The previous block, still in WORK1, is the only one needed.
                const auto words = static_cast<std::size_t>(std::min<std::int64_t>(2 * (block_len / 2), static_cast<std::int64_t>(work1.size())));
                // This copy has to come before the STF_READ below, which overwrites WORK1 with
                // block b.
                std::copy_n(work1.begin(), std::min(words, work2.size()), work2.begin());
                copied = true;
            }
        }
        // With a single block the matrix is already in WORK1 and the file is not read.
        if (nb > 1) STF_READ(work1, b, block_len);
        if (ec.DIAG_SHIFT_ON != 0) DIAG_SHIFT_ADD(work1, diag_addr, first, last);
        // The shifted but still unreduced matrix is saved now, because the reduction overwrites it
        // in place.
        if (ac.STIFF_SAVE_OPT < 0) UDF_WRITE(work1, b, nb > 1 ? block_len : c.addr(n + 1) - c.addr(1));
        const std::int64_t base1 = c.addr(first);
        double* const w1 = work1.data();
        // Reduction against the finished columns of the earlier blocks.
        if (b > 1) {
            // Earlier blocks are taken in ascending order, since the entry in row r needs the
            // final values of the rows above it. WORK2 holds divided columns l, while column j in
            // WORK1 still holds undivided values g.
            for (std::int32_t i = h; i <= b - 1; ++i) {
                driver::ABORT_POLL();
                if (!(copied && i == b - 1)) STF_READ(work2, i, block_len);
                const std::int32_t ifirst = block_first(i), ilast = block_first(i + 1) - 1;
                const std::int64_t base2 = c.addr(ifirst);
                const double* const w2 = work2.data();
                for (std::int64_t j = first; j <= last; ++j) {
                    const std::int64_t tj = c.top(j);
                    const std::int64_t cj = c.addr(j) - base1;  // diagonal of j in WORK1
                    // The top row of column j has nothing stored above it and needs no reduction,
                    // hence the start at tj + 1.
                    for (std::int64_t r = std::max<std::int64_t>(tj + 1, ifirst); r <= ilast; ++r) {
                        // Counts the rows above r that both columns store. If column r = 6 has
                        // height 3 (rows 3..5) and column j starts at row 4, the product has
                        // min(3, 6 - 4) = 2 terms, rows 5 and 4.
                        const std::int64_t terms = std::min(c.height(r), r - tj);
                        if (terms <= 0) continue;
                        // l(r-1, r), l(r-2, r), ... against a(r-1, j), a(r-2, j), ...
                        const double s = dot(w2 + (c.addr(r) - base2) + 1, w1 + cj + (j - r) + 1, terms);
                        common::SUB_TOL(w1[cj + (j - r)], s, REDUCTION_TOLERANCE);
                    }
                }
            }
        }
        show_status(10111);
        // Reduction of column j against finished column r of this block.
        const auto reduce = [&](std::int64_t j, std::int64_t r) {
            const std::int64_t tj = c.top(j);
            const std::int64_t terms = std::min(c.height(r), r - tj);
            if (terms <= 0) return;
            const std::int64_t cj = c.addr(j) - base1;
            const double s = dot(w1 + (c.addr(r) - base1) + 1, w1 + cj + (j - r) + 1, terms);
            common::SUB_TOL(w1[cj + (j - r)], s, REDUCTION_TOLERANCE);
        };
        // Columns are taken in groups: the reductions of a group's columns
        // against the columns finished before the group run column r by
        // column r for the whole group, so that column r is read from memory
        // once per group. Each column still meets the columns r in ascending
        // order with the same sums (the results are those of one column at
        // a time).
        constexpr std::size_t GROUP = 8;
        // An end before the first column makes the first pass of the loop open a group.
        std::int64_t group_first = first, group_end = first - 1;
        for (std::int64_t j = first; j <= last; ++j) {
            if (j > group_end) {
                group_first = j;
                group_end = std::min<std::int64_t>(last, j + static_cast<std::int64_t>(GROUP) - 1);
                std::int64_t r0 = j;
                // The lowest row in this block that any column of the group needs; rows of earlier
                // blocks were dealt with above.
                for (std::int64_t g = j; g <= group_end; ++g) r0 = std::min(r0, std::max<std::int64_t>(c.top(g) + 1, first));
                // Stops before j, as columns from j on are not finished yet. For a group 17..24
                // this loop covers r up to 16, and the reduction of column 20 by columns 17..19
                // follows when its own turn comes.
                for (std::int64_t r = r0; r < j; ++r) {
                    // The columns of the group that meet column r, four products at a time.
                    const double* const col_r = w1 + (c.addr(r) - base1) + 1;
                    std::array<std::int64_t, GROUP> meets{};
                    std::size_t count = 0;
                    // Column heights differ, so a column of the group takes part only if it stores
                    // row r and shares at least one row above it with column r.
                    for (std::int64_t g = j; g <= group_end; ++g)
                        if (r >= c.top(g) + 1 && std::min(c.height(r), r - c.top(g)) > 0) meets[count++] = g;
                    std::size_t q = 0;
                    for (; q + 4 <= count; q += 4) {
                        std::array<const double*, 4> b{};
                        std::array<std::int64_t, 4> terms{};
                        std::array<double, 4> sums{};
                        for (std::size_t i = 0; i < 4; ++i) {
                            const std::int64_t g = meets[q + i];
                            terms[i] = std::min(c.height(r), r - c.top(g));
                            b[i] = w1 + (c.addr(g) - base1) + (g - r) + 1;
                        }
                        dot4(col_r, b, terms, sums);
                        for (std::size_t i = 0; i < 4; ++i) {
                            const std::int64_t g = meets[q + i];
                            common::SUB_TOL(w1[c.addr(g) - base1 + (g - r)], sums[i], REDUCTION_TOLERANCE);
                        }
                    }
                    for (; q < count; ++q) reduce(meets[q], r);
                }
            }
            shell::SCREEN_NUMBER(1, 19, 65, static_cast<int>(j));
            const std::int64_t tj = c.top(j), hj = c.height(j);
            const std::int64_t cj = c.addr(j) - base1;
            // The columns of the group before j.
            for (std::int64_t r = std::max<std::int64_t>(tj + 1, group_first); r <= j - 1; ++r) reduce(j, r);
            // g(r, j) for r = j-1 down to t(j): keep them, divide by the pivots.
            double w = 0.0;
            if (hj > 0) {
                scratch.assign(w1 + cj + 1, w1 + cj + 1 + hj);
                for (std::int64_t k = 1; k <= hj; ++k) {
                    const double g = scratch[static_cast<std::size_t>(k - 1)];
                    // The division waits until here because the reductions above need the
                    // undivided g. Pivot j - k cannot be zero: pivot_fails() would have ended the
                    // routine at that column.
                    const double l = g / pivot(j - k);
                    w1[cj + k] = l;
                    w += l * g;
                }
            }
            // The value pivots holds on entry is added to the diagonal, so the caller must supply
            // zeros or an intended extra term, not the pivots of an earlier factorisation. With a
            // diagonal of 10, an entry value of 0 and one g = 4 over pivot 2, l is 2, w is 8 and d
            // becomes 2.
            const double d = w1[cj] + pivot(j) - w;
            w1[cj] = d;
            pivot(j) = d;
            if (pivot_fails(d, nonpositive)) {
                finish();
                failed_pivot(static_cast<std::int32_t>(j), d);
                return;
            }
            if (arc) {
                e *= d;
                const double m = std::fabs(e);
                // Rescaling to +1 or -1 prevents overflow and underflow of the running product:
                // 5e6 times -4e4 gives -2e11, which becomes -1. Only the sign of the result is
                // therefore meaningful as that of the determinant. The test m > 0 avoids dividing
                // by zero.
                if (m > 1e10 || (m > 0.0 && m < 1e-10)) e /= m;
            }
        }
        // Later blocks and SKY_SOLVE read the finished columns back from this file. A single block
        // stays in WORK1 and is written only when STIFF_SAVE_OPT asks for it.
        if (nb > 1 || ac.STIFF_SAVE_OPT > 0) STF_WRITE(work1, b, nb > 1 ? block_len : c.addr(n + 1) - c.addr(1));
    }
    det_sign = arc ? e : 1.0;
    finish();
}

// Solves with the factors SKY_FACTOR left: forward reduction, division by the pivots, back
// substitution. It then appends the prescribed values and turns skew nodes. `vector` is the
// right-hand side on entry and the solution on return. With a single block, WORK1 must still hold
// the factors.
void SKY_SOLVE(std::int32_t iteration_flag, std::span<double> work1, std::span<const std::int32_t> diag_addr,
               std::span<double> vector, std::span<const double> pivots, double& energy) {
    const auto& ids = EQUATION_NUMBERS;
    const std::int32_t n = ids.NEQ;
    energy = 0.0;
    if (driver::SOLVER_CONTROL.sparse == 1) {
        SPARSE_SOLVE(vector, diag_addr, 2);
        const auto& stats = EQUATION_CONTROL.stats;
        // When no energy sum was requested from the sparse solver, the caller gets 1.0 as a
        // neutral value.
        energy = stats.energy_request == 1 ? stats.energy_sum : 1.0;
    } else if (n >= 1) {
        const std::int64_t started = driver::CLOCK();
        const Columns c{diag_addr};
        const std::int32_t nb = std::max(driver::BLOCK_TABLE.count(), 1);
        const std::int64_t block_len = driver::SOLVER_CONTROL.BLOCK_LEN;
        double* const y = vector.data();  // reversed: y(j) at [n - j]
        // Reversing makes the vector run the same way as a stored column, from the diagonal to
        // smaller rows. With n = 5, column 4 of height 2 meets y(3) at [2] and y(2) at [3], so
        // both segments can be walked forwards.
        common::REVERSE_DVEC(y, n);
        // Forward reduction.
        for (std::int32_t b = 1; b <= nb; ++b) {
            driver::ABORT_POLL();
            if (nb > 1) STF_READ(work1, b, block_len);
            const std::int32_t first = nb == 1 ? 1 : block_first(b), last = nb == 1 ? n : block_first(b + 1) - 1;
            const std::int64_t base = c.addr(first);
            for (std::int64_t j = first; j <= last; ++j) {
                const std::int64_t hj = c.height(j);
                if (hj <= 0) continue;
                // Uses y(j-1), y(j-2), ..., which must already be reduced; this is why blocks and
                // columns ascend here.
                const double s = dot(work1.data() + (c.addr(j) - base) + 1, y + (n - j) + 1, hj);
                common::SUB_TOL(y[n - j], s, REDUCTION_TOLERANCE);
            }
        }
        // Diagonal.
        for (std::int64_t j = 1; j <= n; ++j) {
            const double d = pivots[static_cast<std::size_t>(n - j)];
            // A zero pivot leaves its entry undivided and adds nothing to the energy.
            if (d == 0.0) continue;
            const double old = y[n - j];
            y[n - j] = old / d;
            // Summed over all equations, this is the product of the right-hand side with the
            // solution. An entry of 6 over a pivot of 3 becomes 2 and adds 12.
            energy += old * old / d;
        }
        // Back substitution.
        if (n > 1) {
            for (std::int32_t b = nb; b >= 1; --b) {
                driver::ABORT_POLL();
                if (nb > 1) STF_READ(work1, b, block_len);
                const std::int32_t first = nb == 1 ? 1 : block_first(b), last = nb == 1 ? n : block_first(b + 1) - 1;
                const std::int64_t base = c.addr(first);
                for (std::int64_t j = last; j >= first; --j) {
                    const std::int64_t hj = c.height(j);
                    if (hj <= 0) continue;
                    // Once y(j) is final, its share is taken out of all rows that column j stores.
                    // Columns must therefore descend, so that y(j) has received the shares of all
                    // later columns first.
                    common::AXPY_DVEC(y + (n - j) + 1, work1.data() + (c.addr(j) - base) + 1, -y[n - j],
                                      static_cast<std::int32_t>(hj));
                }
            }
        }
        // The natural order has to be restored before the steps below, which index the vector by
        // equation number.
        common::REVERSE_DVEC(y, n);
        driver::SOLVER_CONTROL.timers[driver::TIMER_REDUCTION] += driver::CLOCK() - started;
    }
    // The prescribed part.
    const auto& presc = driver::VECTORS.PRESC_VALUES;
    const std::int32_t count = driver::LOAD_COUNTS.PRESC_COUNT;
    for (std::int32_t k = 1; k <= count; ++k) {
        // Prescribed values follow the n free equations: with n = 100 the third one goes to [102].
        // A vector that is too short simply takes fewer of them.
        const auto at = static_cast<std::size_t>(n + k - 1);
        if (at >= vector.size()) break;
        // With a non-zero iteration_flag the prescribed entries are zero, so that the prescribed
        // amount is not applied again.
        vector[at] = iteration_flag != 0 ? 0.0
                     : static_cast<std::size_t>(k - 1) < presc.size() ? static_cast<double>(presc[static_cast<std::size_t>(k - 1)])
                                                                      : 0.0;
    }
    // Skew nodes back to global axes.
    const auto& nodes = modeldb::NODE_ARRAYS;
    const bool nonlinear = driver::STEP_STATE.NONLINEAR != 0;
    const auto& disp = driver::VECTORS.DISP_CUR;
    // This comes last so that the vector already holds both solved and prescribed values when a
    // node is turned. A node with two entries that name a coordinate system would be turned twice.
    for (const auto& entry : modeldb::RESTRAINT_TABLE.entries) {
        if (entry.node == 0 || entry.csys == 0 || !nodes.defined(entry.node)) continue;
        const auto i = static_cast<std::size_t>(entry.node - 1);
        Point3 x{nodes.NODE_X[i], nodes.NODE_Y[i], nodes.NODE_Z[i]};
        if (nonlinear)
            for (int d = 1; d <= 3; ++d) {
                const std::int32_t e = ids.eq(entry.node, d);
                // In a nonlinear step the point handed to the transformation is the displaced
                // position. Directions without a positive equation number, or beyond the stored
                // displacements, keep the original coordinate.
                if (e > 0 && static_cast<std::size_t>(e) <= disp.size()) x[static_cast<std::size_t>(d - 1)] += disp[static_cast<std::size_t>(e - 1)];
            }
        TRANS_DOF6(vector, entry.node, entry.csys, x);
    }
}

} // namespace solver::equations
