// The three-dimensional material updates: the elastic-plastic tangents
// against their closed forms (the uniaxial compliance of the von Mises
// tangent is 1/Et; a Drucker-Prager tangent keeps the stress on the cone),
// the Drucker-Prager yield function, the secant nonlinear elastic update,
// and whole analyses of a tetrahedron bar run by NOLVA against the closed
// forms of uniaxial tension with hardening, confined compression of a
// perfectly plastic von Mises material and uniaxial Drucker-Prager flow; a
// truss and a brick bar unloaded from the plastic range in one step.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "solid_model.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/material_updates_3d.h"
#include "solver/elements/continuum/solid_element.h"
#include "solver/materials/material_records.h"
#include "solver/materials/plasticity_support.h"
#include "solver/materials/stress_deviators.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

using namespace solver;
using namespace solver::elements;

namespace {

using Mat6 = std::array<double, 36>;
double at(const Mat6& D, int i, int j) { return D[static_cast<std::size_t>(i + 6 * j)]; }

class MaterialUpdates : public soltest::SolidFixture {
protected:
    // Plastic properties of the point at a constant temperature.
    void properties(double E, double nu, double yield, double Et) {
        std::array<double, 4> p{E, yield, Et, nu};
        materials::PLAS_TEMP_INIT(p);
        materials::PLAS_TEMP_RATES(p, p, 0, 0);
        materials::PLAS_PROPS_AT_TEMP(p, 0, 0);
        materials::PLAS_TEMP_STATE.sigma_y = yield;
        driver::STEP_RESET.shape_factor = 1.0;
        driver::STEP_RESET.TRESCA_SWITCH = 0;
        ELEM_SHAPE_TABLES.HARDENING_KIND = 0;
        materials::MATL_CURVE_WORK.n = 0;
    }
};

} // namespace

// At a uniaxial stress on the yield surface the von Mises tangent, inverted,
// gives the uniaxial compliance 1/Et and the lateral ratio nu/E + (1/Et -
// 1/E)/2 (plastic flow keeps the volume); unloading gives the elastic
// matrix; mode 1 is the isotropic elastic matrix.
TEST_F(MaterialUpdates, VonMisesTangentHasTheUniaxialModuli) {
    const double E = 200000, nu = 0.3, sy = 250, Et = 20000;
    properties(E, nu, sy, Et);
    auto& kw = SHARED_KERNEL_WORK;
    kw.stress = {sy, 0, 0, 0, 0, 0};
    EP_TANGENT_3D(1);
    const Mat6 elastic = kw.tangent;
    const double G = E / (2 * (1 + nu)), lambda = E * nu / ((1 + nu) * (1 - 2 * nu));
    EXPECT_NEAR(at(elastic, 0, 0), lambda + 2 * G, 1e-6);
    EXPECT_NEAR(at(elastic, 1, 0), lambda, 1e-6);
    EXPECT_NEAR(at(elastic, 4, 4), G, 1e-6);

    PLASTIC_POINT_WORK.de = {1e-4, -5e-5, -5e-5, 0, 0, 0};  // loading
    EP_TANGENT_3D(2);
    Mat6 C = kw.tangent;
    ASSERT_TRUE(materials::MATINV_INPLACE(C, 6, 6));
    EXPECT_NEAR(at(C, 0, 0), 1 / Et, 1e-12);
    EXPECT_NEAR(at(C, 1, 0), -nu / E - 0.5 * (1 / Et - 1 / E), 1e-12);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) EXPECT_NEAR(at(kw.tangent, i, j), at(kw.tangent, j, i), 1e-6);

    PLASTIC_POINT_WORK.de = {-1e-4, 5e-5, 5e-5, 0, 0, 0};  // unloading
    EP_TANGENT_3D(2);
    for (std::size_t i = 0; i < 36; ++i) EXPECT_NEAR(kw.tangent[i], elastic[i], 1e-6) << i;
}

// The Drucker-Prager function of a hydrostatic stress p is 3 alpha p - k;
// the tangent moves a stress on the cone along the cone (the gradient of f
// is orthogonal to D dEps for every dEps), and at J2 = 0 it is the elastic
// matrix less K (1, 1, 1, 0, 0, 0)(1, 1, 1, 0, 0, 0).
TEST_F(MaterialUpdates, DruckerPragerFunctionAndTangent) {
    const double alpha = 0.2, k = 80;
    const std::array<double, 6> zero{};
    std::array<double, 6> s{};
    double mean = 0, root = 0, f = 0;
    EQUIV_DP_3D(std::array<double, 6>{50, 50, 50, 0, 0, 0}, zero, 0, alpha, k, s, mean, root, f);
    EXPECT_DOUBLE_EQ(f, 3 * alpha * 50 - k);
    EXPECT_DOUBLE_EQ(root, 0.0);
    EQUIV_DP_3D(std::array<double, 6>{10, 0, 0, 0, 0, 4}, zero, 0, alpha, k, s, mean, root, f);
    EXPECT_NEAR(root, std::sqrt((100.0 / 3) + 16), 1e-12);

    ELEM_SHAPE_TABLES.HARDENING_KIND = 0;
    SOLID_ELEM_WORK.dp_alpha = alpha;
    auto& w = PLASTIC_POINT_WORK;
    w.back.fill(0.0);
    w.G = 76923.0, w.K = 166667.0;
    auto& kw = SHARED_KERNEL_WORK;
    kw.stress = {60, -20, 5, 12, -7, 30};
    DRUCKER_3D_TANGENT();
    EQUIV_DP_3D(kw.stress, zero, 0, alpha, k, s, mean, root, f);
    std::array<double, 6> a{};
    for (int i = 0; i < 3; ++i) a[static_cast<std::size_t>(i)] = alpha + s[static_cast<std::size_t>(i)] / (2 * root);
    for (int i = 3; i < 6; ++i) a[static_cast<std::size_t>(i)] = s[static_cast<std::size_t>(i)] / root;
    const std::array<std::array<double, 6>, 3> increments = {{{1e-4, 0, 0, 0, 0, 0}, {0, 0, 0, 2e-4, 0, 0}, {3e-5, -1e-4, 2e-5, 0, 5e-5, -4e-5}}};
    for (const auto& de : increments) {
        double df = 0, scale = 0;
        for (int i = 0; i < 6; ++i) {
            double ds = 0;
            for (int j = 0; j < 6; ++j) ds += at(kw.tangent, i, j) * de[static_cast<std::size_t>(j)];
            df += a[static_cast<std::size_t>(i)] * ds;
            scale += std::abs(ds);
        }
        EXPECT_NEAR(df, 0.0, 1e-9 * scale);
    }
    kw.stress = {30, 30, 30, 0, 0, 0};
    DRUCKER_3D_TANGENT();
    const double G = w.G, K = w.K;
    EXPECT_NEAR(at(kw.tangent, 0, 0), K + 4 * G / 3 - K, 1e-6);
    EXPECT_NEAR(at(kw.tangent, 0, 1), K - 2 * G / 3 - K, 1e-6);
    EXPECT_NEAR(at(kw.tangent, 3, 3), G, 1e-6);
}

// The secant nonlinear elastic update on a curve that is linear to 0.001
// (modulus 200000) and then stiffens less (slope 100000): in the first
// segment the stress is Hooke's; in pure shear beyond it the stress follows
// the secant modulus of the curve at the equivalent strain, and the tangent
// is the derivative of that stress (checked by a central difference).
TEST_F(MaterialUpdates, NonlinearElasticSecantAndTangent) {
    auto& curve = materials::MATL_CURVE_WORK;
    curve = {};
    const std::array<double, 5> x{-0.002, -0.001, 0.0, 0.001, 0.002}, y{-300, -200, 0, 200, 300};
    curve.m = 5;
    for (std::size_t i = 0; i < 5; ++i) curve.x[i] = x[i], curve.y[i] = y[i];
    curve.CURVE_DIRECT_FLAG = 1;
    const double nu = 0.25, E = 200000;
    auto& kw = SHARED_KERNEL_WORK;
    kw.strain = {4e-4, -1e-4, -1e-4, 0, 0, 0};
    NLELASTIC_3D(nu);
    const double c = E / ((1 + nu) * (1 - 2 * nu));
    EXPECT_NEAR(kw.stress[0], c * ((1 - nu) * 4e-4 + nu * -2e-4), 1e-6);
    EXPECT_NEAR(kw.stress[1], c * ((1 - nu) * -1e-4 + nu * 3e-4), 1e-6);

    const auto shear_stress = [&](double gamma) {
        kw.strain = {0, 0, 0, gamma, 0, 0};
        NLELASTIC_3D(nu);
        return kw.stress[3];
    };
    const double gamma = 0.0015 * std::sqrt(2 * (1 + nu));  // equivalent strain 0.0015
    const double tau = shear_stress(gamma);
    EXPECT_NEAR(POINT_ARRAYS.point_eff_total, 0.0015, 1e-12);
    EXPECT_NEAR(tau, 250.0 / 0.0015 * gamma / (2 * (1 + nu)), 1e-6);
    const double tangent = at(kw.tangent, 3, 3);
    const double h = 1e-7;
    EXPECT_NEAR(tangent, (shear_stress(gamma + h) - shear_stress(gamma - h)) / (2 * h), 1e-3);

    kw.strain.fill(0.0);
    NLELASTIC_3D(nu);
    for (double v : kw.stress) EXPECT_EQ(v, 0.0);
    EXPECT_NEAR(at(kw.tangent, 3, 3), E / (2 * (1 + nu)), 1e-6);
}

namespace {

// A 2 x 1 x 1 bar of 4-node tetrahedra on the three symmetry planes x = 0,
// y = 0, z = 0, run by NOLVA in one step. The end x = 2 is pulled by the
// force `force` (the consistent load of a uniform traction), or moved by
// `end_displacement`; `confined` holds the faces y = 1 and z = 1 as well.
struct BarRun {
    std::string material;        // the "material" statement's properties
    std::string extra;           // further statements (".MAT" words)
    std::int32_t option = 1;     // the group's material option
    double force = 0, end_displacement = 0;
    bool confined = false;
    int steps = 1;               // equal load steps (the load ramps to its full value at time 1)
};

class PlasticBar : public testsupport::InTempDir {
protected:
    struct Result {
        std::map<int, std::array<double, 3>> disp;
        std::array<double, 6> centre{};  // centre stress of element 1
        std::string out;
    };
    static int label(int i, int j, int k) { return 1 + i + 3 * j + 6 * k; }
    Result run(const BarRun& b) {
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment " << 1.0 / b.steps << "\ncontrol iteration_limit 30\n"
             "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
             "control step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n"
             "fields .MAT 520\nfields .ITC 600\n"
          << "group 1 98 0 0 0 0 " << b.option << "\nmaterial 1 " << b.material << '\n' << b.extra;
        for (int k = 0; k <= 1; ++k)
            for (int j = 0; j <= 1; ++j)
                for (int i = 0; i <= 2; ++i) m << "node " << label(i, j, k) << ' ' << i << ' ' << j << ' ' << k << '\n';
        const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        int element = 0;
        for (int i = 0; i < 2; ++i)
            for (const auto& p : perms) {
                std::array<int, 3> at{i, 0, 0};
                std::vector<std::array<int, 3>> v{at};
                for (int s = 0; s < 3; ++s) {
                    ++at[static_cast<std::size_t>(p[s])];
                    v.push_back(at);
                }
                if (((p[0] > p[1]) + (p[0] > p[2]) + (p[1] > p[2])) % 2 == 1) std::swap(v[1], v[2]);
                m << "element " << ++element << " 1 1 0";
                for (const auto& q : v) m << ' ' << label(q[0], q[1], q[2]);
                m << '\n';
            }
        for (int k = 0; k <= 1; ++k)
            for (int j = 0; j <= 1; ++j)
                for (int i = 0; i <= 2; ++i) {
                    int code = (i == 0 ? 1 : 0) + (j == 0 || (b.confined && j == 1) ? 10 : 0) +
                               (k == 0 || (b.confined && k == 1) ? 100 : 0);
                    if (i == 2 && b.end_displacement != 0) {
                        m << "restraint " << label(i, j, k) << ' ' << code + 1 << ' ' << b.end_displacement << " 0 0 0 0 0\n";
                    } else if (code != 0) {
                        m << "restraint " << label(i, j, k) << ' ' << code << '\n';
                    }
                }
        if (b.force != 0) {
            std::map<int, double> load;
            for (const auto& tri : {std::array<std::array<int, 2>, 3>{{{0, 0}, {1, 0}, {1, 1}}},
                                    std::array<std::array<int, 2>, 3>{{{0, 0}, {0, 1}, {1, 1}}}})
                for (const auto& q : tri) load[label(2, q[0], q[1])] += b.force * 0.5 / 3;
            for (const auto& [node, f] : load) m << "force " << node << " 1 " << f << '\n';
        }
        write_file("bar.model", m.str());
        testsupport::ProgramOptions o;
        o.cwd = dir();
        o.env = {{"TARNVALE_MEMORY_CAP_MB", "64"}};
        Result r;
        auto p = testsupport::run_program("make-model", {(dir() / "bar.model").string(), "bar"}, o);
        EXPECT_EQ(p.exit_code, 0) << p.err;
        p = testsupport::run_program("NOLVA", {"-batch", "bar"}, o);
        EXPECT_EQ(p.exit_code, 1) << p.err;
        EXPECT_EQ(p.err, "");
        r.out = read_file("bar.OUT");
        for (int node = 1; node <= 12; ++node) {
            std::ostringstream key;
            key << '\n' << std::setw(7) << node << ' ';
            const auto at = r.out.find(key.str(), r.out.rfind(" D i s p l a c e m e n t s"));
            if (at == std::string::npos) continue;
            std::istringstream row(r.out.substr(at + 1, 90));
            int n = 0;
            auto& d = r.disp[node];
            row >> n >> d[0] >> d[1] >> d[2];
        }
        // The centre row of element 1: with the point states (built-in
        // plasticity) or without (the nodal tables of user materials).
        std::size_t centre = r.out.find("     Center Plastic "), skip = 20;
        if (centre == std::string::npos) centre = r.out.find("\n         Center  "), skip = 18;
        if (centre != std::string::npos) {
            std::istringstream row(r.out.substr(centre + skip, 80));
            for (auto& v : r.centre) row >> v;
        }
        return r;
    }
};

} // namespace

// Uniaxial tension past the yield stress with linear hardening: the strain
// is sy/E + (sigma - sy)/Et, the lateral strain -nu sigma/E - ep/2, for
// isotropic hardening and for kinematic hardening with the pure kinematic
// share (1) and a mixed share (0.5), and for the user-defined von Mises
// models 103 (isotropic) and 104 (kinematic), which under monotonic loading
// all give the same response.
TEST_F(PlasticBar, UniaxialTensionWithHardening) {
    const double E = 200000, nu = 0.3, sy = 250, Et = 20000, sigma = 300, L = 2;
    const double eps = sy / E + (sigma - sy) / Et, ep = eps - sigma / E, lateral = -nu * sigma / E - ep / 2;
    struct Case {
        const char* name;
        std::int32_t option;
        const char* share;
    } cases[] = {{"isotropic", 1, ""},
                 {"kinematic", 2, "word .MAT 1 473 1.0\n"},
                 {"mixed", 2, "word .MAT 1 473 0.5\n"},
                 {"user model 103", 103, ""},
                 {"user model 104", 104, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run({"ex=200000.0 nuxy=0.3 slot26=250.0 slot27=20000.0", c.share, c.option, sigma, 0, false});
        ASSERT_EQ(r.disp.size(), 12u) << r.out;
        for (int j = 0; j <= 1; ++j)
            for (int k = 0; k <= 1; ++k) {
                const auto& d = r.disp.at(label(2, j, k));
                EXPECT_NEAR(d[0], eps * L, 2e-7);
                EXPECT_NEAR(d[1], lateral * j, 2e-7);
                EXPECT_NEAR(d[2], lateral * k, 2e-7);
            }
        EXPECT_NEAR(r.centre[0], sigma, 0.05) << r.out;
    }
}

// The same bar loaded in four steps ends where one step takes it: below
// the yield stress the strain is sigma/E, past it sy/E + (sigma - sy)/Et
// (monotonic loading; every step starts from the state the last one left).
TEST_F(PlasticBar, LoadStepsReachTheSameState) {
    const double E = 200000, sy = 250, Et = 20000, L = 2;
    for (const double sigma : {200.0, 300.0}) {
        SCOPED_TRACE(sigma);
        const double eps = sigma <= sy ? sigma / E : sy / E + (sigma - sy) / Et;
        BarRun b{"ex=200000.0 nuxy=0.3 slot26=250.0 slot27=20000.0", "", 1, sigma, 0, false};
        b.steps = 4;
        const auto r = run(b);
        ASSERT_EQ(r.disp.size(), 12u) << r.out;
        EXPECT_NEAR(r.disp.at(label(2, 0, 0))[0], eps * L, 2e-7) << r.out;
        if (sigma > sy) {
            EXPECT_NEAR(r.centre[0], sigma, 0.05) << r.out;
        }
    }
}

// Confined compression (lateral faces held) of a perfectly plastic von
// Mises material: the strain is uniaxial, the mean stress follows the bulk
// modulus (K eps) whatever the plastic flow, and the deviator sits on the
// surface: sigma_x = K eps - 2 sy/3, the lateral stresses K eps + sy/3.
TEST_F(PlasticBar, ConfinedCompressionKeepsTheMeanStress) {
    const double E = 200000, nu = 0.3, sy = 250, L = 2, u = -0.01;
    const double K = E / (3 * (1 - 2 * nu)), eps = u / L;
    const auto r = run({"ex=200000.0 nuxy=0.3 slot26=250.0 slot27=0.0", "", 1, 0, u, true});
    EXPECT_NEAR(r.centre[0], K * eps - 2 * sy / 3, 0.05) << r.out;
    EXPECT_NEAR(r.centre[1], K * eps + sy / 3, 0.05) << r.out;
    EXPECT_NEAR(r.centre[2], K * eps + sy / 3, 0.05) << r.out;
}

// Uniaxial tension of a perfectly plastic Drucker-Prager material (friction
// angle 30 degrees, cohesion 100) far past yield under a moved end: the
// stress stays on the cone at sigma_t = k / (alpha + 1/sqrt 3) with the
// group's k and alpha, and the lateral strain has the dilatant plastic part
// of associated flow, a_y/a_x of the axial plastic strain (a = alpha 1 +
// s / (2 sqrt J2)).
TEST_F(PlasticBar, UniaxialDruckerPragerFlow) {
    const double E = 200000, nu = 0.3, L = 2, u = 0.01;
    const double phi = 30 / 57.29578;
    const double k = DP_CONSTANTS(phi, 100.0, 0, 1), alpha = DP_CONSTANTS(phi, 100.0, 0, 2);
    const double st = k / (alpha + 1 / std::sqrt(3.0));
    const double eps = u / L, epx = eps - st / E;
    const double ax = alpha + 1 / std::sqrt(3.0), ay = alpha - 0.5 / std::sqrt(3.0);
    const double lateral = -nu * st / E + epx * ay / ax;
    const auto r = run({"ex=200000.0 nuxy=0.3", "word .MAT 1 58 30.0\nword .MAT 1 61 100.0\n", 5, 0, u, false});
    EXPECT_NE(r.out.find("Material Model ..... = Elasto-Plastic (Drucker-Prager)"), std::string::npos);
    EXPECT_NEAR(r.centre[0], st, 0.05) << r.out;
    EXPECT_NEAR(r.centre[1], 0.0, 0.05);
    ASSERT_EQ(r.disp.size(), 12u) << r.out;
    EXPECT_NEAR(r.disp.at(label(2, 1, 0))[1], lateral, 2e-7);
    EXPECT_NEAR(r.disp.at(label(2, 0, 1))[2], lateral, 2e-7);
}

namespace {

// Every displacement table of a report: node -> the six values, in the
// order the tables are printed (one per printed step).
std::vector<std::map<int, std::array<double, 6>>> displacement_tables(const std::string& out) {
    std::vector<std::map<int, std::array<double, 6>>> tables;
    const std::string title = " D i s p l a c e m e n t s";
    for (std::size_t at = out.find(title); at != std::string::npos; at = out.find(title, at + 1)) {
        auto& table = tables.emplace_back();
        std::istringstream in(out.substr(at));
        std::string line;
        std::getline(in, line);
        bool rows = false;
        while (std::getline(in, line)) {
            std::istringstream row(line);
            int node = 0;
            std::array<double, 6> v{};
            if (row >> node >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5]) {
                table[node] = v;
                rows = true;
            } else if (rows) {
                break;
            }
        }
    }
    return tables;
}

class UnloadingBar : public testsupport::InTempDir {};

} // namespace

// A bilinear von Mises bar (E = 200000, yield 200, Et = E / 10, isotropic
// hardening) pulled to 250 in one step and unloaded in the next one, again in
// one step: to 100 (a fall of 150, elastic), or to -300 (past the reverse
// yield stress -250). Closed form of the axial strain: eps1 = 200 / E + 50 /
// Et; eps2 = eps1 - 150 / E, or eps1 - 500 / E - 50 / Et. Both the truss and
// the brick converge with the stiffness re-formed in every iteration or
// updated by BFGS; the output interval 1 prints both steps.
TEST_F(UnloadingBar, BilinearBarUnloadedInOneStepConverges) {
    const double E = 200000, Et = 20000, eps1 = 200 / E + 50 / Et;
    struct Case {
        const char* element;
        double L;         // bar length
        int tip_node;     // a node of the loaded end
        int method;       // iteration method
        double sigma2;    // stress after the second step
        double eps2;      // its strain
    } cases[] = {{"truss", 1000, 2, 2, 100, eps1 - 150 / E},
                 {"truss", 1000, 2, 2, -300, eps1 - 500 / E - 50 / Et},
                 {"truss", 1000, 2, 3, 100, eps1 - 150 / E},
                 {"brick", 10, 2, 2, 100, eps1 - 150 / E},
                 {"brick", 10, 2, 2, -300, eps1 - 500 / E - 50 / Et},
                 {"brick", 10, 2, 3, 100, eps1 - 150 / E}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.element) + ", method " + std::to_string(c.method) + ", to " +
                     std::to_string(c.sigma2));
        std::ostringstream m;
        m << "control end_time 2.0\ncontrol input_increment 1.0\ncontrol iteration_limit 30\n"
          << "control ITERATION_METHOD " << c.method << "\ncontrol reform_interval 1\n"
          << "control equilibrium_interval 1\ncontrol SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n"
          << "control output_interval 1\n"
          << "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=20000.0\n";
        if (std::string(c.element) == "truss") {
            m << "group 1 8 0 0 0 0 1 0 0 0\nreal 1 1 1.0\nnode 1 0 0 0\nnode 2 1000 0 0\nelement 1 1 1 1 1 2\n"
              << "restraint 1 111\nrestraint 2 110\nforce 2 1 1.0\n";
        } else {
            m << "group 1 45 0 0 0 0 1 0 0 0\nbrick 1 1  1 1 0  0.0 0.0 0.0  10.0 1.0 1.0  1 1 1\n"
              << "restrain-plane x 0.0 1\nrestrain-plane y 0.0 10\nrestrain-plane z 0.0 100\n"
              << "force 2 1 0.25\nforce 4 1 0.25\nforce 6 1 0.25\nforce 8 1 0.25\n";
        }
        m << "curve 1 0.0 0.0 1.0 250.0 2.0 " << c.sigma2 << "\n";
        const auto run = testsupport::run_solver_on_model(dir(), "bar", m.str());
        ASSERT_EQ(run.make.exit_code, 0) << run.make.err;
        EXPECT_EQ(run.solver.exit_code, 1);
        EXPECT_EQ(run.solver.err, "") << run.report;
        const auto tables = displacement_tables(run.report);
        ASSERT_EQ(tables.size(), 2u) << run.report;
        ASSERT_TRUE(tables[0].count(c.tip_node) && tables[1].count(c.tip_node)) << run.report;
        EXPECT_NEAR(tables[0].at(c.tip_node)[0], eps1 * c.L, 2e-3 * eps1 * c.L);
        EXPECT_NEAR(tables[1].at(c.tip_node)[0], c.eps2 * c.L, 2e-3 * std::abs(c.eps2) * c.L);
    }
}
