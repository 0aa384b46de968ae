// The element loop: the group dispatcher and the element pass.
#include "solver/equations/assembly/element_loop.h"

#include <algorithm>

#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/connectors/connector_services.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/lumped_mass.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/beam/beam_services.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/hybrid_hex_ahead.h"
#include "solver/elements/continuum/tetra_element.h"
#include "solver/elements/continuum/solid_element.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/stiffness_queue.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/shell/screen_text.h"

namespace solver::equations {

// Runs one pass over the model's elements and sends each to the routine for its type code.
// element_pass resets the shared state in ELEM_LOOP, then for each element calls SET_EGROUP, lets
// GROUP_SKIP filter by kind, and leaves GROUP_DISPATCH to call either a registered override or the
// built-in routine from the dispatch table. Some types queue their stiffness, so the queue has to
// be flushed before a type that assembles at once and again when the loop ends. Work that needs
// the whole loop finished, such as moving the reference displacements on, follows last.
std::atomic<std::int32_t> PHASE_CODE{0};
ElemLoop ELEM_LOOP;

namespace {

// Indexed directly by type code, so slot 0 stays unused. Being a local static, the table is built
// on first use, which also serves callers that register during static initialization.
std::array<ElementRoutine, 100>& overrides() {
    static std::array<ElementRoutine, 100> routines;
    return routines;
}

// Puts back the loop state and the phase only; registered overrides survive a reset and go away
// through clear_element_routines.
const common::RecordReset reset_elem_loop{[] {
    ELEM_LOOP.reset();
    PHASE_CODE = 0;
}};

// Raises the penalty reference of the constraint elements to 10,000 times
// the largest diagonal term assembled so far and ends the scan.
void fix_penalty_reference() {
    auto& loop = ELEM_LOOP;
    // The reference can rise but not fall: a MAX_DIAG of 2.0e6 gives 2.0e10, unless a larger value
    // already stands.
    loop.PENALTY_REF = std::max(loop.PENALTY_REF, 10000.0 * loop.MAX_DIAG);
    loop.DIAG_SCAN = 0;
}

} // namespace

// Codes outside 1..99 are ignored without a report. Registering an empty routine brings the
// built-in one back for that code.
void set_element_routine(std::int32_t type_code, ElementRoutine routine) {
    if (type_code >= 1 && type_code <= 99) overrides()[static_cast<std::size_t>(type_code)] = std::move(routine);
}

void clear_element_routines() {
    for (auto& r : overrides()) r = nullptr;
}

bool queues_stiffness(std::int32_t t) {
    // An overridden type counts as assembling at once, even if its built-in routine queues, so the
    // loop flushes the queue before calling it.
    if (t >= 1 && t <= 99 && overrides()[static_cast<std::size_t>(t)]) return false;
    const GroupRoutine r = dispatch_entry(t).routine;
    return r == GroupRoutine::SOLID_ELEM || r == GroupRoutine::TETRA_ELEM || r == GroupRoutine::SHELL_ELEM;
}

// Splits the types between the two partial passes: GROUP_SKIP leaves these out when kind is 1 and
// keeps only these when kind is 2.
bool constraint_kind(std::int32_t t) { return t == 17 || t == 19 || (t >= 24 && t <= 29); }

// A pure lookup that changes no state, so queues_stiffness can ask it too. For example, code 13
// gives SHELL_ELEM with the arguments 2, 1, 0, and code 3 gives BEAM_GROUP with beam kind 4.
DispatchEntry dispatch_entry(std::int32_t t) {
    using R = GroupRoutine;
    const auto shell = [](std::int32_t kind, std::int32_t composite, std::int32_t thin) {
        return DispatchEntry{R::SHELL_ELEM, 0, {kind, composite, thin}};
    };
    switch (t) {
    case 1: return {R::BEAM_GROUP, 3, {}};
    case 2: return {R::TRUSS_ELEM, 0, {0, 0, 0}};
    case 3: return {R::BEAM_GROUP, 4, {}};
    // No routine runs for these, but 19 and 27 are still constraint kinds to GROUP_SKIP, so
    // meeting one can fix the penalty reference.
    case 4: case 5: case 19: case 21: case 27: return {};
    case 6: return {R::SOLID_ELEM, 0, {}};
    case 7: return shell(1, 0, 0);
    case 8: return {R::PLANE2D_ELEM, 0, {}};
    case 9: return shell(1, 0, 1);
    case 10: return shell(1, 1, 0);
    case 11: return {R::ETYPE11_ELEM, 0, {}};
    case 12: return shell(2, 0, 0);
    case 13: return shell(2, 1, 0);
    case 14: return shell(2, 0, 1);
    case 15: return {R::IMPIPE_GROUP, 0, {}};
    case 16: return {R::BUOY_ELEM, 0, {}};
    case 17: return {R::EBE_INIT_COUNTERS, 0, {}};
    case 18: return {R::SPRING_ELEM, 0, {}};
    case 20: return {R::ETYPE20_ELEM, 0, {}};
    case 22: return {R::TRIANG_ELEM, 0, {}};
    case 23: return {R::TETRA_ELEM, 0, {}};
    case 24: return {R::ETYPE24_ELEM, 0, {}};
    case 25: return {R::PT_TIE_ELEM, 0, {}};
    case 26: return {R::CPCNS_LINK_ELEM, 0, {}};
    case 28: return {R::ETYPE28_ELEM, 0, {}};
    case 29: return {R::COLLAPSED_LINK_ELEM, 0, {}};
    case 30: return shell(3, 0, 0);
    case 31: return shell(3, 0, 1);
    case 32: case 33: return {R::TRUSS_ELEM, 0, {1, 0, 0}};
    case 34: return {R::TRUSS_ELEM, 0, {2, 0, 0}};
    // Any other code is a group the input set-up ignores ("Element type is
    // not supproted"): it took no part in the equation profile, and its
    // elements assemble nothing either (taken as plane beams, they added
    // couplings the profile has no room for).
    default: return {};
    }
}

void GROUP_DISPATCH(std::span<std::int32_t> diag_addr, std::span<double> force) {
    const std::int32_t code = ELEM_LOOP.ELEM_TYPE_CODE;
    const DispatchEntry e = dispatch_entry(code);
    // Written before the override check, so an override sees it as well. Types without a beam kind
    // leave the previous value in place.
    if (e.beam_kind != 0) ELEM_LOOP.BEAM_KIND = e.beam_kind;
    if (code >= 1 && code <= 99) {
        if (const auto& routine = overrides()[static_cast<std::size_t>(code)]) {
            routine(diag_addr, force);
            return;
        }
    }
    using R = GroupRoutine;
    switch (e.routine) {
    case R::none: return;
    case R::BEAM_GROUP: elements::BEAM_GROUP(diag_addr, force); return;
    case R::TRUSS_ELEM: elements::TRUSS_ELEM(diag_addr, force, e.args[0]); return;
    case R::SOLID_ELEM: elements::SOLID_ELEM(diag_addr, force); return;
    case R::SHELL_ELEM: elements::SHELL_ELEM(diag_addr, force, e.args[0], e.args[1], e.args[2]); return;
    case R::PLANE2D_ELEM: elements::PLANE2D_ELEM(diag_addr, force); return;
    case R::ETYPE11_ELEM: driver::ETYPE11_ELEM(force); return;
    case R::IMPIPE_GROUP: elements::IMPIPE_GROUP(diag_addr, force); return;
    case R::BUOY_ELEM: elements::BUOY_ELEM(force); return;
    case R::EBE_INIT_COUNTERS: EBE_INIT_COUNTERS(force); return;
    case R::SPRING_ELEM: elements::SPRING_ELEM(diag_addr, force); return;
    case R::ETYPE20_ELEM: connectors::ETYPE20_ELEM(diag_addr, force); return;
    case R::TRIANG_ELEM: elements::TRIANG_ELEM(diag_addr, force); return;
    case R::TETRA_ELEM: elements::TETRA_ELEM(diag_addr, force); return;
    case R::ETYPE24_ELEM: connectors::ETYPE24_ELEM(diag_addr, force); return;
    case R::PT_TIE_ELEM: connectors::PT_TIE_ELEM(diag_addr, force); return;
    case R::CPCNS_LINK_ELEM: connectors::CPCNS_LINK_ELEM(diag_addr, force); return;
    case R::ETYPE28_ELEM: connectors::ETYPE28_ELEM(diag_addr, force); return;
    case R::COLLAPSED_LINK_ELEM: connectors::COLLAPSED_LINK_ELEM(diag_addr, force); return;
    }
}

// Returns 1 when the element is to be left out of this pass. Elements of the header group, and all
// elements in phases 2 and 3, are taken whatever the kind, and return before the penalty reference
// is touched.
std::int32_t GROUP_SKIP(std::int32_t phase, std::int32_t kind) {
    auto& loop = ELEM_LOOP;
    if (elements::CUR_GROUP.group == loop.HEADER_GROUP || phase == 2 || phase == 3) return 0;
    const std::int32_t code = loop.ELEM_TYPE_CODE;
    const bool constraint = constraint_kind(code);
    if (kind == 1 && constraint) return 1;
    if (kind == 2 && !constraint) return 1;
    // Constraint elements need the reference before they run. Type 19 fixes it only while the scan
    // is on; types 24 to 29 raise it again each time one is reached, and type 17 leaves it alone.
    if ((loop.DIAG_SCAN == 1 && code == 19) || (code >= 24 && code <= 29)) fix_penalty_reference();
    return 0;
}

void element_pass(std::int32_t pass_code, std::span<std::int32_t> diag_addr, std::span<double> force) {
    auto& loop = ELEM_LOOP;
    // The units digit is the phase and the tens digit the kind: 21 is phase 1 with constraint
    // kinds only, 11 is phase 1 without them, and 1 is phase 1 with both.
    const std::int32_t phase = pass_code % 10;
    const std::int32_t kind = pass_code / 10;
    PHASE_CODE = phase;
    loop.BEAM_KIND = 0;
    loop.ELM_RECORD = 0;
    auto& sum = driver::VECTORS.NODE_FORCE_SUM;
    std::fill(sum.begin(), sum.end(), 0.0);
    loop.current = 0;
    loop.HEADER_GROUP = 0;
    loop.phase_counters = {};
    ELEM_DATA_LIST.LIST_CURSOR = 0;

    const auto& model = modeldb::MODEL_TABLES;
    const std::int32_t bound = phase == 2 ? model.ELEM_MAX_INPUT : model.ELEM_MAX;
    {
        // The element history records the pass wrote go to their files when
        // it ends, by a fault too.
        struct HistoryWrites {
            // Declared ahead of the two pass objects below, so it is destroyed after them and also
            // covers records written while they close.
            ~HistoryWrites() { driver::HIST_WRITES_FLUSH_QUIETLY(); }
        } const history_writes;
        const elements::HybridHexAheadPass ahead_pass;
        const StiffnessQueuePass queue_pass(diag_addr, force);
        bool ended = false;
        for (std::int32_t i = 1; i <= bound && !ended; ++i) {
            shell::PAUSE_POINT();
            if (elements::SET_EGROUP(i) != 0) continue;
            // Elements queued for their stiffness are assembled before an
            // element of a routine that assembles at once (and before the
            // diagonal scan of the constraint elements).
            if (!queues_stiffness(loop.ELEM_TYPE_CODE)) STIFFNESS_QUEUE_FLUSH();
            if (GROUP_SKIP(phase, kind) != 0) continue;
            GROUP_DISPATCH(diag_addr, force);
            // A reset reason above 5 stops the loop after the current element; lower values let it
            // go on.
            ended = driver::STEP_RESET.reason > 5;
        }
        // Comes before the test of ended, so elements already queued are assembled even when the
        // pass is cut short.
        STIFFNESS_QUEUE_FLUSH();
        driver::HIST_WRITES_FLUSH();
        // A pass cut short leaves out the bonded surfaces, the reference displacements and the
        // closing penalty update.
        if (ended) return;
    }
    if (contact::S2S_CONTROL.bonded_sets > 0 && loop.STIFF_KEEP == 0 && driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 0)
        contact::S2S_MT_ASSEMBLE();
    // The bonds' share of the internal forces (once, with the constraint kinds).
    if (contact::S2S_CONTROL.bonded_sets > 0 && phase == 1 && kind != 1) contact::S2S_MT_FORCES(force);
    // Has to follow the loop, because GATHER_DU mode 2 subtracts DISP_REF while elements run. A
    // kind 1 pass leaves it undone, so the constraint pass still sees the old reference.
    if (phase != 3 && kind != 1) REF_STATE(2, 0);
    // Closes the scan when no constraint element did so during the loop.
    if (loop.DIAG_SCAN == 1) fix_penalty_reference();
}

void ELEM_PASS(std::span<std::int32_t> diag_addr, std::span<double> force) {
    // PHASE_CODE holds the phase without its kind, so this repeats the last phase over both kinds
    // of element.
    element_pass(PHASE_CODE.load(), diag_addr, force);
}

} // namespace solver::equations
