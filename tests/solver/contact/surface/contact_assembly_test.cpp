// Contact element matrices and their bookkeeping against hand-computed
// values: DOF counts and node lists of entities with repeated target
// records, the normal penalty and tangential terms of a matching pair, the
// plane-model rotation, the sparse widening and the face stiffness measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/run_stop.h"
#include "contact_fixture.h"
#include "solver/contact/surface/contact_assembly.h"
#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/element_formulations.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/profile.h"

using namespace solver::contact;
using namespace contact_fixture;

namespace {

class ContactAssembly : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean() {
        common::reset_all_records();
        modeldb::MODEL_TABLES.reset();
    }
};

} // namespace

// Records 5, 5, 7, 5: a record counts again when it differs from the
// previous pair's, so three blocks of target nodes follow the source nodes.
TEST_F(ContactAssembly, RepeatedTargetRecordsShareTheirBlock) {
    const std::vector<std::int32_t> ids{5, 0, 1, 5, 0, 2, 7, 0, 1, 5, 0, 1};
    EXPECT_EQ(COUNT_LIST_DOFS(3, 4, ids), 9);
    EXPECT_EQ(COUNT_LIST_DOFS(3, 0, ids), 0);
    std::int32_t running = 12;
    MAX_PAIR_DOFS(3, 3, 4, ids, 3, running);
    EXPECT_EQ(running, 36);
    const std::vector<std::int32_t> starts{1, 3, 3, 7};
    EXPECT_EQ(PTR_RANGE(1, starts), 2);
    EXPECT_EQ(PTR_RANGE(2, starts), 0);
    EXPECT_EQ(PTR_RANGE(3, starts), 4);

    Model m;
    for (int k = 0; k < 12; ++k) m.node({0, 0, 0});
    const auto e = m.element({1, 2, 3});
    m.publish();
    std::vector<std::int32_t> face_words(13 * 7, 0);
    const auto set_face = [&](int f, std::array<int, 3> nodes) {
        for (int b = 0; b < 3; ++b) face_words[static_cast<std::size_t>(13 * (f - 1) + 2 + b)] = nodes[b];
    };
    set_face(5, {4, 5, 6});
    set_face(7, {7, 8, 9});
    const auto nodes = GET_PAIR_EQNUMS(e, 3, 3, 4, 1, ids, face_words);
    EXPECT_EQ(nodes, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 5, 6}));

    // Six equation numbers per node; negatives count by their magnitude.
    std::vector<std::int32_t> id_array(6 * 3, 0);
    id_array[0] = 1, id_array[1] = -2, id_array[2] = 0;
    id_array[6] = 3, id_array[7] = 4, id_array[8] = 5;
    const std::array<std::int32_t, 2> two{1, 2};
    EXPECT_EQ(GATHER_NODE_EQNUMS(two, 3, id_array), (std::vector<std::int32_t>{1, 2, 0, 3, 4, 5}));
    EXPECT_EQ(CHK_EQNUMS(std::vector<std::int32_t>{0, 0}, 4), 0);
    EXPECT_EQ(CHK_EQNUMS(std::vector<std::int32_t>{1, 0, 5}, 4), -1);
}

// The pair block of record ordinal q goes after the source DOFs and after
// q - 1 earlier record blocks.
TEST_F(ContactAssembly, PairBlocksLandAfterEarlierRecords) {
    // Pair order 2 (one source DOF, one target DOF: 1 node x 1 DOF each).
    const std::vector<double> pair{1.0, -1.0, 1.0};  // [[1, -1], [-1, 1]] packed
    std::vector<double> element(static_cast<std::size_t>(4 * 5 / 2), 0.0);
    ADD_PAIR_BLOCKS(2, pair, 1, 1, 3, 4, 1, element);  // record ordinal 3: DOF 4
    EXPECT_EQ(element[static_cast<std::size_t>(packed_index(1, 1, 4))], 1.0);
    EXPECT_EQ(element[static_cast<std::size_t>(packed_index(1, 4, 4))], -1.0);
    EXPECT_EQ(element[static_cast<std::size_t>(packed_index(4, 4, 4))], 1.0);
    EXPECT_EQ(element[static_cast<std::size_t>(packed_index(2, 2, 4))], 0.0);
}

// B = [w_s I, -w_t I] stored column by column.
TEST_F(ContactAssembly, GapOperatorOfAPoint) {
    const std::array<double, 2> ws{0.25, 0.0};
    const std::array<double, 1> wt{0.5};
    std::vector<double> B(3 * 9, 7.0);
    SCATTER_PACKED(1, 3, 2, 1, 9, ws, wt, B, 3);
    EXPECT_EQ(B[0], 0.25);                  // (1, 1)
    EXPECT_EQ(B[3 * 1 + 1], 0.25);          // (2, 2)
    EXPECT_EQ(B[3 * 4 + 1], 0.0);           // node 2 weight 0
    EXPECT_EQ(B[3 * 8 + 2], -0.5);          // (3, 9)
    EXPECT_EQ(B[3 * 8 + 0], 0.0);
}

// One face entity with a matching target: S = T = w I (point p couples
// with source node p and target node p), contact normal +z, penalties
// eps_n = 100, eps_t = 10, w = 0.5. Only point 1 is closed.
struct MatchingPair {
    std::int32_t element = 0;
    std::vector<std::int32_t> nodes;
    void build(std::int32_t slip_state, bool friction = false) {
        Model m;
        for (int k = 0; k < 6; ++k) m.node({0, 0, 0});
        element = m.element({1, 2, 3});
        m.publish();
        auto& c = S2S_COMMON;
        c.MC_KIND_COUNTS = mc_kind_counts(false);
        c.MC_TARGET_NODES = 3;
        contact_sets({{7}});
        entities({{1, element, MC_KIND_FACE, 1, element}});
        faces({{7, element, {4, 5, 6}, MC_KIND_FACE, 1}});
        c.MC_PAIR_START.allocate(2, 1);
        c.MC_PAIR_START(1) = 1;
        c.MC_PAIR_START(2) = 2;
        mc_allocate_pair_arrays(c, 1, friction, slip_state);
        c.MC_PAIR_ID(1, 1) = 1;
        c.MC_PAIR_ID(3, 1) = 1;
        for (int p = 1; p <= 3; ++p) {
            c.MC_SRC_WEIGHT(mc_weight_word(p, p), 1) = 0.5;
            c.MC_TGT_WEIGHT(mc_weight_word(p, p), 1) = 0.5;
        }
        c.MC_STATE(1, 1) = 1;
        c.EPSN.allocate(1, 2);
        c.EPSN_BASE.allocate(1, 2);
        c.EPSN(1, 1) = 100.0, c.EPSN(2, 1) = 10.0;
        c.EPSN_BASE(1, 1) = 1.0, c.EPSN_BASE(2, 1) = 1.0;
        contact_nodes(6, MC_KIND_FACE);
        for (int n = 1; n <= 3; ++n) {
            c.MC_NODE_CAND(3, n) = 1;
            c.MC_NODE_CAND(4, n) = 1;
            c.MC_CAND_NORMAL(3, n) = 1.0;
        }
        nodes = {1, 2, 3, 4, 5, 6};
    }
};

TEST_F(ContactAssembly, NormalPenaltyOfAClosedPoint) {
    MatchingPair pair;
    pair.build(0);
    solver::driver::STEP_STATE.global_step = 2;  // not the first formation: no tangential term
    std::vector<double> K(18 * 19 / 2, 0.0);
    S2S_MC_ELEMENT_STIFF(1, MC_KIND_FACE, 1, 1, pair.nodes, 18, K, 1, 0);
    const auto k = [&](int i, int j) { return K[static_cast<std::size_t>(packed_index(i, j, 18))]; };
    // v = B^T n: +0.5 at source node 1 z (DOF 3), -0.5 at target node 1 z (DOF 12).
    EXPECT_DOUBLE_EQ(k(3, 3), 25.0);
    EXPECT_DOUBLE_EQ(k(3, 12), -25.0);
    EXPECT_DOUBLE_EQ(k(12, 12), 25.0);
    double others = 0.0;
    for (double v : K) others += std::fabs(v);
    EXPECT_DOUBLE_EQ(others, 75.0);
    EXPECT_EQ(S2S_COMMON.MC_NODE_NORMAL(3, 1), 1.0);
    // Base penalties with switch 0.
    std::fill(K.begin(), K.end(), 0.0);
    S2S_MC_ELEMENT_STIFF(1, MC_KIND_FACE, 1, 1, pair.nodes, 18, K, 0, 0);
    EXPECT_DOUBLE_EQ(k(3, 3), 0.25);
}

// At the first formation of the run (step 1, KCON 0, iteration 0) points
// with slip state 0 get the sticking term eps_t (B^T B - v v^T): the
// in-plane DOFs of every point, not the normal one.
TEST_F(ContactAssembly, StickingTermAtTheFirstFormation) {
    MatchingPair pair;
    pair.build(0);
    solver::driver::STEP_STATE.global_step = 1;
    solver::equations::ELEM_LOOP.ITER_COUNT = 0;
    std::vector<double> K(18 * 19 / 2, 0.0);
    S2S_MC_ELEMENT_STIFF(1, MC_KIND_FACE, 1, 1, pair.nodes, 18, K, 1, 0);
    const auto k = [&](int i, int j) { return K[static_cast<std::size_t>(packed_index(i, j, 18))]; };
    EXPECT_DOUBLE_EQ(k(1, 1), 2.5);     // point 1, x: eps_t w^2
    EXPECT_DOUBLE_EQ(k(1, 10), -2.5);   // with target node 1, x
    EXPECT_DOUBLE_EQ(k(5, 5), 2.5);     // point 2, y
    EXPECT_DOUBLE_EQ(k(9, 9), 0.0);     // point 3, z: normal direction, open point
    EXPECT_DOUBLE_EQ(k(3, 3), 25.0);    // point 1 z: normal penalty only
    // A zero normal penalty (an element without a stiffness measure) still
    // gives the finite sticking term: no division by the normal penalty.
    S2S_COMMON.EPSN(1, 1) = 0.0;
    std::fill(K.begin(), K.end(), 0.0);
    S2S_MC_ELEMENT_STIFF(1, MC_KIND_FACE, 1, 1, pair.nodes, 18, K, 1, 0);
    for (const double v : K) ASSERT_TRUE(std::isfinite(v));
    EXPECT_DOUBLE_EQ(k(1, 1), 2.5);
    EXPECT_DOUBLE_EQ(k(3, 3), 0.0);
    // Without friction a slipping start state (-1) gets no tangential term.
    MatchingPair open;
    clean();
    open.build(-1);
    solver::driver::STEP_STATE.global_step = 1;
    std::fill(K.begin(), K.end(), 0.0);
    S2S_MC_ELEMENT_STIFF(1, MC_KIND_FACE, 1, 1, open.nodes, 18, K, 1, 0);
    EXPECT_DOUBLE_EQ(k(1, 1), 0.0);
}

// A slipping point with friction: beta = eps_t mu lambda / |t| = 10 * 0.5 *
// 2 / 4 = 2.5; the tangential term beta (B^T B - v v^T) - beta u u^T, with
// the slip direction s = x, leaves the slip direction free and stiffens the
// other tangent: K(y, y) = beta w^2 = 0.625, K(x, x) = 0 at point 1. A
// point the augmentation left sticking whose trial traction (4) has passed
// mu lambda (0.5 * 2) in the forces of a step's first pass slides and
// takes the same term; below the limit (|t| = 0.5) it keeps the sticking term
// eps_t w^2 = 2.5 along both tangents. At a step's first formation
// (iteration 0) of a static run that loads alone drive, a point the last
// step left slipping takes the sticking term too: slipping points hold
// nothing along their slides, and a body that friction holds against a
// load then has no stiffness along it for the step's first solution.
TEST_F(ContactAssembly, SlippingPointStiffensOnlyAcrossTheSlip) {
    const struct {
        std::int32_t slip_state;
        double trial, xx, yy;
        std::int32_t iteration;
        const char* what;
    } cases[] = {{1, 4.0, 0.0, 0.625, 1, "slipping"},
                 {0, 4.0, 0.0, 0.625, 1, "sticking past the limit"},
                 {0, 0.5, 2.5, 2.5, 1, "sticking"},
                 {1, 4.0, 2.5, 2.5, 0, "slipping, at the step's first formation"},
                 {0, 4.0, 0.0, 0.625, 0, "sticking past the limit, at the step's first formation"}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        clean();
        MatchingPair pair;
        pair.build(t.slip_state, true);
        auto& c = S2S_COMMON;
        solver::driver::STEP_STATE.global_step = 2;
        solver::equations::ELEM_LOOP.ITER_COUNT = t.iteration;
        for (int p = 1; p <= 3; ++p) {
            c.MC_TRACTION_T(4 * (p - 1) + 4, 1) = t.trial;
            c.MC_LAMBDA(p, 1) = 2.0;
            c.MC_SLIP_DIR(3 * (p - 1) + 1, 1) = 1.0;
        }
        c.MC_MU(1) = 0.5;
        c.NMC_ENTITY = 1;
        c.KCON = 1;
        for (int p = 1; p <= 3; ++p) iteration_slide_force(1, 1, p, t.trial, true);  // the forces' release
        std::vector<double> K(18 * 19 / 2, 0.0);
        S2S_MC_ELEMENT_STIFF(1, MC_KIND_FACE, 1, 1, pair.nodes, 18, K, 1, 1);
        const auto k = [&](int i, int j) { return K[static_cast<std::size_t>(packed_index(i, j, 18))]; };
        EXPECT_NEAR(k(1, 1), t.xx, 1e-12);
        EXPECT_DOUBLE_EQ(k(2, 2), t.yy);
        EXPECT_DOUBLE_EQ(k(2, 11), -t.yy);
        EXPECT_DOUBLE_EQ(k(3, 3), 25.0);
        // With the base penalties (switch 0) a slipping point has no beta term.
        if (t.slip_state != 1) continue;
        std::fill(K.begin(), K.end(), 0.0);
        S2S_MC_ELEMENT_STIFF(1, MC_KIND_FACE, 1, 1, pair.nodes, 18, K, 0, 1);
        EXPECT_DOUBLE_EQ(k(2, 2), 0.0);
    }
}

// An entity whose points are all open in a set without friction forms no
// matrix; one closed point forms its order-18 matrix.
TEST_F(ContactAssembly, EntityMatrixOnlyWithClosedPointsOrFriction) {
    MatchingPair pair;
    pair.build(0);
    solver::driver::STEP_STATE.global_step = 2;
    McEntityMatrix em;
    EXPECT_TRUE(mc_form_entity_matrix(1, 1, 1, em));
    EXPECT_EQ(em.order, 18);
    EXPECT_EQ(em.nodes, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    S2S_COMMON.MC_STATE(1, 1) = 0;
    EXPECT_FALSE(mc_form_entity_matrix(1, 1, 1, em));
    S2S_COMMON.MC_SET_PARAMS(1, 1) = 0.2f;  // friction: formed even when open
    EXPECT_TRUE(mc_form_entity_matrix(1, 1, 1, em));
}

// A 90-degree rotation about z moves the xx stiffness of a node to yy.
TEST_F(ContactAssembly, PlaneRotationOfAPackedMatrix) {
    std::vector<double> packed{1, 0, 0, 0, 0, 0};
    std::vector<double> full(9);
    ASSEMBLE_PACKED(full, packed, 3, {0, 1, 0, -1, 0, 0, 0, 0, 1});
    EXPECT_EQ(packed, (std::vector<double>{0, 0, 0, 1, 0, 0}));
}

// The contact couplings of an entity join the sparse rows through the
// equation layer's row widening. Rows 1..4 with room (row 1: one free slot,
// row 2: one free slot): the element couples equations 1, 2, 3; row 1 needs
// a third slot and is widened, everything after it moves up by one.
TEST_F(ContactAssembly, SparseRowsWidenForNewCouplings) {
    namespace eq = solver::equations;
    eq::EQUATION_NUMBERS.NEQ = 4;
    auto& sp = eq::SPARSE_STORE;
    sp.compact_rows = false;
    auto& diag = solver::driver::VECTORS.DIAG_ADDR;
    diag = {1, 3, 5, 6, 7};
    sp.SP_COLS = {1, 0, 2, 0, 3, 4};
    const std::vector<std::int32_t> lm{3, 1, 0, 2, 2};
    eq::SP_ROWS_ADD(lm, 5);
    const auto cols = [&sp] { return std::vector<std::int32_t>(sp.SP_COLS.begin(), sp.SP_COLS.end()); };
    EXPECT_EQ(diag, (std::vector<std::int32_t>{1, 4, 6, 7, 8}));
    EXPECT_EQ(cols(), (std::vector<std::int32_t>{1, 2, 3, 2, 3, 3, 4}));
    // Adding the same element again changes nothing.
    eq::SP_ROWS_ADD(std::vector<std::int32_t>{1, 2, 3}, 3);
    EXPECT_EQ(cols(), (std::vector<std::int32_t>{1, 2, 3, 2, 3, 3, 4}));
    // Prescribed equations (beyond NEQ) and zeros add nothing.
    eq::SP_ROWS_ADD(std::vector<std::int32_t>{0, 4, 9}, 3);
    EXPECT_EQ(diag.back(), 8);
}

// The face stiffness measure sums the translational diagonal terms of the
// element's nodes on its contact face: nodes 2, 3, 4 of a 4-node element
// with diagonal 1..12 give 4 + ... + 12 = 72.
TEST_F(ContactAssembly, StiffnessMeasureAtTheContactFace) {
    Model m;
    for (int k = 0; k < 5; ++k) m.node({0, 0, 0});
    const auto e = m.element({1, 2, 3, 4});
    const auto other = m.element({1, 2, 3, 5});
    m.publish();
    auto& c = S2S_COMMON;
    c.MC_TARGET_NODES = 3;
    faces({{7, e, {2, 3, 4}, MC_KIND_FACE, 1}});
    c.MC_ELEM_MAP.allocate(2, 3);
    c.MC_ELEM_RESULT.allocate(2, 2, -1.0);
    c.MC_ELEM_MAP(1, e) = 2, c.MC_ELEM_MAP(2, e) = 1, c.MC_ELEM_MAP(3, e) = 2;
    std::vector<double> K(12 * 13 / 2, 0.0);
    for (int i = 1; i <= 12; ++i) K[static_cast<std::size_t>(packed_index(i, i, 12))] = i;
    K[static_cast<std::size_t>(packed_index(4, 5, 12))] = 100.0;  // off-diagonal: ignored
    CONTACT_ELEM_RESULT(e, 12, K, 3);
    EXPECT_DOUBLE_EQ(c.MC_ELEM_RESULT(1, e), 72.0);
    EXPECT_DOUBLE_EQ(c.MC_ELEM_RESULT(2, e), 0.0);
    CONTACT_ELEM_RESULT(other, 12, K, 3);  // no mark: untouched
    EXPECT_EQ(c.MC_ELEM_RESULT(1, other), -1.0);
}

// Sub-item numbers run 1, 2, ... along the entities of one parent and start
// again after the sub-items of the previous entity's kind: quadratic faces
// (4 sub-faces), then quadratic edges (2 sub-segments), then a node.
TEST_F(ContactAssembly, SubItemNumbersFollowTheParents) {
    S2S_COMMON.MC_KIND_COUNTS = mc_kind_counts(true);
    std::vector<EntityRow> rows;
    for (int k = 0; k < 8; ++k) rows.push_back({1, 1, MC_KIND_FACE, 1, 1});
    for (int k = 0; k < 4; ++k) rows.push_back({1, 1, MC_KIND_SEGMENT, 1, 1});
    rows.push_back({1, 1, MC_KIND_NODE, 1, 1});
    rows.push_back({1, 1, MC_KIND_NODE, 1, 1});
    entities(rows);
    EXPECT_EQ(mc_entity_subitems(), (std::vector<std::int32_t>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 1, 2, 1, 1}));
}

// A contact node whose candidate slots do not name the entity ends the run
// (with a box naming the node and the entity) instead of using no normal.
TEST_F(ContactAssembly, PointWithoutCandidateSlotEndsTheRun) {
    MatchingPair pair;
    pair.build(0);
    S2S_COMMON.MC_NODE_CAND(4, 2) = 9;  // node 2's slot belongs to another entity
    std::vector<double> K(18 * 19 / 2, 0.0);
    EXPECT_THROW(S2S_MC_ELEMENT_STIFF(1, MC_KIND_FACE, 1, 1, pair.nodes, 18, K, 1, 0), common::RunStop);
}
