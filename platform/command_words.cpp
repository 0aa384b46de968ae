/*
 * Cuts a command line into words and reads the first line of a text file. Program arguments are
 * first joined into one line and then go through the same splitter as a raw line, so both forms
 * follow one set of quoting rules. The file reader works on its own and shares no state with them.
 */
#include "platform/command_words.h"

#include <fstream>
#include <system_error>

#include "common/path_text.h"
#include "platform/wide_text.h"

namespace platform {

std::vector<std::u16string> split_command_line(std::u16string_view line) {
    std::vector<std::u16string> words;
    std::u16string word;
    bool quoted = false;
    const auto finish = [&] {
        if (!word.empty()) words.push_back(word);
        word.clear();
    };
    for (const char16_t c : line) {
        if (c == u'"') {
            if (!quoted) {
                word.clear();
                quoted = true;
            } else {
                quoted = false;
                finish();
            }
        } else if (c == u' ' && !quoted) {
            finish();
        } else {
            word += c;
        }
    }
    finish();
    return words;
}

std::vector<std::u16string> words_from_arguments(std::span<const char* const> arguments) {
    std::u16string line;
    for (const char* a : arguments) {
        std::u16string arg = utf8_to_utf16(a ? a : "");
        // An argument the caller's shell already grouped stays one word.
        if (arg.find(u' ') != std::u16string::npos && arg.find(u'"') == std::u16string::npos)
            arg = u"\"" + arg + u"\"";
        // The arguments -batch and my file become the line -batch "my file", which splits into two
        // words again.
        if (!line.empty()) line += u' ';
        line += arg;
    }
    return split_command_line(line);
}

std::optional<std::string> first_text_line(const std::filesystem::path& path, std::size_t max_bytes) {
    const auto found = common::find_any_case(path);
    std::error_code ec;
    if (!found || !std::filesystem::is_regular_file(*found, ec)) return std::nullopt;
    std::ifstream in(*found, std::ios::binary);
    if (!in) return std::nullopt;
    // An empty file ends the loop at once and yields an empty string, so a caller can tell it from
    // a missing one, which yields nullopt.
    std::string line;
    for (char c; line.size() < max_bytes && in.get(c);) {
        // The name is a text line: it ends at a line end or a zero byte.
        if (c == '\r' || c == '\n' || c == '\0') break;
        line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace platform
