#pragma once
// Pieces of the store shared by its own source files (not for callers).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace modeldb::detail {

// A fault that ends the run: a damaged file or a failed file operation. The
// public operations report it and turn it into common::RunStop.
class StoreFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sends a message to the report hook (outside the store's lock); ends_run
// tells a fault from a refused access.
void report(const std::string& text, bool ends_run);

// Reports a fault and ends the run.
[[noreturn]] void report_and_stop(const std::string& text);

// Largest byte (exclusive) a file access may reach in the current flavour.
std::int64_t position_limit();

// Closes the table with this suffix, if one is open, without writing it: its
// file is about to be replaced or deleted.
void drop_table_of(std::string_view suffix);

// Closes the table with this suffix, if one is open, writing its header and
// cached record, so that the file on disk is whole (the next access of the
// store opens it again). A fault is reported and ends the run.
void flush_table_of(std::string_view suffix);

// "Model database file \"<path>\": " + text.
std::string file_message(const std::string& path, const std::string& text);

} // namespace modeldb::detail
