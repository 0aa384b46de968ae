#pragma once
// The two text units of a pass: the printed report ".OUT" (unit 49, appended
// to) and the trace ".VS0" (unit 66, recreated empty at the start of every
// pass). Report lines are made with the shared Fortran formatter.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/fortran_format.h"

namespace solver::driver {

class TextUnit {
public:
    // Opens (append: adding to an existing file; otherwise truncating) and
    // returns true; false when the file cannot be opened.
    bool open(const std::filesystem::path& path, bool append);
    void close();
    bool is_open() const { return out_.is_open(); }
    // Writes the text as it stands (nothing when the unit is not open).
    void write(std::string_view text);
    std::ostream* stream() { return is_open() ? &out_ : nullptr; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::ofstream out_;
    std::filesystem::path path_;
};

// The printed report (.OUT) and the trace (.VS0).
TextUnit& REPORT_UNIT();
TextUnit& TRACE_UNIT();

// Opens the report (appending); it also becomes the shell's report stream.
bool open_report();
// Closes the report ("KEEP").
void close_report();

// Writes the records of a format to the report.
template <class... Args>
void report(const common::FortranFormat& format, const Args&... args) {
    REPORT_UNIT().write(format(args...));
}
// Writes lines of text to the report, each ended by a line feed.
void report_line(std::string_view line);
// Writes one list-directed record to the trace unit.
template <class... Args>
void trace(const Args&... args) {
    TRACE_UNIT().write(common::list_directed(args...));
}

} // namespace solver::driver
