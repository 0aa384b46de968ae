// Trusses and springs through their group routines on small models built in
// memory: element matrices against the closed forms, a two-bar truss and a
// spring chain solved against statics, the printed tables, the elastic-plastic
// bar, and the input errors that end a run.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/spring_element.h"
#include "solver/elements/structural/truss_element.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/driver/work_arrays.h"
#include "solver/driver/main_program.h"
#include "solver/driver/run_files.h"
#include "solver/driver/solution_control.h"
#include "solver/driver/input_setup.h"
#include "common/file_units.h"
#include "tests/support/run_program.h"
#include <chrono>
#include <filesystem>
#include "solver/materials/property_tables.h"
#include "tests/solver/elements/continuum/solid_model.h"

using namespace solver;
using namespace solver::elements;

namespace {

constexpr double E = 2.0e5, A = 3.0;

class TrussSpring : public soltest::SolidFixture {
protected:
    // Group 1 with words 2..9 (library word stays that of the fixture; the
    // element type code selects the routine).
    void group(std::array<std::int32_t, 8> words) { set_group(1, words); }
    bool has(const std::string& part) const { return report().find(part) != std::string::npos; }
    template <class F>
    int stops(F&& f) {
        const int reason = drivertest::stop_reason(std::forward<F>(f));
        driver::open_report();
        return reason;
    }
    // History files for n elements (plastic states in directory section 1).
    void prepare_history(std::int32_t n) {
        auto& su = driver::SETUP_STATE;
        su.element_state = true;
        su.word8_count = 1;
        su.plastic = 1;
        driver::SIZE_NP1(n);
        for (auto [ext, slot] : {std::pair{".NP2", &driver::RUN_FILE_SLOTS.np2}, std::pair{".NP3", &driver::RUN_FILE_SLOTS.np3}}) {
            std::int32_t unit = 0, status = 1;
            common::UNIT_CREATE(ext, 'B', unit, status);
            ASSERT_EQ(status, 0);
            *slot = unit;
        }
    }
    // The kinematic share of hardening of material set m.
    static void set_kinematic_share(std::int32_t m, double value) {
        auto& t = driver::MATERIAL_TABLES;
        t.columns[static_cast<std::size_t>(driver::MAT_LAST_SCALAR) * static_cast<std::size_t>(t.n + 1) +
                  static_cast<std::size_t>(m - 1)] = value;
    }
    // A stiffness pass over element 1 at iteration `iteration` of global
    // step `step` (increments dt, the previous one too, when dt > 0) with
    // the one displacement `value` at equation `dof` (from 0) of `dofs`
    // equations; returns the element matrix.
    std::vector<double> at_step(std::int32_t step, std::int32_t iteration, std::size_t dofs, std::size_t dof, double value,
                                double dt = 0) {
        driver::STEP_STATE.global_step = step;
        if (dt > 0) {
            driver::STEP_STATE.dt = dt;
            driver::STEP_LIMITS.prev_increment = dt;
        }
        equations::ELEM_LOOP.ITER_COUNT = iteration;
        std::vector<double> u(dofs, 0.0);
        u[dof] = value;
        set_displacements(u);
        return matrix_of(1);
    }
    // A viscoelastic bar of length 10 (material option 8, set 1) with its
    // history prepared; its Prony terms follow with prony_term.
    void viscoelastic_bar() {
        group({0, 0, 0, 0, 8});
        set_material(1, {E, 0.3});
        const std::int32_t rc = add_real_constants({static_cast<float>(A)});
        add_typed_element(2, {add_node(0, 0, 0), add_node(10, 0, 0)}, 1, 1, rc);
        build();
        prepare_history(1);
    }
    // One Prony term of material set 1: relative modulus g, relaxation time tau.
    static void prony_term(double g, double tau) {
        auto& t = driver::MATERIAL_TABLES;
        t.curves8[0] = g;                                    // G_1 of set 1
        t.curves8[static_cast<std::size_t>(8 * t.n)] = tau;  // TAUG_1 of set 1
    }
    // The element matrix of element e (phase 1) as a full matrix.
    std::vector<double> matrix_of(std::int32_t e) {
        equations::PHASE_CODE = 1;
        driver::STEP_STATE.STRESS_PASS_KIND = 0;
        equations::ELEM_LOOP.STIFF_KEEP = 0;
        equations::ELEM_LOOP.HEADER_GROUP = 0;
        SET_EGROUP(e);
        std::vector<double> f(static_cast<std::size_t>(equations::EQUATION_NUMBERS.VEC_LEN), 0.0);
        equations::GROUP_DISPATCH(driver::VECTORS.DIAG_ADDR, f);
        return element_matrix(equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT);
    }
};

// k [n n^T, -n n^T; -n n^T, n n^T] + g [I, -I; -I, I] on two nodes of `per`
// DOFs (translations first).
std::vector<double> bar_matrix(double k, const std::array<double, 3>& n, double g, int per) {
    const int d = 2 * per;
    std::vector<double> K(static_cast<std::size_t>(d * d), 0.0);
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const double s = a == b ? 1.0 : -1.0;
                    K[static_cast<std::size_t>((a * per + i) * d + b * per + j)] =
                        s * (k * n[static_cast<std::size_t>(i)] * n[static_cast<std::size_t>(j)] + (i == j ? g : 0.0));
                }
    return K;
}

void expect_matrix(const std::vector<double>& got, const std::vector<double>& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "entry " << i;
}

} // namespace

TEST_F(TrussSpring, TrussMatrixAndMassMatchTheClosedForms) {
    // A bar along (2, 3, 6) / 7: length 7.
    group({});
    set_material(1, {E, 0.3, 7.5});
    const std::int32_t rc = add_real_constants({static_cast<float>(A)});
    const std::int32_t a = add_node(1, 1, 1), b = add_node(3, 4, 7);
    add_typed_element(2, {a, b}, 1, 1, rc);
    build();
    const double L = 7.0;
    expect_matrix(matrix_of(1), bar_matrix(E * A / L, {2.0 / 7, 3.0 / 7, 6.0 / 7}, 0.0, 3), 1e-6);
    // Lumped mass: rho A L / 2 on each translation.
    const auto mass = pass(3);
    for (const double m : mass.f) EXPECT_NEAR(m, 7.5 * A * L / 2, 1e-9);
}

TEST_F(TrussSpring, NonlinearTrussAddsTheInitialStressMatrix) {
    // A vertical bar (its axis along Z) stretched by 1 % in a nonlinear group.
    group({0, 0, 0, 0, 0, 1});
    set_material(1, {E, 0.3});
    const std::int32_t rc = add_real_constants({static_cast<float>(A)});
    const std::int32_t a = add_node(0, 0, 0), b = add_node(0, 0, 10);
    add_typed_element(2, {a, b}, 1, 1, rc);
    build();
    std::vector<double> u(6, 0.0);
    u[5] = 0.1;
    set_displacements(u);
    const double L0 = 10, L = 10.1, F = E * A * (L - L0) / L0;
    expect_matrix(matrix_of(1), bar_matrix(E * A / L, {0, 0, 1}, F / L, 3), 1e-6);
    EXPECT_NEAR(TRUSS_WORK.F, F, 1e-9);
}

TEST_F(TrussSpring, TwoBarTrussCarriesTheLoadAsStaticsSays) {
    // Supports at (-1, 0, 0) and (1, 0, 0), loaded node at (0, -1, 0): each
    // bar carries P / (2 cos 45) and the node drops P L / (2 E A cos^2 45).
    group({});
    set_material(1, {E, 0.3});
    const std::int32_t rc = add_real_constants({static_cast<float>(A)});
    const std::int32_t s1 = add_node(-1, 0, 0), s2 = add_node(1, 0, 0), c = add_node(0, -1, 0);
    add_typed_element(2, {s1, c}, 1, 1, rc);
    add_typed_element(2, {s2, c}, 1, 1, rc);
    build();
    auto system = pass(1);
    const double P = 1000;
    for (auto& v : system.f) v = 0;
    system.f[static_cast<std::size_t>(eq(c, 2) - 1)] = -P;
    const auto u = solve(system, {eq(s1, 1), eq(s1, 2), eq(s1, 3), eq(s2, 1), eq(s2, 2), eq(s2, 3), eq(c, 3)});
    const double L = std::sqrt(2.0), cs = 1 / std::sqrt(2.0);
    EXPECT_NEAR(u[static_cast<std::size_t>(eq(c, 2) - 1)], -P * L / (2 * E * A * cs * cs), 1e-12);
    EXPECT_NEAR(u[static_cast<std::size_t>(eq(c, 1) - 1)], 0, 1e-12);
    // The printed table: both bars in tension with P / (2 cos 45).
    set_displacements(u);
    pass(2, 1);
    const double N = P / (2 * cs);
    EXPECT_TRUE(has(" Stress Printout for Truss Element Group Number   1")) << report();
    EXPECT_TRUE(has("     Type of Nonlinearity = None"));
    EXPECT_TRUE(has("     Material Model ..... = Linear Elastic Isotropic"));
    EXPECT_TRUE(has("  Element Number    Axial Force     Elastic/Plastic        Stress  "));
    const std::string row = "  " + common::fmt_i(2, 7) + std::string(10, ' ') + common::fmt_e(N, 14, 7) + "      ELASTIC" +
                            std::string(10, ' ') + common::fmt_e(N / A, 14, 7);
    EXPECT_TRUE(has(row)) << row << "\n" << report();
}

TEST_F(TrussSpring, ElasticPlasticBarFollowsTheBilinearLaw) {
    // Yield 200, tangent E / 10. Step 1 loads to a strain of 0.002 (yield at
    // 0.001: stress 220); step 2 restarts from the stored state: unloading
    // to 0.0015 is elastic, reversing to -0.0025 yields again at -220
    // (isotropic) or at 20 - 200 = -180 (kinematic: the yield surface moved).
    struct Case {
        std::int32_t option;  // 1 isotropic, 2 kinematic
        double step2_strain, stress;
        const char* state;
    } cases[] = {
        {1, 0.0015, 220 - E * 0.0005, "ELASTIC"},
        {1, -0.0025, -220 - E / 10 * (0.0023), "PLASTIC"},
        {2, 0.0015, 220 - E * 0.0005, "ELASTIC"},
        {2, -0.0025, -180 - E / 10 * (0.0025), "PLASTIC"},
    };
    for (const auto& c : cases) {
        elements_.clear();
        nodes_.clear();
        real_constants_.clear();
        group({0, 0, 0, 0, c.option});
        set_material(1, {E, 0.3});
        const std::int32_t rc = add_real_constants({static_cast<float>(A)});
        add_typed_element(2, {add_node(0, 0, 0), add_node(100, 0, 0)}, 1, 1, rc);
        build();
        prepare_history(1);
        materials::prop_entry(materials::SLOT_YIELD, 1) = 200;
        materials::prop_entry(materials::SLOT_TANGENT, 1) = E / 10;
        set_kinematic_share(1, 1.0);
        driver::STEP_RESET.strain_limit = 0.01;  // the run's plastic-increment limit
        const auto at = [&](std::int32_t step, std::int32_t iteration, double strain) {
            return at_step(step, iteration, 6, 3, strain * 100);
        };
        at(1, 0, 0.0);                 // start of step 1: the unloaded state is stored
        auto K = at(1, 1, 0.002);      // first loading, from the stored state
        EXPECT_NEAR(TRUSS_WORK.F, 220 * A, 1e-6) << c.option;
        EXPECT_EQ(TRUSS_GROUP.state_text, "PLASTIC");
        EXPECT_NEAR(K[0], E / 10 * A / 100, 1e-9);
        at(2, 0, 0.002);               // start of step 2: the loaded state is stored
        K = at(2, 1, c.step2_strain);
        EXPECT_NEAR(TRUSS_WORK.F, c.stress * A, 1e-6) << c.option << " " << c.step2_strain;
        EXPECT_EQ(TRUSS_GROUP.state_text, c.state) << c.option << " " << c.step2_strain;
        const double modulus = std::string(c.state) == "PLASTIC" ? E / 10 : E;
        EXPECT_NEAR(K[0], modulus * A / 100, 1e-9);
    }
}

TEST_F(TrussSpring, TrussOptionsWithoutAnUpdateEndTheRun) {
    group({0, 0, 0, 0, 3});
    set_material(1, {E, 0.3});
    const std::int32_t rc = add_real_constants({static_cast<float>(A)});
    add_typed_element(2, {add_node(0, 0, 0), add_node(1, 0, 0)}, 1, 1, rc);
    build();
    EXPECT_GE(stops([&] { matrix_of(1); }), 0);
}

TEST_F(TrussSpring, GroundedSpringsActAlongTheirDirectionCode) {
    dofs_per_node_ = 6;
    struct Case {
        std::int32_t kind, code;
        int translation, rotation;  // DOF (1..6) holding ka / kr, 0 none
    } cases[] = {
        {0, 0, 1, 0},  // code 0 acts along X
        {2, 8, 2, 5},  // combined: u_y with ka, r_y with kr
        {0, 8, 2, 0},  // axial with code 8: u_y only
        {1, 6, 0, 6},  // torsional about Z
    };
    for (const auto& c : cases) {
        elements_.clear();
        nodes_.clear();
        real_constants_.clear();
        group({c.kind, 1, c.code});
        const std::int32_t rc = add_real_constants({10.0f, 20.0f});
        add_typed_element(18, {add_node(0, 0, 0)}, 1, 1, rc);
        build();
        const auto K = matrix_of(1);
        ASSERT_EQ(K.size(), 36u);
        for (int i = 1; i <= 6; ++i)
            for (int j = 1; j <= 6; ++j) {
                double want = 0;
                if (i == j && i == c.translation) want = 10;
                if (i == j && i == c.rotation) want = 20;
                EXPECT_DOUBLE_EQ(K[static_cast<std::size_t>((i - 1) * 6 + j - 1)], want)
                    << "kind " << c.kind << " code " << c.code << " entry " << i << "," << j;
            }
    }
}

TEST_F(TrussSpring, TwoNodeSpringMatrixAndLateralAxes) {
    dofs_per_node_ = 6;
    // Axial, torsional and lateral stiffness; axis along Z, so the lateral
    // axes come from global X: t = n x X = (0, 1, 0), s = t x d0 / L0 = (1, 0, 0).
    group({2, 2});
    const std::int32_t rc = add_real_constants({100.0f, 7.0f, 3.0f});
    add_typed_element(18, {add_node(0, 0, 0), add_node(0, 0, 2)}, 1, 1, rc);
    build();
    const auto K = matrix_of(1);
    ASSERT_EQ(K.size(), 144u);
    const auto at = [&](int i, int j) { return K[static_cast<std::size_t>((i - 1) * 12 + j - 1)]; };
    EXPECT_DOUBLE_EQ(at(3, 3), 100);   // axial along z
    EXPECT_DOUBLE_EQ(at(3, 9), -100);
    EXPECT_DOUBLE_EQ(at(1, 1), 3);     // lateral along s = x
    EXPECT_DOUBLE_EQ(at(2, 2), 3);     // lateral along t = y
    EXPECT_DOUBLE_EQ(at(6, 6), 7);     // torsion about z
    EXPECT_DOUBLE_EQ(at(6, 12), -7);
    EXPECT_DOUBLE_EQ(at(4, 4), 0);     // no bending
    // An axis within 8 degrees of X takes the lateral axes from Y; both are
    // of unit length.
    elements_.clear();
    nodes_.clear();
    add_typed_element(18, {add_node(0, 0, 0), add_node(2, 0.2, 0)}, 1, 1, rc);
    build();
    matrix_of(1);
    const double n0x = 2 / std::sqrt(4.04);
    EXPECT_NEAR(SPRING_WORK.t[0], 0, 1e-12);   // t = unit(-n0z, 0, n0x)
    EXPECT_NEAR(SPRING_WORK.t[2], 1, 1e-12);
    EXPECT_NEAR(SPRING_WORK.s[1], n0x, 1e-7);  // s = unit(t x d0)
    // Whichever way the spring points, its translational block is
    // k_a n n^T + k_s (I - n n^T): a spring from (0, 0, 0) to (3, 4, 0)
    // with k_a = 100 and k_s = k_t = 20.
    for (const std::array<double, 3> tip : {std::array<double, 3>{3, 4, 0}, {0, 3, 4}, {1, 2, 2}}) {
        elements_.clear();
        nodes_.clear();
        add_typed_element(18, {add_node(0, 0, 0), add_node(tip[0], tip[1], tip[2])}, 1, 1,
                          add_real_constants({100.0f, 0.0f, 20.0f}));
        build();
        const auto Kt = matrix_of(1);
        const double L = std::sqrt(tip[0] * tip[0] + tip[1] * tip[1] + tip[2] * tip[2]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double nn = tip[static_cast<std::size_t>(i)] * tip[static_cast<std::size_t>(j)] / (L * L);
                EXPECT_NEAR(Kt[static_cast<std::size_t>(i * 12 + j)], 100 * nn + 20 * ((i == j ? 1.0 : 0.0) - nn), 1e-5)
                    << "tip (" << tip[0] << ", " << tip[1] << ", " << tip[2] << ") entry " << i << "," << j;
            }
    }
}

TEST_F(TrussSpring, SpringChainAndItsTable) {
    // Two axial springs in series along X, node 3 loaded: u3 = P (1/k1 + 1/k2).
    dofs_per_node_ = 6;
    group({0, 2});
    const std::int32_t r1 = add_real_constants({100.0f}), r2 = add_real_constants({300.0f});
    const std::int32_t n1 = add_node(0, 0, 0), n2 = add_node(1, 0, 0), n3 = add_node(2, 0, 0);
    add_typed_element(18, {n1, n2}, 1, 1, r1);
    add_typed_element(18, {n2, n3}, 1, 1, r2);
    build();
    auto system = pass(1);
    for (auto& v : system.f) v = 0;
    const double P = 60;
    system.f[static_cast<std::size_t>(eq(n3, 1) - 1)] = P;
    std::vector<std::int32_t> fixed;
    for (int d = 1; d <= 6; ++d) fixed.push_back(eq(n1, d));
    for (const auto n : {n2, n3})
        for (int d = 2; d <= 6; ++d) fixed.push_back(eq(n, d));
    const auto u = solve(system, fixed);
    EXPECT_NEAR(u[static_cast<std::size_t>(eq(n3, 1) - 1)], P / 100 + P / 300, 1e-12);
    set_displacements(u);
    pass(2, 1);
    EXPECT_TRUE(has(" STRESS OUTPUT FOR SPRING ELEMENT GROUP    1"));
    const std::string row = common::fmt_i(2, 7) + "     " + common::fmt_e(P, 13, 6);
    EXPECT_TRUE(has(row)) << report();
    EXPECT_TRUE(has(" 1.0000  0.0000  0.0000"));
}

TEST_F(TrussSpring, SpringInputErrorsEndTheRun) {
    dofs_per_node_ = 6;
    struct Case {
        std::array<std::int32_t, 8> words;
        int nodes;
        bool coincident;
    } cases[] = {
        {{0, 1, 5}, 1, false},     // axial grounded spring along a rotation code
        {{2, 1, 2}, 1, false},     // combined grounded spring along a translation code
        {{1, 1, 9}, 1, false},     // torsional grounded spring along a combined code (would resist nothing)
        {{1, 2, 0, 0, 0, 1}, 2, false},  // torsional spring in a nonlinear group
        {{0, 2}, 1, false},        // two-node group, one-node element
        {{0, 2}, 2, true},         // coincident nodes in a linear group
    };
    for (const auto& c : cases) {
        elements_.clear();
        nodes_.clear();
        group(c.words);
        const std::int32_t rc = add_real_constants({10.0f, 20.0f});
        std::vector<std::int32_t> ns{add_node(0, 0, 0)};
        if (c.nodes == 2) ns.push_back(c.coincident ? add_node(0, 0, 0) : add_node(1, 0, 0));
        add_typed_element(18, ns, 1, 1, rc);
        build();
        EXPECT_GE(stops([&] { matrix_of(1); }), 0) << c.words[0] << " " << c.words[1];
    }
}

// The bundled two-bar truss as a user runs it: make-model, then NOLVA; the
// report holds the node's drop and the bar forces that statics gives.
TEST_F(TrussSpring, TwoBarTrussExampleRunsThroughTheSolver) {
    const auto o = testsupport::solver_run_options(dir());
    const auto model = std::filesystem::path(TARNVALE_SOURCE_DIR) / "examples" / "two-bar-truss.model";
    const auto made = testsupport::run_program("make-model", {model.string(), "truss"}, o);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto run = testsupport::run_program("NOLVA", {"-batch", "truss"}, o);
    EXPECT_FALSE(run.timed_out);
    const std::string out = read_file("truss.OUT");
    EXPECT_NE(out.find("      3  0.00000E+00 -.70711E+00 0.00000E+00"), std::string::npos) << out;
    const std::string row = "        1           0.7071068E+04      ELASTIC           0.7071068E+02";
    EXPECT_NE(out.find(row), std::string::npos) << out;
    EXPECT_NE(out.find("      1  -.50000E+04 0.50000E+04 0.00000E+00"), std::string::npos) << out;
    // The same truss with geometric nonlinearity: the bars turn a little
    // toward the load and the drop is a little smaller; the run reads its
    // curve file quietly.
    std::string text = read_file(model);
    const std::string linear_group = "group 1 8\n";
    text.replace(text.find(linear_group), linear_group.size(), "group 1 8 0 0 0 0 0 1\n");
    write_file("nl.model", text);
    ASSERT_EQ(testsupport::run_program("make-model", {(dir() / "nl.model").string(), "nl"}, o).exit_code, 0);
    const auto nl = testsupport::run_program("NOLVA", {"-batch", "nl"}, o);
    EXPECT_EQ(nl.err, "");
    const std::string nl_out = read_file("nl.OUT");
    const auto node3 = nl_out.find("\n      3 ", nl_out.rfind(" D i s p l a c e m e n t s"));
    ASSERT_NE(node3, std::string::npos) << nl_out;
    std::istringstream in(nl_out.substr(node3 + 1, 40));
    int node = 0;
    double ux = 0, uy = 0;
    in >> node >> ux >> uy;
    EXPECT_LT(-uy, 0.70711);
    EXPECT_GT(-uy, 0.70711 * 0.99);
}

// Lumped-mass elements (type code 11): their values add up per DOF in the
// mass pass, a set of three values loads the translations only, a DOF
// without an equation takes nothing, and the stiffness pass adds nothing.
TEST_F(TrussSpring, LumpedMassesAddToTheMassVector) {
    dofs_per_node_ = 6;
    group({});
    const std::int32_t full = add_real_constants({1, 2, 3, 4, 5, 6}), three = add_real_constants({10, 20, 30});
    const std::int32_t n = add_node(0, 0, 0);
    add_typed_element(11, {n}, 1, 1, full);
    add_typed_element(11, {n}, 1, 1, three);
    build();
    // Node 1's DOF 5 (rotation about y) has no equation.
    auto& ids = equations::EQUATION_NUMBERS;
    ids.ID_ARRAY[4] = 0;
    const auto stiffness = pass(1);
    for (const double v : stiffness.K) EXPECT_EQ(v, 0.0);
    for (const double v : stiffness.f) EXPECT_EQ(v, 0.0);
    const auto mass = pass(3);
    const double want[6] = {11, 22, 33, 4, 0, 6};
    for (int d = 0; d < 6; ++d) {
        EXPECT_DOUBLE_EQ(mass.f[static_cast<std::size_t>(d)], want[d]) << d;
    }
}

// A viscoelastic bar (one Prony term, relative modulus g, relaxation time
// tau) stretched to a strain e over the first step and then held: its force
// follows the standard linear solid, E A (e - g q) with the internal strain
// q of the ramp, q(T) = e (1 - tau/T (1 - exp(-T/tau))) at the ramp's end T,
// then relaxing toward e as exp(-(t - T)/tau).
TEST_F(TrussSpring, ViscoelasticBarRelaxesAsTheMaxwellTermSays) {
    viscoelastic_bar();
    driver::STEP_RESET.strain_limit = 0.01;  // the run's increment limit
    const double g = 0.5, tau = 1.0, dt = 0.5, e = 0.01;
    prony_term(g, tau);
    const auto at = [&](std::int32_t step, std::int32_t iteration, double strain) {
        return at_step(step, iteration, 6, 3, strain * 10, dt);
    };
    at(1, 0, 0.0);
    at(1, 1, e);
    const double q1 = e * (1 - tau / dt * (1 - std::exp(-dt / tau)));
    EXPECT_NEAR(TRUSS_WORK.F, E * A * (e - g * q1), 1e-9 * E * A * e);
    double q = q1;
    for (std::int32_t step = 2; step <= 4; ++step) {
        at(step, 0, e);   // the state at the end of the previous step is stored
        at(step, 1, e);   // held
        q = e - (e - q) * std::exp(-dt / tau);
        EXPECT_NEAR(TRUSS_WORK.F, E * A * (e - g * q), 1e-9 * E * A * e) << step;
    }
    // The tangent is the instantaneous modulus c E with c = 1 - g (x - 1 + exp(-x)) / x.
    const double x = dt / tau, c = 1 - g * (x - 1 + std::exp(-x)) / x;
    const auto K = at(5, 1, e);
    EXPECT_NEAR(K[0], c * E * A / 10, 1e-9 * E);
}

// The viscous strain a viscoelastic bar takes in one increment goes to the
// creep-increment check: above the run's limit, without automatic
// stepping, the run ends with the check's message.
TEST_F(TrussSpring, ViscoelasticBarIncrementAboveTheCreepLimitEndsTheRun) {
    viscoelastic_bar();
    prony_term(0.5, 1.0);
    driver::STEP_RESET.strain_limit = 1e-5;
    at_step(1, 0, 6, 3, 0.0, 0.5);
    EXPECT_GE(stops([&] { at_step(1, 1, 6, 3, 0.1, 0.5); }), 0);
    EXPECT_TRUE(has("Incremental creep strain for element")) << report();
}

// A viscoelastic axial spring (one Prony term) stretched over the first step
// and held relaxes as the Maxwell term says; a second evaluation in the pass
// that stored the step's state returns k x without relaxation.
TEST_F(TrussSpring, ViscoelasticSpringRelaxesAndTheReuseFlagSkipsIt) {
    dofs_per_node_ = 6;
    group({0, 2, 0, 0, 2});
    set_material(1, {E, 0.3});
    const std::int32_t rc = add_real_constants({100.0f});
    add_typed_element(18, {add_node(0, 0, 0), add_node(1, 0, 0)}, 1, 1, rc);
    build();
    prepare_history(1);
    const double g = 0.5, tau = 1.0, dt = 0.5, x = 0.01, k = 100;
    prony_term(g, tau);
    const auto at = [&](std::int32_t step, std::int32_t iteration, double stretch) {
        at_step(step, iteration, 12, 6, stretch, dt);
        return SPRING_WORK.F;
    };
    at(1, 0, 0.0);
    double q = x * (1 - tau / dt * (1 - std::exp(-dt / tau)));
    EXPECT_NEAR(at(1, 1, x), k * (x - g * q), 1e-9);
    at(2, 0, x);
    q = x - (x - q) * std::exp(-dt / tau);
    EXPECT_NEAR(at(2, 1, x), k * (x - g * q), 1e-9);
    // Again at iteration 0 of step 2: the stored record is this step's.
    EXPECT_NEAR(at(2, 0, x), k * x, 1e-12);
}
