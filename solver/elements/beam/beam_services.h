#pragma once
// The element routines of the beam and pipe elements that the group
// dispatcher and the material set-up call.
#include <cstdint>
#include <span>

namespace solver::elements {

// The beam group routine: type codes 1 and 3 and every code outside 1..34
// (it reads BEAM_KIND, 3 plane or 4 space). global: the out-of-balance
// vector in the stiffness phase, the lumped-mass vector in the mass phase.
void BEAM_GROUP(std::span<std::int32_t> diag_addr, std::span<double> global);

// The immersed pipe and cable, type code 15.
void IMPIPE_GROUP(std::span<std::int32_t> diag_addr, std::span<double> global);

// Clears the sea-state tables of material sets 1 to 20; called by the
// material set-up before the material sets are read.
void IMPIPE_CLEAR();

// Reads the sea state of material set m (1..20) into the sea-state tables:
// the 151 values of its ".WMT" record and the water viscosity of its ".MAT"
// record. Called by the material set-up for every set it reads.
void SEA_STATE_READ(std::int32_t m);

} // namespace solver::elements
