#pragma once
// The connector set-up: the records it keeps for the run, the state its
// builders share while phase 0 walks the condition records of ".SL1", and
// the builders themselves.
//
// Condition records (".SL1") and face records (".SL2") are read through the
// record store, items numbered from 1 as the record store numbers them
// (item 1 the record's own number). Generated entities are appended to the
// model's tables and stay for the run:
//  - nodes take the next node number; the numbers the model reader already
//    generated for the conditions (with their restraints and equation
//    numbers) are taken first, in the same order;
//  - groups take the next group number (GROUP_TABLE row and library);
//  - elements are appended through ADD_EGROUP, real-constant sets through
//    ADD_RCSET.
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace solver::connectors {

inline constexpr std::int32_t kMaxConnectors = 20000;   // per-connector tables
inline constexpr std::int32_t kMaxConnectorMarker = 9999;  // numbers the real-constant marker can carry
inline constexpr std::int32_t kMaxContactSets = 500;
inline constexpr std::int32_t kMaxGapElements = 50000;
inline constexpr std::int32_t kMaxMshFaces = 256000;    // ".MSH" records 401 .. 256400
inline constexpr std::int32_t kGroupSlots = 50;         // generated group per element type code

// Per-connector tables (connector numbers 1..kMaxConnectors at [c]).
struct ConnectorTables {
    std::vector<std::int32_t> kind = std::vector<std::int32_t>(kMaxConnectors + 1, 0);    // CONNECTOR_KIND_TABLE
    std::vector<std::int32_t> record = std::vector<std::int32_t>(kMaxConnectors + 1, 0);  // CONNECTOR_RECORD_TABLE
    // CONNECTOR_SIDE_MATERIAL: material set of the faces of leg 1 and 2.
    std::array<std::vector<std::int32_t>, 2> side_material{std::vector<std::int32_t>(kMaxConnectors + 1, 0),
                                                           std::vector<std::int32_t>(kMaxConnectors + 1, 0)};
    // CONNECTOR_GROUP_TABLE: the group collecting the generated elements of
    // each element type code (1..50 at [t - 1]), 0 = not created yet.
    std::array<std::int32_t, kGroupSlots> groups{};
    // Per element label: the entry of the element data list that holds the
    // natural coordinates of a two-point connector element (0: none).
    std::vector<std::int32_t> list_entry;
    // The ".SL1" record of each connector as phase 0 numbered it.
    std::vector<std::int32_t> sl1_record = std::vector<std::int32_t>(kMaxConnectors + 1, 0);
    // Per element label: the elongation a preloaded bolt bar had at the end
    // of the first step, which its later steps stretch from.
    std::vector<double> bolt_locked_elongation;
    void reset() { *this = ConnectorTables{}; }
};
extern ConnectorTables CONNECTOR_TABLES;

// Lumped masses of remote-mass connectors: seven values (the mass, then the
// rotational inertia tensor xx, yy, zz, xy, xz, yz in global axes) and the
// node.
struct LumpedMass {
    std::array<float, 7> values{};
    std::int32_t node = 0;
};
// Bolt materials: three values per bolt material index.
struct ConnectorMasses {
    std::vector<LumpedMass> lumped;                 // REMOTE_MASS table, index from 1 at [i - 1]
    std::vector<std::array<float, 3>> bolt_materials;  // bolt material index b at [b - 1]
    // Element flags (one per element label): faces of remote-mass spiders.
    std::vector<std::int32_t> mass_element_flags;   // spiders with a lumped mass
    std::vector<std::int32_t> contact_element_flags; // with surface-to-surface contact
    // Surface element marks: one per element of the model, 1 for elements
    // that carry a face of a remote-mass condition.
    std::vector<std::uint8_t> surface_marks;
    bool surface_marks_made = false;
    void reset() { *this = ConnectorMasses{}; }
};
extern ConnectorMasses CONNECTOR_MASSES;

// The set-up state of phase 0 (one record, zero at load).
struct ConnectorSetupState {
    std::int32_t connector_count = 0;
    std::int32_t first_connector = 100000;
    std::int32_t last_connector = 0;
    std::int32_t contact_set_count = 0;
    std::int32_t list_count = -1;          // ".SL2" records, -1 without ".SL2"
    std::int32_t highest_surface_id = 1;
    std::int32_t face_file_count = -1;     // ".FBD" face records, -1 without ".FBD"
    std::int32_t face_list_entries = 0;    // ".SL3" directory entries
    std::int32_t kind = 0;                 // item 2 of the current record
    std::int32_t connector_id = 0;         // item 78 of the current record
    std::int32_t record = 0;               // the current ".SL1" record
    std::int32_t legs = 0;
    std::int32_t current_list_count = 0;
    std::int64_t list_header = 0;          // byte position of the ".SL3" list header found last
    std::int32_t next_node = 0;            // highest node number so far
    std::int32_t next_element = 0;         // highest element label so far
    std::int32_t rc_set_count = 0;
    std::int32_t source_id_max = 0;
    std::int32_t used_surface_count = 1;   // one more than the ids in the list marks
    std::int32_t remote_mass_count = 0;
    // Bolt data.
    std::int32_t bolt_list_count = 0;      // item 322 + 2
    std::int32_t bolt_csys_flag = 0;       // item 59
    std::array<float, 12> bolt_csys{};     // the bolt's system (global-to-local rows, then origin)
    std::array<double, 3> bolt_p1{}, bolt_p2{}, bolt_axis{};
    double bolt_length = 0;
    std::array<double, 6> bolt_values{};
    std::vector<std::int32_t> bolt_leg_nodes;   // leg node of each leg
    std::vector<double> bolt_positions;         // axial position of each leg node
    std::int32_t bolt_symmetry_node = 0;
    std::array<double, 3> bolt_head_normal{};
    std::int32_t bolt_face_elements = 0;        // face elements the current leg generated
    // Connector section values S1 .. S7 (S[0] .. S[6]) and the pin radius.
    std::array<float, 7> S{};
    float rigid_section = 0;               // the largest spider section of the connector's legs
    float rigid_cap = 0;                   // the thickest face elements of its legs
    float pin_radius = 5.0f;
    std::array<double, 3> pin_point1{};
    // Points of the current record: the remote point and its node, the two
    // points of a tie or spring, the six remote load values.
    std::array<float, 3> point{}, point1{}, point2{};
    std::int32_t point_node = 0;
    std::array<float, 6> loads{};
    // Model counts saved at the start of phase 0.
    std::int32_t saved_highest_node = 0, saved_node_count = 0;
    std::int32_t saved_highest_element = 0, saved_element_count = 0;
    std::int32_t saved_highest_group = 0, saved_rc_sets = 0;
    std::int32_t reuse_end = 0;            // last node number the model reader generated for conditions
    // Counts left at the end of phase 0.
    std::int32_t generated_nodes = 0, generated_elements = 0, generated_groups = 0;
    // ".ICT" additions.
    std::int32_t ict_base = -1;            // -1: not opened yet
    std::int32_t ict_added = 0;
    // Units of ".SL3" and ".FBD" (0 = not open).
    std::int32_t sl3_unit = 0, fbd_unit = 0;
    // Contact sets as gap elements.
    bool gap_started = false;              // the first gap group of the run exists
    std::int32_t gap_label_base = 0;
    std::int32_t target_faces = 0;         // running target-face counter
    std::int32_t gap_elements = 0;         // gap elements generated from contact sets
    std::int32_t gap_rc_set = 0;           // the real-constant set of the last contact set
    float gap_coefficient = 0;             // its value 2 (item 64)
    // ".SL2" record count left for the constraint set-up, and its flag.
    std::int32_t sl2_records_for_constraints = 0;
    std::int32_t sl2_constraint_flag = 0;
    // Phase 1 renumbering.
    std::int32_t phase1_connectors = 0;
    void reset() { *this = ConnectorSetupState{}; }
};
extern ConnectorSetupState CONNECTOR_STATE;

// Work arrays of phase 0.
struct ConnectorWork {
    std::vector<std::int32_t> face_nodes;   // FACE_NODE_WORK: 6 per face
    std::vector<float> face_xyz;            // FACE_XYZ_WORK: 18 per face
    std::vector<std::int32_t> node_marks;   // NODE_MARK_WORK: one per node number (index n)
    std::vector<std::int32_t> list_marks;   // LIST_MARK_WORK: surface ids turned into face elements
    // Contact sets as gap elements.
    std::vector<float> gap_offsets;         // GAP_OFFSET_WORK (kMaxGapElements)
    std::vector<float> node_thickness;      // NODE_THICK_WORK: one per node number
    // Per contact set (1..500 at [k - 1]): sub-surfaces, total nodes, tip nodes.
    std::vector<std::array<std::int32_t, 3>> set_counts;
    bool allocated = false;
    void reset() { *this = ConnectorWork{}; }
};
extern ConnectorWork CONNECTOR_WORK;

// The per-gap offsets of the generated gap elements, handed to the gap
// routines in phase 1 (one per gap element generated from contact sets).
struct GapOffsets {
    std::vector<float> offsets;
    void reset() { *this = GapOffsets{}; }
};
extern GapOffsets GAP_OFFSETS;

// ---- Record access -----------------------------------------------------------

std::int32_t sl1_int(std::int32_t record, std::int32_t item);
float sl1_real(std::int32_t record, std::int32_t item);
std::int32_t sl2_int(std::int32_t record, std::int32_t item);

// ---- Generated entities --------------------------------------------------------

// The next node number; the node is defined (coordinates 0 until set).
std::int32_t generate_node();
void set_node_xyz(std::int32_t node, double x, double y, double z);
std::array<double, 3> node_xyz(std::int32_t node);
std::array<float, 3> node_xyz_f(std::int32_t node);
// A new element group: library number, words 2..9; returns its number.
std::int32_t new_group(std::int32_t library, const std::array<std::int32_t, 8>& words2_to_9 = {});
// The generated group of an element type code (created at first use with
// this library number, word 7 := the model's group-option flag and the
// given word 2).
std::int32_t generated_group(std::int32_t type_code, std::int32_t library, std::int32_t word2 = 0);
// Appends an element to a group: library, material set, real-constant set,
// coordinate system 0 and nodes; returns its label.
std::int32_t append_element(std::int32_t group, std::int32_t material, std::int32_t rc_set,
                            std::span<const std::int32_t> nodes);
// Appends a real-constant set of the given values; returns its number.
std::int32_t append_rc_set(std::span<const float> values);
// The model's group-option flag and its stiffest material set.
std::int32_t group_option_flag();
std::int32_t stiffest_material_set();
// Elastic modulus (item 2) and Poisson's ratio (item 11) of a material set.
float material_modulus(std::int32_t set);
float material_poisson(std::int32_t set);
// Type code of an element (0 when it does not exist) and its group's library.
std::int32_t element_type_code(std::int32_t element);
std::int32_t element_library(std::int32_t element);

// ---- Faces -------------------------------------------------------------------

// A face of an element as the rigid connections, remote loads, bolts and pins
// map it: its library, node count and nodes, and the carrying element's
// material set. error 5 (brick of more than 8 nodes) or 6 (no face).
struct MappedFace {
    std::int32_t library = 0;
    std::int32_t count = 0;
    std::array<std::int32_t, 9> nodes{};
    std::int32_t material = 0;
    std::int32_t carrier_group = 0;
    std::int32_t error = 0;
};
MappedFace map_face(std::int32_t element, std::int32_t face_number, bool own_node_count);
// The face group of a face library (created at first use).
std::int32_t face_group(const MappedFace& face);
// Area of a face (three, four or six points of three floats).
double face_area(std::span<const float> xyz, std::int32_t count);
// The face's area (as face_area gives it) times its centroid: a four-node
// face as its two triangles, other faces at the mean of their first three
// points.
std::array<double, 3> face_area_moment(std::span<const float> xyz, std::int32_t count);

// Section values of the bars that hold a connector's point and its faces as
// one rigid piece (remote couplings, bolt and pin spiders, rigid pins): a
// bar of length up to L holds its far end, along the bar and across it,
// a thousand times as stiffly as a solid element of the faces' size l (the
// square root of their mean area) holds its node. `equal_decode` for a set
// whose section value s is both area and inertia (the remote couplings,
// whose spokes take the faces' modulus); otherwise area s and inertia s^2
// with ten times the faces' modulus (the spiders and pins).
float rigid_bar_section(double face_size, double longest_bar, bool equal_decode);
// The thickness of the face elements of a bolt or pin leg (modulus a
// hundred times the faces'), which spread the two spider bars' forces and
// moments over the faces: in bending as stiff a plate as the bars are.
float rigid_cap_thickness(double face_size);

// The faces of one leg of a rigid connection, remote load, bolt or pin, as
// the face collection leaves them.
enum class FaceOwner { rigid, remote, bolt, pin };
struct LegFaces {
    std::vector<std::array<std::int32_t, 9>> nodes;  // per geometry face its nodes
    std::vector<std::int32_t> counts;
    std::vector<std::array<float, 27>> xyz;
    double area = 0;
    std::array<double, 3> centroid{};        // area-weighted; the origin when the area is 0
    std::int32_t material = 0;               // the last face element's material set
    std::int32_t highest_node = 0;
    std::int32_t face_elements = 0;          // face elements generated
    // Remote loads: the farthest and second-far face nodes from the point;
    // pins: from the rotation centre.
    std::int32_t farthest = 0, second = 0;
    // The distinct face nodes in ascending order.
    std::vector<std::int32_t> distinct_nodes() const;
    // The faces' size: the square root of their mean area.
    double face_size() const { return nodes.empty() ? 0.0 : std::sqrt(area / static_cast<double>(nodes.size())); }
};
// Collects the faces of leg h: face elements (by the owner's rules), face
// nodes and coordinates, area and centroid. `from` is the point the
// farthest nodes are measured from (remote loads and pins).
LegFaces collect_leg_faces(std::int32_t record, std::int32_t leg, FaceOwner owner, const std::array<double, 3>& from);

// The ".SL3" list of the current record (kind k25-th kind-25 record, or the
// record's own entry): true with the list count when the directory entry
// exists and has the record's kind.
bool sl3_list(std::int32_t entry, std::int32_t kind, std::int32_t& count);
// Surface id i (from 0) of the list found last.
std::int32_t sl3_list_id(std::int32_t i);

// ---- The builders of phase 0 ---------------------------------------------------

void RIGID_BAR_CONVERSION(std::int32_t groups);         // link elements to rigid bars
void SURFACE_ELEMENT_MARKS(std::int32_t sl1_records);   // elements under remote-mass faces
void GAP_SET_LEG_COUNT(std::int32_t record);            // counts of a contact set
void GAP_SET_ELEMENTS(std::int32_t record);             // gap groups of a contact set
void BEAM_COUPLING_SETS(std::int32_t record);           // stiffeners and beam bondings
void REMOTE_MASS_SPIDER(std::int32_t record, std::int32_t mass_flag);
void TIE_SPRING(std::int32_t record);
void RIGID_CONNECTION(std::int32_t record, std::int32_t leg);
void REMOTE_COUPLING(std::int32_t record, std::int32_t leg);
void BOLT_LEG(std::int32_t record, std::int32_t leg);
void ESHABS7(std::int32_t record, std::int32_t leg);   // pin legs
// The ".CNT" header of phase 1.
void CNT_HEADER(std::int32_t sl1_records);

// Opens the ".ICT" additions (first call only).
void open_ict_additions();

// Reports a faulty connector definition (side, number); returns only for
// the entries that are warnings or print nothing.
void CONNECTOR_ERROR(std::int32_t side, std::int32_t number);
// The report line and catalogue number of an entry: number 0 when the entry
// prints nothing; `warning` for the grounded bolt. (For tests.)
struct ConnectorErrorText {
    std::string line;
    std::int32_t catalogue = 0;
    bool with_id = true;
    bool warning = false;
};
ConnectorErrorText connector_error_text(std::int32_t kind, std::int32_t side, std::int32_t number);

// Frees the work arrays of phase 0 and closes the set-up's files.
void release_connector_work();

} // namespace solver::connectors
