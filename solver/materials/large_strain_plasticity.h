#pragma once
// The large-strain frame of the elasto-plastic return mapping (large-strain
// word 1) and the creep rate of the power law:
//
// - LARGE_STRAIN_PLAS, phase 1 before the kernel: the point's plastic state
//   from its history record, the strain increment turned into the frame of
//   the mid-increment rotation, the rotation of the point; phase 2 after the
//   kernel: the stress turned back to the current configuration, the
//   logarithmic-strain check and the history record written;
// - the kinematics it uses: the displacement gradient and linear strain of a
//   point (GAUSS_ACCUM), the quadratic strain term (STRAIN_MEASURE), the
//   rotation of the polar decomposition F = V R (POINT_ROTATION) and the
//   rotation of a component vector (VOIGT_TO_TENSOR2).
//
// Also the co-rotational frame of the other models with large strain
// (LARGE_STRAIN_POINT, solid points). The plasticity frame serves solid
// points (stress-state code 3) and plane points (codes 0 to 2, B of four
// rows per column); with temperature loads the stored strain carries the
// thermal strain of the kept expansion vector (LS_EXPANSION_COEFS). The
// bubble modes of the mixed formulation add their gradient to every
// displacement gradient of a point (HYBRID_BUBBLE_GRAD): `bubble` 0 the
// current configuration, 1 the mid-increment one, 2 the increment.
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// rate := C1 sigma^C2 exp(-C3 / (T + t1 + t2)) with the constants of the
// material's anisotropic entries (1,1), (1,2), (1,3) at T; creep codes -2 to
// -5 leave `rate` as it is.
void CREEP_RATE(double& rate, double sigma, double T, float t1, float t2, std::int32_t code);

// v := the vector turned by R (3 x 3 by columns): mode 1 R^T T R (into the
// rotated frame), modes 2 and 3 R T R^T (back); modes 1 and 2 take and give
// engineering shears, mode 3 tensor shears. n = 6 (x, y, z, xy, yz, zx) or
// 4 (x, y, xy, z).
void VOIGT_TO_TENSOR2(std::span<double> v, std::span<const double, 9> R, std::int32_t n, std::int32_t mode);

// The displacement gradient H (H11, H22, H33, H12, H13, H21, H23, H31, H32)
// of a solid point from the nodal field u (three per node) and the
// derivatives dN (three per node), and its linear strain.
void GAUSS_ACCUM(std::span<double, 6> strain, std::span<double, 9> H, std::span<const double> dN,
                 std::span<const double> u, std::int32_t dofs, std::int32_t bubble = 0);

// The same for a plane point from its B (four rows per column, columns u
// and v of each node) and the nodal field (u, v per node): H11 du/dx, H22
// dv/dy, H33 the hoop term u/r (axisymmetry, code 0), H12 du/dy, H21 dv/dx;
// the strain (xx, yy, xy, hoop or 0). count: 4 axisymmetric, 3 plane.
void GAUSS_ACCUM_2D(std::span<double, 4> strain, std::span<double, 9> H, std::span<const double> B,
                    std::span<const double> u, std::int32_t dofs, std::int32_t count, std::int32_t code,
                    std::int32_t bubble = 0);

// q = 1/2 H^T H (engineering shears); kind 1: strain -= q, kind 2: += q.
void STRAIN_MEASURE(std::span<double, 6> strain, std::span<const double, 9> H, std::span<double, 6> q,
                    std::int32_t kind);

// The rotation R = V^-1 F of a solid point whose derivatives dN are taken on
// the configuration reached by the nodal displacements u (F = (I - H)^-1),
// into PLAS_POINT_STATE.rotation (or `R` when given).
void POINT_ROTATION(std::span<const double> dN, std::span<const double> u, std::int32_t dofs,
                    std::span<double, 9> R, std::int32_t bubble = 0);

// The rotation of a plane point (B and u as for GAUSS_ACCUM_2D); plane
// stress (code 2) keeps R33 = 1.
void POINT_ROTATION_2D(std::span<const double> B, std::span<const double> u, std::int32_t dofs, std::int32_t count,
                       std::int32_t code, std::span<double, 9> R, std::int32_t bubble = 0);

// The point's plastic state to (mode 2) or from (mode 1) the history record
// of HIST_BUFFER: 8n + 10 values.
void PLAS_HIST_MOVE(std::int32_t n, std::int32_t mode);

// The large-strain frame of a point around PLASTIC_UPDATE. du: the nodal
// displacements, du_inc their increment, du_mid the mid-increment
// displacements; dN_mid and dN the derivatives (solids, code 3) or B (plane
// points, codes 0 to 2) on the mid-increment and the current configuration;
// n the components of the strain (6 solid, 4 plane). Plane QM6 elements
// (ELEM_GAUSS_WORK.qm6) take their internal modes from entries 9 to 12 of du.
void LARGE_STRAIN_PLAS(std::span<double> strain, std::span<double> stress, std::span<const double> du,
                       std::span<const double> du_inc, std::span<const double> du_mid, std::span<const double> dN_mid,
                       std::span<const double> dN, std::int32_t dofs, std::int32_t n, std::int32_t point,
                       std::int32_t points, std::int32_t code, std::int32_t phase);

// The thermal-expansion coefficients of the current element for the
// large-strain path: copied from the caller's vector (n components, the
// layout of its strain vector: code 3 solid, otherwise plane 11, 22, 12, 33)
// and, for a material whose properties depend on temperature, the normal
// components re-evaluated at the element's temperature.
struct LsExpansionWork {
    std::array<double, 6> alpha{};
    std::int32_t n = 0;
    void reset() { *this = LsExpansionWork{}; }
};
extern LsExpansionWork LS_EXPANSION_WORK;
void LS_EXPANSION_COEFS(std::span<const double> coefficients, std::int32_t code, std::int32_t n);

// The polar decomposition of a solid point (large-strain words 2 and 3): R,
// the squared principal stretches b (largest first) and their logarithmic
// strains ln(sqrt b).
struct PolarPointWork {
    std::array<double, 9> R{1, 0, 0, 0, 1, 0, 0, 0, 1};  // by columns
    std::array<double, 3> b{1, 1, 1};
    std::array<double, 3> log_strain{};
    std::int32_t same_step = 0;  // the same-step flag kept from phase 1 for phase 2
    void reset() { *this = PolarPointWork{}; }
};
extern PolarPointWork POLAR_POINT_WORK;

// The polar decomposition of the configuration reached by the nodal
// displacements u (dN on that configuration) into POLAR_POINT_WORK.
void POLAR_STRETCH(std::span<const double> u, std::span<const double> dN, std::int32_t dofs,
                   std::int32_t bubble = 0);

// The co-rotational frame of a solid point (large-strain words 2 and 3)
// around its material kernel: phase 1 gives the kernel the accumulated
// co-rotated strain (stored strain plus the increment turned with the
// mid-increment rotation), phase 2 turns the kernel's stress back into the
// current configuration and writes the point's record in the step's first
// pass (codes 1, 2, 5 and 13).
void LARGE_STRAIN_POINT(std::span<double> strain, std::span<double> stress, std::span<const double> du,
                        std::span<const double> du_inc, std::span<const double> du_mid,
                        std::span<const double> dN_mid, std::span<const double> dN, std::int32_t dofs,
                        std::int32_t n, std::int32_t point, std::int32_t points, std::int32_t code,
                        std::int32_t phase);

// The large-strain frame of a plane point (large-strain word 1) around
// PLASTIC_UPDATE: mode 1 before the kernel, 2 after it (LARGE_STRAIN_PLAS
// with the element's displacements and their increment, B of the point on
// the current configuration and on the mid-increment one,
// POINT_WORK_2D.B_mid; dofs its columns). Vectors of four components (xx,
// yy, xy, zz).
void CREEP_PATH_1(std::span<double> strain, std::span<double> stress, std::span<const double> B, std::int32_t dofs,
                  std::int32_t point, std::int32_t points, std::int32_t type, std::int32_t mode);

} // namespace solver::materials
