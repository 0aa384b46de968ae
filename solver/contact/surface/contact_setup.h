#pragma once
// Set-up of surface-to-surface contact: the contact sets of ".SL1"/".SL2",
// automatic contact from ".SL3", the choice of source and target side, the
// model-size measures, the modulus range and the soft springs, and the
// contact elements with their initial gaps.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "solver/contact/surface/element_formulations.h"
#include "solver/contact/surface/surface_services.h"

namespace solver::contact {

// A face record of the set-up, words 1..14 at [0..13]: surface id (signed),
// owning element, node count, nine nodes, face kind (1 point, 2 segment,
// 8 face), element class (2 shell face, -2 shell edge or point, 1 other).
using FaceRecord = std::array<std::int32_t, 14>;
// A surface list: count, then up to 100 signed surface ids.
using SurfaceList = std::array<std::int32_t, 101>;
// A side descriptor (4-byte floats): face count, modulus sum, neighbour
// cosine sum, least neighbour cosine, area sum, restrained-node sum,
// turning cosine.
using SideDescriptor = std::array<float, 7>;

// State of the contact set-up that lives beside the shared contact data.
struct ContactSetupState {
    std::int32_t SL1_KIND_CHANGED = 0;      // 1 when ".SL1" kinds were rewritten for the run
    std::vector<std::int32_t> SL1_KIND_SAVE;  // per ".SL1" record: its kind before the rewrite, 0 kept
    // Sets: ".SL1" records, then the shell back-side sets, then the automatic pairs.
    std::array<std::int32_t, 3> MC_SET_COUNTS{};  // n1; count before the automatic pairs; total
    // Initial-state switches of the contact-element build (OPEN_RETRY and
    // OPEN_WIDEN are in the shared contact data).
    std::int32_t OPEN_REBUILD = 0;
    std::int32_t INTERF_SEEN = 0, INTERF_NO_STIFF = 0, INTERF_REBUILD = 0;
    std::int32_t gc2_unit = 0;              // ".GC2" unit held for the run
    std::vector<std::int32_t> entity_subitem;  // per entity: its sub-item of the parent face or edge
    std::int32_t active_entities = 0;       // entities with pairs after the last build
    void reset() { *this = ContactSetupState{}; }
};
extern ContactSetupState CONTACT_SETUP;

// Node coordinates by node label (label n at [n - 1]).
struct NodeCoordView {
    std::span<const double> x, y, z;
    std::array<double, 3> at(std::int32_t node) const;
};

// One contact set of the set-up: a ".SL1" record, a shell back-side copy
// or an automatic pair.
struct SetEntry {
    std::int32_t flag = 0;      // 1 for a set that takes part
    float friction = 0.0f;      // friction coefficient
    float shrink = 0.0f;        // 1.0 for a shrink-fit set
    // 1 when the set takes its initial gaps and penetrations as the geometry
    // gives them (item 65), 0 when small ones are closed.
    std::int32_t gap_mode = 0;
    SurfaceList source{}, target{};
    SideDescriptor rinfos{}, rinfot{};
    std::int32_t body1 = 0, body2 = 0;  // bodies of an automatic pair
};

// ---- Contact sets ------------------------------------------------------------

// 1-based position of the first entry equal to value among the first n, 0
// when none.
std::int32_t FIND_IN_LIST(std::span<const std::int32_t> list, std::int32_t value, std::int32_t n);
// Which side of a set lies on shell faces, from the first face record of
// each id: 1 source, 2 target, 3 both, 0 neither.
std::int32_t SHELL_SIDE_KIND(std::int32_t source_id, std::span<const FaceRecord> faces, std::int32_t target_id);
// Adds the back-side sets of set q (1-based) for the kind of SHELL_SIDE_KIND;
// raises `entries` by the lengths of the lists it creates.
void ADD_SHELL_SIDE_SETS(std::int32_t kind, std::int32_t q, std::int32_t n1, std::span<SetEntry> sets,
                         std::int64_t& entries);
// 1 when the last source surface of a generated group has a shrink-fit partner.
std::int32_t MC_GROUP_SHRINK(std::int32_t group);
// Sets SHELL_NORMAL from the ".SL2" faces.
void CHK_SHELL_NORMAL();
// Mean cosine between the first faces of consecutive surfaces of a list
// (1e8 for fewer than two surfaces).
float turning_cosine(const SurfaceList& list, std::span<const FaceRecord> faces, bool plane,
                     const NodeCoordView& xyz);
// Writes the ".SL1" kinds rewritten for the run back (the model database
// ends as it began); does nothing when none was rewritten.
void restore_sl1_kinds();
// Makes the node coordinate copies of the contact module once per pass.
void make_node_copies();
NodeCoordView node_copies();

// ---- Contact elements and initial gaps -------------------------------------

// Appends an entity's p accepted pairs to the pair families as pairs
// first .. first + p - 1 (the pairs before them exist): identities, weights, overlap,
// shell offsets and, with friction, the coefficient; the other families
// grow by p zeroed records; MC_LEN follows.
void append_entity_pairs(const McEntityScratch& pairs, std::int64_t first, std::int32_t p);
// 1 when a source surface of the generated group has a frictional partner.
std::int32_t MC_GROUP_FRICTION(std::int32_t group);
// Contact normals of the contact nodes from their candidate target faces.
void SET_NODE_NORMALS();
// Reference gaps and interference offsets of every pair; the initial-state
// decisions (all points open, initial interference). nonlinear: -1 with
// nonlinear groups, else 0.
void S2S_MC_GAP(std::int32_t nonlinear);

// ---- Source and target choice --------------------------------------------

// Stiffness measure E / 3 / (1 - 2 nu) of the face's material (1e-8 of it
// for a shell face).
float SET_MODULUS(const FaceRecord& face);
// Cosine between the unit normals of face b (1-based) and of a neighbouring
// face of the same surface and kind; 1e-16 without one or for a face of the
// wrong kind.
float FACE_SIZE_INFO(std::span<const FaceRecord> faces, std::int32_t b, bool plane, const NodeCoordView& xyz);
// Cosine between the unit normals of faces a and b; 0 for a face of the
// wrong kind.
float FACE_PAIR_INFO(std::span<const FaceRecord> faces, std::int32_t a, std::int32_t b, bool plane,
                     const NodeCoordView& xyz);
// Length (plane model) or area of the face's first corners; 1e-16 for a
// face of the wrong kind.
float FACE_AREA(const FaceRecord& face, bool plane, const NodeCoordView& xyz);
// Nodes of the face that carry a restraint record.
std::int32_t FACE_FLAGGED_NODES(const FaceRecord& face);
// 1 when the two sides are to change roles. Averages fields 2, 3 and 6 of
// both descriptors in place (and may floor field 7 of the source).
std::int32_t GET_SOURCE_TARGET(SideDescriptor& source, SideDescriptor& target);
// Exchanges two surface lists.
void SWAP_SURF_LISTS(SurfaceList& source, SurfaceList& target);

// ---- Model size, modulus range, soft springs -----------------------------

struct ModelSize {
    double char_lnth = 0, dist_max = 0, dx2 = 0, dy2 = 0, dz2 = 0;
};
// Root-mean-square measures of the nodes about their centroid; labels for
// which `defined` is 0 are left out (an empty mask takes every label).
ModelSize model_size(const NodeCoordView& xyz, std::span<const std::uint8_t> defined);
struct ModulusRange {
    double emin = 1e20, emx = 1e10;
};
// Smallest and largest non-zero modulus (1e20 and 1e10 when none).
ModulusRange modulus_range(std::span<const float> moduli);
// The soft-spring stiffness after the floor EMX h 1e-12 (h = characteristic
// length / highest element label); false when it exceeds h EMIN.
bool soft_spring_floor(double& vsoft, double char_lnth, std::int32_t highest_element, const ModulusRange& range);
// MAX_NODE_DISP and ADD_SOFT_SPRINGS: surface_services.h.

} // namespace solver::contact
