#pragma once
// Stress recovery and printout of the solid elements: the integration-point
// results of the element core become values at the corner nodes, the midside
// nodes and the centre; the element's stress and strain tables go to the
// printed report and its result record to the stress result stream.
#include <cstdint>

namespace solver::elements {

// order: points per direction (2 or 3); kind: 1 print only, 2 result record
// only, 3 both, 4 nothing beyond the strain evaluation; material_code: the
// element's MATL_CODE; creep_word: not read; geometric: the group's
// large-displacement word; output_axes: 0 global axes, else the group's
// coordinate system. RECOVERY_MODE (ELEM_GAUSS_WORK) selects extrapolation
// (0), extrapolation with yield limiting (2) or nearest points (1).
void SOLID_STRESS_OUT(std::int32_t order, std::int32_t kind, std::int32_t material_code, std::int32_t creep_word,
                      std::int32_t geometric, std::int32_t output_axes);

// The stress printout of the tetrahedron: as SOLID_STRESS_OUT for the 4-
// and 10-node tetrahedra (points: 1, 4 or 16 integration points).
void TETRA_STRESS_OUT(std::int32_t points, std::int32_t kind, std::int32_t material_code, std::int32_t creep_word,
                      std::int32_t geometric, std::int32_t output_axes);

} // namespace solver::elements
