// The species database shipped with the reacting-mixture media (data/ beside
// the libraries): its thermodynamic functions against the NASA polynomials it
// was made from, adiabatic flame temperatures of stoichiometric methane-air
// and hydrogen-air against published equilibrium values, and a small
// methane-air table built from it through the product's own data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "media/equilibrium_build.h"
#include "media/equilibrium_solver.h"
#include "media/equilibrium_species.h"
#include "media/equilibrium_table.h"
#include "tests/media/test_host.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

constexpr double kR = 8.31446;  // J/(mol K), of the polynomials

struct Nasa7 {
    std::string name;
    std::vector<std::pair<std::string, int>> composition;
    double T[3];
    double low[7], high[7];

    // cp [J/(mol K)], h [J/mol], s [J/(mol K)] from the polynomial of T's range.
    void eval(double t, double& cp, double& h, double& s) const {
        const double* a = t < T[1] ? low : high;
        cp = kR * (a[0] + a[1] * t + a[2] * t * t + a[3] * t * t * t + a[4] * t * t * t * t);
        h = kR * t *
            (a[0] + a[1] * t / 2 + a[2] * t * t / 3 + a[3] * t * t * t / 4 + a[4] * t * t * t * t / 5 + a[5] / t);
        s = kR * (a[0] * std::log(t) + a[1] * t + a[2] * t * t / 2 + a[3] * t * t * t / 3 +
                  a[4] * t * t * t * t / 4 + a[6]);
    }
};

std::vector<Nasa7> read_nasa7() {
    std::ifstream in(std::string(TARNVALE_SOURCE_DIR) + "/media/data/gri30_nasa7.txt");
    std::vector<Nasa7> out;
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    for (std::size_t k = 0; k + 2 < lines.size(); k += 3) {
        Nasa7 n;
        std::istringstream head(lines[k]);
        std::string comp;
        head >> n.name >> comp >> n.T[0] >> n.T[1] >> n.T[2];
        std::istringstream parts(comp);
        std::string part;
        while (std::getline(parts, part, ','))
            n.composition.emplace_back(part.substr(0, part.find(':')), std::stoi(part.substr(part.find(':') + 1)));
        std::istringstream lo(lines[k + 1]), hi(lines[k + 2]);
        for (double& a : n.low) lo >> a;
        for (double& a : n.high) hi >> a;
        out.push_back(n);
    }
    return out;
}

const std::string kDataFolder = std::string(TARNVALE_BIN_DIR) + "/data/";

CheqSpeciesData shipped() {
    CheqSpeciesData data;
    std::string error;
    EXPECT_EQ(CheqLoadSpeciesFiles(kDataFolder + "Compo.bas", kDataFolder + "Compo_a.bas", data, error), 0) << error;
    return data;
}

const SpeciesRecord* find(const CheqSpeciesData& data, const std::string& name) {
    for (const auto& r : data.records)
        if (name == r.name) return &r;
    return nullptr;
}

CheqPhi phi(const CheqSpeciesData& data, const SpeciesRecord& r, double T) {
    const uint8_t* block = CheqLocatePolyBlock(data, r);
    EXPECT_NE(block, nullptr) << r.name;
    return CheqPhiProps(r.intervals, block, T, r.enthalpyOffset);
}

}  // namespace

TEST(SpeciesDatabase, ShippedFunctionsFollowTheirNasaPolynomials) {
    const auto nasa = read_nasa7();
    const CheqSpeciesData data = shipped();
    ASSERT_EQ(nasa.size(), 53u);
    ASSERT_EQ(data.records.size(), nasa.size());
    const std::map<std::string, int> z = {{"H", 1}, {"C", 6}, {"N", 7}, {"O", 8}, {"Ar", 18}};
    for (const Nasa7& n : nasa) {
        const SpeciesRecord* r = find(data, n.name);
        ASSERT_NE(r, nullptr) << n.name;
        EXPECT_EQ(r->kind, 2) << n.name;
        double mass = 0;
        for (std::size_t a = 0; a < n.composition.size(); ++a) {
            EXPECT_EQ(r->element[a], z.at(n.composition[a].first)) << n.name;
            EXPECT_EQ(r->atoms[a], n.composition[a].second) << n.name;
            mass += CheqElementOf(z.at(n.composition[a].first)).weight * n.composition[a].second;
        }
        EXPECT_NEAR(r->molarMass, mass, 1e-4 * mass) << n.name;
        EXPECT_GT(r->sigma, 0) << n.name;
        EXPECT_GT(r->epsK, 0) << n.name;
        for (double T = n.T[0] + 1; T < n.T[2]; T += 97.3) {
            double cp, h, s;
            n.eval(T, cp, h, s);
            const CheqPhi f = phi(data, *r, T);
            EXPECT_NEAR(f.cp, cp, 2e-3) << n.name << " " << T;
            EXPECT_NEAR(f.s, s, 2e-3) << n.name << " " << T;
            EXPECT_NEAR(f.h, h, 0.5) << n.name << " " << T;
        }
    }
}

namespace {

// The equilibrium temperature at 1 atm at which the burnt mixture has the
// enthalpy of the fresh one at 300 K. Reactants: the fuel and `o2` moles of
// oxygen with 3.76 moles of nitrogen each.
double adiabatic_flame_temperature(const CheqSpeciesData& data, const std::string& fuel, double o2) {
    CheqReactants fresh;
    std::string missing;
    EXPECT_TRUE(CheqReactantsOf(data, {{fuel, 1.0}, {"O2", o2}, {"N2", 3.76 * o2}}, 300, fresh, missing)) << missing;
    CheqState st{};
    EXPECT_EQ(CheqEquilibriumHP(fresh.L, fresh.elements, fresh.b, data, 0.101325, fresh.h, 1000, 3500, st), kSolveOk)
        << fuel;
    return st.T;
}

}  // namespace

// Published equilibrium values for stoichiometric mixtures with air (3.76 N2
// per O2) at 1 atm and 298 K: methane 2226 K, hydrogen 2383 K (S. R. Turns,
// An Introduction to Combustion, 2nd ed., Table 2.1); reactants at 300 K burn
// about 2 K hotter.
TEST(SpeciesDatabase, AdiabaticFlameTemperaturesOfStoichiometricMixtures) {
    const CheqSpeciesData data = shipped();
    EXPECT_NEAR(adiabatic_flame_temperature(data, "CH4", 2.0), 2226.0, 10.0);
    EXPECT_NEAR(adiabatic_flame_temperature(data, "H2", 0.5), 2383.0, 10.0);
}

// The flame-temperatures command computes every flame it prints: the
// adiabatic temperatures of methane-air and hydrogen-air at equivalence
// ratios 0.6, 1 and 1.4 (reactants at 300 K, 1 bar) within 2 K of NASA
// CEA2's, the stoichiometric ones at 298 K and 1 atm within 5 K of Turns'
// Table 2.1 (the published values and their sources are in the command).
TEST(SpeciesDatabase, FlameTemperaturesCommandAgreesWithPublishedValues) {
    const auto r = testsupport::run_program(TARNVALE_BIN_DIR "/flame-temperatures", {});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::regex cea_row(R"(^(CH4|H2) +([0-9.]+) +[0-9.]+ K +[0-9.]+ K +[0-9.]+ K +([-+0-9.]+) K$)");
    const std::regex turns_row(R"(^(CH4|H2) +[0-9.]+ K +[0-9]+ K +([-+0-9.]+) K$)");
    int cea = 0, turns = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, cea_row)) {
            ++cea;
            EXPECT_LT(std::fabs(std::stod(m[3])), 2.0) << line;
        } else if (std::regex_match(line, m, turns_row)) {
            ++turns;
            EXPECT_LT(std::fabs(std::stod(m[2])), 5.0) << line;
        }
    }
    EXPECT_EQ(cea, 6) << r.out;
    EXPECT_EQ(turns, 2) << r.out;
}

// A host that names no data folder of its own gets the shipped files: small
// methane-air and hydrogen-air tables build from them and hold the
// combustion products.
class SpeciesDatabaseTable : public testsupport::InTempDir {};

TEST_F(SpeciesDatabaseTable, MethaneAndHydrogenAirTablesBuildFromTheShippedFiles) {
    TestHost host;
    for (const char* fuel : {"CH4", "H2"}) {
        auto t = CheqCreateTable(1, &host, nullptr, 2, 3, 21);
        ASSERT_EQ(CheqSetStreams(*t, fuel, "(76.7%N2),(23.3%O2)"), std::string(fuel) == "CH4" ? 4 : 3);
        ASSERT_EQ(CheqSetProducts(*t, kCheqProductNames), 1);
        CheqSetTableFiles(*t, std::filesystem::current_path().string() + "/", fuel);
        ASSERT_EQ(CheqBuildTable(*t, 1e5, 2e5, 300.0, 2500.0), 0) << host.log_text();
        // Burnt mixtures near the stoichiometric one hold over a tenth of water.
        double water = 0;
        for (int i = 0; i < t->N_Y; ++i)
            for (int j = 0; j < t->N_P; ++j)
                for (int k = 0; k < t->N_T; ++k) water = std::max(water, t->ProductY[0][i][j][k]);
        EXPECT_GT(water, 0.1) << fuel;
        EXPECT_NEAR(t->ProductY[3][0][0][0], 0.767, 1e-3) << fuel;  // air: nitrogen only
    }
}
