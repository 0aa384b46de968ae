#pragma once
// The two binary file kinds of the system.
//
// Sequential files frame each record with its byte length as a 4-byte
// little-endian integer before and after the data. Direct-access files hold
// fixed-length records without framing; record n (1-based) starts at byte
// (n-1) * record_length.
//
// Every failure throws common::FileError naming the file, the record or
// position, and what went wrong.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace common {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An open POSIX file descriptor, closed on destruction.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    FileHandle(FileHandle&& o) noexcept;
    FileHandle& operator=(FileHandle&& o) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    // Opens read-only, read-write (existing) or read-write creating/truncating.
    // The writing modes never follow a symbolic link in the file's place: a
    // create removes it first, an update of an existing file refuses it.
    enum class Mode { read, update, create_truncate, create_keep };
    static FileHandle open(const std::filesystem::path& path, Mode mode);

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    void close();

    // Positioned transfers of exactly n bytes; a short read or failed write throws.
    void read_at(std::uint64_t pos, void* buf, std::size_t n) const;
    void write_at(std::uint64_t pos, const void* buf, std::size_t n) const;
    // Positioned read that may return fewer bytes at the end of the file.
    std::size_t read_some_at(std::uint64_t pos, void* buf, std::size_t n) const;
    std::uint64_t size() const;
    void flush() const;

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// Framed sequential records, written or read front to back.
class SequentialFile {
public:
    enum class Mode { read, write, append };
    SequentialFile(const std::filesystem::path& path, Mode mode);

    void write_record(std::span<const std::uint8_t> data);
    // Reads the next record; false at a clean end of file. A truncated record
    // or mismatched trailing length throws FileError.
    bool read_record(std::vector<std::uint8_t>& data);
    void rewind() { pos_ = 0; }
    const std::filesystem::path& path() const { return file_.path(); }

private:
    FileHandle file_;
    std::uint64_t pos_ = 0;
    std::uint64_t records_ = 0;
};

// Fixed-length records, addressed by number from 1.
class DirectFile {
public:
    DirectFile(const std::filesystem::path& path, std::size_t record_length, bool create);

    std::size_t record_length() const { return reclen_; }
    // Records wholly present in the file.
    std::uint64_t record_count() const;
    void read_record(std::uint64_t n, std::span<std::uint8_t> out) const;
    void write_record(std::uint64_t n, std::span<const std::uint8_t> data);
    const std::filesystem::path& path() const { return file_.path(); }

private:
    FileHandle file_;
    std::size_t reclen_;
};

} // namespace common
