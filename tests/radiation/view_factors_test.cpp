#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <dlfcn.h>
#include <map>
#include <numbers>
#include <omp.h>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/radiation/glowfac_host.h"

using glowfac_host::Host;
using glowfac_host::Vec3;

namespace {

// Parallel coaxial unit squares one apart, and the other textbook cases, from
// the closed-form view-factor formulas.
constexpr double kParallelSquares = 0.199825;
constexpr double kPerpendicularSquares = 0.200044;
constexpr double kCoaxialDiscs = 0.381966;  // radius equal to the distance

}  // namespace

TEST(ViewFactors, ParallelCoaxialSquares) {
    Host h;
    const int a = h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 10, 10, {0, 0, 1}, 1);
    const int b = h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 10, 10, {0, 0, -1}, 2);
    ASSERT_EQ(h.run(), 1);
    EXPECT_NEAR(h.exchange(a, b) / h.surface_area(a), kParallelSquares, 0.02 * kParallelSquares);
}

TEST(ViewFactors, PerpendicularSquaresSharingAnEdge) {
    Host h;
    const int a = h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 12, 12, {0, 0, 1}, 1);
    const int b = h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 12, 12, {0, 1, 0}, 2);
    ASSERT_EQ(h.run(), 1);
    EXPECT_NEAR(h.exchange(a, b) / h.surface_area(a), kPerpendicularSquares, 0.005 * kPerpendicularSquares);
}

TEST(ViewFactors, CoaxialDiscs) {
    Host h;
    const int a = h.add_disc_surface({0, 0, 0}, 1.0, 6, 36, 1, 1);
    const int b = h.add_disc_surface({0, 0, 1}, 1.0, 6, 36, -1, 2);
    ASSERT_EQ(h.run(), 1);
    EXPECT_NEAR(h.exchange(a, b) / h.surface_area(a), kCoaxialDiscs, 0.02 * kCoaxialDiscs);
}

TEST(ViewFactors, Reciprocity) {
    // A small square under a large one: A1 F12 = A2 F21, whichever surface is
    // numbered first (only pairs with the higher-numbered element are written).
    auto exchange = [](bool small_first) {
        Host h;
        auto small = [&] { return h.add_quad_surface({0.25, 0.25, 0}, {0.5, 0, 0}, {0, 0.5, 0}, 6, 6, {0, 0, 1}, 1); };
        auto large = [&] { return h.add_quad_surface({-0.5, -0.5, 1}, {2, 0, 0}, {0, 2, 0}, 12, 12, {0, 0, -1}, 2); };
        int s, l;
        if (small_first) {
            s = small();
            l = large();
        } else {
            l = large();
            s = small();
        }
        EXPECT_EQ(h.run(), 1);
        return h.exchange(s, l);
    };
    const double a1f12 = exchange(true), a2f21 = exchange(false);
    EXPECT_GT(a1f12, 0.1);
    EXPECT_NEAR(a1f12, a2f21, 0.02 * a1f12);
}

TEST(ViewFactors, RowsOfAClosedCubeSumToOne) {
    Host h;
    const int n = 6;
    // Six faces with inward normals, every surface closing.
    h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, n, n, {0, 0, 1}, 1, 1, 1);
    h.add_quad_surface({0, 0, 1}, {0, 1, 0}, {1, 0, 0}, n, n, {0, 0, -1}, 2, 1, 1);
    h.add_quad_surface({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, n, n, {1, 0, 0}, 3, 1, 1);
    h.add_quad_surface({1, 0, 0}, {0, 0, 1}, {0, 1, 0}, n, n, {-1, 0, 0}, 4, 1, 1);
    h.add_quad_surface({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, n, n, {0, 1, 0}, 5, 1, 1);
    h.add_quad_surface({0, 1, 0}, {1, 0, 0}, {0, 0, 1}, n, n, {0, -1, 0}, 6, 1, 1);
    ASSERT_EQ(h.run(), 1);
    // Each face's total exchange over its area.
    for (int s = 0; s < 6; ++s) {
        double sum = 0;
        for (int e = h.first_element()[s]; e < h.first_element()[s + 1]; ++e) {
            ASSERT_GT(h.sequence()[e], 0);
            sum += h.row_sums()[h.sequence()[e] - 1];
        }
        EXPECT_NEAR(sum / h.surface_area(s), 1.0, 0.02) << "face " << s;
    }
    // Every block ends with its closing pair naming its own element.
    for (const auto& b : h.blocks()) {
        EXPECT_EQ(b.closing_flag, 1);
        EXPECT_EQ(b.closing_sequence, b.sequence);
    }
}

TEST(ViewFactors, APlateBetweenTwoSquaresBlocksTheirExchange) {
    Host h;
    const int a = h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 6, 6, {0, 0, 1}, 1);
    const int b = h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 6, 6, {0, 0, -1}, 2);
    h.add_quad_surface({-1, -1, 0.5}, {3, 0, 0}, {0, 3, 0}, 18, 18, {0, 0, -1}, 3);
    ASSERT_EQ(h.run(), 1);
    EXPECT_LT(h.exchange(a, b) / h.surface_area(a), 1e-3 * kParallelSquares);
}

// Closed-form view factors at every mesh density, from one element per
// surface up: the integration must not lean on fine meshes, and elements that
// share an edge must be integrated as accurately as distant ones.
TEST(ViewFactors, ClosedFormsAtEveryMeshDensity) {
    struct Case {
        const char* name;
        int n;          // elements per side
        double exact;
        double tolerance;  // relative
    };
    const Case cases[] = {
        {"parallel", 1, kParallelSquares, 0.01},       {"parallel", 2, kParallelSquares, 0.005},
        {"parallel", 5, kParallelSquares, 0.005},      {"perpendicular", 1, kPerpendicularSquares, 0.005},
        {"perpendicular", 2, kPerpendicularSquares, 0.005}, {"perpendicular", 8, kPerpendicularSquares, 0.005},
        {"perpendicular", 16, kPerpendicularSquares, 0.005},
    };
    for (const auto& c : cases) {
        Host h;
        const int a = h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, c.n, c.n, {0, 0, 1}, 1);
        const int b = std::string(c.name) == "parallel"
                          ? h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, c.n, c.n, {0, 0, -1}, 2)
                          : h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, c.n, c.n, {0, 1, 0}, 2);
        ASSERT_EQ(h.run(), 1);
        const double f = h.exchange(a, b) / h.surface_area(a);
        EXPECT_NEAR(f, c.exact, c.tolerance * c.exact) << c.name << " " << c.n << "x" << c.n;
    }
}

// A plate wider than two facing squares hides them from each other whatever
// its mesh (one element much larger than theirs, or many), whichever way it
// faces and whichever surface is numbered first.
TEST(ViewFactors, AFullBlockerAtEveryMeshDensityAndNumbering) {
    for (const int plate_n : {1, 3, 18})
        for (const double plate_nz : {-1.0, 1.0})
            for (const bool plate_first : {false, true})
                for (const bool upper_first : {false, true}) {
                    Host h;
                    auto plate = [&] {
                        h.add_quad_surface({-1, -1, 0.5}, {3, 0, 0}, {0, 3, 0}, plate_n, plate_n, {0, 0, plate_nz}, 3);
                    };
                    if (plate_first) plate();
                    int a, b;
                    if (upper_first) {
                        b = h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 3, 3, {0, 0, -1}, 2);
                        a = h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, 3, {0, 0, 1}, 1);
                    } else {
                        a = h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, 3, {0, 0, 1}, 1);
                        b = h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 3, 3, {0, 0, -1}, 2);
                    }
                    if (!plate_first) plate();
                    ASSERT_EQ(h.run(), 1);
                    EXPECT_EQ(h.exchange(a, b), 0.0) << "plate " << plate_n << "x" << plate_n << " normal "
                                                     << plate_nz << (plate_first ? " first" : " last")
                                                     << (upper_first ? ", upper square first" : "");
                }
}

// A plate covering half the gap between two squares, and a blocker behind
// the emitter that must not count.
TEST(ViewFactors, PartialAndRearBlockers) {
    // Half plate: x in [0, 0.5] at mid-height, one element. The exchange left
    // is that of the open half of the view, between 0 and the full factor.
    Host h;
    const int a = h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4, 4, {0, 0, 1}, 1);
    const int b = h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 4, 4, {0, 0, -1}, 2);
    h.add_quad_surface({-2, -2, 0.5}, {2.5, 0, 0}, {0, 4, 0}, 1, 1, {0, 0, -1}, 3);
    ASSERT_EQ(h.run(), 1);
    const double half = h.exchange(a, b) / h.surface_area(a);
    EXPECT_GT(half, 0.25 * kParallelSquares);
    EXPECT_LT(half, 0.75 * kParallelSquares);

    Host r;
    const int ra = r.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 2, {0, 0, 1}, 1);
    const int rb = r.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2, 2, {0, 0, -1}, 2);
    r.add_quad_surface({-2, -2, -0.5}, {5, 0, 0}, {0, 5, 0}, 1, 1, {0, 0, 1}, 3);  // below a
    r.add_quad_surface({-2, -2, 1.5}, {5, 0, 0}, {0, 5, 0}, 1, 1, {0, 0, -1}, 4);  // above b
    ASSERT_EQ(r.run(), 1);
    EXPECT_NEAR(r.exchange(ra, rb) / r.surface_area(ra), kParallelSquares, 0.005 * kParallelSquares);
}

namespace {

// Gauss-Legendre nodes and weights on [0, 1].
std::vector<std::pair<double, double>> gauss_legendre(int n) {
    std::vector<std::pair<double, double>> out;
    for (int i = 1; i <= n; ++i) {
        double x = std::cos(std::numbers::pi * (i - 0.25) / (n + 0.5)), dp = 0;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1, p1 = x;
            for (int k = 2; k <= n; ++k) {
                const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (x * p1 - p0) / (x * x - 1);
            const double step = p1 / dp;
            x -= step;
            if (std::fabs(step) < 1e-15) break;
        }
        out.emplace_back((1 - x) / 2, 1 / ((1 - x * x) * dp * dp));
    }
    return out;
}

// A plate at height z (0 < z < 1) between the squares z = 0 and z = 1
// covering everything with x below `edge`.
struct HalfPlate {
    double z, edge;
};

// The view factor between the parallel unit squares [0,1]^2 at z = 0 and
// z = 1 past half plates, by Gauss quadrature over the four coordinates with
// the visibility exact: the line from (x1, y1, 0) to (x2, y2, 1) passes a
// plate when x1 + z (x2 - x1) >= edge, so x2 runs from the largest of the
// plates' bounds (c - (1 - z) x1) / z, and the x1 range is cut where those
// bounds cross each other, 0 or 1.
double half_blocked_squares(const std::vector<HalfPlate>& plates) {
    auto bound = [](const HalfPlate& p, double x1) { return (p.edge - (1 - p.z) * x1) / p.z; };
    std::vector<double> cuts{0, 1};
    for (const auto& p : plates) {
        for (const double level : {0.0, 1.0}) cuts.push_back((p.edge - p.z * level) / (1 - p.z));
        for (const auto& q : plates)
            if ((1 - p.z) / p.z != (1 - q.z) / q.z)
                cuts.push_back((p.edge / p.z - q.edge / q.z) / ((1 - p.z) / p.z - (1 - q.z) / q.z));
    }
    std::erase_if(cuts, [](double x) { return !(x >= 0 && x <= 1); });
    std::sort(cuts.begin(), cuts.end());
    const auto g = gauss_legendre(24);
    double total = 0;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double a = cuts[k], b = cuts[k + 1];
        if (b - a < 1e-15) continue;
        for (const auto& [u1, w1] : g) {
            const double x1 = a + (b - a) * u1;
            double lower = 0;
            for (const auto& p : plates) lower = std::fmax(lower, bound(p, x1));
            if (lower >= 1) continue;
            for (const auto& [u2, w2] : g) {
                const double x2 = lower + (1 - lower) * u2, dx = x2 - x1;
                for (const auto& [y1, w3] : g)
                    for (const auto& [y2, w4] : g) {
                        const double dy = y2 - y1, r2 = dx * dx + dy * dy + 1;
                        total += (b - a) * w1 * (1 - lower) * w2 * w3 * w4 / (std::numbers::pi * r2 * r2);
                    }
            }
        }
    }
    return total;
}

}  // namespace

// Plates hiding part of the view between two squares, their edges on the
// squares' element boundaries (0.5) or across elements (0.37), one plate or
// two at different heights whose shadows overlap: the factor of the part in
// sight must not lean on sample rays, at any mesh density.
TEST(ViewFactors, PartlyHiddenSquaresAgainstQuadratureWithExactVisibility) {
    // The oracle itself: no plate gives the closed form, a plate over the
    // middle half of it by symmetry.
    EXPECT_NEAR(half_blocked_squares({}), kParallelSquares, 1e-6);
    EXPECT_NEAR(half_blocked_squares({{0.5, 0.5}}), kParallelSquares / 2, 1e-6);

    const std::vector<std::vector<HalfPlate>> layouts = {
        {{0.5, 0.5}}, {{0.5, 0.37}}, {{0.3, 0.4}, {0.7, 0.6}}};
    for (const auto& plates : layouts) {
        const double exact = half_blocked_squares(plates);
        for (const int n : {2, 6, 12}) {
            Host h;
            const int a = h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, n, n, {0, 0, 1}, 1);
            const int b = h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, n, n, {0, 0, -1}, 2);
            int id = 3;
            for (const auto& p : plates)
                h.add_quad_surface({-1, -1, p.z}, {p.edge + 1, 0, 0}, {0, 3, 0}, 3, 3, {0, 0, -1}, id++);
            ASSERT_EQ(h.run(), 1);
            const double f = h.exchange(a, b) / h.surface_area(a);
            EXPECT_NEAR(f, exact, 0.002 * exact) << plates.size() << " plate(s), first edge " << plates[0].edge
                                                << ", " << n << "x" << n;
        }
    }
}

// A plate close to one of the two squares (0.03 of the gap away), hiding
// x < 0.37: the factor must not depend on which square is numbered first,
// nor on whether the plate stands near the lower or the upper one.
TEST(ViewFactors, ABlockerCloseToEitherSquareWhicheverComesFirst) {
    for (const double z : {0.03, 0.97}) {
        const double exact = half_blocked_squares({{z, 0.37}});
        for (const int n : {2, 5, 8})
            for (const bool lower_first : {true, false}) {
                Host h;
                auto lower = [&] { return h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, n, n, {0, 0, 1}, 1); };
                auto upper = [&] { return h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, n, n, {0, 0, -1}, 2); };
                int a, b;
                if (lower_first) {
                    a = lower();
                    b = upper();
                } else {
                    b = upper();
                    a = lower();
                }
                h.add_quad_surface({-1, -1, z}, {1.37, 0, 0}, {0, 3, 0}, 3, 3, {0, 0, -1}, 3);
                ASSERT_EQ(h.run(), 1);
                const double f = h.exchange(a, b) / h.surface_area(a);
                EXPECT_NEAR(f, exact, 0.002 * exact) << "plate at z = " << z << ", " << n << "x" << n
                                                    << (lower_first ? ", lower square first" : ", upper square first");
            }
    }
}

namespace {

// Whether (x, y) lies inside the polygon (crossing number).
bool inside_polygon(const std::vector<std::array<double, 2>>& poly, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto& a = poly[i];
        const auto& b = poly[j];
        if ((a[1] > y) != (b[1] > y) && x < a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1])) in = !in;
    }
    return in;
}

// The view factor between the unit squares at z = 0 and z = 1 past a plate
// at mid-height made of triangles inside [0, 1]^2, by quadrature: the line
// from (x1, y1, 0) to (x2, y2, 1) crosses mid-height at m = (x1 + x2)/2, so
// with m and x1 as variables (Jacobian 4) the hidden part is the integral
// over m in the plate of g(m), the integral of cos^2/(pi r^2) over the
// rectangle of x1 with both x1 and 2m - x1 in the square. g is smooth but
// for kinks where m crosses 1/2: the triangles are cut into many small ones,
// each with a 7-point rule, and g takes 16 x 16 Gauss points.
double squares_past_mid_plate(const std::vector<std::array<std::array<double, 2>, 3>>& triangles) {
    const auto gauss = gauss_legendre(16);
    auto g = [&](double mx, double my) {
        const double ax = std::fmax(0, 2 * mx - 1), bx = std::fmin(1, 2 * mx);
        const double ay = std::fmax(0, 2 * my - 1), by = std::fmin(1, 2 * my);
        double sum = 0;
        for (const auto& [u, wu] : gauss)
            for (const auto& [v, wv] : gauss) {
                const double dx = 2 * (mx - (ax + (bx - ax) * u)), dy = 2 * (my - (ay + (by - ay) * v));
                const double r2 = dx * dx + dy * dy + 1;
                sum += wu * wv / (std::numbers::pi * r2 * r2);
            }
        return sum * (bx - ax) * (by - ay);
    };
    // Dunavant's 7-point rule (degree 5): barycentric points and weights.
    const double a1 = 0.059715871789770, b1 = 0.470142064105115, a2 = 0.797426985353087, b2 = 0.101286507323456;
    const double rule[7][4] = {{1.0 / 3, 1.0 / 3, 1.0 / 3, 0.225},  {a1, b1, b1, 0.132394152788506},
                               {b1, a1, b1, 0.132394152788506},  {b1, b1, a1, 0.132394152788506},
                               {a2, b2, b2, 0.125939180544827},  {b2, a2, b2, 0.125939180544827},
                               {b2, b2, a2, 0.125939180544827}};
    const int n = 24;  // cuts per side
    double hidden = 0;
    for (const auto& t : triangles) {
        const double area = 0.5 * std::fabs((t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) -
                                            (t[2][0] - t[0][0]) * (t[1][1] - t[0][1]));
        auto at = [&](double i, double j) {  // the point i/n of the way to corner 1, j/n to corner 2
            return std::array<double, 2>{t[0][0] + (i * (t[1][0] - t[0][0]) + j * (t[2][0] - t[0][0])) / n,
                                         t[0][1] + (i * (t[1][1] - t[0][1]) + j * (t[2][1] - t[0][1])) / n};
        };
        for (int i = 0; i < n; ++i)
            for (int j = 0; i + j < n; ++j)
                for (const bool upright : {true, false}) {
                    if (!upright && i + j + 1 >= n) continue;
                    const auto p0 = upright ? at(i, j) : at(i + 1, j + 1);
                    const auto p1 = upright ? at(i + 1, j) : at(i, j + 1);
                    const auto p2 = upright ? at(i, j + 1) : at(i + 1, j);
                    for (const auto& r : rule)
                        hidden += r[3] * area / (n * n) *
                                  g(r[0] * p0[0] + r[1] * p1[0] + r[2] * p2[0], r[0] * p0[1] + r[1] * p1[1] + r[2] * p2[1]);
                }
    }
    return half_blocked_squares({}) - 4 * hidden;
}

// The same by Monte Carlo over point pairs (a fixed seed): the mean of
// cos^2/(pi r^2) over the pairs whose line misses the plate at height z,
// with its standard error in `error`.
double monte_carlo_squares(const std::vector<std::array<double, 2>>& plate, double z, int samples, double& error) {
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> unit(0, 1);
    double sum = 0, sum2 = 0;
    for (int k = 0; k < samples; ++k) {
        const double x1 = unit(random), y1 = unit(random), x2 = unit(random), y2 = unit(random);
        double f = 0;
        if (!inside_polygon(plate, x1 + z * (x2 - x1), y1 + z * (y2 - y1))) {
            const double r2 = (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + 1;
            f = 1 / (std::numbers::pi * r2 * r2);
        }
        sum += f;
        sum2 += f * f;
    }
    const double mean = sum / samples;
    error = std::sqrt((sum2 / samples - mean * mean) / samples);
    return mean;
}

}  // namespace

// A dart (a quadrilateral with a reflex corner) between two squares hides
// all of itself, not only the part inside all four of its sides: as one
// element or as its two triangles, at any mesh density, against quadrature
// (itself checked by Monte Carlo).
TEST(ViewFactors, ADartBetweenTwoSquaresAgainstQuadrature) {
    const std::vector<std::array<double, 2>> dart = {{0.1, 0.1}, {0.9, 0.3}, {0.45, 0.45}, {0.3, 0.9}};
    const double reference = squares_past_mid_plate({{dart[0], dart[1], dart[2]}, {dart[2], dart[3], dart[0]}});
    EXPECT_NEAR(squares_past_mid_plate({}), kParallelSquares, 1e-6);
    double error = 0;
    const double sampled = monte_carlo_squares(dart, 0.5, 1'000'000, error);
    EXPECT_NEAR(sampled, reference, 3 * error);
    EXPECT_LT(error, 1e-3 * reference);
    auto corner = [&](int i) { return Vec3{dart[i][0], dart[i][1], 0.5}; };
    for (const bool as_triangles : {false, true})
        for (const int n : {1, 2, 5}) {
            Host h;
            const int a = h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, n, n, {0, 0, 1}, 1);
            const int b = h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, n, n, {0, 0, -1}, 2);
            if (as_triangles)
                h.add_polygon_surface({{corner(2), corner(3), corner(0)}, {corner(0), corner(1), corner(2)}},
                                      {0, 0, -1}, 3);
            else
                h.add_polygon_surface({{corner(0), corner(1), corner(2), corner(3)}}, {0, 0, -1}, 3);
            ASSERT_EQ(h.run(), 1);
            const double f = h.exchange(a, b) / h.surface_area(a);
            EXPECT_NEAR(f, reference, 0.002 * reference)
                << (as_triangles ? "two triangles, " : "one quadrilateral, ") << n << "x" << n;
        }
}

// A quadrilateral whose sides cross each other has no inside: the run is
// refused, naming the element, and nothing is written.
TEST(ViewFactors, AQuadrilateralWhoseSidesCrossIsRefused) {
    Host h;
    h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 2, {0, 0, 1}, 1);
    h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2, 2, {0, 0, -1}, 2);
    h.add_polygon_surface({{{0.2, 0.2, 0.5}, {0.8, 0.8, 0.5}, {0.8, 0.2, 0.5}, {0.2, 0.8, 0.5}}}, {0, 0, -1}, 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(h.run(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("element 8 (label 1009): the sides of its quadrilateral cross each other"), std::string::npos)
        << err;
    EXPECT_EQ(h.stream_bytes(), 0u);
}

// Every face of a closed box, coarse or fine, sees the other five with a
// total view factor of 1, and so does every single element.
TEST(ViewFactors, ClosureOfABoxAtEveryMeshDensity) {
    for (const int n : {1, 2, 5}) {
        Host h;
        // A 1 x 2 x 1.5 box, inward normals, every surface closing.
        const double X = 1, Y = 2, Z = 1.5;
        h.add_quad_surface({0, 0, 0}, {X, 0, 0}, {0, Y, 0}, n, n, {0, 0, 1}, 1, 1, 1);
        h.add_quad_surface({0, 0, Z}, {0, Y, 0}, {X, 0, 0}, n, n, {0, 0, -1}, 2, 1, 1);
        h.add_quad_surface({0, 0, 0}, {0, Y, 0}, {0, 0, Z}, n, n, {1, 0, 0}, 3, 1, 1);
        h.add_quad_surface({X, 0, 0}, {0, 0, Z}, {0, Y, 0}, n, n, {-1, 0, 0}, 4, 1, 1);
        h.add_quad_surface({0, 0, 0}, {0, 0, Z}, {X, 0, 0}, n, n, {0, 1, 0}, 5, 1, 1);
        h.add_quad_surface({0, Y, 0}, {X, 0, 0}, {0, 0, Z}, n, n, {0, -1, 0}, 6, 1, 1);
        ASSERT_EQ(h.run(), 1);
        double worst_element = 0;
        for (int s = 0; s < 6; ++s) {
            double sum = 0;
            for (int e = h.first_element()[s]; e < h.first_element()[s + 1]; ++e) {
                const double row = h.row_sums()[h.sequence()[e] - 1];
                sum += row;
                worst_element = std::fmax(worst_element, std::fabs(row / h.elements()[e].area - 1));
            }
            EXPECT_NEAR(sum / h.surface_area(s), 1.0, 0.005) << n << "x" << n << " face " << s;
        }
        EXPECT_LT(worst_element, 0.01) << n << "x" << n;
    }
}

TEST(ViewFactors, StreamBlocksAndSequenceNumbers) {
    Host h;
    // Surface 0 (flagged closing) faces nothing: its elements still get a
    // block of header, label and closing pair.
    const int lonely = h.add_quad_surface({5, 5, 0}, {1, 0, 0}, {0, 1, 0}, 1, 2, {0, 0, -1}, 7, 1, 3);
    // Surfaces 1 and 2 face each other; surface 3 is unflagged and faces nothing.
    const int a = h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 2, {0, 0, 1}, 1);
    const int b = h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2, 2, {0, 0, -1}, 2);
    const int unflagged = h.add_quad_surface({9, 9, 9}, {1, 0, 0}, {0, 1, 0}, 1, 1, {0, 0, 1}, 4, 0, 0);
    ASSERT_EQ(h.run(), 1);
    EXPECT_EQ(h.stream_bytes() % 8, 0u);

    for (int e = h.first_element()[lonely]; e < h.first_element()[lonely + 1]; ++e) {
        ASSERT_GT(h.sequence()[e], 0);
        EXPECT_EQ(h.row_sums()[h.sequence()[e] - 1], 0.0f);
    }
    EXPECT_EQ(h.sequence()[h.first_element()[unflagged]], 0);

    int lonely_blocks = 0, a_blocks = 0, b_blocks = 0;
    for (const auto& blk : h.blocks()) {
        const int e = h.element_of_sequence(blk.sequence);
        ASSERT_GE(e, 0);
        EXPECT_EQ(blk.label, 1001 + e);
        EXPECT_FLOAT_EQ(blk.area, static_cast<float>(h.elements()[e].area));
        const int s = h.surface_of(e);
        if (s == lonely) {
            ++lonely_blocks;
            EXPECT_EQ(blk.surface_id, 7);
            EXPECT_TRUE(blk.factors.empty());
            EXPECT_EQ(blk.closing_flag, 3);
        } else if (s == a) {
            ++a_blocks;
            EXPECT_EQ(blk.factors.size(), 4u);  // every element of b has a higher number
            for (const auto& [seq, f] : blk.factors) {
                EXPECT_GT(h.element_of_sequence(seq), e);
                EXPECT_GT(f, 0.0f);
            }
        } else if (s == b) {
            // Pairs towards lower-numbered elements are not written, but the
            // elements have their numbers and a block with no factors.
            ++b_blocks;
            EXPECT_TRUE(blk.factors.empty());
            EXPECT_EQ(blk.closing_flag, 0);
        }
    }
    EXPECT_EQ(lonely_blocks, 2);
    EXPECT_EQ(a_blocks, 4);
    EXPECT_EQ(b_blocks, 4);
    EXPECT_EQ(h.counters().last_sequence, 10);
    EXPECT_EQ(h.counters().largest_block, 6);  // header, label and four factors
}

TEST(ViewFactors, TheHostsTimersAreStartedOnItsConsole) {
    struct Recorder {
        std::vector<std::pair<int, int>> started;
    } rec;
    ConsoleWindowOps ops{};
    ops.abi_version = CONSOLE_WINDOW_ABI_VERSION;
    ops.console = &rec;
    ops.start_timer = [](void* c, int id, int period) {
        static_cast<Recorder*>(c)->started.emplace_back(id, period);
    };
    GlowfacDisplay display{&ops};
    Host h;
    h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, {0, 0, 1}, 1);
    h.set_display(&display);
    ASSERT_EQ(h.run(), 1);
    EXPECT_EQ(rec.started, (std::vector<std::pair<int, int>>{{1, 1000}, {2, 1000}}));
}

TEST(ViewFactors, UnusableHostRecordsAreRefused) {
    // Refused before anything is written: the stream stays empty.
    struct Case {
        const char* name;
        int base, k, step, end;  // end -1: the surface count
    } cases[] = {
        {"a first surface before the table's start", -3, 2, 1, -1},
        {"a step that never advances", 0, 2, 0, -1},
        {"a step that never advances, from below a base at the end", 2, 1, 0, -1},
        {"a negative step", 0, 3, -1, -1},
        {"a surface end beyond the table", 0, 2, 1, 3},
        {"surfaces beyond the table's end in steps", 0, 2, 5, 7},
    };
    for (const auto& c : cases) {
        Host h;
        h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 2, {0, 0, 1}, 1);
        h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2, 2, {0, 0, -1}, 2);
        EXPECT_EQ(h.run(c.base, c.k, c.step, c.end), 0) << c.name;
        EXPECT_EQ(h.stream_bytes(), 0u) << c.name;
        EXPECT_EQ(h.counters().last_sequence, 0) << c.name;
    }
    // A first surface at or beyond the end is an empty call, not an error.
    Host h;
    h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 2, {0, 0, 1}, 1);
    EXPECT_EQ(h.run(1, 2, 0), 1);
    EXPECT_EQ(h.stream_bytes(), 0u);
    // Element ranges beyond the element count.
    h.first_element()[1] = 99;
    EXPECT_EQ(h.run(), 0);
}

TEST(ViewFactors, SequenceNumbersBeyondTheCountersAreRefused) {
    // Sequence numbers carry over from earlier calls and index the row sums.
    Host h;
    h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 2, {0, 0, 1}, 1, 1, 1);
    h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2, 2, {0, 0, -1}, 2, 1, 1);
    ASSERT_EQ(h.run(), 1);
    const std::vector<float> sums = h.row_sums();
    const std::size_t bytes = h.stream_bytes();
    const int last = h.counters().last_sequence;
    for (const int bad : {-1, last + 1, 1000}) {
        const int kept = h.sequence()[0];
        h.sequence()[0] = bad;
        EXPECT_EQ(h.call(0, 2, 1), 0) << bad;
        EXPECT_EQ(h.stream_bytes(), bytes) << bad;
        EXPECT_EQ(h.row_sums(), sums) << bad;
        h.sequence()[0] = kept;
    }
}

namespace {

// Three faces of a box, every one closing, so that blocks, numbering and
// row sums are all exercised; a small plate hides part of the second face
// from the first.
void box_corner(Host& h) {
    h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 5, 5, {0, 0, 1}, 1, 1, 1);
    h.add_quad_surface({0, 0, 1}, {0, 1, 0}, {1, 0, 0}, 5, 5, {0, 0, -1}, 2, 1, 1);
    h.add_quad_surface({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 5, 5, {1, 0, 0}, 3, 1, 1);
    h.add_quad_surface({0.3, 0.3, 0.5}, {0, 0.4, 0}, {0.4, 0, 0}, 3, 3, {0, 0, -1}, 4, 1, 1);
}

// Each written factor by the labels of its two elements.
std::map<std::pair<int, int>, float> factors_by_label(const Host& h) {
    std::map<std::pair<int, int>, float> out;
    for (const auto& b : h.blocks())
        for (const auto& [seq, f] : b.factors)
            out[{b.label, 1001 + h.element_of_sequence(seq)}] = f;
    return out;
}

}  // namespace

TEST(ViewFactors, SurfacesDividedAmongCallsShareOneNumberingAndOneSetOfSums) {
    Host whole, divided;
    box_corner(whole);
    box_corner(divided);
    ASSERT_EQ(whole.run(), 1);
    // Surfaces 0 and 2 in one call, 1 and 3 in the next, on the same records.
    ASSERT_EQ(divided.run(0, 2, 2), 1);
    ASSERT_EQ(divided.call(0, 3, 2), 1);

    EXPECT_EQ(divided.counters().last_sequence, whole.counters().last_sequence);
    EXPECT_EQ(divided.counters().largest_block, whole.counters().largest_block);
    EXPECT_EQ(divided.blocks().size(), whole.blocks().size());
    const auto expected = factors_by_label(whole);
    EXPECT_GT(expected.size(), 100u);
    EXPECT_EQ(factors_by_label(divided), expected);
    // Every element has one number and one row sum, whichever call gave them.
    for (std::size_t e = 0; e < whole.elements().size(); ++e) {
        ASSERT_GT(divided.sequence()[e], 0) << e;
        EXPECT_NEAR(divided.row_sums()[divided.sequence()[e] - 1], whole.row_sums()[whole.sequence()[e] - 1], 1e-6)
            << e;
    }
}

TEST(ViewFactors, TheStreamDoesNotDependOnTheThreadCount) {
    std::vector<std::uint8_t> first;
    std::vector<float> first_sums;
    const int kept = omp_get_max_threads();
    for (const int threads : {1, 3, 4}) {
        omp_set_num_threads(threads);
        Host h;
        box_corner(h);
        ASSERT_EQ(h.run(), 1);
        if (first.empty()) {
            first = h.stream();
            first_sums = h.row_sums();
            continue;
        }
        EXPECT_EQ(h.stream(), first) << threads << " threads";
        EXPECT_EQ(h.row_sums(), first_sums) << threads << " threads";
    }
    omp_set_num_threads(kept);
}

namespace {

// A console that keeps the last panel lines the progress window showed.
struct PanelRecorder {
    std::vector<std::string> panel;
    std::vector<std::string> bar_lines;  // every distinct progress-bar line, in order
};

}  // namespace

TEST(ViewFactors, ProgressReachesTheProgressWindowBesideTheLibrary) {
    // The progress-window library beside libGlowfac.so, as the host set it
    // up: its console and its second progress bar.
    void* lib = dlopen(TARNVALE_BIN_DIR "/librunpanel.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto set_window = reinterpret_cast<void (*)(void*)>(dlsym(lib, "SetWindowHandle"));
    auto show_hidden = reinterpret_cast<void (*)(int)>(dlsym(lib, "ShowWindowHidden"));
    auto exported = reinterpret_cast<void (*)(const char*)>(dlsym(lib, "ExportedFunction"));
    ASSERT_TRUE(set_window && show_hidden && exported);

    PanelRecorder rec;
    ConsoleWindowOps ops{};
    ops.abi_version = CONSOLE_WINDOW_ABI_VERSION;
    ops.console = &rec;
    ops.mode = [](void*) { return static_cast<int>(CONSOLE_MODE_TERMINAL); };
    ops.show = [](void*, int) {};
    ops.set_title = [](void*, const char*) {};
    ops.print_line = [](void*, const char*) {};
    ops.set_key_listener = [](void*, ConsoleKeyListener, void*) {};
    ops.set_panel = [](void* c, const char* const* lines, int n) {
        auto& r = *static_cast<PanelRecorder*>(c);
        r.panel.assign(lines, lines + n);
        for (const auto& l : r.panel)
            if (l.find("Progress 2") != std::string::npos && (r.bar_lines.empty() || r.bar_lines.back() != l))
                r.bar_lines.push_back(l);
    };
    set_window(&ops);
    show_hidden(0);
    exported("Create");
    exported("ProgressControl2");

    Host h;
    h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 2, {0, 0, 1}, 1);
    h.add_quad_surface({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2, 2, {0, 0, -1}, 2);
    const int result = h.run();
    set_window(nullptr);
    dlclose(lib);
    ASSERT_EQ(result, 1);

    // One step per element handled, eight of eight at the end.
    ASSERT_EQ(rec.bar_lines.size(), 9u);  // the empty bar, then eight steps
    EXPECT_EQ(rec.bar_lines[1], " Progress 2 [" + std::string(5, '#') + std::string(35, '.') + "] 12%");
    EXPECT_EQ(rec.bar_lines.back(), " Progress 2 [" + std::string(40, '#') + "] 100%");
}
