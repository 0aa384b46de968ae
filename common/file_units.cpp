/*
 * Keeps a table of numbered file units and does their opening, reading, writing and closing. The
 * named calls build a path from the problem name and an extension, open_unit puts a descriptor
 * into a slot, and transfer32 and transfer64 turn their position codes into a byte offset for
 * transfer. The table and the last error are shared under one recursive lock. Failed writes travel
 * as a WriteFailure out of the locked part and reach the handler only after it. Failures can also
 * be injected by path, and since they act inside write_file_bytes they strike every writer that
 * uses it.
 */
#include "common/file_units.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/path_text.h"
#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "common/written_files.h"

namespace common {

ProblemNameSlots PROBLEM_NAME_SLOTS;
// Defined ahead of close_at_exit in this file: objects are destroyed in reverse order, so the
// table still exists when that object closes the units.
UnitTable UNIT_TABLE;

namespace {

// The table is used by the worker and, at the end of a run, by the control
// thread; one lock keeps a close from meeting a transfer half done.
std::recursive_mutex& table_mutex() {
    // Recursive because locked functions call one another: FILE_DELETE holds the lock while
    // ProblemFileName and FILE_DELETE_A take it again.
    static std::recursive_mutex m;
    return m;
}
using TableLock = std::lock_guard<std::recursive_mutex>;

// Empties a slot whatever it holds, a descriptor, a stream or nothing. The path is needed for the
// unlink, so the slot is reset last; from then on the unit counts as free.
void close_slot(UnitSlot& s) {
    if (s.fd >= 0) ::close(s.fd);
    if (s.stream) std::fclose(s.stream);
    if (s.delete_on_close && !s.path.empty()) ::unlink(s.path.c_str());
    s = UnitSlot{};
}

// Closes every unit when the process ends, so that temporary files vanish.
// (The lock is made first, so that it outlives this object.)
struct CloseAtExit {
    CloseAtExit() { table_mutex(); }
    ~CloseAtExit() { UNIT_CLOSE_ALL(); }
} close_at_exit;

// The units are closed before the table is reset, as the reset forgets their descriptors and would
// leave the files open. Injected failures and the handler go too, so nothing of them carries over.
const RecordReset reset_units{[] {
    UNIT_CLOSE_ALL();
    UNIT_TABLE.reset();
    PROBLEM_NAME_SLOTS.reset();
    CLEAR_WRITE_FAILURES();
    set_write_failure_handler({});
}};

std::string last_unit_error;  // guarded by the table's lock

void diagnose(const std::string& line) {
    // Without a diagnostic hook the line is dropped.
    if (const auto& d = run_hooks().diagnostic) d(line);
}

std::string unit_text(int unit) {
    std::string t = "file unit " + std::to_string(unit);
    // The range is tested first because this text is also made for unit numbers that were just
    // refused.
    if (unit >= 1 && unit <= UNIT_TABLE.max_units() && !UNIT_TABLE.slots[unit].path.empty())
        t += " (" + UNIT_TABLE.slots[unit].path + ")";
    return t;
}

bool valid_unit(int unit) { return unit >= 1 && unit <= UNIT_TABLE.max_units(); }

// The first unit from 1 to the high-water mark that holds this path.
int find_unit(const std::string& path) {
    for (int u = 1; u <= UNIT_TABLE.high_water; ++u) {
        const UnitSlot& s = UNIT_TABLE.slots[u];
        // The path is compared exactly as it was asked for, including its case.
        if (s.in_use() && s.path == path) return u;
    }
    return 0;
}

// The first free unit up to the high-water mark, else the mark grows by one;
// 0 when every unit is in use.
int free_unit() {
    for (int u = 1; u <= UNIT_TABLE.high_water; ++u)
        if (!UNIT_TABLE.slots[u].in_use()) return u;
    // The mark is the highest unit handed out so far. Closing a unit does not lower it, but its
    // slot is found again by the loop above.
    if (UNIT_TABLE.high_water >= UNIT_TABLE.max_units()) return 0;
    return ++UNIT_TABLE.high_water;
}

enum class Action { open, create };

// Opens or creates `path` on a unit. `status` is 1 from the start and becomes 0 only at the end,
// together with `unit`; on failure `unit` keeps what the caller had in it.
void open_unit(const std::string& path, char mode, Action action, int& unit, int& status) {
    status = 1;
    last_unit_error.clear();
    // strchr also finds the terminating zero of its string, so a zero mode has to be excluded by
    // itself. Opening accepts B, G and X; P, R and T are for creating only.
    const bool known_mode = std::strchr("BGPRTX", mode) != nullptr && mode != '\0';
    if (!known_mode || (action == Action::open && std::strchr("PRT", mode))) {
        last_unit_error = "open mode '" + std::string(1, mode) + "' is not allowed";
        diagnose(std::string(action == Action::open ? "cannot open " : "cannot create ") + path + ": " +
                 last_unit_error);
        return;
    }
    int slot = find_unit(path);
    if (slot) {
        // A path that is already held keeps its unit number: the old file is closed and the slot
        // is filled afresh. For a create the old file is removed as well, so that the new one
        // starts empty.
        close_slot(UNIT_TABLE.slots[slot]);
        if (action == Action::create) ::unlink(path.c_str());
    } else {
        slot = free_unit();
        if (!slot) {
            last_unit_error = "all " + std::to_string(UNIT_TABLE.max_units()) + " file units are in use";
            diagnose("cannot open " + path + ": " + last_unit_error);
            return;
        }
    }
    // Existing files are looked for ignoring the case of their name. Every
    // unit may be written, so none is opened through a link in its place.
    const std::string actual = action == Action::open ? resolve_any_case(path).string() : path;
    std::string why;
    const int fd =
        open_for_writing(actual, action == Action::create ? WriteOpen::keep : WriteOpen::existing, false, why);
    if (fd < 0) {
        last_unit_error = why;
        // A missing file is an ordinary answer to an open, so it is told only through the status
        // and LAST_UNIT_ERROR. A create that fails is reported in any case.
        if (action == Action::create || errno != ENOENT)
            diagnose(std::string(action == Action::open ? "cannot open " : "cannot create ") +
                     actual + " on file unit " + std::to_string(slot) + ": " + why);
        return;
    }
    UnitSlot& s = UNIT_TABLE.slots[slot];
    s.fd = fd;
    // The path as asked for is kept, not the one found with another case, because find_unit
    // compares with what callers pass.
    s.path = path;
    // Only a file created with mode R is temporary; close_slot deletes it.
    s.delete_on_close = action == Action::create && mode == 'R';
    status = 0;
    unit = slot;
}

// Resolves a transfer position: -1 when the transfer is at the current
// position, else the absolute byte position; false for an invalid code.
bool resolve_position(std::int64_t position, bool current, std::int64_t& at) {
    if (current) {
        at = -1;
        return true;
    }
    // Negative codes that stand for the current position were handled above, so any other negative
    // number is an error.
    if (position < 0) return false;
    at = position;
    return true;
}

// A failed write, handed to the program's handler once the table's lock is
// released.
struct WriteFailure {
    std::string path;
    std::string cause;
};

struct InjectedFailure {
    std::string suffix;     // of the paths whose writes fail
    int error = 0;          // the error number they fail with
    std::int64_t from = 0;  // the first byte position that cannot be written
};

struct WriteFaults {
    std::mutex mutex;
    std::vector<InjectedFailure> injected;
    WriteFailureHandler handler;
};

WriteFaults& write_faults() {
    static WriteFaults* const faults = new WriteFaults();  // used until the process ends
    return *faults;
}

// The failure injected for writes of this path, if any.
std::optional<InjectedFailure> injected_failure(const std::string& path) {
    WriteFaults& f = write_faults();
    const std::lock_guard lock(f.mutex);
    // The end of the path is compared, and the first match in the order of injection wins.
    for (const auto& i : f.injected)
        if (path.size() >= i.suffix.size() &&
            path.compare(path.size() - i.suffix.size(), i.suffix.size(), i.suffix) == 0)
            return i;
    return std::nullopt;
}

// Moves up to `count` bytes at `at`, or at the current position when `at` is -1, and returns the
// number moved. Errors give a short count or 0, not an exception. The caller holds the table's
// lock. A write error is left in `failure`, while other errors go to the diagnostic hook at once.
std::int64_t transfer(int unit, void* buffer, std::int64_t at, std::int64_t count, bool write,
                      std::optional<WriteFailure>* failure = nullptr) {
    const char* what = write ? "write" : "read";
    if (!valid_unit(unit)) {
        diagnose(std::string(what) + " on " + unit_text(unit) + ": no such unit");
        return 0;
    }
    UnitSlot& s = UNIT_TABLE.slots[unit];
    // Units opened as streams have no descriptor and are refused here; they are used through
    // UNIT_STREAM.
    if (s.fd < 0) {
        diagnose(std::string(what) + " on " + unit_text(unit) + ": the unit is not open");
        return 0;
    }
    if (count <= 0) return 0;
    // The seek moves the unit's own position, so a later transfer at the current position goes on
    // behind this one.
    if (at >= 0 && ::lseek(s.fd, static_cast<off_t>(at), SEEK_SET) < 0) {
        diagnose(std::string(what) + " on " + unit_text(unit) + ": cannot seek to byte " +
                 std::to_string(at) + ": " + std::strerror(errno));
        return 0;
    }
    auto* p = static_cast<char*>(buffer);
    if (write) {
        std::size_t written = 0;
        // -1 stands for the current position, which the seek above has already set.
        const int error = write_file_bytes(s.fd, s.path, p, static_cast<std::size_t>(count), -1, written);
        // Reported by the caller through WRITE_FAILED, outside the lock.
        if (error != 0 && failure) *failure = WriteFailure{s.path, std::strerror(error)};
        // What was written before an error still counts, so the caller sees how far the write
        // came.
        return static_cast<std::int64_t>(written);
    }
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(s.fd, p + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            diagnose(std::string(what) + " on " + unit_text(unit) + " failed after " +
                     std::to_string(done) + " of " + std::to_string(count) +
                     " bytes: " + std::strerror(errno));
            break;
        }
        if (n == 0) break;  // end of file: the short count tells the caller
        done += n;
    }
    return done;
}

std::int64_t transfer32(int unit, void* buffer, std::int32_t position, std::int32_t count, bool write,
                        std::optional<WriteFailure>* failure = nullptr) {
    bool current;
    std::int64_t pos = position;
    // The flavour decides what the negative codes mean. For the solver -1 is the current position
    // and -2 is invalid; otherwise -2 is the current position and -1 is the start of the file.
    if (UNIT_TABLE.flavour == UnitFlavour::solver) {
        current = position == -1;
    } else {
        current = position == -2;
        if (position == -1) pos = 0;
    }
    std::int64_t at;
    if (!resolve_position(pos, current, at)) {
        diagnose(std::string(write ? "write" : "read") + " on " + unit_text(unit) +
                 ": invalid byte position " + std::to_string(position));
        return 0;
    }
    return transfer(unit, buffer, at, count, write, failure);
}

std::int64_t transfer64(int unit, void* buffer, std::int32_t low, std::int32_t high, std::int64_t count,
                        bool write, std::optional<WriteFailure>* failure = nullptr) {
    const bool current = low == -1 && high == -1;
    // The halves go through unsigned types so that a negative low half does not spread its sign
    // into the high one: low -1 with high 0 is byte 4294967295, and low 0 with high 1 is byte
    // 4294967296. Only when both are -1 is the current position meant.
    const std::int64_t pos = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
        static_cast<std::uint32_t>(low));
    std::int64_t at;
    if (!resolve_position(pos, current, at)) {
        diagnose(std::string(write ? "write" : "read") + " on " + unit_text(unit) +
                 ": invalid byte position " + std::to_string(pos));
        return 0;
    }
    return transfer(unit, buffer, at, count, write, failure);
}

}  // namespace

void UnitTable::reset() {
    // The flavour is a setting of the program and not of a run, so it outlives the reset.
    const UnitFlavour keep = flavour;
    *this = {};
    flavour = keep;
}

void SET_UNIT_FLAVOUR(UnitFlavour flavour) {
    const TableLock lock(table_mutex()); UNIT_TABLE.flavour = flavour; }

std::string ProblemFileName(std::string_view ext) {
    const TableLock lock(table_mutex());
    const int sel = PROBLEM_NAME_SLOTS.selector;
    // Selectors 0 and 1 pick their own slot and any other value picks slot 2. At most four
    // characters of the extension are used.
    const std::string& base = PROBLEM_NAME_SLOTS.path[sel == 0 ? 0 : sel == 1 ? 1 : 2];
    return base + std::string(ext.substr(0, 4));
}

int FILE_EXISTS(std::string_view ext) {
    const TableLock lock(table_mutex());
    const int sel = PROBLEM_NAME_SLOTS.selector;
    // Stricter than ProblemFileName, which would take slot 2 for such a selector.
    if (sel < 0 || sel > 2) return 0;
    return find_any_case(ProblemFileName(ext)) ? 1 : 0;
}

void GET_PROBLEM_NAME(std::string& text, int& one, int& length) {
    const TableLock lock(table_mutex());
    // Asking for the name also selects slot 0, so the extension calls that follow build on this
    // path.
    PROBLEM_NAME_SLOTS.selector = 0;
    text = PROBLEM_NAME_SLOTS.path[0];
    one = 1;
    length = static_cast<int>(text.size());
}

void CopyProblemPath(std::u16string& text, int& one, int& length) {
    const TableLock lock(table_mutex());
    // Paths are UTF-8 inside; widen code point by code point.
    const std::string& p = PROBLEM_NAME_SLOTS.path[0];
    text.clear();
    for (std::size_t i = 0; i < p.size();) {
        const auto c = static_cast<unsigned char>(p[i]);
        char32_t cp = c;
        // The lead byte tells how many bytes follow, and the mask keeps its payload bits. For C3
        // A9 one byte follows: C3 gives 3, and 3 * 64 + 0x29 is U+00E9.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) cp = c & (0x3F >> extra);
        ++i;
        for (; extra > 0 && i < p.size(); --extra, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
        if (cp >= 0x10000) {
            // Code points above U+FFFF become two UTF-16 units: U+1F600 leaves 0xF600, which gives
            // D83D and DE00.
            cp -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(cp));
        }
    }
    one = 1;
    // Counts UTF-16 units, so a character outside the basic plane counts as two.
    length = static_cast<int>(text.size());
}

void UNIT_OPEN(std::string_view ext, char mode, int& unit, int& status) {
    const TableLock lock(table_mutex());
    open_unit(ProblemFileName(ext), mode, Action::open, unit, status);
}

void UNIT_CREATE(std::string_view ext, char mode, int& unit, int& status) {
    const TableLock lock(table_mutex());
    open_unit(ProblemFileName(ext), mode, Action::create, unit, status);
}

void UNIT_OPEN_PATH(const std::string& path, char mode, int& unit, int& status) {
    const TableLock lock(table_mutex());
    open_unit(path, mode, Action::open, unit, status);
}

void UNIT_CREATE_PATH(const std::string& path, char mode, int& unit, int& status) {
    const TableLock lock(table_mutex());
    open_unit(path, mode, Action::create, unit, status);
}

void UNIT_CLOSE(int unit) {
    const TableLock lock(table_mutex());
    if (!valid_unit(unit)) return;
    close_slot(UNIT_TABLE.slots[unit]);
}

void UNIT_CLOSE_ALL() {
    const TableLock lock(table_mutex());
    // free_unit raises the mark before it hands out a new unit, so the sweep can stop there.
    for (int u = 1; u <= UNIT_TABLE.high_water; ++u) close_slot(UNIT_TABLE.slots[u]);
}

std::int32_t UNIT_READ(int unit, void* buffer, std::int32_t position, std::int32_t count) {
    const TableLock lock(table_mutex());
    return static_cast<std::int32_t>(transfer32(unit, buffer, position, count, false));
}

std::int32_t UNIT_WRITE(int unit, const void* buffer, std::int32_t position, std::int32_t count) {
    std::optional<WriteFailure> failure;
    std::int64_t done;
    {
        const TableLock lock(table_mutex());
        // The cast only fits the signature shared with reading; a write does not change the
        // buffer.
        done = transfer32(unit, const_cast<void*>(buffer), position, count, true, &failure);
    }
    // Called after the lock is released, so the handler does not hold up other threads that use
    // the table.
    if (failure) WRITE_FAILED(failure->path, failure->cause);
    return static_cast<std::int32_t>(done);
}

std::int64_t UNIT_READ64(int unit, void* buffer, std::int32_t pos_low, std::int32_t pos_high,
                         std::int64_t count) {
    const TableLock lock(table_mutex());
    return transfer64(unit, buffer, pos_low, pos_high, count, false);
}

std::int64_t UNIT_WRITE64(int unit, const void* buffer, std::int32_t pos_low, std::int32_t pos_high,
                          std::int64_t count) {
    std::optional<WriteFailure> failure;
    std::int64_t done;
    {
        const TableLock lock(table_mutex());
        done = transfer64(unit, const_cast<void*>(buffer), pos_low, pos_high, count, true, &failure);
    }
    if (failure) WRITE_FAILED(failure->path, failure->cause);
    return done;
}

void UNIT_REWIND(int unit) {
    const TableLock lock(table_mutex());
    if (!valid_unit(unit)) return;
    UnitSlot& s = UNIT_TABLE.slots[unit];
    if (s.fd >= 0) ::lseek(s.fd, 0, SEEK_SET);
    if (s.stream) std::rewind(s.stream);
}

// Opens a file for buffered reading on a unit of its own. Unlike open_unit it does not look for a
// unit that already holds the path. A file that cannot be opened is told by `status` alone, and
// the slot stays free because it is filled only after fopen succeeds.
void STREAM_OPEN_READ(const std::string& path, int& unit, int& status) {
    const TableLock lock(table_mutex());
    status = 1;
    const int slot = free_unit();
    if (!slot) {
        diagnose("cannot open " + path + ": all " + std::to_string(UNIT_TABLE.max_units()) +
                 " file units are in use");
        return;
    }
    const std::string actual = resolve_any_case(path).string();
    std::FILE* f = std::fopen(actual.c_str(), "rb");
    if (!f) return;
    UnitSlot& s = UNIT_TABLE.slots[slot];
    s.stream = f;
    s.path = path;
    unit = slot;
    status = 0;
}

std::FILE* UNIT_STREAM(int unit) {
    const TableLock lock(table_mutex());
    return valid_unit(unit) ? UNIT_TABLE.slots[unit].stream : nullptr;
}

void STREAM_CLOSE(int unit) {
    const TableLock lock(table_mutex());
    // Units that hold a descriptor are left alone; UNIT_CLOSE closes both kinds.
    if (!valid_unit(unit) || !UNIT_TABLE.slots[unit].stream) return;
    close_slot(UNIT_TABLE.slots[unit]);
}

void FILE_DELETE(std::string_view ext) {
    const TableLock lock(table_mutex());
    const std::string path = ProblemFileName(ext);
    // The unit is closed first, so that it does not go on using a file whose name is gone.
    if (const int u = find_unit(path)) close_slot(UNIT_TABLE.slots[u]);
    // The file FILE_EXISTS and UNIT_OPEN would find, also when only the case
    // of its name differs.
    FILE_DELETE_A(resolve_any_case(path).string());
}

void FILE_DELETE_A(const std::string& path) {
    const TableLock lock(table_mutex());
    struct stat st {};
    // lstat looks at the name itself, so a link with no target is removed too, and unlink takes
    // the link rather than the file it points to.
    if (::lstat(path.c_str(), &st) == 0) ::unlink(path.c_str());
}

int FILE_IS_LINK(std::string_view ext) {
    const TableLock lock(table_mutex());
    const auto found = find_any_case(ProblemFileName(ext));
    struct stat st {};
    if (!found || ::lstat(found->c_str(), &st) != 0) return 0;
    // A regular file with more than one hard link counts as a link as well, because writing to it
    // would change the file under its other names.
    return S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1) ? 1 : 0;
}

std::string LAST_UNIT_ERROR() {
    const TableLock lock(table_mutex());
    // Each open or create through open_unit clears this text first, so it belongs to the latest of
    // them.
    return last_unit_error;
}

// Writes all `n` bytes at `position`, or at the descriptor's own offset when that is negative.
// Returns 0 or an error number, and `done` holds the bytes written in either case.
int write_file_bytes(int fd, const std::string& path, const void* data, std::size_t n, std::int64_t position,
                     std::size_t& done) {
    done = 0;
    if (n == 0) return 0;
    int cut_error = 0;  // an injected failure after the first `n` bytes
    if (const auto fault = injected_failure(path)) {
        std::int64_t at = position;
        if (at < 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            struct stat st {};
            // An injected failure needs the real byte position: a descriptor in append mode writes
            // at the end of the file, any other at its current offset.
            at = flags >= 0 && (flags & O_APPEND) != 0 && ::fstat(fd, &st) == 0 ? st.st_size
                                                                                 : ::lseek(fd, 0, SEEK_CUR);
        }
        // `room` is what may still be written before the failing byte. With a failure from byte
        // 100, a write of 50 bytes at 80 has room for 20: those are written and the error is
        // returned with `done` at 20. A write that starts at 100 or later fails at once.
        const std::int64_t room = std::max<std::int64_t>(0, fault->from - std::max<std::int64_t>(at, 0));
        if (room == 0) return fault->error;
        if (static_cast<std::int64_t>(n) > room) {
            n = static_cast<std::size_t>(room);
            cut_error = fault->error;
        }
    }
    const auto* p = static_cast<const char*>(data);
    while (done < n) {
        const ssize_t put = position >= 0
            ? ::pwrite(fd, p + done, n - done, static_cast<off_t>(position + static_cast<std::int64_t>(done)))
            : ::write(fd, p + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        // Returned as a full disk, since errno says nothing here and repeating the call might
        // never end.
        if (put == 0) return ENOSPC;  // a write that stops without an error
        done += static_cast<std::size_t>(put);
    }
    return cut_error;
}

void INJECT_WRITE_FAILURE(std::string suffix, int error, std::int64_t from_byte) {
    WriteFaults& f = write_faults();
    const std::lock_guard lock(f.mutex);
    // Injections add up until CLEAR_WRITE_FAILURES; a negative start counts as byte 0.
    f.injected.push_back({std::move(suffix), error, std::max<std::int64_t>(from_byte, 0)});
}

void CLEAR_WRITE_FAILURES() {
    WriteFaults& f = write_faults();
    const std::lock_guard lock(f.mutex);
    f.injected.clear();
}

void set_write_failure_handler(WriteFailureHandler handler) {
    WriteFaults& f = write_faults();
    const std::lock_guard lock(f.mutex);
    f.handler = std::move(handler);
}

void WRITE_FAILED(const std::string& path, const std::string& cause) {
    WriteFailureHandler handler;
    {
        WriteFaults& f = write_faults();
        const std::lock_guard lock(f.mutex);
        // The handler is copied and then called without the lock. The mutex is not recursive, so a
        // handler that replaced itself or wrote a file would otherwise block on it.
        handler = f.handler;
    }
    if (handler)
        handler(path, cause);
    else
        diagnose(path + " cannot be written: " + cause);
}

}  // namespace common
