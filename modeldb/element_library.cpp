/*
 * Holds four global tables about element kinds and fills them from constants compiled in here. One
 * fixed row list gives each listed library number its type code, node count and degrees of freedom
 * per node, and resetting the library record spreads those rows over three parallel arrays. The
 * initialisation function then copies the type codes into the id table and fills the class and
 * layout tables, which are indexed by type code rather than library number. The library record
 * must therefore have been reset before that function runs, or the copy takes over whatever codes
 * it holds.
 */
#include "modeldb/element_library.h"

#include "common/record_registry.h"

namespace modeldb {

ElementLibrary ELEM_LIBRARY;
ElemIdTable ELEM_ID_TABLE;
EbeElemClass EBE_ELEM_CLASS;
StartupLayout STARTUP_LAYOUT;

namespace {

struct LibraryRow {
    std::int32_t library, type_code, nodes, dofs;
};

// Type codes are not unique: libraries 37 and 38 share 21, and 92 and 98 share 23, so a code
// cannot be mapped back to one library. A type code of 0 can belong to a real row, such as library
// 9 with 2 nodes and 6 DOFs.
constexpr LibraryRow kRows[] = {
    {1, 2, 2, 2},    {2, 22, 6, 2},   {3, 1, 3, 6},    {4, 3, 3, 6},    {5, 4, 4, 6},    {6, 5, 8, 6},
    {8, 2, 2, 3},    {9, 0, 2, 6},    {11, 17, 2, 6},  {14, 0, 3, 6},   {15, 0, 4, 3},   {16, 0, 8, 3},
    {17, 0, 4, 6},   {18, 18, 2, 6},  {21, 11, 1, 0},  {22, 16, 1, 6},  {24, 24, 4, 3},  {25, 25, 8, 3},
    {26, 26, 0, 0},  {27, 20, 2, 6},  {28, 28, 2, 6},  {29, 29, 3, 6},  {31, 0, 2, 3},   {34, 0, 2, 3},
    {35, 0, 2, 3},   {36, 27, 2, 3},  {37, 21, 3, 0},  {38, 21, 0, 0},  {42, 8, 8, 2},   {43, 7, 3, 6},
    {44, 12, 4, 6},  {45, 6, 20, 3},  {46, 0, 8, 3},   {47, 0, 20, 4},  {53, 10, 3, 6},  {54, 13, 4, 6},
    {59, 15, 2, 6},  {61, 0, 2, 6},   {62, 0, 4, 0},   {63, 9, 3, 6},   {64, 14, 4, 6},  {72, 0, 4, 6},
    {90, 30, 6, 6},  {91, 0, 9, 6},   {92, 23, 10, 3}, {93, 0, 9, 6},   {94, 31, 6, 6},  {95, 33, 0, 0},
    {96, 34, 0, 0},  {97, 0, 2, 3},   {98, 23, 4, 3},
};

// Start-up layout rows for type codes 1..23, then the entries of 30..33.
constexpr std::int32_t kRow1[23] = {12, 6, 12, 24, 24, 63, 18, 24, 18, 18, 6, 24, 24, 24, 12, 6, 12, 12, 0, 12, 18, 18, 30};
constexpr std::int32_t kRow2[23] = {9, 6, 9, 24, 24, 63, 9, 24, 9, 9, 3, 12, 12, 12, 9, 3, 6, 9, 0, 6, 18, 18, 30};
constexpr std::int32_t kRow3[23] = {6, 3, 6, 6, 6, 3, 6, 3, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 0, 6, 3, 3, 3};

// Library numbers count from 1, so 45 reads index 44. Out-of-range numbers give 0, the same answer
// as a number without a row, such as 7.
std::int32_t column(const std::array<std::int32_t, kLibraryNumbers>& c, std::int32_t library) {
    return library >= 1 && library <= kLibraryNumbers ? c[static_cast<std::size_t>(library) - 1] : 0;
}

// These objects stand after the four records so that, within this translation unit, the records
// are initialised first.
const common::RecordReset reset_library{[] { ELEM_LIBRARY.reset(); }};
const common::RecordReset reset_id_table{[] { ELEM_ID_TABLE.reset(); }};
const common::RecordReset reset_ebe_class{[] { EBE_ELEM_CLASS.reset(); }};
const common::RecordReset reset_layout{[] { STARTUP_LAYOUT.reset(); }};

} // namespace

std::int32_t ElementLibrary::type_code(std::int32_t library) const { return column(ELEM_TYPE_CODE, library); }
std::int32_t ElementLibrary::nodes(std::int32_t library) const { return column(max_nodes, library); }
std::int32_t ElementLibrary::dofs(std::int32_t library) const { return column(dofs_per_node, library); }

// Clears before filling, so numbers without a row read 0 even after an earlier change. The index
// is not range-checked: each library number in kRows must lie in 1..kLibraryNumbers.
void ElementLibrary::reset() {
    ELEM_TYPE_CODE = {};
    max_nodes = {};
    dofs_per_node = {};
    for (const LibraryRow& r : kRows) {
        const auto k = static_cast<std::size_t>(r.library) - 1;
        ELEM_TYPE_CODE[k] = r.type_code;
        max_nodes[k] = r.nodes;
        dofs_per_node[k] = r.dofs;
    }
}

// Type code 0, which several libraries carry, falls outside 1..100 and gives class 0.
std::int32_t EbeElemClass::of(std::int32_t type_code) const {
    return type_code >= 1 && type_code <= 100 ? words[static_cast<std::size_t>(type_code) - 1] : 0;
}

void init_element_tables() {
    ELEM_ID_TABLE.words = ELEM_LIBRARY.ELEM_TYPE_CODE;

    EBE_ELEM_CLASS.reset();
    // Both ends are inclusive. The ranges below do not overlap, so their order is free; codes in
    // none of them, such as 17, 19 and 20, keep what reset() left.
    auto set_class = [](std::int32_t first, std::int32_t last, std::int32_t value) {
        for (std::int32_t t = first; t <= last; ++t) EBE_ELEM_CLASS.words[static_cast<std::size_t>(t) - 1] = value;
    };
    set_class(1, 16, 1);
    set_class(18, 18, 1);
    set_class(21, 23, 1);
    set_class(25, 27, 1);
    set_class(29, 34, 1);  // 34: the connector with six DOFs per node slot
    set_class(59, 59, 1);
    set_class(24, 24, 2);
    set_class(28, 28, 3);

    STARTUP_LAYOUT.reset();
    for (int t = 1; t <= 23; ++t) {
        STARTUP_LAYOUT.at(1, t) = kRow1[t - 1];
        STARTUP_LAYOUT.at(2, t) = kRow2[t - 1];
        STARTUP_LAYOUT.at(3, t) = kRow3[t - 1];
    }
    // Codes 24 to 29 get no layout entries here and stay as reset() left them.
    for (int t = 30; t <= 32; ++t) STARTUP_LAYOUT.at(1, t) = 36;
    STARTUP_LAYOUT.at(1, 33) = 72;
    STARTUP_LAYOUT.at(2, 30) = 18;
    STARTUP_LAYOUT.at(2, 31) = 18;
    STARTUP_LAYOUT.at(2, 32) = 40;
    STARTUP_LAYOUT.at(2, 33) = 40;
    STARTUP_LAYOUT.at(3, 30) = 6;
    STARTUP_LAYOUT.at(3, 31) = 6;
    STARTUP_LAYOUT.at(3, 32) = 3;
    STARTUP_LAYOUT.at(3, 33) = 6;
}

} // namespace modeldb
