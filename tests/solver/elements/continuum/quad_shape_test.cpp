// The quadrilateral of the plane elements: shape functions of every midside
// layout against their defining properties and finite differences, the
// bubble function, the Jacobian and strain-displacement matrix against a
// mapped element, the axisymmetric hoop row, and the degenerate-element stop.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "solver/driver/report_units.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/plane_records.h"
#include "solver/elements/continuum/quad_shape.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "tests/solver/driver/driver_fixture.h"

using namespace solver::elements;

namespace {

// Natural coordinates of nodes 1..8.
constexpr double kNode[8][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};

// Lays out a quadrilateral with the given midside nodes (5..8); returns the
// node numbers by position.
std::vector<int> layout(std::initializer_list<int> midsides) {
    // The layout words are shared state that the shape and Jacobian routines take their node set
    // from, so a layout must be set before SHAPE_QUAD2D or JACOBIAN_2D_CHECK is called.
    auto& c = solver::equations::ELEM_LAYOUT_WORDS;
    // Without the reset, a midside marked by an earlier layout would still count as present.
    c.reset();
    std::vector<int> nodes = {1, 2, 3, 4};
    // Running over 5..8 on the outside appends the midsides in ascending order whatever order the
    // caller lists them in. A node's index in the result is its position in the shape function
    // arrays.
    for (const int m : {5, 6, 7, 8})
        for (const int k : midsides)
            if (k == m) {
                // Slot m - 5 belongs to midside node m, and -1 marks it present.
                c.ELEM_NODE_PRESENT[static_cast<std::size_t>(m - 5)] = -1;
                nodes.push_back(m);
            }
    // For midsides {6, 8} this gives 6 nodes and, on the next line, 12 degrees of freedom.
    c.ELEM_NODE_COUNT = static_cast<std::int32_t>(nodes.size());
    c.ELEM_DOF_COUNT = 2 * c.ELEM_NODE_COUNT;
    return nodes;
}

// Each test starts from cleared shape and formulation records, because these are globals and a
// bubble switch left on by one test would change the functions seen by the next. The report is
// opened as well, so that the text of an element stop can be read back.
class QuadShape : public drivertest::DriverFixture {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        SHAPE_FN_WORK.reset();
        FORMULATION_FLAGS.reset();
        solver::driver::open_report();
    }
};

// The midsides must be listed in ascending order here: the tests that loop over these layouts
// append them as they stand, without the sorting that layout() does.
const std::vector<std::vector<int>> kLayouts = {{}, {5, 6, 7, 8}, {6, 8}, {5}, {7, 8}, {5, 6, 7}};

TEST_F(QuadShape, FunctionsAreOneAtTheirNodeZeroElsewhereAndSumToOne) {
    for (const auto& mids : kLayouts) {
        std::vector<int> nodes;
        {
            auto& c = solver::equations::ELEM_LAYOUT_WORDS;
            c.reset();
            nodes = {1, 2, 3, 4};
            for (const int m : mids) {
                c.ELEM_NODE_PRESENT[static_cast<std::size_t>(m - 5)] = -1;
                nodes.push_back(m);
            }
            c.ELEM_NODE_COUNT = static_cast<std::int32_t>(nodes.size());
        }
        const auto n = nodes.size();
        // Here "at" is a position and nodes[at] a node number. With midsides {6, 8}, position 5
        // holds node 8, so the point is kNode[7] = (1, 0).
        for (std::size_t at = 0; at < n; ++at) {
            const double* p = kNode[nodes[at] - 1];
            SHAPE_QUAD2D(p[0], p[1], 0);
            for (std::size_t k = 0; k < n; ++k)
                EXPECT_NEAR(SHAPE_FN_WORK.N[k], k == at ? 1.0 : 0.0, 1e-14) << "layout of " << n << " nodes";
        }
        for (const auto& pt : std::vector<std::array<double, 2>>{{0.3, -0.7}, {-0.9, 0.2}, {0.0, 0.0}}) {
            SHAPE_QUAD2D(pt[0], pt[1], 0);
            double s = 0, sx = 0, se = 0;
            for (std::size_t k = 0; k < n; ++k) {
                s += SHAPE_FN_WORK.N[k];
                // As the functions sum to one at every point, their derivatives in each direction
                // must sum to zero.
                sx += SHAPE_FN_WORK.dN[k][0];
                se += SHAPE_FN_WORK.dN[k][1];
            }
            EXPECT_NEAR(s, 1.0, 1e-14);
            EXPECT_NEAR(sx, 0.0, 1e-14);
            EXPECT_NEAR(se, 0.0, 1e-14);
            // Derivatives against central differences.
            const auto N0 = SHAPE_FN_WORK.N;
            // The derivatives are copied because the shifted calls below write to the same work
            // record.
            const auto d0 = SHAPE_FN_WORK.dN;
            // The functions are at most quadratic in each coordinate, so a central difference has
            // no truncation error. What remains is round-off of about 1e-16 / 1e-6 = 1e-10, well
            // inside the 1e-8 tolerance.
            const double h = 1e-6;
            SHAPE_QUAD2D(pt[0] + h, pt[1], 1);
            const auto Nxp = SHAPE_FN_WORK.N;
            SHAPE_QUAD2D(pt[0] - h, pt[1], 1);
            const auto Nxm = SHAPE_FN_WORK.N;
            SHAPE_QUAD2D(pt[0], pt[1] + h, 1);
            const auto Nep = SHAPE_FN_WORK.N;
            SHAPE_QUAD2D(pt[0], pt[1] - h, 1);
            const auto Nem = SHAPE_FN_WORK.N;
            for (std::size_t k = 0; k < n; ++k) {
                EXPECT_NEAR(d0[k][0], (Nxp[k] - Nxm[k]) / (2 * h), 1e-8);
                EXPECT_NEAR(d0[k][1], (Nep[k] - Nem[k]) / (2 * h), 1e-8);
            }
            (void)N0;
        }
    }
}

TEST_F(QuadShape, CentreValuesAndPositionsOfSparseLayouts) {
    layout({5, 6, 7, 8});
    SHAPE_QUAD2D(0, 0, 1);
    // At the centre a corner has the bilinear value 0.25 less half of its two neighbouring
    // midsides: 0.25 - (0.5 + 0.5) / 2 = -0.25. The eight values still sum to 4 * (-0.25) + 4 *
    // 0.5 = 1.
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(SHAPE_FN_WORK.N[static_cast<std::size_t>(k)], -0.25);
    for (int k = 4; k < 8; ++k) EXPECT_DOUBLE_EQ(SHAPE_FN_WORK.N[static_cast<std::size_t>(k)], 0.5);
    layout({});
    SHAPE_QUAD2D(0, 0, 1);
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(SHAPE_FN_WORK.N[static_cast<std::size_t>(k)], 0.25);
    // Nodes 6 and 8 only: node 8 sits in position 6 and is 1 at (1, 0).
    layout({6, 8});
    EXPECT_EQ(solver::equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT, 6);
    SHAPE_QUAD2D(1, 0, 0);
    EXPECT_DOUBLE_EQ(SHAPE_FN_WORK.N[5], 1.0);
    EXPECT_DOUBLE_EQ(SHAPE_FN_WORK.dN[5][1], 0.0);
    EXPECT_DOUBLE_EQ(SHAPE_FN_WORK.dN[5][0], 0.5);  // d/dxi of (1 + xi)(1 - eta^2)/2
}

TEST_F(QuadShape, BubbleJoinsOnlyWithItsCountAndSwitch) {
    layout({5, 6, 7, 8});
    const double xi = 0.4, eta = -0.3;
    // The count alone must not bring the bubble in; N9 stays zero until the switch is on too.
    FORMULATION_FLAGS.bubble_count = 2;
    SHAPE_FN_WORK.bubble_switch = 0;
    SHAPE_QUAD2D(xi, eta, 0);
    EXPECT_EQ(SHAPE_FN_WORK.N9, 0.0);
    SHAPE_FN_WORK.bubble_switch = 1;
    SHAPE_QUAD2D(xi, eta, 0);
    // (1 - 0.16) * (1 - 0.09) = 0.7644.
    const double N9 = (1 - xi * xi) * (1 - eta * eta);
    EXPECT_DOUBLE_EQ(SHAPE_FN_WORK.N9, N9);
    // The sum runs over nine functions, so it is one only if the other eight have been reduced to
    // make room for the bubble.
    double s = SHAPE_FN_WORK.N9;
    for (int k = 0; k < 8; ++k) s += SHAPE_FN_WORK.N[static_cast<std::size_t>(k)];
    EXPECT_NEAR(s, 1.0, 1e-14);
    // The bubble vanishes on the element edges.
    SHAPE_QUAD2D(1.0, eta, 0);
    EXPECT_EQ(SHAPE_FN_WORK.N9, 0.0);
}

// Coordinates of the positions under x = a xi + b eta + c xi eta + x0 (and
// similarly y); an affine map when c = 0.
std::vector<double> mapped(const std::vector<int>& nodes, std::array<double, 4> mx, std::array<double, 4> my) {
    // Coordinates are interleaved by position: x of position k at 2k, y at 2k + 1.
    std::vector<double> xy;
    for (const int nd : nodes) {
        const double* p = kNode[nd - 1];
        xy.push_back(mx[0] * p[0] + mx[1] * p[1] + mx[2] * p[0] * p[1] + mx[3]);
        xy.push_back(my[0] * p[0] + my[1] * p[1] + my[2] * p[0] * p[1] + my[3]);
    }
    return xy;
}

TEST_F(QuadShape, StrainMatrixReproducesALinearField) {
    // A distorted element; u = 0.01 + 2e-3 x - 1e-3 y, v = 3e-3 x + 4e-3 y
    // gives exx = 2e-3, eyy = 4e-3, gxy = 2e-3 at every point.
    for (const auto& mids : kLayouts) {
        std::vector<int> nodes = layout({});
        {
            auto& c = solver::equations::ELEM_LAYOUT_WORDS;
            for (const int m : mids) {
                c.ELEM_NODE_PRESENT[static_cast<std::size_t>(m - 5)] = -1;
                nodes.push_back(m);
            }
            c.ELEM_NODE_COUNT = static_cast<std::int32_t>(nodes.size());
        }
        // The product term is linear along an edge, so each midside lands halfway between its
        // corners. Node 5 gets x = 5.5, the mean of 7.8 and 3.2, and every layout therefore
        // describes the same geometry.
        const auto xy = mapped(nodes, {2.0, 0.5, 0.3, 5.0}, {0.2, 1.5, -0.1, 1.0});
        std::vector<double> u;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const double x = xy[2 * k], y = xy[2 * k + 1];
            u.push_back(0.01 + 2e-3 * x - 1e-3 * y);
            u.push_back(3e-3 * x + 4e-3 * y);
        }
        // B is stored by columns with four rows each, entry (row, c) at 4 * c + row; 64 entries
        // hold the 16 columns of an eight-node element.
        std::array<double, 64> B{};
        double det = 0, r = 0;
        JACOBIAN_2D_CHECK(xy, B, det, 0.3, -0.6, r, 1, 6, 2);
        std::array<double, 3> e{};
        for (std::size_t c = 0; c < u.size(); ++c)
            for (std::size_t row = 0; row < 3; ++row) e[row] += B[4 * c + row] * u[c];
        EXPECT_NEAR(e[0], 2e-3, 1e-12);
        EXPECT_NEAR(e[1], 4e-3, 1e-12);
        // The shear is du/dy + dv/dx = -1e-3 + 3e-3. The constant 0.01 in u is a rigid translation
        // and adds no strain.
        EXPECT_NEAR(e[2], 2e-3, 1e-12);
        // det for the bilinear part: (a + c eta)(b' + c' xi) - (b + c xi)(a' + c' eta).
        const double xi = 0.3, eta = -0.6;
        if (mids.empty()) {
            // With these numbers, 1.82 * 1.47 - 0.59 * 0.26 = 2.522.
            EXPECT_NEAR(det, (2.0 + 0.3 * eta) * (1.5 - 0.1 * xi) - (0.5 + 0.3 * xi) * (0.2 - 0.1 * eta), 1e-12);
        }
    }
}

TEST_F(QuadShape, AxisymmetricRadiusAndHoopRow) {
    layout({});
    // Unit square [1, 2] x [0, 1].
    const std::vector<double> xy = {2, 1, 1, 1, 1, 0, 2, 0};
    std::array<double, 64> B{};
    double det = 0, r = 0;
    JACOBIAN_2D_CHECK(xy, B, det, 0.5, 0.0, r, 0, 6, 2);
    // Half the width times half the height, 0.5 * 0.5.
    EXPECT_DOUBLE_EQ(det, 0.25);
    // The radius is interpolated from the x coordinates: 1.5 + 0.5 * 0.5 = 1.75.
    EXPECT_DOUBLE_EQ(r, 1.75);
    for (int k = 0; k < 4; ++k) {
        // The hoop strain is u / r, so the fourth row holds N / r in the radial columns and zero
        // in the axial ones.
        EXPECT_DOUBLE_EQ(B[static_cast<std::size_t>(4 * (2 * k) + 3)], SHAPE_FN_WORK.N[static_cast<std::size_t>(k)] / r);
        EXPECT_EQ(B[static_cast<std::size_t>(4 * (2 * k + 1) + 3)], 0.0);
    }
    // A point whose radius is 1e-16 takes the hoop row from the radial row.
    const std::vector<double> axis = {1, 1, 1e-16, 1, 1e-16, 0, 1, 0};
    // At xi = -1 only nodes 2 and 3 contribute, which puts the point at r = 1e-16. Dividing by
    // that would give entries near 5e15; on the axis u / r tends to du/dr, which is the radial
    // row.
    JACOBIAN_2D_CHECK(axis, B, det, -1.0, 0.0, r, 0, 6, 2);
    EXPECT_LT(r, 1e-15);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(B[static_cast<std::size_t>(4 * c + 3)], B[static_cast<std::size_t>(4 * c)]);
}

TEST_F(QuadShape, ClockwiseNumberingPassesAndACollapsedElementStops) {
    layout({});
    // Unit square numbered clockwise.
    const std::vector<double> cw = {0, 1, 1, 1, 1, 0, 0, 0};
    std::array<double, 64> B{};
    double det = 0, r = 0;
    JACOBIAN_2D_CHECK(cw, B, det, 0.2, 0.1, r, 1, 6, 2);
    // Here x falls as xi grows, so the determinant is -0.5 * 0.5. The call returns with the
    // negative sign kept in det.
    EXPECT_DOUBLE_EQ(det, -0.25);
    // Four corners on one line.
    solver::equations::ELEM_LOOP.current = 17;
    // Every corner has x = y, so the two columns of the Jacobian are equal and its determinant is
    // zero at any point.
    const std::vector<double> line = {3, 3, 2, 2, 1, 1, 0, 0};
    // A result of -1 means the call returned without ending the run.
    EXPECT_NE(drivertest::stop_reason([&] { JACOBIAN_2D_CHECK(line, B, det, 0, 0, r, 1, 6, 1); }), -1);
    solver::driver::close_report();
    const std::string out = report_text();
    EXPECT_NE(out.find(" *** ERROR, ZERO OR NEGATIVE JACOBIAN DETERMINANT FOR ELEMENT (     17)"), std::string::npos) << out;
    EXPECT_NE(out.find(" The nodal coordinates are as follows:"), std::string::npos);
    EXPECT_NE(out.find("          X(    1) =   3.00000    "), std::string::npos) << out;
}

} // namespace
