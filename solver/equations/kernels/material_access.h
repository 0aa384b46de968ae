#pragma once
// Material property access and the small numerical kernels that element and
// material routines share. Matrices are column-major unless stated: entry
// (i, j), both from 1, of a matrix with leading dimension ld at
// [(j - 1) ld + i - 1].
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::equations {

// Words of the kernels: the value property id 15 returns per material set,
// the deformation gradient handed to user materials, the user-material kind
// word that enables it, the mark BOND_FLAG sets, and the two choices of the
// thermal-field form.
struct KernelWords {
    std::vector<double> MAT_VALUE15;   // per material set m at [m - 1]
    std::array<double, 9> DEF_GRAD{};  // 3 x 3, column-major
    std::int32_t user_kind_word = 0;   // non-zero while a user material is active
    std::int32_t START_STEP_MARK = 0;
    bool form_a_chosen = false, form_b_chosen = false;
    void reset() { *this = KernelWords{}; }
};
extern KernelWords KERNEL_WORDS;

// The value of property `id` of the current element's material set at
// temperature T: ids 1..25 by the slot table (15: MAT_VALUE15), ids -ij
// (i, j = 1..6) the entry (min, max) of the anisotropic matrix; scaled by
// the temperature factor when the property depends on temperature. Any
// other id shows message 10584, the range lines on the report, and ends the
// run.
double PROPRT(std::int32_t id, double temperature);
// The anisotropic-matrix property (101..121) that id -ij names, 0 when id
// is no such id.
std::int32_t anisotropic_property(std::int32_t id);

// K := (add 0) or += (add non-zero) B^T D B, B s x n, D s x s, K n x n; the
// upper triangle is computed and mirrored.
void BTDB(std::int32_t s, std::int32_t n, std::span<const double> b, std::span<const double> d, std::span<double> k,
          std::int32_t add);
// K := B^T D B for three strain rows (B 3 x n, D 3 x 3).
void BTDB3(std::span<double> k, std::span<const double> b, std::span<const double> d, std::int32_t n);

// The strain transformation matrix of rotation A (3 x 3 row by row) into T
// (column-major, leading dimension ld): dimension code 3 the 6 x 6 form with
// the components xx, yy, zz, xy, yz, zx; otherwise the 4 x 4 form with xx,
// yy, xy, zz.
void STRAIN_TRANSFORM(std::span<double> t, std::span<const double> a, std::int32_t dimension, std::int32_t ld);

// C := A B (A m x k, B k x n) and C := A^T B (A k x m), column-major with
// their leading dimensions.
void MAT_GEN1(std::span<const double> a, std::int32_t lda, std::span<const double> b, std::int32_t ldb,
              std::span<double> c, std::int32_t ldc, std::int32_t m, std::int32_t k, std::int32_t n);
void MAT_GEN2(std::span<const double> a, std::int32_t lda, std::span<const double> b, std::int32_t ldb,
              std::span<double> c, std::int32_t ldc, std::int32_t m, std::int32_t k, std::int32_t n);

// DEF_GRAD := I + G (inverse 1: I - G) from the displacement-gradient
// entries g (column-major 3 x 3) by element kind: 3 all nine entries, 4 only
// G11, others the in-plane 2 x 2 block and G33. Only while a user material
// is active.
void STRAIN_ROT(std::span<const double> g, std::int32_t inverse, std::int32_t kind);

// 1.0 when any of the n values is non-zero or not a number, else 0.0.
double ANY_NONZERO(std::span<const float> values, std::int32_t n);

// The thermal load field (see material_access.cpp).
void TEMP_LOAD_FIELD(std::span<float> target, std::span<float> temperatures, float factor, std::int32_t n,
                     std::int32_t first_call, std::int32_t curve, std::int32_t mode);

// Three values in descending order, in place.
void SORT3F(float& a, float& b, float& c);
void SORT3D(double& a, double& b, double& c);

// Stores 0 (the placeholder entry of the element routines).
void ZERO_ARG(std::int32_t& result);
// START_STEP_MARK := 1.
void BOND_FLAG();

} // namespace solver::equations
