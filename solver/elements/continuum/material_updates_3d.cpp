#include "solver/elements/continuum/material_updates_3d.h"

#include <algorithm>
#include <cmath>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/hex_core.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/material_records.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/plasticity_support.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/stress_deviators.h"
#include "solver/materials/temperature_data.h"
#include "solver/materials/yield_surface.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

PlasticPointWork PLASTIC_POINT_WORK;

namespace {

const common::RecordReset reset_work{[] { PLASTIC_POINT_WORK.reset(); }};

using Vec6 = std::array<double, 6>;
using Mat6 = std::array<double, 36>;

constexpr double kOnSurface = 1e-8;            // |f| of a Drucker-Prager stress on the surface
constexpr double kZeroYieldValue = 0.01f;      // k of a point stored with k = 0 (0.01 in single precision)
constexpr std::int32_t kMaxSubincrements = 30;
// The yield form of the temperature terms: the yield stress of the point
// moves with dsy/dT + ep dH/dT.
constexpr std::int32_t kYieldForm = 1;

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
bool temperature_loads() {
    return modeldb::ANALYSIS_CONTROL.temperature_load != 0 && driver::STEP_RESET.material_temp_word > 0;
}
bool auto_stepping() { return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0; }
bool kinematic() { return ELEM_SHAPE_TABLES.HARDENING_KIND == 1; }
bool tresca() { return driver::STEP_RESET.TRESCA_SWITCH == 1; }
bool failed() { return driver::STEP_RESET.reason >= 9; }
std::int32_t iteration() { return equations::ELEM_LOOP.ITER_COUNT; }

double& at(Mat6& D, int i, int j) { return D[static_cast<std::size_t>(i + 6 * j)]; }

Vec6 times(const Mat6& D, const Vec6& v) {
    Vec6 out{};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) out[static_cast<std::size_t>(i)] += D[static_cast<std::size_t>(i + 6 * j)] * v[static_cast<std::size_t>(j)];
    return out;
}

// The isotropic elastic matrix of shear modulus G and Lame constant lambda.
Mat6 isotropic(double G, double lambda) {
    Mat6 D{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) at(D, i, j) = lambda + (i == j ? 2 * G : 0.0);
    for (int i = 3; i < 6; ++i) at(D, i, i) = G;
    return D;
}

// Deviator of a stress (relative to the back stress in mode 1), its squared
// norm (shear terms doubled) and mean.
Vec6 deviator(const Vec6& sigma, const Vec6& back, std::int32_t mode, double& norm2, double& mean) {
    Vec6 s{};
    materials::DEVIATOR_3D(sigma, s, norm2, back, mode, mean);
    return s;
}

// Inner product of two stress-like vectors with the shear terms doubled.
double dot_doubled(const Vec6& a, const Vec6& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + 2 * (a[3] * b[3] + a[4] * b[4] + a[5] * b[5]);
}

// The Lode factor of the Tresca surface (STEP_RESET.shape_factor) at the
// deviator s with s:s = q, formed by the caller (relative to the back stress
// when `kind` is 1, the hardening kind).
void tresca_factor(double q, const Vec6& s, std::int32_t kind) {
    materials::LODE_ANGLE(q, s, PLASTIC_POINT_WORK.back, kind, 6);
}

// The point's history record of the plastic updates: strains, stresses, the
// yield value, the accumulated plastic strain, the back stress (kinematic
// hardening), the plastic-strain record, the step and the flag.
void history(double& yield, double& ep, double initial, std::int32_t& flag, std::int32_t mode, Vec6& strain,
             Vec6& stress) {
    auto& w = PLASTIC_POINT_WORK;
    const auto& gw = ELEM_GAUSS_WORK;
    driver::HIST_IO2(SHARED_KERNEL_WORK.point_no, gw.point_count, stress, strain, w.back, w.record, yield, ep, initial,
                     flag, mode, 6, 7);
}

// The accumulated plastic-strain components live in PLAS_TEMP_STATE while a
// point is updated (the support routines add to them) and in values 2-7 of
// the plastic-strain record between updates.
void record_to_state() {
    auto& ps = materials::PLAS_TEMP_STATE;
    for (int i = 0; i < 6; ++i) ps.ep[static_cast<std::size_t>(i)] = PLASTIC_POINT_WORK.record[static_cast<std::size_t>(i + 1)];
}
void state_to_record() {
    const auto& ps = materials::PLAS_TEMP_STATE;
    for (int i = 0; i < 6; ++i) PLASTIC_POINT_WORK.record[static_cast<std::size_t>(i + 1)] = ps.ep[static_cast<std::size_t>(i)];
}

// The equivalent plastic strain of the point for the strain output.
void plastic_output(double ep) {
    if (MAT_POINT_PROPS.strain_print[3] == 1) POINT_ARRAYS.point_eff_plastic = ep;
}

void check_increment(double increment) {
    driver::CHK_INC_PLASTIC(iteration(), driver::STEP_STATE.STRESS_PASS_KIND, SHARED_KERNEL_WORK.point_no,
                            ELEM_GAUSS_WORK.point_count, increment, driver::STEP_RESET.reason);
}

// Drucker-Prager yield function of a stress with the group's constants.
double dp_function(const Vec6& sigma, double k, Vec6* dev = nullptr, double* mean = nullptr, double* root = nullptr) {
    Vec6 s{};
    double m = 0, r = 0, f = 0;
    EQUIV_DP_3D(sigma, PLASTIC_POINT_WORK.back, kinematic() ? 1 : 0, SOLID_ELEM_WORK.dp_alpha, k, s, m, r, f);
    if (dev) *dev = s;
    if (mean) *mean = m;
    if (root) *root = r;
    return f;
}

// A yield-stress ratio of a sub-increment outside 0.95 .. 1.05 (temperature-
// dependent isotropic hardening): reason 11; without automatic stepping the
// run ends after the message.
void ratio_failure(double RR) {
    driver::report_line("");
    driver::report_line("     Error: Stress adjustment ratio is improper; RR=" + common::fmt_e(RR, 12, 6));
    driver::STEP_RESET.reason = 11;
    if (auto_stepping()) return;
    shell::MSG_BOX(10248, {}, 2);
    driver::RUN_END();
}

// The material set of a von Mises group has no yield stress: the message,
// the group and set numbers, and the end of the run.
[[noreturn]] void missing_yield_stress() {
    const float args[2] = {static_cast<float>(CUR_GROUP.group), static_cast<float>(CUR_GROUP.material_set)};
    shell::MSG_BOX(10489, args, 2);
    driver::report_line("");
    driver::report_line("");
    driver::report_line("     Error: Yield stress is required for elasto-plastic von Mises");
    driver::report_line("     ( Element Group no.=" + common::fmt_i(CUR_GROUP.group, 3) + "  , Material Set no.=" +
                        common::fmt_i(CUR_GROUP.material_set, 3) + " )");
    driver::RUN_END();
}

} // namespace

void EQUIV_DP_3D(std::span<const double, 6> stress, std::span<const double, 6> back, std::int32_t mode, double alpha,
                 double k, std::span<double, 6> dev, double& mean, double& root_J2, double& f) {
    double norm2 = 0;
    materials::DEVIATOR_3D(stress, dev, norm2, back, mode, mean);
    root_J2 = std::sqrt(0.5 * norm2);
    f = 3 * alpha * mean - k + root_J2;
}

void EP_TANGENT_3D(std::int32_t mode) {
    auto& ps = materials::PLAS_TEMP_STATE;
    auto& kw = SHARED_KERNEL_WORK;
    const auto& w = PLASTIC_POINT_WORK;
    const Mat6 elastic = isotropic(ps.G, ps.lambda);
    if (mode == 1) {
        kw.tangent = elastic;
        return;
    }
    // 1. The deviator of the stress.
    double q = 0, mean = 0;
    const Vec6 zero{};
    Vec6 s = deviator(kw.stress, zero, 0, q, mean);
    if (tresca() && !kinematic()) materials::LODE_SHAPE_FACTOR(ps.sigma_y, q, s, w.back, 6);
    const double kappa = driver::STEP_RESET.shape_factor;
    // 2. The hardening modulus from the stress-strain curve, when there is one.
    const double equivalent = std::sqrt(1.5 * q * kappa);
    double slope = ps.Et;
    std::int32_t segment = 0;
    materials::SS_CURVE_LOOKUP(kinematic() ? ps.sigma_y : equivalent, w.record[0], slope, segment, 0);
    if (segment > 0) {
        ps.Et = slope;
        materials::PLAS_HARD_MODULUS(1, 0);
    }
    // 3. The flow direction.
    Vec6 xi = s;
    if (kinematic()) {
        double n2 = 0, m2 = 0;
        xi = deviator(kw.stress, w.back, 1, n2, m2);
        if (tresca()) materials::LODE_SHAPE_FACTOR(ps.sigma_y, n2, xi, w.back, 6);
    }
    if (failed()) return;
    // 4. The plastic coefficient. On the Tresca surface the flow vector xi
    // is the deviator scaled by the Lode factor: its radius is the Tresca
    // equivalent stress and its stiffness scale k (LODE_SHAPE_FACTOR above).
    const double G = ps.G, H = ps.H_b;
    const auto& lode = materials::LODE_STATE;
    double c = tresca() ? 3 * G / (lode.sigma_T * lode.sigma_T * (1 + H / (3 * G * lode.k)))
                        : 3 * G / (ps.sigma_y * ps.sigma_y * (1 + H / (3 * G)));
    // 5. Loading: the flow direction against the strain increment.
    double load = 0;
    for (std::size_t i = 0; i < 6; ++i) load += xi[i] * w.de[i];
    if (ps.temp_kind != 0) load = std::abs(load);
    else if (tresca()) load *= c * lode.m * lode.sigma_T * lode.sigma_T / (3 * G);
    else if (kinematic() && load < 0) load *= dot_doubled(s, xi);
    if (load < 0 || ps.Et >= ps.E) c = 0;
    // 6. D = elastic - c xi xi.
    Mat6 D = elastic;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) at(D, i, j) -= c * xi[static_cast<std::size_t>(i)] * xi[static_cast<std::size_t>(j)];
    kw.tangent = D;
}

void EP_UPDATE_3D(std::int32_t& flag) {
    auto& kw = SHARED_KERNEL_WORK;
    auto& w = PLASTIC_POINT_WORK;
    auto& ps = materials::PLAS_TEMP_STATE;
    const auto& m = SOLID_ELEM_WORK;
    const bool first_point = kw.point_no == 1;
    // 1. Properties: the group's constants at the first point of the
    // element, the temperatures of the increment at every point.
    if (first_point) {
        // A plastic material needs its yield stress (without one every
        // stress would be plastic and the update divides by it).
        if (!(m.yield > 0)) missing_yield_stress();
        w.props = {m.EX, m.yield, m.Et, m.NUXY};
        materials::PLAS_TEMP_INIT(w.props);
    }
    // The span of the update runs from Ta to Tb (the end of the increment).
    const auto& mps = materials::MAT_POINT_STATE;
    materials::PLAS_TEMP_RATES(w.props, mps.props_b, ps.Ta, ps.Tb);
    const double dT = ps.Tb - ps.Ta;
    const std::int32_t code = materials::PLAS_PROPS_AT_TEMP(w.props, ps.Ta, dT);
    if (first_point) {
        EP_TANGENT_3D(1);
        w.D_el = kw.tangent;
    }
    // 2. History.
    double yield = 0, ep0 = 0;
    Vec6 e0{}, s0{};
    history(yield, ep0, ps.yield, flag, 1, e0, s0);
    w.e0 = e0;
    w.s0 = s0;
    ps.sigma_y = yield;
    double ep = ep0;
    record_to_state();
    Vec6 sigma{};
    // The tangent of the next interval; with temperature loads the span
    // from the end of the increment to the next temperature, whose thermal
    // stress terms (MAT_POINT_STATE) the dispatcher adds to the point force.
    // Without them, the step's predictor is elastic where the iterations
    // re-form the stiffness (see elastic_step_predictor).
    const auto next_interval = [&] {
        if (!temperature_loads()) {
            if (flag != 2) return;
            if (elastic_step_predictor()) kw.tangent = w.D_el;
            else EP_TANGENT_3D(2);
            return;
        }
        materials::PLAS_TEMP_RATES(mps.props_b, mps.props_c, ps.Tb, ps.Tc);
        const std::int32_t next = materials::PLAS_PROPS_AT_TEMP(mps.props_b, ps.Tb, ps.Tc - ps.Tb);
        if (flag == 2 || next == 2) EP_TANGENT_3D(flag);
        if (!failed() && next != 0) {
            Vec6 scratch{}, zvec{};
            std::int32_t mode = 1;
            // The radial term of the yield change belongs to plastic points.
            materials::PLAS_TANGENT(scratch, kw.stress, w.back, zvec, ps.sigma_y, ep, mode, kYieldForm, 0, 3, 6,
                                    flag == 2 ? 2 : 1);
        }
    };
    // 3. A point already updated in this step keeps its stored state.
    if (driver::HIST_BUFFER.current_step[driver::HIST_PLASTIC] == 1) {
        kw.strain = e0;
        kw.stress = s0;
        w.de.fill(0.0);
        if (flag != 2) kw.tangent = w.D_el;
        next_interval();
        return;
    }
    // 4. Elastic trial.
    for (std::size_t i = 0; i < 6; ++i) w.de[i] = kw.strain[i] - e0[i];
    w.ds = times(w.D_el, w.de);
    if (code == 2) {
        std::int32_t mode = 1;
        Vec6 zvec{};
        materials::PLAS_TANGENT(w.ds, s0, w.back, zvec, ps.sigma_y, ep, mode, kYieldForm, 0, 3, 6, 1);
    }
    for (std::size_t i = 0; i < 6; ++i) sigma[i] = s0[i] + w.ds[i];
    // 5. Yield check.
    const std::int32_t rel = kinematic() ? 1 : 0;
    double q = 0, mean = 0;
    const Vec6 s_trial = deviator(sigma, w.back, rel, q, mean);
    if (tresca()) {
        tresca_factor(q, s_trial, ELEM_SHAPE_TABLES.HARDENING_KIND);
        if (failed()) return;
    }
    double kappa = driver::STEP_RESET.shape_factor;
    double yield_end = ps.sigma_y;
    if (code > 0) materials::PLAS_YIELD_AT_END(yield_end, ps.sigma_y, ep, 3);
    const double f = 0.5 * q * kappa - yield_end * yield_end / 3;
    bool plastic_steps = false;
    if (f - 1e-20 <= 0) {
        ps.sigma_y = yield_end;
        flag = 1;
        kw.tangent = w.D_el;
    } else {
        // 6. The elastic fraction r of the increment.
        flag = 2;
        plastic_steps = true;
        double q0 = 0, m0 = 0, e = 0, md = 0;
        const Vec6 s_0 = deviator(s0, w.back, rel, q0, m0);
        const Vec6 zero{};
        const Vec6 d = deviator(w.ds, zero, 0, e, md);
        const double g = dot_doubled(s_0, d);
        double r = 0;
        if (tresca()) {
            materials::OMEGA_RATIO(r, w.ds, s0, w.back, ps.sigma_y, e, g, q0, 6, kw.point_no);
            if (failed()) return;
        } else if (code != 0) {
            auto& pt = materials::POINT_STRESS;
            pt.sft = q0;
            pt.dsft = e;
            pt.sdsft = g;
            materials::RATIOT(r, ps.sigma_y);
            r = std::clamp(r, 0.0, 1.0);
        } else if (e != 0) {
            // A start stress outside the surface (drift of earlier steps)
            // leaves no elastic part: no root of the quadratic, or a
            // negative one, gives r = 0.
            const double disc = g * g - (q0 - 2 * ps.sigma_y * ps.sigma_y / 3) * e;
            r = disc > 0 ? (std::sqrt(disc) - g) / e : 0.0;
            r = std::clamp(r, 0.0, 1.0);
        }
        for (std::size_t i = 0; i < 6; ++i) sigma[i] = s0[i] + r * w.ds[i];
        // 7. Sub-increments.
        std::int32_t n = static_cast<std::int32_t>(20 * std::sqrt(f) / yield_end + 1);
        n = std::min(n, kMaxSubincrements);
        if (code > 0 && n <= 5) n = 5;
        n = std::max(n, driver::STEP_RESET.min_subincrements);
        double h = (1 - r) / n;
        double T_sub = ps.Ta + r * dT;
        const double dT_sub = (ps.Tb - T_sub) / n;
        if (code == 2) {
            double ez = 0;
            materials::PLAS_SUBSTEP(w.de, s0, w.ds, w.props, r, ez, ps.sigma_y, ep, kYieldForm, 0, 3, 6);
            h = 1.0 / n;
        } else if (code == 1) {
            ps.sigma_y += r * ps.yield_rate * dT;
        }
        // Reverse loading under kinematic hardening: a deviator against the
        // accumulated plastic strain starts the accumulation anew.
        if (kinematic() && ep0 > 0) {
            double qr = 0, mr = 0;
            Vec6 sr = deviator(sigma, w.back, 1, qr, mr);
            if (tresca()) {
                materials::LODE_SHAPE_FACTOR(ps.sigma_y, qr, sr, w.back, 6);
                if (failed()) return;
            }
            double against = 0;
            for (std::size_t i = 0; i < 6; ++i) against += sr[i] * w.record[i + 1];
            if (against < 0) {
                w.record.fill(0.0);
                record_to_state();
                ep0 = ep = 0;
            }
        }
        for (auto& v : w.de) v *= h;
        // 8. Plastic sub-increments.
        const bool hardens = ps.Et != 0 || ps.Et_rate != 0;
        for (std::int32_t k = 0; k < n; ++k) {
            if (code > 0) materials::PLAS_PROPS_AT_TEMP(w.props, T_sub, dT_sub);
            kw.stress = sigma;
            EP_TANGENT_3D(2);
            if (failed()) return;
            w.ds = times(kw.tangent, w.de);
            if (code > 0) {
                std::int32_t mode = 1;
                Vec6 zvec{};
                materials::PLAS_TANGENT(w.ds, sigma, w.back, zvec, ps.sigma_y, ep, mode, kYieldForm, 0, 3, 6, 2);
            }
            for (std::size_t i = 0; i < 6; ++i) sigma[i] += w.ds[i];
            double dep = 0;
            materials::PLAS_BACKSTRESS_UPDATE(w.de, w.ds, dep, 3, 6, code);
            ep += dep;
            // Yield-stress bookkeeping.
            if (kinematic()) {
                w.record[0] = ep;
                if (code > 0) ps.sigma_y += ps.yield_rate * dT_sub;
            } else if (code > 0) {
                ps.sigma_y += ps.H_a * dep + materials::PLAS_STEP_TERMS.dsy_dT * dT_sub;
            }
            T_sub += dT_sub;
            // Return to the surface.
            if (!kinematic() && hardens) {
                double qh = 0, mh = 0;
                const Vec6 sh = deviator(sigma, w.back, 0, qh, mh);
                if (tresca()) {
                    tresca_factor(qh, sh, 0);
                    if (failed()) return;
                }
                kappa = driver::STEP_RESET.shape_factor;
                const double before = ps.sigma_y;
                ps.sigma_y = std::sqrt(1.5 * qh * kappa);
                if (code > 0) {
                    const double RR = ps.sigma_y != 0 ? before / ps.sigma_y : 0.0;
                    if (RR > 1.0499999523162842 || RR < 0.949999988079071) {
                        ratio_failure(RR);
                        return;
                    }
                }
            } else if (kinematic() && hardens) {
                if (ELEM_SHAPE_TABLES.KINEMATIC_SHARE >= 1) materials::STRESS_ADJUST(sigma, w.ds, w.de, w.back, 3, 6);
                else materials::STRESS_ADJUST_HARD(sigma, w.ds, w.de, w.back, 3, 6);
                if (auto_stepping() && failed()) return;
            } else {
                // Perfect plasticity: the deviator (relative to the back
                // stress) is scaled back onto the surface; the mean stress
                // stays.
                double qp = 0, mp = 0;
                const Vec6 sp = deviator(sigma, w.back, rel, qp, mp);
                if (tresca()) {
                    tresca_factor(qp, sp, ELEM_SHAPE_TABLES.HARDENING_KIND);
                    if (failed()) return;
                }
                kappa = driver::STEP_RESET.shape_factor;
                const double third = ps.sigma_y * ps.sigma_y / 3;
                const double N = 0.5 * qp * kappa - third;
                if (N != 0 && N + third > 0) {
                    const double scale = std::sqrt(third / (N + third));
                    for (std::size_t i = 0; i < 6; ++i) sigma[i] += (scale - 1) * sp[i];
                }
            }
        }
    }
    kw.stress = sigma;
    // 9. The plastic strain of the step against its limit; the tangent at
    // the final stress in the equilibrium iterations.
    if (plastic_steps) {
        check_increment(ep - ep0);
        if (auto_stepping() && failed()) return;
        if (iteration() > 0 && equations::ELEM_LOOP.STIFF_KEEP == 0) EP_TANGENT_3D(flag);
    }
    state_to_record();
    // 10. Output and history.
    if (stress_pass()) {
        plastic_output(ep);
        double r = 0;
        const std::array<double, 1> none{0.0};
        materials::GP_SCALAR_STORE(r, ps.sigma_y, sigma, none, kw.point_no, flag, 3, 6, 1);
        return;
    }
    if (iteration() > 0) return;
    Vec6 strain = kw.strain;
    double y = ps.sigma_y;
    history(y, ep, 0.0, flag, 2, strain, sigma);
    // 11. The tangent of the next interval.
    next_interval();
}

void NLELASTIC_3D(double nu) {
    auto& kw = SHARED_KERNEL_WORK;
    const auto& curve = materials::MATL_CURVE_WORK;
    const double c = 1 / ((1 + nu) * (1 - 2 * nu));
    const Mat6 Dh = isotropic(0.5 / (1 + nu), nu * c);  // the isotropic matrix divided by E
    const Vec6 eps = kw.strain;
    const Vec6 De = times(Dh, eps);
    double e2 = 0;
    for (std::size_t i = 0; i < 6; ++i) e2 += eps[i] * De[i];
    double e_eq = std::sqrt(std::max(e2, 0.0));
    POINT_ARRAYS.point_eff_total = e_eq;
    double Es = 0, Et = 0;
    materials::CURVE_TANGENT(eps[0] + eps[1] + eps[2], e_eq, Es, Et, curve.x, curve.y, nu, curve.CURVE_DIRECT_FLAG,
                             curve.m);
    for (std::size_t i = 0; i < 6; ++i) kw.stress[i] = Es * De[i];
    Mat6 D{};
    for (std::size_t i = 0; i < 36; ++i) D[i] = Es * Dh[i];
    if (e_eq != 0) {
        const Vec6 wv = times(Dh, Vec6{eps[0] / e_eq, eps[1] / e_eq, eps[2] / e_eq, eps[3] / e_eq, eps[4] / e_eq, eps[5] / e_eq});
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) at(D, i, j) += (Et - Es) * wv[static_cast<std::size_t>(i)] * wv[static_cast<std::size_t>(j)];
    }
    kw.tangent = D;
}

void DRUCKER_3D_TANGENT() {
    auto& kw = SHARED_KERNEL_WORK;
    const auto& w = PLASTIC_POINT_WORK;
    const double G = w.G, K = w.K, alpha = SOLID_ELEM_WORK.dp_alpha;
    double q = 0, mean = 0;
    const Vec6 s = deviator(kw.stress, w.back, kinematic() ? 1 : 0, q, mean);
    const double root = std::sqrt(0.5 * q);
    Vec6 b{};
    if (root != 0) {
        const double v = std::sqrt(G + 9 * K * alpha * alpha);
        for (std::size_t i = 0; i < 6; ++i) b[i] = G / (root * v) * s[i] + (i < 3 ? 3 * K * alpha / v : 0.0);
    } else {
        b = {std::sqrt(K), std::sqrt(K), std::sqrt(K), 0, 0, 0};
    }
    Mat6 D = isotropic(G, K - 2 * G / 3);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) at(D, i, j) -= b[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(j)];
    kw.tangent = D;
}

void DRUCKER_3D(std::int32_t& flag) {
    auto& kw = SHARED_KERNEL_WORK;
    auto& w = PLASTIC_POINT_WORK;
    auto& ps = materials::PLAS_TEMP_STATE;
    const auto& m = SOLID_ELEM_WORK;
    const double alpha = m.dp_alpha;
    // 1. Properties.
    if (kw.point_no == 1) {
        w.props = {m.EX, m.dp_k, m.Et, m.NUXY};
        materials::PLAS_TEMP_INIT(w.props);
    }
    materials::PLAS_TEMP_RATES(w.props, w.props, ps.Ta, ps.Tc);
    materials::PLAS_PROPS_AT_TEMP(w.props, ps.Ta, ps.Tc - ps.Ta);
    DMAT_3D(driver::STEP_RESET.GROUP_LDISP_WORD, 1);
    w.D_el = kw.tangent;
    w.G = m.EX / (2 * (1 + m.NUXY));
    w.K = m.EX / (3 * (1 - 2 * m.NUXY));
    // 2. History.
    double k = 0, ep0 = 0;
    Vec6 e0{}, s0{};
    history(k, ep0, m.dp_k, flag, 1, e0, s0);
    if (k == 0) k = kZeroYieldValue;
    ps.sigma_y = k;
    double ep = ep0;
    record_to_state();
    if (driver::HIST_BUFFER.current_step[driver::HIST_PLASTIC] == 1) {
        kw.strain = e0;
        kw.stress = s0;
        w.de.fill(0.0);
        if (flag == 2 && !elastic_step_predictor()) DRUCKER_3D_TANGENT();
        else kw.tangent = w.D_el;
        return;
    }
    // 3. Elastic trial.
    Vec6 sigma{};
    for (std::size_t i = 0; i < 6; ++i) w.de[i] = kw.strain[i] - e0[i];
    w.ds = times(w.D_el, w.de);
    for (std::size_t i = 0; i < 6; ++i) sigma[i] = s0[i] + w.ds[i];
    const double f_trial = dp_function(sigma, k);
    if (f_trial <= 0) {
        flag = 1;
        kw.tangent = w.D_el;
    } else {
        // 4. The elastic fraction r: where the straight path from s0 meets
        // the cone.
        flag = 2;
        double r = 0;
        Vec6 sd0{};
        double m0 = 0;
        const double f0 = dp_function(s0, k, &sd0, &m0);
        if (std::abs(f0) <= kOnSurface) {
            sigma = s0;
        } else {
            const Vec6 zero{};
            double e = 0, dm = 0;
            const Vec6 d = deviator(w.ds, zero, 0, e, dm);
            const double c = k - 3 * alpha * m0;
            const double L = e - 18 * alpha * alpha * dm * dm;
            const double N = dot_doubled(sd0, d) + 6 * alpha * dm * c;
            const double C = dot_doubled(sd0, sd0) - 2 * c * c;
            const double disc = N * N - L * C;
            bool found = false;
            if (L != 0 && disc >= 0) {
                for (const double root : {(std::sqrt(disc) - N) / L, -(N + std::sqrt(disc)) / L}) {
                    Vec6 trial{};
                    for (std::size_t i = 0; i < 6; ++i) trial[i] = s0[i] + root * w.ds[i];
                    if (std::abs(dp_function(trial, k)) <= kOnSurface) {
                        r = root;
                        sigma = trial;
                        found = true;
                        break;
                    }
                }
            }
            if (!found) {
                materials::DP_FAIL_REPORT();
                return;
            }
        }
        // 5. Sub-increments.
        std::int32_t n = static_cast<std::int32_t>(20 * std::sqrt(2 * k * f_trial) / k + 1);
        n = std::min(n, kMaxSubincrements);
        for (auto& v : w.de) v *= (1 - r) / n;
        for (std::int32_t sub = 0; sub < n; ++sub) {
            kw.stress = sigma;
            DRUCKER_3D_TANGENT();
            w.ds = times(kw.tangent, w.de);
            for (std::size_t i = 0; i < 6; ++i) sigma[i] += w.ds[i];
            double dep = 0;
            materials::PLAS_BACKSTRESS_UPDATE(w.de, w.ds, dep, 3, 6, 0);
            ep += dep;
            Vec6 s{};
            double mean = 0, root = 0;
            if (std::abs(dp_function(sigma, k, &s, &mean, &root)) <= kOnSurface) continue;
            // Back to the surface along n = alpha (1, 1, 1, 0, 0, 0) + s / (2 sqrt(J2)).
            const double J2 = root * root;
            const double cs = k - 3 * alpha * mean;
            const double Lp = 0.25 - 9 * std::pow(alpha, 4);
            const double Np = -3 * alpha * alpha * cs - 0.5 * root;
            const double Cp = J2 - cs * cs;
            const double dp = Np * Np - Lp * Cp;
            bool returned = false;
            if (Lp != 0 && dp >= 0 && root != 0) {
                for (const double P : {-(Np + std::sqrt(dp)) / Lp, (std::sqrt(dp) - Np) / Lp}) {
                    Vec6 trial{};
                    for (std::size_t i = 0; i < 6; ++i) trial[i] = sigma[i] - P * ((i < 3 ? alpha : 0.0) + 0.5 / root * s[i]);
                    if (std::abs(dp_function(trial, k)) <= kOnSurface) {
                        sigma = trial;
                        returned = true;
                        break;
                    }
                }
            }
            // Neither root lands: the apex of the cone (a cone exists only
            // for alpha > 0; without friction the stress is kept).
            if (!returned && alpha > 0) sigma = {k / (3 * alpha), k / (3 * alpha), k / (3 * alpha), 0, 0, 0};
        }
        // 6. The plastic strain of the step against its limit.
        check_increment(ep - ep0);
        if (auto_stepping() && failed()) return;
    }
    kw.stress = sigma;
    state_to_record();
    // 7. Tail.
    if (stress_pass()) {
        plastic_output(ep);
        double r = 0;
        const std::array<double, 1> constants{alpha};
        materials::GP_SCALAR_STORE(r, k, sigma, constants, kw.point_no, flag, 6, 6, 1);
        return;
    }
    if (iteration() > 0) return;
    Vec6 strain = kw.strain;
    history(k, ep, 0.0, flag, 2, strain, sigma);
    if (flag == 2 && !elastic_step_predictor()) DRUCKER_3D_TANGENT();
    else if (flag == 2) kw.tangent = w.D_el;
}

} // namespace solver::elements
