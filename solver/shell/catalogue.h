#pragma once
// The message catalogue: every text the solver shows the user, named by
// number, in the user's language.
//
// Two installation files beside the program: the header "anlmsg.h" (lines
// "#define NAME number") and the UTF-16 string table
// "VwLang/<language>/anlmsg.rc" (STRINGTABLE BEGIN ... END blocks of
// NAME "text" entries); "anlmsg.rc" beside the program stands in for a
// missing language folder. Files are also found when only their case differs.
//
// Call-site convention: code names a message by a literal number as the first
// argument of MSG_BOX, MSG_BOX2, MSG_SCREEN, FormatCatalogueMessage or
// catalogue_text_utf8, so that a scan of the sources can check every number
// against the catalogue.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace solver::shell {

// Language folder names by the language index of the master control file.
extern const std::array<const char*, 12> LANGUAGE_NAMES;

// A fault of the installation's catalogue files: the box to show before the
// process ends.
class CatalogueError : public std::runtime_error {
public:
    CatalogueError(std::string title, std::string text)
        : std::runtime_error(text), title_(std::move(title)), text_(std::move(text)) {}
    const std::string& title() const { return title_; }
    const std::string& text() const { return text_; }

private:
    std::string title_, text_;
};

class MessageCatalogue {
public:
    MessageCatalogue();

    // Loads anlmsg.h from folder and the string table of the language (index
    // 0..11; another index is taken as English). Throws CatalogueError.
    void load(const std::filesystem::path& folder, int language);
    // The two parsers, for loading from memory. parse_header throws
    // CatalogueError on a repeated, out-of-range or over-long definition.
    void parse_header(std::string_view header);
    void parse_string_table(std::u16string_view table);
    // Decodes string-table bytes: UTF-16 little-endian (a byte-order mark
    // FF FE is dropped; FE FF selects big-endian). Throws CatalogueError on an
    // odd byte count.
    static std::u16string decode_string_table(const std::string& bytes,
                                              const std::filesystem::path& path);

    bool present(int number) const;
    // The text of a number (empty when absent or never given a text).
    std::u16string_view text(int number) const;
    // The text with %d %f %g %c %s %% replaced from args (missing arguments
    // give nothing), at most MESSAGE_TEXT_LIMIT characters.
    std::u16string format(int number, std::span<const float> args) const;

    // Tables that the window-state record and the progress window read.
    std::int32_t* starts() { return starts_.data(); }
    std::int32_t* ends() { return ends_.data(); }
    char16_t* pool() { return pool_.data(); }
    std::uint8_t* present_flags() { return present_.data(); }
    // String-table names the header does not define (other than END), in order.
    const std::vector<std::string>& unknown_names() const { return unknown_; }
    // Where the string table was found.
    const std::filesystem::path& string_table_path() const { return rc_path_; }

private:
    std::vector<std::int32_t> starts_, ends_;
    std::u16string pool_;
    std::vector<std::uint8_t> present_;
    std::unordered_map<std::u16string, int> names_;  // first definition of each name
    std::vector<std::string> unknown_;
    std::filesystem::path rc_path_;
};

// The shared message text holds at most this many characters.
constexpr std::size_t MESSAGE_TEXT_LIMIT = 1023;

// The process's catalogue.
MessageCatalogue& CATALOGUE();

// Loads the process's catalogue from the program's folder, for the language
// index of the problem; publishes its tables in the window-state record.
// Throws CatalogueError.
void LoadMessageCatalogue(int language);
// Loads from another folder (tests and tools).
void LoadMessageCatalogue(const std::filesystem::path& folder, int language);

// Catalogue message `number` formatted with its float arguments.
std::u16string FormatCatalogueMessage(int number, std::span<const float> args = {});

// The same as UTF-8.
std::string catalogue_text_utf8(int number, std::span<const float> args = {});

} // namespace solver::shell
