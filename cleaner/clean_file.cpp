// Cleaning one part or assembly file: open and lock it, find the products'
// elements, write the file again without them beside the original, sync it,
// check it, and rename it over the original.
#include "cleaner/clean_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <pthread.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cleaner/compound_directory.h"
#include "cleaner/compound_storage.h"
#include "platform/paths.h"

namespace cleaner {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// An open file descriptor, closed on destruction.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A stdio stream over a descriptor, closed on destruction.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The new file beside the original; removed unless committed.
class PendingFile {
public:
    explicit PendingFile(std::string path) : path_(std::move(path)) {}
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() {
        if (!committed_) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void commit() { committed_ = true; }

private:
    std::string path_;
    bool committed_ = false;
};

struct Failure {
    CleanOutcome outcome;
    std::string detail;
};

// The path to work on: as typed; when nothing is there, with '\'
// separators turned to '/' and the name found in any case.
std::string locate(const std::string& typed) {
    struct stat st {};
    if (::lstat(typed.c_str(), &st) == 0) return typed;
    const std::string native = platform::to_native_path(typed);
    return platform::resolve_any_case(native).string();
}

// Sector size of the original, so the new file keeps it: the shift count at
// byte 30 of the header, 9 (512 bytes) or 12 (4096 bytes). Other values
// fall back to 512. Mini sectors are always 64 bytes.
unsigned read_sector_size(int fd) {
    unsigned char header[32];
    if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return 512;
    const unsigned shift = header[30] | (header[31] << 8);
    return shift == 12 ? 4096 : 512;
}

// Both kinds of advisory lock, so that programs that use either one keep us
// out and are kept out: flock, and an open-file-description record lock
// over the whole file (which also conflicts with classic POSIX locks).
std::optional<Failure> lock_exclusively(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return Failure{CleanOutcome::Locked, "another process holds a lock on it"};
        return Failure{CleanOutcome::Failed, "locking: " + errno_text(errno)};
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno == EAGAIN || errno == EACCES)
            return Failure{CleanOutcome::Locked, "another process holds a lock on it"};
        if (errno != EINVAL && errno != ENOLCK)  // file systems without record locks
            return Failure{CleanOutcome::Failed, "locking: " + errno_text(errno)};
    }
    return std::nullopt;
}

void fsync_folder(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

// What the compound-file reader says while it reads: on a damaged
// allocation table it logs a warning and reads on with a guess, and a guess
// can misread streams that are intact. A file it complains about is not
// written again from what was read.
class ReaderComplaints {
public:
    ReaderComplaints()
        : id_(g_log_set_handler(kDomain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL), &record, this)) {}
    ~ReaderComplaints() { g_log_remove_handler(kDomain, id_); }
    ReaderComplaints(const ReaderComplaints&) = delete;
    ReaderComplaints& operator=(const ReaderComplaints&) = delete;

    // The first complaint's first line; empty when there was none.
    const std::string& first() const { return first_; }

private:
    static constexpr const char* kDomain = "libgsf:msole";
    static void record(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
        auto* complaints = static_cast<ReaderComplaints*>(self);
        if (!complaints->first_.empty()) return;
        const std::string text = message && *message ? message : "unnamed fault";
        complaints->first_ = text.substr(0, text.find('\n'));
    }

    guint id_;
    std::string first_;
};

void init_gsf_once() {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

// The whole cleaning; returns the outcome or throws nothing.
CleanReport clean(const std::string& typed, const ProductChoice& choice) {
    CleanReport report;
    report.path = typed;
    auto fail = [&](CleanOutcome outcome, std::string detail) {
        report.outcome = outcome;
        report.detail = std::move(detail);
        return report;
    };

    const std::string located = locate(typed);
    char resolved_buf[PATH_MAX];
    // A symbolic link is followed, so the file it names is replaced and the
    // link stays a link.
    if (!::realpath(located.c_str(), resolved_buf)) {
        if (errno == ENOENT || errno == ENOTDIR) return fail(CleanOutcome::Missing, "");
        return fail(CleanOutcome::Failed, errno_text(errno));
    }
    const std::string target = resolved_buf;

    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return fail(CleanOutcome::Missing, errno_text(errno));
    if (!S_ISREG(st.st_mode)) return fail(CleanOutcome::NotAFile, "");
    // The write bits count even for a user who could write regardless.
    if ((st.st_mode & 0222) == 0) return fail(CleanOutcome::ReadOnly, "");

    Fd fd(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)
            return fail(CleanOutcome::ReadOnly, errno_text(errno));
        return fail(CleanOutcome::Failed, "opening: " + errno_text(errno));
    }
    if (auto locked = lock_exclusively(fd.get())) return fail(locked->outcome, locked->detail);

    // The name must still lead to the file we locked (not replaced meanwhile
    // by another cleaner that has since let go of it).
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd.get(), &opened) != 0 || ::stat(target.c_str(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return fail(CleanOutcome::Locked, "the file was replaced while it was being opened");
    if (opened.st_nlink > 1)
        return fail(CleanOutcome::Failed, "it has " + std::to_string(opened.st_nlink) +
                                              " hard links, and the data would stay under the other names");

    init_gsf_once();
    const ReaderComplaints complaints;
    const int read_fd = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    FILE* read_file = read_fd >= 0 ? ::fdopen(read_fd, "rb") : nullptr;
    if (!read_file) {
        if (read_fd >= 0) ::close(read_fd);
        return fail(CleanOutcome::Failed, "opening for reading: " + errno_text(errno));
    }
    InputPtr input(gsf_input_stdio_new_FILE(target.c_str(), read_file, FALSE));  // owns read_file
    if (!input) {
        std::fclose(read_file);
        return fail(CleanOutcome::Failed, "opening for reading");
    }
    GError* err = nullptr;
    InfilePtr root(gsf_infile_msole_new(input.get(), &err));
    if (!root) {
        std::string why = err && err->message ? err->message : "unreadable";
        if (err) g_error_free(err);
        return fail(CleanOutcome::NotCompound, why);
    }
    // A damaged directory makes the reading library lose whole branches of
    // the tree without a word: what it would then find (or not find) says
    // nothing about the file.
    if (const std::string fault = CompoundDirectoryFault(fd.get()); !fault.empty())
        return fail(CleanOutcome::Failed, "it is damaged: " + fault);

    RemovalPlan plan;
    try {
        plan = PlanRemovals(root.get(), choice);
    } catch (const CompoundError& e) {
        return fail(CleanOutcome::Failed, e.what());
    }
    // A complaint of the reader while it read the tree comes first: an
    // element it skipped may be one the user wants gone.
    auto damaged = [&] { return fail(CleanOutcome::Failed, "it is damaged: " + complaints.first()); };
    if (!complaints.first().empty()) return damaged();
    if (plan.empty()) return fail(CleanOutcome::NothingFound, "");

    // The new file: beside the original (same file system, so the rename is
    // atomic), hidden, private until it takes the original's place.
    const std::filesystem::path target_path(target);
    const std::string folder = target_path.parent_path().string();
    std::string pending_name = (target_path.parent_path() / ("." + target_path.filename().string() + ".cleaning-XXXXXX")).string();
    const int out_fd = ::mkostemp(pending_name.data(), O_CLOEXEC);
    if (out_fd < 0) return fail(CleanOutcome::Failed, "creating a new file in " + folder + ": " + errno_text(errno));
    PendingFile pending(pending_name);
    FilePtr out_file(::fdopen(out_fd, "w+b"));
    if (!out_file) {
        ::close(out_fd);
        return fail(CleanOutcome::Failed, "creating a new file: " + errno_text(errno));
    }
    // The replacement keeps the original's permissions and, where allowed,
    // its owner and group.
    ::fchmod(out_fd, st.st_mode & 07777);
    if (::fchown(out_fd, st.st_uid, st.st_gid) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(out_fd, static_cast<uid_t>(-1), st.st_gid);
    }

    std::vector<ElementInfo> written;
    try {
        OutputPtr sink(gsf_output_stdio_new_FILE(pending.path().c_str(), out_file.get(), TRUE));
        if (!sink) return fail(CleanOutcome::Failed, "creating a new file");
        written = write_without(root.get(), plan, sink.get(), read_sector_size(fd.get()), 64);
    } catch (const CompoundError& e) {
        return fail(CleanOutcome::Failed, e.what());
    }
    if (std::fflush(out_file.get()) != 0 || std::ferror(out_file.get()))
        return fail(CleanOutcome::Failed, "writing the new file: " + errno_text(errno));
    if (::fsync(out_fd) != 0) return fail(CleanOutcome::Failed, "syncing the new file: " + errno_text(errno));

    // Read the new file back: every element that should be there is, with
    // its size, before it may replace the original.
    {
        GError* check_err = nullptr;
        InputPtr check_input(gsf_input_stdio_new(pending.path().c_str(), &check_err));
        InfilePtr check_root(check_input ? gsf_infile_msole_new(check_input.get(), &check_err) : nullptr);
        if (!check_root) {
            std::string why = check_err && check_err->message ? check_err->message : "unreadable";
            if (check_err) g_error_free(check_err);
            return fail(CleanOutcome::Failed, "the new file does not read back: " + why);
        }
        try {
            if (list_elements(check_root.get()) != written)
                return fail(CleanOutcome::Failed, "the new file does not read back as written");
        } catch (const CompoundError& e) {
            return fail(CleanOutcome::Failed, std::string("the new file does not read back: ") + e.what());
        }
    }
    if (!complaints.first().empty()) return damaged();
    if (std::fclose(out_file.release()) != 0)
        return fail(CleanOutcome::Failed, "closing the new file: " + errno_text(errno));

    if (::rename(pending.path().c_str(), target.c_str()) != 0)
        return fail(CleanOutcome::Failed, "replacing the file: " + errno_text(errno));
    pending.commit();
    fsync_folder(folder);

    report.outcome = CleanOutcome::Cleaned;
    report.removed = plan.removed;
    return report;
}

} // namespace

void RunOnLargeStack(const std::function<void()>& work) {
    // The compound-file reader descends the storage tree recursively; a file
    // of very deeply nested storages would otherwise exhaust a normal stack.
    constexpr std::size_t kStackBytes = std::size_t{1} << 30;  // reserved, touched only as used
    struct Job {
        const std::function<void()>* work;
        std::exception_ptr error;
    } job{&work, nullptr};
    pthread_attr_t attr;
    pthread_t thread;
    const bool made = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kStackBytes) == 0 &&
                      pthread_create(
                          &thread, &attr,
                          [](void* p) -> void* {
                              auto* j = static_cast<Job*>(p);
                              try {
                                  (*j->work)();
                              } catch (...) {
                                  j->error = std::current_exception();
                              }
                              return nullptr;
                          },
                          &job) == 0;
    pthread_attr_destroy(&attr);
    if (!made) {
        work();  // no room for a large stack: run here
        return;
    }
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
}

CleanReport CleanFile(const std::string& path, const ProductChoice& choice) {
    CleanReport report;
    try {
        RunOnLargeStack([&] { report = clean(path, choice); });
    } catch (const std::exception& e) {
        report = CleanReport{};
        report.path = path;
        report.outcome = CleanOutcome::Failed;
        report.detail = e.what();
    }
    return report;
}

std::string report_text(const CleanReport& report) {
    const std::string file = "\"" + report.path + "\"";
    const std::string because = report.detail.empty() ? "" : " (" + report.detail + ")";
    switch (report.outcome) {
    case CleanOutcome::Cleaned:
        return "The Tarnvale file has been cleaned.";
    case CleanOutcome::NothingFound:
        return "The Tarnvale file holds no data of the selected products; it was not changed.";
    case CleanOutcome::Missing:
        return "The file " + file + " does not exist.";
    case CleanOutcome::NotAFile:
        return file + " is not a file.";
    case CleanOutcome::NotCompound:
        return "The file " + file + " is not a Tarnvale part or assembly file (not a compound file" +
               (report.detail.empty() ? "" : ": " + report.detail) + "); it was not changed.";
    case CleanOutcome::ReadOnly:
        return "The file " + file + " is read-only; it was not changed.";
    case CleanOutcome::Locked:
        return "The file " + file + " is in use by another program" + because + "; it was not changed.";
    case CleanOutcome::Failed:
        return "The file " + file + " could not be cleaned" + because + "; it was not changed.";
    }
    return {};
}

} // namespace cleaner
