// Property cells of the Redlich-Kwong component: lazy build under the
// library's lock (one build per cell whatever the threads), placement,
// interpolation against the equation of state, the extension below the
// tabulated pressures and the near-critical isobars.
#include <algorithm>
#include <barrier>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/media/real_gas_fixtures.h"

using namespace realgas;

namespace {

// Saturation data from the classic equation (as in the model tests).
void classic_saturation(FluidRecord& f, int points) {
    // The numbers come from a separate scene, built from a record without saturation arrays, so f
    // needs no model of its own yet. A failed ASSERT leaves only this function: the caller goes on
    // with f still lacking its tables.
    RealGasScene s(1);
    FluidRecord w = classic_water(0);
    ASSERT_TRUE(s.build(w));
    const double Tc = w.rec.TcCopy;
    for (int i = 0; i < points; ++i) {
        // Temperatures are evenly spaced with both ends included: 25 points from 280 K to 0.995 *
        // 647.096 = 643.86 K lie 15.16 K apart. points must be at least 2, because points - 1 is
        // the divisor.
        const double T = w.rec.TMin + (0.995 * Tc - w.rec.TMin) * i / (points - 1);
        const Binodal b = binodal_pont(*s.record, T);
        f.satT.push_back(T), f.satP.push_back(b.p), f.satVL.push_back(b.v_l), f.satVV.push_back(b.v_v);
    }
    // The critical point closes the table. Liquid and vapour volumes are the same number there,
    // v_ci * Zc, so the two curves meet.
    const double vc = s.I().v_ci * w.rec.Zc;
    f.satT.push_back(Tc), f.satP.push_back(w.rec.Pc), f.satVL.push_back(vc), f.satVV.push_back(vc);
    // bind copies raw array pointers and sizes into the record, so it has to follow the last
    // push_back, which may move the storage.
    f.bind();
}

// Comparing bytes is stricter than comparing numbers within a tolerance: a value off in its last
// bit fails, and so does -0.0 against 0.0. Padding bytes count as well.
bool same_cell(const RealGasCell& a, const RealGasCell& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(RealGasCells, ConcurrentFirstQueriesBuildOneCell) {
    RealGasScene s(2);
    FluidRecord w = classic_water();
    ASSERT_TRUE(s.build(w));
    constexpr int kThreads = 8;
    std::vector<RealGasCell*> got(kThreads, nullptr);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Without the barrier the first thread could finish its build before the last one is
            // even created, and the queries would not compete. Each thread writes only its own
            // element of got, so the vector needs no lock.
            start.arrive_and_wait();
            got[t] = cell_table_rg(*s.record, 2e5, 350 + t * 0.01);
        });
    for (auto& th : threads) th.join();
    ASSERT_NE(got[0], nullptr);
    for (RealGasCell* c : got) EXPECT_EQ(c, got[0]);
    EXPECT_EQ(built_cell_count(*s.record->pModel), 1);
    // Counting the host's live blocks also catches a second cell that was allocated by a losing
    // thread and left behind without being entered in the table.
    EXPECT_EQ(s.host.live_with_tag(1449), 1);
}

// Cells built by several threads in any order hold exactly what a single
// thread builds: no cell reads state another cell's build left behind.
TEST(RealGasCells, CellsDoNotDependOnTheOrderOfTheirBuilds) {
    FluidRecord w = classic_water(5);
    classic_saturation(w, 25);
    RealGasScene serial(2), parallel(2);
    ASSERT_TRUE(serial.build(w));
    ASSERT_TRUE(parallel.build(w));
    const RealGasParams& P = serial.P();
    std::vector<std::pair<double, double>> points;
    // Every 50th saturation node gives a point just off the line: pressure 1 % above the node's,
    // temperature half a step above it. These cells hold both phases or lie next to the phase
    // change.
    for (int i = 0; i < P.n_sat; i += 50) {
        const double T = P.T_min + i * P.dT_sub;
        points.emplace_back(std::exp(P.sat_ln_p[i]) * 1.01, T + 0.5 * P.dT_sub);
    }
    for (double p : {1.2 * P.Pc, 1.8 * P.Pc})
        for (double T : {400.0, 600.0, 640.0, 700.0}) points.emplace_back(p, T);
    for (const auto& [p, T] : points) cell_v_rg(*serial.record, p, T);
    // The same cells in reverse order, from four threads at once.
    std::vector<std::thread> threads;
    std::barrier start(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // The test k-- > 0 compares before it decrements, so the body sees size - 1 down to 0
            // and the unsigned index never wraps inside it. Thread t takes the indices with k % 4
            // == t, for example 9, 5, 1 for t = 1, so each point is queried once.
            for (std::size_t k = points.size(); k-- > 0;)
                if (k % 4 == static_cast<std::size_t>(t)) cell_v_rg(*parallel.record, points[k].first, points[k].second);
        });
    for (auto& th : threads) th.join();
    const RealGasModel& a = *serial.record->pModel;
    const RealGasModel& b = *parallel.record->pModel;
    EXPECT_EQ(built_cell_count(a), built_cell_count(b));
    for (int i = 0; i < kCellBlocks; ++i)
        for (int j = 0; j < kCellBlocks; ++j) {
            ASSERT_EQ(a.pCells[i][j] == nullptr, b.pCells[i][j] == nullptr) << i << " " << j;
            if (a.pCells[i][j]) {
                EXPECT_TRUE(same_cell(*a.pCells[i][j], *b.pCells[i][j])) << i << " " << j;
            }
        }
    EXPECT_EQ(serial.P().h_fit, parallel.P().h_fit);
}

TEST(RealGasCells, PlacementAtTheEdgesOfTheGrid) {
    RealGasScene s(1);
    FluidRecord w = classic_water();
    ASSERT_TRUE(s.build(w));
    // Points off the grid are clamped to the border cells, not refused: 1 Pa lands in row 0, 5000
    // K in the last column and 1e12 Pa in the last row.
    const RealGasCell* low = cell_table_rg(*s.record, 1.0, 400);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->row, 0);
    const RealGasCell* hot = cell_table_rg(*s.record, 1e5, 5000);
    EXPECT_EQ(hot->column, 9);
    const RealGasCell* high = cell_table_rg(*s.record, 1e12, 100);
    EXPECT_EQ(high->row, 9);
    EXPECT_EQ(high->column, 0);
    // On an inner block boundary the cell that starts there.
    const double T = s.P().T_min + 3 * s.P().blk_dT;
    // T is the end of column 2 and the start of column 3, so blocks include their lower edge. A
    // block number that rounding took to 2.999... and truncation to 2 would fail here.
    EXPECT_EQ(cell_table_rg(*s.record, 1e5, T)->column, 3);

    RealGasScene m(2);
    ASSERT_TRUE(m.build(w));
    const RealGasCell* hot2 = cell_table_rg(*m.record, 1e5, 5000);
    EXPECT_EQ(hot2->column, m.P().nblk_T_sub + m.P().nblk_T_sup - 1);
    EXPECT_EQ(cell_table_rg(*m.record, 0.5, 300)->row, 0);
    EXPECT_EQ(cell_table_rg(*m.record, 1e12, 300)->row, m.P().nblk_p_sub + m.P().nblk_p_sup - 1);
}

TEST(RealGasCells, SaturationLinePointsCarryTheSaturatedVapour) {
    RealGasScene s(2);
    FluidRecord w = classic_water();
    ASSERT_TRUE(s.build(w));
    const RealGasParams& P = s.P();
    for (int k : {37, 150, 333, 420}) {
        const double p = std::exp(P.sat_ln_p[k]), T = P.T_min + k * P.dT_sub;
        const RealGasCell* c = cell_table_rg(*s.record, p, T);
        ASSERT_NE(c, nullptr);
        // k counts nodes along the whole saturation line, while i and j count them inside one cell
        // of 100 steps. For k = 150 in row 1 and column 1, both become 50. Node 100 of one cell is
        // node 0 of the next, so both bounds are allowed.
        const int i = k - 100 * c->row, j = k - 100 * c->column;
        ASSERT_TRUE(i >= 0 && i <= 100 && j >= 0 && j <= 100) << k;
        // Exact equality is meant: the node holds the saturation table's own number, not one
        // computed again from the equation of state.
        EXPECT_EQ(c->v[i][j], P.sat_v_v[k]);
        EXPECT_EQ(c->h[i][j], P.sat_h_v[k]);
        EXPECT_EQ(c->flag[i][j], 0);
        if (j > 0) {
            EXPECT_EQ(c->flag[i][j - 1], 1);  // liquid to the left
        }
        EXPECT_NEAR(cell_v_rg(*s.record, p, T), P.sat_v_v[k], 1e-12 * P.sat_v_v[k]) << k;
    }
}

TEST(RealGasCells, ContinuedVapourMeetsTheSaturatedVapour) {
    RealGasScene s(1);
    FluidRecord w = classic_water();
    ASSERT_TRUE(s.build(w));
    for (double p : {2e4, 3e5, 4e6}) {
        const double Ts = temp_sat_rg(*s.record, p);
        const double vs = sat_v_v(*s.record, Ts);
        EXPECT_NEAR(cell_v_rg(*s.record, p, Ts), vs, 5e-3 * vs) << p;
        // Continued vapour below Ts keeps a vapour-like volume.
        EXPECT_GT(cell_v_rg(*s.record, p, Ts - 20), 0.5 * vs) << p;
    }
}

TEST(RealGasCells, InterpolationFollowsTheEquationOfState) {
    for (int kind : {1, 2}) {
        RealGasScene s(kind);
        FluidRecord w = classic_water();
        ASSERT_TRUE(s.build(w));
        const RealGasSubdomain& r = *s.record;
        struct Point {
            double p, T;
            bool liquid;
        };
        // (The tables end at 1.1 Pc: queries above are clamped there.)
        std::vector<Point> points = {{1e4, 500, false}, {2e5, 640, false}, {5e6, 800, false}, {2.4e7, 700, false},
                                     {2.4e7, 450, true}, {1e5, 880, false}};
        // Liquid below the critical pressure is asked of kind 2 only. Kind 1 continues the vapour
        // below the saturation temperature, as ContinuedVapourMeetsTheSaturatedVapour checks, so
        // its table would not match the liquid root.
        if (kind == 2) points.push_back({5e6, 420, true});
        for (const Point& pt : points) {
            const double v = pt.liquid ? vol_first_rg(r, pt.p, pt.T) : vol_last_rg(r, pt.p, pt.T);
            const double h = enth_rg(r, pt.p, pt.T, v);
            EXPECT_NEAR(cell_v_rg(r, pt.p, pt.T), v, 1e-3 * v) << kind << " " << pt.p << " " << pt.T;
            // (Liquid rows of the saturation-aligned grid take their enthalpy
            // below the band from a fitted parabola.)
            const double htol = pt.liquid && kind == 2 ? 5e-3 : 1e-3;
            EXPECT_NEAR(cell_h_rg(r, pt.p, pt.T), h, htol * std::fabs(h)) << kind << " " << pt.p << " " << pt.T;
            const double dT = 0.05;
            auto root = [&](double p, double T) { return pt.liquid ? vol_first_rg(r, p, T) : vol_last_rg(r, p, T); };
            // The reference slope is a central difference of the exact root, not of the table. The
            // tolerances for slopes are 2 to 4 %, against 0.1 % for volumes, because
            // differentiating an interpolant loses accuracy.
            const double dvdT = (root(pt.p, pt.T + dT) - root(pt.p, pt.T - dT)) / (2 * dT);
            EXPECT_NEAR(cell_dvdT_rg(r, pt.p, pt.T), dvdT, 0.02 * std::fabs(dvdT)) << kind << " " << pt.p << " " << pt.T;
            // The step scales with the pressure, as the points span 1e4 to 2.4e7 Pa: 1 Pa at the
            // lowest and 2400 Pa at the highest.
            const double dp = 1e-4 * pt.p;
            const double dvdp = (root(pt.p + dp, pt.T) - root(pt.p - dp, pt.T)) / (2 * dp);
            EXPECT_NEAR(cell_dvdp_rg(r, pt.p, pt.T), dvdp, 0.03 * std::fabs(dvdp)) << kind << " " << pt.p << " " << pt.T;
            const double cp = cp_rg(r, pt.p, pt.T, v);
            EXPECT_NEAR(cell_dhdT_rg(r, pt.p, pt.T), cp, (pt.liquid && kind == 2 ? 0.04 : 0.02) * cp)
                << kind << " " << pt.p << " " << pt.T;
        }
    }
}

TEST(RealGasCells, AboveTheTablesTheEquationOfStateAnswers) {
    // Beyond the tables' top pressure and temperature the tables' edge would
    // be a wrong answer: the state comes from the equation of state.
    RealGasScene s(1);
    FluidRecord w = classic_water();
    ASSERT_TRUE(s.build(w));
    const RealGasSubdomain& r = *s.record;
    const double pmax = std::exp(s.P().ln_p_max), Tmax = s.P().T_max;
    // Each state leaves the table along one axis only, the first in pressure and the second in
    // temperature, so each limit is tested by itself.
    for (const auto& [p, T] : {std::pair{3 * pmax, 700.0}, std::pair{pmax / 2, 1.5 * Tmax}}) {
        const double v = vol_first_rg(r, p, T);
        EXPECT_DOUBLE_EQ(cell_v_rg(r, p, T), v) << p << " Pa, " << T << " K";
        EXPECT_DOUBLE_EQ(cell_h_rg(r, p, T), enth_rg(r, p, T, v)) << p << " Pa, " << T << " K";
        EXPECT_DOUBLE_EQ(cell_visc_rg(r, p, T), visc_rg(r, p, T));
        EXPECT_GT(cell_dhdT_rg(r, p, T), 0);
        EXPECT_LT(cell_dvdp_rg(r, p, T), 0);
    }
    // A pressure clamped to pmax would give two equal volumes here, which the strict comparison
    // rejects.
    EXPECT_LT(cell_v_rg(r, 3 * pmax, 700), cell_v_rg(r, pmax, 700));
}

TEST(RealGasCells, BelowTheTablesTheGasBecomesIdeal) {
    RealGasScene s(1);
    FluidRecord w = classic_water();
    ASSERT_TRUE(s.build(w));
    const RealGasSubdomain& r = *s.record;
    const double R = kR / w.rec.MolarMass, p0 = std::exp(s.P().ln_p_min);
    for (double T : {300.0, 500.0}) {
        // Down to the lowest pressures, with no floor: p v / (R T) goes to 1.
        for (const double p : {1e-300, 1e-6, 0.5, 50.0}) EXPECT_NEAR(cell_v_rg(r, p, T) * p / (R * T), 1.0, 1e-3) << p;
        // The ideal gas has v = R T / p and so dv/dp = -R T / p^2; with p = 0.5 the divisor is
        // 0.25.
        EXPECT_DOUBLE_EQ(cell_dvdp_rg(r, 0.5, T), -R * T / 0.25);
        EXPECT_NEAR(cell_h_rg(r, 1e-3, T), cell_h_rg(r, 1.0, T), 1e-6 * std::fabs(cell_h_rg(r, 1.0, T)));
        // The extension meets the table at p0.
        EXPECT_NEAR(cell_v_rg(r, p0 * (1 - 1e-12), T), cell_v_rg(r, p0, T), 1e-8 * cell_v_rg(r, p0, T));
        // Lowering p0 by one part in 1e12 selects the extension but hardly changes the state, so a
        // larger difference would be a jump at the seam.
        EXPECT_NEAR(cell_h_rg(r, p0 * (1 - 1e-12), T), cell_h_rg(r, p0, T), 1e-6);
        EXPECT_EQ(cell_dhdT_rg(r, 10, T), cell_dhdT_rg(r, p0, T));
    }
}

TEST(RealGasCells, WithoutCellStorageTheEquationOfStateAnswers) {
    RealGasScene s(1);
    FluidRecord w = classic_water();
    ASSERT_TRUE(s.build(w));
    // The failure is switched on only after the model is built, so it hits the cell blocks and
    // nothing the build itself needed.
    s.host.fail_tag = 1449;
    const RealGasSubdomain& r = *s.record;
    const double v = cell_v_rg(r, 2e5, 600);
    EXPECT_NE(s.host.log_text().find("ERROR: .\\m_real_gas.c(6930): failed to allocate memory\n"), std::string::npos);
    EXPECT_DOUBLE_EQ(v, vol_last_rg(r, 2e5, 600));
    EXPECT_TRUE(std::isfinite(cell_dvdT_rg(r, 2e5, 600)));
    // A failed allocation leaves no mark in the table, so the same query builds the cell once
    // storage is available again.
    EXPECT_EQ(built_cell_count(*r.pModel), 0);
    s.host.fail_tag = 0;
    EXPECT_NEAR(cell_v_rg(r, 2e5, 600), v, 1e-4 * v);
}

TEST(RealGasCells, InterpolantsAreExactOnTheirOwnForms) {
    auto f = [](double x, double y) { return 2 + 3 * x - y + 0.5 * x * y; };
    const double x0 = 1, y0 = 10, dx = 0.5, dy = 4;
    // The first digit of each corner name counts steps in x and the second steps in y. The x*y
    // term of f is one a plane could not follow but a bilinear form reproduces.
    const double z00 = f(x0, y0), z01 = f(x0, y0 + dy), z10 = f(x0 + dx, y0), z11 = f(x0 + dx, y0 + dy);
    EXPECT_NEAR(bilin_val(x0, y0, dx, dy, z00, z01, z10, z11, 1.2, 11), f(1.2, 11), 1e-12);
    EXPECT_NEAR(bilin_dlnp(x0, y0, dx, dy, z00, z01, z10, z11, 1.2, 11), 3 + 0.5 * 11, 1e-12);
    EXPECT_NEAR(bilin_dT(x0, y0, dx, dy, z00, z01, z10, z11, 1.2, 11), -1 + 0.5 * 1.2, 1e-12);
    // Each array is one corner of a triangle as (x, y, z). For c, x = 0 and y = 2 give z = 1 + 0 -
    // 1 = 0.
    const double a[3] = {0, 0, 1}, b[3] = {1, 0, 3}, c[3] = {0, 2, 0};  // z = 1 + 2x - 0.5y
    EXPECT_NEAR(plane3_val(a, b, c, 0.3, 0.4), 1 + 0.6 - 0.2, 1e-12);
    EXPECT_NEAR(plane3_dlnp(a, b, c), 2, 1e-12);
    EXPECT_NEAR(plane3_dT(a, b, c), -0.5, 1e-12);
}

TEST(RealGasCells, NearCriticalIsobars) {
    RealGasScene s(1);
    FluidRecord w = classic_water();
    ASSERT_TRUE(s.build(w));
    const RealGasSubdomain& r = *s.record;
    const RealGasParams& P = s.P();
    ncti_data rec{};
    // The pressure decides the kind: half of p_sat_fit gives 3, midway between p_sat_fit and Pc
    // gives 2, and above Pc gives 1. This kind 3 record has interpolation type 0, for which
    // v_calc_ncti logs a message and returns 0.
    ncti_build(r, 0.5 * s.I().p_sat_fit, P.T_fit, 1.1 * P.Tc, rec);
    EXPECT_EQ(rec.kind, 3);
    EXPECT_EQ(rec.type_interp_1, 0);
    EXPECT_EQ(v_calc_ncti(r, 600, rec), 0.0);
    EXPECT_NE(s.host.log_text().find("! value of type_interp_1 in v_calc_ncti ?"), std::string::npos);
    ncti_build(r, 0.5 * (s.I().p_sat_fit + P.Pc), P.T_fit, 1.1 * P.Tc, rec);
    EXPECT_EQ(rec.kind, 2);
    for (double pr : {1.05, 1.3, 1.8}) {
        const double p = pr * P.Pc, T1 = P.T_fit, T2 = 1.1 * P.Tc;
        ncti_build(r, p, T1, T2, rec);
        EXPECT_EQ(rec.kind, 1);
        ASSERT_TRUE(rec.type_interp_1 == 1 || rec.type_interp_1 == 2) << pr;
        for (double T : {T1, T2}) {
            const double v = vol_first_rg(r, p, T);
            EXPECT_NEAR(v_calc_ncti(r, T, rec), v, 1e-9 * v) << pr << " " << T;
            EXPECT_NEAR(h_calc_ncti(r, T, rec), enth_plain_rg(r, p, T, v), 1e-6 * std::fabs(enth_plain_rg(r, p, T, v)));
        }
        // Monotone in between, as the isobar's volume is.
        double last = v_calc_ncti(r, T1, rec);
        // The walk in 1 K steps would show an interpolant that overshoots between its two exact
        // ends. Equal neighbours pass.
        for (double T = T1 + 1; T <= T2; T += 1) {
            const double v = v_calc_ncti(r, T, rec);
            EXPECT_GE(v, last) << pr << " " << T;
            last = v;
        }
    }
}
