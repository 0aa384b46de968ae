// The real-gas medium outside its property tables: states above the tables'
// pressures and temperatures come from the equation of state itself, against
// the IAPWS-IF97 formulation of water (python3-iapws, an independent oracle)
// in each of its regions, and a methane state against its own equation.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/media/real_gas_fixtures.h"
#include "tests/media/water_iapws.h"

using namespace realgas;

namespace {

FluidRecord fitted_water() {
    FluidRecord w = classic_water(5);
    w.rec.Zc = 0.229;
    for (const water::SatState& s : water::iapws_saturation_data()) {
        w.satT.push_back(s.T), w.satP.push_back(s.p);
        w.satVL.push_back(s.vl), w.satVV.push_back(s.vv);
    }
    w.bind();
    return w;
}

struct Props {
    double rho, cp;
};

Props host_props(RealGasScene& s, double p, double T) {
    double y[2] = {1, 0};
    double out[9] = {};
    RealGasPropsFromPT(s.query(y), p, T, out);
    return {out[0], out[3]};
}

}  // namespace

// The fitted water (three coefficient functions from IF97 saturation data,
// constant ideal-gas cp of 1900 J/(kg K)) on the saturation-aligned grid,
// state by state against IF97. The tolerances are what the model reaches:
// region 1 (compressed liquid) 1 % in density up to 500 K, 10 % near Tc;
// region 2 (vapour) 0.1 % at low pressure, 15 % at 20 MPa; region 3 (near
// critical) 45 %, where a cubic equation cannot follow; region 5 (above
// 1073 K, beyond the tables, from the equation itself) 10 %; cp within
// 25 % except in region 3 (the constant ideal-gas cp bounds it at high
// temperature). At 280 K and 50 MPa the equation's heat capacity is negative:
// the state is refused with a warning and answered with the saturated
// liquid's, 11 % below IF97.
TEST(RealGasRanges, WaterAgainstIapwsPerRegion) {
    struct Case {
        double T, p, rho_tol, cp_tol;  // K, Pa, relative tolerances
    };
    const std::vector<Case> cases = {
        {280, 50e6, 0.02, 0.12}, {300, 3e6, 0.01, 0.01}, {500, 10e6, 0.01, 0.08}, {600, 40e6, 0.10, 0.02},
        {400, 1e5, 0.001, 0.01}, {700, 10e6, 0.09, 0.12}, {800, 20e6, 0.15, 0.18}, {1000, 1e5, 0.001, 0.20},
        {650, 25e6, 0.25, 0.25}, {660, 30e6, 0.30, 0.06}, {700, 40e6, 0.45, 1.0},
        {1200, 10e6, 0.04, 0.25}, {1500, 40e6, 0.10, 0.30},
    };
    std::vector<std::pair<double, double>> states;
    for (const auto& c : cases) states.emplace_back(c.T, c.p);
    const auto ref = water::iapws_states(states);
    ASSERT_EQ(ref.size(), cases.size());
    const int expected_region[] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 5, 5};
    RealGasScene s(2);
    ASSERT_TRUE(s.build(fitted_water())) << s.host.log_text();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        const auto& r = ref[k];
        ASSERT_EQ(r.region, expected_region[k]) << c.T << " K " << c.p << " Pa";
        const Props m = host_props(s, c.p, c.T);
        EXPECT_NEAR(m.rho, r.rho, c.rho_tol * r.rho) << "region " << r.region << ", " << c.T << " K, " << c.p << " Pa";
        EXPECT_NEAR(m.cp, r.cp, c.cp_tol * r.cp) << "region " << r.region << ", " << c.T << " K, " << c.p << " Pa";
        EXPECT_GT(m.cp, 0) << c.T << " K, " << c.p << " Pa";
    }
    EXPECT_NE(s.host.log_text().find("Warning 3003: real gas: the equation of state gives a heat capacity"),
              std::string::npos)
        << s.host.log_text();
}

// Above the tables' top pressure (1.1 Pc) and temperature the density comes
// from the equation of state, not from the tables' edge; at the edge the two
// meet.
TEST(RealGasRanges, MethaneBeyondTheTablesFollowsItsEquation) {
    RealGasScene s(1);
    ASSERT_TRUE(s.build(methane())) << s.host.log_text();
    const RealGasParams& P = s.P();
    const double R = kR / P.M;
    struct State {
        double T, p;
    };
    for (const State& st : {State{300, 10e6}, State{250, 20e6}, State{390, 30e6}, State{450, 10e6}, State{600, 1e5}}) {
        const double v_eos = vol_first_rg(*s.record, st.p, st.T);
        const double Z_eos = st.p * v_eos / (R * st.T);
        const Props m = host_props(s, st.p, st.T);
        const double Z = st.p / (m.rho * R * st.T);
        EXPECT_NEAR(Z, Z_eos, 1e-6 * Z_eos) << st.T << " K, " << st.p << " Pa";
        EXPECT_GT(m.cp, 0);
    }
    // Just inside and just beyond the tables' top pressure.
    const double top = std::exp(P.ln_p_max);
    for (const double T : {200.0, 300.0}) {
        const double inside = host_props(s, top * (1 - 1e-6), T).rho, beyond = host_props(s, top * (1 + 1e-6), T).rho;
        EXPECT_NEAR(beyond, inside, 2e-3 * inside) << T << " K";
    }
}
