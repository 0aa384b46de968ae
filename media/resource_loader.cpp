/*
 * Finds a shared library, optionally duplicates it into a private temporary folder, and opens it
 * with dlopen. Load settles the full path in Path first, then makes the copy, then opens whichever
 * file Path names by then. Unload undoes this in reverse: close the handle, delete the copy, give
 * up the folder. The CDll objects share one mutex-guarded folder, whose count of copies decides
 * when it goes, so a successful acquire has to be paired with one release.
 */
#include "media/resource_loader.h"

#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <dlfcn.h>
#include <fnmatch.h>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/temp_files.h"
#include "suite/kestra_system/product_functions.h"
#include "suite/kestra_utils/kestra_log.h"

namespace fs = boost::filesystem;

namespace {
// An address inside this library: the log tells the library as the caller.
void log_anchor() {}

void write_log(int code, const CKestraString& text) {
    KestraWrite2Log_LPCaller(code, text.c_str(), reinterpret_cast<const void*>(&log_anchor));
}

std::u16string wide(const std::string& s) { return KestraUtf8ToUtf16(s); }

// The private folder of the process's temporary copies, with the number of
// copies in it; made on the first copy, removed with the last one.
class CopyFolder {
public:
    static CopyFolder& instance() {
        static CopyFolder folder;
        return folder;
    }
    // The folder, made when needed; "" when it cannot be made.
    std::string acquire() {
        std::lock_guard lock(mutex_);
        if (!dir_) {
            try {
                dir_.emplace("substra-dll-");
            } catch (const std::exception&) {
                return {};
            }
        }
        // Counted only once the folder exists, so a caller that got "" owes no release.
        ++copies_;
        return dir_->path().string() + "/";
    }
    void release() {
        std::lock_guard lock(mutex_);
        if (copies_ > 0 && --copies_ == 0) dir_.reset();
    }
    std::string current() {
        std::lock_guard lock(mutex_);
        return dir_ ? dir_->path().string() + "/" : std::string();
    }

private:
    std::mutex mutex_;
    std::optional<platform::TempDir> dir_;
    int copies_ = 0;
};
} // namespace

std::string CDll::TempCopyFolder() { return CopyFolder::instance().current(); }

CDll::~CDll() { Unload(); }

// An absolute name of an existing file is used as it stands. Otherwise just its file name is kept
// and locationType picks the place: with type 1, "sub/libx.so" becomes libx.so in the binaries
// folder.
bool CDll::Load(const std::string& name, int locationType, bool copy, const std::string& copyPrefix) {
    boost::system::error_code ec;
    const fs::path given(name);
    if (given.is_absolute() && fs::is_regular_file(given, ec)) {
        Path = name;
    } else {
        const auto product = GetProductDependentFunctionsInterface();
        if (!product) return false;
        CKestraString folder(wide(Path).c_str());
        if (locationType == 1) product->GetBinariesFolder(folder);
        else if (locationType == 2) product->GetSpeciesDataFolder(folder);
        else if (locationType != 0) return false;
        const fs::path file = given.filename();
        Path = (fs::path(folder.ToUtf8()) / file).string();
        if (locationType == 0) {
            CKestraString resolved;
            product->ResolveProductFile(CKestraString(wide(file.string()).c_str()), resolved);
            Path = resolved.ToUtf8();
        }
    }
    // Only a full path is loaded: a bare name would make the loader search
    // folders the product does not own.
    if (!fs::path(Path).is_absolute()) {
        // No system call has failed at this point; ENOENT is supplied so that the message has the
        // same form as a failed dlopen.
        CKestraString text;
        text.Format(u"Failed to load dll: \"%hs\", error code %d", Path.c_str(), ENOENT);
        write_log(2, text);
        return false;
    }
    if (copy) {
        const std::string folder = CopyFolder::instance().acquire();
        if (folder.empty()) {
            CKestraString text;
            text.Format(u"Failed to copy dll: cannot create a private temporary folder for \"%hs\"", Path.c_str());
            write_log(2, text);
            return false;
        }
        std::string candidate;
        // Takes the first free number: with prefix "a" and a1.tmp present, the copy is a2.tmp.
        // symlink_status does not follow links, so a dangling link also counts as taken.
        for (unsigned long n = 1;; ++n) {
            candidate = folder + copyPrefix + std::to_string(n) + ".tmp";
            if (!fs::exists(fs::symlink_status(candidate, ec))) break;
        }
        CKestraString text;
        text.Format(u"Copying dll: from \"%hs\" to \"%hs\"", Path.c_str(), candidate.c_str());
        write_log(0, text);
        fs::copy_file(Path, candidate, ec);  // fails rather than overwrite
        if (ec) {
            text.Format(u"Failed to copy dll: from \"%hs\" to \"%hs\", error code %d", Path.c_str(), candidate.c_str(),
                        ec.value());
            write_log(2, text);
            CopyFolder::instance().release();
            return false;
        }
        Path = candidate;
        // From here Unload owes the file's removal and the folder's release, even if dlopen fails
        // below.
        IsTempCopy = true;
    }
    CKestraString text;
    text.Format(u"Loading dll: \"%hs\"", Path.c_str());
    write_log(0, text);
    // Cleared so that the logged code cannot be a leftover from an earlier call.
    errno = 0;
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the library's symbols out of the lookups of libraries loaded later.
    hModule = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!hModule) {
        const int code = errno;
        text.Format(u"Failed to load dll: \"%hs\", error code %d", Path.c_str(), code);
        write_log(2, text);
        return false;
    }
    return true;
}

// Can be repeated: the null handle and the cleared flag make a second call skip both steps. Path
// survives unless it named a temporary copy.
void CDll::Unload() {
    if (hModule) {
        dlclose(hModule);
        hModule = nullptr;
    }
    if (IsTempCopy && !Path.empty()) {
        boost::system::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(Path, ec))) fs::remove(Path, ec);
        Path.clear();
        IsTempCopy = false;
        // Comes after the file's removal, since the last release drops the folder itself.
        CopyFolder::instance().release();
    }
    Loaded = false;
}

// The pattern is matched against bare file names and covers the copies of every CDll object. The
// folder's count stays unchanged, because each owner still releases its share in Unload, which
// tolerates a missing file.
void CDll::DeleteTempCopies(const std::string& pattern) {
    const std::string folder = CopyFolder::instance().current();
    if (folder.empty()) return;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (fnmatch(pattern.c_str(), file.c_str(), 0) == 0) {
            // Kept apart from ec, which the loop condition tests, so one failed removal does not
            // end the scan.
            boost::system::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}
