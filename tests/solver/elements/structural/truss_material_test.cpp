// Truss bars through the solver on small models, against closed forms: the
// thermal strain of a free and of a restrained bar with a constant and a
// temperature-dependent expansion coefficient, a creeping bar under constant
// load (Norton's law), a bar on a multi-segment stress-strain curve, a bar
// whose yield stress falls with temperature, and the hardening laws that
// are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

constexpr double E = 200000, A = 100, L = 1000;

class TrussMaterial : public testsupport::InTempDir {
protected:
    // Runs a model description; the report.
    std::string run(const std::string& description) {
        const auto r = testsupport::run_solver_on_model(dir(), "bar", description);
        EXPECT_EQ(r.make.exit_code, 0) << r.make.err;
        last_exit = r.solver.exit_code;
        return r.report;
    }
    int last_exit = 0;
};

// Bars of length L along x from node 1 (fixed) over nodes 2, 3, ...; the
// other nodes move along x only. Steps of one time unit, every step printed.
std::string bar_model(int elements, int steps, const std::string& group, const std::string& material,
                      bool end_fixed) {
    std::ostringstream m;
    m.precision(12);
    m << "control end_time " << steps << "\ncontrol input_increment 1.0\ncontrol iteration_limit 30\n"
      << "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
      << "control step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n"
      << "control restart_words 1 0 0 0 0 0 0 0 4 1\n"
      << "group 1 8 " << group << "\n" << material << "\nreal 1 1 " << A << "\n";
    for (int n = 1; n <= elements + 1; ++n) {
        m << "node " << n << " " << L * (n - 1) << " 0 0\n";
        const bool fixed = n == 1 || (end_fixed && n == elements + 1);
        m << "restraint " << n << (fixed ? " 111" : " 110") << "\n";
    }
    for (int e = 1; e <= elements; ++e) m << "element " << e << " 1 1 1 " << e << " " << e + 1 << "\n";
    return m.str();
}

// The x displacement of a node in every printed step, in order.
std::vector<double> displacements(const std::string& out, int node) {
    std::vector<double> v;
    std::size_t at = 0;
    while ((at = out.find(" D i s p l a c e m e n t s", at)) != std::string::npos) {
        const std::string key = "\n" + std::string(node < 10 ? 6 : 5, ' ') + std::to_string(node) + " ";
        const auto row = out.find(key, at);
        if (row == std::string::npos) break;
        std::istringstream in(out.substr(row + 1, 40));
        int n = 0;
        double x = 0;
        in >> n >> x;
        v.push_back(x);
        at = row;
    }
    return v;
}

// The stress and state of element 1 in every printed truss table.
struct Row {
    double force = 0, stress = 0;
    std::string state;
};
std::vector<Row> element_rows(const std::string& out) {
    std::vector<Row> rows;
    std::size_t at = 0;
    while ((at = out.find("  Element Number    Axial Force", at)) != std::string::npos) {
        const auto line = out.find('\n', at);
        std::istringstream in(out.substr(line + 1, 100));
        int e = 0;
        Row r;
        in >> e >> r.force >> r.state >> r.stress;
        rows.push_back(r);
        at = line;
    }
    return rows;
}

// Two bars heated uniformly to T = 100 and then 200 (curve 1): free at the
// far end they stretch by alpha(T) T 2L and carry nothing; held at both ends
// they carry -E alpha(T) T. The temperature-dependent coefficient is a
// secant one, alpha(T) = alpha0 (1 + T / 200).
TEST_F(TrussMaterial, HeatedBarsFollowTheExpansionCoefficientOfTheirTemperature) {
    const double alpha0 = 1e-5;
    const std::string heat = "curve 1 0 0 2 2\ntemperature 1 100\ntemperature 2 100\ntemperature 3 100\n";
    const std::string varying = "property-curve 1 0 1 200 2\ntemperature-curve 1 alpx 1\n";
    struct Case {
        const char* name;
        bool fixed, varies;
    } cases[] = {{"free, constant alpha", false, false},
                 {"restrained, constant alpha", true, false},
                 {"free, alpha(T)", false, true},
                 {"restrained, alpha(T)", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = run(bar_model(2, 2, "0", "material 1 ex=200000.0 nuxy=0.3 alpx=1e-5", c.fixed) +
                                    heat + (c.varies ? varying : ""));
        const auto u3 = displacements(out, 3);
        const auto rows = element_rows(out);
        ASSERT_EQ(u3.size(), 2u) << out;
        ASSERT_EQ(rows.size(), 2u) << out;
        for (int s = 0; s < 2; ++s) {
            const double T = 100.0 * (s + 1), alpha = c.varies ? alpha0 * (1 + T / 200) : alpha0;
            EXPECT_NEAR(u3[static_cast<std::size_t>(s)], c.fixed ? 0.0 : alpha * T * 2 * L, 1e-6) << "step " << s + 1;
            EXPECT_NEAR(rows[static_cast<std::size_t>(s)].stress, c.fixed ? -E * alpha * T : 0.0, 1e-3)
                << "step " << s + 1;
        }
    }
}

// A bar under a constant force creeps by Norton's law, de/dt = C0 s^n (law
// 1 with the time exponent 1): with s = 100, C0 = 1e-10 and n = 3 the
// rate is 1e-4. The creep is integrated from the stress of the converged
// state, so the bar loaded in the first step creeps from then on: u(t) = L
// (s / E + 1e-4 (t - 1)).
TEST_F(TrussMaterial, CreepingBarFollowsNortonsLaw) {
    const std::string out = run(bar_model(1, 10, "0 0 0 0 0 0 0 1", "material 1 ex=200000.0 nuxy=0.3\ncreep 1 1 1e-10 3.0 1.0",
                                          false) +
                                "curve 1 0 1 10 1\nforce 2 1 10000.0\n");
    EXPECT_NE(out.find("Material Model ..... = Elastic & Creep, Isotropic"), std::string::npos) << out;
    const auto u = displacements(out, 2);
    ASSERT_EQ(u.size(), 10u) << out;
    const double s = 10000 / A, rate = 1e-10 * s * s * s;
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(u[static_cast<std::size_t>(k)], L * (s / E + rate * k), 1e-9) << "step " << k + 1;
    for (const auto& r : element_rows(out)) EXPECT_NEAR(r.stress, s, 1e-6);
}

// A bar on a stress-strain curve through (0.001, 200), (0.003, 300) and
// (0.006, 360) pulled in four steps to 85, 170, 255 and 340: elastic up to
// 200, then on the curve's segments: 255 at 0.001 + 55 / 50000 and 340 at
// 0.003 + 40 / 20000, past two points of the curve. A bilinear bar (yield
// 200, Et 20000) to the same loads for comparison: 255 at 0.001 + 55 /
// 20000, 340 at 0.001 + 140 / 20000.
TEST_F(TrussMaterial, PlasticBarsFollowTheirHardeningLaw) {
    struct Case {
        const char* name;
        const char* group;
        std::string material;
        std::vector<double> strains;
    } cases[] = {
        {"curve, isotropic", "0 0 0 0 1", "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=20000.0\n"
                                          "stress-strain 1 0.001 200.0 0.003 300.0 0.006 360.0",
         {85 / E, 170 / E, 0.001 + 55 / 50000.0, 0.003 + 40 / 20000.0}},
        {"curve, kinematic", "0 0 0 0 2", "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=20000.0\n"
                                          "stress-strain 1 0.001 200.0 0.003 300.0 0.006 360.0",
         {85 / E, 170 / E, 0.001 + 55 / 50000.0, 0.003 + 40 / 20000.0}},
        {"bilinear", "0 0 0 0 1", "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=20000.0",
         {85 / E, 170 / E, 0.001 + 55 / 20000.0, 0.001 + 140 / 20000.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = run(bar_model(1, 4, c.group, c.material, false) + "curve 1 0 0 4 1\nforce 2 1 34000.0\n");
        const auto u = displacements(out, 2);
        const auto rows = element_rows(out);
        ASSERT_EQ(u.size(), 4u) << out;
        ASSERT_EQ(rows.size(), 4u) << out;
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(u[k], c.strains[k] * L, 1e-6) << "step " << k + 1;
            EXPECT_NEAR(rows[k].stress, 85.0 * static_cast<double>(k + 1), 1e-4);
            EXPECT_EQ(rows[k].state, k < 2 ? "ELASTIC" : "PLASTIC") << "step " << k + 1;
        }
    }
}

// A bar of kinematic hardening (kinematic share 1) on the same curve
// (yield 200; plastic moduli 66667 to 300 and 22222 beyond) pulled past two
// points of the curve to 340, unloaded, reversed to -100 and -200 and
// pulled back to 360. Its yield range of 2 x 200 moves with the curve's
// hardening: the reverse yield comes at 340 - 400 = -60 (at the strain 0.005
// - 400 / E), and from there the curve starts again from its first point
// (tangent 50000 for a fall of 100, then 20000): -100 at 0.003 - 40 / 50000
// and -200 at 0.003 - 100 / 50000 - 40 / 20000. Pulled back to 360, the bar
// yields at -200 + 400 = 200, passes the strain it had at 340 and goes on
// along the curve: 0.006 at 360. A bilinear bar (Et 20000) reverses at -60
// alike and hardens at 20000 throughout. An isotropic bar stays elastic
// down to -340 and yields again past 340.
TEST_F(TrussMaterial, KinematicBarsRememberTheirReversals) {
    const std::string curve_set = "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=20000.0\n"
                                  "stress-strain 1 0.001 200.0 0.003 300.0 0.006 360.0\n";
    const std::string kinematic = "word .MAT 1 473 f:1.0";
    const double top = 0.003 + 40 / 20000.0, turn = top - 400 / E, bilinear = 0.001 + 140 / 20000.0;
    const std::vector<double> cycle{85, 170, 255, 340, 0, -100, -200, 360}, inner{85, 170, 255, 340, -100, 290, 350};
    struct Case {
        const char* name;
        const char* group;
        std::string material;
        std::vector<double> stresses, strains;
        std::vector<bool> plastic;
    } cases[] = {
        {"curve, kinematic", "0 0 0 0 2", curve_set + kinematic, cycle,
         {85 / E, 170 / E, 0.001 + 55 / 50000.0, top, top - 340 / E, turn - 40 / 50000.0,
          turn - 100 / 50000.0 - 40 / 20000.0, top + 20 / 20000.0},
         {false, false, true, true, false, true, true, true}},
        {"bilinear, kinematic", "0 0 0 0 2", "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=20000.0\n" + kinematic,
         cycle,
         {85 / E, 170 / E, 0.001 + 55 / 20000.0, bilinear, bilinear - 340 / E, bilinear - 400 / E - 40 / 20000.0,
          bilinear - 400 / E - 140 / 20000.0, bilinear - 140 / 20000.0 + 160 / 20000.0},
         {false, false, true, true, false, true, true, true}},
        {"curve, isotropic", "0 0 0 0 1", curve_set, cycle,
         {85 / E, 170 / E, 0.001 + 55 / 50000.0, top, top - 340 / E, top - 440 / E, top - 540 / E, top + 20 / 20000.0},
         {false, false, true, true, false, false, false, true}},
        // An inner loop: reversed to -100 (the range 140 - 200 .. 140 + 200
        // moves down to -100 .. 300), back to 290 and pulled to 350:
        // elastic to 300, on the curve's first segment until the range is
        // back where the outer branch turned (340), then on that branch: the
        // bar is back on its monotonic curve, 350 at 0.003 + 50 / 20000.
        {"curve, kinematic, inner loop", "0 0 0 0 2", curve_set + kinematic, inner,
         {85 / E, 170 / E, 0.001 + 55 / 50000.0, top, turn - 40 / 50000.0, turn - 40 / 50000.0 + 390 / E,
          0.003 + 50 / 20000.0},
         {false, false, true, true, true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = c.stresses.size();
        std::string curve = "curve 1 0 0";
        for (std::size_t k = 0; k < n; ++k) curve += " " + std::to_string(k + 1) + " " + std::to_string(c.stresses[k]);
        const std::string out =
            run(bar_model(1, static_cast<int>(n), c.group, c.material, false) + curve + "\nforce 2 1 100.0\n");
        const auto u = displacements(out, 2);
        const auto rows = element_rows(out);
        ASSERT_EQ(u.size(), n) << out;
        ASSERT_EQ(rows.size(), n) << out;
        for (std::size_t k = 0; k < n; ++k) {
            SCOPED_TRACE("step " + std::to_string(k + 1));
            EXPECT_NEAR(u[k], c.strains[k] * L, 1e-6);
            EXPECT_NEAR(rows[k].stress, c.stresses[k], 1e-4);
            EXPECT_EQ(rows[k].state, c.plastic[k] ? "PLASTIC" : "ELASTIC");
        }
    }
}

// Two bars held at both ends and heated (alpha 1e-5) to T = 100 and 200, its
// yield stress falling from 200 at T = 0 to 100 at T = 200 (tangent modulus
// 20000, plastic modulus H = E Et / (E - Et)): with the mechanical strain
// e = -alpha T the stress is s = sy(T) + H p with p = (E |e| - sy(T)) / (E +
// H): 155 at T = 100 and 130 at T = 200, in compression. The heating alone
// makes them yield, and they report it. Heated to T = 50 and 80 they stay
// below the yield stress (-100 against 187.5, -160 against 180): elastic.
TEST_F(TrussMaterial, RestrainedBarYieldsAsItsYieldStressFalls) {
    const double H = E * 20000 / (E - 20000);
    const auto stress = [&](double T) {
        const double sy = 200 * (1 - T / 400), p = (E * 1e-5 * T - sy) / (E + H);
        return p > 0 ? -(sy + H * p) : -E * 1e-5 * T;
    };
    for (const double T1 : {100.0, 50.0}) {
        const double T2 = T1 == 100 ? 200 : 80;
        SCOPED_TRACE("heated to " + std::to_string(T1) + " and " + std::to_string(T2));
        const std::string out = run(
            bar_model(2, 2, "0 0 0 0 1", "material 1 ex=200000.0 nuxy=0.3 alpx=1e-5 slot26=200.0 slot27=20000.0", true) +
            "curve 1 0 0 1 " + std::to_string(T1 / 100) + " 2 " + std::to_string(T2 / 100) +
            "\ntemperature 1 100\ntemperature 2 100\ntemperature 3 100\nproperty-curve 1 0 1 200 0.5\n"
            "temperature-curve 1 slot26 1\n");
        const auto rows = element_rows(out);
        ASSERT_EQ(rows.size(), 2u) << out;
        EXPECT_NEAR(rows[0].stress, stress(T1), 1e-6);
        EXPECT_NEAR(rows[1].stress, stress(T2), 1e-6);
        const std::string state = T1 == 100 ? "PLASTIC" : "ELASTIC";
        EXPECT_EQ(rows[0].state, state);
        EXPECT_EQ(rows[1].state, state);
    }
    // A free bar pulled past yield (255) in the first step, then unloaded
    // and heated by 10 in the second: elastic in that step, however plastic
    // the last one was; it keeps its plastic strain 0.001 + 55 / 20000 - 255 /
    // E and expands freely by alpha T.
    const std::string out =
        run(bar_model(1, 2, "0 0 0 0 1", "material 1 ex=200000.0 nuxy=0.3 alpx=1e-5 slot26=200.0 slot27=20000.0", false) +
            "curve 1 0 0 1 1 2 0\ncurve 2 0 0 1 0 2 1\nforce 2 1 25500.0\ntemperature 1 10 curve=2\n"
            "temperature 2 10 curve=2\n");
    const auto rows = element_rows(out);
    const auto u = displacements(out, 2);
    ASSERT_EQ(rows.size(), 2u) << out;
    ASSERT_EQ(u.size(), 2u) << out;
    EXPECT_EQ(rows[0].state, "PLASTIC");
    EXPECT_EQ(rows[1].state, "ELASTIC");
    EXPECT_NEAR(rows[1].stress, 0.0, 1e-6);
    EXPECT_NEAR(u[1], (0.001 + 55 / 20000.0 - 255 / E + 1e-5 * 10) * L, 1e-6);
}

// The user-defined von Mises model 103 (isotropic hardening, Et = 20000,
// H = E Et / (E - Et)) with a yield stress falling with temperature, 200 (1
// - T / 400), as the built-in law above:
//  - two bars held at both ends and heated to T = 100 and 200 carry, with the
//    mechanical strain e = -alpha T, s = -(sy(T) + H p), p = (E |e| - sy(T))
//    / (E + H): -155 and -130; heated to 50 and 80 they stay elastic, -E
//    alpha T;
//  - a free bar (no expansion) under a constant pull of 255 heated to 100
//    and 200 flows as its yield stress falls: e = s / E + (s - sy(T)) / H.
TEST_F(TrussMaterial, UserPlasticityFollowsTheYieldStressOfItsTemperature) {
    const double H = E * 20000 / (E - 20000);
    const auto held = [&](double T) {
        const double sy = 200 * (1 - T / 400), p = (E * 1e-5 * T - sy) / (E + H);
        return p > 0 ? -(sy + H * p) : -E * 1e-5 * T;
    };
    const std::string falling = "property-curve 1 0 1 400 0\ntemperature-curve 1 slot26 1\n";
    for (const double T1 : {100.0, 50.0}) {
        const double T2 = T1 == 100 ? 200 : 80;
        SCOPED_TRACE("held, heated to " + std::to_string(T1) + " and " + std::to_string(T2));
        const std::string out = run(
            bar_model(2, 2, "0 0 0 0 103", "material 1 ex=200000.0 nuxy=0.3 alpx=1e-5 slot26=200.0 slot27=20000.0",
                      true) +
            "curve 1 0 0 1 " + std::to_string(T1 / 100) + " 2 " + std::to_string(T2 / 100) +
            "\ntemperature 1 100\ntemperature 2 100\ntemperature 3 100\n" + falling);
        const auto at = out.rfind("  Element Number    Axial Force          Stress");
        ASSERT_NE(at, std::string::npos) << out;
        std::vector<double> stresses;
        for (std::size_t from = 0; (from = out.find("  Element Number    Axial Force          Stress", from)) != std::string::npos;
             ++from) {
            std::istringstream row(out.substr(out.find('\n', from) + 1, 80));
            int e = 0;
            double force = 0, stress = 0;
            row >> e >> force >> stress;
            stresses.push_back(stress);
        }
        ASSERT_EQ(stresses.size(), 2u) << out;
        EXPECT_NEAR(stresses[0], held(T1), 1e-6);
        EXPECT_NEAR(stresses[1], held(T2), 1e-6);
    }
    SCOPED_TRACE("free, under a constant pull");
    const std::string out =
        run(bar_model(1, 2, "0 0 0 0 103", "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=20000.0", false) +
            "curve 1 0 1 2 1\ncurve 2 0 0 1 1 2 2\nforce 2 1 25500.0\ntemperature 1 100 curve=2\n"
            "temperature 2 100 curve=2\n" + falling);
    const auto u = displacements(out, 2);
    ASSERT_EQ(u.size(), 2u) << out;
    for (int s = 0; s < 2; ++s) {
        const double T = 100.0 * (s + 1), sy = 200 * (1 - T / 400);
        EXPECT_NEAR(u[static_cast<std::size_t>(s)], (255 / E + (255 - sy) / H) * L, 1e-6) << "T = " << T;
    }
}

// Bars of user-defined materials: the elastic model 101 carries E e, the von
// Mises model 103 the bilinear law (yield 200, Et 20000); the table of a
// user model prints force and stress without a state.
TEST_F(TrussMaterial, UserMaterialBarsFollowTheirModels) {
    struct Case {
        const char* name;
        const char* group;
        std::vector<double> strains;
    } cases[] = {
        {"elastic model 101", "0 0 0 0 101", {85 / E, 170 / E, 255 / E, 340 / E}},
        {"von Mises model 103", "0 0 0 0 103", {85 / E, 170 / E, 0.001 + 55 / 20000.0, 0.001 + 140 / 20000.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = run(bar_model(1, 4, c.group, "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=20000.0",
                                              false) +
                                    "curve 1 0 0 4 1\nforce 2 1 34000.0\n");
        EXPECT_NE(out.find("User Defined  Model  ="), std::string::npos) << out;
        const auto u = displacements(out, 2);
        ASSERT_EQ(u.size(), 4u) << out;
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(u[k], c.strains[k] * L, 1e-6) << "step " << k + 1;
        // Rows: element, force, stress.
        const auto at = out.rfind("  Element Number    Axial Force          Stress");
        ASSERT_NE(at, std::string::npos) << out;
        std::istringstream row(out.substr(out.find('\n', at) + 1, 80));
        int e = 0;
        double force = 0, stress = 0;
        row >> e >> force >> stress;
        EXPECT_NEAR(force, 34000.0, 1e-2);
        EXPECT_NEAR(stress, 340.0, 1e-4);
    }
}

// A concrete bar (fpc 30, epsu 0.002) in compression carries its load in
// equilibrium and softens: its secant modulus stays below the concrete
// model's virgin uniaxial modulus of about 2.34 fpc / epsu and falls as the
// load grows. Its table prints the damage factor (the damage parameter h1,
// growing with the load) or, with the concrete-output word 1, the yield
// factor: the deviatoric radius rho = sqrt(2/3) |s| / fpc of the uniaxial
// stress over the bounding surface's radius at its mean stress and Lode
// angle (-1 in compression), rho_b = sqrt(2) (sqrt(38.44 + 4 (4 I1 + 3.492)
// (40 / (h0^2 + 39)) / (L + 5)) - 6.2) with I1 = -s / fpc, the surface's
// size h0 being the damage parameter under this monotonic load.
TEST_F(TrussMaterial, ConcreteBarCarriesItsLoadAndSoftens) {
    const std::string model = bar_model(1, 2, "0 0 0 0 11", "material 1 ex=30000.0 nuxy=0.2\nword .MAT 1 461 f:30.0\n"
                                                            "word .MAT 1 464 f:0.002", false) +
                              "curve 1 0 0 2 1\nforce 2 1 -300.0\n";
    // Rows of the table with the factor column: force, state, stress, factor.
    const auto factors = [](const std::string& out) {
        std::vector<std::pair<double, double>> v;
        std::size_t at = 0;
        while ((at = out.find("  Element Number    Axial Force", at)) != std::string::npos) {
            const auto line = out.find('\n', at);
            std::istringstream in(out.substr(line + 1, 100));
            int e = 0;
            double force = 0, stress = 0, factor = 0;
            std::string state;
            in >> e >> force >> state >> stress >> factor;
            v.emplace_back(stress, factor);
            at = line;
        }
        return v;
    };
    const std::string out = run(model);
    EXPECT_NE(out.find("Material Model ..... = Concrete"), std::string::npos) << out;
    EXPECT_NE(out.find("Elastic/Plastic        Stress       Damage Factor"), std::string::npos) << out;
    const auto u = displacements(out, 2);
    const auto rows = element_rows(out);
    const auto damage = factors(out);
    ASSERT_EQ(u.size(), 2u) << out;
    ASSERT_EQ(rows.size(), 2u) << out;
    ASSERT_EQ(damage.size(), 2u) << out;
    double previous = 2.34 * 30 / 0.002;
    for (std::size_t k = 0; k < 2; ++k) {
        const double stress = -1.5 * static_cast<double>(k + 1);
        EXPECT_NEAR(rows[k].stress, stress, 1e-2);
        const double secant = stress / (u[k] / L);
        EXPECT_GT(secant, 0.5 * previous);
        EXPECT_LT(secant, previous);
        previous = secant;
    }
    EXPECT_GT(damage[0].second, 0.0);
    EXPECT_GT(damage[1].second, damage[0].second);

    const std::string yield_out = run(model + "control step_words 0 1\n");
    EXPECT_NE(yield_out.find("Elastic/Plastic        Stress       Yield Factor"), std::string::npos) << yield_out;
    const auto yield = factors(yield_out);
    ASSERT_EQ(yield.size(), 2u) << yield_out;
    for (std::size_t k = 0; k < 2; ++k) {
        const double s = -yield[k].first / 30, h0 = damage[k].second, L = -1;
        const double rho = std::sqrt(2.0 / 3.0) * std::abs(s);
        const double rho_b = std::sqrt(2.0) * (std::sqrt(38.44 + 4 * (4 * s + 3.492) * (40 / (h0 * h0 + 39)) / (L + 5)) - 6.2);
        EXPECT_NEAR(yield[k].second, rho / rho_b, 1e-5 * rho / rho_b) << "step " << k + 1;
        EXPECT_LT(yield[k].second, 1.0);
    }
}

// Hardening laws without a positive plastic modulus end the run before any
// step, naming the element, the set and the values.
TEST_F(TrussMaterial, HardeningNotBelowTheElasticModulusIsRefused) {
    struct Case {
        const char* name;
        std::string material;
        const char* message;
    } cases[] = {
        {"tangent modulus equal to E", "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=200000.0",
         "Error: truss element 1, material set 1: the tangent modulus 200000 is not below the elastic modulus 200000"},
        {"tangent modulus above E", "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=300000.0",
         "the tangent modulus 300000 is not below the elastic modulus 200000"},
        {"curve segment steeper than its first", "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=20000.0\n"
                                                 "stress-strain 1 0.001 200.0 0.002 500.0",
         "the slope of segment 1 of the stress-strain curve 300000 is not below the elastic modulus 200000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = run(bar_model(1, 1, "0 0 0 0 1", c.material, false) + "force 2 1 1000.0\n");
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(displacements(out, 2).size(), 0u);
    }
}

} // namespace
