// The real-gas state from an energy value and the pressure: solves
//   F(T) = h(p, T) + A v(T)^2 / 2 + B v(T) - H = 0
// for the temperature by a Newton scheme kept inside a bracket, after
// classifying the state as single-phase or two-phase.
#include <algorithm>
#include <cmath>

#include "media/host_services.h"
#include "media/m_real_gas.h"

namespace realgas {

namespace {
bool v1(const RealGasSubdomain& s) { return s.nVariant != 2; }

// The bracket of the safeguarded Newton scheme; the residual sign of the
// upper end is remembered (+1 at the start).
struct Bracket {
    double lo, hi, signHi = 1;
    double fLo = 0, fHi = 0;  // last residuals at the ends
    // A residual of the sign opposite to signHi moves lo; one of the same sign, or zero, moves hi.
    // With signHi at +1 a negative F thus means that the root lies above T.
    void update(double T, double F) {
        if (F * signHi < 0) lo = T, fLo = F;
        else hi = T, fHi = F, signHi = F >= 0 ? 1.0 : -1.0;
    }
    // The next value from T with residual F and slope dF at iteration i:
    // Newton for i <= 9 when the candidate stays inside the bracket as it
    // was, otherwise the midpoint of the updated bracket.
    double next(int i, double T, double F, double dF) {
        // The candidate is tested against the ends saved before the update. Example: bracket 300
        // to 400, T = 350, F = 50. With dF = 2 the candidate 325 is taken; with dF = 0.5 it is
        // 250, so the midpoint of 300 and the new hi of 350 is returned.
        const double lo0 = lo, hi0 = hi;
        update(T, F);
        if (i <= 9) {
            const double cand = T - F / dF;
            if (std::isfinite(cand) && cand > lo0 && cand < hi0) return cand;
        }
        return 0.5 * (lo + hi);
    }
};

struct TV {
    double T, v;
};

double energy_residual(double h, double v, double A, double B, double H) { return h + A * v * v / 2 + B * v - H; }

// ---------------------------------------------------------------- phase mode 1

TV temp_gas_rg(const Query& q, double H, double p, double A, double B, double T0) {
    const RealGasSubdomain& s = q.sub;
    const RealGasParams& P = params(s);
    // The carrier's moles are taken once at T0 and held through the solve, so x0 and p0 stay
    // constant. Example: y0 = 0.5 and M = 0.02 give 25 moles; with nc = 25 as well, x0 = 0.5 and
    // p0 is half of p.
    const double nc = carrier_moles(q, p, T0);
    const double x0 = (q.y0 / P.M) / (nc + q.y0 / P.M);
    const double p0 = x0 * p;
    // For an ideal component comp_v is R T / (M p0), and the factor x0 turns p0 back into p, so
    // the two terms add up to all moles at the total pressure.
    auto vol = [&](double T) { return q.y0 * x0 * comp_v(s, p0, T) + nc * kR * T / p; };
    auto F = [&](double T) { return energy_residual(enth_mix_rg(q, p, T), vol(T), A, B, H); };
    auto dF = [&](double T) {
        return cp_mix_rg(q, p, T) + (A * vol(T) + B) * (nc * kR / p + q.y0 * x0 * comp_dvdT(s, p0, T));
    };
    Bracket b{P.T_min - 1, P.T_max + 1};
    double T = T0;
    if (p0 < P.Pc) {
        const double Ts = temp_sat_rg(s, p0);
        if (F(Ts) <= 0) {
            const double start = T0 > Ts ? T0 : Ts + 1;
            const double cap = P.T_max + 1;
            double low = Ts, up = std::min(start + 10, cap);
            bool found = false;
            // The window climbs in steps of 10 until the residual is no longer negative. With Ts =
            // 350 and T0 = 372 the first window is 350 to 382; if F(382) is negative it becomes
            // 382 to 392. The climb ends at cap.
            for (int k = 0; k < 1000; ++k) {
                if (F(up) >= 0) {
                    found = true;
                    break;
                }
                if (up >= cap) break;
                low = up;
                up = std::min(up + 10, cap);
            }
            if (!found) return {P.T_max + 0.1, vol(P.T_max + 0.1)};
            b = Bracket{low, up};
            T = start;
        } else {
            // At so low a pressure no colder state is solved for: the result is pinned just under
            // T_min, with the volume there.
            if (std::log(p0) < P.ln_p_min) return {P.T_min - 0.1, vol(P.T_min - 0.1)};
            b = Bracket{P.T_min - 1, Ts};
            T = 0.5 * (b.lo + b.hi);
        }
    }
    // The last ten passes are plain halvings, so a bracket still 100 wide by then places the
    // result within about 0.1 of the root. The last T is returned whether or not the step test was
    // met.
    for (int i = 0; i < 20; ++i) {
        const double f = F(T);
        if (f == 0) break;
        const double Tn = b.next(i, T, f, dF(T));
        const bool done = std::fabs(Tn - T) / Tn < 1e-4;
        T = Tn;
        if (done) break;
    }
    return {T, vol(T)};
}

// ---------------------------------------------------------------- phase mode 2

// Energy of the saturated liquid or vapour state at T.
double saturated_energy(const Query& q, double p, double T, double A, double B, bool vapour) {
    const RealGasSubdomain& s = q.sub;
    const double hs = vapour ? sat_h_v(s, T) : sat_h_l(s, T);
    const double vs = vapour ? sat_v_v(s, T) : sat_v_l(s, T);
    // The carrier adds enthalpy but no volume of its own. H is not subtracted, so callers compare
    // the sum with H directly.
    const double w = q.y0 * vs;
    return carrier_enthalpy(q, p, T) + q.y0 * hs + A * w * w / 2 + B * w;
}

struct PhaseBracket {
    int phase;  // 1 single, 2 two-phase
    double Ta, Tb;
};

// Compares p with the bubble and dew pressures at the ends of the temperature range to learn which
// phase boundaries the isobar crosses, then compares H with the saturated energy at a crossing to
// pick the window. The phase returned decides between temp_vol_1 and temp_vol_2.
PhaseBracket phase_bracket_rg2(const Query& q, double H, double p, double A, double B) {
    const RealGasSubdomain& s = q.sub;
    const RealGasParams& P = params(s);
    const double Tmin = P.T_min, Tmax = P.T_max;
    auto Evap = [&](double T) { return saturated_energy(q, p, T, A, B, true); };
    auto Eliq = [&](double T) { return saturated_energy(q, p, T, A, B, false); };
    if (v1(s)) {
        const double P1 = press_bubble_rg(q, p, Tmin), P2 = press_dew_rg(q, p, Tmin), P3 = press_bubble_rg(q, p, P.Tc);
        // With P1 = 1, P2 = 0.5 and P3 = 200, p = 0.8 gives c = 1 (two-phase at T_min, only the
        // dew line ahead), p = 10 gives c = 2 (both lines ahead), and p = 0.3 or 250 leaves c = 0,
        // single-phase. c = 4 needs a bubble pressure that is lower at Tc than at T_min.
        int c = 0;
        if ((P1 < P3 && P2 <= p && p < P1) || (P1 >= P3 && P2 <= p && p < P3)) c = 1;
        else if (P1 < P3 && P1 <= p && p < P3) c = 2;
        else if (P1 >= P3 && P3 <= p && p < P1) c = 4;
        // The bisected Tv is the middle of a tiny interval and can lie on either side of the line.
        // Shifting it by 1e-6, half the width at which the bisection stops, puts the end of the
        // window in the intended phase.
        auto vEnd = [&](double Tv, bool single) {
            if (single) return phase_rg(q, p, Tv) != 1 ? Tv + 1e-6 : Tv;
            return phase_rg(q, p, Tv) != 2 ? Tv - 1e-6 : Tv;
        };
        if (c == 1 || c == 2) {
            const double Tv = temp_v(q, p);
            if (H > Evap(Tv)) return {1, vEnd(Tv, true), Tmax + 0.01};
            if (c == 1) return {2, Tmin, vEnd(Tv, false)};
            const double Tl = temp_l(q, p);
            if (H >= Eliq(Tl)) return {2, phase_rg(q, p, Tl) != 2 ? Tl + 1e-6 : Tl, vEnd(Tv, false)};
            return {1, Tmin, phase_rg(q, p, Tl) != 1 ? Tl - 1e-6 : Tl};
        }
        if (c == 4) {
            const double Tl = temp_l(q, p);
            if (H >= Eliq(Tl)) return {1, Tl, Tmax + 0.01};
            return {2, Tmin - 0.01, Tl};
        }
        return {1, Tmin, Tmax + 0.01};
    }
    const double Q1 = press_bubble_rg(q, p, Tmin), Q2 = press_dew_rg(q, p, Tmin);
    const double Q3 = press_bubble_rg(q, p, Tmax), Q4 = press_dew_rg(q, p, Tmax);
    // With Q2 = 1, Q1 = 5, Q4 = 20 and Q3 = 40, p = 3 crosses the dew line only (1), p = 10 both
    // lines (2) and p = 30 the bubble line only (3). If instead Q1 = 20 and Q4 = 5, p = 10 is
    // two-phase at both ends of the range (4).
    int c;
    if (p >= Q3 || p <= Q2) c = 0;
    else if (Q4 > Q1) c = p <= Q1 ? 1 : p >= Q4 ? 3 : 2;
    else c = p >= Q1 ? 3 : p <= Q4 ? 1 : 4;
    switch (c) {
        case 1: {
            const double Tv = temp_v(q, p);
            if (Evap(Tv) <= H) return {1, Tv, Tmax + 0.01};
            return {2, Tmin, Tv};
        }
        case 2: {
            const double Tv = temp_v(q, p);
            if (H >= Evap(Tv)) return {1, Tv, Tmax + 0.01};
            const double Tl = temp_l(q, p);
            if (H > Eliq(Tl)) return {2, Tl, Tv};
            return {1, Tmin, Tl};
        }
        case 3: {
            const double Tl = temp_l(q, p);
            if (H >= Evap(Tl)) return {2, Tl, Tmax + 0.01};
            return {1, Tmin - 0.01, Tl};
        }
        case 4: return {2, Tmin, Tmax};
        default: return {1, Tmin, Tmax};
    }
}

double temp_rg(const Query& q, double H, double p, double A, double B, double Ta, double Tb, double Tstart) {
    const RealGasSubdomain& s = q.sub;
    if (std::fabs(Tb - Ta) < 1e-6) return Tstart;
    const double nc = carrier_moles(q, p, Tstart);
    const double y0 = q.y0;
    double p0 = press_0(q, p, Tstart);
    Bracket b{Ta, Tb};
    double T = Tstart, f = 0;
    for (int i = 0; i < 20; ++i) {
        if (i >= 16)
            substra::log(s.pProjectData, "cycle in temp_rg : iter=%d\tp=%g\tt=%g\tf=%g\tT_init=%g\n", i, p, T, f, Tstart);
        const double v0 = comp_v(s, p0, T);
        const double v = y0 * v0;
        f = energy_residual(enth_mix_rg(q, p, T), v, A, B, H);
        if (f == 0) return T;
        const double vT = comp_dvdT(s, p0, T), vp = comp_dvdp(s, p0, T);
        // V is the slope dp0/dT of the component at constant volume. D is the change of v0 with T
        // at constant total pressure, from p = p0(T, v0) + nc R T / (y0 v0) with that sum held
        // fixed.
        const double V = -vT / vp;
        const double D = (nc * kR + V * v0 * y0) / (nc * kR * T / v0 - v0 * y0 / vp);
        // Heat capacity at constant pressure, built as cv + T (dp/dT)_v (dv/dT)_p: carrier_cp - nc
        // kR and comp_cp + T vT^2 / vp are the two constant-volume parts. The last term is the
        // slope of A v^2 / 2 + B v.
        const double df = T * (nc * kR + V * v0 * y0) * D / v0 + carrier_cp(q, p, T) - nc * kR +
                          y0 * (comp_cp(s, p0, T) + T * vT * vT / vp) + (A * v + B) * y0 * D;
        const double Tn = b.next(i, T, f, df);
        // p0 belongs to one temperature: without this renewal the next pass would pair the new T
        // with the old component pressure.
        p0 = press_0(q, p, Tn);
        const bool done = std::fabs(Tn - T) / Tn < 1e-4;
        T = Tn;
        if (done) break;
    }
    return T;
}

TV temp_vol_1(const Query& q, double H, double p, double A, double B, double Ta, double Tb, double T0) {
    double Ts = T0;
    if (!(Ts >= Ta && Ts <= Tb)) Ts = 0.5 * (Ta + Tb);
    const double T = temp_rg(q, H, p, A, B, Ta, Tb, Ts);
    return {T, q.y0 * comp_v(q.sub, press_0(q, p, T), T)};
}

// Volume per kilogram of a two-phase mixture: the carrier at its partial
// pressure p - p_sat fills it. Without a carrier the volume follows from the
// energy instead (quality between the saturated states).
double two_phase_v(const Query& q, double nc, double H, double p, double T) {
    const RealGasSubdomain& s = q.sub;
    const double ps = sat_p(s, T);
    if (nc > 0 && p > ps) return nc * kR * T / (p - ps);
    const double hl = sat_h_l(s, T), hv = sat_h_v(s, T);
    // With y0 = 1, hl = 400, hv = 2400 and 900 left after the carrier's enthalpy, x = 0.25. The
    // clamp keeps the volume between saturated liquid and vapour, and equal enthalpies give x = 0
    // instead of a division by zero.
    const double x = hv != hl ? std::clamp((H - carrier_enthalpy(q, p, T) - q.y0 * hl) / (q.y0 * (hv - hl)), 0.0, 1.0)
                              : 0.0;
    return q.y0 * (sat_v_l(s, T) + x * (sat_v_v(s, T) - sat_v_l(s, T)));
}

TV temp_vol_2(const Query& q, double H, double p, double A, double B, double Ta, double Tb, double T0) {
    const RealGasSubdomain& s = q.sub;
    if (std::fabs(Tb - Ta) < 1e-6) {
        const double T = 0.5 * (Ta + Tb);
        return {T, two_phase_v(q, carrier_moles(q, p, T), H, p, T)};
    }
    double T = T0;
    if (!(T >= Ta && T <= Tb)) T = 0.5 * (Ta + Tb);
    const double nc = carrier_moles(q, p, T);
    const double y0 = q.y0;
    Bracket b{Ta, Tb};
    double qPrev = 0.999;
    for (int i = 0; i < 30; ++i) {
        const double ps = sat_p(s, T);
        const double v = nc * kR * T / (p - ps);
        const double vl = sat_v_l(s, T), vv = sat_v_v(s, T);
        // The carrier's volume fixes the quality: with vl = 0.001, vv = 1.001 and v / y0 = 0.251,
        // x = 0.25. That x then weights the saturated enthalpies in f.
        const double x = (v / y0 - vl) / (vv - vl);
        const double f = carrier_enthalpy(q, p, T) + y0 * ((1 - x) * sat_h_l(s, T) + x * sat_h_v(s, T)) +
                         A * v * v / 2 + B * v - H;
        if (i <= 9 && v <= 0)
            substra::log(s.pProjectData, "i=%d\tp=%g\tpe=%g\tt1=%g\tta=%g\ttb=%g\n", i, p, ps, T, b.lo, b.hi);
        // Quotient rule on nc R T / (p - ps): heating expands the carrier and also raises ps,
        // which leaves it less pressure.
        const double dv = nc * kR * (p - ps + T * sat_dpdT(s, T)) / ((p - ps) * (p - ps));
        const double df = cp_mix_rg(q, p, T) + (A * v + B) * dv;
        if (i >= 26)
            substra::log(s.pProjectData,
                         "cycle in temp_vol_2: iter=%d\tp=%g\tt2=%g\tta=%g\ttb=%g\tfa=%g\tfb=%g\ty0_v=%g\tv=%g\n", i, p, T,
                         b.lo, b.hi, b.fLo, b.fHi, x, v);
        if (f == 0) break;
        const double Tn = b.next(i, T, f, df);
        const bool done = std::fabs(x - qPrev) / x < 1e-4;
        qPrev = x;
        T = Tn;
        if (done) break;
    }
    return {T, two_phase_v(q, nc, H, p, T)};
}

// Bisection for the bubble (bubble = true) or dew temperature at p.
double bound_temperature(const Query& q, double p, bool bubble) {
    const RealGasSubdomain& s = q.sub;
    const RealGasParams& P = params(s);
    auto bound = [&](double T) { return bubble ? press_bubble_rg(q, p, T) : press_dew_rg(q, p, T); };
    if (p < bound(P.T_min)) return P.T_min;
    double hi;
    if (v1(s)) hi = p <= sat_p(s, P.Tc) ? temp_sat_rg(s, p) : P.Tc;
    else hi = P.T_max;
    double lo = P.T_min, signHi = 1;
    // An interval of 100 needs 26 halvings to get under 2e-6; the limit of 30 covers widths up to
    // about 2147.
    for (int i = 0; i < 30 && hi - lo >= 2e-6; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double r = bound(mid) - p;
        if (i >= 29)
            substra::log(s.pProjectData, bubble ? "cycle in temp_l : iter=%d\tp=%g\tt=%g\tf=%g\n"
                                                : "cycle in temp_v : iter=%d\tp=%g\tt=%g\tf=%g\n",
                         i, p, mid, r);
        if (r == 0) return mid;
        if (r * signHi < 0) lo = mid;
        else hi = mid, signHi = r > 0 ? 1 : -1;
    }
    return 0.5 * (lo + hi);
}

}  // namespace

double temp_l(const Query& q, double p) { return bound_temperature(q, p, true); }
double temp_v(const Query& q, double p) { return bound_temperature(q, p, false); }

bool refuse_energy_state(const Query& q, const char* operation, double H, double p, double A, double B) {
    return substra::refuse_energy_state(q.sub.pProjectData, "real-gas", operation, q.cell, H, p, A, B);
}

double mid_temp_rg(const RealGasSubdomain& sub) { return 0.5 * (params(sub).T_min + params(sub).T_max); }

// Finds T and the volume with the solver of the phase mode, then filters the state if the
// subdomain limits it. With full false only T and rho are filled in; a refused input gives an
// empty PHState.
PHState RealGasStateFromPH(const Query& query, double H, double p, double A, double B, double T0, bool full) {
    if (refuse_energy_state(query, "RealGasStateFromPH", H, p, A, B)) return PHState{};
    // The component's fraction is at least 1e-6 for the solution (a local
    // copy: the host's array stays as it was).
    Query q = query;
    q.y0 = std::max(q.y0, 1e-6);
    TV tv;
    if (q.sub.nPhaseMode == 2) {
        const PhaseBracket pb = phase_bracket_rg2(q, H, p, A, B);
        tv = pb.phase == 1 ? temp_vol_1(q, H, p, A, B, pb.Ta, pb.Tb, T0) : temp_vol_2(q, H, p, A, B, pb.Ta, pb.Tb, T0);
    } else {
        tv = temp_gas_rg(q, H, p, A, B, T0);
    }
    PHState out{};
    out.T = tv.T;
    out.rho = 1 / tv.v;
    const SubdomainData* sd = q.cell ? q.cell->pSubdomain : nullptr;
    if (sd && (sd->LimitVapourOn == 1 || sd->LimitLiquidOn == 1)) {
        const int mode = sd->LimitVapourOn == 1 || q.sub.nVariant == 2 ? 1 : 2;
        const FilteredState f = state_filter_rg2(q, p, out.T, mode, 0.95, 0.05);
        // p is overwritten too, since cp, sound speed, viscosity and M below have to belong to the
        // filtered state.
        if (f.status) out.rho = f.rho, p = f.p, out.T = f.T;
    }
    if (!full) return out;
    const double T = out.T;
    out.cp = cp_mix_rg(q, p, T);
    out.sound = sound_mix_rg(q, p, T);
    out.mu = visc_mix_rg(q, p, T);
    out.Pr = prandtl_mix_rg(q, p, T);
    // Apparent molar mass from the ideal-gas form, so kR / M equals p / (rho T). With p = 1e5, rho
    // = 1.2 and T = 300 that is 277.8, and cp = 1000 then gives gamma = 1000 / 722.2 = 1.385.
    out.M = out.rho * kR * T / p;
    out.gamma = out.cp / (out.cp - kR / out.M);
    return out;
}

double temp_from_enth_rg(const Query& q, double p, double h) {
    if (refuse_energy_state(q, "temp_from_enth_rg", h, p, 0, 0)) return 0;
    return RealGasStateFromPH(q, h, p, 0, 0, mid_temp_rg(q.sub), false).T;
}

}  // namespace realgas
