#pragma once
// Chemical elements, stream definitions and the species data files of the
// equilibrium tables.
//
// A stream definition lists parts "(percent%formula)" separated by commas,
// for example "(79%N2),(21%O2)"; a definition without a leading "(" is one
// part of 100 percent. Parsing gives the element amounts in moles per
// kilogram of stream, the stream's redox numbers and a normalised text whose
// formula mass is 1000 g ("C62.334H249.336" for methane), so that mixtures of
// two normalised streams can be formed by percentages.
//
// Compo.bas holds 60-byte species records; Compo_a.bas holds, in 2048-byte
// pages, each species' temperature intervals of its reduced Gibbs energy.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Cheq_tbl_base;

// Parser statuses.
enum CheqParseStatus : int {
    kParseOk = 0,
    kParseEmpty = 1,
    kParseTooManyParts = 2,     // twenty or more parts
    kParseNoPercent = 3,
    kParseBadPercent = 4,       // not a number, negative, or all percentages zero
    kParseUnknownElement = 5,
    kParseBadCount = 6,         // not a number, negative, or a part without mass
    kParseTooManyEntries = 7,   // more than nine element entries in one part
    kParseTooManyElements = 8,  // more than twenty elements, or a normalised text over 255 characters
};

inline constexpr int kCheqMaxElements = 20;  // per mixture, in the parser
inline constexpr int kCheqMaxParts = 19;
inline constexpr int kCheqMaxPartEntries = 9;

// Element numbers 1 to 100: symbol (two characters, the second a blank for
// one-letter symbols; blank for 97 to 100), atomic weight [g/mol], valence.
struct CheqElement {
    char symbol[3];
    double weight;
    int valence;
};
const CheqElement& CheqElementOf(int number);  // number outside 1..100 gives the blank entry

struct CheqMixture {
    int count = 0;                       // distinct elements, in order of first appearance
    int elements[kCheqMaxElements] = {};
    double amounts[kCheqMaxElements] = {};  // mol per kg of stream
    double redox[4] = {};
    std::string text;                    // normalised composition
};

// Parses a stream definition (blanks ignored; wrapped as "(100.%...)" when it
// does not start with "("). Returns the status; `out` is set only on success.
int CheqParseMixture(std::string_view text, CheqMixture& out);

// Sets the fuel (which 0) or oxidizer (1) stream of the table: normalised
// text and redox numbers. Returns the element count, 0 on failure.
int CheqSetStream(Cheq_tbl_base& table, int which, std::string_view text);
// Keeps both definitions as given and sets both streams. Returns the sum of
// their element counts, 0 when either definition fails (or is longer than
// 255 characters).
int CheqSetStreams(Cheq_tbl_base& table, std::string_view fuel, std::string_view oxidizer);
// Element numbers of a formula or definition; the count, 0 on failure.
int CheqFormulaElements(std::string_view text, int* elements /* kCheqMaxElements */);
// Sets the tracked products (names: kCheqProductCount texts): names,
// presence (own index when every element occurs in the streams, else -1),
// and the mass-fraction arrays of the present ones. 1 on success, 0 on
// failure.
int CheqSetProducts(Cheq_tbl_base& table, const char* const* names);

// ---------------------------------------------------------------- species data

inline constexpr std::size_t kSpeciesRecordBytes = 60;
inline constexpr int kMaxSpeciesRecords = 2539;  // the 2540th slot is the end marker
inline constexpr std::size_t kPolyDataMaxBytes = 163840;
inline constexpr std::size_t kPolyPageBytes = 2048;
inline constexpr std::size_t kPolyIntervalBytes = 36;

// One species of Compo.bas.
struct SpeciesRecord {
    uint8_t element[5] = {};  // element numbers, 0: unused pair
    uint8_t atoms[5] = {};
    uint8_t kind = 0;         // 0, 2, 3, 4 take part; 2 and above are gas
    char name[21] = {};
    float enthalpyOffset = 0; // J/mol; 0 ends the list
    float molarMass = 0;      // g/mol
    float sigma = 0;          // collision diameter [Angstrom]; 0: default
    float epsK = 0;           // well depth [K]; 0: default 500
    float delta = 0;          // polar viscosity parameter
    uint8_t intervals = 0;
    int32_t locator = 0;      // page * 10000 + entry in Compo_a.bas

    static SpeciesRecord decode(const uint8_t* bytes);
    void encode(uint8_t* bytes) const;
};

struct CheqSpeciesData {
    std::vector<SpeciesRecord> records;  // the list, without its end marker
    std::vector<uint8_t> polyData;       // Compo_a.bas as read (at most 163840 bytes)
};

// Reads both files. 0 on success; 1 when a file cannot be opened or
// Compo.bas holds more records than fit, with `error` naming the file.
int CheqLoadSpeciesFiles(const std::string& compoFile, const std::string& compoAFile, CheqSpeciesData& out,
                         std::string& error);

// The interval data of a species, checked against the pages read: page
// 2..1024 and marked in the directory, entry within the page's count (at
// most 511), data inside the page and long enough for the record's
// intervals. Null when any check fails.
const uint8_t* CheqLocatePolyBlock(const CheqSpeciesData& data, const SpeciesRecord& record);

struct CheqPhi {
    double s;   // standard entropy [J/(mol K)]
    double h;   // enthalpy [J/mol], offset included
    double cp;  // [J/(mol K)]
    double g;   // s - h/T
};
// Thermodynamic functions of a species with n intervals at T.
CheqPhi CheqPhiProps(int n, const uint8_t* polyBlock, double T, double enthalpyOffset);
