// Model data of the deck: heading, nodes, elements, sections and the
// independent check of nodes and connectivity by a small deck reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/run_program.h"
#include "tests/translators/abaqus/deck_support.h"
#include "modeldb/record_store.h"
#include "tools/modelwriter/model_text.h"

namespace abaqustest {
namespace {

std::string dump(const DeckRun& d) { return "deck:\n" + d.text; }

// A block of 2 x 1 x 1 eight-node solids: nodes 1-12, elements 1-2.
const char* const kBrick = R"(
mas 1 1 84 101 83 84 124
mas 5 7 0
group 1 45
brick 1 1 1 1 0  0 0 0  2 1 1  2 1 1
material 1 ex=2.0e5 nuxy=0.3
)";

class ModelData : public DeckTest {};

TEST_F(ModelData, BrickModelReadsBackAsWritten) {
    const DeckRun d = run(kBrick);
    ASSERT_GE(d.lines.size(), 5u) << d.message << dump(d);
    EXPECT_EQ(d.lines[0], "** Output from VLM2ABQ translator version 2010  ");
    EXPECT_EQ(d.lines[1], "*HEADING");
    EXPECT_EQ(d.lines[2], "TeST");
    // The independent reader: nodes and connectivity from the deck text.
    const std::string script = std::string(TARNVALE_SOURCE_DIR) + "/tests/translators/abaqus/read_deck.py";
    const auto r = testsupport::run_program(PYTHON3_EXECUTABLE, {script, (dir() / "out.INP").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::map<int, std::array<double, 3>> nodes;
    std::map<int, std::vector<int>> elements;
    std::istringstream in(r.out);
    for (std::string kind; in >> kind;) {
        int label;
        in >> label;
        if (kind == "N") {
            auto& x = nodes[label];
            in >> x[0] >> x[1] >> x[2];
        } else {
            std::string rest;
            std::getline(in, rest);
            std::istringstream ns(rest);
            for (int n; ns >> n;) elements[label].push_back(n);
        }
    }
    // The brick lays nodes x fastest, then y, then z: node = 1 + i + 3 j + 6 k.
    ASSERT_EQ(nodes.size(), 12u) << dump(d);
    for (int k = 0; k <= 1; ++k)
        for (int j = 0; j <= 1; ++j)
            for (int i = 0; i <= 2; ++i) {
                const auto& x = nodes.at(1 + i + 3 * j + 6 * k);
                EXPECT_DOUBLE_EQ(x[0], i);
                EXPECT_DOUBLE_EQ(x[1], j * 0.5 * 2);
                EXPECT_DOUBLE_EQ(x[2], k);
            }
    ASSERT_EQ(elements.size(), 2u) << dump(d);
    for (const auto& [label, conn] : elements) {
        ASSERT_EQ(conn.size(), 8u);
        // The deck's hexahedron: nodes 1-4 on the lower face, 5-8 above
        // them, each at the corners of one cell.
        double volume_check = 0;
        for (int n : conn) volume_check += nodes.at(n)[2];
        EXPECT_DOUBLE_EQ(volume_check, 4.0) << "four upper and four lower nodes";
        for (int q = 0; q < 4; ++q) EXPECT_EQ(conn[static_cast<std::size_t>(q + 4)], conn[static_cast<std::size_t>(q)] + 6);
        // Its Jacobian at the centre with the deck's corner coordinates
        // (xi, eta, zeta) = (-1,-1,-1), (1,-1,-1), (1,1,-1), (-1,1,-1), then
        // the same at zeta = 1: positive for an element that is not turned
        // inside out.
        static constexpr int xi[8] = {-1, 1, 1, -1, -1, 1, 1, -1}, eta[8] = {-1, -1, 1, 1, -1, -1, 1, 1},
                             zeta[8] = {-1, -1, -1, -1, 1, 1, 1, 1};
        double J[3][3] = {};
        for (int a = 0; a < 8; ++a)
            for (int c = 0; c < 3; ++c) {
                const double x = nodes.at(conn[static_cast<std::size_t>(a)])[static_cast<std::size_t>(c)];
                J[0][c] += 0.125 * xi[a] * x;
                J[1][c] += 0.125 * eta[a] * x;
                J[2][c] += 0.125 * zeta[a] * x;
            }
        const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) - J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                           J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
        EXPECT_NEAR(det, 0.125, 1e-12) << "element " << label << " (a 1 x 1 x 1 cell)";
    }
    EXPECT_EQ(count(d, "*ELEMENT,TYPE=C3D8I,ELSET=PART1_EG1"), 1) << dump(d);
    EXPECT_NE(index_of(d, "*SOLID SECTION,ELSET=PART1_EG1,MATERIAL=MAT1, ORIENTATION=RECT1"), -1) << dump(d);
    EXPECT_NE(index_of(d, "*MATERIAL,NAME=MAT1"), -1);
}

// Unit cube in the brick's node order (1-4 at z = 1), and spare nodes 9-20.
std::string cube_nodes() {
    std::string s = "node 1 1 1 1\nnode 2 0 1 1\nnode 3 0 0 1\nnode 4 1 0 1\n"
                    "node 5 1 1 0\nnode 6 0 1 0\nnode 7 0 0 0\nnode 8 1 0 0\n";
    for (int k = 9; k <= 20; ++k) s += "node " + std::to_string(k) + " " + std::to_string(k) + " 5 7\n";
    return s;
}

std::string element_nodes(int n) {
    std::string s;
    for (int k = 1; k <= n; ++k) s += " " + std::to_string(k);
    return s;
}

TEST_F(ModelData, ElementNamesFollowTypeOptionsNodesAndAnalysis) {
    struct Case {
        const char* group;  // library and options 1..
        int nodes;
        const char* analysis;  // extra description lines
        const char* header;    // expected element header, or "" when none
        int written_nodes;
        const char* node_list = nullptr;  // instead of nodes 1..n
    };
    const Case cases[] = {
        // The solid's formulation by its integration option (word 3), material
        // option (word 6), geometric word (7) and creep word (9), whatever
        // the analysis kind.
        {"45 0 0", 8, "mas 5 7 0", "*ELEMENT,TYPE=C3D8I,ELSET=PART1_EG1", 8},
        {"45 0 1", 8, "mas 5 7 0\nrestraint 20 0\nword .DSP 20 11 1", "*ELEMENT,TYPE=C3D8I,ELSET=PART1_EG1", 8},
        {"45 0 0 0 0 1", 8, "mas 5 7 4", "*ELEMENT,TYPE=C3D8,ELSET=PART1_EG1", 8},
        // A total Lagrangian elastic group keeps the assumed-stress element.
        {"45 0 0 0 0 0 2", 8, "mas 5 7 0", "*ELEMENT,TYPE=C3D8I,ELSET=PART1_EG1", 8},
        {"45 0 0 0 0 0 0 0 1", 8, "mas 5 7 0", "*ELEMENT,TYPE=C3D8,ELSET=PART1_EG1", 8},
        // Option 1 asks for it, but a nonlinear material or creep is integrated fully.
        {"45 0 1 0 0 1", 8, "mas 5 7 0", "*ELEMENT,TYPE=C3D8,ELSET=PART1_EG1", 8},
        {"45 0 1 0 0 0 0 0 1", 8, "mas 5 7 0", "*ELEMENT,TYPE=C3D8,ELSET=PART1_EG1", 8},
        {"45 0 2", 8, "mas 5 7 0", "*ELEMENT,TYPE=C3D8,ELSET=PART1_EG1", 8},
        {"45 0 3", 8, "mas 5 7 0", "*ELEMENT,TYPE=C3D8H,ELSET=PART1_EG1", 8},
        {"45 0 0", 20, "mas 5 7 4", "*ELEMENT,TYPE=C3D20R,ELSET=PART1_EG1", 20},
        {"45 0 1", 20, "mas 5 7 4", "*ELEMENT,TYPE=C3D20,ELSET=PART1_EG1", 20},
        {"45 0 3", 20, "mas 5 7 0", "*ELEMENT,TYPE=C3D20H,ELSET=PART1_EG1", 20},
        {"46 0 2", 20, "mas 5 7 0", "*ELEMENT,TYPE=C3D20,ELSET=PART1_EG1", 20},
        {"2 0 0 1", 3, "mas 5 7 0", "*ELEMENT,TYPE=CAX3,ELSET=PART1_EG1", 3},
        {"2 0 0 0", 5, "mas 5 7 0", "*ELEMENT,TYPE=CPS3,ELSET=PART1_EG1", 3},
        // Plane elements by their integration option (word 3) and kind (word 4).
        {"42 0 0 0", 8, "mas 5 7 0", "*ELEMENT,TYPE=CPS8R,ELSET=PART1_EG1", 8},
        {"42 0 0 1", 8, "mas 5 7 4", "*ELEMENT,TYPE=CAX8R,ELSET=PART1_EG1", 8},
        {"42 0 2 2", 8, "mas 5 7 0", "*ELEMENT,TYPE=CPE8,ELSET=PART1_EG1", 8},
        {"42 0 3 2", 8, "mas 5 7 0", "*ELEMENT,TYPE=CPE8H,ELSET=PART1_EG1", 8},
        {"42 0 0 0", 4, "mas 5 7 4\nrestraint 20 0\nword .DSP 20 11 1", "*ELEMENT,TYPE=CPS4I,ELSET=PART1_EG1", 4},
        {"42 0 1 1", 4, "mas 5 7 0", "*ELEMENT,TYPE=CAX4I,ELSET=PART1_EG1", 4},
        {"42 0 2 0", 4, "mas 5 7 0", "*ELEMENT,TYPE=CPS4,ELSET=PART1_EG1", 4},
        {"42 0 4 1", 4, "mas 5 7 0", "*ELEMENT,TYPE=CAX4H,ELSET=PART1_EG1", 4},
        {"4", 3, "mas 5 7 0", "*ELEMENT,TYPE=B31,ELSET=PART1_EG1", 2},
        {"1", 2, "mas 5 7 4", "*ELEMENT,TYPE=T2D2H,ELSET=PART1_EG1", 2},
        {"8", 2, "mas 5 7 0", "*ELEMENT,TYPE=T3D2,ELSET=PART1_EG1", 2},
        {"92 0 1", 10, "mas 5 7 0", "*ELEMENT,TYPE=C3D10H,ELSET=PART1_EG1", 10, " 1 2 3 5 9 10 11 12 13 14"},
        {"92 0 1", 10, "mas 5 7 0", "", 0},  // nodes 1-4 lie in one plane: dropped
        {"93", 8, "mas 5 7 0", "*ELEMENT,TYPE=CAX8,ELSET=PART1_EG1", 8},
        {"44", 4, "mas 5 7 2", "*ELEMENT,TYPE=S4,ELSET=PART1_EG1", 4},
        {"44", 4, "mas 5 7 0\nrestraint 20 0\nword .DSP 20 11 1", "*ELEMENT,TYPE=S4,ELSET=PART1_EG1", 4},
        {"91 1", 9, "mas 5 7 -1", "*ELEMENT,TYPE=DS8,ELSET=PART1_EG1", 8},
        {"38 0 0 0 1 2", 2, "mas 5 7 -1", "*ELEMENT,TYPE=INTER2T,ELSET=PART1_EG1", 2},
        {"45 0 0", 8, "mas 5 7 3", "*ELEMENT,TYPE=,ELSET=PART1_EG1", 8},
        {"28", 2, "mas 5 7 0", "", 0},
        {"37 0 0 0 1", 2, "mas 5 7 0", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " / " + c.analysis);
        TearDown();
        SetUp();
        const DeckRun d = run(cube_nodes() + "group 1 " + c.group + "\nelement 1 1 0 0" + (c.node_list ? std::string(c.node_list) : element_nodes(c.nodes)) +
                              "\n" + c.analysis + "\n");
        const auto block_lines = block(d, c.header);
        if (*c.header == '\0') {
            for (const auto& l : d.lines) EXPECT_EQ(l.rfind("*ELEMENT", 0), std::string::npos) << dump(d);
            continue;
        }
        ASSERT_GE(block_lines.size(), 2u) << dump(d);
        std::string data;
        for (std::size_t k = 1; k < block_lines.size(); ++k) data += block_lines[k];
        int commas = 0;
        for (char ch : data) commas += ch == ',';
        // n nodes: one comma before each node, one more after node 15 and after each node from 16.
        const int expected = c.written_nodes <= 15 ? c.written_nodes : 15 + 1 + (c.written_nodes - 15);
        EXPECT_EQ(commas, expected) << dump(d);
    }
}

// The model's nodes 1-4 and their edges' midside nodes 9-12 lie on the face
// t = +1, which is the deck's upper face (nodes 5-8, midside nodes 13-16).
TEST_F(ModelData, TwentyNodeElementTakesTwoLinesEndingInCommas) {
    const DeckRun d = run(cube_nodes() + "group 1 45 0 0\nelement 1 1 0 0" + element_nodes(20) + "\nmas 5 7 0\n");
    const auto b = block(d, "*ELEMENT,TYPE=C3D20R,ELSET=PART1_EG1");
    ASSERT_EQ(b.size(), 3u) << dump(d);
    EXPECT_EQ(b[1], "1,5,6,7,8,1,2,3,4,13,14,15,16,9,10,11,");
    EXPECT_EQ(b[2], "12,17,18,19,20,");
}

TEST_F(ModelData, ClockwiseTriangleIsReversedAndTheModelStaysUnchanged) {
    const std::string description = "node 1 0 0 0\nnode 2 0 1 0\nnode 3 1 0 0\nnode 4 0 0.5 0\nnode 5 0.5 0.5 0\n"
                                    "node 6 0.5 0 0\ngroup 1 2\nelement 1 1 0 0 1 2 3 4 5 6\nmas 5 7 0\n"
                                    "mas 3 8 1000\nmas 3 9 5000\n";
    std::istringstream in(description);
    const auto model = modelwriter::parse_model_text(in, "model");
    model.db.write(dir() / "model");
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const auto& e : std::filesystem::directory_iterator(dir()))
        before[e.path().filename().string()] = read_bytes(e.path().filename());
    const DeckRun d = run(description);
    const auto b = block(d, "*ELEMENT,TYPE=CPS6,ELSET=PART1_EG1");
    ASSERT_EQ(b.size(), 2u) << dump(d);
    // Offsets from .MAS: nodes + 1000, elements + 5000; nodes 1, 3, 2 and 6, 5, 4.
    EXPECT_EQ(b[1], "5001,1001,1003,1002,1006,1005,1004");
    for (const auto& [name, bytes] : before) EXPECT_EQ(read_bytes(name), bytes) << name << " changed";
    for (const auto& e : std::filesystem::directory_iterator(dir())) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(before.count(name) || name == "out.INP") << "new file " << name;
    }
}

// A point mass lumps its real constants on the node's degrees of freedom,
// each in its own direction: masses 1-3 on x, y, z, inertias 4-6 on the
// rotations.
TEST_F(ModelData, PointMassWithInertiaGetsMassAndRotaryElements) {
    const DeckRun d = run("node 1 0 0 0\nnode 2 1 0 0\ngroup 1 21\nreal 1 1 0 0 5 1 2 3\n"
                          "element 1 1 0 1 1\nelement 2 1 0 1 2\nmas 5 7 0\n");
    EXPECT_EQ(block(d, "*ELEMENT,TYPE=MASS,ELSET=PART1_EG1"),
              (std::vector<std::string>{"*ELEMENT,TYPE=MASS,ELSET=PART1_EG1", "1,1", "2,2"})) << dump(d);
    // Numbered after the highest element, in the set of the same number.
    EXPECT_EQ(block(d, "*ELEMENT,TYPE=ROTARYI,ELSET=PART1_ROTI1"),
              (std::vector<std::string>{"*ELEMENT,TYPE=ROTARYI,ELSET=PART1_ROTI1", "3,1", "4,2"})) << dump(d);
    // The mass along z only.
    EXPECT_EQ(block(d, "*MASS,ELSET=PART1_EG1,TYPE=ANISOTROPIC"),
              (std::vector<std::string>{"*MASS,ELSET=PART1_EG1,TYPE=ANISOTROPIC",
                                        "0.0000,0.0000,0.0000,0.0000,0.0000,5.0000,"}))
        << dump(d);
    EXPECT_EQ(block(d, "*ROTARY INERTIA,ELSET=PART1_ROTI1"),
              (std::vector<std::string>{"*ROTARY INERTIA,ELSET=PART1_ROTI1", "1.0000,2.0000,3.0000,"}));
    for (const auto& l : d.lines) EXPECT_EQ(l.find("ORIM"), std::string::npos) << dump(d);
    // The same mass in every direction is the isotropic mass.
    TearDown();
    SetUp();
    const DeckRun e = run("node 1 0 0 0\ngroup 1 21\nreal 1 1 2.5 2.5 2.5\nelement 1 1 0 1 1\nmas 5 7 0\n");
    EXPECT_EQ(block(e, "*MASS,ELSET=PART1_EG1"), (std::vector<std::string>{"*MASS,ELSET=PART1_EG1", "2.5000,"}))
        << dump(e);
}

TEST_F(ModelData, NodesInACylindricalSystemGetTheirOwnBlockAndTransform) {
    // System 1 cylindrical at (1, 2, 3) with the global axes; node 2 restrained in it.
    const DeckRun d = run("csys 1 3 1 0 0 0 1 0 0 0 1 1 2 3\nnode 1 0 0 0\nnode 2 5 2 3\nnode 3 7 0 0\n"
                          "restraint 2 1 csys=1\nmas 5 7 0\n");
    EXPECT_EQ(block(d, "*NODE, NSET=NSET1").size(), 3u) << dump(d);
    EXPECT_EQ(block(d, "*NODE, NSET=NSET2"),
              (std::vector<std::string>{"*NODE, NSET=NSET2", "2,5.000000000,2.000000000,3.000000000"})) << dump(d);
    EXPECT_EQ(block(d, "*TRANSFORM,TYPE=C,NSET=NSET2"),
              (std::vector<std::string>{"*TRANSFORM,TYPE=C,NSET=NSET2",
                                        "0.1000E+01,0.2000E+01,0.3000E+01,0.1000E+01,0.2000E+01,0.4000E+01,"}));
}

TEST_F(ModelData, RestraintOnTheAxisOfACylindricalSystem) {
    // Node 1 on the axis fixed in all directions: global. Node 2 on the axis
    // with 11111: digits 1, 2, 4, 5 cleared, leaving 100 (z), written in its system.
    const DeckRun d = run("csys 1 3 1 0 0 0 1 0 0 0 1 0 0 0\nnode 1 0 0 1\nnode 2 0 0 2\nnode 3 1 0 0\n"
                          "group 1 8\nelement 1 1 0 0 1 2\nelement 2 1 0 0 2 3\n"
                          "restraint 1 111111 csys=1\nrestraint 2 11111 csys=1\nmas 5 7 0\nmas 23 1 1\n");
    EXPECT_EQ(block(d, "*NODE, NSET=NSET1").size(), 3u) << "nodes 1 and 3 global" << dump(d);
    EXPECT_NE(index_of(d, "*TRANSFORM,TYPE=C,NSET=NSET2"), -1) << dump(d);
    // Element type 8 makes digits 1-3 active at nodes 1, 2 and 3.
    EXPECT_NE(index_of(d, "ASSEMBLY.BC_NSET1,1,1"), -1) << dump(d);
    EXPECT_NE(index_of(d, "ASSEMBLY.BC_NSET2,3,3"), -1) << dump(d);
    EXPECT_EQ(index_of(d, "ASSEMBLY.BC_NSET2,1,1"), -1) << dump(d);
}

TEST_F(ModelData, SectionsOfPlaneCompositeBeamAndGapGroups) {
    const DeckRun d = run(
        "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
        "group 1 2\ngroup 2 2 0 0 1\ngroup 3 54 0 2\ngroup 4 3\n"
        "real 1 1 0\nreal 2 3 0 0 0.1 3 0 0.2 4 45\nreal 3 4 2 1.5 0\n"
        "element 1 1 1 1 1 2 3\nelement 2 2 1 1 1 2 3\nelement 3 3 0 2 1 2 3 4\nelement 4 4 1 3 1 2\n"
        "material 1 ex=1\nmas 5 7 0\n");
    // Plane set with zero thickness: no data line; axisymmetric set: none either.
    EXPECT_EQ(block(d, "*SOLID SECTION,ELSET=PART1_EG1,MATERIAL=MAT1, ORIENTATION=RECT1").size(), 1u) << dump(d);
    EXPECT_EQ(block(d, "*SOLID SECTION,ELSET=PART1_EG2,MATERIAL=MAT1, ORIENTATION=RECT1").size(), 1u) << dump(d);
    EXPECT_EQ(block(d, "*SHELL SECTION,ELSET=PART1_EG3,COMPOSITE"),
              (std::vector<std::string>{"*SHELL SECTION,ELSET=PART1_EG3,COMPOSITE", "0.100000E+00,,MAT3",
                                        "0.200000E+00,,MAT4,LAYER1"})) << dump(d);
    // Plane beam with A = 2, I = 1.5: rectangle of height 3 and width 2/3.
    EXPECT_EQ(block(d, "*BEAM SECTION,SECTION=RECT,ELSET=PART1_EG4,MATERIAL=MAT1"),
              (std::vector<std::string>{"*BEAM SECTION,SECTION=RECT,ELSET=PART1_EG4,MATERIAL=MAT1",
                                        "0.666667E+00,0.300000E+01"})) << dump(d);
    // The layer angle asks for its orientation once, before the section.
    EXPECT_EQ(count(d, "*ORIENTATION,NAME=LAYER1,SYSTEM=R"), 1) << dump(d);
    EXPECT_LT(index_of(d, "*ORIENTATION,NAME=LAYER1,SYSTEM=R"), index_of(d, "*SHELL SECTION,ELSET=PART1_EG3,COMPOSITE"));
}

// Space beams are two-node B31 elements whose section carries the model's
// area, moments and torsion constant (real constants 1, 2 = Iyy, 3 = Izz and
// 8 = J; the deck's axis 1 is the solver's -z, axis 2 its y, so I11 = Izz):
// - a cantilever along x of a 100 (y) x 50 (z) rectangle, its torsion
//   constant Saint-Venant's: a RECT 50 x 100 whose first axis is -z;
// - a plane frame in x-z (two columns and a beam) with A = 5000, Iyy = 4e7,
//   Izz = 1.5e7 and no J (the solver takes Iyy + Izz), which no rectangle
//   or box has: ABAQUS's general section with exactly these constants, the
//   frame's one first-axis direction (the mean of the elements' -z, normal
//   to their common y), a normal y at both nodes of each element, and a
//   notice naming the group, since CalculiX cannot read it.
TEST_F(ModelData, SpaceBeamSectionsCarryTheModelsConstants) {
    const DeckRun rect = run("node 1 0 0 0\nnode 2 1000 0 0\nnode 3 2000 0 0\ngroup 1 4\n"
                             "real 1 1 5000 1041666.67 4166666.67 100 50 0 0 2858521.66\n"
                             "element 1 1 1 1 1 2\nelement 2 1 1 1 2 3\nmaterial 1 ex=2.0e5 nuxy=0.3\nmas 5 7 0\n");
    EXPECT_EQ(block(rect, "*ELEMENT,TYPE=B31,ELSET=PART1_EG1"),
              (std::vector<std::string>{"*ELEMENT,TYPE=B31,ELSET=PART1_EG1", "1,1,2", "2,2,3"}))
        << dump(rect);
    EXPECT_EQ(block(rect, "*BEAM SECTION,SECTION=RECT,ELSET=PART1_EG1,MATERIAL=MAT1"),
              (std::vector<std::string>{"*BEAM SECTION,SECTION=RECT,ELSET=PART1_EG1,MATERIAL=MAT1",
                                        "0.500000E+02,0.100000E+03",
                                        "0.000000E+00,0.000000E+00,-0.100000E+01,"}))
        << dump(rect);
    EXPECT_TRUE(rect.boxes.empty()) << rect.boxes.front();

    const DeckRun frame = run("node 1 0 0 0\nnode 2 0 0 3000\nnode 3 4000 0 3000\nnode 4 4000 0 0\ngroup 1 4\n"
                              "real 1 1 5000 4.0e7 1.5e7\nelement 1 1 1 1 1 2\nelement 2 1 1 1 2 3\n"
                              "element 3 1 1 1 4 3\nmaterial 1 ex=2.0e5 nuxy=0.3\nmas 5 7 0\n");
    EXPECT_EQ(block(frame, "*BEAM GENERAL SECTION,SECTION=GENERAL,ELSET=PART1_EG1"),
              (std::vector<std::string>{"*BEAM GENERAL SECTION,SECTION=GENERAL,ELSET=PART1_EG1",
                                        "0.500000E+04,0.150000E+08,0.000000E+00,0.400000E+08,0.550000E+08,",
                                        "0.894427E+00,0.000000E+00,-0.447214E+00,",
                                        "0.200000E+06,0.769231E+05,0.000000E+00,"}))
        << dump(frame);
    const std::vector<std::string> normals = block(frame, "*NORMAL");
    ASSERT_EQ(normals.size(), 7u) << dump(frame);
    for (std::size_t k = 1; k < normals.size(); ++k)
        EXPECT_EQ(normals[k].substr(normals[k].find(',', normals[k].find(',') + 1)),
                  ",0.000000E+00,0.100000E+01,0.000000E+00")
            << normals[k];
    ASSERT_EQ(frame.boxes.size(), 1u);
    EXPECT_NE(frame.boxes[0].find("Beam group 1: no rectangle or box has its area, moments and torsion constant"),
              std::string::npos)
        << frame.boxes[0];
}

// Two layered shells whose second layers lie at different angles, and a
// third that shares an angle with the first: one orientation per angle,
// each defined once inside the part before the first section that names it,
// each naming its own angle.
TEST_F(ModelData, LayersOfDifferentAnglesGetOrientationsOfTheirOwn) {
    const DeckRun d = run(
        "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
        "group 1 54 0 2\ngroup 2 54 0 2\ngroup 3 54 0 2\n"
        "real 1 1 0 0 0.1 1 0 0.1 1 30\nreal 2 2 0 0 0.1 1 0 0.1 1 -45\nreal 3 3 0 0 0.1 1 -45 0.1 1 30\n"
        "element 1 1 0 1 1 2 3 4\nelement 2 2 0 2 1 2 3 4\nelement 3 3 0 3 1 2 3 4\n"
        "material 1 ex=1\nmas 5 7 0\n");
    const auto layers = [&](int set) { return block(d, "*SHELL SECTION,ELSET=PART1_EG" + std::to_string(set) + ",COMPOSITE"); };
    EXPECT_EQ(layers(1), (std::vector<std::string>{"*SHELL SECTION,ELSET=PART1_EG1,COMPOSITE", "0.100000E+00,,MAT1",
                                                   "0.100000E+00,,MAT1,LAYER1"})) << dump(d);
    EXPECT_EQ(layers(2), (std::vector<std::string>{"*SHELL SECTION,ELSET=PART1_EG2,COMPOSITE", "0.100000E+00,,MAT1",
                                                   "0.100000E+00,,MAT1,LAYER2"})) << dump(d);
    EXPECT_EQ(layers(3), (std::vector<std::string>{"*SHELL SECTION,ELSET=PART1_EG3,COMPOSITE",
                                                   "0.100000E+00,,MAT1,LAYER2", "0.100000E+00,,MAT1,LAYER1"})) << dump(d);
    const struct {
        const char* name;
        const char* angle;
        int before_set;
    } expected[] = {{"LAYER1", "3,0.300000E+02", 1}, {"LAYER2", "3,-0.450000E+02", 2}};
    for (const auto& e : expected) {
        const std::string header = std::string("*ORIENTATION,NAME=") + e.name + ",SYSTEM=R";
        EXPECT_EQ(count(d, header), 1) << dump(d);
        const auto b = block(d, header);
        ASSERT_EQ(b.size(), 3u) << dump(d);
        EXPECT_EQ(b[2], e.angle) << dump(d);
        EXPECT_LT(index_of(d, header), index_of(d, layers(e.before_set)[0])) << dump(d);
        EXPECT_LT(index_of(d, header), index_of(d, "*END PART")) << dump(d);
    }
}

TEST_F(ModelData, NodeToNodeGapEndsTheTranslationAfterTheEarlierSections) {
    const DeckRun d = run("node 1 0 0 0\nnode 2 1 0 0\ngroup 1 8\ngroup 2 37\nreal 1 1 5\n"
                          "element 1 1 0 1 1 2\nelement 2 2 0 1 1 2\nmas 5 7 0\n");
    ASSERT_EQ(d.boxes.size(), 1u);
    EXPECT_EQ(d.boxes[0], "Conversion of node to node currently is not available\rTranslation terminated.");
    EXPECT_NE(index_of(d, "*SOLID SECTION,ELSET=PART1_EG1, ORIENTATION=RECT1"), -1) << dump(d);
    EXPECT_EQ(d.lines.back(), "5.0000,") << "the deck ends after the sections before the gap";
}

TEST_F(ModelData, InitialTemperaturesUniformOrPerNode) {
    const std::string base = "node 1 0 0 0\nnode 2 1 0 0\nnode 3 2 0 0\nmas 3 40 1\nmas 5 7 0\nfields .INI 30\n";
    {
        const DeckRun d = run(base + "word .INI 1 23 1 f:20\nword .INI 2 23 1 f:20\nword .INI 3 23 1 f:20\n");
        EXPECT_EQ(block(d, "*INITIAL CONDITIONS,TYPE=TEMPERATURE"),
                  (std::vector<std::string>{"*INITIAL CONDITIONS,TYPE=TEMPERATURE", "PART1-1.NSET1,20.000"}))
            << dump(d);
    }
    TearDown();
    SetUp();
    {
        const DeckRun d = run(base + "word .INI 1 23 1 f:20\nword .INI 2 23 1 f:30\nword .INI 3 23 0 f:20\n");
        EXPECT_EQ(block(d, "*INITIAL CONDITIONS,TYPE=TEMPERATURE"),
                  (std::vector<std::string>{"*INITIAL CONDITIONS,TYPE=TEMPERATURE", "PART1-1.1,20.000",
                                            "PART1-1.2,30.000"}))
            << dump(d);
    }
}

TEST_F(ModelData, ProblemPickedAfterRetryTakesOffsetsFromTheModel) {
    std::istringstream in("node 1 0 0 0\nmas 3 8 100\nmas 3 9 200\nmas 5 7 0\n");
    modelwriter::parse_model_text(in, "model").db.write(dir() / "model");
    auto picked = std::make_shared<std::string>((dir() / "missing").string());
    modeldb::set_file_namer([picked](std::string_view suffix) { return std::filesystem::path(*picked + std::string(suffix)); });
    int asked_problem = 0, dialogs = 0;
    std::vector<int> status;
    abaqusexport::ShellServices sv;
    sv.arg_count = [] { return 1; };
    sv.ask_file = [&](int kind) {
        if (kind == 1 && ++asked_problem == 2) *picked = (dir() / "model").string();
    };
    sv.message_box = [](const std::string&, int) { return 6; };  // Retry
    sv.settings_dialog = [&](std::int32_t&, std::int32_t&) { return ++dialogs, true; };
    sv.show_status = [&](int p) { status.push_back(p); };
    const std::string message = abaqusexport::translate_problem("", (dir() / "out").string(), sv);
    EXPECT_EQ(asked_problem, 2);
    EXPECT_EQ(dialogs, 0) << "after a Retry the settings dialog is not shown";
    const std::string deck = read_file("out.INP");
    EXPECT_NE(deck.find("\n101,0.000000000,"), std::string::npos) << deck;
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.front(), 0);
    EXPECT_EQ(status.back(), 100);
    EXPECT_TRUE(std::is_sorted(status.begin(), status.end()));
}

TEST_F(ModelData, CancelledSettingsLeaveAnEmptyDeckAtTheOutputPath) {
    std::istringstream in("node 1 0 0 0\nmas 5 7 0\n");
    modelwriter::parse_model_text(in, "model").db.write(dir() / "model");
    const std::string problem = (dir() / "model").string();
    modeldb::set_file_namer([problem](std::string_view suffix) { return std::filesystem::path(problem + std::string(suffix)); });
    abaqusexport::ShellServices sv;
    sv.arg_count = [] { return 1; };
    sv.ask_file = [](int) {};
    sv.settings_dialog = [](std::int32_t&, std::int32_t&) { return false; };
    abaqusexport::translate_problem("", (dir() / "out").string(), sv);
    ASSERT_TRUE(std::filesystem::exists(dir() / "out.INP"));
    EXPECT_EQ(std::filesystem::file_size(dir() / "out.INP"), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir() / "Translator.INP"));
}

TEST_F(ModelData, MissingProblemCancelledWritesNothing) {
    abaqusexport::ShellServices sv;
    sv.message_box = [](const std::string&, int) { return 2; };  // Cancel
    const std::string message = abaqusexport::translate_problem((dir() / "none").string(), (dir() / "out").string(), sv);
    EXPECT_EQ(message, "problem does not exist");
    EXPECT_FALSE(std::filesystem::exists(dir() / "out.INP"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "Translator.INP"));
}

TEST_F(ModelData, ProgramInTheShellWritesTheDeckAtTheOutputPath) {
    std::istringstream in(kBrick);
    modelwriter::parse_model_text(in, "model").db.write(dir() / "model");
    testsupport::ProgramOptions options;
    options.cwd = dir();
    const auto r = testsupport::run_program("VLM2ABQ", {"model", "result", "-batch"}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string deck = read_file("result.INP");
    EXPECT_EQ(deck.rfind("** Output from VLM2ABQ translator version 2010  \n*HEADING\nTeST\n", 0), 0u) << deck;
    EXPECT_NE(deck.find("*ELEMENT,TYPE=C3D8I,ELSET=PART1_EG1\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir() / "Translator.INP"));
}

}  // namespace
}  // namespace abaqustest
