#pragma once
// Contact entities at set-up: the linear sub-item tables, the per-entity
// scratch that the candidate searches and the overlap builders fill, the
// candidate searches (a sub-face against target sub-faces, an edge against
// target sub-faces, a plane-model segment against target segments), and the
// small contact-set and shell-thickness queries of the contact code.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "solver/contact/surface/geometry_kernels.h"
#include "solver/contact/surface/shell_offsets.h"
#include "solver/contact/surface/surface_data.h"

namespace solver::contact {

// Shows catalogue message `number` in an error box and stops the run.
[[noreturn]] void mc_stop_with_message(std::int32_t number);

// ---- Sub-item tables (configuration row 1 linear, 2 quadratic) ----

// Corner nodes (parent positions) of sub-face r = 1..4 of the quadratic and
// r = 1 of the linear configuration.
std::array<std::int32_t, 3> mc_subface_corners(std::int32_t face_row, std::int32_t r);
// End nodes (parent positions) of sub-segment r.
std::array<std::int32_t, 2> mc_subsegment_ends(std::int32_t face_row, std::int32_t r);
// Reference point of sub-face r in the parent's natural coordinates.
std::array<double, 2> mc_subface_reference(std::int32_t face_row, std::int32_t r);
// Reference point of sub-segment r on the parent line.
double mc_subsegment_reference(std::int32_t face_row, std::int32_t r);
// Sub-items per item of a face kind in the current configuration (1 for a
// node, sub-segments per edge, sub-faces per face).
std::int32_t mc_subitems_of_kind(std::int32_t kind);
// Nodes of the source item of an entity kind: 1, nodes per edge, nodes per face.
std::int32_t mc_source_nodes_of_kind(std::int32_t kind);
// Points of a pair of an entity kind: 1, 2 or 3 (corners of the sub-item).
std::int32_t mc_points_of_kind(std::int32_t kind);
// Parent position of point p (1-based) of sub-item r of an entity kind.
std::int32_t mc_point_node_position(std::int32_t kind, std::int32_t r, std::int32_t p);

// ---- Per-entity scratch ----

// Pair data of one entity while it is searched and built: positions 1..n
// hold the accepted pairs without gaps.
struct McEntityScratch {
    std::vector<std::array<std::int32_t, 3>> id;        // target face record, 0, target sub-item
    std::vector<std::array<double, 36>> src_weight;     // row p (point), column a (source parent node)
    std::vector<std::array<double, 36>> tgt_weight;     // row p, column b (target parent node)
    std::vector<double> area;                           // overlap area (length for segments)
    std::vector<double> mu;                             // friction coefficient
    std::vector<std::array<double, 2>> shell_offsets;   // source, target
    McEntityScratch();                                  // room for MC_MAX_PAIRS pairs
    void clear();                                       // zeroes every position
};

// ---- Candidate searches ----
// Each appends to `scratch.id` the candidates (record, 0, sub-face or
// sub-segment) of entity imc, sub-item r, carried by contact element
// `element`; `count` is the number of candidates on return. More than 1000
// candidates: message 6113 and the end of the run. `flag` is MC_SET_FLAG of
// the entity's set (shrink-fit: deeper initial penetrations accepted).
// While MC_REBUILD_STATE is 1 (the pairing rebuilt on the current geometry)
// the searches take the rebuild limits: face search, a target more than one
// source size in front only when the faces are opposed beyond -0.7071,
// penetration limit 2 (10 with shrink fit); edge search 2 (10); plane search
// 5 (10 quadratic) whatever the flag; and a face or edge search that would
// take a 1001st candidate sets MC_REBUILD_STATE to 2 and returns instead of
// ending the run.
void MC_SEARCH_FACE(std::int32_t imc, std::int32_t element, std::int32_t r, std::int32_t& count, std::int32_t flag,
                    McEntityScratch& scratch);
void MC_SEARCH_EDGE(std::int32_t imc, std::int32_t element, std::int32_t r, std::int32_t& count, std::int32_t flag,
                    McEntityScratch& scratch);
void MC_SEARCH_PLANE(std::int32_t imc, std::int32_t element, std::int32_t r, std::int32_t& count, std::int32_t flag,
                     McEntityScratch& scratch);

// ---- Contact-set and shell queries ----

// 1 when a partner of source surface `set` has shrink-fit flag 1.0, else 0.
std::int32_t MC_SET_FLAG(std::int32_t set);
// 1 when a partner of source surface `set` has a friction coefficient > 0.
std::int32_t MC_SET_POSITIVE(std::int32_t set);
// Friction coefficient of the partner that face record `face` names, for
// entity `entity` (first nonzero partner coefficient when the record names
// no surface; 0 when none).
double MC_SET_VALUE(std::int32_t entity, std::int32_t face);
// 1 when the pairing of entity `entity` with face record `face` takes its
// initial gaps as the geometry gives them (MC_SET_GAP_MODE), else 0.
std::int32_t mc_set_gap_mode(std::int32_t entity, std::int32_t face);
// Half thickness h of a shell element (half its first real constant) and
// its offset ratio r (its eighth real constant, 0 when it has fewer);
// false when the element has no real constants.
bool mc_shell_thickness(std::int32_t element, double& h, double& r);
// True when the side of a pair counts as a shell: element class 2 and the
// element not marked in MC_CONNECTOR_ELEM.
bool mc_side_is_shell(std::int32_t element_class, std::int32_t element);
// Source and target offsets o_s, o_t of entity `entity` against face record
// `face` (0 for a side that is not a shell); `element` is the contact element.
void MC_SHELL_OFFSET(std::int32_t entity, std::int32_t face, std::array<double, 2>& offsets, std::int32_t element);
// Frees the per-entity arrays, the element map and every pair family, and
// clears the shell-present flag. With bond marks in the element map (kind
// 1) the map and the stiffness measures stay and only the contact marks
// (kind 2) are cleared.
void MC_FREE_PAIR_ARRAYS();

} // namespace solver::contact
