#pragma once
// The skyline direct solver: symmetric LDL^T factorisation of the stiffness
// in active-column storage, cut into blocks of whole columns of which two
// are held in memory (the rest live as records of ".STF"), and the
// forward reduction and back substitution. With the sparse storage selected
// the same entry points hand the work to the sparse job interface.
//
// Storage: DIAG_ADDR(j) (1-based addresses, n + 1 entries, at [j - 1]) is
// the address of column j's diagonal; the column holds the diagonal, then
// a(j-1, j), a(j-2, j), ... up to its top row t(j) = j - h(j), h(j) =
// DIAG_ADDR(j+1) - DIAG_ADDR(j) - 1. Block b holds the columns BLOCK_TABLE(b)
// .. BLOCK_TABLE(b+1) - 1; entry k (from 0) of a block buffer holds address
// DIAG_ADDR(first column of the block) + k. PIVOTS holds the factorised
// diagonal in reversed equation order: the pivot of equation j at [n - j].
#include <cstdint>
#include <span>

namespace solver::equations {

// The smallest magnitude a reduction keeps: the 4-byte value 1.0e-20 widened.
inline constexpr double REDUCTION_TOLERANCE = 9.999999682655225e-21;

// Factorises the stiffness of n equations (WORK1 holds the single block, or
// the blocks come from ".STF"). The caller clears PIVOTS first (its value is
// added to each new pivot). `rhs` is the caller's right-hand side: it is
// left as it is (the reductions use a scratch of their own). Counts the
// non-positive pivots and returns the determinant sign value (arc length:
// the product of the pivots kept between 1e-10 and 1e10 in magnitude; else
// 1). A failed pivot is reported and sets STEP_RESET_REASON (5 inside the
// iterations, 7 at the start of a step); without automatic stepping it ends
// the run.
void SKY_FACTOR(std::span<double> work1, std::span<double> work2, std::span<const std::int32_t> diag_addr,
                std::span<double> rhs, std::span<double> pivots, std::int32_t n, std::int32_t& nonpositive,
                double& det_sign);

// Solves in place for one right-hand side of VEC_LEN entries; returns the
// energy sum (sum of y(j)^2 / d(j) over the reduced vector). The prescribed
// entries are cleared (iteration_flag non-zero) or take the prescribed values
// of the step, and the entries of skew nodes are turned to global axes.
void SKY_SOLVE(std::int32_t iteration_flag, std::span<double> work1, std::span<const std::int32_t> diag_addr,
               std::span<double> vector, std::span<const double> pivots, double& energy);

// One record of ".STF" (block b of BLOCK_LEN 8-byte words) and of ".UDF".
void STF_WRITE(std::span<const double> buffer, std::int32_t block, std::int64_t block_len);
void STF_READ(std::span<double> buffer, std::int32_t block, std::int64_t block_len);
void UDF_WRITE(std::span<const double> buffer, std::int32_t block, std::int64_t block_len);

// The failed-pivot search and report: NEG_PIVOT_EQN and NEG_PIVOT_VALUE, the
// node and direction of the equation (SING_NODE, SING_DIR) and, with
// print_flag non-zero and a non-zero equation, the report lines.
void SING_REPORT(std::int32_t equation, double value, std::int32_t print_flag);

// The lowest-numbered block that holds the top row of any column first..last.
std::int32_t FIRST_BLOCK_REACHED(std::int32_t nb, std::span<const std::int32_t> diag_addr, std::int32_t first,
                                 std::int32_t last);

// Adds DIAG_SHIFT to the diagonals of equations first..last of a block
// buffer whose first column is `first`.
void DIAG_SHIFT_ADD(std::span<double> block, std::span<const std::int32_t> diag_addr, std::int32_t first,
                    std::int32_t last);

// The 1-based position of address a in a block whose first address is b.
inline std::int64_t INDEX_DIFF(std::int64_t a, std::int64_t b) { return a - b + 1; }

} // namespace solver::equations
