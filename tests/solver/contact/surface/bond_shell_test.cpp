// NOLVA runs of bonded shells: a plate strip of three-node thin shells
// standing on a block of 8-node solids (a T-joint), its bottom edge tied to
// the block's top face by a bonded condition, and the same strip clamped at
// its bottom edge. The strip (width B = 1 along x, height L = 5 along z,
// thickness 0.1, E = 200000, nu = 0) is pushed across at its top edge by P =
// 1; the block is a thousand times stiffer and held at its bottom. The bond
// carries the strip's root moment P L into the block: the top edge deflects
// as the cantilever's, P L^3 / (3 D B) with D = E t^3 / 12, as much as the
// clamped strip's, with the direct and the iterative solver. Without the
// rotation ties the strip would hinge at the joint.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/solver_run_test.h"
#include "tests/support/temp_dir_test.h"

namespace {

constexpr double kB = 1.0, kL = 5.0, kT = 0.1, kE = 200000.0, kP = 1.0;
constexpr int kNx = 2, kNz = 10;

struct Joint {
    bool bonded = true;        // false: the strip clamped at z = 0, no block
    int solver_option = 0;

    // The strip's node at grid (i, j): x = B i / nx, z = L j / nz.
    static int strip_node(int i, int j) { return 1 + i + (kNx + 1) * j; }
    // The block's node at (i, j, k): x = i / 2, y = -1 + j / 2, z = -1 + k / 2.
    static int block_node(int i, int j, int k) { return 1001 + i + 3 * (j + 5 * k); }

    std::string text() const {
        std::ostringstream m;
        m.precision(12);
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION " << solver_option << "\n"
          << "material 1 ex=" << kE << " nuxy=0.0\nmaterial 2 ex=" << 1000 * kE << " nuxy=0.0\n"
          << "group 1 63\nreal 1 1 " << kT << "\n";
        for (int j = 0; j <= kNz; ++j)
            for (int i = 0; i <= kNx; ++i)
                m << "node " << strip_node(i, j) << " " << kB * i / kNx << " 0 " << kL * j / kNz << "\n";
        // Two triangles per cell: (a, b, c) and (a, c, d), b along x from a and
        // d along z.
        int e = 1;
        std::vector<std::array<int, 3>> base_edges;  // strip edges on z = 0: nodes and element
        for (int j = 0; j < kNz; ++j)
            for (int i = 0; i < kNx; ++i) {
                const int a = strip_node(i, j), b = strip_node(i + 1, j), c = strip_node(i + 1, j + 1),
                          d = strip_node(i, j + 1);
                m << "element " << e << " 1 1 1 " << a << " " << b << " " << c << "\n";
                if (j == 0) base_edges.push_back({a, b, e});
                ++e;
                m << "element " << e++ << " 1 1 1 " << a << " " << c << " " << d << "\n";
            }
        // The top edge's load P along y, shared by its nodes.
        for (int i = 0; i <= kNx; ++i)
            m << "force " << strip_node(i, kNz) << " 2 " << kP * ((i == 0 || i == kNx) ? 0.5 : 1.0) / kNx << "\n";
        if (!bonded) {
            for (int i = 0; i <= kNx; ++i) m << "restraint " << strip_node(i, 0) << " 111111\n";
            return m.str();
        }
        // The block: x 0..1, y -1..1, z -1..0 in cells of 0.5.
        m << "group 2 45\n";
        for (int k = 0; k <= 2; ++k)
            for (int j = 0; j <= 4; ++j)
                for (int i = 0; i <= 2; ++i)
                    m << "node " << block_node(i, j, k) << " " << 0.5 * i << " " << -1 + 0.5 * j << " " << -1 + 0.5 * k
                      << "\n";
        int be = 1001;
        std::vector<std::array<int, 5>> top_faces;  // nodes (counter-clockwise from above) and element
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 2; ++i) {
                    const auto n = [&](int a, int b, int c) { return block_node(i + a, j + b, k + c); };
                    m << "element " << be << " 2 2 0 " << n(1, 1, 1) << " " << n(0, 1, 1) << " " << n(0, 0, 1) << " "
                      << n(1, 0, 1) << " " << n(1, 1, 0) << " " << n(0, 1, 0) << " " << n(0, 0, 0) << " " << n(1, 0, 0)
                      << "\n";
                    if (k == 1) top_faces.push_back({n(0, 0, 1), n(1, 0, 1), n(1, 1, 1), n(0, 1, 1), be});
                    ++be;
                }
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 2; ++i) m << "restraint " << block_node(i, j, 0) << " 111\n";
        // The bonded condition: the strip's bottom edges (set 1) on the
        // block's top faces (set 2).
        m << "item .SL1 1\nword .SL1 1 1 17\nword .SL1 1 112 0.01\nword .SL1 1 121 1 1\nword .SL1 1 221 1 2\n";
        int record = 1;
        for (const auto& edge : base_edges) {
            m << "item .SL2 " << record << "\nword .SL2 " << record << " 2 " << edge[0] << " " << edge[1]
              << "\nword .SL2 " << record << " 11 2 " << edge[2] << "\nword .SL2 " << record << " 20 2 1\n";
            ++record;
        }
        for (const auto& face : top_faces) {
            m << "item .SL2 " << record << "\nword .SL2 " << record << " 2 " << face[0] << " " << face[1] << " "
              << face[2] << " " << face[3] << "\nword .SL2 " << record << " 11 4 " << face[4] << "\nword .SL2 "
              << record << " 20 8 2\n";
            ++record;
        }
        return m.str();
    }
};

// The printed displacement (component 1..6) of a node in the last table.
double displacement(const std::string& out, int node, int component) {
    const auto head = out.rfind(" D i s p l a c e m e n t s   f o r   s t e p");
    if (head == std::string::npos) return NAN;
    const std::string key = "\n" + std::string(7 - std::to_string(node).size(), ' ') + std::to_string(node) + " ";
    const auto at = out.find(key, head);
    if (at == std::string::npos) return NAN;
    std::istringstream row(out.substr(at + 1, 120));
    int n = 0;
    std::array<double, 6> u{};
    row >> n >> u[0] >> u[1] >> u[2] >> u[3] >> u[4] >> u[5];
    return u[static_cast<std::size_t>(component - 1)];
}

class BondShell : public testsupport::SolverRunTest {
protected:
    std::string run(const Joint& joint) { return SolverRunTest::run(joint.text(), "joint"); }
};

TEST_F(BondShell, AShellEdgeBondedOnASolidFaceCarriesTheMoment) {
    const double D = kE * kT * kT * kT / 12, expected = kP * kL * kL * kL / (3 * D * kB);
    Joint clamped;
    clamped.bonded = false;
    const std::string reference = run(clamped);
    const double tip_clamped = displacement(reference, Joint::strip_node(0, kNz), 2);
    EXPECT_NEAR(tip_clamped, expected, 0.05 * expected) << reference.substr(0, 3000);
    for (const int solver : {0, 2}) {
        SCOPED_TRACE(solver == 0 ? "direct solver" : "iterative solver");
        Joint joint;
        joint.solver_option = solver;
        const std::string out = run(joint);
        ASSERT_NE(out.find("T O T A L   S O L U T I O N   T I M E"), std::string::npos) << out;
        for (int i = 0; i <= kNx; ++i) {
            const double tip = displacement(out, Joint::strip_node(i, kNz), 2);
            EXPECT_NEAR(tip, tip_clamped, 0.03 * tip_clamped) << "node " << Joint::strip_node(i, kNz);
        }
        // The joint turns little: the root rotation about x stays a small
        // part of the tip deflection's slope P L^2 / (2 D B).
        const double root = displacement(out, Joint::strip_node(1, 0), 4);
        EXPECT_LT(std::abs(root), 0.03 * kP * kL * kL / (2 * D * kB)) << root;
    }
}

} // namespace
