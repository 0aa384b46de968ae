// The target search on element faces: which face, pair of faces or fan of
// faces around a node the contact point of the current gap lies on, and the
// virtual quadrilateral segment over them on which the contact point is
// evaluated.
//
// The contact pass walks every face of the group and keeps the faces around
// the face node nearest to the contact point (side 1) and around the
// second-nearest face node (side 2). A free search builds from them either
// the faces at the edge between the two nodes or the fan around the nearest
// node; a search for a known set rebuilds the patch from the hint word the
// first search left, without choosing again.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/record_registry.h"
#include "solver/contact/gap/face_search.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/surface_kernels.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {

namespace face_search {

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const V3& a) { return std::sqrt(dot(a, a)); }
V3 unit(const V3& a) {
    const double l = norm(a);
    return l > 0 ? V3{a[0] / l, a[1] / l, a[2] / l} : a;
}

namespace {

const GapGroupRow& current_row() { return GAP_CONTROL.groups[static_cast<std::size_t>(GAP_STATE.current_group - 1)]; }

} // namespace

bool six_node() { return GAP_STATE.face_node_count >= 6; }

std::int32_t tri_word(std::int32_t segment, std::int32_t p) {
    const auto& gs = GAP_STATE;
    if (segment < gs.first_segment || segment > gs.last_segment || p < 1 || p > 6) return 0;
    const std::int32_t n = current_row().nodes_per_segment();
    // Closed quadrilaterals keep their mid-side nodes at 5, 6 and 8 (7 lies
    // between the two coinciding corners).
    std::int32_t q = p;
    if (gs.face_kind >= 3 && p > 3) q = p == 4 ? 5 : p == 5 ? 6 : 8;
    if (q > n) return 0;
    const std::int32_t w = gs.first_word + 3 * n * (segment - gs.first_segment) + 3 * (q - 1);
    if (w < 1 || w + 2 > GAP_ARRAYS.target_eq.size() || GAP_ARRAYS.target_eq(w) < 0) return 0;
    return w;
}

std::int32_t tri_node(std::int32_t segment, std::int32_t p) {
    const std::int32_t w = tri_word(segment, p);
    return w > 0 ? GAP_ARRAYS.target_node_no((w - 1) / 3 + 1) : 0;
}

std::array<double, 3> xyz(std::int32_t w) {
    const auto& x = GAP_ARRAYS.target_xyz_now;
    if (w < 1) return {0, 0, 0};
    return {x(w), x(w + 1), x(w + 2)};
}

std::array<double, 3> contact_point() {
    const auto& a = GAP_ARRAYS;
    const std::int32_t k = GAP_STATE.current_gap;
    return {a.point_now(3 * (k - 1) + 1), a.point_now(3 * (k - 1) + 2), a.point_now(3 * (k - 1) + 3)};
}

std::array<std::int32_t, 6> record_from(std::int32_t p) {
    const std::int32_t n1 = p % 3 + 1, n2 = n1 % 3 + 1;
    if (!six_node()) return {p, n1, n2, 0, 0, 0};
    return {p, n1, n2, p + 3, n1 + 3, n2 + 3};
}

std::int32_t entry_word(const FaceSearchEntry& e, std::int32_t i) {
    const std::int32_t p = e.record[static_cast<std::size_t>(i)];
    return p > 0 ? tri_word(e.segment, p) : 0;
}

std::int32_t next_word(const FaceSearchEntry& e) { return entry_word(e, six_node() ? 3 : 1); }
std::int32_t next_next_word(const FaceSearchEntry& e) { return entry_word(e, six_node() ? 5 : 2); }
void next_becomes_next_next(FaceSearchEntry& e) {
    if (six_node()) e.record[3] = e.record[5];
    else e.record[1] = e.record[2];
}

std::int32_t slot_count(const Slots& slots) {
    if (slots[8] != 0) return 9;
    std::int32_t n = 4;
    for (std::int32_t j = 4; j <= 8; ++j)
        if (slots[static_cast<std::size_t>(j - 1)] != 0) n = j;
    return n;
}

} // namespace face_search

namespace {

using namespace face_search;

// The slots of the last built patch (the search keeps or rebuilds it) and
// the segments of the last result, up to seven.
struct LastPatch {
    Slots slots{};
    std::array<std::int32_t, 7> set{};
    std::int32_t count = 0;
    void reset() { *this = LastPatch{}; }
};
LastPatch LAST_PATCH;
const common::RecordReset reset_last_patch{[] { LAST_PATCH.reset(); }};

[[noreturn]] void message_stop(std::int32_t number, std::vector<float> values = {}) {
    shell::MSG_BOX(number, values, 2);
    driver::RUN_END();
}

// Corner position (1..3) of `node` in face s, 0 when it is not a corner.
std::int32_t corner_of(std::int32_t s, std::int32_t node) {
    if (node <= 0) return 0;
    for (std::int32_t p = 1; p <= 3; ++p)
        if (tri_node(s, p) == node) return p;
    return 0;
}
std::int32_t next_corner(std::int32_t p) { return p % 3 + 1; }
std::int32_t prev_corner(std::int32_t p) { return (p + 1) % 3 + 1; }

// The corners of face a that are corners of face b too (node numbers).
std::vector<std::int32_t> shared_corners(std::int32_t a, std::int32_t b) {
    std::vector<std::int32_t> out;
    for (std::int32_t p = 1; p <= 3; ++p) {
        const std::int32_t node = tri_node(a, p);
        if (node > 0 && corner_of(b, node) != 0) out.push_back(node);
    }
    return out;
}

void set_entry(std::int32_t i, std::int32_t s, std::int32_t p) {
    const auto& gs = GAP_STATE;
    auto& e = FACE_SEARCH_LIST.entries[static_cast<std::size_t>(i)];
    e.segment = s;
    e.first_word = gs.first_word + 3 * current_row().nodes_per_segment() * (s - gs.first_segment);
    e.record = record_from(std::clamp(p, 1, 3));
}

// Of faces a (entered first) and b sharing the edge x-y, the end of the edge
// both take as their common node: the one that has the other end as the
// corner before it in a (and so as the corner after it in b).
std::int32_t pair_common(std::int32_t a, std::int32_t x, std::int32_t y) {
    const std::int32_t pa = corner_of(a, x);
    return pa != 0 && tri_node(a, next_corner(pa)) == y ? y : x;
}

void set_pair(std::int32_t i, std::int32_t a, std::int32_t b, std::int32_t common) {
    set_entry(i, a, corner_of(a, common));
    set_entry(i + 1, b, corner_of(b, common));
}

// Distance of P from the line through A and B.
double line_distance(const V3& P, const V3& A, const V3& B) {
    const V3 u = unit(sub(B, A));
    const V3 d = sub(P, A);
    const double along = dot(d, u);
    return std::sqrt(std::max(0.0, dot(d, d) - along * along));
}

V3 node_xyz(std::int32_t s, std::int32_t node) { return xyz(tri_word(s, corner_of(s, node))); }

// ---- The face list of a free search ----

// The faces of side 1 chained around their common node c1: an open fan
// starts at the face without predecessor.
void fan_around(const FaceSearchSet& side1) {
    auto& L = FACE_SEARCH_LIST;
    const std::int32_t c1 = side1.side_node;
    const std::int32_t n = side1.count;
    std::array<std::int32_t, 20> next{}, before{};
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t s = side1.faces[static_cast<std::size_t>(i)];
        const std::int32_t p = corner_of(s, c1);
        if (p == 0) message_stop(10356, {static_cast<float>(c1)});
        next[static_cast<std::size_t>(i)] = tri_node(s, next_corner(p));
        before[static_cast<std::size_t>(i)] = tri_node(s, prev_corner(p));
    }
    std::int32_t start = -1;
    for (std::int32_t i = 0; i < n && start < 0; ++i) {
        bool has_predecessor = false;
        for (std::int32_t j = 0; j < n; ++j)
            if (j != i && before[static_cast<std::size_t>(j)] == next[static_cast<std::size_t>(i)]) has_predecessor = true;
        if (!has_predecessor) start = i;
    }
    L.fan_closed = start < 0 ? 1 : 0;
    if (start < 0) start = 0;
    std::array<bool, 20> listed{};
    std::int32_t count = 0, current = start;
    while (current >= 0) {
        const auto cu = static_cast<std::size_t>(current);
        listed[cu] = true;
        const std::int32_t s = side1.faces[cu];
        set_entry(count++, s, corner_of(s, c1));
        const std::int32_t link = before[cu];
        current = -1;
        for (std::int32_t j = 0; j < n; ++j)
            if (!listed[static_cast<std::size_t>(j)] && corner_of(side1.faces[static_cast<std::size_t>(j)], link) != 0) {
                current = j;
                break;
            }
    }
    if (count < n) message_stop(10356, {static_cast<float>(c1)});
    L.fan_count = count;
}

// Makes a list of two faces ascending in segment number: both then take the
// other end of their shared edge as their common node.
void order_two_faces() {
    auto& L = FACE_SEARCH_LIST;
    auto& e0 = L.entries[0];
    auto& e1 = L.entries[1];
    if (e0.segment <= e1.segment) return;
    const std::int32_t a = e0.segment, b = e1.segment;
    const std::int32_t c = tri_node(a, e0.record[0]);
    const std::int32_t other = tri_node(a, e0.record[2]);  // corner before c in the first face
    set_pair(0, b, a, pair_common(b, c, other));
    if (L.preferred_side == 1) L.preferred_side = 2;
    else if (L.preferred_side == 2) L.preferred_side = 1;
}

void CONT_SEGMENT_LIST() {
    auto& L = FACE_SEARCH_LIST;
    const auto& gs = GAP_STATE;
    const auto& side1 = FACE_SEARCH_TABLES.sets[0];
    const auto& side2 = FACE_SEARCH_TABLES.sets[1];
    const std::int32_t c1 = side1.side_node, c2 = side2.side_node;
    const auto P = contact_point();
    const auto face1 = [&](std::int32_t i) { return side1.faces[static_cast<std::size_t>(i)]; };
    const auto face2 = [&](std::int32_t i) { return side2.faces[static_cast<std::size_t>(i)]; };
    L.fan_count = 0;
    L.pair_entries = 0;
    L.fan_closed = 0;
    L.preferred_side = 0;
    // The nearest node is a mid-side node of 6-node faces: the faces of its
    // edge, both taking the same end of that edge as common corner.
    const auto mid_position = [&](std::int32_t s) {
        for (std::int32_t p = 4; p <= 6; ++p)
            if (tri_node(s, p) == c1) return p;
        return 0;
    };
    if (six_node() && side1.count >= 1 && side1.count <= 2 && mid_position(face1(0)) != 0) {
        const std::int32_t p = mid_position(face1(0));
        if (side1.count == 2 && mid_position(face1(1)) != 0) {
            const std::int32_t q = mid_position(face1(1));
            set_entry(0, face1(0), (p - 3) % 3 + 1);
            set_entry(1, face1(1), q - 3);
            L.fan_count = 2;
            L.control_digit = 2;
            order_two_faces();
            return;
        }
        if (side1.count == 1) {
            set_entry(0, face1(0), p - 3);
            L.fan_count = 1;
            L.control_digit = 2;
            return;
        }
    }
    if (L.control_digit != 0) {
        fan_around(side1);
        if (L.fan_count == 2) order_two_faces();
        return;
    }
    // The faces on both sides hold the edge c1-c2.
    std::vector<std::int32_t> common;
    for (std::int32_t i = 0; i < side1.count; ++i)
        for (std::int32_t j = 0; j < side2.count; ++j)
            if (face1(i) == face2(j)) common.push_back(face1(i));
    if (common.size() > 2) message_stop(10357);
    const auto single = [&](std::int32_t F) {
        set_entry(0, F, corner_of(F, c1));
        L.fan_count = 1;
        if (side1.count == 1) L.control_digit = 2;
    };
    if (common.size() == 1) {
        const std::int32_t F = common[0];
        if (six_node() || corner_of(F, c2) == 0 || L.control_digit != gs.search_control) {
            single(F);
            return;
        }
        std::int32_t c3 = 0;
        for (std::int32_t p = 1; p <= 3; ++p)
            if (tri_node(F, p) != c1 && tri_node(F, p) != c2) c3 = tri_node(F, p);
        std::int32_t start = 1;
        if (side1.count >= 2 && side2.count >= 2) {
            const double d2 = line_distance(P, node_xyz(F, c3), node_xyz(F, c1));
            const double d3 = line_distance(P, node_xyz(F, c3), node_xyz(F, c2));
            start = d3 < d2 ? 2 : 1;
        }
        const auto neighbour = [&](const FaceSearchSet& side) {
            for (std::int32_t i = 0; i < side.count; ++i) {
                const std::int32_t G = side.faces[static_cast<std::size_t>(i)];
                if (G != F && corner_of(G, side.side_node) != 0 && corner_of(G, c3) != 0) return G;
            }
            return 0;
        };
        std::int32_t G = neighbour(start == 2 ? side2 : side1);
        std::int32_t x = start == 2 ? c2 : c1;
        if (G == 0 && start == 1) {
            G = neighbour(side2);
            x = c2;
        }
        if (G == 0) {
            single(F);
            return;
        }
        const std::int32_t c = pair_common(F, x, c3);
        if (c == c3) L.preferred_side = 2;
        set_pair(0, F, G, c);
        L.fan_count = 2;
        order_two_faces();
        return;
    }
    if (common.size() == 2) {
        const std::int32_t A = common[0], B = common[1];
        std::int32_t e = c2;
        if (corner_of(A, c2) == 0) {
            // c2 is a mid-side node: the far end of its edge.
            e = 0;
            for (std::int32_t p = 4; p <= 6; ++p)
                if (tri_node(A, p) == c2) {
                    const std::int32_t a = tri_node(A, p - 3), b = tri_node(A, next_corner(p - 3));
                    e = a != c1 ? a : b;
                }
        }
        std::int32_t c = pair_common(A, c1, e);
        if (c == e) L.preferred_side = 2;
        set_pair(0, A, B, c);
        L.fan_count = 2;
        if (side1.count > 2 || (side2.count > 2 && corner_of(A, c2) != 0)) {
            for (std::int32_t t = 0; t < 2; ++t) {
                const std::int32_t T = t == 0 ? A : B;
                std::int32_t c3 = 0;
                for (std::int32_t p = 1; p <= 3; ++p)
                    if (tri_node(T, p) != c1 && tri_node(T, p) != e) c3 = tri_node(T, p);
                const V3 X1 = node_xyz(T, c1), Xe = node_xyz(T, e), X3 = node_xyz(T, c3);
                const double ds = line_distance(P, X1, Xe), d1 = line_distance(P, X3, X1), d2 = line_distance(P, X3, Xe);
                if (!(d1 < ds || ds > d2)) continue;
                const bool to_side2 = d2 < d1;
                const FaceSearchSet& side = to_side2 ? side2 : side1;
                if (side.count < 3) continue;
                const std::int32_t x = side.side_node;
                std::int32_t G = 0;
                for (std::int32_t i = 0; i < side.count && G == 0; ++i) {
                    const std::int32_t s = side.faces[static_cast<std::size_t>(i)];
                    if (s != T && corner_of(s, x) != 0 && corner_of(s, c3) != 0) G = s;
                }
                if (G == 0) continue;
                const std::int32_t first = t == 0 ? T : G, second = t == 0 ? G : T;
                set_pair(0, first, second, pair_common(first, x, c3));
                break;
            }
        }
        order_two_faces();
        return;
    }
    // No face holds the edge: pairs across it, one face of each side.
    std::int32_t pairs = 0;
    for (std::int32_t i = 0; i < side1.count; ++i) {
        const std::int32_t A = face1(i);
        for (std::int32_t j = 0; j < side2.count; ++j) {
            const std::int32_t B = face2(j);
            if (B == A) continue;
            const auto shared = shared_corners(A, B);
            if (shared.size() != 2) continue;
            if (pairs >= 3) message_stop(10357);
            const std::int32_t first = std::min(A, B), second = std::max(A, B);
            set_pair(2 * pairs, first, second, pair_common(first, shared[0], shared[1]));
            if (first != A) L.preferred_side = L.preferred_side == 1 ? 2 : L.preferred_side == 2 ? 1 : 0;
            ++pairs;
            break;
        }
    }
    if (pairs > 0) {
        L.pair_entries = 2 * pairs;
        return;
    }
    L.control_digit = side1.count > 2 ? 1 : 2;
    fan_around(side1);
    if (L.fan_count == 2) order_two_faces();
}

// The known list of `count` faces: the common corner of each from the hint
// (one face) or from the corners the first two faces share.
void CONT_TYPE_SELECT(std::int32_t count) {
    auto& L = FACE_SEARCH_LIST;
    const auto seg = [&](std::int32_t i) { return L.entries[static_cast<std::size_t>(i)].segment; };
    if (count == 1) {
        const std::int32_t h = L.hint;
        const std::int32_t p = h < 101 ? 1 : h <= 103 ? h - 100 : h - 103;
        set_entry(0, seg(0), std::clamp(p, 1, 3));
        return;
    }
    const std::int32_t A = seg(0);
    std::int32_t B = seg(1);
    if ((B == 0 || B == A) && count >= 3) B = seg(2);
    std::vector<std::int32_t> positions;
    for (std::int32_t p = 1; p <= 3; ++p)
        if (tri_node(A, p) > 0 && corner_of(B, tri_node(A, p)) != 0) positions.push_back(p);
    if (positions.empty() || (count == 2 && positions.size() < 2)) message_stop(10355);
    std::int32_t p = positions[0];
    if (positions.size() >= 2) {
        const std::int32_t a = positions[0], b = positions[1];
        p = (a == 1 && b == 3) ? 1 : b;
    }
    const std::int32_t node = tri_node(A, p);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t q = corner_of(seg(i), node);
        if (q == 0) message_stop(10355);
        set_entry(i, seg(i), q);
    }
}

// Of several pairs across the nearest edge, the pair whose first face has
// the median from its far corner not longer than its two edges there, else
// the shortest such median.
void CONT_NEAREST_SEGMENT() {
    auto& L = FACE_SEARCH_LIST;
    const std::int32_t pairs = L.pair_entries / 2;
    std::int32_t chosen = -1;
    double best = 1.0e8;
    std::int32_t best_pair = 0;
    for (std::int32_t i = 0; i < pairs; ++i) {
        const auto& e = L.entries[static_cast<std::size_t>(2 * i)];
        const V3 g = xyz(entry_word(e, 1)), h = xyz(entry_word(e, 0)), f = xyz(entry_word(e, 2));
        const double l = norm(sub(h, g)), m = norm(sub(f, g));
        V3 mid{(h[0] + f[0]) / 2, (h[1] + f[1]) / 2, (h[2] + f[2]) / 2};
        if (six_node() && entry_word(e, 5) > 0) mid = xyz(entry_word(e, 5));
        const double o = norm(sub(mid, g));
        if (l >= o && m >= o) {
            chosen = i;
            break;
        }
        if (o < best) {
            best = o;
            best_pair = i;
        }
    }
    if (chosen < 0) chosen = best_pair;
    L.entries[0] = L.entries[static_cast<std::size_t>(2 * chosen)];
    L.entries[1] = L.entries[static_cast<std::size_t>(2 * chosen + 1)];
    L.pair_entries = 2;
}

// Node codes of the slot tables of one or two faces.
enum Code : std::int8_t { Z, C, N1, N2, M0, M1, M2, Cq, N1q, N2q, M0q, M1q, M2q };
using Row = std::array<Code, 9>;

std::int32_t code_word(Code code) {
    const auto& L = FACE_SEARCH_LIST;
    if (code == Z) return 0;
    const bool second = code >= Cq;
    const std::int32_t i = second ? code - Cq : code - C;
    return entry_word(L.entries[second ? 1 : 0], i);
}

// One face, or two faces sharing an edge in the pair arrangement: the hint
// (chosen from the angles at the ends of the shared edge when not known) and
// the slots of the virtual segment.
void CONT_SEGMENT_GEOM(std::int32_t count, Slots& slots) {
    auto& L = FACE_SEARCH_LIST;
    const bool six = six_node();
    slots = {};
    if (count == 1) {
        // A hint below 100 names no single face: start from its common corner.
        if (L.hint < 100) L.hint = 100 + L.entries[0].record[0];
        Row row{};
        if (!six) row = {C, N1, N2, N2};
        else if (L.hint <= 103) row = {C, N1, N2, N2, M0, M1, N2, M2};
        else row = {C, N1, M1, M2, M0};
        for (std::size_t j = 0; j < 9; ++j) slots[j] = code_word(row[j]);
        return;
    }
    if (L.hint < 1) {
        const V3 c = xyz(code_word(C)), n1 = xyz(code_word(N1)), n2 = xyz(code_word(N2));
        const V3 c2 = xyz(code_word(Cq)), n12 = xyz(code_word(N1q)), n22 = xyz(code_word(N2q));
        const V3 e1 = unit(sub(n1, c)), e2 = unit(sub(n22, c2)), e3 = unit(sub(n1, n2)), e4 = unit(sub(n22, n12));
        const double K = dot(e1, e2), Lc = dot(e3, e4);
        const double limit = static_cast<double>(-0.9f);
        const std::int32_t pref = L.preferred_side;
        // Equal angles at both ends take the first end.
        if (K < limit || Lc < limit) {
            if (K <= Lc && pref != 1) L.hint = 1;
            else if (K > Lc && pref != 2) L.hint = 2;
            else L.hint = K <= Lc ? 3 : 4;
        } else if (dot(cross(e1, e2), cross(e3, e4)) < 0) {
            L.hint = 5;
        } else if (K <= Lc && pref != 1) {
            L.hint = 6;
        } else if (K > Lc && pref != 2) {
            L.hint = 7;
        } else {
            L.hint = K <= Lc ? 8 : 9;
        }
    }
    static constexpr std::array<Row, 10> three = {{
        {},
        {N2q, N1, N2, N2, C, Z, N2},
        {N1, N2q, C, C, N2, Z, C},
        {N2q, N1, N2, N2, C, Z, N2},
        {N1, N2q, C, C, N2, Z, C},
        {C, N1, N2, N2q},
        {N1, N2, N2q, N2q, Z, Z, Z, Z, C},
        {C, N1, N2q, N2q, Z, Z, Z, Z, N2},
        {N1, N2, N2q, N2q, Z, Z, Z, Z, C},
        {C, N1, N2q, N2q, Z, Z, Z, Z, N2},
    }};
    static constexpr std::array<Row, 10> six_rows = {{
        {},
        {C, M1, N2, M1q, Z, Z, Z, Z, M2},
        {C, M0, N2, M2q, Z, Z, Z, Z, M2},
        {M0, M1, M1q, M2q, Z, M2, Z, C},
        {M0, M1, M1q, M2q, Z, N2, Z, M2},
        {C, N1, N2, N2q, M0, M1, M1q, M2q, M2},
        {C, M1, N2, M1q, Z, Z, Z, Z, M2},
        {C, M0, N2, M2q, Z, Z, Z, Z, M2},
        {M0, M2, M2q, M2q, Z, Z, Z, Z, C},
        {M2, M1, M1q, M1q, Z, Z, Z, Z, N2},
    }};
    if (L.hint < 1 || L.hint > 9) return;
    const Row& row = (six ? six_rows : three)[static_cast<std::size_t>(L.hint)];
    for (std::size_t j = 0; j < 9; ++j) slots[j] = code_word(row[j]);
}

// Builds the face list and the virtual segment; false when there is none.
bool CONT_CANDIDATES(Slots& slots, bool known) {
    auto& L = FACE_SEARCH_LIST;
    std::int32_t count = 0;
    if (!known) {
        if (FACE_SEARCH_TABLES.sets[0].count < 1) return false;
        CONT_SEGMENT_LIST();
        count = std::max(L.pair_entries, L.fan_count);
        if (L.pair_entries > 2) CONT_NEAREST_SEGMENT();
        if (L.pair_entries > 0) count = 2;
    } else {
        count = L.fan_count;
        CONT_TYPE_SELECT(count);
    }
    if (count < 1) return false;
    // A known list stays the result; a free choice of fan faces replaces it.
    L.result = {};
    for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(L.result.size()); ++i)
        L.result[static_cast<std::size_t>(i)] = L.entries[static_cast<std::size_t>(i)].segment;
    L.result_count = std::min<std::int32_t>(count, static_cast<std::int32_t>(L.result.size()));
    if (count > 2) {
        L.fan_count = count;
        CONT_PROJECT(slots);
    } else {
        CONT_SEGMENT_GEOM(count, slots);
        for (std::int32_t i = 0; i < count; ++i)
            L.result[static_cast<std::size_t>(i)] = L.entries[static_cast<std::size_t>(i)].segment;
        L.result_count = count;
    }
    L.node_count = slot_count(slots);
    return true;
}

} // namespace

// ---- Recording the faces around the nearest face nodes ----

void face_candidates_clear() {
    FACE_SEARCH_TABLES.reset();
    CONTACT_SEARCH_WORK.second_count = 0;
}

namespace {

// Adds face `segment` to a side; ends the run when the side is full.
void add_face(FaceSearchSet& side, std::int32_t segment) {
    for (std::int32_t i = 0; i < side.count; ++i)
        if (side.faces[static_cast<std::size_t>(i)] == segment) return;
    if (side.count >= static_cast<std::int32_t>(side.faces.size())) {
        const std::string text = "More than " + std::to_string(side.faces.size()) + " target faces of gap group " +
                                 std::to_string(GAP_STATE.current_group) + " meet at node " +
                                 std::to_string(side.side_node) + "; the contact search takes at most " +
                                 std::to_string(side.faces.size()) + ".";
        driver::report_line(" Error: " + text);
        shell::FATAL_BOX("Error: " + text, 2);
        driver::RUN_END();
    }
    side.faces[static_cast<std::size_t>(side.count++)] = segment;
}

} // namespace

void face_candidate_record(std::int32_t segment, std::int32_t node, double d, double h) {
    auto& cs = CONTACT_SEARCH_WORK;
    auto& side1 = FACE_SEARCH_TABLES.sets[0];
    auto& side2 = FACE_SEARCH_TABLES.sets[1];
    const auto add_candidate = [&] {
        for (std::int32_t i = 0; i < cs.cand_count; ++i)
            if (cs.cands[static_cast<std::size_t>(i)] == segment) return;
        if (cs.cand_count >= static_cast<std::int32_t>(cs.cands.size())) return;
        cs.cands[static_cast<std::size_t>(cs.cand_count)] = segment;
        ++cs.cand_count;
    };
    if (d < cs.nearest && node != side1.side_node) {
        // A new nearest node: the old one becomes the second nearest.
        if (side1.count > 0) {
            side2 = side1;
            cs.second_nearest = cs.nearest;
            cs.second_count = cs.cand_count;
        }
        side1 = FaceSearchSet{};
        side1.side_node = node;
        cs.nearest = d;
        cs.cand_count = 0;
        cs.largest_normal = h;
        add_face(side1, segment);
        add_candidate();
        return;
    }
    if (node == side1.side_node) {
        cs.nearest = std::min(cs.nearest, d);
        add_face(side1, segment);
        add_candidate();
        cs.largest_normal = std::max(cs.largest_normal, h);
        return;
    }
    if (node == side2.side_node && side2.count > 0) {
        add_face(side2, segment);
        return;
    }
    if (d < cs.second_nearest) {
        side2 = FaceSearchSet{};
        side2.side_node = node;
        cs.second_nearest = d;
        add_face(side2, segment);
    }
}

// ---- The search ----

void CONT_TARGET_SEARCH(std::int32_t flag, std::int32_t mode) {
    auto& gs = GAP_STATE;
    auto& L = FACE_SEARCH_LIST;
    const auto& cs = CONTACT_SEARCH_WORK;
    auto& last = LAST_PATCH;
    gs.search_found = 1;
    std::array<std::int32_t, 7> requested{};
    const std::int32_t req_count = std::clamp(gs.set_size, 1, 7);
    requested[0] = gs.primary_segment;
    for (std::int32_t i = 1; i < req_count; ++i)
        requested[static_cast<std::size_t>(i)] = gs.set_segments[static_cast<std::size_t>(i - 1)];
    const auto same_as_last = [&](const std::array<std::int32_t, 7>& set, std::int32_t count) {
        if (count != last.count) return false;
        for (std::int32_t i = 0; i < count; ++i)
            if (set[static_cast<std::size_t>(i)] != last.set[static_cast<std::size_t>(i)]) return false;
        return true;
    };
    Slots slots{};
    const auto finish = [&] {
        gs.seg_node_count = L.node_count;
        gs.search_hint = L.hint;
        gs.last_hint = L.hint;
        gs.last_set_size = gs.set_size;
        gs.built_node_count = L.node_count;
        SEGMENT_NODE_TABLE.search_index = last.slots;
    };
    const auto take_last_set = [&] {
        gs.primary_segment = last.set[0];
        gs.set_size = std::max(last.count, 1);
        gs.set_segments = {};
        for (std::int32_t i = 1; i < last.count; ++i)
            gs.set_segments[static_cast<std::size_t>(i - 1)] = last.set[static_cast<std::size_t>(i)];
    };
    // 1. The requested set is the one built last.
    if (requested[0] > 0 && last.count > 0 && same_as_last(requested, req_count)) {
        finish();
        return;
    }
    const bool known = requested[0] > 0;
    if (known) {
        // 2. A known set, rebuilt from its hint.
        L.hint = mode <= 0 ? gs.search_hint : (flag < 0 ? 100 : 0);
        for (std::int32_t i = 0; i < req_count; ++i)
            L.entries[static_cast<std::size_t>(i)].segment = requested[static_cast<std::size_t>(i)];
        L.fan_count = req_count;
        L.pair_entries = 0;
        L.fan_closed = 0;
    } else {
        // 3. A free search: the edge list or the fan around the nearest node
        // first, the other kind of list second, then the last set is kept.
        std::int32_t control = 0;
        if (gs.search_control == -1) {
            if (gs.seg_node_count > 4) control = 1;
            else control = cs.nearest <= static_cast<double>(0.061f) * cs.second_nearest ? 1 : 0;
        } else if (gs.search_control != L.control_digit || L.control_digit == 2) {
            gs.search_found = -1;
            take_last_set();
            finish();
            return;
        } else {
            control = 10 + (gs.search_control + 1) % 2;
        }
        gs.search_control = control;
        L.hint = 0;
        L.control_digit = control % 10;
    }
    // 4.
    if (!CONT_CANDIDATES(slots, known)) {
        gs.search_found = 0;
        note_set_failure(std::span<const std::int32_t>(requested.data(), static_cast<std::size_t>(known ? req_count : 0)),
                         known ? "The face search cannot rebuild the patch of these faces."
                               : "No target face lies near it.");
        return;
    }
    // 5.
    std::array<std::int32_t, 7> result{};
    const std::int32_t count = std::clamp(L.result_count, 1, 7);
    for (std::int32_t i = 0; i < count; ++i) result[static_cast<std::size_t>(i)] = L.result[static_cast<std::size_t>(i)];
    if (gs.search_control >= 10 && !known && same_as_last(result, count)) gs.search_found = -1;
    gs.primary_segment = result[0];
    gs.set_size = count;
    gs.set_segments = {};
    for (std::int32_t i = 1; i < count; ++i) gs.set_segments[static_cast<std::size_t>(i - 1)] = result[static_cast<std::size_t>(i)];
    last.set = result;
    last.count = count;
    last.slots = slots;
    for (std::size_t i = 0; i < 4; ++i) gs.built_set[i] = result[i];
    gs.built_size = count;
    // 6.
    finish();
}

} // namespace solver::contact
