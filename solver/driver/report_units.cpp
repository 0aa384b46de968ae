#include "solver/driver/report_units.h"

#include "common/file_units.h"
#include "solver/shell/message_boxes.h"

namespace solver::driver {

bool TextUnit::open(const std::filesystem::path& path, bool append) {
    close();
    path_ = path;
    out_.open(path, append ? std::ios::binary | std::ios::app : std::ios::binary | std::ios::trunc);
    return out_.is_open();
}

void TextUnit::close() {
    if (out_.is_open()) out_.close();
    out_.clear();
}

void TextUnit::write(std::string_view text) {
    if (!out_.is_open()) return;
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    out_.flush();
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
