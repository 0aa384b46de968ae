/*
 * Keeps the shared equation-number table and its lookup, where an out-of-range node or DOF gives
 * 0, like a DOF without an equation.
 */
#include "solver/equations/assembly/equation_numbers.h"

#include "common/record_registry.h"

namespace solver::equations {

EquationNumbers EQUATION_NUMBERS;
static const common::RecordReset reset_equation_numbers{[] { EQUATION_NUMBERS.reset(); }};

std::int32_t EquationNumbers::eq(std::int32_t node, int dof) const {
    if (node < 1 || node > nodes || dof < 1 || dof > 6) return 0;
    // Node 3, DOF 2 is read at index 13.
    return ID_ARRAY[static_cast<std::size_t>(6 * (node - 1) + dof - 1)];
}

} // namespace solver::equations
