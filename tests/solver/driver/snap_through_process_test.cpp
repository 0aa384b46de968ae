// Snap-through under arc-length and displacement control as a user runs it
// (make-model, then NOLVA): a shallow two-bar truss against its closed form,
// and a shallow arch under a face pressure on both controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/solver/driver/result_files.h"
#include "tests/support/temp_dir_test.h"

namespace {

using drivertest::LcnFile;

class SnapThrough : public testsupport::InTempDir {
protected:
    std::filesystem::path folder(const std::string& name) const {
        const auto p = dir() / name;
        std::filesystem::create_directories(p);
        return p;
    }
    // The converged steps of a run: the downward displacement w of a node
    // (DOF 2) and the load parameter, step by step until the first step
    // the file does not hold.
    static std::vector<std::pair<double, double>> path(const std::filesystem::path& lcn, std::int32_t node) {
        const LcnFile file(lcn);
        std::vector<std::pair<double, double>> out;
        for (std::int32_t s = 1;; ++s) {
            const auto step = file.step(s);
            if (step.first == 0 || step.nodes.empty()) break;
            out.emplace_back(-step.of(node).disp[1], step.b);
        }
        return out;
    }
};

// Arc-length and displacement-control options: an arc that starts with a
// load-parameter increment `increment` (the arc kept while the steps take
// `desired` iterations, the sign of the increment from the determinant of
// the stiffness) and runs until a displacement reaches `largest`; the controlled displacement of `node`
// (DOF 2) follows curve 2 down to -`largest` over the unit time in `steps`
// steps.
std::string arc_length(double increment, double largest, int desired) {
    std::ostringstream m;
    m << "control SOLUTION_CONTROL_MODE 2\ncontrol arc_length_value " << increment
      << "\ncontrol restart_words 1 0 0 0 0 0 0 0 " << desired << " 1\ncontrol arc_length_values 0.5 1e6 " << largest
      << "\ncontrol arc_length_word 300\n";
    return m.str();
}
std::string displacement_control(int node, double largest, int steps) {
    std::ostringstream m;
    m << "control SOLUTION_CONTROL_MODE 1\nmas 7 40 " << node << " 2 2\ncurve 2 0.0 0.0 1.0 " << -largest
      << "\ncontrol end_time 1.0\ncontrol input_increment " << 1.0 / steps << "\n";
    return m.str();
}
const char* const kNonlinear = "control ITERATION_METHOD 2\ncontrol iteration_limit 40\ncontrol SOLVER_OPTION 1\n";

// The bundled example of the von Mises truss: bars from (-L, 0) and (L, 0)
// to the apex (0, h), E A = 1e4, L = 100, h = 5, a downward reference load
// 1 at the apex. With the bars' engineering strain the load at an apex
// deflection w is lambda(w) = 2 E A (l0 - l) / l0 (h - w) / l, l = sqrt(L^2
// + (h - w)^2); its limit load is close to the shallow truss's 2 / (3 sqrt 3)
// E A h^3 / L^3 = 0.48113 at w = h (1 - 1 / sqrt 3). Arc length (as the
// example runs it) follows the path through the limit point, down to the
// lowest load and back through zero at w = 2h; displacement control of the
// apex (the example's arc-length lines replaced) follows it too.
TEST_F(SnapThrough, TwoBarTrussFollowsItsClosedForm) {
    const double EA = 1e4, L = 100, h = 5;
    const auto lambda = [&](double w) {
        const double l0 = std::hypot(L, h), l = std::hypot(L, h - w);
        return 2 * EA * (l0 - l) / l0 * (h - w) / l;
    };
    double limit = 0;
    for (int i = 0; i <= 100000; ++i) limit = std::max(limit, lambda(h * i / 100000.0));
    const double shallow = 2 / (3 * std::sqrt(3.0)) * EA * h * h * h / (L * L * L);
    EXPECT_NEAR(limit / shallow, 1.0, 0.01);
    const std::string example =
        read_file(std::filesystem::path(TARNVALE_SOURCE_DIR) / "examples" / "snap-through-truss.model");
    std::string truss;
    {
        std::istringstream in(example);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("control SOLUTION_CONTROL_MODE", 0) != 0 && line.rfind("control arc_", 0) != 0 &&
                line.rfind("control restart_words", 0) != 0)
                truss += line + "\n";
    }
    const std::pair<const char*, std::string> runs[] = {{"arc length", example},
                                                        {"displacement control", truss + displacement_control(3, 11.0, 50)}};
    for (const auto& [name, control] : runs) {
        SCOPED_TRACE(name);
        const auto d = folder(name);
        const auto run = drivertest::make_and_run(d, "truss", control);
        ASSERT_EQ(run.make.exit_code, 0) << run.make.err;
        const auto p = path(d / "truss.LCN", 3);
        ASSERT_GT(p.size(), 20u) << run.report.substr(0, 6000);
        double highest = 0, lowest = 0;
        bool past_limit = false;
        for (const auto& [w, load] : p) {
            EXPECT_NEAR(load, lambda(w), 2e-3 * limit) << "w = " << w;
            if (w <= h) highest = std::max(highest, load);  // the limit point of the rising branch
            if (w <= 2 * h) lowest = std::min(lowest, load);  // the lowest load before the path rises again
            if (w > h && load < 0) past_limit = true;
        }
        EXPECT_TRUE(past_limit);
        EXPECT_NEAR(highest / limit, 1.0, 0.01);
        EXPECT_NEAR(lowest / -limit, 1.0, 0.02);
        EXPECT_GT(p.back().first, 2 * h);
    }
}

// A shallow arch of plane-stress quadrilaterals (half of it: span 100, rise
// 5, thickness 1, E = 1000, pinned at its end, symmetric at its crown, 25
// elements) under a pressure on its upper face: arc length carries it
// through the snap-through, displacement control of the crown follows the
// same load-deflection path, and the two agree on the limit load. The
// pressure enters the reference load of both controls.
TEST_F(SnapThrough, PressedArchFollowsOnePathUnderBothControls) {
    const int nx = 25;
    const double half = 50, rise = 5, t = 1;
    std::ostringstream m;
    m << kNonlinear << "group 1 42 0 0 0 0 0 1 0 0\nmaterial 1 ex=1000.0 nuxy=0.3\nreal 1 1 1.0\n";
    // Nodes: bottom row 1..nx+1, top row nx+2..2nx+2, from the crown (x = 0).
    const auto arch_y = [&](double x) { return rise * (1 - (x / half) * (x / half)); };
    m.precision(12);
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i <= nx; ++i) {
            const double x = half * i / nx;
            m << "node " << row * (nx + 1) + i + 1 << " " << x << " " << arch_y(x) + row * t << " 0\n";
        }
    for (int e = 1; e <= nx; ++e) {
        const int b0 = e, b1 = e + 1, t0 = nx + 1 + e, t1 = nx + 2 + e;
        // Node 1 top right, 2 top left, 3 bottom left, 4 bottom right: edge
        // 1 (nodes 1-2) is the upper face.
        m << "element " << e << " 1 1 1 " << t1 << " " << t0 << " " << b0 << " " << b1 << "\n"
          << "pressure " << e << " 1 0.002\n";
    }
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i <= nx; ++i) {
            const int n = row * (nx + 1) + i + 1;
            const char* code = i == 0 ? "101" : (i == nx && row == 0) ? "111" : "100";
            m << "restraint " << n << " " << code << "\n";
        }
    const int crown = nx + 2, support = nx + 1;
    m << "control output_nodes 2 " << support << " " << crown << "\n";
    const std::pair<const char*, std::string> runs[] = {{"arc length", arc_length(0.1, 10.0, 2)},
                                                        {"displacement control", displacement_control(crown, 10.0, 50)}};
    std::vector<std::vector<std::pair<double, double>>> paths;
    for (const auto& [name, control] : runs) {
        SCOPED_TRACE(name);
        const auto d = folder(name);
        const auto run = drivertest::make_and_run(d, "arch", m.str() + control);
        ASSERT_EQ(run.make.exit_code, 0) << run.make.err;
        const auto p = path(d / "arch.LCN", crown);
        ASSERT_GT(p.size(), 20u) << run.report.substr(0, 6000);
        EXPECT_GT(p.back().first, 1.8 * rise);
        // The pressure is a dead load of the reference load: the support
        // carries its vertical resultant, the load parameter times the
        // pressure times the span of the half arch, in every step (within
        // the residual the iterations leave).
        const LcnFile lcn(d / "arch.LCN");
        for (const std::int32_t s : {1, 10, 20}) {
            const auto step = lcn.step(s);
            EXPECT_NEAR(std::fabs(step.of(support).reaction[1]), std::fabs(step.b) * 0.002 * half,
                        1e-3 * 0.002 * half * std::max(1.0f, std::fabs(step.b)))
                << "step " << s;
        }
        paths.push_back(p);
    }
    const auto& arc = paths[0];
    const auto& control = paths[1];
    // The load of the arc's path at a deflection, between its two steps.
    const auto arc_load = [&](double w) {
        for (std::size_t k = 1; k < arc.size(); ++k) {
            const auto [w0, l0] = arc[k - 1];
            const auto [w1, l1] = arc[k];
            if ((w0 - w) * (w1 - w) <= 0 && w1 != w0) return l0 + (l1 - l0) * (w - w0) / (w1 - w0);
        }
        return std::nan("");
    };
    double arc_limit = 0, control_limit = 0, lowest = 0;
    for (const auto& [w, load] : arc) {
        arc_limit = std::max(arc_limit, load);
        lowest = std::min(lowest, load);
    }
    ASSERT_GT(arc_limit, 0);
    EXPECT_LT(lowest, -0.1 * arc_limit);  // past the snap the load falls below zero
    for (const auto& [w, load] : control) {
        control_limit = std::max(control_limit, load);
        const double on_arc = arc_load(w);
        if (std::isnan(on_arc)) continue;
        EXPECT_NEAR(load, on_arc, 0.02 * arc_limit) << "w = " << w;
    }
    EXPECT_NEAR(control_limit / arc_limit, 1.0, 0.02);
}

} // namespace
