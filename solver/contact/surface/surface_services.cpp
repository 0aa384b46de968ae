#include "solver/contact/surface/surface_services.h"

#include "common/record_registry.h"

namespace solver::contact {

S2sControl S2S_CONTROL;
static const common::RecordReset reset_s2s_control{[] { S2S_CONTROL.reset(); }};

// Not built yet: entry points of the surface-contact subsystem.
void CHK_AUTO_CONTACT() {}
void S2S_MC_SETS() {}
void S2S_MC_INFO() {}
void CHARACTER_LENGTH() {}
void GET_EMAX() {}
void CHK_SOFT() {}
void S2S_MC_ELEMENT() {}
void AUTOCONTACT_INFO() {}
void PRINT_CONTACT_FORCES() {}
void FREE_CONTACT_ARRAYS() {}
void AUTOCONTACT_FREE() {}
void S2S_MC_ITER_FLAG() {}
void LD_S2SMC_FORM() {}
void S2S_MC_PROCESS_1(std::int32_t) {}
void PROGRESS(std::int32_t, std::int32_t) {}
std::int32_t S2S_MC_PROCESS_3(std::int32_t) { return 2; }
void S2S_MC_PROCESS_4(std::int32_t) {}
std::int32_t s2s_converged_flag() { return 1; }

ContactEbeCounts CONTACT_EBE_COUNTS;
static const common::RecordReset reset_contact_ebe_counts{[] { CONTACT_EBE_COUNTS.reset(); }};

void CONTACT_EBE_ALLOC() {}
void CONTACT_EBE_GROW() {}
void CONTACT_EBE_FORM(std::span<double>) {}
void CONTACT_EBE_GET(std::int32_t&, std::int32_t& order, std::int32_t*, double*, double*) { order = 0; }
void CONTACT_EBE_NTS_ELEM(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t, std::int32_t& node_count,
                          std::int32_t*) {
    node_count = 0;
}
void CONTACT_EBE_S2S_ELEM(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t, std::int32_t& node_count,
                          std::int32_t*) {
    node_count = 0;
}
void CONTACT_EBE_NTS_ON() {}
void CONTACT_EBE_S2S_ON() {}
void CONTACT_EBE_NTS_RHS() {}
void CONTACT_EBE_S2S_RHS(std::int32_t, std::span<double>) {}
void CONTACT_EBE_RESET_NTS() { CONTACT_EBE_COUNTS.bonding = 0; }
void CONTACT_EBE_RESET_S2S() { CONTACT_EBE_COUNTS.contact = 0; }

} // namespace solver::contact
