// States of the condensable part of a condensable-gas medium: how the
// condensable substance splits into vapour and condensate at (p, T), and
// its volume, enthalpy and their derivatives per kilogram of substance.
//
// ng and nv are the moles of carrier gas and of condensable substance per
// kilogram of mixture; the state equation of the condensable part in the
// reduced variable x is
//   n X x + (nv + R1 ng) Y x^R1 + (nv + Z ng) W x^Z = nv p / ps,  n = ng + nv,
// with X, Y, W, R1, Z and ps from the property vector at the temperature.
#include <cmath>

#include "media/condensable_gas.h"
#include "media/property_helpers.h"

namespace substra {

int CondGasRegion(double ng, double nv, double p, double T, const double* table) {
    const double pv = nv * p / (nv + ng);
    const bool below = pv <= table[kHdrPvLimit];
    if (T < table[kHdrTMin]) return below ? 1 : 2;
    if (T <= table[kHdrTMax]) return below ? 0 : 3;
    return below ? 5 : 4;
}

double CondGasSolveRoot(double a, double b, double p1, double q1) {
    if (a == 0) return 0.0;
    double y;
    if (a <= 1) y = a / (b + 2);
    else if (a <= b + 2) y = 1;
    else y = std::pow(a - 1, 1 / q1);
    for (int iteration = 0; iteration < 10; ++iteration) {
        const double yp = std::pow(y, p1), yq = std::pow(y, q1);
        const double F = y + b * yp + yq - a;
        if (std::fabs(F) / a < 1e-8) return y;
        // Exact derivatives of the left side; a third-order (Chebyshev-like)
        // step. The powers are taken whole: at the smallest y (a vapour at a
        // few 1e-300 Pa) y^3 underflows and y^(p1 - 3) overflows while the
        // correction they make is nil, so a correction that is no number
        // leaves the Newton step.
        const double F1 = 1 + p1 * b * std::pow(y, p1 - 1) + q1 * std::pow(y, q1 - 1);
        const double F2 = p1 * (p1 - 1) * b * std::pow(y, p1 - 2) + q1 * (q1 - 1) * std::pow(y, q1 - 2);
        const double F3 =
            p1 * (p1 - 1) * (p1 - 2) * b * std::pow(y, p1 - 3) + q1 * (q1 - 1) * (q1 - 2) * std::pow(y, q1 - 3);
        const double d = F / F1, r = F2 / F1, t = F3 / F1;
        const double correction = 0.5 * r * d * d + ((3 * r * r - t) / 6) * d * d * d;
        double next = y - d - (std::isfinite(correction) ? correction : 0.0);
        if (next < 0 || (a < b + 2 && next > 1)) next = a / (1 + b * yp / y + yq / y);
        y = next;
    }
    return 1.0;
}

double CondGasSolveX(double ng, double nv, double p, const CondGasVector& v) {
    const double n = ng + nv;
    const double X = v[kVecX], Y = v[kVecY], W = v[kVecW], R1 = v[kVecR1], Z = v[kVecZ], ps = v[kVecPs];
    const double xs = std::pow((n / (nv + Z * ng)) * X / W, 1 / (Z - 1));
    const double a = nv * p / (ps * xs * n * X);
    const double b = std::pow(xs, R1 - 1) * ((nv + R1 * ng) / n) * Y / X;
    return xs * CondGasSolveRoot(a, b, R1, Z);
}

void CondGasXDerivs(double ng, double nv, double x, const CondGasVector& v, double* xT, double* xp) {
    if (x <= 0) {
        *xT = 0;
        *xp = 0;
        return;
    }
    const double n = ng + nv, R1 = v[kVecR1], Z = v[kVecZ];
    const double g = nv + R1 * ng, f = nv + Z * ng;
    const double xR = std::pow(x, R1), xZ = std::pow(x, Z);
    const double l = v[kVecPs] * (R1 * g * v[kVecY] * xR + n * x * v[kVecX] + Z * f * v[kVecW] * xZ);
    *xT = -x * (g * xR * v[kVecDPsY] + n * x * v[kVecDPsX] + f * xZ * v[kVecDPsW]) / l;
    *xp = x * nv / l;
}

CondGasState CondGasStateProps(double T, double p, double x, double xT, double xp, const CondGasVector& v) {
    CondGasState s;
    s.x = x;
    const double M = v[kVecM], ps = v[kVecPs], dps = v[kVecDPs];
    const double X = v[kVecX], dX = v[kVecDX];
    const double H = v[kVecH], dH = v[kVecDH];
    const double vid = kGasConstant * T / (M * p);
    const double q = (kGasConstant * T / M) * T / ps;
    if (x <= 0) {
        s.v = vid;
        s.dvdT = vid * (1 - dX / X) + vid / T;
        s.dvdp = -vid / p;
        s.h = H + q * v[kVecDPsX] / X;
        s.cp = q * (v[kVecD2PsX] / X - (dX / X) * v[kVecDPsX] / X) + (2 / T - dps / ps) * q * v[kVecDPsX] / X + dH;
        s.dhdp = 0;
        s.Kg = 1;
    } else {
        const double R1 = v[kVecR1], Z = v[kVecZ], Y = v[kVecY], W = v[kVecW];
        const double a = std::pow(x, R1), b = std::pow(x, Z);
        const double D = x * X + R1 * a * Y + Z * b * W;
        const double Kg = (x * X + a * Y + b * W) / D;
        const double E = (x * X + R1 * R1 * a * Y + Z * Z * b * W) / D;
        const double S = (1 - Kg * E) / x;
        const double F = (x * dX + R1 * a * v[kVecDY] + Z * b * v[kVecDW]) / D;
        const double G = (x * v[kVecDPsX] + a * v[kVecDPsY] + b * v[kVecDPsW]) / D;
        const double U = ((x * v[kVecDPsX] + R1 * a * v[kVecDPsY] + Z * b * v[kVecDPsW]) / D - G * E) / x;
        s.Kg = Kg;
        s.v = Kg * vid;
        s.dvdT = vid * ((x * dX + a * v[kVecDY] + b * v[kVecDW]) / D + xT * S - F * Kg) + s.v / T;
        s.dvdp = xp * vid * S - s.v / p;
        s.h = H + q * G;
        s.cp = q * ((x * v[kVecD2PsX] + a * v[kVecD2PsY] + b * v[kVecD2PsW]) / D + xT * U - F * G) +
               (2 / T - dps / ps) * q * G + dH;
        s.dhdp = xp * q * U;
    }
    // Condensed end: above x = 1.2 the condensate's own enthalpy; between 1.1
    // and 1.2 a linear blend toward it that keeps the speed of sound.
    if (x >= 1.2) {
        s.h = H;
        s.cp = dH;
        s.dhdp = 0;
    } else if (x > 1.1) {
        const double delta = x - 1.1, w = 1.2 - 1.1;
        const double c2 = -(s.cp * s.v * s.v / T) / (s.dvdT * s.dvdT + s.cp * s.dvdp / T);
        const double cb = s.cp + delta * (dH - s.cp) / w;
        s.h = s.h + delta * (H - s.h) / w;
        s.dhdp = s.dhdp * (1 - delta / w);
        s.dvdp = -(T / cb) * (s.dvdT * s.dvdT + s.v * s.v * cb / (T * c2));
        s.cp = cb;
    }
    return s;
}

double CondGasKFactor(double x, const CondGasVector& v) {
    if (x <= 0) return 1.0;
    const double X = v[kVecX], Y = v[kVecY], W = v[kVecW], R1 = v[kVecR1], Z = v[kVecZ];
    const double a = std::pow(x, R1), b = std::pow(x, Z);
    return (X * x + Y * a + W * b) / (X * x + R1 * Y * a + Z * W * b);
}

double CondGasMixSatPressure(const CondGasVector& v, double ng, double nv) {
    if (nv <= 0) return 0.0;
    const double n = ng + nv;
    return v[kVecPs] * ((nv + v[kVecR1] * ng) * v[kVecY] + n * v[kVecX] + (nv + v[kVecZ] * ng) * v[kVecW]) / nv;
}

namespace {
CondGasState StateAt(const CondGasVector& v, double ng, double nv, double pSolve, double T, double pProps) {
    const double x = CondGasSolveX(ng, nv, pSolve, v);
    double xT, xp;
    CondGasXDerivs(ng, nv, x, v, &xT, &xp);
    return CondGasStateProps(T, pProps, x, xT, xp, v);
}
} // namespace

CondGasState CondGasRegionState(int region, const double* table, double ng, double nv, double p, double T) {
    if (nv <= 0) {
        CondGasState zero;
        zero.Kg = 1;
        return zero;
    }
    const double n = ng + nv;
    const double pStar = table[kHdrPvLimit] * n / nv;
    const double M = table[kHdrMolarMass], TMin = table[kHdrTMin], TMax = table[kHdrTMax];
    switch (region) {
    case 0: return StateAt(CondGasInterpolate(T, table), ng, nv, p, T, p);
    case 3: return StateAt(CondGasInterpolate(T, table), ng, nv, pStar, T, p);
    case 1:
    case 2: {
        const CondGasVector v = CondGasInterpolate(TMin, table);
        double p1 = p;
        CondGasState s;
        if (region == 1) {
            // Below TMin the state is mapped onto TMin at the pressure with the
            // same vapour activity, capped at the partial-pressure limit.
            p1 = p * std::exp((1 / T - 1 / TMin) * table[kHdrL] * M / kGasConstant);
            if (nv * p1 / n > table[kHdrPvLimit]) p1 = pStar;
            s = StateAt(v, ng, nv, p1, TMin, p1);
        } else {
            s = StateAt(v, ng, nv, pStar, TMin, p);
        }
        s.h += (T - TMin) * table[kHdrCpTMin];
        if (s.x > 1.2) s.cp = table[kHdrCpTMin];
        if (region == 1) {
            s.v = T * p1 * s.v / (p * TMin);
            s.dvdT = p1 * s.dvdT / p;
            s.dvdp = T * p1 * p1 * s.dvdp / (p * p * TMin);
        }
        return s;
    }
    case 4:
    case 5: {
        // Above TMax: ideal-gas extension with the exponent n of the record.
        const double r = TMax / T, ex = table[kHdrExponent];
        const double A = std::pow(r, ex), D = T - TMax;
        const double c1 = table[kHdrCpTMax], dc1 = table[kHdrDCpTMax], RM = kGasConstant / M;
        const CondGasState s1 = StateAt(CondGasInterpolate(TMax, table), ng, nv, region == 4 ? pStar : p, TMax, p);
        CondGasState s;
        const double cT = c1 + dc1 * D;
        s.cp = cT + (s1.cp - c1) * A;
        s.h = s1.h + c1 * D + 0.5 * dc1 * D * D + (s1.cp - c1) * (A * r - 1) / (ex * TMax);
        s.x = A * s1.x;
        s.Kg = CondGasKFactor(s.x, CondGasInterpolate(TMax, table));
        s.v = RM * T / p + A * (s1.v - RM * TMax / p);
        s.dvdT = RM / p + A * (s1.dvdT - RM / p);
        const double a1 = RM * TMax / p;
        const double s1c = -a1 * a1 * s1.cp / (TMax * s1.dvdT * s1.dvdT + s1.cp * s1.dvdp);
        const double c2 = T * RM * cT / (cT - RM) + A * (s1c - TMax * RM * c1 / (c1 - RM));
        s.dvdp = -T * s.dvdT * s.dvdT / s.cp - s.v * s.v / c2;
        s.dhdp = s1.dhdp;
        return s;
    }
    default: return CondGasState{};
    }
}

} // namespace substra
