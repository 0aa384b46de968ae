#include "solver/driver/element_history.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/record_registry.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "modeldb/unit_files.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/run_files.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/material_services.h"

namespace solver::driver {

HistPosition HIST_POSITION;
static const common::RecordReset reset_hist_position{[] { HIST_POSITION.reset(); }};
HistBuffer HIST_BUFFER;
static const common::RecordReset reset_hist_buffer{[] { HIST_BUFFER.reset(); }};

namespace {

constexpr std::int32_t kRecordBytes = 512;
constexpr std::int32_t kMaxWords = 126;
using Record = std::array<std::uint8_t, kRecordBytes>;

// Directory position of element n in section s: item and field (both 0
// without a current element).
void directory_entry(std::int32_t section, std::int32_t element, std::int32_t& item, std::int32_t& field) {
    if (element < 1) {
        item = field = 0;
        return;
    }
    const auto& bases = HIST_POSITION.section_base;
    const std::int32_t base = section == 1 ? bases[0] : section == 2 ? bases[1] : 0;
    item = base + (element + 30) / 31;
    field = (element - 1) % 31 + 2;
}

// Directory rows read last: the entries of the 31 elements of an item. The
// points of an element ask for its entry at every read and write of their
// records, and each access of the directory's table takes the record store's
// lock; a row is read at once for the elements that follow in the loop.
// During an element pass the entries change only through this file
// (set_directory_value, which forgets the row it writes); the end of a pass,
// the transfers' reset, the directory's layout and a new run forget them all.
constexpr std::int32_t kRowFields = 31;  // fields 2 .. 32 of an item
struct DirectoryCache {
    struct Row {
        std::int32_t item = 0;  // 0: unused
        std::array<std::int32_t, kRowFields> value{};
    };
    std::array<Row, 4> rows{};
    std::size_t next = 0;  // the row a new one replaces
    void forget() { *this = DirectoryCache{}; }
};
DirectoryCache directory_cache;
const common::RecordReset reset_directory_cache{[] { directory_cache.forget(); }};

// The directory entry: the element's first record, 0 when it has none. An
// item beyond the directory's highest one is read alone (the store reports
// the access it refuses as it would any other).
std::int32_t directory_value(std::int32_t item, std::int32_t field) {
    if (item < 1) return 0;
    const std::int32_t np1 = modeldb::FILE_TABLE.np1;
    if (field < 2 || field > kRowFields + 1) return modeldb::DB_GET_INT(np1, item, field);
    const auto at = static_cast<std::size_t>(field - 2);
    auto& cache = directory_cache;
    for (const auto& row : cache.rows)
        if (row.item == item) return row.value[at];
    if (item > modeldb::DB_MAX_ITEM(np1)) return modeldb::DB_GET_INT(np1, item, field);
    auto& row = cache.rows[cache.next];
    cache.next = (cache.next + 1) % cache.rows.size();
    modeldb::DB_GET_INTS(np1, item, 2, kRowFields, row.value.data());
    row.item = item;
    return row.value[at];
}

// Writes a directory entry; the next read takes its row from the directory.
void set_directory_value(std::int32_t item, std::int32_t field, std::int32_t value) {
    for (auto& row : directory_cache.rows)
        if (row.item == item) row.item = 0;
    modeldb::DB_PUT_INT(modeldb::FILE_TABLE.np1, item, field, &value);
}

std::int32_t current_element() { return equations::ELEM_LOOP.current; }

// Ends the run: the history storage cannot take what an element routine asks
// of it (the write would land outside the element's block or the files).
[[noreturn]] void history_fault(const std::string& what) {
    const std::string text = "Error: element history records: " + what + " (element " +
                             std::to_string(current_element()) + ")";
    setup_error({text}, text);
}

void check_point(std::int32_t point, std::int32_t points) {
    if (points < 1 || point < 1 || point > points)
        history_fault("integration point " + std::to_string(point) + " of " + std::to_string(points) +
                      " lies outside the element's block");
}

// The directory item must exist and the file be open before a block is
// reserved: otherwise its entry would be lost and the block handed out again.
void check_storage(std::int32_t item, std::int32_t slot, std::int32_t next, const char* file) {
    if (slot <= 0 || next < 1)
        history_fault(std::string("the history file ") + file + " is not prepared in this run");
    if (item < 1 || item > modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.np1))
        history_fault("the history directory .NP1 has no item " + std::to_string(item));
}

// The history files are read through windows of consecutive records, each
// filled by one transfer, and written in runs of consecutive records, each
// written by one transfer: the element loop reads and writes the records of
// its elements one at a time and mostly in file order (blocks are handed out
// in the loop's order), which would otherwise cost two system calls per 512
// bytes. The windows read are kept from pass to pass, up to kWindowLimit of
// them (the least recently used is refilled beyond that), so that every pass
// after the first finds the records in memory. A write goes into the window
// that holds its record and into the run being gathered; the run goes to the
// file when a write does not continue it, before a window is filled from the
// file, at the end of an element pass and before the files are closed, so
// the files on disk hold the same bytes at the same points as without the
// windows, and the windows hold what the files hold. Windows are aligned on
// their size; what lies beyond the end of the file reads as zeros, as a
// single record's read does. They are forgotten where the files are opened
// anew or closed, where a write fails, and for a new run.
constexpr std::int32_t kWindowRecords = 128;  // 64 KB per transfer
constexpr std::size_t kWindowBytes = std::size_t{kWindowRecords} * kRecordBytes;
constexpr std::size_t kWindowLimit = (std::size_t{32} << 20) / kWindowBytes;  // 32 MiB of windows

struct ReadWindow {
    std::int32_t slot = 0;    // unit of the file
    std::int32_t number = 0;  // window number from 0: records number * 128 + 1 onward
    std::uint64_t used = 0;   // last use, for replacing the least recently used
    std::vector<std::uint8_t> bytes;
    std::uint8_t* record_bytes(std::int32_t record) {
        return bytes.data() + static_cast<std::size_t>(record - 1 - number * kWindowRecords) * kRecordBytes;
    }
};

struct ReadWindows {
    // A history file whose windows are held: its unit, the descriptor the
    // unit had when they were read (another one means the file was opened
    // anew: its windows are dropped), and per window number the place of
    // its window in `windows` plus 1 (0: not held).
    struct File {
        std::int32_t slot = 0;
        int fd = -1;
        std::vector<std::size_t> held;
    };
    std::vector<ReadWindow> windows;
    std::vector<File> files;
    std::size_t limit = kWindowLimit;
    std::uint64_t clock = 0;

    void forget() {
        windows = {};
        files = {};
    }
    static int descriptor(std::int32_t slot) {
        const auto& units = common::UNIT_TABLE.slots;
        return slot > 0 && static_cast<std::size_t>(slot) < units.size() ? units[static_cast<std::size_t>(slot)].fd : -1;
    }
    // The held windows of the file on `slot`, or nullptr.
    File* file(std::int32_t slot) {
        for (auto& f : files)
            if (f.slot == slot) {
                if (f.fd == descriptor(slot)) return &f;
                forget();
                return nullptr;
            }
        return nullptr;
    }
    ReadWindow* holding(std::int32_t slot, std::int32_t record) {
        if (record < 1) return nullptr;
        File* f = file(slot);
        const auto number = static_cast<std::size_t>((record - 1) / kWindowRecords);
        if (f == nullptr || number >= f->held.size() || f->held[number] == 0) return nullptr;
        return &windows[f->held[number] - 1];
    }
    // A window for window `number` of the file on `slot`, to be filled: a
    // new one below the limit, else the least recently used one.
    ReadWindow& take(std::int32_t slot, std::int32_t number) {
        if (file(slot) == nullptr) files.push_back(File{slot, descriptor(slot), {}});
        std::size_t at = windows.size();
        if (at < std::max<std::size_t>(limit, 1)) {
            windows.emplace_back().bytes.resize(kWindowBytes);
        } else {
            at = static_cast<std::size_t>(std::min_element(windows.begin(), windows.end(),
                                                           [](const ReadWindow& a, const ReadWindow& b) {
                                                               return a.used < b.used;
                                                           }) -
                                          windows.begin());
            for (auto& f : files)
                if (f.slot == windows[at].slot) f.held[static_cast<std::size_t>(windows[at].number)] = 0;
        }
        File* f = file(slot);
        const auto n = static_cast<std::size_t>(number);
        if (f->held.size() <= n) f->held.resize(n + 1, 0);
        f->held[n] = at + 1;
        ReadWindow& w = windows[at];
        w.slot = slot;
        w.number = number;
        return w;
    }
};
ReadWindows read_windows;

// The run of consecutive records written and not yet in the file.
struct WriteRun {
    std::int32_t slot = 0, first = 0, count = 0;
    const char* file = "";
    std::vector<std::uint8_t> bytes;
};
WriteRun write_run;

const common::RecordReset reset_history_transfers{[] {
    read_windows.forget();
    read_windows.limit = kWindowLimit;
    write_run.count = 0;
}};

bool unit_open(std::int32_t slot) {
    const auto& units = common::UNIT_TABLE.slots;
    return slot > 0 && static_cast<std::size_t>(slot) < units.size() && units[static_cast<std::size_t>(slot)].fd >= 0;
}

// Writes the gathered run to its file; false when the file took less.
bool write_out() {
    auto& run = write_run;
    if (run.count == 0) return true;
    const std::int32_t length = run.count * kRecordBytes;
    run.count = 0;
    const std::int64_t at = (std::int64_t{run.first} - 1) * kRecordBytes;
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(at & 0xffffffff));
    const auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(at >> 32));
    return common::UNIT_WRITE64(run.slot, run.bytes.data(), low, high, length) == length;
}

void flush_writes() {
    const WriteRun& run = write_run;
    const std::int32_t first = run.first, last = run.first + run.count - 1;
    const char* const file = run.file;
    if (!write_out()) {
        read_windows.forget();
        history_fault("records " + std::to_string(first) + " to " + std::to_string(last) + " of " + file +
                      " could not be written");
    }
}

void read_record(std::int32_t slot, std::int32_t record, Record& bytes) {
    bytes.fill(0);
    if (slot <= 0 || record < 1) return;
    auto& rw = read_windows;
    ReadWindow* w = rw.holding(slot, record);
    if (w == nullptr) {
        flush_writes();
        if (!unit_open(slot)) {
            modeldb::DA_READ_BLOCK(slot, record, bytes.data(), kRecordBytes);  // ignored, with its diagnostic
            return;
        }
        const std::int32_t number = (record - 1) / kWindowRecords;
        w = &rw.take(slot, number);
        modeldb::DA_READ_BLOCK(slot, number + 1, w->bytes.data(), kWindowRecords * kRecordBytes);
    }
    w->used = ++rw.clock;
    std::copy_n(w->record_bytes(record), kRecordBytes, bytes.begin());
}

void write_record(std::int32_t slot, std::int32_t record, const Record& bytes, const char* file) {
    if (ReadWindow* w = read_windows.holding(slot, record)) std::copy(bytes.begin(), bytes.end(), w->record_bytes(record));
    auto& run = write_run;
    if (run.count > 0 && (run.slot != slot || record != run.first + run.count || run.count == kWindowRecords))
        flush_writes();
    if (run.count == 0) {
        run.slot = slot;
        run.first = record;
        run.file = file;
        run.bytes.resize(static_cast<std::size_t>(kWindowRecords) * kRecordBytes);
    }
    std::copy(bytes.begin(), bytes.end(), run.bytes.begin() + static_cast<std::ptrdiff_t>(run.count) * kRecordBytes);
    ++run.count;
}

// The write rule: iteration 0 of the step, outside the stress pass, in the
// last skyline block that holds the element (and, when asked, while the
// element takes part in the block).
bool write_allowed(bool need_active = false) {
    if (equations::ELEM_LOOP.ITER_COUNT != 0 || STEP_STATE.STRESS_PASS_KIND != 0) return false;
    if ((ELEM_UPDATE_CTL.ELEM_LAST_BLOCK & 1) == 0) return false;
    return !need_active || (ELEM_UPDATE_CTL.ELEM_ACTIVE & 1) != 0;
}

// The read rule: the record was written in the present step, and the read
// is made at iteration 0 outside the stress pass.
std::int32_t written_this_step(std::int32_t step_word) {
    return equations::ELEM_LOOP.ITER_COUNT == 0 && STEP_STATE.STRESS_PASS_KIND == 0 &&
                   step_word == STEP_STATE.global_step
               ? 1
               : 0;
}

std::int32_t data_length() {
    const std::int32_t n = HIST_BUFFER.data_length;
    if (n < 0 || n > kMaxWords)
        history_fault("a record of " + std::to_string(n) + " data words does not fit the 126-word buffer");
    return n;
}

// Sequential reads of the fields of an ".NP2" record (zeros past its end).
class Fields {
public:
    explicit Fields(const Record& bytes) : bytes_(bytes) {}
    std::int32_t get_i32() {
        const std::int32_t v = at_ + 4 <= bytes_.size() ? common::get_i32(bytes_.data() + at_) : 0;
        at_ += 4;
        return v;
    }
    double get_f64() {
        const double v = at_ + 8 <= bytes_.size() ? common::get_f64(bytes_.data() + at_) : 0.0;
        at_ += 8;
        return v;
    }
    void get_f64s(std::span<double> v, std::int32_t n) {
        for (std::int32_t k = 0; k < n; ++k) {
            const double x = get_f64();
            if (static_cast<std::size_t>(k) < v.size()) v[static_cast<std::size_t>(k)] = x;
        }
    }

private:
    const Record& bytes_;
    std::size_t at_ = 0;
};

// The fields of an ".NP2" record as they are written, in order.
class FieldWriter {
public:
    void i32(std::int32_t v) { out_.i32(v); }
    void f64(double v) { out_.f64(v); }
    void f64s(std::span<const double> v, std::int32_t n) {
        for (std::int32_t k = 0; k < n; ++k) f64(static_cast<std::size_t>(k) < v.size() ? v[static_cast<std::size_t>(k)] : 0.0);
    }
    // The record: the fields, then zeros (the size was checked before).
    void to(Record& bytes) const {
        bytes.fill(0);
        const auto& d = out_.data();
        std::copy_n(d.begin(), std::min(d.size(), bytes.size()), bytes.begin());
    }

private:
    common::ByteWriter out_;
};

// Bytes of an ".NP2" record; a record that would not fit its 512 bytes ends
// the run rather than spill into the next point's record.
void check_np2_size(std::int64_t bytes) {
    if (bytes > kRecordBytes)
        history_fault("a point state of " + std::to_string(bytes) + " bytes does not fit a 512-byte record of .NP2");
}

void zero(std::span<double> v, std::int32_t n) {
    std::fill_n(v.begin(), std::min<std::size_t>(v.size(), static_cast<std::size_t>(std::max(n, 0))), 0.0);
}

// ---- ".NP2" creep records ----

void creep_fill(Record& bytes, std::span<double> A, std::span<double> B, std::span<double> C, std::span<double> D,
                double S1, double S2, std::int32_t state, std::int32_t n, std::int32_t step) {
    FieldWriter f;
    f.i32(state);
    f.f64s(A, n);
    f.f64s(D, n);
    f.f64s(B, n);
    f.f64s(C, n);
    f.f64(S1);
    f.f64(S2);
    f.i32(step);
    f.to(bytes);
}

// ---- ".NP2" plastic records ----

bool kinematic() { return elements::ELEM_SHAPE_TABLES.HARDENING_KIND == 1; }

void plastic_fill(Record& bytes, std::span<double> A, std::span<double> B, std::span<double> C, std::span<double> D,
                  double S1, double S2, std::int32_t n, std::int32_t m, std::int32_t step, std::int32_t state) {
    FieldWriter f;
    f.f64s(B, n);
    f.f64s(A, n);
    f.f64(S1);
    f.f64(S2);
    if (kinematic()) f.f64s(C, n);
    f.f64s(D, m);
    f.i32(step);
    f.i32(state);
    f.to(bytes);
}

// The curve flag of the current element's material set (0: no property
// curves).
std::int32_t material_curve_flag() {
    const auto& flags = ELEM_PROP_TABLES.MATSET_CURVE_FLAGS;
    const std::int32_t set = elements::CUR_GROUP.material_set;
    return set >= 1 && static_cast<std::size_t>(set) <= flags.size() ? flags[static_cast<std::size_t>(set) - 1] : 0;
}

} // namespace

std::uint32_t& hist_word(std::int32_t k) {
    return HIST_BUFFER.record_data[static_cast<std::size_t>(std::clamp(k, 1, kMaxWords) - 1)];
}

double hist_double(std::int32_t j) {
    const auto lo = static_cast<std::uint64_t>(hist_word(2 * j - 1));
    const auto hi = static_cast<std::uint64_t>(hist_word(2 * j));
    return std::bit_cast<double>(lo | (hi << 32));
}

void set_hist_double(std::int32_t j, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    hist_word(2 * j - 1) = static_cast<std::uint32_t>(bits & 0xFFFFFFFFu);
    hist_word(2 * j) = static_cast<std::uint32_t>(bits >> 32);
}

void HIST_WRITES_FLUSH() {
    directory_cache.forget();
    flush_writes();
}

void HIST_WRITES_FLUSH_QUIETLY() noexcept {
    directory_cache.forget();
    try {
        if (!write_out()) read_windows.forget();
    } catch (...) {
        // A failed write may end the run by throwing; the pass is already
        // being left by a fault.
        read_windows.forget();
    }
}

void HIST_TRANSFERS_FORGET() {
    directory_cache.forget();
    read_windows.forget();
    write_run.count = 0;
}

void HIST_DIRECTORY_FORGET() { directory_cache.forget(); }

void HIST_LOCATE(std::int32_t section) {
    auto& hb = HIST_BUFFER;
    directory_entry(section, current_element(), hb.dir_item, hb.dir_field);
    HIST_POSITION.np3_base = directory_value(hb.dir_item, hb.dir_field);
    hb.section1_flag = section == 1 ? 1 : 0;
}

std::int32_t HIST_PEEK(std::int32_t element, std::int32_t section, std::int32_t point, std::int32_t n,
                       std::span<std::uint32_t> data) {
    const auto count = std::min(static_cast<std::size_t>(std::clamp(n, 0, kMaxWords)), data.size());
    std::fill_n(data.begin(), count, 0u);
    std::int32_t item = 0, field = 0;
    directory_entry(section, element, item, field);
    const std::int32_t base = directory_value(item, field);
    if (base == 0 || point < 1) return 0;
    Record bytes;
    read_record(RUN_FILE_SLOTS.np3, base + point - 1, bytes);
    const std::int32_t marker = common::get_i32(bytes.data());
    if (marker == 0) return 0;
    for (std::size_t k = 0; k < count; ++k) data[k] = common::get_le<std::uint32_t>(bytes.data() + 8 + 4 * k);
    return marker;
}

void HIST_IO(std::int32_t point, std::int32_t points, std::int32_t mode) {
    auto& hb = HIST_BUFFER;
    auto& hp = HIST_POSITION;
    const std::int32_t slot = RUN_FILE_SLOTS.np3;
    const std::int32_t n = data_length();
    if (mode != 2) {
        hb.current_step[HIST_GENERAL] = 0;
        const std::int32_t b = hp.np3_base;
        const auto clear = [&] {
            hb.record_marker = 0;
            hb.current_step[HIST_GENERAL] = 0;
            std::fill_n(hb.record_data.begin(), n, 0u);
        };
        if (b == 0) {
            clear();
            return;
        }
        check_point(point, points);
        Record bytes;
        read_record(slot, b + point - 1, bytes);
        hb.record_marker = common::get_i32(bytes.data());
        const std::int32_t step = common::get_i32(bytes.data() + 4);
        for (std::int32_t k = 0; k < n; ++k)
            hb.record_data[static_cast<std::size_t>(k)] = common::get_le<std::uint32_t>(bytes.data() + 8 + 4 * k);
        hb.current_step[HIST_GENERAL] = written_this_step(step);
        if (hb.record_marker == 0) clear();
        return;
    }
    if (!write_allowed()) return;
    check_point(point, points);
    Record bytes{};
    const auto fill = [&](std::int32_t marker, std::int32_t step) {
        bytes.fill(0);
        common::put_i32(bytes.data(), marker);
        common::put_i32(bytes.data() + 4, step);
        for (std::int32_t k = 0; k < n; ++k)
            common::put_le<std::uint32_t>(bytes.data() + 8 + 4 * k, hb.record_data[static_cast<std::size_t>(k)]);
    };
    std::int32_t b = hp.np3_base;
    if (b == 0) {
        // First write for this element: reserve its block and write all of it.
        check_storage(hb.dir_item, slot, hp.np3_next, ".NP3");
        b = hp.np3_next;
        hp.np3_next = b + points;
        hp.np3_base = b;
        set_directory_value(hb.dir_item, hb.dir_field, b);
        fill(0, 0);
        for (std::int32_t r = b; r < b + points; ++r) write_record(slot, r, bytes, ".NP3");
    } else if (b >= hp.np3_next) {
        hp.np3_next = b + points;  // a block inherited from an earlier run
    }
    const std::int32_t r = b + point - 1;
    if (hb.record_marker == 0) hb.record_marker = r;
    fill(hb.record_marker, STEP_STATE.global_step);
    write_record(slot, r, bytes, ".NP3");
}

void HIST_ARRAYS_IO(std::int32_t point, std::int32_t points, std::span<double> A, std::span<double> B,
                    std::span<double> C, std::span<double> D, double& S1, double& S2, std::int32_t& state,
                    std::int32_t n, std::int32_t mode) {
    auto& hb = HIST_BUFFER;
    auto& hp = HIST_POSITION;
    const std::int32_t slot = RUN_FILE_SLOTS.np2;
    std::int32_t item = 0, field = 0;
    directory_entry(0, current_element(), item, field);
    hb.np2_item = item;
    hb.np2_field = field;
    const std::int32_t b = directory_value(item, field);
    hp.np2_base = b;
    check_np2_size(24 + 32 * std::int64_t{std::max(n, 0)});
    if (mode != 2) {
        hb.current_step[HIST_CREEP] = 0;
        if (b < 1) {
            for (auto v : {A, B, C, D}) zero(v, n);
            S1 = S2 = 0;
            state = 1;
            return;
        }
        check_point(point, points);
        Record bytes;
        read_record(slot, b + point - 1, bytes);
        Fields f(bytes);
        state = f.get_i32();
        f.get_f64s(A, n);
        f.get_f64s(D, n);
        f.get_f64s(B, n);
        f.get_f64s(C, n);
        S1 = f.get_f64();
        S2 = f.get_f64();
        hb.current_step[HIST_CREEP] = written_this_step(f.get_i32());
        return;
    }
    if (!write_allowed()) return;
    check_point(point, points);
    std::int32_t r = 0;
    if (b < 1) {
        // The points of a new element are written in order in one pass; the
        // block is reserved with the last one.
        check_storage(item, slot, hp.np2_next, ".NP2");
        r = hp.np2_next + point - 1;
        if (point == points) {
            std::int32_t base = hp.np2_next;
            set_directory_value(item, field, base);
            hp.np2_base = base;
            hp.np2_next += points;
        }
    } else {
        if (b >= hp.np2_next) hp.np2_next = b + points;
        r = b + point - 1;
    }
    Record bytes;
    creep_fill(bytes, A, B, C, D, S1, S2, state, n, STEP_STATE.global_step);
    write_record(slot, r, bytes, ".NP2");
}

void HIST_IO2(std::int32_t point, std::int32_t points, std::span<double> A, std::span<double> B, std::span<double> C,
              std::span<double> D, double& S1, double& S2, double S1init, std::int32_t& state, std::int32_t mode,
              std::int32_t n, std::int32_t m) {
    auto& hb = HIST_BUFFER;
    auto& hp = HIST_POSITION;
    const std::int32_t slot = RUN_FILE_SLOTS.np2;
    std::int32_t item = 0, field = 0;
    directory_entry(1, current_element(), item, field);
    hb.np2_item = item;
    hb.np2_field = field;
    std::int32_t b = directory_value(item, field);
    hp.np2_base = b;
    const std::int64_t arrays = 2 * std::int64_t{std::max(n, 0)} + (kinematic() ? std::max(n, 0) : 0) + std::max(m, 0);
    check_np2_size(8 * (arrays + 2) + 8);
    if (mode != 2) {
        hb.current_step[HIST_PLASTIC] = 0;
        state = 0;
        if (b >= 1) {
            check_point(point, points);
            Record bytes;
            read_record(slot, b + point - 1, bytes);
            Fields f(bytes);
            f.get_f64s(B, n);
            f.get_f64s(A, n);
            S1 = f.get_f64();
            S2 = f.get_f64();
            if (kinematic()) f.get_f64s(C, n);
            f.get_f64s(D, m);
            const std::int32_t step = f.get_i32();
            state = f.get_i32();
            hb.current_step[HIST_PLASTIC] = written_this_step(step);
            if (state != 0) return;
        }
        // No stored state: the initial state of the point.
        zero(A, n);
        zero(B, n);
        zero(D, m);
        if (kinematic()) zero(C, n);
        S1 = S1init;
        S2 = 0;
        state = 1;
        hb.current_step[HIST_PLASTIC] = 0;
        return;
    }
    if (!write_allowed()) return;
    check_point(point, points);
    if (b < 1 && state == 1 && hb.LARGE_STRAIN_WORD == 0 && material_curve_flag() == 0) return;
    Record bytes;
    if (b < 1) {
        check_storage(item, slot, hp.np2_next, ".NP2");
        b = hp.np2_next;
        set_directory_value(item, field, b);
        hp.np2_base = b;
        hp.np2_next += points;
        if (hb.LARGE_STRAIN_WORD == 0) {
            plastic_fill(bytes, A, B, C, D, S1, S2, n, m, 0, 0);
            for (std::int32_t r = b; r < b + points; ++r) write_record(slot, r, bytes, ".NP2");
        }
    } else if (b >= hp.np2_next) {
        hp.np2_next = b + points;
    }
    plastic_fill(bytes, A, B, C, D, S1, S2, n, m, STEP_STATE.global_step, state);
    write_record(slot, b + point - 1, bytes, ".NP2");
}

void HIST_MATRIX_IO(std::span<double> M, std::span<double> U, std::span<double> V, std::int32_t point,
                    std::int32_t points, std::int32_t mode) {
    HIST_LOCATE(2);
    HIST_BUFFER.data_length = 112;
    const auto copy_in = [](std::span<double> to, std::int32_t count, std::int32_t first) {
        for (std::int32_t k = 0; k < count && static_cast<std::size_t>(k) < to.size(); ++k)
            to[static_cast<std::size_t>(k)] = hist_double(first + k);
    };
    const auto copy_out = [](std::span<const double> from, std::int32_t count, std::int32_t first) {
        for (std::int32_t k = 0; k < count; ++k)
            set_hist_double(first + k, static_cast<std::size_t>(k) < from.size() ? from[static_cast<std::size_t>(k)] : 0.0);
    };
    if (mode != 2) {
        HIST_IO(point, points, 1);
        if (HIST_BUFFER.current_step[HIST_GENERAL] != 1) return;
        copy_in(M, 48, 1);
        copy_in(U, 4, 49);
        copy_in(V, 4, 53);
        return;
    }
    if (equations::ELEM_LOOP.ITER_COUNT != 0 || STEP_STATE.STRESS_PASS_KIND != 0) return;
    copy_out(M, 48, 1);
    copy_out(U, 4, 49);
    copy_out(V, 4, 53);
    HIST_IO(point, points, 2);
}

void HIST_FRAME_IO(std::span<double, 9> F, std::int32_t point, std::int32_t points, std::int32_t mode) {
    HIST_LOCATE(2);
    HIST_BUFFER.data_length = 18;
    if (mode != 2) {
        HIST_IO(point, points, 1);
        for (std::int32_t k = 0; k < 9; ++k) F[static_cast<std::size_t>(k)] = hist_double(k + 1);
        // Without a stored record the frame is the identity; a stored frame
        // keeps its own diagonal.
        if (HIST_BUFFER.record_marker == 0) F[0] = F[4] = F[8] = 1.0;
        return;
    }
    if (equations::ELEM_LOOP.ITER_COUNT != 0 || STEP_STATE.STRESS_PASS_KIND != 0) return;
    for (std::int32_t k = 0; k < 9; ++k) set_hist_double(k + 1, F[static_cast<std::size_t>(k)]);
    HIST_IO(point, points, 2);
}

void HIST_VECTOR_IO(std::int32_t point, std::int32_t points, std::int32_t mode) {
    HIST_LOCATE(2);
    HIST_BUFFER.data_length = 14;
    auto& state = materials::MATL_KERNEL_STATE;
    const std::int32_t k = std::clamp(state.n_internal, 0, 7);
    if (mode != 2) {
        HIST_IO(point, points, 1);
        if (HIST_BUFFER.current_step[HIST_GENERAL] == 1 || HIST_BUFFER.record_marker == 0)
            for (std::int32_t j = 0; j < k; ++j) state.alpha[static_cast<std::size_t>(j)] = hist_double(j + 1);
        return;
    }
    if (equations::ELEM_LOOP.ITER_COUNT != 0 || STEP_STATE.STRESS_PASS_KIND != 0 || !write_allowed(true)) return;
    for (std::int32_t j = 1; j <= 7; ++j) set_hist_double(j, 0.0);
    for (std::int32_t j = 0; j < k; ++j) set_hist_double(j + 1, state.alpha[static_cast<std::size_t>(j)]);
    HIST_IO(point, points, 2);
}

namespace testing {

void set_history_window_limit(std::size_t windows) {
    read_windows.forget();
    read_windows.limit = windows == 0 ? kWindowLimit : windows;
}

std::size_t history_windows_held() { return read_windows.windows.size(); }

} // namespace testing

} // namespace solver::driver
