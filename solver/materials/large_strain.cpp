/*
 * Computes finite-strain kinematics for material models: eigenvalues and directions of symmetric
 * tensors, squared stretches, strain invariants with their derivatives, strain pull-back and
 * Gauss-point output conversion. Steps communicate through shared work records, so call order
 * matters. PRINCIPAL_STRETCH or GREEN_TO_C must fill STRETCH_TENSOR_WORK.T before
 * TENSOR_INVARIANTS reads it, and THICK_STRETCH must leave the gradient in HIST_BUFFER.def_grad
 * before VOIGT_TO_TENSOR uses it. Six-component vectors run 11, 22, 33, 12, 23, 13 and
 * four-component ones 11, 22, 12, 33, while T itself keeps the six-component order. Strain shears
 * are engineering shears, twice the tensor value.
 */
#include "solver/materials/large_strain.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/material_records.h"
#include "solver/materials/stress_deviators.h"
#include "solver/shell/message_boxes.h"

namespace solver::materials {

namespace {

using Vec3 = std::array<double, 3>;

// Off-diagonal terms below this share of the tensor's largest entry count as
// absent in the closed-form eigen solutions.
constexpr double kRelativeOffDiagonal = 1e-4;

double offdiag_threshold(double a11, double a22, double a33, double a12, double a23, double a13) {
    const double big = std::max({std::abs(a11), std::abs(a22), std::abs(a33), std::abs(a12), std::abs(a23), std::abs(a13)});
    return kRelativeOffDiagonal * big;
}

// The explicit zero test matters for an all-zero tensor: its threshold is 0, and without the test
// each zero entry would count as present.
bool present(double v, double threshold) { return v != 0 && std::abs(v) >= threshold; }

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    Vec3 c{};
    contact::CROSS_PRODUCT(a, b, c);
    return c;
}
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

} // namespace

// Picks the cheapest exact form by the number of off-diagonal terms that count: none gives the
// diagonal, one a quadratic, two or three the cubic. The results are not sorted in general: the
// first two forms keep each value at the position of its axis or plane, which PRINCIPAL_DIRS
// relies on to pair values with directions.
void EIGEN_SYM3(double a11, double a22, double a33, double a12, double a23, double a13, double& l1, double& l2,
                double& l3) {
    const double thr = offdiag_threshold(a11, a22, a33, a12, a23, a13);
    const bool p12 = present(a12, thr), p23 = present(a23, thr), p13 = present(a13, thr);
    const int count = int(p12) + int(p23) + int(p13);
    if (count == 0) {
        l1 = a11, l2 = a22, l3 = a33;
        return;
    }
    // One coupled pair is a 2x2 problem and the third axis is already principal. The larger root
    // goes to the lower axis of the pair. Example: a11 = a22 = 2, a12 = 1 gives d = 2, so l1 = 3,
    // l2 = 1 and l3 = a33.
    if (count == 1) {
        const auto roots = [](double x, double y, double off, double& hi, double& lo) {
            const double d = std::sqrt((x - y) * (x - y) + 4 * off * off);
            hi = (x + y + d) / 2;
            lo = (x + y - d) / 2;
        };
        if (p12) roots(a11, a22, a12, l1, l2), l3 = a33;
        else if (p23) l1 = a11, roots(a22, a33, a23, l2, l3);
        else roots(a11, a33, a13, l1, l3), l2 = a22;
        return;
    }
    // The invariants use all off-diagonal terms, including one that fell below the threshold.
    const double I1 = a11 + a22 + a33;
    const double I2 = a11 * a22 + a22 * a33 + a11 * a33 - a12 * a12 - a23 * a23 - a13 * a13;
    const double I3 = a11 * (a22 * a33 - a23 * a23) - a12 * (a12 * a33 - a23 * a13) + a13 * (a12 * a23 - a22 * a13);
    if (std::abs(I1) <= 1e-15 && std::abs(I3) <= 1e-15 && std::abs(I2) <= 1e-15) {
        l1 = l2 = l3 = 0;
        return;
    }
    // The characteristic cubic x^3 + a x^2 + b x + c loses its square term through x = t - m,
    // leaving t^3 + p t + q = 0. The sign of D then tells three distinct roots (negative) from a
    // repeated one. The shift m is taken off again at the end.
    const double a = -I1, b = I2, c = -I3;
    const double m = a / 3, p = b - a * a / 3, q = c + 2 * m * m * m - b * m;
    double D = (p / 3) * (p / 3) * (p / 3) + (q / 2) * (q / 2);
    if (D > 0 && D < 1e-15) D = 0;
    if (D < 0) {
        // D < 0 forces p < 0, so r is positive and the roots are real. The clamp keeps round-off
        // from pushing the cosine outside the domain of acos, which would give NaN. With phi
        // between 0 and pi/3 the three values come out in descending order.
        const double r = -p / 3;
        const double cos3 = std::clamp(-q / (2 * std::sqrt(r * r * r)), -1.0, 1.0);
        const double phi = std::acos(cos3) / 3;
        const double t = 2 * std::sqrt(r);
        l1 = t * std::cos(phi);
        l2 = -t * std::cos(phi + std::numbers::pi / 3);
        l3 = -t * std::cos(phi - std::numbers::pi / 3);
    } else {
        // A symmetric tensor has real eigenvalues, so D >= 0 means a repeated root up to
        // round-off. Example: diagonal 2, 2, 2 with all off-diagonals 1 gives m = -2, p = -3, q =
        // -2, D = 0, w = 1, hence 2, -1, -1 and after the shift 4, 1, 1. With q > 0 the single
        // root l1 is the smallest, not the largest.
        const double u = std::pow(std::abs(q) / 2, static_cast<double>(1.0f / 3.0f));
        const double w = q < 0 ? u : -u;
        l1 = 2 * w;
        l2 = l3 = -w;
    }
    l1 -= m;
    l2 -= m;
    l3 -= m;
}

// Writes three directions one after another into V, direction i for eigenvalue l[i]. The values
// must come in the order EIGEN_SYM3 delivers them for the same tensor, since the plane case reads
// only l[0] or l[1] and takes it as the first root of the coupled pair.
void PRINCIPAL_DIRS(double a11, double a22, double a33, double a12, double a23, double a13,
                    std::span<const double, 3> l, std::span<double, 9> V) {
    const double thr = offdiag_threshold(a11, a22, a33, a12, a23, a13);
    const double m12 = std::abs(a12), m23 = std::abs(a23), m13 = std::abs(a13);
    int dom = 12;
    if (m12 >= m23 && m12 >= m13) dom = 12;
    else if (m23 >= m13) dom = 23;
    else dom = 13;
    const auto put = [&](const Vec3& a, const Vec3& b, const Vec3& c) {
        for (int i = 0; i < 3; ++i) {
            V[static_cast<std::size_t>(i)] = a[static_cast<std::size_t>(i)];
            V[static_cast<std::size_t>(3 + i)] = b[static_cast<std::size_t>(i)];
            V[static_cast<std::size_t>(6 + i)] = c[static_cast<std::size_t>(i)];
        }
    };
    // The eigenvector of a 2x2 block is proportional to (off, l - a), here normalised to (c, s).
    // Without coupling it falls back to the axes, avoiding a division by zero. For a11 = a22 = 2,
    // a12 = 1 and l = 3, d = 1 and off = 1, so c = s = 0.7071.
    const auto plane = [](double d, double off, double& c, double& s) {
        const double n = std::sqrt(off * off + d * d);
        if (n <= 1e-10 || off == 0) {
            c = 1, s = 0;
        } else {
            c = off / n;
            s = (d / off) * c;
        }
    };
    const bool others_small = dom == 12 ? (!present(a23, thr) && !present(a13, thr))
                            : dom == 23 ? (!present(a12, thr) && !present(a13, thr))
                                        : (!present(a12, thr) && !present(a23, thr));
    // Only the dominant pair is coupled, so the directions are a rotation about the remaining
    // axis. Each of the three layouts is right-handed.
    if (others_small) {
        double c = 1, s = 0;
        if (dom == 12) {
            plane(l[0] - a11, a12, c, s);
            put({c, s, 0}, {-s, c, 0}, {0, 0, 1});
        } else if (dom == 23) {
            plane(l[1] - a22, a23, c, s);
            put({1, 0, 0}, {0, c, s}, {0, -s, c});
        } else {
            plane(l[0] - a11, a13, c, s);
            put({c, 0, s}, {0, 1, 0}, {-s, 0, c});
        }
        return;
    }
    std::array<Vec3, 3> q{};
    std::array<bool, 3> good{};
    for (int i = 0; i < 3; ++i) {
        const double li = l[static_cast<std::size_t>(i)];
        // Rows of A - l I. The eigenvector is perpendicular to all of them, so the cross product
        // of two rows gives it. The two rows chosen are those that contain the dominant
        // off-diagonal term.
        const Vec3 r1{a11 - li, a12, a13}, r2{a12, a22 - li, a23}, r3{a13, a23, a33 - li};
        Vec3 v = dom == 12 ? cross(r1, r2) : dom == 23 ? cross(r2, r3) : cross(r1, r3);
        const double scale = dom == 12 ? norm(r1) * norm(r2) : dom == 23 ? norm(r2) * norm(r3) : norm(r1) * norm(r3);
        // Normalise with the component of largest magnitude positive.
        int big = 0;
        for (int k = 1; k < 3; ++k)
            if (std::abs(v[static_cast<std::size_t>(k)]) > std::abs(v[static_cast<std::size_t>(big)])) big = k;
        const double vb = v[static_cast<std::size_t>(big)];
        // Parallel rows give a cross product that is zero apart from round-off. The test is
        // relative to the row lengths so that it does not depend on the size of the tensor. The
        // direction stays marked as missing and is completed below.
        if (vb == 0 || norm(v) <= 1e-12 * scale) {
            q[static_cast<std::size_t>(i)] = {0, 0, 0};
            continue;
        }
        // The sum starts at 1 for the largest component, which becomes exactly 1 after division by
        // itself. Dividing by it also makes its sign positive, so the same tensor always yields
        // the same orientation.
        double sum = 1;
        for (int k = 0; k < 3; ++k)
            if (k != big) {
                v[static_cast<std::size_t>(k)] /= vb;
                sum += v[static_cast<std::size_t>(k)] * v[static_cast<std::size_t>(k)];
            }
        v[static_cast<std::size_t>(big)] = 1;
        const double f = 1 / std::sqrt(sum);
        for (auto& x : v) x *= f;
        q[static_cast<std::size_t>(i)] = v;
        good[static_cast<std::size_t>(i)] = true;
    }
    // A repeated eigenvalue leaves its rows parallel: the missing directions
    // complete the basis of the ones found.
    const int found = int(good[0]) + int(good[1]) + int(good[2]);
    if (found == 0) {
        q = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
    } else if (found == 1) {
        const int k = good[0] ? 0 : good[1] ? 1 : 2;
        const Vec3& a = q[static_cast<std::size_t>(k)];
        // The trial axis must not be nearly parallel to the known direction, or the cross product
        // would be almost zero. A unit vector with |a[0]| >= 0.9 has a y component below 0.44, so
        // the y axis is then a good choice.
        const Vec3 trial = std::abs(a[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        Vec3 b = cross(a, trial);
        const double nb = norm(b);
        for (auto& x : b) x /= nb;
        const Vec3 c = cross(a, b);
        // The cyclic positions k+1 and k+2 keep the triad right-handed whichever direction was
        // found.
        q[static_cast<std::size_t>((k + 1) % 3)] = b;
        q[static_cast<std::size_t>((k + 2) % 3)] = c;
    } else if (found == 2) {
        const int k = !good[0] ? 0 : !good[1] ? 1 : 2;
        Vec3 c = cross(q[static_cast<std::size_t>((k + 1) % 3)], q[static_cast<std::size_t>((k + 2) % 3)]);
        const double nc = norm(c);
        if (nc > 0)
            for (auto& x : c) x /= nc;
        q[static_cast<std::size_t>(k)] = c;
    }
    // The sign of an eigenvector is arbitrary, so reversing the third one restores a right-handed
    // triad without changing what it describes.
    const auto det = [&] { return dot(q[0], cross(q[1], q[2])); };
    if (det() < 0)
        for (auto& x : q[2]) x = -x;
    // Nearly equal eigenvalues can give directions that are far from perpendicular. A cosine above
    // 0.5, an angle below 60 degrees, is taken as such a failure, and one direction is rebuilt
    // from the other two.
    const double c12 = dot(q[0], q[1]), c13 = dot(q[0], q[2]), c23 = dot(q[1], q[2]);
    const auto replace = [&](int k, const Vec3& a, const Vec3& b) {
        Vec3 v = cross(a, b), u = v;
        double len = 0;
        contact::UNIT_VECTOR(v, u, len);
        q[static_cast<std::size_t>(k)] = u;
    };
    // The branches compare two candidate pairs, keep the one closer to perpendicular and replace
    // the direction outside it. Example: c12 = 0.1, c13 = 0.3, c23 = 0.8 keeps the first two and
    // rebuilds the third. The argument order of each replacement is cyclic, to stay right-handed.
    bool repaired = true;
    if (std::abs(c12) <= 0.5 && std::abs(c13) <= 0.5 && std::abs(c23) <= 0.5)
        repaired = false;
    else if (std::abs(c12) <= 0.5 && std::abs(c13) <= 0.5)
        std::abs(c12) < std::abs(c13) ? replace(2, q[0], q[1]) : replace(1, q[2], q[0]);
    else if (std::abs(c12) <= 0.5)
        std::abs(c12) <= std::abs(c23) ? replace(2, q[0], q[1]) : replace(0, q[1], q[2]);
    else
        std::abs(c23) <= std::abs(c13) ? replace(0, q[1], q[2]) : replace(1, q[2], q[0]);
    if (repaired && det() < 0)
        for (auto& x : q[2]) x = -x;
    put(q[0], q[1], q[2]);
}

void DSWAP(double& a, double& b) { std::swap(a, b); }

// Mode 1 forms 1 - 2e, whose eigenvalues are inverse squared stretches and are inverted at the
// end; mode 2 forms 1 + 2E, whose eigenvalues are the squared stretches; any other mode takes v as
// the tensor itself. Example: mode 2 with E11 = 0.22 alone gives 1.44, a stretch of 1.2. In mode
// 1, T is left holding the uninverted tensor. A zero eigenvalue must not reach the inversion.
void PRINCIPAL_STRETCH(std::span<const double> v, std::span<double, 3> p, std::int32_t count, std::int32_t mode,
                       std::int32_t closing) {
    auto& T = STRETCH_TENSOR_WORK.T;
    if (count == 6) {
        if (mode == 1)
            T = {1 - 2 * v[0], 1 - 2 * v[1], 1 - 2 * v[2], -v[3], -v[4], -v[5]};
        else if (mode == 2)
            T = {1 + 2 * v[0], 1 + 2 * v[1], 1 + 2 * v[2], v[3], v[4], v[5]};
        else
            T = {v[0], v[1], v[2], v[3], v[4], v[5]};
        EIGEN_SYM3(T[0], T[1], T[2], T[3], T[4], T[5], p[0], p[1], p[2]);
        if (mode == 1)
            for (auto& x : p) x = 1 / x;
        return;
    }
    // The shear carries no factor 2 because the engineering shear is already twice the tensor
    // component.
    double t11, t22, t33, t12;
    if (mode == 1) t11 = 1 - 2 * v[0], t22 = 1 - 2 * v[1], t33 = 1 - 2 * v[3], t12 = -v[2];
    else if (mode == 2) t11 = 1 + 2 * v[0], t22 = 1 + 2 * v[1], t33 = 1 + 2 * v[3], t12 = v[2];
    else t11 = v[0], t22 = v[1], t12 = v[2], t33 = v[3];
    T = {t11, t22, t33, t12, 0, 0};
    const double d = std::sqrt((t11 - t22) * (t11 - t22) + 4 * t12 * t12);
    p[0] = (t11 + t22 + d) / 2;
    p[1] = (t11 + t22 - d) / 2;
    // With closing 1 the third value follows from a unit product of the three, which also holds
    // after the inversion of mode 1. Only p[2] changes: T[2] keeps the value from the input.
    p[2] = closing == 1 ? 1 / (p[0] * p[1]) : t33;
    if (mode == 1)
        for (auto& x : p) x = 1 / x;
}

// Derivatives are taken with respect to the strain components, not T: a normal component brings a
// factor 2 from T = 1 + 2E, an engineering shear a factor 1. The second derivatives are 6x6
// matrices stored by columns, with the same stride for four components.
void TENSOR_INVARIANTS(std::int32_t kind, std::int32_t n) {
    const auto& t = STRETCH_TENSOR_WORK.T;
    auto& w = INVARIANT_WORK;
    const double T11 = t[0], T22 = t[1], T12 = t[3];
    double T33 = t[2];
    const double T23 = kind == 3 ? t[4] : 0.0, T13 = kind == 3 ? t[5] : 0.0;
    // The code below writes only nonzero terms, so leftovers of the previous call must be cleared
    // first.
    w.dI1.fill(0);
    w.dI2.fill(0);
    w.dI3.fill(0);
    w.d2I1.fill(0);
    w.d2I2.fill(0);
    w.d2I3.fill(0);
    const auto at = [](int r, int c) { return static_cast<std::size_t>(c * 6 + r); };
    if (kind == 2) {
        // Incompressible plane stress: T33 = D^(-1/3), D = T11 T22 - T12^2;
        // variables T11, T22 (chain factor 2 to E11, E22) and T12 (= gamma12),
        // at positions xx, yy, xy of the four-component order.
        const double D = T11 * T22 - T12 * T12;
        T33 = std::pow(D, -1.0 / 3.0);
        w.I1 = T11 + T22 + T33;
        w.I2 = D + (T11 + T22) * T33;
        w.I3 = D * T33;
        const double Da[3] = {T22, T11, -2 * T12};
        const double Dab[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, -2}};
        const double Sa[3] = {1, 1, 0};
        const double chain[3] = {2, 2, 1};
        double T33a[3];
        // First derivative of T33 with respect to T11, T22 and T12, through D. The loops below
        // apply the product rule to I2 and to I3 = D^(2/3), and multiply by the chain factor once
        // per differentiation.
        for (int a = 0; a < 3; ++a) T33a[a] = -(1.0 / 3.0) * std::pow(D, -4.0 / 3.0) * Da[a];
        for (int a = 0; a < 3; ++a) {
            w.dI2[static_cast<std::size_t>(a)] = chain[a] * (Da[a] + Sa[a] * T33 + (T11 + T22) * T33a[a]);
            w.dI3[static_cast<std::size_t>(a)] = chain[a] * (2.0 / 3.0) * std::pow(D, -1.0 / 3.0) * Da[a];
            for (int b = 0; b < 3; ++b) {
                const double T33ab = (4.0 / 9.0) * std::pow(D, -7.0 / 3.0) * Da[a] * Da[b] -
                                     (1.0 / 3.0) * std::pow(D, -4.0 / 3.0) * Dab[a][b];
                const double I2ab = Dab[a][b] + Sa[a] * T33a[b] + Sa[b] * T33a[a] + (T11 + T22) * T33ab;
                const double I3ab = (2.0 / 3.0) * (-(1.0 / 3.0) * std::pow(D, -4.0 / 3.0) * Da[a] * Da[b] +
                                                   std::pow(D, -1.0 / 3.0) * Dab[a][b]);
                w.d2I2[at(a, b)] = chain[a] * chain[b] * I2ab;
                w.d2I3[at(a, b)] = chain[a] * chain[b] * I3ab;
            }
        }
        return;
    }
    w.I1 = T11 + T22 + T33;
    w.I2 = T11 * (T22 + T33) + T22 * T33 - T12 * T12 - T13 * T13 - T23 * T23;
    w.I3 = T11 * (T22 * T33 - T23 * T23) - T12 * (T12 * T33 - T23 * T13) + T13 * (T12 * T23 - T22 * T13);
    // Positions of the components in the vector order: six (11, 22, 33, 12,
    // 23, 13) or four (11, 22, 12, 33).
    const bool six = kind == 3 || n == 6;
    const int p11 = 0, p22 = 1, p33 = six ? 2 : 3, p12 = six ? 3 : 2, p23 = 4, p13 = 5;
    // These derivatives are constant, and they are filled only when up_switch is set; otherwise
    // dI1 stays zero here.
    if (elements::FORMULATION_FLAGS.up_switch != 0) {
        w.dI1[p11] = w.dI1[p22] = w.dI1[static_cast<std::size_t>(p33)] = 2;
    }
    // T12 occurs twice in the symmetric tensor, which gives the factor 2 in the shear terms.
    // Example: T = diag(2, 1, 1) gives I2 = 5 and I3 = 2, with 4 for the 11 entry of dI2 and 2 for
    // that of dI3.
    w.dI2[p11] = 2 * (T22 + T33);
    w.dI2[p22] = 2 * (T33 + T11);
    w.dI2[static_cast<std::size_t>(p33)] = 2 * (T22 + T11);
    w.dI2[static_cast<std::size_t>(p12)] = -2 * T12;
    w.dI3[p11] = 2 * (T22 * T33 - T23 * T23);
    w.dI3[p22] = 2 * (T11 * T33 - T13 * T13);
    w.dI3[static_cast<std::size_t>(p33)] = 2 * (T11 * T22 - T12 * T12);
    w.dI3[static_cast<std::size_t>(p12)] = -2 * (T33 * T12 - T13 * T23);
    if (six) {
        w.dI2[p23] = -2 * T23;
        w.dI2[p13] = -2 * T13;
        w.dI3[p23] = 2 * (T12 * T13 - T11 * T23);
        w.dI3[p13] = 2 * (T23 * T12 - T13 * T22);
    }
    // Writes both symmetric positions, so each pair is listed once below.
    const auto set2 = [&](std::array<double, 36>& m, int a, int b, double v) {
        m[at(a, b)] = v;
        m[at(b, a)] = v;
    };
    set2(w.d2I2, p11, p22, 4);
    set2(w.d2I2, p11, p33, 4);
    set2(w.d2I2, p22, p33, 4);
    set2(w.d2I2, p12, p12, -2);
    set2(w.d2I3, p11, p22, 4 * T33);
    set2(w.d2I3, p11, p33, 4 * T22);
    set2(w.d2I3, p22, p33, 4 * T11);
    set2(w.d2I3, p33, p12, -4 * T12);
    set2(w.d2I3, p12, p12, -2 * T33);
    if (six) {
        set2(w.d2I2, p23, p23, -2);
        set2(w.d2I2, p13, p13, -2);
        set2(w.d2I3, p11, p23, -4 * T23);
        set2(w.d2I3, p22, p13, -4 * T13);
        set2(w.d2I3, p12, p23, 2 * T13);
        set2(w.d2I3, p12, p13, 2 * T23);
        set2(w.d2I3, p23, p13, 2 * T12);
        set2(w.d2I3, p23, p23, -2 * T11);
        set2(w.d2I3, p13, p13, -2 * T22);
    }
}

// Leaves C = 1 + 2E in the shared tensor. The four-component input has its shear third and its 33
// term fourth, and the two change places on the way into T.
void GREEN_TO_C(std::span<const double> E, std::int32_t kind) {
    auto& T = STRETCH_TENSOR_WORK.T;
    if (kind == 3)
        T = {1 + 2 * E[0], 1 + 2 * E[1], 1 + 2 * E[2], E[3], E[4], E[5]};
    else
        T = {1 + 2 * E[0], 1 + 2 * E[1], 1 + 2 * E[3], E[2], 0, 0};
}

namespace {

// The deformation-gradient work matrix from the displacement gradients:
// I + H, or I - H for the updated Lagrangian kind (whose inverse is F).
void build_def_grad(std::span<const double> g, std::int32_t ldisp, std::int32_t kind) {
    auto& M = driver::HIST_BUFFER.def_grad;
    std::array<double, 9> H{};  // H(i, j) at [3 j + i]
    if (kind == 3 && g.size() >= 9) {
        H[0] = g[0];  // du/dx
        H[4] = g[1];  // dv/dy
        H[8] = g[2];  // dw/dz
        H[3] = g[3];  // du/dy
        H[6] = g[4];  // du/dz
        H[1] = g[5];  // dv/dx
        H[7] = g[6];  // dv/dz
        H[2] = g[7];  // dw/dx
        H[5] = g[8];  // dw/dy
    } else if (g.size() >= 4) {
        // The four in-plane gradients come as du/dx, dv/dy, du/dy, dv/dx. A fifth one fills the 33
        // place, for kind 0 only; otherwise that diagonal term is 1 until THICK_STRETCH replaces
        // it for kind 2.
        H[0] = g[0];
        H[4] = g[1];
        H[3] = g[2];
        H[1] = g[3];
        if (kind == 0 && g.size() >= 5) H[8] = g[4];
    }
    const double sign = ldisp == 1 ? -1.0 : 1.0;
    for (int i = 0; i < 9; ++i) M[static_cast<std::size_t>(i)] = sign * H[static_cast<std::size_t>(i)];
    M[0] += 1;
    M[4] += 1;
    M[8] += 1;
}

} // namespace

// Leaves the deformation gradient in def_grad. With def_grad_build 1 the stored matrix is used as
// it stands, so for ldisp 1 it must hold the inverse on entry; as the inversion works in place, a
// repeated call on the same stored matrix would turn it back.
void THICK_STRETCH(std::span<const double> g, std::span<const double> v, std::int32_t ldisp, std::int32_t kind) {
    auto& hb = driver::HIST_BUFFER;
    if (hb.def_grad_build != 1) build_def_grad(g, ldisp, kind);
    auto& M = hb.def_grad;
    if (ldisp == 1) {
        // The through-thickness term must go in before the inversion because it belongs to the
        // inverse gradient. Example: v[3] = 0.18 gives sqrt(0.64) = 0.8, and inversion turns it
        // into a thickness stretch of 1.25.
        if (kind == 2 && v.size() >= 4) M[8] = std::sqrt(1 - 2 * v[3]);
        MATINV_INPLACE(M, 3, 3);
    } else if (ldisp == 2 && kind == 2 && v.size() >= 4) {
        M[8] = std::sqrt(1 + 2 * v[3]);
    }
}

// Pulls a strain vector back in place with the stored gradient, v becoming M^T T M, which takes a
// strain on the current configuration to one on the reference configuration. Example: M =
// diag(1.25, 1, 1) and v[0] = 0.18 give 0.18 * 1.5625 = 0.28125, equal to (1.25^2 - 1) / 2. The
// full tensor also stays in TENSOR_WORK.C.
void VOIGT_TO_TENSOR(std::span<double> v, std::int32_t kind) {
    const auto& M = driver::HIST_BUFFER.def_grad;
    std::array<double, 9> T{};  // by columns
    if (kind == 3) {
        // Engineering shears are halved to make a true tensor, since only tensor components obey
        // the product below. Adding both off-diagonal terms on return restores the engineering
        // value.
        T = {v[0], v[3] / 2, v[5] / 2, v[3] / 2, v[1], v[4] / 2, v[5] / 2, v[4] / 2, v[2]};
    } else {
        T = {v[0], v[2] / 2, 0, v[2] / 2, v[1], 0, 0, 0, v[3]};
    }
    // Q = M^T T M.
    std::array<double, 9> TM{}, Q{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += T[static_cast<std::size_t>(3 * k + i)] * M[static_cast<std::size_t>(3 * j + k)];
            TM[static_cast<std::size_t>(3 * j + i)] = s;
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += M[static_cast<std::size_t>(3 * i + k)] * TM[static_cast<std::size_t>(3 * j + k)];
            Q[static_cast<std::size_t>(3 * j + i)] = s;
        }
    TENSOR_WORK.C = Q;
    const auto q = [&](int i, int j) { return Q[static_cast<std::size_t>(3 * (j - 1) + (i - 1))]; };
    if (kind == 3) {
        v[0] = q(1, 1), v[1] = q(2, 2), v[2] = q(3, 3);
        v[3] = q(1, 2) + q(2, 1), v[4] = q(2, 3) + q(3, 2), v[5] = q(1, 3) + q(3, 1);
    } else {
        v[0] = q(1, 1), v[1] = q(2, 2), v[2] = q(1, 2) + q(2, 1), v[3] = q(3, 3);
    }
}

// Converts Green-Lagrange strains in place to engineering ones: a normal becomes the stretch minus
// 1, a shear the change of angle in radians. On failure E may already be partly converted, so the
// caller must discard it. With automatic stepping the failure is reported through reason 6 and a
// false return; otherwise the run ends.
bool DEFGRAD_CHECK(std::span<double> E, std::int32_t kind) {
    const auto fail = [&] {
        if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0) {
            driver::STEP_RESET.reason = 6;
            driver::report_line("      Error:  Determinant of deformation tensor is not positive");
            driver::report_line("              Therefore, the above displacements are incorrect.");
            driver::report_line("");
            driver::report_line("      Due to automatic stepping, the program is going to reduce");
            driver::report_line("      the time(or arc) increment, and repeat solution for this step.");
            return false;
        }
        driver::report_line("      Error:  Determinant of deformation tensor is not positive");
        shell::MSG_BOX(10272, {}, 2);
        driver::RUN_END();
    };
    std::array<int, 3> normals{};
    int count = 0;
    if (kind <= 1) normals = {0, -1, -1}, count = 1;
    else if (kind == 2) normals = {0, 1, 3}, count = 3;
    else normals = {0, 1, 2}, count = 3;
    // Kept for the report line below, as the loop overwrites E[3].
    const double e33_before = kind == 2 ? E[3] : 0.0;
    for (int k = 0; k < count; ++k) {
        double& e = E[static_cast<std::size_t>(normals[static_cast<std::size_t>(k)])];
        if (1 + 2 * e < 0) return fail();
        e = std::sqrt(1 + 2 * e) - 1;
    }
    if (kind == 2) {
        // The sine of the angle change is the shear over the product of the two stretches, so the
        // normals must be converted first. Example: E11 = 0.22, E22 = 0 and shear 0.6 give 0.6 /
        // 1.2 = 0.5, an angle of 0.5236.
        double s = E[2] / ((1 + E[0]) * (1 + E[1]));
        // An overshoot of up to 5 percent is pulled back to exactly 1 or -1, a right angle. This
        // tolerance applies to kind 2 only.
        if (std::abs(s) > 1 && std::abs(s) <= static_cast<double>(1.05f)) s /= std::abs(s);
        if (s >= -1 && s <= 1) {
            E[2] = std::asin(s);
        } else {
            driver::REPORT_UNIT().write(common::list_directed(" strn, snang", 1 + 2 * e33_before, s));
            return fail();
        }
    } else if (kind == 3) {
        const double s4 = E[3] / ((1 + E[0]) * (1 + E[1]));
        const double s5 = E[4] / ((1 + E[1]) * (1 + E[2]));
        const double s6 = E[5] / ((1 + E[0]) * (1 + E[2]));
        if (std::abs(s4) > 1 || std::abs(s5) > 1 || std::abs(s6) > 1) return fail();
        E[3] = std::asin(s4);
        E[4] = std::asin(s5);
        E[5] = std::asin(s6);
    }
    return true;
}

// Rotates the stress table S, and the strain tables flagged for printing, into output axes when
// axes is set, then turns the strains into engineering strains if displacements are large but
// LARGE_STRAIN_WORD is 0. Tables are stored by components, with the Gauss point running fastest
// and ld_s or ld_e as the stride.
void GP_STRAIN_TENSOR(std::span<const double> coords, std::span<const double> disp, std::span<double> S,
                      std::array<std::span<double>, 4> strains, std::span<double> Ts, std::span<double> Te,
                      std::int32_t ldisp, std::int32_t axes, std::int32_t kind, std::int32_t points,
                      std::int32_t ld_s, std::int32_t ld_e, std::int32_t n) {
    const bool strain_out = modeldb::ANALYSIS_CONTROL.strain_output[0] != 0;
    std::array<double, 6> col{}, out{};
    const auto transform_rows = [&](std::span<double> table, std::int32_t ld, std::span<const double> M) {
        for (std::int32_t p = 0; p < points; ++p) {
            for (std::int32_t c = 0; c < n; ++c) col[static_cast<std::size_t>(c)] = table[static_cast<std::size_t>(c * ld + p)];
            elements::MAT_VEC_ADD(col, M, out, n, n);
            for (std::int32_t c = 0; c < n; ++c) table[static_cast<std::size_t>(c * ld + p)] = out[static_cast<std::size_t>(c)];
        }
    };
    if (axes != 0) {
        if (kind == 2) {
            elements::AXES_2D_NODES12(ldisp, coords, disp, Ts, 1);
            if (strain_out) {
                std::copy(Ts.begin(), Ts.begin() + 16, Te.begin());
                const auto T = [&](int r, int c) { return Ts[static_cast<std::size_t>((c - 1) * 4 + (r - 1))]; };
                const auto Tp = [&](int r, int c) -> double& { return Te[static_cast<std::size_t>((c - 1) * 4 + (r - 1))]; };
                // Strains with engineering shears rotate with the inverse transpose of the stress
                // matrix, so the factor 2 moves from the shear column to the shear row. Example:
                // T(1,3) = 1 and T(3,1) = -0.5 become Tp(1,3) = 0.5 and Tp(3,1) = -1.
                Tp(1, 3) = -T(3, 1);
                Tp(3, 1) = -T(1, 3);
                Tp(2, 3) = T(3, 1);
                Tp(3, 2) = T(1, 3);
            }
        } else {
            elements::SOLID_OUTPUT_AXES(ldisp, coords, disp, Ts, 1);
            if (strain_out) {
                std::copy(Ts.begin(), Ts.begin() + 36, Te.begin());
                elements::SOLID_OUTPUT_AXES(ldisp, coords, disp, Te, 2);
            }
        }
        transform_rows(S, ld_s, Ts);
    }
    if (!strain_out) return;
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    // Without output axes, strains need work only when the conversion to engineering strains
    // applies.
    if (axes == 0 && (ldisp == 0 || lsw != 0)) return;
    const auto& flags = elements::MAT_POINT_PROPS.strain_print;
    for (std::int32_t p = 0; p < points; ++p) {
        for (int a = 0; a < 4; ++a) {
            if (flags[static_cast<std::size_t>(a)] != 1) continue;
            auto table = strains[static_cast<std::size_t>(a)];
            for (std::int32_t c = 0; c < n; ++c) col[static_cast<std::size_t>(c)] = table[static_cast<std::size_t>(c * ld_e + p)];
            if (axes != 0) {
                elements::MAT_VEC_ADD(col, Te, out, n, n);
                col = out;
            }
            // The conversion is nonlinear, so it has to follow the rotation: the rotation matrix
            // is valid for tensor components only.
            if (ldisp != 0 && lsw == 0) {
                const std::int32_t dk = kind == 3 ? 3 : 2;
                DEFGRAD_CHECK(std::span<double>(col.data(), static_cast<std::size_t>(n)), dk);
                // Failure is read from the shared reason word, not from the return value. The
                // failing row is not written back, but rows handled before it stay converted.
                if (driver::STEP_RESET.reason == 6) {
                    driver::report_line(" The strain tensor is incorrect:");
                    driver::report_line("           Element no.=" + common::fmt_i(equations::ELEM_LOOP.current, 7) +
                                        "      Gauss point=" + common::fmt_i(p + 1, 2));
                    return;
                }
            }
            for (std::int32_t c = 0; c < n; ++c) table[static_cast<std::size_t>(c * ld_e + p)] = col[static_cast<std::size_t>(c)];
        }
    }
}

// Two calls per Gauss point work together: any mode but 2 stores the yield value, shape factor and
// back stress, and mode 2 later returns in r the factor that scales a stress back to that yield
// surface. Points outside 1 to 27, or skip 2, return with r untouched, so the caller must have set
// it.
void GP_SCALAR_STORE(double& r, double y, std::span<const double> sigma, std::span<const double> constants,
                     std::int32_t point, std::int32_t skip, std::int32_t code, std::int32_t n, std::int32_t mode) {
    if (skip == 2 || point < 1 || point > 27) return;
    auto& t = GP_PLASTIC_TABLES;
    const auto p = static_cast<std::size_t>(point - 1);
    const std::int32_t hk = elements::ELEM_SHAPE_TABLES.HARDENING_KIND;
    if (mode != 2) {
        t.yield[p] = y;
        t.shape[p] = driver::STEP_RESET.shape_factor;
        // Here the constants carry the back stress, and q is its squared norm with shears counted
        // twice. A zero q leaves the old back stress in place, which does no harm because mode 2
        // tests q before using it.
        if (hk == 1 && code != 6) {
            const auto a = [&](int i) { return constants[static_cast<std::size_t>(i)]; };
            if (n == 4) t.q[p] = a(0) * a(0) + a(1) * a(1) + a(3) * a(3) + 2 * a(2) * a(2);
            else if (n == 6) t.q[p] = a(0) * a(0) + a(1) * a(1) + a(2) * a(2) + 2 * (a(3) * a(3) + a(4) * a(4) + a(5) * a(5));
            if (t.q[p] != 0)
                for (std::int32_t i = 0; i < n && i < 6; ++i) t.back[p][static_cast<std::size_t>(i)] = a(i);
        }
        return;
    }
    r = 1;
    std::array<double, 6> s{};
    double A = 0, mean = 0;
    if (n == 4) {
        const std::array<double, 4> st{sigma[0], sigma[1], sigma[2], sigma[3]}, zero{};
        DEVIATOR_2D(st, s[0], s[1], s[2], s[3], zero, 0, mean);
        A = s[0] * s[0] + s[1] * s[1] + s[3] * s[3] + 2 * s[2] * s[2];
    } else {
        const std::array<double, 6> st{sigma[0], sigma[1], sigma[2], sigma[3], sigma[4], sigma[5]}, zero{};
        DEVIATOR_3D(st, s, A, zero, 0, mean);
    }
    if (driver::STEP_RESET.TRESCA_SWITCH == 1) driver::STEP_RESET.shape_factor = t.shape[p];
    const double f = driver::STEP_RESET.shape_factor;
    // With no back stress the surface is centred on the origin and the factor is a plain ratio: a
    // yield value of 250 against an equivalent stress of 300 gives 0.833. Code 3 uses the deviator
    // alone, code 6 adds a mean stress term. Any other code leaves eq at 0 and r at 1.
    if (hk != 1 || t.q[p] == 0) {
        double eq = 0;
        if (code == 3) eq = std::sqrt(1.5 * A * f);
        else if (code == 6) eq = std::sqrt(A / 2) + 3 * mean * (constants.empty() ? 0.0 : constants[0]);
        if (eq > t.yield[p]) r = t.yield[p] / eq;
        return;
    }
    const auto& al = t.back[p];
    double B = 0;
    if (n == 4) B = s[0] * al[0] + s[1] * al[1] + s[3] * al[3] + 2 * s[2] * al[2];
    else B = s[0] * al[0] + s[1] * al[1] + s[2] * al[2] + 2 * (s[3] * al[3] + s[4] * al[4] + s[5] * al[5]);
    // With back stress al, the scaled deviator r s must satisfy |r s - al|^2 = 2/3 yield^2 / f,
    // that is A r^2 - 2 B r - Cp = 0. Putting r = 1 into the left side tells whether the stress
    // lies outside the surface; if not, r stays 1.
    const double Cp = 2.0 / 3.0 * t.yield[p] * t.yield[p] / f - t.q[p];
    if (A - 2 * B - Cp <= static_cast<double>(0.001f)) return;
    const double D = B * B + Cp * A;
    // No real root means that the line from the origin through s misses the surface.
    if (D < 0) {
        r = 0;
        return;
    }
    const double d = std::sqrt(D);
    // Takes the larger root unless it exceeds 1 beyond the tolerance. Example: A = 6, B = 1, Cp =
    // 0.5 give d = 2 and roots 0.5 and -0.167, so r = 0.5.
    if (B >= 0) {
        const double r1 = (B + d) / A, r2 = (B - d) / A;
        if (r2 > static_cast<double>(1.001f)) r = 0;
        else r = r1 > static_cast<double>(1.001f) ? r2 : r1;
    } else {
        r = (B + d) / A;
    }
    r = std::min(r, 1.0);
}

// Mode 1 gives the effective stress, mode 2 the effective strain from engineering shears, and a
// negative mode the bare contracted product of a and b. Deviators are formed only for mode 1 and
// above. Example: mode 1 with a = b = (300, 0, 0, 0, 0, 0) has deviators 200, -100, -100, so X =
// 60000 and the result is 300.
void EFFECTIVE_VALUE(std::span<const double> a, std::span<const double> b, double& out, std::int32_t kind,
                     std::int32_t mode) {
    if (kind <= 1) {
        if (mode == 2) out = std::abs(a[0] * static_cast<double>(2.0f / 3.0f));
        else if (mode == -1) out = a[0] * b[0];
        else out = std::abs(a[0]);
        return;
    }
    const double am = mode >= 1 ? (a[0] + a[1] + a[2]) / 3 : 0.0;
    const double bm = mode >= 1 ? (b[0] + b[1] + b[2]) / 3 : 0.0;
    // A tensor product counts each shear twice; with engineering shears each factor is also
    // halved, leaving 2 / 4 = 0.5.
    const double w = mode == 2 ? 0.5 : 2.0;
    double X = w * (a[3] * b[3] + a[4] * b[4] + a[5] * b[5]);
    for (int i = 0; i < 3; ++i) X += (a[static_cast<std::size_t>(i)] - am) * (b[static_cast<std::size_t>(i)] - bm);
    if (mode < 0) out = X;
    else if (mode == 1) out = std::sqrt(1.5 * X);
    else out = std::sqrt(1.5 * X) / 1.5;
}

// Returns sqrt(2/3 w:w), the effective value of a strain vector with engineering shears. No mean
// part is removed, so the input should already be free of volume change. Example: (0.003, -0.0015,
// 0, -0.0015) with count 4 gives 0.003.
void PRINCIPAL_ORDER(std::span<const double> v, double& out, std::int32_t count, std::int32_t flag) {
    if (count <= 1) {
        out = std::abs(v[0]);
        return;
    }
    std::array<double, 6> w{};
    for (std::int32_t i = 0; i < count && i < 6; ++i) w[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(i)];
    // Brings the 33 term to third place and the shear to fourth, so that the halving below reaches
    // shears only. Six components with flag other than 1 are already in that order.
    if (!(count == 6 && flag != 1) && count >= 4) std::swap(w[2], w[3]);
    for (std::int32_t i = 3; i < count && i < 6; ++i) w[static_cast<std::size_t>(i)] /= 2;
    out = std::sqrt(1.5 * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + 2 * (w[3] * w[3] + w[4] * w[4] + w[5] * w[5]))) / 1.5;
}

// Computes out = A^T B X - o for each of n points; when A and B are the same rotation this reduces
// to X - o. The output has a stride of six per point, and only the first three places are written.
void TENSOR_TRANSFORM(std::int32_t n, std::span<const double> o1, std::span<const double> o2,
                      std::span<const double> o3, std::span<const double> x, std::span<const double> y,
                      std::span<const double> z, std::span<const double, 9> A, std::span<const double, 9> B,
                      std::span<double> out) {
    // P = B^T A (by columns), kept in the tensor work.
    std::array<double, 9> P{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += B[static_cast<std::size_t>(3 * i + k)] * A[static_cast<std::size_t>(3 * j + k)];
            P[static_cast<std::size_t>(3 * j + i)] = s;
        }
    TENSOR_WORK.A = P;
    for (std::int32_t k = 0; k < n; ++k) {
        const double X[3] = {x[static_cast<std::size_t>(k)], y[static_cast<std::size_t>(k)], z[static_cast<std::size_t>(k)]};
        const double o[3] = {o1[static_cast<std::size_t>(k)], o2[static_cast<std::size_t>(k)], o3[static_cast<std::size_t>(k)]};
        for (int i = 0; i < 3; ++i) {
            // (P^T X)_i = sum_j P(j, i) X_j
            double s = 0;
            for (int j = 0; j < 3; ++j) s += P[static_cast<std::size_t>(3 * i + j)] * X[j];
            out[static_cast<std::size_t>(6 * k + i)] = s - o[i];
        }
    }
}

} // namespace solver::materials
