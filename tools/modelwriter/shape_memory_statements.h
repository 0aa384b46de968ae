#pragma once
// The statement of the model description for the constants of a
// shape-memory-alloy material set (material option 14):
//
//   shape-memory SET C1 [C2 ... C13]
//
// C1-C4 the forward start and finish and the reverse start and finish
// stresses of the constant set for expanding points, C5-C8 the same for
// contracting points, C9 the largest transformation strain, C10-C13 the
// kinetics constants (0: linear kinetics). Constants not given are 0 (the
// solver's material check then takes its defaults).
#include "tools/modelwriter/material_statements.h"

namespace modelwriter {

const StatementTable& shape_memory_statements();

} // namespace modelwriter
