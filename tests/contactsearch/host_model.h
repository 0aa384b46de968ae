#pragma once
// Triangulated components as a host holds them, and their packing into the
// arrays the search library takes (face k's vertices from element
// 3 (k-1) vstride, its triangles from element 3 (k-1) tstride).
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace hostmodel {

struct Face {
    std::vector<double> xyz;  // x, y, z per vertex
    std::vector<int> tri;     // 0-based, 3 per triangle
    double thickness = 0;     // 0: a face of a solid
    int vertex_count() const { return static_cast<int>(xyz.size() / 3); }
    int triangle_count() const { return static_cast<int>(tri.size() / 3); }
};

// A component's arrays in the library's layout.
struct Packed {
    int c = 0, n = 0, vstride = 0, tstride = 0;
    std::vector<int> faces, vcount, tcount, tri;
    std::vector<double> xyz, thick;
};

// faces: the model's faces, face number f at index f - 1.
inline Packed pack(int c, const std::vector<int>& numbers, const std::vector<Face>& faces) {
    Packed p;
    p.c = c;
    p.n = static_cast<int>(numbers.size());
    p.faces = numbers;
    for (int f : numbers) {
        p.vstride = std::max(p.vstride, faces[f - 1].vertex_count());
        p.tstride = std::max(p.tstride, faces[f - 1].triangle_count());
    }
    p.xyz.assign(3 * static_cast<std::size_t>(std::max(1, p.n * p.vstride)), 0.0);
    p.tri.assign(3 * static_cast<std::size_t>(std::max(1, p.n * p.tstride)), 0);
    for (int k = 0; k < p.n; ++k) {
        const Face& f = faces[numbers[k] - 1];
        p.vcount.push_back(f.vertex_count());
        p.tcount.push_back(f.triangle_count());
        p.thick.push_back(f.thickness);
        std::copy(f.xyz.begin(), f.xyz.end(), p.xyz.begin() + 3 * k * p.vstride);
        std::copy(f.tri.begin(), f.tri.end(), p.tri.begin() + 3 * k * p.tstride);
    }
    if (p.n == 0) p.vcount = p.tcount = {0}, p.thick = {0}, p.faces = {0};
    return p;
}

// A rectangle in the plane z = z0 over [x0, x0 + w] x [y0, y0 + h], split
// into nx x ny squares of two triangles, normal +z.
inline Face rectangle(double x0, double y0, double z0, double w, double h, int nx = 1, int ny = 1) {
    Face f;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) f.xyz.insert(f.xyz.end(), {x0 + w * i / nx, y0 + h * j / ny, z0});
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int a = j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
            f.tri.insert(f.tri.end(), {a, b, d, a, d, c});
        }
    return f;
}

// The same face with every vertex moved by p -> m p + t.
inline Face moved(Face f, const std::array<double, 9>& m, const std::array<double, 3>& t) {
    for (std::size_t v = 0; v < f.xyz.size(); v += 3) {
        const double x = f.xyz[v], y = f.xyz[v + 1], z = f.xyz[v + 2];
        for (int r = 0; r < 3; ++r) f.xyz[v + r] = m[3 * r] * x + m[3 * r + 1] * y + m[3 * r + 2] * z + t[r];
    }
    return f;
}

inline constexpr std::array<double, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The six faces of an axis-aligned box, normals pointing out; with a mesh
// spacing, each face cut into squares of about that side.
inline std::vector<Face> box_faces(const std::array<double, 3>& lo, const std::array<double, 3>& hi,
                                   double spacing = 0) {
    const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    auto cuts = [&](double length) { return spacing > 0 ? std::max(1, static_cast<int>(std::lround(length / spacing))) : 1; };
    const int nx = cuts(dx), ny = cuts(dy), nz = cuts(dz);
    auto rectangle = [](double x0, double y0, double z0, double w, double h, int cw = 1, int ch = 1) {
        return hostmodel::rectangle(x0, y0, z0, w, h, cw, ch);
    };
    // Rotations taking the +z unit square to each side, outward.
    return {
        moved(rectangle(0, 0, 0, dx, dy, nx, ny), {1, 0, 0, 0, -1, 0, 0, 0, -1}, {lo[0], hi[1], lo[2]}),  // bottom, -z
        moved(rectangle(0, 0, 0, dx, dy, nx, ny), kIdentity, {lo[0], lo[1], hi[2]}),                       // top, +z
        moved(rectangle(0, 0, 0, dx, dz, nx, nz), {1, 0, 0, 0, 0, -1, 0, 1, 0}, {lo[0], lo[1], lo[2]}),    // -y
        moved(rectangle(0, 0, 0, dx, dz, nx, nz), {-1, 0, 0, 0, 0, 1, 0, 1, 0}, {hi[0], hi[1], lo[2]}),    // +y
        moved(rectangle(0, 0, 0, dz, dy, nz, ny), {0, 0, -1, 0, 1, 0, 1, 0, 0}, {lo[0], lo[1], lo[2]}),    // -x
        moved(rectangle(0, 0, 0, dz, dy, nz, ny), {0, 0, 1, 0, 1, 0, -1, 0, 0}, {hi[0], lo[1], hi[2]}),    // +x
    };
}

} // namespace hostmodel
