/*
 * Defines the importer's global run state and the operations that grow, search and clear it. Ids
 * become 1-based sequence numbers through the index tables, while node positions sit in arrays
 * indexed directly by label. One reset returns all of it to the start of a run.
 */
#include "translators/patran/patran_state.h"

#include "translators/shell/import_notices.h"

#include <algorithm>

namespace patran {

PacketHeader PACKET_HEADER;
NodeCoords NODE_COORDS;
PatReaderState PAT_READER;
PatUnits PAT_UNITS;

// Both arrays grow together, at least doubling: with 100 slots, label 100 gives 200 and label 500
// gives 501. The label must not be negative, and highest and count are left to the caller.
void NodeCoords::put(std::int32_t label, const std::array<float, 3>& p) {
    const auto i = static_cast<std::size_t>(label);
    if (i >= present.size()) {
        const std::size_t size = std::max(i + 1, present.size() * 2);
        present.resize(size, 0);
        xyz.resize(size, {});
    }
    xyz[i] = p;
    present[i] = 1;
}

std::int32_t PatIndex::find(std::int64_t key) {
    if (key == 0 && zero_is_none_) return 0;
    // Position 0 marks an empty cache, since key 0 can be a real key.
    if (cache_pos_ != 0 && key == cache_key_) return cache_pos_;
    auto it = positions_.find(key);
    std::int32_t pos = 0;
    if (it != positions_.end()) {
        pos = it->second;
    } else {
        // Only new keys meet the limit; a full table still finds its old ones.
        if (static_cast<std::int32_t>(keys_.size()) >= limit_) return -1;
        keys_.push_back(key);
        pos = static_cast<std::int32_t>(keys_.size());
        positions_.emplace(key, pos);
    }
    cache_key_ = key;
    cache_pos_ = pos;
    return pos;
}

void PatIndex::clear() {
    keys_.clear();
    positions_.clear();
    cache_key_ = 0;
    cache_pos_ = 0;
}

void PatIndex::reserve_keys(std::initializer_list<std::int64_t> keys) {
    for (std::int64_t k : keys) find(k);
    cache_pos_ = 0;
}

void PatReaderState::reset() {
    property.clear();
    material.clear();
    load_case.clear();
    frame.clear();
    group_key.clear();
    mpc_set.clear();
    node_pairs.clear();
    rigid_links = 0;
    last_marked_case = last_marked_kind = 0;
    psr_layout = lod_layout = 0;
    element_temps.clear();
    element_temp_flag = false;
    element_rc.clear();
    element_group.clear();
    properties_read.clear();
    highest_element = 0;
    additional = {};
    previous_type = 0;
    skipped_types.clear();
    cards_left = -1;
}

void PatUnits::close_neutral() {
    if (neutral) std::fclose(neutral);
    neutral = nullptr;
}

// Files are closed first, because the assignment below wipes their handles.
void PatUnits::reset() {
    close_neutral();
    if (geo) std::fclose(geo);
    if (inf) std::fclose(inf);
    *this = {};
}

void pat_reset_run() {
    translators::shell::reset_notices();
    PACKET_HEADER.reset();
    NODE_COORDS.reset();
    PAT_READER.reset();
    PAT_UNITS.reset();
}

} // namespace patran
