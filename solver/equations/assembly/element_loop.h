#pragma once
// The element loop: its records, the group dispatcher and the element pass.
//
// GROUP_DISPATCH calls the element routine of the current element's type code
// (ELEM_LOOP.ELEM_TYPE_CODE) for the current phase, with the extra arguments
// of the dispatch table (dispatch_entry). Tests and benchmarks put a routine
// of their own in front of a type code with set_element_routine; such a
// routine is called instead of the table's.
//
// Element-routine convention: a routine is called once per element of a
// group of its type code, after SET_EGROUP made the element current, with
// the skyline diagonal addresses and the global force vector. It reads
// ELEM_PHASE (PHASE_CODE: 1 stiffness and internal forces, 2 stresses, 3
// mass, 4 J-integral), STIFF_KEEP, ITER_COUNT and the current block range.
// In phase 1 it adds its stiffness with ASM_KBLOCK and subtracts its internal
// forces with ASM_FINT (assembly.h), turning both to the axes of skew nodes
// with TRANS_EMAT first. It may set STEP_RESET_REASON (above 5 ends the
// pass) and announces its group header by setting HEADER_GROUP.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "solver/equations/assembly/assembly.h"

namespace solver::equations {

// ELEM_PHASE of the element loop: 1 stiffness and internal forces, 2
// stresses and printout, 3 mass, 4 J-integral, 0 outside the loops. A pass
// is started with a two-digit pass code here: the units digit is the phase,
// the tens digit the pass kind (0 all groups, 1 all but the constraint
// kinds, 2 only the constraint kinds). A stop request sets it to 0 from the
// control thread, hence atomic.
extern std::atomic<std::int32_t> PHASE_CODE;

struct ElemLoop {
    // Current element (set by SET_EGROUP); `current` is CUR_ELEM_NO.
    std::int32_t current = 0;          // element number, 0 = none
    std::int32_t ELEM_TYPE_CODE = 0;   // solver type code of the current element
    std::int32_t node_count = 0;       // nodes of the current element
    std::array<std::int32_t, 27> nodes{};  // its node list
    // Words the element routines read.
    std::int32_t STIFF_KEEP = 0;       // 1: internal forces only, the factorised stiffness stays
    std::int32_t ITER_COUNT = 0;       // iteration within the step
    std::int32_t LS_TRIAL_FLAG = 0;    // 1 while a line-search trial point is evaluated
    std::int32_t BEAM_KIND = 0;        // 3 plane, 4 space beams
    double PENALTY_REF = 0;            // reference stiffness of the penalty constraint elements
    double PENALTY_START = 0;
    double MAX_DIAG = 0;               // largest diagonal term assembled in the pass
    std::int32_t DIAG_SCAN = 0;        // 1 while MAX_DIAG is collected
    std::int32_t HEADER_GROUP = 0;     // group whose header an element routine announced last
    // Planar elements: 0 in the global x-y plane, 1 out-of-plane components
    // without a frame system, 2 with one, 3 and 4 frame system of type 2, 3.
    std::int32_t PLANE_DOF_KIND = 0;
    std::int32_t ref_selector = -1;    // reference selector REF_STATE used last
    // Contact penalty of the step loop and the last value reported.
    double contact_penalty = 0;
    double last_penalty = 0;
    std::int32_t penalty_pending = 0;  // the loop's largest stiffness raises the contact penalty
    // Element blocks (set by the input set-up).
    std::int32_t elements_per_block = 0;
    std::int32_t words_per_block = 0;
    std::int32_t nodes_per_block = 0;
    // The per-element record file (.ELM): current record number and length
    // in bytes, and the record buffer (4-byte words) the routines fill.
    std::int32_t ELM_RECORD = 0;
    std::int32_t elm_length = 0;
    std::vector<std::int32_t> elm_buffer;
    // Counters of the pass and the element-update list.
    std::array<std::int32_t, 3> phase_counters{};
    std::int32_t update_list_count = 0;
    std::int32_t last_rc_set = 0;      // real-constant set loaded last
    // Group words of the element routines (HEADER_GROUP above is the group
    // whose header was handled last): the group whose stress heading was
    // printed last, and the open-stress-file flag (1 while the ".STR" file of
    // a mixed-formulation group is open).
    std::int32_t STRESS_HEADER_GROUP = 0;
    std::int32_t STR_OPEN = 0;
    void reset() { *this = ElemLoop{}; }
};
extern ElemLoop ELEM_LOOP;

// An element routine as tests register it: receives the skyline diagonal
// addresses and the global force vector (either may be empty).
using ElementRoutine = std::function<void(std::span<std::int32_t> diag_addr, std::span<double> force)>;

// Puts a routine in front of a type code (1..99); an empty function removes it.
void set_element_routine(std::int32_t type_code, ElementRoutine routine);
// Removes every routine put in front of a type code.
void clear_element_routines();

// The element routines of the dispatch table.
enum class GroupRoutine : std::uint8_t {
    none, BEAM_GROUP, TRUSS_ELEM, SOLID_ELEM, SHELL_ELEM, PLANE2D_ELEM, ETYPE11_ELEM, IMPIPE_GROUP, BUOY_ELEM,
    EBE_INIT_COUNTERS, SPRING_ELEM, ETYPE20_ELEM, TRIANG_ELEM, TETRA_ELEM, ETYPE24_ELEM, PT_TIE_ELEM,
    CPCNS_LINK_ELEM, ETYPE28_ELEM, COLLAPSED_LINK_ELEM
};
// One row of the table: the routine, the BEAM_KIND it sets (0 none) and its
// extra arguments (selector of the truss; node kind, composite and thin flag
// of the shell).
struct DispatchEntry {
    GroupRoutine routine = GroupRoutine::none;
    std::int32_t beam_kind = 0;
    std::array<std::int32_t, 3> args{};
};
DispatchEntry dispatch_entry(std::int32_t type_code);

// True for the constraint kinds 17, 19 and 24..29.
bool constraint_kind(std::int32_t type_code);

// True when the routine of the type code (not one a test put in its place)
// may queue its elements' stiffness (stiffness_queue.h) and assembles at once
// only after flushing the queue.
bool queues_stiffness(std::int32_t type_code);

// Calls the routine of the current type code for the current phase.
void GROUP_DISPATCH(std::span<std::int32_t> diag_addr, std::span<double> force);

// One pass over all elements with the pass code taken from PHASE_CODE on
// entry (see element_loop.cpp).
void ELEM_PASS(std::span<std::int32_t> diag_addr, std::span<double> force);
// The same with an explicit pass code (PHASE_CODE := code first).
void element_pass(std::int32_t pass_code, std::span<std::int32_t> diag_addr, std::span<double> force);

// 0 when the current element takes part in a pass of that phase and kind, 1
// when it is skipped; applies the penalty-reference rule of the pass.
std::int32_t GROUP_SKIP(std::int32_t phase, std::int32_t kind);

} // namespace solver::equations
