#pragma once
// A model database built in memory and written as the preprocessor writes
// it: one record-store file per suffix (".MAS", ".NOD", ".ELE", ...), each
// with its header, field table, index and one data record per item, items in
// ascending order in data records 1, 2, ...
//
// Used by the tests and examples to make models, and by make-model, which
// reads a text description (model_text.h). The writer lays the files out with
// its own code, so that it checks the readers rather than sharing their
// arithmetic.
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace modelwriter {

class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fields per item the writer gives a file by default (W > 16 for every model
// file, so that its field table takes two records).
std::int32_t default_fields(std::string_view suffix);

// ".MAS" always holds items 1 to 70.
inline constexpr std::int32_t kMasItems = 70;

class ModelDatabase {
public:
    // Creates item `item` of a file (word 0 = the item number) if absent.
    void create(std::string_view suffix, std::int32_t item);
    // Stores 4-byte words into consecutive words of an item (word from 0;
    // word 0 is the item number and cannot be set), creating the item.
    void set_words(std::string_view suffix, std::int32_t item, std::int32_t word, std::span<const std::uint32_t> bits);
    void set_int(std::string_view suffix, std::int32_t item, std::int32_t word, std::int32_t value);
    void set_float(std::string_view suffix, std::int32_t item, std::int32_t word, float value);
    void set_double(std::string_view suffix, std::int32_t item, std::int32_t word, double value);  // two words

    bool has_item(std::string_view suffix, std::int32_t item) const;
    // Word of an item (0 when absent).
    std::uint32_t word(std::string_view suffix, std::int32_t item, std::int32_t word) const;
    std::int32_t word_int(std::string_view suffix, std::int32_t item, std::int32_t w) const {
        return static_cast<std::int32_t>(word(suffix, item, w));
    }
    // Highest item of a file (0 when none).
    std::int32_t highest(std::string_view suffix) const;
    // Items of a file in ascending order.
    std::vector<std::int32_t> items(std::string_view suffix) const;

    // Fields per item and capacity of a file. Capacity 0 (the default) gives
    // the highest item + 1000 (room for items the solver adds), and 70 for ".MAS".
    void set_fields(std::string_view suffix, std::int32_t fields);
    void set_capacity(std::string_view suffix, std::int32_t capacity);
    std::int32_t fields(std::string_view suffix) const;
    std::int32_t capacity(std::string_view suffix) const;

    // Writes every file that holds an item (".MAS" always) as the problem
    // path followed by the suffix; returns the paths written.
    std::vector<std::filesystem::path> write(const std::filesystem::path& problem) const;

    // The file's bytes as write() would store them.
    std::vector<std::uint8_t> file_bytes(std::string_view suffix) const;

    // Suffixes that will be written.
    std::vector<std::string> suffixes() const;

private:
    struct File {
        std::int32_t fields = 0;    // 0: default
        std::int32_t capacity = 0;  // 0: default
        std::map<std::int32_t, std::vector<std::uint32_t>> items;
    };
    File& file(std::string_view suffix);
    const File* find(std::string_view suffix) const;
    std::vector<std::uint32_t>& item_words(std::string_view suffix, std::int32_t item);

    std::map<std::string, File, std::less<>> files_;
};

// Normalises a suffix: a leading '.', upper case ("nod" -> ".NOD").
std::string normal_suffix(std::string_view suffix);

// Writes a file of the model anew, never through a link: a symbolic link in
// its place is removed (its target keeps its bytes) and a file with other
// names (hard links) is replaced by a file of its own, as the solver writes
// its files. A file that cannot be written is refused with ModelError.
void write_model_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The run status the solver keeps in .MAS item 19 word 13 (0 converged,
// 1 failed in the first step or not ended, 2 failed later, 3 failed in the
// first step of a restart): a database that was never run holds -1.
inline constexpr std::int32_t kStatusNotRun = -1;

} // namespace modelwriter
