// Contact entities at set-up: sub-item tables, entity scratch, candidate
// searches, contact-set and shell queries.
#include "solver/contact/surface/element_formulations.h"

#include <algorithm>
#include <cmath>

#include "modeldb/model_readers.h"
#include "solver/driver/run_end.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {

namespace {

std::size_t uz(std::int64_t k) { return static_cast<std::size_t>(k); }

// A zero vector stays zero instead of dividing by zero. A collapsed sub-item thus gets a zero
// normal, and the facing tests of the face and plane searches drop it.
Vec3 unit(const Vec3& v) {
    const double l = vnorm(v);
    return l > 0.0 ? vscale(v, 1.0 / l) : Vec3{};
}

// The partner list of source surface `set`: number of partners and the
// partner target-surface numbers (words 3 onward of MC_SET_PARTNERS).
std::int32_t partner_count(std::int32_t set) {
    const auto& c = S2S_COMMON;
    if (set < 1 || set > c.MC_SET_PARTNERS.records()) return 0;
    const std::int32_t n = c.MC_SET_PARTNERS(2, set);
    // Two words of the record precede the partner numbers, so a width of 12 leaves room for 10
    // partners. The clamp keeps partner() inside the record even if the stored count is negative
    // or too large.
    return std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(c.MC_SET_PARTNERS.width) - 2);
}
std::int32_t partner(std::int32_t set, std::int32_t j) { return S2S_COMMON.MC_SET_PARTNERS(2 + j, set); }
// Two parameters are stored per partner: partner 2 has its friction in word 3 and its shrink-fit
// value in word 4.
float partner_friction(std::int32_t set, std::int32_t j) { return S2S_COMMON.MC_SET_PARAMS(2 * j - 1, set); }
float partner_shrink_fit(std::int32_t set, std::int32_t j) { return S2S_COMMON.MC_SET_PARAMS(2 * j, set); }

// True when face record f belongs to a partner target surface of `set`.
bool face_is_partner(std::int32_t set, std::int32_t f) {
    const std::int32_t surface = S2S_COMMON.MC_FACE(1, f);
    const std::int32_t n = partner_count(set);
    for (std::int32_t j = 1; j <= n; ++j)
        if (partner(set, j) == surface) return true;
    return false;
}

// Node number at parent position `pos` of face record f.
std::int32_t face_node(std::int32_t f, std::int32_t pos) { return S2S_COMMON.MC_FACE(2 + pos, f); }

// The contact element's node at parent position `pos` (0 when absent).
std::int32_t element_node(std::int32_t element, std::int32_t pos) {
    const auto nodes = modeldb::MODEL_TABLES.nodes_of(element);
    return pos >= 1 && uz(pos) <= nodes.size() ? nodes[uz(pos - 1)] : 0;
}

// The real constants of an element's set.
std::span<const float> element_real_constants(std::int32_t element) {
    const auto& m = modeldb::MODEL_TABLES;
    // An element number outside the table gives an empty span, which the thickness queries treat
    // as having no thickness.
    if (element < 1 || uz(element) > m.rc_set.size()) return {};
    return m.rc_values_of(m.rc_set[uz(element - 1)]);
}

// True while the pairing is rebuilt on the current geometry: the searches
// and the face builder then take their rebuild limits.
bool rebuilding() { return S2S_COMMON.MC_REBUILD_STATE == 1; }

// Appends a candidate. More than MC_MAX_PAIRS ends the run (message 6113),
// except in the face and edge searches of a rebuild, which mark the
// overflow (MC_REBUILD_STATE 2) and return false: the search stops there.
bool accept_candidate(McEntityScratch& scratch, std::int32_t& count, std::int32_t record, std::int32_t sub,
                      bool overflow_marks_rebuild = false) {
    // Tested before the write, because scratch.id holds exactly MC_MAX_PAIRS entries.
    if (count + 1 > MC_MAX_PAIRS) {
        if (overflow_marks_rebuild && rebuilding()) {
            // State 2 also makes rebuilding() false from here on. Candidates accepted so far stay
            // in the scratch, so the caller must look at the state to know that the list is
            // incomplete.
            S2S_COMMON.MC_REBUILD_STATE = 2;
            return false;
        }
        mc_stop_with_message(6113);
    }
    // The face record and sub-item go into words 1 and 3; the middle word starts at 0.
    scratch.id[uz(count)] = {record, 0, sub};
    ++count;
    return true;
}

// Facing bound of the rebuild's face search beyond one source size (single precision).
constexpr double kRebuildFacing = static_cast<double>(-0.7071f);

// Offset-corrected half thicknesses of the two sides of entity imc against
// face record f, with h of each shell side; shell flags out.
struct ShellSides {
    bool source = false, target = false;
    // h is the plain half thickness and o the one after the offset correction; both stay 0 for a
    // side that is not a shell.
    double h_s = 0, h_t = 0, o_s = 0, o_t = 0;
};
ShellSides shell_sides(std::int32_t imc, std::int32_t f, std::int32_t element) {
    const auto& c = S2S_COMMON;
    ShellSides s;
    double r = 0.0;
    // The face the contact takes of a shell lies half its thickness off the
    // mid-surface, shifted by the offset ratio towards the side the element's
    // own normal points to when the face turns the same way.
    const std::int32_t src_elem = c.MC_ENTITY(2, imc);
    // The class word of the entity can carry a sign, which abs removes before the comparison with
    // the shell class.
    if (mc_side_is_shell(std::abs(c.MC_ENTITY(4, imc)), src_elem) && mc_shell_thickness(src_elem, s.h_s, r)) {
        s.source = true;
        s.o_s = s.h_s;
        // With a ratio of practically zero both orientations give the same result h, so the
        // normals need not be computed.
        if (std::fabs(r) > 1e-10) MC_SHELL_GAP(src_elem, element, r, s.h_s, s.o_s, 1, 0.0);
    }
    const std::int32_t tgt_elem = c.MC_FACE(2, f);
    if (mc_side_is_shell(c.MC_FACE(13, f), tgt_elem) && mc_shell_thickness(tgt_elem, s.h_t, r)) {
        s.target = true;
        s.o_t = s.h_t;
        // The target orientation is taken from the nodes of the face record, whereas the source
        // side compares two elements.
        if (std::fabs(r) > 1e-10) MC_SHELL_GAP_NODE(tgt_elem, f, r, s.h_t, s.o_t);
    }
    return s;
}

// Corners of sub-face g of face record f.
std::array<Vec3, 3> target_subface(std::int32_t f, std::int32_t g) {
    const auto corners = mc_subface_corners(S2S_COMMON.MC_KIND_COUNTS.face_row, g);
    return {node_xyz(face_node(f, corners[0])), node_xyz(face_node(f, corners[1])),
            node_xyz(face_node(f, corners[2]))};
}

// Box of points widened by e per axis.
struct Box {
    // The box starts inverted, so the first point added sets both bounds. An empty box must not be
    // used.
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    void add(const Vec3& p) {
        for (std::size_t k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
    // True when all the points lie below the minimum or all above the
    // maximum on some axis (first `axes` axes).
    template <std::size_t N>
    bool misses(const std::array<Vec3, N>& pts, const Vec3& e, std::size_t axes) const {
        // A miss needs all points beyond the same side on one axis. For a box from 0 to 1 widened
        // by 0.1, x values 1.2, 1.5 and 2 miss, while 1.05, 1.5 and 2 do not. The test never drops
        // a shape that reaches into the widened box, but it may keep one that passes a corner.
        for (std::size_t k = 0; k < axes; ++k) {
            bool below = true, above = true;
            for (const auto& p : pts) {
                below = below && p[k] < lo[k] - e[k];
                above = above && p[k] > hi[k] + e[k];
            }
            if (below || above) return true;
        }
        return false;
    }
};

} // namespace

[[noreturn]] void mc_stop_with_message(std::int32_t number) {
    shell::MSG_BOX(number, {}, 2);
    driver::STOP_RUN();
}

// ---- Sub-item tables ----

std::array<std::int32_t, 3> mc_subface_corners(std::int32_t face_row, std::int32_t r) {
    if (face_row != 2) return {1, 2, 3};
    // Sub-faces 1 to 3 join a corner to its two neighbouring midside nodes, and sub-face 4 joins
    // the three midside nodes. All keep the turning sense of the parent, so their normals point
    // the same way. The rows must agree with the table point_local_node uses.
    constexpr std::array<std::array<std::int32_t, 3>, 4> q{{{1, 4, 6}, {2, 5, 4}, {3, 6, 5}, {4, 5, 6}}};
    return q[uz(std::clamp(r, 1, 4) - 1)];
}

std::array<std::int32_t, 2> mc_subsegment_ends(std::int32_t face_row, std::int32_t r) {
    if (face_row != 2) return {1, 2};
    // The second half runs from 3 to 2, so both halves follow the direction 1, 3, 2.
    // MC_SEARCH_PLANE takes its normal from this direction, and a reversed half would face the
    // wrong way.
    return r == 2 ? std::array<std::int32_t, 2>{3, 2} : std::array<std::int32_t, 2>{1, 3};
}

std::array<double, 2> mc_subface_reference(std::int32_t face_row, std::int32_t r) {
    if (face_row != 2) return {0.3333, 0.3333};
    // The pairs are the weights of corners 1 and 2 at the centroid of the sub-face, rounded to
    // four digits. For sub-face 1 with nodes 1, 4 and 6, corner 1 gets (1 + 0.5 + 0.5) / 3 =
    // 0.6667 and corner 2 gets (0 + 0.5 + 0) / 3 = 0.1667. The row order must match
    // mc_subface_corners.
    constexpr std::array<std::array<double, 2>, 4> q{
        {{0.6667, 0.1667}, {0.1667, 0.6667}, {0.1667, 0.1667}, {0.3333, 0.3333}}};
    return q[uz(std::clamp(r, 1, 4) - 1)];
}

double mc_subsegment_reference(std::int32_t face_row, std::int32_t r) {
    if (face_row != 2) return 0.0;
    // The negative value belongs to the half from node 1 to 3 and the positive one to the half
    // from 3 to 2, as in mc_subsegment_ends.
    return r == 2 ? 0.57735 : -0.57735;
}

std::int32_t mc_subitems_of_kind(std::int32_t kind) {
    const auto& k = S2S_COMMON.MC_KIND_COUNTS;
    return kind == MC_KIND_FACE ? k.subfaces_per_face : kind == MC_KIND_SEGMENT ? k.subsegments_per_edge : 1;
}

std::int32_t mc_source_nodes_of_kind(std::int32_t kind) {
    const auto& k = S2S_COMMON.MC_KIND_COUNTS;
    return kind == MC_KIND_FACE ? k.source_face_nodes : kind == MC_KIND_SEGMENT ? k.source_edge_nodes : 1;
}

std::int32_t mc_points_of_kind(std::int32_t kind) {
    return kind == MC_KIND_FACE ? 3 : kind == MC_KIND_SEGMENT ? 2 : 1;
}

std::int32_t mc_point_node_position(std::int32_t kind, std::int32_t r, std::int32_t p) {
    const std::int32_t row = S2S_COMMON.MC_KIND_COUNTS.face_row;
    // Point 2 of sub-face 3 on a quadratic face gives node position 6. Both numbers are clamped,
    // so an index out of range yields the nearest point instead of reading past the table.
    if (kind == MC_KIND_FACE) return mc_subface_corners(row, r)[uz(std::clamp(p, 1, 3) - 1)];
    if (kind == MC_KIND_SEGMENT) return mc_subsegment_ends(row, r)[uz(std::clamp(p, 1, 2) - 1)];
    return 1;
}

// ---- Scratch ----

McEntityScratch::McEntityScratch()
    : id(uz(MC_MAX_PAIRS)), src_weight(uz(MC_MAX_PAIRS)), tgt_weight(uz(MC_MAX_PAIRS)), area(uz(MC_MAX_PAIRS)),
      mu(uz(MC_MAX_PAIRS)), shell_offsets(uz(MC_MAX_PAIRS)) {}

// Sizes stay as allocated and only values are reset, so weights or areas of one entity cannot leak
// into the next when the same scratch is reused.
void McEntityScratch::clear() {
    std::fill(id.begin(), id.end(), std::array<std::int32_t, 3>{});
    std::fill(src_weight.begin(), src_weight.end(), std::array<double, 36>{});
    std::fill(tgt_weight.begin(), tgt_weight.end(), std::array<double, 36>{});
    std::fill(area.begin(), area.end(), 0.0);
    std::fill(mu.begin(), mu.end(), 0.0);
    std::fill(shell_offsets.begin(), shell_offsets.end(), std::array<double, 2>{});
}

// ---- Searches ----

void MC_SEARCH_FACE(std::int32_t imc, std::int32_t element, std::int32_t r, std::int32_t& count, std::int32_t flag,
                    McEntityScratch& scratch) {
    // Target sub-faces pass a chain of tests, the cheap box test first, then facing, distance
    // along the source normal and closeness in the source plane. Survivors are stored in
    // scratch.id as face record and sub-face.
    const auto& c = S2S_COMMON;
    count = 0;
    const std::int32_t set = c.MC_ENTITY(1, imc);
    const auto corners = mc_subface_corners(c.MC_KIND_COUNTS.face_row, r);
    const std::array<Vec3, 3> P{node_xyz(element_node(element, corners[0])),
                                node_xyz(element_node(element, corners[1])),
                                node_xyz(element_node(element, corners[2]))};
    Box box;
    for (const auto& p : P) box.add(p);
    const Vec3 centre = vscale(vadd(vadd(P[0], P[1]), P[2]), 0.3333333333333333);
    double s = 0.0;
    // s, the largest distance from centroid to corner, is the length by which the later limits are
    // scaled, so the search does not depend on the units of the model.
    for (const auto& p : P) s = std::max(s, DIST_2PT(p, centre));
    const Vec3 ns = unit(VEC_CROSS3(vsub(P[1], P[0]), vsub(P[2], P[0])));
    Vec3 e{};
    // The box grows by the characteristic length mainly along the source normal and by one percent
    // of s on every axis. A normal of (0, 0, 1), a length of 2 and s = 1 give margins of 0.01,
    // 0.01 and 2.01. The small share also keeps a flat box from having no thickness.
    for (std::size_t k = 0; k < 3; ++k) e[k] = std::fabs(ns[k]) * c.CHAR_LNTH + 0.01 * s;
    const bool rebuild = rebuilding();
    // lambda limits how far a negative distance may go, in multiples of s. A nonzero flag widens
    // it from 1 to 5, or 10 for quadratic faces; during a rebuild it is 2, or 10 with the flag.
    const double lambda = rebuild ? (flag != 0 ? 10.0 : 2.0)
                                  : flag != 0 ? (c.MC_KIND_COUNTS.quadratic() ? 10.0 : 5.0) : 1.0;

    for (std::int32_t f = 1; f <= c.NMC_FACE; ++f) {
        if (!face_is_partner(set, f)) continue;
        for (std::int32_t g = 1; g <= c.MC_KIND_COUNTS.subfaces_per_face; ++g) {
            const auto T = target_subface(f, g);
            if (box.misses(T, e, 3)) continue;
            const Vec3 nt = unit(VEC_CROSS3(vsub(T[1], T[0]), vsub(T[2], T[0])));
            const double facing = vdot(ns, nt);
            // Opposed faces have normals with a product near -1. The bound lets through angles
            // above about 96 degrees, so perpendicular faces and those turned the same way are
            // dropped.
            if (facing >= -0.1) continue;
            std::array<Vec3, 3> Q{};
            const double d = PROJECT_TO_PLANE(T, centre, ns, Q);
            // Beyond one source size a rebuild accepts targets whose normals lie within about 45
            // degrees of opposite. With facing at -0.5, a distance of 1.5 s is dropped and one of
            // 0.8 s goes on.
            if (rebuild && d / s > 1.0 && !(facing < kRebuildFacing)) continue;
            if (d < 0.0) {
                // A nonzero flag allows deeper negative distances but in return asks for normals
                // within about 8 degrees of opposite. Positive distances skip this block and are
                // bounded by the box margin.
                if (std::fabs(d) / s > lambda || (flag != 0 && facing >= -0.99)) continue;
                if (c.SHELL_NORMAL != 0) {
                    const auto sh = shell_sides(imc, f, element);
                    if (sh.source || sh.target) {
                        const double z = d - sh.o_s - sh.o_t;
                        const double band = sh.source && sh.target ? (sh.h_s + sh.h_t) / 2 : sh.source ? sh.h_s : sh.h_t;
                        if (std::fabs(z) > band) continue;
                    }
                }
            }
            bool near = false;
            for (std::size_t a = 0; a < 3 && !near; ++a) {
                const Vec3 qa = vsub(Q[a], centre), qb = vsub(Q[(a + 1) % 3], centre);
                // A target counts as near when a projected corner lies within 1.1 s of the centre,
                // or when the centre sees an edge under more than 90 degrees. The second case
                // catches large targets: with corners 10 s away around the centre no corner is
                // close, yet some edge spans at least 120 degrees and its product is negative.
                // Targets that do not overlap the source can pass too.
                near = vnorm(qa) < 1.1 * s || vdot(qa, qb) < 0.0;
            }
            // A false return means the list overflowed during a rebuild, and searching further
            // would be pointless. In a normal build the overflow ends the run inside
            // accept_candidate.
            if (near && !accept_candidate(scratch, count, f, g, true)) return;
        }
    }
}

void MC_SEARCH_EDGE(std::int32_t imc, std::int32_t element, std::int32_t r, std::int32_t& count, std::int32_t flag,
                    McEntityScratch& scratch) {
    // An edge in space has no normal of its own, so this search measures along the target's normal
    // and has no facing test. Apart from that it follows the order of MC_SEARCH_FACE.
    const auto& c = S2S_COMMON;
    count = 0;
    const std::int32_t set = c.MC_ENTITY(1, imc);
    const auto ends = mc_subsegment_ends(c.MC_KIND_COUNTS.face_row, r);
    const std::array<Vec3, 2> P{node_xyz(element_node(element, ends[0])), node_xyz(element_node(element, ends[1]))};
    Box box;
    for (const auto& p : P) box.add(p);
    const Vec3 centre = vscale(vadd(P[0], P[1]), 0.5);
    // The centre is the midpoint, so s is half the length of the sub-segment.
    const double s = std::max(DIST_2PT(P[0], centre), DIST_2PT(P[1], centre));
    const double lambda = rebuilding() ? (flag != 0 ? 10.0 : 2.0)
                                       : flag != 0 ? (c.MC_KIND_COUNTS.quadratic() ? 10.0 : 5.0) : 1.0;

    for (std::int32_t f = 1; f <= c.NMC_FACE; ++f) {
        if (!face_is_partner(set, f)) continue;
        for (std::int32_t g = 1; g <= c.MC_KIND_COUNTS.subfaces_per_face; ++g) {
            const auto T = target_subface(f, g);
            const Vec3 nt = unit(VEC_CROSS3(vsub(T[1], T[0]), vsub(T[2], T[0])));
            Vec3 e{};
            // The margin follows the target normal and must be recomputed for each sub-face. It
            // takes ten times the characteristic length, a much wider reach than in the face
            // search.
            for (std::size_t k = 0; k < 3; ++k) e[k] = std::fabs(nt[k]) * 10.0 * c.CHAR_LNTH + 0.01 * s;
            if (box.misses(T, e, 3)) continue;
            const Vec3 tc = vscale(vadd(vadd(T[0], T[1]), T[2]), 0.3333333333333333);
            // Signed distance of the edge's midpoint from the target plane, positive on the side
            // the target normal points to.
            const double d = vdot(vsub(centre, tc), nt);
            if (d < 0.0) {
                if (std::fabs(d) / s > lambda) continue;
                if (c.SHELL_NORMAL != 0) {
                    const auto sh = shell_sides(imc, f, element);
                    if (sh.target && std::fabs(d - sh.o_t) > sh.h_t) continue;
                }
            }
            // Foot of the midpoint on the target plane. With the normal along z, the midpoint at z
            // = 3 and the plane at z = 1, d is 2 and the foot lies at z = 1. Closeness is judged
            // around this point, since the target corners lie in that plane.
            const Vec3 cp = vsub(centre, vscale(nt, d));
            bool near = false;
            for (std::size_t a = 0; a < 3 && !near; ++a) {
                const Vec3 ta = vsub(T[a], cp), tb = vsub(T[(a + 1) % 3], cp);
                near = vnorm(ta) < 1.1 * s || vdot(ta, tb) < 0.0;
            }
            if (near && !accept_candidate(scratch, count, f, g, true)) return;
        }
    }
}

void MC_SEARCH_PLANE(std::int32_t imc, std::int32_t element, std::int32_t r, std::int32_t& count, std::int32_t flag,
                     McEntityScratch& scratch) {
    const auto& c = S2S_COMMON;
    count = 0;
    const std::int32_t set = c.MC_ENTITY(1, imc);
    const std::int32_t row = c.MC_KIND_COUNTS.face_row;
    // Dropping the third coordinate keeps it out of all lengths, normals and distances of the
    // plane search.
    const auto in_plane = [](Vec3 p) { return Vec3{p[0], p[1], 0.0}; };
    const auto ends = mc_subsegment_ends(row, r);
    const std::array<Vec3, 2> P{in_plane(node_xyz(element_node(element, ends[0]))),
                                in_plane(node_xyz(element_node(element, ends[1])))};
    Box box;
    for (const auto& p : P) box.add(p);
    const Vec3 centre = vscale(vadd(P[0], P[1]), 0.5);
    const double s = std::max(DIST_2PT(P[0], centre), DIST_2PT(P[1], centre));
    const Vec3 dp = vsub(P[1], P[0]);
    // The direction from first to second end turned by 90 degrees: (1, 0) becomes (0, 1). Source
    // and target use the same rule, so two opposed edges must run in opposite directions to pass
    // the facing test.
    const Vec3 ns = unit({-dp[1], dp[0], 0.0});
    // The third margin is 0 because the box test below looks at two axes.
    const Vec3 e{std::fabs(ns[0]) * c.CHAR_LNTH + 0.01 * s, std::fabs(ns[1]) * c.CHAR_LNTH + 0.01 * s, 0.0};
    // Unlike in the other two searches, a rebuild ignores the flag here and takes 5, or 10 for
    // quadratic items. Outside a rebuild a nonzero flag gives 20 or 40.
    const double lambda = rebuilding() ? (c.MC_KIND_COUNTS.quadratic() ? 10.0 : 5.0)
                                       : flag != 0 ? (c.MC_KIND_COUNTS.quadratic() ? 40.0 : 20.0) : 1.0;

    for (std::int32_t f = 1; f <= c.NMC_FACE; ++f) {
        if (!face_is_partner(set, f)) continue;
        for (std::int32_t g = 1; g <= c.MC_KIND_COUNTS.subsegments_per_edge; ++g) {
            const auto te = mc_subsegment_ends(row, g);
            const std::array<Vec3, 2> T{in_plane(node_xyz(face_node(f, te[0]))), in_plane(node_xyz(face_node(f, te[1])))};
            if (box.misses(T, e, 2)) continue;
            const Vec3 dt = vsub(T[1], T[0]);
            const Vec3 nt = unit({-dt[1], dt[0], 0.0});
            const double facing = vdot(ns, nt);
            if (facing >= -0.1) continue;
            std::array<Vec3, 2> Q{};
            const double d = PROJECT_TO_PLANE(T, centre, ns, Q);
            if (d < 0.0) {
                if (std::fabs(d) / s > lambda || (flag != 0 && facing >= -0.99)) continue;
                if (c.SHELL_NORMAL != 0) {
                    const auto shell_t = [](std::int32_t cls, std::int32_t elem) {
                        if (!mc_side_is_shell(cls, elem)) return 0.0;
                        const auto rc = element_real_constants(elem);
                        return rc.empty() ? 0.0 : static_cast<double>(rc[0]);
                    };
                    const double ts = shell_t(std::abs(c.MC_ENTITY(4, imc)), c.MC_ENTITY(2, imc));
                    const double tt = shell_t(c.MC_FACE(13, f), c.MC_FACE(2, f));
                    if ((ts > 0.0 || tt > 0.0) && std::fabs(d - (ts + tt) / 2) > (ts + tt) / 4) continue;
                }
            }
            const Vec3 q1 = vsub(Q[0], centre), q2 = vsub(Q[1], centre);
            // The product is negative when the projected target ends lie on opposite sides of the
            // centre, for example at -10 s and 10 s, where neither end is close. The result of
            // accept_candidate can be ignored: without the rebuild argument an overflow ends the
            // run here, even during a rebuild.
            if (vnorm(q1) < 1.1 * s || vnorm(q2) < 1.1 * s || vdot(q1, q2) < 0.0)
                accept_candidate(scratch, count, f, g);
        }
    }
}

// ---- Contact-set and shell queries ----

std::int32_t MC_SET_FLAG(std::int32_t set) {
    const std::int32_t n = partner_count(set);
    // The value must equal 1 exactly, and one such partner is enough to flag the whole set. A set
    // number out of range has no partners and gives 0.
    for (std::int32_t j = 1; j <= n; ++j)
        if (partner_shrink_fit(set, j) == 1.0f) return 1;
    return 0;
}

std::int32_t MC_SET_POSITIVE(std::int32_t set) {
    const std::int32_t n = partner_count(set);
    for (std::int32_t j = 1; j <= n; ++j)
        if (partner_friction(set, j) > 0.0f) return 1;
    return 0;
}

double MC_SET_VALUE(std::int32_t entity, std::int32_t face) {
    const auto& c = S2S_COMMON;
    const std::int32_t set = c.MC_ENTITY(1, entity);
    const std::int32_t surface = c.MC_FACE(1, face);
    const std::int32_t n = partner_count(set);
    for (std::int32_t j = 1; j <= n; ++j) {
        // Surface 0 names no partner, so the first nonzero coefficient is taken: 0, 0.2 and 0.3
        // give 0.2. Otherwise the partner with the face's surface number decides, and a surface
        // that is no partner yields 0.
        const bool match = surface == 0 ? partner_friction(set, j) != 0.0f : partner(set, j) == surface;
        if (match) return static_cast<double>(partner_friction(set, j));
    }
    return 0.0;
}

std::int32_t mc_set_gap_mode(std::int32_t entity, std::int32_t face) {
    const auto& c = S2S_COMMON;
    const std::int32_t set = c.MC_ENTITY(1, entity);
    const std::int32_t surface = c.MC_FACE(1, face);
    if (set < 1 || set > c.MC_SET_GAP_MODE.records()) return 0;
    const std::int32_t n = partner_count(set);
    // The mode table has its own width, so the loop is bounded by it as well as by the partner
    // count. Mode j belongs to partner j of the same set.
    for (std::int32_t j = 1; j <= n && j <= c.MC_SET_GAP_MODE.width; ++j)
        if (partner(set, j) == surface) return c.MC_SET_GAP_MODE(j, set);
    return 0;
}

bool mc_side_is_shell(std::int32_t element_class, std::int32_t element) {
    if (element_class != 2) return false;
    const auto& marks = S2S_COMMON.MC_CONNECTOR_ELEM;
    // Elements of class 2 that are marked 1 in MC_CONNECTOR_ELEM do not count as shells. Without
    // that array, or for an element outside it, the class alone decides.
    return !(marks.allocated() && element >= 1 && element <= marks.size() && marks(element) == 1);
}

bool mc_shell_thickness(std::int32_t element, double& h, double& r) {
    const auto rc = element_real_constants(element);
    // The first real constant is halved, so 0.2 gives h = 0.1, and the eighth is the offset ratio,
    // 0 when the set is shorter. Both outputs are written even when the function returns false for
    // a missing set.
    h = rc.empty() ? 0.0 : 0.5 * static_cast<double>(rc[0]);
    r = rc.size() >= 8 ? static_cast<double>(rc[7]) : 0.0;
    return !rc.empty();
}

void MC_SHELL_OFFSET(std::int32_t entity, std::int32_t face, std::array<double, 2>& offsets, std::int32_t element) {
    const auto sh = shell_sides(entity, face, element);
    offsets = {sh.source ? sh.o_s : 0.0, sh.target ? sh.o_t : 0.0};
}

void MC_SHELL_GAP(std::int32_t element_a, std::int32_t element_b, double r, double h, double& result,
                  std::int32_t mode, double orientation) {
    bool same = false;
    if (mode == 2) {
        // In mode 2 the caller supplies the orientation and neither element is looked at; the
        // other modes compare the element normals.
        same = orientation == 1.0;
    } else {
        const auto na = modeldb::MODEL_TABLES.nodes_of(element_a);
        const auto nb = modeldb::MODEL_TABLES.nodes_of(element_b);
        const Vec3 ua = na.size() >= 3 ? TRI_UNIT_NORMAL(na[0], na[1], na[2]) : Vec3{};
        const Vec3 ub = nb.size() >= 3 ? TRI_UNIT_NORMAL(nb[0], nb[1], nb[2]) : Vec3{};
        // An element with fewer than three nodes gets a zero normal, so the product is 0 and the
        // sides count as not turned the same way. Perpendicular normals fall on that side too.
        same = vdot(ua, ub) > 1e-25;
    }
    // With h = 0.1 and r = 0.25 the result is 0.05 for equal orientation and 0.15 otherwise. A
    // ratio of 0.5 moves the whole thickness to one side, giving 0 or 2h.
    result = same ? h * (1.0 - 2.0 * r) : h * (1.0 + 2.0 * r);
}

void MC_SHELL_GAP_NODE(std::int32_t element, std::int32_t face, double r, double h, double& result) {
    const auto na = modeldb::MODEL_TABLES.nodes_of(element);
    const Vec3 ua = na.size() >= 3 ? TRI_UNIT_NORMAL(na[0], na[1], na[2]) : Vec3{};
    const Vec3 ub = TRI_UNIT_NORMAL(face_node(face, 1), face_node(face, 2), face_node(face, 3));
    // Same formula as in MC_SHELL_GAP, with the normal of the face record's first three nodes in
    // place of a second element.
    result = vdot(ua, ub) > 1e-25 ? h * (1.0 - 2.0 * r) : h * (1.0 + 2.0 * r);
}

// Once this has run, entity_ref can no longer read elements or pair ranges, so no walk may start
// until the arrays are built again.
void MC_FREE_PAIR_ARRAYS() {
    auto& c = S2S_COMMON;
    c.MC_ENTITY_ELEM.release();
    c.EPSN.release();
    c.EPSN_BASE.release();
    c.EPSN_PREV.release();
    c.MC_SHELL_ENTITY.release();
    c.MC_NODE_NORMAL.release();
    c.MC_CAND_NORMAL.release();
    c.MC_PAIR_START.release();
    // The element map and the stiffness measures are shared with bonding:
    // with bond marks present only the contact marks go, so that a second
    // contact build does not take the bonded elements' measures with it.
    bool bond_marks = false;
    for (std::int64_t e = 1; e <= c.MC_ELEM_MAP.records(); ++e) bond_marks = bond_marks || c.MC_ELEM_MAP(1, e) == 1;
    if (bond_marks) {
        for (std::int64_t e = 1; e <= c.MC_ELEM_MAP.records(); ++e) {
            // Mark 2 denotes contact; rows with other marks keep their three words and their
            // measures.
            if (c.MC_ELEM_MAP(1, e) != 2) continue;
            for (std::int64_t w = 1; w <= 3; ++w) c.MC_ELEM_MAP(w, e) = 0;
            // The result array may have fewer records than the map, hence the separate bound.
            if (e <= c.MC_ELEM_RESULT.records()) c.MC_ELEM_RESULT(1, e) = c.MC_ELEM_RESULT(2, e) = 0.0;
        }
    } else {
        c.MC_ELEM_MAP.release();
        c.MC_ELEM_RESULT.release();
    }
    mc_release_pair_arrays(c);
    c.MC_SHELL_FLAG = 0;
}

} // namespace solver::contact
