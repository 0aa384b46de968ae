#include "platform/written_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int open_for_writing(const std::filesystem::path& path, WriteOpen how, bool append, std::string& error) {
    // O_NONBLOCK keeps a pipe in the file's place from holding the open until
    // a reader comes; it is cleared again for the regular file.
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (append) flags |= O_APPEND;
    if (how != WriteOpen::existing) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(path.c_str()) != 0 &&
            errno != ENOENT) {
            error = std::string("a symbolic link stands in its place and cannot be removed: ") + std::strerror(errno);
            return -1;
        }
        flags |= O_CREAT;
        if (how == WriteOpen::truncate) flags |= O_TRUNC;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        // ELOOP: the last component is a link (for `existing`, or one planted
        // again between the removal and the open).
        error = errno == ELOOP ? std::string("it is a symbolic link, and files are not written through links")
                               : std::string(std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "it is not a regular file";
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

FileLock::~FileLock() { release(); }

FileLock::Result FileLock::take(const std::filesystem::path& path, std::string& error) {
    release();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = errno == ELOOP ? std::string("it is a symbolic link") : std::string(std::strerror(errno));
        return Result::failed;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return Result::busy;
        error = std::strerror(e);
        return Result::failed;
    }
    fd_ = fd;
    return Result::taken;
}

void FileLock::release() {
    if (fd_ >= 0) ::close(fd_);  // closing the lock's own open drops the lock
    fd_ = -1;
}

} // namespace platform
