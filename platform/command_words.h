#pragma once
// The words of a program's command line as the programs' front end passes
// them (double quotes group words), and the first line of a small text file
// such as X.BAT, which names the problem when the command line does not.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits at blanks; a double quote opens a word that runs to the next double
// quote (blanks included); empty words are dropped.
std::vector<std::u16string> split_command_line(std::u16string_view line);

// The words of argv[1..] (UTF-8): joined with blanks, an argument that holds
// a blank but no quote quoted as one word, then split as above.
std::vector<std::u16string> words_from_arguments(std::span<const char* const> arguments);

// The first line of the file (found ignoring case), cut at a line end or a
// zero byte and without trailing blanks; at most max_bytes are read.
// nullopt when the file is missing or not a regular file.
std::optional<std::string> first_text_line(const std::filesystem::path& path,
                                           std::size_t max_bytes = static_cast<std::size_t>(-1));

}  // namespace platform
