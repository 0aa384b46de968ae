/*
 * Computes stress and tangent of hyperelastic points from Green strain. The Mooney-Rivlin kernel
 * applies the chain rule to the invariants of C, while the Ogden kernels find principal values,
 * evaluate the law there and rotate the result back. OGDEN_3D takes its principal values from
 * SYM3_EIGEN; the plane kernels use a closed form for the in-plane block. The Ogden terms are read
 * from OGDEN_TERMS_WORK, so that record must be filled before a call. The element loop and the
 * step state decide whether a call forms the tangent and whether it is an output pass. Results for
 * output go to the shared HYPER_POINT_WORK, so a caller must read them before the next point is
 * updated.
 */
#include "solver/materials/hyperelastic.h"

#include <algorithm>
#include <cmath>

#include "common/record_registry.h"
#include "common/run_stop.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/material_records.h"

namespace solver::materials {

HyperPointWork HYPER_POINT_WORK;

namespace {

const common::RecordReset reset_hyper_point{[] { HYPER_POINT_WORK.reset(); }};

std::size_t at(int i) { return static_cast<std::size_t>(i); }
// Column-major position in a 6 x 6 matrix: row 0, column 1 is entry 6, and row 1, column 0 is
// entry 1.
std::size_t idx(int r, int c) { return static_cast<std::size_t>(c * 6 + r); }

bool forms_stiffness() { return equations::ELEM_LOOP.STIFF_KEEP == 0; }
bool output_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
// Stretches cost a further eigenvalue solution in the 3D kernels, so they are formed only in an
// output pass with the fifth print switch equal to 1.
bool stretch_output() { return output_pass() && elements::MAT_POINT_PROPS.strain_print[4] == 1; }

// The tensor index pairs of the six components.
constexpr std::array<std::array<int, 2>, 6> kPairs = {{{0, 0}, {1, 1}, {2, 2}, {0, 1}, {1, 2}, {0, 2}}};

// The 3D kernels fill only entries with row <= column, so this must run after the last
// contribution to D; terms added to the upper triangle later would leave D unsymmetric.
void mirror_upper(std::span<double, 36> D) {
    for (int c = 0; c < 6; ++c)
        for (int r = c + 1; r < 6; ++r) D[idx(r, c)] = D[idx(c, r)];
}

// Principal stretches of C = I + 2E, largest first, into the stretch vector.
void stretch_vector(std::span<const double, 6> E, double W) {
    // An engineering shear is already twice the tensor shear, so it equals the off-diagonal term
    // of C and takes no factor 2; the normal components do.
    const std::array<double, 6> C = {1 + 2 * E[0], 1 + 2 * E[1], 1 + 2 * E[2], E[3], E[4], E[5]};
    std::array<double, 3> c{};
    std::array<double, 9> V{};
    SYM3_EIGEN(C, c, V);
    auto& s = HYPER_POINT_WORK.stretches;
    // The square roots need positive eigenvalues of C, which hold for a strain that comes from a
    // real deformation.
    s = {std::sqrt(c[0]), std::sqrt(c[1]), std::sqrt(c[2]), W, 0, 0};
}

} // namespace

// Cyclic Jacobi: each rotation zeroes one off-diagonal pair of a and is accumulated in v, so the
// diagonal of a tends to the eigenvalues and the columns of v to the eigenvectors. V stores vector
// k in entries 3k to 3k + 2, the layout the lambda N_ in OGDEN_3D relies on.
void SYM3_EIGEN(std::span<const double, 6> T, std::span<double, 3> values, std::span<double, 9> V) {
    double a[3][3] = {{T[0], T[3], T[5]}, {T[3], T[1], T[4]}, {T[5], T[4], T[2]}};
    double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[1][2] * a[1][2] + a[0][2] * a[0][2];
        const double diag = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
        // The sums hold squares, so 1e-32 means off-diagonal terms about 1e-16 of the diagonal.
        // The second test ends the loop for a zero tensor too.
        if (off <= 1e-32 * diag || off == 0) break;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                // An entry that is already zero needs no rotation, and it would be the divisor of
                // theta.
                if (a[p][q] == 0) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                // Takes the smaller root of t * t + 2 * theta * t - 1 = 0, so the angle stays
                // within 45 degrees and the iteration converges. With a[p][p] = a[q][q] = 2 and
                // a[p][q] = 1, theta is 0, t is 1, and the diagonal becomes 1 and 3.
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; ++k) {
                    // Both old values are saved first, since each new one needs both. Columns are
                    // rotated here and rows in the next loop; together they form the similarity
                    // transform that keeps the eigenvalues.
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    std::array<int, 3> order = {0, 1, 2};
    // Sorts indices and not values, so that each eigenvalue keeps its own vector in the copy
    // below.
    std::sort(order.begin(), order.end(), [&](int x, int y) { return a[x][x] > a[y][y]; });
    for (int k = 0; k < 3; ++k) {
        const int o = order[at(k)];
        values[at(k)] = a[o][o];
        for (int i = 0; i < 3; ++i) V[at(3 * k + i)] = v[i][o];
    }
}

// Treats the energy as a function of I1, I2 and I3: S sums the first derivatives of W times the
// gradients of the invariants, and D adds the products of those gradients and the second
// derivatives of the invariants. W, S and the upper triangle of D are built for the basic law
// first, then extended by the higher-order terms, then mirrored and published. The option argument
// is not used.
void MOONEY_3D(std::span<double, 36> D, std::span<double, 6> S, std::span<const double, 6> E,
               std::span<const double> k, double nu, std::int32_t) {
    // Written as a negated comparison so that a NaN is stopped as well as 0.5 and above; Dp below
    // divides by 1 - 2 nu.
    if (!(nu < 0.5)) common::stop_run_now("MOONEY_3D: Poisson's ratio " + std::to_string(nu) +
                                          " leaves the compressible Mooney-Rivlin law without a bulk term");
    const double A = k[0], B = k[1];
    const double E11 = E[0], E22 = E[1], E33 = E[2], g12 = E[3], g23 = E[4], g13 = E[5];
    // 1. Invariants of C.
    const double trE = E11 + E22 + E33;
    const double IIE = E11 * E22 + E22 * E33 + E33 * E11 - (g12 * g12 + g23 * g23 + g13 * g13) / 4;
    const double IIIE = E11 * E22 * E33 + (g12 * g23 * g13 - E11 * g23 * g23 - E22 * g13 * g13 - E33 * g12 * g12) / 4;
    // x is I1 - 3 and y is I2 - 3. Expanding them in the strains avoids subtracting nearly equal
    // numbers when the strains are small.
    const double x = 2 * trE, y = 4 * (trE + IIE);
    const double I3 = 1 + 2 * trE + 4 * IIE + 8 * IIIE;
    // 2. dI3/dE (twice the cofactors of C).
    const std::array<double, 6> d3 = {
        2 + 4 * (E22 + E33) + 8 * (E22 * E33 - g23 * g23 / 4), 2 + 4 * (E11 + E33) + 8 * (E11 * E33 - g13 * g13 / 4),
        2 + 4 * (E11 + E22) + 8 * (E11 * E22 - g12 * g12 / 4), -2 * g12 + 8 * (g23 * g13 / 4 - E33 * g12 / 2),
        -2 * g23 + 8 * (g12 * g13 / 4 - E11 * g23 / 2),        -2 * g13 + 8 * (g12 * g23 / 4 - E22 * g13 / 2)};
    // 3-4. Penalty coefficients and the energy.
    const double C = A / 2 + B;
    // Chosen so that the small-strain tangent of the A and B terms has Poisson's ratio nu, with
    // shear modulus 2(A + B). For A = 1, B = 0 and nu = 0.49 it is 0.45 / 0.04 = 11.25, and it
    // grows without bound as nu nears 0.5.
    const double Dp = ((5 * nu - 2) * A + (11 * nu - 5) * B) / (2 * (1 - 2 * nu));
    double W = A * x + B * y + C * (1 / (I3 * I3) - 1) + Dp * (I3 - 1) * (I3 - 1);
    // First and second derivatives of W by I3. They need I3 to be nonzero, so a point collapsed to
    // zero volume cannot be evaluated.
    const double W3 = -2 * C / (I3 * I3 * I3) + 2 * Dp * (I3 - 1);
    const double W33 = 6 * C / (I3 * I3 * I3 * I3) + 2 * Dp;
    // 5. Stress.
    const std::array<double, 6> d2 = {4 * (1 + E22 + E33), 4 * (1 + E11 + E33), 4 * (1 + E11 + E22), -2 * g12,
                                      -2 * g23, -2 * g13};
    for (int i = 0; i < 3; ++i) S[at(i)] = 2 * A + B * d2[at(i)] + W3 * d3[at(i)];
    // I1 does not depend on the shears, so the A term is absent here.
    for (int i = 3; i < 6; ++i) S[at(i)] = B * d2[at(i)] + W3 * d3[at(i)];
    // Second derivatives of I2 and I3 (upper triangles).
    std::array<double, 36> h2{}, h3{};
    // I2 is quadratic in the strains, so these entries are constants, while those of I3 vary with
    // the strain.
    h2[idx(0, 1)] = h2[idx(0, 2)] = h2[idx(1, 2)] = 4;
    h2[idx(3, 3)] = h2[idx(4, 4)] = h2[idx(5, 5)] = -2;
    h3[idx(0, 1)] = 4 + 8 * E33;
    h3[idx(0, 2)] = 4 + 8 * E22;
    h3[idx(1, 2)] = 4 + 8 * E11;
    h3[idx(0, 4)] = -4 * g23;
    h3[idx(1, 5)] = -4 * g13;
    h3[idx(2, 3)] = -4 * g12;
    h3[idx(3, 3)] = -2 - 4 * E33;
    h3[idx(4, 4)] = -2 - 4 * E11;
    h3[idx(5, 5)] = -2 - 4 * E22;
    h3[idx(3, 4)] = 2 * g13;
    h3[idx(3, 5)] = 2 * g23;
    h3[idx(4, 5)] = 2 * g12;
    const bool stiffness = forms_stiffness();
    if (stiffness) {
        for (int c = 0; c < 6; ++c)
            for (int r = 0; r <= c; ++r)
                D[idx(r, c)] = B * h2[idx(r, c)] + W3 * h3[idx(r, c)] + W33 * d3[at(r)] * d3[at(c)];
    }
    // 7. Higher-order terms.
    const double K3 = k.size() > 2 ? k[2] : 0, K4 = k.size() > 3 ? k[3] : 0, K5 = k.size() > 4 ? k[4] : 0,
                 K6 = k.size() > 5 ? k[5] : 0;
    if (std::abs(K3) + std::abs(K4) + std::abs(K5) + std::abs(K6) != 0) {
        const std::array<double, 6> d1 = {2, 2, 2, 0, 0, 0};
        W += K3 * x * y + K4 * x * x + K5 * y * y + K6 * x * x * x;
        // Derivatives of the added energy by I1 and I2. Both vanish at x = y = 0, so the
        // higher-order terms keep the undeformed state stress-free.
        const double W1 = K3 * y + 2 * K4 * x + 3 * K6 * x * x, W2 = K3 * x + 2 * K5 * y;
        for (int i = 0; i < 6; ++i) S[at(i)] += W1 * d1[at(i)] + W2 * d2[at(i)];
        if (stiffness) {
            // W1 has no term with a second derivative, because I1 is linear in the strains.
            for (int c = 0; c < 6; ++c)
                for (int r = 0; r <= c; ++r)
                    D[idx(r, c)] += (2 * K4 + 6 * K6 * x) * d1[at(r)] * d1[at(c)] + 2 * K5 * d2[at(r)] * d2[at(c)] +
                                    K3 * (d1[at(r)] * d2[at(c)] + d2[at(r)] * d1[at(c)]) + W2 * h2[idx(r, c)];
        }
    }
    if (stiffness) mirror_upper(D);
    auto& hp = HYPER_POINT_WORK;
    hp.I1 = 3 + x;
    hp.I2 = 3 + y;
    hp.I3 = I3;
    hp.W = W;
    elements::MAT_POINT_PROPS.point_W = W;
    if (stretch_output()) stretch_vector(E, W);
}

// Spectral form of the law: principal stresses Sk come from the eigenvalues c of C (squared
// stretches) and are rotated back with the eigenvectors. The tangent has a part from changing
// eigenvalues (Dk) and a part from turning eigenvectors (Gk). The kinematics argument is not used.
void OGDEN_3D(std::span<double, 36> D, std::span<const double, 6> E, std::span<double, 6> S, std::int32_t) {
    const auto& o = OGDEN_TERMS_WORK;
    // The local power table has room for four terms, so a larger count is cut to four; zero or
    // less leaves only the volumetric part.
    const int N = std::clamp(o.count, 0, 4);
    const double K = o.modulus;
    const std::array<double, 6> Cv = {1 + 2 * E[0], 1 + 2 * E[1], 1 + 2 * E[2], E[3], E[4], E[5]};
    std::array<double, 3> c{};
    std::array<double, 9> V{};
    SYM3_EIGEN(Cv, c, V);
    const double J2 = c[0] * c[1] * c[2], J = std::sqrt(J2);
    // Powers c_k^(alpha_p / 2), once per term and value.
    std::array<std::array<double, 3>, 4> pw{};
    for (int p = 0; p < N; ++p)
        for (int k = 0; k < 3; ++k) pw[at(p)][at(k)] = std::pow(c[at(k)], o.alpha[at(p)] / 2);
    // Volumetric part of c_k * S_k, the same for the three directions and zero at J2 = 1. With K =
    // 1000 and J2 = 1.02 it is 500 * 1.02 * 0.02 = 10.2.
    const double vol = K / 2 * J2 * (J2 - 1);
    std::array<double, 3> Sk{}, A2{};
    for (int k = 0; k < 3; ++k) {
        double s = 0, a = 0;
        for (int p = 0; p < N; ++p) {
            s += o.mu[at(p)] * (pw[at(p)][at(k)] - 1);
            // Collects the isochoric terms of dS_k/dE_k, still to be divided by c_k squared; the
            // volumetric share K * J2 * J2 is added where Dk is formed.
            a += o.mu[at(p)] * ((o.alpha[at(p)] - 2) * pw[at(p)][at(k)] + 2);
        }
        Sk[at(k)] = (s + vol) / c[at(k)];
        A2[at(k)] = a;
    }
    const auto N_ = [&](int k, int i) { return V[at(3 * k + i)]; };
    for (int I = 0; I < 6; ++I) {
        const int i = kPairs[at(I)][0], j = kPairs[at(I)][1];
        double s = 0;
        for (int k = 0; k < 3; ++k) s += Sk[at(k)] * N_(k, i) * N_(k, j);
        S[at(I)] = s;
    }
    if (forms_stiffness()) {
        double Dk[3][3]{}, Gk[3][3]{};
        for (int k = 0; k < 3; ++k) {
            Dk[k][k] = (A2[at(k)] + K * J2 * J2) / (c[at(k)] * c[at(k)]);
            // Different principal directions are coupled only through the volume ratio, so mu and
            // alpha do not appear in the off-diagonal terms.
            for (int l = 0; l < 3; ++l)
                if (l != k) Dk[k][l] = K * J2 * (2 * J2 - 1) / (c[at(k)] * c[at(l)]);
        }
        for (int k = 0; k < 3; ++k)
            for (int l = k + 1; l < 3; ++l) {
                double g = 0;
                // For nearly equal eigenvalues the quotient would become 0/0, so its limit
                // (Dk[k][k] - Dk[k][l]) / 2 is used. At zero strain with one term, mu = 2 and
                // alpha = 3, A2 is 2 * (1 + 2) = 6 and g is 3, the shear modulus mu * alpha / 2.
                if (std::abs(c[at(k)] - c[at(l)]) > 1e-8) g = (Sk[at(k)] - Sk[at(l)]) / (c[at(k)] - c[at(l)]);
                else g = (A2[at(k)] / 2 - vol) / (c[at(k)] * c[at(k)]);
                Gk[k][l] = Gk[l][k] = g;
            }
        for (int Jc = 0; Jc < 6; ++Jc) {
            const int m = kPairs[at(Jc)][0], n = kPairs[at(Jc)][1];
            for (int I = 0; I <= Jc; ++I) {
                const int i = kPairs[at(I)][0], j = kPairs[at(I)][1];
                double v = 0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l) {
                        v += Dk[k][l] * N_(k, i) * N_(k, j) * N_(l, m) * N_(l, n);
                        // The loops visit both (k, l) and (l, k), which makes this term symmetric
                        // in i and j; a loop over k < l alone would lose half of it.
                        if (k != l)
                            v += Gk[k][l] * N_(k, i) * N_(l, j) * (N_(k, m) * N_(l, n) + N_(l, m) * N_(k, n));
                    }
                D[idx(I, Jc)] = v;
            }
        }
        mirror_upper(D);
    }
    if (output_pass()) {
        double W = K / 8 * (J2 - 1) * (J2 - 1);
        for (int p = 0; p < N; ++p)
            W += o.mu[at(p)] * ((pw[at(p)][0] + pw[at(p)][1] + pw[at(p)][2] - 3) / o.alpha[at(p)] - std::log(J));
        auto& hp = HYPER_POINT_WORK;
        hp.W = W;
        hp.I3 = J2;
        elements::MAT_POINT_PROPS.point_W = W;
        if (stretch_output()) stretch_vector(E, W);
    }
}

namespace {

// The in-plane principal values (larger first) of the 2 x 2 block of C and
// the direction (cos, sin) of the first.
struct PlanePrincipal {
    double c1, c2, cs, sn;
};
// Closed-form eigenvalues from trace and discriminant; (C12, c1 - C11) is an eigenvector for c1.
// For C11 = C22 = 2 and C12 = 1, d is 2, the values are 3 and 1, and cs = sn = 0.707.
PlanePrincipal plane_principal(double C11, double C22, double C12) {
    const double d = std::sqrt((C11 - C22) * (C11 - C22) + 4 * C12 * C12);
    PlanePrincipal p{(C11 + C22 + d) / 2, (C11 + C22 - d) / 2, 1, 0};
    const double a = p.c1 - C11, r = std::sqrt(a * a + C12 * C12);
    // A tiny r means that the first axis is already principal or that both values coincide, so the
    // default direction (1, 0) holds and the division is avoided.
    if (r >= 1e-10) {
        p.cs = C12 / r;
        p.sn = a / r;
    }
    return p;
}

void put_stretches(std::span<double> out, std::array<double, 3> c, double W) {
    // The out-of-plane value can lie above, between or below the in-plane pair, so the three are
    // sorted again.
    std::sort(c.begin(), c.end(), [](double a, double b) { return a > b; });
    for (std::size_t k = 0; k < 3 && k < out.size(); ++k) out[k] = std::sqrt(c[k]);
    if (out.size() > 3) out[3] = W;
}

} // namespace

// Same law as OGDEN_3D. Direction 33 carries no out-of-plane shear, so it is principal from the
// start and only the in-plane block is rotated, with products of cs and sn written out.
void OGDEN_2D(std::span<double> D, std::span<const double> E, std::span<double> S, std::span<double> stretches) {
    const auto& o = OGDEN_TERMS_WORK;
    const int N = std::clamp(o.count, 0, 4);
    const double K = o.modulus;
    const double C11 = 1 + 2 * E[0], C22 = 1 + 2 * E[1], C12 = E[2], C33 = 1 + 2 * E[3];
    const PlanePrincipal pp = plane_principal(C11, C22, C12);
    const std::array<double, 3> c = {pp.c1, pp.c2, C33};
    const double J2 = c[0] * c[1] * c[2];
    const double vol = K / 2 * J2 * (J2 - 1);
    std::array<double, 3> Sk{}, A2{};
    std::array<std::array<double, 3>, 4> pw{};
    for (int k = 0; k < 3; ++k) {
        double sum = 0, a = 0;
        for (int p = 0; p < N; ++p) {
            pw[at(p)][at(k)] = std::pow(c[at(k)], o.alpha[at(p)] / 2);
            sum += o.mu[at(p)] * (pw[at(p)][at(k)] - 1);
            a += o.mu[at(p)] * ((o.alpha[at(p)] - 2) * pw[at(p)][at(k)] + 2);
        }
        Sk[at(k)] = (sum + vol) / c[at(k)];
        A2[at(k)] = a;
    }
    const double cs = pp.cs, sn = pp.sn, u = cs * cs, v = sn * sn;
    S[0] = Sk[0] * u + Sk[1] * v;
    S[1] = Sk[0] * v + Sk[1] * u;
    S[2] = cs * sn * (Sk[0] - Sk[1]);
    S[3] = Sk[2];
    if (forms_stiffness()) {
        double Dk[3][3]{};
        for (int k = 0; k < 3; ++k) {
            Dk[k][k] = (A2[at(k)] + K * J2 * J2) / (c[at(k)] * c[at(k)]);
            for (int l = 0; l < 3; ++l)
                if (l != k) Dk[k][l] = K * J2 * (2 * J2 - 1) / (c[at(k)] * c[at(l)]);
        }
        // Same limit as in the 3D kernel, here taken from the finished Dk entries. Only the
        // in-plane pair needs it, as the 33 direction does not turn.
        const double G12 = std::abs(c[0] - c[1]) < 1e-10 ? (Dk[0][0] - Dk[0][1]) / 2 : (Sk[0] - Sk[1]) / (c[0] - c[1]);
        const auto d = [&](int r, int col) -> double& { return D[at(col * 4 + r)]; };
        std::fill_n(D.begin(), 16, 0.0);
        const double uv = u * v;
        d(0, 0) = u * u * Dk[0][0] + v * v * Dk[1][1] + 2 * uv * Dk[0][1] + 4 * uv * G12;
        d(1, 1) = v * v * Dk[0][0] + u * u * Dk[1][1] + 2 * uv * Dk[0][1] + 4 * uv * G12;
        d(0, 1) = uv * (Dk[0][0] + Dk[1][1]) + (u * u + v * v) * Dk[0][1] - 4 * uv * G12;
        d(2, 2) = uv * (Dk[0][0] + Dk[1][1]) - 2 * uv * Dk[0][1] + (u - v) * (u - v) * G12;
        d(0, 2) = cs * sn * (u * Dk[0][0] - v * Dk[1][1]) + cs * sn * (v - u) * Dk[0][1] - 2 * cs * sn * (u - v) * G12;
        d(1, 2) = cs * sn * (v * Dk[0][0] - u * Dk[1][1]) - cs * sn * (v - u) * Dk[0][1] + 2 * cs * sn * (u - v) * G12;
        d(0, 3) = u * Dk[0][2] + v * Dk[1][2];
        d(1, 3) = v * Dk[0][2] + u * Dk[1][2];
        d(2, 3) = cs * sn * (Dk[0][2] - Dk[1][2]);
        d(3, 3) = Dk[2][2];
        for (int col = 0; col < 4; ++col)
            for (int r = col + 1; r < 4; ++r) d(r, col) = d(col, r);
    }
    if (output_pass()) {
        double W = K / 8 * (J2 - 1) * (J2 - 1);
        for (int p = 0; p < N; ++p)
            W += o.mu[at(p)] * ((pw[at(p)][0] + pw[at(p)][1] + pw[at(p)][2] - 3) / o.alpha[at(p)] - std::log(std::sqrt(J2)));
        HYPER_POINT_WORK.W = W;
        HYPER_POINT_WORK.I3 = J2;
        if (elements::MAT_POINT_PROPS.strain_print[4] == 1) put_stretches(stretches, c, W);
    }
}

// Incompressible law without a bulk term: c3 follows from c1 * c2 * c3 = 1, and the pressure p is
// fixed by zero stress through the thickness.
void OGDEN_PSTRESS(std::span<double> D, std::span<double> E, std::span<double> S, std::span<double> stretches) {
    const auto& o = OGDEN_TERMS_WORK;
    const int N = std::clamp(o.count, 0, 4);
    const double C11 = 1 + 2 * E[0], C22 = 1 + 2 * E[1], C12 = E[2];
    const PlanePrincipal pp = plane_principal(C11, C22, C12);
    const double c1 = pp.c1, c2 = pp.c2, c3 = 1 / (c1 * c2);
    // Thickness strain handed back to the caller. For c1 = 1.44 and c2 = 1, c3 is 0.694 and E33 is
    // -0.153.
    E[3] = (c3 - 1) / 2;
    double p = 0, Sp1 = 0, Sp2 = 0, A1 = 0, A2 = 0, Bsum = 0, W = 0;
    for (int t = 0; t < N; ++t) {
        const double mu = o.mu[at(t)], a = o.alpha[at(t)];
        const double p1 = std::pow(c1, a / 2), p2 = std::pow(c2, a / 2), p3 = std::pow(c3, a / 2);
        p += mu * p3;
        Sp1 += mu * p1 / c1;
        Sp2 += mu * p2 / c2;
        A1 += mu * (a - 2) * p1 / (c1 * c1);
        A2 += mu * (a - 2) * p2 / (c2 * c2);
        Bsum += mu * a * p3;
        W += mu / a * (p1 + p2 + p3 - 3);
    }
    // Subtracting p / c_k applies the pressure term -p * inverse(C); the same subtraction in
    // direction 3 gives exactly zero.
    const double S1 = Sp1 - p / c1, S2 = Sp2 - p / c2;
    const double cs = pp.cs, sn = pp.sn, u = cs * cs, v = sn * sn;
    S[0] = S1 * u + S2 * v;
    S[1] = S1 * v + S2 * u;
    S[2] = sn * cs * (S1 - S2);
    if (forms_stiffness()) {
        // The pressure parts of S1 and S2 are left out of G, since their tangent is added
        // separately through B and p * c3.
        const double G = std::abs(c1 - c2) < 1e-10 ? A1 / 2 : (Sp1 - Sp2) / (c1 - c2);
        // Carries the change of p * c3 with the in-plane strain. The terms in p * c3 below come
        // from the change of C11, C22 and C12 inside the inverse of C.
        const double B = (Bsum + 2 * p) * c3 * c3;
        const auto d = [&](int r, int col) -> double& { return D[at(col * 4 + r)]; };
        const double uv = u * v, csn = cs * sn;
        d(0, 0) = u * u * A1 + v * v * A2 + 4 * uv * G + C22 * C22 * B;
        d(1, 1) = v * v * A1 + u * u * A2 + 4 * uv * G + C11 * C11 * B;
        d(0, 1) = uv * (A1 + A2) - 4 * uv * G + C11 * C22 * B - 2 * p * c3;
        d(2, 2) = uv * (A1 + A2) + (u - v) * (u - v) * G + C12 * C12 * B + p * c3;
        d(0, 2) = csn * (u * A1 - v * A2) - 2 * csn * (u - v) * G - C22 * C12 * B;
        d(1, 2) = csn * (v * A1 - u * A2) + 2 * csn * (u - v) * G - C11 * C12 * B;
        d(1, 0) = d(0, 1);
        d(2, 0) = d(0, 2);
        d(2, 1) = d(1, 2);
    }
    if (output_pass()) {
        HYPER_POINT_WORK.W = W;
        HYPER_POINT_WORK.I3 = 1;
        if (elements::MAT_POINT_PROPS.strain_print[4] == 1) put_stretches(stretches, {c1, c2, c3}, W);
    }
}

// The constants and the point number are ignored; the material comes from OGDEN_TERMS_WORK alone.
void HYPER_SHELL_A(std::span<double> D, std::span<double> strain, std::span<double> stress, std::span<const double>,
                   std::int32_t, std::span<double> stretches) {
    OGDEN_2D(D, strain, stress, stretches);
}

// The strain must be writable with at least four entries, since the thickness strain is returned
// in the last one.
void HYPER_SHELL_B(std::span<double> D, std::span<double> strain, std::span<double> stress, std::int32_t,
                   std::span<double> stretches) {
    OGDEN_PSTRESS(D, strain, stress, stretches);
}

} // namespace solver::materials
