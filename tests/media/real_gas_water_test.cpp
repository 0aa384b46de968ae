// Water fed to the fitted coefficient types: the model's saturation states
// against the IAPWS-IF97 formulation (python3-iapws, run as an independent
// oracle through tests/media/water_saturation.py).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/media/real_gas_fixtures.h"
#include "tests/media/water_iapws.h"

using namespace realgas;

namespace {

using water::iapws_saturation;
using water::SatState;

// Water with saturation data every 5 K from 280 K and the critical point.
FluidRecord iapws_water(int type) {
    FluidRecord w = classic_water(type);
    w.rec.Zc = 0.229;
    for (const SatState& s : water::iapws_saturation_data()) {
        w.satT.push_back(s.T), w.satP.push_back(s.p);
        if (type == 5) w.satVL.push_back(s.vl), w.satVV.push_back(s.vv);
    }
    w.bind();
    return w;
}

const std::vector<double> kBetween = {290, 333.3, 415, 505, 577.7, 615, 635};

}  // namespace

TEST(RealGasWater, FittedAttractionReproducesSaturationPressures) {
    const auto reference = iapws_saturation(kBetween);
    ASSERT_EQ(reference.size(), kBetween.size());
    for (int kind : {1, 2}) {
        RealGasScene s(kind);
        ASSERT_TRUE(s.build(iapws_water(4))) << s.host.log_text();
        for (const SatState& r : reference) {
            EXPECT_NEAR(sat_p(*s.record, r.T), r.p, 5e-3 * r.p) << kind << " " << r.T;
            EXPECT_NEAR(temp_sat_rg(*s.record, r.p), r.T, 0.2) << kind << " " << r.T;
        }
    }
}

TEST(RealGasWater, FittedThreeFunctionsReproduceSaturatedVolumes) {
    const auto reference = iapws_saturation(kBetween);
    for (int kind : {1, 2}) {
        RealGasScene s(kind);
        ASSERT_TRUE(s.build(iapws_water(5))) << s.host.log_text();
        for (const SatState& r : reference) {
            EXPECT_NEAR(sat_p(*s.record, r.T), r.p, 5e-3 * r.p) << kind << " " << r.T;
            EXPECT_NEAR(sat_v_l(*s.record, r.T), r.vl, 0.02 * r.vl) << kind << " " << r.T;
            EXPECT_NEAR(sat_v_v(*s.record, r.T), r.vv, 0.02 * r.vv) << kind << " " << r.T;
        }
        // The vapour's enthalpy of evaporation is positive and falls towards Tc.
        if (kind == 2) {
            double last = 1e300;
            for (const SatState& r : reference) {
                const double dh = sat_h_v(*s.record, r.T) - sat_h_l(*s.record, r.T);
                EXPECT_GT(dh, 0) << r.T;
                EXPECT_LT(dh, last) << r.T;
                last = dh;
            }
        }
    }
}

// On the isobar 2 Pc below 0.9 Tc the fitted model's enthalpy rises with the
// temperature once the set-up has corrected the b-function's derivatives
// (for water the fitted heat capacity at the lowest temperatures is
// negative there, so the correction follows the chord).
TEST(RealGasWater, EnthalpyOfTheHighIsobarRisesAfterTheCorrection) {
    RealGasScene s(1);
    ASSERT_TRUE(s.build(iapws_water(5))) << s.host.log_text();
    RealGasSubdomain& r = *s.record;
    const RealGasParams& P = s.P();
    const int m = static_cast<int>((0.9 - P.Tr_min) / P.dTr_sat);
    const double p = 2 * P.Pc;
    double last = -1e300;
    int falls = 0;
    for (int i = 0; i < m; ++i) {
        const double T = (P.Tr_min + i * P.dTr_sat) * P.Tc;
        const double h = enth_plain_rg(r, p, T, vol_first_rg(r, p, T));
        falls += h < last;
        last = h;
    }
    EXPECT_EQ(falls, 0);
}
