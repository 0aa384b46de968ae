#pragma once
// The record store of the model database: one direct-access file per entity
// kind (layout in store_format.h), addressed by table number, item number and
// field number.
//
// Tables are registered once per run (DB_SET_FILE_SIZE, DB_REGISTER_FILES, or
// REGISTER_TABLES for the solver's fixed set), opened on first use, and keep
// one cached data record and an in-memory copy of their index. The index is
// written through to the file at once; a changed data record reaches the file
// when another item of the table is accessed or when the table is closed;
// header and field table are written at creation and at close.
//
// Arguments are passed by reference, as every subsystem calls these alike.
// Fields are numbered from 1 (field 1 holds the item's own number), except in
// table 1, whose callers give 0-based word numbers (word w is field w + 1).
//
// Absent items read as zeros and puts to them are ignored, without a message.
// Item and field numbers outside a table's limits are refused with a message
// (gets yield zeros, puts change nothing). A damaged file, or a file that
// cannot be opened, created, read or written, is reported with a message
// naming the file and the value, and ends the run by throwing
// common::RunStop.
//
// One thread uses the store at a time; the operations serialise on a lock so
// that the close at process exit cannot meet an operation half done.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace modeldb {

// The programs that link the store differ in a few rules, chosen once at
// start-up: the solver reaches 64-bit file positions; the translators keep
// 32-bit positions, so their files must stay below 2 GiB (an access beyond is
// refused with a message and ends the run, never wraps). The same call sets
// the flavour of the binary file-unit table (common::SET_UNIT_FLAVOUR).
enum class Flavour { solver, translator };
void select_flavour(Flavour flavour);
Flavour current_flavour();

// Messages for the user: ends_run is true for a fault that ends the run and
// false for a refused access after which the run goes on. By default a fault
// goes to the run's text box (stop icon) and a refusal to the diagnostic
// line (common::run_hooks(); both reach stderr). Pass an empty function to
// restore the default.
using ReportHook = std::function<void(const std::string& text, bool ends_run)>;
void set_report_hook(ReportHook hook);

// File names: the problem path followed by a table's suffix. The default
// namer is the file-unit table's (common::ProblemFileName: the selected name
// slot's path and the suffix); a program shell may install its own. A file
// that exists is also found when only the case of its name differs.
using FileNamer = std::function<std::filesystem::path(std::string_view suffix)>;
void set_file_namer(FileNamer namer);
std::filesystem::path store_file_name(std::string_view suffix);

// Drops all store state without writing anything and closes its files (for
// tests, which start each case from a fresh store). Restores the solver
// flavour (of the unit table too) and the default hooks.
void reset_store();

// Closes every open table on destruction (header and cached record written).
// A program places one where its worker ends; an exit handler does the same
// at process exit.
struct CloseTablesOnExit {
    CloseTablesOnExit() = default;
    CloseTablesOnExit(const CloseTablesOnExit&) = delete;
    CloseTablesOnExit& operator=(const CloseTablesOnExit&) = delete;
    ~CloseTablesOnExit();
};

// ---- Registration -----------------------------------------------------------

// Registers capacity C and fields W for a table number (1..100); (0, 0) clears
// the registration. Raises the largest capacity the index pool is sized by.
void DB_SET_FILE_SIZE(const std::int32_t& table, const std::int32_t& capacity, const std::int32_t& fields);

// Initialises the store for `count` tables (1..100) whose suffixes follow one
// another in `suffixes`, 4 characters each (trailing blanks or NULs are not
// part of the name; a blank suffix leaves its table unused). A table without
// registered sizes takes them from its file's header when the file exists,
// else it stays unusable. Tables still open are closed first.
// suffix_length: 4 (other values are ignored).
void DB_REGISTER_FILES(const char* suffixes, const std::int32_t& suffix_length, const std::int32_t& count);

// ---- Items ------------------------------------------------------------------

// Field 1 with a value: creates the item (record zeroed, word 0 = item number;
// the value itself is not stored); an existing item keeps its fields and a
// full table takes nothing. Field 1 with a null value: deletes the item and
// returns its record to the free chain. Any other field: stores the 4 bytes of
// *value into that field of an existing item.
void DB_PUT_INT(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field,
                const std::int32_t* value);
void DB_PUT_INT(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field,
                const float* value);
void DB_PUT_INT(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field,
                std::nullptr_t);

// Stores the 4 bytes as they stand into a field of an existing item; never
// creates or deletes, also for field 1.
void DB_PUT_VALUE(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field,
                  const float* value);
void DB_PUT_VALUE(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field,
                  const std::int32_t* value);

// Stores `count` 4-byte words into fields first .. first+count-1 of an
// existing item; never creates or deletes, also for first field 1.
void DB_PUT_FIELDS(const std::int32_t& table, const std::int32_t& item, const std::int32_t& first,
                   const std::int32_t& count, const void* values);

// One field as an integer or a 4-byte float; 0 when absent.
std::int32_t DB_GET_INT(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field);
float DB_GET_REAL(const std::int32_t& table, const std::int32_t& item, const std::int32_t& field);

// `count` consecutive fields into out (words copied as stored); zeros when
// absent.
void DB_GET_INTS(const std::int32_t& table, const std::int32_t& item, const std::int32_t& first,
                 const std::int32_t& count, std::int32_t* out);
void DB_GET_REALS(const std::int32_t& table, const std::int32_t& item, const std::int32_t& first,
                  const std::int32_t& count, float* out);

// Highest item number present (header word 8); 0 for an unusable table.
std::int32_t DB_MAX_ITEM(const std::int32_t& table);
// Number of items present (header word 4); 0 for an unusable table.
std::int32_t DB_ITEM_COUNT(const std::int32_t& table);

// Fields per item (header word 2); 0 for an unusable table.
std::int32_t DB_FIELD_COUNT(const std::int32_t& table);

// Closes the table's file if it is open: mode 0 writes header and field table
// first, mode 1 does not; the cached record is written back in both. The next
// access opens the table again.
void DB_CLOSE_FILE(const std::int32_t& table, const std::int32_t& mode = 0);

// Does nothing; some callers call it before they use a table.
void DB_HOOK(const std::int32_t& table, const std::int32_t& item);

// ---- The whole set ----------------------------------------------------------

// Closes every open table with its header, field table and cached record
// written. Never throws: a failure is reported and the other tables are still
// closed. The run end and the translator shell call it on every way out.
void DB_CLOSE_ALL();

// Closes every table without writing, then deletes every file of the set that
// exists.
void DB_DELETE_ALL();

} // namespace modeldb
