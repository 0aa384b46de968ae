#include "solver/driver/report_units.h"

#include <cstring>
#include <unistd.h>

#include "common/file_units.h"
#include "platform/written_files.h"
#include "solver/shell/message_boxes.h"

namespace solver::driver {

TextUnit::TextUnit() { out_.exceptions(std::ios::badbit); }

TextUnit::~TextUnit() {
    if (fd_ >= 0) ::close(fd_);
}

bool TextUnit::open(const std::filesystem::path& path, bool append) {
    close();
    path_ = path;
    error_.clear();
    fd_ = platform::open_for_writing(path, append ? platform::WriteOpen::keep : platform::WriteOpen::truncate, append,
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

void TextUnit::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_ = false;
    out_.clear();
}

void TextUnit::write(std::string_view text) {
    if (fd_ < 0 && pending_ && !text.empty() && !open(path_, pending_append_)) {
        common::WRITE_FAILED(path_.string(), error_);
        return;
    }
    if (fd_ < 0 || text.empty()) return;
    std::size_t done = 0;
    const int error = common::write_file_bytes(fd_, path_.string(), text.data(), text.size(), -1, done);
    if (error == 0) return;
    // Nothing more goes to this file; the handler ends the run.
    close();
    common::WRITE_FAILED(path_.string(), std::strerror(error));
}

TextUnit::Buffer::int_type TextUnit::Buffer::overflow(int_type c) {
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
    shell::set_report_stream(nullptr);
    REPORT_UNIT().close();
}

void report_line(std::string_view line) {
    std::string s(line);
    s += '\n';
    REPORT_UNIT().write(s);
}

} // namespace solver::driver
