// Elements, stream definitions, tracked products and the species data files
// of the equilibrium tables.
#include "media/equilibrium_species.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/le_bytes.h"
#include "media/equilibrium_table.h"
#include "media/host_services.h"

namespace {

// Elements 1 to 94 by atomic number, then deuterium and tritium.
constexpr std::array<const char*, 96> kSymbols = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",
    "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge",
    "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd",
    "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd",
    "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg",
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U",  "Np", "Pu", "D",  "T"};

// Index n of this array and of kSymbols belongs to element n + 1, so the two must stay in step:
// index 94 is D (element 95) and index 95 is T (element 96).
constexpr std::array<double, 96> kWeights = {
    1.0079,   4.0026,   6.941,    9.01218,  10.81,    12.011,   14.0067,  15.9994,  18.9984,  20.179,
    22.98977, 24.305,   26.98154, 28.086,   30.97376, 32.06,    35.453,   39.948,   39.098,   40.08,
    44.9559,  47.9,     50.9414,  51.996,   54.938,   55.847,   58.9332,  58.7,     63.546,   65.38,
    69.72,    72.59,    74.9216,  78.96,    79.904,   83.8,     85.4678,  87.62,    88.9059,  91.22,
    92.9064,  95.94,    97,       101.07,   102.9055, 106.4,    107.868,  112.4,    114.82,   118.69,
    121.75,   127.6,    126.9045, 131.3,    132.9054, 137.34,   138.9055, 140.12,   140.9077, 144.24,
    145,      150.4,    151.96,   157.25,   158.9254, 162.5,    164.9304, 167.26,   168.9342, 173.04,
    174.97,   178.49,   180.9479, 183.85,   186.207,  190.2,    192.22,   195.09,   196.9665, 200.59,
    204.37,   207.2,    208.9804, 209,      210,      222,      223,      226,      227,      232.0381,
    231.0359, 238.029,  237.0482, 244,      2,        3};

// Feeds the redox numbers of a parsed mixture. A symbol missing from the list counts as valence 0,
// so nitrogen adds mass to a part but shifts its redox balance neither way.
int valence_of(std::string_view symbol) {
    struct V {
        const char* s;
        int v;
    };
    static constexpr V kValences[] = {{"H", 1},  {"Li", 1}, {"Be", 2}, {"B", 3},  {"C", 4},  {"O", -2}, {"F", -1},
                                      {"Na", 1}, {"Mg", 2}, {"Al", 3}, {"Si", 4}, {"P", 5},  {"S", 4},  {"Cl", -1},
                                      {"K", 1},  {"Ca", 2}, {"Ti", 4}, {"Br", -1}, {"Rb", 1}, {"Sr", 2}, {"Zr", 4},
                                      {"I", -1}, {"Cs", 1}, {"Ba", 2}, {"Hg", 2}, {"Pb", 4}, {"D", 1},  {"T", 1}};
    for (const V& e : kValences)
        if (symbol == e.s) return e.v;
    return 0;
}

// The slot index is the element number. The table is built on the first call, and the language
// makes that initialisation of a local static run once even when several threads arrive together.
const std::array<CheqElement, 101>& element_table() {
    static const std::array<CheqElement, 101> table = [] {
        std::array<CheqElement, 101> t{};
        for (auto& e : t) e = CheqElement{{' ', ' ', '\0'}, 3.0, 0};  // 0 and 97..100: never matched
        for (std::size_t n = 0; n < kSymbols.size(); ++n) {
            CheqElement& e = t[n + 1];
            e.symbol[0] = kSymbols[n][0];
            // One-letter symbols are padded with a blank because the parser passes ' ' as the
            // second character when no lower-case letter follows.
            e.symbol[1] = kSymbols[n][1] ? kSymbols[n][1] : ' ';
            e.weight = kWeights[n];
            e.valence = valence_of(kSymbols[n]);
        }
        return t;
    }();
    return table;
}

// Element number of a one- or two-letter symbol, 0 when unknown.
int element_number(char first, char second) {
    // The test of first against ' ' keeps the blank slots from matching a blank in the input. D
    // and T sit at 95 and 96, so they are distinct from H.
    const auto& t = element_table();
    for (int n = 1; n <= 100; ++n)
        if (t[n].symbol[0] == first && t[n].symbol[1] == second && first != ' ') return n;
    return 0;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Case decides where a symbol ends: "CO" is carbon and oxygen, "Co" is cobalt.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// A leading number as "%d" reads it (optional sign, digits; the rest ignored).
bool scan_int(std::string_view s, double& value) {
    std::size_t pos = 0;
    // std::from_chars accepts a minus sign but no plus sign, so a plus is skipped by hand. Without
    // digits, or outside the range of int, the scan fails and value keeps what it held.
    if (pos < s.size() && s[pos] == '+') ++pos;
    int v = 0;
    const auto r = std::from_chars(s.data() + pos, s.data() + s.size(), v);
    if (r.ec != std::errc()) return false;
    value = v;
    return true;
}

// A leading number as "%f" reads it into a single-precision value.
bool scan_float(std::string_view s, double& value) {
    std::size_t pos = 0;
    if (pos < s.size() && s[pos] == '+') ++pos;
    // Going through float rounds the number to single precision before it is widened: 1.5 stays
    // exact, while 0.1 becomes about 0.10000000149.
    float v = 0;
    const auto r = std::from_chars(s.data() + pos, s.data() + s.size(), v);
    if (r.ec != std::errc()) return false;
    value = v;
    return true;
}

// A decimal point anywhere in the text selects the float reader. Text without one must fit an int,
// and reading stops at the first character that is not a digit.
bool scan_number(std::string_view s, double& value) {
    return s.find('.') == std::string_view::npos ? scan_int(s, value) : scan_float(s, value);
}

// printf("%-10g") of a positive amount, blanks dropped.
std::string format_g(double x) {
    char buffer[64];
    // Six significant digits, independent of the locale, so the decimal mark is a point that the
    // parser can read back.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 6);
    return std::string(buffer, r.ptr);
}

// One symbol with its count as written in a part. A repeated symbol makes separate entries, so
// "CH3OH" gives C 1, H 3, O 1, H 1 and uses four of the nine allowed; they are merged when the
// amounts are summed.
struct Entry {
    int element;
    double count;
};

std::string without_blanks(std::string_view text) {
    std::string s;
    for (const char c : text)
        if (c != ' ') s.push_back(c);
    return s;
}

// Longer text is cut to kCheqTextBytes - 1 characters and the result is terminated in every case.
// Bytes of dest after the terminator keep their old content.
void copy_text(char (&dest)[kCheqTextBytes], std::string_view text) {
    const std::size_t n = std::min<std::size_t>(text.size(), kCheqTextBytes - 1);
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

} // namespace

// The reference points into the static table and stays valid. The blank entry has weight 3 and
// valence 0, so a wrong number does not show up as a zero weight.
const CheqElement& CheqElementOf(int number) {
    const auto& t = element_table();
    return (number >= 1 && number <= 100) ? t[number] : t[0];
}

// Works in three steps: split the text into parts, read each part's percentage and formula, then
// normalise with the total of all percentages. Results gather in a local mixture, so an error
// return at any point leaves the caller's object as it was.
int CheqParseMixture(std::string_view input, CheqMixture& out) {
    if (input.empty()) return kParseEmpty;
    std::string text = without_blanks(input);
    if (text.empty()) return kParseEmpty;
    if (text[0] != '(') text = "(100.%" + text + ")";

    // Parts, split at commas (consecutive commas make no empty part).
    std::vector<std::string_view> parts;
    // The parts are views into text, which therefore must not be changed or destroyed until
    // parsing ends.
    const std::string_view all(text);
    for (std::size_t start = 0; start <= all.size();) {
        // The minimum turns "not found" into the end of the text. The last part then sets start to
        // size + 1, which ends the loop.
        const std::size_t comma = std::min(all.find(',', start), all.size());
        if (comma > start) {
            if (static_cast<int>(parts.size()) == kCheqMaxParts) return kParseTooManyParts;
            parts.push_back(all.substr(start, comma - start));
        }
        start = comma + 1;
    }
    if (parts.empty()) return kParseEmpty;

    std::vector<double> percent(parts.size());
    std::vector<std::vector<Entry>> entries(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        std::string_view part = parts[p];
        if (!part.empty() && part.front() == '(') part.remove_prefix(1);
        if (!part.empty() && part.back() == ')') part.remove_suffix(1);
        // The number is read from the start of the part and the formula begins after the last
        // percent sign.
        const std::size_t pct = part.rfind('%');
        if (pct == std::string_view::npos) return kParseNoPercent;
        // Zero is accepted for a single part; its elements then enter the mixture with amount 0
        // and are left out of the normalised text.
        if (!scan_number(part.substr(0, pct), percent[p]) || percent[p] < 0.0) return kParseBadPercent;
        const std::string_view formula = part.substr(pct + 1);
        for (std::size_t c = 0; c < formula.size();) {
            const char first = formula[c];
            const char second = (c + 1 < formula.size() && is_lower(formula[c + 1])) ? formula[c + 1] : ' ';
            c += second == ' ' ? 1 : 2;
            const int element = element_number(first, second);
            if (element == 0) return kParseUnknownElement;
            // The count runs up to the next letter of either case, so an exponent cannot be part
            // of it. With no characters in between, as for C in "CO2", the count stays 1.
            std::size_t end = c;
            while (end < formula.size() && !is_letter(formula[end])) ++end;
            double count = 1.0;
            if (end > c && (!scan_number(formula.substr(c, end - c), count) || count < 0.0)) return kParseBadCount;
            c = end;
            if (static_cast<int>(entries[p].size()) == kCheqMaxPartEntries) return kParseTooManyEntries;
            entries[p].push_back({element, count});
        }
    }

    // Percentages are relative weights and need not add up to 100: two parts of 1 percent each
    // become halves, which CheqSetProducts uses.
    double total = 0.0;
    for (const double x : percent) total += x;
    if (!(total > 0.0)) return kParseBadPercent;

    CheqMixture m;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const double x = percent[p] / total;
        double mass = 0.0, valence = 0.0;
        for (const Entry& e : entries[p]) {
            mass += CheqElementOf(e.element).weight * e.count;
            valence += CheqElementOf(e.element).valence * e.count;
        }
        if (!(mass > 0.0)) return kParseBadCount;  // a part without mass cannot be normalised
        // Net valence in moles per kilogram of the part. For CH4 it is 1000 * (4 + 4 * 1) /
        // 16.0426 = 498.67; for O2 it is 1000 * (-4) / 31.9988 = -125.0.
        const double w = 1000.0 * valence / mass;
        // Elements 0 and 1 collect the mass share and the valence amount of parts with positive
        // net valence, elements 2 and 3 those with negative. Balanced parts add to neither. For
        // "(79%N2),(21%O2)" this gives 0.21 in element 2 and 0.21 * 125.0 = 26.25 in element 3.
        if (w > 0.0) {
            m.redox[0] += x;
            m.redox[1] += std::fabs(w * x);
        } else if (w < 0.0) {
            m.redox[2] += x;
            m.redox[3] += std::fabs(w * x);
        }
        for (const Entry& e : entries[p]) {
            // The share x is a mass fraction, so a part contributes 1000 * x grams. For 21 percent
            // O2 that is 2 * 1000 * 0.21 / 31.9988 = 13.1255 mol of O per kilogram of stream.
            const double moles = e.count * 1000.0 * x / mass;
            int slot = 0;
            while (slot < m.count && m.elements[slot] != e.element) ++slot;
            // An element already met in this or an earlier part reuses its slot; a new one is
            // appended, which keeps the order of first appearance.
            if (slot == m.count) {
                if (m.count == kCheqMaxElements) return kParseTooManyElements;
                m.elements[m.count] = e.element;
                m.amounts[m.count] = 0.0;
                ++m.count;
            }
            m.amounts[slot] += moles;
        }
    }
    // Rescales the two shares to add up to 1 without the balanced parts, so the 0.21 of the air
    // example becomes 1. The valence amounts stay per kilogram of the whole stream. The guard
    // avoids 0/0 when every part is balanced.
    if (m.redox[0] + m.redox[2] > 0.0) {
        const double sum = m.redox[0] + m.redox[2];
        m.redox[0] /= sum;
        m.redox[2] /= sum;
    }
    for (int n = 0; n < m.count; ++n) {
        if (!(m.amounts[n] > 0.0)) continue;
        const CheqElement& e = CheqElementOf(m.elements[n]);
        m.text.push_back(e.symbol[0]);
        if (e.symbol[1] != ' ') m.text.push_back(e.symbol[1]);
        m.text += format_g(m.amounts[n]);
    }
    if (m.text.size() > kCheqTextBytes - 1) return kParseTooManyElements;
    out = std::move(m);
    return kParseOk;
}

// Any value of which other than 0 selects the oxidizer. A text that does not parse leaves the
// table's stream untouched, and the parser's length limit means the normalised text is copied
// uncut.
int CheqSetStream(Cheq_tbl_base& table, int which, std::string_view text) {
    CheqMixture m;
    if (CheqParseMixture(text, m) != kParseOk) return 0;
    if (which == 0) {
        copy_text(table.FuelMix, m.text);
        std::copy(std::begin(m.redox), std::end(m.redox), table.FuelRedox);
    } else {
        copy_text(table.OxidMix, m.text);
        std::copy(std::begin(m.redox), std::end(m.redox), table.OxidRedox);
    }
    return m.count;
}

int CheqSetStreams(Cheq_tbl_base& table, std::string_view fuel, std::string_view oxidizer) {
    // Checked before anything is written, so an over-long definition leaves the table unchanged. A
    // later parse failure does not: the names, and a stream that parsed, are already stored.
    if (fuel.size() >= kCheqTextBytes || oxidizer.size() >= kCheqTextBytes) return 0;
    copy_text(table.FuelName, fuel);
    copy_text(table.OxidName, oxidizer);
    const int nf = CheqSetStream(table, 0, fuel);
    const int no = CheqSetStream(table, 1, oxidizer);
    // A stream that does not parse leaves the table unusable: report it as a
    // failure of the pair, so that the set-up drops the table at once.
    if (nf == 0 || no == 0) return 0;
    // Elements found in both streams count twice, so this is not the size of the combined system.
    return nf + no;
}

int CheqFormulaElements(std::string_view text, int* elements) {
    CheqMixture m;
    if (CheqParseMixture(text, m) != kParseOk) return 0;
    // The caller's array needs room for kCheqMaxElements numbers; it is not written on failure.
    std::copy(m.elements, m.elements + m.count, elements);
    return m.count;
}

// Both streams must be set first, because presence is judged from the normalised texts FuelMix and
// OxidMix. Arrays of an earlier call are released before new ones are made.
int CheqSetProducts(Cheq_tbl_base& table, const char* const* names) {
    table.CheqFreeProductY();
    table.CheqFreeProductNames();
    table.NProducts = kCheqProductCount;
    table.ProductNames = substra::alloc_zeroed<char>(table.host, kCheqProductCount * kCheqProductNameBytes,
                                                     kTagCheqProductNames);
    table.ProductIndex = substra::alloc_zeroed<int32_t>(table.host, kCheqProductCount, kTagCheqProductIndex);
    if (!table.ProductNames || !table.ProductIndex) {
        table.CheqFreeProductNames();
        table.NProducts = 0;
        return 0;
    }
    for (int n = 0; n < kCheqProductCount; ++n) {
        char* slot = table.ProductNames + n * kCheqProductNameBytes;
        // Copying one byte less than the slot holds leaves the zeroed last byte as terminator,
        // even for a name that fills the slot. A null name becomes an empty one, which is skipped
        // below and keeps index -1.
        std::strncpy(slot, names[n] ? names[n] : "", kCheqProductNameBytes - 1);
        table.ProductIndex[n] = -1;
    }
    int system[kCheqMaxElements];
    // Joins both normalised streams as equal parts. The proportions do not matter here, since only
    // the set of elements is used.
    const std::string both = std::string("(1.%") + table.FuelMix + "),(1.%" + table.OxidMix + ")";
    const int nSystem = CheqFormulaElements(both, system);
    if (nSystem == 0) return 0;
    for (int n = 0; n < kCheqProductCount; ++n) {
        const char* name = table.product_name(n);
        if (name[0] == '\0') continue;
        int own[kCheqMaxElements];
        // The product name is itself read as a formula: "CO2" needs C and O. With methane and air
        // the system is C, H, N and O, so "SO2" would get -1. A non-empty name that is no valid
        // formula fails the whole call.
        const int nOwn = CheqFormulaElements(name, own);
        if (nOwn == 0) return 0;
        bool present = true;
        for (int e = 0; e < nOwn; ++e) present = present && std::find(system, system + nSystem, own[e]) != system + nSystem;
        table.ProductIndex[n] = present ? n : -1;
    }
    // Comes last because it depends on the presence indices set above.
    table.CheqAllocProductY();
    return 1;
}

// ---------------------------------------------------------------- species data

SpeciesRecord SpeciesRecord::decode(const uint8_t* b) {
    // Fields are read at fixed byte offsets rather than by copying the struct, whose layout
    // differs from the record. Bytes 11 and 53 to 55 are not read.
    SpeciesRecord r;
    for (int n = 0; n < 5; ++n) {
        r.element[n] = b[2 * n];
        r.atoms[n] = b[2 * n + 1];
    }
    r.kind = b[10];
    // The 20 name bytes may all be in use without a terminator, which is why the field has 21.
    std::memcpy(r.name, b + 12, 20);
    r.name[20] = '\0';
    r.enthalpyOffset = common::get_f32(b + 32);
    r.molarMass = common::get_f32(b + 36);
    r.sigma = common::get_f32(b + 40);
    r.epsK = common::get_f32(b + 44);
    r.delta = common::get_f32(b + 48);
    r.intervals = b[52];
    r.locator = common::get_i32(b + 56);
    return r;
}

void SpeciesRecord::encode(uint8_t* b) const {
    // Clearing first gives zeros in the bytes that decode skips and after a short name, so equal
    // records encode to equal bytes.
    std::memset(b, 0, kSpeciesRecordBytes);
    for (int n = 0; n < 5; ++n) {
        b[2 * n] = element[n];
        b[2 * n + 1] = atoms[n];
    }
    b[10] = kind;
    std::memcpy(b + 12, name, std::min<std::size_t>(std::strlen(name), 20));
    common::put_f32(b + 32, enthalpyOffset);
    common::put_f32(b + 36, molarMass);
    common::put_f32(b + 40, sigma);
    common::put_f32(b + 44, epsK);
    common::put_f32(b + 48, delta);
    b[52] = intervals;
    common::put_i32(b + 56, locator);
}

namespace {
// unique_ptr calls this just for a non-null pointer, so a failed fopen is not closed, and each
// return of the loader closes what was opened.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
} // namespace

int CheqLoadSpeciesFiles(const std::string& compoFile, const std::string& compoAFile, CheqSpeciesData& out,
                         std::string& error) {
    // Cleared at the start, and again if the record limit is hit, so a failed load leaves no
    // partial data.
    out = CheqSpeciesData{};
    File compo(std::fopen(compoFile.c_str(), "rb"));
    File compoA(std::fopen(compoAFile.c_str(), "rb"));
    if (!compo || !compoA) {
        error = "cannot open " + (compo ? compoAFile : compoFile);
        return 1;
    }
    // Records of 60 bytes; a short last record counts, zero-filled.
    uint8_t record[kSpeciesRecordBytes];
    bool ended = false;
    for (;;) {
        // Cleared on every pass; otherwise a short last record would keep the tail of the one
        // before it.
        std::memset(record, 0, sizeof record);
        const std::size_t got = std::fread(record, 1, sizeof record, compo.get());
        if (got == 0) break;
        if (static_cast<int>(out.records.size()) == kMaxSpeciesRecords) {
            error = compoFile + " holds more than " + std::to_string(kMaxSpeciesRecords) + " species records";
            out = CheqSpeciesData{};
            return 1;
        }
        const SpeciesRecord r = SpeciesRecord::decode(record);
        if (!ended && r.enthalpyOffset == 0.0f) ended = true;  // the list ends at the first zero offset
        if (!ended) out.records.push_back(r);
        if (got < sizeof record) break;
    }
    out.polyData.resize(kPolyDataMaxBytes);
    const std::size_t got = std::fread(out.polyData.data(), 1, kPolyDataMaxBytes, compoA.get());
    // Shrinks to the bytes really read, because CheqLocatePolyBlock takes this size as the limit
    // for its page checks.
    out.polyData.resize(got);
    return 0;
}

const uint8_t* CheqLocatePolyBlock(const CheqSpeciesData& data, const SpeciesRecord& record) {
    // The locator packs two numbers: 30012 means page 3, entry 12. Zero and negative locators give
    // a page below 2 and are refused.
    const int32_t page = record.locator / 10000;
    const int32_t entry = record.locator - page * 10000;
    if (page < 2 || page > 1024 || entry < 1 || record.intervals < 1) return nullptr;
    const std::size_t bytes = data.polyData.size();
    // The directory word of the page, and the page itself, inside the bytes read.
    const std::size_t dirOffset = 2 * static_cast<std::size_t>(page - 2);
    // Pages count from 1 and the first holds the directory, one two-byte word per page from page 2
    // on. Page 3 has its word at offset 2 and its data at offset 4096.
    const std::size_t pageStart = static_cast<std::size_t>(page - 1) * kPolyPageBytes;
    if (dirOffset + 2 > bytes || pageStart + kPolyPageBytes > bytes) return nullptr;
    const uint8_t* d = data.polyData.data();
    if (d[dirOffset] == 0 && d[dirOffset + 1] == 0) return nullptr;
    const uint8_t* p = d + pageStart;
    // The last four bytes of a page hold the entry count, and the entries run backwards from
    // there: entry 1 at 2040, entry 511 at offset 0.
    const int32_t entries = common::get_i32(p + 2044);
    if (entries < 1 || entries > 511 || entry > entries) return nullptr;
    const int32_t value = common::get_i32(p + 2044 - 4 * entry);
    if (value <= 0) return nullptr;
    // Position and length are packed like the locator, and the position counts from 1: 10072 means
    // 72 bytes from the start of the page, enough for two intervals of 36 bytes.
    const int32_t pos = value / 10000;
    const int32_t len = value - pos * 10000;
    const std::size_t need = kPolyIntervalBytes * record.intervals;
    if (pos < 1 || len < 0 || static_cast<std::size_t>(len) < need) return nullptr;
    if (static_cast<std::size_t>(pos - 1) + need > 2044) return nullptr;  // not into the entry table
    // Points into data.polyData, so it is valid while that vector is neither changed nor
    // destroyed.
    return p + (pos - 1);
}

// Each interval is nine floats: low and high temperature, then seven coefficients. They describe a
// reduced Gibbs energy Phi, from which h = T^2 dPhi/dT, s = Phi + h/T and cp = dh/dT follow term
// by term. T must be positive because of the logarithm and the divisions.
CheqPhi CheqPhiProps(int n, const uint8_t* block, double T, double enthalpyOffset) {
    const auto lowOf = [&](int i) { return static_cast<double>(common::get_f32(block + i * kPolyIntervalBytes)); };
    const auto highOf = [&](int i) { return static_cast<double>(common::get_f32(block + i * kPolyIntervalBytes + 4)); };
    if (n < 1 || !block) return CheqPhi{};
    int chosen = -1;
    double Te = T;
    for (int i = 0; i < n; ++i)
        if (T >= lowOf(i) && T <= highOf(i)) chosen = i;  // the last interval that holds T
    if (chosen < 0) {
        // Outside every interval: the nearest end point (low before high,
        // earlier intervals first on ties).
        double best = 0.0;
        for (int i = 0; i < n; ++i) {
            // The strict comparison keeps the earlier end on a tie. With intervals 300 to 1000 and
            // 1000 to 5000, T = 200 evaluates the first at Te = 300 and T = 5500 the second at Te
            // = 5000.
            for (const double end : {lowOf(i), highOf(i)}) {
                const double d = std::fabs(T - end);
                if (chosen < 0 || d < best) {
                    chosen = i;
                    best = d;
                    Te = end;
                }
            }
        }
    }
    const uint8_t* rec = block + chosen * kPolyIntervalBytes + 8;
    double phi[7];
    for (int m = 0; m < 7; ++m) phi[m] = common::get_f32(rec + 4 * m);
    // The coefficients belong to temperature in units of 10000 K, so 1000 K gives x = 0.1; the
    // factor 1e4 in h undoes this scaling.
    const double x = Te * 1e-4;
    CheqPhi r{};
    r.s = phi[0] + phi[1] * (1.0 + std::log(x)) - phi[2] / (x * x) + 2.0 * phi[4] * x + 3.0 * phi[5] * x * x +
          4.0 * phi[6] * x * x * x;
    r.h = 1e4 * (phi[1] * x - 2.0 * phi[2] / x - phi[3] + phi[4] * x * x + 2.0 * phi[5] * x * x * x +
                 3.0 * phi[6] * x * x * x * x);
    r.cp = phi[1] + 2.0 * phi[2] / (x * x) + 2.0 * phi[4] * x + 6.0 * phi[5] * x * x + 12.0 * phi[6] * x * x * x;
    // Outside the intervals, h continues with the end point's constant cp; inside, T equals Te and
    // just the offset is added.
    r.h += r.cp * (T - Te) + enthalpyOffset;
    // Approximates cp * ln(T / Te) without a logarithm, close for small steps: from 300 to 330 the
    // factor is 60 / 630 = 0.0952 against ln 1.1 = 0.0953.
    r.s += 2.0 * r.cp * (T - Te) / (T + Te);
    // Has to follow both corrections: it uses the requested T, not Te, and carries the enthalpy
    // offset through h.
    r.g = r.s - r.h / T;
    return r;
}
