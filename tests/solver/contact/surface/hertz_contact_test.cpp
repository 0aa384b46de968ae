// Hertz contact in whole NOLVA runs: a body whose bottom is curved (radius R)
// pressed onto an elastic block of the same material through a surface
// contact set, of 20-node solids with quadrilateral contact faces (8 nodes)
// or of 10-node tetrahedra with triangular ones (6 nodes), or a block of
// tetrahedra under a curved body of 20-node solids. The contact
// pressure comes from the printed contact forces: each contact face's force
// over its area, at its centre. Its peak and the contact half-width are
// compared with the closed forms for the total force F of the run (E* =
// E / (2 (1 - nu^2)) for two bodies of one material):
//
// - cylinder on a flat (plane strain, force P per unit length):
//   b = sqrt(4 P R / (pi E*)), p0 = 2 P / (pi b);
// - sphere on a flat: a = (3 F R / (4 E*))^(1/3), p0 = 3 F / (2 pi a^2).
//
// The curved body's bottom is the paraboloid (or parabolic cylinder) z =
// r^2 / (2 R), which is the shape the closed forms take of the sphere and the
// cylinder; symmetry planes halve (cylinder) or quarter (sphere) the model,
// and the curved body's top is pushed down by a prescribed displacement.
// The peak pressure p0 and the half-width a of the run are those of the
// closed form's profile p0 sqrt(1 - r^2 / a^2) that fits the faces' mean
// pressures best (each face compared with the profile's mean over it, the
// unloaded faces with 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <ranges>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/printed_tables.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

constexpr double pi = std::numbers::pi;

std::vector<double> graded(double end, double fine, double h, double ratio) {
    return testsupport::graded_grid(end, fine, h, ratio);
}

double at_half(const std::vector<double>& g, int i) {
    return i % 2 == 0 ? g[static_cast<std::size_t>(i / 2)]
                      : 0.5 * (g[static_cast<std::size_t>(i / 2)] + g[static_cast<std::size_t>(i / 2 + 1)]);
}

using Key = std::array<int, 4>;  // half-step grid indices i, j, k and the body (0 lower, 1 upper)

struct HertzModel {
    bool sphere = true;       // false: cylinder (one layer of cells along y, held in y)
    bool tetrahedra = false;  // 10-node tetrahedra (triangular faces), else 20-node solids
    bool mixed = false;       // the block of 10-node tetrahedra, the curved body of 20-node solids
    int solver = 0, steps = 1;
    double E = 1000.0, nu = 0.3, R = 10.0, push = 0.1;
    std::vector<double> xs, ys, low, up;  // low: depths below 0, up: heights above the curved bottom
    double depth = 0, top = 0;

    std::map<Key, int> labels;
    std::vector<std::array<double, 3>> nodes;
    std::vector<std::vector<int>> elements;
    std::vector<int> groups;  // per element: 1, or 2 for the curved body's 20-node solids of a mixed model
    // Contact faces: node list, owning element, surface id (1 the block's
    // top, 2 the curved body's bottom).
    struct Face {
        std::vector<int> nodes;
        int element = 0, id = 0;
    };
    std::vector<Face> faces;

    double surface(double x, double y) const { return (x * x + (sphere ? y * y : 0.0)) / (2 * R); }

    int node(const Key& k) {
        if (const auto it = labels.find(k); it != labels.end()) return it->second;
        const double x = at_half(xs, k[0]), y = at_half(ys, k[1]);
        double z = 0;
        if (k[3] == 0) {
            z = -at_half(low, 2 * (static_cast<int>(low.size()) - 1) - k[2]);
        } else {
            const double s = at_half(up, k[2]) / top, f = surface(x, y);
            z = f + s * (top - f);
        }
        nodes.push_back({x, y, z});
        return labels[k] = static_cast<int>(nodes.size());
    }

    void build() {
        depth = low.back();
        top = up.back();
        const int cx = static_cast<int>(xs.size()) - 1, cy = static_cast<int>(ys.size()) - 1;
        for (int body = 0; body < 2; ++body) {
            const int cz = static_cast<int>((body == 0 ? low : up).size()) - 1;
            for (int ck = 0; ck < cz; ++ck)
                for (int cj = 0; cj < cy; ++cj)
                    for (int ci = 0; ci < cx; ++ci) {
                        const bool contact_layer = body == 0 ? ck == cz - 1 : ck == 0;
                        cell(ci, cj, ck, body, contact_layer);
                    }
        }
    }

    // The elements of one cell, and its contact face.
    void cell(int ci, int cj, int ck, int body, bool contact_layer) {
        const int i0 = 2 * ci, j0 = 2 * cj, k0 = 2 * ck;
        // Corner (a, b, c) of the cell, a, b, c in {0, 1, 2} half steps.
        const auto at = [&](int a, int b, int c) { return node({i0 + a, j0 + b, k0 + c, body}); };
        const int face_level = body == 0 ? 2 : 0;
        if (mixed ? body == 1 : !tetrahedra) {
            groups.push_back(mixed ? 2 : 1);
            elements.push_back({at(2, 2, 2), at(0, 2, 2), at(0, 0, 2), at(2, 0, 2), at(2, 2, 0), at(0, 2, 0),
                                at(0, 0, 0), at(2, 0, 0), at(1, 2, 2), at(0, 1, 2), at(1, 0, 2), at(2, 1, 2),
                                at(1, 2, 0), at(0, 1, 0), at(1, 0, 0), at(2, 1, 0), at(2, 2, 1), at(0, 2, 1),
                                at(0, 0, 1), at(2, 0, 1)});
            if (!contact_layer) return;
            const int e = static_cast<int>(elements.size()), c = face_level;
            // Outward normals: up for the block, down for the curved body.
            if (body == 0)
                faces.push_back({{at(2, 2, c), at(0, 2, c), at(0, 0, c), at(2, 0, c), at(1, 2, c), at(0, 1, c),
                                  at(1, 0, c), at(2, 1, c)},
                                 e, 1});
            else
                faces.push_back({{at(2, 2, c), at(2, 0, c), at(0, 0, c), at(0, 2, c), at(2, 1, c), at(1, 0, c),
                                  at(0, 1, c), at(1, 2, c)},
                                 e, 2});
            return;
        }
        // Six tetrahedra around the diagonal from corner (0, 0, 0) to (2, 2, 2),
        // one per order of the three axes.
        static constexpr int orders[6][3] = {{0, 1, 2}, {1, 0, 2}, {0, 2, 1}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};
        for (const auto& order : orders) {
            std::array<std::array<int, 3>, 4> v{};
            for (int m = 1; m <= 3; ++m) {
                v[static_cast<std::size_t>(m)] = v[static_cast<std::size_t>(m - 1)];
                v[static_cast<std::size_t>(m)][static_cast<std::size_t>(order[m - 1])] = 2;
            }
            // Corners turning positively: (2 - 1) x (3 - 1) . (4 - 1) > 0.
            const auto d = [&](int a, int b) {
                std::array<int, 3> r{};
                for (int q = 0; q < 3; ++q) r[static_cast<std::size_t>(q)] = v[static_cast<std::size_t>(b)][static_cast<std::size_t>(q)] - v[static_cast<std::size_t>(a)][static_cast<std::size_t>(q)];
                return r;
            };
            const auto u = d(0, 1), w = d(0, 2), t = d(0, 3);
            const int volume = (u[1] * w[2] - u[2] * w[1]) * t[0] + (u[2] * w[0] - u[0] * w[2]) * t[1] +
                               (u[0] * w[1] - u[1] * w[0]) * t[2];
            if (volume < 0) std::swap(v[1], v[2]);
            const auto corner = [&](int m) {
                const auto& p = v[static_cast<std::size_t>(m)];
                return at(p[0], p[1], p[2]);
            };
            const auto mid = [&](int m, int n) {
                const auto& p = v[static_cast<std::size_t>(m)];
                const auto& q = v[static_cast<std::size_t>(n)];
                return at((p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2);
            };
            groups.push_back(1);
            elements.push_back({corner(0), corner(1), corner(2), corner(3), mid(0, 1), mid(1, 2), mid(2, 0),
                                mid(0, 3), mid(1, 3), mid(2, 3)});
            if (!contact_layer) continue;
            // A face of three corners on the contact level.
            std::vector<int> on;
            for (int m = 0; m < 4; ++m)
                if (v[static_cast<std::size_t>(m)][2] == face_level) on.push_back(m);
            if (on.size() != 3) continue;
            // Counter-clockwise seen from above for the block, from below for the curved body.
            const auto& p0 = v[static_cast<std::size_t>(on[0])];
            const auto& p1 = v[static_cast<std::size_t>(on[1])];
            const auto& p2 = v[static_cast<std::size_t>(on[2])];
            const int turn = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
            if ((turn > 0) != (body == 0)) std::swap(on[1], on[2]);
            faces.push_back({{corner(on[0]), corner(on[1]), corner(on[2]), mid(on[0], on[1]), mid(on[1], on[2]),
                              mid(on[2], on[0])},
                             static_cast<int>(elements.size()), body + 1});
        }
    }

    std::string text() const {
        std::ostringstream m;
        m.precision(12);
        m << "control end_time 1.0\ncontrol input_increment " << 1.0 / steps << "\ncontrol iteration_limit 30\n"
          << "control SOLVER_OPTION " << solver << "\ncontrol output_options 1 1\ncontrol output_ranges 1 1\n"
          << "material 1 ex=" << E << " nuxy=" << nu << "\ngroup 1 " << (tetrahedra || mixed ? 92 : 45) << "\n";
        if (mixed) m << "group 2 45\n";
        for (std::size_t n = 0; n < nodes.size(); ++n)
            m << "node " << n + 1 << " " << nodes[n][0] << " " << nodes[n][1] << " " << nodes[n][2] << "\n";
        for (std::size_t e = 0; e < elements.size(); ++e) {
            m << "element " << e + 1 << " " << groups[e] << " 1 0";
            for (const int n : elements[e]) m << " " << n;
            m << "\n";
        }
        const int last_y = 2 * (static_cast<int>(ys.size()) - 1);
        const int last_up = 2 * (static_cast<int>(up.size()) - 1);
        for (const auto& [key, label] : labels) {
            const auto& [i, j, k, body] = key;
            int code = 0;
            if (i == 0) code += 1;                               // x symmetry
            if (j == 0 || (!sphere && j == last_y)) code += 10;  // y symmetry, plane strain
            const bool pushed = body == 1 && k == last_up;
            if ((body == 0 && k == 0) || pushed) code += 100;    // held bottom, pushed top
            if (code == 0) continue;
            m << "restraint " << label << " " << code;
            if (pushed) m << " 0 0 " << -push;
            m << "\n";
        }
        // The contact set: surfaces 1 and 2, no friction.
        m << "item .SL1 1 1=2 63=f:0 121=1 221=1\nword .SL1 1 122 1\nword .SL1 1 222 2\n";
        for (std::size_t r = 1; r <= faces.size(); ++r) {
            const Face& f = faces[r - 1];
            m << "item .SL2 " << r << " 11=" << f.nodes.size() << " 12=" << f.element << " 20=8 21=" << f.id << "\n";
            m << "word .SL2 " << r << " 2";
            for (const int n : f.nodes) m << " " << n;
            m << "\n";
        }
        return m.str();
    }
};

// A contact face's corners projected on the x-y plane and its mean
// pressure (its force over its projected area).
struct FacePressure {
    std::vector<std::array<double, 2>> corners;
    double p = 0;
};

struct Measured {
    double force = 0;  // total contact force of the modelled part
    std::vector<FacePressure> faces;  // every face of the loaded side, unloaded ones with p = 0
};

// The mean over a face of the closed form's pressure shape sqrt(1 - r^2 /
// a^2) (r the distance from the axis, or from the plane x = 0), by a grid of
// points over the face's triangles.
double mean_shape(const FacePressure& f, double a, bool sphere) {
    const auto& c = f.corners;
    double sum = 0, weight = 0;
    const int n = 12;
    for (std::size_t t = 1; t + 1 < c.size(); ++t) {
        const auto& A = c[0];
        const auto& B = c[t];
        const auto& C = c[t + 1];
        const double area = 0.5 * std::abs((B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0]));
        for (int i = 0; i < n; ++i)
            for (int j = 0; i + j < n; ++j) {
                const double u = (i + 1.0 / 3) / n, v = (j + 1.0 / 3) / n;
                const double x = A[0] + u * (B[0] - A[0]) + v * (C[0] - A[0]);
                const double y = A[1] + u * (B[1] - A[1]) + v * (C[1] - A[1]);
                const double r = sphere ? std::hypot(x, y) : std::abs(x);
                sum += area * std::sqrt(std::max(0.0, 1 - r * r / (a * a)));
                weight += area;
            }
    }
    return weight > 0 ? sum / weight : 0;
}

// The closed form's (p0, a) that fit the face pressures best (least squares:
// for each a, p0 follows linearly; a is scanned and refined).
std::array<double, 2> fit_profile(const Measured& m, bool sphere, double guess) {
    const auto residual = [&](double a, double& p0) {
        double ss = 0, sp = 0;
        for (const auto& f : m.faces) {
            const double shape = mean_shape(f, a, sphere);
            ss += shape * shape;
            sp += shape * f.p;
        }
        p0 = ss > 0 ? sp / ss : 0;
        double r = 0;
        for (const auto& f : m.faces) r += std::pow(f.p - p0 * mean_shape(f, a, sphere), 2);
        return r;
    };
    double lo = 0.5 * guess, hi = 1.5 * guess, p0 = 0;
    for (int round = 0; round < 3; ++round) {
        double best = lo, best_r = 1e300;
        for (int k = 0; k <= 20; ++k) {
            const double a = lo + (hi - lo) * k / 20;
            const double r = residual(a, p0);
            if (r < best_r) best_r = r, best = a;
        }
        const double step = (hi - lo) / 20;
        lo = best - step;
        hi = best + step;
    }
    const double a = 0.5 * (lo + hi);
    residual(a, p0);
    return {p0, a};
}

// The contact forces of the last table, per contact element: the nodes it
// lists and the sum of its forces.
std::map<int, std::pair<std::set<int>, std::array<double, 3>>> entity_forces(const std::string& out) {
    std::map<int, std::pair<std::set<int>, std::array<double, 3>>> f;
    for (const auto& r : testsupport::last_contact_forces(out)) {
        auto& e = f[r.element];
        e.first.insert(r.node);
        for (std::size_t k = 0; k < 3; ++k) e.second[k] += r.values[k];
    }
    return f;
}

class HertzContact : public testsupport::InTempDir {
protected:
    Measured run(const HertzModel& m) {
        // The BLAS of the sparse solver in one thread: its idle threads only
        // spin on a loaded machine.
        std::ofstream(dir() / "hertz.model") << m.text();
        auto options = testsupport::solver_run_options(dir());
        options.env["OPENBLAS_NUM_THREADS"] = "1";
        testsupport::SolverRun r;
        r.make = testsupport::run_program("make-model", {(dir() / "hertz.model").string(), "hertz"}, options);
        r.solver = testsupport::run_program("NOLVA", {"-batch", "hertz"}, options);
        r.report = read_file("hertz.OUT");
        EXPECT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        const auto entities = entity_forces(r.report);
        EXPECT_FALSE(entities.empty()) << r.report.substr(r.report.size() > 4000 ? r.report.size() - 4000 : 0);
        // The contact elements of one model face (the triangles of a
        // quadrilateral, the sub-faces of a 6-node triangle) summed by face.
        std::map<std::size_t, double> by_face;
        Measured out;
        int loaded_id = 0;
        for (const auto& [element, e] : entities) {
            out.force += std::abs(e.second[2]);
            for (std::size_t f = 0; f < m.faces.size(); ++f) {
                const auto& nodes = m.faces[f].nodes;
                if (std::ranges::all_of(e.first, [&](int n) { return std::ranges::find(nodes, n) != nodes.end(); })) {
                    by_face[f] += std::abs(e.second[2]);
                    loaded_id = m.faces[f].id;
                    break;
                }
            }
        }
        for (std::size_t f = 0; f < m.faces.size(); ++f) {
            if (m.faces[f].id != loaded_id) continue;
            const auto& nodes = m.faces[f].nodes;
            FacePressure fp;
            double area = 0;
            const std::size_t corners = nodes.size() == 8 ? 4 : 3;
            for (std::size_t k = 0; k < corners; ++k) {
                const auto& p = m.nodes[static_cast<std::size_t>(nodes[k] - 1)];
                const auto& q = m.nodes[static_cast<std::size_t>(nodes[(k + 1) % corners] - 1)];
                area += 0.5 * (p[0] * q[1] - q[0] * p[1]);
                fp.corners.push_back({p[0], p[1]});
            }
            const auto it = by_face.find(f);
            fp.p = it == by_face.end() ? 0.0 : it->second / std::abs(area);
            out.faces.push_back(fp);
        }
        return out;
    }
};

struct HertzCase {
    const char* name;
    bool sphere, tetrahedra;
    int solver = 0;    // 0 sparse, 1 skyline
    int steps = 1;     // load steps (the pairing is rebuilt between them)
    bool mixed = false;  // a block of tetrahedra under a curved body of 20-node solids
};

class Hertz : public HertzContact, public ::testing::WithParamInterface<HertzCase> {};

// The sphere's model is a quarter (cells of 0.2 within 0.8 of the axis, the
// contact radius about 0.8), the cylinder's a half, one cell thick (cells of
// 0.2 within 1.2 of the plane x = 0, the half-width about 1).
TEST_P(Hertz, PeakPressureAndHalfWidthFollowTheClosedForm) {
    const HertzCase& c = GetParam();
    HertzModel m;
    m.sphere = c.sphere;
    m.tetrahedra = c.tetrahedra;
    m.mixed = c.mixed;
    m.solver = c.solver;
    m.steps = c.steps;
    if (c.sphere) {
        m.push = 0.05;
        m.xs = graded(1.8, 0.8, 0.2, 2.0);
        m.ys = m.xs;
        m.low = graded(1.4, 0.2, 0.2, 2.0);
        m.up = m.low;
    } else {
        m.push = 0.1;
        m.xs = graded(3.0, 1.2, 0.2, 2.0);
        m.ys = {0.0, 0.2};
        m.low = graded(3.0, 0.4, 0.2, 2.0);
        m.up = m.low;
    }
    m.build();
    const Measured got = run(m);
    const double Es = m.E / (2 * (1 - m.nu * m.nu));
    double p0 = 0, a = 0;
    if (c.sphere) {
        const double F = 4 * got.force;  // the quarter's share
        a = std::cbrt(3 * F * m.R / (4 * Es));
        p0 = 3 * F / (2 * pi * a * a);
    } else {
        const double P = 2 * got.force / m.ys.back();  // per unit length, both halves
        a = std::sqrt(4 * P * m.R / (pi * Es));
        p0 = 2 * P / (pi * a);
    }
    const auto fit = fit_profile(got, c.sphere, a);
    EXPECT_NEAR(fit[0], p0, 0.05 * p0);
    EXPECT_NEAR(fit[1], a, 0.05 * a);
}

INSTANTIATE_TEST_SUITE_P(Contact, Hertz,
                         ::testing::Values(HertzCase{"SphereQuadrilateralFaces", true, false},
                                           HertzCase{"SphereTriangularFaces", true, true},
                                           HertzCase{"CylinderQuadrilateralFaces", false, false},
                                           HertzCase{"CylinderTriangularFaces", false, true},
                                           // The skyline solver in steps, the pairing rebuilt
                                           // between them.
                                           HertzCase{"CylinderSkylineInSteps", false, false, 1, 3},
                                           // Triangular faces (6 nodes) first, then quadrilateral
                                           // ones (8 nodes): linear contact faces.
                                           HertzCase{"CylinderMixedFaces", false, false, 0, 1, true}),
                         [](const ::testing::TestParamInfo<HertzCase>& info) { return std::string(info.param.name); });

} // namespace
