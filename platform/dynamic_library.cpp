/*
 * Turns a bare name into a file name, tries it with dlopen in the program's folder and then on the
 * system's search path, and keeps dlopen's complaint per thread.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include "platform/paths.h"

namespace platform {
namespace {
std::string& error_text() {
    thread_local std::string text;
    return text;
}
} // namespace

void DynamicLibrary::Closer::operator()(void* h) const {
    if (h) dlclose(h);
}

const std::string& DynamicLibrary::last_error() { return error_text(); }

std::optional<DynamicLibrary> DynamicLibrary::load(const std::string& name) {
    std::string file = name;
    // "foo" becomes "libfoo.so"; "foo.so" and "dir/foo" stay as they are.
    if (file.find('/') == std::string::npos && !file.ends_with(".so")) file = "lib" + file + ".so";
    std::string candidates[2];
    int n = 0;
    if (file.find('/') == std::string::npos) candidates[n++] = (program_dir() / file).string();
    candidates[n++] = file;
    error_text().clear();
    for (int i = 0; i < n; ++i) {
        if (void* h = dlopen(candidates[i].c_str(), RTLD_NOW | RTLD_LOCAL))
            return DynamicLibrary(h, candidates[i]);
        // Each failure overwrites the one before, so when both candidates fail the system search's
        // message remains.
        if (const char* e = dlerror()) error_text() = e;
    }
    return std::nullopt;
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ ? dlsym(handle_.get(), name) : nullptr;
}

} // namespace platform
