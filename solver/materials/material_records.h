#pragma once
// Work records of the material services: the stress-strain curve of the
// current material, the viscoelastic and Ogden constants, the point tensor
// and its invariants, the per-point plastic data of the current element, the
// point's plastic properties and the tensor scratch.
#include <array>
#include <cstdint>

namespace solver::materials {

// Curve points a curve may hold (the model's range; longer curves are refused
// when they are read).
inline constexpr int kMaxCurvePoints = 198;

// The multilinear stress-strain curve of the current material.
struct MatlCurveWork {
    // Input curve as read from ".ITC": n points (strain, stress).
    std::int32_t n = 0;
    std::int32_t set = 0;
    std::array<float, kMaxCurvePoints> e{}, s{};
    // Prepared curve (CURVE_SETUP): m points, at most 2n + 1.
    std::int32_t m = 0;
    std::array<double, 2 * kMaxCurvePoints + 1> x{}, y{};
    std::int32_t CURVE_DIRECT_FLAG = 0;
    // The two concrete constants (FPC, EPSU).
    std::array<double, 2> concrete{};
    void reset() { *this = MatlCurveWork{}; }
};
extern MatlCurveWork MATL_CURVE_WORK;

// Viscoelastic constants of the current material set.
struct ViscoConstWork {
    double Tref = 0, C1 = 0, C2 = 0;
    std::array<double, 10> g{}, tau_g{}, k{}, tau_k{};
    std::int32_t n_g = 1, n_k = 1;
    double K = 0, G = 0;
    void reset() { *this = ViscoConstWork{}; }
};
extern ViscoConstWork VISCO_CONST_WORK;

// Ogden constants of the current material set.
struct OgdenTermsWork {
    std::array<double, 4> mu{}, alpha{};
    std::int32_t count = 0;
    double modulus = 0;
    void reset() { *this = OgdenTermsWork{}; }
};
extern OgdenTermsWork OGDEN_TERMS_WORK;

// The symmetric work tensor of the current point (11, 22, 33, 12, 23, 13).
struct StretchTensorWork {
    std::array<double, 6> T{};
    void reset() { *this = StretchTensorWork{}; }
};
extern StretchTensorWork STRETCH_TENSOR_WORK;

// Invariants of the work tensor and their derivatives with respect to the
// Green strain components (6 x 6 second derivatives by columns).
struct InvariantWork {
    double I1 = 0, I2 = 0, I3 = 0;
    std::array<double, 6> dI1{}, dI2{}, dI3{};
    std::array<double, 36> d2I1{}, d2I2{}, d2I3{};
    void reset() { *this = InvariantWork{}; }
};
extern InvariantWork INVARIANT_WORK;

// Per-point plastic data of the current element (points 1..27 at [p - 1]).
struct GpPlasticTables {
    std::array<double, 27> yield{};
    std::array<double, 27> shape{};
    std::array<std::array<double, 6>, 27> back{};
    std::array<double, 27> q{};
    void reset() { *this = GpPlasticTables{}; }
};
extern GpPlasticTables GP_PLASTIC_TABLES;

// 3 x 3 tensor scratch (by columns) of the tensor services and the material
// axes.
struct TensorWork {
    std::array<double, 9> A{}, B{}, C{};
    std::array<double, 9> Q{};       // direction cosines of the solid material axes
    std::int32_t triad_count = 0;
    void reset() { *this = TensorWork{}; }
};
extern TensorWork TENSOR_WORK;

// The point's plastic properties as the adjustment routines use them.
struct PlasTempState {
    double E = 0, nu = 0, G = 0;     // at the end of the increment
    std::int32_t temp_kind = 0;      // 0 nothing varies with temperature; 1 or 2 some properties vary
    double H_a = 0, H_b = 0;         // hardening modulus at the start and the end of the increment
    double H_rate = 0, dT = 0;       // rate of H per degree and the temperature change
    double sigma_y = 0;              // current equivalent stress (yield radius)
    double two_thirds_H = 0;         // the stored (2/3) H
    std::array<double, 6> ep{};      // accumulated plastic strain components
    // Properties at the evaluation temperature T: lambda, yield stress and
    // tangent modulus (E, nu, G above are those at T + dT; E_T, nu_T, G_T at T).
    double lambda = 0, yield = 0, Et = 0;
    double E_T = 0, nu_T = 0, G_T = 0, lambda_T = 0, Et_end = 0;
    // Rates per degree of E, nu, yield stress and tangent modulus, the base
    // temperature of the rates and the one-value caches (-1e8: empty).
    double E_rate = 0, nu_rate = 0, yield_rate = 0, Et_rate = 0;
    double T0 = -1e8, cached_T = -1e8, cached_dT = -1e8;
    double Ta = 0, Tb = 0, Tc = 0;   // start, intermediate and end temperatures of the increment
    double reference_yield = 0;      // the initial yield value of the point
    double hardening_factor = 1;     // 1 + H / (3 G k)
    double plastic_energy = 0;       // energy density of the plastic state
    void reset() { *this = PlasTempState{}; }
};
extern PlasTempState PLAS_TEMP_STATE;

} // namespace solver::materials
