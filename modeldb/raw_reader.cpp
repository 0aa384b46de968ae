#include "modeldb/raw_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "common/le_bytes.h"
#include "common/path_text.h"
#include "modeldb/record_store.h"
#include "modeldb/store_internal.h"

namespace modeldb {
namespace {

[[noreturn]] void stop(RawReader& r, const std::string& text) {
    const std::string path = r.path.string();
    r.close();
    detail::report_and_stop(detail::file_message(path, text));
}

void check_reach(RawReader& r, std::int64_t pos, std::int64_t n) {
    if (pos + n > detail::position_limit())
        stop(r, "byte position " + std::to_string(pos) +
                    " lies beyond 2 GiB, which this program's 32-bit file positions cannot reach");
}

// Reads up to n bytes at pos (fewer only at the end of the file) through
// the reader's read-ahead window, so that the items of a file read one by
// one cost a read of the file per window rather than per item.
std::size_t read_ahead(RawReader& r, std::int64_t pos, void* buffer, std::size_t n) {
    constexpr std::size_t WINDOW = std::size_t{256} << 10;
    if (n > WINDOW) return r.file.read_some_at(static_cast<std::uint64_t>(pos), buffer, n);
    const auto end = [&] { return r.window_pos + static_cast<std::int64_t>(r.window.size()); };
    if (pos < r.window_pos || pos + static_cast<std::int64_t>(n) > end()) {
        r.window.resize(WINDOW);
        r.window.resize(r.file.read_some_at(static_cast<std::uint64_t>(pos), r.window.data(), WINDOW));
        r.window_pos = pos;
    }
    const auto got = static_cast<std::size_t>(std::clamp<std::int64_t>(end() - pos, 0, static_cast<std::int64_t>(n)));
    std::memcpy(buffer, r.window.data() + (pos - r.window_pos), got);
    return got;
}

} // namespace

void RawReader::close() {
    file.close();
    index = {};
    window = {};
    window_pos = 0;
}

std::int32_t DBF_RAW_OPEN(RawReader& r, std::string_view suffix) {
    r.close();
    r.header = {};
    r.X = r.L = 0;
    const std::string name = trimmed_suffix(suffix);
    detail::flush_table_of(name);
    r.path = common::resolve_any_case(store_file_name(name));
    try {
        r.file = common::FileHandle::open(r.path, common::FileHandle::Mode::read);
    } catch (const common::FileError&) {
        return 0;
    }
    try {
        if (auto bad = read_header(r.file, r.header)) stop(r, *bad);
        // The whole file against its header first: a file cut short or
        // shifted by bytes inserted or removed is refused, also when its
        // header now says it holds no item, and so is a header that counts
        // fewer items, or a lower highest item, than the index holds (the
        // readers would not see the items beyond).
        std::optional<std::string> bad;
        try {
            bad = check_store_file(r.file, r.header, &r.index);
        } catch (const std::bad_alloc&) {
            stop(r, "no memory for the index of " + std::to_string(r.header[HDR_CAPACITY]) + " items (header word 1)");
        }
        if (bad) stop(r, *bad);
        const auto g = StoreGeometry::make(r.header[HDR_RECORD_LENGTH], r.header[HDR_CAPACITY],
                                           r.header[HDR_FIELDS]);
        // Files of more than 16 fields, the model files, have two field-table
        // records; the layout rule covers the others as well.
        r.L = g.L;
        r.X = g.X;
        check_reach(r, g.index_slot_pos(1), 4 * g.C);
        const std::int64_t highest = r.header[HDR_HIGHEST];
        if (highest <= 0) {
            r.close();
            return 0;
        }
        r.index.resize(static_cast<std::size_t>(highest));
        r.index.shrink_to_fit();
    } catch (const common::FileError& e) {
        r.close();
        detail::report_and_stop(std::string("Model database file ") + e.what());
    }
    return 1;
}

std::int32_t DBF_RAW_READ(const std::int32_t& slot, void* buffer, const std::int32_t& bytes, RawReader& r) {
    if (!r.file.is_open()) return 0;
    const std::int64_t highest = static_cast<std::int64_t>(r.index.size());
    const std::string item = "item " + std::to_string(std::int64_t{slot} + 1);
    if (slot < 0 || slot >= highest) {
        detail::report(detail::file_message(r.path.string(), item + " is outside the items 1.." +
                                                                 std::to_string(highest) +
                                                                 " read directly; the read is refused"),
                       false);
        return 0;
    }
    if (bytes < 0 || (bytes > 0 && !buffer)) {
        const std::string what = bytes < 0 ? "a byte count of " + std::to_string(bytes)
                                           : std::to_string(bytes) + " bytes into no buffer";
        detail::report(detail::file_message(r.path.string(), item + ": " + what + "; the read is refused"), false);
        return 0;
    }
    const std::int64_t rec = r.index[static_cast<std::size_t>(slot)];
    if (rec == 0) return 0;
    const std::int64_t R = r.header[HDR_RECORD_LENGTH];
    const std::int64_t records = std::int64_t{r.header[HDR_IN_USE]} + r.header[HDR_FREE];
    if (rec < 0 || rec > records)
        stop(r, "the index gives item " + std::to_string(std::int64_t{slot} + 1) + " data record " +
                    std::to_string(rec) + ", beyond the " + std::to_string(records) +
                    " records header words 4 and 5 count");
    const std::int64_t pos = (r.L + r.X + rec) * R;
    check_reach(r, pos, bytes);
    std::size_t got = 0;
    try {
        got = read_ahead(r, pos, buffer, static_cast<std::size_t>(bytes));
    } catch (const common::FileError& e) {
        r.close();
        detail::report_and_stop(std::string("Model database file ") + e.what());
    }
    // The item's own record must be there in full (else the file changed
    // since it was opened); a read longer than a record may run past the last
    // one, and those bytes read as zeros.
    const auto own = static_cast<std::size_t>(std::min<std::int64_t>(bytes, R));
    if (got < own)
        stop(r, "data record " + std::to_string(rec) + " of item " + std::to_string(std::int64_t{slot} + 1) +
                    " is cut short: " + std::to_string(got) + " of its " + std::to_string(own) + " bytes are there");
    std::memset(static_cast<std::uint8_t*>(buffer) + got, 0, static_cast<std::size_t>(bytes) - got);
    // Word 0 of a present item's record holds its own number: a record the
    // index gives to another item (a damaged index slot, two slots swapped)
    // or a damaged word 0 is refused, never read as another item's data.
    if (bytes >= 4) {
        const std::int32_t own = common::get_i32(static_cast<const std::uint8_t*>(buffer));
        if (own != std::int64_t{slot} + 1)
            stop(r, record_item_mismatch(std::int64_t{slot} + 1, rec, own));
    }
    return 1;
}

} // namespace modeldb
