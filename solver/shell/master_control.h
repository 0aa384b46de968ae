#pragma once
// Fixed-position access to words of the master control file (.MAS) and to
// the header record of the problem's store files, as start-up and the end of
// the run use them. Item k, word w (words counted from 0) lies at byte
// (k + 3) * R + 4 * w, with R the record length in the file's first word: the
// layout the preprocessor writes (item k is data record k behind one index
// record). Every position is checked against the file before it is used.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/binary_files.h"

namespace solver::shell {

class MasterFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::uint64_t master_word_position(std::int32_t record_length, int item, int word);

// An open master control file (existing files only; never created).
class MasterWords {
public:
    // Throws MasterFileError when the file cannot be opened or its record
    // length is not a positive multiple of 4.
    explicit MasterWords(const std::filesystem::path& path);
    std::int32_t record_length() const { return record_length_; }
    // Throws MasterFileError when the word lies beyond the end of the file.
    std::int32_t read(int item, int word) const;
    void write(int item, int word, std::int32_t value) const;

private:
    std::uint64_t position(int item, int word) const;
    common::FileHandle file_;
    std::int32_t record_length_ = 0;
};

struct MasterPeek {
    std::int32_t edition_flag = 0;  // item 33 word 15
    std::int32_t language = 0;      // item 3 word 14
};

// Start-up: reads the edition flag and the language index and sets the
// elapsed seconds of an earlier run (item 25 word 17) to 0.
MasterPeek peek_master_control(const std::filesystem::path& path);

// The problem's file with this extension (".LOG"): the selected name slot
// followed by the extension; an existing file whose name differs only in case
// is found.
std::filesystem::path problem_file_path(std::string_view extension);

struct FileHeaderWords {
    std::int32_t record_length = 0;   // word 0
    std::int32_t item_count = 0;      // word 1
    std::int32_t words_per_item = 0;  // word 2
    std::int32_t highest_item = 0;    // word 8
    std::int32_t items_in_use = 0;    // word 4
};

// The header record (first 40 bytes) of the problem's file with this
// extension; nullopt when the file is missing or shorter.
std::optional<FileHeaderWords> FILE_HEADER_READ(std::string_view extension);

} // namespace solver::shell
