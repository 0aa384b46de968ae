// The six exports of libProxfind.so: thin calls into the one application
// object, turning its results into 0.0 (success) and 1.0 (failure). No
// exception ever leaves the library.
#include <exception>

#include "contactsearch/proxfind_app.h"

#define PROXFIND_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Being a static object, it keeps its state between exported calls, and its destructor releases
// the engine when the library is unloaded or the process ends.
CProxfindApp theApp;

// Runs one export's work and maps its answer: nonzero becomes 0.0, zero or a standard exception
// becomes 1.0, the reverse of the application object's own convention.
template <class Fn>
double Status(Fn&& fn) {
    try {
        return fn() ? 0.0 : 1.0;
    } catch (const std::exception&) {
        return 1.0;
    }
}

} // namespace

PROXFIND_EXPORT double SearchSetUp() { return Status([] { return theApp.SetUp(); }); }

PROXFIND_EXPORT double SearchParms(int* ncomp, int* nfaces, int* maxfaces) {
    // The pointer tests come first in the && chain, so a null argument answers 1.0 before anything
    // is dereferenced.
    return Status([&] { return ncomp && nfaces && maxfaces && theApp.Parms(*ncomp, *nfaces, *maxfaces); });
}

PROXFIND_EXPORT double SearchInput(int* c1, int* n1, int* faces1, int* vcount1, double* xyz1, int* tcount1, int* tri1,
                                   double* thick1, int* vstride1, int* tstride1, int* c2, int* n2, int* faces2,
                                   int* vcount2, double* xyz2, int* tcount2, int* tri2, double* thick2, int* vstride2,
                                   int* tstride2) {
    return Status([&] {
        // Only the scalar arguments are tested here, because only they are dereferenced; the array
        // pointers are passed on as they came.
        return c1 && n1 && vstride1 && tstride1 && c2 && n2 && vstride2 && tstride2 &&
               theApp.Input(*c1, *n1, faces1, vcount1, xyz1, tcount1, tri1, thick1, *vstride1, *tstride1, *c2, *n2,
                            faces2, vcount2, xyz2, tcount2, tri2, thick2, *vstride2, *tstride2);
    });
}

PROXFIND_EXPORT double SearchInit() { return Status([] { return theApp.Init(); }); }

PROXFIND_EXPORT double SearchReload(int* c1, double* xyz1, int* vstride1, int* c2, double* xyz2, int* vstride2) {
    return Status([&] {
        return c1 && vstride1 && c2 && vstride2 && theApp.Reload(*c1, xyz1, *vstride1, *c2, xyz2, *vstride2);
    });
}

PROXFIND_EXPORT double SearchContact(int* mode, int* c1, int* c2, int* count, int* faces1, int* faces2, int* flags) {
    return Status([&] {
        if (!mode || !c1 || !c2 || !count) return false;
        // Counting starts from 0 whatever the host left in *count. The result is copied back even
        // when the search fails, so the host sees how many of the recorded pairs are valid.
        int n = 0;
        const int ok = theApp.Contact(*mode, *c1, *c2, n, faces1, faces2, flags);
        *count = n;
        return ok != 0;
    });
}
