#include "modeldb/record_store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>
#include <sys/stat.h>

#include "common/binary_files.h"
#include "common/file_units.h"
#include "common/path_text.h"
#include "common/le_bytes.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"
#include "modeldb/store_format.h"
#include "modeldb/store_internal.h"

namespace modeldb {
namespace {

using detail::StoreFault;

constexpr int kMaxTables = 100;
// Refused accesses reported per table before the rest are counted silently.
constexpr int kReportedRefusals = 5;

struct Table {
    std::string suffix;  // empty: the table is unused
    bool open = false;
    // Opened for reading; reopened for writing at the first write, so that
    // a model file that is only read may be reached through a link or be
    // write-protected, while nothing is ever written through a link.
    mutable common::FileHandle file;
    mutable bool writable = false;
    std::string name;  // the file's path, for messages
    StoreGeometry g;
    HeaderWords header{};
    bool has_index = false;
    std::vector<std::int32_t> index;
    bool has_page = false;
    std::vector<std::uint8_t> page;
    std::int32_t cached_item = 0;    // 0 = nothing cached
    std::int64_t cached_record = 0;
    bool page_changed = false;       // the page differs from its record on disk
    // Something was written to the file since it was opened; a table that
    // was only read is closed without writing, so its file stays as it was.
    mutable bool written = false;
    int refusals = 0;
};

struct Store {
    std::timed_mutex mutex;
    std::atomic<Flavour> flavour{Flavour::solver};
    ReportHook report;
    FileNamer namer;
    std::array<std::int32_t, kMaxTables + 1> reg_capacity{};
    std::array<std::int32_t, kMaxTables + 1> reg_fields{};
    std::int64_t largest_capacity = 0;
    int count = 0;
    std::vector<Table> tables;  // [1..count]
    std::int64_t page_pool_used = 0;   // bytes
    std::int64_t index_pool_used = 0;  // words
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kMaxRecordBytes);
    std::vector<std::string> pending;  // messages to report once the lock is released
    int stray_refusals = 0;
    bool finished = false;  // closed by the exit handler: later calls do nothing
    bool exit_handler = false;
};

Store& store() {
    // Deliberately never destroyed: a worker thread may still call the store
    // while the process exits, after the exit handler has closed every table.
    static Store* const instance = new Store();
    return *instance;
}

// ---- Messages ----------------------------------------------------------------

// A message that ends the run goes to the text box (stop icon); a refused
// access, after which the run goes on, is a diagnostic line.
void default_report(const std::string& text, bool ends_run) {
    const auto& hooks = common::run_hooks();
    if (ends_run && hooks.text_box)
        hooks.text_box(text, 2);
    else if (!ends_run && hooks.diagnostic)
        hooks.diagnostic(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

[[noreturn]] void fault(const Table& t, const std::string& text) {
    throw StoreFault(detail::file_message(t.name, text));
}

void refuse(Store& s, Table& t, const std::string& text) {
    ++t.refusals;
    if (t.refusals <= kReportedRefusals)
        s.pending.push_back(detail::file_message(t.name, text + "; the access is refused"));
    else if (t.refusals == kReportedRefusals + 1)
        s.pending.push_back(detail::file_message(t.name, "further refused accesses are not reported"));
}

void refuse_table_number(Store& s, std::int32_t table) {
    ++s.stray_refusals;
    if (s.stray_refusals <= kReportedRefusals)
        s.pending.push_back("Record store table " + std::to_string(table) + " is not registered (tables 1.." +
                            std::to_string(s.count) + "); the access is refused");
    else if (s.stray_refusals == kReportedRefusals + 1)
        s.pending.push_back("Record store: further accesses to unregistered tables are not reported");
}

// Runs one operation under the store's lock. Messages collected meanwhile are
// reported after the lock is released; a fault is reported and ends the run.
template <class F>
auto guarded(F&& body) -> decltype(body(store())) {
    using Result = decltype(body(store()));
    Store& s = store();
    std::vector<std::string> notes;
    std::optional<std::string> failure;
    std::conditional_t<std::is_void_v<Result>, int, Result> result{};
    {
        std::unique_lock lock(s.mutex);
        if (s.finished) {
            if constexpr (std::is_void_v<Result>) return;
            else return result;
        }
        try {
            if constexpr (std::is_void_v<Result>)
                body(s);
            else
                result = body(s);
        } catch (const StoreFault& e) {
            failure = e.what();
        } catch (const common::FileError& e) {
            failure = std::string("Model database file ") + e.what();
        } catch (const std::bad_alloc&) {
            failure = "Record store: not enough memory for a table's index or record";
        }
        notes.swap(s.pending);
    }
    for (const auto& note : notes) detail::report(note, false);
    if (failure) detail::report_and_stop(*failure);
    if constexpr (!std::is_void_v<Result>) return result;
}

// ---- File access -------------------------------------------------------------

std::filesystem::path name_for(const Store& s, std::string_view suffix) {
    if (s.namer) return s.namer(suffix);
    return common::ProblemFileName(suffix);
}

// The file with this name, also when only the case of its name differs.
std::optional<std::filesystem::path> existing_file(const std::filesystem::path& name) {
    return common::find_any_case(name);
}

void check_reach(const Table& t, std::int64_t pos, std::int64_t n) {
    if (pos + n > detail::position_limit())
        fault(t, "byte position " + std::to_string(pos) +
                     " lies beyond 2 GiB, which this program's 32-bit file positions cannot reach");
}

void read_at(const Table& t, std::int64_t pos, void* dst, std::int64_t n) {
    check_reach(t, pos, n);
    t.file.read_at(static_cast<std::uint64_t>(pos), dst, static_cast<std::size_t>(n));
}

// Reopens a table's file for writing: the same file, never through a link.
void make_writable(const Table& t) {
    common::FileHandle w = common::FileHandle::open(t.name, common::FileHandle::Mode::update);
    struct stat a {}, b {};
    if (::fstat(t.file.fd(), &a) != 0 || ::fstat(w.fd(), &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        fault(t, "the file was replaced while the table was open");
    t.file = std::move(w);
    t.writable = true;
}

void write_at(const Table& t, std::int64_t pos, const void* src, std::int64_t n) {
    check_reach(t, pos, n);
    if (!t.writable) make_writable(t);
    t.written = true;
    t.file.write_at(static_cast<std::uint64_t>(pos), src, static_cast<std::size_t>(n));
}

// Data record r into dst (R bytes). Bytes never written (beyond the end of
// the file) read as zeros, as unwritten bytes inside a file do.
void read_record(const Table& t, std::int64_t r, std::uint8_t* dst) {
    const std::int64_t pos = t.g.data_record_pos(r);
    check_reach(t, pos, t.g.R);
    const std::size_t got = t.file.read_some_at(static_cast<std::uint64_t>(pos), dst, static_cast<std::size_t>(t.g.R));
    std::memset(dst + got, 0, static_cast<std::size_t>(t.g.R) - got);
}

void write_record(const Table& t, std::int64_t r, const std::uint8_t* src) {
    write_at(t, t.g.data_record_pos(r), src, t.g.R);
}

// Word 0 of item `item`'s data record r, just read: the item's own number.
// A record the index gives to another item (a damaged slot, two slots
// swapped) or a damaged word 0 ends the run, never serves another item.
void check_own_number(const Table& t, std::int64_t item, std::int64_t r, const std::uint8_t* record) {
    const std::int32_t own = common::get_i32(record);
    if (own != item) fault(t, record_item_mismatch(item, r, own));
}

std::int64_t read_slot(const Table& t, std::int64_t item) {
    std::int32_t r;
    if (t.has_index) {
        r = t.index[static_cast<std::size_t>(item - 1)];
    } else {
        std::uint8_t b[4];
        read_at(t, t.g.index_slot_pos(item), b, 4);
        r = common::get_i32(b);
    }
    if (r < 0 || r > t.g.C)
        fault(t, "the index gives item " + std::to_string(item) + " data record " + std::to_string(r) +
                     "; data records lie in 1.." + std::to_string(t.g.C));
    return r;
}

// Write-through: the in-memory copy and the file at once.
void write_slot(Table& t, std::int64_t item, std::int32_t r) {
    if (t.has_index) t.index[static_cast<std::size_t>(item - 1)] = r;
    std::uint8_t b[4];
    common::put_i32(b, r);
    write_at(t, t.g.index_slot_pos(item), b, 4);
}

void write_back_page(Table& t) {
    if (t.cached_item != 0 && t.page_changed) {
        write_record(t, t.cached_record, t.page.data());
        t.page_changed = false;
    }
}

// Header record and field-table records, as the store writes them.
std::vector<std::uint8_t> header_and_field_table(const Table& t) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>((1 + t.g.L) * t.g.R), 0);
    for (int w = 0; w < 9; ++w) common::put_i32(out.data() + 4 * w, t.header[w]);
    std::uint8_t* ft = out.data() + t.g.R;
    for (std::int64_t k = 0; k < t.g.W; ++k) {
        common::put_i32(ft + 8 * k, 1);
        common::put_i32(ft + 8 * k + 4, 4);
    }
    return out;
}

// ---- Opening and closing -------------------------------------------------------

void take_pool_pieces(Store& s, Table& t) {
    const std::int64_t index_pool = 2 * s.largest_capacity;
    t.has_index = false;
    t.has_page = false;
    if (t.g.C > 0 && s.index_pool_used + t.g.C <= index_pool) {
        try {
            t.index.assign(static_cast<std::size_t>(t.g.C), 0);
            t.has_index = true;
        } catch (const std::bad_alloc&) {
            t.index = {};  // works without, like a full pool
        }
    }
    if (s.page_pool_used + t.g.R <= kPagePoolBytes) {
        t.page.assign(static_cast<std::size_t>(t.g.R), 0);
        t.has_page = true;
    }
}

void commit_pool_pieces(Store& s, const Table& t) {
    if (t.has_index) s.index_pool_used += t.g.C;
    if (t.has_page) s.page_pool_used += t.g.R;
}

void give_back_pool_pieces(Store& s, Table& t) {
    if (t.has_index) s.index_pool_used -= t.g.C;
    if (t.has_page) s.page_pool_used -= t.g.R;
    t.has_index = t.has_page = false;
    t.index = {};
    t.page = {};
}

void open_existing(Store& s, Table& t) {
    t.file = common::FileHandle::open(t.name, common::FileHandle::Mode::read);
    t.writable = false;
    if (auto bad = read_header(t.file, t.header)) fault(t, *bad);
    // The whole file against its header: every index word names one of the
    // data records the header accounts for (in use and free), no two the
    // same; header words 4 and 8 count and bound the items present; the
    // free chain holds the free records. A file whose index runs ahead of
    // its header was left by a program that did not close it (new items
    // would share its records); one whose header counts fewer or lower
    // items than its index would hide items.
    std::vector<std::int32_t> index;
    if (auto bad = check_store_file(t.file, t.header, &index)) fault(t, *bad);
    // The file's own record length, capacity and fields describe where things
    // lie in it, whatever the table was registered with.
    t.g = StoreGeometry::make(t.header[HDR_RECORD_LENGTH], t.header[HDR_CAPACITY], t.header[HDR_FIELDS]);
    check_reach(t, 0, t.g.index_end());
    take_pool_pieces(s, t);
    std::vector<std::uint8_t> ft(static_cast<std::size_t>(t.g.L * t.g.R));
    read_at(t, t.g.R, ft.data(), static_cast<std::int64_t>(ft.size()));
    for (std::int64_t k = 0; k < t.g.W; ++k) {
        const std::int32_t len = common::get_i32(ft.data() + 8 * k + 4);
        if (len != 4)
            fault(t, "the field table gives field " + std::to_string(k + 1) + " a length of " +
                         std::to_string(len) + " bytes; every field of a store file is 4 bytes");
    }
    if (t.has_index) t.index = std::move(index);
}

void create_new(Store& s, Table& t, std::int64_t C, std::int64_t W) {
    t.g = StoreGeometry::make(record_length_for(W), C, W);
    t.header = {static_cast<std::int32_t>(t.g.R), static_cast<std::int32_t>(C), static_cast<std::int32_t>(W),
                0, 0, 0, 0, 0, 0};
    check_reach(t, 0, t.g.index_end());
    t.file = common::FileHandle::open(t.name, common::FileHandle::Mode::create_keep);
    t.writable = true;
    take_pool_pieces(s, t);
    const auto head = header_and_field_table(t);
    write_at(t, 0, head.data(), static_cast<std::int64_t>(head.size()));
    // The index, zeroed, in pieces of at most 1 MiB.
    const std::int64_t chunk = std::max<std::int64_t>(t.g.R, (1 << 20) / t.g.R * t.g.R);
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(chunk), 0);
    for (std::int64_t pos = (1 + t.g.L) * t.g.R; pos < t.g.index_end(); pos += chunk)
        write_at(t, pos, zeros.data(), std::min(chunk, t.g.index_end() - pos));
}

bool usable(const Store& s, std::int32_t table) {
    const Table& t = s.tables[static_cast<std::size_t>(table)];
    return !t.suffix.empty() && s.reg_capacity[table] > 0 && s.reg_fields[table] > 0;
}

void ensure_open(Store& s, std::int32_t table) {
    Table& slot = s.tables[static_cast<std::size_t>(table)];
    if (slot.open) return;
    // Build the open table aside, so that a failure leaves it closed.
    Table t;
    t.suffix = slot.suffix;
    t.refusals = slot.refusals;
    t.name = name_for(s, t.suffix).string();
    if (const auto found = existing_file(t.name)) {
        t.name = found->string();
        open_existing(s, t);
    } else {
        create_new(s, t, s.reg_capacity[table], s.reg_fields[table]);
    }
    commit_pool_pieces(s, t);
    t.open = true;
    slot = std::move(t);
}

void close_table(Store& s, Table& t, std::int32_t mode) {
    if (!t.open) return;
    // Whatever fails on the way, the table ends closed and its pieces returned.
    struct Finish {
        Store& s;
        Table& t;
        ~Finish() {
            give_back_pool_pieces(s, t);
            t.cached_item = 0;
            t.cached_record = 0;
            t.page_changed = false;
            t.open = false;
            t.file.close();
        }
    } finish{s, t};
    if (mode != 1 && (t.written || t.page_changed)) {
        const auto head = header_and_field_table(t);
        write_at(t, 0, head.data(), static_cast<std::int64_t>(head.size()));
    }
    if (t.has_page) write_back_page(t);
}

void discard_table(Store& s, Table& t) {
    if (!t.open) return;
    give_back_pool_pieces(s, t);
    t.cached_item = 0;
    t.cached_record = 0;
    t.page_changed = false;
    t.open = false;
    t.file.close();
}

// The open table for an operation, or nullptr when the table is unused.
Table* use_table(Store& s, std::int32_t table) {
    if (table < 1 || table > s.count) {
        refuse_table_number(s, table);
        return nullptr;
    }
    if (!usable(s, table)) return nullptr;
    ensure_open(s, table);
    return &s.tables[static_cast<std::size_t>(table)];
}

// ---- Items -------------------------------------------------------------------------

// 0-based word of a field number: table 1 is addressed by words already.
std::int64_t word_of(std::int32_t table, std::int32_t field) {
    return table == 1 ? std::int64_t{field} : std::int64_t{field} - 1;
}

std::string field_text(std::int32_t table, std::int64_t w0, std::int64_t n) {
    const std::int64_t base = table == 1 ? 0 : 1;
    return (table == 1 ? "words " : "fields ") + std::to_string(w0 + base) + ".." +
           std::to_string(w0 + n - 1 + base);
}

bool item_in_range(Store& s, Table& t, std::int64_t item) {
    if (item >= 1 && item <= t.g.C) return true;
    refuse(s, t, "item " + std::to_string(item) + " is outside 1.." + std::to_string(t.g.C) +
                     " (the file's capacity)");
    return false;
}

// Narrows words [w0, w0 + n) to the item's W words, reporting what falls
// outside. Returns the words that remain as [lo, hi).
std::pair<std::int64_t, std::int64_t> words_in_range(Store& s, Table& t, std::int32_t table, std::int64_t item,
                                                     std::int64_t w0, std::int64_t n) {
    const std::int64_t lo = std::max<std::int64_t>(w0, 0), hi = std::min(w0 + n, t.g.W);
    if (lo != w0 || hi != w0 + n) {
        const std::int64_t base = table == 1 ? 0 : 1;
        refuse(s, t, field_text(table, w0, n) + " of item " + std::to_string(item) + " are outside " +
                         std::to_string(base) + ".." + std::to_string(t.g.W - 1 + base));
    }
    return {lo, std::max(lo, hi)};
}

// Copies words [w0, w0 + n) of an item out of (get) or into (put) its record.
// Returns false when the item is absent.
bool access_item(Store& s, Table& t, std::int64_t item, std::int64_t w0, std::int64_t n, std::uint8_t* out,
                 const std::uint8_t* in) {
    if (t.header[HDR_IN_USE] == 0) return false;
    std::uint8_t* rec = nullptr;
    std::int64_t r = 0;
    bool in_page = true;
    if (t.cached_item != 0 && t.cached_item == item) {
        rec = t.page.data();
    } else {
        r = read_slot(t, item);
        if (r == 0) return false;
        if (t.has_page) {
            write_back_page(t);
            t.cached_item = 0;
            read_record(t, r, t.page.data());
            check_own_number(t, item, r, t.page.data());
            t.cached_item = static_cast<std::int32_t>(item);
            t.cached_record = r;
            t.page_changed = false;
            rec = t.page.data();
        } else {
            read_record(t, r, s.buffer.data());
            check_own_number(t, item, r, s.buffer.data());
            rec = s.buffer.data();
            in_page = false;
        }
    }
    const auto bytes = static_cast<std::size_t>(4 * n);
    if (out) {
        std::memcpy(out, rec + 4 * w0, bytes);
        return true;
    }
    std::memcpy(rec + 4 * w0, in, bytes);
    if (in_page)
        t.page_changed = true;
    else
        write_record(t, r, rec);
    return true;
}

void create_item(Store& s, Table& t, std::int64_t item) {
    if (t.cached_item == item || read_slot(t, item) != 0) return;
    auto& h = t.header;
    if (h[HDR_IN_USE] >= t.g.C) return;  // full: nothing happens
    std::int64_t r;
    if (h[HDR_FREE_HEAD] != 0) {
        r = h[HDR_FREE_HEAD];
        read_record(t, r, s.buffer.data());
        const std::int32_t next = common::get_i32(s.buffer.data());
        const std::int32_t left = h[HDR_FREE] - 1;
        if (next < 0 || next > t.g.C || next == r || (left == 0) != (next == 0))
            fault(t, "free record " + std::to_string(r) + " links to record " + std::to_string(next) + " with " +
                         std::to_string(left) + " free records left; the free chain is broken");
        h[HDR_FREE_HEAD] = next;
        h[HDR_FREE] = left;
    } else {
        r = std::int64_t{h[HDR_IN_USE]} + 1;
    }
    h[HDR_IN_USE] += 1;
    write_slot(t, item, static_cast<std::int32_t>(r));
    h[HDR_HIGHEST] = std::max<std::int32_t>(h[HDR_HIGHEST], static_cast<std::int32_t>(item));
    if (t.has_page) {
        write_back_page(t);
        std::fill(t.page.begin(), t.page.end(), 0);
        common::put_i32(t.page.data(), static_cast<std::int32_t>(item));
        t.cached_item = static_cast<std::int32_t>(item);
        t.cached_record = r;
        t.page_changed = true;  // the new record reaches the file when it leaves the page
    } else {
        std::fill(s.buffer.begin(), s.buffer.begin() + t.g.R, 0);
        common::put_i32(s.buffer.data(), static_cast<std::int32_t>(item));
        write_record(t, r, s.buffer.data());
    }
}

// Highest present item below `item` (0 when none), scanning the index down.
std::int32_t highest_below(const Table& t, std::int64_t item) {
    if (t.has_index) {
        for (std::int64_t b = item - 1; b >= 1; --b)
            if (t.index[static_cast<std::size_t>(b - 1)] != 0) return static_cast<std::int32_t>(b);
        return 0;
    }
    constexpr std::int64_t kChunk = 4096;
    std::vector<std::uint8_t> words(4 * kChunk);
    for (std::int64_t end = item - 1; end >= 1; end -= kChunk) {
        const std::int64_t first = std::max<std::int64_t>(1, end - kChunk + 1);
        read_at(t, t.g.index_slot_pos(first), words.data(), 4 * (end - first + 1));
        for (std::int64_t b = end; b >= first; --b)
            if (common::get_i32(words.data() + 4 * (b - first)) != 0) return static_cast<std::int32_t>(b);
    }
    return 0;
}

void delete_item(Store& s, Table& t, std::int64_t item) {
    // A cached item may not have reached its record yet (a new one).
    const bool cached = t.cached_item == item;
    if (cached) {  // dropped without writing it back
        t.cached_item = 0;
        t.cached_record = 0;
        t.page_changed = false;
    }
    const std::int64_t r = read_slot(t, item);
    if (r == 0) return;
    auto& h = t.header;
    if (h[HDR_IN_USE] <= 0)
        fault(t, "item " + std::to_string(item) + " is present while header word 4 counts no record in use");
    read_record(t, r, s.buffer.data());
    if (!cached) check_own_number(t, item, r, s.buffer.data());
    write_slot(t, item, 0);
    if (item == h[HDR_HIGHEST]) h[HDR_HIGHEST] = highest_below(t, item);
    common::put_i32(s.buffer.data(), h[HDR_FREE_HEAD]);
    write_record(t, r, s.buffer.data());
    h[HDR_IN_USE] -= 1;
    h[HDR_FREE] += 1;
    h[HDR_FREE_HEAD] = static_cast<std::int32_t>(r);
}

void get_words(std::int32_t table, std::int32_t item, std::int64_t w0, std::int64_t n, void* out) {
    if (n > 0 && out) std::memset(out, 0, static_cast<std::size_t>(4 * n));
    guarded([&](Store& s) {
        Table* t = use_table(s, table);
        if (!t) return;
        if (n < 0 || (n > 0 && !out)) {
            refuse(s, *t, "a count of " + std::to_string(n) + " fields into " + (out ? "a buffer" : "no buffer"));
            return;
        }
        if (n == 0 || !item_in_range(s, *t, item)) return;
        const auto [lo, hi] = words_in_range(s, *t, table, item, w0, n);
        if (lo < hi) access_item(s, *t, item, lo, hi - lo, static_cast<std::uint8_t*>(out) + 4 * (lo - w0), nullptr);
    });
}

void put_words(std::int32_t table, std::int32_t item, std::int64_t w0, std::int64_t n, const void* in) {
    guarded([&](Store& s) {
        Table* t = use_table(s, table);
        if (!t) return;
        if (n < 0 || (n > 0 && !in)) {
            refuse(s, *t, "a count of " + std::to_string(n) + " fields from " + (in ? "a buffer" : "no buffer"));
            return;
        }
        if (n == 0 || !item_in_range(s, *t, item)) return;
        const auto [lo, hi] = words_in_range(s, *t, table, item, w0, n);
        if (lo < hi)
            access_item(s, *t, item, lo, hi - lo, nullptr, static_cast<const std::uint8_t*>(in) + 4 * (lo - w0));
    });
}

void put_int(std::int32_t table, std::int32_t item, std::int32_t field, const void* value) {
    if (word_of(table, field) != 0) {
        if (!value) {
            guarded([&](Store& s) {
                if (Table* t = use_table(s, table))
                    refuse(s, *t, "a null value for " + field_text(table, word_of(table, field), 1));
            });
            return;
        }
        put_words(table, item, word_of(table, field), 1, value);
        return;
    }
    guarded([&](Store& s) {
        Table* t = use_table(s, table);
        if (!t || !item_in_range(s, *t, item)) return;
        if (value)
            create_item(s, *t, item);
        else
            delete_item(s, *t, item);
    });
}

// ---- Process exit --------------------------------------------------------------

void close_at_exit() {
    Store& s = store();
    // Waits up to two seconds for an operation of another thread to finish
    // (polling try_lock: timed locks are not understood by every thread checker).
    std::unique_lock lock(s.mutex, std::defer_lock);
    for (int i = 0; i < 200 && !lock.try_lock(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!lock.owns_lock()) {
        std::fprintf(stderr, "Record store: busy at exit; open tables were not closed\n");
        return;
    }
    // Only stderr here: the hooks may belong to objects already gone.
    for (std::size_t i = 1; i < s.tables.size(); ++i) {
        try {
            close_table(s, s.tables[i], 0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Model database file %s\n", e.what());
        }
    }
    for (const auto& note : s.pending) std::fprintf(stderr, "%s\n", note.c_str());
    s.pending.clear();
    s.finished = true;
}

} // namespace

// ---- Internals shared with the direct reader ---------------------------------------------

namespace detail {

void report(const std::string& text, bool ends_run) {
    ReportHook hook;
    {
        Store& s = store();
        std::unique_lock lock(s.mutex);
        hook = s.report;
    }
    if (hook)
        hook(text, ends_run);
    else
        default_report(text, ends_run);
}

void report_and_stop(const std::string& text) {
    report(text, true);
    throw common::RunStop(text, common::STOP_FILE_FAULT);
}

std::int64_t position_limit() {
    return store().flavour == Flavour::translator ? std::int64_t{1} << 31 : INT64_MAX;
}

std::string file_message(const std::string& path, const std::string& text) {
    return "Model database file \"" + path + "\": " + text;
}

void flush_table_of(std::string_view suffix) {
    const std::string name = trimmed_suffix(suffix);
    if (name.empty()) return;
    guarded([&](Store& s) {
        for (auto& t : s.tables)
            if (t.suffix == name) close_table(s, t, 0);
    });
}

void drop_table_of(std::string_view suffix) {
    Store& s = store();
    std::unique_lock lock(s.mutex);
    const std::string name = trimmed_suffix(suffix);
    for (auto& t : s.tables)
        if (!name.empty() && t.suffix == name) discard_table(s, t);
}

} // namespace detail

// ---- Set-up ---------------------------------------------------------------------------------

void select_flavour(Flavour flavour) {
    Store& s = store();
    std::unique_lock lock(s.mutex);
    s.flavour = flavour;
    common::SET_UNIT_FLAVOUR(flavour == Flavour::solver ? common::UnitFlavour::solver
                                                        : common::UnitFlavour::translator);
}

Flavour current_flavour() {
    Store& s = store();
    std::unique_lock lock(s.mutex);
    return s.flavour;
}

void set_report_hook(ReportHook hook) {
    Store& s = store();
    std::unique_lock lock(s.mutex);
    s.report = std::move(hook);
}

void set_file_namer(FileNamer namer) {
    Store& s = store();
    std::unique_lock lock(s.mutex);
    s.namer = std::move(namer);
}

std::filesystem::path store_file_name(std::string_view suffix) {
    Store& s = store();
    std::unique_lock lock(s.mutex);
    return name_for(s, suffix);
}

void reset_store() {
    Store& s = store();
    std::unique_lock lock(s.mutex);
    for (auto& t : s.tables) discard_table(s, t);
    s.tables.clear();
    s.count = 0;
    s.flavour = Flavour::solver;
    s.report = nullptr;
    s.namer = nullptr;
    common::SET_UNIT_FLAVOUR(common::UnitFlavour::solver);
    s.reg_capacity.fill(0);
    s.reg_fields.fill(0);
    s.largest_capacity = 0;
    s.page_pool_used = 0;
    s.index_pool_used = 0;
    s.pending.clear();
    s.stray_refusals = 0;
    s.finished = false;
}

CloseTablesOnExit::~CloseTablesOnExit() { DB_CLOSE_ALL(); }

void DB_SET_FILE_SIZE(const std::int32_t& table, const std::int32_t& capacity, const std::int32_t& fields) {
    guarded([&](Store& s) {
        const bool cleared = capacity == 0 && fields == 0;
        if (table < 1 || table > kMaxTables || capacity < 0 || fields < 0 || fields > kMaxFields ||
            (fields == 0 && !cleared))
            throw StoreFault("Record store: table " + std::to_string(table) + " cannot be sized with capacity " +
                             std::to_string(capacity) + " and " + std::to_string(fields) +
                             " fields (tables 1..100, capacity 0 or more, 1.." + std::to_string(kMaxFields) +
                             " fields)");
        s.reg_capacity[table] = capacity;
        s.reg_fields[table] = fields;
        s.largest_capacity = std::max<std::int64_t>(s.largest_capacity, capacity);
    });
}

void DB_REGISTER_FILES(const char* suffixes, const std::int32_t& suffix_length, const std::int32_t& count) {
    (void)suffix_length;  // always 4 characters per table
    guarded([&](Store& s) {
        if (count < 0 || count > kMaxTables || (count > 0 && !suffixes))
            throw StoreFault("Record store: cannot register " + std::to_string(count) + " tables (0.." +
                             std::to_string(kMaxTables) + ")");
        for (auto& t : s.tables) close_table(s, t, 0);
        s.count = count;
        s.tables.clear();
        s.tables.resize(static_cast<std::size_t>(count) + 1);
        s.page_pool_used = 0;
        s.index_pool_used = 0;
        for (int i = 1; i <= count; ++i) {
            const std::string suffix = trimmed_suffix(std::string_view(suffixes + 4 * (i - 1), 4));
            if (suffix.find('\0') != std::string::npos || suffix.find('/') != std::string::npos)
                throw StoreFault("Record store: the suffix of table " + std::to_string(i) +
                                 " holds a NUL or a path separator");
            s.tables[static_cast<std::size_t>(i)].suffix = suffix;
        }
        // Tables without registered sizes take them from their file's header.
        for (int i = 1; i <= count; ++i) {
            Table& t = s.tables[static_cast<std::size_t>(i)];
            if (t.suffix.empty() || s.reg_capacity[i] != 0 || s.reg_fields[i] != 0) continue;
            const auto found = existing_file(name_for(s, t.suffix));
            if (!found) continue;
            t.name = found->string();
            common::FileHandle f = common::FileHandle::open(t.name, common::FileHandle::Mode::read);
            HeaderWords h;
            if (auto bad = read_header(f, h)) fault(t, *bad);
            // The index too: a file the run never reads past its header is
            // as much the model's as the others.
            if (auto bad = check_store_file(f, h)) fault(t, *bad);
            s.reg_capacity[i] = h[HDR_CAPACITY];
            s.reg_fields[i] = h[HDR_RECORD_LENGTH] / 4;
            s.largest_capacity = std::max<std::int64_t>(s.largest_capacity, h[HDR_CAPACITY]);
        }
        if (!s.exit_handler) {
            std::atexit(close_at_exit);
            s.exit_handler = true;
        }
    });
}

// ---- Items --------------------------------------------------------------------------

void DB_PUT_INT(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field,
                const std::int32_t* value) {
    put_int(table, item, field, value);
}

void DB_PUT_INT(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field, const float* value) {
    put_int(table, item, field, value);
}

void DB_PUT_INT(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field, std::nullptr_t) {
    put_int(table, item, field, nullptr);
}

void DB_PUT_VALUE(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field,
                  const float* value) {
    put_words(table, item, word_of(table, field), 1, value);
}

void DB_PUT_VALUE(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field,
                  const std::int32_t* value) {
    put_words(table, item, word_of(table, field), 1, value);
}

void DB_PUT_FIELDS(const std::int32_t& table, const std::int32_t& item, const std::int32_t& first,
                   const std::int32_t& count, const void* values) {
    put_words(table, item, word_of(table, first), count, values);
}

std::int32_t DB_GET_INT(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field) {
    std::int32_t v = 0;
    get_words(table, item, word_of(table, field), 1, &v);
    return v;
}

float DB_GET_REAL(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field) {
    float v = 0.0f;
    get_words(table, item, word_of(table, field), 1, &v);
    return v;
}

void DB_GET_INTS(const std::int32_t& table, const std::int32_t& item, const std::int32_t& first,
                 const std::int32_t& count, std::int32_t* out) {
    get_words(table, item, word_of(table, first), count, out);
}

void DB_GET_REALS(const std::int32_t& table, const std::int32_t& item, const std::int32_t& first,
                  const std::int32_t& count, float* out) {
    get_words(table, item, word_of(table, first), count, out);
}

std::int32_t DB_MAX_ITEM(const std::int32_t& table) {
    return guarded([&](Store& s) -> std::int32_t {
        const Table* t = use_table(s, table);
        return t ? t->header[HDR_HIGHEST] : 0;
    });
}

std::int32_t DB_ITEM_COUNT(const std::int32_t& table) {
    return guarded([&](Store& s) -> std::int32_t {
        const Table* t = use_table(s, table);
        return t ? t->header[HDR_IN_USE] : 0;
    });
}

std::int32_t DB_FIELD_COUNT(const std::int32_t& table) {
    return guarded([&](Store& s) -> std::int32_t {
        const Table* t = use_table(s, table);
        return t ? t->header[HDR_FIELDS] : 0;
    });
}

void DB_CLOSE_FILE(const std::int32_t& table, const std::int32_t& mode) {
    guarded([&](Store& s) {
        if (table >= 1 && table <= s.count) close_table(s, s.tables[static_cast<std::size_t>(table)], mode);
    });
}

void DB_HOOK(const std::int32_t&, const std::int32_t&) {}

void DB_CLOSE_ALL() {
    guarded([&](Store& s) {
        for (std::size_t i = 1; i < s.tables.size(); ++i) {
            try {
                close_table(s, s.tables[i], 0);
            } catch (const StoreFault& e) {
                s.pending.push_back(e.what());
            } catch (const common::FileError& e) {
                s.pending.push_back(std::string("Model database file ") + e.what());
            }
        }
    });
}

void DB_DELETE_ALL() {
    guarded([&](Store& s) {
        for (std::size_t i = 1; i < s.tables.size(); ++i) {
            Table& t = s.tables[i];
            discard_table(s, t);
            if (t.suffix.empty()) continue;
            const auto found = existing_file(name_for(s, t.suffix));
            if (!found) continue;
            const auto& path = *found;
            std::error_code ec;
            const auto st = std::filesystem::symlink_status(path, ec);
            if (ec || !(std::filesystem::is_regular_file(st) || std::filesystem::is_symlink(st))) continue;
            if (!std::filesystem::remove(path, ec) && ec)
                s.pending.push_back(detail::file_message(path.string(), "cannot be deleted: " + ec.message()));
        }
    });
}

} // namespace modeldb
