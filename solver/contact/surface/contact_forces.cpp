// Gap and slip of every contact point from the current displacements, the
// augmented-multiplier pressures and frictional tractions, and the contact
// forces they put into the load vector.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/contact_setup.h"
#include "solver/contact/surface/contact_walk.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/driver/report_units.h"

namespace solver::contact {

namespace {

S2sCommon& mc() { return S2S_COMMON; }

// sum_k w(k, j) x_k over the item's nodes.
Vec3 weighted(const S2sArray<double>& w, std::int64_t pair, std::int32_t j, const std::vector<Vec3>& x) {
    Vec3 s{};
    for (std::size_t k = 0; k < x.size() && k < MC_MAX_ITEM_NODES; ++k) {
        const double wk = w(mc_weight_word(j, static_cast<std::int32_t>(k) + 1), pair);
        for (int i = 0; i < 3; ++i) s[static_cast<std::size_t>(i)] += wk * x[k][static_cast<std::size_t>(i)];
    }
    return s;
}

double weight_sum(const S2sArray<double>& w, std::int64_t pair, std::int32_t j, std::size_t nodes) {
    double s = 0.0;
    for (std::size_t k = 0; k < nodes && k < MC_MAX_ITEM_NODES; ++k) s += w(mc_weight_word(j, static_cast<std::int32_t>(k) + 1), pair);
    return s;
}

std::vector<Vec3> gather(const std::vector<std::int32_t>& nodes, std::span<const double> u) {
    std::vector<Vec3> out(nodes.size());
    for (std::size_t k = 0; k < nodes.size(); ++k) out[k] = node_displacement(nodes[k], u);
    return out;
}

std::vector<Vec3> positions(const std::vector<std::int32_t>& nodes, const std::vector<Vec3>& u) {
    std::vector<Vec3> out(nodes.size());
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const Vec3 x = node_position(nodes[k]);
        for (int i = 0; i < 3; ++i) out[k][static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)] + u[k][static_cast<std::size_t>(i)];
    }
    return out;
}

std::vector<Vec3> difference(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
    std::vector<Vec3> d(a.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        for (int i = 0; i < 3; ++i) d[k][static_cast<std::size_t>(i)] = a[k][static_cast<std::size_t>(i)] - b[k][static_cast<std::size_t>(i)];
    return d;
}

// Start-of-step normal of the contact node (zero when the copy is absent).
Vec3 start_normal(std::int32_t node) {
    const auto& c = mc();
    const std::int32_t v = node >= 1 && node <= c.MC_NODE_INDEX.size() ? c.MC_NODE_INDEX(node) : 0;
    if (v < 1 || v > c.MC_NODE_NORMAL0.records()) return {};
    return {c.MC_NODE_NORMAL0(1, v), c.MC_NODE_NORMAL0(2, v), c.MC_NODE_NORMAL0(3, v)};
}

}  // namespace

void LD_S2SMC_UPDATE() {
    auto& c = mc();
    const bool geo = c.ICUR_GEO == 1;
    const bool first = first_formation_of_run();
    const auto u = run::total_displacements();
    const auto u0 = run::converged_displacements();
    EntityWalk walk;
    EntityRef e;
    while (walk.next(e)) {
        if (e.last_pair < e.first_pair) continue;
        const auto us = gather(e.nodes, u);
        const auto xs = geo ? positions(e.nodes, us) : std::vector<Vec3>{};
        const auto dus = e.frictional ? difference(us, gather(e.nodes, u0)) : std::vector<Vec3>{};
        for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) {
            const auto tnodes = target_item_nodes(m);
            const auto ut = gather(tnodes, u);
            const auto xt = geo ? positions(tnodes, ut) : std::vector<Vec3>{};
            const auto dut = e.frictional ? difference(ut, gather(tnodes, u0)) : std::vector<Vec3>{};
            for (std::int32_t j = 1; j <= 6; ++j) c.MC_GAP(j, m) = 0.0;
            if (e.frictional || first)
                for (std::int32_t i = 1; i <= 18; ++i) c.MC_SLIP(i, m) = 0.0;
            for (std::int32_t j = 1; j <= e.n_p; ++j) {
                const Vec3 ws = weighted(c.MC_SRC_WEIGHT, m, j, us);
                const Vec3 wt = weighted(c.MC_TGT_WEIGHT, m, j, ut);
                Vec3 d{ws[0] - wt[0], ws[1] - wt[1], ws[2] - wt[2]};
                const std::int32_t node = e.nodes[static_cast<std::size_t>(point_local_node(e.kind, e.sub, j) - 1)];
                const Vec3 n = point_normal(e.b, node);
                if (!geo) {
                    for (int i = 0; i < 3; ++i)
                        d[static_cast<std::size_t>(i)] += -c.MC_SRC_DISP0(3 * (j - 1) + i + 1, m) + c.MC_TGT_DISP0(3 * (j - 1) + i + 1, m);
                    c.MC_GAP(j, m) = dot3(d, n) + c.MC_GAP_REF(j, m);
                } else {
                    const Vec3 ps = weighted(c.MC_SRC_WEIGHT, m, j, xs);
                    const Vec3 pt = weighted(c.MC_TGT_WEIGHT, m, j, xt);
                    const Vec3 rel{ps[0] - pt[0], ps[1] - pt[1], ps[2] - pt[2]};
                    const double src_sum = weight_sum(c.MC_SRC_WEIGHT, m, j, e.nodes.size());
                    const double tgt_sum = weight_sum(c.MC_TGT_WEIGHT, m, j, tnodes.size());
                    const double s1 = src_sum * c.MC_GAP_OFFSET(m);
                    const double s2 = src_sum * c.MC_SHELL_OFFSETS(1, m);
                    const double s3 = tgt_sum * c.MC_SHELL_OFFSETS(2, m);
                    c.MC_GAP(j, m) = dot3(rel, n) + s2 + s3 - s1;
                }
                if (e.frictional) {
                    const Vec3 a = weighted(c.MC_SRC_WEIGHT, m, j, dus);
                    const Vec3 b = weighted(c.MC_TGT_WEIGHT, m, j, dut);
                    const Vec3 delta{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
                    // The slip since the step began, tangent to the step's
                    // starting normal, and what the point kept from earlier
                    // steps while sticking.
                    const Vec3 n0 = start_normal(node);
                    Vec3 kept{};
                    if (m <= c.MC_SLIP_CARRY.records())
                        for (int i = 0; i < 3; ++i) kept[static_cast<std::size_t>(i)] = c.MC_SLIP_CARRY(3 * (j - 1) + i + 1, m);
                    const double dn = dot3(delta, n0), kn = dot3(kept, n0);
                    for (int i = 0; i < 3; ++i) {
                        const auto ui = static_cast<std::size_t>(i);
                        c.MC_SLIP(3 * (j - 1) + i + 1, m) = delta[ui] - dn * n0[ui] + kept[ui] - kn * n0[ui];
                    }
                } else if (first) {
                    const double dn = dot3(d, n);
                    for (int i = 0; i < 3; ++i) c.MC_SLIP(3 * (j - 1) + i + 1, m) = d[static_cast<std::size_t>(i)] - dn * n[static_cast<std::size_t>(i)];
                }
                if (geo) {
                    c.MC_GAP_REF(j, m) = c.MC_GAP(j, m);
                    for (int i = 0; i < 3; ++i) {
                        c.MC_SRC_DISP0(3 * (j - 1) + i + 1, m) = ws[static_cast<std::size_t>(i)];
                        c.MC_TGT_DISP0(3 * (j - 1) + i + 1, m) = wt[static_cast<std::size_t>(i)];
                    }
                }
            }
        }
    }
}

namespace {

// Entity b's point j in the pass-release marks (sized for the entities on first use).
std::size_t release_index(std::int32_t b, std::int32_t j) {
    auto& c = mc();
    const auto size = static_cast<std::size_t>(MC_MAX_POINTS * std::max(c.NMC_ENTITY, b));
    if (c.MC_PASS_RELEASED.size() < size) c.MC_PASS_RELEASED.resize(size, 0);
    if (c.MC_PASS_RELEASE_TRIAL.size() < 3 * size) c.MC_PASS_RELEASE_TRIAL.resize(3 * size, 0.0);
    if (c.MC_PASS_HELD.size() < size) c.MC_PASS_HELD.resize(size, 0);
    if (c.MC_PASS_LAST_TRIAL.size() < 3 * size) c.MC_PASS_LAST_TRIAL.resize(3 * size, 0.0);
    if (c.MC_PASS_FLIPS.size() < size) c.MC_PASS_FLIPS.resize(size, 0);
    if (c.MC_PASS_TWO_SIDED.size() < size) c.MC_PASS_TWO_SIDED.resize(size, 0);
    return static_cast<std::size_t>(MC_MAX_POINTS * (b - 1) + j - 1);
}

void mark_released(std::int32_t b, std::int32_t j, const Vec3& tau) {
    auto& c = mc();
    const std::size_t at = release_index(b, j);
    c.MC_PASS_RELEASED[at] = 1;
    for (std::size_t i = 0; i < 3; ++i) c.MC_PASS_RELEASE_TRIAL[3 * at + i] = tau[i];
}

Vec3 release_trial(std::int32_t b, std::int32_t j) {
    const auto& stored = mc().MC_PASS_RELEASE_TRIAL;
    const std::size_t at = 3 * release_index(b, j);
    return {stored[at], stored[at + 1], stored[at + 2]};
}

// The direction a point that slides in the iteration (at `slide`) slides
// along, its trial traction `tau` of size `trial` given: the trial's,
// unless the point was released in the pass and the trial does not pass
// the limit, or the formation is the step's first (made again with the
// points sliding, `moved` false): then that of the trial it was released
// with. At the step's start the trial is only the last step's traction,
// which a point that slid then holds at its limit along that step's slide.
// A line search's trial keeps the recorded release as it was.
Vec3 slide_direction(std::int32_t b, std::int32_t j, const Vec3& tau, double trial, double slide, bool moved,
                     bool search_trial) {
    const Vec3 own = trial > 0.0 ? Vec3{tau[0] / trial, tau[1] / trial, tau[2] / trial} : Vec3{};
    if (!pass_released(b, j)) return own;
    if (moved && trial > slide && trial > 0.0) {
        if (!search_trial) mark_released(b, j, tau);
        return own;
    }
    const Vec3 kept = release_trial(b, j);
    const double size = std::sqrt(dot3(kept, kept));
    return size > 0.0 ? Vec3{kept[0] / size, kept[1] / size, kept[2] / size} : own;
}

}  // namespace

bool pass_released(std::int32_t b, std::int32_t j) {
    if (b < 1 || j < 1 || j > MC_MAX_POINTS) return false;
    return mc().MC_PASS_RELEASED[release_index(b, j)] != 0;
}

bool pass_held(std::int32_t b, std::int32_t j) {
    if (b < 1 || j < 1 || j > MC_MAX_POINTS) return false;
    return mc().MC_PASS_HELD[release_index(b, j)] != 0;
}

double release_trial_size(std::int32_t b, std::int32_t j) {
    if (!pass_released(b, j)) return 0.0;
    const Vec3 t = release_trial(b, j);
    return std::sqrt(dot3(t, t));
}

namespace {

// The factor of the iteration's friction limits on entity b's source
// surface (MC_LIMIT_SCALE; 1 before it is set).
double friction_limit_scale(std::int32_t b) {
    const auto& c = mc();
    if (b < 1 || b > c.NMC_ENTITY) return 1.0;
    const auto surface = static_cast<std::size_t>(std::max(c.MC_ENTITY(1, b), 0));
    return surface < c.MC_LIMIT_SCALE.size() ? c.MC_LIMIT_SCALE[surface] : 1.0;
}

// The friction limit of point j of entity b's `pair` in this iteration: mu
// times its normal multiplier, raised by the surface's MC_LIMIT_SCALE. In a
// dynamic run mu times the pressure it now carries: the normal force swings
// from step to step as the bodies ring against each other, the multipliers
// lag it, and a block sliding to rest under Newmark decelerated at 0.95 of
// mu N (its supports carrying 0.95 mu N while the contact table printed mu
// N, the pass accepted within its tolerance on the multipliers); the larger
// of the two carried up to 1.016 mu N in steps where the pressure fell.
double iteration_friction_limit(std::int32_t b, std::int64_t pair, std::int32_t j) {
    const auto& c = mc();
    if (run::dynamic()) return c.MC_MU(pair) * c.MC_PRESSURE(j, pair);
    return c.MC_MU(pair) * c.MC_LAMBDA(j, pair) * friction_limit_scale(b);
}

}  // namespace

double iteration_slide_force(std::int32_t b, std::int64_t pair, std::int32_t j, double trial, bool release) {
    auto& c = mc();
    const double limit = iteration_friction_limit(b, pair, j);
    // A point held in the pass (its slide turned) sticks.
    if (pass_held(b, j)) return -1.0;
    // A point the augmentation found sliding slides while its trial traction
    // reaches the limit; one whose trial falls inside it (its slip turning:
    // the last slide's traction and the slip since then point apart) holds
    // with that trial. At the step's start the trial is the multiplier
    // itself, at the limit but for rounding: the point slides on. With line
    // searches too: with friction they take every correction whole (while
    // they shortened the corrections, this rule let passes settle on states
    // whose friction fell to 0.6 to 0.8 of mu N while the block slid).
    if (c.MC_SLIP_STATE(j, pair) == 1)
        return limit > 0.0 && trial < (1.0 - 1e-6) * limit ? -1.0 : limit;
    // Held to the last step's sticking state through the step's first pass,
    // a point would hold the bodies against the whole of the step's slide:
    // a block pulled by its own height in one step is then sheared through,
    // tips over its front edge and loses the contact. Later passes start
    // from multipliers augmented on the step's slide, and the augmentation
    // alone decides there (releasing in them too leaves iterations that
    // never settle). A point without a normal multiplier yet (closing in
    // the pass) has no limit to slide at: it sticks until the augmentation
    // gives it one.
    if (b < 1 || j < 1 || j > MC_MAX_POINTS) return -1.0;
    const std::size_t at = release_index(b, j);
    if (release && c.KCON == 1 && limit > 0.0 && trial > limit) c.MC_PASS_RELEASED[at] = 1;
    return c.MC_PASS_RELEASED[at] != 0 ? limit : -1.0;
}

namespace {

// Clears the marks of the points held in the pass and their last trials.
void clear_pass_holds() {
    auto& c = mc();
    std::fill(c.MC_PASS_HELD.begin(), c.MC_PASS_HELD.end(), std::uint8_t{0});
    std::fill(c.MC_PASS_LAST_TRIAL.begin(), c.MC_PASS_LAST_TRIAL.end(), 0.0);
}

}  // namespace

void clear_pass_contact_flips() {
    auto& c = mc();
    std::fill(c.MC_PASS_FLIPS.begin(), c.MC_PASS_FLIPS.end(), std::uint8_t{0});
    std::fill(c.MC_PASS_TWO_SIDED.begin(), c.MC_PASS_TWO_SIDED.end(), std::uint8_t{0});
}

void clear_pass_releases() {
    auto& c = mc();
    std::fill(c.MC_PASS_RELEASED.begin(), c.MC_PASS_RELEASED.end(), std::uint8_t{0});
    std::fill(c.MC_PASS_RELEASE_TRIAL.begin(), c.MC_PASS_RELEASE_TRIAL.end(), 0.0);
    clear_pass_holds();
}

namespace {

// Marks point j of entity b held for the rest of the pass when it slides
// (by the augmentation or a release) and its trial traction `tau` has
// turned against the one of the pass's last iteration; records `tau` as
// the last iteration's. Not against the slide of the last augmentation: a
// pull turned back in a step turns every point at once. Nor where the
// trial is more than kFarPastLimit times the point's friction limit
// `limit`: such a point slides far, and held it would carry its whole
// trial traction (a block of one 20-node solid pulled by a tenth of its
// length in a step turned a point some 3700 times its limit, and the
// stiffness lost its positive diagonal); the points that turn about their
// sticking range do so within a few hundred. With line searches too (as
// for the sliding points inside their limit, iteration_slide_force).
void hold_turning_point(std::int32_t b, std::int32_t j, bool sliding, const Vec3& tau, double limit) {
    constexpr double kFarPastLimit = 1000.0;
    if (b < 1 || j < 1 || j > MC_MAX_POINTS) return;
    auto& c = mc();
    const std::size_t at = release_index(b, j);
    const Vec3 last{c.MC_PASS_LAST_TRIAL[3 * at], c.MC_PASS_LAST_TRIAL[3 * at + 1], c.MC_PASS_LAST_TRIAL[3 * at + 2]};
    if (sliding && dot3(tau, last) < 0.0 && dot3(tau, tau) <= kFarPastLimit * kFarPastLimit * limit * limit)
        c.MC_PASS_HELD[at] = 1;
    for (std::size_t i = 0; i < 3; ++i) c.MC_PASS_LAST_TRIAL[3 * at + i] = tau[i];
}

// A model without friction: the run's first formation holds every point
// that closes there in its tangent (the stiffness would otherwise be
// singular along the faces of a body that only the contact holds), with
// the base tangential penalty. Where the step's first solution then drags
// the bodies along each other, that hold carries forces a frictionless
// contact cannot: a block pulled by twice its length in the first step
// shears through and drags the body beneath it along, whose elements the
// iterations turn inside out. True, with those points marked released,
// when some point's hold carries more than far_past_limit times its normal
// force; the solution is then made again without the hold at the points
// released.
bool first_solution_drags_frictionless(double far_past_limit) {
    auto& c = mc();
    if (run::global_step() != 1 || c.KCON_STEP_FORMATION != 0 || run::restarted()) return false;
    // The update gives a point without friction its tangential slip in the
    // run's first formation only: the pass count goes back to that
    // formation's for it.
    const auto kcon = c.KCON;
    c.KCON = 0;
    LD_S2SMC_UPDATE();
    c.KCON = kcon;
    const bool interference_open = CONTACT_SETUP.INTERF_SEEN != 0 && CONTACT_SETUP.INTERF_NO_STIFF != 0;
    struct Held {
        std::int32_t b, j;
        Vec3 tau;
        double pressure;
    };
    std::vector<Held> held;
    double largest = 0.0;
    EntityWalk walk;
    EntityRef e;
    while (walk.next(e)) {
        if (e.last_pair < e.first_pair) continue;
        for (std::int32_t j = 1; j <= e.n_p; ++j) {
            // Held in the first formation: closed at its reference gap.
            if (!(entity_point_sum(e, c.MC_GAP_REF, j) >= 0.0) || interference_open || pass_released(e.b, j)) continue;
            const double pressure = std::max(c.EPSN_BASE(1, e.b) * entity_point_sum(e, c.MC_GAP, j), 0.0);
            const Vec3 slip = entity_point_slip(e, j);
            const double et = c.EPSN_BASE(2, e.b);
            held.push_back({e.b, j, Vec3{et * slip[0], et * slip[1], et * slip[2]}, pressure});
            largest = std::max(largest, pressure);
        }
    }
    // A point the solution opens is measured against a hundredth of the
    // largest pressure (a hold of nearly nothing there is no drag).
    bool far = false;
    for (const Held& h : held)
        far = far || std::sqrt(dot3(h.tau, h.tau)) > far_past_limit * std::max(h.pressure, 0.01 * largest);
    if (far)
        for (const Held& h : held) mark_released(h.b, h.j, h.tau);
    return far;
}

}  // namespace

bool s2s_first_solution_slides() {
    auto& c = mc();
    constexpr double kFarPastLimit = 2.0;
    if (run::dynamic() || c.ICUR_GEO != 0) return false;
    if (!c.has_friction()) return first_solution_drags_frictionless(kFarPastLimit);
    // Under loads alone no prescribed motion drags the bodies along each
    // other: a solution holding the points in their tangents is the right
    // start, and the iterations let them slide. Made again with the points
    // far past their limits sliding, nothing held a block whose friction
    // limit is small (mu 0.05 to 0.1, the pressing pushing the face's edges
    // outwards past it) against a push below mu N, and its solution ran off.
    if (run::force_driven()) return false;
    // A sticking point pulled past its limit by less than the limit again
    // is let slide by the iterations of the first pass (iteration_slide_force);
    // one pulled further holds the bodies against a slide the elements may
    // not survive, and the solution is made again. So does a point that slid
    // at the end of the last step, pulled far across that slide: across it
    // the point holds with nearly the stick stiffness (a block pressed by a
    // pressure slides outwards at its edges while pressed).
    LD_S2SMC_UPDATE();
    // The penalties the solution was made with: the base ones in the run's
    // first formation.
    const bool base = c.KCON_STEP_FORMATION == 0 && run::global_step() == 1;
    const auto& eps = base ? c.EPSN_BASE : c.EPSN;
    struct Past {
        std::int32_t b, j;
        Vec3 tau;
    };
    std::vector<Past> past;
    bool far = false;
    each_frictional_point([&](const EntityRef& e, std::int32_t j) {
        const std::int64_t m0 = e.first_pair;
        // The points that the solution held in their tangent: sticking, or
        // sliding with a normal multiplier (the direction of a slide may
        // turn).
        const std::int32_t state = c.MC_SLIP_STATE(j, m0);
        const double lambda = c.MC_LAMBDA(j, m0);
        if (state < 0 || (state == 1 && lambda <= 0.0) || pass_released(e.b, j)) return;
        // The normal force the point slides with: its multiplier, or where
        // the contact closes (none yet) the solution's own pressure, none
        // where the solution opens it. A point closed at the start of the
        // step keeps its multiplier whatever the solution's gap: the
        // solution may have lifted it only by tipping the body over the
        // points that held it.
        const double pressure = entity_point_normal_trial(e, j, eps(1, e.b));
        const double limit = c.MC_MU(m0) * (lambda > 0.0 ? lambda : std::max(pressure, 0.0));
        const Vec3 tau = entity_point_trial(e, j, eps(2, e.b));
        const double size = std::sqrt(dot3(tau, tau));
        if (!(size > limit)) return;
        far = far || size > kFarPastLimit * limit;
        // Only the points pulled far past their limit: one pulled past it by
        // less is let slide by the iterations, and releasing every point past
        // its limit could leave nothing holding a body (a block pressed and
        // pushed below mu N at once with mu 0.1: the pressing pushes its edges
        // outwards past a limit that small, and made again with all of them
        // sliding its solution ran off by some 1e9).
        if (size > kFarPastLimit * limit) past.push_back({e.b, j, tau});
    });
    // Made again, every point pulled far past its limit slides, along the
    // solution's trial traction.
    if (far)
        for (const Past& p : past) mark_released(p.b, p.j, p.tau);
    return far;
}

namespace {

// Sets MC_LIMIT_SCALE for the iteration: per source surface with friction,
// the normal force its points now carry (their multipliers plus the
// penalty's share of their gaps, as the pressures below) over that of
// their multipliers, where that is more; 1 elsewhere, and everywhere when
// `measure` is false. Measured only in a step's first pass of a static
// run that loads alone drive: after an augmentation the multipliers count
// the pass's penetrations once more (the pressures of a later pass's first
// iteration are up to twice the multipliers with no load added), and in a
// step whose motion is prescribed the first solution drives the bodies into
// each other where it drags them (ten and more times the multipliers).
void scale_friction_limits(bool measure) {
    auto& c = mc();
    std::int32_t surfaces = 0;
    for (std::int32_t b = 1; b <= c.NMC_ENTITY; ++b) surfaces = std::max(surfaces, c.MC_ENTITY(1, b));
    c.MC_LIMIT_SCALE.assign(static_cast<std::size_t>(surfaces) + 1, 1.0);
    if (!measure) return;
    std::vector<double> carried(c.MC_LIMIT_SCALE.size(), 0.0), held(c.MC_LIMIT_SCALE.size(), 0.0);
    EntityWalk walk;
    EntityRef e;
    while (walk.next(e)) {
        if (e.last_pair < e.first_pair || !e.frictional) continue;
        const auto surface = static_cast<std::size_t>(std::max(c.MC_ENTITY(1, e.b), 0));
        for (std::int32_t j = 1; j <= e.n_p; ++j) {
            const double w = entity_point_weight(e, j);
            carried[surface] += w * std::max(entity_point_normal_trial(e, j, c.EPSN(1, e.b)), 0.0);
            held[surface] += w * std::max(c.MC_LAMBDA(j, e.first_pair), 0.0);
        }
    }
    for (std::size_t s = 0; s < held.size(); ++s)
        if (held[s] > 0.0 && carried[s] > held[s]) c.MC_LIMIT_SCALE[s] = carried[s] / held[s];
}

// The normal pressure of point j of entity b (with friction) in an
// iteration that moves the gaps, from its trial pressure `trial` (its
// multiplier plus the penalty's share of its gap), `p` the one-sided one
// (0 where the trial pulls) and `was` its state in the last iteration. The
// points under the edges of a tall block that friction tips were thrown
// open and shut by iteration after iteration, the correction the same each
// time, and the pass ran out of iterations: once such a point has opened or
// closed kFlipsBeforeHold times and the pass has run kIterationsBeforeHold
// iterations, the pass holds it closed as a two-sided spring (its pressure
// the trial's, pulling where the gap opens) until the pass ends, so that
// the iterations settle. A pass is not accepted while such a point pulls
// (S2S_MC_CHK_CONSTRN), and the augmentation takes no pull into its
// multiplier, so the contact that ends a step pushes at every point. Passes
// that settle sooner are not changed. A line search's trial reads the
// holds and counts nothing.
double two_sided_pressure(std::int32_t b, std::int32_t j, std::int32_t was, double trial, double p,
                          bool search_trial) {
    constexpr std::uint8_t kFlipsBeforeHold = 4;
    constexpr std::int32_t kIterationsBeforeHold = 12;
    if (b < 1 || j < 1 || j > MC_MAX_POINTS) return p;
    auto& c = mc();
    const std::size_t at = release_index(b, j);
    // Closed, a point at a gap of exactly 0 pulls by the least amount.
    const auto held_closed = [&] {
        return trial > 0.0 ? trial : std::min(trial, -std::numeric_limits<double>::denorm_min());
    };
    if (c.MC_PASS_TWO_SIDED[at] != 0) return held_closed();
    if (search_trial || (was == 1) == (p != 0.0)) return p;
    if (was == 1 && c.MC_PASS_FLIPS[at] >= kFlipsBeforeHold && run::iteration() >= kIterationsBeforeHold) {
        c.MC_PASS_TWO_SIDED[at] = 1;
        return held_closed();
    }
    if (c.MC_PASS_FLIPS[at] < 255) ++c.MC_PASS_FLIPS[at];
    return p;
}

}  // namespace

void LD_S2SMC_AUG_MULT(bool gaps_move, bool search_trial) {
    auto& c = mc();
    auto& rs = S2S_RUN_STATE;
    // A line search's trial takes the pressures and tractions at its gaps
    // and slips for its residual; the points' states, their changes and
    // releases are those of the iteration's accepted state, so that the
    // accepted evaluation counts its changes against the last iteration
    // (against the last trial, close by, it saw none and the pass ended
    // early, the contact forces far from settled).
    const auto kept = std::tuple{c.NMC_PRV, c.NMC_CUR, c.RCHANGE, c.RCLOSE};
    // The turns of a step are its own: its first formation starts without.
    if (!gaps_move) clear_pass_holds();
    const bool first_iteration = run::global_step() == 1 && c.KCON == 1 && run::iteration() == 1;
    c.NMC_PRV = first_iteration ? rs.NMC0 : c.NMC_CUR;
    c.NMC_CUR = 0;
    c.RCHANGE = 0.0;
    std::int64_t changed = 0, points = 0;
    const bool count_friction_change = c.KCON > 1 && run::iteration() == 1 && rs.FRIC_CHANGED != 0;
    // The friction limits' factors: measured at the first iteration of a
    // step's first pass and kept through that pass (measured anew at every
    // iteration, they followed the small rocking of a block of 10-node
    // solids sliding at its limit against a spring, and the iterations never
    // settled); 1 elsewhere.
    if (!search_trial && (run::iteration() <= 1 || c.KCON != 1))
        scale_friction_limits(gaps_move && !first_iteration && c.KCON == 1 && run::force_driven());
    EntityWalk walk;
    EntityRef e;
    while (walk.next(e)) {
        if (e.last_pair < e.first_pair) continue;
        for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) {
            for (std::int32_t j = 1; j <= 6; ++j) c.MC_PRESSURE(j, m) = 0.0;
            if (first_iteration) {
                for (std::int32_t j = 1; j <= 6; ++j) c.MC_LAMBDA(j, m) = 0.0;
                if (e.frictional)
                    for (std::int32_t i = 1; i <= 18; ++i) c.MC_LAMBDA_T(i, m) = 0.0;
            }
        }
        // Each point once for the entity: its gap over all the pairs, the
        // multipliers and states as every pair holds them.
        const std::int64_t m0 = e.first_pair;
        for (std::int32_t j = 1; j <= e.n_p; ++j) {
            ++points;
            const double trial = entity_point_normal_trial(e, j, gaps_move ? c.EPSN(1, e.b) : 0.0);
            const std::int32_t was = c.MC_STATE(j, m0);
            double p = (trial + std::fabs(trial)) / 2.0;
            if (e.frictional && gaps_move) p = two_sided_pressure(e.b, j, was, trial, p, search_trial);
            bool counted = false;
            if ((was == 1 && p == 0.0) || (was == 0 && p != 0.0)) {
                ++changed;
                counted = true;
            }
            if (p != 0.0) ++c.NMC_CUR;
            for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) {
                c.MC_PRESSURE(j, m) = p;
                if (!search_trial) c.MC_STATE(j, m) = p != 0.0 ? 1 : 0;
            }
            if (!e.frictional) continue;
            const Vec3 tau = entity_point_trial(e, j, gaps_move ? c.EPSN(2, e.b) : 0.0);
            const double size = std::sqrt(dot3(tau, tau));
            const Vec3 trial_dir = size > 0.0 ? Vec3{tau[0] / size, tau[1] / size, tau[2] / size} : Vec3{};
            if (gaps_move && !search_trial)
                hold_turning_point(e.b, j, c.MC_SLIP_STATE(j, m0) == 1 || pass_released(e.b, j), tau,
                                   iteration_friction_limit(e.b, m0, j));
            for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) {
                const double slide = iteration_slide_force(e.b, m, j, size, gaps_move && !search_trial);
                const Vec3 dir =
                    slide >= 0.0 ? slide_direction(e.b, j, tau, size, slide, gaps_move, search_trial) : trial_dir;
                // The trial size the sliding tangent scales with: the
                // release's at the step's start.
                c.MC_TRACTION_T(4 * j, m) =
                    slide >= 0.0 && !gaps_move && pass_released(e.b, j) ? release_trial_size(e.b, j) : size;
                for (int i = 0; i < 3; ++i) {
                    const auto ui = static_cast<std::size_t>(i);
                    c.MC_SLIP_DIR(3 * (j - 1) + i + 1, m) = dir[ui];
                    c.MC_TRACTION_T(4 * (j - 1) + i + 1, m) = slide >= 0.0 ? slide * dir[ui] : tau[ui];
                }
            }
            if (count_friction_change && !counted) ++changed;
        }
    }
    if (search_trial) {
        std::tie(c.NMC_PRV, c.NMC_CUR, c.RCHANGE, c.RCLOSE) = kept;
        return;
    }
    if (points > 0) c.RCHANGE = static_cast<double>(changed) / static_cast<double>(points);
    c.RCLOSE = c.NMC_PRV > 0 ? static_cast<double>(c.NMC_CUR) / static_cast<double>(c.NMC_PRV) : 1.0;
    if (c.RCLOSE < c.TOL_LOSING) {
        // Losing contact: the pressures and tractions fall back to the multipliers.
        const auto n = std::min(c.MC_PRESSURE.v.size(), c.MC_LAMBDA.v.size());
        std::copy_n(c.MC_LAMBDA.v.begin(), n, c.MC_PRESSURE.v.begin());
        EntityWalk again;
        while (again.next(e)) {
            if (!e.frictional) continue;
            for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m)
                for (std::int32_t j = 1; j <= e.n_p; ++j)
                    for (int i = 1; i <= 3; ++i) c.MC_TRACTION_T(4 * (j - 1) + i, m) = c.MC_LAMBDA_T(3 * (j - 1) + i, m);
        }
        driver::trace("LD_S2SMC_AUG_MULT: S2S m. c. losing contact");
    }
}

void LD_S2SMC_FORCE(std::span<double> r) {
    auto& c = mc();
    const bool update_pass = run::update_code() > 0;
    const std::int32_t neq = run::neq();
    EntityWalk walk;
    EntityRef e;
    while (walk.next(e)) {
        if (e.last_pair < e.first_pair) continue;
        if (update_pass) {
            // In a post-convergence update pass only entities touching a
            // prescribed equation take part.
            bool touches = false;
            std::int32_t previous_face = -1;
            std::vector<std::int32_t> list = e.nodes;
            for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) {
                if (c.MC_PAIR_ID(1, m) == previous_face) continue;
                previous_face = c.MC_PAIR_ID(1, m);
                const auto t = target_item_nodes(m);
                list.insert(list.end(), t.begin(), t.end());
            }
            for (const std::int32_t node : list)
                for (int i = 1; i <= 3; ++i) touches = touches || run::equation(node, i) > neq;
            if (!touches) continue;
        }
        for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) {
            const auto tnodes = target_item_nodes(m);
            for (std::int32_t j = 1; j <= e.n_p; ++j) {
                const double p = c.MC_PRESSURE(j, m);
                const std::int32_t node = e.nodes[static_cast<std::size_t>(point_local_node(e.kind, e.sub, j) - 1)];
                const Vec3 n = point_normal(e.b, node);
                Vec3 f{p * n[0], p * n[1], p * n[2]};
                if (e.frictional)
                    for (int i = 0; i < 3; ++i) f[static_cast<std::size_t>(i)] += c.MC_TRACTION_T(4 * (j - 1) + i + 1, m);
                for (std::size_t k = 0; k < e.nodes.size() && k < MC_MAX_ITEM_NODES; ++k) {
                    const double w = c.MC_SRC_WEIGHT(mc_weight_word(j, static_cast<std::int32_t>(k) + 1), m);
                    add_node_force(e.nodes[k], {-w * f[0], -w * f[1], -w * f[2]}, r);
                }
                for (std::size_t k = 0; k < tnodes.size() && k < MC_MAX_ITEM_NODES; ++k) {
                    const double w = c.MC_TGT_WEIGHT(mc_weight_word(j, static_cast<std::int32_t>(k) + 1), m);
                    add_node_force(tnodes[k], {w * f[0], w * f[1], w * f[2]}, r);
                }
            }
        }
    }
}

} // namespace solver::contact
