#pragma once
// The solver's command line: words, the one switch honoured, and the problem
// name (word 2, a problem named alone, or the first line of X.BAT).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/command_words.h"

namespace solver::shell {

// Words of the command line: the platform's rule (double quotes group words).
using platform::split_command_line;
using platform::words_from_arguments;

struct CommandLine {
    // Slot 0 holds "generic", slots 1.. the words in order; a word taken by
    // -HWND is blanked but keeps its slot.
    std::vector<std::u16string> words;
    // 1 + the number of words, less 2 after -HWND.
    int word_count = 1;
    bool hidden = false;
    std::int64_t window_handle = 0;  // from -HWND (0 when absent)
    std::u16string switch_word;      // the switch honoured, empty when none
};

// Applies the first switch found (exact match): -HWND and a handle, -silent
// or -batch (hidden), -window (not hidden), -TV (nothing).
CommandLine read_command_line(std::vector<std::u16string> words);

// Word 2 when at least two words were counted, otherwise nullopt (the name
// comes from X.BAT).
std::optional<std::u16string> problem_name_from_words(const CommandLine& command_line);

// A problem named alone: the one word given when it is no switch, and either
// its ".MAS" file is there (in any case of the suffix) or X.BAT cannot be
// read; otherwise nullopt (the name comes from X.BAT). "NOLVA brick" thus
// runs brick, while "NOLVA -batch" and the front end's "-HWND handle path"
// still read X.BAT.
std::optional<std::u16string> problem_name_alone(const CommandLine& command_line,
                                                 const std::filesystem::path& folder = ".");

// The first line of X.BAT (its first 256 bytes at most): up to the first
// carriage return, line feed or zero byte, trailing blanks dropped. nullopt when the
// file cannot be read.
std::optional<std::string> problem_name_from_x_bat(const std::filesystem::path& folder = ".");

} // namespace solver::shell
