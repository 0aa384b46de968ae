/*
 * Builds the table of restrained nodes. READ_DSP walks the .DSP items and the .ICT node values in
 * one loop, then appends the generated nodes, which therefore come last. An item with further
 * blocks is first reduced to block 0: each block's system is tried as the target, the restrained
 * directions of the other blocks are turned into it by way of global components, and the result
 * with the fewest restrained DOFs is kept. The conversions read node and system numbers from the
 * item itself, so block 0 may be rewritten only after the last candidate has been tried.
 */
#include "modeldb/restraints.h"

#include "common/record_registry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "modeldb/raw_reader.h"
#include "modeldb/reader_support.h"
#include "modeldb/record_store.h"

namespace modeldb {

RestraintTable RESTRAINT_TABLE;
static const common::RecordReset reset_restraint_table{[] { RESTRAINT_TABLE.reset(); }};
namespace {

using readers::read_item;
using readers::refuse;
using readers::word_f;
using readers::word_i;

std::string str(std::int64_t v) { return std::to_string(v); }

// Block 2 starts at 70 + 14 = 84; block 4, the last one an item has room for, starts at 112 and
// ends at word 125, the item's last word.
int block_base(int j) { return j == 0 ? 1 : 70 + 14 * (j - 1); }

// Divides away the k - 1 lower digits and takes the units digit of the rest: digit 3 of 10100 is
// 101 % 10 = 1. A negative code gives digits that are zero or negative, so a test for a set digit
// must compare with 0.
std::int32_t digit(std::int32_t code, int k) {
    std::int64_t v = code;
    for (int i = 1; i < k; ++i) v /= 10;
    return static_cast<std::int32_t>(v % 10);
}

// Adds the difference to 1 at place k, which leaves the other digits alone: code 100 with k = 2
// becomes 100 + 10 * (1 - 0) = 110. A digit that is already 1 adds nothing, so several sources can
// merge into the same DOF.
std::int32_t with_digit_one(std::int32_t code, int k) {
    std::int64_t p = 1;
    for (int i = 1; i < k; ++i) p *= 10;
    return static_cast<std::int32_t>(code + p * (1 - digit(code, k)));
}

// Unit directions of a system's components at a node: for cartesian systems
// the identity, for spherical and cylindrical ones the local radial,
// tangential and third directions (in the system's own cartesian frame).
std::array<std::array<double, 3>, 3> directions(const CoordinateSystem& cs, const std::array<double, 3>& x) {
    // Row k is the unit direction of component k. The rows are orthonormal, and the two
    // conversions depend on that: one sums along the rows, the other inverts it by projecting onto
    // them.
    std::array<std::array<double, 3>, 3> e{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    if (cs.type != 2 && cs.type != 3) return e;
    std::array<double, 3> q{};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) q[k] += cs.axes[3 * i + k] * (x[i] - cs.origin[i]);  // q = A^T (x - o)
    const double rho2 = q[0] * q[0] + q[1] * q[1];
    const double rho = std::sqrt(rho2);
    if (cs.type == 3) {
        double c = 1, s = 0;
        // On the axis the angle is undefined and the division would be by zero. Within this
        // distance the angle counts as 0, so the radial direction is the system's own first axis.
        if (!(rho2 < 1e-25)) {
            c = q[0] / rho;
            s = q[1] / rho;
        }
        e[0] = {c, s, 0};
        e[1] = {-s, c, 0};
        e[2] = {0, 0, 1};
        return e;
    }
    const double r = std::sqrt(rho2 + q[2] * q[2]);
    // These defaults stand where rho or r is 0. For a node on the third axis at q = (0, 0, 2), ct
    // stays 1 while cp = 0 and sp = 1, giving the directions (0, 0, 1), (0, 1, 0) and (-1, 0, 0).
    // At the origin the result is the identity.
    double ct = 1, st = 0, cp = 1, sp = 0;
    if (rho != 0) {
        ct = q[0] / rho;
        st = q[1] / rho;
    }
    if (r != 0) {
        cp = rho / r;
        sp = q[2] / r;
    }
    e[0] = {ct * cp, st * cp, sp};
    e[1] = {-st, ct, 0};
    e[2] = {-ct * sp, -st * sp, cp};
    return e;
}

// The system of a block and the position of the item's node; nullptr for
// system 0. The callers have checked both.
const CoordinateSystem* block_system(const DspItem& item, int block, const FrameContext& ctx,
                                     std::array<double, 3>& x) {
    const std::int32_t s = item[static_cast<std::size_t>(block_base(block))];
    if (s == 0) return nullptr;
    const CoordinateSystem* cs = ctx.csys.find(s);
    // To the callers nullptr means system 0 and leaves the vector as it is, so an undefined number
    // must be refused here and not handed back as nullptr.
    if (!cs) readers::refuse_file(store_file_name(".CSY"), 0, "coordinate system " + str(s) + " is not defined");
    const std::int32_t n = item[0];
    // A node number outside the arrays is placed at the global origin. The position matters only
    // for types 2 and 3, whose directions change from point to point.
    x = {0, 0, 0};
    if (n >= 1 && n <= ctx.nodes.NODE_COUNT) {
        const auto j = static_cast<std::size_t>(n) - 1;
        x = {ctx.nodes.NODE_X[j], ctx.nodes.NODE_Y[j], ctx.nodes.NODE_Z[j]};
    }
    return cs;
}

} // namespace

DspBlock dsp_block(const DspItem& item, int j) {
    const auto b = static_cast<std::size_t>(block_base(j));
    DspBlock block;
    block.csys = item[b];
    block.code = item[b + 1];
    for (std::size_t k = 0; k < 6; ++k) {
        // The item keeps the values as raw 32-bit words, so the bits are reinterpreted and not
        // converted as numbers; set_dsp_block does the reverse.
        block.values[k] = std::bit_cast<float>(item[b + 2 + k]);
        block.code_words[k] = item[b + 8 + k];
    }
    return block;
}

void set_dsp_block(DspItem& item, int j, const DspBlock& block) {
    const auto b = static_cast<std::size_t>(block_base(j));
    item[b] = block.csys;
    item[b + 1] = block.code;
    for (std::size_t k = 0; k < 6; ++k) {
        item[b + 2 + k] = std::bit_cast<std::int32_t>(block.values[k]);
        item[b + 8 + k] = block.code_words[k];
    }
}

void CSY_VEC_TO_GLOBAL(const DspItem& item, int block, int d, std::array<double, 6>& v, const FrameContext& ctx) {
    std::array<double, 3> x{};
    const CoordinateSystem* cs = block_system(item, block, ctx, x);
    if (!cs) return;
    const std::size_t h = d < 3 ? 0 : 3;
    const auto e = directions(*cs, x);
    std::array<double, 3> local{};
    // First sums the components along the local directions, which gives the vector in the system's
    // cartesian frame, then multiplies by axes, whose columns are the system's axes in global
    // components. The separate array is needed because v is overwritten in the second step.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) local[i] += v[h + k] * e[k][i];
    for (int i = 0; i < 3; ++i) {
        double g = 0;
        for (int k = 0; k < 3; ++k) g += cs->axes[3 * i + k] * local[k];
        // Clears round-off, such as the 6e-17 that a cosine of 90 degrees leaves, so that a
        // direction along a global axis stays exactly on it.
        v[h + i] = std::abs(g) < 1e-12 ? 0.0 : g;
    }
}

void CSY_VEC_TO_LOCAL(const DspItem& item, int block, int d, std::array<double, 6>& v, const FrameContext& ctx) {
    std::array<double, 3> x{};
    const CoordinateSystem* cs = block_system(item, block, ctx, x);
    if (!cs) return;
    const std::size_t h = d < 3 ? 0 : 3;
    std::array<double, 3> local{};
    // Undoes CSY_VEC_TO_GLOBAL in the opposite order, each step with the transposed matrix. Small
    // results are not cleared here; DSP_MERGE_VECTOR applies its own 1e-12 limit to them.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) local[k] += cs->axes[3 * i + k] * v[h + i];  // A^T v
    const auto e = directions(*cs, x);
    for (int k = 0; k < 3; ++k) v[h + k] = e[k][0] * local[0] + e[k][1] * local[1] + e[k][2] * local[2];
}

std::int32_t DSP_MERGE_VECTOR(const std::array<double, 6>& v, int d, const DspBlock& source, DspBlock& target) {
    const int h = d < 3 ? 0 : 3;
    const auto sd = static_cast<std::size_t>(d);
    for (int i = h; i < h + 3; ++i) {
        const auto si = static_cast<std::size_t>(i);
        // The negated comparison skips a NaN component as well as a negligible one.
        if (!(std::abs(v[si]) > 1e-12)) continue;
        target.code = with_digit_one(target.code, i + 1);
        // The first non-zero value in a DOF stays, while a later code word replaces an earlier
        // one. When the source value is 0, v holds only a unit direction, and its components must
        // not end up as prescribed displacements.
        if (source.values[sd] != 0.0f && target.values[si] == 0.0f) target.values[si] = static_cast<float>(v[si]);
        if (source.code_words[sd] != 0) target.code_words[si] = source.code_words[sd];
    }
    return 1;
}

void DSP_COUNT_CODE(const DspBlock& block, std::int32_t& count, std::int32_t ndof) {
    count = 0;
    // Digits above ndof don't count: 111111 gives 3 when ndof is 3.
    for (int k = 1; k <= std::min(ndof, 8); ++k)
        if (digit(block.code, k) != 0) ++count;
}

void DSP_MERGE_FRAMES(DspItem& item, const FrameContext& ctx) {
    const int m = std::clamp(item[69], 0, kDspMaxBlocks);
    std::array<DspBlock, kDspMaxBlocks + 1> blocks{};
    // Unpacked once, so that each candidate starts from the blocks as read and not from the result
    // of an earlier candidate.
    for (int j = 0; j <= m; ++j) blocks[static_cast<std::size_t>(j)] = dsp_block(item, j);
    // With ndof limited to 6, as READ_DSP does, a count can't reach 8, so candidate 0 is always
    // accepted first and later ones must be strictly better.
    std::int32_t best = 8;
    DspBlock kept = blocks[0];
    for (int c = 0; c <= m; ++c) {
        DspBlock copy = blocks[static_cast<std::size_t>(c)];
        for (int j = 0; j <= m; ++j) {
            if (j == c) continue;
            const DspBlock& source = blocks[static_cast<std::size_t>(j)];
            for (int d = 1; d <= ctx.ndof && d <= 6; ++d) {
                if (digit(source.code, d) == 0) continue;
                std::array<double, 6> v{};
                const float value = source.values[static_cast<std::size_t>(d) - 1];
                // A DOF held at 0 has no length to rotate, so a 1 carries its direction through
                // the conversions. For example, DOF 1 of a system turned 90 degrees about z
                // becomes (0, 1, 0) in global components and sets digit 2 there; DSP_MERGE_VECTOR
                // sees the source value 0 and copies no value.
                v[static_cast<std::size_t>(d) - 1] = value != 0.0f ? static_cast<double>(value) : 1.0;
                CSY_VEC_TO_GLOBAL(item, j, d - 1, v, ctx);
                CSY_VEC_TO_LOCAL(item, c, d - 1, v, ctx);
                DSP_MERGE_VECTOR(v, d - 1, source, copy);
            }
        }
        std::int32_t count = 0;
        DSP_COUNT_CODE(copy, count, ctx.ndof);
        if (count < best) {
            best = count;
            kept = copy;
        }
    }
    // The further blocks and their count in word 69 stay in the item, so a second call would merge
    // them again.
    set_dsp_block(item, 0, kept);
}

std::int32_t READ_ICT(IctValues& out, std::int32_t node_limit, const CsysTable& csys) {
    out = IctValues{};
    RawReader r;
    if (DBF_RAW_OPEN(r, ".ICT") == 0) return 0;
    const std::int64_t slots = readers::item_slots(r);
    std::array<std::uint8_t, 288> rec{};
    for (std::int64_t s = 0; s < slots; ++s) {
        const std::int64_t item = s + 1;
        const bool odd = item % 2 == 1;
        // The item number decides the layout. Odd items have up to nine consecutive nodes from
        // word 4 and the value in word 13; even items are 35 words long, with up to ten nodes in
        // every third word from 4 to 31 and the value in word 34.
        if (!read_item(r, s, std::span<std::uint8_t>(rec).first(odd ? 288 : 140))) continue;
        const std::int32_t n = word_i(rec, 3);
        const std::int32_t most = odd ? 9 : 10;  // the node words end before the value word
        const std::int32_t value = word_i(rec, odd ? 13 : 34);
        // Comes before the other checks, so an item without a value is passed over whatever its
        // count and node words hold.
        if (value == 0) continue;
        if (n < 0 || n > most) refuse(r, item, "node count " + str(n) + " is outside 0.." + str(most));
        if (!csys.find(value))
            refuse(r, item, "coordinate system " + str(value) + " is not defined in the coordinate-system file");
        for (std::int32_t k = 0; k < n; ++k) {
            const std::int32_t node = word_i(rec, odd ? 4 + k : 4 + 3 * k);
            if (node == 0) continue;
            if (node < 0 || node > node_limit)
                refuse(r, item, "node " + str(node) + " is outside the nodes 1.." + str(node_limit));
            // Grows only as far as the nodes require; the nodes skipped in between read 0, meaning
            // no system.
            if (static_cast<std::size_t>(node) > out.value.size()) out.value.resize(static_cast<std::size_t>(node), 0);
            out.value[static_cast<std::size_t>(node) - 1] = value;
            out.highest = std::max(out.highest, node);
        }
    }
    r.close();
    out.value.resize(static_cast<std::size_t>(out.highest));
    // Counts nodes, not assignments: a node listed in two items counts once.
    out.count = static_cast<std::int32_t>(std::count_if(out.value.begin(), out.value.end(), [](auto v) { return v != 0; }));
    return 1;
}

namespace {

// Appends one entry and its row of ndof values and code words, so the row of entry k starts at (k
// - 1) * ndof; t.ndof must be set beforehand and stay fixed. Null pointers give a row of zeros.
// The node must be at least 1. If it already has an entry, node_entry moves to the new one and the
// old entry stays in the list.
void add_entry(RestraintTable& t, std::int32_t node, std::int32_t code, std::int32_t csys, const float* values,
               const std::int32_t* code_words) {
    t.entries.push_back({node, code, csys});
    for (std::int32_t k = 0; k < t.ndof; ++k) {
        t.values.push_back(values ? values[k] : 0.0f);
        t.code_words.push_back(code_words ? code_words[k] : 0);
    }
    ++t.count;
    if (static_cast<std::size_t>(node) > t.node_entry.size()) t.node_entry.resize(static_cast<std::size_t>(node), 0);
    t.node_entry[static_cast<std::size_t>(node) - 1] = t.count;
    t.highest_node = std::max(t.highest_node, node);
}

} // namespace

std::int32_t READ_DSP(RestraintTable& out, std::int32_t ndof, const NodeArrays& nodes, const CsysTable& csys) {
    out.reset();
    // Must be set before the first add_entry, which sizes its rows by it. The upper limit matches
    // the six values of a block.
    out.ndof = std::clamp(ndof, 0, 6);
    const FrameContext ctx{csys, nodes, out.ndof};

    IctValues ict;
    READ_ICT(ict, nodes.NODE_COUNT, csys);

    RawReader r;
    const bool have_dsp = DBF_RAW_OPEN(r, ".DSP") != 0;
    const std::int64_t dsp_slots = have_dsp ? readers::item_slots(r) : 0;
    // n is both a .DSP slot and an .ICT node number, so the loop must reach the larger of the two:
    // 10 slots and a highest node of 25 give 25 passes.
    const std::int64_t last = std::max<std::int64_t>(dsp_slots, ict.highest);
    std::array<std::uint8_t, 504> rec{};
    for (std::int64_t n = 1; n <= last; ++n) {
        if (n <= dsp_slots && read_item(r, n - 1, rec)) {
            const std::int32_t node = word_i(rec, 0);
            if (node == 0) continue;
            DspItem item{};
            for (std::size_t k = 0; k < item.size(); ++k) item[k] = word_i(rec, static_cast<std::int64_t>(k));
            if (node < 1 || node > nodes.NODE_COUNT)
                refuse(r, n, "node " + str(node) + " is outside the nodes 1.." + str(nodes.NODE_COUNT));
            const std::int32_t m = item[69];
            if (m < 0 || m > kDspMaxBlocks)
                refuse(r, n, "further-block count (word 69) " + str(m) + " is outside 0.." + str(kDspMaxBlocks));
            // The blocks must lie inside the file's items, not in words it does not hold.
            if (m > 0 && block_base(m) + 14 > r.header[HDR_FIELDS])
                refuse(r, n, "further-block count (word 69) " + str(m) + " needs words up to " +
                                 str(block_base(m) + 13) + ", beyond the " + str(r.header[HDR_FIELDS]) +
                                 " words of an item of this file");
            // Block 0 is checked even when there is nothing to merge, because its system number
            // then goes into the table unchanged.
            for (int j = 0; j <= m; ++j) {
                const std::int32_t s = item[static_cast<std::size_t>(block_base(j))];
                if (s != 0 && !csys.find(s))
                    refuse(r, n, "coordinate system " + str(s) + " of restraint block " + str(j) +
                                     " is not defined in the coordinate-system file");
            }
            // Must precede both the merge and dsp_block, which expect the code words directly
            // behind the values, in words 9-14.
            std::copy_n(item.begin() + 35, 6, item.begin() + 9);  // block 0's code words
            if (m != 0) DSP_MERGE_FRAMES(item, ctx);
            const DspBlock b0 = dsp_block(item, 0);
            add_entry(out, node, b0.code, b0.csys, b0.values.data(), b0.code_words.data());
        } else if (n <= static_cast<std::int64_t>(ict.value.size()) && ict.value[static_cast<std::size_t>(n) - 1] != 0) {
            // Reached when slot n yields no .DSP item. Code 0 records the node's system without
            // restraining a DOF.
            add_entry(out, static_cast<std::int32_t>(n), 0, ict.value[static_cast<std::size_t>(n) - 1], nullptr, nullptr);
        }
    }
    r.close();

    // Added after the loop, so for a node that already has an entry, node_entry ends up at the
    // generated one.
    for (const GeneratedNode& g : nodes.generated.records) {
        if (g.node == 0 || g.restraint == 0) continue;
        std::array<float, 6> values{};
        for (std::size_t k = 0; k < 6; ++k) values[k] = static_cast<float>(g.values[k]);
        add_entry(out, g.node, -g.restraint, g.csys, values.data(), g.code_words.data());
    }

    // A .DSP file that opens but yields no entries still returns 1.
    if (!have_dsp && nodes.generated.records.empty() && ict.count == 0) return 0;
    return 1;
}

} // namespace modeldb
