// The constraint set-up: couplings and constraint equations of ".ICT" and
// the couplings of the connector input become generated penalty constraint
// elements with their real constants and profile entries; the time factor
// of constraint equations and the group scan of the formations.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "modeldb/element_library.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/restraints.h"
#include "modeldb/solver_tables.h"
#include "solver/connectors/connector_services.h"
#include "solver/connectors/connector_setup.h"
#include "solver/connectors/constraint_elements.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/time_curves.h"
#include "solver/elements/continuum/coordinate_systems.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/profile.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

// Shared by the whole set-up. dof_count is raised here through std::max and never lowered;
// source_records and source_is_jb2 are set in step 9 and decide in step 10 which connector file is
// closed.
ConstraintState CONSTRAINT_STATE;

namespace {

// Hooks the state into the record registry's reset. The group cache below is not part of it;
// CONSTRAINT_SETUP clears that one itself.
const common::RecordReset reset_state{[] { CONSTRAINT_STATE.reset(); }};

// The generated group of each constraint type code (created at first use).
std::array<std::int32_t, 30> constraint_groups{};

// Returns the cached group of a type, or creates one when the slot is 0 or the group table no
// longer lists that type for the cached number. The type indexes the array directly, so it must
// lie in 0..29; the callers pass 24, 25, 26, 28 and 29.
std::int32_t group_of(std::int32_t type) {
    auto& slot = constraint_groups[static_cast<std::size_t>(type)];
    if (slot == 0 || modeldb::GROUP_TABLE.library_of(slot) != type) slot = new_group(type);
    return slot;
}

// Appends one constraint element: its real constants as a new set, the
// material set, coordinate system and nodes; registers its 6 equations per
// node with the matrix profile.
void add_constraint(std::int32_t type, std::span<const float> constants, std::int32_t material, std::int32_t csys,
                    std::span<const std::int32_t> nodes) {
    const std::int32_t group = group_of(type);
    // The constant set comes first because its number is an argument of append_element.
    const std::int32_t rc = append_rc_set(constants);
    // append_rc_set counts the sets the connector set-up adds; these are
    // the constraint set-up's.
    --CONNECTOR_COUNTS.added_rc_sets;
    append_element(group, material, rc, nodes);
    // Relies on append_element having just made the new element the last one, so ELEM_MAX - 1 is
    // its index. Moving this line above the append would overwrite the system of the preceding
    // element.
    modeldb::MODEL_TABLES.csys[static_cast<std::size_t>(modeldb::MODEL_TABLES.ELEM_MAX) - 1] = static_cast<std::int16_t>(csys);
    auto& ids = equations::EQUATION_NUMBERS;
    // Equation numbers in node order, DOF 1 to 6 within each node: a link of two nodes gives 12
    // entries. The rows built for the element use the same column order.
    std::vector<std::int32_t> lm;
    lm.reserve(6 * nodes.size());
    for (const std::int32_t node : nodes)
        for (int d = 1; d <= 6; ++d) lm.push_back(ids.eq(node, d));
    // The call is left out when there are neither column heights nor equations to enter.
    if (!ids.column_heights.empty() || !lm.empty())
        equations::PROFILE_ADD(ids.column_heights, static_cast<std::int32_t>(lm.size()), lm, ids.lowest_equation,
                               ids.highest_equation);
}

// Declared ahead of its definition because checked_count ends in it.
[[noreturn]] void bad_record(const std::string& text);

// A node count read from a record: beyond the room its record has for nodes
// (or negative) it ends the run with a message naming the file, record,
// item and value.
std::int32_t checked_count(const char* suffix, std::int32_t record, std::int32_t item, std::int32_t m,
                           std::int32_t most) {
    // The limit itself is allowed, and 0 is a valid count that leads to an empty node list.
    if (m >= 0 && m <= most) return m;
    bad_record(common::ProblemFileName(suffix) + ": record " + std::to_string(record) + ", item " +
               std::to_string(item) + " gives " + std::to_string(m) + " nodes (0 to " + std::to_string(most) +
               " allowed)");
}

// Node list of an ".ICT" record: count item and first node item; the count
// is bounded by the items before the next field group.
std::vector<std::int32_t> ict_nodes(std::int32_t record, std::int32_t count_item, std::int32_t first_item,
                                    std::int32_t most) {
    const std::int32_t table = modeldb::FILE_TABLE.ict;
    const std::int32_t m = checked_count(".ICT", record, count_item, modeldb::DB_GET_INT(table, record, count_item), most);
    std::vector<std::int32_t> nodes(static_cast<std::size_t>(m));
    // An empty vector may have no storage to point to, so a count of 0 skips the read.
    if (m > 0) modeldb::DB_GET_INTS(table, record, first_item, m, nodes.data());
    return nodes;
}

// Writes the message to the report before the box appears, then ends the run. Because it never
// returns, checked_count needs no value after calling it.
[[noreturn]] void bad_record(const std::string& text) {
    driver::report_line(" Error: " + text);
    shell::FATAL_BOX("Error: " + text, 2);
    driver::RUN_END();
}

} // namespace

// Builds the elements in a fixed order: types 24, 25, 26 and 29 from the odd records of ".ICT",
// type 28 from the even ones, then type 29 from the connector input. Element, group and
// constant-set numbers follow from this order, so swapping steps renumbers the model. A kind whose
// count in ANALYSIS_CONTROL is 0 is not looked for.
void CONSTRAINT_SETUP(std::span<const float>) {
    auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& loop = equations::ELEM_LOOP;
    auto& cs = CONSTRAINT_STATE;
    // Group numbers remembered from an earlier call must not be picked up again.
    constraint_groups.fill(0);
    // 1. Penalty and tolerance.
    const double p = ac.penalty_factor > 0 ? ac.penalty_factor : 1.0e10;
    // Start and reference value begin equal; coupling_rows later takes its row weights from
    // PENALTY_REF.
    loop.PENALTY_REF = loop.PENALTY_START = p;
    // The negated comparison also replaces a NaN, which a test for <= 0 would let through.
    if (!(ac.penalty_tolerance > 0)) ac.penalty_tolerance = 0.001;
    // 2. The nodal DOF count.
    if (!modeldb::RESTRAINT_TABLE.entries.empty()) cs.dof_count = std::max(cs.dof_count, 3);
    // Indexes as used below: 0 coupled-DOF sets, 1 constraint equations, 2 point-to-point ties, 3
    // rigid couplings, 4 type-29 couplings.
    const auto& counts = ac.constraint_counts;
    if (ac.constraint_node_count > 0 || counts[0] > 0 || counts[2] > 0 || counts[3] > 0 || counts[4] > 0)
        cs.dof_count = std::max(cs.dof_count, 6);
    // 3.
    auto& cc = CONSTRAINT_COUNTS;
    // The steps below only increment these counters, so they have to start from zero.
    cc.reset();
    const std::int32_t table = modeldb::FILE_TABLE.ict;
    // Without the file N is 0 and the loops over its records do nothing, whatever the counts say.
    const std::int32_t N = common::FILE_EXISTS(".ICT") != 0 ? modeldb::DB_MAX_ITEM(table) : 0;
    const std::int32_t systems = modeldb::CSYS_TABLE.highest;
    // Either setting selects the iterative route; step 4 needs it to decide about sets in system
    // 0.
    const bool iterative = driver::SOLVER_CONTROL.iterative == 1 || ac.SOLVER_OPTION == 2;
    // 4. Coupled-DOF sets.
    if (counts[0] != 0)
        for (std::int32_t r = 1; r <= N; r += 2) {
            if (modeldb::DB_GET_INT(table, r, 2) == 0) continue;
            const std::int32_t dof = modeldb::DB_GET_INT(table, r, 3);
            // A DOF outside 1..6 drops the set without a message, whereas a bad node count in
            // ict_nodes ends the run.
            if (dof < 1 || dof > 6) continue;
            // Nodes fill items 5 to 13, hence at most nine; item 14 already holds the coordinate
            // system.
            const auto nodes = ict_nodes(r, 4, 5, 9);
            const std::int32_t csys = modeldb::DB_GET_INT(table, r, 14);
            // A set in system 0 becomes links only for the iterative solver. Numbers above the
            // highest defined system, or negative ones, are skipped in either case.
            if ((csys == 0 && !iterative) || csys > systems || csys < 0) continue;
            const float constants[1] = {static_cast<float>(dof)};
            // Neighbours in the list are linked into a chain, so n nodes give n - 1 elements: 5,
            // 8, 9 become 5-8 and 8-9. Writing i + 1 < size instead of i < size - 1 avoids an
            // unsigned wrap for an empty list.
            for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
                const std::int32_t pair[2] = {nodes[i], nodes[i + 1]};
                add_constraint(24, constants, 0, csys, pair);
                ++cc.links;
            }
        }
    // 5. Point-to-point ties.
    if (counts[2] != 0)
        for (std::int32_t r = 1; r <= N; r += 2) {
            if (modeldb::DB_GET_INT(table, r, 21) == 0) continue;
            const std::int32_t code = modeldb::DB_GET_INT(table, r, 22);
            // Code 2 becomes 3, code 3 becomes 6, and any other code falls back to 1.
            const float constants[1] = {code == 2 ? 3.0f : code == 3 ? 6.0f : 1.0f};
            // Items 24 to 40 give room for 17 nodes; item 41 begins the rigid coupling fields.
            const auto nodes = ict_nodes(r, 23, 24, 17);
            // A tie needs two nodes at least; shorter lists are passed over without a message.
            if (nodes.size() < 2) continue;
            add_constraint(25, constants, 0, 0, nodes);
            ++cc.ties;
        }
    // 6. Rigid couplings.
    if (counts[3] != 0)
        for (std::int32_t r = 1; r <= N; r += 2) {
            if (modeldb::DB_GET_INT(table, r, 41) == 0) continue;
            const std::int32_t code = modeldb::DB_GET_INT(table, r, 42);
            // coupling_rows reads this constant as the row choice k: 2 ties the two translations
            // across the edge, 5 adds three rotations, 6 ties all six.
            const float constants[1] = {code == 2 ? 2.0f : code == 3 ? 5.0f : 6.0f};
            // The first node of the list becomes the dependent node, the rest form the edge, so
            // the order in the record matters.
            add_constraint(26, constants, 0, 0, ict_nodes(r, 43, 44, 17));
            ++cc.rigid_couplings;
        }
    // 7. Type-29 couplings of ".ICT".
    if (counts[4] != 0)
        for (std::int32_t r = 1; r <= N; r += 2) {
            if (modeldb::DB_GET_INT(table, r, 61) == 0) continue;
            const std::int32_t code = modeldb::DB_GET_INT(table, r, 62);
            // Code 2 asks for one row, along the face normal; any other code asks for six.
            const float constants[1] = {code == 2 ? 1.0f : 6.0f};
            const std::int32_t group = group_of(29);
            modeldb::GROUP_TABLE.word_ref(group, 2) = 0;
            add_constraint(29, constants, 1, 0, ict_nodes(r, 63, 64, 27));
            ++cc.ict_type29;
        }
    // 8. Constraint equations.
    if (counts[1] != 0)
        for (std::int32_t r = 2; r <= N; r += 2) {
            if (modeldb::DB_GET_INT(table, r, 2) == 0) continue;
            const std::int32_t n = modeldb::DB_GET_INT(table, r, 4);
            // An equation without terms is skipped, while one with too many stops the run.
            if (n <= 0) continue;
            // Ten terms of three items fill items 5 to 34; an eleventh would run into the
            // coordinate system at 35 and the curve at 36.
            if (n > 10)
                bad_record(common::ProblemFileName(".ICT") + ": constraint equation " + std::to_string(r) + " has " +
                           std::to_string(n) + " terms (at most 10)");
            const float value = modeldb::DB_GET_REAL(table, r, 3);
            const std::int32_t curve = modeldb::DB_GET_INT(table, r, 36);
            const std::int32_t csys = modeldb::DB_GET_INT(table, r, 35);
            // Stricter than for coupled-DOF sets: an unknown system ends the run here instead of
            // dropping the record.
            if (csys > systems || csys < 0) {
                const float arg[1] = {static_cast<float>(csys)};
                shell::MSG_BOX(10000, arg, 2);
                driver::RUN_END();
            }
            // Stays 1 for system 0, which is not fetched, so coefficients of such equations are
            // used as read.
            std::int32_t type = 1;
            std::array<float, 12> q{};
            if (csys != 0) elements::CS_FETCH(csys, type, q, 0);
            std::vector<std::int32_t> nodes(static_cast<std::size_t>(n));
            // Layout for n terms: n DOF numbers, n coefficients, the value, the curve number. With
            // n = 2 the DOFs sit at 0 and 1, the coefficients at 2 and 3, the value at 4 and the
            // curve at 5.
            std::vector<float> constants(static_cast<std::size_t>(2 * n + 2), 0.0f);
            for (std::int32_t i = 1; i <= n; ++i) {
                // Term i takes three consecutive items for node, DOF and coefficient: term 1 uses
                // 5, 6, 7 and term 10 uses 32, 33, 34.
                const std::int32_t node = modeldb::DB_GET_INT(table, r, 3 * i + 2);
                const std::int32_t dof = modeldb::DB_GET_INT(table, r, 3 * i + 3);
                float c = modeldb::DB_GET_REAL(table, r, 3 * i + 4);
                // DOF 2 is scaled in any system whose type is not 1, DOF 3 only in type 2; the
                // remaining DOFs keep the coefficient as read.
                if (csys != 0 && type != 1 && (dof == 2 || (dof == 3 && type == 2))) {
                    // A coefficient on an angular DOF: times the node's arc
                    // length per degree.
                    const auto x = node_xyz_f(node);
                    // CS_DIRECTION returns four numbers; the last one is the length factor applied
                    // to the coefficient.
                    std::array<double, 4> direction{};
                    elements::CS_DIRECTION(direction, x, csys, dof, node);
                    c = static_cast<float>(c * direction[3]);
                }
                nodes[static_cast<std::size_t>(i - 1)] = node;
                constants[static_cast<std::size_t>(i - 1)] = static_cast<float>(dof);
                constants[static_cast<std::size_t>(n + i - 1)] = c;
            }
            // The value is kept only when a time curve goes with it; without a curve the
            // right-hand constant is 0.
            constants[static_cast<std::size_t>(2 * n)] = curve > 0 ? value : 0.0f;
            constants[static_cast<std::size_t>(2 * n + 1)] = static_cast<float>(curve);
            add_constraint(28, constants, 0, csys, nodes);
            ++cc.equations;
        }
    // 9. Couplings of the connector input and the constraint-node table.
    const std::int32_t c = ac.constraint_node_count;
    const auto& st = CONNECTOR_STATE;
    // Cleared first, so that a previous call cannot make step 10 close a file this one did not
    // choose.
    cs.source_is_jb2 = false;
    cs.source_records = 0;
    // Connector records in ".SL2" take precedence; ".JB2" is consulted only when the flag or the
    // record count rules them out.
    if (st.sl2_constraint_flag == 1 && st.sl2_records_for_constraints > 0) {
        cs.source_records = st.sl2_records_for_constraints;
    } else if (common::FILE_EXISTS(".JB2") != 0) {
        cs.source_records = modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.jb2);
        cs.source_is_jb2 = true;
    }
    // Both are needed: records to read and a positive constraint-node count. If either is missing,
    // no coupling is generated here.
    if (cs.source_records > 0 && c > 0) {
        auto& cnode = CNODE_TABLE;
        cnode.entries.assign(static_cast<std::size_t>(c), CnodeEntry{});
        cnode.distinct_count = 0;
        std::vector<std::int32_t> list;
        const std::int32_t sl2 = modeldb::FILE_TABLE.sl2, jb2 = modeldb::FILE_TABLE.jb2;
        for (std::int32_t r = 1; r <= cs.source_records; ++r) {
            std::vector<std::int32_t> nodes;
            float constants[2] = {0, 0};
            if (!cs.source_is_jb2) {
                // Records whose item 15 is not 10 are no couplings and are passed over.
                if (modeldb::DB_GET_INT(sl2, r, 15) != 10) continue;
                const std::int32_t m = checked_count(".SL2", r, 12, modeldb::DB_GET_INT(sl2, r, 12), 9);
                nodes.resize(static_cast<std::size_t>(m));
                if (m > 0) modeldb::DB_GET_INTS(sl2, r, 3, m, nodes.data());
                // Up to three nodes, the dependent node and a two-node edge, give 2; more give 3,
                // the value coupling_rows tests for the face route.
                constants[0] = m <= 3 ? 2.0f : 3.0f;
                constants[1] = static_cast<float>(modeldb::DB_GET_INT(sl2, r, 22));
            } else {
                if (modeldb::DB_GET_INT(jb2, r, 1) == 0) continue;
                // The stored count leaves out the first node, hence the + 1: a 3 in the file means
                // four nodes in items 5 to 8. The limit of 20 applies after the addition.
                const std::int32_t m = checked_count(".JB2", r, 3, modeldb::DB_GET_INT(jb2, r, 3) + 1, 20);
                nodes.resize(static_cast<std::size_t>(m));
                if (m > 0) modeldb::DB_GET_INTS(jb2, r, 5, m, nodes.data());
                constants[0] = static_cast<float>(modeldb::DB_GET_INT(jb2, r, 2));
                constants[1] = static_cast<float>(modeldb::DB_GET_INT(sl2, r, 22));
            }
            const std::int32_t group = group_of(29);
            modeldb::GROUP_TABLE.word_ref(group, 2) = 1;
            add_constraint(29, constants, 0, 0, nodes);
            ++cc.connector_type29;
            // A coupling without nodes adds nothing, so the list can be shorter than the number of
            // elements made.
            if (!nodes.empty()) list.push_back(nodes.front());
        }
        // The constraint nodes: the dependent node of each coupling, each
        // replaced by its position among the distinct nodes of the list.
        std::vector<std::int32_t> distinct;
        for (std::size_t k = 0; k < cnode.entries.size(); ++k) {
            // Entries beyond the list take 0, which then counts as a distinct value. With four
            // entries and the list 12, 7, 12 the values are 12, 7, 12, 0; the entries become 1, 2,
            // 1, 3 and distinct_count is 3.
            const std::int32_t value = k < list.size() ? list[k] : 0;
            auto it = std::find(distinct.begin(), distinct.end(), value);
            if (it == distinct.end()) {
                distinct.push_back(value);
                // push_back may move the storage, so the iterator has to be taken again before the
                // position is computed.
                it = distinct.end() - 1;
            }
            // Holds a 1-based position in order of first appearance, not a node number.
            cnode.entries[k].node = static_cast<std::int32_t>(it - distinct.begin()) + 1;
        }
        cnode.distinct_count = static_cast<std::int32_t>(distinct.size());
        // Six force components per distinct node, starting at zero.
        cnode.node_forces.assign(6 * distinct.size(), 0.0);
        CONNECTOR_COUNTS.constraint_nodes = c;
    }
    // 10.
    cc.iterative_items = cc.links + cc.equations;
    // Only the connector file chosen in step 9 is closed here; ".ICT" is left as it is.
    if (cs.source_records > 0)
        modeldb::DB_CLOSE_FILE(cs.source_is_jb2 ? modeldb::FILE_TABLE.jb2 : modeldb::FILE_TABLE.sl2, 0);
    equations::ELEM_LOOP.current = 0;
}

// Evaluates the curve by linear interpolation and returns the total and the part to apply in this
// step. The two are equal unless the run is nonlinear and past its first global step.
void CONSTRAINT_TIME(std::int32_t step, std::int32_t curve, float& increment, float& total) {
    // Set before the checks, so an invalid or undefined curve leaves both results at zero.
    increment = total = 0.0f;
    if (curve < 1 || curve > 100) return;
    auto& cv = driver::TIME_CURVE_DATA.curves[static_cast<std::size_t>(curve - 1)];
    if (cv.defined == 0) return;
    const auto& ss = driver::STEP_STATE;
    const bool scheme1 = ss.INTEGRATION_SCHEME == 1;
    const double w = ss.c[5];
    const float t = ss.step_time;
    const double start = driver::STEP_LIMITS.start_time;
    // CURVE_SEGMENT picks the segment for the search time and stores it in the shared curve
    // record; the interpolation then uses the evaluation time, which may differ and lie outside
    // that segment. For a segment from 0 to 10 rising from 0 to 50, time 4 gives 20.
    const auto value_at = [&](float search, double time) {
        driver::CURVE_SEGMENT(curve, search);
        if (cv.segment == 0) return 0.0;
        const double span = static_cast<double>(cv.end_time) - cv.start_time;
        // A segment of zero length is a jump: its end value is taken and the division avoided.
        if (span == 0) return static_cast<double>(cv.end_value);
        return cv.start_value + (static_cast<double>(cv.end_value) - cv.start_value) / span * (time - cv.start_time);
    };
    // 1-3. The total at the evaluation time.
    double T = scheme1 ? t - ss.dt + 2 * w : t;
    float search = t;
    // Step 0 and control mode 2 evaluate the curve at the start time instead of the step time.
    if (step == 0 || modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE == 2) {
        T = start;
        search = static_cast<float>(start);
    }
    const double all = value_at(search, T);
    total = increment = static_cast<float>(all);
    // 4. A nonlinear run takes the change over the step as the increment.
    if (ss.NONLINEAR != 0 && ss.global_step != 1) {
        // The same evaluation point one step earlier. With t = 3, dt = 1 and w = 0.5, scheme 1 has
        // T = 3 and Tp = 2.
        double Tp = scheme1 ? t - 2 * ss.dt + 2 * w : t - ss.dt;
        float search_p = static_cast<float>(t - ss.dt);
        if (step == 0) {
            Tp = start - ss.dt;
            search_p = static_cast<float>(start - ss.dt);
        }
        // On a curve rising by 5 per unit of time, a total of 20 at time 4 and a dt of 1 leave an
        // increment of 20 - 15 = 5.
        increment = static_cast<float>(all - value_at(search_p, Tp));
        // Leave the segment where the step's time finds it.
        driver::CURVE_SEGMENT(curve, search);
    }
}

void FLAG_GROUP_TYPE19() {
    // Groups are counted in two places; the larger number makes the loop cover both.
    const std::int32_t highest = std::max(modeldb::GROUP_COUNTS.highest_group, modeldb::MODEL_COUNTS.highest_group);
    for (std::int32_t g = 1; g <= highest; ++g) {
        driver::ABORT_POLL();
        // Writes to the shared current-group record, so after the loop it holds the library of the
        // highest group number.
        elements::CUR_GROUP.library = modeldb::GROUP_TABLE.library_of(g);
    }
    CONSTRAINT_STATE.link_group_flag = 0;
}

} // namespace solver::connectors
