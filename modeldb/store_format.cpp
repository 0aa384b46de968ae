#include "modeldb/store_format.h"

#include <algorithm>

#include "common/le_bytes.h"

namespace modeldb {
namespace {

std::string word_text(int word, std::int64_t value, const std::string& what) {
    return "header word " + std::to_string(word) + " (" + what + ") is " + std::to_string(value);
}

} // namespace

std::optional<std::string> check_record_length(std::int32_t R) {
    if (R < 128 || R > kMaxRecordBytes || R % 128 != 0)
        return word_text(HDR_RECORD_LENGTH, R, "record length") +
               "; a record length is a multiple of 128 from 128 to " + std::to_string(kMaxRecordBytes);
    return std::nullopt;
}

std::string trimmed_suffix(std::string_view suffix) {
    while (!suffix.empty() && (suffix.back() == ' ' || suffix.back() == '\0')) suffix.remove_suffix(1);
    return std::string(suffix);
}

std::optional<std::string> read_header(const common::FileHandle& file, HeaderWords& h) {
    const std::uint64_t size = file.size();
    if (size < kHeaderBytes) return "the file holds " + std::to_string(size) + " bytes, too few for a header";
    std::uint8_t hb[kHeaderBytes];
    file.read_at(0, hb, kHeaderBytes);
    for (std::size_t w = 0; w < h.size(); ++w) h[w] = common::get_i32(hb + 4 * w);
    return std::nullopt;
}

std::optional<std::string> check_header(const HeaderWords& h, std::uint64_t file_size, bool full_index,
                                        std::int64_t index_words) {
    if (auto bad = check_record_length(h[HDR_RECORD_LENGTH])) return bad;
    const std::int64_t R = h[HDR_RECORD_LENGTH];
    const std::int64_t C = h[HDR_CAPACITY];
    const std::int64_t W = h[HDR_FIELDS];
    const std::int64_t max_w = std::min<std::int64_t>(kMaxFields, R / 4);
    if (W < 1 || W > max_w)
        return word_text(HDR_FIELDS, W, "fields per item") + "; with record length " + std::to_string(R) +
               " it must lie in 1.." + std::to_string(max_w);
    if (record_length_for(W) != R)
        return word_text(HDR_FIELDS, W, "fields per item") + ", which gives records of " +
               std::to_string(record_length_for(W)) + " bytes, but header word 0 (record length) is " +
               std::to_string(R);
    if (C < 0) return word_text(HDR_CAPACITY, C, "capacity") + "; it must not be negative";
    const std::int64_t highest = h[HDR_HIGHEST];
    if (highest < 0 || highest > C)
        return word_text(HDR_HIGHEST, highest, "highest item") + "; it must lie in 0.." + std::to_string(C);
    if (full_index) {
        const std::int64_t in_use = h[HDR_IN_USE], free = h[HDR_FREE], head = h[HDR_FREE_HEAD];
        if (in_use < 0 || in_use > C)
            return word_text(HDR_IN_USE, in_use, "records in use") + "; it must lie in 0.." + std::to_string(C);
        if (free < 0 || in_use + free > C)
            return word_text(HDR_FREE, free, "free records") + "; with " + std::to_string(in_use) +
                   " records in use it must lie in 0.." + std::to_string(C - in_use);
        if (head < 0 || head > in_use + free)
            return word_text(HDR_FREE_HEAD, head, "free-chain head") + "; it must lie in 0.." +
                   std::to_string(in_use + free);
        if ((free == 0) != (head == 0))
            return word_text(HDR_FREE_HEAD, head, "free-chain head") + " while header word 5 (free records) is " +
                   std::to_string(free);
    }
    const StoreGeometry g = StoreGeometry::make(R, C, W);
    const std::int64_t needed =
        full_index ? g.index_end() : (g.L + 1) * R + 4 * std::clamp<std::int64_t>(index_words, 0, C);
    if (file_size < static_cast<std::uint64_t>(needed))
        return "the file holds " + std::to_string(file_size) + " bytes, too few for the index of capacity " +
               std::to_string(C) + " (header word 1), which ends at byte " + std::to_string(needed);
    if (full_index) {
        const std::int64_t expected = expected_file_size(h);
        if (file_size != static_cast<std::uint64_t>(expected)) {
            const std::int64_t records = std::int64_t{h[HDR_IN_USE]} + h[HDR_FREE];
            return "the file holds " + std::to_string(file_size) + " bytes where its header (record length " +
                   std::to_string(R) + ", capacity " + std::to_string(C) + ", " + std::to_string(W) + " fields, " +
                   std::to_string(records) + " data records in use or free) gives " + std::to_string(expected) +
                   (file_size < static_cast<std::uint64_t>(expected)
                        ? ": the file was cut short or bytes are missing"
                        : ": bytes were added to the file");
        }
    }
    return std::nullopt;
}

IndexCheck::IndexCheck(const HeaderWords& h)
    : h_(h), records_(std::max<std::int64_t>(0, std::int64_t{h[HDR_IN_USE]} + h[HDR_FREE])),
      holder_(static_cast<std::size_t>(records_ + 1), 0) {}

std::optional<std::string> IndexCheck::add(std::int64_t item, std::int32_t record) {
    if (record == 0) return std::nullopt;
    const std::string it = "item " + std::to_string(item);
    if (record < 0 || record > records_)
        return "the index gives " + it + " data record " + std::to_string(record) + ", beyond the " +
               std::to_string(records_) + " records header words 4 and 5 count";
    auto& holder = holder_[static_cast<std::size_t>(record)];
    if (holder != 0)
        return "the index gives items " + std::to_string(holder) + " and " + std::to_string(item) +
               " the same data record " + std::to_string(record);
    holder = static_cast<std::int32_t>(item);
    ++present_;
    highest_ = item;
    return std::nullopt;
}

std::optional<std::string> IndexCheck::finish() const {
    if (highest_ != h_[HDR_HIGHEST])
        return word_text(HDR_HIGHEST, h_[HDR_HIGHEST], "highest item") + ", but the highest item in the index is " +
               std::to_string(highest_);
    if (present_ != h_[HDR_IN_USE])
        return word_text(HDR_IN_USE, h_[HDR_IN_USE], "records in use") + ", but the index holds " +
               std::to_string(present_) + " items";
    return std::nullopt;
}

std::optional<std::string> check_free_chain(const common::FileHandle& file, const HeaderWords& h,
                                            const std::vector<std::int32_t>& holders) {
    const StoreGeometry g = StoreGeometry::make(h[HDR_RECORD_LENGTH], h[HDR_CAPACITY], h[HDR_FIELDS]);
    const std::int64_t free = h[HDR_FREE], records = static_cast<std::int64_t>(holders.size()) - 1;
    std::vector<bool> met(holders.size(), false);
    std::int64_t r = h[HDR_FREE_HEAD], from = 0;
    for (std::int64_t k = 0; k < free; ++k) {
        const std::string link = from == 0 ? word_text(HDR_FREE_HEAD, r, "free-chain head")
                                           : "free record " + std::to_string(from) + " links to record " +
                                                 std::to_string(r);
        if (r == 0)
            return link + ", which ends the free chain after " + std::to_string(k) +
                   " records, while header word 5 (free records) is " + std::to_string(free);
        if (r < 0 || r > records)
            return link + ", beyond the " + std::to_string(records) + " records header words 4 and 5 count";
        if (holders[static_cast<std::size_t>(r)] != 0)
            return link + ", but that record holds item " + std::to_string(holders[static_cast<std::size_t>(r)]);
        if (met[static_cast<std::size_t>(r)]) return link + ", which the free chain has passed before";
        met[static_cast<std::size_t>(r)] = true;
        std::uint8_t next[4];
        file.read_at(static_cast<std::uint64_t>(g.data_record_pos(r)), next, 4);
        from = r;
        r = common::get_i32(next);
    }
    if (free > 0 && r != 0)
        return "free record " + std::to_string(from) + " links to record " + std::to_string(r) +
               ", past the last of the " + std::to_string(free) + " free records header word 5 counts";
    return std::nullopt;
}

std::optional<std::string> check_index_and_free_chain(const common::FileHandle& file, const HeaderWords& h) {
    const StoreGeometry g = StoreGeometry::make(h[HDR_RECORD_LENGTH], h[HDR_CAPACITY], h[HDR_FIELDS]);
    IndexCheck check(h);
    constexpr std::int64_t kChunk = 1 << 16;
    std::vector<std::uint8_t> words(4 * static_cast<std::size_t>(std::min(kChunk, std::max<std::int64_t>(g.C, 1))));
    for (std::int64_t first = 1; first <= g.C; first += kChunk) {
        const std::int64_t n = std::min(kChunk, g.C - first + 1);
        file.read_at(static_cast<std::uint64_t>(g.index_slot_pos(first)), words.data(), static_cast<std::size_t>(4 * n));
        for (std::int64_t k = 0; k < n; ++k)
            if (auto bad = check.add(first + k, common::get_i32(words.data() + 4 * k))) return bad;
    }
    if (auto bad = check.finish()) return bad;
    return check_free_chain(file, h, check.holders());
}

std::int64_t expected_file_size(const HeaderWords& h) {
    const StoreGeometry g = StoreGeometry::make(h[HDR_RECORD_LENGTH], h[HDR_CAPACITY], h[HDR_FIELDS]);
    return g.index_end() + (std::int64_t{h[HDR_IN_USE]} + h[HDR_FREE]) * g.R;
}

} // namespace modeldb
