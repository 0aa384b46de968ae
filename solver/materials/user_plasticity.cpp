/*
 * Integrates von Mises plasticity with strain hardening or without it at one point, for solids,
 * plane and axisymmetric elements, and uniaxial members. Each routine starts from the state stored
 * in the element history, tries the whole strain increment elastically and, when the trial leaves
 * the yield surface, applies the part beyond it in one step or in at most 30 sub-increments.
 * PLAS_TEMP_STATE carries moduli and yield stress between these routines and the shared tangent,
 * back-stress and temperature helpers, so it must be set before each helper call. The solid and
 * plane routines build the elastic matrix at point 1 and reuse it at later points. History is
 * written only with an iteration count not above 0 and outside a stress pass.
 */
#include "solver/materials/user_plasticity.h"

#include <algorithm>
#include <cmath>

#include "common/record_registry.h"
#include "solver/driver/driver_records.h"
#include "modeldb/master_control.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/elements/continuum/material_updates_3d.h"
#include "solver/elements/continuum/plane_plasticity.h"
#include "solver/elements/continuum/plane_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/material_records.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/plasticity_support.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/stress_deviators.h"
#include "solver/materials/temperature_data.h"

namespace solver::materials {

// The dispatcher refills the solid or plane set at point 1 and passes the same set again for the
// element's later points, so point 1 has to be handled first.
UserPlasticProps USER_PLASTIC_PROPS;

namespace {

const common::RecordReset reset_props{[] { USER_PLASTIC_PROPS.reset(); }};

using Vec6 = std::array<double, 6>;

// The user history record: 8-byte values 1-6 stored stress, 7-12 stored
// strain, 13-18 back stress, 19 yield stress, 20 effective plastic strain;
// word 43 the state (0 new, 1 elastic, 2 plastic).
constexpr std::int32_t kStress = 1, kStrain = 7, kBack = 13, kYield = 19, kPlastic = 20, kStateWord = 43;

// Value numbers count from 1 and are 8 bytes wide: read6(kBack) takes values 13 to 18.
Vec6 read6(std::int32_t first) {
    Vec6 v{};
    for (std::int32_t i = 0; i < 6; ++i) v[static_cast<std::size_t>(i)] = driver::hist_double(first + i);
    return v;
}
void write6(std::int32_t first, const Vec6& v) {
    for (std::int32_t i = 0; i < 6; ++i) driver::set_hist_double(first + i, v[static_cast<std::size_t>(i)]);
}

// D is stored by columns, so entry (i, j) is D[i + 6 * j]. Strain vectors carry engineering
// shears, hence no factor 2 on the shear terms here.
Vec6 times(const std::array<double, 36>& D, const Vec6& v) {
    Vec6 out{};
    for (std::size_t i = 0; i < 6; ++i)
        for (std::size_t j = 0; j < 6; ++j) out[i] += D[i + 6 * j] * v[j];
    return out;
}

// Returns the deviator of sigma, reduced by the back stress when relative is set. The callers use
// q as s:s with shear products counted twice, so sqrt(1.5 q) is the effective stress: a uniaxial
// 300 has the deviator 200, -100, -100, q = 60000 and effective stress 300.
Vec6 deviator(const Vec6& sigma, const Vec6& back, bool relative, double& q) {
    Vec6 s{};
    double mean = 0;
    DEVIATOR_3D(sigma, s, q, back, relative ? 1 : 0, mean);
    return s;
}

} // namespace

// Takes the strain from SHARED_KERNEL_WORK and leaves stress and tangent there; the dispatcher
// copies both out and stores the returned state for the point. Of props only the first four are
// used: modulus, yield stress, tangent modulus and Poisson's ratio.
void USRMAT_PLASTIC_3D(const std::array<double, 5>& props, std::int32_t& state) {
    auto& kw = elements::SHARED_KERNEL_WORK;
    auto& w = elements::PLASTIC_POINT_WORK;
    auto& ps = PLAS_TEMP_STATE;
    const bool kinematic = elements::ELEM_SHAPE_TABLES.HARDENING_KIND == 1;
    const std::int32_t iteration = equations::ELEM_LOOP.ITER_COUNT;
    const bool stress_pass = driver::STEP_STATE.STRESS_PASS_KIND > 0;
    // Properties at the start temperature; the elastic matrix at point 1.
    w.props = {props[0], props[1], props[2], props[3]};
    if (kw.point_no == 1) PLAS_TEMP_INIT(w.props);
    PLAS_TEMP_RATES(w.props, w.props, ps.Ta, ps.Tc);
    PLAS_PROPS_AT_TEMP(w.props, ps.Ta, ps.Tc - ps.Ta);
    if (kw.point_no == 1) {
        elements::EP_TANGENT_3D(1);
        // EP_TANGENT_3D delivers into kw.tangent, which later plastic calls overwrite. This copy
        // keeps the elastic matrix for the trial of every point of the element.
        w.D_el = kw.tangent;
    }
    // The user history.
    const Vec6 s0 = read6(kStress), e0 = read6(kStrain);
    w.back = read6(kBack);
    double yield = driver::hist_double(kYield), ep = driver::hist_double(kPlastic);
    state = static_cast<std::int32_t>(driver::hist_word(kStateWord));
    // A new record has no yield stress yet, so it comes from the property set. Stress, strain and
    // back stress are taken as the record holds them.
    if (state == 0) {
        state = 1;
        yield = props[1];
    }
    ps.sigma_y = yield;
    w.record[0] = ep;
    // A record already written in this step only restores the stored state.
    if (driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] == 1) {
        // The strain is replaced together with the stress, so that both belong to the stored state
        // and the increment is zero. The stress must be in kw.stress before the tangent call,
        // which receives no stress argument.
        kw.strain = e0;
        kw.stress = s0;
        w.de.fill(0.0);
        if (state == 2) elements::EP_TANGENT_3D(2);
        else kw.tangent = w.D_el;
        return;
    }
    // Elastic trial.
    Vec6 sigma{};
    // The increment runs from the stored strain, not from the previous iteration. Each iteration
    // therefore repeats the whole step from the same s0 and e0, and errors of earlier iterates do
    // not pile up.
    for (std::size_t i = 0; i < 6; ++i) w.de[i] = kw.strain[i] - e0[i];
    w.ds = times(w.D_el, w.de);
    for (std::size_t i = 0; i < 6; ++i) sigma[i] = s0[i] + w.ds[i];
    double q = 0;
    deviator(sigma, w.back, kinematic, q);
    // F is half of s:s less a third of the squared yield stress. For a uniaxial trial of 300 and a
    // yield stress of 200, F = 30000 - 13333 = 16667, so the point is plastic; F = 0 still counts
    // as elastic. A point that was plastic returns to state 1 here when it unloads.
    const double F = 0.5 * q - ps.sigma_y * ps.sigma_y / 3;
    if (F <= 0) {
        state = 1;
        kw.tangent = w.D_el;
    } else {
        state = 2;
        // The elastic part r of the increment.
        double q0 = 0, e = 0;
        const Vec6 zero{};
        const Vec6 sd0 = deviator(s0, w.back, kinematic, q0);
        const Vec6 d = deviator(w.ds, zero, false, e);
        // g is the product of the starting deviator and the increment's deviator. With q0 and e it
        // forms the quadratic e r^2 + 2 g r + q0 - 2 sigma_y^2 / 3 = 0, whose larger root is where
        // the stress path leaves the yield surface.
        const double g = sd0[0] * d[0] + sd0[1] * d[1] + sd0[2] * d[2] + 2 * (sd0[3] * d[3] + sd0[4] * d[4] + sd0[5] * d[5]);
        double r = 0;
        // A purely hydrostatic increment has e = 0 and leaves r at 0, which avoids the division.
        if (e != 0) {
            const double disc = g * g - (q0 - 2 * ps.sigma_y * ps.sigma_y / 3) * e;
            // Going uniaxially from 100 by 200 with yield stress 200 gives r = 0.5, the stress
            // 200. From a start on the surface disc equals g * g: outward loading (g > 0) gives r
            // = 0, while inward loading gives -2 g / e, the elastic path across the surface. The
            // clamp keeps r a fraction of the increment.
            r = disc > 0 ? std::clamp((std::sqrt(disc) - g) / e, 0.0, 1.0) : 0.0;
        }
        for (std::size_t i = 0; i < 6; ++i) sigma[i] = s0[i] + r * w.ds[i];
        // The count grows with the distance beyond the surface: F = 16667 with yield stress 200
        // gives 12.9 + 1, truncated to 13. The remaining strain is then shared equally among the
        // sub-increments.
        const std::int32_t m = std::min(static_cast<std::int32_t>(20 * std::sqrt(F) / ps.sigma_y + 1), 30);
        for (auto& v : w.de) v *= (1 - r) / m;
        const bool hardens = ps.Et != 0 || ps.Et_rate != 0;
        for (std::int32_t k = 0; k < m; ++k) {
            // The tangent has to follow the moving stress, so the current stress is handed over
            // before each evaluation. The step is explicit: the matrix at the start of a
            // sub-increment gives its stress change.
            kw.stress = sigma;
            elements::EP_TANGENT_3D(2);
            w.ds = times(kw.tangent, w.de);
            for (std::size_t i = 0; i < 6; ++i) sigma[i] += w.ds[i];
            double dep = 0;
            PLAS_BACKSTRESS_UPDATE(w.de, w.ds, dep, 3, 6, 0);
            ep += dep;
            w.record[0] = ep;
            // Isotropic hardening sets the yield stress to the effective stress just reached,
            // which puts the updated stress on the surface without a separate correction.
            if (hardens && !kinematic) {
                double qh = 0;
                deviator(sigma, w.back, false, qh);
                ps.sigma_y = std::sqrt(1.5 * qh);
            } else if (hardens) {
                STRESS_ADJUST(sigma, w.ds, w.de, w.back, 3, 6);
            } else {
                // Perfect plasticity: the deviator back onto the surface.
                double qp = 0;
                const Vec6 sp = deviator(sigma, w.back, kinematic, qp);
                // N + third is half of s:s. Adding (scale - 1) times the deviator shrinks or
                // stretches only the deviator and keeps the mean stress. With yield stress 200 and
                // a uniaxial 210, scale is 200 / 210 = 0.952 and the effective stress returns to
                // 200. The second condition keeps a zero deviator out of the division.
                const double third = ps.sigma_y * ps.sigma_y / 3, N = 0.5 * qp - third;
                if (N != 0 && N + third > 0) {
                    const double scale = std::sqrt(third / (N + third));
                    for (std::size_t i = 0; i < 6; ++i) sigma[i] += (scale - 1) * sp[i];
                }
            }
        }
        kw.stress = sigma;
        // Otherwise kw.tangent still belongs to the start of the last sub-increment. The
        // evaluation at the final stress is made in iterations only when the stiffness is not
        // kept; the pass that writes the history does its own below.
        if (iteration > 0 && equations::ELEM_LOOP.STIFF_KEEP == 0) elements::EP_TANGENT_3D(2);
    }
    kw.stress = sigma;
    // Iterations and stress passes leave the history untouched, so the next iteration again starts
    // from the last accepted state. Writing here earlier would apply parts of an increment twice.
    if (stress_pass || iteration > 0) return;
    // The state into the user history, the tangent of the next interval.
    write6(kStress, sigma);
    write6(kStrain, kw.strain);
    write6(kBack, w.back);
    driver::set_hist_double(kYield, ps.sigma_y);
    driver::set_hist_double(kPlastic, ep);
    driver::hist_word(kStateWord) = static_cast<std::uint32_t>(state);
    // Comes after kw.stress has received the final stress. In state 1 kw.tangent already holds the
    // elastic matrix.
    if (state == 2) elements::EP_TANGENT_3D(2);
}

// The plane counterpart of the solid routine, working in POINT_WORK_2D with the order xx, yy, xy,
// zz. Under plane stress (type 2) only the first three components take part in the matrix
// products, and the zz strain is a result rather than an input.
void USRMAT_PLASTIC_2D(const std::array<double, 5>& props, std::int32_t type, std::int32_t& state) {
    auto& w = elements::POINT_WORK_2D;
    auto& ps = PLAS_TEMP_STATE;
    const bool kinematic = elements::ELEM_SHAPE_TABLES.HARDENING_KIND == 1;
    const std::int32_t iteration = equations::ELEM_LOOP.ITER_COUNT;
    const bool stress_pass = driver::STEP_STATE.STRESS_PASS_KIND > 0;
    const int n = type == 2 ? 3 : 4;
    const auto at = [](int i) { return static_cast<std::size_t>(i); };
    const auto element_props = std::span<const double, 10>(elements::PLANE_ELEM_WORK.props);
    // Properties at the start temperature; the elastic matrix at point 1
    // (at every point under plane stress, whose condensation the tangent
    // routine leaves).
    if (w.point == 1) {
        w.quad = {props[0], props[1], props[2], props[3]};
        PLAS_TEMP_INIT(w.quad);
    }
    PLAS_TEMP_RATES(w.quad, w.quad, ps.Ta, ps.Tb);
    PLAS_PROPS_AT_TEMP(w.quad, ps.Ta, ps.Tb - ps.Ta);
    if (w.point == 1 || type == 2) elements::MATSTATE_2D(element_props, type, 0);
    if (w.point == 1) {
        // Zero zz stress requires the zz strain nu / (nu - 1) times the sum of the in-plane normal
        // strains. For nu = 0.3 the factor is -0.4286, so strains of 0.001 in x and y give
        // -0.000857 in z.
        w.ps_factor = ps.nu_T / (ps.nu_T - 1);
        w.D0 = w.D;
    }
    // The user history.
    constexpr std::int32_t kStress2 = 1, kStrain2 = 5, kBack2 = 9, kYield2 = 13, kPlastic2 = 14, kStateWord2 = 29;
    // The plane record holds 14 values of 8 bytes, words 1 to 28, so the state in word 29 follows
    // directly.
    std::array<double, 4> s0{}, e0{};
    for (int i = 0; i < 4; ++i) {
        s0[at(i)] = driver::hist_double(kStress2 + i);
        e0[at(i)] = driver::hist_double(kStrain2 + i);
        w.back[at(i)] = driver::hist_double(kBack2 + i);
    }
    // The local yield is the leading value in this routine. It must be copied to ps.sigma_y before
    // a tangent evaluation, as the lambda below and the sub-increment loop do.
    double yield = driver::hist_double(kYield2), ep = driver::hist_double(kPlastic2);
    state = static_cast<std::int32_t>(driver::hist_word(kStateWord2));
    if (state == 0) {
        state = 1;
        yield = props[1];
    }
    auto& sigma = w.stress;
    auto& de = w.deps;
    // Captures by reference, so it uses the yield stress, state and stress at the moment of the
    // call, not those at its definition.
    const auto tangent = [&] {
        ps.sigma_y = yield;
        if (state == 2) elements::MATSTATE_2D(element_props, type, state);
        else w.D = w.D0;
    };
    // A record already written in this step only restores the stored state.
    if (driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] == 1) {
        sigma = s0;
        w.strain = e0;
        de = {0, 0, 0, 0};
        tangent();
        return;
    }
    const auto deviator2 = [&](const std::array<double, 4>& s, bool relative) {
        std::array<double, 4> d{};
        double mean = 0;
        DEVIATOR_2D(s, d[0], d[1], d[2], d[3], w.back, relative ? 1 : 0, mean);
        return d;
    };
    // Index 2 is the shear component and counts twice, as xy and yx; index 3 is the zz normal
    // component.
    const auto ddot = [](const std::array<double, 4>& a, const std::array<double, 4>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[3] * b[3] + 2 * a[2] * b[2];
    };
    // Elastic trial.
    de = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) de[at(i)] = w.strain[at(i)] - e0[at(i)];
    if (type == 2) de[3] = (de[0] + de[1]) * w.ps_factor;
    std::array<double, 4> ds{};
    // The matrix keeps a leading dimension of 4 even when n is 3, hence 4 * j + i. Under plane
    // stress the zz entry of ds stays 0.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) ds[at(i)] += w.D0[at(4 * j + i)] * de[at(j)];
    sigma = s0;
    sigma[3] = type == 2 ? 0.0 : s0[3];
    for (int i = 0; i < n; ++i) sigma[at(i)] = s0[at(i)] + ds[at(i)];
    std::array<double, 4> s = deviator2(sigma, kinematic);
    const double F = 0.5 * ddot(s, s) - yield * yield / 3;
    if (F <= 0) {
        state = 1;
        w.D = w.D0;
        if (type == 2) w.strain[3] = e0[3] + de[3];
    } else {
        state = 2;
        // The elastic part u of the increment.
        const std::array<double, 4> sd0 = deviator2(s0, kinematic), dd = deviator2(ds, false);
        const double V = ddot(dd, dd), N = ddot(sd0, dd), R = ddot(sd0, sd0);
        double u = 0;
        // Same root as in the solid routine, except that a negative discriminant counts as 0,
        // which gives the point of the path nearest the surface, -N / V, before clamping.
        if (V != 0) u = std::clamp((std::sqrt(std::max(N * N - (R - 2 * yield * yield / 3) * V, 0.0)) - N) / V, 0.0, 1.0);
        for (int i = 0; i < n; ++i) sigma[at(i)] = s0[at(i)] + u * ds[at(i)];
        const double count = std::floor(20 * std::sqrt(F) / yield + 1);
        // A yield stress of 0 makes the count infinite or not a number; the test selects 30 before
        // the conversion to an integer, which would be undefined for such values.
        const std::int32_t m = std::isfinite(count) ? static_cast<std::int32_t>(std::clamp(count, 1.0, 30.0)) : 30;
        // The zz strain first takes the elastic share; the loop adds the rest. As de refers to
        // w.deps, the loop reads its zz entry after MATSTATE_2D, with whatever the shared record
        // then holds.
        if (type == 2) w.strain[3] = e0[3] + u * de[3];
        for (int i = 0; i < 4; ++i) de[at(i)] *= (1 - u) / m;
        const bool hardens = ps.Et != 0 || ps.Et_rate != 0;
        for (std::int32_t k = 0; k < m; ++k) {
            ps.sigma_y = yield;
            elements::MATSTATE_2D(element_props, type, state);
            std::array<double, 4> dsig{};
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) dsig[at(i)] += w.D[at(4 * j + i)] * de[at(j)];
            if (type == 2) w.strain[3] += de[3];
            for (int i = 0; i < n; ++i) sigma[at(i)] += dsig[at(i)];
            double dep = 0;
            PLAS_BACKSTRESS_UPDATE(de, dsig, dep, 2, 4, 0);
            ep += dep;
            if (hardens && !kinematic) {
                s = deviator2(sigma, false);
                yield = std::sqrt(1.5 * ddot(s, s));
            } else if (hardens) {
                ps.sigma_y = yield;
                STRESS_ADJUST(std::span<double>(sigma.data(), 4), dsig, de, std::span<double>(w.back.data(), 4), 2, 4);
            } else {
                // Perfect plasticity: back onto the surface.
                s = deviator2(sigma, kinematic);
                const double third = yield * yield / 3, Fk = 0.5 * ddot(s, s) - third;
                if (Fk != 0 && Fk + third > 0) {
                    const double rho = std::sqrt(third / (Fk + third));
                    // Scaling the whole in-plane stress keeps the zz stress at 0. Adding a share
                    // of the deviator, as in the other cases, would bring in a zz stress, since
                    // the zz deviator is generally not 0 under plane stress.
                    if (type == 2)
                        for (int i = 0; i < 3; ++i) sigma[at(i)] *= rho;
                    else
                        for (int i = 0; i < 4; ++i) sigma[at(i)] += (rho - 1) * s[at(i)];
                }
            }
        }
        if (iteration > 0 && equations::ELEM_LOOP.STIFF_KEEP == 0) tangent();
    }
    if (stress_pass || iteration > 0) return;
    // The state into the user history, the tangent of the next interval.
    for (int i = 0; i < 4; ++i) {
        driver::set_hist_double(kStress2 + i, sigma[at(i)]);
        driver::set_hist_double(kStrain2 + i, w.strain[at(i)]);
        driver::set_hist_double(kBack2 + i, w.back[at(i)]);
    }
    driver::set_hist_double(kYield2, yield);
    driver::set_hist_double(kPlastic2, ep);
    driver::hist_word(kStateWord2) = static_cast<std::uint32_t>(state);
    if (state == 2) tangent();
}

namespace {

// The uniaxial property set of the current element's material at temperature
// T (from the reference): E, yield stress, Et, nu (the quadruple of the
// plasticity support), each the set's value times its temperature factor
// (the set's values themselves in a run without temperature loads).
std::array<double, 4> uniaxial_props_at(double T) {
    // The sign and the multiples of 10000 are not part of the table index: -20007 becomes set 7.
    // The property id selects the temperature curve, the slot selects the table entry.
    const std::int32_t set = std::abs(elements::CUR_GROUP.material_set) % 10000;
    const bool temperatures = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    const auto at = [&](std::int32_t id, int slot) {
        double f = 1.0;
        if (temperatures) MAT_PROP_AT_TEMP(f, T, set, id);
        return f * prop_entry(slot, set);
    };
    return {at(1, SLOT_EX), at(4, SLOT_YIELD), at(5, SLOT_TANGENT), at(3, SLOT_NUXY)};
}

// Sub-increments of a plastic uniaxial increment: trunc(20 P / y + 1), at
// most 30 (also for a yield stress that temperature has brought to 0).
std::int32_t subincrements(double P, double y) {
    // The negated comparison also catches a yield stress that is not a number. The cap applies
    // before the conversion, so a huge quotient cannot overflow it. The caller has P > y, so the
    // result lies between 21 and 30: 210 over 200 gives 22.
    if (!(y > 0)) return 30;
    return static_cast<std::int32_t>(std::min(20.0 * P / y + 1.0, 30.0));
}

} // namespace

// The property array is ignored, because the values are read again at both ends of the temperature
// interval. On entry sigma is an initial stress, used only for a new point; on return it is the
// stress at the end of the increment.
void USRMAT_PLASTIC_1D(const std::array<double, 5>&, double eps, double& sigma, double& tangent) {
    auto& ps = PLAS_TEMP_STATE;
    auto& hb = driver::HIST_BUFFER;
    const bool kinematic = elements::ELEM_SHAPE_TABLES.HARDENING_KIND == 1;
    const std::int32_t iteration = equations::ELEM_LOOP.ITER_COUNT;
    const bool stress_pass = driver::STEP_STATE.STRESS_PASS_KIND > 0;
    const bool opening = iteration == 0 && !stress_pass;
    const bool temperatures = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    // 1. The interval of the increment: in the pass before the first
    // iteration of a step the last step's (its converged strain is at hand),
    // later the step's own; Tc the current temperature.
    double now = 0, previous = 0, before = 0;
    elements::ELEM_NODAL_AVG(now, {}, 1, 0);
    elements::ELEM_NODAL_AVG(previous, {}, 1, 3);
    if (opening) elements::ELEM_NODAL_AVG(before, {}, 1, 2);
    const double T0 = opening ? before : previous, T1 = opening ? previous : now, Tc = now;
    const double dT = T1 - T0;
    // 2. The property sets and their rates over the interval.
    const std::array<double, 4> P0 = uniaxial_props_at(T0);
    const std::array<double, 4> P1 = temperatures ? uniaxial_props_at(T1) : P0;
    PLAS_TEMP_RESET(temperatures ? 1 : 0);
    PLAS_TEMP_RATES(P0, P1, T0, T1);
    PLAS_PROPS_AT_TEMP_1D(P0, T0, dT);
    const std::int32_t c = ps.temp_kind;
    double E0 = ps.E_T, E1 = ps.E, Et1 = ps.Et_end, H1 = ps.H_b, Hdot = ps.H_rate, k = ps.hardening_factor;
    const double Edot = ps.E_rate;
    // The user history: 8-byte values 1 stored stress, 2 stored strain, 3
    // back stress, 4 yield stress, 5 effective plastic strain; word 11 the
    // state.
    constexpr std::int32_t kStateWord1D = 11;
    double ss = driver::hist_double(1), es = driver::hist_double(2), alpha = driver::hist_double(3);
    double yield = driver::hist_double(4), ep = driver::hist_double(5);
    std::int32_t state = static_cast<std::int32_t>(driver::hist_word(kStateWord1D));
    // 3. A new point; an initial stress handed in is taken once.
    if (state == 0) {
        yield = P0[1];
        state = 1;
        if (!kinematic) alpha = 0;
        ss += sigma;
    }
    bool on_curve = false;  // a curve lookup of this call found a segment above 0
    // alpha is a deviatoric back stress. An axial stress has 2/3 of itself as its axial deviator,
    // so 1.5 alpha is the matching axial shift.
    double se = std::abs(ss - 1.5 * alpha);
    if (hb.current_step[driver::HIST_GENERAL] == 1) {
        // 4. The stored state only.
        eps = es;
        sigma = ss;
    } else {
        // 5. The trial stress and the yield stress at the end.
        const double de = eps - es;
        // q is the stress change from the changing modulus at fixed strain: a modulus of 200000
        // falling by 2000 under a stress of 100 gives -1.
        const double q = c == 2 ? dT * Edot * ss / E0 : 0.0;
        const double dsig = E1 * de + q;
        sigma = ss + dsig;
        double y1 = yield;
        if (c > 0) PLAS_YIELD_AT_END(y1, yield, ep, 1);
        const double P = std::abs(sigma - 1.5 * alpha);
        if (P <= y1) {
            // 6. Elastic.
            state = 1;
            es = eps, ss = sigma, yield = y1;
            se = P;
        } else {
            // 7. Plastic: the plastic share r of the increment.
            state = 2;
            // Without temperature effects, going from 100 by 200 with yield stress 200 gives r =
            // (300 - 200) / 200 = 0.5. Otherwise the yield stress is taken to move linearly during
            // the increment: falling to 190 it gives r = 110 / 210 = 0.524, and stress and yield
            // stress meet at about 195.2.
            double r = c == 0 ? (P - yield) / std::abs(dsig) : (P - y1) / (std::abs(dsig) - y1 + yield);
            r = std::min(r, 1.0);
            double slope = Et1;
            std::int32_t segment = 0;
            // With fewer than two curve points the segment is 0 and the slope stays as passed, so
            // it is preset to the bilinear tangent.
            SS_CURVE_LOOKUP(yield, ep, slope, segment, 0);
            if (segment >= 1) {
                on_curve = true;
                ps.Et = slope;
                PLAS_HARD_MODULUS(segment, 1);
                Et1 = ps.Et_end, H1 = ps.H_b, Hdot = ps.H_rate, k = ps.hardening_factor;
            }
            if (segment <= 1 && c == 0) {
                // a. One step on the bilinear law.
                const double Et = Et1;
                // With E = 200000, Et = 20000, de = 0.001, a start at 100 and yield stress 200,
                // the stress becomes 100 + 100 + 20000 * 0.0005 = 210. Kinematic hardening raises
                // alpha by 6.67, so 210 - 1.5 * 6.67 = 200 lies on the shifted surface again.
                sigma = ss + (1 - r) * dsig + Et * r * de;
                if (kinematic) alpha += (E1 * Et / (E1 - Et)) / 1.5 * (r * de - Et * r * de / E1);
                ep = std::abs(eps - sigma / E1);
                se = std::abs(sigma - 1.5 * alpha);
            } else {
                // b. Sub-increments, each at its own temperature.
                sigma = ss + (1 - r) * dsig;
                se = std::abs(sigma - 1.5 * alpha);
                const std::int32_t m = subincrements(P, y1);
                double F = r * de / m;
                double Ts = T0, dTs = 0;
                if (c > 0) {
                    const double dTe = (1 - r) * dT;
                    Ts = T0 + dTe;
                    dTs = (T1 - Ts) / m;
                    // The strain used up to reach yield is taken off with the modulus at the
                    // temperature of first yield, E0 + Edot * dTe; the remainder is divided among
                    // the sub-increments.
                    F = (de - (1 - r) * (dsig - q) / (E0 + Edot * dTe)) / m;
                }
                for (std::int32_t d = 1; d <= m; ++d) {
                    if (c > 0) {
                        PLAS_PROPS_AT_TEMP_1D(P0, Ts, dTs);
                        E0 = ps.E_T, E1 = ps.E, Et1 = ps.Et_end, H1 = ps.H_b, Hdot = ps.H_rate, k = ps.hardening_factor;
                    }
                    std::int32_t seg = 0;
                    double sl = Et1;
                    SS_CURVE_LOOKUP(std::abs(sigma), ep, sl, seg, 0);
                    if (seg > 0) {
                        on_curve = true;
                        ps.Et = sl;
                        PLAS_HARD_MODULUS(seg, 1);
                        Et1 = ps.Et_end, H1 = ps.H_b, Hdot = ps.H_rate, k = ps.hardening_factor;
                    }
                    // Keeps the stress at the start of the sub-increment, since the thermal terms
                    // and the back-stress update need it after sigma has changed.
                    const double sa = sigma;
                    double u = 0, t = 0;
                    if (c > 0) {
                        PLAS_YIELD_UPDATE_1D(se, ep, 1, 0);
                        u = Edot * dTs * sa / E0;
                        // The quotient by se is the loading direction, +1 or -1; se = 0 has no
                        // direction and drops the yield-stress term. Both thermal effects are
                        // divided by the hardening factor.
                        t = (se > 0 ? PLAS_STEP_TERMS.dsy_dT * dTs * (sa - 1.5 * alpha) / se / k : 0.0) - u / k;
                    }
                    const double ds = Et1 * F + u + t;
                    sigma += ds;
                    if (kinematic)
                        alpha += (F - (ds - u) / E1) * H1 / 1.5 + Hdot * dTs * (eps - sa / E0 - (m - d + 1) * F) / 1.5;
                    // Plastic strain is total strain less elastic strain. (m - d) * F removes the
                    // strain of sub-increments still to come and vanishes at d = m.
                    ep = std::abs(eps - sigma / E1 - (m - d) * F);
                    se = std::abs(sigma - 1.5 * alpha);
                    Ts += dTs;
                }
                std::int32_t seg = 0;
                double sl = Et1;
                SS_CURVE_LOOKUP(std::abs(sigma), ep, sl, seg, 0);
                yield = se;
            }
            // c.
            es = eps, ss = sigma;
            // Under isotropic hardening the stress reached becomes the next yield stress. Under
            // kinematic hardening the bilinear step leaves the yield stress alone, as alpha has
            // moved the surface instead.
            if (!kinematic) yield = std::abs(sigma);
        }
    }
    // 8, 9. The thermal term of the coming interval (T1 to Tc), in the pass
    // before the first iteration only.
    hb.user_thermal_flag = 0;
    if (opening) {
        double u = 0, t = 0;
        if (temperatures) {
            const std::array<double, 4> P1c = uniaxial_props_at(T1), Pc = uniaxial_props_at(Tc);
            const double dTc = Tc - T1;
            PLAS_TEMP_RATES(P1c, Pc, T1, Tc);
            PLAS_PROPS_AT_TEMP_1D(P1c, T1, dTc);
            // The moduli now belong to the coming interval, so the tangent returned below fits the
            // step about to be solved rather than the one just integrated.
            E1 = ps.E, Et1 = ps.Et_end;
            if (ps.temp_kind != 0) {
                u = ps.E_rate * dTc * sigma / ps.E_T;
                if (state == 2) {
                    if (on_curve) {
                        ps.Et = Et1;
                        PLAS_HARD_MODULUS(1, 1);
                        Et1 = ps.Et_end;
                    }
                    PLAS_YIELD_UPDATE_1D(se, ep, 1, 0);
                    const double kc = ps.hardening_factor;
                    t = (se > 0 ? PLAS_STEP_TERMS.dsy_dT * dTc * (sigma - 1.5 * alpha) / se / kc : 0.0) - u / kc;
                }
            }
        }
        // Only the axial component is used. The flag is raised even in a run without temperature
        // loads, where the term is 0.
        hb.user_thermal_term.fill(0.0);
        hb.user_thermal_term[0] = u + t;
        hb.user_thermal_flag = 1;
    }
    // 10. The tangent as last evaluated.
    tangent = state == 2 ? Et1 : E1;
    // An already written record is kept as it is. The test stands here and not at the restore
    // above, because a restored point still needs its thermal term and tangent.
    if (stress_pass || iteration > 0 || hb.current_step[driver::HIST_GENERAL] == 1) return;
    driver::set_hist_double(1, ss);
    driver::set_hist_double(2, es);
    driver::set_hist_double(3, alpha);
    driver::set_hist_double(4, yield);
    driver::set_hist_double(5, ep);
    driver::hist_word(kStateWord1D) = static_cast<std::uint32_t>(state);
}

} // namespace solver::materials
