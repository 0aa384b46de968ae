// Which side of a contact set carries the contact points: both sides are
// measured face by face (stiffness, curvature, area, restraints, turning of
// the surface list) and the softer, more curved, smaller, less restrained
// side becomes the source.
#include <algorithm>
#include <cmath>

#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/restraints.h"
#include "modeldb/solver_tables.h"
#include "solver/contact/surface/contact_setup.h"
#include "solver/driver/report_units.h"

namespace solver::contact {

// Scores the two surfaces of a contact pairing and tells whether they should trade roles. The
// measuring functions turn one or two face records into a single-precision number, drawing on node
// coordinates or on the model's material and restraint tables. GET_SOURCE_TARGET takes one
// descriptor per side, averages some of its words in place, collects points for keeping and for
// swapping, and returns 1 for a swap. It does not exchange anything itself: SWAP_SURF_LISTS does
// that for two surface lists. A node label outside the coordinate arrays reads as the origin.
std::array<double, 3> NodeCoordView::at(std::int32_t node) const {
    if (node < 1 || static_cast<std::size_t>(node) > x.size()) return {};
    const auto i = static_cast<std::size_t>(node) - 1;
    return {x[i], y[i], z[i]};
}

namespace {

using Vec3 = std::array<double, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

std::int32_t model_kind(bool plane) { return plane ? 2 : 8; }

// Unit normal of a face: (P2 - P1) x (P3 - P1) in space, e_z x (P2 - P1) in
// the plane. A degenerate face gives the zero vector (cosines 0), never a
// division by zero.
Vec3 unit_normal(const FaceRecord& f, bool plane, const NodeCoordView& xyz) {
    // The node order sets the direction: in the plane an edge running along +x has its normal
    // along +y, and reversing the edge turns the normal and the sign of its cosines.
    const Vec3 p1 = xyz.at(f[3]), p2 = xyz.at(f[4]);
    Vec3 n{};
    if (plane) {
        const Vec3 d = sub(p2, p1);
        n = {-d[1], d[0], 0.0};
    } else {
        n = cross(sub(p2, p1), sub(xyz.at(f[5]), p1));
    }
    const double len = norm(n);
    if (len == 0.0) return {};
    return {n[0] / len, n[1] / len, n[2] / len};
}

float item_real(std::int32_t table, std::int32_t record, std::int32_t item) {
    return modeldb::DB_GET_REAL(table, record, item);
}

} // namespace

// Gives E / (3 (1 - 2 nu)), the bulk modulus of linear elasticity, for the material of the face's
// element: E = 210000 and nu = 0.3 give 70000 / 0.4 = 175000. When item 2 is below 1e-8, other
// table entries are tried in a fixed order until one reaches that bound; the last estimate is
// taken as it comes.
float SET_MODULUS(const FaceRecord& face) {
    const auto& tables = modeldb::MODEL_TABLES;
    const std::int32_t element = face[1];
    std::int32_t m = 0;
    if (element >= 1 && static_cast<std::size_t>(element) <= tables.material_set.size())
        m = tables.material_set[static_cast<std::size_t>(element) - 1];
    const std::int32_t mat = modeldb::FILE_TABLE.mat, itc = modeldb::FILE_TABLE.itc;
    float e = item_real(mat, m, 2);
    if (e < 1e-8f) {
        bool found = false;
        if (modeldb::DB_GET_INT(itc, 1, 20 * m + 382) >= 1) {
            const float first = item_real(itc, 11, 20 * m + 382), second = item_real(itc, 11, 20 * m + 383);
            // The modulus is the ratio of the two entries, so a first entry of zero or less is
            // passed over and the next estimate is tried.
            if (first > 0.0f) {
                e = second / first;
                found = e >= 1e-8f;
            }
        }
        if (!found) {
            e = 6.0f * (item_real(mat, m, 127) + item_real(mat, m, 128));
            if (e < 1e-8f) {
                float sum = 0.0f;
                // Items 411, 414, 417 and 420 are multiplied by 423, 426, 429 and 432 in turn.
                for (std::int32_t i = 1; i <= 4; ++i) sum += item_real(mat, m, 408 + 3 * i) * item_real(mat, m, 420 + 3 * i);
                e = 1.5f * sum;
            }
        }
    }
    const float nu = item_real(mat, m, 11);
    float result = e / 3.0f / (1.0f - 2.0f * nu);
    // The factor makes such a face count as far softer than an ordinary one: 175000 becomes
    // 0.00175, which pulls the source role towards its side.
    if (face[13] == 2 || face[13] == -2) result *= 1e-8f;
    return result;
}

// Cosine between the normals of face b and a companion face of the same surface and kind: 1 when
// they are parallel, 0 at a right angle. The companion is found by list position alone, without a
// test for shared nodes.
float FACE_SIZE_INFO(std::span<const FaceRecord> faces, std::int32_t b, bool plane, const NodeCoordView& xyz) {
    const auto n = static_cast<std::int32_t>(faces.size());
    if (b < 1 || b > n) return 1e-16f;
    const FaceRecord& fb = faces[static_cast<std::size_t>(b) - 1];
    if (fb[12] != model_kind(plane)) return 1e-16f;
    const auto same = [&](std::int32_t k) {
        const FaceRecord& f = faces[static_cast<std::size_t>(k) - 1];
        return f[0] == fb[0] && f[12] == fb[12];
    };
    std::int32_t neighbour = 0;
    // Later faces come first and earlier ones only when none follows: for b = 4 with faces 3 and 6
    // on its surface, 6 is taken.
    for (std::int32_t k = b + 1; k <= n && neighbour == 0; ++k)
        if (same(k)) neighbour = k;
    for (std::int32_t k = b - 1; k >= 1 && neighbour == 0; --k)
        if (same(k)) neighbour = k;
    if (neighbour == 0) return 1e-16f;
    return static_cast<float>(
        dot(unit_normal(fb, plane, xyz), unit_normal(faces[static_cast<std::size_t>(neighbour) - 1], plane, xyz)));
}

// Positions count from 1. The surfaces of the two faces are not compared, so the caller decides
// which faces belong together.
float FACE_PAIR_INFO(std::span<const FaceRecord> faces, std::int32_t a, std::int32_t b, bool plane,
                     const NodeCoordView& xyz) {
    const auto n = static_cast<std::int32_t>(faces.size());
    if (a < 1 || a > n || b < 1 || b > n) return 0.0f;
    const FaceRecord& fa = faces[static_cast<std::size_t>(a) - 1];
    const FaceRecord& fb = faces[static_cast<std::size_t>(b) - 1];
    if (fa[12] != model_kind(plane) || fb[12] != model_kind(plane)) return 0.0f;
    return static_cast<float>(dot(unit_normal(fa, plane, xyz), unit_normal(fb, plane, xyz)));
}

// In the plane the edge length stands for the area. In space only the first three nodes count: a
// right triangle with legs 3 and 4 gives 6.
float FACE_AREA(const FaceRecord& face, bool plane, const NodeCoordView& xyz) {
    if (face[12] != model_kind(plane)) return 1e-16f;
    const Vec3 p1 = xyz.at(face[3]), p2 = xyz.at(face[4]);
    if (plane) return static_cast<float>(norm(sub(p2, p1)));
    return static_cast<float>(0.5 * norm(cross(sub(p2, p1), sub(xyz.at(face[5]), p1))));
}

std::int32_t FACE_FLAGGED_NODES(const FaceRecord& face) {
    const auto& r = modeldb::RESTRAINT_TABLE;
    std::int32_t count = 0;
    // Node numbers fill words 3 to 11, so the limit of nine keeps the loop from taking the face
    // kind in word 12 for a node.
    const std::int32_t n = std::clamp(face[2], 0, 9);
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t node = face[3 + static_cast<std::size_t>(j)];
        if (node >= 1 && node <= r.highest_node && static_cast<std::size_t>(node) <= r.node_entry.size() &&
            r.node_entry[static_cast<std::size_t>(node) - 1] != 0)
            ++count;
    }
    return count;
}

// Word 0 of each descriptor is the divisor for its averages; if either is zero, the result is 0
// and both descriptors stay as they were. Otherwise words 1, 2 and 5 are overwritten, so a second
// call with the same descriptors would divide them again.
std::int32_t GET_SOURCE_TARGET(SideDescriptor& s, SideDescriptor& t) {
    if (s[0] == 0.0f || t[0] == 0.0f) return 0;
    for (const std::size_t k : {1u, 2u, 5u}) {
        s[k] /= s[0];
        t[k] /= t[0];
    }
    driver::trace("GET_SOURCE_TARGET: RINFOS ", s);
    driver::trace("GET_SOURCE_TARGET: RINFOT ", t);
    if (s[6] == 0.0f) s[6] = 1e-20f;
    // Ratios target over source, in double precision from the 4-byte values.
    const auto ratio = [&](std::size_t k) { return double(t[k]) / double(s[k]); };
    // With no restraints on the source there is no ratio to form, so the target's own average
    // takes its place and is later only tested for being above zero.
    const std::array<double, 6> r{ratio(1), ratio(2), ratio(3), ratio(4), s[5] != 0.0f ? ratio(5) : double(t[5]),
                                  ratio(6)};
    driver::trace("GET_SOURCE_TARGET: RATIO1 2 3 4 5 6", r);
    // Thresholds held in single precision.
    constexpr double p1 = double(0.1f), p9 = double(0.9f), p95 = double(0.95f), p105 = double(1.05f),
                     p11 = double(1.1f), p133 = double(1.33f), big = double(1e12f), tiny = double(1e-12f);
    std::int32_t keep = 0, swap = 0;
    // Stiffness: the softer side is the source.
    if (r[0] > 10.0) keep += 10;
    // An extreme ratio passes both tests and so brings twenty points.
    if (r[0] > big) keep += 10;
    // 0.1f widened to double lies slightly above 0.1, so stiffnesses of 10 and 1 already score
    // here.
    if (r[0] < p1) swap += 10;
    if (r[0] < tiny) swap += 10;
    // Neighbour cosines: compare the two sides by sign first, then by ratio.
    const auto by_sign = [&](double sv, double tv, double ratio_v, double hi, double lo, std::int32_t mixed) {
        if (sv > 0 && tv > 0) {
            // The larger positive cosine belongs to the flatter side: source 0.8 and target 0.9
            // give 1.125, above 1.05, and the roles are kept.
            if (ratio_v > hi) keep += 10;
            if (ratio_v < lo) swap += 10;
        } else if (sv > 0 && tv <= 0) {
            swap += mixed;
        } else if (sv <= 0 && tv > 0) {
            keep += mixed;
        } else if (sv <= 0 && tv <= 0) {
            // Between two negative cosines a large ratio means the target turns more sharply, so
            // the scores trade places: -0.2 against -0.8 gives 4 and speaks for a swap.
            if (ratio_v > hi) swap += 10;
            if (ratio_v < lo) keep += 10;
        }
    };
    by_sign(s[2], t[2], r[1], p105, p95, 10);
    by_sign(s[3], t[3], r[2], p11, p9, 10);
    // Area: the smaller side is the source.
    if (r[3] > p133) keep += 1;
    // Area brings one point where the other tests bring tens, so it decides only when those
    // balance.
    if (r[3] < 0.75) swap += 1;
    // Restrained nodes: the less restrained side is the source.
    if (s[5] != 0.0f) {
        if (r[4] > 2.0) keep += 10;
        if (r[4] < 0.5) swap += 10;
    } else if (r[4] > 0) {
        keep += 10;
    }
    // Turning cosine of the surface lists.
    const double s7 = s[6], t7 = t[6], r6 = r[5];
    if (s7 > 0 && t7 > 0) {
        if (r6 > p11) keep += 10;
        if (r6 > big) keep += 10;
        if (r6 < p9) swap += 10;
        if (r6 < tiny) swap += 10;
    } else if (s7 > 0 && t7 <= 0) {
        swap += 20;
    } else if (s7 <= 0 && t7 > 0) {
        keep += 20;
    } else if (s7 <= 0 && t7 <= 0) {
        if (r6 > p11) swap += 10;
        if (r6 > big) swap += 10;
        if (r6 < p9) keep += 10;
        if (r6 < tiny) keep += 10;
    }
    driver::trace("GET_SOURCE_TARGET: INDEXS T ", keep, swap);
    driver::trace("********** ");
    // A tie leaves the roles as they are.
    return swap > keep ? 1 : 0;
}

void SWAP_SURF_LISTS(SurfaceList& source, SurfaceList& target) {
    // Both lists are copied first because each is overwritten with the other. The copy takes the
    // count word and as many entries as it tells, and the rest stays zero.
    const SurfaceList s = source, t = target;
    source.fill(0);
    target.fill(0);
    const auto copy = [](const SurfaceList& from, SurfaceList& to) {
        const auto n = static_cast<std::size_t>(std::clamp(from[0], 0, 100)) + 1;
        std::copy_n(from.begin(), n, to.begin());
    };
    copy(t, source);
    copy(s, target);
}

} // namespace solver::contact
