/*
 * Lets the tests build and query a real-gas model without a solver behind it. A test takes a
 * FluidRecord, constructs a RealGasScene of one kind and calls build, which passes the record to
 * CreateRealGasModel; P() and I() follow pModel and belong after a successful build. The host
 * supplies memory and takes log messages under one mutex, and tests then read its block counts and
 * joined log text. Setting fail_tag makes a chosen allocation fail.
 */
#pragma once
// Fixtures of the real-gas tests: a host whose log and allocator may be used
// from several threads, substance records of test fluids, and a subdomain
// whose medium adapter holds a real-gas record over an ideal carrier gas.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/m_real_gas.h"
#include "media/media_prop.h"
#include "media/medium_prop.h"
#include "tests/media/carrier_media.h"

class RealGasHost final : public IProjectData {
public:
    ~RealGasHost() {
        // Blocks still live are released silently, so a leak shows only if a test checks
        // live_with_tag or live_blocks before the host goes.
        for (auto& [block, tag] : live) std::free(block);
    }
    // Mutable, so that the const readers can lock it. It is not recursive: a method that holds it
    // must not call another that locks, which is why Alloc leaves the locking to AllocZero.
    mutable std::mutex lock;
    std::vector<std::string> lines;
    std::map<void*, int> live;
    int fail_tag = 0;  // allocations with this tag fail (0: none)

    int live_with_tag(int tag) const {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (const auto& [b, t] : live) n += t == tag;
        return n;
    }
    int live_blocks() const {
        std::lock_guard<std::mutex> g(lock);
        return static_cast<int>(live.size());
    }
    std::string log_text() const {
        std::lock_guard<std::mutex> g(lock);
        std::string s;
        for (const auto& l : lines) s += l;
        return s;
    }

    void Log(const char* format, ...) override {
        // Text beyond 2047 characters is cut off. The buffer is local, so formatting needs no
        // lock; only the append does.
        char buffer[2048];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(buffer, sizeof buffer, format, ap);
        va_end(ap);
        std::lock_guard<std::mutex> g(lock);
        lines.emplace_back(buffer);
    }
    void Free(void** cell) override {
        if (!cell || !*cell) return;
        std::lock_guard<std::mutex> g(lock);
        const auto it = live.find(*cell);
        // A pointer not in the map was freed before or came from elsewhere. Throwing turns that
        // into a test failure instead of a corrupted heap.
        if (it == live.end()) throw std::logic_error("freed a block the host did not give");
        std::free(*cell);
        live.erase(it);
        *cell = nullptr;
    }
    void* Alloc(std::size_t bytes, int tag) override { return AllocZero(bytes, 1, tag); }
    void* AllocZero(std::size_t count, std::size_t size, int tag) override {
        std::lock_guard<std::mutex> g(lock);
        if (tag == fail_tag) return nullptr;
        // A request for zero bytes becomes one byte, so it still gets an address of its own to
        // record. Alloc goes through here too and also returns zeroed memory.
        void* block = std::calloc(count ? count : 1, size ? size : 1);
        live[block] = tag;
        return block;
    }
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

// A substance record of a test fluid; the arrays it points to live in the
// fixture object.
struct FluidRecord {
    SubstanceRecord rec{};
    std::vector<double> cp, satT, satP, satVL, satVV, supT, supP;

    void bind() {
        // The record holds plain pointers into the vectors, so bind has to be called again after
        // they change. Moving a FluidRecord keeps the pointers good, as the vectors hand over
        // their storage; a copy still points to the arrays of its source.
        rec.CP1Array = cp.data();
        rec.CP1Array_count = static_cast<int32_t>(cp.size());
        rec.nSat = static_cast<int32_t>(satT.size());
        rec.SatT = satT.empty() ? nullptr : satT.data();
        rec.SatP = satP.empty() ? nullptr : satP.data();
        rec.SatVL = satVL.empty() ? nullptr : satVL.data();
        rec.SatVV = satVV.empty() ? nullptr : satVV.data();
        rec.nSup = static_cast<int32_t>(supT.size());
        rec.SupT = supT.empty() ? nullptr : supT.data();
        rec.SupP = supP.empty() ? nullptr : supP.data();
    }
};

// A water-like component with the classic equation (Zc = 1/3) and constant
// ideal-gas cp; range 280 .. 900 K puts Tc in the sixth tenth.
inline FluidRecord classic_water(int nType = 0) {
    FluidRecord f;
    SubstanceRecord& r = f.rec;
    r.SubstModel = 700;
    r.MolarMass = 0.018015;
    r.TcCopy = r.Tc = 647.096;
    r.Pc = 22.064e6;
    r.Zc = 1.0 / 3.0;
    r.Omega = 0.344;
    // With a tenth of the range being 62 K, Tc lies (647.096 - 280) / 62 = 5.92 tenths up, which
    // is index 5 counted from zero.
    r.TMin = 280;
    r.TMax = 900;
    r.TRef = 300;
    r.HRef = 2.5e6;
    r.ViscGCoef = 1e-5;
    r.ViscGExp = 0;
    r.ViscLLaw = 1;
    r.ViscLCoef = 5e-4;
    r.ViscLExp = 0;
    r.CondGCoef = 0.02;
    r.CondGExp = 0;
    r.CondLCoef = 0.6;
    r.CondLExp = 0;
    r.nType = nType;
    r.nSmooth = 2;
    f.cp = {1900.0};
    f.bind();
    return f;
}

// Methane with the classic equation (Zc = 1/3), never condensing in the
// range 120 .. 400 K.
inline FluidRecord methane() {
    // Fields not set below keep the water values, among them TRef, nSmooth and the transport
    // coefficients.
    FluidRecord f = classic_water(0);
    SubstanceRecord& r = f.rec;
    r.MolarMass = 0.016043;
    r.TcCopy = r.Tc = 190.564;
    r.Pc = 4.5992e6;
    r.Omega = 0.0114;
    r.TMin = 120;
    r.TMax = 400;
    r.HRef = 0;
    f.cp = {2220.0};
    f.bind();
    return f;
}

// A simple-model liquid (Clausius-Clapeyron, compressible liquid).
inline FluidRecord simple_liquid() {
    FluidRecord f;
    SubstanceRecord& r = f.rec;
    r.SubstModel = 700;
    r.MolarMass = 0.018015;
    r.TRef = 300;
    r.SatPressRef = 3536.0;
    // The coefficient is a specific volume, the inverse of a density of 996.5 kg/m^3.
    r.LiqVolCoef[0] = 1.0 / 996.5;
    r.LiqCpCoef[0] = 4180;
    r.ViscLCoef = 8.5e-4;
    r.CondLCoef = 0.61;
    f.cp = {1.0};
    f.bind();
    return f;
}

// A real-gas subdomain: media object (ideal carrier), adapter holding the
// record, and a cell of that subdomain.
struct RealGasScene {
    // Members are destroyed in reverse order, so the host, declared first, goes last and can still
    // take back blocks freed by the others.
    RealGasHost host;
    CarrierMedia carrier;
    SubdomainData sd{};
    std::unique_ptr<CMediumProp> adapter;
    CellData cell{};
    RealGasSubdomain* record = nullptr;

    // kind: 1, 2 or 3 (RealGasVariant 0, 1, 2).
    explicit RealGasScene(int kind) {
        adapter = std::make_unique<CMediumProp>(&host, &carrier, 7, 1);
        record = NewRealGasSubdomain(&carrier, &host, kind - 1);
        adapter->pRealGasModel = record;
        sd.iSubdomain = 0;
        sd.ModelCode = 700;
        sd.RealGasOn = 1;
        sd.RealGasVariant = kind - 1;
        sd.pMediumProp = adapter.get();
        sd.nComponents = 2;
        cell.nCV = 1;
        cell.pSubdomain = &sd;
    }
    // The adapter and the cell hold addresses of this object's own members, so a copy would point
    // into the original.
    RealGasScene(const RealGasScene&) = delete;
    ~RealGasScene() { adapter.reset(); }

    bool build(const FluidRecord& f) { return CreateRealGasModel(record, &f.rec) == 1; }
    const RealGasParams& P() const { return *record->pModel->pParams; }
    const RealGasInterp& I() const { return *record->pModel->pInterp; }
    realgas::Query query(double* y, double floor = 0) { return realgas::make_query(*record, &cell, y, floor); }
};
