#include "common/written_files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {
namespace {

// Writes all n bytes at byte pos; 0 or the error number.
int write_all_at(int fd, const char* data, std::size_t n, off_t pos) {
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, data, n, pos);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        if (put == 0) return ENOSPC;
        data += put;
        n -= static_cast<std::size_t>(put);
        pos += put;
    }
    return 0;
}

// Copies the bytes of `from` into `to` (both at position 0); 0 or the error
// number.
int copy_contents(int from, int to) {
    char buf[1 << 16];
    for (off_t pos = 0;;) {
        const ssize_t got = ::pread(from, buf, sizeof buf, pos);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        if (const int e = write_all_at(to, buf, static_cast<std::size_t>(got), pos)) return e;
        pos += got;
    }
}

// Puts a file of its own in the place of `path`, whose open descriptor `fd`
// shares its data with other names (hard links): a new file beside it, with
// the old contents when `keep`, renamed over the name. The other names keep
// the old file as it was. Returns the new descriptor (fd is closed), or -1
// with `error`.
int replace_shared_file(const std::filesystem::path& path, int fd, bool keep, int flags, std::string& error) {
    static std::atomic<unsigned> serial{0};
    std::string fresh;
    int nfd = -1;
    for (int attempt = 0; attempt < 100 && nfd < 0; ++attempt) {
        fresh = path.string() + ".new" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        // Made as any new file of the process (0666 less the umask).
        nfd = ::open(fresh.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (nfd < 0 && errno != EEXIST) break;
    }
    if (nfd < 0) {
        error = std::string("it has more than one name (hard links), and a file of its own cannot be made beside "
                            "it: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    int failure = keep ? copy_contents(fd, nfd) : 0;
    if (failure == 0 && ::rename(fresh.c_str(), path.c_str()) != 0) failure = errno;
    ::close(fd);
    if (failure != 0) {
        ::close(nfd);
        ::unlink(fresh.c_str());
        error = std::string("it has more than one name (hard links), and its own copy cannot be made: ") +
                std::strerror(failure);
        return -1;
    }
    return nfd;
}

} // namespace

int open_for_writing(const std::filesystem::path& path, WriteOpen how, bool append, std::string& error) {
    // O_NONBLOCK keeps a pipe in the file's place from holding the open until
    // a reader comes; it is cleared again for the regular file. A truncation
    // waits until the file is known to have no other name.
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (how != WriteOpen::existing) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(path.c_str()) != 0 &&
            errno != ENOENT) {
            error = std::string("a symbolic link stands in its place and cannot be removed: ") + std::strerror(errno);
            return -1;
        }
        flags |= O_CREAT;
    }
    int fd = ::open(path.c_str(), flags, 0666);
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
    flags &= ~(O_NONBLOCK | O_CREAT);
    ::fcntl(fd, F_SETFL, 0);
    if (st.st_nlink > 1) {
        // Another name shares the file's data: a write would reach it too.
        if (how == WriteOpen::existing) {
            ::close(fd);
            error = "it has " + std::to_string(st.st_nlink) +
                    " names (hard links), and a file updated in place is not written through a link";
            errno = EMLINK;
            return -1;
        }
        fd = replace_shared_file(path, fd, how == WriteOpen::keep, flags, error);
        if (fd < 0) return -1;
    } else if (how == WriteOpen::truncate && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        error = std::string("it cannot be emptied: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (append) ::fcntl(fd, F_SETFL, O_APPEND);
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

} // namespace common
