// The solid group routine: the group's options at its first element (the
// material-option map, hyperelastic and hybrid fall-backs, the notes), the
// stress-pass output kinds, the mass pass, and the material codes whose
// kernels come later.
#include <gtest/gtest.h>

#include <cmath>

#include "solid_model.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/run_files.h"
#include "solver/driver/work_arrays.h"
#include "solver/driver/report_units.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/solid_element.h"
#include "solver/equations/assembly/element_loop.h"

using namespace solver;
using namespace solver::elements;

namespace {

class SolidElement : public soltest::SolidFixture {
protected:
    // One unit-cube element of group 1 with the group words 2..9.
    void one_element(std::array<std::int32_t, 8> words, int nodes = 8) {
        set_group(1, words);
        set_material(1, {1000.0, 0.3, 7.8});
        brick(1, 2, 3, 1, 1, 1, nodes);
        build();
    }
    bool has(const std::string& part) const { return report().find(part) != std::string::npos; }
    // Runs f, which may end the run; the run end closes the report, which the
    // next case of a test opens again.
    template <class F>
    int stops(F&& f) {
        const int reason = drivertest::stop_reason(std::forward<F>(f));
        solver::driver::open_report();
        return reason;
    }
    bool box_shown(const std::string& part) const {
        for (const auto& b : boxes)
            if (b.text.find(part) != std::string::npos) return true;
        return false;
    }
};

} // namespace

TEST_F(SolidElement, MaterialOptionsMapToCodes) {
    struct Case {
        std::int32_t option;
        std::int32_t code;
        std::int32_t hardening;
        std::int32_t tresca;
    } cases[] = {{0, 1, 0, 0}, {10, 1, 0, 0}, {1, 3, 0, 0}, {2, 3, 1, 0}, {12, 3, 0, 1}, {13, 3, 1, 1}, {4, 5, 0, 0},
                 {5, 6, 0, 0}, {8, 9, 0, 0}, {11, 12, 0, 0}, {102, 102, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        nodes_.clear();
        elements_.clear();
        one_element({0, 2, 0, 0, c.option});
        SET_EGROUP(1);
        equations::PHASE_CODE = 1;
        // Codes without a kernel yet end the run at the first point; the
        // group's words are set before that.
        stops([&] {
            std::vector<double> f(3 * nodes_.size());
            SOLID_ELEM(driver::VECTORS.DIAG_ADDR, f);
        });
        EXPECT_EQ(ELEM_GAUSS_WORK.MATL_CODE, c.code);
        EXPECT_EQ(ELEM_SHAPE_TABLES.HARDENING_KIND, c.hardening);
        EXPECT_EQ(driver::STEP_RESET.TRESCA_SWITCH, c.tresca);
    }
}

TEST_F(SolidElement, OptionsWithoutAModelForSolidsEndTheRun) {
    for (const std::int32_t option : {7, 15, 100}) {
        SCOPED_TRACE(option);
        nodes_.clear();
        elements_.clear();
        boxes.clear();
        one_element({0, 0, 0, 0, option});
        SET_EGROUP(1);
        equations::PHASE_CODE = 1;
        std::vector<double> f(3 * nodes_.size());
        EXPECT_NE(stops([&] { SOLID_ELEM(driver::VECTORS.DIAG_ADDR, f); }), -1);
        EXPECT_TRUE(has("         for  SOLID  or  TETRA  Elements."));
    }
    EXPECT_TRUE(has(" Error:  This Material model is not available"));
}

TEST_F(SolidElement, KernelsOfLaterMaterialCodesStopWithAMessage) {
    one_element({0, 2, 0, 0, 1});  // von Mises: code 3
    SET_EGROUP(1);
    equations::PHASE_CODE = 1;
    std::vector<double> f(3 * nodes_.size());
    EXPECT_NE(stops([&] { SOLID_ELEM(driver::VECTORS.DIAG_ADDR, f); }), -1);
    EXPECT_TRUE(has("The stress update of material code 3 at solid points is not built yet"));
}

TEST_F(SolidElement, HyperelasticGroupsRunTotalLagrangianAndHybridGroupsUpdatedLagrangian) {
    // Mooney-Rivlin (option 3) without geometric nonlinearity: word 2 in
    // force and the status lines in the first step only.
    driver::STEP_STATE.RUN_STEP = 1;
    one_element({0, 2, 0, 0, 3, 0});
    SET_EGROUP(1);
    equations::PHASE_CODE = 1;
    std::vector<double> f(3 * nodes_.size());
    stops([&] { SOLID_ELEM(driver::VECTORS.DIAG_ADDR, f); });
    EXPECT_EQ(driver::STEP_RESET.GROUP_LDISP_WORD, 2);
    // A hybrid group (option 1, linear elastic) that asked for total
    // Lagrangian runs updated Lagrangian, with the note in the first pass.
    nodes_.clear();
    elements_.clear();
    one_element({0, 1, 0, 0, 0, 2});
    SET_EGROUP(1);
    stops([&] { SOLID_ELEM(driver::VECTORS.DIAG_ADDR, f); });
    EXPECT_EQ(ELEM_GAUSS_WORK.hybrid, 1);
    EXPECT_EQ(driver::STEP_RESET.GROUP_LDISP_WORD, 1);
    EXPECT_TRUE(has("     Warning: Hybrid elements do not support T.L. formulation."));
    // With a nonlinear material the hybrid request falls back to full
    // integration and the total Lagrangian option stays.
    nodes_.clear();
    elements_.clear();
    one_element({0, 1, 0, 0, 1, 2});
    SET_EGROUP(1);
    stops([&] { SOLID_ELEM(driver::VECTORS.DIAG_ADDR, f); });
    EXPECT_EQ(ELEM_GAUSS_WORK.hybrid, 0);
    EXPECT_EQ(GROUP_DOF_INFO.integration_option, 2);
    EXPECT_EQ(driver::STEP_RESET.GROUP_LDISP_WORD, 2);
}

TEST_F(SolidElement, DefaultEightNodeElasticGroupIsHybridWithItsNote) {
    one_element({0, 0, 0, 0, 0});
    element_stiffness(1);
    EXPECT_EQ(ELEM_GAUSS_WORK.hybrid, 1);
    EXPECT_TRUE(has("     Warning: Reduced integration  does not apply to  8-node Solid;"));
    EXPECT_TRUE(has(std::string(14, ' ') + "HYBRID method is used, instead. (This method is based"));
    // A 20-node element of the same option is integrated 2 x 2 x 2.
    nodes_.clear();
    elements_.clear();
    one_element({0, 0, 0, 0, 0}, 20);
    element_stiffness(1);
    EXPECT_EQ(ELEM_GAUSS_WORK.hybrid, 0);
    EXPECT_EQ(ELEM_GAUSS_WORK.n1, 2);
    EXPECT_EQ(ELEM_GAUSS_WORK.point_count, 8);
}

TEST_F(SolidElement, ElementsOutsideThePrintRangesInTheStressPass) {
    one_element({0, 2});
    modeldb::ANALYSIS_CONTROL.output_ranges = {5, 9};  // element 1 is outside
    driver::OUTPUT_COUNTS();                          // as the set-up counts the ranges
    set_displacements(std::vector<double>(3 * nodes_.size(), 0.0));
    // Linear analysis: skipped.
    std::string before = report();
    pass(2, 1);
    EXPECT_EQ(report().substr(before.size()).find("      1  (GC)"), std::string::npos);
    EXPECT_EQ(ELEM_GAUSS_WORK.point_count, 0);
    // Nonlinear analysis: computed with output kind 4 (no printout).
    driver::STEP_STATE.NONLINEAR = 1;
    before = report();
    pass(2, 1);
    EXPECT_EQ(report().substr(before.size()).find("      1  (GC)"), std::string::npos);
    EXPECT_EQ(ELEM_GAUSS_WORK.point_count, 8);
}

TEST_F(SolidElement, MassPassLumpsTheElementMass) {
    // A 1 x 2 x 3 brick of density 7.8: mass 46.8, a twentieth (or eighth)
    // at every node, and the model's mass properties.
    for (const int n : {8, 20}) {
        SCOPED_TRACE(n);
        nodes_.clear();
        elements_.clear();
        GROUP_DOF_INFO.reset();
        one_element({0, 2}, n);
        const auto m = pass(3);
        double total = 0;
        for (std::size_t i = 0; i < m.f.size(); i += 3) {
            EXPECT_NEAR(m.f[i], 46.8 / n, 1e-4);
            EXPECT_EQ(m.f[i], m.f[i + 1]);
            total += m.f[i];
        }
        EXPECT_NEAR(total, 46.8, 1e-3);
        const auto& mp = GROUP_DOF_INFO.mass;
        EXPECT_NEAR(mp[0], 46.8, 1e-3);
        EXPECT_NEAR(mp[1] / mp[0], 0.5, 1e-6);  // first moment / mass = centroid
        EXPECT_NEAR(mp[3] / mp[0], 1.5, 1e-6);
    }
}

TEST_F(SolidElement, DruckerPragerConstants) {
    // Plane strain: k = 3 c cos phi / R, alpha = sin phi / R, R = sqrt(9 + 3 sin^2 phi).
    const double phi = 0.5, c = 2.0;
    const double R = std::sqrt(9 + 3 * std::sin(phi) * std::sin(phi));
    EXPECT_NEAR(DP_CONSTANTS(phi, c, 1, 1), 3 * c * std::cos(phi) / R, 1e-14);
    EXPECT_NEAR(DP_CONSTANTS(phi, c, 1, 2), std::sin(phi) / R, 1e-14);
    EXPECT_EQ(DP_CONSTANTS(phi, c, 1, 3), 0.0);
    // The three-dimensional fit: without friction alpha is 0; k grows with
    // the cohesion in proportion, alpha does not depend on it.
    EXPECT_NEAR(DP_CONSTANTS(0.0, c, 0, 2), 0.0, 1e-15);
    EXPECT_NEAR(DP_CONSTANTS(0.6, 2 * c, 0, 1), 2 * DP_CONSTANTS(0.6, c, 0, 1), 1e-12);
    EXPECT_EQ(DP_CONSTANTS(0.6, 2 * c, 0, 2), DP_CONSTANTS(0.6, c, 0, 2));
    EXPECT_GT(DP_CONSTANTS(0.6, c, 0, 2), 0.0);
}
