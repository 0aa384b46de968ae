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

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gap_report.h"
#include "tests/solver/driver/result_files.h"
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
    // A second support beside the lower grid (a second target surface),
    // when it has columns.
    Grid lower2;
    double push = 0;    // the prescribed motion of the upper grid's top, down
    double E = 200000, nu = 0.3;

    std::vector<const Grid*> supports() const {
        if (lower2.xs.empty()) return {&lower};
        return {&lower, &lower2};
    }
    std::vector<const Grid*> grids() const {
        auto g = supports();
        g.push_back(&upper);
        return g;
    }
    template <class F>
    void each_node(F f) const {
        for (const Grid* g : grids())
            for (int k = 0; k <= g->nz; ++k)
                for (int j = 0; j < 2; ++j)
                    for (std::size_t i = 0; i < g->xs.size(); ++i) f(*g, i, j, k);
    }
    template <class F>
    void each_element(F f) const {
        for (const Grid* g : grids())
            for (int k = 0; k < g->nz; ++k)
                for (std::size_t i = 0; i + 1 < g->xs.size(); ++i) f(*g, i, k);
    }
    // The bottom nodes of the supports (fixed).
    std::vector<int> support_nodes() const {
        std::vector<int> n;
        for (const Grid* g : supports())
            for (const int node : nodes_where(*g, 0)) n.push_back(node);
        return n;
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
            // Held in y everywhere; x on the plane x = 0; the supports'
            // bottoms fixed; the upper grid's top pushed down.
            const bool bottom = &g != &upper && k == 0, top = &g == &upper && k == g.nz;
            int code = 10 + (x[0] == 0 ? 1 : 0);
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
        m << "surface 1 face=6 " << upper.element(0, 0) << "-" << upper.element(upper.xs.size() - 2, 0) << "\n";
        std::string targets;
        int id = 1;
        for (const Grid* g : supports()) {
            m << "surface " << ++id << " face=5 " << g->element(0, g->nz - 1) << "-"
              << g->element(g->xs.size() - 2, g->nz - 1) << "\n";
            targets += (targets.empty() ? "" : ",") + std::to_string(id);
        }
        m << "node-surface-set 1 source=1 target=" << targets << "\n";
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
            if (g.xyz(i, j, k)[0] == 0) symmetry.push_back(g.node(i, j, k));
        });
        nset("BOTTOM", support_nodes());
        nset("TOP", nodes_where(upper, upper.nz));
        nset("ALLN", all);
        nset("XSYM", symmetry);
        c << "*MATERIAL,NAME=M\n*ELASTIC\n" << E << "," << nu << "\n*SOLID SECTION,ELSET=ALL,MATERIAL=M\n";
        c << "*SURFACE,NAME=SLAVES\n";
        for (std::size_t i = 0; i + 1 < upper.xs.size(); ++i) c << upper.element(i, 0) << ",S1\n";
        c << "*SURFACE,NAME=MASTERS\n";
        for (const Grid* g : supports())
            for (std::size_t i = 0; i + 1 < g->xs.size(); ++i) c << g->element(i, g->nz - 1) << ",S2\n";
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
        for (const int n : model.support_nodes()) support += r.count(n) ? r.at(n)[2] : 0;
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

// A beam (x -1.75..1.75, 0.5 deep) pushed down by 0.002 on two support
// blocks (x -2..-1 and 1..2), the target surfaces of one set whose source is
// the beam's whole underside: the underside nodes at x = 0 (held in x) lie
// as far from the edge of one block as from that of the other, over the gap
// between them, and carry nothing.
TEST_F(NodeToSurfaceSets, ABeamAcrossTwoSupportsCarriesThePushAsCalculixSays) {
    ContactModel m;
    m.lower.xs = {-2, -1.5, -1};
    m.lower2.xs = {1, 1.5, 2};
    m.lower2.first_node = 501;
    m.lower2.first_element = 51;
    for (Grid* g : {&m.lower, &m.lower2}) {
        g->z_bottom = [](double) { return -1.0; };
        g->z_top = [](double) { return 0.0; };
    }
    for (int i = 0; i <= 14; ++i) m.upper.xs.push_back(-1.75 + 0.25 * i);
    m.upper.first_node = 1001;
    m.upper.first_element = 101;
    m.upper.z_bottom = [](double) { return 0.0; };
    m.upper.z_top = [](double) { return 0.5; };
    m.push = 0.002;
    compare(m, 1e9);
}

// A beam 5 long (E = 1e6, 10 x 2 x 1 cells of 0.5) across two supports,
// blocks 1 x 1 x 0.5 under x 0..1 and 4..5, loaded by 100 across its top
// at mid-span: a node-to-surface set takes the beam's whole underside as
// its source and both blocks' tops as its targets, so that the nodes at
// mid-span lie as far from one block as from the other. The run goes to its
// end and the supports carry the load within 0.01 % (such a node stopped
// the run with "Some of the surfaces are incompatible", naming no surface).
TEST_F(NodeToSurfaceSets, ABeamAcrossTwoSupportsCarriesItsLoad) {
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 1.0\nmaterial 1 ex=1e6 nuxy=0.3\ngroup 1 45\n"
      << "brick 1 1 1 1 0 0 0 0 1 1 0.5 2 2 1\nbrick 101 101 1 1 0 4 0 0 1 1 0.5 2 2 1\nrestrain-plane z 0 111\n"
      << "brick 201 201 1 1 0 0 0 0.5 5 1 0.5 10 2 1\n"
      // The beam's top at mid-span (nodes 238, 249, 260): held in x and y
      // against rigid motions, loaded by 100.
      << "restraint 238 11\nrestraint 260 1\nforce 238 3 -25\nforce 249 3 -50\nforce 260 3 -25\n"
      << "surface 1 face=5 1-4 101-104\nsurface-plane 2 z 0.5 elements=201:220\nnode-surface-set 1 source=2 target=1\n";
    const std::string out = run(m.str(), "beam");
    ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
    const auto r = reactions(out);
    double support = 0;
    for (const auto& [node, f] : r)
        if (node < 200) support += f[2];
    EXPECT_NEAR(support, 100.0, 0.01);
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

namespace {

// Two blocks of 2 x 2 x 1 eight-node solids (x and y from 0 to 2), the
// upper one (z from 0 to 1) standing on the lower one (z from -1 to 0),
// which is fixed at its bottom. Nothing but a node-to-surface set with
// friction mu (the upper block's lower faces against the lower block's
// upper faces) holds the upper block; its top carries N down, T along x and
// Ty along y as nodal forces, each node the share of the top faces around
// it, and a couple about z: `couple` along x on the row at y = 2, as much
// against x on the row at y = 0 (a quarter, a half and a quarter a row).
struct FrictionBlocks {
    double N = 1000, T = 200, mu = 0.3, Ty = 0, couple = 0;
    // von Mises plasticity far above the stresses: the incremental path.
    bool nonlinear = false;
    // N at once (a constant curve), T along the ramp in four steps.
    bool staged = false;

    static int lower(int i, int j, int k) { return 1 + i + 3 * j + 9 * k; }
    static int upper(int i, int j, int k) { return 101 + i + 3 * j + 9 * k; }
    static double share(int i, int j) {
        constexpr double w[] = {0.25, 0.5, 0.25};
        return w[i] * w[j];
    }
    // The loads along x and y on the top node (i, j).
    double load_x(int i, int j) const { return T * share(i, j) + (j - 1) * couple * share(i, 1) / 0.5; }
    double load_y(int i, int j) const { return Ty * share(i, j); }

    std::string description() const {
        std::ostringstream m;
        m.precision(17);
        m << "control end_time 1.0\ncontrol input_increment " << (staged ? 0.25 : 1.0) << "\ncontrol SOLVER_OPTION 0\n"
          << "material 1 ex=200000.0 nuxy=0.3" << (nonlinear ? " slot26=1e9 slot27=0.0" : "") << "\ngroup 1 45"
          << (nonlinear ? " 0 0 0 0 1" : "") << "\n"
          << "brick 1 1 1 1 1 0 0 -1 2 2 1 2 2 1\nbrick 101 11 1 1 1 0 0 0 2 2 1 2 2 1\n"
          << "surface 1 face=6 11-14\nsurface 2 face=5 1-4\nnode-surface-set 1 source=1 target=2 friction=" << mu << "\n";
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                m << "restraint " << lower(i, j, 0) << " 111\n";
                m << "force " << upper(i, j, 1) << " 3 " << -N * share(i, j) << (staged ? " curve=2" : "") << "\n";
                m << "force " << upper(i, j, 1) << " 1 " << load_x(i, j) << "\n";
                if (Ty != 0) m << "force " << upper(i, j, 1) << " 2 " << load_y(i, j) << "\n";
            }
        if (staged) m << "curve 2 0 1 1 1\n";
        return m.str();
    }

    // The same model for CalculiX in one step (the loads together): the
    // solids the solver's group runs (incompatible modes; on the incremental
    // path, whose nonlinear material takes them without, fully integrated
    // ones), a node-to-surface pair with friction, a linear normal penalty
    // and a stick slope both of `penalty`.
    std::string deck(double penalty) const {
        std::ostringstream c;
        c.precision(17);
        c << "*NODE\n";
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    c << lower(i, j, k) << "," << i << "," << j << "," << k - 1 << "\n";
                    c << upper(i, j, k) << "," << i << "," << j << "," << k << "\n";
                }
        c << "*ELEMENT,TYPE=" << (nonlinear ? "C3D8" : "C3D8I") << ",ELSET=ALL\n";
        for (const int block : {0, 1})
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const auto n = [&](int a, int b, int k) { return block ? upper(i + a, j + b, k) : lower(i + a, j + b, k); };
                    c << (block ? 11 : 1) + i + 2 * j << "," << n(0, 0, 0) << "," << n(1, 0, 0) << "," << n(1, 1, 0) << ","
                      << n(0, 1, 0) << "," << n(0, 0, 1) << "," << n(1, 0, 1) << "," << n(1, 1, 1) << "," << n(0, 1, 1) << "\n";
                }
        c << "*NSET,NSET=BOTTOM\n1,2,3,4,5,6,7,8,9\n*MATERIAL,NAME=M\n*ELASTIC\n200000,0.3\n"
          << "*SOLID SECTION,ELSET=ALL,MATERIAL=M\n*SURFACE,NAME=SLAVES\n11,S1\n12,S1\n13,S1\n14,S1\n"
          << "*SURFACE,NAME=MASTERS\n1,S2\n2,S2\n3,S2\n4,S2\n"
          << "*SURFACE INTERACTION,NAME=SI\n*SURFACE BEHAVIOR,PRESSURE-OVERCLOSURE=LINEAR\n" << penalty << "\n*FRICTION\n"
          << mu << "," << penalty << "\n*CONTACT PAIR,INTERACTION=SI,TYPE=NODE TO SURFACE\nSLAVES,MASTERS\n"
          << "*BOUNDARY\nBOTTOM,1,3\n*STEP,INC=500\n*STATIC\n0.05,1.0,1e-6,0.1\n*CLOAD\n";
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                c << upper(i, j, 1) << ",3," << -N * share(i, j) << "\n"
                  << upper(i, j, 1) << ",1," << load_x(i, j) << "\n"
                  << upper(i, j, 1) << ",2," << load_y(i, j) << "\n";
        c << "*NODE PRINT,NSET=BOTTOM,TOTALS=ONLY\nRF\n*CONTACT FILE\nCSTR\n*END STEP\n";
        return c.str();
    }
};

// A contact node's rows of the last gap force table: its normal force and
// its friction force, each a magnitude and a direction (on the node).
struct FrictionRow {
    double normal = 0, friction = 0;
    Vec normal_dir{}, friction_dir{};
};

// The three numbers within the first "( , , )" after `from`.
Vec direction_after(const std::string& line, std::size_t from) {
    Vec d{NAN, NAN, NAN};
    const auto open = line.find('(', from), close = line.find(')', open);
    if (open == std::string::npos || close == std::string::npos) return d;
    std::string inside = line.substr(open + 1, close - open - 1);
    std::replace(inside.begin(), inside.end(), ',', ' ');
    std::istringstream in(inside);
    in >> d[0] >> d[1] >> d[2];
    return d;
}

std::map<int, FrictionRow> friction_rows(const std::string& out) {
    std::map<int, FrictionRow> rows;
    const auto head = out.rfind(" G A P    F O R C E S    A T    S T E P");
    if (head == std::string::npos) return rows;
    std::istringstream in(out.substr(head, out.find(" D i s p l a c e m e n t s", head) - head));
    FrictionRow* last = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (const auto ff = line.find("Ff="); ff != std::string::npos && last != nullptr) {
            last->friction = std::stod(line.substr(ff + 3, 12));
            last->friction_dir = direction_after(line, ff);
            continue;
        }
        std::istringstream row(line);
        int node = 0, group = 0;
        if (!(row >> node >> group)) continue;
        for (std::string word; row >> word;)
            if (word.find('E') != std::string::npos) {
                last = &rows[node];
                last->normal = std::stod(word);
                last->normal_dir = direction_after(line, line.find(word));
                break;
            }
    }
    return rows;
}

class FrictionSets : public testsupport::SolverRunTest {
protected:
    // Runs the model in both programs and compares: the gap forces carry the
    // loads, no friction force exceeds mu times its normal force, each
    // node's normal and friction force is CalculiX's within 2 % of the
    // largest and its slip CalculiX's within `slip_share` of the largest;
    // where a node slips its friction points against its slip within a
    // degree (Coulomb) and its slip is CalculiX's within a degree
    // (CalculiX's slip and shear are in the target faces' own axes, here x
    // and y). Returns the printed report.
    std::string compare(const FrictionBlocks& m, double slip_share) {
        const auto ccx = testsupport::run_ccx(dir(), m.deck(1e8));
        EXPECT_TRUE(ccx.found) << "CalculiX (ccx, Debian package calculix-ccx) is not installed: run tools/setup.sh";
        if (!ccx.found) return {};
        EXPECT_EQ(ccx.result.exit_code, 0) << ccx.result.out;
        EXPECT_EQ(ccx.result.out.find("*ERROR"), std::string::npos) << ccx.result.out;
        const auto theirs = testsupport::ccx_contact_values(ccx.frd);
        EXPECT_EQ(theirs.size(), 9u) << ccx.frd;

        const std::string out = run(m.description(), "fric");
        EXPECT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
        EXPECT_FALSE(has(out, "ERROR")) << out;
        EXPECT_EQ(drivertest::mas_word(dir() / "fric.MAS", 19, 13), 0);
        const auto rows = friction_rows(out);
        EXPECT_EQ(rows.size(), 9u) << out;
        Vec total{}, loads{0, 0, m.N};
        double peak_normal = 0, peak_friction = 0, peak_slip = 0;
        for (const auto& [node, r] : rows) {
            for (int d = 0; d < 3; ++d) total[d] += r.normal * r.normal_dir[d] + r.friction * r.friction_dir[d];
            EXPECT_LE(r.friction, m.mu * r.normal * (1 + 1e-4)) << node;
            peak_normal = std::max(peak_normal, r.normal);
            peak_friction = std::max(peak_friction, r.friction);
        }
        for (const auto& [node, v] : theirs) peak_slip = std::max(peak_slip, std::hypot(v[1], v[2]));
        // The forces on the upper block's contact nodes hold its loads.
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) loads[0] -= m.load_x(i, j), loads[1] -= m.load_y(i, j);
        for (int d = 0; d < 3; ++d) EXPECT_NEAR(total[d], loads[d], 2e-3 * m.N) << d;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                const int node = FrictionBlocks::upper(i, j, 0);
                SCOPED_TRACE(node);
                if (rows.count(node) != 1 || theirs.count(node) != 1) {
                    ADD_FAILURE() << "no contact row";
                    continue;
                }
                const auto& v = theirs.at(node);
                const auto& r = rows.at(node);
                const double area = 4 * FrictionBlocks::share(i, j);
                EXPECT_NEAR(r.normal, v[3] * area, 0.02 * peak_normal);
                EXPECT_NEAR(r.friction, std::hypot(v[4], v[5]) * area, 0.02 * peak_friction);
                const Vec up = displacement(out, node), down = displacement(out, FrictionBlocks::lower(i, j, 1));
                const double sx = up[0] - down[0], sy = up[1] - down[1];
                const double slip = std::hypot(sx, sy), ccx_slip = std::hypot(v[1], v[2]);
                if (ccx_slip < 1e-6) {
                    EXPECT_LT(slip, 2e-6);
                }
                EXPECT_NEAR(slip, ccx_slip, slip_share * peak_slip);
                if (ccx_slip > 1e-5) {
                    const double degree = std::cos(M_PI / 180);
                    EXPECT_GT(-(r.friction_dir[0] * sx + r.friction_dir[1] * sy) / slip, degree);
                    EXPECT_GT((v[1] * v[4] + v[2] * v[5]) / (ccx_slip * std::hypot(v[4], v[5])), degree);
                    EXPECT_GT((sx * v[1] + sy * v[2]) / (slip * ccx_slip), degree);
                }
            }
        return out;
    }
};

} // namespace

// The upper block pushed along x by T = 0.2 N, below mu N: the block sticks.
// Its trailing corners slip a little (there the contact pressure is lowest
// and the shear highest), as in CalculiX on the same mesh, against their
// friction (sliding directions that kept the friction that had held the
// node were 16 degrees off); every other node sticks. The same with N at
// once and T in four steps, and on the incremental path, whose solids
// CalculiX takes without incompatible modes (with them, the friction of
// the nodes beside the corners differs by up to 1 % of mu N: 13.66 against
// 10.67 at node 106).
TEST_F(FrictionSets, BlocksPushedBelowTheFrictionLimitStickAsCalculixSays) {
    struct Case {
        const char* name;
        bool nonlinear, staged;
    } cases[] = {{"linear, one step", false, false}, {"incremental path", true, false}, {"T in four steps", false, true},
                 {"incremental path, T in four steps", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrictionBlocks m;
        m.nonlinear = c.nonlinear;
        m.staged = c.staged;
        const std::string out = compare(m, 0.1);
        // The block as a whole moves with the lower one: its middle node sticks.
        const Vec up = displacement(out, FrictionBlocks::upper(1, 1, 0)), down = displacement(out, FrictionBlocks::lower(1, 1, 1));
        EXPECT_GT(up[0], 5e-4);
        EXPECT_NEAR(up[0], down[0], 2e-6);
    }
}

// The upper block twisted about z by a couple of 2 x 96 and pushed along y
// by 60, below what friction can hold: four nodes of its edges slip, each
// its own way, with friction against its slip as in CalculiX; the others
// stick. On the linear and the incremental path. (The incompatible-mode
// solids of the two programs give slips some 10 % apart; the fully
// integrated ones of the incremental path agree within 2 %.)
TEST_F(FrictionSets, ABlockTwistedBelowTheFrictionLimitSlipsAtItsEdgesAsCalculixSays) {
    for (const bool nonlinear : {false, true}) {
        SCOPED_TRACE(nonlinear ? "incremental path" : "linear");
        FrictionBlocks m;
        m.T = 0;
        m.Ty = 60;
        m.couple = 96;
        m.nonlinear = nonlinear;
        compare(m, nonlinear ? 0.03 : 0.15);
    }
}

// Pushed along x by T = 0.45 N, beyond mu N: nothing holds the upper block
// once its gaps slide, and the run ends at the step whose load passes the
// limit (the first, or the third of four with T in steps, at 0.3375 N) with
// the message that the loads exceed the friction the gaps can carry; it
// prints no results of that step and its status words say it failed.
TEST_F(FrictionSets, BlocksPushedPastTheFrictionLimitEndTheRunSayingSo) {
    struct Case {
        const char* name;
        bool nonlinear, staged;
        int step;
    } cases[] = {{"linear, one step", false, false, 1}, {"incremental path", true, false, 1},
                 {"T in four steps", false, true, 3}, {"incremental path, T in four steps", true, true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrictionBlocks m;
        m.T = 0.45 * m.N;
        m.nonlinear = c.nonlinear;
        m.staged = c.staged;
        const std::string out = run(m.description(), "fric");
        const std::string step = std::to_string(c.step);
        EXPECT_TRUE(has(out, " ***ERROR: The loads of step " + step + " exceed the friction that the gaps can carry")) << out;
        EXPECT_FALSE(has(out, "converge")) << out;
        EXPECT_FALSE(has(out, "D i s p l a c e m e n t s   f o r   s t e p      " + step)) << out;
        EXPECT_FALSE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
        EXPECT_NE(drivertest::mas_word(dir() / "fric.MAS", 19, 13), 0);
    }
}

// A block (1 x 1 x 0.5, 2 x 2 x 1 solids) on another through a node-to-
// surface set with mu 0.3, pressed by a pressure of 1000 in the first of ten
// steps and pushed along x by nodal forces on its top that reach 2 mu N at
// the end: in step 6 the push (333) passes mu N (300) and the gaps' friction
// cycles between sticking and sliding through both friction models. The run
// ends there and its report names the cause (it used to end without a word
// after the note of the friction-model switch, while the closing lines sent
// the reader to the report for it).
TEST_F(FrictionSets, GapsCyclingPastTheFrictionLimitEndTheRunNamingTheCause) {
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 0.1\ncontrol iteration_limit 40\ncontrol output_interval 1\n"
      << "material 1 ex=200000 nuxy=0.3\ngroup 1 45\nbrick 1 1 1 1 0 0 0 0 1 1 0.5 2 2 1\nrestrain-plane z 0 111\n"
      << "brick 101 101 1 1 0 0 0 0.5 1 1 0.5 2 2 1\nsurface 1 face=5 1-4\nsurface 2 face=6 101-104\n"
      << "node-surface-set 1 source=2 target=1 friction=0.3\ncurve 1 0 0 0.1 1 1 1\ncurve 2 0 0 0.1 0 1 1\n";
    for (int e = 101; e <= 104; ++e) m << "pressure " << e << " 5 1000\n";
    for (int n = 110; n <= 118; ++n) m << "restraint " << n << " 10\nforce " << n << " 1 " << 600.0 / 9 << " curve=2\n";
    const std::string out = run(m.str(), "cycle");
    EXPECT_TRUE(has(out, " ***ERROR: The gap iterations of step 6 do not converge: the gaps with friction do not settle "
                         "between sticking and sliding.")) << out;
    EXPECT_TRUE(has(out, "D i s p l a c e m e n t s   f o r   s t e p      5")) << out;
    EXPECT_FALSE(has(out, "D i s p l a c e m e n t s   f o r   s t e p      6")) << out;
    EXPECT_FALSE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
    EXPECT_NE(drivertest::mas_word(dir() / "cycle.MAS", 19, 13), 0);
}

namespace {

// Step by step, the sum along x of the printed reactions of the nodes from
// `first` on (the pulled top).
std::vector<double> step_pulls(const std::string& out, int first) {
    const std::string head = "R e a c t i o n     F o r c e s   f o r   s t e p";
    std::vector<double> pulls;
    for (auto at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
        double pull = 0;
        for (const auto& [node, f] : reactions(out.substr(0, out.find(head, at + 1))))
            if (node >= first) pull += f[0];
        pulls.push_back(pull);
    }
    return pulls;
}

} // namespace

// A block (2 x 2 x H, 2 x 2 x 1 solids, E 200000, nu 0) pressed by 1000 on
// a longer one (x -1..3) through a node-to-surface set with friction mu
// (linear steps, and two cases on the incremental path),
// and pulled along x by a prescribed motion of its top (0.02 over the last
// three quarters of the run, after the press), in S steps: every step that
// pulls it holds mu N (the top's reaction along the pull within 0.1 % of
// mu N = 1000 mu). Some steps used to end "converged" with the friction
// turned against the pull or short of mu N (mu 0.3, 0.5 high, 10 steps:
// -234 in step 4; 8 steps: 186 in step 4; mu 0.1, 1 high, 8 steps: -39 in
// step 7): the force solution in which some gaps slide let the gaps that
// stick slip with them.
TEST_F(FrictionSets, ABlockPulledByAMotionSlidesAtMuNInEveryStep) {
    struct Case {
        double mu, height;
        int steps;
        bool incremental = false;  // the incremental path (von Mises far above the stresses)
    } cases[] = {{0.3, 0.5, 8},  {0.3, 0.5, 10}, {0.3, 0.5, 20},       {0.1, 1.0, 8},
                 {0.1, 1.0, 10}, {0.1, 0.5, 10}, {0.3, 0.5, 10, true}, {0.1, 0.5, 10, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mu " + std::to_string(c.mu) + ", " + std::to_string(c.height) + " high, " +
                     std::to_string(c.steps) + " steps" + (c.incremental ? ", incremental path" : ""));
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment " << 1.0 / c.steps
          << "\ncontrol iteration_limit 40\ncontrol output_interval 1\n"
          << "material 1 ex=200000.0 nuxy=0.0" << (c.incremental ? " slot26=1e9 slot27=0.0" : "") << "\ngroup 1 45"
          << (c.incremental ? " 0 0 0 0 1" : "") << "\nbrick 1 1 1 1 1 -1 0 0 4 2 1 4 2 1\n"
          << "brick 101 11 1 1 1 0 0 1 2 2 " << c.height << " 2 2 1\nrestrain-plane z 0 111\n"
          << "curve 1 0 0 0.25 1 1 1\ncurve 2 0 0 0.25 0 1 1\n"
          << "surface-plane 1 z 1 elements=11:14\nsurface-plane 2 z 1 elements=1:8\n"
          << "node-surface-set 1 source=1 target=2 friction=" << c.mu << "\n";
        for (int e = 11; e <= 14; ++e) m << "pressure " << e << " 5 250.0\n";
        for (int n = 110; n <= 118; ++n) m << "restraint " << n << " 11 0.02 0\nmotion " << n << " 2\n";
        const std::string out = run(m.str(), "pull");
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
        const auto pulls = step_pulls(out, 110);
        ASSERT_EQ(pulls.size(), static_cast<std::size_t>(c.steps));
        for (int step = c.steps / 4 + 1; step <= c.steps; ++step)  // after the press
            EXPECT_NEAR(pulls[static_cast<std::size_t>(step - 1)], 1000 * c.mu, 1e-3 * 1000 * c.mu) << "step " << step;
    }
}

// A block (1 x 1 x 0.5, 2 x 2 x 1 solids, nu 0.3) pressed by 1000 on a wider
// one and pulled by a prescribed motion in 8 steps with mu 0.2: while its
// friction rises to mu N (the second step), the force solution leaves the
// gaps that stick beside the sliding ones slipped by some 2e-5 of the
// model's size; that state passes (a stricter check had stopped the run),
// and from the fourth step on the block slides at mu N.
TEST_F(FrictionSets, ABlockWhoseStickingGapsSlipALittleRunsToItsEnd) {
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 0.125\ncontrol iteration_limit 40\ncontrol output_interval 1\n"
      << "material 1 ex=200000 nuxy=0.3\ngroup 1 45\nbrick 1 1 1 1 0 -1 -1 0 4 3 0.5 8 6 1\nrestrain-plane z 0 111\n"
      << "brick 201 201 1 1 0 0 0 0.5 1 1 0.5 2 2 1\ncurve 1 0 0 0.125 1 1 1\ncurve 2 0 0 0.125 0 1 1\n"
      << "surface-plane 1 z 0.5 elements=201:204\nsurface-plane 2 z 0.5 elements=1:200\n"
      << "node-surface-set 1 source=1 target=2 friction=0.2\n";
    for (int e = 201; e <= 204; ++e) m << "pressure " << e << " 5 1000\n";
    for (int n = 210; n <= 218; ++n) m << "restraint " << n << " 11 0.02 0\nmotion " << n << " 2\n";
    const std::string out = run(m.str(), "partial");
    ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
    const auto pulls = step_pulls(out, 210);
    ASSERT_EQ(pulls.size(), 8u);
    for (int step = 4; step <= 8; ++step)
        EXPECT_NEAR(pulls[static_cast<std::size_t>(step - 1)], 200.0, 1.0) << "step " << step;
}

namespace {

// A beam of 8-node solids (x 0..4, y 0..1, z 1..1.5; 8 x 2 x 1) across two
// support blocks (x 0..1 and 3..4, z 0..1; 2 x 2 x 1 each, fixed at their
// bottoms), E = 200000, nu = 0. A node-to-surface set takes the beam's
// whole underside as its source and the tops of both blocks as its
// targets; the underside nodes at x = 2 (205, 214, 223) lie as far from
// one block's edge as from the other's. A load of 100 down on the beam's
// top at x = 2 (the line held in x and y).
struct BeamOnTwoBlocks {
    double mu = 0;
    bool nonlinear = false;  // the incremental path (von Mises far above the stresses)
    bool staged = false;     // the load in four steps

    std::string description() const {
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment " << (staged ? 0.25 : 1.0) << "\ncontrol SOLVER_OPTION 1\n"
          << "material 1 ex=200000.0 nuxy=0.0" << (nonlinear ? " slot26=1e9 slot27=0.0" : "") << "\ngroup 1 45"
          << (nonlinear ? " 0 0 0 0 1" : "") << "\n"
          << "brick 1 1 1 1 1 0 0 0 1 1 1 2 2 1\nbrick 101 11 1 1 1 3 0 0 1 1 1 2 2 1\n"
          << "brick 201 21 1 1 1 0 0 1 4 1 0.5 8 2 1\nrestrain-plane z 0 111\n"
          << "restraint 232 11\nrestraint 241 11\nrestraint 250 11\n"
          << "force 232 3 -25.0\nforce 241 3 -50.0\nforce 250 3 -25.0\n"
          << "surface-plane 1 z 1 elements=21:36\nsurface-plane 2 z 1 elements=1:4\nsurface-plane 3 z 1 elements=11:14\n"
          << "node-surface-set 1 source=1 target=2,3" << (mu > 0 ? " friction=" + std::to_string(mu) : "") << "\n";
        return m.str();
    }
};

class TwoTargetSets : public testsupport::SolverRunTest {};

} // namespace

// Statics: the blocks carry the load, 50 each; the nodes over the gap
// carry nothing, and the gap forces hold the load. Without and with
// friction, on the linear and the incremental path, at once and in steps.
TEST_F(TwoTargetSets, ABeamAcrossTwoBlocksBalancesItsLoad) {
    struct Case {
        const char* name;
        double mu;
        bool nonlinear, staged;
    } cases[] = {{"frictionless", 0, false, false},
                 {"friction 0.3", 0.3, false, false},
                 {"incremental path", 0, true, false},
                 {"incremental path, friction 0.3", 0.3, true, false},
                 {"in four steps, friction 0.3", 0.3, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeamOnTwoBlocks m;
        m.mu = c.mu;
        m.nonlinear = c.nonlinear;
        m.staged = c.staged;
        const std::string out = run(m.description(), "beam");
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
        EXPECT_FALSE(has(out, "ERROR")) << out;
        EXPECT_EQ(drivertest::mas_word(dir() / "beam.MAS", 19, 13), 0);
        double left = 0, right = 0;
        for (const auto& [node, f] : reactions(out)) {
            if (node <= 18) left += f[2];
            else if (node >= 101 && node <= 118) right += f[2];
        }
        EXPECT_NEAR(left + right, 100, 0.05);
        EXPECT_NEAR(left, 50, 0.025);
        const auto rows = friction_rows(out);
        double carried = 0;
        for (const auto& [node, r] : rows) carried += r.normal * r.normal_dir[2] + r.friction * r.friction_dir[2];
        EXPECT_NEAR(carried, 100, 0.05);
        for (const int node : {205, 214, 223}) EXPECT_EQ(rows.count(node), 0u) << node;
    }
}

// A face given twice (the lower block's top in two target surfaces): the
// run ends with the message that the surfaces are incompatible, naming the
// contact node, its set, the surfaces and faces concerned and the cause; and
// the same for gap elements against target faces given twice, naming their
// group and segments.
TEST_F(TwoTargetSets, AFaceGivenTwiceEndsTheRunNamingTheSurfacesAndTheCause) {
    const std::string blocks =
        "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\nmaterial 1 ex=200000.0 nuxy=0.0\n"
        "group 1 45\nbrick 1 1 1 1 1 0 0 0 1 1 1 1 1 1\nbrick 101 11 1 1 1 0 0 1 1 1 1 1 1 1\n"
        "restrain-plane z 0 111\nrestrain-plane z 2 11\npressure 11 5 100.0\n";
    struct Case {
        const char* name;
        std::string model;
        std::vector<std::string> lines;
    } cases[] = {
        {"set", blocks + "surface-plane 1 z 1 elements=11:11\nsurface-plane 2 z 1 elements=1:1\n"
                         "surface-plane 3 z 1 elements=1:1\nnode-surface-set 1 source=1 target=2,3\n",
         {"of node-to-surface set 1: source surfaces 1, target surfaces 2, 3.",
          "Its nearest target segments: face 1 (nodes 8 7 5 6, surface 2), face 2 (nodes 8 7 5 6, surface 3).",
          "These faces lie on one another: a face given twice makes no patch.",
          "Check connectivities and direction for surfaces:", "          2     3"}},
        {"gap elements", blocks + "gap-group 2 face\ngap-constants 1 2 springs=auto\n"
                                  "gap 31 2 1 101\ngap 32 2 1 102\ngap 33 2 1 103\ngap 34 2 1 104\n"
                                  "gap-target 2 5 6 8 7\ngap-target 2 5 6 8 7\n",
         {"of gap element group 2.", "Its nearest target segments: face 1 (nodes 5 6 8 7), face 2 (nodes 5 6 8 7).",
          "These faces lie on one another: a face given twice makes no patch.",
          "Check connectivities and direction for target segments:", "          1     2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = run(c.model, "twice");
        EXPECT_TRUE(has(out, "     ERROR: Some of the surfaces are incompatible.")) << out;
        for (const auto& line : c.lines) EXPECT_TRUE(has(out, line)) << line << "\n" << out;
        EXPECT_FALSE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
        EXPECT_NE(drivertest::mas_word(dir() / "twice.MAS", 19, 13), 0);
    }
}
