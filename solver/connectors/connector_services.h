#pragma once
// Services of the connector, constraint-element and J-integral code that the
// input set-up calls.
//
// Not built yet: every operation here is an entry point that does nothing;
// the counts stay 0, so a run goes on as a model without connectors,
// constraint nodes and J-integral paths.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::connectors {

struct ConnectorCounts {
    std::int32_t generated_constraints = 0;  // added to (4/23) by the input set-up
    std::int32_t jb2_highest = 0;            // highest ".JB2" item of the connector table
    std::int32_t curve_owners = 0;           // curve-owner count of the constraint total
    std::int32_t added_rc_sets = 0;          // real-constant sets added during the run
    std::int32_t added_ict_sets = 0;         // ".ICT" id-list sets added during the run
    std::int32_t constraint_nodes = 0;       // entries of CNODE_TABLE
    std::int32_t jpaths = 0;                 // J-integral paths
    bool connector_table = false;            // a connector table exists
    void reset() { *this = ConnectorCounts{}; }
};
extern ConnectorCounts CONNECTOR_COUNTS;

// Connector driver: phase 0 reads the connector sets, 2 after the equation
// numbers are read, 1 after the element checks.
void CONNECTOR_SETUP(std::int32_t& group_count, std::int32_t phase);
// Penalty constraint elements from the node coordinates (4 floats per node).
void CONSTRAINT_SETUP(std::span<const float> node_coordinates);
// Checks the J-integral path definitions of ".JIN".
void CHK_JPATH();

// The constraint nodes: per node its number, 10 slots x 6 degree-of-freedom
// flags (an equation number, negative where a force is to be applied) and
// 10 slots x 6 forces.
struct CnodeEntry {
    std::int32_t node = 0;
    std::array<std::int32_t, 60> dofs{};
    std::array<double, 60> forces{};
};
struct CnodeTable {
    std::vector<CnodeEntry> entries;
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
// 0. Not built yet: both 0.
void CONSTRAINT_TIME(std::int32_t step, std::int32_t curve, float& increment, float& total);

// Scans the element groups for type 19 at the start of a step. Not built
// yet: does nothing.
void FLAG_GROUP_TYPE19();

// Element routines of the constraint and connector types (diagonal
// addresses, force vector), called by the group dispatcher: 20, 24, 25
// (point-to-point tie), 26 (rigid coupling), 28 (link), 29 (collapsed link).
// Not built yet: each does nothing.
void ETYPE20_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void ETYPE24_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void PT_TIE_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void CPCNS_LINK_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void ETYPE28_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void COLLAPSED_LINK_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
// J-integral values of the converged step: one per path, path 1 first.
struct JintegralValues {
    std::vector<double> values;
    void reset() { *this = JintegralValues{}; }
};
extern JintegralValues JINTEGRAL_VALUES;

// Evaluates and prints the J-integral on all paths for the converged step.
// Not built yet: stops the run (only models with J-integral paths reach it,
// and none has paths while CHK_JPATH counts none).
void J_INTEGRAL_STEP(std::span<double> stiffness, std::span<double> rhs);

} // namespace solver::connectors
