#pragma once
// Concentrated dampers of ".GDS" (one item per damper: field 1 non-zero =
// present, fields 9 and 10 the nodes, 0 or equal nodes = to the ground,
// fields 11-13 the damping coefficients Cx, Cy, Cz) and the damping matrix
// of the stiffness blocks.
#include <array>
#include <cstdint>
#include <span>

namespace solver::driver {

// The damper in hand: its item, nodes (node2 0 for the ground), input
// coefficients, their length c and unit direction n.
struct DamperInHand {
    std::int32_t item = 0, node1 = 0, node2 = 0;
    std::array<float, 3> C{};
    double c = 0;
    std::array<double, 3> n{};
    void reset() { *this = DamperInHand{}; }
};
extern DamperInHand DAMPER;

// Reads the next valid damper after item `index` into DAMPER and returns
// true with index := its item; false (index 0) when none is left. Dampers
// naming an undefined node are reported and passed over, dampers without
// coefficients passed over silently, and under the explicit scheme a damper
// acting on more than one free equation is passed over.
bool GET_DAMPER(std::int32_t& index);

// Echoes the dampers to the report, adds their couplings to the profile and
// counts them (0 without ".GDS").
void READ_DAMPERS(std::int32_t& damper_count);

// Forms the damping block of the stiffness block pair in hand: RAYLEIGH_K
// times the stiffness (into `damping` when pair_flag is 1, else in place in
// both arrays), then each damper's c n n^T couplings between its two nodes.
// The element loop passes the skyline halves of the work array; with the
// sparse storage `stiffness` is the off-diagonal value array and `damping`
// receives the NEQ diagonal terms followed by the off-diagonal ones. A
// coupling the profile does not hold, or a damper count other than the one
// read, ends the run.
// With the sparse storage: claims, in the rows of the damper couplings, the
// slots the damping matrix was saved with (after a formation that does not
// form the damping matrix again), so that the saved damping copy, which
// follows the slot order of its formation, meets its columns again.
void DAMPER_SPARSE_SLOTS(std::span<const std::int32_t> diag_addr);

void ASM_DAMPERS(std::span<double> stiffness, std::span<double> damping, std::span<const std::int32_t> diag_addr,
                 std::int32_t first, std::int32_t last, std::int32_t column_first, std::int32_t column_last,
                 std::int32_t pair_flag);

} // namespace solver::driver
