#pragma once
// Work records of the elasto-plastic stress updates: the step terms of the
// equivalent plastic strain, the thermal stress changes of the point, the
// Lode-angle state of the Tresca surface, the trial scalars of the elastic
// fraction, the state of the point being returned and the elastic matrix
// store of the current element.
//
// Component layouts: uniaxial (1), plane (x, y, xy, z), solid (x, y, z, xy,
// yz, zx), shell (x, y, xy, z, yz, zx); shears are engineering values.
#include <array>
#include <cstdint>

namespace solver::materials {

// Scalars shared by the plasticity support routines within one point update.
struct PlasStepTerms {
    double F = 1;            // hardening factor 1 + H/(3 G k) (multi-axial) or 1 + H/E (uniaxial)
    double dsy_dT = 0;       // yield-stress slope per degree
    double slope = 0;        // hardening slope term
    double dep = 0;          // equivalent plastic strain increment
    double kin_norm = 0;     // kinematic norm term eta:(alpha + eta)
    double projection = 0;   // stress-increment projection
    double eq_stress = 0;    // current equivalent stress
    void reset() { *this = PlasStepTerms{}; }
};
extern PlasStepTerms PLAS_STEP_TERMS;

// Temperature data of the point and the two thermal stress vectors that the
// element's internal-force assembly adds.
struct MatPointState {
    std::array<double, 4> props_b{};  // E, yield, Et, nu at Tb
    std::array<double, 4> props_c{};  // at Tc
    double Ta = 0, Tb = 0, Tc = 0;
    std::array<double, 6> dsig_theta{};  // stress change of the moduli change at fixed strain
    std::array<double, 6> deta_theta{};  // radial change along the relative stress
    double c1 = 0, c2 = 0, c3 = 0;       // stiffness-change coefficients
    double e0 = 0, e1 = 0;               // temperature hardening terms
    // Plane-stress condensation (a1, a2, a3 = D14, D24, D34 over D44; D44)
    // and the thickness-strain factor nu/(nu - 1).
    std::array<double, 3> condense{};
    double condense_diag = 0;
    double thickness_factor = 0;
    // The plastic strain the concrete kernel left (compression positive,
    // tensor shears, 11, 22, 33, 12, 23, 13) for the strain output.
    std::array<double, 6> concrete_strain{};
    // The concrete point's factors for the stress output: the damage
    // parameter h1 (damage factor) and the ratio of the deviatoric stress
    // radius to the bounding surface's radius at the same mean stress and
    // Lode angle (yield factor, 1 on the surface).
    double concrete_damage = 0, concrete_yield = 0;
    void reset() { *this = MatPointState{}; }
};
extern MatPointState MAT_POINT_STATE;

// Lode-angle state of the Tresca surface (the Lode factor xi itself is
// STEP_RESET.shape_factor). k and m are 1 under von Mises.
struct LodeState {
    std::int32_t flag = 1;            // 0 at a Lode extreme
    double omega = 0;                 // Lode angle
    double sigma_T = 0;               // Tresca equivalent stress
    double k = 1, m = 1;              // stiffness scale, hardening ratio
    std::array<double, 6> stress{};   // stress of the last Lode evaluation
    std::int32_t subincrements = 5;   // suggested sub-increment count (5 to 50)
    // Work of the last evaluation: cos 3 omega, s:s, sqrt(J2), J3, the mean
    // stress and the deviator (less the back stress) of DEVIATOR_SPLIT.
    double cos3w = 1, ss = 0, sqrtJ2 = 0, J3 = 0, mean = 0;
    std::array<double, 6> s{};
    void reset() { *this = LodeState{}; }
};
extern LodeState LODE_STATE;

// The relative deviator of the point and the trial scalars of the elastic
// fraction: sft = s:s at the start, dsft = ds:ds, sdsft = s:ds.
struct PointStress {
    std::array<double, 6> eta{};
    double sft = 0, dsft = 0, sdsft = 0;
    void reset() { *this = PointStress{}; }
};
extern PointStress POINT_STRESS;

// The state of the point being returned; the caller restores it from the
// point's history before the update and stores it after.
struct PlasPointState {
    std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // 3 x 3 by columns
    std::array<double, 6> eps_n{};     // total strain of the last converged state
    std::array<double, 6> deps{};      // strain increment
    std::array<double, 6> sig_n{};     // stress of the last converged state
    std::array<double, 6> alpha{};     // back stress
    double R = 0;                      // yield radius sqrt(2/3) sigma_y; 0 before first use
    std::array<double, 6> ep{};        // plastic strain (tensor shears)
    double ep_bar = 0;                 // equivalent plastic strain
    std::array<double, 6> dsig_tr{};   // trial stress increment
    std::array<double, 6> rel_dev{};   // (sigma - alpha)dev: x, y, z, xy, yz, zx
    std::array<double, 6> normal{};    // flow normal in the state's component order
    double state = 1;                  // 1 elastic, 2 plastic
    std::array<double, 4> modes{};     // internal modes kept for the large-strain path
    double H = 0;                      // plastic modulus
    std::array<std::array<double, 6>, 4> centres{};  // centres of the curve-based kinematic model
    double surface = 1;
    double sigma_c = 0, ep_c = 0;      // curve stress and curve plastic strain
    void reset() { *this = PlasPointState{}; }
};
extern PlasPointState PLAS_POINT_STATE;

// Elastic matrix of the element (captured at its first point) and the start
// copies of the return.
struct EpMatrixStore {
    std::array<double, 36> Del{};
    std::int32_t n = 0;                // order of Del
    double R_start = 0;
    std::array<double, 6> alpha_start{};
    std::array<double, 6> dep{};       // plastic strain increment
    std::array<double, 3> trial_plane{};
    std::array<double, 4> props{};     // E, yield, Et, nu handed to PLAS_TEMP_INIT
    std::array<double, 6> thermal_corr{};
    double dR_dT = 0;
    std::array<double, 6> back_rate{};
    double back_projection = 0;
    // The mixed formulation: the point's volumetric strain and the pressure
    // correction added to its normal stresses (pressure from the
    // displacements less the element's point pressure).
    double up_volumetric = 0, up_difference = 0;
    // Shell points (stress-state code 4): thickness and area of the facet,
    // set by the layer kernel before the update (transverse shear factor).
    double shell_thickness = 1, shell_area = 1;
    void reset() { *this = EpMatrixStore{}; }
};
extern EpMatrixStore EP_MATRIX_STORE;

} // namespace solver::materials
