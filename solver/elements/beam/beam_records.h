#pragma once
// The shared work records of the line elements: the beam (type codes 1 and
// 3) and the immersed pipe and cable (type code 15).
//
// Conventions:
//  - A triad is a 3 x 3 matrix whose row i is local axis i in global
//    components (local = T global); it is stored by columns: entry (i, j),
//    both from 1, at [3 (j - 1) + i - 1].
//  - 12 x 12 element matrices are stored by columns: (i, j) at
//    [12 (j - 1) + i - 1].
//  - Twelve-value vectors run node 1 then node 2, each u, v, w, theta x,
//    theta y, theta z (global or local by context); end forces in local axes
//    are Fr, Vs, Vt, Tr, Ms, Mt at end I, then at end J.
//  - Point arrays of the beam section are (station, point) with the station
//    fastest: entry (u, j), u = 1..3, j = 1..25, at [3 (j - 1) + u - 1].
#include <array>
#include <cstdint>

namespace solver::elements {

using Triad = std::array<double, 9>;
using Mat12 = std::array<double, 144>;

inline double& tri(Triad& t, int i, int j) { return t[static_cast<std::size_t>(3 * (j - 1) + i - 1)]; }
inline double tri(const Triad& t, int i, int j) { return t[static_cast<std::size_t>(3 * (j - 1) + i - 1)]; }
inline double& m12(Mat12& k, int i, int j) { return k[static_cast<std::size_t>(12 * (j - 1) + i - 1)]; }
inline double m12(const Mat12& k, int i, int j) { return k[static_cast<std::size_t>(12 * (j - 1) + i - 1)]; }
inline std::size_t pt(int station, int point) { return static_cast<std::size_t>(3 * (point - 1) + station - 1); }

inline constexpr int kSectionPoints = 25;  // section points a beam section may have
inline constexpr int kWallPoints = 20;     // wall points of a thin-walled section

// ---- Geometry of the current line element ---------------------------------

struct BeamFrameRecord {
    Triad T0{};                    // initial triad
    double L0 = 0;                 // undeformed length
    std::array<double, 9> X0{};    // undeformed coordinates: x of nodes 1-3, y of nodes 1-3, z of nodes 1-3
    std::array<double, 6> Xc{};    // current coordinates of nodes 1, 2: x1, x2, y1, y2, z1, z2
    std::array<double, 6> Xs{};    // the same at the start of the increment
    Triad T{};                     // current triad
    double L = 0;                  // current length
    Triad Ts{};                    // triad at the start of the increment
    double Ls = 0;                 // length at the start of the increment
    void reset() { *this = BeamFrameRecord{}; }
};
extern BeamFrameRecord BEAM_FRAME;

// The element matrices in global axes: the packed upper triangle of the
// stiffness (row i holds columns i to 12, rows 1 to 12 in turn), the
// internal-force vector and the lumped-mass vector.
struct BeamElemMatricesRecord {
    std::array<double, 78> packed{};
    std::array<double, 12> fint{};
    std::array<double, 12> mass{};
    void reset() { *this = BeamElemMatricesRecord{}; }
};
extern BeamElemMatricesRecord BEAM_ELEM_MATRICES;

// ---- Beam group and element -------------------------------------------------

// Group-level words of the beam routines, set at the first element of a group
// in an element loop.
struct BeamGroupWords {
    std::int32_t beam_option = 0;       // 0 symmetric, 1 general (offsets, shear centre), 2 tapered
    std::int32_t section_switch = 0;    // section integration rules: 0 Gauss, 1 Simpson
    std::int32_t node_slots = 9;        // three nodes, three coordinates
    std::int32_t nonlinear = 0;         // -1 when the group is nonlinear in any sense, else 0
    std::int32_t rectangle_warned = 0;  // the assumed-rectangle warning was given in this group and loop
    std::int32_t third_node = 0;        // BEAM_THIRD_NODE: a one-way latch for the run
    std::int32_t connector_mark = 0;    // material set of the connector-generated beam met in this loop
    std::int32_t matl_option = 0;       // material option of the group
    std::int32_t matl_code = 1;         // MATL_CODE of the group
    std::int32_t geometric = 0;         // GEOM_NONLINEAR of the group
    std::int32_t output_mode = 0;       // ELEM_OUTPUT_MODE of the current element
    std::int32_t has_section = 0;       // the current element has a section definition
    void reset() { *this = BeamGroupWords{}; }
};
extern BeamGroupWords BEAM_GROUP_WORDS;

// Section constants of the current beam element.
struct BeamRealConstants {
    double A = 0, J = 0, Iyy = 0, Izz = 0, Iyz = 0;
    double Asy = 0, Asz = 0;             // shear areas for shear along y (s) and z (t)
    double hy = 0, hz = 0;               // depths along y (s) and z (t)
    double dTy = 0, dTz = 0;             // temperature differences across hy and hz
    double ctor = 0;                     // torsional stress factor
    std::array<std::int32_t, 2> release{};  // six-digit release codes of ends 1 and 2
    std::array<double, 6> offsets{};     // x1, x2, y1, y2, z1, z2 (beam option 1)
    std::array<double, 4> shear_centre{};  // y1, z1, y2, z2 (beam option 1)
    std::array<double, 2> stress_point{};  // y, z (beam option 1)
    // Tapered beams: the end values, end I then end J.
    std::array<double, 2> A_end{}, Iyy_end{}, Izz_end{}, hy_end{}, hz_end{}, J_end{};
    std::int32_t tension_only = 0;       // BEAM_TENSION_ONLY: connector index of a connector beam, else 0
    void reset() { *this = BeamRealConstants{}; }
};
extern BeamRealConstants BEAM_REAL_CONSTANTS;

// Material properties and temperatures of the current beam element.
struct BeamMaterial {
    double E = 0, G = 0, nu = 0;
    double alpha = 0;                     // expansion coefficient (alpha1)
    double alpha_change1 = 0;             // alpha2: its change to the current temperature
    double alpha_change2 = 0;             // alpha3: the change used by the user-material path
    double density = 0;
    double yield = 0, Et = 0;             // elastic-plastic material
    double hardening = 0;                 // hardening ratio beta (kinematic hardening)
    double eps0 = 0, eps0_copy = 0;       // initial axial strain
    double axial_factor = 1;              // on the axial stiffness (a bolt bar carrying its preload)
    // Element temperatures (relative to the reference).
    double T = 0;                         // level-0 average at the property evaluation
    double T_avg = 0, T2 = 0, T_ref = 0, T_c = 0, T4 = 0;
    // Temperature words handed to user materials.
    double user_dT = 0, user_T2 = 0;
    void reset() { *this = BeamMaterial{}; }
};
extern BeamMaterial BEAM_MATERIAL;

// Vectors and matrices of the current beam element visit.
struct BeamWork {
    std::array<double, 12> local_disp{};    // BEAM_LOCAL_DISP: accumulated local end displacements
    std::array<double, 12> last_forces{};   // BEAM_LAST_FORCES: end forces as last saved
    std::array<double, 13> end_forces{};    // BEAM_END_FORCES: F1..F12 and the axial force of the geometric stiffness
    std::array<double, 12> increment{};     // local displacement increment of the visit
    std::array<double, 12> force_increment{};  // BEAM_FORCE_INCREMENT (section integration)
    std::array<double, 12> thermal_vector{};   // BEAM_THERMAL_VECTOR (section integration)
    Mat12 local_stiff{};                    // BEAM_LOCAL_STIFF
    Mat12 section_stiff{};                  // the stiffness at the section reference (beam option 1)
    Mat12 uncondensed{};                    // the elastic stiffness before the release condensation
    Mat12 offset_matrix{};                  // BEAM_OFFSET_MATRIX
    std::array<double, 9> R{};              // offset frame, by columns
    double Le = 0;                          // effective length
    double theta = 0, I1 = 0, I2 = 0;       // principal angle and second moments (I1 about y', I2 about z')
    double c = 1, s = 0;                    // cos and sin of the principal angle
    std::array<std::int32_t, 12> release_flags{};  // BEAM_RELEASE_FLAGS: > 0 released
    std::array<double, 16> end_stresses{};  // BEAM_END_STRESSES: pairs (I, J) of 8 kinds
    // Strains of the elastic printout: total and thermal, (max I, max J, min
    // I, min J), or at the stress point (I, J) for beam option 1.
    std::array<double, 4> total_strain{}, thermal_strain{};
    std::array<float, 12> load_forces{};    // BEAM_LOAD_FORCES: fixed-end forces of the element loads
    // Thermal terms of BEAM_THERMAL_FORCES (without the factor E).
    double N_T = 0, N_T2 = 0, M_Ts = 0, M_Tt = 0, N_Tc = 0;
    std::array<double, 2> P1{}, P2{};
    void reset() { *this = BeamWork{}; }
};
extern BeamWork BEAM_WORK;

// The section definition and the section-point tables of the current beam.
struct BeamSectionPoints {
    std::int32_t kind = -1;                // BEAM_SECTION_KIND: -1 none, 0 user, 1..10
    std::int32_t value_count = 0;          // section values (kind 0: wall points)
    std::array<float, 80> d{};             // section values d1, d2, ...
    std::array<double, 3> xi{}, W{};       // station rule along the element
    std::array<double, 5> P5{}, W5{};      // five-point rule on [-1/2, 1/2]
    std::int32_t rule_points = 0;          // point count of the section rule
    std::array<double, kSectionPoints> eta{}, zeta{}, weight{};  // normalised point coordinates and weights
    std::array<double, 5> widths{};        // plane beam layer widths
    std::int32_t N = 0;                    // POINT_STRESS: section points the element uses
    std::array<double, 3> segment_weights{};  // start, end, middle of a wall segment
    void reset() { *this = BeamSectionPoints{}; }
};
extern BeamSectionPoints BEAM_SECTION_POINTS;

struct BeamSectionWalls {
    std::array<double, kWallPoints> y{}, z{}, t{};  // wall points and the thickness of the segment ending there
    std::int32_t points = 0;
    std::array<std::int32_t, kWallPoints> seg_start{}, seg_end{}, cell{};
    std::array<double, kWallPoints> y1{}, z1{}, y2{}, z2{}, thickness{};
    std::int32_t segments = 0;              // S
    std::int32_t closing = 0;               // closing segment of the cell (0 none)
    std::int32_t cell_segments = 0;
    double y0 = 0, z0 = 0;                  // user reference point
    void reset() { *this = BeamSectionWalls{}; }
};
extern BeamSectionWalls BEAM_SECTION_WALLS;

// The section-point state of the current element (3 stations x 25 points).
struct BeamPointArrays {
    static constexpr std::size_t n = 75;
    std::array<double, n> sigma{}, eps{}, yield{}, ep{};
    std::array<std::int32_t, n> state{};     // I1: 0 never visited, 1 elastic, 2 plastic
    std::array<double, n> K1{}, K2{}, K3{}, K4{}, K5{};  // A1..A4 and R of kinematic hardening
    std::array<std::int32_t, n> dir{};       // I2: 1 last increment not negative, 2 negative
    std::array<double, 9 * n> VE{};          // viscoelastic h(1..9) per point: [9 (p - 1) + k - 1]
    std::array<double, 2> VA{};              // twist of end I and end J
    std::array<double, 18> VS{};             // hs(1..9) of end I, then of end J
    std::array<double, n> dsig{}, sig_th{}, Et{}, aux{};  // per-visit values of the segment integration
    std::array<double, 30> tau{};            // shear stresses: (station, place), station fastest
    std::array<double, n> total{}, thermal{}, creep{}, plastic{};  // strain-print arrays
    std::array<double, 2> torsion_sum{};     // viscoelastic torsion sums of ends I and J
    void reset() { *this = BeamPointArrays{}; }
};
extern BeamPointArrays BEAM_POINT_ARRAYS;

// Station dimensions (BEAM_STATION_DIMS) of the last BEAM_STATION_SECTION call.
struct BeamStationDims {
    double b = 0, h = 0;        // rectangle
    double R = 0;               // circle
    double r = 0, t = 0;        // pipe
    double D1 = 0, D2 = 0, ta = 0, tb = 0;  // box
    double d = 0, bf = 0, tf = 0, tw = 0;   // I-section
    double A = 0, Is = 0, It = 0, Ist = 0;  // mode 2
    void reset() { *this = BeamStationDims{}; }
};
extern BeamStationDims BEAM_STATION_DIMS;

// The result block of RES_REC_BEAM: value blocks per end, block codes,
// integer blocks and the block count.
struct BeamResultBlock {
    std::array<double, 100> values{};  // two blocks of 50
    std::array<std::int32_t, 50> codes{};
    std::array<std::int32_t, 100> integers{};
    std::int32_t count = 1;
    void reset() { *this = BeamResultBlock{}; }
};
extern BeamResultBlock BEAM_RESULT_BLOCK;

// ---- Immersed pipe ------------------------------------------------------------

inline constexpr int kSeaStateSets = 20;

// The sea-state tables of material sets 1 to 20, as the material read leaves
// them (set m at [m - 1]).
struct SeaStateTables {
    std::array<double, kSeaStateSets> depth{}, density{}, direction{};
    std::array<std::array<double, 8>, kSeaStateSets> current_z{}, current_speed{}, current_dir{};
    std::array<std::array<double, 12>, kSeaStateSets> table1{}, table2{}, table3{};
    std::array<double, kSeaStateSets> viscosity{};
    std::array<std::array<double, 8>, kSeaStateSets> temperature{};
    std::array<std::array<double, 20>, kSeaStateSets> height{}, period{}, phase{}, length{};
    void reset() { *this = SeaStateTables{}; }
};
extern SeaStateTables SEA_STATE_TABLES;

// The sea state of the current pipe, cable or buoy element.
struct PipeWaveWork {
    double depth = 0, density = 0, direction = 0;
    std::array<double, 8> current_z{}, current_speed{}, current_dir{};
    std::int32_t current_count = 0;
    std::array<double, 12> table1{}, table2{}, table3{};
    double viscosity = 0;
    std::array<double, 8> temperature{};
    std::int32_t temperature_count = 0;
    std::array<double, 20> height{}, period{}, phase{}, length{};
    std::int32_t wave_count = 0;
    void reset() { *this = PipeWaveWork{}; }
};
extern PipeWaveWork PIPE_WAVE_WORK;

// Group words and derived values of the current immersed pipe element.
struct PipeElemValues {
    // Group words (set at a group change).
    std::int32_t variant = 0;      // 0 pipe, 1 cable, 2 pipe with twist-tension
    std::int32_t override_word = 0;
    std::int32_t stretching = 0;   // 0: stretch the vertical coordinate of the waves
    std::int32_t geometric = 0;    // GEOM_NONLINEAR of the group
    std::int32_t print_switch = 0; // 1: keep and print the hydrodynamic table
    std::int32_t nonlinear = 0;    // PIPE_NONLINEAR: -1 true, 0 false
    double gravity = 0;            // vertical gravity value (negative downwards)
    double held_gravity = 0;       // the gravity value held in a dynamic analysis
    // Section values.
    double Ro = 0, t = 0, k = 1, Ri = 0, Rm = 0;
    std::array<std::int32_t, 2> selection{};  // end moment selection digits of ends 1 and 2 (0 = moments applied)
    double p_i0 = 0, rho_i = 0, Z_i = 0;      // contents: pressure, density, free-surface elevation
    double contents_mass = 0, coating_density = 0, coating = 0;
    double fb = 1, fe = 1, Ca = 1, Cm = 1, Cd = 0, Ct = 0, eps0 = 0;
    double A = 0, J = 0, I = 0, As = 0, D = 0;
    double R_coated = 0, A_h = 0;  // coated radius and displaced area
    double R_h = 0, R_e = 0;       // wet radius and wet steel radius
    double density = 0;            // material mass density
    std::int32_t temp_dependent = 0;  // TEMP_DEPENDENT_MATL
    // Material constants and temperatures (Part of MAT_GROUP_PROPS for the pipe).
    double E = 0, nu = 0, G = 0, G2 = 0, alpha = 0, dalpha = 0;
    double T_elem = 0, T_th = 0, T_init = 0;
    // Element vectors.
    std::array<double, 12> du_total{}, du_step{}, velocity{}, acceleration{};
    void reset() { *this = PipeElemValues{}; }
};
extern PipeElemValues PIPE_ELEM_VALUES;

// The wet part of the current pipe element.
struct PipeWetPart {
    std::int32_t cls = 0;           // submergence class 0..7
    double xi = 0;                  // wet fraction
    std::array<double, 2> x{}, y{}, z{};  // wet end coordinates (end 1, end 2)
    double length = 0;              // wet length
    std::array<double, 12> velocity{}, acceleration{};  // global, six per wet end
    std::array<double, 10> shape{}; // shape record of the crossing point
    void reset() { *this = PipeWetPart{}; }
};
extern PipeWetPart PIPE_WET_PART;

// End forces, displacements and matrices of the current pipe element, and
// the work values of its output.
struct PipeWork {
    std::array<double, 13> end_forces{};  // PIPE_END_FORCES (work copy) and the axial force
    std::array<double, 12> local_disp{};  // PIPE_LOCAL_DISP
    std::array<double, 12> last_forces{}; // PIPE_LAST_FORCES
    Mat12 local_stiff{};                  // PIPE_LOCAL_STIFF
    std::array<double, 12> u_loc{};
    std::array<double, 12> wet_velocity{}, wet_acceleration{};  // in element axes
    std::array<double, 12> hydro{};       // element hydrodynamic load vector (element axes)
    std::array<double, 2> point_pressure{};  // dynamic pressure at the points, or at the wet ends
    double mean_dynamic = 0;              // p-bar
    double pe_mean = 0, pi_mean = 0;
    std::array<double, 2> pe{}, pi{};
    std::array<double, 50> point_results{};  // IMPIPE_POINT_RESULTS: 25 per point
    std::array<double, 18> end_results{};    // IMPIPE_END_RESULTS: nine pairs
    Triad T{};                            // the triad of the loads and output (start-of-increment or current)
    double L = 0;                         // and its length
    std::int32_t output_mode = 0;         // ELEM_OUTPUT_MODE of the current element
    void reset() { *this = PipeWork{}; }
};
extern PipeWork PIPE_WORK;

} // namespace solver::elements
