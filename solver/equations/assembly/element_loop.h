#pragma once
// The element loop's records and the group dispatcher.
//
// GROUP_DISPATCH calls the element routine of the current element's type
// code (ELEM_LOOP.ELEM_TYPE_CODE) for the current phase. The routines are
// kept in a table by type code that tests (and the element subsystems, as
// they are built) fill with set_element_routine; a type code without a routine
// returns at once.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace solver::equations {

// The phase of the element loop: 1 stiffness and internal forces, 2 stresses
// and printout, 3 mass, 4 J-integral, 0 outside the loops. A stop request
// sets it to 0 from the control thread, hence atomic.
extern std::atomic<std::int32_t> PHASE_CODE;

struct ElemLoop {
    // Current element (set by SET_EGROUP).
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
    // Group words of the element routines: the group whose header was handled
    // last (0 at the start of every pass), the group whose stress heading was
    // printed last, and the open-stress-file flag (1 while the ".STR" file of a
    // mixed-formulation group is open).
    std::int32_t HEADER_GROUP = 0;
    std::int32_t STRESS_HEADER_GROUP = 0;
    std::int32_t STR_OPEN = 0;
    void reset() { *this = ElemLoop{}; }
};
extern ElemLoop ELEM_LOOP;

// An element routine: receives the skyline diagonal addresses and the global
// force vector (either may be empty when the caller has none).
using ElementRoutine = std::function<void(std::span<std::int32_t> diag_addr, std::span<double> force)>;

// Puts a routine in the dispatch table for a type code (1..99); an empty
// function removes it.
void set_element_routine(std::int32_t type_code, ElementRoutine routine);
// Empties the table.
void clear_element_routines();

// Calls the routine of the current type code. Not built yet: the element
// routines of the continuum, structural, beam, connector and lumped-mass
// subsystems; until they register, every type code returns at once.
void GROUP_DISPATCH(std::span<std::int32_t> diag_addr, std::span<double> force);

// Group counts and damper records of the iterative solver.
// Not built yet: does nothing (comes with the iterative-solver bridge).
void EBE_GROUP_COUNT();

// Makes the start-of-step displacements current.
// Not built yet: does nothing (comes with the assembly routines).
void REF_STATE(std::int32_t mode, std::int32_t selector = 0);

} // namespace solver::equations
