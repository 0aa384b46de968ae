// Ideal-gas mixtures (medium type 1) and incompressible liquid mixtures
// (medium type 2): pure functions of their arguments and the substance
// records. SI units throughout: p [Pa], T [K], rho [kg/m3], h, e [J/kg].
//
// The operations that solve the energy equation
//   h(p, T) + K/(2 rho^2) + F/rho + G = E
// return the density they write; the operations that fill property sets
// return 0. Iterations stop at fixed step counts and then fall back to a
// fixed temperature with warning 3002 in the host's log.
//
// Every operation answers the states of the media's rule (state_rule.h) and
// refuses the others, the states its arguments give (a density and a
// temperature give a pressure) as well as those it arrives at. Both media
// are ideal at any pressure above 0; the gas's specific internal energy is
// h - R T, which holds where p/rho underflows.
#include <algorithm>
#include <cmath>

#include "media/mixture_rules.h"
#include "media/property_helpers.h"
#include "media/state_rule.h"
#include "media/substance_records.h"

using namespace substra;

namespace {
// Reference pressure and cap of the liquid cp correction.
constexpr double kCpCorrectionCap = 0.1;
// Relative density mismatch above which the gas energy equation is iterated.
constexpr double kDensityMismatch = 1e-10;
// Pressure and temperature at which the gas constant of a mixture is taken
// when the other is unknown (it depends on neither).
constexpr double kNominalPressure = 100000.0;

// The tolerance is relative to the previous temperature. A negative or NaN iterate fails the test,
// so it runs on to the step limit instead of being accepted.
bool converged(double Told, double Tnew) { return std::fabs(Told - Tnew) <= kTemperatureTolerance * Told; }

// Linear interpolation on a component's 100-point temperature grid, end
// values outside it.
double grid_value(const SubstanceRecord& c, const double* values, double T) {
    return InterpolateTable(T, c.VArrayT, 100, values);
}
// The cp correction needs the full set of volume arrays; liquid_density makes do with the grid and
// the volumes.
bool has_volume_tables(const SubstanceRecord& c) {
    return c.VArrayT && c.VArray && c.VArraySlope && c.VArrayCurv;
}

constexpr const char* kGas = "ideal-gas";
constexpr const char* kLiquid = "liquid";
} // namespace

// ---------------------------------------------------------------- gas (type 1)

double CMediaProp::Cp(CellData* cell, double p, double T, double* y, int i0) {
    // The subdomain test comes first because the mixture rules find their components through the
    // cell's subdomain. A refused call returns 0.0, as in the other operations here.
    if (!subdomain_of(*this, cell, "Cp") || refuse_state(pProjectData, kGas, "Cp", cell, p, T)) return 0.0;
    return MixCp(*this, y, T, cell, i0);
}

// Sums y_i / M_i from component i0 on, with a negative i0 taken as 0 and missing records skipped.
// Mass fractions 0.2 at M = 32 and 0.8 at M = 28 give 0.00625 + 0.02857 = 0.03482, a mean molar
// mass of about 28.7.
double CMediaProp::InvMolarMassFrom(SubdomainData* subdomain, double* y, int i0) {
    if (!subdomain) return 0.0;
    // The component rules take a cell, so a temporary one carrying nothing but the subdomain
    // stands in.
    CellData cell{};
    cell.pSubdomain = subdomain;
    const int n = ComponentCount(*this, &cell);
    double w = 0;
    for (int i = std::max(i0, 0); i < n; ++i)
        if (const SubstanceRecord* c = Component(*this, &cell, i)) w += y[i] / c->MolarMass;
    return w;
}

// Pressure and temperature are ignored. Callers in this file depend on that: they pass an energy,
// a density or 0 in those places when the real value is not known yet.
double CMediaProp::InvMolarMass(CellData* cell, double, double, double* y, int i0) {
    if (!subdomain_of(*this, cell, "InvMolarMass")) return 0.0;
    return InvMolarMassFrom(cell->pSubdomain, y, i0);
}

double CMediaProp::InvMolarMass2(CellData* cell, double p, double T, double* y, int i0) {
    return InvMolarMass(cell, p, T, y, i0);
}

double CMediaProp::Gamma(CellData* cell, double p, double T, double* y, int i0) {
    if (!subdomain_of(*this, cell, "Gamma")) return 0.0;
    // S = cp/R_u of the mixture (each component's cp is gamma_i R_u/((gamma_i - 1) M_i))
    // and w = R/R_u, so gamma = cp/(cp - R) = S/(S - w). The components are
    // those of the subdomain's row, like every other mixture rule.
    const int n = ComponentCount(*this, cell);
    // p and T serve just as arguments to InvMolarMass, so Gamma too may be called with other
    // quantities in their places.
    double S = 0;
    for (int i = 0; i < n; ++i)
        if (const SubstanceRecord* c = Component(*this, cell, i))
            S += y[i] * c->Gamma / ((c->Gamma - 1) * c->MolarMass);
    const double w = InvMolarMass(cell, p, T, y, i0);
    // One component with gamma 1.4 and M = 28 gives S = 1.4 / (0.4 * 28) = 0.125 and w = 0.0357,
    // and 0.125 / 0.0893 returns 1.4.
    return S / (S - w);
}

double CMediaProp::Mu(CellData* cell, double p, double T, double* y, int i0) {
    if (!subdomain_of(*this, cell, "Mu") || refuse_state(pProjectData, kGas, "Mu", cell, p, T)) return 0.0;
    return i0 == 0 ? MixMuNorm(*this, y, p, T, cell) : MixMu(*this, y, p, T, i0, cell);
}

double CMediaProp::Pr(CellData* cell, double p, double T, double* y, int i0) {
    if (!subdomain_of(*this, cell, "Pr") || refuse_state(pProjectData, kGas, "Pr", cell, p, T)) return 0.0;
    // Prandtl number mu cp / lambda, from the mixture rules directly, since the state has already
    // been checked.
    return MixMu(*this, y, p, T, i0, cell) * MixCp(*this, y, T, cell, i0) / MixLambda(*this, y, T, cell, i0);
}

double CMediaProp::Enthalpy(CellData* cell, double p, double T, double* y, int i0) {
    if (!subdomain_of(*this, cell, "Enthalpy") || refuse_state(pProjectData, kGas, "Enthalpy", cell, p, T))
        return 0.0;
    return MixEnthalpy(*this, cell, i0, y, p, T);
}

double CMediaProp::Rho(CellData* cell, double p, double T, double* y) {
    if (refuse_state(pProjectData, kGas, "Rho", cell, p, T)) return 0.0;
    const double R = kGasConstant * InvMolarMass(cell, p, T, y, 0);
    return p / (R * T);
}

double CMediaProp::SoundSpeed(CellData* cell, double p, double T, double* y) {
    if (refuse_state(pProjectData, kGas, "SoundSpeed", cell, p, T)) return 0.0;
    const double R = kGasConstant * InvMolarMass(cell, p, T, y, 0);
    const double cp = Cp(cell, p, T, y, 0);
    // cp / (cp - R) is gamma, so this is sqrt(gamma R T) with cp taken at the actual temperature.
    return std::sqrt(cp * R * T / (cp - R));
}

double CMediaProp::SoundSpeedE(CellData* cell, double e, double T, double* y) {
    const double gamma = Gamma(cell, e, T, y, 0);
    // The energy gives the temperature e (gamma - 1)/R.
    if (refuse_temperature(pProjectData, kGas, "SoundSpeedE", cell,
                           e * (gamma - 1) / (kGasConstant * InvMolarMass(cell, e, T, y, 0))))
        return 0.0;
    // With e = R T / (gamma - 1), gamma R T becomes gamma (gamma - 1) e and no temperature is
    // needed. For gamma = 1.4 and e = 200000 it is sqrt(112000), about 335 m/s. The T argument has
    // no effect.
    return std::sqrt(e * gamma * (gamma - 1));
}

// Inverts h(p, T) by Newton steps, with cp as the slope of the enthalpy, starting from a fixed
// temperature because the caller supplies no guess.
double CMediaProp::TempH(CellData* cell, double p, double h, double* y) {
    if (!subdomain_of(*this, cell, "TempH") || refuse_energy_state(pProjectData, kGas, "TempH", cell, h, p))
        return 0.0;
    double T = kStartTemperature;
    for (int step = 1; step <= 100; ++step) {
        const double Tnew = T + (h - MixEnthalpy(*this, cell, 0, y, p, T)) / MixCp(*this, y, T, cell, 0);
        // The iterates themselves are not checked against the state rule; the accepted temperature
        // is.
        if (converged(T, Tnew)) return refuse_state(pProjectData, kGas, "TempH", cell, p, Tnew) ? 0.0 : Tnew;
        T = Tnew;
    }
    log(pProjectData, kWarningParameters);
    // After 100 steps the start temperature is returned, so the warning in the log is the one sign
    // that this is not a solution.
    return kStartTemperature;
}

// Finds the temperature and density that satisfy the energy equation at the given pressure. A
// closed form for constant cp is tried first; if its density does not agree with the one at T0,
// Newton takes over from T0. rho and T must point to storage, because they are written without a
// null test.
double CMediaProp::RhoT(CellData* cell, double E, double p, double, double* y, double K, double F, double G,
                        double rho0, double T0, double* rho, double* T) {
    // G is subtracted here because it is a constant offset; the check sees the energy left for h
    // and the two density terms.
    if (!subdomain_of(*this, cell, "RhoT") || refuse_energy_state(pProjectData, kGas, "RhoT", cell, E - G, p, K, F)) {
        clear_outputs({rho, T});
        return 0.0;
    }
    // The mixture's R does not change with temperature, so this value holds for the whole
    // solution, while cp belongs to T0 alone.
    const double R = kGasConstant * InvMolarMass(cell, p, T0, y, 0);
    const double cp = MixCp(*this, y, T0, cell, 0);
    // Closed form for a constant cp: (E - G) rho^2 + B rho - K/2 = 0.
    const double B = -p * cp / R - F;
    // Putting h = cp T and T = p / (R rho) into the equation and multiplying by rho^2 gives this
    // quadratic. With K = F = 0 its root reduces to T = (E - G) / cp, so 300000 J/kg at cp = 1000
    // gives 300 K.
    const double D = B * B + 2 * K * (E - G);
    double rhoStar = rho0, TStar = T0;
    if (D < 0) {
        log(pProjectData, "Function RhoT(): Discriminant for Cp=const in ideal gas case < 0: nCV=%d\n", cell->nCV);
    } else {
        // For E - G > 0 and K >= 0 the two roots do not share a sign, and this is the positive
        // one.
        rhoStar = (std::sqrt(D) - B) / (2 * (E - G));
        TStar = p / (R * rhoStar);
    }
    const double rhoAtT0 = p / (R * T0);
    // The closed form froze cp at T0, so it is accepted without iterating when it lands back on
    // the density of T0; further away cp may have changed.
    if (std::fabs(rhoAtT0 - rhoStar) <= kDensityMismatch * rhoAtT0) {
        if (refuse_state(pProjectData, kGas, "RhoT", cell, p, TStar)) {
            clear_outputs({rho, T});
            return 0.0;
        }
        *rho = rhoStar;
        *T = TStar;
        return *rho;
    }
    // Newton on f(T) = G + h(p, T) + c2 T^2 + c1 T - E.
    const double c2 = K * R * R / (2 * p * p), c1 = F * R / p;
    // c2 and c1 follow from 1/rho = R T / p: K / (2 rho^2) becomes c2 T^2 and F / rho becomes c1
    // T, which leaves T as the single unknown.
    double t = T0;
    bool done = false;
    for (int step = 1; step <= 101 && !done; ++step) {
        const double f = G + MixEnthalpy(*this, cell, 0, y, p, t) + c2 * t * t + c1 * t - E;
        // The divisor is the derivative of f: cp from the enthalpy, c1 from the linear term and 2
        // c2 t from the quadratic one.
        const double tnew = t - f / (c1 + MixCp(*this, y, t, cell, 0) + 2 * c2 * t);
        done = converged(t, tnew);
        t = tnew;
    }
    // Without convergence the result is T0 and the density that belongs to it. It still has to
    // pass the state check below.
    if (!done) {
        log(pProjectData, kWarningParameters);
        t = T0;
    }
    if (refuse_state(pProjectData, kGas, "RhoT", cell, p, t)) {
        clear_outputs({rho, T});
        return 0.0;
    }
    *T = t;
    *rho = p / (R * t);
    return *rho;
}

// T times the thermal expansion coefficient. At constant pressure rho varies as 1/T, so the
// coefficient is 1/T and the product is 1 for every composition.
double CMediaProp::TBetaGas(CellData* cell, double p, double T, double*) {
    return refuse_state(pProjectData, kGas, "TBetaGas", cell, p, T) ? 0.0 : 1.0;
}

double CMediaProp::EnergyDensity(CellData* cell, double p, double T, double* y) {
    if (refuse_state(pProjectData, kGas, "EnergyDensity", cell, p, T)) return 0.0;
    // rho e = p / (gamma - 1) for a perfect gas: 100000 Pa at gamma = 1.4 holds 250000 J/m3. The
    // 1.0 fills a pressure argument that Gamma does not use.
    return p / (Gamma(cell, 1.0, T, y, 0) - 1);
}

// Direct inversion of e = R T / (gamma - 1) with the composition's gamma, so there is no
// iteration. T is not a starting guess and does not affect the result.
double CMediaProp::TempE(CellData* cell, double e, double T, double* y) {
    const double gamma = Gamma(cell, e, T, y, 0);
    const double R = kGasConstant * InvMolarMass(cell, e, T, y, 0);
    const double t = e * (gamma - 1) / R;
    return refuse_temperature(pProjectData, kGas, "TempE", cell, t) ? 0.0 : t;
}

// The pressure needs no temperature; T is worked out so that the state rule can judge the pair.
// The density stands in for the temperature argument that Gamma ignores.
double CMediaProp::PressE(CellData* cell, double e, double rho, double* y) {
    const double gamma = Gamma(cell, e, rho, y, 0);
    const double p = rho * e * (gamma - 1);
    // The energy gives the temperature e (gamma - 1)/R.
    const double T = e * (gamma - 1) / (kGasConstant * InvMolarMass(cell, e, rho, y, 0));
    return refuse_state(pProjectData, kGas, "PressE", cell, p, T) ? 0.0 : p;
}

namespace {
// The calorically perfect property set of a gas at (p, T) with gas constant R.
struct GasSet {
    // Shared by PropsPT, PropsRhoT and PropsRhoP, which differ in the variable they must first
    // derive. Viscosity and Prandtl number are added by those callers.
    double rho, h, e, cp, gamma, M, a;
};
// The enthalpy is cp T with cp at this temperature, not MixEnthalpy, so where cp varies it need
// not equal Enthalpy(). With T = 300, cp = 1005 and R = 287: h = 301500, e = 215400, gamma =
// 1.3997 and a is about 347.
GasSet gas_set(double p, double T, double R, double cp, double invM) {
    GasSet s{};
    s.rho = p / (R * T);
    s.h = T * cp;
    s.e = s.h - R * T;
    s.cp = cp;
    s.gamma = cp / (cp - R);
    s.M = 1.0 / invM;
    s.a = std::sqrt(T * R * s.gamma);
    return s;
}
} // namespace

// A refused state clears every output, so old values are not mistaken for results; the return
// value is 0 either way. The output pointers are written without a null test.
double CMediaProp::PropsPT(CellData* cell, double p, double T, double* y, double* rho, double* h, double* e,
                           double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr_) {
    if (!subdomain_of(*this, cell, "PropsPT") || refuse_state(pProjectData, kGas, "PropsPT", cell, p, T)) {
        clear_outputs({rho, h, e, cp, gamma, M, sound, mu, Pr_});
        return 0.0;
    }
    const double invM = InvMolarMass(cell, p, T, y, 0);
    const GasSet s = gas_set(p, T, kGasConstant * invM, Cp(cell, p, T, y, 0), invM);
    *rho = s.rho, *h = s.h, *e = s.e, *cp = s.cp, *gamma = s.gamma, *M = s.M, *sound = s.a;
    *mu = Mu(cell, p, T, y, 0);
    *Pr_ = Pr(cell, p, T, y, 0);
    return 0.0;
}

double CMediaProp::PropsRhoT(CellData* cell, double rho_, double T, double* y, double* p_, double* h, double* e,
                             double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr_) {
    if (!subdomain_of(*this, cell, "PropsRhoT")) return 0.0;
    const double invM = InvMolarMass(cell, kNominalPressure, T, y, 0);
    const double R = kGasConstant * invM;
    // Pressure must be known before anything else, as the state check and the property calls below
    // take it.
    const double p = T * R * rho_;
    if (refuse_state(pProjectData, kGas, "PropsRhoT", cell, p, T)) {
        clear_outputs({p_, h, e, cp, gamma, M, sound, mu, Pr_});
        return 0.0;
    }
    const GasSet s = gas_set(p, T, R, Cp(cell, p, T, y, 0), invM);
    *p_ = p, *h = s.h, *e = s.e, *cp = s.cp, *gamma = s.gamma, *M = s.M, *sound = s.a;
    *mu = Mu(cell, p, T, y, 0);
    *Pr_ = Pr(cell, p, T, y, 0);
    return 0.0;
}

double CMediaProp::PropsRhoP(CellData* cell, double rho_, double p, double* y, double* T_, double* h, double* e,
                             double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr_) {
    if (!subdomain_of(*this, cell, "PropsRhoP")) return 0.0;
    const double invM = InvMolarMass(cell, p, kStartTemperature, y, 0);
    const double R = kGasConstant * invM;
    // Here the temperature is the derived variable. The start temperature passed above fills an
    // argument that does not affect the molar mass.
    const double T = p / (R * rho_);
    if (refuse_state(pProjectData, kGas, "PropsRhoP", cell, p, T)) {
        clear_outputs({T_, h, e, cp, gamma, M, sound, mu, Pr_});
        return 0.0;
    }
    const GasSet s = gas_set(p, T, R, Cp(cell, p, T, y, 0), invM);
    *T_ = T, *h = s.h, *e = s.e, *cp = s.cp, *gamma = s.gamma, *M = s.M, *sound = s.a;
    *mu = Mu(cell, p, T, y, 0);
    *Pr_ = Pr(cell, p, T, y, 0);
    return 0.0;
}

// Solves the same equation as RhoT but has no G argument, so a caller with such an offset must
// subtract it from E beforehand. There is no closed form step: Newton starts at T0 straight away,
// and the full property set is then evaluated at the solution.
double CMediaProp::PropsEnergy(CellData* cell, double E, double p, double, double* y, double K, double F,
                               double T0, double* rho, double* T_, double* cp_, double* gamma, double* M,
                               double* a, double* mu, double* Pr_) {
    if (!subdomain_of(*this, cell, "PropsEnergy") ||
        refuse_energy_state(pProjectData, kGas, "PropsEnergy", cell, E, p, K, F)) {
        clear_outputs({rho, T_, cp_, gamma, M, a, mu, Pr_});
        return 0.0;
    }
    const double R0 = kGasConstant * InvMolarMass(cell, p, T0, y, 0);
    // The density terms rewritten in T, as in RhoT. With K and F both 0 they vanish and the loop
    // solves h(p, T) = E.
    const double c2 = K * R0 * R0 / (2 * p * p), c1 = F * R0 / p;
    double T = T0;
    bool done = false;
    for (int step = 1; step <= 101 && !done; ++step) {
        const double f = MixEnthalpy(*this, cell, 0, y, p, T) + c2 * T * T + c1 * T - E;
        const double Tnew = T - f / (c1 + MixCp(*this, y, T, cell, 0) + 2 * c2 * T);
        done = converged(T, Tnew);
        T = Tnew;
    }
    if (!done) {
        log(pProjectData, kWarningParameters);
        // The last iterate is dropped in favour of the caller's T0, and the properties are then
        // those of T0 with the warning logged.
        T = T0;
    }
    if (refuse_state(pProjectData, kGas, "PropsEnergy", cell, p, T)) {
        clear_outputs({rho, T_, cp_, gamma, M, a, mu, Pr_});
        return 0.0;
    }
    const double invM = InvMolarMass(cell, p, T, y, 0);
    const double R = kGasConstant * invM;
    const double cp = Cp(cell, p, T, y, 0);
    *rho = Rho(cell, p, T, y);
    *T_ = T;
    *cp_ = cp;
    *M = 1.0 / invM;
    *gamma = cp / (cp - R);
    *a = std::sqrt(T * R * *gamma);
    *mu = Mu(cell, p, T, y, 0);
    *Pr_ = Pr(cell, p, T, y, 0);
    return 0.0;
}

// Energy and density are given, so temperature is solved first and pressure follows from it. T0 is
// both the start and the fallback.
double CMediaProp::PropsERho(CellData* cell, double e, double rho, double* y, double T0, double* p_, double* T_,
                             double* cp_, double* gamma, double* M, double* a, double* mu, double* Pr_) {
    if (!subdomain_of(*this, cell, "PropsERho")) return 0.0;
    if (refuse_energy(pProjectData, kGas, "PropsERho", cell, e)) {
        clear_outputs({p_, T_, cp_, gamma, M, a, mu, Pr_});
        return 0.0;
    }
    // Newton on e = h(T) - R T, all at the nominal pressure.
    const double p0 = kNominalPressure;
    double T = T0, R = 0;
    bool done = false;
    for (int step = 1; step <= 101 && !done; ++step) {
        R = kGasConstant * InvMolarMass(cell, p0, T, y, 0);
        const double h = MixEnthalpy(*this, cell, 0, y, p0, T);
        const double cp = MixCp(*this, y, T, cell, 0);
        // The slope of h - R T is cp - R. With constant cp = 1005, R = 287, h = cp T and e =
        // 215400, a start at 400 K has energy 287200, and the step 400 - 71800 / 718 lands on 300
        // K at once.
        const double Tnew = T + (e - (h - R * T)) / (cp - R);
        done = converged(T, Tnew);
        T = Tnew;
    }
    if (!done) {
        log(pProjectData, kWarningParameters);
        T = T0;
    }
    // Uses the R left by the loop, which does not depend on T and so also fits the fallback to T0.
    const double p = T * R * rho;
    if (refuse_state(pProjectData, kGas, "PropsERho", cell, p, T)) {
        clear_outputs({p_, T_, cp_, gamma, M, a, mu, Pr_});
        return 0.0;
    }
    const double cp = Cp(cell, p, T, y, 0);
    *p_ = p;
    *T_ = T;
    *cp_ = cp;
    *gamma = cp / (cp - R);
    *a = std::sqrt(T * R * *gamma);
    *M = 1.0 / InvMolarMass(cell, p, T, y, 0);
    *mu = Mu(cell, p, T, y, 0);
    *Pr_ = Pr(cell, p, T, y, 0);
    return 0.0;
}

double CMediaProp::PressTRho(CellData* cell, double T, double rho, double* y) {
    // The 0 is passed because the molar mass does not use the pressure, which is the unknown here.
    // With R = 287, T = 300 and rho = 1.2 this gives 103320 Pa.
    const double p = rho * kGasConstant * InvMolarMass(cell, 0, T, y, 0) * T;
    return refuse_state(pProjectData, kGas, "PressTRho", cell, p, T) ? 0.0 : p;
}

double CMediaProp::TempPRho(CellData* cell, double p, double rho, double* y) {
    // The counterpart with temperature unknown; a zero takes its place in the same way.
    const double T = p / (kGasConstant * InvMolarMass(cell, p, 0, y, 0) * rho);
    return refuse_state(pProjectData, kGas, "TempPRho", cell, p, T) ? 0.0 : T;
}

// ---------------------------------------------------------------- liquid (type 2)

namespace {
// The liquid's cp and density at (p, T), for the operations that iterate on
// temperature (their states are checked where they start and end).
double liquid_cp(CMediaProp& m, CellData* cell, double p, double T, double* y, int i0);
double liquid_density(CMediaProp& m, CellData* cell, double T, double* y);
} // namespace

// The checked entry point. The liquid iterations call liquid_cp directly, so an intermediate
// temperature outside the rule does not turn cp into 0 and break their division.
double CMediaProp::CpLiquid(CellData* cell, double p, double T, double* y, int i0) {
    if (!subdomain_of(*this, cell, "CpLiquid") || refuse_state(pProjectData, kLiquid, "CpLiquid", cell, p, T))
        return 0.0;
    return liquid_cp(*this, cell, p, T, y, i0);
}

namespace {
// Mixture cp lowered by T (p - pref) times the second derivative of volume by temperature, the
// standard pressure dependence of cp. The caller must have checked the cell and its subdomain,
// since both are used without a test.
double liquid_cp(CMediaProp& m, CellData* cell, double p, double T, double* y, int i0) {
    const SubdomainData* sd = cell->pSubdomain;
    IProjectData* pProjectData = m.pProjectData;
    const double cp0 = MixCp(m, y, T, cell, i0);
    // The correction applies when it is switched on and the subdomain has one of these two model
    // codes; otherwise the plain mixture value is returned.
    if (!(sd->CpPressureCorr != 0 && (sd->ModelCode == 100 || sd->ModelCode == 400))) return cp0;
    const int n = ComponentCount(m, cell);
    double curvature = 0;
    for (int i = 0; i < n; ++i) {
        const SubstanceRecord* c = Component(m, cell, i);
        // Curvatures add by mass fraction, as specific volumes do. A component lacking any of its
        // volume arrays contributes nothing.
        if (c && has_volume_tables(*c)) curvature += y[i] * grid_value(*c, c->VArrayCurv, T);
    }
    const double corr = T * (p - kReferencePressure) * curvature;
    // With cp0 = 4000 a correction of 300 gives 3700, while 900 exceeds the cap of 400 and gives
    // 3600 with a warning. A negative correction passes this test whatever its size and raises cp.
    if (corr <= kCpCorrectionCap * cp0) return cp0 - corr;
    if (cp0 - corr < 0) log(pProjectData, "ERROR: Inconsistent thermodynamics: Cp<0 ! \n");
    log(pProjectData, "Warning 3003: Inconsistent thermodynamics: too large pressure correction of Cp\n");
    return (1 - kCpCorrectionCap) * cp0;
}

double liquid_density(CMediaProp& m, CellData* cell, double T, double* y) {
    const int n = ComponentCount(m, cell);
    double v = 0;
    for (int i = 0; i < n; ++i) {
        const SubstanceRecord* c = Component(m, cell, i);
        if (!c) continue;
        v += y[i] * ((c->VArrayT && c->VArray) ? grid_value(*c, c->VArray, T) : 1.0 / c->Rho);
    }
    return 1.0 / v;
}
} // namespace

double CMediaProp::MuLiquid(CellData* cell, double p, double T, double* y, int) {
    if (!subdomain_of(*this, cell, "MuLiquid") || refuse_state(pProjectData, kLiquid, "MuLiquid", cell, p, T))
        return 0.0;
    return MixMuNorm(*this, y, p, T, cell);
}

double CMediaProp::PrLiquid(CellData* cell, double p, double T, double* y, int i0) {
    if (!subdomain_of(*this, cell, "PrLiquid") || refuse_state(pProjectData, kLiquid, "PrLiquid", cell, p, T))
        return 0.0;
    return MixMuNorm(*this, y, p, T, cell) * MixCp(*this, y, T, cell, i0) / MixLambdaNorm(*this, y, T, cell);
}

double CMediaProp::EnthalpyLiquid(CellData* cell, double p, double T, double* y, int i0) {
    if (!subdomain_of(*this, cell, "EnthalpyLiquid") ||
        refuse_state(pProjectData, kLiquid, "EnthalpyLiquid", cell, p, T))
        return 0.0;
    return MixEnthalpy(*this, cell, i0, y, p, T);
}

double CMediaProp::RhoLiquid(CellData* cell, double p, double T, double* y) {
    // The pressure matters for this check alone; the density depends on temperature and
    // composition.
    if (!subdomain_of(*this, cell, "RhoLiquid") || refuse_state(pProjectData, kLiquid, "RhoLiquid", cell, p, T))
        return 0.0;
    return liquid_density(*this, cell, T, y);
}

double CMediaProp::TempHLiquid(CellData* cell, double p, double h, double* y) {
    if (!subdomain_of(*this, cell, "TempHLiquid") ||
        refuse_energy_state(pProjectData, kLiquid, "TempHLiquid", cell, h, p))
        return 0.0;
    // The same scheme as TempH, with the same fixed start and the same fallback to it.
    double T = kStartTemperature;
    for (int step = 1; step <= 100; ++step) {
        const double Tnew =
            T + (h - MixEnthalpy(*this, cell, 0, y, p, T)) / liquid_cp(*this, cell, p, T, y, 0);
        if (converged(T, Tnew)) return refuse_state(pProjectData, kLiquid, "TempHLiquid", cell, p, Tnew) ? 0.0 : Tnew;
        T = Tnew;
    }
    log(pProjectData, kWarningParameters);
    return kStartTemperature;
}

// Solves the energy equation for a liquid, whose density depends on temperature but not on
// pressure, so no closed form is tried. The starting density argument is not used.
double CMediaProp::RhoTLiquid(CellData* cell, double E, double p, double, double* y, double K, double F, double G,
                              double, double T0, double* rho, double* T_) {
    if (!subdomain_of(*this, cell, "RhoTLiquid") ||
        refuse_energy_state(pProjectData, kLiquid, "RhoTLiquid", cell, E - G, p, K, F)) {
        clear_outputs({rho, T_});
        return 0.0;
    }
    // Ends the call with T0 and its density and logs the given warning. Both ways of giving up use
    // it, and the warning text tells them apart.
    auto fallback = [&](const char* warning) {
        log(pProjectData, warning);
        *T_ = T0;
        *rho = liquid_density(*this, cell, T0, y);
        return *rho;
    };
    double T = T0;
    // The loop has no condition of its own; it ends through the returns inside, at the latest when
    // step reaches 102.
    for (int step = 1;; ++step) {
        const double r = liquid_density(*this, cell, T, y);
        const double h = MixEnthalpy(*this, cell, 0, y, p, T);
        // Divides by cp alone and leaves out the change of the density terms with temperature.
        // That affects how fast it converges, not the solution, because the numerator still has to
        // reach 0.
        const double Tnew = T - (K / (2 * r * r) + h + F / r - E + G) / liquid_cp(*this, cell, p, T, y, 0);
        // An enthalpy that falls with temperature has no solution here.
        if ((MixEnthalpy(*this, cell, 0, y, p, Tnew) - h) * (Tnew - T) < 0) return fallback(kWarningThermodynamics);
        // Tested before convergence, so a step past the limit is not accepted even if it would
        // have met the tolerance.
        if (step > 101) return fallback(kWarningParameters);
        if (converged(T, Tnew)) {
            // T0 and the intermediate temperatures went unchecked, so the state rule is applied to
            // the final one before the outputs are written.
            if (refuse_state(pProjectData, kLiquid, "RhoTLiquid", cell, p, Tnew)) {
                clear_outputs({rho, T_});
                return 0.0;
            }
            *T_ = Tnew;
            *rho = liquid_density(*this, cell, Tnew, y);
            return *rho;
        }
        T = Tnew;
    }
}

double CMediaProp::TBetaLiquid(CellData* cell, double p, double T, double* y) {
    if (!subdomain_of(*this, cell, "TBetaLiquid") || refuse_state(pProjectData, kLiquid, "TBetaLiquid", cell, p, T))
        return 0.0;
    return MixTBeta(*this, y, p, T, cell);
}

// Fills the same outputs as the gas version so that callers can treat both alike; gamma, molar
// mass and sound speed are set to 0 and must not be used as values for a liquid. Internal energy
// is formed as h - p / rho, so the density and enthalpy have to be written first.
double CMediaProp::PropsPTLiquid(CellData* cell, double p, double T, double* y, double* rho, double* h, double* e,
                                 double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr_) {
    if (!subdomain_of(*this, cell, "PropsPTLiquid") ||
        refuse_state(pProjectData, kLiquid, "PropsPTLiquid", cell, p, T)) {
        clear_outputs({rho, h, e, cp, gamma, M, sound, mu, Pr_});
        return 0.0;
    }
    *rho = RhoLiquid(cell, p, T, y);
    *h = Enthalpy(cell, p, T, y, 0);
    *e = *h - p / *rho;
    *cp = CpLiquid(cell, p, T, y, 0);
    *gamma = 0;
    *M = 0;
    *sound = 0;
    *mu = MuLiquid(cell, p, T, y, 0);
    *Pr_ = PrLiquid(cell, p, T, y, 0);
    return 0.0;
}

// Takes no G, so an offset must already be out of E. Unlike RhoTLiquid it does not test whether
// the enthalpy rises with temperature; a case without a solution is caught by the step limit.
double CMediaProp::PropsEnergyLiquid(CellData* cell, double E, double p, double, double* y, double K, double F,
                                     double T0, double* rho, double* T_, double* cp, double* gamma, double* M,
                                     double* a, double* mu, double* Pr_) {
    if (!subdomain_of(*this, cell, "PropsEnergyLiquid") ||
        refuse_energy_state(pProjectData, kLiquid, "PropsEnergyLiquid", cell, E, p, K, F)) {
        clear_outputs({rho, T_, cp, gamma, M, a, mu, Pr_});
        return 0.0;
    }
    double T = T0;
    bool done = false;
    for (int step = 1; step <= 101 && !done; ++step) {
        const double r = liquid_density(*this, cell, T, y);
        const double h = MixEnthalpy(*this, cell, 0, y, p, T);
        // The same simplified slope as in RhoTLiquid: cp without the temperature dependence of the
        // density terms.
        const double Tnew = T - (h + K / (2 * r * r) + F / r - E) / liquid_cp(*this, cell, p, T, y, 0);
        done = converged(T, Tnew);
        T = Tnew;
    }
    if (!done) {
        log(pProjectData, kWarningParameters);
        T = T0;
    }
    // Applies to the converged temperature and to the T0 fallback alike, so T0 can be refused too,
    // and the outputs are then cleared.
    if (refuse_state(pProjectData, kLiquid, "PropsEnergyLiquid", cell, p, T)) {
        clear_outputs({rho, T_, cp, gamma, M, a, mu, Pr_});
        return 0.0;
    }
    *rho = RhoLiquid(cell, p, T, y);
    *T_ = T;
    *cp = CpLiquid(cell, p, T, y, 0);
    *gamma = 0;
    *M = 0;
    *a = 0;
    *mu = MuLiquid(cell, p, T, y, 0);
    *Pr_ = PrLiquid(cell, p, T, y, 0);
    return 0.0;
}
