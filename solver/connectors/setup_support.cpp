// Services the connector builders share: record access, generated nodes,
// groups, elements and real-constant sets, the face map of the connectors,
// face areas and the face lists of ".SL3".
#include <algorithm>
#include <cmath>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/record_registry.h"
#include "modeldb/element_library.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/connectors/connector_services.h"
#include "solver/connectors/connector_setup.h"
#include "solver/driver/input_setup.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"

namespace solver::connectors {

// Holds the state shared by the connector builders and gives them the means to extend the model.
// New nodes, groups, elements and constant sets are appended to the model tables, while the
// connector state keeps the latest numbers. Elements and constant sets pass through the common
// current-group and element-loop buffers, so adding one overwrites what those buffers held. Faces
// go from an element and face number to a node list, then to a group, an area and an area moment.
// Face lists are read in two steps, first locating a list and then fetching its ids. The release
// step comes last, as it closes the files the record readers use.
ConnectorTables CONNECTOR_TABLES;
ConnectorMasses CONNECTOR_MASSES;
ConnectorSetupState CONNECTOR_STATE;
ConnectorWork CONNECTOR_WORK;
GapOffsets GAP_OFFSETS;

void close_gap_files();

namespace {

// Each entry ties one of the shared objects above to its reset call; an object without an entry is
// not reset through this table.
const common::RecordReset resets[] = {
    common::RecordReset{[] { CONNECTOR_TABLES.reset(); }},
    common::RecordReset{[] { CONNECTOR_MASSES.reset(); }},
    common::RecordReset{[] { CONNECTOR_STATE.reset(); }},
    common::RecordReset{[] { CONNECTOR_WORK.reset(); }},
    common::RecordReset{[] { GAP_OFFSETS.reset(); }},
};

// Brick faces (corner positions) and tetrahedron faces (corners, then
// mid-side positions), by face number.
constexpr std::int32_t kBrickFaces[6][4] = {{1, 2, 6, 5}, {2, 3, 7, 6}, {3, 7, 8, 4},
                                             {4, 8, 5, 1}, {1, 2, 3, 4}, {5, 8, 7, 6}};
// Mid-side position j + 3 lies between corner j and the next corner: in the second face, 8 is
// between 1 and 4, 9 between 4 and 2, 5 between 2 and 1. A linear tetrahedron uses just the first
// three positions of a row.
constexpr std::int32_t kTetFaces[4][6] = {{1, 2, 3, 5, 6, 7}, {1, 4, 2, 8, 9, 5}, {2, 4, 3, 9, 10, 6}, {3, 4, 1, 10, 8, 7}};

} // namespace

// Reads through the file handle that release_connector_work closes, so the builders must be done
// with their records before that call.
std::int32_t sl1_int(std::int32_t record, std::int32_t item) {
    return modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl1, record, item);
}
float sl1_real(std::int32_t record, std::int32_t item) {
    return modeldb::DB_GET_REAL(modeldb::FILE_TABLE.sl1, record, item);
}
std::int32_t sl2_int(std::int32_t record, std::int32_t item) {
    return modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl2, record, item);
}

// Returns the next free node number, reusing existing rows up to reuse_end and growing the node
// arrays after that. A reused row keeps its old coordinates until set_node_xyz is called, while a
// new one starts at the origin.
std::int32_t generate_node() {
    auto& st = CONNECTOR_STATE;
    auto& nodes = modeldb::NODE_ARRAYS;
    // With next_node = 10, reuse_end = 10 and NODE_COUNT = 14, the candidate 11 belongs to another
    // node and 15 is handed out.
    std::int32_t n = st.next_node + 1;
    // Numbers after the model reader's condition nodes that it gave to other
    // nodes (the bonded-offset nodes) are passed over.
    if (n > st.reuse_end && n <= nodes.NODE_COUNT) n = nodes.NODE_COUNT + 1;
    st.next_node = n;
    if (n > nodes.NODE_COUNT) {
        const auto size = static_cast<std::size_t>(n);
        nodes.NODE_FLAGS.resize(size, 0);
        nodes.NODE_X.resize(size, 0.0);
        nodes.NODE_Y.resize(size, 0.0);
        nodes.NODE_Z.resize(size, 0.0);
        nodes.NODE_COUNT = n;
    }
    nodes.NODE_FLAGS[static_cast<std::size_t>(n) - 1] = 1;
    auto& marks = CONNECTOR_WORK.node_marks;
    // The work arrays are indexed by the node number itself, so they need n + 1 entries. They are
    // extended only if already in use; an empty one stays empty.
    if (!marks.empty() && marks.size() <= static_cast<std::size_t>(n)) marks.resize(static_cast<std::size_t>(n) + 1, 0);
    auto& thick = CONNECTOR_WORK.node_thickness;
    if (!thick.empty() && thick.size() <= static_cast<std::size_t>(n)) thick.resize(static_cast<std::size_t>(n) + 1, 0.0f);
    return n;
}

// A number outside the node arrays is ignored without a message; a valid node is also flagged as
// present.
void set_node_xyz(std::int32_t node, double x, double y, double z) {
    auto& nodes = modeldb::NODE_ARRAYS;
    if (node < 1 || node > nodes.NODE_COUNT) return;
    const auto i = static_cast<std::size_t>(node) - 1;
    nodes.NODE_X[i] = x;
    nodes.NODE_Y[i] = y;
    nodes.NODE_Z[i] = z;
    nodes.NODE_FLAGS[i] = 1;
}

// A number out of range gives the origin, which a caller cannot tell from a node that really lies
// there.
std::array<double, 3> node_xyz(std::int32_t node) {
    const auto& nodes = modeldb::NODE_ARRAYS;
    if (node < 1 || node > nodes.NODE_COUNT || static_cast<std::size_t>(node) > nodes.NODE_X.size()) return {};
    const auto i = static_cast<std::size_t>(node) - 1;
    return {nodes.NODE_X[i], nodes.NODE_Y[i], nodes.NODE_Z[i]};
}

// Rounds to single precision, so the zero-length and parallel tests of the callers compare float
// values.
std::array<float, 3> node_xyz_f(std::int32_t node) {
    const auto p = node_xyz(node);
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

// Creates a group and returns its number. words[k] is stored as group word k + 2, since word 1 is
// the library: words[0] is word 2 and words[5] is word 7.
std::int32_t new_group(std::int32_t library, const std::array<std::int32_t, 8>& words) {
    auto& counts = modeldb::GROUP_COUNTS;
    auto& table = modeldb::GROUP_TABLE;
    // The search starts above the highest number known to either count and passes over numbers
    // that already have a library.
    std::int32_t g = std::max(counts.highest_group, modeldb::MODEL_COUNTS.highest_group) + 1;
    while (table.library_of(g) != 0) ++g;
    ++counts.groups;
    counts.highest_group = g;
    // The element services number their own generated group after the
    // highest group number they see.
    auto& model_counts = modeldb::MODEL_COUNTS;
    model_counts.highest_group = std::max(model_counts.highest_group, g);
    ++model_counts.groups;
    const auto size = static_cast<std::size_t>(g);
    if (table.rows.size() < size) table.rows.resize(size, {});
    if (table.library.size() < size) table.library.resize(size, 0);
    auto& row = table.rows[size - 1];
    row[0] = library;
    for (std::size_t k = 0; k < 8; ++k) row[k + 1] = words[k];
    // The library is kept twice, in word 1 and in this list, and the two must be changed together.
    table.library[size - 1] = library;
    return g;
}

// Keeps one group per type code and creates it on first use. Once the slot is filled, library and
// word2 are ignored: a later call with the same type code gets the existing group, whatever
// library it asks for. face_group fills the same slots.
std::int32_t generated_group(std::int32_t type_code, std::int32_t library, std::int32_t word2) {
    auto& slot = CONNECTOR_TABLES.groups[static_cast<std::size_t>(std::clamp(type_code, 1, kGroupSlots)) - 1];
    if (slot == 0) {
        std::array<std::int32_t, 8> words{};
        words[0] = word2;
        words[5] = group_option_flag();
        slot = new_group(library, words);
    }
    return slot;
}

// Adds one element at the end of the model and returns its number. The constant set may not exist
// yet: callers pass RC_SET_COUNT + 1 for several elements, and the set they mean must then be the
// next one appended. Nodes beyond the size of the loop's buffer are dropped.
std::int32_t append_element(std::int32_t group, std::int32_t material, std::int32_t rc_set,
                            std::span<const std::int32_t> nodes) {
    auto& cur = elements::CUR_GROUP;
    auto& loop = equations::ELEM_LOOP;
    cur.group = group;
    cur.library = modeldb::GROUP_TABLE.library_of(group);
    cur.material_set = material;
    cur.rc_set = rc_set;
    cur.csys = 0;
    // Clears what a longer element may have left behind the new nodes.
    loop.nodes.fill(0);
    const auto n = std::min(nodes.size(), loop.nodes.size());
    std::copy_n(nodes.begin(), n, loop.nodes.begin());
    loop.node_count = static_cast<std::int32_t>(n);
    // The element loop's current element no longer matches its node buffer.
    loop.current = 0;
    // Takes no arguments: the group and node buffers filled above are its input, so they must be
    // complete here.
    equations::ADD_EGROUP();
    // Despite its name, next_element holds the number of the element just added.
    CONNECTOR_STATE.next_element = modeldb::MODEL_TABLES.ELEM_MAX;
    return modeldb::MODEL_TABLES.ELEM_MAX;
}

// Appends a constant set and returns its number. Positions after the given values are zero. The
// span must not point into the current group's R, which is cleared before the copy.
std::int32_t append_rc_set(std::span<const float> values) {
    auto& cur = elements::CUR_GROUP;
    cur.R.fill(0.0f);
    const auto n = std::min(values.size(), cur.R.size());
    std::copy_n(values.begin(), n, cur.R.begin());
    cur.R_count = static_cast<std::int32_t>(n);
    equations::ADD_RCSET();
    // The real-constant fetch must not take the values above for the set it
    // fetched last.
    equations::ELEM_LOOP.last_rc_set = 0;
    CONNECTOR_STATE.rc_set_count = modeldb::MODEL_TABLES.RC_SET_COUNT;
    ++CONNECTOR_COUNTS.added_rc_sets;
    return modeldb::MODEL_TABLES.RC_SET_COUNT;
}

std::int32_t group_option_flag() { return modeldb::GROUP_COUNTS.any_word7 != 0 ? 1 : 0; }

// Falls back to set 1 when no largest set has been recorded, so callers get a positive number to
// build their shifted material from.
std::int32_t stiffest_material_set() {
    const std::int32_t m = modeldb::MODEL_TABLES.largest_value_set;
    return m > 0 ? m : 1;
}

float material_modulus(std::int32_t set) { return modeldb::DB_GET_REAL(modeldb::FILE_TABLE.mat, set, 2); }
float material_poisson(std::int32_t set) { return modeldb::DB_GET_REAL(modeldb::FILE_TABLE.mat, set, 11); }

// Reads the type code stored with the element, whereas element_library goes through its group;
// both give 0 for an element out of range.
std::int32_t element_type_code(std::int32_t element) {
    const auto& m = modeldb::MODEL_TABLES;
    if (element < 1 || element > m.ELEM_MAX || static_cast<std::size_t>(element) > m.type_code.size()) return 0;
    return m.type_code[static_cast<std::size_t>(element) - 1];
}

std::int32_t element_library(std::int32_t element) {
    const auto& m = modeldb::MODEL_TABLES;
    if (element < 1 || element > m.ELEM_MAX || static_cast<std::size_t>(element) > m.group.size()) return 0;
    return modeldb::GROUP_TABLE.library_of(m.group[static_cast<std::size_t>(element) - 1]);
}

// Finds the nodes of an element's face and the library of the face element that will cover it.
// Solids pick nodes by face number, while surface elements are themselves the face and ignore the
// number. Failure is returned in error, 5 for a brick with more than eight nodes and 6 for an
// unsupported library, and the caller must test it before using the nodes.
MappedFace map_face(std::int32_t element, std::int32_t face_number, bool own_node_count) {
    MappedFace f;
    const auto& m = modeldb::MODEL_TABLES;
    const auto nodes = m.nodes_of(element);
    // The element's node list, cut at the first zero node.
    std::size_t count = 0;
    while (count < nodes.size() && nodes[count] != 0) ++count;
    if (element >= 1 && static_cast<std::size_t>(element) <= m.group.size()) {
        f.carrier_group = m.group[static_cast<std::size_t>(element) - 1];
        f.material = m.material_set[static_cast<std::size_t>(element) - 1];
    }
    const std::int32_t library = modeldb::GROUP_TABLE.library_of(f.carrier_group);
    // With eight nodes, library 54 yields four nodes normally and all eight when own_node_count is
    // set.
    const auto own = [&](std::int32_t face_library, std::size_t most) {
        f.library = face_library;
        f.count = static_cast<std::int32_t>(std::min({count, most, f.nodes.size()}));
        for (std::int32_t k = 0; k < f.count; ++k) f.nodes[static_cast<std::size_t>(k)] = nodes[static_cast<std::size_t>(k)];
    };
    // A position past the cut list gives node 0. The face keeps its full count, so users of the
    // nodes must skip zeros.
    const auto node_at = [&](std::int32_t position) {
        return position >= 1 && static_cast<std::size_t>(position) <= count ? nodes[static_cast<std::size_t>(position) - 1] : 0;
    };
    switch (library) {
    case 45: {
        if (count > 8) {
            f.error = 5;
            return f;
        }
        // Face numbers out of range are clamped to the nearest valid one. Face 2 of a brick with
        // nodes 11 to 18 gives 12, 13, 17, 16.
        const std::int32_t k = std::clamp(face_number, 1, 6);
        f.library = 44;
        f.count = 4;
        for (int j = 0; j < 4; ++j) f.nodes[static_cast<std::size_t>(j)] = node_at(kBrickFaces[k - 1][j]);
        return f;
    }
    case 54: case 64: own(44, own_node_count ? 9 : 4); return f;
    case 53: case 63: own(43, own_node_count ? 9 : 3); return f;
    case 92: case 98: {
        const std::int32_t k = std::clamp(face_number, 1, 4);
        // Four nodes or fewer means no mid-side nodes, so the face has three nodes instead of six.
        const bool linear = count <= 4;
        f.library = linear ? 43 : 90;
        f.count = linear ? 3 : 6;
        for (int j = 0; j < f.count; ++j) f.nodes[static_cast<std::size_t>(j)] = node_at(kTetFaces[k - 1][j]);
        return f;
    }
    case 94: own(90, own_node_count ? 9 : 6); return f;
    case 2: case 42: case 43: case 44: case 90: own(library, 9); return f;
    default: f.error = 6; return f;
    }
}

// Returns the group for a face element, created once per type code and shared with
// generated_group; an existing group is returned unchanged.
std::int32_t face_group(const MappedFace& face) {
    const std::int32_t type = modeldb::ELEM_LIBRARY.type_code(face.library);
    auto& slot = CONNECTOR_TABLES.groups[static_cast<std::size_t>(std::clamp(type, 1, kGroupSlots)) - 1];
    if (slot != 0) return slot;
    std::array<std::int32_t, 8> words{};
    words[0] = 1;                   // word 2
    words[5] = group_option_flag(); // word 7
    std::int32_t library = face.library;
    // For these two libraries the new group takes over the library and word 4 of the group the
    // face came from.
    if (face.library == 2 || face.library == 42) {
        library = modeldb::GROUP_TABLE.library_of(face.carrier_group);
        words[1] = 2;                                                  // word 3
        words[2] = modeldb::GROUP_TABLE.word(face.carrier_group, 4);  // word 4
    }
    slot = new_group(library, words);
    return slot;
}

// Fewer than three nodes, or too few coordinates for the count, give 0. A unit square is split
// along the diagonal from its first to its third point and gives 0.5 + 0.5 = 1.
double face_area(std::span<const float> xyz, std::int32_t count) {
    const auto point = [&](int k) {
        return std::array<double, 3>{xyz[static_cast<std::size_t>(3 * k)], xyz[static_cast<std::size_t>(3 * k + 1)],
                                     xyz[static_cast<std::size_t>(3 * k + 2)]};
    };
    const auto triangle = [&](int a, int b, int c) {
        const auto p = point(a), q = point(b), r = point(c);
        const std::array<double, 3> u{q[0] - p[0], q[1] - p[1], q[2] - p[2]}, v{r[0] - p[0], r[1] - p[1], r[2] - p[2]};
        const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
        return 0.5 * std::sqrt(x * x + y * y + z * z);
    };
    if (count < 3 || xyz.size() < static_cast<std::size_t>(3 * std::min(count, 6))) return 0.0;
    if (count == 3) return triangle(0, 1, 2);
    if (count == 6) {
        // The curved triangle: |dx/dr x dx/ds| by the three-point rule.
        const std::array<bool, 3> present{true, true, true};
        double area = 0;
        for (std::int32_t i = 1; i <= 3; ++i) {
            double r = 0, s = 0, w = 0;
            elements::TRI3_RULE_POINT(i, r, s, w);
            const auto shape = elements::TRI_SHAPE(r, s, present);
            std::array<double, 3> dr{}, ds{};
            double sum = 0;
            for (int k = 0; k < 6; ++k) {
                const auto p = point(k);
                sum += shape.N[static_cast<std::size_t>(k)];
                for (int c = 0; c < 3; ++c) {
                    dr[static_cast<std::size_t>(c)] += shape.dr[static_cast<std::size_t>(k)] * p[static_cast<std::size_t>(c)];
                    ds[static_cast<std::size_t>(c)] += shape.ds[static_cast<std::size_t>(k)] * p[static_cast<std::size_t>(c)];
                }
            }
            const double x = dr[1] * ds[2] - dr[2] * ds[1], y = dr[2] * ds[0] - dr[0] * ds[2], z = dr[0] * ds[1] - dr[1] * ds[0];
            // The cross product spans a parallelogram, so half of it counts for the triangle;
            // curved sides make it differ from point to point.
            area += 0.5 * w * std::sqrt(x * x + y * y + z * z) * sum;
        }
        return area;
    }
    // A four-node face: the quadrilateral's area as two triangles.
    return triangle(0, 1, 2) + triangle(0, 2, 3);
}

// Gives area times centroid, so moments of several faces can be summed and divided by the total
// area. The unit square's triangles give 0.5 * (2/3, 1/3) + 0.5 * (1/3, 2/3) = (0.5, 0.5).
std::array<double, 3> face_area_moment(std::span<const float> xyz, std::int32_t count) {
    std::array<double, 3> moment{};
    const auto add = [&](std::span<const float> points, int a, int b, int c, double weight) {
        for (std::size_t k = 0; k < 3; ++k)
            moment[k] += weight * (static_cast<double>(points[static_cast<std::size_t>(3 * a) + k]) +
                                   points[static_cast<std::size_t>(3 * b) + k] + points[static_cast<std::size_t>(3 * c) + k]) / 3.0;
    };
    if (count == 4 && xyz.size() >= 12) {
        // Each triangle weighs its own centroid.
        std::array<float, 9> t{};
        for (const auto& [b, c] : {std::pair{1, 2}, std::pair{2, 3}}) {
            for (int k = 0; k < 3; ++k) {
                t[static_cast<std::size_t>(k)] = xyz[static_cast<std::size_t>(k)];
                t[static_cast<std::size_t>(3 + k)] = xyz[static_cast<std::size_t>(3 * b + k)];
                t[static_cast<std::size_t>(6 + k)] = xyz[static_cast<std::size_t>(3 * c + k)];
            }
            add(t, 0, 1, 2, face_area(t, 3));
        }
        return moment;
    }
    // A six-node face puts its curved area at the mean of its three corners.
    if (count >= 3 && xyz.size() >= 9) add(xyz, 0, 1, 2, face_area(xyz, count));
    return moment;
}

namespace {

// Reads four bytes at a byte offset as an integer. No open unit, a negative offset and a short
// read all give 0, the same as a stored 0.
std::int32_t sl3_int_at(std::int64_t position) {
    const std::int32_t unit = CONNECTOR_STATE.sl3_unit;
    if (unit <= 0 || position < 0) return 0;
    std::uint8_t bytes[4] = {};
    // The 64-bit offset is passed as low and high halves: 4294967300 becomes 4 and 1.
    if (common::UNIT_READ64(unit, bytes, static_cast<std::int32_t>(position & 0xFFFFFFFF),
                            static_cast<std::int32_t>(position >> 32), 4) != 4)
        return 0;
    return common::get_i32(bytes);
}

} // namespace

// Finds the list of a directory entry, checks its kind and leaves its position in the state for
// sl3_list_id. On failure count is 0 and the earlier position stays.
bool sl3_list(std::int32_t entry, std::int32_t kind, std::int32_t& count) {
    auto& st = CONNECTOR_STATE;
    count = 0;
    // A directory entry outside the file's entries names no list.
    if (entry < 1 || entry > st.face_list_entries) return false;
    // Entries are 20 bytes long: entry 3 starts at 44, with its kind at 48 and its start value at
    // 52. A start value of 1001 puts the header at 1600, the count at 1608 and the first id at
    // 1616.
    const std::int64_t at = 20 * std::int64_t{entry} - 16;
    if (sl3_int_at(at + 4) != kind) return false;
    const std::int64_t start = sl3_int_at(at + 8);
    st.list_header = start + 599;
    count = std::max(sl3_int_at(st.list_header + 8), 0);
    return true;
}

// i counts from 0 and is not checked against the list's length; it refers to the list found by the
// last successful sl3_list.
std::int32_t sl3_list_id(std::int32_t i) { return sl3_int_at(CONNECTOR_STATE.list_header + 16 + 4 * std::int64_t{i}); }

void release_connector_work() {
    auto& st = CONNECTOR_STATE;
    modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.sl1, 0);
    // A negative list_count skips the close, whereas an empty list with count 0 is still closed.
    if (st.list_count >= 0) modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.sl2, 0);
    if (st.fbd_unit > 0) common::UNIT_CLOSE(st.fbd_unit);
    // Zeroing the unit keeps a second call from closing it again.
    st.fbd_unit = 0;
    close_gap_files();
    auto& w = CONNECTOR_WORK;
    // Swapping with an empty vector releases the memory, which clear would keep. Being empty also
    // stops generate_node from extending the node arrays here.
    std::vector<std::int32_t>().swap(w.face_nodes);
    std::vector<float>().swap(w.face_xyz);
    std::vector<std::int32_t>().swap(w.node_marks);
    std::vector<std::int32_t>().swap(w.list_marks);
    std::vector<float>().swap(w.node_thickness);
    w.allocated = false;
}

} // namespace solver::connectors
