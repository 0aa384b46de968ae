#pragma once
// The PATRAN importer's shared state: the scratch database's file numbers,
// the last packet header, the in-memory node table, the index tables that
// turn PATRAN ids into sequence numbers, the reader's further tables, and
// the open files (the neutral file, the command file and the report).
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace patran {

// Record-store file numbers of the scratch database, in registration order.
enum PatFile : std::int32_t {
    F_MAS = 1, F_NOD, F_CSY, F_ELE, F_EGR, F_RLC, F_MAT, F_DSP, F_LOD, F_EPR, F_PSR, F_ILC, F_ICT, F_JB2, F_BML
};
inline constexpr std::int32_t kPatFileCount = 15;
// Capacity of the large files and the highest node or element number.
inline constexpr std::int32_t kLabelLimit = 1024000;
// Highest PATRAN node or element label accepted.
inline constexpr std::int32_t kInputLabelLimit = 1000000;

// Limits of the tables behind the index tables (the files' capacities and
// record layouts), checked as ids are added.
inline constexpr std::int32_t kMaxProperties = 5000;  // .RLC capacity
inline constexpr std::int32_t kMaxMaterials = 5000;   // .MAT capacity
inline constexpr std::int32_t kMaxGroups = 5000;      // .EGR capacity
inline constexpr std::int32_t kMaxFrames = 500;       // .CSY capacity, the two reserved systems included
inline constexpr std::int32_t kMaxLoadCases = 44;     // load-case blocks a .LOD record holds
inline constexpr std::int32_t kMaxMpcSets = 500;      // even .ICT items of its 1000
inline constexpr std::int32_t kMaxRigidLinks = 500;   // odd .ICT items of its 1000
inline constexpr std::int32_t kMaxMpcTerms = 20;      // independent terms of one MPC

// The nine integers of the last header card: type, id, second id, data
// cards and the five packet-specific words.
struct PacketHeader {
    std::int32_t IT = 0, ID = 0, IV = 0, KC = 0, N1 = 0, N2 = 0, N3 = 0, N4 = 0, N5 = 0;
    void reset() { *this = {}; }
};
extern PacketHeader PACKET_HEADER;

// Nodes live in memory, never in .NOD: per label three 4-byte coordinates
// and a presence flag, the highest label in use, the number of nodes read
// from packet 1 and the highest packet-1 label (generated orientation
// nodes are numbered above it).
struct NodeCoords {
    std::vector<std::array<float, 3>> xyz;
    std::vector<std::uint8_t> present;
    std::int32_t highest = 0;
    std::int32_t count = 0;
    std::int32_t highest_packet1 = 0;

    bool is_present(std::int32_t label) const {
        return label > 0 && static_cast<std::size_t>(label) < present.size() && present[static_cast<std::size_t>(label)];
    }
    // The position of a label; zeros for a label without a node.
    std::array<float, 3> position(std::int32_t label) const {
        return is_present(label) ? xyz[static_cast<std::size_t>(label)] : std::array<float, 3>{};
    }
    // Stores a node (label 1..kLabelLimit) and marks it present.
    void put(std::int32_t label, const std::array<float, 3>& p);
    void reset() { *this = {}; }
};
extern NodeCoords NODE_COORDS;

// Find-or-add table: keys in order of first appearance, a key's position is
// its sequence number. A table with reserved keys starts with them; with
// zero_is_none, key 0 gives 0 without being stored.
class PatIndex {
public:
    PatIndex(std::int32_t limit, bool zero_is_none = false) : limit_(limit), zero_is_none_(zero_is_none) {}
    // Position of key (1-based), appended when new; 0 for key 0 when
    // zero_is_none, and -1 when a new key would exceed the limit.
    std::int32_t find(std::int64_t key);
    std::int32_t count() const { return static_cast<std::int32_t>(keys_.size()); }
    std::int64_t key_at(std::int32_t position) const { return keys_[static_cast<std::size_t>(position - 1)]; }
    std::int32_t limit() const { return limit_; }
    void clear();
    void reserve_keys(std::initializer_list<std::int64_t> keys);

private:
    std::int32_t limit_;
    bool zero_is_none_;
    std::vector<std::int64_t> keys_;
    std::unordered_map<std::int64_t, std::int32_t> positions_;
    std::int64_t cache_key_ = 0;
    std::int32_t cache_pos_ = 0;
};

// Running mean of the element temperatures collected at a node.
struct NodeTemperatureSum {
    double sum = 0.0;
    std::int32_t count = 0;
};

struct PatReaderState {
    PatIndex property{kMaxProperties};
    PatIndex material{kMaxMaterials};
    PatIndex load_case{kMaxLoadCases};
    PatIndex frame{kMaxFrames, true};
    PatIndex group_key{kMaxGroups};  // element-type keys: library id + 100 x CONFIG
    PatIndex mpc_set{kMaxMpcSets};
    std::unordered_set<std::uint64_t> node_pairs;  // springs and points already stored
    std::int32_t rigid_links = 0;
    // The last (load case, kind) marked in .MAS item 23.
    std::int32_t last_marked_case = 0, last_marked_kind = 0;
    // Layout descriptors of .PSR and .LOD (from .MAS item 3 words 11 and 49).
    std::int32_t psr_layout = 0, lod_layout = 0;
    // Element temperatures gathered per node while reading packets 11.
    std::unordered_map<std::int32_t, NodeTemperatureSum> element_temps;
    bool element_temp_flag = false;
    // Per element number: its real-constant set and group as stored.
    std::vector<std::int32_t> element_rc, element_group;
    // The real-constant sets that a property packet (type 4) filled.
    std::unordered_set<std::int32_t> properties_read;
    std::int32_t highest_element = 0;
    // Additional data of the last element that had some (20 values).
    std::array<float, 20> additional{};
    std::int32_t previous_type = 0;
    // Packet types passed over (and already reported).
    std::unordered_set<std::int32_t> skipped_types;
    // Data cards of the current packet not read yet (its header's KC); -1
    // while no packet is being read (handlers called on their own).
    std::int32_t cards_left = -1;

    void reset();
};
extern PatReaderState PAT_READER;

// The files of the run: the neutral file (unit 61), the command file
// (unit 60) and the report (unit 62) with their open flags.
struct PatUnits {
    std::FILE* neutral = nullptr;
    std::string neutral_path;
    std::int64_t line = 0;  // cards read from the neutral file
    // The last card read ended at the end of the file without its line
    // end: the file was cut inside it.
    bool card_cut = false;
    std::FILE* geo = nullptr;
    std::FILE* inf = nullptr;
    std::int32_t geo_open = 0;
    std::int32_t inf_open = 0;
    bool write_failed = false;

    void close_neutral();
    void reset();
};
extern PatUnits PAT_UNITS;

// Everything back to the start of a run (tests).
void pat_reset_run();

} // namespace patran
