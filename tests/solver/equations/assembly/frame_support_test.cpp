// The reference frame of planar elements, and the element support services:
// ranges, sorted lists, the zero-load warning, element layouts, records of
// the run files, and the model growing while the run goes.
#include <gtest/gtest.h>

#include <cmath>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/run_stop.h"
#include "equation_fixture.h"
#include "modeldb/element_library.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/run_files.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/transforms/plane_frame.h"
#include "solver/shell/catalogue.h"
#include "solver/shell/window_state.h"

namespace {

namespace eq = solver::equations;
namespace drv = solver::driver;

// A frame turned 30 degrees about x and shifted: the rows of C are the
// local axes; local = C global + t.
void set_frame(std::int32_t kind) {
    const double a = std::acos(-1.0) / 6;
    auto& f = eq::FRAME_STATE;
    f.FRAME_AXES = {1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)};
    f.FRAME_SHIFT = {0.5, -1.5};
    eq::ELEM_LOOP.PLANE_DOF_KIND = kind;
    eq::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT = 2;
}

class Frame : public eqtest::EquationFixture {};

// Third components all zero keep kind 0 and drop every third entry; a
// flagged third component gives kind 1 (2 with a frame system).
TEST_F(Frame, ModeFromTheComponentLists) {
    std::vector<std::int32_t> codes{1, 2, 3, 4, 5, 6}, flags{1, 1, 0, 1, 1, 0};
    std::int32_t n = 6;
    eq::FRAME_MODE(codes, flags, n);
    EXPECT_EQ(eq::ELEM_LOOP.PLANE_DOF_KIND, 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::vector<std::int32_t>(codes.begin(), codes.begin() + 4), (std::vector<std::int32_t>{1, 2, 4, 5}));
    for (const int frame : {0, 7}) {
        modeldb::ANALYSIS_CONTROL.frame_option = frame;
        codes = {1, 2, 3, 4, 5, 6};
        flags = {1, 1, 0, 1, 1, 1};
        n = 6;
        eq::FRAME_MODE(codes, flags, n);
        EXPECT_EQ(eq::ELEM_LOOP.PLANE_DOF_KIND, frame > 0 ? 2 : 1);
        EXPECT_EQ(n, 6);
        EXPECT_EQ(eq::FRAME_STATE.component_count, 3);
    }
    codes = {1, 2};
    flags = {1, 1};
    n = 2;
    eq::ELEM_LOOP.PLANE_DOF_KIND = 1;
    eq::FRAME_MODE(codes, flags, n);
    EXPECT_EQ(eq::ELEM_LOOP.PLANE_DOF_KIND, 0);
}

// Kind 1 (out-of-plane components, no frame system) maps nothing; a frame
// that cannot be fetched ends the run.
TEST_F(Frame, WithoutAFrameSystemNothingIsMapped) {
    set_frame(1);
    std::vector<double> v{1, 2, 3, 4, 5, 6};
    eq::FRAME_VEC(v, 2);
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    eq::FRAME_STEP(1);  // kind 1: no frame to build
    eq::ELEM_LOOP.PLANE_DOF_KIND = 2;
    eq::FRAME_STATE.FRAME_CSYS = 7;  // a system the model does not define
    EXPECT_THROW(eq::FRAME_STEP(1), common::RunStop);
}

// Points go to local in-plane coordinates, vectors to the plane and back.
TEST_F(Frame, PointsAndVectorsOfTheNodes) {
    set_frame(2);
    const auto& f = eq::FRAME_STATE;
    const std::vector<double> spatial{1.0, 2.0, 3.0, -1.0, 0.5, 0.25};
    std::vector<double> planar(4, 0.0);
    eq::FRAME_PTS(spatial, planar);
    for (int a = 0; a < 2; ++a)
        for (int i = 0; i < 2; ++i) {
            double local = f.FRAME_SHIFT[static_cast<std::size_t>(i)];
            for (int k = 0; k < 3; ++k) local += f.FRAME_AXES[static_cast<std::size_t>(3 * i + k)] * spatial[static_cast<std::size_t>(3 * a + k)];
            EXPECT_NEAR(planar[static_cast<std::size_t>(2 * a + i)], local, 1e-15);
        }
    // Planar (x, y) to x a1 + y a2 and back.
    std::vector<double> p{0.3, -0.4, 1.0, 2.0}, s(6, 0.0), back(4, 0.0);
    eq::FRAME_NODES(s, p, 2);
    eq::FRAME_NODES(s, back, 1);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(back[i], p[i], 1e-15);
    EXPECT_NEAR(s[2], 0.3 * 0 + -0.4 * f.FRAME_AXES[5], 1e-15);
    // Without a frame: z dropped, and 0 appended back.
    eq::ELEM_LOOP.PLANE_DOF_KIND = 0;
    eq::FRAME_PTS(spatial, planar);
    EXPECT_EQ(planar, (std::vector<double>{1.0, 2.0, -1.0, 0.5}));
    eq::FRAME_NODES(s, p, 2);
    EXPECT_EQ(s, (std::vector<double>{0.3, -0.4, 0.0, 1.0, 2.0, 0.0}));
}

// The component matrices turn planar stresses (strains) with the tensor
// rule: against R s R^T with the planar tensor's out-of-plane shears 0.
TEST_F(Frame, ComponentMatricesAreTheTensorRotation) {
    const double a = 0.7, b = 0.3;
    // R = Rz(a) Rx(b), row by row.
    const double rz[9] = {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
    const double rx[9] = {1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b)};
    std::vector<double> r(9, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[static_cast<std::size_t>(3 * i + j)] += rz[3 * i + k] * rx[3 * k + j];
    const double planar[4] = {3.0, -1.0, 0.5, 2.0};  // xx, yy, xy, zz
    for (const int form : {0, 1}) {
        const double shear = form == 1 ? 0.5 : 1.0;  // strains carry engineering shears
        const double s[3][3] = {{planar[0], shear * planar[2], 0}, {shear * planar[2], planar[1], 0}, {0, 0, planar[3]}};
        double g[3][3] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int p = 0; p < 3; ++p)
                    for (int q = 0; q < 3; ++q) g[i][j] += r[static_cast<std::size_t>(3 * i + p)] * s[p][q] * r[static_cast<std::size_t>(3 * j + q)];
        const double out_shear = form == 1 ? 2.0 : 1.0;
        const double expected[6] = {g[0][0], g[1][1], g[2][2], out_shear * g[0][1], out_shear * g[0][2], out_shear * g[1][2]};
        std::vector<double> t(24, 0.0);
        eq::FRAME_TMAT(r, form, t);
        for (int i = 0; i < 6; ++i) {
            double v = 0.0;
            for (int c = 0; c < 4; ++c) v += t[static_cast<std::size_t>(6 * c + i)] * planar[c];
            EXPECT_NEAR(v, expected[i], 1e-14) << "form " << form << " component " << i;
        }
    }
}

// The expanded matrix of a planar element acts on in-plane motions as the
// planar matrix does and holds the out-of-plane direction by 1e10.
TEST_F(Frame, ExpandedMatrixOfAPlanarElement) {
    // A planar bar along local x between two nodes (2 DOFs per node).
    const double k = 5.0;
    const std::vector<double> planar{k, 0, -k, 0, 0, 0, 0, 0, -k, 0, k, 0, 0, 0, 0, 0};
    for (const int kind : {0, 2}) {
        set_frame(kind);
        std::vector<double> big(36, -1.0);
        ASSERT_EQ(eq::FRAME_MAT(planar, 4, 4, big, 6), 6);
        const auto axis = [&](int a, int c) {
            if (kind == 0) return a == c ? 1.0 : 0.0;
            return eq::FRAME_STATE.FRAME_AXES[static_cast<std::size_t>(3 * a + c)];
        };
        // In-plane motion: node 2 moves by 1 along a1, node 1 by 0.5 along a2.
        std::vector<double> u(6, 0.0);
        for (int c = 0; c < 3; ++c) {
            u[static_cast<std::size_t>(3 + c)] = axis(0, c);
            u[static_cast<std::size_t>(c)] = 0.5 * axis(1, c);
        }
        std::vector<double> f(6, 0.0);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) f[static_cast<std::size_t>(i)] += big[static_cast<std::size_t>(6 * j + i)] * u[static_cast<std::size_t>(j)];
        // The planar forces: node 1 -k along a1, node 2 +k along a1.
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(f[static_cast<std::size_t>(c)], -k * axis(0, c), 1e-6) << kind;
            EXPECT_NEAR(f[static_cast<std::size_t>(3 + c)], k * axis(0, c), 1e-6) << kind;
        }
        // Out-of-plane motion of node 1 along a3 meets the 1e10 spring.
        for (int i = 0; i < 3; ++i) {
            double v = 0.0;
            for (int j = 0; j < 3; ++j) v += big[static_cast<std::size_t>(6 * j + i)] * axis(2, j);
            EXPECT_NEAR(v, 1e10 * axis(2, i), 1e-3) << kind;
        }
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) EXPECT_EQ(big[static_cast<std::size_t>(6 * j + i)], big[static_cast<std::size_t>(6 * i + j)]);
    }
}

TEST_F(Frame, TensorTurnedOnlyWithTheSwitch) {
    std::array<float, 9> t{1, 2, 3, 4, 5, 6, 7, 8, 9};
    eq::FRAME_STATE.FRAME_TENSOR.fill(-3.0);
    eq::FRAME_STATE.fetched = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0};  // C row by row
    eq::FRAME_TENS(0, t);
    EXPECT_EQ(t, (std::array<float, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(eq::FRAME_STATE.FRAME_TENSOR[0], -3.0);
    eq::FRAME_TENS(1, t);
    EXPECT_EQ(t, (std::array<float, 9>{4, 5, 6, -1, -2, -3, 7, 8, 9}));
    EXPECT_EQ(eq::FRAME_STATE.FRAME_TENSOR[3], -1.0);
}

class Support : public eqtest::EquationFixture {};

TEST_F(Support, RangesSortsAndTheZeroLoadWarning) {
    EXPECT_EQ(eq::IN_RANGES(12345), -1);  // no ranges: every number
    eq::RANGE_LIST.pairs = {3, 5, 10, 10};
    eq::RANGE_LIST.RANGE_COUNT = 2;
    for (const auto& [number, inside] : std::vector<std::pair<int, int>>{{2, 0}, {3, -1}, {5, -1}, {6, 0}, {10, -1}, {11, 0}})
        EXPECT_EQ(eq::IN_RANGES(number), inside) << number;
    eq::RANGE_LIST.RANGE_COUNT = -1;
    EXPECT_EQ(eq::IN_RANGES(4), 0);

    std::vector<std::int32_t> list{3, 1, 3, 2};
    EXPECT_EQ(eq::SORT_UNIQUE(list, 4), 3);
    EXPECT_EQ(std::vector<std::int32_t>(list.begin(), list.begin() + 3), (std::vector<std::int32_t>{1, 2, 3}));

    const auto warnings = [] { return solver::shell::WINDOW_STATE.warning_count; };
    const int before = warnings();
    eq::ZERO_DIAG(std::vector<double>{0, 0, 0}, 3);
    EXPECT_EQ(warnings(), before + 1);
    eq::ZERO_DIAG(std::vector<double>{0, 0, 1e-300}, 3);
    EXPECT_EQ(warnings(), before + 1);
    eq::ZERO_DIAG(std::vector<double>{0, std::nan(""), 0}, 3);
    EXPECT_EQ(warnings(), before + 1);
    eq::ZERO_DIAG(std::vector<double>{1.0}, 0);
    EXPECT_EQ(warnings(), before + 2);
}

// Node count, node flags, DOF count and integration rule by type code and
// node-pattern words.
TEST_F(Support, ElementLayouts) {
    struct Case {
        std::int32_t type, p1, p2, option;
        std::int32_t nodes, dofs, rule;
    } cases[] = {
        {6, 0, 0, 1, 8, 24, 2},           {6, 1111111111, 11, 1, 20, 60, 3},  {6, 1111111111, 11, 0, 20, 60, 2},
        {8, 0, 0, 1, 4, 8, 2},            {8, 1010, 0, 1, 6, 12, 3},          {22, 0, 0, 2, 3, 6, 1},
        {22, 111, 0, 2, 6, 12, 6},        {22, 111, 0, 1, 6, 12, 3},          {23, 0, 0, 0, 4, 12, 1},
        {23, 111111, 0, 0, 10, 30, 4},    {23, 111111, 0, 2, 10, 30, 16},     {23, 1, 0, 2, 5, 15, 4},
        {32, 11, 1, 0, 3, 9, 2},
    };
    for (const auto& c : cases) {
        std::int32_t rule = -1;
        eq::ELEM_LAYOUT(c.p1, c.p2, c.type, rule, c.option);
        EXPECT_EQ(eq::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT, c.nodes) << c.type << " " << c.p1;
        EXPECT_EQ(eq::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT, c.dofs) << c.type << " " << c.p1;
        EXPECT_EQ(rule, c.rule) << c.type << " " << c.p1;
    }
    std::int32_t plane_rule = 0;
    eq::ELEM_LAYOUT(101, 0, 8, plane_rule, 0);
    EXPECT_EQ(eq::ELEM_LAYOUT_WORDS.ELEM_NODE_PRESENT[0], -1);
    EXPECT_EQ(eq::ELEM_LAYOUT_WORDS.ELEM_NODE_PRESENT[1], 0);
    EXPECT_EQ(eq::ELEM_LAYOUT_WORDS.ELEM_NODE_PRESENT[2], -1);
    // Type 34 keeps the node count left by the call before.
    std::int32_t rule = 0;
    eq::ELEM_LAYOUT(0, 0, 34, rule, 0);
    EXPECT_EQ(eq::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT, 6);
    EXPECT_EQ(eq::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT, 36);
    // Other codes leave the words as they are.
    eq::ELEM_LAYOUT(0, 0, 2, rule, 0);
    EXPECT_EQ(eq::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT, 36);
}

// Records of the damping scratch file, the equation numbers of ".IDA" and a
// framed sequential record round trip.
TEST_F(Support, RunFileRecords) {
    std::int32_t unit = 0, status = 1;
    common::UNIT_CREATE(".SDM", 'B', unit, status);
    ASSERT_EQ(status, 0);
    drv::RUN_FILE_SLOTS.sdm = unit;
    const std::vector<double> r1{1, 2, 3}, r2{4, 5, 6};
    eq::SDM_WRITE(r2, 2, 3);
    eq::SDM_WRITE(r1, 1, 3);
    std::vector<double> back(3, 0.0);
    eq::VEC_READ3(back, 2, 3);
    EXPECT_EQ(back, r2);
    EXPECT_EQ(std::filesystem::file_size(dir() / "prob.SDM"), 48u);

    modeldb::NODE_ARRAYS.NODE_COUNT = 2;
    eq::WRITE_IDA(std::vector<std::int32_t>{1, 2, 0, 0, 0, 0, 3, -4, 5, 0, 0, 7});
    const auto bytes = read_bytes("prob.IDA");
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(common::get_i32(&bytes[28]), -4);
    EXPECT_EQ(common::get_i32(&bytes[44]), 7);

    common::UNIT_CREATE(".SEQ", 'B', unit, status);
    ASSERT_EQ(status, 0);
    std::vector<std::int32_t> data{10, 20, 30};
    ASSERT_TRUE(eq::VEC_SEQIO(3, 1, unit, data));
    ASSERT_TRUE(eq::VEC_SEQIO(0, 1, unit, data));
    const auto seq = read_bytes("prob.SEQ");
    ASSERT_EQ(seq.size(), 24u + 12u);
    EXPECT_EQ(common::get_i32(&seq[0]), 16);   // the frame: 4 + 12 bytes
    EXPECT_EQ(common::get_i32(&seq[4]), 12);   // the byte count
    EXPECT_EQ(common::get_i32(&seq[20]), 16);
    common::UNIT_REWIND(unit);
    std::vector<std::int32_t> in(3, 0);
    ASSERT_TRUE(eq::VEC_SEQIO(3, 2, unit, in));
    EXPECT_EQ(in, data);
    common::UNIT_CLOSE(unit);
}

// Elements, real-constant sets and data lists appended while the run goes.
TEST_F(Support, ModelGrowsDuringTheRun) {
    eqtest::Xyz o{0, 0, 0};
    set_nodes({o, o, o, o}, 3);
    add_element(6, {1, 2, 3});
    auto& m = modeldb::MODEL_TABLES;
    m.rc_start = {1, 3};
    m.rc_values = {0.5f, 0.25f};
    m.RC_SET_COUNT = 1;
    auto& cur = solver::elements::CUR_GROUP;
    cur.R = {7.0f, 8.0f, 9.0f};
    cur.R_count = 3;
    eq::ADD_RCSET();
    EXPECT_EQ(m.RC_SET_COUNT, 2);
    EXPECT_EQ(m.GEN_RC_COUNT, 1);
    EXPECT_EQ(cur.rc_set, 2);
    EXPECT_EQ(std::vector<float>(m.rc_values_of(2).begin(), m.rc_values_of(2).end()), (std::vector<float>{7.0f, 8.0f, 9.0f}));

    modeldb::ELEM_ID_TABLE.words[44] = 6;  // library 45 is type 6
    cur.library = 45;
    cur.group = 3;
    cur.material_set = 2;
    cur.csys = 4;
    auto& loop = eq::ELEM_LOOP;
    loop.node_count = 2;
    loop.nodes[0] = 4;
    loop.nodes[1] = 2;
    eq::ADD_EGROUP();
    EXPECT_EQ(m.ELEM_MAX, 2);
    EXPECT_EQ(m.ELEM_TOTAL, 2);
    EXPECT_EQ(m.type_code[1], 6);
    EXPECT_EQ(m.group[1], 3);
    EXPECT_EQ(m.rc_set[1], 2);
    EXPECT_EQ(m.csys[1], 4);
    EXPECT_EQ(std::vector<std::int32_t>(m.nodes_of(2).begin(), m.nodes_of(2).end()), (std::vector<std::int32_t>{4, 2}));
    EXPECT_EQ(std::vector<std::int32_t>(m.nodes_of(1).begin(), m.nodes_of(1).end()), (std::vector<std::int32_t>{1, 2, 3}));
    // The new element is seen by the next element pass.
    int seen = 0;
    eq::set_element_routine(6, [&](auto, auto) { ++seen; });
    eq::element_pass(3, {}, {});
    EXPECT_EQ(seen, 2);

    eq::ADD_LIST(std::vector<float>{1.5f, 2.5f}, 2);
    eq::ADD_LIST(std::vector<float>{3.5f}, 1);
    EXPECT_EQ(eq::ELEM_DATA_LIST.LIST_CURSOR, 2);
    eq::element_pass(3, {}, {});  // a pass starts reading from the first entry
    std::vector<double> values(4, 0.0);
    std::int32_t count = 0;
    eq::NEXT_LIST(values, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[1], 2.5);
    eq::NEXT_LIST(values, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(values[0], 3.5);
    eq::NEXT_LIST(values, count);
    EXPECT_EQ(count, 0);
}

} // namespace
