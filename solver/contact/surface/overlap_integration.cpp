// Overlap integration of contact pairs: projection, clipping, integration
// of the coupling matrices at the corners of the overlap's fan triangles (or
// the ends of the overlap segment), element marks and the nearest target of
// every source node.
#include "solver/contact/surface/overlap_integration.h"

#include <cmath>

#include "modeldb/model_readers.h"
#include "solver/contact/surface/contact_assembly.h"

namespace solver::contact {

namespace {

std::size_t uz(std::int64_t k) { return static_cast<std::size_t>(k); }

constexpr double kSnap = 0.001;        // clip offsets below this (relative) are snapped
constexpr double kSmallPiece = 0.1;    // pieces smaller than this against both items are skipped

// Nodes of an element's node list (first n).
std::vector<std::int32_t> element_nodes(std::int32_t element, std::int32_t n) {
    const auto nodes = modeldb::MODEL_TABLES.nodes_of(element);
    std::vector<std::int32_t> out(uz(n), 0);
    for (std::size_t k = 0; k < out.size() && k < nodes.size(); ++k) out[k] = nodes[k];
    return out;
}

std::vector<Vec3> coordinates(const std::vector<std::int32_t>& nodes) {
    std::vector<Vec3> x(nodes.size());
    GET_NODE_XYZ(nodes, x);
    return x;
}

std::vector<std::int32_t> face_record_nodes(std::int32_t f, std::int32_t n) {
    std::vector<std::int32_t> out(uz(n), 0);
    for (std::int32_t k = 1; k <= n && k <= 9; ++k) out[uz(k - 1)] = S2S_COMMON.MC_FACE(2 + k, f);
    return out;
}

void mark_element(std::int32_t element, std::int32_t index, std::int32_t side) {
    auto& map = S2S_COMMON.MC_ELEM_MAP;
    if (element < 1 || element > map.records()) return;
    map(1, element) = 2;
    map(2, element) = index;
    map(3, element) = side;
}

// Snapped signed offset of a vertex from a clip edge.
struct Offset {
    double value;
    bool snapped;
};
Offset snapped(double delta) {
    if (std::fabs(delta) < kSnap) return {delta < 0.0 ? -kSnap : kSnap, true};
    return {delta, false};
}

// The crossing of the clip line (qa, qb) with the polygon edge (v0, v1);
// the outer vertex when the lines do not meet (parallel).
Vec3 crossing(const Vec3& qa, const Vec3& qb, const Vec3& v0, const Vec3& v1, const Vec3& outer) {
    Vec3 x{};
    return LINE_LINE_CLOSEST(qa, qb, v0, v1, x) == 1 ? outer : x;
}

// Clips a polygon by the clip line through qa, qb whose inner side is +m
// (m a unit vector in the plane, normal to the line). False when more than
// seven vertices result.
bool clip_by(std::vector<Vec3>& poly, const Vec3& qa, const Vec3& qb, const Vec3& m, double len) {
    const std::size_t h = poly.size();
    std::vector<Offset> d(h);
    for (std::size_t i = 0; i < h; ++i) d[i] = snapped(vdot(vsub(poly[i], qa), m) / len);
    std::vector<Vec3> out;
    for (std::size_t i = 0; i < h; ++i) {
        const std::size_t j = (i + 1) % h;
        const bool in_i = d[i].value > 0.0, in_j = d[j].value > 0.0;
        if (in_i && in_j) {
            out.push_back(poly[j]);
        } else if (in_i && !in_j) {
            out.push_back(d[j].snapped ? poly[j] : crossing(qa, qb, poly[i], poly[j], poly[j]));
        } else if (!in_i && in_j) {
            out.push_back(d[i].snapped ? poly[i] : crossing(qa, qb, poly[i], poly[j], poly[i]));
            out.push_back(poly[j]);
        }
    }
    poly = std::move(out);
    return poly.size() <= uz(MC_MAX_OVERLAP_VERTICES);
}

// Clips a segment (two points) by the clip line through qa, qb with inner
// side +m: false when both ends are outside.
bool clip_segment(std::array<Vec3, 2>& seg, const Vec3& qa, const Vec3& qb, const Vec3& m, double len) {
    const Offset d0 = snapped(vdot(vsub(seg[0], qa), m) / len);
    const Offset d1 = snapped(vdot(vsub(seg[1], qa), m) / len);
    const bool in0 = d0.value > 0.0, in1 = d1.value > 0.0;
    if (!in0 && !in1) return false;
    if (!in0 && !d0.snapped) seg[0] = crossing(qa, qb, seg[1], seg[0], seg[0]);
    if (!in1 && !d1.snapped) seg[1] = crossing(qa, qb, seg[0], seg[1], seg[1]);
    return true;
}

// Clips a segment on a line by the point qa, inner side towards +e.
bool clip_segment_at(std::array<Vec3, 2>& seg, const Vec3& qa, const Vec3& e, double len) {
    const Offset d0 = snapped(vdot(vsub(seg[0], qa), e) / len);
    const Offset d1 = snapped(vdot(vsub(seg[1], qa), e) / len);
    const bool in0 = d0.value > 0.0, in1 = d1.value > 0.0;
    if (!in0 && !in1) return false;
    if (!in0 && !d0.snapped) seg[0] = qa;
    if (!in1 && !d1.snapped) seg[1] = qa;
    return true;
}

// Projects onto a face or stops the run with message 6089.
void project_face_or_stop(std::int32_t n, const Vec3& x, std::span<const Vec3> nodes, double a, double& xi,
                          double& eta) {
    if (PROJECT_TO_FACE(n, x, nodes, a, xi, eta) != 0) mc_stop_with_message(6089);
}
void project_segment_or_stop(std::int32_t n, const Vec3& x, std::span<const Vec3> nodes, double l, double& xi) {
    if (PROJECT_TO_SEGMENT(n, x, nodes, l, xi) != 0) mc_stop_with_message(6089);
}

// Accepted pair bookkeeping shared by the builders: DOF cap, friction,
// shell offsets, target mark. Returns false when the pair broke the DOF cap
// (the caller stops examining candidates).
bool accept_pair(std::int32_t imc, std::int32_t element, std::int32_t friction, std::int32_t n_source,
                 std::int32_t& n, McEntityScratch& scratch) {
    const auto& c = S2S_COMMON;
    std::vector<std::int32_t> ids(uz(3 * (n + 1)));
    for (std::int32_t k = 0; k <= n; ++k)
        for (std::size_t w = 0; w < 3; ++w) ids[uz(3 * k) + w] = scratch.id[uz(k)][w];
    const std::int32_t nt = COUNT_LIST_DOFS(c.MC_TARGET_NODES, n + 1, ids);
    if (PAIR_DOF_COUNT(n_source, nt, c.MC_DOF_PER_NODE) > MC_MAX_ELEMENT_DOFS) {
        scratch.id[uz(n)] = {};
        return false;
    }
    const std::int32_t f = scratch.id[uz(n)][0];
    if (friction != 0) scratch.mu[uz(n)] = MC_SET_VALUE(imc, f);
    MC_SHELL_OFFSET(imc, f, scratch.shell_offsets[uz(n)], element);
    mark_element(c.MC_FACE(2, f), f, 2);
    ++n;
    return true;
}

// Files for every source node the nearest accepted target (the lowest
// spread score of the unit vectors towards the target's corner nodes).
void file_nearest_targets(std::int32_t imc, std::span<const std::int32_t> source_nodes, std::int32_t n,
                          const McEntityScratch& scratch, std::int32_t corners, bool (*takes)(std::int32_t kind)) {
    auto& c = S2S_COMMON;
    for (const std::int32_t node : source_nodes) {
        if (node < 1 || node > c.MC_NODE_INDEX.size()) continue;
        const std::int32_t cn = c.MC_NODE_INDEX(node);
        if (cn < 1 || cn > c.MC_NODE_CAND.records() || !takes(c.MC_NODE_CAND(1, cn))) continue;
        const Vec3 xa = node_xyz(node);
        double best = 0.0;
        std::int32_t win = 0;
        for (std::int32_t k = 0; k < n; ++k) {
            const std::int32_t f = scratch.id[uz(k)][0];
            std::array<Vec3, 3> u{};
            bool on_corner = false;
            for (std::int32_t i = 0; i < corners; ++i) {
                const Vec3 r = vsub(node_xyz(c.MC_FACE(3 + i, f)), xa);
                const double l2 = vdot(r, r);
                if (l2 < 1e-20) {
                    on_corner = true;
                    break;
                }
                u[uz(i)] = vscale(r, 1.0 / std::sqrt(l2));
            }
            const double score = on_corner ? -1e20
                                 : corners == 2 ? vdot(u[0], u[1])
                                                : vdot(u[0], u[1]) + vdot(u[1], u[2]) + vdot(u[2], u[0]);
            if (win == 0 || score < best) best = score, win = f;
        }
        if (win == 0) continue;
        for (std::int32_t slot = 1; slot <= MC_MAX_CANDIDATES; ++slot) {
            if (c.MC_NODE_CAND(2 * slot + 1, cn) != 0) continue;
            c.MC_NODE_CAND(2 * slot + 1, cn) = win;
            c.MC_NODE_CAND(2 * slot + 2, cn) = imc;
            break;
        }
    }
}

// Raises NNDMX_MC to the entity's DOF count.
void raise_element_order(std::int32_t n_source, std::int32_t n, const McEntityScratch& scratch) {
    auto& c = S2S_COMMON;
    std::vector<std::int32_t> ids(uz(3 * n));
    for (std::int32_t k = 0; k < n; ++k)
        for (std::size_t w = 0; w < 3; ++w) ids[uz(3 * k) + w] = scratch.id[uz(k)][w];
    MAX_PAIR_DOFS(n_source, c.MC_TARGET_NODES, n, ids, c.MC_DOF_PER_NODE, c.NNDMX_MC);
}

void clear_tail(McEntityScratch& scratch, std::int32_t from, std::int32_t to) {
    for (std::int32_t k = from; k < to; ++k) {
        scratch.id[uz(k)] = {};
        scratch.src_weight[uz(k)] = {};
        scratch.tgt_weight[uz(k)] = {};
        scratch.area[uz(k)] = 0.0;
    }
}

// Ends a builder's candidate loop: clears the slots past the n kept pairs,
// sets the count and, when pairs were kept, files the nearest targets of the
// source nodes and raises the element order.
void close_entity(std::int32_t imc, std::span<const std::int32_t> source_nodes, std::int32_t n_source, std::int32_t n,
                  std::int32_t candidates, std::int32_t& count, McEntityScratch& scratch, std::int32_t corners,
                  bool (*takes)(std::int32_t kind)) {
    clear_tail(scratch, n, candidates);
    count = n;
    if (n > 0) {
        file_nearest_targets(imc, source_nodes, n, scratch, corners, takes);
        raise_element_order(n_source, n, scratch);
    }
}

// The shape values of an item's node list at a point x of an overlap: for
// a triangle cut from a face with midside nodes (its parent record
// `parent`), the parent's values at x's weights of the triangle `corner`;
// otherwise the values of the item's own face (ng nodes at Xg). Scale a is
// an area.
void item_shape(std::span<const std::int32_t> parent, const std::array<Vec3, 3>& corner, std::span<const Vec3> Xg,
                std::int32_t ng, double a, const Vec3& x, std::span<double> N) {
    std::fill(N.begin(), N.end(), 0.0);
    double xi = 0, eta = 0;
    if (!parent.empty()) {
        project_face_or_stop(3, x, corner, a, xi, eta);
        PARENT_SHAPE(parent, xi, eta, N);
        return;
    }
    project_face_or_stop(ng, x, Xg, a, xi, eta);
    SHAPE_FACE(xi, eta, ng, N, {}, 1);
}

// A point of an overlap's integration and its weight (an area or a length).
struct OverlapPoint {
    Vec3 x{};
    double w = 0;
};

// The integration points of an overlap polygon (convex), fanned from its
// first vertex: each fan triangle at its corners (a third of its area
// each), which is exact for the gap, linear over the piece, while both
// sides interpolate linearly over their triangles; or, when a side takes a
// parent face's shape functions (quadratic and cubic terms), at the seven
// points of a rule exact to the fifth degree.
std::vector<OverlapPoint> polygon_points(const std::vector<Vec3>& poly, bool higher_order, double& area) {
    // Seven-point rule: centroid, and two orbits of three points (weights of
    // the triangle's area).
    constexpr double w0 = 0.225, w1 = 0.132394152788506, w2 = 0.125939180544827;
    constexpr double a1 = 0.059715871789770, b1 = 0.470142064105115;
    constexpr double a2 = 0.797426985353087, b2 = 0.101286507323456;
    constexpr std::array<std::array<double, 4>, 7> rule{{{1.0 / 3, 1.0 / 3, 1.0 / 3, w0},
                                                         {a1, b1, b1, w1},
                                                         {b1, a1, b1, w1},
                                                         {b1, b1, a1, w1},
                                                         {a2, b2, b2, w2},
                                                         {b2, a2, b2, w2},
                                                         {b2, b2, a2, w2}}};
    std::vector<OverlapPoint> out;
    std::vector<double> corner_area(poly.size(), 0.0);
    area = 0.0;
    for (std::size_t k = 1; k + 1 < poly.size(); ++k) {
        const Vec3 &p0 = poly[0], &p1 = poly[k], &p2 = poly[k + 1];
        const double piece = TRIANGLE_AREA(p0, p1, p2);
        area += piece;
        if (!higher_order) {
            for (const std::size_t v : {std::size_t{0}, k, k + 1}) corner_area[v] += piece / 3.0;
            continue;
        }
        for (const auto& q : rule)
            out.push_back({vadd(vadd(vscale(p0, q[0]), vscale(p1, q[1])), vscale(p2, q[2])), q[3] * piece});
    }
    if (!higher_order)
        for (std::size_t v = 0; v < poly.size(); ++v)
            if (corner_area[v] > 0.0) out.push_back({poly[v], corner_area[v]});
    return out;
}

// The integration points of an overlap segment: its two ends (half its
// length each), or three Gauss points when the target takes a parent face's
// shape functions.
std::vector<OverlapPoint> segment_points(const std::array<Vec3, 2>& seg, bool higher_order) {
    const double l = DIST_2PT(seg[0], seg[1]);
    if (!higher_order) return {{seg[0], l / 2.0}, {seg[1], l / 2.0}};
    const double g = std::sqrt(0.6) / 2.0;
    const auto at = [&](double t) { return vadd(vscale(seg[0], 1.0 - t), vscale(seg[1], t)); };
    return {{at(0.5 - g), l * 5.0 / 18.0}, {at(0.5), l * 8.0 / 18.0}, {at(0.5 + g), l * 5.0 / 18.0}};
}

} // namespace

void ADD_PENALTY_NNT(std::int32_t p, std::int32_t n_s, std::int32_t n_t, std::span<const double> N,
                     std::span<const double> N_s, std::span<const double> N_t, double w, std::span<double, 36> S,
                     std::span<double, 36> T) {
    const double np = N[uz(p - 1)] * w;
    for (std::int32_t a = 1; a <= n_s; ++a) S[uz(mc_weight_word(p, a) - 1)] += np * N_s[uz(a - 1)];
    for (std::int32_t b = 1; b <= n_t; ++b) T[uz(mc_weight_word(p, b) - 1)] += np * N_t[uz(b - 1)];
}

bool mc_clip_polygon(std::vector<Vec3>& polygon, const Vec3& qa, const Vec3& qb, const Vec3& n) {
    const double len = DIST_2PT(qa, qb);
    if (len <= 0.0) return polygon.size() <= uz(MC_MAX_OVERLAP_VERTICES);
    const Vec3 e = vscale(vsub(qb, qa), 1.0 / len);
    return clip_by(polygon, qa, qb, VEC_CROSS3(e, n), len);
}

void MC_BUILD_FACE(std::int32_t imc, std::int32_t element, std::int32_t r, std::int32_t friction,
                   std::int32_t& count, McEntityScratch& scratch) {
    auto& c = S2S_COMMON;
    const auto& kc = c.MC_KIND_COUNTS;
    // ng: the nodes of an item's own face (its geometry); ns, nt: the nodes
    // the source and target items interpolate over.
    const std::int32_t ng = kc.face_piece_nodes, ns = kc.source_face_nodes, nt = kc.target_face_nodes;
    const auto src_nodes = element_nodes(element, ns);
    const auto Xs = coordinates(element_nodes(element, ng));
    const auto corners = mc_subface_corners(kc.face_row, r);
    const std::array<Vec3, 3> P{Xs[uz(corners[0] - 1)], Xs[uz(corners[1] - 1)], Xs[uz(corners[2] - 1)]};
    const double As = TRIANGLE_AREA(P[0], P[1], P[2]);
    const auto source_parent = c.entity_parent(imc);
    mark_element(c.MC_ENTITY(2, imc), imc, 1);

    const auto ref = mc_subface_reference(kc.face_row, r);
    std::array<double, 9> N{};
    std::array<double, 18> dN{};
    SHAPE_FACE(ref[0], ref[1], ng, N, dN, 0);
    const Vec3 centre = POINT_FROM_SHAPE(Xs, N, ng);
    Vec3 t1{}, t2{}, normal{};
    double measure = 0.0;
    if (FACE_TANGENTS(Xs, dN, ng, t1, t2, measure, normal, As, MC_DEGENERACY_TOL) != 0) mc_stop_with_message(6086);
    std::array<Vec3, 3> V0{};
    PROJECT_TO_PLANE(P, centre, normal, V0);

    const std::int32_t candidates = count;
    std::int32_t n = 0;
    for (std::int32_t j = 0; j < candidates; ++j) {
        const std::int32_t f = scratch.id[uz(j)][0];
        const std::int32_t g = scratch.id[uz(j)][2];
        const auto Xt = coordinates(face_record_nodes(f, ng));
        const auto tc = mc_subface_corners(kc.face_row, g);
        const std::array<Vec3, 3> T{Xt[uz(tc[0] - 1)], Xt[uz(tc[1] - 1)], Xt[uz(tc[2] - 1)]};
        const double At = TRIANGLE_AREA(T[0], T[1], T[2]);
        const auto target_parent = c.face_parent(f);
        const double weight = c.entity_weight(imc) * c.face_weight(f);
        std::array<Vec3, 3> Q{};
        PROJECT_TO_PLANE(T, centre, normal, Q);

        std::vector<Vec3> poly(V0.begin(), V0.end());
        bool empty = false;
        for (std::size_t k = 0; k < 3 && !empty; ++k) {
            if (!mc_clip_polygon(poly, Q[k], Q[(k + 1) % 3], normal)) mc_stop_with_message(6091);
            empty = poly.empty();
        }
        scratch.id[uz(n)] = {f, 0, g};
        scratch.src_weight[uz(n)] = {};
        scratch.tgt_weight[uz(n)] = {};
        scratch.area[uz(n)] = 0.0;
        // The overlap (convex) as the fan of its first vertex; each fan
        // triangle integrated at its corners (a third of its area each), which
        // is exact for the gap, linear over the piece. A point's row then
        // samples the gap where the overlap's corners lie: over a target that
        // meets the source corner to corner each row is its own corner's, so
        // that a corner that opens leaves the others holding the face, rather
        // than a pressure smeared over the face that lets it tilt. A side that
        // interpolates with a parent face's shape functions needs the
        // higher-order points (polygon_points).
        // An overlap small against both items is left out; a small piece
        // of a larger overlap is not (leaving it out would lose its area).
        double a = 0.0;
        const auto points = empty ? std::vector<OverlapPoint>{}
                                  : polygon_points(poly, !source_parent.empty() || !target_parent.empty(), a);
        const bool integrated =
            !empty && a > 0.0 && (std::sqrt(a / As) >= kSmallPiece || std::sqrt(a / At) >= kSmallPiece);
        if (integrated) {
            scratch.area[uz(n)] = weight * a;
            for (const OverlapPoint& q : points) {
                double xi1 = 0, eta1 = 0;
                project_face_or_stop(3, q.x, P, As, xi1, eta1);
                std::array<double, 3> Np{};
                std::array<double, 9> Ns{}, Nt{};
                SHAPE_FACE(xi1, eta1, 3, Np, {}, 1);
                item_shape(source_parent, P, Xs, ng, As, q.x, Ns);
                item_shape(target_parent, T, Xt, ng, As, q.x, Nt);
                for (std::int32_t p = 1; p <= 3; ++p)
                    ADD_PENALTY_NNT(p, ns, nt, Np, Ns, Nt, weight * q.w, scratch.src_weight[uz(n)],
                                    scratch.tgt_weight[uz(n)]);
            }
        }
        if (!integrated) {
            scratch.id[uz(n)] = {};
            scratch.area[uz(n)] = 0.0;
            continue;
        }
        if (!accept_pair(imc, element, friction, ns, n, scratch)) break;
    }
    close_entity(imc, src_nodes, ns, n, candidates, count, scratch, 3, [](std::int32_t kind) { return kind != 2; });
}

void MC_BUILD_EDGE(std::int32_t imc, std::int32_t element, std::int32_t r, std::int32_t friction,
                   std::int32_t& count, McEntityScratch& scratch) {
    auto& c = S2S_COMMON;
    const auto& kc = c.MC_KIND_COUNTS;
    const std::int32_t ns = kc.source_edge_nodes, ng = kc.face_piece_nodes, nt = kc.target_face_nodes;
    const auto src_nodes = element_nodes(element, ns);
    const auto Xs = coordinates(src_nodes);
    const auto ends = mc_subsegment_ends(kc.face_row, r);
    const std::array<Vec3, 2> P{Xs[uz(ends[0] - 1)], Xs[uz(ends[1] - 1)]};
    const double Ls = DIST_2PT(P[0], P[1]);
    mark_element(c.MC_ENTITY(2, imc), imc, 1);

    const std::int32_t candidates = count;
    std::int32_t n = 0;
    for (std::int32_t j = 0; j < candidates; ++j) {
        const std::int32_t f = scratch.id[uz(j)][0];
        const std::int32_t g = scratch.id[uz(j)][2];
        const auto Xt = coordinates(face_record_nodes(f, ng));
        const auto tc = mc_subface_corners(kc.face_row, g);
        const std::array<Vec3, 3> T{Xt[uz(tc[0] - 1)], Xt[uz(tc[1] - 1)], Xt[uz(tc[2] - 1)]};
        const double At = TRIANGLE_AREA(T[0], T[1], T[2]);
        const auto target_parent = c.face_parent(f);
        const double weight = c.entity_weight(imc) * c.face_weight(f);
        const auto ref = mc_subface_reference(kc.face_row, g);
        std::array<double, 9> N{};
        std::array<double, 18> dN{};
        SHAPE_FACE(ref[0], ref[1], ng, N, dN, 0);
        const Vec3 ct = POINT_FROM_SHAPE(Xt, N, ng);
        Vec3 t1{}, t2{}, nrm{};
        double measure = 0.0;
        if (FACE_TANGENTS(Xt, dN, ng, t1, t2, measure, nrm, Ls * Ls, MC_DEGENERACY_TOL) != 0)
            mc_stop_with_message(6086);
        std::array<Vec3, 2> seg{};
        std::array<Vec3, 3> Q{};
        PROJECT_TO_PLANE(P, ct, nrm, seg);
        PROJECT_TO_PLANE(T, ct, nrm, Q);

        bool kept = true;
        for (std::size_t k = 0; k < 3 && kept; ++k) {
            const Vec3& qa = Q[k];
            const Vec3& qb = Q[(k + 1) % 3];
            const double len = DIST_2PT(qa, qb);
            if (len <= 0.0) continue;
            const Vec3 m = VEC_CROSS3(nrm, vscale(vsub(qb, qa), 1.0 / len));
            kept = clip_segment(seg, qa, qb, m, len);
        }
        scratch.id[uz(n)] = {f, 0, g};
        scratch.src_weight[uz(n)] = {};
        scratch.tgt_weight[uz(n)] = {};
        scratch.area[uz(n)] = 0.0;
        // The overlap integrated at its two ends (half its length each),
        // exact for the gap, linear along it.
        const double l = kept ? DIST_2PT(seg[0], seg[1]) : 0.0;
        const bool integrated = l > 0.0 && (l / Ls >= kSmallPiece || l / std::sqrt(At) >= kSmallPiece);
        if (integrated) {
            scratch.area[uz(n)] = weight * l;
            for (const OverlapPoint& q : segment_points(seg, !target_parent.empty())) {
                double xi1 = 0, xi2 = 0;
                project_segment_or_stop(2, q.x, P, Ls, xi1);
                project_segment_or_stop(ns, q.x, Xs, Ls, xi2);
                std::array<double, 3> Np{}, Ns{};
                std::array<double, 9> Nt{};
                SHAPE_LINE(xi1, 2, Np, {}, 1);
                SHAPE_LINE(xi2, ns, Ns, {}, 1);
                item_shape(target_parent, T, Xt, ng, Ls * Ls, q.x, Nt);
                for (std::int32_t p = 1; p <= 2; ++p)
                    ADD_PENALTY_NNT(p, ns, nt, Np, Ns, Nt, weight * q.w, scratch.src_weight[uz(n)],
                                    scratch.tgt_weight[uz(n)]);
            }
        }
        if (!integrated) {
            scratch.id[uz(n)] = {};
            scratch.area[uz(n)] = 0.0;
            continue;
        }
        if (!accept_pair(imc, element, friction, ns, n, scratch)) break;
    }
    close_entity(imc, src_nodes, ns, n, candidates, count, scratch, 3, [](std::int32_t kind) { return kind != 8; });
}

void MC_BUILD_PLANE(std::int32_t imc, std::int32_t element, std::int32_t r, std::int32_t friction,
                    std::int32_t& count, McEntityScratch& scratch) {
    auto& c = S2S_COMMON;
    const auto& kc = c.MC_KIND_COUNTS;
    const std::int32_t ns = kc.source_edge_nodes, nt = kc.target_edge_nodes;
    const auto src_nodes = element_nodes(element, ns);
    auto Xs = coordinates(src_nodes);
    for (auto& x : Xs) x[2] = 0.0;
    const auto ends = mc_subsegment_ends(kc.face_row, r);
    const std::array<Vec3, 2> P{Xs[uz(ends[0] - 1)], Xs[uz(ends[1] - 1)]};
    const double Ls = DIST_2PT(P[0], P[1]);
    mark_element(c.MC_ENTITY(2, imc), imc, 1);

    std::array<double, 3> N{};
    std::array<double, 6> dN{};
    SHAPE_LINE(mc_subsegment_reference(kc.face_row, r), ns, N, dN, 0);
    const Vec3 centre = POINT_FROM_SHAPE(Xs, N, ns == 2 ? 2 : 3);
    Vec3 normal{};
    if (WEIGHTED_POINT_NORMAL(Xs, dN, ns == 2 ? 2 : 3, normal, Ls, MC_DEGENERACY_TOL) != 0) mc_stop_with_message(6086);
    std::array<Vec3, 2> seg0{};
    PROJECT_TO_PLANE(P, centre, normal, seg0);

    const std::int32_t candidates = count;
    std::int32_t n = 0;
    for (std::int32_t j = 0; j < candidates; ++j) {
        const std::int32_t f = scratch.id[uz(j)][0];
        const std::int32_t g = scratch.id[uz(j)][2];
        auto Xt = coordinates(face_record_nodes(f, nt));
        for (auto& x : Xt) x[2] = 0.0;
        const auto te = mc_subsegment_ends(kc.face_row, g);
        const std::array<Vec3, 2> T{Xt[uz(te[0] - 1)], Xt[uz(te[1] - 1)]};
        const double Lt = DIST_2PT(T[0], T[1]);
        const double weight = c.entity_weight(imc) * c.face_weight(f);
        std::array<Vec3, 2> Q{};
        PROJECT_TO_PLANE(T, centre, normal, Q);
        const double lq = DIST_2PT(Q[0], Q[1]);

        auto seg = seg0;
        bool kept = lq > 0.0;
        if (kept) {
            const Vec3 e = vscale(vsub(Q[1], Q[0]), 1.0 / lq);
            kept = clip_segment_at(seg, Q[0], e, lq) && clip_segment_at(seg, Q[1], vscale(e, -1.0), lq);
        }
        scratch.id[uz(n)] = {f, 0, g};
        scratch.src_weight[uz(n)] = {};
        scratch.tgt_weight[uz(n)] = {};
        scratch.area[uz(n)] = 0.0;
        // The overlap integrated at its two ends (half its length each),
        // exact for the gap, linear along it.
        const double l = kept ? DIST_2PT(seg[0], seg[1]) : 0.0;
        const bool integrated = l > 0.0 && (l / Ls >= kSmallPiece || l / Lt >= kSmallPiece);
        if (integrated) {
            scratch.area[uz(n)] = weight * l;
            for (const Vec3& x : seg) {
                double xi1 = 0, xi2 = 0, xi3 = 0;
                project_segment_or_stop(2, x, P, Ls, xi1);
                project_segment_or_stop(ns, x, Xs, Ls, xi2);
                project_segment_or_stop(nt, x, Xt, Lt, xi3);
                std::array<double, 3> Np{}, Ns{}, Nt{};
                SHAPE_LINE(xi1, 2, Np, {}, 1);
                SHAPE_LINE(xi2, ns, Ns, {}, 1);
                SHAPE_LINE(xi3, nt, Nt, {}, 1);
                for (std::int32_t p = 1; p <= 2; ++p)
                    ADD_PENALTY_NNT(p, ns, nt, Np, Ns, Nt, weight * l / 2.0, scratch.src_weight[uz(n)],
                                    scratch.tgt_weight[uz(n)]);
            }
        }
        if (!integrated) {
            scratch.id[uz(n)] = {};
            scratch.area[uz(n)] = 0.0;
            continue;
        }
        if (!accept_pair(imc, element, friction, ns, n, scratch)) break;
    }
    close_entity(imc, src_nodes, ns, n, candidates, count, scratch, 2, [](std::int32_t kind) { return kind == 2; });
}

} // namespace solver::contact
