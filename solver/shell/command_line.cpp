/*
 * Sorts the words of the command line and works out which problem to run. read_command_line has to
 * run first, since the name functions depend on its word count and switch. They return nullopt
 * when the words do not settle the name, which leaves the first line of X.BAT as the source.
 */
#include "solver/shell/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/path_text.h"
#include "platform/command_words.h"
#include "platform/paths.h"
#include "platform/wide_text.h"

namespace solver::shell {

CommandLine read_command_line(std::vector<std::u16string> words) {
    CommandLine cl;
    // Takes slot 0, so the first real word is slot 1 and a problem name after it is slot 2.
    cl.words.push_back(u"generic");
    for (auto& w : words) cl.words.push_back(std::move(w));
    cl.word_count = static_cast<int>(cl.words.size());
    for (std::size_t i = 0; i < cl.words.size(); ++i) {
        const std::u16string& w = cl.words[i];
        if (w == u"-HWND") {
            // Copied before the slot is blanked below, because w refers to that slot.
            cl.switch_word = w;
            if (i + 1 < cl.words.size()) {
                // Decimal handle: leading digits, as a C conversion reads them.
                const std::string digits = platform::utf16_to_utf8(cl.words[i + 1]);
                cl.window_handle = std::strtoll(digits.c_str(), nullptr, 10);
                cl.words[i + 1].clear();
            }
            cl.words[i].clear();
            // "-HWND 77 path" makes four slots and a count of 2, so problem_name_from_words finds
            // no name although slot 3 is filled.
            cl.word_count -= 2;
            break;
        }
        if (w == u"-silent" || w == u"-batch") {
            cl.switch_word = w;
            cl.hidden = true;
            break;
        }
        if (w == u"-window" || w == u"-TV") {
            cl.switch_word = w;
            cl.hidden = false;
            break;
        }
    }
    return cl;
}

std::optional<std::u16string> problem_name_from_words(const CommandLine& cl) {
    if (cl.word_count < 3 || cl.words.size() < 3) return std::nullopt;
    return cl.words[2];
}

std::optional<std::u16string> problem_name_alone(const CommandLine& cl, const std::filesystem::path& folder) {
    if (cl.word_count != 2 || !cl.switch_word.empty() || cl.words.size() != 2 || cl.words[1].empty()) return std::nullopt;
    const std::u16string& word = cl.words[1];
    const std::filesystem::path mas = folder / (platform::utf16_to_utf8(word) + ".MAS");
    std::error_code ec;
    if (std::filesystem::is_regular_file(common::resolve_any_case(mas), ec)) return word;
    // With neither a .MAS file nor a readable X.BAT, the word is the only name there is, so it is
    // returned unconfirmed.
    if (!problem_name_from_x_bat(folder)) return word;
    return std::nullopt;
}

std::optional<std::string> problem_name_from_x_bat(const std::filesystem::path& folder) {
    return platform::first_text_line(folder / "X.BAT", 256);
}

} // namespace solver::shell
