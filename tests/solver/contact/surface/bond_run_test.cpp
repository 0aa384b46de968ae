// NOLVA runs of bonded surfaces against closed forms.
//
// The bar: two blocks of tetrahedra (four-node, or ten-node with six-node
// faces; E = 200000, nu = 0), block A
// for x in [0, 1] and block B for x in [1, 2], each of unit cross-section,
// meshed independently (A with n_A and B with n_B cubes per side, each cube
// cut into six tetrahedra), so that their faces at x = 1 do not match. A is
// clamped at x = 0 and B pulled along x on its face x = 2 by a total load P
// (consistent nodal loads of the triangulated face). The faces at x = 1 are
// tied by one bonded condition. Tied, the bar stretches uniformly: the far
// face moves P L / (E A) = P / 100000 and the bonded face P / 200000; the
// penalty tie adds a small slip across the interface (about 1 %).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/solver_run_test.h"
#include "tests/support/temp_dir_test.h"

using namespace std::chrono_literals;

namespace {

constexpr double kModulus = 200000.0;

using Point = std::array<double, 3>;

// A block of tetrahedra on a grid of n x n x n cubes.
struct Block {
    int first_node = 1;
    int first_element = 1;
    double x0 = 0;
    int n = 1;
    int node(int i, int j, int k) const { return first_node + i + (n + 1) * (j + (n + 1) * k); }
    Point position(int i, int j, int k) const {
        return {x0 + static_cast<double>(i) / n, static_cast<double>(j) / n, static_cast<double>(k) / n};
    }
};

double volume(const Point& a, const Point& b, const Point& c, const Point& d) {
    const Point u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]},
        w{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
}

struct BondModel {
    int n_a = 1, n_b = 2;
    double load = 40000;        // total load P on the far face (0: none)
    double prescribed = 0;      // a prescribed x displacement of the far face instead of the load
    double bonded_face_moved = 0;  // a prescribed x displacement of A's bonded face (no load)
    int solver_option = 1;      // 1 skyline, 0 sparse
    bool source_is_a = true;    // which block's face is the source side
    double tolerance = 0.01;    // bond tolerance (item 113)
    bool quadratic = false;     // ten-node tetrahedra and six-node faces
    bool source_edges = false;  // A's face bonded by the edges of its triangles instead of its faces
    bool negated_source = false;  // the source sets listed as 1 and -1: A's faces bonded from both sides
    double gap = 0;               // B starts at x = 1 + gap
    bool bonded_face_held = false;  // A's bonded face restrained along x
    int n_c = 0;                    // a third block C (n_c cubes per side, x from 2) bonded to B's far face
    std::string extra;          // further statements

    Block a() const { return {1, 1, 0.0, n_a}; }
    Block b() const { return {1001, 1001, 1.0 + gap, n_b}; }
    Block c() const { return {2001, 2001, 2.0 + gap, n_c}; }

    // Face triangles (corners, then the middles of sides 1-2, 2-3, 3-1 when
    // quadratic) and the tetrahedron each lies on.
    struct Face {
        std::vector<int> nodes;
        int element;
    };

    // Writes the nodes and tetrahedra of block `blk` into `m` (ten-node
    // tetrahedra with their middle nodes numbered from first_node + 500 when
    // quadratic), collecting the triangles on the planes i = bonded_i and
    // i = far_i.
    void write_block(std::ostringstream& m, const Block& blk, int bonded_i, std::vector<Face>& bonded, int far_i,
                     std::vector<Face>& far) const {
        const int n = blk.n;
        for (int k = 0; k <= n; ++k)
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i) {
                    const Point p = blk.position(i, j, k);
                    m << "node " << blk.node(i, j, k) << " " << p[0] << " " << p[1] << " " << p[2] << "\n";
                }
        std::map<std::pair<int, int>, int> middles;
        int next_middle = blk.first_node + 500;
        const auto middle = [&](int a, int b, const Point& xa, const Point& xb) {
            const auto key = std::minmax(a, b);
            const auto it = middles.find(key);
            if (it != middles.end()) return it->second;
            const int id = next_middle++;
            middles[key] = id;
            m << "node " << id << " " << 0.5 * (xa[0] + xb[0]) << " " << 0.5 * (xa[1] + xb[1]) << " "
              << 0.5 * (xa[2] + xb[2]) << "\n";
            return id;
        };
        int element = blk.first_element;
        const int axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    for (const auto& order : axes) {
                        // The path from the cube's low corner to its high corner
                        // along the axes in this order.
                        std::array<std::array<int, 3>, 4> v{};
                        v[0] = {i, j, k};
                        for (int s = 0; s < 3; ++s) {
                            v[static_cast<std::size_t>(s + 1)] = v[static_cast<std::size_t>(s)];
                            ++v[static_cast<std::size_t>(s + 1)][static_cast<std::size_t>(order[s])];
                        }
                        std::array<Point, 4> x{};
                        std::array<int, 4> id{};
                        for (std::size_t q = 0; q < 4; ++q) {
                            x[q] = blk.position(v[q][0], v[q][1], v[q][2]);
                            id[q] = blk.node(v[q][0], v[q][1], v[q][2]);
                        }
                        if (volume(x[0], x[1], x[2], x[3]) < 0) {
                            std::swap(x[1], x[2]);
                            std::swap(id[1], id[2]);
                            std::swap(v[1], v[2]);
                        }
                        // Middle of the edge between corners a and b (from 0).
                        const auto mid = [&](std::size_t a, std::size_t b) { return middle(id[a], id[b], x[a], x[b]); };
                        std::vector<int> middle_ids;  // written before the element's line
                        if (quadratic)
                            for (const auto& [a, b] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 0},
                                                       std::pair{0, 3}, std::pair{1, 3}, std::pair{2, 3}})
                                middle_ids.push_back(mid(static_cast<std::size_t>(a), static_cast<std::size_t>(b)));
                        m << "element " << element << " 1 1 1 " << id[0] << " " << id[1] << " " << id[2] << " "
                          << id[3];
                        for (const int node : middle_ids) m << " " << node;
                        m << "\n";
                        for (const auto& [plane, list] : {std::pair{bonded_i, &bonded}, std::pair{far_i, &far}}) {
                            std::vector<std::size_t> on;
                            for (std::size_t q = 0; q < 4; ++q)
                                if (v[q][0] == plane) on.push_back(q);
                            if (on.size() != 3) continue;
                            Face f{{id[on[0]], id[on[1]], id[on[2]]}, element};
                            if (quadratic)
                                for (const auto& [a, b] : {std::pair{on[0], on[1]}, std::pair{on[1], on[2]},
                                                           std::pair{on[2], on[0]}})
                                    f.nodes.push_back(mid(a, b));
                            list->push_back(f);
                        }
                        ++element;
                    }
    }

    std::string text() const {
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION " << solver_option << "\n"
          << "material 1 ex=" << kModulus << " nuxy=0.0\ngroup 1 " << (quadratic ? 92 : 98) << "\n";
        std::vector<Face> faces_a, faces_b, far, far_b, unused;
        write_block(m, a(), n_a, faces_a, -1, unused);
        write_block(m, b(), 0, faces_b, n_b, far);
        m << "restrain-plane x 0 111\n";
        // The bonded condition: source set 1, target set 2.
        m << "item .SL1 1\nword .SL1 1 1 17\nword .SL1 1 112 " << tolerance << "\nword .SL1 1 121 "
          << (negated_source ? "2 1 -1" : "1 1") << "\nword .SL1 1 221 1 2\n";
        int record = 1;
        const auto entity = [&](const Face& f, int set) {
            m << "item .SL2 " << record << "\nword .SL2 " << record << " 2";
            for (const int node : f.nodes) m << " " << node;
            m << "\nword .SL2 " << record << " 11 " << f.nodes.size() << " " << f.element << "\nword .SL2 " << record
              << " 20 8 " << set << "\n";
            ++record;
        };
        if (source_edges) {
            // Each side of A's face triangles once, as an edge entity of set 1.
            std::map<std::pair<int, int>, Face> edges;
            for (const auto& f : faces_a)
                for (int q = 0; q < 3; ++q) {
                    const int p = f.nodes[static_cast<std::size_t>(q)], r = f.nodes[static_cast<std::size_t>((q + 1) % 3)];
                    std::vector<int> nodes{p, r};
                    if (quadratic) nodes.push_back(f.nodes[static_cast<std::size_t>(3 + q)]);
                    edges.emplace(std::minmax(p, r), Face{nodes, f.element});
                }
            for (const auto& [key, e] : edges) {
                entity(e, 1);
                m << "word .SL2 " << record - 1 << " 20 2\n";  // kind: edge
            }
        } else {
            for (const auto& f : faces_a) entity(f, source_is_a ? 1 : 2);
        }
        for (const auto& f : faces_b) entity(f, source_is_a ? 2 : 1);
        if (n_c > 0) {
            // C's near face (set 4) bonded to B's far face (set 3) by a second
            // condition; the load moves to C's far face.
            std::vector<Face> near_c;
            far_b = far;
            far.clear();
            write_block(m, c(), 0, near_c, n_c, far);
            m << "item .SL1 2\nword .SL1 2 1 17\nword .SL1 2 112 " << tolerance
              << "\nword .SL1 2 121 1 3\nword .SL1 2 221 1 4\n";
            for (const auto& f : far_b) entity(f, 3);
            for (const auto& f : near_c) entity(f, 4);
        }
        // The far face of B (or C): consistent loads of the uniform traction (a third
        // of each triangle at its corners, or at its side middles when
        // quadratic), or a prescribed displacement.
        std::map<int, double> share;  // node -> area share
        const int n_far = n_c > 0 ? n_c : n_b;
        const double area = 1.0 / (2.0 * n_far * n_far);
        for (const auto& f : far)
            for (std::size_t q = quadratic ? 3 : 0; q < (quadratic ? 6u : 3u); ++q) share[f.nodes[q]] += area / 3.0;
        for (const auto& [node, s] : share) {
            if (prescribed != 0) {
                m << "restraint " << node << " 1 " << prescribed << "\n";
            } else if (load != 0) {
                m << "force " << node << " 1 " << load * s << "\n";
            }
        }
        if (quadratic && prescribed != 0)
            for (const auto& f : far)
                for (std::size_t q = 0; q < 3; ++q) m << "restraint " << f.nodes[q] << " 1 " << prescribed << "\n";
        if (bonded_face_held) {
            std::set<int> held;
            for (const auto& f : faces_a) held.insert(f.nodes.begin(), f.nodes.end());
            for (const int node : held) m << "restraint " << node << " 1\n";
        }
        if (bonded_face_moved != 0) {
            std::set<int> moved;  // every node of A's bonded face, middles included
            for (const auto& f : faces_a) moved.insert(f.nodes.begin(), f.nodes.end());
            for (const int node : moved) m << "restraint " << node << " 1 " << bonded_face_moved << "\n";
        }
        m << extra;
        return m.str();
    }
};

class BondRun : public testsupport::SolverRunTest {};

// The printed displacement (component 1..3) of a node in the last displacement table.
double displacement(const std::string& out, int node, int component = 1) {
    const auto head = out.rfind(" D i s p l a c e m e n t s   f o r   s t e p");
    if (head == std::string::npos) return NAN;
    const std::string key = "\n" + std::string(7 - std::to_string(node).size(), ' ') + std::to_string(node) + " ";
    const auto at = out.find(key, head);
    if (at == std::string::npos) return NAN;
    std::istringstream row(out.substr(at + 1, 90));
    int n = 0;
    double u[3] = {};
    row >> n >> u[0] >> u[1] >> u[2];
    return u[component - 1];
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The integer after a trace line's literal (-1 when the line is missing).
int traced_count(const std::string& trace, const std::string& literal) {
    const auto at = trace.find(literal);
    if (at == std::string::npos) return -1;
    std::istringstream in(trace.substr(at + literal.size(), 40));
    int value = -1;
    in >> value;
    return value;
}

} // namespace

// Non-matching faces tied face to face carry the load across: the bar
// stretches as one piece, whichever side is the source and whichever solver
// runs, under a load or a prescribed displacement.
TEST_F(BondRun, NonMatchingBlocksBondedFaceToFaceStretchAsOneBar) {
    struct Case {
        const char* name;
        void (*change)(BondModel&);
        int bond_elements;  // one per source triangle, four when quadratic
    } cases[] = {
        {"coarse face on fine face", [](BondModel&) {}, 2},
        {"fine face on coarse face", [](BondModel& m) { m.source_is_a = false; }, 8},
        {"three against two cubes per side", [](BondModel& m) { m.n_a = 3; }, 18},
        {"sparse solver", [](BondModel& m) { m.solver_option = 0; }, 2},
        {"source set also listed negated (reversed copies)", [](BondModel& m) { m.negated_source = true; }, 4},
        {"quadratic faces", [](BondModel& m) { m.quadratic = true; }, 8},
        {"quadratic faces, fine source", [](BondModel& m) {
             m.quadratic = true;
             m.source_is_a = false;
         }, 32},
        {"prescribed far-face displacement", [](BondModel& m) {
             m.load = 0;
             m.prescribed = 0.4;
         }, 2},
        // A's bonded face nodes carry their DOFs along axes turned a quarter
        // turn about z (global x = -local y): the bond matrix is turned too.
        {"bonded nodes with their own turned axes", [](BondModel& m) {
             m.extra = "csys 2 1 0 -1 0 1 0 0 0 0 1 0 0 0\n";
             for (const int n : {2, 4, 6, 8}) m.extra += "restraint " + std::to_string(n) + " 0 csys=2\n";
         }, 2},
        {"bonded across a gap within the tolerance", [](BondModel& m) {
             m.gap = 0.05;
             m.tolerance = 0.1;
         }, 2},

        {"the same pair named by a second condition (placed once)", [](BondModel& m) {
             m.extra = "item .SL1 2\nword .SL1 2 1 17\nword .SL1 2 112 0.5\nword .SL1 2 121 1 1\n"
                       "word .SL1 2 221 1 2\n";
         }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BondModel model;
        c.change(model);
        const std::string out = run(model.text());
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << last_err << out;
        EXPECT_EQ(traced_count(read_file("bar.VS0"), "S2S_MT_ELEMENT: NMT "), c.bond_elements);
        const Block a = model.a(), b = model.b();
        // Every node of the far face moves by P L / (E A) = 0.4 and every node
        // of the bonded faces by half that, within the penalty error: 1.5 % of
        // the stretch for the slip across the bond, 2.5 % at the nodes of the
        // fine face inside a coarse source face (the tie holds them through
        // the source face's weighted means only).
        for (int k = 0; k <= b.n; ++k)
            for (int j = 0; j <= b.n; ++j) {
                const int node = b.node(b.n, j, k);
                if (model.prescribed == 0) {
                    EXPECT_NEAR(displacement(out, node), 0.4, 0.006) << "node " << node;
                }
                EXPECT_NEAR(displacement(out, b.node(0, j, k)), 0.2, 0.01) << "node " << b.node(0, j, k);
            }
        for (int k = 0; k <= a.n; ++k)
            for (int j = 0; j <= a.n; ++j) {
                const int node = a.node(a.n, j, k);
                EXPECT_NEAR(displacement(out, node), 0.2, 0.004) << "node " << node;
                // No lateral motion: Poisson's ratio is 0.
                EXPECT_NEAR(displacement(out, node, 2), 0.0, 0.002) << "node " << node;
            }
    }
}

// In a run with large displacements the bonds' forces take part in the
// equilibrium iterations: under a load small enough for the geometry to stay
// put (strain 0.002) the bar stretches as in the linear run, with the
// nonlinear penalty factor.
TEST_F(BondRun, BondsHoldInEquilibriumIterations) {
    for (const int variant : {1, 0, 2}) {
        SCOPED_TRACE(variant == 1 ? "skyline" : variant == 0 ? "sparse" : "bonded nodes on turned axes");
        BondModel model;
        model.load = 400;
        model.solver_option = variant == 0 ? 0 : 1;
        if (variant == 2) {
            model.extra = "csys 2 1 0 -1 0 1 0 0 0 0 1 0 0 0\n";
            for (const int n : {2, 4, 6, 8}) model.extra += "restraint " + std::to_string(n) + " 0 csys=2\n";
        }
        std::string text = model.text();
        const std::string group = "group 1 98\n";
        text.replace(text.find(group), group.size(), "group 1 98 0 0 0 0 0 1\n");  // word 7: large displacements
        const std::string out = run(text);
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << last_err << out;
        const Block b = model.b();
        for (int k = 0; k <= b.n; ++k)
            for (int j = 0; j <= b.n; ++j) {
                EXPECT_NEAR(displacement(out, b.node(b.n, j, k)), 0.004, 0.00004) << b.node(b.n, j, k);
                EXPECT_NEAR(displacement(out, b.node(0, j, k)), 0.002, 0.0001) << b.node(0, j, k);
            }
    }
}

// The sum of the x reactions over the nodes of A (from the last table).
double reaction_sum_a(const std::string& out) {
    const auto head = out.rfind("R e a c t i o n     F o r c e s");
    if (head == std::string::npos) return NAN;
    std::istringstream in(out.substr(head, out.find("\n\n\n", head) - head));
    std::string line;
    double sum = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        int node = 0;
        double fx = 0;
        if (row >> node >> fx && node < 1000) sum += fx;
    }
    return sum;
}

// B hangs on A's bonded face, which is held along x: the whole load comes
// out as reactions at that face, through the bond (A itself stays
// unstrained), in a linear run and in one with large displacements.
TEST_F(BondRun, ReactionsAtABondedFaceCarryTheBondForces) {
    for (const bool nonlinear : {false, true}) {
        SCOPED_TRACE(nonlinear ? "large displacements" : "linear");
        BondModel model;
        model.load = 400;
        model.bonded_face_held = true;
        std::string text = model.text();
        if (nonlinear) {
            const std::string group = "group 1 98\n";
            text.replace(text.find(group), group.size(), "group 1 98 0 0 0 0 0 1\n");
        }
        const std::string out = run(text);
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << last_err << out;
        EXPECT_NEAR(reaction_sum_a(out), -400.0, 0.5) << out.substr(out.rfind("R e a c t i o n"), 2000);
        const Block b = model.b();
        EXPECT_NEAR(displacement(out, b.node(b.n, 0, 0)), 0.002, 0.00004);
    }
}

// A coarse source face over a fine target face reaches the 600 DOFs of one
// bond element: it keeps the pairs found first and the report says so; from
// the fine side the same faces tie fully.
TEST_F(BondRun, ABondElementAtItsDofLimitIsReported) {
    for (const bool fine_source : {false, true}) {
        SCOPED_TRACE(fine_source ? "fine source" : "coarse source");
        BondModel model;
        model.n_b = 9;
        model.source_is_a = !fine_source;
        const std::string out = run(model.text());
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << last_err << out;
        EXPECT_EQ(has(out, "degrees of freedom; "), !fine_source) << out.substr(0, 3000);
        if (fine_source) {
            EXPECT_NEAR(displacement(out, model.b().node(9, 0, 0)), 0.4, 0.006);
        }
    }
}

// Three blocks in a row, tied by two conditions (two bond groups, two
// target sets; B is target of the first and source of the second): the bar
// of length 3 stretches by 3 P / (E A).
TEST_F(BondRun, ThreeBlocksTiedByTwoConditions) {
    BondModel model;
    model.n_c = 3;
    const std::string out = run(model.text());
    ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << last_err << out;
    EXPECT_EQ(traced_count(read_file("bar.VS0"), "S2S_MT_ELEMENT: NMT "), 2 + 8);
    const Block b = model.b(), c = model.c();
    for (int k = 0; k <= c.n; ++k)
        for (int j = 0; j <= c.n; ++j) EXPECT_NEAR(displacement(out, c.node(c.n, j, k)), 0.6, 0.009) << c.node(c.n, j, k);
    for (int k = 0; k <= b.n; ++k)
        for (int j = 0; j <= b.n; ++j) EXPECT_NEAR(displacement(out, b.node(b.n, j, k)), 0.4, 0.006) << b.node(b.n, j, k);
}

// The bond tolerance decides what is tied: B 0.05 away from A is tied with
// a tolerance of 0.1 (searched within 1.1 times it) and not with 0.01, its
// bond elements then have no pairs (the largest bond element has 0 DOFs)
// and B, held by nothing, does not stretch with the bar.
TEST_F(BondRun, TheToleranceDecidesWhatIsTied) {
    struct Case {
        double tolerance;
        bool tied;
    } cases[] = {{0.1, true}, {0.04, false}, {0.01, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tolerance);
        BondModel model;
        model.gap = 0.05;
        model.tolerance = c.tolerance;
        const std::string out = run(model.text());
        const int largest = traced_count(read_file("bar.VS0"), "S2S_MT_ELEMENT: NNDMX_MT NS2C_BOND ");
        const double far = displacement(out, model.b().node(model.b().n, 0, 0));
        if (c.tied) {
            EXPECT_GT(largest, 0);
            EXPECT_NEAR(far, 0.4, 0.006);
        } else {
            EXPECT_EQ(largest, 0);
            EXPECT_FALSE(std::fabs(far - 0.4) < 0.1) << far;
        }
    }
}

// A prescribed motion of the bonded face of A carries the free block B
// along: B, held by nothing but the bond, moves rigidly with it (no force
// crosses the bond, so there is no penalty error). The bond's coupling to
// prescribed equations becomes load at the start of the step.
TEST_F(BondRun, PrescribedMotionOfTheBondedFaceCarriesTheOtherBlock) {
    BondModel model;
    model.load = 0;
    model.bonded_face_moved = 0.2;
    const std::string out = run(model.text());
    ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << last_err << out;
    const Block b = model.b();
    for (int k = 0; k <= b.n; ++k)
        for (int j = 0; j <= b.n; ++j)
            for (const int i : {0, b.n}) {
                const int node = b.node(i, j, k);
                EXPECT_NEAR(displacement(out, node), 0.2, 1e-5) << "node " << node;
                EXPECT_NEAR(displacement(out, node, 3), 0.0, 1e-6) << "node " << node;
            }
}

// The same with A's face bonded by the edges of its triangles only: the
// edge pieces tied to B's faces hold B in every direction and carry it
// along exactly.
TEST_F(BondRun, PrescribedMotionCarriesABlockBondedAlongEdges) {
    for (const bool quadratic : {false, true}) {
        SCOPED_TRACE(quadratic ? "three-node edges" : "two-node edges");
        BondModel model;
        model.load = 0;
        model.bonded_face_moved = 0.2;
        model.source_edges = true;
        model.quadratic = quadratic;
        const std::string out = run(model.text());
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << last_err << out;
        const Block b = model.b();
        for (int k = 0; k <= b.n; ++k)
            for (int j = 0; j <= b.n; ++j)
                for (const int i : {0, b.n}) {
                    const int node = b.node(i, j, k);
                    EXPECT_NEAR(displacement(out, node), 0.2, 1e-5) << "node " << node;
                    EXPECT_NEAR(displacement(out, node, 2), 0.0, 1e-6) << "node " << node;
                }
    }
}

namespace {

// The bar of eight-node solids: block A (n_a cubes per side, x in [0, 1])
// clamped at x = 0, block B (n_b per side, x in [1, 2]); A's face x = 1 and
// B's face x = 1 are given as four-node faces (bonded as two triangles each).
struct BrickModel {
    int n_a = 1, n_b = 3;
    double load = 40000;            // total load on B's far face
    double bonded_face_moved = 0;   // prescribed x displacement of A's bonded face (then no load)

    std::string text() const {
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
          << "material 1 ex=" << kModulus << " nuxy=0.0\ngroup 1 45\n"
          << "brick 1 1 1 1 0 0 0 0 1 1 1 " << n_a << " " << n_a << " " << n_a << "\n"
          << "brick 1001 1001 1 1 0 1 0 0 1 1 1 " << n_b << " " << n_b << " " << n_b << "\n"
          << "restrain-plane x 0 111\n"
          << "item .SL1 1\nword .SL1 1 1 17\nword .SL1 1 112 0.01\nword .SL1 1 121 1 1\nword .SL1 1 221 1 2\n";
        const Block a{1, 1, 0.0, n_a}, b{1001, 1001, 1.0, n_b};
        int record = 1;
        const auto faces = [&](const Block& blk, int i, int set) {
            const int n = blk.n;
            for (int k = 0; k < n; ++k)
                for (int j = 0; j < n; ++j) {
                    const int element = blk.first_element + std::min(i, n - 1) + n * (j + n * k);
                    m << "item .SL2 " << record << "\nword .SL2 " << record << " 2 " << blk.node(i, j, k) << " "
                      << blk.node(i, j + 1, k) << " " << blk.node(i, j + 1, k + 1) << " " << blk.node(i, j, k + 1)
                      << "\nword .SL2 " << record << " 11 4 " << element << "\nword .SL2 " << record << " 20 8 " << set
                      << "\n";
                    ++record;
                }
        };
        faces(a, n_a, 1);
        faces(b, 0, 2);
        if (bonded_face_moved != 0) {
            for (int k = 0; k <= n_a; ++k)
                for (int j = 0; j <= n_a; ++j) m << "restraint " << a.node(n_a, j, k) << " 1 " << bonded_face_moved << "\n";
        } else {
            // Consistent loads of a uniform traction on the far face.
            for (int k = 0; k <= n_b; ++k)
                for (int j = 0; j <= n_b; ++j) {
                    const double w = (j == 0 || j == n_b ? 1.0 : 2.0) * (k == 0 || k == n_b ? 1.0 : 2.0);
                    m << "force " << b.node(n_b, j, k) << " 1 " << load * w / (4.0 * n_b * n_b) << "\n";
                }
        }
        return m.str();
    }
};

} // namespace

// Eight-node solids bonded on their four-node faces (each bonded as two
// triangles): a prescribed motion of A's face carries B exactly; under
// tension the bar stretches as one piece, P L / (E A) = 0.4, within 0.5 %
// on matching and non-matching faces: the tie holds to the solver's
// accuracy (a penalty fixed at a thousand times the element stiffness left
// the far face 1.3 to 2 % further out).
TEST_F(BondRun, BrickBlocksBondedOnFourNodeFaces) {
    {
        SCOPED_TRACE("prescribed motion");
        BrickModel model;
        model.bonded_face_moved = 0.2;
        const std::string out = run(model.text());
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << last_err << out;
        for (int k = 0; k <= model.n_b; ++k)
            for (int j = 0; j <= model.n_b; ++j)
                for (const int i : {0, model.n_b}) {
                    const int node = Block{1001, 1001, 1.0, model.n_b}.node(i, j, k);
                    EXPECT_NEAR(displacement(out, node), 0.2, 1e-5) << "node " << node;
                }
    }
    struct Case {
        int n_a, n_b;
        double tolerance;  // of the far face's mean displacement
    } cases[] = {{2, 2, 0.005}, {3, 3, 0.005}, {2, 3, 0.005}, {3, 4, 0.005}, {4, 3, 0.005}};
    for (const auto& c : cases) {
        SCOPED_TRACE("tension, " + std::to_string(c.n_a) + " against " + std::to_string(c.n_b));
        BrickModel model;
        model.n_a = c.n_a;
        model.n_b = c.n_b;
        const std::string out = run(model.text());
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << last_err << out;
        const Block b{1001, 1001, 1.0, c.n_b};
        double mean = 0;
        for (int k = 0; k <= c.n_b; ++k)
            for (int j = 0; j <= c.n_b; ++j) mean += displacement(out, b.node(c.n_b, j, k)) / ((c.n_b + 1) * (c.n_b + 1));
        EXPECT_NEAR(mean, 0.4, c.tolerance * 0.4) << out.substr(out.rfind(" D i s p l a c e m e n t s"), 3000);
    }
}

// Two blocks of eight-node solids tied face to face as a description gives
// them (make-model's surface and bond statements: faces turned out of their
// elements): block A, x in [0, 1] with n_a cubes per side, held along x at
// x = 0, block B, x in [1, 2] with n_b per side, pulled by 1000 on its far
// face (E = 200000, nu = 0). Tied, they stretch as one block: the far face
// moves P L / (E A) = 0.01 within 0.5 %, matching faces or not (a bond
// penalty fixed at a thousand times the element stiffness left it 1.8 % and
// 1.2 % further out).
TEST_F(BondRun, BlocksTiedByTheirFacesStretchAsOneBlock) {
    for (const auto& [n_a, n_b] : {std::pair{2, 2}, std::pair{2, 3}, std::pair{3, 2}}) {
        SCOPED_TRACE(std::to_string(n_a) + " against " + std::to_string(n_b));
        std::ostringstream m;
        const int first_b = (n_a + 1) * (n_a + 1) * (n_a + 1) + 1, elements_a = n_a * n_a * n_a;
        m << "control end_time 1.0\ncontrol input_increment 1.0\nmaterial 1 ex=200000 nuxy=0.0\ngroup 1 45\n"
          << "brick 1 1 1 1 0 0 0 0 1 1 1 " << n_a << " " << n_a << " " << n_a << "\n"
          << "brick " << first_b << " " << elements_a + 1 << " 1 1 0 1 0 0 1 1 1 " << n_b << " " << n_b << " " << n_b
          << "\n";
        // The face x = 0 held along x, its corners (0,0,0), (0,1,0), (0,0,1)
        // against the rigid motions.
        for (int k = 0; k <= n_a; ++k)
            for (int j = 0; j <= n_a; ++j) {
                const int code = j == 0 && k == 0 ? 111 : j == n_a && k == 0 ? 101 : j == 0 && k == n_a ? 11 : 1;
                m << "restraint " << 1 + (n_a + 1) * (j + (n_a + 1) * k) << " " << code << "\n";
            }
        m << "surface 1 face=4";
        for (int k = 0; k < n_a; ++k)
            for (int j = 0; j < n_a; ++j) m << " " << n_a + n_a * (j + n_a * k);
        m << "\nsurface 2 face=2";
        for (int k = 0; k < n_b; ++k)
            for (int j = 0; j < n_b; ++j) m << " " << elements_a + 1 + n_b * (j + n_b * k);
        m << "\nbond 1 source=1 target=2\n";
        std::vector<int> far;
        for (int k = 0; k <= n_b; ++k)
            for (int j = 0; j <= n_b; ++j) {
                const double w = (j == 0 || j == n_b ? 1.0 : 2.0) * (k == 0 || k == n_b ? 1.0 : 2.0);
                far.push_back(first_b + n_b + (n_b + 1) * (j + (n_b + 1) * k));
                m << "force " << far.back() << " 1 " << 1000.0 * w / (4.0 * n_b * n_b) << "\n";
            }
        const std::string out = run(m.str());
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << last_err << out;
        for (const int node : far) EXPECT_NEAR(displacement(out, node), 0.01, 0.005 * 0.01) << "node " << node;
    }
}

// A cantilever 4 long of unit square section (E = 1000, nu = 0.3) clamped
// at x = 0, of two blocks of eight-node solids tied across the span at
// x = 2 (block A x in [0, 2], B in [2, 4], each 4 cells along x and n_a or
// n_b per side), under a unit shear or a unit couple at its free end (the
// consistent shares of the end face's nodes). Tied, it bends as one block:
// the mean deflection of the end face is that of one block of the same
// mesh within 0.1 % where the faces match, and where they do not, between
// those of one coarse and one fine block, within 0.1 % (a tie between
// non-matching faces is a little more flexible than one block: it holds
// the two sides together in the mean over each source node's share). (Cut along different
// diagonals, the two faces could not pass the twist the lateral contraction
// brings into bending, and the pieces of a fine face tied each on its own to
// a coarse one asked more of the fine side's nodes than they can do: the
// tied cantilevers came out 0.4 to 1.3 % too stiff.)
TEST_F(BondRun, TiedCantileverBendsAsOneBlock) {
    const auto deflection = [&](int n_a, int n_b, bool tied, bool couple) {
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\nmaterial 1 ex=1000 nuxy=0.3\ngroup 1 45\n";
        const int n_end = tied ? n_b : n_a, first_end = tied ? 10001 : 1, cells = tied ? 4 : 8;
        if (tied) {
            m << "brick 1 1 1 1 0 0 0 0 2 1 1 4 " << n_a << " " << n_a << "\nbrick 10001 10001 1 1 0 2 0 0 2 1 1 4 "
              << n_b << " " << n_b << "\nsurface-plane 1 x 2 elements=1:" << 4 * n_a * n_a
              << "\nsurface-plane 2 x 2 elements=10001:" << 10000 + 4 * n_b * n_b << "\nbond 1 source=2 target=1\n";
        } else {
            m << "brick 1 1 1 1 0 0 0 0 4 1 1 8 " << n_a << " " << n_a << "\n";
        }
        m << "restrain-plane x 0 111\n";
        std::vector<int> end;
        for (int k = 0; k <= n_end; ++k)
            for (int j = 0; j <= n_end; ++j) {
                const int node = first_end + cells + (cells + 1) * (j + (n_end + 1) * k);
                const double y_share = (j == 0 || j == n_end ? 0.5 : 1.0) / n_end;
                const double share = y_share * (k == 0 || k == n_end ? 0.5 : 1.0) / n_end;
                // The couple: the consistent shares of an axial stress
                // 12 z (z from the section's middle), whose moment is 1.
                const double h = 1.0 / n_end, z = k * h - 0.5;
                double along_z = 0;
                if (k > 0) along_z += h * (2 * 12 * z + 12 * (z - h)) / 6;
                if (k < n_end) along_z += h * (2 * 12 * z + 12 * (z + h)) / 6;
                if (couple) m << "force " << node << " 1 " << y_share * along_z << "\n";
                else m << "force " << node << " 3 " << share << "\n";
                end.push_back(node);
            }
        const std::string out = run(m.str());
        EXPECT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << last_err << out;
        double mean = 0;
        for (const int node : end) mean += displacement(out, node, 3) / static_cast<double>(end.size());
        return mean;
    };
    for (const bool couple : {false, true}) {
        SCOPED_TRACE(couple ? "end couple" : "tip shear");
        for (const int n : {3, 5}) {
            const double one = deflection(n, n, false, couple);
            EXPECT_NEAR(deflection(n, n, true, couple), one, 0.001 * std::abs(one)) << n << " on " << n;
        }
        const double coarse = std::abs(deflection(3, 3, false, couple)), fine = std::abs(deflection(5, 5, false, couple));
        for (const auto& [n_a, n_b] : {std::pair{5, 3}, std::pair{3, 5}}) {
            const double tied = std::abs(deflection(n_a, n_b, true, couple));
            EXPECT_GE(tied, 0.999 * std::min(coarse, fine)) << n_a << " on " << n_b;
            EXPECT_LE(tied, 1.001 * std::max(coarse, fine)) << n_a << " on " << n_b;
        }
    }
}

// Bad bonded conditions end the run with their message and no results.
TEST_F(BondRun, BadBondedConditionsEndTheRunWithTheirMessage) {
    struct Case {
        const char* name;
        std::string from, to;  // replaced in the model text
        const char* text;      // on standard error or in the report
    } cases[] = {
        {"no source set", "word .SL1 1 121 1 1\n", "word .SL1 1 121 0\n",
         "A bonded condition lists no source surface."},
        {"no target set", "word .SL1 1 221 1 2\n", "word .SL1 1 221 0\n",
         "A bonded condition lists no target surface."},
        {"no positive source id", "word .SL1 1 121 1 1\n", "word .SL1 1 121 1 -5\n",
         "No bonded condition lists a valid source surface."},
        {"a source count beyond the list's room", "word .SL1 1 121 1 1\n", "word .SL1 1 121 150 1\n",
         "item 122 gives 150 source sets; 1 to 99 can be listed"},
        {"an eight-node face", "word .SL2 1 11 3 ", "word .SL2 1 11 8 ",
         "item 12 gives 8 nodes for a face (3, 4 or 6 nodes"},
        {"an undefined node", "word .SL2 1 2 ", "word .SL2 1 2 99999 ", "names node 99999, which the model does not define"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BondModel model;
        std::string text = model.text();
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        const std::string out = run(text);
        EXPECT_TRUE(has(out + last_err, c.text)) << last_err << out;
        EXPECT_FALSE(has(out, " D i s p l a c e m e n t s")) << out;
    }
}

// Under the iterative solver each bond element is a pseudo-element of the
// element-by-element product: the displacements equal those of the direct
// solver (to the iterative solver's tolerance), with linear and quadratic
// faces, and with bonded nodes on turned axes.
TEST_F(BondRun, TheIterativeSolverTiesTheBlocksAsTheDirectSolverDoes) {
    struct Case {
        const char* name;
        void (*change)(BondModel&);
    } cases[] = {
        {"coarse face on fine face", [](BondModel&) {}},
        {"quadratic faces, fine source", [](BondModel& m) {
             m.quadratic = true;
             m.source_is_a = false;
         }},
        {"bonded nodes with their own turned axes", [](BondModel& m) {
             m.extra = "csys 2 1 0 -1 0 1 0 0 0 0 1 0 0 0\n";
             for (const int n : {2, 4, 6, 8}) m.extra += "restraint " + std::to_string(n) + " 0 csys=2\n";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BondModel direct;
        c.change(direct);
        direct.solver_option = 0;
        BondModel iterative = direct;
        iterative.solver_option = 2;
        const std::string a = run(direct.text());
        const std::string b = run(iterative.text());
        ASSERT_TRUE(has(b, "T O T A L   S O L U T I O N   T I M E")) << last_err << b;
        const Block blk_a = direct.a(), blk_b = direct.b();
        std::vector<int> nodes;
        for (int k = 0; k <= blk_b.n; ++k)
            for (int j = 0; j <= blk_b.n; ++j) nodes.insert(nodes.end(), {blk_b.node(0, j, k), blk_b.node(blk_b.n, j, k)});
        for (int k = 0; k <= blk_a.n; ++k)
            for (int j = 0; j <= blk_a.n; ++j) nodes.push_back(blk_a.node(blk_a.n, j, k));
        for (const int node : nodes)
            for (int component = 1; component <= 3; ++component) {
                const double expected = displacement(a, node, component);
                EXPECT_NEAR(displacement(b, node, component), expected, 1e-4 * 0.4 + 1e-9)
                    << "node " << node << " component " << component;
            }
    }
}

// A bonded bar in an implicit dynamic analysis (Newmark's trapezoidal rule,
// skyline solver): B, tied to A, carries lumped masses of 2533 in all on its
// far face, each node's share as its share of the load P = 400, which comes
// at t = 0 (over a twentieth of a period). The bar (k = E A / L = 100000,
// without mass of its own) and the masses swing as one oscillator of period
// 2 pi sqrt(m / k) = 1 about the static stretch P / k = 0.004 (with the tie's
// slip): the far face moves between 0 and twice that in every period alike,
// as the rule keeps the energy of an undamped linear system.
TEST_F(BondRun, ABondedBarSwingsWithoutLosingEnergy) {
    BondModel model;
    model.load = 400;
    model.solver_option = 1;
    std::string text = model.text();
    // The masses follow the load: each far-face node m_i = M F_i / P.
    const double total_mass = 100000.0 / (4 * std::numbers::pi * std::numbers::pi);
    std::ostringstream extra;
    extra << "group 2 21\n";
    std::istringstream lines(text);
    int far_corner = 0, count = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string word;
        int node = 0, dof = 0;
        double f = 0;
        if (!(in >> word >> node >> dof >> f) || word != "force") continue;
        ++count;
        const double m = total_mass * f / model.load;
        extra << "real " << 1 + count << " 2 " << m << " " << m << " " << m << "\n"
              << "element " << 9000 + count << " 2 1 " << 1 + count << " " << node << "\n";
        if (far_corner == 0) far_corner = node;
    }
    ASSERT_GT(count, 0);
    extra << "curve 1 0.0 0.0 0.05 1.0 10.0 1.0\n";
    text += extra.str();
    const std::string head = "control end_time 1.0\ncontrol input_increment 1.0\n";
    text.replace(text.find(head), head.size(),
                 "control end_time 3.0\ncontrol input_increment 0.01\ncontrol dynamic_analysis 1\n"
                 "control integration_scheme 0\ncontrol dynamic_parameters 0.5 0.25\ncontrol restart_words 1\n"
                 "control output_options " + std::to_string(far_corner) + " " + std::to_string(far_corner) +
                 "\ncontrol output_ranges 1 1\n");
    const std::string out = run(text);
    ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << last_err << out.substr(0, 3000);
    // The far corner's displacement at every step.
    std::vector<double> u;
    const std::string key = "\n   " + std::to_string(far_corner) + " ";
    for (auto p = out.find(" D i s p l a c e m e n t s   f o r   s t e p"); p != std::string::npos;
         p = out.find(" D i s p l a c e m e n t s   f o r   s t e p", p + 1)) {
        const auto row = out.find(key, p);
        ASSERT_NE(row, std::string::npos);
        std::istringstream in(out.substr(row + 1, 40));
        int node = 0;
        double x = 0;
        in >> node >> x;
        u.push_back(x);
    }
    ASSERT_EQ(u.size(), 300u);
    // Per period: the middle of the swing (the static stretch) and its half
    // range (the amplitude, equal to it when the swing starts from rest).
    std::array<double, 3> amplitude{};
    for (int period = 0; period < 3; ++period) {
        SCOPED_TRACE("period " + std::to_string(period + 1));
        const auto first = u.begin() + 100 * period, last = first + 100;
        const double top = *std::max_element(first, last), bottom = *std::min_element(first, last);
        const double middle = 0.5 * (top + bottom);
        amplitude[static_cast<std::size_t>(period)] = 0.5 * (top - bottom);
        EXPECT_NEAR(middle, 0.004, 0.0002);
        EXPECT_NEAR(amplitude[static_cast<std::size_t>(period)], middle, 0.03 * middle);
    }
    // No energy lost or gained: the amplitude stays.
    EXPECT_NEAR(amplitude[2], amplitude[0], 0.01 * amplitude[0]);
    EXPECT_NEAR(amplitude[1], amplitude[0], 0.01 * amplitude[0]);
}

