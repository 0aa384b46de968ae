/*
 * Works out the folders and files a product uses at run time, from environment variables first and
 * from the location of the running binary otherwise. Callers get one interface object: the
 * installed override if there is one, else a new default object that holds no state and reads the
 * environment on each call. The override is shared by the whole process and guarded by a mutex.
 */
#include "suite/kestra_system/product_functions.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace {
namespace fs = std::filesystem;

std::string with_slash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

// A variable set to an empty string counts as unset.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

// dladdr maps this function's own address to the executable or shared library holding it;
// canonical then resolves symlinks, so the folder is that of the real file.
std::string own_folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&own_folder), &info) && info.dli_fname) {
        std::error_code ec;
        const fs::path p = fs::canonical(info.dli_fname, ec);
        if (!ec) return p.parent_path().string();
    }
    return ".";
}

class ProductFunctions final : public IKestraProductDependentFunctions {
public:
    void GetBinariesFolder(CKestraString& folder) override {
        folder = CKestraString::FromUtf8(binaries());
    }
    void GetSpeciesDataFolder(CKestraString& folder) override {
        folder = CKestraString::FromUtf8(with_slash(env_or("KESTRA_DATA_DIR", binaries() + "data")));
    }
    bool ResolveProductFile(const CKestraString& name, CKestraString& path) override {
        // Only the last path component is kept, so "a/b/x.dat" looks up "x.dat" directly in the
        // binaries folder.
        const fs::path file = fs::path(name.ToUtf8()).filename();
        const fs::path full = fs::path(binaries()) / file;
        // Set even when the result is false.
        path = CKestraString::FromUtf8(full.string());
        struct stat st{};
        return !file.empty() && ::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    void GetTableCacheFolder(CKestraString& folder) override {
        std::string fallback;
        if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) fallback = std::string(x) + "/tarnvale/tables";
        else if (const char* h = std::getenv("HOME"); h && *h) fallback = std::string(h) + "/.cache/tarnvale/tables";
        else fallback = binaries() + "tables";
        folder = CKestraString::FromUtf8(with_slash(env_or("KESTRA_TABLE_CACHE_DIR", fallback)));
    }

private:
    static std::string binaries() { return with_slash(env_or("KESTRA_PRODUCT_DIR", own_folder())); }
};

std::mutex override_mutex;
// The optional tells "no override" from an override that is a null pointer, which is returned as
// it is.
std::optional<boost::shared_ptr<IKestraProductDependentFunctions>> override_functions;
} // namespace

boost::shared_ptr<IKestraProductDependentFunctions> GetProductDependentFunctionsInterface() {
    {
        std::lock_guard lock(override_mutex);
        if (override_functions) return *override_functions;
    }
    return boost::shared_ptr<IKestraProductDependentFunctions>(new ProductFunctions());
}

void SetProductDependentFunctionsInterface(boost::shared_ptr<IKestraProductDependentFunctions> functions) {
    std::lock_guard lock(override_mutex);
    override_functions = std::move(functions);
}

void ResetProductDependentFunctionsInterface() {
    std::lock_guard lock(override_mutex);
    override_functions.reset();
}
