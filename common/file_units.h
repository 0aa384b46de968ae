#pragma once
// The binary file-unit table.
//
// Binary run files that are not record-store files (result files, history
// records, face lists, the load-vector store ...) are reached through a table
// of numbered units. A unit is opened or created by the problem's file name
// and a four-character extension (".STN") and then read and written at byte
// positions.
//
// Two flavours share the table:
//  - solver: units 1 to 2000; position -1 means the current position;
//  - translator: units 1 to 100 (shared with the translators' text streams);
//    position -2 means the current position and -1 the start of the file.
//
// By contract, open and create report failure only
// through their status and reads and writes only through the byte count; each
// failure also sends a diagnostic line naming the unit and file
// (common::run_hooks().diagnostic), and a failed write goes to the program's
// write-failure handler (below).
//
// Files are never opened through a link in their own place: a create
// removes a symbolic link first (its target untouched) and makes a new file,
// and puts a file of its own in the place of one with more than one name
// (hard links; the other names keep the old bytes); an open of an existing
// file refuses both (status 1, LAST_UNIT_ERROR says why).
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The problem-name slots: three paths without extension and a selector. The
// solver uses slot 0 only (the problem path); the window-state record of the
// console refers to this record.
struct ProblemNameSlots {
    std::array<std::string, 3> path;
    int selector = 0;
    void reset() { *this = {}; }
};
extern ProblemNameSlots PROBLEM_NAME_SLOTS;

enum class UnitFlavour { solver, translator };

// One unit: an open file (binary descriptor or text stream) and its path.
struct UnitSlot {
    int fd = -1;                 // binary file descriptor; -1 when not open
    std::FILE* stream = nullptr; // text stream bound to the unit (translators)
    std::string path;
    bool delete_on_close = false;
    bool in_use() const { return fd >= 0 || stream != nullptr; }
};

struct UnitTable {
    UnitFlavour flavour = UnitFlavour::solver;
    std::vector<UnitSlot> slots = std::vector<UnitSlot>(2001);  // index 0 unused
    int high_water = 0;  // the highest slot ever used; never shrinks
    int max_units() const { return flavour == UnitFlavour::solver ? 2000 : 100; }
    void reset();
};
extern UnitTable UNIT_TABLE;

// Chooses the flavour; call once at program start, before any unit is opened.
void SET_UNIT_FLAVOUR(UnitFlavour flavour);

// The selected name slot's path followed by the first four characters of ext.
std::string ProblemFileName(std::string_view ext);
// 1 when the problem's file with that extension exists, else 0 (also 0 for a
// selector other than 0, 1, 2).
int FILE_EXISTS(std::string_view ext);
// Selects slot 0 and returns its path (narrow), one := 1, length := its length.
void GET_PROBLEM_NAME(std::string& text, int& one, int& length);
// The path of slot 0 as wide text, with its length.
void CopyProblemPath(std::u16string& text, int& one, int& length);

// Open an existing file (modes B, G, X) or create one (modes B, G, P, R, T, X;
// R is deleted when closed). status 0 and the unit on success, 1 on failure.
void UNIT_OPEN(std::string_view ext, char mode, int& unit, int& status);
void UNIT_CREATE(std::string_view ext, char mode, int& unit, int& status);
// The same for a full path instead of a problem extension.
void UNIT_OPEN_PATH(const std::string& path, char mode, int& unit, int& status);
void UNIT_CREATE_PATH(const std::string& path, char mode, int& unit, int& status);
// Closes a unit and frees its slot; numbers outside the table and free units are ignored.
void UNIT_CLOSE(int unit);
// Closes every open unit (end of run).
void UNIT_CLOSE_ALL();

// Transfers count bytes at a 32-bit byte position (see the flavours above for
// the current-position codes); the result is the number of bytes transferred.
std::int32_t UNIT_READ(int unit, void* buffer, std::int32_t position, std::int32_t count);
std::int32_t UNIT_WRITE(int unit, const void* buffer, std::int32_t position, std::int32_t count);
// The same with a 64-bit position given as two 32-bit words; both -1 = current.
std::int64_t UNIT_READ64(int unit, void* buffer, std::int32_t pos_low, std::int32_t pos_high,
                         std::int64_t count);
std::int64_t UNIT_WRITE64(int unit, const void* buffer, std::int32_t pos_low, std::int32_t pos_high,
                          std::int64_t count);
// Sets the unit's file position to 0.
void UNIT_REWIND(int unit);

// Binds a text stream opened for reading to the first free unit; status 0 and
// the unit on success, 1 when the file cannot be opened or no unit is free.
void STREAM_OPEN_READ(const std::string& path, int& unit, int& status);
// The text stream bound to a unit, or nullptr.
std::FILE* UNIT_STREAM(int unit);
// Closes the text stream bound to a unit and frees it; unbound units and
// numbers outside the table are ignored.
void STREAM_CLOSE(int unit);

// Closes the unit that holds the problem's file with that extension, then
// deletes the file when it exists (also when only the case of its name
// differs, as FILE_EXISTS finds it).
void FILE_DELETE(std::string_view ext);
// Deletes the file named by a path when it exists.
void FILE_DELETE_A(const std::string& path);
// 1 when a link stands in the place of the problem's file with that
// extension: a symbolic link, or a file with more than one name (hard links).
// A result file whose old contents a run would continue must not be reached
// through one; the caller removes it and starts the file anew.
int FILE_IS_LINK(std::string_view ext);
// Why the last UNIT_OPEN or UNIT_CREATE failed; empty when it succeeded.
std::string LAST_UNIT_ERROR();

// ---- Writes ------------------------------------------------------------------
//
// Every write of the programs' files passes write_file_bytes, whatever layer
// makes it (file units, the binary file handles, the report and the log), so
// that a failed write is seen in one place and a test can make the writes to
// one file fail as a full disk would.

// Writes n bytes through the descriptor fd of the file at `path`: at byte
// `position`, or at the current position when position is negative. Retries
// short writes; done := the bytes written. Returns 0, or the error number of
// the failure (also a write that stops without an error: ENOSPC).
int write_file_bytes(int fd, const std::string& path, const void* data, std::size_t n, std::int64_t position,
                     std::size_t& done);

// Test hook: from now on every write to a file whose path ends in `suffix`
// (".LCN") fails with the error number (ENOSPC, EIO ...) at byte position
// from_byte of the file: a write that reaches it writes the bytes before it,
// then fails (by default: after writing nothing), as a file-size limit or
// a disk that fills does.
void INJECT_WRITE_FAILURE(std::string suffix, int error, std::int64_t from_byte = 0);
void CLEAR_WRITE_FAILURES();

// What a program does when a write of one of its files fails. The file units
// call it (outside their lock) after a failed UNIT_WRITE or UNIT_WRITE64, the
// text units of the solver after a failed report or trace line; it may end
// the run by throwing. Without a handler the failure is only the caller's
// (the byte count), and WRITE_FAILED sends a diagnostic line.
using WriteFailureHandler = std::function<void(const std::string& path, const std::string& cause)>;
void set_write_failure_handler(WriteFailureHandler handler);
void WRITE_FAILED(const std::string& path, const std::string& cause);

}  // namespace common
