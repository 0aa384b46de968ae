// A whole project as a host runs it, through libSubstra.so loaded by name
// and its interfaces only: substances of every kind read from the host's
// libraries (a fitted real-gas water, a combustion mixture of methane and
// air), solids and porous media, one subdomain per medium type with its
// adapter, the subdomain set-up, property queries through the adapters and
// the media object, the equilibrium table's cache files written on the
// first run and read on the second, and the release of everything.
#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "suite/kestra_system/product_functions.h"
#include "tests/media/species_fixtures.h"
#include "tests/media/test_host.h"
#include "tests/media/water_iapws.h"
#include "tests/media/water_sets.h"
#include "tests/support/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;

constexpr double kR = 8.3144;
constexpr double kAirMolarMass = 0.028964;
constexpr double kCo2MolarMass = 0.04401;

// Keys of the project's substances.
const std::u16string kAir = u"0B1A4C2E-5D6F-4A7B-8C9D-0E1F2A3B4C5D";
const std::u16string kCo2 = u"1C2B5D3F-6E7A-4B8C-9D0E-1F2A3B4C5D6E";
const std::u16string kSteam = u"2D3C6E4A-7F8B-4C9D-0E1F-2A3B4C5D6E7F";
const std::u16string kWater = u"3E4D7F5B-8A9C-4D0E-1F2A-3B4C5D6E7F8A";
const std::u16string kBrine = u"4F5E8A6C-9B0D-4E1F-2A3B-4C5D6E7F8A9B";
const std::u16string kPaste = u"5A6F9B7D-0C1E-4F2A-3B4C-5D6E7F8A9B0C";
const std::u16string kWaterGas = u"6B7A0C8E-1D2F-4A3B-4C5D-6E7F8A9B0C1D";
const std::u16string kMethaneAir = u"7C8B1D9F-2E3A-4B4C-5D6E-7F8A9B0C1D2E";
const std::u16string kSteel = u"8D9C2E0A-3F4B-4C5D-6E7F-8A9B0C1D2E3F";
const std::u16string kVapourWater = u"9E0D3F1B-4A5C-4D6E-7F8A-9B0C1D2E3F4A";

// Record indexes after the load (the mixture gives a fuel and an oxidizer record).
enum Record {
    kAirRec, kCo2Rec, kSteamRec, kWaterRec, kBrineRec, kPasteRec, kWaterGasRec, kFuelRec, kOxidRec, kVapourWaterRec
};

// Medium types and model codes of the subdomains, one per type, in order.
struct SubdomainPlan {
    int type, kind;
    double modelCode;
    std::vector<int> components;
};
const SubdomainPlan kPlan[] = {
    {1, 1, 0, {kAirRec, kCo2Rec}},
    {2, 2, 100, {kWaterRec}},
    {3, 0, 600, {kBrineRec}},
    {4, 0, 0, {kSteamRec, kAirRec}},
    {5, 0, 500, {kSteamRec}},
    {6, 0, 400, {kPasteRec}},
    {7, 0, 700, {kWaterGasRec, kAirRec}},
    {8, 0, 0, {kFuelRec}},
    {7, 0, 700, {kVapourWaterRec, kAirRec}},
};
constexpr int kSubdomains = 9;

class Product final : public IKestraProductDependentFunctions {
public:
    std::string species, cache;
    void GetBinariesFolder(CKestraString& f) override { f = CKestraString::FromUtf8(std::string(TARNVALE_BIN_DIR) + "/"); }
    void GetSpeciesDataFolder(CKestraString& f) override { f = CKestraString::FromUtf8(species); }
    bool ResolveProductFile(const CKestraString& name, CKestraString& path) override {
        const fs::path full = fs::path(TARNVALE_BIN_DIR) / fs::path(name.ToUtf8()).filename();
        path = CKestraString::FromUtf8(full.string());
        return fs::is_regular_file(full);
    }
    void GetTableCacheFolder(CKestraString& f) override { f = CKestraString::FromUtf8(cache); }
};

// The item values a test gives, by getter position; every other getter
// of these items answers with an empty table or vector.
template <class Item>
Item& constant_item(Item& item, std::map<int, double> scalars, std::map<int, int> integers = {},
                    std::map<int, bool> flags = {}) {
    for (int p = 5; p < 60; ++p) {
        item.tables[p] = {};
        item.vectors[p] = {};
        item.scalars[p] = 0;
        item.integers[p] = 0;
        item.flags[p] = false;
    }
    for (auto [p, v] : scalars) item.scalars[p] = v;
    for (auto [p, v] : integers) item.integers[p] = v;
    for (auto [p, v] : flags) item.flags[p] = v;
    return item;
}

// The host's substance, solid and porous libraries of the project.
struct Libraries {
    boost::shared_ptr<FakeProjectLibrary> project{new FakeProjectLibrary()};
    boost::shared_ptr<FakeSolidLibrary> solids{new FakeSolidLibrary()};
    boost::shared_ptr<FakeSimpleSolidLibrary> simpleSolids{new FakeSimpleSolidLibrary()};
    boost::shared_ptr<FakePorousLibrary> porous{new FakePorousLibrary()};

    Libraries() {
        FakeProjectLibrary& p = *project;
        // Gases: positions 7 mu, 9 cp, 5 lambda, 11 gamma, 12 molar mass.
        constant_item(p.gases->add<FakeGasItem>(kAir, u"Air"),
                      {{7, 1.85e-5}, {9, 1005}, {5, 0.026}, {11, 1.4}, {12, kAirMolarMass}});
        constant_item(p.gases->add<FakeGasItem>(kCo2, u"Carbon dioxide"),
                      {{7, 1.5e-5}, {9, 844}, {5, 0.0166}, {11, 1.29}, {12, kCo2MolarMass}});
        constant_item(p.gases->add<FakeGasItem>(kSteam, u"Steam"),
                      {{7, 1.2e-5}, {9, 1900}, {5, 0.025}, {11, 1.33}, {12, 0.018015268}});
        // Liquids: 5 lambda, 7 mu, 9 cp, 11 rho.
        constant_item(p.liquids->add<FakeLiquidItem>(kWater, u"Water"), {{5, 0.6}, {7, 1e-3}, {9, 4180}, {11, 998}});
        // A liquid with vapour data (13 on, 14 molar mass, 15 and 16 the
        // saturation point), for the simple real-gas description.
        constant_item(p.liquids->add<FakeLiquidItem>(kVapourWater, u"Water with vapour"),
                      {{5, 0.61}, {7, 8.5e-4}, {9, 4180}, {11, 996.5}, {14, 0.018015}, {15, 300}, {16, 3536}}, {},
                      {{13, true}});
        // Compressible liquid: 5 lambda, 7 cp, 9 rho, 11 mu, 13 state equation,
        // 14 p0, 15 B, 17 C (logarithmic law).
        constant_item(p.compressible->add<FakeCompressibleLiquidItem>(kBrine, u"Brine"),
                      {{5, 0.55}, {7, 3900}, {9, 1030}, {11, 1.2e-3}, {14, 101325}, {15, 3e8}, {17, 0.0894}});
        // Non-Newtonian: 5 lambda, 7 cp, 42 rho, 40 consistency, 31 flow index,
        // 30 model 1 (power law without bounds).
        constant_item(p.nonNewtonian->add<FakeNonNewtonianItem>(kPaste, u"Paste"),
                      {{5, 0.5}, {7, 3000}, {42, 1100}, {40, 2.0}, {31, 0.5}}, {{30, 1}})
            .curve_values[10] = {};
        // Real-gas water of the fitted type 5 with IAPWS-IF97 saturation data.
        auto& w = constant_item(p.realGases->add<FakeRealGasItem>(kWaterGas, u"Water (real gas)"),
                                {{5, 0.018015}, {34, 647.096}, {33, 22.064e6}, {32, 0.229}, {31, 0.344},
                                 {30, 280}, {29, 900}, {28, 300}, {27, 2.5e6}, {20, 1e-5}, {8, 5e-4},
                                 {17, 0.02}, {14, 0.6}},
                                {{9, 1}, {12, 5}, {11, 2}});
        w.vectors[35] = {1900.0};
        for (const water::SatState& s : water::iapws_saturation_data()) {
            w.vectors[37].push_back(s.T);
            w.vectors[36].push_back(s.p);
            w.vectors[41].push_back(s.vl);
            w.vectors[40].push_back(s.vv);
        }
        // Combustion mixture of methane and air: 5 fuel, 6 oxidizer, 8 pMin,
        // 7 pMax, 10 TMin, 9 TMax, 11..13 grid, 18 its text.
        auto& m = constant_item(p.mixtures->add<FakeMixtureItem>(kMethaneAir, u"Methane-air"),
                                {{8, 1e5}, {7, 1e6}, {10, 300}, {9, 2500}}, {{11, 4}, {12, 5}, {13, 3}});
        m.texts[5] = u"CH4";
        m.texts[6] = u"(77%N2),(23%O2)";
        m.texts[18] = u"methane-air";
        // A full solid (steel) with constant properties: 6 rho, 7 lambda,
        // 13 one direction, 14 cp, 16..18 insulating directions.
        constant_item(solids->add<FakeSolidItem>(kSteel, u"Steel"), {{6, 7800}, {7, 45}, {14, 460}},
                      {{13, 1}, {16, 1}, {17, 1}, {18, 1}});
        // A porous medium of porosity 0.4 (position 16).
        constant_item(porous->add<FakePorousItem>(u"Packing", u"Packing"), {{16, 0.4}});
    }
};

// The water coefficient sets of the condensable substance, which no item
// getter carries: the host writes them into the record it obtains from the
// media object, in blocks of its own allocator.
void give_condensable_data(TestHost& host, SubstanceRecord& w) {
    auto block = [&](const double* values, int n) {
        auto* b = static_cast<double*>(host.AllocZero(n, sizeof(double), 1698));
        std::copy(values, values + n, b);
        return b;
    };
    auto set = [&](int32_t& count, double*& array, const double (&values)[7]) {
        count = 7;
        array = block(values, 7);
    };
    w.Tc = water::kTc;
    w.Pc = 22.064e6;
    w.CondGasValues[0] = 273.15;
    w.CondGasValues[1] = 611.2;
    w.TMin = 280;
    w.TMax = 600;
    w.CondGasValue3 = 2e7;
    w.CondGasValue4 = 4.5;
    w.CondGasValue5 = 2.501e6;
    w.CondGasValue6 = 1.0;
    w.CondGasR1Floor = 0.3;
    w.CondGasValue7 = 1.0;
    set(w.PS1Array_count, w.PS1Array, water::kPs);
    set(w.PS2Array_count, w.PS2Array, water::kPs);
    set(w.HI1Array_count, w.HI1Array, water::kHi);
    set(w.HI2Array_count, w.HI2Array, water::kHi);
    set(w.K1Array_count, w.K1Array, water::kK);
    set(w.K2Array_count, w.K2Array, water::kK);
    set(w.CP1Array_count, w.CP1Array, water::kCp);
    const double r1[3] = {0.7, 1.0, 0.0};
    w.CondGasR1Coef = block(r1, 3);
    w.GasMolarMass = kAirMolarMass;
}

// One run of the project: the media object, its tables, the subdomains with
// their adapters and one cell each.
struct ProjectRun {
    SubstraLibrary& lib;
    TestHost host;
    CMediaPropAbstract* media = nullptr;
    std::vector<CellData> cells = std::vector<CellData>(kSubdomains);
    std::vector<std::vector<double>> states = std::vector<std::vector<double>>(kSubdomains, std::vector<double>(16));
    int setupResults[kSubdomains] = {};

    ProjectRun(SubstraLibrary& l, const Libraries& libs) : lib(l) {
        host.thread_count = 2;
        media = lib.create_media(&host);
        if (!media) return;
        load_substances(libs);
        const CKestraString solids[] = {kSteel.c_str()};
        EXPECT_EQ(media->LoadSolidMaterials(libs.solids, libs.simpleSolids, solids, 1), 1);
        const CKestraString porous[] = {u"Packing"};
        EXPECT_EQ(media->LoadPorousMedia(libs.porous, porous, 1), 1);

        host.subdomains.resize(kSubdomains);
        EXPECT_TRUE(media->InitSubdomainRows(kSubdomains));
        set_components();
        for (int s = 0; s < kSubdomains; ++s) {
            SubdomainData& sd = host.subdomains[s];
            sd.iSubdomain = s;
            sd.ModelCode = kPlan[s].modelCode;
            sd.nComponents = static_cast<int>(kPlan[s].components.size());
            sd.PRef = 0;
            sd.iSpecies = 5;
            sd.iTemperature = 1;
            sd.iNNViscosity = 2;
            sd.iPorousT = 1;
            CellData& c = cells[s];
            c.CellId = 100 + s;
            c.nCV = 10 + s;
            c.pSubdomain = &sd;
            c.pState = states[s].data();
        }
        // The non-Newtonian cell's temperature, density and partial density.
        states[5][1] = 300, states[5][4] = 1100, states[5][5] = 1100;
        host.subdomains[4].GasFraction = 0.9;
        host.subdomains[6].RealGasOn = 1;
        host.subdomains[6].RealGasVariant = 1;  // two-phase states on the aligned grid
        host.subdomains[8].RealGasOn = 1;
        host.subdomains[8].RealGasVariant = 2;  // the simple model
        host.subdomains[7].CombustionMode = 1;
        EXPECT_EQ(media->SetConstCpFlags(1), 1);
        // Per subdomain: its adapter, then the set-up of its model objects.
        for (int s = 0; s < kSubdomains; ++s) {
            SubdomainData& sd = host.subdomains[s];
            sd.pMediumProp = lib.create_medium(&host, media, kPlan[s].type, kPlan[s].kind);
            EXPECT_NE(sd.pMediumProp, nullptr);
            setupResults[s] = media->InitSubdomainModels(&sd);
        }
        // The solid of subdomain 0's cell, the porous medium of subdomain 1's.
        host.solid_of_cell[&cells[0]] = 0;
        host.porous_of_cell[cells[1].CellId] = {{7, 1.0}};
        host.porous_index[7] = 0;
    }
    ProjectRun(const ProjectRun&) = delete;

    // The project's substances (the liquid named in the list of texts gets
    // the simple real-gas description), with the condensable data the host
    // writes into the steam record.
    void load_substances(const Libraries& libs) {
        const CKestraString guids[] = {kAir.c_str(),      kCo2.c_str(),        kSteam.c_str(),
                                       kWater.c_str(),    kBrine.c_str(),      kPaste.c_str(),
                                       kWaterGas.c_str(), kMethaneAir.c_str(), kVapourWater.c_str()};
        const unsigned char selected[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
        const CKestraString texts[] = {kVapourWater.c_str()};
        EXPECT_EQ(media->LoadSubstances(libs.project, 0, guids, 9, selected, texts, 1), 1) << host.log_text();
        give_condensable_data(host, *media->GetSubstance(kSteamRec));
    }
    // The component rows of the plan.
    void set_components() {
        for (int s = 0; s < kSubdomains; ++s) {
            const std::vector<int>& components = kPlan[s].components;
            const int n = static_cast<int>(components.size());
            EXPECT_TRUE(media->AllocSubdomainComponents(s, n));
            for (int j = 0; j < n; ++j) {
                EXPECT_TRUE(media->SetSubdomainComponent(s, j, components[j]));
            }
        }
    }

    // Adapters first, then the media object; every block of the host is back.
    void release() {
        for (SubdomainData& sd : host.subdomains) {
            if (sd.pMediumProp) {
                EXPECT_EQ(sd.pMediumProp->Release(), 0);
            }
            sd.pMediumProp = nullptr;
        }
        if (media) {
            EXPECT_EQ(media->Release(), 0);
        }
        media = nullptr;
        EXPECT_EQ(host.live_blocks(), 0);
    }
    ~ProjectRun() { release(); }

    CMediumPropAbstract& adapter(int s) { return *host.subdomains[s].pMediumProp; }
    CellData* cell(int s) { return &cells[s]; }
};

class HostProject : public testsupport::InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        const std::string folder = fs::current_path().string() + "/";
        fs::create_directory("species");
        fs::create_directory("cache");
        fixtures::write_species_files(folder + "species/", fixtures::combustion_species());
        product->species = folder + "species/";
        product->cache = folder + "cache/";
        SetProductDependentFunctionsInterface(product);
    }
    void TearDown() override {
        ResetProductDependentFunctionsInterface();
        InTempDir::TearDown();
    }
    static Libraries& libraries() {
        static Libraries libs;
        return libs;
    }

    SubstraLibrary lib;
    boost::shared_ptr<Product> product{new Product()};
};

double rel(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

TEST_F(HostProject, LoadsSetsUpAndAnswersForEveryMediumType) {
    ProjectRun run(lib, libraries());
    ASSERT_NE(run.media, nullptr);
    CMediaPropAbstract& m = *run.media;
    EXPECT_EQ(m.GetSubstanceCount(), 10);
    EXPECT_EQ(m.GetSelectedSubstanceCount(), 10);
    EXPECT_EQ(m.GetSubstance(kFuelRec)->Name->ToUtf8(), "Fuel (Methane-air)");
    EXPECT_EQ(m.GetSubstance(kOxidRec)->Name->ToUtf8(), "Oxidizer (Methane-air)");
    for (int s = 0; s < kSubdomains; ++s) EXPECT_EQ(run.setupResults[s], 0) << "subdomain " << s;

    // Gas: an ideal mixture of air and carbon dioxide.
    {
        double y[2] = {0.7, 0.3};
        const double p = 2e5, T = 400;
        const double n = y[0] / kAirMolarMass + y[1] / kCo2MolarMass;
        CMediumPropAbstract& a = run.adapter(0);
        EXPECT_LT(rel(a.Density(run.cell(0), p, T, y), p / (n * kR * T)), 1e-12);
        EXPECT_DOUBLE_EQ(a.Cp(run.cell(0), p, T, y, 0), 0.7 * 1005 + 0.3 * 844);
        EXPECT_DOUBLE_EQ(a.Density(run.cell(0), p, T, y), m.Rho(run.cell(0), p, T, y));
        const double h = a.Enthalpy(run.cell(0), p, T, y, 0);
        EXPECT_NEAR(a.TempFromEnthalpy(run.cell(0), p, h, y), T, 1e-3);
        EXPECT_NEAR(a.PressureFromTempDensity(run.cell(0), T, p / (n * kR * T), y), p, 1e-6 * p);
        // Kind 1: the heat capacity of the cell's solid.
        EXPECT_DOUBLE_EQ(a.SolidHeatCapacity(run.cell(0), 350), 7800.0 * 460);
    }
    // Liquid: constant properties; kind 2: the porosity of the cell.
    {
        double y[1] = {1};
        CMediumPropAbstract& a = run.adapter(1);
        EXPECT_DOUBLE_EQ(a.Density(run.cell(1), 1e5, 300, y), 998);
        EXPECT_EQ(a.Cp(run.cell(1), 1e5, 300, y, 0), 4180);
        EXPECT_DOUBLE_EQ(a.Enthalpy(run.cell(1), 1e5, 300, y, 0), 4180.0 * 300);
        EXPECT_NEAR(a.TempFromEnthalpy(run.cell(1), 1e5, 4180.0 * 310, y), 310, 1e-3);
        double porosity = 0;
        EXPECT_DOUBLE_EQ(a.Porosity(run.cell(1), &porosity), 0.4);
        EXPECT_DOUBLE_EQ(porosity, 0.4);
    }
    // Compressible liquid: the logarithmic state equation.
    {
        double y[1] = {1};
        const double p = 5e7, T = 300;
        const double rho = 1030 / (1 - 0.0894 * std::log((p + 3e8) / (101325 + 3e8)));
        CMediumPropAbstract& a = run.adapter(2);
        EXPECT_LT(rel(a.Density(run.cell(2), p, T, y), rho), 1e-12);
        const double h = a.Enthalpy(run.cell(2), p, T, y, 0);
        EXPECT_NEAR(a.TempFromEnthalpy(run.cell(2), p, h, y), T, 1e-3);
    }
    // Condensable gas: little water in air is nearly the ideal mixture.
    {
        double y[2] = {0.005, 0.995};
        const double p = 1e5, T = 330;
        const double n = y[0] / water::kMolarMass + y[1] / kAirMolarMass;
        CMediumPropAbstract& a = run.adapter(3);
        const double rho = a.Density(run.cell(3), p, T, y);
        EXPECT_LT(rel(rho, p / (n * kR * T)), 2e-3);
        EXPECT_EQ(rho, m.RhoCond(run.cell(3), p, T, y));
        const double h = a.Enthalpy(run.cell(3), p, T, y, 0);
        EXPECT_NEAR(a.TempFromEnthalpy(run.cell(3), p, h, y), T, 0.01);
    }
    // Gas-vapour mixture of water in air (gas fraction 0.9).
    {
        double y[1] = {0};
        CMediumPropAbstract& a = run.adapter(4);
        for (double T : {300.0, 330.0, 365.0}) {
            const double h = a.Enthalpy(run.cell(4), 1e5, T, y, 0);
            EXPECT_NEAR(a.TempFromEnthalpy(run.cell(4), 1e5, h, y), T, 0.05) << T;
            EXPECT_GT(a.Density(run.cell(4), 1e5, T, y), 0) << T;
        }
    }
    // Non-Newtonian liquid: the power law K rate^(n-1).
    {
        CMediumPropAbstract& a = run.adapter(5);
        EXPECT_DOUBLE_EQ(a.ViscosityFromShearRate(run.cell(5), 4, 0, 0), 2.0 * std::pow(4.0, -0.5));
        double y[1] = {1};
        EXPECT_DOUBLE_EQ(a.Density(run.cell(5), 1e5, 300, y), 1100);
    }
    // Real gas: fitted water against IAPWS-IF97, with air as carrier.
    {
        CMediumPropAbstract& a = run.adapter(6);
        double steam[2] = {1, 0};
        // Steam at 1 bar and 500 K is nearly ideal; liquid at 10 bar and 300 K.
        EXPECT_LT(rel(a.Density(run.cell(6), 1e5, 500, steam), 1e5 * 0.018015 / (kR * 500)), 1e-2);
        EXPECT_LT(rel(a.Density(run.cell(6), 1e6, 300, steam), 996.9), 3e-2);
        double humid[2] = {0.01, 0.99};
        const double h = a.Enthalpy(run.cell(6), 1e5, 350, humid, 0);
        EXPECT_NEAR(a.TempFromEnthalpy(run.cell(6), 1e5, h, humid), 350, 0.05);
        EXPECT_EQ(a.Density(run.cell(6), 1e5, 350, humid), m.dens_mix_rg(run.cell(6), 1e5, 350, humid));
        EXPECT_GT(a.Cp(run.cell(6), 1e5, 350, humid, 0), 1000);
    }
    // Reacting mixture: air (mixture fraction 0) at 300 K is an ideal gas;
    // burnt gas inverts its enthalpy.
    {
        CMediumPropAbstract& a = run.adapter(7);
        double air[2] = {0, 0};
        const double nAir = 770.0 / 28.0134 + 230.0 / 31.9988;
        EXPECT_LT(rel(a.Density(run.cell(7), 2e5, 300, air), 2e5 / (nAir * kR * 300)), 1e-3);
        double lean[2] = {0.04, 1};
        const double h = a.Enthalpy(run.cell(7), 3e5, 1800, lean, 0);
        EXPECT_NEAR(a.TempFromEnthalpy(run.cell(7), 3e5, h, lean), 1800, 1.0);
        EXPECT_EQ(m.OutOfRange_cheq(&run.host.subdomains[7]), 0);
        // The tracked products: all but SO2 and the empty eighth name occur.
        int count = 0, *index = nullptr;
        char* names = nullptr;
        ASSERT_EQ(m.Products_cheq(&run.host.subdomains[7], &count, &index, &names), 1);
        ASSERT_EQ(count, 8);
        EXPECT_STREQ(names + 3 * 20, "N2");
        EXPECT_EQ(index[3], 3);
        EXPECT_EQ(index[6], -1);
        EXPECT_NEAR(m.ProductY_cheq(run.cell(7), 2e5, 300, air, 3), 0.77, 1e-6);
    }
    // Real gas of the simple model from the liquid with vapour data: ideal
    // vapour below its saturation pressure, a liquid of the item's density
    // at it, slightly compressed above.
    {
        CMediumPropAbstract& a = run.adapter(8);
        double pure[2] = {1, 0};
        EXPECT_LT(rel(a.Density(run.cell(8), 2000, 300, pure), 2000 * 0.018015 / (kR * 300)), 1e-9);
        EXPECT_LT(rel(a.Density(run.cell(8), 1e6, 300, pure), 996.5 + (1e6 - 3536) * 1e-6), 1e-9);
        double humid[2] = {0.01, 0.99};
        const double h = a.Enthalpy(run.cell(8), 1e5, 300, humid, 0);
        EXPECT_NEAR(a.TempFromEnthalpy(run.cell(8), 1e5, h, humid), 300, 0.05);
    }
    // Nothing went wrong on the way: no error, warning or iteration trace.
    EXPECT_EQ(run.host.log_text().find("rror"), std::string::npos) << run.host.log_text();
    EXPECT_EQ(run.host.log_text().find("Warning"), std::string::npos) << run.host.log_text();
    EXPECT_EQ(run.host.log_text().find("cycle in"), std::string::npos) << run.host.log_text();
    run.release();
}

// The equilibrium table is computed once: the first run saves its cache
// files, the second reads them and answers exactly as the first.
TEST_F(HostProject, SecondRunReadsTheEquilibriumTableFromItsCacheFiles) {
    const std::string stem = "cache/" + CKestraString(kMethaneAir.c_str()).ToUtf8();
    const double points[][3] = {{1.2e5, 400, 0.01}, {5e5, 1500, 0.05}, {9e5, 2300, 0.5}};
    std::vector<double> first, second;
    auto query = [&](ProjectRun& run, std::vector<double>& out) {
        CMediumPropAbstract& a = run.adapter(7);
        for (const auto& pt : points) {
            double y[2] = {pt[2], 1};
            out.push_back(a.Density(run.cell(7), pt[0], pt[1], y));
            out.push_back(a.Enthalpy(run.cell(7), pt[0], pt[1], y, 0));
            out.push_back(a.Cp(run.cell(7), pt[0], pt[1], y, 0));
            out.push_back(a.Viscosity(run.cell(7), pt[0], pt[1], y, 0));
        }
    };
    {
        // The build reports its three mixture-fraction layers to the host's
        // progress object handed to the library.
        TestProgress progress;
        EXPECT_EQ(lib.init_progress(&progress), &progress);
        ProjectRun run(lib, libraries());
        lib.init_progress(nullptr);
        ASSERT_EQ(run.setupResults[7], 0) << run.host.log_text();
        EXPECT_NE(run.host.log_text().find("Calculating table ...OK\n"), std::string::npos);
        EXPECT_EQ(progress.calls, (std::vector<std::string>{"start 3", "layer 0", "layer 1", "layer 2", "finish"}));
        query(run, first);
    }
    ASSERT_TRUE(fs::is_regular_file(stem + ".tbl"));
    ASSERT_TRUE(fs::is_regular_file(stem + "_c.tbl"));
    {
        ProjectRun run(lib, libraries());
        ASSERT_EQ(run.setupResults[7], 0) << run.host.log_text();
        const std::string log = run.host.log_text();
        EXPECT_EQ(log.find("Calculating table"), std::string::npos) << log;
        EXPECT_NE(log.find("Cheq: Data loaded.\n"), std::string::npos) << log;
        query(run, second);
    }
    EXPECT_EQ(first, second);
}

// Queries of every medium through the adapters, with the answers in order.
struct Query {
    int subdomain;
    double p, T, y0, y1;
};
const Query kQueries[] = {{0, 2e5, 400, 0.7, 0.3},     {1, 1e5, 300, 1, 0},       {2, 5e7, 300, 1, 0},
                          {3, 1e5, 330, 0.005, 0.995}, {3, 2e5, 450, 0.05, 0.95}, {4, 1e5, 340, 0, 0},
                          {5, 1e5, 300, 1, 0},         {6, 1e5, 350, 0.01, 0.99}, {6, 3e6, 520, 0.3, 0.7},
                          {6, 1e6, 300, 1, 0},         {7, 5e5, 1500, 0.05, 1},   {8, 1e5, 320, 0.02, 0.98}};
std::vector<double> answers(ProjectRun& run) {
    std::vector<double> out;
    for (const Query& q : kQueries) {
        CMediumPropAbstract& a = run.adapter(q.subdomain);
        CellData* c = run.cell(q.subdomain);
        double y[2] = {q.y0, q.y1};
        out.push_back(a.Density(c, q.p, q.T, y));
        out.push_back(a.Enthalpy(c, q.p, q.T, y, 0));
        out.push_back(a.Cp(c, q.p, q.T, y, 0));
        out.push_back(a.Viscosity(c, q.p, q.T, y, 0));
    }
    return out;
}

// Property queries may run on several threads at once, also the first ones,
// which build the lazily made tables (condensable-gas, gas-vapour and
// real-gas cells): every thread gets the answers of a serial run.
TEST_F(HostProject, ConcurrentFirstQueriesAgreeWithSerialOnes) {
    std::vector<double> serial;
    {
        ProjectRun run(lib, libraries());
        serial = answers(run);
    }
    ProjectRun run(lib, libraries());
    constexpr int kThreads = 4;
    std::vector<std::vector<double>> results(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { results[t] = answers(run); });
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], serial) << "thread " << t;
}

// A host that loads its substances again: until it sets the component rows
// again, queries find no component (and read no freed record); afterwards
// every medium answers as before, its model objects unchanged.
TEST_F(HostProject, ReloadedSubstancesServeOnceTheRowsAreSetAgain) {
    ProjectRun run(lib, libraries());
    const std::vector<double> before = answers(run);
    run.load_substances(libraries());
    for (int s = 0; s < kSubdomains; ++s) EXPECT_EQ(run.media->GetSubdomainComponent(s, 0), nullptr) << s;
    answers(run);
    run.set_components();
    EXPECT_EQ(run.media->SetConstCpFlags(1), 1);
    EXPECT_EQ(answers(run), before);
}

}  // namespace
