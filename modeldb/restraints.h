#pragma once
// Restraints and nodal coordinate systems.
//
// READ_DSP turns the restraints and prescribed displacements of ".DSP", the
// nodal coordinate-system sets of ".ICT" and the restraints of generated
// nodes into one table of restrained nodes, each with the coordinate system
// its DOFs are restrained in. A node that carries restraint blocks in several
// systems gets one block in the system that needs the fewest restrained DOFs.
//
// Restraint code: decimal digit k (from the units digit) is 1 when DOF k is
// restrained; 111111 restrains all six.
#include <array>
#include <cstdint>
#include <vector>

#include "modeldb/model_readers.h"

namespace modeldb {

// One restrained node.
struct RestraintEntry {
    std::int32_t node = 0;
    std::int32_t code = 0;  // restraint code (sign inverted for generated nodes)
    std::int32_t csys = 0;  // coordinate system of the restrained DOFs
};

struct RestraintTable {
    std::vector<std::int32_t> node_entry;   // per node n at [n - 1]: its entry (from 1), 0 none
    std::vector<RestraintEntry> entries;    // entry k at [k - 1]
    std::vector<float> values;              // ndof prescribed values per entry
    std::vector<std::int32_t> code_words;   // ndof code words per entry
    std::int32_t count = 0;                 // entries
    std::int32_t highest_node = 0;          // highest node with an entry
    std::int32_t ndof = 0;                  // the model's DOFs per node
    void reset() { *this = RestraintTable{}; }
};
// The run's restraint table, filled by the model read.
extern RestraintTable RESTRAINT_TABLE;

// The nodal coordinate system of each node listed in ".ICT".
struct IctValues {
    std::vector<std::int32_t> value;  // per node n at [n - 1], 0 = none
    std::int32_t highest = 0;         // highest node listed with a value
    std::int32_t count = 0;           // nodes with a value
};

// A ".DSP" item as read: 126 words. Word 0 node number; words 1-14 block 0
// (its code words come from words 35-40); word 69 the number m of further
// blocks; block j (1..m) at words 70 + 14(j - 1) .. 83 + 14(j - 1).
using DspItem = std::array<std::int32_t, 126>;
inline constexpr int kDspMaxBlocks = 4;  // further blocks an item has room for

// A restraint block: coordinate system, restraint code, six prescribed
// values, six code words (passed on unchanged).
struct DspBlock {
    std::int32_t csys = 0;
    std::int32_t code = 0;
    std::array<float, 6> values{};
    std::array<std::int32_t, 6> code_words{};
};
DspBlock dsp_block(const DspItem& item, int j);
void set_dsp_block(DspItem& item, int j, const DspBlock& block);

// What the frame conversions need: the systems, the node positions, and the
// model's DOFs per node.
struct FrameContext {
    const CsysTable& csys;
    const NodeArrays& nodes;
    std::int32_t ndof;
};

// Converts the translational (d < 3) or rotational (d >= 3) half of v from
// the system of block `block` at the item's node to global components;
// magnitudes below 1e-12 become 0. System 0 leaves v unchanged.
void CSY_VEC_TO_GLOBAL(const DspItem& item, int block, int d, std::array<double, 6>& v, const FrameContext& ctx);
// The reverse: global components to the block's system at the node.
void CSY_VEC_TO_LOCAL(const DspItem& item, int block, int d, std::array<double, 6>& v, const FrameContext& ctx);

// Adds the non-zero components of the half of v selected by DOF index d
// (from 0) to `target`: sets their digits, takes a value where the source
// DOF's value is not 0 and the target's is still 0, and the source DOF's
// code word when not 0. Returns 1.
std::int32_t DSP_MERGE_VECTOR(const std::array<double, 6>& v, int d, const DspBlock& source, DspBlock& target);

// Number of digits 1..ndof set in the block's restraint code.
void DSP_COUNT_CODE(const DspBlock& block, std::int32_t& count, std::int32_t ndof);

// Replaces block 0 by the combination of all blocks in the system that
// needs the fewest restrained DOFs (the first listed wins a tie).
void DSP_MERGE_FRAMES(DspItem& item, const FrameContext& ctx);

// Reads the ".ICT" node values (a later item overrides an earlier one).
// Listed nodes must lie in 0..node_limit (0 is skipped) and values name
// defined systems of `csys`. Returns 0 when the file is missing.
std::int32_t READ_ICT(IctValues& out, std::int32_t node_limit, const CsysTable& csys = CSYS_TABLE);

// Builds the restraint table. Returns 0 when ".DSP" is missing and there are
// neither generated nodes nor ".ICT" values, else 1.
std::int32_t READ_DSP(RestraintTable& out, std::int32_t ndof, const NodeArrays& nodes,
                      const CsysTable& csys = CSYS_TABLE);

} // namespace modeldb
