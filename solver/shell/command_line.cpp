#include "solver/shell/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/paths.h"
#include "platform/wide_text.h"

namespace solver::shell {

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
        std::u16string arg = platform::utf8_to_utf16(a ? a : "");
        // An argument the caller already grouped stays one word.
        if (arg.find(u' ') != std::u16string::npos && arg.find(u'"') == std::u16string::npos)
            arg = u"\"" + arg + u"\"";
        if (!line.empty()) line += u' ';
        line += arg;
    }
    return split_command_line(line);
}

CommandLine read_command_line(std::vector<std::u16string> words) {
    CommandLine cl;
    cl.words.push_back(u"generic");
    for (auto& w : words) cl.words.push_back(std::move(w));
    cl.word_count = static_cast<int>(cl.words.size());
    for (std::size_t i = 0; i < cl.words.size(); ++i) {
        const std::u16string& w = cl.words[i];
        if (w == u"-HWND") {
            cl.switch_word = w;
            if (i + 1 < cl.words.size()) {
                // Decimal handle: leading digits, as a C conversion reads them.
                const std::string digits = platform::utf16_to_utf8(cl.words[i + 1]);
                cl.window_handle = std::strtoll(digits.c_str(), nullptr, 10);
                cl.words[i + 1].clear();
            }
            cl.words[i].clear();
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

std::optional<std::string> problem_name_from_x_bat(const std::filesystem::path& folder) {
    const auto path = platform::find_any_case(folder / "X.BAT");
    std::error_code ec;
    if (!path || !std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    char buf[256];
    in.read(buf, sizeof buf);
    std::string name(buf, static_cast<std::size_t>(in.gcount()));
    // The name is a text line: it ends at a line end or a zero byte.
    const std::size_t end = name.find_first_of(std::string_view("\r\n\0", 3));
    if (end != std::string::npos) name.resize(end);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

} // namespace solver::shell
