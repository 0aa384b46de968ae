#pragma once
// The contact-state file ".GC2": header values at fixed byte offsets and the
// state block of the last converged step from byte 400.
#include <cstdint>

namespace solver::contact {

inline constexpr std::int32_t kGc2FactorsOffset = 0;    // FACTOR_MC, FACTOR2_MC, ITER_RMC, TOL_R, TOL_T (36 bytes)
inline constexpr std::int32_t kGc2GcfOffset = 36;       // .GCF words per record, next position, steps
inline constexpr std::int32_t kGc2SwitchesOffset = 48;  // OPEN_RETRY, OPEN_WIDEN, INTERF_SEEN, INTERF_NO_STIFF
inline constexpr std::int32_t kGc2SizesOffset = 64;     // the twelve sizes, then NNDMX_MC_SAVED at 112
inline constexpr std::int32_t kGc2BlockOffset = 400;    // the state block

// The unit of ".GC2", opened (or created) on first use.
int gc2_unit();
// Writes the penalty header (offsets 0 to 35).
void write_state_file_header();
// Writes the .GCF bookkeeping (offset 36) and reads it back.
void write_gcf_bookkeeping();
void read_gcf_bookkeeping();

} // namespace solver::contact
