// Element and material input notes, the real-constant fetch and its checks,
// and the dispatcher of elastic three-dimensional points.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "material_fixture.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/input_notes.h"
#include "solver/materials/material_dispatch.h"
#include "solver/materials/real_constants.h"
#include "solver/equations/assembly/element_support.h"

using namespace solver;
using namespace solver::materials;

namespace {

class InputChecks : public mattest::MaterialFixture {
protected:
    // Real-constant sets 1.. with the given values; group 1 of words 2..9.
    static void constants(const std::vector<std::vector<float>>& sets, std::int32_t type, std::array<std::int32_t, 8> words = {}) {
        auto& m = modeldb::MODEL_TABLES;
        m.rc_start = {1};
        m.rc_values.clear();
        for (const auto& s : sets) {
            m.rc_values.insert(m.rc_values.end(), s.begin(), s.end());
            m.rc_start.push_back(static_cast<std::int32_t>(m.rc_values.size()) + 1);
        }
        m.RC_SET_COUNT = static_cast<std::int32_t>(sets.size());
        modeldb::GROUP_TABLE.rows = {{1, words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7]}};
        equations::ELEM_LOOP.ELEM_TYPE_CODE = type;
        equations::ELEM_LOOP.last_rc_set = 0;
        elements::CUR_GROUP.group = 1;
    }
    static void fetch(std::int32_t set) {
        elements::CUR_GROUP.rc_set = set;
        BEAM_SECTION();
    }
    static float R(int k) { return elements::CUR_GROUP.R[static_cast<std::size_t>(k - 1)]; }
};

} // namespace

TEST_F(InputChecks, HybridNoteFallsBackOnTheFirstMatchingRow) {
    std::int32_t option = 1, ldisp = 2;
    HYBRID_NOTE(option, 1, ldisp, 0, 1, 0, 0);
    EXPECT_EQ(option, 2);
    EXPECT_EQ(ldisp, 2);  // only the first matching row applies
    EXPECT_TRUE(has("     Warning: Hybrid elements do not support any nonlinear material"));
    option = 1;
    HYBRID_NOTE(option, 0, ldisp, 0, 2, 0, 0);  // not the first step: no note
    EXPECT_EQ(ldisp, 1);
    EXPECT_FALSE(has("T.L. formulation"));
}

TEST_F(InputChecks, LargeDisplacementNoteDecidesTheLargeStrainWord) {
    elements::CUR_GROUP.group = 7;
    std::int32_t ldisp = 0, word = -1;
    LDISP_NOTE(3, ldisp, 1, word);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(ldisp, 1);
    EXPECT_TRUE(has("     Warning: Large displacement: updated Lagrangian"));
    EXPECT_TRUE(has("              plasticity."));
    EXPECT_TRUE(has("     ( Element Group no.=  7)"));
    // A second group gets the word without a note.
    const auto before = report();
    ldisp = 0;
    LDISP_NOTE(3, ldisp, 1, word);
    EXPECT_EQ(ldisp, 1);
    EXPECT_EQ(report(), before);
    // Tresca and Drucker-Prager run without large strain; rubber models are
    // left alone.
    driver::STEP_RESET.TRESCA_SWITCH = 1;
    LDISP_NOTE(3, ldisp, 1, word);
    EXPECT_EQ(word, 0);
    driver::STEP_RESET.TRESCA_SWITCH = 0;
    word = 9;
    LDISP_NOTE(4, ldisp, 1, word);
    EXPECT_EQ(word, 9);
    LDISP_NOTE(13, ldisp, 1, word);
    EXPECT_EQ(word, 2);
    LDISP_NOTE(5, ldisp, 1, word);
    EXPECT_EQ(word, 3);
}

TEST_F(InputChecks, NotAvailableModelsNameTheirFamily) {
    ELEM_NOTES(2, 3, 0, 0);
    EXPECT_TRUE(has("     " "         for  SOLID  or  TETRA  Elements."));
    EXPECT_TRUE(has("      Error:  Von Mises Elasto-Plastic model is not available"));
    EXPECT_EQ(boxes.size(), 1u);
    // A shell of no known kind: only the error line, no box.
    elements::LAYER_STATE.thin = 0;
    ELEM_NOTES(3, 4, 5, 0);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(has("      Error:  Mooney-Rivlin Hyperelastic model is not available"));
}

TEST_F(InputChecks, ErrorsOfTheMixedFormulationLargeStrainConcreteAndNodeCounts) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {"plane stress", [] { UP_MSG(2, 0, 1); }, "     Error: U/P element formulation is not applicable to Plane2D"},
        {"von Mises without large strain", [] { UP_MSG(3, 0, 2); }, "            von Mises material model only."},
        {"other model", [] { UP_MSG(1, 0, 2); }, "     & Mooney-Rivlin & Ogden material models only."},
        {"20 nodes", [] { UP_MSG(20, 0, 3); }, "     Error: U/P element formulation is applicable to 8-node Solid "},
        {"large strain and creep", [] { LSTRAIN_MSG(3); }, "     Error: Large strain plasticity + creep analysis is not     "},
        {"concrete", [] { CONCRETE_MSG(123, 2); }, "     element    123.  Please use smaller time step with disp-"},
        {"27-node solid", [] {
             std::int32_t t = 6, n = 27, e = 44;
             NODECOUNT_MSG(t, n, e);
         }, "             element-group-type for element     44"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(stops(c.call), -1);
        EXPECT_TRUE(has(c.text));
    }
    // Accepted cases return.
    UP_MSG(3, 1, 2);
    UP_MSG(8, 0, 3);
    std::int32_t t = 24, n = 99, e = 1;
    NODECOUNT_MSG(t, n, e);
    t = 6, n = 20;
    NODECOUNT_MSG(t, n, e);
}

TEST_F(InputChecks, RealConstantsAreFetchedOncePerSet) {
    constants({{1, 2, 3}, {4, 5}}, 8);
    fetch(1);
    EXPECT_EQ(R(1), 1);
    EXPECT_EQ(elements::CUR_GROUP.R_count, 3);
    elements::CUR_GROUP.R[0] = 42;
    fetch(1);
    EXPECT_EQ(R(1), 42);  // the same set again: nothing is fetched
    fetch(2);
    EXPECT_EQ(R(1), 4);
    EXPECT_EQ(R(3), 0);
    // A set beyond the model's sets leaves no constants behind.
    fetch(9);
    EXPECT_EQ(R(1), 0);
    EXPECT_EQ(elements::CUR_GROUP.R_count, 0);
}

TEST_F(InputChecks, PackedSectionCodes) {
    // -(K 1000000 + S 10000 + N) with K 2, S 3, N 5.
    constants({{-2030005.0f, 4, 0, 0, 0, 7, 9}}, 3);
    fetch(1);
    EXPECT_EQ(BEAM_SECTION_STATE.library_word, -2);
    EXPECT_EQ(BEAM_SECTION_STATE.shape_kind, 3);
    EXPECT_EQ(BEAM_SECTION_STATE.section_number, 5);
    // A circular section S = 11 of diameter 2: A = pi / 4, I = pi / 16.
    constants({{-110001.0f, 0, 2, 0, 0, 0, 0}}, 3);
    fetch(1);
    EXPECT_NEAR(R(1), std::numbers::pi / 4, 1e-6);
    EXPECT_NEAR(R(2), std::numbers::pi / 16, 1e-6);
    EXPECT_EQ(R(4), 2.0f);
}

TEST_F(InputChecks, SectionDefinitionsAndRealConstantChecks) {
    driver::STEP_STATE.RUN_STEP = 1;
    // A beam whose section switch is set without a section count stops.
    std::vector<float> beam(50, 1.0f);
    beam[46] = 2;  // R47
    beam[48] = 0;  // R49
    constants({beam}, 1);
    EXPECT_NE(stops([] { fetch(1); }), -1);
    EXPECT_TRUE(has(" Stop - Error in BMSECDEF:"));
    // A section count beyond what a set holds is refused.
    beam.resize(60, 1.0f);
    beam[48] = 500;
    constants({beam}, 1);
    EXPECT_NE(stops([] { fetch(1); }), -1);
    EXPECT_TRUE(has("Error: Real constant set 1 (.RLC) has a BMSECDEF section of 500 values"));
    // A truss without large deflection loses its initial force with a warning.
    constants({{2.0f, 0, 5.0f}}, 2);
    fetch(1);
    EXPECT_EQ(R(3), 0);
    EXPECT_TRUE(has("     Warning: Initial axial force/strain are used for"));
    EXPECT_TRUE(has("     ( Element Group no.=  1  , Real Constant no.=  1 )"));
    // Zero thickness of a shell.
    constants({{0.0f}}, 7);
    EXPECT_NE(stops([] { fetch(1); }), -1);
    EXPECT_TRUE(has("     Error: Thickness is zero"));
    // A composite shell with two layers (word 8 = 1) checks exactly two.
    tables(1, 100.0);
    constants({{0, 0, 1.0f, 1, 2.0f, 1, 0, 0}}, 10, {0, 0, 0, 0, 0, 0, 1, 0});
    fetch(1);
    constants({{0, 0, 1.0f, 1, 2.0f, 0}}, 10, {0, 0, 0, 0, 0, 0, 1, 0});
    EXPECT_NE(stops([] { fetch(1); }), -1);
    EXPECT_TRUE(has("     Error: Material set no. is not defined for Composite Shell"));
}

TEST_F(InputChecks, ElasticPointsOfTheDispatcher) {
    using namespace solver::elements;
    // One 8-node element's worth of derivatives: node 1 has dN/dx = 1, the
    // others nothing, so the displacement gradient is u(node 1) x (1, 0, 0).
    equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT = 8;
    equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT = 24;
    ELEM_JACOBIAN_WORK.dNdx = {};
    ELEM_JACOBIAN_WORK.dNdx[0] = 1.0;
    ELEM_NODE_DATA.du = {};
    ELEM_NODE_DATA.du[0] = 1e-3;  // u_x of node 1: eps_xx
    ELEM_NODE_DATA.du[1] = 2e-3;  // u_y of node 1: gamma_xy
    auto& D = SHARED_KERNEL_WORK.tangent;
    D = {};
    const double lam = 100, mu = 50;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) D[static_cast<std::size_t>(i + 6 * j)] = i == j ? lam + 2 * mu : lam;
    D[21] = mu, D[28] = 2 * mu, D[35] = 3 * mu;  // unequal shear terms: code 1 takes D44 for all three
    ELEM_GAUSS_WORK.MATL_CODE = 1;
    ELEM_NODE_DATA.fint = {};
    MAT_DISPATCH(0.5, 0, 0, 0, std::array<double, 6>{});
    const auto& s = SHARED_KERNEL_WORK.stress;
    EXPECT_NEAR(s[0], (lam + 2 * mu) * 1e-3, 1e-12);
    EXPECT_NEAR(s[1], lam * 1e-3, 1e-12);
    EXPECT_NEAR(s[3], mu * 2e-3, 1e-12);
    // Internal forces B^T sigma dV at node 1.
    EXPECT_NEAR(ELEM_NODE_DATA.fint[0], s[0] * 0.5, 1e-15);
    EXPECT_NEAR(ELEM_NODE_DATA.fint[1], s[3] * 0.5, 1e-15);
    // Tiny stresses are stored as zero.
    ELEM_NODE_DATA.du[0] = 5e-11 / (lam + 2 * mu);
    ELEM_NODE_DATA.du[1] = 0;
    MAT_DISPATCH(0.5, 0, 0, 0, std::array<double, 6>{});
    EXPECT_EQ(s[0], 0.0);
    // Updated and total Lagrangian strains differ by twice the quadratic term.
    ELEM_NODE_DATA.du[0] = 0.1;
    MAT_DISPATCH(0.5, 1, 0, 0, std::array<double, 6>{});
    const double ul = SHARED_KERNEL_WORK.strain[0];
    MAT_DISPATCH(0.5, 2, 0, 0, std::array<double, 6>{});
    EXPECT_NEAR(SHARED_KERNEL_WORK.strain[0] - ul, 2 * 0.5 * 0.1 * 0.1, 1e-15);
    // Thermal strain comes off the normal components only.
    modeldb::ANALYSIS_CONTROL.temperature_load = 1;
    MAT_GROUP_PROPS.alpha = {1e-5, 1e-5, 1e-5, 1e-5, 1e-5, 1e-5};
    MAT_GROUP_PROPS.dT = 100;
    ELEM_NODE_DATA.du[0] = 0;
    ELEM_NODE_DATA.du[1] = 2e-3;
    MAT_DISPATCH(0.5, 0, 0, 0, std::array<double, 6>{});
    EXPECT_NEAR(SHARED_KERNEL_WORK.strain[0], -1e-3, 1e-15);
    EXPECT_NEAR(SHARED_KERNEL_WORK.strain[3], 2e-3, 1e-15);
    // A code of the shell family only (Tsai-Wu layers) ends the run naming
    // the element, its group and material set and the code.
    equations::ELEM_LOOP.current = 17;
    CUR_GROUP.group = 2;
    CUR_GROUP.material_set = 3;
    ELEM_GAUSS_WORK.MATL_CODE = 8;
    EXPECT_NE(stops([] { MAT_DISPATCH(0.5, 0, 0, 0, std::array<double, 6>{}); }), -1);
    EXPECT_TRUE(has("Error: element 17 (group 2, material set 3): material code 8 has no stress update at solid points"));
    EXPECT_FALSE(has("not built"));
    // A negative creep law (the temperature-dependent law) runs.
    ELEM_GAUSS_WORK.MATL_CODE = 1;
    driver::STEP_RESET.GROUP_CREEP_WORD = 1;
    MAT_GROUP_PROPS.creep_law = -1;
    EXPECT_EQ(stops([] { MAT_DISPATCH(0.5, 0, 0, 0, std::array<double, 6>{}); }), -1);
    driver::STEP_RESET.GROUP_CREEP_WORD = 0;
    MAT_GROUP_PROPS.creep_law = 0;
    // A shape-memory point outside the co-rotational frame has no state to
    // update: the run ends naming it.
    ELEM_GAUSS_WORK.MATL_CODE = 13;
    EXPECT_NE(stops([] { MAT_DISPATCH(0.5, 0, 0, 0, std::array<double, 6>{}); }), -1);
    EXPECT_TRUE(has("Error: element 17 (group 2, material set 3): the shape-memory material (code 13) is updated only "
                    "in the co-rotational large-strain frame"));
    EXPECT_FALSE(has("not built"));
}
