#pragma once
// The statements of prescribed motion, initial velocities and base
// acceleration:
//   motion NODE CURVE             the prescribed values of the node's
//                                 restraint follow time curve CURVE
//   initial-velocity NODE VX VY VZ
//   base-acceleration AX AY AZ [curves=CX,CY,CZ]
#include "tools/modelwriter/model_text.h"

namespace modelwriter {

const StatementTable& motion_statements();

} // namespace modelwriter
