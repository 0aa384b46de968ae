// Element support services and run-time model growth.
#include "solver/equations/assembly/element_support.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "modeldb/element_library.h"
#include "modeldb/model_readers.h"
#include "modeldb/unit_files.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/load_store.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/run_files.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/shell/message_boxes.h"

namespace solver::equations {

ElemDataList ELEM_DATA_LIST;
ElemLayout ELEM_LAYOUT_WORDS;
RangeList RANGE_LIST;

namespace {

const common::RecordReset resets[] = {
    common::RecordReset{[] { ELEM_DATA_LIST.reset(); }},
    common::RecordReset{[] { ELEM_LAYOUT_WORDS.reset(); }},
    common::RecordReset{[] { RANGE_LIST.reset(); }},
};

// Highest count a 4-byte signed number can hold; ADD_RCSET and ADD_EGROUP return without change
// when their counter has reached it, since the next number would overflow.
constexpr std::int32_t INT4_MAX = std::numeric_limits<std::int32_t>::max();

// Grows a vector by `more` zeroed entries; a failed allocation shows the
// allocation box and ends the run.
template <class T>
void grow(std::vector<T>& v, std::size_t more) {
    // resize throws bad_alloc when memory runs out and length_error when the requested size
    // exceeds what a vector can hold, so both are caught and end the run in the same way.
    try {
        v.resize(v.size() + more, T{});
    } catch (const std::bad_alloc&) {
        common::run_hooks().text_box("Unable to allocate memory", 2);
        driver::RUN_END();
    } catch (const std::length_error&) {
        common::run_hooks().text_box("Unable to allocate memory", 2);
        driver::RUN_END();
    }
}

// Returns the low 32 bits of a byte position and puts the upper 32 bits in `high`, for the file
// calls that take the position as two words. Position 5,000,000,000 gives high 1 and low
// 705,032,704.
std::int64_t split_position(std::int64_t position, std::int32_t& high) {
    high = static_cast<std::int32_t>(position >> 32);
    return position & 0xFFFFFFFF;
}

} // namespace

std::int32_t IN_RANGES(std::int32_t number) {
    const auto& r = RANGE_LIST;
    if (r.RANGE_COUNT == 0) return -1;
    if (r.RANGE_COUNT < 0) return 0;
    // Only complete pairs that are really stored are tested: a RANGE_COUNT of 3 with five values
    // in the vector tests two pairs.
    const auto pairs = std::min<std::size_t>(static_cast<std::size_t>(r.RANGE_COUNT), r.pairs.size() / 2);
    for (std::size_t k = 0; k < pairs; ++k)
        if (number >= r.pairs[2 * k] && number <= r.pairs[2 * k + 1]) return -1;
    return 0;
}

void VEC_READ_M(std::span<float> mass, std::int32_t length) {
    // A negative length counts as 0, and a span shorter than the record limits the read to what
    // fits.
    const auto n = std::min<std::size_t>(mass.size(), static_cast<std::size_t>(std::max(length, 0)));
    if (n == 0) return;
    driver::VEC_READ(mass.data(), static_cast<std::int32_t>(n), driver::lds_records().mass());
}

void ELM_READ() {
    auto& loop = ELEM_LOOP;
    const std::int32_t unit = driver::RUN_FILE_SLOTS.elm;
    // Without a unit, a record length or a record number from 1 up, the element record buffer
    // keeps its previous content.
    if (unit <= 0 || loop.elm_length <= 0 || loop.ELM_RECORD < 1) return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(loop.elm_length), 0);
    modeldb::DA_READ_BLOCK(unit, loop.ELM_RECORD, bytes.data(), loop.elm_length);
    // Rounds up to whole words: a 10-byte record fills three words, the last one with two bytes
    // and zeros above them.
    const auto words = (bytes.size() + 3) / 4;
    // The buffer grows but does not shrink here, so words beyond a shorter record still hold
    // earlier data.
    if (loop.elm_buffer.size() < words) loop.elm_buffer.resize(words, 0);
    // Builds each word from its bytes with the lowest byte first, which gives the same value on a
    // machine of either byte order.
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < 4 && 4 * w + b < bytes.size(); ++b)
            value |= static_cast<std::uint32_t>(bytes[4 * w + b]) << (8 * b);
        loop.elm_buffer[w] = static_cast<std::int32_t>(value);
    }
}

void WRITE_IDA(std::span<const std::int32_t> id_array) {
    const std::size_t nodes = std::max(modeldb::NODE_ARRAYS.NODE_COUNT, 0);
    // Six numbers per node, cut to the length of the given array so that a short array is not read
    // past its end.
    const std::size_t words = std::min(6 * nodes, id_array.size());
    std::vector<std::uint8_t> bytes(4 * words);
    for (std::size_t k = 0; k < words; ++k) common::put_i32(&bytes[4 * k], id_array[k]);
    std::int32_t unit = 0, status = 1;
    common::UNIT_OPEN(".IDA", 'B', unit, status);
    // An existing file is opened for overwriting; a new one is created only when the open reports
    // a non-zero status.
    if (status != 0) common::UNIT_CREATE(".IDA", 'B', unit, status);
    if (status != 0) {
        driver::report_line(" Error: the equation numbers cannot be written to " + common::ProblemFileName(".IDA"));
        driver::RUN_END();
    }
    // A short write is treated like a failed open and ends the run, so the run does not go on with
    // an incomplete file.
    const std::int64_t written = common::UNIT_WRITE64(unit, bytes.data(), 0, 0, static_cast<std::int64_t>(bytes.size()));
    common::UNIT_CLOSE(unit);
    if (written != static_cast<std::int64_t>(bytes.size())) {
        driver::report_line(" Error: the equation numbers cannot be written to " + common::ProblemFileName(".IDA"));
        driver::RUN_END();
    }
}

// Starts from the type's fixed node count and adds one node for each non-zero digit of the pattern
// words. Type 8 with p1 = 1011 and q = 0 starts at 4, reads the digits 1, 1, 0, 1 from the units
// up, and ends with 7 nodes, 14 DOFs and rule 2; q = 1 would give rule 3.
void ELEM_LAYOUT(std::int32_t p1, std::int32_t p2, std::int32_t t, std::int32_t& rule, std::int32_t q) {
    auto& w = ELEM_LAYOUT_WORDS;
    // Start node count, flags read from each pattern word, DOFs per node.
    struct Layout {
        std::int32_t start, from1, from2, per_node;
    };
    Layout l{};
    switch (t) {
    case 6: l = {8, 10, 3, 3}; break;
    case 8: l = {4, 4, 0, 2}; break;
    case 22: l = {3, 3, 0, 2}; break;
    case 23: l = {4, 6, 0, 3}; break;
    // No fixed nodes: the count comes entirely from the twelve flags, six from each pattern word.
    case 32: case 33: l = {0, 6, 6, 3}; break;
    case 34: l = {0, 0, 0, 6}; break;  // the node count is left as it is
    // Returns before anything is written, so `rule` also keeps the caller's value.
    default: return;
    }
    const std::int32_t start = l.start, from1 = l.from1, from2 = l.from2, per_node = l.per_node;
    // Type 34 skips this and the flags, so its DOF count follows from the node count already in
    // the layout words, which must be set beforehand.
    if (t != 34) w.ELEM_NODE_COUNT = start;
    std::size_t flag = 0;
    // `flag` runs on from the first pattern word to the second: for type 6, p1 fills flags 0 to 9
    // and p2 flags 10 to 12. Flags beyond those read keep the values of an earlier call.
    const auto read_flags = [&](std::int32_t pattern, std::int32_t count) {
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t digit = pattern % 10;
            pattern /= 10;
            const bool present = digit >= 1;
            if (flag < w.ELEM_NODE_PRESENT.size()) w.ELEM_NODE_PRESENT[flag] = present ? -1 : 0;
            ++flag;
            if (present) ++w.ELEM_NODE_COUNT;
        }
    };
    if (t != 34) {
        read_flags(p1, from1);
        read_flags(p2, from2);
    }
    const std::int32_t nodes = w.ELEM_NODE_COUNT;
    w.ELEM_DOF_COUNT = per_node * nodes;
    switch (t) {
    case 6: rule = nodes > 8 && q > 0 ? 3 : 2; break;
    case 8: rule = nodes > 4 && q > 0 ? 3 : 2; break;
    case 22: rule = nodes == 3 ? 1 : (q > 1 ? 6 : 3); break;
    case 23:
        // With q = 0 the node count decides, 1 for four nodes and 4 otherwise. With any other q
        // the rule is 4, except for ten nodes and q above 1, which give 16.
        if (q == 0)
            rule = nodes == 4 ? 1 : 4;
        else
            rule = q > 1 && nodes == 10 ? 16 : 4;
        break;
    default: rule = 2; break;
    }
}

// A record is a length word, the byte count of the data, the data, and the length word again; the
// length covers the byte count and the data. Three values give length 16, byte count 12 and 24
// bytes on the file. When reading, `count` is not used: the stored byte count and the size of
// `data` decide how much is delivered.
bool VEC_SEQIO(std::int32_t count, std::int32_t flag, std::int32_t unit, std::span<std::int32_t> data) {
    const std::int64_t n = std::max(count, 0);
    const std::int64_t bytes = 4 * n;
    if (flag == 2) {
        std::uint8_t head[8];
        if (common::UNIT_READ(unit, head, -1, 8) != 8) return false;
        const std::int64_t length = common::get_i32(head);
        const std::int64_t stored = common::get_i32(head + 4);
        // Checked before the payload is allocated, so an inconsistent or negative byte count is
        // not used as a size.
        if (length < 4 || length != 4 + stored || stored < 0) return false;
        std::vector<std::uint8_t> payload(static_cast<std::size_t>(stored));
        if (common::UNIT_READ64(unit, payload.data(), -1, -1, stored) != stored) return false;
        std::uint8_t tail[4];
        if (common::UNIT_READ(unit, tail, -1, 4) != 4 || common::get_i32(tail) != length) return false;
        // The whole record, closing length included, has been read by now, even if `data` is too
        // short for it. Surplus values are dropped, and a longer `data` keeps its remaining
        // entries.
        const auto words = std::min<std::size_t>(static_cast<std::size_t>(stored / 4), data.size());
        for (std::size_t k = 0; k < words; ++k) data[k] = common::get_i32(&payload[4 * k]);
        return true;
    }
    // Refuses before anything is written, so a short array leaves no partial record.
    if (data.size() < static_cast<std::size_t>(n)) return false;
    common::ByteWriter out;
    const std::int32_t length = static_cast<std::int32_t>(4 + bytes);
    out.i32(length);
    out.i32(static_cast<std::int32_t>(bytes));
    for (std::int64_t k = 0; k < n; ++k) out.i32(data[static_cast<std::size_t>(k)]);
    out.i32(length);
    const auto& buffer = out.data();
    return common::UNIT_WRITE64(unit, buffer.data(), -1, -1, static_cast<std::int64_t>(buffer.size())) ==
           static_cast<std::int64_t>(buffer.size());
}

void ZERO3() { LDS_READ_FLAGS.reset(); }

void SDM_WRITE(std::span<const double> buffer, std::int32_t record, std::int64_t length) {
    const std::int32_t unit = driver::RUN_FILE_SLOTS.sdm;
    const auto n = std::min<std::int64_t>(length, static_cast<std::int64_t>(buffer.size()));
    if (unit <= 0 || record < 1 || n <= 0) return;
    std::int32_t high = 0;
    // The position uses the full record length, not the possibly smaller n, so a short buffer
    // still lands at the start of its record: record 3 of length 100 begins at byte 1600. The
    // 64-bit length makes the whole product 64-bit.
    const std::int64_t low = split_position((record - 1) * length * 8, high);
    if (common::UNIT_WRITE64(unit, buffer.data(), static_cast<std::int32_t>(low), high, 8 * n) != 8 * n) {
        driver::report_line(" Error: the damping matrix cannot be written to " + common::ProblemFileName(".SDM"));
        driver::RUN_END();
    }
}

// Finds the record as SDM_WRITE does, so it must be called with the length the records were
// written with; another length would address different bytes.
void VEC_READ3(std::span<double> buffer, std::int32_t record, std::int64_t length) {
    const std::int32_t unit = driver::RUN_FILE_SLOTS.sdm;
    const auto n = std::min<std::int64_t>(length, static_cast<std::int64_t>(buffer.size()));
    if (unit <= 0 || record < 1 || n <= 0) return;
    std::int32_t high = 0;
    const std::int64_t low = split_position((record - 1) * length * 8, high);
    if (common::UNIT_READ64(unit, buffer.data(), static_cast<std::int32_t>(low), high, 8 * n) != 8 * n) {
        driver::report_line(" Error: the damping matrix cannot be read from " + common::ProblemFileName(".SDM"));
        driver::RUN_END();
    }
}

std::int32_t SORT_UNIQUE(std::span<std::int32_t> list, std::int32_t count) {
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), list.size());
    // std::unique removes only neighbouring repeats, so the sort must come first. The list 5, 2,
    // 5, 1 becomes 1, 2, 5 and 3 is returned; entries beyond the new count have no defined
    // meaning.
    std::sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
    const auto end = std::unique(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<std::int32_t>(end - list.begin());
}

void ZERO_DIAG(std::span<const double> vector, std::int32_t length) {
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), vector.size());
    const bool any = std::any_of(vector.begin(), vector.begin() + static_cast<std::ptrdiff_t>(n),
                                 [](double v) { return v != 0.0; });  // a NaN compares unequal to 0
    // An empty vector also gives the message, whatever length is passed, because no entry is then
    // tested.
    if (length < 1 || !any) shell::MSG_SCREEN(10244, {}, 2);
}

// rc_start holds 1-based positions, with one closing entry after the last set. Starts 1, 4, 6
// describe sets of three and two values; adding four values makes them 1, 4, 6, 10, and set 3
// occupies positions 6 to 9.
void ADD_RCSET() {
    auto& m = modeldb::MODEL_TABLES;
    auto& cur = elements::CUR_GROUP;
    if (m.RC_SET_COUNT >= INT4_MAX) return;
    const auto len = static_cast<std::size_t>(std::clamp<std::int32_t>(cur.R_count, 0, static_cast<std::int32_t>(cur.R.size())));
    if (m.rc_start.empty()) m.rc_start.push_back(1);
    // Brings the starts to exactly one more than the set count; missing ones repeat the last
    // start, which makes their sets empty.
    m.rc_start.resize(static_cast<std::size_t>(m.RC_SET_COUNT) + 1, m.rc_start.back());
    const std::int32_t set = m.RC_SET_COUNT + 1;
    grow(m.rc_start, 1);
    // The values go to the end of rc_values while the new start is derived from the previous one,
    // so the last start must be one more than the number of stored values.
    const std::size_t at = m.rc_values.size();
    grow(m.rc_values, len);
    std::copy_n(cur.R.begin(), len, m.rc_values.begin() + static_cast<std::ptrdiff_t>(at));
    m.rc_start[static_cast<std::size_t>(set)] = m.rc_start[static_cast<std::size_t>(set) - 1] + static_cast<std::int32_t>(len);
    m.RC_SET_COUNT = set;
    ++m.GEN_RC_COUNT;
    // An ADD_EGROUP that follows stores this set number with its element.
    cur.rc_set = set;
}

void ADD_EGROUP() {
    auto& m = modeldb::MODEL_TABLES;
    const auto& cur = elements::CUR_GROUP;
    const auto& loop = ELEM_LOOP;
    if (m.ELEM_MAX >= INT4_MAX) return;
    const std::int32_t e = m.ELEM_MAX + 1;
    const auto size = static_cast<std::size_t>(e);
    // Every per-element array reaches the new element (arrays shorter than
    // ELEM_MAX are brought up to it with zeros first).
    const auto reach = [&](auto& v) { grow(v, size > v.size() ? size - v.size() : 0); };
    reach(m.type_code);
    reach(m.material_set);
    reach(m.rc_set);
    reach(m.csys);
    reach(m.group);
    // set_run is only lengthened; unlike the other arrays it is given no value for the new element
    // further down.
    reach(m.set_run);
    if (m.conn_start.empty()) m.conn_start.push_back(1);
    if (m.conn_start.size() < size) grow(m.conn_start, size - m.conn_start.size());
    // Starts count from 1, so a 0 marks an entry that was just added. It takes the start before
    // it, leaving that element without nodes: 1, 5, 0, 0 becomes 1, 5, 5, 5.
    for (std::size_t k = 1; k < size; ++k)
        if (m.conn_start[k] == 0) m.conn_start[k] = m.conn_start[k - 1];
    const std::int32_t count = std::clamp(loop.node_count, 0, static_cast<std::int32_t>(loop.nodes.size()));
    grow(m.conn_start, size + 1 - m.conn_start.size());
    const std::size_t at = m.conn_list.size();
    grow(m.conn_list, static_cast<std::size_t>(count));
    std::copy_n(loop.nodes.begin(), count, m.conn_list.begin() + static_cast<std::ptrdiff_t>(at));
    // The closing entry is also the start of the next element to be appended. After 1, 5, 5, 5, an
    // element of four nodes closes with 9.
    m.conn_start[size] = m.conn_start[size - 1] + count;
    const std::int32_t library = cur.library;
    // A library number outside the table gives type code 0.
    m.type_code[size - 1] = static_cast<std::uint8_t>(
        library >= 1 && library <= modeldb::kLibraryNumbers ? modeldb::ELEM_ID_TABLE.words[static_cast<std::size_t>(library) - 1] : 0);
    m.group[size - 1] = cur.group;
    m.material_set[size - 1] = static_cast<std::int16_t>(cur.material_set);
    m.rc_set[size - 1] = static_cast<std::int16_t>(cur.rc_set);
    m.csys[size - 1] = static_cast<std::int16_t>(cur.csys);
    // Raised only after all the arrays reach the new element, so ELEM_MAX does not run ahead of
    // them.
    m.ELEM_MAX = e;
    ++m.ELEM_TOTAL;
}

void ADD_LIST(std::span<const float> values, std::int32_t count) {
    auto& list = ELEM_DATA_LIST;
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), values.size());
    const std::size_t at = list.data.size();
    grow(list.data, n);
    std::copy_n(values.begin(), n, list.data.begin() + static_cast<std::ptrdiff_t>(at));
    // An entry without values is still recorded, with equal start and end. Entries of three and
    // two values give the starts 1, 4, 6.
    list.start.push_back(list.start.back() + static_cast<std::int32_t>(n));
    ++list.count;
    // Leaves the cursor behind the new entry, so NEXT_LIST finds nothing until the cursor is set
    // back.
    list.LIST_CURSOR = list.count;
}

void NEXT_LIST(std::span<double> values, std::int32_t& count) {
    auto& list = ELEM_DATA_LIST;
    count = 0;
    if (list.LIST_CURSOR >= list.count) return;
    const auto k = static_cast<std::size_t>(list.LIST_CURSOR);
    // With starts 1, 4, 6 and the cursor at 1, the entry runs from position 4 up to 6, so two
    // values are taken from data[3] and data[4].
    const std::int32_t first = list.start[k], next = list.start[k + 1];
    // The count is the entry's full length even when `values` is shorter and receives only the
    // part that fits, so the caller must compare the two.
    count = next - first;
    for (std::int32_t i = 0; i < count && static_cast<std::size_t>(i) < values.size(); ++i)
        values[static_cast<std::size_t>(i)] = list.data[static_cast<std::size_t>(first - 1 + i)];
    ++list.LIST_CURSOR;
}

} // namespace solver::equations
