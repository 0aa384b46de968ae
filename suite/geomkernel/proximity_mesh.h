#pragma once
// Triangle meshes with a bounding-volume hierarchy, and the closest-approach
// query between two of them (or of one mesh with itself) within a distance.
// This is the one geometry kernel behind both proximity engines.
#include <array>
#include <cstddef>
#include <vector>

#include "suite/geomkernel/triangle_distance.h"
#include "suite/geomkernel/vec3.h"

namespace geomkernel {

struct TriangleMesh {
    std::vector<Vec3> vertices;
    std::vector<std::array<int, 3>> triangles;  // 0-based indices into vertices
    std::vector<int> owner;                     // per triangle: the caller's tag (empty = all 0)
};

// True when every triangle index lies inside the vertex list and the owner
// list is empty or one per triangle.
bool mesh_is_valid(const TriangleMesh& mesh);

// A 4 x 4 transformation matrix, row-major: p' = M[0..2][0..2] p + M[0..2][3];
// the last row is not used.
bool is_identity(const double matrix[16]);
Vec3 transform_point(const double matrix[16], Vec3 p);
TriangleMesh transformed(const TriangleMesh& mesh, const double matrix[16]);

class ProximityMesh {
public:
    // Builds the hierarchy; throws std::invalid_argument when the mesh is not
    // valid (mesh_is_valid).
    explicit ProximityMesh(TriangleMesh mesh);

    const TriangleMesh& mesh() const { return mesh_; }
    std::size_t triangle_count() const { return mesh_.triangles.size(); }
    // The box of the triangles (empty without triangles).
    Box box() const { return nodes_.empty() ? Box{} : nodes_.front().box; }
    int owner(std::size_t triangle) const {
        return mesh_.owner.empty() ? 0 : mesh_.owner[triangle];
    }

    struct Node {
        Box box;
        int left = -1, right = -1;  // children; -1 for a leaf
        int first = 0, count = 0;   // a leaf's triangles: order[first .. first+count-1]
        bool leaf() const { return left < 0; }
    };
    const std::vector<Node>& nodes() const { return nodes_; }
    // Triangle indices in leaf order, and their corners in the same order.
    const std::vector<int>& order() const { return order_; }
    const std::array<Vec3, 3>& corners(int slot) const { return corners_[slot]; }
    // The unit normal of the triangle in a slot ((0, 0, 0) when it has no
    // area) and its plane's offset n . a.
    const Vec3& plane_normal(int slot) const { return normals_[slot]; }
    double plane_offset(int slot) const { return offsets_[slot]; }
    // The largest absolute coordinate: the scale of rounding errors.
    double magnitude() const { return magnitude_; }

private:
    int build(int first, int count, std::vector<Vec3>& centroid);
    TriangleMesh mesh_;
    std::vector<Node> nodes_;
    std::vector<int> order_;
    std::vector<std::array<Vec3, 3>> corners_;
    std::vector<Vec3> normals_;
    std::vector<double> offsets_;
    double magnitude_ = 0;
};

enum class Proximity {
    Within,    // nearest distance <= tolerance; distance and points are set
    Touching,  // the meshes pass through each other (distance 0)
    Apart,     // nothing within the tolerance
};

struct ApproachResult {
    Proximity kind = Proximity::Apart;
    double distance = 0;
    Vec3 p, q;              // nearest (or crossing) points on the first and second mesh
    int triangle_a = -1;    // the triangles they lie on (mesh indices)
    int triangle_b = -1;
};

// Nearest approach of two meshes, looked for only within tolerance.
ApproachResult closest_approach(const ProximityMesh& a, const ProximityMesh& b, double tolerance);

// Nearest approach of a mesh with itself: pairs of triangles that share no
// vertex (so neighbours never count), within tolerance.
ApproachResult closest_self_approach(const ProximityMesh& m, double tolerance);

} // namespace geomkernel
