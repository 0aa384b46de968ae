/*
 * Forms, factors and solves a small stiffness system through callbacks placed in the driver's
 * equation-call table. A formation clears the matrix and runs the group dispatcher over the
 * elements, whose routines call back into the shared solver object to add stiffness and take
 * internal forces off the vector. The sums gather in a sparse map, then go into banded storage and
 * are factored in place. A solve reads that factor, so a formation has to come first. Equation
 * numbers count from 1 in the element routines and from 0 in the matrix.
 */
#include "dense_solver.h"

#include <algorithm>
#include <cmath>

#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/autostep.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/equations/skyline/sparse_front.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/equations/transforms/plane_frame.h"

namespace drivertest {

using namespace solver;

// One object lives for the whole process, so its counts and factor last until install() clears
// them. The element routines add their stiffness to this object, so install() must be called on it
// and not on another instance.
DenseSolver& dense_solver() {
    static DenseSolver solver;
    return solver;
}

// The assignment drops the matrix, the factor and the counters. The lambdas keep the this pointer,
// so the object must outlive the table entries.
void DenseSolver::install() {
    *this = DenseSolver{};
    auto& calls = driver::EQUATION_CALLS;
    calls.FORM_KSTEP = [this] {
        auto& loop = equations::ELEM_LOOP;
        const std::span<double> rhs(driver::VECTORS.RHS_VEC.data(), static_cast<std::size_t>(driver::LOAD_COUNTS.VEC_LEN));
        // This return also skips the gap set-up and the RHS_SINGLE copy below.
        if (loop.STIFF_KEEP > 0 && driver::STEP_STATE.NONLINEAR == 0) return;
        if (loop.STIFF_KEEP == 0) {
            form_and_factor(rhs);
        } else {
            // element_pass() runs in whatever phase is current, so the phase is set here;
            // FORM_FINT leaves it alone when the stiffness is kept.
            equations::PHASE_CODE = 1;
            element_pass(rhs);
        }
        // The gap set-up of the step follows every formation and internal-force
        // pass, as in the solver's own formation.
        solver::contact::GAP_DATA();
        // Under force control the out-of-balance load of the step start as
        // 4-byte floats (the BFGS iterations start from it).
        if (modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE == 0)
            for (std::size_t i = 0; i < rhs.size() && i < driver::VECTORS.RHS_SINGLE.size(); ++i)
                driver::VECTORS.RHS_SINGLE[i] = static_cast<float>(rhs[i]);
    };
    calls.FORM_FINT = [this](std::span<double> force) {
        const auto& st = driver::STEP_STATE;
        if (driver::RUN_SIZES.ANALYSIS_KIND == 5 && st.INTEGRATION_SCHEME != 3) {
            const auto& v = driver::VECTORS;
            // With c = 4, a lumped mass of 2 and a step displacement of 0.5 the force drops by 4.
            // form_and_factor() puts the same c on the diagonal, so the two expressions must
            // change together.
            const double c = st.c[0] + driver::LOAD_STEP_CTL.RAYLEIGH_M * st.c[1];
            for (std::size_t i = 0; i < force.size() && i < v.MASS_DIAG.size(); ++i)
                force[i] -= v.MASS_DIAG[i] * c * (st.NONLINEAR != 0 ? v.DISP_CUR[i] - v.DISP_REF[i] : v.DISP_CUR[i]);
        }
        if (equations::ELEM_LOOP.STIFF_KEEP == 0 && driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 0)
            form_and_factor(force);
        else
            element_pass(force);
        solver::contact::GAP_DATA();
    };
    calls.SKY_SOLVE = [this](std::int32_t flag, std::span<double> vector) { return solve(flag, vector); };
    calls.SPARSE_SOLVE = [](std::span<double>, std::int32_t) {};
    // y = K x over the free equations with the stiffness of the last
    // formation (its lower triangle holds each coupling once).
    calls.STIFF_TIMES_VEC = [this](std::span<double> x, std::span<double> y) {
        std::fill(y.begin(), y.end(), 0.0);
        for (const auto& [rc, value] : k_) {
            const auto r = static_cast<std::size_t>(rc.first), c = static_cast<std::size_t>(rc.second);
            if (r >= y.size() || c >= x.size()) continue;
            y[r] += value * x[c];
            // The mirrored half of a coupling; a diagonal entry must not count twice. With (0,0) =
            // 2, (1,0) = -1, (1,1) = 2 and x = (1, 1), y becomes (1, 1).
            if (r != c) y[c] += value * x[r];
        }
    };
}

void DenseSolver::element_pass(std::span<double> force) {
    const std::span<std::int32_t> diag(driver::VECTORS.DIAG_ADDR);
    for (std::int32_t e = 1; e <= modeldb::MODEL_TABLES.ELEM_MAX; ++e) {
        if (elements::SET_EGROUP(e) != 0) continue;
        equations::GROUP_DISPATCH(diag, force);
        // Reasons up to 5 let the pass go on to the remaining elements; a higher one stops it at
        // once.
        if (driver::STEP_RESET.reason > 5) break;
    }
}

// The callers ignore the result: a failed factorisation reaches the step control through
// STEP_RESET.reason. n_ is set before the element pass because add_stiffness() drops equations
// above it.
bool DenseSolver::form_and_factor(std::span<double> force) {
    n_ = driver::LOAD_COUNTS.NEQ;
    k_.clear();
    equations::PHASE_CODE = 1;
    element_pass(force);
    const auto& st = driver::STEP_STATE;
    if (driver::RUN_SIZES.ANALYSIS_KIND == 5 && st.INTEGRATION_SCHEME != 3) {
        const double c = st.c[0] + driver::LOAD_STEP_CTL.RAYLEIGH_M * st.c[1];
        const auto& mass = driver::VECTORS.MASS_DIAG;
        for (std::int32_t i = 0; i < n_ && static_cast<std::size_t>(i) < mass.size(); ++i) k_[{i, i}] += c * mass[static_cast<std::size_t>(i)];
    }
    // Banded LDL^T of the assembled stiffness, without pivoting (as the
    // skyline factorisation).
    band_ = 0;
    // The widest row-to-column distance sets the band: entries (1,0) and (3,1) give 2.
    for (const auto& [rc, value] : k_) band_ = std::max(band_, rc.first - rc.second);
    const auto n = static_cast<std::size_t>(n_), w = static_cast<std::size_t>(band_) + 1;
    // Each row owns w slots with its diagonal in the last one. For a band of 2, (3,1) lies at 9
    // and (3,3) at 11. A column outside the band would land in another row's slots.
    const auto at = [&](std::size_t i, std::size_t j) -> double& { return l_[i * w + j + band_ - i]; };
    l_.assign(n * w, 0.0);
    d_.assign(n, 0.0);
    for (const auto& [rc, value] : k_) at(static_cast<std::size_t>(rc.first), static_cast<std::size_t>(rc.second)) = value;
    double sign = 1;
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t lo = j > static_cast<std::size_t>(band_) ? j - static_cast<std::size_t>(band_) : 0;
        // For the matrix 4, 2 / 2, 3 the first pivot is 4, l(1,0) is 2 / 4 = 0.5 and the second
        // pivot is 3 - 0.5 * 0.5 * 4 = 2.
        double dj = at(j, j);
        for (std::size_t k = lo; k < j; ++k) dj -= at(j, k) * at(j, k) * d_[k];
        if (dj == 0 || std::isnan(dj)) {
            auto& reason = driver::STEP_RESET.reason;
            // A bad pivot gives 5 during iterations and 7 at iteration 0. The early return leaves
            // the determinant sign, the count and the step list as they were.
            reason = equations::ELEM_LOOP.ITER_COUNT != 0 ? 5 : 7;
            if (driver::automatic_stepping()) return false;
            driver::RUN_END();
        }
        d_[j] = dj;
        at(j, j) = 1;
        // L has a unit diagonal, so the determinant is the product of the pivots: 4, -2, -3 gives
        // a positive sign.
        if (dj < 0) sign = -sign;
        for (std::size_t i = j + 1; i < n && i <= j + static_cast<std::size_t>(band_); ++i) {
            const std::size_t lo_i = i > static_cast<std::size_t>(band_) ? i - static_cast<std::size_t>(band_) : 0;
            double s = at(i, j);
            // The sum starts at the first column that lies within the band of both rows, which
            // keeps at() inside their own slots.
            for (std::size_t k = std::max(lo, lo_i); k < j; ++k) s -= at(i, k) * at(j, k) * d_[k];
            at(i, j) = s / dj;
        }
    }
    equations::EQUATION_CONTROL.det_sign_value = sign;
    ++factorisations;
    formed_in_steps.push_back(driver::STEP_STATE.global_step);
    return true;
}

// Overwrites the vector with the solution and returns the product of the original free load and
// that solution. The factor is left unchanged, so one formation serves several solves. The vector
// must hold at least n_ values.
double DenseSolver::solve(std::int32_t flag, std::span<double> vector) {
    ++solves;
    const auto n = static_cast<std::size_t>(n_), b = static_cast<std::size_t>(band_), w = b + 1;
    const auto at = [&](std::size_t i, std::size_t j) { return l_[i * w + j + b - i]; };
    std::vector<double> y(vector.begin(), vector.begin() + static_cast<std::ptrdiff_t>(n));
    const std::vector<double> rhs = y;
    // With the factor of 4, 2 / 2, 3 and load (8, 8), this forward pass gives (8, 4), the pivots
    // give (2, 2) and the backward pass gives (1, 2); the energy is 8 + 16 = 24.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = i > b ? i - b : 0; k < i; ++k) y[i] -= at(i, k) * y[k];
    for (std::size_t i = 0; i < n; ++i) y[i] /= d_[i];
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t k = i + 1; k < n && k <= i + b; ++k) y[i] -= at(k, i) * y[k];
    double energy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        energy += rhs[i] * y[i];
        vector[i] = y[i];
    }
    const auto& presc = driver::VECTORS.PRESC_VALUES;
    for (std::size_t k = 0; n + k < vector.size(); ++k)
        vector[n + k] = flag != 0 || k >= presc.size() ? 0.0 : presc[k];
    return energy;
}

// Takes the full element matrix but keeps the lower triangle, so it must be symmetric. For
// equations (5, 2) the term k[1] goes to (4, 1) and its mirror k[2] is skipped. Contributions to
// one position add up.
void DenseSolver::add_stiffness(std::span<const std::int32_t> eqs, std::span<const double> k) {
    const auto m = eqs.size();
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j) {
            const std::int32_t r = eqs[i], s = eqs[j];
            if (r < 1 || s < 1 || r > n_ || s > n_ || r < s) continue;
            k_[{r - 1, s - 1}] += k[i * m + j];
        }
}

void DenseSolver::subtract_forces(std::span<double> force, std::span<const std::int32_t> eqs,
                                  std::span<const double> f) {
    if (driver::STEP_STATE.NONLINEAR == 0 && driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 0) return;
    // While the stiffness is formed, forces on prescribed equations are left out; while it is kept
    // they are subtracted too.
    const bool forming = equations::ELEM_LOOP.STIFF_KEEP < 1;
    for (std::size_t i = 0; i < eqs.size(); ++i) {
        const std::int32_t r = eqs[i];
        if (r < 1 || static_cast<std::size_t>(r) > force.size()) continue;
        if (forming && r > driver::LOAD_COUNTS.NEQ) continue;
        force[static_cast<std::size_t>(r) - 1] -= f[i];
    }
}

void DenseSolver::prescribed_coupling(std::span<double> force, std::span<const std::int32_t> eqs,
                                      std::span<const double> k) {
    const std::int32_t neq = driver::LOAD_COUNTS.NEQ;
    const auto& presc = driver::VECTORS.PRESC_VALUES;
    const auto m = eqs.size();
    for (std::size_t i = 0; i < m; ++i) {
        if (eqs[i] < 1 || eqs[i] > neq) continue;
        for (std::size_t j = 0; j < m; ++j) {
            // For equations at or below NEQ this difference wraps or is zero, so the test for them
            // must come first in the condition below.
            const auto p = static_cast<std::size_t>(eqs[j] - neq);
            if (eqs[j] <= neq || p > presc.size() || presc[p - 1] > 9.9e7f) continue;
            // A coupling of -100 to a prescribed 0.02 raises the free load by 2.
            force[static_cast<std::size_t>(eqs[i]) - 1] -= k[i * m + j] * presc[p - 1];
        }
    }
}

namespace {

// Equation 0 or one beyond the vector reads as zero displacement, so a fixed node acts as a rigid
// support.
double disp(std::int32_t eq) {
    const auto& u = driver::VECTORS.DISP_CUR;
    return eq >= 1 && static_cast<std::size_t>(eq) <= u.size() ? u[static_cast<std::size_t>(eq) - 1] : 0.0;
}

} // namespace

// The routine holds its own copy of the table, and an element missing from it contributes nothing.
void register_springs(std::int32_t type_code, std::map<std::int32_t, Spring> springs) {
    equations::set_element_routine(type_code, [springs](std::span<std::int32_t>, std::span<double> force) {
        const auto& loop = equations::ELEM_LOOP;
        const auto it = springs.find(loop.current);
        if (it == springs.end()) return;
        const auto& ids = equations::EQUATION_NUMBERS;
        const std::array<std::int32_t, 2> eqs{ids.eq(loop.nodes[0], 1), ids.eq(loop.nodes[1], 1)};
        if (equations::PHASE_CODE.load() == 3) {  // the mass pass: the mass vector is `force`
            for (const std::int32_t eq : eqs)
                if (eq >= 1 && static_cast<std::size_t>(eq) <= force.size()) force[static_cast<std::size_t>(eq) - 1] += it->second.mass / 2;
            return;
        }
        if (equations::PHASE_CODE.load() != 1) return;
        const double d = disp(eqs[1]) - disp(eqs[0]);
        const double f = it->second.k * d + it->second.c * d * d * d;
        // The tangent is the derivative of f: with k = 100, c = 10 and d = 2, f is 280 and kt is
        // 220.
        const double kt = it->second.k + 3 * it->second.c * d * d;
        const std::array<double, 4> k{kt, -kt, -kt, kt};
        auto& solver = dense_solver();
        if (loop.STIFF_KEEP < 1) solver.add_stiffness(eqs, k);
        // Restricted to iteration 0 outside the update pass, so that later iterations do not apply
        // the prescribed increments again.
        if (loop.ITER_COUNT == 0 && driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 0)
            solver.prescribed_coupling(force, eqs, k);
        // Once subtracted, a stretched spring adds f to the first node's load and takes f from the
        // second's, pulling them together.
        const std::array<double, 2> fe{-f, f};
        solver.subtract_forces(force, eqs, fe);
    });
}

void register_ground_springs(std::int32_t type_code, double k) {
    equations::set_element_routine(type_code, ground_spring_routine(k));
}

// Each DOF gets a 1 x 1 matrix, so there is no coupling to prescribed equations to move. A node
// shared by two such elements is held with 2k. Phases other than 1, the mass pass included, add
// nothing.
std::function<void(std::span<std::int32_t>, std::span<double>)> ground_spring_routine(double k) {
    return [k](std::span<std::int32_t>, std::span<double> force) {
        if (equations::PHASE_CODE.load() != 1) return;
        const auto& loop = equations::ELEM_LOOP;
        const auto& ids = equations::EQUATION_NUMBERS;
        auto& solver = dense_solver();
        for (std::int32_t a = 0; a < loop.node_count; ++a)
            for (int dof = 1; dof <= 6; ++dof) {
                const std::array<std::int32_t, 1> eq{ids.eq(loop.nodes[static_cast<std::size_t>(a)], dof)};
                if (eq[0] == 0) continue;
                const std::array<double, 1> km{k}, f{k * disp(eq[0])};
                if (loop.STIFF_KEEP < 1) solver.add_stiffness(eq, km);
                solver.subtract_forces(force, eq, f);
            }
    };
}

void register_ground_springs_everywhere(double k) {
    for (std::int32_t code = 1; code <= 99; ++code) register_ground_springs(code, k);
}

} // namespace drivertest
