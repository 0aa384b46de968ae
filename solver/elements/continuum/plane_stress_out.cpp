#include "solver/elements/continuum/plane_stress_out.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/result_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/plane_records.h"
#include "solver/elements/continuum/plane_stress_update.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/large_strain.h"

namespace solver::elements {

namespace {

using driver::report_line;

constexpr std::int32_t kLp = kMaxPoints;        // leading dimension of the point tables
constexpr std::int32_t kLn = StressOut2D::ld;   // rows of the node tables (8 nodes, centre)

// The node nearest to each point (0: none), 2 x 2 and 3 x 3 rules.
constexpr std::array<std::int32_t, 4> kMap2 = {3, 2, 4, 1};
constexpr std::array<std::int32_t, 9> kMap3 = {3, 6, 2, 7, 0, 5, 4, 8, 1};

std::int32_t mapped_node(std::int32_t order, std::int32_t p) {
    return order == 3 ? kMap3[static_cast<std::size_t>(p - 1)] : kMap2[static_cast<std::size_t>(p - 1)];
}

std::size_t at(std::int32_t row, std::int32_t col, std::int32_t ld) {
    return static_cast<std::size_t>((col - 1) * ld + row - 1);
}

std::string sci(double v) { return common::fmt_e(v, 12, 4, 0, 1); }

// A point table (ld kLp) and its node table (ld kLn) with its centre vector.
struct Quantity {
    std::span<const double> points;
    std::span<double> nodes;
    std::span<double> centre;
    std::int32_t nc;
};

// Corner values of the 2 x 2 rule: node n = sum over points of E(n, p) x value(p).
void extrapolate(const Quantity& q) {
    const double F = std::sqrt(3.0) * 0.5;
    const double a = 1 + F, b = 1 - F, h = -0.5;
    const double E[4][4] = {{b, h, h, a}, {h, a, b, h}, {a, h, h, b}, {h, b, a, h}};
    for (std::int32_t n = 1; n <= 4; ++n)
        for (std::int32_t c = 1; c <= q.nc; ++c) {
            double s = 0;
            for (std::int32_t p = 1; p <= 4; ++p) s += E[n - 1][p - 1] * q.points[at(p, c, kLp)];
            q.nodes[at(n, c, kLn)] = s;
        }
}

// Each node takes the values of its nearest point (corners only unless all).
void nearest(const Quantity& q, std::int32_t order, bool all) {
    for (std::int32_t p = 1; p <= order * order; ++p) {
        const std::int32_t n = mapped_node(order, p);
        if (n == 0 || (!all && n > 4)) continue;
        for (std::int32_t c = 1; c <= q.nc; ++c) q.nodes[at(n, c, kLn)] = q.points[at(p, c, kLp)];
    }
}

void midside(const Quantity& q, std::int32_t m) {
    const std::int32_t a = m - 4, b = m == 8 ? 1 : m - 3;
    for (std::int32_t c = 1; c <= q.nc; ++c) q.nodes[at(m, c, kLn)] = 0.5 * (q.nodes[at(a, c, kLn)] + q.nodes[at(b, c, kLn)]);
}

void centre_of(const Quantity& q, std::int32_t order, std::int32_t mode) {
    for (std::int32_t c = 1; c <= q.nc; ++c) {
        if (mode == 1) {
            q.centre[static_cast<std::size_t>(c - 1)] = q.points[at(5, c, kLp)];
        } else {
            double s = 0;
            for (std::int32_t n = 1; n <= 4; ++n) s += q.nodes[at(n, c, kLn)];
            q.centre[static_cast<std::size_t>(c - 1)] = s / 4;
        }
    }
    (void)order;
}

// The per-point value of a one-component point list as a table column.
Quantity single(std::span<const double> points, std::span<double> nodes, double& centre) {
    return {points, nodes, std::span<double>(&centre, 1), 1};
}

} // namespace

void PRINC_2D(std::array<float, 9>& row) {
    const float xx = row[0], yy = row[1], xy = row[2], zz = row[3];
    const float c = (xx + yy) / 2.0f, h = (xx - yy) / 2.0f;
    const float r = std::sqrt(xy * xy + h * h);
    row = {xx, yy, zz, xy, 0.0f, 0.0f, c + r, c - r, zz};
    equations::SORT3F(row[6], row[7], row[8]);
}

void PLANE2D_STRESS_OUT(std::int32_t type, std::int32_t order, std::int32_t kind, std::int32_t code,
                        std::int32_t /*creep*/, std::int32_t ldisp, std::int32_t axes) {
    auto& out = STRESS_OUT_2D;
    auto& pa = POINT_ARRAYS;
    auto& gw = ELEM_GAUSS_WORK;
    auto& mp = MAT_POINT_PROPS;
    const auto& nd = ELEM_NODE_DATA;
    const auto& flags = mp.strain_print;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    order = order == 3 ? 3 : 2;
    const std::int32_t points = order * order;
    const std::int32_t mode = gw.RECOVERY_MODE;
    const std::int32_t nodes = std::clamp(equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT, 4, 8);
    // 1. Point strains (and the output axes).
    std::array<double, 36> Ts{}, Te{};
    materials::GP_STRAIN_TENSOR(std::span<const double>(nd.coords.data(), static_cast<std::size_t>(2 * nodes)),
                                std::span<const double>(nd.du.data(), static_cast<std::size_t>(2 * nodes)), pa.stress,
                                {pa.total, pa.thermal, pa.creep, pa.plastic}, Ts, Te, ldisp, axes, 2, points, kLp,
                                kLp, 4);
    if (driver::STEP_RESET.reason == 6 || kind == 4) return;
    // 2. Preparation.
    const std::int32_t nc = type == 2 ? 3 : 4;
    out.states.fill(0.0f);
    out.equivalent.fill(0.0);
    out.stress.fill(0.0);
    const bool up = FORMULATION_FLAGS.up_switch == 1;
    const bool concrete = code == 12;
    const bool damage = concrete && ac.step_words[1] == 0;
    const double alpha = code == 6 ? PLANE_ELEM_WORK.props[2] : 0.0;
    const std::int32_t eq_code = code == 6 ? 6 : 3;
    const bool limited = code == 3 || code == 6;
    const bool stated = code == 3 || code == 6 || code == 11 || code == 12;
    // The quantities that are recovered.
    const Quantity stress{pa.stress, out.stress, out.centre_stress, nc};
    const Quantity pressure = single(pa.pressure, out.pressure, out.centre_pressure);
    const Quantity factor = damage ? single(pa.damage, out.damage, out.centre_damage)
                                   : single(pa.yield_factor, out.yield_factor, out.centre_yield);
    const Quantity strains[4] = {{pa.total, out.total, out.centre_total, 4},
                                 {pa.thermal, out.thermal, out.centre_thermal, 4},
                                 {pa.creep, out.creep, out.centre_creep, 4},
                                 {pa.plastic, out.plastic, out.centre_plastic, 4}};
    const Quantity effective[4] = {single(pa.eff_total, out.eff_total, out.centre_eff_total),
                                   {},
                                   single(pa.eff_creep, out.eff_creep, out.centre_eff_creep),
                                   single(pa.eff_plastic, out.eff_plastic, out.centre_eff_plastic)};
    const Quantity principal{pa.principal, out.principal, std::span<double>(out.centre_principal.data(), 3), 3};
    const auto has_effective = [&](int k) { return k == 2 || k == 3 || (k == 0 && code == 5); };
    // Applies f to every quantity that the element carries.
    const auto each = [&](auto&& f, bool with_principal) {
        f(stress);
        if (up) f(pressure);
        if (concrete) f(factor);
        for (int k = 0; k < 4; ++k) {
            if (flags[static_cast<std::size_t>(k)] != 1) continue;
            f(strains[k]);
            if (has_effective(k)) f(effective[k]);
        }
        if (with_principal && flags[4] == 1) f(principal);
    };
    // 3. Corner values of modes 0 and 2.
    if (mode != 1) {
        each([](const Quantity& q) { extrapolate(q); }, false);
        if (type == 2)
            for (std::int32_t n = 1; n <= 4; ++n) out.stress[at(n, 4, kLn)] = 0;
        if (limited)
            for (std::int32_t p = 1; p <= points; ++p) {
                const std::int32_t n = mapped_node(order, p);
                if (n < 1 || n > 4) continue;
                std::array<double, 4> s{};
                for (int c = 1; c <= 4; ++c) s[static_cast<std::size_t>(c - 1)] = out.stress[at(n, c, kLn)];
                double f = 0;
                const bool plastic = pa.state[static_cast<std::size_t>(p - 1)] >= 2;
                if (!plastic) {
                    const std::array<double, 1> constants{alpha};
                    materials::GP_SCALAR_STORE(f, 0.0, s, constants, p, 0, code, 4, 2);
                }
                for (int c = 1; c <= 4; ++c)
                    out.stress[at(n, c, kLn)] = plastic || f == 0 ? pa.stress[at(p, c, kLp)] : f * s[static_cast<std::size_t>(c - 1)];
            }
        if (flags[4] == 1) nearest(principal, order, false);
    }
    // 4. Nodal states of mode 2.
    if (mode == 2 && stated) {
        for (std::int32_t p = 1; p <= points; ++p) {
            const std::int32_t n = mapped_node(order, p);
            if (n >= 1) out.states[static_cast<std::size_t>(n - 1)] = static_cast<float>(pa.state[static_cast<std::size_t>(p - 1)] - 1);
        }
        out.states[8] = (out.states[0] + out.states[1] + out.states[2] + out.states[3]) / 4.0f;
    }
    // 5. Node labels; absent slots are cleared.
    for (std::int32_t k = 0; k < kMaxPlaneNodes; ++k)
        out.labels[static_cast<std::size_t>(k)] = k < nodes ? equations::ELEM_LOOP.nodes[static_cast<std::size_t>(k)] : 0;
    for (std::int32_t k = nodes; k < kMaxPlaneNodes; ++k) equations::ELEM_LOOP.nodes[static_cast<std::size_t>(k)] = 0;
    // 6. Midside nodes of modes 0 and 2.
    if (mode != 1 && nodes > 4)
        for (std::int32_t m = 5; m <= nodes; ++m) {
            out.stress[at(m, 4, kLn)] = 0;
            each([m](const Quantity& q) { midside(q, m); }, true);
            if (mode == 2 && order == 2) {
                const std::int32_t a = m - 4, b = m == 8 ? 1 : m - 3;
                out.states[static_cast<std::size_t>(m - 1)] =
                    0.5f * (out.states[static_cast<std::size_t>(a - 1)] + out.states[static_cast<std::size_t>(b - 1)]);
            }
        }
    // 7. Energy density and volume ratio.
    mp.run_energy += mp.energy[0];
    const double W = mp.energy[0], V1 = mp.energy[1], V2 = mp.energy[2], Q = mp.energy[3];
    const std::int32_t flag = gw.ls_stress_flag;
    double D = W, R = 0;
    if (code == 4 || code == 7 || code == 10) {
        D = V1 != 0 ? W / V1 : 0.0;
        R = V1 != 0 ? std::sqrt(Q / V1) : 0.0;
    } else if (flag > 0) {
        D = V2 != 0 ? W / V2 : 0.0;
        R = V2 != 0 ? V1 / V2 : 0.0;
    } else if (flag < 0) {
        D = V1 != 0 ? W / V1 : 0.0;
    }
    mp.density = D;
    mp.ratio = R;
    // Centre values of modes 0 and 2 (also needed by the printout).
    if (mode != 1) {
        each([&](const Quantity& q) { centre_of(q, order, mode); }, true);
        for (int c = 0; c < 4; ++c) out.centre_stress4[static_cast<std::size_t>(c)] = static_cast<float>(out.centre_stress[static_cast<std::size_t>(c)]);
    }
    // The equivalent value of a stress row: the concrete factor, or the
    // equivalent stress.
    const auto row_equivalent = [&](std::span<const double, 4> s, double concrete_value) {
        if (concrete) return concrete_value;
        double e = 0;
        EQUIV_STRESS_2D(s, e, eq_code, alpha);
        return e;
    };
    // 8. The printout.
    if (kind != 2) {
        const std::int32_t label = equations::ELEM_LOOP.current;
        const bool full = ac.strain_output[0] != 0;
        const std::string suffix = axes == 0 ? "  (GC)" : " (ECS:" + common::fmt_i(CUR_GROUP.csys, 2) + ")";
        if (full) {
            report_line("");
            report_line(" Element Number = " + common::fmt_i(label, 7) + suffix);
            if (code == 3 || code == 11) {
                report_line(std::string(12, ' ') + "Stress" + std::string(51, ' ') + "von  Mises");
                report_line(" STRESS Node State   Stress-XX   Stress-YY   Stress-XY   Stress-ZZ     Stress           Principal  Stresses");
            } else if (code == 6) {
                report_line(std::string(12, ' ') + "Stress" + std::string(51, ' ') + "Drucker-Prager");
                report_line(" STRESS Node State   Stress-XX   Stress-YY   Stress-XY   Stress-ZZ       Stress             Principal  Stresses");
            } else if (code == 12) {
                report_line(std::string(12, ' ') + "Stress" + std::string(51, ' ') + (damage ? "Damage    " : "Yield     "));
                report_line(" STRESS Node State   Stress-XX   Stress-YY   Stress-XY   Stress-ZZ   Factor             Principal  Stresses");
            } else {
                report_line(std::string(67, ' ') + "von  Mises");
                report_line(" STRESS    Node    Stress-XX   Stress-YY   Stress-XY   Stress-ZZ     Stress           Principal  Stresses");
            }
        } else {
            report_line(common::fmt_i(label, 7) + suffix);
        }
        // One stress row: the values after the row's lead.
        const auto values = [&](std::span<const double, 4> s, double concrete_value) {
            std::array<float, 9> row{};
            for (int c = 0; c < 4; ++c) row[static_cast<std::size_t>(c)] = static_cast<float>(s[static_cast<std::size_t>(c)]);
            PRINC_2D(row);
            const double e = row_equivalent(s, concrete_value);
            std::string text;
            for (int c = 0; c < 4; ++c) text += sci(s[static_cast<std::size_t>(c)]);
            text += code == 6 ? "  " + sci(e) + "  " : sci(e);
            for (int c = 6; c < 9; ++c) text += sci(row[static_cast<std::size_t>(c)]);
            return text;
        };
        const auto state_lead = [&](std::int32_t index) {
            if (code == 11) {
                static const char* words[3] = {"  Taut   ", "Wrinkled ", "  Slack  "};
                return std::string(words[std::clamp(index, 1, 3) - 1]);
            }
            return std::string(index >= 2 ? "P" : "E") + "lastic";
        };
        const auto node_stress = [&](std::int32_t n) {
            std::array<double, 4> s{};
            for (int c = 1; c <= 4; ++c) s[static_cast<std::size_t>(c - 1)] = out.stress[at(n, c, kLn)];
            return s;
        };
        const auto node_factor = [&](std::int32_t n) { return damage ? out.damage[static_cast<std::size_t>(n - 1)] : out.yield_factor[static_cast<std::size_t>(n - 1)]; };
        const bool with_state = stated;
        const auto lead = [&](const std::string& name, std::int32_t index) {
            if (!with_state) return std::string(name == "Center" ? 9 : 8, ' ') + name + "  ";
            if (code == 11) return std::string(name == "Center" ? 4 : 3, ' ') + name + " " + state_lead(index);
            return std::string(name == "Center" ? 5 : 4, ' ') + name + " " + state_lead(index);
        };
        if (mode != 1) {
            const double cf = damage ? out.centre_damage : out.centre_yield;
            report_line(lead("Center", 1 + static_cast<std::int32_t>(out.states[8])) +
                        values(std::span<const double, 4>(out.centre_stress), cf));
            for (std::int32_t n = 1; n <= nodes; ++n) {
                const std::int32_t l = out.labels[static_cast<std::size_t>(n - 1)];
                if (l == 0) continue;
                const auto s = node_stress(n);
                report_line(lead(common::fmt_i(l, 7), 1 + static_cast<std::int32_t>(out.states[static_cast<std::size_t>(n - 1)])) +
                            values(std::span<const double, 4>(s), node_factor(n)));
            }
        } else {
            for (std::int32_t p = 1; p <= points; ++p) {
                const std::int32_t n = mapped_node(order, p);
                if (n == 0) continue;
                std::array<double, 4> s{};
                for (int c = 1; c <= 4; ++c) s[static_cast<std::size_t>(c - 1)] = c <= nc ? pa.stress[at(p, c, kLp)] : 0.0;
                const double cf = damage ? pa.damage[static_cast<std::size_t>(p - 1)] : pa.yield_factor[static_cast<std::size_t>(p - 1)];
                report_line(lead(common::fmt_i(out.labels[static_cast<std::size_t>(n - 1)], 7), pa.state[static_cast<std::size_t>(p - 1)]) +
                            values(std::span<const double, 4>(s), cf));
            }
        }
        // 4. Energy lines.
        if (mode != 1 && (code == 4 || code == 7 || code == 10))
            report_line(std::string(19, ' ') + "( Strain Energy Density=" + common::fmt_g(D, 12, 6) + " &  V/V0=" +
                        common::fmt_g(R, 12, 6) + ")");
        if (flag > 0)
            report_line(std::string(8, ' ') + "( Elas. Strain Energy Density=" + common::fmt_g(D, 12, 6) + " &  V/V0=" +
                        common::fmt_g(R, 12, 6) + ")");
        else if (flag < 0)
            report_line(std::string(8, ' ') + "( Elas. Strain Energy Density=" + common::fmt_g(D, 12, 6) + ")");
        // 5. Strain tables.
        const bool plastic_layout = mode == 1 && (code == 3 || code == 6);
        const std::string node_head = " STRAIN    Node    Strain-XX   Strain-YY    Gamma-XY   Strain-ZZ";
        const std::string ipt_head = plastic_layout ? " STRAIN IPT          Strain-XX   Strain-YY    Gamma-XY   Strain-ZZ"
                                                    : " STRAIN     IPT    Strain-XX   Strain-YY    Gamma-XY   Strain-ZZ";
        const std::string second = mode == 1 ? ipt_head : node_head;
        const std::int32_t eff_pad = plastic_layout ? 61 : 59;
        static const char* titles[4] = {" TOTAL  ", " THERMAL", " CREEP  ", " PLASTIC"};
        for (int k = 0; k < 4; ++k) {
            if (flags[static_cast<std::size_t>(k)] != 1) continue;
            const bool eff = has_effective(k);
            if (eff) {
                report_line(std::string(titles[k]) + std::string(static_cast<std::size_t>(k == 0 ? 59 : eff_pad), ' ') + "Effective");
                report_line(second + "     Strain");
            } else {
                report_line(k == 0 && mode != 1 ? std::string(" TOTAL ") : std::string(titles[k]));
                report_line(second);
            }
            const auto& q = strains[k];
            const auto row_values = [&](const auto& get, double e) {
                std::string text;
                for (int c = 1; c <= 4; ++c) text += sci(get(c));
                if (eff) text += sci(e);
                return text;
            };
            if (mode != 1) {
                report_line(std::string(9, ' ') + "Center  " +
                            row_values([&](int c) { return q.centre[static_cast<std::size_t>(c - 1)]; },
                                       eff ? effective[k].centre[0] : 0.0));
                for (std::int32_t n = 1; n <= nodes; ++n) {
                    const std::int32_t l = out.labels[static_cast<std::size_t>(n - 1)];
                    if (l == 0) continue;
                    report_line(std::string(8, ' ') + common::fmt_i(l, 7) + "  " +
                                row_values([&](int c) { return q.nodes[at(n, c, kLn)]; },
                                           eff ? effective[k].nodes[static_cast<std::size_t>(n - 1)] : 0.0));
                }
            } else {
                for (std::int32_t p = 1; p <= points; ++p) {
                    const std::string head = plastic_layout ? std::string(9, ' ') + common::fmt_i(p, 1) + std::string(9, ' ')
                                                            : std::string(8, ' ') + common::fmt_i(p, 7) + "  ";
                    report_line(head + row_values([&](int c) { return q.points[at(p, c, kLp)]; },
                                                  eff ? effective[k].points[static_cast<std::size_t>(p - 1)] : 0.0));
                }
            }
        }
        if (flags[4] == 1) {
            report_line(" Principal");
            report_line(mode == 1 ? " Strain     IPT      First       Second      Third  "
                                  : " Strain    Node      First       Second      Third  ");
            const auto three = [&](const auto& get) {
                std::string text;
                for (int c = 1; c <= 3; ++c) text += sci(get(c));
                return text;
            };
            if (mode != 1) {
                report_line(std::string(9, ' ') + "Center  " + three([&](int c) { return out.centre_principal[static_cast<std::size_t>(c - 1)]; }));
                for (std::int32_t n = 1; n <= nodes; ++n) {
                    const std::int32_t l = out.labels[static_cast<std::size_t>(n - 1)];
                    if (l != 0) report_line(std::string(8, ' ') + common::fmt_i(l, 7) + "  " + three([&](int c) { return out.principal[at(n, c, kLn)]; }));
                }
            } else {
                for (std::int32_t p = 1; p <= points; ++p)
                    report_line(std::string(8, ' ') + common::fmt_i(p, 7) + "  " + three([&](int c) { return pa.principal[at(p, c, kLp)]; }));
            }
        }
        if (kind == 1) return;
    }
    // 9. Nodal tables of mode 1.
    if (mode == 1) {
        each([&](const Quantity& q) { nearest(q, 3, true); }, true);
        if (type == 2)
            for (std::int32_t n = 1; n <= 8; ++n) out.stress[at(n, 4, kLn)] = 0;
        if (stated) {
            for (std::int32_t p = 1; p <= 9; ++p) {
                const std::int32_t n = mapped_node(3, p);
                if (n >= 1) out.states[static_cast<std::size_t>(n - 1)] = static_cast<float>(pa.state[static_cast<std::size_t>(p - 1)] - 1);
            }
            out.states[8] = static_cast<float>(pa.state[4] - 1);
        }
        // 10. Centre values of mode 1: the centre point.
        each([&](const Quantity& q) { centre_of(q, order, 1); }, true);
        for (int c = 0; c < 4; ++c) out.centre_stress4[static_cast<std::size_t>(c)] = static_cast<float>(out.centre_stress[static_cast<std::size_t>(c)]);
    }
    // 11. Equivalent values.
    out.equivalent[8] = row_equivalent(std::span<const double, 4>(out.centre_stress), damage ? out.centre_damage : out.centre_yield);
    for (std::int32_t n = 1; n <= nodes; ++n) {
        std::array<double, 4> s{};
        for (int c = 1; c <= 4; ++c) s[static_cast<std::size_t>(c - 1)] = out.stress[at(n, c, kLn)];
        out.equivalent[static_cast<std::size_t>(n - 1)] =
            row_equivalent(std::span<const double, 4>(s), damage ? out.damage[static_cast<std::size_t>(n - 1)] : out.yield_factor[static_cast<std::size_t>(n - 1)]);
    }
    if (up) {
        out.equivalent[8] = out.centre_pressure;
        for (std::int32_t n = 1; n <= nodes; ++n) out.equivalent[static_cast<std::size_t>(n - 1)] = out.pressure[static_cast<std::size_t>(n - 1)];
    }
    // 12. The result record.
    out.centre_principal[3] = D;
    driver::RES_REC_2D(nodes, code, out.states, out.stress, out.centre_stress, out.equivalent, out.centre_total,
                       out.centre_thermal, out.centre_creep, out.centre_plastic, out.centre_principal);
}

} // namespace solver::elements
