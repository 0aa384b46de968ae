// libProxfind.so as its host uses it: loaded by name, driven through its six
// exports with both engines, and held against the brute-force oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "tests/contactsearch/host_model.h"
#include "tests/contactsearch/oracle.h"
#include "tests/contactsearch/proxfind_host.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

using hostmodel::Face;
using hostmodel::pack;
using hostmodel::rectangle;

namespace {

enum class Engine { Nearcol, Cdm };

const char* engine_name(Engine e) { return e == Engine::Cdm ? "Cdm" : "Nearcol"; }

// Each test in a fresh folder that is also the temporary folder (where the
// debug log goes) and holds the settings file standing for the registry.
class Host : public testsupport::InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        setenv("TMPDIR", dir().c_str(), 1);
        setenv("TARNVALE_REGISTRY", (dir() / "registry.ini").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        unsetenv("TARNVALE_REGISTRY");
        InTempDir::TearDown();
    }
    void use(Engine e) {
        write_file("registry.ini", std::string("[Software\\Tarnvale\\General\\TarnvaleDebugVariables]\n") +
                                       "NEARCOL: RUN CDM IN SIMULATION=" + (e == Engine::Cdm ? "1" : "") + "\n");
    }
};

class HostEngines : public Host, public ::testing::WithParamInterface<Engine> {
protected:
    void SetUp() override {
        Host::SetUp();
        use(GetParam());
    }
};

// ---- random components -----------------------------------------------------------

struct Rng {
    std::mt19937_64 gen;
    explicit Rng(unsigned seed) : gen(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }
};

// A lumpy sphere cut into four faces along meridians (the faces repeat the
// vertices of their seams), normals outward.
std::vector<Face> lumpy_sphere(Rng& rng, std::array<double, 3> c, double radius, int nlat = 8, int nlon = 16) {
    const double k1 = rng.uniform(1, 3), k2 = rng.uniform(1, 3), ph1 = rng.uniform(0, 6), ph2 = rng.uniform(0, 6);
    const double eps = 0.15, pi = std::acos(-1.0);
    auto point = [&](int i, int j) {
        const double th = eps + (pi - 2 * eps) * i / nlat, ph = 2 * pi * j / nlon;
        const double r = radius * (1 + 0.08 * std::sin(k1 * th + ph1) * std::cos(k2 * ph + ph2));
        return std::array<double, 3>{c[0] + r * std::sin(th) * std::cos(ph), c[1] + r * std::sin(th) * std::sin(ph),
                                     c[2] + r * std::cos(th)};
    };
    std::vector<Face> faces(4);
    const int q = nlon / 4;
    for (int k = 0; k < 4; ++k) {
        Face& f = faces[k];
        for (int i = 0; i <= nlat; ++i)
            for (int j = k * q; j <= (k + 1) * q; ++j) {
                const auto p = point(i, j);
                f.xyz.insert(f.xyz.end(), p.begin(), p.end());
            }
        for (int i = 0; i < nlat; ++i)
            for (int j = 0; j < q; ++j) {
                const int a = i * (q + 1) + j, b = a + 1, cc = a + q + 1, d = cc + 1;
                f.tri.insert(f.tri.end(), {a, cc, d, a, d, b});
            }
    }
    return faces;
}

// A gently waving square sheet of side L centred at c in the plane normal
// to axis (0 x, 2 z), cut into 2 x 2 faces of n x n squares, with a shell
// thickness.
std::vector<Face> wavy_sheet(Rng& rng, std::array<double, 3> c, double L, int axis, double thickness, int n = 5) {
    const double k = rng.uniform(1, 3), ph = rng.uniform(0, 6), amp = 0.02 * L;
    std::vector<Face> faces;
    for (int fv = 0; fv < 2; ++fv)
        for (int fu = 0; fu < 2; ++fu) {
            Face f;
            f.thickness = thickness;
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i) {
                    // Each face a little smaller than its quarter, so that
                    // neighbouring faces share no seam (along a seam every
                    // point would be a nearest point).
                    const double u = (fu + 0.5 + 0.98 * (double(i) / n - 0.5)) / 2 - 0.5;
                    const double v = (fv + 0.5 + 0.98 * (double(j) / n - 0.5)) / 2 - 0.5;
                    const double h = amp * std::sin(k * 6 * u + ph) * std::cos(k * 5 * v);
                    if (axis == 2)
                        f.xyz.insert(f.xyz.end(), {c[0] + L * u, c[1] + L * v, c[2] + h});
                    else
                        f.xyz.insert(f.xyz.end(), {c[0] + h, c[1] + L * u, c[2] + L * v});
                }
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const int a = j * (n + 1) + i, b = a + 1, cc = a + n + 1, d = cc + 1;
                    f.tri.insert(f.tri.end(), {a, b, d, a, d, cc});
                }
            faces.push_back(f);
        }
    return faces;
}

// Five components: three solids and two shells placed so that some pairs
// pass through each other, some come near and some stay apart.
oracle::Model random_model(unsigned seed) {
    Rng rng(seed);
    std::vector<std::vector<Face>> parts = {
        lumpy_sphere(rng, {0, 0, 0}, 1.0),
        lumpy_sphere(rng, {1.72 + rng.uniform(-0.05, 0.05), 0.2, 0.1}, 0.8),
        lumpy_sphere(rng, {0.1, 1.9 + rng.uniform(0, 0.2), 0}, 0.6),
        wavy_sheet(rng, {0.2, 0.1, 1.06 + rng.uniform(0, 0.05)}, 2.0, 2, 0.04),
        wavy_sheet(rng, {-1.08 - rng.uniform(0, 0.05), 0, 0}, 1.6, 0, 0.06),
    };
    oracle::Model m;
    for (auto& part : parts) {
        std::vector<int> numbers;
        for (auto& f : part) {
            m.loaded.push_back(f);
            numbers.push_back(static_cast<int>(m.loaded.size()));
        }
        m.components.push_back(numbers);
    }
    m.current = m.loaded;
    return m;
}

// The second cycle: sphere 2 grown by a tenth about its centre, the upper
// sheet stretched and lowered, sphere 3 moved aside.
void deform(oracle::Model& m) {
    auto each_vertex = [&](int c, auto fn) {
        for (int f : m.components[c - 1])
            for (std::size_t v = 0; v < m.current[f - 1].xyz.size(); v += 3) fn(&m.current[f - 1].xyz[v]);
    };
    each_vertex(2, [](double* p) {
        p[0] = 1.8 + 1.1 * (p[0] - 1.8), p[1] = 0.2 + 1.1 * (p[1] - 0.2), p[2] = 0.1 + 1.1 * (p[2] - 0.1);
    });
    each_vertex(4, [](double* p) { p[0] *= 1.2, p[2] -= 0.03; });
    each_vertex(3, [](double* p) { p[0] += 0.5; });
}

hostmodel::Packed packed(const oracle::Model& m, int c, bool current = true) {
    return pack(c, m.components[c - 1], current ? m.current : m.loaded);
}

struct Tally {
    int listed = 0, near = 0;
};

// One search cycle over every pair of components in every mode, each answer
// held against the oracle; returns every answer in order.
std::vector<ProxfindHost::Found> search_cycle(ProxfindHost& host, const oracle::Model& m, bool reload, Tally& tally) {
    std::vector<ProxfindHost::Found> all;
    oracle::Search expected(m);
    const int nc = static_cast<int>(m.components.size());
    if (reload) {
        EXPECT_EQ(host.Init(), 0.0);
    }
    for (int c1 = 1; c1 <= nc; ++c1)
        for (int c2 = c1; c2 <= nc; ++c2) {
            if (reload) {
                EXPECT_EQ(host.reload(packed(m, c1), packed(m, c2)), 0.0);
            }
            const int n1 = static_cast<int>(m.components[c1 - 1].size()), n2 = static_cast<int>(m.components[c2 - 1].size());
            for (int mode : {0, 1, 2}) {
                auto found = host.contact(mode, c1, c2, n1, n2);
                const auto want = expected.expected(mode, c1, c2);
                EXPECT_EQ(found.status, 0.0) << c1 << "-" << c2 << " mode " << mode;
                EXPECT_EQ(found.pairs, want) << c1 << "-" << c2 << " mode " << mode;
                tally.listed += static_cast<int>(found.pairs.size());
                for (const auto& p : found.pairs) tally.near += mode == 0 || p.flag == 1;
                all.push_back(std::move(found));
            }
        }
    return all;
}

} // namespace

namespace oracle {
void PrintTo(const Pair& p, std::ostream* os) { *os << "(" << p.f1 << "," << p.f2 << "," << p.flag << ")"; }
} // namespace oracle

// ---- the exports -----------------------------------------------------------------

TEST_F(Host, ExportsExactlyTheSixEntryPoints) {
    const auto r = testsupport::run_program("/usr/bin/nm", {"-D", "--defined-only", ProxfindHost::library_path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> names;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string address, type, name;
        if (words >> address >> type >> name) names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"SearchContact", "SearchInit", "SearchInput", "SearchParms",
                                            "SearchReload", "SearchSetUp"}));
}

TEST_F(Host, UnloadingReleasesTheApplicationObject) {
    use(Engine::Cdm);
    {
        ProxfindHost host;
        ASSERT_TRUE(host.ok()) << platform::DynamicLibrary::last_error();
        ASSERT_EQ(host.SetUp(), 0.0);
        ASSERT_EQ(host.parms(1, 1, 1), 0.0);
        const std::vector<Face> faces = {rectangle(0, 0, 0, 1, 1)};
        ASSERT_EQ(host.input(pack(1, {1}, faces), pack(1, {1}, faces)), 0.0);
    }
    EXPECT_FALSE(ProxfindHost::library_loaded());
    ProxfindHost again;
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.parms(1, 1, 1), 1.0);  // a fresh application: nothing set up
}

TEST_P(HostEngines, BadCallsAnswerOneAndNeverCrash) {
    ProxfindHost host;
    ASSERT_TRUE(host.ok());
    const std::vector<Face> faces(4, rectangle(0, 0, 0, 1, 1));
    // Before set-up every export fails.
    EXPECT_EQ(host.parms(2, 4, 2), 1.0);
    EXPECT_EQ(host.input(pack(1, {1, 2}, faces), pack(2, {3, 4}, faces)), 1.0);
    EXPECT_EQ(host.Init(), 1.0);
    EXPECT_EQ(host.reload(pack(1, {1, 2}, faces), pack(2, {3, 4}, faces)), 1.0);
    EXPECT_EQ(host.contact(0, 1, 2, 2, 2).status, 1.0);

    ASSERT_EQ(host.SetUp(), 0.0);
    EXPECT_EQ(host.Init(), 1.0);  // no counts yet
    EXPECT_EQ(host.parms(-1, 4, 2), 1.0);
    EXPECT_EQ(host.parms(2, 4, -2), 1.0);
    EXPECT_EQ(host.Parms(nullptr, nullptr, nullptr), 1.0);
    ASSERT_EQ(host.parms(2, 4, 2), 0.0);

    using hostmodel::Packed;
    const Packed good1 = pack(1, {1, 2}, faces), good2 = pack(2, {3, 4}, faces);
    struct Case {
        const char* what;
        void (*change)(Packed&);
    } cases[] = {
        {"component 0", [](Packed& p) { p.c = 0; }},
        {"component past the count", [](Packed& p) { p.c = 3; }},
        {"face 0", [](Packed& p) { p.faces[0] = 0; }},
        {"face past the count", [](Packed& p) { p.faces[1] = 5; }},
        {"negative face count", [](Packed& p) { p.n = -2; }},
        {"more faces than a component may hold", [](Packed& p) { p.n = 3, p.faces.push_back(1); }},
        {"vertex index past the face's vertices", [](Packed& p) { p.tri[1] = 4; }},
        {"negative vertex index", [](Packed& p) { p.tri[0] = -1; }},
        {"negative vertex count", [](Packed& p) { p.vcount[1] = -3; }},
        {"negative triangle count", [](Packed& p) { p.tcount[0] = -1; }},
        {"negative stride", [](Packed& p) { p.vstride = -4; }},
    };
    for (const auto& c : cases) {
        // A fresh store for each: a refused call keeps what it did before
        // the refusal.
        ASSERT_EQ(host.SetUp(), 0.0);
        ASSERT_EQ(host.parms(2, 4, 2), 0.0);
        Packed bad = good2;
        c.change(bad);
        EXPECT_EQ(host.input(good1, bad), 1.0) << c.what;
    }
    EXPECT_EQ(host.Input(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1.0);

    ASSERT_EQ(host.input(good1, good2), 0.0);
    Packed far = good2;
    far.c = 7;
    EXPECT_EQ(host.reload(good1, far), 1.0);
    EXPECT_EQ(host.Reload(&far.c, nullptr, nullptr, nullptr, nullptr, nullptr), 1.0);
    EXPECT_EQ(host.contact(0, 1, 3, 2, 2).status, 1.0);
    EXPECT_EQ(host.contact(0, -1, 2, 2, 2).status, 1.0);
    int mode = 0, c = 1, count = 0;
    EXPECT_EQ(host.Contact(&mode, &c, &c, &count, nullptr, nullptr, nullptr), 1.0);
    EXPECT_EQ(host.Contact(nullptr, &c, &c, &count, nullptr, nullptr, nullptr), 1.0);
    // The library still works after all that.
    EXPECT_EQ(host.contact(1, 1, 2, 2, 2).status, 0.0);
}

TEST_P(HostEngines, PairsEqualTheBruteForceOracle) {
    ProxfindHost host;
    ASSERT_TRUE(host.ok());
    oracle::Model m = random_model(20240611 + static_cast<unsigned>(GetParam()));
    int nfaces = static_cast<int>(m.loaded.size()), maxfaces = 4;
    ASSERT_EQ(host.SetUp(), 0.0);
    ASSERT_EQ(host.parms(5, nfaces, maxfaces), 0.0);
    ASSERT_EQ(host.input(packed(m, 1), packed(m, 2)), 0.0);
    ASSERT_EQ(host.input(packed(m, 3), packed(m, 4)), 0.0);
    ASSERT_EQ(host.input(packed(m, 5), packed(m, 1)), 0.0);  // component 1's faces again: passed over

    Tally tally;
    search_cycle(host, m, false, tally);  // straight after the input
    search_cycle(host, m, true, tally);   // a cycle on the same coordinates
    deform(m);
    search_cycle(host, m, true, tally);
    // The scene exercised every answer.
    EXPECT_GT(tally.near, 40);
    EXPECT_GT(tally.listed - tally.near, 200);
}

// Both engines, on one random scene, give the very same lists.
TEST_F(Host, BothEnginesGiveIdenticalAnswers) {
    oracle::Model m = random_model(99);
    std::vector<std::vector<ProxfindHost::Found>> runs;
    for (Engine e : {Engine::Nearcol, Engine::Cdm}) {
        use(e);
        ProxfindHost host;
        ASSERT_TRUE(host.ok());
        ASSERT_EQ(host.SetUp(), 0.0);
        ASSERT_EQ(host.parms(5, static_cast<int>(m.loaded.size()), 4), 0.0);
        ASSERT_EQ(host.input(packed(m, 1), packed(m, 2)), 0.0);
        ASSERT_EQ(host.input(packed(m, 3), packed(m, 4)), 0.0);
        ASSERT_EQ(host.input(packed(m, 5), packed(m, 5)), 0.0);
        Tally tally;
        oracle::Model d = m;
        deform(d);
        auto found = search_cycle(host, d, true, tally);
        runs.push_back(std::move(found));
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t k = 0; k < runs[0].size(); ++k) EXPECT_EQ(runs[0][k].pairs, runs[1][k].pairs) << "search " << k;
}

// ---- edge cases --------------------------------------------------------------------

namespace {

// A host with faces set up for one scene: components given as lists of faces.
struct Scene {
    std::vector<Face> faces;
    std::vector<std::vector<int>> components;

    void start(ProxfindHost& host) const {
        ASSERT_EQ(host.SetUp(), 0.0);
        int maxfaces = 0;
        for (const auto& c : components) maxfaces = std::max<int>(maxfaces, static_cast<int>(c.size()));
        ASSERT_EQ(host.parms(static_cast<int>(components.size()), static_cast<int>(faces.size()), maxfaces), 0.0);
        for (std::size_t c = 0; c < components.size(); c += 2) {
            const std::size_t other = std::min(c + 1, components.size() - 1);
            ASSERT_EQ(host.input(pack(static_cast<int>(c + 1), components[c], faces),
                                 pack(static_cast<int>(other + 1), components[other], faces)),
                      0.0);
        }
    }
    ProxfindHost::Found search(ProxfindHost& host, int mode, int c1, int c2) const {
        return host.contact(mode, c1, c2, static_cast<int>(components[c1 - 1].size()),
                            static_cast<int>(components[c2 - 1].size()));
    }
};

} // namespace

TEST_P(HostEngines, SolidsWithBoxesApart) {
    // Two unit cubes 3 apart: beyond twice the margin (0.17 each).
    Scene s;
    for (const auto& f : hostmodel::box_faces({0, 0, 0}, {1, 1, 1})) s.faces.push_back(f);
    for (const auto& f : hostmodel::box_faces({4, 0, 0}, {5, 1, 1})) s.faces.push_back(f);
    s.components = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    ProxfindHost host;
    ASSERT_TRUE(host.ok());
    s.start(host);
    const auto none = s.search(host, 0, 1, 2);
    EXPECT_EQ(none.status, 0.0);
    EXPECT_TRUE(none.pairs.empty());
    const auto all = s.search(host, 1, 1, 2);
    EXPECT_EQ(all.status, 0.0);
    ASSERT_EQ(all.pairs.size(), 36u);
    for (int k = 0; k < 36; ++k) EXPECT_EQ(all.pairs[k], (oracle::Pair{1 + k / 6, 7 + k % 6, 0})) << k;
}

TEST_P(HostEngines, SelfContactOrderAndTouchingFaces) {
    // A cube whose top face is pushed down through the middle: the top and
    // bottom faces are far apart, the side faces meet along their edges.
    Scene s;
    s.faces = hostmodel::box_faces({0, 0, 0}, {1, 1, 1});
    // A seventh face crossing the bottom one.
    s.faces.push_back(hostmodel::moved(rectangle(0, 0, 0, 0.5, 0.5), {1, 0, 0, 0, 0, -1, 0, 1, 0}, {0.3, 0.4, -0.2}));
    s.components = {{1, 2, 3, 4, 5, 6, 7}};
    ProxfindHost host;
    ASSERT_TRUE(host.ok());
    s.start(host);
    const auto listed = s.search(host, 1, 1, 1);
    ASSERT_EQ(listed.status, 0.0);
    ASSERT_EQ(listed.pairs.size(), 49u);
    for (int k = 0; k < 49; ++k) {
        const int j1 = k / 7, j2 = k % 7;
        EXPECT_EQ(listed.pairs[k].f1, j1 + 1);
        EXPECT_EQ(listed.pairs[k].f2, j2 + 1);
        if (j2 <= j1) {
            EXPECT_EQ(listed.pairs[k].flag, 0) << j1 + 1 << "-" << j2 + 1;
        }
    }
    // The crossing face touches the bottom (1) only, and neighbouring faces
    // at right angles are apart: the near list is exactly the touching pair.
    const auto near = s.search(host, 0, 1, 1);
    ASSERT_EQ(near.status, 0.0);
    EXPECT_EQ(near.pairs, (std::vector<oracle::Pair>{{1, 7, 0}}));
    EXPECT_EQ(listed.pairs[6].flag, 1);
}

TEST_P(HostEngines, ShellAgainstSolidAtARightAngle) {
    // A solid cube and a shell plate standing upright just off its top face.
    Scene s;
    s.faces = hostmodel::box_faces({0, 0, 0}, {1, 1, 1});
    Face plate = hostmodel::moved(rectangle(0, 0, 0, 1, 1), {1, 0, 0, 0, 0, -1, 0, 1, 0}, {0, 0.5, 1.001});
    plate.thickness = 0.1;
    Face lying = rectangle(0, 0, 1.01, 1, 1);  // and one lying flat over it, for contrast
    lying.thickness = 0.1;
    s.faces.push_back(plate);
    s.faces.push_back(lying);
    s.components = {{1, 2, 3, 4, 5, 6}, {7, 8}};
    ProxfindHost host;
    ASSERT_TRUE(host.ok());
    s.start(host);
    const auto r = s.search(host, 1, 1, 2);
    ASSERT_EQ(r.status, 0.0);
    ASSERT_EQ(r.pairs.size(), 12u);
    EXPECT_EQ(r.pairs[2], (oracle::Pair{2, 7, 0}));  // top face and upright plate: cos = 0, apart
    EXPECT_EQ(r.pairs[3], (oracle::Pair{2, 8, 1}));  // top face and lying plate: near
}

TEST_P(HostEngines, FacingSolidFacesNearWhileTheGapIsSmall) {
    // Face A: the unit square at z = 0, normal +z. Face B: a square tilted
    // so that cos(nA, nB) = -0.71, its nearest edge past A's edge at x = 1
    // by 0.01 and `depth` below A's plane.
    const double c = -0.71, s_ = std::sqrt(1 - c * c);
    const std::array<double, 3> e2{-c, 0, -s_};  // down the tilted square, away from A
    auto tilted = [&](double depth) {
        Face f;
        const std::array<double, 3> v{1.01, 0.0, -depth};
        for (const auto& [b, y] : {std::pair{0.0, 0.0}, {0.0, 1.0}, {0.5, 1.0}, {0.5, 0.0}})
            f.xyz.insert(f.xyz.end(), {v[0] + b * e2[0], y, v[2] + b * e2[2]});
        f.tri = {0, 2, 3, 0, 1, 2};  // normal (-0.704, 0, -0.71), facing A
        return f;
    };
    // The solid tolerance is 0.025 of the larger size (sqrt 2 for A), the
    // near distance a fifth of it: 0.00707.
    for (const auto& [depth, near] : {std::pair{0.0, 1}, {0.007, 1}, {0.0072, 0}}) {
        Scene s;
        s.faces = {rectangle(0, 0, 0, 1, 1), tilted(depth)};
        s.components = {{1}, {2}};
        ProxfindHost host;
        ASSERT_TRUE(host.ok());
        s.start(host);
        const auto r = s.search(host, 1, 1, 2);
        ASSERT_EQ(r.status, 0.0);
        ASSERT_EQ(r.pairs.size(), 1u);
        EXPECT_EQ(r.pairs[0].flag, near) << "depth " << depth;
    }
}

TEST_P(HostEngines, ResetsWithComponentsLeftOutOfACycle) {
    Scene s;
    // Face 2 faces face 1 from 0.01 above it; face 3 lies far off.
    s.faces = {rectangle(0, 0, 0, 1, 1), hostmodel::moved(rectangle(0, 0, 0, 1, 1), {1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 1, 0.01}),
               rectangle(5, 0, 0, 1, 1)};
    s.components = {{1}, {2}, {3}};
    ProxfindHost host;
    ASSERT_TRUE(host.ok());
    s.start(host);
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_EQ(host.Init(), 0.0) << "cycle " << cycle;
        // Only components 1 and 2 take coordinates; 3 is left out.
        ASSERT_EQ(host.reload(pack(1, {1}, s.faces), pack(2, {2}, s.faces)), 0.0);
        const auto r = s.search(host, 0, 1, 2);
        ASSERT_EQ(r.status, 0.0);
        EXPECT_EQ(r.pairs.size(), 1u);
    }
    EXPECT_EQ(host.Init(), 0.0);
    EXPECT_EQ(host.Init(), 0.0);
    // Searching a component that took no coordinates in this cycle fails:
    // its face has no engine set.
    ASSERT_EQ(host.reload(pack(1, {1}, s.faces), pack(1, {1}, s.faces)), 0.0);
    EXPECT_EQ(s.search(host, 1, 1, 3).status, 0.0);  // boxes apart: no engine needed
    EXPECT_EQ(s.search(host, 1, 2, 1).status, 1.0);
}

// Many search cycles on a deforming scene: the answers repeat, and under
// the address sanitizer the run leaks nothing.
TEST_P(HostEngines, RepeatedCyclesGiveTheSameAnswers) {
    oracle::Model m = random_model(5);
    oracle::Model d = m;
    deform(d);
    {
        ProxfindHost host;
        ASSERT_TRUE(host.ok());
        ASSERT_EQ(host.SetUp(), 0.0);
        ASSERT_EQ(host.parms(5, static_cast<int>(m.loaded.size()), 4), 0.0);
        ASSERT_EQ(host.input(packed(m, 1), packed(m, 2)), 0.0);
        ASSERT_EQ(host.input(packed(m, 3), packed(m, 4)), 0.0);
        ASSERT_EQ(host.input(packed(m, 5), packed(m, 5)), 0.0);
        std::vector<oracle::Pair> first[2];
        for (int cycle = 0; cycle < 30; ++cycle) {
            const oracle::Model& now = cycle % 2 ? d : m;
            ASSERT_EQ(host.Init(), 0.0);
            std::vector<oracle::Pair> all;
            for (int c1 = 1; c1 <= 5; ++c1)
                for (int c2 = c1; c2 <= 5; ++c2) {
                    ASSERT_EQ(host.reload(packed(now, c1), packed(now, c2)), 0.0);
                    const auto r = host.contact(1, c1, c2, 4, 4);
                    ASSERT_EQ(r.status, 0.0);
                    all.insert(all.end(), r.pairs.begin(), r.pairs.end());
                }
            if (cycle < 2)
                first[cycle] = all;
            else
                ASSERT_EQ(all, first[cycle % 2]) << "cycle " << cycle;
        }
        // Set-up and counts again replace what was there.
        ASSERT_EQ(host.SetUp(), 0.0);
        ASSERT_EQ(host.parms(5, static_cast<int>(m.loaded.size()), 4), 0.0);
        ASSERT_EQ(host.parms(5, static_cast<int>(m.loaded.size()), 4), 0.0);
        ASSERT_EQ(host.input(packed(m, 1), packed(m, 2)), 0.0);
        EXPECT_EQ(host.contact(0, 1, 2, 4, 4).status, 0.0);
    }
    EXPECT_FALSE(ProxfindHost::library_loaded());
}

INSTANTIATE_TEST_SUITE_P(Engines, HostEngines, ::testing::Values(Engine::Nearcol, Engine::Cdm),
                         [](const auto& info) { return std::string(engine_name(info.param)); });

// Two meshed boxes in the three ways two solids can lie: passing through each
// other, touching, and a small gap apart. The box B of side 2 reaches one mesh
// row (0.5) into A = [0, 2]^3 and half a box side beyond it in y and z, so
// that their faces cross exactly along mesh lines of both; a second crossing
// puts the lines a quarter row off. Every list is held against the
// brute-force oracle and against the Flexible Collision Library.
TEST_P(HostEngines, CrossingTouchingAndSeparatedMeshes) {
    struct Case {
        const char* name;
        std::array<double, 3> lo;  // B's low corner; B's side is 2
        std::vector<oracle::Pair> near;  // mode 0, when known by construction
    };
    // Faces: 1 -z, 2 +z, 3 -y, 4 +y, 5 -x, 6 +x of A, then the same of B (7..12).
    const std::vector<oracle::Pair> crossing = {{2, 9, 0}, {2, 11, 0}, {4, 7, 0}, {4, 11, 0}, {6, 7, 0}, {6, 9, 0}};
    const Case cases[] = {
        {"crossing along mesh lines", {1.5, 0.5, 0.5}, crossing},
        {"crossing between mesh lines", {1.75, 0.75, 0.75}, crossing},
        {"touching face to face", {2, 0.5, 0.5}, {{6, 11, 0}}},
        // Edge against edge: the faces meeting there lie in one plane, facing.
        {"touching along an edge", {2, 2, 0.5}, {{4, 9, 0}, {6, 11, 0}}},
        {"a gap of 0.05", {2.05, 0.5, 0.5}, {{6, 11, 0}}},
        {"far apart", {2.5, 0.5, 0.5}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        oracle::Model m;
        for (const auto& f : hostmodel::box_faces({0, 0, 0}, {2, 2, 2}, 0.5)) m.loaded.push_back(f);
        for (const auto& f : hostmodel::box_faces(c.lo, {c.lo[0] + 2, c.lo[1] + 2, c.lo[2] + 2}, 0.5))
            m.loaded.push_back(f);
        m.current = m.loaded;
        m.components = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
        ProxfindHost host;
        ASSERT_TRUE(host.ok());
        ASSERT_EQ(host.SetUp(), 0.0);
        ASSERT_EQ(host.parms(2, 12, 6), 0.0);
        ASSERT_EQ(host.input(packed(m, 1), packed(m, 2)), 0.0);
        oracle::Search brute(m), fcl(m, oracle::Geometry::Fcl);
        for (int mode : {0, 1, 2}) {
            const auto found = host.contact(mode, 1, 2, 6, 6);
            EXPECT_EQ(found.status, 0.0) << "mode " << mode;
            EXPECT_EQ(found.pairs, brute.expected(mode, 1, 2)) << "mode " << mode << ", brute force";
            EXPECT_EQ(found.pairs, fcl.expected(mode, 1, 2)) << "mode " << mode << ", FCL";
            if (mode == 0) {
                EXPECT_EQ(found.pairs, c.near);
            }
        }
    }
}
