// The constraint set-up on whole models run in-process (groups, elements,
// real constants and counts it leaves), the time factor of constraint
// equations, and the element matrices of the constraint element types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/connectors/connector_services.h"
#include "solver/connectors/connector_setup.h"
#include "solver/connectors/constraint_elements.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/main_program.h"
#include "solver/driver/report_units.h"
#include "solver/driver/time_curves.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/driver/work_arrays.h"
#include "tests/solver/driver/driver_fixture.h"

using namespace solver;
using namespace solver::connectors;
using drivertest::stop_reason;

namespace {

class ConstraintSetup : public drivertest::DriverFixture {
protected:
    int run(const std::string& model) {
        fresh_records();
        boxes.clear();
        write_model(model);
        return stop_reason([] { driver::MAIN_PROGRAM(); });
    }
    // The elements of the generated group of an element library: nodes and
    // real constants of each.
    struct Made {
        std::vector<std::int32_t> nodes;
        std::vector<float> constants;
        std::int32_t material = 0;
    };
    static std::vector<Made> made(std::int32_t library) {
        const auto& mt = modeldb::MODEL_TABLES;
        const auto& gt = modeldb::GROUP_TABLE;
        std::vector<Made> out;
        for (std::size_t e = 0; e < mt.group.size(); ++e) {
            const std::int32_t g = mt.group[e];
            if (g < 1 || gt.library_of(g) != library) continue;
            Made m;
            for (auto k = mt.conn_start[e]; k < mt.conn_start[e + 1]; ++k)
                m.nodes.push_back(mt.conn_list[static_cast<std::size_t>(k - 1)]);
            const auto rc = mt.rc_values_of(mt.rc_set[e]);
            m.constants.assign(rc.begin(), rc.end());
            m.material = mt.material_set[e];
            out.push_back(m);
        }
        return out;
    }
};

const char* const BLOCK =
    "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
    "material 1 ex=200000.0 nuxy=0.3\ngroup 1 45\n"
    "brick 1 1 1 1 0 0 0 0 2 1 1 2 1 1\nrestrain-plane x 0 111\n"
    "csys 1 1 1 0 0 0 1 0 0 0 1 0 0 0\n";

} // namespace

// ".ICT" records are written by word: word w holds item w + 1.
//
// One record of each kind: a coupled-DOF set 4, 9, 12 on DOF 2 in system 1
// gives the links (4, 9) and (9, 12); a set in the global system (skipped by
// a direct solver) and one with DOF label 7 give none; a tie of kind 7
// stores 1 row; a rigid coupling of kind 1 six rows; an ".ICT" type-29
// coupling of kind 1 six rows with material set 1; an equation without a
// time curve stores the value 0, one on curve 1 its value. Penalty 0 gives
// elements the penalty 1e10 while the analysis options keep 0; tolerance -1
// becomes 0.001.
TEST_F(ConstraintSetup, RecordsOfEachKindBecomeGeneratedElements) {
    const std::string model = std::string(BLOCK) +
                              "control penalty_factor 0.0\ncontrol penalty_tolerance -1.0\n"
                              "control constraint_counts 1 1 1 1 1\n"
                              "item ICT 1 1=1 2=2 3=3 4=4 5=9 6=12 13=1\n"
                              "item ICT 3 1=1 2=3 3=2 4=5 5=6 13=0\n"
                              "item ICT 5 1=1 2=7 3=2 4=5 5=6 13=1\n"
                              "item ICT 7 20=1 21=7 22=2 23=1 24=2\n"
                              "item ICT 9 40=1 41=1 42=3 43=3 44=1 45=2\n"
                              "item ICT 11 60=1 61=1 62=4 63=1 64=2 65=3 66=4\n"
                              "item ICT 2 1=1 2=f:3.0 3=1 4=5 5=1 6=f:2.0 35=0\n"
                              "item ICT 4 1=1 2=f:3.0 3=2 4=5 5=1 6=f:2.0 7=6 8=3 9=f:-1.0 35=1\n"
                              "item ICT 6 1=0 2=f:3.0 3=1 4=5 5=1 6=f:2.0\n";
    EXPECT_EQ(run(model), -1) << report_text();
    const auto& cc = CONSTRAINT_COUNTS;
    EXPECT_EQ(cc.links, 2);
    EXPECT_EQ(cc.ties, 1);
    EXPECT_EQ(cc.rigid_couplings, 1);
    EXPECT_EQ(cc.ict_type29, 1);
    EXPECT_EQ(cc.equations, 2);
    EXPECT_EQ(cc.iterative_items, 4);
    const auto links = made(24);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].nodes, (std::vector<std::int32_t>{4, 9}));
    EXPECT_EQ(links[1].nodes, (std::vector<std::int32_t>{9, 12}));
    EXPECT_EQ(links[0].constants, (std::vector<float>{2.0f}));
    const auto ties = made(25);
    ASSERT_EQ(ties.size(), 1u);
    EXPECT_EQ(ties[0].constants, (std::vector<float>{1.0f}));
    EXPECT_EQ(ties[0].nodes, (std::vector<std::int32_t>{1, 2}));
    const auto rigid = made(26);
    ASSERT_EQ(rigid.size(), 1u);
    EXPECT_EQ(rigid[0].constants, (std::vector<float>{6.0f}));
    EXPECT_EQ(rigid[0].nodes, (std::vector<std::int32_t>{3, 1, 2}));
    const auto couplings = made(29);
    ASSERT_EQ(couplings.size(), 1u);
    EXPECT_EQ(couplings[0].constants, (std::vector<float>{6.0f}));
    EXPECT_EQ(couplings[0].material, 1);
    const auto equations = made(28);
    ASSERT_EQ(equations.size(), 2u);
    EXPECT_EQ(equations[0].constants, (std::vector<float>{1.0f, 2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(equations[1].constants, (std::vector<float>{1.0f, 3.0f, 2.0f, -1.0f, 3.0f, 1.0f}));
    EXPECT_EQ(equations[1].nodes, (std::vector<std::int32_t>{5, 6}));
    EXPECT_EQ(equations::ELEM_LOOP.PENALTY_REF, 1.0e10);
    EXPECT_EQ(modeldb::ANALYSIS_CONTROL.penalty_factor, 0.0);
    EXPECT_NEAR(modeldb::ANALYSIS_CONTROL.penalty_tolerance, 0.001, 1e-12);
}

// The iterative solver takes coupled-DOF sets in the global system (the
// in-process run then stops at the solver, after the set-up).
TEST_F(ConstraintSetup, TheIterativeSolverTakesLinksInTheGlobalSystem) {
    std::string model = std::string(BLOCK) + "control constraint_counts 1 0 0 0 0\n"
                                             "item ICT 1 1=1 2=1 3=2 4=5 5=6 13=0\n";
    model.replace(model.find("SOLVER_OPTION 1"), 15, "SOLVER_OPTION 2");
    run(model);
    EXPECT_EQ(CONSTRAINT_COUNTS.links, 1);
    EXPECT_EQ(made(24).size(), 1u);
}

// A constraint equation in a coordinate system the model does not have ends
// the run; an equation of more terms than its record holds, or a tie of more
// nodes than its part of the record holds, too.
TEST_F(ConstraintSetup, RecordsBeyondTheModelOrTheirRoomEndTheRun) {
    EXPECT_GE(run(std::string(BLOCK) + "control constraint_counts 0 1 0 0 0\n"
                                       "item ICT 2 1=1 2=f:1.0 3=1 4=5 5=1 6=f:1.0 34=4\n"),
              0);
    EXPECT_EQ(CONSTRAINT_COUNTS.equations, 0);
    ASSERT_FALSE(boxes.empty());
    EXPECT_GE(run(std::string(BLOCK) + "control constraint_counts 0 1 0 0 0\n"
                                       "item ICT 2 1=1 2=f:1.0 3=11 4=5 5=1 6=f:1.0\n"),
              0);
    EXPECT_NE(report_text().find("has 11 terms (at most 10)"), std::string::npos) << report_text();
    EXPECT_GE(run(std::string(BLOCK) + "control constraint_counts 0 0 1 0 0\n"
                                       "item ICT 1 20=1 21=2 22=40 23=1 24=2\n"),
              0);
    EXPECT_NE(report_text().find("record 1, item 23 gives 40 nodes (0 to 17 allowed)"), std::string::npos)
        << report_text();
    EXPECT_EQ(CONSTRAINT_COUNTS.ties, 0);
}

// The time factor of an equation: the segment (0, 0)-(1, 2) of curve 1
// evaluated at T = t - dt + 2w = 1.2 under the Wilson scheme extrapolates
// along the segment to 2.4; statically at t = 0.5 it is 1.0; in a nonlinear
// run after step 1 the increment is the change over the step.
TEST_F(ConstraintSetup, TimeFactorOfAnEquation) {
    auto& curve = driver::TIME_CURVE_DATA.curves[0];
    curve = {1, 0.0f, 0.0f, 1.0f, 2.0f, 1};
    auto& ss = driver::STEP_STATE;
    struct Case {
        const char* name;
        int scheme, nonlinear, global_step;
        float t;
        double dt, w, increment, total;
    };
    const Case cases[] = {
        {"Wilson", 1, 0, 1, 1.0f, 1.0, 0.6, 2.4, 2.4},
        {"static", 0, 0, 1, 0.5f, 0.5, 0.0, 1.0, 1.0},
        {"nonlinear step 2", 0, 1, 2, 0.75f, 0.25, 0.0, 0.5, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ss.INTEGRATION_SCHEME = c.scheme;
        ss.NONLINEAR = c.nonlinear;
        ss.global_step = c.global_step;
        ss.step_time = c.t;
        ss.dt = c.dt;
        ss.c[5] = c.w;
        float increment = 0, total = 0;
        CONSTRAINT_TIME(1, 1, increment, total);
        EXPECT_NEAR(total, c.total, 1e-6);
        EXPECT_NEAR(increment, c.increment, 1e-6);
    }
    float increment = 1, total = 1;
    CONSTRAINT_TIME(1, 2, increment, total);  // curve 2 not defined
    EXPECT_EQ(increment, 0.0f);
    EXPECT_EQ(total, 0.0f);
}

namespace {

std::size_t at(int i, int j, int m) {  // packed upper triangle, 1-based i <= j
    return static_cast<std::size_t>((i - 1) * (2 * m - i) / 2 + j - 1);
}

void place_nodes(const std::vector<std::array<float, 3>>& x) {
    auto& d = elements::ELEM_DOFS;
    for (std::size_t k = 0; k < x.size(); ++k)
        for (std::size_t c = 0; c < 3; ++c) d.coords[3 * k + c] = x[k][c];
}

} // namespace

// The element matrices: a link on DOF 5 has p at (5, 5) and (11, 11), -p at
// (5, 11) and nothing else; an equation 2 u_1 = 3 x (curve total 0.5) has
// K(1, 1) = 1000 p 4 and f(1) = -1000 p 1.5 2; a six-row tie of nodes 2
// apart weights its rotation rows by 4p; the general two-node stiffness is
// its 78 real constants, not turned to nodal systems.
TEST_F(ConstraintSetup, ElementMatricesOfTheConstraintTypes) {
    const double p = 1.0e6;
    elements::CUR_GROUP.csys = 0;
    place_nodes({{0, 0, 0}, {0, 2, 0}});
    {
        ConstraintMatrix em;
        const float rc[1] = {5.0f};
        ASSERT_TRUE(constraint_matrix(24, 2, rc, p, em));
        ASSERT_EQ(em.K.size(), 78u);
        for (int i = 1; i <= 12; ++i)
            for (int j = i; j <= 12; ++j) {
                const double expected = (i == 5 && j == 5) || (i == 11 && j == 11) ? p : (i == 5 && j == 11) ? -p : 0.0;
                EXPECT_EQ(em.K[at(i, j, 12)], expected) << i << "," << j;
            }
        for (const double f : em.fv) EXPECT_EQ(f, 0.0);
    }
    {
        driver::TIME_CURVE_DATA.curves[0] = {1, 0.0f, 0.0f, 1.0f, 1.0f, 1};
        auto& ss = driver::STEP_STATE;
        ss.step_time = 0.5f;
        ss.RUN_STEP = 1;
        ss.global_step = 1;
        ConstraintMatrix em;
        const float rc[4] = {1.0f, 2.0f, 3.0f, 1.0f};
        ASSERT_TRUE(constraint_matrix(28, 1, rc, p, em));
        ASSERT_EQ(em.K.size(), 21u);
        EXPECT_DOUBLE_EQ(em.K[0], 4000 * p);
        for (std::size_t k = 1; k < em.K.size(); ++k) EXPECT_EQ(em.K[k], 0.0);
        EXPECT_DOUBLE_EQ(em.fv[0], -1000 * p * 1.5 * 2);
    }
    {
        ConstraintMatrix em;
        const float rc[1] = {6.0f};
        ASSERT_TRUE(constraint_matrix(25, 2, rc, p, em));
        // Rotation about z of node 1 alone: rows theta (4p) and the lever
        // arm rows (p, half of d x theta): K(6, 6) = 4p + p (d_y/2)^2 = 5p.
        EXPECT_DOUBLE_EQ(em.K[at(6, 6, 12)], 5 * p);
        EXPECT_DOUBLE_EQ(em.K[at(1, 1, 12)], p);
        EXPECT_DOUBLE_EQ(em.K[at(1, 7, 12)], -p);
    }
    {
        ConstraintMatrix em;
        std::vector<float> rc(78);
        for (std::size_t k = 0; k < 78; ++k) rc[k] = static_cast<float>(k + 1);
        ASSERT_TRUE(constraint_matrix(20, 2, rc, p, em));
        EXPECT_FALSE(em.transform);
        ASSERT_EQ(em.K.size(), 78u);
        for (std::size_t k = 0; k < 78; ++k) EXPECT_EQ(em.K[k], static_cast<double>(k + 1));
    }
}

// A one-row tie of coincident nodes ends the run with its message; a
// three-row one is accepted.
TEST_F(ConstraintSetup, AOneRowTieOfCoincidentNodesEndsTheRun) {
    common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "prob").string();
    driver::open_report();
    place_nodes({{1, 1, 1}, {1, 1, 1}});
    ConstraintMatrix em;
    const float three[1] = {3.0f};
    EXPECT_TRUE(constraint_matrix(25, 2, three, 1.0, em));
    const float one[1] = {1.0f};
    EXPECT_GE(stop_reason([&] { constraint_matrix(25, 2, one, 1.0, em); }), 0);
    EXPECT_NE(report_text().find("Error:  Zero length for (Pt-to-Pt) Tie constraint"), std::string::npos);
}

// In the stress and mass passes, and in a linear run's pass that keeps the
// stiffness, no constraint element touches the force vector.
TEST_F(ConstraintSetup, PassesWithoutStiffnessLeaveTheVectorAlone) {
    std::vector<double> force(12, 7.0);
    struct Case {
        int phase, keep;
    };
    for (const Case c : {Case{2, 0}, Case{3, 0}, Case{1, 1}}) {
        equations::PHASE_CODE = c.phase;
        equations::ELEM_LOOP.STIFF_KEEP = c.keep;
        driver::STEP_STATE.NONLINEAR = 0;
        for (auto* routine : {ETYPE20_ELEM, ETYPE24_ELEM, PT_TIE_ELEM, CPCNS_LINK_ELEM, ETYPE28_ELEM, COLLAPSED_LINK_ELEM})
            routine({}, force);
        for (const double f : force) EXPECT_EQ(f, 7.0) << c.phase;
    }
}

// In a nonlinear run a constraint element keeps its force in the
// out-of-balance vector, also while the stiffness is kept: a link on DOF 1
// whose second node has moved by 0.001 pulls it back with p 0.001 (the
// internal force K u is subtracted from the vector).
TEST_F(ConstraintSetup, ALinkPullsBackInANonlinearRunWhileTheStiffnessIsKept) {
    const double p = 1.0e6;
    auto& na = modeldb::NODE_ARRAYS;
    na.NODE_COUNT = na.count = 2;
    na.NODE_FLAGS.assign(2, 1);
    na.NODE_X = {0.0, 1.0};
    na.NODE_Y = {0.0, 0.0};
    na.NODE_Z = {0.0, 0.0};
    auto& ids = equations::EQUATION_NUMBERS;
    ids.nodes = 2;
    ids.ID_ARRAY.assign(12, 0);
    ids.ID_ARRAY[0] = 1;
    ids.ID_ARRAY[6] = 2;
    ids.NEQ = ids.VEC_LEN = 2;
    auto& ec = equations::EQUATION_CONTROL;
    ec.range_first1 = ec.range_first2 = 1;
    ec.range_last1 = ec.range_last2 = 2;
    const float rc[1] = {1.0f};
    elements::CUR_GROUP.rc_set = append_rc_set(rc);
    elements::CUR_GROUP.group = 1;
    auto& loop = equations::ELEM_LOOP;
    loop.node_count = 2;
    loop.nodes[0] = 1;
    loop.nodes[1] = 2;
    loop.current = 1;
    loop.PENALTY_REF = p;
    loop.STIFF_KEEP = 1;
    equations::PHASE_CODE = 1;
    driver::STEP_STATE.NONLINEAR = 1;
    driver::VECTORS.DISP_CUR = {0.0, 1.0e-3};
    std::vector<double> force(2, 0.0);
    ETYPE24_ELEM({}, force);
    EXPECT_NEAR(force[0], p * 1.0e-3, 1e-9 * p);
    EXPECT_NEAR(force[1], -p * 1.0e-3, 1e-9 * p);
}

// The coupling elements through their row builder on the current element:
// a rigid coupling of node (0.5, 1, 0) to the edge (0,0,0)-(1,0,0) with two
// rows lets the node slide along the edge; five nodes on the edge route end
// the run with the coordinate-input lines; a face coupling whose node 3
// sits on node 2 ends it with the collapsed-node lines.
TEST_F(ConstraintSetup, CouplingElementsOnTheCurrentElement) {
    common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "prob").string();
    driver::open_report();
    auto& gt = modeldb::GROUP_TABLE;
    gt.rows.assign(2, {});
    gt.library = {26, 29};
    gt.rows[0][0] = 26;
    gt.rows[1][0] = 29;
    auto& lm = elements::ELEM_DOFS.ELEM_LM;
    std::fill(lm.begin(), lm.end(), 0);
    for (std::size_t k = 0; k < 5; ++k)
        for (std::size_t d = 0; d < 3; ++d) lm[6 * k + d] = static_cast<std::int32_t>(3 * k + d + 1);
    equations::ELEM_LOOP.PENALTY_REF = 10.0;
    elements::CUR_GROUP.group = 1;
    place_nodes({{0.5f, 1, 0}, {0, 0, 0}, {1, 0, 0}});
    const float two[1] = {2.0f};
    std::int32_t n = 3;
    ConstraintRows rows;
    ASSERT_TRUE(coupling_rows(26, n, two, rows));
    ASSERT_EQ(rows.rows.size(), 2u);
    for (const auto& b : rows.rows) {
        EXPECT_NEAR(b[0], 0.0, 1e-12);  // sliding along x is free
        // The foot of the perpendicular is the edge's middle: N = (0.5, 0.5).
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(b[6 + c], -0.5 * b[c], 1e-4);
            EXPECT_NEAR(b[12 + c], -0.5 * b[c], 1e-4);
        }
    }
    for (const double w : rows.weights) EXPECT_EQ(w, 10.0);
    // Five nodes on the edge route.
    place_nodes({{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    n = 5;
    EXPECT_GE(stop_reason([&] { coupling_rows(26, n, two, rows); }), 0);
    EXPECT_NE(report_text().find(" ERROR : Check coordinate input in CPCNS commands/\n         System stops !  \n"),
              std::string::npos)
        << report_text();
    // A face coupling of ".ICT" (group word 2 = 0) with node 3 on node 2 (the
    // run end closed the report: open it again).
    driver::open_report();
    elements::CUR_GROUP.group = 2;
    place_nodes({{0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    n = 5;
    const float six[1] = {6.0f};
    EXPECT_GE(stop_reason([&] { coupling_rows(29, n, six, rows); }), 0);
    EXPECT_NE(report_text().find("  Stop! Command ECHECK needs to be issued in FORMIRA for collapsed nodes.\n"),
              std::string::npos)
        << report_text();
}

// Couplings of the connector input from ".JB2" (word w holds item w + 1):
// each record gives a type-29 coupling of item 3 + 1 nodes from item 5 with
// real constants item 2 and 0 (no ".SL2"); the constraint-node table lists
// the couplings' first nodes 7, 3, 7, 5 as their places 1, 2, 1, 3 among the
// distinct ones.
TEST_F(ConstraintSetup, ConnectorCouplingsAndTheConstraintNodeTable) {
    std::string model = std::string(BLOCK) + "control constraint_node_count 4\n";
    int record = 1;
    for (const int first : {7, 3, 7, 5}) {
        model += "item JB2 " + std::to_string(record) + " 1=3 2=2 4=" + std::to_string(first) + " 5=1 6=2\n";
        ++record;
    }
    run(model);
    EXPECT_EQ(CONSTRAINT_COUNTS.connector_type29, 4) << report_text();
    const auto couplings = made(29);
    ASSERT_EQ(couplings.size(), 4u);
    EXPECT_EQ(couplings[1].nodes, (std::vector<std::int32_t>{3, 1, 2}));
    EXPECT_EQ(couplings[1].constants, (std::vector<float>{3.0f, 0.0f}));
    const auto& table = CNODE_TABLE;
    ASSERT_EQ(table.entries.size(), 4u);
    std::vector<std::int32_t> places;
    for (const auto& e : table.entries) places.push_back(e.node);
    EXPECT_EQ(places, (std::vector<std::int32_t>{1, 2, 1, 3}));
    EXPECT_EQ(table.distinct_count, 3);
    EXPECT_EQ(table.node_forces.size(), 18u);
}
