#pragma once
// The real constants of the current element: the fetch of its real-constant
// set into CUR_GROUP (with the beam section decoded from a packed section
// code or taken from a section definition) and the checks of the constants
// for the element type.
#include <array>
#include <cstdint>

namespace solver::materials {

// Real-constant values CUR_GROUP holds.
inline constexpr int kMaxRealConstants = 152;
// Section values a section definition may hold.
inline constexpr int kMaxSectionValues = 80;

// Section data of the beam elements, written by BEAM_SECTION.
struct BeamSectionState {
    std::array<float, kMaxSectionValues> section_points{};  // the section-point table
    std::array<std::int32_t, 2> control{};                 // its control pair (switch, value count)
    std::array<float, 2> value_pair{};                      // R44, R45
    std::int32_t library_switch = 0;     // section-library switch
    std::int32_t second_switch = 0;      // second section switch
    std::int32_t library_word = 0;       // library number word (K of the packed code, negated)
    std::int32_t section_number = 0;     // N
    std::int32_t shape_kind = 0;         // S
    std::array<std::int32_t, 5> words{}; // further section words (first .. fifth)
    float preload = 0;                   // bolt bars: the preload (force) of the bolt
    float scale = 0;                     // model-wide scale of the section codes (0 read as 1)
    std::int32_t beam_option_word = 0;   // option word of the three-dimensional beam check
    void reset() { *this = BeamSectionState{}; }
};
extern BeamSectionState BEAM_SECTION_STATE;

// Fetches the constants of the current element's real-constant set into
// CUR_GROUP (nothing when the set is the one fetched last). A set outside the
// model's sets leaves no constants (count 0) rather than the previous
// element's.
void BEAM_SECTION();

// Checks the constants in CUR_GROUP for the current element type; returns
// when they pass, ends the run otherwise (the truss initial-force case only
// warns).
void RC_CHECK();

} // namespace solver::materials
