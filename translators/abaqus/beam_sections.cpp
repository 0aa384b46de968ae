// Beam sections: the section axes of space beams as the solver forms them,
// the nodal normals that orient the beams in the deck, and the section of a
// beam set: the rectangle or box whose constants are the set's, or else
// ABAQUS's general section, which carries them as numbers.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "translators/abaqus/abaqus_export.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqusexport {

namespace {

using Vec3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;

Vec3 cross(const Vec3& a, const Vec3& b) {
    Vec3 c{};
    ABQ_CROSS(a.data(), b.data(), c.data());
    return c;
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 scaled(const Vec3& a, double f) { return {a[0] * f, a[1] * f, a[2] * f}; }
Vec3 between(const std::array<float, 3>& from, const std::array<float, 3>& to) {
    return {double(to[0]) - from[0], double(to[1]) - from[1], double(to[2]) - from[2]};
}

bool space_beam(std::int32_t type) { return type == 4 || type == 5 || type == 6; }

// Real constant k (from 1) of set r; 0 beyond the set.
float real_constant(std::int32_t r, std::int32_t k) {
    if (r == 0 || !has_items(F_RLC) || k > gi(F_RLC, r, 2)) return 0.0f;
    return gr(F_RLC, r, 4 + k);
}

// The section axes of a space beam as the solver forms them: t from the
// first node to the second, y (the section's first axis) in the plane of t
// and an orientation point, z = t x y. The point is the element's third
// node; a two-node element takes the horizontal normal of t (the global y
// axis for an element along z) turned by the section angle towards the
// normal above it (towards -x or +x along z). The angle is real constant 13,
// or 21 of a tapered section (group option 1 = 2). Not valid for an element
// of no length or an orientation point on its axis.
struct BeamAxes {
    Vec3 t{}, y{}, z{};
    bool valid = false;
};

BeamAxes space_beam_axes(const ElementRecord& el) {
    BeamAxes out;
    const auto p1 = node_at(el.node(1)).x;
    const Vec3 d = between(p1, node_at(el.node(2)).x);
    const double length = norm(d);
    if (length < 1e-15) return out;
    Vec3 p{};
    if (el.node_count() >= 3 && el.node(3) != 0) {
        p = between(p1, node_at(el.node(3)).x);
    } else {
        const std::int32_t option = gi(F_EGR, el.group(), 3);
        const std::int32_t angle_constant = option == 2 ? 21 : (option == 0 || option == 1) ? 13 : 0;
        const double theta = angle_constant ? real_constant(el.real_set(), angle_constant) * kPi / 180 : 0.0;
        Vec3 a{0, 1, 0}, b{0, 0, 0};
        const double h2 = d[0] * d[0] + d[1] * d[1];
        if (h2 > 1e-20) {
            const double h = std::sqrt(h2);
            a = {-d[1] / h, d[0] / h, 0};
            if (length * h > 1e-20) b = {-d[0] * d[2] / (length * h), -d[1] * d[2] / (length * h), h2 / (length * h)};
        } else {
            b[0] = d[2] > 1e-20 ? -1.0 : 1.0;
        }
        for (int k = 0; k < 3; ++k) p[k] = std::cos(theta) * a[k] + std::sin(theta) * b[k];
    }
    out.t = scaled(d, 1 / length);
    const Vec3 n = cross(out.t, p);
    const double nn = norm(n);
    if (nn < 1e-15) return out;
    out.z = scaled(n, 1 / nn);
    out.y = cross(out.z, out.t);
    out.valid = true;
    return out;
}

// The axes of the space beams of set (c, r, m, g) of the element-set key.
std::vector<BeamAxes> set_axes(const SetKey& key) {
    std::vector<BeamAxes> out;
    const AbqState& s = ABQ_STATE;
    for (std::size_t e = 1; e < s.elements.size(); ++e) {
        const ElementRecord& el = s.elements[e];
        if (el.group() != key.group || el.real_set() != key.real_set || el.material() != key.material ||
            el.w[25] != key.csys)
            continue;
        if (const BeamAxes ax = space_beam_axes(el); ax.valid) out.push_back(ax);
    }
    return out;
}

// One direction of the first section axis for a whole set, which ABAQUS
// and CalculiX take for each element projected on its section plane: it
// gives every element the solver's axes when it is normal to each
// element's y and lies on the side of each -z. Tried: -Z (the solver's axes
// of level beams without a section angle), the mean of -z (the y axes all
// parallel, as in a plane frame), and the normal of two y axes. False, with
// the -z of the first element, when none serves the whole set.
bool set_direction(const std::vector<BeamAxes>& axes, Vec3& v) {
    const auto serves = [&](const Vec3& candidate) {
        if (norm(candidate) < 1e-9) return false;
        const Vec3 u = scaled(candidate, 1 / norm(candidate));
        for (const BeamAxes& ax : axes)
            if (std::abs(dot(u, ax.y)) > 1e-6 || dot(u, ax.z) > -1e-3) return false;
        v = u;
        return true;
    };
    v = {0, 0, -1};
    if (axes.empty() || serves(v)) return true;
    Vec3 mean{};
    for (const BeamAxes& ax : axes)
        for (int k = 0; k < 3; ++k) mean[k] -= ax.z[k];
    if (serves(mean)) return true;
    for (const BeamAxes& ax : axes) {
        const Vec3 c = cross(axes.front().y, ax.y);
        if (norm(c) < 1e-6) continue;
        if (serves(dot(c, axes.front().z) < 0 ? c : scaled(c, -1))) return true;
        break;
    }
    v = scaled(axes.front().z, -1);
    return false;
}

// The section constants as the solver takes them from the real constants,
// on the deck's section axes: axis 1 along the solver's -z, axis 2 along
// its y (the deck's beam normal), so that I11 is the solver's Izz and I22
// its Iyy. A plane beam bends about one axis only; its I22 and J are the
// solver's (RC2 and 2 RC2).
struct BeamConstants {
    double A = 0, I11 = 0, I22 = 0, I12 = 0, J = 0;
    bool tapered = false;  // written with the solver's mean constants
    bool offsets = false;  // offsets or a shear centre the deck does not carry
};

BeamConstants beam_constants(std::int32_t type, std::int32_t option, const float* rc) {
    const auto RC = [&](int k) { return static_cast<double>(rc[k - 1]); };
    BeamConstants b;
    if (!space_beam(type)) {
        b.A = RC(1);
        b.I11 = b.I22 = RC(2);
        b.J = 2 * RC(2);
        return b;
    }
    double Iyy = RC(2), Izz = RC(3);
    b.A = RC(1);
    b.J = RC(8) == 0 ? Iyy + Izz : RC(8);
    if (option == 2) {
        // The tapered section's constants at both ends, averaged as the
        // solver averages them.
        const auto mean5 = [](double p, double q) {
            return (p + std::pow(p * p * p * q, 0.25) + std::sqrt(p * q) + std::pow(p * q * q * q, 0.25) + q) / 5;
        };
        b.A = (RC(1) + std::sqrt(RC(1) * RC(2)) + RC(2)) / 3;
        Iyy = mean5(RC(3), RC(4));
        Izz = mean5(RC(5), RC(6));
        b.J = mean5(RC(13) == 0 ? RC(3) + RC(5) : RC(13), RC(14) == 0 ? RC(4) + RC(6) : RC(14));
        b.tapered = true;
    } else if (option == 1) {
        b.I12 = -RC(27);
        for (int k = 15; k <= 24; ++k) b.offsets = b.offsets || RC(k) != 0;
    }
    b.I11 = Izz;
    b.I22 = Iyy;
    return b;
}

// The torsion constant of a solid rectangle (Saint-Venant's series).
double rectangle_torsion(double a, double b) {
    if (a < b) std::swap(a, b);
    double sum = 0;
    for (int n = 1; n <= 21; n += 2) sum += std::tanh(n * kPi * a / (2 * b)) / std::pow(n, 5);
    return a * b * b * b * (1.0 / 3 - 64 / std::pow(kPi, 5) * (b / a) * sum);
}

bool within(double value, double model) { return std::abs(value - model) <= 1e-3 * std::abs(model); }

// Whether a rectangle (kind 1: a = d1 along axis 1, b = d2) or a box
// (kind 2: walls d3 = d5 across axis 1 and d4 = d6 across axis 2; a box
// with unequal opposite walls moves its centroid) has the set's constants
// within 0.1 %: the area and I11, and for a space beam I22, I12 = 0 and the
// torsion constant (the box's from its wall midlines).
bool reproduces(const BoxSection& s, const BeamConstants& b, bool space) {
    const double a = s.d[1], h = s.d[2];
    if (!(a > 0 && h > 0) || !std::isfinite(a) || !std::isfinite(h)) return false;
    double A = a * h, I11 = a * h * h * h / 12, I22 = h * a * a * a / 12, J = rectangle_torsion(a, h);
    if (s.kind == 2) {
        const double t13 = s.d[3], t24 = s.d[4];
        if (s.d[5] != s.d[3] || s.d[6] != s.d[4] || !(t13 > 0 && t24 > 0) || 2 * t13 >= a || 2 * t24 >= h)
            return false;
        const double ai = a - 2 * t13, hi = h - 2 * t24, am = a - t13, hm = h - t24;
        A -= ai * hi;
        I11 -= ai * hi * hi * hi / 12;
        I22 -= hi * ai * ai * ai / 12;
        J = 4 * am * am * hm * hm / (2 * hm / t13 + 2 * am / t24);
    }
    if (!within(A, b.A) || !within(I11, b.I11)) return false;
    return !space || (within(I22, b.I22) && within(J, b.J) && b.I12 == 0);
}

// The rectangle or box for the constants (the box search of the text,
// then the rectangle of the area and moments); kind 0 when none has them.
BoxSection fitting_section(std::int32_t type, const float* rc, const BeamConstants& b) {
    const bool space = space_beam(type);
    if (BoxSection s = ABQ_BOX_SECTION(type, rc); reproduces(s, b, space)) return s;
    BoxSection rect;
    if (b.A > 0 && b.I11 > 0 && b.I22 > 0) {
        rect.d[2] = static_cast<float>(std::sqrt(12 * b.I11 / b.A));
        rect.d[1] = static_cast<float>(space ? std::sqrt(12 * b.I22 / b.A) : b.A / rect.d[2]);
        if (reproduces(rect, b, space)) return rect;
    }
    return BoxSection{0, {}};
}

// A direction's components, a zero without its sign.
void direction_line(const Vec3& v) {
    Line l;
    for (double x : v) l.e(x == 0 ? 0.0 : x, 14, 6).t(",");
    l.write();
}

struct NewtonResult {
    double x = 0;
    double y_last = 0;
    long steps = 0;
};

template <class F, class Y>
NewtonResult newton(F&& fn, Y&& y_of, double h, double tolerance, long max_steps) {
    NewtonResult r;
    double x = 0;
    for (;;) {
        const double f = fn(x);
        const double f2 = fn(x + h);
        r.y_last = y_of(x + h);
        double slope = (f2 - f) / h;
        if (std::abs(slope) < 1e-7) slope = slope < 0 ? -0.0001 : 0.0001;
        const double xn = x - f / slope;
        ++r.steps;
        r.x = xn;
        if (std::abs(xn - x) < tolerance || r.steps >= max_steps || !std::isfinite(xn)) break;
        x = xn;
    }
    return r;
}

}  // namespace

void ABQ_BEAM_NORMALS() {
    AbqState& s = ABQ_STATE;
    if (!has_items(F_EGR) || !has_items(F_ELE)) return;
    const auto is_beam = [](std::int32_t t) { return space_beam(t) || t == 29; };
    bool any = false;
    for (std::int32_t g = 1; g <= highest(F_EGR) && !any; ++g)
        any = gi(F_EGR, g, 1) != 0 && is_beam(gi(F_EGR, g, 2));
    if (!any) return;
    bool header = false;
    const auto normal_line = [&](std::size_t e, std::int32_t node, const Vec3& n) {
        if (!header) {
            Line("*NORMAL").write();
            header = true;
        }
        Line l;
        l.i(static_cast<std::int64_t>(e) + s.element_offset, 8).t(",").i(node + s.node_offset, 8);
        for (double x : n) l.t(",").e(x == 0 ? 0.0 : x, 14, 6);
        l.write();
    };
    for (std::size_t e = 1; e < s.elements.size(); ++e) {
        const ElementRecord& el = s.elements[e];
        if (el.group() == 0) continue;
        const std::int32_t type = gi(F_EGR, el.group(), 2);
        if (space_beam(type)) {
            // The deck's normal of a beam is its section axis 2, the
            // solver's y, at both nodes.
            if (const BeamAxes ax = space_beam_axes(el); ax.valid) {
                normal_line(e, el.node(1), ax.y);
                normal_line(e, el.node(2), ax.y);
            }
            continue;
        }
        if (type != 29) continue;
        // An elbow: the normal of the plane of its nodes (a point off the
        // element for one of two nodes).
        const auto p1 = node_at(el.node(1)).x, p2 = node_at(el.node(2)).x;
        std::array<float, 3> p3;
        if (el.node_count() >= 3) {
            p3 = node_at(el.node(3)).x;
        } else {
            p3 = {std::abs(p1[0] + p2[0]) / 2 + 101.01943f, std::abs(p1[1] + p2[1]) / 2 + 100.19071f,
                  std::abs(p1[2] + p2[2]) / 2};
        }
        const Vec3 a = between(p1, p2), b = between(p1, p3);
        Vec3 n = cross(b, a);
        if (const double len = norm(n); len != 0) n = scaled(n, 1 / len);
        Vec3 t = cross(n, a);
        if (const double len = norm(t); len != 0) t = scaled(t, 1 / len);
        normal_line(e, el.node(1), t);
    }
}

void ABQ_BEAM_SECTION(std::int32_t set, std::int32_t type, const float* rc, const SetKey& key,
                      const std::string& material_clause) {
    const bool space = space_beam(type);
    const std::int32_t option = gi(F_EGR, key.group, 3);
    const BeamConstants b = beam_constants(type, option, rc);
    const std::string group = "Beam group " + std::to_string(key.group);
    if (b.tapered) abq_notice(group + ": a tapered section, written with the mean constants the solver takes");
    if (b.offsets) abq_notice(group + ": the section's offsets and shear centre are not written");
    Vec3 v{0, 0, -1};
    if (space && !set_direction(set_axes(key), v))
        abq_notice(group + ": its elements' section axes need more than one first-axis direction; the deck's "
                           "nodal normals give each its own, which CalculiX does not read");
    const BoxSection fit = fitting_section(type, rc, b);
    if (fit.kind == 0) {
        // ABAQUS's general section: the constants as numbers, with the
        // material's elastic moduli and expansion (it names no material).
        const std::int32_t m = key.material;
        const float E = m ? gr(F_MAT, m, 2) : 0.0f, nu = m ? gr(F_MAT, m, 11) : 0.0f;
        const float gxy = m ? gr(F_MAT, m, 20) : 0.0f, density = m ? gr(F_MAT, m, 38) : 0.0f;
        const double G = gxy != 0 ? gxy : E / (2 * (1 + double(nu)));
        Line header("*BEAM@GENERAL@SECTION,SECTION=GENERAL,ELSET=PART1_EG");
        header.i(set, 5);
        if (density != 0) header.t(",DENSITY=").e(density, 14, 6);
        header.write();
        Line().e(b.A, 14, 6).t(",").e(b.I11, 14, 6).t(",").e(b.I12, 14, 6).t(",").e(b.I22, 14, 6).t(",")
            .e(b.J, 14, 6).t(",").write();
        direction_line(v);
        Line().e(E, 14, 6).t(",").e(G, 14, 6).t(",").e(m ? gr(F_MAT, m, 29) : 0.0f, 14, 6).t(",").write();
        abq_notice(group + ": no rectangle or box has its area, moments and torsion constant; written as a "
                           "general beam section, which CalculiX does not read");
        return;
    }
    Line("*BEAM@SECTION,SECTION=").a(fit.kind == 1 ? "RECT" : "BOX", 11).t(",ELSET=PART1_EG").i(set, 5)
        .a(material_clause, 18).write();
    if (fit.kind == 1) {
        Line().e(fit.d[1], 14, 6).t(",").e(fit.d[2], 14, 6).write();
    } else {
        Line l;
        for (int k = 1; k <= 6; ++k) l.e(fit.d[static_cast<std::size_t>(k)], 12, 5).t(",");
        l.write();
    }
    if (space) direction_line(v);
}

BoxSection ABQ_BOX_SECTION(std::int32_t type, const float* rc) {
    BoxSection out;
    float A = rc[0], P = rc[1], Q = rc[2], U = rc[3], V = rc[4];
    auto& d = out.d;
    if (type == 3 && Q == 0) {
        const float h = std::sqrt(12 * P / A);
        d[2] = h;
        d[1] = A / h;
        out.kind = 1;
    } else if (type == 3) {
        d[2] = Q;
        float s = 1;
        float f = A * Q * Q / s + 0.25f * Q * Q * Q * Q - 12 * P / s;
        for (int k = 0; f < 0 && k < 300; ++k) {
            s *= 2;
            f = A * Q * Q / s + 0.25f * Q * Q * Q * Q - 12 * P / s;
        }
        const float g = std::sqrt(0.5f * Q * Q + std::sqrt(f));
        d[1] = (A + g * g * s) / Q;
        d[3] = d[5] = (d[1] - s * g) / 2;
        d[4] = d[6] = (Q - g) / 2;
        out.kind = std::abs(g) >= 1e-12f ? 2 : 1;
    } else if (U + V == 0) {
        const double a = A, p12 = 12.0 * P, q12 = 12.0 * Q;
        const auto F = [&](double x) {
            const double x4 = x * x * x * x;
            return std::pow(a + x * x, 4) - (q12 + x4) * (x4 + p12);
        };
        const NewtonResult r = newton(F, [](double) { return 0.0; }, 0.001, 0.001, 10001);
        const double g = r.x;
        const double p = q12 + g * g * g * g;
        const double q = p12 + g * g * g * g;
        const double rr = std::sqrt(std::sqrt(p * q));
        d[2] = static_cast<float>(std::sqrt(p / rr));
        d[1] = static_cast<float>(std::sqrt(q / rr));
        d[3] = d[5] = static_cast<float>((d[1] - g) / 2);
        d[4] = d[6] = static_cast<float>((d[2] - g) / 2);
        out.kind = std::abs(g) >= 1e-12 ? 2 : 1;
    } else {
        if (U == 0) U = V;
        if (V == 0) V = U;
        d[2] = U;
        d[1] = V;
        const double w = double(A) - double(U) * V;
        if (std::abs(w) < 1e-10) {
            out.kind = 1;
        } else {
            const double u = U, v = V, a = A, p = P, q = Q;
            const double t1 = (v - std::sqrt((12 * p - u * v * v * v) / w)) / 2;
            const double m1 = v - 2 * t1;
            const auto y1f = [&](double x) { return m1 != 0 ? w / m1 + u - x : u - x; };
            const auto f1 = [&](double x) {
                const double y = y1f(x);
                const double z = ((u + x - y) * w + v * u * u) / (2 * a);
                return (std::pow(z, 3) + std::pow(u - z, 3)) * v - 3 * q -
                       (std::pow(u - y - z, 3) + std::pow(z - x, 3)) * m1;
            };
            const double t3 = (u - std::sqrt((12 * q - u * u * u * v) / w)) / 2;
            const double m2 = u - 2 * t3;
            const auto y2f = [&](double x) { return m2 != 0 ? w / m2 + v - x : v - x; };
            const auto f2 = [&](double x) {
                const double y = y2f(x);
                const double z = ((v + x - y) * w + u * v * v) / (2 * a);
                return (std::pow(z, 3) + std::pow(v - z, 3)) * u - 3 * p -
                       (std::pow(v - z - y, 3) + std::pow(z - x, 3)) * m2;
            };
            const NewtonResult r1 = newton(f1, y1f, 0.01, 1e-5, 100000);
            const NewtonResult r2 = newton(f2, y2f, 0.01, 1e-5, 100000);
            double x, y;
            if (r1.steps <= r2.steps) {
                d[3] = d[5] = static_cast<float>(t1);
                d[4] = static_cast<float>(r1.x);
                d[6] = static_cast<float>(r1.y_last);
                x = r1.x;
                y = r1.y_last;
            } else {
                d[3] = static_cast<float>(r2.x);
                d[5] = static_cast<float>(r2.y_last);
                d[4] = d[6] = static_cast<float>(t3);
                x = r2.x;
                y = r2.y_last;
            }
            out.kind = std::abs(x) + std::abs(y) < 1e-12 ? 1 : 2;
        }
    }
    // A search that did not converge to real sizes gives a solid square of
    // the same area rather than infinite or undefined dimensions (which
    // ABQ_BEAM_SECTION writes only where it has the set's constants).
    bool finite = true;
    for (int k = 1; k <= 6; ++k) finite = finite && std::isfinite(d[static_cast<std::size_t>(k)]);
    if (!finite) {
        const float side = std::sqrt(std::abs(A));
        d = {};
        d[1] = d[2] = side;
        out.kind = 1;
    }
    return out;
}

}  // namespace abaqusexport
