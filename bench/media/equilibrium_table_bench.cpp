// Cost of the equilibrium tables: one equilibrium solution of methane and
// air, and the build of a methane-air table on one and on two threads
// (Args: volume points, temperature points (times 21 mixture fractions),
// threads, highest pressure in bar; 1 to 10 bar, 300 to 3000 K).
#include <benchmark/benchmark.h>

#include <boost/shared_ptr.hpp>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "media/equilibrium_build.h"
#include "media/equilibrium_solver.h"
#include "suite/kestra_system/product_functions.h"
#include "tests/media/species_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Smallest host the table code can be given: memory comes from the C heap, log messages are
// dropped, and there are no subdomains, solids or porous media. Only the thread count varies, set
// by the benchmark.
class QuietHost final : public IProjectData {
public:
    int threads = 1;
    void Log(const char*, ...) override {}
    // Takes the address of the caller's pointer and clears it, so a second call on the same cell
    // frees null, which does nothing.
    void Free(void** cell) override {
        std::free(*cell);
        *cell = nullptr;
    }
    // A request for 0 bytes becomes 1, because malloc(0) may return null and would look like a
    // failed allocation.
    void* Alloc(std::size_t bytes, int) override { return std::malloc(bytes ? bytes : 1); }
    void* AllocZero(std::size_t count, std::size_t size, int) override { return std::calloc(count ? count : 1, size ? size : 1); }
    IHostObject* FindObject(const char16_t*) override { return nullptr; }
    int GetSubdomainCount() override { return 0; }
    SubdomainData* GetSubdomain(int) override { return nullptr; }
    const void* GetSettingsRecord() override { return nullptr; }
    void* NextCellBlock(void*) override { return nullptr; }
    int GetSolidIndex(CellData*) override { return -1; }
    void Register(void*) override {}
    bool GetAnisotropicSolidMaterialsProp(CellData*, double*) override { return false; }
    // Reports success with a count of zero; the comma expression sets the count before returning
    // true.
    bool GetPorousMedia(int, int**, double**, int* count) override { return *count = 0, true; }
    int GetPorousIndex(int) override { return -1; }
    int GetThreadCount() override { return threads; }
    int PorousSpecialAxisIsFirst(int) override { return 0; }
    void GetPorousAxes(CellData*, int, int, double*) override {}
    int GetAnisotropicPorousRotationAxis(int) override { return 0; }
    int GetMatrixConductivityAxis(int) override { return 0; }
};

// Points the binaries, species data and table cache folders at one and the same directory.
class SpeciesFolder final : public IKestraProductDependentFunctions {
public:
    std::string folder;
    void GetBinariesFolder(CKestraString& f) override { f = CKestraString::FromUtf8(folder); }
    void GetSpeciesDataFolder(CKestraString& f) override { f = CKestraString::FromUtf8(folder); }
    bool ResolveProductFile(const CKestraString&, CKestraString&) override { return false; }
    void GetTableCacheFolder(CKestraString& f) override { f = CKestraString::FromUtf8(folder); }
};

// The species data and the mixture are prepared once, so the loop times the solution alone. The
// shares 5.5, 72.8 and 21.7 add up to 100 %. st is zeroed only before the first pass.
void BM_EquilibriumPoint(benchmark::State& state) {
    const CheqSpeciesData data = fixtures::species_data(fixtures::combustion_species());
    CheqMixture m;
    CheqParseMixture("(5.5%CH4),(72.8%N2),(21.7%O2)", m);
    CheqState st{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CheqEquilibriumPoint(m.count, m.elements, m.amounts, data, kCheqModeVT, 0.8, 2200.0, st));
    }
}
BENCHMARK(BM_EquilibriumPoint)->Unit(benchmark::kMicrosecond);

void BM_BuildTable(benchmark::State& state) {
    // The process id in the name keeps two runs at the same time from sharing, and deleting, one
    // folder.
    const fs::path dir = fs::temp_directory_path() / ("cheq_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fixtures::write_species_files(dir.string() + "/", fixtures::combustion_species());
    auto product = boost::shared_ptr<SpeciesFolder>(new SpeciesFolder());
    product->folder = dir.string() + "/";
    // A process-wide setting: it has to be in place before a table is built, and it is reset below
    // before the folder is removed.
    SetProductDependentFunctionsInterface(product);
    QuietHost host;
    host.threads = static_cast<int>(state.range(2));
    const int nP = static_cast<int>(state.range(0)), nT = static_cast<int>(state.range(1));
    for (auto _ : state) {
        // A new table in each pass, so that no finished points are reused. Creating it and setting
        // its streams is therefore part of the measured time.
        auto t = CheqCreateTable(1, &host, nullptr, nP, nT, 21);
        CheqSetStreams(*t, "CH4", "(77%N2),(23%O2)");
        CheqSetProducts(*t, kCheqProductNames);  // no cache files: every point is computed
        // Pressures are in Pa, so an argument of 10 bar becomes 1e6.
        benchmark::DoNotOptimize(CheqBuildTable(*t, 1e5, 1e5 * static_cast<double>(state.range(3)), 300.0, 3000.0));
    }
    // The smallest table has 10 * 20 * 21 = 4200 points, the largest 40 * 50 * 21 = 42,000.
    state.counters["points"] = static_cast<double>(nP) * nT * 21;
    ResetProductDependentFunctionsInterface();
    fs::remove_all(dir);
}
// The first two rows differ only in the thread count, the last two only in the highest pressure.
// One iteration per row means a single build is timed.
BENCHMARK(BM_BuildTable)
    ->Args({10, 20, 1, 10})
    ->Args({10, 20, 2, 10})
    ->Args({40, 50, 2, 10})
    ->Args({40, 50, 2, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
