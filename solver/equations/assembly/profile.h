#pragma once
// The storage structure of the global stiffness: skyline column heights and
// the row structure of the sparse storage, built from the elements'
// equation numbers at set-up.
#include <cstdint>
#include <span>

namespace solver::equations {

// Adds one element to the profile: with a = the element's smallest free
// equation (free: 1..heights.size(); start value 10,000,000), lowest :=
// min(lowest, a); for every free equation e of the element highest :=
// max(highest, e) and height(e) := max(height(e), e - a). Entries of lm that
// are 0, negative or prescribed are passed over. heights holds equation e at
// [e - 1]. With the sparse storage selected the element also joins the
// sparse row structure (SP_ROWS_ADD).
void PROFILE_ADD(std::span<std::int32_t> heights, std::int32_t dof_count, std::span<const std::int32_t> lm,
                 std::int32_t& lowest, std::int32_t& highest);

// Sparse storage set-up: mode 1 prepares the row structure before the
// elements are added (start values of the sparse solver, initial rows of at
// most 250 slots, of at most 64 without contact or bonded surfaces, where a
// longer row continues in a list of its own), mode 2 compresses it
// afterwards to the row pointers in DIAG_ADDR and sizes the storage.
void INISPA(std::int32_t mode);

// Adds the couplings of one element's free equations to the sparse row
// structure; rows without room are widened.
void SP_ROWS_ADD(std::span<const std::int32_t> lm, std::int32_t dof_count);

} // namespace solver::equations
