// The shared data of surface-to-surface contact and bonding.
#include "solver/contact/surface/surface_data.h"

#include "common/record_registry.h"

namespace solver::contact {

// Holds the one shared record of surface contact and sizes its arrays. The pair arrays are
// allocated and released together, with MC_LEN kept in step, while the matrix buffers are sized
// separately from NNDMX_MC, which must be set beforehand.
S2sCommon S2S_COMMON;

namespace {
const common::RecordReset reset_s2s_common{[] { S2S_COMMON.reset(); }};
} // namespace

// The linear counts are the member defaults of McKindCounts, so only the quadratic case assigns
// anything.
McKindCounts mc_kind_counts(bool quadratic) {
    McKindCounts k;
    if (quadratic) {
        k.face_row = 2;
        k.subfaces_per_face = 4;
        k.subsegments_per_edge = 2;
        k.face_piece_nodes = 6;
        k.source_face_nodes = 6;
        k.source_edge_nodes = 3;
        k.target_face_nodes = 6;
        k.target_edge_nodes = 3;
    }
    return k;
}

std::int64_t S2sCommon::pair_count() const {
    // The start table has one entry more than there are entities, and the last points just past
    // the final pair: entities with 3 and 2 pairs give starts 1, 4, 6 and a count of 5.
    if (NMC_ENTITY <= 0 || MC_PAIR_START.size() < NMC_ENTITY + 1) return 0;
    return MC_PAIR_START(NMC_ENTITY + 1) - 1;
}

// Earlier contents are lost, since each allocation refills its array.
void mc_allocate_pair_arrays(S2sCommon& c, std::int64_t pairs, bool friction, std::int32_t slip_state_start) {
    const std::int64_t n = pairs < 0 ? 0 : pairs;
    c.MC_PAIR_ID.allocate(n, MC_PAIR_ID_WORDS);
    c.MC_SRC_WEIGHT.allocate(n, MC_WEIGHT_WORDS);
    c.MC_TGT_WEIGHT.allocate(n, MC_WEIGHT_WORDS);
    c.MC_PAIR_AREA.allocate(n, 1);
    c.MC_GAP_OFFSET.allocate(n, 1);
    c.MC_GAP_REF.allocate(n, MC_MAX_POINTS);
    c.MC_GAP.allocate(n, MC_MAX_POINTS);
    c.MC_STATE.allocate(n, MC_MAX_POINTS);
    c.MC_PRESSURE.allocate(n, MC_MAX_POINTS);
    c.MC_LAMBDA.allocate(n, MC_MAX_POINTS);
    c.MC_SRC_DISP0.allocate(n, 3 * MC_MAX_POINTS);
    c.MC_TGT_DISP0.allocate(n, 3 * MC_MAX_POINTS);
    c.MC_SHELL_OFFSETS.allocate(n, 2);
    c.MC_SLIP.allocate(n, 3 * MC_MAX_POINTS);
    c.MC_SLIP_STATE.allocate(n, MC_MAX_POINTS, slip_state_start);
    if (friction) {
        c.MC_MU.allocate(n, 1);
        c.MC_SLIP_DIR.allocate(n, 3 * MC_MAX_POINTS);
        c.MC_TRACTION_T.allocate(n, 4 * MC_MAX_POINTS);
        c.MC_LAMBDA_T.allocate(n, 3 * MC_MAX_POINTS);
        c.MC_SLIP_CARRY.allocate(n, 3 * MC_MAX_POINTS);
    } else {
        c.MC_MU.release();
        c.MC_SLIP_DIR.release();
        c.MC_TRACTION_T.release();
        c.MC_LAMBDA_T.release();
        c.MC_SLIP_CARRY.release();
    }
    // Ten pairs give 360 for the source weights, at 36 words each.
    for (std::int32_t f = 0; f < MC_LEN_COUNT; ++f) c.MC_LEN[static_cast<std::size_t>(f)] = n * MC_LEN_PER_PAIR[static_cast<std::size_t>(f)];
    if (!friction) {
        // The families count from 1 and the array from 0. These lengths return to zero to match
        // the arrays released above.
        c.MC_LEN[MC_LEN_MU - 1] = 0;
        c.MC_LEN[MC_LEN_LAMBDA_T - 1] = 0;
    }
}

void mc_release_pair_arrays(S2sCommon& c) {
    // Two loops are needed because one initializer list cannot mix pointers to double and integer
    // arrays. MC_PAIR_START is left alone, so pair_count() still reports the old number
    // afterwards.
    for (auto* a : {&c.MC_SRC_WEIGHT, &c.MC_TGT_WEIGHT, &c.MC_PAIR_AREA, &c.MC_GAP_OFFSET, &c.MC_GAP_REF, &c.MC_GAP,
                    &c.MC_PRESSURE, &c.MC_LAMBDA, &c.MC_SRC_DISP0, &c.MC_TGT_DISP0, &c.MC_SHELL_OFFSETS, &c.MC_MU,
                    &c.MC_SLIP, &c.MC_SLIP_DIR, &c.MC_TRACTION_T, &c.MC_LAMBDA_T, &c.MC_SLIP_CARRY})
        a->release();
    for (auto* a : {&c.MC_PAIR_ID, &c.MC_STATE, &c.MC_SLIP_STATE}) a->release();
    c.MC_LEN.fill(0);
}

void mc_allocate_matrix_buffers(S2sCommon& c) {
    const std::int64_t n = c.NNDMX_MC < 0 ? 0 : c.NNDMX_MC;
    // For 18 degrees of freedom the packed triangle takes 171 words and each full matrix 324.
    c.MC_KPACK.allocate(n * (n + 1) / 2, 1);
    c.MC_KFULL.allocate(n * n, 1);
    c.MC_KWORK.allocate(n * n, 1);
}

} // namespace solver::contact
