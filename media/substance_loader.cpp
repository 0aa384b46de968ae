// Loading the project's substance, solid and porous tables from the host's
// libraries, with the rules by which a substance GUID is found.
#include <vector>

#include "media/host_services.h"
#include "media/media_prop.h"
#include "media/substance_records.h"

using namespace substra;

namespace {
// Key given to the first record when the default fluid is asked for.
constexpr const char16_t* kDefaultFluidKey = u"1CF6BE0A-90A9-484c-BF56-2E7D0A10AE40";
// A substance that is read from another item but keeps its own name.
constexpr const char16_t* kRenamedRequest = u"ce7c47c8-0cbe-4db6-9dd4-6d163bb069a2";
constexpr const char16_t* kRenamedSource = u"934ad3cb-f018-4fd2-90be-300a7d977e00";
// The liquid whose name the default fluid takes.
constexpr const char16_t* kDefaultFluidNameSource = u"6D4EB34F944911D4B47100A024552746";

// The item is cleared before the look-up, so a hit left by an earlier call cannot pass for a new
// one. A null library counts as a miss. The returned raw pointer is valid only as long as the
// caller keeps the shared pointer.
template <class Library, class Item>
Item* find(const boost::shared_ptr<Library>& library, const char16_t* key, boost::shared_ptr<Item>& item) {
    item.reset();
    if (library) library->Lookup(key, item);
    return item.get();
}

// The handles are fetched once per load and used for the whole list of GUIDs. One that stays null
// is skipped by find, so a project need not supply each library.
struct SubstanceLibraries {
    boost::shared_ptr<ILiquidLibrary> liquids;
    boost::shared_ptr<INonNewtonianLibrary> nonNewtonian;
    boost::shared_ptr<ICompressibleLiquidLibrary> compressible;
    boost::shared_ptr<IRealGasLibrary> realGases;
    boost::shared_ptr<IGasLibrary> gases;
    boost::shared_ptr<INameLibrary> names;
    boost::shared_ptr<IMixtureLibrary> mixtures;
};
} // namespace

// Works in two passes: the first counts the records to allocate, the second fills them. Index i
// runs over the GUIDs and k over the records; a liquid, a mixture and a gas give record 0, records
// 1 and 2, and record 3, four in all. Returns 1 on success and 0 on the first failure, which
// leaves the records read so far in the table.
int CMediaProp::LoadSubstances(const boost::shared_ptr<IProjectLibrary>& project, int defaultFlag,
                               const CKestraString* guids, int count, const unsigned char* selected,
                               const CKestraString* texts, int textCount) {
    CMediaPropAbstract& self = *this;
    if (!project || !guids || count <= 0) {
        // Nothing to read: what an earlier load left is freed all the same.
        log(pProjectData, "Error: LoadSubstances: no project library or no substance (%d)\n", count);
        self.AllocSubstances(0);
        return 0;
    }
    // A null text list is treated as an empty one, so the loop over the texts below does not touch
    // the pointer.
    if (!texts) textCount = 0;
    SubstanceLibraries libs;
    project->GetLiquidLibrary(libs.liquids);
    project->GetNonNewtonianLibrary(libs.nonNewtonian);
    project->GetCompressibleLiquidLibrary(libs.compressible);
    project->GetRealGasLibrary(libs.realGases);
    project->GetGasLibrary(libs.gases);
    project->GetNameLibrary(libs.names);
    project->GetMixtureLibrary(libs.mixtures);

    // One record per GUID, two for a combustion mixture (fuel and oxidizer).
    int records = 0;
    {
        boost::shared_ptr<IMixtureItem> mixture;
        for (int i = 0; i < count; ++i) records += find(libs.mixtures, guids[i].c_str(), mixture) ? 2 : 1;
    }
    if (!self.AllocSubstances(records)) return 0;

    CKestraString defaultFluidName;
    int k = 0;
    for (int i = 0; i < count; ++i) {
        // The libraries are asked a second time here, so the count of the first pass is checked
        // again before a record is touched; otherwise a differing answer would write past the
        // table.
        if (k >= nSubst) {
            log(pProjectData, "Error: LoadSubstances: the libraries answered differently for substance %d\n", i);
            return 0;
        }
        SubstanceRecord& rec = pSubstTable[k];
        const unsigned char byte = selected ? selected[i] : 0;
        // The default key only replaces what the record stores as its key. The look-up still goes
        // by the first GUID of the list.
        const CKestraString key = (defaultFlag && i == 0) ? CKestraString(kDefaultFluidKey) : guids[i];
        const bool renamed = guids[i].CompareNoCase(kRenamedRequest) == 0;
        const char16_t* lookup = renamed ? kRenamedSource : guids[i].c_str();

        boost::shared_ptr<ILiquidItem> liquid;
        boost::shared_ptr<INonNewtonianItem> nonNewtonian;
        boost::shared_ptr<ICompressibleLiquidItem> compressible;
        boost::shared_ptr<IRealGasItem> realGas;
        boost::shared_ptr<IGasItem> gas;
        boost::shared_ptr<IMixtureItem> mixture;
        bool ok;
        // The first library that knows the GUID decides the kind of record: liquids are tried
        // first and mixtures last, so changing this order changes the result for a GUID known to
        // two of them.
        if (find(libs.liquids, lookup, liquid)) {
            ok = ReadLiquidRecord(rec, liquid.get(), pProjectData, key);
            if (ok) {
                // The texts are compared, ignoring case, with the key just stored in the record,
                // which for the first substance may be the default key. MakeSimpleRealGas leaves a
                // liquid without vapour data unchanged.
                for (int t = 0; t < textCount; ++t)
                    if (rec.Key->CompareNoCase(texts[t].c_str()) == 0) {
                        MakeSimpleRealGas(rec);
                        break;
                    }
                if (defaultFlag && guids[i].CompareNoCase(kDefaultFluidNameSource) == 0) defaultFluidName = *rec.Name;
            }
        } else if (find(libs.nonNewtonian, lookup, nonNewtonian)) {
            ok = ReadNonNewtonianRecord(rec, nonNewtonian.get(), pProjectData, key);
        } else if (find(libs.compressible, lookup, compressible)) {
            ok = ReadCompressibleLiquidRecord(rec, compressible.get(), pProjectData, key);
        } else if (find(libs.realGases, lookup, realGas)) {
            ok = ReadRealGasRecord(rec, realGas.get(), pProjectData, key);
            boost::shared_ptr<IMediaItem> named;
            // The data come from the source item, but the name is looked up under the GUID that
            // was asked for. If the name library does not have it, the source's own name stays.
            if (ok && renamed && find(libs.names, kRenamedRequest, named)) named->GetName(*rec.Name);
        } else if (find(libs.gases, lookup, gas)) {
            ok = ReadGasRecord(rec, gas.get(), pProjectData, key);
        } else if (find(libs.mixtures, lookup, mixture)) {
            // A mixture fills two neighbouring records, so room for the second is checked before
            // either is written.
            if (k + 1 >= nSubst) {
                log(pProjectData, "Error: LoadSubstances: the libraries answered differently for substance %d\n", i);
                return 0;
            }
            // The fuel goes into the first record and the oxidizer into the next. A failed fuel
            // read skips the oxidizer read.
            ok = ReadMixtureRecord(rec, mixture.get(), pProjectData, key, true) &&
                 ReadMixtureRecord(pSubstTable[k + 1], mixture.get(), pProjectData, key, false);
            pSubstTable[k + 1].Selected = byte;
            // Steps over the oxidizer's record; rec still refers to the fuel's, and the increment
            // at the end of the loop moves on to the next substance.
            ++k;
        } else {
            log(pProjectData, "%s(%d) Error cannot find substance\n", ".\\m_CMediaProp", 493);
            return 0;
        }
        // Set after the read, because each reader begins by zeroing the record and would wipe it.
        rec.Selected = byte;
        if (!ok) return 0;
        ++k;
    }
    // Done after the loop, since the liquid that lends its name may stand later in the list than
    // the first substance.
    if (defaultFlag) *pSubstTable[0].Name = defaultFluidName;
    self.PrepareSubstances();
    return 1;
}

// The arguments are checked before the old table is freed, so a call refused here leaves the
// earlier solids in place. Each GUID is tried in libraryA first and then in libraryB; one found in
// neither ends the load with 0.
int CMediaProp::LoadSolidMaterials(const boost::shared_ptr<ISolidLibrary>& libraryA,
                                   const boost::shared_ptr<ISimpleSolidLibrary>& libraryB,
                                   const CKestraString* guids, int count) {
    if (!libraryA || !libraryB || !guids || count <= 0) return 0;
    free_solids();
    pSolids = alloc_zeroed<SolidRecord>(pProjectData, count, kTagSolids);
    if (!pSolids) {
        log(pProjectData, "Error: LoadSolidMaterials: no memory for %d solid materials\n", count);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        boost::shared_ptr<ISolidItem> full;
        boost::shared_ptr<ISimpleSolidItem> simple;
        if (find(libraryA, guids[i].c_str(), full)) {
            // Counted before the read, so a record whose read fails halfway is already included in
            // nSolids.
            ++nSolids;
            if (!ReadSolidRecord(pSolids[i], full.get(), pProjectData, guids[i])) return 0;
        } else if (find(libraryB, guids[i].c_str(), simple)) {
            ++nSolids;
            if (!ReadSimpleSolidRecord(pSolids[i], simple.get(), pProjectData, guids[i])) return 0;
        } else {
            return 0;
        }
    }
    return nSolids;
}

// Unlike LoadSolidMaterials, this frees the old table before checking the arguments, so a call
// with an empty list clears the porous media and returns 0.
int CMediaProp::LoadPorousMedia(const boost::shared_ptr<IPorousLibrary>& library, const CKestraString* names,
                                int count) {
    free_porous();
    if (!library || !names || count <= 0) return 0;
    pPorous = alloc_zeroed<PorousRecord>(pProjectData, count, kTagPorous);
    if (!pPorous) {
        log(pProjectData, "Error: LoadPorousMedia: no memory for %d porous media\n", count);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        boost::shared_ptr<IPorousItem> item;
        if (!find(library, names[i].c_str(), item)) return 0;
        ++nPorous;
        if (!ReadPorousRecord(pPorous[i], item.get(), pProjectData)) return 0;
    }
    return nPorous;
}
