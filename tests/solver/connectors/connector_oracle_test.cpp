// Connectors on solids against statics and CalculiX (ccx) on the same mesh:
// models made with make-model's connector statements, run by NOLVA.
//
// The common model: a block of 8-node solids (E = 1000, nu = 0) whose face
// z = 0 is held. A point tied to the top face (a remote load, mass or spider)
// carries forces and moments into it as a rigid coupling does: ccx with a
// kinematic coupling (*COUPLING, *KINEMATIC) on incompatible-mode solids
// (C3D8I) gives the same displacements, and the held face's reactions balance
// the loads, moments included. A preloaded bolt through the block carries its
// preload and then follows the joint diagram, as ccx's pre-tension section
// (*PRE-TENSION SECTION) does. Pins carry what their mode leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/calculix.h"
#include "tests/support/printed_tables.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"
#include "tools/modelwriter/load_files.h"
#include "tools/modelwriter/load_records.h"
#include "tools/modelwriter/model_text.h"

namespace {

constexpr double E = 1000.0;
using Vec3 = std::array<double, 3>;
using Vec6 = std::array<double, 6>;

// A regular block of n = (nx, ny, nz) 8-node solids over [0, size], nodes
// numbered from 1 with x fastest, then y, then z (as make-model's brick).
struct Block {
    std::array<int, 3> n{1, 1, 1};
    Vec3 size{1, 1, 1};
    int node(int i, int j, int k) const { return 1 + i + (n[0] + 1) * (j + (n[1] + 1) * k); }
    int nodes() const { return (n[0] + 1) * (n[1] + 1) * (n[2] + 1); }
    Vec3 xyz(int i, int j, int k) const {
        return {size[0] * i / n[0], size[1] * j / n[1], size[2] * k / n[2]};
    }
    // The nodes of the plane k (0 the held face, n[2] the top).
    std::vector<int> layer(int k) const {
        std::vector<int> out;
        for (int j = 0; j <= n[1]; ++j)
            for (int i = 0; i <= n[0]; ++i) out.push_back(node(i, j, k));
        return out;
    }
    Vec3 at(int number) const {
        const int m = number - 1, i = m % (n[0] + 1), j = (m / (n[0] + 1)) % (n[1] + 1), k = m / ((n[0] + 1) * (n[1] + 1));
        return xyz(i, j, k);
    }
    int elements() const { return n[0] * n[1] * n[2]; }
    // The description: the brick, the held face, surfaces 1 (top) and 2
    // (bottom).
    std::string description() const {
        std::ostringstream m;
        m << "material 1 ex=" << E << " nuxy=0.0\ngroup 1 45\n"
          << "brick 1 1 1 1 0  0 0 0  " << size[0] << " " << size[1] << " " << size[2] << "  " << n[0] << " " << n[1]
          << " " << n[2] << "\nrestrain-plane z 0 111\n"
          << "surface-plane 1 z " << size[2] << "\nsurface-plane 2 z 0\n";
        return m.str();
    }
    // The ccx deck's nodes and incompatible-mode solids; node sets BASE, TOP.
    std::string ccx_mesh() const {
        std::ostringstream d;
        d.precision(12);
        d << "*NODE\n";
        for (int k = 0; k <= n[2]; ++k)
            for (int j = 0; j <= n[1]; ++j)
                for (int i = 0; i <= n[0]; ++i) {
                    const Vec3 p = xyz(i, j, k);
                    d << node(i, j, k) << "," << p[0] << "," << p[1] << "," << p[2] << "\n";
                }
        d << "*ELEMENT,TYPE=C3D8I,ELSET=BLOCK\n";
        int e = 0;
        for (int k = 0; k < n[2]; ++k)
            for (int j = 0; j < n[1]; ++j)
                for (int i = 0; i < n[0]; ++i)
                    d << ++e << "," << node(i, j, k) << "," << node(i + 1, j, k) << "," << node(i + 1, j + 1, k) << ","
                      << node(i, j + 1, k) << "," << node(i, j, k + 1) << "," << node(i + 1, j, k + 1) << ","
                      << node(i + 1, j + 1, k + 1) << "," << node(i, j + 1, k + 1) << "\n";
        const auto set = [&](const char* name, const std::vector<int>& nodes) {
            d << "*NSET,NSET=" << name << "\n";
            for (std::size_t q = 0; q < nodes.size(); ++q) d << nodes[q] << (q + 1 < nodes.size() && (q + 1) % 8 != 0 ? "," : "\n");
        };
        set("BASE", layer(0));
        set("TOP", layer(n[2]));
        d << "*MATERIAL,NAME=M\n*ELASTIC\n" << E << ",0\n*SOLID SECTION,ELSET=BLOCK,MATERIAL=M\n";
        return d.str();
    }
};

class ConnectorOracle : public testsupport::InTempDir {
protected:
    struct Run {
        int exit_code = 0;
        std::string err, out;
        // The displacements and reactions of the last printed step.
        std::map<int, Vec3> disp, reaction;
        std::map<int, double> bolt_axial;  // by step
    };

    Run run(const std::string& model) {
        const auto made = testsupport::run_solver_on_model(dir(), "m", model);
        EXPECT_EQ(made.make.exit_code, 0) << made.make.err;
        Run r;
        r.exit_code = made.solver.exit_code;
        r.err = made.solver.err;
        r.out = made.report;
        const auto disp = testsupport::printed_node_tables(r.out, " D i s p l a c e m e n t s   f o r   s t e p");
        const auto reaction = testsupport::printed_node_tables(r.out, "R e a c t i o n     F o r c e s   f o r   s t e p");
        if (!disp.empty()) r.disp = disp.back();
        if (!reaction.empty()) r.reaction = reaction.back();
        // The bolt's axial force in each step's connector table.
        std::istringstream in(r.out);
        int step = 0;
        const std::string heading = "Reaction Forces for Connectors (Step";
        for (std::string line; std::getline(in, line);) {
            if (const auto at = line.find(heading); at != std::string::npos) std::istringstream(line.substr(at + heading.size())) >> step;
            if (const auto at = line.find(" Bolt   Axial="); at != std::string::npos) r.bolt_axial[step] = std::stod(line.substr(at + 14, 12));
        }
        return r;
    }

    testsupport::CalculixPrint ccx(const std::string& deck) {
        const auto c = testsupport::run_ccx(dir(), deck);
        EXPECT_TRUE(c.found) << "CalculiX (ccx, Debian package calculix-ccx) is not installed: run tools/setup.sh";
        EXPECT_EQ(c.result.exit_code, 0) << c.result.out;
        EXPECT_EQ(c.result.out.find("*ERROR"), std::string::npos) << c.result.out;
        return testsupport::read_calculix_print(c.dat);
    }
};

// The sums of the held face's reactions: force, and moment about `about`.
std::pair<Vec3, Vec3> resultant(const std::map<int, Vec3>& reactions, const Block& b, const Vec3& about) {
    Vec3 force{}, moment{};
    for (const auto& [n, R] : reactions) {
        const Vec3 x = b.at(n);
        const Vec3 r{x[0] - about[0], x[1] - about[1], x[2] - about[2]};
        for (std::size_t k = 0; k < 3; ++k) force[k] += R[k];
        moment[0] += r[1] * R[2] - r[2] * R[1];
        moment[1] += r[2] * R[0] - r[0] * R[2];
        moment[2] += r[0] * R[1] - r[1] * R[0];
    }
    return {force, moment};
}

// The mean axial stress szz of the integration points of set `set` at time
// t in a ccx ".dat" (*EL PRINT of S).
double ccx_mean_szz(const std::string& dat, const std::string& set, double t) {
    std::istringstream in(dat);
    const std::string head = " stresses (elem, integ.pnt.,sxx,syy,szz,sxy,sxz,syz) for set " + set + " and time";
    bool inside = false;
    double sum = 0;
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(head, 0) == 0) {
            inside = std::abs(std::stod(line.substr(head.size())) - t) < 1e-9;
            continue;
        }
        if (!inside) continue;
        std::istringstream row(line);
        int element = 0, point = 0;
        double sxx = 0, syy = 0, szz = 0;
        if (row >> element >> point >> sxx >> syy >> szz) {
            sum += szz;
            ++count;
        } else if (count > 0) {
            inside = false;
        }
    }
    return count > 0 ? sum / count : std::nan("");
}

} // namespace

// A point 0.5 above the middle of the block's top face (2 x 2 x 2 solids)
// loaded by a force or a moment. The connectors that tie it to the face
// (a remote load, a remote mass, a beam-sourced remote spider) hand the load
// to the held face whole: its reactions balance force and moment within
// 0.1 %. The remote load holds the face rigidly: ccx with a kinematic
// coupling gives the point's and the face's displacements within 0.5 % of
// their largest.
TEST_F(ConnectorOracle, PointsTiedToAFaceCarryForcesAndMoments) {
    Block b;
    b.n = {2, 2, 2};
    const Vec3 point{0.5, 0.5, 1.5};
    const int point_node = b.nodes() + 1;
    struct Load {
        const char* name;
        Vec6 value;  // force, then moment, at the point
    } loads[] = {{"moment about y", {0, 0, 0, 0, 100, 0}},
                 {"moment about z", {0, 0, 0, 0, 0, 100}},
                 {"force along x", {100, 0, 0, 0, 0, 0}},
                 {"force along -z", {0, 0, -100, 0, 0, 0}}};
    struct Kind {
        const char* statement;
        bool rigid;  // a rigid coupling, compared with ccx
    } kinds[] = {{"remote-load", true}, {"remote-mass", false}, {"remote-spider", false}};
    for (const Kind& kind : kinds)
        for (const Load& load : loads) {
            SCOPED_TRACE(std::string(kind.statement) + ", " + load.name);
            std::ostringstream m;
            m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 0\n" << b.description()
              << kind.statement << " 1 surface=1 point=0.5,0.5,1.5 force=" << load.value[0] << "," << load.value[1] << ","
              << load.value[2] << " moment=" << load.value[3] << "," << load.value[4] << "," << load.value[5] << "\n";
            const Run r = run(m.str());
            EXPECT_EQ(r.exit_code, 1) << r.err;
            ASSERT_FALSE(r.reaction.empty()) << r.err << r.out;
            const auto [force, moment] = resultant(r.reaction, b, point);
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_NEAR(force[k], -load.value[k], 1e-3 * 100) << "force " << k;
                EXPECT_NEAR(moment[k], -load.value[3 + k], 1e-3 * 100) << "moment " << k;
            }
            if (!kind.rigid) continue;
            std::ostringstream d;
            d.precision(12);
            d << b.ccx_mesh() << "*NODE\n" << point_node << "," << point[0] << "," << point[1] << "," << point[2] << "\n"
              << "*NSET,NSET=ALLN,GENERATE\n1," << point_node << ",1\n"
              << "*SURFACE,NAME=S,TYPE=NODE\nTOP\n*COUPLING,REF NODE=" << point_node << ",SURFACE=S,CONSTRAINT NAME=C\n"
              << "*KINEMATIC\n1,3\n*BOUNDARY\nBASE,1,3\n*STEP\n*STATIC\n*CLOAD\n";
            for (int k = 0; k < 6; ++k)
                if (load.value[static_cast<std::size_t>(k)] != 0) d << point_node << "," << k + 1 << "," << load.value[static_cast<std::size_t>(k)] << "\n";
            d << "*NODE PRINT,NSET=ALLN\nU\n*END STEP\n";
            const auto theirs = ccx(d.str());
            ASSERT_EQ(theirs.displacements.count({"ALLN", 1.0}), 1u);
            const auto& u = theirs.displacements.at({"ALLN", 1.0});
            double largest = 0;
            for (const auto& [n, v] : u) largest = std::max({largest, std::abs(v[0]), std::abs(v[1]), std::abs(v[2])});
            const auto& ours = r.disp;
            for (int n : b.layer(b.n[2])) {
                for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(ours.at(n)[k], u.at(n)[k], 5e-3 * largest) << "node " << n << " " << k;
            }
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(ours.at(point_node)[k], u.at(point_node)[k], 5e-3 * largest) << "the point, " << k;
        }
}

// A bolt through a 1 x 1 x 2 block, head on the top face, nut on the held
// bottom face, preload P = 10, then a separating force F = 10 on the top
// face (step 2). The bolt carries P in step 1, whatever its stiffness, and
// P + F kb / (kb + kc) in step 2 (kc = E A / 2 of the block): with the
// bolt's area 1 and modulus E / 10, E and 10 E, that is 10.91, 15 and 19.09.
// ccx with a pre-tension section in a beam between kinematic couplings of
// the two faces gives the same within 1 %. The block meshed 2 x 2 x 2 has
// regular faces, whose middle node lies at their centroid: the bolt runs
// there too. A bolt grounded on the plane of the held face (its nut node
// held there) works as one whose nut bears on that face.
TEST_F(ConnectorOracle, PreloadedBoltFollowsTheJointDiagram) {
    const double P = 10, F = 10, area = 1, diameter = std::sqrt(4 * area / std::acos(-1.0));
    struct Case {
        const char* name;
        std::array<int, 3> mesh;
        double bolt_modulus;
        const char* nut;
    } cases[] = {{"bolt as stiff as the block", {1, 1, 1}, E, "nut=2"},
                 {"bolt a tenth as stiff", {1, 1, 1}, E / 10, "nut=2"},
                 {"bolt ten times as stiff", {1, 1, 1}, 10 * E, "nut=2"},
                 {"regular 2 x 2 faces", {2, 2, 2}, E, "nut=2"},
                 {"grounded on the plane z = 0", {1, 1, 1}, E, "ground=0,0,0,1,0,0,0,1,0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b;
        b.n = c.mesh;
        b.size = {1, 1, 2};
        const auto top = b.layer(b.n[2]);
        std::ostringstream m;
        m.precision(9);
        m << "control end_time 2.0\ncontrol input_increment 1.0\ncontrol output_interval 1\ncontrol SOLVER_OPTION 0\n"
          << b.description() << "bolt 1 head=1 " << c.nut << " diameter=" << diameter << " modulus=" << c.bolt_modulus
          << " poisson=0 preload=" << P << "\ncurve 2 0 0 1 0 2 1\n";
        for (const int n : top) m << "force " << n << " 3 " << F / static_cast<double>(top.size()) << " curve=2\n";
        const Run r = run(m.str());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        ASSERT_EQ(r.bolt_axial.count(2), 1u) << r.err << r.out;
        const double kb = c.bolt_modulus * area / 2, kc = E * 1 / 2;
        EXPECT_NEAR(r.bolt_axial.at(1), P, 1e-3 * P);
        EXPECT_NEAR(r.bolt_axial.at(2), P + F * kb / (kb + kc), 1e-2 * P);
        // ccx: the beam from the head's reference node 100 (z = 2) to 102 is
        // the pre-tension element, short and locked in step 2; 102 to the
        // nut's reference node 101 (z = 0) stretches, and its stress (area
        // 1) is the bolt's force.
        std::ostringstream d;
        d.precision(12);
        d << b.ccx_mesh() << "*NODE\n100,0.5,0.5,2\n101,0.5,0.5,0\n102,0.5,0.5,1.9999999\n200,0.5,0.5,1.9999999\n"
          << "*ELEMENT,TYPE=B31,ELSET=BOLT\n1000,100,102\n1001,102,101\n*MATERIAL,NAME=B\n*ELASTIC\n" << c.bolt_modulus
          << ",0\n*BEAM SECTION,ELSET=BOLT,MATERIAL=B,SECTION=RECT\n1.,1.\n1,0,0\n"
          << "*SURFACE,NAME=ST,TYPE=NODE\nTOP\n*SURFACE,NAME=SB,TYPE=NODE\nBASE\n"
          << "*COUPLING,REF NODE=100,SURFACE=ST,CONSTRAINT NAME=C1\n*KINEMATIC\n1,3\n"
          << "*COUPLING,REF NODE=101,SURFACE=SB,CONSTRAINT NAME=C2\n*KINEMATIC\n1,3\n"
          << "*PRE-TENSION SECTION,ELEMENT=1000,NODE=200\n0,0,-1\n*ELSET,ELSET=SHANK\n1001\n"
          << "*BOUNDARY\n101,1,6\n*STEP\n*STATIC\n*CLOAD\n200,1," << P << "\n*END STEP\n"
          << "*STEP\n*STATIC\n*BOUNDARY,FIXED\n200,1\n*CLOAD\n";
        for (const int n : top) d << n << ",3," << F / static_cast<double>(top.size()) << "\n";
        d << "*EL PRINT,ELSET=SHANK\nS\n*END STEP\n";
        const auto theirs = testsupport::run_ccx(dir(), d.str());
        ASSERT_TRUE(theirs.found) << "CalculiX (ccx, Debian package calculix-ccx) is not installed: run tools/setup.sh";
        ASSERT_EQ(theirs.result.out.find("*ERROR"), std::string::npos) << theirs.result.out;
        const double ccx_bolt = ccx_mean_szz(theirs.dat, "SHANK", 2.0) * area;
        EXPECT_NEAR(r.bolt_axial.at(2), ccx_bolt, 1e-2 * ccx_bolt);
    }
}

// Two unit cubes one above the other (the lower held at z = 0) joined by a
// pin whose rotation centres lie on the vertical axis through the faces'
// middles, the lower cube's top face to the upper cube's bottom face, or by
// a bolt between those faces. A torque T = 20 about that axis on the upper
// cube's top face: a rigid pin hands it to the held face; a pin free about
// its axis hands none, and a bar along y from the upper cube's corner
// (1, 1, 3) to a held node holds the torque with the force T / 0.5 (its
// arm), which the pin carries across to the held face. A lateral force on
// the upper cube (and, for the bolt, which works in tension only, a force
// lifting it) reaches the held face with its moments through either pin and
// the bolt (the bolt, free about its axis, beside the bar).
TEST_F(ConnectorOracle, PinsAndBoltsCarryWhatTheirModeLeavesThem) {
    const double T = 20, H = 10;
    const std::string pin = "pin 1 surface1=1 centre1=0.5,0.5,1 surface2=3 centre2=0.5,0.5,2";
    const std::string bolt = "bolt 1 head=1 nut=3 diameter=0.5 modulus=100000 poisson=0";
    struct Case {
        const char* name;
        std::string connector;
        bool bar;
        double torque;
        Vec3 force;  // on the top face
    } cases[] = {{"rigid pin, torque", pin, false, T, {0, 0, 0}},
                 {"pin free about its axis, torque", pin + " torsion=free", true, T, {0, 0, 0}},
                 {"rigid pin, lateral force", pin, false, 0, {H, 0, 0}},
                 {"pin free about its axis, lateral force", pin + " torsion=free", true, 0, {H, 0, 0}},
                 {"bolt, lateral and lifting force", bolt, true, 0, {H, 0, H}}};
    Block lower;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 0\n" << lower.description()
          << "brick 9 2 1 1 0  0 0 2  1 1 1  1 1 1\nsurface 3 face=6 2\n" << c.connector << "\n";
        // The bar: along y from node 16 to a held node, k = E A / 1 = 50.
        if (c.bar) m << "node 17 1 2 3\nrestraint 17 111\ngroup 2 8\nreal 1 2 0.05\nelement 3 2 1 1 16 17\n";
        const std::map<int, std::array<double, 2>> top{{13, {0, 0}}, {14, {1, 0}}, {15, {0, 1}}, {16, {1, 1}}};
        for (const auto& [n, xy] : top) {
            const double rx = xy[0] - 0.5, ry = xy[1] - 0.5;
            const Vec3 f{c.force[0] / 4 - c.torque / 2 * ry, c.force[1] / 4 + c.torque / 2 * rx, c.force[2] / 4};
            for (int k = 0; k < 3; ++k)
                if (f[static_cast<std::size_t>(k)] != 0) m << "force " << n << " " << k + 1 << " " << f[static_cast<std::size_t>(k)] << "\n";
        }
        const Run r = run(m.str());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        ASSERT_FALSE(r.reaction.empty()) << r.err << r.out;
        std::map<int, Vec3> held;
        for (const int n : lower.layer(0)) held[n] = r.reaction.at(n);
        const auto [force, moment] = resultant(held, lower, {0.5, 0.5, 0});
        // The bar's force on the upper cube, from its node's motion.
        const double bar = c.bar ? -50.0 * r.disp.at(16)[1] : 0.0;
        if (c.torque != 0 && c.bar) {
            EXPECT_NEAR(bar, -T / 0.5, 1e-3 * T / 0.5);
        }
        // The held face balances the loads and the bar's force (at
        // (1, 1, 3)) about its middle.
        const Vec3 F{c.force[0], c.force[1] + bar, c.force[2]};
        EXPECT_NEAR(force[0], -F[0], 1e-3 * T);
        EXPECT_NEAR(force[1], -F[1], 1e-3 * T);
        EXPECT_NEAR(force[2], -F[2], 1e-3 * T);
        // Moments of the loads about (0.5, 0.5, 0): at height 3, the bar at
        // (0.5, 0.5) from the axis.
        const Vec3 M{-3 * F[1], 3 * F[0], c.torque + 0.5 * bar};
        EXPECT_NEAR(moment[0], -M[0], 1e-3 * T);
        EXPECT_NEAR(moment[1], -M[1], 1e-3 * T);
        EXPECT_NEAR(moment[2], -M[2], 1e-3 * T);
    }
}

// A remote load whose face nodes on the solid have no rotation equations (a
// model preparation that numbers only the solid's translations): the run
// stops and names the node, where the connector's bars and face elements
// would otherwise hold the nodes' rotations with no reaction and lose the
// moment.
TEST_F(ConnectorOracle, FaceNodesWithoutRotationEquationsStopTheRun) {
    Block b;
    std::istringstream in("control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 0\n" + b.description() +
                          "remote-load 1 surface=1 point=0.5,0.5,1.5 moment=0,100,0\n");
    modelwriter::ModelText m = modelwriter::parse_model_text(in, "m.model");
    // Only the generated node 9 keeps its six equations.
    std::erase_if(m.generated, [](const modelwriter::GeneratedNodeDofs& g) { return g.node != 9; });
    modelwriter::add_load_records(m.db, m.forces);
    const auto loads = modelwriter::make_load_files(m);
    modelwriter::add_time_curve(m.db, loads);
    m.db.write(dir() / "m");
    modelwriter::write_load_files(loads, dir() / "m");
    const auto r = testsupport::run_program("NOLVA", {"-batch", "m"}, testsupport::solver_run_options(dir()));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string out = read_file("m.OUT");
    // The first bar reaches the face node nearest the centroid, node 8.
    EXPECT_NE(out.find("record 1 reaches node 8 of a solid element"), std::string::npos) << out;
    EXPECT_NE(out.find("gives the node no rotation equations (DOFs 4-6)"), std::string::npos) << out;
    EXPECT_EQ(out.find("D i s p l a c e m e n t s"), std::string::npos) << out;
}
