#pragma once
// Access to the per-material property tables by property slot.
//
// The element routines name a property by its slot: 1 ALPX, 2 ALPY, 3 ALPZ,
// 4 density, 5 EX, 6 EY, 7 EZ, 8 GXY, 9 GXZ, 10 GYZ, 11 NUXZ, 12 NUYZ,
// 13 NUXY, 14 yield stress, 15 tangent modulus, 16 friction angle (radians),
// 17 cohesion. Each slot's table holds one 8-byte entry per material set and
// one extra entry after the last set: the property's current temperature
// factor. The value for the current element is entry times factor.
//
// The tables themselves are the driver's MATERIAL_TABLES, whose columns are
// kept in the order of the ".MAT" property words; the slot map below ties the
// two together.
#include <cstdint>

namespace solver::materials {

enum PropSlot : int {
    SLOT_ALPX = 1, SLOT_ALPY, SLOT_ALPZ, SLOT_DENSITY, SLOT_EX, SLOT_EY, SLOT_EZ,
    SLOT_GXY, SLOT_GXZ, SLOT_GYZ, SLOT_NUXZ, SLOT_NUYZ, SLOT_NUXY, SLOT_YIELD,
    SLOT_TANGENT, SLOT_ANGLE, SLOT_COHESION,
    SLOT_COUNT = SLOT_COHESION
};

// Number of material sets the tables hold (0 before the material set-up).
std::int32_t material_set_count();

// True when the tables hold set m (1..count).
bool has_material_set(std::int32_t m);

// The entry of set m in the table of a slot (0 for a set or slot outside the
// tables; writes to such an entry go to a scratch cell).
double& prop_entry(int slot, std::int32_t m);
// The slot's temperature factor (the extra entry after the last set).
double& prop_factor(int slot);
// entry(slot, m) x factor(slot).
double prop_value(int slot, std::int32_t m);

// Further per-set constants of the material kernels (entries of set m):
double mooney_constant(int k, std::int32_t m);    // Mooney-Rivlin table, k = 1..8
double ogden_mu(int k, std::int32_t m);           // MU1..MU4
double ogden_alpha(int k, std::int32_t m);        // ALPH1..ALPH4
double visco_g(int k, std::int32_t m);            // shear weight G_k, k = 1..8
double visco_tau_g(int k, std::int32_t m);        // TAUG_k
double visco_k(int k, std::int32_t m);            // bulk weight K_k
double visco_tau_k(int k, std::int32_t m);        // TAUK_k
double wlf_reference(std::int32_t m);             // WLF reference temperature
double wlf_c1(std::int32_t m);                    // WLF C1 (VC1)
double wlf_c2(std::int32_t m);                    // WLF C2 (VC2)
double concrete_fpc(std::int32_t m);
double concrete_epsu(std::int32_t m);
double nitinol_constant(int k, std::int32_t m);   // k = 1..13
double kinematic_share(std::int32_t m);           // kinematic share of hardening of the kinematic options

// Writable cells of the per-set constants, for the material-set checks and
// the curve fits (a set outside the tables gives a scratch cell): the
// Mooney-Rivlin table (k = 1..8), the Ogden MU_k and ALPH_k (k = 1..4), the
// viscoelastic terms (curve 0 G_k, 1 TAUG_k, 2 K_k, 3 TAUK_k; k = 1..8), the
// Nitinol constants (k = 1..13) and the orthotropy flag.
double& mooney_constant_ref(int k, std::int32_t m);
double& ogden_mu_ref(int k, std::int32_t m);
double& ogden_alpha_ref(int k, std::int32_t m);
double& visco_term_ref(int curve, int k, std::int32_t m);
double& nitinol_constant_ref(int k, std::int32_t m);
std::int32_t& orthotropy_word_ref(std::int32_t m);

// Per-set words: the orthotropy flag (2 = orthotropic) and the
// temperature-dependence code (0 none; units digit: E, ALPX or NUXY curves;
// tens digit: yield or tangent curves).
std::int32_t orthotropy_word(std::int32_t m);
std::int32_t temperature_code(std::int32_t m);
// True when some material set has property curves.
bool model_has_temperature_curves();
// The ".MAT" word that holds the temperature-curve number of property id
// (1..25; 0 when the id has none).
std::int32_t curve_word_of_id(std::int32_t id);
// The slot of property id 1..25 (0 for id 15, which has a word of its own).
std::int32_t slot_of_id(std::int32_t id);

} // namespace solver::materials
