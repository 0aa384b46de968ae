// The EXODUS text: header, coordinates, blocks, node set and side sets.
#include <cmath>

#include <gtest/gtest.h>

#include "tests/translators/exodus/exodus_fixture.h"
#include "translators/exodus/exodus_sets.h"
#include "translators/exodus/exodus_text.h"

namespace exotest {
namespace {

// Checks the text the exporter writes, from the title line to the side sets. The first tests call
// the name helpers directly; the others build a model, run the whole exporter and compare either
// the raw lines, where column widths and line breaks count, or the parsed counts, blocks and sets.
// Labels of the model become sequence numbers in the text, for nodes in label order and for
// elements in block order, so expected values are in sequence numbers. A side appears only when
// its face has both a tag and its flag digit. Tests that run several models reset the store before
// each.
TEST(ExoTitle, TitleFieldFromTheProblemPath) {
    struct Case {
        const char* path;
        const char* field;
    };
    // The field is 25 characters wide. A path that fits is kept whole and padded, as with the 17
    // characters of the first one. A longer path is cut to the name after its last separator, of
    // either kind, and a name that is still too long keeps 22 characters and gets three dots: the
    // 27 characters of the pump housing name end after "assembly_". A path ending in a separator
    // leaves an empty name.
    const Case cases[] = {
        {"C:\\models\\bracket", "C:\\models\\bracket        "},
        {"D:\\work\\analysis\\run\\pump_housing_assembly_final", "pump_housing_assembly_..."},
        {"/home/user/projects/models/bracket", "bracket                  "},
        {"/home/user/projects/models/exactly_twenty_five_chars", "exactly_twenty_five_chars"},
        {"a_name_without_any_separator_at_all", "a_name_without_any_sep..."},
        {"/home/user/projects/models/", "                         "},
        {"", "                         "},
    };
    for (const Case& c : cases) EXPECT_EQ(exodus::exo_title_field(c.path), c.field) << c.path;
}

TEST(ExoNames, ElementNamesAndUnknownTypes) {
    std::string name = "untouched";
    std::int32_t npe = -7;
    exodus::EXO_ELEMENT_NAME(name, 98, npe);
    EXPECT_EQ(name, "      TETRA");
    EXPECT_EQ(npe, 4);
    exodus::EXO_ELEMENT_NAME(name, 92, npe);
    // Names are set to the right in 11 columns: four spaces before seven letters here, six before
    // five above.
    EXPECT_EQ(name, "    TETRA10");
    EXPECT_EQ(npe, 10);
    // For a type without a name both arguments keep what they held, so a caller has to give them
    // sensible values before the call.
    name = "untouched";
    npe = -7;
    exodus::EXO_ELEMENT_NAME(name, 5, npe);
    EXPECT_EQ(name, "untouched");
    EXPECT_EQ(npe, -7);
}

class ExoText : public ExoTest {};

// A small model whose whole text is known line by line.
TEST_F(ExoText, WholeTextOfATetrahedronWithASideAndALoad) {
    ModelBuilder m;
    m.node(1, 0, 0, 0);
    m.node(2, 1, 0, 0);
    m.node(3, 0, 1, 0);
    m.node(4, 0, 0, 1);
    // Node 5 belongs to no element. It still takes part in the coordinates and can carry a load,
    // and its values show a sign, a large exponent and a negative exponent in the number format.
    m.node(5, -2.5f, 1000.0f, 0.125f);
    m.group(1, 98);
    m.element(1, 1, {1, 2, 3, 4}, 1, {7, 0, 0, 0, 0, 0});
    m.face_flags(1, 1);
    m.load(5, 1, 2.5f);
    m.load_case(1);
    write(m);
    const std::string text = run_exporter();
    // Nodes 1 2 3 4 are written as 2 1 4 3, two swaps that keep the sign of the volume. Side 1
    // then takes places 1, 2 and 4 of that line, which gives its nodes 2, 1 and 3. The lengths in
    // the header have to agree with the lists below: one element, three nodes and three factors.
    // The date and time are literal text, so the test depends on the fixture giving a fixed clock.
    const std::string expected =
        "! Database Title                             exo2txt\n"
        "bracket                   translated from VELMAR to  EXODUS  Date:  3/ 7/2011  Time:  9: 5: 3\n"
        "! Database initial variables\n"
        "         3      2.03               ! dimensions, version number\n"
        "         5         1         1     ! nodes, elements, element blocks\n"
        "         1         1               ! #node sets, #side sets\n"
        "         1         0               ! len: node set list, dist fact length\n"
        "         1         3         3     ! side sets len: element, node , dist fact\n"
        "! Coordinate names\n"
        "CORDX                            CORDY                            CORDZ\n"
        "! Coordinates\n"
        "   0.0000000E+00   0.0000000E+00   0.0000000E+00\n"
        "   1.0000000E+00   0.0000000E+00   0.0000000E+00\n"
        "   0.0000000E+00   1.0000000E+00   0.0000000E+00\n"
        "   0.0000000E+00   0.0000000E+00   1.0000000E+00\n"
        "  -2.5000000E+00   1.0000000E+03   1.2500000E-01\n"
        "! Node number map\n"
        "sequence 1..numnp\n"
        "! Element number map\n"
        "sequence 1..numel\n"
        "! Element order map\n"
        "sequence 1..numel\n"
        "! Element block    1\n"
        "         1         1      TETRA      ! ID, elements, name\n"
        "         4         0      ! nodes per element, attributes\n"
        "! Connectivity\n"
        "         2         1         4         3\n"
        "! Node sets                           1\n"
        "! Len node set node list              1\n"
        "! Len node set dist fact list         0\n"
        "! Nodal point set         1\n"
        "         1         1         0      ! ID, nodes, dist factors\n"
        "         5     2.5000000E+00\n"
        "! Number of Side Sets      1\n"
        "         1         3         3    ! Element list, Node list, Dist Fact lengths\n"
        "         1         1         3         3    ! ID, #sides, #nodes, #dist fact\n"
        "! Elements and sides for side sets\n"
        "         1 1 \n"
        "! Nodes and Distribution Factors for side sets\n"
        "         2   1.0000000E+00\n"
        "         1   1.0000000E+00\n"
        "         3   1.0000000E+00\n"
        "! Property data goes here\n";
    EXPECT_EQ(text, expected);
    EXPECT_FALSE(incomplete);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ExoText, TetrahedronConnectivityUsesSequenceNumbersInItsOrder) {
    ModelBuilder m;
    // Labels ten times the sequence number make a mix-up visible, since no label above 10 could
    // pass for a sequence number here.
    for (int n = 1; n <= 14; ++n) m.node(n * 10, static_cast<float>(n), 0, 0);  // labels 10..140
    m.group(1, 98);
    m.element(1, 1, {110, 120, 130, 140}, 1);
    write(m);
    const auto lines = lines_of(run_exporter());
    const auto it = std::find(lines.begin(), lines.end(), "! Connectivity");
    ASSERT_NE(it, lines.end());
    // Labels 110 to 140 are the nodes 11 to 14 in sequence, and the tetrahedron's swap within each
    // pair turns 11 12 13 14 into 12 11 14 13.
    EXPECT_EQ(*(it + 1), "        12        11        14        13");
}

TEST_F(ExoText, SixNodeTrianglesStateTheValuesTheyWrite) {
    ModelBuilder m;
    for (int n = 1; n <= 8; ++n) m.node(n, static_cast<float>(n), 0, 0);
    m.group(1, 2);
    m.element(1, 1, {1, 2, 3, 4, 5, 6}, 1);
    m.element(2, 1, {3, 4, 5, 6, 7, 8}, 1);
    write(m);
    const std::string text = run_exporter();
    const ParsedText p = parse_text(text);
    ASSERT_EQ(p.block_list.size(), 1u);
    EXPECT_EQ(p.block_list[0].name, "TRI6");
    EXPECT_EQ(p.block_list[0].npe, 6);
    // The second element reads back whole only if the stated six nodes match the values written,
    // because a wrong count would shift every element after the first.
    EXPECT_EQ(p.block_list[0].conn[1], (std::vector<std::int32_t>{3, 4, 5, 6, 7, 8}));
    const auto lines = lines_of(text);
    const auto it = std::find(lines.begin(), lines.end(), "! Connectivity");
    ASSERT_NE(it, lines.end());
    // Six values are broken after the fourth, so one element takes two lines. The twenty-node
    // solid below is written without such a break.
    EXPECT_EQ(*(it + 1), "         1         2         3         4");
    EXPECT_EQ(*(it + 2), "         5         6");
}

// The model's hexahedron has its corners 1-4 and their edges' midside nodes
// 9-12 on the face t = +1; the format's has corners 1-4 on its lower face,
// then the midside nodes of the lower face's edges, of the edges between the
// faces, and of the upper face's edges.
TEST_F(ExoText, TwentyNodeSolidOnOneLineWithEdgeNodesReordered) {
    ModelBuilder m;
    std::vector<std::int32_t> nodes;
    for (int n = 1; n <= 20; ++n) {
        m.node(n, static_cast<float>(n), 0, 0);
        nodes.push_back(n);
    }
    m.group(1, 45);
    m.element(1, 1, nodes, 1);
    write(m);
    const std::string text = run_exporter();
    const auto lines = lines_of(text);
    const auto it = std::find(lines.begin(), lines.end(), "! Connectivity");
    ASSERT_NE(it, lines.end());
    std::string expected;
    // Labels equal sequence numbers here, so each value names the model node at that place. Place
    // 1 is node 5, on the lower face, and place 9 is node 13, the midside node between 5 and 6.
    // Nodes 9 to 12 belong to the upper face and move to the end.
    for (int n : {5, 6, 7, 8, 1, 2, 3, 4, 13, 14, 15, 16, 17, 18, 19, 20, 9, 10, 11, 12})
        expected += exodus::exo_i(n, 10);
    EXPECT_EQ(*(it + 1), expected);
    // The line right after the connectivity is already the closing one, which shows that the
    // twenty values were not wrapped and that neither a node set nor a side set was written.
    EXPECT_EQ(*(it + 2), "! Property data goes here");
    EXPECT_EQ(parse_text(text).block_list.at(0).npe, 20);
}

// Element types whose table name states another node count than their
// connectivity line writes: the block states what is written.
TEST_F(ExoText, StatedNodesPerElementMatchTheConnectivity) {
    struct Case {
        std::int32_t type;
        std::vector<std::int32_t> nodes;
        std::int32_t npe;
        std::vector<std::int32_t> written;  // node sequence numbers
    };
    const std::vector<Case> cases = {
        {8, {1, 2}, 2, {1, 2}},              // a space truss: two values
        {4, {1, 2, 3}, 2, {1, 2}},           // a space beam: its line, not its orientation node
        {63, {1, 2, 3}, 3, {1, 2, 3}},       // a three-node shell
        {47, {1, 2, 3, 4, 5, 6, 7, 8}, 0, {}},  // keeps no node
        {93, {1, 2, 3, 4, 5, 6, 7, 8}, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {9, {1, 2}, 2, {1, 2}},              // a pipe: its two end nodes
        {21, {1}, 1, {1}},
    };
    for (const Case& c : cases) {
        // Each case writes its database over the last one, so the store must forget the earlier
        // records first.
        modeldb::reset_store();
        ModelBuilder m;
        for (int n = 1; n <= 8; ++n) m.node(n, 0, 0, 0);
        m.group(1, c.type);
        m.element(1, 1, c.nodes, 1);
        write(m);
        const ParsedText p = parse_text(run_exporter());
        ASSERT_EQ(p.block_list.size(), 1u) << c.type;
        EXPECT_EQ(p.block_list[0].npe, c.npe) << c.type;
        // A block whose elements keep no node still appears, with 0 nodes per element and no
        // connectivity lines, so there is no first element to compare.
        if (c.npe > 0) {
            EXPECT_EQ(p.block_list[0].conn.at(0), c.written) << c.type;
        } else {
            EXPECT_TRUE(p.block_list[0].conn.empty()) << c.type;
        }
    }
}

TEST_F(ExoText, BlocksInKeyOrderWithConsecutiveIds) {
    ModelBuilder m;
    for (int n = 1; n <= 4; ++n) m.node(n, 0, 0, 0);
    m.group(1, 98);
    m.group(2, 21);
    // The six elements use the keys 7, 3, 7, 0, -4 and 0, which makes four blocks. The ids are
    // counted 1 to 4 in the order of writing and are not the keys themselves.
    m.element(1, 1, {1, 2, 3, 4}, 7);
    m.element(2, 2, {4}, 3);
    m.element(3, 1, {4, 3, 2, 1}, 7);
    m.element(4, 2, {2}, 0);   // keys 0 and below: gathered into blocks after the others
    m.element(5, 2, {3}, -4);
    m.element(6, 2, {1}, 0);
    write(m);
    const ParsedText p = parse_text(run_exporter());
    EXPECT_EQ(p.elements, 6);
    EXPECT_EQ(p.blocks, 4);
    ASSERT_EQ(p.block_list.size(), 4u);
    EXPECT_EQ(p.block_list[0].id, 1);
    EXPECT_EQ(p.block_list[0].name, "SPHERE");
    EXPECT_EQ(p.block_list[1].id, 2);
    EXPECT_EQ(p.block_list[1].count, 2);
    // Key 3 comes before 7, so this is the second block. Its second element is element 3, whose
    // nodes 4 3 2 1 become 3 4 1 2 by the same swap as any four-node tetrahedron.
    EXPECT_EQ(p.block_list[1].conn[1], (std::vector<std::int32_t>{3, 4, 1, 2}));
    // Among the keys that are not positive the order is still ascending: -4, with element 5 on
    // node 3, comes before 0, with elements 4 and 6 on nodes 2 and 1.
    EXPECT_EQ(p.block_list[2].conn, (std::vector<std::vector<std::int32_t>>{{3}}));
    EXPECT_EQ(p.block_list[3].conn, (std::vector<std::vector<std::int32_t>>{{2}, {1}}));
}

TEST_F(ExoText, NoAcceptedElementGivesNoElementSection) {
    ModelBuilder m;
    m.node(1, 0, 0, 0);
    m.group(1, 98);
    m.group(2, 0);
    // Group 2 has no type, so its element is rejected. The element file exists all the same, and
    // the run therefore goes on to write a text with zero elements and blocks instead of stopping
    // with an error.
    m.element(1, 2, {1}, 1);
    write(m);
    const std::string text = run_exporter();
    EXPECT_EQ(text.find("! Element number map"), std::string::npos);
    const ParsedText p = parse_text(text);
    EXPECT_EQ(p.elements, 0);
    EXPECT_EQ(p.blocks, 0);
}

// Hexahedra, tetrahedra and shells with mid-side nodes at the true
// midpoints of their edges: every side's node list must name its corners
// first and then the midpoint of each pair of consecutive corners (of the
// two corners, for an edge). Nodes of the model's hexahedron: 9-12 on the
// edges of face 1-2-3-4, 13-16 on those of face 5-6-7-8, 17-20 on the
// edges 1-5, 2-6, 3-7, 4-8.
TEST_F(ExoText, SideNodesOfQuadraticFacesAreCornersThenMidpoints) {
    ModelBuilder m;
    std::int32_t next = 0;
    std::map<std::int32_t, std::array<float, 3>> xyz;
    // Nodes are numbered from 1 without gaps, so the label returned here is also the sequence
    // number in the text. The coordinates are kept aside because the midpoints are computed from
    // them.
    auto node = [&](float x, float y, float z) {
        ++next;
        m.node(next, x, y, z);
        xyz[next] = {x, y, z};
        return next;
    };
    auto mid = [&](std::int32_t a, std::int32_t b) {
        return node((xyz[a][0] + xyz[b][0]) / 2, (xyz[a][1] + xyz[b][1]) / 2, (xyz[a][2] + xyz[b][2]) / 2);
    };
    // 20-node hexahedron.
    std::vector<std::int32_t> hex;
    const float c[8][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2}};
    for (const auto& p : c) hex.push_back(node(p[0], p[1], p[2]));
    // The order of these pairs fixes which label each midside node gets, so it has to follow the
    // model's own numbering: the first pair makes node 9 of the element and the last makes node
    // 20.
    for (auto [a, b] : {std::pair{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7}, {7, 8}, {8, 5}, {1, 5}, {2, 6},
                        {3, 7}, {4, 8}})
        hex.push_back(mid(hex[a - 1], hex[b - 1]));
    // 10-node tetrahedron: 5 on 1-2, 6 on 2-3, 7 on 3-1, 8 on 4-1, 9 on 4-2, 10 on 4-3.
    std::vector<std::int32_t> tet;
    for (const auto& p : {std::array<float, 3>{10, 0, 0}, {14, 0, 0}, {10, 4, 0}, {10, 0, 4}})
        tet.push_back(node(p[0], p[1], p[2]));
    for (auto [a, b] : {std::pair{1, 2}, {2, 3}, {3, 1}, {4, 1}, {4, 2}, {4, 3}})
        tet.push_back(mid(tet[a - 1], tet[b - 1]));
    // 8-node and 6-node shells: mid-side nodes after the corners, in edge order.
    std::vector<std::int32_t> quad, tri;
    for (const auto& p : {std::array<float, 3>{20, 0, 0}, {24, 0, 0}, {24, 4, 0}, {20, 4, 0}})
        quad.push_back(node(p[0], p[1], p[2]));
    // The remainder closes the ring: for i = 3 the last midside node lies between corner 4 and
    // corner 1.
    for (int i = 0; i < 4; ++i) quad.push_back(mid(quad[static_cast<std::size_t>(i)], quad[static_cast<std::size_t>((i + 1) % 4)]));
    for (const auto& p : {std::array<float, 3>{30, 0, 0}, {34, 0, 0}, {30, 4, 0}}) tri.push_back(node(p[0], p[1], p[2]));
    for (int i = 0; i < 3; ++i) tri.push_back(mid(tri[static_cast<std::size_t>(i)], tri[static_cast<std::size_t>((i + 1) % 3)]));

    m.group(1, 45);
    m.group(2, 92);
    m.group(3, 93);
    m.group(4, 94);
    // Each element has its own block key and no tag repeats within an element, so every tagged
    // face becomes a set of its own. That gives 6 for the hexahedron, 4 for the tetrahedron, 6 for
    // the quadrilateral and 5 for the triangle, 21 in all.
    m.element(1, 1, hex, 1, {1, 2, 3, 4, 5, 6});
    m.element(2, 2, tet, 2, {1, 2, 3, 4, 0, 0});
    m.element(3, 3, quad, 3, {1, 2, 3, 4, 5, 6});
    m.element(4, 4, tri, 4, {1, 2, 3, 0, 5, 6});
    // All six flag digits are set for all four elements. Faces with tag 0, such as 5 and 6 of the
    // tetrahedron, still give no side.
    for (int e = 1; e <= 4; ++e) m.face_flags(e, 111111);
    write(m);

    const ParsedText p = parse_text(run_exporter());
    ASSERT_EQ(p.side_list.size(), 21u);
    // Coordinates are listed in sequence order from place 0, so sequence number 1 is the first
    // entry.
    auto at = [&](std::int32_t seq) { return p.coords.at(static_cast<std::size_t>(seq - 1)); };
    // True when node m_ lies halfway between a and b on all three axes. The tolerance allows for
    // coordinates that went through decimal text.
    auto is_mid = [&](std::int32_t m_, std::int32_t a, std::int32_t b) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(at(m_)[static_cast<std::size_t>(k)] - (at(a)[static_cast<std::size_t>(k)] + at(b)[static_cast<std::size_t>(k)]) / 2) > 1e-6)
                return false;
        return true;
    };
    int checked = 0;
    for (const auto& set : p.side_list) {
        const auto& n = set.nodes;
        ASSERT_FALSE(n.empty());
        // Three nodes can only be an edge here, because the smallest face with midside nodes, a
        // triangle, has six.
        if (n.size() == 3) {
            // an edge: two corners and its midpoint (edges of the shells)
            EXPECT_TRUE(is_mid(n[2], n[0], n[1])) << "set " << set.id;
            ++checked;
            continue;
        }
        ASSERT_EQ(n.size() % 2, 0u) << "set " << set.id;
        // Each corner of a quadratic face is matched by one midside node, so half the list is
        // corners. For eight nodes, place 4 must lie between places 0 and 1, and place 7 between
        // places 3 and 0.
        const std::size_t corners = n.size() / 2;
        for (std::size_t i = 0; i < corners; ++i)
            EXPECT_TRUE(is_mid(n[corners + i], n[i], n[(i + 1) % corners])) << "set " << set.id << " place " << i;
        ++checked;
    }
    // Counts the sets that went through one of the two checks, so none was passed over.
    EXPECT_EQ(checked, 21);
}

// A hexahedron in the model's node order (corners 1-4 on the face t = +1,
// here z = 1, and 5-8 below them) is written right side out: its
// connectivity has a positive volume in the format's corner order, and the
// side of each model face lists the format's side nodes of that number,
// counterclockwise seen from outside, on the face where the model has it
// (faces 1-6: y = 1, x = 0, y = 0, x = 1, z = 1, z = 0).
TEST_F(ExoText, HexahedronSidesFaceOutwardOnTheModelsFaces) {
    ModelBuilder m;
    // The order is that of the labels: entries 0 to 3 are corners 1 to 4 at z = 1, and each of the
    // last four lies straight below the one four places earlier.
    const std::array<std::array<float, 3>, 8> corners = {{{1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1},
                                                          {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}}};
    for (int n = 1; n <= 8; ++n) m.node(n, corners[n - 1][0], corners[n - 1][1], corners[n - 1][2]);
    m.group(1, 45);
    m.element(1, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 1, {1, 2, 3, 4, 5, 6});
    m.face_flags(1, 111111);
    write(m);
    const ParsedText p = parse_text(run_exporter());
    ASSERT_EQ(p.block_list.size(), 1u);
    const auto& conn = p.block_list[0].conn.at(0);
    ASSERT_EQ(conn.size(), 8u);
    using V = std::array<double, 3>;
    const auto at = [&](std::int32_t seq) { return p.coords.at(static_cast<std::size_t>(seq - 1)); };
    const auto sub = [](const V& a, const V& b) { return V{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    const auto cross = [](const V& a, const V& b) {
        return V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const auto dot = [](const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // The format's corner order: 1-4 below, counterclockwise seen from above.
    const V up = cross(sub(at(conn[1]), at(conn[0])), sub(at(conn[3]), at(conn[0])));
    // With the corner order of the twenty-node solid, 5 6 7 8 1 2 3 4, the first edge is (-1, 0,
    // 0) and the edge to the fourth corner (0, -1, 0). Their cross product is (0, 0, 1), and the
    // fifth corner lies in that same direction. Written in the model's own order the product would
    // be negative.
    EXPECT_GT(dot(up, sub(at(conn[4]), at(conn[0]))), 0) << "turned inside out";
    // The format's sides as places in the connectivity.
    const int side_places[6][4] = {{1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {1, 5, 8, 4}, {1, 4, 3, 2}, {5, 6, 7, 8}};
    // For each model face, the axis it is perpendicular to and its coordinate there: face 1 is {1,
    // 1}, the plane y = 1. The list is indexed by face number less one.
    const struct {
        int axis;
        double value;
    } faces[6] = {{1, 1}, {0, 0}, {1, 0}, {0, 1}, {2, 1}, {2, 0}};
    ASSERT_EQ(p.side_list.size(), 6u);
    for (int f = 1; f <= 6; ++f) {
        SCOPED_TRACE("model face " + std::to_string(f));
        // Tags 1 to 6 were given to faces 1 to 6 of a single element, so the sets come in face
        // order and set f - 1 belongs to face f.
        const auto& set = p.side_list[static_cast<std::size_t>(f - 1)];
        ASSERT_EQ(set.sides.size(), 1u);
        // A side is stored as a pair of element and side number. The side number follows the
        // format's count and in general differs from the model's face number, so it is looked up
        // and not assumed.
        const int side = set.sides[0].second;
        ASSERT_GE(side, 1);
        ASSERT_LE(side, 6);
        ASSERT_EQ(set.nodes.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(set.nodes[static_cast<std::size_t>(i)],
                      conn[static_cast<std::size_t>(side_places[side - 1][i] - 1)]);
        // Exact comparison is fine because the coordinates are only 0 and 1, which survive both
        // float and decimal text unchanged.
        for (std::int32_t n : set.nodes)
            EXPECT_EQ(at(n)[static_cast<std::size_t>(faces[f - 1].axis)], faces[f - 1].value);
        // The first three nodes give a normal that points towards the viewer who sees them
        // counterclockwise. For face 5 with nodes 1, 2, 3 the edges (-1, 0, 0) and (-1, -1, 0)
        // give (0, 0, 1), which is outward at z = 1.
        const V normal = cross(sub(at(set.nodes[1]), at(set.nodes[0])), sub(at(set.nodes[2]), at(set.nodes[0])));
        V out{0, 0, 0};
        // The solid fills the range 0 to 1 on each axis, so outward is the positive direction at
        // value 1 and the negative one at value 0.
        out[static_cast<std::size_t>(faces[f - 1].axis)] = faces[f - 1].value == 1 ? 1 : -1;
        EXPECT_GT(dot(normal, out), 0);
    }
}

TEST_F(ExoText, BothTetrahedronTypesNameTheSameSides) {
    auto sides_of = [&](std::int32_t type) {
        // Both types are written as the same problem in the same directory, so the second run must
        // not see records kept from the first.
        modeldb::reset_store();
        ModelBuilder m;
        for (int n = 1; n <= 4; ++n) m.node(n, static_cast<float>(n == 2), static_cast<float>(n == 3), static_cast<float>(n == 4));
        m.group(1, type);
        m.element(1, 1, {1, 2, 3, 4}, 1, {1, 2, 3, 4, 0, 0});
        // The digits count from the right, one per face, so 1111 flags faces 1 to 4.
        m.face_flags(1, 1111);
        write(m);
        return parse_text(run_exporter());
    };
    const ParsedText a = sides_of(98);
    const ParsedText b = sides_of(72);
    ASSERT_EQ(a.side_list.size(), 4u);
    ASSERT_EQ(b.side_list.size(), 4u);
    // The side numbers refer to places in the connectivity, so comparing them means something only
    // when both types write their nodes in the same order.
    EXPECT_EQ(a.block_list.at(0).conn, b.block_list.at(0).conn);
    for (std::size_t s = 0; s < 4; ++s) {
        EXPECT_EQ(a.side_list[s].sides, b.side_list[s].sides) << s;
        EXPECT_EQ(a.side_list[s].nodes, b.side_list[s].nodes) << s;
    }
    // The tetrahedron's faces 1-4 are sides 1, 4, 3, 2.
    EXPECT_EQ(a.side_list[1].sides.at(0).second, 4);
    // Sets follow the faces, so index 1 is face 2 on side 4 and index 3 is face 4 on side 2.
    EXPECT_EQ(a.side_list[3].sides.at(0).second, 2);
}

TEST_F(ExoText, SideSetNumberingCountsAndLines) {
    ModelBuilder m;
    for (int n = 1; n <= 8; ++n) m.node(n, static_cast<float>(n), 0, 0);
    m.group(1, 98);
    m.group(2, 54);  // SHELL4L: quadrilateral faces
    for (int e = 1; e <= 7; ++e) {
        // Seven elements share one tag in one block and so end up in one set, one more than fits
        // on a line of six pairs.
        m.element(e, 1, {1, 2, 3, 4}, 1, {5, 0, 0, 0, 0, 0});
        m.face_flags(e, 1);
    }
    m.element(8, 1, {1, 2, 3, 4}, 1, {6, 0, 0, 0, 0, 0});  // key 6: no flagged face, no set
    m.element(9, 1, {1, 2, 3, 4}, 1, {0, 8, 8, 0, 0, 0});  // one tag on faces 2 and 3
    // The value 110 sets digits 2 and 3, the two faces that carry tag 8, so the flags do not
    // explain why only one of them is written.
    m.face_flags(9, 110);
    m.element(10, 2, {5, 6, 7, 8}, 2, {0, 0, 0, 0, 3, 0});
    // The fifth digit from the right flags face 5, the one with tag 3.
    m.face_flags(10, 10000);
    m.element(11, 1, {1, 2, 3, 4}, 1, {9, 0, 0, 0, 0, 0});
    m.face_flags(11, 10);  // digit 1 not set: no side
    write(m);
    const std::string text = run_exporter();
    const ParsedText p = parse_text(text);
    // The tags 5, 6, 8, 3 and 9 make five face keys. Keys 6 and 9 have no side with its flag set
    // and drop out, and the ids of the remaining three are counted on without gaps.
    ASSERT_EQ(p.side_sets, 3);
    ASSERT_EQ(p.side_list.size(), 3u);
    EXPECT_EQ(p.side_list[0].id, 1);
    EXPECT_EQ(p.side_list[1].id, 2);
    EXPECT_EQ(p.side_list[2].id, 3);
    EXPECT_EQ(p.side_list[0].sides.size(), 7u);
    EXPECT_EQ(p.side_list[0].nodes.size(), 21u);  // three per tetrahedron face
    // The element with the tag on faces 2 and 3 gives only face 2 (side 4).
    ASSERT_EQ(p.side_list[1].sides.size(), 1u);
    EXPECT_EQ(p.side_list[1].sides[0], (std::pair<std::int32_t, std::int32_t>{9, 4}));
    // The shell's face 5 is side 1 with four nodes, and the counts say four.
    ASSERT_EQ(p.side_list[2].sides.size(), 1u);
    EXPECT_EQ(p.side_list[2].sides[0].second, 1);
    EXPECT_EQ(p.side_list[2].nodes, (std::vector<std::int32_t>{5, 6, 7, 8}));
    // Seven sides, one and one add up to the length in the header, which must match the sides
    // really written and leave out the second face with tag 8.
    EXPECT_EQ(p.side_len, 9);
    EXPECT_EQ(p.side_node_len, 21 + 3 + 4);
    // Seven sides: a line of six pairs and a line of one.
    const auto lines = lines_of(text);
    const auto it = std::find(lines.begin(), lines.end(), "! Elements and sides for side sets");
    ASSERT_NE(it, lines.end());
    // A pair takes 13 characters: the element number in 10 columns, a space, the side digit and a
    // closing space.
    EXPECT_EQ((it + 1)->size(), 6u * 13u);
    EXPECT_EQ(*(it + 2), "         7 1 ");
}

TEST_F(ExoText, NoPropertyFileMeansNoSideSets) {
    ModelBuilder m;
    for (int n = 1; n <= 4; ++n) m.node(n, 0, 0, 0);
    m.group(1, 98);
    // Four faces have a tag, but without flags none of them counts, so the header has to state
    // zero lengths as well.
    m.element(1, 1, {1, 2, 3, 4}, 1, {5, 5, 5, 5, 0, 0});
    write(m);
    const ParsedText p = parse_text(run_exporter());
    EXPECT_EQ(p.side_sets, 0);
    EXPECT_EQ(p.side_len, 0);
    EXPECT_EQ(p.side_node_len, 0);
}

TEST_F(ExoText, SidesNameTheElementsSequenceInBlockOrder) {
    ModelBuilder m;
    for (int n = 1; n <= 4; ++n) m.node(n, 0, 0, 0);
    m.group(1, 98);
    // Key 0 puts this element after element 2, so in the text element 1 has sequence number 2 and
    // element 2 has number 1.
    m.element(1, 1, {1, 2, 3, 4}, 0, {5, 0, 0, 0, 0, 0});  // written last (key 0)
    m.element(2, 1, {1, 2, 3, 4}, 2, {5, 0, 0, 0, 0, 0});
    m.face_flags(1, 1);
    m.face_flags(2, 1);
    write(m);
    const ParsedText p = parse_text(run_exporter());
    ASSERT_EQ(p.side_list.size(), 2u);  // a face key per block
    // Face keys are numbered while the elements are read in label order, so the first set comes
    // from element 1 and names it by its sequence number 2. Using the label here would point to
    // the wrong element.
    EXPECT_EQ(p.side_list[0].sides, (std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 1}}));
    EXPECT_EQ(p.side_list[1].sides, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 1}}));
}

TEST_F(ExoText, NodeSetCarriesTheLoadValues) {
    ModelBuilder m;
    // The labels are 2, 4 and so on up to 12, so a node's sequence number is half its label, and
    // loads on 4 and 12 appear as nodes 2 and 6.
    for (int n = 1; n <= 6; ++n) m.node(n * 2, 0, 0, 0);
    m.group(1, 21);
    // Only node 2 belongs to an element. A load needs no more than a defined node, so the loaded
    // nodes 4 and 12 still enter the set.
    m.element(1, 1, {2}, 1);
    m.load(4, 2, 1.5f);
    m.load(12, 2, -3.0e-5f);
    m.load_case(2);
    write(m);
    const ParsedText p = parse_text(run_exporter());
    EXPECT_EQ(p.node_sets, 1);
    EXPECT_EQ(p.set_nodes, (std::vector<std::int32_t>{2, 6}));
    ASSERT_EQ(p.set_values.size(), 2u);
    // The value 1.5 is exact in binary and in the text, so it is compared as it is. The value
    // -3.0e-5 is already rounded as a float and needs a small tolerance.
    EXPECT_DOUBLE_EQ(p.set_values[0], 1.5);
    EXPECT_NEAR(p.set_values[1], -3.0e-5, 1e-12);
}

} // namespace
} // namespace exotest
