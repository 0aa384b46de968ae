#pragma once
// The shared work records of the continuum element routines: the current
// element's layout, node data and packed stiffness, the integration state of
// its points, the material constants of the current element, the point work
// handed to the material kernels, the per-point output tables and the output
// work of the stress printout.
//
// Conventions: stress and strain vectors of three-dimensional points have six
// components in the order xx, yy, zz, xy, yz, xz (engineering shear strains);
// 6 x 6 matrices are stored column by column; node-by-node vectors hold x, y,
// z per node. Arrays are 0-based in C++; comments name entries 1-based where
// the routines count so.
#include <array>
#include <cstdint>

namespace solver::elements {

inline constexpr int kMaxElemNodes = 20;           // largest continuum element
inline constexpr int kMaxElemDofs = 120;           // 20 nodes x 6 DOFs
inline constexpr int kMaxPackedSize = kMaxElemDofs * (kMaxElemDofs + 1) / 2;
inline constexpr int kMaxPoints = 27;              // 3 x 3 x 3 rule

// The packed element matrix: the upper triangle of a symmetric element matrix
// of order d stored row by row; entry (R, C), C >= R, at PACKED_INDEX_B(R, C, d).
struct ElemStiffWork {
    std::array<double, kMaxPackedSize> K{};
    void reset() { K.fill(0.0); }
};
extern ElemStiffWork ELEM_STIFF_WORK;

// Position (from 1) of entry (i, j) of the packed upper triangle of order n;
// the indices are taken as (min, max).
std::int32_t PACKED_INDEX_B(std::int32_t i, std::int32_t j, std::int32_t n);

// (The node and DOF counts and the optional-node flags of the current
// element are the equation layer's ELEM_LAYOUT_WORDS, set by ELEM_LAYOUT.)

// Node coordinates, nodal vectors and internal forces of the current element
// as 8-byte floats, three per node.
struct ElemNodeData {
    std::array<double, 3 * kMaxElemNodes> coords{};     // element coordinates
    std::array<double, 3 * kMaxElemNodes> du{};         // displacement vector (gather kind 0)
    std::array<double, 3 * kMaxElemNodes> fint{};       // element internal forces
    std::array<double, 3 * kMaxElemNodes> du2{};        // gather kind 2 (large-strain word set)
    std::array<double, 3 * kMaxElemNodes> velocity{};   // gather kind 3 (bulk viscosity)
    std::array<double, 24> hybrid{};                     // gather kind 2 of a hybrid element
    std::array<double, 3 * kMaxElemNodes> up{};          // gather kind 1 (U/P formulation)
    std::array<double, 3 * kMaxElemNodes> coords_ls{};   // large-strain configuration
    std::array<double, 3 * kMaxElemNodes> du_mid{};      // mid-step increments (large strain)
    std::array<double, 24> hybrid_coords{};              // coordinates of the hybrid routines
    std::array<double, 24> hybrid_coords0{};             // their copy at the start
    std::array<double, 3 * kMaxElemNodes> user_coords0{}, user_coords{};  // for user materials
    void reset() { *this = ElemNodeData{}; }
};
extern ElemNodeData ELEM_NODE_DATA;

// Integration state of the current continuum element.
struct ElemGaussWork {
    std::int32_t MATL_CODE = 1;     // material code of the element's points
    std::int32_t n1 = 2;            // points per direction in r and s
    std::int32_t n3 = 2;            // points in t
    std::int32_t point = 0;         // point counter (from 1 inside the loop)
    std::int32_t point_count = 0;   // points of the element
    double det = 0;                 // signed Jacobian determinant of the current point
    double det_ls = 0;              // determinant in the large-strain configuration
    std::int32_t hybrid = 0;        // 1: 8-node hybrid element
    std::int32_t ls_stress_flag = 0;  // large-strain stress flag: -1, 0, 1 or 2
    std::int32_t RECOVERY_MODE = 0; // 0 extrapolation, 1 nearest point, 2 extrapolation with yield limiting
    double energy_word = 0;         // element energy word
    std::int32_t qm6 = 0;           // 1: the current plane element is a QM6 element
    void reset() { *this = ElemGaussWork{}; }
};
extern ElemGaussWork ELEM_GAUSS_WORK;

// Shape-function work of the solid elements at the current point.
struct ElemShapeTables {
    std::array<double, kMaxElemNodes> N{};                  // values
    std::array<std::array<double, kMaxElemNodes>, 3> dN{};  // dN/dr, dN/ds, dN/dt
    std::array<std::array<double, 3>, 3> J{};               // J(i, k) = sum dN/dxi_i x_k
    std::array<std::array<double, 3>, 3> Jinv{};
    double det = 0;                                         // last determinant
    std::int32_t HARDENING_KIND = 0;                        // 0 isotropic, 1 kinematic
    double KINEMATIC_SHARE = 0;                             // kinematic share of hardening
    void reset() { *this = ElemShapeTables{}; }
};
extern ElemShapeTables ELEM_SHAPE_TABLES;

// Cartesian derivatives of the current point: dN/dx, dN/dy, dN/dz per node,
// and their copy in the large-strain configuration.
struct ElemJacobianWork {
    std::array<double, 3 * kMaxElemNodes> dNdx{};
    std::array<double, 3 * kMaxElemNodes> dNdx_ls{};
    std::array<double, 6> point_force{};  // the point force vector p of the dispatcher
    void reset() { *this = ElemJacobianWork{}; }
};
extern ElemJacobianWork ELEM_JACOBIAN_WORK;

// Group state of the solid and tetrahedron routines.
struct GroupDofInfo {
    std::int32_t integration_option = 0;  // after adjustment
    std::int32_t material_class = 1;      // 1 linear elastic without creep, 2 nonlinear material or creep
    std::int32_t requested_geometric = 0; // geometric word as the group asked for it
    std::int32_t output_axes = 0;         // output-axes option of the element
    std::int32_t skip = 0;                // skip flag of MATSET_3D
    // Mass properties of the model: total mass, three first moments, three
    // moments of inertia, three products of inertia (xz, xy, yz).
    std::array<float, 10> mass{};
    std::array<float, 3> centroid{};      // centroid of the last element
    void reset() { *this = GroupDofInfo{}; }
};
extern GroupDofInfo GROUP_DOF_INFO;

// Mixed-formulation and bulk-viscosity words of the current group.
struct FormulationFlags {
    std::int32_t up_switch = 0;           // 1: U/P formulation
    std::int32_t pressure_count = 0;      // pressure variables per element
    std::int32_t extra_pressure_count = 0;
    std::int32_t bubble_count = 0;
    std::int32_t str_record_length = 512; // 4-byte words of a ".STR" record
    // Bulk-viscosity constants (the switch and the length exponent are the
    // group start's GRP_OPT_B and GRP_OPT_W).
    double C0 = 0, C1 = 0, wave_speed = 0;
    std::int32_t str_unit = 0;            // unit of the open ".STR" file, 0 when closed
    void reset() { *this = FormulationFlags{}; }
};
extern FormulationFlags FORMULATION_FLAGS;

// Strain-print words, energy sums and point properties.
struct MatPointProps {
    // total, thermal, creep, plastic, principal (1: formed and printed)
    std::array<std::int32_t, 5> strain_print{};
    // Element energy sums accumulated over the points in the stress pass:
    // [0] strain energy W, [1] volume V1, [2] ratio-weighted volume V2,
    // [3] kernel-measure sum Q, the rest spare.
    std::array<double, 11> energy{};
    double density = 0;    // printed energy density D
    double ratio = 0;      // volume ratio R
    double run_energy = 0; // run total of element energies
    double point_W = 0;    // strain-energy density of the current point
    double point_I3 = 0;   // I3 of C at the current point (hyperelastic kernels)
    void reset() { *this = MatPointProps{}; }
};
extern MatPointProps MAT_POINT_PROPS;

// Thermal and creep data of the current point.
struct MatGroupProps {
    std::int32_t creep_law = 0;
    std::array<double, 7> creep_constants{};
    double creep_extra = 0;             // the further creep constant
    double T = 0;                       // point temperature (relative to the reference)
    double dT = 0;                      // temperature term applied as thermal strain
    double T0 = 0;                      // temperature term of the thermal force
    double T2 = 0, T3 = 0, T4 = 0;      // kind-2, kind-3 and kind-4 point temperatures
    double element_T = 0;               // element temperature of the material constants
    std::array<double, 6> alpha{};      // expansion coefficients in element axes
    std::array<double, 6> dalpha{};     // their change over the step
    std::array<double, 6> creep_strain{};
    void reset() { *this = MatGroupProps{}; }
};
extern MatGroupProps MAT_GROUP_PROPS;

// Material constants of the current solid or tetrahedron element, each the
// set's table entry times the property's current temperature factor.
struct SolidElemWork {
    double EX = 0, EY = 0, EZ = 0;
    double NUXY = 0, NUXZ = 0, NUYZ = 0;
    double GXY = 0, GXZ = 0, GYZ = 0;
    double ALPX = 0, ALPY = 0, ALPZ = 0;
    double dALPX = 0, dALPY = 0, dALPZ = 0;  // changes over the step
    double T = 0;                            // element temperature
    double T_end = 0, T_start = 0;           // temperatures handed to user materials
    double hardening = 0;                    // hardening kind, or the kinematic table value
    double yield = 0, Et = 0;                // elastic-plastic code
    double dp_k = 0, dp_alpha = 0;           // Drucker-Prager
    std::array<double, 8> mooney{};
    std::array<double, 13> nitinol{};
    std::array<double, 9> axes{};            // material-axis values (real constants 2..10)
    void reset() { *this = SolidElemWork{}; }
};
extern SolidElemWork SOLID_ELEM_WORK;

// Point work shared by the material dispatcher and its kernels, and the
// solid axes work of the material-axis routines.
struct SharedKernelWork {
    std::array<double, 36> tangent{};     // D (6 x 6 by columns); the kernels may replace it
    std::array<double, 36> D_material{};  // material matrix in material axes
    std::array<double, 36> T_strain{};    // strain transformation T (by columns)
    std::array<double, 6> stress{};
    std::array<double, 6> strain{};
    std::array<double, 6> strain_quad{};
    std::array<double, 9> disp_grad{};    // du/dx, dv/dy, dw/dz, du/dy, du/dz, dv/dx, dv/dz, dw/dx, dw/dy
    std::int32_t point_no = 0;
    std::int32_t elem_label = 0;
    // Solid axes work: two sets of three points, two triads (row layout), Q.
    std::array<std::array<double, 9>, 2> point_sets{};
    std::array<std::array<double, 9>, 2> triads{};
    std::array<double, 9> Q{};            // direction cosines, column layout
    std::int32_t triad_count = 0;
    std::array<std::int32_t, 3> status{};
    // Point full strain-displacement matrix of the total Lagrangian update
    // (6 rows, one column per DOF, by columns).
    std::array<double, 6 * 3 * kMaxElemNodes> B_tl{};
    void reset() { *this = SharedKernelWork{}; }
};
extern SharedKernelWork SHARED_KERNEL_WORK;

// Per-point tables of the current element (row p = point p, column c =
// component c, stored by columns with leading dimension 27), left by the
// element core and the material updates for the printout.
struct PointArrays {
    std::array<double, kMaxPoints * 6> stress{};
    std::array<std::int32_t, kMaxPoints> state{};  // 1 elastic, 2 plastic, 3+ super-elastic
    std::array<double, kMaxPoints * 6> total{}, thermal{}, creep{}, plastic{};
    std::array<double, kMaxPoints> eff_total{}, eff_creep{}, eff_plastic{};
    std::array<double, kMaxPoints * 6> principal{};
    std::array<double, kMaxPoints> pressure{};     // U/P pressure
    std::array<double, kMaxPoints> damage{}, yield_factor{};  // concrete
    std::array<double, kMaxPoints> smp_coefficient{};  // shape-memory pressure coefficient
    // Strain outputs of the current point: total, thermal, creep, plastic, principal.
    std::array<std::array<double, 6>, 5> point_strains{};
    double point_eff_total = 0;             // equivalent total strain of the current point (nonlinear elastic)
    double point_eff_creep = 0;             // equivalent creep strain of the current point
    double point_eff_plastic = 0;           // equivalent plastic strain of the current point
    std::array<double, 36> elastic_matrix{};  // element elastic matrix (for the plastic strain)
    void reset() { *this = PointArrays{}; }
};
extern PointArrays POINT_ARRAYS;

// Output work of the solid stress printout, overwritten per element. Node
// tables have 21 rows (rows 1..20 the node slots, row 21 the centre).
struct StressOut3D {
    static constexpr int ld = 21;
    std::array<double, ld * 6> stress{};
    std::array<double, ld * 6> total{}, thermal{}, creep{}, plastic{};
    std::array<double, ld> eff_total{}, eff_creep{}, eff_plastic{};
    std::array<double, ld * 6> principal{};
    std::array<double, ld> damage{}, yield_factor{};
    std::array<double, ld> pressure{};
    std::array<float, ld> states{};         // state - 1 (0 elastic, 1 plastic, ...)
    std::array<double, ld> equivalent{};
    std::array<double, 6> centre_stress{};
    std::array<float, 6> centre_stress4{};
    std::array<double, 6> centre_total{}, centre_thermal{}, centre_creep{}, centre_plastic{};
    double centre_eff_total = 0, centre_eff_creep = 0, centre_eff_plastic = 0;
    std::array<double, 4> centre_principal{};  // three principal strains and the energy density
    double centre_damage = 0, centre_yield = 0, centre_pressure = 0;
    std::array<double, 6> row{};      // the row being printed
    std::array<float, 9> row4{};      // its 4-byte copy (xx, yy, zz, xy, xz, yz) and principal stresses
    double row_equivalent = 0;
    std::array<std::int32_t, ld> labels{};  // node labels of the element's slots (0 = absent)
    void reset() { *this = StressOut3D{}; }
};
extern StressOut3D STRESS_OUT_3D;

// The solid's Gauss-Legendre tables of orders 1 to 4: points[n - 1][i] and
// weights[n - 1][i]; entries beyond the order are 0.
struct SolidGaussTables {
    std::array<std::array<double, 4>, 4> points{};
    std::array<std::array<double, 4>, 4> weights{};
};
const SolidGaussTables& solid_gauss_tables();

} // namespace solver::elements
