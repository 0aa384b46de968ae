// The J-integral: its domain terms against the closed form J = K^2 / E' of
// the crack-tip fields (E' = E / (1 - nu^2) in plane strain), the split into
// modes I and II, the area terms, the path reading of ".JIN", the visit order
// and path edges, and the printed table.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "modeldb/solver_tables.h"
#include "solver/connectors/connector_services.h"
#include "solver/connectors/jintegral.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "tests/solver/driver/driver_fixture.h"

using namespace solver::connectors;

namespace {

constexpr double pi = std::numbers::pi;

// The plane-strain near-tip fields of a crack along the x' axis with stress
// intensity factors KI, KII (Williams' leading terms), expressed at a global
// point: crack tip at `tip`, crack direction `theta` from the global x axis.
struct TipField {
    double E = 200000.0, nu = 0.3, KI = 100.0, KII = 0.0;
    std::array<double, 2> tip{0, 0};
    double theta = 0;

    double mu() const { return E / (2 * (1 + nu)); }
    double kappa() const { return 3 - 4 * nu; }
    double j() const { return (1 - nu * nu) / E * (KI * KI + KII * KII); }

    // Displacements in crack axes at crack-axis point (x, y).
    std::array<double, 2> u_local(double x, double y) const {
        const double r = std::hypot(x, y), t = std::atan2(y, x);
        const double f = std::sqrt(r / (2 * pi)) / (2 * mu());
        const double c = std::cos(t / 2), s = std::sin(t / 2), k = kappa();
        return {f * (KI * c * (k - 1 + 2 * s * s) + KII * s * (k + 1 + 2 * c * c)),
                f * (KI * s * (k + 1 - 2 * c * c) - KII * c * (k - 1 - 2 * s * s))};
    }
    // Stresses (xx, yy, xy) in crack axes.
    std::array<double, 3> sigma_local(double x, double y) const {
        const double r = std::hypot(x, y), t = std::atan2(y, x);
        const double f = 1 / std::sqrt(2 * pi * r);
        const double c = std::cos(t / 2), s = std::sin(t / 2), c3 = std::cos(1.5 * t), s3 = std::sin(1.5 * t);
        return {f * (KI * c * (1 - s * s3) - KII * s * (2 + c * c3)), f * (KI * c * (1 + s * s3) + KII * s * c * c3),
                f * (KI * s * c * c3 + KII * c * (1 - s * s3))};
    }
    // The point's data in global axes at polar position (rho, phi) about the
    // tip, phi measured from the crack direction.
    JPointData at(double rho, double phi) const {
        const double x = rho * std::cos(phi), y = rho * std::sin(phi);
        const double h = 1e-6 * rho;
        const auto ux1 = u_local(x + h, y), ux0 = u_local(x - h, y), uy1 = u_local(x, y + h), uy0 = u_local(x, y - h);
        const double g[4] = {(ux1[0] - ux0[0]) / (2 * h), (uy1[0] - uy0[0]) / (2 * h), (ux1[1] - ux0[1]) / (2 * h),
                             (uy1[1] - uy0[1]) / (2 * h)};
        const auto s = sigma_local(x, y);
        const double W = 0.5 * (s[0] * g[0] + s[1] * g[3] + s[2] * (g[1] + g[2]));
        // Back to global axes: a = R^T a' R with R the rotation into crack axes.
        const double c = std::cos(theta), sn = std::sin(theta);
        const auto turn = [&](double a11, double a12, double a21, double a22) {
            const double r[2][2] = {{c, -sn}, {sn, c}};
            const double a[2][2] = {{a11, a12}, {a21, a22}};
            std::array<double, 4> out{};
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    for (int k = 0; k < 2; ++k)
                        for (int l = 0; l < 2; ++l) out[static_cast<std::size_t>(2 * i + j)] += r[i][k] * a[k][l] * r[j][l];
            return out;
        };
        JPointData p;
        p.x = {tip[0] + c * x - sn * y, tip[1] + sn * x + c * y};
        const auto sg = turn(s[0], s[2], s[2], s[1]);
        p.stress = {sg[0], sg[3], sg[1]};
        p.grad = turn(g[0], g[1], g[2], g[3]);
        p.energy = W;
        return p;
    }
};

// The domain integral over an annulus rho1 < r < rho2 about the tip: polar
// points (Gauss-Legendre in r, the midpoint rule in the angle, n_angles
// points from -pi + shift * step on), q = (rho2 - r) / (rho2 - rho1).
std::vector<JPointData> annulus(const TipField& f, double rho1, double rho2, int n_angles, double shift = 0.5) {
    static constexpr double g[3] = {-0.7745966692414834, 0.0, 0.7745966692414834};
    static constexpr double gw[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
    std::vector<JPointData> points;
    const double step = 2 * pi / n_angles, dr = rho2 - rho1;
    const int rings = 8;
    for (int ring = 0; ring < rings; ++ring)
        for (int i = 0; i < 3; ++i) {
            const double r = rho1 + dr * (ring + 0.5 * (1 + g[i])) / rings;
            const double wr = gw[i] * 0.5 * dr / rings;
            for (int k = 0; k < n_angles; ++k) {
                const double phi = -pi + (k + shift) * step;
                JPointData p = f.at(r, phi);
                const double c = std::cos(phi + f.theta), s = std::sin(phi + f.theta);
                p.weight = wr * step * r;
                p.q = (rho2 - r) / dr;
                p.dq = {-c / dr, -s / dr};
                points.push_back(p);
            }
        }
    return points;
}

double total(std::span<const JPointData> points, double theta) {
    double J = 0;
    for (const auto& p : points) J += jpath_point_term(p, theta);
    return J;
}

} // namespace

// The domain integral of the closed-form field equals K^2 / E' on any
// annulus, whatever the crack direction and tip position; the mode split
// returns K_I^2 / E' and K_II^2 / E' separately, with the mirror points
// found among the points or, when the points are not mirror images of each
// other, fitted from their neighbours.
TEST(JIntegral, DomainIntegralOfTheCrackTipFieldGivesKSquaredOverEPrime) {
    struct Case {
        const char* name;
        double KI, KII, theta, rho1, rho2;
        std::array<double, 2> tip;
        double shift;     // angular offset of the points (0.5: mirror-symmetric)
        double tolerance; // relative to J
    };
    const Case cases[] = {
        {"mode I, crack along x", 100, 0, 0, 0.5, 1.0, {0, 0}, 0.5, 2e-3},
        {"mixed mode, crack along y, tip off the origin", 100, 40, pi / 2, 1.0, 2.5, {5, -3}, 0.5, 2e-3},
        {"mode II, crack at 45 degrees", 0, 60, pi / 4, 0.2, 0.5, {1, 1}, 0.5, 2e-3},
        {"mixed mode, points without mirror images", 80, 50, pi / 6, 0.5, 1.0, {0, 0}, 0.3, 1e-2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TipField f;
        f.KI = c.KI;
        f.KII = c.KII;
        f.tip = c.tip;
        f.theta = c.theta;
        const auto points = annulus(f, c.rho1, c.rho2, 160, c.shift);
        EXPECT_NEAR(total(points, c.theta), f.j(), 2e-3 * f.j());
        const auto modes = jpath_mode_terms(points, c.theta);
        const double jI = (1 - f.nu * f.nu) / f.E * c.KI * c.KI, jII = (1 - f.nu * f.nu) / f.E * c.KII * c.KII;
        EXPECT_NEAR(modes[0], jI, c.tolerance * f.j());
        EXPECT_NEAR(modes[1], jII, c.tolerance * f.j());
    }
}

// A domain that does not hold the tip gives 0; a crack direction wrong by
// 180 degrees turns the sign of J.
TEST(JIntegral, DomainsWithoutTheTipGiveNoJ) {
    TipField f;
    f.tip = {0, 0};
    // An annulus about (3, 0): the field of the tip at the origin is regular there.
    TipField shifted = f;
    shifted.tip = {3, 0};
    auto points = annulus(shifted, 0.3, 0.8, 160);
    for (auto& p : points) {
        const JPointData own = f.at(std::hypot(p.x[0], p.x[1]), std::atan2(p.x[1], p.x[0]));
        p.stress = own.stress;
        p.grad = own.grad;
        p.energy = own.energy;
    }
    EXPECT_NEAR(total(points, 0), 0, 2e-3 * f.j());
    EXPECT_NEAR(total(annulus(f, 0.5, 1.0, 160), pi), -f.j(), 2e-3 * f.j());
}

// The thermal and axisymmetric area terms of a point: q times the weight
// times (alpha dT/dx_1 trace(sigma)), and cos(theta) (hoop - W) q weight / r.
TEST(JIntegral, AreaTermsOfAPoint) {
    JPointData p;
    p.weight = 2;
    p.q = 0.5;
    p.thermal = {3, 5};
    EXPECT_NEAR(jpath_point_term(p, 0), 2 * 0.5 * 3, 1e-12);
    EXPECT_NEAR(jpath_point_term(p, pi / 2), 2 * 0.5 * 5, 1e-12);
    JPointData a;
    a.weight = 4;
    a.q = 0.25;
    a.radius = 2;
    a.hoop = 7;
    a.energy = 3;
    EXPECT_NEAR(jpath_point_term(a, 0), (7 - 3) * 0.25 * 4 / 2, 1e-12);
    EXPECT_NEAR(jpath_point_term(a, pi / 2), 0, 1e-12);
}

TEST(JIntegral, VisitOrderAndPathEdges) {
    // A path of 5 entries is visited 5, 1, 4, 2, 3.
    std::vector<int> order;
    for (int v = 1; v <= 5; ++v) order.push_back(jpath_visit_entry(5, v));
    EXPECT_EQ(order, (std::vector<int>{5, 1, 4, 2, 3}));
    order.clear();
    for (int v = 1; v <= 4; ++v) order.push_back(jpath_visit_entry(4, v));
    EXPECT_EQ(order, (std::vector<int>{4, 1, 3, 2}));
    using E = std::array<std::int32_t, 3>;
    // Edges of a counter-clockwise quadrilateral: edge e from corner e to
    // the next; a negative edge and a clockwise element reverse the travel;
    // the midside node of an 8-node element follows the corners.
    EXPECT_EQ(jpath_edge_nodes(4, 4, 1, 0, false), (E{1, 2, 0}));
    EXPECT_EQ(jpath_edge_nodes(4, 8, 4, 0, false), (E{4, 1, 8}));
    EXPECT_EQ(jpath_edge_nodes(4, 8, -2, 0, false), (E{3, 2, 6}));
    EXPECT_EQ(jpath_edge_nodes(4, 8, 2, 0, true), (E{3, 2, 6}));
    EXPECT_EQ(jpath_edge_nodes(4, 8, -2, 0, true), (E{2, 3, 6}));
    // Two named corners are travelled as named.
    EXPECT_EQ(jpath_edge_nodes(4, 8, 1, 4, false), (E{1, 4, 8}));
    EXPECT_EQ(jpath_edge_nodes(4, 4, 3, 2, false), (E{3, 2, 0}));
    // Triangles: edge 3 joins corners 3 and 1, midside node 6.
    EXPECT_EQ(jpath_edge_nodes(3, 6, 3, 0, false), (E{3, 1, 6}));
    EXPECT_EQ(jpath_edge_nodes(3, 3, 2, 1, false), (E{2, 1, 0}));
    // Corners that no edge joins, and edges beyond the element.
    EXPECT_EQ(jpath_edge_nodes(4, 8, 1, 3, false), (E{0, 0, 0}));
    EXPECT_EQ(jpath_edge_nodes(3, 6, 4, 0, false), (E{0, 0, 0}));
    EXPECT_EQ(jpath_edge_nodes(4, 4, 0, 0, false), (E{0, 0, 0}));
}

class JPathFiles : public drivertest::DriverFixture {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "prob").string();
        modeldb::REGISTER_TABLES();
        solver::driver::open_report();
    }
};

// The paths as the model writer's J path statements put them into ".JIN"
// (entry j at items 3j+18..3j+20 after the domain count in item 20, the
// domain list from item 921).
TEST_F(JPathFiles, PathsAndDomainPathsAreReadAsTheRecordsSay) {
    write_model(
        "node 1 0 0 0\n"
        // Path 1: entries (edge 1 of element 4) and (nodes 3-4 of element
        // 15), symmetric, split asked (ignored), angles 30 + 60, no divisor,
        // no factor; domain list 7, 12, 7, 4.
        "jpath 1 4:1 15:3:4 domain=7,12,7,4 symmetric split=2 angles=30,60\n"
        // Path 2: divisor 2.5, factor 0.6, split 2; edge -2 of element 3,
        // domain list 8, 8, 9.
        "jpath 2 3:-2 domain=8,8,9 split=2 divisor=2.5 factor=0.6\n"
        // No record 3: no path 3. Path 4: its element is its domain list.
        "jpath 4 1:1 domain=1\n");
    JIN_READ();
    const auto& t = JPATH_TABLE;
    EXPECT_EQ(t.highest, 14);
    const auto& p1 = t.paths[0];
    ASSERT_TRUE(p1.exists);
    EXPECT_EQ(p1.count, 2);
    EXPECT_EQ(p1.symmetry, 1);
    EXPECT_EQ(p1.split, 0);
    EXPECT_NEAR(p1.angle1 + p1.angle2, pi / 2, 1e-6);
    EXPECT_DOUBLE_EQ(p1.divisor, 1.0);
    EXPECT_DOUBLE_EQ(p1.factor, 0.5577);
    EXPECT_EQ(t.entries[0].node1, 1);
    EXPECT_EQ(t.entries[0].element, 4);
    EXPECT_EQ(t.entries[1].node1, 3);
    EXPECT_EQ(t.entries[1].node2, 4);
    EXPECT_EQ(t.entries[1].element, 15);
    const auto& p2 = t.paths[1];
    ASSERT_TRUE(p2.exists);
    EXPECT_EQ(p2.split, 2);
    EXPECT_NEAR(p2.divisor, 2.5, 1e-6);
    EXPECT_NEAR(p2.factor, 0.6, 1e-6);
    EXPECT_EQ(t.entries[static_cast<std::size_t>(p2.first - 1)].node1, -2);
    EXPECT_FALSE(t.paths[2].exists);
    EXPECT_TRUE(t.paths[3].exists);
    const auto domain = [&](int p) {
        std::vector<std::int32_t> e;
        const auto& d = t.paths[static_cast<std::size_t>(p - 1)];
        for (int k = 0; k < d.count; ++k) e.push_back(t.entries[static_cast<std::size_t>(d.first - 1 + k)].element);
        return e;
    };
    // Derived paths: the domain elements not on the path, once each.
    ASSERT_TRUE(t.paths[10].exists);
    EXPECT_EQ(domain(11), (std::vector<std::int32_t>{7, 12}));
    EXPECT_EQ(t.paths[10].symmetry, 1);
    EXPECT_EQ(t.paths[10].split, 0);
    EXPECT_DOUBLE_EQ(t.paths[10].factor, 1.0);
    EXPECT_EQ(domain(12), (std::vector<std::int32_t>{8, 9}));
    EXPECT_NEAR(t.paths[11].divisor, 2.5, 1e-6);
    EXPECT_TRUE(t.paths[13].exists);
    EXPECT_EQ(domain(14), (std::vector<std::int32_t>{}));
    EXPECT_EQ(t.total, 2 + 1 + 1 + 2 + 2);
}

TEST_F(JPathFiles, AnEntryCountBeyondTheRecordEndsTheRunWithItsMessage) {
    write_model("fields JIN 1632\nnode 1 0 0 0\nitem JIN 1 1=301\n");
    EXPECT_GE(drivertest::stop_reason([] { JIN_READ(); }), 0);
    EXPECT_NE(report_text().find("record 1, item 2 holds 301 (at most 300 allowed)"), std::string::npos)
        << report_text();
}

TEST_F(JPathFiles, WithoutJinThereAreNoPaths) {
    write_model("node 1 0 0 0\n");
    CHK_JPATH();
    EXPECT_EQ(JPATH_TABLE.highest, 0);
    EXPECT_EQ(CONNECTOR_COUNTS.jpaths, 0);
}

TEST_F(JPathFiles, AnUndefinedPathElementEndsTheRun) {
    write_model("fields JIN 1632\nnode 1 0 0 0\nitem JIN 1 1=1 20=1 21=0 22=44\n");
    EXPECT_GE(drivertest::stop_reason([] { CHK_JPATH(); }), 0);
    EXPECT_NE(report_text().find("Error: Undefined Element on the J integral Path."), std::string::npos)
        << report_text();
}

// The printed table: split code 2 prints J_I + |J_II|; a symmetric path its
// doubled J; a path without entries nothing; plane stress names Cf = Ex.
TEST_F(JPathFiles, TheTablePrintsTotalsAndStressIntensityFactors) {
    auto& t = JPATH_TABLE;
    t.highest = 3;
    t.paths[0] = {.count = 1, .first = 1, .symmetry = 0, .split = 2, .exists = true};
    t.paths[1] = {.count = 1, .first = 2, .symmetry = 1, .split = 0, .exists = true};
    t.paths[2] = {.count = 0, .first = 3, .exists = true};
    auto& s = JSTATE;
    s.JI[0] = 4;
    s.JII[0] = -1;
    s.J[1] = 0.5;
    s.Cf = {};
    s.Cf[0] = s.Cf[1] = 200000;
    s.formulation[0] = s.formulation[1] = 2;
    solver::driver::STEP_STATE.global_step = 3;
    JINT_REPORT();
    const std::string expected =
        "\n\n\n  ++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n\n"
        "  J   I N T E G R A L   f o r   S t e p      3\n\n"
        "       GROUP        Total J            Mode i          Mode ii\n"
        "        No.           ____               _____            ______\n"
        "                   ( /Cf*J )        (Ki=/Cf*Ji )    (Kii=/Cf*Jii)\n"
        "\n"
        "         1         5.00000            4.00000        -1.00000    \n"
        "                 ( 1000.00    )     ( 894.427    )  ( 447.214    )\n"
        "\n"
        "         2         1.00000    \n"
        "                 ( 447.214    )\n"
        "\n  [ K = Stress Intensity Factor,  Cf =Ex ]\n\n"
        "  ++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n\n\n";
    EXPECT_EQ(report_text(), expected);
    ASSERT_EQ(JINTEGRAL_VALUES.values.size(), 10u);
    EXPECT_DOUBLE_EQ(JINTEGRAL_VALUES.values[0], 5.0);
    EXPECT_DOUBLE_EQ(JINTEGRAL_VALUES.values[1], 1.0);
}

// The small solver of the point tables: a 3 x 3 system by elimination
// without pivoting; a first pivot that is not above 0 ends the run.
TEST_F(JPathFiles, SmallSystemsAreSolvedAndABadFirstPivotEndsTheRun) {
    std::vector<double> A{4, 1, 2, 1, 5, 1, 2, 1, 6};
    std::vector<double> b{4 + 2 + 6, 1 + 10 + 3, 2 + 2 + 18};  // x = (1, 2, 3)
    SMALL_LU_SOLVE(A, b, 3);
    EXPECT_NEAR(b[0], 1, 1e-12);
    EXPECT_NEAR(b[1], 2, 1e-12);
    EXPECT_NEAR(b[2], 3, 1e-12);
    std::vector<double> bad{0, 1, 1, 0};
    std::vector<double> rhs{1, 1};
    EXPECT_GE(drivertest::stop_reason([&] { SMALL_LU_SOLVE(bad, rhs, 2); }), 0);
    ASSERT_FALSE(boxes.empty());
}

// An element out of the path's order ends the run with both numbers; a
// yielded point on a path that asks for the mode split drops the path from
// the step's table and the run goes on.
TEST_F(JPathFiles, WrongElementsAndYieldedPointsOnAPath) {
    auto& t = JPATH_TABLE;
    t.highest = 2;
    t.paths[0] = {.count = 2, .first = 1, .split = 1, .exists = true};
    t.paths[1] = {.count = 1, .first = 3, .exists = true};
    t.entries = {{1, 0, 11}, {1, 0, 12}, {1, 0, 13}};
    auto& s = JSTATE;
    s.path = 1;
    const std::array<std::int32_t, 4> nodes{1, 2, 3, 4};
    // Visit 1 is the last entry (element 12); element 11 is out of order.
    EXPECT_GE(drivertest::stop_reason([&] { JPATH_ELEM_CHECK(nodes, 1000, 0.3, 11, 1, 1, 0); }), 0);
    EXPECT_NE(report_text().find("ERROR: Inconsistant Element number on the J integral path\n"
                                 "   Element numbers:     11,     12\n"),
              std::string::npos)
        << report_text();
    solver::driver::open_report();
    JPATH_ELEM_CHECK(nodes, 1000, 0.3, 12, 1, 1, 0);
    JPointData yielded;
    yielded.yielded = true;
    JPATH_POINT_TABLES(4, yielded);
    JPATH_POINT_TABLES(2, yielded);
    JPATH_COLLECT();
    EXPECT_EQ(s.plastic_stop[0], 1);
    EXPECT_NE(report_text().find("ERROR: Plastic deformation has occured on the J integral path"), std::string::npos);
    // Path 2 (no split) takes the same points.
    s.path = 2;
    JPATH_ELEM_CHECK(nodes, 1000, 0.3, 13, 1, 1, 0);
    JPATH_POINT_TABLES(1, yielded);
    JPATH_COLLECT();
    EXPECT_EQ(s.plastic_stop[1], 0);
    solver::driver::STEP_STATE.global_step = 1;
    JINT_REPORT();
    const std::string out = report_text();
    EXPECT_EQ(out.find("\n         1    "), std::string::npos) << out;
    EXPECT_NE(out.find("\n         2    "), std::string::npos) << out;
}
