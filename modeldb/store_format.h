#pragma once
// Layout of a record-store file of the model database.
//
// A store file is a sequence of fixed-length records of R bytes; record k
// (from 1) starts at byte (k - 1) * R. Every word is a 4-byte little-endian
// integer (or float, as the caller decides).
//
//   record 1                header: 9 words (below), the rest zeros
//   records 2 .. L+1        field table: W pairs (kind 1, byte length 4),
//                           R/8 pairs per record, L = ceil(8W / R)
//   records L+2 .. L+X+1    index: C words, word b-1 = data-record number of
//                           item b (0 = absent), X = ceil(4C / R)
//   record L+X+1+r          data record r: the W fields of one item
//
// R is 4W rounded up to a multiple of 128. Word 0 of a present item's data
// record holds its item number; word 0 of a record on the free chain holds
// the next free record (0 ends the chain).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/binary_files.h"

namespace modeldb {

// Largest number of fields per item the store handles.
inline constexpr std::int64_t kMaxFields = 1650;
// Largest record length the store handles (its shared record buffer).
inline constexpr std::int64_t kMaxRecordBytes = 12288;
// Bytes of one-record caches shared by all open tables.
inline constexpr std::int64_t kPagePoolBytes = 8000;
// Bytes of the header that carry meaning.
inline constexpr std::size_t kHeaderBytes = 36;

// Header words, by number.
enum HeaderWord : int {
    HDR_RECORD_LENGTH = 0,  // R, bytes
    HDR_CAPACITY = 1,       // C, index slots (highest admissible item number)
    HDR_FIELDS = 2,         // W, fields per item
    HDR_RESERVED3 = 3,      // 0 when created, carried unchanged
    HDR_IN_USE = 4,         // data records in use (items present)
    HDR_FREE = 5,           // data records on the free chain
    HDR_FREE_HEAD = 6,      // first record of the free chain, 0 = empty
    HDR_RESERVED7 = 7,      // 0 when created, carried unchanged
    HDR_HIGHEST = 8,        // highest item number present, 0 = none
};

using HeaderWords = std::array<std::int32_t, 9>;

constexpr std::int64_t record_length_for(std::int64_t fields) { return (4 * fields + 127) / 128 * 128; }
constexpr std::int64_t field_table_records(std::int64_t fields, std::int64_t record_length) {
    return (8 * fields + record_length - 1) / record_length;
}
constexpr std::int64_t index_records(std::int64_t capacity, std::int64_t record_length) {
    return (4 * capacity + record_length - 1) / record_length;
}

// Where things lie in a file of given R, C and W.
struct StoreGeometry {
    std::int64_t R = 0;  // record length, bytes
    std::int64_t C = 0;  // capacity
    std::int64_t W = 0;  // fields per item
    std::int64_t L = 0;  // field-table records
    std::int64_t X = 0;  // index records

    static StoreGeometry make(std::int64_t R, std::int64_t C, std::int64_t W) {
        return {R, C, W, field_table_records(W, R), index_records(C, R)};
    }
    std::int64_t first_index_record() const { return L + 2; }
    std::int64_t first_data_record() const { return L + X + 2; }
    // Byte position of item b's index word (b from 1).
    std::int64_t index_slot_pos(std::int64_t b) const { return (L + 1) * R + 4 * (b - 1); }
    // Byte position of data record r (r from 1).
    std::int64_t data_record_pos(std::int64_t r) const { return (L + X + r) * R; }
    // Bytes up to the end of the index (header, field table, index).
    std::int64_t index_end() const { return (1 + L + X) * R; }
};

// A file suffix as callers pass it ("NOD ", ".MAS\0") without its trailing
// blanks and zero bytes.
std::string trimmed_suffix(std::string_view suffix);

// Bytes a closed store file of these header words holds: the header, the
// field table, the index and one record for every data record in use or on
// the free chain (valid words assumed; see check_header).
std::int64_t expected_file_size(const HeaderWords& h);

// Reads the 36-byte header of an open store file into h; the reason when the
// file is too short to hold one.
std::optional<std::string> read_header(const common::FileHandle& file, HeaderWords& h);

// Checks the header words that describe the layout: record length, capacity,
// fields (whose 4-byte words, rounded up to 128 bytes, make the record
// length), counts and free chain, and the file's length. With full_index the
// file must hold exactly expected_file_size bytes (a file cut short, or with
// bytes inserted or removed anywhere, holds another number); otherwise it
// must at least hold the first `index_words` words of its index. Returns a
// description of the first fault, naming the word or length and its value.
std::optional<std::string> check_header(const HeaderWords& h, std::uint64_t file_size, bool full_index,
                                        std::int64_t index_words = 0);

// The fault of a present item whose data record holds another item number
// in word 0: "item <item>: the index gives it data record <record>, whose
// word 0 holds item number <found>; ...".
std::string record_item_mismatch(std::int64_t item, std::int64_t record, std::int32_t found);

// Only the record length, for the registration that reads R and C alone.
std::optional<std::string> check_record_length(std::int32_t R);

// The index of a store file against its header: every present item's data
// record lies among the records header words 4 and 5 count and holds no
// other item, header word 4 is the number of items present and header word 8
// the highest of them. Feed the C index words in item order, then finish().
// Each result describes the first disagreement, naming the header word, its
// value and what the index holds.
class IndexCheck {
public:
    explicit IndexCheck(const HeaderWords& h);
    std::optional<std::string> add(std::int64_t item, std::int32_t record);
    std::optional<std::string> finish() const;
    // Per data record (from 1): the item it holds, 0 for none.
    const std::vector<std::int32_t>& holders() const { return holder_; }

private:
    HeaderWords h_;
    std::int64_t records_ = 0;  // in use and free
    std::int64_t present_ = 0;
    std::int64_t highest_ = 0;
    std::vector<std::int32_t> holder_;
};

// The whole check of a store file against its header: the header words and
// the file's length (check_header, full index), the index (IndexCheck) and
// the free chain (check_free_chain). When the file disagrees with its header
// and one header word alone explains it (the file is whole with that word
// set to what the rest of the file gives), the description names that word,
// its value and what the file gives; otherwise it is the first fault found.
// With `index`, the C index words are handed back when the file is whole.
std::optional<std::string> check_store_file(const common::FileHandle& file, const HeaderWords& h,
                                            std::vector<std::int32_t>* index = nullptr);

// Follows the free chain from header word 6 through word 0 of each free data
// record: it must pass exactly header word 5 records, none of them holding an
// item (holders from IndexCheck) or met twice, and end with 0.
std::optional<std::string> check_free_chain(const common::FileHandle& file, const HeaderWords& h,
                                            const std::vector<std::int32_t>& holders);

} // namespace modeldb
