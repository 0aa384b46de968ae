#pragma once
// How the step control reaches the formation and solution routines of the
// equation layer: through one table whose entries call those routines with
// the run's arrays (the diagonal addresses, the factor, the work array).
// Tests put a small solver of their own in its place; reset() (and
// common::reset_all_records) puts the equation layer's routines back.
#include <cstdint>
#include <functional>
#include <span>

namespace solver::driver {

struct EquationCalls {
    EquationCalls() { reset(); }
    // Start-of-step formation and, when due, factorisation.
    std::function<void()> FORM_KSTEP;
    // Internal forces at DISP_CUR subtracted from `force` (re-formation and
    // re-factorisation when STIFF_KEEP is 0).
    std::function<void(std::span<double> force)> FORM_FINT;
    // Solves `vector` (VEC_LEN entries) in place; returns the energy sum.
    // The iteration flag is non-zero for a correction within the iterations
    // (the prescribed part is then cleared, else filled from PRESC_VALUES).
    std::function<double(std::int32_t iteration_flag, std::span<double> vector)> SKY_SOLVE;
    // y := K x over the first NEQ entries with the factorised stiffness (x
    // is used as scratch).
    std::function<void(std::span<double> x, std::span<double> y)> STIFF_TIMES_VEC;
    // The sparse job interface.
    std::function<void(std::span<double> vector, std::int32_t job)> SPARSE_SOLVE;
    // The iterative solver's step.
    std::function<void(std::span<double> vector)> PCG_STEP_SOLVE;
    void reset();
};
extern EquationCalls EQUATION_CALLS;

} // namespace solver::driver
