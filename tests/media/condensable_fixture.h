#pragma once
// Water as the condensable substance of a medium (coefficient sets fitted to
// IAPWS-IF97) with air as the carrier or non-condensable gas.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/media/media_fixture.h"
#include "tests/media/water_sets.h"

class CondensableFixture : public MediaFixture {
protected:
    static constexpr double kAirMolarMass = 0.028964;

    // Component 0 water, component 1 (when n = 2) air.
    void make_water(int n, double modelCode, int mediumType) {
        make(n, modelCode, mediumType);
        SubstanceRecord& w = rec(0);
        w.MolarMass = water::kMolarMass;
        w.Tc = water::kTc;
        w.Pc = 22.064e6;
        w.CondGasValues[0] = 273.15;   // T0
        w.CondGasValues[1] = 611.2;    // p0
        w.TMin = 280;
        w.TMax = 600;
        w.CondGasValue3 = 2e7;         // largest vapour partial pressure
        w.CondGasValue4 = 4.5;
        w.CondGasValue5 = 2.501e6;     // L
        w.CondGasValue6 = 1.0;         // X0
        w.CondGasR1Floor = 0.3;
        w.CondGasValue7 = 1.0;         // exponent above TMax
        set(w.PS1Array_count, w.PS1Array, water::kPs);
        set(w.PS2Array_count, w.PS2Array, water::kPs);
        set(w.HI1Array_count, w.HI1Array, water::kHi);
        set(w.HI2Array_count, w.HI2Array, water::kHi);
        set(w.K1Array_count, w.K1Array, water::kK);
        set(w.K2Array_count, w.K2Array, water::kK);
        set(w.CP1Array_count, w.CP1Array, water::kCp);
        w.CondGasR1Coef = block({0.7, 1.0, 0.0});
        w.GasMolarMass = kAirMolarMass;
        if (n > 1) {
            SubstanceRecord& a = rec(1);
            a.MolarMass = kAirMolarMass;
            a.Gamma = 1.4;
            a.Cp = 1005;
            a.Mu = 1.85e-5;
            a.Lambda = 0.026;
        }
    }
    // The log's lines but the one warning a media object gives when it first
    // uses the water transport correlations outside their range.
    std::vector<std::string> lines_besides_transport_range() const {
        std::vector<std::string> out;
        for (const auto& line : host.lines)
            if (line.rfind("Warning 3003: water transport properties:", 0) != 0) out.push_back(line);
        return out;
    }
    void set(int32_t& count, double*& array, const double (&values)[7]) {
        count = 7;
        array = block(std::vector<double>(values, values + 7));
    }
};
