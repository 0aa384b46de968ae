#pragma once
// The shared work records of the plane and axisymmetric elements (the 4- to
// 8-node quadrilateral and the 3- to 6-node triangle): the group state of
// their group routines, the material data and element matrix of the current
// element, the quadrilateral shape-function work and the output work of
// their stress printouts.
//
// Conventions: two-dimensional stress and strain vectors have four
// components in the order xx, yy, xy, zz, where zz is the hoop component of
// an axisymmetric element and the through-thickness component otherwise;
// shear strains are engineering shears. Matrices are stored column by
// column. Analysis type (internal plane kind): 0 axisymmetric, 1 plane
// strain, 2 plane stress.
#include <array>
#include <cstdint>

namespace solver::elements {

inline constexpr int kMaxPlaneNodes = 8;
inline constexpr int kMaxPlanePoints = 9;  // 3 x 3 rule; the triangle uses at most 6
inline constexpr int kPlaneLd = 16;        // leading dimension of the plane element matrix

// Group state of the plane and triangle group routines, rebuilt at the first
// element of a group.
struct PlaneGroupState {
    std::int32_t plane_kind = 2;     // internal plane kind: 0 axisymmetric, 1 plane strain, 2 plane stress
    std::int32_t formulation = 0;    // group word 3 (4 stored as 3; 3 kept only for Mooney-Rivlin)
    std::int32_t word3 = 0;          // group word 3 as the group has it
    std::int32_t up = 0;             // 1: mixed displacement-pressure (U/P) group
    std::int32_t qm6 = 0;            // 1: the current 4-node element has incompatible modes (QM6)
    std::int32_t geometric = 0;      // large-displacement option in force: 0, 1 U.L., 2 T.L.
    std::int32_t creep = 0;          // creep law of the group
    std::int32_t word9 = 0;          // large-strain request (group word 9)
    std::int32_t material_option = 0;  // group word 6
    std::int32_t axes = 0;           // stress-axes option of the element (group word 5 with a system)
    std::int32_t temp_curve = 0;     // the material's temperature-curve word for the element
    // Result scale of two-dimensional models: 2 pi for axisymmetric, real
    // constant 1 for plane strain, 1 for plane stress (set by every
    // assembled triangle).
    float result_scale = 1.0f;
    void reset() { *this = PlaneGroupState{}; }
};
extern PlaneGroupState PLANE_GROUP_STATE;

// Material data and element matrix of the current plane or triangle element.
struct PlaneElemWork {
    // Material record (slots 1..10 at [0..9]); for orthotropic materials the
    // property vector E1, E2, E3, nu12, nu13, nu23, G12, alpha1, alpha2, alpha3.
    std::array<double, 10> props{};
    double EX = 0, NUXY = 0;
    double thickness = 1.0;          // real constant 1 (the current thickness under plane stress)
    double rc2 = 0;                  // real constant 2 (the material angle in degrees)
    double T = 0;                    // element temperature (relative to the reference)
    std::array<double, 3> alpha{};   // ALPX, ALPY, ALPZ at the start of the step
    std::array<double, 3> dalpha{};  // their changes over the step
    double hardening = 0;            // hardening kind, or the kinematic share of options 2 and 13
    std::int32_t stress_components = 4;
    double T_end = 0, T_start = 0;   // temperatures handed to user materials
    // The element matrix, full, leading dimension 16 (the triangle uses 12).
    std::array<double, kPlaneLd * kPlaneLd> K{};
    // The incompatible-mode vector: the last corrections of the eight corner
    // DOFs (entries 9..12 zero).
    std::array<double, 12> qm6_du{};
    std::array<double, 12> qm6_load{};  // the element load vector of the condensation
    // Per point: the thickness strain (plane stress) and the plane-stress
    // thickness the update left.
    std::array<double, kMaxPlanePoints> thickness_strain{};
    std::array<double, kMaxPlanePoints> point_thickness{};
    // Per point: the ratio of the two volume measures (second configuration
    // over the current one) that the energy sums use.
    std::array<double, kMaxPlanePoints> volume_ratio{};
    // Coordinates of the second configuration (reference or current),
    // two per node.
    std::array<double, 2 * kMaxPlaneNodes> coords2{};
    void reset() { *this = PlaneElemWork{}; }
};
extern PlaneElemWork PLANE_ELEM_WORK;

// Shape-function work of the quadrilateral at one point, by position
// (corners 1..4, then the midside nodes present).
struct ShapeFnWork {
    std::array<double, 8> N{};
    std::array<std::array<double, 2>, 8> dN{};   // dN/dxi, dN/deta per position
    std::array<double, 4> J{};                   // J11, J21, J12, J22 (J11 = dx/dxi, J21 = dx/deta, J12 = dy/dxi)
    std::array<double, 4> G{};                   // inverse: G11, G21, G12, G22
    // Bubble function of the mixed formulation and its two slots (bubble
    // position x, y, spare; bubble strain-displacement block 6 x 3 by columns).
    double N9 = 0;
    std::array<double, 2> dN9{};
    struct BubbleSlot {
        std::array<double, 3> position{};
        std::array<double, 18> B{};
    };
    std::array<BubbleSlot, 2> bubble{};
    std::int32_t bubble_switch = 0;              // 1: the bubble takes part (set by the mixed formulation)
    void reset() { *this = ShapeFnWork{}; }
};
extern ShapeFnWork SHAPE_FN_WORK;

// Output work of the plane and triangle printouts, overwritten per element.
// Node tables have 9 rows: rows 1..8 the node slots, row 9 the centre (the
// row the result-record writer reads for the centre), 4 components.
struct StressOut2D {
    static constexpr int ld = 9;
    std::array<double, ld * 4> stress{};
    std::array<float, ld> states{};          // 0 elastic or taut, 1 plastic or wrinkled, 2 slack
    std::array<double, ld> equivalent{};     // nodes 1..8, then the centre
    std::array<double, 4> centre_stress{};
    std::array<float, 4> centre_stress4{};
    std::array<double, ld> pressure{}, damage{}, yield_factor{};
    double centre_pressure = 0, centre_damage = 0, centre_yield = 0;
    std::array<double, ld * 4> total{}, thermal{}, creep{}, plastic{};
    std::array<double, ld> eff_total{}, eff_creep{}, eff_plastic{};
    std::array<double, ld * 3> principal{};
    std::array<double, 4> centre_total{}, centre_thermal{}, centre_creep{}, centre_plastic{};
    double centre_eff_total = 0, centre_eff_creep = 0, centre_eff_plastic = 0;
    std::array<double, 4> centre_principal{};  // three principal strains and the energy density
    std::array<float, 9> row{};               // the row being printed: xx, yy, zz, xy, yz, xz, principal stresses
    std::array<std::int32_t, kMaxPlaneNodes> labels{};  // node labels of the slots (0 = absent)
    void reset() { *this = StressOut2D{}; }
};
extern StressOut2D STRESS_OUT_2D;

} // namespace solver::elements
