#pragma once
// The three-node facet of the shell elements: its local axes and shape, the
// strain-displacement matrices of the membrane (with vertex drilling
// rotations), the bending (constant curvature for thick facets, the Discrete
// Kirchhoff Triangle for thin ones) and the transverse shear, the 18 x 18
// stiffness, the geometric stiffness and the internal forces.
//
// A facet has corner 1 at the origin, corner 2 at (L, 0), corner 3 at
// (x3, y3), y3 >= 0, area A = L y3 / 2. Its 18 DOFs are u, v, w, rx, ry, rz
// per corner in local axes, with rx = dw/dy, ry = -dw/dx. Generalized
// strains: ex, ey, gxy, kx = d(ry)/dx, ky = -d(rx)/dy, kxy = d(ry)/dy -
// d(rx)/dx, gxz, gyz. The matrices live in SHELL_FACET (shell_records.h); the
// material matrices come from LAYER_WORK.
#include <array>
#include <cstdint>
#include <span>

namespace solver::elements {

// Facet geometry and triads from the corner coordinates. T receives the rows
// e1, e2, e3 (local = T global), also kept as SHELL_FACET_TRIAD. With the
// reference flag 1 on facet 1 the triad is also kept as SHELL_ELEM_TRIAD and
// the material reference axes SHELL_REF_TRIAD are set (from the group's
// coordinate system, or the facet triad for composite and orthotropic shells
// without one).
void SH3_LOCAL_AXES(std::span<const double, 3> x, std::span<const double, 3> y, std::span<const double, 3> z,
                    double& L, double& x3, double& y3, std::span<double, 9> T, double& A, std::int32_t facet,
                    std::int32_t reference_flag, std::int32_t composite, std::int32_t material_code);

// Fills Bc, S and, for thin facets, the corner matrices and the split
// gradients of SHELL_FACET for the shape (L, x3, y3).
void SH3_B_MATRICES(double L, double x3, double y3);

// The facet stiffness in global axes (18 x 18 by columns) with the drilling
// stiffness, turned with the current facet triad.
void SH3_STIFFNESS(double L, double x3, double y3, std::span<double, 324> K);

struct ShellFacetWork;

// The values a facet's stiffness is formed from: its shape, its triad (rows
// e1, e2, e3) and the material matrices of LAYER_WORK with the facet kind of
// LAYER_STATE.
struct FacetStiffnessInputs {
    double L = 0, x3 = 0, y3 = 0;
    std::array<double, 9> triad{};
    std::int32_t thin = 0, transverse_shear = 0;
    // A facet of a geometrically nonlinear group takes its strains from
    // co-rotational increments: its drilling terms are the differences of
    // the corner rotations alone (see SH3_DRILL_FORCE).
    std::int32_t corotational = 0;
    std::array<double, 36> abd{};                        // SHELL_ABD
    std::array<double, 4> shear{};                       // SHELL_SHEAR
    std::array<std::array<double, 36>, 4> corner_abd{};  // CORNER_ABD (thin facets)
    // Hyperelastic facets: the rest of the membrane tangent on the in-plane
    // gradients by station (LAYER_WORK.gradient_tangent), when on.
    std::int32_t gradient_tangent_on = 0;
    std::array<std::array<double, 16>, 4> gradient_tangent{};
};
// The inputs of SH3_STIFFNESS for the shape (L, x3, y3) as the shell's
// records hold them now.
FacetStiffnessInputs SH3_STIFFNESS_INPUTS(double L, double x3, double y3);
// SH3_STIFFNESS of the given inputs, with `work` for its matrices (any
// thread, each with its own work).
void SH3_STIFFNESS_OF(const FacetStiffnessInputs& in, ShellFacetWork& work, std::span<double, 324> K);

// Adds to the global internal force f of the facet the forces of its
// drilling terms (those SH3_STIFFNESS adds to the membrane and bending
// stiffness: the differences of the corner drilling rotations, their mean
// tied to the facet's in-plane rotation, and the higher-order membrane part of
// thick facets) for the facet's displacements dl in its current axes (18):
// without them the internal force of a membrane state would not match the
// stiffness, and equilibrium iterations of membrane states could not converge.
// A facet of a geometrically nonlinear group has the differences alone: its
// membrane strains add up co-rotational increments, and the tie and the
// higher-order part, taken from total displacements, would then hold a facet
// turned along a strained path away from its unstrained state.
void SH3_DRILL_FORCE(double L, double x3, double y3, std::span<double, 18> f, std::span<const double, 18> dl);

// The geometric stiffness of the facet in global axes from GEOM_RESULTANTS.
void SH3_GEOM_STIFF(double L, double x3, double y3, std::span<double, 324> K);

// The values the geometric stiffness is formed from: the shape, the facet
// area (current under large strains), the initial-stress factor, the
// resultants and the triad.
struct FacetGeometricInputs {
    double L = 0, x3 = 0, y3 = 0, area = 0, factor = 0;
    std::array<double, 5> resultants{};
    std::array<double, 9> triad{};
};
FacetGeometricInputs SH3_GEOM_INPUTS(double L, double x3, double y3);
void SH3_GEOM_STIFF_OF(const FacetGeometricInputs& in, ShellFacetWork& work, std::span<double, 324> K);

// Internal force vector (global) of the facet from its resultants R (8); the
// corner resultants of thin facets come from CORNER_RESULTANT.
void SH3_STRESS(std::span<double, 18> f, std::span<const double, 8> R, std::span<const double, 9> T, double A,
                std::span<double, 18> f_local);

// Membrane strains (ex, ey, gxy by rows, 3 x 18 by columns) of the drilling
// membrane field at area coordinates (L1, L2, L3); with split non-zero rows 2
// and 3 hold du/dy and dv/dx, each with half of the drilling part of gxy.
void SH3_MEMBRANE_AT(double L, double x3, double y3, double L1, double L2, double L3, std::span<double, 54> rows,
                     bool split = false);
// DKT curvatures (kx, ky, kxy by rows, 3 x 18 by columns) at (xi, eta); with
// split non-zero rows 1 and 2 hold the two parts d(ry)/dy and -d(rx)/dx of kxy.
void SH3_DKT_AT(double L, double x3, double y3, double xi, double eta, std::span<double, 54> rows,
                bool split = false);

// Turns every 3-component block of v (n values) by T (rows e1, e2, e3):
// mode 1 local := T v (global to local), otherwise global := T^T v.
void SHELL_TURN_BLOCKS(std::span<double> v, std::span<const double, 9> T, std::int32_t n, std::int32_t mode);

} // namespace solver::elements
