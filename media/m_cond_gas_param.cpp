// Coefficient sets of a condensable substance and its 28 property tables:
// the sets are evaluated once per substance on 1000 temperatures between
// T0 and the critical temperature, and every later query interpolates.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "media/condensable_gas.h"
#include "media/property_helpers.h"

namespace substra {

namespace {
constexpr const char* kSource = ".\\m_cond_gas_param.c";
// Every set holds the seven coefficients of a sixth-degree polynomial, lowest power first.
constexpr int kSetSize = 7;
constexpr int kCondGasTag = 1446;

// Weight of the first set of a pair at reduced temperature Tr.
double BlendWeight(double Tr) {
    if (Tr < 0.7) return 1.0;
    // Falls linearly from 1 at Tr = 0.7 to 0 at 0.8, so at Tr = 0.75 both sets count half.
    if (Tr < 0.8) return (0.8 - Tr) * 10;
    return 0.0;
}

// P(c; s) = sum c_k s^k (k = 0..6) with its first and second derivatives.
struct Poly {
    double p, d1, d2;
};
Poly Polynomial(const double* c, double s) {
    Poly r{0, 0, 0};
    for (int k = kSetSize - 1; k >= 0; --k) {
        // Horner's scheme for value and derivatives in one pass. The order d2, d1, p matters: each
        // update needs the lower one's value from before this step. With c = {1, 2, 3} and zeros
        // above, s = 2 ends at p = 17, d1 = 14, d2 = 6.
        r.d2 = r.d2 * s + 2 * r.d1;
        r.d1 = r.d1 * s + r.p;
        r.p = r.p * s + c[k];
    }
    return r;
}

// The count is tested along with the pointer because Polynomial reads seven entries without
// looking at a length.
bool SetOk(int32_t count, const double* set) { return count == kSetSize && set; }

// Checks a pair of sets, the first first; logs the first that fails.
bool PairOk(IProjectData* host, int32_t n1, const double* s1, const char* text1, int line1, int32_t n2,
            const double* s2, const char* text2, int line2) {
    if (!SetOk(n1, s1)) {
        log(host, text1, kSource, line1);
        return false;
    }
    if (!SetOk(n2, s2)) {
        log(host, text2, kSource, line2);
        return false;
    }
    return true;
}

// s = (1 - Tr)^(1/7) and its temperature derivative.
void Stretched(double T, double Tc, double* s, double* dsdT) {
    // T must stay below Tc: at Tc the derivative divides by zero, and above it the root of a
    // negative number is NaN. The derivative reuses s, which saves a second call of pow.
    const double oneMinus = 1 - T / Tc;
    *s = std::pow(oneMinus, 1.0 / 7);
    *dsdT = -(1.0 / 7) * *s / (oneMinus * Tc);
}

// The fixed liquid-volume polynomials of the low- and high-temperature
// ranges, in u = (1 - Tr)^(-1/7).
constexpr double kVolumeLow[7] = {45.9622216625614, -231.907133070872, 487.45110407427, -546.324750337009,
                                  344.343695897674, -115.724088378126, 16.2005352675914};
// A fifth-degree polynomial; the closing zero pads it to seven entries so that Polynomial can take
// it like the others.
constexpr double kVolumeHigh[7] = {-0.000830122964156983, 0.000742540342259786, 0.00182276298744507,
                                   -0.00121329235154135, 0.000300806837196573, -0.0000273860147057547, 0.0};
} // namespace

// The sets describe ln ps as a polynomial in Tr. The value is therefore the exponential of the
// blend, and the derivatives follow by the chain rule, with one factor 1/Tc for each
// differentiation by T. If a set is rejected, the outputs are left untouched.
bool CondGasSaturationPressure(const SubstanceRecord& s, IProjectData* host, double T, double Tc, double* ps,
                               double* dps, double* d2ps) {
    if (!PairOk(host, s.PS1Array_count, s.PS1Array, "Error: %s(%d): pSubst->PS1Array_count != 7\n", 132,
                s.PS2Array_count, s.PS2Array, "Error: %s(%d): pSubst->PS2Array_count != 7\n", 136))
        return false;
    const double Tr = T / Tc, f = BlendWeight(Tr);
    const Poly a = Polynomial(s.PS1Array, Tr), b = Polynomial(s.PS2Array, Tr);
    // The same weight f blends the value and both derivatives, so below Tr = 0.7 only the first
    // set acts and from 0.8 on only the second. Both sets must still be valid at any temperature,
    // because PairOk checks them before the weight is known.
    const double g = f * a.p + (1 - f) * b.p;
    const double gr = f * a.d1 + (1 - f) * b.d1;
    const double grr = f * a.d2 + (1 - f) * b.d2;
    *ps = std::exp(g);
    *dps = *ps * gr / Tc;
    *d2ps = *ps * grr / (Tc * Tc) + *dps * *dps / *ps;
    return true;
}

// The sets are polynomials in the stretched variable of Stretched, not in Tr; the slope by T is
// the polynomial's slope times dsdT. Only the blend weight still depends on Tr.
bool CondGasEnthalpyCoeffs(const SubstanceRecord& s, IProjectData* host, double T, double Tc, double* H,
                           double* dH) {
    if (!PairOk(host, s.HI1Array_count, s.HI1Array, "Error: %s(%d): pSubst->HI1Array_count != 7\n", 319,
                s.HI2Array_count, s.HI2Array, "Error: %s(%d): pSubst->HI2Array_count != 7\n", 323))
        return false;
    const double f = BlendWeight(T / Tc);
    double st, dsdT;
    Stretched(T, Tc, &st, &dsdT);
    const Poly a = Polynomial(s.HI1Array, st), b = Polynomial(s.HI2Array, st);
    *H = f * a.p + (1 - f) * b.p;
    *dH = (f * a.d1 + (1 - f) * b.d1) * dsdT;
    return true;
}

bool CondGasKCoeffs(const SubstanceRecord& s, IProjectData* host, double T, double Tc, double* K, double* dK,
                    double* d2K) {
    if (!PairOk(host, s.K1Array_count, s.K1Array, "Error: %s(%d): pSubst->K1Array_count != 7\n", 395,
                s.K2Array_count, s.K2Array, "Error: %s(%d): pSubst->K2Array_count != 7\n", 399))
        return false;
    const double Tr = T / Tc, f = BlendWeight(Tr);
    double st, dsdT;
    Stretched(T, Tc, &st, &dsdT);
    // The sets give K - 1, hence the added 1. In the second derivative the last term carries the
    // curvature of the stretched variable: its second derivative is 6/7 of its first divided by (1
    // - Tr) * Tc, and dK already contains that first derivative.
    const Poly a = Polynomial(s.K1Array, st), b = Polynomial(s.K2Array, st);
    *K = f * a.p + (1 - f) * b.p + 1;
    *dK = (f * a.d1 + (1 - f) * b.d1) * dsdT;
    *d2K = (f * a.d2 + (1 - f) * b.d2) * dsdT * dsdT + (6.0 / 7) * *dK / ((1 - Tr) * Tc);
    return true;
}

// One set covers the whole temperature range, so no blending takes place and the argument is plain
// Tr.
bool CondGasCpCoeffs(const SubstanceRecord& s, IProjectData* host, double T, double Tc, double* cp, double* dcp) {
    if (!SetOk(s.CP1Array_count, s.CP1Array)) {
        log(host, "Error %s(%d)pSubst->CP1Array_count != 7\n", kSource, 471);
        return false;
    }
    const Poly a = Polynomial(s.CP1Array, T / Tc);
    *cp = a.p;
    *dcp = a.d1 / Tc;
    return true;
}

bool CondGasLiquidVolume(double T, double Tc, double* vl, double* dvl, double* d2vl) {
    // Above Tc the power of a negative base would be NaN, so such temperatures get the volume of
    // one kelvin below Tc.
    if (T > Tc) T = Tc - 1;
    const double Tr = T / Tc, f = BlendWeight(Tr);
    const double oneMinus = 1 - Tr;
    const double u = std::pow(oneMinus, -1.0 / 7);
    const double dudT = (1.0 / 7) * u / (oneMinus * Tc);
    // u is a power of -1/7, so each differentiation by T brings down the next factor, 1/7 and then
    // 8/7, and divides once more by (1 - Tr) * Tc.
    const double d2udT2 = (8.0 / 7) * dudT / (oneMinus * Tc);
    const Poly a = Polynomial(kVolumeLow, u), b = Polynomial(kVolumeHigh, u);
    const double d1 = f * a.d1 + (1 - f) * b.d1;
    *vl = f * a.p + (1 - f) * b.p;
    *dvl = d1 * dudT;
    *d2vl = (f * a.d2 + (1 - f) * b.d2) * dudT * dudT + d1 * d2udT2;
    return true;
}

bool CondGasR1(const SubstanceRecord& s, IProjectData* host, double T, double Tc, double* R1, double* dR1,
               double* d2R1) {
    // The coefficients come as a bare pointer without a count; three entries are read.
    const double* c = s.CondGasR1Coef;
    if (!c) {
        log(host, "Error: %s(%d): pSubst->CondGasR1Coef is missing\n", kSource, 540);
        return false;
    }
    const double Tr = T / Tc;
    // Below the floor the quadratic is evaluated at the floor itself, so R1 is constant there.
    // With a floor of 0.5, Tr = 0.4 gives the value at 0.5.
    const double r = std::max(Tr, s.CondGasR1Floor);
    *R1 = 0.98 * (c[0] + c[1] * r + c[2] * r * r);
    // The derivatives match the held value: both are zero at and below the floor.
    if (Tr > s.CondGasR1Floor) {
        *dR1 = 0.98 * (2 * c[2] * Tr + c[1]) / Tc;
        *d2R1 = 0.98 * 2 * c[2] / (Tc * Tc);
    } else {
        *dR1 = 0;
        *d2R1 = 0;
    }
    return true;
}

// Z is a linear map of R1, fixed by two points: 20 c at T0 and 3 c at Tc, where c is R1 at Tc. Its
// derivatives are thus those of R1 times the constant span.
bool CondGasZ(const SubstanceRecord& s, IProjectData* host, double T, double T0, double Tc, double* Z, double* dZ,
              double* d2Z) {
    double c, d, r, dr, d2r, unused1, unused2;
    if (!CondGasR1(s, host, Tc, Tc, &c, &unused1, &unused2) || !CondGasR1(s, host, T0, Tc, &d, &unused1, &unused2) ||
        !CondGasR1(s, host, T, Tc, &r, &dr, &d2r))
        return false;
    // R1 must differ between T0 and Tc, as the span divides by c - d. With c = 0.2 and d = 0.1 the
    // span is -34; R1 = 0.15 then gives Z = 4 - 1.7 = 2.3, halfway between 4 and 0.6.
    const double span = (3 * c - 20 * c) / (c - d);
    *Z = 20 * c + span * (r - d);
    *dZ = span * dr;
    *d2Z = span * d2r;
    return true;
}

// ---------------------------------------------------------------- tables

namespace {
// The block is the header followed by the tables back to back, each kCondGasPoints doubles long.
double* Table(double* block, int k) { return block + kCondGasHeader + k * kCondGasPoints; }
const double* Table(const double* block, int k) { return block + kCondGasHeader + k * kCondGasPoints; }

// Tables 0 to 10 take the evaluated quantities, 11 to 25 those derived from them, 26 and 27 R1 and
// Z. The points must be visited in rising order, since the integrals Q and S carry over from one
// to the next.
void FillTables(IProjectData* host, const SubstanceRecord& s, double* block) {
    const double M = s.MolarMass, T0 = s.CondGasValues[0], p0 = s.CondGasValues[1], Tc = s.Tc;
    const double L = s.CondGasValue5, X0 = s.CondGasValue6;
    // The range is cut into 1000 equal steps: T0 = 200 and Tc = 400 give 0.2 K.
    const double dT = (Tc - T0) / 1000;
    double* hdr = block;
    hdr[kHdrMolarMass] = M;
    hdr[kHdrT0] = T0;
    hdr[kHdrTc] = Tc;
    hdr[kHdrP0] = p0;
    hdr[kHdrPc] = s.Pc;
    hdr[kHdr998] = 998;
    hdr[kHdrTMin] = s.TMin;
    hdr[kHdrTMax] = s.TMax;
    hdr[kHdrValue4] = s.CondGasValue4;
    hdr[kHdrPvLimit] = s.CondGasValue3;
    hdr[kHdrL] = L;
    double unused;
    // The specific heat at both ends of the validity range goes into the header; its slope is kept
    // only for TMax.
    CondGasCpCoeffs(s, host, s.TMax, Tc, &hdr[kHdrCpTMax], &hdr[kHdrDCpTMax]);
    CondGasCpCoeffs(s, host, s.TMin, Tc, &hdr[kHdrCpTMin], &unused);
    hdr[kHdrExponent] = s.CondGasValue7;
    hdr[kHdrDeltaT] = dT;

    const double bM = M / kGasConstant;
    double Q = 0, S = 0, D3prev = 0, Tprev = T0;
    for (int i = 0; i < kCondGasPoints - 1; ++i) {
        const double T = T0 + i * dT;
        // Functions that fail leave their values at 0, like the fresh block.
        double ps = 0, dps = 0, d2ps = 0, H = 0, dH = 0, vl = 0, dvl = 0, d2vl = 0, K = 0, dK = 0, d2K = 0;
        double R1 = 0, dR1 = 0, d2R1 = 0, Z = 0, dZ = 0, d2Z = 0, cp = 0, dcp = 0;
        CondGasSaturationPressure(s, host, T, Tc, &ps, &dps, &d2ps);
        CondGasEnthalpyCoeffs(s, host, T, Tc, &H, &dH);
        CondGasLiquidVolume(T, Tc, &vl, &dvl, &d2vl);
        CondGasKCoeffs(s, host, T, Tc, &K, &dK, &d2K);
        // CondGasZ evaluates R1 itself, so calling it after a failure would log the same missing
        // coefficients again.
        if (CondGasR1(s, host, T, Tc, &R1, &dR1, &d2R1)) CondGasZ(s, host, T, T0, Tc, &Z, &dZ, &d2Z);
        CondGasCpCoeffs(s, host, T, Tc, &cp, &dcp);
        // The position in this list is the table number, so reordering it changes what every
        // reader of the block gets.
        const double row[] = {T, ps, dps, d2ps, H, dH, vl, dvl, K, dK, d2K};
        for (int k = 0; k < 11; ++k) Table(block, k)[i] = row[k];
        Table(block, 26)[i] = R1;
        Table(block, 27)[i] = Z;

        // D scales all that follows. Since a1 - a2 = 1, the X, Y and W computed below satisfy X +
        // Y + W = 1 and X + R1 Y + Z W = K. For example R1 = 2, Z = 3, K = 1.25 and X = 0.8 give Y
        // = 0.15 and W = 0.05.
        const double D = Z - R1;
        const double a1 = (Z - 1) / D, a2 = (R1 - 1) / D;
        const double z1 = dZ / D, r1 = dR1 / D, d = z1 - r1;
        const double z2 = d2Z / D, r2 = d2R1 / D;
        const double q = (K - 1) / D;
        // With d = D'/D, o and m are the temperature derivatives of a1 and a2, and -e / D is the
        // second derivative of 1/D. The formulas for Y and W below are built from these.
        const double o = z1 - a1 * d, m = r1 - d * a2, e = z2 - r2 - 2 * d * d;

        // Running trapezoid integrals of D3 = cp_id - H' and of Q/T^2.
        const double D3 = cp - dH;
        if (i > 0) {
            const double Qnew = Q + 0.5 * dT * (D3 + D3prev);
            // S needs Q at both ends of the interval, so Q is replaced only afterwards.
            S += 0.5 * dT * (Qnew / (T * T) + Q / (Tprev * Tprev));
            Q = Qnew;
        }
        D3prev = D3;
        Tprev = T;

        // sl is the logarithmic slope of ps * X. The exponential below is its integral from T0,
        // where S and the bracket vanish and ps * X equals p0 * X0.
        const double sl = bM * (Q + L) / (T * T);
        const double X = std::exp(bM * (S - L * (1 / T - 1 / T0))) * p0 * X0 / ps;
        const double dpsX = ps * X * sl;
        const double d2psX = (D3 * bM / (T * T) - 2 * sl / T + sl * sl) * ps * X;
        const double dX = (dpsX - dps * X) / ps;
        const double d2X = (d2psX - 2 * dX * dps - d2ps * X) / ps;
        const double Y = (1 - X) * a1 - q;
        const double dY = (1 - X) * o - (a1 * dX + dK / D) + q * d;
        const double d2Y = 2 * d * dK / D - (a1 * d2X + d2K / D + 2 * o * dX) +
                           (z2 - 2 * d * z1 + 2 * d * d * a1 - a1 * (z2 - r2)) * (1 - X) + e * q;
        const double W = q - (1 - X) * a2;
        const double dW = a2 * dX + dK / D - (1 - X) * m - q * d;
        const double d2W = a2 * d2X + d2K / D + 2 * m * dX - 2 * d * dK / D -
                           (r2 - 2 * d * r1 + 2 * d * d * a2 - a2 * (z2 - r2)) * (1 - X) - e * q;
        const double dpsY = ps * dY + dps * Y, d2psY = 2 * dps * dY + ps * d2Y + d2ps * Y;
        const double dpsW = ps * dW + dps * W, d2psW = 2 * dps * dW + ps * d2W + d2ps * W;
        // These land in tables 11 to 25 in this order: the fractions with two derivatives each,
        // then the first and second derivatives of their products with ps.
        const double derived[] = {X, dX, d2X, Y, dY, d2Y, W, dW, d2W, dpsX, d2psX, dpsY, d2psY, dpsW, d2psW};
        for (int k = 0; k < 15; ++k) Table(block, 11 + k)[i] = derived[k];
    }
    // The last point lies at Tc itself, where the stretched variable's
    // derivatives are infinite: it continues the last interval linearly, so
    // that queries near Tc interpolate between computed points.
    const int last = kCondGasPoints - 1;
    for (int k = 0; k < kCondGasTables; ++k) {
        double* t = Table(block, k);
        // Values 10 and 12 at the two points before give 14 here. The loop includes table 0, whose
        // temperatures are continued by the same step.
        t[last] = 2 * t[last - 1] - t[last - 2];
    }
}

std::mutex& BuildMutex() {
    // One lock serves all substances, so their tables are built one after another; the language
    // makes the first initialisation thread-safe.
    static std::mutex m;
    return m;
}
} // namespace

// Builds the tables or, if the substance already has a block, recomputes them in place, so
// pointers handed out earlier stay valid and show the new values. It takes no lock itself, which
// lets CondGasTableOf call it while holding one.
void CondGasProperties(IProjectData* host, SubstanceRecord& s) {
    std::atomic_ref<double*> published(s.CondGasTable);
    double* block = published.load(std::memory_order_acquire);
    const bool fresh = block == nullptr;
    if (fresh) block = alloc_zeroed<double>(host, kCondGasDoubles, kCondGasTag);
    if (!block) {
        log(host, "Error: no memory for the property tables of condensable substance \"%s\"\n",
            s.Name ? s.Name->ToUtf8().c_str() : "");
        return;
    }
    FillTables(host, s, block);
    // A new block is published only once it is filled; paired with the acquire loads, a thread
    // that sees the pointer also sees complete tables.
    if (fresh) published.store(block, std::memory_order_release);
}

// Gives the substance's block, building it on first use. The usual case needs no lock. After a
// failed allocation the result is null and the next call tries again.
const double* CondGasTableOf(IProjectData* host, SubstanceRecord& s) {
    std::atomic_ref<double*> published(s.CondGasTable);
    if (const double* block = published.load(std::memory_order_acquire)) return block;
    const std::lock_guard<std::mutex> lock(BuildMutex());
    // Another thread may have built the tables while this one waited for the lock, hence the
    // second look.
    if (!published.load(std::memory_order_acquire)) CondGasProperties(host, s);
    return published.load(std::memory_order_acquire);
}

CondGasVector CondGasInterpolate(double T, const double* block) {
    CondGasVector v{};
    const double T0 = block[kHdrT0], dT = block[kHdrDeltaT];
    v[kVecM] = block[kHdrMolarMass];
    v[kVecT] = T;
    // Cell of T, truncated toward zero and clamped to the table; outside the
    // table the end intervals extrapolate.
    const double x = (T - T0) / dT;
    // The upper limit keeps b + 1 inside the table, and a NaN falls to cell 0 instead of being
    // cast. With T0 = 200 and dT = 0.2, T = 200.5 gives x = 2.5, b = 2 and e = 0.5.
    const int b = x >= kCondGasPoints - 2 ? kCondGasPoints - 2 : (x > 0 ? static_cast<int>(x) : 0);
    const double e = (T - (T0 + b * dT)) / dT;
    // Table 0 holds the grid temperatures and is skipped, as T is known exactly; table k lands at
    // v[k + 1].
    for (int k = 1; k < kCondGasTables; ++k) {
        const double* t = Table(block, k);
        v[k + 1] = (1 - e) * t[b] + e * t[b + 1];
    }
    return v;
}

} // namespace substra
