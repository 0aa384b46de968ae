#pragma once
// The checks of a material set against the element groups that use it
// (MAT_CHECK of material_services.h runs them once the solver has installed
// them): the elastic modulus, admissible orthotropic constants, complete and
// admissible constants of the material model (fitting hyperelastic and
// viscoelastic constants to the set's test curves where they are missing),
// a stress-strain curve where the model needs one, temperature-dependent
// plasticity only on element types that carry it, and a creep law where the
// group asks for creep. The check also derives properties: the Poisson ratio
// of rubber models is raised to 0.49, the modulus of Mooney-Rivlin and Ogden
// sets and of sets with a plastic curve is replaced, and a set whose
// directional constants differ is marked orthotropic.
//
// Errors show their catalogue box, write their text and the group line to
// the printed report and end the run; warnings write the same report layout
// and go on.
#include <cstdint>

namespace solver::materials {

// Installs MAT_CHECK_SET as the check that MAT_CHECK runs (the material
// set-up does this before the model's elements are read).
void install_material_checks();

// The check of material set `set` against group `group` (0: the set alone,
// its orthotropy) with the group's element type code, material option (12
// and 13, the Tresca forms of options 1 and 2, are checked as those and kept)
// and creep option. Returns the set's elastic modulus after the check, the
// value the element reader keeps the largest of.
double MAT_CHECK_SET(std::int32_t set, std::int32_t group, std::int32_t type_code, std::int32_t& material_option,
                     std::int32_t creep_option);

// The first point of a plastic stress-strain curve (sets 1 to 20, curve type
// 2) is the yield point: EX := stress / strain and the yield stress := stress;
// a first point at zero strain ends the run.
void PLASTIC_CURVE_CHECK(std::int32_t set, std::int32_t group);

// An isotropic set with temperature curves becomes orthotropic unless in each
// of (EX, EY, EZ), (ALPX, ALPY, ALPZ) and (NUXY, NUXZ, NUYZ) either only the
// first has a curve or all three have the same curve. True when it marked
// the set.
bool TCURVE_PATTERN_CHECK(std::int32_t set);

} // namespace solver::materials
