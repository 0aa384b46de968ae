#pragma once
// Direct readers of the model files and the model records they fill.
//
// At the start of a run the model read loads the files that the preprocessor
// wrote into flat in-memory arrays, each file read once from its first item
// to its highest through the raw reader (raw_reader.h), in this order:
// READ_MAS (master_control.h), READ_CSY, READ_EGR, READ_ELE, READ_RLC,
// READ_NOD (with the nodes generated from ".SL1"/".SL2"), READ_DSP
// (restraints.h).
//
// Numbers read from a file (counts, node, group, set and coordinate-system
// numbers) are checked before they index anything; a bad value is shown with
// the file, item and value and ends the run (common::RunStop). A missing file
// makes its reader return 0 with empty results.
//
// Arrays are kept 0-based with entity number n at [n - 1]; one_based()
// gives the 1-based view the element and material code index.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/one_based.h"

namespace modeldb {

template <class T>
common::OneBased<T> one_based(std::vector<T>& v) { return {v.data(), v.size()}; }
template <class T>
common::OneBased<const T> one_based(const std::vector<T>& v) { return {v.data(), v.size()}; }

// ---- Coordinate systems (".CSY") -------------------------------------------

// One system, 104 bytes: global = axes * local + origin.
struct CoordinateSystem {
    std::int64_t type = 0;          // 1 cartesian, 2 spherical, 3 cylindrical; 0 absent
    std::array<double, 9> axes{};   // 3 x 3 matrix A, row by row
    std::array<double, 3> origin{};
};
static_assert(sizeof(CoordinateSystem) == 104);

struct CsysTable {
    std::int32_t count = 0;    // systems read
    std::int32_t highest = 0;  // highest system number (last present item)
    std::vector<CoordinateSystem> systems;  // system n at [n - 1]

    // System n, or nullptr when n lies outside 1..highest or is absent.
    const CoordinateSystem* find(std::int32_t n) const;
    void reset() { *this = CsysTable{}; }
};
extern CsysTable CSYS_TABLE;

// ---- Element groups (".EGR") -----------------------------------------------

// Rows kept beyond the highest group read, for groups the contact and
// connector set-up add later.
inline constexpr std::int32_t kExtraGroups = 50;

// Nine words per group: words 1..9 take ".EGR" words 1, 2, 3, 4, 5, 6, 7, 9,
// 8 (the last two swapped; library 94 also swaps words 2 and 3). Word 1 is
// the element-library number, word 6 the material option (`MATL_OPTION`,
// |n| + 100 when negative in the file).
struct GroupTable {
    std::vector<std::array<std::int32_t, 9>> rows;  // group g at [g - 1]
    std::vector<std::int32_t> library;              // per group, its library number

    // Word w (1..9) of group g; 0 outside the table.
    std::int32_t word(std::int32_t group, int w) const;
    std::int32_t& word_ref(std::int32_t group, int w);  // group within the rows
    std::int32_t library_of(std::int32_t group) const;
    std::int32_t rows_count() const { return static_cast<std::int32_t>(rows.size()); }
    void reset() { *this = GroupTable{}; }
};
extern GroupTable GROUP_TABLE;

// What the group reader finds besides the rows.
struct GroupCounts {
    std::int32_t groups = 0;         // number of groups read
    std::int32_t highest_group = 0;  // highest group number (last present item)
    std::int32_t max_nodes = 0;      // most nodes per element over the groups' libraries (3 at least)
    std::int32_t max_dofs = 0;       // the model's DOFs per node
    std::int32_t min_dofs = 0;
    std::int32_t plane_flag = 0;     // 1 with plane groups (libraries 2, 42), 2 when such a group's word 4 is 3
    std::int32_t any_word7 = 0;      // 1 when a group other than library 37 has a non-zero word 7
    std::int32_t last_word7 = 0;     // the last non-zero word 7 read
    std::int32_t link_group = 0;     // 1 when a library-28 (link) group exists
    void reset() { *this = GroupCounts{}; }
};
extern GroupCounts GROUP_COUNTS;

// ---- Counts of the model ---------------------------------------------------

struct ModelCounts {
    std::int32_t highest_group = 0;       // set by the model read from GROUP_COUNTS
    std::int32_t groups = 0;              // set by the model read from GROUP_COUNTS
    std::int32_t defined_nodes = 0;       // nodes defined in ".NOD" (generated nodes not counted)
    std::int32_t highest_node_label = 0;  // highest node of ".NOD"; the input set-up raises it to NODE_COUNT
    std::int32_t elements = 0;            // set by the model read from MODEL_TABLES
    std::int32_t highest_element = 0;     // set by the model read from MODEL_TABLES
    void reset() { *this = ModelCounts{}; }
};
extern ModelCounts MODEL_COUNTS;

// ---- Elements (".ELE") and real constants (".RLC") -------------------------

// One element of library 37 (connector), listed apart.
struct ConnectorElement {
    std::int32_t element = 0;
    std::int32_t group = 0;
    std::int16_t rc_set = 0;
};

struct ModelTables {
    // Per element number e at [e - 1]; absent elements keep zeros.
    std::vector<std::uint8_t> type_code;     // solver type code
    std::vector<std::int16_t> material_set;
    std::vector<std::int16_t> rc_set;
    std::vector<std::int16_t> csys;          // element coordinate system
    std::vector<std::int32_t> group;
    std::vector<std::int16_t> set_run;       // run number of consecutive equal set numbers
    // Connectivity: conn_start has ELEM_MAX + 1 entries of 1-based positions
    // into conn_list (entry 1 = 1); element e's nodes are positions
    // conn_start[e-1] .. conn_start[e] - 1.
    std::vector<std::int32_t> conn_start;
    std::vector<std::int32_t> conn_list;
    std::int32_t ELEM_MAX = 0;        // highest element number
    std::int32_t ELEM_MAX_INPUT = 0;  // highest element number of the input (bound of the stress pass)
    std::int32_t ELEM_TOTAL = 0;      // number of elements
    std::int32_t min_nodes = 0;       // fewest nodes of an element read (20 when none)
    double largest_set_value = 0;     // largest value MAT_CHECK recorded for a set used
    std::int32_t largest_value_set = 0;

    // Connectors (library 37) with their own connectivity, in element order.
    std::vector<ConnectorElement> connectors;
    std::vector<std::int32_t> connector_start;  // connectors.size() + 1 entries, 1-based
    std::vector<std::int32_t> connector_nodes;

    // Group bounds, set by the model read: highest group + 50 and number of groups + 50.
    std::int32_t group_bound = 0;
    std::int32_t group_count_bound = 0;

    // Real constants: rc_start has RC_SET_COUNT + 1 entries of 1-based
    // positions into rc_values (entry 1 = 1); set k's values are positions
    // rc_start[k-1] .. rc_start[k] - 1.
    std::vector<std::int32_t> rc_start = std::vector<std::int32_t>{1};
    std::vector<float> rc_values;
    std::int32_t RC_SET_COUNT = 0;  // highest real-constant set
    std::int32_t rc_items = 0;      // sets in the file (its header count)
    std::int32_t GEN_RC_COUNT = 0;  // sets generated later

    // Element e's node list (empty for absent elements and e outside 1..ELEM_MAX).
    std::span<const std::int32_t> nodes_of(std::int32_t element) const;
    // Real-constant set k's values (empty outside 1..RC_SET_COUNT).
    std::span<const float> rc_values_of(std::int32_t set) const;
    void reset() { *this = ModelTables{}; }
};
extern ModelTables MODEL_TABLES;

// ---- Nodes (".NOD") and generated nodes ------------------------------------

// A node generated for a condition of ".SL1" (26 words, 104 bytes).
struct GeneratedNode {
    std::int32_t node = 0;       // node number, given by the node reader
    std::int32_t kind = 0;       // the condition kind, or 99
    std::int32_t restraint = 0;  // digit k = DOF k restrained; negative for direction flag 2
    std::int32_t csys = 0;       // system of the point and of the restraint
    std::array<std::int32_t, 6> code_words{};  // per DOF
    std::array<float, 3> xyz{};  // point (in csys)
    std::int32_t unused = 0;
    std::array<double, 6> values{};  // prescribed value per DOF
};
static_assert(sizeof(GeneratedNode) == 104);

struct GeneratedNodes {
    std::vector<GeneratedNode> records;   // the bonded-offset nodes last
    // Bonded-offset nodes (kind 17): their node numbers and the element each belongs to.
    std::vector<std::int32_t> bonded_nodes;
    std::vector<std::int32_t> bonded_elements;
    bool kind5_present = false;  // a condition of kind 5 exists (it generates nothing)
    void reset() { *this = GeneratedNodes{}; }
};

// Node arrays, numbers 1..NODE_COUNT (generated nodes after the nodes read).
struct NodeArrays {
    std::vector<std::uint8_t> NODE_FLAGS;  // 1 = node defined
    std::vector<double> NODE_X, NODE_Y, NODE_Z;
    std::int32_t count = 0;       // nodes defined in ".NOD" (generated ones not counted)
    std::int32_t NODE_COUNT = 0;  // highest node number, generated ones included
    GeneratedNodes generated;
    // True when n lies in 1..NODE_COUNT and is defined.
    bool defined(std::int32_t n) const;
    void reset() { *this = NodeArrays{}; }
};
// The run's node arrays, filled by the model read.
extern NodeArrays NODE_ARRAYS;

// ---- Readers ---------------------------------------------------------------

// Coordinate systems. A negative type becomes positive with unit diagonal
// entries. Returns 0 when the file is missing.
std::int32_t READ_CSY(CsysTable& table = CSYS_TABLE);

// Groups and the element-library tables (ELEM_ID_TABLE, EBE_ELEM_CLASS,
// STARTUP_LAYOUT). Returns 0 when the file is missing (the library tables
// are filled all the same).
std::int32_t READ_EGR(GroupTable& groups = GROUP_TABLE, GroupCounts& counts = GROUP_COUNTS);

// Elements; calls MAT_CHECK whenever the material set changes from one
// element to the next. Returns 0 when the file is missing.
std::int32_t READ_ELE(ModelTables& model = MODEL_TABLES, GroupTable& groups = GROUP_TABLE,
                      const GroupCounts& counts = GROUP_COUNTS);

// Real-constant sets. When the file is missing: one index entry of 1, counts
// 0, result 0.
std::int32_t READ_RLC(ModelTables& model = MODEL_TABLES, const GroupTable& groups = GROUP_TABLE);

// Nodes, then the nodes READ_SL_NODES generates, numbered after the highest
// node read; the model's DOFs per node becomes 6 when any is generated. Keeps
// the defined-node count and highest label of ".NOD" in `counts`. Returns 0
// when ".NOD" is missing.
std::int32_t READ_NOD(NodeArrays& nodes, std::int32_t& dofs_per_node, ModelCounts& counts = MODEL_COUNTS,
                      const ModelTables& model = MODEL_TABLES, const CsysTable& csys = CSYS_TABLE);

// The nodes that conditions of ".SL1" (with their entities in ".SL2") need;
// `nodes` holds the nodes read so far (for the bonded-offset nodes). Returns
// the number generated; 0 when either file is missing.
std::int32_t READ_SL_NODES(const NodeArrays& nodes, const ModelTables& model, const CsysTable& csys,
                           GeneratedNodes& out);

// Converts a point given in system n into global cartesian coordinates in
// place (system 0 leaves it). Spherical angles are radians; the cylindrical
// angle is given in half turns (1.0 is 180 degrees). A system that is not
// defined ends the run (the callers check first and name their file).
void CSY_POINT_TO_GLOBAL(std::int32_t system, std::span<float, 3> point, const CsysTable& csys = CSYS_TABLE);

// Frees a block and empties its holder.
template <class T>
void FREE_BLOCK(std::vector<T>& block) { std::vector<T>().swap(block); }

// The largest block a run may allocate, in 4-byte words.
void MEM_WORDS(std::uint64_t& words);

} // namespace modeldb
