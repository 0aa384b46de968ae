// Segment files of the out-of-core factor: private temporary files (created
// with mkstemp in TMPDIR, mode 0600, removed when closed) holding raw 8-byte
// words at 64-bit word offsets. Every transfer is checked; a failure shows
// its text and ends the run.
#include <string>

#include "common/binary_files.h"
#include "common/run_stop.h"
#include "solver/equations/sparse/vss_factor_internal.h"

namespace vss {
namespace {

[[noreturn]] void segment_failure(const std::string& what) {
    screen_text(11, 11, what, ScreenStyle::warning);
    throw common::RunStop(what);
}

} // namespace

platform::TempFile VSS_SEG_OPEN(int file_number) {
    try {
        return platform::TempFile("VSSTMP" + std::to_string(file_number) + ".");
    } catch (const common::FileError& e) {
        segment_failure(std::string("sparse solver segment file: ") + e.what());
    }
}

void VSS_SEG_READ(platform::TempFile& file, std::int64_t word_offset, double* buffer, std::int64_t count) {
    if (count <= 0) return;
    try {
        file.handle().read_at(static_cast<std::uint64_t>(word_offset) * 8, buffer,
                              static_cast<std::size_t>(count) * 8);
    } catch (const common::FileError& e) {
        segment_failure(std::string("sparse solver segment file: ") + e.what());
    }
}

void VSS_SEG_WRITE(platform::TempFile& file, std::int64_t word_offset, const double* buffer, std::int64_t count) {
    if (count <= 0) return;
    try {
        file.handle().write_at(static_cast<std::uint64_t>(word_offset) * 8, buffer,
                               static_cast<std::size_t>(count) * 8);
    } catch (const common::FileError& e) {
        segment_failure(std::string("sparse solver segment file: ") + e.what());
    }
}

} // namespace vss
