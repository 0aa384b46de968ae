#pragma once
// Files of the problem that the store's callers reach through the binary
// file-unit table (common/file_units.h): whole files created or deleted by
// suffix, and fixed-length blocks read and written by number.
#include <cstdint>
#include <string_view>

namespace modeldb {

// Creates the problem's file with this suffix anew (an existing file is
// replaced) as a unit of the file-unit table, for reading and writing at any
// position: slot := the unit, status := 0; status := 1 when it cannot be
// created. A unit holding the file is closed first, and so is a store table
// of that suffix (without writing it). suffix_length: the characters of
// suffix to use (4).
void DB_CREATE_FILE(std::string_view suffix, const std::int32_t& suffix_length, std::int32_t& slot,
                    std::int32_t& status);

// Closes the unit that holds the problem's file with this suffix, and a
// store table of that suffix (without writing it), then deletes the file
// when it is an ordinary file: a regular file (not a link, folder or device)
// that is not write-protected. Nothing otherwise.
void DB_DELETE_FILE(std::string_view suffix, const std::int32_t& suffix_length);

// Reads or writes `length` bytes at byte position (record - 1) x length, a
// 64-bit product, of a unit of the file-unit table. Units outside the table
// are ignored. Bytes a read finds beyond the end of the file are zeros.
// Returns the bytes transferred.
std::int64_t DA_READ_BLOCK(const std::int32_t& unit, const std::int32_t& record, void* buffer,
                           const std::int32_t& length);
std::int64_t DA_WRITE_BLOCK(const std::int32_t& unit, const std::int32_t& record, const void* buffer,
                            const std::int32_t& length);

} // namespace modeldb
