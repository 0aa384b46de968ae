#pragma once
// The routines of the immersed pipe and cable element (type code 15): the
// sea state of its material set, the element set-up, the co-rotational
// stiffness, the lumped and added mass, and the end forces, stresses and
// result output. IMPIPE_GROUP (beam_services.h) is the element routine the
// group dispatcher calls; the others work on the shared records of
// beam_records.h (PIPE_ELEM_VALUES, PIPE_WAVE_WORK, PIPE_WET_PART,
// PIPE_WORK, BEAM_FRAME, BEAM_ELEM_MATRICES) for the current element.
#include <array>
#include <cstdint>
#include <span>

#include "solver/elements/beam/beam_records.h"

namespace solver::elements {

// ---- Sea state (pipe_sea_state.cpp) ----------------------------------------

// Fills PIPE_WAVE_WORK from the sea-state tables of the current element's
// material set, checks it and solves the wave length of every component
// given without one. Ends the run on bad sea-state data.
void CHK_SEA_STATE();
// Linear interpolation in a table of n increasing abscissae X with values Y
// at x. An x above a table ending at or below 0 (the surface), or below a
// table starting at or above 0, is moved onto the table's end (the caller's
// variable changes); an x below the deepest point of a profile takes the
// deepest value. A note " acur" x goes to the report when x lies outside
// the table by more than 0.005.
double IMPIPE_INTERP(std::int32_t n, double& x, std::span<const double> X, std::span<const double> Y);
// The vertical gravity value at the run's step: the Z component of the
// gravity acceleration times its time curve (0 without gravity); in a
// dynamic analysis outside the mass phase it must not change after step 1.
void IMPIPE_GRAVITY_CHECK(std::int32_t run_step, double& gravity);
// The wave length of a linear wave of period T on water of depth D under
// the vertical gravity value g: the root of L = |g| T^2 / (2 pi) tanh(2 pi
// D / L). Returns false when there is none (g, T or D is 0).
bool pipe_wave_length(double g, double T, double D, double& L);

// ---- Element set-up (pipe_group.cpp) --------------------------------------

// Prepares the current element: skip is set when it lies outside the
// skyline block being assembled; otherwise the derived section values, the
// sea state and the element's displacement vectors are set.
void IMPIPE_ELEM_SETUP(std::int32_t dofs, std::int32_t& skip);
// The section values of PIPE_ELEM_VALUES from the current real constants
// (full: every value; otherwise the reduced set of the mass phase).
void pipe_section_values(bool full);

// ---- Stiffness and mass (pipe_stiffness.cpp) -------------------------------

// The element kernel of the stiffness and stress phases: coordinates, axes,
// wet part, material constants, local stiffness, end forces (through
// IMPIPE_OUTPUT) and the global packed stiffness and internal forces in
// BEAM_ELEM_MATRICES; end_xyz receives the current x, y, z of both ends.
void IMPIPE_STIFF(std::span<const float, 9> coords, std::span<double> global, std::span<double, 6> end_xyz);
// Axes and length of the element from the end coordinates: mode 1 the
// initial triad; mode 2 the triad turned by the increment's rotation (the
// length given in is the start-of-increment length).
void IMPIPE_TRIAD(std::span<const double, 2> x, std::span<const double, 2> y, std::span<const double, 2> z, Triad& T,
                  double& length, std::int32_t mode);
// The submergence class and wet part of the current element.
void IMPIPE_WET_PART();
// The local elastic stiffness (PIPE_WORK.local_stiff) at the current length.
void IMPIPE_SETUP(std::int32_t variant);
// The local geometric stiffness of the axial force PIPE_WORK.end_forces[12].
void IMPIPE_SECTION(std::int32_t variant);
// The added mass of the water at each node of an element with the given end
// coordinates and length (undeformed): half of Ca rho_w times the displaced
// area over the wet length; 0 without a sea state.
double IMPIPE_ADDED_HALF_MASS(std::span<const double, 2> x, std::span<const double, 2> y, std::span<const double, 2> z,
                              double L);
// The lumped mass (with the added mass of the water) into
// BEAM_ELEM_MATRICES.mass, added to the global mass vector when `assemble`.
void IMPIPE_MASS(std::span<const float, 9> coords, std::span<double> global, std::int32_t variant, bool assemble);
// The element's history record: mode 2 writes local displacements, last
// forces, current triad and length; any other mode reads them.
void IMPIPE_STATE_IO(std::int32_t mode);

// ---- End forces and output (pipe_output.cpp) -------------------------------

// End forces from the displacements and the element's loads, then the
// history save (outside the stress pass) or the end stresses, result record
// and printed lines (stress pass). linear: the group keeps no history.
void IMPIPE_OUTPUT(bool linear, std::span<double> global);
// Hydrostatic outside and contents pressures, the collapse check and the
// axial end forces of the pressures and the temperature.
void IMPIPE_PRESSURE(std::int32_t variant);

// ---- Loads of the water (pipe_hydro.cpp) ----------------------------------

// The loads of waves (dynamic analyses) and current on the wet part of the
// element: inertia, normal drag and tangential drag at two points, shared to
// the nodes and added to the global vector outside the stress pass; the
// dynamic pressures and, in the stress pass, the per-point table.
void IMPIPE_HYDRO_LOADS(std::span<double> global);
// The buoyancy of the wet part and the end moments of the self weight. The
// gravity load of the lumped mass includes the added mass of the water; the
// buoyancy takes it off again at the nodes where it acts.
void IMPIPE_BUOYANCY(std::span<double> global);
void IMPIPE_WEIGHT(std::span<double> global);
// The shape record at fraction xi of a length l: N1, H1, H2, H1', H2', N2,
// H3, H4, H3', H4' (linear and cubic end functions and the slopes of the
// cubic ones).
void HERMITE_SHAPE(double xi, double l, std::array<double, 10>& record);
// kind 2: the cubic value a H1 + b H2 + c H3 + e H4; kind 3 its slope; any
// other kind the linear value a N1 + b N2.
double HERMITE_EVAL(double a, double b, double c, double e, const std::array<double, 10>& record, std::int32_t kind);
// Closed-form integrals and values of the shape functions times p over
// [xi0, 1] (cases 3-8), [0, xi0] (9-14) and at xi0 (15-24); cases 1 and 2
// p l / 2 and p l^2 / 12 (l the element length).
double BEAM_SHAPE_INTEGRAL(double p, double xi0, double l, std::int32_t kind);
// Adds one point's load q (element axes, per length, weight w) of a wet part
// cut at xi0 (side 1: wet from the cut to node 2; side 2: from node 1 to
// the cut) to the element load vector f; linear: loads shared linearly
// without end moments (cables, selection-digit override).
void IMPIPE_CUT_TRANSFER(std::int32_t side, const std::array<double, 3>& q, const std::array<double, 10>& record, double w,
                         double xi0, double L, std::array<double, 12>& f, bool linear);
// Turns the element load vector (element axes, node 1 then node 2: three
// forces, three moments) into global axes and adds it to the global vector
// (end moments only for pipes whose end takes moments; no twist moments).
void PIPE_LOAD_ASSEMBLY(const std::array<double, 12>& f, std::span<double> global);

} // namespace solver::elements
