// Saturation tables of a gas-vapour medium's condensable substance, their
// lookups, the enthalpies built on them and the water transport
// correlations. The coefficient formulas are evaluated once per substance
// on 1001 temperatures between 273.15 K and 600.15 K and on 1001 pressures
// between the saturation pressures there; every property call then
// interpolates.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "media/condensable_gas.h"
#include "media/property_helpers.h"
#include "media/vapour_tables.h"

namespace substra {

namespace {
constexpr int kPoints = 1001;
constexpr double kGridT0 = 273.15, kGridT1 = 600.15;
constexpr int kVapTag = 1426;
// Pressure thresholds of the two limit tables [Pa].
constexpr double kHighPressureLimit = 1.9e6;
constexpr double kVoidPressureLimit = 700.0;
// Vapour enthalpy regions [Pa, K].
constexpr double kTriplePressure = 610.8;
constexpr double kTripleTemperature = 273.15;
constexpr double kHighPressure = 1e7;
constexpr double kGasCp = 1000.0;
// The factor of the 90 % void condition, exactly as evaluated in double.
constexpr double kVoidFactor = 1 / 0.9 - 1;

// Interpolation at position x on a table of kPoints entries, end entries
// outside.
double AtPosition(double x, const double* t) {
    if (!(x > 0)) return t[0];
    if (x >= kPoints - 1) return t[kPoints - 1];
    const int i = static_cast<int>(x);
    return t[i] + (t[i + 1] - t[i]) * (x - i);
}

// Bisection of g on [lo, hi], first point the middle: the half whose ends
// differ in sign is kept; stops at a zero, at a bracket narrower than 1e-8
// or after 9999 evaluations.
template <class G>
double Bisect(G g, double lo, double hi) {
    double glo = g(lo);
    int evaluations = 1;
    double mid = 0.5 * (lo + hi);
    while (true) {
        mid = 0.5 * (lo + hi);
        const double gm = g(mid);
        if (gm == 0) return mid;
        if (++evaluations >= 9999) return mid;
        if ((gm > 0) == (glo > 0)) {
            lo = mid;
            glo = gm;
        } else {
            hi = mid;
        }
        if (hi - lo < 1e-8) return 0.5 * (lo + hi);
    }
}
} // namespace

// ---------------------------------------------------------------- lookups

double TableLookupT(double T, const double* tbl, int offset) {
    return AtPosition((T - tbl[kVapT0]) / tbl[kVapDeltaT], tbl + offset);
}

double TableLookupLogT(double T, const double* tbl, int offset) { return std::exp(TableLookupT(T, tbl, offset)); }

double TableLookupLnP(double p, const double* tbl, int offset) {
    return AtPosition((std::log(p) - tbl[kVapLnP0]) / tbl[kVapDeltaLnP], tbl + offset);
}

double TsatGuess(double p) {
    const double L = std::log(p);
    return (((0.0185985178333112 * L - 0.608926153342086) * L + 8.64650255739971) * L - 42.7270730983995) * L +
           321.031213492278;
}

void TsatP(const double* tbl, double p, double* Ts, double* dTsdp) {
    const double L = std::log(p);
    const double* lnps = tbl + kVapLnPs;
    const double* lndps = tbl + kVapLnDPs;
    const double T0 = tbl[kVapT0], dT = tbl[kVapDeltaT];
    if (!(L > lnps[0])) {
        *Ts = T0;
        *dTsdp = std::exp(-lndps[0]);
        return;
    }
    if (L >= lnps[kPoints - 1]) {
        *Ts = tbl[kVapT1];
        *dTsdp = std::exp(-lndps[kPoints - 1]);
        return;
    }
    // Start from the guess and walk along the table to the interval of L
    // (bounded by the table, also for tables that are not monotonic).
    const double d = TableLookupLnP(p, tbl, kVapTsatGuess) - T0;
    const double fd = d / dT;
    int g = fd > 0 ? static_cast<int>(std::min(fd, 999.0)) : 0;
    while (g > 0 && lnps[g] > L) --g;
    while (g < kPoints - 2 && lnps[g + 1] <= L) ++g;
    *Ts = T0 + g * dT + dT * (L - lnps[g]) / (lnps[g + 1] - lnps[g]);
    const double q = lndps[g] + (lndps[g + 1] - lndps[g]) * (fd - g);
    *dTsdp = std::exp(-q);
}

// ---------------------------------------------------------------- vapour and condensate

namespace {
// The attraction a(T) of the vapour's equation of state with its first and
// second temperature derivatives.
struct Attraction {
    double a, da, d2a;
};

// The factor of the attraction in the equation of state and its integral
// over the density: 1/(1 + 2 b rho - b^2 rho^2).
double attraction_shape(double b, double rho) { return 1 / (1 + 2 * b * rho - b * b * rho * rho); }
double attraction_integral(double b, double rho) {
    const double r2 = std::sqrt(2.0);
    return std::log((1 + (1 + r2) * b * rho) / (1 + (1 - r2) * b * rho)) / (2 * r2 * b);
}

// a(T) = A T (F(r) - 1/K)/G(r) with the saturated vapour's density r =
// K ps/(A T), F = 1/(1 - b r) and G = r/(1 + 2 b r - b^2 r^2): the value that
// puts the saturated vapour on the equation of state. Derivatives by the
// chain rule through the tabulated ps, K and their derivatives.
Attraction attraction_from_tables(const double* t, double T) {
    const double b = t[kVapCovolume], A = kGasConstant / t[kVapMolarMass];
    const double ps = TableLookupLogT(T, t, kVapLnPs), dps = TableLookupLogT(T, t, kVapLnDPs);
    const double d2ps = TableLookupLogT(T, t, kVapLnD2Ps);
    const double K = TableLookupT(T, t, kVapK), dK = TableLookupT(T, t, kVapDK), d2K = TableLookupT(T, t, kVapD2K);
    // r and its derivatives from A T r = K ps.
    const double r = K * ps / (A * T);
    const double r1 = (dK * ps + K * dps) / (A * T) - r / T;
    const double r2 = (d2K * ps + 2 * dK * dps + K * d2ps) / (A * T) - 2 * r1 / T;
    const double F = 1 / (1 - b * r), Fr = b * F * F, Frr = 2 * b * b * F * F * F;
    const double N = F - 1 / K;
    const double N1 = Fr * r1 + dK / (K * K);
    const double N2 = Frr * r1 * r1 + Fr * r2 + d2K / (K * K) - 2 * dK * dK / (K * K * K);
    const double D = 1 + 2 * b * r - b * b * r * r, Dr = 2 * b - 2 * b * b * r, Drr = -2 * b * b;
    const double G = r / D, Gr = (D - r * Dr) / (D * D), Grr = -r * Drr / (D * D) - 2 * Dr * (D - r * Dr) / (D * D * D);
    const double G1 = Gr * r1, G2 = Grr * r1 * r1 + Gr * r2;
    const double Q = N / G, Q1 = (N1 * G - N * G1) / (G * G);
    const double Q2 = (N2 * G - N * G2) / (G * G) - 2 * G1 * (N1 * G - N * G1) / (G * G * G);
    return {A * T * Q, A * (Q + T * Q1), A * (2 * Q1 + T * Q2)};
}

Attraction attraction(const double* t, double T) {
    const double T1 = t[kVapT1];
    if (T <= T1) return attraction_from_tables(t, T);
    const double n = t[kVapAttractionExponent];
    const double a = t[kVapAttractionT1] * std::pow(T1 / T, n);
    return {a, -n * a / T, n * (n + 1) * a / (T * T)};
}

// Ideal-gas cp and enthalpy of the vapour.
double ideal_cp(const double* t, double T) {
    const double x = T / t[kVapTc];
    double cp = 0;
    for (int k = 6; k >= 0; --k) cp = cp * x + t[kVapIdealCp + k];
    return cp;
}
double ideal_h(const double* t, double T) {
    // T0 to T of cp = sum c_k (T/Tc)^k.
    const double Tc = t[kVapTc];
    auto primitive = [&](double x) {
        double sum = 0;
        for (int k = 6; k >= 0; --k) sum = sum * x + t[kVapIdealCp + k] / (k + 1);
        return sum * x * Tc;
    };
    return t[kVapIdealH0] + primitive(T / Tc) - primitive(t[kVapT0] / Tc);
}

// The vapour at exactly (T, p) with T >= T0 and p on the vapour branch.
VapourState vapour_at(const double* t, double T, double p) {
    const double b = t[kVapCovolume], A = kGasConstant / t[kVapMolarMass];
    const Attraction at = attraction(t, T);
    // p(rho) = A T rho F - a rho G, F = 1/(1 - b rho), G = rho S(rho). From
    // the ideal-gas density Newton climbs the vapour branch, which is concave,
    // from below.
    auto pressure = [&](double rho) {
        return A * T * rho / (1 - b * rho) - at.a * rho * rho * attraction_shape(b, rho);
    };
    auto slope = [&](double rho) {
        const double F = 1 / (1 - b * rho), S = attraction_shape(b, rho);
        // d(rho^2 S)/drho = 2 rho S + rho^2 S' with S' = -(2 b - 2 b^2 rho) S^2.
        return A * T * F * F - at.a * (2 * rho * S - rho * rho * (2 * b - 2 * b * b * rho) * S * S);
    };
    double rho = p / (A * T);
    for (int i = 0; i < 100; ++i) {
        const double dp = slope(rho);
        if (!(dp > 0)) break;  // past the vapour branch: keep the last point on it
        const double next = rho - (pressure(rho) - p) / dp;
        if (!(next > 0 && next < 1 / b)) break;
        const bool done = std::fabs(next - rho) <= 1e-13 * rho;
        rho = next;
        if (done) break;
    }
    VapourState s{};
    const double F = 1 / (1 - b * rho), S = attraction_shape(b, rho), I = attraction_integral(b, rho);
    const double dpdrho = slope(rho);
    const double dpdT = A * rho * F - at.da * rho * rho * S;
    s.rho = rho;
    s.Z = F - at.a * rho * S / (A * T);
    const double drhodT = -dpdT / dpdrho;  // at constant p
    s.dZdT = -s.Z * (1 / T + drhodT / rho);
    s.dZdp = (1 - p / (rho * dpdrho)) / (rho * A * T);
    s.h = ideal_h(t, T) + (T * at.da - at.a) * I + A * T * (s.Z - 1);
    s.cv = ideal_cp(t, T) - A + T * at.d2a * I;
    s.cp = s.cv + T * dpdT * dpdT / (rho * rho * dpdrho);
    return s;
}
} // namespace

VapourState VapourEos(const double* tbl, double T, double p) {
    T = std::max(T, tbl[kVapT0]);
    return vapour_at(tbl, T, std::min(p, TableLookupLogT(T, tbl, kVapLnPs)));
}

void VapourZ(const double* tbl, double T, double p, double /*Tc*/, double* Z, double* dZdT) {
    const VapourState s = VapourEos(tbl, T, p);
    *Z = s.Z;
    *dZdT = s.dZdT;
}

void LiquidEnthalpyVap(const double* tbl, double T, double p, double Tc, double* h, double* cp) {
    if (T > Tc) T = Tc - 1;
    const double ps = TableLookupLogT(T, tbl, kVapLnPs), dps = TableLookupLogT(T, tbl, kVapLnDPs);
    const double vl = TableLookupT(T, tbl, kVapVl), dvl = TableLookupT(T, tbl, kVapDVl);
    const double d2vl = TableLookupT(T, tbl, kVapD2Vl);
    const double term = vl - T * dvl;
    *h = TableLookupT(T, tbl, kVapHl) + term * (p - ps);
    *cp = TableLookupT(T, tbl, kVapDHl) - term * dps - T * d2vl * (p - ps);
}

void VapourEnthalpyTP(const double* tbl, double T, double p, double /*Mv*/, double* h, double* cp) {
    const VapourState s = VapourEos(tbl, T, p);
    *h = s.h;
    *cp = s.cp;
}

namespace {
// Temperature and pressure at which the vapour enthalpy is evaluated, by
// region (see VapourRegion).
void RegionPoint(const double* tbl, int region, double T, double p, double* Te, double* pe) {
    double Ts = 0, unused;
    switch (region) {
    case 8: *Te = kTripleTemperature, *pe = kTriplePressure; return;
    case 7: *Te = T, *pe = kTriplePressure; return;
    case 1: TsatP(tbl, p, &Ts, &unused), *Te = Ts, *pe = p; return;
    case 0: *Te = T, *pe = p; return;
    case 2: TsatP(tbl, kHighPressure, &Ts, &unused), *Te = Ts, *pe = kHighPressure; return;
    default: *Te = T, *pe = kHighPressure; return;
    }
}
} // namespace

int VapourRegion(const double* tbl, double T, double p) {
    double Ts, unused;
    if (p < kTriplePressure) return T < kTripleTemperature ? 8 : 7;
    TsatP(tbl, std::min(p, kHighPressure), &Ts, &unused);
    const bool high = p > kHighPressure;
    if (T < Ts) return high ? 2 : 1;
    return high ? 3 : 0;
}

void VapourEnthalpy(const double* tbl, double T, double p, double Mv, double* h, double* cp) {
    const int region = VapourRegion(tbl, T, p);
    double Te, pe, he, cpe;
    RegionPoint(tbl, region, T, p, &Te, &pe);
    VapourEnthalpyTP(tbl, Te, pe, Mv, &he, &cpe);
    *cp = cpe;
    *h = (region == 0 || region == 3 || region == 7) ? he : he + cpe * (T - Te);
}

void GasEnthalpyVap(double T, double* cp, double* h) {
    *cp = kGasCp;
    *h = kGasCp * T;
}

double VapourFractionAt(const SubstanceRecord& s, const double* tbl, double p, double T, double Yg, double* dYdT,
                        double* dYdp) {
    const double Mv = s.MolarMass, Mg = s.GasMolarMass;
    *dYdT = 0;
    *dYdp = 0;
    const double pw = p / (Yg * Mv / ((1 - Yg) * Mg) + 1);
    if (pw <= kTriplePressure) return 1 - Yg;
    double Tw, unused;
    TsatP(tbl, pw, &Tw, &unused);
    if (p >= 2e6 && T <= TableLookupLnP(p, tbl, kVapTLim)) return 0.0;
    if (T >= Tw) return 1 - Yg;
    const double ps = TableLookupLogT(T, tbl, kVapLnPs), dps = TableLookupLogT(T, tbl, kVapLnDPs);
    const double gap = p - ps;
    *dYdT = p * dps * Yg * Mv / (Mg * gap * gap);
    *dYdp = -ps * Yg * Mv / (Mg * gap * gap);
    return ps * Yg * Mv / (Mg * gap);
}

// ---------------------------------------------------------------- build

namespace {
// Temperature above which, at pressure p, the condensable part cannot stay
// condensed: where the vapour's partial pressure at full condensation
// reaches the saturation pressure.
double HighPressureLimitT(const SubstanceRecord& s, IProjectData* host, const double* tbl, double p) {
    const double Mv = s.MolarMass, Tc = s.Tc;
    return Bisect(
        [&](double T) {
            double ps = 0, dps, d2ps, vl, dvl, d2vl, Z, dZ;
            CondGasSaturationPressure(s, host, T, Tc, &ps, &dps, &d2ps);
            CondGasLiquidVolume(T, Tc, &vl, &dvl, &d2vl);
            VapourZ(tbl, T, p, Tc, &Z, &dZ);
            return p * (vl * ps * Mv / (kGasConstant * T) + 1 - Z) - ps;
        },
        kGridT0, 600.0);
}

// Temperature at which the vapour fills nine tenths of the volume, within
// 2 K below the saturation temperature at p.
double Void90T(const SubstanceRecord& s, const double* tbl, double p, double Yg) {
    const double Mv = s.MolarMass, Mg = s.GasMolarMass, Tc = s.Tc;
    double Ts, unused;
    TsatP(tbl, p, &Ts, &unused);
    return Bisect(
        [&](double T) {
            double dT, dp, Z, dZ;
            const double Yv = VapourFractionAt(s, tbl, p, T, Yg, &dT, &dp);
            VapourZ(tbl, T, p, Tc, &Z, &dZ);
            return (1 - Yg - Yv) * TableLookupT(T, tbl, kVapVl) + Yg * kGasConstant * T / (p * Mg) -
                   kVoidFactor * Yv * kGasConstant * T * Z / (p * Mv);
        },
        Ts - 2, Ts);
}

std::mutex& BuildMutex() {
    static std::mutex m;
    return m;
}
} // namespace

void BuildVaporTables(IProjectData* host, SubstanceRecord& s, double Yg) {
    std::atomic_ref<double*> published(s.VapTbl);
    double* t = published.load(std::memory_order_acquire);
    const bool fresh = t == nullptr;
    if (fresh) t = alloc_zeroed<double>(host, kVapDoubles, kVapTag);
    if (!t) {
        log(host, "Error: no memory for the saturation tables of condensable substance \"%s\"\n",
            s.Name ? s.Name->ToUtf8().c_str() : "");
        return;
    }
    const double Tc = s.Tc;
    t[kVapT0] = kGridT0;
    t[kVapT1] = kGridT1;
    t[kVapDeltaT] = (kGridT1 - kGridT0) / 1000;
    bool positive = true;
    for (int k = 0; k < kPoints; ++k) {
        const double T = kGridT0 + k * t[kVapDeltaT];
        double ps = 0, dps = 0, d2ps = 0, vl = 0, dvl = 0, d2vl = 0, H = 0, dH = 0, K = 0, dK = 0, d2K = 0;
        CondGasSaturationPressure(s, host, T, Tc, &ps, &dps, &d2ps);
        CondGasLiquidVolume(T, Tc, &vl, &dvl, &d2vl);
        CondGasEnthalpyCoeffs(s, host, T, Tc, &H, &dH);
        CondGasKCoeffs(s, host, T, Tc, &K, &dK, &d2K);
        positive = positive && ps > 0 && dps > 0 && d2ps > 0;
        const double row[] = {std::log(ps), std::log(dps), std::log(d2ps), vl, dvl, d2vl, H, dH, K, dK, d2K};
        const int offsets[] = {kVapLnPs, kVapLnDPs, kVapLnD2Ps, kVapVl, kVapDVl, kVapD2Vl,
                               kVapHl,   kVapDHl,   kVapK,      kVapDK, kVapD2K};
        for (int j = 0; j < 11; ++j) t[offsets[j] + k] = row[j];
    }
    if (!positive)
        log(host, "Error: saturation pressure of condensable substance \"%s\" or its derivatives not positive "
                  "between %g K and %g K; its tables are not usable\n",
            s.Name ? s.Name->ToUtf8().c_str() : "", kGridT0, kGridT1);
    // The vapour's equation of state: its co-volume is the condensate's
    // volume at T0; the ideal-gas cp is the substance's CP1 set.
    if (!(s.CP1Array_count == 7 && s.CP1Array)) {
        log(host, "Error: condensable substance \"%s\" has no ideal-gas heat capacity of its vapour (CP1Array with "
                  "7 coefficients, %d given); its gas-vapour tables are not built\n",
            s.Name ? s.Name->ToUtf8().c_str() : "", s.CP1Array_count);
        if (fresh) host_free(host, t);
        return;
    }
    t[kVapMolarMass] = s.MolarMass;
    t[kVapTc] = Tc;
    t[kVapCovolume] = t[kVapVl];
    for (int k = 0; k < 7; ++k) t[kVapIdealCp + k] = s.CP1Array[k];
    const Attraction top = attraction_from_tables(t, kGridT1);
    t[kVapAttractionT1] = top.a;
    t[kVapAttractionExponent] = -kGridT1 * top.da / top.a;
    // The ideal-gas enthalpy at T0 that gives the saturated vapour the
    // Clapeyron enthalpy h_l + T ps' (v_v - v_l), v_v = R T/(K M ps), on
    // average over the lower third of the tables: there the vapour is
    // nearly ideal, and the average evens out the coefficient sets' larger
    // errors at the ends of their range.
    {
        t[kVapIdealH0] = 0;
        double sum = 0;
        const int n = (kPoints - 1) / 3;
        for (int k = 0; k <= n; ++k) {
            const double T = kGridT0 + k * t[kVapDeltaT];
            const double ps = std::exp(t[kVapLnPs + k]), dps = std::exp(t[kVapLnDPs + k]);
            const double vv = kGasConstant * T / (t[kVapK + k] * s.MolarMass * ps);
            sum += t[kVapHl + k] + T * dps * (vv - t[kVapVl + k]) - vapour_at(t, T, ps).h;
        }
        t[kVapIdealH0] = sum / (n + 1);
    }
    t[kVapLnP0] = t[kVapLnPs];
    t[kVapLnP1] = t[kVapLnPs + kPoints - 1];
    t[kVapDeltaLnP] = (t[kVapLnP1] - t[kVapLnP0]) / 1000;
    for (int k = 0; k < kPoints; ++k) {
        const double p = std::exp(t[kVapLnP0] + k * t[kVapDeltaLnP]);
        t[kVapTsatGuess + k] = TsatGuess(p);
        t[kVapTLim + k] = p < kHighPressureLimit ? kGridT0 : HighPressureLimitT(s, host, t, p);
    }
    for (int k = 0; k < kPoints; ++k) {
        const double p = std::exp(t[kVapLnP0] + k * t[kVapDeltaLnP]);
        double Ts = 1, unused;
        if (p >= kVoidPressureLimit) TsatP(t, p, &Ts, &unused);
        t[kVapDT90 + k] = p < kVoidPressureLimit ? 1.0 : Ts - Void90T(s, t, p, Yg);
    }
    if (fresh) published.store(t, std::memory_order_release);
}

const double* VaporTablesOf(IProjectData* host, SubstanceRecord& s, double Yg) {
    std::atomic_ref<double*> published(s.VapTbl);
    if (const double* t = published.load(std::memory_order_acquire)) return t;
    const std::lock_guard<std::mutex> lock(BuildMutex());
    if (!published.load(std::memory_order_acquire)) BuildVaporTables(host, s, Yg);
    return published.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------- water transport

namespace {
// Values at 10 K steps from `first` [deg C]; linear between. Outside the
// table the trend of its two end intervals goes on: straight (Extend::Linear,
// a dilute gas's viscosity, a liquid's conductivity) or in the logarithm
// (Extend::Exponential, a liquid's viscosity), up to `last_kelvin` at most
// (the critical temperature for a liquid, which does not exist above it).
enum class Extend { Linear, Exponential };

template <std::size_t N>
double Correlation(const double (&values)[N], double first, double T, Extend extend,
                   double last_kelvin = 1e300) {
    const double x = (std::fmin(T, last_kelvin) - 273.15 - first) / 10;
    auto beyond = [&](std::size_t a, std::size_t b, double steps) {
        if (extend == Extend::Linear) return values[b] + (values[b] - values[a]) * steps;
        return values[b] * std::pow(values[b] / values[a], steps);
    };
    if (!(x > 0)) return beyond(1, 0, -x);
    if (x >= N - 1) return beyond(N - 2, N - 1, x - static_cast<double>(N - 1));
    const int i = static_cast<int>(x);
    return values[i] + (values[i + 1] - values[i]) * (x - i);
}

constexpr double kWaterCriticalTemperature = 647.096;  // K

constexpr double kMuLiquid[] = {1770,  1298,  999.3, 797.1, 654.0, 548.8, 469.0, 406.9, 357.6, 317.7, 284.9,
                                257.8, 234.7, 215.3, 198.7, 184.4, 172.0, 161.2, 151.6, 143.2, 135.7, 129.0,
                                122.9, 117.4, 112.3, 107.5, 103.1, 98.8,  94.6,  90.5,  86.4,  82.1};
constexpr double kMuVapour[] = {12.27, 12.65, 13.02, 13.41, 13.79, 14.18, 14.58, 14.97, 15.37, 15.77,
                                16.18, 16.58, 16.99, 17.4,  17.81, 18.22, 18.63, 19.04, 19.46, 19.87,
                                20.29, 20.7,  21.12, 21.53, 21.95, 22.37, 22.78, 23.2};
constexpr double kLambdaLiquid[] = {566.4, 584.9, 603.1, 620.0, 635.2, 648.2, 659.1, 668.0, 675.1, 680.4, 684.3,
                                    687.1, 688.8, 689.5, 689.3, 688.3, 686.5, 683.8, 680.3, 676.0, 670.8, 664.6,
                                    657.5, 649.2, 639.8, 629.1, 617.0, 603.3, 587.8, 570.3, 550.8, 529.1};
} // namespace

double WaterMuLiquid(double T) {
    return 1e-6 * Correlation(kMuLiquid, 0, T, Extend::Exponential, kWaterCriticalTemperature);
}
double WaterMuVapour(double T) { return 1e-6 * std::fmax(Correlation(kMuVapour, 100, T, Extend::Linear), 1.0); }
double WaterLambdaLiquid(double T) {
    return 0.001 * Correlation(kLambdaLiquid, 0, T, Extend::Linear, kWaterCriticalTemperature);
}
double WaterLambdaVapour(double T) { return 0.015119 * std::pow(T / 273.15, 1.48); }

void WaterTransportRangeCheck(IProjectData* host, WaterTransportWarnings& warned, double T, double liquid_share,
                              double vapour_share) {
    auto check = [&](std::atomic<bool>& flag, double share, double from, double to, const char* phase) {
        if (!(share > 0) || (T >= from && T <= to) || flag.exchange(true)) return;
        log(host,
            "Warning 3003: water transport properties: the %s at T = %g K lies outside the range of its viscosity "
            "and conductivity correlations (%g K to %g K); they are extrapolated\n",
            phase, T, from, to);
    };
    check(warned.liquid, liquid_share, kWaterLiquidTransportFrom, kWaterLiquidTransportTo, "liquid");
    check(warned.vapour, vapour_share, kWaterVapourTransportFrom, kWaterVapourTransportTo, "vapour");
}

} // namespace substra
