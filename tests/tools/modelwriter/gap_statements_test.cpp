// The statements of surfaces, node-to-surface contact sets, gap elements and
// J-integral paths: faces whose normals point out of their solids, the
// records they fill, and the errors that name what is wrong. The solver's
// runs of gap models and J paths (tests/solver) read what they write.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <sstream>
#include <string>

#include "tools/modelwriter/gap_statements.h"
#include "tools/modelwriter/model_text.h"

namespace {

using modelwriter::ModelError;
using modelwriter::ModelText;

ModelText parse(const std::string& text) {
    std::istringstream in(text);
    return modelwriter::parse_model_text(in, "test.model");
}

using Vec = std::array<double, 3>;

Vec node_xyz(const ModelText& m, std::int32_t n) {
    Vec x{};
    for (int i = 0; i < 3; ++i) x[static_cast<std::size_t>(i)] = std::bit_cast<float>(m.db.word(".NOD", n, 5 + i));
    return x;
}

// The unit normal of a planar quadrilateral by the right-hand rule over its
// node order (Newell's method), and its centre.
Vec face_normal(const std::array<Vec, 4>& p) {
    Vec n{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Vec& a = p[i];
        const Vec& b = p[(i + 1) % 4];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (auto& c : n) c /= len;
    return n;
}

// A brick of 2 x 1 x 1 elements from (0, 0, 0), 1 x 1 x 1 each.
const char* const kBricks = "brick 1 1 1 1 1 0 0 0 2 1 1 2 1 1\n";

// Every face of an 8-node solid, given by number, has its normal pointing
// out of the element: from the element's centre through the face's centre.
TEST(GapStatements, SolidFacesFaceOutOfTheirElement) {
    const ModelText m = parse(kBricks);
    const Vec centre{0.5, 0.5, 0.5};  // element 1
    const std::array<Vec, 6> outward{{{0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}}};
    for (std::int32_t f = 1; f <= 6; ++f) {
        SCOPED_TRACE(f);
        const auto nodes = modelwriter::solid_face_nodes(m.db, 1, f);
        std::array<Vec, 4> p{};
        Vec c{};
        for (std::size_t j = 0; j < 4; ++j) {
            p[j] = node_xyz(m, nodes[j]);
            for (std::size_t i = 0; i < 3; ++i) c[i] += p[j][i] / 4;
        }
        const Vec n = face_normal(p);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(n[i], outward[static_cast<std::size_t>(f - 1)][i], 1e-12);
            EXPECT_NEAR(c[i] - centre[i], 0.5 * outward[static_cast<std::size_t>(f - 1)][i], 1e-12);
        }
    }
}

// Surfaces become ".SL2" face records (nodes, node count, element, face,
// kind 8, surface id), appended one after another; a plane takes exactly
// the faces lying on it, within an element range when one is given.
TEST(GapStatements, SurfacesAreFaceRecordsOfTheirId) {
    const ModelText m = parse(std::string(kBricks) + "surface 3 face=4 2\nsurface-plane 5 z 1\nsurface-plane 6 x 1 elements=2:2\n"
                                                     "surface-face 7 1 1 2 5\n");
    const auto& db = m.db;
    ASSERT_EQ(db.highest(".SL2"), 5);
    // Record 1: face 4 of element 2 (x = 2).
    const auto face4 = modelwriter::solid_face_nodes(db, 2, 4);
    for (std::int32_t j = 0; j < 4; ++j) EXPECT_EQ(db.word_int(".SL2", 1, 2 + j), face4[static_cast<std::size_t>(j)]);
    EXPECT_EQ(db.word_int(".SL2", 1, 11), 4);
    EXPECT_EQ(db.word_int(".SL2", 1, 12), 2);
    EXPECT_EQ(db.word_int(".SL2", 1, 13), 4);
    EXPECT_EQ(db.word_int(".SL2", 1, 20), 8);
    EXPECT_EQ(db.word_int(".SL2", 1, 21), 3);
    // Records 2, 3: the top faces (face 5) of both elements.
    for (std::int32_t r : {2, 3}) {
        EXPECT_EQ(db.word_int(".SL2", r, 21), 5);
        EXPECT_EQ(db.word_int(".SL2", r, 12), r - 1);
        EXPECT_EQ(db.word_int(".SL2", r, 13), 5);
    }
    // Record 4: the plane x = 1 holds face 2 of element 2 only (the range
    // leaves out face 4 of element 1).
    EXPECT_EQ(db.word_int(".SL2", 4, 21), 6);
    EXPECT_EQ(db.word_int(".SL2", 4, 12), 2);
    EXPECT_EQ(db.word_int(".SL2", 4, 13), 2);
    // Record 5: a triangle given by its nodes.
    EXPECT_EQ(db.word_int(".SL2", 5, 11), 3);
    EXPECT_EQ(db.word_int(".SL2", 5, 2), 1);
    EXPECT_EQ(db.word_int(".SL2", 5, 4), 5);
    EXPECT_EQ(db.word_int(".SL2", 5, 13), 0);
}

// What the statements refuse (after the bricks' line), with the line and
// the word at fault.
TEST(GapStatements, ErrorsNameTheLineAndTheWord) {
    struct Case {
        const char* text;
        std::vector<std::string> fragments;
    } cases[] = {
        {"surface 1 face=1 9\n", {":2:", "element 9"}},
        {"surface 1 face=7 1\n", {"face 7"}},
        {"surface 1 face=1 2-1\n", {"backwards"}},
        {"surface 1 1 face=1\n", {"before face=F"}},
        {"surface 0 face=1 1\n", {"surface 0"}},
        {"surface 1\n", {"surface ID face=F"}},
        {"group 2 2\nnode 9 0 0 0\nelement 5 2 1 0 1 2 9\nsurface 1 face=1 5\n", {":5:", "no 8-node solid"}},
        {"surface-plane 1 z 7\n", {"no face", "z = 7"}},
        {"surface-plane 1 w 1\n", {"\"w\""}},
        {"node-surface-set 1 source=1\n", {"node-surface-set N"}},
        {"node-surface-set 1 source=1 target=2 friction=-1\n", {"friction -1"}},
        {"node-surface-set 1 source=1 target=0\n", {"target surface 0"}},
        {"node-surface-set 1 source=1 target=2 as=mortar\n", {"as=mortar"}},
        {"node-surface-set 1 source=1 target=2 colour=3\n", {"colour"}},
        {"gap-group 2 edge\n", {"\"edge\""}},
        {"gap-group 2 node friction=4\n", {"friction option 4"}},
        {"gap-group 2 face opening=distance\n", {"node-to-node"}},
        {"gap-group 2 face segment=5\n", {"segment=5"}},
        {"gap-constants 1 2 springs=1,2\n", {"X,Y,Z"}},
        {"gap-constants 1 2 springs=-1,0,0\n", {"auto"}},
        {"gap-constants 1 2 gap=1\n", {"\"gap\""}},
        {"real 1 1 10.0\ngap-constants 1 2 stiffness=1000\n", {":3:", "set 1 is already given for group 1"}},
        {"gap 1 2 1 5 6 7 8\n", {"at most three"}},
        {"gap-target 2 1\n", {"gap-target GROUP"}},
        {"jpath 11 1:1\n", {"outside 1..10"}},
        {"jpath 1 domain=3\n", {"no entry"}},
        {"jpath 1 4:5\n", {"edge 5"}},
        {"jpath 1 4:1:2:3\n", {"ELEMENT:EDGE"}},
        {"jpath 1 4:1 split=3\n", {"split=3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse(std::string(kBricks) + c.text);
            ADD_FAILURE() << "accepted";
        } catch (const ModelError& e) {
            const std::string what = e.what();
            for (const auto& f : c.fragments) EXPECT_NE(what.find(f), std::string::npos) << what;
        }
    }
}

} // namespace
