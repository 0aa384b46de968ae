#pragma once
// The two text units of a pass: the printed report ".OUT" (unit 49, appended
// to) and the trace ".VS0" (unit 66, recreated empty at the start of every
// pass). Report lines are made with the shared Fortran formatter.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include "common/fortran_format.h"

namespace solver::driver {

// A text file written line by line, each write reaching the file at once
// (inside a block, see begin_block, at the block's end).
// It is never opened through a symbolic link in its place (a link there is
// removed and a new file made). A write that fails closes the unit and goes
// to the write-failure handler of the file units (common::WRITE_FAILED),
// which ends the run with a message naming the file and the cause.
class TextUnit {
public:
    TextUnit();
    ~TextUnit();
    TextUnit(const TextUnit&) = delete;
    TextUnit& operator=(const TextUnit&) = delete;

    // Opens (append: adding to an existing file; otherwise truncating) and
    // returns true; false when the file cannot be opened (error() says why).
    bool open(const std::filesystem::path& path, bool append);
    // Names the file that the first write opens (as open does); nothing is
    // created before that. A file that cannot be opened then is a failed
    // write.
    void open_on_first_write(const std::filesystem::path& path, bool append);
    void close();
    bool is_open() const { return fd_ >= 0; }
    // Writes the text as it stands (nothing when the unit is not open).
    void write(std::string_view text);
    // Between these two the text written by the calling thread is collected
    // and reaches the file in large pieces (the last at end_block): the same
    // bytes in the same order with far fewer writes. Text of other threads
    // goes straight to the file. end_block(quiet) ignores a failed write
    // (a block left by an error that ends the run).
    void begin_block();
    void end_block(bool quiet);
    // A stream onto the unit (its failures are thrown, not kept in the
    // stream's state); null when the unit is neither open nor waiting for
    // its first write.
    std::ostream* stream() { return is_open() || pending_ ? &out_ : nullptr; }
    const std::filesystem::path& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(TextUnit& unit) : unit_(unit) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;

    private:
        TextUnit& unit_;
    };

    void write_through(std::string_view text);
    void write_pending(bool quiet);

    int fd_ = -1;
    bool pending_ = false;         // opened by the first write
    bool pending_append_ = false;
    std::filesystem::path path_;
    std::atomic<int> block_depth_{0};
    std::atomic<std::thread::id> block_owner_{};
    std::string block_;
    // The piece written last, emptied: its room takes the next piece (two
    // buffers in turn instead of a fresh one grown anew for every piece).
    std::string spare_;
    std::string error_;
    Buffer buffer_{*this};
    std::ostream out_{&buffer_};
};

// The printed report (.OUT) and the trace (.VS0).
TextUnit& REPORT_UNIT();
TextUnit& TRACE_UNIT();

// Opens the report (appending); it also becomes the shell's report stream.
bool open_report();
// As open_report, but the file is made (or appended to) only when a line is
// written: the messages of a model refused while it is read reach the
// report, and a run that writes nothing before its set-up leaves no file.
void open_report_on_first_write();
// Closes the report ("KEEP").
void close_report();

// The report's lines written while it lives (by this thread) are written
// together: a table or an element's printout in one piece instead of line
// by line. end() writes them (a failure as for any report line); a block
// left without end() (an error unwinding) still writes them, failures
// ignored.
class ReportBlock {
public:
    ReportBlock();
    ~ReportBlock();
    ReportBlock(const ReportBlock&) = delete;
    ReportBlock& operator=(const ReportBlock&) = delete;
    void end();

private:
    bool open_ = true;
};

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
