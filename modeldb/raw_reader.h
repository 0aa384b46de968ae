#pragma once
// Direct reader of model-database files: reads a store file item by item,
// without the store's cache, for the model readers that load a whole file once
// at start-up. It never writes.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/binary_files.h"
#include "modeldb/store_format.h"

namespace modeldb {

// One file being read: its header words, the number of index records X, the
// open file and the first H index words (H = header word 8, the highest item).
struct RawReader {
    HeaderWords header{};
    std::int64_t X = 0;  // index records
    std::int64_t L = 0;  // field-table records
    common::FileHandle file;
    std::vector<std::int32_t> index;
    std::filesystem::path path;
    // Data records read ahead in one piece (the items are read in order):
    // the file's bytes from window_pos on.
    std::vector<std::uint8_t> window;
    std::int64_t window_pos = 0;

    // Closes the file and frees the index and the read-ahead window.
    void close();
};

// Opens the file named by the problem path and the suffix, reads its header
// and, when it holds items (header word 8 above 0), its first H index words.
// Returns 1; returns 0 with the reader closed when the file cannot be opened
// or holds no item. A damaged header, or a file whose length is not what its
// header gives (cut short, bytes inserted or removed), is reported and ends
// the run. A table of the record store open on the same file is closed first
// (its header and cached record written), so that the file is read whole.
std::int32_t DBF_RAW_OPEN(RawReader& reader, std::string_view suffix);

// Reads `bytes` bytes of the data record of item slot + 1 (slot from 0) into
// buffer and returns 1; returns 0 without reading when the item is absent.
// Bytes beyond the item's own record that lie past the end of the file read
// as zeros; a record that is not there in full ends the run. A slot outside
// 0..H-1, a negative byte count or a missing buffer is refused with a
// message (result 0).
std::int32_t DBF_RAW_READ(const std::int32_t& slot, void* buffer, const std::int32_t& bytes, RawReader& reader);

// The same routines under the names the exporters use.
inline std::int32_t DBF_OPEN_DIRECT(RawReader& reader, std::string_view suffix) {
    return DBF_RAW_OPEN(reader, suffix);
}
inline std::int32_t DBF_READ_ITEM(const std::int32_t& item_index, void* buffer, const std::int32_t& bytes,
                                  RawReader& reader) {
    return DBF_RAW_READ(item_index, buffer, bytes, reader);
}

} // namespace modeldb
