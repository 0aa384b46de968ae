// Bond elements: for every bond element (a source vertex, edge piece or face
// sub-triangle) the target faces it overlaps within the bond tolerance, and
// for every such pair the mortar integrals of source-times-source and
// source-times-target shape functions over the overlap; then the equation
// couplings of the bonds in the stiffness structure.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/bond_data.h"
#include "solver/contact/surface/bond_geometry.h"
#include "solver/contact/surface/bond_internal.h"
#include "solver/contact/surface/shell_offsets.h"
#include "solver/contact/surface/contact_assembly.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/profile.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {

using bond::Vec3;

namespace {

// Positions (1-based, within the parent's node list) of the corners of each
// piece: linear face, quadratic sub-triangles 1-4; linear edge, quadratic halves.
constexpr std::int32_t kLinearFacePiece[3] = {1, 2, 3};
constexpr std::int32_t kQuadraticFacePiece[4][3] = {{1, 4, 6}, {2, 5, 4}, {3, 6, 5}, {4, 5, 6}};
constexpr std::int32_t kLinearEdgePiece[2] = {1, 2};
constexpr std::int32_t kQuadraticEdgePiece[2][2] = {{1, 3}, {3, 2}};

// Centre of each face piece on its parent face, as (weight of corner 1,
// weight of corner 2); corner 3 takes the rest.
constexpr double kLinearCentre[2] = {0.3333, 0.3333};
constexpr double kQuadraticCentre[4][2] = {{0.6667, 0.1667}, {0.1667, 0.6667}, {0.1667, 0.1667}, {0.3333, 0.3333}};

// Clipping snaps signed distances (in side lengths) below this to its sign.
constexpr double kSnap = 0.001;
// Overlap cells smaller than this fraction (of the length, or the root of
// the area) of both the source piece and the target are slivers.
constexpr double kSliver = 0.1;

struct Candidate {
    std::int32_t entity = 0;  // row of MT_TARGETS
    std::int32_t sub = 0;     // sub-triangle
};

// One kept pair with its integrals.
struct PairTerms {
    Candidate target;
    BondCoupling mss{}, mts{};
    std::vector<BondPoint> points;
};

const std::int32_t* face_piece(std::int32_t sub, bool quadratic) {
    return quadratic ? kQuadraticFacePiece[std::clamp(sub, 1, 4) - 1] : kLinearFacePiece;
}
const std::int32_t* face_piece(std::int32_t sub) { return face_piece(sub, BOND.MT_ORDER == 2); }
const std::int32_t* edge_piece(std::int32_t sub, bool quadratic) {
    return quadratic ? kQuadraticEdgePiece[std::clamp(sub, 1, 2) - 1] : kLinearEdgePiece;
}
const std::int32_t* edge_piece(std::int32_t sub) { return edge_piece(sub, BOND.MT_ORDER == 2); }

// The natural coordinates (r, s) of a piece centre in the shape-function
// convention of bond_geometry (r the weight of node 2, s of node 3).
std::array<double, 2> piece_centre(std::int32_t sub, bool quadratic) {
    const double* w = quadratic ? kQuadraticCentre[std::clamp(sub, 1, 4) - 1] : kLinearCentre;
    return {w[1], 1.0 - w[0] - w[1]};
}

std::vector<Vec3> coordinates(std::span<const std::int32_t> nodes, std::int32_t count) {
    std::vector<Vec3> xyz;
    for (std::int32_t a = 0; a < count && static_cast<std::size_t>(a) < nodes.size(); ++a)
        xyz.push_back(bond_node_xyz(nodes[static_cast<std::size_t>(a)]));
    return xyz;
}

// The corners of sub-triangle `sub` of target entity m.
std::array<Vec3, 3> target_corners(const BondTarget& t, std::int32_t sub) {
    const std::int32_t* p = face_piece(sub);
    return {bond_node_xyz(t.nodes[static_cast<std::size_t>(p[0] - 1)]),
            bond_node_xyz(t.nodes[static_cast<std::size_t>(p[1] - 1)]),
            bond_node_xyz(t.nodes[static_cast<std::size_t>(p[2] - 1)])};
}

double search_tolerance(double bond_tolerance) {
    return std::max(0.01 * BOND.char_length, 1.1 * bond_tolerance);
}

// Calls visit(entity row, tolerance) for every target face whose set the
// source set is bonded to, in table order.
template <class Visit>
void for_each_target(std::int32_t source_set, Visit visit) {
    const auto& b = BOND;
    const auto& sets = b.MT_SRC_TARGETS[static_cast<std::size_t>(source_set - 1)];
    const auto& tols = b.MT_SRC_TOL[static_cast<std::size_t>(source_set - 1)];
    for (std::size_t m = 0; m < b.MT_TARGETS.size(); ++m) {
        const BondTarget& t = b.MT_TARGETS[m];
        // A three-dimensional bond ties to faces, a plane one to edges.
        if (t.kind != (S2S_COMMON.PLANE_MODEL == 1 ? kBondEdge : kBondFace)) continue;
        const auto it = std::find(sets.begin(), sets.end(), t.target_set);
        if (it == sets.end()) continue;
        visit(static_cast<std::int32_t>(m + 1), tols[static_cast<std::size_t>(it - sets.begin())]);
    }
}

void add_candidate(std::vector<Candidate>& list, Candidate c) {
    if (static_cast<std::int32_t>(list.size()) >= kBondMaxPairs) bond_message_stop(6105);
    list.push_back(c);
}

// Skips a sub-triangle whose corners lie all below or all above the box on some axis.
bool outside_box(const std::array<Vec3, 3>& v, const Vec3& lo, const Vec3& hi) {
    for (std::size_t a = 0; a < 3; ++a) {
        if (v[0][a] < lo[a] && v[1][a] < lo[a] && v[2][a] < lo[a]) return true;
        if (v[0][a] > hi[a] && v[1][a] > hi[a] && v[2][a] > hi[a]) return true;
    }
    return false;
}

// A side accepts when its first corner lies within 1.1 h of the centre or
// the side passes the centre at an obtuse angle.
bool near_centre(const std::array<Vec3, 3>& v, const Vec3& c, double h) {
    for (std::size_t k = 0; k < 3; ++k) {
        const Vec3 a = v[k] - c, b = v[(k + 1) % 3] - c;
        if (bond::norm(a) < 1.1 * h || bond::dot(a, b) < 0) return true;
    }
    return false;
}

// Candidate target sub-triangles of face piece `sub` of bond element k.
std::vector<Candidate> MT_FACE_CANDIDATES(std::int32_t k, std::int32_t sub, std::span<const std::int32_t> nodes) {
    const auto& b = BOND;
    std::vector<Candidate> list;
    const std::int32_t* p = face_piece(sub);
    const std::array<Vec3, 3> P = {bond_node_xyz(nodes[static_cast<std::size_t>(p[0] - 1)]),
                                   bond_node_xyz(nodes[static_cast<std::size_t>(p[1] - 1)]),
                                   bond_node_xyz(nodes[static_cast<std::size_t>(p[2] - 1)])};
    const Vec3 C = (1.0 / 3.0) * (P[0] + P[1] + P[2]);
    double h = 0;
    Vec3 lo = P[0], hi = P[0];
    for (const auto& v : P) {
        h = std::max(h, bond::norm(v - C));
        for (std::size_t a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], v[a]);
            hi[a] = std::max(hi[a], v[a]);
        }
    }
    Vec3 n = bond::cross(P[1] - P[0], P[2] - P[0]);
    const double length = bond::norm(n);
    n = length > 0 ? (1.0 / length) * n : Vec3{};
    for_each_target(b.constraint(k).source_set, [&](std::int32_t m, double tolerance) {
        const double tau = search_tolerance(tolerance);
        Vec3 wlo = lo, whi = hi;
        for (std::size_t a = 0; a < 3; ++a) {
            const double widen = std::fabs(n[a]) * tau + 0.01 * h;
            wlo[a] -= widen;
            whi[a] += widen;
        }
        for (std::int32_t t = 1; t <= b.MT_NSUB_FACE; ++t) {
            const auto V = target_corners(b.target(m), t);
            if (outside_box(V, wlo, whi)) continue;
            std::array<Vec3, 3> Q{};
            double mean = 0;
            for (std::size_t j = 0; j < 3; ++j) {
                double d = 0;
                Q[j] = bond::project_to_plane(V[j], C, n, d);
                mean += d / 3.0;
            }
            if (std::fabs(mean) > tau) continue;
            if (!near_centre(Q, C, h)) continue;
            add_candidate(list, {m, t});
        }
    });
    return list;
}

// Candidate target sub-triangles of edge piece `sub` of bond element k,
// the piece moved by `shift` (a shell edge searched off its mid-surface).
std::vector<Candidate> MT_EDGE_CANDIDATES(std::int32_t k, std::int32_t sub, std::span<const std::int32_t> nodes,
                                          const Vec3& shift = {}) {
    const auto& b = BOND;
    std::vector<Candidate> list;
    const std::int32_t* p = edge_piece(sub);
    const Vec3 P1 = bond_node_xyz(nodes[static_cast<std::size_t>(p[0] - 1)]) + shift;
    const Vec3 P2 = bond_node_xyz(nodes[static_cast<std::size_t>(p[1] - 1)]) + shift;
    const Vec3 C = 0.5 * (P1 + P2);
    const double h = std::max(bond::norm(P1 - C), bond::norm(P2 - C));
    Vec3 lo{}, hi{};
    for (std::size_t a = 0; a < 3; ++a) {
        lo[a] = std::min(P1[a], P2[a]);
        hi[a] = std::max(P1[a], P2[a]);
    }
    for_each_target(b.constraint(k).source_set, [&](std::int32_t m, double tolerance) {
        const double tau = search_tolerance(tolerance);
        for (std::int32_t t = 1; t <= b.MT_NSUB_FACE; ++t) {
            const auto V = target_corners(b.target(m), t);
            Vec3 n = bond::cross(V[1] - V[0], V[2] - V[0]);
            const double length = bond::norm(n);
            if (!(length > 0)) continue;
            n = (1.0 / length) * n;
            Vec3 wlo = lo, whi = hi;
            for (std::size_t a = 0; a < 3; ++a) {
                const double widen = std::fabs(n[a]) * tau + 0.01 * h;
                wlo[a] -= widen;
                whi[a] += widen;
            }
            if (outside_box(V, wlo, whi)) continue;
            const Vec3 centroid = (1.0 / 3.0) * (V[0] + V[1] + V[2]);
            double d = 0;
            const Vec3 Q = bond::project_to_plane(C, centroid, n, d);
            if (std::fabs(d) > tau) continue;
            if (!near_centre(V, Q, h)) continue;
            add_candidate(list, {m, t});
        }
    });
    return list;
}

// Signed distance of p from the side a-b (in side lengths, positive
// inside): `raw` as measured, `snapped` moved away from zero (a point on the
// side counts as inside) for the decisions of the clipping.
struct SideDistance {
    double raw = 0, snapped = 0;
};
SideDistance side_distance(const Vec3& p, const Vec3& a, const Vec3& inward, double length) {
    const double d = bond::dot(p - a, inward) / length;
    return {d, std::fabs(d) < kSnap ? (d < 0 ? -kSnap : kSnap) : d};
}

// The point where the edge p-q crosses the side line, from the two measured
// distances (of opposite signs; the edge cannot be parallel to the side).
Vec3 crossing(const Vec3& p, const Vec3& q, double dp, double dq) {
    const double t = dp / (dp - dq);
    return p + t * (q - p);
}

// Inward unit normal of side a-b of a triangle lying in the plane with
// normal n; sigma is the triangle's orientation against n.
Vec3 inward_normal(const Vec3& a, const Vec3& b, const Vec3& n, double sigma, double& length) {
    const Vec3 d = b - a;
    length = bond::norm(d);
    const Vec3 e = length > 0 ? (1.0 / length) * d : Vec3{};
    return sigma < 0 ? bond::cross(e, n) : bond::cross(n, e);
}

// Clips polygon P by the three sides of triangle T (all in the plane with
// normal n). Returns false when a side leaves no vertex or more than 7.
bool clip_polygon(std::vector<Vec3>& P, const std::array<Vec3, 3>& T, const Vec3& n) {
    const double sigma = bond::dot(n, bond::cross(T[1] - T[0], T[2] - T[0]));
    for (std::size_t s = 0; s < 3; ++s) {
        const Vec3& a = T[s];
        const Vec3& b = T[(s + 1) % 3];
        double length = 0;
        const Vec3 nu = inward_normal(a, b, n, sigma, length);
        if (!(length > 0)) return false;
        std::vector<Vec3> out;
        const std::size_t count = P.size();
        for (std::size_t i = 0; i < count; ++i) {
            const Vec3& p = P[i];
            const Vec3& q = P[(i + 1) % count];
            const SideDistance s1 = side_distance(p, a, nu, length), s2 = side_distance(q, a, nu, length);
            const double d1 = s1.snapped, d2 = s2.snapped;
            if (d1 > 0 && d2 > 0) {
                out.push_back(q);
            } else if (d1 > 0 && d2 < 0) {
                out.push_back(std::fabs(d2) <= kSnap ? q : crossing(p, q, s1.raw, s2.raw));
            } else if (d1 < 0 && d2 > 0) {
                out.push_back(std::fabs(d1) <= kSnap ? p : crossing(p, q, s1.raw, s2.raw));
                out.push_back(q);
            }
        }
        if (out.empty() || out.size() > 7) return false;
        P = std::move(out);
    }
    return true;
}

// Clips the segment p-q by the three sides of triangle T (in the plane with
// normal n). Returns false when nothing is left.
bool clip_segment(Vec3& p, Vec3& q, const std::array<Vec3, 3>& T, const Vec3& n) {
    const double sigma = bond::dot(n, bond::cross(T[1] - T[0], T[2] - T[0]));
    for (std::size_t s = 0; s < 3; ++s) {
        double length = 0;
        const Vec3 nu = inward_normal(T[s], T[(s + 1) % 3], n, sigma, length);
        if (!(length > 0)) return false;
        const SideDistance s1 = side_distance(p, T[s], nu, length), s2 = side_distance(q, T[s], nu, length);
        const double d1 = s1.snapped, d2 = s2.snapped;
        if (d1 < 0 && d2 < 0) return false;
        if (d1 > 0 && d2 < 0) q = std::fabs(d2) <= kSnap ? q : crossing(p, q, s1.raw, s2.raw);
        else if (d1 < 0 && d2 > 0) p = std::fabs(d1) <= kSnap ? p : crossing(p, q, s1.raw, s2.raw);
    }
    return true;
}

// Adds w N_s,d N_s,i and w N_s,d N_t,j into the pair's integrals and keeps
// the point (its target coordinates r, s).
void add_point(PairTerms& pair, double w, std::span<const double> Ns, std::int32_t ns, std::span<const double> Nt,
               std::int32_t nt, double rt = 0, double st = 0) {
    BondPoint point{w, {}, rt, st};
    for (std::int32_t d = 0; d < ns; ++d) point.Ns[static_cast<std::size_t>(d)] = Ns[static_cast<std::size_t>(d)];
    pair.points.push_back(point);
    for (std::int32_t d = 0; d < ns; ++d) {
        const double wd = w * Ns[static_cast<std::size_t>(d)];
        for (std::int32_t i = 0; i < ns; ++i) pair.mss[static_cast<std::size_t>(6 * d + i)] += wd * Ns[static_cast<std::size_t>(i)];
        for (std::int32_t j = 0; j < nt; ++j) pair.mts[static_cast<std::size_t>(6 * d + j)] += wd * Nt[static_cast<std::size_t>(j)];
    }
}

// Degrees of freedom of bond element whose source piece has ns nodes and
// whose kept pairs are `pairs` (each run of one target entity counted once).
std::int32_t element_dofs(std::int32_t ns, const std::vector<PairTerms>& pairs, std::int32_t dofs_per_node) {
    std::int32_t nodes = ns, last = 0;
    for (const auto& p : pairs) {
        if (p.target.entity != last) nodes += BOND.MT_TARGET_NODES;
        last = p.target.entity;
    }
    return nodes * dofs_per_node;
}

// Marks element e in the element contact map as a bonded element: the bond
// element index (source side 1) or the target entity row (side 2).
void mark_element(std::int32_t e, std::int32_t index, std::int32_t side) {
    auto& map = S2S_COMMON.MC_ELEM_MAP;
    if (e < 1 || e > map.records()) return;
    map(1, e) = 1;
    map(2, e) = index;
    map(3, e) = side;
}

// Keeps a pair unless it takes the element past the DOF limit; returns
// false when it does (no further candidate is examined).
bool keep_pair(std::vector<PairTerms>& kept, PairTerms&& pair, std::int32_t ns) {
    kept.push_back(std::move(pair));
    if (element_dofs(ns, kept, bond_s2s_ndof()) > kBondMaxDofs) {
        kept.pop_back();
        return false;
    }
    const BondTarget& t = BOND.target(kept.back().target.entity);
    mark_element(t.element, kept.back().target.entity, 2);
    return true;
}

// A bond element that reached the DOF limit keeps the pairs found before;
// the report says how many candidates were left untied, and where.
void warn_dof_limit(std::int32_t k, std::size_t left) {
    const std::int32_t label = BOND.MT_ELEM_LABEL[static_cast<std::size_t>(k - 1)];
    driver::report_line(" Warning: bond element " + std::to_string(label) + " (on element " +
                        std::to_string(BOND.constraint(k).element) + ") reaches " + std::to_string(kBondMaxDofs) +
                        " degrees of freedom; " + std::to_string(left) +
                        " target triangles in its reach are not tied to it (bond from the finer side)");
}

void mark_source(std::int32_t k) { mark_element(BOND.constraint(k).element, k, 1); }

// Pair terms of bond element k against its candidates: `overlap_of`
// measures the source piece (coordinates xs of its `count` nodes) against a
// candidate. Pairs are kept until the element reaches its degree-of-freedom
// limit.
template <class Overlap>
std::vector<PairTerms> kept_pair_terms(std::int32_t k, const std::vector<Vec3>& xs, std::int32_t count,
                                       const std::vector<Candidate>& candidates, const Overlap& overlap_of) {
    mark_source(k);
    std::vector<PairTerms> kept;
    for (const Candidate& c : candidates) {
        const BondOverlap overlap = overlap_of(xs, c);
        if (!overlap.kept) continue;
        if (!keep_pair(kept, PairTerms{c, overlap.mss, overlap.mts, overlap.points}, count)) {
            warn_dof_limit(k, candidates.size() - static_cast<std::size_t>(&c - candidates.data()));
            break;
        }
    }
    return kept;
}

// Pair terms of face piece `sub` of bond element k against its candidates.
std::vector<PairTerms> MT_FACE_TERMS(std::int32_t k, std::int32_t sub, std::span<const std::int32_t> nodes,
                                     const std::vector<Candidate>& candidates) {
    const std::int32_t nn = BOND.MT_NNODE_FACE;
    return kept_pair_terms(k, coordinates(nodes, nn), nn, candidates,
                           [&](const std::vector<Vec3>& xs, const Candidate& c) {
                               return bond_face_overlap(xs, sub, coordinates(BOND.target(c.entity).nodes, nn), c.sub);
                           });
}

// Pair terms of edge piece `sub` of bond element k against its candidate
// faces, the piece moved by `shift`.
std::vector<PairTerms> MT_EDGE_TERMS(std::int32_t k, std::int32_t sub, std::span<const std::int32_t> nodes,
                                     const std::vector<Candidate>& candidates, const Vec3& shift = {}) {
    const std::int32_t ne = BOND.MT_NNODE_EDGE;
    std::vector<Vec3> xs = coordinates(nodes, ne);
    for (auto& x : xs) x = x + shift;
    return kept_pair_terms(k, xs, ne, candidates, [&](const std::vector<Vec3>& moved, const Candidate& c) {
        return bond_edge_overlap(moved, sub, coordinates(BOND.target(c.entity).nodes, BOND.MT_NNODE_FACE), c.sub);
    });
}

// The distance by which a shell piece is moved off its mid-surface when it
// finds no partner there (sign +1 towards the side its normal points to,
// -1 to the other): half the shell's thickness, corrected by its offset
// ratio (its eighth real constant) as the shell's face on that side lies,
// and at least 0.02 of the half thickness.
double MT_SHELL_OFFSET(std::int32_t element, double sign) {
    const auto& m = modeldb::MODEL_TABLES;
    if (element < 1 || element > m.ELEM_MAX) return 0;
    const auto values = m.rc_values_of(m.rc_set[static_cast<std::size_t>(element - 1)]);
    const double h = values.empty() ? 0.0 : 0.5 * values[0];
    double distance = h;
    if (values.size() >= 8 && std::fabs(values[7]) > 1e-10)
        MC_SHELL_GAP(element, element, values[7], h, distance, 2, sign > 0 ? 1.0 : -1.0);
    return std::max(distance, 0.02 * h);
}

// The unit normal of an element from its first three nodes (0 when they
// lie on one line).
Vec3 element_normal(std::int32_t element) {
    const auto nodes = modeldb::MODEL_TABLES.nodes_of(element);
    if (nodes.size() < 3) return {};
    const Vec3 a = bond_node_xyz(nodes[0]), b = bond_node_xyz(nodes[1]), c = bond_node_xyz(nodes[2]);
    const Vec3 n = bond::cross(b - a, c - a);
    const double length = bond::norm(n);
    return length > 0 ? (1.0 / length) * n : Vec3{};
}

// An edge piece of bond element k: its candidates and pair terms; a piece
// on a shell that finds nothing on its mid-surface is searched again moved
// off it by the shell's offset, first along the shell's normal, then against it.
std::vector<PairTerms> edge_pairs(std::int32_t k, std::int32_t sub, std::span<const std::int32_t> nodes) {
    const BondConstraint& row = BOND.constraint(k);
    std::vector<PairTerms> pairs;
    auto candidates = MT_EDGE_CANDIDATES(k, sub, nodes);
    if (!candidates.empty()) pairs = MT_EDGE_TERMS(k, sub, nodes, candidates);
    if (!pairs.empty() || row.side == 1) return pairs;
    const Vec3 n = element_normal(row.element);
    for (const double sign : {1.0, -1.0}) {
        const Vec3 shift = (sign * MT_SHELL_OFFSET(row.element, sign)) * n;
        candidates = MT_EDGE_CANDIDATES(k, sub, nodes, shift);
        if (candidates.empty()) continue;
        pairs = MT_EDGE_TERMS(k, sub, nodes, candidates, shift);
        if (!pairs.empty()) return pairs;
    }
    return pairs;
}

// The ends of sub-segment `sub` of target entity m.
std::array<Vec3, 2> target_ends(const BondTarget& t, std::int32_t sub) {
    const std::int32_t* p = edge_piece(sub);
    return {bond_node_xyz(t.nodes[static_cast<std::size_t>(p[0] - 1)]),
            bond_node_xyz(t.nodes[static_cast<std::size_t>(p[1] - 1)])};
}

// The in-plane unit normal e_z x (b - a) of a segment in the X-Y plane.
Vec3 in_plane_normal(const Vec3& a, const Vec3& b) {
    const Vec3 n{-(b[1] - a[1]), b[0] - a[0], 0.0};
    const double length = bond::norm(n);
    return length > 0 ? (1.0 / length) * n : Vec3{};
}

// Candidate target sub-segments of edge piece `sub` of bond element k in a
// plane model (the X-Y plane).
std::vector<Candidate> MT_EDGE_CANDIDATES_2D(std::int32_t k, std::int32_t sub, std::span<const std::int32_t> nodes) {
    const auto& b = BOND;
    std::vector<Candidate> list;
    const std::int32_t* p = edge_piece(sub);
    const Vec3 P1 = bond_node_xyz(nodes[static_cast<std::size_t>(p[0] - 1)]);
    const Vec3 P2 = bond_node_xyz(nodes[static_cast<std::size_t>(p[1] - 1)]);
    const Vec3 C = 0.5 * (P1 + P2);
    const double h = std::max(bond::norm(P1 - C), bond::norm(P2 - C));
    const Vec3 n = in_plane_normal(P1, P2);
    for_each_target(b.constraint(k).source_set, [&](std::int32_t m, double tolerance) {
        const double tau = search_tolerance(tolerance);
        for (std::int32_t t = 1; t <= b.MT_NSUB_EDGE; ++t) {
            const auto T = target_ends(b.target(m), t);
            bool outside = false;
            for (std::size_t a = 0; a < 2; ++a) {
                const double widen = std::fabs(n[a]) * tau + 0.01 * h;
                const double lo = std::min(P1[a], P2[a]) - widen, hi = std::max(P1[a], P2[a]) + widen;
                if ((T[0][a] < lo && T[1][a] < lo) || (T[0][a] > hi && T[1][a] > hi)) outside = true;
            }
            if (outside) continue;
            const double d1 = bond::dot(T[0] - C, n), d2 = bond::dot(T[1] - C, n);
            if (std::fabs(0.5 * (d1 + d2)) > tau) continue;
            const Vec3 Q1 = T[0] - d1 * n, Q2 = T[1] - d2 * n;
            if (bond::norm(Q1 - C) < 1.1 * h || bond::norm(Q2 - C) < 1.1 * h || bond::dot(Q1 - C, Q2 - C) < 0)
                add_candidate(list, {m, t});
        }
    });
    return list;
}

// Pair terms of edge piece `sub` of bond element k against its candidate
// target segments (plane model).
std::vector<PairTerms> MT_EDGE_TERMS_2D(std::int32_t k, std::int32_t sub, std::span<const std::int32_t> nodes,
                                        const std::vector<Candidate>& candidates) {
    const std::int32_t ne = BOND.MT_NNODE_EDGE;
    return kept_pair_terms(k, coordinates(nodes, ne), ne, candidates,
                           [&](const std::vector<Vec3>& xs, const Candidate& c) {
                               return bond_edge_overlap_2d(xs, sub, coordinates(BOND.target(c.entity).nodes, ne), c.sub);
                           });
}

// The model's characteristic length: root-mean-square distance of the
// defined nodes from their centroid (labels without a node left out).
double characteristic_length() {
    const auto& nodes = modeldb::NODE_ARRAYS;
    Vec3 sum{};
    std::int64_t count = 0;
    for (std::int32_t n = 1; n <= nodes.NODE_COUNT; ++n)
        if (nodes.defined(n)) {
            sum = sum + bond_node_xyz(n);
            ++count;
        }
    if (count == 0) return 0;
    const Vec3 c = (1.0 / static_cast<double>(count)) * sum;
    double squares = 0;
    for (std::int32_t n = 1; n <= nodes.NODE_COUNT; ++n)
        if (nodes.defined(n)) {
            const Vec3 d = bond_node_xyz(n) - c;
            squares += bond::dot(d, d);
        }
    return std::sqrt(squares / static_cast<double>(count));
}

// Adds the equation couplings of every bond element with pairs to the
// stiffness structure (skyline column heights and sparse rows).
void MT_PROFILE() {
    const auto& b = BOND;
    auto& ids = equations::EQUATION_NUMBERS;
    for (std::int32_t k = 1; k <= b.NMT; ++k) {
        if (!bond_forms_ties(k)) continue;
        const std::vector<std::int32_t> lm = bond_equations(bond_element_nodes(k), b.MT_NDOF);
        std::vector<std::int32_t> free;
        for (const auto e : lm)
            if (e >= 1 && e <= ids.NEQ) free.push_back(e);
        if (free.empty()) continue;
        equations::PROFILE_ADD(ids.column_heights, static_cast<std::int32_t>(free.size()), free, ids.lowest_equation,
                               ids.highest_equation);
    }
}

// The source nodes of bond element k (from 1): the first of its own nodes,
// as many as its kind has.
std::vector<std::int32_t> bond_source_nodes(std::int32_t k) {
    const auto& b = BOND;
    const auto own = modeldb::MODEL_TABLES.nodes_of(b.MT_ELEM_LABEL[static_cast<std::size_t>(k - 1)]);
    const auto ns = std::min<std::size_t>(static_cast<std::size_t>(b.source_nodes(b.constraint(k).kind)), own.size());
    return {own.begin(), own.begin() + static_cast<std::ptrdiff_t>(ns)};
}

// The node ties (MT_NODE_TIES): every source node of a bond element with
// pairs, with the pieces on it, given to the first such element.
void MT_NODE_TIES_SETUP() {
    auto& b = BOND;
    b.MT_NODE_TIES.assign(static_cast<std::size_t>(b.NMT), {});
    std::map<std::int32_t, std::pair<std::int32_t, std::size_t>> tie_of;  // node -> (owner, tie index)
    for (std::int32_t k = 1; k <= b.NMT; ++k) {
        if (b.pair_end(k) == b.pair_first(k)) continue;
        const std::vector<std::int32_t> own = bond_source_nodes(k);
        for (std::size_t d = 0; d < own.size(); ++d) {
            const BondTables::TiePart part{k, static_cast<std::int32_t>(d)};
            const auto [it, fresh] = tie_of.try_emplace(own[d], k, b.MT_NODE_TIES[static_cast<std::size_t>(k - 1)].size());
            auto& ties = b.MT_NODE_TIES[static_cast<std::size_t>(it->second.first - 1)];
            if (fresh) ties.emplace_back();
            ties[it->second.second].push_back(part);
        }
    }
}

} // namespace

BondOverlap bond_face_overlap(std::span<const Vec3> xs, std::int32_t sub, std::span<const Vec3> xt,
                              std::int32_t target_sub) {
    BondOverlap out;
    const auto ns_count = static_cast<std::int32_t>(xs.size()), nt_count = static_cast<std::int32_t>(xt.size());
    const bool quadratic = ns_count == 6;
    const std::int32_t* p = face_piece(sub, quadratic);
    const std::array<Vec3, 3> corners = {xs[static_cast<std::size_t>(p[0] - 1)], xs[static_cast<std::size_t>(p[1] - 1)],
                                         xs[static_cast<std::size_t>(p[2] - 1)]};
    const double As = bond::triangle_area(corners[0], corners[1], corners[2]);
    // The piece's centre and normal on its parent face, and the piece in the
    // plane through the centre.
    const auto centre = piece_centre(sub, quadratic);
    const Vec3 Xc = bond::point_from_shape(xs, bond::shape_face(ns_count, centre[0], centre[1]).N, ns_count);
    const bond::FaceFrame frame = bond::face_tangents(xs, ns_count, centre[0], centre[1]);
    if (!frame.ok) bond_message_stop(6086);
    const Vec3 n = frame.n;
    std::vector<Vec3> polygon(3);
    double d = 0;
    for (std::size_t j = 0; j < 3; ++j) polygon[j] = bond::project_to_plane(corners[j], Xc, n, d);
    // The target sub-triangle in the same plane.
    const std::int32_t* q = face_piece(target_sub, nt_count == 6);
    const std::array<Vec3, 3> V = {xt[static_cast<std::size_t>(q[0] - 1)], xt[static_cast<std::size_t>(q[1] - 1)],
                                   xt[static_cast<std::size_t>(q[2] - 1)]};
    const double At = bond::triangle_area(V[0], V[1], V[2]);
    std::array<Vec3, 3> T{};
    for (std::size_t j = 0; j < 3; ++j) T[j] = bond::project_to_plane(V[j], Xc, n, d);
    if (!clip_polygon(polygon, T, n)) return out;
    // Fan triangles about the overlap's centroid, one point each.
    Vec3 centroid{};
    for (const auto& v : polygon) centroid = centroid + v;
    centroid = (1.0 / static_cast<double>(polygon.size())) * centroid;
    PairTerms pair;
    for (std::size_t j = 0; j < polygon.size(); ++j) {
        const Vec3& a = polygon[j];
        const Vec3& b = polygon[(j + 1) % polygon.size()];
        const double u = bond::triangle_area(a, b, centroid);
        const bool large = (As > 0 && std::sqrt(u / As) >= kSliver) || (At > 0 && std::sqrt(u / At) >= kSliver);
        if (!large) continue;
        const Vec3 X = 0.3333 * a + 0.3333 * b + 0.3334 * centroid;
        const bond::FacePoint on_source = bond::project_to_face(xs, ns_count, X);
        const bond::FacePoint on_target = bond::project_to_face(xt, nt_count, X);
        if (!on_source.ok || !on_target.ok) bond_message_stop(6089);
        add_point(pair, u, bond::shape_face(ns_count, on_source.r, on_source.s).N, ns_count,
                  bond::shape_face(nt_count, on_target.r, on_target.s).N, nt_count, on_target.r, on_target.s);
    }
    out = {true, pair.mss, pair.mts, pair.points};
    return out;
}

BondOverlap bond_edge_overlap(std::span<const Vec3> xs, std::int32_t sub, std::span<const Vec3> xt,
                              std::int32_t target_sub) {
    BondOverlap out;
    const auto ne = static_cast<std::int32_t>(xs.size()), nf = static_cast<std::int32_t>(xt.size());
    const std::int32_t* p = edge_piece(sub, ne == 3);
    const Vec3 P1 = xs[static_cast<std::size_t>(p[0] - 1)], P2 = xs[static_cast<std::size_t>(p[1] - 1)];
    const double Ls = bond::norm(P2 - P1);
    // The target sub-triangle and the piece in the sub-triangle's plane.
    const bool quadratic = nf == 6;
    const std::int32_t* q = face_piece(target_sub, quadratic);
    const std::array<Vec3, 3> V = {xt[static_cast<std::size_t>(q[0] - 1)], xt[static_cast<std::size_t>(q[1] - 1)],
                                   xt[static_cast<std::size_t>(q[2] - 1)]};
    const double At = bond::triangle_area(V[0], V[1], V[2]);
    const auto centre = piece_centre(target_sub, quadratic);
    const bond::FaceFrame frame = bond::face_tangents(xt, nf, centre[0], centre[1]);
    if (!frame.ok) bond_message_stop(6086);
    const Vec3 origin = (1.0 / 3.0) * (V[0] + V[1] + V[2]);
    std::array<Vec3, 3> T{};
    double d = 0;
    for (std::size_t j = 0; j < 3; ++j) T[j] = bond::project_to_plane(V[j], origin, frame.n, d);
    Vec3 E1 = bond::project_to_plane(P1, origin, frame.n, d);
    Vec3 E2 = bond::project_to_plane(P2, origin, frame.n, d);
    if (!clip_segment(E1, E2, T, frame.n)) return out;
    // Two cells split at the overlap's middle, one point each.
    const Vec3 M = 0.5 * (E1 + E2);
    PairTerms pair;
    for (const auto& [a, b] : {std::pair{E1, M}, std::pair{M, E2}}) {
        const double l = bond::norm(b - a);
        const bool large = (Ls > 0 && l / Ls >= kSliver) || (At > 0 && l / std::sqrt(At) >= kSliver);
        if (!large) continue;
        const Vec3 X = 0.5 * (a + b);
        const bond::EdgePoint on_source = bond::project_to_segment(xs, ne, X);
        const bond::FacePoint on_target = bond::project_to_face(xt, nf, X);
        if (!on_source.ok || !on_target.ok) bond_message_stop(6089);
        add_point(pair, l, bond::shape_line(ne, on_source.x).N, ne, bond::shape_face(nf, on_target.r, on_target.s).N,
                  nf, on_target.r, on_target.s);
    }
    out = {true, pair.mss, pair.mts, pair.points};
    return out;
}

BondOverlap bond_edge_overlap_2d(std::span<const Vec3> xs, std::int32_t sub, std::span<const Vec3> xt,
                                 std::int32_t target_sub) {
    BondOverlap out;
    const auto ne = static_cast<std::int32_t>(xs.size()), nt = static_cast<std::int32_t>(xt.size());
    const std::int32_t* p = edge_piece(sub, ne == 3);
    const Vec3 P1 = xs[static_cast<std::size_t>(p[0] - 1)], P2 = xs[static_cast<std::size_t>(p[1] - 1)];
    const double Ls = bond::norm(P2 - P1);
    const std::int32_t* q = edge_piece(target_sub, nt == 3);
    const Vec3 T1 = xt[static_cast<std::size_t>(q[0] - 1)], T2 = xt[static_cast<std::size_t>(q[1] - 1)];
    const double Lt = bond::norm(T2 - T1);
    // The source line: the point of the piece's middle (natural coordinate
    // 0, or -+0.57735 on the halves of a quadratic edge) and its tangent.
    const double x0 = ne == 3 ? (sub == 1 ? -0.57735 : 0.57735) : 0.0;
    const bond::EdgeShape shape = bond::shape_line(ne, x0);
    const Vec3 X0 = bond::point_from_shape(xs, shape.N, ne);
    Vec3 t = bond::point_from_shape(xs, shape.dx, ne);
    t[2] = 0;
    const double tl = bond::norm(t);
    if (!(tl > 0)) bond_message_stop(6086);
    t = (1.0 / tl) * t;
    // The target segment projected onto the source line clips the piece.
    const auto along = [&](const Vec3& v) { return bond::dot(v - X0, t); };
    const double lo = std::max(std::min(along(P1), along(P2)), std::min(along(T1), along(T2)));
    const double hi = std::min(std::max(along(P1), along(P2)), std::max(along(T1), along(T2)));
    if (!(hi > lo)) return out;
    // Two cells split at the overlap's middle, one point each.
    PairTerms pair;
    const double mid = 0.5 * (lo + hi);
    for (const auto& [a, b] : {std::pair{lo, mid}, std::pair{mid, hi}}) {
        const double l = b - a;
        const bool large = (Ls > 0 && l / Ls >= kSliver) || (Lt > 0 && l / Lt >= kSliver);
        if (!large) continue;
        const Vec3 X = X0 + (0.5 * (a + b)) * t;
        const bond::EdgePoint on_source = bond::project_to_segment(xs, ne, X);
        const bond::EdgePoint on_target = bond::project_to_segment(xt, nt, X);
        if (!on_source.ok || !on_target.ok) bond_message_stop(6089);
        add_point(pair, l, bond::shape_line(ne, on_source.x).N, ne, bond::shape_line(nt, on_target.x).N, nt,
                  on_target.x, 0.0);
    }
    out = {true, pair.mss, pair.mts, pair.points};
    return out;
}

Vec3 bond_node_xyz(std::int32_t node) {
    const auto& c = S2S_COMMON;
    if (c.S2S_XYZ_READY == 1 && node >= 1 && node <= c.S2S_NODE_X.size())
        return {c.S2S_NODE_X(node), c.S2S_NODE_Y(node), c.S2S_NODE_Z(node)};
    const auto& nodes = modeldb::NODE_ARRAYS;
    if (node < 1 || node > nodes.NODE_COUNT || static_cast<std::size_t>(node) > nodes.NODE_X.size()) return {};
    const auto i = static_cast<std::size_t>(node - 1);
    return {nodes.NODE_X[i], nodes.NODE_Y[i], nodes.NODE_Z[i]};
}

std::vector<std::int32_t> bond_face_nodes(std::int32_t index, std::int32_t side) {
    const auto& b = BOND;
    if (side == 1) {
        if (index < 1 || index > b.NMT || b.MT_ELEM_LABEL.empty()) return {};
        const auto own = modeldb::MODEL_TABLES.nodes_of(b.MT_ELEM_LABEL[static_cast<std::size_t>(index - 1)]);
        const auto n = std::min<std::ptrdiff_t>(b.source_nodes(b.constraint(index).kind), std::ssize(own));
        return {own.begin(), own.begin() + n};
    }
    if (index < 1 || index > static_cast<std::int32_t>(b.MT_TARGETS.size())) return {};
    const BondTarget& t = b.target(index);
    return {t.nodes.begin(), t.nodes.begin() + b.MT_TARGET_NODES};
}

std::int32_t bond_s2s_ndof() { return S2S_COMMON.S2S_NDOF; }

bool bond_forms_ties(std::int32_t k) {
    const auto& ties = BOND.MT_NODE_TIES;
    return k >= 1 && static_cast<std::size_t>(k) <= ties.size() && !ties[static_cast<std::size_t>(k - 1)].empty();
}

std::vector<std::int32_t> bond_element_nodes(std::int32_t k) {
    const auto& b = BOND;
    if (!bond_forms_ties(k)) return bond_source_nodes(k);
    std::vector<std::int32_t> nodes;
    for (const auto& tie : b.MT_NODE_TIES[static_cast<std::size_t>(k - 1)])
        for (const auto& part : tie)
            for (const std::int32_t n : bond_piece_nodes(part[0]))
                if (std::find(nodes.begin(), nodes.end(), n) == nodes.end()) nodes.push_back(n);
    return nodes;
}

std::vector<std::int32_t> bond_piece_nodes(std::int32_t k) {
    const auto& b = BOND;
    std::vector<std::int32_t> nodes = bond_source_nodes(k);
    std::int32_t last = 0;
    for (std::int32_t p = b.pair_first(k); p < b.pair_end(k); ++p) {
        const std::int32_t m = b.MT_PAIR_TGT[static_cast<std::size_t>(p - 1)].entity;
        if (m == last) continue;
        last = m;
        const BondTarget& t = b.target(m);
        nodes.insert(nodes.end(), t.nodes.begin(), t.nodes.begin() + b.MT_TARGET_NODES);
    }
    return nodes;
}

std::vector<std::int32_t> bond_equations(std::span<const std::int32_t> nodes, std::int32_t dofs_per_node) {
    const auto& ids = equations::EQUATION_NUMBERS;
    std::vector<std::int32_t> lm;
    lm.reserve(nodes.size() * static_cast<std::size_t>(dofs_per_node));
    for (const auto n : nodes)
        for (int c = 1; c <= dofs_per_node; ++c) lm.push_back(ids.eq(n, c));
    return lm;
}

void S2S_MT_ELEMENT() {
    auto& b = BOND;
    if (b.MT_PRESENT <= 0) return;
    const auto& model = modeldb::MODEL_TABLES;
    const auto elements = static_cast<std::size_t>(std::max(model.ELEM_MAX, 0));
    b.MT_ELEM_LABEL.assign(static_cast<std::size_t>(b.NMT), 0);
    b.MT_ELEM_PENALTY.assign(static_cast<std::size_t>(b.NMT), {0.0, 0.0});
    b.MT_PAIR_PTR.assign(static_cast<std::size_t>(b.NMT) + 1, 1);
    b.MT_PAIR_TGT.clear();
    b.MT_PAIR_MSS.clear();
    b.MT_PAIR_MTS.clear();
    b.MT_PAIR_POINTS.clear();
    // The element contact map and the stiffness measures, shared with
    // surface contact: kept when contact has made them for this model.
    auto& common = S2S_COMMON;
    if (common.MC_ELEM_MAP.records() < static_cast<std::int64_t>(elements)) {
        common.MC_ELEM_MAP.allocate(static_cast<std::int64_t>(elements), 3, 0);
        common.MC_ELEM_RESULT.allocate(static_cast<std::int64_t>(elements), 2, 0.0);
    }
    mc_set_bond_face_nodes(&bond_face_nodes);
    // The characteristic length of the model; computed here over the defined
    // nodes when the model-size service has left none.
    b.char_length = common.CHAR_LNTH > 0 ? common.CHAR_LNTH : characteristic_length();
    b.NNDMX_MT = 0;

    driver::trace("S2S_MT_ELEMENT: NMT ", b.NMT);
    shell::NL_S2S_BOND(1);
    shell::NL_S2S_BOND_FORM(1);
    shell::STATUS_TEXT(" ", 1);
    shell::PROGRESS_BAR(1000, 0);

    std::int32_t k = 0, sub = 0, previous_kind = 0;
    for (std::int32_t label = 1; label <= model.ELEM_MAX && k < b.NMT; ++label) {
        const std::int32_t group = model.group[static_cast<std::size_t>(label - 1)];
        if (model.type_code[static_cast<std::size_t>(label - 1)] != 21 || modeldb::GROUP_TABLE.word(group, 5) != 5)
            continue;
        ++k;
        b.MT_ELEM_LABEL[static_cast<std::size_t>(k - 1)] = label;
        shell::PROGRESS_BAR(1000, static_cast<int>(std::floor(static_cast<double>(k) / b.NMT * 100.0)) * 10);
        const BondConstraint& row = b.constraint(k);
        ++sub;
        if (previous_kind == 0 || sub > b.sub_elements(previous_kind)) sub = 1;
        previous_kind = row.kind;
        const auto nodes = model.nodes_of(label);
        std::vector<PairTerms> pairs;
        if (row.kind == kBondEdge && common.PLANE_MODEL == 1) {
            const auto candidates = MT_EDGE_CANDIDATES_2D(k, sub, nodes);
            if (!candidates.empty()) pairs = MT_EDGE_TERMS_2D(k, sub, nodes, candidates);
        } else if (row.kind == kBondEdge) {
            pairs = edge_pairs(k, sub, nodes);
        } else if (row.kind == kBondFace) {
            const auto candidates = MT_FACE_CANDIDATES(k, sub, nodes);
            if (!candidates.empty()) pairs = MT_FACE_TERMS(k, sub, nodes, candidates);
        }
        const auto n = static_cast<std::int32_t>(pairs.size());
        b.MT_PAIR_PTR[static_cast<std::size_t>(k)] = b.MT_PAIR_PTR[static_cast<std::size_t>(k - 1)] + n;
        for (auto& p : pairs) {
            b.MT_PAIR_TGT.push_back({p.target.entity, 0, p.target.sub});
            b.MT_PAIR_MSS.push_back(p.mss);
            b.MT_PAIR_MTS.push_back(p.mts);
            // The points of a shell tied to a solid serve its rotation terms.
            const bool shell_solid = row.side != 1 && b.target(p.target.entity).side == 1;
            b.MT_PAIR_POINTS.push_back(shell_solid ? std::move(p.points) : std::vector<BondPoint>{});
            if (shell_solid) b.NS2C_BOND = 1;
        }
        if (n > 0) b.NNDMX_MT = std::max(b.NNDMX_MT, element_dofs(b.source_nodes(row.kind), pairs, bond_s2s_ndof()));
    }
    driver::trace("S2S_MT_ELEMENT: NNDMX_MT NS2C_BOND ", b.NNDMX_MT, b.NS2C_BOND);
    if (b.NNDMX_MT > kBondMaxDofs) bond_message_stop(6104);
    MT_NODE_TIES_SETUP();
    for (std::int32_t e = 1; e <= b.NMT; ++e)
        b.NNDMX_MT = std::max(b.NNDMX_MT, static_cast<std::int32_t>(bond_element_nodes(e).size()) * bond_s2s_ndof());
    if (driver::SOLVER_CONTROL.iterative == 0) {
        MT_PROFILE();
        driver::trace("S2S_MT_ELEMENT: w/bond MXKCOL ", driver::RUN_SIZES.MK);
    }
    if (b.NNDMX_MT == 0 && previous_kind != 0) b.NNDMX_MT = b.source_nodes(previous_kind) * b.MT_NDOF;
    shell::NL_S2S_BOND_FORM(2);
    shell::NL_S2S_BOND(0);
    shell::PROGRESS_BAR(1000, 0);
    shell::STATUS_TEXT(" ", 1);
    shell::PROGRESS_CLEAR();
}

} // namespace solver::contact
