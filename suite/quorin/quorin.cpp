// libquorin.so: a stand-in for the suite's pre-analysis library. It receives
// the solver's call, checks the summary it is given and leaves the model as
// it is, unless told otherwise through the environment:
//
//   QUORIN_TRACE=<file>      appends one line with what it received:
//                            "DLL_MAIN one=<1> nodes=<n> highest=<h> groups=<g>
//                            elements=<e> summary104=<1> x1=<x of node 1>"
//   QUORIN_SHIFT_X=<value>   replaces the x array by a new malloc() block
//                            holding every x plus the value (the way the real
//                            library may hand back new node arrays).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "suite/quorin/quorin.h"

extern "C" __attribute__((visibility("default"))) void DLL_MAIN(void* window_state, QuorinArgs* args,
                                                                 const int32_t* one) {
    (void)window_state;
    if (!args || !args->summary || !one) return;
    QuorinModelSummary& s = *args->summary;
    const int32_t n = s.highest_node > 0 ? s.highest_node : 0;
    const auto* x = static_cast<const double*>(s.node_arrays[1]);

    if (const char* trace = std::getenv("QUORIN_TRACE")) {
        if (FILE* f = std::fopen(trace, "a")) {
            std::fprintf(f, "DLL_MAIN one=%d nodes=%d highest=%d groups=%d elements=%d summary104=%d x1=%g\n",
                         static_cast<int>(*one), static_cast<int>(s.node_count), static_cast<int>(n),
                         static_cast<int>(s.group_count), static_cast<int>(s.element_count),
                         static_cast<int>(s.one), n > 0 && x ? x[0] : 0.0);
            std::fclose(f);
        }
    }
    if (const char* shift = std::getenv("QUORIN_SHIFT_X"); shift && n > 0 && x) {
        const double dx = std::strtod(shift, nullptr);
        auto* moved = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(n)));
        if (!moved) return;
        for (int32_t i = 0; i < n; ++i) moved[i] = x[i] + dx;
        s.node_arrays[1] = moved;
    }
}
