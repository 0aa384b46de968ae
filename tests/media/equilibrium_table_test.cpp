// The equilibrium table object: its operation order, cell location and
// interpolation, the volume and temperature iterations, and the two table
// classes (equilibrium and ignition delay).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "media/equilibrium_species.h"
#include "media/equilibrium_table.h"
#include "tests/media/equilibrium_tables.h"
#include "tests/media/slot_of.h"
#include "tests/media/test_host.h"

namespace {

using fixtures::IdealGasGrid;

// Each operation must sit at its own number in the list. Inserting or moving a virtual function in
// the base class shifts those behind it, and a caller that goes by position would then reach the
// wrong one.
TEST(CheqTable, OperationsKeepTheirOrderAndTheObjectItsMemory) {
    const int slots[19] = {slot_of(&Cheq_tbl_base::u_vT),       slot_of(&Cheq_tbl_base::p_vT),
                           slot_of(&Cheq_tbl_base::dpdT_vT),    slot_of(&Cheq_tbl_base::dpdv_vT),
                           slot_of(&Cheq_tbl_base::cp_vT),      slot_of(&Cheq_tbl_base::cv_vT),
                           slot_of(&Cheq_tbl_base::lambda_vT),  slot_of(&Cheq_tbl_base::invM_vT),
                           slot_of(&Cheq_tbl_base::gamma_vT),   slot_of(&Cheq_tbl_base::mu_vT),
                           slot_of(&Cheq_tbl_base::pr_vT),      slot_of(&Cheq_tbl_base::a_vT),
                           slot_of(&Cheq_tbl_base::dlnvdlnT_vT), slot_of(&Cheq_tbl_base::gamma_pT),
                           slot_of(&Cheq_tbl_base::prod_frac),  slot_of(&Cheq_tbl_base::fuel_frac),
                           slot_of(&Cheq_tbl_base::oxid_frac),  slot_of(&Cheq_tbl_base::product_y),
                           slot_of(&Cheq_tbl_base::kin_chem_rhs)};
    for (int n = 0; n < 19; ++n) EXPECT_EQ(slots[n], n);

    TestHost host;
    {
        // The first argument selects the class: 1 is the equilibrium table, 2 the ignition delay
        // table, and 0 gives no object at all.
        auto t = CheqCreateTable(2, &host, nullptr, 4, 5, 6);
        ASSERT_TRUE(t->tables_ready());
        EXPECT_NE(dynamic_cast<Cheq_tbl_delay*>(t.get()), nullptr);
        // The sizes are passed as volumes, temperatures, mixture fractions, but the arrays are
        // indexed mixture fraction first. For 4, 5, 6 the last value is therefore [5][3][4].
        EXPECT_EQ(t->TblGamma[5][3][4], 0.0);
        EXPECT_GT(host.live_blocks_with_tag(kTagCheqValues), 0);
        ASSERT_EQ(CheqSetStreams(*t, "CH4", "O2"), 3);
        ASSERT_EQ(CheqSetProducts(*t, kCheqProductNames), 1);
    }
    EXPECT_EQ(host.live_blocks(), 0);
    EXPECT_EQ(CheqCreateTable(0, &host, nullptr, 4, 5, 6), nullptr);

    // Grid sizes the lookups cannot use, or no memory: no arrays, no crash.
    for (const auto& [nP, nT, nY] : {std::tuple{1, 5, 5}, {5, 0, 5}, {5, 5, -3}, {100000, 100000, 100}}) {
        auto t = CheqCreateTable(1, &host, nullptr, nP, nT, nY);
        EXPECT_FALSE(t->tables_ready());
        const double y[2] = {0.5, 1.0};
        // The object itself still exists without its arrays, and a lookup on it returns 0. Code
        // that must tell this from a real value has to ask tables_ready first.
        EXPECT_EQ(t->mu_vT(1.0, 300.0, y), 0.0);
    }
    host.out_of_memory = true;
    // A failed allocation also yields an object, not null, so the result can be dereferenced here.
    EXPECT_FALSE(CheqCreateTable(1, &host, nullptr, 4, 5, 6)->tables_ready());
}

TEST(CheqTable, CacheFileNamesNeverLeaveTheFolder) {
    TestHost host;
    auto t = CheqCreateTable(1, &host, nullptr, 2, 2, 2);
    // The key is joined to the folder without further change, blanks included, and the two file
    // names differ only in the suffix.
    EXPECT_TRUE(CheqSetTableFiles(*t, "/cache/", "Methane-Air 2"));
    EXPECT_EQ(t->TblFile, "/cache/Methane-Air 2.tbl");
    EXPECT_EQ(t->CTblFile, "/cache/Methane-Air 2_c.tbl");
    for (const char* key : {"", ".", "..", "../x", "a/b", "a\\b", "x\ny"}) {
        EXPECT_FALSE(CheqSetTableFiles(*t, "/cache/", key)) << key;
        // The first refused key finds the names from the accepted call above. They must be
        // emptied, or the table would go on using the files of another key.
        EXPECT_TRUE(t->TblFile.empty() && t->CTblFile.empty()) << key;
    }
}

// A table whose Mu array holds a function that is linear along each axis in
// the stored coordinates, so the trilinear lookup reproduces it exactly.
double multilinear(double lnv, double lnT, double Y) { return 1.0 + 2.0 * lnv + 3.0 * lnT + 4.0 * Y + 0.5 * lnv * lnT * Y; }

struct LookupTable {
    // The host is declared before the table because members are destroyed in reverse order: the
    // table releases its memory while the host still exists.
    TestHost host;
    std::unique_ptr<Cheq_tbl_base> t;
    // Only Mu is overwritten. The node positions are rebuilt from the table's own Vmin, Tmin and
    // steps, which are logarithms for volume and temperature but plain values for the mixture
    // fraction.
    LookupTable() {
        IdealGasGrid g;
        t = fixtures::ideal_gas_table(&host, 1, g);
        for (int i = 0; i < t->N_Y; ++i)
            for (int j = 0; j < t->N_P; ++j)
                for (int k = 0; k < t->N_T; ++k)
                    t->TblMu[i][j][k] = multilinear(t->Vmin + j * t->dV, t->Tmin + k * t->dT, i * t->dY);
    }
    // Calls the shared interpolation directly, so the results show its behaviour without anything
    // a single operation may add.
    double mu(double v, double T, double Y) {
        const double y[2] = {Y, 0.0};
        return t->CheqInterp(t->TblMu, v, T, y);
    }
};

TEST(CheqTable, LookupsAreExactAtNodesAndMultilinearBetween) {
    LookupTable L;
    Cheq_tbl_base& t = *L.t;
    for (int j = 0; j < t.N_P; j += 2)
        for (int k = 0; k < t.N_T; k += 3) {
            // Callers pass plain volume and temperature, so the logarithmic node positions are
            // turned back with exp. Index 1 of the mixture fraction axis is the node at Y = 0.5.
            const double v = std::exp(t.Vmin + j * t.dV), T = std::exp(t.Tmin + k * t.dT);
            EXPECT_NEAR(L.mu(v, T, 0.5), t.TblMu[1][j][k], 1e-12 * std::fabs(t.TblMu[1][j][k]));
        }
    // The node loop may have touched the upper edge, where the flag is raised, so it is cleared
    // before the inner points are checked.
    t.OutOfRange = 0;
    for (const auto& [v, T, Y] : {std::tuple{0.07, 345.0, 0.13}, {1.7, 2100.0, 0.77}, {4.9, 2999.0, 0.999}}) {
        // The function has a product term of all three coordinates. A lookup that left out one of
        // the eight corners, or worked in v and T instead of their logarithms, would miss it.
        EXPECT_NEAR(L.mu(v, T, Y), multilinear(std::log(v), std::log(T), Y), 1e-11) << v << " " << T;
    }
    EXPECT_EQ(t.OutOfRange.load(), 0);
}

// The flag reports only volume and temperature, since a mixture fraction outside 0 to 1 is clamped
// and gives the value at the nearer end.
TEST(CheqTable, EdgesClampTheCellAndRaiseTheFlagOnlyOnVolumeAndTemperature) {
    LookupTable L;
    Cheq_tbl_base& t = *L.t;
    const double dT = t.dT;
    struct Case {
        const char* what;
        double v, T, Y;
        double expectY;  // the mixture fraction the value belongs to
        bool flag;
    };
    // The last temperature node counts as outside because no cell begins there, although its value
    // is still exact. Below the table the flag comes late: half a step below gives position -0.5,
    // which truncates to cell 0, while -1.5 truncates to -1 and is flagged.
    const Case cases[] = {
        {"Y below 0", 1.0, 1000.0, -0.2, 0.0, false},
        {"Y above 1", 1.0, 1000.0, 1.3, 1.0, false},
        {"T at the last node", 1.0, 3000.0, 0.5, 0.5, true},
        {"T above the table", 1.0, 4000.0, 0.5, 0.5, true},
        {"T less than a step below", 1.0, 300.0 * std::exp(-0.5 * dT), 0.5, 0.5, false},
        {"T more than a step below", 1.0, 300.0 * std::exp(-1.5 * dT), 0.5, 0.5, true},
        {"v above the table", 9.0, 1000.0, 0.5, 0.5, true},
        {"v below the table", 0.01, 1000.0, 0.5, 0.5, true},
    };
    for (const Case& c : cases) {
        // The flag stays set once raised, so it is cleared before every case.
        t.OutOfRange = 0;
        // Outside, the edge cell extrapolates linearly: still exact here.
        EXPECT_NEAR(L.mu(c.v, c.T, c.Y), multilinear(std::log(c.v), std::log(c.T), c.expectY), 1e-10) << c.what;
        EXPECT_EQ(t.OutOfRange.load(), c.flag ? 1 : 0) << c.what;
    }
}

// The ideal gas has u = 750 T, a straight line in kelvin. Weighting by T inside the cell
// reproduces it, while weighting by ln T leaves an error between the nodes.
TEST(CheqTable, InternalEnergyIsLinearInKelvinInsideACell) {
    TestHost host;
    auto t = fixtures::ideal_gas_table(&host, 1, IdealGasGrid{});
    const double y[2] = {0.3, 0.0};
    for (const double T : {333.0, 1000.0, 2222.0}) {
        EXPECT_NEAR(t->u_vT(0.8, T, y), 750.0 * T, 1e-9 * T);
        // The plain lookup is linear in ln T instead, and differs.
        EXPECT_GT(std::fabs(t->CheqInterp(t->TblU, 0.8, T, y) - 750.0 * T), 1e-3);
    }
}

TEST(CheqTable, VolumeFromPressureInvertsTheTable) {
    TestHost host;
    const IdealGasGrid g;
    auto t = fixtures::ideal_gas_table(&host, 1, g);
    const double y[2] = {0.4, 0.0};
    // For the ideal gas the pressure is R T / v, so the volume sought is known in closed form as R
    // T / p.
    const double R = kCheqRu / g.M0;
    // The result must not depend on the starting volume. Zero is accepted as a start too, although
    // its logarithm does not exist.
    for (const double vStart : {0.0, 0.3, 4.0}) {
        t->OutOfRange = 0;
        const double v = t->vol_pT_cheq(0.0, 2e5, 900.0, vStart, y);
        EXPECT_NEAR(v, R * 900.0 / 2e5, 1e-5 * v) << vStart;
        EXPECT_EQ(t->OutOfRange.load(), 0);
    }
    // A turbulence energy adds (2/3) k / v to the table's pressure.
    const double k = 3e4, p = 2e5;
    // Both terms go with 1 / v, so v = (R T + 2 k / 3) / p. With k = 3e4 and p = 2e5 the
    // turbulence part adds 20000 / 2e5 = 0.1 to the volume.
    const double v = t->vol_pT_cheq(k, p, 900.0, 0.0, y);
    EXPECT_NEAR(R * 900.0 / v + 2.0 * k / (3.0 * v), p, 1e-4 * p);
    // A result within 0.0005 of a volume bound raises the flag.
    t->OutOfRange = 0;
    // The pressure is chosen so that the solution lies 0.0002 above the lowest volume: inside the
    // table, but within the margin that raises the flag.
    t->vol_pT_cheq(0.0, R * 900.0 / (g.vLow + 0.0002), 900.0, 0.0, y);
    EXPECT_EQ(t->OutOfRange.load(), 1);
}

// The expected temperature is put in first and the energy is built from it, so the iteration has
// to find a known answer.
TEST(CheqTable, TemperatureFromEnergyBalance) {
    TestHost host;
    const IdealGasGrid g;
    auto t = fixtures::ideal_gas_table(&host, 1, g);
    const double y[2] = {0.4, 0.0};
    const double R = kCheqRu / g.M0, cp = g.cv + R;
    // u + p v = cp T for the ideal gas; F v and G v^2/2 add their terms.
    const double p = 3e5, T = 1234.0, F = 50.0, G = 2000.0;
    const double v0 = R * T / p;
    // The balance solved is E = u + p v + F v + G v^2 / 2. The volume changes with temperature, so
    // both have to be found together.
    const double E = cp * T + F * v0 + 0.5 * G * v0 * v0;
    double v = 0.0;
    // The volume comes back through the first argument, where 0 is the start value. G is passed
    // before F; swapping them would still compile.
    const double Tr = t->temp_vT_cheq(v, E, p, 0.0, G, F, 800.0, t->temperature_low(), t->temperature_high(), y);
    EXPECT_NEAR(Tr, T, 1e-4 * T);
    EXPECT_NEAR(v, v0, 1e-4 * v0);
    EXPECT_TRUE(host.lines.empty());

    // No convergence in 30 iterations: the last estimate and four trace lines.
    double v2 = 0.0;
    // An energy of 1 with a start of 1e9 and bounds from 0.5 to 1e9 keeps the iteration from
    // settling. Iterations count from 0, so the last four of the thirty are 26 to 29 and only
    // these leave a trace line.
    t->temp_vT_cheq(v2, 1.0, p, 0.0, 0.0, 0.0, 1e9, 0.5, 1e9, y);
    ASSERT_EQ(host.lines.size(), 4u);
    EXPECT_EQ(host.lines[0].rfind("cycle in temp_vT_cheq : iter=26\tp=300000\tt=", 0), 0u) << host.lines[0];
    EXPECT_EQ(host.lines[3].rfind("cycle in temp_vT_cheq : iter=29\t", 0), 0u);
}

// ---------------------------------------------------------------- the two classes

struct Pair {
    // One host serves both tables and outlives them, being declared first. Its log therefore
    // collects messages from either.
    TestHost host;
    std::unique_ptr<Cheq_tbl_base> eq, delay;
    Pair() {
        IdealGasGrid g;
        g.M0 = 0.029;
        g.M1 = 0.016;
        // Both tables get the same streams, products and grid values, so any difference between
        // their results comes from the class alone. Streams come before products because the
        // products depend on their elements.
        for (auto* t : {&eq, &delay}) {
            *t = CheqCreateTable(t == &eq ? 1 : 2, &host, nullptr, g.nP, g.nT, g.nY);
            CheqSetStreams(**t, "CH4", "(79%N2),(21%O2)");
            CheqSetProducts(**t, kCheqProductNames);
            fixtures::fill_ideal_gas(**t, g);
        }
    }
};

// The first scalar is the mixture fraction f, the second the reaction progress c. At c = 1 the
// unburnt part has no weight, and most values must agree bit for bit; conductivity and viscosity
// are allowed a few units of rounding.
TEST(CheqTableClasses, FullProgressGivesTheEquilibriumValues) {
    Pair p;
    for (const auto& [v, T, f] : {std::tuple{0.3, 700.0, 0.25}, {2.0, 2500.0, 0.8}}) {
        const double yb[2] = {f, 1.0}, y[2] = {f, 0.0}, yOver[2] = {f, 1.7};
        Cheq_tbl_base& e = *p.eq;
        Cheq_tbl_base& d = *p.delay;
        EXPECT_EQ(d.u_vT(v, T, yb), e.u_vT(v, T, y));
        EXPECT_EQ(d.p_vT(v, T, yb), e.p_vT(v, T, y));
        EXPECT_EQ(d.dpdT_vT(v, T, yb), e.dpdT_vT(v, T, y));
        EXPECT_EQ(d.dpdv_vT(v, T, yb), e.dpdv_vT(v, T, y));
        EXPECT_EQ(d.cv_vT(v, T, yb), e.cv_vT(v, T, y));
        EXPECT_EQ(d.invM_vT(v, T, yb), e.invM_vT(v, T, y));
        EXPECT_DOUBLE_EQ(d.lambda_vT(v, T, yb), e.lambda_vT(v, T, y));
        EXPECT_DOUBLE_EQ(d.mu_vT(v, T, yb), e.mu_vT(v, T, y));
        for (int k = 0; k < 8; ++k) EXPECT_EQ(d.product_y(v, T, yb, k), e.product_y(v, T, y, k)) << k;
        EXPECT_EQ(d.u_vT(v, T, yOver), d.u_vT(v, T, yb));  // c above 1 weighs as 1
    }
    // cp = cv + R/M and the quantities derived from it: the table's values
    // at its nodes, where the table is exactly an ideal gas.
    Cheq_tbl_base& e = *p.eq;
    Cheq_tbl_base& d = *p.delay;
    // A node is used because the delay class derives these quantities from cv and the molar mass.
    // Between nodes, interpolated inputs and interpolated results need not agree closely.
    const double v = std::exp(e.Vmin + 2 * e.dV), T = std::exp(e.Tmin + 3 * e.dT);
    const double yb[2] = {0.5, 1.0}, y[2] = {0.5, 0.0};
    EXPECT_NEAR(d.cp_vT(v, T, yb), e.cp_vT(v, T, y), 1e-9 * e.cp_vT(v, T, y));
    EXPECT_NEAR(d.a_vT(v, T, yb), e.a_vT(v, T, y), 1e-9 * e.a_vT(v, T, y));
    EXPECT_NEAR(d.gamma_vT(v, T, yb), e.gamma_vT(v, T, y), 1e-12);
    // At constant pressure an ideal gas has v proportional to T, so the logarithmic derivative is
    // 1.
    EXPECT_NEAR(d.dlnvdlnT_vT(v, T, yb), 1.0, 1e-12);
    // An absent product (SO2, and the empty eighth name) is 0 in both.
    EXPECT_EQ(p.eq->product_y(1.0, 1000.0, yb, 6), 0.0);
    EXPECT_EQ(p.delay->product_y(1.0, 1000.0, yb, 7), 0.0);
    // Numbers outside 0 to 7 also return 0 instead of reading beyond the product list.
    EXPECT_EQ(p.delay->product_y(1.0, 1000.0, yb, 8), 0.0);
    EXPECT_EQ(p.delay->product_y(1.0, 1000.0, yb, -1), 0.0);
}

TEST(CheqTableClasses, UnburntMatterIsTheTwoPureStreams) {
    Pair p;
    Cheq_tbl_base& d = *p.delay;
    const double v = 1.0, T = 1500.0, f = 0.3;
    // f = 0 is the pure oxidiser and f = 1 the pure fuel. The equilibrium table at these two ends
    // supplies the reference values.
    const double y[2] = {f, 0.0}, oxid[2] = {0.0, 0.0}, fuel[2] = {1.0, 0.0};
    // Without progress: mass-weighted energy, mole-weighted molar mass.
    EXPECT_NEAR(d.u_vT(v, T, y), 0.7 * p.eq->u_vT(v, T, oxid) + 0.3 * p.eq->u_vT(v, T, fuel), 1e-9);
    // Moles per mass add by mass fraction, so 1/M is mixed and not M: 0.7 / 0.029 + 0.3 / 0.016 =
    // 24.14 + 18.75 = 42.89.
    EXPECT_NEAR(d.invM_vT(v, T, y), 0.7 / 0.029 + 0.3 / 0.016, 1e-9);
    // f outside [0, 1] weighs as its clamped value.
    const double yNeg[2] = {-0.2, 0.0};
    EXPECT_EQ(d.invM_vT(v, T, yNeg), 1.0 / 0.029);
}

TEST(CheqTableClasses, CompleteReactionFractions) {
    TestHost host;
    auto eq = CheqCreateTable(1, &host, nullptr, 2, 2, 2);
    auto delay = CheqCreateTable(2, &host, nullptr, 2, 2, 2);
    for (Cheq_tbl_base* t : {eq.get(), delay.get()}) {
        // The redox numbers are written directly, without streams. Fuel and oxidiser carry the
        // same strength of 2, so they balance at f = 0.5.
        const double fuelRedox[4] = {1.0, 2.0, 0.0, 0.0}, oxidRedox[4] = {0.0, 0.0, 1.0, 2.0};
        std::memcpy(t->FuelRedox, fuelRedox, sizeof fuelRedox);
        std::memcpy(t->OxidRedox, oxidRedox, sizeof oxidRedox);
    }
    struct Case {
        double f, prod, fuel, oxid;
    };
    // Stoichiometric at f = 0.5: everything burns, and the fractions are
    // continuous through it.
    const Case cases[] = {{0.2, 0.4, 0.0, 0.6}, {0.5, 1.0, 0.0, 0.0}, {0.5 - 1e-9, 1.0, 0.0, 0.0},
                          {0.5 + 1e-9, 1.0, 0.0, 0.0}, {0.8, 0.4, 0.6, 0.0}, {0.0, 0.0, 0.0, 1.0},
                          {-1.0, 0.0, 0.0, 1.0}};
    // At f = 0.2 the fuel uses up an equal mass of oxidiser: products 0.4, oxidiser left 0.8 - 0.2
    // = 0.6. At f = 0.8 the roles are exchanged and 0.6 of fuel remains. The three fractions add
    // up to 1.
    for (const Case& c : cases) {
        const double y[2] = {c.f, 1.0};
        EXPECT_NEAR(eq->prod_frac(1, 1, y), c.prod, 1e-8) << c.f;
        EXPECT_NEAR(eq->fuel_frac(1, 1, y), c.fuel, 1e-8) << c.f;
        EXPECT_NEAR(eq->oxid_frac(1, 1, y), c.oxid, 1e-8) << c.f;
        EXPECT_NEAR(delay->prod_frac(1, 1, y), c.prod, 1e-8) << c.f;
        // Without progress nothing has burnt.
        const double f = std::clamp(c.f, 0.0, 1.0);
        // With c = 0 the fuel fraction is simply the clamped f and the oxidiser is the rest, so f
        // = -1 gives 0 and 1.
        const double y0[2] = {c.f, 0.0};
        EXPECT_EQ(delay->prod_frac(1, 1, y0), 0.0);
        EXPECT_NEAR(delay->fuel_frac(1, 1, y0), f, 1e-15);
        EXPECT_NEAR(delay->oxid_frac(1, 1, y0), 1.0 - f, 1e-15);
    }
    // Nothing that reacts at all.
    auto inert = CheqCreateTable(1, &host, nullptr, 2, 2, 2);
    const double y[2] = {0.5, 1.0};
    EXPECT_EQ(inert->prod_frac(1, 1, y), 0.0);
    // Without redox numbers there is no balance to divide by. The result is then all fuel, even
    // though f is 0.5.
    EXPECT_EQ(inert->fuel_frac(1, 1, y), 1.0);
}

TEST(CheqTableClasses, ProgressStepOfTheIgnitionDelayModel) {
    Pair p;
    Cheq_tbl_base& d = *p.delay;
    d.Tign = 1000.0;
    d.Slope = 0.01;
    d.Rate = 50.0;
    CellData cell{};
    // The cell number matters only for the error message checked at the end.
    cell.nCV = 42;
    const double rho = 1.2, T = 1100.0, dt = 1e-3;
    // E = dt rho f (1-f) k w_o w_f / w_b, from the table's molar masses.
    const auto E_of = [&](double f) {
        // The rate is a smooth switch around Tign. At 1100 K the argument is 100 * 0.01 = 1, so k
        // = 25 * (1 + tanh 1), about 44.0; far above Tign it approaches Rate, far below it
        // approaches 0.
        const double k = 0.5 * d.Rate * (1.0 + std::tanh((T - d.Tign) * d.Slope));
        const double wo = 1 / 0.029, wf = 1 / 0.016, wb = 1 / fixtures::molar_mass_at({.M0 = 0.029, .M1 = 0.016}, f);
        return dt * rho * f * (1 - f) * k * wo * wf / wb;
    };
    double y[2] = {0.4, 0.2};
    // The call returns 1 on success and writes the new progress into y[1], leaving its caller to
    // read it there.
    ASSERT_EQ(d.kin_chem_rhs(&cell, dt, rho, T, y), 1);
    const double E = E_of(0.4);
    EXPECT_GT(y[1], 0.2);
    // The step satisfies c_new = c_old + E (1 - c_new)^2, with the new value on the right. An
    // explicit step would use the old value there and could pass 1 for a large E.
    EXPECT_NEAR(y[1] - 0.2, E * (1 - y[1]) * (1 - y[1]), 1e-12);  // the implicit step

    // Large steps approach full progress from below.
    double big[2] = {0.5, 0.0};
    // A time step of 1e6 makes E very large. The implicit equation then leaves 1 - c close to 1 /
    // sqrt(E), small but still positive.
    ASSERT_EQ(d.kin_chem_rhs(&cell, 1e6, rho, T, big), 1);
    EXPECT_LT(big[1], 1.0);
    EXPECT_GT(big[1], 0.999);
    // No rate: unchanged, exactly.
    d.Rate = 0.0;
    double same[2] = {0.4, 0.37};
    ASSERT_EQ(d.kin_chem_rhs(&cell, dt, rho, T, same), 1);
    EXPECT_EQ(same[1], 0.37);

    struct Skip {
        double f, c;
    };
    for (const Skip s : {Skip{0.5, 1.0}, {0.5, 1.2}, {0.0, 0.5}, {1.0, 0.5}, {-0.1, 0.5}}) {
        double ys[2] = {s.f, s.c};
        EXPECT_EQ(d.kin_chem_rhs(&cell, dt, rho, T, ys), 1);
        EXPECT_EQ(ys[1], s.c);
    }
    p.host.clear_log();
    double yr[2] = {0.5, 0.5};
    // A negative density is reported by the return value 0 and one log line with the cell number,
    // and the progress stays as it was.
    EXPECT_EQ(d.kin_chem_rhs(&cell, dt, -1.0, T, yr), 0);
    EXPECT_EQ(yr[1], 0.5);
    EXPECT_EQ(p.host.log_text(), "Function kin_chem_rhs(): ERROR: Rho < 0: nCV=42\n");

    // The equilibrium table has no progress variable: refused, not thrown.
    p.host.clear_log();
    EXPECT_EQ(p.eq->kin_chem_rhs(&cell, dt, rho, T, yr), 0);
    EXPECT_EQ(p.host.log_text(), "Wrong call to kin_chem_rhs()\n");
}

} // namespace
