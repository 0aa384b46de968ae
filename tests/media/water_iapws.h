#pragma once
// Saturation states of water from the IAPWS-IF97 formulation
// (python3-iapws, run through tests/media/water_saturation.py), the
// independent oracle of the fitted real-gas water.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace water {

struct SatState {
    double T, p, vl, vv;  // K, Pa, m3/kg, m3/kg
};

inline std::vector<SatState> iapws_saturation(const std::vector<double>& temperatures) {
    std::vector<std::string> args{std::string(TARNVALE_SOURCE_DIR) + "/tests/media/water_saturation.py"};
    for (double T : temperatures) args.push_back(std::to_string(T));
    const auto r = testsupport::run_program("/usr/bin/python3", args);
    EXPECT_EQ(r.exit_code, 0) << "python3-iapws is needed (tools/debian-packages.txt): " << r.err;
    std::vector<SatState> out;
    std::istringstream in(r.out);
    SatState s;
    while (in >> s.T >> s.p >> s.vl >> s.vv) out.push_back(s);
    return out;
}

// Saturation data every 5 K from 280 K to 635 K, then 645 K and the
// critical point: what the fitted coefficient types are given.
inline std::vector<SatState> iapws_saturation_data() {
    std::vector<double> Ts;
    for (double T = 280; T < 640; T += 5) Ts.push_back(T);
    Ts.push_back(645);
    Ts.push_back(647.096);
    return iapws_saturation(Ts);
}

struct State {
    int region;
    double T, p, rho, cp, Z;  // K, Pa, kg/m3, J/(kg K), p/(rho R T)
    double h, w;              // J/kg, m/s
};

// Single-phase states at (T, p) pairs, with their IF97 region.
inline std::vector<State> iapws_states(const std::vector<std::pair<double, double>>& Tp) {
    std::vector<std::string> args{std::string(TARNVALE_SOURCE_DIR) + "/tests/media/water_states.py"};
    for (const auto& [T, p] : Tp) args.push_back(std::to_string(T)), args.push_back(std::to_string(p));
    const auto r = testsupport::run_program("/usr/bin/python3", args);
    EXPECT_EQ(r.exit_code, 0) << "python3-iapws is needed (tools/debian-packages.txt): " << r.err;
    std::vector<State> out;
    std::istringstream in(r.out);
    State s;
    while (in >> s.region >> s.T >> s.p >> s.rho >> s.cp >> s.Z >> s.h >> s.w) out.push_back(s);
    return out;
}

}  // namespace water
