#pragma once
// The solver's tables of the record store and the words that name them.
#include <cstdint>

namespace modeldb {

// Record-store table numbers of the model files, by suffix. Every subsystem
// names a table by its word here. The ".SL3" word is no table of the store:
// it starts at 23 and the connector set-up replaces it with the unit number
// of the binary ".SL3" file.
struct FileTable {
    std::int32_t ele = 4;   // ".ELE"
    std::int32_t mat = 7;   // ".MAT"
    std::int32_t sl1 = 8;   // ".SL1"
    std::int32_t sl2 = 9;   // ".SL2"
    std::int32_t ict = 11;  // ".ICT"
    std::int32_t itc = 12;  // ".ITC"
    std::int32_t ilc = 13;  // ".ILC"
    std::int32_t jb2 = 14;  // ".JB2"
    std::int32_t lod = 15;  // ".LOD"
    std::int32_t ini = 16;  // ".INI"
    std::int32_t wmt = 17;  // ".WMT"
    std::int32_t psr = 18;  // ".PSR"
    std::int32_t gds = 19;  // ".GDS"
    std::int32_t msh = 20;  // ".MSH"
    std::int32_t jin = 21;  // ".JIN"
    std::int32_t np1 = 22;  // ".NP1"
    std::int32_t sl3 = 23;  // ".SL3" unit (not a store table)

    void reset() { *this = FileTable{}; }
};
extern FileTable FILE_TABLE;

// Number of tables the solver registers.
inline constexpr std::int32_t kSolverTables = 22;

// Registers the solver's 22 tables and initialises the store; called once
// at the start of a run, after the problem path is known. Tables 11 (".ICT",
// 80000 x 96), 19 (".GDS", 500 x 16), 20 (".MSH", 256400 x 32), 21 (".JIN",
// 10 x 1632) and 22 (".NP1", element capacity / 31 x 3 + 3 items of 32
// fields) are created empty when their files are missing; the others take
// their sizes from their files and stay unusable when the file is missing.
// Numbers 1, 2, 3, 5, 6 and 10 are unused.
void REGISTER_TABLES();

// The capacity REGISTER_TABLES gives ".NP1" for a given ".ELE" capacity
// (3 when there is no ".ELE" file).
std::int32_t np1_capacity(std::int32_t element_capacity);

} // namespace modeldb
