#pragma once
// The co-rotational frame of the hybrid-stress 8-node hexahedron under large
// displacements. The element carries a rotation R that turns its reference
// orientation into the current one (x ~ R X); its stress parameters come
// from the displacements left when that rotation is taken off, q = x - R X,
// so that a rigid turn of any size strains nothing.
//
// R is brought up to date from the rotation of a known displacement state
// (R0 at the nodal displacements u0) by the spin of the displacement change
// u - u0 at the element centre, taken on the configuration half-way between
// the two states: W = skew(d(u - u0)/dx_mid), dR = (I - W/2)^-1 (I + W/2),
// R = dR R0. This turn is exact for a rigid rotation of any angle below
// 180 degrees between the two states. The element keeps R0 and u0 in its
// history records (section 2: the frame at point 1, u0 at point 2), written
// at the pass that opens a step from the state that pass evaluates.
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// The element's rotation: R0 at the displacements u0 (as restored), and R
// of the displacements of the present pass (3 x 3 by rows, x ~ R X).
struct HyperPlasWork {
    std::array<double, 9> R0{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<double, 24> u0{};
    std::array<double, 9> R{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::int32_t missing = 1;  // 1: no stored frame (R0 = I, u0 = 0)
    void reset() { *this = HyperPlasWork{}; }
};
extern HyperPlasWork HYPER_PLAS_WORK;

// Mode 1 restores R0 and u0 of the current element from its history records
// (the identity at the zero displacements when none are stored, and at the
// first solution of global step 1); mode 2 saves R with the displacements u
// as the element's new R0 and u0 (only the pass that opens a step writes).
void HEX8_FRAME_IO(std::int32_t mode, std::span<const double, 24> u);

// The frame R0 and displacements u0 that HEX8_FRAME_IO(1, u) most likely
// restores for `element` in the present pass, without making it the current
// element: for forming it ahead. From the first call on, HEX8_FRAME_IO keeps
// the frame it last restored or saved for each element, and this takes that
// one; otherwise it reads the element's history records (HIST_PEEK). A frame
// saved where the history refused the write differs from what the restore
// reads: the caller compares the two before it takes what it formed.
void HEX8_FRAME_OF(std::int32_t element, std::span<const double, 24> u, std::array<double, 9>& R0,
                   std::array<double, 24>& u0);

// How an element's turn was taken.
enum class HexTurn { turned, inside_out, half_revolution };

// The turn of HEX8_COROTATE as a function of its inputs alone: R brought up
// to date from the frame R0 at the displacements u0, and q = x - R X; q and
// R are set only when the element turned.
HexTurn HEX8_TURN(std::span<const double, 24> x, std::span<const double, 24> u, const std::array<double, 9>& R0,
                  const std::array<double, 24>& u0, std::array<double, 9>& R, std::span<double, 24> q);

// The displacements q = x - R X of the current element from its current
// coordinates x and its total nodal displacements u (X = x - u), with R
// brought up to date from R0 and u0 of HYPER_PLAS_WORK (and left there).
// Returns false when the element cannot be evaluated: turned inside out at
// an integration point, or turned by close to half a revolution within the
// step; with automatic stepping on the step is then cut back (reset reason
// 6), otherwise the run ends, both with a message naming the element and
// the step.
bool HEX8_COROTATE(std::span<const double, 24> x, std::span<const double, 24> u, std::span<double, 24> q);

} // namespace solver::materials
