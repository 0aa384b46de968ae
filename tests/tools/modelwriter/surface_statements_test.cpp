// The statements of surfaces, contact sets and bonds: the face records they
// write (corner nodes first, turning so that the normal points out of the
// element, whatever the element's own numbering), the condition words, and
// the errors that name the line.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tools/modelwriter/model_text.h"
#include "tools/modelwriter/surface_contact_statements.h"

namespace {

using modelwriter::ModelDatabase;
using modelwriter::ModelError;
using modelwriter::ModelText;
using Point = std::array<double, 3>;

ModelText parse(const std::string& text) {
    std::istringstream in(text);
    return modelwriter::parse_model_text(in, "test.model");
}

Point node_xyz(const ModelDatabase& db, std::int32_t n) {
    return {std::bit_cast<float>(db.word(".NOD", n, 5)), std::bit_cast<float>(db.word(".NOD", n, 6)),
            std::bit_cast<float>(db.word(".NOD", n, 7))};
}

// The face record r's nodes.
std::vector<std::int32_t> record_nodes(const ModelDatabase& db, std::int32_t r) {
    std::vector<std::int32_t> nodes;
    for (std::int32_t k = 0; k < db.word_int(".SL2", r, 11); ++k) nodes.push_back(db.word_int(".SL2", r, 2 + k));
    return nodes;
}

// (normal of the face's corner polygon) . (face middle - element centre):
// positive when the face turns outwards.
double outwardness(const ModelDatabase& db, std::int32_t r, std::int32_t corners) {
    const std::int32_t element = db.word_int(".SL2", r, 12);
    const std::int32_t count = db.word_int(".ELE", element, 4);
    const std::int32_t element_corners = count == 8 || count == 20 ? 8 : 4;
    Point centre{}, mid{}, normal{};
    for (std::int32_t k = 1; k <= element_corners; ++k) {
        const Point p = node_xyz(db, db.word_int(".ELE", element, 4 + k));
        for (std::size_t i = 0; i < 3; ++i) centre[i] += p[i] / element_corners;
    }
    const auto nodes = record_nodes(db, r);
    std::vector<Point> x;
    for (std::int32_t k = 0; k < corners; ++k) x.push_back(node_xyz(db, nodes[static_cast<std::size_t>(k)]));
    for (const Point& p : x)
        for (std::size_t i = 0; i < 3; ++i) mid[i] += p[i] / corners;
    for (std::size_t k = 0; k < x.size(); ++k) {
        const Point& a = x[k];
        const Point& b = x[(k + 1) % x.size()];
        normal[0] += (a[1] - mid[1]) * (b[2] - mid[2]) - (a[2] - mid[2]) * (b[1] - mid[1]);
        normal[1] += (a[2] - mid[2]) * (b[0] - mid[0]) - (a[0] - mid[0]) * (b[2] - mid[2]);
        normal[2] += (a[0] - mid[0]) * (b[1] - mid[1]) - (a[1] - mid[1]) * (b[0] - mid[0]);
    }
    return normal[0] * (mid[0] - centre[0]) + normal[1] * (mid[1] - centre[1]) + normal[2] * (mid[2] - centre[2]);
}

// One 8-node brick (the brick statement's numbering: nodes 1-4 at larger z),
// the same brick numbered in mirror order, a 20-node brick, and a 4- and a
// 10-node tetrahedron (midside nodes of edges 1-2, 2-3, 3-1, 1-4, 2-4, 3-4).
const char* const kSolids =
    "group 1 45\ngroup 2 92\n"
    "brick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\n"
    "element 2 1 1 0 4 3 1 2 8 7 5 6\n"
    "node 101 0 0 0\nnode 102 1 0 0\nnode 103 0 1 0\nnode 104 0 0 1\n"
    "node 105 0.5 0 0\nnode 106 0.5 0.5 0\nnode 107 0 0.5 0\nnode 108 0 0 0.5\nnode 109 0.5 0 0.5\nnode 110 0 0.5 0.5\n"
    "element 3 2 1 0 101 102 103 104\nelement 4 2 1 0 101 102 103 104 105 106 107 108 109 110\n"
    "node 201 2 0 0\nnode 202 3 0 0\nnode 203 3 1 0\nnode 204 2 1 0\nnode 205 2 0 1\nnode 206 3 0 1\n"
    "node 207 3 1 1\nnode 208 2 1 1\n";

}  // namespace

// Every face of every solid the table knows turns outwards and lists its
// corners first; the midside nodes follow the corners' edges; the face's
// element tags it with the surface id for the exporters.
TEST(SurfaceStatements, FaceRecordsTurnOutOfTheirElements) {
    // The 20-node brick over nodes 201-208 with its midside nodes generated.
    std::string text = kSolids;
    const std::array<std::array<int, 2>, 12> edges{{{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7},
                                                   {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}}};
    // Corners in the brick numbering (1-4 at larger z: +x+y, -x+y, -x-y, +x-y).
    const std::array<int, 8> corner{207, 208, 205, 206, 203, 204, 201, 202};
    std::string element = "element 5 1 1 0";
    for (const int n : corner) element += " " + std::to_string(n);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const int node = 301 + static_cast<int>(k);
        text += "node " + std::to_string(node);
        for (int i = 0; i < 3; ++i) {
            const int a = corner[static_cast<std::size_t>(edges[k][0] - 1)] - 201,
                      b = corner[static_cast<std::size_t>(edges[k][1] - 1)] - 201;
            const double pa[8][3] = {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}, {2, 0, 1}, {3, 0, 1}, {3, 1, 1}, {2, 1, 1}};
            std::ostringstream v;
            v << 0.5 * (pa[a][i] + pa[b][i]);
            text += " " + v.str();
        }
        text += "\n";
        element += " " + std::to_string(node);
    }
    text += element + "\n";
    text += "surface 7 face=1 1 2 5 face=2 1 2 5 face=3 1-2 face=4 1-2 face=5 1 2 5 face=6 1 2 5\n"
            "surface 8 face=1 3 4 face=2 3 4 face=3 3 4 face=4 3 4\n";
    const ModelText m = parse(text);
    const ModelDatabase& db = m.db;
    ASSERT_EQ(db.highest(".SL2"), 6 * 3 - 2 + 8);
    for (std::int32_t r = 1; r <= db.highest(".SL2"); ++r) {
        const std::int32_t element_no = db.word_int(".SL2", r, 12);
        const std::int32_t nodes = db.word_int(".SL2", r, 11);
        const bool tet = element_no == 3 || element_no == 4;
        EXPECT_EQ(nodes, element_no == 5 ? 8 : element_no == 4 ? 6 : tet ? 3 : 4) << r;
        EXPECT_GT(outwardness(db, r, tet ? 3 : 4), 0.0) << "record " << r << " element " << element_no;
        EXPECT_EQ(db.word_int(".SL2", r, 20), 8);
        EXPECT_EQ(db.word_int(".SL2", r, 21), tet ? 8 : 7);
        const std::int32_t face = db.word_int(".SL2", r, 13);
        EXPECT_EQ(db.word_int(".ELE", element_no, 33 + face), tet ? 8 : 7);
    }
    // Face 5 of the brick statement's element (larger z; records 11): its
    // element nodes 1-4, the upper layer 8, 7, 5, 6 of the generated nodes.
    EXPECT_EQ(record_nodes(db, 11), (std::vector<std::int32_t>{8, 7, 5, 6}));
    // A midside node lies halfway along the edge of the corners before it.
    for (std::int32_t r = 1; r <= db.highest(".SL2"); ++r) {
        const auto nodes = record_nodes(db, r);
        const std::size_t corners = nodes.size() == 8 ? 4 : nodes.size() == 6 ? 3 : nodes.size();
        for (std::size_t k = corners; k < nodes.size(); ++k) {
            const Point a = node_xyz(db, nodes[k - corners]), b = node_xyz(db, nodes[(k - corners + 1) % corners]);
            const Point c = node_xyz(db, nodes[k]);
            for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(c[i], 0.5 * (a[i] + b[i]), 1e-6) << "record " << r;
        }
    }
}

// A contact set and a bond write their kind, options and surface lists in
// the condition words the solver reads.
TEST(SurfaceStatements, ConditionWordsOfContactSetsAndBonds) {
    const ModelText m = parse(std::string(kSolids) +
                              "contact-set 1 source=1,-2 target=3 friction=0.25 initial=exact\n"
                              "contact-set 2 source=4 target=5,6 initial=interference\n"
                              "contact-set 3 source=7 target=8\n"
                              "bond 4 source=9 target=10 tolerance=0.02\n");
    const ModelDatabase& db = m.db;
    EXPECT_EQ(db.word_int(".SL1", 1, 1), 2);
    EXPECT_EQ(std::bit_cast<float>(db.word(".SL1", 1, 63)), 0.25f);
    EXPECT_EQ(db.word_int(".SL1", 1, 64), 1);  // exact initial gaps
    EXPECT_EQ(db.word_int(".SL1", 1, 121), 2);
    EXPECT_EQ(db.word_int(".SL1", 1, 122), 1);
    EXPECT_EQ(db.word_int(".SL1", 1, 123), -2);
    EXPECT_EQ(db.word_int(".SL1", 1, 221), 1);
    EXPECT_EQ(db.word_int(".SL1", 1, 222), 3);
    EXPECT_EQ(db.word_int(".SL1", 2, 1), 33);   // shrink fit
    EXPECT_EQ(db.word_int(".SL1", 2, 64), 0);
    EXPECT_EQ(db.word_int(".SL1", 2, 221), 2);
    EXPECT_EQ(db.word_int(".SL1", 2, 223), 6);
    EXPECT_EQ(db.word_int(".SL1", 3, 1), 2);    // close small gaps, frictionless
    EXPECT_EQ(db.word(".SL1", 3, 63), 0u);
    EXPECT_EQ(db.word_int(".SL1", 4, 1), 17);
    EXPECT_EQ(std::bit_cast<float>(db.word(".SL1", 4, 112)), 0.02f);
    EXPECT_EQ(db.word_int(".SL1", 4, 122), 9);
    EXPECT_EQ(db.word_int(".SL1", 4, 222), 10);
}

TEST(SurfaceStatements, ErrorsNameTheLine) {
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"surface 1 face=5 9", "element 9 of a surface is not given"},
        {"surface 1 face=7 1", "face 7 of element 1 is outside 1..6"},
        {"surface 1 face=5 3", "face 5 of element 3 is outside 1..4"},
        {"surface 1 1 2", "element 1 comes before face=F"},
        {"surface 1 face=5", "expected: surface ID"},
        {"surface 0 face=5 1", "surface 0 is not a surface id"},
        {"surface 1 face=5 2-1", "the range 2-1 runs backwards"},
        {"contact-set 1 source=1", "expected: contact-set N source=IDS target=IDS"},
        {"contact-set 1 source=1 target=0", "surface id 0 names no surface"},
        {"contact-set 1 source=1 target=2 initial=open", "initial=open is none of close, exact, interference"},
        {"contact-set 1 source=1 target=2 friction=-1", "friction=-1 is not a coefficient"},
        {"contact-set 1 source=1 target=2 tolerance=1", "\"tolerance=\" is not a word of contact-set"},
        {"bond 1 source=1 target=2 friction=0.1", "\"friction=\" is not a word of bond"},
        {"bond 1 source=1 target=2\nbond 1 source=3 target=4", "condition 1 is given twice"},
    };
    for (const auto& c : cases) {
        try {
            parse(std::string(kSolids) + c.line + "\n");
            ADD_FAILURE() << c.line;
        } catch (const ModelError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.says), std::string::npos) << c.line << ": " << what;
        }
    }
    // Faces of an element the table does not know (a truss) are refused.
    try {
        parse("group 1 8\nnode 1 0 0 0\nnode 2 1 0 0\nelement 1 1 1 0 1 2\nsurface 1 face=1 1\n");
        ADD_FAILURE();
    } catch (const ModelError& e) {
        EXPECT_NE(std::string(e.what()).find("is no 8-node solid, 20-node solid or 4- or 10-node tetrahedron"), std::string::npos)
            << e.what();
    }
}
