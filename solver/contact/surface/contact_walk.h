#pragma once
// The walk over the contact entities that the force, status, state and output
// routines share: per entity its face kind, source node and contact point
// counts, its sub-item within the parent face or edge, the local node of
// each contact point, the point normals from the contact-node slots, and the
// nodal displacement, position and force services of the contact nodes.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "solver/contact/surface/geometry_kernels.h"
#include "solver/contact/surface/surface_data.h"

namespace solver::contact {


struct EntityRef {
    std::int32_t b = 0;          // entity (1-based)
    std::int32_t kind = 0;       // face kind 1, 2 or 8
    std::int32_t n_s = 0;        // source nodes
    std::int32_t n_p = 0;        // contact points per pair
    std::int32_t sub = 0;        // sub-item within the parent face or edge
    std::int32_t element = 0;    // the entity's contact element
    bool frictional = false;     // the source surface has a partner with friction
    std::vector<std::int32_t> nodes;  // the n_s source nodes (model node numbers)
    std::int32_t first_pair = 1, last_pair = 0;
};

// Visits the entities 1 .. NMC_ENTITY in order.
class EntityWalk {
public:
    EntityWalk();
    // The next entity; false after the last.
    bool next(EntityRef& e);

private:
    std::int32_t b_ = 0, sub_ = 0, previous_kind_ = 0;
};

// Calls f(e, j) for every contact point j of every frictional entity that
// has pairs, entity by entity.
template <class F>
void each_frictional_point(F&& f) {
    EntityWalk walk;
    EntityRef e;
    while (walk.next(e)) {
        if (!e.frictional || e.last_pair < e.first_pair) continue;
        for (std::int32_t j = 1; j <= e.n_p; ++j) f(static_cast<const EntityRef&>(e), j);
    }
}

// Entity b as the walk gives it, sub-item `sub`.
EntityRef entity_ref(std::int32_t b, std::int32_t sub);

// Sub-items of a parent of this face kind (1 for a node).
std::int32_t sub_items_of_kind(std::int32_t kind);
// Local node (1-based, in the entity's source node list) of contact point j.
std::int32_t point_local_node(std::int32_t kind, std::int32_t sub, std::int32_t j);
// Friction of the entity's source surface (a partner with a positive coefficient).
bool source_surface_has_friction(std::int32_t entity);

// The nodes of the target item of pair m (MC_TARGET_NODES of them).
std::vector<std::int32_t> target_item_nodes(std::int64_t pair);

// The normal of the contact point at model node `node` for entity b: the
// node's slot that names b; the normal is also copied into the node's
// MC_NODE_NORMAL. A node whose slots do not name b ends the run.
Vec3 point_normal(std::int32_t entity, std::int32_t node);

// Displacement of a node from a displacement vector by the equation numbers
// (rotated into the plane of a plane model).
Vec3 node_displacement(std::int32_t node, std::span<const double> u);
// Model position of a node from the contact module's coordinate copies.
Vec3 node_position(std::int32_t node);
// A vector of a plane model's plane turned to the global axes (unchanged
// in a three-dimensional model).
Vec3 plane_to_global(const Vec3& f);
// Adds a nodal force vector to R at the node's equations (a plane model's
// vector is turned back to the global axes; skew nodes get their own axes).
void add_node_force(std::int32_t node, const Vec3& f, std::span<double> r);

// A contact point is one for all the pairs of its entity: its weighted gap
// and slip are the sums over the pairs (the integrals over the whole source
// item, however the target items cut it), and its pressure, state,
// multipliers and tractions, which the pair arrays hold pair by pair, are the
// same in every pair of the entity. (Pair by pair, a point whose item several
// target items overlap would take as many independent multipliers and a
// stiffness that depends on how the overlap is cut.)
//
// Sum over the entity's pairs of word j of a per-point array (MC_GAP,
// MC_GAP_REF).
double entity_point_sum(const EntityRef& e, const S2sArray<double>& a, std::int32_t j);
// Sum over the entity's pairs of the slip vector of point j (MC_SLIP).
Vec3 entity_point_slip(const EntityRef& e, std::int32_t j);
// The trial tangential traction of point j: eps_t times its slip plus its
// tangential multiplier (as the entity's first pair holds it).
Vec3 entity_point_trial(const EntityRef& e, std::int32_t j, double eps_t);
// The trial normal traction of point j: its normal multiplier plus eps_n
// times its gap summed over the entity's pairs (a pressure where positive).
double entity_point_normal_trial(const EntityRef& e, std::int32_t j, double eps_n);
// Overlap area (length) of the entity: the sum over its pairs.
double entity_area(const EntityRef& e);
// The weight of point j over the whole entity: the sum over its pairs and
// source nodes of the source weights (the integral of the point's weight
// function).
double entity_point_weight(const EntityRef& e, std::int32_t j);

// Largest nodal displacement magnitude of the current displacements.
double largest_node_displacement();

// Ends the run with a message on the report, the status line and a box.
[[noreturn]] void contact_stop(const std::string& text);

inline double dot3(const Vec3& a, const Vec3& b) { return vdot(a, b); }

} // namespace solver::contact
