// Connector set-up services and element terms: the definition-error texts
// and catalogue numbers by kind, side and number; the two-point connector
// stiffness against a spring of the same axis; the triangle sums of the
// beam-source set-up.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "modeldb/model_readers.h"
#include "solver/connectors/connector_elements.h"
#include "solver/connectors/connector_setup.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"

using namespace solver::connectors;

TEST(ConnectorErrors, TextsAndCatalogueNumbersByKindSideAndNumber) {
    struct Case {
        std::int32_t kind, side, number;
        const char* text;  // nullptr: nothing printed
        std::int32_t catalogue;
        bool with_id, warning;
    };
    const Case cases[] = {
        {4, 1, 2, "Zero force at Remote Load id", 10177, true, false},
        {4, 2, 7, "source surfaces are improper for Remote Loading", 10182, false, false},
        {5, 1, 42, " No surface defined in SL1 file at Remote Load id", 10176, true, false},
        {7, 2, 1, "No surface defined in SL1 file for Pin Target; Pin id=", 10187, true, false},
        {7, 1, 2, nullptr, 0, true, false},
        {7, 2, 6, "Improper Elems. for Target Surface; Pin no.= ", 10193, true, false},
        {7, 2, 10, "No surface defined in SL1 file for Pin Source, Set no.", 10186, true, false},
        {9, 2, 1, "Bolt Nut is not defined (Grounded Bolt), Bolt id.=", 10208, true, true},
        {9, 2, 3, nullptr, 0, true, false},
        {9, 1, 8, "Can not find two nodes on the Bolt Head; Bolt id=", 10217, true, false},
        {12, 1, 4, "Error: Distance between points can not be zero; Tie id=", 10202, true, false},
        {16, 2, 3, "Error: Could not Locate Point 2 on any surface; Spring id=", 10205, true, false},
        {1, 2, 2, "A TARGET Surface is not defined in SL2 for contact set=  ", 10223, true, false},
        // Kind-2 contact sets use the contact-set texts, not the remote-load ones.
        {2, 1, 3, "Improper Elems. for Source Surface; Contact set=", 10224, true, false},
        {2, 1, 5, nullptr, 0, true, false},
        {1, 1, 10, "File \".SL2\" is missing or corrupted. Contact Set=", 10226, true, false},
        {23, 2, 1, "No target surface is defined for Beam bonding,  Set no.=", 10228, true, false},
        {20, 1, 6, "Source mesh for stiffener does not use beams, Set=", 10238, true, false},
        {20, 1, 7, nullptr, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.side) + "/" + std::to_string(c.number));
        const ConnectorErrorText t = connector_error_text(c.kind, c.side, c.number);
        if (c.text == nullptr) {
            EXPECT_TRUE(t.line.empty());
            EXPECT_EQ(t.catalogue, 0);
            continue;
        }
        EXPECT_EQ(t.line, c.text);
        EXPECT_EQ(t.catalogue, c.catalogue);
        EXPECT_EQ(t.with_id, c.with_id);
        EXPECT_EQ(t.warning, c.warning);
    }
}

namespace {

std::size_t at(int i, int j, int m) {  // packed upper triangle, 1-based i <= j
    return static_cast<std::size_t>((i - 1) * (2 * m - i) / 2 + j - 1);
}

} // namespace

// A connector of two node ends along a = (0.6, 0.8, 0): its stiffness is
// that of an axial spring k_a along a plus shear springs k_s across it; a
// common translation gives no force, stretching along a gives k_a, moving
// across it k_s.
TEST(ConnectorTerms, TwoNodeConnectorActsAsAxialAndShearSprings) {
    auto& w = CONNECTOR_ELEM_WORK;
    w.reset();
    w.dofs_per_node = 3;
    w.slots = 2;
    for (std::size_t e = 0; e < 2; ++e) {
        w.ends[e].count = 1;
        w.ends[e].slot[0] = static_cast<std::int32_t>(e);
        w.ends[e].N[0] = 1.0;
    }
    const std::array<double, 3> a{0.6, 0.8, 0.0};
    w.w1 = {-0.8, 0.6, 0.0};
    w.w2 = {0.0, 0.0, 1.0};
    auto& sp = CONNECTOR_SPRING;
    sp.reset();
    sp.k_s = 50.0;
    const double k_a = 1000.0;
    std::vector<double> K(21, 0.0);
    std::array<double, 36> end{};
    CONNECTOR_ELEM_STIFF(K, end, a, k_a, {}, 1, {});
    const auto apply = [&](const std::array<double, 6>& u) {
        std::array<double, 6> f{};
        for (int i = 1; i <= 6; ++i)
            for (int j = 1; j <= 6; ++j)
                f[static_cast<std::size_t>(i - 1)] += K[at(std::min(i, j), std::max(i, j), 6)] * u[static_cast<std::size_t>(j - 1)];
        return f;
    };
    for (const double v : apply({0.3, -0.2, 0.5, 0.3, -0.2, 0.5})) EXPECT_NEAR(v, 0.0, 1e-9);
    const auto stretch = apply({0, 0, 0, a[0], a[1], a[2]});
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(stretch[3 + c], k_a * a[c], 1e-9);
    const auto across = apply({0, 0, 0, w.w1[0], w.w1[1], w.w1[2]});
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(across[3 + c], sp.k_s * w.w1[c], 1e-9);
}

// The triangle sums: area and area-weighted centroid.
TEST(ConnectorTerms, TriangleSumsGiveAreaAndCentroid) {
    auto& na = modeldb::NODE_ARRAYS;
    na.reset();
    na.NODE_COUNT = na.count = 4;
    na.NODE_FLAGS.assign(4, 1);
    na.NODE_X = {0, 2, 0, 2};
    na.NODE_Y = {0, 0, 3, 3};
    na.NODE_Z = {1, 1, 1, 1};
    double area = 0, sx = 0, sy = 0, sz = 0;
    CONNECTOR_NODE_DATA(area, 1, 2, 3, sx, sy, sz);
    CONNECTOR_NODE_DATA(area, 2, 4, 3, sx, sy, sz);
    EXPECT_NEAR(area, 6.0, 1e-6);
    EXPECT_NEAR(sx / area, 1.0, 1e-6);
    EXPECT_NEAR(sy / area, 1.5, 1e-6);
    EXPECT_NEAR(sz / area, 1.0, 1e-6);
    na.reset();
}

// The preload of a bolt bar. Through the first step the bar pulls with its
// preload p whatever it stretches (initial strain p / (A E), axial
// stiffness nearly 0) and remembers its elongation; from the second step on
// it stretches with its full stiffness from that elongation: a bar whose
// force comes from its total displacements takes the initial strain
// p / (A E) - e1 / L0, one that carries its force on from the saved state
// of the first step p / (A E). Only bolt bars (first real constant below
// -30000) whose initial strain is set are changed.
TEST(ConnectorTerms, BoltPreloadLocksAfterTheFirstStep) {
    auto& model = modeldb::MODEL_TABLES;
    model.reset();
    model.rc_values = {-90001.0f, 0.0f, 0.2f, 100.0f, 3.0f, 1e-20f, 1.0f, 5.0f, 0.0f, 0.0f};
    model.rc_start = {1, 8, 11};
    model.RC_SET_COUNT = 2;
    auto& cur = solver::elements::CUR_GROUP;
    auto& loop = solver::equations::ELEM_LOOP;
    auto& step = solver::driver::STEP_STATE;
    const std::array<float, 3> x1{0, 0, 0}, x2{3, 4, 0};  // L0 = 5
    const double p = 100, A = 2, Emod = 1000, L0 = 5;
    struct Case {
        const char* name;
        std::int32_t rc_set, step;
        double strain_in;
        std::array<double, 3> u2;
        bool incremental;
        double strain, factor;
    };
    // End 2 moved by (0.03, 0.04, 0): the bar stretches by e1 = 0.05 in the
    // first step and by 0.1 in the second.
    const Case cases[] = {
        {"preload step", 1, 1, 0.05, {0.03, 0.04, 0}, false, p / (A * Emod), 1.0e-8},
        {"later step, total displacements", 1, 2, 0.05, {0.06, 0.08, 0}, false, p / (A * Emod) - 0.05 / L0, 1.0},
        {"later step, saved state", 1, 2, 0.05, {0.06, 0.08, 0}, true, p / (A * Emod), 1.0},
        {"no preload strain set", 1, 2, 0.0, {0, 0, 0}, false, 0.0, 1.0},
        {"not a bolt bar", 2, 1, 0.05, {0, 0, 0}, false, 0.05, 1.0},
    };
    loop.current = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cur.rc_set = c.rc_set;
        step.global_step = c.step;
        BeamPreload beam;
        beam.u2 = c.u2;
        beam.preload = p;
        beam.area = A;
        beam.modulus = Emod;
        beam.incremental = c.incremental;
        beam.initial_strain = beam.initial_strain_copy = c.strain_in;
        CONNECTOR_PRELOAD(x1, x2, 0, beam);
        EXPECT_NEAR(beam.initial_strain, c.strain, 1e-12);
        EXPECT_EQ(beam.initial_strain_copy, beam.initial_strain);
        EXPECT_NEAR(beam.axial_factor, c.factor, 1e-15);
        // The force the bar carries: p in the preload step, p plus its
        // stiffness times the stretch beyond e1 later.
        if (c.rc_set == 1 && c.strain_in != 0 && !c.incremental) {
            const double elongation = (3 * c.u2[0] + 4 * c.u2[1]) / L0;
            const double N = beam.axial_factor * A * Emod / L0 * elongation + A * Emod * beam.initial_strain;
            EXPECT_NEAR(N, c.step == 1 ? p : p + A * Emod / L0 * (elongation - 0.05), 1e-6 * p);
        }
    }
    model.reset();
    cur.reset();
    loop.current = 0;
    step.global_step = 0;
    solver::connectors::CONNECTOR_TABLES.reset();
}
