// Element result records: record lengths, header, word positions of every
// family, component order, raw state codes, strain options, the element
// index and the growth of the result buffer. The expected records are built
// here word by word from the record tables.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/driver/result_records.h"
#include "solver/driver/stress_file.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"

using namespace solver::driver;

namespace {

// Sets the global tables the record writers read, calls a writer and inspects the shared result
// buffer. A test starts with element 12 of group 3, with eight nodes, as the current element.
// Records are appended, so a test that writes several adds up the lengths of the earlier ones to
// find the next.
class ResultRecords : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables outlive a test, so they are reset before and after it; a record left over
        // would shift the start words expected here.
        common::reset_all_records();
        // Group 3 of element library 45.
        auto& groups = modeldb::GROUP_TABLE;
        groups.rows.assign(3, {});
        // Group numbers count from 1, so group 3 is row 2. Its first word is the library number
        // expected in header word 2.
        groups.rows[2][0] = 45;
        element(12, 3, {101, 102, 103, 104, 105, 106, 107, 108});
        // Element e uses entry e - 1, so the size must reach the highest element number written,
        // 3000 in the growth test.
        VECTORS.element_index.assign(15000, 0);
    }
    void TearDown() override { common::reset_all_records(); }
    static void element(std::int32_t e, std::int32_t group, const std::vector<std::int32_t>& nodes) {
        auto& loop = solver::equations::ELEM_LOOP;
        loop.current = e;
        loop.node_count = static_cast<std::int32_t>(nodes.size());
        // Cleared first, so that a list shorter than the one before leaves no old node numbers
        // behind.
        loop.nodes.fill(0);
        std::copy(nodes.begin(), nodes.end(), loop.nodes.begin());
        solver::elements::CUR_GROUP.group = group;
    }
    // Five switches; for the solid they follow the order of the strain arguments: total, thermal,
    // creep, plastic, principal.
    static void print(std::array<std::int32_t, 5> options) { solver::elements::MAT_POINT_PROPS.strain_print = options; }
    // The record that starts at word `start` (from 0) of the buffer.
    static std::vector<std::uint32_t> record(std::int64_t start, std::int64_t length) {
        // The words are copied, so a record already taken stays valid when the buffer grows later.
        const auto& b = RESULT_FILE_STATE.buffer;
        return {b.begin() + start, b.begin() + start + length};
    }
};

// An expected record: words as 4-byte floats, or raw patterns.
struct Words {
    // Records are compared as bit patterns. Words not set here must be exactly 0 in the record,
    // which also catches stray writes, and 0.0 differs from -0.0.
    std::vector<std::uint32_t> w;
    explicit Words(std::int64_t n) : w(static_cast<std::size_t>(n), 0u) {}
    Words& f(std::int64_t at, double v) {
        // Narrowed to float before the bits are taken, so 0.1 is expected as its nearest 4-byte
        // value.
        w[static_cast<std::size_t>(at)] = std::bit_cast<std::uint32_t>(static_cast<float>(v));
        return *this;
    }
    Words& raw(std::int64_t at, std::uint32_t v) {
        w[static_cast<std::size_t>(at)] = v;
        return *this;
    }
    Words& header(std::int64_t element, std::int64_t length, double library, double count1, double word4,
                  double word5, double word6) {
        return f(0, static_cast<double>(element)).f(1, static_cast<double>(length)).f(2, library).f(3, count1).f(4, word4).f(5, word5).f(6, word6);
    }
};

// The 21 x 6 nodal stress table of the 3-D writer (by columns, element
// order xx, yy, zz, xy, yz, xz): node k, component c holds 100 k + c.
std::vector<double> solid_table() {
    std::vector<double> t(21 * 6);
    // Columns are 21 long: node 2, component 3 is at index 2 x 21 + 1 = 43 and holds 203, so a
    // wrong row or column shows in the number itself.
    for (int c = 1; c <= 6; ++c)
        for (int k = 1; k <= 21; ++k) t[static_cast<std::size_t>((c - 1) * 21 + k - 1)] = 100 * k + c;
    return t;
}

} // namespace

TEST_F(ResultRecords, SolidRecordLayout) {
    print({1, 0, 1, 0, 1});
    std::vector<float> states(21);
    // As a float such a pattern is a tiny subnormal number; a conversion by value on the way to
    // the record would lose the code.
    for (int k = 0; k < 21; ++k) states[static_cast<std::size_t>(k)] = std::bit_cast<float>(0x10 + k);  // raw codes
    const auto table = solid_table();
    std::vector<double> centre{1, 2, 3, 4, 5, 6}, eq(21), total{11, 12, 13, 14, 15, 16}, thermal{9, 9, 9, 9, 9, 9},
        creep{21, 22, 23, 24, 25, 26}, plastic{8, 8, 8, 8, 8, 8}, principal{31, 32, 33, 34};
    for (int k = 0; k < 21; ++k) eq[static_cast<std::size_t>(k)] = 1000 + k;
    // The count passed below stays 8, so header word 3 and the record length still include the
    // absent node.
    solver::equations::ELEM_LOOP.nodes[3] = 0;  // node 4 absent
    RES_REC_3D(8, 7, states, table, centre, eq, total, thermal, creep, plastic, principal);

    const std::int64_t L = 117;  // 45 + 9 x 8
    ASSERT_EQ(RESULT_FILE_STATE.words_in_block, L);
    Words e(L);
    e.header(12, L, 45, 8, 0, 1, 7);
    // Option 1 (total) and 3 (creep) with yz and xz swapped; 2 and 4 off.
    for (int c = 0; c < 6; ++c) {
        // The input ends in yz, xz and the record in xz, yz: word 11 takes total[5] = 16 and word
        // 12 takes total[4] = 15.
        const int from = c == 4 ? 5 : c == 5 ? 4 : c;
        e.f(7 + c, total[static_cast<std::size_t>(from)]);
        e.f(19 + c, creep[static_cast<std::size_t>(from)]);
    }
    for (int k = 0; k < 4; ++k) e.f(31 + k, principal[static_cast<std::size_t>(k)]);
    // The last of the 21 states and scalars, index 20, belongs to the centre; it goes to words 37
    // and 44, around the six centre stresses.
    e.raw(37, 0x10 + 20);
    for (int c = 0; c < 6; ++c) e.f(38 + c, centre[static_cast<std::size_t>(c == 4 ? 5 : c == 5 ? 4 : c)]);
    e.f(44, 1020);
    for (int k = 1; k <= 8; ++k) {
        if (k == 4) continue;  // absent node: its block stays 0
        // A node block is number, raw state, six stresses and a scalar. Node 2 starts at word 54
        // and has 206 in word 60 and 205 in word 61. Node 5 keeps its place at 81 although node 4
        // is absent.
        const int w = 45 + 9 * (k - 1);
        e.f(w, 100 + k).raw(w + 1, static_cast<std::uint32_t>(0x10 + k - 1));
        for (int c = 1; c <= 6; ++c) e.f(w + 1 + c, 100 * k + (c == 5 ? 6 : c == 6 ? 5 : c));
        e.f(w + 8, 1000 + k - 1);
    }
    EXPECT_EQ(record(0, L), e.w);
    EXPECT_EQ(VECTORS.element_index[11], 1);

    // A 20-node solid follows it: L = 225, starting at word 117.
    std::vector<std::int32_t> nodes(20);
    for (int k = 0; k < 20; ++k) nodes[static_cast<std::size_t>(k)] = 200 + k;
    element(13, 3, nodes);
    print({0, 0, 0, 0, 0});
    RES_REC_3D(20, 7, states, table, centre, eq, total, thermal, creep, plastic, principal);
    EXPECT_EQ(RESULT_FILE_STATE.words_in_block, 117 + 225);
    // The write pointer is the start of the latest record counted from 0, whereas the element
    // index counts from 1, hence 117 here and 118 below.
    EXPECT_EQ(RESULT_FILE_STATE.write_pointer, 117);
    EXPECT_EQ(VECTORS.element_index[12], 118);
    const auto second = record(117, 225);
    EXPECT_EQ(std::bit_cast<float>(second[1]), 225.0f);
    // With the switches off the option words must be 0 although the same filled strain vectors
    // were passed.
    for (int w = 7; w <= 36; ++w) EXPECT_EQ(second[static_cast<std::size_t>(w)], 0u) << "option word " << w;
    EXPECT_EQ(std::bit_cast<float>(second[45 + 9 * 19]), 219.0f);  // node 20's number
}

TEST_F(ResultRecords, HeaderWithoutCurrentGroupAndBufferGrowth) {
    // Without a current group the writer cannot take 45 from the group table; word 2 is then
    // expected to be 37.
    solver::elements::CUR_GROUP.group = 0;
    const std::vector<double> none;
    const std::int32_t count = 3000;  // 3000 x 16 words: far beyond the first allocation
    for (std::int32_t k = 1; k <= count; ++k) {
        solver::equations::ELEM_LOOP.current = k;
        RES_REC_TRUSS(2, 1, 0, k, 0, none, 0, none, 1);
    }
    EXPECT_EQ(RESULT_FILE_STATE.words_in_block, 16 * count);
    // Samples elements 1, 500, 999 and so on to 2995, so that words written before the buffer grew
    // are checked along with later ones. Element 2995 starts at word 47904, index value 47905.
    for (std::int32_t k = 1; k <= count; k += 499) {
        const auto r = record(16 * (k - 1), 16);
        EXPECT_EQ(std::bit_cast<float>(r[0]), static_cast<float>(k));
        EXPECT_EQ(std::bit_cast<float>(r[2]), 37.0f);
        EXPECT_EQ(std::bit_cast<float>(r[7]), static_cast<float>(k));
        EXPECT_EQ(VECTORS.element_index[static_cast<std::size_t>(k - 1)], 16 * (k - 1) + 1);
    }
}

TEST_F(ResultRecords, TrussAndSpring) {
    const std::vector<double> pair{-3, 4}, strains{0.1, 0.2, 0.3, 0.4};
    // The last argument selects the form. Form 1 stores the force, the flag, 250 and the strains,
    // and leaves out 77 and the pair.
    RES_REC_TRUSS(2, 5, 1, 1500, 77, pair, 250, strains, 1);
    Words t(16);
    t.header(12, 16, 45, 2, 0, 1, 5).f(7, 1500).f(9, 1).f(10, 250).f(12, 0.1).f(13, 0.2).f(14, 0.3).f(15, 0.4);
    EXPECT_EQ(record(0, 16), t.w);
    // Form 2 stores 10, 20 and the pair instead, and leaves out 250 and the strains. It is written
    // for the same element but appended at word 16, not put over the first record.
    RES_REC_TRUSS(2, 5, 0, 10, 20, pair, 250, strains, 2);
    Words s(16);
    s.header(12, 16, 45, 2, 0, 1, 5).f(7, 10).f(8, 20).f(9, -3).f(10, 4);
    EXPECT_EQ(record(16, 16), s.w);
}

TEST_F(ResultRecords, PlaneRecordsPlainAndRotated) {
    element(4, 3, {11, 12, 13, 14});
    print({1, 0, 0, 0, 0});
    std::vector<float> states(9, 2.0f);
    std::vector<double> table(9 * 4), centre{1, 2, 3, 4}, eq(9, 7.0), total{10, 20, 30, 40}, none;
    // Columns are 9 long here, so node 2, component 3 is at index 2 x 9 + 1 = 19 and holds 23.
    for (int c = 1; c <= 4; ++c)
        for (int k = 1; k <= 9; ++k) table[static_cast<std::size_t>((c - 1) * 9 + k - 1)] = 10 * k + c;
    // Plain: first, second, fourth, third, then two zeros.
    RES_REC_2D(4, 2, states, table, centre, eq, total, none, none, none, none);
    const std::int64_t L = 81;
    Words e(L);
    // A plane record keeps the six-word slots of the solid: four components fill words 7 to 10,
    // and words 11 and 12 stay 0.
    e.header(4, L, 45, 4, 0, 1, 2).f(7, 10).f(8, 20).f(9, 40).f(10, 30);
    e.f(37, 2).f(38, 1).f(39, 2).f(40, 4).f(41, 3).f(44, 7);
    // The table has nine rows, but only the first four, one for each node, reach the node blocks.
    for (int k = 1; k <= 4; ++k) {
        const int w = 45 + 9 * (k - 1);  // node blocks at 45, 54, 63, 72
        e.f(w, 10 + k).f(w + 1, 2).f(w + 2, 10 * k + 1).f(w + 3, 10 * k + 2).f(w + 4, 10 * k + 4).f(w + 5, 10 * k + 3);
        e.f(w + 8, 7);
    }
    EXPECT_EQ(record(0, L), e.w);

    // Rotated: output c = sum_k input k x M(k, c). A quarter turn about z of
    // (xx, yy, xy, zz): xx' = yy, yy' = xx, xy' = -xy, zz' = zz.
    auto& o = solver::elements::ORIENT_2D;
    o.flag = 1;
    o.stress = {};
    // The first index follows the input order xx, yy, xy, zz and the second the record order xx,
    // yy, zz, xy. The matrix therefore does the reordering as well, which is why zz sits at [3][2]
    // and xy at [2][3].
    o.stress[1][0] = 1;   // yy -> xx
    o.stress[0][1] = 1;   // xx -> yy
    o.stress[3][2] = 1;   // zz -> zz
    o.stress[2][3] = -1;  // xy -> -xy
    // The strain options are turned by their own matrix; the same one is given so that both parts
    // can be checked against one turn.
    o.strain = o.stress;
    RES_REC_2D(4, 2, states, table, centre, eq, total, none, none, none, none);
    const auto r = record(L, L);
    const auto f = [&](int w) { return std::bit_cast<float>(r[static_cast<std::size_t>(w)]); };
    // The total strains 10, 20, 30, 40 become 20, 10, 40, -30.
    EXPECT_EQ(f(7), 20.0f);
    EXPECT_EQ(f(8), 10.0f);
    EXPECT_EQ(f(9), 40.0f);
    EXPECT_EQ(f(10), -30.0f);
    EXPECT_EQ(f(38), 2.0f);
    EXPECT_EQ(f(41), -3.0f);
    EXPECT_EQ(f(54 + 2), 22.0f);  // node 2: yy of the table
    EXPECT_EQ(f(54 + 5), -23.0f);
}

TEST_F(ResultRecords, BeamAndPipe) {
    element(9, 3, {21, 22});
    std::vector<double> forces(12);
    for (int k = 0; k < 12; ++k) forces[static_cast<std::size_t>(k)] = k + 1;
    const std::vector<std::int32_t> codes{5, 6}, states{0x7f, 0x80};
    std::vector<double> values(2 * 34);
    for (int k = 0; k < 68; ++k) values[static_cast<std::size_t>(k)] = 0.5 * k;
    // w sets the size of an end's block, 7 + w words, and L is 7 header words plus two blocks: 7 +
    // 2 x 17 = 41 and 7 + 2 x 43 = 93.
    struct Case {
        std::int32_t kind, w, L;
    } cases[] = {{2, 10, 41}, {1, 36, 93}};
    std::int64_t start = 0;
    for (const auto& c : cases) {
        RES_REC_BEAM(2, 3, forces, 1, codes, values, states, c.kind);
        Words e(c.L);
        e.header(9, c.L, 45, 2, 0, 1, 3);
        const int a = 7 + c.w;
        for (int i = 1; i <= 2; ++i) {
            const int b = 7 + a * (i - 1);
            e.f(b, 20 + i);
            for (int j = 0; j < 6; ++j) e.f(b + 1 + j, 6 * (i - 1) + j + 1);
            e.f(b + 7, codes[static_cast<std::size_t>(i - 1)]);
            // Values are packed by w - 2 for each end, so the second end begins at values[8] = 4.0
            // for w = 10 and at values[34] = 17.0 for w = 36.
            for (int j = 0; j < c.w - 2; ++j) e.f(b + 8 + j, 0.5 * ((c.w - 2) * (i - 1) + j));
            // The state is the last word of the block and is stored as an integer pattern, unlike
            // the code in b + 7, which becomes a float.
            e.raw(b + c.w + 6, static_cast<std::uint32_t>(states[static_cast<std::size_t>(i - 1)]));
        }
        EXPECT_EQ(record(start, c.L), e.w) << c.kind;
        start += c.L;
    }
}

TEST_F(ResultRecords, ShellAndLayeredShell) {
    element(30, 3, {1, 2, 3});
    print({1, 0, 0, 1, 1});
    std::vector<double> values{1, 2, 3, 4, 5, 6, 7, 8}, strains(48), surface{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        scalar{50, 60}, node_stress(36), node_scalar(6);
    // The added 0.25 keeps even the first value from being 0, so a strain written for an option
    // that is off cannot pass unnoticed.
    for (int k = 0; k < 48; ++k) strains[static_cast<std::size_t>(k)] = k + 0.25;
    for (int k = 0; k < 36; ++k) node_stress[static_cast<std::size_t>(k)] = 100 + k;
    for (int k = 0; k < 6; ++k) node_scalar[static_cast<std::size_t>(k)] = 900 + k;
    // The status words are 4-byte floats, copied bit for bit.
    const std::vector<float> node_states{0.0f, 1.0f, 2.0f};
    RES_REC_SHELL(3, 2.0f, 1.0, 4, values, strains, surface, scalar, 1, node_states, node_stress, node_scalar);
    const std::int64_t L = 90 + 16 * 3;
    Words e(L);
    e.header(30, L, 45, 3, 1, 1, 4);
    for (int k = 0; k < 8; ++k) e.f(7 + k, k + 1);
    // Five input components go into six slots; slot 2, the place of zz, stays 0.
    static const int place[5] = {0, 1, 3, 4, 5};
    for (int s = 0; s < 2; ++s) {
        const int base = s == 0 ? 15 : 45;
        // A surface takes 30 words, six for each option. Option 4 of the second surface starts at
        // 45 + 18 = 63 with 24 + 15 + 0.25 = 39.25.
        for (int o : {1, 4})
            for (int c = 0; c < 5; ++c) e.f(base + 6 * (o - 1) + place[c], 24 * s + 5 * (o - 1) + c + 0.25);
        // Option 5 has four values, behind the 4 x 5 components of the other options, so two of
        // its six words stay 0.
        for (int k = 0; k < 4; ++k) e.f(base + 24 + k, 24 * s + 20 + k + 0.25);
    }
    e.raw(75, std::bit_cast<std::uint32_t>(2.0f));
    for (int c = 0; c < 5; ++c) {
        // Each surface has six stress slots and then its scalar: words 76 to 82 and 83 to 89.
        e.f(76 + place[c], c + 1);
        e.f(83 + place[c], c + 6);
    }
    e.f(82, 50).f(89, 60);
    for (int k = 1; k <= 3; ++k) {
        const int w = 90 + 16 * (k - 1);
        e.f(w, k).raw(w + 1, std::bit_cast<std::uint32_t>(static_cast<float>(k - 1)));
        for (int c = 0; c < 5; ++c) {
            // The node input has six values for a surface, of which the first five are stored.
            // Node 2's block starts at 106, and its second surface at 115 with 100 + 12 + 6 = 118.
            e.f(w + 2 + place[c], 100 + 12 * (k - 1) + c);
            e.f(w + 9 + place[c], 100 + 12 * (k - 1) + 6 + c);
        }
        e.f(w + 8, 900 + 2 * (k - 1)).f(w + 15, 901 + 2 * (k - 1));
    }
    EXPECT_EQ(record(0, L), e.w);

    // Layered: two layers, three nodes: o = 79 + 54 = 133, L = 15 + 2 o.
    print({1, 1, 0, 0, 0});
    // Strains come 26 to a layer and 13 to a surface, stresses 10 to a layer and interface values
    // 4 to a layer, so the second layer reads from 26, 10 and 4.
    std::vector<double> layer_strains(52), layer_stress(20), layer_scalar{1, 2, 3, 4}, iface{0, 0, 0, 0, 61, 62, 78, 79},
        ls_node(72), ls_scalar(12), ls_iface(12);
    for (int k = 0; k < 52; ++k) layer_strains[static_cast<std::size_t>(k)] = k;
    for (int k = 0; k < 20; ++k) layer_stress[static_cast<std::size_t>(k)] = 300 + k;
    for (int k = 0; k < 12; ++k) ls_iface[static_cast<std::size_t>(k)] = 700 + k;
    const std::vector<std::int32_t> layer_states{3, 4}, ls_states(6, 1);
    RES_REC_LAYER(2, 1, 3, values, 1.0, 8, layer_states, layer_strains, layer_stress, layer_scalar, iface, 0, ls_states,
                  ls_node, ls_scalar, ls_iface);
    const std::int64_t o = 133, LL = 15 + 2 * o;
    ASSERT_EQ(RESULT_FILE_STATE.words_in_block, L + LL);
    const auto r = record(L, LL);
    const auto f = [&](std::int64_t w) { return std::bit_cast<float>(r[static_cast<std::size_t>(w)]); };
    EXPECT_EQ(f(1), static_cast<float>(LL));
    EXPECT_EQ(f(3), 3.0f);
    EXPECT_EQ(f(5), 2.0f);
    const std::int64_t b2 = 15 + o;  // the second layer
    EXPECT_EQ(f(b2 + 0), 26.0f);      // option 1, first surface, xx
    EXPECT_EQ(f(b2 + 2), 0.0f);       // zz
    EXPECT_EQ(f(b2 + 3), 28.0f);      // xy: the third of five
    // The second surface starts 30 words into the layer and option 2 six words further; the value
    // is 26 + 13 + 5 = 44.
    EXPECT_EQ(f(b2 + 36), 26.0f + 13 + 5);  // option 2, second surface, xx
    EXPECT_EQ(f(b2 + 24), 0.0f);      // option 5 off
    EXPECT_EQ(f(b2 + 60), 61.0f);
    EXPECT_EQ(f(b2 + 61), 62.0f);
    EXPECT_EQ(r[static_cast<std::size_t>(b2 + 62)], 4u);  // raw state code
    EXPECT_EQ(f(b2 + 63), 310.0f);
    EXPECT_EQ(f(b2 + 65), 0.0f);
    EXPECT_EQ(f(b2 + 77), 78.0f);
    EXPECT_EQ(f(15 + 60), 0.0f);      // the first layer has no interface values
    EXPECT_EQ(f(15 + 77), 0.0f);
    EXPECT_EQ(f(b2 + 79 + 18 * 2), 3.0f);         // node 3 of layer 2
    // Nodes take 18 words each behind the layer's 79. The input has two values for each node of a
    // layer, so layer 2, node 3 reads index 2 x (3 + 2) = 10.
    EXPECT_EQ(f(b2 + 79 + 18 * 2 + 16), 710.0f);  // its first interface value
    // This input is 700, not 0, so the zero shows that the first layer's node interface values are
    // left out.
    EXPECT_EQ(f(15 + 79 + 16), 0.0f);
}

TEST_F(ResultRecords, GapRecords) {
    // Gap element 40 of group 3 (library 45 here).
    modeldb::MODEL_TABLES.ELEM_MAX = 40;
    modeldb::MODEL_TABLES.group.assign(40, 0);
    // The gap writer is given the element number and finds the group through this table; the
    // current element is still 12, yet the header must say 40.
    modeldb::MODEL_TABLES.group[39] = 3;
    modeldb::MODEL_TABLES.type_code.assign(40, 0);
    modeldb::MODEL_TABLES.conn_start.assign(41, 1);
    const std::vector<float> d1{0, 0, 1}, d2{1, 0, 0};
    // With the fourth argument 0 only the header is filled, although both direction vectors hold
    // values.
    RES_REC_GAP(40, 2, 6, 0, 0, 0, d1, d2);
    Words z(15);
    z.header(40, 15, 45, 2, 0, 1, 6);
    EXPECT_EQ(record(0, 15), z.w);
    RES_REC_GAP(40, 2, 6, 1, -250, 30, d1, d2);
    Words e(15);
    // The force -250 and the first direction are stored with their signs turned, the second
    // direction as given. Turning 0 gives -0.0, whose bits differ from 0.0, so the expected words
    // need the minus sign.
    e.header(40, 15, 45, 2, 0, 1, 6).f(7, 250).f(8, -0.0).f(9, -0.0).f(10, -1).f(11, 30).f(12, 1).f(13, 0).f(14, 0);
    EXPECT_EQ(record(15, 15), e.w);
    // Both records belong to element 40; the index holds the start of the later one, 15 + 1 = 16.
    EXPECT_EQ(VECTORS.element_index[39], 16);
}
