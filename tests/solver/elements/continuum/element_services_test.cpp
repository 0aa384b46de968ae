// Element services: making elements current, the DOF map, the generated
// connector group, and the temperatures of the current element.
#include <gtest/gtest.h>

#include "solid_model.h"
#include "common/file_units.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/step_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"

using namespace solver;
using namespace solver::elements;

namespace {

class ElementServices : public soltest::SolidFixture {
protected:
    // Elements 1 and 2 in group 1, label 3 without an element, label 4 in
    // group 2 (material 2).
    void model() {
        set_group(2, {});
        brick(2, 1, 1, 2, 1, 1, 8, 1, 1);
        elements_.push_back({{}, 0, 0, 0, 0});
        brick(1, 1, 1, 1, 1, 1, 8, 2, 2);
        build();
    }
    // Temperatures of nodes 1..n loaded as the step's vectors.
    static void temperatures(const std::vector<float>& current, const std::vector<float>& previous) {
        auto& t = driver::NODAL_TEMPERATURES;
        t.current = current;
        t.previous = previous;
        t.before_previous.assign(current.size(), 7.0f);
        t.input.assign(current.size(), 9.0f);
        t.loaded = {true, true, true};
    }
};

} // namespace

TEST_F(ElementServices, MakingElementsCurrent) {
    model();
    auto& loop = equations::ELEM_LOOP;
    EXPECT_EQ(SET_EGROUP(1), 0);
    EXPECT_EQ(loop.current, 1);
    EXPECT_EQ(loop.ELEM_TYPE_CODE, 6);
    EXPECT_EQ(loop.node_count, 8);
    EXPECT_EQ(CUR_GROUP.group, 1);
    const auto nodes1 = loop.nodes;
    // The same label again changes nothing (not even fields changed since).
    CUR_GROUP.material_set = 77;
    EXPECT_EQ(SET_EGROUP(1), 0);
    EXPECT_EQ(CUR_GROUP.material_set, 77);
    // A label without an element leaves the previous element's data.
    EXPECT_EQ(SET_EGROUP(3), 1);
    EXPECT_EQ(CUR_GROUP.material_set, 77);
    EXPECT_EQ(loop.nodes, nodes1);
    // Beyond the highest label the loop ends.
    EXPECT_EQ(SET_EGROUP(5), 2);
    EXPECT_EQ(SET_EGROUP(4), 0);
    EXPECT_EQ(CUR_GROUP.group, 2);
    EXPECT_EQ(CUR_GROUP.material_set, 2);
}

TEST_F(ElementServices, StressFileClosesAtTheFirstElementOfAnotherGroup) {
    model();
    auto& loop = equations::ELEM_LOOP;
    int unit = 0, status = 1;
    common::UNIT_CREATE(".STR", 'B', unit, status);
    ASSERT_EQ(status, 0);
    FORMULATION_FLAGS.str_unit = unit;
    SET_EGROUP(1);
    loop.HEADER_GROUP = 1;  // the group routine handled group 1's header
    loop.STR_OPEN = 1;
    EXPECT_EQ(SET_EGROUP(2), 0);  // same group: the file stays open
    EXPECT_EQ(FORMULATION_FLAGS.str_unit, unit);
    EXPECT_EQ(loop.STR_OPEN, 1);
    EXPECT_EQ(SET_EGROUP(4), 0);  // group 2: closed, kept on disk
    EXPECT_EQ(FORMULATION_FLAGS.str_unit, 0);
    EXPECT_EQ(loop.STR_OPEN, 0);
    EXPECT_FALSE(common::UNIT_TABLE.slots[static_cast<std::size_t>(unit)].in_use());
    EXPECT_EQ(common::FILE_EXISTS(".STR"), 1);
}

TEST_F(ElementServices, DofMapAndAbsentNodeSlots) {
    model();
    SET_EGROUP(1);
    auto& loop = equations::ELEM_LOOP;
    ELEM_DOFS.coords.fill(-5.0f);
    loop.nodes[2] = 0;  // an absent node slot
    GET_ELEM_DOFS(8, 3);
    const auto& map = ELEM_DOFS.ELEM_LM;
    for (int k = 0; k < 8; ++k)
        for (int j = 1; j <= 3; ++j) {
            const std::int32_t node = loop.nodes[static_cast<std::size_t>(k)];
            EXPECT_EQ(map[static_cast<std::size_t>(3 * k + j - 1)], node == 0 ? 0 : eq(node, j));
        }
    // The absent slot keeps the coordinates it had.
    EXPECT_EQ(ELEM_DOFS.coords[6], -5.0f);
    EXPECT_EQ(ELEM_DOFS.coords[0], static_cast<float>(nodes_[static_cast<std::size_t>(loop.nodes[0] - 1)].x));
    // Six DOFs per node: six map entries per slot.
    GET_ELEM_DOFS(8, 6);
    EXPECT_EQ(map[6], eq(loop.nodes[1], 1));
    EXPECT_EQ(map[9], 0);  // DOF 4 has no equation
}

TEST_F(ElementServices, ConnectorGroupIsMadeOnFirstUse) {
    model();
    auto& mt = modeldb::MODEL_TABLES;
    mt.connectors = {{0, 0, 3}, {0, 0, 4}};
    mt.connector_start = {1, 3, 5};
    mt.connector_nodes = {1, 2, 5, 6};
    SET_EGROUP(1);
    const std::int32_t groups = modeldb::MODEL_COUNTS.groups;
    EXPECT_EQ(SET_CONNECTOR_GROUP(2), 0);
    EXPECT_EQ(CUR_GROUP.group, groups + 1);
    EXPECT_EQ(modeldb::GROUP_TABLE.word(groups + 1, 1), 36);
    EXPECT_EQ(CUR_GROUP.library, 36);
    EXPECT_EQ(CUR_GROUP.material_set, 1);
    EXPECT_EQ(CUR_GROUP.rc_set, 4);
    EXPECT_EQ(equations::ELEM_LOOP.node_count, 2);
    EXPECT_EQ(equations::ELEM_LOOP.nodes[0], 5);
    EXPECT_EQ(equations::ELEM_LOOP.ELEM_TYPE_CODE, 21);
    EXPECT_EQ(equations::ELEM_LOOP.current, 1);  // the element label stays
    // A second connector joins the same group.
    EXPECT_EQ(SET_CONNECTOR_GROUP(1), 0);
    EXPECT_EQ(modeldb::MODEL_COUNTS.groups, groups + 1);
    EXPECT_EQ(SET_CONNECTOR_GROUP(3), 1);
}

TEST_F(ElementServices, ElementTemperatures) {
    model();
    SET_EGROUP(1);
    const std::size_t nn = nodes_.size();
    std::vector<float> current(nn), previous(nn);
    for (std::size_t n = 0; n < nn; ++n) {
        current[n] = static_cast<float>(n + 1);
        previous[n] = 1.0f;
    }
    temperatures(current, previous);
    // Without temperature loading every service gives 0.
    double v = -1;
    ELEM_NODAL_AVG(v, {}, 1, 0);
    EXPECT_EQ(v, 0.0);
    modeldb::ANALYSIS_CONTROL.temperature_load = 1;
    const auto& nodes = equations::ELEM_LOOP.nodes;
    double mean = 0;
    for (int k = 0; k < 8; ++k) mean += current[static_cast<std::size_t>(nodes[static_cast<std::size_t>(k)] - 1)];
    mean /= 8;
    struct Case {
        int kind;
        double expected;
    } cases[] = {{0, mean}, {1, mean - 1.0}, {2, 7.0}, {3, 1.0}, {4, 9.0}};
    for (const auto& c : cases) {
        ELEM_NODAL_AVG(v, {}, 1, c.kind);
        EXPECT_NEAR(v, c.expected, 1e-12) << "kind " << c.kind;
    }
    // Interpolation with one weight per node.
    std::vector<double> w(8, 0.0);
    w[2] = 1.0;
    ELEM_NODAL_AVG(v, w, 2, 0);
    EXPECT_NEAR(v, current[static_cast<std::size_t>(nodes[2] - 1)], 1e-12);
    // A node above the highest label counts in the divisor, adds nothing.
    auto& loop = equations::ELEM_LOOP;
    const std::int32_t saved = loop.nodes[7];
    loop.nodes[7] = static_cast<std::int32_t>(nn) + 50;
    ELEM_NODAL_AVG(v, {}, 1, 0);
    EXPECT_NEAR(v, (mean * 8 - current[static_cast<std::size_t>(saved - 1)]) / 8, 1e-12);
    loop.nodes[7] = saved;
    // One node's temperature.
    GET_NODAL_KIND(v, 3, 0);
    EXPECT_EQ(v, 3.0);
    GET_NODAL_KIND(v, 3, 2);
    EXPECT_EQ(v, 7.0);
    GET_NODAL_KIND(v, static_cast<std::int32_t>(nn) + 1, 0);
    EXPECT_EQ(v, 0.0);
    GET_NODAL_KIND(v, 3, 5);
    EXPECT_EQ(v, 0.0);
    // The three-dimensional beam kind averages over its first two nodes and
    // leaves the node count at 2.
    loop.BEAM_KIND = 4;
    ELEM_NODAL_AVG(v, {}, 1, 0);
    EXPECT_NEAR(v, 0.5 * (current[static_cast<std::size_t>(nodes[0] - 1)] + current[static_cast<std::size_t>(nodes[1] - 1)]), 1e-12);
    EXPECT_EQ(loop.node_count, 2);
}

TEST_F(ElementServices, TemperatureGradientOfAPlaneElement) {
    model();
    SET_EGROUP(1);
    std::vector<float> current(nodes_.size(), 0.0f);
    const auto& nodes = equations::ELEM_LOOP.nodes;
    for (int k = 0; k < 4; ++k) current[static_cast<std::size_t>(nodes[static_cast<std::size_t>(k)] - 1)] = static_cast<float>(k + 1);
    temperatures(current, current);
    modeldb::ANALYSIS_CONTROL.temperature_load = 1;
    // B with 4 rows, 2 columns per node: row 1 column 2k-1 and row 2 column 2k
    // hold the derivatives of node k.
    std::vector<double> B(4 * 8, 0.0);
    const double dx[4] = {0.5, -0.5, -0.5, 0.5}, dy[4] = {0.25, 0.25, -0.25, -0.25};
    for (int k = 0; k < 4; ++k) {
        B[static_cast<std::size_t>((2 * k) * 4 + 0)] = dx[k];
        B[static_cast<std::size_t>((2 * k + 1) * 4 + 1)] = dy[k];
    }
    std::array<double, 2> g{};
    ELEM_TEMP_GRADIENT(g, B, 0, 4, 4);
    EXPECT_NEAR(g[0], 0.5 * 1 - 0.5 * 2 - 0.5 * 3 + 0.5 * 4, 1e-12);
    EXPECT_NEAR(g[1], 0.25 * 1 + 0.25 * 2 - 0.25 * 3 - 0.25 * 4, 1e-12);
    modeldb::ANALYSIS_CONTROL.temperature_load = 0;
    ELEM_TEMP_GRADIENT(g, B, 0, 4, 4);
    EXPECT_EQ(g[0], 0.0);
}
