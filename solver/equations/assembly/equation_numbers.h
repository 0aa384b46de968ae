#pragma once
// The equation numbers of the model's degrees of freedom and the skyline
// column heights built from the elements' equations.
//
// ID_ARRAY holds six 4-byte equation numbers per node (DOFs 1-6): 0 no
// equation, 1..NEQ free equations, NEQ+1..VEC_LEN prescribed ones.
#include <cstdint>
#include <vector>

namespace solver::equations {

struct EquationNumbers {
    std::vector<std::int32_t> ID_ARRAY;  // node n, DOF d (both from 1) at [6(n - 1) + d - 1]
    std::int32_t nodes = 0;               // nodes the array covers
    std::int32_t NEQ = 0;                 // free equations
    std::int32_t VEC_LEN = 0;             // free and prescribed equations
    // Column height per free equation (entries above the diagonal), equation e at [e - 1].
    std::vector<std::int32_t> column_heights;
    std::int32_t lowest_equation = 10'000'000;  // lowest free equation an element touched
    std::int32_t highest_equation = 0;          // highest free equation an element touched

    // Equation number of (node, dof); 0 outside the array.
    std::int32_t eq(std::int32_t node, int dof) const;
    void reset() { *this = EquationNumbers{}; }
};
extern EquationNumbers EQUATION_NUMBERS;

} // namespace solver::equations
