/*
 * Turns entity numbers of the contact tables into EntityRef records and evaluates contact points
 * from them. EntityWalk::next counts entities and sub-items and calls entity_ref, which reads
 * kind, nodes and pair range from S2S_COMMON; the entity_point functions then loop over that pair
 * range. Tables and pair starts must therefore be filled before a walk begins. The table readers
 * leave S2S_COMMON unchanged except point_normal, which also stores the normal it finds. The node
 * helpers go through the equation numbers, and a missing normal ends the run through contact_stop.
 */
#include "solver/contact/surface/contact_walk.h"

#include <algorithm>
#include <cmath>

#include "modeldb/model_readers.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/contact_setup.h"
#include "solver/contact/surface/geometry_kernels.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {

namespace {

S2sCommon& mc() { return S2S_COMMON; }

// Corner nodes of the linear sub-items of a quadratic segment and triangle.
constexpr std::array<std::array<std::int32_t, 2>, 2> kSubSegments{{{1, 3}, {3, 2}}};
constexpr std::array<std::array<std::int32_t, 3>, 4> kSubTriangles{{{1, 4, 6}, {2, 5, 4}, {3, 6, 5}, {4, 5, 6}}};

}  // namespace

std::int32_t sub_items_of_kind(std::int32_t kind) {
    const auto& k = mc().MC_KIND_COUNTS;
    if (kind == MC_KIND_SEGMENT) return k.subsegments_per_edge;
    if (kind == MC_KIND_FACE) return k.subfaces_per_face;
    return 1;
}

// On quadratic faces the sub-triangle table gives the node: sub 2, point 3 gives node 4. On linear
// ones point j is node j. An out-of-range sub is clamped, but j is not, so it must lie in 1..2 for
// a segment and 1..3 for a face.
std::int32_t point_local_node(std::int32_t kind, std::int32_t sub, std::int32_t j) {
    if (kind == MC_KIND_NODE) return 1;
    const bool quadratic = mc().MC_KIND_COUNTS.quadratic();
    if (kind == MC_KIND_SEGMENT) {
        if (!quadratic) return j;
        return kSubSegments[static_cast<std::size_t>(std::clamp(sub, 1, 2) - 1)][static_cast<std::size_t>(j - 1)];
    }
    if (!quadratic) return j;
    return kSubTriangles[static_cast<std::size_t>(std::clamp(sub, 1, 4) - 1)][static_cast<std::size_t>(j - 1)];
}

bool source_surface_has_friction(std::int32_t entity) {
    const auto& c = mc();
    if (c.MC_FRICTION <= 0) return false;
    const std::int32_t surface = c.MC_ENTITY(1, entity);
    if (surface < 1 || surface > c.MC_SET_PARTNERS.records()) return false;
    const std::int32_t partners = c.MC_SET_PARTNERS(2, surface);
    // The stored partner count is capped at MC_MAX_PARTNERS, so the loop stays within the
    // parameter record. Coefficients sit in the odd words: partner 3 is read from word 5.
    for (std::int32_t k = 1; k <= partners && k <= c.MC_MAX_PARTNERS; ++k)
        if (c.MC_SET_PARAMS(2 * k - 1, surface) > 0.0f) return true;
    return false;
}

EntityWalk::EntityWalk() = default;

bool EntityWalk::next(EntityRef& e) {
    const auto& c = mc();
    if (b_ >= c.NMC_ENTITY) return false;
    ++b_;
    ++sub_;
    // The limit comes from the previous entity's kind, because that parent is the one being
    // finished. With 2 items per edge and 4 per face, the first face after an edge arrives with 3
    // and must restart at 1, which its own limit of 4 would miss. This relies on the sub-items of
    // a parent being stored one after another.
    if (sub_ > sub_items_of_kind(previous_kind_)) sub_ = 1;
    e = entity_ref(b_, sub_);
    previous_kind_ = e.kind;
    return true;
}

EntityRef entity_ref(std::int32_t b, std::int32_t sub) {
    const auto& c = mc();
    EntityRef e;
    e.b = b;
    e.kind = c.MC_ENTITY(3, b);
    e.sub = sub;
    const auto& k = c.MC_KIND_COUNTS;
    e.n_s = e.kind == MC_KIND_SEGMENT ? k.source_edge_nodes : e.kind == MC_KIND_FACE ? k.source_face_nodes : 1;
    // The point count depends on the kind alone; a quadratic parent gets more sub-items, not more
    // points per item.
    e.n_p = e.kind == MC_KIND_SEGMENT ? 2 : e.kind == MC_KIND_FACE ? 3 : 1;
    e.element = c.MC_ENTITY_ELEM(b);
    e.frictional = source_surface_has_friction(b);
    const auto nodes = modeldb::MODEL_TABLES.nodes_of(e.element);
    e.nodes.assign(nodes.begin(), nodes.begin() + std::min<std::ptrdiff_t>(e.n_s, std::ssize(nodes)));
    // An element with fewer nodes than the kind asks for is padded with 0, so nodes has n_s
    // entries in either case.
    e.nodes.resize(static_cast<std::size_t>(e.n_s), 0);
    e.first_pair = c.MC_PAIR_START(b);
    // The range ends just before the next entity's start, so MC_PAIR_START needs an entry past the
    // last entity. Equal starts, say 7 and 7, give the range 7..6, and the pair loops then add
    // nothing.
    e.last_pair = c.MC_PAIR_START(b + 1) - 1;
    return e;
}

std::vector<std::int32_t> target_item_nodes(std::int64_t pair) {
    const auto& c = mc();
    const std::int32_t face = c.MC_PAIR_ID(1, pair);
    std::vector<std::int32_t> nodes(static_cast<std::size_t>(c.MC_TARGET_NODES), 0);
    // A pair without a valid face record yields a list of zeros at full length, so callers can
    // index it but must expect node 0.
    if (face < 1 || face > c.NMC_FACE) return nodes;
    for (std::int32_t k = 1; k <= c.MC_TARGET_NODES && k <= 9; ++k)
        nodes[static_cast<std::size_t>(k - 1)] = c.MC_FACE(2 + k, face);
    return nodes;
}

Vec3 point_normal(std::int32_t entity, std::int32_t node) {
    auto& c = mc();
    const std::int32_t v = node >= 1 && node <= c.MC_NODE_INDEX.size() ? c.MC_NODE_INDEX(node) : 0;
    if (v >= 1) {
        for (std::int32_t k = 1; k <= MC_MAX_CANDIDATES; ++k) {
            // Slot k names its entity in word 2k + 2 and keeps its normal in words 3k - 2 to 3k:
            // slot 2 uses word 6 and normal words 4 to 6. A node shared by several entities has
            // one slot for each, hence the match on the entity.
            if (c.MC_NODE_CAND(2 * k + 2, v) != entity) continue;
            Vec3 n{c.MC_CAND_NORMAL(3 * k - 2, v), c.MC_CAND_NORMAL(3 * k - 1, v), c.MC_CAND_NORMAL(3 * k, v)};
            // MC_NODE_NORMAL has room for one normal per node, so it holds that of the entity
            // asked for last.
            for (int i = 0; i < 3; ++i) c.MC_NODE_NORMAL(i + 1, v) = n[static_cast<std::size_t>(i)];
            return n;
        }
    }
    contact_stop("Surface contact: node " + std::to_string(node) + " has no contact normal for contact element " +
                 std::to_string(c.MC_ENTITY_ELEM(entity)) + " (entity " + std::to_string(entity) + ").");
}

double entity_point_sum(const EntityRef& e, const S2sArray<double>& a, std::int32_t j) {
    double s = 0.0;
    for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) s += a(j, m);
    return s;
}

Vec3 entity_point_slip(const EntityRef& e, std::int32_t j) {
    const auto& c = mc();
    Vec3 s{};
    for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m)
        for (std::int32_t i = 0; i < 3; ++i) s[static_cast<std::size_t>(i)] += c.MC_SLIP(3 * (j - 1) + i + 1, m);
    return s;
}

// The slip is summed over the pairs, but the multiplier is read once, since the pairs repeat the
// same value and a sum would count it several times. The entity must have at least one pair.
Vec3 entity_point_trial(const EntityRef& e, std::int32_t j, double eps_t) {
    const Vec3 slip = entity_point_slip(e, j);
    Vec3 tau{};
    for (std::int32_t i = 0; i < 3; ++i)
        tau[static_cast<std::size_t>(i)] =
            eps_t * slip[static_cast<std::size_t>(i)] + mc().MC_LAMBDA_T(3 * (j - 1) + i + 1, e.first_pair);
    return tau;
}

double entity_point_normal_trial(const EntityRef& e, std::int32_t j, double eps_n) {
    // With a multiplier of 5, eps_n of 100 and gaps of 0.02 and 0.01 in two pairs, the result is 5
    // + 100 * 0.03 = 8.
    return mc().MC_LAMBDA(j, e.first_pair) + eps_n * entity_point_sum(e, mc().MC_GAP, j);
}

double entity_area(const EntityRef& e) {
    double s = 0.0;
    for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) s += mc().MC_PAIR_AREA(m);
    return s;
}

double entity_point_weight(const EntityRef& e, std::int32_t j) {
    double s = 0.0;
    // The inner loop covers MC_MAX_ITEM_NODES words whatever the entity's n_s, so weight words of
    // absent nodes have to be zero.
    for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m)
        for (std::int32_t a = 1; a <= MC_MAX_ITEM_NODES; ++a) s += mc().MC_SRC_WEIGHT(mc_weight_word(j, a), m);
    return s;
}

Vec3 node_displacement(std::int32_t node, std::span<const double> u) {
    const std::array<std::int32_t, 1> nodes{node};
    const std::array<std::int32_t, 3> eqs{run::equation(node, 1), run::equation(node, 2), run::equation(node, 3)};
    std::array<Vec3, 1> out{};
    GET_DEFORMED_XYZ(nodes, 3, eqs, u, out);
    return out[0];
}

Vec3 node_position(std::int32_t node) { return node_xyz(node); }

Vec3 plane_to_global(const Vec3& f) {
    if (mc().PLANE_MODEL != 1) return f;
    // The matrix is stored by rows, so m[0] to m[2] give the first global component.
    const auto m = plane_axis_matrix();
    return {m[0] * f[0] + m[1] * f[1] + m[2] * f[2], m[3] * f[0] + m[4] * f[1] + m[5] * f[2],
            m[6] * f[0] + m[7] * f[1] + m[8] * f[2]};
}

void add_node_force(std::int32_t node, const Vec3& f, std::span<double> r) {
    const std::array<std::int32_t, 3> eqs{run::equation(node, 1), run::equation(node, 2), run::equation(node, 3)};
    DISPLACED_POINT(node, eqs, r, f, 1.0, Vec3{});
}

double largest_node_displacement() {
    const auto& eq = equations::EQUATION_NUMBERS;
    return MAX_NODE_DISP(run::total_displacements(), eq.ID_ARRAY, eq.VEC_LEN);
}

void contact_stop(const std::string& text) {
    driver::report_line(" Error: " + text);
    shell::FATAL_BOX(text, 2);
    driver::STOP_RUN();
}

} // namespace solver::contact
