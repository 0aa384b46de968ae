#pragma once
// The nodal tables of a printed step on the report: displacements,
// velocities and accelerations as requested, then the reactions at the
// constrained nodes.

namespace solver::driver {

void PRINT_DISP();
void PRINT_REACTIONS();

} // namespace solver::driver
