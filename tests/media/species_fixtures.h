#pragma once
// Small species data files for the equilibrium tests and benchmarks:
// species with a constant heat capacity, whose reduced Gibbs energy has
// only its first two coefficients, so that h(T) = cp (T - 298.15) + Hf and
// s(T) = S298 + cp ln(T / 298.15) hold exactly inside the interval. The
// values are rounded textbook data, good enough for realistic chemistry and
// exact as the tests' own oracle.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "media/equilibrium_species.h"

namespace fixtures {

struct ConstCpSpecies {
    const char* name;
    std::vector<std::pair<int, int>> atoms;  // (element number, count)
    double cp;   // J/(mol K)
    double S298; // J/(mol K)
    double Hf;   // J/mol at 298.15 K
    int kind = 2;
    double Tlow = 200.0, Thigh = 6000.0;
};

inline double molar_mass(const ConstCpSpecies& s) {
    double m = 0.0;
    for (const auto& [z, n] : s.atoms) m += CheqElementOf(z).weight * n;
    return m;
}

// Enthalpy, entropy and Gibbs energy g = h - T s of the model [J/mol].
inline double h_of(const ConstCpSpecies& s, double T) { return s.cp * (T - 298.15) + s.Hf; }
inline double s_of(const ConstCpSpecies& s, double T) { return s.S298 + s.cp * std::log(T / 298.15); }
inline double g_of(const ConstCpSpecies& s, double T) { return h_of(s, T) - T * s_of(s, T); }

// The seven coefficients of one interval: s = phi1 + phi2 (1 + ln x),
// h = 1e4 phi2 x (+ offset), x = T / 1e4.
inline std::vector<float> phi_of(const ConstCpSpecies& s) {
    const double phi1 = s.S298 - s.cp * (1.0 + std::log(298.15e-4));
    return {static_cast<float>(phi1), static_cast<float>(s.cp), 0, 0, 0, 0, 0};
}
inline float offset_of(const ConstCpSpecies& s) { return static_cast<float>(s.Hf - s.cp * 298.15); }

enum Z { H = 1, He = 2, C = 6, N = 7, O = 8, S = 16, Ar = 18, I = 53 };

// Species of hydrogen, carbon, nitrogen and oxygen combustion.
inline std::vector<ConstCpSpecies> combustion_species() {
    return {
        {"N2", {{N, 2}}, 33.0, 191.61, 0.0},
        {"O2", {{O, 2}}, 35.0, 205.15, 0.0},
        {"H2", {{H, 2}}, 30.5, 130.68, 0.0},
        {"H2O", {{H, 2}, {O, 1}}, 45.0, 188.84, -241826.0},
        {"OH", {{O, 1}, {H, 1}}, 32.5, 183.74, 37278.0},
        {"H", {{H, 1}}, 20.786, 114.72, 217999.0},
        {"O", {{O, 1}}, 21.0, 161.06, 249175.0},
        {"N", {{N, 1}}, 20.786, 153.30, 472680.0},
        {"NO", {{N, 1}, {O, 1}}, 34.0, 210.76, 91271.0},
        {"NO2", {{N, 1}, {O, 2}}, 50.0, 240.04, 34193.0},
        {"CO", {{C, 1}, {O, 1}}, 33.5, 197.66, -110527.0},
        {"CO2", {{C, 1}, {O, 2}}, 54.0, 213.79, -393522.0},
        {"CH4", {{C, 1}, {H, 4}}, 60.0, 186.25, -74873.0},
    };
}

// Iodine, whose molecule dissociates measurably near 1500 K.
inline std::vector<ConstCpSpecies> iodine_species() {
    return {
        {"I2", {{I, 2}}, 37.3, 260.69, 62420.0},
        {"I", {{I, 1}}, 20.786, 180.79, 106760.0},
    };
}

struct SpeciesFiles {
    std::vector<uint8_t> compo;   // Compo.bas
    std::vector<uint8_t> compoA;  // Compo_a.bas
};

// Records in list order (plus the end marker), interval data on pages from 2.
inline SpeciesFiles make_species_files(const std::vector<ConstCpSpecies>& list) {
    SpeciesFiles f;
    std::vector<uint8_t> pages(kPolyPageBytes);  // page 1: directory
    int page = 1, entries = 0;
    std::size_t used = 0;
    const auto open_page = [&] {
        ++page;
        pages.resize(page * kPolyPageBytes, 0);
        common::put_le<uint16_t>(pages.data() + 2 * (page - 2), 1);
        entries = 0;
        used = 0;
    };
    for (const ConstCpSpecies& s : list) {
        const std::size_t len = kPolyIntervalBytes;
        if (page == 1 || used + len + 4 * static_cast<std::size_t>(entries + 1) > 2044) open_page();
        uint8_t* p = pages.data() + (page - 1) * kPolyPageBytes;
        uint8_t* data = p + used;
        common::put_f32(data, static_cast<float>(s.Tlow));
        common::put_f32(data + 4, static_cast<float>(s.Thigh));
        const std::vector<float> phi = phi_of(s);
        for (int m = 0; m < 7; ++m) common::put_f32(data + 8 + 4 * m, phi[m]);
        ++entries;
        common::put_i32(p + 2044 - 4 * entries, static_cast<int32_t>((used + 1) * 10000 + len));
        common::put_i32(p + 2044, entries);
        used += len;

        SpeciesRecord r;
        for (std::size_t a = 0; a < s.atoms.size() && a < 5; ++a) {
            r.element[a] = static_cast<uint8_t>(s.atoms[a].first);
            r.atoms[a] = static_cast<uint8_t>(s.atoms[a].second);
        }
        r.kind = static_cast<uint8_t>(s.kind);
        std::snprintf(r.name, sizeof r.name, "%s", s.name);
        r.enthalpyOffset = offset_of(s);
        r.molarMass = static_cast<float>(molar_mass(s));
        r.intervals = 1;
        r.locator = page * 10000 + entries;
        uint8_t bytes[kSpeciesRecordBytes];
        r.encode(bytes);
        f.compo.insert(f.compo.end(), bytes, bytes + kSpeciesRecordBytes);
    }
    f.compo.insert(f.compo.end(), kSpeciesRecordBytes, 0);  // end marker
    f.compoA = pages;
    return f;
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Both files in `folder` (with a trailing '/').
inline void write_species_files(const std::string& folder, const std::vector<ConstCpSpecies>& list) {
    const SpeciesFiles f = make_species_files(list);
    write_file(folder + "Compo.bas", f.compo);
    write_file(folder + "Compo_a.bas", f.compoA);
}

// The species data in memory, as the solver takes it.
inline CheqSpeciesData species_data(const std::vector<ConstCpSpecies>& list) {
    const SpeciesFiles f = make_species_files(list);
    CheqSpeciesData d;
    for (std::size_t r = 0; r + kSpeciesRecordBytes <= f.compo.size(); r += kSpeciesRecordBytes) {
        const SpeciesRecord rec = SpeciesRecord::decode(f.compo.data() + r);
        if (rec.enthalpyOffset == 0.0f) break;
        d.records.push_back(rec);
    }
    d.polyData = f.compoA;
    return d;
}

} // namespace fixtures
