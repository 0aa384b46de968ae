#pragma once
// Libraries loaded by name at run time, looked for in the program's own
// folder first and then on the system's search path.
#include <memory>
#include <optional>
#include <string>

namespace platform {

class DynamicLibrary {
public:
    // Loads lib<name>.so (or name as given when it already ends in ".so" or
    // holds a '/'). nullopt when absent or unloadable; error() tells why.
    static std::optional<DynamicLibrary> load(const std::string& name);
    static const std::string& last_error();

    // The address of an exported symbol, or nullptr.
    void* symbol(const char* name) const;
    template <class Fn>
    Fn function(const char* name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }
    const std::string& path() const { return path_; }

private:
    struct Closer {
        void operator()(void* h) const;
    };
    DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    std::unique_ptr<void, Closer> handle_;
    std::string path_;
};

} // namespace platform
