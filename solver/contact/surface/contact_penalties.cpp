// Penalty factors of the contact entities: base factors from the stiffness
// of the elements met by each entity, the global factors that geometry,
// friction, other nonlinearity and dynamics lower, the recomputation after a
// rebuild of the pairing and the rescaling by penalty-reduction stages.
#include <algorithm>
#include <cmath>

#include "modeldb/model_readers.h"
#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/contact_state_file.h"
#include "solver/contact/surface/contact_walk.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/driver/report_units.h"

namespace solver::contact {

namespace {

S2sCommon& mc() { return S2S_COMMON; }

// The tangential penalty of a frictional pairing over its normal one. A
// sticking point holds by its multipliers; the penalty decides how far it
// slides until they settle. A tangential penalty below the normal one (a
// hundredth of it, as the global factors would otherwise leave it) lets a
// sticking point slide by most of every step's increment before the
// augmentation is accepted, so that friction never builds up to mu N; at
// ten times the normal penalty a stuck block's slip stays a small share of
// its own elastic displacement, and the augmentation settles in a few passes.
constexpr double kStickPenaltyRatio = 10.0;

// Stiffness measure that stands for an element whose routine left none.
constexpr double kMissingMeasure = 1.0e10;

// The entity's source size: segment length (kind 2) or triangle area (kind 8)
// of the first nodes of its contact element.
double source_size(const EntityRef& e) {
    if (e.nodes.size() < 2) return 0.0;
    const Vec3 a = node_position(e.nodes[0]), b = node_position(e.nodes[1]);
    const Vec3 ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    if (e.kind == MC_KIND_SEGMENT) return std::sqrt(dot3(ab, ab));
    if (e.kind != MC_KIND_FACE || e.nodes.size() < 3) return 0.0;
    const Vec3 c = node_position(e.nodes[2]);
    const Vec3 ac{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const Vec3 n{ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
    return 0.5 * std::sqrt(dot3(n, n));
}

// The square of the source size that divides a stiffness measure into a
// penalty: an entity whose overlap integrals carry the weight w (a triangle
// of a quadrilateral face, w = 1/2) takes w S^2, so that a penetration gives
// it the pressure of a whole triangle.
double penalty_size_squared(const EntityRef& e) {
    const double s = source_size(e);
    return s * s * mc().entity_weight(e.b);
}

bool connector_marked(std::int32_t element) {
    const auto& m = mc().MC_CONNECTOR_ELEM;
    return element >= 1 && element <= m.size() && m(element) == 1;
}

// Relative-thickness factor of a shell element: (t/L) for segments,
// (t/L)^1.5 for faces, never below 1e-6; 1 for an element marked as carrying
// a remote-mass face.
double shell_factor(std::int32_t element, std::int32_t kind) {
    if (connector_marked(element)) return 1.0;
    const auto& t = modeldb::MODEL_TABLES;
    double thickness = 0.0;
    if (element >= 1 && static_cast<std::size_t>(element) <= t.rc_set.size()) {
        const auto values = t.rc_values_of(t.rc_set[static_cast<std::size_t>(element - 1)]);
        if (!values.empty()) thickness = values[0];
    }
    const double L = mc().CHAR_LNTH;
    const double r = L != 0.0 ? thickness / L : 0.0;
    const double f = kind == MC_KIND_FACE ? std::pow(std::max(r, 0.0), 1.5) : r;
    return std::max(f, 1.0e-6);
}

// The element's translational stiffness measure; a zero measure (an element
// routine that leaves none) is replaced in the table by kMissingMeasure, so
// that the entity still gets a penalty.
double stiffness_measure(std::int32_t element) {
    auto& r = mc().MC_ELEM_RESULT;
    if (element < 1 || element > r.records()) return kMissingMeasure;
    if (r(1, element) == 0.0) r(1, element) = kMissingMeasure;
    if (r(2, element) == 0.0) r(2, element) = kMissingMeasure;
    return r(1, element);
}

void take_minimum(std::int32_t b, double value, S2sArray<double>& epsn, double ratio) {
    if (epsn(1, b) == 0.0 || epsn(1, b) > value) epsn(1, b) = value;
    epsn(2, b) = ratio * epsn(1, b);
}

double reduction(std::int32_t stage) { return stage > 0 ? std::pow(10.0, -stage) : 1.0; }

// Base penalty pair of one entity: the smallest stiffness measure of the
// elements it meets over its squared source size, shell elements weighted
// by their relative thickness; and its shell-entity mark.
void base_penalty(const EntityRef& e) {
    auto& c = mc();
    c.EPSN_BASE(1, e.b) = 0.0;
    c.EPSN_BASE(2, e.b) = 0.0;
    c.MC_SHELL_ENTITY(e.b) = 0;
    if (e.last_pair < e.first_pair) return;
    const double ratio = c.MC_EPSN_SCALE[1] / c.MC_EPSN_SCALE[0];
    const double s2 = penalty_size_squared(e);
    if (s2 <= 0.0) return;
    const std::int32_t source = c.MC_ENTITY(2, e.b);
    double v = stiffness_measure(source) / s2 * c.MC_EPSN_SCALE[0];
    if (std::abs(c.MC_ENTITY(4, e.b)) != 1) v *= shell_factor(source, e.kind);
    take_minimum(e.b, v, c.EPSN_BASE, ratio);
    for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) {
        const std::int32_t face = c.MC_PAIR_ID(1, m);
        if (face < 1 || face > c.NMC_FACE) continue;
        const std::int32_t target = c.MC_FACE(2, face);
        double w = stiffness_measure(target) / s2 * c.MC_EPSN_SCALE[0];
        if (c.MC_FACE(13, face) != 1) w *= shell_factor(target, e.kind);
        take_minimum(e.b, w, c.EPSN_BASE, ratio);
    }
    const std::int32_t last_face = c.MC_PAIR_ID(1, e.last_pair);
    const bool shell_target = last_face >= 1 && last_face <= c.NMC_FACE && c.MC_FACE(13, last_face) == 2;
    if (std::abs(c.MC_ENTITY(4, e.b)) == 2 || shell_target) {
        c.MC_SHELL_ENTITY(e.b) = 1;
        c.MC_SHELL_FLAG = -1;
    }
}

}  // namespace

void S2S_MC_ENTITY_EPSN(std::int32_t b) {
    auto& c = mc();
    if (c.EPSN_BASE.records() < c.NMC_ENTITY) c.EPSN_BASE.allocate(c.NMC_ENTITY, 2);
    if (c.MC_SHELL_ENTITY.records() < c.NMC_ENTITY) c.MC_SHELL_ENTITY.allocate(c.NMC_ENTITY, 1);
    base_penalty(entity_ref(b, 1));
}

void S2S_MC_EPSN(std::int32_t ITURN) {
    auto& c = mc();
    if (ITURN != 1) {
        // Base pass.
        c.EPSN_BASE.allocate(c.NMC_ENTITY, 2);
        c.MC_SHELL_ENTITY.allocate(c.NMC_ENTITY, 1);
        EntityWalk walk;
        EntityRef e;
        while (walk.next(e)) base_penalty(e);
        return;
    }
    // Scaling pass.
    const double ratio_geometry = c.CHAR_LNTH != 0.0 ? c.DIST_MAX / c.CHAR_LNTH : 0.0;
    if (ratio_geometry > 5.0) {
        c.FACTOR_MC = std::min(100.0, c.FACTOR_MC);
        c.FACTOR2_MC = std::min(1.0, c.FACTOR2_MC);
    }
    driver::trace("S2S_MC_EPSN(ITURN=1): RATIO_GEOMETRY", ratio_geometry);
    double largest = std::max(c.DX2, c.DY2), smallest = std::min(c.DX2, c.DY2);
    if (c.PLANE_MODEL != 1) {
        largest = std::max(largest, c.DZ2);
        smallest = std::min(smallest, c.DZ2);
    }
    const double aspect = smallest > 0.0 ? largest / smallest : 0.0;
    if (aspect > 10.0) {
        c.FACTOR_MC = std::min(100.0, c.FACTOR_MC);
        c.FACTOR2_MC = std::min(1.0, c.FACTOR2_MC);
        if (aspect > 20.0) {
            c.FACTOR_MC = std::min(10.0, c.FACTOR_MC);
            c.FACTOR2_MC = std::min(0.1, c.FACTOR2_MC);
        }
    }
    driver::trace("S2S_MC_EPSN(ITURN=1): AVG_ASPECT_RATIO", aspect);
    const bool friction = c.has_friction();
    if (friction) {
        c.FACTOR_MC = std::min(10.0, c.FACTOR_MC);
        c.FACTOR2_MC = std::min(0.1, c.FACTOR2_MC);
    }
    if (run::other_nonlinearity()) {
        c.FACTOR_MC = std::min(1.0, c.FACTOR_MC);
        c.FACTOR2_MC = std::min(0.01, c.FACTOR2_MC);
        c.ITER_RMC = friction ? 32 : 16;
        c.TOL_R = std::max(static_cast<double>(0.005f), c.TOL_R);
        c.TOL_T = std::max(static_cast<double>(0.05f), c.TOL_T);
    }
    if (run::dynamic()) {
        c.FACTOR_MC = std::min(1.0, c.FACTOR_MC);
        c.FACTOR2_MC = std::min(0.01, c.FACTOR2_MC);
    }
    if (friction) c.FACTOR2_MC = kStickPenaltyRatio * c.FACTOR_MC;
    driver::trace("*****S2S_MC_EPSN(ITURN=1)*****:FACTOR_MC FACTOR2_MC", c.FACTOR_MC, c.FACTOR2_MC);
    c.EPSN.allocate(c.NMC_ENTITY, 2);
    double a = c.FACTOR_MC, b = c.FACTOR2_MC;
    if (friction) {
        a /= 30.0;
        b /= 30.0;
    }
    const double reduce = reduction(c.IEPSN_RMC);
    driver::trace("S2S_MC_EPSN: REDUCE_FAC", reduce);
    a = a * reduce / c.MC_EPSN_SCALE[0];
    b = reduce * b / c.MC_EPSN_SCALE[1];
    EntityWalk walk;
    EntityRef e;
    while (walk.next(e)) {
        if (e.last_pair < e.first_pair) continue;
        double x = a, y = b;
        if (c.MC_SHELL_ENTITY.size() >= e.b && c.MC_SHELL_ENTITY(e.b) == 1) {
            x = c.MC_EPSN_SCALE[0] * a / c.FACTOR_MC;
            y = c.MC_EPSN_SCALE[1] * b / c.FACTOR2_MC;
        }
        c.EPSN(1, e.b) = x * c.EPSN_BASE(1, e.b);
        c.EPSN(2, e.b) = y * c.EPSN_BASE(2, e.b);
        driver::trace("S2S_MC_EPSN: IMC EPSN(1,) ", e.b, c.EPSN(1, e.b));
    }
    write_state_file_header();
}

void LD_S2SMC_EPSN() {
    auto& c = mc();
    double n = c.FACTOR_MC, t = c.FACTOR2_MC;
    if (c.has_friction()) {
        n /= 30.0;
        t /= 30.0;
    }
    const double reduce = reduction(c.IEPSN_RMC);
    driver::trace("LD_S2SMC_EPSN: REDUCE_FAC", reduce);
    n *= reduce;
    t *= reduce;
    const double reduce2 = reduction(c.iepsn_reduce2mc);
    driver::trace("LD_S2SMC_EPSN: REDUCE_FAC2", reduce2);
    t *= reduce2;
    c.EPSN.allocate(c.NMC_ENTITY, 2);
    const double ratio = t / n;
    EntityWalk walk;
    EntityRef e;
    while (walk.next(e)) {
        if (e.last_pair < e.first_pair) continue;
        const double s2 = penalty_size_squared(e);
        if (s2 <= 0.0) continue;
        const std::int32_t source = c.MC_ENTITY(2, e.b);
        const std::int32_t g = std::abs(c.MC_ENTITY(4, e.b));
        const double source_factor = shell_factor(source, e.kind);
        double h = n * stiffness_measure(source) / s2;
        if (g != 1) h *= source_factor;
        take_minimum(e.b, h, c.EPSN, ratio);
        for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) {
            const std::int32_t face = c.MC_PAIR_ID(1, m);
            if (face < 1 || face > c.NMC_FACE) continue;
            const std::int32_t target = c.MC_FACE(2, face);
            const std::int32_t k = c.MC_FACE(13, face);
            double w = n * stiffness_measure(target) / s2;
            if (k == 1 && g == 2 && m == e.first_pair) c.EPSN(1, e.b) /= source_factor;
            if (k != 1) {
                const double target_factor = shell_factor(target, e.kind);
                if (g == 1 && k == 2) w /= target_factor;
                else w *= target_factor;
            }
            take_minimum(e.b, w, c.EPSN, ratio);
        }
        if (c.MC_SHELL_ENTITY.size() >= e.b && c.MC_SHELL_ENTITY(e.b) == 1) {
            c.EPSN(1, e.b) = c.MC_EPSN_SCALE[0] * c.EPSN(1, e.b) / c.FACTOR_MC;
            c.EPSN(2, e.b) = c.MC_EPSN_SCALE[1] * c.EPSN(2, e.b) / c.FACTOR2_MC;
        }
    }
}

void SCALE_EPSN(std::int32_t mode) {
    auto& c = mc();
    c.EPSN_PREV.v = c.EPSN.v;
    c.EPSN_PREV.width = 2;
    double normal = 0.1, tangential = 0.1;
    if (mode == 1) normal = tangential = 10.0;
    else if (mode == 2) normal = 1.0;
    else if (mode == 3) {
        normal = 1.0;
        tangential = 10.0;
    }
    for (std::int64_t b = 1; b <= c.EPSN.records(); ++b) {
        c.EPSN(1, b) *= normal;
        c.EPSN(2, b) *= tangential;
    }
}

} // namespace solver::contact
