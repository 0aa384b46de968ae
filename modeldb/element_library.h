#pragma once
// The element library: what the solver makes of each element-library number
// of the preprocessor (the solver type code, the most nodes of an element and
// the DOFs per node), and the tables derived from it when the groups are
// read.
#include <array>
#include <cstdint>

namespace modeldb {

// Library numbers run from 1 to kLibraryNumbers; 0 means "no library".
inline constexpr std::int32_t kLibraryNumbers = 100;

// The three columns by library number (entry k - 1 = library k). A library
// without a row has 0 in all three; type code 0 means the solver does not
// support the element. The DOF entries of libraries 2 and 42 (plane
// elements) become 3 when the first group of either is read and stay so for
// the run, hence a record with a reset.
struct ElementLibrary {
    ElementLibrary() { reset(); }
    std::array<std::int32_t, kLibraryNumbers> ELEM_TYPE_CODE{};
    std::array<std::int32_t, kLibraryNumbers> max_nodes{};
    std::array<std::int32_t, kLibraryNumbers> dofs_per_node{};

    // Column values of library `library`, 0 outside 1..kLibraryNumbers.
    std::int32_t type_code(std::int32_t library) const;
    std::int32_t nodes(std::int32_t library) const;
    std::int32_t dofs(std::int32_t library) const;

    void reset();  // the initial columns
};
extern ElementLibrary ELEM_LIBRARY;

// A copy of the type-code column, word k = library number k + 1, for the
// constraint set-up.
struct ElemIdTable {
    std::array<std::int32_t, kLibraryNumbers> words{};
    void reset() { words = {}; }
};
extern ElemIdTable ELEM_ID_TABLE;

// Element-by-element class by solver type code (word k - 1 = type code k):
// 1 ordinary element, 2 type 24, 3 link (type 28), 0 none.
struct EbeElemClass {
    std::array<std::int32_t, 100> words{};
    std::int32_t of(std::int32_t type_code) const;
    void reset() { words = {}; }
};
extern EbeElemClass EBE_ELEM_CLASS;

// The start-up layout table: three rows of 50 words by type code 1..50. Row
// 1 is an element's DOF count and row 3 its DOFs per node (row 1 / row 3 is
// its node count); row 2 is kept with them. The solid and tetrahedron shape
// code later overwrites this area.
struct StartupLayout {
    std::array<std::int32_t, 150> words{};
    // Row r (1..3), type code t (1..50).
    std::int32_t& at(int row, int type_code) { return words[static_cast<std::size_t>(50 * (row - 1) + type_code - 1)]; }
    std::int32_t at(int row, int type_code) const {
        return words[static_cast<std::size_t>(50 * (row - 1) + type_code - 1)];
    }
    void reset() { words = {}; }
};
extern StartupLayout STARTUP_LAYOUT;

// Fills ELEM_ID_TABLE from the type-code column, and EBE_ELEM_CLASS and
// STARTUP_LAYOUT with their fixed values (the first step of the group reader).
void init_element_tables();

} // namespace modeldb
