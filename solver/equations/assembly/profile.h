#pragma once
// The skyline profile: column heights from the elements' equation numbers.
#include <cstdint>
#include <span>

namespace solver::equations {

// Adds one element to the profile: with a = the element's smallest free
// equation (free: 1..heights.size(); start value 10,000,000), lowest :=
// min(lowest, a); for every free equation e of the element highest :=
// max(highest, e) and height(e) := max(height(e), e - a). Entries of lm that
// are 0, negative or prescribed are passed over. heights holds equation e at
// [e - 1].
//
// Not built yet: with the sparse storage the element also joins the sparse
// row structure; that structure comes with the sparse storage set-up.
void PROFILE_ADD(std::span<std::int32_t> heights, std::int32_t dof_count, std::span<const std::int32_t> lm,
                 std::int32_t& lowest, std::int32_t& highest);

// Sparse storage set-up: mode 1 prepares the row structure before the
// elements are added, mode 2 compresses it afterwards.
// Not built yet: does nothing (the sparse row structure comes with the
// sparse storage).
void INISPA(std::int32_t mode);

} // namespace solver::equations
