#pragma once
// Single words of the master control file (.MAS) as start-up and the end of
// the run use them, and the header record of the problem's store files.
//
// .MAS words are reached through the file's index (modeldb::MAS_GET_WORDS
// and MAS_PUT_WORDS): item k, word w (words counted from 0) lies in the data
// record that the index names for item k. A word of an absent item reads as 0
// and is not written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace solver::shell {

class MasterFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MasterPeek {
    std::int32_t edition_flag = 0;  // item 33 word 15
    std::int32_t language = 0;      // item 3 word 14
};

// Start-up: opens the problem's .MAS (never creates it), reads the edition
// flag and the language index, sets the elapsed seconds of an earlier run
// (item 25 word 17) to 0 and the run status (item 19 word 13) to 1, failed,
// which the final report of a run that ends replaces. Throws MasterFileError
// naming the file and the fault when the file is missing, cannot be read,
// its header is damaged or an item's record holds another item number.
MasterPeek peek_master_control();

// Checks that the problem's .MAS exists and holds a readable index; throws
// MasterFileError otherwise (a damaged header is also reported through the
// store's report and ends as common::RunStop). Nothing is written.
void check_master_file();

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
