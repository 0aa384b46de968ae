/*
 * Fills the call table with lambdas that hold no arrays of their own: the diagonal addresses,
 * pivots, vector length and work array are looked up at each call, so the entries follow later
 * changes to those records.
 */
#include "solver/driver/equation_calls.h"

#include "common/record_registry.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/equations/skyline/sparse_front.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/equations/transforms/plane_frame.h"

namespace solver::driver {

EquationCalls EQUATION_CALLS;

namespace {

// The two halves of the main work array as 8-byte words.
std::span<double> work_half(int half) {
    const auto& w = WORK_ARRAY;
    if (!w.base || w.words < 4) return {};
    // Counts 4-byte words: of 1000 words a half has 500, which is 250 doubles. Below 4 words a
    // half could not hold one double, hence the empty span above.
    const auto words = static_cast<std::size_t>(w.words / 2);
    auto* p = half == 1 ? w.first_half() : w.second_half();
    return {reinterpret_cast<double*>(p), words / 2};
}

const common::RecordReset reset_calls{[] { EQUATION_CALLS.reset(); }};

} // namespace

// Also runs from the constructor during static initialisation, so it may only store the lambdas
// and not touch the run's records.
void EquationCalls::reset() {
    FORM_KSTEP = [] { equations::FORM_KSTEP(); };
    // Formation gets the second half of the work array; SKY_SOLVE and STIFF_TIMES_VEC get the
    // first.
    FORM_FINT = [](std::span<double> force) { equations::FORM_FINT(VECTORS.DIAG_ADDR, force, work_half(2)); };
    SKY_SOLVE = [](std::int32_t iteration_flag, std::span<double> vector) {
        double energy = 0;
        equations::SKY_SOLVE(iteration_flag, work_half(1), VECTORS.DIAG_ADDR, vector, VECTORS.PIVOTS, energy);
        return energy;
    };
    STIFF_TIMES_VEC = [](std::span<double> x, std::span<double> y) {
        equations::STIFF_TIMES_VEC(work_half(1), VECTORS.DIAG_ADDR, VECTORS.PIVOTS, x, y, LOAD_COUNTS.VEC_LEN);
    };
    SPARSE_SOLVE = [](std::span<double> vector, std::int32_t job) {
        equations::SPARSE_SOLVE(vector, VECTORS.DIAG_ADDR, job);
    };
    PCG_STEP_SOLVE = [](std::span<double> vector) { equations::PCG_STEP_SOLVE(vector); };
}

} // namespace solver::driver
