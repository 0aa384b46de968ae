// Non-Newtonian liquids (medium type 6): the liquid properties of the
// incompressible liquid with a shear-rate-dependent viscosity. The host asks
// MuShearRate for the viscosity at a cell's shear rate, stores it in the
// cell's state values, and the viscosity and Prandtl operations read it back.
//
// Viscosity models per component (`ViscosityModel`):
//   0 Herschel-Bulkley, 1 power law with optional bounds, 2 Carreau,
//   4 Cross-WLF, 5 second-order logarithmic, 6 polynomial in ln(shear rate)
//   and T (`NNPolyKind` 1 quadratic, 2 cubic) or tabulated curves (kind 0).
// Constants of the record used by the models: Cross-WLF D1, D2, D3, A1, A2
// in NNCoef[0..4] and its critical stress tau* in NNValue1; the logarithmic
// model's A to F in NNCoef[5..10]; the polynomial's c0 to c9 in NNCoef[0..9].
// A component whose model or polynomial kind has no formula (3, above 6)
// takes its consistency K(T) as a Newtonian viscosity.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "media/mixture_rules.h"
#include "media/property_helpers.h"
#include "media/state_rule.h"

using namespace substra;

namespace {
constexpr double kPowerFloor = 1e-40;
constexpr double kPowerCap = 1e40;
constexpr double kYieldCapFactor = 1000.0;  // Herschel-Bulkley cap: 1000 K
constexpr double kLogCap = 23.026;          // ln(1e10)
constexpr double kViscosityCap = 1e10;      // Pa s

// gamma_dot^(n-1) clamped to [1e-40, 1e40]. An infinite power (a zero shear
// rate with n < 1, or an overflow) takes the upper clamp; a power that is
// not a number (a negative shear rate) takes 1e40 for n > 1, else 1e-40.
double ShearPower(double rate, double n) {
    const double P = std::pow(rate, n - 1);
    if (std::isinf(P)) return kPowerCap;
    if (std::isnan(P)) return n > 1 ? kPowerCap : kPowerFloor;
    return std::clamp(P, kPowerFloor, kPowerCap);
}

// Polynomial model: w(t, T) with t = ln(shear rate), the shear rate first
// clamped to where w falls with t.
double PolynomialViscosity(const SubstanceRecord& c, double rate, double T) {
    const double* k = c.NNCoef;
    const double a1 = k[1] + k[4] * T + k[7] * T * T;
    const double a2 = k[2] + k[5] * T + k[8] * T * T;
    double lo = 0, hi = DBL_MAX;
    if (c.NNPolyKind == 2 && k[9] > 0) {
        const double s2 = a2 * a2 - 3 * a1 * k[9];
        if (s2 > 0) {
            const double s = std::sqrt(s2);
            const double r1 = std::exp(-(a2 + s) / (3 * k[9])), r2 = std::exp(-(a2 - s) / (3 * k[9]));
            lo = std::min(r1, r2);
            hi = std::max(r1, r2);
        }
    } else if (c.NNPolyKind == 1) {
        const double vertex = std::exp(-a1 / (2 * a2));
        if (a2 < 0) lo = vertex;
        else if (a2 > 0) hi = vertex;
    }
    rate = lo > hi ? hi : std::clamp(rate, lo, hi);
    const double t = std::log(rate);
    const double w = k[0] + k[1] * t + k[2] * t * t + k[3] * T + k[4] * t * T + k[5] * t * t * T + k[6] * T * T +
                     k[7] * t * T * T + k[8] * t * t * T * T + k[9] * t * t * t;
    return w < kLogCap ? std::exp(w) : kViscosityCap;
}

// Viscosity at the shear rate on the curve of table temperature j.
double CurveViscosity(const SubstanceRecord& c, int j, double rate) {
    int start = 0;
    for (int k = 0; k < j; ++k) start += c.NNCurveIdx[k];
    const int end = start + c.NNCurveIdx[j];
    double lo, hi;
    int k;
    BracketSearch(rate, end, &lo, c.NNCurveA, start, &hi, &k);
    const double muK = c.NNCurveB[k];
    if (hi == lo) return muK;
    return muK - (hi - rate) / (hi - lo) * (muK - c.NNCurveB[k - 1]);
}

// Tabulated curves: linear in T between the curves of the two table
// temperatures around T, the end curves alone outside them.
double TabulatedViscosity(const SubstanceRecord& c, double rate, double T) {
    const int n = c.NNCurveT_count;
    if (n <= 0 || !c.NNCurveT || !c.NNCurveA || !c.NNCurveB || !c.NNCurveIdx) return GroupAt(T, c.NNConsistency);
    const double* Ts = c.NNCurveT;
    if (T <= Ts[0] || n == 1) return CurveViscosity(c, 0, rate);
    if (T >= Ts[n - 1]) return CurveViscosity(c, n - 1, rate);
    // A temperature that compares with nothing (NaN) stays between the
    // last two curves rather than reaching past them.
    const int j = std::min(BinarySearchSorted(T, n, Ts), n - 2);
    if (T == Ts[j]) return CurveViscosity(c, j, rate);
    const double muJ = CurveViscosity(c, j, rate), muJ1 = CurveViscosity(c, j + 1, rate);
    return muJ1 - (Ts[j + 1] - T) / (Ts[j + 1] - Ts[j]) * (muJ1 - muJ);
}

double ComponentViscosity(const SubstanceRecord& c, double rate, double T, double p) {
    const double n = c.NNFlowIndex;
    switch (c.ViscosityModel) {
    case 0: {  // Herschel-Bulkley
        const double K = GroupAt(T, c.NNConsistency);
        const double mu = K * ShearPower(rate, n) + GroupAt(T, c.NNYieldStress) / rate;
        return std::min(mu, kYieldCapFactor * K);
    }
    case 1: {  // power law, optionally bounded by mu0 and mu_inf
        double mu = GroupAt(T, c.NNConsistency) * ShearPower(rate, n);
        if (c.NNMu0On) {
            const double mu0 = GroupAt(T, c.NNMu0);
            if (n < 1) mu = std::min(mu, mu0);
            else if (n > 1) mu = std::max(mu, mu0);
        }
        if (c.NNMuInfOn) {
            const double muInf = GroupAt(T, c.NNMuInf);
            if (n < 1) mu = std::max(mu, muInf);
            else if (n > 1) mu = std::min(mu, muInf);
        }
        return mu;
    }
    case 2: {  // Carreau
        const double mu0 = GroupAt(T, c.NNMu0), muInf = GroupAt(T, c.NNMuInf);
        const double lr = GroupAt(T, c.NNTimeConst) * rate;
        return muInf + (mu0 - muInf) * std::pow(1 + lr * lr, (n - 1) / 2);
    }
    case 4: {  // Cross-WLF
        const double D1 = c.NNCoef[0], D2 = c.NNCoef[1], D3 = c.NNCoef[2], A1 = c.NNCoef[3], A2 = c.NNCoef[4];
        const double Tstar = D2 + D3 * p;
        const double eta0 = T >= Tstar ? D1 * std::exp(-A1 * (T - Tstar) / (A2 + D3 * p + T - Tstar)) : D1;
        return eta0 / (1 + std::pow(eta0 * rate / c.NNValue1, 1 - n));
    }
    case 5: {  // second-order logarithmic
        if (c.NNLogOn && rate < c.NNMinShearRate) rate = c.NNMinShearRate;
        const double t = std::log(rate);
        const double* k = c.NNCoef + 5;
        return std::exp(k[0] + k[1] * t + k[2] * t * t + k[3] * T + k[4] * t * T + k[5] * T * T);
    }
    case 6:
        if (c.NNPolyKind == 1 || c.NNPolyKind == 2) return PolynomialViscosity(c, rate, T);
        if (c.NNPolyKind == 0) return TabulatedViscosity(c, rate, T);
        return GroupAt(T, c.NNConsistency);
    default:
        return GroupAt(T, c.NNConsistency);
    }
}
} // namespace

double CMediaProp::MuNonNewton(CellData* cell, double p, double T, double*, int) {
    const double* s = state_of(*this, cell, "MuNonNewton");
    if (!s || cell->pSubdomain->iNNViscosity < 0 || refuse_state(pProjectData, "liquid", "MuNonNewton", cell, p, T))
        return 0.0;
    return s[cell->pSubdomain->iNNViscosity];
}

double CMediaProp::PrNonNewton(CellData* cell, double p, double T, double* y, int i0) {
    const double* s = state_of(*this, cell, "PrNonNewton");
    if (!s || cell->pSubdomain->iNNViscosity < 0 || refuse_state(pProjectData, "liquid", "PrNonNewton", cell, p, T))
        return 0.0;
    const double mu = s[cell->pSubdomain->iNNViscosity];
    if (mu == 0) log(pProjectData, "Error %s(%d): nonnewton viscousity not initialized\n", ".\\m_nnmju.c", 338);
    return MixCp(*this, y, T, cell, i0) * mu / MixLambdaNorm(*this, y, T, cell);
}

double CMediaProp::MuShearRate(CellData* cell, double rate, int, int) {
    const double* s = state_of(*this, cell, "MuShearRate");
    if (!s) return 0.0;
    const SubdomainData& sd = *cell->pSubdomain;
    if (sd.iSpecies < 0 || sd.iTemperature < 0) {
        log(pProjectData, "Error: MuShearRate: state indexes %d, %d of subdomain nsd = %d\n", sd.iSpecies,
            sd.iTemperature, sd.iSubdomain);
        return 0.0;
    }
    const int n = ComponentCount(*this, cell);
    const double rhoCell = s[4];
    const double T = s[sd.iTemperature];
    const double p = s[0] + sd.PRef;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const SubstanceRecord* c = Component(*this, cell, i);
        if (!c) continue;
        const double y = s[sd.iSpecies + i] / rhoCell;
        const double mu = ComponentViscosity(*c, rate, T, p);
        if (n == 1) return y * mu;
        const double rhoI = (c->VArrayT && c->VArray) ? 1.0 / InterpolateTable(T, c->VArrayT, 100, c->VArray) : c->Rho;
        sum += y * mu / (rhoI * rhoI);
    }
    return rhoCell * rhoCell * sum;
}
