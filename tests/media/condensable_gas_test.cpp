// The condensable substance of the condensable-gas medium: its coefficient
// sets (derivatives checked against finite differences, the liquid volume
// against IAPWS), the property tables built from them (their two defining
// identities and their derivative tables), the states of the condensable
// part and the medium's operations.
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "media/condensable_gas.h"
#include "tests/media/condensable_fixture.h"

namespace {

using namespace substra;

// The EXPECT_DOUBLE_EQ checks on the volume, M and gamma below compare against this four-decimal
// gas constant to within a few units in the last place, so they hold only while the medium
// computes with the same value.
constexpr double kR = 8.3144;
// The log messages are compared as whole strings, so this name must match character for character
// what the medium prints, the leading dot and backslash included.
const char* kSource = ".\\m_cond_gas_param.c";

// The error is relative to the second argument, so the reference value belongs there. The floor of
// 1e-300 avoids a division by zero: against a zero reference an equal value gives 0 and any
// sizeable difference gives a huge number that fails every bound used here.
double rel(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

// Central difference of f at x with step h.
double slope(const std::function<double(double)>& f, double x, double h) { return (f(x + h) - f(x - h)) / (2 * h); }

// One-component water medium without the air record. w() hands out a reference to the live
// substance record, so a test can change a coefficient or a count and the next call on the medium
// works with it.
class CondensableSets : public CondensableFixture {
protected:
    void SetUp() override { make_water(1, 0, 4); }
    SubstanceRecord& w() { return rec(0); }
    // Builds the message the paired coefficient sets log when their count is wrong; n is the
    // number printed in parentheses after the source name. The cp set words its message
    // differently, so its test spells the text out instead of calling this.
    std::string line(const char* set, int n) {
        char text[160];
        std::snprintf(text, sizeof text, "Error: %s(%d): pSubst->%s != 7\n", kSource, n, set);
        return text;
    }
};

// Each function's derivatives against central differences of its values.
TEST_F(CondensableSets, DerivativesAreThoseOfTheValues) {
    IProjectData* h = &host;
    const double Tc = water::kTc;
    struct Fn {
        const char* what;
        std::function<void(double, double*)> eval;  // value, first, second derivative
        bool second;
    };
    // The lambdas bring functions with different signatures to one form that writes value, first
    // and second derivative to o[0], o[1] and o[2]. Those marked false deliver no second
    // derivative and leave o[2] unset, so the flag must be tested before o[2] is read.
    const Fn fns[] = {
        {"saturation pressure", [&](double T, double* o) { CondGasSaturationPressure(w(), h, T, Tc, o, o + 1, o + 2); }, true},
        {"liquid enthalpy", [&](double T, double* o) { CondGasEnthalpyCoeffs(w(), h, T, Tc, o, o + 1); }, false},
        {"K factor", [&](double T, double* o) { CondGasKCoeffs(w(), h, T, Tc, o, o + 1, o + 2); }, true},
        {"liquid volume", [&](double T, double* o) { CondGasLiquidVolume(T, Tc, o, o + 1, o + 2); }, true},
        {"ideal-gas cp", [&](double T, double* o) { CondGasCpCoeffs(w(), h, T, Tc, o, o + 1); }, false},
        {"R1", [&](double T, double* o) { CondGasR1(w(), h, T, Tc, o, o + 1, o + 2); }, true},
        {"Z", [&](double T, double* o) { CondGasZ(w(), h, T, 273.15, Tc, o, o + 1, o + 2); }, true},
    };
    // With water's critical temperature near 647 K these are reduced temperatures of about 0.46,
    // 0.65, 0.87 and 0.96. Two lie below the blending range 0.7 to 0.8 and two above it, so both
    // sets of each pair are exercised, but the blend itself is not.
    for (const Fn& f : fns)
        for (double T : {300.0, 420.0, 560.0, 620.0}) {
            double o[3];
            f.eval(T, o);
            // value and first evaluate the whole function again at a shifted temperature and pick
            // one output. The second derivative is therefore checked against differences of the
            // analytic first derivative, which loses far less precision than differencing the
            // values twice.
            auto value = [&](double t) { double v[3]; f.eval(t, v); return v[0]; };
            auto first = [&](double t) { double v[3]; f.eval(t, v); return v[1]; };
            // Steps of 0.05 K: the liquid-volume polynomials cancel to 1e-3 from
            // terms of several hundred, which rules out smaller steps.
            EXPECT_LT(rel(o[1], slope(value, T, 0.05)), 1e-5) << f.what << " at " << T;
            if (f.second) {
                EXPECT_LT(rel(o[2], slope(first, T, 0.05)), 1e-5) << f.what << " at " << T;
            }
        }
    // A set that is refused logs a line, so an empty log shows that every evaluation above ran
    // with its coefficients accepted.
    EXPECT_TRUE(host.lines.empty());
}

// With all coefficients but the first at zero, each set gives one constant pressure, 1000 or 2000,
// whatever the temperature. Halfway through the range, at 0.75, the expected value is sqrt(1000 *
// 2000) = 1414.2 and not 1500, which shows that the blend is linear in the logarithm of the
// pressure. The cases at 0.7 and 0.8 pin the ends of the range to the pure sets.
TEST_F(CondensableSets, PairsBlendBetweenReducedTemperatures07And08) {
    w().PS1Array[0] = std::log(1000.0), w().PS2Array[0] = std::log(2000.0);
    for (int k = 1; k < 7; ++k) w().PS1Array[k] = w().PS2Array[k] = 0;
    const double Tc = 1000;
    struct Case {
        double Tr, ps;
    };
    const Case cases[] = {{0.69, 1000}, {0.7, 1000}, {0.75, std::sqrt(1000.0 * 2000)}, {0.8, 2000}, {0.9, 2000}};
    for (const Case& c : cases) {
        double ps, d1, d2;
        ASSERT_TRUE(CondGasSaturationPressure(w(), &host, c.Tr * Tc, Tc, &ps, &d1, &d2));
        EXPECT_NEAR(ps, c.ps, 1e-9 * c.ps) << c.Tr;
    }
}

// Column 0 of the saturation table is the temperature and column 4 the liquid volume, met within
// 0.3 %.
TEST_F(CondensableSets, LiquidVolumeIsThatOfWater) {
    for (const auto& s : water::kSaturation) {
        double v, d1, d2;
        CondGasLiquidVolume(s[0], water::kTc, &v, &d1, &d2);
        EXPECT_LT(rel(v, s[4]), 3e-3) << s[0];
    }
    // The volume is held constant near and above the critical point: 20 K above Tc it must equal,
    // bit for bit, the value at Tc - 1 K, so the temperature is limited before the polynomials are
    // evaluated.
    double above, atTcMinus1, d1, d2;
    CondGasLiquidVolume(water::kTc + 20, water::kTc, &above, &d1, &d2);
    CondGasLiquidVolume(water::kTc - 1, water::kTc, &atTcMinus1, &d1, &d2);
    EXPECT_EQ(above, atTcMinus1);
}

TEST_F(CondensableSets, R1IsConstantUpToItsFloorAndZSpansTwentyToThreeTimesR1AtTc) {
    const double Tc = water::kTc;
    double r, d1, d2, rLow;
    CondGasR1(w(), &host, 0.2 * Tc, Tc, &rLow, &d1, &d2);
    EXPECT_DOUBLE_EQ(rLow, 0.98 * (0.7 + 0.3));
    EXPECT_EQ(d1, 0);
    EXPECT_EQ(d2, 0);
    CondGasR1(w(), &host, Tc, Tc, &r, &d1, &d2);
    double z;
    CondGasZ(w(), &host, 273.15, 273.15, Tc, &z, &d1, &d2);
    EXPECT_NEAR(z, 20 * r, 1e-12);
    CondGasZ(w(), &host, Tc, 273.15, Tc, &z, &d1, &d2);
    EXPECT_NEAR(z, 3 * r, 1e-12);
}

// Each case breaks one count, expects the call to return false with exactly one message, and
// restores the count. The restoring matters because all cases share one record, and a count left
// wrong would make a later call log the wrong set.
TEST_F(CondensableSets, ASetThatIsNotSevenCoefficientsIsReportedOnce) {
    struct Case {
        int32_t* count;
        const char* set;
        int line;
        std::function<bool()> call;
    };
    double a, b, c;
    const double T = 400, Tc = water::kTc;
    SubstanceRecord& s = w();
    const Case cases[] = {
        {&s.PS1Array_count, "PS1Array_count", 132, [&] { return CondGasSaturationPressure(s, &host, T, Tc, &a, &b, &c); }},
        {&s.PS2Array_count, "PS2Array_count", 136, [&] { return CondGasSaturationPressure(s, &host, T, Tc, &a, &b, &c); }},
        {&s.HI1Array_count, "HI1Array_count", 319, [&] { return CondGasEnthalpyCoeffs(s, &host, T, Tc, &a, &b); }},
        {&s.HI2Array_count, "HI2Array_count", 323, [&] { return CondGasEnthalpyCoeffs(s, &host, T, Tc, &a, &b); }},
        {&s.K1Array_count, "K1Array_count", 395, [&] { return CondGasKCoeffs(s, &host, T, Tc, &a, &b, &c); }},
        {&s.K2Array_count, "K2Array_count", 399, [&] { return CondGasKCoeffs(s, &host, T, Tc, &a, &b, &c); }},
    };
    for (const Case& k : cases) {
        host.clear_log();
        *k.count = 6;
        // The value -1 serves as a marker: a refused call must leave its outputs untouched, so all
        // three variables still hold it afterwards. The enthalpy function has only two outputs, so
        // for it c stays at -1 in any case.
        a = b = c = -1;
        EXPECT_FALSE(k.call());
        EXPECT_EQ(host.lines, std::vector<std::string>{line(k.set, k.line)});
        EXPECT_TRUE(a == -1 && b == -1 && c == -1) << k.set;
        *k.count = 7;
    }
    // Both sets of a pair wrong: only the first is named.
    host.clear_log();
    s.PS1Array_count = s.PS2Array_count = 0;
    EXPECT_FALSE(CondGasSaturationPressure(s, &host, T, Tc, &a, &b, &c));
    EXPECT_EQ(host.lines, std::vector<std::string>{line("PS1Array_count", 132)});
    s.PS1Array_count = s.PS2Array_count = 7;
    host.clear_log();
    // A count above seven is refused as well as one below: the check asks for exactly seven
    // coefficients.
    s.CP1Array_count = 8;
    EXPECT_FALSE(CondGasCpCoeffs(s, &host, T, Tc, &a, &b));
    EXPECT_EQ(host.lines, std::vector<std::string>{std::string("Error ") + kSource + "(471)pSubst->CP1Array_count != 7\n"});
}

// ---------------------------------------------------------------- property tables

class CondensableTables : public CondensableSets {
protected:
    // The block starts with kCondGasHeader numbers, followed by tables of kCondGasPoints values
    // each. The indices used below are 0 temperature, 1 and 2 ps and its derivative, 4 and 5
    // liquid enthalpy and derivative, 8 K, 11 to 13 X, X' and X'', 14 to 16 the same for Y, 17 to
    // 19 for W, 20, 22 and 24 the derivatives of ps X, ps Y and ps W, 26 R1 and 27 Z.
    const double* t = nullptr;
    void SetUp() override {
        CondensableSets::SetUp();
        t = CondGasTableOf(&host, w());
        ASSERT_NE(t, nullptr);
    }
    const double* table(int k) const { return t + kCondGasHeader + k * kCondGasPoints; }
};

// The last header value is the grid step, (Tc - 273.15) / 1000, or about 0.374 K. The grid thus
// has 1000 intervals from T0 to Tc, and point 500 lies halfway between them.
TEST_F(CondensableTables, HeaderAndGrid) {
    const double expected[kCondGasHeader] = {water::kMolarMass, 273.15, water::kTc, 611.2, 22.064e6, 998, 280, 600,
                                             4.5, 2e7, 2.501e6, 0, 0, 0, 1.0, (water::kTc - 273.15) / 1000};
    for (int k = 0; k < kCondGasHeader; ++k) {
        if (k >= 11 && k <= 13) continue;  // cp values, below
        EXPECT_DOUBLE_EQ(t[k], expected[k]) << k;
    }
    // The stored cp values must be exactly those of a direct evaluation at the bounds TMax = 600 K
    // and TMin = 280 K, which is why they are compared with EXPECT_EQ rather than with numbers
    // written here.
    double cp, dcp;
    CondGasCpCoeffs(w(), &host, 600, water::kTc, &cp, &dcp);
    EXPECT_EQ(t[kHdrCpTMax], cp);
    EXPECT_EQ(t[kHdrDCpTMax], dcp);
    CondGasCpCoeffs(w(), &host, 280, water::kTc, &cp, &dcp);
    EXPECT_EQ(t[kHdrCpTMin], cp);
    EXPECT_DOUBLE_EQ(table(0)[500], 273.15 + 500 * t[kHdrDeltaT]);
    EXPECT_EQ(host.live_blocks_with_tag(1446), 1);
}

// X + Y + W = 1 and X + R1 Y + Z W = K at every point.
TEST_F(CondensableTables, CoefficientsSatisfyTheirTwoIdentities) {
    // The stride samples 28 points, 0, 37 and so on to 999. The point at Tc is left out because it
    // is extrapolated from the two before it, and a linear continuation of each table does not
    // keep the products R1 Y and Z W in balance.
    for (int i = 0; i < kCondGasPoints - 1; i += 37) {
        const double X = table(11)[i], Y = table(14)[i], W = table(17)[i];
        const double K = table(8)[i], R1 = table(26)[i], Z = table(27)[i];
        EXPECT_NEAR(X + Y + W, 1, 1e-9) << i;
        EXPECT_NEAR(X + R1 * Y + Z * W, K, 1e-9 * K) << i;
    }
    // At T0 both integrals vanish: X = p0 X0 / ps(T0).
    EXPECT_NEAR(table(11)[0], 611.2 / table(1)[0], 1e-12);
}

// Each derivative table against central differences of its table.
TEST_F(CondensableTables, DerivativeTablesAreThoseOfTheirTables) {
    const double dT = t[kHdrDeltaT];
    struct Pair {
        const char* what;
        int value, derivative;
    };
    const Pair pairs[] = {{"X'", 11, 12}, {"X''", 12, 13}, {"Y'", 14, 15}, {"Y''", 15, 16}, {"W'", 17, 18},
                          {"W''", 18, 19}, {"ps'", 1, 2}, {"H'", 4, 5}};
    for (const Pair& p : pairs)
        for (int i : {50, 300, 600, 900}) {
            const double fd = (table(p.value)[i + 1] - table(p.value)[i - 1]) / (2 * dT);
            // The second term keeps the tolerance from vanishing where a derivative passes through
            // zero. For a table value of 1 and a derivative of 0 it still allows 2e-3 * 1e-3 /
            // 0.374, about 5e-6.
            const double scale = std::fabs(table(p.derivative)[i]) + 1e-3 * std::fabs(table(p.value)[i]) / dT;
            EXPECT_LT(std::fabs(table(p.derivative)[i] - fd), 2e-3 * scale) << p.what << " at point " << i;
        }
    // (ps X)', (ps Y)', (ps W)' against the products of the tables.
    for (int i : {100, 700}) {
        for (int k : {11, 14, 17}) {
            auto product = [&](int j) { return table(1)[j] * table(k)[j]; };
            const double fd = (product(i + 1) - product(i - 1)) / (2 * dT);
            const int d = k == 11 ? 20 : k == 14 ? 22 : 24;
            EXPECT_LT(std::fabs(table(d)[i] - fd), 2e-3 * (std::fabs(fd) + 1e-6)) << k << " at " << i;
        }
    }
}

// The last point (at Tc) continues the last interval; below T0 the first
// interval extrapolates.
TEST_F(CondensableTables, InterpolationAtAndBeyondTheEnds) {
    const int last = kCondGasPoints - 1;
    for (int k = 0; k < kCondGasTables; ++k)
        EXPECT_NEAR(table(k)[last], 2 * table(k)[last - 1] - table(k)[last - 2], 1e-9 * std::fabs(table(k)[last - 1]) + 1e-300)
            << k;
    const double dT = t[kHdrDeltaT];
    // Half a step below T0 the first interval is continued with weights 1.5 and -0.5. The reading
    // at 10.25 steps further down lies a quarter into interval 10, hence weights 0.75 and 0.25.
    // The molar mass and the temperature are passed through, not interpolated.
    const CondGasVector below = CondGasInterpolate(273.15 - 0.5 * dT, t);
    EXPECT_NEAR(below[kVecPs], 1.5 * table(1)[0] - 0.5 * table(1)[1], 1e-9);
    EXPECT_EQ(below[kVecM], water::kMolarMass);
    const CondGasVector mid = CondGasInterpolate(273.15 + 10.25 * dT, t);
    EXPECT_NEAR(mid[kVecZ], 0.75 * table(27)[10] + 0.25 * table(27)[11], 1e-12);
    EXPECT_EQ(mid[kVecT], 273.15 + 10.25 * dT);
}

// A missing set leaves its tables at zero and logs once per evaluation.
class CondensableTableBuild : public CondensableFixture {};

// The count has to be changed before the first table query, since that query builds the tables;
// this fixture therefore calls make_water in the test body. Of the 1001 points only 1000 are
// evaluated and log a line, as the one at Tc is extrapolated.
TEST_F(CondensableTableBuild, AMissingSetLogsOncePerPoint) {
    make_water(1, 0, 4);
    rec(0).K1Array_count = 3;
    const double* t = CondGasTableOf(&host, rec(0));
    ASSERT_NE(t, nullptr);
    int lines = 0;
    for (const auto& l : host.lines) lines += l.find("K1Array_count != 7") != std::string::npos;
    EXPECT_EQ(lines, 1000);
    EXPECT_EQ(t[kCondGasHeader + 8 * kCondGasPoints + 10], 0);  // K
}

// Queries from several threads on a substance without tables build them
// once, and every query sees the filled tables.
TEST_F(CondensableTableBuild, ConcurrentFirstQueriesBuildOnce) {
    make_water(1, 0, 4);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&] {
            const double* t = CondGasTableOf(&host, rec(0));
            // Point 999 is the last evaluated one, and the saturation pressure there is far from
            // zero in a filled table. Reading zero means that the thread was handed a block before
            // it was filled. The counter is atomic because all threads may raise it, and it is
            // checked only after they have joined.
            if (!t || t[kCondGasHeader + 1 * kCondGasPoints + 999] == 0) ++wrong;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(host.live_blocks_with_tag(1446), 1);
}

} // namespace

namespace {

// ---------------------------------------------------------------- states of the condensable part

TEST(CondensableRoot, SolvesItsEquationWithinTheStartBracket) {
    // The equation is y + b y^p1 + y^q1 = a. The cases cover a negative b, a root above 1 (a = 50
    // gives about 1.6), a tiny a, and a large a whose root is still below 1: with a = 5 and b = 10
    // the middle term dominates and y is about 0.66. For a up to 1 the root may not exceed 1.
    struct Case {
        double a, b, p1, q1;
    };
    const Case cases[] = {{0.3, 0.1, 2, 20}, {0.9, -0.2, 1.9, 40}, {1.5, 0.5, 2.2, 8}, {50, 0.5, 2, 8},
                          {5, 10, 2, 30},   {1e-6, 0.3, 2, 10}};
    for (const Case& c : cases) {
        const double y = CondGasSolveRoot(c.a, c.b, c.p1, c.q1);
        EXPECT_LT(std::fabs(y + c.b * std::pow(y, c.p1) + std::pow(y, c.q1) - c.a), 1e-8 * c.a) << c.a;
        if (c.a <= 1) {
            EXPECT_LE(y, 1) << c.a;
        }
        EXPECT_GE(y, 0) << c.a;
    }
    EXPECT_EQ(CondGasSolveRoot(0, 0.3, 2, 10), 0);
    EXPECT_EQ(CondGasSolveRoot(2.5, 0.5, 2, 10), 1);  // a = b + 2: y = 1 is the root
}

class CondensableStates : public CondensableSets {
protected:
    const double* t = nullptr;
    void SetUp() override {
        CondensableSets::SetUp();
        t = CondGasTableOf(&host, w());
    }
    // Relative residual of the state equation, zero at its solution x, for ng moles of gas and nv
    // of condensable. At x = 1 the identities of X, Y and W reduce it to p = ps (1 + K ng / nv),
    // the pressure at which the mixture is just saturated; without gas that is ps itself. nv must
    // not be zero, since it divides.
    double eq_residual(double ng, double nv, double p, const CondGasVector& v, double x) {
        const double n = ng + nv;
        return (n * v[kVecX] * x + (nv + v[kVecR1] * ng) * v[kVecY] * std::pow(x, v[kVecR1]) +
                (nv + v[kVecZ] * ng) * v[kVecW] * std::pow(x, v[kVecZ])) /
                   (nv * p / v[kVecPs]) -
               1;
    }
};

TEST_F(CondensableStates, ReducedVariableSolvesTheStateEquation) {
    const CondGasVector v = CondGasInterpolate(350, t);
    for (double nv : {2.0, 10.0, 40.0}) {
        const double ng = 20, p = 1e5;
        const double x = CondGasSolveX(ng, nv, p, v);
        EXPECT_LT(std::fabs(eq_residual(ng, nv, p, v, x)), 1e-7) << nv;
        double xT, xp;
        CondGasXDerivs(ng, nv, x, v, &xT, &xp);
        // The pressure is moved by 1e-4 of itself to each side, so the two solutions lie 2e-4 p
        // apart, which is the divisor.
        const double fd = (CondGasSolveX(ng, nv, p * 1.0001, v) - CondGasSolveX(ng, nv, p * 0.9999, v)) / (2e-4 * p);
        EXPECT_LT(rel(xp, fd), 1e-5) << nv;
    }
    // At the mixture's saturation pressure the condensable is just saturated.
    EXPECT_NEAR(CondGasSolveX(20, 10, CondGasMixSatPressure(v, 20, 10), v), 1, 1e-7);
    EXPECT_EQ(CondGasMixSatPressure(v, 20, 0), 0);
    EXPECT_EQ(CondGasKFactor(0, v), 1);
}

// With the last three amounts at zero the state must be that of pure vapour, v = R T / (M p), here
// about 9.2 m3/kg, with the slope -v / p. An ideal gas has no pressure dependence of its enthalpy,
// so dhdp is exactly zero.
TEST_F(CondensableStates, AllVapourStateIsAnIdealGasOfTheSubstance) {
    const CondGasVector v = CondGasInterpolate(400, t);
    const CondGasState s = CondGasStateProps(400, 2e4, 0, 0, 0, v);
    const double vid = kR * 400 / (water::kMolarMass * 2e4);
    EXPECT_DOUBLE_EQ(s.v, vid);
    EXPECT_DOUBLE_EQ(s.dvdp, -vid / 2e4);
    EXPECT_EQ(s.Kg, 1);
    EXPECT_EQ(s.dhdp, 0);
}

// Derivatives of the region-0 state against finite differences. The
// model's temperature derivatives hold the exponents R1 and Z fixed, so
// here they are: R1 stays at its floor (Tr 0.9) over the states' range.
TEST_F(CondensableStates, StateDerivativesAreThoseOfItsValues) {
    // SetUp has already built tables with the fixture's floor of 0.3. The old block is freed after
    // the floor is changed so that the next query builds new ones; otherwise the states would
    // still read R1 and Z from the old tables.
    w().CondGasR1Floor = 0.9;
    host_free(&host, w().CondGasTable);
    t = CondGasTableOf(&host, w());
    struct Case {
        double ng, nv, p, T;
    };
    const Case cases[] = {{30, 3, 1e5, 350}, {20, 20, 2e5, 370}, {25, 15, 1e5, 330}};
    const double step = t[kHdrDeltaT];
    for (const Case& c : cases) {
        auto at = [&](double p, double T) { return CondGasRegionState(0, t, c.ng, c.nv, p, T); };
        // Within one table interval, where the tables are linear.
        const double T = 273.15 + (std::round((c.T - 273.15) / step) + 0.5) * step;
        const CondGasState s = at(c.p, T);
        // The temperature step of 0.001 K is small against the 0.187 K from the middle of an
        // interval to its ends. Both neighbours therefore read the same straight piece of each
        // table, and the difference does not mix two slopes.
        const double dp = 1e-4 * c.p, dT = 1e-3;
        const CondGasState p1 = at(c.p + dp, T), p0 = at(c.p - dp, T);
        const CondGasState T1 = at(c.p, T + dT), T0 = at(c.p, T - dT);
        EXPECT_LT(rel(s.dvdp, (p1.v - p0.v) / (2 * dp)), 1e-5) << c.nv << " x=" << s.x;
        // The bound is scaled with h / p rather than with dhdp, because the pressure derivative of
        // the enthalpy can be so small that a relative comparison would only measure rounding.
        EXPECT_LT(std::fabs(s.dhdp - (p1.h - p0.h) / (2 * dp)), 1e-5 * std::fabs(s.h) / c.p) << c.nv;
        EXPECT_LT(rel(s.dvdT, (T1.v - T0.v) / (2 * dT)), 1e-3) << c.nv << " x=" << s.x;
        EXPECT_LT(rel(s.cp, (T1.h - T0.h) / (2 * dT)), 1e-3) << c.nv << " x=" << s.x;
    }
}

// Without gas and at 1 MPa, nearly sixty times water's saturation pressure at 330 K, the substance
// is pressed far past saturation. The assertion on x secures that premise; the enthalpy and cp
// must then be the table's liquid values exactly, with no vapour part left.
TEST_F(CondensableStates, FullyCondensedStateHasTheLiquidEnthalpy) {
    const CondGasVector v = CondGasInterpolate(330, t);
    const CondGasState s = CondGasRegionState(0, t, 0, 55, 1e6, 330);
    ASSERT_GE(s.x, 1.2);
    EXPECT_EQ(s.h, v[kVecH]);
    EXPECT_EQ(s.cp, v[kVecDH]);
    EXPECT_EQ(s.dhdp, 0);
}

TEST_F(CondensableStates, NoCondensableGivesAZeroStateInEveryRegion) {
    for (int region = 0; region <= 5; ++region) {
        const CondGasState s = CondGasRegionState(region, t, 30, 0, 1e5, 350);
        EXPECT_EQ(s.x, 0);
        EXPECT_EQ(s.v, 0);
        EXPECT_EQ(s.h, 0);
        EXPECT_EQ(s.cp, 0);
        EXPECT_EQ(s.Kg, 1);
    }
}

// The regions below TMin and above TMax join the full model continuously.
TEST_F(CondensableStates, RegionsJoinAtTheirBounds) {
    struct Case {
        double ng, nv, p, T;
    };
    // A bound belongs to the region inside it, and a relative shift of 1e-9, as from 600 to
    // 600.0000006 K, is enough to cross it. The ASSERT_NE matters: if both temperatures fell into
    // one region, the comparison would hold without testing any join.
    for (const Case& c : {Case{30, 3, 1e5, 600}, Case{20, 20, 3e6, 600}, Case{30, 3, 1e5, 280}}) {
        const int inside = CondGasRegion(c.ng, c.nv, c.p, c.T, t);
        const double T = c.T == 600 ? c.T * (1 + 1e-9) : c.T * (1 - 1e-9);
        const int outside = CondGasRegion(c.ng, c.nv, c.p, T, t);
        ASSERT_NE(inside, outside);
        const CondGasState a = CondGasRegionState(inside, t, c.ng, c.nv, c.p, c.T);
        const CondGasState b = CondGasRegionState(outside, t, c.ng, c.nv, c.p, T);
        EXPECT_LT(rel(b.v, a.v), 1e-6) << outside;
        EXPECT_LT(rel(b.h, a.h), 1e-6) << outside;
        EXPECT_LT(rel(b.x, a.x), 1e-6) << outside;
    }
}

// ---------------------------------------------------------------- condensable-gas operations

// Water with air at p [Pa], T [K].
class CondensableGasMedium : public CondensableFixture {
protected:
    const double nAir = 1 / kAirMolarMass;
    // These settings name the places in the cell's state that the operations read: the tests put
    // the density in state[4], the density of the condensable in state[5], cp in state[6] and the
    // viscosity in state[7].
    void SetUp() override {
        make_water(2, 0, 4);
        sd.iSpecies = 5;
        sd.iCp = 6;
        sd.iNNViscosity = 7;
    }
    double R_of_air() const { return kR / kAirMolarMass; }
};

// With no water the results have closed forms. For R = 287.06 J/(kg K) the density is p / (R T) =
// 1.089 kg/m3, and the speed of sound sqrt(gamma R T) is about 358.6 m/s, with gamma = cp / (cp -
// R) = 1.4.
TEST_F(CondensableGasMedium, WithoutCondensableTheMediumIsItsCarrier) {
    double y[2] = {0, 1};
    const double p = 1e5, T = 320, R = R_of_air();
    EXPECT_NEAR(media.RhoCond(&cell, p, T, y), p / (R * T), 1e-9);
    EXPECT_NEAR(media.EnthalpyCond(&cell, p, T, y, 0), 1005 * T, 1e-6);
    EXPECT_NEAR(media.CpCond(&cell, p, T, y, 0), 1005, 1e-9);
    EXPECT_NEAR(media.InvMolarMassCond(&cell, p, T, y, 0), nAir, 1e-9);
    EXPECT_NEAR(media.SoundSpeedCond(&cell, p, T, y), std::sqrt(1005 * R * T / (1005 - R)), 1e-6);
    EXPECT_NEAR(media.TBetaCond(&cell, p, T, y), 1, 1e-12);
    int code = -1;
    EXPECT_EQ(media.LiquidFractionCond(&cell, p, 0, T, y, &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(CondensableGasMedium, EnergyEquationsInvertTheEnthalpy) {
    for (double y0 : {0.02, 0.3}) {
        double y[2] = {y0, 1 - y0};
        const double p = 1e5, T = 335;
        const double h = media.EnthalpyCond(&cell, p, T, y, 0);
        EXPECT_NEAR(media.TempHCond(&cell, p, h, y), T, 0.05) << y0;
        // Here the total energy also holds terms in the specific volume, so the solution is not
        // the temperature T used above. It is checked by putting the returned density and
        // temperature back into h + K v^2 / 2 + F v + G = E.
        const double K = 2e3, F = 500, G = 1e4, E = h + 3e4;
        double rho = 0, t = 0;
        media.RhoTCond(&cell, E, p, 0, y, K, F, G, 0, 300, &rho, &t);
        const double v = 1 / rho;
        EXPECT_LT(std::fabs(media.EnthalpyCond(&cell, p, t, y, 0) + 0.5 * K * v * v + F * v + G - E), 2e-4 * E) << y0;
        double out[8];
        media.PropsEnergyCond(&cell, h, p, 0, y, 0, 0, 300, out, out + 1, out + 2, out + 3, out + 4, out + 5,
                              out + 6, out + 7);
        EXPECT_NEAR(out[1], T, 0.05) << y0;
    }
    EXPECT_TRUE(lines_besides_transport_range().empty());  // vapour below 100 deg C
}

TEST_F(CondensableGasMedium, PropertySetAgreesWithTheSingleOperations) {
    double y[2] = {0.2, 0.8};
    const double p = 1e5, T = 340;
    double rho, h, e, cp, gamma, M, a, mu, Pr;
    media.PropsPTCond(&cell, p, T, y, &rho, &h, &e, &cp, &gamma, &M, &a, &mu, &Pr);
    EXPECT_DOUBLE_EQ(rho, media.RhoCond(&cell, p, T, y));
    EXPECT_DOUBLE_EQ(h, media.EnthalpyCond(&cell, p, T, y, 0));
    EXPECT_DOUBLE_EQ(e, h - p / rho);
    EXPECT_DOUBLE_EQ(cp, media.CpCond(&cell, p, T, y, 0));
    EXPECT_DOUBLE_EQ(a, media.SoundSpeedCond(&cell, p, T, y));
    // M is not a mean over the composition but follows from the density through the ideal-gas law,
    // and gamma is then derived from that M. A change of the density therefore moves both.
    EXPECT_DOUBLE_EQ(M, rho * kR * T / p);
    EXPECT_DOUBLE_EQ(gamma, cp / (cp - kR / M));
    EXPECT_GE(a, 10);
    // Without liquid, the volume-fraction and liquid-share weights agree
    // when the cell's stored density is the mixture's.
    double dry[2] = {0.01, 0.99};
    media.PropsPTCond(&cell, p, T, dry, &rho, &h, &e, &cp, &gamma, &M, &a, &mu, &Pr);
    // The viscosity operation takes the density from the cell, so it has to be stored before the
    // call for the two viscosities to agree.
    state[4] = rho;
    EXPECT_NEAR(media.MuCond(&cell, p, T, dry, 0), mu, 1e-12);
}

TEST_F(CondensableGasMedium, LiquidShareAndPhaseCode) {
    const double p = 1e5;
    int code = -1;
    double dry[2] = {0.01, 0.99};
    state[4] = 1;
    EXPECT_EQ(media.LiquidFractionCond(&cell, p, 0, 330, dry, &code), 0);
    EXPECT_EQ(code, 0);
    // Air at 330 K holds about 0.115 kg of water per kg of mixture. More
    // gives a liquid share, and the phase code follows the liquid's volume
    // fraction at the cell's density.
    double saturated[2] = {0.114, 0.886}, wet[2] = {0.15, 0.85}, wetter[2] = {0.2, 0.8};
    EXPECT_EQ(media.LiquidFractionCond(&cell, p, 0, 330, saturated, &code), 0);
    const double share = media.LiquidFractionCond(&cell, p, 0, 330, wet, &code);
    EXPECT_GT(share, 0.3);
    EXPECT_LT(share, 0.8);
    EXPECT_EQ(code, 0);
    // The composition is unchanged, so the share must stay identical while the code rises.
    // Roughly, 0.15 kg of water with a liquid share of 0.3 to 0.8 at 0.001 m3/kg fills about
    // 0.0001 of the volume at a density of 1, but 0.05 to 0.12 of it at 1000.
    state[4] = 1000;
    EXPECT_EQ(media.LiquidFractionCond(&cell, p, 0, 330, wet, &code), share);
    EXPECT_EQ(code, 1);
    const double more = media.LiquidFractionCond(&cell, p, 0, 330, wetter, &code);
    EXPECT_GT(more, share);
    EXPECT_LE(more, 1);
    // Below TMin all of it counts as liquid; above TMax none.
    EXPECT_EQ(media.LiquidFractionCond(&cell, p, 0, 275, dry, &code), 1);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(media.LiquidFractionCond(&cell, p, 0, 650, dry, &code), 0);
    EXPECT_EQ(code, 0);
    // Liquid weighs in by its share in the property set, by its volume
    // fraction in the viscosity operation: they differ.
    double out[9];
    // The outputs follow the order of the property set, so out[7] is the viscosity.
    media.PropsPTCond(&cell, p, 330, wet, out, out + 1, out + 2, out + 3, out + 4, out + 5, out + 6, out + 7, out + 8);
    EXPECT_GT(std::fabs(media.MuCond(&cell, p, 330, wet, 0) - out[7]), 1e-7);
}

TEST_F(CondensableGasMedium, HumidityRoundTrip) {
    sd.HumidityOn = 1;
    sd.LimitLiquidOn = 1;
    const double p = 1e5, T = 320;
    int status = -1;
    const double y0 = media.HumidityFractionCond(&sd, nAir, p, T, 60, &status);
    EXPECT_EQ(status, 1);
    double y[2] = {y0, 1 - y0};
    state[4] = media.RhoCond(&cell, p, T, y);
    // The cell stores the water as mass per volume, not as a fraction. Both entries must be set
    // from the same density before the relative humidity is asked, or the way back from the
    // fraction to 60 % does not close.
    state[5] = y0 * state[4];
    EXPECT_NEAR(media.RelHumidityCond(&cell, p, T, &status), 60, 0.01);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(media.HumidityFractionCellCond(&cell, nAir, p, T, 60, &status), y0);
    struct Case {
        const char* what;
        double T, phi, p;
        int status;
        double result;
    };
    // Status 0 marks a request that cannot be met, while asking for zero humidity is valid and
    // gives status 1. In the last case 90 % of the saturation pressure at 350 K, about 37 kPa,
    // exceeds the total pressure of 20 kPa, so the fraction stops at 1.
    const Case cases[] = {
        {"no humidity asked", 320, 0, p, 1, 0},
        {"below the tables", 250, 50, p, 0, 0},
        {"outside 0..100 %", 320, 120, p, 0, 0},
        {"unreachable: pure vapour at 20 kPa and 350 K", 350, 90, 2e4, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(media.HumidityFractionCond(&sd, nAir, c.p, c.T, c.phi, &status), c.result) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
    }
    // With either switch off the operations answer 0 and still report status 1: a function that is
    // turned off does not count as a failure and logs nothing.
    sd.LimitLiquidOn = 0;
    EXPECT_EQ(media.RelHumidityCond(&cell, p, T, &status), 0);
    EXPECT_EQ(status, 1);
    sd.HumidityOn = 0;
    EXPECT_EQ(media.HumidityFractionCond(&sd, nAir, p, T, 60, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(host.lines.empty());
}

// With the liquid limit of the real-gas medium the humidity operations
// answer through the real-gas operations.
TEST_F(CondensableGasMedium, RealGasVariantGoesToTheRealGasOperations) {
    // All three switches are needed for the detour to the real-gas operations. The returned
    // numbers are ignored, because the log line each operation leaves is what shows that it was
    // reached.
    sd.HumidityOn = sd.LimitLiquidOn = sd.RealGasVariant = 1;
    int status = 0;
    double y[2] = {0.1, 0.9};
    media.RelHumidityCond(&cell, 1e5, 320, &status);
    media.HumidityFractionCond(&sd, nAir, 1e5, 320, 50, &status);
    media.LiquidFractionCond(&cell, 1e5, 0, 320, y, &status);
    // The subdomain has no real-gas model, so each real-gas operation reached
    // says so once in the log.
    for (const char* op : {"rel_humidity_rg", "vap_mass_frac_rg2", "liq_quality_rg"}) {
        int reached = 0;
        for (const auto& line : host.lines)
            if (line.rfind(std::string("Error: ") + op + ": no real-gas model for subdomain", 0) == 0) ++reached;
        EXPECT_EQ(reached, 1) << op;
    }
}

TEST_F(CondensableGasMedium, PrandtlNumberTakesTheCellsStoredValues) {
    double y[2] = {0.01, 0.99};
    // The operation reads density, cp and viscosity from the cell, so all three are stored first.
    // The expected value is 1010 * 1.9e-5 / 0.026 = 0.738; the tolerance of 0.05 leaves room for
    // the 1 % of water vapour in the conductivity.
    state[4] = media.RhoCond(&cell, 1e5, 320, y);
    state[6] = 1010;     // cp
    state[7] = 1.9e-5;   // viscosity
    const double muG = 1.85e-5, lambdaG = 0.026;
    const double pr = media.PrCond(&cell, 1e5, 320, y, 0);
    // The carrier's conductivity dominates: Pr is near cp mu / lambda_air.
    EXPECT_NEAR(pr, 1010 * 1.9e-5 / lambdaG, 0.05);
    (void)muG;
    media.NoOpCond1();
    media.NoOpCond2();
    EXPECT_TRUE(lines_besides_transport_range().empty());  // vapour below 100 deg C
}

} // namespace
