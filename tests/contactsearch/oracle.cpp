/*
 * Computes by direct geometry which pairs of faces of two components count as near, as a reference
 * answer for a contact search. expected() drives it: kind() and size() set the tolerances, box()
 * rules out distant components, and approach() supplies the closest points of each remaining face
 * pair, from which normals and distance decide the outcome. Component and face numbers start at 1,
 * hence the "- 1" at each lookup. Proximity is judged on the current coordinates, while thickness
 * and the reference for deformation come from the loaded ones.
 */
#include "tests/contactsearch/oracle.h"

#include <algorithm>
#include <cmath>

#include "suite/geomkernel/triangle_distance.h"

namespace oracle {
namespace {

using geomkernel::Vec3;
using hostmodel::Face;

Vec3 vertex(const Face& f, int v) { return {f.xyz[3 * v], f.xyz[3 * v + 1], f.xyz[3 * v + 2]}; }

std::array<double, 6> face_box(const Face& f) {
    // The limits start inverted, so the first vertex replaces them; a face with no coordinates
    // keeps the inverted box.
    std::array<double, 6> b{1e20, 1e20, 1e20, -1e20, -1e20, -1e20};
    for (std::size_t v = 0; v < f.xyz.size(); v += 3)
        for (int i = 0; i < 3; ++i) {
            b[i] = std::min(b[i], f.xyz[v + i]);
            b[i + 3] = std::max(b[i + 3], f.xyz[v + i]);
        }
    return b;
}

// Box volume with the thinnest side raised to a tenth of the longest, so that a flat face still
// has a usable measure: sides 10, 4 and 0 give 10 * 4 * 1 = 40. Testing lo == 0 first avoids 0 / 0
// when all sides are zero.
double measure(const Face& f) {
    const auto b = face_box(f);
    double e[3] = {b[3] - b[0], b[4] - b[1], b[5] - b[2]};
    const double lo = *std::min_element(e, e + 3), hi = *std::max_element(e, e + 3);
    const double t = (lo == 0 || lo / hi < 0.1) ? 0.1 * hi : lo;
    *std::find(e, e + 3, lo) = t;
    return e[0] * e[1] * e[2];
}

// The normal of the first triangle whose centroid lies within its longest
// edge of p; false when there is none.
bool normal_at(const Face& f, const std::array<double, 3>& p, Vec3& n) {
    const Vec3 P{p[0], p[1], p[2]};
    // Takes the first match in index order, not the nearest triangle, so the order of f.tri can
    // change the result.
    for (int t = 0; t < f.triangle_count(); ++t) {
        const Vec3 a = vertex(f, f.tri[3 * t]), b = vertex(f, f.tri[3 * t + 1]), c = vertex(f, f.tri[3 * t + 2]);
        const double L = std::max({norm(b - a), norm(c - a), norm(c - b)});
        const Vec3 d = (1.0 / 3) * (a + b + c) - P;
        if (std::fabs(d.x) > L || std::fabs(d.y) > L || std::fabs(d.z) > L || norm(d) > L) continue;
        // The vertex order of the triangle fixes the sign of the normal, which matters for solids
        // in expected().
        const Vec3 w = cross(b - a, c - a);
        n = (1.0 / norm(w)) * w;
        return true;
    }
    return false;
}

// A direction along which no mesh line of the test scenes runs.
Vec3 shift_direction() {
    const Vec3 v{0.4, 0.5, 0.77};
    return (1.0 / norm(v)) * v;
}

bool share_vertex(const Face& f, int s, int t) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (f.tri[3 * s + i] == f.tri[3 * t + j]) return true;
    return false;
}

} // namespace

const Search::Approach& Search::approach(int f1, int f2) {
    // The key is ordered: (f1, f2) and (f2, f1) are kept apart because p lies on the first face
    // and q on the second. A stored result is returned without looking at the coordinates again,
    // so it holds only for the positions it was computed from.
    const auto key = std::make_pair(f1, f2);
    if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
    return cache_[key] = geometry_ == Geometry::Fcl ? fcl(f1, f2) : brute_force(f1, f2);
}

// Nearest approach of two faces over every pair of their triangles; a face
// against itself leaves out triangles that share a vertex. Two faces that
// meet (distance 0) pass through each other when they still cross, triangle
// through triangle, after the second is moved a little either way.
Search::Approach Search::brute_force(int f1, int f2) const {
    const Face& a = m_.current[f1 - 1];
    const Face& b = m_.current[f2 - 1];
    Approach r;
    // Stays infinite when no triangle pair qualifies, for instance a face whose triangles all
    // share vertices; expected() then rejects the pair by distance.
    double best = HUGE_VAL;
    auto tri = [](const Face& f, int t, Vec3 shift) {
        return std::array<Vec3, 3>{vertex(f, f.tri[3 * t]) + shift, vertex(f, f.tri[3 * t + 1]) + shift,
                                   vertex(f, f.tri[3 * t + 2]) + shift};
    };
    auto crossing = [&](Vec3 shift) {
        for (int s = 0; s < a.triangle_count(); ++s)
            for (int t = f1 == f2 ? s + 1 : 0; t < b.triangle_count(); ++t) {
                if (f1 == f2 && share_vertex(a, s, t)) continue;
                const auto ta = tri(a, s, {0, 0, 0}), tb = tri(b, t, shift);
                if (geomkernel::triangle_distance(ta.data(), tb.data()).crossing) return true;
            }
        return false;
    };
    for (int s = 0; s < a.triangle_count() && !r.touching; ++s)
        for (int t = f1 == f2 ? s + 1 : 0; t < b.triangle_count(); ++t) {
            if (f1 == f2 && share_vertex(a, s, t)) continue;
            const auto ta = tri(a, s, {0, 0, 0}), tb = tri(b, t, {0, 0, 0});
            const auto d = geomkernel::triangle_distance(ta.data(), tb.data());
            if (d.crossing) {
                // The search stops here, so distance, p and q reflect only the pairs seen earlier
                // and mean nothing once touching is set.
                r.touching = true;
                break;
            }
            if (d.distance < best) {
                best = d.distance;
                r.p = {d.p.x, d.p.y, d.p.z};
                r.q = {d.q.x, d.q.y, d.q.z};
            }
        }
    r.distance = best;
    if (!r.touching && f1 != f2 && best <= 1e-9) {
        const Vec3 v = shift_direction();
        // Both directions must cross: faces that merely rest on each other come apart when one is
        // moved away. The direction has unit length, so the move is 1e-6, well above the 1e-9 that
        // counts as meeting.
        r.touching = crossing(1e-6 * v) && crossing(-1e-6 * v);
    }
    return r;
}

// Kind and size as the library keeps them: the kind of the last face given,
// the size the box diagonal (solid) or the mean thickness (shell).
int Search::kind(int c) const {
    const auto& faces = m_.components[c - 1];
    return m_.loaded[faces.back() - 1].thickness != 0 ? 2 : 1;
}

std::array<double, 6> Search::box(int c) const {
    std::array<double, 6> b{1e20, 1e20, 1e20, -1e20, -1e20, -1e20};
    for (int f : m_.components[c - 1]) {
        const auto fb = face_box(m_.current[f - 1]);
        for (int i = 0; i < 3; ++i) b[i] = std::min(b[i], fb[i]), b[i + 3] = std::max(b[i + 3], fb[i + 3]);
    }
    return b;
}

// A solid's size follows its current shape, a 3 by 4 by 12 box giving 13, whereas a shell's stays
// tied to the loaded thicknesses.
double Search::size(int c) const {
    if (kind(c) == 1) {
        const auto b = box(c);
        return std::sqrt((b[3] - b[0]) * (b[3] - b[0]) + (b[4] - b[1]) * (b[4] - b[1]) + (b[5] - b[2]) * (b[5] - b[2]));
    }
    double sum = 0;
    for (int f : m_.components[c - 1]) sum += m_.loaded[f - 1].thickness;
    return sum / static_cast<double>(m_.components[c - 1].size());
}

std::vector<Pair> Search::expected(int mode, int c1, int c2) {
    const auto& faces1 = m_.components[c1 - 1];
    const auto& faces2 = m_.components[c2 - 1];
    const int k1 = kind(c1), k2 = kind(c2);
    const double s1 = size(c1), s2 = size(c2);
    std::vector<Pair> out;
    // With mode above 0 every pair passed in gets an entry, flagged 1 or 0; otherwise only near
    // pairs are listed, with flag 0.
    auto record = [&](int f1, int f2, bool near) {
        if (near)
            out.push_back({f1, f2, mode > 0 ? 1 : 0});
        else if (mode > 0)
            out.push_back({f1, f2, 0});
    };

    if (c1 != c2) {
        // Both boxes grow by w, so a gap above 2 * w on one axis separates them. This is more than
        // a shortcut: w uses the smaller size, d below the larger for solids. Solids of sizes 10
        // and 100 are dropped beyond a gap of 2, although d in mode 2 is 10.
        const double w = std::min(s1, s2) * ((k1 == 2 || k2 == 2) ? 10.0 : 0.1);
        const auto b1 = box(c1), b2 = box(c2);
        for (int i = 0; i < 3; ++i)
            if (b2[i] - w > b1[i + 3] + w || b2[i + 3] + w < b1[i] - w) {
                if (mode != 0)
                    for (int f1 : faces1)
                        for (int f2 : faces2) out.push_back({f1, f2, 0});
                return out;
            }
    }
    const bool self = c1 == c2;
    // Cosine limits: past a the normals alone can settle the matter, between a and b the distance
    // must also be below delta. Within one component the two are equal, which leaves no middle
    // band.
    const double a = self ? -0.9 : -0.7, b = self ? -0.9 : -0.25;
    const double solid = mode == 2 ? 0.1 : 0.025, shell = mode == 2 ? 10.0 : 2.5, frac = mode == 2 ? 0.05 : 0.2;
    const double d = k1 == 1 && k2 == 1   ? solid * std::max(s1, s2)
                     : k1 == 1 && k2 == 2 ? shell * s2
                     : k1 == 2 && k2 == 1 ? shell * s1
                                          : shell * (s2 / 2 + s1 / 2);
    // The factors cancel, so delta is the same in every mode up to rounding: for solids 0.05 * 0.1
    // and 0.2 * 0.025 are both 0.005 of the larger size, for shells both products are 0.5.
    const double delta = frac * d;

    for (std::size_t j1 = 0; j1 < faces1.size(); ++j1)
        for (std::size_t j2 = 0; j2 < faces2.size(); ++j2) {
            const int f1 = faces1[j1], f2 = faces2[j2];
            // Within one component each pair is judged once, in the order j1 < j2; the mirrored
            // entry is recorded as not near.
            if (self && j2 < j1) {
                record(f1, f2, false);
                continue;
            }
            // A face is tested against itself only if its measure changed by more than 5 percent
            // since loading: from 100 to 104 it is skipped, to 106 it is tested. The negated
            // comparison also skips it when the ratio is not a number.
            if (self && j2 == j1 &&
                !(std::fabs(measure(m_.current[f1 - 1]) - measure(m_.loaded[f1 - 1])) / measure(m_.loaded[f1 - 1]) >
                  0.05)) {
                record(f1, f2, false);
                continue;
            }
            const auto& r = approach(f1, f2);
            // Must come before the distance and normal tests, which rely on values that a touching
            // result may not have filled in.
            if (r.touching) {
                record(f1, f2, true);
                continue;
            }
            if (!(r.distance <= d)) {
                record(f1, f2, false);
                continue;
            }
            Vec3 n1, n2;
            if (!normal_at(m_.current[f1 - 1], r.p, n1) || !normal_at(m_.current[f2 - 1], r.q, n2)) {
                // Ends the whole search; pairs recorded so far stay in front of this marker entry.
                out.push_back({-1, -1, -1});  // the library fails here
                return out;
            }
            const double cosine = dot(n1, n2);
            bool near = false;
            if (k1 == 1 && k2 == 1) {
                const Vec3 gap{r.q[0] - r.p[0], r.q[1] - r.p[1], r.q[2] - r.p[2]};
                // For solids the sign counts: the normals must oppose, and q may lie behind p
                // along n1 by at most delta. With b = -0.25 and delta 0.1, a cosine of -0.5 is
                // near at distance 0.05 but not at 0.3.
                near = cosine < a ? dot(n1, gap) >= -delta : (cosine < b && r.distance < delta);
            } else {
                // A shell can be met from either side, so only the size of the cosine matters: 0.8
                // passes the 0.7 limit just as -0.8 does.
                near = std::fabs(cosine) > std::fabs(a) || (std::fabs(cosine) > std::fabs(b) && r.distance < delta);
            }
            record(f1, f2, near);
        }
    return out;
}

} // namespace oracle
