#pragma once
// Private temporary files and folders in $TMPDIR (or /tmp), created with
// mode 0600 / 0700 under unique names and removed when their owner goes, so
// that two runs in one folder never meet.
#include <filesystem>
#include <string>

#include "common/binary_files.h"

namespace platform {

std::filesystem::path temp_root();

class TempFile {
public:
    // Creates <temp_root>/<prefix>XXXXXX, open for reading and writing.
    explicit TempFile(const std::string& prefix);
    TempFile(TempFile&&) noexcept = default;
    TempFile& operator=(TempFile&&) noexcept;
    ~TempFile();

    common::FileHandle& handle() { return handle_; }
    const common::FileHandle& handle() const { return handle_; }
    const std::filesystem::path& path() const { return handle_.path(); }

private:
    void remove();
    common::FileHandle handle_;
};

class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    TempDir(TempDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
    TempDir& operator=(TempDir&&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace platform
