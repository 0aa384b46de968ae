#pragma once
// Large-strain kinematics and tensor utilities shared by the material
// kernels and the stress printouts: principal values and directions of
// symmetric tensors, invariants of C with their derivatives, the deformation
// gradient of a point, the conversion of Green strains into stretches and
// shear angles, the rotation of point results into output axes, the per-point
// yield data, and two equivalent-value measures.
//
// Vectors hold 4 components (xx, yy, xy, zz) or 6 (xx, yy, zz, xy, yz, xz)
// with engineering shears; a symmetric 3 x 3 tensor is passed as a11, a22,
// a33, a12, a23, a13.
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// Principal values of the tensor of a strain vector (count 6 or 4): mode 1
// the inverse values of I - 2e (an Almansi strain), mode 2 those of C = I +
// 2E (a Green strain), mode 0 the vector's own tensor components. With four
// components the third value is T33, or 1 / (p1 p2) with the closing flag 1.
// Fills STRETCH_TENSOR_WORK.
void PRINCIPAL_STRETCH(std::span<const double> v, std::span<double, 3> p, std::int32_t count, std::int32_t mode,
                       std::int32_t closing);

// Eigenvalues of a symmetric 3 x 3 tensor in closed form (not sorted).
// Off-diagonal terms below 1e-4 of the tensor's largest entry count as
// absent; a tensor whose three invariants vanish gives zeros.
void EIGEN_SYM3(double a11, double a22, double a33, double a12, double a23, double a13, double& l1, double& l2,
                double& l3);

// Unit eigenvectors (columns of V, by columns) of the tensor for the given
// eigenvalues; right-handed and repaired to orthogonality once.
void PRINCIPAL_DIRS(double a11, double a22, double a33, double a12, double a23, double a13,
                    std::span<const double, 3> l, std::span<double, 9> V);

void DSWAP(double& a, double& b);

// I1, I2, I3 of STRETCH_TENSOR_WORK and their derivatives with respect to
// the Green strain components into INVARIANT_WORK (kind 2: incompressible
// plane stress, T33 = (T11 T22 - T12^2)^(-1/3)).
void TENSOR_INVARIANTS(std::int32_t kind, std::int32_t n);

// C = I + 2E into STRETCH_TENSOR_WORK (kind 3 six components, else four).
void GREEN_TO_C(std::span<const double> E, std::int32_t kind);

// Completes the deformation-gradient work matrix of HIST_BUFFER from the
// point's displacement gradients g (solid: the nine terms du/dx, dv/dy,
// dw/dz, du/dy, du/dz, dv/dx, dv/dz, dw/dx, dw/dy; plane: du/dx, dv/dy,
// du/dy, dv/dx and the hoop term) and strain v.
void THICK_STRETCH(std::span<const double> g, std::span<const double> v, std::int32_t ldisp, std::int32_t kind);

// v := the components of M^T T(v) M, M the deformation-gradient work matrix.
void VOIGT_TO_TENSOR(std::span<double> v, std::int32_t kind);

// Green strains into stretch strains sqrt(1 + 2E) - 1 and shear angles, in
// place; kind 1 one component, 2 four, 3 six. Returns false after a failure
// (reported; reset reason 6 with automatic stepping, else the run ends).
bool DEFGRAD_CHECK(std::span<double> E, std::int32_t kind);

// Rotates the point results of an element into its output axes and converts
// large-displacement strains (see the printouts). coords and disp are the
// element's node coordinates and displacements; S the stress table (ld_s
// rows), strains the total, thermal, creep and plastic tables (ld_e rows);
// Ts and Te the n x n stress and strain transformations (work).
void GP_STRAIN_TENSOR(std::span<const double> coords, std::span<const double> disp, std::span<double> S,
                      std::array<std::span<double>, 4> strains, std::span<double> Ts, std::span<double> Te,
                      std::int32_t ldisp, std::int32_t axes, std::int32_t kind, std::int32_t points,
                      std::int32_t ld_s, std::int32_t ld_e, std::int32_t n);

// Mode 1 stores the point's yield radius y, shape factor and back stress;
// mode 2 returns in r the factor that brings sigma back onto the stored
// surface (1 inside, 0 when no such factor exists). constants[0] is the
// Drucker-Prager coefficient of the mean stress (code 6). A skip code of 2
// does nothing.
void GP_SCALAR_STORE(double& r, double y, std::span<const double> sigma, std::span<const double> constants,
                     std::int32_t point, std::int32_t skip, std::int32_t code, std::int32_t n, std::int32_t mode);

// Equivalent value of a (with b): kind <= 1 one component; otherwise six.
// Mode 1 on a stress gives the von Mises stress, mode 2 on a strain the
// equivalent strain, mode < 0 the inner product form.
void EFFECTIVE_VALUE(std::span<const double> a, std::span<const double> b, double& out, std::int32_t kind,
                     std::int32_t mode);

// Equivalent strain sqrt(2/3 e:e) of an engineering-shear strain vector
// (count 1, 4 or 6; with 4, or with the flag 1, the third and fourth entries
// are exchanged first).
void PRINCIPAL_ORDER(std::span<const double> v, double& out, std::int32_t count, std::int32_t flag);

// out(k, 1..3) = P^T (x_k, y_k, z_k) - (o1_k, o2_k, o3_k) with P = B^T A, for
// n points, in the first three of every six slots of out.
void TENSOR_TRANSFORM(std::int32_t n, std::span<const double> o1, std::span<const double> o2,
                      std::span<const double> o3, std::span<const double> x, std::span<const double> y,
                      std::span<const double> z, std::span<const double, 9> A, std::span<const double, 9> B,
                      std::span<double> out);

} // namespace solver::materials
