// Bonded surfaces, input side: the detection of bonded conditions (".SL1"
// kind 17), the numbering of their source and target sets, the reading of
// their entities (".SL2"), one element group of bond elements per bonded
// condition (one bond element per source vertex, edge piece and face
// sub-triangle) and the table of target entities.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/contact/surface/bond_data.h"
#include "solver/contact/surface/bond_internal.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {

BondTables BOND;
static const common::RecordReset reset_bond{[] { BOND.reset(); }};

void bond_input_error(const std::string& text) {
    driver::report_line(" Error: " + text);
    shell::FATAL_BOX("Error: " + text, 2);
    driver::STOP_RUN();
}

void bond_message_stop(std::int32_t number) {
    shell::MSG_BOX(number, {}, 2);
    driver::STOP_RUN();
}

namespace {

constexpr std::int32_t kBondedKind = 17;
constexpr std::int32_t kMaxSourceIds = 99;   // they end before item 222
constexpr std::int32_t kMaxTargetIds = 100;

std::int32_t sl1_int(std::int32_t record, std::int32_t item) {
    return modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl1, record, item);
}
std::int32_t sl2_int(std::int32_t record, std::int32_t item) {
    return modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl2, record, item);
}

std::string sl1_where(std::int32_t record) {
    return common::ProblemFileName(".SL1") + " record " + std::to_string(record);
}
std::string sl2_where(std::int32_t record) {
    return common::ProblemFileName(".SL2") + " record " + std::to_string(record);
}

// Shell element type codes (three- and six-node shells and type 34).
bool shell_type(std::int32_t type) { return type == 7 || type == 9 || type == 30 || type == 31 || type == 34; }

std::int32_t type_code_of(std::int32_t element) {
    const auto& m = modeldb::MODEL_TABLES;
    if (element < 1 || element > m.ELEM_MAX || static_cast<std::size_t>(element) > m.type_code.size()) return 0;
    return m.type_code[static_cast<std::size_t>(element) - 1];
}

// A bonded condition: its record, tolerance and id lists.
struct BondedCondition {
    std::int32_t record = 0;
    float tolerance = 0;
    std::vector<std::int32_t> source_ids, target_ids;
};

// One accepted entity of ".SL2" (a row of the entity work table).
struct EntityRow {
    std::int32_t id = 0;       // set id (negated for the reversed copy)
    std::int32_t record = 0;   // its ".SL2" record
    std::int32_t element = 0;
    std::int32_t node_count = 0;
    std::array<std::int32_t, 9> nodes{};
    std::int32_t kind = 0;
    std::int32_t side = 0;
};

// The node list of an entity taken from the other side: a face's corners
// 1, 3, 2 with their side middles; an edge's ends swapped.
std::array<std::int32_t, 9> reversed(const std::array<std::int32_t, 9>& n, std::int32_t count, std::int32_t kind) {
    std::array<std::int32_t, 9> r = n;
    if (kind == kBondFace && count == 3) r = {n[0], n[2], n[1]};
    if (kind == kBondFace && count == 6) r = {n[0], n[2], n[1], n[5], n[4], n[3]};
    if (kind == kBondEdge && count >= 2) std::swap(r[0], r[1]);
    return r;
}

// SHELL_WING: -1 when any ".SL2" entity (bonded or not) is an edge of a
// shell element.
void CHK_SHELL_WING() {
    auto& b = BOND;
    b.SHELL_WING = 0;
    const std::int32_t n = modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.sl2);
    for (std::int32_t i = 1; i <= n; ++i) {
        if (sl2_int(i, 15) == 10) continue;
        if (sl2_int(i, 21) == kBondEdge && shell_type(type_code_of(sl2_int(i, 13)))) {
            b.SHELL_WING = -1;
            break;
        }
    }
    driver::trace("SHELL_WING ", b.SHELL_WING);
}

std::vector<BondedCondition> read_conditions() {
    std::vector<BondedCondition> list;
    const std::int32_t n = modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.sl1);
    if (n < 1) bond_message_stop(6101);
    for (std::int32_t i = 1; i <= n; ++i) {
        if (sl1_int(i, 2) != kBondedKind) continue;
        BondedCondition c;
        c.record = i;
        c.tolerance = modeldb::DB_GET_REAL(modeldb::FILE_TABLE.sl1, i, 113);
        const std::int32_t ns = sl1_int(i, 122), nt = sl1_int(i, 222);
        if (ns == 0) bond_message_stop(6099);
        if (nt == 0) bond_message_stop(6100);
        // The lists have fixed room in the record: a count beyond it would
        // read the next list (or past the record) as ids.
        if (ns < 0 || ns > kMaxSourceIds)
            bond_input_error(sl1_where(i) + " (bonded surfaces): item 122 gives " + std::to_string(ns) +
                             " source sets; 1 to 99 can be listed");
        if (nt < 0 || nt > kMaxTargetIds)
            bond_input_error(sl1_where(i) + " (bonded surfaces): item 222 gives " + std::to_string(nt) +
                             " target sets; 1 to 100 can be listed");
        for (std::int32_t k = 1; k <= ns; ++k) c.source_ids.push_back(sl1_int(i, 122 + k));
        for (std::int32_t k = 1; k <= nt; ++k) c.target_ids.push_back(sl1_int(i, 222 + k));
        driver::trace("S2S_MT_INFO:I,INFO,RINFO2 = ", i, 1, c.tolerance);
        list.push_back(std::move(c));
    }
    std::int32_t src_max = 0, tgt_max = 0;
    for (const auto& c : list) {
        for (const auto id : c.source_ids) src_max = std::max(src_max, id);
        for (const auto id : c.target_ids) tgt_max = std::max(tgt_max, id);
    }
    if (src_max <= 0) bond_message_stop(6101);
    if (tgt_max <= 0) bond_message_stop(6102);
    return list;
}

// Checks one entity's numbers before anything is indexed by them.
void check_entity(const EntityRow& e) {
    const auto& nodes = modeldb::NODE_ARRAYS;
    const std::string where = sl2_where(e.record) + " (bonded entity of set " + std::to_string(e.id) + ")";
    const bool count_ok = (e.kind == kBondVertex && e.node_count == 1) ||
                          (e.kind == kBondEdge && (e.node_count == 2 || e.node_count == 3)) ||
                          (e.kind == kBondFace && (e.node_count == 3 || e.node_count == 4 || e.node_count == 6));
    if (!count_ok)
        bond_input_error(where + ": item 12 gives " + std::to_string(e.node_count) + " nodes for a " +
                         (e.kind == kBondVertex ? "vertex (1 node)"
                          : e.kind == kBondEdge ? "edge (2 or 3 nodes)"
                                                : "face (3, 4 or 6 nodes: an eight-node face is bonded as six-node triangles)"));
    for (std::int32_t k = 0; k < e.node_count; ++k) {
        const std::int32_t node = e.nodes[static_cast<std::size_t>(k)];
        if (!nodes.defined(node))
            bond_input_error(where + ": item " + std::to_string(3 + k) + " names node " + std::to_string(node) +
                             ", which the model does not define");
    }
    if (type_code_of(e.element) == 0)
        bond_input_error(where + ": item 13 names element " + std::to_string(e.element) +
                         ", which the model does not define");
}

// A new element group of bond elements (library 38, type code 21): word 4
// = 2 and word 5 = 5 mark a bond group, word 7 the model's nonlinearity flag.
std::int32_t new_bond_group() {
    auto& counts = modeldb::GROUP_COUNTS;
    auto& table = modeldb::GROUP_TABLE;
    auto& model_counts = modeldb::MODEL_COUNTS;
    std::int32_t g = std::max(counts.highest_group, model_counts.highest_group) + 1;
    while (table.library_of(g) != 0) ++g;
    ++counts.groups;
    counts.highest_group = g;
    model_counts.highest_group = std::max(model_counts.highest_group, g);
    ++model_counts.groups;
    const auto size = static_cast<std::size_t>(g);
    if (table.rows.size() < size) table.rows.resize(size, {});
    if (table.library.size() < size) table.library.resize(size, 0);
    auto& row = table.rows[size - 1];
    row = {};
    row[0] = 38;
    row[3] = 2;
    row[4] = 5;
    row[6] = counts.any_word7 != 0 ? 1 : 0;
    table.library[size - 1] = 38;
    return g;
}

// Appends one bond element with the given nodes to group g.
void append_bond_element(std::int32_t g, std::span<const std::int32_t> nodes) {
    auto& cur = elements::CUR_GROUP;
    auto& loop = equations::ELEM_LOOP;
    cur.group = g;
    cur.library = 38;
    cur.material_set = 0;
    cur.rc_set = 0;
    cur.csys = 0;
    loop.nodes.fill(0);
    const auto n = std::min(nodes.size(), loop.nodes.size());
    std::copy_n(nodes.begin(), n, loop.nodes.begin());
    loop.node_count = static_cast<std::int32_t>(n);
    loop.current = 0;  // the loop's node buffer no longer holds its current element
    equations::ADD_EGROUP();
}

// The node coordinate copies of the surface algorithms, unless surface
// contact has made them in this set-up already.
void copy_node_coordinates() {
    auto& c = S2S_COMMON;
    if (c.S2S_XYZ_READY == 1) return;
    c.S2S_XYZ_READY = 1;
    c.PLANE_MODEL = modeldb::ANALYSIS_CONTROL.surface_contact_formulation == 1 ? 1 : 0;
    const auto& m = modeldb::MODEL_TABLES;
    c.S2S_NDOF = modeldb::ANALYSIS_CONTROL.constraint_node_count > 0 ? 6 : 3;
    for (std::int32_t e = 1; e <= m.ELEM_MAX && c.S2S_NDOF == 3; ++e) {
        const std::int32_t t = type_code_of(e);
        if (t == 1 || shell_type(t)) c.S2S_NDOF = 6;
    }
    const auto& nodes = modeldb::NODE_ARRAYS;
    const std::int32_t n = nodes.NODE_COUNT;
    c.S2S_NODE_X.allocate(n, 1, 0.0);
    c.S2S_NODE_Y.allocate(n, 1, 0.0);
    c.S2S_NODE_Z.allocate(n, 1, 0.0);
    for (std::int32_t k = 1; k <= n && static_cast<std::size_t>(k) <= nodes.NODE_X.size(); ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        c.S2S_NODE_X(k) = nodes.NODE_X[i];
        c.S2S_NODE_Y(k) = nodes.NODE_Y[i];
        c.S2S_NODE_Z(k) = nodes.NODE_Z[i];
    }
}

} // namespace

void S2S_MT_DETECT() {
    auto& b = BOND;
    b.reset();
    S2S_CONTROL.bonded_sets = 0;
    // A new set-up: the node copies and the element map are made afresh.
    auto& c = S2S_COMMON;
    c.S2S_XYZ_READY = 0;
    c.S2S_NODE_X.release();
    c.S2S_NODE_Y.release();
    c.S2S_NODE_Z.release();
    c.MC_ELEM_MAP.release();
    c.MC_ELEM_RESULT.release();
    if (common::FILE_EXISTS(".SL1") == 0 || common::FILE_EXISTS(".SL2") == 0) return;
    const std::int32_t n = modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.sl1);
    for (std::int32_t i = 1; i <= n; ++i)
        if (sl1_int(i, 2) == kBondedKind) {
            b.MT_PRESENT = 1;
            break;
        }
    S2S_CONTROL.bonded_sets = b.MT_PRESENT;
}

void S2S_MT_INFO() {
    auto& b = BOND;
    if (b.MT_PRESENT <= 0) return;

    copy_node_coordinates();
    CHK_SHELL_WING();
    b.NMT = 0;
    const std::vector<BondedCondition> conditions = read_conditions();

    // Source and target set numbers by id, in order of first appearance.
    std::map<std::int32_t, std::int32_t> source_number, target_number;
    std::int32_t smallest = 0, largest = 0;
    for (const auto& c : conditions) {
        for (const auto id : c.source_ids) {
            smallest = std::min(smallest, id);
            largest = std::max(largest, id);
            if (!source_number.contains(id)) source_number[id] = ++b.MT_NSRC;
        }
        for (const auto id : c.target_ids) {
            smallest = std::min(smallest, id);
            largest = std::max(largest, id);
            if (!target_number.contains(id)) target_number[id] = ++b.MT_NTGT;
        }
    }
    b.MT_SRC_TARGETS.assign(static_cast<std::size_t>(b.MT_NSRC), {});
    b.MT_SRC_TOL.assign(static_cast<std::size_t>(b.MT_NSRC), {});
    for (const auto& c : conditions)
        for (const auto sid : c.source_ids) {
            const auto s = static_cast<std::size_t>(source_number.at(sid) - 1);
            for (const auto tid : c.target_ids) {
                const std::int32_t t = target_number.at(tid);
                auto& row = b.MT_SRC_TARGETS[s];
                if (std::find(row.begin(), row.end(), t) != row.end()) continue;  // the first tolerance stays
                row.push_back(t);
                b.MT_SRC_TOL[s].push_back(c.tolerance);
            }
        }

    // The entities: a first pass with their own ids and, when a listed id is
    // negative, a second with the ids negated and the nodes reversed.
    const std::int32_t records = modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.sl2);
    std::vector<EntityRow> entities;
    bool order_fixed = false, shell_seen = false, shell_sources = false, solid_targets = false;
    for (int pass = 1; pass <= (smallest < 0 ? 2 : 1); ++pass)
        for (std::int32_t i = 1; i <= records; ++i) {
            const std::int32_t id = pass == 1 ? sl2_int(i, 22) : -sl2_int(i, 22);
            if (id == 0 || id < smallest || id > largest) continue;
            if (!source_number.contains(id) && !target_number.contains(id)) continue;
            if (sl2_int(i, 15) == 10) continue;
            const std::int32_t kind = sl2_int(i, 21);
            if (kind != kBondVertex && kind != kBondEdge && kind != kBondFace) continue;
            EntityRow read;
            read.id = id;
            read.record = i;
            read.element = sl2_int(i, 13);
            read.node_count = sl2_int(i, 12);
            read.kind = kind;
            for (std::int32_t k = 0; k < 9; ++k) read.nodes[static_cast<std::size_t>(k)] = sl2_int(i, 3 + k);
            check_entity(read);
            // A four-node face is bonded as the two triangles on one of its
            // diagonals, the one from its corner of least coordinates (x,
            // then y, then z): two faces that meet corner to corner are cut
            // alike, whatever corner their node lists start from, and their
            // triangles interpolate alike. (Cut along two different
            // diagonals, a face's twist, which bending brings with it
            // through the lateral contraction, could not be passed: two
            // blocks tied across a cantilever came out 0.7 % too stiff.)
            std::vector<EntityRow> parts{read};
            if (kind == kBondFace && read.node_count == 4) {
                const auto corner = [&](int k) {
                    const bond::Vec3 x = bond_node_xyz(read.nodes[static_cast<std::size_t>(k)]);
                    return std::array<double, 3>{x[0], x[1], x[2]};
                };
                int least = 0;
                for (int k = 1; k < 4; ++k)
                    if (corner(k) < corner(least)) least = k;
                const auto at = [&](int k) { return read.nodes[static_cast<std::size_t>((least + k) % 4)]; };
                EntityRow first = read, second = read;
                first.node_count = second.node_count = 3;
                first.nodes = {at(0), at(1), at(2)};
                second.nodes = {at(0), at(2), at(3)};
                parts = {first, second};
            }
            for (EntityRow& e : parts) {
                if (pass == 2) e.nodes = reversed(e.nodes, e.node_count, kind);
                // The first accepted entity fixes the order of the whole bond.
                const bool quadratic = (kind == kBondEdge && e.node_count == 3) || (kind == kBondFace && e.node_count == 6);
                if (!order_fixed) {
                    order_fixed = true;
                    if (quadratic) {
                        b.MT_ORDER = 2;
                        b.MT_NSUB_FACE = 4;
                        b.MT_NSUB_EDGE = 2;
                        b.MT_NNODE_EDGE = 3;
                        b.MT_NNODE_FACE = 6;
                    }
                } else if (kind != kBondVertex && quadratic != (b.MT_ORDER == 2)) {
                    // A piece is cut from its parent by the bond's order; an
                    // entity of the other order has the wrong number of nodes.
                    bond_input_error(sl2_where(i) + " (bonded entity of set " + std::to_string(id) + "): item 12 gives " +
                                     std::to_string(e.node_count) + " nodes, but the bond is " +
                                     (b.MT_ORDER == 2 ? "quadratic" : "linear") +
                                     " (fixed by its first entity); linear and quadratic entities cannot be mixed");
                }
                e.side = shell_type(type_code_of(e.element)) ? (kind == kBondFace ? 2 : -2) : 1;
                if (e.side != 1) shell_seen = true;
                if (source_number.contains(id)) {
                    ++b.MT_NSRC_ENT;
                    b.NMT += b.sub_elements(kind);
                    if (e.side != 1) shell_sources = true;
                }
                if (target_number.contains(id)) {
                    ++b.MT_NTGT_ENT;
                    if (e.side == 1) solid_targets = true;
                }
                entities.push_back(e);
            }
        }
    // Shells tie rotations too: six DOFs per node in the bond terms.
    b.MT_NDOF = shell_seen ? 6 : 3;
    b.MT_SHELL_SOLID = shell_sources && solid_targets ? 1 : 0;
    b.MT_CONSTR.reserve(static_cast<std::size_t>(b.NMT));

    // One group of bond elements per condition, for its source sets not yet placed.
    auto& model = modeldb::MODEL_TABLES;
    b.MT_ELEM_BASE = model.ELEM_MAX;
    b.MT_GROUP_BASE = modeldb::GROUP_COUNTS.groups;
    std::vector<char> source_placed(static_cast<std::size_t>(b.MT_NSRC) + 1, 0);
    std::int32_t placed = 0;
    for (const auto& c : conditions) {
        if (placed >= b.MT_NSRC_ENT) break;
        std::vector<std::int32_t> sets;
        for (const auto id : c.source_ids) {
            const std::int32_t s = source_number.at(id);
            if (!source_placed[static_cast<std::size_t>(s)] && std::find(sets.begin(), sets.end(), s) == sets.end())
                sets.push_back(s);
        }
        std::vector<const EntityRow*> rows;
        for (const auto& e : entities) {
            const auto it = source_number.find(e.id);
            if (it != source_number.end() && std::find(sets.begin(), sets.end(), it->second) != sets.end())
                rows.push_back(&e);
        }
        for (const auto s : sets) source_placed[static_cast<std::size_t>(s)] = 1;
        if (rows.empty()) continue;
        const std::int32_t g = new_bond_group();
        b.groups.push_back(g);
        for (const EntityRow* e : rows) {
            const std::int32_t count = e->kind == kBondVertex ? 1 : e->node_count;
            for (std::int32_t sub = 1; sub <= b.sub_elements(e->kind); ++sub) {
                append_bond_element(g, std::span<const std::int32_t>(e->nodes.data(), static_cast<std::size_t>(count)));
                b.MT_CONSTR.push_back({source_number.at(e->id), e->element, e->kind, e->side});
            }
            ++placed;
        }
    }
    b.NMT = static_cast<std::int32_t>(b.MT_CONSTR.size());

    // The target entities, condition by condition, each target set once.
    b.MT_TARGETS.reserve(static_cast<std::size_t>(b.MT_NTGT_ENT));
    std::vector<char> target_placed(static_cast<std::size_t>(b.MT_NTGT) + 1, 0);
    for (const auto& c : conditions) {
        std::vector<std::int32_t> sets;
        for (const auto id : c.target_ids) {
            const std::int32_t t = target_number.at(id);
            if (!target_placed[static_cast<std::size_t>(t)] && std::find(sets.begin(), sets.end(), t) == sets.end())
                sets.push_back(t);
        }
        for (const auto& e : entities) {
            const auto it = target_number.find(e.id);
            if (it == target_number.end() || std::find(sets.begin(), sets.end(), it->second) == sets.end()) continue;
            b.MT_TARGETS.push_back({it->second, e.element, e.nodes, e.kind, e.side});
        }
        for (const auto t : sets) target_placed[static_cast<std::size_t>(t)] = 1;
    }
    // A plane model ties edges to edges.
    b.MT_TARGET_NODES = S2S_COMMON.PLANE_MODEL == 1 ? b.MT_NNODE_EDGE : b.MT_NNODE_FACE;
}

} // namespace solver::contact
