#pragma once
// Services of the equation layer that the element routines call: the element
// layout, the group start, the print-range and block tests, the gathering of
// element vectors, the assembly of element matrices and forces, the nodal
// coordinate-system transforms and the material property function.
//
// These are stand-ins until the equation layer's own routines land: each
// states what it does today. They keep the calling conventions of the element
// routines, so the element code is complete and tested now.
#include <array>
#include <cstdint>
#include <span>

namespace solver::equations {

// Stiffness-update code and the J-integral flag of the element passes, and
// the block flags IN_BLOCK leaves.
struct ElemUpdateCtl {
    std::int32_t STIFF_UPDATE_CODE = 0;  // 0 keep, 1 elements touching constraint nodes, 2, 3 other updates
    std::int32_t J_FLAG = 0;             // 1 while the J-integral pass runs
    std::int32_t ELEM_ACTIVE = 0;
    std::int32_t ELEM_LAST_BLOCK = 0;
    void reset() { *this = ElemUpdateCtl{}; }
};
extern ElemUpdateCtl ELEM_UPDATE_CTL;

// Element buffers of the assembly: a further element vector with its switch,
// the thermal-load flag and the element lumped mass of the element-by-element
// pass of the iterative solver.
struct ElemMatrixBuf {
    std::int32_t second_switch = 0;
    std::array<double, 120> second{};
    std::int32_t thermal_load_flag = 0;
    std::array<double, 120> lumped_mass{};
    std::int32_t ebe_pass = 0;           // 1 during the element-by-element pass
    void reset() { *this = ElemMatrixBuf{}; }
};
extern ElemMatrixBuf ELEM_MATRIX_BUF;

// The current block of the skyline assembly: first and last equation.
// Stand-in: one block of all free equations (last 0 = every equation).
struct BlockRange {
    std::int32_t first = 1;
    std::int32_t last = 0;
    void reset() { *this = BlockRange{}; }
};
extern BlockRange BLOCK_RANGE;

// Lays out the current element from its midside codes: node count, optional-
// node presence flags and DOF count (elements::ELEM_NODE_COUNTS) and the
// integration code. Stand-in: the solid (6), tetrahedron (23), plane (8) and
// triangle (22) layouts.
void ELEM_LAYOUT(std::int32_t midside1, std::int32_t midside2, std::int32_t type_code,
                 std::int32_t& integration_code, std::int32_t option);

// Sets its argument to 0: the element routine never skips the element.
void ZERO_ARG(std::int32_t& word);

// Resets the per-group element state before a group's elements. Stand-in:
// the minimum sub-increment count, the creep switch from GROUP_TABLE word 8
// and the bulk-viscosity switch with its length exponent.
void GROUP_START(std::int32_t geometric_word, std::int32_t material_code, std::int32_t dimension_kind);

// True when the run has no print ranges or the element lies in one of them.
bool IN_RANGES(std::int32_t element);

// In a stiffness pass sets the skip flag when no equation of the element lies
// in the block being assembled. Stand-in: with one block, the flag is 0.
void IN_BLOCK(std::int32_t& skip, std::span<const std::int32_t> map, std::int32_t dofs);

// Gathers a global vector of the step by equation numbers into element order:
// kind 0 and 2 the displacement increment of the step (current minus
// reference), 1 the last correction, 3 the velocities. Magnitudes up to 1e-50
// become 0. Stand-in: from the driver's solution vectors; nothing when they
// are not allocated.
void GATHER_DU(std::span<const std::int32_t> map, std::int32_t dofs, std::span<double> out, std::int32_t kind);

// Adds the packed upper triangle of the element matrix into the global matrix.
// Stand-in: a single-block skyline held in the main work array (as 8-byte
// floats) addressed by DIAG_ADDR; nothing when that storage is not there.
void ASM_KBLOCK(std::span<const double> packed, std::span<const std::int32_t> map, std::int32_t dofs);

// Subtracts the element internal forces from the global out-of-balance vector
// for the free equations (forces-only switch 0) or every non-zero equation.
void ASM_FINT(std::span<double> global, std::span<const std::int32_t> map, std::int32_t forces_only,
              std::int32_t dofs, std::span<const double> fint);

// global(map(i)) += element(i) for every positive equation number.
void ASM_ADD(std::span<double> global, std::span<const std::int32_t> map, std::span<const double> element,
             std::int32_t dofs);

// Transforms the element matrix and vectors from global axes to the nodal
// coordinate systems of the nodes that have one. Stand-in: no node has a
// nodal system yet, so nothing changes.
void TRANS_EMAT(std::span<double> packed, std::span<double> fint, std::span<const std::int32_t> map,
                std::int32_t dofs, std::int32_t node_count);

// Rotates a node's force components into its nodal coordinate system;
// returns 1 when the node is to be skipped. Stand-in: no rotation, 0.
std::int32_t TRANS_MAT(std::int32_t node, std::span<double> values);

// The value of property id of the current material set at temperature T
// (the set's table entry times the curve factor at T when the property has a
// temperature curve). Ids 1 to 25; an id outside them ends the run with the
// range message. Stand-in: the anisotropic entries (negative ids) are not
// built yet and end the run.
double PROPRT(std::int32_t id, double temperature);

// Sorts three values in place, largest first.
void SORT3D(double& a, double& b, double& c);
void SORT3F(float& a, float& b, float& c);

} // namespace solver::equations
