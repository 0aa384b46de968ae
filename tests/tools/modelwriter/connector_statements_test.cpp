// The connector and constraint statements: the condition and constraint
// words they write, the equations of the nodes the solver generates for the
// connectors and of their faces' nodes on solids, the loads on generated
// nodes, the face file of ties and springs, and the errors that name the
// line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "tools/modelwriter/connector_statements.h"
#include "tools/modelwriter/load_files.h"
#include "tools/modelwriter/model_text.h"

namespace {

using modelwriter::ModelError;
using modelwriter::ModelText;

ModelText parse(const std::string& text) {
    std::istringstream in(text);
    return modelwriter::parse_model_text(in, "test.model");
}

// Two unit cubes of 8-node solids side by side along z (nodes 1..12,
// elements 1 and 2): surface 1 the top face z = 2, 2 the bottom face z = 0,
// 3 the shared plane's faces of the lower cube.
const std::string kMesh = "group 1 45\nmaterial 1 ex=1000\nbrick 1 1 1 1 0  0 0 0  1 1 2  1 1 2\n"
                          "surface 1 face=5 2\nsurface 2 face=6 1\nsurface 3 face=5 1\n";

// Item k of a record is word k - 1.
std::int32_t item(const ModelText& m, const char* suffix, std::int32_t r, std::int32_t k) {
    return m.db.word_int(suffix, r, k - 1);
}
float item_f(const ModelText& m, const char* suffix, std::int32_t r, std::int32_t k) {
    return std::bit_cast<float>(m.db.word(suffix, r, k - 1));
}

} // namespace

// Each statement writes its kind, the user's id (item 78) and its lists and
// values at the items the solver's connector set-up reads.
TEST(ConnectorStatements, WriteTheConditionItems) {
    struct Value {
        std::int32_t item;
        double value;
        bool real;
    };
    struct Case {
        const char* line;
        std::int32_t kind;
        std::vector<Value> values;
    } cases[] = {
        {"remote-load 4 surface=1 point=0.5,0.5,3 force=1,2,3 moment=0,5,0", 4,
         {{3, 0.5, true}, {5, 3, true}, {6, 2, false}, {11, 1, true}, {13, 3, true}, {15, 5, true}, {122, 1, false}, {123, 1, false}}},
        {"remote-mass 4 surface=1,3 point=0.5,0.5,3 mass=10 inertia=1,2,3", 25,
         {{103, 1, false}, {104, 10, true}, {107, 3, true}, {122, 2, false}, {124, 3, false}}},
        {"remote-mass 4 surface=1 point=centroid", 25, {{103, -1, false}}},
        {"remote-spider 4 surface=1 point=0.5,0.5,3", 3, {{6, 1, false}, {122, 1, false}}},
        {"rigid-connection 4 surface1=1 surface2=2", 5, {{122, 1, false}, {123, 1, false}, {222, 1, false}, {223, 2, false}}},
        {"pin 4 surface1=1 centre1=0.5,0.5,2 surface2=2 centre2=0.5,0.5,0", 7,
         {{65, 1, false}, {66, 0.5, true}, {68, 2, true}, {71, 0, true}, {61, 0, false}}},
        {"pin 4 surface1=1 centre1=0.5,0.5,2 surface2=2 centre2=0.5,0.5,0 torsion=free", 7, {{61, 10, false}, {63, 0, true}}},
        {"pin 4 surface1=1 centre1=0.5,0.5,2 surface2=2 centre2=0.5,0.5,0 axial=50 torsion=7", 7,
         {{61, 11, false}, {62, 50, true}, {63, 7, true}}},
        {"bolt 4 head=1 nut=2 diameter=0.2 modulus=2e5 preload=30 sections=3", 9,
         {{122, 1, false}, {222, 1, false}, {322, 1, false}, {323, 3, false}, {73, 30, true}, {74, 2e5, true}, {75, 0.3, true},
          {76, 0.2, true}, {85, 0, true}, {59, 0, false}}},
        {"bolt 4 head=1 ground=0,0,-1,1,0,-1,0,1,-1 diameter=0.2 modulus=2e5", 9, {{222, 0, false}, {93, -1, true}, {94, 1, true}}},
        {"tie 4 point1=0,0,0 point2=1,1,2 faces=1,2", 12, {{82, 0, true}, {3, 1, true}, {5, 2, true}, {122, 2, false}}},
        {"spring 4 point1=0,0,0 point2=1,1,2 faces=1 axial=100 shear=20 torsion=5 initial=3 sense=compression", 16,
         {{62, 100, true}, {63, 20, true}, {114, 5, true}, {73, 3, true}, {115, -1, false}}},
        {"beam-bond 4 nodes=5,6 target=1", 23, {{122, 1, false}, {123, 4, false}, {222, 1, false}, {223, 1, false}}},
        {"beam-source 4 node=7 target=1", 31, {{122, 1, false}, {123, 4, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ModelText m = parse(kMesh + c.line + "\n");
        EXPECT_EQ(item(m, ".SL1", 4, 2), c.kind);
        EXPECT_EQ(item(m, ".SL1", 4, 78), 4);
        for (const Value& v : c.values) {
            if (v.real) EXPECT_FLOAT_EQ(item_f(m, ".SL1", 4, v.item), static_cast<float>(v.value)) << "item " << v.item;
            else EXPECT_EQ(item(m, ".SL1", 4, v.item), static_cast<std::int32_t>(v.value)) << "item " << v.item;
        }
    }
    // The node lists of the beam statements: a new surface id, the nodes,
    // word 20 = 1 (a vertex list) and the owning condition.
    const ModelText m = parse(kMesh + "beam-bond 4 nodes=5,6 target=1\n");
    const std::int32_t r = m.db.highest(".SL2");
    EXPECT_EQ(item(m, ".SL2", r, 22), 4);
    EXPECT_EQ(item(m, ".SL2", r, 12), 2);
    EXPECT_EQ(item(m, ".SL2", r, 3), 5);
    EXPECT_EQ(item(m, ".SL2", r, 21), 1);
    EXPECT_EQ(item(m, ".SL2", r, 24), 4);
}

// The solver generates the connectors' nodes after the highest ".NOD" item
// in condition order (a bolt of one section three, a pin two, a remote load
// one): each gets six equations but the nut node of a grounded bolt, and so
// does every node of the listed faces on solids (face 5 of element 2: nodes
// 9..12; face 6 of element 1: nodes 1..4, held and numbered last). A remote
// load's force lands on its node.
TEST(ConnectorStatements, GeneratedAndFaceNodesGetRotations) {
    const ModelText m = parse(kMesh + "restrain-plane z 0 111\n"
                                      "bolt 1 head=1 nut=2 diameter=0.2 modulus=2e5 sections=3\n"
                                      "pin 2 surface1=3 centre1=0.5,0.5,1 surface2=1 centre2=0.5,0.5,2\n"
                                      "remote-load 3 surface=1 point=0.5,0.5,3 force=0,0,-7 curve=1\n"
                                      "bolt 4 head=3 ground=0,0,-1,1,0,-1,0,1,-1 diameter=0.2 modulus=2e5\n");
    const auto generated = modelwriter::connector_nodes(m.db);
    ASSERT_EQ(generated.size(), 4u);
    EXPECT_EQ(generated.at(1), (std::vector<std::int32_t>{13, 14, 15}));
    EXPECT_EQ(generated.at(2), (std::vector<std::int32_t>{16, 17}));
    EXPECT_EQ(generated.at(3), (std::vector<std::int32_t>{18}));
    EXPECT_EQ(generated.at(4), (std::vector<std::int32_t>{19, 20}));
    const auto files = modelwriter::make_load_files(m);
    const auto eq = [&](std::int32_t node, int dof) { return files.id_array[static_cast<std::size_t>(6 * (node - 1) + dof - 1)]; };
    for (const std::int32_t node : {13, 14, 15, 16, 17, 18, 19, 5, 6, 7, 8, 9, 10, 11, 12})
        for (int dof = 1; dof <= 6; ++dof) EXPECT_GE(eq(node, dof), 1) << "node " << node << " DOF " << dof;
    for (int dof = 1; dof <= 6; ++dof) EXPECT_EQ(eq(20, dof), 0) << "the grounded nut, DOF " << dof;
    // The held face: translations prescribed, rotations free.
    for (const std::int32_t node : {1, 2, 3, 4}) {
        EXPECT_GT(eq(node, 3), files.neq);
        EXPECT_GE(eq(node, 4), 1);
        EXPECT_LE(eq(node, 4), files.neq);
    }
    ASSERT_FALSE(files.patterns.empty());
    EXPECT_FLOAT_EQ(files.patterns[0][static_cast<std::size_t>(eq(18, 3) - 1)], -7.0f);
}

// Ties and springs find their points on the faces of ".FBD": the faces of
// the surfaces they name, once each (bytes 4-7 the count, 80 bytes a face
// from byte 84: element, 0, node count, nodes).
TEST(ConnectorStatements, TiesAndSpringsWriteTheFaceFile) {
    const ModelText m = parse(kMesh + "tie 1 point1=0,0,0 point2=1,1,2 faces=1,2\n"
                                      "spring 2 point1=0,0,1 point2=1,1,2 faces=1 axial=5\n");
    const auto dir = std::filesystem::temp_directory_path() / ("connector_statements_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    modelwriter::write_face_file(m.db, dir / "p");
    std::ifstream in(dir / "p.FBD", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    ASSERT_EQ(bytes.size(), 84u + 2 * 80u);
    EXPECT_EQ(common::get_i32(&bytes[4]), 2);
    for (std::size_t f = 0; f < 2; ++f) {
        const std::uint8_t* face = &bytes[84 + 80 * f];
        const std::int32_t r = static_cast<std::int32_t>(f) + 1;  // the ".SL2" records of surfaces 1 and 2
        EXPECT_EQ(common::get_i32(face), item(m, ".SL2", r, 13));
        EXPECT_EQ(common::get_i32(face + 8), 4);
        for (std::int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(common::get_i32(face + 12 + 4 * static_cast<std::size_t>(k)), item(m, ".SL2", r, 3 + k));
    }
}

// The face file is written anew like every other model file: a link planted
// at its name is replaced, and the file at the link's other end keeps its bytes.
TEST(ConnectorStatements, TheFaceFileIsNeverWrittenThroughALink) {
    const ModelText m = parse(kMesh + "tie 1 point1=0,0,0 point2=1,1,2 faces=1,2\n");
    const auto dir = std::filesystem::temp_directory_path() / ("connector_links_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string keep = "keep\n";
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        const auto outside = dir / "outside";
        std::filesystem::remove(dir / "p.FBD");
        std::filesystem::remove(outside);
        std::ofstream(outside, std::ios::binary) << keep;
        if (hard)
            std::filesystem::create_hard_link(outside, dir / "p.FBD");
        else
            std::filesystem::create_symlink(outside, dir / "p.FBD");
        modelwriter::write_face_file(m.db, dir / "p");
        std::ifstream in(outside, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, keep) << "the file at the link's other end was written";
        EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir / "p.FBD")));
        EXPECT_EQ(std::filesystem::hard_link_count(dir / "p.FBD"), 1u);
        EXPECT_EQ(std::filesystem::file_size(dir / "p.FBD"), 84u + 2 * 80u);
    }
    std::filesystem::remove_all(dir);
}

// The constraints of ".ICT": coupling sets at odd records, equations at even
// ones, each counted in the analysis options.
TEST(ConnectorStatements, ConstraintsWriteTheirRecordsAndCounts) {
    const ModelText m = parse(kMesh + "csys 1 1 1 0 0 0 1 0 0 0 1 0 0 0\n"
                                      "coupled-dofs 1 3 5 9 csys=1\nnode-tie 2 6 10\nnode-tie 3 7 11 rows=6\n"
                                      "constraint-equation 1 0.01 2:1:1.0 4:1:-1.0 curve=1\n");
    EXPECT_EQ(item(m, ".ICT", 1, 2), 1);
    EXPECT_EQ(item(m, ".ICT", 1, 3), 3);
    EXPECT_EQ(item(m, ".ICT", 1, 4), 2);
    EXPECT_EQ(item(m, ".ICT", 1, 6), 9);
    EXPECT_EQ(item(m, ".ICT", 1, 14), 1);
    EXPECT_EQ(item(m, ".ICT", 3, 21), 1);
    EXPECT_EQ(item(m, ".ICT", 3, 22), 2);
    EXPECT_EQ(item(m, ".ICT", 3, 25), 10);
    EXPECT_EQ(item(m, ".ICT", 5, 22), 3);
    EXPECT_EQ(item(m, ".ICT", 2, 4), 2);
    EXPECT_FLOAT_EQ(item_f(m, ".ICT", 2, 3), 0.01f);
    EXPECT_EQ(item(m, ".ICT", 2, 8), 4);
    EXPECT_FLOAT_EQ(item_f(m, ".ICT", 2, 10), -1.0f);
    EXPECT_EQ(item(m, ".ICT", 2, 36), 1);
    EXPECT_EQ(m.db.word_int(".MAS", 4, 6), 1);
    EXPECT_EQ(m.db.word_int(".MAS", 4, 7), 1);
    EXPECT_EQ(m.db.word_int(".MAS", 4, 21), 2);
}

// Faulty statements name their line and what is wrong.
TEST(ConnectorStatements, FaultsNameTheLine) {
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {
        {"remote-load 1 surface=1 point=1,2", "does not hold 3 numbers"},
        {"remote-load 1 surface=1", "point= is missing"},
        {"remote-load 1 surface=1 point=1,2,3 colour=red", "\"colour=\" is not a word of remote-load"},
        {"bolt 1 head=1 nut=2 ground=0,0,0,1,0,0,0,1,0 diameter=1 modulus=1", "nut= or ground="},
        {"bolt 1 head=1 nut=2 diameter=0 modulus=1", "diameter=0 is not above 0"},
        {"pin 1 surface1=1 centre1=0,0,0 surface2=2 centre2=0,0,1 torsion=-3", "none of rigid, free"},
        {"spring 1 point1=0,0,0 point2=1,1,1 faces=1 axial=1 sense=up", "none of both, tension, compression"},
        {"rigid-connection 1 surface1=0 surface2=2", "surface id 0"},
        {"coupled-dofs 1 7 1 2", "DOF 7 is outside 1..6"},
        {"constraint-equation 1 0 2:1", "is not NODE:DOF:COEFFICIENT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            parse(kMesh + c.line + "\n");
            ADD_FAILURE() << "no error";
        } catch (const ModelError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("test.model:7:"), std::string::npos) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
        }
    }
    try {
        parse(kMesh + "rigid-connection 1 surface1=1 surface2=2\ntie 1 point1=0,0,0 point2=1,1,1 faces=1\n");
        ADD_FAILURE() << "no error";
    } catch (const ModelError& e) {
        EXPECT_NE(std::string(e.what()).find("condition 1 is given twice"), std::string::npos) << e.what();
    }
}
