#include "radiation/visible_polygon.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace glowfac {
namespace {

using V3 = std::array<double, 3>;
using P2 = VisibleScratch::P2;
using Polygon = VisibleScratch::Polygon;

// A blocker crossing the line of sight this near either end (as a fraction
// of its length) does not obstruct: the same margin as a single ray's.
constexpr double kEndMargin = 1e-6;

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double signed_area(const Polygon& p) {
    double twice = 0;
    for (std::size_t i = 0, n = p.size(); i < n; ++i) {
        const P2& a = p[i];
        const P2& b = p[(i + 1) % n];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

// The part of polygon `in` where the linear function side() is not negative
// (one step of Sutherland-Hodgman clipping).
template <class Point, class Side>
void clip(const std::vector<Point>& in, Side side, std::vector<Point>& out) {
    out.clear();
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = in[i];
        const Point& q = in[(i + 1) % n];
        const double sp = side(p), sq = side(q);
        if (sp >= 0) out.push_back(p);
        if ((sp >= 0) != (sq >= 0)) {
            const double t = sp / (sp - sq);
            Point x = p;
            if constexpr (std::is_same_v<Point, P2>) {
                x.x += t * (q.x - p.x);
                x.y += t * (q.y - p.y);
            } else {
                for (int k = 0; k < 3; ++k) x[k] += t * (q[k] - p[k]);
            }
            out.push_back(x);
        }
    }
}

void make_counter_clockwise(Polygon& p, double area) {
    if (area < 0) std::reverse(p.begin(), p.end());
}

// The pieces of f still in sight, kept in a pool whose first `count`
// polygons are in use (their storage is reused from cut to cut).
class Pieces {
public:
    explicit Pieces(VisibleScratch& w) : w_(w) {}

    void start(const Polygon& whole) {
        count_ = 0;
        slot(w_.pieces, count_) = whole;
    }
    std::size_t count() const { return count_; }
    const Polygon& operator[](std::size_t i) const { return w_.pieces[i]; }

    // Cuts the convex counter-clockwise polygon s out of every piece;
    // pieces of area `tiny` or less are dropped.
    void cut_out(const Polygon& s, double tiny) {
        double lo_x = s[0].x, hi_x = s[0].x, lo_y = s[0].y, hi_y = s[0].y;
        for (const P2& q : s) {
            lo_x = std::fmin(lo_x, q.x), hi_x = std::fmax(hi_x, q.x);
            lo_y = std::fmin(lo_y, q.y), hi_y = std::fmax(hi_y, q.y);
        }
        std::size_t kept_count = 0;
        for (std::size_t k = 0; k < count_; ++k) {
            const Polygon& piece = w_.pieces[k];
            double p_lo_x = piece[0].x, p_hi_x = piece[0].x, p_lo_y = piece[0].y, p_hi_y = piece[0].y;
            for (const P2& q : piece) {
                p_lo_x = std::fmin(p_lo_x, q.x), p_hi_x = std::fmax(p_hi_x, q.x);
                p_lo_y = std::fmin(p_lo_y, q.y), p_hi_y = std::fmax(p_hi_y, q.y);
            }
            if (p_hi_x <= lo_x || p_lo_x >= hi_x || p_hi_y <= lo_y || p_lo_y >= hi_y) {
                slot(w_.next, kept_count) = piece;
                continue;
            }
            // Outside each edge of s in turn goes on as a piece of its own;
            // what lies inside every edge is in the shadow.
            w_.kept = piece;
            for (std::size_t i = 0, m = s.size(); i < m; ++i) {
                const P2 a = s[i], b = s[(i + 1) % m];
                const auto inside = [&](const P2& q) { return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x); };
                clip(w_.kept, [&](const P2& q) { return -inside(q); }, w_.cut);
                if (w_.cut.size() >= 3 && signed_area(w_.cut) > tiny) slot(w_.next, kept_count) = w_.cut;
                clip(w_.kept, inside, w_.cut);
                w_.kept.swap(w_.cut);
                if (w_.kept.size() < 3 || signed_area(w_.kept) <= tiny) break;
            }
        }
        w_.pieces.swap(w_.next);
        count_ = kept_count;
    }

private:
    // Polygon `i` of a pool, added when the pool is that short; `i` moves on.
    static Polygon& slot(std::vector<Polygon>& pool, std::size_t& i) {
        if (pool.size() <= i) pool.resize(i + 1);
        return pool[i++];
    }

    VisibleScratch& w_;
    std::size_t count_ = 0;
};

}  // namespace

double SignedContourSum(std::span<const std::array<double, 3>> corners, const double na[3],
                        std::span<std::array<double, 3>> clipped) {
    const std::size_t c = corners.size();
    std::size_t m = 0;
    for (std::size_t i = 0; i < c; ++i) {
        const V3& p = corners[i];
        const V3& q = corners[(i + 1) % c];
        const double hp = dot3(na, p.data()), hq = dot3(na, q.data());
        if (hp >= 0) clipped[m++] = p;
        if ((hp >= 0) != (hq >= 0)) {
            const double t = hp / (hp - hq);
            clipped[m++] = {p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]), p[2] + t * (q[2] - p[2])};
        }
    }
    double sum = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const V3& p = clipped[i];
        const V3& q = clipped[(i + 1) % m];
        const double cr[3] = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
        const double len = std::sqrt(dot3(cr, cr));
        if (!(len > 1e-300)) continue;
        sum += std::atan2(len, dot3(p.data(), q.data())) * dot3(na, cr) / len;
    }
    return sum;
}

double PointToVisiblePolygonFactor(const SamplePoint& a, const double na[3], const GlowfacElement& f,
                                   const GlowfacElement* elements, std::span<const int> blockers,
                                   VisibleScratch& w) {
    const int c = f.corner_count;
    if (c != 3 && c != 4) return 0;
    const V3 pa{a.x, a.y, a.z};
    const double* nf = f.normal;
    const auto height = [&](const V3& x) {
        return nf[0] * (x[0] - f.centre[0]) + nf[1] * (x[1] - f.centre[1]) + nf[2] * (x[2] - f.centre[2]);
    };
    const double ha = height(pa);
    if (!(ha > 0)) return 0;

    // Axes in f's plane: u along its first side, v = nf x u.
    V3 u{double(f.corner_x[1]) - f.corner_x[0], double(f.corner_y[1]) - f.corner_y[0],
         double(f.corner_z[1]) - f.corner_z[0]};
    const double un = dot3(u.data(), nf);
    for (int k = 0; k < 3; ++k) u[k] -= un * nf[k];
    const double ul = std::sqrt(dot3(u.data(), u.data()));
    if (!(ul > 0)) return 0;
    for (double& x : u) x /= ul;
    const V3 v{nf[1] * u[2] - nf[2] * u[1], nf[2] * u[0] - nf[0] * u[2], nf[0] * u[1] - nf[1] * u[0]};
    const auto in_plane = [&](const V3& x) {
        const double d[3] = {x[0] - f.centre[0], x[1] - f.centre[1], x[2] - f.centre[2]};
        return P2{dot3(d, u.data()), dot3(d, v.data())};
    };

    w.shadow.clear();
    for (int i = 0; i < c; ++i) w.shadow.push_back(in_plane({f.corner_x[i], f.corner_y[i], f.corner_z[i]}));
    const double whole_area = signed_area(w.shadow);
    if (!(std::fabs(whole_area) > 0)) return 0;
    make_counter_clockwise(w.shadow, whole_area);
    const double tiny = 1e-12 * std::fabs(whole_area);
    Pieces pieces(w);
    pieces.start(w.shadow);

    // Each blocker: the part of it between a and f's plane (heights within
    // the margins), cast from a onto the plane.
    const double lo = kEndMargin * ha, hi = (1 - kEndMargin) * ha;
    // The shadow of the convex polygon of ge's corners idx, cut out of the
    // pieces; false when nothing is left in sight.
    const auto cast = [&](const GlowfacElement& ge, std::span<const int> idx) {
        w.clip_a.clear();
        for (const int i : idx) w.clip_a.push_back({ge.corner_x[i], ge.corner_y[i], ge.corner_z[i]});
        clip(w.clip_a, [&](const V3& x) { return height(x) - lo; }, w.clip_b);
        clip(w.clip_b, [&](const V3& x) { return hi - height(x); }, w.clip_a);
        if (w.clip_a.size() < 3) return true;
        w.shadow.clear();
        for (const V3& x : w.clip_a) {
            const double s = ha / (ha - height(x));
            w.shadow.push_back(in_plane({pa[0] + (x[0] - pa[0]) * s, pa[1] + (x[1] - pa[1]) * s,
                                         pa[2] + (x[2] - pa[2]) * s}));
        }
        const double area = signed_area(w.shadow);
        if (!(std::fabs(area) > tiny)) return true;  // seen edge-on
        make_counter_clockwise(w.shadow, area);
        pieces.cut_out(w.shadow, tiny);
        return pieces.count() > 0;
    };
    for (const int g : blockers) {
        const GlowfacElement& ge = elements[g];
        if (ge.area <= 1e-20 || (ge.corner_count != 3 && ge.corner_count != 4)) continue;
        // The cut takes convex shadows: a dart goes as the two triangles on
        // either side of the diagonal from its reflex corner.
        const int r = ReflexCorner(ge);
        if (r >= 0) {
            const auto [first, second] = DartHalves(r);
            if (!cast(ge, first) || !cast(ge, second)) return 0;
            continue;
        }
        const int all[4] = {0, 1, 2, 3};
        if (!cast(ge, std::span<const int>(all, static_cast<std::size_t>(ge.corner_count)))) return 0;
    }

    double sum = 0;
    for (std::size_t k = 0; k < pieces.count(); ++k) {
        const Polygon& piece = pieces[k];
        w.corners.clear();
        for (const P2& q : piece)
            w.corners.push_back({f.centre[0] + q.x * u[0] + q.y * v[0] - pa[0],
                                 f.centre[1] + q.x * u[1] + q.y * v[1] - pa[1],
                                 f.centre[2] + q.x * u[2] + q.y * v[2] - pa[2]});
        w.clip_b.resize(2 * w.corners.size());
        sum += SignedContourSum(w.corners, na, w.clip_b);
    }
    return std::fabs(sum) / (2 * std::numbers::pi);
}

}  // namespace glowfac
