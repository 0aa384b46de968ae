// Ties and point-to-point springs in whole analyses: NOLVA runs models made
// by make-model with a face file ".FBD" and a condition in ".SL1", and the
// results are checked against the closed form of a spring holding a block.
//
// The model: two unit cubes of 8-node solids (E = 1000, nu = 0) one unit
// apart along x. Cube A (nodes 1..8, x = 0..1) is held at every node; cube B
// (nodes 9..16, x = 2..3) is held in the two directions across the load. A
// tie or spring joins the face x = 1 of A to the face x = 2 of B, and a force
// F on the nodes of B that the connector holds pulls B away: B moves as a
// rigid body by F / k, k the connector's stiffness, and A carries F.
//
// Stiffness of the generated elements: they take the stiffest material set
// (E = 1000) scaled by 100. A tie has the area d / 5 (d the distance of its
// points), so k = 100 E (d / 5) / d = 20 E; a spring has the area
// 0.01 k62 d / E (k62 its axial value), so k = k62, and its shear stiffness
// is its value k63.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "common/le_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

using namespace std::chrono_literals;

namespace {

constexpr double E = 1000.0;
constexpr double F = 100.0;

struct Point {
    double x, y, z;
};

// A tie (kind 12) or spring (kind 16) condition of ".SL1" (item k is word
// k - 1): points 1 and 2, the spring's axial and shear values (items 62, 63)
// and its switch (item 115: 1 tension only, -1 compression only), its
// initial force (item 73) and torsional value (item 114; a positive one makes
// an end at a node spread over the faces that hold the node), id 7.
std::string condition(int record, int kind, Point p1, Point p2, double axial, double shear, int count,
                      double initial_force = 0, double torsion = 0) {
    std::ostringstream m;
    m.precision(9);
    const std::string r = std::to_string(record);
    m << "item SL1 " << r << "\nword SL1 " << r << " 1 " << kind << "\n"
      << "word SL1 " << r << " 2 f:" << p2.x << " f:" << p2.y << " f:" << p2.z << "\n"
      << "word SL1 " << r << " 81 f:" << p1.x << " f:" << p1.y << " f:" << p1.z << "\n"
      << "word SL1 " << r << " 77 7\n";
    if (kind == 16) m << "word SL1 " << r << " 61 f:" << axial << " f:" << shear << "\nword SL1 " << r << " 114 " << count << "\n";
    if (initial_force != 0) m << "word SL1 " << r << " 72 f:" << initial_force << "\n";
    if (torsion != 0) m << "word SL1 " << r << " 113 f:" << torsion << "\n";
    return m.str();
}

struct ConnectorModel {
    int kind = 16;               // 12 tie, 16 spring
    Point point1{1, 0, 0};       // on cube A (node 2)
    Point point2{2, 0, 0};       // on cube B (node 9)
    double axial = 500;          // spring item 62
    double shear = 0;            // spring item 63
    int nonlinear_count = 0;     // spring item 115
    double torsion = 0;          // spring item 114
    int load_dof = 1;            // direction of F on node 9
    std::string b_restraint = "110";  // cube B: held across the load
    int solver_option = 0;       // 0 sparse direct, 2 iterative (element by element)

    std::string text() const {
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
          << "control SOLVER_OPTION " << solver_option << "\n"
          << "material 1 ex=" << E << " nuxy=0.0\ngroup 1 45\n"
          << "brick 1 1 1 1 0  0 0 0  1 1 1  1 1 1\n"
          << "brick 9 2 1 1 0  2 0 0  1 1 1  1 1 1\n";
        for (int n = 1; n <= 8; ++n) m << "restraint " << n << " 111\n";
        for (int n = 9; n <= 16; ++n) m << "restraint " << n << " " << b_restraint << "\n";
        // F on the nodes the connector holds: node 9, or shared by the face's
        // four nodes when the connector ends at its centre.
        if (point2.y == 0)
            m << "force 9 " << load_dof << " " << F << "\n";
        else
            for (const int n : {9, 11, 13, 15}) m << "force " << n << " " << load_dof << " " << F / 4 << "\n";
        m << condition(1, kind, point1, point2, axial, shear, nonlinear_count, 0, torsion);
        return m.str();
    }
};

// The face file: the face x = 1 of cube A and the face x = 2 of cube B, then
// the faces y = 0 of both (which also hold nodes 2 and 9).
std::vector<std::uint8_t> face_file() {
    const std::array<std::array<std::int32_t, 5>, 4> faces{
        {{1, 2, 4, 8, 6}, {2, 9, 11, 15, 13}, {1, 1, 2, 6, 5}, {2, 9, 10, 14, 13}}};
    common::ByteWriter w;
    w.i32(0);
    w.i32(static_cast<std::int32_t>(faces.size()));
    w.zeros(76);
    for (const auto& f : faces) {
        w.i32(f[0]);
        w.i32(0);
        w.i32(4);
        for (int k = 1; k <= 4; ++k) w.i32(f[static_cast<std::size_t>(k)]);
        w.zeros(80 - 28);
    }
    return w.take();
}

class ConnectorProcess : public testsupport::InTempDir {
protected:
    testsupport::ProgramOptions options() const {
        testsupport::ProgramOptions o;
        o.cwd = dir();
        o.timeout = 60s;
        o.env = {{"TARNVALE_MEMORY_CAP_MB", "64"}};
        return o;
    }

    struct Run {
        int exit_code = 0;
        std::string err, out;
        std::map<std::int32_t, std::array<double, 3>> disp;
        std::map<std::int32_t, std::array<double, 3>> reaction;
        std::vector<std::uint8_t> cnt;
    };

    // Writes the model and its face file, runs NOLVA and reads step 1 of
    // ".LCN" (16 nodes) and the connector results file.
    Run run(const std::string& model) {
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        write_file("m.model", model);
        auto r = testsupport::run_program("make-model", {(dir() / "m.model").string(), "m"}, options());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        write_file("m.FBD", face_file());
        r = testsupport::run_program("NOLVA", {"-batch", "m"}, options());
        Run result;
        result.exit_code = r.exit_code;
        result.err = r.err;
        if (std::filesystem::exists(dir() / "m.OUT")) result.out = read_file("m.OUT");
        if (std::filesystem::exists(dir() / "m.CNT")) result.cnt = read_bytes("m.CNT");
        if (!std::filesystem::exists(dir() / "m.LCN")) return result;
        const auto lcn = read_bytes("m.LCN");
        if (lcn.size() < 264) return result;
        const std::int32_t first = common::get_i32(&lcn[132]);
        constexpr std::int32_t nodes = 16;
        if (first < 1 || lcn.size() < 132u * static_cast<std::size_t>(first - 1 + nodes)) return result;
        for (std::int32_t k = 0; k < nodes; ++k) {
            const std::size_t at = 132 * (static_cast<std::size_t>(first - 1) + static_cast<std::size_t>(k));
            const std::int32_t n = common::get_i32(&lcn[at]);
            for (std::size_t c = 0; c < 3; ++c) {
                result.disp[n][c] = common::get_f64(&lcn[at + 4 + 8 * c]);
                result.reaction[n][c] = common::get_f32(&lcn[at + 100 + 4 * c]);
            }
        }
        return result;
    }
};

// The value after `key` on the last line of the report that holds it.
double reported(const std::string& out, const std::string& key) {
    const auto at = out.rfind(key);
    if (at == std::string::npos) return NAN;
    return std::stod(out.substr(at + key.size(), 12));
}

} // namespace

// A connector between a node of each cube, or between the centres of the two
// faces (each end spread over its face's four nodes), holds cube B against
// F: B moves by F / k along the connector, or F / k63 across it (a tie as
// stiffly across as along), and cube A carries F. The reaction table and
// ".CNT" give the connector's force F.
TEST_F(ConnectorProcess, SpringsAndTiesHoldTheLoadedCube) {
    struct Case {
        const char* name;
        ConnectorModel model;
        double k;        // of the connector along the load
        bool axial;      // the load along the connector axis
    };
    ConnectorModel tie;
    tie.kind = 12;
    ConnectorModel faces;
    faces.point1 = {1, 0.5, 0.5};
    faces.point2 = {2, 0.5, 0.5};
    ConnectorModel shear = faces;
    shear.shear = 250;
    shear.load_dof = 2;
    shear.b_restraint = "101";
    ConnectorModel tie_faces = faces;
    tie_faces.kind = 12;
    ConnectorModel tie_across = shear;
    tie_across.kind = 12;
    ConnectorModel split;
    split.torsion = 1;
    ConnectorModel iterative = faces;
    iterative.solver_option = 2;
    ConnectorModel tie_iterative = tie;
    tie_iterative.solver_option = 2;
    const Case cases[] = {
        {"spring between two nodes", ConnectorModel{}, 500, true},
        {"spring between two face centres", faces, 500, true},
        {"spring of two elements, one per face at each end node", split, 500, true},
        {"spring loaded across its axis", shear, 250, false},
        {"tie between two nodes", tie, 20 * E, true},
        {"tie between two face centres", tie_faces, 20 * E, true},
        {"tie loaded across its axis (it holds its points together)", tie_across, 20 * E, false},
        {"spring between two face centres, iterative solver", iterative, 500, true},
        {"tie between two nodes, iterative solver", tie_iterative, 20 * E, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run r = run(c.model.text());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        ASSERT_EQ(r.disp.size(), 16u) << r.err << r.out;
        const std::size_t dof = static_cast<std::size_t>(c.model.load_dof - 1);
        const double u = F / c.k;
        for (int n = 9; n <= 16; ++n) EXPECT_NEAR(r.disp.at(n)[dof], u, 1e-6 * u) << n;
        double held = 0;
        for (int n = 1; n <= 8; ++n) held += r.reaction.at(n)[dof];
        EXPECT_NEAR(held, -F, 1e-3);
        // The connector reaction table: record 1, the force along or across
        // the axis; the axis cosines point from end 2 back to end 1.
        ASSERT_NE(r.out.find(" Reaction Forces for Connectors (Step    1):"), std::string::npos) << r.out;
        const std::string name = c.model.kind == 12 ? "  1   Tie   Axial=" : "  1 Spring  Axial=";
        ASSERT_NE(r.out.find(name), std::string::npos) << r.out;
        if (c.axial) {
            EXPECT_NEAR(reported(r.out, name), F, 1e-4 * F);
            EXPECT_NE(r.out.find("-1.0000, 0.0000, 0.0000"), std::string::npos);
        } else {
            EXPECT_NEAR(reported(r.out, "Shear="), F, 1e-4 * F);
        }
        // ".CNT": one connector block whose words 6 to 8 hold the first
        // stored step's axial force and shear magnitude.
        ASSERT_GE(r.cnt.size(), 80u + 240u);
        EXPECT_EQ(common::get_i32(&r.cnt[8]), 1);
        EXPECT_EQ(common::get_i32(&r.cnt[12]), 1);
        EXPECT_EQ(common::get_i32(&r.cnt[80]), c.model.kind);
        EXPECT_EQ(common::get_i32(&r.cnt[84]), 1);
        EXPECT_EQ(common::get_i32(&r.cnt[80 + 76]), 7);
        EXPECT_NEAR(common::get_f32(&r.cnt[80 + 24]), c.axial ? F : 0.0, 1e-4 * F);
        EXPECT_NEAR(common::get_f32(&r.cnt[80 + 28]), c.axial ? 0.0 : F, 1e-4 * F);
        EXPECT_FLOAT_EQ(common::get_f32(&r.cnt[80 + 236]), 1.0f);
    }
}

// A tension-only spring (item 115 = 1) and a compression-only spring (-1)
// beside a linear one, in a run made nonlinear by the switch: pulled, cube B
// is held by k1 + k2 when the second spring works in tension and by k1 alone
// when it works only in compression; pushed, the other way round. Cube B is
// stiff (E = 1e9), so that it moves as a rigid body under the force on the
// spring nodes 9 and 11; the springs' stiffness does not depend on that
// modulus.
TEST_F(ConnectorProcess, SwitchedSpringsWorkInOneSenseOnly) {
    constexpr double k1 = 500, k2 = 300;
    struct Case {
        const char* name;
        int count;      // item 115 of the second spring
        double load;    // along x on B (positive pulls)
        double k;       // that holds B
    } cases[] = {
        {"tension-only spring pulled", 1, F, k1 + k2},
        {"tension-only spring pushed", 1, -F, k1},
        {"compression-only spring pulled", -1, F, k1},
        {"compression-only spring pushed", -1, -F, k1 + k2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        // Full Newton iterations: the stiffness is formed again in every one.
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
          << "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
          << "material 1 ex=" << E << " nuxy=0.0\nmaterial 2 ex=1e9 nuxy=0.0\ngroup 1 45\n"
          << "brick 1 1 1 1 0  0 0 0  1 1 1  1 1 1\n"
          << "brick 9 2 1 2 0  2 0 0  1 1 1  1 1 1\n";
        for (int n = 1; n <= 8; ++n) m << "restraint " << n << " 111\n";
        for (int n = 9; n <= 16; ++n) m << "restraint " << n << " 110\n";
        m << "force 9 1 " << c.load / 2 << "\nforce 11 1 " << c.load / 2 << "\n"
          << condition(1, 16, {1, 0, 0}, {2, 0, 0}, k1, 0, 0)
          << condition(2, 16, {1, 1, 0}, {2, 1, 0}, k2, 0, c.count);
        const Run r = run(m.str());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        ASSERT_EQ(r.disp.size(), 16u) << r.err << r.out;
        const double u = c.load / c.k;
        for (int n = 9; n <= 16; ++n) EXPECT_NEAR(r.disp.at(n)[0], u, 1e-5 * std::fabs(u)) << n;
        double held = 0;
        for (int n = 1; n <= 8; ++n) held += r.reaction.at(n)[0];
        EXPECT_NEAR(held, -c.load, 1e-3);
    }
}

namespace {

// A bolt whose head lies on the face x = 1 of cube A (element 1, face 4) and
// whose nut lies on the face x = 2 of cube B (element 2, face 2): ".SL2"
// lists each face under its own surface id. Both faces are made irregular
// (node 8 and node 15 moved) so that the bolt builder finds a second
// reference node off the line through the first and the leg point. The
// model reader generates the two leg nodes 17 and 18 after the 16 nodes.
std::string bolt_model(double preload, int solver_option = 0, int kind = 9) {
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
      << "control SOLVER_OPTION " << solver_option << "\n"
      << "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
      << "material 1 ex=" << E << " nuxy=0.0\ngroup 1 45\n"
      << "brick 1 1 1 1 0  0 0 0  1 1 1  1 1 1\n"
      << "brick 9 2 1 1 0  2 0 0  1 1 1  1 1 1\n"
      << "node 8 1 1.3 1.2\nnode 15 2 1.2 1.3\n"
      << "generated-node 17 6\ngenerated-node 18 6\n";
    for (int n = 1; n <= 8; ++n) m << "restraint " << n << " 111\n";
    for (int n = 9; n <= 16; ++n) m << "restraint " << n << " 110\n";
    for (const int n : {9, 11, 13, 15}) m << "force " << n << " 1 " << F / 4 << "\n";
    // Items 65 (pins: the centres are given), 66-71 the leg points (a pin's
    // rotation centres), 73 the preload, 74, 75, 85 the bolt's
    // modulus, Poisson's ratio and expansion, 76 its diameter, 78 its id,
    // 122/123 and 222/223 the list counts and surface ids of head and nut.
    m << "item SL1 1\nword SL1 1 1 " << kind << "\nword SL1 1 64 1\n"
      << "word SL1 1 65 f:1 f:0.5 f:0.5 f:2 f:0.5 f:0.5\n"
      << "word SL1 1 72 f:" << preload << " f:200000 f:0.3 f:0.2\n"
      << "word SL1 1 77 5\nword SL1 1 84 f:0\n"
      << "word SL1 1 121 1 1\nword SL1 1 221 1 2\n"
      << "item SL2 1\nword SL2 1 12 1 4\nword SL2 1 21 1\n"
      << "item SL2 2\nword SL2 2 12 2 2\nword SL2 2 21 2\n";
    return m.str();
}

} // namespace

// The bolt alone holds cube B against F: cube A carries F, and the force the
// bolt reports (its axial force along its axis plus its shear across it, as
// ".CNT" stores them) has F as its component along x. The iterative solver
// gives the direct solver's displacements. (A preload needs parts the bolt
// clamps: the preload tests below.)
TEST_F(ConnectorProcess, BoltHoldsTheLoadedCube) {
    struct Case {
        const char* name;
        double preload;
        int solver_option;  // 0 sparse direct, 2 iterative
    } cases[] = {{"direct solver", 0, 0}, {"iterative solver", 0, 2}};
    double u_without = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double preload = c.preload;
        const Run r = run(bolt_model(preload, c.solver_option));
        EXPECT_EQ(r.exit_code, 1) << r.err;
        ASSERT_EQ(r.disp.size(), 16u) << r.err << r.out;
        double held = 0;
        for (int n = 1; n <= 8; ++n) held += r.reaction.at(n)[0];
        EXPECT_NEAR(held, -F, 1e-3);
        ASSERT_NE(r.out.find("  1  Bolt   Axial="), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  Bending ="), std::string::npos);
        ASSERT_GE(r.cnt.size(), 80u + 240u);
        EXPECT_EQ(common::get_i32(&r.cnt[80]), 9);
        EXPECT_EQ(common::get_i32(&r.cnt[84]), 1);
        EXPECT_EQ(common::get_i32(&r.cnt[80 + 76]), 5);
        const auto word = [&](int k) { return static_cast<double>(common::get_f32(&r.cnt[80 + 4 * static_cast<std::size_t>(k)])); };
        const double axial = word(6), shear = word(7);
        EXPECT_GT(axial, 0.0);
        EXPECT_NEAR(-(axial * word(10) + shear * word(13)), F, 1e-4 * F);
        // The printed axial force is the stored one.
        EXPECT_NEAR(reported(r.out, "  1  Bolt   Axial="), axial, 1e-5 * axial);
        if (c.solver_option == 2) EXPECT_NEAR(r.disp.at(9)[0], u_without, 1e-5 * u_without);
        else u_without = r.disp.at(9)[0];
    }
}

// A spring with an initial (tensile) force F0 = 40 holds cube B against
// F = 100: it stretches by (F - F0) / k and transmits F, in small- and in
// large-displacement groups (the initial force acts once: through a load in
// the one, through the initial strain in the other).
TEST_F(ConnectorProcess, PreloadedSpringTransmitsTheLoad) {
    constexpr double k = 500, F0 = 40;
    for (const int large : {0, 1}) {
        SCOPED_TRACE(large != 0 ? "large displacements" : "small displacements");
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
          << "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
          << "material 1 ex=" << E << " nuxy=0.0\nmaterial 2 ex=1e9 nuxy=0.0\n"
          << "group 1 45\n"
          << "brick 1 1 1 1 0  0 0 0  1 1 1  1 1 1\n"
          << "brick 9 2 1 2 0  2 0 0  1 1 1  1 1 1\n";
        for (int n = 1; n <= 8; ++n) m << "restraint " << n << " 111\n";
        for (int n = 9; n <= 16; ++n) m << "restraint " << n << " 110\n";
        // The generated spring group takes large displacements when any group
        // of the model does: here a truss group between two held nodes.
        if (large != 0) m << "group 3 8 0 0 0 0 0 1\nreal 1 3 1.0\nelement 5 3 1 1 1 2\n";
        m << "force 9 1 " << F << "\n" << condition(1, 16, {1, 0, 0}, {2, 0, 0}, k, 0, 0, F0);
        const Run r = run(m.str());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        ASSERT_EQ(r.disp.size(), 16u) << r.err << r.out;
        const double u = (F - F0) / k;
        for (int n = 9; n <= 16; ++n) EXPECT_NEAR(r.disp.at(n)[0], u, 1e-4 * u) << n;
        double held = 0;
        for (int n = 1; n <= 8; ++n) held += r.reaction.at(n)[0];
        EXPECT_NEAR(held, -F, 1e-2);
        EXPECT_NEAR(reported(r.out, "  1 Spring  Axial="), F, 1e-3 * F);
        ASSERT_GE(r.cnt.size(), 80u + 240u);
        EXPECT_NEAR(common::get_f32(&r.cnt[80 + 24]), F, 1e-3 * F);
    }
}

// A run of two steps (F applied in halves) stores two steps in ".CNT": the
// first in the connector block (F / 2 at time 0.5), the second as a record
// of 20 words after the blocks (F at time 1); the report heads each step.
TEST_F(ConnectorProcess, ConnectorResultsOfTwoSteps) {
    std::string model = ConnectorModel{}.text();
    const std::string one = "control input_increment 1.0";
    model.replace(model.find(one), one.size(), "control input_increment 0.5\ncontrol output_step_ranges 1 1 2 1");
    const Run r = run(model);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find(" Reaction Forces for Connectors (Step    1):"), std::string::npos);
    EXPECT_NE(r.out.find(" Reaction Forces for Connectors (Step    2):"), std::string::npos);
    EXPECT_NEAR(reported(r.out, "  1 Spring  Axial="), F, 1e-4 * F);
    ASSERT_EQ(r.cnt.size(), 80u + 240u + 80u);
    EXPECT_EQ(common::get_i32(&r.cnt[12]), 2);
    EXPECT_NEAR(common::get_f32(&r.cnt[80 + 24]), F / 2, 1e-4 * F);
    EXPECT_FLOAT_EQ(common::get_f32(&r.cnt[80 + 236]), 0.5f);
    const std::size_t step2 = 80 + 240;
    EXPECT_EQ(common::get_i32(&r.cnt[step2]), 16);
    EXPECT_EQ(common::get_i32(&r.cnt[step2 + 4]), 1);
    EXPECT_NEAR(common::get_f32(&r.cnt[step2 + 24]), F, 1e-4 * F);
    EXPECT_FLOAT_EQ(common::get_f32(&r.cnt[step2 + 76]), 1.0f);
}

// A spring between the two face centres with a torsional value k114 = 100
// (and a shear value, which holds B across the axis) twists with the stiff
// cube B under a torque T = 20 about the spring's axis: B, held along x only,
// turns by T / k114 about the axis through the face centres, and the report
// gives T as the spring's torsional value. The face end has no rotational
// degrees of freedom: its rotation comes from the face's displacements.
TEST_F(ConnectorProcess, SpringTwistsWithItsTorsionalStiffness) {
    constexpr double kr = 100, f = 10, T = 2 * f;
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
      << "material 1 ex=" << E << " nuxy=0.0\nmaterial 2 ex=1e9 nuxy=0.0\ngroup 1 45\n"
      << "brick 1 1 1 1 0  0 0 0  1 1 1  1 1 1\n"
      << "brick 9 2 1 2 0  2 0 0  1 1 1  1 1 1\n";
    for (int n = 1; n <= 8; ++n) m << "restraint " << n << " 111\n";
    for (int n = 9; n <= 16; ++n) m << "restraint " << n << " 1\n";
    // Tangential forces f (r_y, r_z) -> f (-r_z, r_y) at the far face's
    // corners, r from the axis: a couple of 2 f about +x.
    const std::map<int, std::array<double, 2>> corners = {
        {10, {-0.5, -0.5}}, {12, {0.5, -0.5}}, {14, {-0.5, 0.5}}, {16, {0.5, 0.5}}};
    for (const auto& [n, r] : corners)
        m << "force " << n << " 2 " << -f * r[1] << "\nforce " << n << " 3 " << f * r[0] << "\n";
    m << condition(1, 16, {1, 0.5, 0.5}, {2, 0.5, 0.5}, 500, 250, 0, 0, kr);
    const Run r = run(m.str());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    ASSERT_EQ(r.disp.size(), 16u) << r.err << r.out;
    const double theta = T / kr;
    for (const auto& [n, rr] : corners) {
        EXPECT_NEAR(r.disp.at(n)[1], -theta * rr[1], 1e-5 * theta) << n;
        EXPECT_NEAR(r.disp.at(n)[2], theta * rr[0], 1e-5 * theta) << n;
    }
    EXPECT_NEAR(reported(r.out, "Torsional="), T, 1e-4 * T);
    ASSERT_GE(r.cnt.size(), 80u + 240u);
    EXPECT_NEAR(common::get_f32(&r.cnt[80 + 32]), T, 1e-4 * T);
}

// Two springs in a chain between the centres of three triangular shells (a
// positive torsional value makes the builder look at the shells: type code
// 34, six DOFs per node slot): plate 0 (x = 0) held, plates 1 and 2 (x = 1,
// 2) free along x only, plate 2 pulled by F shared by its three nodes. The
// plates move as rigid bodies, plate 1 by F / k1 and plate 2 by
// F / k1 + F / k2; plates 1 and 2 are joined by nothing but the second
// spring. Each spring reports F. With the sparse direct, skyline and
// iterative solvers.
TEST_F(ConnectorProcess, SpringsBetweenShellFaces) {
    constexpr double k1 = 500, k2 = 250;
    for (const int solver_option : {0, 3, 2}) {
        SCOPED_TRACE(solver_option);
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        std::ostringstream m;
        m.precision(9);
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
          << "control SOLVER_OPTION " << solver_option << "\n"
          << "material 1 ex=" << E << " nuxy=0.0\ngroup 1 43\nreal 1 1 0.1\n";
        for (int p = 0; p < 3; ++p) {
            const int n = 3 * p + 1;
            m << "node " << n << " " << p << " 0 0\nnode " << n + 1 << " " << p << " 1 0\nnode " << n + 2 << " " << p
              << " 0 1\nelement " << p + 1 << " 1 1 1 " << n << " " << n + 1 << " " << n + 2 << "\n";
            for (int k = n; k < n + 3; ++k) m << "restraint " << k << (p == 0 ? " 111111\n" : " 111110\n");
        }
        for (int n = 7; n <= 9; ++n) m << "force " << n << " 1 " << F / 3 << "\n";
        const float third = 1.0f / 3.0f;
        m << condition(1, 16, {0, third, third}, {1, third, third}, k1, 0, 0, 0, 1)
          << condition(2, 16, {1, third, third}, {2, third, third}, k2, 0, 0, 0, 1);
        write_file("m.model", m.str());
        auto made = testsupport::run_program("make-model", {(dir() / "m.model").string(), "m"}, options());
        ASSERT_EQ(made.exit_code, 0) << made.err;
        common::ByteWriter fbd;
        fbd.i32(0);
        fbd.i32(3);
        fbd.zeros(76);
        for (std::int32_t p = 0; p < 3; ++p) {
            fbd.i32(p + 1);
            fbd.i32(0);
            fbd.i32(3);
            for (std::int32_t k = 1; k <= 3; ++k) fbd.i32(3 * p + k);
            fbd.zeros(80 - 24);
        }
        write_file("m.FBD", fbd.take());
        const auto r = testsupport::run_program("NOLVA", {"-batch", "m"}, options());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const std::string out = read_file("m.OUT");
        EXPECT_EQ(out.find("Element type is not supproted"), std::string::npos);
        const auto table = out.rfind(" D i s p l a c e m e n t s");
        ASSERT_NE(table, std::string::npos) << r.err << out;
        for (int n = 4; n <= 9; ++n) {
            const double u = n <= 6 ? F / k1 : F / k1 + F / k2;
            const std::string key = "\n      " + std::to_string(n) + "  ";
            const auto at = out.find(key, table);
            ASSERT_NE(at, std::string::npos) << out;
            EXPECT_NEAR(std::stod(out.substr(at + key.size(), 12)), u, 1e-4 * u) << n;
        }
        EXPECT_NEAR(reported(out, "  1 Spring  Axial="), F, 1e-4 * F);
        EXPECT_NEAR(reported(out, "  2 Spring  Axial="), F, 1e-4 * F);
    }
}

// A rigid pin (kind 7) between the same faces, its rotation centres on the
// x axis through the face centres: it holds cube B against F with the axial
// force F along -x in the report and ".CNT", and cube A carries F.
TEST_F(ConnectorProcess, PinHoldsTheLoadedCube) {
    const Run r = run(bolt_model(0, 0, 7));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    ASSERT_EQ(r.disp.size(), 16u) << r.err << r.out;
    double held = 0;
    for (int n = 1; n <= 8; ++n) held += r.reaction.at(n)[0];
    EXPECT_NEAR(held, -F, 1e-3);
    EXPECT_NEAR(reported(r.out, "  1   Pin   Axial="), F, 1e-4 * F);
    EXPECT_NE(r.out.find("  -1.0000, 0.0000, 0.0000\n"), std::string::npos) << r.out;
    ASSERT_GE(r.cnt.size(), 80u + 240u);
    EXPECT_EQ(common::get_i32(&r.cnt[80]), 7);
    EXPECT_NEAR(common::get_f32(&r.cnt[80 + 24]), F, 1e-4 * F);
}
