/*
 * Prints the saturation tables and coefficient functions of fitted water models so that a person
 * can read them. A Python script supplies the saturation data, which pass through the substance
 * record into a kind 2 model, once for type 4 and once for type 5. Only the script's exit code and
 * the set-up are checked, not the printed numbers.
 */
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tests/media/real_gas_fixtures.h"
#include "tests/support/run_program.h"

using namespace realgas;

static void water_data(const std::vector<double>& Ts, FluidRecord& f, bool volumes) {
    std::vector<std::string> args{std::string(TARNVALE_SOURCE_DIR) + "/tests/media/water_saturation.py"};
    for (double T : Ts) args.push_back(std::to_string(T));
    auto r = testsupport::run_program("/usr/bin/python3", args);
    ASSERT_EQ(r.exit_code, 0);
    std::istringstream in(r.out);
    double T, p, vl, vv;
    // Reads rows of four numbers and stops at the first incomplete one; the volumes are kept only
    // if asked for, here for type 5.
    while (in >> T >> p >> vl >> vv) {
        f.satT.push_back(T), f.satP.push_back(p);
        if (volumes) f.satVL.push_back(vl), f.satVV.push_back(vv);
    }
    f.bind();
}

TEST(RealGasScratch, Explore) {
    for (int type : {4, 5}) {
        RealGasScene s(2);
        FluidRecord w = classic_water(type);
        w.rec.Zc = 0.229;
        std::vector<double> Ts;
        // Gives 280 to 620 K; two points closer to Tc follow.
        for (double T = 280; T < 640; T += 20) Ts.push_back(T);
        Ts.push_back(645); Ts.push_back(647.096);
        water_data(Ts, w, type == 5);
        ASSERT_TRUE(s.build(w)) << s.host.log_text();
        const auto& P = s.P();
        std::printf("type %d Tc %g Pc %g Zc %g n_sat %d lnpmax %g Oa %g Ob %g Oc %g\n", type, P.Tc, P.Pc, P.Zc, P.n_sat, P.ln_p_max,
                    s.I().Omega_a, s.I().Omega_b, s.I().Omega_c);
        for (int i = 0; i < P.n_sat; i += 40)
            std::printf("  sat %d T %g p %g vl %g vv %g hl %g hv %g fa %g fb %g fc %g\n", i, (P.Tr_min + i * P.dTr_sat) * P.Tc,
                        std::exp(P.sat_ln_p[i]), P.sat_v_l[i], P.sat_v_v[i], P.sat_h_l[i], P.sat_h_v[i], s.I().fa_tab[i],
                        s.I().fb_tab ? s.I().fb_tab[i] : 1, s.I().fc_tab ? s.I().fc_tab[i] : 1);
        std::printf("log: %s\n", s.host.log_text().substr(0, 1500).c_str());
    }
}
