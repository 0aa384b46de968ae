/*
 * Turns the records of single substances into mixture heat capacity, viscosity, conductivity,
 * enthalpy and thermal expansion, and adds the small matrix routines behind a quadratic fit. A
 * mixture call first asks ComponentCount how many entries are valid, fetches each record through
 * Component, evaluates it at T by table or constant, and weights it with the caller's fractions.
 * Gas codes weight viscosity and conductivity by moles, liquid codes use their own formulas.
 * Liquid viscosity and MixTBeta also need the density from the subdomain's medium adapter, so that
 * adapter must be set before they are called. The routines keep no state between calls.
 */
#include "media/mixture_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "media/host_services.h"
#include "media/media_prop.h"
#include "media/substance_records.h"

using substra::GroupAt;
using substra::PropertyAt;

// Keeps xs[lo] <= x unless lo is still 0, and treats hi = n as a bound that is never read. With xs
// = {0, 10, 20} and x = 15, mid 1 raises lo to 1, mid 2 lowers hi to 2, and 1 is returned. For n
// <= 1 the result is 0 and xs is not touched.
int BinarySearchSorted(double x, int n, const double* xs) {
    int lo = 0, hi = n;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        // The strict comparison sends x equal to a point to the right, so among duplicate points
        // the last one is found.
        if (x < xs[mid]) hi = mid;
        else lo = mid;
    }
    return lo;
}

// The interval of x strictly inside a table of n >= 2 points. An x that
// compares with nothing (NaN) would be placed at the last point by the
// search: it is kept in the last interval, so that no look-up leaves the
// table (and the result is NaN).
static int interval_inside(double x, int n, const double* xs) { return std::min(BinarySearchSorted(x, n, xs), n - 2); }

double InterpolateTable(double x, const double* xs, int n, const double* ys) {
    if (n <= 0 || !xs || !ys) return 0.0;
    // Both end tests come before the search: they leave only x between the ends, and n == 1 must
    // return here because an interval needs two points.
    if (x <= xs[0] || n == 1) return ys[0];
    if (x >= xs[n - 1]) return ys[n - 1];
    const int i = interval_inside(x, n, xs);
    const double dx = xs[i + 1] - xs[i];
    if (dx == 0) return ys[i];
    // With points (300, 1000) and (400, 1040), x = 325 gives 1000 + 40 * 25 / 100 = 1010.
    return ys[i] + (ys[i + 1] - ys[i]) * (x - xs[i]) / dx;
}

double InterpolateTableWithSlope(double x, const double* xs, int n, double* slope, const double* ys) {
    *slope = 0.0;
    if (n <= 0 || !xs || !ys) return 0.0;
    // A zero-width interval gets slope 0 instead of a division by zero.
    auto interval_slope = [&](int i) {
        const double dx = xs[i + 1] - xs[i];
        return dx == 0 ? 0.0 : (ys[i + 1] - ys[i]) / dx;
    };
    if (x <= xs[0] || n == 1) {
        if (x == xs[0] && n > 1) *slope = interval_slope(0);
        return ys[0];
    }
    if (x >= xs[n - 1]) {
        // The single-point table has already returned above, so n - 2 is a valid interval here.
        if (x == xs[n - 1]) *slope = interval_slope(n - 2);
        return ys[n - 1];
    }
    const int i = interval_inside(x, n, xs);
    *slope = interval_slope(i);
    return ys[i] + *slope * (x - xs[i]);
}

// Walks linearly from start, so it is cheap when start is near the answer. The index is that of
// the upper point: xs = {1, 2, 4}, start 0 and x = 3 give lower 2, upper 4, index 2. When x is
// outside the searched range, lower and upper are equal, which a caller must check before dividing
// by their difference.
void BracketSearch(double x, int n, double* lower, const double* xs, int start, double* upper, int* index) {
    if (n <= 0 || start < 0 || start >= n) {
        *lower = *upper = 0.0;
        *index = std::max(0, std::min(start, n - 1));
        return;
    }
    if (!(x >= xs[start])) {  // below the start, or NaN
        *lower = *upper = xs[start];
        *index = start;
        return;
    }
    if (x >= xs[n - 1]) {
        *lower = *upper = xs[n - 1];
        *index = n - 1;
        return;
    }
    // x >= xs[start] holds here, so the loop advances at least once and a - 1 is not below start;
    // x < xs[n - 1] stops it at a valid upper point.
    int a = start;
    while (a < n && !(x < xs[a])) ++a;
    *lower = xs[a - 1];
    *upper = xs[a];
    *index = a;
}

double substra::GroupAt(double T, const CountTable& group, double* slope) {
    double s = 0;
    // The table wins over the constant only if it has a count and both arrays. For the constant, s
    // keeps its 0, so the caller sees no temperature dependence.
    const double value = (group.count > 0 && group.T && group.values)
                             ? InterpolateTableWithSlope(T, group.T, group.count, &s, group.values)
                             : group.value;
    if (slope) *slope = s;
    return value;
}

// ---------------------------------------------------------------- components

int ComponentCount(const CMediaProp& media, const CellData* cell) {
    if (!cell || !cell->pSubdomain) return 0;
    const SubdomainData& sd = *cell->pSubdomain;
    // The row index is checked before row_length and before any caller indexes pSubdomainSubst
    // with it.
    if (!media.pSubdomainSubst || sd.iSubdomain < 0 || sd.iSubdomain >= media.nSubdomainRows) return 0;
    // A subdomain declaring 5 components over a row of 3 yields 3, and a negative declaration
    // yields 0.
    return std::max(0, std::min(sd.nComponents, media.row_length(sd.iSubdomain)));
}

const SubstanceRecord* Component(const CMediaProp& media, const CellData* cell, int i) {
    // A positive count implies that cell, its subdomain and the table are non-null and the row is
    // in range, so the next line needs no checks of its own.
    if (i < 0 || i >= ComponentCount(media, cell)) return nullptr;
    return media.pSubdomainSubst[cell->pSubdomain->iSubdomain][i];
}

namespace {
bool gas_code(double code) { return code == 0 || code == 500 || code == 700; }

double cp_of(const SubstanceRecord& c, double T) {
    return PropertyAt(T, c.Cp, c.CpArray_count, c.CpArrayT, c.CpArray);
}
double mu_of(const SubstanceRecord& c, double T) {
    return PropertyAt(T, c.Mu, c.MuArray_count, c.MuArrayT, c.MuArray);
}
double lambda_of(const SubstanceRecord& c, double T) {
    return PropertyAt(T, c.Lambda, c.LambdaArray_count, c.LambdaArrayT, c.LambdaArray);
}

// Fraction buffer: on the stack up to the usual mixture size, on the heap
// beyond it (mixtures that large are rare, so the per-call cost stays off
// the common path).
class FractionBuffer {
public:
    explicit FractionBuffer(int n) {
        // 25 components still fit the fixed array; 26 move to the heap. data() tells the cases
        // apart by whether heap_ is empty, and its pointer is valid only while the buffer object
        // lives.
        if (n > static_cast<int>(fixed_.size())) heap_.resize(n);
    }
    double* data() { return heap_.empty() ? fixed_.data() : heap_.data(); }

private:
    std::array<double, 25> fixed_{};
    std::vector<double> heap_;
};
} // namespace

// For y = {0.5, -0.1, 0.3} the clamped values sum to 0.8 and the result is {0.625, 0, 0.375}. With
// no components dest is left unwritten.
void NormalizeFractions(const CMediaProp& media, const double* y, double* dest, const CellData* cell) {
    const int n = ComponentCount(media, cell);
    if (n <= 0) return;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        dest[i] = std::max(0.0, y[i]);
        sum += dest[i];
    }
    // If no fraction is positive the division is skipped, and the remainder step below then gives
    // the last component the whole mixture.
    if (sum > 0)
        for (int i = 0; i < n; ++i) dest[i] /= sum;
    double others = 0;
    for (int i = 0; i + 1 < n; ++i) others += dest[i];
    dest[n - 1] = 1.0 - others;
}

// Mass-weighted sum from component i0 on. A start above 0 gives a partial sum that is not rescaled
// to the remaining fractions. A single-component medium ignores both y and i0.
double MixCp(const CMediaProp& media, const double* y, double T, const CellData* cell, int i0) {
    const int n = ComponentCount(media, cell);
    if (n == 1) {
        const SubstanceRecord* c = Component(media, cell, 0);
        return c ? cp_of(*c, T) : 0.0;
    }
    double cp = 0;
    for (int i = std::max(i0, 0); i < n; ++i)
        if (const SubstanceRecord* c = Component(media, cell, i)) cp += y[i] * cp_of(*c, T);
    return cp;
}

// Specific volume of a liquid component at T: its 100-point table when it
// has one, else 1/Rho.
static double liquid_volume(const SubstanceRecord& c, double T) {
    // The length 100 is fixed here and not read from the record, so both arrays must hold at least
    // 100 values.
    if (c.VArray && c.VArrayT) return InterpolateTable(T, c.VArrayT, 100, c.VArray);
    return 1.0 / c.Rho;
}

double MixMu(const CMediaProp& media, double* y, double p, double T, int i0, CellData* cell) {
    const int n = ComponentCount(media, cell);
    if (n <= 0 || i0 >= n) return 0.0;
    const SubdomainData& sd = *cell->pSubdomain;
    if (!gas_code(sd.ModelCode)) {
        if (!sd.pMediumProp) {
            substra::log(media.pProjectData, "Error: subdomain nsd = %d has no medium adapter\n", sd.iSubdomain);
            return 0.0;
        }
        // The mixture density is taken for the full composition, even when the sum below starts at
        // i0 > 0.
        const double rho = sd.pMediumProp->Density(cell, p, T, y);
        double sum = 0;
        for (int i = std::max(i0, 0); i < n; ++i) {
            const SubstanceRecord* c = Component(media, cell, i);
            if (!c) continue;
            const double rho_i =
                sd.ModelCode == 600 ? CompressibleLiquidDensity(p, T, *c) : 1.0 / liquid_volume(*c, T);
            // Each viscosity is scaled by the squared ratio of mixture to component density. A
            // pure liquid with y = 1 and rho equal to rho_i gets back its own viscosity.
            sum += y[i] * mu_of(*c, T) / (rho_i * rho_i);
        }
        return rho * rho * sum;
    }
    if ((i0 > 0 && n <= 1)) return 0.0;
    double num = 0, den = 0;
    for (int i = std::max(i0, 0); i < n; ++i) {
        const SubstanceRecord* c = Component(media, cell, i);
        if (!c) continue;
        // Dividing by the molar mass turns mass fractions into mole weights. Equal masses with
        // molar masses 2 and 32 weigh 16 to 1, so the light component dominates the mean. Dividing
        // by den makes the scale of y irrelevant.
        const double w = y[i] / c->MolarMass;
        num += w * mu_of(*c, T);
        den += w;
    }
    return den == 0 ? 0.0 : num / den;
}

double MixMuNorm(const CMediaProp& media, const double* y, double p, double T, CellData* cell) {
    const int n = ComponentCount(media, cell);
    // A pure medium returns its own viscosity directly, so neither y nor the medium adapter is
    // needed, even for a liquid.
    if (n == 1) {
        const SubstanceRecord* c = Component(media, cell, 0);
        return c ? mu_of(*c, T) : 0.0;
    }
    if (n <= 0) return 0.0;
    FractionBuffer buffer(n);
    NormalizeFractions(media, y, buffer.data(), cell);
    return MixMu(media, buffer.data(), p, T, 0, cell);
}

double MixLambda(const CMediaProp& media, const double* y, double T, const CellData* cell, int i0) {
    const int n = ComponentCount(media, cell);
    if (n <= 0 || i0 >= n) return 0.0;
    if (!gas_code(cell->pSubdomain->ModelCode)) {
        double sum = 0;
        for (int i = std::max(i0, 0); i < n; ++i)
            if (const SubstanceRecord* c = Component(media, cell, i)) {
                const double l = lambda_of(*c, T);
                // The inverse-square mean leans towards the poorer conductor: equal fractions of
                // 0.6 and 0.2 give about 0.268, not 0.4.
                sum += y[i] / (l * l);
            }
        return 1.0 / std::sqrt(sum);
    }
    if (i0 > 0 && n <= 1) return 0.0;
    double num = 0, den = 0;
    for (int i = std::max(i0, 0); i < n; ++i) {
        const SubstanceRecord* c = Component(media, cell, i);
        if (!c) continue;
        const double w = y[i] / c->MolarMass;
        num += w * lambda_of(*c, T);
        den += w;
    }
    return den == 0 ? 0.0 : num / den;
}

double MixLambdaNorm(const CMediaProp& media, const double* y, double T, const CellData* cell) {
    const int n = ComponentCount(media, cell);
    if (n == 1) {
        const SubstanceRecord* c = Component(media, cell, 0);
        return c ? lambda_of(*c, T) : 0.0;
    }
    if (n <= 0) return 0.0;
    FractionBuffer buffer(n);
    NormalizeFractions(media, y, buffer.data(), cell);
    return MixLambda(media, buffer.data(), T, cell, 0);
}

// Uses the stored enthalpy table only when the enthalpy and slope arrays both exist. Otherwise the
// result is T times the heat capacity at T, not an integral over temperature.
double ComponentEnthalpy(double T, const SubstanceRecord& c) {
    const int n = c.CpArray_count;
    if (n <= 0 || !c.CpArrayT || !c.CpArray) return T * c.Cp;
    const double* Ts = c.CpArrayT;
    const double* cp = c.CpArray;
    if (T <= Ts[0]) return T * cp[0];
    if (!c.EnthalpyArray || !c.CpArraySlope) return T * InterpolateTable(T, Ts, n, cp);
    // Above the table the heat capacity is held at its last value, so enthalpy continues as a
    // straight line from the last stored point.
    if (T >= Ts[n - 1]) return c.EnthalpyArray[n - 1] + (T - Ts[n - 1]) * cp[n - 1];
    const int i = BinarySearchSorted(T, n, Ts);
    const double a = T - Ts[i];
    // The derivative of this expression is cp[i] + 2 * a * CpArraySlope[i], so the stored entry
    // acts as half the heat capacity gradient.
    return c.EnthalpyArray[i] + a * cp[i] + a * a * c.CpArraySlope[i];
}

// For state equation 0 this is the integral of v - T * dv/dT over pressure from CompLiqP0 to p,
// with v = v0 * (1 - C * ln(x / r)). It vanishes at p = CompLiqP0.
double CompressibleLiquidEnthalpy(double p, double T, const SubstanceRecord& c) {
    double v0, dv0;
    if (c.RhoArray_count > 0) {
        double drho;
        const double rho = InterpolateTableWithSlope(T, c.RhoArrayT, c.RhoArray_count, &drho, c.RhoArray);
        v0 = 1.0 / rho;
        // Chain rule for v = 1 / rho.
        dv0 = -drho / (rho * rho);
    } else {
        v0 = 1.0 / c.Rho;
        dv0 = 0.0;
    }
    const double p0 = c.CompLiqP0;
    double dB;
    const double B = GroupAt(T, c.CompLiqB, &dB);
    double x = p + B;
    // Keeps the logarithm defined when p + B is zero or negative.
    if (x <= 0) x = 1.1920928955078125e-07;
    const double r = p0 + B;
    const double m = std::log(x / r);
    const double dp = p - p0;
    if (c.StateEquationType == 0) {
        double dC;
        const double C = GroupAt(T, c.CompLiqC, &dC);
        return ((C + 1) * dp - C * x * m) * (v0 - T * dv0) - v0 * T * C * dB * (dp / r - m) +
               v0 * T * dC * (x * m - dp);
    }
    if (c.StateEquationType == 1) {
        double dN;
        const double N = GroupAt(T, c.CompLiqN, &dN);
        const double n = 1.0 / N, dn = -dN / (N * N);
        const double A = std::pow(r / x, n - 1), Bn = std::pow(r / x, n);
        return (v0 - T * dv0) * r / (1 - n) * (A - 1) -
               (Bn * (n / (1 - n) * x / r - 1) - (2 * n - 1) / (1 - n)) * dB * T * v0 -
               ((m + 1 / (n - 1)) * A - 1 / (n - 1)) * r * T * dn * v0 / (n - 1);
    }
    return 0.0;
}

double CompressibleLiquidDensity(double p, double T, const SubstanceRecord& c) {
    const double rho0 = PropertyAt(T, c.Rho, c.RhoArray_count, c.RhoArrayT, c.RhoArray);
    const double B = GroupAt(T, c.CompLiqB);
    // X is 1 at p = CompLiqP0, where both state equations reduce to the density rho0.
    const double X = (p + B) / (B + c.CompLiqP0);
    if (c.StateEquationType == 0) return rho0 / (1 - GroupAt(T, c.CompLiqC) * std::log(X));
    if (c.StateEquationType == 1) return rho0 * std::pow(X, 1.0 / GroupAt(T, c.CompLiqN));
    return 0.0;
}

double MixEnthalpy(const CMediaProp& media, CellData* cell, int i0, double* y, double p, double T) {
    const int n = ComponentCount(media, cell);
    if (n <= 0) return 0.0;
    const SubdomainData& sd = *cell->pSubdomain;
    const bool comp = sd.ModelCode == 600;
    const int row = sd.iSubdomain;
    double h;
    if (media.pSubdomainConstCp && row < media.const_cp_count() && media.pSubdomainConstCp[row] == 1 && !comp) {
        h = T * MixCp(media, y, T, cell, i0);
    } else if (n == 1 && i0 == 0 && !comp) {
        const SubstanceRecord* c = Component(media, cell, 0);
        h = c ? ComponentEnthalpy(T, *c) : 0.0;
    } else {
        h = 0;
        for (int i = std::max(i0, 0); i < n; ++i) {
            const SubstanceRecord* c = Component(media, cell, i);
            if (!c) continue;
            h += y[i] * ComponentEnthalpy(T, *c);
            // Taking the difference of two pressures cancels the base pressure of the state
            // equation, so the correction is 0 at kReferencePressure.
            if (comp)
                h += y[i] * (CompressibleLiquidEnthalpy(p, T, *c) - CompressibleLiquidEnthalpy(kReferencePressure, T, *c));
        }
    }
    // This term is added after whichever branch produced h, including the constant heat capacity
    // one. It treats volume as independent of pressure: with Rho = 1000 and no tables, 1e6 above
    // the reference adds 1000 per unit fraction.
    if (sd.CpPressureCorr != 0 && (sd.ModelCode == 100 || sd.ModelCode == 400)) {
        double corr = 0;
        for (int i = std::max(i0, 0); i < n; ++i) {
            const SubstanceRecord* c = Component(media, cell, i);
            if (!c) continue;
            double v, dv;
            if (c->VArray && c->VArrayT && c->VArraySlope) {
                v = InterpolateTable(T, c->VArrayT, 100, c->VArray);
                dv = InterpolateTable(T, c->VArrayT, 100, c->VArraySlope);
            } else {
                v = 1.0 / c->Rho;
                dv = 0;
            }
            corr += y[i] * (v - T * dv);
        }
        h += (p - kReferencePressure) * corr;
    }
    return h;
}

double MixTBeta(const CMediaProp& media, double* y, double p, double T, CellData* cell) {
    if (!cell || !cell->pSubdomain || !cell->pSubdomain->pMediumProp) {
        substra::log(media.pProjectData, "Error: subdomain nsd = %d has no medium adapter\n",
                     cell && cell->pSubdomain ? cell->pSubdomain->iSubdomain : -1);
        return 0.0;
    }
    const SubdomainData& sd = *cell->pSubdomain;
    CMediumPropAbstract* adapter = sd.pMediumProp;
    const double rho = adapter->Density(cell, p, T, y);
    // Without the pressure correction, expansion comes from a one-degree forward difference: 1000
    // at T = 300 and 999.7 at 301 give 0.09. With it, the volume slopes used by MixEnthalpy are
    // summed instead, and components lacking them add nothing.
    if (!(sd.CpPressureCorr != 0 && (sd.ModelCode == 100 || sd.ModelCode == 400)))
        return -(adapter->Density(cell, p, T + 1, y) - rho) * T / rho;
    const int n = ComponentCount(media, cell);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const SubstanceRecord* c = Component(media, cell, i);
        if (c && c->VArray && c->VArrayT && c->VArraySlope)
            sum += y[i] * InterpolateTable(T, c->VArrayT, 100, c->VArraySlope);
    }
    return rho * T * sum;
}

// ---------------------------------------------------------------- 3 x 3 numerics

void MatVec3(const double* m, const double* v, double* out) {
    // out must not overlap v, because out[0] is written before v[0] is read for the next row.
    for (int i = 0; i < 3; ++i) out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
}

double Cofactor3x3(int i, const double* m, int j) {
    int r[2], c[2];
    for (int k = 0, a = 0, b = 0; k < 3; ++k) {
        // Collects the two rows and columns that remain. For i = 0, j = 1 they are rows 1, 2 and
        // columns 0, 2, and the odd index sum flips the sign.
        if (k != i) r[a++] = k;
        if (k != j) c[b++] = k;
    }
    const double minor = m[3 * r[0] + c[0]] * m[3 * r[1] + c[1]] - m[3 * r[0] + c[1]] * m[3 * r[1] + c[0]];
    return ((i + j) % 2 == 0) ? minor : -minor;
}

int Invert3x3(const double* m, double* inverse) {
    double cof[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) cof[3 * i + j] = Cofactor3x3(i, m, j);
    const double det = m[0] * cof[0] + m[1] * cof[1] + m[2] * cof[2];
    // Only an exact zero counts as singular, and inverse is then left unwritten.
    if (det == 0) return 1;
    // The swapped indices transpose the cofactors. All of them were computed beforehand, so
    // inverse may be the same array as m.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inverse[3 * i + j] = cof[3 * j + i] / det;
    return 0;
}

int PolyFitLeastSquares(const double* x, int n, const double* y, double* abc) {
    double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
    // Gathers s[e], the sum of x^e, and t[e], the sum of x^e * y. Points (0, 1), (1, 3), (2, 7)
    // give s = {3, 3, 5, 9, 17} and t = {11, 17, 31}, solved by a = b = c = 1.
    for (int k = 0; k < n; ++k) {
        double xp = 1;
        for (int e = 0; e < 5; ++e) {
            s[e] += xp;
            if (e < 3) t[e] += xp * y[k];
            xp *= x[k];
        }
    }
    // Unknowns (a, b, c) multiply x^2, x, 1.
    const double m[9] = {s[4], s[3], s[2], s[3], s[2], s[1], s[2], s[1], s[0]};
    const double rhs[3] = {t[2], t[1], t[0]};
    double inv[9];
    if (Invert3x3(m, inv) != 0) return 1;
    MatVec3(inv, rhs, abc);
    return 0;
}
