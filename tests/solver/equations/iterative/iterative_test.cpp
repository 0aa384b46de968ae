// The iterative-solver bridge with the library built beside the tests, on
// mock elements: the solution of a step against the skyline solver and a
// dense solution (links and constraint equations as Lagrange multipliers),
// the callbacks one by one, the node angles against rotations built from
// known angles, and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "common/run_stop.h"
#include "equation_fixture.h"
#include "modeldb/element_library.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/restraints.h"
#include "solver/connectors/connector_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/iterative/ebe_callbacks.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/iterative/pcg_bridge.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "tests/solver/shell/shell_test_support.h"
#include "tests/support/run_program.h"

namespace {

namespace eq = solver::equations;
namespace drv = solver::driver;
using eqtest::Storage;
using eqtest::Xyz;

// The 6 x 6 stiffness, row by row, of a bar between a and b with axial stiffness ea. The axial
// term is ea divided by the length: ends 2 apart along x with ea = 8 give 4 on the two x diagonals
// and -4 between the ends, and 0 across the bar.
std::vector<double> scaled_bar(const Xyz& a, const Xyz& b, double ea) { return eqtest::bar3(a, b, ea); }

// Fixture for whole solves. A test sets nodes, supports, mock routines and elements, then calls
// build() and ready(), and only then loads and solves, because equation numbers exist only after
// build(). The two solution paths work on the same global vectors, so each of them refills the
// right-hand side before it solves.
class Iterative : public eqtest::EquationFixture {
protected:
    // The library path is set anew for each test, so a test that points the bridge at another
    // library does not affect the next one.
    void SetUp() override {
        EquationFixture::SetUp();
        modeldb::init_element_tables();
        eq::set_krylo_library(testsupport::bin_path("libkrylo.so").string());
    }

    // After build(): the model's DOFs per node and the input element count.
    void ready() {
        // ITER_COUNT 0 stands for the first iteration of a step, where prescribed displacements
        // and constraint constants enter with their full value. Tests raise it to 1 or 2
        // afterwards to see them become 0, or to see another failure reason.
        modeldb::RESTRAINT_TABLE.ndof = dofs_per_node_;
        drv::STEP_STATE.RUN_STEP = 1;
        eq::ELEM_LOOP.ITER_COUNT = 0;
    }

    // A truss tower of `levels` squares, the base held.
    void make_tower(int levels) {
        // Corner c of level l is node 4 l + c + 1, with the corners running round the unit square
        // and the levels 0.7 apart. Nine levels give 36 nodes and 108 DOFs, of which the 12 of the
        // base are held.
        std::vector<Xyz> xyz;
        for (int l = 0; l < levels; ++l)
            for (int c = 0; c < 4; ++c) xyz.push_back({c == 1 || c == 2 ? 1.0 : 0.0, c >= 2 ? 1.0 : 0.0, 0.7 * l});
        set_nodes(xyz, 3);
        // All three DOFs of nodes 1 to 4 are held, so a tower of one level has no free equation at
        // all.
        for (int c = 1; c <= 4; ++c)
            for (int d = 1; d <= 3; ++d) fix(c, d);
        mock(2, [](const std::vector<Xyz>& x) { return scaled_bar(x[0], x[1], 2.1e5); });
        for (int l = 0; l < levels; ++l)
            for (int c = 0; c < 4; ++c) {
                const int n = 4 * l + c + 1;
                // The ring of a level. The remainder closes it: on level 1 corner 3 is node 8 and
                // is joined to 4 + 0 + 1 = 5.
                add_element(2, {n, 4 * l + (c + 1) % 4 + 1});
                // The two diagonals of the square, 1-3 and 2-4 on the lowest level. Going on to c
                // = 2 and 3 would name nodes beyond the level.
                if (c < 2) add_element(2, {n, 4 * l + c + 3});
                if (l + 1 < levels) {
                    // A post to the same corner one level up, then a brace to the next corner
                    // there. The braces stiffen the sides, which rings and posts alone would leave
                    // free to shear. The top level has nothing above it and gets neither.
                    add_element(2, {n, n + 4});
                    add_element(2, {n, 4 * (l + 1) + (c + 1) % 4 + 1});
                }
            }
    }

    // Loads as (node, DOF, value), placed by 1-based equation number; repeated entries for one DOF
    // add up. The DOFs must be free: held ones are numbered after neq_ and would fall outside this
    // vector.
    std::vector<double> free_load(std::initializer_list<std::tuple<int, int, double>> loads) const {
        std::vector<double> f(static_cast<std::size_t>(neq_), 0.0);
        for (const auto& [node, dof, value] : loads) f[static_cast<std::size_t>(eq(node, dof) - 1)] += value;
        return f;
    }

    // The whole solution vector of the skyline path.
    std::vector<double> skyline_solution(const std::vector<double>& load) {
        // The switch is set on each call, since an earlier iterative solve leaves it on.
        drv::SOLVER_CONTROL.iterative = 0;
        auto& v = drv::VECTORS;
        // The load covers the free equations only, so the whole vector is cleared first; otherwise
        // the entries of the held equations would keep values from the solve before.
        std::fill(v.RHS_VEC.begin(), v.RHS_VEC.end(), 0.0);
        std::copy(load.begin(), load.end(), v.RHS_VEC.begin());
        // The stiffness has to be formed before the solve. SKY_SOLVE then replaces the load in
        // RHS_VEC by the solution, and the caller gets its own copy, which a later solve cannot
        // change.
        eq::FORM_KSTEP();
        double energy = 0.0;
        eq::SKY_SOLVE(0, eq::WORK1(), v.DIAG_ADDR, v.RHS_VEC, v.PIVOTS, energy);
        return v.RHS_VEC;
    }

    // The whole solution vector of the iterative path.
    std::vector<double> iterative_solution(const std::vector<double>& load) {
        // Raises a 0 left by the skyline path to 1 but keeps a higher value that is already set.
        drv::SOLVER_CONTROL.iterative = std::max(drv::SOLVER_CONTROL.iterative, 1);
        auto& v = drv::VECTORS;
        std::fill(v.RHS_VEC.begin(), v.RHS_VEC.end(), 0.0);
        std::copy(load.begin(), load.end(), v.RHS_VEC.begin());
        // Load and solution share this vector. After a failed solve it still holds the load, which
        // the failure tests rely on.
        eq::PCG_STEP_SOLVE(v.RHS_VEC);
        return v.RHS_VEC;
    }

    // An element of a generated group (links, constraint equations) with its
    // own real-constant set.
    int add_generated(int type_code, const std::vector<int>& nodes, const std::vector<float>& constants, int group) {
        // Type 24 takes one constant, the DOF that its two nodes share. Type 28 takes the DOF
        // numbers of its nodes, then their coefficients, then the constant and its time curve: {2,
        // 1, 1, -3, 0.002, 0} on nodes 15 and 11 reads u15y - 3 u11x = 0.002 without a curve.
        const int e = add_element(type_code, nodes, group);
        auto& m = modeldb::MODEL_TABLES;
        if (m.rc_start.empty()) m.rc_start.push_back(1);
        // rc_start holds 1-based starts and one closing entry, so set s covers the values from
        // rc_start[s - 1] up to, but not including, rc_start[s]. The resize gives sets that were
        // counted without a start an empty range. From nothing, sets of 1 and then 6 constants
        // lead to the starts 1, 2, 8.
        m.rc_start.resize(static_cast<std::size_t>(m.RC_SET_COUNT) + 1, static_cast<std::int32_t>(m.rc_values.size()) + 1);
        m.rc_values.insert(m.rc_values.end(), constants.begin(), constants.end());
        m.rc_start.push_back(static_cast<std::int32_t>(m.rc_values.size()) + 1);
        ++m.RC_SET_COUNT;
        // Set numbers are 1-based, so the count just raised is the number of the new set.
        m.rc_set[static_cast<std::size_t>(e - 1)] = static_cast<std::int16_t>(m.RC_SET_COUNT);
        return e;
    }

    // The dense solution over the free equations with relations (rows of
    // coefficients on free equations, right-hand sides) as multipliers.
    std::vector<double> dense_with_relations(const std::vector<double>& load,
                                             const std::vector<std::vector<std::pair<int, double>>>& rows,
                                             const std::vector<double>& rhs) const {
        // Solves the bordered system [K C^T; C 0] [u; lambda] = [f; g]. With 36 free equations and
        // 3 relations it has 39 unknowns.
        const auto n = static_cast<std::size_t>(neq_);
        const std::size_t t = n + rows.size();
        const auto k = dense_stiffness();
        std::vector<double> a(t * t, 0.0), b(t, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) a[i * t + j] = k[i * n + j];
        std::copy(load.begin(), load.end(), b.begin());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // A coefficient goes into the relation's row and, mirrored, into its column, where the
            // multiplier acts as the tie force on that equation. Equation numbers must be those of
            // free DOFs; a larger one would land among the multipliers.
            for (const auto& [e, c] : rows[r]) {
                a[(n + r) * t + static_cast<std::size_t>(e - 1)] += c;
                a[static_cast<std::size_t>(e - 1) * t + n + r] += c;
            }
            b[n + r] = rhs[r];
        }
        auto x = eqtest::dense_solve(a, b);
        // The multipliers stand behind the n displacements and are cut off here.
        x.resize(n);
        return x;
    }

    // Compares the first count entries with one tolerance, taken from the largest reference value.
    // With a largest displacement of 0.02 and rel = 1e-6 each entry may differ by 2e-8, so entries
    // near zero are not held to their own tiny size. An all-zero reference fails, as it would
    // leave no tolerance and prove nothing.
    static void expect_close(const std::vector<double>& u, const std::vector<double>& ref, std::size_t count, double rel) {
        double norm = 0.0;
        for (std::size_t i = 0; i < count; ++i) norm = std::max(norm, std::fabs(ref[i]));
        ASSERT_GT(norm, 0.0);
        for (std::size_t i = 0; i < count; ++i) EXPECT_NEAR(u[i], ref[i], rel * norm) << "equation " << i + 1;
    }
};

// ---- The solution of a step ----

TEST_F(Iterative, TrussTowerSolvesLikeTheSkylineSolver) {
    // Nine levels leave 96 free equations. The loads act on two corners of the top level (35, 36)
    // and on node 21 = 4 x 5 + 1, the first corner of the sixth level.
    make_tower(9);
    build(Storage::skyline);
    ready();
    const auto load = free_load({{36, 1, 1000.0}, {35, 3, -500.0}, {21, 2, 250.0}});
    const auto direct = skyline_solution(load);
    const auto iterative = iterative_solution(load);
    // This comparison covers the whole vector, held equations included. The dense solution has
    // only the free ones, so the next comparison stops at neq_.
    expect_close(iterative, direct, static_cast<std::size_t>(vec_len_), 1e-6);
    expect_close(iterative, eqtest::dense_solve(dense_stiffness(), load), static_cast<std::size_t>(neq_), 1e-6);
    EXPECT_EQ(drv::STEP_RESET.reason, 0);
    const auto& b = eq::PCG_BRIDGE;
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.output_word, neq_) << "the library solves for the free equations";
    EXPECT_GT(b.library_word2, 0);
    EXPECT_LE(b.library_word2, 2 * neq_);
    // library_word1 is 1 after the first solve and 2 after the second one at the end of this test.
    // b is a reference, so it shows the later value without being fetched again.
    EXPECT_EQ(b.library_word1, 1);
    EXPECT_EQ(eq::EQUATION_CONTROL.EBE_PASS_ON, 0);
    // The largest accumulated diagonal of the first call: the stiffness
    // diagonal summed over the elements, held equations included.
    std::vector<double> diag(static_cast<std::size_t>(vec_len_), 0.0);
    // lm_of gives 1-based equation numbers that run past neq_ for held DOFs, hence the length
    // vec_len_. A DOF shared by several bars collects the diagonal term of each of them.
    for (const auto& e : elements_) {
        std::vector<Xyz> x;
        for (const int node : e.nodes) x.push_back(xyz_[static_cast<std::size_t>(node - 1)]);
        const auto k = eqtest::bar3(x[0], x[1], 2.1e5);
        const auto lm = lm_of(e.nodes);
        for (std::size_t i = 0; i < lm.size(); ++i) diag[static_cast<std::size_t>(lm[i] - 1)] += k[i * lm.size() + i];
    }
    EXPECT_NEAR(eq::ELEM_LOOP.MAX_DIAG, *std::max_element(diag.begin(), diag.end()), 1e-9 * eq::ELEM_LOOP.MAX_DIAG);
    EXPECT_TRUE(std::filesystem::exists("KRYJOB.PCS"));
    // A second solve in a later iteration reuses the loaded library.
    eq::ELEM_LOOP.ITER_COUNT = 1;
    const auto again = iterative_solution(load);
    expect_close(again, direct, static_cast<std::size_t>(neq_), 1e-6);
    EXPECT_EQ(b.library_word1, 2);
}

TEST_F(Iterative, PrescribedDisplacementAndNodeLabelGaps) {
    // Labels 1 and 4 have no node; the three bars along x form a chain
    // 2-3-5-6 pulled at 6 and moved at 2 by a prescribed displacement.
    set_nodes({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {2, 0.5, 0}, {3, 0, 0}}, 3);
    // A label without a node has flag 0. Its DOFs are held as well, because no element gives them
    // stiffness and a free equation there would be singular.
    for (const int unused : {1, 4}) {
        modeldb::NODE_ARRAYS.NODE_FLAGS[static_cast<std::size_t>(unused - 1)] = 0;
        for (int d = 1; d <= 3; ++d) fix(unused, d);
    }
    modeldb::MODEL_COUNTS.defined_nodes = 4;
    for (int d = 1; d <= 3; ++d) fix(2, d);
    // The bars lie in the plane z = 0 and have no stiffness in z. With y of node 6 held too, five
    // free DOFs remain: x and y of nodes 3 and 5, and x of node 6.
    for (const int node : {3, 5, 6}) fix(node, 3);
    fix(6, 2);
    mock(2, [](const std::vector<Xyz>& x) { return scaled_bar(x[0], x[1], 500.0); });
    add_element(2, {2, 3});
    add_element(2, {3, 5});
    add_element(2, {5, 6});
    // These two bars brace the chain. Its three bars alone could not hold five free DOFs; five
    // bars can.
    add_element(2, {2, 5});
    add_element(2, {3, 6});
    build(Storage::skyline);
    ready();
    drv::LOAD_COUNTS.PRESC_DISP_COUNT = 1;
    // Held DOFs are numbered after the free ones, and PRESC_VALUES begins with the first of them,
    // so equation neq_ + 1 has index 0.
    const std::int32_t moved = eq(2, 1);
    drv::VECTORS.PRESC_VALUES[static_cast<std::size_t>(moved - neq_ - 1)] = 0.01f;
    const auto load = free_load({{6, 1, 3.0}, {5, 2, -1.0}});
    const auto direct = skyline_solution(load);
    ASSERT_EQ(drv::STEP_RESET.reason, 0);
    const auto iterative = iterative_solution(load);
    expect_close(iterative, direct, static_cast<std::size_t>(neq_), 1e-6);
    // The value is stored in 4 bytes, and 0.01f widened to double is not 0.01. The exact
    // comparison therefore needs the same conversion.
    EXPECT_EQ(iterative[static_cast<std::size_t>(moved - 1)], double(0.01f)) << "the prescribed value at iteration 0";
    EXPECT_EQ(eq::PCG_BRIDGE.DEFINED_NODES, 4);
    // Library numbers count only the defined nodes, in label order, and 0 means no node. Label 5
    // is the third defined node, and NODE_LABEL turns 3 back into 5.
    const std::int32_t numbers[] = {0, 1, 2, 0, 3, 4};
    for (int label = 1; label <= 6; ++label) EXPECT_EQ(eq::LIBRARY_NODE(label), numbers[label - 1]) << "label " << label;
    EXPECT_EQ(eq::NODE_LABEL(3), 5);
    // In a later iteration the prescribed part of the correction is 0.
    eq::ELEM_LOOP.ITER_COUNT = 1;
    const auto later = iterative_solution(load);
    EXPECT_EQ(later[static_cast<std::size_t>(moved - 1)], 0.0);
}

TEST_F(Iterative, ConsecutiveLabelsAreTheirOwnLibraryNumbers) {
    make_tower(2);
    build(Storage::skyline);
    ready();
    eq::NUMBER_LIBRARY_NODES();
    for (int label = 1; label <= 8; ++label) EXPECT_EQ(eq::LIBRARY_NODE(label), label);
    // The coordinates lie in blocks, all x, then all y, then all z, each as long as the number of
    // nodes. With 8 nodes, y of node 7 is at 8 + 6 and z of node 8 at 16 + 7.
    EXPECT_EQ(eq::PCG_BRIDGE.EBE_COORDS[8 + 6], 1.0) << "y of node 7 among the y coordinates";
    EXPECT_EQ(eq::PCG_BRIDGE.EBE_COORDS[8 + 5], 0.0) << "y of node 6";
    EXPECT_EQ(eq::PCG_BRIDGE.EBE_COORDS[16 + 7], 0.7) << "z of node 8";
}

TEST_F(Iterative, SkewNodeComesBackInGlobalAxes) {
    // A bar along x ends on a roller turned by theta: the node moves along
    // the roller by P / (k cos^2 theta).
    const double theta = 0.5, k = 40.0, p = 3.0;
    // The bar is 2 long with an axial stiffness of 2k, so its spring constant is k = 40.
    set_nodes({{0, 0, 0}, {2.0, 0, 0}}, 3);
    for (int d = 1; d <= 3; ++d) fix(1, d);
    // DOFs 2 and 3 of node 2 are held in its local axes. What stays free is the first local axis,
    // the direction along the roller.
    fix(2, 2);
    fix(2, 3);
    auto& cs = modeldb::CSYS_TABLE;
    cs.systems.resize(1);
    // The columns of this matrix, stored row by row, are the local axes: local x is (cos theta,
    // sin theta, 0).
    cs.systems[0] = {1, {std::cos(theta), -std::sin(theta), 0, std::sin(theta), std::cos(theta), 0, 0, 0, 1}, {0, 0, 0}};
    cs.highest = cs.count = 1;
    auto& r = modeldb::RESTRAINT_TABLE;
    // Node 2 points to entry 1 of the table and that entry names system 1; node 1 has 0, no entry.
    r.node_entry = {0, 1};
    r.entries = {{2, 0, 1}};
    r.count = 1;
    mock(2, [k](const std::vector<Xyz>& x) { return scaled_bar(x[0], x[1], 2.0 * k); });
    add_element(2, {1, 2});
    build(Storage::skyline);
    ready();
    // The only free equation is the local x of node 2, so the load acts along the roller and not
    // along global x.
    std::vector<double> load{p};
    const auto u = iterative_solution(load);
    // Numerically 3 / (40 x 0.7702) = 0.0974 along the roller, which is 0.0855 in x and 0.0467 in
    // y.
    const double along = p / (k * std::cos(theta) * std::cos(theta));
    EXPECT_NEAR(u[static_cast<std::size_t>(eq(2, 1) - 1)], along * std::cos(theta), 1e-7 * along);
    // This DOF is held in the local axes, yet its entry must not be 0: turning the solution back
    // to global axes gives it the y part of the movement along the roller.
    EXPECT_NEAR(u[static_cast<std::size_t>(eq(2, 2) - 1)], along * std::sin(theta), 1e-7 * along);
    // Node 2 has local axes (its angles are stored), node 1 has none.
    const auto& b = eq::PCG_BRIDGE;
    // The angles are stored in blocks like the coordinates. With two nodes, index 1 is the first
    // angle of node 2, while 0, 2 and 4 are the three angles of node 1.
    EXPECT_NE(b.NODE_ANGLES[1], 0.0);
    EXPECT_EQ(b.NODE_ANGLES[0], 0.0);
    EXPECT_EQ(b.NODE_ANGLES[2], 0.0);
    EXPECT_EQ(b.NODE_ANGLES[4], 0.0);
}

// Links tie a DOF of two nodes; a constraint equation joins others; both
// exactly, as the dense solution with multipliers.
TEST_F(Iterative, LinksAndConstraintEquationsFromTheModel) {
    make_tower(4);
    // Must be counted before the generated elements are added, as it marks where the model's own
    // elements end.
    const int inputs = static_cast<int>(elements_.size());
    add_generated(24, {13, 16}, {1.0f}, 2);            // x of 16 follows x of 13
    add_generated(24, {9, 14}, {3.0f}, 2);             // z of 14 follows z of 9
    add_generated(28, {15, 11}, {2.0f, 1.0f, 1.0f, -3.0f, 0.002f, 0.0f}, 3);  // u15y - 3 u11x = 0.002
    modeldb::MODEL_TABLES.ELEM_MAX_INPUT = inputs;
    auto& counts = solver::connectors::CONSTRAINT_COUNTS;
    counts.links = 2;
    counts.equations = 1;
    // Links and equations together: 2 + 1.
    counts.iterative_items = 3;
    build(Storage::skyline);
    ready();
    const auto load = free_load({{16, 1, 800.0}, {15, 2, -300.0}, {12, 3, 100.0}});
    const auto u = iterative_solution(load);
    ASSERT_EQ(drv::STEP_RESET.reason, 0);
    // One row per relation, written as a sum equal to its right-hand side: u16x - u13x = 0, u14z -
    // u9z = 0 and u15y - 3 u11x = 0.002.
    const std::vector<std::vector<std::pair<int, double>>> rows{
        {{eq(16, 1), 1.0}, {eq(13, 1), -1.0}}, {{eq(14, 3), 1.0}, {eq(9, 3), -1.0}}, {{eq(15, 2), 1.0}, {eq(11, 1), -3.0}}};
    // Real constants are 4-byte values.
    const double value = double(0.002f);
    const auto ref = dense_with_relations(load, rows, {0.0, 0.0, value});
    expect_close(u, ref, static_cast<std::size_t>(neq_), 1e-6);
    // The relations themselves are checked far more tightly than the displacements, since an
    // iterative solution that is only close would still violate them by more than 1e-12.
    EXPECT_NEAR(u[static_cast<std::size_t>(eq(16, 1) - 1)], u[static_cast<std::size_t>(eq(13, 1) - 1)], 1e-12);
    EXPECT_NEAR(u[static_cast<std::size_t>(eq(15, 2) - 1)] - 3.0 * u[static_cast<std::size_t>(eq(11, 1) - 1)], value, 1e-12);
    // Mode 1 keeps the links as exact relations; the repeated solve of the next test ends in mode
    // 2.
    EXPECT_EQ(eq::ITER_MODE(), 1);
}

// A first solve that fails with links present is repeated once with the
// links counted as elements (stiff springs): a link that contradicts a
// constraint equation then still gives a solution.
TEST_F(Iterative, FailedFirstSolveWithLinksIsRepeatedWithLinksAsElements) {
    make_tower(3);
    const int inputs = static_cast<int>(elements_.size());
    // The link asks for u9x = u10x while the equation asks for a difference of 0.001, so no
    // displacement satisfies both and the first solve has to fail.
    add_generated(24, {9, 10}, {1.0f}, 2);
    add_generated(28, {9, 10}, {1.0f, 1.0f, 1.0f, -1.0f, 0.001f, 0.0f}, 3);  // u9x - u10x = 0.001
    modeldb::MODEL_TABLES.ELEM_MAX_INPUT = inputs;
    auto& counts = solver::connectors::CONSTRAINT_COUNTS;
    counts.links = 1;
    counts.equations = 1;
    counts.iterative_items = 2;
    build(Storage::skyline);
    ready();
    const auto load = free_load({{12, 1, 100.0}});
    const auto u = iterative_solution(load);
    EXPECT_EQ(drv::STEP_RESET.reason, 0);
    // The link has moved from the items to the elements: the items fall from 2 to 1 and
    // EBE_ELEM_TOTAL is 1.
    EXPECT_EQ(eq::ITER_MODE(), 2);
    EXPECT_EQ(counts.iterative_items, 1);
    EXPECT_EQ(eq::PCG_BRIDGE.EBE_ELEM_TOTAL, 1);
    EXPECT_EQ(eq::PCG_BRIDGE.status, 0);
    // As a spring the link can stretch, so it gives way and the constraint equation still holds
    // exactly.
    EXPECT_NEAR(u[static_cast<std::size_t>(eq(9, 1) - 1)] - u[static_cast<std::size_t>(eq(10, 1) - 1)], double(0.001f), 1e-12);
    // The failure of the first attempt is not shown to the user, because the repeat succeeded.
    EXPECT_TRUE(boxes.empty());
}

// ---- Failures ----

class IterativeFailures : public Iterative {
protected:
    // A bar with negative stiffness: the library refuses the equations.
    void make_bad_model() {
        // Only x of node 2 is free, and its single stiffness term is -100. Conjugate gradients
        // need a positive definite matrix, so this one cannot be solved.
        set_nodes({{0, 0, 0}, {1, 0, 0}}, 3);
        for (int d = 1; d <= 3; ++d) fix(1, d);
        fix(2, 2);
        fix(2, 3);
        mock(2, [](const std::vector<Xyz>& x) { return scaled_bar(x[0], x[1], -100.0); });
        add_element(2, {1, 2});
        build(Storage::skyline);
        ready();
    }
};

TEST_F(IterativeFailures, FirstSolveOfAStepGivesReasonSevenAndKeepsTheRightHandSide) {
    make_bad_model();
    // With automatic stepping a failed solve is handed back as a reset reason, so the step can be
    // tried again. Without it the run ends, as the next test shows.
    modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
    const std::vector<double> load{5.0};
    const auto u = iterative_solution(load);
    EXPECT_EQ(drv::STEP_RESET.reason, 7);
    EXPECT_EQ(eq::PCG_BRIDGE.status, 4);
    // Were anything written back, the 5.0 of the load would be gone, and a retry would start from
    // a spoiled right-hand side.
    EXPECT_EQ(u[0], 5.0) << "nothing of a failed solve is scattered";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, 2);
    EXPECT_NE(boxes[0].text.find("did not converge"), std::string::npos) << boxes[0].text;
    // Later in the step the reason is 5.
    drv::STEP_RESET.reason = 0;
    eq::ELEM_LOOP.ITER_COUNT = 2;
    iterative_solution(load);
    EXPECT_EQ(drv::STEP_RESET.reason, 5);
}

TEST_F(IterativeFailures, WithoutAutomaticSteppingTheRunEnds) {
    make_bad_model();
    const std::vector<double> load{5.0};
    // stop_reason runs the lambda and gives the code of the run stop it catches.
    EXPECT_GE(drivertest::stop_reason([&] { iterative_solution(load); }), 0);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].text.find("did not converge"), std::string::npos);
}

TEST_F(IterativeFailures, AResetReasonFromAnElementStopsTheSolveBeforeItsSolutionIsUsed) {
    // The tower is built with its mock bars first; the element routine is replaced only
    // afterwards, so the failure arises during the solve and not in build().
    make_tower(2);
    build(Storage::skyline);
    ready();
    modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
    // An element routine finds the step unusable (a material kernel's reason 6).
    eq::set_element_routine(2, [](std::span<std::int32_t>, std::span<double>) { drv::STEP_RESET.reason = 6; });
    const auto load = free_load({{8, 1, 10.0}});
    const auto u = iterative_solution(load);
    EXPECT_EQ(drv::STEP_RESET.reason, 6);
    // The right-hand side still holds the load, so the reason is looked at before the solution is
    // copied back.
    for (std::size_t i = 0; i < load.size(); ++i) EXPECT_EQ(u[i], load[i]) << "equation " << i + 1;
    EXPECT_TRUE(boxes.empty()) << "no box: the library solved";
}

TEST_F(IterativeFailures, AMissingLibraryOrEntryShowsTheFatalBoxAndEndsTheRun) {
    // One level has every DOF held. That is enough here, since no call gets as far as solving.
    make_tower(1);
    build(Storage::skyline);
    ready();
    eq::set_krylo_library((dir() / "libnothing.so").string());
    // 1 is the failure result of PCG_LOAD. Called directly, it shows the box and returns; the end
    // of the run comes from the step solve further down.
    EXPECT_EQ(eq::PCG_LOAD(), 1.0f);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "The main solver routine detected a fatal error.\nCould not load krylo.dll\nNow exiting to system...\n");
    EXPECT_EQ(boxes[0].kind, 2);
    boxes.clear();
    // A library without the two entries: both are told.
    eq::set_krylo_library(testsupport::bin_path("libnearcol.so").string());
    // This library can be opened but has neither entry. Both lookups are made before giving up, so
    // the user sees two boxes and not just the first.
    EXPECT_EQ(eq::PCG_LOAD(), 1.0f);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find("\nCould not get the address of initInterfaceFuncPtrs in krylo.dll\n"), std::string::npos);
    EXPECT_NE(boxes[1].text.find("\nCould not get the address of kryloViaFuncs in krylo.dll\n"), std::string::npos);
    // The step driver ends the run.
    eq::set_krylo_library((dir() / "libnothing.so").string());
    EXPECT_GE(drivertest::stop_reason([&] { iterative_solution({1.0}); }), 0);
}

// The end of the run raised inside a callback cannot cross the library: it
// is kept and raised when the library returns; the library is released
// after the call, not under it.
TEST_F(IterativeFailures, RunEndInsideACallbackIsRaisedAfterTheLibraryReturns) {
    make_tower(2);
    build(Storage::skyline);
    ready();
    eq::set_element_routine(2, [](std::span<std::int32_t>, std::span<double>) {
        eq::PCG_UNLOAD();  // as the final report of the run end does
        throw common::RunStop("stopped inside the element", 1);
    });
    // The code 1 is the one given to RunStop inside the element, so the original stop arrives here
    // and not a general failure.
    EXPECT_EQ(drivertest::stop_reason([&] { iterative_solution(free_load({{8, 1, 10.0}})); }), 1);
    const auto& b = eq::PCG_BRIDGE;
    // All three must be back at rest. A failure left in callback_failure could be raised again by
    // a later solve that is in order.
    EXPECT_FALSE(b.in_call);
    EXPECT_FALSE(b.library.has_value()) << "released once the call returned";
    EXPECT_FALSE(b.callback_failure);
    // A later solve loads the library again and works.
    mock(2, [](const std::vector<Xyz>& x) { return scaled_bar(x[0], x[1], 2.1e5); });
    // The reload happens although this is not the first iteration, so loading depends on whether a
    // library is held and not on ITER_COUNT.
    eq::ELEM_LOOP.ITER_COUNT = 1;
    drv::STEP_RESET.reason = 0;
    const auto load = free_load({{8, 1, 10.0}});
    const auto u = iterative_solution(load);
    EXPECT_EQ(drv::STEP_RESET.reason, 0);
    expect_close(u, eqtest::dense_solve(dense_stiffness(), load), static_cast<std::size_t>(neq_), 1e-6);
}

// ---- The callbacks one by one ----

class Callbacks : public Iterative {
protected:
    // A pass's state as the step driver sets it before a call.
    void start_pass() {
        // Stands in for the solve up to the point where the library would begin calling back:
        // nodes numbered, cursors at the start, pass switched on. The callbacks can then be called
        // directly, in the order a test wants.
        eq::NUMBER_LIBRARY_NODES();
        eq::EBE_RESET_CURSORS();
        eq::PHASE_CODE = 1;
        eq::EQUATION_CONTROL.EBE_PASS_ON = 1;
        eq::PCG_BRIDGE.dof_count = eq::DOF_PER_NODE();
        eq::PCG_BRIDGE.rhs = drv::VECTORS.RHS_VEC;
    }
};

TEST_F(Callbacks, HeldDofsAreReportedAndTheirDiagonalIsRaised) {
    // A bar along x: its y and z terms are 0, and node 1 is held.
    set_nodes({{0, 0, 0}, {1, 0, 0}}, 3);
    for (int d = 1; d <= 3; ++d) fix(1, d);
    mock(2, [](const std::vector<Xyz>& x) { return scaled_bar(x[0], x[1], 10.0); });
    add_element(2, {1, 2});
    build(Storage::skyline);
    ready();
    start_pass();
    std::int32_t node = 0, dof = 0;
    // Starts at 7 so that the 0 checked below is known to have been written by the callback.
    double value = 7.0;
    for (int d = 1; d <= 3; ++d) {
        // Result 0 means that an entry was delivered, 1 that there are no more.
        ASSERT_EQ(eq::EBE_NEXT_FIXED(node, dof, value), 0);
        EXPECT_EQ(node, 1);
        EXPECT_EQ(dof, d);
        EXPECT_EQ(value, 0.0);
    }
    EXPECT_EQ(eq::EBE_NEXT_FIXED(node, dof, value), 1);
    EXPECT_EQ(eq::EBE_NEXT_FIXED(node, dof, value), 1) << "the end stays the end";

    std::int32_t element = 0, kind = 0, count = 0, per_node = 0, material = 0;
    std::array<std::int32_t, 32> list{}, nodes{};
    // Element 1 has 2 nodes with 3 DOFs each, which gives the order of 6 seen below.
    eq::EBE_NEXT_DOFS(element, kind, count, per_node, list.data(), material, nodes.data());
    EXPECT_EQ(element, 1);
    EXPECT_EQ(kind, 8);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(per_node, 3);
    EXPECT_EQ(list[2], 3);
    EXPECT_EQ(nodes[1], 2);
    std::int32_t order = 0;
    std::array<std::int32_t, 12> numbers{};
    // Room for an order of 12: 12 x 13 / 2 = 78 entries of an upper triangle.
    std::array<double, 78> packed{};
    std::array<double, 12> vector{};
    eq::EBE_NEXT_STIFF(element, order, numbers.data(), packed.data(), vector.data());
    ASSERT_EQ(order, 6);
    // Packed by columns, column i ends with its diagonal at i (i + 1) / 2 - 1: index 0 for i = 1
    // and 9 for i = 4.
    const auto diag = [&](int i) { return packed[static_cast<std::size_t>(i * (i + 1) / 2 - 1)]; };
    // Held as well, but it already has stiffness and is left as it is.
    EXPECT_EQ(diag(1), 10.0);
    EXPECT_EQ(diag(2), 1e-8) << "held, no stiffness: raised";
    EXPECT_EQ(diag(4), 10.0);
    EXPECT_EQ(diag(5), 0.0) << "free, no stiffness: left";
    EXPECT_EQ(packed[3 * 4 / 2 + 0], -10.0) << "entry (1, 4), upper triangle by columns";
    for (int i = 0; i < 6; ++i) EXPECT_EQ(numbers[static_cast<std::size_t>(i)], i + 1);
    // Past the last element nothing is written; asking again ends the run.
    element = -3;
    // This call only reports the end by leaving element untouched, which is why a value that no
    // element can have was put there.
    eq::EBE_NEXT_DOFS(element, kind, count, per_node, list.data(), material, nodes.data());
    EXPECT_EQ(element, -3);
    EXPECT_GE(drivertest::stop_reason([&] { eq::EBE_NEXT_DOFS(element, kind, count, per_node, list.data(), material, nodes.data()); }), 0);
    EXPECT_NE(report_text().find(" Error: Inconsistancy in Iterative Solver\n\n        Element Number exceeds the total existing\n passing 991 in GTONEL\n"),
              std::string::npos)
        << report_text();
}

TEST_F(Callbacks, LoadsAreTheNonZeroFreeEntriesAndEndAtOnceWhenThereAreNone) {
    make_tower(2);
    build(Storage::skyline);
    ready();
    start_pass();
    std::int32_t node = 0, dof = 0;
    double value = 0.0;
    // The right-hand side is still all zero, so the first call is already the end.
    EXPECT_EQ(eq::EBE_NEXT_LOAD(node, dof, value), 1);
    auto& rhs = drv::VECTORS.RHS_VEC;
    // Node 7 is set before node 5 on purpose: the loads come back in the order of the equations,
    // not in the order they were set.
    rhs[static_cast<std::size_t>(eq(7, 2) - 1)] = -4.0;
    rhs[static_cast<std::size_t>(eq(5, 3) - 1)] = 2.5;
    rhs[static_cast<std::size_t>(neq_)] = 9.0;  // a prescribed entry is no load
    // The first call ran to the end of the list, so the cursor has to go back before the new
    // entries can be found.
    eq::EBE_RESET_CURSORS();
    ASSERT_EQ(eq::EBE_NEXT_LOAD(node, dof, value), 0);
    EXPECT_EQ(std::tie(node, dof), std::make_tuple(5, 3));
    EXPECT_EQ(value, 2.5);
    ASSERT_EQ(eq::EBE_NEXT_LOAD(node, dof, value), 0);
    EXPECT_EQ(std::tie(node, dof), std::make_tuple(7, 2));
    EXPECT_EQ(value, -4.0);
    EXPECT_EQ(eq::EBE_NEXT_LOAD(node, dof, value), 1);
}

TEST_F(Callbacks, ConstraintConstantIsUnscaledWithoutACurveAndZeroInLaterIterations) {
    make_tower(2);
    const int inputs = static_cast<int>(elements_.size());
    add_generated(24, {6, 8}, {2.0f}, 2);
    add_generated(28, {5, 6, 7}, {1.0f, 2.0f, 3.0f, 0.5f, -1.5f, 2.0f, 0.25f, 0.0f}, 3);
    add_generated(28, {5, 8}, {1.0f, 1.0f, 1.0f, 1.0f, 0.75f, 4.0f}, 3);  // on curve 4
    modeldb::MODEL_TABLES.ELEM_MAX_INPUT = inputs;
    auto& counts = solver::connectors::CONSTRAINT_COUNTS;
    counts.links = 1;
    counts.equations = 2;
    build(Storage::skyline);
    ready();
    start_pass();
    std::int32_t count = 0, per = 0, number = 0;
    std::array<std::int32_t, 3> item{};
    eq::EBE_LINK_COUNT(count, per);
    EXPECT_EQ(std::tie(count, per), std::make_tuple(1, 2));
    // The result is the number of nodes in the link and 0 at the end. The item holds the two nodes
    // and then the DOF they share, here y.
    ASSERT_EQ(eq::EBE_NEXT_LINK(number, item.data()), 2);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(item, (std::array<std::int32_t, 3>{6, 8, 2}));
    EXPECT_EQ(eq::EBE_NEXT_LINK(number, item.data()), 0);

    std::int32_t limit = 0;
    // At most 10 terms, and one more value because the constant follows the last coefficient: at
    // index 3 after three terms, at index 2 after two.
    std::array<std::int32_t, 10> codes{};
    std::array<double, 11> values{};
    eq::EBE_CONSTR_COUNT(count, limit);
    EXPECT_EQ(std::tie(count, limit), std::make_tuple(2, 10));
    ASSERT_EQ(eq::EBE_NEXT_CONSTRAINT(number, codes.data(), values.data()), 3);
    EXPECT_EQ(number, 1);
    // Node and DOF share one number, DOF + 32 x node: 161 for x of node 5, 194 for y of node 6.
    EXPECT_EQ(codes[0], 1 + 32 * 5);
    EXPECT_EQ(codes[1], 2 + 32 * 6);
    EXPECT_EQ(codes[2], 3 + 32 * 7);
    EXPECT_EQ(values[0], 0.5);
    EXPECT_EQ(values[1], -1.5);
    EXPECT_EQ(values[2], 2.0);
    EXPECT_EQ(values[3], 0.25) << "no time curve: the constant as it stands";
    ASSERT_EQ(eq::EBE_NEXT_CONSTRAINT(number, codes.data(), values.data()), 2);
    EXPECT_EQ(values[2], 0.0) << "the factor of an undefined curve is 0";
    EXPECT_EQ(eq::EBE_NEXT_CONSTRAINT(number, codes.data(), values.data()), 0);

    eq::ELEM_LOOP.ITER_COUNT = 1;
    // Asking for the count starts the list again. The call before it had reached the end, and the
    // next one delivers the first equation once more.
    eq::EBE_CONSTR_COUNT(count, limit);
    ASSERT_EQ(eq::EBE_NEXT_CONSTRAINT(number, codes.data(), values.data()), 3);
    EXPECT_EQ(values[3], 0.0) << "later iterations correct around the constant";
}

TEST_F(Callbacks, ServicesMessagesAndTheProblemPath) {
    double big = 0.0;
    eq::EBE_BIG_NUMBER(big);
    EXPECT_EQ(big, std::ldexp(1.0, 100));
    std::int32_t v = 17, w = 0;
    EXPECT_EQ(eq::EBE_IDENTITY_A(v), 17);
    EXPECT_EQ(eq::EBE_IDENTITY_B(v), 17);
    EXPECT_EQ(eq::EBE_ONE(w), 0);
    EXPECT_EQ(w, 1);
    std::int32_t code = 4, ignored = 0, length = 5;
    drv::STEP_RESET.reason = 0;
    // A plain message leaves the step alone, while the fatal one below sets reason 5.
    eq::EBE_MESSAGE("hello", ignored, length);
    EXPECT_EQ(drv::STEP_RESET.reason, 0);
    eq::EBE_FATAL(code, "broken", ignored, length);
    EXPECT_EQ(drv::STEP_RESET.reason, 5);
    // Callback 9 through the registered table.
    const auto table = eq::ebe_callback_table();
    ASSERT_EQ(table.size(), 15u);
    // The table holds bare pointers, so the order of its entries and the signature assumed here
    // must agree with the bridge. Callback 9 has index 8.
    const auto path = reinterpret_cast<char16_t* (*)()>(table[8]);
    const char16_t* first = path();
    std::u16string expected;
    int one = 0, n = 0;
    common::CopyProblemPath(expected, one, n);
    EXPECT_EQ(std::u16string(first), expected);
    EXPECT_TRUE(eq::PCG_BRIDGE.path_handed);
}

TEST_F(Callbacks, DynamicTermsMakeTheEffectiveMatrix) {
    set_nodes({{0, 0, 0}, {2, 0, 0}}, 3);
    for (int d = 1; d <= 3; ++d) fix(1, d);
    // The element leaves lumped masses besides its stiffness.
    eq::set_element_routine(2, [](std::span<std::int32_t> diag, std::span<double>) {
        // The full matrix is repacked into the upper triangle that ASM_KBLOCK takes; packed_index
        // maps the 1-based pair (i, j) with j >= i.
        const std::vector<double> full = scaled_bar({0, 0, 0}, {2, 0, 0}, 8.0);
        std::vector<double> k(eq::packed_size(6));
        for (int i = 1; i <= 6; ++i)
            for (int j = i; j <= 6; ++j) k[eq::packed_index(i, j, 6)] = full[static_cast<std::size_t>((i - 1) * 6 + j - 1)];
        const std::vector<std::int32_t> lm(6, 0);
        eq::ASM_KBLOCK(diag, k, lm, 6);
        // The masses 0.5, 1.5 up to 5.5 all differ, so a mass put on the wrong DOF would show.
        for (std::size_t i = 0; i < 6; ++i) eq::ELEM_BUFFERS.ELEM_MASS[i] = 0.5 + static_cast<double>(i);
    });
    add_element(2, {1, 2});
    build(Storage::skyline);
    ready();
    drv::RUN_SIZES.ANALYSIS_KIND = 5;
    auto& st = drv::STEP_STATE;
    st.c[0] = 100.0;
    st.c[1] = 20.0;
    drv::LOAD_STEP_CTL.RAYLEIGH_K = 0.01;
    drv::LOAD_STEP_CTL.RAYLEIGH_M = 0.5;
    start_pass();
    std::int32_t element = 0, kind = 0, count = 0, per = 0, material = 0, order = 0;
    std::array<std::int32_t, 32> list{}, nodes{}, numbers{};
    std::array<double, 78> packed{};
    std::array<double, 12> vector{};
    eq::EBE_NEXT_DOFS(element, kind, count, per, list.data(), material, nodes.data());
    eq::EBE_NEXT_STIFF(element, order, numbers.data(), packed.data(), vector.data());
    ASSERT_EQ(order, 6);
    // The effective matrix is (1 + RAYLEIGH_K c1) K + (c0 + RAYLEIGH_M c1) M, so K is scaled by
    // 1.2 and the masses by 110. Entry (1, 1) becomes 4.8 + 55 = 59.8, and entry (2, 2), without
    // stiffness, 1.5 x 110 = 165.
    const double scale = 1.0 + 0.01 * 20.0, mass = 100.0 + 0.5 * 20.0;
    EXPECT_NEAR(packed[0], 4.0 * scale + 0.5 * mass, 1e-12);        // (1, 1): k = EA / L = 4
    EXPECT_NEAR(packed[3 * 4 / 2], -4.0 * scale, 1e-12);            // (1, 4)
    EXPECT_NEAR(packed[4 * 5 / 2 - 1 + 0], 4.0 * scale + 3.5 * mass, 1e-12);  // (4, 4)
    EXPECT_NEAR(packed[2 * 3 / 2 - 1 + 0], 1.5 * mass, 1e-12);       // (2, 2): mass only
}

TEST_F(Callbacks, DamperMatrixActsOnItsDirectionOnly) {
    set_nodes({{0, 0, 0}, {1, 0, 0}}, 3);
    build(Storage::skyline);
    ready();
    eq::ITER_MODE() = 1;
    drv::LOAD_STEP_CTL.dampers = 1;
    drv::LOAD_STEP_CTL.RAYLEIGH_K = 0.0;
    eq::PHASE_CODE = 1;
    // One damper record: (3 x 1, 1 entry, nodes 1 and 2, C = (0, 0, 5)).
    auto& buf = eq::ELEM_LOOP.elm_buffer;
    // The buffer holds 4-byte integers. The coefficients are reals in the same words, so their
    // bytes are copied; an assignment would convert 5.0 to the integer 5.
    buf.assign(16, 0);
    buf[0] = 3;
    buf[1] = 1;
    buf[2] = 1;
    buf[3] = 2;
    const float c[3] = {0.0f, 0.0f, 5.0f};
    std::memcpy(&buf[4], c, sizeof c);
    auto& types = eq::ELM_RECORD_TYPES;
    types.types = {17};
    // One record, numbered from 1, is both the first and the last damper.
    types.first_damper_record = types.last_damper_record = 1;
    // The damping velocity: c4 times the velocities (c = 1 without RAYLEIGH_K).
    drv::STEP_STATE.c[4] = 2.0;
    auto& v = drv::VECTORS;
    v.VEL_ACC[static_cast<std::size_t>(eq(1, 3) - 1)] = 0.25f;
    v.VEL_ACC[static_cast<std::size_t>(eq(2, 3) - 1)] = -0.75f;
    v.VEL_ACC[static_cast<std::size_t>(eq(2, 1) - 1)] = 9.0f;  // across the damper: no force
    std::vector<double> force(static_cast<std::size_t>(vec_len_), 0.0);
    eq::EBE_INIT_COUNTERS(force);
    const auto& m = eq::ELEM_BUFFERS.ELEM_MATRIX;
    EXPECT_EQ(eq::ELEM_BUFFERS.ELEM_ORDER, 6);
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= i; ++j) {
            // The loop names the column i first. C couples the z DOFs 3 and 6 as a spring would: 5
            // on both diagonals and -5 between them, found at 6 x 5 / 2 + 3 - 1 = 17.
            const double expected = (i == 3 && j == 3) || (i == 6 && j == 6) ? 5.0 : (i == 6 && j == 3) ? -5.0 : 0.0;
            EXPECT_EQ(m[static_cast<std::size_t>(i * (i - 1) / 2 + j - 1)], expected) << "(" << j << ", " << i << ")";
        }
    // F = C v: 5 (v1z - v2z) 2 at node 1 z, the opposite at node 2 z.
    const double dv = 2.0 * (0.25 - -0.75);
    EXPECT_NEAR(force[static_cast<std::size_t>(eq(1, 3) - 1)], 5.0 * dv, 1e-12);
    EXPECT_NEAR(force[static_cast<std::size_t>(eq(2, 3) - 1)], -5.0 * dv, 1e-12);
    EXPECT_EQ(force[static_cast<std::size_t>(eq(2, 1) - 1)], 0.0);
    // A damper without coefficients is left out.
    std::memset(&buf[4], 0, 3 * sizeof(float));
    // Cleared so that the forces of the first call cannot be taken for a result of the second.
    std::fill(force.begin(), force.end(), 0.0);
    eq::EBE_INIT_COUNTERS(force);
    EXPECT_TRUE(std::all_of(force.begin(), force.end(), [](double f) { return f == 0.0; }));
}

// ---- Node angles ----

using Matrix = std::array<double, 9>;
Matrix multiply(const Matrix& a, const Matrix& b) {
    // Starts at zero because the loop adds into it. Both factors and the product are stored row by
    // row.
    Matrix c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[static_cast<std::size_t>(3 * i + j)] += a[static_cast<std::size_t>(3 * i + k)] * b[static_cast<std::size_t>(3 * k + j)];
    return c;
}
// Rz(gamma) Rx(beta) Ry(alpha), angles in degrees.
Matrix turned(double gamma, double beta, double alpha, double pi) {
    // The product works from right to left: first alpha about y, then beta about x, then gamma
    // about z. pi is a parameter so that angles can be turned back with another precision of pi
    // than the one used to build the wanted matrix.
    const double g = gamma * pi / 180.0, b = beta * pi / 180.0, a = alpha * pi / 180.0;
    const Matrix rz{std::cos(g), -std::sin(g), 0, std::sin(g), std::cos(g), 0, 0, 0, 1};
    const Matrix rx{1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b)};
    const Matrix ry{std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
    return multiply(rz, multiply(rx, ry));
}

// One turn in degrees, and whether angles are expected for it. None are stored for the identity,
// nor for beta = 90 or -90: there the turns about z and y act about the same line, and only gamma
// + alpha or gamma - alpha is determined.
struct AngleCase {
    const char* name;
    double gamma, beta, alpha;
    bool stored;
};

class NodeAngles : public Iterative, public ::testing::WithParamInterface<AngleCase> {};

TEST_P(NodeAngles, RecoverTheTurnOfTheLocalAxes) {
    set_nodes({{0, 0, 0}, {1, 2, 3}}, 3);
    const AngleCase& c = GetParam();
    auto& cs = modeldb::CSYS_TABLE;
    cs.systems.resize(1);
    cs.systems[0] = {1, turned(c.gamma, c.beta, c.alpha, std::numbers::pi), {0, 0, 0}};
    cs.highest = cs.count = 1;
    auto& r = modeldb::RESTRAINT_TABLE;
    r.node_entry = {0, 1};
    r.entries = {{2, 0, 1}};
    r.count = 1;
    // ready() is not called here, so the DOFs per node are set by hand. The numbering of the nodes
    // computes the angles, and neither elements nor build() are needed.
    r.ndof = 3;
    eq::NUMBER_LIBRARY_NODES();
    const auto& a = eq::PCG_BRIDGE.NODE_ANGLES;
    // Two nodes with three angles: gamma of nodes 1 and 2, then beta, then alpha. Node 2 is
    // therefore at 1, 3 and 5.
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(a[2], 0.0);
    EXPECT_EQ(a[4], 0.0);
    if (!c.stored) {
        EXPECT_EQ(a[1], 0.0);
        EXPECT_EQ(a[3], 0.0);
        EXPECT_EQ(a[5], 0.0);
        return;
    }
    // The stored triple (first gamma, second beta, third alpha) turns the
    // axes as the system does; the angle sets that give one turn are equal.
    const double pi4 = double(3.14159265358979f);
    // Compares the matrices and not the angles, since different triples can describe the same
    // turn.
    const Matrix back = turned(a[1], a[3], a[5], pi4);
    const Matrix want = turned(c.gamma, c.beta, c.alpha, std::numbers::pi);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(back[k], want[k], 1e-6) << "entry " << k;
}

// The first three cases cover a turn about one axis, a general one and one with large angles of
// both signs; the last three must store nothing.
INSTANTIATE_TEST_SUITE_P(Cases, NodeAngles,
                         ::testing::Values(AngleCase{"AboutZ", 30, 0, 0, true}, AngleCase{"General", 20, 35, -50, true},
                                           AngleCase{"Another", -130, -60, 170, true},
                                           AngleCase{"Identity", 0, 0, 0, false},
                                           AngleCase{"PoleUp", 10, 90, 0, false},
                                           AngleCase{"PoleDown", 0, -90, 40, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
