// The real-gas record and model object: creation, set-up from the substance
// record, refusal of data that cannot describe a model, release of every
// block, and the component's caloric and transport functions.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/media/real_gas_fixtures.h"

using namespace realgas;

namespace {

// Block tags under which the host counts live allocations. live_with_tag() asks for one kind of
// block, and setting fail_tag to one of them makes the host refuse that kind.
constexpr int kTagCell = 1449, kTagCellRows = 1450, kTagParams = 1451, kTagInterp = 1467;

// Saturation data computed from the classic equation itself (a type-0
// model), with the critical point last.
void classic_saturation(FluidRecord& f, int points) {
    // The data come from a separate type-0 scene that ends with this helper, so only the copied
    // numbers reach f and the model under test shares no table with their source.
    RealGasScene s(1);
    FluidRecord w = classic_water(0);
    ASSERT_TRUE(s.build(w));
    const double Tc = w.rec.TcCopy;
    for (int i = 0; i < points; ++i) {
        // Even steps from TMin to 0.995 Tc; points must be at least 2 because of the division.
        // With 25 points, index 12 lies halfway, near 462 K. Stopping short of Tc keeps the
        // temperatures strictly ascending when the critical point is appended below.
        const double T = w.rec.TMin + (0.995 * Tc - w.rec.TMin) * i / (points - 1);
        const Binodal b = binodal_pont(*s.record, T);
        f.satT.push_back(T), f.satP.push_back(b.p), f.satVL.push_back(b.v_l), f.satVV.push_back(b.v_v);
    }
    f.satT.push_back(Tc), f.satP.push_back(w.rec.Pc);
    // Liquid and vapour meet at the critical point, so both lists end with the same volume, v_ci *
    // Zc. The set-up test expects this product in the last table node too.
    const double vc = s.I().v_ci * w.rec.Zc;
    f.satVL.push_back(vc), f.satVV.push_back(vc);
    // bind() comes last because the lists have just changed; the tests follow other changes of a
    // list with it as well.
    f.bind();
}

}  // namespace

TEST(RealGasRecord, KindFollowsTheSubdomainVariant) {
    RealGasHost host;
    CarrierMedia media;
    // Variants 0, 1 and 2 give the kind one higher, and -1, which is none of them, gives kind 3.
    for (const auto& [variant, kind] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 3}, std::pair{-1, 3}}) {
        RealGasSubdomain* r = NewRealGasSubdomain(&media, &host, variant);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->nKind, kind);
        EXPECT_EQ(r->pModel, nullptr);
        EXPECT_EQ(r->pMediaProp, &media);
        EXPECT_EQ(r->pProjectData, &host);
        // A reset goes back to kind 1, not 0, and drops the media pointer. The release that
        // follows must still return the record's memory, which the block count after the loop
        // checks.
        ResetRealGasSubdomain(*r);
        EXPECT_EQ(r->nKind, 1);
        EXPECT_EQ(r->nPhaseMode, 0);
        EXPECT_EQ(r->pMediaProp, nullptr);
        DeleteRealGasModel(r);
    }
    EXPECT_EQ(host.live_blocks(), 0);
    DeleteRealGasModel(nullptr);
}

TEST(RealGasRecord, SecondCreationKeepsTheFirstModel) {
    RealGasScene s(2);
    FluidRecord w = classic_water();
    ASSERT_TRUE(s.build(w));
    const RealGasModel* model = s.record->pModel;
    const double* table = s.P().sat_ln_p;
    const int blocks = s.host.live_blocks();
    FluidRecord other = classic_water();
    // A doubled critical pressure makes a rebuild visible: had the second call set the model up
    // again, P.Pc would no longer equal w.rec.Pc.
    other.rec.Pc *= 2;
    // The repeated call reports 1, the same as a successful creation, so a caller can't tell from
    // the result that its new substance record was ignored.
    EXPECT_EQ(CreateRealGasModel(s.record, &other.rec), 1);
    EXPECT_EQ(s.record->pModel, model);
    EXPECT_EQ(s.P().sat_ln_p, table);
    EXPECT_EQ(s.P().Pc, w.rec.Pc);
    EXPECT_EQ(s.host.live_blocks(), blocks);
}

TEST(RealGasRecord, ReleaseFreesExactlyWhatWasBuilt) {
    RealGasHost host;
    CarrierMedia media;
    FluidRecord w = classic_water();
    {
        RealGasSubdomain* r = NewRealGasSubdomain(&media, &host, 1);
        ASSERT_EQ(CreateRealGasModel(r, &w.rec), 1);
        // Cells are built on first use: creation allocates just the rows that will point to them,
        // so no block with the cell tag exists yet.
        EXPECT_EQ(host.live_with_tag(kTagCell), 0);
        EXPECT_EQ(host.live_with_tag(kTagCellRows), 11);  // the row array and ten rows
        EXPECT_EQ(host.live_with_tag(kTagParams), 12);    // the record and its eleven arrays
        DeleteRealGasModel(r);
        EXPECT_EQ(host.live_blocks(), 0);
    }
    {
        RealGasSubdomain* r = NewRealGasSubdomain(&media, &host, 1);
        ASSERT_EQ(CreateRealGasModel(r, &w.rec), 1);
        // The first lookup in a cell builds it. 400 K and 401 K at 1e5 Pa share one cell and the
        // state at 3e7 Pa and 800 K lies in another, so three lookups leave two cells, and the
        // release has to free these too.
        ASSERT_NE(cell_table_rg(*r, 1e5, 400), nullptr);
        ASSERT_NE(cell_table_rg(*r, 1e5, 401), nullptr);  // the same cell
        ASSERT_NE(cell_table_rg(*r, 3e7, 800), nullptr);
        EXPECT_EQ(built_cell_count(*r->pModel), 2);
        EXPECT_EQ(host.live_with_tag(kTagCell), 2);
        DeleteRealGasModel(r);
        EXPECT_EQ(host.live_blocks(), 0);
    }
}

TEST(RealGasRecord, HostWithoutMemoryLeavesNoModelAndNoBlocks) {
    // Each tag makes creation fail at a different kind of block. Whatever was obtained before the
    // refusal has to be given back, hence the zero count below.
    for (int tag : {kTagParams, kTagInterp, kTagCellRows}) {
        RealGasScene s(1);
        s.host.fail_tag = tag;
        FluidRecord w = classic_water();
        EXPECT_FALSE(s.build(w)) << tag;
        EXPECT_EQ(s.record->pModel, nullptr);
        EXPECT_NE(s.host.log_text().find("the host failed to allocate memory"), std::string::npos);
        EXPECT_EQ(s.host.live_blocks(), 0) << tag;
    }
}

TEST(RealGasSetup, GridsOfTheThreeKinds) {
    {
        RealGasScene s(1);
        FluidRecord w = classic_water();
        ASSERT_TRUE(s.build(w));
        EXPECT_EQ(s.record->nPhaseMode, 1);
        EXPECT_EQ(s.record->nGridMode, 1);
        EXPECT_EQ(s.P().n_sat, 200);
        EXPECT_DOUBLE_EQ(s.P().T_fit, 0.9 * w.rec.TcCopy);
        // A tenth of the span from 280 K to 900 K, the ends of this substance's range: 620 / 10 =
        // 62.
        EXPECT_DOUBLE_EQ(s.P().blk_dT, 62);
        EXPECT_EQ(s.P().nEosOn, 1);
    }
    {
        // Tc in the fourth tenth of [TMin, TMax).
        RealGasScene s(2);
        FluidRecord w = classic_water();
        // The range becomes 280 to 1280 K, so a tenth is 100 K. With Tc near 647 K, (647 - 280) /
        // 100 = 3.67 falls in the fourth tenth, which gives 4 blocks up to Tc and 6 above it.
        w.rec.TMax = 1280;
        ASSERT_TRUE(s.build(w));
        const RealGasParams& P = s.P();
        EXPECT_EQ(s.record->nPhaseMode, 2);
        EXPECT_EQ(P.n_sat, 401);
        EXPECT_EQ(P.nblk_T_sub, 4);
        EXPECT_EQ(P.nblk_T_sup, 6);
        EXPECT_EQ(P.nblk_p_sub, 4);
        // The 401 nodes make 400 steps that end exactly at Tc, about 0.918 K each here, so the
        // critical point is a node of the grid and not a value between two nodes.
        EXPECT_NEAR(P.dT_sub * 400, w.rec.TcCopy - w.rec.TMin, 1e-9);
        // i_fit counts from one. T_fit is the last node at or below 0.9 Tc: 0.9 * 647 is about
        // 582.4 K, which is 329.5 steps above 280 K, so node 329 is taken. Kind 1 uses 0.9 Tc
        // itself.
        const double Tfit = P.T_min + (P.i_fit - 1) * P.dT_sub;
        EXPECT_NEAR(P.T_fit, Tfit, 1e-9);
        EXPECT_LE(P.T_fit / P.Tc, 0.9);
        EXPECT_GT((P.T_fit + P.dT_sub) / P.Tc, 0.9);
    }
    {
        RealGasScene s(3);
        // Kind 3 works without the equation of state: the temperature and pressure ranges shrink
        // to the reference point, there is no heat of vaporization, and no saturation table is
        // allocated.
        FluidRecord f = simple_liquid();
        ASSERT_TRUE(s.build(f));
        const RealGasParams& P = s.P();
        EXPECT_EQ(s.record->nVariant, 2);
        EXPECT_EQ(P.nEosOn, 0);
        EXPECT_EQ(P.L_vap, 0.0);
        EXPECT_EQ(P.T_min, P.T_ref);
        EXPECT_EQ(P.T_max, P.T_ref);
        EXPECT_DOUBLE_EQ(P.ln_p_min, std::log(3536.0));
        EXPECT_EQ(P.ln_p_min, P.ln_p_max);
        EXPECT_EQ(P.sat_ln_p, nullptr);
    }
}

TEST(RealGasSetup, SaturationTablesEndAtTheCriticalPointAndInvert) {
    for (int kind : {1, 2}) {
        RealGasScene s(kind);
        FluidRecord w = classic_water();
        ASSERT_TRUE(s.build(w));
        const RealGasParams& P = s.P();
        const int n = P.n_sat;
        // Compared exactly, because the last node has to hold the critical values themselves and
        // not the result of an iteration close to them.
        EXPECT_EQ(P.sat_ln_p[n - 1], std::log(P.Pc));
        EXPECT_EQ(P.sat_v_l[n - 1], s.I().v_ci * P.Zc);
        EXPECT_EQ(P.sat_v_v[n - 1], s.I().v_ci * P.Zc);
        EXPECT_DOUBLE_EQ(P.ln_p_max, std::log(1.1 * P.Pc));
        for (int k = 1; k < n; ++k) {
            // The index may repeat, as several pressure steps can fall within one temperature
            // step. The pressures must rise strictly, or a pressure would no longer belong to a
            // single temperature.
            EXPECT_GE(P.sat_idx_of_lnp[k], P.sat_idx_of_lnp[k - 1]);
            EXPECT_GT(P.sat_ln_p[k], P.sat_ln_p[k - 1]);
        }
        // Both ends are clamped: the lowest pressure gives T_min exactly, despite the rounding of
        // exp(log), and a pressure above Pc gives Tc.
        EXPECT_EQ(temp_sat_rg(*s.record, std::exp(P.ln_p_min)), P.T_min);
        EXPECT_EQ(temp_sat_rg(*s.record, 2 * P.Pc), P.Tc);
        // Inner nodes only, since the ends are clamped. A node's pressure has to lead back to the
        // node's own temperature.
        for (int i : {1, n / 3, n / 2, n - 2}) {
            const double T = (P.Tr_min + i * P.dTr_sat) * P.Tc;
            EXPECT_NEAR(temp_sat_rg(*s.record, std::exp(P.sat_ln_p[i])), T, 1e-7 * T) << kind << " " << i;
        }
    }
}

TEST(RealGasSetup, IdealGasCaloricPolynomials) {
    RealGasScene s(1);
    FluidRecord w = classic_water();
    ASSERT_TRUE(s.build(w));
    const RealGasSubdomain& r = *s.record;
    // One cp coefficient: h is linear and h(T_ref) = h_ref, also outside the range.
    for (double T : {200.0, 280.0, 300.0, 555.5, 900.0, 1200.0}) {
        // At 200 K, below the 280 K limit, the value is 2.5e6 - 1900 * 100 = 2.31e6 J/kg.
        EXPECT_NEAR(enth_id_rg(r, T), 2.5e6 + 1900 * (T - 300), 1e-6) << T;
        EXPECT_EQ(cp_id_rg(r, T), 1900.0);
    }
    // Seven coefficients (the largest count the substance format holds).
    RealGasScene s7(1);
    FluidRecord w7 = classic_water();
    w7.cp = {1800, 0.3, 1e-4, -2e-7, 1e-10, -1e-14, 1e-18};
    w7.bind();
    ASSERT_TRUE(s7.build(w7));
    const RealGasSubdomain& r7 = *s7.record;
    for (double T : {300.0, 450.0, 700.0, 899.0}) {
        const double d = 1e-3;
        // The central difference of the enthalpy must reproduce cp, which ties the integrated
        // polynomial to the original one. At 899 K the 1e-3 K step still stays inside the range.
        EXPECT_NEAR((enth_id_rg(r7, T + d) - enth_id_rg(r7, T - d)) / (2 * d), cp_id_rg(r7, T), 1e-5 * cp_id_rg(r7, T));
    }
    EXPECT_NEAR(enth_id_rg(r7, 300), 2.5e6, 1e-6);
    // At the limits of the range the polynomial gives way to a continuation, and neither h nor cp
    // may jump there.
    for (double edge : {280.0, 900.0}) {
        EXPECT_NEAR(enth_id_rg(r7, edge - 1e-9), enth_id_rg(r7, edge + 1e-9), 1e-3);
        EXPECT_NEAR(cp_id_rg(r7, edge - 1e-9), cp_id_rg(r7, edge + 1e-9), 1e-6);
    }
    // Outside the range cp is held at its value at the limit, so h goes on as a straight line: 50
    // K further adds 50 * cp(900 K).
    EXPECT_NEAR(enth_id_rg(r7, 1000) - enth_id_rg(r7, 950), 50 * cp_id_rg(r7, 900), 1e-6);
    EXPECT_NEAR(enth_id_rg(r7, 200) - enth_id_rg(r7, 250), -50 * cp_id_rg(r7, 280), 1e-6);
}

TEST(RealGasSetup, SubstanceDataThatCannotDescribeAModelIsRefused) {
    // item is the wording expected in the host's log, and edit spoils a valid record in the one
    // respect that this wording names.
    struct Case {
        const char* item;
        int kind;
        void (*edit)(FluidRecord&);
    };
    // For kind 2, TMax = 640 lies below Tc. TMax = 660 lies above it, but a tenth of the range is
    // then 38 K and Tc falls in the last tenth, leaving no block above it. TMin = 600 gives a
    // reduced temperature of 0.93, already past the 0.9 needed for the fit node.
    const Case cases[] = {
        {"critical compressibility", 1, [](FluidRecord& f) { f.rec.Zc = 0; }},
        {"lowest temperature", 1, [](FluidRecord& f) { f.rec.TMin = 700; }},
        {"highest temperature", 1, [](FluidRecord& f) { f.rec.TMax = 250; }},
        {"molar mass", 1, [](FluidRecord& f) { f.rec.MolarMass = 0; }},
        {"count of cp coefficients", 1, [](FluidRecord& f) { f.cp.assign(8, 1.0), f.bind(); }},
        {"coefficient type", 1, [](FluidRecord& f) { f.rec.nType = 6; }},
        {"critical temperature within the range", 2, [](FluidRecord& f) { f.rec.TMax = 640; }},
        {"critical temperature within the range", 2, [](FluidRecord& f) { f.rec.TMax = 660; }},
        {"lowest reduced temperature", 2, [](FluidRecord& f) { f.rec.TMin = 600, f.rec.TMax = 700; }},
        {"count of saturation points", 1,
         [](FluidRecord& f) {
             f.rec.nType = 4;
             f.satT.assign(1000, 0), f.satP.assign(1000, 1);
             // The temperatures ascend from 280 to 579.7 K, so the order check can't be what
             // refuses this record; only the count of 1000 can.
             for (int i = 0; i < 1000; ++i) f.satT[i] = 280 + 0.3 * i;
             f.bind();
         }},
        {"saturation temperatures ascending", 1,
         [](FluidRecord& f) { f.rec.nType = 4, f.satT = {500, 400, 647}, f.satP = {1, 2, 3}, f.bind(); }},
        {"count of saturated volumes", 2,
         [](FluidRecord& f) { f.rec.nType = 5, f.satT = {400, 647}, f.satP = {1, 2}, f.bind(); }},
    };
    for (const Case& c : cases) {
        RealGasScene s(c.kind);
        FluidRecord w = classic_water();
        c.edit(w);
        EXPECT_FALSE(s.build(w)) << c.item;
        EXPECT_EQ(s.record->pModel, nullptr);
        EXPECT_NE(s.host.log_text().find(c.item), std::string::npos) << c.item << ": " << s.host.log_text();
        EXPECT_EQ(s.host.live_blocks(), 0) << c.item;
    }
    // Kind 3 needs its own record, because it takes its pressure range from the reference
    // saturation pressure, whose logarithm doesn't exist at 0.
    RealGasScene s(3);
    FluidRecord f = simple_liquid();
    f.rec.SatPressRef = 0;
    EXPECT_FALSE(s.build(f));
    EXPECT_NE(s.host.log_text().find("saturation pressure = 0"), std::string::npos);
}

TEST(RealGasFits, DataOnTheClassicEquationGiveTheClassicFunctions) {
    for (int kind : {1, 2})
        for (int type : {4, 5}) {
            RealGasScene s(kind);
            FluidRecord w = classic_water(type);
            classic_saturation(w, 25);
            ASSERT_TRUE(s.build(w)) << s.host.log_text();
            const RealGasParams& P = s.P();
            const RealGasInterp& I = s.I();
            // Type 5 carries its pressure range up to 2 Pc, type 4 only to 1.1 Pc.
            EXPECT_DOUBLE_EQ(P.ln_p_max, std::log((type == 5 ? 2.0 : 1.1) * P.Pc));
            for (int i = 0; i < P.n_sat; i += 7) {
                const double Tr = P.Tr_min + i * P.dTr_sat;
                // The classic equation has the temperature function Tr^-1.5, so a fit to its own
                // saturation data has to find it again; at Tr = 0.5 that is 2.83. The other two
                // functions are then 1 throughout, and fc is held to a tolerance ten times wider.
                EXPECT_NEAR(I.fa_tab[i], std::pow(Tr, -1.5), 3e-3 * std::pow(Tr, -1.5)) << kind << type << " " << Tr;
                if (type == 5) {
                    EXPECT_NEAR(I.fb_tab[i], 1, 3e-3) << Tr;
                    EXPECT_NEAR(I.fc_tab[i], 1, 3e-2) << Tr;
                }
            }
            // At Tr = 1 the function Tr^-1.5 is 1, its slope -1.5 and its second derivative (-1.5)
            // * (-2.5) = 3.75. The exact comparison requires these to be set and not fitted.
            EXPECT_EQ(I.fa_tab[P.n_sat - 1], 1.0);
            EXPECT_EQ(I.fa1_tab[P.n_sat - 1], -1.5);
            EXPECT_EQ(I.fa2_tab[P.n_sat - 1], 3.75);
            // The saturation pressures of the classic equation come back.
            for (std::size_t j = 1; j + 1 < w.satT.size(); j += 4)
                EXPECT_NEAR(sat_p(*s.record, w.satT[j]), w.satP[j], 5e-3 * w.satP[j]) << kind << type << " " << w.satT[j];
            EXPECT_EQ(I.nType, type);
        }
}

TEST(RealGasFits, TwoSaturationPointsStillGiveAModel) {
    RealGasScene s(1);
    FluidRecord w = classic_water(4);
    classic_saturation(w, 25);
    // Keeps the midpoint near 462 K and the critical point. The nodes below 462 K then have no
    // data on their cold side and depend on the continuation.
    w.satT = {w.satT[12], w.satT.back()}, w.satP = {w.satP[12], w.satP.back()};
    // The volume lists would no longer match the two temperatures; type 4 is built from pressures
    // alone.
    w.satVL.clear(), w.satVV.clear();
    w.bind();
    ASSERT_TRUE(s.build(w)) << s.host.log_text();
    const RealGasParams& P = s.P();
    EXPECT_EQ(s.I().fa_tab[P.n_sat - 1], 1.0);
    for (int i = 0; i < P.n_sat; ++i) EXPECT_TRUE(std::isfinite(s.I().fa_tab[i])) << i;
    // Below the first data point the Taylor polynomial: a smooth continuation.
    EXPECT_GT(s.I().fa_tab[0], s.I().fa_tab[P.n_sat / 2]);
}

TEST(RealGasComponent, WithoutTheEquationOfStateTheComponentIsIdeal) {
    RealGasScene s(1);
    FluidRecord w = classic_water();
    ASSERT_TRUE(s.build(w));
    // The switch is changed in the finished model, so the functions have to read it at each call
    // and can't rely on a choice made during set-up.
    s.record->pModel->pParams->nEosOn = 0;
    const RealGasSubdomain& r = *s.record;
    const double R = kR / w.rec.MolarMass;
    for (double T : {300.0, 700.0}) {
        EXPECT_DOUBLE_EQ(cv_rg(r, T, 0.01), cp_id_rg(r, T) - R);
        EXPECT_DOUBLE_EQ(cp_plain_rg(r, 1e6, T, 0.01), cv_rg(r, T, 0.01));
        EXPECT_DOUBLE_EQ(vol_first_rg(r, 1e6, T), R * T / 1e6);
        EXPECT_DOUBLE_EQ(dpdv_rg(r, 0.01, T), 0.0);
    }
}

TEST(RealGasComponent, NearCriticalEnthalpyOfTheFittedType) {
    RealGasScene s(1);
    FluidRecord w = classic_water(5);
    classic_saturation(w, 25);
    ASSERT_TRUE(s.build(w)) << s.host.log_text();
    const RealGasSubdomain& r = *s.record;
    const RealGasParams& P = s.P();
    const RealGasInterp& I = s.I();
    // At Tc both phases return the critical enthalpy h_c; the volume passed in has no part in the
    // expected value.
    EXPECT_DOUBLE_EQ(enth_sat_v_rg(r, P.Pc, P.Tc, 0.01), I.h_c);
    EXPECT_DOUBLE_EQ(enth_sat_l_rg(r, P.Pc, P.Tc, 0.01), I.h_c);
    for (double d : {1e-3, 1e-2}) {
        const double T = P.Tc * (1 - d);
        // Near Tc the vapour branch leaves h_c with the cube root of the distance and the liquid
        // branch with its square root: for d = 1e-3 the factors are 0.1 and 0.032.
        EXPECT_NEAR(enth_sat_v_rg(r, 1e6, T, 0.01) - I.h_c, I.h_scale_v * std::cbrt(d), 1e-9 * std::fabs(I.h_c));
        EXPECT_NEAR(enth_sat_l_rg(r, 1e6, T, 0.01) - I.h_c, I.h_scale_l * std::sqrt(d), 1e-9 * std::fabs(I.h_c));
    }
    // The band's interpolation meets the plain formula at its ends.
    const double Tlo = P.T_fit, Thi = kBandTop * P.Tc;
    for (double p : {1.5 * P.Pc, 0.5 * I.p_sat_fit}) {
        // enth_plain_rg needs a volume, so the test picks the root itself: the first one at or
        // above Pc, the last one at the low pressure. The samples lie 1e-7 K inside the band.
        const double vlo = p >= P.Pc ? vol_first_rg(r, p, Tlo) : vol_last_rg(r, p, Tlo);
        EXPECT_NEAR(enth_rg(r, p, Tlo + 1e-7, 0), enth_plain_rg(r, p, Tlo, vlo), 1e-6 * I.h_c) << p;
        EXPECT_NEAR(enth_rg(r, p, Thi - 1e-7, 0), enth_plain_rg(r, p, Thi, vol_first_rg(r, p, Thi)), 1e-6 * I.h_c) << p;
    }
}

TEST(RealGasComponent, TransportCorrelations) {
    RealGasScene s(1);
    FluidRecord w = classic_water();
    w.rec.ViscGCoef = 0;  // the dilute-gas correlation
    w.rec.CondGCoef = 0;  // the modified Eucken form
    ASSERT_TRUE(s.build(w));
    RealGasParams& P = *s.record->pModel->pParams;
    const RealGasSubdomain& r = *s.record;
    // Continuous across the band above Pc.
    const double p = 1.5 * P.Pc;
    // The formula changes at both ends of the band, so values 1e-9 K to either side have to agree.
    for (double T : {P.T_fit, kBandTop * P.Tc}) {
        EXPECT_NEAR(visc_rg(r, p, T - 1e-9), visc_rg(r, p, T + 1e-9), 1e-9 * visc_rg(r, p, T));
        EXPECT_NEAR(cond_rg(r, p, T - 1e-9), cond_rg(r, p, T + 1e-9), 1e-9 * cond_rg(r, p, T));
    }
    // The dense-gas conductivity correction stops growing at rho_r = 2.8.
    const double cap = 418.68 * 2.976e-8 * (std::exp(1.115 * 2.8) + 2.016) / (P.cond_gamma * P.Zc_pow_5);
    const double dense = 1 / vol_last_rg(r, 5e7, 300) / P.rho_c;
    // Makes sure that the chosen state really lies beyond the limit; otherwise the comparison with
    // cap would say nothing about it.
    ASSERT_GT(dense, 2.8);
    EXPECT_NEAR(cond_gas_rg(r, 5e7, 300) - cond_gas0_rg(r, 5e7, 300), cap, 1e-12 * cap);
    EXPECT_LT(cond_gas_rg(r, 1e5, 500) - cond_gas0_rg(r, 1e5, 500), cap);
    // Modified Eucken form at low pressure.
    EXPECT_NEAR(cond_gas0_rg(r, 1e3, 600),
                visc_gas0_rg(r, 600) * (cv_rg(r, 600, vol_last_rg(r, 1e3, 600)) + 18.715 / P.M), 1e-15);
    // A gas viscosity coefficient makes the low-pressure value a power law whatever the flags.
    P.visc_g_coef = 2e-6, P.visc_g_exp = 0.7;
    for (int polar : {0, 1})
        for (int kind : {0, 1}) {
            P.visc_g_polar = polar, P.visc_g_kind = kind;
            EXPECT_DOUBLE_EQ(visc_gas0_rg(r, 450), 2e-6 * std::pow(450, 0.7));
        }
    // The liquid's exponential law.
    P.visc_l_law = 0, P.visc_l_coef = 250, P.visc_l_exp = 300;
    // The exponent is (0.0025 - 0.003333) * 250 = -0.208, which gives 0.001 * 0.619 = 6.19e-4. At
    // T = visc_l_exp the result would be 0.001.
    EXPECT_DOUBLE_EQ(visc_liq_rg(r, 400), 0.001 * std::pow(10.0, (1 / 400.0 - 1 / 300.0) * 250));
}

// The monotonizing correction solves the enthalpy for fb' and the heat
// capacity for fb'' at one point.
TEST(RealGasFits, MonotonizationHitsItsTargets) {
    RealGasScene s(1);
    FluidRecord w = classic_water(5);
    classic_saturation(w, 25);
    ASSERT_TRUE(s.build(w));
    RealGasSubdomain& r = *s.record;
    RealGasInterp& I = *r.pModel->pInterp;
    const int j = 40;
    // Copies the three functions and their first and second derivatives at node 40 into the
    // record, where the correction can alter them without touching the tables.
    r.fa_set = I.fa_tab[j], r.fb_set = I.fb_tab[j], r.fc_set = I.fc_tab[j];
    r.fa1_set = I.fa1_tab[j], r.fb1_set = I.fb1_tab[j], r.fc1_set = I.fc1_tab[j];
    r.fa2_set = I.fa2_tab[j], r.fb2_set = I.fb2_tab[j], r.fc2_set = I.fc2_tab[j];
    // With the negative type the property functions take the *_set values of the record instead of
    // the tables.
    I.nType = -5;
    // T must be the temperature of node j, because the copied values belong to that node alone.
    const double p = 2 * s.P().Pc, T = (s.P().Tr_min + j * s.P().dTr_sat) * s.P().Tc;
    const double v = vol_first_rg(r, p, T);
    // The targets are 5000 J/kg below the present enthalpy and 10 % above the present heat
    // capacity, so leaving fb' and fb'' unchanged can't pass.
    const double H = enth_plain_rg(r, p, T, v) - 5e3, Cp = 1.1 * cp_plain_rg(r, p, T, v);
    double fb1 = 0, fb2 = 0;
    RK_H_critic_point_monotonization(&fb1, &fb2, p, T, H, Cp, r);
    // The results come back twice, through the pointers and in the record. The two checks below
    // depend on the record's copy, since enth_plain_rg and cp_plain_rg read it.
    EXPECT_EQ(fb1, r.fb1_set);
    EXPECT_EQ(fb2, r.fb2_set);
    EXPECT_NEAR(enth_plain_rg(r, p, T, v), H, 1e-9 * std::fabs(H));
    EXPECT_NEAR(cp_plain_rg(r, p, T, v), Cp, 1e-9 * Cp);
    EXPECT_EQ(s.host.log_text().find("RK_H_critic_point_monotonization"), std::string::npos);
    // Puts back the type the model was built with before the scene is released.
    I.nType = 5;
}
