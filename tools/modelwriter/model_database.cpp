/*
 * Holds model items in memory as arrays of 4-byte words and lays them out as record files. The
 * integer, float and double setters turn values into bit patterns and go through set_words(),
 * which checks the word range and creates the item. Queries use a lookup that never adds a file
 * entry, so asking leaves the database unchanged. write() takes the list from suffixes(), has
 * file_bytes() build each file as one image and hands it to write_model_file(). A stored field
 * count or capacity of 0 stands for a default worked out when asked.
 */
#include "tools/modelwriter/model_database.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "common/binary_files.h"

namespace modelwriter {

// Only the length is checked, dot included: "sl1" becomes ".SL1" and passes, while "." and "node"
// are refused. The cast to unsigned char is needed because toupper is undefined for negative char
// values.
std::string normal_suffix(std::string_view suffix) {
    std::string s(suffix);
    if (s.empty() || s[0] != '.') s.insert(s.begin(), '.');
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (s.size() < 2 || s.size() > 4) throw ModelError("file suffix \"" + std::string(suffix) + "\" is not 1 to 3 letters");
    return s;
}

std::int32_t default_fields(std::string_view suffix) {
    static const std::map<std::string, std::int32_t, std::less<>> kFields{
        {".MAS", 96}, {".NOD", 32}, {".ELE", 64},  {".EGR", 32},  {".CSY", 64},  {".RLC", 174},
        {".DSP", 126}, {".ICT", 96}, {".SL1", 362}, {".SL2", 24}, {".MAT", 520},
    };
    const auto it = kFields.find(normal_suffix(suffix));
    return it == kFields.end() ? 32 : it->second;
}

ModelDatabase::File& ModelDatabase::file(std::string_view suffix) {
    const std::string s = normal_suffix(suffix);
    auto it = files_.find(s);
    // An entry made here has no items yet, so a file that only got a field count or capacity is
    // still left out by suffixes().
    if (it == files_.end()) it = files_.emplace(s, File{}).first;
    return it->second;
}

const ModelDatabase::File* ModelDatabase::find(std::string_view suffix) const {
    const auto it = files_.find(normal_suffix(suffix));
    return it == files_.end() ? nullptr : &it->second;
}

std::int32_t ModelDatabase::fields(std::string_view suffix) const {
    const File* f = find(suffix);
    return f && f->fields > 0 ? f->fields : default_fields(suffix);
}

std::int32_t ModelDatabase::capacity(std::string_view suffix) const {
    const File* f = find(suffix);
    if (f && f->capacity > 0) return f->capacity;
    // file_bytes() fills in the missing ".MAS" items up to 70 by itself, so highest() may be below
    // 70 here.
    if (normal_suffix(suffix) == ".MAS") return std::max(kMasItems, highest(suffix));
    return highest(suffix) + 1000;
}

void ModelDatabase::set_fields(std::string_view suffix, std::int32_t fields) {
    if (fields < 1 || fields > 1650)
        throw ModelError("fields per item of " + normal_suffix(suffix) + " must lie in 1..1650, not " + std::to_string(fields));
    File& f = file(suffix);
    // The stored size counts word 0, so an item whose last word is 31 has size 32 and needs 32
    // fields. The check comes before the assignment, so a refused call keeps the old count.
    for (const auto& [item, words] : f.items)
        if (static_cast<std::int64_t>(words.size()) > fields)
            throw ModelError(normal_suffix(suffix) + " item " + std::to_string(item) + " already uses " +
                             std::to_string(words.size()) + " words");
    f.fields = fields;
}

void ModelDatabase::set_capacity(std::string_view suffix, std::int32_t capacity) {
    if (capacity < 1) throw ModelError("capacity of " + normal_suffix(suffix) + " must be positive, not " + std::to_string(capacity));
    file(suffix).capacity = capacity;
}

std::vector<std::uint32_t>& ModelDatabase::item_words(std::string_view suffix, std::int32_t item) {
    if (item < 1) throw ModelError(normal_suffix(suffix) + " item " + std::to_string(item) + ": items are numbered from 1");
    File& f = file(suffix);
    auto it = f.items.find(item);
    if (it == f.items.end()) it = f.items.emplace(item, std::vector<std::uint32_t>{static_cast<std::uint32_t>(item)}).first;
    return it->second;
}

void ModelDatabase::create(std::string_view suffix, std::int32_t item) { item_words(suffix, item); }

void ModelDatabase::set_words(std::string_view suffix, std::int32_t item, std::int32_t word,
                              std::span<const std::uint32_t> bits) {
    const std::int32_t W = fields(suffix);
    // The end is computed in 64 bits so that a huge word number cannot overflow. With 32 fields,
    // two values at word 30 fit (words 30 and 31) and three are refused. The check precedes
    // item_words(), so a refused write creates no item.
    if (word < 1 || static_cast<std::int64_t>(word) + static_cast<std::int64_t>(bits.size()) > W)
        throw ModelError(normal_suffix(suffix) + " item " + std::to_string(item) + ": words " + std::to_string(word) +
                         ".." + std::to_string(word + static_cast<std::int64_t>(bits.size()) - 1) +
                         " lie outside words 1.." + std::to_string(W - 1) + " (word 0 is the item number)");
    auto& words = item_words(suffix, item);
    const auto end = static_cast<std::size_t>(word) + bits.size();
    // Items grow only as far as they are written; the words skipped on the way become 0.
    if (words.size() < end) words.resize(end, 0);
    std::copy(bits.begin(), bits.end(), words.begin() + word);
}

void ModelDatabase::set_int(std::string_view suffix, std::int32_t item, std::int32_t word, std::int32_t value) {
    const std::uint32_t b = static_cast<std::uint32_t>(value);
    set_words(suffix, item, word, {&b, 1});
}

void ModelDatabase::set_float(std::string_view suffix, std::int32_t item, std::int32_t word, float value) {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(value);
    set_words(suffix, item, word, {&b, 1});
}

void ModelDatabase::set_double(std::string_view suffix, std::int32_t item, std::int32_t word, double value) {
    const auto b = std::bit_cast<std::uint64_t>(value);
    // The low half goes into the first word and the high half into the next: 1.0 gives 0 and then
    // 0x3FF00000.
    const std::uint32_t w[2] = {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b >> 32)};
    set_words(suffix, item, word, w);
}

bool ModelDatabase::has_item(std::string_view suffix, std::int32_t item) const {
    const File* f = find(suffix);
    return f && f->items.count(item) != 0;
}

std::uint32_t ModelDatabase::word(std::string_view suffix, std::int32_t item, std::int32_t w) const {
    const File* f = find(suffix);
    if (!f) return 0;
    const auto it = f->items.find(item);
    // A word past the item's stored length reads as 0, just as it would from the zero-filled
    // record in the file.
    if (it == f->items.end() || w < 0 || static_cast<std::size_t>(w) >= it->second.size()) return 0;
    return it->second[static_cast<std::size_t>(w)];
}

std::int32_t ModelDatabase::highest(std::string_view suffix) const {
    const File* f = find(suffix);
    return f && !f->items.empty() ? f->items.rbegin()->first : 0;
}

std::vector<std::int32_t> ModelDatabase::items(std::string_view suffix) const {
    std::vector<std::int32_t> out;
    if (const File* f = find(suffix))
        for (const auto& entry : f->items) out.push_back(entry.first);
    return out;
}

std::vector<std::string> ModelDatabase::suffixes() const {
    std::vector<std::string> out{".MAS"};
    for (const auto& [s, f] : files_)
        if (s != ".MAS" && !f.items.empty()) out.push_back(s);
    return out;
}

namespace {

// Copies the value in the machine's byte order. The position is not checked, so the caller must
// have sized the buffer for it.
void put(std::vector<std::uint8_t>& bytes, std::int64_t pos, std::uint32_t v) {
    std::memcpy(bytes.data() + pos, &v, 4);
}

} // namespace

std::vector<std::uint8_t> ModelDatabase::file_bytes(std::string_view suffix) const {
    const std::string s = normal_suffix(suffix);
    // Works on a copy, so the items filled in for ".MAS" below go into the file image and never
    // into the database.
    std::map<std::int32_t, std::vector<std::uint32_t>> items;
    if (const File* f = find(s)) items = f->items;
    if (s == ".MAS") {
        // emplace leaves an existing item alone, so items from the description keep their words
        // and the others get just their number.
        for (std::int32_t k = 1; k <= kMasItems; ++k)
            items.emplace(k, std::vector<std::uint32_t>{static_cast<std::uint32_t>(k)});
        // Not run yet, unless the description gives the status word.
        auto& status_item = items[19];
        if (status_item.size() <= 13) {
            status_item.resize(14, 0);
            status_item[13] = static_cast<std::uint32_t>(kStatusNotRun);
        }
    }

    const std::int64_t W = fields(s);
    // The record length is the item's 4 * W bytes rounded up to a multiple of 128: 32 fields give
    // 128 bytes, 174 fields (696 bytes) give 768.
    const std::int64_t R = (4 * W + 127) / 128 * 128;
    const std::int64_t highest = items.empty() ? 0 : items.rbegin()->first;
    const std::int64_t C = capacity(s);
    // The index has one slot per item number up to the capacity, so a higher item would write its
    // slot outside the index. For ".MAS" the items filled in above count too, which makes 70 the
    // least capacity accepted.
    if (C < highest)
        throw ModelError(s + ": capacity " + std::to_string(C) + " is below the highest item " + std::to_string(highest));
    // Records of the field table (8 bytes per field) and of the index (4 bytes per item number),
    // both rounded up. With W = 32 and C = 1008, L is 2 and X is 32, so the first data record is
    // record 35, at byte 4480, after the header in record 0.
    const std::int64_t L = (8 * W + R - 1) / R;
    const std::int64_t X = (4 * C + R - 1) / R;
    const auto in_use = static_cast<std::int64_t>(items.size());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>((1 + L + X + in_use) * R), 0);

    const std::int64_t header[9] = {R, C, W, 0, in_use, 0, 0, 0, highest};
    for (int k = 0; k < 9; ++k) put(bytes, 4 * k, static_cast<std::uint32_t>(header[k]));
    for (std::int64_t f = 0; f < W; ++f) {  // (kind 1, length 4) per field
        put(bytes, R + 8 * f, 1);
        put(bytes, R + 8 * f + 4, 4);
    }
    std::int64_t record = 0;
    for (const auto& [item, words] : items) {
        ++record;
        // Slot item - 1 holds the data record number, and a slot left at 0 means no such item.
        // Items 1 and 5 alone get records 1 and 2, so slot 4 holds 2.
        put(bytes, (1 + L) * R + 4 * (item - 1), static_cast<std::uint32_t>(record));
        const std::int64_t at = (L + X + record) * R;
        for (std::size_t w = 0; w < words.size(); ++w) put(bytes, at + 4 * static_cast<std::int64_t>(w), words[w]);
    }
    return bytes;
}

std::vector<std::filesystem::path> ModelDatabase::write(const std::filesystem::path& problem) const {
    std::vector<std::filesystem::path> written;
    for (const std::string& s : suffixes()) {
        std::filesystem::path path = problem;
        // += appends to the name without a separator and replaces no extension: "a.b" becomes
        // "a.b.NOD".
        path += s;
        // If a later file fails, the files written before it stay on disk.
        write_model_file(path, file_bytes(s));
        written.push_back(path);
    }
    return written;
}

void write_model_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // File errors are turned into ModelError so that callers have one error type to handle.
    try {
        const auto file = common::FileHandle::open(path, common::FileHandle::Mode::create_truncate);
        file.write_at(0, bytes.data(), bytes.size());
    } catch (const common::FileError& e) {
        throw ModelError(std::string("cannot write ") + e.what());
    }
}

} // namespace modelwriter
