/*
 * Creates and deletes the problem's files by suffix, and moves numbered blocks of fixed length
 * through the file-unit table. Before a file is replaced or removed, the store table of its suffix
 * is dropped and a unit with its path is closed, so that neither goes on using a file that is
 * gone. Block transfers turn a record number into a byte position, passed on as two 32-bit halves.
 */
#include "modeldb/unit_files.h"
#include "modeldb/store_format.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_units.h"
#include "common/path_text.h"
#include "modeldb/record_store.h"
#include "modeldb/store_internal.h"

namespace modeldb {
namespace {

// The length cuts the suffix before the trimming; a length of 0 or less, or one past the end,
// leaves the whole text to be trimmed.
std::string suffix_text(std::string_view suffix, std::int32_t length) {
    if (length > 0 && static_cast<std::size_t>(length) < suffix.size()) suffix = suffix.substr(0, length);
    return trimmed_suffix(suffix);
}

// Closes the unit that holds this path, if any.
void close_unit_of(const std::string& path) {
    for (int u = 1; u <= common::UNIT_TABLE.high_water; ++u) {
        const auto& slot = common::UNIT_TABLE.slots[static_cast<std::size_t>(u)];
        if (slot.in_use() && slot.path == path) common::UNIT_CLOSE(u);
    }
}

// (record - 1) x length as two 32-bit words, low first; false when negative.
bool block_position(std::int32_t record, std::int32_t length, std::int32_t& low, std::int32_t& high) {
    // Widened before multiplying, as the product can pass 32 bits: record 2097153 with length 4096
    // gives 8589934592, so low is 0 and high is 2. Record 0 gives a negative position and is
    // refused.
    const std::int64_t pos = (std::int64_t{record} - 1) * length;
    if (pos < 0) return false;
    low = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos & 0xffffffff));
    high = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos >> 32));
    return true;
}

} // namespace

void DB_CREATE_FILE(std::string_view suffix, const std::int32_t& suffix_length, std::int32_t& slot,
                    std::int32_t& status) {
    const std::string sfx = suffix_text(suffix, suffix_length);
    detail::drop_table_of(sfx);
    const std::string path = store_file_name(sfx).string();
    close_unit_of(path);
    ::unlink(path.c_str());  // replaced, whatever it was
    int unit = 0, st = 1;
    common::UNIT_CREATE_PATH(path, 'P', unit, st);
    status = st;
    // On failure slot keeps the value it had.
    if (st == 0) slot = unit;
}

void DB_DELETE_FILE(std::string_view suffix, const std::int32_t& suffix_length) {
    const std::string sfx = suffix_text(suffix, suffix_length);
    detail::drop_table_of(sfx);
    const std::string path = store_file_name(sfx).string();
    close_unit_of(path);
    const auto found = common::find_any_case(path);
    if (!found) return;
    struct stat st {};
    // lstat looks at a link itself, so a link fails the regular-file test below and stays.
    if (::lstat(found->c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR)) ::unlink(found->c_str());
}

std::int64_t DA_READ_BLOCK(const std::int32_t& unit, const std::int32_t& record, void* buffer,
                           const std::int32_t& length) {
    std::int32_t low = 0, high = 0;
    if (length <= 0 || !buffer || !block_position(record, length, low, high)) return 0;
    // Tested beforehand so that a unit that is not open skips the zero fill below.
    const bool open = unit >= 1 && unit <= common::UNIT_TABLE.max_units() &&
                      common::UNIT_TABLE.slots[static_cast<std::size_t>(unit)].fd >= 0;
    if (!open) return common::UNIT_READ64(unit, buffer, low, high, length);  // ignored, with its diagnostic
    const std::int64_t got = common::UNIT_READ64(unit, buffer, low, high, length);
    if (got < length) std::memset(static_cast<char*>(buffer) + got, 0, static_cast<std::size_t>(length - got));
    return got;
}

std::int64_t DA_WRITE_BLOCK(const std::int32_t& unit, const std::int32_t& record, const void* buffer,
                            const std::int32_t& length) {
    std::int32_t low = 0, high = 0;
    if (length <= 0 || !buffer || !block_position(record, length, low, high)) return 0;
    return common::UNIT_WRITE64(unit, buffer, low, high, length);
}

} // namespace modeldb
