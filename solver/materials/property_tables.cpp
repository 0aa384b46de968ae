/*
 * Maps property slots, term numbers and material set numbers to cells of the driver's flat
 * material tables. Readers return 0 for an index outside the tables, while the functions that
 * return references hand out a shared scratch cell, so callers need no checks of their own. Slot
 * properties go through kColumn and column_cell, and prop_value multiplies an entry by the factor
 * kept in the row after the last set. The other constants are returned as stored, without a
 * factor. Set numbers start at 1 and rows at 0.
 */
#include "solver/materials/property_tables.h"

#include <array>

#include "solver/driver/main_program.h"
#include "solver/driver/work_arrays.h"

namespace solver::materials {

namespace {

using driver::MATERIAL_TABLES;

// Column of the driver's table for each slot (index = slot). The ".MAT"
// property words are EX, EY, EZ, NUXY, NUYZ, NUXZ, GXY, GYZ, GXZ, ALPX, ALPY,
// ALPZ, density, ... (slot k of the record at word 3k + 2); the driver keeps
// GXZ (record slot 8) as its second and GYZ (record slot 7) as its third
// shear modulus.
constexpr std::array<int, SLOT_COUNT + 1> kColumn = {
    -1,
    driver::MAT_SLOT9,   // ALPX
    driver::MAT_SLOT10,  // ALPY
    driver::MAT_SLOT11,  // ALPZ
    driver::MAT_SLOT12,  // density
    driver::MAT_E1,      // EX
    driver::MAT_E2,      // EY
    driver::MAT_E3,      // EZ
    driver::MAT_G,       // GXY
    driver::MAT_G2,      // GXZ
    driver::MAT_G3,      // GYZ
    driver::MAT_SLOT5,   // NUXZ
    driver::MAT_SLOT4,   // NUYZ
    driver::MAT_NU,      // NUXY
    driver::MAT_SLOT26,  // yield stress
    driver::MAT_SLOT27,  // tangent modulus
    driver::MAT_ANGLE,   // friction angle
    driver::MAT_SCALARS, // cohesion
};

// One cell serves all invalid references and is cleared whenever another is handed out. A
// reference obtained for an invalid index therefore must not be kept or used to hold a value.
double scratch = 0;
std::int32_t scratch_word = 0;

double& column_cell(int column, std::int32_t row) {
    auto& t = MATERIAL_TABLES;
    // Each column takes n + 1 cells, the last being the factor. With n = 3, column 2 and row 1 lie
    // at index 2 x 4 + 1 = 9. The size test also covers tables that have not been allocated yet.
    const std::size_t n1 = static_cast<std::size_t>(t.n) + 1;
    if (column < 0 || column >= driver::MAT_COLUMNS || row < 0 || row > t.n || t.columns.size() < n1 * driver::MAT_COLUMNS) {
        scratch = 0;
        return scratch;
    }
    return t.columns[static_cast<std::size_t>(column) * n1 + static_cast<std::size_t>(row)];
}

double column_value(int column, std::int32_t m) {
    if (!has_material_set(m)) return 0;
    return column_cell(column, m - 1);
}

// These tables have no factor row, so the stride is n and not n + 1. Each curve takes eight blocks
// of n cells: with n = 3, curve 1, k = 2 and m = 3 the index is (8 + 1) x 3 + 2 = 29.
double curve8(int curve, int k, std::int32_t m) {
    auto& t = MATERIAL_TABLES;
    if (!has_material_set(m) || k < 1 || k > 8) return 0;
    const std::size_t i = static_cast<std::size_t>(8 * curve + k - 1) * static_cast<std::size_t>(t.n) +
                          static_cast<std::size_t>(m - 1);
    return i < t.curves8.size() ? t.curves8[i] : 0.0;
}

} // namespace

std::int32_t material_set_count() { return MATERIAL_TABLES.n; }

bool has_material_set(std::int32_t m) { return m >= 1 && m <= MATERIAL_TABLES.n; }

double& prop_entry(int slot, std::int32_t m) {
    if (slot < 1 || slot > SLOT_COUNT || !has_material_set(m)) {
        scratch = 0;
        return scratch;
    }
    return column_cell(kColumn[static_cast<std::size_t>(slot)], m - 1);
}

double& prop_factor(int slot) {
    if (slot < 1 || slot > SLOT_COUNT) {
        scratch = 0;
        return scratch;
    }
    // Row n, one past the last set, holds the factor. It is shared by all sets, so writing it
    // changes prop_value of this slot for each of them.
    return column_cell(kColumn[static_cast<std::size_t>(slot)], MATERIAL_TABLES.n);
}

double prop_value(int slot, std::int32_t m) {
    if (slot < 1 || slot > SLOT_COUNT || !has_material_set(m)) return 0;
    // An entry of 200 with a factor of 0.9 gives 180. A factor left at zero makes the property
    // zero for every set.
    return prop_entry(slot, m) * prop_factor(slot);
}

double mooney_constant(int k, std::int32_t m) {
    return k >= 1 && k <= 8 ? column_value(driver::MAT_EIGHT_BLOCK + k - 1, m) : 0.0;
}
double ogden_mu(int k, std::int32_t m) { return k >= 1 && k <= 4 ? column_value(driver::MAT_FOUR_POINT + k - 1, m) : 0.0; }
// The four alpha columns follow directly after the four mu columns, hence the offset of 4.
double ogden_alpha(int k, std::int32_t m) {
    return k >= 1 && k <= 4 ? column_value(driver::MAT_FOUR_POINT + 4 + k - 1, m) : 0.0;
}
double visco_g(int k, std::int32_t m) { return curve8(0, k, m); }
double visco_tau_g(int k, std::int32_t m) { return curve8(1, k, m); }
double visco_k(int k, std::int32_t m) { return curve8(2, k, m); }
double visco_tau_k(int k, std::int32_t m) { return curve8(3, k, m); }
// ".MAT" words 138, 405 and 408.
double wlf_reference(std::int32_t m) { return column_value(driver::MAT_SCALARS + 3, m); }
// The first scalar column is the cohesion slot in kColumn, so the constants read here start at
// offset 1.
double wlf_c1(std::int32_t m) { return column_value(driver::MAT_SCALARS + 1, m); }
double wlf_c2(std::int32_t m) { return column_value(driver::MAT_SCALARS + 2, m); }
// ".MAT" words 462 and 465.
double concrete_fpc(std::int32_t m) { return column_value(driver::MAT_SCALARS + 4, m); }
double concrete_epsu(std::int32_t m) { return column_value(driver::MAT_SCALARS + 5, m); }
double nitinol_constant(int k, std::int32_t m) {
    auto& t = MATERIAL_TABLES;
    if (!has_material_set(m) || k < 1 || k > 13) return 0;
    // Unlike curve8, this table has a stride of n + 1: with n = 3, k = 2 and m = 3 the index is 4
    // + 2 = 6.
    const std::size_t i = static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(t.n + 1) + static_cast<std::size_t>(m - 1);
    return i < t.curve13.size() ? t.curve13[i] : 0.0;
}
// ".MAT" word 474 (a negative value is read as 1 by the material set-up).
double kinematic_share(std::int32_t m) { return column_value(driver::MAT_LAST_SCALAR, m); }

double& mooney_constant_ref(int k, std::int32_t m) {
    // The assignment yields the scratch cell itself, so this clears it and returns a reference to
    // it in one step.
    if (k < 1 || k > 8 || !has_material_set(m)) return scratch = 0;
    return column_cell(driver::MAT_EIGHT_BLOCK + k - 1, m - 1);
}
double& ogden_mu_ref(int k, std::int32_t m) {
    if (k < 1 || k > 4 || !has_material_set(m)) return scratch = 0;
    return column_cell(driver::MAT_FOUR_POINT + k - 1, m - 1);
}
double& ogden_alpha_ref(int k, std::int32_t m) {
    if (k < 1 || k > 4 || !has_material_set(m)) return scratch = 0;
    return column_cell(driver::MAT_FOUR_POINT + 4 + k - 1, m - 1);
}
double& visco_term_ref(int curve, int k, std::int32_t m) {
    auto& t = MATERIAL_TABLES;
    if (curve < 0 || curve > 3 || k < 1 || k > 8 || !has_material_set(m)) return scratch = 0;
    // Must use the same index formula as curve8, or values written here would not be the ones the
    // visco readers return.
    const std::size_t i = static_cast<std::size_t>(8 * curve + k - 1) * static_cast<std::size_t>(t.n) +
                          static_cast<std::size_t>(m - 1);
    return i < t.curves8.size() ? t.curves8[i] : (scratch = 0);
}
double& nitinol_constant_ref(int k, std::int32_t m) {
    auto& t = MATERIAL_TABLES;
    if (!has_material_set(m) || k < 1 || k > 13) return scratch = 0;
    const std::size_t i = static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(t.n + 1) + static_cast<std::size_t>(m - 1);
    return i < t.curve13.size() ? t.curve13[i] : (scratch = 0);
}
std::int32_t& orthotropy_word_ref(std::int32_t m) {
    auto& flags = MATERIAL_TABLES.set_flags;
    // The bound is the size of the flag table itself and not the set count. A separate integer
    // scratch cell is needed because the reference is to a 32-bit word.
    if (m < 1 || static_cast<std::size_t>(m) > flags.size()) return scratch_word = 0;
    return flags[static_cast<std::size_t>(m - 1)];
}

std::int32_t orthotropy_word(std::int32_t m) {
    const auto& flags = MATERIAL_TABLES.set_flags;
    if (m < 1 || static_cast<std::size_t>(m) > flags.size()) return 0;
    return flags[static_cast<std::size_t>(m - 1)];
}

std::int32_t temperature_code(std::int32_t m) {
    const auto& flags = driver::ELEM_PROP_TABLES.MATSET_CURVE_FLAGS;
    if (m < 1 || static_cast<std::size_t>(m) > flags.size()) return 0;
    return flags[static_cast<std::size_t>(m - 1)];
}

bool model_has_temperature_curves() { return driver::MAIN_STATE.curve_flag != 0; }

std::int32_t curve_word_of_id(std::int32_t id) {
    if (id < 1 || id > 25) return 0;
    const std::int32_t code = driver::ELEM_PROP_TABLES.codes[static_cast<std::size_t>(id - 1)];
    // The stored code is one less than the word number, so a code of 41 means word 42. Zero or a
    // negative code means that the id has no curve.
    return code > 0 ? code + 1 : 0;
}

std::int32_t slot_of_id(std::int32_t id) {
    // Ids 1 to 16 use slots 5, 1, 13, 14, 15, 6, 7, 11, 12, 2, 3, 8, 9, 10,
    // (its own word), 4; ids 17 to 25 slot id - 1.
    static constexpr std::array<std::int32_t, 16> slots = {5, 1, 13, 14, 15, 6, 7, 11, 12, 2, 3, 8, 9, 10, 0, 4};
    if (id >= 1 && id <= 16) return slots[static_cast<std::size_t>(id - 1)];
    // Ids 17 and 18 give the last two slots, 16 and 17. Higher ids give numbers above SLOT_COUNT,
    // for which prop_value returns 0.
    if (id >= 17 && id <= 25) return id - 1;
    return 0;
}

} // namespace solver::materials
