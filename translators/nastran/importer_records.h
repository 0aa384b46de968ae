#pragma once
// The records of the bulk-data importer NAS2VLM: its settings, the card
// buffers of the reader, the model-wide values the card handlers share, the
// id tables, the tables the conversion leaves for the command-file writer,
// and the writer's own state. One instance of each, reset together by
// reset_importer() (and by common::reset_all_records()).
//
// Word numbers of scratch-database items are the record store's: in .MAS
// words count from 0 (word 0 holds the item number), in every other file from
// 1 (word 1 holds the item number). The small helpers at the end of this file
// read and write single words and test items with that numbering.
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nastran {

// The translator id of the importer (caption, status line, header).
constexpr std::int32_t NASTRAN_TRANSLATOR_ID = 11;

// Highest output node or element number, and capacity of the large files.
constexpr std::int32_t LABEL_LIMIT = 1'024'000;
// Highest input label accepted with sequential renumbering.
constexpr std::int32_t RENUMBER_INPUT_LIMIT = 99'999'999;
// Element classes of the label maps (1 to 10).
constexpr int ELEMENT_CLASSES = 10;
// Real-constant sets, materials and coordinate systems each hold this many.
constexpr std::int32_t ID_TABLE_LIMIT = 10'000;
// Load-set ids the load-case records have room for.
constexpr int LOAD_SET_LIMIT = 40;
// Nested input files (the main input and INCLUDE files).
constexpr int READER_STREAM_LIMIT = 20;
// Fields of a raw card: the keyword and 299 data fields.
constexpr int RAW_FIELDS = 300;
constexpr int FIELD_WIDTH = 16;

// Scratch database file numbers.
namespace file {
constexpr std::int32_t MAS = 1, NOD = 2, CSY = 3, ELE = 4, EGR = 5, RLC = 6, MAT = 7, DSP = 8,
                       LOD = 9, EPR = 10, PSR = 11, BML = 12, SUB = 13, INI = 14, ICT = 15,
                       ITC = 16, ILC = 17, RBE = 18;
constexpr int COUNT = 18;
}  // namespace file

// Words per item and capacity of each scratch file (index = file number).
struct ScratchFileSize {
    const char* suffix;
    std::int32_t words;
    std::int32_t capacity;
};
extern const std::array<ScratchFileSize, file::COUNT + 1> SCRATCH_FILES;

// A card field: 16 characters, blank-padded.
using CardField = std::array<char, FIELD_WIDTH>;

// ---- Settings -----------------------------------------------------------------

struct ImporterSettings {
    std::int32_t node_offset = 0;
    std::int32_t element_offset = 0;
    std::int32_t renumber_flag = 1;  // 1 keep the input labels, 2 sequential
    void reset() { *this = {}; }
};
extern ImporterSettings IMPORTER_SETTINGS;

// The optional settings file NASSET.DAT (all 0 when it is absent).
struct NassetSettings {
    std::int32_t constraint_switch = 0;   // 1: GRID ignores its CD and PS fields
    std::int32_t beam_offset_switch = 0;  // 1: CBEAM offsets count as zero
    std::int32_t third = 0;               // read, not used
    void reset() { *this = {}; }
};
extern NassetSettings NASSET_SETTINGS;

// Units, and the open outputs the terminate hooks close and rename.
struct ImporterUnits {
    std::int32_t nasset_unit = 60;
    std::int32_t report_unit = 61;
    std::int32_t geo_unit = 62;
    bool report_open = false;
    bool geo_open = false;
    std::FILE* report = nullptr;  // the report Translator.INF while it is written
    std::FILE* geo = nullptr;     // the command file Translator.GEO
    void reset();
};
extern ImporterUnits IMPORTER_UNITS;

// ---- Reader -------------------------------------------------------------------

// One logical card as the reader returns it.
struct RawCard {
    std::array<CardField, RAW_FIELDS> field;
    std::array<std::int16_t, RAW_FIELDS> length{};  // characters consumed, blanks included
    std::int16_t count = 0;                          // fields read
    std::string first_line;   // text of the card's first line (case kept, tabs expanded)
    std::int32_t line = 0;    // line number of the first line in its file
    bool cut = false;         // the input ends inside its last line (no line end)
    void reset();
};
extern RawCard RAW_CARD;

// One open input file of the nest: the main input (depth 1) and INCLUDE files.
struct ReaderStream {
    std::int32_t unit = 0;    // unit of the file-unit table, 0 when closed
    std::string path;         // as opened
    std::string canonical;    // for the INCLUDE loop test
    std::int32_t line = 1;    // line number of the next character
    std::int32_t column = 1;  // column of the next character in its line
    std::int32_t pending_blanks = 0;  // blanks still owed by an expanded tab
};
struct ReaderStreams {
    std::int32_t depth = 1;
    std::array<ReaderStream, READER_STREAM_LIMIT + 1> stream{};  // [1..depth]
    bool deck_has_bulk_marker = false;  // the main input holds a BEGIN line
    bool case_control = false;          // the lines read now are executive or case-control lines
    bool ended = false;                 // an ENDDATA card ended the bulk data
    std::int32_t last_card_line = 0;    // line of the last card of the first pass
    int pass = 1;                       // the pass of the card loop (1 or 2)
    std::string keyword_shown;          // keyword display: the text shown last
    void reset() { *this = {}; }
};
extern ReaderStreams READER_STREAMS;

// The current card (field 0 the keyword, 1..300 the data fields), the
// increment card of replicated cards, and the data-field count.
extern std::array<CardField, RAW_FIELDS + 1> CARD_FIELDS;
extern std::array<CardField, RAW_FIELDS + 1> INCREMENT_FIELDS;
extern std::int32_t CARD_FIELD_COUNT;

// ---- Model-wide values of the card handlers ---------------------------------------

struct BarOrientationDefault {
    std::int32_t flag = 0;  // 1 when a BAROR without property id was read
    std::array<float, 3> x{};
    std::int32_t g0 = 0;
};

// A coordinate system whose card names a reference system or grids that
// are not defined yet; it is defined at the end of the first pass.
struct PendingSystem {
    std::int32_t number = 0;       // its system number
    std::int32_t type = 0;         // 1 rectangular, 2 spherical, 3 cylindrical
    bool by_grids = false;         // CORD1: three grids; CORD2: three points
    std::int32_t reference = 0;    // CORD2: the reference system's number
    std::array<float, 9> points{};
    std::array<std::int32_t, 3> grids{};
    std::string place;             // file and line of the card
};

struct GrdsetDefaults {
    std::int32_t cp = 0, cd = 0, ps = 0;
    std::int32_t flag = 0;
};

struct CardState {
    std::int32_t bulk_started = 0;          // BULK_STARTED
    std::int32_t axisym_mode = 0;           // AXISYM_MODE
    float mass_factor = 1.0f;               // MASS_FACTOR
    std::int32_t spring_key_offset = 1'982'316;
    BarOrientationDefault bar_default;
    GrdsetDefaults grdset;
    std::int32_t deferred_grids = 0;        // a grid was stored in local form
    std::vector<std::string> echo_lines;    // lines of NAS_ECHO_LINE for the report
    std::vector<PendingSystem> pending_systems;
    std::vector<std::uint8_t> grid_defined;  // [node number]: 1 when a GRID or RINGAX card defined it
    // Input ids defined by bulk cards so far (a repeated id is passed over):
    // grids, elements (rigid ones included), properties, and materials by
    // card kind.
    std::set<std::int64_t> grid_ids, element_ids, property_ids;
    std::set<std::pair<std::string, std::int64_t>> material_ids;
    // Ids of property and material cards read but not converted, and the
    // property id each element card names (element id, property id).
    std::set<std::int64_t> unconverted_property_ids, unconverted_material_ids;
    std::vector<std::pair<std::int64_t, std::int64_t>> element_properties;
    void reset() { *this = {}; }
};
extern CardState CARD_STATE;

// The grid points that GRID and RINGAX cards defined, by node number.
void mark_grid_defined(std::int32_t node);
bool grid_defined(std::int32_t node);

// ---- Id tables -------------------------------------------------------------------

// The part of a bar's real-constant key beyond property and group: end
// releases and offsets, compared exactly, so that bars share a set only when
// all of them agree.
struct ReleaseKey {
    std::int32_t release_a = 0;
    std::int32_t release_b = 0;
    std::array<float, 6> offsets{};
    bool operator==(const ReleaseKey&) const = default;
    bool empty() const { return *this == ReleaseKey{}; }
};

struct RcSetKey {
    std::int64_t property = 0;
    std::int32_t group = 0;
    ReleaseKey release;
};

// A value key of the pseudo properties (spring, mass and rod-area lists):
// a tag telling the card family apart and the exact values.
struct ValueKey {
    std::int32_t tag = 0;
    std::vector<float> values;
    bool operator==(const ValueKey&) const = default;
};

// An integer id list with a one-entry cache.
struct IdList {
    std::vector<std::int64_t> ids;  // position = number - 1
    bool cache_valid = false;
    std::int64_t cache_key = 0;
    std::int32_t cache_answer = 0;
    void reset() { *this = {}; }
};

struct IdTables {
    IdList groups;                    // GROUP_KEY_LIST
    std::vector<RcSetKey> rc_sets;    // RC_SET_KEYS
    bool rc_cache_valid = false;      // cache of RC_SET_INDEX (plain sets only)
    RcSetKey rc_cache_key;
    std::int32_t rc_cache_answer = 0;
    std::vector<std::int32_t> rc_set_material;  // RC_SET_MATERIAL, [set - 1]
    std::vector<float> set_nsm;                 // SET_NSM, [set - 1]
    IdList materials;                 // MATERIAL_LIST
    IdList csys;                      // CSYS_LIST (NASTRAN ids; angle systems hold no id)
    std::vector<std::array<float, 9>> angle_axes;   // axes of the angle systems
    std::vector<std::int32_t> angle_numbers;        // their system numbers
    IdList load_sets;                 // LOAD_SET_LIST
    IdList spc_sets;                  // SPC_SET_LIST
    IdList superelements;
    IdList rbe2;
    IdList rbar_links;
    std::vector<ValueKey> springs, masses, rod_areas;
    std::int32_t equation_count = 0;  // EQUATION_COUNT (MPC, MPCAX and RBE3)
    std::int32_t last_csys = 0;       // LAST_CSYS
    // The result list of RC_SETS_OF_PROPERTY: sets and their groups.
    std::vector<std::int32_t> found_sets, found_groups;
    void reset() { *this = {}; }
};
extern IdTables ID_TABLES;

// ---- Label maps ------------------------------------------------------------------

struct LabelMaps {
    std::int32_t input_label_limit = LABEL_LIMIT;  // INPUT_LABEL_LIMIT
    std::int32_t highest_node_label = 0;
    std::int32_t highest_element_label = 0;
    std::int32_t next_node = 0;
    std::int32_t next_element = 0;
    std::int32_t distinct_elements = 0;
    // Renumbering only: entry per input label (index = label).
    std::int32_t* node_map = nullptr;            // NODE_MAP
    std::int32_t* element_index_map = nullptr;   // ELEMENT_INDEX_MAP
    std::int32_t* element_number_table = nullptr;  // ELEMENT_NUMBER_TABLE, class-major
    // Renumbering only: the input label of each sequential number (index =
    // number), for messages.
    std::vector<std::int32_t> node_label_of_number, element_label_of_number;
    void release();
    void reset();
};
extern LabelMaps LABEL_MAPS;

// ---- Conversion results read by the writer ----------------------------------------

struct FileCounts {
    std::array<std::int32_t, file::COUNT + 1> highest{};  // FILE_HIGHEST_ITEM
    std::array<std::int32_t, file::COUNT + 1> items{};
    std::int32_t progress_step = 1;                        // PROGRESS_STEP
    void reset() { *this = {}; }
};
extern FileCounts FILE_COUNTS;

struct NodeTable {
    std::vector<std::array<float, 3>> xyz;  // NAS_NODE_XYZ, [node - 1]
    std::vector<std::uint8_t> present;      // NODE_PRESENT, [node - 1]
    void reset() { *this = {}; }
};
extern NodeTable NODE_TABLE;

// GROUP_USED: per group (index = group - 1) 0 when no element uses it; the
// writer replaces each mark by the group's output number.
extern std::vector<std::int32_t> GROUP_USED;

// ---- Command-file writer -------------------------------------------------------------

struct GeoWriterState {
    std::int32_t lines_written = 0;
    std::int32_t last_percent = 0;
    std::int32_t compression_answer = 0;  // 7 when real-constant sets are compressed
    std::vector<std::int32_t> rc_map;     // RC_MAP, [set - 1]
    struct Signature {
        std::int32_t group = 0;
        std::vector<float> values;
    };
    std::vector<Signature> signatures;    // distinct written sets, [number - 1]
    std::int32_t previous_signature = 0;  // number of the set examined just before
    std::int32_t current_csys = 0, last_csys = -1;
    std::int32_t current_curve = 0, previous_curve = 0;
    std::int32_t current_tc = 0;
    void reset() { *this = {}; }
};
extern GeoWriterState GEO_WRITER_STATE;

// Resets every record of the importer (the record store is separate).
void reset_importer();

// ---- Scratch-database word access --------------------------------------------------

// Creates the item when it does not exist (word 1, or word 0 of .MAS).
void db_create(std::int32_t file_no, std::int32_t item);
bool db_exists(std::int32_t file_no, std::int32_t item);
// Removes the item when it exists.
void db_delete(std::int32_t file_no, std::int32_t item);
void db_put_int(std::int32_t file_no, std::int32_t item, std::int32_t word, std::int32_t value);
void db_put_real(std::int32_t file_no, std::int32_t item, std::int32_t word, float value);
std::int32_t db_int(std::int32_t file_no, std::int32_t item, std::int32_t word);
float db_real(std::int32_t file_no, std::int32_t item, std::int32_t word);
// 8-byte reals in consecutive word pairs.
void db_put_doubles(std::int32_t file_no, std::int32_t item, std::int32_t first_word,
                    std::span<const double> values);
void db_get_doubles(std::int32_t file_no, std::int32_t item, std::int32_t first_word,
                    std::span<double> values);
void db_get_ints(std::int32_t file_no, std::int32_t item, std::int32_t first_word,
                 std::span<std::int32_t> values);
void db_get_reals(std::int32_t file_no, std::int32_t item, std::int32_t first_word,
                  std::span<float> values);

}  // namespace nastran
