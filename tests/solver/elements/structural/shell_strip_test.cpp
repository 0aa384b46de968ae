// Shell models run through NOLVA as a process: a cantilever plate strip
// clamped at x = 0 under a tip line load, meshed with each shell kind,
// against beam theory (tip deflection, root reaction, the printed centroid
// moment and surface stresses).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

using namespace std::chrono_literals;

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
};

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
        m << "material 1 ex=" << s.E << " nuxy=" << s.nu << "\n";
        m << "real 1 1 " << s.t << "\n";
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
    const auto node = [](int i, int j) { return j * (kNx + 1) + i + 1; };
    for (int j = 0; j <= kNy; ++j)
        for (int i = 0; i <= kNx; ++i) m << "node " << node(i, j) << " " << kL * i / kNx << " " << kB * j / kNy << " 0.0\n";
    int e = 1;
    for (int j = 0; j < kNy; ++j)
        for (int i = 0; i < kNx; ++i) {
            const int a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1), d = node(i, j + 1);
            if (s.triangles) {
                m << "element " << e++ << " 1 1 1 " << a << " " << b << " " << c << "\n";
                m << "element " << e++ << " 1 1 1 " << a << " " << c << " " << d << "\n";
            } else {
                m << "element " << e++ << " 1 1 1 " << a << " " << b << " " << c << " " << d << "\n";
            }
        }
    m << "restrain-plane x 0.0 111111\n";
    // The tip line load -P over the width: consistent shares of the edge nodes.
    for (int j = 0; j <= kNy; ++j) {
        const double share = (j == 0 || j == kNy) ? 0.5 / kNy : 1.0 / kNy;
        m << "force " << node(kNx, j) << " 3 " << -kP * share << "\n";
    }
    return m.str();
}

class ShellStrip : public testsupport::InTempDir {
protected:
    testsupport::ProgramOptions options() const {
        testsupport::ProgramOptions o;
        o.cwd = dir();
        o.timeout = 60s;
        o.env = {{"TARNVALE_MEMORY_CAP_MB", "64"}};
        return o;
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    struct Nodal {
        std::map<std::int32_t, std::array<double, 6>> u;
        std::map<std::int32_t, std::array<double, 6>> reaction;
    };
    // Step 1 of ".LCN": 132-byte records (node, six 8-byte displacements,
    // six 4-byte reactions at byte 100).
    Nodal read_lcn(const std::string& file, int nodes) const {
        const auto lcn = read_bytes(file);
        Nodal r;
        if (lcn.size() < 264) return r;
        const std::int32_t first = common::get_i32(&lcn[132]);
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
    std::ostringstream label;
    label << "  ELEMENT NUMBER = " << std::string(7 - std::to_string(element).size(), ' ') << element << "\n";
    auto at = out.find(label.str());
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

} // namespace

// Tip deflection P L^3 / (3 D b) with D the bending stiffness per width
// (nu = 0: the strip bends as a beam), the root reactions carry P, and the
// printed centroid moment of the root element is P (L - x) / b with its
// surface stresses 6 M / t^2 (homogeneous strips).
TEST_F(ShellStrip, CantileverPlateStripFollowsBeamTheory) {
    const Strip cases[] = {
        {"four-node thick", 44, false, "0 0 0 0 0 0 0 0", 0.0, {}},
        {"four-node thick, four sub-triangles", 44, false, "1 0 0 0 0 0 0 0", 0.0, {}},
        {"four-node thin", 64, false, "0 0 0 0 0 0 0 0", 0.0, {}},
        {"three-node thick", 43, true, "0 0 0 0 0 0 0 0", 0.0, {}},
        {"three-node thin", 63, true, "0 0 0 0 0 0 0 0", 0.0, {}},
        {"four-node composite, three layers", 54, false, "0 3 0 0 0 0 0 0", 0.0,
         {{0.03, 200000.0}, {0.04, 20000.0}, {0.03, 200000.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        write_file("strip.model", strip_model(c));
        auto r = testsupport::run_program("make-model", {(dir() / "strip.model").string(), "strip"}, options());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = testsupport::run_program("NOLVA", {"-batch", "strip"}, options());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string out = read_file("strip.OUT");
        EXPECT_TRUE(has(out, " Stress Calculation for Element Group No.     1 , Step No.     1\n")) << out;
        EXPECT_FALSE(has(out, "not built")) << out;

        const int nodes = (kNx + 1) * (kNy + 1);
        const Nodal n = read_lcn("strip.LCN", nodes);
        ASSERT_EQ(n.u.size(), static_cast<std::size_t>(nodes));
        double tip = 0, reaction = 0;
        for (int j = 0; j <= kNy; ++j) tip += n.u.at(j * (kNx + 1) + kNx + 1)[2];
        tip /= kNy + 1;
        for (int j = 0; j <= kNy; ++j) reaction += n.reaction.at(j * (kNx + 1) + 1)[2];
        EXPECT_NEAR(reaction, kP, 1e-4);
        const double D = bending_stiffness(c);
        const double beam = kP * kL * kL * kL / (3 * D * kB);
        EXPECT_NEAR(-tip / beam, 1.0, 0.01) << "tip " << tip << " beam " << beam;
        // The tip section turns by P L^2 / (2 D b) (ry = -dw/dx > 0 here).
        const double turn = n.u.at(kNx + 1)[4];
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
        if (!c.layers.empty()) continue;
        const auto top = printed_row(out, 1, "    TOP ");
        const auto bot = printed_row(out, 1, "    BOT ");
        ASSERT_EQ(top.size(), 6u) << out;
        ASSERT_EQ(bot.size(), 6u) << out;
        const double s = 6 * M / (c.t * c.t);
        EXPECT_NEAR(top[0], s, 0.01 * s);
        EXPECT_NEAR(bot[0], -s, 0.01 * s);
        EXPECT_NEAR(top[5], s, 0.01 * s);  // von Mises
        if (c.library == 44) {
            EXPECT_NEAR(top[3], 1.5 * -kP / kB / c.t, 0.01);  // mean-to-peak shear 1.5 Q / t
        }
    }
}
