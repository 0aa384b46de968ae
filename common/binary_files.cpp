/*
 * Gives checked, positioned access to binary files through a descriptor that is closed with its
 * owner. SequentialFile and DirectFile both work through a FileHandle: the first keeps its own
 * byte position and steps from frame to frame, the second works out each position from the record
 * number. Reads and writes pass that position along, so the descriptor's own offset plays no part.
 * Writing goes through the same write_file_bytes as the file units.
 */
#include "common/binary_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/written_files.h"

namespace common {
namespace {

std::string describe(const std::filesystem::path& path, const std::string& what) {
    return path.string() + ": " + what;
}

std::string errno_text() { return std::strerror(errno); }

} // namespace

FileHandle::FileHandle(FileHandle&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) {
    // The source gives up the descriptor, so that only one of the two handles closes it.
    o.fd_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
    // Without this test a self-assignment would close the descriptor and then keep its dead
    // number.
    if (this != &o) {
        close();
        fd_ = o.fd_;
        path_ = std::move(o.path_);
        o.fd_ = -1;
    }
    return *this;
}

FileHandle::~FileHandle() { close(); }

void FileHandle::close() {
    if (fd_ >= 0) ::close(fd_);
    // Marked closed, so that the destructor does not close the number again after the system has
    // given it to another file.
    fd_ = -1;
}

FileHandle FileHandle::open(const std::filesystem::path& path, Mode mode) {
    if (mode == Mode::read) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw FileError(describe(path, "cannot open: " + errno_text()));
        return FileHandle(fd, path);
    }
    // A file opened for writing is never reached through a link in its place.
    const WriteOpen how = mode == Mode::update            ? WriteOpen::existing
                          : mode == Mode::create_truncate ? WriteOpen::truncate
                                                          : WriteOpen::keep;
    std::string why;
    const int fd = open_for_writing(path, how, false, why);
    if (fd < 0) throw FileError(describe(path, "cannot open for writing: " + why));
    return FileHandle(fd, path);
}

// pread may return less than was asked, so the loop goes on until n bytes are in. A call broken by
// a signal is repeated, and 0 bytes mean the end of the file, where the count so far is the
// answer.
std::size_t FileHandle::read_some_at(std::uint64_t pos, void* buf, std::size_t n) const {
    auto* out = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(pos + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError(describe(path_, "read failed at byte " + std::to_string(pos + done) +
                                                ": " + errno_text()));
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void FileHandle::read_at(std::uint64_t pos, void* buf, std::size_t n) const {
    const std::size_t got = read_some_at(pos, buf, n);
    if (got != n)
        throw FileError(describe(path_, "short read at byte " + std::to_string(pos) + ": " +
                                            std::to_string(got) + " of " + std::to_string(n) +
                                            " bytes"));
}

void FileHandle::write_at(std::uint64_t pos, const void* buf, std::size_t n) const {
    std::size_t done = 0;
    // The path goes along because injected failures are matched on it. After a failure `done`
    // holds the bytes that did go out: with pos 100 and 20 written, the message names byte 120.
    if (const int error = write_file_bytes(fd_, path_.string(), buf, n, static_cast<std::int64_t>(pos), done))
        throw FileError(describe(path_, "write failed at byte " + std::to_string(pos + done) + ": " +
                                            std::strerror(error)));
}

std::uint64_t FileHandle::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw FileError(describe(path_, "cannot stat: " + errno_text()));
    return static_cast<std::uint64_t>(st.st_size);
}

void FileHandle::flush() const {
    // fsync answers EINVAL for a file that cannot be synchronised, such as a pipe; that is not
    // counted as a failure, and neither is a handle that is not open.
    if (fd_ >= 0 && ::fsync(fd_) != 0 && errno != EINVAL)
        throw FileError(describe(path_, "cannot flush: " + errno_text()));
}

SequentialFile::SequentialFile(const std::filesystem::path& path, Mode mode) {
    switch (mode) {
    case Mode::read: file_ = FileHandle::open(path, FileHandle::Mode::read); break;
    case Mode::write: file_ = FileHandle::open(path, FileHandle::Mode::create_truncate); break;
    case Mode::append:
        file_ = FileHandle::open(path, FileHandle::Mode::create_keep);
        // The first new frame follows directly after the last byte already in the file.
        pos_ = file_.size();
        break;
    }
}

// A record takes its length plus 8 bytes: 100 bytes at position 0 put the lengths at 0 and 104,
// the data at 4, and the next record at 108. pos_ moves only after all three writes, so after a
// failure it still points to the start of this record.
void SequentialFile::write_record(std::span<const std::uint8_t> data) {
    if (data.size() > 0x7fffffffu)
        throw FileError(describe(path(), "record of " + std::to_string(data.size()) +
                                             " bytes is too long for a 4-byte frame"));
    std::uint8_t len[4];
    put_i32(len, static_cast<std::int32_t>(data.size()));
    file_.write_at(pos_, len, 4);
    file_.write_at(pos_ + 4, data.data(), data.size());
    file_.write_at(pos_ + 4 + data.size(), len, 4);
    pos_ += 8 + data.size();
    ++records_;
}

bool SequentialFile::read_record(std::vector<std::uint8_t>& data) {
    std::uint8_t len[4];
    const std::size_t got = file_.read_some_at(pos_, len, 4);
    // No byte at all is the clean end of the file; 1 to 3 bytes are a length that was cut off.
    if (got == 0) return false;
    const std::string where = "record " + std::to_string(records_ + 1) + " at byte " +
                              std::to_string(pos_);
    if (got != 4) throw FileError(describe(path(), "truncated length of " + where));
    const std::int32_t n = get_i32(len);
    // Checked before the buffer is sized, so that a damaged length cannot ask for a huge one. The
    // 8 counts both length fields: with 108 bytes left, 100 is the longest record accepted.
    if (n < 0 || static_cast<std::uint64_t>(n) + 8 > file_.size() - pos_)
        throw FileError(describe(path(), "bad record length " + std::to_string(n) + " of " + where));
    data.resize(static_cast<std::size_t>(n));
    file_.read_at(pos_ + 4, data.data(), data.size());
    std::uint8_t tail[4];
    file_.read_at(pos_ + 4 + data.size(), tail, 4);
    if (get_i32(tail) != n)
        throw FileError(describe(path(), "trailing length " + std::to_string(get_i32(tail)) +
                                             " differs from leading length " + std::to_string(n) +
                                             " of " + where));
    pos_ += 8 + data.size();
    ++records_;
    return true;
}

DirectFile::DirectFile(const std::filesystem::path& path, std::size_t record_length, bool create)
    : file_(FileHandle::open(path, create ? FileHandle::Mode::create_keep : FileHandle::Mode::update)),
      reclen_(record_length) {
    // A length of 0 would make record_count divide by zero.
    if (record_length == 0) throw FileError(describe(path, "record length 0"));
}

// A partial record at the end is not counted: 250 bytes with a record length of 100 give 2.
std::uint64_t DirectFile::record_count() const { return file_.size() / reclen_; }

void DirectFile::read_record(std::uint64_t n, std::span<std::uint8_t> out) const {
    if (n < 1) throw FileError(describe(path(), "record number " + std::to_string(n) + " < 1"));
    if (out.size() < reclen_)
        throw FileError(describe(path(), "buffer too small for record " + std::to_string(n)));
    // A record beyond the end of the file, or only partly there, makes read_at throw a short read.
    file_.read_at((n - 1) * reclen_, out.data(), reclen_);
}

void DirectFile::write_record(std::uint64_t n, std::span<const std::uint8_t> data) {
    if (n < 1) throw FileError(describe(path(), "record number " + std::to_string(n) + " < 1"));
    if (data.size() > reclen_)
        throw FileError(describe(path(), "data of " + std::to_string(data.size()) +
                                             " bytes exceeds the record length " +
                                             std::to_string(reclen_)));
    // Shorter data is filled up with zeros to the full length, so nothing of an older record
    // remains behind it. With a record length of 100, record 3 goes to byte 200.
    std::vector<std::uint8_t> rec(reclen_, 0);
    std::copy(data.begin(), data.end(), rec.begin());
    file_.write_at((n - 1) * reclen_, rec.data(), rec.size());
}

} // namespace common
