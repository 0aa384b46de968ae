#pragma once
// Material axes of orthotropic materials and the output axes of stresses and
// strains: the transformations into element axes of plane (4 x 4) and solid
// (6 x 6) elements, the in-plane material direction of plane elements, the
// direction cosines of a solid's material axes, the material axes of shells,
// and an orthonormal triad from three points.
//
// The group's coordinate-system value (CUR_GROUP.csys) selects the source:
// -1 element axes from the nodes, 0 global axes, a positive value a
// coordinate system. Triads in column layout hold global component j + 1 of
// axis i + 1 at entry i + 3 j (from 0); in row layout at entry 3 i + j.
// Transformation matrices are stored column by column.
#include <array>
#include <cstdint>
#include <span>

namespace solver::elements {

// The axes work of the plane and solid routines: the element axes at the
// centroid (column layout, 4-byte), the centroid, a copy of node coordinates
// or the shell's own triad, the material triad, and the output-axes triad.
struct PointWork2D {
    std::array<float, 12> element_axes{};
    std::array<float, 3> centroid{};
    std::array<double, 9> work{};
    std::array<double, 9> material_triad{};
    std::array<double, 9> output_triad{};
    // The integration-point work of the plane elements (components xx, yy,
    // xy, zz; 4 x 4 matrices by columns).
    std::array<double, 16> D{};            // the point's elastic matrix or tangent
    std::array<double, 16> D_elastic{};    // its elastic matrix before the kernel (strain outputs)
    std::array<double, 5> grad{};          // du/dx, dv/dy, du/dy, dv/dx, u/r
    std::array<double, 4> stress{};        // total stress after the kernel
    std::array<double, 4> strain{};        // strain handed to the kernel
    std::int32_t point = 0;                // running integration-point number
    std::array<double, 4> nonlinear{};     // nonlinear strain terms (scratch)
    // Strain outputs: total, thermal, creep, inelastic, principal.
    std::array<std::array<double, 4>, 5> strain_out{};
    std::array<double, 4> stress_f{};      // stress of the internal force
    double det = 0;                        // |det J| of the point
    // The plasticity kernels: start-of-step stress and strain, back stress,
    // strain increment (plane stress: [3] the thickness increment), trial or
    // sub-increment stress increment, the elastic matrix of point 1,
    // deviators and the constants of the point.
    std::array<double, 4> sigma0{}, eps0{}, back{}, deps{}, dsig{};
    std::array<double, 16> D0{};
    std::array<double, 4> s{}, s0{}, ds{};
    double ps_factor = 0;                  // nu / (nu - 1) of plane stress
    std::array<double, 3> ps_ratios{};     // D(zz, j) / D(zz, zz) of the last condensation
    double dp_G = 0, dp_K = 0, dp_alpha = 0;
    std::array<double, 4> quad{};          // E, yield, Et, nu of the element's points at the start temperature
    // The large-strain path (large-strain word 1): B of the point on the
    // mid-increment configuration (four rows per column).
    std::array<double, 64> B_mid{};
    std::array<double, 5> plastic_record{};  // the point's plastic strain record
    double multiplier = 0;                 // plastic multiplier of the Drucker-Prager tangent
    // Hyperelastic kernels: I1, I2, the volume measure of the point.
    double I1 = 0, I2 = 0, volume_measure = 1;
    void reset() { *this = PointWork2D{}; }
};
extern PointWork2D POINT_WORK_2D;

// Orthonormal triad (column layout) from points P1, P2, P3 (x, y, z each):
// axis 1 along P2 - P1 ((1, 0, 0) when they coincide), axis 3 normal to the
// plane of the points ((0, 0, 1) when they are collinear), axis 2 = 3 x 1.
void TRIAD_3PTS(std::span<const double, 9> points, std::span<double, 9> triad);

// Stress (kind 1) or engineering-strain (kind 2) transformation of a plane
// element into its output axes (components xx, yy, xy, zz).
void AXES_2D_NODES12(std::int32_t ldisp, std::span<const double> coords, std::span<const double> disp,
                     std::span<double> T, std::int32_t kind);

// Stress (kind 1) or engineering-strain (kind 2) transformation of a solid
// into its output axes (components xx, yy, zz, xy, yz, zx). Kind 2 expects M
// to hold the kind-1 result of the same element and reuses its triad.
void SOLID_OUTPUT_AXES(std::int32_t ldisp, std::span<const double> coords, std::span<const double> disp,
                       std::span<double> M, std::int32_t kind);

// In-plane material direction (x1, x2) of a plane element for the material
// angle (c, s); node-count code 2 for three nodes, otherwise four.
void AXES_2D_CENTROID(std::int32_t mode, double c, double s, double& x1, double& x2, std::int32_t node_code);

// Direction cosines Q of a solid's material axes (Q(a, b) the global
// component b of material axis a, column layout) into the solid axes work of
// SHARED_KERNEL_WORK and TENSOR_WORK; element kind 2 for the four-node
// tetrahedron. Returns 4.
std::int32_t SOL_LOCAL_AXES(std::int32_t ldisp, std::int32_t element_kind);

// Material triad carried with the element (large-displacement option 1).
void SOL_MAT_AXES(std::int32_t ldisp, std::int32_t element_kind);

// Material axes of a shell element in the shell's plane (node-count code 1
// for three nodes, otherwise four) into the material triad of POINT_WORK_2D.
void SHELL_MAT_AXES(std::int32_t mode, std::int32_t node_code, std::span<const float> coords);

} // namespace solver::elements
