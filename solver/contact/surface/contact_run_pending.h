#pragma once
// Services of the contact element formulations and the contact-element
// set-up that the run routines call and that are not in this build yet;
// each ends the run with "is not built yet" when reached.
#include <cstdint>

namespace solver::contact {

// Contact element matrices into the global stiffness (mode 0: base
// penalties of the first formation; 1: current penalties).
void S2S_MC_ASSEMBLE(std::int32_t mode);

} // namespace solver::contact
