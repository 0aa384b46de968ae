#pragma once
// The shared work records of the shell elements: the group words set at a
// group change, the current element's set-up (real constants, material data,
// layer table, displacements, element matrices), the three-node facet
// kernels' matrices and triads, the through-thickness working vectors of a
// facet and its thickness-point states, the laminate tables, the point
// tangent and stiffness sums of the layer kernels, and the output sums of the
// stress pass.
//
// Conventions: matrices are stored column by column (entry (i, j), both from
// 1, of a matrix with leading dimension ld at [(j - 1) ld + i - 1]); triads
// are stored by rows (axis i, global component j at [3 (i - 1) + j - 1]).
// Shell generalized vectors hold membrane x, y, xy, bending x, y, xy and
// transverse shear xz, yz; shell layer vectors hold xx, yy, xy, zz, xz, yz;
// strains carry engineering shears. Arrays are 0-based in C++; comments count
// from 1 where the routines do.
#include <array>
#include <cstdint>

namespace solver::elements {

inline constexpr int kShellMaxNodes = 6;
inline constexpr int kShellMaxDofs = 36;
inline constexpr int kShellPacked = kShellMaxDofs * (kShellMaxDofs + 1) / 2;
inline constexpr int kMaxLayers = 50;
inline constexpr int kStations = 4;          // in-plane stations of a thin facet (corners 1-3, centroid 4)
inline constexpr int kThicknessPoints = 7;   // points of the through-thickness rule
inline constexpr int kPointValues = 70;      // values of one thickness-point record

// Column-major index (from 0) of entry (i, j) (from 1) with leading dimension ld.
constexpr int cm(int i, int j, int ld) { return (j - 1) * ld + (i - 1); }

// ---- Group words (set at a group change by the shell element routine) ----
struct ShellGroupWords {
    std::int32_t node_kind = 1;      // 1 three nodes, 2 four, 3 six
    std::int32_t composite = 0;      // 1 layered composite shell
    std::int32_t dof_count = 18;     // 18, 24 or 36
    std::int32_t dof_layout = 9;     // three per node: 9, 12 or 18
    std::int32_t node_count = 3;
    std::int32_t nonlinear = 0;      // group word 7, capped at 1
    std::int32_t creep_law = 0;      // set by the material-property fetch when the set has a creep law
    std::int32_t MATL_CODE = 1;      // material code of the group's points
    std::int32_t material_option = 0;
    std::int32_t SHELL_FORM_OPTION = 0;      // four-node shells: 0 two sub-triangles, 1 four
    std::int32_t SHELL_MEMBRANE_OPTION = 0;  // 1 membrane (bending and shear scaled down)
    std::int32_t SHELL_NODAL_OUTPUT = 0;     // 1 nodal forces, 2 nodal stresses
    std::int32_t SHELL_OUTPUT_AXES = 0;      // 0 global, 2 layer axes, other element or material axes
    std::int32_t SHELL_LAYER_PRINT = 1;      // layer whose stresses go to the result record
    std::int32_t layer_count = 0;
    std::int32_t sandwich = 0;       // sandwich switch (three-layer composites)
    std::int32_t linear_element = 0; // -1 nonlinear material, geometry or temperatures; 0 linear
    std::int32_t temp_word = 0;      // temperature-dependence word of the current element's set
    // First word of the element output options: 1, or 0 for user model 104
    // (Green-Lagrange strains with a push-forward, current areas).
    std::int32_t output_opts = 1;
    void reset() { *this = ShellGroupWords{}; }
};
extern ShellGroupWords SHELL_GROUP;

// ---- The current element (set up on every call) ----
struct ShellElementData {
    // Real constants of a homogeneous shell.
    double h = 0;             // thickness (real constant 1)
    double rc2 = 0;           // real constant 2 (kept, not read)
    double beta = 0;          // material angle in degrees (real constant 4)
    double sigma0 = 0;        // initial in-plane stress (real constant 5)
    std::array<double, 3> eps0{};  // initial strains x, y, xy (element axes)
    std::array<double, 2> eps0_material{};  // orthotropic: the two initial strains in material axes
    double bend = 1e-8;       // bending factor of the membrane option (real constant 7; 0 read as 1e-8)
    double z0 = 0;            // reference-surface offset
    // Material data of a homogeneous shell.
    double E = 0, nu = 0, G = 0, rho = 0;
    double alpha = 0;          // expansion coefficient, all three directions
    double dalpha = 0;         // its change over the step (old minus new)
    double dalpha_ref = 0;     // new coefficient minus the coefficient at the mode-2 temperature
    // Orthotropic constants (each value of the set times its scale entry).
    double beta_rad = 0, Ex = 0, Ey = 0, nuxy = 0, nuyx = 0, nuxz = 0, nuyz = 0, Gxy = 0, Gxz = 0, Gyz = 0;
    std::array<double, 3> a_ortho{};   // alpha 1, 2, 3
    std::array<double, 4> da_ortho{};  // the thermal-correction values (changes of alpha 1, 2, 3 and spare)
    std::array<double, 2> z_factors{}; // the two out-of-plane strain factors of the stress pass
    // Model constants by material code.
    double yield = 0, Et = 0, hardening_ratio = 0;
    std::array<double, 8> mooney{};    // Mooney-Rivlin constants K1..K6 (and two spare)
    std::array<double, 13> nitinol{};
    std::array<double, 3> alpha_ls{};  // thermal-expansion vector of the large-strain path
    // Temperatures of the element and of the current sub-triangle (from the reference).
    double T = 0, dT = 0;
    double T_sub = 0, dT_sub = 0, T0_sub = 0, T2_sub = 0, T_store = 0, T_load = 0;
    double T_eval = 0, T_start = 0;    // temperatures handed to user materials
    // Layer table of a composite shell: material set, angle (degrees), top
    // coordinate and density of layer k at [k - 1]; the bottom coordinate.
    std::array<std::int32_t, kMaxLayers> layer_set{};
    std::array<double, kMaxLayers> layer_angle{}, layer_top{}, layer_density{};
    double layer_bottom = 0, layer_total = 0, layer_after = 0;
    // Displacements of the element (six per node): totals and increments.
    std::array<double, kShellMaxDofs> u{}, du{};
    // Element matrices: packed upper triangle of the stiffness, force vector,
    // thermal-load vector and lumped mass.
    std::array<double, kShellPacked> K{};
    std::array<double, kShellMaxDofs> f{}, f_thermal{}, mass{};
    // Sub-triangles: count, weight, corner nodes (element node numbers) of
    // sub-triangle t at [3 (t - 1) .. 3 t - 1] and the current one's DOF map.
    std::int32_t subtri_count = 1;
    double subtri_weight = 1.0;
    std::array<std::int32_t, 12> SUBTRI_NODES{};
    std::array<std::int32_t, 18> subtri_map{};
    std::int32_t collapsed = 0;        // four-node shell with nodes 3 and 4 at one point
    // The current sub-triangle: areas undeformed, start of step and current;
    // its undeformed shape, the mean shape of the large-strain path and the
    // triads (rows) of the three configurations.
    double A0 = 0, As = 0, Ac = 0;
    double L0 = 0, x30 = 0, y30 = 0, Lm = 0, x3m = 0, y3m = 0, Lc = 0, x3c = 0, y3c = 0;
    std::array<double, 9> T0{}, Ts{}, Tc{};
    std::array<double, 9> corner_X{}, corner_x{};  // undeformed and current corner positions (x, y, z per corner)
    std::int32_t all_failed = 0;       // sub-triangles whose layers all failed
    std::int32_t wing = 0;             // 1: an unflagged shell-wing element (scaled modulus and density)
    std::int32_t out_of_block = 0;
    void reset() { *this = ShellElementData{}; }
};
extern ShellElementData SHELL_ELEMENT;

// ---- The three-node facet kernels ----
struct ShellFacetWork {
    std::array<double, 6 * 18> Bc{};          // centroid matrix (rows ex, ey, gxy, kx, ky, kxy)
    std::array<double, 2 * 18> S{};           // transverse shear matrix (rows gxz, gyz)
    std::array<std::array<double, 6 * 18>, 3> Bj{};      // thin facets: corner matrices (half scale)
    std::array<std::array<double, 4 * 18>, 4> split{};   // split gradients of corners 1-3 and their sum
    double L = 0, x3 = 0, y3 = 0;             // the last facet shape
    std::array<double, 18 * 18> K{};          // facet stiffness
    std::array<double, 9 * 18> Gm{};          // geometric-stiffness gradient matrix
    std::array<double, 9 * 9> Sigma{};        // its stress matrix
    std::array<double, 18> f_local{};
    // Triads (rows e1, e2, e3): the current facet, the element's first facet
    // and the material reference axes.
    std::array<double, 9> SHELL_FACET_TRIAD{};
    std::array<double, 9> SHELL_ELEM_TRIAD{};
    std::array<double, 9> SHELL_REF_TRIAD{};
    void reset() { *this = ShellFacetWork{}; }
};
extern ShellFacetWork SHELL_FACET;

// ---- The through-thickness working vectors of the current facet ----
struct LayerWork {
    std::array<double, 18> SUBTRI_DOF{};
    std::array<double, 12> LAYER_STRAIN_TOTAL{};   // ex, ey, gxy, kx, ky, kxy, gxz, gyz (4 spare)
    std::array<double, 8> LAYER_STRAIN_INCR{};
    std::array<double, 8> LAYER_RESULTANTS{};      // Nx, Ny, Nxy, Mx, My, Mxy, Qx, Qy
    std::array<double, 8> LAYER_RESULTANTS_OLD{};
    std::array<double, 8> reference_resultants{};  // second Piola-Kirchhoff resultants of the hyperelastic paths
    std::array<double, 36> SHELL_ABD{};            // [A B; B D] times the area (6 x 6)
    std::array<double, 4> SHELL_SHEAR{};           // transverse-shear matrix times the area (2 x 2)
    std::array<std::array<double, 36>, 4> CORNER_ABD{};  // thin: stations 1-3 and the centroid (4)
    std::array<double, 18> CORNER_STRAIN{};        // 3 corners x 6 (corner c at [6 (c - 1)])
    std::array<double, 18> CORNER_STRAIN_INCR{};
    std::array<double, 18> CORNER_RESULTANT{};
    std::array<double, 5> GEOM_RESULTANTS{};       // Nx, Ny, Nxy, Qx, Qy
    std::array<double, 12> gradient{};             // the twelve gradient increments of the hyperelastic paths
    // Hyperelastic facets, per station (thin: corners 1-3 and the centroid 4;
    // others 4): what the membrane tangent on the four in-plane displacement
    // gradients (du/dx, dv/dy, du/dy, dv/dx) holds beyond the part that
    // SHELL_ABD or CORNER_ABD carries on the three membrane strains (4 x 4 by
    // columns, times the station's area share).
    std::array<std::array<double, 16>, 4> gradient_tangent{};
    // Thickness-point records: station s, point p at [((s - 1) 7 + p - 1) 70].
    std::array<double, kStations * kThicknessPoints * kPointValues> LAYER_POINT_STATE{};
    std::array<std::int32_t, kStations * kThicknessPoints> LAYER_POINT_STATUS{};
    double shear_distribution = 1.0;   // factor that LAYER_ABD returns (1.5 one layer)
    std::int32_t sandwich_flag = 0;
    std::int32_t linear_material = 0;  // bit 0: linear and stateless facet
    void reset() { *this = LayerWork{}; }
};
extern LayerWork LAYER_WORK;

// Record (from 0) of station s (1..4, 0 read as 4), thickness point p (1..7).
// Thick and composite facets (one station) keep their points in station 1.
inline int point_record(int s, int p) {
    if (s < 1 || s > 4) s = 4;
    return ((s - 1) * kThicknessPoints + p - 1) * kPointValues;
}

// ---- Laminate tables (classical lamination) ----
struct LayerTables {
    std::array<double, kMaxLayers + 1> z{};       // face coordinates: z(1) bottom of layer 1, z(k + 1) top of layer k
    double zr = 0;                                 // reference coordinate
    std::array<std::array<double, 9>, kMaxLayers> Qbar{};  // rotated reduced stiffness (3 x 3 by columns)
    std::array<std::array<double, 4>, kMaxLayers> H{};     // rotated transverse-shear matrix (2 x 2)
    std::array<std::array<double, 3>, kMaxLayers> strain_coef{};  // c1, c2, alpha2
    std::array<std::array<double, 3>, kMaxLayers> alpha_bar{};    // expansion vector in element axes
    std::array<std::array<double, 3>, kMaxLayers> dalpha_bar{};
    std::array<std::array<double, 2>, kMaxLayers> fibre{};        // c, s of the fibre direction
    std::array<double, 9> A{}, B{}, D{};
    std::array<double, 4> Hs{};
    std::array<double, 3> NT{}, MT{}, dNT{}, dMT{};  // thermal force and moment sums and those of the changes
    std::array<std::int32_t, kMaxLayers> status{};    // 0 intact, 1 matrix failure, 2 fibre failure
    std::array<std::array<double, 2>, kMaxLayers> failure{};  // index at the second and the first interface
    // Stress recovery of the stress pass: per layer bottom and top face
    // stresses (5 each), interlaminar shear at the bottom face (index n + 1 the
    // top surface), bottom and top face strains (6 each), interlaminar shear
    // strains (2), bottom and top thermal strains (4 each).
    std::array<std::array<double, 10>, kMaxLayers> face_stress{};
    std::array<std::array<double, 2>, kMaxLayers + 1> interlaminar{};
    std::array<std::array<double, 12>, kMaxLayers> face_strain{};
    std::array<std::array<double, 2>, kMaxLayers> interlaminar_strain{};
    std::array<std::array<double, 8>, kMaxLayers> face_thermal{};
    void reset() { *this = LayerTables{}; }
};
extern LayerTables LAYER_TABLES;

// ---- Point tangent, stiffness sums and layer data of the layer kernels ----
struct LayerKernelWork {
    std::array<double, 25> LAYER_TANGENT{};   // 5 x 5: xx, yy, xy, first and second transverse shear
    std::array<double, 9> Asum{}, Bsum{}, Dsum{};
    std::array<double, 4> shear_sum{};
    // LAYER_PROPS of the current layer.
    double E = 0, t = 0, nu = 0, Et = 0, sigma_y0 = 0;
    std::array<double, 9> D{};                // elastic plane-stress matrix (G the last diagonal entry)
    std::array<double, 4> Ds{};               // transverse-shear matrix per unit area of the orthotropic layer
    double kx = 0, ky = 0;                    // shear correction factors of the orthotropic layer
    std::array<double, 3> alpha_bar{}, dalpha_bar{}, alpha_ref_bar{};  // element-axis expansion vectors
    // Thermal strains of the current sub-triangle (x, y, xy): end of the
    // increment, start of the increment and the increments; the out-of-plane
    // ones; the thermal resultants (membrane, moment) at the end and the
    // start, and the thermal-load resultants.
    std::array<double, 3> th_end{}, th_start{}, th_incr{};
    double thz_end = 0, thz_start = 0;
    std::array<double, 6> NT_end{}, NT_start{}, NT_load{};
    std::array<double, 3> NT0{};              // start-of-increment thermal membrane resultants
    std::array<double, 2> th_load_strain{};
    // Kernel outputs of the current layer for the printout (stress pass):
    // top and bottom (top first) stresses (5), strains (6: xx, yy, xy, zz,
    // xz, yz), plastic strains (6), creep strains (6), principal strain data
    // (5: C11, C22, C12, C33 and the energy density of the hyperelastic
    // layers), thermal strains (4: xx, yy, xy, zz), effective values,
    // statuses.
    std::array<double, 10> face_stress{};
    std::array<double, 12> face_strain{}, face_plastic{}, face_creep{};
    std::array<double, 10> face_principal{};
    std::array<double, 8> face_thermal{};
    std::array<double, 2> face_eff_total{}, face_eff_plastic{}, face_eff_creep{};
    std::array<std::int32_t, 2> face_status{};
    // Station tables of a thin facet (stations 1-3, its corners): five
    // stresses of the top and the bottom (top first, as face_stress) and the
    // two statuses; the stress pass adds them to each corner's node.
    std::array<std::array<double, 10>, 3> station_stress{};
    std::array<std::array<std::int32_t, 2>, 3> station_status{};
    double energy = 0;                         // strain-energy density sum of the layer
    double current_thickness = 0;
    std::int32_t wrinkle_status = 0;           // of the element (last station)
    std::array<std::int32_t, 3> station_wrinkle{};
    // Kept values of the wrinkling membrane per station (1-3 corners, 4 the
    // element): WRINKLE_* slots below.
    std::array<std::array<double, 16>, kStations> wrinkle{};
    void reset() { *this = LayerKernelWork{}; }
};
extern LayerKernelWork LAYER_KERNEL;

// Slots of a wrinkling station's kept values.
enum WrinkleSlot : int {
    WRINKLE_C2 = 0, WRINKLE_S2, WRINKLE_EZZ, WRINKLE_NUW,
    WRINKLE_N = 4,        // the last saved resultants (8)
    WRINKLE_EPS = 12,     // membrane strain totals ex, ey, gxy
    WRINKLE_STATUS = 15   // 0 not set, 1 taut, 2 wrinkled, 3 slack
};

// ---- Output sums of the stress pass and the inputs of the printout ----
// Element sums grow over the sub-triangles of an element and become averages
// at the last one; node sums are per corner node (element node order) and
// become averages by the node's count. Surface pairs hold the top surface at
// [0..5] and the bottom surface at [6..11] (xx, yy, xy, xz, yz in element or
// material axes; six global components xx, yy, zz, xy, xz, yz with the
// global output axes). Strain tables (options 1 total, 2 thermal, 3 creep,
// 4 plastic, 5 principal) hold six values per surface (x, y, xy, z, xz, yz).
struct ShellOutput {
    std::array<double, 8> R{};               // rotated resultants
    std::array<double, 8> R_last{};          // unrotated resultants of the last sub-triangle
    std::array<double, 2> Q_last{};          // Qx, Qy kept at the last sub-triangle of a composite
    std::array<double, 12> surface{};
    std::array<double, 10> surface_raw{};    // unrotated five values of the last sub-triangle
    std::array<std::array<double, 12>, 5> strain{};
    std::array<std::array<double, 2>, 5> effective{};  // effective values of options 1, 3, 4 (top, bottom)
    std::array<double, 2> status_sum{};
    std::array<std::int32_t, 2> status{};    // surface states (1 elastic, 2 plastic, 3 flagged)
    double thickness_sum = 0, thickness_area_sum = 0, energy_sum = 0;
    double energy_density = 0, current_thickness = 0;
    double wrinkle_sum = 0;
    std::int32_t wrinkle_status = 0;
    // Nodes.
    std::array<std::array<double, 8>, kShellMaxNodes> node_R{};
    std::array<std::array<double, 12>, kShellMaxNodes> node_surface{};
    std::array<double, kShellMaxNodes> node_count{};
    std::array<std::array<double, 2>, kShellMaxNodes> node_status_sum{};
    std::array<std::array<std::int32_t, 2>, kShellMaxNodes> node_status{};
    std::array<double, kShellMaxNodes> node_wrinkle_sum{};
    std::array<std::int32_t, kShellMaxNodes> node_wrinkle{};
    // Layers: face stresses (top [0..5], bottom [6..11]), interlaminar shear
    // at the bottom face, failure indices (second, first interface) and
    // status sum, strain tables of options 1 and 5 (top, bottom six each)
    // and 2 (top, bottom four each), interlaminar shear strains.
    std::array<std::array<double, 12>, kMaxLayers> layer_surface{};
    std::array<std::array<double, 2>, kMaxLayers> layer_interlaminar{};
    std::array<std::array<double, 2>, kMaxLayers> layer_failure{};
    std::array<std::int32_t, kMaxLayers> layer_status_sum{};
    std::array<std::int32_t, kMaxLayers> layer_status{};
    std::array<std::array<double, 12>, kMaxLayers> layer_total{};
    std::array<std::array<double, 8>, kMaxLayers> layer_thermal{};
    std::array<std::array<double, 6>, kMaxLayers> layer_principal{};
    std::array<std::array<double, 2>, kMaxLayers> layer_interlaminar_strain{};
    // Nodes and layers (layer L, node k at [(L - 1) 6 + k - 1]).
    std::array<std::array<double, 12>, kMaxLayers * kShellMaxNodes> node_layer_surface{};
    std::array<std::array<double, 2>, kMaxLayers * kShellMaxNodes> node_layer_interlaminar{};
    std::array<std::array<double, 2>, kMaxLayers * kShellMaxNodes> node_layer_failure{};
    std::array<std::int32_t, kMaxLayers * kShellMaxNodes> node_layer_status{};
    void reset() { *this = ShellOutput{}; }
};
extern ShellOutput SHELL_OUTPUT;

// The through-thickness rule of the current shell group.
struct ShellThicknessRule {
    std::int32_t count = 7;
    std::array<double, kThicknessPoints> xi{}, w{};
    void reset() { *this = ShellThicknessRule{}; }
};
extern ShellThicknessRule SHELL_RULE;

// The rule in use: 7 points, or one point at 0 with weight 2 with the
// membrane option.
int rule_points();
double rule_xi(int p);
double rule_w(int p);

} // namespace solver::elements
