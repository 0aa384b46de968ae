#include "radiation/view_factors.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <numbers>
#include <omp.h>
#include <unistd.h>
#include <vector>

#include "radiation/element_sampling.h"
#include "radiation/visible_polygon.h"

namespace glowfac {
namespace {

struct Pair {
    std::int32_t index;
    float value;
};
static_assert(sizeof(Pair) == 8, "stream pairs are 8 bytes");

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Checks the host records before anything indexes through them.
void check_model(const GlowfacModel& m) {
    if (!m.counters || !m.surfaces || !m.elements || !m.label || !m.row_sums || !m.sequence ||
        !m.radiation_flag || !m.counters->closing_flag)
        throw HostRecordError("model record: a table address is null");
    const GlowfacSurfaceTable& s = *m.surfaces;
    const int ne = m.counters->element_count;
    if (ne < 0) throw HostRecordError("model record: element count " + std::to_string(ne));
    if (s.count < 0) throw HostRecordError("surface table: surface count " + std::to_string(s.count));
    if (s.count > 0 && (!s.radius || !s.centre_x || !s.centre_y || !s.centre_z || !s.normal_x ||
                        !s.normal_y || !s.normal_z || !s.id || !s.first_element))
        throw HostRecordError("surface table: a column address is null");
    for (int i = 0; i < s.count; ++i) {
        if (s.first_element[i] < 0 || s.first_element[i] > s.first_element[i + 1] ||
            s.first_element[i + 1] > ne)
            throw HostRecordError("surface table: surface " + std::to_string(i) +
                                  " has elements " + std::to_string(s.first_element[i]) + " to " +
                                  std::to_string(s.first_element[i + 1] - 1) + " of " +
                                  std::to_string(ne));
        if (s.id[i] < 0)
            throw HostRecordError("surface table: surface " + std::to_string(i) + " has id " +
                                  std::to_string(s.id[i]));
    }
    // A quadrilateral whose sides cross has no inside: it can neither be
    // integrated nor stop a ray.
    for (int e = 0; e < ne; ++e)
        if (m.elements[e].corner_count == 4 && ReflexCorner(m.elements[e]) == -2)
            throw HostRecordError("element " + std::to_string(e) + " (label " + std::to_string(m.label[e]) +
                                  "): the sides of its quadrilateral cross each other; it has no inside to "
                                  "integrate or to stop a ray (give it as two triangles)");
    const int last = m.counters->last_sequence;
    if (last < 0 || last > ne)
        throw HostRecordError("run counters: last sequence number " + std::to_string(last) + " of " +
                              std::to_string(ne) + " elements");
    // Numbers given by earlier calls index the row sums.
    for (int e = 0; e < ne; ++e)
        if (m.sequence[e] < 0 || m.sequence[e] > last)
            throw HostRecordError("sequence numbers: element " + std::to_string(e) + " has " +
                                  std::to_string(m.sequence[e]) + ", the last one given is " +
                                  std::to_string(last));
}

// The surfaces of one call, first, first + step, ... below the end; checked
// whole before anything is written. Empty when the first is not below the end.
struct SurfaceRange {
    std::int64_t first, end, step;
};

SurfaceRange surface_range(const GlowfacModel& m, const GlowfacWorker& w) {
    const SurfaceRange r{std::int64_t{m.surface_base} + w.k - 2, m.surface_end, m.surface_step};
    if (r.first >= r.end) return r;
    const std::string what = "model record: surfaces from " + std::to_string(r.first) + " below " +
                             std::to_string(r.end) + " in steps of " + std::to_string(r.step);
    if (r.step <= 0) throw HostRecordError(what + ": the step never reaches the end");
    const std::int64_t last = r.first + (r.end - 1 - r.first) / r.step * r.step;
    if (r.first < 0 || last >= m.surfaces->count)
        throw HostRecordError(what + ": the table has surfaces 0 to " + std::to_string(m.surfaces->count - 1));
    return r;
}

void write_all(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            throw std::runtime_error("cannot write the view-factor stream to descriptor " +
                                     std::to_string(fd) + ": " + std::strerror(errno));
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Whether the blockers come nearer to e than to f: the least fraction of the
// way from e's plane towards f's at which a corner of theirs stands, against
// the least fraction from f's plane towards e's (heights along each
// element's own normal; corners outside the space between the two planes
// count where they are cut off, at its edge).
bool blockers_nearer_to(const GlowfacElement& e, const GlowfacElement& f, std::span<const int> blockers,
                        const GlowfacElement* el) {
    double near_e = 1, near_f = 1;
    for (const int g : blockers) {
        const GlowfacElement& b = el[g];
        for (int i = 0; i < b.corner_count && i < 4; ++i) {
            const double x[3] = {b.corner_x[i], b.corner_y[i], b.corner_z[i]};
            const double de[3] = {x[0] - e.centre[0], x[1] - e.centre[1], x[2] - e.centre[2]};
            const double df[3] = {x[0] - f.centre[0], x[1] - f.centre[1], x[2] - f.centre[2]};
            const double he = std::fmax(dot3(e.normal, de), 0.0), hf = std::fmax(dot3(f.normal, df), 0.0);
            if (!(he + hf > 0)) continue;
            near_e = std::fmin(near_e, he / (he + hf));
            near_f = std::fmin(near_f, hf / (he + hf));
        }
    }
    return near_e < near_f;
}

// A bounding-volume tree over the corners of one surface's elements. It
// answers which elements have a corner within a distance of an infinite line,
// a necessary condition of ElementNearLine (the crossing point lies on the
// line, so a corner near it is near the line too); the exact test then runs
// on those elements only.
class CornerTree {
public:
    CornerTree(const GlowfacElement* el, int begin, int end) : el_(el) {
        for (int e = begin; e < end; ++e) items_.push_back(e);
        if (!items_.empty()) build(0, static_cast<int>(items_.size()));
    }

    // Appends the elements with a corner inside the box around the line
    // p + t v grown by radius r in every direction.
    void near_line(const double p[3], const double v[3], double r, std::vector<int>& out) const {
        if (nodes_.empty()) return;
        visit(0, p, v, r, out);
    }

private:
    struct Node {
        float lo[3], hi[3];
        int begin, end;     // items of a leaf
        int left = -1, right = -1;
    };

    void bounds(int e, float lo[3], float hi[3]) const {
        const GlowfacElement& g = el_[e];
        const int c = g.corner_count < 0 ? 0 : g.corner_count > 4 ? 4 : g.corner_count;
        for (int i = 0; i < c; ++i) {
            const float x[3] = {g.corner_x[i], g.corner_y[i], g.corner_z[i]};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::fmin(lo[k], x[k]);
                hi[k] = std::fmax(hi[k], x[k]);
            }
        }
    }

    int build(int begin, int end) {
        const int id = static_cast<int>(nodes_.size());
        nodes_.push_back({});
        Node n{};
        for (int k = 0; k < 3; ++k) {
            n.lo[k] = 3.4e38f;
            n.hi[k] = -3.4e38f;
        }
        for (int i = begin; i < end; ++i) bounds(items_[i], n.lo, n.hi);
        n.begin = begin;
        n.end = end;
        if (end - begin > 4) {
            int axis = 0;
            for (int k = 1; k < 3; ++k)
                if (n.hi[k] - n.lo[k] > n.hi[axis] - n.lo[axis]) axis = k;
            const int mid = (begin + end) / 2;
            auto centre = [&](int e) {
                const GlowfacElement& g = el_[e];
                return axis == 0 ? g.centre[0] : axis == 1 ? g.centre[1] : g.centre[2];
            };
            std::nth_element(items_.begin() + begin, items_.begin() + mid, items_.begin() + end,
                             [&](int a, int b) { return centre(a) < centre(b); });
            n.left = build(begin, mid);
            n.right = build(mid, end);
        }
        nodes_[static_cast<std::size_t>(id)] = n;
        return id;
    }

    // Whether the infinite line meets the node's box grown by r (slab test).
    static bool line_meets_box(const Node& n, const double p[3], const double v[3], double r) {
        double tmin = -1e300, tmax = 1e300;
        for (int k = 0; k < 3; ++k) {
            const double lo = n.lo[k] - r, hi = n.hi[k] + r;
            if (std::fabs(v[k]) < 1e-300) {
                if (p[k] < lo || p[k] > hi) return false;
                continue;
            }
            double t1 = (lo - p[k]) / v[k], t2 = (hi - p[k]) / v[k];
            if (t1 > t2) std::swap(t1, t2);
            tmin = std::fmax(tmin, t1);
            tmax = std::fmin(tmax, t2);
            if (tmin > tmax) return false;
        }
        return true;
    }

    void visit(int id, const double p[3], const double v[3], double r, std::vector<int>& out) const {
        const Node& n = nodes_[static_cast<std::size_t>(id)];
        if (!line_meets_box(n, p, v, r)) return;
        if (n.left < 0) {
            for (int i = n.begin; i < n.end; ++i) out.push_back(items_[static_cast<std::size_t>(i)]);
            return;
        }
        visit(n.left, p, v, r, out);
        visit(n.right, p, v, r, out);
    }

    const GlowfacElement* el_;
    std::vector<int> items_;
    std::vector<Node> nodes_;
};

class Computation {
public:
    Computation(GlowfacModel& m, ProgressFn progress)
        : m_(m), s_(*m.surfaces), el_(m.elements), progress_(progress) {
        const int n = samplesPerSide;
        points_a_.resize(static_cast<std::size_t>(2 * n * n));
        points_fine_.resize(static_cast<std::size_t>(2 * kFineSamples * kFineSamples));
        // The bounding spheres of the obstruction pre-test cover every corner
        // of a surface whatever radius the host gave.
        radius_.assign(s_.radius, s_.radius + s_.count);
        for (int s = 0; s < s_.count; ++s)
            for (int e = first(s); e < first(s + 1); ++e)
                for (int i = 0; i < corners(el_[e]); ++i) {
                    const double d[3] = {el_[e].corner_x[i] - s_.centre_x[s], el_[e].corner_y[i] - s_.centre_y[s],
                                         el_[e].corner_z[i] - s_.centre_z[s]};
                    radius_[static_cast<std::size_t>(s)] = std::fmax(radius_[static_cast<std::size_t>(s)],
                                                                     std::sqrt(dot3(d, d)) * (1 + 1e-9));
                }
        spheres_ = s_;
        spheres_.radius = radius_.data();
        scratch_.resize(static_cast<std::size_t>(omp_get_max_threads()));
        for (auto& sc : scratch_) {
            sc.points.resize(static_cast<std::size_t>(2 * n * n));
            sc.fine.resize(static_cast<std::size_t>(2 * kFineSamples * kFineSamples));
        }
        block_.reserve(static_cast<std::size_t>(m.counters->element_count) + 3);
        trees_.resize(static_cast<std::size_t>(s_.count));
    }

    void surface(int r) {
        seen_.assign(static_cast<std::size_t>(s_.count), 0);
        candidates_.clear();
        find_candidates(r);
        for (int e = first(r); e < first(r + 1); ++e) element(r, e);
    }

private:
    int first(int s) const { return s_.first_element[s]; }
    int id(int s) const { return s_.id[s]; }

    // A surface is a candidate of r when some corner pair of an element of r
    // and an element of it face each other.
    void find_candidates(int r) {
        for (int e = first(r); e < first(r + 1); ++e) {
            const GlowfacElement& ee = el_[e];
            for (int s = 0; s < s_.count; ++s) {
                if (s == r || seen_[s] || m_.radiation_flag[id(s)] + m_.radiation_flag[id(r)] == 0) continue;
                if (faces(ee, s)) {
                    seen_[s] = 1;
                    candidates_.push_back(s);
                }
            }
        }
    }

    bool faces(const GlowfacElement& e, int s) const {
        for (int f = first(s); f < first(s + 1); ++f) {
            const GlowfacElement& ff = el_[f];
            for (int i = 0; i < corners(e); ++i)
                for (int j = 0; j < corners(ff); ++j) {
                    const double d[3] = {double(ff.corner_x[j]) - e.corner_x[i],
                                         double(ff.corner_y[j]) - e.corner_y[i],
                                         double(ff.corner_z[j]) - e.corner_z[i]};
                    const double l2 = dot3(d, d);
                    if (l2 == 0) continue;
                    const double l = std::sqrt(l2);
                    if (dot3(e.normal, d) / l > 0.001 && -dot3(ff.normal, d) / l > 0.001) return true;
                }
        }
        return false;
    }

    static int corners(const GlowfacElement& e) {
        return e.corner_count < 0 ? 0 : e.corner_count > 4 ? 4 : e.corner_count;
    }

    int sequence_of(int element) {
        std::int32_t& seq = m_.sequence[element];
        if (seq == 0) {
            if (m_.counters->last_sequence >= m_.counters->element_count)
                throw HostRecordError("run counters: more sequence numbers than the " +
                                      std::to_string(m_.counters->element_count) + " elements");
            seq = ++m_.counters->last_sequence;
        }
        return seq;
    }

    void element(int r, int e) {
        ++m_.progress_position;
        if (progress_) progress_(m_.progress_range, m_.progress_position);
        float row_sum = 0;
        block_.assign(2, Pair{0, 0});
        if (!candidates_.empty()) {
            ElementSamplePoints(e, el_, na_, points_a_, wa_);
            ElementSamplePointsN(el_[e], kFineSamples, na_fine_, points_fine_, wa_fine_);
            for (const int si : candidates_) {
                // Any surface but the two may stand between them, whether it
                // faces the emitter or not and whether it radiates or not.
                near_.clear();
                for (int sj = 0; sj < s_.count; ++sj)
                    if (sj != si && sj != r && SphereBlocks(spheres_, sj, r, si)) near_.push_back(sj);
                // The factors of every element of si, computed side by side;
                // numbering and the block then follow in element order.
                const int f0 = first(si), f1 = first(si + 1);
                for (const int sn : near_) tree(sn);  // built before the threads share them
                factors_.assign(static_cast<std::size_t>(f1 - f0), 0.0);
#pragma omp parallel for schedule(dynamic, 8) if (f1 - f0 > 16)
                for (int f = f0; f < f1; ++f)
                    factors_[static_cast<std::size_t>(f - f0)] =
                        pair_factor(e, f, scratch_[static_cast<std::size_t>(omp_get_thread_num())]);
                for (int f = f0; f < f1; ++f) {
                    const double factor = factors_[static_cast<std::size_t>(f - f0)];
                    if (factor == 0) continue;
                    sequence_of(e);
                    const int seq_f = sequence_of(f);
                    if (f > e) {
                        row_sum += static_cast<float>(factor);
                        block_.push_back({seq_f, static_cast<float>(factor)});
                    }
                }
            }
        }
        const std::int32_t closing = m_.counters->closing_flag[id(r)];
        if (closing != 0) {
            const int seq_e = sequence_of(e);
            m_.row_sums[seq_e - 1] += row_sum;
            for (std::size_t k = 2; k < block_.size(); ++k) m_.row_sums[block_[k].index - 1] += block_[k].value;
            block_.push_back({-closing, static_cast<float>(seq_e)});
        }
        if (const int seq_e = m_.sequence[e]; seq_e != 0) {
            const int n = static_cast<int>(block_.size());
            if (n > m_.counters->largest_block) m_.counters->largest_block = n;
            block_[0] = {seq_e * 1000 + id(r) + 1, static_cast<float>(n - 1)};
            block_[1] = {m_.label[e], static_cast<float>(el_[e].area)};
            write_all(m_.file, block_.data(), block_.size() * sizeof(Pair));
        }
    }

    // The sampled integral of cos(te) cos(tf) dAe dAf / (pi r^2) over e and f,
    // rays stopped by an element of a near surface not counting.
    struct Scratch {
        std::vector<SamplePoint> points, fine;
        std::vector<int> blockers, nearby;
        VisibleScratch visible;
    };

    // Integrated over e by its sample points. At each point the factor
    // towards f's polygon is taken in closed form: towards the whole polygon
    // when nothing may stand between e and f, towards the part of it that
    // the point sees past the blockers when they may (all of them polygons).
    // Otherwise (edge elements) it is the sum over the sampled rays towards
    // f that arrive, or the closed form when none of them is stopped. Pairs
    // of elements close to each other (sharing an edge or a corner) take the
    // finer point set on e, where the integrand varies most.
    double pair_factor(int e, int f, Scratch& sc) const {
        int nb = 0;
        double wb = 0;
        ElementSamplePoints(f, el_, nb, sc.points, wb);
        auto& blockers_ = sc.blockers;
        auto& nearby_ = sc.nearby;
        const auto& points_b_ = sc.points;
        const GlowfacElement& ee = el_[e];
        const GlowfacElement& ff = el_[f];
        const double rmax = std::fmax(ee.size_sq, ff.size_sq);
        blockers_.clear();
        const double v[3] = {ee.centre[0] - ff.centre[0], ee.centre[1] - ff.centre[1], ee.centre[2] - ff.centre[2]};
        const double radius_e = CornerRadius(ee), radius_f = CornerRadius(ff);
        const double reach = std::fmax(std::sqrt(rmax), std::fmax(radius_e, radius_f)) * (1 + 1e-9) + 1e-12;
        for (const int sn : near_) {
            nearby_.clear();
            // The tree's boxes around corners hold each element whole, and a
            // line meeting a box grown by reach + the element's extent
            // includes every element within reach of the segment.
            trees_[static_cast<std::size_t>(sn)]->near_line(ee.centre, v, reach, nearby_);
            for (const int g : nearby_)
                if (ElementNearLine(el_[g], ee, ff, rmax)) blockers_.push_back(g);
        }
        const bool close = dot3(v, v) < 4 * (radius_e + radius_f) * (radius_e + radius_f);
        const auto& points_a = close ? points_fine_ : points_a_;
        const int na = close ? na_fine_ : na_;
        const double wa = close ? wa_fine_ : wa_;
        const auto is_polygon = [&](int g) { return el_[g].corner_count == 3 || el_[g].corner_count == 4; };
        const bool polygon = is_polygon(f);
        double factor = 0;
        if (polygon && !blockers_.empty() && std::all_of(blockers_.begin(), blockers_.end(), is_polygon)) {
            // A blocker's shadow sweeps across the receiving polygon the
            // faster, as the sample point moves, the nearer the blocker stands
            // to the sample points: the integration runs over the element the
            // blockers keep farther from (A_e F_ef = A_f F_fe), so that the
            // pair gets the same factor whichever of the two comes first.
            if (is_polygon(e) && blockers_nearer_to(ee, ff, blockers_, el_)) {
                int nf = nb;
                double wf = wb;
                if (close) ElementSamplePointsN(ff, kFineSamples, nf, sc.fine, wf);
                const auto& points_f = close ? sc.fine : sc.points;
                for (int ib = 0; ib < nf; ++ib) {
                    const SamplePoint& b = points_f[static_cast<std::size_t>(ib)];
                    factor += wf * b.w * PointToVisiblePolygonFactor(b, ff.normal, ee, el_, blockers_, sc.visible);
                }
                return factor;
            }
            for (int ia = 0; ia < na; ++ia) {
                const SamplePoint& a = points_a[static_cast<std::size_t>(ia)];
                factor += wa * a.w * PointToVisiblePolygonFactor(a, ee.normal, ff, el_, blockers_, sc.visible);
            }
            return factor;
        }
        const double scale = wa * wb / std::numbers::pi;
        for (int ia = 0; ia < na; ++ia) {
            const SamplePoint& a = points_a[static_cast<std::size_t>(ia)];
            double sampled = 0;
            bool blocked_any = false;
            if (!polygon || !blockers_.empty()) {
                for (int ib = 0; ib < nb; ++ib) {
                    const SamplePoint& b = points_b_[static_cast<std::size_t>(ib)];
                    const double d[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
                    const double l2 = dot3(d, d);
                    if (!(l2 > 1e-20)) continue;
                    const double ce = dot3(ee.normal, d);
                    const double cf = -dot3(ff.normal, d);
                    if (ce <= 0 || cf <= 0) continue;
                    bool blocked = false;
                    for (const int g : blockers_)
                        if (g != e && g != f && RayBlockedByElement(el_[g], a, b, d, l2)) {
                            blocked = true;
                            break;
                        }
                    if (blocked)
                        blocked_any = true;
                    else
                        sampled += ce * cf * scale * b.w / (l2 * l2);
                }
            }
            if (polygon && !blocked_any)
                factor += wa * a.w * PointToPolygonFactor(a, ee.normal, ff);
            else
                factor += a.w * sampled;
        }
        return factor;
    }

    const CornerTree& tree(int s) {
        auto& t = trees_[static_cast<std::size_t>(s)];
        if (!t) t = std::make_unique<CornerTree>(el_, first(s), first(s + 1));
        return *t;
    }

    GlowfacModel& m_;
    const GlowfacSurfaceTable& s_;
    const GlowfacElement* el_;
    ProgressFn progress_;
    static constexpr int kFineSamples = 8;
    std::vector<SamplePoint> points_a_, points_fine_;
    int na_ = 0, na_fine_ = 0;
    double wa_ = 0, wa_fine_ = 0;
    std::vector<double> radius_;
    GlowfacSurfaceTable spheres_{};
    std::vector<Scratch> scratch_;
    std::vector<double> factors_;
    std::vector<Pair> block_;
    std::vector<char> seen_;
    std::vector<int> candidates_, near_;
    std::vector<std::unique_ptr<CornerTree>> trees_;
};

}  // namespace

int SamplesPerSideFor(int element_count) {
    if (element_count > 20000) return 1;
    if (element_count > 2000) return 2;
    if (element_count > 500) return 3;
    return 4;
}

void ComputeViewFactors(GlowfacModel& model, const GlowfacWorker& worker, ProgressFn progress) {
    check_model(model);
    const SurfaceRange range = surface_range(model, worker);
    samplesPerSide = SamplesPerSideFor(model.counters->element_count);
    Computation c(model, progress);
    for (std::int64_t r = range.first; r < range.end; r += range.step) c.surface(static_cast<int>(r));
}

}  // namespace glowfac
