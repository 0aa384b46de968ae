/*
 * Supplies the temperature-dependent side of elastic-plastic stress updates: material constants at
 * both ends of a temperature span, the stress change their variation causes, and the plastic
 * strain of a sub-step. The routines communicate mainly through shared records, so call order
 * matters. PLAS_TEMP_INIT sets temperatures and empties the cache, PLAS_TEMP_RATES derives the
 * slopes, and PLAS_PROPS_AT_TEMP evaluates the constants. The coefficients, thermal vectors and
 * stress corrections are then built from those values in that order. The strain routines come
 * last, because they read the end-of-span moduli and the thermal stress left behind by the earlier
 * steps.
 */
#include "solver/materials/plasticity_support.h"

#include <algorithm>
#include <cmath>

#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/input_notes.h"
#include "solver/materials/material_records.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/temperature_data.h"

namespace solver::materials {

namespace {

// The material's temperature-dependence code as the element routine left it;
// 0 without temperature loading.
std::int32_t temperature_flag() {
    if (modeldb::ANALYSIS_CONTROL.temperature_load == 0) return 0;
    return driver::STEP_RESET.material_temp_word;
}

// H = E Et / (E - Et). A tangent modulus equal to E has no hardening modulus:
// the run ends with the modulus message instead of dividing by zero.
double hardening_modulus(double E, double Et) {
    if (E - Et == 0) LSTRAIN_MSG(1);
    // With E = 200000 and Et = 20000 this gives 4e9 / 180000 = 22222. Et = 0 gives H = 0, so the
    // yield stress does not grow with plastic strain.
    return E * Et / (E - Et);
}

bool kinematic() { return elements::ELEM_SHAPE_TABLES.HARDENING_KIND == 1; }
bool tresca() { return driver::STEP_RESET.TRESCA_SWITCH == 1; }
double lode_factor() { return driver::STEP_RESET.shape_factor; }
double beta() { return elements::ELEM_SHAPE_TABLES.KINEMATIC_SHARE; }
std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

// Is component i (from 0) of state kind `kind` a shear component?
bool is_shear(std::int32_t kind, std::int32_t i) {
    // Plane states are ordered xx, yy, xy, zz, so index 2 is the shear and index 3 is a normal
    // component. Kind 4 keeps that order and adds shears at 4 and 5.
    if (kind == 2) return i == 2;
    if (kind == 3) return i >= 3;
    if (kind == 4) return i == 2 || i >= 4;
    return false;
}

// s:t with shear products doubled (one component: 1.5 s t).
double contract(std::span<const double> s, std::span<const double> t, std::int32_t kind, std::int32_t n) {
    if (kind == 1) return 1.5 * s[0] * t[0];
    double sum = 0;
    for (std::int32_t i = 0; i < n; ++i) sum += (is_shear(kind, i) ? 2.0 : 1.0) * s[at(i)] * t[at(i)];
    return sum;
}

// The relative deviator of the state kind as POINT_STRESS keeps it: the
// first entry (uniaxial), the four plane components or the six solid ones.
std::span<const double> eta_of(std::int32_t kind) {
    // The span is a view of shared state, not a copy. A later write to POINT_STRESS.eta shows
    // through it, so eta must be filled before the thermal routines run.
    const auto& eta = POINT_STRESS.eta;
    return std::span<const double>(eta.data(), kind == 1 ? 1 : kind == 2 ? 4 : 6);
}

// Elastic strains of s at E, nu, G of the end of the span (state kinds 1-3).
void compliance(std::span<double> e, std::span<const double> s, std::int32_t kind, std::int32_t n) {
    const auto& ps = PLAS_TEMP_STATE;
    // The uniaxial property routine sets no G, so a zero G is replaced by the isotropic value from
    // E and nu.
    const double E = ps.E, nu = ps.nu, G = ps.G != 0 ? ps.G : E / (2 * (1 + nu));
    if (kind == 1) {
        e[0] = s[0] / E;
    } else if (kind == 2) {
        e[0] = (s[0] - nu * (s[1] + s[3])) / E;
        e[1] = (s[1] - nu * (s[0] + s[3])) / E;
        // Shear strain is the engineering value s / G, twice the tensor component. PLAS_EQV_STRAIN
        // and PLAS_STATE_UPDATE halve their shear terms to match.
        e[2] = s[2] / G;
        e[3] = (s[3] - nu * (s[0] + s[1])) / E;
    } else if (kind == 3) {
        e[0] = (s[0] - nu * (s[1] + s[2])) / E;
        e[1] = (s[1] - nu * (s[0] + s[2])) / E;
        e[2] = (s[2] - nu * (s[0] + s[1])) / E;
        for (std::int32_t i = 3; i < n && i < 6; ++i) e[at(i)] = s[at(i)] / G;
    }
}

// dsy/dT by the hardening kind and yield form (kept for other forms).
void yield_slope(double eq, double ep, std::int32_t form) {
    const auto& ps = PLAS_TEMP_STATE;
    auto& st = PLAS_STEP_TERMS;
    const double rx = std::sqrt(lode_factor());
    const std::int32_t hk = elements::ELEM_SHAPE_TABLES.HARDENING_KIND;
    if (hk == 1) {
        // Only the isotropic share 1 - beta of the hardening moves the yield stress. With beta = 1
        // the slope is just yield_rate, and the remaining hardening goes to the back stress.
        st.dsy_dT = ep * ps.H_rate * (1 - beta()) * rx + ps.yield_rate;
    } else if (hk == 0) {
        // Form 0 is the temperature derivative of eq^2 = yield^2 + 2 H ep, hence the division by
        // eq, which must not be zero. Form 1 is linear in ep and needs no division.
        if (form == 0) st.dsy_dT = (ps.yield * ps.yield_rate + ep * ps.H_rate) / eq;
        else if (form == 1) st.dsy_dT = ep * ps.H_rate * rx + ps.yield_rate;
    }
}

// The hardening slope term by the hardening kind and yield form.
void hardening_slope(double eq, std::int32_t form) {
    const auto& ps = PLAS_TEMP_STATE;
    auto& st = PLAS_STEP_TERMS;
    const double rx = std::sqrt(lode_factor());
    const std::int32_t hk = elements::ELEM_SHAPE_TABLES.HARDENING_KIND;
    // Unlike yield_slope, which keeps the old value for an unknown form, this sets the slope to 0
    // when no case matches. Form 0 takes H at the start of the span, the other cases H at its end.
    if (hk == 1) st.slope = (1 - beta()) * ps.H_b * rx;
    else if (hk == 0 && form == 0) st.slope = ps.H_a / eq;
    else if (hk == 0 && form == 1) st.slope = rx * ps.H_b;
    else st.slope = 0;
}

} // namespace

void PLAS_TEMP_INIT(std::span<double, 4> props) {
    auto& ps = PLAS_TEMP_STATE;
    auto& mp = MAT_POINT_STATE;
    // A large placeholder keeps the divisions by eq_stress finite until a real equivalent stress
    // is stored.
    PLAS_STEP_TERMS.eq_stress = 1e8;
    const std::int32_t flag = temperature_flag();
    if (flag <= 0) {
        ps.Ta = ps.Tb = ps.Tc = 0;
        mp.Ta = mp.Tb = mp.Tc = 0;
        // -1e8 marks an empty entry. As cached_T it forces the next property call to recompute,
        // and as T0 it makes that call use the quadruple without a temperature offset.
        ps.cached_T = ps.cached_dT = ps.T0 = -1e8;
        ps.temp_kind = flag;
        return;
    }
    // The element's temperatures (kind 1: the average over its nodes).
    double Tcur = 0, dT = 0;
    elements::ELEM_NODAL_AVG(Tcur, {}, 1, 0);
    elements::ELEM_NODAL_AVG(dT, {}, 1, 1);
    // The sign and everything above the last four digits are dropped, so -20003 selects set 3.
    const std::int32_t set = std::abs(elements::CUR_GROUP.material_set) % 10000;
    const auto at_temperature = [&](double T, std::span<double, 4> q) {
        // The curve numbers do not follow the quadruple's order: 4 scales the yield stress, 5 the
        // tangent modulus and 3 nu. The factors multiply the table entries and start at 1, so a
        // factor left alone keeps the table value.
        double f1 = 1, f3 = 1, f4 = 1, f5 = 1;
        MAT_PROP_AT_TEMP(f1, T, set, 1);
        MAT_PROP_AT_TEMP(f3, T, set, 3);
        MAT_PROP_AT_TEMP(f4, T, set, 4);
        MAT_PROP_AT_TEMP(f5, T, set, 5);
        q[0] = f1 * prop_entry(SLOT_EX, set);
        q[1] = f4 * prop_entry(SLOT_YIELD, set);
        q[2] = f5 * prop_entry(SLOT_TANGENT, set);
        q[3] = f3 * prop_entry(SLOT_NUXY, set);
    };
    const bool first_formation = equations::ELEM_LOOP.ITER_COUNT <= 0 && driver::STEP_STATE.STRESS_PASS_KIND <= 0;
    if (!first_formation) {
        // Equilibrium iterations and output passes: the span of the step's
        // last temperature change, ending at the current temperature.
        mp.Tb = Tcur;
        // The incoming quadruple must be saved here, because the last statement of this routine
        // overwrites props with the values at Ta. With Tcur = 120 and dT = 20 the span runs from
        // 100 to 120.
        std::copy(props.begin(), props.end(), mp.props_b.begin());
        mp.Ta = Tcur - dT;
    } else {
        // The step's first stiffness formation: from the start of the step to
        // the current temperature, through the intermediate one.
        double Tstart = 0;
        // With a start temperature of 80, a current one of 120 and dT = 20, this gives Ta = 80, Tb
        // = 100 and Tc = 120. The incoming quadruple belongs to Tc, so the one at Tb has to be
        // evaluated separately.
        elements::ELEM_NODAL_AVG(Tstart, {}, 1, 2);
        mp.Ta = Tstart;
        std::copy(props.begin(), props.end(), mp.props_c.begin());
        mp.Tc = Tcur;
        mp.Tb = Tcur - dT;
        at_temperature(mp.Tb, mp.props_b);
    }
    ps.Ta = mp.Ta, ps.Tb = mp.Tb, ps.Tc = mp.Tc;
    ps.cached_T = ps.cached_dT = ps.T0 = -1e8;
    ps.temp_kind = flag;
    at_temperature(mp.Ta, props);
}

void PLAS_TEMP_RESET(std::int32_t flag) {
    // Only the cache and the kind change. The rates from the last PLAS_TEMP_RATES call stay in
    // place and still act on a nonzero dT.
    auto& ps = PLAS_TEMP_STATE;
    ps.cached_T = ps.cached_dT = ps.T0 = -1e8;
    ps.temp_kind = flag;
}

void PLAS_TEMP_RATES(std::span<const double, 4> a, std::span<const double, 4> b, double TA, double TB) {
    auto& ps = PLAS_TEMP_STATE;
    // T0 becomes the reference from which PLAS_PROPS_AT_TEMP interpolates. The cache is not
    // emptied here, so new rates need an emptied cache first, or a repeated T returns values built
    // with the old rates.
    ps.T0 = TA;
    const double span = TB - TA;
    ps.dT = span;
    const std::int32_t flag = temperature_flag();
    // A span this small would turn rounding differences into huge rates. For a normal span, E
    // falling from 200000 at 100 degrees to 198000 at 120 gives E_rate = -100 per degree.
    if (std::abs(span) <= 1e-8 || flag == 0) {
        ps.temp_kind = 0;
        ps.E_rate = ps.nu_rate = ps.yield_rate = ps.Et_rate = 0;
    } else {
        ps.E_rate = (b[0] - a[0]) / span;
        ps.yield_rate = (b[1] - a[1]) / span;
        ps.Et_rate = (b[2] - a[2]) / span;
        ps.nu_rate = (b[3] - a[3]) / span;
        // Kind 2 means the elastic constants vary, so a moduli-change stress is needed. Kind 1
        // means only the yield stress or tangent modulus varies, and 0 means nothing does.
        ps.temp_kind = (ps.E_rate != 0 || ps.nu_rate != 0) ? 2 : (ps.yield_rate != 0 || ps.Et_rate != 0) ? 1 : 0;
    }
    // Without variation the thermal vectors are cleared, so that values from an earlier point
    // cannot enter this one.
    if (flag > 0 && ps.temp_kind == 0) {
        MAT_POINT_STATE.dsig_theta.fill(0.0);
        MAT_POINT_STATE.deta_theta.fill(0.0);
    }
}

std::int32_t PLAS_PROPS_AT_TEMP(std::span<const double, 4> props, double T, double dT) {
    auto& ps = PLAS_TEMP_STATE;
    if (T != ps.cached_T) {
        ps.cached_T = T;
        // With T0 = 100, T = 110 and E_rate = -100, E_T becomes 200000 - 1000 = 199000.
        const double d = ps.T0 <= -1e8 ? 0.0 : T - ps.T0;
        ps.E_T = props[0] + ps.E_rate * d;
        ps.yield = props[1] + ps.yield_rate * d;
        ps.Et = props[2] + ps.Et_rate * d;
        ps.nu_T = props[3] + ps.nu_rate * d;
        ps.G_T = ps.E_T / (2 * (1 + ps.nu_T));
        // nu must stay below 0.5, where the denominator 1 - 2 nu vanishes.
        ps.lambda_T = 2 * ps.G_T * ps.nu_T / (1 - 2 * ps.nu_T);
        const auto& curve = MATL_CURVE_WORK;
        if (curve.n >= 2) {
            std::int32_t segment = 0;
            SS_CURVE_LOOKUP(curve.s[0], 0.0, ps.Et, segment, 0);
        }
        // A new T invalidates the end-of-span values too, even if dT is the same as in the last
        // call.
        ps.cached_dT = -1e8;
    } else if (dT == ps.cached_dT) {
        // Both keys match, so the stored constants stand. A change of LODE_STATE.k alone does not
        // reach the hardening factor this way; that takes a direct PLAS_HARD_MODULUS call.
        return ps.temp_kind;
    }
    ps.cached_dT = dT;
    if (ps.temp_kind > 1) {
        ps.E = ps.E_T + ps.E_rate * dT;
        ps.nu = ps.nu_T + ps.nu_rate * dT;
    } else {
        ps.E = ps.E_T;
        ps.nu = ps.nu_T;
    }
    ps.G = ps.E / (2 * (1 + ps.nu));
    ps.lambda = 2 * ps.G * ps.nu / (1 - 2 * ps.nu);
    ps.Et_end = ps.Et + ps.Et_rate * dT;
    // This must come last, since it reads the moduli at both ends, G and cached_dT.
    PLAS_HARD_MODULUS(0, 0);
    return ps.temp_kind;
}

std::int32_t PLAS_PROPS_AT_TEMP_1D(std::span<const double, 4> props, double T, double dT) {
    auto& ps = PLAS_TEMP_STATE;
    // Both property routines share this cache, but this one leaves nu, G and lambda untouched.
    // Changing from it to the multi-axial form at the same T needs the cache emptied in between.
    if (T != ps.cached_T) {
        ps.cached_T = T;
        const double d = ps.T0 <= -1e8 ? 0.0 : T - ps.T0;
        ps.E_T = props[0] + ps.E_rate * d;
        ps.yield = props[1] + ps.yield_rate * d;
        ps.Et = props[2] + ps.Et_rate * d;
    }
    ps.cached_dT = dT;
    ps.E = ps.E_T + ps.E_rate * dT;
    ps.Et_end = ps.Et + ps.Et_rate * dT;
    PLAS_HARD_MODULUS(0, 1);
    return ps.temp_kind;
}

std::int32_t PLAS_HARD_MODULUS(std::int32_t hold, std::int32_t rule) {
    auto& ps = PLAS_TEMP_STATE;
    // Holding Et freezes only the tangent modulus. H can still differ between the ends through E.
    if (hold >= 1) {
        ps.Et_end = ps.Et;
        ps.Et_rate = 0;
    }
    ps.H_a = hardening_modulus(ps.E_T, ps.Et);
    ps.H_b = hardening_modulus(ps.E, ps.Et_end);
    // A zero or empty temperature step gives rate 0, which avoids dividing by zero or by the -1e8
    // marker.
    ps.H_rate = ps.temp_kind < 1 || ps.cached_dT == 0 || ps.cached_dT <= -1e8 ? 0.0 : (ps.H_b - ps.H_a) / ps.cached_dT;
    // With H_b = 22222, E = 200000, G = 76923 and k = 1, rule 0 gives 1.096 and rule 1 gives
    // 1.111. Another rule value keeps the previous factor, which is still copied to F.
    if (rule == 0) ps.hardening_factor = 1 + ps.H_b / (3 * ps.G * LODE_STATE.k);
    else if (rule == 1) ps.hardening_factor = 1 + ps.H_b / ps.E;
    PLAS_STEP_TERMS.F = ps.hardening_factor;
    ps.two_thirds_H = 2.0 / 3.0 * ps.H_b;
    return rule;
}

void PLAS_ELASTIC_COEFS(double eq, double ep, std::int32_t form, std::int32_t mode) {
    const auto& ps = PLAS_TEMP_STATE;
    auto& mp = MAT_POINT_STATE;
    auto& st = PLAS_STEP_TERMS;
    const double E = ps.E_T, nu = ps.nu_T;
    const double dG = ps.G - ps.G_T, dl = ps.lambda - ps.lambda_T;
    // The coefficients give the stress change when the moduli change at fixed elastic strain: c1
    // acts on a component's own normal stress, c2 on the other two and c3 on shear. If E falls by
    // 1 percent at constant nu, then c1 = c3 = -0.01 and c2 = 0.
    mp.c1 = dl * (1 - 2 * nu) / E + 2 * dG / E;
    mp.c2 = dl * (1 - 2 * nu) / E - 2 * dG * nu / E;
    mp.c3 = dG / ps.G_T;
    // An elastic step needs no hardening terms, so this returns before eq, F or kin_norm is read.
    if (mode == 1) {
        st.slope = 0;
        mp.e0 = mp.e1 = 0;
        return;
    }
    const double w = mp.c3 / st.F * LODE_STATE.m;
    const std::int32_t hk = elements::ELEM_SHAPE_TABLES.HARDENING_KIND;
    // The kinematic factor projects the deviatoric stress on the relative one. With no back stress
    // and eq^2 = 1.5 eta:eta it becomes 1, which is the isotropic case.
    if (hk == 1) mp.e0 = tresca() ? w : 1.5 * st.kin_norm / (eq * eq) * w;
    else mp.e0 = w;
    yield_slope(eq, ep, form);
    hardening_slope(eq, form);
    // This is the yield change over the span relative to eq, reduced by the hardening factor.
    // yield_slope must run first, because it refreshes dsy_dT.
    mp.e1 = st.dsy_dT * ps.cached_dT / eq / st.F;
    if (tresca()) {
        const double r = eq / LODE_STATE.sigma_T;
        mp.e1 *= r * r;
    }
}

void PLAS_YIELD_UPDATE_1D(double eq, double ep, std::int32_t form, std::int32_t mode) {
    // Under isotropic hardening with form 0 both slopes divide by eq, so it must be nonzero.
    if (mode != 2) yield_slope(eq, ep, form);
    if (mode == 1) return;
    hardening_slope(eq, form);
}

void PLAS_YIELD_AT_END(double& out, double yield, double ep, std::int32_t form) {
    const auto& ps = PLAS_TEMP_STATE;
    // Called only for its update of dsy_dT; the result below does not depend on it. With yield
    // 250, rate -0.5 and a step of 10 degrees, out is 245.
    yield_slope(PLAS_STEP_TERMS.eq_stress, ep, form);
    const double dT = ps.cached_dT <= -1e8 ? 0.0 : ps.cached_dT;
    out = yield + ps.yield_rate * dT;
}

void PLAS_THERMAL_VECTORS(std::span<const double> sigma, std::int32_t kind, std::int32_t n, std::int32_t mode) {
    auto& mp = MAT_POINT_STATE;
    // Clearing first means that the cases skipped below leave zeros, which can be added or
    // subtracted without further tests.
    for (std::int32_t i = 0; i < n && i < 6; ++i) mp.dsig_theta[at(i)] = mp.deta_theta[at(i)] = 0;
    if (PLAS_TEMP_STATE.temp_kind == 2) {
        auto& d = mp.dsig_theta;
        if (kind == 1) {
            d[0] = mp.c1 * sigma[0];
        } else {
            // Normal components: positions 1, 2, 4 (plane and shell) or 1-3.
            const std::array<int, 3> normals = kind == 3 ? std::array<int, 3>{0, 1, 2} : std::array<int, 3>{0, 1, 3};
            // Plane and shell states read sigma[3] whatever n is, so the span must hold at least
            // four entries.
            const double sum = sigma[at(normals[0])] + sigma[at(normals[1])] + sigma[at(normals[2])];
            for (int i : normals) d[at(i)] = mp.c1 * sigma[at(i)] + mp.c2 * (sum - sigma[at(i)]);
            for (std::int32_t i = 0; i < n && i < 6; ++i)
                if (is_shear(kind, i)) d[at(i)] = mp.c3 * sigma[at(i)];
        }
    }
    if (mode == 1 || kind == 4) return;
    const auto eta = eta_of(kind);
    // e1 follows the change of the yield stress and e0 the change already made by the shear
    // modulus, so their difference is the remaining radial scaling of the relative deviator.
    const double f = mp.e1 - mp.e0;
    for (std::size_t i = 0; i < eta.size() && i < static_cast<std::size_t>(n); ++i) mp.deta_theta[i] = f * eta[i];
}

std::int32_t PLAS_THERMAL_CORRECT(std::span<double> sigma, std::span<const double> sigma_ref,
                                  std::span<const double> alpha, std::span<double> zvec, double eq, double ep,
                                  std::int32_t form, std::int32_t plane_flag, std::int32_t kind, std::int32_t n,
                                  std::int32_t mode) {
    auto& mp = MAT_POINT_STATE;
    // kin_norm has to be ready before PLAS_ELASTIC_COEFS, which reads it only for kinematic
    // hardening without Tresca. Back stress plus eta restores the deviatoric stress.
    if (mode == 2 && kinematic() && !tresca()) {
        std::array<double, 6> s{};
        const auto eta = eta_of(kind);
        for (std::size_t i = 0; i < eta.size() && i < static_cast<std::size_t>(n); ++i) s[i] = alpha[i] + eta[i];
        PLAS_STEP_TERMS.kin_norm = contract(eta, s, kind, std::min<std::int32_t>(n, static_cast<std::int32_t>(eta.size())));
    }
    PLAS_ELASTIC_COEFS(eq, ep, form, mode);
    PLAS_THERMAL_VECTORS(sigma_ref, kind, n, mode);
    std::int32_t count = n;
    if ((kind == 2 && plane_flag == 2) || kind == 4) {
        auto& ds = mp.dsig_theta;
        auto& dn = mp.deta_theta;
        // The zz terms are taken out so that the thickness stress stays unchanged, and their
        // effect is passed to the in-plane components.
        const double dz = ds[3], az = dn[3];
        if (driver::HIST_BUFFER.LARGE_STRAIN_WORD == 0) {
            const auto& a = mp.condense;
            for (int i = 0; i < 3; ++i) {
                ds[at(i)] -= dz * a[at(i)];
                dn[at(i)] -= az * a[at(i)];
            }
            // A zero diagonal leaves the thickness strain as it is instead of dividing by zero.
            if (mp.condense_diag != 0) zvec[3] -= (dz + az) / mp.condense_diag;
        } else {
            const auto& ps = PLAS_TEMP_STATE;
            const double l2g = ps.lambda + 2 * ps.G;
            // lambda / (lambda + 2G) equals nu / (1 - nu), or 0.4286 for nu = 0.3. Only xx and yy
            // are corrected, since shear does not couple to the thickness strain.
            const double k = ps.lambda / l2g;
            for (int i = 0; i < 2; ++i) {
                ds[at(i)] -= dz * k;
                dn[at(i)] -= az * k;
            }
            zvec[3] -= (dz + az) / l2g;
        }
        // Stopping at three components keeps the condensed zz entry out of the sum below.
        count = 3;
    } else if (n < 1) {
        return n;
    }
    for (std::int32_t i = 0; i < count && i < 6; ++i) sigma[at(i)] += mp.dsig_theta[at(i)] + mp.deta_theta[at(i)];
    // The shears at 4 and 5 lie beyond the skipped zz entry, so they need their own loop.
    if (kind == 4)
        for (int i = 4; i < 6 && i < n; ++i) sigma[at(i)] += mp.dsig_theta[at(i)] + mp.deta_theta[at(i)];
    return count;
}

void PLAS_ELASTIC_STRAIN(std::span<double> elastic, std::span<const double> sigma, std::int32_t kind,
                         std::int32_t n, std::int32_t variation) {
    std::array<double, 6> s{};
    const auto& dt = MAT_POINT_STATE.dsig_theta;
    // dsig_theta must belong to the same span and stress as sigma, so PLAS_THERMAL_VECTORS has to
    // run before this for variation kind 2. The subtraction works on a local copy and leaves sigma
    // as it was.
    for (std::int32_t i = 0; i < n && i < 6; ++i) s[at(i)] = sigma[at(i)] - (variation == 2 ? dt[at(i)] : 0.0);
    compliance(elastic, s, kind, n);
}

void PLAS_EQV_STRAIN(std::span<const double> strain, std::span<const double> sigma, double& value,
                     std::int32_t kind, std::int32_t n, std::int32_t variation) {
    auto& slots = TENSOR_WORK.A;
    // The elastic strains overwrite TENSOR_WORK.A before strain is read, so the caller must not
    // pass that array as strain.
    if (kind >= 1 && kind <= 3) PLAS_ELASTIC_STRAIN(slots, sigma, kind, n, variation);
    if (kind == 1) {
        value = std::abs(strain[0] - slots[0]);
    } else if (kind == 2 || kind == 3) {
        double normal = 0, shear = 0;
        for (std::int32_t i = 0; i < n && i < 6; ++i) {
            const double p = strain[at(i)] - slots[at(i)];
            (is_shear(kind, i) ? shear : normal) += p * p;
        }
        // Plastic strains 0.01, -0.005, -0.005 have a square sum of 1.5e-4, giving exactly 0.01.
        // The result is never negative, so it carries no loading direction.
        value = std::sqrt(2.0 / 3.0 * (normal + 0.5 * shear));
    } else {
        // Here value is input as well as output: 1.5e-4 on entry becomes 0.01.
        value = std::sqrt(value / 1.5);
    }
}

double PLAS_EQV_STRAIN_INC(std::span<const double> de, std::span<const double> ds, std::int32_t variation,
                           std::int32_t kind, std::int32_t n) {
    auto& ps = PLAS_TEMP_STATE;
    // The sub-step's strain increment less the elastic strain of its stress
    // increment at the moduli of the end of the span (when E or nu vary, less
    // the stress change that the change of the moduli causes at fixed
    // strain), whose elastic strains PLAS_EQV_STRAIN leaves in TENSOR_WORK.
    double dep = 0;
    PLAS_EQV_STRAIN(de, ds, dep, kind, n, variation);
    const auto& el = TENSOR_WORK.A;
    // The components are summed with their signs across calls, so a second call for the same
    // sub-step would count its plastic strain twice.
    for (std::int32_t i = 0; i < n && i < 6; ++i) ps.ep[at(i)] += de[at(i)] - el[at(i)];
    PLAS_STEP_TERMS.dep = dep;
    return dep;
}

void PLAS_BACKSTRESS_UPDATE(std::span<const double> de, std::span<const double> ds, double& dep,
                            std::int32_t dimension_kind, std::int32_t n, std::int32_t variation) {
    // The kind, count and variation arguments change places in this call. They share one integer
    // type, so the compiler would not notice a wrong order.
    dep = PLAS_EQV_STRAIN_INC(de, ds, variation, dimension_kind, n);
}

void PLAS_SUBSTEP(std::span<double> eps, std::span<const double> sigma_ref, std::span<double> delta,
                  std::span<const double, 4> props, double r, double& ez, double& yield, double ep, std::int32_t form,
                  std::int32_t plane_flag, std::int32_t kind, std::int32_t n) {
    ez = 0;
    // A zero fraction leaves the strain, stress increment and yield stress untouched; only ez has
    // been reset.
    if (r == 0) return;
    auto& ps = PLAS_TEMP_STATE;
    // The properties at the temperature where the path meets the surface.
    PLAS_PROPS_AT_TEMP(props, ps.T0, ps.dT * r);
    PLAS_ELASTIC_COEFS(PLAS_STEP_TERMS.eq_stress, ep, form, 1);
    PLAS_THERMAL_VECTORS(sigma_ref, kind, n, 1);
    const std::int32_t m = std::min<std::int32_t>(n, 6);
    // The increment is scaled in place before its elastic strain is taken, so the caller gets back
    // only the elastic part of delta.
    for (std::int32_t i = 0; i < m; ++i) delta[at(i)] *= r;
    // The elastic part of the strain increment, which leaves the increment
    // for the plastic sub-increments.
    auto& slots = TENSOR_WORK.A;
    PLAS_ELASTIC_STRAIN(slots, delta, kind, m, ps.temp_kind);
    for (std::int32_t i = 0; i < m; ++i) eps[at(i)] -= slots[at(i)];
    if (plane_flag == 2 && kind == 2) ez = slots[3];
    PLAS_YIELD_AT_END(yield, yield, ep, form);
}

std::int32_t PLAS_TANGENT(std::span<double> dsig, std::span<const double> sigma, std::span<const double> back,
                          std::span<double> de, double yield, double ep, std::int32_t& mode, std::int32_t form,
                          std::int32_t plane_flag, std::int32_t kind, std::int32_t n, std::int32_t pass) {
    // The relative deviator of the stress for the radial term.
    auto& eta = POINT_STRESS.eta;
    // Clearing first leaves zeros in the entries that the state kind does not fill.
    eta.fill(0.0);
    if (kind == 3) {
        const double mean = (sigma[0] + sigma[1] + sigma[2]) / 3;
        for (int i = 0; i < 6; ++i) eta[at(i)] = sigma[at(i)] - (i < 3 ? mean : 0.0) - (kinematic() ? back[at(i)] : 0.0);
    } else if (kind == 2) {
        const double mean = (sigma[0] + sigma[1] + sigma[3]) / 3;
        // Index 2 is the shear, so the mean stress is not subtracted from it.
        for (int i = 0; i < 4; ++i) eta[at(i)] = sigma[at(i)] - (i != 2 ? mean : 0.0) - (kinematic() ? back[at(i)] : 0.0);
    } else if (kind == 1) {
        eta[0] = sigma[0] - (kinematic() ? back[0] : 0.0);
    }
    // The yield stress is passed as the equivalent stress and becomes a divisor in pass 2, so it
    // must be nonzero there. eta has to be complete by now, because the correction reads it from
    // POINT_STRESS.
    const std::int32_t count = PLAS_THERMAL_CORRECT(dsig, sigma, back, de, yield, ep, form, plane_flag, kind, n, pass);
    // The plastic sub-increments that carry temperature terms keep their
    // hardening bookkeeping temperature-consistent (PLAS_STATE_UPDATE).
    if (pass == 2 && PLAS_TEMP_STATE.temp_kind > 0) mode = 0;
    return count;
}

void PLAS_STATE_UPDATE(std::span<double> back, std::span<const double> de, std::span<const double> dsig,
                       std::int32_t variation, std::int32_t kind, std::int32_t n, double& dep) {
    // This comes first because the back stress shift below uses the accumulated plastic strain
    // including this sub-step.
    dep = PLAS_EQV_STRAIN_INC(de, dsig, variation, kind, n);
    // Under kinematic hardening the back stress follows the hardening modulus
    // over the sub-increment's temperature step: alpha = (2/3) beta H ep.
    const auto& ps = PLAS_TEMP_STATE;
    if (!kinematic() || ps.H_rate == 0 || ps.cached_dT <= -1e8) return;
    // With beta = 1, H_rate = -100 and a step of 5 degrees, f is -333.3, so a plastic strain of
    // 0.01 lowers the back stress by 3.33.
    const double f = 2.0 / 3.0 * beta() * ps.H_rate * ps.cached_dT;
    for (std::int32_t i = 0; i < n && i < 6 && static_cast<std::size_t>(i) < back.size(); ++i)
        back[at(i)] += f * ps.ep[at(i)] * (is_shear(kind, i) ? 0.5 : 1.0);
}
} // namespace solver::materials
