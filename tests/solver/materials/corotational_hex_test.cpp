// The hybrid-stress hexahedron under large displacements: the element's turn
// from the spin of a displacement change, the displacements without the turn,
// and what the element makes of them (no stress under a rigid turn, stresses
// that turn with the element, a tangent that turns the forces).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "material_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/assumed_stress_hex.h"
#include "solver/materials/corotational_hex.h"

using namespace solver;
using namespace solver::materials;

namespace {

using Vec24 = std::array<double, 24>;
using Mat3 = std::array<double, 9>;  // by rows

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The isotropic elastic matrix (6 x 6 by columns).
std::array<double, 36> elastic(double E, double nu) {
    std::array<double, 36> D{};
    const double L = E / ((1 + nu) * (1 - 2 * nu));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) D[at(i + 6 * j)] = i == j ? (1 - nu) * L : nu * L;
    for (int i = 3; i < 6; ++i) D[at(i + 6 * i)] = E / (2 * (1 + nu));
    return D;
}

// A distorted brick in the solid element's node order, away from the origin.
Vec24 brick() {
    const double s[8][3] = {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}};
    Vec24 X{};
    for (int k = 0; k < 8; ++k) {
        X[at(3 * k)] = 1.0 * s[k][0] + 0.1 * s[k][1] * s[k][2] + 3;
        X[at(3 * k + 1)] = 0.6 * s[k][1] + 0.05 * s[k][0];
        X[at(3 * k + 2)] = 0.4 * s[k][2] - 0.04 * s[k][0] * s[k][1] + 1;
    }
    return X;
}

// Rotation (by rows) by the angle t about the axis n (normalised here).
Mat3 rotation(std::array<double, 3> n, double t) {
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double x = n[0] / l, y = n[1] / l, z = n[2] / l;
    const double c = std::cos(t), s = std::sin(t), C = 1 - c;
    return {c + x * x * C, x * y * C - z * s, x * z * C + y * s, y * x * C + z * s, c + y * y * C,
            y * z * C - x * s, z * x * C - y * s, z * y * C + x * s, c + z * z * C};
}

// R X + t node by node.
Vec24 moved(const Mat3& R, const Vec24& X, std::array<double, 3> t = {}) {
    Vec24 x{};
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i) {
            x[at(3 * k + i)] = t[at(i)];
            for (int j = 0; j < 3; ++j) x[at(3 * k + i)] += R[at(3 * i + j)] * X[at(3 * k + j)];
        }
    return x;
}

Vec24 minus(const Vec24& a, const Vec24& b) {
    Vec24 c{};
    for (int i = 0; i < 24; ++i) c[at(i)] = a[at(i)] - b[at(i)];
    return c;
}

double largest(std::span<const double> v) {
    double m = 0;
    for (const double x : v) m = std::max(m, std::abs(x));
    return m;
}

// A stretch and a shear of the brick (small strains).
Vec24 strained(const Vec24& X) {
    Vec24 x = X;
    for (int k = 0; k < 8; ++k) {
        x[at(3 * k)] += 0.01 * (X[at(3 * k)] - 3) + 0.02 * (X[at(3 * k + 2)] - 1);
        x[at(3 * k + 1)] -= 0.004 * X[at(3 * k + 1)];
    }
    return x;
}

class CorotationalHex : public mattest::MaterialFixture {
protected:
    void SetUp() override {
        MaterialFixture::SetUp();
        equations::ELEM_LOOP.current = 7;
        equations::ELEM_LOOP.STIFF_KEEP = 0;
        driver::STEP_STATE.STRESS_PASS_KIND = 0;
        driver::STEP_STATE.global_step = 3;
        driver::STEP_RESET.reason = 0;
        HYPER_PLAS_WORK.reset();
        HYPER_PLAS_WORK.missing = 0;
    }
    // The frame known at the displacements u0 with the turn R0.
    static void frame(const Mat3& R0, const Vec24& u0) {
        HYPER_PLAS_WORK.R0 = R0;
        HYPER_PLAS_WORK.u0 = u0;
    }
    struct Result {
        Vec24 f{};
        std::vector<double> K;       // full 24 x 24: the element's matrix and the initial-stress part
        std::array<double, 6> centre{};  // the stress at the element centre
    };
    // Forces, tangent and centre stress at x with displacements u.
    Result evaluate(const Vec24& x, const Vec24& u) {
        Result r;
        std::vector<double> packed(300, 0.0);
        ASSUMED_STRESS_HEX(x, D, packed, 0, 0, r.f, 1, u);
        r.K.assign(576, 0.0);
        for (int i = 1; i <= 24; ++i)
            for (int j = i; j <= 24; ++j)
                r.K[at((i - 1) * 24 + j - 1)] = r.K[at((j - 1) * 24 + i - 1)] =
                    packed[at(elements::PACKED_INDEX_B(i, j, 24) - 1)];
        SOLID_INTEGRATE(0, 0, 0, D, r.centre, 0);
        // The initial-stress stiffness of the solid element's points (its
        // 2 x 2 x 2 rule) with the element's stress there.
        const double g = 0.5773502588272095;
        for (const double a : {-g, g})
            for (const double b : {-g, g})
                for (const double c : {-g, g}) {
                    std::array<double, 9> Jinv{}, J{};
                    std::array<double, 24> dN{};
                    const double det = HEX8_JACOBIAN(a, b, c, x, Jinv, dN, J);
                    std::array<double, 6> s{};
                    SOLID_INTEGRATE(a, b, c, D, s, 0);
                    const double S[3][3] = {{s[0], s[3], s[5]}, {s[3], s[1], s[4]}, {s[5], s[4], s[2]}};
                    Vec24 dx{};
                    for (int k = 0; k < 8; ++k)
                        for (int j = 0; j < 3; ++j)
                            for (int i = 0; i < 3; ++i) dx[at(3 * k + j)] += Jinv[at(3 * j + i)] * dN[at(3 * k + i)];
                    for (int I = 0; I < 8; ++I)
                        for (int L = 0; L < 8; ++L) {
                            double v = 0;
                            for (int p = 0; p < 3; ++p)
                                for (int q = 0; q < 3; ++q) v += dx[at(3 * I + p)] * S[p][q] * dx[at(3 * L + q)];
                            for (int k = 0; k < 3; ++k) r.K[at((3 * I + k) * 24 + 3 * L + k)] += v * det;
                        }
                }
        return r;
    }
    std::array<double, 36> D = elastic(1000.0, 0.25);
};

// A rigid turn taken in one step from the unturned state: the spin of the
// half-way configuration gives the turn exactly, and the element is left
// without displacements, stress parameters or forces.
TEST_F(CorotationalHex, RigidTurnsInOneStepLeaveNoStress) {
    const auto X = brick();
    struct Case {
        std::array<double, 3> axis;
        double angle;
    } cases[] = {{{0, 0, 1}, M_PI / 2}, {{1, 0, 0}, -M_PI / 2}, {{0.3, -0.5, 0.8}, 2.5}, {{1, 1, 0}, 0.01}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        const Mat3 R = rotation(c.axis, c.angle);
        const auto x = moved(R, X, {0.4, -2, 7});
        frame({1, 0, 0, 0, 1, 0, 0, 0, 1}, {});
        const auto r = evaluate(x, minus(x, X));
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(HYPER_PLAS_WORK.R[at(i)], R[at(i)], 1e-12);
        EXPECT_LT(largest(ASSUMED_STRESS_WORK.q), 1e-12);
        EXPECT_LT(largest(ASSUMED_STRESS_WORK.beta), 1e-9);
        EXPECT_LT(largest(r.f), 1e-9);
    }
}

// A full turn in twelve rigid steps, each from the frame of the step before:
// the turn adds up exactly and nothing is strained at any step.
TEST_F(CorotationalHex, ATurnAddsUpOverSteps) {
    const auto X = brick();
    const std::array<double, 3> axis{0.2, 1, -0.3};
    Mat3 R0{1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vec24 u0{};
    for (int step = 1; step <= 12; ++step) {
        const Mat3 R = rotation(axis, step * M_PI / 6);
        const auto x = moved(R, X);
        frame(R0, u0);
        const auto r = evaluate(x, minus(x, X));
        EXPECT_LT(largest(r.f), 1e-9) << step;
        R0 = HYPER_PLAS_WORK.R;
        u0 = minus(x, X);
    }
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(R0[at(i)], i % 4 == 0 ? 1.0 : 0.0, 1e-12);
}

// A strained element turned by R (the strain taken from the reference turned
// by R): its stress is the unturned one turned, R s R^T, and its forces the
// unturned forces turned (the element is objective).
TEST_F(CorotationalHex, StressesAndForcesTurnWithTheElement) {
    const auto X = brick();
    const auto xs = strained(X);
    frame({1, 0, 0, 0, 1, 0, 0, 0, 1}, {});
    const auto plain = evaluate(xs, minus(xs, X));
    // The same strain taken from the reference turned by R.
    const Mat3 R = rotation({0.6, 0.1, -0.8}, 1.2);
    const auto x = moved(R, xs, {1, 2, 3});
    frame(R, minus(moved(R, X, {1, 2, 3}), X));
    const auto turned = evaluate(x, minus(x, X));
    const auto& s = plain.centre;
    const double S[3][3] = {{s[0], s[3], s[5]}, {s[3], s[1], s[4]}, {s[5], s[4], s[2]}};
    double T[3][3]{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) T[i][j] += R[at(3 * i + k)] * S[k][l] * R[at(3 * j + l)];
    const double expected[6] = {T[0][0], T[1][1], T[2][2], T[0][1], T[1][2], T[0][2]};
    EXPECT_GT(largest(plain.centre), 1.0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(turned.centre[at(i)], expected[i], 1e-9 * largest(plain.centre)) << i;
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i) {
            double f = 0;
            for (int j = 0; j < 3; ++j) f += R[at(3 * i + j)] * plain.f[at(3 * k + j)];
            EXPECT_NEAR(turned.f[at(3 * k + i)], f, 1e-9 * largest(plain.f));
        }
}

// An infinitesimal turn W of a strained, turned element changes its forces by
// W f: the element matrix with the initial-stress part has the turns right,
// whatever the turn already taken.
TEST_F(CorotationalHex, TangentTurnsTheForces) {
    const auto X = brick();
    for (const double angle : {0.0, 1.1, 3.0}) {
        SCOPED_TRACE(angle);
        const Mat3 R = rotation({0.3, 0.5, 0.81}, angle);
        const auto x = moved(R, strained(X));
        frame(rotation({0.3, 0.5, 0.81}, angle - 0.2), minus(moved(rotation({0.3, 0.5, 0.81}, angle - 0.2), X), X));
        const auto r = evaluate(x, minus(x, X));
        const std::array<double, 3> w{0.2, -0.5, 0.7};
        const auto cross = [](const std::array<double, 3>& a, const double* b) {
            return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        };
        double worst = 0;
        for (int I = 0; I < 8; ++I) {
            const auto wf = cross(w, &r.f[at(3 * I)]);
            for (int i = 0; i < 3; ++i) {
                double kw = 0;
                for (int J = 0; J < 8; ++J) {
                    const auto wx = cross(w, &x[at(3 * J)]);
                    for (int j = 0; j < 3; ++j) kw += r.K[at((3 * I + i) * 24 + 3 * J + j)] * wx[at(j)];
                }
                worst = std::max(worst, std::abs(kw - wf[at(i)]));
            }
        }
        EXPECT_GT(largest(r.f), 1.0);
        EXPECT_LT(worst, 1e-9 * largest(r.f));
    }
}

// An element turned inside out, or turned by more than about 168 degrees
// within one step, is not evaluated: with automatic stepping the step is cut
// back (reset reason 6), the report naming the element and the step; without
// it the run ends with that message.
TEST_F(CorotationalHex, InsideOutAndHalfTurnsCutTheStepBack) {
    const auto X = brick();
    struct Case {
        const char* name;
        Vec24 x;
        const char* text;
    };
    auto flat = X;
    for (int k = 0; k < 4; ++k) flat[at(3 * k + 2)] -= 1.2;  // the top face through the bottom
    const Case cases[] = {{"inside out", flat, "Error:  Element 7 is turned inside out"},
                          {"half turn", moved(rotation({0, 0, 1}, 3.0), X), "Error:  Element 7 turns by close to half a revolution"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
        driver::STEP_RESET.reason = 0;
        frame({1, 0, 0, 0, 1, 0, 0, 0, 1}, {});
        std::vector<double> packed(300, 0.0);
        Vec24 f{};
        f.fill(-1);
        ASSUMED_STRESS_HEX(c.x, D, packed, 0, 0, f, 1, minus(c.x, X));
        EXPECT_EQ(driver::STEP_RESET.reason, 6);
        EXPECT_EQ(f[0], -1.0);  // returned before forming anything
        EXPECT_TRUE(has(std::string(c.text))) << report();
        EXPECT_TRUE(has(" in step 3"));
        EXPECT_TRUE(has("Due to automatic stepping"));
        modeldb::ANALYSIS_CONTROL.automatic_stepping = 0;
        EXPECT_NE(stops([&] { ASSUMED_STRESS_HEX(c.x, D, packed, 0, 0, f, 1, minus(c.x, X)); }), -1);
    }
}

} // namespace
