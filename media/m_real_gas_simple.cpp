// The simple real-gas component: Clausius-Clapeyron saturation pressure, a
// compressible liquid whose density grows by 1e-6 kg/m3 per Pa above the
// saturation pressure, an ideal-gas vapour and constant transport values.
#include <algorithm>
#include <cmath>

#include "media/m_real_gas.h"

namespace realgas {

namespace {
// std::clamp requires its lower bound not to exceed the upper one. Taking the smaller of the two
// limits keeps that true even if T_min were above T_max.
double clampT(const RealGasParams& P, double T) { return std::clamp(T, std::min(P.T_min, P.T_max), P.T_max); }
// The latent heat divided by the specific gas constant, which is the temperature scale in the
// Clausius-Clapeyron exponent.
double latent_factor(const RealGasParams& P) { return P.L_vap * P.M / kR; }
}  // namespace

// At T_ref the bracket is zero and the result is p_sat_ref. Outside the range the pressure stays
// at its value on the nearest limit.
double psat_simple(const RealGasParams& P, double T) {
    const double Tc = clampT(P, T);
    return P.p_sat_ref * std::exp(-(1 / Tc - 1 / P.T_ref) * latent_factor(P));
}

double dpsat_dT_simple(const RealGasParams& P, double T) {
    return P.p_sat_ref * std::exp(-(1 / T - 1 / P.T_ref) * latent_factor(P)) * latent_factor(P) / (T * T);
}

double vl_simple(const RealGasParams& P, double T) {
    const double t = clampT(P, T);
    return P.vl_poly[0] + P.vl_poly[1] * t + P.vl_poly[2] * t * t;
}

double dvl_dT_simple(const RealGasParams& P, double T) { return P.vl_poly[1] + 2 * P.vl_poly[2] * T; }

double vv_sat_simple(const RealGasParams& P, double T) { return kR * T / (P.M * psat_simple(P, T)); }

// The quotient rule applied to kR T / (M ps), where ps itself depends on the temperature.
double dvv_dT_simple(const RealGasParams& P, double T) {
    const double ps = psat_simple(P, T), dps = dpsat_dT_simple(P, T);
    return (ps - T * dps) * kR / (P.M * ps * ps);
}

// Integrates the cp polynomial from T_ref to T, so the result at T_ref is exactly h_ref.
double hl_simple(const RealGasParams& P, double T) {
    const double Tr = P.T_ref;
    const double* c = P.cp_poly;
    return P.h_ref + c[0] * (T - Tr) + c[1] * (T * T - Tr * Tr) / 2 + c[2] * (T * T * T - Tr * Tr * Tr) / 3;
}

double hv_simple(const RealGasParams& P, double T) { return hl_simple(P, T) + P.L_vap; }

double cp_simple(const RealGasParams& P, double T) { return P.cp_poly[0] + P.cp_poly[1] * T + P.cp_poly[2] * T * T; }

// Works in density and inverts at the end: a saturated volume of 0.001 is 1000 kg/m3, and 1e6 Pa
// above saturation makes it 1001.
double v_liq_simple(const RealGasParams& P, double p, double T) {
    return 1 / (1 / vl_simple(P, T) + (p - psat_simple(P, T)) / 1000000);
}

double v_gas_simple(const RealGasParams& P, double p, double T) { return kR * T / (P.M * p); }

// The bracket with its minus sign is v - T dv/dT of the volume polynomial. The linear term
// cancels, which leaves a[0] - a[2] T^2, the slope of the enthalpy with pressure.
double h_liq_simple(const RealGasParams& P, double p, double T) {
    const double* a = P.vl_poly;
    return hl_simple(P, T) - (p - psat_simple(P, T)) * (a[2] * T * T - a[0]);
}

double cp_liq_simple(const RealGasParams& P, double p, double T) {
    const double* a = P.vl_poly;
    const double ps = psat_simple(P, T);
    return cp_simple(P, T) - ((p - ps) - dpsat_dT_simple(P, T) * (a[2] * T * T - a[0])) * 2 * a[2] * T;
}

// A pressure equal to the saturation pressure counts as vapour.
double v_simple(const RealGasParams& P, double p, double T) {
    return psat_simple(P, T) < p ? v_liq_simple(P, p, T) : v_gas_simple(P, p, T);
}
double dvdT_simple(const RealGasParams& P, double p, double T) {
    return psat_simple(P, T) < p ? dvl_dT_simple(P, T) : kR / (P.M * p);
}
double dvdp_simple(const RealGasParams& P, double p, double T) {
    return psat_simple(P, T) < p ? 0.0 : -kR * T / (P.M * p * p);
}
// Uses the same strict comparison as v_simple, so volume and heat capacity change phase at the
// same pressure. A change to one test has to be made in all of them.
double cp_pt_simple(const RealGasParams& P, double p, double T) {
    return psat_simple(P, T) < p ? cp_liq_simple(P, p, T) : cp_simple(P, T);
}

double visc_l_simple(const RealGasParams& P) { return P.visc_l_coef; }
double visc_g_simple(const RealGasParams& P) { return P.visc_g_coef; }
double cond_l_simple(const RealGasParams& P) { return P.cond_l_coef; }
double cond_g_simple(const RealGasParams& P) { return P.cond_g_coef; }

// Limits the result to 1e20 on the positive side: 4 gives 0.25, while 0 and 1e-30 both give 1e20.
// Inputs from 1e20 upwards give exactly 0.
double SafeReciprocal(double x) {
    if (x >= 1e20) return 0;
    if (x != 0) {
        // A NaN input also reaches this point; its reciprocal fails the comparison below, so the
        // result is 1e20.
        const double r = 1 / x;
        if (r < 1e20) return r;
    }
    return 1e20;
}

}  // namespace realgas
