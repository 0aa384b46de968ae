/*
 * Supplies what the media library calls back into, and lets a test set the answers and read back
 * what was asked. SubstraLibrary provides the factory functions, and a TestHost goes to the object
 * they create as its host. Loading then looks items up through a FakeProjectLibrary, while memory
 * and log lines go through the TestHost. The public containers are the controls: a test fills them
 * before a call and reads them after it.
 */
#pragma once
// A host for the media library in the tests: project data with a log that
// keeps its lines, an allocator that counts live blocks by tag, subdomains,
// the solid and porous media of its cells, host objects that count their
// releases, and fake libraries of items. Log and allocator may be called
// from several threads.
#include <boost/shared_ptr.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/substra.h"
#include "platform/dynamic_library.h"
#include "tests/media/item_fixtures.h"

class TestHostObject final : public IHostObject {
public:
    int releases = 0;
    int Operation0() override { return 0; }
    // Counts and deletes nothing, because these objects live by value in TestHost::objects. The
    // comma expression returns 0 whatever the count.
    int Release() override { return ++releases, 0; }
    double Evaluate(CellData*, const double*, const double*) override { return 1.0; }
};

class TestHost final : public IProjectData {
public:
    TestHost() = default;
    // live owns raw blocks that the destructor frees, so a copy would free them a second time.
    TestHost(const TestHost&) = delete;
    ~TestHost();

    std::vector<std::string> lines;       // every log call, formatted
    std::map<void*, int> live;            // live blocks and their tags
    int allocations = 0;
    // Blocks given out earlier stay valid and can still be freed.
    bool out_of_memory = false;           // every allocation fails while set
    std::vector<SubdomainData> subdomains;
    std::vector<void*> registered;
    std::map<std::u16string, TestHostObject> objects;
    int thread_count = 3;
    // Keyed by the address of the cell, so a test's cells must not move after they are entered;
    // the porous map below goes by number instead.
    std::map<const CellData*, int> solid_of_cell;                 // solid index of a cell (-1 without)
    std::map<int, std::vector<std::pair<int, double>>> porous_of_cell;  // by CellId: (porous id, weight)
    std::map<int, int> porous_index;                              // porous id -> porous record

    int live_blocks() const { return static_cast<int>(live.size()); }
    int live_blocks_with_tag(int tag) const;
    std::string log_text() const;  // all lines joined
    void clear_log() { lines.clear(); }

    void Log(const char* format, ...) override;
    void Free(void** cell) override;
    void* Alloc(std::size_t bytes, int tag) override;
    void* AllocZero(std::size_t count, std::size_t size, int tag) override;
    IHostObject* FindObject(const char16_t* name) override;
    int GetSubdomainCount() override { return static_cast<int>(subdomains.size()); }
    // An index outside the list gives null. The pointer leads into the vector, so resizing
    // subdomains makes earlier ones invalid.
    SubdomainData* GetSubdomain(int i) override {
        return (i >= 0 && i < GetSubdomainCount()) ? &subdomains[i] : nullptr;
    }
    const void* GetSettingsRecord() override { return nullptr; }
    void* NextCellBlock(void*) override { return nullptr; }
    int GetSolidIndex(CellData* cell) override {
        const auto it = solid_of_cell.find(cell);
        return it == solid_of_cell.end() ? -1 : it->second;
    }
    void Register(void* address) override { registered.push_back(address); }
    bool GetAnisotropicSolidMaterialsProp(CellData*, double*) override { return false; }
    bool GetPorousMedia(int cellId, int** ids, double** weights, int* count) override;
    // Second step after GetPorousMedia: that gives the ids of a cell, this turns one id into a
    // record index, or -1 when the test has not entered it.
    int GetPorousIndex(int id) override {
        const auto it = porous_index.find(id);
        return it == porous_index.end() ? -1 : it->second;
    }
    int GetThreadCount() override { return thread_count; }
    int PorousSpecialAxisIsFirst(int) override { return 0; }
    void GetPorousAxes(CellData*, int, int, double*) override {}
    int GetAnisotropicPorousRotationAxis(int) override { return 0; }
    int GetMatrixConductivityAxis(int) override { return 0; }

private:
    std::recursive_mutex lock_;
    std::map<int, std::pair<std::vector<int>, std::vector<double>>> porous_lists_;  // handed out by GetPorousMedia
};

// Writes each call down as text in the order it came, such as "start 4" or "layer 2", so a test
// can compare the whole sequence. The first two arguments of Start are not kept.
class TestProgress final : public IProgress {
public:
    std::vector<std::string> calls;
    void Start(double, int, int layers) override { calls.push_back("start " + std::to_string(layers)); }
    void Finish() override { calls.push_back("finish"); }
    void Layer(int layer) override { calls.push_back("layer " + std::to_string(layer)); }
};

// A host library: items by exact key text; counts its look-ups.
template <class Library, class Item>
class FakeLibrary final : public Library {
public:
    std::map<std::u16string, boost::shared_ptr<Item>> items;
    std::vector<std::u16string> lookups;
    // Keys must match to the letter, case included, so a test can tell in what form the caller
    // asked. Misses are recorded too, and they reset item, so the caller does not keep an item
    // from an earlier look-up.
    void Lookup(const char16_t* key, boost::shared_ptr<Item>& item) override {
        lookups.emplace_back(key);
        const auto it = items.find(key);
        item = it == items.end() ? boost::shared_ptr<Item>() : it->second;
    }
    template <class Fake>
    Fake& add(const std::u16string& key, const char16_t* name) {
        // The type of the fake has to be named by the caller, since it cannot be deduced. A second
        // add under the same key replaces the item. The returned reference is for overriding
        // answers and holds while the library or another shared pointer keeps the item.
        auto fake = boost::shared_ptr<Fake>(new Fake());
        fake->item_name = name;
        items[key] = fake;
        return *fake;
    }
};

// An item that has nothing but a name, as the name library hands out.
class FakeNameItem final : public IMediaItem {
public:
    CKestraString name;
    void GetName(CKestraString& out) override { out = name; }
};

using FakeGasLibrary = FakeLibrary<IGasLibrary, IGasItem>;
using FakeLiquidLibrary = FakeLibrary<ILiquidLibrary, ILiquidItem>;
using FakeNonNewtonianLibrary = FakeLibrary<INonNewtonianLibrary, INonNewtonianItem>;
using FakeCompressibleLiquidLibrary = FakeLibrary<ICompressibleLiquidLibrary, ICompressibleLiquidItem>;
using FakeRealGasLibrary = FakeLibrary<IRealGasLibrary, IRealGasItem>;
using FakeMixtureLibrary = FakeLibrary<IMixtureLibrary, IMixtureItem>;
using FakeNameLibrary = FakeLibrary<INameLibrary, IMediaItem>;
using FakeSolidLibrary = FakeLibrary<ISolidLibrary, ISolidItem>;
using FakeSimpleSolidLibrary = FakeLibrary<ISimpleSolidLibrary, ISimpleSolidItem>;
using FakePorousLibrary = FakeLibrary<IPorousLibrary, IPorousItem>;

// The project's seven substance libraries (any may be left null).
class FakeProjectLibrary final : public IProjectLibrary {
public:
    // Held by their concrete types, so tests can reach items and lookups; the getters below
    // convert them to the interfaces. Library and test share the same objects, so a change to an
    // item shows the next time it is read.
    boost::shared_ptr<FakeGasLibrary> gases{new FakeGasLibrary()};
    boost::shared_ptr<FakeLiquidLibrary> liquids{new FakeLiquidLibrary()};
    boost::shared_ptr<FakeNameLibrary> names{new FakeNameLibrary()};
    boost::shared_ptr<FakeNonNewtonianLibrary> nonNewtonian{new FakeNonNewtonianLibrary()};
    boost::shared_ptr<FakeCompressibleLiquidLibrary> compressible{new FakeCompressibleLiquidLibrary()};
    boost::shared_ptr<FakeRealGasLibrary> realGases{new FakeRealGasLibrary()};
    boost::shared_ptr<FakeMixtureLibrary> mixtures{new FakeMixtureLibrary()};

    void GetGasLibrary(boost::shared_ptr<IGasLibrary>& l) override { l = gases; }
    void GetLiquidLibrary(boost::shared_ptr<ILiquidLibrary>& l) override { l = liquids; }
    void GetNameLibrary(boost::shared_ptr<INameLibrary>& l) override { l = names; }
    void GetNonNewtonianLibrary(boost::shared_ptr<INonNewtonianLibrary>& l) override { l = nonNewtonian; }
    void GetCompressibleLiquidLibrary(boost::shared_ptr<ICompressibleLiquidLibrary>& l) override { l = compressible; }
    void GetRealGasLibrary(boost::shared_ptr<IRealGasLibrary>& l) override { l = realGases; }
    void GetMixtureLibrary(boost::shared_ptr<IMixtureLibrary>& l) override { l = mixtures; }
};

// libSubstra.so loaded by name from the build's library folder, with its
// three exports.
class SubstraLibrary {
public:
    // Throws when the file cannot be loaded, so a constructed object has its library.
    SubstraLibrary();
    // These point into the loaded library, so this object should outlive whatever is created
    // through them.
    CreateCMediaPropAbstractFn create_media = nullptr;
    CreateCMediumPropAbstractFn create_medium = nullptr;
    InitProgressAbstractFn init_progress = nullptr;

private:
    // Optional because it is filled in the constructor's body, where a failed load can still be
    // reported.
    std::optional<platform::DynamicLibrary> library_;
};
