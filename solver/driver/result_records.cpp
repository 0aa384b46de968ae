/*
 * Builds element result records in one growing buffer of 4-byte words. A writer first creates a
 * Record, which claims the next run of words, clears it and fills the header. It then places its
 * values by word number with put, or with put_raw where the bit pattern counts. Small helpers
 * bring the callers' component orders into the six places of a group and read zeros beyond the end
 * of an array. The current element, its nodes, group and print options are shared state, which
 * must describe the element before a writer runs; the gap writer selects its own element first.
 */
#include "solver/driver/result_records.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/page_supply.h"
#include "modeldb/model_readers.h"
#include "solver/driver/finite_checks.h"
#include "solver/driver/stress_file.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"

namespace solver::driver {

namespace {

// Element i of a caller's array; 0 beyond its end.
template <class T>
double at(std::span<const T> values, std::int64_t i) {
    return i >= 0 && static_cast<std::size_t>(i) < values.size() ? static_cast<double>(values[static_cast<std::size_t>(i)])
                                                                 : 0.0;
}
// The 4-byte pattern of element i of a caller's array of state codes.
std::uint32_t raw(std::span<const float> values, std::int64_t i) {
    // The bits are copied with no numeric conversion, so an integer code 1 held in the float's
    // storage stays the pattern 0x00000001.
    return i >= 0 && static_cast<std::size_t>(i) < values.size()
               ? std::bit_cast<std::uint32_t>(values[static_cast<std::size_t>(i)])
               : 0u;
}
// An integer code keeps its integer pattern here: 2 is stored as 0x00000002, where put would store
// the float 2.0, 0x40000000.
std::uint32_t raw(std::span<const std::int32_t> values, std::int64_t i) {
    return i >= 0 && static_cast<std::size_t>(i) < values.size()
               ? static_cast<std::uint32_t>(values[static_cast<std::size_t>(i)])
               : 0u;
}

// Options count from 1 and the table from 0. An option below 1 would turn into a huge unsigned
// index, so callers pass 1 to 5 only.
bool print_option(int option) {
    return elements::MAT_POINT_PROPS.strain_print[static_cast<std::size_t>(option - 1)] != 0;
}

// Node k (from 1) of the current element, 0 when absent.
std::int32_t node_of(std::int32_t k) {
    const auto& loop = equations::ELEM_LOOP;
    // Both limits are tested because the node count and the length of the node table are separate
    // values. The 2-D and 3-D writers skip a node that gives 0; the beam and shell writers store
    // the 0 and still fill the rest of the block.
    if (k < 1 || k > loop.node_count || static_cast<std::size_t>(k) > loop.nodes.size()) return 0;
    return loop.nodes[static_cast<std::size_t>(k) - 1];
}

// One record of L words of the current element appended to the result
// buffer: the common steps of every writer and the header.
class Record {
public:
    // Appending moves the shared word count at once. With 100 words present and a length of 16,
    // the write pointer becomes 100, the element's index entry 101 and the count 116, so the next
    // record starts right behind this one.
    Record(std::int64_t length, std::int32_t element) {
        auto& rs = RESULT_FILE_STATE;
        const std::int64_t words = rs.words_in_block;
        rs.write_pointer = words;
        if (element >= 1) {
            auto& index = VECTORS.element_index;
            // The index only grows here, and new entries are 0. As stored positions count from 1,
            // a 0 cannot be mistaken for the start of a record. A second record of the same
            // element replaces the entry with the later position.
            if (index.size() < static_cast<std::size_t>(element)) index.resize(static_cast<std::size_t>(element), 0);
            index[static_cast<std::size_t>(element) - 1] = words + 1;
        }
        rs.words_in_block = words + length;
        auto& buffer = rs.buffer;
        const auto need = static_cast<std::size_t>(words + length);
        if (buffer.size() < need) {
            // Room for a record of this length from every element of the
            // model at the first growth (the block of a pass is built once,
            // not copied at each doubling); pages not reached stay untouched.
            if (buffer.capacity() < need) {
                const auto elements = static_cast<std::size_t>(std::max(modeldb::MODEL_TABLES.ELEM_TOTAL, 0));
                // The largest of the three sizes wins: the words needed now, twice the present
                // room, or one record of this length per element. A first record of 16 words in a
                // model of 1000 elements thus reserves 16000 words; longer records that come later
                // fall back on doubling.
                buffer.reserve(std::max({need, 2 * buffer.capacity(), elements * static_cast<std::size_t>(length)}));
                // Written once from end to end: in 2 MiB pages where the
                // process chose them (one fault each, not one every 4 KiB).
                common::advise_page_supply(buffer.data(), buffer.capacity() * sizeof(std::uint32_t));
            }
            buffer.resize(need, 0u);
        }
        // These three members must be set before the first put below, which tests the word number
        // against length_ and adds start_. With length_ still 0 the header words would be dropped.
        start_ = static_cast<std::size_t>(words);
        length_ = length;
        element_ = element;
        // Writers leave words unfilled and rely on them being 0. When the buffer is already long
        // enough the resize above does not run, and earlier contents would otherwise show through.
        std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(start_), length, 0u);
        const std::int32_t group = elements::CUR_GROUP.group;
        // Integers are stored as 4-byte floats, which hold whole numbers exactly up to 16777216; a
        // larger element number may be rounded.
        put(0, element);
        put(1, static_cast<double>(length));
        put(2, group > 0 ? modeldb::GROUP_TABLE.word(group, 1) : 37);
        put(5, 1.0);
    }
    // Word w (from 0) of the record as a 4-byte float; one that is not
    // finite is noted for the end of the stress pass.
    void put(std::int64_t w, double value) {
        // The test is made on the narrowed value, so a finite double such as 1e39, too large for a
        // 4-byte float, is noted as well. The note carries the original double, and the word is
        // stored all the same.
        const auto f = static_cast<float>(value);
        if (!std::isfinite(f) && w >= 0 && w < length_) NOTE_NON_FINITE_RESULT(element_, w, value);
        put_raw(w, std::bit_cast<std::uint32_t>(f));
    }
    // A word number outside the record is dropped, which keeps a write from reaching a
    // neighbouring record. Patterns stored directly are not tested for being finite, since a state
    // code need not be a meaningful float.
    void put_raw(std::int64_t w, std::uint32_t bits) {
        if (w >= 0 && w < length_) RESULT_FILE_STATE.buffer[start_ + static_cast<std::size_t>(w)] = bits;
    }

private:
    // The position is kept as an index, not a pointer, and put_raw goes through the shared buffer
    // each time, so a reallocation of the buffer does not invalidate it.
    std::size_t start_ = 0;
    std::int64_t length_ = 0;
    std::int32_t element_ = 0;
};

// A six-word group of the 3-D writers from six components in the element
// order xx, yy, zz, xy, yz, xz: the last two are swapped.
void put_six_3d(Record& r, std::int64_t w, std::span<const double> v, std::int64_t first, std::int64_t stride = 1) {
    // Place 4 takes component 5 (xz) and place 5 takes component 4 (yz). For a table stored by
    // columns the stride is its row count: node 2 of the 21-row table has first = 1, so its xz is
    // read at 1 + 21 * 5 = 106.
    static constexpr std::array<int, 6> from{0, 1, 2, 3, 5, 4};
    for (int c = 0; c < 6; ++c) r.put(w + c, at(v, first + stride * from[static_cast<std::size_t>(c)]));
}

// A six-word group from five shell components: places xx, yy, xy, xz, yz.
void put_five(Record& r, std::int64_t w, std::span<const double> v, std::int64_t first) {
    // Place 2 (zz) is not among the targets and keeps the 0 from the clearing of the record.
    static constexpr std::array<int, 5> to{0, 1, 3, 4, 5};
    for (int c = 0; c < 5; ++c) r.put(w + to[static_cast<std::size_t>(c)], at(v, first + c));
}

// Six or five node stresses of a shell surface.
void put_node_surface(Record& r, std::int64_t w, std::span<const double> v, std::int64_t first, bool five) {
    // Six components are copied straight, without the swap of the 3-D writer, so the caller must
    // deliver them in the order of the record.
    if (five)
        put_five(r, w, v, first);
    else
        for (int c = 0; c < 6; ++c) r.put(w + c, at(v, first + c));
}

// A six-word group of the 2-D writer from four components (stride apart):
// through the group's orientation matrix, or plain (1, 2, 4, 3, 0, 0).
void put_four_2d(Record& r, std::int64_t w, std::span<const double> v, std::int64_t first, std::int64_t stride,
                 const std::array<std::array<double, 6>, 4>& matrix) {
    std::array<double, 4> in{};
    for (int k = 0; k < 4; ++k) in[static_cast<std::size_t>(k)] = at(v, first + stride * k);
    // With flag 4 the matrix is not used and the last two components change places: 10, 20, 5, 7
    // becomes 10, 20, 7, 5, and places 4 and 5 stay 0.
    if (elements::ORIENT_2D.flag == 4) {
        r.put(w, in[0]);
        r.put(w + 1, in[1]);
        r.put(w + 2, in[3]);
        r.put(w + 3, in[2]);
        return;
    }
    // The four components multiply the matrix from the left: row k tells how component k spreads
    // over the six places. The caller picks the matrix, one for strains and another for stresses.
    for (std::size_t c = 0; c < 6; ++c) {
        double sum = 0;
        for (std::size_t k = 0; k < 4; ++k) sum += in[k] * matrix[k][c];
        r.put(w + static_cast<std::int64_t>(c), sum);
    }
}

} // namespace

void RES_REC_TRUSS(std::int32_t count1, std::int32_t material, std::int32_t plastic_flag, double first, double second,
                   std::span<const double> pair, double ratio, std::span<const double> strains, std::int32_t kind) {
    Record r(16, equations::ELEM_LOOP.current);
    r.put(3, count1);
    r.put(6, material);
    // Any other kind leaves words 7 to 15 at 0, but the record still takes its 16 words.
    if (kind == 1) {
        r.put(7, first);
        r.put(9, plastic_flag != 0 ? 1.0 : 0.0);
        r.put(10, ratio);
        for (int k = 0; k < 4; ++k) r.put(12 + k, at(strains, k));
    } else if (kind == 2) {
        r.put(7, first);
        r.put(8, second);
        r.put(9, at(pair, 0));
        r.put(10, at(pair, 1));
    }
}

void RES_REC_2D(std::int32_t node_count, std::int32_t material, std::span<const float> states,
                std::span<const double> stress, std::span<const double> centre_stress,
                std::span<const double> equivalent, std::span<const double> centre_total,
                std::span<const double> centre_thermal, std::span<const double> centre_creep,
                std::span<const double> centre_plastic, std::span<const double> centre_principal) {
    constexpr std::int64_t rows = 9;
    const std::int32_t n = std::max(node_count, 0);
    Record r(45 + 9 * std::int64_t{n}, equations::ELEM_LOOP.current);
    r.put(3, n);
    r.put(6, material);
    const auto& orient = elements::ORIENT_2D;
    const std::array<std::span<const double>, 4> strains{centre_total, centre_thermal, centre_creep, centre_plastic};
    // The blocks of options 1 to 4 start at words 7, 13, 19 and 25, and the principal values at
    // 31. An option that is off leaves its block 0 without moving what follows.
    for (int o = 1; o <= 4; ++o)
        if (print_option(o)) put_four_2d(r, 7 + 6 * (o - 1), strains[static_cast<std::size_t>(o - 1)], 0, 1, orient.strain);
    if (print_option(5))
        for (int k = 0; k < 4; ++k) r.put(31 + k, at(centre_principal, k));
    // Row 9, the centre, is index 8. The state goes through put as a number here, so one that is
    // not finite is noted; the 3-D writer copies the pattern instead.
    r.put(37, at(states, rows - 1));
    put_four_2d(r, 38, centre_stress, 0, 1, orient.stress);
    r.put(44, at(equivalent, rows - 1));
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t node = node_of(k);
        // An absent node leaves its nine words 0, and later nodes keep their places: node 3 starts
        // at word 63 whether or not node 2 exists.
        if (node == 0) continue;
        const std::int64_t w = 45 + 9 * std::int64_t{k - 1};
        r.put(w, node);
        r.put(w + 1, at(states, k - 1));
        put_four_2d(r, w + 2, stress, k - 1, rows, orient.stress);
        r.put(w + 8, at(equivalent, k - 1));
    }
}

void RES_REC_3D(std::int32_t node_count, std::int32_t material_code, std::span<const float> states,
                std::span<const double> nodal_stress, std::span<const double> centre_stress,
                std::span<const double> equivalent, std::span<const double> centre_total,
                std::span<const double> centre_thermal, std::span<const double> centre_creep,
                std::span<const double> centre_plastic, std::span<const double> centre_principal) {
    constexpr std::int64_t rows = 21;
    const std::int32_t n = std::max(node_count, 0);
    Record r(45 + 9 * std::int64_t{n}, equations::ELEM_LOOP.current);
    r.put(3, n);
    r.put(6, material_code);
    const std::array<std::span<const double>, 4> strains{centre_total, centre_thermal, centre_creep, centre_plastic};
    // Unlike the 2-D writer, no orientation matrix is applied here; the components are only
    // reordered.
    for (int o = 1; o <= 4; ++o)
        if (print_option(o)) put_six_3d(r, 7 + 6 * (o - 1), strains[static_cast<std::size_t>(o - 1)], 0);
    if (print_option(5))
        for (int k = 0; k < 4; ++k) r.put(31 + k, at(centre_principal, k));
    r.put_raw(37, raw(states, rows - 1));
    put_six_3d(r, 38, centre_stress, 0);
    r.put(44, at(equivalent, rows - 1));
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t node = node_of(k);
        if (node == 0) continue;
        const std::int64_t w = 45 + 9 * std::int64_t{k - 1};
        r.put(w, node);
        r.put_raw(w + 1, raw(states, k - 1));
        put_six_3d(r, w + 2, nodal_stress, k - 1, rows);
        r.put(w + 8, at(equivalent, k - 1));
    }
}

void RES_REC_BEAM(std::int32_t node_count, std::int32_t material, std::span<const double> node_results,
                  std::int32_t, std::span<const std::int32_t> point_codes, std::span<const double> point_results,
                  std::span<const std::int32_t> state_codes, std::int32_t kind) {
    // Any kind other than 1 is laid out as a beam. A node block holds the node number, six
    // results, the point code, w - 2 point results and the state code, which makes w + 7 words.
    // For a beam that is 17, so node 2 starts at word 24 and its state code is word 40.
    const std::int64_t w = kind == 1 ? 36 : 10;
    const std::int64_t a = 7 + w;
    const std::int32_t c = std::max(node_count, 0);
    Record r(7 + a * c, equations::ELEM_LOOP.current);
    r.put(3, c);
    r.put(6, material);
    for (std::int32_t i = 1; i <= c; ++i) {
        const std::int64_t b = 7 + a * (i - 1);
        r.put(b, node_of(i));
        for (int j = 0; j < 6; ++j) r.put(b + 1 + j, at(node_results, 6 * std::int64_t{i - 1} + j));
        // The point code is converted to a float, while the state code at the end of the block
        // keeps its integer pattern.
        r.put(b + 7, at(point_codes, i - 1));
        for (std::int64_t j = 0; j < w - 2; ++j) r.put(b + 8 + j, at(point_results, (w - 2) * (i - 1) + j));
        r.put_raw(b + w + 6, raw(state_codes, i - 1));
    }
}

void RES_REC_SHELL(std::int32_t node_count, float status, double word4, std::int32_t material,
                   std::span<const double> values, std::span<const double> strains,
                   std::span<const double> surface_stress, std::span<const double> surface_scalar,
                   std::int32_t five_components, std::span<const float> node_states,
                   std::span<const double> node_stress, std::span<const double> node_scalar) {
    const std::int32_t n = std::max(node_count, 0);
    Record r(90 + 16 * std::int64_t{n}, equations::ELEM_LOOP.current);
    r.put(3, n);
    r.put(4, word4);
    r.put(6, material);
    for (int k = 0; k < 8; ++k) r.put(7 + k, at(values, k));
    for (int s = 0; s < 2; ++s) {
        const std::int64_t base = s == 0 ? 15 : 45;
        // Input groups have five values and output groups six places, so the two offsets advance
        // differently: for the second surface and option 2, strains from index 29 go to the group
        // at word 51.
        for (int o = 1; o <= 4; ++o)
            if (print_option(o)) put_five(r, base + 6 * (o - 1), strains, 24 * s + 5 * (o - 1));
        if (print_option(5))
            for (int k = 0; k < 4; ++k) r.put(base + 24 + k, at(strains, 24 * s + 20 + k));
    }
    r.put_raw(75, std::bit_cast<std::uint32_t>(status));
    put_five(r, 76, surface_stress, 0);
    r.put(82, at(surface_scalar, 0));
    put_five(r, 83, surface_stress, 5);
    r.put(89, at(surface_scalar, 1));
    const bool five = five_components != 0;
    // A block has 16 words: node number, state, then six stress places and a scalar for each of
    // the two surfaces. Node 2 starts at word 106 and reads its stresses from index 12 for the
    // first surface and 18 for the second.
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int64_t w = 90 + 16 * std::int64_t{k - 1};
        r.put(w, node_of(k));
        r.put_raw(w + 1, raw(node_states, k - 1));
        put_node_surface(r, w + 2, node_stress, 12 * std::int64_t{k - 1}, five);
        r.put(w + 8, at(node_scalar, 2 * std::int64_t{k - 1}));
        put_node_surface(r, w + 9, node_stress, 12 * std::int64_t{k - 1} + 6, five);
        r.put(w + 15, at(node_scalar, 2 * std::int64_t{k - 1} + 1));
    }
}

void RES_REC_LAYER(std::int32_t layer_count, std::int32_t, std::int32_t node_count, std::span<const double> values,
                   double word4, std::int32_t material, std::span<const std::int32_t> layer_states,
                   std::span<const double> layer_strains, std::span<const double> layer_stress,
                   std::span<const double> layer_scalar, std::span<const double> interface,
                   std::int32_t five_components, std::span<const std::int32_t> node_states,
                   std::span<const double> node_stress, std::span<const double> node_scalar,
                   std::span<const double> node_interface) {
    const std::int32_t m = std::max(layer_count, 0), n = std::max(node_count, 0);
    // With 3 layers and 4 nodes a layer block has 79 + 72 = 151 words and the record 15 + 3 * 151
    // = 468.
    const std::int64_t o = 79 + 18 * std::int64_t{n};
    Record r(15 + m * o, equations::ELEM_LOOP.current);
    r.put(3, n);
    r.put(4, word4);
    r.put(5, m);
    r.put(6, material);
    for (int k = 0; k < 8; ++k) r.put(7 + k, at(values, k));
    const bool five = five_components != 0;
    for (std::int64_t j = 0; j < m; ++j) {
        const std::int64_t b = 15 + o * j;
        for (int s = 0; s < 2; ++s) {
            // A surface takes 13 input values but 30 output words, as in the homogeneous shell.
            // Options 3 and 4 have no input here, so words 12 to 23 of the surface part stay 0.
            // Layer 1, surface 1 reads from index 39.
            const std::int64_t in = 26 * j + 13 * s, out = b + 30 * s;
            if (print_option(1)) put_five(r, out, layer_strains, in);
            if (print_option(2)) put_five(r, out + 6, layer_strains, in + 5);
            if (print_option(5))
                for (int k = 0; k < 3; ++k) r.put(out + 24 + k, at(layer_strains, in + 10 + k));
        }
        // The first layer's interface words stay 0. This pair also depends on print option 1; the
        // pair at words 77 and 78 does not.
        if (j >= 1 && print_option(1)) {
            r.put(b + 60, at(interface, 4 * j));
            r.put(b + 61, at(interface, 4 * j + 1));
        }
        r.put_raw(b + 62, raw(layer_states, j));
        put_five(r, b + 63, layer_stress, 10 * j);
        r.put(b + 69, at(layer_scalar, 2 * j));
        put_five(r, b + 70, layer_stress, 10 * j + 5);
        r.put(b + 76, at(layer_scalar, 2 * j + 1));
        if (j >= 1) {
            r.put(b + 77, at(interface, 4 * j + 2));
            r.put(b + 78, at(interface, 4 * j + 3));
        }
        for (std::int32_t k = 1; k <= n; ++k) {
            const std::int64_t w = b + 79 + 18 * std::int64_t{k - 1};
            // Node tables run through all nodes of a layer before the next layer. With 4 nodes,
            // layer 1 and k = 2 give p = 5, hence stresses from index 60 and scalars from index
            // 10.
            const std::int64_t p = j * n + (k - 1);
            r.put(w, node_of(k));
            r.put_raw(w + 1, raw(node_states, p));
            put_node_surface(r, w + 2, node_stress, 12 * p, five);
            r.put(w + 8, at(node_scalar, 2 * p));
            put_node_surface(r, w + 9, node_stress, 12 * p + 6, five);
            r.put(w + 15, at(node_scalar, 2 * p + 1));
            if (j >= 1) {
                r.put(w + 16, at(node_interface, 2 * p));
                r.put(w + 17, at(node_interface, 2 * p + 1));
            }
        }
    }
}

void RES_REC_GAP(std::int32_t element, std::int32_t word3, std::int32_t word6, std::int32_t flag, double force1,
                 double force2, std::span<const float> direction1, std::span<const float> direction2) {
    // This must come before the Record is made, because the header takes the library number from
    // the current group.
    elements::SET_EGROUP(element);
    Record r(15, element);
    r.put(3, word3);
    r.put(6, word6);
    if (flag < 1) return;
    // Force and direction change sign together, so their product is unchanged: -50 along (0, 0, 1)
    // is stored as 50 along (0, 0, -1). A zero force keeps its direction.
    const double sign1 = force1 < 0 ? -1.0 : 1.0, sign2 = force2 < 0 ? -1.0 : 1.0;
    r.put(7, force1 * sign1);
    for (int k = 0; k < 3; ++k) r.put(8 + k, at(direction1, k) * sign1);
    r.put(11, force2 * sign2);
    for (int k = 0; k < 3; ++k) r.put(12 + k, at(direction2, k) * sign2);
}

} // namespace solver::driver
