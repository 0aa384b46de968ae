#pragma once
// The sparse job interface: the one entry through which the rest of the
// solver reaches the sparse direct solver, the validation and sorting of the
// assembled sparse rows, the product of the factorised skyline stiffness
// with a vector, and the start-of-run step limits of the dynamic schemes.
#include <cstdint>
#include <span>

namespace solver::equations {

// Jobs: 1 analyse and factorise the assembled sparse matrix (the vector is
// not used); 2 solve for the first NEQ entries of the vector in place; 3
// release the factor and the job arrays (a job 3 right after a job 3 does
// nothing); 5 a fresh solution vector; any other number is only recorded as
// LAST_JOB.
void SPARSE_SOLVE(std::span<double> vector, std::span<const std::int32_t> diag_addr, std::int32_t job);

// Validates and sorts the rows of the sparse storage (row d's slots at
// [DIAG_ADDR(d) - 1, DIAG_ADDR(d+1) - 1)): every column above the row and at
// most NEQ, none twice (otherwise the report line and the end of the run);
// the rows are rewritten packed one after the other, in ascending column
// order, without the free slots. row_lengths receives each row's length;
// returns the number of off-diagonal terms. marker: NEQ + 1 zeroed words.
// Rows are checked and sorted on up to `threads` threads (a large storage
// only); the outcome, and the report of the first row at fault, are those
// of one thread. With keep_orders, the order found for a row is kept for
// the next sort of the same rows (the same row starts) that keeps orders,
// and taken there instead of a sort where the row's slots hold word for
// word the columns it was found for.
std::int64_t SP_ROW_SORT(std::span<double> values, std::span<std::int32_t> columns, std::span<std::int32_t> row_lengths,
                         std::span<std::int32_t> marker, std::span<const std::int32_t> diag_addr, std::int32_t neq,
                         int threads = 1, bool keep_orders = true);

// y = K x for the first length entries (free equations only; the entries of
// y past NEQ are set to 0). Skyline: K = L D L^T from the factorised blocks,
// x is used as scratch. Sparse: K x from the assembled sparse storage (the
// factor is kept).
void STIFF_TIMES_VEC(std::span<double> work1, std::span<const std::int32_t> diag_addr, std::span<const double> pivots,
                     std::span<double> x, std::span<double> y, std::int32_t length);

// Start-of-run step limits of a dynamic run (INTEGRATION_SCHEME >= 1).
void INIT_STEP_LIMITS();

} // namespace solver::equations
