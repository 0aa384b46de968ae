// flame-temperatures: the equilibrium solver of the reacting-mixture media on
// methane-air and hydrogen-air flames (lean, stoichiometric and rich), with
// the species data shipped beside the libraries (data/Compo.bas and
// data/Compo_a.bas: the 53 species of GRI-Mech 3.0), printed beside
// published equilibrium values.
//
// Published values:
//  - NASA Glenn CEA2: B. J. McBride and S. Gordon, "Computer Program for
//    Calculation of Complex Chemical Equilibrium Compositions and
//    Applications", NASA Reference Publication 1311, Parts I (1994) and II
//    (1996). Constant enthalpy and pressure (hp) problems, reactants at
//    300 K and 1 bar, air as O2 + 3.7619 N2 (methane) and O2 + 3.762 N2
//    (hydrogen): the output files validations/cea/data/hp/CH4_air1_HP.out
//    and H2_air1_HP.out published with Combustion Toolbox (A. Cuadra,
//    C. Huete, M. Vera; https://github.com/CombustionToolbox/combustion_toolbox).
//  - S. R. Turns, An Introduction to Combustion, 2nd ed., McGraw-Hill, 2000,
//    Table 2.1: stoichiometric flames in air (O2 + 3.76 N2), reactants at
//    298 K and 1 atm.
//
// Usage: flame-temperatures [SPECIES_DATA_FOLDER]   (default: data/ beside the program)
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "media/equilibrium_solver.h"
#include "platform/paths.h"

namespace {

constexpr double kBar = 0.1;        // MPa
constexpr double kAtm = 0.101325;   // MPa

struct Share {
    const char* species;
    double x;  // mole fraction
};

// One published flame: fuel with `o2` moles of oxygen and `n2` of nitrogen
// per mole of fuel at phi = 1 (the fuel's amount is phi).
struct Published {
    const char* fuel;
    double o2, n2, phi;
    double T;  // K
    std::vector<Share> shares;
};

// NASA CEA2, reactants at 300 K, 1 bar.
const std::vector<Published>& cea_flames() {
    static const std::vector<Published> flames = {
        {"CH4", 2, 7.5238, 0.6, 1665.28,
         {{"N2", 7.4237e-1}, {"H2O", 1.1838e-1}, {"CO2", 5.9252e-2}, {"O2", 7.8194e-2}, {"CO", 9.6198e-6},
          {"H2", 5.8688e-6}, {"OH", 2.8218e-4}, {"NO", 1.5011e-3}, {"H", 2.5626e-7}, {"O", 8.5838e-6}}},
        {"CH4", 2, 7.5238, 1.0, 2224.18,
         {{"N2", 7.0866e-1}, {"H2O", 1.8324e-1}, {"CO2", 8.5342e-2}, {"O2", 4.5465e-3}, {"CO", 8.9706e-3},
          {"H2", 3.5951e-3}, {"OH", 3.1844e-3}, {"NO", 1.8605e-3}, {"H", 3.8727e-4}, {"O", 2.1214e-4}}},
        {"CH4", 2, 7.5238, 1.4, 1979.14,
         {{"N2", 6.4160e-1}, {"H2O", 1.7581e-1}, {"CO2", 4.5791e-2}, {"O2", 4.7412e-7}, {"CO", 7.3596e-2},
          {"H2", 6.2734e-2}, {"OH", 1.0755e-4}, {"NO", 9.8003e-6}, {"H", 3.5334e-4}, {"O", 3.9168e-7}}},
        {"H2", 0.5, 1.8810, 0.6, 1837.03,
         {{"N2", 7.0006e-1}, {"H2O", 2.2309e-1}, {"O2", 7.2990e-2}, {"H2", 6.2293e-5}, {"OH", 1.1274e-3},
          {"NO", 2.6126e-3}, {"H", 3.8383e-6}, {"O", 4.6325e-5}}},
        {"H2", 0.5, 1.8810, 1.0, 2378.58,
         {{"N2", 6.4445e-1}, {"H2O", 3.2348e-1}, {"O2", 4.6565e-3}, {"H2", 1.5169e-2}, {"OH", 7.4750e-3},
          {"NO", 2.4746e-3}, {"H", 1.7704e-3}, {"O", 5.2696e-4}}},
        {"H2", 0.5, 1.8810, 1.4, 2284.86,
         {{"N2", 5.7188e-1}, {"H2O", 3.0250e-1}, {"O2", 2.2551e-5}, {"H2", 1.2095e-1}, {"OH", 1.3673e-3},
          {"NO", 1.3422e-4}, {"H", 3.1156e-3}, {"O", 2.1572e-5}}},
    };
    return flames;
}

// Turns, Table 2.1: stoichiometric, 298 K, 1 atm, O2 + 3.76 N2.
struct Stoichiometric {
    const char* fuel;
    double o2;
    double T;
};
constexpr Stoichiometric kTurns[] = {{"CH4", 2, 2226}, {"H2", 0.5, 2383}};

struct Flame {
    bool ok = false;
    std::string why;
    CheqState state{};
    std::vector<std::pair<std::string, double>> shares;  // species, mole fraction
};

Flame burn(const CheqSpeciesData& data, const std::string& fuel, double fuel_moles, double o2, double n2,
           double T_fresh, double p) {
    Flame f;
    CheqReactants fresh;
    std::string missing;
    if (!CheqReactantsOf(data, {{fuel, fuel_moles}, {"O2", o2}, {"N2", n2}}, T_fresh, fresh, missing)) {
        f.why = "not in the species data: " + missing;
        return f;
    }
    CheqSolution solution;
    const int status =
        CheqEquilibriumHP(fresh.L, fresh.elements, fresh.b, data, p, fresh.h, 300, 4000, f.state, &solution);
    if (status != kSolveOk) {
        f.why = "the equilibrium solver ends with status " + std::to_string(status);
        return f;
    }
    double total = 0;
    for (int j = 0; j < solution.count; ++j) total += solution.n[j];
    for (int j = 0; j < solution.count; ++j)
        f.shares.emplace_back(data.records[static_cast<std::size_t>(solution.record[j])].name, solution.n[j] / total);
    f.ok = true;
    return f;
}

double share_of(const Flame& f, const std::string& species) {
    for (const auto& [name, x] : f.shares)
        if (name == species) return x;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: flame-temperatures [SPECIES_DATA_FOLDER]\n");
        return 2;
    }
    const std::string folder = argc == 2 ? argv[1] : (platform::program_dir() / "data").string();
    CheqSpeciesData data;
    std::string error;
    if (CheqLoadSpeciesFiles(folder + "/Compo.bas", folder + "/Compo_a.bas", data, error) != 0) {
        std::fprintf(stderr, "flame-temperatures: %s\n", error.c_str());
        return 1;
    }

    std::printf("Adiabatic flame temperatures and equilibrium products of fuel-air mixtures\n");
    std::printf("species data: %s (%zu species)\n\n", folder.c_str(), data.records.size());
    std::printf("Reactants at 300 K. Published: NASA CEA2 (McBride and Gordon, NASA RP-1311), 1 bar,\n");
    std::printf("as published with Combustion Toolbox (validations/cea/data/hp/CH4_air1_HP.out, H2_air1_HP.out).\n\n");
    std::printf("fuel  phi    this library, 1 atm   this library, 1 bar   CEA2, 1 bar   difference\n");
    int failures = 0;
    std::vector<Flame> at_bar;
    for (const Published& c : cea_flames()) {
        const Flame atm = burn(data, c.fuel, c.phi, c.o2, c.n2, 300, kAtm);
        const Flame bar = burn(data, c.fuel, c.phi, c.o2, c.n2, 300, kBar);
        if (!atm.ok || !bar.ok) {
            std::printf("%-4s  %.1f   %s\n", c.fuel, c.phi, (atm.ok ? bar.why : atm.why).c_str());
            ++failures;
        } else {
            std::printf("%-4s  %.1f   %12.2f K        %12.2f K        %9.2f K   %+7.2f K\n", c.fuel, c.phi, atm.state.T,
                        bar.state.T, c.T, bar.state.T - c.T);
        }
        at_bar.push_back(bar);
    }

    std::printf("\nStoichiometric, reactants at 298.15 K, 1 atm, O2 + 3.76 N2. Published: S. R. Turns,\n");
    std::printf("An Introduction to Combustion, 2nd ed., Table 2.1.\n\n");
    std::printf("fuel   this library   Turns     difference\n");
    for (const Stoichiometric& s : kTurns) {
        const Flame f = burn(data, s.fuel, 1.0, s.o2, 3.76 * s.o2, 298.15, kAtm);
        if (!f.ok) {
            std::printf("%-4s   %s\n", s.fuel, f.why.c_str());
            ++failures;
            continue;
        }
        std::printf("%-4s   %9.2f K   %6.0f K   %+7.2f K\n", s.fuel, f.state.T, s.T, f.state.T - s.T);
    }

    std::printf("\nEquilibrium mole fractions at 1 bar, this library beside CEA2. The shipped data give OH\n");
    std::printf("the heat of formation of GRI-Mech 3.0, 39.35 kJ/mol, about 2 kJ/mol above the value of\n");
    std::printf("CEA2's data: OH comes out 9 to 14 %% lower here, and O2, O and H a little higher.\n");
    for (std::size_t k = 0; k < cea_flames().size(); ++k) {
        const Published& c = cea_flames()[k];
        if (!at_bar[k].ok) continue;
        std::printf("\n%s-air, phi %.1f, %.2f K\n", c.fuel, c.phi, at_bar[k].state.T);
        std::printf("  species   this library        CEA2    ratio\n");
        for (const Share& s : c.shares) {
            const double x = share_of(at_bar[k], s.species);
            std::printf("  %-6s   %12.4e   %11.4e   %6.3f\n", s.species, x, s.x, x / s.x);
        }
    }
    return failures == 0 ? 0 : 1;
}
