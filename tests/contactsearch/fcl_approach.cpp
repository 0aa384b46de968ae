// The nearest approach of two faces from the Flexible Collision Library: its
// mesh collision query decides whether they pass through each other (they
// still collide after the second face is moved a little either way), its
// distance query gives the distance and the nearest points.
#include <fcl/fcl.h>

#include <memory>

#include "tests/contactsearch/oracle.h"

namespace oracle {
namespace {

using Mesh = fcl::BVHModel<fcl::OBBRSSd>;

std::shared_ptr<Mesh> mesh_of(const hostmodel::Face& f, const fcl::Vector3d& shift) {
    std::vector<fcl::Vector3d> points;
    for (std::size_t v = 0; v < f.xyz.size(); v += 3)
        points.emplace_back(fcl::Vector3d(f.xyz[v], f.xyz[v + 1], f.xyz[v + 2]) + shift);
    std::vector<fcl::Triangle> triangles;
    for (std::size_t t = 0; t < f.tri.size(); t += 3)
        triangles.emplace_back(static_cast<std::size_t>(f.tri[t]), static_cast<std::size_t>(f.tri[t + 1]),
                               static_cast<std::size_t>(f.tri[t + 2]));
    auto m = std::make_shared<Mesh>();
    m->beginModel();
    m->addSubModel(points, triangles);
    m->endModel();
    return m;
}

bool collide(const hostmodel::Face& a, const hostmodel::Face& b, const fcl::Vector3d& shift) {
    fcl::CollisionObjectd oa(mesh_of(a, fcl::Vector3d::Zero()), fcl::Transform3d::Identity());
    fcl::CollisionObjectd ob(mesh_of(b, shift), fcl::Transform3d::Identity());
    fcl::CollisionRequestd request;
    fcl::CollisionResultd result;
    fcl::collide(&oa, &ob, request, result);
    return result.isCollision();
}

} // namespace

Search::Approach Search::fcl(int f1, int f2) const {
    const hostmodel::Face& a = m_.current[f1 - 1];
    const hostmodel::Face& b = m_.current[f2 - 1];
    Approach r;
    const fcl::Vector3d v = fcl::Vector3d(0.4, 0.5, 0.77).normalized() * 1e-6;
    if (f1 != f2 && collide(a, b, v) && collide(a, b, -v)) {
        r.touching = true;
        return r;
    }
    fcl::CollisionObjectd oa(mesh_of(a, fcl::Vector3d::Zero()), fcl::Transform3d::Identity());
    fcl::CollisionObjectd ob(mesh_of(b, fcl::Vector3d::Zero()), fcl::Transform3d::Identity());
    fcl::DistanceRequestd request(true);
    fcl::DistanceResultd result;
    fcl::distance(&oa, &ob, request, result);
    r.distance = std::max(0.0, result.min_distance);
    for (int i = 0; i < 3; ++i) {
        r.p[i] = result.nearest_points[0][i];
        r.q[i] = result.nearest_points[1][i];
    }
    return r;
}

} // namespace oracle
