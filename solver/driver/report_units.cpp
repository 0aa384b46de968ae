/*
 * Carries report and trace text to files. Stream output passes through Buffer into
 * TextUnit::write, which either collects it in the open block of the calling thread or hands it to
 * write_through. A unit has to be opened, or set to open on its first write, beforehand; otherwise
 * text is dropped silently. ReportBlock brackets a stretch of report output so that it is written
 * in large pieces.
 */
#include "solver/driver/report_units.h"

#include <cstring>
#include <unistd.h>

#include "common/file_units.h"
#include "common/written_files.h"
#include "solver/shell/message_boxes.h"

namespace solver::driver {

// Without this mask the stream would swallow an exception thrown inside the buffer and only set
// badbit; with it the exception reaches the caller of <<.
TextUnit::TextUnit() { out_.exceptions(std::ios::badbit); }

TextUnit::~TextUnit() { close(); }

bool TextUnit::open(const std::filesystem::path& path, bool append) {
    close();
    path_ = path;
    error_.clear();
    fd_ = common::open_for_writing(path, append ? common::WriteOpen::keep : common::WriteOpen::truncate, append,
                                     error_);
    return fd_ >= 0;
}

void TextUnit::open_on_first_write(const std::filesystem::path& path, bool append) {
    close();
    path_ = path;
    error_.clear();
    pending_ = true;
    pending_append_ = append;
}

// Flushes quietly, so a failure here does not reach WRITE_FAILED; this matters because the
// destructor also comes through here. Swapping with empty strings gives the block memory back.
void TextUnit::close() {
    write_pending(true);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_ = false;
    out_.clear();
    std::string().swap(block_);
    std::string().swap(spare_);
}

namespace {
constexpr std::size_t BLOCK_PIECE = std::size_t{1} << 20;  // bytes collected before a write
} // namespace

void TextUnit::write(std::string_view text) {
    // open() clears pending_ through close(), so a delayed open is tried once; after a failure
    // later text is dropped.
    if (fd_ < 0 && pending_ && !text.empty() && !open(path_, pending_append_)) {
        common::WRITE_FAILED(path_.string(), error_);
        return;
    }
    if (fd_ < 0 || text.empty()) return;
    // Text from other threads bypasses the block and can therefore land in the file ahead of text
    // the owner wrote earlier.
    if (block_depth_.load() > 0 && block_owner_.load() == std::this_thread::get_id()) {
        block_.append(text);
        if (block_.size() >= BLOCK_PIECE) write_pending(false);
        return;
    }
    write_through(text);
}

// Blocks nest by depth within one thread. A begin from a second thread is ignored, and so is its
// matching end, so the owner's depth stays right.
void TextUnit::begin_block() {
    if (block_depth_.load() > 0 && block_owner_.load() != std::this_thread::get_id()) return;  // another thread's block
    block_owner_ = std::this_thread::get_id();
    ++block_depth_;
}

void TextUnit::end_block(bool quiet) {
    if (block_depth_.load() == 0 || block_owner_.load() != std::this_thread::get_id()) return;
    if (--block_depth_ == 0) write_pending(quiet);
}

void TextUnit::write_pending(bool quiet) {
    if (block_.empty()) return;
    // The block is empty (with the spare's room) before the write, which on
    // failure closes the unit and comes back here.
    std::string pending = std::move(spare_);
    // The block takes over the spare's capacity, so the two buffers alternate without allocating
    // anew for each piece.
    pending.swap(block_);
    if (fd_ >= 0) {
        if (!quiet) {
            write_through(pending);
        } else {
            std::size_t done = 0;
            if (common::write_file_bytes(fd_, path_.string(), pending.data(), pending.size(), -1, done) != 0) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    if (fd_ >= 0) {
        pending.clear();
        spare_ = std::move(pending);
    }
}

void TextUnit::write_through(std::string_view text) {
    std::size_t done = 0;
    const int error = common::write_file_bytes(fd_, path_.string(), text.data(), text.size(), -1, done);
    // Closing comes before the handler, so anything the handler prints to this unit is dropped
    // instead of failing again.
    if (error == 0) return;
    // Nothing more goes to this file; the handler ends the run.
    close();
    common::WRITE_FAILED(path_.string(), std::strerror(error));
}

TextUnit::Buffer::int_type TextUnit::Buffer::overflow(int_type c) {
    // An eof argument carries no character; not_eof reports success without writing.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    unit_.write(std::string_view(&ch, 1));
    return c;
}

std::streamsize TextUnit::Buffer::xsputn(const char* s, std::streamsize n) {
    unit_.write(std::string_view(s, static_cast<std::size_t>(n)));
    return n;
}

TextUnit& REPORT_UNIT() {
    static TextUnit unit;
    return unit;
}

TextUnit& TRACE_UNIT() {
    static TextUnit unit;
    return unit;
}

bool open_report() {
    const bool ok = REPORT_UNIT().open(common::ProblemFileName(".OUT"), true);
    shell::set_report_stream(REPORT_UNIT().stream());
    return ok;
}

void open_report_on_first_write() {
    REPORT_UNIT().open_on_first_write(common::ProblemFileName(".OUT"), true);
    shell::set_report_stream(REPORT_UNIT().stream());
}

void close_report() {
    // The shell lets go of the stream before the unit behind it closes.
    shell::set_report_stream(nullptr);
    REPORT_UNIT().close();
}

ReportBlock::ReportBlock() { REPORT_UNIT().begin_block(); }

ReportBlock::~ReportBlock() {
    // Reached with the block still open when end() was skipped, for instance by an exception; the
    // quiet form keeps the failure handler out of a destructor.
    if (open_) REPORT_UNIT().end_block(true);
}

void ReportBlock::end() {
    if (!open_) return;
    // Cleared first, so that the destructor does not end the block a second time if the write
    // below throws.
    open_ = false;
    REPORT_UNIT().end_block(false);
}

void report_line(std::string_view line) {
    std::string s(line);
    s += '\n';
    REPORT_UNIT().write(s);
}

} // namespace solver::driver
