// The exporter's model readers on small databases.
#include <gtest/gtest.h>

#include "tests/translators/exodus/exodus_fixture.h"
#include "translators/exodus/exodus_readers.h"

namespace exotest {
namespace {

using exodus::ExoModel;

// Writes small databases and calls the exporter's readers on them directly, checking return values
// and the arrays they fill in an ExoModel. The order of calls matters: elements are checked
// against the nodes and groups already in the model, and loads against its nodes, so the tests
// read nodes, then groups, then elements. Node and element maps are indexed by label, hold numbers
// counted from 1, and keep 0 for a label that is not there. The property reader keeps its state
// outside the model, so the tests that use it reset it at the end.
class ExoReaders : public ExoTest {};

TEST_F(ExoReaders, NodeMapFollowsLabelsWithGaps) {
    ModelBuilder m;
    m.node(1, 0, 0, 0);
    m.node(2, 1, 0, 0);
    m.node(5, 1.5f, 2.5f, 3.5f);
    write(m);
    ExoModel model;
    ASSERT_EQ(exodus::EXO_READ_NODES(model), 1);
    EXPECT_EQ(model.node_count, 3);
    EXPECT_EQ(model.highest_node, 5);
    // The map has one place per label from 0 to the highest, 5. Labels 3 and 4 were never defined
    // and stay 0, and label 5 is the third node, so its coordinates start at (3 - 1) * 3 = 6.
    EXPECT_EQ(model.node_map, (std::vector<std::int32_t>{0, 1, 2, 0, 0, 3}));
    ASSERT_EQ(model.coords.size(), 9u);
    EXPECT_EQ(model.coords[6], 1.5f);
    EXPECT_EQ(model.coords[8], 3.5f);
}

TEST_F(ExoReaders, MissingOrEmptyFilesReadAsNothing) {
    ModelBuilder m;
    // One word in .MAS gives the builder a database to write while it still has no node, group,
    // element or load.
    m.db.set_int(".MAS", 3, 31, 1);
    write(m);
    ExoModel model;
    EXPECT_EQ(exodus::EXO_READ_NODES(model), 0);
    EXPECT_EQ(exodus::EXO_READ_GROUPS(model), 0);
    EXPECT_EQ(exodus::EXO_READ_ELEMENTS(model), 0);
    EXPECT_EQ(exodus::EXO_READ_LOADS(model, 0), 0);
    EXPECT_EQ(model.load_count, 0);
}

// Builds nodes 1..10 and the groups the element tests use.
ModelBuilder grid_model() {
    ModelBuilder m;
    for (int n = 1; n <= 10; ++n) m.node(n, static_cast<float>(n), 0, 0);
    m.group(1, 98);   // TETRA
    m.group(2, 47);   // SOLIDP: no node table entry
    m.group(3, 45);   // SOLID
    m.group(4, 150);  // beyond the type tables
    m.group(5, 0);    // a group without a type
    return m;
}

TEST_F(ExoReaders, ElementNodesAreCutToTheTypesMaximum) {
    ModelBuilder m = grid_model();
    m.element(1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1);  // a TETRA keeps 4 nodes
    m.element(2, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 1);         // SOLIDP keeps none
    m.element(3, 4, {1, 2, 3}, 1);                        // type 150 keeps none
    m.db.set_int(".ELE", 4, 1, 3);                        // negative node count
    // Element 4 is set word by word to give it a node count that its node list could not produce:
    // word 4 is the count, and word 32 the block key.
    m.db.set_int(".ELE", 4, 4, -5);
    m.db.set_int(".ELE", 4, 32, 2);
    write(m);
    ExoModel model;
    ASSERT_EQ(exodus::EXO_READ_NODES(model), 1);
    ASSERT_EQ(exodus::EXO_READ_GROUPS(model), 1);
    ASSERT_EQ(exodus::EXO_READ_ELEMENTS(model), 1);
    ASSERT_EQ(model.element_count, 4);
    EXPECT_EQ(model.record_nodes(1), 4);
    EXPECT_EQ(std::vector<std::int32_t>(model.record(1) + exodus::kRecNodes, model.record(1) + exodus::kRecNodes + 4),
              (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(model.record_nodes(2), 0);
    EXPECT_EQ(model.record_nodes(3), 0);
    EXPECT_EQ(model.record_nodes(4), 0);
    // Losing all its nodes does not reject an element: it is still counted and its record keeps
    // its type.
    EXPECT_EQ(model.record(2)[exodus::kRecType], 47);
    EXPECT_EQ(model.offsets.front(), 1);
    EXPECT_EQ(model.offsets.size(), 5u);
}

TEST_F(ExoReaders, ElementsFailingTheChecksAreLeftOut) {
    ModelBuilder m = grid_model();
    m.element(1, 1, {1, 2, 3, 4}, 1);
    m.element(2, 9, {1, 2, 3, 4}, 1);   // group above the highest
    m.element(3, -1, {1, 2, 3, 4}, 1);  // negative group label
    m.element(4, 5, {1, 2, 3, 4}, 1);   // group without a type
    m.element(5, 1, {1, 2, 3, 4}, 1);
    m.db.set_int(".ELE", 5, 62, -1);    // element not used
    m.element(6, 0, {1, 2, 3, 4}, 1);   // no group
    write(m);
    ExoModel model;
    exodus::EXO_READ_NODES(model);
    exodus::EXO_READ_GROUPS(model);
    ASSERT_EQ(exodus::EXO_READ_ELEMENTS(model), 1);
    // Of the six elements only the first passes, and the highest label follows the accepted
    // elements, not the stored ones, so the map ends at label 1 instead of 6.
    EXPECT_EQ(model.element_count, 1);
    EXPECT_EQ(model.highest_element, 1);
    EXPECT_EQ(model.element_map, (std::vector<std::int32_t>{0, 1}));
}

TEST_F(ExoReaders, AllElementsRejectedLeaveTheHighestLabelAtZero) {
    ModelBuilder m = grid_model();
    m.element(1, 5, {1, 2, 3, 4}, 1);
    write(m);
    ExoModel model;
    exodus::EXO_READ_NODES(model);
    exodus::EXO_READ_GROUPS(model);
    // The answer 1 says that elements were there to read, not that one was accepted. The run
    // relies on the difference: a missing file is a model error, a file of rejected elements is
    // not.
    EXPECT_EQ(exodus::EXO_READ_ELEMENTS(model), 1);
    EXPECT_EQ(model.highest_element, 0);
    EXPECT_EQ(model.element_count, 0);
}

TEST_F(ExoReaders, UndefinedNodeStopsTheElementReader) {
    ModelBuilder m;
    // Node 8 is defined and 7 is not, so 7 lies inside the node map and is recognised by its 0
    // entry.
    for (int n : {1, 2, 3, 4, 5, 6, 8}) m.node(n, 0, 0, 0);
    m.group(1, 98);
    m.element(1, 1, {1, 2, 3, 4}, 1);
    m.element(2, 1, {5, 6, 7, 8}, 1);  // node 7 has no coordinates
    m.element(3, 1, {1, 2, 3, 4}, 1);
    write(m);
    ExoModel model;
    exodus::EXO_READ_NODES(model);
    exodus::EXO_READ_GROUPS(model);
    EXPECT_EQ(exodus::EXO_READ_ELEMENTS(model), 2);

    // Here the highest node label is 4 and the map has five entries, so label 99 has no entry to
    // look at and must be caught by its range. Both ways answer 2.
    ModelBuilder beyond;
    for (int n = 1; n <= 4; ++n) beyond.node(n, 0, 0, 0);
    beyond.group(1, 98);
    beyond.element(1, 1, {1, 2, 3, 99}, 1);  // above the highest node label
    write(beyond);
    ExoModel model2;
    exodus::EXO_READ_NODES(model2);
    exodus::EXO_READ_GROUPS(model2);
    EXPECT_EQ(exodus::EXO_READ_ELEMENTS(model2), 2);
}

TEST_F(ExoReaders, BlockAndFaceKeys) {
    ModelBuilder m = grid_model();
    m.element(1, 1, {1, 2, 3, 4}, 7, {5, 0, 0, 0, 0, 0});
    m.element(2, 1, {1, 2, 3, 4}, 7, {5, 0, 0, 0, 0, 0});  // same tag, same block: one key counted twice
    m.element(3, 1, {1, 2, 3, 4}, 3, {5, 9, 0, 0, 0, 0});  // same tag, other block: a new key
    m.element(4, 1, {1, 2, 3, 4}, 7, {0, 0, 0, 0, 0, 2000000});
    m.element(5, 1, {1, 2, 3, 4}, 3, {0, 0, 0, 0, 0, 2000000});  // large tags stay apart per block
    write(m);
    ExoModel model;
    exodus::EXO_READ_NODES(model);
    exodus::EXO_READ_GROUPS(model);
    ASSERT_EQ(exodus::EXO_READ_ELEMENTS(model), 1);
    EXPECT_EQ(model.highest_block_key, 7);
    // Block keys are kept in the order in which elements first use them, 7 before 3, not sorted.
    // The counts beside them follow the same order.
    EXPECT_EQ(model.block_keys, (std::vector<std::int32_t>{7, 3}));
    EXPECT_EQ(model.block_elements, (std::vector<std::int32_t>{3, 2}));
    // A face key stands for a pair of tag and block. In order of first use the pairs are 5 in
    // block 7, 5 in block 3, 9 in block 3, 2000000 in block 7 and 2000000 in block 3; only the
    // first has two faces.
    EXPECT_EQ(model.face_key_count, 5);
    EXPECT_EQ(model.face_key_faces, (std::vector<std::int32_t>{2, 1, 1, 1, 1}));
    EXPECT_EQ(model.record(1)[exodus::kRecFaceKeys], 1);
    EXPECT_EQ(model.record(2)[exodus::kRecFaceKeys], 1);
    EXPECT_EQ(model.record(3)[exodus::kRecFaceKeys], 2);
    EXPECT_EQ(model.record(3)[exodus::kRecFaceKeys + 1], 3);
    EXPECT_NE(model.record(4)[exodus::kRecFaceKeys + 5], model.record(5)[exodus::kRecFaceKeys + 5]);
    // The slot is the block's place in block_keys counted from 1, so key 3 has slot 2.
    EXPECT_EQ(model.record(3)[exodus::kRecBlockSlot], 2);
}

TEST_F(ExoReaders, LoadsOfTheChosenCase) {
    ModelBuilder m;
    for (int n = 1; n <= 4; ++n) m.node(n, 0, 0, 0);
    m.node(6, 0, 0, 0);
    m.load(2, 3, 7.5f);
    m.load(4, 3, -1.25f, 3000000);  // any non-zero seventh digit
    m.load(1, 3, 9.0f, 100);        // flags without the seventh digit
    m.load(3, 2, 4.0f);             // another load case
    m.load(5, 3, 2.0f);             // a label between nodes that names no node
    m.load(9, 3, 6.0f);             // above the highest node label
    write(m);
    ExoModel model;
    exodus::EXO_READ_NODES(model);
    // The index counts from 0 while the stored load cases count from 1, so 2 picks case 3. Of its
    // five loads, the one without the seventh digit and the two without a node drop out.
    ASSERT_EQ(exodus::EXO_READ_LOADS(model, 2), 1);
    EXPECT_EQ(model.load_nodes, (std::vector<std::int32_t>{2, 4}));
    EXPECT_EQ(model.load_values, (std::vector<float>{7.5f, -1.25f}));

    // Load-case numbers outside 1..50 give no loads instead of reading
    // words of another case or beyond the record.
    for (int index : {-1, 50, 1000}) {
        // The model still holds the loads of the read above, so a refused index must also set the
        // count back to 0, or the old loads would pass for those of this case.
        EXPECT_EQ(exodus::EXO_READ_LOADS(model, index), 0) << index;
        EXPECT_EQ(model.load_count, 0) << index;
    }
    ModelBuilder last;
    last.node(1, 0, 0, 0);
    last.load(1, 50, 3.0f);
    write(last);
    ExoModel model50;
    exodus::EXO_READ_NODES(model50);
    // Index 49 is the last one accepted and must still reach case 50.
    ASSERT_EQ(exodus::EXO_READ_LOADS(model50, 49), 1);
    EXPECT_EQ(model50.load_values, (std::vector<float>{3.0f}));
}

TEST_F(ExoReaders, PropertyReaderClosesAtItsLimitAndReopens) {
    ModelBuilder m = grid_model();
    for (int e = 1; e <= 3; ++e) m.element(e, 1, {1, 2, 3, 4}, 1);
    m.face_flags(1, 11);
    m.face_flags(3, 100);
    m.face_flags(4, 5);  // beyond the highest element item
    write(m);
    ExoModel model;
    exodus::EXO_READ_NODES(model);
    exodus::EXO_READ_GROUPS(model);
    ASSERT_EQ(exodus::EXO_READ_ELEMENTS(model), 1);
    std::array<std::int32_t, 102> rec{};
    // The second pass asks for element 1 after the reader has already gone on to element 3, the
    // highest one, so it succeeds only if the reader can start over.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(exodus::EXO_READ_EPR(model.record(1), rec), 1);
        EXPECT_EQ(rec[62], 11);
        EXPECT_EQ(exodus::EXO_READ_EPR(model.record(2), rec), 0);
        ASSERT_EQ(exodus::EXO_READ_EPR(model.record(3), rec), 1);
        EXPECT_EQ(rec[62], 100);
    }
    // The reader's state outlives the model and the test, so it is reset here before another
    // test's database takes this one's place.
    exodus::exo_epr_reset();
}

TEST_F(ExoReaders, WithoutPropertyFileEveryCallAnswersNone) {
    ModelBuilder m = grid_model();
    m.element(1, 1, {1, 2, 3, 4}, 1);
    write(m);
    ExoModel model;
    exodus::EXO_READ_NODES(model);
    exodus::EXO_READ_GROUPS(model);
    exodus::EXO_READ_ELEMENTS(model);
    std::array<std::int32_t, 102> rec{};
    EXPECT_EQ(exodus::EXO_READ_EPR(model.record(1), rec), 0);
    // The second call meets whatever state the first left after finding no file, and must give the
    // same answer.
    EXPECT_EQ(exodus::EXO_READ_EPR(model.record(1), rec), 0);
    exodus::exo_epr_reset();
}

} // namespace
} // namespace exotest
