// The real-gas mixture (component 0 plus ideal carrier gases) at a pressure
// and temperature: phase bounds and the component's partial pressure,
// density, enthalpy, heat capacity, speed of sound and expansion, phase
// fractions, humidity, the state filter and the transport properties.
//
// Volume model: the carrier fills the volume the component occupies, so a
// kilogram of mixture has the volume y0 v (v: the component's specific
// volume) and the total pressure is p = p0 + n_c R T / (y0 v).
#include <algorithm>
#include <atomic>
#include <cmath>

#include "media/host_services.h"
#include "media/m_real_gas.h"

namespace realgas {

namespace {
// Variant 2 runs on closed-form functions, any other variant number on the tables and the cell
// functions. Most properties below branch on this test, so a change on one side usually needs its
// counterpart on the other.
bool v1(const RealGasSubdomain& s) { return s.nVariant != 2; }
double y0_floor(const Query& q) { return std::max(q.y0, 1e-10); }
const SubdomainData* subdomain_of(const Query& q) { return q.cell ? q.cell->pSubdomain : nullptr; }
// Tables are indexed by the reduced temperature T / Tc. A missing table reads as 0, which for the
// logarithmic pressure table turns into exp(0) = 1 Pa in sat_p.
double sat_tab(const RealGasParams& P, const double* t, double T) {
    return t ? tab_interp_lin(P.n_sat, T / P.Tc, P.dTr_sat, P.Tr_min, t) : 0.0;
}
// The table slope is per unit of reduced temperature, so dividing by Tc gives it per kelvin.
// Unlike sat_tab there is no null test here, so callers must check optional tables first.
double sat_slope(const RealGasParams& P, const double* t, double T) {
    return table_slope_rg(P.n_sat, T / P.Tc, P.dTr_sat, P.Tr_min, t) / P.Tc;
}
double sign_of(double x) { return x >= 0 ? 1.0 : -1.0; }
}  // namespace

// Without a composition array the mixture is the pure component, y0 = 1. The negated comparison
// sends a NaN to the floor as well. Only the copy in y0 is floored; the array handed to the
// carrier calls keeps its raw values.
Query make_query(const RealGasSubdomain& sub, CellData* cell, double* y, double floor) {
    double y0 = y ? y[0] : 1.0;
    if (!(y0 >= floor)) y0 = floor;
    return Query{sub, cell, y, y0};
}

// ---------------------------------------------------------------- states the medium answers

bool refuse_state(const RealGasSubdomain& sub, const SubdomainData* sd, int nCV, const char* operation, double p,
                  double T) {
    return substra::refuse_state(sub.pProjectData, "real-gas", operation, sd, nCV, p, T);
}

bool refuse_state(const Query& q, const char* operation, double p, double T) {
    return refuse_state(q.sub, subdomain_of(q), q.cell ? q.cell->nCV : -1, operation, p, T);
}

// ---------------------------------------------------------------- carrier terms (start index 1)

double carrier_moles(const Query& q, double p, double T) {
    // Moles of carrier per kilogram of mixture, summed from index 1 so that component 0 is left
    // out. No carrier model or no composition gives 0, and the formulas below then reduce to the
    // pure component.
    CMediaPropAbstract* m = q.sub.pMediaProp;
    return m && q.y ? m->InvMolarMass(q.cell, p, T, q.y, 1) : 0.0;
}
double carrier_enthalpy(const Query& q, double p, double T) {
    CMediaPropAbstract* m = q.sub.pMediaProp;
    return m && q.y ? m->Enthalpy(q.cell, p, T, q.y, 1) : 0.0;
}
double carrier_cp(const Query& q, double p, double T) {
    CMediaPropAbstract* m = q.sub.pMediaProp;
    return m && q.y ? m->Cp(q.cell, p, T, q.y, 1) : 0.0;
}
namespace {
double carrier_mu(const Query& q, double p, double T) {
    CMediaPropAbstract* m = q.sub.pMediaProp;
    return m && q.y ? m->Mu(q.cell, p, T, q.y, 1) : 0.0;
}
double carrier_pr(const Query& q, double p, double T) {
    CMediaPropAbstract* m = q.sub.pMediaProp;
    return m && q.y ? m->Pr(q.cell, p, T, q.y, 1) : 0.0;
}
}  // namespace

// ---------------------------------------------------------------- saturation and component functions

double sat_p(const RealGasSubdomain& s, double T) {
    const RealGasParams& P = params(s);
    return v1(s) ? std::exp(sat_tab(P, P.sat_ln_p, T)) : psat_simple(P, T);
}
double sat_v_l(const RealGasSubdomain& s, double T) {
    const RealGasParams& P = params(s);
    return v1(s) ? sat_tab(P, P.sat_v_l, T) : vl_simple(P, T);
}
double sat_v_v(const RealGasSubdomain& s, double T) {
    const RealGasParams& P = params(s);
    return v1(s) ? sat_tab(P, P.sat_v_v, T) : vv_sat_simple(P, T);
}
double sat_h_l(const RealGasSubdomain& s, double T) {
    const RealGasParams& P = params(s);
    return v1(s) ? sat_tab(P, P.sat_h_l, T) : hl_simple(P, T);
}
double sat_h_v(const RealGasSubdomain& s, double T) {
    const RealGasParams& P = params(s);
    return v1(s) ? sat_tab(P, P.sat_h_v, T) : hv_simple(P, T);
}
double sat_dpdT(const RealGasSubdomain& s, double T) {
    const RealGasParams& P = params(s);
    // The table holds ln p, so the chain rule dp/dT = p d(ln p)/dT brings back the factor sat_p.
    return v1(s) ? sat_slope(P, P.sat_ln_p, T) * sat_p(s, T) : dpsat_dT_simple(P, T);
}

double comp_v(const RealGasSubdomain& s, double p0, double T) {
    return v1(s) ? cell_v_rg(s, p0, T) : v_simple(params(s), p0, T);
}
double comp_h(const RealGasSubdomain& s, double p0, double T) {
    if (v1(s)) return cell_h_rg(s, p0, T);
    const RealGasParams& P = params(s);
    // Variant 2 picks the phase by comparing the partial pressure with saturation. Exactly at
    // saturation it answers with vapour, whose enthalpy depends on temperature alone.
    return psat_simple(P, T) < p0 ? h_liq_simple(P, p0, T) : hv_simple(P, T);
}
double comp_dvdT(const RealGasSubdomain& s, double p0, double T) {
    return v1(s) ? cell_dvdT_rg(s, p0, T) : dvdT_simple(params(s), p0, T);
}
double comp_dvdp(const RealGasSubdomain& s, double p0, double T) {
    return v1(s) ? cell_dvdp_rg(s, p0, T) : dvdp_simple(params(s), p0, T);
}
// A heat capacity that is not positive: the fitted coefficient functions
// of the equation of state leave their range (compressed liquid at the
// lowest temperatures far above the critical pressure). The state is refused
// with a warning (once per model) and answered with the saturated liquid's
// heat capacity below Tc, the ideal gas's above.
static double refused_cp(const RealGasSubdomain& s, double p0, double T, double cp) {
    static std::atomic<const void*> warned{nullptr};
    const RealGasParams& P = params(s);
    // The exchange tests and marks in one atomic step, so threads that arrive together with the
    // same model log one warning between them.
    if (warned.exchange(s.pModel) != s.pModel)
        substra::log(s.pProjectData,
                     "Warning 3003: real gas: the equation of state gives a heat capacity of %g J/(kg K) at "
                     "p = %g Pa, T = %g K; the state lies outside the model's range\n",
                     cp, p0, T);
    // The liquid enthalpy table is optional, hence the null test before sat_slope. A slope that is
    // not positive falls through to the ideal-gas value, which keeps a bad table slope out of the
    // callers' divisions.
    if (T < P.Tc && P.sat_h_l) {
        const double liquid = sat_slope(P, P.sat_h_l, T);
        if (liquid > 0) return liquid;
    }
    return cp_id_rg(s, T);
}

double comp_cp(const RealGasSubdomain& s, double p0, double T) {
    if (!v1(s)) return cp_pt_simple(params(s), p0, T);
    const double cp = cell_dhdT_rg(s, p0, T);
    // Written as cp > 0 so that a NaN from the cell function also takes the refused path.
    return cp > 0 ? cp : refused_cp(s, p0, T, cp);
}

namespace {
// Slopes of the saturated volumes and enthalpies.
struct SatSlopes {
    double dvl, dvv, dhl, dhv;
};
SatSlopes sat_slopes(const RealGasSubdomain& s, double T) {
    const RealGasParams& P = params(s);
    // Variant 2 uses one heat capacity for both phases, so its latent heat does not change with
    // temperature in this derivative.
    if (!v1(s)) return {dvl_dT_simple(P, T), dvv_dT_simple(P, T), cp_simple(P, T), cp_simple(P, T)};
    return {sat_slope(P, P.sat_v_l, T), sat_slope(P, P.sat_v_v, T), P.sat_h_l ? sat_slope(P, P.sat_h_l, T) : 0.0,
            P.sat_h_v ? sat_slope(P, P.sat_h_v, T) : 0.0};
}

// Compressibility factor of the component at (p0, T).
double Z_of(const RealGasSubdomain& s, double p0, double T) { return p0 * comp_v(s, p0, T) * params(s).M / (kR * T); }
}  // namespace

double mole_fraction_0(const Query& q, double p, double T) {
    const double M = params(q.sub).M;
    const double n0 = q.y0 / M;
    const double nc = carrier_moles(q, p, T);
    // With neither component nor carrier present the quotient would be 0/0; the answer is then the
    // pure component.
    return n0 + nc > 0 ? n0 / (nc + n0) : 1.0;
}

// ---------------------------------------------------------------- phase bounds

double press_bubble_rg(const Query& q, double p, double T) {
    // Total pressure at which the last vapour disappears: the component sits at saturation and the
    // carrier is squeezed into the liquid volume. With nc R T = 40000 J/kg, y0 = 0.5 and v_l =
    // 0.001 m3/kg the carrier adds 40000 / 0.0005 = 8e7 Pa.
    return sat_p(q.sub, T) + carrier_moles(q, p, T) * kR * T / (y0_floor(q) * sat_v_l(q.sub, T));
}
double press_dew_rg(const Query& q, double p, double T) {
    // The same balance with the saturated vapour volume. For the numbers used at the bubble bound
    // and v_v = 40 m3/kg the carrier adds just 40000 / 20 = 2000 Pa, so the two-phase range is
    // wide in the mixture. Without carrier both bounds collapse to the saturation pressure.
    return sat_p(q.sub, T) + carrier_moles(q, p, T) * kR * T / (y0_floor(q) * sat_v_v(q.sub, T));
}
double press_low_rg(const Query& q, double p, double T) {
    // The table limit is on the component's partial pressure. Adding the carrier's share at that
    // limit turns it into a total pressure that can be compared with p.
    const double pmin = std::exp(params(q.sub).ln_p_min);
    return pmin + carrier_moles(q, p, T) * kR * T / (y0_floor(q) * comp_v(q.sub, pmin, T));
}
double press_high_rg(const Query& q, double p, double T) {
    const double pmax = std::exp(params(q.sub).ln_p_max);
    return pmax + carrier_moles(q, p, T) * kR * T / (y0_floor(q) * comp_v(q.sub, pmax, T));
}

// The codes depend on the variant. With tables, 1 means single phase on either side of the dome
// and 2 means two-phase; with variant 2, 1 is vapour, 0 liquid and 2 two-phase. Use
// phase_strict_rg where liquid must be told from vapour in both. A state exactly on a bound counts
// as two-phase with tables and as single phase in variant 2.
int phase_rg(const Query& q, double p, double T) {
    if (v1(q.sub)) {
        if (T >= params(q.sub).Tc) return 1;
        if (p < press_dew_rg(q, p, T)) return 1;
        if (p > press_bubble_rg(q, p, T)) return 1;
        return 2;
    }
    if (p <= press_dew_rg(q, p, T)) return 1;
    if (p >= press_bubble_rg(q, p, T)) return 0;
    return 2;
}

int phase_strict_rg(const Query& q, double p, double T) {
    // A refused state gives -1, which is none of the phase codes. Callers that switch on the phase
    // refuse the state themselves beforehand, so their default branch stands for two-phase.
    if (refuse_state(q, "phase_strict_rg", p, T)) return -1;
    if (v1(q.sub)) {
        if (T >= params(q.sub).Tc) return 1;
        if (p > press_bubble_rg(q, p, T)) return 0;
        if (p < press_dew_rg(q, p, T)) return 1;
        return 2;
    }
    return phase_rg(q, p, T);
}

// Chooses the bracket for press_0: 1 below and 6 above the table's pressure range, 4 above Tc, 3
// liquid side, 2 vapour side, 0 two-phase. The range tests come first, so a state above Tc but
// under the lowest table pressure is 1 and not 4.
int press_region_rg(const Query& q, double p, double T) {
    if (p < press_low_rg(q, p, T)) return 1;
    if (p > press_high_rg(q, p, T)) return 6;
    if (T > params(q.sub).Tc) return 4;
    if (p >= press_bubble_rg(q, p, T)) return 3;
    if (p <= press_dew_rg(q, p, T)) return 2;
    return 0;
}

// ---------------------------------------------------------------- partial pressure

double press_0_quad(double p, double x0, double p_a, double p_b, double Z_a, double Z_b) {
    // Takes the compressibility factor as a line Z = m + l p0 through the two ends. The volume
    // model then reads p x0 Z = p0 (x0 Z + 1 - x0), a quadratic in p0.
    const double l = (Z_b - Z_a) / (p_b - p_a);
    const double m = (p_b * Z_a - p_a * Z_b) / (p_b - p_a);
    const double o = x0 * m + 1 - x0 - x0 * l * p;
    // The root is written with the square root in the denominator, so l = 0 needs no special case.
    // With Z = 1 at both ends, x0 = 0.3 and p = 1e5 Pa: m = 1, o = 1, and p0 = 2 * 1e5 * 0.3 / 2 =
    // 3e4 Pa, the ideal-gas partial pressure.
    return 2 * m * p * x0 / (o + std::sqrt(4 * p * x0 * x0 * m * l + o * o));
}

double press_0(const Query& q, double p, double T) {
    const RealGasSubdomain& s = q.sub;
    const RealGasParams& P = params(s);
    const double y0 = y0_floor(q);
    // No carrier, so the component carries the whole pressure and the iteration is skipped.
    if (y0 >= 1) return p;
    const double nc = carrier_moles(q, p, T);
    const double x0 = (y0 / P.M) / (nc + y0 / P.M);
    if (!v1(s)) {
        if (p > press_bubble_rg(q, p, T)) {
            // Closed form for the liquid: the volume model is linear in p0 when the liquid density
            // is 1/v_l + (p0 - p_sat)/1e6. The 1e6 must agree with the liquid branch of
            // sound_mix_rg, which uses the same compressibility.
            const double E = nc * kR * T / y0;
            return (p - (1 / sat_v_l(s, T) - sat_p(s, T) / 1e6) * E) / (E / 1e6 + 1);
        }
        // For an ideal vapour this is x0 p, written without x0.
        if (p < press_dew_rg(q, p, T)) return p / (nc * P.M / y0 + 1);
        return sat_p(s, T);
    }
    const int area = press_region_rg(q, p, T);
    const double pmin = std::exp(P.ln_p_min), pmax = std::exp(P.ln_p_max);
    double lo, hi, p0;
    switch (area) {
        case 0: return sat_p(s, T);
        // Below the table the line for Z starts at the ideal-gas limit, Z = 1 at zero pressure,
        // and ends at the lowest table pressure, so the value joins the table range.
        case 1: return press_0_quad(p, x0, 0, pmin, 1, Z_of(s, pmin, T));
        // Above the table Z is frozen at its value for the highest pressure, which makes the
        // volume model linear in p0.
        case 6: return p / ((1 - x0) / (Z_of(s, pmax, T) * x0) + 1);
        case 2: {
            lo = pmin;
            // On the vapour side p0 can exceed neither the total pressure nor saturation. The
            // bracket stays on one branch of the volume, so the iteration does not jump across the
            // dome.
            hi = std::min(p, sat_p(s, T));
            p0 = press_0_quad(p, x0, lo, hi, Z_of(s, lo, T), hi * sat_v_v(s, T) * P.M / (kR * T));
            break;
        }
        case 3: {
            lo = sat_p(s, T);
            hi = std::min(p, pmax);
            p0 = press_0_quad(p, x0, lo, hi, lo * sat_v_l(s, T) * P.M / (kR * T), Z_of(s, hi, T));
            break;
        }
        default:
            lo = pmin;
            hi = std::min(p, pmax);
            p0 = 0.5 * (lo + hi);
            break;
    }
    // The quadratic divides by hi - lo, so a bracket of zero width gives NaN; the midpoint
    // replaces it.
    if (!std::isfinite(p0)) p0 = 0.5 * (lo + hi);
    // The residual is taken as positive at the upper end. Where that end is p itself this holds,
    // because the pressure term vanishes and the carrier term remains.
    double signHi = 1, f = 1, next = p0;
    for (int i = 0; i < 30; ++i) {
        if (i >= 26)
            substra::log(s.pProjectData, "cycle in press_0 : iter=%d\tp=%g\tp0_1=%g\tf=%g\tn_area=%d\tT=%g\n", i, p, p0,
                         f, area, T);
        const double v = comp_v(s, p0, T);
        // The volume model multiplied by x0, so that no division by a small mole fraction occurs.
        f = x0 * (p0 - p) + (1 - x0) * kR * T / (v * P.M);
        if (f == 0) return p0;
        const double lo0 = lo, hi0 = hi;
        if (f * signHi < 0) lo = p0;
        else hi = p0, signHi = sign_of(f);
        next = 0.5 * (lo + hi);
        // Newton steps are tried for the first ten rounds; after that plain bisection shrinks the
        // bracket. A Newton value is accepted only inside the bracket as it stood before this
        // round's update, otherwise the midpoint set above is kept.
        if (i < 10) {
            const double df = x0 - comp_dvdp(s, p0, T) * T * (1 - x0) * kR / (v * v * P.M);
            const double cand = p0 - f / df;
            if (cand > lo0 && cand < hi0 && std::isfinite(cand)) next = cand;
        }
        // The tolerance is relative, 1e-6 of the partial pressure. If 30 rounds do not reach it,
        // the last estimate is returned and the final four rounds have been logged.
        if (std::fabs((next - p0) / next) < 1e-6) return next;
        p0 = next;
    }
    return next;
}

// ---------------------------------------------------------------- thermodynamic properties

namespace {
// Volume per kilogram of mixture of a two-phase state and its quality.
double two_phase_volume(const Query& q, double p, double T) {
    // In the two-phase range the component stays at saturation, so the carrier supplies p - p_sat
    // and its gas law gives the volume. This needs carrier present and p above saturation.
    return carrier_moles(q, p, T) * kR * T / (p - sat_p(q.sub, T));
}
double two_phase_quality(const Query& q, double p, double T) {
    const double vl = sat_v_l(q.sub, T), vv = sat_v_v(q.sub, T);
    // Lever rule on the component's specific volume. With v_l = 0.001, v_v = 1 and a volume of
    // 0.1009 m3 per kilogram of component, the quality is 0.0999 / 0.999 = 0.1.
    return (two_phase_volume(q, p, T) / y0_floor(q) - vl) / (vv - vl);
}
}  // namespace

double dens_mix_rg(const Query& q, double p, double T) {
    if (refuse_state(q, "dens_mix_rg", p, T)) return 0;
    const RealGasSubdomain& s = q.sub;
    const double nc = carrier_moles(q, p, T);
    const double vc = nc * kR * T / p;
    if (q.y0 < 1e-10) return 1 / vc;
    if (s.nPhaseMode == 1) {
        const double x0 = mole_fraction_0(q, p, T);
        // In phase mode 1 the component is evaluated at x0 p, and the factor x0 scales its volume
        // from there to the full pressure. For an ideal gas the sum is exactly (y0 / M + nc) R T /
        // p.
        return 1 / (q.y0 * x0 * comp_v(s, x0 * p, T) + vc);
    }
    const int ph = phase_rg(q, p, T);
    if ((v1(s) && ph == 1) || (!v1(s) && ph <= 1)) return 1 / (q.y0 * comp_v(s, press_0(q, p, T), T));
    return (p - sat_p(s, T)) / (nc * kR * T);
}

double enth_mix_rg(const Query& q, double p, double T) {
    if (refuse_state(q, "enth_mix_rg", p, T)) return 0;
    const RealGasSubdomain& s = q.sub;
    const double hc = carrier_enthalpy(q, p, T);
    if (q.y0 < 1e-10) return hc;
    if (s.nPhaseMode == 1) return hc + q.y0 * comp_h(s, mole_fraction_0(q, p, T) * p, T);
    const int ph = phase_rg(q, p, T);
    if (v1(s) && ph == 1) return hc + q.y0 * comp_h(s, press_0(q, p, T), T);
    if (!v1(s) && ph == 1) return hc + q.y0 * hv_simple(params(s), T);
    if (!v1(s) && ph == 0) return hc + q.y0 * h_liq_simple(params(s), press_0(q, p, T), T);
    const double x = two_phase_quality(q, p, T);
    return hc + q.y0 * ((1 - x) * sat_h_l(s, T) + x * sat_h_v(s, T));
}

double cp_mix_rg(const Query& q, double p, double T) {
    if (refuse_state(q, "cp_mix_rg", p, T)) return 0;
    const RealGasSubdomain& s = q.sub;
    const double cpc = carrier_cp(q, p, T);
    if (q.y0 < 1e-10) return cpc;
    if (s.nPhaseMode == 1) return cpc + q.y0 * comp_cp(s, mole_fraction_0(q, p, T) * p, T);
    const int ph = phase_rg(q, p, T);
    if (ph == 1) {
        // One-sided difference of the mixture enthalpy, away from the
        // saturation line (and never down to 0 K).
        const double d = std::min(v1(s) ? 0.001 : 0.1, 0.5 * T);
        // Vapour steps up in temperature and liquid steps down, so neither difference reaches into
        // the two-phase range, where the latent heat would swamp it.
        bool forward = T >= temp_v(q, p);
        // Above the bubble pressure at Tc there is no dome to cross, so the upward step is used
        // whatever temp_v says.
        if (v1(s)) forward = forward || p > press_bubble_rg(q, p, params(s).Tc);
        const double h = enth_mix_rg(q, p, T);
        const double cp = forward ? (enth_mix_rg(q, p, T + d) - h) / d : (h - enth_mix_rg(q, p, T - d)) / d;
        // The mixture value must exceed the carrier's, otherwise the component's own share is not
        // positive. That share, converted to one kilogram of component, goes to refused_cp and its
        // replacement is weighted back in. A NaN takes this path too.
        return cp > cpc ? cp : cpc + q.y0 * refused_cp(s, p, T, (cp - cpc) / q.y0);
    }
    // Two-phase: d/dT of y0 ((1 - x) h_l + x h_v) with the quality following
    // p_sat(T), v_l(T) and v_v(T).
    const double nc = carrier_moles(q, p, T);
    const double y0 = y0_floor(q);
    const double ps = sat_p(s, T), dps = sat_dpdT(s, T);
    const double vl = sat_v_l(s, T), vv = sat_v_v(s, T);
    const double v2 = nc * kR * T / (p - ps);
    // Product rule on nc R T / (p - p_sat) at constant p: the volume grows with T and also because
    // rising saturation pressure leaves less for the carrier.
    const double dv2 = (nc * kR / (p - ps)) * (1 + T * dps / (p - ps));
    const SatSlopes d = sat_slopes(s, T);
    const double num = v2 / y0 - vl, den = vv - vl;
    const double x = num / den;
    // Quotient rule for x = num / den, as both saturated volumes move with temperature.
    const double dx = ((dv2 / y0 - d.dvl) * den - num * (d.dvv - d.dvl)) / (den * den);
    const double hl = sat_h_l(s, T), hv = sat_h_v(s, T);
    return cpc + q.y0 * ((hv - hl) * dx + (1 - x) * d.dhl + x * d.dhv);
}

double moles_per_kg_rg(const Query& q, double p, double T) {
    if (refuse_state(q, "moles_per_kg_rg", p, T)) return 0;
    const double nc = carrier_moles(q, p, T);
    if (q.y0 < 1e-10) return nc;
    const double vc = nc * kR * T / p;
    // An effective amount of substance, p V / (R T). The component's volume is taken at the total
    // pressure; if it were ideal the result would be y0 / M + nc.
    return p * (q.y0 * comp_v(q.sub, p, T) + vc) / (kR * T);
}

namespace {

// The component's partial pressure used by the sound-speed and expansion
// routines.
double chosen_p0(const Query& q, double p, double T) {
    if (v1(q.sub) && q.sub.nPhaseMode == 1) return mole_fraction_0(q, p, T) * p;
    return press_0(q, p, T);
}

// Returns the dimensionless (T / v) dv/dT at constant total pressure, which is 1 for an ideal gas.
// The caller supplies p0, so near_critical can vary T while holding the partial pressure.
double expansion_rg(const Query& q, double p, double T, double p0) {
    const RealGasSubdomain& s = q.sub;
    if (q.y0 < 1e-10) return 1;
    const double nc = carrier_moles(q, p, T);
    if (s.nPhaseMode == 1) {
        const double x0 = mole_fraction_0(q, p, T);
        const double v0 = comp_v(s, x0 * p, T);
        return T * (q.y0 * x0 * comp_dvdT(s, x0 * p, T) + nc * kR / p) / (q.y0 * x0 * v0 + nc * kR * T / p);
    }
    if (phase_rg(q, p, T) == 1) {
        const double y0 = q.y0;
        const double v0 = comp_v(s, p0, T), vT = comp_dvdT(s, p0, T), vp = comp_dvdp(s, p0, T);
        const double a = nc * kR / (y0 * v0 * v0);
        // Heating at constant total pressure shifts the partial pressure. Differentiating the
        // volume model with dp = 0 and solving for dp0/dT gives this quotient; leaving it out
        // would treat p0 as fixed.
        const double dp0 = (a * T * vT - nc * kR / (y0 * v0)) / (1 - a * T * vp);
        return T * y0 * (vT + vp * dp0) / (y0 * v0);
    }
    const double ps = sat_p(s, T);
    return 1 + T * sat_dpdT(s, T) / (p - ps);
}

double sound_rg(const Query& q, double p, double T, double p0, bool twoPhase) {
    const RealGasSubdomain& s = q.sub;
    const double nc = carrier_moles(q, p, T);
    const double vc = nc * kR * T / p;
    double drho;
    if (q.y0 < 1e-10) {
        drho = (vc / p) / (vc * vc);
    } else if (s.nPhaseMode == 1) {
        const double x0 = mole_fraction_0(q, p, T);
        const double v = q.y0 * x0 * comp_v(s, p0, T) + vc;
        const double dv = q.y0 * x0 * x0 * comp_dvdp(s, p0, T) - vc / p;
        drho = -dv / (v * v);
    } else if (twoPhase) {
        // The two-phase density is (p - p_sat) / (nc R T), so its pressure slope at constant
        // temperature is constant.
        drho = 1 / (nc * kR * T);
    } else {
        const double v0 = comp_v(s, p0, T), vp = comp_dvdp(s, p0, T);
        const double v = q.y0 * v0;
        // Here the total pressure is the variable, so the component's dv/dp0 is divided by dp/dp0
        // from the volume model.
        const double dv = q.y0 * vp / (1 - nc * kR * T * vp / (q.y0 * v0 * v0));
        drho = -dv / (v * v);
    }
    const double L = expansion_rg(q, p, T, p0);
    const double cp = cp_mix_rg(q, p, T);
    // Turns the isothermal density slope into the isentropic one. For an ideal gas with r = 287,
    // cp = 1005 and T = 300 K: 1.161e-5 - 3.32e-6 = 8.30e-6, so the speed is about 347 m/s.
    const double inv = drho - L * L / (cp * T);
    // Negative, tiny and NaN values all end here, which limits the speed to about 3162 m/s and
    // keeps the square root real.
    if (!(inv >= 1e-7)) return std::sqrt(1e7);
    return 1 / std::sqrt(inv);
}

// The near-critical rule of the sound speed and expansion: inside the band
// the value comes from its ends.
template <class F>
double near_critical(const Query& q, double T, double p0, F at) {
    const RealGasSubdomain& s = q.sub;
    const RealGasParams& P = params(s);
    const double Tlo = P.T_fit, Thi = kBandTop * P.Tc;
    if (!(P.nEosOn == 1 && interp(s).nType == 5 && T > Tlo && T < Thi)) return at(T);
    // At or above Pc, and at or below the saturation pressure at the foot of the band, the value
    // is blended linearly between the two ends, so it joins the outside values at both.
    if (p0 >= P.Pc || p0 <= interp(s).p_sat_fit) {
        const double a = at(Tlo), b = at(Thi);
        return a + (b - a) * (T - Tlo) / (Thi - Tlo);
    }
    // Between those pressures the saturation line runs through the band and a blend would mix
    // liquid with vapour. The end on the same side of that line is taken instead.
    return temp_sat_rg(s, p0) <= T ? at(Thi) : at(Tlo);
}

}  // namespace

double sound_mix_rg(const Query& q, double p, double T) {
    if (refuse_state(q, "sound_mix_rg", p, T)) return 0;
    // The filter may move p and T, so it must run before the phase and the partial pressure are
    // determined.
    const FilteredState f = apply_state_filter_rg2(q, p, T);
    p = f.p, T = f.T;
    const RealGasSubdomain& s = q.sub;
    if (!v1(s)) {
        const double nc = carrier_moles(q, p, T);
        switch (phase_rg(q, p, T)) {
            // Variant 2 returns isothermal speeds, the square root of dp/drho at constant T. The
            // liquid's 1e6 is the inverse of the compressibility assumed in press_0, weighted by
            // y0.
            case 1: return std::sqrt((q.y0 / params(s).M + nc) * kR * T);
            case 0: return std::sqrt(nc * kR * T + 1e6 * q.y0);
            default: return std::sqrt(nc * kR * T);
        }
    }
    bool twoPhase = false;
    double p0;
    if (s.nPhaseMode == 1) {
        p0 = mole_fraction_0(q, p, T) * p;
    } else if (q.y0 >= 1e-10 && phase_rg(q, p, T) != 1) {
        twoPhase = true;
        p0 = sat_p(s, T);
    } else {
        p0 = press_0(q, p, T);
    }
    // Phase and partial pressure are fixed at the actual temperature before the call, so both band
    // ends are evaluated on the same branch.
    return near_critical(q, T, p0, [&](double t) { return sound_rg(q, p, t, p0, twoPhase); });
}

double expansion_mix_rg(const Query& q, double p, double T) {
    if (refuse_state(q, "expansion_mix_rg", p, T)) return 0;
    const double p0 = chosen_p0(q, p, T);
    return near_critical(q, T, p0, [&](double t) { return expansion_rg(q, p, t, p0); });
}

double energy_density_rg(const Query& q, double p, double T, double c) {
    if (refuse_state(q, "energy_density_rg", p, T)) return 0;
    const double rho = dens_mix_rg(q, p, T);
    return rho * enth_mix_rg(q, p, T) + c / rho;
}

void RealGasPropsFromPT(const Query& q, double p, double T, double out[9]) {
    if (refuse_state(q, "RealGasPropsFromPT", p, T)) {
        std::fill(out, out + 9, 0.0);
        return;
    }
    const double rho = dens_mix_rg(q, p, T);
    const double h = enth_mix_rg(q, p, T);
    const double cp = cp_mix_rg(q, p, T);
    // Effective molar mass from the ideal-gas law at the real density. It also gives the gas
    // constant used for cv = cp - R / M in out[4].
    const double M = rho * kR * T / p;
    out[0] = rho;
    out[1] = h;
    out[2] = h - p / rho;
    out[3] = cp;
    out[4] = cp / (cp - kR / M);
    out[5] = M;
    // Sound speed and viscosity apply the state filter inside, while density, enthalpy and heat
    // capacity above belong to the p and T passed in.
    out[6] = sound_mix_rg(q, p, T);
    out[7] = visc_mix_rg(q, p, T);
    out[8] = prandtl_mix_rg(q, p, T);
}

// ---------------------------------------------------------------- phase fractions

double vap_quality_rg(const Query& q, double p, double T) {
    if (refuse_state(q, "vap_quality_rg", p, T)) return 0;
    switch (phase_strict_rg(q, p, T)) {
        case 0: return 0;
        case 1: return 1;
        default: return two_phase_quality(q, p, T);
    }
}

double vap_vol_frac_rg(const Query& q, double p, double T) {
    if (refuse_state(q, "vap_vol_frac_rg", p, T)) return 0;
    switch (phase_strict_rg(q, p, T)) {
        case 0: return 0;
        case 1: return 1;
        // Vapour volume over the volume shared with the carrier. With v_v = 1, quality 0.1 and
        // 0.1009 m3 per kilogram of component this is 0.1 / 0.1009, or about 0.99: a tenth of the
        // mass fills nearly all the space.
        default: return y0_floor(q) * sat_v_v(q.sub, T) * two_phase_quality(q, p, T) / two_phase_volume(q, p, T);
    }
}

double vap_mass_frac_mix_rg(const Query& q, double p, double T) {
    if (refuse_state(q, "vap_mass_frac_mix_rg", p, T)) return 0;
    return vap_quality_rg(q, p, T) * q.y0;
}

double liq_quality_rg(const Query& q, double p, double T, int* status) {
    if (refuse_state(q, "liq_quality_rg", p, T)) {
        if (status) *status = 0;
        return 0;
    }
    if (status) *status = 0;
    return 1 - vap_quality_rg(q, p, T);
}

namespace {
struct Fractions {
    double rho, phi_c, qd;  // density, carrier volume fraction, quality from the density
};
Fractions fractions(const Query& q, double p, double T) {
    const double rho = dens_mix_rg(q, p, T);
    // The carrier's share is the volume it would fill alone at the total pressure. The quality in
    // the return value divides by the raw y0, so callers must return early for a vanishing
    // component.
    const double phi_c = carrier_moles(q, p, T) * kR * T * rho / p;
    const double vl = sat_v_l(q.sub, T), vv = sat_v_v(q.sub, T);
    return {rho, phi_c, (1 / (rho * q.y0) - vl) / (vv - vl)};
}
}  // namespace

double vap_vol_frac_mix_rg(const Query& q, double p, double T) {
    if (refuse_state(q, "vap_vol_frac_mix_rg", p, T)) return 0;
    if (q.y0 < 1e-20) return 0;
    const int ph = q.sub.nPhaseMode == 1 ? 1 : phase_strict_rg(q, p, T);
    if (ph == 0) return 0;
    const Fractions f = fractions(q, p, T);
    if (ph == 1) return 1 - f.phi_c;
    // The component's internal split is scaled by 1 - phi_c, so that vapour, liquid and carrier
    // fractions add up to 1. The liquid counterpart below must keep the same scaling.
    return f.rho * q.y0 * sat_v_v(q.sub, T) * f.qd * (1 - f.phi_c);
}

double liq_vol_frac_mix_rg(const Query& q, double p, double T) {
    if (refuse_state(q, "liq_vol_frac_mix_rg", p, T)) return 0;
    // Phase mode 1 treats the component as a single vapour-like phase, so there is no liquid to
    // report.
    if (q.y0 < 1e-20 || q.sub.nPhaseMode == 1) return 0;
    const int ph = phase_strict_rg(q, p, T);
    if (ph == 1) return 0;
    const Fractions f = fractions(q, p, T);
    if (ph == 0) return 1 - f.phi_c;
    return f.rho * q.y0 * sat_v_l(q.sub, T) * (1 - f.qd) * (1 - f.phi_c);
}

int state_region_rg(const Query& q, double p, double T) {
    if (refuse_state(q, "state_region_rg", p, T)) return -1;
    const RealGasSubdomain& s = q.sub;
    const RealGasParams& P = params(s);
    const SubdomainData* sd = subdomain_of(q);
    const bool limits = sd && (sd->LimitVapourOn == 1 || sd->LimitLiquidOn == 1);
    if (q.y0 < 1e-10) return 0;
    if (s.nPhaseMode == 2 && limits && T >= P.T_min) return 0;
    const double p0 = s.nPhaseMode == 1 ? mole_fraction_0(q, p, T) * p : press_0(q, p, T);
    const double lnp0 = std::log(p0);
    // Pressure limits are tested before temperature limits, so a state outside both gets a
    // combined code: 1 to 3 above the pressure range, 6 to 8 below it. Codes 4 and 5 are
    // temperature alone. The negated test on the next line also places a NaN pressure in the lower
    // group.
    if (lnp0 > P.ln_p_max) return T < P.T_min ? 2 : T > P.T_max ? 3 : 1;
    if (!(lnp0 > P.ln_p_min)) return T < P.T_min ? 7 : T > P.T_max ? 8 : 6;
    if (T < P.T_min) return 4;
    if (T > P.T_max) return 5;
    if (s.nPhaseMode == 2 && !limits && phase_rg(q, p, T) != 1) return 14;
    // From here the state lies inside the table. At or above Pc the split is by Tc; below it, by
    // the saturation temperature at the partial pressure.
    if (p0 >= P.Pc) return T >= P.Tc ? 11 : 12;
    if (T >= temp_sat_rg(s, p0)) return 10;
    return s.nPhaseMode == 1 ? 9 : 13;
}

// ---------------------------------------------------------------- humidity

namespace {
bool humidity_enabled(const SubdomainData* sd) {
    return sd && sd->HumidityOn != 0 && sd->RealGasOn == 1 && sd->RealGasVariant == 1;
}
}  // namespace

double rel_humidity_rg(const Query& q, double p, double T, int* status) {
    if (refuse_state(q, "rel_humidity_rg", p, T)) {
        if (status) *status = 0;
        return 0;
    }
    int st = 1;
    double result = 0;
    const RealGasParams& P = params(q.sub);
    if (!humidity_enabled(subdomain_of(q))) {
        st = 1;
    } else if (T < P.T_min || T > P.Tc) {
        st = 0;
    } else if (p > press_dew_rg(q, p, T)) {
        st = 0, result = 100;
    } else {
        // Ratio of the actual to the saturated vapour density, in percent. A vapour at 80 m3/kg
        // against v_v = 40 gives 50. For an ideal gas this equals the ratio of partial to
        // saturation pressure.
        result = 100 * sat_v_v(q.sub, T) / comp_v(q.sub, press_0(q, p, T), T);
    }
    if (status) *status = st;
    return result;
}

double vap_mass_frac_rg2(const RealGasSubdomain& sub, const SubdomainData* sd, double p, double T, double phi,
                         double n, int* status) {
    auto done = [&](int st, double value) {
        if (status) *status = st;
        return value;
    };
    if (refuse_state(sub, sd, -1, "vap_mass_frac_rg2", p, T)) return done(0, 0);
    if (!humidity_enabled(sd)) return done(1, 0);
    const RealGasParams& P = params(sub);
    if (T < P.T_min || T > P.Tc || phi < 0 || phi > 100) return done(0, 0.0001);
    // The argument n is moles per kilogram of carrier, so its inverse is the carrier's molar mass;
    // it must not be 0.
    const double Mc = 1 / n;
    // A humidity of 0 would make the residual positive at every pressure, so a lower limit of 0.01
    // percent keeps a root in the bracket.
    phi = std::max(phi, 0.01);
    const double ps = sat_p(sub, T);
    // Saturated vapour at or above the total pressure leaves no room for carrier, so the answer is
    // fixed just under 1.
    if (phi > 99.9 && ps >= p) return done(1, 0.9999);
    // Bisection on the partial pressure for 100 v_v = phi v0(p0): the
    // residual rises with p0, so the bracket keeps a negative lower end.
    const double vv = sat_v_v(sub, T);
    auto F = [&](double p0) { return 100 * vv - phi * comp_v(sub, p0, T); };
    double lo = 0, hi = ps, p0 = 0.5 * (lo + hi);
    for (int i = 0; i < 1000 && hi - lo >= 0.01; ++i) {
        p0 = 0.5 * (lo + hi);
        const double f = F(p0);
        if (i >= 999)
            substra::log(sub.pProjectData, "cycle in vap_mass_frac_rg2 : iter=%d\tT=%g\tp0=%g\tf=%g\n", i, T, p0, f);
        if (f == 0) {
            lo = hi = p0;
            break;
        }
        if (f < 0) lo = p0;
        else hi = p0;
    }
    p0 = 0.5 * (lo + hi);
    // Mass of carrier per mass of vapour in the same volume. With p - p0 = 98000 Pa, v0 = 70
    // m3/kg, Mc = 0.029 kg/mol and R T = 2494 J/mol, e is about 79.8 and the mass fraction 1 /
    // 80.8, or 0.0124. It is negative when p0 exceeds p, which is reported as status 0.
    const double e = (p - p0) * comp_v(sub, p0, T) * Mc / (kR * T);
    if (e < 0) return done(0, 0);
    return done(1, 1 / (1 + e));
}

// ---------------------------------------------------------------- transport

namespace {
double mix_transport(const Query& q, double p, double T, bool viscosity) {
    // Viscosity and conductivity share this path so that both use the same filtered state, phase
    // and volume weights.
    const FilteredState fs = apply_state_filter_rg2(q, p, T);
    p = fs.p, T = fs.T;
    const RealGasSubdomain& s = q.sub;
    const RealGasParams& P = params(s);
    double carrier;
    if (viscosity) {
        carrier = carrier_mu(q, p, T);
    } else if (q.y0 >= 0.9999999999) {
        carrier = 0;
    } else {
        const double pr = carrier_pr(q, p, T);
        // The carrier's conductivity follows from the definition of the Prandtl number, mu cp /
        // lambda. A zero Prandtl number gives 0 and not a division by zero.
        carrier = pr != 0 ? carrier_mu(q, p, T) * carrier_cp(q, p, T) / pr : 0.0;
    }
    if (q.y0 < 1e-10) return carrier;
    const Fractions f = fractions(q, p, T);
    const int ph = s.nPhaseMode == 1 ? 1 : phase_rg(q, p, T);
    const bool single = v1(s) ? ph == 1 : ph != 2;
    if (single) {
        double own;
        if (s.nPhaseMode == 1) own = viscosity ? cell_visc_rg(s, p, T) : cell_cond_rg(s, p, T);
        else if (v1(s)) {
            const double p0 = press_0(q, p, T);
            own = viscosity ? cell_visc_rg(s, p0, T) : cell_cond_rg(s, p0, T);
        } else if (ph == 1) own = viscosity ? visc_g_simple(P) : cond_g_simple(P);
        else own = viscosity ? visc_l_simple(P) : cond_l_simple(P);
        return (1 - f.phi_c) * own + f.phi_c * carrier;
    }
    double el, ev;
    if (v1(s)) {
        el = sat_tab(P, viscosity ? P.sat_visc_l : P.sat_cond_l, T);
        ev = sat_tab(P, viscosity ? P.sat_visc_v : P.sat_cond_v, T);
    } else {
        el = viscosity ? visc_l_simple(P) : cond_l_simple(P);
        ev = viscosity ? visc_g_simple(P) : cond_g_simple(P);
    }
    const double phi_v = f.rho * q.y0 * sat_v_v(s, T) * f.qd * (1 - f.phi_c);
    // The three weights add up to 1, with the liquid taking what is left. For phi_v = 0.6 and
    // phi_c = 0.3 the liquid counts with 0.1.
    return (1 - phi_v - f.phi_c) * el + phi_v * ev + f.phi_c * carrier;
}
}  // namespace

double visc_mix_rg(const Query& q, double p, double T) {
    return refuse_state(q, "visc_mix_rg", p, T) ? 0.0 : mix_transport(q, p, T, true);
}
double cond_mix_rg(const Query& q, double p, double T) {
    return refuse_state(q, "cond_mix_rg", p, T) ? 0.0 : mix_transport(q, p, T, false);
}

double prandtl_mix_rg(const Query& q, double p, double T) {
    if (refuse_state(q, "prandtl_mix_rg", p, T)) return 0;
    const double lambda = cond_mix_rg(q, p, T);
    return lambda != 0 ? cp_mix_rg(q, p, T) * visc_mix_rg(q, p, T) / lambda : 0.0;
}

// ---------------------------------------------------------------- state filter

FilteredState apply_state_filter_rg2(const Query& q, double p, double T) {
    const SubdomainData* sd = subdomain_of(q);
    if (!sd || (sd->LimitVapourOn != 1 && sd->LimitLiquidOn != 1)) return {1, p, T, 0};
    // The vapour limit wins when both are switched on, and variant 2 uses the vapour form even if
    // only the liquid limit is on.
    const int mode = sd->LimitVapourOn == 1 || q.sub.nVariant == 2 ? 1 : 2;
    return state_filter_rg2(q, p, T, mode, 0.95, 0.05);
}

FilteredState state_filter_rg2(const Query& q, double p, double T, int mode, double L_vap_default,
                               double L_liq_default) {
    FilteredState out{1, p, T, 0};
    const SubdomainData* sd = subdomain_of(q);
    if (!sd || (sd->LimitVapourOn != 1 && sd->LimitLiquidOn != 1)) return out;
    if (p < 1) p = 1, out.p = 1;
    double L;
    // The filter calls itself back through these fractions alone, which do not filter. Using
    // sound_mix_rg or the transport functions here would recurse without end.
    auto frac = [&](double pp, double TT) {
        return mode == 1 ? vap_vol_frac_mix_rg(q, pp, TT) : liq_vol_frac_mix_rg(q, pp, TT);
    };
    if (mode == 1) {
        if (phase_strict_rg(q, p, T) == 0) return out;
        // A configured limit at or below 0.01 counts as not set and the default applies; the
        // liquid limit has its own, smaller threshold.
        L = sd->VapourFracLimit > 0.01 ? sd->VapourFracLimit : L_vap_default;
    } else {
        if (phase_strict_rg(q, p, T) == 1) return out;
        L = sd->LiquidFracLimit > 1e-5 ? sd->LiquidFracLimit : L_liq_default;
    }
    // The state is left alone while the fraction is within the limit. Beyond it, one variable is
    // moved until the fraction equals L.
    if (frac(p, T) <= L) return out;
    out.status = 1;
    const double a = sd->FilterPair1[0], b = sd->FilterPair1[1], c = sd->FilterPair2[0], d = sd->FilterPair2[1];
    // Moves the temperature when the first pair's relative spread is the larger by this measure.
    // Pairs (300, 330) and (1e5, 1.1e5) give 60/630 = 0.095 against 1e4/2.1e5 = 0.048, so T moves.
    // A pair of two zeros gives NaN, the comparison fails and the pressure moves.
    const bool moveT = !(mode == 1 && q.sub.nVariant == 2) &&
                       2 * std::fabs(b - a) / (std::fabs(a) + std::fabs(b)) > std::fabs(d - c) / (std::fabs(c) + std::fabs(d));
    // Bisection for frac = L between the bounds of the two-phase range; the
    // sign at the upper end is taken from the function itself.
    auto bisect = [&](double lo, double hi, double tol, auto f, const char* format, double fixed) {
        const double fhi = f(hi);
        // The vapour fraction rises with temperature but falls with pressure, so the direction of
        // the residual is read from the upper end and not assumed.
        const double sHi = sign_of(fhi);
        for (int i = 0; i < 30 && hi - lo >= tol; ++i) {
            const double mid = 0.5 * (lo + hi);
            const double fm = f(mid);
            if (i >= 29) substra::log(q.sub.pProjectData, format, i, fixed, mid, fm);
            if (fm == 0) return mid;
            if (sign_of(fm) != sHi) lo = mid;
            else hi = mid;
        }
        return 0.5 * (lo + hi);
    };
    if (moveT) {
        const double pp = p;
        out.T = bisect(temp_l(q, pp), temp_v(q, pp), 2e-6, [&](double t) { return frac(pp, t) - L; },
                       "cycle in temp_filter_rg2 : iter=%d\tp=%g\tt=%g\tf=%g\n", pp);
    } else {
        const double TT = T;
        out.p = bisect(press_dew_rg(q, p, TT), press_bubble_rg(q, p, TT), 0.2, [&](double pp) { return frac(pp, TT) - L; },
                       "cycle in press_filter_rg2 : iter=%d\tT=%g\tp=%g\tf=%g\n", TT);
    }
    // The density is computed after the move, so it belongs to the filtered state and not to the
    // one passed in.
    out.rho = dens_mix_rg(q, out.p, out.T);
    return out;
}

}  // namespace realgas
