#pragma once
// Files the programs write, opened so that a symbolic link planted in a
// file's place is never followed, and the lock that keeps two runs of one
// problem apart.
#include <filesystem>
#include <string>

namespace common {

// What an open for writing does with the file's place.
enum class WriteOpen {
    existing,  // the file must be there; it is opened as it is
    keep,      // made when missing, otherwise opened as it is (contents kept)
    truncate,  // made when missing, otherwise emptied
};

// Opens `path` for reading and writing without following a symbolic link in
// the file's own place. For `keep` and `truncate` such a link is removed first
// (its target is not touched) and a new file is made with the process's own
// permissions (0666 less the umask); for `existing` a link is refused. A
// folder, pipe, socket or device in the file's place is refused too.
// A regular file with more than one name (hard links) is never written
// through either: `existing` refuses it, `keep` and `truncate` put a file of
// its own in its place (for `keep` a copy of its bytes), so that the other
// names keep the old contents. With `append` every write goes to the end of
// the file. Returns the descriptor (close-on-exec), or -1 with `error`
// saying why.
int open_for_writing(const std::filesystem::path& path, WriteOpen how, bool append, std::string& error);

// An exclusive lock on a file, held from take() until the object goes or
// the process ends (also by a crash or a kill: the system drops it, so a
// lock is never left behind). The lock belongs to this object's own open of
// the file, so other opens and closes of the same file in the process do not
// release it.
class FileLock {
public:
    enum class Result { taken, busy, failed };

    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Locks the existing file at `path` without waiting: busy when another
    // holder has it, failed (with `error`) when it cannot be opened or locked.
    Result take(const std::filesystem::path& path, std::string& error);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace common
