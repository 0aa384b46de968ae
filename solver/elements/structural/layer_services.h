#pragma once
// Services of the shell's through-thickness work: the rotations between the
// facet, material, layer and global axes; the membrane-coupling-bending
// matrix of a facet; the generalized strains of a facet; the thermal
// resultants; the surface values from membrane and bending parts; the
// laminate matrices by classical lamination with layer failure and sandwich
// detection; the thickness-point sums of the layer kernels; the transverse
// shear correction factor; the station values of a facet and the saving and
// restoring of the layer state in the element history; the laminate stress
// recovery.
//
// The records they work on are those of shell_records.h (LAYER_WORK,
// LAYER_TABLES, LAYER_KERNEL, SHELL_ELEMENT, SHELL_FACET) and LAYER_STATE.
#include <array>
#include <cstdint>
#include <span>

namespace solver::elements {

// ---- Rotations ----

// The 6 x 6 stress transformation (by columns, sixth column zero) from the
// five local shell stresses (s11, s22, t12, t13, t23) to the six global
// stresses (xx, yy, zz, xy, xz, yz) of a triad: mode 1 the current facet's;
// otherwise the element's first facet when the group has no coordinate
// system (-1), else the material reference triad.
void LAYER_ROT_INIT(std::span<double, 36> M, std::int32_t mode);
// The in-plane rotation from the facet axes to the reference axes (to the
// element's first facet when the group has no coordinate system): the 3 x 3
// stress matrix, the 2 x 2 shear matrix and (with the strain-print option)
// the 3 x 3 engineering-strain matrix, all by columns.
void LAYER_ROT_APPLY(std::span<double, 9> stress, std::span<double, 4> shear, std::span<double, 9> strain);
// The 5 x 5 rotation (by columns) of layer k from its fibre angle.
void LAYER_ANGLE_MATRIX(std::span<double, 25> M, std::int32_t k);

// ---- Facet material matrices, strains and thermal terms ----

// Orthotropic constants of the current element's material set for the
// material angle (degrees), with the initial strains.
void LAYER_ORTHO_PROPS(double angle);
// The facet's SHELL_ABD and shear matrix (times the area) and the thin
// centroid and corner matrices; sandwich: the flag LAYER_STIFF returns;
// factor: 1.5 for a one-layer composite, else 1.0.
void LAYER_ABD(std::int32_t composite, std::int32_t material_code, std::int32_t& sandwich, double& factor,
               std::int32_t temp_word);
// Generalized strains of a facet from its 18 local displacements; thin
// facets also the corner strain increments and the station records.
void LAYER_STRAIN(std::span<double, 8> e, std::span<const double, 18> d);
// Thermal strains and resultants of the facet (LAYER_KERNEL).
void LAYER_THERMAL_RESULTANTS(std::int32_t composite, std::int32_t material_code);

// ---- Small vector services ----

// Mode 2 or 4: d(i) = p(i) - p(n + i), p(i) += p(n + i) for i = 1..n; other
// modes: d(i) = p(i) - p(len + i), p(i) += p(len + i) for i = 1..n, d(i) =
// p(i) for i = n + 1..len; with len = 0 p(i) := 2 p(i).
void VEC_PACK_STATE(std::span<double> p, std::int32_t n, std::span<double> d, std::int32_t len, std::int32_t mode);
// Mode 2: first := source(1..6), second := source(13..18), then the third and
// fourth values of each exchanged; other modes first := source(1..5),
// second := source(11..15).
void STATE_SPLIT(std::span<double> first, std::span<double> second, std::span<const double> source, std::int32_t mode);
// destination(i) = source(i) / divisor; nothing when the divisor is 0 or the
// count below 1.
void VEC_DIVIDE(std::span<const double> source, std::span<double> destination, std::int32_t divisor,
                std::int32_t count);
// y := A x for an m x n matrix A by columns (y cleared first).
void MAT_VEC_MUL(std::span<const double> x, std::span<double> y, std::span<const double> A, std::int32_t m,
                 std::int32_t n);

// ---- Station values and the layer state in the element history ----

// Moves one set of eight generalized values (kind 1 strain increments, 2
// total strains, 3 resultants) of the current station between a record and
// the station arrays: mode 1 fetches into the record, other modes store.
void LAYER_STATE_MOVE(std::span<double, 8> record, std::int32_t kind, std::int32_t mode);
// The thickness-point records of a thin facet in the element history: mode 1
// reads, 2 writes (sub-triangle p of m).
void LAYER_POINT_IO(std::int32_t subtri, std::int32_t count, std::int32_t material_code, std::int32_t history_flag,
                    std::int32_t mode);
// Moves the facet's layer state between the working arrays and the element
// history (mode 1 restore, 2 save).
void LAYER_STATE_IO(std::int32_t subtri, std::int32_t material_code, std::int32_t count, std::int32_t history_flag,
                    std::int32_t layer_count, std::int32_t mode);
// The layer state of a facet is saved in the first pass of a step, when the
// step's reference displacements already stand at the converged state of the
// step before. Facets with a history therefore measure their increment from
// the total displacements of that saved state, kept in the last record of
// the element's block: in the first pass of a step the increment is the
// converged increment of the step before, later the increment of the step.
// Not so the path-independent facets (elastic, nonlinear elastic, Tsai-Wu)
// of a geometrically linear group, which take their strains from the totals,
// nor linear facets, which keep no history.
bool shell_increment_from_saved_state(std::int32_t material_code, std::int32_t nonlinear,
                                      std::int32_t linear_material);
// The record of the saved totals (count sub-triangles, dofs values): mode 2
// writes SHELL_ELEMENT.u; any other mode reads it and sets SHELL_ELEMENT.du
// to the totals less the saved ones (less zero before the first save).
void LAYER_TOTALS_IO(std::int32_t material_code, std::int32_t count, std::int32_t dofs, std::int32_t mode);
// Fills the surface strain tables of the printout by kind (h the thickness,
// nu Poisson's ratio; the area is not read):
// - 1 (and any kind but 2 to 5): the surface total strains of the closed-form
//   codes (below 3 and 11) from the facet's generalized strains into
//   LAYER_KERNEL.face_strain (top, bottom; xx, yy, xy, zz, xz, yz), the
//   thickness strain of plane stress plus the thermal one; the other codes'
//   kernels leave theirs there;
// - 2: the thermal strains (xx, yy, xy, zz) of both surfaces into
//   LAYER_KERNEL.face_thermal;
// - 3, 4: nothing;
// - 5: the principal strains of the element's averaged surfaces, largest
//   first, into SHELL_OUTPUT.strain[4]: for the hyperelastic codes 4 and 7
//   stretches less one from their averaged (C11, C22, C12) with the third
//   stretch from incompressibility, otherwise the principal values of the
//   averaged total strains SHELL_OUTPUT.strain[0].
void LAYER_RESULT_COPY(std::span<const double, 8> strains, std::int32_t material_code, double area, double h,
                       double nu, std::int32_t kind);
// Stores a thickness point's total strain (layer order, mechanical) as the
// printout's total strain of face f (0 top, 1 bottom) of the current layer,
// with the thermal strain of the end of the increment added back when the
// analysis has thermal loading (x to xx, y to yy and zz).
void LAYER_FACE_TOTAL_STRAIN(std::span<const double, 6> strain, std::size_t f);
// Principal values, largest first, of a strain in layer order (xx, yy, xy,
// zz, xz, yz; engineering shears).
std::array<double, 3> layer_principal_strains(std::span<const double, 6> strain);

// ---- Laminate matrices and the thickness-point services ----

// The laminate's A, B, D and H (per unit area) and the per-layer tables.
void LAYER_STIFF(std::int32_t& sandwich, std::int32_t temp_word);
// The reference coordinate at the neutral surface.
void LAYER_NEUTRAL_REF();
// The rotated plane-stress and transverse-shear matrices of an orthotropic
// layer, its shear factors, initial strains and expansion vectors; returns
// the orthotropic-user-material word.
std::int32_t LAYER_STIFF_ROT(double area, double thickness);
// Adds a thickness point's stress (xx, yy, xy, zz, xz, yz) at z to the
// resultants (8).
void LAYER_PT_RESULTANT_ADD(std::span<const double, 6> stress, double z, double thickness, std::int32_t point,
                            std::span<double, 8> R);
// Adds the point tangent at z to the station's stiffness sums.
void LAYER_PT_TANGENT_SUM(double z, double thickness, std::int32_t point, double shear_factor);
// Stores the station's sums into CORNER_ABD (thin corners), or SHELL_ABD
// and the shear matrix.
void LAYER_ABD_FINISH(double area);
// GEOM_RESULTANTS := (N1, N2, N3, Q1, Q2).
void KEEP_GEOM_RESULTANTS(std::span<const double, 8> R);
// Thermal corrections of a point strain (mode 1: total x, y; 2: increment x,
// y, xy) or of the station resultants (mode 3).
void LAYER_THERMAL_STRAIN(std::span<double> pair, std::span<double> triple, std::span<double, 8> R, std::int32_t mode,
                          std::int32_t material_code);
// The thermal correction (mode 3) of an incremental layer kernel (plastic,
// viscoelastic, large strain): at the first evaluation of a step its points
// stand at the converged state of the step before, so the membrane forces of
// this step's thermal change (not of the whole start-of-step thermal
// strain, which the earlier steps have carried already) come off.
void LAYER_THERMAL_STEP_LOAD(std::span<double, 8> R, std::int32_t material_code);
// The strain increment of a thickness point at z from the station's
// generalized increments d (membrane x, y, xy, curvatures, transverse
// shears) in layer order (xx, yy, xy, zz = 0, xz, yz); the membrane option
// keeps the membrane part only; with temperature loading the thermal
// increment of layer kind `thermal_kind` is taken off the in-plane part.
std::array<double, 6> LAYER_POINT_INCREMENT(std::span<const double, 8> d, double z, bool membrane,
                                            std::int32_t thermal_kind);
// The transverse shear correction factor of a thickness t, area A and
// Poisson's ratio nu.
void SHEAR_FACTOR(double t, double A, double nu, double& k);

// ---- The elasto-plastic layer kernel ----

// Updates every thickness point of every station of the current facet with
// von Mises plasticity (isotropic or kinematic hardening) and integrates the
// resultants and the tangent stiffness of the facet; the layer constants
// are those of LAYER_KERNEL (E, t, nu, Et, sigma_y0 and the plane-stress D).
void LAYER_PLASTIC(std::int32_t subtri, double& area);
// Deviator (layer order), s:s and equivalent stress of a stress less the
// back stress of the given slot of a point record (0 the current one, 1 and
// 2 the remembered centres alpha1, alpha2, 3 and 4 Q1, Q2) with kinematic
// hardening.
void LAYER_EQV_STRESS(std::span<const double, 6> stress, double& ss, std::span<double, 6> dev, double& eq,
                      std::int32_t hardening_kind, std::int32_t slot, std::span<const double> point);
// The elasto-plastic point tangent (LAYER_KERNEL.LAYER_TANGENT) of a plastic
// point (status 2) at a stress; sets the normal strain increment of the
// strain increment; Et may become the slope of the stress-strain curve; Hp
// receives the plastic modulus.
void LAYER_PLASTIC_TANGENT(std::span<const double, 6> stress, std::span<double, 6> dstrain, double E, double nu,
                           double& Et, double& Hp, double sigma_y, std::int32_t status, std::span<const double> point);
// Kinematic hardening of a sub-step: the back stress of the point record
// moves with the plastic strain; with a full kinematic share the stress is
// scaled back onto the yield surface, otherwise the yield stress follows.
void LAYER_KIN_HARDEN(std::span<double, 6> stress, std::span<const double, 6> dstress, std::span<const double, 6> dstrain,
                      double shear_factor, double nu, double G, double Hp, double& sigma_y, std::span<double> point);

// ---- The nonlinear elastic layer kernel ----

// A path-independent layer: secant modulus of the stress-strain curve at the
// effective strain of the total strain, for every thickness point and
// station; the resultants and the tangent stiffness of the facet (layer
// constants t and nu of LAYER_KERNEL; the curve of MATL_CURVE_WORK).
void LAYER_NLELASTIC(double& area);

// ---- Hyperelastic layers ----

// The in-plane deformation gradient and the right Cauchy-Green values of an
// incompressible membrane point.
struct HyperKinematics {
    double F11 = 1, F12 = 0, F21 = 0, F22 = 1;
    double C11 = 1, C22 = 1, C12 = 0, C33 = 1, C13 = 0, C23 = 0, lambda3 = 1;
    // The in-plane material tangent dS/dE (xx, yy, xy with the engineering
    // shear; 3 x 3 by columns) before its push-forward.
    std::array<double, 9> D_plane{};
};
// The displacement-gradient operators of a facet (node 2 at (a, 0), node 3
// at (c, r)): in-plane rows (thick facets) and transverse rows.
void SH3_GRAD_B(double a, double c, double r);
// The twelve gradient increments of the facet from its 18 local
// displacement increments; thin facets form the in-plane ones from the
// plate operators of the facet kernels and keep the stations' values.
void SH3_DISP_GRAD(std::span<double, 12> g, std::span<const double, 18> d);
// The membrane point of a point gradient p (8): mode 1 kinematics,
// Mooney-Rivlin second Piola-Kirchhoff stress S (constants K1..K6 of K),
// Cauchy stress and the tangent D (5 x 5) pushed to the current
// configuration; 2 kinematics only; 3 Cauchy stress of a given S; 4 the
// tangent transformation only. k scales the transverse stresses. With
// temperatures the right Cauchy-Green values lose twice the end-of-step
// thermal strains in every evaluation.
void HYPER_MEMBRANE(std::span<double, 8> p, std::span<const double, 8> K, std::span<double, 6> S, std::span<double, 6> sigma,
                    std::span<double, 25> D, double& energy, double k, std::int32_t mode, HyperKinematics& kin);
// Makes station `station` of the facet current (thin facets: corners 1-3,
// centroid 4; thick facets their one station) and returns its eight in-plane
// gradient increments (membrane and bending parts of F11 - 1, F22 - 1, F12,
// F21).
std::array<double, 8> LAYER_STATION_GRADIENT(int station);
// The printout's strain row (x, y, xy, z, xz, yz) of a Green-Lagrange point
// strain (e11, e22, g12, e33, g13, g23): stretches less one and shear
// angles. False when a stretch is not positive (reported by the check; reset
// reason 6 under automatic stepping), row then left as it was.
bool layer_green_strain_row(std::span<const double, 6> strain, std::span<double, 6> row);
// Mode 2 copies v into the six references, other modes the references into v.
void LAYER_VEC6_PACK(double& a11, double& a22, double& a33, double& a21, double& a31, double& a32, std::span<double, 6> v,
                     std::int32_t mode);
// The Mooney-Rivlin layer: total point gradients, reference and current
// resultants, the tangent stiffness of the facet.
void LAYER_MOONEY(double& area);

// The Ogden membrane point: principal stretches of the in-plane right
// Cauchy-Green tensor, the principal stresses and tangent of the terms
// (mu, alpha), turned into the membrane axes and pushed to the current
// configuration.
void OGDEN_MEMBRANE_POINT(std::span<double, 8> p, std::span<const double> mu, std::span<const double> alpha,
                          std::int32_t terms, double k, std::span<double, 6> S, std::span<double, 6> sigma,
                          std::span<double, 25> D, double& energy, HyperKinematics& kin);
// The Ogden layer kernel (terms of OGDEN_TERMS_WORK).
void LAYER_OGDEN(double& area);

// The deformation gradient of a user-material point: F and the thermally
// reduced right Cauchy-Green values (k), the full C33 and 1/J.
struct ShellDefgrad {
    HyperKinematics k;
    double C33 = 1;
    double inv_J = 1;
};
// The strain of a user-material point record (F11 - 1, F22 - 1, F12, F21,
// F13, F31, F23, F32, thickness strain) less the thermal strains (x, y,
// xy, z): mode 1 engineering, 0 Green-Lagrange; out (e11, e22, g12, e33,
// g13, g23). The thickness stretch: thickness mode 1 of the record's
// thickness strain, 2 of incompressibility, other modes the C33 kept in
// kin. Returns 1/J for J > 0, else J (and no strain).
double SHELL_DEFGRAD_STRAIN(std::span<double, 6> strain, std::span<const double, 4> thermal, std::span<const double, 9> record,
                            std::int32_t mode, std::int32_t thickness_mode, ShellDefgrad& kin);
// The Cauchy stress of a second Piola-Kirchhoff stress (kept in `kept`) and
// the point tangent D (5 x 5) pushed to the current configuration, with
// the kinematics of the last SHELL_DEFGRAD_STRAIN.
void SHELL_PUSH_FORWARD(std::span<double, 25> D, std::span<double, 6> kept, std::span<double, 6> stress, ShellDefgrad& kin);
// The layer kernel of a user-defined material (codes above 100): per
// station and thickness point the deformation-gradient record follows the
// gradient increments (the first evaluation of the analysis starts it at
// the group's initial strain); its strain less the thermal strain goes to
// the user material (element class 5) through HIST_STEP, which returns the
// in-plane stress and tangent, the transverse shear stresses and stiffness
// and the thickness strain. Engineering strains are integrated over the
// initial thickness; Green-Lagrange strains (model 104) are pushed forward
// and integrated over the current thickness. The first evaluation of a
// step takes the membrane forces of the expansion coefficient's change off.
// A deformation gradient without a positive determinant sets reset reason 6
// (or ends the run without automatic stepping). Sub-triangle subtri of
// count; area the undeformed facet area.
void LAYER_USER(std::int32_t subtri, std::int32_t count, std::int32_t material_code, double& area);

// The von Mises layer of a large-strain group (LARGE_STRAIN_WORD not 0):
// per station and thickness point the elasto-plastic return mapping
// (PLASTIC_UPDATE, shell-layer state) on the point's stored state and strain
// increment, the layer thickness t exp(ezz) following the points' normal
// strains, resultants and tangent over that thickness and the current
// area; a logarithmic strain increment above its limit sets reason 14.
// Shape-memory layers (material code 13) take the same frame with the
// superelastic update (LAYER_SHAPE_MEMORY_POINT) in place of the return
// mapping. Sub-triangle subtri of count.
void LAYER_LARGE_STRAIN(std::int32_t subtri, std::int32_t count, std::int32_t material_code = 3);

// The shape-memory point of a layer: the point record rec (strain, state
// words) into the update's history words, the strain start + increment
// (the start alone when same_step), NITINOL_UPDATE in plane stress with the
// layer's E and nu and the element's shape-memory constants, and the new
// strain and state back into rec; status in/out. D: the elastic 5 x 5
// layer tangent in, the point's tangent out. Under automatic stepping a
// reset reason of 9 or more leaves rec unchanged.
void LAYER_SHAPE_MEMORY_POINT(double* rec, std::int32_t& status, const std::array<double, 6>& increment,
                              std::span<double, 25> D, std::array<double, 6>& strain, std::array<double, 6>& stress,
                              std::int32_t point, std::int32_t points, bool same_step);

// ---- The viscoelastic layer kernel ----

// Generalized Maxwell points (Prony series of VISCO_CONST_WORK in reduced
// time) through the thickness of every station: strains, volumetric strain
// of the plane-stress condition and the series histories in the point
// records; the resultants of the facet (its stiffness is the instantaneous
// elastic one).
void LAYER_VISCO(std::int32_t subtri, std::int32_t count, double& area, std::int32_t temp_word);

// ---- The wrinkling membrane layer kernel ----

// The laminate matrix (times the area) of a wrinkling state: 2 the tension
// field along the direction (c2, s2) = (cos 2 phi, sin 2 phi), 3 none
// (slack), any other status the saved elastic matrix.
void WRINKLE_MATRIX(std::span<double, 36> M, std::span<const double, 36> saved, double E, double c2, double s2,
                    double t, double c, double A, std::int32_t status);
// The three-state membrane (1 taut, 2 wrinkled, 3 slack) per station: the
// resultants of the increment, split where the state changes (LAYER_KERNEL
// keeps the station values, E, t and nu).
void LAYER_WRINKLE(double& area);

// ---- Composite laminates with Tsai-Wu layer failure ----

// The Tsai-Wu index F - 1 of a stress (s1, s2, t12) in the fibre axes with
// the strengths Xt, Xc, Yt, Yc and the shear strengths of both signs.
double TSAIWU_INDEX(double Xt, double Xc, double Yt, double Yc, double Sp, double Sm, double s1, double s2,
                    double t12);
// The laminate kernel: total strains, the failure test of every layer at its
// two interfaces (statuses 0 intact, 1 matrix, 2 fibre failure, in
// LAYER_TABLES), the laminate matrices with the new statuses and the
// resultants.
void LAYER_TSAIWU(std::int32_t material_code, std::int32_t temp_word);

// ---- Laminate stress recovery ----

void LAMINATE_SHEAR_SETUP(double& Dx, double& Dy, double& zx, double& zy);
void LAYER_STRESS_RECOVERY(std::int32_t layer, std::span<const double> strains, double shear_factor, double zx,
                           double zy, std::int32_t subtri, std::int32_t count, double Qx, double Qy, double Dx,
                           double Dy, std::int32_t sandwich, std::int32_t mode);

} // namespace solver::elements
