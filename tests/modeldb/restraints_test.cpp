// Restraints: the merge of restraint blocks in several coordinate systems,
// nodal systems from ".ICT", restraints of generated nodes, and refusals.
#include <cmath>
#include <cstring>
#include <functional>

#include "modeldb/restraints.h"
#include "tests/modeldb/reader_fixture.h"
#include "tools/modelwriter/model_builders.h"

namespace readertest {
namespace {

using namespace modeldb;
using modelwriter::ModelDatabase;
using modelwriter::RestraintBlock;

constexpr std::array<double, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kH = std::sqrt(0.5);
// Rotated 45 degrees about z.
const std::array<double, 9> kRot45{kH, -kH, 0, kH, kH, 0, 0, 0, 1};
// Local x along global y.
constexpr std::array<double, 9> kRot90{0, -1, 0, 1, 0, 0, 0, 0, 1};

class RestraintTest : public ReaderTest {
protected:
    ModelDatabase db;
    NodeArrays nodes;
    RestraintTable table;

    void SetUp() override {
        ReaderTest::SetUp();
        for (std::int32_t n = 1; n <= 10; ++n) modelwriter::add_node(db, n, static_cast<float>(n), 0, 0);
        modelwriter::add_csys(db, 1, 1, kIdentity, {5, 5, 5});
        modelwriter::add_csys(db, 2, 1, kIdentity, {-1, 0, 0});
        modelwriter::add_csys(db, 3, 1, kRot45, {0, 0, 0});
        modelwriter::add_csys(db, 4, 3, kRot90, {1, 0, 0});  // cylindrical, its axis through node 1
        modelwriter::add_csys(db, 5, 2, kIdentity, {0, 0, 0});
    }
    void restraint(std::int32_t node, std::int32_t csys, std::int32_t code, std::array<float, 6> values = {},
                   std::array<std::int32_t, 6> code_words = {}) {
        modelwriter::add_restraint(db, node, {csys, code, values, code_words});
    }
    std::int32_t read(std::int32_t ndof = 6) {
        write(db);
        READ_CSY();
        std::int32_t dofs = ndof;
        READ_NOD(nodes, dofs);
        return READ_DSP(table, ndof, nodes);
    }
    const RestraintEntry& entry_of(std::int32_t node) {
        static const RestraintEntry none{};
        const auto n = static_cast<std::size_t>(node);
        if (n == 0 || n > table.node_entry.size() || table.node_entry[n - 1] == 0) return none;
        return table.entries[static_cast<std::size_t>(table.node_entry[n - 1]) - 1];
    }
    std::vector<float> values_of(std::int32_t node) {
        const auto k = static_cast<std::size_t>(table.node_entry[static_cast<std::size_t>(node) - 1]) - 1;
        const auto d = static_cast<std::size_t>(table.ndof);
        return {table.values.begin() + static_cast<std::ptrdiff_t>(k * d),
                table.values.begin() + static_cast<std::ptrdiff_t>((k + 1) * d)};
    }
    std::vector<std::int32_t> code_words_of(std::int32_t node) {
        const auto k = static_cast<std::size_t>(table.node_entry[static_cast<std::size_t>(node) - 1]) - 1;
        const auto d = static_cast<std::size_t>(table.ndof);
        return {table.code_words.begin() + static_cast<std::ptrdiff_t>(k * d),
                table.code_words.begin() + static_cast<std::ptrdiff_t>((k + 1) * d)};
    }
};

TEST_F(RestraintTest, SingleBlocksRoundTrip) {
    restraint(2, 0, 111, {0.5f, 0, -0.25f}, {3, 0, 4, 0, 0, 0});
    restraint(7, 1, 1);
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(table.highest_node, 7);
    EXPECT_EQ(entry_of(2).code, 111);
    EXPECT_EQ(entry_of(2).csys, 0);
    EXPECT_EQ(values_of(2), (std::vector<float>{0.5f, 0, -0.25f, 0, 0, 0}));
    EXPECT_EQ(code_words_of(2), (std::vector<std::int32_t>{3, 0, 4, 0, 0, 0}));
    EXPECT_EQ(entry_of(7).csys, 1);
    EXPECT_EQ(entry_of(5).node, 0);
}

TEST_F(RestraintTest, BlocksInSystemsAlongGlobalMergeIntoTheFirstWithTheUnion) {
    restraint(3, 1, 11);    // DOFs 1, 2 in system 1
    restraint(3, 2, 100);   // DOF 3 in system 2: both along global
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(entry_of(3).code, 111);
    EXPECT_EQ(entry_of(3).csys, 1);
}

TEST_F(RestraintTest, TheSystemNeedingFewestRestraintsWinsAndValuesFollow) {
    // z in the rotated system and x globally span {x, z}: two restraints
    // globally, three in the rotated system.
    restraint(4, 3, 100, {0, 0, 0.5f}, {0, 0, 9, 0, 0, 0});
    restraint(4, 0, 1, {0.25f});
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(entry_of(4).csys, 0);
    EXPECT_EQ(entry_of(4).code, 101);
    EXPECT_EQ(values_of(4), (std::vector<float>{0.25f, 0, 0.5f, 0, 0, 0}));
    EXPECT_EQ(code_words_of(4), (std::vector<std::int32_t>{0, 0, 9, 0, 0, 0}));
}

TEST_F(RestraintTest, ATieKeepsTheFirstListedSystem) {
    // x in the rotated system and y globally: two restraints either way.
    restraint(5, 3, 1);
    restraint(5, 0, 10);
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(entry_of(5).csys, 3);
    EXPECT_EQ(entry_of(5).code, 11);
}

TEST_F(RestraintTest, AZeroValueIsCarriedAsAZeroRestraint) {
    restraint(6, 1, 1, {}, {});
    restraint(6, 2, 10, {}, {0, 7, 0, 0, 0, 0});
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(entry_of(6).code, 11);
    EXPECT_EQ(values_of(6), (std::vector<float>(6, 0.0f)));
    EXPECT_EQ(code_words_of(6), (std::vector<std::int32_t>{0, 7, 0, 0, 0, 0}));
}

TEST_F(RestraintTest, ANodeOnACylinderAxisTakesTheFirstAxisAsRadial) {
    // Node 1 lies on the axis of system 4, whose first axis is global y: its
    // radial restraint and a global y restraint are one restraint.
    restraint(1, 4, 1);
    restraint(1, 0, 10);
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(entry_of(1).csys, 4);
    EXPECT_EQ(entry_of(1).code, 1);
}

TEST_F(RestraintTest, RotationalDofsMergeInTheirOwnHalf) {
    restraint(8, 3, 100000);  // rotation about local z = global z
    restraint(8, 0, 1000);    // rotation about global x
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(entry_of(8).code, 101000);  // global: rx and rz
    EXPECT_EQ(entry_of(8).csys, 0);
}

TEST_F(RestraintTest, ConversionsFollowTheLocalDirectionsAtTheNode) {
    // Spherical system 5 at the origin; node 9 at (9, 0, 0) after a move to (3, 4, 12).
    write(db);
    READ_CSY();
    std::int32_t dofs = 6;
    READ_NOD(nodes, dofs);
    nodes.NODE_X[8] = 3;
    nodes.NODE_Y[8] = 4;
    nodes.NODE_Z[8] = 12;
    const FrameContext ctx{CSYS_TABLE, nodes, 6};
    DspItem item{};
    item[0] = 9;
    item[1] = 5;  // block 0 in system 5
    std::array<double, 6> v{1, 0, 0, 0, 0, 0};  // radial
    CSY_VEC_TO_GLOBAL(item, 0, 0, v, ctx);
    EXPECT_NEAR(v[0], 3.0 / 13, 1e-12);
    EXPECT_NEAR(v[1], 4.0 / 13, 1e-12);
    EXPECT_NEAR(v[2], 12.0 / 13, 1e-12);
    CSY_VEC_TO_LOCAL(item, 0, 0, v, ctx);
    EXPECT_NEAR(v[0], 1, 1e-12);
    EXPECT_NEAR(v[1], 0, 1e-12);
    EXPECT_NEAR(v[2], 0, 1e-12);
    std::array<double, 6> w{0, 0, 0, 0, 1, 0};  // tangential, rotational half only
    CSY_VEC_TO_GLOBAL(item, 0, 4, w, ctx);
    EXPECT_EQ(w[0], 0);
    EXPECT_NEAR(w[3], -0.8, 1e-12);
    EXPECT_NEAR(w[4], 0.6, 1e-12);
    EXPECT_EQ(w[5], 0);
}

TEST_F(RestraintTest, GeneratedNodesAndIctNodesGetEntries) {
    db.set_int(".SL1", 1, 1, 3);
    db.set_int(".SL1", 1, 5, 1);
    db.set_int(".SL1", 1, 6, 111111);
    db.set_int(".SL1", 1, 7, 1);
    db.set_float(".SL1", 1, 10, 0.5f);
    db.create(".SL2", 1);
    modelwriter::add_ict(db, 1, 2, std::vector<std::int32_t>{4, 5});
    const std::int32_t even_nodes[] = {5, 6};
    modelwriter::add_ict(db, 2, 3, even_nodes);  // node 5 again: the later item wins
    restraint(6, 1, 1);                           // a .DSP item keeps its own system
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(entry_of(4).code, 0);
    EXPECT_EQ(entry_of(4).csys, 2);
    EXPECT_EQ(entry_of(5).csys, 3);
    EXPECT_EQ(entry_of(6).csys, 1);
    EXPECT_EQ(entry_of(6).code, 1);
    EXPECT_EQ(entry_of(11).code, -111111);
    EXPECT_EQ(entry_of(11).csys, 1);
    EXPECT_EQ(values_of(11)[0], 0.5f);
    EXPECT_EQ(table.count, 4);
}

// A .DSP record whose word 0 no longer holds its item's number is refused
// as damage, naming the item and both numbers: skipped, it once hid the
// node's restraint and its nodal system.
TEST_F(RestraintTest, ADspItemWithoutNodeNumberIsRefused) {
    restraint(4, 0, 1);
    modelwriter::add_ict(db, 1, 2, std::vector<std::int32_t>{4});
    write(db);
    // Word 0 of the .DSP data record (the only one) cleared.
    const auto bytes = read_bytes("model.DSP");
    std::int32_t R = 0, C = 0;
    std::memcpy(&R, bytes.data(), 4);
    std::memcpy(&C, bytes.data() + 4, 4);
    const std::int64_t X = (4 * C + R - 1) / R;
    patch_word(file(".DSP"), (2 + X + 1) * R, 0);
    READ_CSY();
    std::int32_t dofs = 6;
    READ_NOD(nodes, dofs);
    const std::string message = refusal([&] { READ_DSP(table, 6, nodes); });
    EXPECT_TRUE(has_all(message, {"model.DSP", "item 4: the index gives it data record 1, whose word 0 holds item "
                                               "number 0"}))
        << message;
}

TEST_F(RestraintTest, OnlyThreeValuesPerEntryWithThreeDofs) {
    restraint(2, 0, 111, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(read(3), 1);
    EXPECT_EQ(values_of(2), (std::vector<float>{1, 2, 3}));
}

TEST_F(RestraintTest, NoRestraintFilesGiveZero) {
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(table.count, 0);
    modelwriter::add_ict(db, 1, 2, std::vector<std::int32_t>{1});
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(table.count, 1);
}

TEST_F(RestraintTest, BadNumbersAreRefused) {
    struct Case {
        const char* what;
        std::function<void(ModelDatabase&)> make;
        std::vector<std::string> fragments;
    } cases[] = {
        {"too many blocks", [](ModelDatabase& d) { d.set_int(".DSP", 3, 1, 0); d.set_int(".DSP", 3, 69, 5); },
         {"model.DSP", "item 3", "word 69", "5"}},
        {"blocks beyond the file's items",
         [](ModelDatabase& d) {
             d.set_fields(".DSP", 100);
             modelwriter::add_restraint(d, 3, {0, 1, {}, {}});
             modelwriter::add_restraint(d, 3, {0, 10, {}, {}});
             d.set_int(".DSP", 3, 69, 3);
         },
         {"model.DSP", "item 3", "word 69", "needs words up to 111", "beyond the 100 words"}},
        {"undefined block system",
         [](ModelDatabase& d) { modelwriter::add_restraint(d, 3, {0, 1, {}, {}}); modelwriter::add_restraint(d, 3, {9, 1, {}, {}}); },
         {"model.DSP", "item 3", "coordinate system 9", "block 1"}},
        {"node beyond the nodes", [](ModelDatabase& d) { modelwriter::add_restraint(d, 50, {0, 1, {}, {}}); },
         {"model.DSP", "item 50", "node 50", "1..10"}},
        {"odd .ICT item with ten nodes",
         [](ModelDatabase& d) { d.set_int(".ICT", 1, 3, 10); d.set_int(".ICT", 1, 13, 1); },
         {"model.ICT", "item 1", "node count 10", "0..9"}},
        {".ICT value not a system", [](ModelDatabase& d) { modelwriter::add_ict(d, 2, 8, std::vector<std::int32_t>{1}); },
         {"model.ICT", "item 2", "coordinate system 8"}},
        {".ICT node beyond the nodes", [](ModelDatabase& d) { modelwriter::add_ict(d, 1, 1, std::vector<std::int32_t>{11}); },
         {"model.ICT", "item 1", "node 11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelDatabase d = db;
        c.make(d);
        std::filesystem::remove(file(".DSP"));
        std::filesystem::remove(file(".ICT"));
        d.write(dir() / "model");
        READ_CSY();
        std::int32_t dofs = 6;
        READ_NOD(nodes, dofs);
        EXPECT_TRUE(has_all(refusal([&] { READ_DSP(table, 6, nodes); }), c.fragments));
    }
}

} // namespace
} // namespace readertest
