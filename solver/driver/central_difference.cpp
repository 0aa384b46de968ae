// The explicit central-difference scheme: a dynamic step split into equal
// sub-steps advanced with the lumped mass, the internal-force increments of
// each sub-step from the stiffness held in its profile (not factorised), the
// critical time increment estimated once per run, and the divergence tests.
#include "solver/driver/central_difference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/load_store.h"
#include "solver/driver/load_vector.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/solution_control.h"
#include "solver/driver/step_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/shell/message_boxes.h"

namespace solver::driver {

CentralDiffNorms CENTRAL_DIFF_NORMS;

namespace {

const common::RecordReset norms_reset{[] { CENTRAL_DIFF_NORMS.reset(); }};

std::size_t free_count() {
    return static_cast<std::size_t>(std::max(equations::EQUATION_NUMBERS.NEQ, 0));
}

// 1 / m_i of a free equation; 0 for an equation without mass (it does not
// move under the explicit scheme rather than dividing by zero).
double inverse_mass(std::size_t i) {
    const auto& m = VECTORS.MASS_DIAG;
    return i < m.size() && m[i] != 0 ? 1.0 / m[i] : 0.0;
}

double squared_norm(std::span<const double> v, std::size_t n) {
    double s = 0;
    for (std::size_t i = 0; i < n && i < v.size(); ++i) s += v[i] * v[i];
    return s;
}

[[noreturn]] void diverged_stop() {
    auto& rs = STEP_RESET;
    report_line("");
    report_line("");
    if (rs.friction_state == 1) {
        report_line("      Out of Balance Force is diverging; Reduce time inc.& Restart");
        shell::MSG_BOX(10081, {}, 2);
    } else {
        report_line("      Finite Difference technique may be diverging; Reduce time inc.");
        report_line("      (or increase number of step sub-increments) and Restart.");
        report_line("            Recommendations:  Use Auto-Stepping ");
        shell::MSG_BOX(10107, {}, 2);
    }
    RUN_END();
}

// Divergence: reason 4; with automatic stepping the step is cut back,
// otherwise the run ends.
bool diverge() {
    auto& rs = STEP_RESET;
    rs.reason = 4;
    if (rs.friction_state != 1) rs.friction_state = 2;
    if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0) {
        equations::ELEM_LOOP.ITER_COUNT = 0;
        return true;
    }
    diverged_stop();
}

std::string time_text(double h) { return common::fmt_e(h, 12, 5); }

// A fixed scatter in [0, 1) for equation j (a linear congruential sequence
// of the index), the same in every run.
double start_scatter(std::size_t j) {
    const std::uint64_t s = (1103515245u * (static_cast<std::uint64_t>(j) + 1) + 12345u) % 2147483648u;
    return static_cast<double>(s) / 2147483648.0;
}

// The largest eigenvalue of the symmetric tridiagonal matrix with diagonal
// alpha and off-diagonal beta (beta[k] couples k - 1 and k; beta[0] unused),
// by bisection on the Sturm count, and in `last` the last component of its
// unit eigenvector (two steps of inverse iteration just above it).
double largest_tridiagonal_eigenvalue(const std::vector<double>& alpha, const std::vector<double>& beta,
                                      double& last) {
    const std::size_t m = alpha.size();
    const auto off = [&](std::size_t k) { return k >= 1 && k < m && k < beta.size() ? beta[k] : 0.0; };
    double lo = 0, hi = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const double r = std::abs(off(k)) + std::abs(off(k + 1));
        lo = k == 0 ? alpha[k] - r : std::min(lo, alpha[k] - r);
        hi = k == 0 ? alpha[k] + r : std::max(hi, alpha[k] + r);
    }
    // The number of eigenvalues below s: the negative pivots of T - s I.
    const auto below = [&](double s) {
        std::size_t count = 0;
        double d = 1;
        for (std::size_t k = 0; k < m; ++k) {
            d = alpha[k] - s - (k > 0 ? off(k) * off(k) / d : 0.0);
            if (d == 0) d = -1e-300;
            if (d < 0) ++count;
        }
        return count;
    };
    for (int it = 0; it < 200 && hi - lo > 1e-15 * std::max(std::abs(hi), 1.0); ++it) {
        const double mid = 0.5 * (lo + hi);
        (below(mid) >= m ? hi : lo) = mid;
    }
    // T - s I is negative definite just above the eigenvalue: the Thomas
    // algorithm needs no pivoting.
    const double s = hi + 1e-12 * std::max(std::abs(hi), 1e-300);
    std::vector<double> z(m, 1.0), c(m), d(m);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < m; ++k) {
            const double den = alpha[k] - s - (k > 0 ? off(k) * c[k - 1] : 0.0);
            c[k] = off(k + 1) / den;
            d[k] = (z[k] - (k > 0 ? off(k) * d[k - 1] : 0.0)) / den;
        }
        double norm = 0;
        for (std::size_t k = m; k-- > 0;) {
            z[k] = d[k] - (k + 1 < m ? c[k] * z[k + 1] : 0.0);
            norm += z[k] * z[k];
        }
        for (auto& q : z) q /= std::sqrt(norm);
    }
    last = z[m - 1];
    return hi;
}

// The scheme takes the mass-proportional Rayleigh term only: a run that
// gives a stiffness-proportional one is told so.
void rayleigh_note() {
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    if (ac.rayleigh_switch == 0 || ac.rayleigh_coefficients[1] == 0.0f) return;
    report_line("     Note: Central difference applies the mass-proportional Rayleigh damping");
    report_line("           (alpha =" + common::fmt_e(ac.rayleigh_coefficients[0], 12, 5) +
                ") only; the stiffness-proportional term");
    report_line("           (beta  =" + common::fmt_e(ac.rayleigh_coefficients[1], 12, 5) + ") is not applied.");
}

void substep_report(std::int32_t ns, double h) {
    report_line("     Number of Sub-Steps . . . . . . . . . . . .(isub)  =" + common::fmt_i(ns, 5));
    report_line("     Time Increment for Dynamic Integration. .(DT/isub) =" + time_text(h));
}

} // namespace

void PROFILE_PRODUCT(std::span<const std::int32_t> diag_addr, std::span<const double> x, std::span<double> y) {
    const std::int32_t neq = equations::EQUATION_NUMBERS.NEQ;
    const auto at = [](std::span<const double> v, std::int64_t k) {
        return k >= 1 && static_cast<std::size_t>(k) <= v.size() ? v[static_cast<std::size_t>(k - 1)] : 0.0;
    };
    const auto sub = [&](std::int64_t k, double value) {
        if (k >= 1 && static_cast<std::size_t>(k) <= y.size()) y[static_cast<std::size_t>(k - 1)] -= value;
    };
    // The explicit scheme runs on the direct solvers (the main program moves
    // it off the iterative solver): the element-by-element path forms no
    // stiffness to multiply.
    if (SOLVER_CONTROL.iterative != 0) {
        report_line(" Error: the explicit scheme needs the stiffness of a direct solver");
        RUN_END();
    }
    if (SOLVER_CONTROL.sparse == 1) {
        const auto& sp = equations::SPARSE_STORE;
        for (std::int64_t r = 1; r <= neq; ++r) {
            if (static_cast<std::size_t>(r) <= sp.SP_DIAG.size()) sub(r, sp.SP_DIAG[static_cast<std::size_t>(r - 1)] * at(x, r));
            for (std::int64_t slot = diag_addr[static_cast<std::size_t>(r - 1)]; slot < diag_addr[static_cast<std::size_t>(r)]; ++slot) {
                const auto s = static_cast<std::size_t>(slot - 1);
                if (s >= sp.SP_INDEX.size()) break;
                const std::int32_t col = sp.SP_INDEX[s];
                if (col <= 0) continue;
                sub(r, sp.SP_VALUES[s] * at(x, col));
                sub(col, sp.SP_VALUES[s] * at(x, r));
            }
        }
        return;
    }
    const std::int32_t nb = std::max(BLOCK_TABLE.count(), 1);
    const std::int64_t block_len = SOLVER_CONTROL.BLOCK_LEN;
    std::vector<double> buffer;
    for (std::int32_t b = 1; b <= nb; ++b) {
        std::span<const double> K = equations::WORK1();
        if (nb > 1) {
            buffer.assign(static_cast<std::size_t>(block_len), 0.0);
            equations::STF_READ(buffer, b, block_len);
            K = buffer;
        }
        const std::int32_t first = nb == 1 ? 1 : BLOCK_TABLE.words[static_cast<std::size_t>(b)];
        const std::int32_t last = nb == 1 ? neq : BLOCK_TABLE.words[static_cast<std::size_t>(b + 1)] - 1;
        const std::int64_t base = diag_addr[static_cast<std::size_t>(first - 1)];
        for (std::int64_t j = first; j <= last; ++j) {
            const std::int64_t a = diag_addr[static_cast<std::size_t>(j - 1)] - base;
            const std::int64_t h = diag_addr[static_cast<std::size_t>(j)] - diag_addr[static_cast<std::size_t>(j - 1)] - 1;
            const double xj = at(x, j);
            sub(j, K[static_cast<std::size_t>(a)] * xj);
            for (std::int64_t m = 1; m <= h; ++m) {
                const double kv = K[static_cast<std::size_t>(a + m)];
                sub(j - m, kv * xj);
                sub(j, kv * at(x, j - m));
            }
        }
    }
}

void PROFILE_ZERO_DOFS(std::span<double> block, std::span<const std::int32_t> diag_addr, std::int32_t first,
                       std::int32_t last) {
    const auto& ids = equations::EQUATION_NUMBERS;
    const std::int32_t neq = ids.NEQ;
    std::vector<std::int32_t> marked;
    for (const std::int32_t q : ids.ID_ARRAY)
        if (q < 0 && -q <= neq) marked.push_back(-q);
    if (marked.empty()) return;
    const auto addr = [&](std::int64_t j) { return std::int64_t{diag_addr[static_cast<std::size_t>(j - 1)]}; };
    if (SOLVER_CONTROL.sparse == 1) {
        // The sparse storage: the diagonal and every off-diagonal term in the
        // row or the column of a marked equation.
        auto& sp = equations::SPARSE_STORE;
        std::vector<bool> zero(static_cast<std::size_t>(neq) + 1, false);
        for (const std::int32_t e : marked) zero[static_cast<std::size_t>(e)] = true;
        for (std::int32_t r = 1; r <= neq; ++r) {
            if (zero[static_cast<std::size_t>(r)] && static_cast<std::size_t>(r) <= sp.SP_DIAG.size())
                sp.SP_DIAG[static_cast<std::size_t>(r - 1)] = 0;
            for (std::int64_t slot = addr(r); slot < addr(r + 1); ++slot) {
                const auto k = static_cast<std::size_t>(slot - 1);
                if (k >= sp.SP_INDEX.size() || k >= sp.SP_VALUES.size()) break;
                const std::int32_t col = sp.SP_INDEX[k];
                if (zero[static_cast<std::size_t>(r)] || (col >= 1 && col <= neq && zero[static_cast<std::size_t>(col)]))
                    sp.SP_VALUES[k] = 0;
            }
        }
        return;
    }
    if (first < 1 || last < first || last > neq) return;
    const std::int64_t base = addr(first);
    const auto entry = [&](std::int64_t address) -> double* {
        const std::int64_t k = address - base;
        return k >= 0 && k < static_cast<std::int64_t>(block.size()) ? &block[static_cast<std::size_t>(k)] : nullptr;
    };
    for (const std::int32_t e : marked) {
        // The column of e (diagonal included) when it lies in the block.
        if (e >= first && e <= last)
            for (std::int64_t a = addr(e); a < addr(e + 1); ++a)
                if (double* p = entry(a)) *p = 0;
        // Its row: the entries (e, j) of the block's columns j above e.
        for (std::int64_t j = std::max<std::int64_t>(e + 1, first); j <= last; ++j) {
            const std::int64_t height = addr(j + 1) - addr(j) - 1;
            if (j - e <= height)
                if (double* p = entry(addr(j) + (j - e))) *p = 0;
        }
    }
}

void CENTRAL_DIFF_CRIT_DT(std::span<const std::int32_t> diag_addr, std::span<double> x, std::span<double> y,
                          std::int32_t length) {
    const auto n = std::min({static_cast<std::size_t>(std::max(length, 0)), x.size(), y.size()});
    const std::int32_t ns = SOLVER_CONTROL.substeps[0];
    const double h = STEP_STATE.dt / std::max(ns, 1);
    report_line("");
    report_line("  C E N T R A L   D I F F E R E N C E   I N F.");
    rayleigh_note();
    // Lanczos iteration on A = M^-1/2 K M^-1/2 (equations without mass do
    // not move and are left out). Its largest Ritz value reaches the largest
    // eigenvalue from below within a few dozen products even where the
    // highest modes lie close together (a plain forward iteration settles on
    // one of them, or, from a uniform vector, on a lower mode of a
    // symmetric mesh); the Ritz value plus the bound of its residual gives a
    // critical increment that is never above the true one.
    std::vector<double> scale(n), v(n), previous(n, 0.0), w(n);
    double norm = 0;
    for (std::size_t j = 0; j < n; ++j) {
        scale[j] = std::sqrt(inverse_mass(j));
        v[j] = scale[j] != 0 ? start_scatter(j) - 0.5 : 0.0;
        norm += v[j] * v[j];
    }
    const auto zero_frequency = [&] {
        substep_report(ns, h);
        report_line("");
        report_line("     Warning: Critical time increment was not found; ");
        report_line("              Forward Iteration converged to a zero frequency");
    };
    if (!(norm > 0)) return zero_frequency();
    for (auto& c : v) c /= std::sqrt(norm);
    std::vector<double> alpha, beta{0.0};  // the tridiagonal matrix: diagonal, off-diagonal (beta[k] left of alpha[k])
    double theta_prev = 0;
    for (std::int32_t i = 1;; ++i) {
        // w = A v - beta_i v_(i-1); alpha_i = w.v; w -= alpha_i v.
        for (std::size_t j = 0; j < n; ++j) x[j] = scale[j] * v[j];
        std::fill_n(y.begin(), n, 0.0);
        PROFILE_PRODUCT(diag_addr, x, y);  // y = -K x
        double a = 0;
        for (std::size_t j = 0; j < n; ++j) {
            w[j] = -scale[j] * y[j] - beta.back() * previous[j];
            a += w[j] * v[j];
        }
        double b2 = 0;
        for (std::size_t j = 0; j < n; ++j) {
            w[j] -= a * v[j];
            b2 += w[j] * w[j];
        }
        alpha.push_back(a);
        const double b = std::sqrt(b2);
        double last = 0;
        const double theta = largest_tridiagonal_eigenvalue(alpha, beta, last);
        if (theta <= 1e-30) return zero_frequency();
        const double bound = b * std::abs(last);
        if (bound <= static_cast<double>(0.0001f) * theta || b <= 1e-14 * theta || i >= static_cast<std::int32_t>(n)) {
            const double tc = 2 / std::sqrt(theta + bound);
            substep_report(ns, h);
            report_line("     Critical Time Increment . . . . . . . . . (Tn/pi)  =" + time_text(tc));
            report_line("     Number of Forward iterations [tol=.0001] . . . . . =" + common::fmt_i(i, 5));
            if (tc < h) {
                shell::MSG_SCREEN(10108, {}, 2);
                report_line("     Warning: Time Inc. for Central Difference > Critical Time Inc");
            }
            return;
        }
        if (i == 1000) {
            substep_report(ns, h);
            report_line("");
            report_line("     Critical Time Increment was not found in 1000 Forward Iterations");
            report_line("");
            report_line("      Iteration no.           Critical Time Increment");
            report_line(common::fmt_i(999, 5) + "   " + time_text(2 / std::sqrt(theta_prev)));
            report_line(common::fmt_i(1000, 5) + "   " + time_text(2 / std::sqrt(theta + bound)));
            return;
        }
        theta_prev = theta;
        beta.push_back(b);
        std::swap(previous, v);
        for (std::size_t j = 0; j < n; ++j) v[j] = w[j] / b;
    }
}

namespace {

// The gap forces at the total displacements `total` (VEC_LEN entries) as a
// load vector: the gap iteration of the explicit scheme sets the penalty
// force of every penetrating gap from the gap values of the state, and the
// forces are spread to the equations of the gap nodes and their targets.
std::vector<double> gap_forces_at(std::span<std::int32_t> diag_addr, std::span<const double> total) {
    auto& v = VECTORS;
    const std::size_t vec_len = static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0));
    // The gap iteration adds the state of the iteration to the vector it is
    // given in a nonlinear run (the step start in the opening pass, else
    // the current state): it is given the difference to that base.
    std::vector<double> solution(vec_len, 0.0);
    const bool nonlinear = STEP_STATE.NONLINEAR != 0;
    const std::vector<double>& base = equations::ELEM_LOOP.ITER_COUNT == 0 ? v.DISP_REF : v.DISP_CUR;
    for (std::size_t i = 0; i < vec_len && i < total.size(); ++i)
        solution[i] = total[i] - (nonlinear && i < base.size() ? base[i] : 0.0);
    contact::GAP_ITER(diag_addr, solution, v.PIVOTS);
    std::vector<double> forces(vec_len, 0.0);
    contact::GAP_FORCES_TO_LOAD(forces, 1.0);
    return forces;
}

} // namespace

void CENTRAL_DIFF_STEP(std::span<std::int32_t> diag_addr, std::span<double> rhs) {
    auto& v = VECTORS;
    auto& st = STEP_STATE;
    auto& loop = equations::ELEM_LOOP;
    auto& norms = CENTRAL_DIFF_NORMS;
    const auto& c = st.c;
    const std::size_t n = free_count();
    const std::int32_t ns = std::max(SOLVER_CONTROL.substeps[0], 1);
    // 1.
    STEP_RESET.friction_state = 0;
    // 2. The gap forces of the state at the step start go with the other
    // forces of the first increment (formed from the state, so that a
    // continued run rebuilds them the same way).
    const bool gaps = st.gap_count > 0;
    std::vector<double> gap_force;
    if (gaps) {
        gap_force = gap_forces_at(diag_addr, v.DISP_CUR);
        for (std::size_t i = 0; i < n && i < gap_force.size(); ++i) rhs[i] += gap_force[i];
    }
    const std::vector<double> gap_start = gap_force;
    // The element pass of a linear run adds no internal forces to the
    // right-hand side; the step's first increment needs them (-K U of the
    // step's start), as a nonlinear run's element pass gives them.
    if (st.NONLINEAR == 0) PROFILE_PRODUCT(diag_addr, std::span<const double>(v.DISP_CUR.data(), n), rhs);
    // 3. DIR_SAVE collects the loads of the step start (taken off the loads
    // of the step end below). The load-update option (the face pressures)
    // carries nothing over from the previous step: its face loads come as
    // the change over the step from the element pass (below).
    v.DIR_SAVE.resize(std::max(v.DIR_SAVE.size(), n), 0.0);
    norms.start = squared_norm(rhs, n);
    std::fill(v.DIR_SAVE.begin(), v.DIR_SAVE.end(), 0.0);
    // 4. The critical increment, once per run.
    if (st.RUN_STEP == 1) {
        std::vector<double> x(n), y(n);
        CENTRAL_DIFF_CRIT_DT(diag_addr, x, y, static_cast<std::int32_t>(n));
    }
    // 5. The loads of the step's start.
    VEC_READ(v.DISP_LS.data(), LOAD_COUNTS.VEC_LEN, lds_records().step_load());
    // 6, 7. The first increment, and the velocities and accelerations of the
    // step's start.
    const std::size_t m = v.VEL_ACC.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const double U = v.DISP_CUR[i], P = v.PIVOTS[i];
        const double d = (v.DISP_LS[i] + rhs[i]) * c[5] * inverse_mass(i) - (c[6] + c[7]) * U + c[7] * P;
        v.DISP_DIR[i] = d;
        v.DIR_SAVE[i] -= v.DISP_LS[i];
        if (i < m) {
            v.VEL_ACC[m + i] = static_cast<float>(((U - P) * c[2] - 2 * U + (d + U) * c[4]) * c[0]);
            v.VEL_ACC[i] = static_cast<float>((d - (U - P) + U) * c[1]);
        }
    }
    // 8. One sub-step: the increment is the step's; several: the constants
    // of equal sub-steps.
    if (ns == 1) {
        std::copy_n(v.DISP_DIR.begin(), n, rhs.begin());
    } else {
        auto& lim = STEP_LIMITS;
        const double kept = lim.prev_increment;
        const std::int32_t kept_count = SOLVER_CONTROL.substeps[1];
        lim.prev_increment = st.dt;
        if (st.RUN_STEP == 1) SOLVER_CONTROL.substeps[1] = ns;
        auto& dp = modeldb::ANALYSIS_CONTROL.dynamic_parameters;
        TIME_INTEG_CONST(dp[0], dp[1]);
        lim.prev_increment = kept;
        if (st.RUN_STEP == 1) SOLVER_CONTROL.substeps[1] = kept_count;
        for (std::size_t i = 0; i < n; ++i)
            v.PIVOTS[i] = (v.DISP_LS[i] + rhs[i]) * c[5] * inverse_mass(i) - (c[6] + c[7]) * v.DISP_CUR[i];
    }
    // 9. The loads at the end of the step, spread over the sub-steps.
    loop.STIFF_KEEP = 0;
    loop.ITER_COUNT = ns;
    LOAD_VECTOR(v.DISP_LS, LOAD_COUNTS.VEC_LEN, modeldb::NODE_ARRAYS.NODE_COUNT, st.RUN_STEP, 1);
    // The face loads change over the step from their value at the step
    // start (the reference vector of the opening element pass, in the
    // right-hand side above) to that at its end (the second load vector).
    const auto& faces = ELEMENT_LOADS;
    const double scale = st.LOAD_SCALE;
    const auto face = [&](const std::vector<double>& f, std::size_t i) { return i < f.size() ? f[i] : 0.0; };
    std::vector<double> load_step(n);
    for (std::size_t i = 0; i < n; ++i)
        load_step[i] = (v.DISP_LS[i] + v.DIR_SAVE[i] + scale * (face(faces.second, i) - face(faces.reference, i))) / ns;
    // 10. The sub-steps.
    std::vector<double> last(v.DISP_DIR.begin(), v.DISP_DIR.begin() + static_cast<std::ptrdiff_t>(n));
    if (ns > 1) {
        std::vector<double> r(n);
        std::copy_n(last.begin(), n, rhs.begin());
        for (std::int32_t k = 2;; ++k) {
            loop.ITER_COUNT = k;
            ABORT_POLL();
            std::fill_n(v.DISP_LS.begin(), n, 0.0);
            PROFILE_PRODUCT(diag_addr, last, v.DISP_LS);
            for (std::size_t i = 0; i < n; ++i) v.DISP_CUR[i] += rhs[i];
            if (gaps) {
                // The change of the gap forces since the last sub-step.
                std::vector<double> now = gap_forces_at(diag_addr, v.DISP_CUR);
                for (std::size_t i = 0; i < n; ++i) v.DISP_LS[i] += now[i] - gap_force[i];
                gap_force = std::move(now);
            }
            double norm = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const double a = (load_step[i] + v.DISP_LS[i]) * c[5] * inverse_mass(i);
                r[i] = k < 3 ? a - last[i] * c[6] + v.PIVOTS[i] : a - last[i] * c[8] - v.PIVOTS[i] * c[7];
                norm += r[i] * r[i];
            }
            if (norm > 1e8) {
                if (diverge()) return;
            }
            for (std::size_t i = 0; i < n; ++i) {
                v.DISP_DIR[i] += r[i];
                rhs[i] = r[i];
            }
            if (k >= ns) break;
            std::copy_n(last.begin(), n, v.PIVOTS.begin());
            last = r;
        }
        last = r;
    }
    // 11. The state at the end of the step.
    for (std::size_t i = 0; i < n; ++i) {
        v.PIVOTS[i] = last[i];
        v.DISP_CUR[i] += last[i];
        v.DISP_REF[i] = v.DISP_CUR[i] - v.DISP_DIR[i];
    }
    if (ns > 1) std::copy_n(v.DISP_DIR.begin(), n, rhs.begin());
    std::fill_n(v.DISP_LS.begin(), n, 0.0);
    if (gaps) {
        // The gap state at the end of the step (its forces are reported with
        // the step); their change over the step joins the out-of-balance test.
        gap_force = gap_forces_at(diag_addr, v.DISP_CUR);
        for (std::size_t i = 0; i < n; ++i) v.DISP_LS[i] = gap_force[i] - gap_start[i];
    }
    // 12. The out-of-balance test of a nonlinear run.
    if (ns >= 2 && st.NONLINEAR >= 2) {
        PROFILE_PRODUCT(diag_addr, std::vector<double>(rhs.begin(), rhs.begin() + static_cast<std::ptrdiff_t>(n)), v.DISP_LS);
        std::fill(rhs.begin(), rhs.end(), 0.0);
        equations::FORM_FINT(diag_addr, rhs, equations::WORK2());
        if (norms.start == 0) norms.first = squared_norm(rhs, n);
        for (std::size_t i = 0; i < n; ++i) rhs[i] -= v.DISP_LS[i];
        norms.end = squared_norm(rhs, n);
        norms.start = std::sqrt(norms.start);
        norms.end = std::sqrt(norms.end);
        const double tol = SOLVER_CONTROL.explicit_factor;
        const double change = std::abs(norms.end - norms.start);
        if (change > tol) {
            const double base = norms.start != 0 ? norms.start : std::sqrt(norms.first);
            const double ratio = base != 0 ? change / base : 0.0;
            STEP_RESET.friction_state = 1;
            if (ratio > tol && diverge()) return;
        }
        STEP_RESET.friction_state = 1;
    }
    // 14.
    loop.STIFF_KEEP = 1;
    loop.ITER_COUNT = 0;
}

} // namespace solver::driver
