#pragma once
// The id tables of the importer: NASTRAN ids of groups, properties,
// materials, coordinate systems, load sets and the rest turned into the
// sequential numbers of the scratch database, and the placing of an element
// into an element group (.EGR) and a real-constant set (.RLC).
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "translators/nastran/importer_records.h"

namespace nastran {

// Empties every list and cache (importer start).
void reset_id_tables();

// Group of an element-type key (its value mod 100 is the library number).
std::int32_t GROUP_INDEX(std::int32_t key);
// Moves element e into the group of key (created with its library number).
void ASSIGN_GROUP(std::int32_t key, std::int32_t element, std::int32_t& group);
// Group and real-constant set of an element: group := the group of key (when
// key mod 100 is not 0), property := its set (0 when property was 0).
void ELEMENT_SETS(std::int32_t key, std::int32_t element, std::int32_t& group, std::int64_t& property);
// The same for bars whose releases and offsets enter the set key.
void ELEMENT_SETS_RELEASED(std::int32_t key, std::int32_t element, std::int32_t& group,
                           std::int64_t& property, const ReleaseKey& release);
// Group and set of a rigid body (no element record).
void ASSIGN_RIGID_SETS(std::int32_t key, std::int64_t& property, std::int32_t& group);

std::int32_t RC_SET_INDEX(std::int64_t property, std::int32_t group);
std::int32_t RC_SET_INDEX_RELEASED(std::int64_t property, std::int32_t group, const ReleaseKey& release);
// The sets made from a property (in ID_TABLES.found_sets/found_groups);
// a non-zero material becomes its number and is recorded for every set.
std::int32_t RC_SETS_OF_PROPERTY(std::int64_t property, std::int32_t& material);

std::int32_t MATERIAL_INDEX(std::int64_t id);  // 0 for id 0
std::int32_t CSYS_INDEX(std::int64_t id);      // 0 for id 0
// The number of the element coordinate system with these axes (the nine
// direction cosines), created with its record when new.
std::int32_t CSYS_INDEX_WITH_AXES(const std::array<float, 9>& axes);
std::int32_t LOAD_SET_INDEX(std::int64_t id);
std::int32_t SPC_SET_INDEX(std::int64_t id);
std::int32_t SUPERELEMENT_INDEX(std::int64_t id);
std::int32_t RBE2_INDEX(std::int64_t id);
std::int32_t RBAR_LINK_INDEX(std::int64_t element);
std::int32_t NEXT_EQUATION_NUMBER();

// Pseudo-property numbers of cards that carry their own values; the tag
// tells the card families apart.
enum ValueTag : std::int32_t { SPRING_K = 1, SPRING_K_CODE, MASS_M, MASS_M_COMPONENTS, MASS_CONM1, MASS_CONM2, MASS_LUMPED, ROD_AREA };
std::int32_t SPRING_VALUE_INDEX(ValueTag tag, std::initializer_list<float> values);
std::int32_t MASS_VALUE_INDEX(ValueTag tag, std::initializer_list<float> values);
std::int32_t ROD_AREA_INDEX(std::initializer_list<float> values);

// Component digits to release digits: digit d sets digit 7 - d.
std::int32_t RELEASE_CODE(std::int32_t components);
// The mean of the non-zero values; 0 when all are 0.
float AVERAGE_THICKNESS(std::span<const float> t);
// Data field k of the current card: 0 blank, 2 with a decimal point, 1 otherwise.
int FIELD_KIND(int k);

// The decimal digits 1 to 6 of a component code, units digit first, from
// its six lowest digits (0 and digits above 6 name no component).
int code_digits(std::int32_t code, std::array<int, 6>& digits);

}  // namespace nastran
