#pragma once
// The element-by-element callbacks of the iterative solver library and the
// routines behind them. Inside each library call the library asks, through
// fifteen callbacks, for the elements one by one (callback 1 their nodes,
// callback 2 their matrices, both walking the elements in the same order),
// the DOFs without a free equation (3), the non-zero loads (4), the two-node
// link items (5, 6), the constraint equations (7, 8), the problem path (9),
// and a few services (10-15).
//
// Every argument is passed by address. Element classes (EBE_ELEM_CLASS of
// the model readers): 1 element (callbacks 1, 2), 2 link item (5, 6), 3
// constraint equation (7, 8), 0 not handed to the library.
#include <cstdint>
#include <span>
#include <vector>

namespace solver::equations {

// Cursors of one library call (reset by PCG_STEP_SOLVE before each call).
struct EbeCursors {
    std::int32_t elem1 = 0, delivered1 = 0;  // element cursor and delivery counter of callback 1
    std::int32_t elem2 = 0, delivered2 = 0;  // the same of callback 2
    // Dampers delivered by callbacks 1 and 2 after the model's elements.
    std::int32_t damper1 = 0, damper2 = 0;
    std::int32_t EBE_LAST_GROUP = 0;         // last group callback 1 saw
    std::int32_t load_node = 0, load_dof = 6;    // load cursor (library node, DOF 1..6)
    std::int32_t fixed_node = 0, fixed_dof = 0;  // fixed-DOF cursor (library node, DOF)
    std::int32_t link_elem = 0, link_count = 0;      // link cursor
    std::int32_t constr_elem = 0, constr_count = 0;  // constraint cursor
    std::int32_t EBE_KIND = 0, EBE_DOFS = 0;  // kind and DOFs per node of callback 1's group
    std::int32_t EBE_SUB_INDEX = 0;           // running index inside a gap, contact or damper group
    std::int32_t contact_first1 = 0, contact_first2 = 0;  // contact first-time flags of callbacks 1 and 2
    std::int32_t EBE_CONTACT_COUNT = 0;       // contact pseudo-elements delivered by callback 1
    std::int32_t elm_record_index = 0;        // element-record index
    void reset() { *this = EbeCursors{}; }
};
extern EbeCursors EBE_CURSORS;

// Element type of each ".ELM" record (record r at [r - 1]; 0 unknown): the
// damper records are marked 17.
struct ElmRecordTypes {
    std::vector<std::int32_t> types;
    std::int32_t first_damper_record = 0, last_damper_record = 0;
    std::int32_t dampers = 0;  // dampers in the damper records
    std::int32_t of(std::int32_t record) const;
    void reset() { *this = ElmRecordTypes{}; }
};

// Damper records of ".ELM": word 1 three times the entry count, word 2 the
// entry count, then per damper node 1, node 2 (0: the ground; 4-byte
// integers) and Cx, Cy, Cz (4-byte floats, the signs of a damper between
// two nodes turned to the direction from node 1 to node 2).
inline constexpr std::int32_t kDamperRecordWords = 502;
inline constexpr std::int32_t kDamperEntryWords = 5;

// One damper of the damper records.
struct DamperEntry {
    std::int32_t node1 = 0, node2 = 0;
    float C[3] = {0.0f, 0.0f, 0.0f};
};
// Damper k (from 1) of the damper records: reads its record into the element
// record buffer when another one is there. False when there is no such
// damper.
bool DAMPER_ENTRY(std::int32_t k, DamperEntry& out);
// The element matrix of damper k as the library takes it: c1 C (c1 the
// damping constant of the integration scheme) in ELEM_MATRIX, of order 2
// min(DOF_PER_NODE, 3), its damping forces added to `rhs` and left in
// ELEM_VECTOR (zeros outside a dynamic run).
void EBE_DAMPER_STIFF(std::int32_t k, std::span<double> rhs);
extern ElmRecordTypes ELM_RECORD_TYPES;

// Puts the cursors of the element walks to their start (before each call).
void EBE_RESET_ELEMENT_CURSORS();
// Puts every cursor of a call to its start.
void EBE_RESET_CURSORS();

// ---- The element walks behind callbacks 1 and 2 ----
// Next element of class 1: its outputs; nothing is written once the walk is
// past the last element.
void GTONEL(std::int32_t& element, std::int32_t& kind, std::int32_t& node_count, std::int32_t& dofs_per_node,
            std::int32_t& material_set, std::int32_t* nodes);
// Next element of class 1 not skipped by the pass: runs its element
// routine (the matrix lands in ELEM_MATRIX). Returns false past the last.
bool GTONES();

// ---- The callbacks' routines ----
void EBE_NEXT_DOFS(std::int32_t& element, std::int32_t& kind, std::int32_t& node_count, std::int32_t& dofs_per_node,
                   std::int32_t* dof_list, std::int32_t& material_set, std::int32_t* nodes);
void EBE_NEXT_STIFF(std::int32_t& element, std::int32_t& order, std::int32_t* dof_numbers, double* packed,
                    double* vector);
std::int32_t EBE_NEXT_FIXED(std::int32_t& node, std::int32_t& dof, double& value);
std::int32_t EBE_NEXT_LOAD(std::int32_t& node, std::int32_t& dof, double& value);
void EBE_LINK_COUNT(std::int32_t& count, std::int32_t& nodes_per_item);
std::int32_t EBE_NEXT_LINK(std::int32_t& link, std::int32_t* item);
void EBE_CONSTR_COUNT(std::int32_t& count, std::int32_t& term_limit);
std::int32_t EBE_NEXT_CONSTRAINT(std::int32_t& equation, std::int32_t* codes, double* values);
void EBE_FATAL(std::int32_t& code, const char* text, std::int32_t& ignored, std::int32_t& length);
void EBE_MESSAGE(const char* text, std::int32_t& ignored, std::int32_t& length);
void EBE_BIG_NUMBER(double& value);
std::int32_t EBE_IDENTITY_A(std::int32_t& value);
std::int32_t EBE_IDENTITY_B(std::int32_t& value);
std::int32_t EBE_ONE(std::int32_t& value);

// Most terms of a constraint equation announced by callback 7.
inline constexpr std::int32_t EBE_TERM_LIMIT = 10;

// Dynamic terms of the current element's matrix (dynamic runs only).
void EBE_DYN_TERMS();

// The callback entries in slot order (plain C functions that pass their
// arguments on), as registered with the library.
std::span<void* const> ebe_callback_table();

} // namespace solver::equations
