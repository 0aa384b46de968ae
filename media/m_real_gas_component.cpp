// The real-gas component on its own, from its equation of state: ideal-gas
// caloric terms, internal energy, enthalpy and heat capacities with the
// Redlich-Kwong departures, volume roots, the near-critical enthalpy rules,
// viscosity and conductivity correlations, the saturation temperature at a
// pressure, and the binodal point by Maxwell's equal-area rule.
#include <algorithm>
#include <cmath>

#include "media/host_services.h"
#include "media/m_real_gas.h"

namespace realgas {

namespace {
bool eos_on(const RealGasSubdomain& s) { return params(s).nEosOn == 1; }
// The near-critical band rules apply: equation of state on, tabulated type 5.
bool band_rules(const RealGasSubdomain& s) { return eos_on(s) && interp(s).nType == 5; }
double lerp(double x0, double y0, double x1, double y1, double x) {
    return x1 == x0 ? y0 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}
}  // namespace

// ---------------------------------------------------------------- ideal gas

double enth_id_rg(const RealGasSubdomain& sub, double T) {
    const RealGasParams& P = params(sub);
    // The fitted polynomial serves on T_min <= T < T_max. Outside it the enthalpy runs on as a
    // straight line whose slope is the end heat capacity, matching the constant that cp_id_rg
    // returns there, so enthalpy and heat capacity have to keep the same limits.
    if (T < P.T_min) return P.h_Tmin + P.cp_Tmin * (T - P.T_min);
    if (T >= P.T_max) return P.h_Tmax + P.cp_Tmax * (T - P.T_max);
    return poly_eval(T, P.n_h, P.h_poly);
}

double cp_id_rg(const RealGasSubdomain& sub, double T) {
    const RealGasParams& P = params(sub);
    if (T < P.T_min) return P.cp_Tmin;
    if (T >= P.T_max) return P.cp_Tmax;
    return poly_eval(T, P.n_cp, P.cp_poly);
}

// ---------------------------------------------------------------- departures

double inten_rg(const RealGasSubdomain& sub, double T, double v) {
    const RealGasParams& P = params(sub);
    const RealGasInterp& I = interp(sub);
    // The equation of state works in reduced variables, so v is divided by v_ci and T by Tc, and
    // the dimensionless departure is scaled back by pv_ci. With the equation off the departure is
    // zero and the next line leaves the ideal-gas energy h - R T.
    const double dep = eos_on(sub) ? RK_dpsi_T2(v / I.v_ci, T / P.Tc, sub) * I.pv_ci : 0.0;
    return dep + enth_id_rg(sub, T) - P.R_spec * T;
}

// Ideal-gas cp less R, plus the departure d/dT (T^2 dpsi/dT) from RK_d2psi_T scaled by the gas
// constant.
double cv_rg(const RealGasSubdomain& sub, double T, double v) {
    const RealGasParams& P = params(sub);
    const RealGasInterp& I = interp(sub);
    const double dep = eos_on(sub) ? RK_d2psi_T(v / I.v_ci, T / P.Tc, sub) * I.R_spec : 0.0;
    return cp_id_rg(sub, T) - P.R_spec + dep;
}

// Takes v before T, the reverse of inten_rg and cv_rg; both are doubles, so a swapped call still
// compiles. The reduced slope is brought back to dimensions by Pc / Tc.
double dpdt_rg(const RealGasSubdomain& sub, double v, double T) {
    if (!eos_on(sub)) return 0;
    const RealGasParams& P = params(sub);
    return RK_dpr_dTr(v / interp(sub).v_ci, T / P.Tc, sub) * P.Pc / P.Tc;
}

double dpdv_rg(const RealGasSubdomain& sub, double v, double T) {
    if (!eos_on(sub)) return 0;
    const RealGasParams& P = params(sub);
    return RK_dpr_dvr(v / interp(sub).v_ci, T / P.Tc, sub) * P.Pc / interp(sub).v_ci;
}

// Fills v in ascending order and returns how many entries count. With the equation on, entries
// past that count are zero, so callers must respect the count. A count of 2 can arise at a nearly
// zero pressure, where the largest root has gone to infinity.
int vol_roots_rg(const RealGasSubdomain& sub, double p, double T, double v[3]) {
    const RealGasParams& P = params(sub);
    if (!eos_on(sub)) {
        // Without an equation of state the ideal-gas volume is the only one.
        v[0] = v[1] = v[2] = P.R_spec * T / std::max(p, 1e-30);
        return 1;
    }
    const double vci = interp(sub).v_ci;
    const int n = RK_Phi_PrTr(p / P.Pc, T / P.Tc, sub, v);
    for (int i = 0; i < 3; ++i) v[i] *= vci;
    return n;
}

// The smallest volume root, which is the liquid one where three roots exist; with a single root it
// equals vol_last_rg.
double vol_first_rg(const RealGasSubdomain& sub, double p, double T) {
    double v[3];
    vol_roots_rg(sub, p, T, v);
    return v[0];
}

double vol_last_rg(const RealGasSubdomain& sub, double p, double T) {
    double v[3];
    const int n = vol_roots_rg(sub, p, T, v);
    // The roots ascend, so the last counted one is the vapour volume: a count of 3 picks v[2], 2
    // picks v[1], and 1 picks v[0], because the other entries may be zero.
    return v[n >= 2 ? n - 1 : 0];
}

// h = u + p v. The volume is taken as given, so the caller chooses the phase by passing the first
// or the last root for this p and T.
double enth_plain_rg(const RealGasSubdomain& sub, double p, double T, double v) { return inten_rg(sub, T, v) + p * v; }

double cp_plain_rg(const RealGasSubdomain& sub, double p, double T, double v) {
    (void)p;
    const double cv = cv_rg(sub, T, v);
    if (!eos_on(sub)) return cv;
    const double dpdt = dpdt_rg(sub, v, T);
    const double dpdv = dpdv_rg(sub, v, T);
    // dp/dv vanishes on the spinodal and at the critical point, where the next formula would
    // divide by zero; cv alone is returned there. On a stable branch dp/dv is negative, so the
    // correction adds to cv.
    if (dpdv == 0) return cv;
    return cv - T * dpdt * dpdt / dpdv;
}

// ---------------------------------------------------------------- near-critical rules

double enth_rg(const RealGasSubdomain& sub, double p, double T, double v, const SatFit* fit) {
    const RealGasParams& P = params(sub);
    const RealGasInterp& I = interp(sub);
    // Strictly between these two temperatures the enthalpy is built from straight lines and the v
    // argument is ignored. At and beyond the ends the plain formula applies.
    const double Tlo = P.T_fit, Thi = kBandTop * P.Tc;
    if (!band_rules(sub) || !(T > Tlo && T < Thi)) return enth_plain_rg(sub, p, T, v);
    // A caller's fit replaces the stored one. Of its two values just the enthalpy is used here,
    // and that through h_lo_step1 when nGridMode is 2.
    const SatFit f = fit ? *fit : SatFit{P.h_fit, P.h_fit_slope};
    const double hhi = enth_plain_rg(sub, p, Thi, vol_first_rg(sub, p, Thi));
    // Enthalpy at the lower end on the dense side. It is a lambda so that the volume roots at Tlo
    // are solved just for the branches that need them.
    auto h_lo_step1 = [&] {
        if (sub.nGridMode == 2) return f.h_fit;
        return enth_plain_rg(sub, p, Tlo, vol_first_rg(sub, p, Tlo));
    };
    // At or above the critical pressure there is no phase change, so one line spans the whole
    // band.
    if (p >= P.Pc) return lerp(Tlo, h_lo_step1(), Thi, hhi, T);
    // At these low pressures the lower end is already vapour, hence the largest root at Tlo
    // instead of the smallest.
    if (p <= I.p_sat_fit) return lerp(Tlo, enth_plain_rg(sub, p, Tlo, vol_last_rg(sub, p, Tlo)), Thi, hhi, T);
    const double Ts = temp_sat_rg(sub, p);
    // The clamp keeps the square root below real when temp_sat_rg returns a value above Tc, which
    // its simple-model branch can do.
    const double x = std::max(0.0, 1 - Ts / P.Tc);
    // The band splits at Ts, and the two sides meet it at different enthalpies, the gap being the
    // latent heat. T equal to Ts counts as vapour. With Ts / Tc = 0.99, x is 0.01, so the vapour
    // end is h_c + 0.215 h_scale_v and the liquid end h_c + 0.1 h_scale_l. These are the curves of
    // enth_sat_v_rg and enth_sat_l_rg and must stay equal to them.
    if (T >= Ts) return lerp(Ts, I.h_c + I.h_scale_v * cbrt_real(x), Thi, hhi, T);
    return lerp(Tlo, h_lo_step1(), Ts, I.h_c + I.h_scale_l * std::sqrt(x), T);
}

double cp_rg(const RealGasSubdomain& sub, double p, double T, double v) {
    const RealGasParams& P = params(sub);
    const RealGasInterp& I = interp(sub);
    const double Tlo = P.T_fit, Thi = kBandTop * P.Tc;
    // cp_plain_rg divides by dp/dv, which tends to zero near the critical point, so inside the
    // band cp is taken from values at the band ends instead.
    if (!band_rules(sub) || !(T > Tlo && T < Thi)) return cp_plain_rg(sub, p, T, v);
    const double chi = cp_plain_rg(sub, p, Thi, vol_first_rg(sub, p, Thi));
    if (p >= P.Pc) return lerp(Tlo, cp_plain_rg(sub, p, Tlo, vol_first_rg(sub, p, Tlo)), Thi, chi, T);
    if (p <= I.p_sat_fit) return lerp(Tlo, cp_plain_rg(sub, p, Tlo, vol_last_rg(sub, p, Tlo)), Thi, chi, T);
    // Between p_sat_fit and Pc the heat capacity is constant on each side of saturation: the
    // upper-end value for vapour, the lower-end value for liquid.
    if (temp_sat_rg(sub, p) <= T) return chi;
    return cp_plain_rg(sub, p, Tlo, vol_first_rg(sub, p, Tlo));
}

double enth_sat_l_rg(const RealGasSubdomain& sub, double p, double T, double v) {
    const RealGasParams& P = params(sub);
    const RealGasInterp& I = interp(sub);
    // On this curve p and v are not used. Above Tc the clamp holds the result at h_c.
    if (band_rules(sub) && T > P.T_fit) return I.h_c + I.h_scale_l * std::sqrt(std::max(0.0, 1 - T / P.Tc));
    return inten_rg(sub, T, v) + p * v;
}

double enth_sat_v_rg(const RealGasSubdomain& sub, double p, double T, double v) {
    const RealGasParams& P = params(sub);
    const RealGasInterp& I = interp(sub);
    // cbrt_real accepts a negative argument, so no clamp is needed and the curve passes smoothly
    // in sign through h_c at Tc.
    if (band_rules(sub) && T > P.T_fit) return I.h_c + I.h_scale_v * cbrt_real(1 - T / P.Tc);
    return inten_rg(sub, T, v) + p * v;
}

SatFit fit_sat_curve_rg(const RealGasSubdomain& sub, double p) {
    const RealGasParams& P = params(sub);
    // The upper limit is the size of the arrays below; raising one without the other would overrun
    // them. A count below 1 returns the stored fit.
    const int N = std::clamp(P.i_fit, 0, 1000);
    if (N < 1) return {P.h_fit, P.h_fit_slope};
    double T[1000], h[1000];
    for (int i = 0; i < N; ++i) {
        T[i] = (P.Tr_min + i * P.dTr_sat) * P.Tc;
        h[i] = enth_rg(sub, p, T[i], vol_first_rg(sub, p, T[i]));
    }
    double c[3];
    // The fit is evaluated one grid step past the last sample. With Tr_min = 0.5, dTr_sat = 0.01
    // and N = 40 the samples run from 0.50 to 0.89 and Tn lies at 0.90.
    const double Tn = (P.Tr_min + N * P.dTr_sat) * P.Tc;
    // If the least-squares solve fails, the last sample stands in for the fit, with the backward
    // difference as slope, or zero when there is a single sample.
    if (!lsq_quad(T, N, h, c)) return {h[N - 1], N > 1 ? (h[N - 1] - h[N - 2]) / (T[N - 1] - T[N - 2]) : 0.0};
    auto fitted = [&](double x) { return (c[0] * x + c[1]) * x + c[2]; };
    const double hf = fitted(Tn);
    return {hf, (hf - fitted(T[N - 1])) / (Tn - T[N - 1])};
}

// Slope of the table cell holding x. Points outside the table use the nearest end cell, and NaN
// uses the first. With origin 0, step 0.5, n = 4 and x = 1.2 the index is 2, giving (values[3] -
// values[2]) / 0.5.
double table_slope_rg(int n, double x, double step, double origin, const double* values) {
    if (n < 2 || !values) return 0;
    double kk = std::trunc((x - origin) / step);
    if (!(kk >= 0)) kk = 0;
    const int k = kk > n - 2 ? n - 2 : static_cast<int>(kk);
    return (values[k + 1] - values[k]) / step;
}

// ---------------------------------------------------------------- saturation temperature

double temp_sat_rg(const RealGasSubdomain& sub, double p) {
    const RealGasParams& P = params(sub);
    if (sub.nVariant == 2 || !P.sat_ln_p || !P.sat_T_of_lnp || P.n_sat < 2) {
        // Inverse of the Clausius-Clapeyron law of the simple model.
        const double k = P.L_vap * P.M / kR;
        if (k > 0 && P.p_sat_ref > 0 && p > 0 && P.T_ref > 0) {
            // 1/T falls linearly with ln p. With T_ref = 400, k = 5000 and p twice p_sat_ref, inv
            // is 0.0025 - 0.000139 and T is about 423.5. A very high p would make inv zero or
            // negative, and then T_ref is returned.
            const double inv = 1 / P.T_ref - std::log(p / P.p_sat_ref) / k;
            if (inv > 0) return std::clamp(1 / inv, P.T_min, P.T_max);
        }
        return P.T_ref > 0 ? P.T_ref : P.T_min;
    }
    const double a = std::log(p);
    // Written as a negation so that NaN, the logarithm of a negative pressure, also ends at T_min.
    if (!(a > P.ln_p_min)) return P.T_min;
    if (a >= P.ln_p_crit) return P.Tc;
    const int n = P.n_sat;
    const double dT = P.dTr_sat * P.Tc;
    // This table, uniform in ln p, gives a first estimate. The answer comes from sat_ln_p, uniform
    // in T: the loops below walk to the cell that brackets a, which needs sat_ln_p to increase,
    // and that cell's linear interpolation is inverted.
    const double Tstar = tab_interp_lin(n, a, P.dlnp_sat, P.ln_p_min, P.sat_T_of_lnp);
    double kk = std::trunc((Tstar - P.T_min) / dT);
    if (!(kk >= 0)) kk = 0;
    int k = kk > n - 2 ? n - 2 : static_cast<int>(kk);
    const double* L = P.sat_ln_p;
    while (k > 0 && L[k] > a) --k;
    while (k < n - 2 && L[k + 1] < a) ++k;
    const double span = L[k + 1] - L[k];
    // With T_min = 300, dT = 2, k = 10 and a a quarter of the way through the cell, the result is
    // 320.5. A flat cell yields its lower end.
    return P.T_min + dT * (k + (span != 0 ? (a - L[k]) / span : 0.0));
}

// ---------------------------------------------------------------- viscosity

double visc_liq_rg(const RealGasSubdomain& sub, double T) {
    const RealGasParams& P = params(sub);
    // The two coefficients change meaning with the law. Here visc_l_exp is a reference
    // temperature, at which the viscosity is exactly 0.001, and visc_l_coef multiplies the
    // difference of inverse temperatures; below they are an exponent and a factor.
    if (P.visc_l_law == 0) return 0.001 * std::pow(10.0, (1 / T - 1 / P.visc_l_exp) * P.visc_l_coef);
    return P.visc_l_coef * std::pow(T, P.visc_l_exp);
}

double visc_gas0_rg(const RealGasSubdomain& sub, double T) {
    const RealGasParams& P = params(sub);
    // A nonzero coefficient selects the power law ahead of the corresponding-states estimates.
    if (P.visc_g_coef != 0) return P.visc_g_coef * std::pow(T, P.visc_g_exp);
    const double Tr = T / P.Tc;
    if (P.visc_g_polar) {
        if (P.visc_g_kind) return (0.755 * Tr - 0.055) * P.Zc_pow_m125 / P.visc_xi_inv;
        return std::pow(1.9 * Tr - 0.29, 0.8) * P.Zc_pow_m23 / P.visc_xi_inv;
    }
    // The two nonpolar branches join at Tr = 1, where both give visc_xi and the exponent 0.71 +
    // 0.255 equals 0.965.
    if (Tr <= 1) return P.visc_xi * std::pow(Tr, 0.965);
    return P.visc_xi * std::pow(Tr, 0.71 + 0.255 / Tr);
}

namespace {
double reduced_gas_density(const RealGasSubdomain& sub, double p, double T) {
    const RealGasParams& P = params(sub);
    const double v = vol_last_rg(sub, p, T);
    return (1 / v) / P.rho_c;
}
}  // namespace

double visc_gas_rg(const RealGasSubdomain& sub, double p, double T) {
    const RealGasParams& P = params(sub);
    // Density relative to critical, from the vapour root. The branches below turn it into c, the
    // dense-gas excess viscosity multiplied by visc_xi_inv.
    const double r = reduced_gas_density(sub, p, T);
    double c;
    if (!P.visc_g_polar) {
        const double X = 1.023 + 0.23364 * r + 0.58533 * r * r - 0.40758 * r * r * r + 0.093324 * r * r * r * r;
        c = X * X * X * X - 1;
    } else if (r <= 0.1) {
        c = 1.656 * std::pow(r, 1.111);
    } else if (r <= 0.9) {
        c = 0.0607 * std::pow(9.045 * r + 0.63, 1.739);
    } else if (r < 2.6) {
        // The extra term starts at r = 2.2, where r^3 = 10.648 nearly cancels 10.65, so it sets in
        // without a visible step. The neighbouring branches also nearly meet: at r = 0.9 both give
        // about 2.65.
        const double d = r > 2.2 ? 0.000475 * (r * r * r - 10.65) * (r * r * r - 10.65) : 0.0;
        c = std::pow(10.0, 4 - std::pow(10.0, 0.6439 - 0.1005 * r - d));
    } else {
        c = 10586 - 7994.2 * r + 1516.2 * r * r;
    }
    return visc_gas0_rg(sub, T) + c / P.visc_xi_inv;
}

double visc_rg(const RealGasSubdomain& sub, double p, double T) {
    const RealGasParams& P = params(sub);
    const double Thi = kBandTop * P.Tc;
    // Above the critical pressure there is no saturation temperature to switch at, so the value is
    // blended linearly from liquid at T_fit to gas at the band top.
    if (p >= P.Pc) {
        if (T <= P.T_fit) return visc_liq_rg(sub, T);
        if (T >= Thi) return visc_gas_rg(sub, p, T);
        return lerp(P.T_fit, visc_liq_rg(sub, P.T_fit), Thi, visc_gas_rg(sub, p, Thi), T);
    }
    return T < temp_sat_rg(sub, p) ? visc_liq_rg(sub, T) : visc_gas_rg(sub, p, T);
}

// ---------------------------------------------------------------- conductivity

double cond_liq_rg(const RealGasSubdomain& sub, double T) {
    const RealGasParams& P = params(sub);
    if (P.cond_l_law) return P.cond_l_coef + P.cond_l_exp * T;
    return P.cond_l_coef * std::pow(T, P.cond_l_exp);
}

double cond_gas0_rg(const RealGasSubdomain& sub, double p, double T) {
    const RealGasParams& P = params(sub);
    if (P.cond_g_coef != 0) {
        if (P.cond_g_law) return P.cond_g_coef + P.cond_g_exp * T;
        return P.cond_g_coef * std::pow(T, P.cond_g_exp);
    }
    // The pressure matters just on this path, through the vapour volume that cv depends on.
    const double cv = cv_rg(sub, T, vol_last_rg(sub, p, T));
    return visc_gas0_rg(sub, T) * (cv + 18.715 / P.M);
}

double cond_gas_rg(const RealGasSubdomain& sub, double p, double T) {
    const RealGasParams& P = params(sub);
    // The cap limits the exponentials below to the density range up to 2.8.
    const double r = std::min(reduced_gas_density(sub, p, T), 2.8);
    double D;
    // D is zero at zero density, so the result tends to cond_gas0_rg. The pieces nearly meet: at r
    // = 0.5 both neighbours give about 4.3e-8.
    if (r < 0.5) D = 1.4e-7 * (std::exp(0.535 * r) - 1);
    else if (r < 2.0) D = 1.31e-7 * (std::exp(0.67 * r) - 1.069);
    else D = 2.976e-8 * (std::exp(1.115 * r) + 2.016);
    return cond_gas0_rg(sub, p, T) + 418.68 * D / (P.cond_gamma * P.Zc_pow_5);
}

double cond_rg(const RealGasSubdomain& sub, double p, double T) {
    const RealGasParams& P = params(sub);
    const double Thi = kBandTop * P.Tc;
    if (p >= P.Pc) {
        if (T <= P.T_fit) return cond_liq_rg(sub, T);
        if (T >= Thi) return cond_gas_rg(sub, p, T);
        return lerp(P.T_fit, cond_liq_rg(sub, P.T_fit), Thi, cond_gas_rg(sub, p, Thi), T);
    }
    // Same phase choice as visc_rg, with T equal to saturation treated as gas, so the two
    // properties change phase together.
    return T < temp_sat_rg(sub, p) ? cond_liq_rg(sub, T) : cond_gas_rg(sub, p, T);
}

// ---------------------------------------------------------------- binodal point

void spinodal_pair_rg(const RealGasSubdomain& sub, double T, double v[2], double p[2]) {
    if (!eos_on(sub)) return;
    const RealGasParams& P = params(sub);
    // The incoming values are converted too, because RK_spinodal may leave entries unset; those
    // then come back to the caller unchanged apart from rounding.
    double vr[2] = {v[0] / interp(sub).v_ci, v[1] / interp(sub).v_ci};
    double pr[2] = {p[0] / P.Pc, p[1] / P.Pc};
    RK_spinodal(T / P.Tc, sub, vr, pr);
    for (int i = 0; i < 2; ++i) v[i] = vr[i] * interp(sub).v_ci, p[i] = pr[i] * P.Pc;
}

// Integral of p dv along the isotherm from v1 to v2. Pc times v_ci restores the dimensions of p v.
double maxwell_area_rg(const RealGasSubdomain& sub, double T, double v1, double v2) {
    if (!eos_on(sub)) return 0;
    const RealGasParams& P = params(sub);
    const double vci = interp(sub).v_ci;
    return RK_area(T / P.Tc, v1 / vci, v2 / vci, sub) * P.Pc * vci;
}

Binodal binodal_pont(const RealGasSubdomain& sub, double T) {
    const RealGasParams& P = params(sub);
    const RealGasInterp& I = interp(sub);
    Binodal b{0, 0, 0};
    const double Tr = T / P.Tc;
    // Just above the reduced pressure of 1e-8 at which RK_Phi_PrTr drops to a quadratic with at
    // most two roots. The loop below needs three, so the two limits must move together.
    const double p_floor = 1.00001e-8 * P.Pc;
    if (Tr > 1.00000001) {
        substra::log(sub.pProjectData, "binodal_pont  Tr=\t%g\n", Tr);
        return b;
    }
    // The two phases coincide here, and Zc times v_ci is the critical volume. The bisection would
    // have no interval to work on.
    if (std::fabs(Tr - 1) <= 1e-8) return {P.Pc, I.v_ci * P.Zc, I.v_ci * P.Zc};
    double sv[2] = {0, 0}, sp[2] = {0, 0};
    spinodal_pair_rg(sub, T, sv, sp);
    // Three roots exist only between the spinodal pressures, so these bracket the answer. The
    // lower one can be negative at low temperature, hence the zero.
    double lo = std::max(0.0, sp[0]), hi = sp[1];
    double prev = sp[1];
    double good_l = sv[0], good_v = sv[1];
    double p = 0, va = 0, vb = 0, d = 0, area = 1;
    for (int it = 0; it < 1000; ++it) {
        p = std::max(0.5 * (lo + hi), p_floor);
        double v[3];
        // Without three roots the last good pressure and volumes are returned. On the first pass
        // these are still the upper spinodal pressure and the spinodal volumes.
        if (vol_roots_rg(sub, p, T, v) != 3) {
            substra::log(sub.pProjectData, "binodal_pont  ******ERROR*****\n");
            return {prev, good_l, good_v};
        }
        va = v[0], vb = v[2];
        area = p * (vb - va);
        // Rectangle under the isobar less the area under the isotherm. It grows with p, so a
        // positive d means p is above saturation and becomes the new upper end.
        d = area - maxwell_area_rg(sub, T, va, vb);
        if (std::fabs(d / area) < 1e-10) return {p, va, vb};
        // Also ends the search when p is held at p_floor, since it then stops changing.
        if (std::fabs(p - prev) / prev < 1e-10) return {p, va, vb};
        prev = p;
        good_l = va, good_v = vb;
        if (d >= 0) hi = p;
        else lo = p;
    }
    substra::log(sub.pProjectData, "binodal_pont: accuracy don't achieved Tr=\t%g\tP=\t%g\teps=\t%g\n", T, p, d / area);
    return {p, va, vb};
}

}  // namespace realgas
