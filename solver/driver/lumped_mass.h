#pragma once
// The lumped-mass element (type code 11): six lumped values on one node, one
// per degree of freedom.
#include <span>

namespace solver::driver {

// Its six real constants onto the node's DOFs of the mass vector in the mass
// pass, or into ELEM_MASS while the iterative solver asks for the elements
// one by one.
void ETYPE11_ELEM(std::span<double> vector);

} // namespace solver::driver
