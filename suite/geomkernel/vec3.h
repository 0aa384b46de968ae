#pragma once
// Small 3-D vector and axis-aligned box types of the proximity kernel shared
// by the Nearcol engine and the D-Cubed kit stand-ins.
#include <algorithm>
#include <cmath>
#include <limits>

namespace geomkernel {

struct Vec3 {
    double x = 0, y = 0, z = 0;
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm2(Vec3 a) { return dot(a, a); }
inline double norm(Vec3 a) { return std::sqrt(norm2(a)); }

// Axis-aligned box; a default box is empty (lo above hi) and grows to hold
// the points and boxes added to it.
struct Box {
    static constexpr double kHuge = std::numeric_limits<double>::infinity();
    Vec3 lo{kHuge, kHuge, kHuge};
    Vec3 hi{-kHuge, -kHuge, -kHuge};

    bool empty() const { return lo.x > hi.x || lo.y > hi.y || lo.z > hi.z; }
    void grow(Vec3 p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    void grow(const Box& b) {
        if (b.empty()) return;
        grow(b.lo);
        grow(b.hi);
    }
    Vec3 extent() const { return hi - lo; }
};

// Squared distance between two boxes (0 when they overlap or touch); an
// empty box is infinitely far from everything.
inline double box_distance2(const Box& a, const Box& b) {
    if (a.empty() || b.empty()) return Box::kHuge;
    double d2 = 0;
    for (int i = 0; i < 3; ++i) {
        const double gap = std::max({0.0, a.lo[i] - b.hi[i], b.lo[i] - a.hi[i]});
        d2 += gap * gap;
    }
    return d2;
}

} // namespace geomkernel
