// The real-gas mixture over an ideal carrier: partial pressure, phase codes,
// properties at (p, T) checked for thermodynamic consistency and against the
// ideal-gas limits, humidity, the state filter, the state from energy and
// pressure, the simple component and the media object's operations.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/media/real_gas_fixtures.h"

using namespace realgas;

namespace {

// The expected values below are built from these two numbers, so they must agree with what the
// fixture's carrier answers. One kilogram of carrier holds 1 / 0.029 = 34.48 mol.
constexpr double kMc = 0.029, kCpc = 1000.0;  // the carrier of CarrierMedia

// A failed build is reported with the host's log but does not end the test, because a fatal gtest
// assertion cannot be used in a constructor. Failures that follow a failed build are consequences
// of it.
struct MixScene : RealGasScene {
    explicit MixScene(int kind, const FluidRecord& f = classic_water()) : RealGasScene(kind) {
        EXPECT_TRUE(build(f)) << host.log_text();
    }
};

double carrier_moles_of(double y0) { return (1 - y0) / kMc; }

}  // namespace

TEST(RealGasPartialPressure, PureComponentAndTheHostsFractions) {
    MixScene s(2);
    double pure[2] = {1.0, 0.0};
    // With no carrier the whole pressure belongs to the component, so the result must equal the
    // total exactly, without iteration error.
    EXPECT_EQ(press_0(s.query(pure), 3e5, 500), 3e5);
    // A zero fraction is computed as 1e-10; the host's array is not written.
    double none[2] = {0.0, 1.0};
    // A mass fraction of 1e-10 of water is a mole fraction of about 1.6e-10, hence roughly 1.6e-5
    // Pa here; the upper bound of 1e-3 Pa leaves room, while the lower bound shows that the zero
    // was replaced.
    const double p0 = press_0(s.query(none), 1e5, 400);
    EXPECT_EQ(none[0], 0.0);
    EXPECT_GT(p0, 0.0);
    EXPECT_LT(p0, 1e5 * 1e-8);
}

TEST(RealGasPartialPressure, SolvesTheTotalPressureBalance) {
    MixScene s(2);
    // Little carrier, so that the liquid region lies inside the tables.
    double y[2] = {0.98, 0.02};
    auto q = s.query(y);
    const double M = s.P().M;
    struct Case {
        double p, T;
        int region;
    };
    // Supercritical, vapour and liquid states of the component.
    for (const Case& c : {Case{5e6, 700, 4}, Case{1.5e7, 800, 4}, Case{2e4, 400, 2}, Case{3e5, 500, 2}, Case{2.2e7, 450, 3}}) {
        // Checked first, so that each case is known to run the branch it is listed for; a change
        // in the tables that shifts a state to another region stops the test here.
        ASSERT_EQ(press_region_rg(q, c.p, c.T), c.region) << c.p << " " << c.T;
        const double x0 = mole_fraction_0(q, c.p, c.T);
        const double p0 = press_0(q, c.p, c.T);
        // The component's compressibility factor at its own partial pressure; cell_v_rg gives a
        // volume per kilogram, hence the factor M.
        const double Z = p0 * cell_v_rg(*s.record, p0, c.T) * M / (kR * c.T);
        // Both gases fill the same volume, so the ideal carrier's pressure p - p0 equals (1 - x0)
        // / x0 * p0 / Z. Multiplied by x0, this is the residual tested here. With Z = 1 it reduces
        // to p0 = x0 * p, Dalton's law.
        EXPECT_NEAR(x0 * (p0 - c.p) + (1 - x0) * p0 / Z, 0.0, 1e-6 * c.p) << c.p << " " << c.T;
        // The log is not cleared between the cases, so a message left by one case also fails those
        // after it.
        EXPECT_EQ(s.host.log_text().find("cycle in press_0"), std::string::npos);
    }
    // Low pressure: Dalton's law.
    const double p = 3000, T = 450;
    EXPECT_NEAR(press_0(q, p, T), mole_fraction_0(q, p, T) * p, 1e-3 * p);
}

TEST(RealGasPartialPressure, SimpleComponentBetweenDewAndBubbleIsSaturated) {
    MixScene s(3, simple_liquid());
    for (double y0 : {0.3, 0.7}) {
        double y[2] = {y0, 1 - y0};
        auto q = s.query(y);
        const double T = 300;
        const double dew = press_dew_rg(q, 1e5, T), bubble = press_bubble_rg(q, 1e5, T);
        // Needed for the midpoint below to lie strictly between the two limits.
        ASSERT_LT(dew, bubble);
        const double p = 0.5 * (dew + bubble);
        // Between dew and bubble the partial pressure stays at the component's saturation
        // pressure, whatever the fraction, so equality is exact.
        EXPECT_EQ(press_0(q, p, T), 3536.0) << y0;
        EXPECT_EQ(phase_rg(q, p, T), 2);
        EXPECT_EQ(phase_rg(q, 1.01 * bubble, T), 0);
        // The dew pressure itself still counts as vapour; the two-phase range begins above it.
        EXPECT_EQ(phase_rg(q, dew, T), 1);
        // Compressed liquid: the balance with the liquid's pressure slope.
        const double pl = 2 * bubble;
        const double p0 = press_0(q, pl, T);
        const double nc = carrier_moles_of(y0);
        // The carrier is confined to the volume y0 * v_liq of the liquid, which makes its pressure
        // very large. For y0 = 0.3 near saturation, 24.14 mol in 0.3 / 996.5 = 3.01e-4 m3 at 300 K
        // exert about 2e8 Pa, so nearly all of the bubble pressure comes from the carrier.
        EXPECT_NEAR(p0 + nc * kR * T / (y0 * v_liq_simple(s.P(), p0, T)), pl, 1e-8 * pl);
    }
}

// The codes are 0 for liquid, 1 for gas and 2 for two phases. For this kind phase_rg also answers
// 1 above the bubble pressure, so code that must tell liquid from gas has to ask phase_strict_rg.
TEST(RealGasPhases, StrictCodeDiffersOnlyForCompressedLiquidOfTheTables) {
    MixScene s(2);
    double y[2] = {0.9, 0.1};
    auto q = s.query(y);
    const double T = 450;
    const double dew = press_dew_rg(q, 1e5, T), bubble = press_bubble_rg(q, 1e5, T);
    EXPECT_EQ(phase_rg(q, 0.5 * dew, T), 1);
    EXPECT_EQ(phase_strict_rg(q, 0.5 * dew, T), 1);
    EXPECT_EQ(phase_rg(q, 0.5 * (dew + bubble), T), 2);
    EXPECT_EQ(phase_strict_rg(q, 0.5 * (dew + bubble), T), 2);
    EXPECT_EQ(phase_rg(q, 1.2 * bubble, T), 1);
    EXPECT_EQ(phase_strict_rg(q, 1.2 * bubble, T), 0);
    EXPECT_EQ(phase_rg(q, 1e7, 700), 1);
    EXPECT_EQ(phase_strict_rg(q, 1e7, 700), 1);
    // The lower end of the saturation curve must give T_min exactly, although the pressure has
    // gone through a logarithm and back.
    EXPECT_EQ(temp_sat_rg(*s.record, std::exp(s.P().ln_p_min)), s.P().T_min);
}

TEST(RealGasMixtureProperties, CarrierAloneAndTheIdealLimit) {
    MixScene s(2);
    double none[2] = {0.0, 1.0};
    auto q = s.query(none);
    const double p = 1e5, T = 400, nc = 1 / kMc;
    double out[9];
    RealGasPropsFromPT(q, p, T, out);
    // The output order tested here is density, enthalpy, internal energy, cp, heat capacity ratio,
    // molar mass. For the carrier alone nc * R * T is about 1.147e5 J/kg, so the density is 0.872
    // kg/m3, the internal energy 4e5 - 1.147e5 = 2.853e5 J/kg and the ratio 1000 / (1000 - 286.7)
    // = 1.402.
    EXPECT_NEAR(out[0], p / (nc * kR * T), 1e-12 * out[0]);
    EXPECT_DOUBLE_EQ(out[1], kCpc * T);
    EXPECT_NEAR(out[2], kCpc * T - nc * kR * T, 1e-9 * out[1]);
    EXPECT_DOUBLE_EQ(out[3], kCpc);
    EXPECT_NEAR(out[4], kCpc / (kCpc - nc * kR), 1e-12);
    EXPECT_NEAR(out[5], 1 / nc, 1e-15);
    EXPECT_DOUBLE_EQ(moles_per_kg_rg(q, p, T), nc);
    // T beta is T / v * dv/dT, which is 1 for an ideal gas since v is proportional to T.
    EXPECT_EQ(expansion_mix_rg(q, p, T), 1.0);

    // Superheated vapour at low pressure: an ideal mixture.
    double y[2] = {0.3, 0.7};
    auto qm = s.query(y);
    // Moles add up per kilogram of mixture: the component's 0.3 / M plus the carrier's 0.7 / 0.029
    // = 24.14.
    const double n = 0.3 / s.P().M + carrier_moles_of(0.3);
    const double pl = 2000, Tl = 500;
    EXPECT_NEAR(dens_mix_rg(qm, pl, Tl), pl / (n * kR * Tl), 1e-3 * pl / (n * kR * Tl));
    EXPECT_NEAR(moles_per_kg_rg(qm, pl, Tl), n, 1e-3 * n);
    EXPECT_NEAR(expansion_mix_rg(qm, pl, Tl), 1.0, 2e-3);
}

TEST(RealGasMixtureProperties, TwoPhaseDensityFollowsTheCarrier) {
    MixScene s(2);
    const double T = 420;
    for (double y0 : {0.5, 0.8}) {
        double y[2] = {y0, 1 - y0};
        auto q = s.query(y);
        const double p = 0.5 * (press_dew_rg(q, 1e5, T) + press_bubble_rg(q, 1e5, T));
        ASSERT_EQ(phase_rg(q, p, T), 2);
        const double nc = carrier_moles_of(y0);
        // In the two-phase range the vapour holds its saturation pressure and the carrier takes
        // the rest, p - p_sat. The volume is the one the carrier's moles need at that pressure;
        // the liquid's volume is not added to it.
        EXPECT_NEAR(dens_mix_rg(q, p, T), (p - sat_p(*s.record, T)) / (nc * kR * T), 1e-12 * dens_mix_rg(q, p, T));
        const double x = vap_quality_rg(q, p, T);
        EXPECT_GT(x, 0);
        EXPECT_LT(x, 1);
        // Starts at a value the routine does not answer here, so that the 0 below proves the
        // status was written.
        int status = -1;
        EXPECT_DOUBLE_EQ(liq_quality_rg(q, p, T, &status), 1 - x);
        EXPECT_EQ(status, 0);
        EXPECT_DOUBLE_EQ(vap_mass_frac_mix_rg(q, p, T), x * y0);
        // The third term is the carrier's volume share, its ideal volume at the full pressure p
        // divided by the mixture's volume. Vapour, liquid and carrier must together fill the cell.
        EXPECT_NEAR(vap_vol_frac_mix_rg(q, p, T) + liq_vol_frac_mix_rg(q, p, T) +
                        nc * kR * T * dens_mix_rg(q, p, T) / p,
                    1.0, 1e-9);
    }
    double y[2] = {0.5, 0.5};
    EXPECT_EQ(vap_quality_rg(s.query(y), 1e3, 500), 1.0);
    MixScene simple(3, simple_liquid());
    // With so little carrier the bubble pressure is only about 9e4 Pa (0.0345 mol in 1.0e-3 m3 at
    // 300 K, plus 3536 Pa), so 1e7 Pa is well inside the liquid.
    double wet[2] = {0.999, 0.001};
    EXPECT_EQ(vap_quality_rg(simple.query(wet), 1e7, 300), 0.0);
}

// cp = (dh/dT)_p, T beta = (T/v)(dv/dT)_p and 1/c^2 = (drho/dp)_T - L^2/(cp T)
// by differences of the mixture's own enthalpy and density.
TEST(RealGasMixtureProperties, ThermodynamicConsistency) {
    MixScene s(2);
    double y[2] = {0.98, 0.02};
    auto q = s.query(y);
    struct State {
        double p, T;
        const char* what;
    };
    const double wet = 0.5 * (press_dew_rg(q, 1e5, 400) + press_bubble_rg(q, 1e5, 400));
    for (const State& st : {State{2e4, 450, "vapour"}, State{3e6, 700, "supercritical"}, State{2.4e7, 420, "liquid"},
                            State{wet, 400, "two-phase"}}) {
        const double p = st.p, T = st.T, dT = 0.01;
        if (std::string(st.what) == "two-phase") {
            ASSERT_EQ(phase_rg(q, p, T), 2);
        } else {
            // The liquid state is expected to give 1 as well, since phase_rg does not separate
            // compressed liquid from gas for this kind.
            ASSERT_EQ(phase_rg(q, p, T), 1) << st.what;
        }
        // A central difference, taken with a step ten times the 0.001 K used inside cp_mix_rg's
        // own one-sided difference; the two agree only if the enthalpy is smooth around the state.
        const double cp_num = (enth_mix_rg(q, p, T + dT) - enth_mix_rg(q, p, T - dT)) / (2 * dT);
        const double cp = cp_mix_rg(q, p, T);
        EXPECT_NEAR(cp, cp_num, 0.01 * cp_num) << st.what;
        const double v = 1 / dens_mix_rg(q, p, T);
        const double dvdT = (1 / dens_mix_rg(q, p, T + dT) - 1 / dens_mix_rg(q, p, T - dT)) / (2 * dT);
        const double L = expansion_mix_rg(q, p, T);
        EXPECT_NEAR(L, T / v * dvdT, 0.02 * std::fabs(L)) << st.what;
        if (std::string(st.what) != "two-phase") {
            const double dp = 1e-4 * p;
            const double drho = (dens_mix_rg(q, p + dp, T) - dens_mix_rg(q, p - dp, T)) / (2 * dp);
            // For an ideal gas L = 1 and drho/dp = 1 / (R T), so this becomes 1 / (R T) - 1 / (cp
            // T) = 1 / (gamma R T), the familiar sound speed.
            const double inv = drho - L * L / (cp * T);
            const double c = sound_mix_rg(q, p, T);
            // Below this value the formula gives more than 1 / sqrt(1e-7) = 3162 m/s, where the
            // routine answers its cap instead and the comparison would not hold.
            if (inv > 1e-7) {
                EXPECT_NEAR(c, 1 / std::sqrt(inv), 0.03 * c) << st.what;
            }
        }
    }
}

TEST(RealGasMixtureProperties, OneSidedHeatCapacities) {
    MixScene s(2);
    double y[2] = {0.9, 0.1};
    auto q = s.query(y);
    // Superheated: forward difference.
    const double pv = 2e4, Tv = 500;
    // Picks the forward branch: above temp_v a step upwards stays in the superheated vapour, while
    // a step down could cross into the two-phase range and add latent heat to cp.
    ASSERT_GE(Tv, temp_v(q, pv));
    // Comparing to within a few units in the last place fixes both the side and the step. A
    // difference of a few J/kg between enthalpies near 1e6 J/kg carries rounding noise of about
    // 1e-10, so another step or side would fail.
    EXPECT_DOUBLE_EQ(cp_mix_rg(q, pv, Tv), (enth_mix_rg(q, pv, Tv + 0.001) - enth_mix_rg(q, pv, Tv)) / 0.001);
    // Compressed liquid below the bubble pressure at Tc: backward difference.
    const double pl = 2e7, Tl = 420;
    ASSERT_EQ(phase_strict_rg(q, pl, Tl), 0);
    // This condition and the two around it together select the backward branch; if one stops
    // holding, the state no longer tests that branch.
    ASSERT_LT(pl, press_bubble_rg(q, pl, s.P().Tc));
    ASSERT_LT(Tl, temp_v(q, pl));
    EXPECT_DOUBLE_EQ(cp_mix_rg(q, pl, Tl), (enth_mix_rg(q, pl, Tl) - enth_mix_rg(q, pl, Tl - 0.001)) / 0.001);
}

TEST(RealGasMixtureProperties, SoundSpeedIsCapped) {
    MixScene s(2);
    double y[2] = {0.999, 0.001};
    auto q = s.query(y);
    for (double p : {1e3, 1e5, 1e6, 2.4e7})
        for (double T : {290.0, 350.0, 450.0, 600.0, 800.0}) {
            const double c = sound_mix_rg(q, p, T);
            // sqrt(1e7) is about 3162.28 m/s; the factor only allows for rounding in the root.
            EXPECT_LE(c, std::sqrt(1e7) * (1 + 1e-15)) << p << " " << T;
            EXPECT_GT(c, 0) << p << " " << T;
        }
}

TEST(RealGasHumidity, MassFractionFromRelativeHumidity) {
    MixScene s(2);
    s.sd.HumidityOn = 1;
    const double n = 1 / kMc;
    int status = -1;
    // Saturated vapour at or above the total pressure.
    EXPECT_EQ(vap_mass_frac_rg2(*s.record, &s.sd, 1000, 400, 100, n, &status), 0.9999);
    // Status 1 marks 0.9999 as a regular answer, in contrast to the 0.0001 returned with status 0
    // for arguments out of range.
    EXPECT_EQ(status, 1);
    // A humidity of 0 is taken as 0.01 per cent.
    EXPECT_EQ(vap_mass_frac_rg2(*s.record, &s.sd, 1e5, 330, 0, n, &status),
              vap_mass_frac_rg2(*s.record, &s.sd, 1e5, 330, 0.01, n, &status));
    // Out of range.
    EXPECT_EQ(vap_mass_frac_rg2(*s.record, &s.sd, 1e5, 700, 50, n, &status), 0.0001);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(vap_mass_frac_rg2(*s.record, &s.sd, 1e5, 330, 101, n, &status), 0.0001);
    EXPECT_EQ(status, 0);
    // The vapour's partial pressure p0 with phi v0(p0) = 100 v_sat (by a
    // fixed-point iteration, v0 being nearly proportional to 1/p0), then the
    // carrier's mass per mass of vapour.
    const double T = 320, p = 1e5, phi = 60;
    const double vv = sat_v_v(*s.record, T);
    double p0 = phi / 100 * sat_p(*s.record, T);
    for (int i = 0; i < 50; ++i) p0 *= cell_v_rg(*s.record, p0, T) * phi / (100 * vv);
    ASSERT_NEAR(phi * cell_v_rg(*s.record, p0, T), 100 * vv, 1e-9 * vv);
    // The carrier's density at its partial pressure, (p - p0) * Mc / (R T), times the volume of
    // one kilogram of vapour gives the carrier's mass per kilogram of vapour. If e were 24, the
    // vapour fraction would be 1 / 25 = 0.04.
    const double e = (p - p0) * cell_v_rg(*s.record, p0, T) * kMc / (kR * T);
    const double y0 = vap_mass_frac_rg2(*s.record, &s.sd, p, T, phi, n, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NEAR(y0, 1 / (1 + e), 1e-5 / (1 + e));
    // And back: the relative humidity of that mixture.
    double y[2] = {y0, 1 - y0};
    EXPECT_NEAR(rel_humidity_rg(s.query(y), p, T, &status), phi, 0.01 * phi);
    EXPECT_EQ(status, 1);
    // Switched off: status 1, result 0.
    s.sd.HumidityOn = 0;
    EXPECT_EQ(vap_mass_frac_rg2(*s.record, &s.sd, p, T, phi, n, &status), 0.0);
    // Status 1 with a result of 0 means the humidity is switched off, so a caller cannot take
    // status 1 alone as proof of a computed value.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(rel_humidity_rg(s.query(y), p, T, &status), 0.0);
    EXPECT_EQ(status, 1);
}

TEST(RealGasFilter, LimitsMoveTheStateOnlyWhenSwitchedOn) {
    {
        MixScene s(2);
        double y[2] = {0.9, 0.1};
        auto q = s.query(y);
        const double p = 2e5, T = 430;
        const FilteredState f = apply_state_filter_rg2(q, p, T);
        // With no limit switched on the state must come back bit for bit, with status 0.
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.p, p);
        EXPECT_EQ(f.T, T);
        // Vapour limit with a temperature move chosen by the filter pairs.
        s.sd.LimitVapourOn = 1;
        // The query was made before these settings, yet the filter must follow them: it reads the
        // subdomain when called, not when the query is built.
        s.sd.VapourFracLimit = 0.5;
        s.sd.FilterPair1[0] = 1, s.sd.FilterPair1[1] = 2;  // large relative change: move T
        s.sd.FilterPair2[0] = 1, s.sd.FilterPair2[1] = 1;
        // Just inside the two-phase range, 0.01 K below the end of condensation, where nearly all
        // of the component is still vapour and the limit of 0.5 is exceeded.
        const double Tv = temp_v(q, p) - 0.01;
        ASSERT_GT(vap_vol_frac_mix_rg(q, p, Tv), 0.5);
        const FilteredState g = apply_state_filter_rg2(q, p, Tv);
        EXPECT_EQ(g.status, 1);
        EXPECT_EQ(g.p, p);
        EXPECT_NEAR(vap_vol_frac_mix_rg(q, g.p, g.T), 0.5, 1e-4);
        // The density must belong to the moved state, not to the one passed in.
        EXPECT_NEAR(g.rho, dens_mix_rg(q, g.p, g.T), 1e-12 * g.rho);
    }
    {
        // The simple component with the vapour limit: always the pressure moves.
        MixScene s(3, simple_liquid());
        s.sd.LimitVapourOn = 1;
        double y[2] = {0.999, 0.001};
        auto q = s.query(y);
        const double T = 300;
        // Only 0.01 Pa above the dew pressure, so the mixture is two-phase but almost entirely
        // vapour and exceeds the limit.
        const double p = press_dew_rg(q, 1e5, T) + 0.01;
        ASSERT_EQ(phase_strict_rg(q, p, T), 2);
        ASSERT_GT(vap_vol_frac_mix_rg(q, p, T), 0.95);
        // The same first pair that chose a temperature move above; here T must stay and p must
        // change. The vapour's share is close to p_sat / p, so 0.95 is reached near 3536 / 0.95 =
        // 3722 Pa.
        s.sd.FilterPair1[0] = 1, s.sd.FilterPair1[1] = 2;
        const FilteredState f = apply_state_filter_rg2(q, p, T);
        EXPECT_EQ(f.status, 1);
        EXPECT_EQ(f.T, T);
        EXPECT_NE(f.p, p);
        EXPECT_NEAR(vap_vol_frac_mix_rg(q, f.p, T), 0.95, 1e-3);
    }
}

TEST(RealGasStateFromEnergy, InvertsTheEnthalpyOfSingleAndTwoPhaseStates) {
    struct Case {
        int kind;
        double y0, p, T;
    };
    const Case cases[] = {
        {1, 0.5, 1e5, 500},  {1, 0.5, 5e6, 750}, {1, 1.0, 2e6, 700},    {2, 0.5, 1e5, 500},
        {2, 0.9, 2.4e7, 420}, {2, 0.7, 3e6, 800}, {2, 0.8, 0, 400},  // p = 0: between dew and bubble
    };
    // Taken by value, because the case with p = 0 gets its pressure from the mixture below while
    // the table stays constant.
    for (Case c : cases) {
        MixScene s(c.kind);
        double y[2] = {c.y0, 1 - c.y0};
        auto q = s.query(y);
        if (c.p == 0) {
            c.p = 0.5 * (press_dew_rg(q, 1e5, c.T) + press_bubble_rg(q, 1e5, c.T));
            ASSERT_EQ(phase_rg(q, c.p, c.T), 2);
        }
        const double H = enth_mix_rg(q, c.p, c.T);
        const double T = temp_from_enth_rg(q, c.p, H);
        EXPECT_NEAR(T, c.T, 1e-4 * c.T) << c.kind << " " << c.p << " " << c.T;
        // With kinetic terms the energy equation holds at the result.
        const double A = 50, B = 2e3;
        const double v = 1 / dens_mix_rg(q, c.p, c.T);
        // The energy passed is h + A v^2 / 2 + B v, built from the known state's volume, so that
        // state is a solution of the equation.
        const PHState st = RealGasStateFromPH(q, H + A * v * v / 2 + B * v, c.p, A, B, 600);
        const double vs = 1 / st.rho;
        // Evaluated with the returned temperature and density, so the two must fit each other as
        // well as the energy.
        EXPECT_NEAR(enth_mix_rg(q, c.p, st.T) + A * vs * vs / 2 + B * vs, H + A * v * v / 2 + B * v, 2e-4 * H)
            << c.kind << " " << c.p << " " << c.T;
        // M is the apparent molar mass, defined by the ideal-gas law at the result; for dense
        // states it differs from the molar mass of the mixture's molecules.
        EXPECT_NEAR(st.M, st.rho * kR * st.T / c.p, 1e-12 * st.M);
        EXPECT_NEAR(st.gamma, st.cp / (st.cp - kR / st.M), 1e-12 * st.gamma);
    }
}

// Energies beyond the range are answered with fixed temperatures 0.1 K outside its ends, not
// extrapolated: the enthalpy of T_max + 50 gives T_max + 0.1.
TEST(RealGasStateFromEnergy, EdgesOfTheNonCondensingBranch) {
    MixScene s(1);
    const RealGasParams& P = s.P();
    double y[2] = {1.0, 0.0};
    auto q = s.query(y);
    // More energy than T_max + 1 holds.
    EXPECT_EQ(temp_from_enth_rg(q, 1e5, enth_mix_rg(q, 1e5, P.T_max + 50)), P.T_max + 0.1);
    // Partial pressure below the tables and energy below the saturated value.
    EXPECT_EQ(temp_from_enth_rg(q, 100, enth_mix_rg(q, 100, P.T_min) - 1e5), P.T_min - 0.1);
    // A zero fraction is solved with 1e-6; the host's array stays.
    double none[2] = {0.0, 1.0};
    auto qn = s.query(none);
    // The energy of pure carrier at 400 K, 4e5 J/kg. A 1e-6 share of a component holding 2.5e6
    // J/kg adds 2.5 J/kg, or about 0.003 K, well inside the tolerance.
    const double T = temp_from_enth_rg(qn, 1e5, kCpc * 400);
    EXPECT_EQ(none[0], 0.0);
    EXPECT_NEAR(T, 400, 0.1);
}

TEST(RealGasStateFromEnergy, SimpleComponentKeepsItsTemperature) {
    MixScene s(3, simple_liquid());
    double y[2] = {0.5, 0.5};
    auto q = s.query(y);
    const double dew = press_dew_rg(q, 1e5, 300), bubble = press_bubble_rg(q, 1e5, 300);
    const double p = 0.5 * (dew + bubble);
    // A two-phase bracket of zero width: its temperature and the two-phase volume.
    const PHState st = RealGasStateFromPH(q, 1e6, p, 0, 0, 350);
    // At 300 K this mixture holds only about 0.5 * 1000 * 300 = 1.5e5 J/kg, so the 1e6 J/kg asked
    // for is not matched; the bracket's temperature is answered regardless of the energy and of
    // the 350 passed in.
    EXPECT_EQ(st.T, 300.0);
    EXPECT_NEAR(1 / st.rho, carrier_moles_of(0.5) * kR * 300 / (p - 3536.0), 1e-12 / st.rho);
}

TEST(RealGasSimple, ComponentModel) {
    MixScene s(3, simple_liquid());
    const RealGasParams& P = s.P();
    const double vl = 1 / 996.5, R = kR / P.M;
    for (double T : {250.0, 300.0, 400.0}) {
        EXPECT_EQ(psat_simple(P, T), 3536.0);
        // Equal enthalpies mean that this component has no latent heat.
        EXPECT_EQ(hv_simple(P, T), hl_simple(P, T));
        EXPECT_DOUBLE_EQ(v_simple(P, 3536.0, T), R * T / 3536.0);
        EXPECT_DOUBLE_EQ(v_liq_simple(P, 3536.0, T), vl);
        // Above the saturation pressure v_simple's slope is 0; below it the slope is that of an
        // ideal gas, -R T / p^2, with p^2 = 1e6 on the next line.
        EXPECT_EQ(dvdp_simple(P, 1e6, T), 0.0);
        EXPECT_DOUBLE_EQ(dvdp_simple(P, 1e3, T), -R * T / 1e6);
        // The enthalpy is zero at 300 K and negative below: 250 K gives 4180 * (-50) = -2.09e5
        // J/kg.
        EXPECT_DOUBLE_EQ(hl_simple(P, T), 4180 * (T - 300));
    }
    // 1e-6 kg/m3 more per Pa above saturation.
    EXPECT_NEAR(1 / v_liq_simple(P, 3536.0 + 1e6, 300) - 996.5, 1.0, 1e-9);
    // Arguments near zero give 1e20 instead of a division by almost nothing, and very large ones
    // give 0; ordinary values keep their sign.
    for (const auto& [x, r] : {std::pair{0.0, 1e20}, std::pair{1e-25, 1e20}, std::pair{2e20, 0.0}, std::pair{-2.0, -0.5},
                               std::pair{4.0, 0.25}})
        EXPECT_EQ(SafeReciprocal(x), r) << x;
}

// The media object's operations reach the routines through the cell's
// subdomain and its medium adapter.
TEST(RealGasOperations, SlotsForwardToTheRoutines) {
    MixScene s(2);
    CMediaProp media(&s.host);
    CMediumProp adapter(&s.host, &media, 7, 1);
    // The record is only borrowed. The checks in this test are non-fatal, so the reset on the last
    // line is reached; an early return would skip it.
    adapter.pRealGasModel = s.record;
    s.sd.pMediumProp = &adapter;
    double y[2] = {0.7, 0.3};
    auto q = s.query(y);
    CellData* c = &s.cell;
    const double p = 2e5, T = 500;
    // Exact equality, because the same routine must be reached with the same arguments; a swapped
    // p and T would show at once.
    EXPECT_EQ(adapter.Density(c, p, T, y), dens_mix_rg(q, p, T));
    EXPECT_EQ(adapter.Enthalpy(c, p, T, y, 0), enth_mix_rg(q, p, T));
    EXPECT_EQ(adapter.Cp(c, p, T, y, 0), cp_mix_rg(q, p, T));
    EXPECT_EQ(adapter.SoundSpeed(c, p, T, y), sound_mix_rg(q, p, T));
    EXPECT_EQ(adapter.InvMolarMass(c, p, T, y, 0), moles_per_kg_rg(q, p, T));
    EXPECT_EQ(adapter.TBeta(c, p, T, y), expansion_mix_rg(q, p, T));
    EXPECT_EQ(adapter.Viscosity(c, p, T, y, 0), visc_mix_rg(q, p, T));
    EXPECT_EQ(adapter.Prandtl(c, p, T, y, 0), prandtl_mix_rg(q, p, T));
    const double h = enth_mix_rg(q, p, T);
    EXPECT_NEAR(adapter.TempFromEnthalpy(c, p, h, y), T, 1e-4 * T);
    // Slot 84: the energy equation h + K/(2 rho^2) + F/rho + G = E.
    double rho = 0, Tout = 0;
    // Taking G, F v and K v^2 / 2 off the energy passed below leaves h, so the solution is the
    // starting state, T = 500 K.
    const double v = 1 / dens_mix_rg(q, p, T), K = 10, F = 100, G = 5e4;
    adapter.DensityTempFromEnergy(c, h + K * v * v / 2 + F * v + G, p, 0, y, K, F, G, 0, 450, &rho, &Tout);
    EXPECT_NEAR(Tout, T, 1e-4 * T);
    EXPECT_NEAR(rho, 1 / v, 1e-3 / v);
    EXPECT_EQ(media.energy_density_rg(c, p, T, y, 7.0), energy_density_rg(q, p, T, 7.0));
    double out[9], direct[9];
    media.RealGasPropsFromPT(c, p, T, y, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5], &out[6], &out[7], &out[8]);
    RealGasPropsFromPT(q, p, T, direct);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], direct[i]) << i;
    double r8[8];
    // With the kinetic coefficients at zero the energy is the enthalpy itself; the second output
    // is the temperature.
    media.RealGasStateFromPH(c, h, p, 0, y, 0, 0, 450, &r8[0], &r8[1], &r8[2], &r8[3], &r8[4], &r8[5], &r8[6], &r8[7]);
    EXPECT_NEAR(r8[1], T, 1e-4 * T);
    EXPECT_EQ(media.state_region_rg(c, p, T, y), state_region_rg(q, p, T));
    EXPECT_EQ(media.phase_strict_rg(c, p, T, y), phase_strict_rg(q, p, T));
    EXPECT_EQ(media.vap_quality_rg(c, p, T, y), vap_quality_rg(q, p, T));
    EXPECT_EQ(media.vap_vol_frac_rg(c, p, T, y), vap_vol_frac_rg(q, p, T));
    EXPECT_EQ(media.vap_mass_frac_mix_rg(c, p, T, y), vap_mass_frac_mix_rg(q, p, T));
    EXPECT_EQ(media.vap_vol_frac_mix_rg(c, p, T, y), vap_vol_frac_mix_rg(q, p, T));
    int st1 = -1, st2 = -1;
    EXPECT_EQ(media.liq_quality_rg(c, p, T, y, &st1), liq_quality_rg(q, p, T, &st2));
    EXPECT_EQ(st1, 0);
    s.sd.HumidityOn = 1;
    // One entry takes the subdomain and the other reaches it through the cell; both must give the
    // same fraction and status.
    EXPECT_EQ(media.vap_mass_frac_rg2(&s.sd, 1e5, 330, 50, 1 / kMc, &st1),
              media.vap_mass_frac_rg2_cell(c, 1e5, 330, 50, 1 / kMc, &st2));
    EXPECT_EQ(st1, st2);
    EXPECT_EQ(media.rel_humidity_rg(c, p, T, y, &st1), rel_humidity_rg(q, p, T, &st2));
    // The auxiliary operations of the gas and liquid media.
    double one = 0, two = 0;
    media.RealGasAuxOnes(c, 1, 2, y, &one, &two);
    EXPECT_EQ(one, 1.0);
    EXPECT_EQ(two, 1.0);
    EXPECT_EQ(media.RealGasAuxCoefficient(c, 1, 2, 0), 0.02986);
    EXPECT_EQ(media.RealGasAuxCoefficient(c, 1, 2, 1), 0.0);
    adapter.pRealGasModel = nullptr;  // the scene's adapter owns the record
}

TEST(RealGasOperations, SubdomainWithoutModelIsLoggedAndAnsweredWithZero) {
    RealGasHost host;
    CMediaProp media(&host);
    CarrierMedia carrier;
    CMediumProp adapter(&host, &media, 7, 1);
    // The record exists but build was not run on it, so the operations must notice the absent
    // model and not just an absent record.
    adapter.pRealGasModel = NewRealGasSubdomain(&carrier, &host, 1);  // no model built
    SubdomainData sd{};
    sd.iSubdomain = 3;
    sd.pMediumProp = &adapter;
    CellData cell{};
    cell.nCV = 17;
    cell.pSubdomain = &sd;
    double y[2] = {0.5, 0.5};
    EXPECT_EQ(media.dens_mix_rg(&cell, 1e5, 300, y), 0.0);
    EXPECT_NE(host.log_text().find("Error: dens_mix_rg: no real-gas model for subdomain nsd = 3 (nCV=17)"),
              std::string::npos);
    // Nonzero starting values show that the outputs are overwritten with 0 and not merely left
    // alone.
    double rho = -1, T = -1;
    media.RealGasStateFromTotalPH(&cell, 1, 2, 0, y, 0, 0, 0, 0, 300, &rho, &T);
    EXPECT_EQ(rho, 0.0);
    EXPECT_EQ(T, 0.0);
    int status = -1;
    // A null cell has no subdomain to look up, yet it must still be answered with 0 and a written
    // status.
    EXPECT_EQ(media.rel_humidity_rg(nullptr, 1e5, 300, y, &status), 0.0);
    EXPECT_EQ(status, 0);
}

TEST(RealGasPhases, RegionCodesForDiagnostics) {
    MixScene s(2);
    const RealGasParams& P = s.P();
    double y[2] = {0.98, 0.02};
    auto q = s.query(y);
    double none[2] = {0.0, 1.0};
    EXPECT_EQ(state_region_rg(s.query(none), 1e5, 400), 0);
    EXPECT_EQ(state_region_rg(q, 10, 400), 6);                  // below the tables
    // Below the tables' lowest pressure the temperature decides the code: 6 inside the range, 7
    // under T_min, 8 over T_max.
    EXPECT_EQ(state_region_rg(q, 10, P.T_min - 5), 7);
    EXPECT_EQ(state_region_rg(q, 10, P.T_max + 5), 8);
    EXPECT_EQ(state_region_rg(q, 5e7, 500), 1);                 // above the tables (1.1 Pc)
    EXPECT_EQ(state_region_rg(q, 2e4, P.T_max + 5), 5);
    EXPECT_EQ(state_region_rg(q, 2e4, 500), 10);                // superheated
    EXPECT_EQ(state_region_rg(q, 2.3e7, 700), 11);              // supercritical
    const double wet = 0.5 * (press_dew_rg(q, 1e5, 420) + press_bubble_rg(q, 1e5, 420));
    EXPECT_EQ(state_region_rg(q, wet, 420), 14);                // two-phase, no limits
    // The same wet state changes from 14 to 0 once a limit is on, so a code of 0 does not by
    // itself mean that the component is absent.
    s.sd.LimitVapourOn = 1;
    EXPECT_EQ(state_region_rg(q, wet, 420), 0);                 // limits switched on
    MixScene m(1);
    auto q1 = m.query(y);
    EXPECT_EQ(state_region_rg(q1, 2e5, 350), 9);                // never condenses, below T_sat
}
