// Set-up of a subdomain's model objects (operation InitSubdomainModels):
// the real-gas record and model of a real-gas subdomain, and the
// equilibrium table of a reacting subdomain, built once and cached in files
// in the product's table folder. Both go to the subdomain's medium adapter,
// which owns and deletes them.
#include "media/subdomain_models.h"

#include <cstdio>
#include <memory>

#include "media/host_services.h"
#include "media/medium_prop.h"
#include "media/equilibrium_build.h"
#include "media/equilibrium_species.h"
#include "media/equilibrium_table.h"
#include "suite/kestra_system/product_functions.h"

using namespace substra;

namespace {
// Ignition-delay constants of a table that has none of its own:
// temperature [K], slope [1/K], rate [1/s].
constexpr double kDefaultTign = 700.0;
constexpr double kDefaultSlope = 0.2;
constexpr double kDefaultRate = 100000.0;
// Tracked product species, eight texts of 10 bytes (the last empty).
constexpr int kProducts = 8;
constexpr int kProductText = 10;
constexpr const char* kProductNames[kProducts] = {"H2O", "CO2", "CO", "N2", "NO", "NO2", "SO2", ""};
// Longest fuel or oxidizer species text [bytes].
constexpr std::size_t kSpeciesText = 255;

class DefaultBuilders final : public SubdomainModelBuilders {
public:
    RealGasSubdomain* NewRealGasSubdomain(CMediaProp* media, IProjectData* host, int variant) override {
        return ::NewRealGasSubdomain(media, host, variant);
    }
    int CreateRealGasModel(RealGasSubdomain* record, const SubstanceRecord* substance) override {
        return ::CreateRealGasModel(record, substance);
    }
    Cheq_tbl_base* NewCheqTable(int mode, IProjectData* host, CMediaProp* media, int nP, int nT, int nY) override {
        return CheqCreateTable(mode, host, media, nP, nT, nY).release();
    }
    void CheqSetFileNames(Cheq_tbl_base* table, const std::string& tblFile, const std::string& cTblFile) override {
        table->TblFile = tblFile;
        table->CTblFile = cTblFile;
    }
    int CheqSetStreams(Cheq_tbl_base* table, const char* fuel, const char* oxidizer) override {
        return ::CheqSetStreams(*table, fuel, oxidizer);
    }
    void CheqSetIgnition(Cheq_tbl_base* table, double Tign, double slope, double rate) override {
        table->Tign = Tign;
        table->Slope = slope;
        table->Rate = rate;
    }
    int CheqSetProducts(Cheq_tbl_base* table, char** names) override { return ::CheqSetProducts(*table, names); }
    int CheqBuildTable(Cheq_tbl_base* table, double pMin, double pMax, double tMin, double tMax) override {
        return ::CheqBuildTable(*table, pMin, pMax, tMin, tMax);
    }
};

// A record's text as narrow UTF-8 of at most 255 bytes (cut before a
// character that would not fit whole).
std::string NarrowText(const CKestraString* text) {
    std::string s = text ? text->ToUtf8() : std::string();
    if (s.size() > kSpeciesText) {
        std::size_t n = kSpeciesText;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        s.resize(n);
    }
    return s;
}

void DropTable(CMediumProp& adapter) {
    std::unique_ptr<Cheq_tbl_base> owned(adapter.pTable);
    adapter.pTable = nullptr;
}

// Hands the eight product names to the table in blocks of the host's
// allocator; false when they cannot be allocated.
bool SetProducts(IProjectData* host, SubdomainModelBuilders& b, Cheq_tbl_base* table) {
    char* texts = alloc_zeroed<char>(host, kProducts * kProductText, kTagSetupScratch);
    char** list = alloc_zeroed<char*>(host, kProducts, kTagSetupScratch);
    const bool ok = texts && list;
    if (ok) {
        for (int k = 0; k < kProducts; ++k) {
            list[k] = texts + k * kProductText;
            std::snprintf(list[k], kProductText, "%s", kProductNames[k]);
        }
        b.CheqSetProducts(table, list);
    }
    host_free(host, list);
    host_free(host, texts);
    return ok;
}
} // namespace

int CMediaProp::InitSubdomainModels(SubdomainData* subdomain) {
    DefaultBuilders builders;
    return SetUpSubdomainModels(*this, subdomain, builders);
}

int SetUpSubdomainModels(CMediaProp& media, SubdomainData* sd, SubdomainModelBuilders& b) {
    IProjectData* host = media.pProjectData;
    if (!sd) {
        log(host, "Error: InitSubdomainModels called without a subdomain\n");
        return 0;
    }
    const int row = sd->iSubdomain;
    auto* adapter = dynamic_cast<CMediumProp*>(sd->pMediumProp);
    if (!adapter) {
        log(host, "Error: subdomain nsd = %d has no medium adapter of this library; its models are not set up\n",
            row);
        return sd->CombustionMode > 0 ? 1 : 0;
    }

    if (sd->RealGasOn) {
        RealGasSubdomain* record = b.NewRealGasSubdomain(&media, host, sd->RealGasVariant);
        if (!record) {
            log(host, "Error: the real-gas model of subdomain nsd = %d cannot be created\n", row);
        } else {
            if (adapter->pRealGasModel) DeleteRealGasModel(adapter->pRealGasModel);
            adapter->pRealGasModel = record;
        }
        const SubstanceRecord* first = media.GetSubdomainComponent(row, 0);
        if (!first || sd->ModelCode != 700) return 0;
        if (record) b.CreateRealGasModel(record, first);
    }

    if (sd->CombustionMode <= 0) return 0;
    const SubstanceRecord* first = media.GetSubdomainComponent(row, 0);
    if (!first) return 0;
    const std::string fuel = NarrowText(first->FuelName);
    const std::string oxidizer = NarrowText(first->OxidizerName);

    const boost::shared_ptr<IKestraProductDependentFunctions> product = GetProductDependentFunctionsInterface();
    if (!product) return 0;
    CKestraString folderText;
    product->GetTableCacheFolder(folderText);
    const std::string folder = folderText.ToUtf8();

    double Tign = kDefaultTign, slope = kDefaultSlope, rate = kDefaultRate;
    if (sd->CombustionMode == 2) {
        Tign = first->Tign;
        slope = first->Slope;
        rate = first->Rate;
    }
    if (sd->IgnSlope > 0) slope = sd->IgnSlope;
    if (sd->IgnRate > 0) rate = sd->IgnRate;
    if (first->PrintIgnition) log(host, "\nIgnition delay: Tign=%lf, Slope=%lf, Rate=%lf\n", Tign, slope, rate);

    if (sd->CombustionMode > 2) {
        log(host, "Error: combustion mode %d of subdomain nsd = %d is not known\n", sd->CombustionMode, row);
        return 1;
    }
    if (first->N_P < 2 || first->N_T < 2 || first->N_Y < 2) {
        log(host, "Error: combustion table of subdomain nsd = %d has %d x %d x %d points; at least 2 per axis are "
                  "needed\n",
            row, first->N_P, first->N_T, first->N_Y);
        return 1;
    }
    // The table files are named after the substance's key: a key that is not
    // a plain file name would place them outside the cache folder.
    const std::string key = first->Key ? first->Key->ToUtf8() : std::string();
    if (!IsPlainFileName(key)) {
        log(host, "Error: table file name \"%s\" of subdomain nsd = %d is not a plain file name\n", key.c_str(), row);
        return 1;
    }

    Cheq_tbl_base* table = b.NewCheqTable(sd->CombustionMode, host, &media, first->N_P, first->N_T, first->N_Y);
    if (!table) {
        log(host, "Error: the combustion table of subdomain nsd = %d cannot be created\n", row);
        return 1;
    }
    DropTable(*adapter);
    adapter->pTable = table;
    b.CheqSetFileNames(table, folder + key + ".tbl", folder + key + "_c.tbl");

    if (b.CheqSetStreams(table, fuel.c_str(), oxidizer.c_str()) == 0) {
        log(host, "Failed to set species...\n");
        DropTable(*adapter);
        return 1;
    }
    b.CheqSetIgnition(table, Tign, slope, rate);
    if (!SetProducts(host, b, table)) {
        log(host, "Error: no memory for the product list of subdomain nsd = %d\n", row);
        DropTable(*adapter);
        return 1;
    }
    const int e = b.CheqBuildTable(table, first->PMin, first->PMax, first->TMinTbl, first->TMaxTbl);
    if (e != 0) {
        log(host, "Actpa: Error # %d\n", e);
        DropTable(*adapter);
        return 1;
    }
    return 0;
}
