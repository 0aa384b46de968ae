// Cost of the condensable substance's table builds and of the property calls
// that answer from them, for water with air.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <vector>

#include "media/condensable_gas.h"
#include "media/host_services.h"
#include "media/media_prop.h"
#include "media/medium_prop.h"
#include "media/vapour_tables.h"
#include "tests/media/water_sets.h"

namespace {

// Host for a single thread without subdomains, solids or porous media of its own; its memory
// functions go straight to the C heap, which is what the substance arrays below are allocated
// from.
class BenchHost final : public IProjectData {
public:
    void Log(const char*, ...) override {}
    // Clears the caller's pointer after freeing, so a released table cannot be freed twice through
    // the same cell.
    void Free(void** cell) override {
        std::free(*cell);
        *cell = nullptr;
    }
    void* Alloc(std::size_t bytes, int) override { return std::malloc(bytes); }
    void* AllocZero(std::size_t count, std::size_t size, int) override { return std::calloc(count, size); }
    IHostObject* FindObject(const char16_t*) override { return nullptr; }
    int GetSubdomainCount() override { return 0; }
    SubdomainData* GetSubdomain(int) override { return nullptr; }
    const void* GetSettingsRecord() override { return nullptr; }
    void* NextCellBlock(void*) override { return nullptr; }
    int GetSolidIndex(CellData*) override { return -1; }
    void Register(void*) override {}
    bool GetAnisotropicSolidMaterialsProp(CellData*, double*) override { return false; }
    bool GetPorousMedia(int, int**, double**, int* count) override { return *count = 0, true; }
    int GetPorousIndex(int) override { return -1; }
    int GetThreadCount() override { return 1; }
    int PorousSpecialAxisIsFirst(int) override { return 0; }
    void GetPorousAxes(CellData*, int, int, double*) override {}
    int GetAnisotropicPorousRotationAxis(int) override { return 0; }
    int GetMatrixConductivityAxis(int) override { return 0; }
};

// Water (component 0) and air (component 1) in subdomain row 0.
struct WaterAndAir {
    // Declared before media and adapter, which keep its address: members are built in this order
    // and destroyed in reverse, so the host outlives both.
    BenchHost host;
    CMediaProp media{&host};
    std::unique_ptr<CMediumProp> adapter;
    SubdomainData sd{};
    CellData cell{};
    std::vector<double> state = std::vector<double>(16, 0.0);

    // Builds the whole chain a property call follows: cell to subdomain to medium adapter to
    // substance table. The benchmarks pass 4 for the condensable gas calls and 5 for the vapour
    // calls. The object holds pointers into itself, so it must stay where it was built.
    explicit WaterAndAir(int mediumType) {
        // Room for the two substances and the subdomain row comes first; the component assignments
        // and the records below index into it.
        media.AllocSubstances(2);
        media.InitSubdomainRows(1);
        media.AllocSubdomainComponents(0, 2);
        media.SetSubdomainComponent(0, 0, 0);
        media.SetSubdomainComponent(0, 1, 1);
        SubstanceRecord& w = media.pSubstTable[0];
        w.MolarMass = water::kMolarMass;
        w.Tc = water::kTc;
        w.CondGasValues[0] = 273.15;
        w.CondGasValues[1] = 611.2;
        w.TMin = 280;
        w.TMax = 600;
        w.CondGasValue3 = 2e7;
        w.CondGasValue5 = 2.501e6;
        w.CondGasValue6 = 1;
        w.CondGasR1Floor = 0.3;
        w.CondGasValue7 = 1;
        // The same figure as the molar mass of component 1 below; change both together.
        w.GasMolarMass = 0.028964;
        set(w.PS1Array_count, w.PS1Array, water::kPs);
        set(w.PS2Array_count, w.PS2Array, water::kPs);
        set(w.HI1Array_count, w.HI1Array, water::kHi);
        set(w.HI2Array_count, w.HI2Array, water::kHi);
        set(w.K1Array_count, w.K1Array, water::kK);
        set(w.K2Array_count, w.K2Array, water::kK);
        set(w.CP1Array_count, w.CP1Array, water::kCp);
        w.CondGasR1Coef = substra::copy_to_host(&host, std::vector<double>{0.7, 1.0, 0.0}, 0);
        SubstanceRecord& a = media.pSubstTable[1];
        a.MolarMass = 0.028964;
        a.Cp = 1005;
        a.Gamma = 1.4;
        a.Mu = 1.85e-5;
        a.Lambda = 0.026;
        sd.nComponents = 2;
        sd.GasFraction = 0.9;
        // The adapter is made once both records are filled. The unique_ptr owns it, and sd holds
        // only a plain pointer.
        adapter = std::make_unique<CMediumProp>(&host, &media, mediumType, 0);
        sd.pMediumProp = adapter.get();
        cell.pSubdomain = &sd;
        // Points into the vector's storage, so state must not be resized after this.
        cell.pState = state.data();
    }
    // Copies seven values into memory from the host and records their number. The array reference
    // makes a table of another length a compile error. Each call allocates its own copy, so
    // PS1Array and PS2Array hold equal values but can be freed separately.
    void set(int32_t& count, double*& array, const double (&values)[7]) {
        count = 7;
        array = substra::copy_to_host(&host, std::vector<double>(values, values + 7), 0);
    }
};

void BM_CondensableTableBuild(benchmark::State& st) {
    WaterAndAir m(4);
    for (auto _ : st) {
        // The table is dropped before each call so that every pass has to build it; the time of
        // the release is included.
        substra::host_free(&m.host, m.media.pSubstTable[0].CondGasTable);
        benchmark::DoNotOptimize(substra::CondGasTableOf(&m.host, m.media.pSubstTable[0]));
    }
}
BENCHMARK(BM_CondensableTableBuild)->Unit(benchmark::kMillisecond);

void BM_VapourTableBuild(benchmark::State& st) {
    WaterAndAir m(5);
    for (auto _ : st) {
        substra::host_free(&m.host, m.media.pSubstTable[0].VapTbl);
        // 0.9 is the value the fixture also gives GasFraction.
        benchmark::DoNotOptimize(substra::VaporTablesOf(&m.host, m.media.pSubstTable[0], 0.9));
    }
}
BENCHMARK(BM_VapourTableBuild)->Unit(benchmark::kMillisecond);

void BM_CondensableGasProperties(benchmark::State& st) {
    WaterAndAir m(4);
    // Mass shares in component order, water 0.05 and air 0.95, adding up to 1; out takes the nine
    // results.
    double y[2] = {0.05, 0.95}, out[9];
    double T = 300;
    for (auto _ : st) {
        m.media.PropsPTCond(&m.cell, 1e5, T, y, out, out + 1, out + 2, out + 3, out + 4, out + 5, out + 6, out + 7,
                            out + 8);
        benchmark::DoNotOptimize(out[0]);
        // Moves the temperature so that successive calls do not ask for the same point. From 300
        // it climbs in steps of 0.37 to 399.9 and 400.27, then starts again, a cycle of 272 calls.
        T = T < 400 ? T + 0.37 : 300;
    }
}
BENCHMARK(BM_CondensableGasProperties);

void BM_GasVapourProperties(benchmark::State& st) {
    WaterAndAir m(5);
    // One entry is enough for this call, unlike the two of the condensable case.
    double y[1] = {0}, out[9];
    double T = 300;
    for (auto _ : st) {
        m.media.PropsPTVap(&m.cell, 1e5, T, y, out, out + 1, out + 2, out + 3, out + 4, out + 5, out + 6, out + 7,
                           out + 8);
        benchmark::DoNotOptimize(out[0]);
        // The same sweep as in the condensable benchmark, which keeps the two timings comparable.
        T = T < 400 ? T + 0.37 : 300;
    }
}
BENCHMARK(BM_GasVapourProperties);

void BM_GasVapourTemperatureFromEnthalpy(benchmark::State& st) {
    WaterAndAir m(5);
    double y[1] = {0};
    // The enthalpy is worked out once from a state at 310, so the search for the temperature
    // starts from a value that belongs to the tables' range of 280 to 600. Only the way back to
    // the temperature is timed.
    const double h = m.media.EnthalpyVap(&m.cell, 1e5, 310, y, 0);
    for (auto _ : st) benchmark::DoNotOptimize(m.media.TempHVap(&m.cell, 1e5, h, y));
}
BENCHMARK(BM_GasVapourTemperatureFromEnthalpy);

} // namespace
