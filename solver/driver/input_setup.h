#pragma once
// The input set-up of a solution pass (SETFLE) and its small services: the
// model access by mode (NODE_CHECK), the output-range mark
// (PRINT_RANGE_MARK) and the integration-point tables (GAUSS_TABLES).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace solver::driver {

// What the set-up finds in the element and group passes, for the routines
// that run after it.
struct SetupState {
    bool restart = false;        // restart mode 1 holds for this pass
    bool hto_exists = false;     // a heat-run temperature file ".HTO" exists
    // Groups.
    std::int32_t groups_counted = 0;         // element groups in use (not gap, not constraint)
    std::vector<std::int32_t> group_type_codes;  // their type codes, in group order
    std::vector<std::int32_t> group_libraries;   // their library numbers
    std::vector<std::uint8_t> print_group;   // per group g at [g - 1]: 1 = printed
    std::vector<std::uint8_t> incompatible;  // per group: 1 plane (4-node), 2 solid (8-node)
    std::int32_t current_group = 0;          // group being set up (PRINT_RANGE_MARK)
    // Flags for the element code.
    bool incompatible_plane = false, incompatible_solid = false, mixed = false;
    bool user_material = false, large_strain_output = false, nonlinear_shell = false;
    bool immersed_pipe = false, shell_history = false, beam_history = false;
    bool bolt_history = false;          // preloaded bolt bars keep their locked elongation in history records
    bool element_state = false, stress_record = false;
    bool creep_rate_control = false;    // a group of the run integrates creep: the creep-rate step control runs
    std::int32_t stress_record_length = 512;  // words
    // Counts by material class.
    std::int32_t word8_count = 0, first_word8_group = 0, last_word8_group = 0;
    std::int32_t word8_class_count = 0;  // material option 2 or 13 on types 6 and 23
    bool word8_above1 = false;
    std::int32_t plastic = 0, class3 = 0, class4 = 0, class6 = 0, large_strain = 0, user = 0;
    std::int64_t word7_sum = 0, word9_sum = 0;
    // Element pass.
    std::int32_t largest_elem_dofs = 6, largest_node_count = 1, largest_dofs_per_node = 0;
    std::int32_t gap_elements = 0, gap_property_count = 0, largest_gap_word5 = 0, largest_gap_material = 0;
    // Group pass.
    std::int32_t gaps = 0;        // gap elements written to ".GAP"
    std::int32_t gap_groups = 0;
    std::int32_t missing_nodes = 0;
    std::int32_t constraint_set = 0;   // constraint set being set up (node messages), 0 none
    bool collect_box = false;
    std::array<double, 3> box_min{}, box_max{};
    std::array<float, 3> node_xyz{};   // coordinates made current by NODE_CHECK
    std::int64_t constraint_total = 0;
    std::array<float, 2> mat_field82{};   // NODE_CHECK mode 4
    std::array<float, 151> wmt_values{};
    void reset() { *this = SetupState{}; }
};
extern SetupState SETUP_STATE;

// Gauss-Legendre points and weights of the 1- to 4-point rules (4 x 4,
// column per rule, unused entries 0) and the natural coordinates of the
// quadrilateral family's nodes.
struct GaussTables {
    std::array<std::array<double, 4>, 4> points{};   // points[rule - 1][i]
    std::array<std::array<double, 4>, 4> weights{};
    std::array<double, 20> xi{}, eta{};
    void reset() { *this = GaussTables{}; }
};
extern GaussTables GAUSS;

// Prepares one solution pass (see input_setup.cpp for its steps). On every
// error it ends the run through RUN_END.
void SETFLE();

// The model access by mode (see NODE_CHECK in input_setup.cpp).
void NODE_CHECK(std::int32_t mode, std::int32_t number);

// Marks the group being set up for printing when the element lies in one of
// the output ranges.
void PRINT_RANGE_MARK(std::int32_t element);

void GAUSS_TABLES();

// Prints a message box with the text and the text on the report, then ends
// the run (RUN_END).
[[noreturn]] void setup_error(const std::vector<std::string>& report_lines, const std::string& box_text);

} // namespace solver::driver
