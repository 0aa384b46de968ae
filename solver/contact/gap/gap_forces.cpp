// Gap forces by the flexibility method: the unit-load columns measured with
// the factorised stiffness, the pivoting that closes penetrating gaps and
// releases gaps in tension, with spring, limit and friction states and
// cycle detection; and the kernels that measure gap values from a
// displacement vector and turn a gap force into nodal loads.
#include <algorithm>
#include <cmath>
#include <string>

#include "modeldb/master_control.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/gap/surface_kernels.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {
namespace {

double sign_of(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }
// The sign of the initial opening (+1 or -1).
double opening_sign(std::int32_t k) { return GAP_ARRAYS.opening0(k) > 0 ? 1.0 : -1.0; }
bool penetrates(std::int32_t k, double value) { return value * GAP_ARRAYS.opening0(k) > 0; }
std::int32_t friction_digit(std::int32_t option) { return option % 10; }

std::span<double> equations_span(std::span<double> v) {
    const auto n = static_cast<std::size_t>(std::max(driver::LOAD_COUNTS.VEC_LEN, 0));
    return v.first(std::min(n == 0 ? v.size() : n, v.size()));
}

// The unit-load solve: the prescribed part of the solution is cleared.
void unit_solve(std::span<double> solution) { driver::EQUATION_CALLS.SKY_SOLVE(1, equations_span(solution)); }

// Flips gap k between active and released: its order is negated and the
// friction direction words with it.
void flip(std::int32_t k) {
    auto& a = GAP_ARRAYS;
    a.order(k) = -a.order(k);
    a.fric_dir(2 * k - 1) = -a.fric_dir(2 * k - 1);
    a.fric_dir(2 * k) = -a.fric_dir(2 * k);
}

// Measures the values of all gaps under the unit-load response in
// `solution` into gap_value_cur: the normal column (dir 1) or a friction
// column (dir 2).
void measure(std::span<const double> solution, std::int32_t dir) {
    auto& a = GAP_ARRAYS;
    if (GAP_STEP.FRICTION_MODEL >= 2) {
        GAP_VALUES(solution, a.value_cur.v, 1, 1);
        return;
    }
    if (dir == 1) {
        GAP_VALUES(solution, a.value_cur.v, 1, 1);
    } else {
        std::span<double> tangential(a.value_cur.v);
        GAP_VALUES(solution, tangential.subspan(static_cast<std::size_t>(a.N)), 2, 1);
    }
}

} // namespace

// ---- Motions and values ----

void DOF_MOTION(std::span<const double> U, std::int32_t eq, double& total, double& increment, std::int32_t option,
                std::int32_t gap) {
    const auto& v = driver::VECTORS;
    const auto& st = driver::STEP_STATE;
    total = increment = 0;
    if (eq < 1) return;
    const auto i = static_cast<std::size_t>(eq - 1);
    const double u = i < U.size() ? U[i] : 0.0;
    const double u0 = i < v.DISP_REF.size() ? v.DISP_REF[i] : 0.0;
    const double u1 = i < v.DISP_CUR.size() ? v.DISP_CUR[i] : 0.0;
    const std::int32_t scheme = st.INTEGRATION_SCHEME;
    const auto& c = st.c;
    const bool dynamic = driver::RUN_SIZES.ANALYSIS_KIND == 5;
    if (option >= 1) {
        if (!dynamic || scheme == 3 || scheme == 0) {
            total = increment = u;
        } else if (scheme == 1) {
            total = c[1] * c[5] * u;
            increment = c[1] * c[4] * u;
        } else {
            total = u;
            increment = c[1] * c[5] * u;
        }
        return;
    }
    if (option == -3) {
        total = u1;
        increment = u1 - u0;
    } else if (option == -4) {
        total = 0;
        increment = u1 - u0;
    } else {
        total = u;
        increment = scheme == 3 ? u - u1 : u - u0;
    }
    std::int32_t surface = 0;
    if (gap >= 1 && gap <= GAP_ARRAYS.N) {
        const GapGroupRow& row = GAP_CONTROL.groups[static_cast<std::size_t>(gap_group(gap) - 1)];
        surface = row.surface_kind();
        if (surface == 0 && row.target_moves() > 0) total = increment;
    }
    if (dynamic && scheme != 3 && surface == 0 && (scheme == 1 || scheme == 2)) {
        const std::size_t m = v.VEL_ACC.size() / 2;
        const double vel = i < m ? v.VEL_ACC[i] : 0.0, acc = i < m ? v.VEL_ACC[m + i] : 0.0;
        const double z = (total - u0) * c[1] + c[2] * vel + c[3] * acc;
        if (scheme == 1) {
            total = u0 + c[0] * vel + c[5] * (2 * acc + z);
            increment = vel + c[4] * (acc + z);
        } else {
            increment = vel + c[4] * acc + c[5] * z;
        }
    }
}

void GAP_RELATIVE_DISP(std::span<const double> U, double& normal, double& t1, double& t2, std::int32_t k,
                       std::int32_t option) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    normal = t1 = t2 = 0;
    const bool digit3 = std::abs(friction_digit(a.option(k))) == 3;
    std::array<double, 3> n{gap_dir(k, 1), gap_dir(k, 2), gap_dir(k, 3)}, t{gap_dir(k, 4), gap_dir(k, 5), gap_dir(k, 6)},
        s{};
    if (digit3) CROSS_PRODUCT_B(n, t, s);
    GAP_SURFACE_DOFS(k, 1, 3);
    const std::int32_t cc = c.cached_count;
    const bool closed = a.status(k) != 0;
    for (std::int32_t j = 1; j <= cc; ++j) {
        const double w = source_weight(cc, j);
        for (std::int32_t i = 1; i <= 3; ++i) {
            const std::int32_t eq = c.node_eq[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
            if (eq <= 0) continue;
            double total = 0, inc = 0;
            DOF_MOTION(U, eq, total, inc, option, k);
            const double m = closed ? total : inc;
            const auto ii = static_cast<std::size_t>(i - 1);
            normal -= w * n[ii] * total;
            t1 -= w * t[ii] * m;
            if (digit3) t2 -= w * s[ii] * m;
        }
    }
    if (a.status(k) >= 1) {
        GAP_SELECT(k, a.status(k), 0, 0);
        const auto& gs = GAP_STATE;
        if (gs.target_moves > 0) {
            const auto& table = SEGMENT_NODE_TABLE;
            const float r = a.point(2 * k - 1), sp = a.point(2 * k);
            if (gs.surface_kind == 1) LINE_SHAPE(r, table.presence, gs.seg_node_count, 1);
            else SURF_SHAPE(r, sp, table.presence, gs.seg_node_count, 1);
            for (std::int32_t m = 1; m <= gs.seg_node_count && m <= 9; ++m) {
                const double Nm = GAP_WORK.shape[static_cast<std::size_t>(m - 1)];
                if (Nm == 0) continue;
                for (std::int32_t i = 1; i <= 3; ++i) {
                    const std::int32_t eq = table.presence[static_cast<std::size_t>(m - 1)][static_cast<std::size_t>(i - 1)];
                    if (eq <= 0) continue;
                    double total = 0, inc = 0;
                    DOF_MOTION(U, eq, total, inc, option, k);
                    const auto ii = static_cast<std::size_t>(i - 1);
                    normal += Nm * n[ii] * total;
                    t1 += Nm * t[ii] * total;
                    if (digit3) t2 += Nm * s[ii] * total;
                }
            }
        }
    }
}

void GAP_VALUES(std::span<const double> U, std::span<double> values, std::int32_t mode, std::int32_t option) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    const std::int32_t N = a.N;
    const std::int32_t model = GAP_STEP.FRICTION_MODEL;
    const auto at = [&](std::int64_t i) -> double& { return values[static_cast<std::size_t>(i - 1)]; };
    const bool all = option == -1 || option >= 1;
    if (option >= 1 && model >= 2) {
        for (std::int64_t i = 1; i <= 3 * std::int64_t{N} && static_cast<std::size_t>(i) <= values.size(); ++i) at(i) = 0;
        for (std::int32_t k = 1; k <= N; ++k) {
            if (a.status(k) < 0) continue;
            double n = 0, t1 = 0, t2 = 0;
            GAP_RELATIVE_DISP(U, n, t1, t2, k, option);
            at(k) = n;
            if (static_cast<std::size_t>(N + k) <= values.size()) at(N + k) = t1;
            if (static_cast<std::size_t>(2 * N + k) <= values.size()) at(2 * N + k) = t2;
        }
        return;
    }
    for (std::int32_t k = 1; k <= N; ++k) {
        if (all) {
            at(k) = 0;
            if (a.status(k) < 0) continue;
        } else if (a.status(k) != 0) {
            continue;
        }
        GAP_SURFACE_DOFS(k, 1, 3);
        const std::int32_t cc = c.cached_count;
        double value = 0, second = 0;
        const bool newly_closed = a.status(k) >= 1 && a.status_prev(k) < 1;
        for (std::int32_t j = 1; j <= cc; ++j) {
            const double w = source_weight(cc, j);
            for (std::int32_t i = 1; i <= 3; ++i) {
                const std::int32_t eq = c.node_eq[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
                if (eq <= 0) continue;
                double total = 0, inc = 0;
                DOF_MOTION(U, eq, total, inc, option, k);
                const double n = gap_dir(k, i), t = gap_dir(k, 3 + i);
                if (mode == 1) {
                    value -= w * n * total;
                } else if (mode == 2) {
                    double comp = t;
                    if (option < 0 && newly_closed) comp = t * (1 - n * n);
                    value -= w * comp * inc;
                } else {
                    value -= w * n * inc;
                    second += w * n * total;
                }
            }
        }
        GAP_SURF_FORCES_B(U, value, k, mode, option);
        if (mode != 2 && (option == 0 || option == -3 || option == -4)) {
            const double g0 = a.opening0(k);
            if (mode == 1) {
                if (std::fabs(g0) > 1e-8) value -= g0;
            } else {
                const double x = -second - (std::fabs(g0) > 1e-8 ? g0 : 0.0);
                if (!(g0 * x > 0)) value = 0;
            }
        }
        at(k) = value;
    }
}

// ---- Loads of gap forces ----

void GAP_NORMAL(std::span<double> load, double fn, double ft, std::int32_t k, std::int32_t mode) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    std::array<double, 3> n{gap_dir(k, 1), gap_dir(k, 2), gap_dir(k, 3)}, t{gap_dir(k, 4), gap_dir(k, 5), gap_dir(k, 6)},
        s{};
    if (mode == 3) {
        CROSS_PRODUCT(n, t, s);
        c.second_tangent = s;
    }
    GAP_SURFACE_DOFS(k, 1, 3);
    const std::int32_t cc = c.cached_count;
    for (std::int32_t j = 1; j <= cc; ++j) {
        const double w = source_weight(cc, j);
        std::array<double, 3> f{};
        for (std::size_t i = 0; i < 3; ++i) {
            switch (mode) {
            case 0: f[i] = t[i] * ft + n[i] * fn; break;
            case 1: f[i] = n[i] * fn; break;
            case 2: f[i] = t[i] * ft; break;
            case 3: f[i] = s[i] * ft; break;
            case -1: f[i] = a.saved_dirs(3 * (k - 1) + static_cast<std::int64_t>(i) + 1) * fn; break;
            default: break;
            }
            f[i] *= w;
        }
        const std::array<std::int32_t, 3> eqs = c.node_eq[static_cast<std::size_t>(j - 1)];
        const std::int32_t node = a.nodes(6 * (k - 1) + j);
        if (node > 0) equations::TRANS_NVEC(node, eqs, f);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::int32_t eq = eqs[i];
            if (eq > 0 && static_cast<std::size_t>(eq) <= load.size()) load[static_cast<std::size_t>(eq - 1)] += f[i];
        }
    }
    GAP_SURF_FORCES(load, fn, ft, k, mode);
}

void GAP_FRICTION_ALIGN(std::int32_t k, std::int32_t option) {
    auto& a = GAP_ARRAYS;
    const std::int32_t N = a.N;
    double& f1 = a.force(N + k);
    const bool three = GAP_CONTROL.M >= 3 * N;
    double f2 = three ? a.force(2 * N + k) : 0.0;
    std::array<double, 3> n{gap_dir(k, 1), gap_dir(k, 2), gap_dir(k, 3)}, t{gap_dir(k, 4), gap_dir(k, 5), gap_dir(k, 6)};
    if (std::abs(option % 10) == 3) {
        const double r = std::sqrt(f1 * f1 + f2 * f2);
        if (r == 0) return;
        std::array<double, 3> s{};
        CROSS_PRODUCT(n, t, s);
        for (std::size_t i = 0; i < 3; ++i) t[i] = (f2 / r) * s[i] + (f1 / r) * t[i];
        f1 = r;
        if (three) a.force(2 * N + k) = 0;
    } else {
        const double r = std::fabs(f1);
        if (r == 0) return;
        for (auto& x : t) x = x * f1 / r;
        f1 = r;
    }
    for (int i = 1; i <= 3; ++i) {
        gap_dir(k, 3 + i) = t[static_cast<std::size_t>(i - 1)];
        a.saved_dirs(3 * (k - 1) + i) = static_cast<float>(t[static_cast<std::size_t>(i - 1)]);
    }
}

// ---- The force solution ----

void GAP_FLEX_SOLVE(std::span<double> solution, std::int32_t load_record, std::int32_t& k_it, std::int32_t p) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    const std::int32_t N = a.N, M = c.M;
    const std::int64_t clear = c.friction_load_sign > 0 ? M : std::max<std::int64_t>(2 * std::int64_t{N}, M);
    for (std::int64_t i = 1; i <= std::min<std::int64_t>(clear, a.force.size()); ++i) a.force(i) = 0;
    a.order.fill(0);
    a.fric_dir.fill(0);
    c.active_count = 0;
    c.solve_base.assign(a.value.v.begin(), a.value.v.begin() + std::min<std::int64_t>(M, a.value.size()));
    // The activations move gap_value with the forces of each force phase;
    // the caller keeps the values under the load alone.
    struct RestoreBase {
        ~RestoreBase() {
            const auto& base = GAP_CONTROL.solve_base;
            std::copy(base.begin(), base.end(), GAP_ARRAYS.value.v.begin());
        }
    } restore_base;
    std::int32_t k = 0;
    for (;;) {
        if (c.block_count > 1 && k > 0) shell::SCREEN_MSG(1, 24, 34, GAP_GROUP_OF(k));
        FLEX_MATRIX_BUILD(k, 1);
        double u = 0, v = 0;
        GAP_PIVOT(u, v, k, k_it);
        if (c.contact_retry == 2 || reset_reason() == 8 || GAP_STEP.gap_iter_result < 0) return;
        if (k == 0) {
            if (k_it != 0) GAP_FORCE_RESPONSE(solution, load_record, 0);
            return;
        }
        if (p == 0 && k_it == 0 && !central_difference()) GAP_STEP_VECTORS_IO(1);
        if (u == 0) continue;
        const auto eqs = equations_span(solution);
        const std::int32_t option = a.option(k);
        const std::int32_t d = friction_digit(option);
        if (option > 0 && (d == 2 || d == 3)) {
            for (std::int32_t j = 2; j <= d; ++j) {
                std::fill(eqs.begin(), eqs.end(), 0.0);
                GAP_NORMAL(eqs, 0, v, k, j);
                unit_solve(eqs);
                measure(eqs, 2);
                GAP_FLEX_BLOCK((j - 1) * N + k, 0);
            }
            std::fill(eqs.begin(), eqs.end(), 0.0);
            GAP_NORMAL(eqs, u, 0, k, 1);
        } else {
            std::fill(eqs.begin(), eqs.end(), 0.0);
            if (d < 0) GAP_NORMAL(eqs, u, v, k, 0);
            else GAP_NORMAL(eqs, u, 0, k, 1);
        }
        unit_solve(eqs);
        measure(eqs, 1);
    }
}

void GAP_PIVOT(double& u, double& v, std::int32_t& k, std::int32_t& I) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    auto& gs = GAP_STEP;
    const std::int32_t N = a.N, M = c.M;
    const std::int32_t L_it = std::max(N + 30, 250);
    ++I;
    driver::ABORT_POLL();
    u = v = 0;
    const auto D = [&](std::int32_t j) { return a.value_cur(j); };
    const bool friction_block = M >= 2 * N;
    if (central_difference()) {
        for (std::int32_t j = 1; j <= N; ++j) {
            if (!penetrates(j, D(j))) continue;
            const double h = a.flex(j);
            a.force(j) = h * D(j);
            if (a.option(j) > 0 && friction_block) {
                double ft = h * D(N + j) * a.fric(j);
                const double cap = std::fabs(a.fric(j) * a.force(j));
                if (std::fabs(ft) > cap) ft = sign_of(ft) * cap;
                a.force(N + j) = ft;
            }
        }
        k = 0;
        return;
    }
    c.cycle_flag = 0;
    c.prev_change_count = 0;
    std::int32_t csweep = -1;
    bool second = false;
    double tolerance = 1.01e-8;
    enum class Next { sweep, force_phase, force_loop };
    Next next = Next::sweep;
    for (std::int32_t j = 1; j <= N; ++j) {
        const std::int32_t o = a.order(j);
        const bool pen = penetrates(j, D(j));
        if (((o < 0 && pen) || (o >= 32001 && !pen)) && std::fabs(D(j)) > 1e-8) {
            next = Next::force_phase;
            break;
        }
    }
    std::int32_t last = 0;
    for (;;) {
        if (next == Next::sweep) {
            // Activation sweep.
            double best = 1e-10;
            std::int32_t candidate = 0;
            for (std::int32_t j = 1; j <= N; ++j) {
                const std::int32_t o = a.order(j);
                if (second && o > 0) continue;
                const bool pen = penetrates(j, D(j));
                if (o == 0) {
                    if (pen && std::fabs(D(j)) > best) {
                        best = std::fabs(D(j));
                        candidate = j;
                    }
                    continue;
                }
                if (((o < 0 && pen) || (o > 0 && !pen)) && std::fabs(D(j)) > tolerance) {
                    csweep *= 2;
                    if (csweep < 0) {
                        const std::int32_t w = o;
                        std::int32_t nw = -w;
                        if (-w >= 1 && -w <= 32000) nw = -w + 32001;
                        a.order(j) = nw;
                        if (a.option(j) > 0) {
                            a.fric_dir(2 * j - 1) = -a.fric_dir(2 * j - 1);
                            a.fric_dir(2 * j) = -a.fric_dir(2 * j);
                        }
                    }
                }
            }
            if (candidate != 0) {
                ++c.active_count;
                a.order(candidate) = c.active_count;
                ++a.act_count(candidate);
                u = a.act_count(candidate) > 0 ? 0.0 : -1.0;
                v = 0;
                if (gs.FRICTION_MODEL > 0) {
                    const std::int32_t option = a.option(candidate);
                    if (friction_digit(option) < 0 && a.tan_work(candidate) != 0) {
                        v = a.fric(candidate) * sign_of(a.tan_work(candidate));
                    } else if (option > 0) {
                        a.fric_dir(2 * candidate - 1) = 1;
                        if (friction_digit(option) == 3) a.fric_dir(2 * candidate) = 1;
                        v = -1.0;
                    }
                }
                k = candidate;
                return;
            }
            if (c.active_count == 0) {
                k = 0;
                return;
            }
            if (std::abs(csweep) < 2 && second) {
                if (friction_block)
                    for (std::int32_t j = 1; j <= N; ++j) {
                        if (a.fric_dir(2 * j - 1) != 1) a.force(N + j) = 0;
                        if (a.order(j) > 0 && friction_digit(a.option(j)) < 0 && a.tan_work(j) != 0)
                            a.force(N + j) = -sign_of(a.tan_work(j)) * a.fric(j) * a.force(j);
                    }
                k = 0;
                return;
            }
            if (csweep > 1) {
                csweep = -1;
                continue;
            }
            next = Next::force_phase;
        }
        if (next == Next::force_phase) {
            csweep = c.active_count < c.active_limit ? 1 : -1;
            // The forces of every phase are totals: they are solved from the
            // values under the load alone, not from the values the
            // activations have already moved.
            std::copy(c.solve_base.begin(), c.solve_base.end(), a.value.v.begin());
            for (std::int32_t j = 1; j <= N; ++j) {
                const double h = a.flex(j);
                if (h == 0) continue;
                a.at_limit(j) = 0;
                a.spring_on(j) = 1;
                const double X = a.preload(j);
                if (X < 0 && std::fabs(h * X) > std::fabs(a.value(j))) {
                    a.value(j) = h * X;
                    a.value_cur(j) = h * X;
                    a.spring_on(j) = 0;
                }
            }
            c.prev_cycle_flag = c.cycle_flag;
            c.cycle_flag = 0;
            c.change_list.clear();
            c.change_count = 0;
            last = 0;
            next = Next::force_loop;
        }
        // The force loop.
        for (;;) {
            if (c.block_count > 1 && last != 0) shell::SCREEN_MSG(1, 24, 61, GAP_GROUP_OF(last));
            driver::ABORT_POLL();
            FLEX_BLOCK_SOLVE();
            std::int32_t chosen = 0;
            double best = 0;
            for (std::int32_t j = 1; j <= N; ++j) {
                if (a.order(j) <= 0) continue;
                const double f = -a.force(j) * opening_sign(j);
                const double h = a.flex(j), X = a.preload(j), G = a.limit(j);
                double y = 0;
                if (f > 0) {
                    y = f;
                    if (j == last && a.spring_on(j) == 1 && a.value(j) != a.value_cur(j)) y = 0;
                } else if (h != 0) {
                    y = -f - X;
                    if (a.spring_on(j) == 1) {
                        y = -y;
                        if (y < 0) y = G / h - y;
                    } else if (a.at_limit(j) == 1) {
                        y = -y - G / h;
                    }
                }
                if (y > best) {
                    best = y;
                    chosen = j;
                }
            }
            if (chosen == 0) break;
            const std::int32_t j = chosen;
            if (a.fric_dir(2 * j - 1) == 1 && I > N + 10) {
                a.fric_dir(2 * j - 1) = -32001;
                a.fric_dir(2 * j) = 0;
                if (friction_block) a.force(N + j) = 0;
                if (M >= 3 * N) a.force(2 * N + j) = 0;
                if (friction_digit(a.option(j)) != 0) a.option(j) = -a.option(j);
                a.act_count(j) = -1;
                u = -1.0;
                v = 0;
                k = j;
                return;
            }
            const double f = -a.force(j) * opening_sign(j);
            const double h = a.flex(j), X = a.preload(j), G = a.limit(j);
            bool do_flip = false;
            if (f > 0) {
                if (h == 0) {
                    do_flip = true;
                } else if (a.spring_on(j) == 1) {
                    a.spring_on(j) = 0;
                } else if (a.at_limit(j) == 1) {
                    a.at_limit(j) = 0;
                    const double yp = f + G / h;
                    if (yp < 0) a.spring_on(j) = 1;
                    else if (!(yp - X <= 0)) do_flip = true;
                } else {
                    do_flip = true;
                }
            } else {
                const double z = -f - X;
                if (a.spring_on(j) == 1) {
                    a.spring_on(j) = 0;
                    if (z > 0) a.at_limit(j) = 1;
                } else if (a.at_limit(j) == 1) {
                    a.at_limit(j) = 0;
                    if (z > 0) a.spring_on(j) = 1;
                } else if (j != last) {
                    a.spring_on(j) = 1;
                    if (z + G / h > 0) {
                        a.at_limit(j) = 1;
                        a.spring_on(j) = 0;
                    }
                } else {
                    do_flip = true;
                }
            }
            if (do_flip) {
                flip(j);
                ++c.change_count;
                if (c.change_list.size() < 1000) c.change_list.push_back(j);
            }
            last = j;
        }
        // 8. Cycle detection.
        const std::int32_t n = c.change_count, np = c.prev_change_count;
        bool repeat_loop = false;
        if (n > 1000 || n == 0) {
            c.prev_change_count = 0;
            c.cycle_flag = 0;
        } else if (np != n) {
            c.prev_change_list = c.change_list;
            c.prev_change_count = n;
            c.cycle_flag = 0;
        } else {
            std::int32_t m = 0;
            for (std::size_t i = 0; i < c.change_list.size() && i < c.prev_change_list.size(); ++i)
                if (c.change_list[i] == c.prev_change_list[i]) ++m;
            if (c.prev_cycle_flag == 1 && m == n) {
                shell::MSG_SCREEN(10342, {}, 2);
                driver::report_line(c.friction_pass > 0 ? " Gap Iterations will not converge; Switching Friction Models"
                                                        : " Convergence is not achieved for Gap Iterations.");
                reset_reason() = 8;
                return;
            }
            if (c.prev_cycle_flag == 0 && m == n && n >= 2) {
                for (std::int32_t i = 0; i + 1 < n; ++i) flip(c.change_list[static_cast<std::size_t>(i)]);
                const std::int32_t first = c.prev_change_list.empty() ? 0 : c.prev_change_list.front();
                c.change_list.assign(1, first);
                c.change_count = 1;
                last = first;
                repeat_loop = true;
            } else {
                c.prev_change_list = c.change_list;
                c.cycle_flag = m == n && m > 0 ? 1 : 0;
            }
        }
        if (repeat_loop) {
            next = Next::force_loop;
            continue;
        }
        // 9.
        if (reset_reason() == 8) return;
        FLEX_MATRIX_BUILD(0, 2);
        // Later activations start from the current values with these forces.
        std::copy_n(a.value_cur.data(), M, a.value.data());
        ++I;
        driver::ABORT_POLL();
        // 10.
        const std::int32_t L = c.active_limit;
        if (c.active_count == L + 1) {
            for (std::int32_t j = 1; j <= N; ++j) {
                std::int32_t o = std::abs(a.order(j));
                if (o > 32001) o -= 32001;
                a.order(j) = o;
                a.fric_dir(2 * j - 1) = std::abs(a.fric_dir(2 * j - 1));
                a.fric_dir(2 * j) = std::abs(a.fric_dir(2 * j));
            }
            c.active_count = L + 2;
            next = Next::force_phase;
            continue;
        }
        if (c.active_count == L) c.active_count = L + 1;
        // 11.
        if (I > 2 * L_it) {
            if (c.contact_retry == 0) {
                c.contact_retry = 2;
            } else if (gs.FRICTION_MODEL > 0 && gs.FRICTION_MODEL == c.friction_model_input) {
                shell::MSG_SCREEN(10341, {}, 2);
                driver::report_line(" No Convergence in 200 Gap Iterations; Switching Friction Models");
            } else if (!automatic_stepping_on()) {
                driver::report_line(" ***ERROR:  Convergence is not achieved in 200 iterations");
            }
            reset_reason() = 8;
            return;
        }
        if (I > N + 30 && modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE == 1 && equations_iteration() == 0) {
            gs.gap_iter_result = -1;
            return;
        }
        second = true;
        tolerance = c.cycle_flag == 1 ? 5.01e-6 : 1.01e-8;
        next = Next::sweep;
    }
}

} // namespace solver::contact
