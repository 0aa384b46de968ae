// Compressible liquid mixtures (medium type 3): each component's density
// depends on pressure through its state equation (0 logarithmic, 1 power
// law); temperatures come from bracketed root searches on [0, 5000] K.
// Specific heat, viscosity, Prandtl number and enthalpy are those of the
// gas and liquid media.
#include <algorithm>
#include <cmath>

#include "media/mixture_rules.h"
#include "media/property_helpers.h"
#include "media/state_rule.h"

using namespace substra;

namespace {
constexpr double kLowestTemperature = 0.0;
constexpr double kHighestTemperature = 5000.0;
constexpr double kEnthalpyTolerance = 1e-6;  // K
constexpr double kEnergyTolerance = 1e-3;    // K
constexpr double kMachineEpsilon = 2.22e-16;
// Compared with the residual itself, so it is in the units of the function searched, not in
// kelvin.
constexpr double kResidualExit = 1.0 / 8388608.0;  // 2^-23
// Step limit of the root search; Brent's method with bisection fallback
// needs far fewer on [0, 5000] K at these tolerances.
constexpr int kMaxSearchSteps = 200;
constexpr const char* kComp = "compressible liquid";

// Zero counts as positive, negative zero included, which differs from std::copysign.
double CopySign(double a, double b) { return b >= 0 ? std::fabs(a) : -std::fabs(a); }

// Brent's method (inverse quadratic interpolation with bisection fallback)
// for f(T) = 0 on [0, 5000] K. When f has the same sign at both ends, or
// the step limit is reached, the best point found is returned and warning
// 3002 goes to the log.
template <class F>
double SearchTemperature(F f, double tol, IProjectData* host) {
    double a = kLowestTemperature, b = kHighestTemperature;
    double fa = f(a), fb = f(b);
    // A residual of exactly zero at one end passes this test and is found in the first step. If
    // either end is NaN, the comparison below is false and 5000 K is returned.
    if ((fa > 0 && fb > 0) || (fa < 0 && fb < 0) || std::isnan(fa) || std::isnan(fb)) {
        log(host, kWarningParameters);
        return std::fabs(fa) <= std::fabs(fb) ? a : b;
    }
    // Starting c at b makes the first step's sign test move c to a, which sets up the bracket.
    double c = b, fc = fb, d = b - a, e = d;
    for (int step = 0; step < kMaxSearchSteps; ++step) {
        // Throughout the loop b is the best estimate, a the one before, and c a point whose
        // residual has the opposite sign, so the root lies between b and c. When b and c share a
        // sign, the old a takes over as c.
        if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
            c = a;
            fc = fa;
            e = d = b - a;
        }
        // Swaps the ends so that b has the smaller residual. Afterwards a equals c, which selects
        // the two-point formula below.
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b, b = c, c = a;
            fa = fb, fb = fc, fc = fa;
        }
        // Half the tolerance plus the rounding error at b. It is both the stopping width and the
        // smallest step.
        const double tol1 = 2 * kMachineEpsilon * std::fabs(b) + 0.5 * tol;
        const double xm = 0.5 * (c - b);
        if (std::fabs(xm) <= tol1 || std::fabs(fb) <= kResidualExit) return b;
        // Interpolation is tried only if the step before last was not tiny and the last one
        // reduced the residual; otherwise the bracket is halved.
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            const double s = fb / fa;
            double p, q;
            // With two distinct points this is the secant step, with three inverse quadratic
            // interpolation. For b = 300 with fb = -10 and a = c = 400 with fa = 30, p becomes
            // -33.3 and q 1.33, so the step is 25 and the next point 325.
            if (a == c) {
                p = 2 * xm * s;
                q = 1 - s;
            } else {
                const double qq = fa / fc, r = fb / fc;
                p = s * (2 * xm * qq * (qq - r) - (b - a) * (r - 1));
                q = (qq - 1) * (r - 1) * (s - 1);
            }
            // Moves the sign into q, so that p is not negative and the test below compares
            // magnitudes.
            if (p > 0) q = -q;
            p = std::fabs(p);
            const double min1 = 3 * xm * q - std::fabs(tol1 * q), min2 = std::fabs(e * q);
            // The step p / q is taken if it stays within about three quarters of the way to c and
            // is less than half the step before last. This is what forces progress when
            // interpolation converges badly.
            if (2 * p < std::min(min1, min2)) {
                e = d;
                d = p / q;
            } else {
                d = xm;
                e = d;
            }
        } else {
            d = xm;
            e = d;
        }
        a = b;
        fa = fb;
        // A step is at least tol1 and then goes towards c, so the search cannot stall beside the
        // root.
        b += std::fabs(d) > tol1 ? d : CopySign(tol1, xm);
        fb = f(b);
    }
    log(host, kWarningParameters);
    return b;
}

// Reference density rho0(T) of a component with its temperature derivative.
double reference_density(const SubstanceRecord& c, double T, double* slope) {
    // Without a density table the constant Rho applies and the slope is zero.
    if (c.RhoArray_count > 0 && c.RhoArrayT && c.RhoArray)
        return InterpolateTableWithSlope(T, c.RhoArrayT, c.RhoArray_count, slope, c.RhoArray);
    *slope = 0;
    return c.Rho;
}

// (dv/dp)_T and (dv/dT)_p of one component at (p, T); false for an unknown
// state equation.
bool volume_derivatives(const SubstanceRecord& c, double p, double T, double* dvdp, double* dvdT) {
    double drho0, dB;
    // Both equations scale the reference volume vr = 1 / rho0 by a function of X: 1 - C ln X for
    // type 0, X^(-1/n) for type 1. At p = p0, X is 1, so the volume is vr and its temperature
    // derivative is dvr alone.
    const double rho0 = reference_density(c, T, &drho0);
    const double vr = 1.0 / rho0, dvr = -drho0 / (rho0 * rho0);
    const double B = GroupAt(T, c.CompLiqB, &dB);
    const double p0 = c.CompLiqP0;
    // X must be positive for the logarithm and the power below.
    const double X = (p + B) / (B + p0);
    if (c.StateEquationType == 0) {
        double dC;
        const double C = GroupAt(T, c.CompLiqC, &dC);
        const double lnX = std::log(X);
        *dvdp = -vr * C / (p + B);
        *dvdT = dvr * (1 - C * lnX) - vr * dC * lnX - vr * C * dB * (p0 - p) / ((B + p0) * (p + B));
        return true;
    }
    if (c.StateEquationType == 1) {
        const double n = GroupAt(T, c.CompLiqN);
        const double Xn1 = std::pow(X, -1.0 / n - 1);
        *dvdp = -(vr / n) * Xn1 / (B + p0);
        *dvdT = dvr * std::pow(X, -1.0 / n) - (vr / n) * Xn1 * dB * (p0 - p) / ((B + p0) * (B + p0));
        return true;
    }
    return false;
}

// The mixture's density at (p, T), for the root searches that run over
// [0, 5000] K (their states are checked where they start and end).
double comp_density(CMediaProp& m, CellData* cell, double p, double T, double* y) {
    const int n = ComponentCount(m, cell);
    // Volumes add, not densities: equal parts of 1000 and 800 give v = 0.001125 and a density of
    // 888.9. A component without a record adds nothing.
    double v = 0;
    for (int i = 0; i < n; ++i)
        if (const SubstanceRecord* c = Component(m, cell, i)) v += y[i] / CompressibleLiquidDensity(p, T, *c);
    return 1.0 / v;
}
} // namespace

// This and the next three functions only put a state check in front of the shared property
// function; a refused state gives 0 without reaching it.
double CMediaProp::CpComp(CellData* cell, double p, double T, double* y, int i0) {
    if (refuse_state(pProjectData, kComp, "CpComp", cell, p, T)) return 0.0;
    return Cp(cell, p, T, y, i0);
}

double CMediaProp::MuLiquidComp(CellData* cell, double p, double T, double* y, int i0) {
    if (refuse_state(pProjectData, kComp, "MuLiquidComp", cell, p, T)) return 0.0;
    return MuLiquid(cell, p, T, y, i0);
}

double CMediaProp::PrLiquidComp(CellData* cell, double p, double T, double* y, int i0) {
    if (refuse_state(pProjectData, kComp, "PrLiquidComp", cell, p, T)) return 0.0;
    return PrLiquid(cell, p, T, y, i0);
}

double CMediaProp::EnthalpyComp(CellData* cell, double p, double T, double* y, int i0) {
    if (refuse_state(pProjectData, kComp, "EnthalpyComp", cell, p, T)) return 0.0;
    return Enthalpy(cell, p, T, y, i0);
}

double CMediaProp::RhoComp(CellData* cell, double p, double T, double* y) {
    // The subdomain is tested first, so without one the state check is not run.
    if (!subdomain_of(*this, cell, "RhoComp") || refuse_state(pProjectData, kComp, "RhoComp", cell, p, T)) return 0.0;
    return comp_density(*this, cell, p, T, y);
}

double CMediaProp::SoundSpeedComp(CellData* cell, double p, double T, double* y) {
    const double* s = state_of(*this, cell, "SoundSpeedComp");
    if (!s || refuse_state(pProjectData, kComp, "SoundSpeedComp", cell, p, T)) return 0.0;
    const double cp = Cp(cell, p, T, y, 0);
    // The density in the sound speed formula is the one stored in the cell's state, not one
    // computed from p and T.
    const double rhoCell = s[4];
    const int n = ComponentCount(*this, cell);
    double a = 0;
    for (int i = 0; i < n; ++i) {
        const SubstanceRecord* c = Component(*this, cell, i);
        if (!c) continue;
        double dvdp, dvdT;
        // An unknown state equation in any component drops the partial sum and returns 0.
        if (!volume_derivatives(*c, p, T, &dvdp, &dvdT)) {
            log(pProjectData, "Error: %s(%d) wrong StateEquationType\n", ".\\m_liquid_comp.c", 367);
            return 0.0;
        }
        // Each component's speed is weighted by its y. The root needs cp * dvdp + T * dvdT^2 to be
        // negative, which means that volume must shrink under pressure strongly enough. With dvdT
        // = 0, density 1000 and dvdp = -5e-13 the speed is about 1414.
        a += y[i] * std::sqrt(-cp / (rhoCell * rhoCell * (cp * dvdp + T * dvdT * dvdT)));
    }
    return a;
}

// Inverts the mixture enthalpy at fixed p. The temperature found is checked again, since the
// search may return an end of its range or a best point that is no root.
double CMediaProp::TempHComp(CellData* cell, double p, double h, double* y) {
    if (!subdomain_of(*this, cell, "TempHComp") || refuse_energy_state(pProjectData, kComp, "TempHComp", cell, h, p))
        return 0.0;
    const double T = SearchTemperature([&](double t) { return MixEnthalpy(*this, cell, 0, y, p, t) - h; },
                                       kEnthalpyTolerance, pProjectData);
    return refuse_state(pProjectData, kComp, "TempHComp", cell, p, T) ? 0.0 : T;
}

namespace {
double EnergyResidualComp(CMediaProp& m, CellData* cell, double* y, double p, double T, double E, double K,
                          double F, double G) {
    // Density is recomputed at every trial temperature because two terms depend on it. With
    // density 1000, K = 1e8 adds 50 and F = 1e5 adds 100.
    const double rho = comp_density(m, cell, p, T, y);
    return MixEnthalpy(m, cell, 0, y, p, T) + K / (2 * rho * rho) + F / rho - E + G;
}
} // namespace

// Finds the temperature at which the energy balance closes, then takes the density there. Both
// outputs are written only after the found state passes its check; on refusal they are cleared and
// 0 is returned.
double CMediaProp::RhoTComp(CellData* cell, double E, double p, double, double* y, double K, double F, double G,
                            double, double, double* rho, double* T) {
    if (!subdomain_of(*this, cell, "RhoTComp") ||
        refuse_energy_state(pProjectData, kComp, "RhoTComp", cell, E - G, p, K, F)) {
        clear_outputs({rho, T});
        return 0.0;
    }
    const double t = SearchTemperature([&](double x) { return EnergyResidualComp(*this, cell, y, p, x, E, K, F, G); },
                                       kEnergyTolerance, pProjectData);
    if (refuse_state(pProjectData, kComp, "RhoTComp", cell, p, t)) {
        clear_outputs({rho, T});
        return 0.0;
    }
    *T = t;
    *rho = comp_density(*this, cell, p, t, y);
    return *rho;
}

double CMediaProp::TBetaComp(CellData* cell, double p, double T, double* y) {
    if (!subdomain_of(*this, cell, "TBetaComp") || refuse_state(pProjectData, kComp, "TBetaComp", cell, p, T))
        return 0.0;
    const double rho = comp_density(*this, cell, p, T, y);
    // T times the expansion coefficient, from a forward difference over 1 K: a density falling
    // from 1000 at 300 K to 999.5 at 301 K gives 0.15.
    return -(comp_density(*this, cell, p, T + 1, y) - rho) * T / rho;
}

double CMediaProp::PropsPTComp(CellData* cell, double p, double T, double* y, double* rho, double* h, double* e,
                               double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr_) {
    // Results go out only through the pointers, which are written without a null test; the return
    // value is 0 on success too. e, gamma and M are set to 0 for this medium.
    if (!subdomain_of(*this, cell, "PropsPTComp") || refuse_state(pProjectData, kComp, "PropsPTComp", cell, p, T)) {
        clear_outputs({rho, h, e, cp, gamma, M, sound, mu, Pr_});
        return 0.0;
    }
    *rho = RhoComp(cell, p, T, y);
    *h = Enthalpy(cell, p, T, y, 0);
    *e = 0;
    *cp = Cp(cell, p, T, y, 0);
    *gamma = 0;
    *M = 0;
    *sound = SoundSpeedComp(cell, p, T, y);
    *mu = MuLiquid(cell, p, T, y, 0);
    *Pr_ = PrLiquid(cell, p, T, y, 0);
    return 0.0;
}

double CMediaProp::PropsEnergyComp(CellData* cell, double E, double p, double, double* y, double K, double F,
                                   double, double* rho, double* T_, double* cp, double* gamma, double* M,
                                   double* a, double* mu, double* Pr_) {
    if (!subdomain_of(*this, cell, "PropsEnergyComp") ||
        refuse_energy_state(pProjectData, kComp, "PropsEnergyComp", cell, E, p, K, F)) {
        clear_outputs({rho, T_, cp, gamma, M, a, mu, Pr_});
        return 0.0;
    }
    // The same balance as in RhoTComp with G fixed at 0, which is why E was checked unshifted
    // above.
    const double T = SearchTemperature(
        [&](double t) { return EnergyResidualComp(*this, cell, y, p, t, E, K, F, 0.0); }, kEnergyTolerance,
        pProjectData);
    // All properties are evaluated at the found temperature, so it must pass the check before any
    // of them is computed.
    if (refuse_state(pProjectData, kComp, "PropsEnergyComp", cell, p, T)) {
        clear_outputs({rho, T_, cp, gamma, M, a, mu, Pr_});
        return 0.0;
    }
    *rho = RhoComp(cell, p, T, y);
    *T_ = T;
    *cp = Cp(cell, p, T, y, 0);
    *gamma = 0;
    *M = 0;
    *a = SoundSpeedComp(cell, p, T, y);
    *mu = MuLiquid(cell, p, T, y, 0);
    *Pr_ = PrLiquid(cell, p, T, y, 0);
    return 0.0;
}
