// Ideal-gas mixtures (medium type 1) and incompressible liquid mixtures
// (medium type 2): pure functions of their arguments and the substance
// records. SI units throughout: p [Pa], T [K], rho [kg/m3], h, e [J/kg].
//
// The operations that solve the energy equation
//   h(p, T) + K/(2 rho^2) + F/rho + G = E
// return the density they write; the operations that fill property sets
// return 0. Iterations stop at fixed step counts and then fall back to a
// fixed temperature with warning 3002 in the host's log.
#include <algorithm>
#include <cmath>

#include "media/mixture_rules.h"
#include "media/property_helpers.h"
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

bool converged(double Told, double Tnew) { return std::fabs(Told - Tnew) <= kTemperatureTolerance * Told; }

// Linear interpolation on a component's 100-point temperature grid, end
// values outside it.
double grid_value(const SubstanceRecord& c, const double* values, double T) {
    return InterpolateTable(T, c.VArrayT, 100, values);
}
bool has_volume_tables(const SubstanceRecord& c) {
    return c.VArrayT && c.VArray && c.VArraySlope && c.VArrayCurv;
}
} // namespace

// ---------------------------------------------------------------- gas (type 1)

double CMediaProp::Cp(CellData* cell, double, double T, double* y, int i0) {
    if (!subdomain_of(*this, cell, "Cp")) return 0.0;
    return MixCp(*this, y, T, cell, i0);
}

double CMediaProp::InvMolarMassFrom(SubdomainData* subdomain, double* y, int i0) {
    if (!subdomain) return 0.0;
    CellData cell{};
    cell.pSubdomain = subdomain;
    const int n = ComponentCount(*this, &cell);
    double w = 0;
    for (int i = std::max(i0, 0); i < n; ++i)
        if (const SubstanceRecord* c = Component(*this, &cell, i)) w += y[i] / c->MolarMass;
    return w;
}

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
    double S = 0;
    for (int i = 0; i < n; ++i)
        if (const SubstanceRecord* c = Component(*this, cell, i))
            S += y[i] * c->Gamma / ((c->Gamma - 1) * c->MolarMass);
    const double w = InvMolarMass(cell, p, T, y, i0);
    return S / (S - w);
}

double CMediaProp::Mu(CellData* cell, double p, double T, double* y, int i0) {
    if (!subdomain_of(*this, cell, "Mu")) return 0.0;
    return i0 == 0 ? MixMuNorm(*this, y, p, T, cell) : MixMu(*this, y, p, T, i0, cell);
}

double CMediaProp::Pr(CellData* cell, double p, double T, double* y, int i0) {
    if (!subdomain_of(*this, cell, "Pr")) return 0.0;
    return MixMu(*this, y, p, T, i0, cell) * MixCp(*this, y, T, cell, i0) / MixLambda(*this, y, T, cell, i0);
}

double CMediaProp::Enthalpy(CellData* cell, double p, double T, double* y, int i0) {
    if (!subdomain_of(*this, cell, "Enthalpy")) return 0.0;
    return MixEnthalpy(*this, cell, i0, y, p, T);
}

double CMediaProp::Rho(CellData* cell, double p, double T, double* y) {
    const double R = kGasConstant * InvMolarMass(cell, p, T, y, 0);
    return p / (R * T);
}

double CMediaProp::SoundSpeed(CellData* cell, double p, double T, double* y) {
    const double R = kGasConstant * InvMolarMass(cell, p, T, y, 0);
    const double cp = Cp(cell, p, T, y, 0);
    return std::sqrt(cp * R * T / (cp - R));
}

double CMediaProp::SoundSpeedE(CellData* cell, double e, double T, double* y) {
    const double gamma = Gamma(cell, e, T, y, 0);
    return std::sqrt(e * gamma * (gamma - 1));
}

double CMediaProp::TempH(CellData* cell, double p, double h, double* y) {
    double T = kStartTemperature;
    for (int step = 1; step <= 100; ++step) {
        const double Tnew = T + (h - Enthalpy(cell, p, T, y, 0)) / Cp(cell, p, T, y, 0);
        if (converged(T, Tnew)) return Tnew;
        T = Tnew;
    }
    log(pProjectData, kWarningParameters);
    return kStartTemperature;
}

double CMediaProp::RhoT(CellData* cell, double E, double p, double, double* y, double K, double F, double G,
                        double rho0, double T0, double* rho, double* T) {
    if (!subdomain_of(*this, cell, "RhoT")) return 0.0;
    const double R = kGasConstant * InvMolarMass(cell, p, T0, y, 0);
    const double cp = Cp(cell, p, T0, y, 0);
    // Closed form for a constant cp: (E - G) rho^2 + B rho - K/2 = 0.
    const double B = -p * cp / R - F;
    const double D = B * B + 2 * K * (E - G);
    double rhoStar = rho0, TStar = T0;
    if (D < 0) {
        log(pProjectData, "Function RhoT(): Discriminant for Cp=const in ideal gas case < 0: nCV=%d\n", cell->nCV);
    } else {
        rhoStar = (std::sqrt(D) - B) / (2 * (E - G));
        TStar = p / (R * rhoStar);
    }
    const double rhoAtT0 = p / (R * T0);
    if (std::fabs(rhoAtT0 - rhoStar) <= kDensityMismatch * rhoAtT0) {
        *rho = rhoStar;
        *T = TStar;
        return *rho;
    }
    // Newton on f(T) = G + h(p, T) + c2 T^2 + c1 T - E.
    const double c2 = K * R * R / (2 * p * p), c1 = F * R / p;
    double t = T0;
    bool done = false;
    for (int step = 1; step <= 101 && !done; ++step) {
        const double f = G + Enthalpy(cell, p, t, y, 0) + c2 * t * t + c1 * t - E;
        const double tnew = t - f / (c1 + Cp(cell, p, t, y, 0) + 2 * c2 * t);
        done = converged(t, tnew);
        t = tnew;
    }
    if (!done) {
        log(pProjectData, kWarningParameters);
        t = T0;
    }
    *T = t;
    *rho = Rho(cell, p, t, y);
    return *rho;
}

double CMediaProp::TBetaGas(CellData*, double, double, double*) { return 1.0; }

double CMediaProp::EnergyDensity(CellData* cell, double p, double T, double* y) {
    return p / (Gamma(cell, 1.0, T, y, 0) - 1);
}

double CMediaProp::TempE(CellData* cell, double e, double T, double* y) {
    const double gamma = Gamma(cell, e, T, y, 0);
    const double R = kGasConstant * InvMolarMass(cell, e, T, y, 0);
    return e * (gamma - 1) / R;
}

double CMediaProp::PressE(CellData* cell, double e, double rho, double* y) {
    return rho * e * (Gamma(cell, e, rho, y, 0) - 1);
}

namespace {
// The calorically perfect property set of a gas at (p, T) with gas constant R.
struct GasSet {
    double rho, h, e, cp, gamma, M, a;
};
GasSet gas_set(double p, double T, double R, double cp, double invM) {
    GasSet s{};
    s.rho = p / (R * T);
    s.h = T * cp;
    s.e = s.h - p / s.rho;
    s.cp = cp;
    s.gamma = cp / (cp - R);
    s.M = 1.0 / invM;
    s.a = std::sqrt(T * R * s.gamma);
    return s;
}
} // namespace

double CMediaProp::PropsPT(CellData* cell, double p, double T, double* y, double* rho, double* h, double* e,
                           double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr_) {
    if (!subdomain_of(*this, cell, "PropsPT")) return 0.0;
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
    const double p = T * R * rho_;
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
    const double T = p / (R * rho_);
    const GasSet s = gas_set(p, T, R, Cp(cell, p, T, y, 0), invM);
    *T_ = T, *h = s.h, *e = s.e, *cp = s.cp, *gamma = s.gamma, *M = s.M, *sound = s.a;
    *mu = Mu(cell, p, T, y, 0);
    *Pr_ = Pr(cell, p, T, y, 0);
    return 0.0;
}

double CMediaProp::PropsEnergy(CellData* cell, double E, double p, double, double* y, double K, double F,
                               double T0, double* rho, double* T_, double* cp_, double* gamma, double* M,
                               double* a, double* mu, double* Pr_) {
    if (!subdomain_of(*this, cell, "PropsEnergy")) return 0.0;
    const double R0 = kGasConstant * InvMolarMass(cell, p, T0, y, 0);
    const double c2 = K * R0 * R0 / (2 * p * p), c1 = F * R0 / p;
    double T = T0;
    bool done = false;
    for (int step = 1; step <= 101 && !done; ++step) {
        const double f = Enthalpy(cell, p, T, y, 0) + c2 * T * T + c1 * T - E;
        const double Tnew = T - f / (c1 + Cp(cell, p, T, y, 0) + 2 * c2 * T);
        done = converged(T, Tnew);
        T = Tnew;
    }
    if (!done) {
        log(pProjectData, kWarningParameters);
        T = T0;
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

double CMediaProp::PropsERho(CellData* cell, double e, double rho, double* y, double T0, double* p_, double* T_,
                             double* cp_, double* gamma, double* M, double* a, double* mu, double* Pr_) {
    if (!subdomain_of(*this, cell, "PropsERho")) return 0.0;
    // Newton on e = h(T) - R T, all at the nominal pressure.
    const double p0 = kNominalPressure;
    double T = T0, R = 0;
    bool done = false;
    for (int step = 1; step <= 101 && !done; ++step) {
        R = kGasConstant * InvMolarMass(cell, p0, T, y, 0);
        const double h = Enthalpy(cell, p0, T, y, 0);
        const double cp = Cp(cell, p0, T, y, 0);
        const double Tnew = T + (e - (h - R * T)) / (cp - R);
        done = converged(T, Tnew);
        T = Tnew;
    }
    if (!done) {
        log(pProjectData, kWarningParameters);
        T = T0;
    }
    const double p = T * R * rho;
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
    return rho * kGasConstant * InvMolarMass(cell, 0, T, y, 0) * T;
}

double CMediaProp::TempPRho(CellData* cell, double p, double rho, double* y) {
    return p / (kGasConstant * InvMolarMass(cell, p, 0, y, 0) * rho);
}

// ---------------------------------------------------------------- liquid (type 2)

double CMediaProp::CpLiquid(CellData* cell, double p, double T, double* y, int i0) {
    const SubdomainData* sd = subdomain_of(*this, cell, "CpLiquid");
    if (!sd) return 0.0;
    const double cp0 = MixCp(*this, y, T, cell, i0);
    if (!(sd->CpPressureCorr != 0 && (sd->ModelCode == 100 || sd->ModelCode == 400))) return cp0;
    const int n = ComponentCount(*this, cell);
    double curvature = 0;
    for (int i = 0; i < n; ++i) {
        const SubstanceRecord* c = Component(*this, cell, i);
        if (c && has_volume_tables(*c)) curvature += y[i] * grid_value(*c, c->VArrayCurv, T);
    }
    const double corr = T * (p - kReferencePressure) * curvature;
    if (corr <= kCpCorrectionCap * cp0) return cp0 - corr;
    if (cp0 - corr < 0) log(pProjectData, "ERROR: Inconsistent thermodynamics: Cp<0 ! \n");
    log(pProjectData, "Warning 3003: Inconsistent thermodynamics: too large pressure correction of Cp\n");
    return (1 - kCpCorrectionCap) * cp0;
}

double CMediaProp::MuLiquid(CellData* cell, double p, double T, double* y, int) {
    if (!subdomain_of(*this, cell, "MuLiquid")) return 0.0;
    return MixMuNorm(*this, y, p, T, cell);
}

double CMediaProp::PrLiquid(CellData* cell, double p, double T, double* y, int i0) {
    if (!subdomain_of(*this, cell, "PrLiquid")) return 0.0;
    return MixMuNorm(*this, y, p, T, cell) * MixCp(*this, y, T, cell, i0) / MixLambdaNorm(*this, y, T, cell);
}

double CMediaProp::EnthalpyLiquid(CellData* cell, double p, double T, double* y, int i0) {
    return Enthalpy(cell, p, T, y, i0);
}

double CMediaProp::RhoLiquid(CellData* cell, double, double T, double* y) {
    if (!subdomain_of(*this, cell, "RhoLiquid")) return 0.0;
    const int n = ComponentCount(*this, cell);
    double v = 0;
    for (int i = 0; i < n; ++i) {
        const SubstanceRecord* c = Component(*this, cell, i);
        if (!c) continue;
        v += y[i] * ((c->VArrayT && c->VArray) ? grid_value(*c, c->VArray, T) : 1.0 / c->Rho);
    }
    return 1.0 / v;
}

double CMediaProp::TempHLiquid(CellData* cell, double p, double h, double* y) {
    double T = kStartTemperature;
    for (int step = 1; step <= 100; ++step) {
        const double Tnew = T + (h - Enthalpy(cell, p, T, y, 0)) / CpLiquid(cell, p, T, y, 0);
        if (converged(T, Tnew)) return Tnew;
        T = Tnew;
    }
    log(pProjectData, kWarningParameters);
    return kStartTemperature;
}

double CMediaProp::RhoTLiquid(CellData* cell, double E, double p, double, double* y, double K, double F, double G,
                              double, double T0, double* rho, double* T_) {
    if (!subdomain_of(*this, cell, "RhoTLiquid")) return 0.0;
    auto fallback = [&](const char* warning) {
        log(pProjectData, warning);
        *T_ = T0;
        *rho = RhoLiquid(cell, p, T0, y);
        return *rho;
    };
    double T = T0;
    for (int step = 1;; ++step) {
        const double r = RhoLiquid(cell, p, T, y);
        const double h = Enthalpy(cell, p, T, y, 0);
        const double Tnew = T - (K / (2 * r * r) + h + F / r - E + G) / CpLiquid(cell, p, T, y, 0);
        // An enthalpy that falls with temperature has no solution here.
        if ((Enthalpy(cell, p, Tnew, y, 0) - h) * (Tnew - T) < 0) return fallback(kWarningThermodynamics);
        if (step > 101) return fallback(kWarningParameters);
        if (converged(T, Tnew)) {
            *T_ = Tnew;
            *rho = RhoLiquid(cell, p, Tnew, y);
            return *rho;
        }
        T = Tnew;
    }
}

double CMediaProp::TBetaLiquid(CellData* cell, double p, double T, double* y) {
    if (!subdomain_of(*this, cell, "TBetaLiquid")) return 0.0;
    return MixTBeta(*this, y, p, T, cell);
}

double CMediaProp::PropsPTLiquid(CellData* cell, double p, double T, double* y, double* rho, double* h, double* e,
                                 double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr_) {
    if (!subdomain_of(*this, cell, "PropsPTLiquid")) return 0.0;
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

double CMediaProp::PropsEnergyLiquid(CellData* cell, double E, double p, double, double* y, double K, double F,
                                     double T0, double* rho, double* T_, double* cp, double* gamma, double* M,
                                     double* a, double* mu, double* Pr_) {
    if (!subdomain_of(*this, cell, "PropsEnergyLiquid")) return 0.0;
    double T = T0;
    bool done = false;
    for (int step = 1; step <= 101 && !done; ++step) {
        const double r = RhoLiquid(cell, p, T, y);
        const double h = Enthalpy(cell, p, T, y, 0);
        const double Tnew = T - (h + K / (2 * r * r) + F / r - E) / CpLiquid(cell, p, T, y, 0);
        done = converged(T, Tnew);
        T = Tnew;
    }
    if (!done) {
        log(pProjectData, kWarningParameters);
        T = T0;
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
