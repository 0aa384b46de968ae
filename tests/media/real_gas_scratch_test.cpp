#include <cmath>
#include <cstdio>

#include "tests/media/real_gas_fixtures.h"

using namespace realgas;

TEST(RealGasScratch, Explore) {
    for (int kind : {1, 2}) {
        RealGasScene s(kind);
        FluidRecord w = classic_water();
        ASSERT_TRUE(s.build(w)) << s.host.log_text();
        const auto& P = s.P();
        std::printf("kind %d n_sat %d lnpmin %g (p %g) lnpmax %g Tfit %g i_fit %d Oa %g Ob %g Oc %g\n", kind, P.n_sat,
                    P.ln_p_min, std::exp(P.ln_p_min), P.ln_p_max, P.T_fit, P.i_fit, s.I().Omega_a, s.I().Omega_b,
                    s.I().Omega_c);
        for (int i : {0, 50, 100, P.n_sat - 2, P.n_sat - 1})
            std::printf("  sat %d T %g p %g vl %g vv %g hl %g hv %g\n", i, (P.Tr_min + i * P.dTr_sat) * P.Tc,
                        std::exp(P.sat_ln_p[i]), P.sat_v_l[i], P.sat_v_v[i], P.sat_h_l[i], P.sat_h_v[i]);
        double y[2] = {1.0, 0.0};
        auto q = s.query(y);
        for (double p : {1e4, 1e5, 1e6, 1e7, 3e7})
            for (double T : {300.0, 400.0, 500.0, 700.0}) {
                std::printf("  p %g T %g rho %g h %g cp %g a %g mu %g Pr %g ph %d\n", p, T, dens_mix_rg(q, p, T),
                            enth_mix_rg(q, p, T), cp_mix_rg(q, p, T), sound_mix_rg(q, p, T), visc_mix_rg(q, p, T),
                            prandtl_mix_rg(q, p, T), phase_strict_rg(q, p, T));
            }
        std::printf("cells %d log:\n%s\n", built_cell_count(*s.record->pModel), s.host.log_text().substr(0, 2000).c_str());
    }
}
