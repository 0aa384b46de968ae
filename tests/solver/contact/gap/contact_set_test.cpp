// Node-to-surface contact sets (make-model's node-surface-set) against
// CalculiX (Debian's calculix-ccx) on the same mesh: a cylinder segment
// pressed on a block, and two blocks pressed on each other. Both are slabs
// one element thick in y (held in y, plane strain) and held in x on the
// plane x = 0 (the symmetry plane); the block below is fixed at its
// bottom, and the top of the body above is pushed down by a prescribed
// motion. CalculiX takes the same set as a node-to-surface contact pair
// with a stiff linear penalty; its contact pressure at a slave node times
// the node's share of the slave faces (a quarter of each face around it) is
// the node's contact force, to set beside the solver's gap force.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gap_report.h"
#include "tests/support/calculix.h"
#include "tests/support/solver_run_test.h"

using namespace gaptest;

namespace {

using Vec = std::array<double, 3>;

// A mapped mesh of 8-node solids over columns at x = xs (two node rows in
// y, at 0 and 1), each column from z_bottom(x) to z_top(x) in nz layers.
struct Grid {
    int first_node = 1, first_element = 1;
    std::vector<double> xs;
    std::function<double(double)> z_bottom, z_top;
    int nz = 1;

    int node(std::size_t i, int j, int k) const {
        return first_node + static_cast<int>(i) + static_cast<int>(xs.size()) * (j + 2 * k);
    }
    int element(std::size_t i, int k) const { return first_element + static_cast<int>(i) + static_cast<int>(xs.size() - 1) * k; }
    Vec xyz(std::size_t i, int j, int k) const {
        const double x = xs[i], b = z_bottom(x), t = z_top(x);
        return {x, static_cast<double>(j), b + (t - b) * k / nz};
    }
    // The element's nodes in CalculiX's order: the lower face (-x -y, +x -y,
    // +x +y, -x +y), then the upper one.
    std::array<int, 8> ccx_nodes(std::size_t i, int k) const {
        return {node(i, 0, k),     node(i + 1, 0, k),     node(i + 1, 1, k),     node(i, 1, k),
                node(i, 0, k + 1), node(i + 1, 0, k + 1), node(i + 1, 1, k + 1), node(i, 1, k + 1)};
    }
};

// Two grids, the upper one pressed on the lower one, and the description
// and deck of the model.
struct ContactModel {
    Grid lower, upper;
    double push = 0;    // the prescribed motion of the upper grid's top, down
    double E = 200000, nu = 0.3;

    template <class F>
    void each_node(F f) const {
        for (const Grid* g : {&lower, &upper})
            for (int k = 0; k <= g->nz; ++k)
                for (int j = 0; j < 2; ++j)
                    for (std::size_t i = 0; i < g->xs.size(); ++i) f(*g, i, j, k);
    }
    template <class F>
    void each_element(F f) const {
        for (const Grid* g : {&lower, &upper})
            for (int k = 0; k < g->nz; ++k)
                for (std::size_t i = 0; i + 1 < g->xs.size(); ++i) f(*g, i, k);
    }
    std::vector<int> nodes_where(const Grid& g, int k) const {
        std::vector<int> n;
        for (int j = 0; j < 2; ++j)
            for (std::size_t i = 0; i < g.xs.size(); ++i) n.push_back(g.node(i, j, k));
        return n;
    }

    // make-model's description: the solver's element order is the upper face
    // (+x +y, -x +y, -x -y, +x -y), then the lower one; face 6 is the lower
    // face, face 5 the upper one.
    std::string description() const {
        std::ostringstream m;
        m.precision(17);
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 0\n"
          << "material 1 ex=" << E << " nuxy=" << nu << "\ngroup 1 45\n";
        each_node([&](const Grid& g, std::size_t i, int j, int k) {
            const Vec x = g.xyz(i, j, k);
            const int n = g.node(i, j, k);
            m << "node " << n << " " << x[0] << " " << x[1] << " " << x[2] << "\n";
            // Held in y everywhere; x on the plane x = 0; the lower grid's
            // bottom fixed; the upper grid's top pushed down.
            const bool bottom = &g == &lower && k == 0, top = &g == &upper && k == g.nz;
            int code = 10 + (i == 0 ? 1 : 0);
            if (bottom) code = 111;
            m << "restraint " << n << " " << (top ? code + 100 : code);
            if (top) m << " 0 0 " << -push;
            m << "\n";
        });
        each_element([&](const Grid& g, std::size_t i, int k) {
            const auto c = g.ccx_nodes(i, k);
            m << "element " << g.element(i, k) << " 1 1 1 " << c[6] << " " << c[7] << " " << c[4] << " " << c[5] << " "
              << c[2] << " " << c[3] << " " << c[0] << " " << c[1] << "\n";
        });
        m << "surface 1 face=6 " << upper.element(0, 0) << "-" << upper.element(upper.xs.size() - 2, 0) << "\n"
          << "surface 2 face=5 " << lower.element(0, lower.nz - 1) << "-" << lower.element(lower.xs.size() - 2, lower.nz - 1)
          << "\n";
        m << "node-surface-set 1 source=1 target=2\n";
        return m.str();
    }

    // The same model for CalculiX: incompatible-mode solids, a node-to-
    // surface pair from the upper grid's lower faces (S1) to the lower
    // grid's upper faces (S2) with a linear penalty of slope `penalty`.
    std::string deck(double penalty) const {
        std::ostringstream c;
        c.precision(17);
        c << "*NODE\n";
        each_node([&](const Grid& g, std::size_t i, int j, int k) {
            const Vec x = g.xyz(i, j, k);
            c << g.node(i, j, k) << "," << x[0] << "," << x[1] << "," << x[2] << "\n";
        });
        c << "*ELEMENT,TYPE=C3D8I,ELSET=ALL\n";
        each_element([&](const Grid& g, std::size_t i, int k) {
            c << g.element(i, k);
            for (const int n : g.ccx_nodes(i, k)) c << "," << n;
            c << "\n";
        });
        const auto nset = [&](const char* name, const std::vector<int>& nodes) {
            c << "*NSET,NSET=" << name << "\n";
            for (std::size_t k = 0; k < nodes.size(); ++k) c << nodes[k] << (k % 8 == 7 || k + 1 == nodes.size() ? "\n" : ",");
        };
        std::vector<int> all, symmetry;
        each_node([&](const Grid& g, std::size_t i, int j, int k) {
            all.push_back(g.node(i, j, k));
            if (i == 0) symmetry.push_back(g.node(i, j, k));
        });
        nset("BOTTOM", nodes_where(lower, 0));
        nset("TOP", nodes_where(upper, upper.nz));
        nset("ALLN", all);
        nset("XSYM", symmetry);
        c << "*MATERIAL,NAME=M\n*ELASTIC\n" << E << "," << nu << "\n*SOLID SECTION,ELSET=ALL,MATERIAL=M\n";
        c << "*SURFACE,NAME=SLAVES\n";
        for (std::size_t i = 0; i + 1 < upper.xs.size(); ++i) c << upper.element(i, 0) << ",S1\n";
        c << "*SURFACE,NAME=MASTERS\n";
        for (std::size_t i = 0; i + 1 < lower.xs.size(); ++i) c << lower.element(i, lower.nz - 1) << ",S2\n";
        c << "*SURFACE INTERACTION,NAME=SI\n*SURFACE BEHAVIOR,PRESSURE-OVERCLOSURE=LINEAR\n" << penalty << "\n"
          << "*CONTACT PAIR,INTERACTION=SI,TYPE=NODE TO SURFACE\nSLAVES,MASTERS\n"
          << "*BOUNDARY\nALLN,2,2\nXSYM,1,1\nBOTTOM,1,3\n"
          << "*STEP,INC=500\n*STATIC\n0.01,1.0,1e-6,0.05\n*BOUNDARY\nTOP,3,3," << -push << "\n"
          << "*NODE PRINT,NSET=BOTTOM,TOTALS=ONLY\nRF\n*NODE PRINT,NSET=TOP,TOTALS=ONLY\nRF\n"
          << "*CONTACT FILE\nCSTR\n*END STEP\n";
        return c.str();
    }

    // The share of the upper grid's lower faces at each of their nodes.
    std::map<int, double> slave_areas() const {
        std::map<int, double> area;
        for (std::size_t i = 0; i + 1 < upper.xs.size(); ++i) {
            const Vec a = upper.xyz(i, 0, 0), b = upper.xyz(i + 1, 0, 0);
            const double width = std::hypot(b[0] - a[0], b[2] - a[2]);  // the face is 1 deep in y
            for (int j = 0; j < 2; ++j) {
                area[upper.node(i, j, 0)] += width / 4;
                area[upper.node(i + 1, j, 0)] += width / 4;
            }
        }
        return area;
    }
};

// The normal force of each gap of the last gap force table (node-to-surface
// rows: the contact node, the group, the target segments, the force).
std::map<int, double> surface_gap_forces(const std::string& out) {
    std::map<int, double> forces;
    const auto head = out.rfind(" G A P    F O R C E S    A T    S T E P");
    if (head == std::string::npos) return forces;
    std::istringstream in(out.substr(head, out.find(" D i s p l a c e m e n t s", head) - head));
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        int node = 0, group = 0;
        if (!(row >> node >> group)) continue;
        for (std::string word; row >> word;)
            if (word.find('E') != std::string::npos) {
                forces[node] = std::stod(word);
                break;
            }
    }
    return forces;
}

class NodeToSurfaceSets : public testsupport::SolverRunTest {
protected:
    // Runs the model in both programs and compares: the supports carry what
    // the push takes (within 0.1 %), nodes at y = 0 and y = 1 carry the same
    // force, and every node's force is CalculiX's within 2 % of the largest.
    void compare(const ContactModel& model, double penalty) {
        const std::string out = run(model.description(), "set");
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
        const auto r = reactions(out);
        double support = 0, pushed = 0;
        for (const int n : model.nodes_where(model.lower, 0)) support += r.count(n) ? r.at(n)[2] : 0;
        for (const int n : model.nodes_where(model.upper, model.upper.nz)) pushed += r.count(n) ? r.at(n)[2] : 0;
        ASSERT_GT(support, 0) << out;
        EXPECT_NEAR(support, -pushed, 1e-3 * support);
        const auto gaps = surface_gap_forces(out);
        double gap_sum = 0;
        for (const auto& [node, f] : gaps) gap_sum += f;
        EXPECT_NEAR(gap_sum, support, 1e-3 * support);
        const Grid& up = model.upper;
        for (std::size_t i = 0; i < up.xs.size(); ++i) {
            const int a = up.node(i, 0, 0), b = up.node(i, 1, 0);
            EXPECT_NEAR(gaps.count(a) ? gaps.at(a) : 0, gaps.count(b) ? gaps.at(b) : 0, 1e-4 * support) << a << " " << b;
        }

        const auto ccx = testsupport::run_ccx(dir(), model.deck(penalty));
        ASSERT_TRUE(ccx.found) << "CalculiX (ccx, Debian package calculix-ccx) is not installed: run tools/setup.sh";
        ASSERT_EQ(ccx.result.exit_code, 0) << ccx.result.out;
        ASSERT_EQ(ccx.result.out.find("*ERROR"), std::string::npos) << ccx.result.out;
        const double ccx_support = testsupport::ccx_total_force(ccx.dat, "BOTTOM")[2];
        EXPECT_NEAR(support, ccx_support, 0.005 * ccx_support);
        const auto pressure = testsupport::ccx_contact_pressure(ccx.frd);
        const auto area = model.slave_areas();
        double peak = 0;
        for (const auto& [node, f] : gaps) peak = std::max(peak, f);
        ASSERT_GT(peak, 0);
        int compared = 0;
        for (const auto& [node, share] : area) {
            const double theirs = pressure.count(node) ? pressure.at(node) * share : 0.0;
            const double ours = gaps.count(node) ? gaps.at(node) : 0.0;
            EXPECT_NEAR(ours, theirs, 0.02 * peak) << "node " << node;
            if (theirs > 0) ++compared;
        }
        EXPECT_GE(compared, 6);
    }
};

} // namespace

// A cylinder segment (R = 20) on a block, a line contact: the segment's
// columns grow from 0.05 at the line of contact, the block's from 0.09, so
// that the contact nodes meet the target faces anywhere on them. Pushed
// down by 0.1 and by 0.5 (some 20 and 40 nodes in contact).
TEST_F(NodeToSurfaceSets, CylinderOnABlockCarriesThePushAsCalculixSays) {
    for (const double push : {0.1, 0.5}) {
        SCOPED_TRACE(push);
        ContactModel m;
        const double R = 20;
        for (int i = 0; i <= 24; ++i) m.upper.xs.push_back(6.0 * std::pow(i / 24.0, 1.4));
        for (int i = 0; i <= 30; ++i) m.lower.xs.push_back(12.0 * std::pow(i / 30.0, 1.6));
        m.lower.z_bottom = [](double) { return -6.0; };
        m.lower.z_top = [](double) { return 0.0; };
        m.lower.nz = 6;
        m.upper.first_node = 10001;
        m.upper.first_element = 1001;
        m.upper.z_bottom = [R](double x) { return R - std::sqrt(R * R - x * x); };
        m.upper.z_top = [](double) { return 6.0; };
        m.upper.nz = 6;
        m.push = push;
        compare(m, 1e8);
    }
}

// Two blocks on matching columns (x 0..3 in three), pressed by 0.01: the
// lower one, fixed at its bottom, cannot widen there, so the contact force
// rises towards the free side.
TEST_F(NodeToSurfaceSets, TwoBlocksCarryThePushAsCalculixSays) {
    ContactModel m;
    m.lower.xs = m.upper.xs = {0, 1, 2, 3};
    m.lower.z_bottom = [](double) { return -2.0; };
    m.lower.z_top = [](double) { return 0.0; };
    m.lower.nz = 2;
    m.upper.first_node = 1001;
    m.upper.first_element = 101;
    m.upper.z_bottom = [](double) { return 0.0; };
    m.upper.z_top = [](double) { return 2.0; };
    m.upper.nz = 2;
    m.push = 0.01;
    compare(m, 1e9);
}

// In hidden mode the question whether to model a model's surface contacts
// as gap elements takes the answer the model keeps in its two-pass mode word
// (make-model: control two_pass_mode): 1 Yes, 2 No, 0 the hidden mode's No.
// The two tetrahedra of the example, pressed by 1000 on the apex right over
// a corner of their contact face: as gap elements that corner's gap carries
// the load; as surface contact the contact forces do.
TEST_F(NodeToSurfaceSets, TheTwoPassModeWordAnswersTheGapQuestionInHiddenMode) {
    std::ifstream in(std::string(TARNVALE_SOURCE_DIR) + "/examples/contact-tetrahedra.model");
    std::stringstream example;
    example << in.rdbuf();
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        const std::string out = run(example.str() + "control two_pass_mode " + std::to_string(mode) + "\n", "tet");
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
        EXPECT_TRUE(has(last_err, "Do you want to model them as node-to-surface gap elements?")) << last_err;
        const auto gaps = surface_gap_forces(out);
        if (mode == 1) {
            EXPECT_TRUE(has(out, " G A P  D A T A")) << out;
            ASSERT_EQ(gaps.count(1), 1u) << out;
            EXPECT_NEAR(gaps.at(1), 1000, 0.1);
        } else {
            EXPECT_FALSE(has(out, " G A P  D A T A")) << out;
            EXPECT_TRUE(gaps.empty()) << out;
        }
    }
}
