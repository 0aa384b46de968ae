/*
 * Compares a record-store file with its nine header words and describes what disagrees. Control
 * runs from check_store_file through the header words and file length, then the index, then the
 * free chain; a later stage relies on the earlier ones having passed, because header values size
 * its buffers and place its reads. IndexCheck notes which item holds which data record, and the
 * free-chain walk uses that table to tell free records from used ones. After a fault, the same
 * checks run again on copies of the header with one word changed, looking for a single word that
 * explains it.
 */
#include "modeldb/store_format.h"

#include <algorithm>
#include <cstdint>

#include "common/le_bytes.h"

namespace modeldb {
namespace {

// Shared opening of the header messages: word 5 with value 3 gives "header word 5 (free records)
// is 3", and the caller appends the rule that is broken.
std::string word_text(int word, std::int64_t value, const std::string& what) {
    return "header word " + std::to_string(word) + " (" + what + ") is " + std::to_string(value);
}

} // namespace

// Must pass before a StoreGeometry is made from R, since the geometry divides by it.
std::optional<std::string> check_record_length(std::int32_t R) {
    if (R < 128 || R > kMaxRecordBytes || R % 128 != 0)
        return word_text(HDR_RECORD_LENGTH, R, "record length") +
               "; a record length is a multiple of 128 from 128 to " + std::to_string(kMaxRecordBytes);
    return std::nullopt;
}

std::string record_item_mismatch(std::int64_t item, std::int64_t record, std::int32_t found) {
    return "item " + std::to_string(item) + ": the index gives it data record " + std::to_string(record) +
           ", whose word 0 holds item number " + std::to_string(found) +
           "; a record holds the number of the item the index gives it";
}

// Blanks and zero bytes come off the end in any mix; those inside the suffix stay.
std::string trimmed_suffix(std::string_view suffix) {
    while (!suffix.empty() && (suffix.back() == ' ' || suffix.back() == '\0')) suffix.remove_suffix(1);
    return std::string(suffix);
}

// The length is tested first, so a short file gives a description and leaves h unchanged.
std::optional<std::string> read_header(const common::FileHandle& file, HeaderWords& h) {
    const std::uint64_t size = file.size();
    if (size < kHeaderBytes) return "the file holds " + std::to_string(size) + " bytes, too few for a header";
    std::uint8_t hb[kHeaderBytes];
    file.read_at(0, hb, kHeaderBytes);
    for (std::size_t w = 0; w < h.size(); ++w) h[w] = common::get_i32(hb + 4 * w);
    return std::nullopt;
}

// Words that others depend on are tested first: record length, fields, capacity, then the counts,
// then the file length. With full_index false, the in-use, free and free-chain head words are not
// looked at and the file may be longer than needed.
std::optional<std::string> check_header(const HeaderWords& h, std::uint64_t file_size, bool full_index,
                                        std::int64_t index_words) {
    if (auto bad = check_record_length(h[HDR_RECORD_LENGTH])) return bad;
    const std::int64_t R = h[HDR_RECORD_LENGTH];
    const std::int64_t C = h[HDR_CAPACITY];
    const std::int64_t W = h[HDR_FIELDS];
    // The W words must fit in one record: R = 128 allows at most 32 fields.
    const std::int64_t max_w = std::min<std::int64_t>(kMaxFields, R / 4);
    if (W < 1 || W > max_w)
        return word_text(HDR_FIELDS, W, "fields per item") + "; with record length " + std::to_string(R) +
               " it must lie in 1.." + std::to_string(max_w);
    // Fitting is not enough, as R must be the smallest multiple of 128 that holds W words. With R
    // = 256, W = 32 needs only 128 bytes and is refused, while W = 33 needs 132, rounds up to 256
    // and passes.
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
        // in_use already lies in 0..C, so the limit C - in_use in the message cannot be negative.
        if (free < 0 || in_use + free > C)
            return word_text(HDR_FREE, free, "free records") + "; with " + std::to_string(in_use) +
                   " records in use it must lie in 0.." + std::to_string(C - in_use);
        if (head < 0 || head > in_use + free)
            return word_text(HDR_FREE_HEAD, head, "free-chain head") + "; it must lie in 0.." +
                   std::to_string(in_use + free);
        // A head of 0 means an empty chain, so the count and the head must be zero together.
        if ((free == 0) != (head == 0))
            return word_text(HDR_FREE_HEAD, head, "free-chain head") + " while header word 5 (free records) is " +
                   std::to_string(free);
    }
    const StoreGeometry g = StoreGeometry::make(R, C, W);
    // For R = 128, W = 32 and C = 100 the field table takes 2 records and the index starts at byte
    // 384. Ten index words then need 424 bytes, while the full index takes 4 records and ends at
    // byte 896.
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

// One slot more than there are records lets record numbers from 1 index holder_ directly; slot 0
// stays unused. Holding the sum at 0 or above keeps the size valid for negative counts.
IndexCheck::IndexCheck(const HeaderWords& h)
    : h_(h), records_(std::max<std::int64_t>(0, std::int64_t{h[HDR_IN_USE]} + h[HDR_FREE])),
      holder_(static_cast<std::size_t>(records_ + 1), 0) {}

// Items must come in ascending order from 1: the last present item is taken as the highest, and a
// holder of 0 means that the record is still unclaimed.
std::optional<std::string> IndexCheck::add(std::int64_t item, std::int32_t record) {
    if (record == 0) return std::nullopt;
    const std::string it = "item " + std::to_string(item);
    // Has to precede the use of record as an index into holder_.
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

// Call after the last add. As add lets no two items share a record, a matching count leaves
// exactly header word 5 records without a holder, which check_free_chain builds on.
std::optional<std::string> IndexCheck::finish() const {
    if (highest_ != h_[HDR_HIGHEST])
        return word_text(HDR_HIGHEST, h_[HDR_HIGHEST], "highest item") + ", but the highest item in the index is " +
               std::to_string(highest_);
    if (present_ != h_[HDR_IN_USE])
        return word_text(HDR_IN_USE, h_[HDR_IN_USE], "records in use") + ", but the index holds " +
               std::to_string(present_) + " items";
    return std::nullopt;
}

// Expects a header that passed check_header and holders from a finished IndexCheck. The chain must
// then consist of as many different unheld records as the index left over, so a data record is
// either held by an item or on the chain.
std::optional<std::string> check_free_chain(const common::FileHandle& file, const HeaderWords& h,
                                            const std::vector<std::int32_t>& holders) {
    const StoreGeometry g = StoreGeometry::make(h[HDR_RECORD_LENGTH], h[HDR_CAPACITY], h[HDR_FIELDS]);
    const std::int64_t free = h[HDR_FREE], records = static_cast<std::int64_t>(holders.size()) - 1;
    std::vector<bool> met(holders.size(), false);
    // from stays 0 while r still comes from the header; later it is the record whose link gave r,
    // so that a message can name the bad link.
    std::int64_t r = h[HDR_FREE_HEAD], from = 0;
    for (std::int64_t k = 0; k < free; ++k) {
        const std::string link = from == 0 ? word_text(HDR_FREE_HEAD, r, "free-chain head")
                                           : "free record " + std::to_string(from) + " links to record " +
                                                 std::to_string(r);
        // Zero and out-of-range values are turned away first, because r then indexes holders and
        // met and gives a file position.
        if (r == 0)
            return link + ", which ends the free chain after " + std::to_string(k) +
                   " records, while header word 5 (free records) is " + std::to_string(free);
        if (r < 0 || r > records)
            return link + ", beyond the " + std::to_string(records) + " records header words 4 and 5 count";
        if (holders[static_cast<std::size_t>(r)] != 0)
            return link + ", but that record holds item " + std::to_string(holders[static_cast<std::size_t>(r)]);
        // Catches loops: with three free records and links from 3 to 5 and back to 3, the third
        // step meets record 3 again.
        if (met[static_cast<std::size_t>(r)]) return link + ", which the free chain has passed before";
        met[static_cast<std::size_t>(r)] = true;
        std::uint8_t next[4];
        file.read_at(static_cast<std::uint64_t>(g.data_record_pos(r)), next, 4);
        from = r;
        r = common::get_i32(next);
    }
    // The link of the last counted record must be 0; anything else means that the chain runs on
    // past the count.
    if (free > 0 && r != 0)
        return "free record " + std::to_string(from) + " links to record " + std::to_string(r) +
               ", past the last of the " + std::to_string(free) + " free records header word 5 counts";
    return std::nullopt;
}

namespace {

// Reads the first C index words of a file (C = header word 1) in pieces and
// hands each to `take(item, record)`, which stops the walk by returning a
// description.
template <class Take>
std::optional<std::string> walk_index(const common::FileHandle& file, const StoreGeometry& g, Take&& take) {
    // Pieces of 65536 words, or 256 KiB. With C = 100000 the first read covers items 1 to 65536
    // and the second the remaining 34464.
    constexpr std::int64_t kChunk = 1 << 16;
    std::vector<std::uint8_t> words(4 * static_cast<std::size_t>(std::min(kChunk, std::max<std::int64_t>(g.C, 1))));
    for (std::int64_t first = 1; first <= g.C; first += kChunk) {
        const std::int64_t n = std::min(kChunk, g.C - first + 1);
        file.read_at(static_cast<std::uint64_t>(g.index_slot_pos(first)), words.data(), static_cast<std::size_t>(4 * n));
        for (std::int64_t k = 0; k < n; ++k)
            if (auto bad = take(first + k, common::get_i32(words.data() + 4 * k))) return bad;
    }
    return std::nullopt;
}

// The file against the header as it stands: the first fault found.
std::optional<std::string> first_fault(const common::FileHandle& file, const HeaderWords& h, std::uint64_t size,
                                       std::vector<std::int32_t>* index) {
    // Must come first, as the geometry and the vector sizes below assume sound words. A fault here
    // returns with index untouched, so callers must go by the result and not by an empty vector.
    if (auto bad = check_header(h, size, true)) return bad;
    const StoreGeometry g = StoreGeometry::make(h[HDR_RECORD_LENGTH], h[HDR_CAPACITY], h[HDR_FIELDS]);
    IndexCheck check(h);
    if (index) index->assign(static_cast<std::size_t>(g.C), 0);
    // One pass both copies the index words and checks them; item b goes to slot b - 1.
    auto bad = walk_index(file, g, [&](std::int64_t item, std::int32_t record) {
        if (index) (*index)[static_cast<std::size_t>(item - 1)] = record;
        return check.add(item, record);
    });
    if (!bad) bad = check.finish();
    if (!bad) bad = check_free_chain(file, h, check.holders());
    // The walk may have stopped partway, so a faulty index is emptied instead of handed back.
    if (bad && index) index->clear();
    return bad;
}

// Fields the field table declares: the pairs (1, 4) from byte R on, up to
// the first other pair.
std::int64_t declared_fields(const common::FileHandle& file, std::int64_t R) {
    std::vector<std::uint8_t> table(static_cast<std::size_t>(8 * kMaxFields));
    // The file may end inside the table, so a short read is accepted and only pairs lying wholly
    // within the bytes read are counted.
    const std::size_t got = file.read_some_at(static_cast<std::uint64_t>(R), table.data(), table.size());
    std::int64_t n = 0;
    while (8 * static_cast<std::size_t>(n + 1) <= got && common::get_i32(table.data() + 8 * n) == 1 &&
           common::get_i32(table.data() + 8 * n + 4) == 4)
        ++n;
    return n;
}

// The one header word whose value, set to what the rest of the file gives,
// makes the file whole: its description, or nothing when no single word
// does. Only the file's layout is trusted: its record length and fields
// (each giving the other), its length, its field table, its index and its
// free chain.
std::optional<std::string> wrong_header_word(const common::FileHandle& file, const HeaderWords& h,
                                             std::uint64_t size) {
    // Tries a value in a copy of the header and repeats the whole check, leaving h and the
    // caller's index alone. The present value is refused at once, since the file has already
    // failed with it.
    const auto fits = [&](int word, std::int64_t value) {
        if (value == h[static_cast<std::size_t>(word)] || value < 0 || value > INT32_MAX) return false;
        HeaderWords t = h;
        t[static_cast<std::size_t>(word)] = static_cast<std::int32_t>(value);
        return !first_fault(file, t, size, nullptr).has_value();
    };
    const auto named = [&](int word, const std::string& what, const std::string& gives) {
        return word_text(word, h[static_cast<std::size_t>(word)], what) + ", but " + gives;
    };
    const std::int64_t R = h[HDR_RECORD_LENGTH], C = h[HDR_CAPACITY], W = h[HDR_FIELDS];
    const std::int64_t in_use = h[HDR_IN_USE], free = h[HDR_FREE];
    // Tried first because the positions used for the other words depend on the record length. The
    // candidate comes from W alone, as R itself may be unusable.
    if (W >= 1 && W <= kMaxFields && fits(HDR_RECORD_LENGTH, record_length_for(W)))
        return named(HDR_RECORD_LENGTH, "record length",
                     "the " + std::to_string(W) + " fields of header word 2 and the file's length give records of " +
                         std::to_string(record_length_for(W)) + " bytes");
    // The steps below divide by R and use it as a file position.
    if (check_record_length(h[HDR_RECORD_LENGTH])) return std::nullopt;
    // The field table is found through R alone, so W may still be wrong here.
    if (const std::int64_t n = declared_fields(file, R); n > 0 && fits(HDR_FIELDS, n))
        return named(HDR_FIELDS, "fields per item", "the file's field table declares " + std::to_string(n) + " fields");
    // The remaining trials leave R and W as they are, so none could pass if these two disagree.
    if (W < 1 || W > kMaxFields || record_length_for(W) != R) return std::nullopt;
    // A negative capacity counts as 0 so that the geometry can be built; the capacity trial may
    // still replace it.
    const StoreGeometry g = StoreGeometry::make(R, std::max<std::int64_t>(C, 0), W);
    // Records after the field table, by the file's length.
    const std::int64_t records = size % static_cast<std::uint64_t>(R) == 0
                                     ? static_cast<std::int64_t>(size) / R - 1 - g.L
                                     : -1;
    // What is not data must be index: 14 records less 7 in use and 3 free leave X = 4.
    if (const std::int64_t X = records - in_use - free; records >= 0 && in_use >= 0 && free >= 0 && X >= 0) {
        // At R = 128 a record holds 32 index words, so X = 4 means a capacity of 97 to 128, with
        // the lower end raised to the highest item if that is larger.
        const std::int64_t hi = X * R / 4, lo = std::max<std::int64_t>(X > 0 ? (X - 1) * R / 4 + 1 : 0, h[HDR_HIGHEST]);
        // Capacities in this range give the same layout, so only the top one is tried; it takes in
        // the index up to its last word.
        if (fits(HDR_CAPACITY, hi))
            return named(HDR_CAPACITY, "capacity",
                         "the file's length and header words 4 and 5 leave " + std::to_string(X) +
                             (X == 1 ? " index record" : " index records") + ", for a capacity of " +
                             std::to_string(lo) + ".." + std::to_string(hi));
    }
    // The walk below reads C index words, which must be in the file.
    if (C < 0 || size < static_cast<std::uint64_t>(g.index_end())) return std::nullopt;
    // What the index holds.
    std::int64_t present = 0, highest = 0;
    std::vector<bool> held;
    // The callback returns no fault, so the walk goes on past bad words to the last item.
    walk_index(file, g, [&](std::int64_t item, std::int32_t record) -> std::optional<std::string> {
        if (record == 0) return std::nullopt;
        ++present;
        highest = item;
        const auto r = static_cast<std::size_t>(record);
        // Only record numbers that the file's length has room for are noted, so a wild index word
        // cannot make held grow without bound.
        if (record > 0 && record <= std::max<std::int64_t>(records - g.X, 0)) {
            if (held.size() <= r) held.resize(r + 1, false);
            held[r] = true;
        }
        return std::nullopt;
    });
    if (fits(HDR_IN_USE, present))
        return named(HDR_IN_USE, "records in use", "the index holds " + std::to_string(present) + " items");
    if (fits(HDR_HIGHEST, highest))
        return named(HDR_HIGHEST, "highest item", "the highest item in the index is " + std::to_string(highest));
    // In the example, 14 records less 4 of index and 7 in use leave 3 free. fits refuses a
    // negative remainder.
    if (const std::int64_t left = records - g.X - in_use; records >= 0 && fits(HDR_FREE, left))
        return named(HDR_FREE, "free records",
                     "the file's length leaves " + std::to_string(left) +
                         (left == 1 ? " data record" : " data records") + " beside the " + std::to_string(in_use) +
                         " in use");
    if (free == 0 && fits(HDR_FREE_HEAD, 0))
        return named(HDR_FREE_HEAD, "free-chain head", "header word 5 counts no free record");
    // The free chain starts at one of the records no item holds.
    int tried = 0;
    // A candidate costs a full check with its file reads, so at most 64 unheld records are tried.
    // Records past the end of held are unheld, as it reaches only to the highest one noted.
    for (std::int64_t r = 1; free > 0 && r <= in_use + free && tried < 64; ++r) {
        if (static_cast<std::size_t>(r) < held.size() && held[static_cast<std::size_t>(r)]) continue;
        ++tried;
        if (fits(HDR_FREE_HEAD, r))
            return named(HDR_FREE_HEAD, "free-chain head", "the free chain starts at record " + std::to_string(r));
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> check_store_file(const common::FileHandle& file, const HeaderWords& h,
                                            std::vector<std::int32_t>* index) {
    const std::uint64_t size = file.size();
    auto bad = first_fault(file, h, size, index);
    if (!bad) return std::nullopt;
    // A single wrong word takes the place of the first fault, which may be just its consequence: a
    // bad capacity can first show up as a wrong file length.
    if (auto word = wrong_header_word(file, h, size)) return word;
    return bad;
}

// With R = 128, W = 32 and C = 100, 7 records in use and 3 free give 896 + 10 * 128 = 2176 bytes.
std::int64_t expected_file_size(const HeaderWords& h) {
    const StoreGeometry g = StoreGeometry::make(h[HDR_RECORD_LENGTH], h[HDR_CAPACITY], h[HDR_FIELDS]);
    return g.index_end() + (std::int64_t{h[HDR_IN_USE]} + h[HDR_FREE]) * g.R;
}

} // namespace modeldb
