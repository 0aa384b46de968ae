#pragma once
// The translator's command line: words, the one switch honoured, and the
// problem and output paths (words 1 and 2, or the first line of X.BAT).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/command_words.h"

namespace translators::shell {

// Words of the command line: the platform's rule (double quotes group words).
using platform::split_command_line;
using platform::words_from_arguments;

struct CommandLineSwitch {
    bool hidden = false;
    std::u16string honoured;  // the switch found, empty when none
};

// Fills the word table (slot 0 a placeholder, the words from slot 1, any
// number of them, of any length), applies the first switch found ("-HWND"
// and a decimal handle, both words emptied and the count less 2; "-silent"
// or "-batch" hidden; "-window" shown; "-TV" nothing), then sets the paths
// in SHELL_STATE: with a word count of 2 or more words 1 and 2 (an empty
// word 2 gives the problem path) in naming mode 1; with no word the first
// line of X.BAT in `folder` for both (word count 3, naming mode unchanged);
// with neither the word count stays 1. Paths take '/' for '\'.
CommandLineSwitch READ_COMMAND_LINE(std::vector<std::u16string> words,
                                    const std::filesystem::path& folder = ".");

// The first line of X.BAT (also found in another case): up to its line
// end or a zero byte, trailing blanks dropped, of any length; nullopt when
// there is no such file.
std::optional<std::string> first_line_of_x_bat(const std::filesystem::path& folder);

// The word count: 1 when no word gave a path; 2 or more after command-line
// words; 3 after X.BAT or the open dialog; 4 after the save-as dialog.
std::int32_t ARG_COUNT();

} // namespace translators::shell
