/*
 * Loads the built shared library at run time, looks its exports up by name and keeps them as
 * function pointers. A test constructs the host and checks ok() before any call, then hands packed
 * components over through input or reload and reads the pairs back through contact. The wrapper
 * methods exist because the exports take their arguments by pointer.
 */
#pragma once
// A host of libProxfind.so: it loads the library by name from the build's
// program folder, as the simulation host does, and calls its six exports.
#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contactsearch/proxfind.h"
#include "platform/dynamic_library.h"
#include "tests/contactsearch/host_model.h"
#include "tests/contactsearch/oracle.h"
#include "tests/support/run_program.h"

class ProxfindHost {
public:
    static std::filesystem::path library_path() { return testsupport::bin_path("libProxfind.so"); }

    // True while the library is mapped into the process.
    static bool library_loaded() {
        // RTLD_NOLOAD yields a handle just when the library is already mapped, but that handle
        // still counts as a reference, so it has to be closed or the check itself would keep the
        // library loaded.
        void* h = dlopen(library_path().c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h != nullptr;
    }

    ProxfindHost() : lib_(platform::DynamicLibrary::load(library_path().string())) {
        // The function pointers stay null after a failed load, which ok() reports as false.
        if (!lib_) return;
        SetUp = lib_->function<SearchSetUpFn>("SearchSetUp");
        Parms = lib_->function<SearchParmsFn>("SearchParms");
        Input = lib_->function<SearchInputFn>("SearchInput");
        Init = lib_->function<SearchInitFn>("SearchInit");
        Reload = lib_->function<SearchReloadFn>("SearchReload");
        Contact = lib_->function<SearchContactFn>("SearchContact");
    }
    bool ok() const { return lib_ && SetUp && Parms && Input && Init && Reload && Contact; }

    double parms(int ncomp, int nfaces, int maxfaces) { return Parms(&ncomp, &nfaces, &maxfaces); }

    double input(hostmodel::Packed a, hostmodel::Packed b) {
        return Input(&a.c, &a.n, a.faces.data(), a.vcount.data(), a.xyz.data(), a.tcount.data(), a.tri.data(),
                     a.thick.data(), &a.vstride, &a.tstride, &b.c, &b.n, b.faces.data(), b.vcount.data(),
                     b.xyz.data(), b.tcount.data(), b.tri.data(), b.thick.data(), &b.vstride, &b.tstride);
    }

    // No face numbers or counts go along, so the library must already know both components' faces
    // from an earlier input.
    double reload(hostmodel::Packed a, hostmodel::Packed b) {
        return Reload(&a.c, a.xyz.data(), &a.vstride, &b.c, b.xyz.data(), &b.vstride);
    }

    struct Found {
        double status = -1;
        std::vector<oracle::Pair> pairs;
    };
    // SearchContact with room for n1 x n2 pairs.
    Found contact(int mode, int c1, int c2, int n1, int n2) {
        // At least one slot, so the arrays have storage even when a component has no faces.
        const std::size_t room = static_cast<std::size_t>(std::max(1, n1 * n2));
        // Flags start at 0 because mode 0 writes none; -7 marks numbers that were not written.
        std::vector<int> f1(room, -7), f2(room, -7), flags(room, 0);
        int count = -7;
        Found r;
        r.status = Contact(&mode, &c1, &c2, &count, f1.data(), f2.data(), flags.data());
        for (int k = 0; k < count && k < static_cast<int>(room); ++k) r.pairs.push_back({f1[k], f2[k], flags[k]});
        // Success is 0.0 here, and pairs found before a failure stay ahead of the marker.
        if (r.status != 0.0) r.pairs.push_back({-1, -1, -1});  // a failure, as the oracle writes it
        return r;
    }

    SearchSetUpFn SetUp = nullptr;
    SearchParmsFn Parms = nullptr;
    SearchInputFn Input = nullptr;
    SearchInitFn Init = nullptr;
    SearchReloadFn Reload = nullptr;
    SearchContactFn Contact = nullptr;

private:
    std::optional<platform::DynamicLibrary> lib_;
};
