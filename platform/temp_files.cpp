/*
 * Creates uniquely named files and folders under the temporary root and deletes them in their
 * owners' destructors. Both kinds build a name template that the C library fills in. Ownership
 * moves with the object, so one owner does the deleting.
 */
#include "platform/temp_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::filesystem::path temp_root() {
    if (const char* t = std::getenv("TMPDIR"); t && *t) return t;
    return "/tmp";
}

namespace {
std::vector<char> pattern(const std::string& prefix) {
    const std::string p = (temp_root() / (prefix + "XXXXXX")).string();
    // The copy includes the terminating null, and is writable because mkostemp and mkdtemp replace
    // the Xs in place.
    return std::vector<char>(p.c_str(), p.c_str() + p.size() + 1);
}
} // namespace

TempFile::TempFile(const std::string& prefix) {
    auto name = pattern(prefix);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0)
        throw common::FileError(std::string(name.data()) +
                                ": cannot create temporary file: " + std::strerror(errno));
    handle_ = common::FileHandle(fd, name.data());
}

TempFile& TempFile::operator=(TempFile&& o) noexcept {
    if (this != &o) {
        // The file held so far goes first; once its handle is overwritten, nothing would delete
        // it.
        remove();
        handle_ = std::move(o.handle_);
    }
    return *this;
}

void TempFile::remove() {
    if (handle_.is_open()) {
        const auto p = handle_.path();
        handle_.close();
        ::unlink(p.c_str());
    }
}

TempFile::~TempFile() { remove(); }

TempDir::TempDir(const std::string& prefix) {
    auto name = pattern(prefix);
    if (!::mkdtemp(name.data()))  // mode 0700
        throw common::FileError(std::string(name.data()) +
                                ": cannot create temporary folder: " + std::strerror(errno));
    path_ = name.data();
}

TempDir::~TempDir() {
    // A moved-from folder has an empty path and deletes nothing.
    if (!path_.empty()) {
        // With an error code, remove_all reports failure without throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

} // namespace platform
