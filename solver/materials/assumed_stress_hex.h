#pragma once
// The hybrid-stress 8-node hexahedron: an assumed stress field of 18
// parameters beta per element, from which the element stiffness, the stress
// parameters and the internal forces follow (flexibility H and leverage G
// matrices, K = G^T H^-1 G, beta = H^-1 G q, f = G^T beta).
//
// This element's natural coordinates are the point reflection of the solid
// element's: node 1 at (-1, -1, -1), 2 (1, -1, -1), 3 (1, 1, -1), 4 (-1, 1, -1),
// 5 (-1, -1, 1), 6 (1, -1, 1), 7 (1, 1, 1), 8 (-1, 1, 1).
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// Element work kept between ASSUMED_STRESS_HEX and SOLID_INTEGRATE.
struct AssumedStressWork {
    std::array<double, 18> beta{};
    std::array<double, 36> t0{};   // t0(j, k) at [j + 6 k] (from 0): natural j to physical k
    std::array<double, 24> q{};    // element displacements used
    void reset() { *this = AssumedStressWork{}; }
};
extern AssumedStressWork ASSUMED_STRESS_WORK;

// |det J|, J^-1 (by rows: Jinv[3 i + j]) and the trilinear derivatives
// dN/dxi (dN[3 k + i]) at (xi, eta, zeta); ends the run for a vanishing
// determinant.
double HEX8_JACOBIAN(double xi, double eta, double zeta, std::span<const double, 24> coords,
                     std::array<double, 9>& Jinv, std::array<double, 24>& dN, std::array<double, 9>& J);

// Inverts an n x n matrix (by columns) in place by Gauss-Jordan elimination
// without pivoting; returns false for a zero pivot.
bool SPD_INVERSE(std::int32_t n, std::span<double> a);

// What the formation yields for one element: the transformation t0 of the
// stress modes, the stress parameters beta, the internal forces and the
// stiffness (packed upper triangle, PACKED_INDEX_B order). Forms made under
// large displacements also keep the element's turn they were made from
// (HEX8_TURN's R and q; `turned` set).
struct HybridHexForms {
    std::array<double, 36> t0{};
    std::array<double, 18> beta{};
    std::array<double, 24> fint{};
    std::array<double, 300> packed{};
    bool turned = false;
    std::array<double, 9> R{};
    std::array<double, 24> q{};
};

// Forms them from the coordinates, the point material matrix D (6 x 6 by
// columns) and the nodal displacements q as given (forces and stiffness only
// where asked). Touches no shared state, so that several elements can be
// formed at once; returns false (forms incomplete) where a Jacobian
// determinant vanishes.
bool HYBRID_HEX_FORMS(std::span<const double, 24> coords, std::span<const double, 36> D, std::span<const double, 24> q,
                      bool forces, bool stiffness, HybridHexForms& out);

// The assumed stress of the forms at (xi, eta, zeta) of this element's
// natural coordinates, as SOLID_INTEGRATE takes it from the forms the
// element was given (without temperature loading); touches no shared state.
void HYBRID_HEX_STRESS_AT(const HybridHexForms& forms, double xi, double eta, double zeta, std::span<double, 6> stress);

// The natural coordinates at which the stress pass asks SOLID_INTEGRATE for
// the assumed stress of an element integrated with the points (r, s, t) of
// `rule`: the eight corners, the centre and (-r, -s, -t) of each point.
using HybridHexStressPoints = std::array<std::array<double, 3>, 17>;
HybridHexStressPoints hybrid_hex_stress_points(std::span<const std::array<double, 3>, 8> rule);

// The assumed stresses of an element's forms at the stress points, formed
// ahead of the stress pass (HYBRID_HEX_STRESS_AT at each); touches no shared
// state.
struct HybridHexStresses {
    std::array<std::array<double, 6>, 17> stress{};
};
void HYBRID_HEX_STRESSES(const HybridHexForms& forms, const HybridHexStressPoints& points, HybridHexStresses& out);

// While one lives (one at a time), SOLID_INTEGRATE takes the assumed stress
// at a point from `stresses` (of `forms` at `points`, all outliving it)
// where the element's t0 and beta are the same bits as those of `forms` and
// the point is one of `points`: the same bits as forming the stress itself.
class HybridHexStressesTaken {
public:
    HybridHexStressesTaken(const HybridHexForms& forms, const HybridHexStressPoints& points,
                           const HybridHexStresses& stresses);
    ~HybridHexStressesTaken();
    HybridHexStressesTaken(const HybridHexStressesTaken&) = delete;
    HybridHexStressesTaken& operator=(const HybridHexStressesTaken&) = delete;
};

// Assumed stresses SOLID_INTEGRATE took from tables formed ahead since the
// start of the run.
std::int64_t hybrid_hex_stresses_taken();

// Forms the element's stiffness (packed upper triangle, outside the
// forces-only passes) and internal forces (outside the stress pass) from the
// coordinates, the point material matrix D (6 x 6 by columns) and the nodal
// displacements. With large displacements (kinematics 1 or 2) the
// coordinates are the current ones and the displacements are taken without
// the element's turn (HEX8_COROTATE, corotational_hex.h); an element that
// cannot be evaluated returns at once with the step's reset reason set.
// `formed`, when given, holds HYBRID_HEX_FORMS of exactly these coordinates,
// D and displacements (under large displacements, of the displacements
// without the turn that HEX8_COROTATE takes off), formed ahead of the call.
void ASSUMED_STRESS_HEX(std::span<const double, 24> coords, std::span<const double, 36> D, std::span<double> packed,
                        std::int32_t forces_only, std::int32_t stress_pass, std::span<double> fint,
                        std::int32_t kinematics, std::span<const double, 24> displacements,
                        const HybridHexForms* formed = nullptr);

// The assumed stress at a point of this element's coordinates (thermal stress
// D alpha dT removed with temperature loading). In the stress pass the eight
// corners are evaluated instead and stored in the nodal stress table of the
// printout (rows 1 to 8).
void SOLID_INTEGRATE(double xi, double eta, double zeta, std::span<const double, 36> D, std::span<double, 6> stress,
                     std::int32_t stress_pass);

} // namespace solver::materials
