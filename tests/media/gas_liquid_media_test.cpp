// Ideal-gas mixtures, incompressible, compressible and non-Newtonian
// liquids: closed forms of the ideal gas and the state equations, and the
// temperature searches checked by putting their results back into the
// equations they solve.
#include <cmath>
#include <vector>

#include "tests/media/media_fixture.h"

namespace {

constexpr double kRu = 8.3144;
const std::string k3002 = "Warning 3002: Inconsistent physical parameters!\n";
const std::string k3003 = "Warning 3003: Inconsistent thermodynamics!\n";

double rel(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

// ---------------------------------------------------------------- ideal gas

// 70 % of a diatomic gas (M 0.028, gamma 1.4) and 30 % of a monatomic one
// (M 0.040, gamma 5/3), each with the cp its gamma implies.
class GasMedium : public MediaFixture {
protected:
    double y[2] = {0.7, 0.3};
    double R = 0, cp = 0;
    void SetUp() override {
        make(2, 0, 1);
        const double M[2] = {0.028, 0.040}, gamma[2] = {1.4, 5.0 / 3};
        for (int i = 0; i < 2; ++i) {
            rec(i).MolarMass = M[i];
            rec(i).Gamma = gamma[i];
            rec(i).Cp = gamma[i] * kRu / ((gamma[i] - 1) * M[i]);
            rec(i).Mu = 1.8e-5 + i * 0.4e-5;
            rec(i).Lambda = 0.026 - i * 0.008;
        }
        R = kRu * (0.7 / 0.028 + 0.3 / 0.040);
        cp = 0.7 * rec(0).Cp + 0.3 * rec(1).Cp;
    }
    // A tabulated cp for component 0: the enthalpy is no longer linear in T.
    void tabulate_cp() {
        table(rec(0).CpArray_count, rec(0).CpArrayT, rec(0).CpArray, {200, 500, 1500}, {1000, 1100, 1400});
        media.PrepareSubstances();
    }
    double h(double p, double T) { return media.Enthalpy(&cell, p, T, y, 0); }
};

TEST_F(GasMedium, IdealGasRelationsOfTheMixture) {
    const double p = 2e5, T = 400, gamma = cp / (cp - R);
    EXPECT_NEAR(media.Rho(&cell, p, T, y), p / (R * T), 1e-12);
    EXPECT_NEAR(media.Gamma(&cell, p, T, y, 0), gamma, 1e-12);
    EXPECT_NEAR(media.SoundSpeed(&cell, p, T, y), std::sqrt(gamma * R * T), 1e-9);
    EXPECT_NEAR(media.InvMolarMass(&cell, p, T, y, 1), 0.3 / 0.040, 1e-12);
    EXPECT_EQ(media.InvMolarMass2(&cell, p, T, y, 0), media.InvMolarMass(&cell, p, T, y, 0));
    EXPECT_EQ(media.InvMolarMassFrom(&sd, y, 2), 0);
    EXPECT_NEAR(media.EnergyDensity(&cell, p, T, y), p / (gamma - 1), 1e-6);
    const double e = cp * T - R * T;
    EXPECT_NEAR(media.TempE(&cell, e, T, y), T, 1e-9);
    EXPECT_NEAR(media.PressE(&cell, e, 1.7, y), 1.7 * R * T, 1e-6);
    EXPECT_NEAR(media.PressTRho(&cell, T, 1.7, y), 1.7 * R * T, 1e-6);
    EXPECT_NEAR(media.TempPRho(&cell, 1.7 * R * T, 1.7, y), T, 1e-9);
    EXPECT_NEAR(media.SoundSpeedE(&cell, e, T, y), std::sqrt(gamma * R * T), 1e-9);
    EXPECT_EQ(media.TBetaGas(&cell, 1, 2, y), 1.0);
    EXPECT_TRUE(host.lines.empty());
}

// The ratio of specific heats takes the subdomain's components, also when
// its row lists other records than the first ones of the substance table.
TEST_F(GasMedium, GammaFollowsTheSubdomainRow) {
    ASSERT_TRUE(media.SetSubdomainComponent(0, 0, 1));
    ASSERT_TRUE(media.SetSubdomainComponent(0, 1, 0));
    const double swapped[2] = {0.3, 0.7};
    EXPECT_NEAR(media.Gamma(&cell, 1e5, 300, const_cast<double*>(swapped), 0), cp / (cp - R), 1e-12);
}

TEST_F(GasMedium, PropertySetsFromEachPairOfStateVariablesAgree) {
    const double p = 1.5e5, T = 500;
    double rho, h_, e, c, gamma, M, a, mu, Pr;
    media.PropsPT(&cell, p, T, y, &rho, &h_, &e, &c, &gamma, &M, &a, &mu, &Pr);
    EXPECT_NEAR(rho, p / (R * T), 1e-12);
    EXPECT_NEAR(h_, cp * T, 1e-6);
    EXPECT_NEAR(e, h_ - p / rho, 1e-6);
    EXPECT_NEAR(M, 1 / (0.7 / 0.028 + 0.3 / 0.040), 1e-15);
    EXPECT_NEAR(gamma, cp / (cp - R), 1e-12);
    EXPECT_NEAR(a, std::sqrt(gamma * R * T), 1e-9);
    const double w0 = 0.7 / 0.028, w1 = 0.3 / 0.040;
    const double mu0 = (w0 * rec(0).Mu + w1 * rec(1).Mu) / (w0 + w1);
    const double lambda0 = (w0 * rec(0).Lambda + w1 * rec(1).Lambda) / (w0 + w1);
    EXPECT_NEAR(mu, mu0, 1e-15);
    EXPECT_NEAR(Pr, mu0 * cp / lambda0, 1e-12);

    double p2, T2, out[8];
    media.PropsRhoT(&cell, rho, T, y, &p2, out, out + 1, out + 2, out + 3, out + 4, out + 5, out + 6, out + 7);
    EXPECT_NEAR(p2, p, 1e-6);
    EXPECT_NEAR(out[5], a, 1e-9);
    media.PropsRhoP(&cell, rho, p, y, &T2, out, out + 1, out + 2, out + 3, out + 4, out + 5, out + 6, out + 7);
    EXPECT_NEAR(T2, T, 1e-9);
    EXPECT_NEAR(out[0], h_, 1e-6);
}

TEST_F(GasMedium, TemperatureFromEnthalpyInvertsTheEnthalpy) {
    tabulate_cp();
    for (double T : {250.0, 650.0, 1800.0}) EXPECT_LT(rel(media.TempH(&cell, 3e5, h(3e5, T), y), T), 2e-5) << T;
    EXPECT_TRUE(host.lines.empty());
}

// A cp that changes sign gives an enthalpy with a maximum; a larger enthalpy
// has no temperature, and the search falls back to 300 K.
TEST_F(GasMedium, TemperatureWithoutSolutionFallsBackTo300K) {
    table(rec(0).CpArray_count, rec(0).CpArrayT, rec(0).CpArray, {200, 400}, {1000, -1000});
    table(rec(1).CpArray_count, rec(1).CpArrayT, rec(1).CpArray, {200, 400}, {1000, -1000});
    media.PrepareSubstances();
    EXPECT_EQ(media.TempH(&cell, 1e5, 1e9, y), 300.0);
    EXPECT_EQ(log_count(k3002), 1);
    EXPECT_EQ(host.lines.size(), 1u);
}

// With constant cp the density comes from the closed form; a start
// temperature at the solution returns it without iterating.
TEST_F(GasMedium, EnergyEquationClosedFormAtConstantCp) {
    const double p = 1e5, T = 420;
    double rho = 0, t = 0;
    media.RhoT(&cell, cp * T, p, 0, y, 0, 0, 0, 1.0, T, &rho, &t);
    EXPECT_NEAR(rho, p / (R * T), 1e-12);
    EXPECT_NEAR(t, T, 1e-9);
    // Kinetic and further terms: the pair satisfies the energy equation.
    const double K = 2e4, F = 3e3, G = -5e3, E = 5e5;
    media.RhoT(&cell, E, p, 0, y, K, F, G, 1.0, 300, &rho, &t);
    EXPECT_NEAR(h(p, t) + K / (2 * rho * rho) + F / rho + G, E, 1e-6 * E);
    EXPECT_NEAR(rho, p / (R * t), 1e-9);
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(GasMedium, EnergyEquationsWithATabulatedCpAreIterated) {
    tabulate_cp();
    const double p = 3e5, K = 1e4, F = 2e3, G = 1e4, E = 7e5;
    double rho = 0, t = 0;
    media.RhoT(&cell, E, p, 0, y, K, F, G, 1.0, 300, &rho, &t);
    EXPECT_LT(rel(h(p, t) + K / (2 * rho * rho) + F / rho + G, E), 1e-5);
    double out[8];
    media.PropsEnergy(&cell, E, p, 0, y, K, F, 300, &rho, &t, out, out + 1, out + 2, out + 3, out + 4, out + 5);
    EXPECT_LT(rel(h(p, t) + K / (2 * rho * rho) + F / rho, E), 1e-5);
    EXPECT_NEAR(out[0], media.Cp(&cell, p, t, y, 0), 1e-9);
    // (e, rho): e = h - R T at the result, p = rho R T.
    double pOut = 0;
    media.PropsERho(&cell, 2.5e5, 1.3, y, 300, &pOut, &t, out, out + 1, out + 2, out + 3, out + 4, out + 5);
    EXPECT_LT(rel(h(1e5, t) - R * t, 2.5e5), 1e-5);
    EXPECT_NEAR(pOut, 1.3 * R * t, 1e-6 * pOut);
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(GasMedium, NegativeDiscriminantIsReportedAndTheIterationGoesOn) {
    const double p = 1e5, T0 = 300, E = cp * 350;
    double rho = 0, t = 0;
    media.RhoT(&cell, E, p, 0, y, -1e13, 0, 0, 1.0, T0, &rho, &t);
    EXPECT_EQ(log_count("Function RhoT(): Discriminant for Cp=const in ideal gas case < 0: nCV=17\n"), 1);
    EXPECT_NEAR(rho, p / (R * t), 1e-9);
}

// ---------------------------------------------------------------- incompressible liquid

class LiquidMedium : public MediaFixture {
protected:
    double y[2] = {1.0, 0.0};
    void SetUp() override {
        make(1, 100, 2);
        rec(0).Rho = 998;
        rec(0).Cp = 4180;
        rec(0).Mu = 1e-3;
        rec(0).Lambda = 0.6;
    }
    // 100-point tables of a constant second derivative of v.
    void curvature(double c2) {
        std::vector<double> T(100), v(100), zero(100, 0.0), c(100, c2);
        for (int j = 0; j < 100; ++j) T[j] = 250 + j * 2.0, v[j] = 1.0 / 998;
        rec(0).VArrayT = block(T);
        rec(0).VArray = block(v);
        rec(0).VArraySlope = block(zero);
        rec(0).VArrayCurv = block(c);
    }
    double h(double p, double T) { return media.Enthalpy(&cell, p, T, y, 0); }
};

TEST_F(LiquidMedium, DensityOfAMixtureAddsSpecificVolumes) {
    EXPECT_DOUBLE_EQ(media.RhoLiquid(&cell, 1e5, 300, y), 998);
    double rho, h_, e, c, gamma = -1, M = -1, a = -1, mu, Pr;
    media.PropsPTLiquid(&cell, 2e5, 300, y, &rho, &h_, &e, &c, &gamma, &M, &a, &mu, &Pr);
    EXPECT_DOUBLE_EQ(rho, 998);
    EXPECT_DOUBLE_EQ(h_, 4180 * 300.0);
    EXPECT_DOUBLE_EQ(e, h_ - 2e5 / 998);
    EXPECT_EQ(gamma, 0);
    EXPECT_EQ(M, 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(mu, 1e-3);
    EXPECT_DOUBLE_EQ(Pr, 1e-3 * 4180 / 0.6);
}

TEST_F(LiquidMedium, TwoLiquidsWithATabulatedDensity) {
    // Rebuild as two components, the second with a linear density table.
    adapter.reset();
    make(2, 100, 2);
    rec(0).Rho = 1000;
    rec(1).Rho = 800;
    rec(1).SubstModel = 100;
    table(rec(1).RhoArray_count, rec(1).RhoArrayT, rec(1).RhoArray, {280, 380}, {800, 700});
    media.PrepareSubstances();
    double mix[2] = {0.4, 0.6};
    // Two density points: v is linear between 1/800 and 1/700.
    const double v1 = 1.0 / 800 + (1.0 / 700 - 1.0 / 800) * 0.5;
    EXPECT_NEAR(media.RhoLiquid(&cell, 1e5, 330, mix), 1 / (0.4 / 1000 + 0.6 * v1), 1e-9);
}

TEST_F(LiquidMedium, PressureCorrectionOfCp) {
    sd.CpPressureCorr = 1;
    curvature(1e-8);
    EXPECT_EQ(media.CpLiquid(&cell, 101325, 300, y, 0), 4180);
    EXPECT_NEAR(media.CpLiquid(&cell, 101325 + 1e6, 300, y, 0), 4180 - 300 * 1e6 * 1e-8, 1e-9);
    EXPECT_TRUE(host.lines.empty());
    // More than a tenth of cp: 0.9 cp with the warning, and the error first
    // when the corrected cp would be negative.
    const std::string warning = "Warning 3003: Inconsistent thermodynamics: too large pressure correction of Cp\n";
    std::fill(rec(0).VArrayCurv, rec(0).VArrayCurv + 100, 1e-7);
    EXPECT_DOUBLE_EQ(media.CpLiquid(&cell, 101325 + 2e7, 300, y, 0), 0.9 * 4180);
    EXPECT_EQ(host.lines, std::vector<std::string>{warning});
    host.clear_log();
    std::fill(rec(0).VArrayCurv, rec(0).VArrayCurv + 100, 1e-6);
    EXPECT_DOUBLE_EQ(media.CpLiquid(&cell, 101325 + 2e7, 300, y, 0), 0.9 * 4180);
    EXPECT_EQ(host.lines, (std::vector<std::string>{"ERROR: Inconsistent thermodynamics: Cp<0 ! \n", warning}));
    // Without the switch, or for another model code, no correction.
    sd.ModelCode = 600;
    EXPECT_EQ(media.CpLiquid(&cell, 101325 + 2e7, 300, y, 0), 4180);
}

TEST_F(LiquidMedium, EnergyEquationsOfTheLiquid) {
    table(rec(0).CpArray_count, rec(0).CpArrayT, rec(0).CpArray, {250, 450}, {4200, 4400});
    media.PrepareSubstances();
    EXPECT_LT(rel(media.TempHLiquid(&cell, 1e5, h(1e5, 333), y), 333), 2e-5);
    const double p = 1e5, K = 50, F = 100, G = 2e3, E = 1.5e6;
    double rho = 0, t = 0;
    media.RhoTLiquid(&cell, E, p, 0, y, K, F, G, 0, 300, &rho, &t);
    EXPECT_LT(rel(h(p, t) + K / (2 * rho * rho) + F / rho + G, E), 1e-5);
    double out[6];
    media.PropsEnergyLiquid(&cell, E, p, 0, y, K, F, 300, &rho, &t, out, out + 1, out + 2, out + 3, out + 4,
                            out + 5);
    EXPECT_LT(rel(h(p, t) + K / (2 * rho * rho) + F / rho, E), 1e-5);
    EXPECT_EQ(out[1], 0);  // gamma
    EXPECT_EQ(out[3], 0);  // speed of sound
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(LiquidMedium, EnthalpyFallingWithTemperatureStopsTheIteration) {
    rec(0).Cp = -4180;
    double rho = 0, t = 0;
    media.RhoTLiquid(&cell, 1e6, 1e5, 0, y, 0, 0, 0, 0, 310, &rho, &t);
    EXPECT_EQ(t, 310);
    EXPECT_DOUBLE_EQ(rho, 998);
    EXPECT_EQ(host.lines, std::vector<std::string>{k3003});
}

// ---------------------------------------------------------------- compressible liquid

class CompressibleLiquid : public MediaFixture {
protected:
    double y[1] = {1.0};
    void SetUp() override {
        make(1, 600, 3);
        SubstanceRecord& r = rec(0);
        r.Rho = 1000;
        r.CompLiqP0 = 1e5;
        r.CompLiqB.value = 3e8;
        r.CompLiqC.value = 0.09;
        r.CompLiqN.value = 7;
        r.Cp = 4000;
        r.Mu = 1e-3;
        r.Lambda = 0.6;
    }
    double rho(double p, double T) { return media.RhoComp(&cell, p, T, y); }
};

TEST_F(CompressibleLiquid, StateEquationsGiveTheReferenceDensityAtTheReferencePressure) {
    for (int type : {0, 1}) {
        rec(0).StateEquationType = type;
        EXPECT_DOUBLE_EQ(rho(1e5, 300), 1000) << type;
    }
    const double X = (1e7 + 3e8) / (3e8 + 1e5);
    rec(0).StateEquationType = 0;
    EXPECT_NEAR(rho(1e7, 300), 1000 / (1 - 0.09 * std::log(X)), 1e-9);
    rec(0).StateEquationType = 1;
    EXPECT_NEAR(rho(1e7, 300), 1000 * std::pow(X, 1.0 / 7), 1e-9);
}

// With no temperature dependence, c^2 = dp/drho at constant T.
TEST_F(CompressibleLiquid, SpeedOfSoundIsTheSlopeOfTheStateEquation) {
    for (int type : {0, 1}) {
        rec(0).StateEquationType = type;
        const double p = 5e6, dp = 1e3;
        state[4] = rho(p, 300);
        const double slope = 2 * dp / (rho(p + dp, 300) - rho(p - dp, 300));
        EXPECT_LT(rel(media.SoundSpeedComp(&cell, p, 300, y), std::sqrt(slope)), 1e-6) << type;
    }
    rec(0).StateEquationType = 4;
    EXPECT_EQ(media.SoundSpeedComp(&cell, 5e6, 300, y), 0);
    EXPECT_EQ(host.lines, std::vector<std::string>{"Error: .\\m_liquid_comp.c(367) wrong StateEquationType\n"});
}

TEST_F(CompressibleLiquid, TemperatureSearchesOnTheirBracket) {
    table(rec(0).CpArray_count, rec(0).CpArrayT, rec(0).CpArray, {250, 450}, {4000, 4400});
    media.PrepareSubstances();
    const double p = 2e6;
    EXPECT_NEAR(media.TempHComp(&cell, p, media.Enthalpy(&cell, p, 345.6, y, 0), y), 345.6, 1e-5);
    const double K = 100, F = 50, G = 1e3, E = 1.3e6;
    double r = 0, t = 0;
    media.RhoTComp(&cell, E, p, 0, y, K, F, G, 0, 0, &r, &t);
    const double residual = media.Enthalpy(&cell, p, t, y, 0) + K / (2 * r * r) + F / r + G - E;
    EXPECT_LT(std::fabs(residual), 4400 * 1e-3);
    EXPECT_DOUBLE_EQ(r, rho(p, t));
    EXPECT_TRUE(host.lines.empty());
    // An enthalpy beyond what 5000 K reaches: the nearer end, with a warning.
    EXPECT_EQ(media.TempHComp(&cell, p, 1e12, y), 5000);
    EXPECT_EQ(host.lines, std::vector<std::string>{k3002});
}

TEST_F(CompressibleLiquid, ExpansionIsAOneKelvinDifference) {
    // rho0 linear in T: 1000 at 300 K, 999.5 at 301 K.
    table(rec(0).RhoArray_count, rec(0).RhoArrayT, rec(0).RhoArray, {300, 400}, {1000, 950});
    EXPECT_NEAR(media.TBetaComp(&cell, 1e5, 300, y), 0.5 * 300 / 1000, 1e-12);
}

TEST_F(CompressibleLiquid, PropertySetWritesZeroForWhatTheLiquidDoesNotDefine) {
    rec(0).StateEquationType = 0;
    state[4] = rho(2e6, 300);
    double r, h, e = -1, c, gamma = -1, M = -1, a, mu, Pr;
    media.PropsPTComp(&cell, 2e6, 300, y, &r, &h, &e, &c, &gamma, &M, &a, &mu, &Pr);
    EXPECT_EQ(r, rho(2e6, 300));
    EXPECT_EQ(e, 0);
    EXPECT_EQ(gamma, 0);
    EXPECT_EQ(M, 0);
    EXPECT_EQ(c, 4000);
    EXPECT_EQ(a, media.SoundSpeedComp(&cell, 2e6, 300, y));
    EXPECT_EQ(mu, 1e-3);
    EXPECT_DOUBLE_EQ(Pr, 1e-3 * 4000 / 0.6);
}

// ---------------------------------------------------------------- non-Newtonian liquid

class NonNewtonianLiquid : public MediaFixture {
protected:
    void SetUp() override {
        make(1, 400, 6);
        sd.iSpecies = 5;
        sd.iTemperature = 6;
        sd.iNNViscosity = 7;
        sd.PRef = 1e5;
        state[4] = 1100;  // cell density
        state[5] = 1100;  // partial density of the one component
        state[6] = 300;   // temperature
        rec(0).Rho = 1100;
        rec(0).Cp = 3000;
        rec(0).Lambda = 0.5;
    }
    double mu(double rate) { return media.MuShearRate(&cell, rate, 0, 0); }
};

TEST_F(NonNewtonianLiquid, ViscosityModels) {
    SubstanceRecord& r = rec(0);
    struct Case {
        const char* what;
        int model;
        double flowIndex, rate, expected;
    };
    r.NNConsistency.value = 2;
    r.NNYieldStress.value = 10;
    r.NNMu0.value = 5;
    r.NNMuInf.value = 0.1;
    r.NNTimeConst.value = 2;
    r.NNMu0On = r.NNMuInfOn = 1;
    const Case cases[] = {
        {"Herschel-Bulkley", 0, 0.5, 4, 2 * 0.5 + 10 / 4.0},
        {"Herschel-Bulkley capped", 0, 0.5, 1e-6, 1000 * 2.0},
        {"power law", 1, 0.5, 4, 1},
        {"power law at mu0", 1, 0.5, 0.01, 5},
        {"power law at mu_inf", 1, 0.5, 1e6, 0.1},
        {"power law at rest", 1, 0.5, 0, 5},
        {"Carreau", 2, 0.5, 1, 0.1 + 4.9 * std::pow(5.0, -0.25)},
        {"no formula: consistency", 3, 0.5, 4, 2},
    };
    for (const Case& c : cases) {
        r.ViscosityModel = c.model;
        r.NNFlowIndex = c.flowIndex;
        EXPECT_NEAR(mu(c.rate), c.expected, 1e-12 * c.expected) << c.what;
    }
    // Shear-thickening: mu0 is a lower and mu_inf an upper bound.
    r.ViscosityModel = 1;
    r.NNFlowIndex = 2;
    r.NNMu0.value = 0.5;
    r.NNMuInf.value = 50;
    EXPECT_DOUBLE_EQ(mu(0.1), 0.5);
    EXPECT_DOUBLE_EQ(mu(10), 20);
    EXPECT_DOUBLE_EQ(mu(100), 50);
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(NonNewtonianLiquid, CrossWlfAndLogarithmicModels) {
    SubstanceRecord& r = rec(0);
    r.ViscosityModel = 4;
    r.NNFlowIndex = 0.3;
    const double D1 = 1e4, D2 = 263.15, D3 = 1e-7, A1 = 20, A2 = 51.6, tau = 1e5;
    double coef[5] = {D1, D2, D3, A1, A2};
    std::copy(coef, coef + 5, r.NNCoef);
    r.NNValue1 = tau;
    const double p = state[0] + sd.PRef, Ts = D2 + D3 * p;
    const double eta0 = D1 * std::exp(-A1 * (300 - Ts) / (A2 + D3 * p + 300 - Ts));
    EXPECT_NEAR(mu(10), eta0 / (1 + std::pow(eta0 * 10 / tau, 0.7)), 1e-12 * eta0);
    state[6] = 250;  // below T*: eta0 = D1
    EXPECT_NEAR(mu(10), D1 / (1 + std::pow(D1 * 10 / tau, 0.7)), 1e-9);

    r.ViscosityModel = 5;
    const double k[6] = {1, -0.5, 0.01, -0.002, 0.0001, 1e-6};
    std::copy(k, k + 6, r.NNCoef + 5);
    r.NNLogOn = 1;
    r.NNMinShearRate = 1;
    const double T = 250, t = std::log(20.0);
    EXPECT_NEAR(mu(20), std::exp(k[0] + k[1] * t + k[2] * t * t + k[3] * T + k[4] * t * T + k[5] * T * T), 1e-12);
    EXPECT_NEAR(mu(0.1), std::exp(k[0] + k[3] * T + k[5] * T * T), 1e-12);  // raised to the minimum rate
}

TEST_F(NonNewtonianLiquid, PolynomialModelIsCappedAndClamped) {
    SubstanceRecord& r = rec(0);
    r.ViscosityModel = 6;
    r.NNPolyKind = 1;
    std::fill(r.NNCoef, r.NNCoef + 11, 0.0);
    r.NNCoef[0] = 30;  // w >= 23.026
    EXPECT_EQ(mu(5), 1e10);
    // w = 1 + 2 t - 0.5 t^2 (a2 < 0): the rate is raised to the vertex exp(2).
    r.NNCoef[0] = 1;
    r.NNCoef[1] = 2;
    r.NNCoef[2] = -0.5;
    EXPECT_NEAR(mu(1), std::exp(1 + 2 * 2 - 0.5 * 4), 1e-12);
    EXPECT_NEAR(mu(std::exp(3.0)), std::exp(1 + 6 - 4.5), 1e-9);
}

TEST_F(NonNewtonianLiquid, TabulatedCurves) {
    SubstanceRecord& r = rec(0);
    r.ViscosityModel = 6;
    r.NNPolyKind = 0;
    r.NNCurveT_count = 2;
    r.NNCurveT = block({300, 400});
    r.NNCurveA = block({1, 10, 100, 1, 100});  // shear rates
    r.NNCurveB = block({10, 5, 2, 4, 1});      // viscosities
    // Point counts of the two curves, and a sentinel after them that no
    // look-up may reach.
    r.NNCurveIdx = substra::copy_to_host(&host, std::vector<int>{3, 2, 1000000}, substra::kTagItemVector);
    struct Case {
        double T, rate, expected;
    };
    const Case cases[] = {
        {250, 10, 5},                       // below the first temperature: the first curve
        {300, 5.5, 7.5},                    // on a curve: linear in the rate
        {300, 100, 2},                      // the last point of a curve
        {300, 1000, 2},                     // beyond it
        {450, 100, 1},                      // above the last temperature: the last curve
        {350, 1, 7},                        // between the curves: linear in T
        {350, 0.5, 7},                      // below both curves' first rates
    };
    for (const Case& c : cases) {
        state[6] = c.T;
        EXPECT_NEAR(mu(c.rate), c.expected, 1e-12) << c.T << " " << c.rate;
    }
    // A temperature that compares with nothing stays between the curves.
    state[6] = std::nan("");
    EXPECT_TRUE(std::isnan(mu(10)));
}

TEST_F(NonNewtonianLiquid, StoredViscosityAndMixtures) {
    double y[2] = {1, 0};
    state[7] = 0.25;
    EXPECT_EQ(media.MuNonNewton(&cell, 1, 2, y, 0), 0.25);
    EXPECT_DOUBLE_EQ(media.PrNonNewton(&cell, 1e5, 300, y, 0), 3000 * 0.25 / 0.5);
    EXPECT_TRUE(host.lines.empty());
    state[7] = 0;
    EXPECT_EQ(media.PrNonNewton(&cell, 1e5, 300, y, 0), 0);
    EXPECT_EQ(host.lines, std::vector<std::string>{"Error .\\m_nnmju.c(338): nonnewton viscousity not initialized\n"});
    // One component: its fraction times its viscosity.
    rec(0).ViscosityModel = 3;
    rec(0).NNConsistency.value = 2;
    state[5] = 550;
    EXPECT_DOUBLE_EQ(mu(1), 0.5 * 2);
}

TEST_F(NonNewtonianLiquid, TwoComponentsMixByTheirDensities) {
    adapter.reset();
    make(2, 400, 6);
    for (int i = 0; i < 2; ++i) {
        rec(i).ViscosityModel = 3;
        rec(i).NNConsistency.value = 1 + i;
        rec(i).Rho = 1000 + 200 * i;
    }
    state[4] = 1100;
    state[5] = 550, state[6] = 550;  // partial densities
    sd.iTemperature = 7;
    state[7] = 300;
    const double expected = 1100.0 * 1100 * (0.5 * 1 / (1000.0 * 1000) + 0.5 * 2 / (1200.0 * 1200));
    EXPECT_NEAR(mu(3), expected, 1e-12);
}

} // namespace
