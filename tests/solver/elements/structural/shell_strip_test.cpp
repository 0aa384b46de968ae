// Shell models run through NOLVA as a process: a cantilever plate strip
// clamped at x = 0 under a tip line load, meshed with each shell kind,
// against beam theory (tip deflection, root reaction, the printed centroid
// moment and surface stresses).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/le_bytes.h"
#include "tests/support/result_records.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

constexpr double kL = 10.0, kB = 1.0, kP = 1.0;
constexpr int kNx = 10, kNy = 2;

struct Strip {
    const char* name;
    int library;          // element library of the group
    bool triangles;       // three-node elements: each quad cell split along 1-3
    std::string words;    // group words 2..9
    double nu;
    // Layers (bottom to top) of a composite group: thickness and modulus.
    std::vector<std::pair<double, double>> layers;
    double t = 0.1, E = 200000.0;
    bool six = false;     // six-node triangles (midside nodes on a grid of half the step)
    bool user = false;    // a user elastic model: the shear modulus and the thickness as real constant 2 too
    bool bare = false;    // a user elastic model given E and nu only (its shear modulus and section thickness implied)
};

// Node grid steps along x and y.
int grid_x(const Strip& s) { return s.six ? 2 * kNx : kNx; }
int grid_y(const Strip& s) { return s.six ? 2 * kNy : kNy; }

// Bending stiffness per unit width: E t^3 / 12 for a homogeneous strip, the
// classical-lamination D11 (nu = 0) of a laminate about its mid-plane.
double bending_stiffness(const Strip& s) {
    if (s.layers.empty()) return s.E * s.t * s.t * s.t / 12;
    double H = 0;
    for (const auto& [t, E] : s.layers) H += t;
    double z = -H / 2, D = 0;
    for (const auto& [t, E] : s.layers) {
        D += E * ((z + t) * (z + t) * (z + t) - z * z * z) / 3;
        z += t;
    }
    return D;
}
double thickness(const Strip& s) {
    if (s.layers.empty()) return s.t;
    double H = 0;
    for (const auto& [t, E] : s.layers) H += t;
    return H;
}

std::string strip_model(const Strip& s) {
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
         "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
         "control step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n";
    m << "group 1 " << s.library << " " << s.words << "\n";
    if (s.layers.empty()) {
        m << "material 1 ex=" << s.E << " nuxy=" << s.nu;
        if (s.user && !s.bare) m << " g=" << s.E / (2 * (1 + s.nu));
        m << "\nreal 1 1 " << s.t;
        if (s.user && !s.bare) m << " " << s.t;
        m << "\n";
    } else {
        // Layer k: thickness, its own material set k (orthotropic constants
        // of an isotropic material), angle 0; the bottom at -H/2.
        m << "real 1 1 " << thickness(s) / 2 << " 0";
        for (std::size_t k = 0; k < s.layers.size(); ++k) m << " " << s.layers[k].first << " " << k + 1 << " 0.0";
        m << "\n";
        for (std::size_t k = 0; k < s.layers.size(); ++k) {
            const double E = s.layers[k].second, G = E / (2 * (1 + s.nu));
            m << "material " << k + 1 << " ex=" << E << " ey=" << E << " nuxy=" << s.nu << " g=" << G
              << " slot7=" << G << " slot8=" << G << "\n";
        }
    }
    const int gx = grid_x(s), gy = grid_y(s);
    const auto node = [gx](int i, int j) { return j * (gx + 1) + i + 1; };
    for (int j = 0; j <= gy; ++j)
        for (int i = 0; i <= gx; ++i) m << "node " << node(i, j) << " " << kL * i / gx << " " << kB * j / gy << " 0.0\n";
    int e = 1;
    const int step = s.six ? 2 : 1;
    for (int j = 0; j < gy; j += step)
        for (int i = 0; i < gx; i += step) {
            const int a = node(i, j), b = node(i + step, j), c = node(i + step, j + step), d = node(i, j + step);
            if (s.six) {
                m << "element " << e++ << " 1 1 1 " << a << " " << b << " " << c << " " << node(i + 1, j) << " "
                  << node(i + 2, j + 1) << " " << node(i + 1, j + 1) << "\n";
                m << "element " << e++ << " 1 1 1 " << a << " " << c << " " << d << " " << node(i + 1, j + 1) << " "
                  << node(i + 1, j + 2) << " " << node(i, j + 1) << "\n";
            } else if (s.triangles) {
                m << "element " << e++ << " 1 1 1 " << a << " " << b << " " << c << "\n";
                m << "element " << e++ << " 1 1 1 " << a << " " << c << " " << d << "\n";
            } else {
                m << "element " << e++ << " 1 1 1 " << a << " " << b << " " << c << " " << d << "\n";
            }
        }
    m << "restrain-plane x 0.0 111111\n";
    // The tip line load -P over the width: consistent shares of the edge
    // nodes (1/6, 4/6, 1/6 of a quadratic edge).
    for (int j = 0; j <= gy; ++j) {
        double share = (j == 0 || j == gy) ? 0.5 / gy : 1.0 / gy;
        if (s.six) share = (j % 2 == 1 ? 4.0 : (j == 0 || j == gy) ? 1.0 : 2.0) / (6.0 * kNy);
        m << "force " << node(gx, j) << " 3 " << -kP * share << "\n";
    }
    return m.str();
}

// The model text with each "force NODE DOF VALUE" line rewritten by
// `force(out, node, dof, value)` and every other line by `other(out, line)`,
// which returns false to keep the line as it stands. Numbers written by the
// callbacks take `precision` significant digits.
template <class Force, class Other>
std::string rewrite_forces(const std::string& model, const Force& force, const Other& other, int precision = 6) {
    std::istringstream in(model);
    std::ostringstream out;
    out.precision(precision);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("force ")) {
            std::istringstream f(line.substr(6));
            int node = 0, dof = 0;
            double v = 0;
            f >> node >> dof >> v;
            force(out, node, dof, v);
        } else if (!other(out, line)) {
            out << line << "\n";
        }
    }
    return out.str();
}

// The model text with every nodal force scaled by `factor`.
std::string scale_forces(const std::string& model, double factor) {
    return rewrite_forces(
        model,
        [factor](std::ostream& out, int node, int dof, double v) {
            out << "force " << node << " " << dof << " " << v * factor << "\n";
        },
        [](std::ostream&, const std::string&) { return false; });
}

class ShellStrip : public testsupport::InTempDir {
protected:
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    struct Nodal {
        std::map<std::int32_t, std::array<double, 6>> u;
        std::map<std::int32_t, std::array<double, 6>> reaction;
    };
    // A step of ".LCN": 132-byte records (node, six 8-byte displacements,
    // six 4-byte reactions at byte 100); the step directory from the second
    // record, eleven 12-byte entries a record, each beginning with the
    // step's first record.
    Nodal read_lcn(const std::string& file, int nodes, int step = 1) const {
        const auto lcn = read_bytes(file);
        Nodal r;
        const auto entry = static_cast<std::size_t>(132 * (1 + (step - 1) / 11) + 12 * ((step - 1) % 11));
        if (step < 1 || lcn.size() < entry + 4) return r;
        const std::int32_t first = common::get_i32(&lcn[entry]);
        if (first < 1) return r;
        for (int k = 0; k < nodes; ++k) {
            const std::size_t at = 132 * (static_cast<std::size_t>(first - 1) + static_cast<std::size_t>(k));
            if (at + 132 > lcn.size()) break;
            const std::int32_t n = common::get_i32(&lcn[at]);
            for (std::size_t d = 0; d < 6; ++d) {
                r.u[n][d] = common::get_f64(&lcn[at + 4 + 8 * d]);
                r.reaction[n][d] = common::get_f32(&lcn[at + 100 + 4 * d]);
            }
        }
        return r;
    }
};

// The numbers of the printed line that follows `head` in the block of element e.
std::vector<double> printed_row(const std::string& out, int element, const std::string& head) {
    // The element line, possibly followed by a status.
    const std::string label = "  ELEMENT NUMBER = " + std::string(7 - std::to_string(element).size(), ' ') +
                              std::to_string(element);
    auto at = out.find(label + "\n");
    if (at == std::string::npos) at = out.find(label + "  (");
    if (at == std::string::npos) return {};
    at = out.find(head, at);
    if (at == std::string::npos) return {};
    const auto line_start = at + head.size();
    const auto line_end = out.find('\n', line_start);
    std::istringstream row(out.substr(line_start, line_end - line_start));
    std::vector<double> v;
    for (double x; row >> x;) v.push_back(x);
    return v;
}

using testsupport::as_float;
using testsupport::result_record;

// The number that follows `label` in the last block of element 1 of the report.
double printed_value(const std::string& out, const std::string& label) {
    const auto block = out.rfind("  ELEMENT NUMBER =       1");
    if (block == std::string::npos) return std::nan("");
    const auto at = out.find(label, block);
    if (at == std::string::npos) return std::nan("");
    return std::stod(out.substr(at + label.size(), 11));
}

// The numbers of the top-surface row of the first table headed `head` after
// position `from` of the report.
// A unit-square four-node membrane strip of group 1 (its eight group words),
// material 1 (E 200000, nu 0.3 and the extra material words), thickness 0.1,
// stretched by `stretch` in x and free across, in load steps of 0.25 up to
// `end_time` with the strain-output flags given; the stretch follows time
// curve 1 (`curve` its points); `library` the element library.
std::string stretched_strip_model(const std::string& words, const std::string& material, const std::string& flags,
                                  double stretch, const std::string& curve = "0 0 1 1", double end_time = 1.0,
                                  int library = 44) {
    std::ostringstream m;
    m << "control end_time " << end_time
      << "\ncontrol input_increment 0.25\ncontrol iteration_limit 30\ncontrol ITERATION_METHOD 2\n"
         "control reform_interval 1\ncontrol equilibrium_interval 1\ncontrol step_adjustment_limit 5\n"
         "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\ncontrol strain_output "
      << flags << "\ngroup 1 " << library << " " << words << "\nmaterial 1 ex=200000.0 nuxy=0.3 " << material
      << "\nreal 1 1 0.1\ncurve 1 " << curve << "\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
         "restraint 1 111111\nrestraint 4 111101\n"
      << "restraint 2 111101 " << stretch << " 0 0 0 0 0\nrestraint 3 111101 " << stretch << " 0 0 0 0 0\n"
      << "element 1 1 1 1 1 2 3 4\n";
    return m.str();
}

// The numbers of the top (f = 0) or bottom (f = 1) row of the first table
// headed `head` after position `from` of the report.
std::vector<double> surface_row(const std::string& out, std::size_t from, const std::string& head, int f) {
    const auto at = out.find(head, from);
    if (at == std::string::npos) return {};
    const auto row = out.find(f == 0 ? "    TOP " : "    BOT ", at);
    if (row == std::string::npos) return {};
    std::istringstream in(out.substr(row + 8, out.find('\n', row) - row - 8));
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
}

std::vector<double> top_row(const std::string& out, std::size_t from, const std::string& head) {
    const auto at = out.find(head, from);
    const auto top = out.find("    TOP ", at);
    if (at == std::string::npos || top == std::string::npos) return {};
    std::istringstream row(out.substr(top + 8, out.find('\n', top) - top - 8));
    std::vector<double> v;
    for (double x; row >> x;) v.push_back(x);
    return v;
}

} // namespace

// Tip deflection P L^3 / (3 D b) with D the bending stiffness per width
// (nu = 0: the strip bends as a beam), the root reactions carry P, and the
// printed centroid moment of the root element is P (L - x) / b with its
// surface stresses 6 M / t^2 (homogeneous strips). A user elastic model
// given only E and nu takes the isotropic shear modulus and the shell's
// thickness for its transverse shear (without them a thick strip would have
// no shear stiffness at all).
TEST_F(ShellStrip, CantileverPlateStripFollowsBeamTheory) {
    const Strip cases[] = {
        {"four-node thick", 44, false, "0 0 0 0 0 0 0 0", 0.0, {}},
        {"four-node thick, four sub-triangles", 44, false, "1 0 0 0 0 0 0 0", 0.0, {}},
        {"four-node thin", 64, false, "0 0 0 0 0 0 0 0", 0.0, {}},
        {"three-node thick", 43, true, "0 0 0 0 0 0 0 0", 0.0, {}},
        {"three-node thin", 63, true, "0 0 0 0 0 0 0 0", 0.0, {}},
        {"four-node composite, three layers", 54, false, "0 3 0 0 0 0 0 0", 0.0,
         {{0.03, 200000.0}, {0.04, 20000.0}, {0.03, 200000.0}}},
        {"six-node thick", 90, true, "0 0 0 0 0 0 0 0", 0.0, {}, 0.1, 200000.0, true},
        {"six-node thin", 94, true, "0 0 0 0 0 0 0 0", 0.0, {}, 0.1, 200000.0, true},
        {"four-node thick, user elastic model", 44, false, "0 0 0 0 101 0 0 0", 0.0, {}, 0.1, 200000.0, false, true},
        {"four-node thin, user elastic model", 64, false, "0 0 0 0 101 0 0 0", 0.0, {}, 0.1, 200000.0, false, true},
        {"four-node thick, user elastic model given E and nu only", 44, false, "0 0 0 0 101 0 0 0", 0.0, {}, 0.1,
         200000.0, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = testsupport::run_solver_on_model(dir(), "strip", strip_model(c));
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        EXPECT_EQ(r.solver.err, "");
        const std::string& out = r.report;
        EXPECT_TRUE(has(out, " Stress Calculation for Element Group No.     1 , Step No.     1\n")) << out;
        EXPECT_FALSE(has(out, "not built")) << out;

        const int gx = grid_x(c), gy = grid_y(c);
        const int nodes = (gx + 1) * (gy + 1);
        const Nodal n = read_lcn("strip.LCN", nodes);
        ASSERT_EQ(n.u.size(), static_cast<std::size_t>(nodes));
        double tip = 0, reaction = 0;
        for (int j = 0; j <= gy; ++j) tip += n.u.at(j * (gx + 1) + gx + 1)[2];
        tip /= gy + 1;
        for (int j = 0; j <= gy; ++j) reaction += n.reaction.at(j * (gx + 1) + 1)[2];
        EXPECT_NEAR(reaction, kP, 1e-4);
        const double D = bending_stiffness(c);
        const double beam = kP * kL * kL * kL / (3 * D * kB);
        EXPECT_NEAR(-tip / beam, 1.0, 0.01) << "tip " << tip << " beam " << beam;
        // The tip section turns by P L^2 / (2 D b) (ry = -dw/dx > 0 here).
        const double turn = n.u.at(gx + 1)[4];
        EXPECT_NEAR(turn / (kP * kL * kL / (2 * D * kB)), 1.0, 0.01);

        // The root element (its centroid at x = 0.5): Mx = P (L - 0.5) / b
        // hogging (top in tension), Vx = -P / b; with four sub-triangles or
        // triangles the centroid lies elsewhere, so only the quads are read.
        if (c.triangles) continue;
        const auto R = printed_row(out, 1, " (ECS: 0)");
        ASSERT_EQ(R.size(), 8u) << out;
        const double M = kP * (kL - 0.5) / kB;
        EXPECT_NEAR(R[3], M, 0.01 * M);
        // Transverse shear resultants of the shear-flexible kinds (thin
        // facets carry no transverse shear).
        if (c.library != 64) {
            EXPECT_NEAR(R[6], -kP / kB, 0.01);
        }
        if (!c.layers.empty()) {
            // The layer table: the top face of the top layer at z = H/2 carries
            // E3 M (H/2) / D; the interlaminar shear below the top layer is
            // Qx E3 (zm - 0) t3 / D (zm the layer's mid-plane), the same below
            // the middle layer by symmetry.
            const double H = thickness(c);
            const auto& [t3, E3] = c.layers.back();
            const auto top = printed_row(out, 1, "    3  TOP ");
            ASSERT_EQ(top.size(), 6u) << out;
            EXPECT_NEAR(top[0], E3 * M * (H / 2) / D, 0.01 * E3 * M * (H / 2) / D);
            const double tau = -kP / kB * E3 * (H / 2 - t3 / 2) * t3 / D;
            const auto il = printed_row(out, 1, "    INTERLAMINAR SHEAR STRESSES TAUXZ = ");
            ASSERT_GE(il.size(), 1u) << out;
            EXPECT_NEAR(il[0], tau, 0.01 * std::abs(tau));
            continue;
        }
        const auto top = printed_row(out, 1, "    TOP ");
        const auto bot = printed_row(out, 1, "    BOT ");
        ASSERT_EQ(top.size(), 6u) << out;
        ASSERT_EQ(bot.size(), 6u) << out;
        // A user-material layer reports the stresses of its outermost
        // thickness points (xi = +-0.9491) and the material's uniform
        // transverse shear stress Q / t.
        const double s = 6 * M / (c.t * c.t) * (c.user ? 0.9491078853607178 : 1.0);
        EXPECT_NEAR(top[0], s, 0.01 * s);
        EXPECT_NEAR(bot[0], -s, 0.01 * s);
        EXPECT_NEAR(top[5], s, 0.01 * s);  // von Mises
        if (c.library == 44) {
            EXPECT_NEAR(top[3], (c.user ? 1.0 : 1.5) * -kP / kB / c.t, 0.01);  // mean-to-peak shear 1.5 Q / t
        }
    }
}

namespace {

// Navier's double sine series of a simply supported square plate (side a,
// uniform load q upwards): the deflection and the bending moment Mx =
// -D (w,xx + nu w,yy) at (x, y).
struct Navier {
    double a, q, D, nu;
    double w(double x, double y) const { return sum(x, y, false); }
    double Mx(double x, double y) const { return sum(x, y, true); }
    double sum(double x, double y, bool moment) const {
        double s = 0;
        for (int m = 1; m < 200; m += 2)
            for (int n = 1; n < 200; n += 2) {
                const double k = (m * m + n * n) / (a * a);
                const double W = 16 * q / (std::pow(M_PI, 6) * m * n * k * k * D);
                const double f = std::sin(m * M_PI * x / a) * std::sin(n * M_PI * y / a);
                s += moment ? D * W * M_PI * M_PI * (m * m + nu * n * n) / (a * a) * f : W * f;
            }
        return s;
    }
};

} // namespace

// A simply supported square plate (a = 1, t = 0.01, nu = 0.3) under a
// uniform load as nodal forces of the tributary areas, 8 x 8 cells: the
// centre deflection and the centroid moment of the cell next to the centre
// against Navier's series, and the edge reactions carry the load.
TEST_F(ShellStrip, SimplySupportedPlateFollowsNavier) {
    constexpr int n = 8;
    constexpr double a = 1.0, t = 0.01, E = 1.0e6, nu = 0.3, q = 1.0;
    const double D = E * t * t * t / (12 * (1 - nu * nu));
    const Navier navier{a, q, D, nu};
    struct Case {
        const char* name;
        int library;
        bool triangles;
        int form;
        double w_tol, m_tol;
    } cases[] = {{"four-node thick", 44, false, 0, 0.02, 0.04},
                 {"four-node thick, four sub-triangles", 44, false, 1, 0.02, 0.04},
                 {"four-node thin", 64, false, 0, 0.02, 0.04},
                 {"three-node thin", 63, true, 0, 0.03, 0.0}};
    const auto node = [](int i, int j) { return j * (n + 1) + i + 1; };
    const double h = a / n;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
             "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
             "control step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n";
        m << "group 1 " << c.library << " " << c.form << "\nmaterial 1 ex=" << E << " nuxy=" << nu << "\nreal 1 1 " << t
          << "\n";
        int e = 1;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                m << "node " << node(i, j) << " " << i * h << " " << j * h << " 0.0\n";
                // Edges: w held, rotations free (soft support); the in-plane
                // and drilling freedoms of the flat plate are held everywhere.
                const bool edge = i == 0 || j == 0 || i == n || j == n;
                m << "restraint " << node(i, j) << " " << (edge ? 100111 : 100011) << "\n";
                if (!edge) m << "force " << node(i, j) << " 3 " << -q * h * h << "\n";
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int p = node(i, j), r = node(i + 1, j), s = node(i + 1, j + 1), u = node(i, j + 1);
                if (c.triangles) {
                    m << "element " << e++ << " 1 1 1 " << p << " " << r << " " << s << "\n";
                    m << "element " << e++ << " 1 1 1 " << p << " " << s << " " << u << "\n";
                } else {
                    m << "element " << e++ << " 1 1 1 " << p << " " << r << " " << s << " " << u << "\n";
                }
            }
        const auto r = testsupport::run_solver_on_model(dir(), "plate", m.str());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        EXPECT_EQ(r.solver.err, "");
        const int nodes = (n + 1) * (n + 1);
        const Nodal nd = read_lcn("plate.LCN", nodes);
        ASSERT_EQ(nd.u.size(), static_cast<std::size_t>(nodes));
        const double w = nd.u.at(node(n / 2, n / 2))[2];
        const double exact = navier.w(a / 2, a / 2);
        EXPECT_NEAR(-w / exact, 1.0, c.w_tol) << w << " " << exact;
        double reaction = 0;
        for (const auto& [label, f] : nd.reaction) reaction += f[2];
        EXPECT_NEAR(reaction, q * (n - 1) * (n - 1) * h * h, 1e-5);  // the load of the interior nodes
        if (c.triangles) continue;
        // The cell below and left of the centre, centroid at (a/2 - h/2, a/2 - h/2):
        // sagging, so Mx < 0 (top in compression).
        const int cell = (n / 2 - 1) * n + n / 2;
        const auto R = printed_row(r.report, cell, " (ECS: 0)");
        ASSERT_EQ(R.size(), 8u);
        const double Mx = navier.Mx(a / 2 - h / 2, a / 2 - h / 2);
        EXPECT_NEAR(-R[3] / Mx, 1.0, c.m_tol) << R[3] << " " << Mx;
        EXPECT_NEAR(R[4], R[3], 0.01 * std::abs(R[3]));  // symmetry: My = Mx on the diagonal
    }
}

// The membrane patch test: five irregular four-node shells in a 0.24 x 0.12
// rectangle with the linear field u = e (x + y/2), v = e (y + x/2) prescribed
// on the outer nodes; the inner nodes take the same field and every element
// carries the constant membrane forces of that strain. The patch lies in the
// x-y plane and, the second time, in a plane turned by 30 degrees about x.
TEST_F(ShellStrip, MembranePatchTestIsPassedInAnyPlane) {
    constexpr double E = 1.0e6, nu = 0.25, t = 0.02, eps = 1e-3;
    const double pts[8][2] = {{0, 0}, {0.24, 0}, {0.24, 0.12}, {0, 0.12},
                              {0.04, 0.02}, {0.18, 0.03}, {0.16, 0.08}, {0.08, 0.08}};
    const int elems[5][4] = {{1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}, {5, 6, 7, 8}};
    const double c = E / (1 - nu * nu);
    const double Nx = c * (eps + nu * eps) * t, Ny = Nx, Nxy = c * (1 - nu) / 2 * eps * t;
    for (const double angle : {0.0, 30.0}) {
        SCOPED_TRACE(angle);
        const double ca = std::cos(angle * M_PI / 180), sa = std::sin(angle * M_PI / 180);
        std::ostringstream m;
        m.precision(12);
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
             "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
             "control step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n";
        m << "group 1 44\nmaterial 1 ex=" << E << " nuxy=" << nu << "\nreal 1 1 " << t << "\n";
        for (int k = 0; k < 8; ++k) {
            const double x = pts[k][0], y = pts[k][1];
            m << "node " << k + 1 << " " << x << " " << y * ca << " " << y * sa << "\n";
            if (k < 4) {
                const double u = eps * (x + y / 2), v = eps * (y + x / 2);
                m << "restraint " << k + 1 << " 111111 " << u << " " << v * ca << " " << v * sa << " 0 0 0\n";
            }
        }
        for (int k = 0; k < 5; ++k)
            m << "element " << k + 1 << " 1 1 1 " << elems[k][0] << " " << elems[k][1] << " " << elems[k][2] << " "
              << elems[k][3] << "\n";
        const auto r = testsupport::run_solver_on_model(dir(), "patch", m.str());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        EXPECT_EQ(r.solver.err, "");
        // The node coordinates are stored as 4-byte floats, so the turned patch
        // is flat only to about 1e-7: its bending freedoms pick up that much.
        const double tol = angle == 0.0 ? 1e-10 : 1e-8, rtol = angle == 0.0 ? 1e-10 : 1e-6;
        const Nodal nd = read_lcn("patch.LCN", 8);
        ASSERT_EQ(nd.u.size(), 8u);
        for (int k = 4; k < 8; ++k) {
            const double x = pts[k][0], y = pts[k][1];
            const double u = eps * (x + y / 2), v = eps * (y + x / 2);
            const auto& d = nd.u.at(k + 1);
            EXPECT_NEAR(d[0], u, tol) << "node " << k + 1;
            EXPECT_NEAR(d[1], v * ca, tol) << "node " << k + 1;
            EXPECT_NEAR(d[2], v * sa, tol) << "node " << k + 1;
            for (std::size_t j = 3; j < 6; ++j) EXPECT_NEAR(d[j], 0.0, rtol) << "node " << k + 1 << " rotation " << j;
        }
        const std::string& out = r.report;
        for (int k = 1; k <= 5; ++k) {
            const auto R = printed_row(out, k, " (ECS: 0)");
            ASSERT_EQ(R.size(), 8u) << out;
            EXPECT_NEAR(R[0], Nx, 0.005 * Nx) << "element " << k;
            EXPECT_NEAR(R[1], Ny, 0.005 * Ny) << "element " << k;
            EXPECT_NEAR(R[2], Nxy, 0.005 * Nxy) << "element " << k;
            for (std::size_t j = 3; j < 8; ++j) EXPECT_NEAR(R[j], 0.0, 1e-6) << "element " << k;
        }
    }
}

// Material options a shell kind does not offer end the run before any
// element work with the material-not-available note of the shell family; a
// wrinkling membrane needs the membrane option.
TEST_F(ShellStrip, GroupsRefuseMaterialsTheirShellKindDoesNotOffer) {
    struct Case {
        const char* name;
        std::string group;      // library and words 2..9
        const char* message;    // in the report or the error box
    } cases[] = {
        {"composite with plasticity", "54 0 1 0 0 1 0 0 0", "for  SHELL3L/4L  Elements."},
        {"composite with a user material", "54 0 1 0 0 101 0 0 0", "for  SHELL3L/4L  Elements."},
        {"thick shell with Drucker-Prager", "44 0 0 0 0 5 0 0 0", "for  SHELL3T/4T  Elements."},
        {"thin shell with option 12", "64 0 0 0 0 12 0 0 0", "for  SHELL3/4  Elements."},
        {"wrinkling membrane without the membrane option", "44 0 0 0 0 10 0 0 0", "membrane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Strip s{"", 44, false, "", 0.0, {}};
        std::string model = strip_model(s);
        const auto at = model.find("group 1 44 ");
        ASSERT_NE(at, std::string::npos);
        model.replace(at, model.find('\n', at) - at, "group 1 " + c.group);
        if (c.group.starts_with("54")) model += "real 1 1 0.05 0 0.1 1 0.0\n";
        // A yield stress, so that the set passes its own checks and the run
        // reaches the element kind's.
        const auto mat = model.find("material 1 ");
        ASSERT_NE(mat, std::string::npos);
        model.insert(model.find('\n', mat), " slot26=250.0");
        const auto r = testsupport::run_solver_on_model(dir(), "bad", model);
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        const std::string out = read_file("bad.OUT");  // fails the test when no report was written
        EXPECT_TRUE(has(out + r.solver.err, c.message)) << out << r.solver.err;
        EXPECT_FALSE(has(out, "Stress Calculation for Element Group")) << out;
        EXPECT_FALSE(std::filesystem::exists(dir() / "bad.LCN") && has(out, "D i s p l a c e m e n t s")) << out;
    }
}

// A geometrically non-linear strip group (group word 7 = 1) keeps its facet
// states in the element history: under a load small enough for linear
// theory it converges to the linear tip deflection; under the full load the
// first increment turns the tip by far more than 10 degrees and the
// rotation check ends the run.
TEST_F(ShellStrip, GeometricallyNonlinearStrip) {
    struct Case {
        const char* name;
        double scale;      // of the tip load P
        bool converges;
    } cases[] = {{"small load", 1e-3, true}, {"full load", 1.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Strip s{"", 44, false, "0 0 0 0 0 1 0 0", 0.0, {}};
        // Scale the tip forces.
        const std::string scaled = scale_forces(strip_model(s), c.scale);
        const auto r = testsupport::run_solver_on_model(dir(), "nl", scaled);
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        const std::string out = read_file("nl.OUT");  // fails the test when no report was written
        if (!c.converges) {
            EXPECT_TRUE(has(r.solver.err, "Incremental rotation of an element is greater than 10.0 Degrees"))
                << r.solver.err;
            continue;
        }
        EXPECT_EQ(r.solver.err, "");
        EXPECT_TRUE(has(out, "     Element Group  ..... = Nonlinear\n     Type of Nonlinearity = Geometric\n")) << out;
        const int nodes = (kNx + 1) * (kNy + 1);
        const Nodal n = read_lcn("nl.LCN", nodes);
        ASSERT_EQ(n.u.size(), static_cast<std::size_t>(nodes));
        const double D = bending_stiffness(s);
        const double beam = c.scale * kP * kL * kL * kL / (3 * D * kB);
        EXPECT_NEAR(-n.u.at(kNx + 1)[2] / beam, 1.0, 0.01);
    }
}

// A [0/90] laminate strip of two equal isotropic layers (E = 100000, t =
// 0.05 each) under a uniform tension sigma along x, Tsai-Wu strengths Xt =
// 1500, Yt = 40, S = 60: the 0-degree layer has F = (sigma / Xt)^2, the
// 90-degree layer F = (sigma / Yt)^2. At sigma = 30 both layers hold; at 50
// the 90-degree layer fails in its matrix (FAIL1, failure value 2) and the
// 0-degree layer carries the load alone, off the reference surface.
TEST_F(ShellStrip, TsaiWuLayersFailInMatrixUnderTension) {
    constexpr double E = 100000, t = 0.05, Xt = 1500, Yt = 40;
    for (const double sigma : {30.0, 50.0}) {
        SCOPED_TRACE(sigma);
        Strip s{"", 54, false, "0 2 0 0 7 0 0 0", 0.0, {{t, E}, {t, E}}};
        std::string model = strip_model(s);
        // The layers at 0 and 90 degrees, the strengths of both sets, and
        // tension in place of the tip shear.
        const auto at = model.find("real 1 1 ");
        model.replace(at, model.find('\n', at) - at, "real 1 1 0.05 0 0.05 1 0.0 0.05 2 90.0");
        std::ostringstream out;
        out << rewrite_forces(
            model,
            [&](std::ostream& o, int node, int, double v) { o << "force " << node << " 1 " << -v * sigma * 2 * t << "\n"; },
            [](std::ostream& o, const std::string& line) {
                if (!line.starts_with("restrain-plane")) return false;
                // The root clamped; the drilling rotations of the flat
                // membrane held everywhere (a tip corner node of a single
                // thick facet has almost no drilling stiffness of its own).
                for (int j = 0; j <= kNy; ++j)
                    for (int i = 0; i <= kNx; ++i)
                        o << "restraint " << j * (kNx + 1) + i + 1 << " " << (i == 0 ? 111111 : 100000) << "\n";
                return true;
            });
        for (int set = 1; set <= 2; ++set)  // the strength items of the material sets (words before them: 85, 91, 97)
            out << "word .MAT " << set << " 85 f:" << Xt << "\nword .MAT " << set << " 91 f:" << Yt << "\nword .MAT " << set
                << " 97 f:60\n";
        const auto r = testsupport::run_solver_on_model(dir(), "tw", out.str());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        const std::string& report = r.report;
        ASSERT_EQ(r.solver.err, "") << report;
        EXPECT_TRUE(has(report, "     Material Model ..... = Tsai-Wu failure criterion\n")) << report;
        // Element 5 (mid-length): the layer table, top layer (90 degrees) first.
        const bool fails = sigma > Yt;
        const auto state_of = [&](int layer) {
            const std::string head = "    " + std::to_string(layer) + "  ";
            const auto block = report.find("  ELEMENT NUMBER =       5\n");
            const auto line = report.find(head, block);
            return report.substr(line + head.size(), 5);
        };
        EXPECT_EQ(state_of(2), fails ? "FAIL1" : " OK  ");
        EXPECT_EQ(state_of(1), " OK  ");
        // Classical lamination with the failed layer left out: the layer at
        // [-t, 0] alone is eccentric to the reference surface, so the force
        // N at the reference surface stretches and bends it: eps0 = N D / (A D
        // - B^2), kappa = -N B / (A D - B^2).
        const double N = sigma * 2 * t;
        const double E2 = fails ? 0.0 : E;
        const double A = E * t + E2 * t, B = E * (0 - t * t) / 2 + E2 * (t * t - 0) / 2;
        const double D = E * (0 + t * t * t) / 3 + E2 * (t * t * t) / 3;
        const double eps0 = N * D / (A * D - B * B), kappa = -N * B / (A * D - B * B);
        const Nodal n = read_lcn("tw.LCN", (kNx + 1) * (kNy + 1));
        const double stretch = n.u.at(kNx + 1)[0];
        EXPECT_NEAR(stretch / (eps0 * kL), 1.0, 0.01);
        // The failure values: F of the intact layers, 2 for the failed one.
        const auto fail_value = [&](int layer) {
            const std::string head = "    " + std::to_string(layer) + "  ";
            const auto block = report.find("  ELEMENT NUMBER =       5\n");
            const auto line = report.find(head, block);
            std::istringstream row(report.substr(line + head.size() + 10, report.find('\n', line) - line - head.size() - 10));
            std::vector<double> v;
            for (double x; row >> x;) v.push_back(x);
            return v.empty() ? -1.0 : v.back();
        };
        // The top faces (z = 0 of layer 1, z = t of layer 2, the first line of
        // each layer) in their fibre axes.
        const double s1 = E * eps0, s2 = E * (eps0 + t * kappa);
        EXPECT_NEAR(fail_value(1), (s1 / Xt) * (s1 / Xt), 0.02 * (s1 / Xt) * (s1 / Xt));
        EXPECT_NEAR(fail_value(2), fails ? 2.0 : (s2 / Yt) * (s2 / Yt), 0.02);
        // The layered record of element 5 (two layers, four nodes: layer
        // blocks of 79 + 18 * 4 words from word 15) keeps each layer's
        // failure code as a raw 4-byte integer at word 62 of its block and
        // in the second word of each node block.
        const auto rec = result_record(read_bytes("tw.STN"), 5, 15 + 2 * 151);
        ASSERT_EQ(rec.size(), 317u);
        for (int layer = 1; layer <= 2; ++layer) {
            const std::uint32_t code = layer == 2 && fails ? 1u : 0u;
            const std::size_t b = 15 + 151 * static_cast<std::size_t>(layer - 1);
            EXPECT_EQ(rec[b + 62], code) << "layer " << layer;
            for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(rec[b + 79 + 18 * k + 1], code) << "layer " << layer << " node " << k + 1;
        }
    }
}

// A nonlinear elastic strip (material option 4, the curve (0, 0), (0.001,
// 200), (0.01, 300) of its material set) stretched along x by a prescribed
// end displacement with free long edges: in uniaxial stress the effective
// strain is the axial strain, so the stress is the curve's value at it, and
// the lateral stress vanishes.
//
// A wrinkling membrane strip (material option 10 with the membrane option)
// stretched the same way carries E eps along x whether it counts as taut or
// wrinkled (the lateral contraction equals Poisson's), nothing across. A
// linear elastic strip prints its surface strains (ex, -nu ex, -nu ex) and
// their principal values when the strain output asks for them. Stretched in
// four load steps, the nonlinear elastic strip ends where one step takes it.
TEST_F(ShellStrip, MembraneStripsInUniaxialTension) {
    const auto curve = [](double e) { return e <= 0.001 ? 200000 * e : 200 + 100 * (e - 0.001) / 0.009; };
    struct Case {
        const char* name;
        int library;
        double strain;
        const char* words = "0 0 0 0 4 0 0 0";
        const char* model = "Nonlinear Elastic";
        bool strains = false;  // print the total and principal strains
        const char* increment = "1.0";  // the load steps: 1.0 one, 0.25 four
    } cases[] = {{"thick, elastic range", 44, 0.0005}, {"thick, second segment", 44, 0.005},
                 {"thick, second segment in four steps", 44, 0.005, "0 0 0 0 4 0 0 0", "Nonlinear Elastic", false, "0.25"},
                 {"thin, second segment", 64, 0.005},
                 {"wrinkling membrane", 44, 0.005, "0 1 0 0 10 0 0 0", "Wrinkling Membrane"},
                 {"linear elastic with strain output", 44, 0.0005, "0 0 0 0 0 0 0 0", "Linear Elastic Isotropic", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment " << c.increment << "\ncontrol iteration_limit 30\n"
             "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
             "control step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n";
        m << "group 1 " << c.library << " " << c.words << "\nmaterial 1 ex=200000.0 nuxy=0.3\nreal 1 1 0.1\n";
        if (c.strains) m << "control strain_output 1 1 0 0 0 1\n";
        // The curve of material set 1 in ".ITC" (presence and point count in
        // items 1 and 2, the points from item 11; the words before fields 402, 403).
        m << "fields .ITC 500\nword .ITC 1 401 1\nword .ITC 2 401 3\n"
             "word .ITC 11 401 f:0 f:0\nword .ITC 12 401 f:0.001 f:200\nword .ITC 13 401 f:0.01 f:300\n";
        const auto node = [](int i, int j) { return j * (kNx + 1) + i + 1; };
        for (int j = 0; j <= kNy; ++j)
            for (int i = 0; i <= kNx; ++i) {
                m << "node " << node(i, j) << " " << kL * i / kNx << " " << kB * j / kNy << " 0.0\n";
                // The membrane state: out-of-plane and drilling freedoms held;
                // x held at the root (and y at one root node), x prescribed at the end.
                if (i == 0) m << "restraint " << node(i, j) << " " << (j == 0 ? 111111 : 111101) << "\n";
                else if (i == kNx) m << "restraint " << node(i, j) << " 111101 " << c.strain * kL << " 0 0 0 0 0\n";
                else m << "restraint " << node(i, j) << " 111100\n";
            }
        int e = 1;
        for (int j = 0; j < kNy; ++j)
            for (int i = 0; i < kNx; ++i)
                m << "element " << e++ << " 1 1 1 " << node(i, j) << " " << node(i + 1, j) << " " << node(i + 1, j + 1) << " "
                  << node(i, j + 1) << "\n";
        const auto r = testsupport::run_solver_on_model(dir(), "nle", m.str());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        const std::string& out = r.report;
        ASSERT_EQ(r.solver.err, "") << out;
        EXPECT_TRUE(has(out, std::string("     Material Model ..... = ") + c.model + "\n")) << out;
        const bool wrinkling = std::string(c.model) == "Wrinkling Membrane";
        const double s = wrinkling || c.strains ? 200000 * c.strain : curve(c.strain);
        for (const int element : {1, 5, 20}) {
            const auto top = printed_row(out, element, "    TOP ");
            ASSERT_EQ(top.size(), 6u) << out;
            EXPECT_NEAR(top[0], s, 0.002 * s) << "element " << element;
            EXPECT_NEAR(top[1], 0.0, 0.002 * s) << "element " << element;
        }
        if (c.strains) {
            // Uniaxial stress: ex, ey = ez = -nu ex; principal ex, -nu ex, -nu ex.
            const double ex = c.strain, nu = 0.3;
            const auto block_at = out.find("  ELEMENT NUMBER =       5\n");
            ASSERT_NE(block_at, std::string::npos);
            const auto rows = [&](const std::string& head) { return top_row(out, block_at, head); };
            const auto t = rows(" TOTAL\n");
            ASSERT_EQ(t.size(), 6u) << out;
            const double expected[6] = {ex, -nu * ex, -nu * ex, 0, 0, 0};
            for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(t[i], expected[i], 0.002 * ex) << i;
            const auto p = rows(" PRINCIPAL");
            ASSERT_EQ(p.size(), 3u) << out;
            EXPECT_NEAR(p[0], ex, 0.002 * ex);
            EXPECT_NEAR(p[1], -nu * ex, 0.002 * ex);
            EXPECT_NEAR(p[2], -nu * ex, 0.002 * ex);
        }
        // The end reactions carry sigma t b (the result file's first step).
        if (std::string(c.increment) != "1.0") continue;
        const Nodal n = read_lcn("nle.LCN", (kNx + 1) * (kNy + 1));
        double reaction = 0;
        for (int j = 0; j <= kNy; ++j) reaction += n.reaction.at(node(0, j))[0];
        EXPECT_NEAR(-reaction, s * 0.1 * kB, 0.002 * s * 0.1);
    }
}

// An elastic-perfectly plastic strip (von Mises, yield 200, nu = 0) loaded
// so that the root moment lies between first yield (sigma_y t^2 / 6) and the
// plastic moment (sigma_y t^2 / 4): statics fixes the element moments P (L
// - x); the root element's surfaces are plastic and on the yield surface,
// the mid-span ones elastic, and the tip deflects more than the elastic
// beam.
TEST_F(ShellStrip, ElasticPlasticStripYieldsAtTheRoot) {
    constexpr double P = 0.044, sigma_y = 200, t = 0.1;
    Strip s{"", 44, false, "0 0 0 0 1 0 0 0", 0.0, {}};
    std::string model = strip_model(s);
    const auto at = model.find("material 1 ");
    // The yield stress; ".ITC" wide enough for the curve words of the set.
    model.replace(at, model.find('\n', at) - at, "material 1 ex=200000.0 nuxy=0.0 slot26=200.0\nfields .ITC 500");
    const auto r = testsupport::run_solver_on_model(dir(), "pl", scale_forces(model, P));
    ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
    EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
    const std::string& out = r.report;
    ASSERT_EQ(r.solver.err, "") << out;
    EXPECT_TRUE(has(out, "     Material Model ..... = Elastoplastic-Isotropic Hardening (von Mises)\n")) << out;
    ASSERT_GT(P * (kL - 0.5), sigma_y * t * t / 6);
    ASSERT_LT(P * (kL - 0.5), sigma_y * t * t / 4);
    for (const auto& [element, x, plastic] : {std::tuple{1, 0.5, true}, std::tuple{5, 4.5, false}}) {
        SCOPED_TRACE(element);
        const auto R = printed_row(out, element, " (ECS: 0)");
        ASSERT_EQ(R.size(), 8u) << out;
        EXPECT_NEAR(R[3], P * (kL - x), 0.01 * P * (kL - x));
        const auto block = out.find("  ELEMENT NUMBER = " + std::string(7 - std::to_string(element).size(), ' ') +
                                    std::to_string(element) + "\n");
        const auto top = out.find("    TOP ", block);
        ASSERT_NE(top, std::string::npos);
        EXPECT_EQ(out.substr(top + 11, 7), plastic ? "PLASTIC" : "ELASTIC") << out.substr(top, 100);
        const auto row = printed_row(out, element, plastic ? "    TOP    PLASTIC" : "    TOP    ELASTIC");
        ASSERT_EQ(row.size(), 6u);
        if (plastic) {
            EXPECT_NEAR(row[5], sigma_y, 1e-3 * sigma_y);  // on the yield surface
        } else {
            EXPECT_LT(row[5], sigma_y);
        }
    }
    // The status words of the result records (4-byte floats, L = 90 + 16 *
    // 4): the centroid (word 75) and each corner node (the second word of
    // its block) 1.0 where the surfaces are plastic, 0.0 where elastic.
    const auto stn = read_bytes("pl.STN");
    for (const auto& [element, status] : {std::pair{1, 1.0f}, std::pair{5, 0.0f}}) {
        SCOPED_TRACE(element);
        const auto rec = result_record(stn, element, 154);
        ASSERT_EQ(rec.size(), 154u);
        EXPECT_EQ(as_float(rec[75]), status);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(as_float(rec[90 + 16 * k + 1]), status) << "node " << k + 1;
    }
    const Nodal n = read_lcn("pl.LCN", (kNx + 1) * (kNy + 1));
    const double elastic = P * kL * kL * kL / (3 * bending_stiffness(s) * kB);
    EXPECT_GT(-n.u.at(kNx + 1)[2], 1.01 * elastic);
    EXPECT_LT(-n.u.at(kNx + 1)[2], 1.2 * elastic);
}

namespace {

// The nodal surface stresses of element `element` (the table that nodal
// stress output prints in global axes): per node the top (f = 0) and
// bottom (f = 1) rows of sigma-x, sigma-y, sigma-z, tau-xy, tau-xz, tau-yz.
std::map<std::pair<int, int>, std::vector<double>> nodal_stress_rows(const std::string& out, int element) {
    std::map<std::pair<int, int>, std::vector<double>> rows;
    const std::string label = "  ELEMENT NUMBER = " + std::string(7 - std::to_string(element).size(), ' ') +
                              std::to_string(element) + "\n";
    const auto block = out.rfind(label);
    if (block == std::string::npos) return rows;
    const auto head = out.find(" ND S(GC) ", block);
    if (head == std::string::npos) return rows;
    std::istringstream in(out.substr(out.find('\n', head) + 1));
    for (std::string line; std::getline(in, line) && !line.empty();) {
        std::istringstream row(line);
        int node = 0;
        std::string face;
        row >> node >> face;
        std::vector<double> v;
        for (double x; row >> x;) v.push_back(x);
        rows[{node, face == "T" ? 0 : 1}] = v;
    }
    return rows;
}

} // namespace

// Nodal surface stresses of a thin four-node cantilever strip (nu = 0, tip
// line load P) in the elastic range: every corner node carries the stress
// of its own corner, so the root and tip nodes differ as the moment P (L -
// x) does. The elastic material forms them from the corner resultants: at
// the root 6 M / (b t^2) with M = P L. The material models integrated
// through the thickness give the same corner stresses from their own
// corner points: the plastic material below yield extrapolates its
// outermost thickness points (xi = +-0.9491) to the surfaces and matches
// the elastic strip to print precision; the nonlinear elastic material on
// a straight curve, a user elastic model and a viscoelastic material
// whose relaxing terms weigh next to nothing report the stresses of those points, 0.9491 of
// the elastic strip's.
TEST_F(ShellStrip, ThinStripNodalStressesFollowTheCornerMoments) {
    struct Case {
        const char* name;
        std::string words;     // group words 2..9 (word 4: nodal stresses)
        std::string material;  // the words after E and nu on the material line
        bool user;
        double factor;         // of the elastic strip's nodal stresses
    };
    const std::string straight_curve = "\nfields .ITC 500\nword .ITC 1 401 1\nword .ITC 2 401 2\n"
                                       "word .ITC 11 401 f:0 f:0\nword .ITC 12 401 f:0.1 f:20000";
    const double xi = 0.9491078853607178;
    const Case cases[] = {
        {"elastic", "0 0 2 0 0 0 0 0", "", false, 1.0},
        {"plastic below yield", "0 0 2 0 1 0 0 0", " slot26=100000.0\nfields .ITC 500", false, 1.0},
        {"nonlinear elastic, straight curve", "0 0 2 0 4 0 0 0", straight_curve, false, xi},
        {"user elastic model", "0 0 2 0 101 0 0 0", "", true, xi},
        {"viscoelastic, relaxing terms of negligible weight", "0 0 2 0 8 0 0 0",
         "\nword .MAT 1 308 f:1.0e-9\nword .MAT 1 332 f:1.0\nword .MAT 1 356 f:1.0e-9\nword .MAT 1 380 f:1.0", false, xi},
    };
    constexpr double t = 0.1;
    constexpr int root_element = 1, tip_element = kNx;
    std::map<std::pair<int, int>, std::vector<double>> elastic_root, elastic_tip;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Strip s{"", 64, false, c.words, 0.0, {}, t, 200000.0, false, c.user};
        std::string model = strip_model(s);
        const auto at = model.find('\n', model.find("material 1 "));
        model.insert(at, c.material);
        const auto r = testsupport::run_solver_on_model(dir(), "nd", model);
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        const std::string& out = r.report;
        ASSERT_EQ(r.solver.err, "") << out;
        const auto root = nodal_stress_rows(out, root_element);
        const auto tip = nodal_stress_rows(out, tip_element);
        ASSERT_EQ(root.size(), 8u) << out;
        ASSERT_EQ(tip.size(), 8u) << out;
        for (const auto& rows : {root, tip})
            for (const auto& [key, v] : rows) ASSERT_EQ(v.size(), 6u) << key.first;
        if (&c == &cases[0]) {
            // The elastic strip against beam theory: every corner of the
            // root and tip elements at +-6 P (L - x) / (b t^2) (top in
            // tension), within 2 % of the root value 6 P L / (b t^2) = 6000.
            const double scale = 6 * kP * kL / (kB * t * t);
            for (const auto& rows : {root, tip})
                for (const auto& [key, v] : rows) {
                    const double x = kL * ((key.first - 1) % (kNx + 1)) / kNx;
                    const double beam = 6 * kP * (kL - x) / (kB * t * t) * (key.second == 0 ? 1 : -1);
                    EXPECT_NEAR(v[0], beam, 0.02 * scale) << "node " << key.first << " face " << key.second;
                }
            elastic_root = root;
            elastic_tip = tip;
            continue;
        }
        ASSERT_FALSE(elastic_root.empty());
        // Each in-plane value the elastic strip's (times the factor) to print
        // precision (four significant digits each). The transverse shears
        // are not compared: a material model reports the uniform shear of
        // its thickness points, the elastic strip the peak 1.5 Q / t.
        for (const auto& [rows, elastic] : {std::pair{&root, &elastic_root}, std::pair{&tip, &elastic_tip}})
            for (const auto& [key, v] : *rows)
                for (std::size_t i = 0; i < 4; ++i) {
                    const double want = c.factor * elastic->at(key)[i];
                    EXPECT_NEAR(v[i], want, 1.2e-3 * std::abs(want) + 1e-9)
                        << "node " << key.first << (key.second == 0 ? " top" : " bottom") << " column " << i;
                }
    }
}

namespace {

// A membrane strip in uniaxial tension along x (kNx x kNy four-node cells, L
// x B, t = 0.1): the out-of-plane and drilling freedoms held, x held at the
// root (and y at one root node). The far end is pulled by forces (the
// consistent shares of a total `end` over the width) or moved by a
// prescribed displacement `end`, both following time curve 1.
struct Tension {
    const char* name;
    int library;
    const char* words;       // group words 2..9
    std::string material;    // material set 1 (and what else it needs)
    bool force;              // true: end forces, false: prescribed end displacement
    double end;              // total end force or end displacement at curve value 1
    const char* curve;       // points of curve 1
    double end_time, increment;
    // Checks: the step and the expected end displacement (force control)
    // or end force (displacement control), and their tolerance.
    std::vector<std::pair<int, double>> checks;
    double tolerance;
};

std::string tension_model(const Tension& c) {
    std::ostringstream m;
    m.precision(12);
    m << "control end_time " << c.end_time << "\ncontrol input_increment " << c.increment
      << "\ncontrol iteration_limit 30\ncontrol ITERATION_METHOD 2\ncontrol reform_interval 1\n"
         "control equilibrium_interval 1\ncontrol step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\n"
         "control SOLVER_OPTION 0\ncontrol output_step_ranges 1 1 100 1\n";
    m << "group 1 " << c.library << " " << c.words << "\n" << c.material << "\nreal 1 1 0.1\nfields .ITC 500\n";
    m << "curve 1 " << c.curve << "\n";
    const auto node = [](int i, int j) { return j * (kNx + 1) + i + 1; };
    for (int j = 0; j <= kNy; ++j)
        for (int i = 0; i <= kNx; ++i) {
            m << "node " << node(i, j) << " " << kL * i / kNx << " " << kB * j / kNy << " 0.0\n";
            if (i == 0) m << "restraint " << node(i, j) << " " << (j == 0 ? 111111 : 111101) << "\n";
            else if (i == kNx && !c.force) m << "restraint " << node(i, j) << " 111101 " << c.end << " 0 0 0 0 0\n";
            else m << "restraint " << node(i, j) << " 111100\n";
            if (i == kNx && c.force) m << "force " << node(i, j) << " 1 " << c.end * ((j == 0 || j == kNy) ? 0.5 : 1.0) / kNy << "\n";
        }
    int e = 1;
    for (int j = 0; j < kNy; ++j)
        for (int i = 0; i < kNx; ++i)
            m << "element " << e++ << " 1 1 1 " << node(i, j) << " " << node(i + 1, j) << " " << node(i + 1, j + 1) << " "
              << node(i, j + 1) << "\n";
    return m.str();
}

} // namespace

// Strips whose layers keep a state (plasticity, viscoelasticity, wrinkling,
// hyperelasticity) carry it from load step to load step: loaded in several
// steps they end where one step takes them, and what they keep shows when
// the load turns.
// Oracles, uniaxial stress sigma along x (t = 0.1, b = 1, L = 10, E =
// 200000, nu = 0.3):
// - a bilinear von Mises layer (yield 200, tangent modulus 20000) pulled to
//   sigma1 = 300 stretches by eps1 = 200 / E + 100 / 20000 = 0.0060 and,
//   unloaded elastically, keeps the permanent set eps1 - sigma1 / E =
//   0.0045 (isotropic or kinematic hardening alike: the reversal of 300 is
//   less than twice the yield stress). The layer integrates a plastic
//   increment to about 0.3 %, hence the tolerance. The unloading steps are
//   small enough for the first iteration from the plastic tangent to stay
//   clear of reverse yielding (a fall of less than (2 sigma_y) Et / E);
// - a Maxwell layer whose shear and bulk moduli relax alike, E(t) = E (1 -
//   g (1 - exp(-t / tau))) with g = 0.5, tau = 1, stretched at a constant
//   rate to eps1 = 0.001 in t = 1 and then held carries sigma(1) = E eps1
//   (1 - g + g tau (1 - exp(-1))) and sigma(2) = E eps1 (1 - g + g tau
//   (exp(-1) - exp(-2))), whatever the steps (the series integration is
//   exact for a strain linear within each step);
// - a wrinkling membrane stretched along x is taut or wrinkled with the
//   lateral contraction of Poisson's ratio and carries E eps;
// - an incompressible Mooney-Rivlin membrane (C10 = 1, C01 = 0.5) of a
//   geometrically nonlinear group stretched to lambda = 1.1 carries the
//   nominal stress 2 (lambda - lambda^-2) (C10 + C01 / lambda) on its
//   undeformed section.
TEST_F(ShellStrip, StripStatesCarryFromStepToStep) {
    constexpr double E = 200000, t = 0.1;
    const std::string bilinear = "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=20000.0";
    const double eps1 = 200 / E + 100 / 20000.0, set = eps1 - 300 / E;
    // Shear and bulk series of set 1: weight 0.5, relaxation time 1.
    const std::string maxwell =
        "material 1 ex=200000.0 nuxy=0.3\nword .MAT 1 308 f:0.5\nword .MAT 1 332 f:1.0\nword .MAT 1 356 f:0.5\n"
        "word .MAT 1 380 f:1.0";
    const double g = 0.5, ev = 0.001;
    const double relax1 = E * ev * (1 - g + g * (1 - std::exp(-1.0))) * t;
    const double relax2 = E * ev * (1 - g + g * (std::exp(-1.0) - std::exp(-2.0))) * t;
    const std::string elastic = "material 1 ex=200000.0 nuxy=0.3";
    const double N1 = 300 * t * kB;
    // Mooney-Rivlin constants C10 = 1, C01 = 0.5 of set 1.
    const std::string mooney = "material 1 ex=6.0 nuxy=0.49\nword .MAT 1 126 f:1.0\nword .MAT 1 127 f:0.5";
    const double lambda = 1.1, lambda2 = 1.5;
    const double nominal = 2 * (lambda - 1 / (lambda * lambda)) * (1.0 + 0.5 / lambda) * t * kB;
    const double nominal2 = 2 * (lambda2 - 1 / (lambda2 * lambda2)) * (1.0 + 0.5 / lambda2) * t * kB;
    const double stretch_tol = 5e-3 * eps1 * kL, force_tol = 2e-3 * relax1;
    const Tension cases[] = {
        {"isotropic hardening, one step", 44, "0 0 0 0 1 0 0 0", bilinear, true, N1, "0 0 1 1", 1, 1, {{1, eps1 * kL}},
         stretch_tol},
        {"isotropic hardening, four steps", 44, "0 0 0 0 1 0 0 0", bilinear, true, N1, "0 0 1 1", 1, 0.25,
         {{4, eps1 * kL}}, stretch_tol},
        {"isotropic hardening, loaded and unloaded", 44, "0 0 0 0 1 0 0 0", bilinear, true, N1, "0 0 1 1 3 0", 3, 0.25,
         {{4, eps1 * kL}, {12, set * kL}}, stretch_tol},
        {"thin, kinematic hardening, loaded and unloaded", 64, "0 0 0 0 2 0 0 0", bilinear, true, N1, "0 0 1 1 3 0", 3,
         0.25, {{4, eps1 * kL}, {12, set * kL}}, stretch_tol},
        {"viscoelastic, ramp and hold in two steps", 44, "0 0 0 0 8 0 0 0", maxwell, false, ev * kL, "0 0 1 1 2 1", 2,
         1.0, {{1, relax1}, {2, relax2}}, force_tol},
        {"viscoelastic, ramp and hold in eight steps", 44, "0 0 0 0 8 0 0 0", maxwell, false, ev * kL, "0 0 1 1 2 1", 2,
         0.25, {{4, relax1}, {8, relax2}}, force_tol},
        {"thin, viscoelastic, ramp and hold in eight steps", 64, "0 0 0 0 8 0 0 0", maxwell, false, ev * kL,
         "0 0 1 1 2 1", 2, 0.25, {{4, relax1}, {8, relax2}}, force_tol},
        {"wrinkling membrane, four steps", 44, "0 1 0 0 10 0 0 0", elastic, false, 0.005 * kL, "0 0 1 1", 1, 0.25,
         {{4, E * 0.005 * t * kB}}, 1e-3 * E * 0.005 * t * kB},
        {"thin wrinkling membrane, four steps", 64, "0 1 0 0 10 0 0 0", elastic, false, 0.005 * kL, "0 0 1 1", 1,
         0.25, {{4, E * 0.005 * t * kB}}, 1e-3 * E * 0.005 * t * kB},
        {"Mooney-Rivlin, geometrically nonlinear, one step", 44, "0 0 0 0 3 1 0 0", mooney, false, (lambda - 1) * kL,
         "0 0 1 1", 1, 1.0, {{1, nominal}}, 2e-3 * nominal},
        {"Mooney-Rivlin, geometrically nonlinear, four steps", 44, "0 0 0 0 3 1 0 0", mooney, false,
         (lambda - 1) * kL, "0 0 1 1", 1, 0.25, {{4, nominal}}, 2e-3 * nominal},
        // The user-defined layers: the elastic model 101 as the elastic
        // layer, and the incompressible membrane model 104 (Green-Lagrange
        // strains pushed forward) as the Mooney-Rivlin layer, stretched to
        // lambda = 1.5.
        {"user elastic model, four steps", 44, "0 0 0 0 101 0 0 0", elastic, true, 100 * t * kB, "0 0 1 1", 1, 0.25,
         {{4, 100 / E * kL}}, 1e-6 * kL},
        {"user Mooney-Rivlin membrane, geometrically nonlinear, eight steps", 44, "0 0 0 0 104 1 0 0", mooney, false,
         (lambda2 - 1) * kL, "0 0 1 1", 1, 0.125, {{8, nominal2}}, 2e-3 * nominal2},
        {"Mooney-Rivlin, geometrically nonlinear, eight steps to lambda 1.5", 44, "0 0 0 0 3 1 0 0", mooney, false,
         (lambda2 - 1) * kL, "0 0 1 1", 1, 0.125, {{8, nominal2}}, 2e-3 * nominal2},
    };
    const auto node = [](int i, int j) { return j * (kNx + 1) + i + 1; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = testsupport::run_solver_on_model(dir(), "st", tension_model(c));
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        const std::string out = read_file("st.OUT");  // fails the test when no report was written
        ASSERT_EQ(r.solver.err, "") << out;
        for (const auto& [step, expected] : c.checks) {
            SCOPED_TRACE("step " + std::to_string(step));
            const Nodal n = read_lcn("st.LCN", (kNx + 1) * (kNy + 1), step);
            ASSERT_EQ(n.u.size(), static_cast<std::size_t>((kNx + 1) * (kNy + 1))) << out;
            double value = 0;
            for (int j = 0; j <= kNy; ++j) {
                const int end = node(kNx, j);
                value += c.force ? n.u.at(end)[0] / (kNy + 1) : n.reaction.at(end)[0];
            }
            EXPECT_NEAR(value, expected, c.tolerance);
        }
    }
}

// A geometrically non-linear elastic strip (nu = 0) under a tip moment M
// bends into a circular arc of curvature M / (D b): tip rotation theta = M L
// / (D b), tip deflection L (1 - cos theta) / theta and tip shortening L (1
// - sin theta / theta), which linear theory would not show. The same arc in
// one step and in several, up to a quarter circle in ten steps of 9 degrees
// (four-node thick and thin, three-node thick): the facets carry their
// states and start-of-step shapes from step to step and strain only by what
// their rigid turn leaves.
TEST_F(ShellStrip, GeometricallyNonlinearStripBendsIntoAnArcInAnyNumberOfSteps) {
    struct Case {
        const char* name;
        double theta, increment;
        int library = 44;
        bool triangles = false;
    } cases[] = {{"one step", 0.15, 1.0},
                 {"four steps", 0.15, 0.25},
                 {"quarter circle in ten steps", M_PI / 2, 0.1},
                 {"thin, quarter circle in ten steps", M_PI / 2, 0.1, 64},
                 {"three-node thick, quarter circle in ten steps", M_PI / 2, 0.1, 43, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Strip s{"", c.library, c.triangles, "0 0 0 0 0 1 0 0", 0.0, {}};
        const double D = bending_stiffness(s);
        const double M = c.theta * D * kB / kL;
        // The tip moment about y (consistent shares of the edge nodes) in
        // place of the tip shear; steps of the given increment.
        const std::string model = rewrite_forces(
            strip_model(s), [&](std::ostream& o, int node, int, double v) { o << "force " << node << " 5 " << -v / kP * M << "\n"; },
            [&](std::ostream& o, const std::string& line) {
                if (!line.starts_with("control input_increment")) return false;
                o << "control input_increment " << c.increment << "\n";
                return true;
            },
            12);
        const auto r = testsupport::run_solver_on_model(dir(), "arc", model);
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        const std::string out = read_file("arc.OUT");  // fails the test when no report was written
        ASSERT_EQ(r.solver.err, "") << out;
        const int steps = static_cast<int>(std::lround(1.0 / c.increment));
        const Nodal n = read_lcn("arc.LCN", (kNx + 1) * (kNy + 1), steps);
        ASSERT_EQ(n.u.size(), static_cast<std::size_t>((kNx + 1) * (kNy + 1))) << out;
        const auto& tip = n.u.at(kNx + 1);
        const double w = kL * (1 - std::cos(c.theta)) / c.theta, shortening = kL * (1 - std::sin(c.theta) / c.theta);
        EXPECT_NEAR(std::fabs(tip[4]), c.theta, 2e-3 * c.theta);
        EXPECT_NEAR(std::fabs(tip[2]), w, 3e-3 * w);
        EXPECT_NEAR(-tip[0], shortening, 5e-3 * shortening);
    }
}

// The same arc whatever the iterations keep of the stiffness: formed again
// in every iteration (full Newton), kept from the start of the step, kept
// over two steps (reform interval 2), or updated by BFGS. Iterations on a
// stiffness kept from before the step's turn converge only while the turn
// of a step is small beside the strip's depth over its span (t / L =
// 0.01 here), so the steps are of a thousandth or two of a radian. Every
// method ends on the closed form: tip rotation M L / (D b) and tip
// deflection L (1 - cos theta) / theta, and on the same tip rotation as
// full Newton within 1e-3.
TEST_F(ShellStrip, EveryIterationMethodBendsTheStripIntoTheSameArc) {
    struct Case {
        const char* name;
        int method, reform;
        double theta;
    } cases[] = {{"full Newton", 2, 1, 0.02},
                 {"stiffness kept in the step", 1, 1, 0.02},
                 {"BFGS", 3, 1, 0.02},
                 {"stiffness kept over two steps", 1, 2, 0.01}};
    const double theta_full_newton = cases[0].theta;
    double full_newton_rotation = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Strip s{"", 44, false, "0 0 0 0 0 1 0 0", 0.0, {}};
        const double M = c.theta * bending_stiffness(s) * kB / kL;
        const std::string model = rewrite_forces(
            strip_model(s), [&](std::ostream& o, int node, int, double v) { o << "force " << node << " 5 " << -v / kP * M << "\n"; },
            [&](std::ostream& o, const std::string& line) {
                if (line.starts_with("control input_increment")) o << "control input_increment 0.1\n";
                else if (line.starts_with("control iteration_limit")) o << "control iteration_limit 30\n";
                else if (line.starts_with("control ITERATION_METHOD")) o << "control ITERATION_METHOD " << c.method << "\n";
                else if (line.starts_with("control reform_interval")) o << "control reform_interval " << c.reform << "\n";
                else return false;
                return true;
            },
            12);
        const auto r = testsupport::run_solver_on_model(dir(), "arc", model);
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        const std::string out = read_file("arc.OUT");
        ASSERT_EQ(r.solver.err, "") << out;
        const Nodal n = read_lcn("arc.LCN", (kNx + 1) * (kNy + 1), 10);
        ASSERT_EQ(n.u.size(), static_cast<std::size_t>((kNx + 1) * (kNy + 1))) << out;
        const auto& tip = n.u.at(kNx + 1);
        const double w = kL * (1 - std::cos(c.theta)) / c.theta;
        EXPECT_NEAR(std::fabs(tip[4]), c.theta, 1e-3 * c.theta);
        EXPECT_NEAR(std::fabs(tip[2]), w, 1e-3 * w);
        if (c.method == 2) {
            full_newton_rotation = std::fabs(tip[4]);
        } else if (c.theta == theta_full_newton) {
            EXPECT_NEAR(std::fabs(tip[4]), full_newton_rotation, 1e-3 * full_newton_rotation);
        }
    }
}

// Iterations on the stiffness kept from the start of the step against an
// independent reference (corotational_beam_reference.py: a plane
// cantilever of co-rotational beam elements, its tangent formed once at
// the start and kept). The strip turned in one step by 0.002 and by 0.003
// rad at the tip: each correction, over the total displacement, follows
// the reference's iteration by iteration within 3 %. Each iteration leaves
// what the kept stiffness, formed before the turn, makes of the turned
// axial forces, so the ratio falls by less per iteration the larger the
// turn of the step (about 0.4 per iteration at 0.002 rad, 0.6 at 0.003),
// and the first corrections are alike in size.
TEST_F(ShellStrip, KeptStiffnessIterationsFollowAnIndependentCorotationalBeam) {
    constexpr const char* kPython = "/usr/bin/python3";  // Debian's, with numpy
    for (const double theta : {0.002, 0.003}) {
        SCOPED_TRACE(theta);
        Strip s{"", 44, false, "0 0 0 0 0 1 0 0", 0.0, {}};
        const double M = theta * bending_stiffness(s) * kB / kL;
        const std::string model = rewrite_forces(
            strip_model(s), [&](std::ostream& o, int node, int, double v) { o << "force " << node << " 5 " << -v / kP * M << "\n"; },
            [&](std::ostream& o, const std::string& line) {
                if (line.starts_with("control iteration_limit")) o << "control iteration_limit 30\n";
                else if (line.starts_with("control ITERATION_METHOD")) o << "control ITERATION_METHOD 1\ncontrol convergence_word 1\n";
                else return false;
                return true;
            },
            12);
        const auto r = testsupport::run_solver_on_model(dir(), "kept", model);
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        ASSERT_EQ(r.solver.err, "") << r.report;
        // The printed iterations: number, |correction|, |total displacement|.
        std::vector<double> ratios;
        {
            const auto start = r.report.find("Convergence details");
            ASSERT_NE(start, std::string::npos) << r.report;
            std::istringstream in(r.report.substr(start, r.report.find("D i s p l a c e m e n t s", start) - start));
            for (std::string line; std::getline(in, line);) {
                std::istringstream row(line);
                int iteration = 0;
                double c = 0, u = 0;
                if (row >> iteration >> c >> u && u > 0) ratios.push_back(c / u);
            }
        }
        testsupport::ProgramOptions o;
        const auto ref = testsupport::run_program(
            kPython,
            {std::string(TARNVALE_SOURCE_DIR) + "/tests/solver/elements/structural/corotational_beam_reference.py",
             std::to_string(kL), std::to_string(s.t), std::to_string(s.E), std::to_string(theta)},
            o);
        ASSERT_EQ(ref.exit_code, 0) << ref.err;
        std::vector<double> expected;
        {
            std::istringstream in(ref.out);
            int iteration = 0;
            double ratio = 0;
            while (in >> iteration >> ratio) expected.push_back(ratio);
        }
        ASSERT_GE(ratios.size(), 5u) << r.report;
        ASSERT_LE(ratios.size(), expected.size()) << r.report;
        for (std::size_t k = 0; k < ratios.size(); ++k)
            EXPECT_NEAR(ratios[k], expected[k], 0.03 * expected[k]) << "iteration " << k + 1;
    }
}

// BFGS against the same independent reference iterated by BFGS: the strip
// turned by 0.01 rad in one step ends after as many iterations and on the
// same tip rotation (within 1e-4), 0.75 % short of the closed form: the
// step ends once the out-of-balance work along the last direction is a
// thousandth of the first, which leaves an error of the order of the
// square root of that.
TEST_F(ShellStrip, BfgsStepEndsWhereAnIndependentBfgsEnds) {
    constexpr const char* kPython = "/usr/bin/python3";  // Debian's, with numpy
    const double theta = 0.01;
    Strip s{"", 44, false, "0 0 0 0 0 1 0 0", 0.0, {}};
    const double M = theta * bending_stiffness(s) * kB / kL;
    const std::string model = rewrite_forces(
        strip_model(s), [&](std::ostream& o, int node, int, double v) { o << "force " << node << " 5 " << -v / kP * M << "\n"; },
        [&](std::ostream& o, const std::string& line) {
            if (!line.starts_with("control ITERATION_METHOD")) return false;
            o << "control ITERATION_METHOD 3\n";
            return true;
        },
        12);
    const auto r = testsupport::run_solver_on_model(dir(), "bfgs", model);
    ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
    ASSERT_EQ(r.solver.err, "") << r.report;
    const Nodal n = read_lcn("bfgs.LCN", (kNx + 1) * (kNy + 1), 1);
    ASSERT_TRUE(n.u.count(kNx + 1)) << r.report;
    const double tip = std::fabs(n.u.at(kNx + 1)[4]);
    const auto at = r.report.find("Total number of equilibrium iterations performed =");
    ASSERT_NE(at, std::string::npos) << r.report;
    const int iterations = std::stoi(r.report.substr(at + 51, 6));
    testsupport::ProgramOptions o;
    const auto ref = testsupport::run_program(
        kPython,
        {std::string(TARNVALE_SOURCE_DIR) + "/tests/solver/elements/structural/corotational_beam_reference.py",
         std::to_string(kL), std::to_string(s.t), std::to_string(s.E), std::to_string(theta), "10", "1e-3", "40", "bfgs"},
        o);
    ASSERT_EQ(ref.exit_code, 0) << ref.err;
    const auto tip_at = ref.out.find("tip ");
    ASSERT_NE(tip_at, std::string::npos) << ref.out;
    const double expected = std::stod(ref.out.substr(tip_at + 4));
    const int expected_iterations = static_cast<int>(std::count(ref.out.begin(), ref.out.begin() + static_cast<std::ptrdiff_t>(tip_at), '\n'));
    EXPECT_EQ(iterations, expected_iterations) << ref.out;
    EXPECT_NEAR(tip, expected, 1e-4 * expected);
    EXPECT_NEAR(tip / theta, 0.9925, 5e-4);
}

// A geometrically non-linear square shell (side 1, t = 0.1) whose four
// corners are moved, in eight steps, to where a rigid turn of 60 degrees
// about an axis through its first corner takes them (the rotations of three
// corners prescribed with them, the third corner's left free). The steps
// follow the chords and strain it on the way, but its facets take their
// increments co-rotationally, so it ends unstrained: no membrane forces
// (the in-plane increments add up to the difference of the first and last
// shapes in their facet axes, which the turn leaves alike), and no moments
// or transverse shears when the axis lies in its plane or along its normal.
// About a skew axis the relative rotations of the chord path, added up in
// turning facet axes, leave small moments (below 0.2 % of D theta, the
// moment that would bend the square through the turn).
TEST_F(ShellStrip, GeometricallyNonlinearShellTurnedRigidlyEndsUnstrained) {
    constexpr double E = 200000, t = 0.1, theta = M_PI / 3;
    const double D = E * t * t * t / (12 * (1 - 0.3 * 0.3));
    struct Case {
        const char* name;
        std::array<double, 3> axis;
        double moment_tolerance;
    } cases[] = {{"about its normal", {0, 0, 1}, 1e-5 * D}, {"about an edge", {1, 0, 0}, 1e-5 * D},
                 {"askew", {1, 1, 1}, 2e-3 * D * theta}};
    const double corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double len = std::sqrt(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
        const std::array<double, 3> n{c.axis[0] / len, c.axis[1] / len, c.axis[2] / len};
        // Rodrigues: R x = x cos + (n x x) sin + n (n . x)(1 - cos).
        const auto turned = [&](const double* x) {
            const double cs = std::cos(theta), sn = std::sin(theta), nx = n[0] * x[0] + n[1] * x[1] + n[2] * x[2];
            const std::array<double, 3> cr{n[1] * x[2] - n[2] * x[1], n[2] * x[0] - n[0] * x[2], n[0] * x[1] - n[1] * x[0]};
            std::array<double, 3> r{};
            for (std::size_t i = 0; i < 3; ++i) r[i] = x[i] * cs + cr[i] * sn + n[i] * nx * (1 - cs);
            return r;
        };
        std::ostringstream m;
        m.precision(12);
        m << "control end_time 1.0\ncontrol input_increment 0.125\ncontrol iteration_limit 30\n"
             "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
             "control step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n";
        m << "group 1 44 0 0 0 0 0 1 0 0\nmaterial 1 ex=" << E << " nuxy=0.3\nreal 1 1 " << t << "\n";
        for (int k = 0; k < 4; ++k) {
            const auto r = turned(corners[k]);
            m << "node " << k + 1 << " " << corners[k][0] << " " << corners[k][1] << " " << corners[k][2] << "\n";
            m << "restraint " << k + 1 << (k == 2 ? " 111" : " 111111");
            for (std::size_t i = 0; i < 3; ++i) m << " " << r[i] - corners[k][i];
            for (std::size_t i = 0; i < 3; ++i) m << " " << theta * n[i];
            m << "\n";
        }
        m << "element 1 1 1 1 1 2 3 4\n";
        const auto r = testsupport::run_solver_on_model(dir(), "turn", m.str());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        const std::string& out = r.report;
        ASSERT_EQ(r.solver.err, "") << out;
        // A membrane strain of 1e-5 would give forces of E t 1e-5 = 0.2, a
        // transverse shear strain of 1e-4 shears of about G t 1e-4 = 0.8.
        const auto R = printed_row(out, 1, " (ECS: 0)");
        ASSERT_EQ(R.size(), 8u) << out;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(R[i], 0.0, 0.2) << "membrane force " << i;
        for (std::size_t i = 3; i < 6; ++i) EXPECT_NEAR(R[i], 0.0, c.moment_tolerance) << "moment " << i;
        for (std::size_t i = 6; i < 8; ++i) EXPECT_NEAR(R[i], 0.0, 0.8) << "transverse shear " << i;
    }
}

// A strip pulled in four steps to a uniform tension of sigma_x = 100 in a
// geometrically nonlinear run whose steps store no results but the last:
// the stress passes of steps 1 to 3 only update the elements' states, and
// the shells add their nodal surface stresses to the nodal-average plot
// file ".PL3" (record n of 200 bytes for node n: top surface stresses xx,
// yy, zz, xy, xz, yz, a counter, total, thermal and plastic strains, then
// the bottom surface alike); the last such pass, at sigma_x = 75, is the
// one the file keeps. Every node holds sigma_x on both surfaces and counts
// the elements that meet there. A run whose steps store every element's
// results writes no plot file.
TEST_F(ShellStrip, StateUpdatePassesAverageShellStressesIntoThePlotFile) {
    constexpr double t = 0.1, sigma = 100;
    Tension c{"elastic, geometrically nonlinear", 44, "0 0 0 0 0 1 0 0", "material 1 ex=200000.0 nuxy=0.3", true,
              sigma * t * kB, "0 0 1 1", 1, 0.25, {}, 0};
    std::string text = tension_model(c);
    const std::string stored = "control output_step_ranges 1 1 100 1\n";
    const auto at = text.find(stored);
    ASSERT_NE(at, std::string::npos);
    const std::string plot_only = std::string(text).erase(at, stored.size());
    const auto node = [](int i, int j) { return j * (kNx + 1) + i + 1; };
    for (const bool storing : {false, true}) {
        SCOPED_TRACE(storing ? "results stored" : "state update only");
        const auto r = testsupport::run_solver_on_model(dir(), "pl", storing ? text : plot_only);
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        ASSERT_EQ(r.solver.err, "") << r.report;
        if (storing) {
            EXPECT_FALSE(std::filesystem::exists(dir() / "pl.PL3"));
            continue;
        }
        const auto bytes = read_bytes("pl.PL3");
        const int nodes = (kNx + 1) * (kNy + 1);
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(nodes) * 200);
        const auto value = [&](int n, int word) { return common::get_f32(bytes.data() + 200 * (n - 1) + 4 * word); };
        for (int j = 0; j <= kNy; ++j)
            for (int i = 0; i <= kNx; ++i) {
                const int n = node(i, j);
                const int elements = (i == 0 || i == kNx ? 1 : 2) * (j == 0 || j == kNy ? 1 : 2);
                for (int f = 0; f < 2; ++f) {
                    SCOPED_TRACE("node " + std::to_string(n) + (f == 0 ? " top" : " bottom"));
                    const int base = 25 * f;
                    EXPECT_EQ(value(n, base + 6), static_cast<float>(elements));
                    EXPECT_NEAR(value(n, base), 0.75 * sigma, 1e-3 * sigma);
                    for (int k = 1; k < 6; ++k) EXPECT_NEAR(value(n, base + k), 0.0, 1e-3 * sigma) << k;
                }
            }
    }
}

// A three-layer strip (thicknesses 0.05, 0.1, 0.05; E 200000, 20000,
// 200000; nu 0.3; alpha 1e-5) pulled as above by N = 22 per unit width
// and heated by 40 in the same four steps, its strains printed (total and
// thermal): the plot file keeps the faces of the result-record layer (group
// word 5: layer 2). The layers stretch alike by e = N / sum(E t) (0.001 at
// the full load) on top of the free expansion alpha T, narrow by nu e and
// thin by nu e, and the middle layer carries E2 e. At the kept pass, 0.75
// of the way: stress 15, total strains 0.00075 + 0.0003, -0.000225 +
// 0.0003 (y and z), thermal strains 0.0003 (x, y, z), no shear, no plastic
// strain. The last step prints the layers' strain tables at the full load.
TEST_F(ShellStrip, CompositeShellsAverageTheirResultLayerIntoThePlotFile) {
    constexpr double N = 22, E2 = 20000, nu = 0.3, alpha = 1e-5, T = 40, share = 0.75;
    Tension c{"composite, geometrically nonlinear", 54, "0 3 0 2 0 1 0 0", "", true, N * kB, "0 0 1 1", 1, 0.25, {}, 0};
    std::string text = tension_model(c);
    for (const std::string& drop : {std::string("control output_step_ranges 1 1 100 1\n"), std::string("\nreal 1 1 0.1\n")}) {
        const auto at = text.find(drop);
        ASSERT_NE(at, std::string::npos) << drop;
        text.erase(at, drop.size());
    }
    std::ostringstream m;
    m << "\nreal 1 1 0.1 0 0.05 1 0.0 0.1 2 0.0 0.05 3 0.0\ncontrol strain_output 1 1 1 0 0 0\n";
    for (int k = 1; k <= 3; ++k) {
        const double E = k == 2 ? E2 : 200000.0, G = E / (2 * (1 + nu));
        m << "material " << k << " ex=" << E << " ey=" << E << " nuxy=0.3 nuyz=0.3 nuxz=0.3 g=" << G << " slot7=" << G
          << " slot8=" << G << " alpx=1e-5 alpy=1e-5 alpz=1e-5\n";
    }
    for (int n = 1; n <= (kNx + 1) * (kNy + 1); ++n) m << "temperature " << n << " " << T << "\n";
    text += m.str();
    const auto r = testsupport::run_solver_on_model(dir(), "lam", text);
    ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
    ASSERT_EQ(r.solver.err, "") << r.report;
    const auto bytes = read_bytes("lam.PL3");
    const int nodes = (kNx + 1) * (kNy + 1);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(nodes) * 200) << r.report;
    const double e = share * N / (200000 * 0.1 + E2 * 0.1), th = share * alpha * T;
    // Words of a surface: stresses xx, yy, zz, xy, xz, yz; counter; total,
    // thermal and plastic strains (xx, yy, zz, xy, xz, yz each).
    std::array<double, 25> expected{};
    expected[0] = E2 * e;
    expected[7] = e + th, expected[8] = -nu * e + th, expected[9] = -nu * e + th;
    expected[13] = expected[14] = expected[15] = th;
    for (const int n : {1, 6, 17, (kNx + 1) * (kNy + 1)}) {
        for (int f = 0; f < 2; ++f) {
            SCOPED_TRACE("node " + std::to_string(n) + (f == 0 ? " top" : " bottom"));
            const auto value = [&](int word) { return common::get_f32(bytes.data() + 200 * (n - 1) + 4 * (25 * f + word)); };
            EXPECT_GE(value(6), 1.0f);
            for (int w = 0; w < 25; ++w) {
                if (w == 6) continue;
                const double scale = w < 6 ? E2 * e : e;
                EXPECT_NEAR(value(w), expected[static_cast<std::size_t>(w)], 2e-3 * scale) << "word " << w + 1;
            }
        }
    }
    const std::string& out = r.report;
    const auto printed = [&](const std::string& head, const std::string& row) {
        const auto at = out.rfind(head);
        const auto line = at == std::string::npos ? at : out.find(row, at);
        std::vector<double> v;
        if (line == std::string::npos) return v;
        std::istringstream in(out.substr(line + row.size(), out.find('\n', line + 1) - line - row.size()));
        for (double x; in >> x;) v.push_back(x);
        return v;
    };
    const double e1 = N / (200000 * 0.1 + E2 * 0.1), th1 = alpha * T;
    const std::vector<std::pair<std::string, std::vector<double>>> tables{
        {" LAYER TOTAL EPSLN-X    EPSLN-Y    EPSLN-Z    GAMA-XY    GAMA-XZ    GAMA-YZ",
         {e1 + th1, -nu * e1 + th1, -nu * e1 + th1, 0, 0, 0}},
        {" LAYER THERM EPSLN-X    EPSLN-Y    EPSLN-Z    GAMA-XY", {th1, th1, th1, 0}}};
    for (const auto& [head, values] : tables)
        for (const char* row : {"\n    2  TOP", "\n    1  BOT"}) {
            SCOPED_TRACE(head + row);
            const auto v = printed(head, row);
            ASSERT_EQ(v.size(), values.size()) << out;
            for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], values[i], 2e-3 * e1) << i;
        }
    // The layered result record of element 1 at the full load (three layers,
    // four nodes: blocks of 79 + 18 * 4 words from word 15): per layer and
    // face the total strains x, y, (z left out), xy, xz, yz from word 0 (top)
    // and 30 (bottom), the thermal strains x, y, (z), xy from word 6 and 36;
    // no interlaminar shear in uniform tension.
    const auto rec = result_record(read_bytes("lam.STN"), 1, 15 + 3 * 151);
    ASSERT_EQ(rec.size(), 468u);
    const std::array<double, 12> face{e1 + th1, -nu * e1 + th1, 0, 0, 0, 0, th1, th1, 0, 0, 0, 0};
    for (std::size_t layer = 0; layer < 3; ++layer)
        for (std::size_t f = 0; f < 2; ++f)
            for (std::size_t w = 0; w < face.size(); ++w)
                EXPECT_NEAR(as_float(rec[15 + 151 * layer + 30 * f + w]), face[w], 2e-3 * e1)
                    << "layer " << layer + 1 << " face " << f << " word " << w;
    for (const std::size_t w : {60u, 61u, 77u, 78u})
        EXPECT_NEAR(as_float(rec[15 + 151 * 1 + w]), 0.0, 1e-6) << "layer 2 word " << w;
}

// A plastic membrane (E = 200000, nu = 0.3, yield 200, Et = 20000) of a
// large-strain group stretched in twenty steps to lambda = 1.5, free to
// contract sideways: with the logarithmic strain e = ln 1.5 the true stress
// is s = (sy + H e) / (1 + H / E) (H = E Et / (E - Et)), the plastic strain
// p = e - s / E, the thickness and width strains both -nu s / E - p / 2, so
// the end force is s t exp(-2 nu s / E - p) and the current thickness t
// exp(-nu s / E - p / 2). Isotropic and kinematic hardening agree on a
// monotonic path.
TEST_F(ShellStrip, LargeStrainPlasticMembraneFollowsTheLogarithmicClosedForm) {
    constexpr double E = 200000, nu = 0.3, sy = 200, Et = 20000, t = 0.1;
    const double H = E * Et / (E - Et), e = std::log(1.5);
    const double s = (sy + H * e) / (1 + H / E), p = e - s / E;
    const double force = s * t * std::exp(-2 * nu * s / E - p), thickness = t * std::exp(-nu * s / E - p / 2);
    for (const char* option : {"1", "2"}) {
        SCOPED_TRACE(std::string("material option ") + option);
        std::ostringstream m;
        m << "control end_time 1\ncontrol input_increment 0.05\ncontrol iteration_limit 30\ncontrol ITERATION_METHOD 2\n"
             "control reform_interval 1\ncontrol equilibrium_interval 1\ncontrol step_adjustment_limit 5\n"
             "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\ncontrol output_nodes 1 2\n"
          << "group 1 44 0 0 0 0 " << option << " 1 1 0\n"
          << "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=20000.0\nreal 1 1 0.1\ncurve 1 0 0 1 1\n"
             "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\nrestraint 1 111111\nrestraint 4 111101\n"
             "restraint 2 111101 0.5 0 0 0 0 0\nrestraint 3 111101 0.5 0 0 0 0 0\nelement 1 1 1 1 1 2 3 4\n";
        const auto r = testsupport::run_solver_on_model(dir(), "ls", m.str());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        const std::string& out = r.report;
        ASSERT_EQ(r.solver.err, "") << out;
        const Nodal n = read_lcn("ls.LCN", 4, 20);
        ASSERT_EQ(n.reaction.size(), 4u) << out;
        EXPECT_NEAR(n.reaction.at(2)[0] + n.reaction.at(3)[0], force, 1e-3 * force);
        const auto top = printed_row(out, 1, "    TOP    PLASTIC");
        ASSERT_EQ(top.size(), 6u) << out;
        EXPECT_NEAR(top[0], s, 1e-3 * s);
        const auto at = out.rfind("CURRENT ELEMENT THICKNESS = ");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_NEAR(std::stod(out.substr(at + 28, 12)), thickness, 1e-3 * thickness);
    }
}

namespace {

// A flat plate of 2 x 1 four-node elements (L = 2 along x, B = 1) held out
// of plane and against turning: held along x at x = 0 (and along y at the
// origin); `held` 1: at x = L also along x; 2: every node held in plane
// (free out of plane but at the origin).
constexpr double kPlateL = 2.0, kPlateB = 1.0;
std::string plate_model(const std::string& group, const std::string& material, const std::string& real, int held,
                        const std::string& extra) {
    std::ostringstream m;
    m << "control end_time 2\ncontrol input_increment 1\ncontrol iteration_limit 30\ncontrol ITERATION_METHOD 2\n"
         "control reform_interval 1\ncontrol equilibrium_interval 1\ncontrol step_adjustment_limit 5\n"
         "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\ncontrol output_nodes 2 3 6\n"
      << "group 1 " << group << "\n" << material << "\n" << real << "\n" << extra;
    for (int j = 0; j <= 1; ++j)
        for (int i = 0; i <= 2; ++i) {
            const int n = 3 * j + i + 1;
            m << "node " << n << " " << i << " " << j << " 0\n";
            const char* code = i == 0 ? (j == 0 ? "111111" : "111101") : (i == 2 && held == 1 ? "111101" : "111100");
            if (held == 2 && n != 1) code = "111011";
            m << "restraint " << n << " " << code << "\n";
        }
    m << "element 1 1 1 1 1 2 5 4\nelement 2 1 1 1 2 3 6 5\n";
    return m.str();
}

} // namespace

// The user-defined elastic layer (model 101) against the built elastic
// layer and the closed forms (E = 200000, nu = 0.3, t = 0.1), in two steps:
// - heated uniformly to T = 100 and 200 with the secant expansion
//   coefficient alpha(T) = 1e-5 (1 + T / 200): free, the plate stretches by
//   alpha(T) T L; held at both ends, it carries sigma_x = -E alpha(T) T and
//   widens by (1 + nu) alpha(T) T B. The user layer takes the change of the
//   coefficient at the first evaluation of each step as its thermal
//   correction;
// - held in plane all round with the initial strain eps0 = 1e-3 (real
//   constant 6): sigma_x = sigma_y = E eps0 / (1 - nu) from the first step
//   on. The elastic layer keeps its initial stress locked in whatever the
//   supports; the user layer's initial strain is a state of its deformation
//   gradient that equilibrium relieves where the plate is free: held at both
//   ends only, sigma_x = E eps0 and the width shrinks by (1 + nu) eps0 B.
TEST_F(ShellStrip, UserLayersMatchTheElasticLayerHeatedAndPrestressed) {
    constexpr double E = 200000, nu = 0.3, alpha0 = 1e-5, eps0 = 1e-3;
    const std::string heat = "curve 1 0 0 2 2\nproperty-curve 1 0 1 200 2\ntemperature-curve 1 alpx 1\n"
                             "temperature 1 100\ntemperature 2 100\ntemperature 3 100\ntemperature 4 100\n"
                             "temperature 5 100\ntemperature 6 100\n";
    const auto alphaT = [&](double T) { return alpha0 * (1 + T / 200) * T; };
    struct Case {
        const char* name;
        const char* group;
        bool heated;
        int held;
    } cases[] = {
        {"elastic, heated, free", "44 0 0 0 0 0 0 0 0", true, 0},
        {"user, heated, free", "44 0 0 0 0 101 0 0 0", true, 0},
        {"user thin, heated, free", "64 0 0 0 0 101 0 0 0", true, 0},
        {"elastic, heated, held", "44 0 0 0 0 0 0 0 0", true, 1},
        {"user, heated, held", "44 0 0 0 0 101 0 0 0", true, 1},
        {"elastic, prestrained, held all round", "44 0 0 0 0 0 0 0 0", false, 2},
        {"user, prestrained, held all round", "44 0 0 0 0 101 0 0 0", false, 2},
        {"user, prestrained, held at the ends", "44 0 0 0 0 101 0 0 0", false, 1},
        {"user thin, prestrained, held at the ends", "64 0 0 0 0 101 0 0 0", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string real = c.heated ? "real 1 1 0.1" : "real 1 1 0.1 0 0 0 0 0.001";
        const auto r = testsupport::run_solver_on_model(
            dir(), "pl",
            plate_model(c.group, "material 1 ex=200000.0 nuxy=0.3 alpx=1e-5", real, c.held,
                        c.heated ? heat : "curve 1 0 0 2 2\n"));
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        const std::string& out = r.report;
        ASSERT_EQ(r.solver.err, "") << out;
        for (int step = 1; step <= 2; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const double eT = c.heated ? alphaT(100.0 * step) : 0.0;
            // The output nodes 3 and 6 in the first step, all in the last.
            const Nodal n = read_lcn("pl.LCN", step == 2 ? 6 : 2, step);
            ASSERT_TRUE(n.u.count(3) == 1 && n.u.count(6) == 1) << out;
            const double ux = c.held != 0 ? 0.0 : eT * kPlateL;
            const double uy = c.held == 2 ? 0.0
                              : c.heated ? (c.held == 1 ? (1 + nu) : 1.0) * eT * kPlateB
                                         : -(1 + nu) * eps0 * kPlateB;
            EXPECT_NEAR(n.u.at(3)[0], ux, 1e-4 * std::abs(eT + eps0) * kPlateL);
            EXPECT_NEAR(n.u.at(6)[1], uy, 1e-4 * std::abs(eT + eps0) * kPlateB);
        }
        // The thermal correction puts the first iteration of each heating
        // step of the thick user layer right on the closed form.
        if (c.heated && std::string(c.group) == "44 0 0 0 0 101 0 0 0") {
            EXPECT_TRUE(has(out, " Total number of equilibrium iterations performed =    1\n")) << out;
        }
        const double eT = c.heated ? alphaT(200) : 0.0;
        const double sx = c.held == 0 ? 0.0 : c.heated ? -E * eT : c.held == 1 ? E * eps0 : E * eps0 / (1 - nu);
        const double sy = c.held == 2 ? sx : 0.0;
        for (const int element : {1, 2}) {
            const auto top = printed_row(out, element, "    TOP ");
            ASSERT_EQ(top.size(), 6u) << out;
            EXPECT_NEAR(top[0], sx, 1e-3 * E * (eT + eps0));
            EXPECT_NEAR(top[1], sy, 1e-3 * E * (eT + eps0));
        }
    }
}

// The incompressible membranes of user model 104 (Green-Lagrange strains,
// C10 = 1, C01 = 0.5) and of the Mooney-Rivlin material (the same
// constants) stretched to lambda = 1.5 along x in eight steps,
// free across: its printed strains are stretches less one, lambda - 1 along
// x and lambda^-1/2 - 1 across and through the thickness, no shear; the
// principal strains the same, largest first.
TEST_F(ShellStrip, UserMembraneStrainsArePrintedAsStretches) {
    const double lambda = 1.5, across = 1 / std::sqrt(lambda) - 1;
    for (const char* words : {"0 0 0 0 104 1 0 0", "0 0 0 0 3 1 0 0"}) {
        SCOPED_TRACE(words);
        std::ostringstream m;
        m << "control end_time 1\ncontrol input_increment 0.125\ncontrol iteration_limit 30\ncontrol ITERATION_METHOD 2\n"
             "control reform_interval 1\ncontrol equilibrium_interval 1\ncontrol step_adjustment_limit 5\n"
             "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\ncontrol strain_output 1 1 0 0 0 1\n"
          << "group 1 44 " << words << "\nmaterial 1 ex=6.0 nuxy=0.49\nword .MAT 1 126 f:1.0\nword .MAT 1 127 f:0.5\n"
             "real 1 1 0.1\ncurve 1 0 0 1 1\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
             "restraint 1 111111\nrestraint 4 111101\nrestraint 2 111101 0.5 0 0 0 0 0\nrestraint 3 111101 0.5 0 0 0 0 0\n"
             "element 1 1 1 1 1 2 3 4\n";
        const auto r = testsupport::run_solver_on_model(dir(), "gm", m.str());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        const std::string& out = r.report;
        ASSERT_EQ(r.solver.err, "") << out;
        const auto block_at = out.rfind("  ELEMENT NUMBER =       1");
        ASSERT_NE(block_at, std::string::npos) << out;
        const auto row = [&](const std::string& head) { return top_row(out, block_at, head); };
        const auto total = row(" TOTAL\n");
        ASSERT_EQ(total.size(), 6u) << out;
        // Printed x, y, z, xy, xz, yz with three digits.
        const double expected[6] = {lambda - 1, across, across, 0, 0, 0};
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(total[i], expected[i], 6e-4) << i;
        const auto principal = row(" PRINCIPAL");
        ASSERT_EQ(principal.size(), 3u) << out;
        EXPECT_NEAR(principal[0], lambda - 1, 6e-4);
        EXPECT_NEAR(principal[1], across, 6e-4);
        EXPECT_NEAR(principal[2], across, 6e-4);
    }
}

// A large-strain plastic membrane (E = 200000, nu = 0.3, yield 200, Et =
// 20000, alpha = 1e-4) heated by T = 100 (alpha T = 0.01):
// - free, it thickens to t exp(alpha T) and widens to exp(alpha T);
// - stretched to lambda = 1.5 in twenty steps while heated, free across:
//   its mechanical logarithmic strain is e = ln 1.5 - alpha T, the true
//   stress s = (sy + H e) / (1 + H / E) (H = E Et / (E - Et)), the plastic
//   strain p = e - s / E, the thickness and width strains both -nu s / E -
//   p / 2 + alpha T; the end force s t exp(2 (-nu s / E - p / 2 + alpha
//   T)) and the thickness t exp(-nu s / E - p / 2 + alpha T); its printed
//   total strains (the thermal strain added to the mechanical ones) are
//   (ln 1.5, lateral, lateral, 0, 0, 0) with lateral = -nu s / E - p / 2 +
//   alpha T.
// The same membrane of a small-strain group heated free widens by alpha T.
// Heated in twenty steps, each step's first iteration takes the thermal
// change of that step only.
TEST_F(ShellStrip, HeatedPlasticMembranesFollowTheirThermalStrain) {
    constexpr double E = 200000, nu = 0.3, sy = 200, Et = 20000, t = 0.1, aT = 0.01;
    const double H = E * Et / (E - Et), e = std::log(1.5) - aT;
    const double s = (sy + H * e) / (1 + H / E), p = e - s / E, lateral = -nu * s / E - p / 2 + aT;
    struct Case {
        const char* name;
        bool stretched, large;
    } cases[] = {{"large strain, free", false, true},
                 {"large strain, stretched", true, true},
                 {"small strain, free", false, false}};
    for (const auto& [name, stretched, large] : cases) {
        SCOPED_TRACE(name);
        const std::string end = stretched ? "111101 0.5 0 0 0 0 0" : "111100";
        std::ostringstream m;
        m << "control end_time 1\ncontrol input_increment 0.05\ncontrol iteration_limit 30\ncontrol ITERATION_METHOD 2\n"
             "control reform_interval 1\ncontrol equilibrium_interval 1\ncontrol step_adjustment_limit 5\n"
             "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\ncontrol strain_output 1 1 0 0 0 0\n"
          << "group 1 44 0 0 0 0 1 " << (large ? "1 1" : "0 0") << " 0\n"
          << "material 1 ex=200000.0 nuxy=0.3 alpx=1e-4 slot26=200.0 slot27=20000.0\nreal 1 1 0.1\ncurve 1 0 0 1 1\n"
             "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\nrestraint 1 111111\nrestraint 4 111101\n"
          << "restraint 2 " << end << "\nrestraint 3 " << end << "\n"
          << "temperature 1 100\ntemperature 2 100\ntemperature 3 100\ntemperature 4 100\nelement 1 1 1 1 1 2 3 4\n";
        const auto r = testsupport::run_solver_on_model(dir(), "ht", m.str());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        const std::string out = read_file("ht.OUT");  // fails the test when no report was written
        ASSERT_EQ(r.solver.err, "") << out;
        const Nodal n = read_lcn("ht.LCN", 4, 20);
        ASSERT_EQ(n.reaction.size(), 4u) << out;
        if (!large) {
            EXPECT_NEAR(n.u.at(3)[1], aT, 1e-3 * aT);
            continue;
        }
        const auto at = out.rfind("CURRENT ELEMENT THICKNESS = ");
        ASSERT_NE(at, std::string::npos) << out;
        const double thickness = std::stod(out.substr(at + 28, 12));
        if (!stretched) {
            EXPECT_NEAR(thickness, t * std::exp(aT), 2e-6);
            EXPECT_NEAR(n.u.at(3)[1], std::exp(aT) - 1, 1e-3 * aT);  // a logarithmic thermal strain
            continue;
        }
        const double force = s * t * std::exp(2 * lateral);
        EXPECT_NEAR(n.reaction.at(2)[0] + n.reaction.at(3)[0], force, 1e-3 * force);
        EXPECT_NEAR(thickness, t * std::exp(lateral), 2e-6);
        const auto total = surface_row(out, out.rfind("  ELEMENT NUMBER =       1"), " TOTAL\n", 0);
        ASSERT_EQ(total.size(), 6u) << out;
        const double expected[6] = {std::log(1.5), lateral, lateral, 0, 0, 0};
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(total[i], expected[i], 2e-3 * std::abs(lateral)) << i;
    }
}

// Mooney-Rivlin and Ogden membranes (alpha = 1e-4), stretched by 20 % along
// x (free across) and heated to T = 100 over the first step, then kept so:
// the later steps change nothing, and each starts in the equilibrium the
// step before ended in, so that its first iteration converges and the
// membrane force stays. (The first evaluation of a step measures the points
// from the end-of-step thermal strain; taking the start-of-step thermal
// forces off its resultants as well would count that strain twice.)
TEST_F(ShellStrip, HeatedHyperelasticMembranesStartEachStepInEquilibrium) {
    const struct {
        const char* name;
        int option;
        const char* constants;
    } cases[] = {{"Mooney-Rivlin", 3, "word .MAT 1 126 f:1.0\nword .MAT 1 127 f:0.5\n"},
                 {"Ogden", 6, "word .MAT 1 410 f:1.5\nword .MAT 1 422 f:3.0\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << "control end_time 4\ncontrol input_increment 1\ncontrol iteration_limit 30\ncontrol ITERATION_METHOD 2\n"
             "control reform_interval 1\ncontrol equilibrium_interval 1\ncontrol step_adjustment_limit 5\n"
             "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\ncontrol output_interval 1\n"
          << "group 1 44 0 0 0 0 " << c.option << " 1 0 0\nmaterial 1 ex=6.0 nuxy=0.49 alpx=1e-4\n" << c.constants
          << "real 1 1 0.1\ncurve 1 0 0 1 1 4 1\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
             "restraint 1 111111\nrestraint 4 111101\nrestraint 2 111101 0.2 0 0 0 0 0\nrestraint 3 111101 0.2 0 0 0 0 0\n"
             "temperature 1 100\ntemperature 2 100\ntemperature 3 100\ntemperature 4 100\nelement 1 1 1 1 1 2 3 4\n";
        const auto r = testsupport::run_solver_on_model(dir(), "hm", m.str());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        ASSERT_EQ(r.solver.err, "") << r.report;
        std::vector<int> iterations;
        const std::string key = " Total number of equilibrium iterations performed =";
        for (auto at = r.report.find(key); at != std::string::npos; at = r.report.find(key, at + 1))
            iterations.push_back(std::stoi(r.report.substr(at + key.size(), 5)));
        ASSERT_EQ(iterations.size(), 4u) << r.report;
        for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(iterations[k], 1) << "step " << k + 1;
        // The membrane force NX of every step's centroid row.
        std::vector<double> force;
        for (auto at = r.report.find(" (ECS: 0)"); at != std::string::npos; at = r.report.find(" (ECS: 0)", at + 1))
            force.push_back(std::stod(r.report.substr(at + 9, 10)));
        ASSERT_EQ(force.size(), 4u) << r.report;
        EXPECT_GT(force[0], 0.0);
        for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(force[k], force[0]) << "step " << k + 1;
    }
}

// A membrane (E = 200000, nu = 0.3, yield 200, Et = 20000) stretched along x
// to eps = 0.005, free across, with the plastic-strain printout asked for:
// - small strain: sigma = sy + Et (eps - sy / E), plastic strain p = (sigma
//   - sy) / H with H = E Et / (E - Et); plastic flow keeps the volume, so the
//   printed plastic strains are (p, -p/2, -p/2, 0, 0, 0) and the effective
//   plastic strain p;
// - large strain: the logarithmic strain e = ln(1 + eps), the true stress s
//   = (sy + H e) / (1 + H / E) and p = e - s / E, the same pattern;
// - an elastic membrane prints zeros.
TEST_F(ShellStrip, PlasticMembranePrintsItsPlasticStrain) {
    constexpr double E = 200000, sy = 200, Et = 20000, eps = 0.005, H = E * Et / (E - Et);
    const double p_small = (Et * (eps - sy / E)) / H;
    const double e_log = std::log(1 + eps), s_log = (sy + H * e_log) / (1 + H / E), p_large = e_log - s_log / E;
    struct Case {
        const char* name;
        const char* words;
        const char* material;
        double stretch, p;
    } cases[] = {{"small strain", "0 0 0 0 1 0 0 0", "slot26=200.0 slot27=20000.0", eps, p_small},
                 {"large strain", "0 0 0 0 1 1 1 0", "slot26=200.0 slot27=20000.0", eps, p_large},
                 {"plastic material below yield", "0 0 0 0 1 0 0 0", "slot26=200.0 slot27=20000.0", 0.0005, 0.0},
                 {"elastic material", "0 0 0 0 0 0 0 0", "", eps, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = testsupport::run_solver_on_model(
            dir(), "pp", stretched_strip_model(c.words, c.material, "1 0 0 0 1 0", c.stretch));
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        const std::string& out = r.report;
        ASSERT_EQ(r.solver.err, "") << out;
        const auto block_at = out.rfind("  ELEMENT NUMBER =       1");
        ASSERT_NE(block_at, std::string::npos) << out;
        if (std::string(c.words) == "0 0 0 0 0 0 0 0") {
            // Elastic materials keep no plastic strain: no block at all.
            EXPECT_FALSE(has(out.substr(block_at), " PLASTIC ")) << out.substr(block_at, 3000);
            continue;
        }
        EXPECT_TRUE(has(out.substr(block_at), std::string(" PLASTIC") + std::string(68, ' ') + "EFFECTIVE\n" +
                                                  " STRAIN    EPSLN-X    EPSLN-Y    EPSLN-Z    GAMA-XY    GAMA-XZ"
                                                  "    GAMA-YZ      STRAIN\n"))
            << out.substr(block_at, 3000);
        const auto row = top_row(out, block_at, " PLASTIC");
        ASSERT_EQ(row.size(), 7u) << out.substr(block_at, 3000);
        // Printed x, y, z, xy, xz, yz and the effective value, three digits.
        const double expected[7] = {c.p, -c.p / 2, -c.p / 2, 0, 0, 0, c.p};
        for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(row[i], expected[i], 5e-3 * p_small) << i;
    }
}

// The shell's record of the stress result file carries the strain blocks of
// the strain-output options: a four-node membrane strip stretched by eps in x
// and free across. Each six-word block holds x, y, (z left 0), xy, xz, yz of
// one surface; total strains at words 15 and 45, creep at 27 and 57,
// plastic at 33 and 63 (counted from 0 at the element label). Closed forms:
// - elastic: total strains (eps, -nu eps, 0, 0, 0);
// - bilinear plastic, small strain: plastic strains (p, -p/2, 0, 0, 0) with
//   p = Et (eps - sy / E) / H, H = E Et / (E - Et), and total strains (eps,
//   -nu sigma / E - p / 2, 0, 0, 0) with sigma = sy + Et (eps - sy / E);
// - a Maxwell membrane (shear and bulk weights 0.5, relaxation time 1)
//   stretched at a constant rate to eps at t = 1: viscous strains v (1,
//   -nu, 0, 0, 0) with v = 0.5 eps exp(-1).
TEST_F(ShellStrip, ResultRecordHoldsTheSurfaceStrains) {
    constexpr double E = 200000, nu = 0.3, sy = 200, Et = 20000, eps = 0.005, H = E * Et / (E - Et);
    const double p = (Et * (eps - sy / E)) / H, sigma = sy + Et * (eps - sy / E);
    const double v = 0.5 * eps * std::exp(-1.0);
    const std::string maxwell =
        "\nword .MAT 1 308 f:0.5\nword .MAT 1 332 f:1.0\nword .MAT 1 356 f:0.5\nword .MAT 1 380 f:1.0";
    struct Case {
        const char* name;
        const char* words;
        const char* material;
        const char* flags;
        std::int64_t block;               // first word of the top-surface block
        std::array<double, 5> expected;   // x, y, xy, xz, yz
    } cases[] = {{"elastic total strains", "0 0 0 0 0 0 0 0", "", "1 1 0 0 1 0", 15, {eps, -nu * eps, 0, 0, 0}},
                 {"plastic strains", "0 0 0 0 1 0 0 0", "slot26=200.0 slot27=20000.0", "1 0 0 0 1 0", 33,
                  {p, -p / 2, 0, 0, 0}},
                 {"plastic total strains", "0 0 0 0 1 0 0 0", "slot26=200.0 slot27=20000.0", "1 1 0 0 0 0", 15,
                  {eps, -nu * sigma / E - p / 2, 0, 0, 0}},
                 {"viscous strains", "0 0 0 0 8 0 0 0", maxwell.c_str(), "1 0 0 1 0 0", 27, {v, -nu * v, 0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = testsupport::run_solver_on_model(
            dir(), "pp", stretched_strip_model(c.words, c.material, c.flags, eps));
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        ASSERT_EQ(r.solver.err, "") << r.report;
        std::ifstream in(dir() / "pp.STN", std::ios::binary);
        const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), {}};
        const auto word = [&](std::size_t at) { return common::get_f32(&b[4 * at]); };
        // The shell record of element 1 of the last step: label 1, length
        // 90 + 16 * 4 words.
        std::size_t rec = 0;
        for (std::size_t w = 0; w + 1 < b.size() / 4; ++w)
            if (word(w) == 1.0f && word(w + 1) == 154.0f) rec = w;
        ASSERT_NE(rec, 0u);
        ASSERT_LE(4 * (rec + 154), b.size());
        static constexpr std::array<std::size_t, 5> slot{0, 1, 3, 4, 5};
        for (std::size_t s = 0; s < 2; ++s) {
            const std::size_t base = rec + static_cast<std::size_t>(c.block) + 30 * s;
            for (std::size_t i = 0; i < 5; ++i)
                EXPECT_NEAR(word(base + slot[i]), c.expected[i], 5e-3 * p) << "surface " << s << " component " << i;
            EXPECT_EQ(word(base + 2), 0.0f) << "the thickness strain stays out of the record";
        }
        // The other option blocks of both surfaces stay 0.
        for (std::size_t w = 15; w < 75; ++w) {
            const std::size_t in_block = (w - 15) % 30;
            if (in_block >= static_cast<std::size_t>(c.block) - 15 && in_block < static_cast<std::size_t>(c.block) - 9) continue;
            EXPECT_EQ(word(rec + w), 0.0f) << "word " << w;
        }
    }
}


// A von Mises membrane (E = 200000, nu = 0.3, yield 200, Et = 20000)
// stretched along x to eps = 0.005 past yield, free across, printing its
// total, plastic and principal strains. Uniaxial stress sigma, plastic
// strain p along x (small strain: sigma = sy + Et (eps - sy / E), p = (sigma
// - sy) / H, H = E Et / (E - Et); large strain: the logarithmic strain e =
// ln(1 + eps) in place of eps and the true stress s = (sy + H e) / (1 + H /
// E)). Closed forms on both surfaces:
// - TOTAL: (e, eps_t, eps_t, 0, 0, 0) with the lateral and thickness strains
//   eps_t = -nu sigma / E - p / 2 (elastic contraction and plastic
//   incompressibility);
// - TOTAL less PLASTIC: the elastic strains (sigma / E, -nu sigma / E, -nu
//   sigma / E, 0, 0, 0);
// - PRINCIPAL: (e, eps_t, eps_t), largest first.
TEST_F(ShellStrip, PlasticMembranePrintsItsTotalStrains) {
    constexpr double E = 200000, nu = 0.3, sy = 200, Et = 20000, eps = 0.005, H = E * Et / (E - Et);
    const double s_small = sy + Et * (eps - sy / E);
    const double e_log = std::log(1 + eps), s_log = (sy + H * e_log) / (1 + H / E);
    struct Case {
        const char* name;
        const char* words;
        int library;
        double e, sigma;
    } cases[] = {{"thick, small strain", "0 0 0 0 1 0 0 0", 44, eps, s_small},
                 {"thin, small strain", "0 0 0 0 1 0 0 0", 64, eps, s_small},
                 {"thick, kinematic hardening", "0 0 0 0 2 0 0 0", 44, eps, s_small},
                 {"thick, large strain", "0 0 0 0 1 1 1 0", 44, e_log, s_log}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = testsupport::run_solver_on_model(
            dir(), "pt",
            stretched_strip_model(c.words, "slot26=200.0 slot27=20000.0", "1 1 0 0 1 1", eps, "0 0 1 1", 1.0,
                                  c.library));
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        const std::string& out = r.report;
        ASSERT_EQ(r.solver.err, "") << out;
        const auto block_at = out.rfind("  ELEMENT NUMBER =       1");
        ASSERT_NE(block_at, std::string::npos) << out;
        const double p = c.e - c.sigma / E, lateral = -nu * c.sigma / E - p / 2;
        const double total[6] = {c.e, lateral, lateral, 0, 0, 0};
        const double elastic[6] = {c.sigma / E, -nu * c.sigma / E, -nu * c.sigma / E, 0, 0, 0};
        const double tol = 2e-3 * eps;
        for (int f = 0; f < 2; ++f) {
            SCOPED_TRACE(f == 0 ? "top" : "bottom");
            const auto t = surface_row(out, block_at, " TOTAL\n", f);
            const auto pl = surface_row(out, block_at, "\n PLASTIC ", f);
            const auto pr = surface_row(out, block_at, " PRINCIPAL", f);
            ASSERT_EQ(t.size(), 6u) << out.substr(block_at, 3000);
            ASSERT_EQ(pl.size(), 7u) << out.substr(block_at, 3000);
            ASSERT_EQ(pr.size(), 3u) << out.substr(block_at, 3000);
            // Printed x, y, z, xy, xz, yz.
            for (std::size_t i = 0; i < 6; ++i) {
                EXPECT_NEAR(t[i], total[i], tol) << i;
                EXPECT_NEAR(t[i] - pl[i], elastic[i], tol) << i;
            }
            EXPECT_NEAR(pr[0], c.e, tol);
            EXPECT_NEAR(pr[1], lateral, tol);
            EXPECT_NEAR(pr[2], lateral, tol);
        }
    }
}

// A nonlinear elastic membrane (material option 4, the curve (0, 0),
// (0.001, 200), (0.01, 300)) stretched along x, free across, printing its
// total strains: in uniaxial stress the lateral strain is -nu eps whatever
// the secant modulus, the thickness strain -nu / (1 - nu) (eps - nu eps) =
// -nu eps, and the effective strain sqrt(eps^T D eps) of the unit plane
// stress matrix D is eps itself. The block carries the effective strain
// column of the nonlinear elastic material. Thick (library 44) and thin
// (64) four-node shells alike.
TEST_F(ShellStrip, NonlinearElasticMembranePrintsItsEffectiveStrain) {
    constexpr double nu = 0.3;
    const std::string curve = "\nfields .ITC 500\nword .ITC 1 401 1\nword .ITC 2 401 3\n"
                              "word .ITC 11 401 f:0 f:0\nword .ITC 12 401 f:0.001 f:200\nword .ITC 13 401 f:0.01 f:300";
    for (const auto& [library, eps] : {std::pair{44, 0.0005}, std::pair{44, 0.005}, std::pair{64, 0.005}}) {
        SCOPED_TRACE(std::to_string(library) + ", " + std::to_string(eps));
        const auto r = testsupport::run_solver_on_model(
            dir(), "ne", stretched_strip_model("0 0 0 0 4 0 0 0", curve, "1 1 0 0 0 1", eps, "0 0 1 1", 1.0, library));
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        const std::string& out = r.report;
        ASSERT_EQ(r.solver.err, "") << out;
        const auto block_at = out.rfind("  ELEMENT NUMBER =       1");
        ASSERT_NE(block_at, std::string::npos) << out;
        EXPECT_TRUE(has(out.substr(block_at), std::string(" TOTAL") + std::string(70, ' ') + "EFFECTIVE\n" +
                                                  " STRAIN    EPSLN-X    EPSLN-Y    EPSLN-Z    GAMA-XY    GAMA-XZ"
                                                  "    GAMA-YZ      STRAIN\n"))
            << out.substr(block_at, 3000);
        const double expected[7] = {eps, -nu * eps, -nu * eps, 0, 0, 0, eps};
        for (int f = 0; f < 2; ++f) {
            const auto t = surface_row(out, block_at, " TOTAL", f);
            ASSERT_EQ(t.size(), 7u) << out.substr(block_at, 3000);
            for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(t[i], expected[i], 2e-3 * eps) << f << " " << i;
        }
        // The principal strains follow from the same totals.
        const auto pr = surface_row(out, block_at, " PRINCIPAL", 0);
        ASSERT_EQ(pr.size(), 3u);
        EXPECT_NEAR(pr[0], eps, 2e-3 * eps);
        EXPECT_NEAR(pr[2], -nu * eps, 2e-3 * eps);
    }
}

// A Maxwell membrane whose shear and bulk moduli relax alike (weight g =
// 0.5, relaxation time 1; nu = 0.3) stretched at a constant rate to eps1 =
// 0.001 at t = 1, then held to t = 2, free across, printing its total and
// creep (viscous) strains. With both moduli relaxing alike, Poisson's ratio
// stays put: the total strains are eps1 (1, -nu, -nu). The viscous strain is
// g times the hereditary integral of the strain, int (1 - exp(-(t - s))) de:
// g eps1 exp(-1) (1, -nu, -nu) at t = 1 and g eps1 (1 - exp(-1) + exp(-2))
// (1, -nu, -nu) at t = 2; its effective value sqrt(2/3 v:v) = sqrt(2/3 (1 +
// 2 nu^2)) times the x component. Thick (library 44) and thin (64) shells.
TEST_F(ShellStrip, ViscoelasticMembranePrintsItsViscousStrain) {
    constexpr double nu = 0.3, g = 0.5, eps1 = 0.001;
    const std::string maxwell =
        "\nword .MAT 1 308 f:0.5\nword .MAT 1 332 f:1.0\nword .MAT 1 356 f:0.5\nword .MAT 1 380 f:1.0";
    const double creep_at[2] = {g * eps1 * std::exp(-1.0), g * eps1 * (1 - std::exp(-1.0) + std::exp(-2.0))};
    for (const auto& [library, k] : {std::pair{44, 0}, std::pair{44, 1}, std::pair{64, 1}}) {
        SCOPED_TRACE((k == 0 ? "t = 1, library " : "t = 2, library ") + std::to_string(library));
        const auto r = testsupport::run_solver_on_model(
            dir(), "ve",
            stretched_strip_model("0 0 0 0 8 0 0 0", maxwell, "1 1 0 1 0 0", eps1, "0 0 1 1 2 1", 1.0 + k, library));
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        const std::string& out = r.report;
        ASSERT_EQ(r.solver.err, "") << out;
        const auto at = out.rfind("  ELEMENT NUMBER =       1");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_TRUE(has(out.substr(at), std::string(" CREEP") + std::string(70, ' ') + "EFFECTIVE\n" +
                                            " STRAIN    EPSLN-X    EPSLN-Y    EPSLN-Z    GAMA-XY    GAMA-XZ"
                                            "    GAMA-YZ      STRAIN\n"))
            << out.substr(at, 3000);
        const double v = creep_at[static_cast<std::size_t>(k)], eff = std::sqrt(2.0 / 3.0 * (1 + 2 * nu * nu)) * v;
        const double creep[7] = {v, -nu * v, -nu * v, 0, 0, 0, eff};
        const double total[6] = {eps1, -nu * eps1, -nu * eps1, 0, 0, 0};
        for (int f = 0; f < 2; ++f) {
            const auto t = surface_row(out, at, " TOTAL\n", f);
            const auto c = surface_row(out, at, " CREEP", f);
            ASSERT_EQ(t.size(), 6u) << out.substr(at, 3000);
            ASSERT_EQ(c.size(), 7u) << out.substr(at, 3000);
            for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(t[i], total[i], 2e-3 * eps1) << f << " " << i;
            for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(c[i], creep[i], 3e-3 * v) << f << " " << i;
        }
    }
}

// An elastic membrane (alpha = 1e-4) heated by T = 100 and stretched by
// exactly its free thermal expansion alpha T along x, free across: it is
// stress free, and its total strains are the thermal ones on every axis,
// thickness included: TOTAL (alpha T, alpha T, alpha T, 0, 0, 0), THERMAL
// (alpha T, alpha T, alpha T, 0).
TEST_F(ShellStrip, HeatedElasticMembraneTotalStrainsIncludeTheThermalThickening) {
    constexpr double aT = 0.01;
    const std::string heat = "alpx=1e-4\ntemperature 1 100\ntemperature 2 100\ntemperature 3 100\ntemperature 4 100";
    const auto r = testsupport::run_solver_on_model(
        dir(), "he", stretched_strip_model("0 0 0 0 0 0 0 0", heat, "1 1 1 0 0 0", aT));
    ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
    const std::string& out = r.report;
    ASSERT_EQ(r.solver.err, "") << out;
    const auto block_at = out.rfind("  ELEMENT NUMBER =       1");
    ASSERT_NE(block_at, std::string::npos) << out;
    for (int f = 0; f < 2; ++f) {
        const auto t = surface_row(out, block_at, " TOTAL\n", f);
        const auto th = surface_row(out, block_at, " THERMAL\n", f);
        ASSERT_EQ(t.size(), 6u) << out.substr(block_at, 3000);
        ASSERT_EQ(th.size(), 4u) << out.substr(block_at, 3000);
        const double total[6] = {aT, aT, aT, 0, 0, 0};
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(t[i], total[i], 1e-3 * aT) << f << " " << i;
        const double thermal[4] = {aT, aT, aT, 0};
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(th[i], thermal[i], 1e-3 * aT) << f << " " << i;
    }
}

namespace {

// A unit-square four-node shell of group 1 (element library and group words
// 2..9), material set 1, thickness 0.1, whose corners move in `steps` load
// steps to the in-plane field u = ex x, v = ey y. `across`: 1 every corner
// on the field (turning freely out of plane), 2 uniaxial stress along x
// (the across displacements free but at the first node).
std::string square_membrane_model(int library, const std::string& words, const std::string& material, double ex,
                                  double ey, int across, int steps, const std::string& strain_flags) {
    std::ostringstream m;
    m.precision(12);
    m << "control end_time 1\ncontrol input_increment " << 1.0 / steps
      << "\ncontrol iteration_limit 30\ncontrol ITERATION_METHOD 2\ncontrol reform_interval 1\n"
         "control equilibrium_interval 1\ncontrol step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\n"
         "control SOLVER_OPTION 0\ncontrol strain_output "
      << strain_flags << "\ngroup 1 " << library << " " << words << "\n" << material
      << "\nreal 1 1 0.1\ncurve 1 0 0 1 1\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
         "restraint 1 111111\nelement 1 1 1 1 1 2 3 4\n";
    const auto corner = [&](int node, double x, double y) {
        if (across == 2) {
            m << "restraint " << node << " 111101 " << ex * x << " 0 0 0 0 0\n";
        } else {
            m << "restraint " << node << " " << (across == 1 ? "100111 " : "111111 ") << ex * x << " " << ey * y
              << " 0 0 0 0\n";
        }
    };
    corner(2, 1, 0);
    corner(3, 1, 1);
    corner(4, 0, 1);
    return m.str();
}

} // namespace

// Hyperelastic membranes report their strain-energy density (per unit
// undeformed volume) and current thickness, and with the principal-strain
// output the record carries the density in the last principal slot of
// both surfaces (words 42 and 72). Incompressible membranes stretched by
// lambda (in eight steps):
// - equibiaxially: I1 = 2 lambda^2 + lambda^-4, I2 = lambda^4 + 2
//   lambda^-2, thickness t / lambda^2;
// - uniaxially, free across: I1 = lambda^2 + 2 / lambda, I2 = 2 lambda +
//   lambda^-2, thickness t / sqrt(lambda);
// Mooney-Rivlin W = C10 (I1 - 3) + C01 (I2 - 3) (C10 = 1, C01 = 0.5, also
// as the user membrane model 104); Ogden W = mu / alpha (l1^alpha +
// l2^alpha + l3^alpha - 3) with mu = 1.5, alpha = 3. A thin element counts
// the energy of its centroid station once, not that of all four stations.
TEST_F(ShellStrip, HyperelasticMembranesPrintTheirStrainEnergyAndThickness) {
    constexpr double t = 0.1, C10 = 1.0, C01 = 0.5, mu = 1.5, alpha = 3.0;
    const std::string mooney = "material 1 ex=6.0 nuxy=0.49\nword .MAT 1 126 f:1.0\nword .MAT 1 127 f:0.5";
    const std::string ogden = "material 1 ex=6.0 nuxy=0.49\nword .MAT 1 410 f:1.5\nword .MAT 1 422 f:3.0";
    struct Case {
        const char* name;
        int library;
        const char* words;
        const std::string& material;
        bool biaxial;
        double lambda;
        bool ogden_law;
    } cases[] = {
        {"Mooney-Rivlin, equibiaxial", 44, "0 0 0 0 3 1 0 0", mooney, true, 1.3, false},
        {"Mooney-Rivlin, thin, equibiaxial", 64, "0 0 0 0 3 1 0 0", mooney, true, 1.3, false},
        {"Mooney-Rivlin, uniaxial", 44, "0 0 0 0 3 1 0 0", mooney, false, 1.5, false},
        {"Ogden, uniaxial", 44, "0 0 0 0 6 1 0 0", ogden, false, 1.4, true},
        {"user membrane model 104, uniaxial", 44, "0 0 0 0 104 1 0 0", mooney, false, 1.5, false},
        {"user membrane model 104, thin, uniaxial", 64, "0 0 0 0 104 1 0 0", mooney, false, 1.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double l = c.lambda;
        const double l1 = l, l2 = c.biaxial ? l : 1 / std::sqrt(l), l3 = 1 / (l1 * l2);
        const double I1 = l1 * l1 + l2 * l2 + l3 * l3;
        const double I2 = l1 * l1 * l2 * l2 + l2 * l2 * l3 * l3 + l3 * l3 * l1 * l1;
        const double W = c.ogden_law ? mu / alpha * (std::pow(l1, alpha) + std::pow(l2, alpha) + std::pow(l3, alpha) - 3)
                                     : C10 * (I1 - 3) + C01 * (I2 - 3);
        const auto r = testsupport::run_solver_on_model(
            dir(), "hy",
            square_membrane_model(c.library, c.words, c.material, l - 1, c.biaxial ? l - 1 : 0.0, c.biaxial ? 1 : 2, 8,
                                  "1 0 0 0 0 1"));
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        const std::string& out = r.report;
        ASSERT_EQ(r.solver.err, "") << out;
        const auto block = out.rfind("  ELEMENT NUMBER =       1");
        ASSERT_NE(block, std::string::npos) << out;
        EXPECT_TRUE(has(out.substr(block), "\n\n  STRAIN ENERGY DENSITY = ")) << out.substr(block, 400);
        EXPECT_NEAR(printed_value(out, "  STRAIN ENERGY DENSITY = "), W, 2e-4 * W) << out.substr(block, 400);
        EXPECT_NEAR(printed_value(out, ";  CURRENT ELEMENT THICKNESS = "), t / (l1 * l2), 2e-4 * t) << out.substr(block, 400);
        const auto rec = result_record(read_bytes("hy.STN"), 1, 154);
        ASSERT_EQ(rec.size(), 154u);
        EXPECT_NEAR(as_float(rec[42]), W, 2e-4 * W);
        EXPECT_NEAR(as_float(rec[72]), W, 2e-4 * W);
    }
}

// A three-node wrinkling membrane (E = 200000, nu = 0.3, the membrane
// option) on the unit right triangle, its corners moved in four steps to a
// homogeneous strain (ex along x following curve 1, ey across following
// curve 2): stretched both ways it is taut; stretched along x and squeezed
// across by more than Poisson's contraction it is wrinkled; wrinkled first
// and then squeezed both ways it is slack (a taut membrane may not turn
// slack in one step). The printed element line carries the state, the
// result record the status words (4-byte floats) 0, 1 and 2 at the
// centroid and at every node; no strain energy or thickness line. (A slack
// membrane has no stiffness at all: its corners are held on the field, and
// an elastic triangle of a second group on a fourth node, free along x,
// keeps the model's one equation.)
TEST_F(ShellStrip, WrinklingMembraneReportsItsStatus) {
    struct Case {
        const char* name;
        double ex, ey;
        const char* x_curve;
        const char* text;
        float status;
    } cases[] = {{"taut", 0.002, 0.001, "0 0 1 1", "  (STATUS=TAUT)", 0.0f},
                 {"wrinkled", 0.002, -0.002, "0 0 1 1", "  (STATUS=WRINKLED)", 1.0f},
                 {"slack", 0.002, -0.002, "0 0 0.5 1 1 -0.5", "  (STATUS=SLACK)", 2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << "control end_time 1\ncontrol input_increment 0.25\ncontrol iteration_limit 30\ncontrol ITERATION_METHOD 2\n"
             "control reform_interval 1\ncontrol equilibrium_interval 1\ncontrol step_adjustment_limit 5\n"
             "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\ngroup 1 43 0 1 0 0 10 0 0 0\n"
             "material 1 ex=200000.0 nuxy=0.3\nreal 1 1 0.1\ncurve 1 "
          << c.x_curve << "\ncurve 2 0 0 1 1\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 0 1 0\nnode 4 1 1 0\n"
          << "restraint 1 111111\nrestraint 2 111111 " << c.ex << " 0 0 0 0 0\nrestraint 3 111111 0 " << c.ey
          << " 0 0 0 0\nmotion 3 2\nrestraint 4 111110\ngroup 2 43 0 0 0 0 0 0 0 0\n"
             "element 1 1 1 1 1 2 3\nelement 2 2 1 1 2 4 3\n";
        const auto r = testsupport::run_solver_on_model(dir(), "wr", m.str());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        const std::string& out = r.report;
        ASSERT_EQ(r.solver.err, "") << out;
        const auto block = out.rfind("  ELEMENT NUMBER =       1");
        ASSERT_NE(block, std::string::npos) << out;
        EXPECT_EQ(out.substr(block + 26, out.find('\n', block) - block - 26), c.text);
        EXPECT_FALSE(has(out.substr(block, 300), "THICKNESS")) << out.substr(block, 300);
        const auto rec = result_record(read_bytes("wr.STN"), 1, 90 + 16 * 3);
        ASSERT_EQ(rec.size(), 138u);
        EXPECT_EQ(as_float(rec[75]), c.status);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(as_float(rec[90 + 16 * k + 1]), c.status) << "node " << k + 1;
    }
}

// An incompressible Mooney-Rivlin membrane (C10 = 1, C01 = 0.5, thickness
// 0.1) on a unit square of 2 x 2 cells, held at x = 0 and pulled at x = 1 to
// the stretch 2 in ten steps of full Newton iterations, carries the nominal
// force 2 (l - l^-2) (C10 + C01 / l) t B. Triangles along the cells'
// diagonals (thick and thin) are sheared in their own axes; their tangent
// must follow their forces as the four-node cells' does: no step takes more
// than two iterations.
TEST_F(ShellStrip, MooneyRivlinTriangleStripsConvergeAsQuadrilateralsDo) {
    const double l = 2.0, nominal = 2 * (l - 1 / (l * l)) * (1.0 + 0.5 / l) * 0.1 * 1.0;
    const auto node = [](int i, int j) { return 3 * j + i + 1; };
    for (const int library : {43, 63, 44}) {
        SCOPED_TRACE(library);
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 0.1\ncontrol iteration_limit 40\n"
             "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
             "control step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n"
             "control output_interval 1\n"
          << "group 1 " << library << " 0 1 0 0 3 1 0 0\nmaterial 1 ex=6.0 nuxy=0.49\nword .MAT 1 126 f:1.0\n"
          << "word .MAT 1 127 f:0.5\nreal 1 1 0.1\ncurve 1 0 0 1 1\n";
        for (int j = 0; j <= 2; ++j)
            for (int i = 0; i <= 2; ++i) {
                m << "node " << node(i, j) << " " << 0.5 * i << " " << 0.5 * j << " 0\n";
                // x = 0 held along x, x = 1 pulled, the edge y = 0 held
                // across; out of the plane and the rotations held.
                const bool held_y = j == 0;
                if (i == 1) m << "restraint " << node(i, j) << " " << (held_y ? "111110" : "111100") << "\n";
                else m << "restraint " << node(i, j) << " " << (held_y ? "111111" : "111101") << (i == 2 ? " 1.0 0 0 0 0 0" : "")
                       << "\n";
            }
        int e = 0;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1), d = node(i, j + 1);
                if (library == 44) {
                    m << "element " << ++e << " 1 1 1 " << a << " " << b << " " << c << " " << d << "\n";
                } else {
                    m << "element " << ++e << " 1 1 1 " << a << " " << b << " " << c << "\n";
                    m << "element " << ++e << " 1 1 1 " << a << " " << c << " " << d << "\n";
                }
            }
        const auto r = testsupport::run_solver_on_model(dir(), "mr", m.str());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        const std::string out = read_file("mr.OUT");
        std::vector<int> iterations;
        const std::string label = "Total number of equilibrium iterations performed =";
        for (auto at = out.find(label); at != std::string::npos; at = out.find(label, at + 1))
            iterations.push_back(std::stoi(out.substr(at + label.size(), 6)));
        ASSERT_EQ(iterations.size(), 10u) << out;
        for (std::size_t k = 0; k < iterations.size(); ++k) EXPECT_LE(iterations[k], 2) << "step " << k + 1;
        const Nodal n = read_lcn("mr.LCN", 9, 10);
        ASSERT_EQ(n.reaction.size(), 9u) << out;
        EXPECT_NEAR(n.reaction.at(3)[0] + n.reaction.at(6)[0] + n.reaction.at(9)[0], nominal, 1e-4 * nominal);
    }
}
