/*
 * Holds the single instances of the importer's shared records, the size table of the scratch files
 * and a thin layer over the record store. The other steps of the import exchange their data
 * through these objects, so a stale one would carry values from one run into the next;
 * reset_importer clears them together, once at program start and again through the registered
 * reset. The word helpers hide the different numbering of .MAS, and an item counts as present when
 * its first word is not zero.
 */
#include "translators/nastran/importer_records.h"

#include "translators/nastran/import_notices.h"

#include <cstdlib>
#include <cstring>

#include "common/record_registry.h"
#include "modeldb/record_store.h"

namespace nastran {

// The coordinate-system file holds as many systems as the coordinate-system
// list accepts, so that every listed system (element angle systems among
// them) has its record.
const std::array<ScratchFileSize, file::COUNT + 1> SCRATCH_FILES = {{
    {"", 0, 0},
    {".MAS", 101, 70},
    {".NOD", 32, LABEL_LIMIT},
    {".CSY", 64, ID_TABLE_LIMIT},
    {".ELE", 96, LABEL_LIMIT},
    {".EGR", 32, 10'000},
    {".RLC", 160, 10'000},
    {".MAT", 160, 10'000},
    {".DSP", 64, LABEL_LIMIT},
    {".LOD", 419, LABEL_LIMIT},
    {".EPR", 128, LABEL_LIMIT},
    {".PSR", 444, LABEL_LIMIT},
    {".BML", 1602, LABEL_LIMIT},
    {".SUB", 192, 99},
    {".INI", 33, LABEL_LIMIT},
    {".ICT", 1024, 5'000},
    {".ITC", 96, 5'010},
    {".ILC", 32, 100},
    {".RBE", 400, LABEL_LIMIT},
}};

ImporterSettings IMPORTER_SETTINGS;
NassetSettings NASSET_SETTINGS;
ImporterUnits IMPORTER_UNITS;
RawCard RAW_CARD;
ReaderStreams READER_STREAMS;
std::array<CardField, RAW_FIELDS + 1> CARD_FIELDS;
std::array<CardField, RAW_FIELDS + 1> INCREMENT_FIELDS;
std::int32_t CARD_FIELD_COUNT = 0;
CardState CARD_STATE;
IdTables ID_TABLES;
LabelMaps LABEL_MAPS;
FileCounts FILE_COUNTS;
NodeTable NODE_TABLE;
std::vector<std::int32_t> GROUP_USED;
GeoWriterState GEO_WRITER_STATE;

namespace {
// Card fields are padded with blanks, but a value-initialised character array holds zero bytes.
// Assigning {} would therefore not give an empty field.
void blank_fields(std::span<CardField> fields) {
    for (auto& f : fields) f.fill(' ');
}
}  // namespace

// The streams are closed before the assignment, which would otherwise lose the handles. Unlike the
// terminate hook, this renames nothing.
void ImporterUnits::reset() {
    if (report) std::fclose(report);
    if (geo) std::fclose(geo);
    *this = {};
}

// Resets member by member, because the fields must become blanks and not zero bytes.
void RawCard::reset() {
    blank_fields(field);
    length.fill(0);
    count = 0;
    first_line.clear();
    line = 0;
    cut = false;
}

// The three tables are freed with std::free, so they must come from the malloc family. Freeing a
// null pointer does nothing and the pointers are nulled afterwards, so a second call does no harm.
// The label limits and counters stay; reset() restores those too.
void LabelMaps::release() {
    std::free(node_map);
    std::free(element_index_map);
    std::free(element_number_table);
    node_map = element_index_map = element_number_table = nullptr;
    node_label_of_number.clear();
    element_label_of_number.clear();
}

void LabelMaps::reset() {
    // Must come first: the assignment below overwrites the pointers, and the tables could then no
    // longer be freed.
    release();
    *this = {};
}

// A new global record has to be added here as well, or its values outlive the run.
void reset_importer() {
    IMPORTER_SETTINGS.reset();
    NASSET_SETTINGS.reset();
    IMPORTER_UNITS.reset();
    RAW_CARD.reset();
    READER_STREAMS.reset();
    blank_fields(CARD_FIELDS);
    blank_fields(INCREMENT_FIELDS);
    CARD_FIELD_COUNT = 0;
    CARD_STATE.reset();
    ID_TABLES.reset();
    LABEL_MAPS.reset();
    FILE_COUNTS.reset();
    NODE_TABLE.reset();
    GROUP_USED.clear();
    GEO_WRITER_STATE.reset();
    reset_notices();
}

namespace {
const common::RecordReset reset_records{[] { reset_importer(); }};
// Runs while the program starts, to turn the zero bytes of the card buffers into blanks. Objects
// in one source file are initialised in the order of their definition, so this must stay below the
// records it resets.
const bool initial_blanks = [] {
    reset_importer();
    return true;
}();
}  // namespace

// Numbers below 1 are ignored. The table grows on demand and is indexed by the node number itself:
// node 5 on an empty table makes six entries, with entry 0 unused. Marking a node twice changes
// nothing.
void mark_grid_defined(std::int32_t node) {
    if (node < 1) return;
    auto& d = CARD_STATE.grid_defined;
    if (d.size() <= static_cast<std::size_t>(node)) d.resize(static_cast<std::size_t>(node) + 1, 0);
    d[static_cast<std::size_t>(node)] = 1;
}

bool grid_defined(std::int32_t node) {
    const auto& d = CARD_STATE.grid_defined;
    // A number beyond the table was not marked, so it gives false without growing the table.
    return node >= 1 && static_cast<std::size_t>(node) < d.size() && d[static_cast<std::size_t>(node)] != 0;
}

// ---- Word access ----------------------------------------------------------------

namespace {
std::int32_t first_word(std::int32_t file_no) { return file_no == file::MAS ? 0 : 1; }
}  // namespace

// The item number itself is written as the first word: item 2 of .CSY gets 2 in word 1. Item
// numbers must not be 0, since db_exists reads a zero there as absent.
void db_create(std::int32_t file_no, std::int32_t item) {
    const std::int32_t word = first_word(file_no);
    modeldb::DB_PUT_INT(file_no, item, word, &item);
}

void db_delete(std::int32_t file_no, std::int32_t item) {
    // A null pointer in place of the value asks the store to remove the item.
    if (db_exists(file_no, item)) modeldb::DB_PUT_INT(file_no, item, first_word(file_no), nullptr);
}

bool db_exists(std::int32_t file_no, std::int32_t item) {
    return modeldb::DB_GET_INT(file_no, item, first_word(file_no)) != 0;
}

void db_put_int(std::int32_t file_no, std::int32_t item, std::int32_t word, std::int32_t value) {
    modeldb::DB_PUT_VALUE(file_no, item, word, &value);
}

void db_put_real(std::int32_t file_no, std::int32_t item, std::int32_t word, float value) {
    modeldb::DB_PUT_VALUE(file_no, item, word, &value);
}

std::int32_t db_int(std::int32_t file_no, std::int32_t item, std::int32_t word) {
    return modeldb::DB_GET_INT(file_no, item, word);
}

float db_real(std::int32_t file_no, std::int32_t item, std::int32_t word) {
    return modeldb::DB_GET_REAL(file_no, item, word);
}

void db_put_doubles(std::int32_t file_no, std::int32_t item, std::int32_t first,
                    std::span<const double> values) {
    // The store counts in 4-byte words, so 12 reals become 24 words.
    const std::int32_t count = static_cast<std::int32_t>(2 * values.size());
    modeldb::DB_PUT_FIELDS(file_no, item, first, count, values.data());
}

void db_get_doubles(std::int32_t file_no, std::int32_t item, std::int32_t first,
                    std::span<double> values) {
    // The words go through an integer buffer and are copied as bytes, which rebuilds each real
    // from its pair without reading integers through a double pointer. Twelve values from word 41
    // use words 41 to 64.
    std::vector<std::int32_t> words(2 * values.size());
    const std::int32_t count = static_cast<std::int32_t>(words.size());
    modeldb::DB_GET_INTS(file_no, item, first, count, words.data());
    std::memcpy(values.data(), words.data(), 8 * values.size());
}

void db_get_ints(std::int32_t file_no, std::int32_t item, std::int32_t first,
                 std::span<std::int32_t> values) {
    // The size of the span sets how many words are read, so the caller must size it before the
    // call.
    const std::int32_t count = static_cast<std::int32_t>(values.size());
    modeldb::DB_GET_INTS(file_no, item, first, count, values.data());
}

void db_get_reals(std::int32_t file_no, std::int32_t item, std::int32_t first,
                  std::span<float> values) {
    const std::int32_t count = static_cast<std::int32_t>(values.size());
    modeldb::DB_GET_REALS(file_no, item, first, count, values.data());
}

}  // namespace nastran
