// Condensable-gas mixtures (medium type 4): a carrier gas (the subdomain's
// components 1 to n-1, an ideal-gas mixture) with one condensable substance
// (component 0, mass fraction y0 = y[0]) that may be partly condensed. The
// condensable part comes from its property tables and states; the carrier
// from the gas operations from component 1 on.
//
// Every operation answers the states of the media's rule (state_rule.h) and
// refuses the others, as well as the states its energy solver arrives at.
// At low pressures the carrier and the vapour are ideal gases; what double
// precision cannot hold there (a volume past 1e308) is refused.
#include <algorithm>
#include <cmath>
#include <vector>

#include "media/condensable_gas.h"
#include "media/mixture_rules.h"
#include "media/property_helpers.h"
#include "media/state_rule.h"
#include "media/vapour_tables.h"

using namespace substra;

namespace {
// Floor for the squared speed in sound_speed, which keeps a zero or negative quotient away from
// the square root.
constexpr double kMinSoundSquare = 100.0;  // speed of sound at least 10 m/s
constexpr double kNoCarrier = 1e-10;       // carrier moles per kg below which it is absent
constexpr double kLiquidCode = 0.05;       // liquid volume fraction that sets phase code 1
// Used twice by the energy solver: for the scaled residual and for the relative temperature step,
// and both must fall below it.
constexpr double kEnergyTolerance = 1e-4;
constexpr const char* kCond = "condensable-gas";

bool refuse(CMediaProp& m, const char* operation, const CellData* cell, double p, double T) {
    return refuse_state(m.pProjectData, kCond, operation, cell, p, T);
}
// A value that double precision cannot hold: refused, answered with 0.
double finite(CMediaProp& m, const char* operation, const CellData* cell, double p, double T, double value) {
    return refuse_result(m.pProjectData, kCond, operation, cell, p, T, {value}) ? 0.0 : value;
}

// The condensable substance and its tables.
struct Condensable {
    // Both pointers are borrowed: the record and the table are looked up for each operation and
    // never freed here.
    SubstanceRecord* s = nullptr;
    const double* t = nullptr;
    double M = 0;
};

// Fills c for the subdomain. A false answer means that component 0 or its table is absent, and
// callers must then not use c.t.
bool condensable_of(CMediaProp& m, SubdomainData* sd, const char* operation, Condensable& c) {
    c.s = m.GetSubdomainComponent(sd->iSubdomain, 0);
    if (!c.s) {
        log(m.pProjectData, "Error: %s: subdomain nsd = %d has no condensable component\n", operation,
            sd->iSubdomain);
        return false;
    }
    c.t = CondGasTableOf(m.pProjectData, *c.s);
    c.M = c.s->MolarMass;
    return c.t != nullptr;
}

bool condensable_of_cell(CMediaProp& m, CellData* cell, const char* operation, Condensable& c) {
    SubdomainData* sd = subdomain_of(m, cell, operation);
    return sd && condensable_of(m, sd, operation, c);
}

// The mixture at (p, T): the condensable state and the carrier's terms.
struct Mixture {
    // All terms are per kg of the whole mixture, except those inside c, which are per kg of
    // condensable and get multiplied by y0. ng and nv are the moles of carrier and condensable, vg
    // is the carrier's volume, and vT and vp are the derivatives of v by temperature and pressure.
    double y0, ng, nv, vg;
    int region;
    CondGasState c;
    double cpg, hg;
    double v, vT, vp, h, cp;
};

// Takes ng from the caller so that the energy solver can work it out once and reuse it at every
// trial temperature. The region must be found first, since it selects which condensable state is
// evaluated.
Mixture mixture(CMediaProp& m, CellData* cell, const Condensable& c, double* y, double p, double T, double ng) {
    Mixture x{};
    x.y0 = y[0];
    x.ng = ng;
    x.nv = x.y0 / c.M;
    x.vg = T * kGasConstant * ng / p;
    x.region = CondGasRegion(x.ng, x.nv, p, T, c.t);
    x.c = CondGasRegionState(x.region, c.t, x.ng, x.nv, p, T);
    x.cpg = m.Cp(cell, p, T, y, 1);
    x.hg = m.Enthalpy(cell, p, T, y, 1);
    // The carrier's terms are added without a factor 1 - y0, so the operations started at
    // component 1 have to answer per kg of the whole mixture.
    x.v = x.y0 * x.c.v + x.vg;
    // For the ideal carrier, vg = T R ng / p gives the derivatives R ng / p by temperature and -vg
    // / p by pressure, which are added to the condensable's own.
    x.vT = x.y0 * x.c.dvdT + kGasConstant * ng / p;
    x.vp = x.y0 * x.c.dvdp - x.vg / p;
    x.h = x.y0 * x.c.h + x.hg;
    x.cp = x.y0 * x.c.cp + x.cpg;
    return x;
}

Mixture mixture(CMediaProp& m, CellData* cell, const Condensable& c, double* y, double p, double T) {
    return mixture(m, cell, c, y, p, T, m.InvMolarMass(cell, p, T, y, 1));
}

double sound_speed(const Mixture& x) {
    // This is -v^2 times dp/dv at constant entropy, written with cp and the volume derivatives.
    // For an ideal gas it reduces to gamma p v: with v = 1, p = 1e5, cp = 1000 and R = 287 the
    // bracket is 0.00287 - 0.01 = -0.00713, so c2 is about 140250 and the speed about 374.5.
    const double c2 = -x.cp * x.v * x.v / ((x.v - x.y0 * x.c.dhdp) * x.vT + x.cp * x.vp);
    return std::sqrt(std::max(c2, kMinSoundSquare));
}

// Liquid share of the condensable: the lever rule between its saturated
// state at the mixture's saturation pressure and the all-condensate
// enthalpy, on mixture enthalpies.
double liquid_share(const Condensable& c, const Mixture& x, double T) {
    if (x.y0 <= 0) return 0.0;
    const CondGasVector vec = CondGasInterpolate(T, c.t);
    const double ps = CondGasMixSatPressure(vec, x.ng, x.nv);
    const double hs = x.y0 * CondGasRegionState(0, c.t, x.ng, x.nv, ps, T).h + x.hg;
    const double Hd = hs - (x.y0 * vec[kVecH] + x.hg);
    // Written as a negated test so that a NaN ratio also ends here, as does an enthalpy gap too
    // small to divide by.
    if (!(Hd / hs > 1e-10)) return 0.0;
    // The share is 0 when the enthalpy equals hs and 1 when it has dropped by all of Hd. With hs =
    // 500, Hd = 200 and h = 450 it is 50 / 200 = 0.25.
    return std::clamp((hs - x.h) / Hd, 0.0, 1.0);
}

// Volume fractions of condensate, carrier and vapour for the liquid share I
// at density rho.
struct Phases {
    double liquid, gas, vapour;
};
// The caller chooses rho: outputs passes the density of the solved state, cell_phases the cell's
// stored one. Vapour is whatever volume the other two leave, clamped because the three come from
// separate formulas and need not add up to exactly 1.
Phases phases(const Condensable& c, const Mixture& x, double I, double rho, double p, double T) {
    Phases f{};
    // Mass of liquid per volume of mixture times the liquid's specific volume. With I = 0.5, y0 =
    // 0.2, rho = 10 and a liquid volume of 0.001 the fraction is 0.001.
    f.liquid = I * x.y0 * rho * CondGasInterpolate(T, c.t)[kVecVl];
    f.gas = x.ng < kNoCarrier ? 0.0 : T * x.ng * kGasConstant / p * rho;
    f.vapour = std::clamp(1 - f.liquid - f.gas, 0.0, 1.0);
    return f;
}

// Carrier viscosity and conductivity (0 without a carrier).
void carrier_transport(CMediaProp& m, CellData* cell, double* y, double p, double T, const Mixture& x, double* mu,
                       double* lambda) {
    *mu = 0;
    *lambda = 0;
    // Leaving here keeps both results at 0 and asks no viscosity or Prandtl number of a carrier
    // that is practically absent.
    if (x.ng < kNoCarrier) return;
    *mu = m.Mu(cell, p, T, y, 1);
    *lambda = *mu * x.cpg / m.Pr(cell, p, T, y, 1);
}

struct Outputs {
    double rho, T, cp, gamma, M, a, mu, Pr;
};

// The outputs at temperature T: density, cp and speed of sound from the
// mixture x (the last evaluated state), the phase shares from `here`, the
// mixture at T itself, with the liquid weighted by its share I.
Outputs outputs(CMediaProp& m, CellData* cell, const Condensable& c, double* y, double p, double T, const Mixture& x,
                const Mixture& here) {
    Outputs o{};
    o.rho = 1 / x.v;
    o.T = T;
    o.cp = x.cp;
    // M is the apparent molar mass that makes the ideal-gas law give this density, so it also
    // reflects condensation. It must be set before gamma, which uses R / M as the specific gas
    // constant.
    o.M = o.rho * kGasConstant * T / p;
    o.gamma = x.cp / (x.cp - kGasConstant / o.M);
    o.a = sound_speed(x);
    const double I = liquid_share(c, here, T);
    const Phases f = phases(c, here, I, o.rho, p, T);
    double muG, lambdaG;
    carrier_transport(m, cell, y, p, T, here, &muG, &lambdaG);
    WaterTransportRangeCheck(m.pProjectData, m.water_transport_warnings(), T, I, f.vapour);
    o.mu = WaterMuVapour(T) * f.vapour + WaterMuLiquid(T) * I + muG * f.gas;
    const double lambda = WaterLambdaVapour(T) * f.vapour + WaterLambdaLiquid(T) * I + lambdaG * f.gas;
    o.Pr = o.cp * o.mu / lambda;
    return o;
}

// T with h + K v^2/2 + F v = E at pressure p: Newton with bounds that become
// established as the residual changes sign, bisection once both are.
double energy_temperature(CMediaProp& m, CellData* cell, const Condensable& c, double* y, double E, double p,
                          double K, double F, double Ts, Mixture* last) {
    // The carrier's moles per kg are taken once at the starting temperature and held fixed during
    // the iteration; for an ideal-gas mixture they depend on composition alone.
    const double ng = m.InvMolarMass(cell, p, Ts, y, 1);
    const double TMin = c.t[kHdrTMin], TMax = c.t[kHdrTMax];
    double hi = 10 * TMax;
    // Outer search limits, not yet known to enclose the root; hiSet and loSet record when they do.
    // A nearly pure condensable may not go below the table's T0, while a mixture with more carrier
    // may go down to half of TMin.
    double lo = y[0] < 0.99 ? 0.5 * TMin : c.t[kHdrT0];
    bool hiSet = false, loSet = false;
    double T = std::max(std::min(Ts, hi), lo);
    // Starting at 1 keeps the first pass from being accepted, so at least one step is taken even
    // from an exact starting guess.
    double step = 1;
    for (int iteration = 1; iteration <= 100; ++iteration) {
        *last = mixture(m, cell, c, y, p, T, ng);
        const Mixture& x = *last;
        const double r = x.h + 0.5 * K * x.v * x.v + F * x.v - E;
        // The residual is measured relative to E; when E is 0 that would divide by zero, so cp
        // times TMin serves as the energy scale.
        const double scaled = std::fabs(E) > 0 ? r / E : r / (x.cp * TMin);
        // On this exit T has not moved since the mixture was evaluated, so *last belongs exactly
        // to the returned temperature.
        if (std::fabs(scaled) < kEnergyTolerance && step < kEnergyTolerance) break;
        // The left side is taken to rise with temperature, so a positive residual makes T an upper
        // bound and any other makes it a lower one.
        if (r > 0) {
            hi = T;
            hiSet = true;
        } else {
            lo = T;
            loSet = true;
        }
        // Newton step; the divisor is the derivative of h + K v^2/2 + F v by temperature. With K =
        // F = 0, r = 20000 and cp = 1000, T = 400 moves to 380.
        double next = T - r / (x.cp + K * x.v * x.vT + F * x.vT);
        // After ten passes Newton is given up for halving as soon as both bounds are established,
        // which ends any swinging around a kink between regions. With only one established, a step
        // past the other limit is tried at that limit instead, which then counts as established.
        if (next < lo || next > hi || iteration > 10) {
            if (hiSet && loSet) next = 0.5 * (lo + hi);
            else if (next < lo && !loSet) next = lo, loSet = true;
            else if (next > hi && !hiSet) next = hi, hiSet = true;
        }
        next = std::clamp(next, lo, hi);  // never beyond an established bound
        step = std::fabs(next - T) / T;
        T = next;
    }
    return T;
}
} // namespace

double CMediaProp::PropsEnergyCond(CellData* cell, double E, double p, double, double* y, double K, double F,
                                   double Ts, double* rho, double* T, double* cp, double* gamma, double* M,
                                   double* a, double* mu, double* Pr_) {
    Condensable c;
    // The condensable is looked up first, and a failure skips the state test. Either way the
    // outputs are cleared so that the caller doesn't go on with old values.
    if (!condensable_of_cell(*this, cell, "PropsEnergyCond", c) ||
        refuse_energy_state(pProjectData, kCond, "PropsEnergyCond", cell, E, p, K, F)) {
        clear_outputs({rho, T, cp, gamma, M, a, mu, Pr_});
        return 0.0;
    }
    Mixture last;
    const double t = energy_temperature(*this, cell, c, y, E, p, K, F, Ts, &last);
    // The mixture is evaluated again at the final t for the phase shares, with the carrier moles
    // the solver already used.
    const Outputs o = outputs(*this, cell, c, y, p, t, last, mixture(*this, cell, c, y, p, t, last.ng));
    // The solved temperature is held to the same rule as a given one, and the results are written
    // to the caller only after both tests pass. The return value is 0.0 on success too; the
    // answers are in the pointers.
    if (refuse(*this, "PropsEnergyCond", cell, p, t) ||
        refuse_result(pProjectData, kCond, "PropsEnergyCond", cell, p, t,
                      {o.rho, o.cp, o.gamma, o.M, o.a, o.mu, o.Pr})) {
        clear_outputs({rho, T, cp, gamma, M, a, mu, Pr_});
        return 0.0;
    }
    *rho = o.rho, *T = o.T, *cp = o.cp, *gamma = o.gamma, *M = o.M, *a = o.a, *mu = o.mu, *Pr_ = o.Pr;
    return 0.0;
}

double CMediaProp::TempHCond(CellData* cell, double p, double h, double* y) {
    Condensable c;
    if (!condensable_of_cell(*this, cell, "TempHCond", c) ||
        refuse_energy_state(pProjectData, kCond, "TempHCond", cell, h, p))
        return 0.0;
    Mixture last;
    // With K and F at 0 the energy equation is simply h(T) = h. The 400.0 is only where the
    // iteration starts.
    const double T = energy_temperature(*this, cell, c, y, h, p, 0, 0, 400.0, &last);
    return refuse(*this, "TempHCond", cell, p, T) ? 0.0 : T;
}

double CMediaProp::RhoTCond(CellData* cell, double E, double p, double, double* y, double K, double F, double G,
                            double, double Ts, double* rho, double* T) {
    Condensable c;
    if (!condensable_of_cell(*this, cell, "RhoTCond", c) ||
        refuse_energy_state(pProjectData, kCond, "RhoTCond", cell, E - G, p, K, F)) {
        clear_outputs({rho, T});
        return 0.0;
    }
    Mixture last;
    const double t = energy_temperature(*this, cell, c, y, E - G, p, K, F, Ts, &last);
    if (refuse(*this, "RhoTCond", cell, p, t) ||
        refuse_result(pProjectData, kCond, "RhoTCond", cell, p, t, {1 / last.v})) {
        clear_outputs({rho, T});
        return 0.0;
    }
    *T = t;
    *rho = 1 / last.v;
    return *rho;
}

double CMediaProp::PropsPTCond(CellData* cell, double p, double T, double* y, double* rho, double* h, double* e,
                               double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr_) {
    Condensable c;
    if (!condensable_of_cell(*this, cell, "PropsPTCond", c) || refuse(*this, "PropsPTCond", cell, p, T)) {
        clear_outputs({rho, h, e, cp, gamma, M, sound, mu, Pr_});
        return 0.0;
    }
    const Mixture x = mixture(*this, cell, c, y, p, T);
    // The temperature is given, so the same mixture serves both as the evaluated state and as the
    // one for the phase shares.
    const Outputs o = outputs(*this, cell, c, y, p, T, x, x);
    if (refuse_result(pProjectData, kCond, "PropsPTCond", cell, p, T,
                      {o.rho, x.h, x.h - p / o.rho, o.cp, o.gamma, o.M, o.a, o.mu, o.Pr})) {
        clear_outputs({rho, h, e, cp, gamma, M, sound, mu, Pr_});
        return 0.0;
    }
    *rho = o.rho, *h = x.h, *e = x.h - p / o.rho, *cp = o.cp, *gamma = o.gamma, *M = o.M, *sound = o.a;
    *mu = o.mu, *Pr_ = o.Pr;
    return 0.0;
}

double CMediaProp::RhoCond(CellData* cell, double p, double T, double* y) {
    Condensable c;
    if (!condensable_of_cell(*this, cell, "RhoCond", c) || refuse(*this, "RhoCond", cell, p, T)) return 0.0;
    return finite(*this, "RhoCond", cell, p, T, 1 / mixture(*this, cell, c, y, p, T).v);
}

// The unnamed last argument is ignored; the answer covers the whole mixture, condensable included.
double CMediaProp::EnthalpyCond(CellData* cell, double p, double T, double* y, int) {
    Condensable c;
    if (!condensable_of_cell(*this, cell, "EnthalpyCond", c) || refuse(*this, "EnthalpyCond", cell, p, T)) return 0.0;
    return finite(*this, "EnthalpyCond", cell, p, T, mixture(*this, cell, c, y, p, T).h);
}

double CMediaProp::CpCond(CellData* cell, double p, double T, double* y, int) {
    Condensable c;
    if (!condensable_of_cell(*this, cell, "CpCond", c) || refuse(*this, "CpCond", cell, p, T)) return 0.0;
    return finite(*this, "CpCond", cell, p, T, mixture(*this, cell, c, y, p, T).cp);
}

double CMediaProp::SoundSpeedCond(CellData* cell, double p, double T, double* y) {
    Condensable c;
    if (!condensable_of_cell(*this, cell, "SoundSpeedCond", c) || refuse(*this, "SoundSpeedCond", cell, p, T)) return 0.0;
    return finite(*this, "SoundSpeedCond", cell, p, T, sound_speed(mixture(*this, cell, c, y, p, T)));
}

double CMediaProp::InvMolarMassCond(CellData* cell, double p, double T, double* y, int) {
    Condensable c;
    if (!condensable_of_cell(*this, cell, "InvMolarMassCond", c) || refuse(*this, "InvMolarMassCond", cell, p, T))
        return 0.0;
    const Mixture x = mixture(*this, cell, c, y, p, T);
    // Carrier moles count in full, while the condensable's are scaled by Kg from its state. With
    // nv = 0.01, Kg = 0.5 and ng = 0.03 the sum is 0.035.
    return finite(*this, "InvMolarMassCond", cell, p, T, x.nv * x.c.Kg + x.ng);
}

double CMediaProp::TBetaCond(CellData* cell, double p, double T, double* y) {
    Condensable c;
    if (!condensable_of_cell(*this, cell, "TBetaCond", c) || refuse(*this, "TBetaCond", cell, p, T)) return 0.0;
    const Mixture x = mixture(*this, cell, c, y, p, T);
    // Temperature times the expansion coefficient (dv/dT) / v. For carrier alone the terms cancel
    // to 1, the ideal-gas value.
    return finite(*this, "TBetaCond", cell, p, T, T * x.vT / x.v);
}

double CMediaProp::RhoH0Cond(CellData* cell, double p, double T, double* y, double X) {
    if (refuse(*this, "RhoH0Cond", cell, p, T)) return 0.0;
    const double rho = RhoCond(cell, p, T, y);
    // Equals rho (h + X / rho^2), so X enters as an energy per volume once divided by the density.
    return finite(*this, "RhoH0Cond", cell, p, T, rho * EnthalpyCond(cell, p, T, y, 0) + X / rho);
}

namespace {
// Volume fractions from the liquid share of operation 65 and the cell's
// stored density, with the carrier's viscosity and conductivity.
struct CellPhases {
    Phases f;
    double muG, lambdaG;
};
bool cell_phases(CMediaProp& m, CellData* cell, double p, double T, double* y, const char* operation,
                 CellPhases& out) {
    Condensable c;
    // s[4] is read as the cell's density. state_of must succeed before cell->pSubdomain is used,
    // which the order of the next test ensures.
    const double* s = state_of(m, cell, operation);
    if (!s || !condensable_of(m, cell->pSubdomain, operation, c)) return false;
    int code = 0;
    // The phase code isn't needed here, but LiquidFractionCond writes through the pointer, so it
    // gets a local.
    const double I = m.LiquidFractionCond(cell, p, s[4], T, y, &code);
    const Mixture x = mixture(m, cell, c, y, p, T);
    out.f = phases(c, x, I, s[4], p, T);
    carrier_transport(m, cell, y, p, T, x, &out.muG, &out.lambdaG);
    return true;
}
} // namespace

double CMediaProp::MuCond(CellData* cell, double p, double T, double* y, int) {
    CellPhases cp;
    // The state is tested before the cell is looked at; a failure of either answers 0.
    if (refuse(*this, "MuCond", cell, p, T) || !cell_phases(*this, cell, p, T, y, "MuCond", cp)) return 0.0;
    WaterTransportRangeCheck(pProjectData, water_transport_warnings(), T, cp.f.liquid, cp.f.vapour);
    return finite(*this, "MuCond", cell, p, T,
                  WaterMuVapour(T) * cp.f.vapour + WaterMuLiquid(T) * cp.f.liquid + cp.muG * cp.f.gas);
}

double CMediaProp::PrCond(CellData* cell, double p, double T, double* y, int) {
    CellPhases cp;
    if (refuse(*this, "PrCond", cell, p, T) || !cell_phases(*this, cell, p, T, y, "PrCond", cp)) return 0.0;
    const SubdomainData& sd = *cell->pSubdomain;
    // cp and viscosity are taken from the cell's stored state, so both must have a place in it; a
    // negative index would read before the array.
    if (sd.iCp < 0 || sd.iNNViscosity < 0) {
        log(pProjectData, "Error: PrCond: state indexes %d, %d of subdomain nsd = %d\n", sd.iCp, sd.iNNViscosity,
            sd.iSubdomain);
        return 0.0;
    }
    WaterTransportRangeCheck(pProjectData, water_transport_warnings(), T, cp.f.liquid, cp.f.vapour);
    const double lambda = WaterLambdaVapour(T) * cp.f.vapour + WaterLambdaLiquid(T) * cp.f.liquid +
                          cp.lambdaG * cp.f.gas;
    // Pr = cp mu / lambda, with only lambda computed afresh, so the stored cp and viscosity must
    // be up to date when this is called.
    return finite(*this, "PrCond", cell, p, T, cell->pState[sd.iCp] * cell->pState[sd.iNNViscosity] / lambda);
}

double CMediaProp::LiquidFractionCond(CellData* cell, double p, double, double T, double* y, int* code) {
    const double* s = state_of(*this, cell, "LiquidFractionCond");
    if (!s || refuse(*this, "LiquidFractionCond", cell, p, T)) {
        if (code) *code = 0;
        return 0.0;
    }
    SubdomainData* sd = cell->pSubdomain;
    // The real-gas variant takes over only when all three switches are on; it then sets the phase
    // code itself.
    if (sd->HumidityOn && sd->LimitLiquidOn && sd->RealGasVariant) return liq_quality_rg(cell, p, T, y, code);
    *code = 0;
    if (y[0] <= 0) return 0.0;
    Condensable c;
    if (!condensable_of(*this, sd, "LiquidFractionCond", c)) return 0.0;
    const Mixture x = mixture(*this, cell, c, y, p, T);
    switch (x.region) {
    case 0: {
        const double I = liquid_share(c, x, T);
        // Region 0 reports code 1 only when the liquid fills more than 0.05 of the volume. With I
        // = 0.5, y0 = 0.8 and a liquid volume of 0.001, a density of 200 gives 0.08 and code 1, a
        // density of 100 gives 0.04 and code 0.
        const double liquid = I * x.y0 * s[4] * CondGasInterpolate(T, c.t)[kVecVl];
        *code = liquid > kLiquidCode ? 1 : 0;
        return I;
    }
    case 1: *code = 2; return 1.0;
    // Regions 2, 3 and 4 share code 3, so the code alone doesn't tell whether the returned share
    // is 1 or 0.
    case 2:
    case 3: *code = 3; return 1.0;
    case 4: *code = 3; return 0.0;
    default: *code = 0; return 0.0;
    }
}

double CMediaProp::RelHumidityCond(CellData* cell, double p, double T, int* status) {
    const double* s = state_of(*this, cell, "RelHumidityCond");
    if (!s || refuse(*this, "RelHumidityCond", cell, p, T)) {
        if (status) *status = 0;
        return 0.0;
    }
    SubdomainData* sd = cell->pSubdomain;
    // The comma sets the status and then returns 0.0. Humidity being switched off counts as a
    // valid answer, hence status 1; status 0 is kept for failures.
    if (!sd->HumidityOn) return *status = 1, 0.0;
    if (sd->LimitLiquidOn && sd->RealGasVariant) {
        // The real-gas medium takes the cell's mass fractions.
        const int n = sd->nComponents;
        // The count and index are checked before they size the vector and address the state array.
        if (n <= 0 || sd->iSpecies < 0 || n > ComponentCount(*this, cell)) {
            log(pProjectData, "Error: RelHumidityCond: %d components at state index %d in subdomain nsd = %d\n", n,
                sd->iSpecies, sd->iSubdomain);
            return *status = 0, 0.0;
        }
        std::vector<double> y(n);
        // The state holds partial densities, so dividing by the density gives mass fractions: 0.24
        // / 1.2 = 0.2.
        for (int i = 0; i < n; ++i) y[i] = s[sd->iSpecies + i] / s[4];
        return rel_humidity_rg(cell, p, T, y.data(), status);
    }
    if (!sd->LimitLiquidOn) return *status = 1, 0.0;
    Condensable c;
    if (!condensable_of(*this, sd, "RelHumidityCond", c)) return *status = 0, 0.0;
    if (T < c.t[kHdrT0] || T > c.t[kHdrTc] || sd->iSpecies < 0) return *status = 0, 0.0;
    *status = 1;
    const CondGasVector v = CondGasInterpolate(T, c.t);
    const double saturated = c.M * v[kVecK] * v[kVecPs] / (kGasConstant * T);
    // The condensable's stored partial density as a percentage of the saturated one: 0.01 against
    // 0.04 gives 25. A cell above saturation reports 100.
    return std::clamp(s[sd->iSpecies] / saturated * 100, 0.0, 100.0);
}

// The reverse of RelHumidityCond: finds the condensable mass fraction that gives the relative
// humidity phi, in percent, at p and T. nc is the carrier's moles per kg of carrier, so each trial
// scales it by 1 - y0.
double CMediaProp::HumidityFractionCond(SubdomainData* sd, double nc, double p, double T, double phi, int* status) {
    if (!sd) {
        log(pProjectData, "Error: HumidityFractionCond called without a subdomain\n");
        return *status = 0, 0.0;
    }
    // There is no cell in this call, so the refusal is given the subdomain and -1 instead.
    if (refuse_state(pProjectData, kCond, "HumidityFractionCond", sd, -1, p, T)) return *status = 0, 0.0;
    if (!sd->HumidityOn) return *status = 1, 0.0;
    if (sd->LimitLiquidOn && sd->RealGasVariant) return vap_mass_frac_rg2(sd, p, T, phi, nc, status);
    if (!sd->LimitLiquidOn) return *status = 1, 0.0;
    Condensable c;
    if (!condensable_of(*this, sd, "HumidityFractionCond", c)) return *status = 0, 0.0;
    if (T < c.t[kHdrT0] || T > c.t[kHdrTc] || phi < 0 || phi > 100) return *status = 0, 0.0;
    *status = 1;
    // Zero humidity needs no search, and the relative test below would divide by a target of 0.
    if (phi == 0) return 0.0;
    const double target = 0.01 * phi;
    const CondGasVector v = CondGasInterpolate(T, c.t);
    const double rhoSat = c.M * v[kVecK] * v[kVecPs] / (T * kGasConstant);
    // Bisection on the condensable's mass fraction from pure condensable.
    double lo = 0, hi = 1, y0 = 1;
    for (int step = 0; step < 20; ++step) {
        const double ng = (1 - y0) * nc, nv = y0 / c.M;
        const CondGasState st = CondGasRegionState(CondGasRegion(ng, nv, p, T, c.t), c.t, ng, nv, p, T);
        // Partial density of the condensable (its mass fraction over the mixture's volume per kg)
        // relative to saturation, the quantity to be matched to target.
        const double G = y0 / ((T * kGasConstant / p) * ng + st.v * y0) / rhoSat;
        if (step == 0 && target > G) return *status = 0, 1.0;  // not even pure condensable reaches it
        if (std::fabs(G - target) / target < 1e-4) return y0;
        // G is taken to grow with y0, so too small a value raises the lower bound. The trials run
        // 1, then 0.5, then 0.25 or 0.75, and so on.
        if (target > G) lo = y0;
        else hi = y0;
        y0 = 0.5 * (lo + hi);
    }
    *status = 0;
    // Reached when 20 trials haven't met the relative tolerance. The last midpoint is still
    // returned, with status 0 to mark it as not converged.
    return y0;
}

double CMediaProp::HumidityFractionCellCond(CellData* cell, double nc, double p, double T, double phi, int* status) {
    // Checks that the cell has a subdomain and then leaves the rest, status included, to the
    // subdomain version.
    if (!subdomain_of(*this, cell, "HumidityFractionCellCond")) return *status = 0, 0.0;
    return HumidityFractionCond(cell->pSubdomain, nc, p, T, phi, status);
}

void CMediaProp::NoOpCond1() {}
void CMediaProp::NoOpCond2() {}
