// Beam span loads and shell edge pressures turned into work-equivalent loads
// at the element's end nodes, accumulated per node and load case (in memory)
// for the *CLOAD lines; and the face labels of element pressures.
#include <cmath>
#include <string>

#include "translators/abaqus/abaqus_export.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqusexport {

namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
    Vec c;
    ABQ_CROSS(a.data(), b.data(), c.data());
    return c;
}
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }
// A zero vector comes back unchanged instead of being divided by zero, so callers can still
// recognise it by its zero norm.
Vec unit(const Vec& a) {
    const double n = norm(a);
    return n == 0 ? a : Vec{a[0] / n, a[1] / n, a[2] / n};
}
Vec coords(std::int32_t node) {
    const auto x = node_at(node).x;
    return {x[0], x[1], x[2]};
}

struct Frame {
    double length = 0;
    Vec ex{}, ey{}, ez{};
    bool valid = false;
};

// ABQ_BEAM_FRAME: local axes from the end points and the orientation point.
Frame beam_frame(const Vec& p1, const Vec& p2, const Vec& p3) {
    // The frame stays invalid when the end points coincide or the third point lies on the line
    // through them. Callers must test valid before using the axes or dividing by length.
    Frame f;
    const Vec d = sub(p2, p1);
    f.length = norm(d);
    if (f.length == 0) return f;
    f.ex = unit(d);
    const Vec u = unit(sub(p3, p1));
    const Vec z = cross(f.ex, u);
    if (norm(z) == 0) return f;
    // The third point fixes the xy plane and ey points to its side. For p1 = (0,0,0), p2 =
    // (2,0,0), p3 = (1,1,0) the axes are ex = (1,0,0), ez = (0,0,1) and ey = (0,1,0).
    f.ez = unit(z);
    f.ey = unit(cross(f.ez, f.ex));
    f.valid = true;
    return f;
}

// Six components (force, moment) from global to local axes.
void to_local(const Frame& f, double* v) {
    for (int t = 0; t < 2; ++t) {
        // The triple is copied first because v is overwritten while the later components still
        // need the old values.
        const Vec g{v[3 * t], v[3 * t + 1], v[3 * t + 2]};
        v[3 * t] = dot(g, f.ex);
        v[3 * t + 1] = dot(g, f.ey);
        v[3 * t + 2] = dot(g, f.ez);
    }
}

// Twelve end values from local to global axes.
void to_global(const Frame& f, double* v) {
    // The four triples are force and moment at end 1, then force and moment at end 2.
    for (int t = 0; t < 4; ++t) {
        const double a = v[3 * t], b = v[3 * t + 1], c = v[3 * t + 2];
        for (int k = 0; k < 3; ++k)
            v[3 * t + k] = f.ex[static_cast<std::size_t>(k)] * a + f.ey[static_cast<std::size_t>(k)] * b +
                           f.ez[static_cast<std::size_t>(k)] * c;
    }
}

void accumulate(std::int32_t node, std::int32_t lc, const double* v) {
    AbqState& s = ABQ_STATE;
    // Node 0 stands for no node, and load cases outside 1-50 have no place in the table that
    // nodal_loads reads.
    if (node <= 0 || lc < 1 || lc > 50) return;
    // The table grows on demand, which can move its entries, so no reference into it may be held
    // across this call.
    if (static_cast<std::size_t>(node) >= s.equivalent.size()) s.equivalent.resize(static_cast<std::size_t>(node) + 1);
    EquivalentLoad& q = s.equivalent[static_cast<std::size_t>(node)][static_cast<std::size_t>(lc)];
    for (int c = 0; c < 6; ++c) {
        // The negated test also drops a NaN, which would fail a plain "less than" check and spoil
        // the sum.
        if (!(std::abs(v[c]) >= 1e-8)) continue;
        // The mask records that a component was loaded and is not cleared if later contributions
        // cancel it. nodal_loads reads the values only when the mask is not 0.
        q.mask = digit_set(q.mask, c + 1, 1);
        q.v[static_cast<std::size_t>(c)] += static_cast<float>(v[c]);
    }
}

void accumulate_ends(std::int32_t n1, std::int32_t n2, std::int32_t lc, const double* totals) {
    for (int end = 0; end < 2; ++end) {
        const std::int32_t node = end == 0 ? n1 : n2;
        const double* v = totals + 6 * end;
        bool any = false;
        for (int c = 0; c < 6; ++c) any = any || std::abs(v[c]) > 1e-8;
        if (node != 0 && any) {
            accumulate(node, lc, v);
            // nodal_loads looks at the equivalent loads only when this flag is set, so it is
            // raised once an end value is large enough to count.
            ABQ_STATE.irz_used = true;
        }
    }
}

// Leaves a comment line in the deck, so that a load which could not be converted does not vanish
// without a trace.
void skipped(std::int32_t element, const char* what) {
    Line("**@").t(what).t("@of@element").i(element, 8).t("@skipped:@the@element@has@no@length@or@no@orientation").write();
}

struct BeamGeometry {
    Vec p1{}, p2{}, p3{};
    std::int32_t n1 = 0, n2 = 0;
};

// Finds the end points and a third point p3 that orients the section. Library 3 gets a p3 in the
// XY plane; otherwise a third node is used if the element has one, and failing that a reference
// direction turned about the beam by an angle from the real constants.
BeamGeometry ABQ_BEAM_POINTS(std::int32_t element, std::int32_t library, std::int32_t option, std::int32_t rc_set) {
    BeamGeometry b;
    const ElementRecord& el = ABQ_STATE.elements[static_cast<std::size_t>(element)];
    b.n1 = el.node(1);
    b.n2 = el.node(2);
    b.p1 = coords(b.n1);
    b.p2 = coords(b.n2);
    const double dx = b.p2[0] - b.p1[0], dy = b.p2[1] - b.p1[1], dz = b.p2[2] - b.p1[2];
    if (library == 3) {
        // The offset (s, t) from the midpoint is chosen so that dx * t - dy * s is positive, which
        // makes ez the global +Z for a beam in the XY plane. From (0,0,0) to (4,0,0), p3 is
        // (2,1,0). With dx = dy = 0 the offset is zero, p3 falls on the axis and the frame is
        // invalid.
        double s = 0, t = 0;
        if (dx > 0) t = 1;
        else if (dx < 0) t = -1;
        else if (dy > 0) s = -1;
        else if (dy < 0) s = 1;
        b.p3 = {(b.p1[0] + b.p2[0]) / 2 + s, (b.p1[1] + b.p2[1]) / 2 + t, (b.p1[2] + b.p2[2]) / 2};
        return b;
    }
    if (el.node(3) != 0) {
        b.p3 = coords(el.node(3));
        return b;
    }
    // Options above 2 read no angle and keep 0.
    float angle = 0;
    if (option < 2) angle = gr(F_RLC, rc_set, 17);
    else if (option == 2) angle = gr(F_RLC, rc_set, 25);
    const double theta = angle * 3.14159 / 180.0;
    Vec v;
    // v is a unit vector in the XY plane, perpendicular to the beam, and is the direction of p3 at
    // angle 0. Here dy is not 0, so r cannot be 0.
    if (dy != 0) {
        // The sign gives v a Y component that is not negative for dz >= 0 and not positive for dz
        // < 0; with dx = 0, v is (-1,0,0). For d = (3,4,0), sigma is -1 and v is (-0.8,0.6,0).
        double sigma;
        if (dy > 0) sigma = dz >= 0 ? (dx >= 0 ? -1 : 1) : (dx <= 0 ? -1 : 1);
        else sigma = dz >= 0 ? (dx > 0 ? -1 : 1) : (dx < 0 ? -1 : 1);
        const double r = std::sqrt(dx * dx + dy * dy);
        v = {sigma * dy / r, -sigma * dx / r, 0};
    } else {
        v = {0, dx >= 0 ? 1.0 : -1.0, 0};
        if (dx == 0 && dz < 0) v = {0, -1, 0};
    }
    // w completes the pair perpendicular to the beam, so cos and sin turn v about the beam axis.
    // With d = (2,0,0) and 30 degrees, p3 is p1 + (0,0.866,0.5).
    const Vec w = unit(cross(sub(b.p2, b.p1), v));
    for (int k = 0; k < 3; ++k)
        b.p3[static_cast<std::size_t>(k)] = b.p1[static_cast<std::size_t>(k)] + std::cos(theta) * v[static_cast<std::size_t>(k)] +
                                            std::sin(theta) * w[static_cast<std::size_t>(k)];
    return b;
}

// Shape functions of the beam at xi (length L) and their derivatives along x.
struct Shape {
    // n1 and n4 are the linear functions for axial force and torsion, n2 and n5 the cubic ones for
    // end deflections, n3 and n6 those for end rotations. The d values are the slopes of the
    // cubics, needed for moment loads.
    double n1, n4, n2, n3, n5, n6, d2, d3, d5, d6;
};
Shape shape(double xi, double length) {
    Shape s;
    s.n1 = 1 - xi;
    s.n4 = xi;
    s.n2 = 1 - 3 * xi * xi + 2 * xi * xi * xi;
    s.n3 = length * (xi - 2 * xi * xi + xi * xi * xi);
    s.n5 = 3 * xi * xi - 2 * xi * xi * xi;
    s.n6 = length * (xi * xi * xi - xi * xi);
    // The slopes are taken along x, not xi, hence the division by length, which must not be 0. In
    // d3 and d6 it cancels the length factor of n3 and n6.
    s.d2 = (-6 * xi + 6 * xi * xi) / length;
    s.d3 = 1 - 4 * xi + 3 * xi * xi;
    s.d5 = (6 * xi - 6 * xi * xi) / length;
    s.d6 = 3 * xi * xi - 2 * xi;
    return s;
}

// Adds the end values of intensity q of local component a (1-6) acting at xi
// with weight `weight` (a point load, or a quadrature weight of a span load).
void add_end_values(double* p, int a, double q, const Shape& s) {
    // p holds six values for end 1, then six for end 2, in local axes. A force of 10 along y at
    // the middle of a beam of length 2 gives 5 at each end and end moments of 2.5 and -2.5.
    switch (a) {
    case 1: p[0] += q * s.n1; p[6] += q * s.n4; break;
    case 4: p[3] += q * s.n1; p[9] += q * s.n4; break;
    case 2: p[1] += q * s.n2; p[7] += q * s.n5; p[5] += q * s.n3; p[11] += q * s.n6; break;
    // Bending in the xz plane has the opposite moment signs, because a positive rotation about y
    // lowers z along the beam.
    case 3: p[2] += q * s.n2; p[8] += q * s.n5; p[4] -= q * s.n3; p[10] -= q * s.n6; break;
    // A moment works on the slope of the deflection, so the derivatives replace the functions. A
    // moment of 10 at the middle of a length of 2 gives forces -7.5 and 7.5 and -2.5 at each end.
    case 6: p[1] += q * s.d2; p[7] += q * s.d5; p[5] += q * s.d3; p[11] += q * s.d6; break;
    case 5: p[2] -= q * s.d2; p[8] -= q * s.d5; p[4] += q * s.d3; p[10] += q * s.d6; break;
    default: break;
    }
}

// Sets each released end value to zero and redistributes it so that the end loads stay in
// equilibrium with the span load. It works in place on local values, so it must run before
// to_global. The digits of code1 and code2 tell which components are released.
void ABQ_BEAM_RELEASES(double* p, double length, std::int32_t code1, std::int32_t code2) {
    // These remember the release already handled in each bending plane: ry for components 2 and 6,
    // rz for 3 and 5. A second release in the same plane needs other carry-over factors than the
    // first.
    int ry = 0, rz = 0;
    for (int end = 1; end <= 2; ++end) {
        const std::int32_t code = end == 1 ? code1 : code2;
        for (int j = 1; j <= 6; ++j) {
            if (digit(code, 7 - j) == 0) continue;
            // g numbers the released value from 1 to 12, and o is the same component at the other
            // end.
            const int g = j + 6 * (end - 1);
            const int o = end == 1 ? g + 6 : g - 6;
            double& pg = p[g - 1];
            double& po = p[o - 1];
            const double h = pg;
            pg = 0;
            const double half = end == 1 ? -1.0 : 1.0;
            switch (j) {
            case 1: case 4: po += h; break;
            case 2:
                po += h;
                // Shear is visited before moment at each end, so ry is 6 here only at end 2 after
                // a moment release at end 1. End 1 can then take no moment, and end 2 takes the
                // whole h * length.
                if (ry == 6) {
                    p[11] += h * length;
                } else {
                    p[5] += half * h * length / 2;
                    p[11] += half * h * length / 2;
                    ry = g;
                }
                break;
            case 3:
                po += h;
                if (rz == 5) {
                    p[10] -= h * length;
                } else {
                    p[4] -= half * h * length / 2;
                    p[10] -= half * h * length / 2;
                    rz = g;
                }
                break;
            case 5:
                if (rz == 3 || rz == 9) {
                    po += h;
                } else if (rz == 5) {
                    p[2] += h / length;
                    p[8] -= h / length;
                } else {
                    po -= h / 2;
                    rz = g;
                    p[2] += 1.5 * h / length;
                    p[8] -= 1.5 * h / length;
                }
                break;
            case 6:
                // Once a shear in this plane is released, the other end alone holds the beam and
                // takes the full moment.
                if (ry == 2 || ry == 8) {
                    po += h;
                } else if (ry == 6) {
                    p[1] -= h / length;
                    p[7] += h / length;
                } else {
                    // First moment release: half carries over, with a pair of forces to balance
                    // it. End forces 12 and 12 with moments 4 and -4 on a length of 2 become,
                    // after release at end 1, forces 9 and 15 and moments 0 and -6.
                    po -= h / 2;
                    ry = g;
                    p[1] -= 1.5 * h / length;
                    p[7] += 1.5 * h / length;
                }
                break;
            default: break;
            }
        }
    }
}

std::int32_t truncate_code(float v) {
    // Converting a float that an int32 cannot hold is undefined behaviour, so such values count as
    // no release.
    if (!std::isfinite(v) || std::abs(v) > 2.0e9f) return 0;
    return static_cast<std::int32_t>(v);
}

void release_codes(std::int32_t library, std::int32_t option, std::int32_t rc_set, std::int32_t& c1, std::int32_t& c2) {
    // Libraries other than 3 and 4 keep both codes at 0 and have no releases.
    c1 = c2 = 0;
    if (library == 3) {
        c1 = truncate_code(gr(F_RLC, rc_set, 8));
        c2 = truncate_code(gr(F_RLC, rc_set, 9));
    } else if (library == 4) {
        const int w = option < 2 ? 10 : 15;
        c1 = truncate_code(gr(F_RLC, rc_set, w));
        c2 = truncate_code(gr(F_RLC, rc_set, w + 1));
    }
}

void beam_loads(std::int32_t element, std::int32_t rc_set, std::int32_t library, std::int32_t lc, std::int32_t option,
                bool distributed) {
    const BeamGeometry b = ABQ_BEAM_POINTS(element, library, option, rc_set);
    const Frame frame = beam_frame(b.p1, b.p2, b.p3);
    std::int32_t c1 = 0, c2 = 0;
    release_codes(library, option, rc_set, c1, c2);
    double totals[12] = {};
    // Each load case takes 32 words of the element's record: concentrated loads of three words
    // from word 2 and distributed loads of five words from word 18. For load case 2 these start at
    // words 34 and 50.
    const std::int32_t base = 32 * (lc - 1);
    const double length = frame.length;
    const int loads = distributed ? 3 : 5;
    bool any = false;
    for (int k = 0; k < loads; ++k) {
        const std::int32_t first = distributed ? base + 5 * k + 18 : base + 3 * k + 2;
        const std::int32_t code = gi(F_BML, element, first);
        if (code == 0) continue;
        // Codes 1-6 are local components and 11-16 the same components in global axes, so 12 is
        // global component 2. Other codes are passed over.
        const int a = code > 10 ? code - 10 : code;
        if (a < 1 || a > 6) continue;
        if (!frame.valid) {
            // Only noted here, so that the element gets one comment line however many of its loads
            // are dropped.
            any = true;
            continue;
        }
        double p[12] = {};
        if (distributed) {
            const double x1 = gr(F_BML, element, first + 1), w1 = gr(F_BML, element, first + 2);
            const double x2 = gr(F_BML, element, first + 3), w2 = gr(F_BML, element, first + 4);
            double W1[6] = {}, W2[6] = {};
            W1[a - 1] = w1;
            W2[a - 1] = w2;
            if (code > 10) {
                // One global component can spread over several local ones, which is why all six
                // are integrated below.
                to_local(frame, W1);
                to_local(frame, W2);
            }
            const double a0 = x1 * length, b0 = x2 * length;
            // A span of no extent carries no load and would divide by zero below.
            if (b0 == a0) continue;
            // The load is linear in x and the shape functions cubic: three
            // Gauss points integrate each end value exactly.
            static constexpr double gp[3] = {-0.7745966692414834, 0.0, 0.7745966692414834};
            static constexpr double gw[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
            for (int comp = 1; comp <= 6; ++comp) {
                const double q1 = W1[comp - 1], q2 = W2[comp - 1];
                if (q1 == 0 && q2 == 0) continue;
                // Intensity as a line cw + k_slope * x. With 2 at x = 1 and 6 at x = 3 the slope
                // is 2 and cw is 0.
                const double k_slope = (q2 - q1) / (b0 - a0);
                const double cw = (q1 * b0 - q2 * a0) / (b0 - a0);
                for (int g = 0; g < 3; ++g) {
                    const double x = (a0 + b0) / 2 + (b0 - a0) / 2 * gp[g];
                    const double weight = gw[g] * (b0 - a0) / 2;
                    add_end_values(p, comp, (cw + k_slope * x) * weight, shape(x / length, length));
                }
            }
        } else {
            const double position = gr(F_BML, element, first + 1), magnitude = gr(F_BML, element, first + 2);
            double V[6] = {};
            V[a - 1] = magnitude;
            if (code > 10) to_local(frame, V);
            // The position is already a fraction of the length, so it serves as xi directly.
            const Shape s = shape(position, length);
            for (int comp = 1; comp <= 6; ++comp)
                if (V[comp - 1] != 0) add_end_values(p, comp, V[comp - 1], s);
        }
        // The order matters: releases act on local end values, and only global values of different
        // loads go into the totals.
        if (c1 != 0 || c2 != 0) ABQ_BEAM_RELEASES(p, length, c1, c2);
        to_global(frame, p);
        for (int k2 = 0; k2 < 12; ++k2) totals[k2] += p[k2];
    }
    if (any) skipped(element, distributed ? "Distributed@beam@load" : "Concentrated@beam@load");
    accumulate_ends(b.n1, b.n2, lc, totals);
}

}  // namespace

// ABQ_STEPS calls this after clearing the load case's equivalent loads and before nodal_loads
// writes them. Without the clearing, every further increment of a staged run would add the same
// loads again.
void ABQ_SPAN_LOAD_PASS(std::int32_t lc) {
    const AbqState& s = ABQ_STATE;
    for (std::int32_t j = 1; j <= highest(F_BML); ++j) {
        if (gi(F_BML, j, 1) == 0 || static_cast<std::size_t>(j) >= s.elements.size()) continue;
        const std::int32_t group = s.elements[static_cast<std::size_t>(j)].group();
        if (group == 0) continue;
        const std::int32_t library = gi(F_EGR, group, 2);
        const std::int32_t option = gi(F_EGR, group, 3);
        const std::int32_t rc_set = s.elements[static_cast<std::size_t>(j)].real_set();
        beam_loads(j, rc_set, library, lc, option, true);
        beam_loads(j, rc_set, library, lc, option, false);
    }
}

namespace {

// Shell edge pressure p on edge f of element j: end-node loads of the edge.
void shell_edge_pressure(std::int32_t j, std::int32_t f, std::int32_t library, std::int32_t lc, float pressure,
                         std::int32_t direction) {
    const AbqState& s = ABQ_STATE;
    if (j < 1 || static_cast<std::size_t>(j) >= s.elements.size()) return;
    const ElementRecord& el = s.elements[static_cast<std::size_t>(j)];
    int corners = (library == 43 || library == 53 || library == 63 || library == 90 || library == 94) ? 3 : 4;
    // A quadrilateral whose nodes 3 and 4 coincide has only three edges; library 93 is left out of
    // this test.
    if (corners == 4 && library != 93 && el.node(3) == el.node(4)) corners = 3;
    if (f > corners) return;
    // Edge f runs from corner f to the next one, and the last edge closes back to corner 1: edge 4
    // of four joins nodes 4 and 1.
    const std::int32_t a = el.node(f), b = el.node(f == corners ? 1 : f + 1);
    // The corner before the edge orients the frame, so local y lies in the shell's plane and
    // points towards the element.
    const std::int32_t third = el.node(f == 1 ? corners : f - 1);
    const Frame frame = beam_frame(coords(a), coords(b), coords(third));
    if (!frame.valid) {
        skipped(j, "Edge@pressure");
        return;
    }
    double q[6] = {};
    double h = frame.length;
    // A direction of 1-6 makes the pressure a global component; any other value leaves it along
    // local y, pushing into the element when positive.
    if (direction != 0 && direction >= 1 && direction <= 6) {
        q[direction - 1] = pressure;
        to_local(frame, q);
    } else {
        q[1] = pressure;
    }
    const double qx = q[0], qy = q[1], qz = q[2], mx = q[3], my = q[4], mz = q[5];
    // For a pressure of 10 along local y on an edge of length 2, each end gets a force of 10, and
    // the moments about local z are 3.33 and -3.33.
    double p[12] = {qx * h / 2, qy * h / 2 - mz, qz * h / 2 + my, -mx, -qz * h * h / 12, qy * h * h / 12,
                    qx * h / 2, qy * h / 2 + mz, qz * h / 2 - my, mx, qz * h * h / 12, -qy * h * h / 12};
    to_global(frame, p);
    accumulate_ends(a, b, lc, p);
}

}  // namespace

// Returns 0 with the label and sign for a pressure line, or 1 when the load was a shell edge
// handed to shell_edge_pressure, so that face_pressures writes no line for it. Those edge loads
// reach the deck through nodal_loads, which must therefore run later.
std::int32_t ABQ_PRESSURE_FACE(std::int32_t element, std::int32_t f, std::int32_t library, std::string& label, float& sign,
                               std::int32_t lc, float pressure, std::int32_t direction) {
    // A pressure of the model pushes against the face's outward normal, as
    // the deck's pressure load does, so it keeps its sign. On a shell the
    // deck's normal is the right-hand normal of the element's node order:
    // face 5 (nodes 1, 2, 3, ...) is the side it points away from, loaded
    // as P; face 6 the other side, loaded as -P.
    label = "P" + std::to_string(f);
    sign = 1;
    // An element beyond the end of the table counts as not reversed.
    const bool reversed = element >= 1 && static_cast<std::size_t>(element) < ABQ_STATE.reversed.size() &&
                          ABQ_STATE.reversed[static_cast<std::size_t>(element)] != 0;
    const auto name = [&](int k) { label = "P" + std::to_string(k); };
    switch (library) {
    case 2:
        // Reversing the node order swaps faces 1 and 3, while 2 and 4 keep their numbers.
        if (reversed) {
            if (f == 1) name(3);
            else if (f == 3) name(1);
        }
        break;
    case 3: case 5:
        name(2);
        if (f == 1) sign = -1;
        break;
    case 4: case 6:
        // Four faces share two labels, told apart by sign: 1 is P2, 2 is -P1, 3 is -P2 and 4 is
        // P1.
        if (f == 1) name(2);
        else if (f == 2) { name(1); sign = -1; }
        else if (f == 3) { name(2); sign = -1; }
        else if (f == 4) name(1);
        break;
    case 11:
        // The blank fills the two characters that face_pressures writes for a label.
        label = "P ";
        if (f == 2) sign = -1;
        break;
    case 15: case 24: case 42:
        // A reversed element counts its faces backwards: 1 and 4 change places, as do 2 and 3.
        if (reversed && f <= 4) name(5 - f);
        break;
    case 16: case 25: case 45: case 46:
        name(ABQ_SOLID_FACE(library, f, false));
        break;
    case 43: case 44: case 53: case 54: case 62: case 63: case 64: case 90: case 91: case 93: case 94:
        if (f == 5) {
            label = "P ";
        } else if (f == 6) {
            label = "P ";
            sign = -1;
        } else {
            shell_edge_pressure(element, f, library, lc, pressure, direction);
            return 1;
        }
        break;
    case 72: case 92: case 98:
        if (f <= 4) name(ABQ_SOLID_FACE(library, f, reversed));
        break;
    default: break;
    }
    return 0;
}

}  // namespace abaqusexport
