#include "suite/geomkernel/proximity_mesh.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace geomkernel {
namespace {
constexpr int kLeafSize = 4;
}

bool mesh_is_valid(const TriangleMesh& mesh) {
    const auto n = static_cast<long long>(mesh.vertices.size());
    for (const auto& t : mesh.triangles)
        for (const int v : t)
            if (v < 0 || v >= n) return false;
    return mesh.owner.empty() || mesh.owner.size() == mesh.triangles.size();
}

bool is_identity(const double m[16]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[4 * r + c] != (r == c ? 1.0 : 0.0)) return false;
    return true;
}

Vec3 transform_point(const double m[16], Vec3 p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3],
            m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

TriangleMesh transformed(const TriangleMesh& mesh, const double m[16]) {
    TriangleMesh out = mesh;
    for (auto& v : out.vertices) v = transform_point(m, v);
    return out;
}

ProximityMesh::ProximityMesh(TriangleMesh mesh) : mesh_(std::move(mesh)) {
    if (!mesh_is_valid(mesh_)) throw std::invalid_argument("triangle mesh with an index out of range");
    const int n = static_cast<int>(mesh_.triangles.size());
    if (n == 0) return;
    std::vector<Vec3> centroid(n);
    order_.resize(n);
    for (int t = 0; t < n; ++t) {
        const auto& tri = mesh_.triangles[t];
        centroid[t] = (1.0 / 3.0) * (mesh_.vertices[tri[0]] + mesh_.vertices[tri[1]] + mesh_.vertices[tri[2]]);
        order_[t] = t;
    }
    nodes_.reserve(2 * (n / kLeafSize + 1));
    build(0, n, centroid);
    corners_.resize(n);
    normals_.resize(n);
    offsets_.resize(n);
    for (int s = 0; s < n; ++s) {
        const auto& tri = mesh_.triangles[order_[s]];
        const auto& c = corners_[s] = {mesh_.vertices[tri[0]], mesh_.vertices[tri[1]], mesh_.vertices[tri[2]]};
        const Vec3 w = cross(c[1] - c[0], c[2] - c[0]);
        const double len = norm(w);
        normals_[s] = len > 0 ? (1.0 / len) * w : Vec3{};
        offsets_[s] = dot(normals_[s], c[0]);
    }
    const Box b = box();
    magnitude_ = std::max({std::fabs(b.lo.x), std::fabs(b.lo.y), std::fabs(b.lo.z), std::fabs(b.hi.x),
                           std::fabs(b.hi.y), std::fabs(b.hi.z)});
}

// Top-down build: split at the median centroid along the longest axis of the
// centroids' box, ties kept in triangle order so the tree is reproducible.
int ProximityMesh::build(int first, int count, std::vector<Vec3>& centroid) {
    const int index = static_cast<int>(nodes_.size());
    nodes_.emplace_back();
    Box box, cbox;
    for (int s = first; s < first + count; ++s) {
        const auto& tri = mesh_.triangles[order_[s]];
        for (const int v : tri) box.grow(mesh_.vertices[v]);
        cbox.grow(centroid[order_[s]]);
    }
    nodes_[index].box = box;
    if (count <= kLeafSize) {
        nodes_[index].first = first;
        nodes_[index].count = count;
        return index;
    }
    const Vec3 ext = cbox.extent();
    const int axis = (ext.x >= ext.y && ext.x >= ext.z) ? 0 : (ext.y >= ext.z ? 1 : 2);
    const int half = count / 2;
    auto begin = order_.begin() + first;
    std::nth_element(begin, begin + half, begin + count, [&](int p, int q) {
        const double cp = centroid[p][axis], cq = centroid[q][axis];
        return cp < cq || (cp == cq && p < q);
    });
    const int left = build(first, half, centroid);
    const int right = build(first + half, count - half, centroid);
    nodes_[index].left = left;
    nodes_[index].right = right;
    return index;
}

namespace {

double volume(const Box& b) {
    const Vec3 e = b.extent();
    return e.x * e.y * e.z + e.x + e.y + e.z;  // plus the edges, so flat boxes still compare
}

// A lower bound of the distance of triangle t of mesh b from triangle s of
// mesh a: when all of one triangle's corners lie on one side of the other's
// plane, the nearest of them is no nearer than its height above the plane.
// 0 when both straddle each other's planes.
double plane_bound(const ProximityMesh& a, int s, const ProximityMesh& b, int t) {
    auto one_side = [](const Vec3& n, double offset, const std::array<Vec3, 3>& c) {
        const double h0 = dot(n, c[0]) - offset, h1 = dot(n, c[1]) - offset, h2 = dot(n, c[2]) - offset;
        if (h0 > 0 && h1 > 0 && h2 > 0) return std::min({h0, h1, h2});
        if (h0 < 0 && h1 < 0 && h2 < 0) return -std::max({h0, h1, h2});
        return 0.0;
    };
    return std::max(one_side(a.plane_normal(s), a.plane_offset(s), b.corners(t)),
                    one_side(b.plane_normal(t), b.plane_offset(t), a.corners(s)));
}

bool share_vertex(const std::array<int, 3>& s, const std::array<int, 3>& t) {
    for (const int u : s)
        for (const int v : t)
            if (u == v) return true;
    return false;
}

// Depth-first walk over pairs of nodes, nearest pairs first, pruning every
// pair whose boxes lie farther apart than the best distance found so far.
class ApproachSearch {
public:
    ApproachSearch(const ProximityMesh& a, const ProximityMesh& b, double tolerance, bool self)
        : a_(a), b_(b), self_(self), best_(tolerance),
          slack_(1e-12 * (std::max(a.magnitude(), b.magnitude()) + std::sqrt(std::max(0.0, tolerance)))),
          contact_(1e-10 * std::max(a.magnitude(), b.magnitude())),
          shift_(1e-7 * std::max(a.magnitude(), b.magnitude())) {}

    ApproachResult run() {
        if (a_.nodes().empty() || b_.nodes().empty() || !(best_ >= 0)) return result_;
        if (!near(0, 0)) return result_;
        stack_.push_back({0, 0});
        while (!stack_.empty()) {
            const auto [i, j] = stack_.back();
            stack_.pop_back();
            if (!near(i, j)) continue;
            if (visit(i, j)) break;
        }
        if (!self_ && found_ && result_.kind == Proximity::Within && result_.distance <= contact_ &&
            crosses_when_shifted())
            result_ = {Proximity::Touching, 0.0, result_.p, result_.q, result_.triangle_a, result_.triangle_b};
        return result_;
    }

private:
    using NodePair = std::pair<int, int>;

    bool near(int i, int j) const {
        const double d2 = box_distance2(a_.nodes()[i].box, b_.nodes()[j].box);
        return d2 <= best_ * best_;
    }

    // Returns true once the meshes are found crossing.
    bool visit(int i, int j) {
        const auto& ni = a_.nodes()[i];
        const auto& nj = b_.nodes()[j];
        if (ni.leaf() && nj.leaf()) return test_leaves(i, j);
        if (self_ && i == j) {
            // A node against itself: both children against themselves and each other.
            push_sorted({{ni.left, ni.left}, {ni.right, ni.right}, {ni.left, ni.right}});
            return false;
        }
        const bool split_a = !ni.leaf() && (nj.leaf() || volume(ni.box) >= volume(nj.box));
        if (split_a)
            push_sorted({{ni.left, j}, {ni.right, j}});
        else
            push_sorted({{i, nj.left}, {i, nj.right}});
        return false;
    }

    // Pushes the pairs that are near, the nearest last (so it is taken first).
    void push_sorted(std::initializer_list<NodePair> pairs) {
        std::array<std::pair<double, NodePair>, 3> c{};
        int n = 0;
        for (const auto& p : pairs) {
            const double d2 = box_distance2(a_.nodes()[p.first].box, b_.nodes()[p.second].box);
            if (d2 > best_ * best_) continue;
            // Insertion into the farthest-first order (ties keep their order).
            int k = n++;
            for (; k > 0 && c[k - 1].first < d2; --k) c[k] = c[k - 1];
            c[k] = {d2, p};
        }
        for (int k = 0; k < n; ++k) stack_.push_back(c[k].second);
    }

    bool test_leaves(int i, int j) {
        const auto& ni = a_.nodes()[i];
        const auto& nj = b_.nodes()[j];
        for (int s = ni.first; s < ni.first + ni.count; ++s) {
            const int t0 = (self_ && i == j) ? s + 1 : nj.first;
            for (int t = t0; t < nj.first + nj.count; ++t) {
                const int ta = a_.order()[s], tb = b_.order()[t];
                if (self_ && share_vertex(a_.mesh().triangles[ta], b_.mesh().triangles[tb])) continue;
                // A pair that cannot come nearer than the best so far (by
                // more than rounding) is passed over.
                if (plane_bound(a_, s, b_, t) > best_ + slack_) continue;
                const auto& ca = a_.corners(s);
                const auto& cb = b_.corners(t);
                const auto d = triangle_distance(ca.data(), cb.data());
                if (d.crossing) {
                    result_ = {Proximity::Touching, 0.0, d.p, d.q, ta, tb};
                    return true;
                }
                if (d.distance < best_ || (!found_ && d.distance <= best_)) {
                    found_ = true;
                    best_ = d.distance;
                    result_ = {Proximity::Within, d.distance, d.p, d.q, ta, tb};
                }
            }
        }
        return false;
    }

    // Meshes that meet only along edges or corners of their triangles (one
    // mesh's surface running through the other's along a mesh line) pass
    // through each other without any pair of triangles crossing inside. They
    // cross when they still cross after the second mesh is moved a little
    // either way along a direction no mesh line follows; meshes that merely
    // touch come apart for one of the two moves.
    bool crosses_when_shifted() const {
        const Vec3 v = (1.0 / std::sqrt(0.31415 * 0.31415 + 0.57721 * 0.57721 + 0.75470 * 0.75470)) *
                       Vec3{0.31415, 0.57721, 0.75470};
        const double eps = shift_;
        bool plus = false, minus = false;
        std::vector<NodePair> stack{{0, 0}};
        while (!stack.empty() && !(plus && minus)) {
            const auto [i, j] = stack.back();
            stack.pop_back();
            const auto& ni = a_.nodes()[i];
            const auto& nj = b_.nodes()[j];
            if (box_distance2(ni.box, nj.box) > 4 * eps * eps) continue;
            if (!ni.leaf() && (nj.leaf() || volume(ni.box) >= volume(nj.box))) {
                stack.push_back({ni.left, j});
                stack.push_back({ni.right, j});
                continue;
            }
            if (!nj.leaf()) {
                stack.push_back({i, nj.left});
                stack.push_back({i, nj.right});
                continue;
            }
            for (int s = ni.first; s < ni.first + ni.count; ++s)
                for (int t = nj.first; t < nj.first + nj.count; ++t) {
                    const auto& ca = a_.corners(s);
                    const auto& cb = b_.corners(t);
                    if (plane_bound(a_, s, b_, t) > 2 * eps) continue;
                    for (const double sign : {1.0, -1.0}) {
                        bool& hit = sign > 0 ? plus : minus;
                        if (hit) continue;
                        const Vec3 moved[3] = {cb[0] + sign * eps * v, cb[1] + sign * eps * v,
                                               cb[2] + sign * eps * v};
                        hit = triangle_distance(ca.data(), moved).crossing;
                    }
                }
        }
        return plus && minus;
    }

    const ProximityMesh& a_;
    const ProximityMesh& b_;
    const bool self_;
    double best_;
    const double slack_;  // rounding allowance of the plane bound
    const double contact_;  // distances up to this are contact (rounding of coordinates)
    const double shift_;    // the move of the crossing test
    bool found_ = false;
    ApproachResult result_;
    std::vector<NodePair> stack_;
};

} // namespace

ApproachResult closest_approach(const ProximityMesh& a, const ProximityMesh& b, double tolerance) {
    return ApproachSearch(a, b, tolerance, false).run();
}

ApproachResult closest_self_approach(const ProximityMesh& m, double tolerance) {
    return ApproachSearch(m, m, tolerance, true).run();
}

} // namespace geomkernel
