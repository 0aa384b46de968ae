// The one rule of states for the ideal-gas, liquid, compressible-liquid,
// condensable-gas, gas-vapour and non-Newtonian media (the real-gas and
// reacting media have tests of their own): a pressure above 0 and up to
// 100 MPa, a temperature above 0 K, both finite. Each state outside is
// refused by every operation a host calls, through the medium adapter and
// directly, with one logged error that names the operation and the state,
// and no value: the result and every output 0. Low pressures are computed
// at the ideal-gas limit, or refused the same way; a state inside the rule
// never gives a logged error beside a value.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/media/condensable_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kRu = 8.3144;

struct Scene : CondensableFixture {
    void TestBody() override {}
    using CondensableFixture::adapter;
    using CondensableFixture::cell;
    using CondensableFixture::kAirMolarMass;
    using CondensableFixture::host;
    using CondensableFixture::media;
    using CondensableFixture::rec;
    using CondensableFixture::TearDown;
    double y[2] = {0.7, 0.3};
    std::string medium;  // as the messages name it
    int type = 0;

    explicit Scene(int medium_type) : type(medium_type) {
        switch (type) {
        case 1:
            medium = "ideal-gas";
            make(2, 0, 1);
            for (int i = 0; i < 2; ++i) {
                const double M = i ? 0.040 : 0.028, gamma = i ? 5.0 / 3 : 1.4;
                rec(i).MolarMass = M;
                rec(i).Gamma = gamma;
                rec(i).Cp = gamma * kRu / ((gamma - 1) * M);
                rec(i).Mu = 1.8e-5;
                rec(i).Lambda = 0.026;
            }
            break;
        case 2:
        case 6:
            medium = "liquid";
            make(1, type == 2 ? 100 : 400, type);
            y[0] = 1, y[1] = 0;
            rec(0).Rho = 998;
            rec(0).Cp = 4180;
            rec(0).Mu = 1e-3;
            rec(0).Lambda = 0.6;
            sd.iNNViscosity = 7;
            state[7] = 2e-3;
            break;
        case 3:
            medium = "compressible liquid";
            make(1, 600, 3);
            y[0] = 1, y[1] = 0;
            rec(0).Rho = 1000;
            rec(0).CompLiqP0 = 1e5;
            rec(0).CompLiqB.value = 3e8;
            rec(0).CompLiqC.value = 0.09;
            rec(0).Cp = 4000;
            rec(0).Mu = 1e-3;
            rec(0).Lambda = 0.6;
            state[4] = 1000;
            break;
        case 4:
            medium = "condensable-gas";
            make_water(2, 0, 4);
            y[0] = 0.01, y[1] = 0.99;
            sd.iSpecies = 5;
            sd.iCp = 6;
            sd.iNNViscosity = 7;
            state[4] = 1.1;
            state[5] = 0.011;
            state[6] = 1000;
            state[7] = 1.8e-5;
            sd.HumidityOn = 1;
            sd.LimitLiquidOn = 1;
            break;
        default:
            medium = "gas-vapour";
            make_water(1, 500, 5);
            sd.GasFraction = 0.9;
            break;
        }
    }
    ~Scene() { TearDown(); }
};

// One host call at (p, T): every value it hands back.
using Values = std::vector<double>;
struct Call {
    const char* routine;  // the operation its error names
    std::function<Values(Scene&, double p, double T)> at;
};

// The result and n outputs of a call that writes them.
Values with_outputs(int n, const std::function<double(double*)>& f) {
    Values o(static_cast<std::size_t>(n) + 1, -7);
    o[0] = f(o.data() + 1);
    return o;
}
Values set9(const std::function<double(double*)>& f) { return with_outputs(9, f); }

// A call of an operation that fills the property set at (p, T).
using PropsOp = double (CMediaProp::*)(CellData*, double, double, double*, double*, double*, double*, double*, double*,
                                       double*, double*, double*, double*);
Call props_at(const char* routine, PropsOp op) {
    return {routine, [op](Scene& s, double p, double T) {
                return set9([&](double* o) {
                    return (s.media.*op)(&s.cell, p, T, s.y, o, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6, o + 7, o + 8);
                });
            }};
}

// The calls of each medium at a pressure and a temperature.
std::vector<Call> calls_at_pt(int type) {
    auto adapter = [](const char* routine, double (CMediumProp::*op)(CellData*, double, double, double*, int)) {
        return Call{routine, [op](Scene& s, double p, double T) { return Values{(s.adapter.get()->*op)(&s.cell, p, T, s.y, 0)}; }};
    };
    auto adapter4 = [](const char* routine, double (CMediumProp::*op)(CellData*, double, double, double*)) {
        return Call{routine, [op](Scene& s, double p, double T) { return Values{(s.adapter.get()->*op)(&s.cell, p, T, s.y)}; }};
    };
    using M = CMediumProp;
    switch (type) {
    case 1:
        return {adapter("Cp", &M::Cp), adapter("Enthalpy", &M::Enthalpy), adapter("Mu", &M::Viscosity),
                adapter("Pr", &M::Prandtl), adapter4("Rho", &M::Density), adapter4("SoundSpeed", &M::SoundSpeed),
                adapter4("TBetaGas", &M::TBeta), adapter4("EnergyDensity", &M::EnergyDensity),
                props_at("PropsPT", &CMediaProp::PropsPT)};
    case 2:
    case 6: {
        std::vector<Call> c = {adapter("CpLiquid", &M::Cp), adapter("EnthalpyLiquid", &M::Enthalpy),
                               adapter4("RhoLiquid", &M::Density), adapter4("TBetaLiquid", &M::TBeta),
                               props_at("PropsPTLiquid", &CMediaProp::PropsPTLiquid)};
        if (type == 2) {
            c.push_back(adapter("MuLiquid", &M::Viscosity));
            c.push_back(adapter("PrLiquid", &M::Prandtl));
        } else {
            c.push_back(adapter("MuNonNewton", &M::Viscosity));
            c.push_back(adapter("PrNonNewton", &M::Prandtl));
        }
        return c;
    }
    case 3:
        return {adapter("CpComp", &M::Cp), adapter("EnthalpyComp", &M::Enthalpy), adapter("MuLiquidComp", &M::Viscosity),
                adapter("PrLiquidComp", &M::Prandtl), adapter4("RhoComp", &M::Density),
                adapter4("SoundSpeedComp", &M::SoundSpeed), adapter4("TBetaComp", &M::TBeta),
                props_at("PropsPTComp", &CMediaProp::PropsPTComp)};
    case 4:
        return {adapter("CpCond", &M::Cp), adapter("EnthalpyCond", &M::Enthalpy), adapter("MuCond", &M::Viscosity),
                adapter("PrCond", &M::Prandtl), adapter("InvMolarMassCond", &M::InvMolarMass),
                adapter4("RhoCond", &M::Density), adapter4("SoundSpeedCond", &M::SoundSpeed),
                adapter4("TBetaCond", &M::TBeta),
                props_at("PropsPTCond", &CMediaProp::PropsPTCond),
                {"RelHumidityCond", [](Scene& s, double p, double T) {
                     int status = -7;
                     const double r = s.media.RelHumidityCond(&s.cell, p, T, &status);
                     return Values{r, double(status)};
                 }},
                {"LiquidFractionCond", [](Scene& s, double p, double T) {
                     int code = -7;
                     const double r = s.media.LiquidFractionCond(&s.cell, p, 1.1, T, s.y, &code);
                     return Values{r, double(code)};
                 }}};
    default:
        return {adapter("CpVap", &M::Cp), adapter("EnthalpyVap", &M::Enthalpy), adapter("MuVap", &M::Viscosity),
                adapter("PrVap", &M::Prandtl), adapter4("RhoVap", &M::Density), adapter4("SoundSpeedVap", &M::SoundSpeed),
                adapter4("TBetaVap", &M::TBeta),
                props_at("PropsPTVap", &CMediaProp::PropsPTVap),
                {"VapourFraction", [](Scene& s, double p, double T) {
                     Values o(4, -7);
                     o[0] = s.media.VapourFraction(&s.rec(0), p, T, 0.9, &o[1], &o[2], &o[3]);
                     return o;
                 }}};
    }
}

// The calls from an energy (`T` carries it) and the pressure: the
// temperature from the enthalpy, density and temperature from the energy
// balance through the adapter.
std::vector<Call> calls_from_energy(int type) {
    static const char* const kTempH[] = {"", "TempH", "TempHLiquid", "TempHComp", "TempHCond", "TempHVap", "TempHLiquid"};
    static const char* const kRhoT[] = {"", "RhoT", "RhoTLiquid", "RhoTComp", "RhoTCond", "RhoTVap", "RhoTLiquid"};
    return {{kTempH[type], [](Scene& s, double p, double h) { return Values{s.adapter->TempFromEnthalpy(&s.cell, p, h, s.y)}; }},
            {kRhoT[type], [](Scene& s, double p, double E) {
                 Values o(3, -7);
                 o[0] = s.adapter->DensityTempFromEnergy(&s.cell, E, p, 0, s.y, 10, 100, 5e3, 0, 350, &o[1], &o[2]);
                 return o;
             }}};
}

const int kTypes[] = {1, 2, 3, 4, 5, 6};

// The log holds one error: the refusal by the routine's name (besides, at
// most, the warning a media object gives once when water's transport
// correlations are first used outside their range).
void expect_one_refusal(const Scene& s, const char* routine) {
    std::vector<std::string> errors;
    for (const auto& line : s.host.lines)
        if (line.rfind("Warning 3003: water transport properties:", 0) != 0) errors.push_back(line);
    ASSERT_EQ(errors.size(), 1u) << s.host.log_text();
    EXPECT_EQ(errors[0].rfind(std::string("Error: ") + routine + ": ", 0), 0u) << errors[0];
}

}  // namespace

TEST(MediumStates, OutsideTheRuleEveryOperationRefuses) {
    struct State {
        const char* what;
        double p, T;
    };
    const State invalid[] = {{"negative pressure", -1e5, 350}, {"no pressure", 0, 350},
                             {"pressure not a number", kNaN, 350}, {"infinite pressure", kInf, 350},
                             {"1 GPa", 1e9, 350}, {"-10 K", 1e5, -10}, {"0 K", 1e5, 0},
                             {"temperature not a number", 1e5, kNaN}, {"infinite temperature", 1e5, kInf}};
    for (const int type : kTypes) {
        Scene s(type);
        for (const State& st : invalid)
            for (const Call& c : calls_at_pt(type)) {
                SCOPED_TRACE(s.medium + ", " + st.what + ", " + c.routine);
                s.host.clear_log();
                const Values v = c.at(s, st.p, st.T);
                for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], 0.0) << "value " << i;
                expect_one_refusal(s, c.routine);
                EXPECT_NE(s.host.log_text().find("is not a state of the " + s.medium + " medium"), std::string::npos)
                    << s.host.log_text();
            }
        // From an energy: a pressure outside, or an energy that is no number.
        const std::pair<double, double> energy_states[] = {{-1e5, 4e5}, {0, 4e5}, {kNaN, 4e5}, {1e9, 4e5}, {1e5, kNaN}};
        for (const auto& [p, e] : energy_states)
            for (const Call& c : calls_from_energy(type)) {
                SCOPED_TRACE(s.medium + ", p = " + std::to_string(p) + ", energy " + std::to_string(e) + ", " + c.routine);
                s.host.clear_log();
                for (const double v : c.at(s, p, e)) EXPECT_EQ(v, 0.0);
                expect_one_refusal(s, c.routine);
            }
    }
}

// States given by other variables: the ideal gas's density with a
// temperature, an energy with a density; the states they give are checked.
TEST(MediumStates, StatesGivenByADensityOrAnEnergyAreChecked) {
    Scene s(1);
    const double R = kRu * (0.7 / 0.028 + 0.3 / 0.040);
    struct Case {
        const char* routine;
        std::function<Values()> call;
    };
    const Case cases[] = {
        {"PropsRhoT", [&] { return set9([&](double* o) { return s.media.PropsRhoT(&s.cell, -1.0, 300, s.y, o, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6, o + 7, o + 8); }); }},
        {"PropsRhoT", [&] { return set9([&](double* o) { return s.media.PropsRhoT(&s.cell, 2e6, 300, s.y, o, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6, o + 7, o + 8); }); }},
        {"PropsRhoP", [&] { return set9([&](double* o) { return s.media.PropsRhoP(&s.cell, 0.0, 1e5, s.y, o, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6, o + 7, o + 8); }); }},
        {"PropsERho", [&] { return with_outputs(8, [&](double* o) { return s.media.PropsERho(&s.cell, 2e5, -1.0, s.y, 300, o, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6, o + 7); }); }},
        {"PropsERho", [&] { return with_outputs(8, [&](double* o) { return s.media.PropsERho(&s.cell, kNaN, 1.0, s.y, 300, o, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6, o + 7); }); }},
        {"PressTRho", [&] { return Values{s.media.PressTRho(&s.cell, 300, -2, s.y)}; }},
        {"TempPRho", [&] { return Values{s.media.TempPRho(&s.cell, 1e5, -2, s.y)}; }},
        {"TempE", [&] { return Values{s.media.TempE(&s.cell, -3e5, 300, s.y)}; }},
        {"SoundSpeedE", [&] { return Values{s.media.SoundSpeedE(&s.cell, kNaN, 300, s.y)}; }},
        {"PressE", [&] { return Values{s.media.PressE(&s.cell, 2e5, -1, s.y)}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        s.host.clear_log();
        for (const double v : c.call()) EXPECT_EQ(v, 0.0);
        expect_one_refusal(s, c.routine);
    }
    // Inside, they answer as before: 1 kg/m3 at 300 K.
    s.host.clear_log();
    EXPECT_NEAR(s.media.PressTRho(&s.cell, 300, 1, s.y), R * 300, 1e-9);
    EXPECT_TRUE(s.host.lines.empty()) << s.host.log_text();
}

// The rule's ends and the lowest pressures: each operation answers with
// finite values and no error, or refuses with one error and no value; the
// gases that answer are at their ideal-gas limit. The gas-vapour medium
// refuses pressures below 800 Pa, where its tables begin.
TEST(MediumStates, LowPressuresAreIdealOrRefused) {
    const double lowest[] = {1e-3, 1e-300, 4.9e-324};
    for (const int type : kTypes) {
        Scene s(type);
        for (const double p : {4.9e-324, 1e-300, 1e-3, 300.0, 1e5, 1e8})
            for (const double T : {1e-3, 350.0})
                for (const Call& c : calls_at_pt(type)) {
                    SCOPED_TRACE(s.medium + ", " + std::to_string(p) + " Pa, " + std::to_string(T) + " K, " + c.routine);
                    s.host.clear_log();
                    const Values v = c.at(s, p, T);
                    bool error = false;
                    for (const auto& line : s.host.lines) error = error || line.rfind("Error", 0) == 0;
                    if (error) {
                        expect_one_refusal(s, c.routine);
                        for (const double x : v) EXPECT_EQ(x, 0.0);
                    } else {
                        for (const double x : v) EXPECT_TRUE(std::isfinite(x));
                    }
                    if (type == 5 && p < 800) {
                        EXPECT_NE(s.host.log_text().find("below the lowest pressure of the gas-vapour medium (800 Pa)"),
                                  std::string::npos) << s.host.log_text();
                    }
                    if (type == 5) {
                        EXPECT_EQ(error, p < 800);
                    }
                }
    }
    // The ideal gas and the condensable gas without condensate: p/(rho R T) = 1.
    Scene gas(1), cond(4);
    const double Rg = kRu * (0.7 / 0.028 + 0.3 / 0.040);
    const double Rc = kRu * (0.01 / water::kMolarMass + 0.99 / Scene::kAirMolarMass);
    for (const double p : lowest) {
        if (const double rho = gas.adapter->Density(&gas.cell, p, 350, gas.y); rho > 0) {
            EXPECT_NEAR(p / (rho * Rg * 350), 1, 1e-12) << p;
        }
        if (const double rho = cond.adapter->Density(&cond.cell, p, 350, cond.y); rho > 0) {
            EXPECT_NEAR(p / (rho * Rc * 350), 1, 1e-6) << p;
        }
    }
    EXPECT_GT(gas.adapter->Density(&gas.cell, 1e-3, 350, gas.y), 0);
    EXPECT_GT(cond.adapter->Density(&cond.cell, 1e-3, 350, cond.y), 0);
}
