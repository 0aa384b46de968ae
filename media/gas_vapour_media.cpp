// Gas-vapour mixtures (medium type 5): a non-condensable gas of constant cp
// (1000 J/(kg K)) with a condensable substance, the subdomain's first
// component, split at every state into vapour and dispersed condensate in
// saturation equilibrium. Mass fractions: Yg gas (`GasFraction` of the
// subdomain), Yv vapour, Yc = 1 - Yg - Yv condensate; the host's
// composition argument is not read.
//
// Every operation answers the states of the media's rule (state_rule.h)
// from the medium's lowest pressure, 800 Pa, on, and refuses the others: its
// saturation tables begin at the triple point (611 Pa), and below 800 Pa the
// energy solver's saturation temperature would pin the medium to the
// freezing point.
#include <algorithm>
#include <cmath>

#include "media/property_helpers.h"
#include "media/state_rule.h"
#include "media/vapour_tables.h"

using namespace substra;

namespace {
constexpr double kLowestPressure = 800.0;
// From this pressure on, solve_energy recognises an all-condensate region below a tabulated limit
// temperature. Under it that region is skipped.
constexpr double kHighPressureThreshold = 2e6;
// Ceiling for the pressure used to look up the saturation temperature and the T90 offset in
// solve_energy. At p = 2e7 Pa both are taken at 1e7 Pa, while the state itself is still evaluated
// at 2e7 Pa.
constexpr double kSaturationPressureCap = 1e7;
constexpr double kGasCp = 1000.0;
constexpr double kSoundCap = 2000.0;
// Volume fraction of vapour, not a mass fraction, above which sound_speed answers a negative
// square with 1 m/s.
constexpr double kVapourFilled = 0.05;
// Relative change of the iterate (temperature or vapour fraction) between two steps, not a
// residual in energy.
constexpr double kSolverTolerance = 1e-4;
constexpr int kSolverSteps = 20;
constexpr const char* kVap = "gas-vapour";

// True (and logged) when (p, T) is not a state of the rule or p lies below
// the medium's lowest pressure.
bool refuse(IProjectData* host, const char* operation, const SubdomainData* sd, int nCV, double p, double T) {
    if (refuse_state(host, kVap, operation, sd, nCV, p, T)) return true;
    // Written as an acceptance test, so a NaN pressure fails it and is refused as well.
    if (p >= kLowestPressure) return false;
    log(host,
        "Error: %s: p = %g Pa lies below the lowest pressure of the gas-vapour medium (%g Pa), where its "
        "saturation tables begin; no value is given (nsd = %d, nCV = %d)\n",
        operation, p, kLowestPressure, sd ? sd->iSubdomain : -1, nCV);
    return true;
}
// A null cell is allowed here and shows up in the log as -1 for both numbers.
bool refuse(CMediaProp& m, const char* operation, const CellData* cell, double p, double T) {
    return refuse(m.pProjectData, operation, cell ? cell->pSubdomain : nullptr, cell ? cell->nCV : -1, p, T);
}
// The same for the operations from an energy and the pressure.
bool refuse_energy(CMediaProp& m, const char* operation, const CellData* cell, double E, double p, double K,
                   double F) {
    // The temperature is not known yet, so 1.0 merely fills the argument and the call adds the
    // pressure limit. Callers must therefore run refuse again on the temperature that solve_energy
    // returns. The short circuit keeps a refused energy state from being logged a second time.
    return refuse_energy_state(m.pProjectData, kVap, operation, cell, E, p, K, F) ||
           refuse(m, operation, cell, p, 1.0);
}

// The condensable substance with its tables and the two molar masses.
struct Vapour {
    // Both pointers are borrowed; nothing here releases the record or its tables.
    const SubstanceRecord* s = nullptr;
    const double* t = nullptr;
    double Yg = 0, Mv = 0, Mg = 0, Tc = 0;
};

// The tables are requested for this particular Yg, so a Vapour must not be reused with another gas
// fraction. The gas molar mass comes from the condensable's own record. On false, v is not usable.
bool make_vapour(IProjectData* host, SubstanceRecord* s, double Yg, Vapour& v) {
    if (!s) return false;
    v.t = VaporTablesOf(host, *s, Yg);
    if (!v.t) return false;
    v.s = s;
    v.Yg = Yg;
    v.Mv = s->MolarMass;
    v.Mg = s->GasMolarMass;
    v.Tc = s->Tc;
    return true;
}

// The subdomain's condensable substance; false after logging when the cell
// has no subdomain or the subdomain no first component.
bool vapour_of_cell(CMediaProp& m, CellData* cell, const char* operation, Vapour& v) {
    const SubdomainData* sd = subdomain_of(m, cell, operation);
    if (!sd) return false;
    SubstanceRecord* s = m.GetSubdomainComponent(sd->iSubdomain, 0);
    if (!s) {
        log(m.pProjectData, "Error: %s: subdomain nsd = %d has no condensable component\n", operation,
            sd->iSubdomain);
        return false;
    }
    return make_vapour(m.pProjectData, s, sd->GasFraction, v);
}

bool vapour_of_record(CMediaProp& m, SubstanceRecord* s, double Yg, const char* operation, Vapour& v) {
    if (!s) {
        log(m.pProjectData, "Error: %s called without a substance\n", operation);
        return false;
    }
    return make_vapour(m.pProjectData, s, Yg, v);
}

// Equilibrium vapour mass fraction with its derivatives by temperature at constant pressure and by
// pressure at constant temperature.
struct Fraction {
    double Yv = 0, dT = 0, dp = 0;
};

Fraction vapour_fraction(const Vapour& v, double p, double T) {
    Fraction f;
    f.Yv = VapourFractionAt(*v.s, v.t, p, T, v.Yg, &f.dT, &f.dp);
    return f;
}

// The mixture at (T, p, Yv).
struct State {
    double T, p, Yv, Yc;
    double vl, dvl, d2vl, Z, dZ, dZdp;
    double hl, cpl, hv, cpv;
    double v, h, cp;
};

// Yv is an argument rather than being computed here, so that solve_energy can evaluate states with
// no vapour (0), with all of it evaporated (1 - Yg), or at any trial value between. Callers
// wanting equilibrium pass the result of vapour_fraction.
State evaluate(const Vapour& v, double T, double p, double Yv) {
    State s{};
    s.T = T, s.p = p, s.Yv = Yv, s.Yc = 1 - v.Yg - Yv;
    s.vl = TableLookupT(T, v.t, kVapVl);
    s.dvl = TableLookupT(T, v.t, kVapDVl);
    const VapourState vs = VapourEos(v.t, T, p);
    s.Z = vs.Z, s.dZ = vs.dZdT, s.dZdp = vs.dZdp;
    LiquidEnthalpyVap(v.t, T, p, v.Tc, &s.hl, &s.cpl);
    VapourEnthalpy(v.t, T, p, v.Mv, &s.hv, &s.cpv);
    // Volumes add up with gas and vapour each taken at the full pressure p. The gas is ideal, the
    // vapour is corrected by Z, and the condensate contributes its specific volume weighted by Yc.
    s.v = v.Yg * kGasConstant * T / (p * v.Mg) + s.Yc * s.vl + Yv * kGasConstant * T * s.Z / (p * v.Mv);
    s.h = s.Yc * s.hl + v.Yg * kGasCp * T + Yv * s.hv;
    // Heat capacity at fixed composition: the latent heat of vapour forming as T rises is not in
    // it. Code that needs that part adds (hv - hl) times the change of Yv itself, as sound_speed
    // does.
    s.cp = s.Yc * s.cpl + v.Yg * kGasCp + Yv * s.cpv;
    return s;
}

// dv/dT at constant p and Yv.
double volume_slope(const Vapour& v, const State& s) {
    return s.Yc * s.dvl + v.Yg * kGasConstant / (s.p * v.Mg) + (s.T * s.dZ + s.Z) * s.Yv * kGasConstant / (s.p * v.Mv);
}

// Volume fractions of condensate, gas and vapour at the equilibrium vapour
// fraction.
struct Volumes {
    double c, g, v;
};
// The three values are volumes in m3 per kg of mixture and do not sum to 1. Callers divide by
// their sum, which equals the mixture's specific volume.
Volumes volumes(const Vapour& v, double p, double T) {
    const State s = evaluate(v, T, p, vapour_fraction(v, p, T).Yv);
    return {s.Yc * s.vl, v.Yg * kGasConstant * T / (p * v.Mg), s.Yv * kGasConstant * T * s.Z / (p * v.Mv)};
}

double vapour_volume_fraction(const Vapour& v, double p, double T) {
    const Volumes V = volumes(v, p, T);
    return V.v / (V.c + V.g + V.v);
}

// Speed of sound of the equilibrium mixture, capped at 2000 m/s; a negative
// square gives 1 m/s in a mostly vapour-filled state, else 2000 m/s.
double sound_speed(const Vapour& v, const State& s, double YT, double Yp) {
    const double p = s.p, T = s.T;
    // Slope at constant T and Yv. The condensate has no term because its volume is treated as
    // independent of pressure.
    const double dvdp = -v.Yg * kGasConstant * T / (p * p * v.Mg) +
                        s.Yv * (kGasConstant * T / v.Mv) * (p * s.dZdp - s.Z) / (p * p);
    const double kappa = -dvdp / s.v;
    const double beta = volume_slope(v, s) / s.v;
    // Relative density change per unit of Yv: turning condensate into vapour swaps vl for the
    // larger vapour volume, so F is normally negative.
    const double F = -(s.Z * kGasConstant * T / (p * v.Mv) - s.vl) / s.v;
    const double L = s.hv - s.hl;
    // The denominator is the relative density change per pascal at constant entropy. F Yp + kappa
    // is the part at constant T; the fraction is the temperature response to pressure, with latent
    // heat L in both its halves, times the density response to temperature, F YT - beta.
    const double c2 = s.v / (F * Yp + kappa - (L * Yp - s.v * T * beta) * (F * YT - beta) / (L * YT + s.cp));
    // The choice uses the equilibrium vapour volume at (p, T), recomputed from there and not from
    // s.Yv. A volume share of 0.06 gives 1 m/s, one of 0.04 gives 2000 m/s.
    if (c2 < 0) return vapour_volume_fraction(v, p, T) > kVapourFilled ? 1.0 : kSoundCap;
    if (c2 > kSoundCap * kSoundCap) return kSoundCap;
    return std::sqrt(c2);
}

// Viscosity and Prandtl number with mass-fraction weights.
void transport(CMediaProp& m, const State& s, double* mu, double* Pr) {
    WaterTransportRangeCheck(m.pProjectData, m.water_transport_warnings(), s.T, 1 - s.Yv, s.Yv);
    *mu = s.Yv * WaterMuVapour(s.T) + (1 - s.Yv) * WaterMuLiquid(s.T);
    *Pr = *mu * s.cp / (s.Yv * WaterLambdaVapour(s.T) + (1 - s.Yv) * WaterLambdaLiquid(s.T));
}

// The state whose energy h + (K/2) v^2 + F v equals E at pressure p, with
// the vapour-fraction derivatives there.
struct EnergyState {
    State s;
    double YT, Yp;
};

// Picks one of three regions by comparing E with the energies at T90 and, at high pressure, at the
// condensed limit, then iterates on Yv or T inside it. A T0 of zero or less means no starting
// guess. After kSolverSteps steps the latest iterate is taken as it is.
EnergyState solve_energy(const Vapour& v, double E, double p, double K, double F, double T0) {
    auto energy = [&](const State& s) { return s.h + 0.5 * K * s.v * s.v + F * s.v; };
    // Both stay 0 below the threshold and are not read there, since each use tests the pressure
    // first.
    double Tlim = 0, Elim = 0;
    if (p >= kHighPressureThreshold) {
        Tlim = TableLookupLnP(p, v.t, kVapTLim);
        Elim = energy(evaluate(v, Tlim, p, 0.0));
    }
    const double pc = std::min(p, kSaturationPressureCap);
    double Ts, unused;
    TsatP(v.t, pc, &Ts, &unused);
    // T90 is the highest temperature this solver returns for the two-phase and superheated
    // regions, a tabulated distance below saturation at the capped pressure.
    const double T90 = Ts - TableLookupLnP(pc, v.t, kVapDT90);
    const Fraction f90 = vapour_fraction(v, p, T90);
    const double E90 = energy(evaluate(v, T90, p, f90.Yv));

    // Newton steps with a bracket: a step that leaves it is replaced by a
    // bisection toward the end where the residual changes sign.
    auto bracketed = [&](double x, double next, double R, double& lo, double& hi, double& Rhi) {
        if (next >= lo && next <= hi) return next;
        if (R * Rhi < 0) {
            lo = x;
            return 0.5 * (x + hi);
        }
        hi = x;
        Rhi = R;
        return 0.5 * (lo + x);
    };

    if (E < E90 && (p < kHighPressureThreshold || E > Elim)) {
        // Two-phase: the vapour fraction along the saturation line.
        auto saturation = [&](double Y, double* dTdY) {
            const double den = Y / v.Mv + v.Yg / v.Mg;
            // The guard covers Y = 0 together with Yg = 0, where the quotient would be 0/0.
            const double xv = den > 0 ? (Y / v.Mv) / den : 0.0;
            const double dxv = den > 0 ? (1 / v.Mv) * (v.Yg / v.Mg) / (den * den) : 0.0;
            double T, dTsdp;
            TsatP(v.t, p * xv, &T, &dTsdp);
            *dTdY = dTsdp * p * dxv;
            return T;
        };
        double lo = 0, hi = 1 - v.Yg, dTdY;
        const double Tdew = saturation(hi, &dTdY);
        // A negative residual means that even full evaporation at the dew point holds less energy
        // than E, so the root lies at a higher temperature and not at a smaller Y.
        double Rhi = energy(evaluate(v, Tdew, p, hi)) - E;
        if (Rhi < 0 && Tdew < T90) {
            // Above the dew point all of the condensable part is vapour and
            // the temperature rises between the dew point and T90.
            double Tlo = Tdew, Thi = T90, RT90 = E90 - E;
            double T = T0 > 0 ? std::clamp(T0, Tlo, Thi) : Tlo;
            for (int step = 0; step < kSolverSteps; ++step) {
                const State s = evaluate(v, T, p, hi);
                const double R = energy(s) - E;
                // With Yv fixed at 1 - Yg, temperature acts on the energy through cp and through
                // the volume in the K and F terms.
                const double dEdT = s.cp + (K * s.v + F) * volume_slope(v, s);
                const double next = bracketed(T, T - R / dEdT, R, Tlo, Thi, RT90);
                const bool done = std::fabs(next - T) / next < kSolverTolerance;
                T = next;
                if (done) break;
            }
            // All condensable matter is vapour, so Yv cannot follow T or p and both derivatives
            // are zero.
            return {evaluate(v, T, p, hi), 0, 0};
        }
        // A guessed temperature is converted to its equilibrium vapour fraction, because the
        // unknown here is Y. The clamp keeps the start inside the bracket.
        double Y = T0 > 0 ? vapour_fraction(v, p, T0).Yv : v.Yg;
        Y = std::clamp(Y, lo, hi);
        for (int step = 0; step < kSolverSteps; ++step) {
            const double T = saturation(Y, &dTdY);
            const State s = evaluate(v, T, p, Y);
            const double R = energy(s) - E;
            // Y changes the volume directly, by replacing condensate with vapour, and indirectly,
            // because the saturation temperature moves with Y.
            const double dvdY = (kGasConstant * T * s.Z / (p * v.Mv) - s.vl) + volume_slope(v, s) * dTdY;
            // Full derivative along the saturation line: latent heat, heating by dT/dY, and the
            // volume part of the K and F terms.
            const double dEdY = (s.hv - s.hl) + dTdY * s.cp + (K * s.v + F) * dvdY;
            const double next = bracketed(Y, Y - R / dEdY, R, lo, hi, Rhi);
            const bool done = std::fabs(next - Y) / next < kSolverTolerance;
            Y = next;
            if (done) break;
        }
        // Repeated after the loop because the last step changed Y after T had been computed.
        const double T = saturation(Y, &dTdY);
        EnergyState out{evaluate(v, T, p, Y), 0, 0};
        const double ps = TableLookupLogT(T, v.t, kVapLnPs), dps = TableLookupLogT(T, v.t, kVapLnDPs);
        const double gap = p - ps;
        // Derivatives of Yv = Yg (Mv / Mg) ps / (p - ps), the equilibrium fraction with ideal
        // partial pressures. With p = 1e5, ps = 5e4, Yg = 0.5 and Mv / Mg = 18/28, Yv is about
        // 0.321 and Yp about -6.4e-6 per pascal.
        out.YT = p * dps * v.Yg * v.Mv / (v.Mg * gap * gap);
        out.Yp = -ps * v.Yg * v.Mv / (v.Mg * gap * gap);
        return out;
    }
    if (p >= kHighPressureThreshold && E <= Elim) {
        // Condensed: no vapour, the temperature below the limit.
        double lo = 273.15, hi = Tlim, Rhi = Elim - E, T = Tlim;
        for (int step = 0; step < kSolverSteps; ++step) {
            const State s = evaluate(v, T, p, 0.0);
            const double R = energy(s) - E;
            const double dEdT = (1 - v.Yg) * s.cpl + v.Yg * kGasCp +
                                (K * s.v + F) * ((1 - v.Yg) * s.dvl + v.Yg * kGasConstant / (p * v.Mg));
            const double next = bracketed(T, T - R / dEdT, R, lo, hi, Rhi);
            const bool done = std::fabs(next - T) / next < kSolverTolerance;
            T = next;
            if (done) break;
        }
        return {evaluate(v, T, p, 0.0), 0, 0};
    }
    // The medium's temperature does not rise above T90.
    return {evaluate(v, T90, p, f90.Yv), f90.dT, f90.dp};
}
} // namespace

// The outputs are cleared before any check, so a refused call leaves no old values in them. All
// three pointers are written on success and must be valid.
double CMediaProp::VapourFraction(SubstanceRecord* substance, double p, double T, double Yg, double* Yv,
                                  double* dYv_dT, double* dYv_dp) {
    clear_outputs({Yv, dYv_dT, dYv_dp});
    Vapour v;
    if (refuse(pProjectData, "VapourFraction", nullptr, -1, p, T) ||
        !vapour_of_record(*this, substance, Yg, "VapourFraction", v))
        return 0.0;
    const Fraction f = vapour_fraction(v, p, T);
    *Yv = f.Yv;
    *dYv_dT = f.dT;
    *dYv_dp = f.dp;
    return f.Yv;
}

double CMediaProp::GasVolumeFraction(SubstanceRecord* substance, double p, double T, double Yg) {
    Vapour v;
    if (refuse(pProjectData, "GasVolumeFraction", nullptr, -1, p, T) ||
        !vapour_of_record(*this, substance, Yg, "GasVolumeFraction", v))
        return 0.0;
    const Volumes V = volumes(v, p, T);
    // Everything that is not condensate counts as gas volume, vapour included.
    return (V.v + V.g) / (V.c + V.g + V.v);
}

// No pressure enters, so only the temperature is checked and the 800 Pa limit does not apply. Yg
// serves only to obtain the tables.
double CMediaProp::PsatVap(SubstanceRecord* substance, double T, double Yg) {
    Vapour v;
    if (refuse_temperature(pProjectData, kVap, "PsatVap", nullptr, T) ||
        !vapour_of_record(*this, substance, Yg, "PsatVap", v))
        return 0.0;
    return TableLookupLogT(T, v.t, kVapLnPs);
}

double CMediaProp::RhoVap(CellData* cell, double p, double T, double*) {
    Vapour v;
    if (refuse(*this, "RhoVap", cell, p, T) || !vapour_of_cell(*this, cell, "RhoVap", v)) return 0.0;
    return 1.0 / evaluate(v, T, p, vapour_fraction(v, p, T).Yv).v;
}

double CMediaProp::EnthalpyVap(CellData* cell, double p, double T, double*, int) {
    Vapour v;
    if (refuse(*this, "EnthalpyVap", cell, p, T) || !vapour_of_cell(*this, cell, "EnthalpyVap", v)) return 0.0;
    return evaluate(v, T, p, vapour_fraction(v, p, T).Yv).h;
}

// Returns the heat capacity at fixed composition, without the heat of evaporation.
double CMediaProp::CpVap(CellData* cell, double p, double T, double*, int) {
    Vapour v;
    if (refuse(*this, "CpVap", cell, p, T) || !vapour_of_cell(*this, cell, "CpVap", v)) return 0.0;
    return evaluate(v, T, p, vapour_fraction(v, p, T).Yv).cp;
}

double CMediaProp::SoundSpeedVap(CellData* cell, double p, double T, double*) {
    Vapour v;
    if (refuse(*this, "SoundSpeedVap", cell, p, T) || !vapour_of_cell(*this, cell, "SoundSpeedVap", v)) return 0.0;
    const Fraction f = vapour_fraction(v, p, T);
    return sound_speed(v, evaluate(v, T, p, f.Yv), f.dT, f.dp);
}

double CMediaProp::InvMolarMassVap(CellData*, double, double, double*, int) { return 0.0; }

// T times the relative volume change with T at constant p, including evaporation: the f.dT terms
// remove condensate volume and add vapour volume, which volume_slope leaves out. For gas alone (Yg
// = 1) the result is 1.
double CMediaProp::TBetaVap(CellData* cell, double p, double T, double*) {
    Vapour v;
    if (refuse(*this, "TBetaVap", cell, p, T) || !vapour_of_cell(*this, cell, "TBetaVap", v)) return 0.0;
    const Fraction f = vapour_fraction(v, p, T);
    const State s = evaluate(v, T, p, f.Yv);
    return T *
           (s.Yc * s.dvl + v.Yg * kGasConstant / (p * v.Mg) - s.vl * f.dT +
            (kGasConstant / (p * v.Mv)) * ((T * f.dT + f.Yv) * s.Z + T * f.Yv * s.dZ)) /
           s.v;
}

// The weight phi is the vapour's share of the volume; the gas falls under the remainder 1 - phi.
double CMediaProp::MuVap(CellData* cell, double p, double T, double*, int) {
    Vapour v;
    if (refuse(*this, "MuVap", cell, p, T) || !vapour_of_cell(*this, cell, "MuVap", v)) return 0.0;
    const double phi = vapour_volume_fraction(v, p, T);
    WaterTransportRangeCheck(pProjectData, water_transport_warnings(), T, 1 - phi, phi);
    return phi * WaterMuVapour(T) + (1 - phi) * WaterMuLiquid(T);
}

double CMediaProp::PrVap(CellData* cell, double p, double T, double* y, int i0) {
    Vapour v;
    if (refuse(*this, "PrVap", cell, p, T) || !vapour_of_cell(*this, cell, "PrVap", v)) return 0.0;
    const double phi = vapour_volume_fraction(v, p, T);
    WaterTransportRangeCheck(pProjectData, water_transport_warnings(), T, 1 - phi, phi);
    const double lambda = phi * WaterLambdaVapour(T) + (1 - phi) * WaterLambdaLiquid(T);
    // CpVap and MuVap repeat the checks and the evaluation for the same state. MuVap uses the same
    // phi, so viscosity and conductivity carry matching weights.
    return CpVap(cell, p, T, y, i0) * MuVap(cell, p, T, y, i0) / lambda;
}

// Results go out through the pointers only; the return value is 0 on success and on refusal alike
// and is no status. gamma and M are set to 1 for each accepted state.
double CMediaProp::PropsPTVap(CellData* cell, double p, double T, double*, double* rho, double* h, double* e,
                              double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr_) {
    Vapour v;
    if (refuse(*this, "PropsPTVap", cell, p, T) || !vapour_of_cell(*this, cell, "PropsPTVap", v)) {
        clear_outputs({rho, h, e, cp, gamma, M, sound, mu, Pr_});
        return 0.0;
    }
    const Fraction f = vapour_fraction(v, p, T);
    const State s = evaluate(v, T, p, f.Yv);
    *rho = 1.0 / s.v;
    *h = s.h;
    *e = s.h - p * s.v;
    *cp = s.cp;
    *gamma = 1;
    *M = 1;
    *sound = sound_speed(v, s, f.dT, f.dp);
    transport(*this, s, mu, Pr_);
    return 0.0;
}

double CMediaProp::PropsEnergyVap(CellData* cell, double E, double p, double, double*, double K, double F,
                                  double T0, double* rho, double* T, double* cp, double* gamma, double* M,
                                  double* a, double* mu, double* Pr_) {
    Vapour v;
    if (refuse_energy(*this, "PropsEnergyVap", cell, E, p, K, F) || !vapour_of_cell(*this, cell, "PropsEnergyVap", v)) {
        clear_outputs({rho, T, cp, gamma, M, a, mu, Pr_});
        return 0.0;
    }
    const EnergyState r = solve_energy(v, E, p, K, F, T0);
    // The check before the solve could not cover the temperature, so the solved one is tested
    // before anything is written.
    if (refuse(*this, "PropsEnergyVap", cell, p, r.s.T)) {
        clear_outputs({rho, T, cp, gamma, M, a, mu, Pr_});
        return 0.0;
    }
    *rho = 1.0 / r.s.v;
    *T = r.s.T;
    *cp = r.s.cp;
    *gamma = 1;
    *M = 1;
    *a = sound_speed(v, r.s, r.YT, r.Yp);
    transport(*this, r.s, mu, Pr_);
    return 0.0;
}

double CMediaProp::TempHVap(CellData* cell, double p, double h, double*) {
    Vapour v;
    if (refuse_energy(*this, "TempHVap", cell, h, p, 0, 0) || !vapour_of_cell(*this, cell, "TempHVap", v)) return 0.0;
    // With K = F = 0 the solver's energy is plain enthalpy, and -1 says that no starting
    // temperature is known. An enthalpy above the one at T90 yields T90.
    const double T = solve_energy(v, h, p, 0, 0, -1).s.T;
    return refuse(*this, "TempHVap", cell, p, T) ? 0.0 : T;
}

// G is a constant share of E and is taken off before both the check and the solve: E = 5e5 and G =
// 1e5 solve for 4e5. Unlike PropsEnergyVap, the density is also the return value.
double CMediaProp::RhoTVap(CellData* cell, double E, double p, double, double*, double K, double F, double G,
                           double, double T0, double* rho, double* T) {
    Vapour v;
    if (refuse_energy(*this, "RhoTVap", cell, E - G, p, K, F) || !vapour_of_cell(*this, cell, "RhoTVap", v)) {
        clear_outputs({rho, T});
        return 0.0;
    }
    const EnergyState r = solve_energy(v, E - G, p, K, F, T0);
    if (refuse(*this, "RhoTVap", cell, p, r.s.T)) {
        clear_outputs({rho, T});
        return 0.0;
    }
    *rho = 1.0 / r.s.v;
    *T = r.s.T;
    return *rho;
}

double CMediaProp::RhoH0Vap(CellData* cell, double p, double T, double* y, double X) {
    // Checked here first because RhoVap answers a refused state with 0, which would then be the
    // divisor of X.
    if (refuse(*this, "RhoH0Vap", cell, p, T)) return 0.0;
    const double rho = RhoVap(cell, p, T, y);
    return rho * EnthalpyVap(cell, p, T, y, 0) + X / rho;
}
