#include "solver/contact/surface/surface_services.h"

#include "common/record_registry.h"

namespace solver::contact {

S2sControl S2S_CONTROL;
static const common::RecordReset reset_s2s_control{[] { S2S_CONTROL.reset(); }};

// Not built yet: entry points of the surface-contact subsystem.
void S2S_MT_DETECT() {}
void CHK_AUTO_CONTACT() {}
void S2S_MC_SETS() {}
void S2S_MC_INFO() {}
void CHARACTER_LENGTH() {}
void GET_EMAX() {}
void CHK_SOFT() {}
void S2S_MC_ELEMENT() {}
void S2S_MT_INFO() {}
void S2S_MT_ELEMENT() {}
void AUTOCONTACT_INFO() {}
void S2S_MT_ASSEMBLE() {}
void PRINT_CONTACT_FORCES() {}
void FREE_CONTACT_ARRAYS() {}
void S2S_MT_FREE() {}
void AUTOCONTACT_FREE() {}
void S2S_MC_ITER_FLAG() {}
void LD_S2SMC_FORM() {}
void S2S_MC_PROCESS_1(std::int32_t) {}
void PROGRESS(std::int32_t, std::int32_t) {}
std::int32_t S2S_MC_PROCESS_3(std::int32_t) { return 2; }
void S2S_MC_PROCESS_4(std::int32_t) {}
std::int32_t s2s_converged_flag() { return 1; }

} // namespace solver::contact
