#pragma once
// The routines of the beam element (type codes 1, plane, and 3, space):
// geometry and lumped mass, real constants and sections, stiffness, end
// forces and stresses, section integration of nonlinear materials, section
// points, shear stresses and element loads. BEAM_GROUP (beam_services.h) is
// the element routine the group dispatcher calls; the others work on the
// shared records of beam_records.h for the current element.
#include <cstdint>
#include <span>
#include <string_view>

#include "solver/elements/beam/beam_records.h"

namespace solver::elements {

// ---- Element visit (beam_group.cpp) --------------------------------------

// One element visit of the stiffness or stress phase (see beam_group.cpp).
// coords: the nine 4-byte coordinates of the element's three nodes; end_xyz
// receives the current x, y, z of nodes 1 and 2.
void BEAM_ELEMENT(std::span<const float, 9> coords, std::int32_t beam_option, std::int32_t section_switch,
                  std::int32_t geometric, std::int32_t matl_code, std::int32_t matl_temp_code,
                  std::span<double> global, std::int32_t dofs, std::span<double, 6> end_xyz);

// History of a nonlinear-material beam point (record (station - 1) N +
// point of 3 N, with the totals of the saved state): mode 1 reads it into
// memory, mode 2 writes memory into it.
void BEAM_STATE(std::int32_t station, std::int32_t point, std::int32_t N, std::int32_t matl_code, std::int32_t mode);
// History of an elastic nonlinear beam (one record): triad, length,
// BEAM_LOCAL_DISP and BEAM_LAST_FORCES; mode 1 reads, mode 2 writes.
void BEAM_STATE_SAVE(std::int32_t mode);
// History of a user-material beam (three records of 126 words; record 2
// also keeps the totals of the saved state).
void BEAM_STATE_SAVE2(std::int32_t N, std::int32_t mode);

// The gathered displacement vectors of the current beam (12 global values
// each): totals and increments, and the totals of the element's last saved
// state (kept in its history record).
//
// The history of a nonlinear element is written in the step's first pass
// (iteration 0), and its increment must reach from that saved state: the
// increment of an element with a history is therefore taken as its total
// displacements less those of the saved state (in the first pass of a step
// the converged increment of the step before, later the increment of the
// step), not from the step's reference displacements alone, which in the
// first pass of a step already stand at the converged state.
struct BeamDisplacements {
    std::array<double, 12> total{}, step{}, saved{};
    void reset() { *this = BeamDisplacements{}; }
};
// The step increment of a nonlinear element with a history: total - saved.
void beam_increment_from_saved_state();
extern BeamDisplacements BEAM_DISPLACEMENTS;

// ---- Geometry and mass (beam_geometry.cpp) ---------------------------------

// Length and triad from the three points (x, y, z arrays of nodes 1, 2, 3):
// mode 1 builds the triad from the positions; mode 2 updates the given
// triad by the increment's rotation (space beam) or rebuilds it (plane
// beam). The length is always set to |P2 - P1|; in mode 2 the value given in
// is the length at the start of the increment.
void BEAM_GEOMETRY(std::span<const double, 3> x, std::span<const double, 3> y, std::span<const double, 3> z,
                   Triad& T, double& length, std::int32_t mode);
// Writes the orientation point of a two-node space beam into the third node
// slot of the current element's coordinates.
void BEAM_SECTION_INIT(std::int32_t beam_option);
// The offset frame of a general-section beam of node distance L: the
// effective length and the matrix R (rows: offset-beam axes in the node
// beam's local axes). Stops the run when Le, c or s is exactly 0.
void BEAM_OFFSET_FRAME(double L, std::span<const double, 6> offsets, double& Le, Triad& R);
// The lumped mass of the current beam into BEAM_ELEM_MATRICES.mass, added to
// the global mass vector when `assemble` is 1; the model mass sums grow.
void BEAM_OFFSETS(std::span<const float, 9> coords, std::span<double> global, std::int32_t dofs,
                  std::int32_t beam_option, std::int32_t assemble);

// ---- Real constants and sections (beam_properties.cpp) -------------------

// Prepares the current element (see beam_properties.cpp); skip is set when
// the element lies outside the skyline block being assembled; has_section
// is 1 when the element has a section definition.
void BEAM_PROPERTIES(std::int32_t dofs, std::int32_t& skip, std::int32_t beam_option, std::int32_t& has_section,
                     std::int32_t section_switch, std::int32_t matl_code, std::int32_t nonlinear_switch,
                     std::int32_t geometric);
void BMSECDEF_TRAP(std::int32_t beam_kind, std::int32_t beam_option);
void BMSECDEF_PROPS(std::int32_t beam_option, std::int32_t section_switch);

// ---- Stiffness (beam_stiffness.cpp) --------------------------------------

void BEAM_STIFF(std::int32_t beam_option, std::int32_t matl_code);
void BEAM_LOADS(std::int32_t beam_option);
void BEAM_RELEASE_CONDENSE(Mat12& K, std::int32_t release1, std::int32_t release2);

// ---- End forces and stresses (beam_stress.cpp) ---------------------------

void BEAM_STRESS(std::int32_t linear, std::int32_t geometric, std::int32_t beam_option, std::int32_t section_switch,
                 std::int32_t matl_code, std::int32_t matl_temp_code);
void BEAM_THERMAL_FORCES(std::int32_t beam_option);
void BEAM_RESULT_VALUES(std::int32_t beam_kind, std::int32_t matl_code);

// ---- Section integration (beam_integration.cpp) --------------------------

void BEAM_SECTION_INTEGRATE(std::int32_t matl_code, std::int32_t section_switch, std::int32_t beam_option,
                            std::int32_t geometric);
// The strain-displacement row b of a point at (x, y, z) of a beam of length
// L (with the release rule when `releases` is true).
void BEAM_POINT_B(double x, double y, double z, double L, std::span<double, 12> b, bool releases = true);

// ---- Section points, shear stresses and element loads (beam_section_points.cpp)

void BEAM_STATION_SECTION(std::int32_t beam_option, std::int32_t station, std::int32_t mode);
void BEAM_POINT_COORDS(std::int32_t station, std::int32_t index, double& y, double& z, double& dA,
                       std::int32_t beam_option, std::int32_t sub_point);
void BEAM_ELEMENT_LOADS(std::int32_t beam_kind, std::int32_t run_step, std::span<float, 12> forces,
                        std::int32_t beam_option, const Triad& T);
void BEAM_LOAD_ORIENT(std::int32_t element, std::span<double, 3> x, std::span<double, 3> y, std::span<double, 3> z,
                      std::int32_t beam_kind);
void BEAM_LOAD_STRESS_CORRECTION(std::int32_t beam_option, std::int32_t integration_mode, std::int32_t matl_code);
void BEAM_SHEAR_STRESSES(std::int32_t beam_option);

// ---- Shared helpers --------------------------------------------------------

// The printed section points of a space beam's section kind (kind 0: the
// stress point N only), in print order.
std::span<const std::int32_t> beam_printed_points(std::int32_t kind);

// " Stop - Error in BEAM element number" with the current element, then the
// reason line, both list-directed to the report, then the run end.
[[noreturn]] void beam_stop(std::string_view reason);
// " Stop - Error in BMSECDEF:" and the reason line, then the run end.
[[noreturn]] void bmsecdef_stop(std::string_view reason);

} // namespace solver::elements
