#pragma once
// Services of the connector, constraint-element and J-integral code that the
// input set-up, the step control, the element loop and the element routines
// call: the connector set-up, the constraint set-up and their element
// routines, the constraint-node table, the J-integral path check and the
// per-step J-integral evaluation.
//
// The connector set-up (connector_setup.h) turns the connector and
// contact-set conditions of the model database into generated nodes,
// groups, elements, real-constant sets and coupling sets; the constraint
// set-up turns the coupling records into penalty constraint elements
// (constraint_elements.h); the two-point connector elements and the
// connector reaction report are served by connector_elements.h; the J
// integral by jintegral.h.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::connectors {

// What the connector and constraint set-ups leave for the input set-up, the
// step update and the final report.
struct ConnectorCounts {
    std::int32_t generated_constraints = 0;  // ".ICT" coupling sets the set-up added; the input set-up adds them to (4/23)
    std::int32_t jb2_highest = 0;            // ".SL2" records counted for the connector couplings
    std::int32_t curve_owners = 0;           // curve-owner count of the constraint total
    std::int32_t added_rc_sets = 0;          // real-constant sets added by the connector set-up
    std::int32_t added_ict_sets = 0;         // ".ICT" coupling sets added during the run
    std::int32_t constraint_nodes = 0;       // entries of CNODE_TABLE
    std::int32_t jpaths = 0;                 // highest J-integral path number (0: no path)
    // True when the connector set-up generated connector groups (the step
    // update then forms the connector reaction pass) or left ".SL2" records
    // for the connector couplings (then jb2_highest counts in the
    // constraint total).
    bool connector_table = false;
    void reset() { *this = ConnectorCounts{}; }
};
extern ConnectorCounts CONNECTOR_COUNTS;

// Connector driver: phase 0 builds the connectors (on entry the group count
// is the highest group number, on return it includes the generated groups),
// phase 2 (restart runs) does nothing, phase 1 repeats the connector
// numbering, writes the ".CNT" header and hands the gap offsets over.
void CONNECTOR_SETUP(std::int32_t& group_count, std::int32_t phase);

// The penalty constraint elements of the couplings and constraint equations
// of ".ICT" and of the connector input. The node coordinates (4 floats per
// node) are the model's; the matrix profile is the equation layer's.
void CONSTRAINT_SETUP(std::span<const float> node_coordinates);

// Reads the J-integral paths of ".JIN", checks their elements and writes
// them as element blocks of ".ELM".
void CHK_JPATH();

// The constraint nodes: per constraint node (in the order of the connector
// couplings' node list) the 1-based position of its node among the distinct
// nodes of the list, 10 slots x 6 DOFs of equation numbers (0 = empty) and
// the forces of those slots. Nothing fills the slots during a run, so the
// table's readers find no match; see constraint_setup.cpp.
struct CnodeEntry {
    std::int32_t node = 0;
    std::array<std::int32_t, 60> dofs{};
    std::array<double, 60> forces{};
};
struct CnodeTable {
    std::vector<CnodeEntry> entries;
    std::int32_t distinct_count = 0;       // distinct values of the node list
    std::vector<double> node_forces;       // 6 per distinct node
    void reset() { *this = CnodeTable{}; }
};
extern CnodeTable CNODE_TABLE;

// The counts of the generated constraint elements (zeroed at the start of
// the constraint set-up).
struct ConstraintCounts {
    std::int32_t links = 0;             // coupled-DOF elements (node pairs, type 24)
    std::int32_t ties = 0;
    std::int32_t rigid_couplings = 0;   // type 26
    std::int32_t ict_type29 = 0;        // type-29 couplings from ".ICT"
    std::int32_t equations = 0;         // constraint equations (type 28)
    std::int32_t connector_type29 = 0;  // type-29 couplings from ".SL2"/".JB2"
    // Links plus equations: the items the iterative solver does not take as
    // elements.
    std::int32_t iterative_items = 0;
    void reset() { *this = ConstraintCounts{}; }
};
extern ConstraintCounts CONSTRAINT_COUNTS;

// The time-curve factors of a constraint equation: the increment over the
// step and the total at the current time (the start time for arc-length
// control or when the step argument is 0); a curve that is not defined gives
// 0.
void CONSTRAINT_TIME(std::int32_t step, std::int32_t curve, float& increment, float& total);

// The group scan the formations run before their element passes: polls for
// a stop per group and leaves the link-group flag cleared.
void FLAG_GROUP_TYPE19();

// Element routines of the constraint types (skyline diagonal addresses,
// global force vector), called by the group dispatcher in every phase: 20
// general two-node stiffness, 24 coupled-DOF link, 25 point-to-point tie,
// 26 rigid coupling, 28 constraint equation, 29 node-to-edge or node-to-face
// coupling.
void ETYPE20_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void ETYPE24_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void PT_TIE_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void CPCNS_LINK_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void ETYPE28_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void COLLAPSED_LINK_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);

// Clears item 61 of every ".ICT" coupling set the connector set-up added
// (records base + 1, base + 3, ...), so that the model database holds only
// its own sets after the run; the final report calls it.
void CLEAR_ADDED_ICT_SETS();

// J-integral values of the converged step: one per path, path 1 first.
struct JintegralValues {
    std::vector<double> values;
    void reset() { *this = JintegralValues{}; }
};
extern JintegralValues JINTEGRAL_VALUES;

// Evaluates the J-integral on all paths for the converged step and prints
// it (the step loop calls it in element-loop phase 4).
void J_INTEGRAL_STEP(std::span<double> stiffness, std::span<double> rhs);

} // namespace solver::connectors
