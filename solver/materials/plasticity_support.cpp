#include "solver/materials/plasticity_support.h"

#include <cmath>

#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/materials/input_notes.h"
#include "solver/materials/material_records.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/temperature_data.h"

namespace solver::materials {

namespace {

// The material's temperature-dependence code as the element routine left it;
// 0 without temperature loading.
std::int32_t temperature_flag() {
    if (modeldb::ANALYSIS_CONTROL.temperature_load == 0) return 0;
    return driver::STEP_RESET.material_temp_word;
}

double hardening_modulus(double E, double Et) {
    if (E - Et == 0) LSTRAIN_MSG(1);
    return E * Et / (E - Et);
}

} // namespace

void PLAS_TEMP_INIT(std::span<double, 4>) {
    auto& ps = PLAS_TEMP_STATE;
    const std::int32_t flag = temperature_flag();
    if (flag > 0) common::stop_not_built("the temperature-dependent plastic properties (PLAS_TEMP_INIT)");
    ps.Ta = ps.Tb = ps.Tc = 0;
    ps.cached_T = ps.cached_dT = ps.T0 = -1e8;
    ps.temp_kind = flag;
}

void PLAS_TEMP_RATES(std::span<const double, 4> a, std::span<const double, 4> b, double TA, double TB) {
    auto& ps = PLAS_TEMP_STATE;
    ps.T0 = TA;
    const double span = TB - TA;
    ps.dT = span;
    if (std::abs(span) <= 1e-8 || temperature_flag() == 0) {
        ps.temp_kind = 0;
        ps.E_rate = ps.nu_rate = ps.yield_rate = ps.Et_rate = 0;
        return;
    }
    ps.E_rate = (b[0] - a[0]) / span;
    ps.yield_rate = (b[1] - a[1]) / span;
    ps.Et_rate = (b[2] - a[2]) / span;
    ps.nu_rate = (b[3] - a[3]) / span;
    ps.temp_kind = (ps.E_rate != 0 || ps.nu_rate != 0) ? 2 : (ps.yield_rate != 0 || ps.Et_rate != 0) ? 1 : 0;
}

std::int32_t PLAS_PROPS_AT_TEMP(std::span<const double, 4> props, double T, double dT) {
    auto& ps = PLAS_TEMP_STATE;
    if (T != ps.cached_T) {
        ps.cached_T = T;
        const double d = ps.T0 <= -1e8 ? 0.0 : T - ps.T0;
        ps.E_T = props[0] + ps.E_rate * d;
        ps.yield = props[1] + ps.yield_rate * d;
        ps.Et = props[2] + ps.Et_rate * d;
        ps.nu_T = props[3] + ps.nu_rate * d;
        ps.G_T = ps.E_T / (2 * (1 + ps.nu_T));
        ps.lambda_T = 2 * ps.G_T * ps.nu_T / (1 - 2 * ps.nu_T);
        const auto& curve = MATL_CURVE_WORK;
        if (curve.n >= 2) {
            std::int32_t segment = 0;
            SS_CURVE_LOOKUP(curve.s[0], 0.0, ps.Et, segment, 0);
        }
        ps.cached_dT = -1e8;
    } else if (dT == ps.cached_dT) {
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
    PLAS_HARD_MODULUS(0, 0);
    return ps.temp_kind;
}

std::int32_t PLAS_HARD_MODULUS(std::int32_t hold, std::int32_t rule) {
    auto& ps = PLAS_TEMP_STATE;
    if (hold >= 1) {
        ps.Et_end = ps.Et;
        ps.Et_rate = 0;
    }
    ps.H_a = hardening_modulus(ps.E_T, ps.Et);
    ps.H_b = hardening_modulus(ps.E, ps.Et_end);
    ps.H_rate = ps.temp_kind < 1 || ps.dT == 0 ? 0.0 : (ps.H_b - ps.H_a) / ps.dT;
    if (rule == 0) ps.hardening_factor = 1 + ps.H_b / (3 * ps.G);
    else if (rule == 1) ps.hardening_factor = 1 + ps.H_b / ps.E;
    ps.two_thirds_H = 2.0 / 3.0 * ps.H_b;
    return rule;
}

void PLAS_BACKSTRESS_UPDATE(std::span<const double> de, std::span<const double> ds, double& dep,
                            std::int32_t dimension_kind, std::int32_t n, std::int32_t variation) {
    if (variation == 2) common::stop_not_built("the temperature terms of the plastic strain (PLAS_BACKSTRESS_UPDATE)");
    auto& ps = PLAS_TEMP_STATE;
    // The elastic strain of the stress increment at the point's E and nu.
    const double saved_E = ps.E, saved_nu = ps.nu, saved_G = ps.G;
    ps.E = ps.E_T, ps.nu = ps.nu_T, ps.G = ps.G_T;
    std::array<double, 6> el{};
    PLAS_BACKSTRESS_ADD(el, ds, dimension_kind, n, 0);
    ps.E = saved_E, ps.nu = saved_nu, ps.G = saved_G;
    double normal = 0, shear = 0;
    for (std::int32_t i = 0; i < n && i < 6; ++i) {
        const double p = de[static_cast<std::size_t>(i)] - el[static_cast<std::size_t>(i)];
        ps.ep[static_cast<std::size_t>(i)] += p;
        const bool is_shear = dimension_kind == 2 ? i == 2 : i >= 3;
        (is_shear ? shear : normal) += p * p;
    }
    dep = std::sqrt((normal + 0.5 * shear) / 1.5);
}

void PLAS_YIELD_AT_END(double&, double, double, std::int32_t) {
    common::stop_not_built("the yield stress at the end temperature (PLAS_YIELD_AT_END)");
}
void RATIOT(double&, double) { common::stop_not_built("the elastic fraction with temperature-dependent yield (RATIOT)"); }
void PLAS_SUBSTEP(std::span<double>, std::span<const double>, std::span<double>, double&, double&, double,
                  std::int32_t&, std::int32_t, std::int32_t) {
    common::stop_not_built("the temperature-consistent elastic sub-step (PLAS_SUBSTEP)");
}
void PLAS_TANGENT(std::span<double>, std::span<const double>, std::span<const double>, std::span<const double>,
                  double, double, std::int32_t&, std::int32_t, std::int32_t) {
    common::stop_not_built("the temperature terms of the stress increment (PLAS_TANGENT)");
}
void PLAS_STATE_UPDATE(std::span<double>, std::span<const double>, double&, std::int32_t, std::int32_t, double&) {
    common::stop_not_built("the hardening bookkeeping of temperature-dependent points (PLAS_STATE_UPDATE)");
}
void LODE_SHAPE_FACTOR(double, double, std::span<double>, std::span<const double>, std::int32_t) {
    common::stop_not_built("the Tresca yield surface (LODE_SHAPE_FACTOR)");
}
void OMEGA_RATIO(double&, std::span<const double>, std::span<const double>, std::span<const double>, double, double,
                 double, double, std::int32_t, std::int32_t) {
    common::stop_not_built("the Tresca yield surface (OMEGA_RATIO)");
}

} // namespace solver::materials
