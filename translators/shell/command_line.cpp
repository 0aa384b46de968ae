/*
 * Turns the command line into the shell's word table, window settings and file paths. Switches are
 * handled first, because the word count they leave decides whether the paths come from the words
 * or from X.BAT. Results go to the shared runtime and shell state; only the switch found is
 * returned.
 */
#include "translators/shell/command_line.h"

#include <cstdlib>
#include <fstream>

#include "common/path_text.h"
#include "platform/command_words.h"
#include "platform/wide_text.h"
#include "translators/shell/shell_state.h"

namespace translators::shell {

std::optional<std::string> first_line_of_x_bat(const std::filesystem::path& folder) {
    return platform::first_text_line(folder / "X.BAT");
}

CommandLineSwitch READ_COMMAND_LINE(std::vector<std::u16string> words,
                                    const std::filesystem::path& folder) {
    ShellRuntime& rt = runtime();
    ShellState& s = SHELL_STATE;
    // Slot 0 counts as a word, so a count of 1 means that none was given.
    rt.words.assign(1, u"");
    for (auto& w : words) rt.words.push_back(std::move(w));
    rt.word_count = static_cast<std::int32_t>(rt.words.size());

    CommandLineSwitch result;
    for (std::size_t i = 0; i < rt.words.size(); ++i) {
        const std::u16string& w = rt.words[i];
        if (w == u"-HWND") {
            // Copied before the slot is emptied, as w refers to that slot.
            result.honoured = w;
            if (i + 1 < rt.words.size()) {
                const std::string digits = platform::utf16_to_utf8(rt.words[i + 1]);
                rt.parent_window = std::strtoll(digits.c_str(), nullptr, 10);
                rt.words[i + 1].clear();
            }
            rt.words[i].clear();
            // The slots stay in place and only the count drops: -HWND 1234 alone leaves three
            // slots but a count of 1, so X.BAT is tried.
            rt.word_count -= 2;
            break;
        }
        if (w == u"-silent" || w == u"-batch" || w == u"-window" || w == u"-TV") {
            result.honoured = w;
            result.hidden = w == u"-silent" || w == u"-batch";
            break;
        }
    }

    // A slot past the end reads as empty, which lets a lone input path serve as output path too.
    const auto word = [&](std::size_t i) {
        return i < rt.words.size() ? common::to_native_path(platform::utf16_to_utf8(rt.words[i]))
                                   : std::string();
    };
    if (rt.word_count >= 2) {
        s.problem_path = word(1);
        s.output_path = word(2);
        if (s.output_path.empty()) s.output_path = s.problem_path;
        s.naming_mode = 1;
    } else if (const auto line = first_line_of_x_bat(folder)) {
        s.problem_path = common::to_native_path(*line);
        s.output_path = s.problem_path;
        rt.word_count = 3;
    }
    s.problem_length = static_cast<std::int32_t>(s.problem_path.size());
    s.output_length = static_cast<std::int32_t>(s.output_path.size());
    return result;
}

std::int32_t ARG_COUNT() { return runtime().word_count; }

} // namespace translators::shell
