// The dynamic terms of the internal-force pass (lumped-mass inertia and the
// forces of the saved damping matrix), the start-of-run step limits of the
// dynamic schemes, and the reference state of the step.
#include <gtest/gtest.h>

#include <cmath>

#include "equation_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/central_difference.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/equations/skyline/sparse_front.h"

namespace {

namespace eq = solver::equations;
namespace drv = solver::driver;
using eqtest::Storage;
using eqtest::Xyz;

class Dynamics : public eqtest::EquationFixture {
protected:
    // Five free equations in a chain plus a coupling of 1 and 3.
    void model(Storage storage, std::int64_t block_len = 0) {
        std::vector<Xyz> xyz;
        for (int i = 0; i < 6; ++i) xyz.push_back({double(i), 0, 0});
        set_nodes(xyz, 1);
        fix(1, 1);
        mock(18, [](const std::vector<Xyz>&) { return eqtest::spring1(1.0); });
        for (int i = 1; i < 6; ++i) add_element(18, {i, i + 1});
        add_element(18, {2, 4});
        build(storage, block_len);
        auto& st = drv::STEP_STATE;
        drv::RUN_SIZES.ANALYSIS_KIND = 5;
        st.INTEGRATION_SCHEME = 2;
        st.NONLINEAR = 1;
        st.c[0] = 2.0;
        st.c[1] = 3.0;
        drv::LOAD_STEP_CTL.RAYLEIGH_M = 0.5;
        auto& v = drv::VECTORS;
        for (std::int32_t i = 0; i < vec_len_; ++i) {
            const auto k = static_cast<std::size_t>(i);
            v.MASS_DIAG[k] = 1.0f + static_cast<float>(i);
            v.DISP_CUR[k] = 0.1 * (i + 1);
            v.DISP_REF[k] = 0.1 + 1e-9 * i;  // narrowed to a 4-byte float by the pass
        }
    }
    // The symmetric damping matrix of the test (free equations, row-major).
    static double damping(int i, int j) {
        if (i > j) std::swap(i, j);
        if (i == j) return 10.0 + i;
        if (j == i + 1) return -1.0 - 0.1 * i;
        if (i == 1 && j == 3) return 0.25;
        return 0.0;
    }
    std::vector<double> expected_forces() const {
        const auto& v = drv::VECTORS;
        const double c = 2.0 + 0.5 * 3.0;
        std::vector<double> f(static_cast<std::size_t>(vec_len_), 0.0);
        std::vector<double> e(static_cast<std::size_t>(neq_));
        for (std::int32_t i = 0; i < vec_len_; ++i) {
            const auto k = static_cast<std::size_t>(i);
            const double du = v.DISP_CUR[k] - static_cast<double>(static_cast<float>(v.DISP_REF[k]));
            f[k] = -v.MASS_DIAG[k] * c * du;
            if (i < neq_) e[k] = -3.0 * (v.DISP_CUR[k] - v.DISP_REF[k]);
        }
        if (drv::LOAD_STEP_CTL.RAYLEIGH_FLAG == 2)
            for (int i = 1; i <= neq_; ++i)
                for (int j = 1; j <= neq_; ++j) f[static_cast<std::size_t>(i - 1)] += damping(i, j) * e[static_cast<std::size_t>(j - 1)];
        return f;
    }
};

// force -= M (c0 + alpha c1) (u - u_ref), and with a saved damping matrix C
// also force += C e, e = -c1 (u - u_ref): with one skyline block C is in the
// second half of the work array, with the sparse storage in its copy.
TEST_F(Dynamics, InertiaAndDampingForcesOfTheIterations) {
    for (const int flag : {0, 2}) {
        for (const Storage storage : {Storage::skyline, Storage::sparse}) {
            fresh_model();
            drv::LOAD_STEP_CTL.RAYLEIGH_FLAG = flag;
            model(storage);
            eq::ELEM_LOOP.ITER_COUNT = 1;
            if (storage == Storage::sparse) {
                // The slots of the assembly, then C in slot order.
                eq::FORM_BLOCKS(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
                auto& sp = eq::SPARSE_STORE;
                const auto& da = drv::VECTORS.DIAG_ADDR;
                sp.damp_copy.assign(static_cast<std::size_t>(neq_) + sp.SP_INDEX.size(), 0.0);
                for (int r = 1; r <= neq_; ++r) {
                    sp.damp_copy[static_cast<std::size_t>(r - 1)] = damping(r, r);
                    for (int slot = da[static_cast<std::size_t>(r - 1)]; slot < da[static_cast<std::size_t>(r)]; ++slot)
                        sp.damp_copy[static_cast<std::size_t>(neq_ + slot - 1)] = damping(r, sp.SP_INDEX[static_cast<std::size_t>(slot - 1)]);
                }
                eq::EQUATION_CONTROL.DAMP_COPY_MADE = 1;
            } else {
                const auto w2 = eq::WORK2();
                const auto& da = drv::VECTORS.DIAG_ADDR;
                for (int j = 1; j <= neq_; ++j) {
                    const int h = da[static_cast<std::size_t>(j)] - da[static_cast<std::size_t>(j - 1)] - 1;
                    for (int m = 0; m <= h; ++m) w2[static_cast<std::size_t>(da[static_cast<std::size_t>(j - 1)] - 1 + m)] = damping(j - m, j);
                }
                eq::EQUATION_CONTROL.DAMPING_HELD = 1;
            }
            eq::ELEM_LOOP.STIFF_KEEP = 1;
            eq::PHASE_CODE = 1;
            std::vector<double> force(static_cast<std::size_t>(vec_len_), 0.0);
            eq::FORM_FINT(drv::VECTORS.DIAG_ADDR, force, eq::WORK2());
            const auto expected = expected_forces();
            for (std::size_t i = 0; i < force.size(); ++i)
                EXPECT_NEAR(force[i], expected[i], 1e-12) << "flag " << flag << (storage == Storage::sparse ? " sparse " : " skyline ") << i;
        }
    }
}

// The start of an implicit dynamic step with the damping matrix kept from
// the stiffness (C = beta K, formed in the first step and saved on ".SDM"):
// the load gains the damping forces C w (w = c4 V + c5 A), the stiffness
// becomes K + c1 C + (c0 + alpha c1) M, and the solve gives the solution of
// that system, on one skyline block, on several (the blocks go through
// ".STF" and ".SDM") and on the sparse storage, against a dense oracle.
TEST_F(Dynamics, EffectiveStiffnessAndDampingLoadOnEveryStorage) {
    struct Layout {
        const char* name;
        Storage storage;
        std::int64_t block_len;
        int blocks;
    } layouts[] = {{"one block", Storage::skyline, 0, 1},
                   {"several blocks", Storage::skyline, 4, 3},
                   {"sparse", Storage::sparse, 0, 1}};
    const double alpha = 0.5, beta = 0.1;
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        fresh_model();
        drv::LOAD_STEP_CTL.RAYLEIGH_FLAG = 2;  // before the run files open (".SDM")
        model(layout.storage, layout.block_len);
        ASSERT_GE(drv::BLOCK_TABLE.count(), layout.blocks);
        auto& st = drv::STEP_STATE;
        auto& ctl = drv::LOAD_STEP_CTL;
        drv::RUN_SIZES.ANALYSIS_KIND = 5;
        st.INTEGRATION_SCHEME = 2;
        st.NONLINEAR = 1;
        st.global_step = 1;
        st.RUN_STEP = 1;
        st.c = {4.0, 2.0, 1.5, 0.75, 0.5, 0.25, 0, 0, 0, 0, 0};
        ctl.RAYLEIGH_K = beta;
        ctl.RAYLEIGH_M = alpha;
        auto& v = drv::VECTORS;
        const std::size_t m = v.VEL_ACC.size() / 2;
        for (std::int32_t i = 0; i < vec_len_; ++i) {
            const auto k = static_cast<std::size_t>(i);
            v.MASS_DIAG[k] = 1.0f + 0.5f * static_cast<float>(i);
            v.VEL_ACC[k] = 0.3f * static_cast<float>(i + 1);
            v.VEL_ACC[m + k] = -0.2f * static_cast<float>(i % 3);
            v.DISP_CUR[k] = v.DISP_REF[k] = 0;
        }
        eq::LDS_READ_FLAGS.reset();
        eq::ELEM_LOOP.ITER_COUNT = 0;
        eq::ELEM_LOOP.STIFF_KEEP = 0;
        eq::PHASE_CODE = 1;
        std::vector<double> load(static_cast<std::size_t>(neq_));
        for (std::size_t i = 0; i < load.size(); ++i) load[i] = 1.0 + 0.25 * double(i);
        std::fill(v.RHS_VEC.begin(), v.RHS_VEC.end(), 0.0);
        std::copy(load.begin(), load.end(), v.RHS_VEC.begin());
        eq::FORM_KSTEP();
        ASSERT_EQ(drv::STEP_RESET.reason, 0);
        std::vector<double> u(v.RHS_VEC.begin(), v.RHS_VEC.begin() + vec_len_);
        double energy = 0;
        eq::SKY_SOLVE(1, eq::WORK1(), v.DIAG_ADDR, u, v.PIVOTS, energy);
        // The oracle.
        const auto K = dense_stiffness();
        const auto n = static_cast<std::size_t>(neq_);
        std::vector<double> K_eff(K), b(load);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                const double wj = 0.5 * v.VEL_ACC[j] + 0.25 * v.VEL_ACC[m + j];
                b[i] += beta * K[i * n + j] * wj;
                K_eff[i * n + j] += 2.0 * beta * K[i * n + j];
            }
            K_eff[i * n + i] += (4.0 + alpha * 2.0) * v.MASS_DIAG[i];
        }
        const auto expected = eqtest::dense_solve(K_eff, b);
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(u[i], expected[i], 1e-12 * (1 + std::fabs(expected[i]))) << i;
    }
}

// The degrees of freedom that the equation-number table lists with a
// negative sign lose their column and row in the stiffness block (the other
// terms stay), on the skyline and on the sparse storage.
TEST_F(Dynamics, ProfileZeroDofsClearsTheMarkedRowsAndColumns) {
    for (const Storage storage : {Storage::skyline, Storage::sparse}) {
        fresh_model();
        model(storage);
        eq::ELEM_LOOP.ITER_COUNT = 0;
        eq::ELEM_LOOP.STIFF_KEEP = 0;
        eq::PHASE_CODE = 1;
        drv::STEP_STATE.NONLINEAR = 1;
        eq::FORM_BLOCKS(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
        // Equation 3 (node 4): marked.
        auto& ids = eq::EQUATION_NUMBERS;
        ASSERT_EQ(ids.eq(4, 1), 3);
        ids.ID_ARRAY[static_cast<std::size_t>(6 * 3)] = -3;
        drv::PROFILE_ZERO_DOFS(eq::WORK1(), drv::VECTORS.DIAG_ADDR, 1, neq_);
        ids.ID_ARRAY[static_cast<std::size_t>(6 * 3)] = 3;
        // K x for unit vectors: row and column 3 are zero, the rest as assembled.
        const auto K = dense_stiffness();
        const auto n = static_cast<std::size_t>(neq_);
        for (std::size_t j = 0; j < n; ++j) {
            std::vector<double> x(static_cast<std::size_t>(vec_len_), 0.0), y(x.size(), 0.0);
            x[j] = 1.0;
            drv::PROFILE_PRODUCT(drv::VECTORS.DIAG_ADDR, x, y);
            for (std::size_t i = 0; i < n; ++i) {
                const double expected = i == 2 || j == 2 ? 0.0 : K[i * n + j];
                EXPECT_NEAR(-y[i], expected, 1e-15) << (storage == Storage::sparse ? "sparse " : "skyline ") << i << "," << j;
            }
        }
    }
}

// With automatic stepping the first increment becomes the input increment,
// bounded by the largest step; a smallest step not below it becomes a tenth
// of it; the constants are recomputed when the increment changed.
TEST_F(Dynamics, StepLimitsOfTheDynamicSchemes) {
    auto& st = drv::STEP_STATE;
    auto& lim = drv::STEP_LIMITS;
    auto& ac = modeldb::ANALYSIS_CONTROL;
    st.INTEGRATION_SCHEME = 0;
    st.dt = 5.0;
    eq::INIT_STEP_LIMITS();  // static: nothing
    EXPECT_EQ(st.dt, 5.0);

    ac.automatic_stepping = 1;
    ac.input_increment = 0.1f;
    st.INTEGRATION_SCHEME = 2;  // Newmark, default parameters
    st.dt = 0.2;
    lim.dtmin = 0.5;
    lim.dtmax = 1.0;
    drv::SOLVER_CONTROL.substeps = {3, 1};
    eq::INIT_STEP_LIMITS();
    const double inc = static_cast<double>(0.1f);
    EXPECT_EQ(st.dt, inc);
    EXPECT_EQ(lim.dtmin, inc / 10);
    EXPECT_EQ(lim.dtmax, inc);
    EXPECT_EQ(lim.prev_increment, inc);
    EXPECT_EQ(drv::SOLVER_CONTROL.substeps[1], 3);
    EXPECT_NEAR(st.c[0], 1.0 / (0.25 * inc * inc), 1e-9);

    lim.dtmin = 0.0;
    lim.dtmax = 0.05;
    st.c[0] = -1.0;
    eq::INIT_STEP_LIMITS();
    EXPECT_EQ(st.dt, 0.05);  // the largest step bounds it
    EXPECT_NEAR(st.c[0], 1.0 / (0.25 * 0.05 * 0.05), 1e-9);

    // Without automatic stepping only the central-difference constants.
    ac.automatic_stepping = 0;
    st.INTEGRATION_SCHEME = 3;
    st.dt = 0.02;
    lim.prev_increment = 0.04;
    drv::SOLVER_CONTROL.substeps = {1, 1};
    eq::INIT_STEP_LIMITS();
    EXPECT_NEAR(st.c[0], 1.0 / (0.04 * 0.02), 1e-9);
    EXPECT_NEAR(st.c[1], 1.0 / 0.06, 1e-12);
}

// The reference state of a stress pass is the current state; a selector
// already in use, or a later iteration, changes nothing.
TEST_F(Dynamics, ReferenceStateOfTheStep) {
    auto& v = drv::VECTORS;
    v.DISP_CUR = {1.0, 2.0};
    v.DISP_REF = {0.0, 0.0};
    drv::STEP_STATE.STRESS_PASS_KIND = 1;
    eq::ELEM_LOOP.ITER_COUNT = 0;
    eq::REF_STATE(0, 0);  // only mode 2 acts
    EXPECT_EQ(v.DISP_REF, (std::vector<double>{0.0, 0.0}));
    eq::REF_STATE(2, 0);
    EXPECT_EQ(v.DISP_REF, (std::vector<double>{1.0, 2.0}));
    v.DISP_CUR = {5.0, 6.0};
    eq::REF_STATE(2, 0);  // the same selector again
    EXPECT_EQ(v.DISP_REF, (std::vector<double>{1.0, 2.0}));
    eq::ELEM_LOOP.ref_selector = 1;
    eq::ELEM_LOOP.ITER_COUNT = 3;
    eq::REF_STATE(2, 0);  // past the first iteration
    EXPECT_EQ(v.DISP_REF, (std::vector<double>{1.0, 2.0}));
}

} // namespace
