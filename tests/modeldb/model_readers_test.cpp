// The direct model-file readers: coordinate systems, groups and the element
// library, elements, real constants, nodes and generated nodes.
#include <bit>
#include <cmath>

#include "common/record_registry.h"

#include "modeldb/element_library.h"
#include "modeldb/model_readers.h"
#include "solver/materials/material_services.h"
#include "tests/modeldb/reader_fixture.h"
#include "tools/modelwriter/model_builders.h"

namespace readertest {
namespace {

using namespace modeldb;
using modelwriter::ElementSpec;
using modelwriter::ModelDatabase;

// Writes small model files from a `ModelDatabase` and checks the tables that the direct readers
// fill from them. The readers share global tables and build on each other: elements are checked
// against the groups, real constants depend on the library of their group, and generated nodes
// draw on coordinate systems, elements and real constants. The helpers therefore read groups
// before elements and nodes last. Most tables are indexed from 0 for labels that start at 1, so
// node 11 is found at [10]. Bad input must end in a refusal that names the file, the item and the
// value.
constexpr std::array<double, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kPi = 3.141592653589793;

class ModelReaderTest : public ReaderTest {
protected:
    ModelDatabase db;

    // Reads groups, elements, real constants and nodes as the model read does.
    void read_model(NodeArrays& nodes, std::int32_t& dofs) {
        READ_CSY();
        READ_EGR();
        READ_ELE();
        READ_RLC();
        dofs = GROUP_COUNTS.max_dofs;
        READ_NOD(nodes, dofs);
    }
};

// ---- Coordinate systems ----------------------------------------------------

TEST_F(ModelReaderTest, CoordinateSystemsRoundTripAndNumberByItem) {
    const std::array<double, 9> rot{0, -1, 0, 1, 0, 0, 0, 0, 1};
    modelwriter::add_csys(db, 1, 1, rot, {1, 2, 3});
    // Item 2 is left out, so the count (2) and the highest number (3) differ, and a lookup of 2
    // must give null rather than a neighbour.
    modelwriter::add_csys(db, 3, 3, kIdentity, {0, 0, -1});
    write(db);
    ASSERT_EQ(READ_CSY(), 1);
    EXPECT_EQ(CSYS_TABLE.count, 2);
    EXPECT_EQ(CSYS_TABLE.highest, 3);  // the last item, not the count
    ASSERT_NE(CSYS_TABLE.find(1), nullptr);
    EXPECT_EQ(CSYS_TABLE.find(1)->type, 1);
    EXPECT_EQ(CSYS_TABLE.find(1)->axes, rot);
    EXPECT_EQ(CSYS_TABLE.find(1)->origin, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(CSYS_TABLE.find(2), nullptr);
    EXPECT_EQ(CSYS_TABLE.find(3)->type, 3);
    EXPECT_EQ(CSYS_TABLE.find(4), nullptr);
}

TEST_F(ModelReaderTest, NegativeTypeBecomesPositiveWithUnitDiagonal) {
    // The diagonal entries 5, 7 and 9 are replaced by 1, while the other six entries stay as
    // given, even where they form no rotation.
    modelwriter::add_csys(db, 1, -2, {5, 0.25, 0.5, -0.75, 7, 0.125, 1.5, -2.5, 9}, {4, 5, 6});
    write(db);
    ASSERT_EQ(READ_CSY(), 1);
    const CoordinateSystem* cs = CSYS_TABLE.find(1);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->type, 2);
    EXPECT_EQ(cs->axes, (std::array<double, 9>{1, 0.25, 0.5, -0.75, 1, 0.125, 1.5, -2.5, 1}));
    EXPECT_EQ(cs->origin, (std::array<double, 3>{4, 5, 6}));
}

TEST_F(ModelReaderTest, UnknownCoordinateSystemTypeIsRefused) {
    modelwriter::add_csys(db, 2, 4, kIdentity, {});
    write(db);
    EXPECT_TRUE(has_all(refusal([] { READ_CSY(); }), {"model.CSY", "item 2", "type 4"}));
    std::filesystem::remove(file(".CSY"));
    // Without the file the read returns 0 and leaves an empty table; nothing of the refused system
    // remains.
    EXPECT_EQ(READ_CSY(), 0);
    EXPECT_EQ(CSYS_TABLE.highest, 0);
}

TEST_F(ModelReaderTest, PointsInCylindricalAndSphericalSystemsBecomeGlobal) {
    const std::array<double, 9> rot{0, -1, 0, 1, 0, 0, 0, 0, 1};  // local x along global y
    modelwriter::add_csys(db, 1, 3, rot, {1, 2, 3});
    modelwriter::add_csys(db, 2, 2, kIdentity, {0, 0, 0});
    write(db);
    READ_CSY();
    // Local coordinates are turned by the axes and then shifted by the origin. For the second
    // point of system 1, local (0, 2, 0) turns into (-2, 0, 0), and adding (1, 2, 3) gives (-1, 2,
    // 3). In the spherical system the third value is the elevation from the xy plane, so pi / 2
    // points along z. System 0 is the global one and leaves the point unchanged.
    struct Case {
        std::int32_t system;
        std::array<float, 3> point, global;
    } cases[] = {
        {0, {2, 1, 5}, {2, 1, 5}},
        {1, {2, 1.0f, 5}, {1, 0, 8}},     // angle 1.0 is 180 degrees: local (-2, 0, 5)
        {1, {2, 0.5f, 0}, {-1, 2, 3}},    // 90 degrees: local (0, 2, 0)
        {2, {2, static_cast<float>(kPi / 2), 0}, {0, 2, 0}},  // spherical angles in radians
        {2, {3, 0, static_cast<float>(kPi / 2)}, {0, 0, 3}},
    };
    for (const auto& c : cases) {
        // The conversion works in place, so it gets a copy and the case keeps its input.
        std::array<float, 3> p = c.point;
        CSY_POINT_TO_GLOBAL(c.system, p);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.global[i], 2e-6) << "system " << c.system << " axis " << i;
    }
    std::array<float, 3> p{1, 1, 1};
    EXPECT_TRUE(has_all(refusal([&] { CSY_POINT_TO_GLOBAL(7, p); }), {"coordinate system 7"}));
}

// ---- Groups and the element library ----------------------------------------

TEST_F(ModelReaderTest, GroupWordsAreMappedSwappedAndFlagged) {
    // The values equal their word numbers, which makes the reordering visible: words 8 and 9
    // change places in both rows, and words 2 and 3 also do so for library 94. The negative word 6
    // becomes 100 + 6 = 106.
    const std::int32_t words[] = {2, 3, 4, 5, -6, 7, 8, 9};
    modelwriter::add_group(db, 1, 45, words);
    modelwriter::add_group(db, 4, 94, words);
    write(db);
    ASSERT_EQ(READ_EGR(), 1);
    EXPECT_EQ(GROUP_COUNTS.groups, 2);
    EXPECT_EQ(GROUP_COUNTS.highest_group, 4);
    // The table is sized by the highest group number, not by the two groups present, and has spare
    // rows behind it.
    EXPECT_EQ(GROUP_TABLE.rows_count(), 4 + kExtraGroups);
    EXPECT_EQ(GROUP_TABLE.rows[0], (std::array<std::int32_t, 9>{45, 2, 3, 4, 5, 106, 7, 9, 8}));
    EXPECT_EQ(GROUP_TABLE.rows[3], (std::array<std::int32_t, 9>{94, 3, 2, 4, 5, 106, 7, 9, 8}));
    // Groups 2 and 3 have no item; their rows stay zero, and so library 0 means no group.
    EXPECT_EQ(GROUP_TABLE.rows[1], (std::array<std::int32_t, 9>{}));
    EXPECT_EQ(GROUP_TABLE.library_of(4), 94);
    EXPECT_EQ(GROUP_TABLE.library_of(2), 0);
    EXPECT_EQ(GROUP_COUNTS.last_word7, 7);
    EXPECT_EQ(GROUP_COUNTS.any_word7, 1);  // 7 + 7 capped
}

struct GroupCase {
    const char* what;
    // The list starts at word 2, so {0, 0, 3} puts 3 into word 4 and {0, 0, 0, 0, 0, 1} puts 1
    // into word 7.
    std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> groups;  // library, words 2..
    std::int32_t max_nodes, max_dofs, min_dofs, plane, any7, link;
};

TEST_F(ModelReaderTest, GroupCountsFollowTheLibraryTable) {
    const GroupCase cases[] = {
        {"solids", {{45, {}}}, 20, 3, 3, 0, 0, 0},
        {"a library without solver type still counts", {{47, {}}}, 20, 4, 4, 0, 0, 0},
        {"beams and shells", {{3, {}}, {44, {}}}, 4, 6, 6, 0, 0, 0},
        {"plane elements take 3 DOFs", {{42, {}}}, 8, 3, 3, 1, 0, 0},
        {"axisymmetric plane elements", {{2, {0, 0, 3}}}, 6, 3, 3, 2, 0, 0},
        {"links alone", {{28, {}}}, 3, 6, 6, 0, 0, 1},
        {"links with trusses", {{28, {}}, {8, {}}}, 3, 3, 3, 0, 0, 1},
        {"connector word 7 does not count", {{37, {0, 0, 0, 0, 0, 1}}}, 3, 0, 0, 0, 0, 0},
        {"word 7 of others", {{45, {0, 0, 0, 0, 0, 1}}, {45, {0, 0, 0, 0, 0, 1}}}, 20, 3, 3, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The counts and tables are global; without the reset a case would start from what the one
        // before it left.
        reset_records();
        db = {};
        std::int32_t n = 0;
        for (const auto& [library, words] : c.groups) modelwriter::add_group(db, ++n, library, words);
        std::filesystem::remove(file(".EGR"));
        write(db);
        ASSERT_EQ(READ_EGR(), 1);
        EXPECT_EQ(GROUP_COUNTS.max_nodes, c.max_nodes);
        EXPECT_EQ(GROUP_COUNTS.max_dofs, c.max_dofs);
        EXPECT_EQ(GROUP_COUNTS.min_dofs, c.min_dofs);
        EXPECT_EQ(GROUP_COUNTS.plane_flag, c.plane);
        EXPECT_EQ(GROUP_COUNTS.any_word7, c.any7);
        EXPECT_EQ(GROUP_COUNTS.link_group, c.link);
    }
    // The plane DOF entries stay 3 for the run once a plane group was read.
    reset_records();
    db = {};
    modelwriter::add_group(db, 1, 42);
    write(db);
    READ_EGR();
    // No reset this time: the second read sees solids alone, yet the plane entries must still be
    // 3.
    db = {};
    modelwriter::add_group(db, 1, 45);
    write(db);
    READ_EGR();
    EXPECT_EQ(ELEM_LIBRARY.dofs(2), 3);
    EXPECT_EQ(ELEM_LIBRARY.dofs(42), 3);
}

TEST_F(ModelReaderTest, LibraryTablesAreFilledEvenWithoutAGroupFile) {
    // The return value reports the missing file, but the library tables and the default counts
    // must be usable all the same.
    EXPECT_EQ(READ_EGR(), 0);
    EXPECT_EQ(GROUP_COUNTS.max_nodes, 3);
    EXPECT_EQ(GROUP_COUNTS.max_dofs, 6);
    EXPECT_EQ(GROUP_COUNTS.min_dofs, 6);
    // The table value before a plane group has been read; reading one raises it to 3.
    EXPECT_EQ(ELEM_LIBRARY.dofs(2), 2);
    // Word k of the id table is library k + 1.
    EXPECT_EQ(ELEM_ID_TABLE.words[26], 20);
    // Libraries 37 and 38 share one type code, so a code does not lead back to a single library.
    EXPECT_EQ(ELEM_ID_TABLE.words[36], 21);
    EXPECT_EQ(ELEM_ID_TABLE.words[37], 21);
    EXPECT_EQ(ELEM_ID_TABLE.words[94], 33);
    EXPECT_EQ(ELEM_ID_TABLE.words[95], 34);
    EXPECT_EQ(ELEM_ID_TABLE.words[44], 6);
    int supported = 0;
    // A type code of 0 marks a library number without an element type.
    for (std::int32_t lib = 1; lib <= kLibraryNumbers; ++lib) supported += ELEM_LIBRARY.type_code(lib) != 0;
    EXPECT_EQ(supported, 35);
    // Element-by-element classes.
    // 34, the two-point connector with six DOFs per node slot, is an element
    // of the element-by-element walk like 33.
    for (const std::int32_t t : {1, 16, 18, 21, 23, 25, 27, 29, 33, 34, 59}) EXPECT_EQ(EBE_ELEM_CLASS.of(t), 1) << t;
    for (const std::int32_t t : {17, 19, 20, 35, 58, 60, 100}) EXPECT_EQ(EBE_ELEM_CLASS.of(t), 0) << t;
    // Types 24 and 28 have classes of their own, apart from the common class 1. Type 24 has no
    // start-up layout, as its DOF count of 0 further down shows.
    EXPECT_EQ(EBE_ELEM_CLASS.of(24), 2);
    EXPECT_EQ(EBE_ELEM_CLASS.of(28), 3);
    // Start-up layout: DOF count / DOFs per node = node count.
    EXPECT_EQ(STARTUP_LAYOUT.at(1, 2) / STARTUP_LAYOUT.at(3, 2), 2);   // truss
    EXPECT_EQ(STARTUP_LAYOUT.at(1, 12) / STARTUP_LAYOUT.at(3, 12), 4); // 4-node shell
    EXPECT_EQ(STARTUP_LAYOUT.at(1, 33), 72);
    EXPECT_EQ(STARTUP_LAYOUT.at(2, 32), 40);
    EXPECT_EQ(STARTUP_LAYOUT.at(3, 32), 3);
    EXPECT_EQ(STARTUP_LAYOUT.at(1, 24), 0);
    EXPECT_EQ(STARTUP_LAYOUT.at(1, 19), 0);
}

TEST_F(ModelReaderTest, GroupNumbersOutsideTheirRangeAreRefused) {
    modelwriter::add_group(db, 3, 101);
    write(db);
    EXPECT_TRUE(has_all(refusal([] { READ_EGR(); }), {"model.EGR", "item 3", "101"}));
    db = {};
    // The positive counterpart of INT32_MIN does not fit 32 bits, so this value cannot be mapped
    // to 100 plus its magnitude as -6 is, and must be refused.
    const std::int32_t words[] = {0, 0, 0, 0, INT32_MIN};
    modelwriter::add_group(db, 2, 45, words);
    write(db);
    EXPECT_TRUE(has_all(refusal([] { READ_EGR(); }), {"model.EGR", "item 2", "material option", "-2147483648"}));
}

// ---- Elements --------------------------------------------------------------

class ElementTest : public ModelReaderTest {
protected:
    // Adds one group of each kind the element tests use. Elements refer to them by number, and the
    // upper limit 4 appears in the refusal text for a bad group.
    void SetUp() override {
        ModelReaderTest::SetUp();
        modelwriter::add_group(db, 1, 45);  // solids
        modelwriter::add_group(db, 2, 28);  // links
        modelwriter::add_group(db, 3, 2);   // triangles
        modelwriter::add_group(db, 4, 37);  // connectors
    }
    // Groups come first because elements are checked against them and take their type code from
    // them. A failed assertion leaves this helper but not the calling test.
    void read() {
        write(db);
        ASSERT_EQ(READ_EGR(), 1);
        ASSERT_EQ(READ_ELE(), 1);
    }
    void element(std::int32_t n, ElementSpec e) { modelwriter::add_element(db, n, e); }
};

TEST_F(ElementTest, ElementsRoundTripWithAbsentAndSkippedNumbers) {
    element(1, {.group = 1, .material = 1, .rc = 2, .nodes = {1, 2, 3, 4, 5, 6, 7, 8}, .csys = -3});
    element(3, {.group = 3, .material = 2, .rc = 0, .nodes = {4, 5, 6}, .csys = -1});
    // A skipped element keeps its number but is treated like the absent element 2: no nodes, type
    // 0, and not counted in the total of 3.
    element(4, {.group = 1, .material = 1, .nodes = {9, 9, 9, 9, 9, 9, 9, 9}, .skipped = true});
    element(5, {.group = 2, .material = 1, .nodes = {10, 11}});
    read();
    const ModelTables& m = MODEL_TABLES;
    EXPECT_EQ(m.ELEM_MAX, 5);
    EXPECT_EQ(m.ELEM_MAX_INPUT, 5);
    EXPECT_EQ(m.ELEM_TOTAL, 3);
    // Starts count from 1, with one more entry than elements. Eight nodes move the start from 1 to
    // 9, absent element 2 keeps it at 9, the triangle leads to 12, skipped element 4 stays there,
    // and the link with its repeated node ends at 15.
    EXPECT_EQ(m.conn_start, (std::vector<std::int32_t>{1, 9, 9, 12, 12, 15}));
    EXPECT_EQ(std::vector<std::int32_t>(m.nodes_of(3).begin(), m.nodes_of(3).end()), (std::vector<std::int32_t>{4, 5, 6}));
    EXPECT_TRUE(m.nodes_of(2).empty());
    EXPECT_TRUE(m.nodes_of(4).empty());
    // A link given with two nodes gets its second node again.
    EXPECT_EQ(std::vector<std::int32_t>(m.nodes_of(5).begin(), m.nodes_of(5).end()), (std::vector<std::int32_t>{10, 11, 11}));
    // The codes come from the group's library: 45 gives 6, 2 gives 22 and 28 gives 28.
    EXPECT_EQ(m.type_code, (std::vector<std::uint8_t>{6, 0, 22, 0, 28}));
    EXPECT_EQ(m.group, (std::vector<std::int32_t>{1, 0, 3, 0, 2}));
    EXPECT_EQ(m.material_set, (std::vector<std::int16_t>{1, 0, 2, 0, 1}));
    EXPECT_EQ(m.rc_set, (std::vector<std::int16_t>{2, 0, 0, 0, 0}));
    // A negative element system is kept except for triangles and tetrahedra.
    EXPECT_EQ(m.csys, (std::vector<std::int16_t>{-3, 0, 0, 0, 0}));
    // The link counts with its completed three nodes here, not with the two given.
    EXPECT_EQ(m.min_nodes, 3);
    EXPECT_TRUE(m.connectors.empty());
}

TEST_F(ElementTest, MaterialCheckRunsWhenTheSetChangesFromOneElementToTheNext) {
    // Checks fall on elements 1, 3, 5 and 7. Set 0 is not checked, but it interrupts the run, so
    // set 1 is checked again after it.
    const std::int32_t materials[] = {1, 1, 2, 2, 1, 0, 1};
    for (std::int32_t k = 0; k < 7; ++k)
        element(k + 1, {.group = 1, .material = materials[k], .nodes = {1, 2, 3, 4, 5, 6, 7, 8}});
    read();
    EXPECT_EQ(solver::materials::MAT_CHECK_VALUES.checks, 4);
}

TEST_F(ElementTest, SetNumbersGiveRunNumbers) {
    // The run number rises whenever the set changes, so the return to set 5 starts run 3. Set 0
    // gets run 0 and also breaks the run: the last element has run 4.
    const std::int32_t sets[] = {5, 5, 7, 7, 5, 0, 5};
    for (std::int32_t k = 0; k < 7; ++k) element(k + 1, {.group = 1, .nodes = {1, 2, 3, 4, 5, 6, 7, 8}, .set = sets[k]});
    read();
    EXPECT_EQ(MODEL_TABLES.set_run, (std::vector<std::int16_t>{1, 1, 2, 2, 3, 0, 4}));
}

TEST_F(ElementTest, ConnectorsAreListedApart) {
    element(2, {.group = 4, .rc = 3, .nodes = {7, 8, 9}});
    element(3, {.group = 1, .nodes = {1, 2, 3, 4, 5, 6, 7, 8}});
    element(6, {.group = 4, .rc = 4, .nodes = {10}});
    read();
    const ModelTables& m = MODEL_TABLES;
    ASSERT_EQ(m.connectors.size(), 2u);
    EXPECT_EQ(m.connectors[0].element, 2);
    EXPECT_EQ(m.connectors[0].group, 4);
    EXPECT_EQ(m.connectors[0].rc_set, 3);
    EXPECT_EQ(m.connectors[1].element, 6);
    // The same scheme as for the elements, but counted over the connectors alone: three nodes from
    // 1, one node from 4, end at 5.
    EXPECT_EQ(m.connector_start, (std::vector<std::int32_t>{1, 4, 5}));
    EXPECT_EQ(m.connector_nodes, (std::vector<std::int32_t>{7, 8, 9, 10}));
    // A connector also keeps its place in the per-element tables; element 2 is at [1].
    EXPECT_EQ(m.type_code[1], 21);
}

TEST_F(ElementTest, BadNumbersAreRefusedBeforeTheyIndexAnything) {
    // Each case breaks one field of an otherwise plain element. Sets and systems are kept in
    // signed 16-bit words with a maximum of 32767, so 40000 and 70000 would change value if
    // stored.
    struct Case {
        const char* what;
        ElementSpec e;
        std::vector<std::string> fragments;
    } cases[] = {
        {"node count above 24", {.group = 1, .nodes = {1, 2}, .node_count = 25}, {"node count 25", "0..24"}},
        {"negative node count", {.group = 1, .nodes = {1}, .node_count = -1}, {"node count -1"}},
        {"group 0", {.group = 0, .nodes = {1}}, {"group 0"}},
        {"group beyond the groups", {.group = 9, .nodes = {1}}, {"group 9", "1..4"}},
        {"negative material set", {.group = 1, .material = -1, .nodes = {1}}, {"material set -1"}},
        {"material set beyond two bytes", {.group = 1, .material = 40000, .nodes = {1}}, {"material set 40000"}},
        {"negative real-constant set", {.group = 1, .rc = -2, .nodes = {1}}, {"real-constant set -2"}},
        {"negative node", {.group = 1, .nodes = {1, -5}}, {"node number -5"}},
        {"coordinate system beyond two bytes", {.group = 1, .nodes = {1}, .csys = 70000}, {"coordinate system 70000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A valid element comes first, so the refusal has to name item 2 and not simply the first
        // item.
        element(1, {.group = 1, .nodes = {1, 2, 3, 4, 5, 6, 7, 8}});
        element(2, c.e);
        write(db);
        READ_EGR();
        auto fragments = c.fragments;
        fragments.push_back("model.ELE");
        fragments.push_back("item 2");
        EXPECT_TRUE(has_all(refusal([] { READ_ELE(); }), fragments));
    }
}

TEST_F(ElementTest, MissingFileGivesNoElements) {
    write(db);
    READ_EGR();
    EXPECT_EQ(READ_ELE(), 0);
    EXPECT_EQ(MODEL_TABLES.ELEM_MAX, 0);
    // The closing entry exists even with no elements, so code that takes an end from the next
    // start needs no special case.
    EXPECT_EQ(MODEL_TABLES.conn_start, (std::vector<std::int32_t>{1}));
}

// ---- Real constants --------------------------------------------------------

class RealConstantTest : public ModelReaderTest {
protected:
    // Two groups, because the value count is worked out differently for beams: a set of the beam
    // group can carry a section table, one of the solid group cannot.
    void SetUp() override {
        ModelReaderTest::SetUp();
        modelwriter::add_group(db, 1, 45);
        modelwriter::add_group(db, 2, 3);  // beams
    }
    // Stops before `READ_RLC`, so that each test can check its return value or its refusal.
    void read() {
        write(db);
        READ_EGR();
    }
};

TEST_F(RealConstantTest, SetsRoundTrip) {
    const float a[] = {1.5f, 2.5f, 3.5f};
    const float b[] = {-1.0f, 4.0f};
    modelwriter::add_real(db, 1, 1, a);
    modelwriter::add_real(db, 3, 1, b);
    read();
    ASSERT_EQ(READ_RLC(), 1);
    EXPECT_EQ(MODEL_TABLES.RC_SET_COUNT, 3);
    EXPECT_EQ(MODEL_TABLES.rc_items, 2);
    // Set 2 is absent and takes no space: 1 + 3 = 4 is the start of both set 2 and set 3, and 4 +
    // 2 = 6 closes the list.
    EXPECT_EQ(MODEL_TABLES.rc_start, (std::vector<std::int32_t>{1, 4, 4, 6}));
    EXPECT_EQ(MODEL_TABLES.rc_values, (std::vector<float>{1.5f, 2.5f, 3.5f, -1.0f, 4.0f}));
    EXPECT_TRUE(MODEL_TABLES.rc_values_of(2).empty());
}

TEST_F(RealConstantTest, BeamSetWithATableTakesAtLeastFiftyValuesPlusTheTable) {
    std::vector<float> v(49, 0.0f);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(k + 1);
    modelwriter::add_real(db, 1, 2, std::span<const float>(v).first(10));
    // Value k is stored in word k + 3, so words 50 and 52 are values 47 and 49. They hold integers
    // and are converted by value: 7 becomes 7.0f.
    db.set_int(".RLC", 1, 50, 7);   // integer words of the section table
    db.set_int(".RLC", 1, 52, 5);   // table length
    // The table starts at word 54, which is value 51 and therefore values[50]. The size is 50 + 5
    // = 55, although the set gives a count of 10.
    for (int k = 0; k < 5; ++k) db.set_float(".RLC", 1, 54 + k, 100.0f + static_cast<float>(k));
    read();
    ASSERT_EQ(READ_RLC(), 1);
    const auto values = MODEL_TABLES.rc_values_of(1);
    ASSERT_EQ(values.size(), 55u);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[9], 10.0f);
    EXPECT_EQ(values[46], 7.0f);  // value 47 = float of word 50
    EXPECT_EQ(values[48], 5.0f);  // value 49 = float of word 52
    EXPECT_EQ(values[50], 100.0f);
    EXPECT_EQ(values[54], 104.0f);
}

TEST_F(RealConstantTest, LongBeamTableContinuesInTheItemOrIsRefused) {
    modelwriter::add_real(db, 1, 2, {}, 10);
    // More room is needed before the long table is set, since value 180 sits in word 183.
    db.set_fields(".RLC", 200);
    db.set_int(".RLC", 1, 52, 130);  // 50 + 130 = 180 values: words 4..183
    db.set_float(".RLC", 1, 183, 183.0f);
    db.set_float(".RLC", 1, 174, 174.0f);
    read();
    ASSERT_EQ(READ_RLC(), 1);
    ASSERT_EQ(MODEL_TABLES.rc_values_of(1).size(), 180u);
    // values[170] is value 171 in word 174, the first one past an item of 174 words, so this
    // checks that the read goes on beyond that length.
    EXPECT_EQ(MODEL_TABLES.rc_values_of(1)[170], 174.0f);
    EXPECT_EQ(MODEL_TABLES.rc_values_of(1)[179], 183.0f);

    // The same table no longer fits an item of 174 words.
    EXPECT_THROW(db.set_fields(".RLC", 174), modelwriter::ModelError);  // words beyond 173 in use
    // A database with the usual item length, where 174 - 4 = 170 values fit; the needed 50 + 130 =
    // 180 must be refused.
    ModelDatabase small;
    modelwriter::add_group(small, 2, 3);
    modelwriter::add_real(small, 1, 2, {}, 10);
    small.set_int(".RLC", 1, 52, 130);
    std::filesystem::remove(file(".RLC"));
    write(small);
    READ_EGR();
    EXPECT_TRUE(has_all(refusal([] { READ_RLC(); }), {"model.RLC", "item 1", "value count 180", "170"}));
}

TEST_F(RealConstantTest, BadCountsAreRefused) {
    // 171 is one more than an item can hold. The table length matters for the beam group, so the
    // negative one is tested there.
    struct Case {
        std::int32_t group, count, table;
        std::vector<std::string> fragments;
    } cases[] = {
        {1, -1, 0, {"value count -1"}},
        {1, 171, 0, {"value count 171", "170"}},
        {2, 10, -3, {"table length", "-3"}},
    };
    for (const auto& c : cases) {
        db = {};
        modelwriter::add_group(db, 1, 45);
        modelwriter::add_group(db, 2, 3);
        modelwriter::add_real(db, 4, c.group, {}, c.count);
        if (c.table) db.set_int(".RLC", 4, 52, c.table);
        std::filesystem::remove(file(".RLC"));
        read();
        auto fragments = c.fragments;
        fragments.push_back("item 4");
        EXPECT_TRUE(has_all(refusal([] { READ_RLC(); }), fragments)) << c.count;
    }
}

TEST_F(RealConstantTest, MissingFileLeavesOneIndexEntry) {
    read();
    EXPECT_EQ(READ_RLC(), 0);
    // One entry and no sets: the same closing entry as in the element table.
    EXPECT_EQ(MODEL_TABLES.rc_start, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(MODEL_TABLES.RC_SET_COUNT, 0);
}

// ---- Nodes and generated nodes ---------------------------------------------

TEST_F(ModelReaderTest, NodesRoundTripWithTheHighestLabelNotTheCount) {
    modelwriter::add_node(db, 1, 0.5f, 1.5f, -2.5f);
    modelwriter::add_node(db, 2, 0.1f, 0.2f, 0.3f);
    modelwriter::add_node(db, 5, 9, 8, 7);
    write(db);
    NodeArrays nodes;
    std::int32_t dofs = 3;
    ASSERT_EQ(READ_NOD(nodes, dofs), 1);
    // The arrays reach up to the highest label, so labels 3 and 4 have entries with flag 0. The
    // flag, not the coordinates, tells whether a node exists.
    EXPECT_EQ(nodes.NODE_COUNT, 5);
    EXPECT_EQ(nodes.count, 3);
    EXPECT_EQ(MODEL_COUNTS.defined_nodes, 3);
    EXPECT_EQ(MODEL_COUNTS.highest_node_label, 5);
    EXPECT_EQ(nodes.NODE_FLAGS, (std::vector<std::uint8_t>{1, 1, 0, 0, 1}));
    // Coordinates are floats in the file and doubles here, so the expected value is the widened
    // float and not the literal 0.1.
    EXPECT_EQ(nodes.NODE_X[1], static_cast<double>(0.1f));
    EXPECT_EQ(nodes.NODE_Z[0], -2.5);
    EXPECT_EQ(nodes.NODE_Y[4], 8.0);
    EXPECT_EQ(dofs, 3);  // nothing generated
    EXPECT_TRUE(nodes.defined(5));
    EXPECT_FALSE(nodes.defined(3));
    // A label beyond the arrays is answered with false, without a lookup outside them.
    EXPECT_FALSE(nodes.defined(6));
}

TEST_F(ModelReaderTest, MissingNodeFileGivesNoNodes) {
    NodeArrays nodes;
    std::int32_t dofs = 3;
    EXPECT_EQ(READ_NOD(nodes, dofs), 0);
    EXPECT_EQ(nodes.NODE_COUNT, 0);
}

class GeneratedNodeTest : public ModelReaderTest {
protected:
    void SetUp() override {
        ModelReaderTest::SetUp();
        base();
    }
    // Kept apart from `SetUp` so that a test can clear `db` and build the same start again. With
    // nodes 1 to 10 present, the first generated node gets label 11 unless a test adds higher
    // ones.
    void base() {
        for (std::int32_t n = 1; n <= 10; ++n) modelwriter::add_node(db, n, static_cast<float>(n), 0, 0);
        modelwriter::add_csys(db, 1, 3, kIdentity, {0, 0, 0});
        modelwriter::add_group(db, 1, 45);
        db.create(".SL2", 1);  // both condition files must exist
    }
    // Sets words of one condition item as raw bits; `f` and `i` produce them from floats and
    // integers, since both kinds occur in one item.
    void condition(std::int32_t item, std::vector<std::pair<std::int32_t, std::uint32_t>> words) {
        db.create(".SL1", item);
        for (auto [w, v] : words) db.set_words(".SL1", item, w, std::span<const std::uint32_t>(&v, 1));
    }
    static std::uint32_t f(float v) { return std::bit_cast<std::uint32_t>(v); }
    static std::uint32_t i(std::int32_t v) { return static_cast<std::uint32_t>(v); }
    // Describes a piece of geometry that belongs to condition `owner`. Nodes go from word 2 on and
    // their count into word 11, so at most nine fit.
    void entity(std::int32_t item, std::int32_t owner, std::vector<std::int32_t> nodes, std::int32_t element = 0,
                std::int32_t kind = 8) {
        for (std::size_t k = 0; k < nodes.size(); ++k) db.set_int(".SL2", item, 2 + static_cast<std::int32_t>(k), nodes[k]);
        db.set_int(".SL2", item, 11, static_cast<std::int32_t>(nodes.size()));
        db.set_int(".SL2", item, 12, element);
        db.set_int(".SL2", item, 20, kind);
        db.set_int(".SL2", item, 23, owner);
    }
    NodeArrays nodes;
    std::int32_t dofs = 3;
    // Nodes come last: generated ones are placed through coordinate systems, and bonded edges need
    // the elements, their groups and the shell thickness from the real constants.
    void read() {
        write(db);
        READ_CSY();
        READ_EGR();
        READ_ELE();
        READ_RLC();
        ASSERT_EQ(READ_NOD(nodes, dofs), 1);
    }
    const std::vector<GeneratedNode>& gen() const { return nodes.generated.records; }
};

TEST_F(GeneratedNodeTest, RestrainedConditionNodesInTheirSystems) {
    // Kind 3, direction 1, restraint code 101 in cylindrical system 1, at
    // radius 2, angle word 1.0 (180 degrees), height 5.
    condition(1, {{1, i(3)}, {2, f(2)}, {3, f(1.0f)}, {4, f(5)}, {5, i(1)}, {6, i(101)}, {7, i(1)}, {8, i(42)},
                  {10, f(0.5f)}, {11, f(0.6f)}, {12, f(0.7f)}});
    condition(2, {{1, i(4)}, {5, i(1)}, {6, i(111)}});               // kind 4 with direction 1: nothing
    condition(3, {{1, i(4)}, {5, i(2)}, {6, i(11)}, {2, f(1)}});     // direction 2: code negated
    condition(4, {{1, i(3)}, {5, i(1)}, {6, i(0)}, {102, i(1)}, {2, f(3)}});  // kind 99, all DOFs
    condition(5, {{1, i(3)}, {5, i(3)}, {6, i(1)}});                 // other direction: nothing
    read();
    ASSERT_EQ(gen().size(), 3u);
    const GeneratedNode& a = gen()[0];
    EXPECT_EQ(a.node, 11);
    EXPECT_EQ(a.kind, 3);
    EXPECT_EQ(a.restraint, 101);
    EXPECT_EQ(a.csys, 1);
    // The digits of code 101 choose the directions: the first and third take their values from
    // words 10 and 12, while the 0.6 of word 11 is dropped. Word 8 is spread over the code words
    // in the same way.
    EXPECT_EQ(a.values, (std::array<double, 6>{static_cast<double>(0.5f), 0, static_cast<double>(0.7f), 0, 0, 0}));
    EXPECT_EQ(a.code_words, (std::array<std::int32_t, 6>{42, 0, 42, 0, 0, 0}));
    EXPECT_NEAR(nodes.NODE_X[10], -2.0, 1e-6);
    EXPECT_NEAR(nodes.NODE_Y[10], 0.0, 1e-6);
    EXPECT_NEAR(nodes.NODE_Z[10], 5.0, 1e-6);
    EXPECT_EQ(gen()[1].restraint, -11);
    EXPECT_EQ(gen()[1].kind, 4);
    EXPECT_EQ(gen()[2].kind, 99);
    // The code in word 6 is 0 here; word 102 turns the node into kind 99 with all six digits set.
    EXPECT_EQ(gen()[2].restraint, 111111);
    // Three generated nodes extend the arrays from 10 to 13, while `count` keeps to the nodes
    // defined in the file.
    EXPECT_EQ(nodes.NODE_COUNT, 13);
    EXPECT_EQ(nodes.count, 10);
    EXPECT_TRUE(nodes.defined(13));
    EXPECT_EQ(dofs, 6);  // any generated node makes six DOFs per node
}

TEST_F(GeneratedNodeTest, ConnectorConditionsMakeTheirNodes) {
    condition(1, {{1, i(7)}, {65, f(1)}, {66, f(2)}, {67, f(3)}, {68, f(4)}, {69, f(5)}, {70, f(6)}});
    // Word 321 holds 2, so 2 + 2 = 4 nodes are made. The -2 in the next condition gives none, and
    // the 0 after it gives two.
    condition(2, {{1, i(9)}, {321, i(2)}, {59, i(0)}, {221, i(0)}, {58, i(2)}, {65, f(7)}, {68, f(8)}});
    condition(3, {{1, i(9)}, {321, i(-2)}});  // no node
    condition(4, {{1, i(9)}, {321, i(0)}, {221, i(0)}, {58, i(1)}});
    condition(5, {{1, i(20)}});
    // Condition 5 gets one node for each different label in its entities: the 0 is passed over and
    // 6, listed twice, counts once, which leaves 5, 6 and 7.
    entity(2, 5, {5, 6, 0});
    entity(3, 5, {6, 7});
    entity(4, 1, {9});  // another condition's entity
    condition(6, {{1, i(25)}, {18, i(1)}, {2, f(9)}});
    condition(7, {{1, i(5)}});
    read();
    std::vector<std::pair<std::int32_t, std::int32_t>> kinds;
    for (const auto& g : gen()) kinds.push_back({g.kind, g.restraint});
    EXPECT_EQ(kinds, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                         {7, 0}, {7, 0},                          // two points
                         {9, 0}, {9, 111011}, {9, 0}, {9, 0},     // word 321 + 2
                         {9, 0}, {9, 11100},                      // word 58 above 0
                         {20, 0}, {20, 0}, {20, 0},               // nodes 5, 6, 7
                         {25, 111111}}));
    EXPECT_EQ(nodes.NODE_X[11], 4.0);   // second kind-7 point
    EXPECT_EQ(nodes.NODE_X[12], 7.0);   // first kind-9 point
    EXPECT_EQ(nodes.NODE_X[14], 0.0);   // kind-9 nodes after the second have no point
    // A kind-5 condition makes no node but must leave this mark for later use.
    EXPECT_TRUE(nodes.generated.kind5_present);
    // 2 + 4 + 0 + 2 + 3 + 1 = 12 nodes behind the ten of the file.
    EXPECT_EQ(nodes.NODE_COUNT, 22);
}

TEST_F(GeneratedNodeTest, BondedShellEdgesGetNodesOnBothFaces) {
    // A 4-node shell in the plane z = 0 (normal +z) of thickness 2 and offset
    // ratio 0.1: faces at +0.8 and -1.2.
    modelwriter::add_node(db, 20, 0, 0, 0);
    modelwriter::add_node(db, 21, 1, 0, 0);
    modelwriter::add_node(db, 22, 1, 1, 0);
    modelwriter::add_node(db, 23, 0, 1, 0);
    modelwriter::add_group(db, 2, 44);  // 4-node shells
    modelwriter::add_group(db, 3, 2);   // triangles (type 22): not bonded this way
    modelwriter::add_element(db, 1, {.group = 2, .rc = 1, .nodes = {20, 21, 22, 23}});
    modelwriter::add_element(db, 2, {.group = 3, .rc = 1, .nodes = {20, 21, 22}});
    // The faces lie at 2 * (0.5 - 0.1) = 0.8 above the plane and 2 * (0.5 + 0.1) = 1.2 below it.
    const float rc[] = {2.0f, 0.1f};
    modelwriter::add_real(db, 1, 2, rc);
    condition(1, {{1, i(3)}, {5, i(1)}, {6, i(1)}});  // an ordinary node first
    condition(2, {{1, i(17)}});
    entity(2, 2, {20, 21}, 1, 2);       // an edge with two nodes
    // The third pair is expected at (1, 0.5), the middle of the edge from node 21 to 22, and not
    // at node 23 in (0, 1).
    entity(3, 2, {21, 22, 23}, 1, 2);   // an edge listing a third node
    entity(4, 2, {20, 21}, 1, 8);       // a face: not this kind
    entity(5, 2, {20, 21}, 2, 2);       // on a triangle
    read();
    // One ordinary node, two pairs for the first edge and three for the second. The face and the
    // triangle's edge add nothing.
    ASSERT_EQ(gen().size(), 1u + 4 + 6);
    EXPECT_EQ(gen()[0].kind, 3);
    const std::array<std::array<double, 3>, 10> expected{{
        {0, 0, 0.8}, {0, 0, -1.2}, {1, 0, 0.8}, {1, 0, -1.2},
        {1, 0, 0.8}, {1, 0, -1.2}, {1, 1, 0.8}, {1, 1, -1.2}, {1, 0.5, 0.8}, {1, 0.5, -1.2},
    }};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const std::size_t j = 23 + 1 + k;  // node 25 + k at [24 + k]
        EXPECT_NEAR(nodes.NODE_X[j], expected[k][0], 1e-6) << k;
        EXPECT_NEAR(nodes.NODE_Y[j], expected[k][1], 1e-6) << k;
        EXPECT_NEAR(nodes.NODE_Z[j], expected[k][2], 1e-6) << k;
        EXPECT_EQ(gen()[1 + k].kind, 17);
    }
    EXPECT_EQ(nodes.generated.bonded_nodes.size(), 10u);
    EXPECT_EQ(nodes.generated.bonded_nodes.front(), 25);
    EXPECT_EQ(nodes.generated.bonded_nodes.back(), 34);
    // Runs parallel to `bonded_nodes`: entry k names the element whose edge produced node k.
    EXPECT_EQ(nodes.generated.bonded_elements, std::vector<std::int32_t>(10, 1));
}

TEST_F(GeneratedNodeTest, ThinOffsetsAreRaisedToAHundredthOfTheThickness) {
    modelwriter::add_node(db, 20, 0, 0, 0);
    modelwriter::add_node(db, 21, 1, 0, 0);
    modelwriter::add_node(db, 22, 0, 1, 0);
    modelwriter::add_group(db, 2, 43);
    modelwriter::add_element(db, 1, {.group = 2, .rc = 1, .nodes = {20, 21, 22}});
    // An offset ratio above one half puts both faces on the same side: 1 * (0.5 - 0.6) = -0.1. The
    // upper distance is then raised to 1 / 100 = 0.01, while the lower one stays at 1.1.
    const float rc[] = {1.0f, 0.6f};  // a = -0.1 -> 0.01, b = 1.1
    modelwriter::add_real(db, 1, 2, rc);
    condition(1, {{1, i(17)}});
    entity(2, 1, {20, 21}, 1, 2);
    read();
    ASSERT_EQ(gen().size(), 4u);
    EXPECT_NEAR(nodes.NODE_Z[22], 0.01, 1e-7);   // nodes 23, 24 at the first corner
    EXPECT_NEAR(nodes.NODE_Z[23], -1.1, 1e-6);
}

TEST_F(GeneratedNodeTest, BadConditionNumbersAreRefused) {
    // System 4 is undefined because the base model has system 1 alone. The huge node count must be
    // refused before storage is sized by it, and INT32_MIN cannot be negated as direction 2
    // requires.
    struct Case {
        const char* what;
        std::vector<std::pair<std::int32_t, std::uint32_t>> words;
        std::vector<std::string> fragments;
    } cases[] = {
        {"undefined system", {{1, i(3)}, {5, i(1)}, {6, i(1)}, {7, i(4)}}, {"model.SL1", "item 1", "coordinate system 4"}},
        {"undefined kind-9 system", {{1, i(9)}, {59, i(2)}}, {"model.SL1", "coordinate system 2"}},
        {"huge kind-9 node count", {{1, i(9)}, {321, i(2000000000)}}, {"model.SL1", "word 321", "2000000000"}},
        {"restraint code beyond eight digits", {{1, i(3)}, {5, i(2)}, {6, i(INT32_MIN)}}, {"model.SL1", "restraint code", "-2147483648"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.create(".SL1", 1);
        condition(1, c.words);
        write(db);
        READ_CSY();
        READ_EGR();
        EXPECT_TRUE(has_all(refusal([&] { READ_NOD(nodes, dofs); }), c.fragments));
        // Starts the next case from the plain base model, so that words of this condition do not
        // carry over.
        db = {};
        base();
    }
    // A bonded edge on an element that does not exist, or with undefined nodes.
    condition(1, {{1, i(17)}});
    // The condition itself is valid; the fault is in the entity, so the refusal must name the
    // other file and its item 2.
    entity(2, 1, {1, 2}, 99, 2);
    write(db);
    READ_EGR();
    READ_ELE();
    EXPECT_TRUE(has_all(refusal([&] { READ_NOD(nodes, dofs); }), {"model.SL2", "item 2", "element 99"}));
}

TEST_F(GeneratedNodeTest, NothingIsGeneratedWithoutBothConditionFiles) {
    // Replaces the base model, which already created the second condition file. The kind-7
    // condition would make two nodes if both files were there, so the unchanged counts show that
    // it was passed over.
    db = [&] {
        ModelDatabase d;
        for (std::int32_t n = 1; n <= 3; ++n) modelwriter::add_node(d, n, 1, 2, 3);
        d.set_int(".SL1", 1, 1, 7);  // .SL2 missing
        return d;
    }();
    write(db);
    ASSERT_EQ(READ_NOD(nodes, dofs), 1);
    EXPECT_TRUE(gen().empty());
    EXPECT_EQ(nodes.NODE_COUNT, 3);
    EXPECT_EQ(dofs, 3);
}

} // namespace
} // namespace readertest
