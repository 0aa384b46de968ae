// Dump of the matrix handed to the analysis, as six text files, for checking
// the solver outside the program. The files go into a folder this process
// creates for them (unique name, mode 0700) in the working directory, so a
// dump never writes through a file or link that someone else placed there.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

#include "common/run_stop.h"
#include "solver/equations/sparse/vss_state.h"

namespace vss {
namespace {

std::mutex dump_mutex;
std::filesystem::path dump_dir;

const std::filesystem::path& ensure_dump_folder() {
    if (dump_dir.empty()) {
        std::string pattern = (std::filesystem::current_path() / "NEWK.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw common::RunStop(pattern + ": cannot create the dump folder: " + std::strerror(errno));
        dump_dir = pattern;
        std::fprintf(stderr, "sparse solver dump folder: %s\n", dump_dir.c_str());
    }
    return dump_dir;
}

// One dump file, rewritten from its start.
class DumpFile {
public:
    explicit DumpFile(const std::filesystem::path& path) : path_(path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 || !(f_ = ::fdopen(fd, "w"))) {
            if (fd >= 0) ::close(fd);
            throw common::RunStop(path.string() + ": cannot write the dump: " + std::strerror(errno));
        }
    }
    ~DumpFile() {
        if (f_) std::fclose(f_);
    }
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    // Free-format record of reals: blank separated, exact when read back.
    void reals(std::span<const double> v) {
        for (std::size_t i = 0; i < v.size(); ++i)
            std::fprintf(f_, "%s%.17g", (i % 4 == 0) ? " " : "  ", v[i]);
        std::fputc('\n', f_);
    }
    void text(const std::string& s) { std::fputs(s.c_str(), f_); }
    void close() {
        const bool bad = std::ferror(f_) != 0;
        if (std::fclose(f_) != 0 || bad) {
            f_ = nullptr;
            throw common::RunStop(path_.string() + ": write error in the dump");
        }
        f_ = nullptr;
    }

private:
    std::filesystem::path path_;
    std::FILE* f_ = nullptr;
};

} // namespace

std::filesystem::path dump_folder() {
    std::lock_guard lock(dump_mutex);
    return dump_dir;
}

namespace testing {
void reset_dump_folder() {
    std::lock_guard lock(dump_mutex);
    dump_dir.clear();
}
} // namespace testing

void VSS_DUMP(const VssArgs& a) {
    std::lock_guard lock(dump_mutex);
    const auto& dir = ensure_dump_folder();
    const auto n = static_cast<std::size_t>(a.n);
    const auto nnz = static_cast<std::size_t>(a.nnz);
    {
        DumpFile f(dir / "K.RHS");
        f.reals(a.rhs.first(n));
        f.close();
    }
    {
        DumpFile f(dir / "K.DIAG");
        f.reals(a.diagonal.first(n));
        f.close();
    }
    {
        DumpFile f(dir / "K11.COEFS");
        f.reals(a.values.first(nnz));
        f.close();
    }
    {
        DumpFile f(dir / "K.PTRS");
        char buf[32];
        for (std::size_t i = 0; i + 1 < n; ++i) {
            std::snprintf(buf, sizeof buf, "%10d\n", a.row_lengths[i]);
            f.text(buf);
        }
        f.text("         0\n");
        f.close();
    }
    {
        DumpFile f(dir / "K11.INDXS");
        char buf[32];
        for (std::size_t p = 0; p < nnz; ++p) {
            std::snprintf(buf, sizeof buf, "%10d", a.columns[p]);
            f.text(buf);
            if (p % 6 == 5 || p + 1 == nnz) f.text("\n");
        }
        f.close();
    }
    {
        DumpFile f(dir / "K.INFO");
        f.text(" IDUM,IDUM,IDUM,NEQ,NEQ,K,IDUM,IDUM,IDUM,IDUM\n");
        f.text(" 1 1 1 " + std::to_string(a.n) + " " + std::to_string(a.n) + " " + std::to_string(a.nnz) +
               " 1 1 1 1\n");
        f.close();
    }
}

} // namespace vss
