/*
 * Keeps the data of the element being worked on in shared records and supplies nodal temperatures
 * for it. SET_EGROUP or SET_CONNECTOR_GROUP copies the model tables into ELEM_LOOP and CUR_GROUP;
 * GET_ELEM_DOFS and the element temperature routines then take the node list from ELEM_LOOP, not
 * from an argument, so the element has to be made current first. Node lists are padded with zeros,
 * and a zero entry means an absent node. Temperature vectors are loaded when a request first needs
 * them and are reused while their loaded flag stands.
 */
#include "solver/elements/continuum/element_services.h"

#include <algorithm>
#include <vector>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "common/run_stop.h"
#include "modeldb/element_library.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/load_store.h"
#include "solver/driver/step_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/solid_element.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"

namespace solver::elements {

CurGroup CUR_GROUP;
ElemDofs ELEM_DOFS;
ConnectorGroupState CONNECTOR_GROUP;
static const common::RecordReset reset_cur_group{[] { CUR_GROUP.reset(); }};
static const common::RecordReset reset_elem_dofs{[] { ELEM_DOFS.reset(); }};
Orient2D ORIENT_2D;
static const common::RecordReset reset_orient_2d{[] { ORIENT_2D.reset(); }};
static const common::RecordReset reset_connector_group{[] { CONNECTOR_GROUP.reset(); }};

namespace {

// Closes the ".STR" file of a mixed-formulation group when the element loop
// reaches another group; the file stays on disk.
void close_stress_file_on_group_change(std::int32_t group) {
    auto& loop = equations::ELEM_LOOP;
    if (group == loop.HEADER_GROUP) return;
    if (loop.STR_OPEN == 1 && FORMULATION_FLAGS.str_unit > 0) {
        // The unit number is cleared after the close, because the close needs it; a zero str_unit
        // then marks that no unit is held.
        common::UNIT_CLOSE(FORMULATION_FLAGS.str_unit);
        FORMULATION_FLAGS.str_unit = 0;
    }
    loop.STR_OPEN = 0;
}

} // namespace

std::int32_t SET_EGROUP(std::int32_t element) {
    const auto& model = modeldb::MODEL_TABLES;
    auto& loop = equations::ELEM_LOOP;
    if (element > model.ELEM_MAX) return 2;
    if (element < 1) return 1;
    const auto i = static_cast<std::size_t>(element) - 1;
    // An element beyond the end of the group table gets group 0 and so counts as having no group,
    // the same as an element whose entry is 0.
    const std::int32_t group = i < model.group.size() ? model.group[i] : 0;
    if (group < 1) return 1;
    if (element == loop.current) return 0;
    loop.current = element;
    loop.ELEM_TYPE_CODE = i < model.type_code.size() ? model.type_code[i] : 0;
    const auto nodes = model.nodes_of(element);
    // The count is cut to the capacity of the loop's node array. Clearing the whole array before
    // the copy keeps nodes of a larger previous element out of the unused slots.
    loop.node_count = static_cast<std::int32_t>(std::min(nodes.size(), loop.nodes.size()));
    loop.nodes.fill(0);
    std::copy_n(nodes.begin(), loop.node_count, loop.nodes.begin());
    CUR_GROUP.group = group;
    CUR_GROUP.material_set = i < model.material_set.size() ? model.material_set[i] : 0;
    CUR_GROUP.rc_set = i < model.rc_set.size() ? model.rc_set[i] : 0;
    CUR_GROUP.csys = i < model.csys.size() ? model.csys[i] : 0;
    close_stress_file_on_group_change(group);
    return 0;
}

std::int32_t SET_CONNECTOR_GROUP(std::int32_t index) {
    const auto& model = modeldb::MODEL_TABLES;
    if (index < 1 || static_cast<std::size_t>(index) > model.connectors.size()) return 1;
    auto& loop = equations::ELEM_LOOP;
    loop.ELEM_TYPE_CODE = 21;
    // On first use the group takes the number after the highest one: with 4 as the highest, it
    // becomes 5 and the group table grows to at least 5 rows. Later connectors reuse that number,
    // so the model counts rise once.
    if (CONNECTOR_GROUP.group == 0) {
        auto& counts = modeldb::MODEL_COUNTS;
        ++counts.groups;
        ++counts.highest_group;
        CONNECTOR_GROUP.group = counts.highest_group;
        auto& rows = modeldb::GROUP_TABLE.rows;
        if (rows.size() < static_cast<std::size_t>(CONNECTOR_GROUP.group)) rows.resize(static_cast<std::size_t>(CONNECTOR_GROUP.group));
        modeldb::GROUP_TABLE.word_ref(CONNECTOR_GROUP.group, 1) = 36;
    }
    CUR_GROUP.library = 36;
    CUR_GROUP.group = CONNECTOR_GROUP.group;
    CUR_GROUP.material_set = 1;
    CUR_GROUP.csys = 0;
    const auto& c = model.connectors[static_cast<std::size_t>(index - 1)];
    CUR_GROUP.rc_set = c.rc_set;
    // connector_start holds positions counted from 1, with one entry more than there are
    // connectors, so a connector's end is the next one's start. Start 5 and end 7 give two nodes,
    // read from entries 4 and 5 of connector_nodes.
    const auto first = static_cast<std::size_t>(model.connector_start[static_cast<std::size_t>(index - 1)]);
    const auto end = static_cast<std::size_t>(model.connector_start[static_cast<std::size_t>(index)]);
    const std::size_t count = std::min(end - first, loop.nodes.size());
    loop.nodes.fill(0);
    for (std::size_t k = 0; k < count; ++k) loop.nodes[k] = model.connector_nodes[first - 1 + k];
    loop.node_count = static_cast<std::int32_t>(count);
    return 0;
}

void GET_ELEM_DOFS(std::int32_t node_count, std::int32_t dofs_per_node) {
    auto& lm = ELEM_DOFS.ELEM_LM;
    const auto& loop = equations::ELEM_LOOP;
    const auto& ids = equations::EQUATION_NUMBERS;
    const auto& xyz = modeldb::NODE_ARRAYS;
    const std::int32_t n = std::clamp(node_count, 0, 27);
    const std::int32_t d = std::clamp(dofs_per_node, 0, 6);
    // Six slots per node are cleared although d per node are filled. Equations are packed by d:
    // with d = 3 the third node starts at slot 6, and for 8 nodes slots 24 to 47 stay zero. A
    // reader of ELEM_LM must use the same d.
    std::fill_n(lm.begin(), 6 * n, 0);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t node = loop.nodes[static_cast<std::size_t>(k)];
        // An absent node keeps its place in the numbering: its equation slots stay 0 and the
        // following nodes do not move up.
        if (node == 0) continue;
        if (xyz.defined(node)) {
            const auto j = static_cast<std::size_t>(node) - 1;
            float* c = &ELEM_DOFS.coords[static_cast<std::size_t>(3 * k)];
            c[0] = static_cast<float>(xyz.NODE_X[j]);
            c[1] = static_cast<float>(xyz.NODE_Y[j]);
            if (d != 2) c[2] = static_cast<float>(xyz.NODE_Z[j]);
        }
        for (std::int32_t dof = 1; dof <= d; ++dof)
            lm[static_cast<std::size_t>(d * k + dof - 1)] = ids.eq(node, dof);
    }
}

namespace {

bool temperature_loading() { return modeldb::ANALYSIS_CONTROL.temperature_load != 0; }

std::int32_t highest_node_label() { return modeldb::MODEL_COUNTS.highest_node_label; }

// Loads the temperature vector of slot k (0 current, 1 previous, 2 two steps
// back) when it is not loaded yet.
void load_vector(int k) {
    auto& t = driver::NODAL_TEMPERATURES;
    if (t.loaded[static_cast<std::size_t>(k)]) return;
    std::vector<float>& v = k == 0 ? t.current : k == 1 ? t.previous : t.before_previous;
    const std::int32_t n = highest_node_label();
    // The vector grows to cover every label before it is handed to TEMP_IO, with zeros in the new
    // entries. It is not shrunk, so its size may exceed n.
    if (static_cast<std::int32_t>(v.size()) < n) v.resize(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
    driver::TEMP_IO(v, n, t.records[static_cast<std::size_t>(k)], 1);
    t.loaded[static_cast<std::size_t>(k)] = true;
}

// Kind 1 is a difference and needs both the current and the previous vector. Kind 4 loads nothing
// here, since node_value reads the input vector as it stands.
void load_for_kind(std::int32_t kind) {
    if (kind == 0 || kind == 1) load_vector(0);
    if (kind == 1 || kind == 3) load_vector(1);
    if (kind == 2) load_vector(2);
}

// A label outside the vector gives 0, so callers need no range check of their own before the
// lookup.
float entry(const std::vector<float>& v, std::int32_t node) {
    return node >= 1 && static_cast<std::size_t>(node) <= v.size() ? v[static_cast<std::size_t>(node - 1)] : 0.0f;
}

// The value of a node for a temperature kind.
double node_value(std::int32_t node, std::int32_t kind) {
    const auto& t = driver::NODAL_TEMPERATURES;
    switch (kind) {
    case 0: return entry(t.current, node);
    // Both values are widened before the subtraction, so a small change between two large
    // temperatures is not rounded to float again.
    case 1: return static_cast<double>(entry(t.current, node)) - static_cast<double>(entry(t.previous, node));
    case 2: return entry(t.before_previous, node);
    case 3: return entry(t.previous, node);
    case 4: return entry(t.input, node);
    default: return 0.0;
    }
}

} // namespace

void ELEM_NODAL_AVG(double& value, std::span<const double> weights, std::int32_t mode, std::int32_t kind) {
    value = 0.0;
    if (!temperature_loading()) return;
    load_for_kind(kind);
    auto& loop = equations::ELEM_LOOP;
    const std::int32_t highest = highest_node_label();
    if (mode != 2) {
        if (loop.BEAM_KIND == 4) loop.node_count = std::min(loop.node_count, 2);
        double sum = 0;
        std::int32_t count = 0;
        for (std::int32_t k = 0; k < loop.node_count; ++k) {
            const std::int32_t node = loop.nodes[static_cast<std::size_t>(k)];
            if (node == 0) continue;
            // The node is counted before the label test. With values 10 and 20 and a third node
            // above the highest label, the average is 30 / 3 = 10.
            ++count;
            if (node <= highest) sum += node_value(node, kind);
        }
        value = count > 0 ? sum / count : 0.0;
        return;
    }
    std::size_t w = 0;
    for (std::int32_t k = 0; k < loop.node_count; ++k) {
        const std::int32_t node = loop.nodes[static_cast<std::size_t>(k)];
        if (node <= 0) continue;
        const double weight = w < weights.size() ? weights[w] : 0.0;
        // The weight index moves on for each present node, even one above the highest label, but
        // not for an absent one. Nodes 5, 0, 7 therefore take weights[0] for 5 and weights[1] for
        // 7.
        ++w;
        if (node <= highest) value += weight * node_value(node, kind);
    }
}

void GET_NODAL_KIND(double& value, std::int32_t node, std::int32_t kind) {
    value = 0.0;
    if (!temperature_loading() || node > highest_node_label() || node < 1) return;
    // Kind 1 is the previous step's temperature itself here, whereas ELEM_NODAL_AVG takes kind 1
    // as the change over the step.
    if (kind < 0 || kind > 2) return;
    load_vector(kind);
    const auto& t = driver::NODAL_TEMPERATURES;
    value = entry(kind == 0 ? t.current : kind == 1 ? t.previous : t.before_previous, node);
}

void ELEM_TEMP_GRADIENT(std::span<double, 2> out, std::span<const double> B, std::int32_t kind,
                        std::int32_t node_count, std::int32_t ld) {
    out[0] = out[1] = 0.0;
    if (!temperature_loading()) return;
    load_for_kind(kind);
    const auto& loop = equations::ELEM_LOOP;
    const std::int32_t highest = highest_node_label();
    const std::int32_t n = std::min(node_count, loop.node_count);
    for (int i = 1; i <= 2; ++i) {
        std::int32_t k = 0;
        for (std::int32_t slot = 0; slot < n; ++slot) {
            const std::int32_t node = loop.nodes[static_cast<std::size_t>(slot)];
            if (node <= 0 || node > highest) continue;
            // Columns of B are counted over valid nodes alone, so a skipped node takes up no
            // columns. This differs from the weights of ELEM_NODAL_AVG, where a node above the
            // highest label uses up its weight.
            ++k;
            // B is stored column by column. For ld = 4, the second valid node and i = 2, the
            // column is 3 and the row is 1, both from 0, which gives entry 3 * 4 + 1 = 13.
            const std::size_t at = static_cast<std::size_t>((2 * (k - 1) + i - 1) * ld + (i - 1));
            if (at < B.size() && kind >= 0 && kind <= 3) out[static_cast<std::size_t>(i - 1)] += B[at] * node_value(node, kind);
        }
    }
}

bool elastic_step_predictor() {
    // All three conditions must hold; once ITER_COUNT leaves 0 the step's later passes get false.
    return modeldb::ANALYSIS_CONTROL.ITERATION_METHOD >= 2 && equations::ELEM_LOOP.ITER_COUNT == 0 &&
           driver::STEP_STATE.STRESS_PASS_KIND == 0;
}

} // namespace solver::elements
