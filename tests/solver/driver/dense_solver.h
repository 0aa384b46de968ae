#pragma once
// A small banded stand-in for the equation layer's formation and solution
// entry points, and mock element routines for the group dispatcher, so that
// the step control runs whole analyses in the tests.
//
// The stand-in follows the contracts the step control relies on:
//  - FORM_KSTEP: nothing when the stiffness is kept in a linear run;
//    otherwise one element pass in phase 1 (the tangent stiffness assembled
//    when STIFF_KEEP is 0, the internal forces subtracted from RHS_VEC in
//    nonlinear runs), then, when the stiffness was formed, an LDL^T
//    factorisation (a zero or NaN pivot ends the step: reason 7, or the run
//    end without automatic stepping) and the determinant sign;
//  - FORM_FINT: the same formation when STIFF_KEEP is 0 outside the update
//    pass, else an internal-force pass in the current phase;
//  - in implicit dynamic runs the formation adds (c0 + RAYLEIGH_M c1) x the
//    lumped mass to the diagonal and the internal-force pass subtracts the
//    inertia forces of DISP_CUR (nonlinear runs: of its step increment);
//  - FORM_KSTEP under force control also leaves the out-of-balance load of
//    the step start in RHS_SINGLE;
//  - STIFF_TIMES_VEC: the assembled stiffness of the last formation times a
//    vector over the free equations;
//  - SKY_SOLVE: the free part solved with the factor, the energy sum
//    returned, the prescribed part cleared (iteration flag set) or taken
//    from PRESC_VALUES.
// Element routines add their stiffness with add_stiffness() and their
// internal forces with subtract_forces() (the assembly rules of the real
// element loop: while the stiffness is formed only the free equations, while
// it is kept every equation; only in nonlinear runs or the update pass).
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace drivertest {

class DenseSolver {
public:
    // Installs the stand-in into the driver's equation-call table.
    void install();

    // For element routines: the element's equations (0 = none, above NEQ
    // prescribed), its stiffness (n x n, row-major) and its internal forces.
    void add_stiffness(std::span<const std::int32_t> eqs, std::span<const double> k);
    void subtract_forces(std::span<double> force, std::span<const std::int32_t> eqs, std::span<const double> f);
    // Moves the coupling of the prescribed increments (PRESC_VALUES) to the
    // right-hand side, as the element routines do at iteration 0.
    void prescribed_coupling(std::span<double> force, std::span<const std::int32_t> eqs, std::span<const double> k);

    std::int32_t factorisations = 0;  // factorisations made
    std::int32_t solves = 0;          // solves made
    std::vector<std::int32_t> formed_in_steps;  // global step of each factorisation

private:
    void element_pass(std::span<double> force);
    bool form_and_factor(std::span<double> force);
    double solve(std::int32_t iteration_flag, std::span<double> vector);
    std::int32_t n_ = 0;
    std::map<std::pair<std::int32_t, std::int32_t>, double> k_;  // assembled stiffness, (row, column) from 0, row >= column
    std::int32_t band_ = 0;       // half bandwidth of the factor
    std::vector<double> l_, d_;   // factor: l(i, j) for i - band <= j < i at [i (band + 1) + j - i + band]
};

// The solver of the running test (element routines reach it).
DenseSolver& dense_solver();

// A spring between the x (DOF 1) displacements of two nodes with force
// f = k d + c d^3 for the elongation d (c > 0 stiffening, c < 0 softening),
// and a mass lumped half to each node (added in the mass pass).
struct Spring {
    double k = 0, c = 0, mass = 0;
};
// Registers the spring element routine for a type code; the springs of the
// elements come from the table (element number -> spring).
void register_springs(std::int32_t type_code, std::map<std::int32_t, Spring> springs);
// An element routine that ties every DOF of its nodes to the ground with
// stiffness k.
std::function<void(std::span<std::int32_t>, std::span<double>)> ground_spring_routine(double k);
// Registers, for a type code, an element that ties every DOF of its nodes to
// the ground with stiffness k (enough to make a model of such elements
// solvable).
void register_ground_springs(std::int32_t type_code, double k);
// The same for every type code.
void register_ground_springs_everywhere(double k);

} // namespace drivertest
