// A cantilever of hexahedra under a tip shear load against beam theory:
// the tip deflection (bending plus shear), the root reactions, and the
// bending stresses at the integration points of the stress pass.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "solid_model.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"

using namespace solver;
using namespace solver::elements;

namespace {

constexpr double L = 10.0, W = 1.0, H = 1.0, E = 1000.0, P = 1.0;

// Timoshenko beam: bending P L^3 / 3EI plus shear P L / (kappa G A), nu = 0.
double beam_tip_deflection() {
    const double I = W * H * H * H / 12, G = E / 2, kappa = 5.0 / 6.0;
    return P * L * L * L / (3 * E * I) + P * L / (kappa * G * W * H);
}

class Cantilever : public soltest::SolidFixture {
protected:
    struct Result {
        double tip = 0;          // mean z displacement of the tip face
        double reaction_z = 0;   // sum of the root reactions in z
        std::vector<double> u;
    };

    std::int32_t node_at(double x, double y, double z) const {
        for (std::size_t n = 0; n < nodes_.size(); ++n)
            if (std::abs(nodes_[n].x - x) < 1e-9 && std::abs(nodes_[n].y - y) < 1e-9 && std::abs(nodes_[n].z - z) < 1e-9)
                return static_cast<std::int32_t>(n + 1);
        return 0;
    }

    // Builds and solves the cantilever: nx x ny x nz elements of the given
    // node count and integration option, root fixed, a uniform shear
    // traction -P / (W H) on the tip face as consistent nodal loads.
    Result run(int nodes_per_element, int option, int nx, int ny, int nz) {
        set_group(1, {0, option});
        set_material(1, {E, 0.0});
        brick(L, W, H, nx, ny, nz, nodes_per_element);
        build();
        auto system = pass(1);
        for (auto& v : system.f) v = 0;
        // Consistent loads of the tip face, patch by patch.
        const double dy = W / ny, dz = H / nz, traction = -P / (W * H), area = dy * dz;
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                const double y0 = j * dy, z0 = k * dz;
                const double corner_share = nodes_per_element == 20 ? -1.0 / 12 : 0.25;
                for (const auto& [a, b] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                    const std::int32_t n = node_at(L, y0 + a * dy, z0 + b * dz);
                    system.f[static_cast<std::size_t>(eq(n, 3) - 1)] += corner_share * traction * area;
                }
                if (nodes_per_element == 20)
                    for (const auto& [a, b] : {std::pair{0.5, 0.0}, {1.0, 0.5}, {0.5, 1.0}, {0.0, 0.5}}) {
                        const std::int32_t n = node_at(L, y0 + a * dy, z0 + b * dz);
                        system.f[static_cast<std::size_t>(eq(n, 3) - 1)] += traction * area / 3;
                    }
            }
        std::vector<std::int32_t> fixed;
        std::vector<std::int32_t> tip;
        for (std::size_t n = 0; n < nodes_.size(); ++n) {
            const auto node = static_cast<std::int32_t>(n + 1);
            if (std::abs(nodes_[n].x) < 1e-9)
                for (int d = 1; d <= 3; ++d) fixed.push_back(eq(node, d));
            if (std::abs(nodes_[n].x - L) < 1e-9) tip.push_back(node);
        }
        Result r;
        r.u = solve(system, fixed);
        for (const auto n : tip) r.tip += r.u[static_cast<std::size_t>(eq(n, 3) - 1)];
        r.tip /= static_cast<double>(tip.size());
        // Reactions: K u - f at the fixed equations.
        for (const auto e : fixed) {
            if ((e - 1) % 3 != 2) continue;
            double s = -system.f[static_cast<std::size_t>(e - 1)];
            for (std::int32_t j = 0; j < system.n; ++j) s += system.at(e - 1, j) * r.u[static_cast<std::size_t>(j)];
            r.reaction_z += s;
        }
        return r;
    }
};

} // namespace

TEST_F(Cantilever, TwentyNodeElementsFollowBeamTheory) {
    const Result r = run(20, 2, 5, 1, 1);
    EXPECT_NEAR(r.reaction_z, P, 1e-9);
    EXPECT_NEAR(-r.tip / beam_tip_deflection(), 1.0, 0.01);
}

TEST_F(Cantilever, HybridEightNodeElementsFollowBeamTheory) {
    // The default of an 8-node linear elastic group: the hybrid-stress
    // element, free of shear locking.
    const Result r = run(8, 0, 10, 1, 2);
    EXPECT_NEAR(r.reaction_z, P, 1e-9);
    EXPECT_NEAR(-r.tip / beam_tip_deflection(), 1.0, 0.01);
}

TEST_F(Cantilever, FullyIntegratedEightNodeElementsLockInBending) {
    // The displacement-based trilinear element is too stiff in bending; the
    // deflection approaches beam theory as the elements get shorter.
    const Result coarse = run(8, 2, 5, 1, 2);
    nodes_.clear();
    elements_.clear();
    const Result fine = run(8, 2, 20, 1, 2);
    const double exact = beam_tip_deflection();
    EXPECT_NEAR(coarse.reaction_z, P, 1e-9);
    EXPECT_LT(-coarse.tip, -fine.tip);
    EXPECT_LT(-fine.tip, exact);
    EXPECT_GT(-fine.tip / exact, 0.8);
}

TEST_F(Cantilever, BendingStressesAtTheIntegrationPoints) {
    for (const auto& [nodes, option] : {std::pair{20, 2}, std::pair{8, 0}}) {
        SCOPED_TRACE(nodes);
        nodes_.clear();
        elements_.clear();
        const Result r = run(nodes, option, 10, 1, 2);
        set_displacements(r.u);
        // The stress pass (state update only) of an element at mid-span in
        // the upper layer: sigma_xx = P (L - x) (z - H/2) / I at each point.
        const std::int32_t element = nodes == 20 ? 10 : 10;  // x in [4, 5], upper layer
        equations::PHASE_CODE = 2;
        driver::STEP_STATE.STRESS_PASS_KIND = 4;
        equations::ELEM_LOOP.HEADER_GROUP = 0;
        equations::ELEM_LOOP.current = 0;
        ASSERT_EQ(SET_EGROUP(element), 0);
        std::vector<double> none;
        equations::GROUP_DISPATCH({}, none);
        // The element's extent from its corner nodes 1 (+,+,+) and 7 (-,-,-).
        const auto& n1 = nodes_[static_cast<std::size_t>(elements_[static_cast<std::size_t>(element - 1)].nodes[0] - 1)];
        const auto& n7 = nodes_[static_cast<std::size_t>(elements_[static_cast<std::size_t>(element - 1)].nodes[6] - 1)];
        const int order = ELEM_GAUSS_WORK.n1;
        const auto& g = solid_gauss_tables();
        const double I = W * H * H * H / 12;
        int p = 0;
        double worst = 0;
        for (int i = 0; i < order; ++i)
            for (int j = 0; j < order; ++j)
                for (int k = 0; k < order; ++k, ++p) {
                    const double x = 0.5 * (n1.x + n7.x) + 0.5 * (n1.x - n7.x) * g.points[static_cast<std::size_t>(order - 1)][static_cast<std::size_t>(i)];
                    const double z = 0.5 * (n1.z + n7.z) + 0.5 * (n1.z - n7.z) * g.points[static_cast<std::size_t>(order - 1)][static_cast<std::size_t>(k)];
                    const double expected = P * (L - x) * (z - H / 2) / I;
                    worst = std::max(worst, std::abs(POINT_ARRAYS.stress[static_cast<std::size_t>(p)] - expected));
                }
        const double peak = P * L / 2 * (H / 2) / I;  // the section's extreme fibre stress
        EXPECT_LT(worst, 0.05 * peak);
        driver::STEP_STATE.STRESS_PASS_KIND = 0;
        equations::PHASE_CODE = 0;
    }
}
