#pragma once
// Services of the connector, constraint-element and J-integral code that the
// input set-up calls.
//
// Not built yet: every operation here is an entry point that does nothing;
// the counts stay 0, so a run goes on as a model without connectors,
// constraint nodes and J-integral paths.
#include <cstdint>
#include <span>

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

} // namespace solver::connectors
