// Medium type 8 through the media object and its adapter, on an ideal-gas
// table whose closed forms are the oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "media/equilibrium_species.h"
#include "media/media_prop.h"
#include "media/medium_prop.h"
#include "tests/media/equilibrium_tables.h"
#include "tests/media/recording_media.h"
#include "tests/media/test_host.h"

namespace {

using fixtures::IdealGasGrid;

// Every test starts from a mode 1 table and reaches it by one chain: cell to subdomain, subdomain
// to adapter, adapter to table. The expected values come from g, the same grid data the table is
// filled from, so g and table must change together; make() is the place where both do. The pointer
// named table is only a view, and it dies with the adapter.
class ReactingMixture : public ::testing::Test {
protected:
    void SetUp() override { make(1); }

    // Can be called again within a test to switch mode or grid. It destroys the old adapter, and
    // with it the old table, before building the new pair, so any pointer into the earlier table
    // is invalid afterwards and direct edits to its arrays are lost.
    void make(int mode, IdealGasGrid grid = {}) {
        g = grid;
        adapter.reset();
        adapter = std::make_unique<CMediumProp>(&host, &media, 8, 1);
        auto t = fixtures::ideal_gas_table(&host, mode, g, &media);
        // The raw pointer is taken before release() empties t; after that line t.get() would be
        // null.
        table = t.get();
        adapter->pTable = t.release();  // the adapter owns and deletes it
        subdomain.CombustionMode = mode;
        subdomain.pMediumProp = adapter.get();
        cell.pSubdomain = &subdomain;
        cell.nCV = 7;
    }

    // Specific gas constant from the molar mass g.M0. With cv constant, cp = cv + R is constant
    // too, which is why the tests can write h = cp T and u = cv T without a reference temperature.
    double R() const { return kCheqRu / g.M0; }
    double cp() const { return g.cv + R(); }

    TestHost host;
    CMediaProp media{&host};
    IdealGasGrid g;
    std::unique_ptr<CMediumProp> adapter;
    Cheq_tbl_base* table = nullptr;
    SubdomainData subdomain{};
    CellData cell{};
    // Mixture state passed to the operations: y[0] is the mass share of the fuel stream and y[1]
    // the progress from unburnt (0) to burnt (1), so the default is a fully burnt mixture.
    double y[2] = {0.4, 1.0};
};

TEST_F(ReactingMixture, PropertiesAtPressureAndTemperature) {
    const double p = 2e5, T = 900.0;
    const double rho = p / (R() * T);
    EXPECT_NEAR(media.Rho_cheq(&cell, p, T, y), rho, 1e-5 * rho);
    EXPECT_NEAR(media.H_cheq(&cell, p, T, y, 0), cp() * T, 1e-5 * cp() * T);
    EXPECT_NEAR(media.Cp_cheq(&cell, p, T, y, 0), cp(), 1e-9 * cp());
    EXPECT_NEAR(media.InvM_cheq(&cell, p, T, y, 0), 1.0 / g.M0, 1e-9);
    EXPECT_NEAR(media.TBeta_cheq(&cell, p, T, y), 1.0, 1e-12);
    EXPECT_NEAR(media.Mu_cheq(&cell, p, T, y, 0), 2e-5 * 1.4, 1e-15);
    EXPECT_NEAR(media.Pr_cheq(&cell, p, T, y, 0), 2.8e-5 * cp() / (0.03 * 1.8), 1e-9);
    const double a = std::sqrt(cp() / g.cv * R() * T);
    // The sound speed array holds ln a, linear in ln T: exact at any T.
    EXPECT_NEAR(media.A_cheq(&cell, p, T, y), a, 1e-6 * a);
    EXPECT_NEAR(media.RhoH0_cheq(&cell, p, T, y, 3.0), rho * cp() * T + 3.0 / rho, 1e-5 * rho * cp() * T);

    // Through the adapter's generic calls.
    EXPECT_NEAR(adapter->Density(&cell, p, T, y), rho, 1e-5 * rho);
    EXPECT_NEAR(adapter->Cp(&cell, p, T, y, 0), cp(), 1e-9 * cp());

    // With state values the cell's density is the start volume; the result is the same.
    double state[8] = {0, 0, 0, 0, 3.0};
    // The cell keeps only the address, so state has to outlive every later call made through this
    // cell, including the two Props calls below.
    cell.pState = state;
    EXPECT_NEAR(media.Rho_cheq(&cell, p, T, y), rho, 1e-5 * rho);

    double out[9];
    // The outputs are told apart by position alone: 0 is density, 1 enthalpy, 2 internal energy, 5
    // the inverse molar mass. Props_rT_cheq below takes density as input and so returns pressure
    // in position 0.
    media.Props_pT_cheq(&cell, p, T, y, out, out + 1, out + 2, out + 3, out + 4, out + 5, out + 6, out + 7, out + 8);
    EXPECT_NEAR(out[0], rho, 1e-5 * rho);
    EXPECT_NEAR(out[1] - out[2], p / rho, 1e-5 * p / rho);  // h = u + p v
    EXPECT_NEAR(out[5], 1.0 / g.M0, 1e-9);                  // 1/M in the M position
    media.Props_rT_cheq(&cell, rho, T, y, out, out + 1, out + 2, out + 3, out + 4, out + 5, out + 6, out + 7, out + 8);
    EXPECT_NEAR(out[0], p, 1e-9 * p);
}

TEST_F(ReactingMixture, EnergyBalanceAtPressure) {
    const double p = 3e5, T = 1500.0;
    const double h = cp() * T;
    const double Tr = media.TH_con_cheq(&cell, p, h, y);
    EXPECT_NEAR(Tr, T, 1e-4 * T);
    double out[8];
    // With the three zero terms the energy is just the enthalpy, so this solves the same equation
    // as TH_con_cheq. The exact comparison also needs the same starting temperature, hence Tmid;
    // another start could stop at a slightly different root.
    EXPECT_EQ(media.RTE_con_cheq(&cell, h, p, 0.0, y, 0.0, 0.0, table->Tmid, out, out + 1, out + 2, out + 3, out + 4,
                                 out + 5, out + 6, out + 7),
              Tr);
    EXPECT_EQ(out[1], Tr);
    EXPECT_NEAR(out[4], g.M0, 1e-12);  // M itself here
    EXPECT_NEAR(out[0], p / (R() * T), 1e-4 * out[0]);

    // K v^2/2 + F v + G join the enthalpy; a start outside the table is replaced.
    const double K = 5e4, F = 20.0, G = 1e4;
    const double v = R() * T / p;
    // E is built from the exact v at T. Since v = R T / p changes with each trial temperature, the
    // search has to re-evaluate the K and F terms as it goes; holding them at the starting
    // temperature would miss T.
    const double E = h + 0.5 * K * v * v + F * v + G;
    double rho = 0, Tt = 0;
    adapter->DensityTempFromEnergy(&cell, E, p, 0.0, y, K, F, G, 0.0, 10.0, &rho, &Tt);
    EXPECT_NEAR(Tt, T, 1e-4 * T);
    EXPECT_NEAR(rho, 1.0 / v, 1e-4 / v);
}

TEST_F(ReactingMixture, TemperatureAtDensity) {
    const double rho = 0.8, T = 1234.0;
    const double p = rho * R() * T, u = g.cv * T;
    double out[9];
    // Argument order differs between these operations and the compiler cannot catch a swap of
    // doubles: RP_con_cheq takes density then pressure, RhoE_con_cheq pressure then density, and
    // the _vT_ group energy then density.
    EXPECT_NEAR(media.RP_con_cheq(&cell, rho, p, y, out, out + 1, out + 2, out + 3, out + 4, out + 5, out + 6, out + 7,
                                  out + 8),
                T, 1e-4 * T);
    // Much tighter than the 1e-4 allowed on T: enthalpy and internal energy must be tied together
    // by the given p and rho, not merely each be near its exact value.
    EXPECT_NEAR(out[1], out[2] + p / rho, 1e-9 * out[1]);
    EXPECT_NEAR(media.RhoE_con_cheq(&cell, p, rho, y), rho * u, 1e-4 * rho * u);

    // From the internal energy: every derived operation starts at the table's middle.
    EXPECT_NEAR(media.T_con_vT_cheq(&cell, u, rho, y), T, 1e-4 * T);
    EXPECT_NEAR(media.P_con_vT_cheq(&cell, u, rho, y), p, 1e-4 * p);
    EXPECT_NEAR(media.M_con_vT_cheq(&cell, u, rho, y), g.M0, 1e-12);
    EXPECT_NEAR(media.Gamma_con_vT_cheq(&cell, u, rho, y), cp() / g.cv, 1e-9);
    EXPECT_NEAR(media.A_con_vT_cheq(&cell, u, rho, y), std::sqrt(cp() / g.cv * R() * T), 1e-3);
    // A start below the table, and 1/M in the M position.
    EXPECT_NEAR(media.RE_con_vT_cheq(&cell, u, rho, y, 1.0, out, out + 1, out + 2, out + 3, out + 4, out + 5, out + 6,
                                     out + 7),
                T, 1e-4 * T);
    EXPECT_NEAR(out[4], 1.0 / g.M0, 1e-9);
    // Has to stay ahead of the two searches below, which may log; up to here every search
    // converged without a trace line.
    EXPECT_TRUE(host.lines.empty());

    // Roots outside the table: the bracket end moves to the table's edge,
    // within 30 evaluations and at most four trace lines each.
    const double low = media.RP_con_cheq(&cell, rho, rho * R() * 100.0, y, out, out + 1, out + 2, out + 3, out + 4,
                                         out + 5, out + 6, out + 7, out + 8);
    EXPECT_NEAR(low, 300.0, 0.1);
    const double top = media.RP_con_cheq(&cell, rho, rho * R() * 5000.0, y, out, out + 1, out + 2, out + 3, out + 4,
                                         out + 5, out + 6, out + 7, out + 8);
    EXPECT_NEAR(top, 3000.0, 0.1);
    EXPECT_LE(host.lines.size(), 8u);
    // rfind with position 0 is a starts-with test. The loop also passes when nothing was logged.
    for (const auto& l : host.lines) EXPECT_EQ(l.rfind("cycle in RP_con_cheq : iter=", 0), 0u) << l;
}

TEST_F(ReactingMixture, GroupFractionsAndStreamMoleFractions) {
    IdealGasGrid grid;
    grid.M1 = 0.016;
    make(2, grid);
    const double redoxF[4] = {1.0, 2.0, 0.0, 0.0}, redoxO[4] = {0.0, 0.0, 1.0, 2.0};
    // Must follow make(), which replaced the table. The pairs (1, 2) on both sides make fuel and
    // oxidizer react in equal masses.
    std::copy(redoxF, redoxF + 4, table->FuelRedox);
    std::copy(redoxO, redoxO + 4, table->OxidRedox);
    double yy[2] = {0.3, 0.6};
    // Traced for yy = (0.3, 0.6): burning 0.3 fuel uses 0.3 oxidizer, giving 0.6 products and
    // leaving 0.4 oxidizer. Progress 0.6 weights this burnt state and 0.4 the unburnt one, so
    // products are 0.36, fuel 0.12 and oxidizer 0.28 + 0.24 = 0.52, which add up to 1.
    EXPECT_NEAR(media.ProdFrac_cheq(&cell, 0.0, 500.0, yy), 0.6 * 0.6, 1e-12);
    EXPECT_NEAR(media.FuelFrac_cheq(&cell, 0.0, 500.0, yy), 0.3 * 0.4, 1e-12);
    EXPECT_NEAR(media.OxidFrac_cheq(&cell, 0.0, 500.0, yy), 0.7 * 0.4 + 0.6 * 0.4, 1e-12);
    const double p = 2e5, T = 800.0;
    const double sum = media.ProdMoleFrac_cheq(&cell, p, T, yy) + media.FuelMoleFrac_cheq(&cell, p, T, yy) +
                       media.OxidMoleFrac_cheq(&cell, p, T, yy);
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // Unburnt mixture of the two streams: mole fractions of each stream.
    const double wf = 0.3 / 0.016, wo = 0.7 / 0.029;
    EXPECT_NEAR(media.FuelStreamMoleFrac_cheq(&cell, p, T, yy), wf / (wf + wo), 1e-12);
    EXPECT_NEAR(media.OxidStreamMoleFrac_cheq(&cell, p, T, yy), wo / (wf + wo), 1e-12);
}

TEST_F(ReactingMixture, ProductsAndTheOutOfRangeFlag) {
    int count = -1;
    int* index = nullptr;
    char* names = nullptr;
    EXPECT_EQ(media.Products_cheq(&subdomain, &count, &index, &names), 0);  // no products set
    EXPECT_EQ(count, -1);
    ASSERT_EQ(CheqSetStreams(*table, "CH4", "(79%N2),(21%O2)"), 4);
    ASSERT_EQ(CheqSetProducts(*table, kCheqProductNames), 1);
    // Fills the table again now that streams and products are set; the product mass fractions
    // checked below are read after this order of steps.
    fixtures::fill_ideal_gas(*table, g);
    EXPECT_EQ(media.Products_cheq(&subdomain, &count, &index, &names), 1);
    EXPECT_EQ(count, 8);
    // The caller receives the table's own array, not a copy, so the pointer is good only while the
    // table lives.
    EXPECT_EQ(index, table->ProductIndex);
    EXPECT_STREQ(names + 20, "CO2");
    double yb[2] = {0.5, 1.0};
    EXPECT_NEAR(media.ProductY_cheq(&cell, 2e5, 900.0, yb, 1), 0.2 * 0.5, 1e-12);
    EXPECT_EQ(media.ProductY_cheq(&cell, 2e5, 900.0, yb, 6), 0.0);

    table->OutOfRange = 0;
    media.Cp_cheq(&cell, 2e5, 900.0, y, 0);
    EXPECT_EQ(media.OutOfRange_cheq(&subdomain), 0);
    media.Cp_cheq(&cell, 2e5, 5000.0, y, 0);  // above the table
    // Reading the flag also clears it, so one excursion is reported once and the second read gives
    // 0.
    EXPECT_EQ(media.OutOfRange_cheq(&subdomain), 1);
    EXPECT_EQ(media.OutOfRange_cheq(&subdomain), 0);
    media.Cp_cheq(&cell, 2e5, 5000.0, y, 0);
    // The flag is pending again from the call above, yet mode 0 answers 0.
    subdomain.CombustionMode = 0;
    EXPECT_EQ(media.OutOfRange_cheq(&subdomain), 0);
}

TEST_F(ReactingMixture, IdealGasFillOnlyWhenAsked) {
    RecordingMedia gas;  // the gas operations answer 1000 + their number
    // The table holds a plain pointer to this local object, so calls that reach the gas must stay
    // inside this test body.
    table->media = &gas;
    const double before = table->TblCv[0][0][0];
    media.IdealGas_cheq(&cell);
    EXPECT_EQ(table->TblCv[0][0][0], before);
    EXPECT_TRUE(gas.calls.empty());
    table->IdealGasInit = 1;
    media.IdealGas_cheq(&cell);
    // Quotient of the answers of operations 2 and 6, about 0.996. Dividing the other way round
    // would give about 1.004, so the order is checked as well.
    EXPECT_EQ(table->TblCv[0][0][0], 1002.0 / 1006.0);
    // Tmax is stored as a natural logarithm, whereas Pmax is stored as the plain pressure.
    EXPECT_NEAR(std::exp(table->Tmax), 2000.0, 1e-9);
    EXPECT_EQ(table->Pmax, 2.0265e7);
}

// States outside the media's rule (a pressure outside (0, 100 MPa], a
// temperature not above 0 K, numbers that are not numbers), given or
// derived from a density or an energy: each operation refuses with one
// logged error naming it, and no value.
TEST_F(ReactingMixture, StatesOutsideTheRuleAreRefused) {
    const double nan = std::nan("");
    struct Case {
        // Name expected in the log, which is the media operation's even when the call enters
        // through the adapter: DensityTempFromEnergy, for instance, reports as RhoT_con_cheq.
        const char* routine;
        std::function<double(double* out)> call;  // out: 9 outputs
    };
    const Case cases[] = {
        {"Rho_cheq", [&](double*) { return media.Rho_cheq(&cell, -1e5, 900, y); }},
        {"H_cheq", [&](double*) { return media.H_cheq(&cell, 1e9, 900, y, 0); }},
        {"Cp_cheq", [&](double*) { return adapter->Cp(&cell, 2e5, 0, y, 0); }},
        {"A_cheq", [&](double*) { return adapter->SoundSpeed(&cell, nan, 900, y); }},
        {"Mu_cheq", [&](double*) { return adapter->Viscosity(&cell, 2e5, -5, y, 0); }},
        {"ProductY_cheq", [&](double*) { return media.ProductY_cheq(&cell, 0, 900, y, 0); }},
        {"FuelFrac_cheq", [&](double*) { return media.FuelFrac_cheq(&cell, 0, nan, y); }},
        {"Props_pT_cheq", [&](double* o) {
             return media.Props_pT_cheq(&cell, 2e5, 0, y, o, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6, o + 7, o + 8); }},
        {"Props_rT_cheq", [&](double* o) {
             return media.Props_rT_cheq(&cell, -1, 900, y, o, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6, o + 7, o + 8); }},
        {"Props_rT_cheq", [&](double* o) {  // 1000 kg/m3 at 900 K: far above 100 MPa
             // Each input is acceptable alone; only the derived pressure breaks the rule. At a
             // molar mass of 0.029, R is about 287 and p is about 258 MPa.
             return media.Props_rT_cheq(&cell, 1000, 900, y, o, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6, o + 7, o + 8); }},
        {"RTE_con_cheq", [&](double* o) {
             return media.RTE_con_cheq(&cell, 1e6, 0, 0, y, 0, 0, 900, o, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6, o + 7); }},
        {"TH_con_cheq", [&](double*) { return adapter->TempFromEnthalpy(&cell, 2e5, nan, y); }},
        {"RhoT_con_cheq", [&](double* o) {
             return adapter->DensityTempFromEnergy(&cell, 1e6, -2e5, 0, y, 0, 0, 0, 0, 900, o, o + 1); }},
        {"RP_con_cheq", [&](double* o) {
             return media.RP_con_cheq(&cell, 1.0, -3e5, y, o, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6, o + 7, o + 8); }},
        {"RE_con_vT_cheq", [&](double* o) {
             return media.RE_con_vT_cheq(&cell, 1e6, 0, y, 900, o, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6, o + 7); }},
        {"T_con_vT_cheq", [&](double*) { return media.T_con_vT_cheq(&cell, nan, 1.0, y); }},
        {"RhoE_con_cheq", [&](double*) { return media.RhoE_con_cheq(&cell, 2e9, 1.0, y); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        host.clear_log();
        // The marker -7 separates an output that was never written from one written as 0.
        double out[9] = {-7, -7, -7, -7, -7, -7, -7, -7, -7};
        EXPECT_EQ(c.call(out), 0.0);
        for (const double v : out) EXPECT_TRUE(v == 0.0 || v == -7.0) << v;  // written 0, or not an output
        // Fatal on purpose, because the next line indexes lines[0].
        ASSERT_EQ(host.lines.size(), 1u) << host.log_text();
        EXPECT_EQ(host.lines[0].rfind(std::string("Error: ") + c.routine + ": ", 0), 0u) << host.lines[0];
    }
}

TEST_F(ReactingMixture, WithoutATableTheOperationsReportAndWriteNothing) {
    // Value-initialised, so its adapter pointer is null although the combustion mode asks for a
    // table.
    SubdomainData bare{};
    bare.iSubdomain = 3;
    bare.CombustionMode = 1;
    CellData c{};
    c.pSubdomain = &bare;
    double out[9] = {-7, -7, -7, -7, -7, -7, -7, -7, -7};
    host.clear_log();
    EXPECT_EQ(media.Rho_cheq(&c, 1e5, 300.0, y), 0.0);
    EXPECT_EQ(media.TH_con_cheq(&c, 1e5, 3e5, y), 0.0);
    EXPECT_EQ(media.RTE_con_cheq(&c, 1, 1, 0, y, 0, 0, 300, out, out + 1, out + 2, out + 3, out + 4, out + 5, out + 6,
                                 out + 7),
              0.0);
    EXPECT_EQ(media.RE_con_vT_cheq(&c, 1, 1, y, 300, out, out + 1, out + 2, out + 3, out + 4, out + 5, out + 6, out + 7),
              0.0);
    // Stricter than for refused states, where outputs may be set to 0: here none may be touched.
    for (double v : out) EXPECT_EQ(v, -7.0);
    EXPECT_EQ(host.lines.size(), 4u);
    EXPECT_EQ(host.lines[0], "Error: Rho_cheq: no equilibrium table for this subdomain nsd = 3\n");
    int count = -1;
    // The null output pointers are harmless only because the call returns before writing through
    // them, as the unchanged count confirms.
    EXPECT_EQ(media.Products_cheq(&bare, &count, nullptr, nullptr), 0);
    EXPECT_EQ(media.OutOfRange_cheq(&bare), 0);
    EXPECT_EQ(media.OutOfRange_cheq(nullptr), 0);
    EXPECT_EQ(count, -1);
}

} // namespace
