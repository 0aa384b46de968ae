// Rebuild of the contact pairing on the current geometry: every entity is
// searched and integrated again on the deformed node positions, the history
// of the pairs found again is carried over, the contact normals of the nodes
// and the penalty factors are recomputed, and the stiffness structure is
// widened for the new couplings.
#include <algorithm>
#include <string>
#include <vector>

#include "solver/contact/surface/contact_assembly.h"
#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/contact_setup.h"
#include "solver/contact/surface/contact_walk.h"
#include "solver/contact/surface/element_formulations.h"
#include "solver/contact/surface/overlap_integration.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/profile.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {

namespace {

S2sCommon& mc() { return S2S_COMMON; }

// The contact module's node coordinates replaced by the current positions
// (model coordinates plus the current displacements) while it lives.
class DeformedCoordinates {
public:
    DeformedCoordinates() : x_(mc().S2S_NODE_X), y_(mc().S2S_NODE_Y), z_(mc().S2S_NODE_Z) {
        auto& c = mc();
        const auto u = run::total_displacements();
        for (std::int64_t node = 1; node <= c.S2S_NODE_X.size(); ++node) {
            const Vec3 d = node_displacement(static_cast<std::int32_t>(node), u);
            c.S2S_NODE_X(node) += d[0];
            c.S2S_NODE_Y(node) += d[1];
            c.S2S_NODE_Z(node) += d[2];
        }
    }
    ~DeformedCoordinates() {
        auto& c = mc();
        c.S2S_NODE_X = std::move(x_);
        c.S2S_NODE_Y = std::move(y_);
        c.S2S_NODE_Z = std::move(z_);
    }
    DeformedCoordinates(const DeformedCoordinates&) = delete;
    DeformedCoordinates& operator=(const DeformedCoordinates&) = delete;

private:
    S2sArray<double> x_, y_, z_;
};

// The pair history of the old pairing.
struct OldPairs {
    S2sArray<std::int32_t> start, id, state, slip_state;
    S2sArray<double> offset, lambda, lambda_t, slip_carry;
};

OldPairs keep_history() {
    auto& c = mc();
    OldPairs o;
    o.start = c.MC_PAIR_START;
    o.id = c.MC_PAIR_ID;
    o.offset = c.MC_GAP_OFFSET;
    o.state = c.MC_STATE;
    o.lambda = c.MC_LAMBDA;
    if (c.has_friction()) {
        o.slip_state = c.MC_SLIP_STATE;
        o.lambda_t = c.MC_LAMBDA_T;
        o.slip_carry = c.MC_SLIP_CARRY;
    }
    return o;
}

template <class T>
void ensure_records(S2sArray<T>& a, std::int64_t records, std::int64_t width) {
    a.width = width;
    if (a.size() < records * width) a.v.resize(static_cast<std::size_t>(records * width), T{});
}

// New pairs first..first+n-1 of entity imc take the history of the first old
// pair of the entity with the same target face record and sub-item.
void carry_history(const OldPairs& o, std::int32_t imc, std::int64_t first, std::int32_t n) {
    auto& c = mc();
    const bool friction = c.has_friction();
    const std::int64_t last = first + n - 1;
    ensure_records(c.MC_GAP_OFFSET, last, 1);
    const std::int64_t old_first = imc + 1 <= o.start.size() ? o.start(imc) : 1;
    const std::int64_t old_last = imc + 1 <= o.start.size() ? o.start(imc + 1) - 1 : 0;
    for (std::int64_t m = first; m <= last; ++m) {
        std::int64_t found = 0;
        for (std::int64_t k = old_first; k <= old_last && found == 0; ++k)
            if (o.id(1, k) == c.MC_PAIR_ID(1, m) && o.id(3, k) == c.MC_PAIR_ID(3, m)) found = k;
        c.MC_GAP_OFFSET(m) = found != 0 && found <= o.offset.size() ? o.offset(found) : 0.0;
        for (std::int32_t j = 1; j <= 6; ++j) {
            c.MC_STATE(j, m) = found != 0 ? o.state(j, found) : 0;
            c.MC_LAMBDA(j, m) = found != 0 ? o.lambda(j, found) : 0.0;
            if (friction) c.MC_SLIP_STATE(j, m) = found != 0 ? o.slip_state(j, found) : 1;
        }
        if (friction) {
            ensure_records(c.MC_SLIP_CARRY, last, 18);
            for (std::int32_t i = 1; i <= 18; ++i) {
                c.MC_LAMBDA_T(i, m) = found != 0 ? o.lambda_t(i, found) : 0.0;
                c.MC_SLIP_CARRY(i, m) = found != 0 && found <= o.slip_carry.records() ? o.slip_carry(i, found) : 0.0;
            }
        }
    }
    // A point is one for all the pairs of its entity (contact_walk.h): the
    // new pairs take the history its pairs found again hold alike (that of
    // the entity's first old pair when none is found again).
    // Copies the point history of old pair k (from the old arrays) or of new
    // pair k (from the new ones) into new pair m.
    const auto take = [&](std::int64_t m, std::int64_t k, bool from_old) {
        for (std::int32_t j = 1; j <= 6; ++j) {
            c.MC_STATE(j, m) = from_old ? o.state(j, k) : c.MC_STATE(j, k);
            c.MC_LAMBDA(j, m) = from_old ? o.lambda(j, k) : c.MC_LAMBDA(j, k);
            if (friction) c.MC_SLIP_STATE(j, m) = from_old ? o.slip_state(j, k) : c.MC_SLIP_STATE(j, k);
        }
        if (friction)
            for (std::int32_t i = 1; i <= 18; ++i) c.MC_LAMBDA_T(i, m) = from_old ? o.lambda_t(i, k) : c.MC_LAMBDA_T(i, k);
    };
    std::int64_t source = 0;
    for (std::int64_t m = first; m <= last && source == 0; ++m)
        for (std::int64_t k = old_first; k <= old_last && source == 0; ++k)
            if (o.id(1, k) == c.MC_PAIR_ID(1, m) && o.id(3, k) == c.MC_PAIR_ID(3, m)) source = m;
    if (source == 0) {
        if (old_first > old_last) return;
        take(first, old_first, true);
        source = first;
    }
    for (std::int64_t m = first; m <= last; ++m)
        if (m != source) take(m, source, false);
}

// Candidate search and overlap integration of one entity on the current
// geometry; the number of pairs kept.
std::int32_t search_and_build(McEntityScratch& scratch, std::int32_t imc, std::int32_t element, std::int32_t kind,
                              std::int32_t r) {
    const auto& c = mc();
    const std::int32_t surface = c.MC_ENTITY(1, imc);
    const std::int32_t friction = MC_SET_POSITIVE(surface);
    const std::int32_t shrink = MC_SET_FLAG(surface);
    scratch.clear();
    std::int32_t count = 0;
    if (kind == MC_KIND_FACE) MC_SEARCH_FACE(imc, element, r, count, shrink, scratch);
    else if (c.PLANE_MODEL == 1) MC_SEARCH_PLANE(imc, element, r, count, shrink, scratch);
    else MC_SEARCH_EDGE(imc, element, r, count, shrink, scratch);
    if (count <= 0) return 0;
    if (kind == MC_KIND_FACE) MC_BUILD_FACE(imc, element, r, friction, count, scratch);
    else if (c.PLANE_MODEL == 1) MC_BUILD_PLANE(imc, element, r, friction, count, scratch);
    else MC_BUILD_EDGE(imc, element, r, friction, count, scratch);
    return count;
}

// The equation numbers of the contact element of entity imc.
std::vector<std::int32_t> entity_equations(std::int32_t imc) {
    auto& c = mc();
    const std::int32_t pairs = c.MC_PAIR_START(imc + 1) - c.MC_PAIR_START(imc);
    const std::int32_t n_s = mc_source_nodes_of_kind(c.MC_ENTITY(3, imc));
    const auto nodes = GET_PAIR_EQNUMS(c.MC_ENTITY_ELEM(imc), n_s, c.MC_TARGET_NODES, pairs, c.MC_PAIR_START(imc),
                                       c.MC_PAIR_ID.v, c.MC_FACE.v);
    return GATHER_NODE_EQNUMS(nodes, 3, equations::EQUATION_NUMBERS.ID_ARRAY);
}

// Room in the sparse row structure for the couplings of the new pairing:
// the structure without contact is taken back and every contact element
// added to it again.
void widen_sparse_structure(const char* trace_text) {
    auto& c = mc();
    auto& sp = equations::SPARSE_STORE;
    auto& diag = driver::VECTORS.DIAG_ADDR;
    if (c.MC_DIAG_BASE.empty() || static_cast<std::int64_t>(c.MC_SPARSE_BASE.size()) < c.MXKCOL)
        contact_stop("Surface contact: the stiffness structure without contact was not kept at set-up (" +
                     std::to_string(c.MC_SPARSE_BASE.size()) + " of " + std::to_string(c.MXKCOL) +
                     " positions); the contact pairing cannot be rebuilt.");
    diag.assign(c.MC_DIAG_BASE.begin(), c.MC_DIAG_BASE.end());
    const std::int64_t room = c.MXKCOL_MAX + c.MXKCOL_MAX / 100;
    sp.SP_COLS.assign(static_cast<std::size_t>(std::max<std::int64_t>(room, c.MXKCOL)), 0);
    std::copy_n(c.MC_SPARSE_BASE.begin(), std::min<std::size_t>(static_cast<std::size_t>(c.MXKCOL), c.MC_SPARSE_BASE.size()),
                sp.SP_COLS.begin());
    sp.SP_HIGH = c.MXKCOL;
    for (std::int32_t imc = 1; imc <= c.NMC_ENTITY; ++imc) {
        if (c.MC_PAIR_START(imc + 1) <= c.MC_PAIR_START(imc)) continue;
        const auto lm = entity_equations(imc);
        equations::SP_ROWS_ADD(lm, static_cast<std::int32_t>(lm.size()));
    }
    driver::trace(trace_text, sp.SP_HIGH);
    c.MXKCOL_MAX = std::max(c.MXKCOL_MAX, sp.SP_HIGH);
}

// The skyline profile with the new pairing's couplings: the column heights
// grow where a new coupling lies above a column's top, and the diagonal
// addresses and blocks follow (the stiffness is formed afresh after a
// rebuild). A stiffness that then needs more blocks than the run's work
// array was laid out for ends the run with the sizes.
void widen_skyline_profile() {
    auto& c = mc();
    auto& eq = equations::EQUATION_NUMBERS;
    std::vector<std::int32_t> heights = eq.column_heights;
    std::int32_t lowest = eq.lowest_equation, highest = eq.highest_equation;
    for (std::int32_t imc = 1; imc <= c.NMC_ENTITY; ++imc) {
        if (c.MC_PAIR_START(imc + 1) <= c.MC_PAIR_START(imc)) continue;
        const auto lm = entity_equations(imc);
        equations::PROFILE_ADD(heights, static_cast<std::int32_t>(lm.size()), lm, lowest, highest);
    }
    if (heights == eq.column_heights) return;
    eq.column_heights = std::move(heights);
    eq.lowest_equation = lowest;
    eq.highest_equation = highest;
    auto& v = driver::VECTORS;
    const std::int32_t blocks = driver::BLOCK_TABLE.count();
    driver::NVERIFY_OPEN(v.DIAG_ADDR, eq.column_heights);
    // A stiffness in one block is held whole in each half of the work array,
    // which the set-up laid out for the profile as it stood then; a profile
    // that has outgrown it gets a work array laid out afresh (the stiffness
    // is formed anew after a rebuild, so nothing held in it is lost).
    const std::int64_t words_per_real = std::max(driver::RUN_SIZES.words_per_real, 1);
    const auto half = [&] { return driver::STORAGE_SIZES.block_capacity / words_per_real; };
    if (blocks == 1 && driver::RUN_SIZES.NWK + 1 > half()) driver::ALLOC_WORK_ARRAY();
    // The blocks are laid out again from the work array's block capacity
    // (a stiffness in one block had its length cut to the stiffness's).
    driver::SOLVER_CONTROL.BLOCK_LEN = half();
    driver::CHK_BLOCK_COUNT(v.DIAG_ADDR, eq.NEQ);
    driver::trace("S2S_MC_PROCESS_4: w/contact NWK ", driver::RUN_SIZES.NWK);
    // One block also when the profile runs a little past a half (the block
    // layout's rule); it must still fit in the half that holds it.
    const bool outgrown = driver::BLOCK_TABLE.count() == 1 && driver::RUN_SIZES.NWK + 1 > half();
    if (driver::BLOCK_TABLE.count() != blocks || outgrown)
        contact_stop("The skyline stiffness with the new surface-contact couplings (" +
                     std::to_string(driver::RUN_SIZES.NWK) + " terms) needs " +
                     (outgrown ? std::string("more room than the work array has")
                               : std::to_string(driver::BLOCK_TABLE.count()) + " blocks") +
                     ", but the run was laid out for " + std::to_string(blocks) +
                     "; give the run more memory or take the sparse solver.");
}

}  // namespace

void LD_S2SMC_PROJECT() {
    // The normals of the set-up, formed on the node positions the module
    // holds: the current ones while the rebuild runs.
    SET_NODE_NORMALS();
}

void UP_SIZE_KCOL() {
    const auto& sp = equations::SPARSE_STORE;
    std::int64_t words = driver::AVAIL_MEMORY_WORDS();
    words -= words % 4;
    const std::int64_t cap = driver::SOLVER_CONTROL.sparse_saving == 1 ? words / 5 : words / 3;
    const std::int64_t required = 2 * sp.SP_LEN;  // 8-byte terms in 4-byte words
    const std::int64_t lstfs = std::min(cap, required);
    if (required > cap) {
        driver::trace(" lstfS, klen ", lstfs, required);
        contact_stop("The stiffness storage with the surface-contact couplings (" + std::to_string(required) +
                     " words) does not fit in the memory left for it (" + std::to_string(cap) + " words).");
    }
    driver::trace("UP_SIZE_KCOL: w/contact LSTFS LDIG ", lstfs, sp.structure_words - required);
}

void rebuild_stiffness_structure() {
    if (run::iterative_solver()) return;
    if (driver::SOLVER_CONTROL.sparse != 1) {
        widen_skyline_profile();
        return;
    }
    widen_sparse_structure("S2S_MC_PROCESS_4: w/contact MXKCOL ");
    equations::INISPA(2);
    UP_SIZE_KCOL();
}

void rebuild_pairing() {
    auto& c = mc();
    const bool iterative = run::iterative_solver();
    LD_S2SMC_ELEMENT();
    if (c.MC_REBUILD_STATE == 2 || iterative) return;
    if (driver::SOLVER_CONTROL.sparse == 1) {
        equations::INISPA(2);
        UP_SIZE_KCOL();
    }
}

void LD_S2SMC_ELEMENT() {
    auto& c = mc();
    const bool friction = c.has_friction();
    const bool iterative = run::iterative_solver();
    c.MC_REBUILD_STATE = 1;  // the searches and builders run in their rebuild form
    // 1. Candidate lists of the contact nodes (the kind word stays).
    for (std::int64_t v = 1; v <= c.MC_NODE_CAND.records(); ++v)
        for (std::int32_t w = 3; w <= MC_NODE_CAND_WORDS; ++w) c.MC_NODE_CAND(w, v) = 0;
    // 2, 3.
    const OldPairs old = keep_history();
    mc_release_pair_arrays(c);
    for (auto* a : {&c.MC_KPACK, &c.MC_KFULL, &c.MC_KWORK}) a->release();
    c.MC_PAIR_START.allocate(c.NMC_ENTITY + 1, 1);
    c.MC_PAIR_START(1) = 1;
    c.NNDMX_MC = 0;
    // 4.
    shell::NL_S2S_UPDATE(1);
    shell::SCREEN_TEXT(1, 18, 5, " ");
    shell::PROGRESS_BAR(1000, S2S_RUN_STATE.progress_target);
    {
        const DeformedCoordinates current;
        // 5. The entities on the current geometry.
        McEntityScratch scratch;
        std::int32_t r = 0, previous_items = 1;
        for (std::int32_t imc = 1; imc <= c.NMC_ENTITY; ++imc) {
            const std::int32_t kind = c.MC_ENTITY(3, imc);
            r = r >= previous_items ? 1 : r + 1;
            previous_items = sub_items_of_kind(kind);
            std::int32_t n = 0;
            if (kind == MC_KIND_FACE || kind == MC_KIND_SEGMENT)
                n = search_and_build(scratch, imc, c.MC_ENTITY_ELEM(imc), kind, r);
            // A search that met more than 1000 candidates leaves the old pairs
            // released and the new ones built only this far: no state to go on
            // from, so the run stops as the set-up does.
            if (c.MC_REBUILD_STATE == 2) mc_stop_with_message(6113);
            c.MC_PAIR_START(imc + 1) = c.MC_PAIR_START(imc) + n;
            if (n > 0) {
                append_entity_pairs(scratch, c.MC_PAIR_START(imc), n);
                carry_history(old, imc, c.MC_PAIR_START(imc), n);
            }
        }
        // 6. Room in the stiffness structure.
        if (!iterative) {
            if (driver::SOLVER_CONTROL.sparse == 1) widen_sparse_structure("LD_S2SMC_ELEMENT: w/contact MXKCOL ");
            else widen_skyline_profile();
        }
        // 7.
        const std::int64_t pairs = c.MC_PAIR_START(c.NMC_ENTITY + 1) - 1;
        c.MC_SRC_DISP0.allocate(pairs, 18);
        c.MC_TGT_DISP0.allocate(pairs, 18);
        ensure_records(c.MC_SLIP, pairs, 18);
        ensure_records(c.MC_SLIP_STATE, pairs, 6);
        if (friction) {
            ensure_records(c.MC_SLIP_DIR, pairs, 18);
            ensure_records(c.MC_TRACTION_T, pairs, 24);
        }
        // 8.
        driver::trace("LD_S2SMC_ELEMENT: NNDMX_MC ", c.NNDMX_MC);
        if (c.NNDMX_MC > MC_MAX_ELEMENT_DOFS && iterative) mc_stop_with_message(6085);
        // 10. Contact normals of the nodes on the current geometry.
        LD_S2SMC_PROJECT();
    }
    // 11.
    if (c.NNDMX_MC == 0) {
        const std::int32_t last = c.NMC_ENTITY > 0 ? c.MC_ENTITY(3, c.NMC_ENTITY) : 1;
        c.NNDMX_MC = c.MC_DOF_PER_NODE * mc_source_nodes_of_kind(last);
    }
    mc_allocate_matrix_buffers(c);
    // 12.
    shell::NL_S2S_UPDATE(2);
    shell::SCREEN_TEXT(1, 18, 5, " ");
    shell::PROGRESS_BAR(1000, S2S_RUN_STATE.progress_target);
    // 13.
    LD_S2SMC_EPSN();
    c.MC_REBUILD_STATE = 0;
}

} // namespace solver::contact
