// States the real-gas medium cannot answer (no pressure or a negative one,
// a temperature at or below 0 K, numbers that are not numbers, a pressure
// far above the medium's range), asked through the media object's
// operations as a host asks them, for every kind of the medium: each is
// refused with one logged error naming the state, and no value is computed.
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/media/real_gas_fixtures.h"

using namespace realgas;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A scene whose cell reaches the record through the media object's adapter.
struct HostScene : RealGasScene {
    CMediaProp media{&host};
    CMediumProp adapter{&host, &media, 7, 1};
    HostScene(int kind, const FluidRecord& f) : RealGasScene(kind) {
        EXPECT_TRUE(build(f)) << host.log_text();
        adapter.pRealGasModel = record;
        sd.pMediumProp = &adapter;
        sd.HumidityOn = 1;  // the humidity operations compute rather than answer 0
    }
    ~HostScene() { adapter.pRealGasModel = nullptr; }  // the scene's own adapter owns the record
};

// One operation of the media object at (p, T): every value it hands back
// (result, outputs, status word), and the routine its error names.
struct Operation {
    const char* routine;
    double refused;  // the result of a refused query
    std::function<std::vector<double>(HostScene&, double p, double T, double* y)> call;
};

const std::vector<Operation>& operations_at_pt() {
    using V = std::vector<double>;
    static const std::vector<Operation> ops = {
        {"energy_density_rg", 0, [](HostScene& s, double p, double T, double* y) {
             return V{s.media.energy_density_rg(&s.cell, p, T, y, 7.0)}; }},
        {"RealGasPropsFromPT", 0, [](HostScene& s, double p, double T, double* y) {
             V o(10, -7);
             o[0] = s.media.RealGasPropsFromPT(&s.cell, p, T, y, &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8],
                                               &o[9]);
             return o; }},
        {"dens_mix_rg", 0, [](HostScene& s, double p, double T, double* y) { return V{s.adapter.Density(&s.cell, p, T, y)}; }},
        {"enth_mix_rg", 0, [](HostScene& s, double p, double T, double* y) {
             return V{s.adapter.Enthalpy(&s.cell, p, T, y, 0)}; }},
        {"cp_mix_rg", 0, [](HostScene& s, double p, double T, double* y) { return V{s.adapter.Cp(&s.cell, p, T, y, 0)}; }},
        {"sound_mix_rg", 0, [](HostScene& s, double p, double T, double* y) { return V{s.adapter.SoundSpeed(&s.cell, p, T, y)}; }},
        {"moles_per_kg_rg", 0, [](HostScene& s, double p, double T, double* y) {
             return V{s.adapter.InvMolarMass(&s.cell, p, T, y, 0)}; }},
        {"expansion_mix_rg", 0, [](HostScene& s, double p, double T, double* y) { return V{s.adapter.TBeta(&s.cell, p, T, y)}; }},
        {"visc_mix_rg", 0, [](HostScene& s, double p, double T, double* y) {
             return V{s.adapter.Viscosity(&s.cell, p, T, y, 0)}; }},
        {"prandtl_mix_rg", 0, [](HostScene& s, double p, double T, double* y) {
             return V{s.adapter.Prandtl(&s.cell, p, T, y, 0)}; }},
        {"state_region_rg", -1, [](HostScene& s, double p, double T, double* y) {
             return V{s.media.state_region_rg(&s.cell, p, T, y)}; }},
        {"phase_strict_rg", -1, [](HostScene& s, double p, double T, double* y) {
             return V{s.media.phase_strict_rg(&s.cell, p, T, y)}; }},
        {"vap_quality_rg", 0, [](HostScene& s, double p, double T, double* y) {
             return V{s.media.vap_quality_rg(&s.cell, p, T, y)}; }},
        {"vap_vol_frac_rg", 0, [](HostScene& s, double p, double T, double* y) {
             return V{s.media.vap_vol_frac_rg(&s.cell, p, T, y)}; }},
        {"rel_humidity_rg", 0, [](HostScene& s, double p, double T, double* y) {
             int status = -7;
             const double r = s.media.rel_humidity_rg(&s.cell, p, T, y, &status);
             return V{r, double(status)}; }},
        {"vap_mass_frac_rg2", 0, [](HostScene& s, double p, double T, double*) {
             int status = -7;
             const double r = s.media.vap_mass_frac_rg2(&s.sd, p, T, 50, 1 / 0.029, &status);
             return V{r, double(status)}; }},
        {"vap_mass_frac_rg2", 0, [](HostScene& s, double p, double T, double*) {
             int status = -7;
             const double r = s.media.vap_mass_frac_rg2_cell(&s.cell, p, T, 50, 1 / 0.029, &status);
             return V{r, double(status)}; }},
        {"liq_quality_rg", 0, [](HostScene& s, double p, double T, double* y) {
             int status = -7;
             const double r = s.media.liq_quality_rg(&s.cell, p, T, y, &status);
             return V{r, double(status)}; }},
        {"vap_mass_frac_mix_rg", 0, [](HostScene& s, double p, double T, double* y) {
             return V{s.media.vap_mass_frac_mix_rg(&s.cell, p, T, y)}; }},
        {"vap_vol_frac_mix_rg", 0, [](HostScene& s, double p, double T, double* y) {
             return V{s.media.vap_vol_frac_mix_rg(&s.cell, p, T, y)}; }},
    };
    return ops;
}

// The operations that take an energy and the pressure instead (state from
// enthalpy, from total energy, with the full property set).
const std::vector<Operation>& operations_from_energy() {
    using V = std::vector<double>;
    // `T` carries the energy here.
    static const std::vector<Operation> ops = {
        {"temp_from_enth_rg", 0, [](HostScene& s, double p, double h, double* y) {
             return V{s.adapter.TempFromEnthalpy(&s.cell, p, h, y)}; }},
        {"RealGasStateFromPH", 0, [](HostScene& s, double p, double E, double* y) {
             V o(3, -7);
             o[0] = s.adapter.DensityTempFromEnergy(&s.cell, E, p, 0, y, 10, 100, 5e4, 0, 450, &o[1], &o[2]);
             return o; }},
        {"RealGasStateFromPH", 0, [](HostScene& s, double p, double H, double* y) {
             V o(9, -7);
             o[0] = s.media.RealGasStateFromPH(&s.cell, H, p, 0, y, 0, 0, 450, &o[1], &o[2], &o[3], &o[4], &o[5], &o[6],
                                               &o[7], &o[8]);
             return o; }},
    };
    return ops;
}

struct Medium {
    const char* name;
    int kind;
    FluidRecord (*fluid)();
    double T;  // a temperature of the medium's range
};
FluidRecord water() { return classic_water(); }
const Medium kMedia[] = {
    {"water, kind 1", 1, water, 400},   {"water, kind 2", 2, water, 400},    {"methane, kind 1", 1, methane, 300},
    {"methane, kind 2", 2, methane, 300}, {"simple water, kind 3", 3, simple_liquid, 300},
};

struct State {
    const char* what;
    double p;
    std::optional<double> T;  // none: the medium's own temperature
};
const State kInvalid[] = {
    {"negative pressure", -1e5, {}}, {"no pressure", 0, {}},        {"pressure not a number", kNaN, {}},
    {"infinite pressure", kInf, {}}, {"1 GPa", 1e9, {}},            {"-10 K", 1e5, -10},
    {"0 K", 1e5, 0},                 {"temperature not a number", 1e5, kNaN}, {"infinite temperature", 1e5, kInf},
};

// The one line the host's log holds: the refusal, by the routine's name.
void expect_one_refusal(const HostScene& s, const char* routine) {
    ASSERT_EQ(s.host.lines.size(), 1u) << s.host.log_text();
    const std::string& line = s.host.lines[0];
    EXPECT_EQ(line.rfind(std::string("Error: ") + routine + ": p = ", 0), 0u) << line;
    EXPECT_NE(line.find("not a state of the real-gas medium"), std::string::npos) << line;
    EXPECT_NE(line.find("(nsd = 0, nCV = "), std::string::npos) << line;
}

}  // namespace

TEST(RealGasInvalidStates, RefusedByEveryOperationForEveryKind) {
    for (const Medium& m : kMedia) {
        HostScene s(m.kind, m.fluid());
        double y[2] = {0.9, 0.1};
        for (const State& st : kInvalid) {
            const double T = st.T.value_or(m.T);
            for (const Operation& op : operations_at_pt()) {
                SCOPED_TRACE(std::string(m.name) + ", " + st.what + ", " + op.routine);
                s.host.lines.clear();
                const std::vector<double> values = op.call(s, st.p, T, y);
                EXPECT_EQ(values[0], op.refused);
                for (std::size_t i = 1; i < values.size(); ++i) EXPECT_EQ(values[i], 0.0) << "value " << i;
                expect_one_refusal(s, op.routine);
                EXPECT_EQ(y[0], 0.9);  // the host's fractions stay as they were
            }
        }
        // From energy and pressure: a pressure outside, or an energy that is
        // not a number.
        const double h = enth_mix_rg(s.query(y), 1e5, m.T);
        const std::pair<double, double> energy_states[] = {{-1e5, h}, {0, h}, {kNaN, h}, {1e9, h}, {1e5, kNaN}};
        for (const auto& [p, e] : energy_states)
            for (const Operation& op : operations_from_energy()) {
                SCOPED_TRACE(std::string(m.name) + ", p = " + std::to_string(p) + ", energy " + std::to_string(e) +
                             ", " + op.routine);
                s.host.lines.clear();
                const std::vector<double> values = op.call(s, p, e, y);
                for (const double v : values) EXPECT_EQ(v, 0.0);
                ASSERT_EQ(s.host.lines.size(), 1u) << s.host.log_text();
                EXPECT_EQ(s.host.lines[0].rfind(std::string("Error: ") + op.routine + ": p = ", 0), 0u)
                    << s.host.lines[0];
            }
    }
}

// The range's own ends are answered: a pressure of 1 Pa and one of 100 MPa,
// a temperature of the medium's range, without an error.
TEST(RealGasInvalidStates, TheRangesEndsAreAnswered) {
    for (const Medium& m : kMedia) {
        HostScene s(m.kind, m.fluid());
        double y[2] = {0.9, 0.1};
        for (const double p : {1.0, 1e5, kMaxPressure}) {
            SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(p) + " Pa");
            s.host.lines.clear();
            for (const Operation& op : operations_at_pt()) {
                const std::vector<double> values = op.call(s, p, m.T, y);
                for (const double v : values) EXPECT_TRUE(std::isfinite(v)) << op.routine;
            }
            EXPECT_GT(s.media.dens_mix_rg(&s.cell, p, m.T, y), 0.0);
            EXPECT_EQ(s.host.log_text().find("Error"), std::string::npos) << s.host.log_text();
        }
    }
}

// The lowest pressures and temperatures inside the rule: every operation
// answers with finite values and no error, or refuses with one error and no
// value (at a pressure of 4.9e-324 Pa no double holds the volume).
TEST(RealGasInvalidStates, LowestPressuresAndTemperaturesAreAnsweredOrRefused) {
    for (const Medium& m : kMedia) {
        HostScene s(m.kind, m.fluid());
        double y[2] = {0.9, 0.1};
        for (const double p : {4.9e-324, 1e-300, 1e-6, 1e-3})
            for (const double T : {1e-3, m.T})
                for (const Operation& op : operations_at_pt()) {
                    SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(p) + " Pa, " + std::to_string(T) + " K, " +
                                 op.routine);
                    s.host.lines.clear();
                    const std::vector<double> values = op.call(s, p, T, y);
                    std::vector<std::string> errors;
                    for (const auto& line : s.host.lines)
                        if (line.rfind("Error", 0) == 0 || line.rfind("ERROR", 0) == 0) errors.push_back(line);
                    if (errors.empty()) {
                        for (const double v : values) EXPECT_TRUE(std::isfinite(v));
                    } else {
                        ASSERT_EQ(errors.size(), 1u) << s.host.log_text();
                        EXPECT_EQ(errors[0].rfind(std::string("Error: ") + op.routine + ": p = ", 0), 0u) << errors[0];
                        EXPECT_EQ(values[0], op.refused);
                        for (std::size_t i = 1; i < values.size(); ++i) EXPECT_EQ(values[i], 0.0) << "value " << i;
                    }
                }
    }
}

// Below the tables' lowest pressure the gas goes on to its ideal-gas limit,
// with no floor: methane at 300 K and 1e-3 Pa has the ideal gas's density,
// and with a carrier gas the viscosity stays that of the dilute mixture.
TEST(RealGasInvalidStates, LowPressuresGoToTheIdealGas) {
    HostScene s(1, methane());
    double pure[2] = {1.0, 0.0}, mixed[2] = {0.9, 0.1};
    const double R = kR / 0.016043;
    for (const double p : {1e-3, 1e-6, 1e-200}) {
        const double rho = s.adapter.Density(&s.cell, p, 300, pure);
        EXPECT_NEAR(rho * R * 300 / p, 1, 1e-6) << p;
    }
    const double dilute = s.adapter.Viscosity(&s.cell, 1.0, 300, mixed, 0);
    for (const double p : {1e-3, 1e-6, 1e-200}) EXPECT_NEAR(s.adapter.Viscosity(&s.cell, p, 300, mixed, 0), dilute, 1e-3 * dilute) << p;
    EXPECT_LT(dilute, 1e-4);
    EXPECT_EQ(s.host.log_text().find("Error"), std::string::npos) << s.host.log_text();
}
