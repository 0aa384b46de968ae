// Pair search of two components of 50,000 triangles each with a tolerance
// of 1 % of their size: two wavy sheets facing each other across a gap of
// 0.5 % everywhere (every triangle has partners within the tolerance, the
// hardest case) and two spheres 0.5 % apart at their nearest; the geometry
// kernel's closest approach alone, and whole search cycles of
// libProxfind.so (loaded by name, as a host does) with either engine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "contactsearch/proxfind.h"
#include "platform/dynamic_library.h"
#include "platform/temp_files.h"
#include "suite/geomkernel/proximity_mesh.h"

namespace {

constexpr double kSize = 1.0;  // side of each sheet
constexpr int kNu = 250, kNv = 100;  // quads: 2 x 250 x 100 = 50,000 triangles

double height(double u, double v) { return 0.002 * std::sin(19 * u + 1) * std::cos(23 * v); }

// One wavy sheet as a kernel mesh, at height z0.
geomkernel::TriangleMesh sheet_mesh(double z0) {
    geomkernel::TriangleMesh m;
    for (int j = 0; j <= kNv; ++j)
        for (int i = 0; i <= kNu; ++i) {
            const double u = kSize * i / kNu, v = kSize * j / kNv;
            m.vertices.push_back({u, v, z0 + height(u, v)});
        }
    for (int j = 0; j < kNv; ++j)
        for (int i = 0; i < kNu; ++i) {
            const int a = j * (kNu + 1) + i, b = a + 1, c = a + kNu + 1, d = c + 1;
            m.triangles.push_back({a, b, d});
            m.triangles.push_back({a, d, c});
        }
    return m;
}

void BM_KernelClosestApproach(benchmark::State& state) {
    const geomkernel::ProximityMesh a(sheet_mesh(0.0)), b(sheet_mesh(0.005 * kSize));
    for (auto _ : state) {
        const auto r = geomkernel::closest_approach(a, b, 0.01 * kSize);
        benchmark::DoNotOptimize(r);
    }
    state.counters["triangles"] = static_cast<double>(a.triangle_count() + b.triangle_count());
}
BENCHMARK(BM_KernelClosestApproach)->Unit(benchmark::kMillisecond);

// Two spheres of 50,000 triangles each, 0.5 % of their size apart at their
// nearest: contact over a small region, the usual case.
geomkernel::TriangleMesh sphere_mesh(double cx, int nlat = 125, int nlon = 200) {
    geomkernel::TriangleMesh m;
    const double pi = std::acos(-1.0);
    for (int i = 0; i <= nlat; ++i)
        for (int j = 0; j < nlon; ++j) {
            const double th = pi * (i + 0.5) / (nlat + 1), ph = 2 * pi * j / nlon;
            m.vertices.push_back({cx + 0.5 * std::sin(th) * std::cos(ph), 0.5 * std::sin(th) * std::sin(ph),
                                  0.5 * std::cos(th)});
        }
    for (int i = 0; i < nlat; ++i)
        for (int j = 0; j < nlon; ++j) {
            const int a = i * nlon + j, b = i * nlon + (j + 1) % nlon, c = a + nlon, d = b + nlon;
            m.triangles.push_back({a, c, d});
            m.triangles.push_back({a, d, b});
        }
    return m;
}

void BM_KernelClosestApproachSpheres(benchmark::State& state) {
    const geomkernel::ProximityMesh a(sphere_mesh(0.0)), b(sphere_mesh(1.005 * kSize));
    for (auto _ : state) {
        const auto r = geomkernel::closest_approach(a, b, 0.01 * kSize);
        benchmark::DoNotOptimize(r);
    }
    state.counters["triangles"] = static_cast<double>(a.triangle_count() + b.triangle_count());
}
BENCHMARK(BM_KernelClosestApproachSpheres)->Unit(benchmark::kMillisecond);

void BM_KernelBuildHierarchy(benchmark::State& state) {
    const auto mesh = sheet_mesh(0.0);
    for (auto _ : state) {
        geomkernel::ProximityMesh m(mesh);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_KernelBuildHierarchy)->Unit(benchmark::kMillisecond);

// A sheet cut into faces of fu x fv blocks of quads, packed as the library
// takes a component, with a shell thickness.
struct Component {
    int c = 0, n = 0, vstride = 0, tstride = 0;
    std::vector<int> faces, vcount, tcount, tri;
    std::vector<double> xyz, thick;
};

Component sheet_component(int c, int first_face, double z0, bool facing_down, int fu, int fv, double thickness) {
    Component p;
    p.c = c;
    const int bu = kNu / fu, bv = kNv / fv;  // quads per face
    p.n = fu * fv;
    p.vstride = (bu + 1) * (bv + 1);
    p.tstride = 2 * bu * bv;
    p.xyz.resize(3 * static_cast<std::size_t>(p.n) * p.vstride);
    p.tri.resize(3 * static_cast<std::size_t>(p.n) * p.tstride);
    for (int k = 0; k < p.n; ++k) {
        const int i0 = (k % fu) * bu, j0 = (k / fu) * bv;
        p.faces.push_back(first_face + k);
        p.vcount.push_back(p.vstride);
        p.tcount.push_back(p.tstride);
        p.thick.push_back(thickness);
        double* x = &p.xyz[3 * static_cast<std::size_t>(k) * p.vstride];
        for (int j = 0; j <= bv; ++j)
            for (int i = 0; i <= bu; ++i) {
                const double u = kSize * (i0 + i) / kNu, v = kSize * (j0 + j) / kNv;
                *x++ = u, *x++ = v, *x++ = z0 + height(u, v);
            }
        int* t = &p.tri[3 * static_cast<std::size_t>(k) * p.tstride];
        for (int j = 0; j < bv; ++j)
            for (int i = 0; i < bu; ++i) {
                const int a = j * (bu + 1) + i, b = a + 1, cc = a + bu + 1, d = cc + 1;
                if (facing_down)
                    for (int v : {a, d, b, a, cc, d}) *t++ = v;
                else
                    for (int v : {a, b, d, a, d, cc}) *t++ = v;
            }
    }
    return p;
}

struct Library {
    std::optional<platform::DynamicLibrary> lib;
    SearchSetUpFn setup = nullptr;
    SearchParmsFn parms = nullptr;
    SearchInputFn input = nullptr;
    SearchInitFn init = nullptr;
    SearchReloadFn reload = nullptr;
    SearchContactFn contact = nullptr;

    Library() {
        lib = platform::DynamicLibrary::load((std::filesystem::path(TARNVALE_BIN_DIR) / "libProxfind.so").string());
        if (!lib) return;
        setup = lib->function<SearchSetUpFn>("SearchSetUp");
        parms = lib->function<SearchParmsFn>("SearchParms");
        input = lib->function<SearchInputFn>("SearchInput");
        init = lib->function<SearchInitFn>("SearchInit");
        reload = lib->function<SearchReloadFn>("SearchReload");
        contact = lib->function<SearchContactFn>("SearchContact");
    }
};

// Args: engine (0 Nearcol, 1 D-Cubed kit), faces per component (fu x fv).
void BM_SearchCycle(benchmark::State& state) {
    const bool cdm = state.range(0) == 1;
    const int fu = static_cast<int>(state.range(1)), fv = static_cast<int>(state.range(2));
    platform::TempDir dir("proxfind-bench");
    const auto ini = dir.path() / "registry.ini";
    std::ofstream(ini) << "[Software\\Tarnvale\\General\\TarnvaleDebugVariables]\n"
                       << "NEARCOL: RUN CDM IN SIMULATION=" << (cdm ? "1" : "") << "\n";
    setenv("TARNVALE_REGISTRY", ini.c_str(), 1);

    Library lib;
    if (!lib.contact) {
        state.SkipWithError("libProxfind.so not loaded");
        return;
    }
    // Both sheets shells of thickness 0.004: the query distance is 2.5 x
    // their mean thickness, 1 % of their size.
    const double t = 0.004 * kSize;
    Component a = sheet_component(1, 1, 0.0, false, fu, fv, t);
    Component b = sheet_component(2, 1 + a.n, 0.005 * kSize, true, fu, fv, t);
    int ncomp = 2, nfaces = a.n + b.n, maxfaces = a.n;
    lib.setup();
    lib.parms(&ncomp, &nfaces, &maxfaces);
    lib.input(&a.c, &a.n, a.faces.data(), a.vcount.data(), a.xyz.data(), a.tcount.data(), a.tri.data(),
              a.thick.data(), &a.vstride, &a.tstride, &b.c, &b.n, b.faces.data(), b.vcount.data(), b.xyz.data(),
              b.tcount.data(), b.tri.data(), b.thick.data(), &b.vstride, &b.tstride);
    std::vector<int> f1(static_cast<std::size_t>(a.n) * b.n), f2(f1.size()), flags(f1.size());
    int mode = 0, count = 0;
    for (auto _ : state) {
        double status = lib.init();
        status += lib.reload(&a.c, a.xyz.data(), &a.vstride, &b.c, b.xyz.data(), &b.vstride);
        status += lib.contact(&mode, &a.c, &b.c, &count, f1.data(), f2.data(), flags.data());
        if (status != 0.0) {
            state.SkipWithError("search failed");
            break;
        }
    }
    state.counters["near_pairs"] = count;
    state.counters["faces"] = nfaces;
    unsetenv("TARNVALE_REGISTRY");
}
BENCHMARK(BM_SearchCycle)
    ->ArgNames({"cdm", "fu", "fv"})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({0, 10, 10})
    ->Args({1, 10, 10})
    ->Unit(benchmark::kMillisecond);

} // namespace
