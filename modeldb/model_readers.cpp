/*
 * Turns the model database's files of coordinate systems, element groups, elements, real constants
 * and nodes into in-memory tables. The readers walk a file item by item and keep item s + 1 at
 * index s, so numbers from the files are 1-based and gaps stay as empty slots. Groups must be read
 * before elements and real constants, and all of these before the nodes, because READ_NOD also
 * builds extra nodes from shell elements, their thickness and the coordinate systems. Lists of
 * varying length share one flat array, cut up by an array of 1-based starts. A file that does not
 * open gives 0 and emptied tables; a bad value is refused with its item number, and the code after
 * a refusal relies on control not coming back.
 */
#include "modeldb/model_readers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "common/available_space.h"
#include "common/le_bytes.h"
#include "common/record_registry.h"
#include "modeldb/element_library.h"
#include "modeldb/raw_reader.h"
#include "modeldb/reader_support.h"
#include "modeldb/record_store.h"
#include "solver/materials/material_services.h"

namespace modeldb {

// The readers fill whatever tables they are passed and do not touch these globals themselves; a
// caller has to pass them in.
CsysTable CSYS_TABLE;
GroupTable GROUP_TABLE;
GroupCounts GROUP_COUNTS;
ModelCounts MODEL_COUNTS;
ModelTables MODEL_TABLES;
NodeArrays NODE_ARRAYS;

namespace {

// Each global record above has its own reset object here. A record added above needs one too, or
// nothing in this list would empty it.
const common::RecordReset reset_csys{[] { CSYS_TABLE.reset(); }};
const common::RecordReset reset_groups{[] { GROUP_TABLE.reset(); }};
const common::RecordReset reset_group_counts{[] { GROUP_COUNTS.reset(); }};
const common::RecordReset reset_model_counts{[] { MODEL_COUNTS.reset(); }};
const common::RecordReset reset_model_tables{[] { MODEL_TABLES.reset(); }};
const common::RecordReset reset_node_arrays{[] { NODE_ARRAYS.reset(); }};

using readers::read_item;
using readers::refuse;
using readers::word_f;
using readers::word_i;

std::string str(std::int64_t v) { return std::to_string(v); }

// Decimal digit k (1 = units) of a digit code is set.
bool digit_set(std::int32_t code, int k) {
    // Widened before the sign change, since the smallest 32-bit value has no positive 32-bit
    // counterpart. Code 111000 with k = 4 is divided three times to 111, whose last digit is set;
    // with k = 3 it becomes 1110, whose last digit is not.
    std::int64_t v = code < 0 ? -std::int64_t{code} : code;
    for (int i = 1; i < k; ++i) v /= 10;
    return v % 10 != 0;
}

// A closed reader on every way out of a reader.
struct OpenFile {
    // The destructor also runs after a failed open, so close() is called on readers that never
    // opened.
    RawReader reader;
    ~OpenFile() { reader.close(); }
};

// Record buffer of at least `words` words and the file's whole record.
std::vector<std::uint8_t> record_buffer(const RawReader& r, std::int64_t words) {
    // Taking the larger size keeps fixed word offsets inside the buffer when the file's records
    // are shorter than the reader expects. A request for 174 words gives at least 696 bytes, zero
    // until a record is read.
    return std::vector<std::uint8_t>(
        static_cast<std::size_t>(std::max<std::int64_t>(4 * words, r.header[HDR_RECORD_LENGTH])));
}

} // namespace

// ---- Records ---------------------------------------------------------------

const CoordinateSystem* CsysTable::find(std::int32_t n) const {
    // Type 0 marks an undefined slot, so a gap in the numbering gives null just as a number out of
    // range does. The pointer goes into the vector and is lost when the table is read again.
    if (n < 1 || n > static_cast<std::int64_t>(systems.size())) return nullptr;
    const CoordinateSystem& s = systems[static_cast<std::size_t>(n) - 1];
    return s.type == 0 ? nullptr : &s;
}

std::int32_t GroupTable::word(std::int32_t group, int w) const {
    // Out-of-range arguments read as 0 here, while word_ref throws for them.
    if (group < 1 || group > rows_count() || w < 1 || w > 9) return 0;
    return rows[static_cast<std::size_t>(group) - 1][static_cast<std::size_t>(w) - 1];
}

std::int32_t& GroupTable::word_ref(std::int32_t group, int w) {
    // A group or word of 0 wraps to the largest size_t, so at() throws for it as it does for one
    // too high. The reference does not outlive a resize of rows.
    return rows.at(static_cast<std::size_t>(group) - 1).at(static_cast<std::size_t>(w) - 1);
}

std::int32_t GroupTable::library_of(std::int32_t group) const {
    // The answer 0 has two meanings: a number out of range, or a group whose library number is 0.
    if (group < 1 || group > static_cast<std::int64_t>(library.size())) return 0;
    return library[static_cast<std::size_t>(group) - 1];
}

std::span<const std::int32_t> ModelTables::nodes_of(std::int32_t element) const {
    // Element e owns positions conn_start[e - 1] up to, but not including, conn_start[e]. With
    // starts 1, 5, 5, 8, element 1 has positions 1 to 4, element 2 none and element 3 positions 5
    // to 7. An empty span therefore means either a bad number or an element without nodes.
    if (element < 1 || element > ELEM_MAX || static_cast<std::size_t>(element) >= conn_start.size()) return {};
    const std::int32_t first = conn_start[static_cast<std::size_t>(element) - 1];
    const std::int32_t end = conn_start[static_cast<std::size_t>(element)];
    return std::span<const std::int32_t>(conn_list).subspan(static_cast<std::size_t>(first) - 1,
                                                           static_cast<std::size_t>(end - first));
}

std::span<const float> ModelTables::rc_values_of(std::int32_t set) const {
    // Same layout as the node lists. Set 0, which an element may carry, gives an empty span, so
    // callers must test the size before taking a value.
    if (set < 1 || set > RC_SET_COUNT || static_cast<std::size_t>(set) >= rc_start.size()) return {};
    const std::int32_t first = rc_start[static_cast<std::size_t>(set) - 1];
    const std::int32_t end = rc_start[static_cast<std::size_t>(set)];
    return std::span<const float>(rc_values).subspan(static_cast<std::size_t>(first) - 1,
                                                    static_cast<std::size_t>(end - first));
}

bool NodeArrays::defined(std::int32_t n) const {
    // READ_NOD changes NODE_COUNT and the length of the flags at different moments, so a number
    // has to pass both limits.
    return n >= 1 && n <= NODE_COUNT && static_cast<std::size_t>(n) <= NODE_FLAGS.size() &&
           NODE_FLAGS[static_cast<std::size_t>(n) - 1] != 0;
}

// ---- READ_CSY --------------------------------------------------------------

std::int32_t READ_CSY(CsysTable& table) {
    table.reset();
    OpenFile f;
    if (DBF_RAW_OPEN(f.reader, ".CSY") == 0) return 0;
    const std::int64_t slots = readers::item_slots(f.reader);
    table.systems.assign(static_cast<std::size_t>(slots), CoordinateSystem{});
    // The nine axis terms take bytes 160 to 231 and the three origin terms 232 to 255, which fills
    // this buffer exactly.
    std::array<std::uint8_t, 256> rec{};
    for (std::int64_t s = 0; s < slots; ++s) {
        if (!read_item(f.reader, s, rec)) continue;
        CoordinateSystem& cs = table.systems[static_cast<std::size_t>(s)];
        cs.type = word_i(rec, 1);
        for (int k = 0; k < 9; ++k) cs.axes[k] = common::get_f64(rec.data() + 160 + 8 * k);
        for (int k = 0; k < 3; ++k) cs.origin[k] = common::get_f64(rec.data() + 232 + 8 * k);
        // A negative type is stored without its sign and with ones on the diagonal of the axis
        // matrix; the six other terms stay as read. Type -2 thus becomes a spherical system.
        if (cs.type < 0) {
            cs.type = -cs.type;
            cs.axes[0] = cs.axes[4] = cs.axes[8] = 1.0;
        }
        // The message quotes word 1 again because cs.type may have lost its sign by now.
        if (cs.type > 3)  // type 0 leaves the system undefined
            refuse(f.reader, s + 1, "coordinate-system type " + str(word_i(rec, 1)) +
                                        " is none of 1 (cartesian), 2 (spherical), 3 (cylindrical)");
        ++table.count;
        table.highest = static_cast<std::int32_t>(s + 1);
    }
    // Trimming to the highest item read makes the vector's size the upper limit that find() tests
    // against.
    table.systems.resize(static_cast<std::size_t>(table.highest));
    return 1;
}

// ---- READ_EGR --------------------------------------------------------------

std::int32_t READ_EGR(GroupTable& groups, GroupCounts& counts) {
    // Comes before the library lookups below, and runs even when there is no group file to read.
    init_element_tables();
    groups.reset();
    counts.reset();
    // These are the answers when the group file does not open. With a file, max_dofs starts again
    // from 0 and grows to the largest value found, while max_nodes cannot fall below 3 nor
    // min_dofs rise above 6.
    counts.max_nodes = 3;
    counts.max_dofs = 6;
    counts.min_dofs = 6;

    OpenFile f;
    if (DBF_RAW_OPEN(f.reader, ".EGR") == 0) return 0;
    counts.max_dofs = 0;

    const std::int64_t slots = readers::item_slots(f.reader);
    // Sized for every slot plus kExtraGroups spare rows; unused groups keep rows of zeros, so a
    // row's index stays tied to its group number.
    groups.rows.assign(static_cast<std::size_t>(slots + kExtraGroups), {});
    groups.library.assign(static_cast<std::size_t>(slots + kExtraGroups), 0);
    // Summed in 64 bits so that many large words cannot overflow before the result is capped.
    std::int64_t word7_sum = 0;
    std::array<std::uint8_t, 40> rec{};
    for (std::int64_t s = 0; s < slots; ++s) {
        if (!read_item(f.reader, s, rec) || word_i(rec, 0) == 0) continue;
        std::array<std::int32_t, 10> w{};
        for (int k = 0; k < 10; ++k) w[k] = word_i(rec, k);
        const std::int32_t library = w[1];
        if (library < 0 || library > kLibraryNumbers)
            refuse(f.reader, s + 1, "element-library number " + str(library) + " is outside 0.." + str(kLibraryNumbers));

        auto& row = groups.rows[static_cast<std::size_t>(s)];
        // Record words 8 and 9 change places: word(g, 8) returns record word 9 and word(g, 9)
        // record word 8. The first seven keep their numbers, apart from the exchange for library
        // 94 below.
        row = {w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[9], w[8]};
        // Exchanges words 2 and 3 in the stored row only; w keeps the order of the file.
        if (library == 94) std::swap(row[1], row[2]);
        // Negative options move to positive numbers above 100, so -5 becomes 105, while options of
        // 0 or more are kept. The limit also keeps the sign change from overflowing.
        if (row[5] < 0) {  // material option
            if (row[5] < -1000000)
                refuse(f.reader, s + 1, "material option (word 6) " + str(row[5]) + " is out of range");
            row[5] = -row[5] + 100;
        }
        groups.library[static_cast<std::size_t>(s)] = library;
        ++counts.groups;
        counts.highest_group = static_cast<std::int32_t>(s + 1);
        if (w[7] != 0) counts.last_word7 = w[7];

        // Each group of library 2 or 42 overwrites the flag, so the last such group decides
        // between 1 and 2.
        if (library == 2 || library == 42) counts.plane_flag = w[4] == 3 ? 2 : 1;
        if (library != 37) word7_sum += row[6];

        // Library 0 takes no part in the node and degree-of-freedom limits. Library 28 raises
        // max_nodes and can lower min_dofs, but sets link_group instead of raising max_dofs.
        if (library != 0) {
            counts.max_nodes = std::max(counts.max_nodes, ELEM_LIBRARY.nodes(library));
            if (library != 28) {
                if (library == 2 || library == 42) {
                    // This writes to the shared ELEM_LIBRARY, so the change outlasts the call.
                    // Both entries are set whichever of the two libraries occurs.
                    ELEM_LIBRARY.dofs_per_node[1] = 3;
                    ELEM_LIBRARY.dofs_per_node[41] = 3;
                }
                counts.max_dofs = std::max(counts.max_dofs, ELEM_LIBRARY.dofs(library));
            } else {
                counts.link_group = 1;
            }
            counts.min_dofs = std::min(counts.min_dofs, ELEM_LIBRARY.dofs(library));
        }
    }
    counts.any_word7 = static_cast<std::int32_t>(std::min<std::int64_t>(word7_sum, 1));
    // Reached when link groups found no other group to set max_dofs: the maximum is still 0 and
    // becomes 6.
    if (counts.link_group != 0 && counts.max_dofs == 0) counts.max_dofs = 6;

    // The spare rows follow directly after the highest group in use, not after the last slot of
    // the file.
    const auto rows = static_cast<std::size_t>(counts.highest_group + kExtraGroups);
    groups.rows.resize(rows);
    groups.library.resize(rows);
    return 1;
}

// ---- READ_ELE --------------------------------------------------------------

std::int32_t READ_ELE(ModelTables& m, GroupTable& groups, const GroupCounts& counts) {
    // Only the element side of ModelTables is emptied. The real-constant starts and values belong
    // to READ_RLC and must survive, so they are not cleared here.
    m.type_code.clear();
    m.material_set.clear();
    m.rc_set.clear();
    m.csys.clear();
    m.group.clear();
    m.set_run.clear();
    // A start list has one entry more than it has owners; the single 1 is the valid form for no
    // elements.
    m.conn_start.assign(1, 1);
    m.conn_list.clear();
    m.connectors.clear();
    m.connector_start.assign(1, 1);
    m.connector_nodes.clear();
    m.ELEM_MAX = m.ELEM_MAX_INPUT = m.ELEM_TOTAL = 0;
    m.min_nodes = 20;
    m.largest_set_value = 0;
    m.largest_value_set = 0;

    OpenFile f;
    if (DBF_RAW_OPEN(f.reader, ".ELE") == 0) return 0;
    const std::int64_t slots = readers::item_slots(f.reader);
    const auto n_slots = static_cast<std::size_t>(slots);
    m.type_code.assign(n_slots, 0);
    m.material_set.assign(n_slots, 0);
    m.rc_set.assign(n_slots, 0);
    m.csys.assign(n_slots, 0);
    m.group.assign(n_slots, 0);
    m.set_run.assign(n_slots, 0);
    m.conn_start.assign(n_slots + 1, 1);
    m.conn_list.reserve(n_slots * static_cast<std::size_t>(std::max(counts.max_nodes, 1)));

    constexpr std::int32_t kMaxNodes = 24;  // node words 5..28
    // Material, real-constant set, coordinate system and run number are stored in 16 bits. They
    // are checked against this range before the casts, which would otherwise change them silently.
    constexpr std::int32_t kShort = std::numeric_limits<std::int16_t>::max();
    std::int32_t previous_material = 0;
    std::int32_t previous_set = 0, run = 0;
    // 252 bytes hold words 0 to 62, and word 62 is the last one tested below.
    std::array<std::uint8_t, 252> rec{};
    for (std::int64_t s = 0; s < slots; ++s) {
        const auto e = static_cast<std::size_t>(s);
        // Done before the item can be skipped, so an unused item gets an empty node range and the
        // starts never decrease.
        m.conn_start[e + 1] = m.conn_start[e];
        if (!read_item(f.reader, s, rec) || word_i(rec, 0) == 0 || word_i(rec, 62) < 0) continue;
        const std::int64_t item = s + 1;
        std::int32_t group = word_i(rec, 1);
        std::int32_t material = word_i(rec, 2);
        const std::int32_t rc = word_i(rec, 3);
        std::int32_t n = word_i(rec, 4);
        const std::int32_t set_number = word_i(rec, 29);
        const std::int32_t cs_word = word_i(rec, 40);
        // Besides catching bad data, this keeps the word_ref calls further down within the table.
        if (group < 1 || group > counts.highest_group)
            refuse(f.reader, item, "element group " + str(group) + " is outside the groups 1.." +
                                       str(counts.highest_group) + " of the group file");
        if (n < 0 || n > kMaxNodes)
            refuse(f.reader, item, "node count " + str(n) + " is outside 0.." + str(kMaxNodes));
        if (material < 0 || material > kShort)
            refuse(f.reader, item, "material set " + str(material) + " is outside 0.." + str(kShort));
        if (rc < 0 || rc > kShort)
            refuse(f.reader, item, "real-constant set " + str(rc) + " is outside 0.." + str(kShort));
        if (cs_word < std::numeric_limits<std::int16_t>::min() || cs_word > kShort)
            refuse(f.reader, item, "element coordinate system " + str(cs_word) + " is outside -32768..32767");

        const std::int32_t library = groups.library_of(group);
        std::array<std::int32_t, kMaxNodes + 1> nodes{};
        for (std::int32_t k = 0; k < n; ++k) {
            nodes[static_cast<std::size_t>(k)] = word_i(rec, 5 + k);
            if (nodes[static_cast<std::size_t>(k)] < 0)
                refuse(f.reader, item, "node number " + str(nodes[static_cast<std::size_t>(k)]) + " (node " +
                                           str(k + 1) + " of the element) is negative");
        }
        // Nodes 7 and 9 become 7, 9, 9. This must come before the nodes are stored, so that the
        // list, its starts and min_nodes all see three.
        if (library == 28 && n == 2) {  // a link given with two nodes gets its second node again
            n = 3;
            nodes[2] = nodes[1];
        }
        m.conn_list.insert(m.conn_list.end(), nodes.begin(), nodes.begin() + n);
        m.conn_start[e + 1] = m.conn_start[e] + n;

        // Library 37 elements are stored twice: in the general node list above and in this compact
        // list, where connector_start runs beside connectors with one entry more.
        if (library == 37) {
            m.connectors.push_back({static_cast<std::int32_t>(item), group, static_cast<std::int16_t>(rc)});
            m.connector_nodes.insert(m.connector_nodes.end(), nodes.begin(), nodes.begin() + n);
            m.connector_start.push_back(m.connector_start.back() + n);
        }

        std::int32_t type = ELEM_LIBRARY.type_code(library);
        m.type_code[e] = static_cast<std::uint8_t>(type);
        m.group[e] = group;
        m.material_set[e] = static_cast<std::int16_t>(material);
        m.rc_set[e] = static_cast<std::int16_t>(rc);
        ++m.ELEM_TOTAL;
        // Items come in rising order, so the last element accepted leaves its number here as the
        // highest.
        m.ELEM_MAX = static_cast<std::int32_t>(item);

        // The check runs only when the set differs from that of the element before, not once per
        // set: sets 1, 1, 2, 1 give three calls. An element with set 0 in between also causes a
        // new call.
        if (material != 0 && material != previous_material) {
            solver::materials::MAT_CHECK(material, group, type, groups.word_ref(group, 6), groups.word_ref(group, 8));
            const double value = solver::materials::MAT_CHECK_VALUES.value(material);
            // The strict comparison keeps the first set on a tie. The start value is 0, so if no
            // value is positive, largest_value_set stays 0.
            if (value > m.largest_set_value) {
                m.largest_set_value = value;
                m.largest_value_set = material;
            }
        }
        previous_material = material;

        m.min_nodes = std::min(m.min_nodes, n);
        // Types 22 and 23 lose a negative coordinate system and get 0; other types keep the
        // negative number.
        m.csys[e] = static_cast<std::int16_t>(cs_word < 0 && (type == 22 || type == 23) ? 0 : cs_word);

        // Numbers the stretches of neighbouring elements with one set number, not the sets
        // themselves. Set numbers 5, 5, 0, 5, 8 give runs 1, 1, 0, 2, 3. Skipped items do not
        // break a run, because previous_set is untouched for them.
        if (set_number > 0) {
            if (set_number != previous_set) {
                if (run == kShort) refuse(f.reader, item, "set number " + str(set_number) + " starts more than " +
                                                              str(kShort) + " runs of elements");
                ++run;
            }
            m.set_run[e] = static_cast<std::int16_t>(run);
        }
        previous_set = set_number;
    }

    // Slots above the highest element hold nothing, so cutting them loses no data; conn_start
    // keeps its one extra entry as the end of the last element.
    const auto highest = static_cast<std::size_t>(m.ELEM_MAX);
    m.type_code.resize(highest);
    m.material_set.resize(highest);
    m.rc_set.resize(highest);
    m.csys.resize(highest);
    m.group.resize(highest);
    m.set_run.resize(highest);
    m.conn_start.resize(highest + 1);
    m.conn_list.resize(static_cast<std::size_t>(m.conn_start.back() - 1));
    m.conn_list.shrink_to_fit();
    if (m.connectors.empty()) {
        FREE_BLOCK(m.connector_nodes);
        m.connector_start.assign(1, 1);
    }
    m.ELEM_MAX_INPUT = m.ELEM_MAX;
    return 1;
}

// ---- READ_RLC --------------------------------------------------------------

std::int32_t READ_RLC(ModelTables& m, const GroupTable& groups) {
    m.rc_start.assign(1, 1);
    m.rc_values.clear();
    m.RC_SET_COUNT = 0;
    m.rc_items = 0;

    OpenFile f;
    if (DBF_RAW_OPEN(f.reader, ".RLC") == 0) return 0;
    const std::int64_t slots = readers::item_slots(f.reader);
    const std::int64_t W = f.reader.header[HDR_FIELDS];
    // Counts all slots of the file, used or not. These arrays are not trimmed, so an unused set
    // stays in range and simply has no values.
    m.RC_SET_COUNT = static_cast<std::int32_t>(slots);
    m.rc_items = f.reader.header[HDR_IN_USE];
    m.rc_start.assign(static_cast<std::size_t>(slots) + 1, 1);

    // Values of a set run from word 4 to the end of its item (beyond word 173
    // for a beam set with a long table), never into the next record.
    const std::int64_t room = std::max<std::int64_t>(W - 4, 0);
    std::vector<std::uint8_t> rec = record_buffer(f.reader, 174);
    for (std::int64_t s = 0; s < slots; ++s) {
        const auto k = static_cast<std::size_t>(s);
        // An unused set starts and ends at the same position, as an unused element does in
        // READ_ELE.
        m.rc_start[k + 1] = m.rc_start[k];
        if (!read_item(f.reader, s, rec) || word_i(rec, 0) == 0) continue;
        const std::int64_t item = s + 1;
        std::int64_t count = word_i(rec, 1);
        // Word 2 is used as a group number; one outside the table gives library 0, and the set is
        // then not treated as a beam.
        const std::int32_t library = groups.library_of(word_i(rec, 2));
        const bool beam = library == 3 || library == 4;
        if (count < 0) refuse(f.reader, item, "value count " + str(count) + " is negative");
        // A beam set with a table holds at least 50 values before the table is added: a count of
        // 40 with a table of 12 gives 50 + 12 = 62.
        if (beam && word_i(rec, 52) != 0) {
            if (word_i(rec, 52) < 0)
                refuse(f.reader, item, "beam table length (word 52) " + str(word_i(rec, 52)) + " is negative");
            count = std::max<std::int64_t>(count, 50) + word_i(rec, 52);
        }
        // Must come before the copy, which would otherwise read past the item. An item of 174
        // fields has room for 170 values.
        if (count > room)
            refuse(f.reader, item, "value count " + str(count) + " exceeds the " + str(room) +
                                       " values an item of this file holds");
        const std::size_t first = m.rc_values.size();
        for (std::int64_t v = 0; v < count; ++v) m.rc_values.push_back(word_f(rec, 4 + v));
        // The copy above took these words' bits as floats; here the integers replace them, so 12
        // in word 52 becomes 12.0. It has to precede the finite test, since an integer such as -1
        // has the bit pattern of a NaN.
        if (beam) {  // integer words of the section table as values 47 and 49
            if (count >= 47) m.rc_values[first + 46] = static_cast<float>(word_i(rec, 50));
            if (count >= 49) m.rc_values[first + 48] = static_cast<float>(word_i(rec, 52));
        }
        // A value that is not finite is damage: an element would take it
        // for no mass, no stiffness or no offset and the run go on.
        for (std::size_t v = first; v < m.rc_values.size(); ++v)
            if (!std::isfinite(m.rc_values[v]))
                refuse(f.reader, item, "value " + str(static_cast<std::int64_t>(v - first) + 1) + " (word " +
                                           str(static_cast<std::int64_t>(v - first) + 4) + ") is not finite");
        // The start stored next is the size plus 1 and must still fit 32 bits.
        if (m.rc_values.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 1))
            refuse(f.reader, item, "the real-constant values exceed 2^31 - 2 in number");
        m.rc_start[k + 1] = static_cast<std::int32_t>(m.rc_values.size() + 1);
    }
    return 1;
}

// ---- CSY_POINT_TO_GLOBAL ---------------------------------------------------

void CSY_POINT_TO_GLOBAL(std::int32_t system, std::span<float, 3> p, const CsysTable& csys) {
    // System 0 means the point is already global, so it is left as it is.
    if (system == 0) return;
    const CoordinateSystem* cs = csys.find(system);
    if (!cs) readers::refuse_file(store_file_name(".CSY"), 0, "coordinate system " + str(system) + " is not defined");
    // Copied first because p is both input and output.
    const double p1 = p[0], p2 = p[1], p3 = p[2];
    std::array<double, 3> local{p1, p2, p3};
    // Cartesian points skip both branches and go on with local as given. In the spherical case p3
    // is the angle out of the plane of the first two axes: p3 = 0 leaves the point in that plane.
    if (cs->type == 2) {
        local = {p1 * std::cos(p2) * std::cos(p3), p1 * std::sin(p2) * std::cos(p3), p1 * std::sin(p3)};
    } else if (cs->type == 3) {
        const double t = p2 * 3.141592653589;
        local = {p1 * std::cos(t), p1 * std::sin(t), p3};
    }
    for (int i = 0; i < 3; ++i) {
        // The axes are read by rows, terms 3i to 3i + 2 giving global component i. The sum is
        // formed in double and rounded to float only when stored.
        const double g = cs->axes[3 * i] * local[0] + cs->axes[3 * i + 1] * local[1] + cs->axes[3 * i + 2] * local[2] +
                         cs->origin[i];
        p[i] = static_cast<float>(g);
    }
}

// ---- READ_SL_NODES ---------------------------------------------------------

namespace {

// One digit for each of six components, all set; digit_set reads such codes from the units
// upwards.
constexpr std::int32_t kAllDofs = 111111;

// Carries what a refusal needs to name its place. The item must be set for each condition before
// check_system is called, or the message would point to another one.
struct SlContext {
    RawReader& sl1;
    std::int64_t item;  // the ".SL1" condition
    const CsysTable& csys;
};

void check_system(SlContext& c, std::int32_t system, const char* word) {
    if (system != 0 && !c.csys.find(system))
        refuse(c.sl1, c.item, std::string("coordinate system ") + str(system) + " (" + word +
                                  ") is not defined in the coordinate-system file");
}

void add(SlContext&, std::vector<GeneratedNode>& out, const GeneratedNode& g) { out.push_back(g); }

// Fills only the kind and the position; restraint and system keep their defaults until the caller
// sets them. Positions stay local to the system, and READ_NOD converts them later.
GeneratedNode at_point(std::int32_t kind, std::span<const std::uint8_t> rec, int first_word) {
    GeneratedNode g;
    g.kind = kind;
    g.xyz = {word_f(rec, first_word), word_f(rec, first_word + 1), word_f(rec, first_word + 2)};
    return g;
}

// The ".SL2" entities of a condition: those whose owner word names it.
constexpr int kSl2Words = 24;
constexpr int kSl2Owner = 23;

} // namespace

std::int32_t READ_SL_NODES(const NodeArrays& nodes, const ModelTables& model, const CsysTable& csys,
                           GeneratedNodes& out) {
    out.reset();
    OpenFile f1, f2;
    // Both files are needed: if either does not open, no nodes are generated and the result is 0.
    if (DBF_RAW_OPEN(f1.reader, ".SL1") == 0) return 0;
    if (DBF_RAW_OPEN(f2.reader, ".SL2") == 0) return 0;
    const std::int64_t slots1 = readers::item_slots(f1.reader);
    const std::int64_t slots2 = readers::item_slots(f2.reader);

    // The node count of a kind-9 condition is a number from the file: it may
    // ask for no more than one condition's share of the room the nodes were
    // first given, (highest ".SL2" item + 7) x 6 records.
    SlContext c{f1.reader, 0, csys};
    // With three ".SL2" slots the limit is (3 + 7) * 6 = 60, so word 321 may be at most 58 once
    // the two end nodes are added.
    const std::int64_t per_condition = (slots2 + 7) * 6;

    // ".SL2" entities are read once, in item order.
    std::vector<std::array<std::int32_t, kSl2Words>> entities;
    // Runs beside entities. Unused items are skipped, so a position in the list is not an item
    // number, and messages need the real one.
    std::vector<std::int64_t> entity_items;
    {
        std::array<std::uint8_t, 4 * kSl2Words> rec{};
        for (std::int64_t s = 0; s < slots2; ++s) {
            if (!read_item(f2.reader, s, rec) || word_i(rec, 0) == 0) continue;
            std::array<std::int32_t, kSl2Words> w{};
            for (int k = 0; k < kSl2Words; ++k) w[static_cast<std::size_t>(k)] = word_i(rec, k);
            entities.push_back(w);
            entity_items.push_back(s + 1);
        }
    }

    // Held back and appended after the other records, which lets READ_NOD find the bonded nodes by
    // counting from the end.
    std::vector<GeneratedNode> bonded;
    std::vector<std::uint8_t> rec = record_buffer(f1.reader, 362);
    for (std::int64_t s = 0; s < slots1; ++s) {
        if (!read_item(f1.reader, s, rec) || word_i(rec, 0) == 0) continue;
        c.item = s + 1;
        const std::int32_t kind = word_i(rec, 1);
        const std::int32_t direction = word_i(rec, 5);
        switch (kind) {
        case 5:
            out.kind5_present = true;
            break;
        case 3:
        case 4: {
            // Kind 3 goes on with direction 1 or 2, kind 4 only with direction 2.
            if ((kind == 4 && direction == 1) || (direction != 1 && direction != 2)) break;
            const std::int32_t code = word_i(rec, 6);
            const std::int32_t system = word_i(rec, 7);
            if (code < -99999999 || code > 99999999)
                refuse(f1.reader, c.item, "restraint code (word 6) " + str(code) + " is not a code of eight digits");
            if (code != 0) {
                check_system(c, system, "word 7");
                GeneratedNode g = at_point(kind, rec, 2);
                // Direction 2 is carried as a minus sign on the code, so 111 becomes -111;
                // digit_set ignores the sign.
                g.restraint = direction == 2 ? -code : code;
                g.csys = system;
                // Values are taken only for digits that are set. Code 101 sets digits 1 and 3, so
                // words 10 and 12 go to values[0] and values[2], and word 8 is noted for both.
                for (int k = 1; k <= 6; ++k) {
                    if (!digit_set(code, k)) continue;
                    g.values[static_cast<std::size_t>(k) - 1] = static_cast<double>(word_f(rec, 10 + k - 1));
                    g.code_words[static_cast<std::size_t>(k) - 1] = word_i(rec, 8);
                }
                add(c, out.records, g);
            } else if (word_i(rec, 102) == 1) {
                check_system(c, system, "word 7");
                GeneratedNode g = at_point(99, rec, 2);
                g.restraint = kAllDofs;
                g.csys = system;
                add(c, out.records, g);
            }
            break;
        }
        case 7:
            add(c, out.records, at_point(7, rec, 65));
            add(c, out.records, at_point(7, rec, 68));
            break;
        case 9: {
            // Widened before the addition so that it cannot overflow. Word 321 = 3 gives five
            // nodes, two with positions from the record and three without; -1 leaves only the
            // first, and -2 or less gives none.
            const std::int64_t n = std::int64_t{word_i(rec, 321)} + 2;
            if (n <= 0) break;
            if (n > per_condition)
                refuse(f1.reader, c.item, "node count (word 321) " + str(word_i(rec, 321)) + " asks for more than " +
                                              str(per_condition) + " generated nodes");
            const std::int32_t system = word_i(rec, 59);
            check_system(c, system, "word 59");
            // The later test overrides the earlier: word 58 of 0 or less leaves 111111, 2 gives
            // 111011 and other positive values 11100. If word 221 is not 0, the node gets no
            // restraint.
            std::int32_t second = 0;
            if (word_i(rec, 221) == 0) {
                second = kAllDofs;
                if (word_i(rec, 58) > 0) second = 11100;
                if (word_i(rec, 58) == 2) second = 111011;
            }
            for (std::int64_t k = 0; k < n; ++k) {
                GeneratedNode g = k == 0 ? at_point(9, rec, 65) : k == 1 ? at_point(9, rec, 68) : GeneratedNode{};
                g.kind = 9;
                g.csys = system;
                if (k == 1) g.restraint = second;
                add(c, out.records, g);
            }
            break;
        }
        case 20: {
            // A node shared by several entities of one condition gives one generated node. The set
            // is new for each condition, so another condition naming the same node adds its own.
            std::unordered_set<std::int32_t> seen;
            for (const auto& w : entities) {
                if (w[kSl2Owner] != c.item) continue;
                for (int k = 2; k <= 10; ++k) {
                    const std::int32_t node = w[static_cast<std::size_t>(k)];
                    if (node == 0 || !seen.insert(node).second) continue;
                    GeneratedNode g;
                    g.kind = 20;
                    add(c, out.records, g);
                }
            }
            break;
        }
        case 25: {
            GeneratedNode g = at_point(25, rec, 2);
            g.restraint = word_i(rec, 18) == 1 ? kAllDofs : 0;
            add(c, out.records, g);
            break;
        }
        case 17: {
            // Bonded shell edges: nodes on the two faces of the shell, offset
            // along its normal by the shell's thickness t and offset ratio e.
            for (std::size_t i = 0; i < entities.size(); ++i) {
                const auto& w = entities[i];
                // Only entities owned by this condition and with 2 in word 20 count.
                if (w[kSl2Owner] != c.item || w[20] != 2) continue;
                const std::int64_t sl2_item = entity_items[i];
                // The fault lies in the ".SL2" item, so the message names that file and not
                // ".SL1". The path is copied before the readers are closed, and both are closed
                // before refusing.
                auto refuse2 = [&](const std::string& text) -> void {
                    const auto path = f2.reader.path;
                    f1.reader.close();
                    f2.reader.close();
                    readers::refuse_file(path, sl2_item, text);
                };
                const std::int32_t element = w[12];
                const auto elem_nodes = model.nodes_of(element);
                // This test also protects the type_code and rc_set lookups below, since a
                // non-empty list proves the element number is in range.
                if (elem_nodes.empty())
                    refuse2("element " + str(element) + " (word 12) is not an element of the model");
                const std::int32_t type = model.type_code[static_cast<std::size_t>(element) - 1];
                if (type == 22) continue;
                if (elem_nodes.size() < 3)
                    refuse2("element " + str(element) + " has " + str(static_cast<std::int64_t>(elem_nodes.size())) +
                            " nodes; a bonded shell needs three to give its normal");
                std::array<std::array<double, 3>, 3> P{};
                for (int k = 0; k < 3; ++k) {
                    const std::int32_t nd = elem_nodes[static_cast<std::size_t>(k)];
                    if (!nodes.defined(nd))
                        refuse2("node " + str(nd) + " of element " + str(element) + " is not defined");
                    const auto j = static_cast<std::size_t>(nd) - 1;
                    P[static_cast<std::size_t>(k)] = {nodes.NODE_X[j], nodes.NODE_Y[j], nodes.NODE_Z[j]};
                }
                const std::array<double, 3> u{P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
                const std::array<double, 3> v{P[2][0] - P[0][0], P[2][1] - P[0][1], P[2][2] - P[0][2]};
                // The cross product of edges 1-2 and 1-3. Its direction follows the order of the
                // nodes, so listing them the other way round exchanges the upper and lower faces.
                std::array<double, 3> nrm{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
                const double len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
                // Written as a negated test so that a NaN length is refused as well.
                if (!(len > 0.0))
                    refuse2("element " + str(element) + " has no normal: its first three nodes lie on one line");
                for (double& x : nrm) x /= len;
                // Without real constants t is 0, both offsets become 0, and the two face nodes
                // fall on the shell node itself.
                const auto rcs = model.rc_values_of(model.rc_set[static_cast<std::size_t>(element) - 1]);
                const double t = rcs.size() > 0 ? rcs[0] : 0.0;
                const double ecc = rcs.size() > 1 ? rcs[1] : 0.0;
                // For t = 10 and ecc = 0.2 the offsets are 3 up and 7 down. At ecc = 0.6 the upper
                // one would be -1, so the floor of 1% of the thickness makes it 0.1, with 11
                // below.
                const double a = std::max(t * (0.5 - ecc), 0.01 * t);
                const double b = std::max(t * (0.5 + ecc), 0.01 * t);

                const std::int32_t listed = w[11];
                // A negative count gives no corners, and more than two still gives two; a third
                // listed node matters only for the middle pair below.
                const int corners = std::clamp(listed, 0, 2);
                std::array<std::array<double, 3>, 2> upper{}, lower{};
                for (int k = 0; k < corners; ++k) {
                    const std::int32_t nd = w[2 + static_cast<std::size_t>(k)];
                    if (!nodes.defined(nd)) refuse2("node " + str(nd) + " (word " + str(2 + k) + ") is not defined");
                    const auto j = static_cast<std::size_t>(nd) - 1;
                    const std::array<double, 3> x{nodes.NODE_X[j], nodes.NODE_Y[j], nodes.NODE_Z[j]};
                    for (int d = 0; d < 3; ++d) {
                        upper[static_cast<std::size_t>(k)][d] = x[d] + a * nrm[d];
                        lower[static_cast<std::size_t>(k)][d] = x[d] - b * nrm[d];
                    }
                }
                // Each bonded node adds its element at the same step, so both lists have equal
                // length and order. READ_NOD depends on this.
                auto emit = [&](const std::array<double, 3>& x) {
                    GeneratedNode g;
                    g.kind = 17;
                    g.xyz = {static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2])};
                    bonded.push_back(g);
                    out.bonded_elements.push_back(element);
                };
                for (int k = 0; k < corners; ++k) {
                    emit(upper[static_cast<std::size_t>(k)]);
                    emit(lower[static_cast<std::size_t>(k)]);
                }
                // The middle pair is the mean of the two corner pairs; word 4 only decides whether
                // it is made, and that node's own position is not used.
                if (listed >= 3 && w[4] != 0 && corners == 2) {
                    std::array<double, 3> mu{}, ml{};
                    for (int d = 0; d < 3; ++d) {
                        mu[d] = 0.5 * (upper[0][d] + upper[1][d]);
                        ml[d] = 0.5 * (lower[0][d] + lower[1][d]);
                    }
                    emit(mu);
                    emit(ml);
                }
            }
            break;
        }
        default:
            break;
        }
    }
    out.records.insert(out.records.end(), bonded.begin(), bonded.end());
    return static_cast<std::int32_t>(out.records.size());
}

// ---- READ_NOD --------------------------------------------------------------

std::int32_t READ_NOD(NodeArrays& nodes, std::int32_t& dofs_per_node, ModelCounts& counts, const ModelTables& model,
                      const CsysTable& csys) {
    nodes.reset();
    {
        // The inner block closes the node file before READ_SL_NODES opens its two files.
        OpenFile f;
        if (DBF_RAW_OPEN(f.reader, ".NOD") == 0) return 0;
        const std::int64_t slots = readers::item_slots(f.reader);
        const auto n = static_cast<std::size_t>(slots);
        nodes.NODE_FLAGS.assign(n, 0);
        nodes.NODE_X.assign(n, 0.0);
        nodes.NODE_Y.assign(n, 0.0);
        nodes.NODE_Z.assign(n, 0.0);
        std::array<std::uint8_t, 32> rec{};
        for (std::int64_t s = 0; s < slots; ++s) {
            if (!read_item(f.reader, s, rec) || word_i(rec, 0) == 0) continue;
            const auto j = static_cast<std::size_t>(s);
            nodes.NODE_FLAGS[j] = 1;
            nodes.NODE_X[j] = static_cast<double>(word_f(rec, 5));
            nodes.NODE_Y[j] = static_cast<double>(word_f(rec, 6));
            nodes.NODE_Z[j] = static_cast<double>(word_f(rec, 7));
            ++nodes.count;
            nodes.NODE_COUNT = static_cast<std::int32_t>(s + 1);
        }
    }
    // Trimmed before the generated nodes are built, so their numbers follow directly after the
    // highest input node.
    const auto highest = static_cast<std::size_t>(nodes.NODE_COUNT);
    nodes.NODE_FLAGS.resize(highest);
    nodes.NODE_X.resize(highest);
    nodes.NODE_Y.resize(highest);
    nodes.NODE_Z.resize(highest);
    // Taken before nodes are generated, so both counts describe the input nodes only.
    counts.defined_nodes = nodes.count;
    counts.highest_node_label = nodes.NODE_COUNT;

    GeneratedNodes& gen = nodes.generated;
    // Uses the input nodes, elements and real constants through the tables passed in, so those
    // must be complete by now.
    const std::int32_t t = READ_SL_NODES(nodes, model, csys, gen);
    if (t > 0) {
        if (std::int64_t{nodes.NODE_COUNT} + t > std::numeric_limits<std::int32_t>::max())
            readers::refuse_file(store_file_name(".SL1"), 0, "the generated nodes would number beyond 2^31 - 1");
        const auto total = highest + static_cast<std::size_t>(t);
        nodes.NODE_FLAGS.resize(total, 0);
        nodes.NODE_X.resize(total, 0.0);
        nodes.NODE_Y.resize(total, 0.0);
        nodes.NODE_Z.resize(total, 0.0);
        // Bonded records come last: with 10 records of which 4 are bonded, the first bonded one is
        // at index 6.
        const std::size_t first_bonded = gen.records.size() - gen.bonded_elements.size();
        for (std::size_t k = 0; k < gen.records.size(); ++k) {
            GeneratedNode& g = gen.records[k];
            const std::size_t j = highest + k;
            // With 100 as the highest input node, record 0 becomes node 101.
            g.node = static_cast<std::int32_t>(j + 1);
            // A copy is converted, so the record keeps its local position while the node arrays
            // get the global one.
            std::array<float, 3> p = g.xyz;
            CSY_POINT_TO_GLOBAL(g.csys, p, csys);
            nodes.NODE_FLAGS[j] = 1;
            nodes.NODE_X[j] = static_cast<double>(p[0]);
            nodes.NODE_Y[j] = static_cast<double>(p[1]);
            nodes.NODE_Z[j] = static_cast<double>(p[2]);
            // Adds the numbers in the order of bonded_elements, so entry i of both lists belongs
            // together.
            if (k >= first_bonded) gen.bonded_nodes.push_back(g.node);
        }
        // Raised only once the arrays are filled. nodes.count is not raised and stays the number
        // of input nodes.
        nodes.NODE_COUNT += t;
        // Set only when nodes were generated; otherwise the caller's value is left alone.
        dofs_per_node = 6;
    }
    return 1;
}

// ---- MEM_WORDS -------------------------------------------------------------

void MEM_WORDS(std::uint64_t& words) { words = common::available_memory_bytes() / 4; }

} // namespace modeldb
