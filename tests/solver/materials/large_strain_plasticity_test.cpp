// The large-strain frame of the elasto-plastic points: the rotation of the
// polar decomposition, the turning of component vectors, and a solid point
// driven through the material dispatcher by a homogeneous stretch with a
// superposed rotation, step by step with its history records, against the
// uniaxial bilinear law in logarithmic strain turned by the rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "common/file_units.h"
#include "material_fixture.h"
#include "modeldb/master_control.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_files.h"
#include "solver/driver/solution_control.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/materials/large_strain_plasticity.h"
#include "solver/materials/material_dispatch.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/material_records.h"
#include "solver/materials/property_tables.h"
#include "tools/modelwriter/model_database.h"
#include "modeldb/record_store.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/hex_core.h"

using namespace solver;
using namespace solver::materials;

namespace {

using M3 = std::array<std::array<double, 3>, 3>;

M3 mul(const M3& a, const M3& b) {
    M3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}
M3 inv(const M3& a) {
    const double d = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / d;
        }
    return r;
}
M3 rot_z(double t) { return {{{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}}}; }
M3 diag(double a, double b, double c) { return {{{a, 0, 0}, {0, b, 0}, {0, 0, c}}}; }

// A pseudo-element of three "nodes" whose derivatives are the unit vectors:
// the gradient of a nodal field is then the matrix whose columns are the
// nodal vectors. The field of gradient G.
std::vector<double> field_of(const M3& G) {
    std::vector<double> u(9);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) u[static_cast<std::size_t>(3 * k + i)] = G[i][k];
    return u;
}
const std::vector<double> kUnit = {1, 0, 0, 0, 1, 0, 0, 0, 1};

M3 identity_minus(const M3& a) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = (i == j ? 1.0 : 0.0) - a[i][j];
    return r;
}

class LargeStrainPlasticity : public mattest::MaterialFixture {
protected:
    // Fresh history files (".NP2", ".NP3") of 40 elements; element 5 current,
    // every pass in the element's last block.
    void history_files() {
        write_block_model("capacity .ELE 100\n");
        driver::close_report();
        common::UNIT_CLOSE_ALL();
        for (const char* f : {"prob.NP1", "prob.NP2", "prob.NP3", "prob.OUT"}) std::filesystem::remove(dir() / f);
        fresh_records();
        modeldb::REGISTER_TABLES();
        driver::open_report();
        auto& su = driver::SETUP_STATE;
        su.element_state = true;
        su.word8_count = 1;
        su.plastic = 1;
        driver::SIZE_NP1(40);
        for (auto [ext, slot] : {std::pair{".NP2", &driver::RUN_FILE_SLOTS.np2}, std::pair{".NP3", &driver::RUN_FILE_SLOTS.np3}}) {
            std::int32_t unit = 0, status = 1;
            common::UNIT_CREATE(ext, 'B', unit, status);
            ASSERT_EQ(status, 0);
            *slot = unit;
        }
        equations::ELEM_LOOP.current = 5;
        driver::ELEM_UPDATE_CTL.ELEM_LAST_BLOCK = -1;
        driver::ELEM_UPDATE_CTL.ELEM_ACTIVE = 1;
    }
    // The element fields of the step from F0 to F (pseudo-element of three
    // "nodes" with unit derivatives on every configuration), committed at
    // the first pass of the next step.
    static void configure_step(const M3& F0, const M3& F, std::int32_t n) {
        using namespace solver::elements;
        M3 Fm{}, dF{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                Fm[i][j] = 0.5 * (F[i][j] + F0[i][j]);
                dF[i][j] = F[i][j] - F0[i][j];
            }
        auto& nd = ELEM_NODE_DATA;
        const auto put = [](auto& dst, const std::vector<double>& src) {
            std::fill(dst.begin(), dst.end(), 0.0);
            std::copy(src.begin(), src.end(), dst.begin());
        };
        put(ELEM_JACOBIAN_WORK.dNdx, kUnit);
        put(ELEM_JACOBIAN_WORK.dNdx_ls, kUnit);
        put(nd.du, field_of(identity_minus(inv(F))));
        put(nd.du_mid, field_of(identity_minus(inv(Fm))));
        put(nd.du2, field_of(mul(dF, inv(Fm))));
        driver::STEP_STATE.global_step = n + 1;
        equations::ELEM_LOOP.ITER_COUNT = 0;
        driver::STEP_STATE.STRESS_PASS_KIND = 0;
        ELEM_NODE_DATA.fint = {};
    }
};

} // namespace

TEST(DisplacementGradient, LinearFieldOnASkewedBrick) {
    // u = G x + c on the nodes of an affinely skewed 8-node brick: at any
    // point the gradient is G and the linear strain its symmetric part, in
    // the order H11, H22, H33, H12, H13, H21, H23, H31, H32 and
    // (xx, yy, zz, xy, yz, xz) with engineering shears.
    const M3 A = {{{2.0, 0.3, -0.2}, {0.1, 1.5, 0.4}, {-0.3, 0.2, 1.2}}};
    const M3 G = {{{1e-3, -2e-3, 3e-3}, {4e-3, -5e-3, 6e-3}, {-7e-3, 8e-3, 9e-3}}};
    // The corners (r, s, t) in the element's node order.
    constexpr int kSigns[8][3] = {{1, 1, 1},   {-1, 1, 1},  {-1, -1, 1},  {1, -1, 1},
                                  {1, 1, -1},  {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}};
    std::array<double, 24> xyz{}, u{}, g{};
    for (int n = 0; n < 8; ++n)
        for (int i = 0; i < 3; ++i) {
            double x = 0.7 * i;
            for (int j = 0; j < 3; ++j) x += A[i][j] * kSigns[n][j];
            xyz[static_cast<std::size_t>(3 * n + i)] = x;
        }
    for (int n = 0; n < 8; ++n)
        for (int i = 0; i < 3; ++i) {
            double v = 0.25 * (i + 1);
            for (int j = 0; j < 3; ++j) v += G[i][j] * xyz[static_cast<std::size_t>(3 * n + j)];
            u[static_cast<std::size_t>(3 * n + i)] = v;
        }
    for (const auto& [r, s, t] : {std::array{0.0, 0.0, 0.0}, std::array{0.577, -0.577, 0.2}, std::array{-0.9, 0.4, 0.8}}) {
        ASSERT_GT(elements::HEX8_POINT_DERIVATIVES(r, s, t, xyz, g), 0.0);
        std::array<double, 6> strain{};
        std::array<double, 9> H{};
        GAUSS_ACCUM(strain, H, g, u, 24);
        const std::array<double, 9> want = {G[0][0], G[1][1], G[2][2], G[0][1], G[0][2],
                                            G[1][0], G[1][2], G[2][0], G[2][1]};
        for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(H[k], want[k], 1e-15) << "H" << k << " at " << r << "," << s << "," << t;
        const std::array<double, 6> e = {G[0][0], G[1][1], G[2][2], G[0][1] + G[1][0], G[1][2] + G[2][1], G[0][2] + G[2][0]};
        for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(strain[k], e[k], 1e-15) << "strain " << k;
    }
}

TEST_F(LargeStrainPlasticity, RotationOfThePolarDecomposition) {
    // F = R0 U: the rotation is R0 whatever the stretch; a pure rotation too.
    for (auto [theta, U] : {std::pair{0.4, diag(1.3, 0.9, 1.05)}, std::pair{-1.1, diag(1, 1, 1)}}) {
        const M3 R0 = rot_z(theta);
        const M3 F = mul(R0, U);
        std::array<double, 9> R{};
        // Derivatives on the current configuration: H = I - F^-1.
        POINT_ROTATION(kUnit, field_of(identity_minus(inv(F))), 9, R);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(R[static_cast<std::size_t>(j * 3 + i)], R0[i][j], 1e-12) << theta;
    }
}

TEST_F(LargeStrainPlasticity, TurningVectorsThereAndBack) {
    const M3 R0 = mul(rot_z(0.7), M3{{{1, 0, 0}, {0, std::cos(0.3), -std::sin(0.3)}, {0, std::sin(0.3), std::cos(0.3)}}});
    std::array<double, 9> R{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R[static_cast<std::size_t>(j * 3 + i)] = R0[i][j];
    const std::array<double, 9> I = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<double> v0 = {3, -1, 2, 0.5, -0.25, 1.5};
    for (int mode : {1, 2, 3}) {
        std::vector<double> v = v0;
        VOIGT_TO_TENSOR2(v, I, 6, mode);
        for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(v[k], v0[k], 1e-15) << "mode " << mode;
    }
    std::vector<double> v = v0;
    VOIGT_TO_TENSOR2(v, R, 6, 1);
    VOIGT_TO_TENSOR2(v, R, 6, 2);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(v[k], v0[k], 1e-13);
    // Mode 3 (tensor shears): R T R^T, checked on the xx entry.
    v = v0;
    VOIGT_TO_TENSOR2(v, R, 6, 3);
    const M3 T = {{{3, 0.5, 1.5}, {0.5, -1, -0.25}, {1.5, -0.25, 2}}};
    const M3 RT = mul(mul(R0, T), M3{{{R0[0][0], R0[1][0], R0[2][0]}, {R0[0][1], R0[1][1], R0[2][1]}, {R0[0][2], R0[1][2], R0[2][2]}}});
    EXPECT_NEAR(v[0], RT[0][0], 1e-13);
    EXPECT_NEAR(v[3], RT[0][1], 1e-13);
    EXPECT_NEAR(v[4], RT[1][2], 1e-13);
    // The Almansi and Green forms of one gradient differ by twice q.
    const std::array<double, 9> H = {0.1, -0.05, 0.02, 0.03, -0.04, 0.06, 0.01, 0.02, -0.03};
    std::array<double, 6> a{}, g{}, q{};
    STRAIN_MEASURE(a, H, q, 1);
    STRAIN_MEASURE(g, H, q, 2);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(g[k] - a[k], 2 * q[k], 1e-15);
}

// A solid point of large-strain word 1 stretched uniaxially (in the
// logarithmic-strain sense, lateral stretch from the bilinear law) while it
// turns about z: its stress is the uniaxial bilinear stress turned by the
// rotation. Each step's state is committed at the next step's first pass,
// through the ".NP3" history records.
TEST_F(LargeStrainPlasticity, StretchedAndTurnedPointThroughTheDispatcher) {
    constexpr double E = 200000, nu = 0.3, sy = 250, Et = 2000;
    using namespace solver::elements;
    history_files();
    driver::STEP_RESET.strain_limit = 1.0f;
    driver::HIST_BUFFER.LARGE_STRAIN_WORD = 1;
    equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT = 3;
    equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT = 9;
    ELEM_GAUSS_WORK.MATL_CODE = 3;
    ELEM_GAUSS_WORK.point_count = 1;
    ELEM_SHAPE_TABLES.HARDENING_KIND = 0;
    SHARED_KERNEL_WORK.point_no = 1;
    auto& m = SOLID_ELEM_WORK;
    m.EX = E, m.NUXY = nu, m.yield = sy, m.Et = Et;
    const double G = E / (2 * (1 + nu)), lam = 2 * G * nu / (1 - 2 * nu);
    const auto elastic = [&] {
        auto& D = SHARED_KERNEL_WORK.tangent;
        D.fill(0.0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) D[static_cast<std::size_t>(j * 6 + i)] = lam + (i == j ? 2 * G : 0.0);
        for (int i = 3; i < 6; ++i) D[static_cast<std::size_t>(i * 6 + i)] = G;
    };
    // Uniaxial bilinear stress and lateral log strain at axial log strain e.
    const auto uniaxial = [&](double e) {
        const double s = std::abs(e) * E <= sy ? E * e : sy + Et * (e - sy / E);
        const double ep = e - s / E;
        return std::pair{s, -nu * s / E - ep / 2};
    };
    const int steps = 60;
    const double e_end = 0.15, theta_end = 0.5;
    const auto F_at = [&](int n) {
        const double e = e_end * n / steps;
        return mul(rot_z(theta_end * n / steps), diag(std::exp(e), std::exp(uniaxial(e).second), std::exp(uniaxial(e).second)));
    };
    for (int n = 1; n <= steps; ++n) {
        configure_step(F_at(n - 1), F_at(n), n);
        elastic();
        MAT_DISPATCH(1.0, 1, 0, 0, std::array<double, 6>{});
        ASSERT_EQ(driver::STEP_RESET.reason, 0) << "step " << n;
    }
    const double s = uniaxial(e_end).first;
    const M3 R0 = rot_z(theta_end);
    const auto& out = SHARED_KERNEL_WORK.stress;
    const double c = R0[0][0], sn = R0[1][0];
    EXPECT_NEAR(out[0], s * c * c, 2e-3 * s);
    EXPECT_NEAR(out[1], s * sn * sn, 2e-3 * s);
    EXPECT_NEAR(out[3], s * c * sn, 2e-3 * s);
    for (int i : {2, 4, 5}) EXPECT_NEAR(out[static_cast<std::size_t>(i)], 0.0, 2e-3 * s);
    EXPECT_EQ(POINT_ARRAYS.state[0], 2);
    EXPECT_NEAR(PLAS_POINT_STATE.ep_bar, e_end - s / E, 1e-3 * (e_end - s / E));
}

// An elastic point of large-strain word 3: the co-rotated strain accumulates
// the logarithmic strain of a uniaxial stretch while the point turns, and the
// stress is the elastic stress of that strain turned by the rotation.
TEST_F(LargeStrainPlasticity, CorotationalElasticPointThroughTheDispatcher) {
    using namespace solver::elements;
    const double G = 100, lam = 150;
    const auto start = [&] {
        history_files();
        driver::STEP_RESET.strain_limit = 1.0f;
        driver::HIST_BUFFER.LARGE_STRAIN_WORD = 3;
        equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT = 3;
        equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT = 9;
        ELEM_GAUSS_WORK.MATL_CODE = 1;
        ELEM_GAUSS_WORK.point_count = 1;
        SHARED_KERNEL_WORK.point_no = 1;
        auto& D = SHARED_KERNEL_WORK.tangent;
        D.fill(0.0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) D[static_cast<std::size_t>(j * 6 + i)] = lam + (i == j ? 2 * G : 0.0);
        for (int i = 3; i < 6; ++i) D[static_cast<std::size_t>(i * 6 + i)] = G;
    };
    start();
    const int steps = 40;
    const double stretch_end = 1.3, theta_end = 0.6;
    const auto F_at = [&](int n) {
        return mul(rot_z(theta_end * n / steps), diag(1 + (stretch_end - 1) * n / steps, 1, 1));
    };
    for (int n = 1; n <= steps; ++n) {
        configure_step(F_at(n - 1), F_at(n), n);
        MAT_DISPATCH(1.0, 1, 0, 0, std::array<double, 6>{});
        ASSERT_EQ(driver::STEP_RESET.reason, 0) << "step " << n;
    }
    const double e = std::log(stretch_end);
    EXPECT_NEAR(SHARED_KERNEL_WORK.strain[0], e, 1e-4);
    const double s1 = (lam + 2 * G) * e, s2 = lam * e;
    const double c = std::cos(theta_end), sn = std::sin(theta_end);
    const auto& out = SHARED_KERNEL_WORK.stress;
    EXPECT_NEAR(out[0], s1 * c * c + s2 * sn * sn, 1e-3 * s1);
    EXPECT_NEAR(out[1], s1 * sn * sn + s2 * c * c, 1e-3 * s1);
    EXPECT_NEAR(out[2], s2, 1e-3 * s1);
    EXPECT_NEAR(out[3], (s1 - s2) * c * sn, 1e-3 * s1);
    EXPECT_NEAR(POLAR_POINT_WORK.log_strain[0], e, 1e-12);
    // A volume-preserving stretch keeps its strain (b1 b2 b3 = 1 exactly).
    start();
    const auto iso = [](int n) { return diag(1 + n / 20.0, 1 - 0.5 * n / 20.0, 1); };
    for (int n = 1; n <= 20; ++n) {
        configure_step(iso(n - 1), iso(n), n);
        MAT_DISPATCH(1.0, 1, 0, 0, std::array<double, 6>{});
    }
    EXPECT_EQ(POLAR_POINT_WORK.b[0] * POLAR_POINT_WORK.b[1] * POLAR_POINT_WORK.b[2], 1.0);
    EXPECT_NEAR(SHARED_KERNEL_WORK.strain[0], std::log(2.0), 1e-3);
    EXPECT_NEAR(SHARED_KERNEL_WORK.strain[1], std::log(0.5), 1e-3);
}

TEST_F(LargeStrainPlasticity, ExpansionCoefficientsOfTheLargeStrainPath) {
    const std::array<double, 4> plane = {1e-5, 2e-5, 3e-6, 4e-5};
    // Without temperature-dependent properties the caller's vector is kept.
    driver::STEP_RESET.material_temp_word = 0;
    LS_EXPANSION_COEFS(plane, 1, 4);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(LS_EXPANSION_WORK.alpha[i], plane[i]);
    // With them the normal components (1, 2 and 4 of a plane state) take the
    // set's coefficient at the element temperature; the shear entry stays.
    tables(1, 2000.0, 0.3);
    elements::CUR_GROUP.material_set = 1;
    materials::prop_entry(materials::SLOT_ALPX, 1) = 7e-6;
    driver::STEP_RESET.material_temp_word = 1;
    LS_EXPANSION_COEFS(plane, 1, 4);
    EXPECT_EQ(LS_EXPANSION_WORK.alpha, (std::array<double, 6>{7e-6, 7e-6, 3e-6, 7e-6, 0, 0}));
    const std::array<double, 6> solid = {1, 2, 3, 4, 5, 6};
    LS_EXPANSION_COEFS(solid, 3, 6);
    EXPECT_EQ(LS_EXPANSION_WORK.alpha, (std::array<double, 6>{7e-6, 7e-6, 7e-6, 4, 5, 6}));
}

// The power law with its Arrhenius factor, its constants from the
// material's anisotropic entries (1,1), (1,2), (1,3).
TEST_F(LargeStrainPlasticity, CreepRateOfThePowerLaw) {
    modelwriter::ModelDatabase db;
    db.set_fields(".MAT", 520);
    db.set_float(".MAT", 1, 1, 2000.0f);
    db.set_float(".MAT", 1, 158, 2e-3f);   // C1
    db.set_float(".MAT", 1, 161, 3.0f);    // C2
    db.set_float(".MAT", 1, 164, 400.0f);  // C3
    db.write(dir() / "prob");
    modeldb::reset_store();
    modeldb::REGISTER_TABLES();
    tables(1, 2000.0, 0.3);
    elements::CUR_GROUP.material_set = 1;
    double rate = -1;
    for (std::int32_t code : {-2, -3, -4, -5}) {
        CREEP_RATE(rate, 50, 100, 200.0f, 0.0f, code);
        EXPECT_EQ(rate, -1) << code;
    }
    CREEP_RATE(rate, 50, 100, 200.0f, 73.0f, -1);
    EXPECT_NEAR(rate, static_cast<double>(2e-3f) * std::pow(50.0, 3.0) * std::exp(-400.0 / 373.0), 1e-12 * rate);
}

// The history records of viscoelastic and concrete points carry their state
// from step to step through the dispatcher: a held shear strain relaxes, and
// a concrete point unloaded after compression carries far less stress than
// it did at the same strain while loading (a point without its record would
// load afresh).
TEST_F(LargeStrainPlasticity, HistoryRecordsOfViscoelasticAndConcretePointsThroughTheDispatcher) {
    using namespace solver::elements;
    const auto start = [&](std::int32_t code) {
        history_files();
        driver::STEP_RESET.strain_limit = 1.0f;
        equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT = 3;
        equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT = 9;
        ELEM_GAUSS_WORK.MATL_CODE = code;
        ELEM_GAUSS_WORK.point_count = 1;
        SHARED_KERNEL_WORK.point_no = 1;
        ELEM_JACOBIAN_WORK.dNdx = {};
        for (int i = 0; i < 3; ++i) ELEM_JACOBIAN_WORK.dNdx[static_cast<std::size_t>(4 * i)] = 1;
    };
    const auto step = [](std::int32_t n, double dt) {
        driver::STEP_STATE.global_step = n;
        driver::STEP_STATE.dt = dt;
        driver::STEP_LIMITS.prev_increment = dt;
        equations::ELEM_LOOP.ITER_COUNT = 0;
        driver::STEP_STATE.STRESS_PASS_KIND = 0;
        ELEM_NODE_DATA.fint = {};
        MAT_DISPATCH(1.0, 0, 0, 0, std::array<double, 6>{});
        return SHARED_KERNEL_WORK.stress;
    };
    // Viscoelastic: shear strain 0.01 held over a step of one time unit.
    start(9);
    auto& v = VISCO_CONST_WORK;
    v.reset();
    v.G = 1000, v.K = 5000, v.g = {0.5}, v.tau_g = {1.0}, v.n_g = 1, v.n_k = 1;
    ELEM_NODE_DATA.du = {};
    ELEM_NODE_DATA.du[1] = 0.01;  // du_y/dx: gamma_xy
    const double t1 = step(1, 1e-6)[3];
    const double t2 = step(2, 1.0)[3];
    EXPECT_NEAR(t1, 1000 * 0.01, 1e-3);
    EXPECT_NEAR(t2, 1000 * 0.01 * (1 - 0.5 * (1 - std::exp(-1.0))), 1e-3);
    // Concrete: confined compression, then partly unloaded.
    start(12);
    MATL_CURVE_WORK.concrete = {30, 0.002};
    ELEM_NODE_DATA.du = {};
    double loading_at_17 = 0;
    for (int n = 1; n <= 20; ++n) {
        ELEM_NODE_DATA.du[0] = -0.006 * n / 20;
        const auto s = step(n, 1);
        ASSERT_EQ(driver::STEP_RESET.reason, 0) << n;
        if (n == 17) loading_at_17 = s[0];
    }
    std::array<double, 6> s{};
    for (int n = 19; n >= 17; --n) {
        ELEM_NODE_DATA.du[0] = -0.006 * n / 20;
        s = step(40 - n, 1);
        ASSERT_EQ(driver::STEP_RESET.reason, 0) << n;
    }
    EXPECT_LT(loading_at_17, -40.0);
    EXPECT_GT(s[0], 0.7 * loading_at_17);
    EXPECT_EQ(POINT_ARRAYS.state[0], 2);
}
