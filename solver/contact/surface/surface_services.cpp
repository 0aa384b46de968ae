/*
 * Defines the shared contact control words and pseudo-element counters, and registers with each a
 * reset that restores its defaults.
 */
#include "solver/contact/surface/surface_services.h"

#include "common/record_registry.h"

namespace solver::contact {

S2sControl S2S_CONTROL;
static const common::RecordReset reset_s2s_control{[] { S2S_CONTROL.reset(); }};

ContactEbeCounts CONTACT_EBE_COUNTS;
static const common::RecordReset reset_contact_ebe_counts{[] { CONTACT_EBE_COUNTS.reset(); }};

} // namespace solver::contact
