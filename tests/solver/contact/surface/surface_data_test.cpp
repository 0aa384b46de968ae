// The shared contact arrays: record addressing, the pair families and their
// lengths with and without friction, and the reset of the module record.
#include <gtest/gtest.h>

#include "common/record_registry.h"
#include "solver/contact/surface/contact_assembly.h"
#include "solver/contact/surface/element_formulations.h"
#include "solver/contact/surface/overlap_integration.h"
#include "solver/contact/surface/surface_data.h"

using namespace solver::contact;

namespace {

class SurfaceData : public ::testing::Test {
protected:
    void SetUp() override { common::reset_all_records(); }
    void TearDown() override { common::reset_all_records(); }
};

} // namespace

// Word i of record r lies at (r - 1) * width + i, as the routines count.
TEST_F(SurfaceData, RecordWordsAreLaidOutRecordAfterRecord) {
    S2sArray<double> epsn;
    epsn.allocate(3, 2);
    epsn(1, 2) = 5.0;
    epsn(2, 3) = 7.0;
    EXPECT_EQ(epsn.size(), 6);
    EXPECT_EQ(epsn(3), 5.0);
    EXPECT_EQ(epsn(6), 7.0);
    EXPECT_EQ(epsn.records(), 3);
    epsn.release();
    EXPECT_FALSE(epsn.allocated());
}

// Without friction the four friction families are absent and their lengths
// zero; the slip arrays exist in every model. With friction all exist.
TEST_F(SurfaceData, PairFamiliesFollowTheFrictionSwitch) {
    auto& c = S2S_COMMON;
    for (const bool friction : {false, true}) {
        mc_allocate_pair_arrays(c, 4, friction, friction ? 1 : -1);
        EXPECT_EQ(c.MC_LEN[MC_LEN_ID - 1], 12);
        EXPECT_EQ(c.MC_LEN[MC_LEN_SRC_WEIGHT - 1], 144);
        EXPECT_EQ(c.MC_LEN[MC_LEN_AREA - 1], 4);
        EXPECT_EQ(c.MC_LEN[MC_LEN_GAP - 1], 24);
        EXPECT_EQ(c.MC_LEN[MC_LEN_SLIP - 1], 72);
        EXPECT_EQ(c.MC_LEN[MC_LEN_SLIP_STATE - 1], 24);
        EXPECT_EQ(c.MC_SRC_DISP0.size(), 3 * c.MC_LEN[MC_LEN_GAP - 1]);
        EXPECT_EQ(c.MC_SLIP.size(), 72);
        EXPECT_EQ(c.MC_SLIP_STATE(6, 4), friction ? 1 : -1);
        EXPECT_EQ(c.MC_MU.allocated(), friction);
        EXPECT_EQ(c.MC_SLIP_DIR.allocated(), friction);
        EXPECT_EQ(c.MC_TRACTION_T.size(), friction ? 96 : 0);
        EXPECT_EQ(c.MC_LAMBDA_T.allocated(), friction);
        EXPECT_EQ(c.MC_LEN[MC_LEN_MU - 1], friction ? 4 : 0);
        EXPECT_EQ(c.MC_LEN[MC_LEN_LAMBDA_T - 1], friction ? 72 : 0);
    }
    mc_release_pair_arrays(c);
    EXPECT_FALSE(c.MC_GAP.allocated());
    EXPECT_EQ(c.MC_LEN[MC_LEN_GAP - 1], 0);
}

// An entity without targets has an empty pair range and the pair count
// comes from the last start.
TEST_F(SurfaceData, PairRangesOfEntities) {
    auto& c = S2S_COMMON;
    c.NMC_ENTITY = 3;
    c.MC_PAIR_START.allocate(4, 1);
    c.MC_PAIR_START(1) = 1;
    c.MC_PAIR_START(2) = 3;  // entity 1: pairs 1, 2
    c.MC_PAIR_START(3) = 3;  // entity 2: none
    c.MC_PAIR_START(4) = 6;  // entity 3: pairs 3..5
    EXPECT_EQ(c.pair_count(), 5);
    EXPECT_LT(c.last_pair(2), c.first_pair(2));
    EXPECT_EQ(c.last_pair(3), 5);
}

// The reset brings back the start values the program holds at start.
TEST_F(SurfaceData, ResetRestoresStartValues) {
    auto& c = S2S_COMMON;
    c.FACTOR_MC = 1.0;
    c.TOL_T = 0.5;
    c.KCON_RMC2 = 3;
    common::reset_all_records();
    EXPECT_EQ(c.FACTOR_MC, 100.0);
    EXPECT_EQ(c.FACTOR2_MC, 1.0);
    EXPECT_EQ(c.TOL_R, 0.001);
    EXPECT_EQ(c.TOL_T, 0.01);
    EXPECT_EQ(c.KCON_RMC2, 1000);
    EXPECT_EQ(c.ITER_RMC, 8);
    const auto q = mc_kind_counts(true);
    EXPECT_EQ(q.subfaces_per_face, 4);
    EXPECT_EQ(q.subsegments_per_edge, 2);
    EXPECT_EQ(q.source_face_nodes, 6);
}

// Packed upper triangle, row by row: (1,1) (1,2) (1,3) (2,2) (2,3) (3,3).
TEST_F(SurfaceData, PackedIndexRunsRowByRow) {
    EXPECT_EQ(packed_index(1, 1, 3), 0);
    EXPECT_EQ(packed_index(1, 3, 3), 2);
    EXPECT_EQ(packed_index(2, 2, 3), 3);
    EXPECT_EQ(packed_index(3, 2, 3), 4);
    EXPECT_EQ(packed_index(3, 3, 3), 5);
}
