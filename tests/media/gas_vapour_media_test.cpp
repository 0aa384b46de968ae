// Gas-vapour mixtures (water with air): the saturation tables against
// IAPWS-IF97, the vapour and condensate enthalpies (the vapour's through
// the Clapeyron relation), the equilibrium vapour fraction and the mixture's
// operations, with dry air as the ideal-gas limit.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/vapour_tables.h"
#include "tests/media/condensable_fixture.h"
#include "tests/media/water_iapws.h"
#include "tests/support/run_program.h"

namespace {

using namespace substra;

constexpr double kR = 8.3144;
double rel(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

class GasVapourMedium : public CondensableFixture {
protected:
    double y[1] = {0};
    const double* t = nullptr;
    void SetUp() override {
        make_water(1, 500, 5);
        sd.GasFraction = 0.9;
        t = VaporTablesOf(&host, rec(0), 0.9);
        ASSERT_NE(t, nullptr);
    }
    double Yv(double p, double T, double Yg, double* dT = nullptr, double* dp = nullptr) {
        double v, a, b;
        media.VapourFraction(&rec(0), p, T, Yg, &v, &a, &b);
        if (dT) *dT = a;
        if (dp) *dp = b;
        return v;
    }
};

// Saturation pressure, temperature, condensate enthalpy, vapour enthalpy and
// real-gas factor along the saturation line, against IAPWS-IF97.
TEST_F(GasVapourMedium, SaturationLineIsThatOfWater) {
    for (const auto& s : water::kSaturation) {
        const double T = s[0], p = s[1];
        if (p > 1e7) continue;  // beyond the vapour enthalpy's pressure range
        EXPECT_LT(rel(media.PsatVap(&rec(0), T, 0.9), p), 2e-3) << T;
        double Ts, dTs;
        TsatP(t, p, &Ts, &dTs);
        EXPECT_NEAR(Ts, T, 0.05) << T;
        double hl, cpl, hv, cpv, Z, dZ;
        LiquidEnthalpyVap(t, T, p, water::kTc, &hl, &cpl);
        EXPECT_NEAR(hl, s[2], 600) << T;
        // The saturated vapour's enthalpy comes from its equation of state
        // (within 0.8 % up to 10 MPa, media/vapour_tables.h).
        VapourEnthalpy(t, T, p, water::kMolarMass, &hv, &cpv);
        EXPECT_LT(rel(hv, s[3]), 8e-3) << T;
        VapourZ(t, T, p, water::kTc, &Z, &dZ);
        EXPECT_LT(rel(Z, s[5]), 2e-3) << T;
    }
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(GasVapourMedium, TableEndsAndGrid) {
    EXPECT_EQ(t[kVapT0], 273.15);
    EXPECT_EQ(t[kVapT1], 600.15);
    EXPECT_EQ(TableLookupT(600.15, t, kVapHl), t[kVapHl + 1000]);
    EXPECT_EQ(TableLookupT(700, t, kVapHl), t[kVapHl + 1000]);
    EXPECT_EQ(TableLookupT(200, t, kVapHl), t[kVapHl]);
    double Ts, dTs;
    TsatP(t, 100, &Ts, &dTs);
    EXPECT_EQ(Ts, 273.15);
    EXPECT_DOUBLE_EQ(dTs, 1 / TableLookupLogT(273.15, t, kVapLnDPs));
    TsatP(t, 5e7, &Ts, &dTs);
    EXPECT_EQ(Ts, 600.15);
    // The pressure limits: none below 1.9 MPa and 700 Pa.
    EXPECT_EQ(TableLookupLnP(1e6, t, kVapTLim), 273.15);
    EXPECT_EQ(TableLookupLnP(650, t, kVapDT90), 1.0);
    EXPECT_EQ(host.live_blocks_with_tag(1426), 1);
}

// Derivatives against central differences within one table interval.
TEST_F(GasVapourMedium, EnthalpyDerivativesAreThoseOfTheEnthalpies) {
    const double dT = 1e-3;
    for (double p : {2e4, 1e5, 1e6}) {
        double Ts, unused;
        TsatP(t, p, &Ts, &unused);
        const double T = 273.15 + (std::floor((Ts + 20 - 273.15) / t[kVapDeltaT]) + 0.5) * t[kVapDeltaT];
        auto hv = [&](double T_) { double h, c; VapourEnthalpy(t, T_, p, water::kMolarMass, &h, &c); return h; };
        auto hl = [&](double T_) { double h, c; LiquidEnthalpyVap(t, T_, p, water::kTc, &h, &c); return h; };
        double h, cpv, cpl, Z, dZ;
        VapourEnthalpy(t, T, p, water::kMolarMass, &h, &cpv);
        LiquidEnthalpyVap(t, T, p, water::kTc, &h, &cpl);
        EXPECT_LT(rel(cpv, (hv(T + dT) - hv(T - dT)) / (2 * dT)), 1e-3) << p;
        EXPECT_LT(rel(cpl, (hl(T + dT) - hl(T - dT)) / (2 * dT)), 1e-4) << p;
        auto z = [&](double T_) { double a, b; VapourZ(t, T_, 0.5 * p, water::kTc, &a, &b); return a; };
        VapourZ(t, T, 0.5 * p, water::kTc, &Z, &dZ);
        EXPECT_NEAR(dZ, (z(T + dT) - z(T - dT)) / (2 * dT), 1e-4 * std::fabs(dZ) + 1e-12) << p;
    }
}

TEST_F(GasVapourMedium, VapourEnthalpyOutsideItsRegionIsExtrapolated) {
    double h, cp, he, cpe;
    // Below the triple-point pressure: the vapour at 610.8 Pa, and below
    // 273.15 K from there.
    VapourEnthalpy(t, 400, 500, water::kMolarMass, &h, &cp);
    VapourEnthalpyTP(t, 400, 610.8, water::kMolarMass, &he, &cpe);
    EXPECT_EQ(h, he);
    EXPECT_EQ(cp, cpe);
    VapourEnthalpy(t, 260, 500, water::kMolarMass, &h, &cp);
    VapourEnthalpyTP(t, 273.15, 610.8, water::kMolarMass, &he, &cpe);
    EXPECT_DOUBLE_EQ(h, he + cpe * (260 - 273.15));
    // Below the saturation temperature: from the saturation temperature.
    double Ts, unused;
    TsatP(t, 1e5, &Ts, &unused);
    VapourEnthalpy(t, 350, 1e5, water::kMolarMass, &h, &cp);
    VapourEnthalpyTP(t, Ts, 1e5, water::kMolarMass, &he, &cpe);
    EXPECT_DOUBLE_EQ(h, he + cpe * (350 - Ts));
    // Above 10 MPa: the vapour at 10 MPa.
    VapourEnthalpy(t, 700, 2e7, water::kMolarMass, &h, &cp);
    VapourEnthalpyTP(t, 700, 1e7, water::kMolarMass, &he, &cpe);
    EXPECT_EQ(h, he);
    EXPECT_EQ(VapourRegion(t, 350, 1e5), 1);
    EXPECT_EQ(VapourRegion(t, 400, 1e5), 0);
    EXPECT_EQ(VapourRegion(t, 400, 500), 7);
    EXPECT_EQ(VapourRegion(t, 260, 500), 8);
    EXPECT_EQ(VapourRegion(t, 700, 2e7), 3);
    EXPECT_EQ(VapourRegion(t, 500, 2e7), 2);
    // The vapour factor with the pressure at or above saturation: Z = 1/K.
    double Z, dZ;
    VapourZ(t, 350, 1e6, water::kTc, &Z, &dZ);
    EXPECT_DOUBLE_EQ(Z, 1 / TableLookupT(350, t, kVapK));
}

// Superheated steam (the medium without gas) against IAPWS-IF97
// (python3-iapws) from 0.01 to 10 MPa, from just above its saturation
// temperature to 1000 K: density, enthalpy, cp and speed of sound within the
// accuracy that media/vapour_tables.h states, cp and the speed of sound
// positive throughout.
class SuperheatedSteam : public CondensableFixture {
protected:
    double y[1] = {0};
    void SetUp() override {
        make_water(1, 500, 5);
        sd.GasFraction = 0;
    }
};

TEST_F(SuperheatedSteam, AgainstIapwsIf97) {
    const double* t = VaporTablesOf(&host, rec(0), 0);
    ASSERT_NE(t, nullptr);
    struct Band {
        double p_top;                  // Pa: the band holds the pressures up to here
        double rho, h, a, cp_near;     // relative; cp near saturation: less than 100 K above it
    };
    const Band bands[] = {{0.3e6, 0.002, 0.001, 0.004, 0.03},
                          {1e6, 0.004, 0.002, 0.005, 0.09},
                          {2e6, 0.006, 0.004, 0.005, 0.15},
                          {5e6, 0.012, 0.008, 0.02, 0.26},
                          {10e6, 0.013, 0.008, 0.11, 0.29}};
    const double cp_far = 0.035;
    std::vector<std::pair<double, double>> states;  // (T, p)
    for (const double p : {1e4, 3e4, 1e5, 3e5, 1e6, 2e6, 3e6, 5e6, 7e6, 1e7}) {
        double Ts, unused;
        TsatP(t, p, &Ts, &unused);
        for (const double dT : {0.5, 2.0, 10.0, 25.0, 50.0, 100.0, 200.0, 400.0})
            if (Ts + dT <= 1000) states.emplace_back(Ts + dT, p);
    }
    const auto ref = water::iapws_states(states);
    ASSERT_EQ(ref.size(), states.size());
    for (std::size_t k = 0; k < ref.size(); ++k) {
        const water::State& w = ref[k];
        ASSERT_EQ(w.region, 2) << w.T << " " << w.p;
        double Ts, unused;
        TsatP(t, w.p, &Ts, &unused);
        const Band& b = *std::find_if(std::begin(bands), std::end(bands), [&](const Band& x) { return w.p <= x.p_top; });
        const double rho = media.RhoVap(&cell, w.p, w.T, y), h = media.EnthalpyVap(&cell, w.p, w.T, y, 0);
        const double cp = media.CpVap(&cell, w.p, w.T, y, 0), a = media.SoundSpeedVap(&cell, w.p, w.T, y);
        const std::string at = std::to_string(w.p) + " Pa, " + std::to_string(w.T) + " K";
        EXPECT_LT(rel(rho, w.rho), b.rho) << at;
        EXPECT_LT(rel(h, w.h), b.h) << at;
        EXPECT_LT(rel(a, w.w), b.a) << at;
        EXPECT_LT(rel(cp, w.cp), w.T - Ts < 100 ? b.cp_near : cp_far) << at;
    }
    EXPECT_TRUE(lines_besides_transport_range().empty()) << host.log_text();
}

// cp and the speed of sound stay positive (and the speed of sound below
// its cap of 2000 m/s) over a dense grid of superheated states, the range
// from saturation to 1000 K at every pressure from 800 Pa to 10 MPa.
TEST_F(SuperheatedSteam, HeatCapacityAndSoundSpeedArePositive) {
    const double* t = VaporTablesOf(&host, rec(0), 0);
    ASSERT_NE(t, nullptr);
    int states = 0;
    for (int k = 0; k <= 60; ++k) {
        const double p = 800 * std::pow(1e7 / 800, k / 60.0);
        double Ts, unused;
        TsatP(t, p, &Ts, &unused);
        for (double T = Ts + 0.01; T <= 1000; T += 3.7, ++states) {
            const double cp = media.CpVap(&cell, p, T, y, 0), a = media.SoundSpeedVap(&cell, p, T, y);
            ASSERT_GT(cp, 1000) << p << " Pa, " << T << " K";
            ASSERT_GT(a, 100) << p << " Pa, " << T << " K";
            ASSERT_LT(a, 2000) << p << " Pa, " << T << " K";
        }
    }
    EXPECT_GT(states, 5000);
}

TEST(WaterTransport, CorrelationsAtTheirPoints) {
    struct Case {
        double (*f)(double);
        double T, expected;
    };
    const Case cases[] = {
        {WaterMuLiquid, 288.15, 0.5 * (1298 + 999.3) * 1e-6}, {WaterMuVapour, 373.15, 12.27e-6},
        {WaterMuLiquid, 583.15, 82.1e-6},    {WaterMuVapour, 643.15, 23.2e-6},
        {WaterLambdaLiquid, 273.15, 0.5664}, {WaterLambdaLiquid, 583.15, 0.5291},
        {WaterLambdaVapour, 273.15, 0.015119}, {WaterLambdaVapour, 546.3, 0.015119 * std::pow(2.0, 1.48)},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.f(c.T), c.expected, 1e-12 * c.expected + 1e-18) << c.T;
}

// Beyond their tables the correlations follow the trend of their ends,
// against IAPWS: saturated liquid up to near the critical point (where the
// liquid's viscosity falls steeply: 12 % at 640 K), vapour at 1 kPa from
// 300 K to 1000 K; the liquid's values stop at the critical temperature.
TEST(WaterTransport, CorrelationsBeyondTheirTablesAgainstIapws) {
    std::vector<std::string> args{std::string(TARNVALE_SOURCE_DIR) + "/tests/media/water_transport.py", "liquid"};
    const std::vector<double> liquid = {600, 620, 640}, vapour = {300, 330, 700, 800, 1000};
    for (double T : liquid) args.push_back(std::to_string(T));
    args.push_back("vapour");
    for (double T : vapour) args.push_back(std::to_string(T));
    const auto r = testsupport::run_program("/usr/bin/python3", args);
    ASSERT_EQ(r.exit_code, 0) << "python3-iapws is needed (tools/debian-packages.txt): " << r.err;
    std::istringstream in(r.out);
    for (std::size_t k = 0; k < liquid.size() + vapour.size(); ++k) {
        double T, mu, lambda;
        ASSERT_TRUE(in >> T >> mu >> lambda);
        if (k < liquid.size()) {
            EXPECT_NEAR(WaterMuLiquid(T), mu, (T > 630 ? 0.12 : 0.10) * mu) << T;
            EXPECT_NEAR(WaterLambdaLiquid(T), lambda, 0.07 * lambda) << T;
        } else {
            EXPECT_NEAR(WaterMuVapour(T), mu, 0.035 * mu) << T;
        }
    }
    EXPECT_EQ(WaterMuLiquid(700), WaterMuLiquid(647.096));
    EXPECT_EQ(WaterLambdaLiquid(700), WaterLambdaLiquid(647.096));
    EXPECT_GT(WaterMuVapour(20), 0);
}

// Inside the range the medium's documentation states, against IAPWS: the
// saturated liquid from 273.16 K to 583.15 K within 2 %, steam at 1 kPa and
// 0.1 MPa from 373.15 K to 643.15 K within 1 % (viscosity) and 5.5 %
// (conductivity).
TEST(WaterTransport, CorrelationsInsideTheirStatedRangeAgainstIapws) {
    struct Set {
        const char* phase;  // the script's word
        std::vector<double> T;
        double mu_tol, lambda_tol;
    };
    std::vector<double> steam;
    for (double T = kWaterVapourTransportFrom; T <= kWaterVapourTransportTo; T += 15) steam.push_back(T);
    std::vector<double> liquid{273.16};
    for (double T = 280; T <= kWaterLiquidTransportTo + 0.01; T += 15) liquid.push_back(T);
    liquid.push_back(kWaterLiquidTransportTo);
    const Set sets[] = {
        {"liquid", liquid, 0.02, 0.02}, {"vapour", steam, 0.01, 0.055}, {"vapour=1e5", steam, 0.01, 0.055}};
    std::vector<std::string> args{std::string(TARNVALE_SOURCE_DIR) + "/tests/media/water_transport.py"};
    for (const Set& set : sets) {
        args.push_back(set.phase);
        for (const double T : set.T) args.push_back(std::to_string(T));
    }
    const auto r = testsupport::run_program("/usr/bin/python3", args);
    ASSERT_EQ(r.exit_code, 0) << "python3-iapws is needed (tools/debian-packages.txt): " << r.err;
    std::istringstream in(r.out);
    for (const Set& set : sets) {
        const bool is_liquid = std::string(set.phase) == "liquid";
        for (std::size_t k = 0; k < set.T.size(); ++k) {
            double T, mu, lambda;
            ASSERT_TRUE(in >> T >> mu >> lambda);
            const double my_mu = is_liquid ? WaterMuLiquid(T) : WaterMuVapour(T);
            const double my_lambda = is_liquid ? WaterLambdaLiquid(T) : WaterLambdaVapour(T);
            EXPECT_NEAR(my_mu, mu, set.mu_tol * mu) << set.phase << " " << T;
            EXPECT_NEAR(my_lambda, lambda, set.lambda_tol * lambda) << set.phase << " " << T;
        }
    }
}

// A state outside the correlations' range is warned of once per media
// object and phase, whichever operation meets it first.
TEST_F(GasVapourMedium, StatesOutsideTheTransportRangeAreWarnedOfOncePerMediaObject) {
    auto warnings = [&](const char* phase) {
        int n = 0;
        for (const auto& line : host.lines)
            n += line.rfind(std::string("Warning 3003: water transport properties: the ") + phase, 0) == 0;
        return n;
    };
    // Humid air above its dew point at 420 K: both correlations in range.
    media.MuVap(&cell, 1e5, 420, y, 0);
    media.PrVap(&cell, 1e5, 420, y, 0);
    EXPECT_TRUE(host.lines.empty()) << host.log_text();
    // Vapour at 330 K, below the vapour's range: one warning, however often.
    for (int k = 0; k < 3; ++k) {
        media.MuVap(&cell, 1e5, 330 - k, y, 0);
        media.PrVap(&cell, 1e5, 330 - k, y, 0);
    }
    double out[9];
    media.PropsPTVap(&cell, 1e5, 320, y, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5], &out[6], &out[7],
                     &out[8]);
    EXPECT_EQ(warnings("vapour at T = 330 K"), 1) << host.log_text();
    EXPECT_EQ(host.lines.size(), 1u) << host.log_text();
    // At 620 K the liquid correlations leave their range: one more, of the liquid.
    media.MuVap(&cell, 1e7, 620, y, 0);
    media.PrVap(&cell, 1e7, 621, y, 0);
    EXPECT_EQ(warnings("liquid at T = 620 K"), 1) << host.log_text();
    EXPECT_EQ(host.lines.size(), 2u) << host.log_text();
    // Another media object warns again.
    CMediaProp other(&host);
    WaterTransportRangeCheck(&host, other.water_transport_warnings(), 300, 0, 0.5);
    EXPECT_EQ(warnings("vapour at T = 300 K"), 1) << host.log_text();
    // A share of zero is not a use.
    WaterTransportRangeCheck(&host, other.water_transport_warnings(), 700, 0, 0.5);
    EXPECT_EQ(host.lines.size(), 3u) << host.log_text();
}

// ---------------------------------------------------------------- vapour fraction

TEST_F(GasVapourMedium, VapourFractionInEquilibrium) {
    const double p = 1e5, Yg = 0.9, Mv = water::kMolarMass, Mg = kAirMolarMass;
    // Saturated humid air at 310 K: the saturation pressure's humidity.
    const double ps = media.PsatVap(&rec(0), 310, Yg);
    double dT, dp;
    EXPECT_NEAR(Yv(p, 310, Yg, &dT, &dp), ps * Yg * Mv / (Mg * (p - ps)), 1e-12);
    const double h = 1e-3;
    EXPECT_LT(rel(dT, (Yv(p, 310 + h, Yg) - Yv(p, 310 - h, Yg)) / (2 * h)), 1e-3);
    EXPECT_LT(rel(dp, (Yv(p + 1, 310, Yg) - Yv(p - 1, 310, Yg)) / 2), 1e-5);
    // Above the dew point all of it is vapour; with no condensable, none.
    EXPECT_EQ(Yv(p, 340, Yg, &dT, &dp), 1 - Yg);
    EXPECT_EQ(dT, 0);
    EXPECT_EQ(Yv(p, 300, 1.0, &dT, &dp), 0);
    EXPECT_EQ(dp, 0);
    // At high pressure below the limit temperature, all of it condensed.
    EXPECT_EQ(Yv(3e6, 290, Yg), 0);
    EXPECT_DOUBLE_EQ(media.GasVolumeFraction(&rec(0), p, 340, Yg), 1.0);
}

// Dry air: an ideal gas of cp 1000 J/(kg K).
TEST_F(GasVapourMedium, DryAirIsAnIdealGas) {
    sd.GasFraction = 1.0;
    const double p = 1e5, T = 320, R = kR / kAirMolarMass;
    EXPECT_NEAR(media.RhoVap(&cell, p, T, y), p / (R * T), 1e-9);
    EXPECT_NEAR(media.EnthalpyVap(&cell, p, T, y, 0), 1000 * T, 1e-6);
    EXPECT_NEAR(media.CpVap(&cell, p, T, y, 0), 1000, 1e-9);
    EXPECT_NEAR(media.SoundSpeedVap(&cell, p, T, y), std::sqrt(1000 * R * T / (1000 - R)), 1e-6);
    EXPECT_NEAR(media.TBetaVap(&cell, p, T, y), 1, 1e-12);
    EXPECT_EQ(media.InvMolarMassVap(&cell, p, T, y, 0), 0);
}

TEST_F(GasVapourMedium, PropertySetAgreesWithTheSingleOperations) {
    const double p = 1e5, T = 310;
    double rho, h, e, cp, gamma, M, a, mu, Pr;
    media.PropsPTVap(&cell, p, T, y, &rho, &h, &e, &cp, &gamma, &M, &a, &mu, &Pr);
    EXPECT_DOUBLE_EQ(rho, media.RhoVap(&cell, p, T, y));
    EXPECT_DOUBLE_EQ(h, media.EnthalpyVap(&cell, p, T, y, 0));
    EXPECT_DOUBLE_EQ(e, h - p / rho);
    EXPECT_DOUBLE_EQ(cp, media.CpVap(&cell, p, T, y, 0));
    EXPECT_DOUBLE_EQ(a, media.SoundSpeedVap(&cell, p, T, y));
    EXPECT_EQ(gamma, 1);
    EXPECT_EQ(M, 1);
    const double yv = Yv(p, T, 0.9);
    EXPECT_DOUBLE_EQ(mu, yv * WaterMuVapour(T) + (1 - yv) * WaterMuLiquid(T));
    EXPECT_GT(a, 0);
    EXPECT_LE(a, 2000);
}

// The temperature from the enthalpy: in the two-phase range, above the dew
// point, and at high pressure with everything condensed; at most T90.
TEST_F(GasVapourMedium, EnergyEquationInvertsTheEnthalpy) {
    struct Case {
        double p, T;
    };
    for (const Case& c : {Case{1e5, 300}, Case{1e5, 315}, Case{1e5, 330}, Case{1e5, 365}, Case{3e6, 300},
                          Case{3e6, 450}}) {
        const double h = media.EnthalpyVap(&cell, c.p, c.T, y, 0);
        EXPECT_NEAR(media.TempHVap(&cell, c.p, h, y), c.T, 0.05) << c.p << " " << c.T;
    }
    double Ts, unused;
    TsatP(t, 1e5, &Ts, &unused);
    const double T90 = Ts - TableLookupLnP(1e5, t, kVapDT90);
    const double h90 = media.EnthalpyVap(&cell, 1e5, T90, y, 0);
    EXPECT_EQ(media.TempHVap(&cell, 1e5, h90 + 1e4, y), T90);
    EXPECT_EQ(media.TempHVap(&cell, 1e5, h90 + 1e6, y), T90);
    // With kinetic and further terms.
    const double K = 1e3, F = 200, G = 5e3, E = 4e5;
    double rho = 0, T = 0;
    media.RhoTVap(&cell, E, 1e5, 0, y, K, F, G, 0, 305, &rho, &T);
    const double v = 1 / rho;
    EXPECT_LT(std::fabs(media.EnthalpyVap(&cell, 1e5, T, y, 0) + 0.5 * K * v * v + F * v + G - E), 1e-3 * E);
    EXPECT_DOUBLE_EQ(media.RhoH0Vap(&cell, 1e5, T, y, 7.0),
                     media.RhoVap(&cell, 1e5, T, y) * media.EnthalpyVap(&cell, 1e5, T, y, 0) +
                         7.0 / media.RhoVap(&cell, 1e5, T, y));
}

TEST(GasVapourTables, ConcurrentFirstUsesBuildOnce) {
    struct Host : CondensableFixture {
        void TestBody() override {}
        using CondensableFixture::host;
        using CondensableFixture::make_water;
        using CondensableFixture::rec;
        using CondensableFixture::TearDown;
    } f;
    f.make_water(1, 500, 5);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&] {
            const double* t = VaporTablesOf(&f.host, f.rec(0), 0.5);
            if (!t || t[kVapTsatGuess + 1000] == 0) ++wrong;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(f.host.live_blocks_with_tag(1426), 1);
    f.TearDown();
}

} // namespace
