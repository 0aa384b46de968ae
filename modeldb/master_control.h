#pragma once
// The master control file ".MAS" and the analysis options read from it.
//
// ".MAS" is a record-store file of the model database (items 1 to 70, more
// than 16 fields per item). Words of an item are counted from 0; word 0 holds
// the item number. (i/w) below names item i, word w.
//
// READ_MAS copies the options into ANALYSIS_CONTROL once at the start of a
// run; MAS_PUT_WORDS writes status words back during and at the end of the
// run. Both reach an item's data record through the file's index.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace modeldb {

// The analysis options of the run, field by field in the order of the
// options table; the comment of each gives its (item/word) source. Integers
// and "words" are 4-byte values copied unchanged; floats stay 4-byte floats;
// the three doubles are widened from 4-byte floats.
struct AnalysisControl {
    double penalty_factor = 0;          // (7/66) constraint-element penalty factor
    double penalty_tolerance = 0;       // (7/67)
    double soft_spring_stiffness = 0;   // (7/54) when (7/53) = 1, else 0
    std::array<std::int32_t, 2> startup_words{};  // (3/11), (3/31): face-pressure base inputs w, f
    std::int32_t quiet_end = 0;         // (3/33) 1: no message box at a stop or the end
    std::int32_t nodal_output_word = 0; // (3/36)
    std::int32_t word_3_42 = 0;         // (3/42) copied, not read by the solver
    std::int32_t model_origin = 0;      // (3/48) 2..6
    std::array<std::int32_t, 5> constraint_counts{};  // (4/6), (4/7), (4/21), (4/22), (4/23)
    std::int32_t frame_option = 0;      // (4/35) above 0: moving reference frame
    std::array<std::int32_t, 9> restart_temperature_words{};  // (5/8), (5/9), (5/10), (5/13), (5/16)..(5/20)
    // (5/32), (5/33), (5/34), (5/36), (5/38), (5/39), (5/40), (5/41), (5/45), (5/46);
    // the last two are 0 unless SOLUTION_CONTROL_MODE is 2.
    std::array<std::int32_t, 10> restart_words{};
    std::int32_t arc_length_word = 0;   // (5/48), 0 unless SOLUTION_CONTROL_MODE is 2
    std::int32_t rayleigh_switch = 0;   // (5/51)
    std::int32_t automatic_stepping = 0;  // (5/54) non-zero: automatic step control
    std::array<std::int32_t, 2> print_velocity_acceleration{};  // (5/65), (5/66)
    std::int32_t restart_word_5_69 = 0;  // (5/69)
    std::int32_t convergence_word = 0;  // (5/73)
    std::array<std::int32_t, 4> restart_words_2{};  // (5/75), (5/76), (5/77), (5/79)
    float end_time = 0;                 // (5/12)
    std::array<float, 4> restart_values{};  // (5/21), (5/22), (5/31), (5/35)
    std::array<float, 3> arc_length_values{};  // (5/43), (5/44), (5/49), 0 unless mode 2
    std::array<float, 2> rayleigh_coefficients{};  // (5/52) alpha (mass), (5/53) beta (stiffness)
    std::array<float, 2> step_size_limits{};  // (5/55) smallest, (5/56) largest step
    float input_increment = 0;          // (5/61)
    float restart_value = 0;            // (5/70)
    float reference_value = 0;          // (5/71) reference temperature and load scale
    float arc_length_value = 0;         // (5/47), 0 unless mode 2
    std::int32_t dynamic_analysis = 0;  // (7/21)
    std::int32_t reform_interval = 0;   // (7/22)
    std::int32_t equilibrium_interval = 0;  // (7/23)
    std::int32_t iteration_limit = 0;   // (7/24)
    std::int32_t integration_scheme = 0;  // (7/25) 0 Newmark, 1 Wilson-theta, 2 central difference
    std::int32_t ITERATION_METHOD = 0;  // (7/32) 1 kept, 2 reformed, 3 BFGS
    std::int32_t line_search = 0;       // (7/34)
    std::int32_t surface_contact_formulation = 0;  // (4/36)
    std::int32_t STIFF_SAVE_OPT = 0;    // (7/38) mass option
    std::int32_t restart_mode = 0;      // (7/39)
    std::array<std::int32_t, 2> words_7_42_43{};  // (7/42), (7/43)
    std::int32_t restart_step = 0;      // (7/46)
    std::array<std::int32_t, 2> restart_status_words{};  // (7/47), (7/74)
    std::int32_t restart_counter = 0;   // (7/48)
    std::int32_t rotation_load = 0;     // (7/49)
    std::int32_t gravity = 0;           // (7/50)
    std::int32_t temperature_load = 0;  // (7/51)
    std::int32_t load_option = 0;       // (7/52)
    std::int32_t soft_spring_switch = 0;  // (7/53)
    // (7/56)..(7/61); the last five are 0 unless (7/56) is non-zero, and the
    // last is 1 when the model-origin code is 6.
    std::array<std::int32_t, 6> strain_output{};
    std::int32_t SOLUTION_CONTROL_MODE = 0;  // (7/62) 0 force, 1 displacement, 2 arc length
    std::int32_t step_adjustment_limit = 0;  // (7/65)
    std::array<std::int32_t, 4> step_words{};  // (7/69), (7/70), (7/71), (7/72)
    std::int32_t two_pass_mode = 0;     // (7/73)
    std::array<float, 2> dynamic_parameters{};  // (7/26) theta or gamma, (7/27) beta
    float last_converged_time = 0;      // (7/30)
    std::array<float, 2> floats_7_35_55{};  // (7/35), (7/55)
    std::array<float, 2> floats_7_64_68{};  // (7/64), (7/68)
    std::array<std::int32_t, 20> output_options{};  // (8/1)..(8/20)
    std::array<std::int32_t, 20> output_ranges{};   // (8/41)..(8/60), ten (first, last) pairs
    std::array<std::int32_t, 51> output_nodes{};    // (9/1) count, (9/2).. node numbers
    std::array<std::int32_t, 16> output_step_ranges{};  // (9/61) count, five (first, last, step)
    std::int32_t arc_13_5 = 0;          // (13/5)
    std::int32_t arc_13_56 = 0;         // (13/56) word
    std::int32_t arc_13_63 = 0;         // (13/63)
    std::int32_t arc_13_70 = 0;         // (13/70)
    float arc_13_61 = 0;                // (13/61)
    float arc_13_62 = 0;                // (13/62)
    std::int32_t constraint_node_count = 0;  // (15/5)
    std::array<float, 2> floats_15_1_2{};  // (15/1), (15/2)
    std::int32_t word_19_5 = 0;         // (19/5)
    std::array<std::int32_t, 2> words_29_1_5{};  // (29/1), (29/5)
    std::int32_t word_30_4 = 0;         // (30/4)
    std::int32_t SOLVER_OPTION = 0;     // (30/40) 0 sparse direct, 2 iterative, other skyline
    std::array<std::int32_t, 2> words_31_70_72{};  // (31/70), (31/72)
    std::array<std::int32_t, 2> words_33_20_21{};  // (33/20), (33/21)

    void reset() { *this = AnalysisControl{}; }
};
extern AnalysisControl ANALYSIS_CONTROL;

// How a source word reaches its field.
enum class SourceKind : std::uint8_t {
    integer,  // 4-byte integer, copied
    real,     // 4-byte float, copied
    word,     // 4-byte value copied unchanged
    widened,  // 4-byte float widened to the 8-byte field
};

// One field (or one element of an array field) of ANALYSIS_CONTROL and the
// .MAS word it comes from.
struct ControlSource {
    std::int16_t item;
    std::int16_t word;
    SourceKind kind;
    std::uint16_t offset;  // byte offset of the field in AnalysisControl
    const char* name;      // field name; array elements share it
};

// The sources of every field, in field order.
std::span<const ControlSource> analysis_control_sources();

// The items READ_MAS reads, in the order it reads them, and the words of an
// item it reads (0 .. kMasWordsRead - 1).
inline constexpr std::array<std::int32_t, 13> kMasItemsRead{3, 4, 5, 7, 8, 9, 13, 15, 19, 29, 30, 31, 33};
inline constexpr std::int32_t kMasWordsRead = 80;

// Fills `control` from ".MAS". Returns 1; returns 0 and leaves the record as
// it was when the file cannot be opened or holds no item. An item the file
// lacks reads as zeros. Afterwards the file is closed (also when
// MAS_PUT_WORDS had left it open).
std::int32_t READ_MAS(AnalysisControl& control = ANALYSIS_CONTROL);

// Writes `count` 4-byte words from `values` into item `item` (from 1)
// starting at word `word` (from 0). Returns 1 when written; 0 when the file
// cannot be opened, the item is absent, or the words would run past the
// item's record (nothing written; the last case is reported). The file stays
// open between calls; close = 1 closes it after the call.
std::int32_t MAS_PUT_WORDS(const std::int32_t& item, const std::int32_t& word, const std::int32_t& count,
                           const void* values, const std::int32_t& close);

// Reads `count` words of item `item` from word `word` into `values` through
// the index, for the start-up and end-of-run readers of single words. Returns
// 1; 0 (values zeroed) when the file cannot be opened, the item is absent or
// the words lie past the item's record. Shares the open file with
// MAS_PUT_WORDS; close = 1 closes it afterwards.
std::int32_t MAS_GET_WORDS(const std::int32_t& item, const std::int32_t& word, const std::int32_t& count,
                           void* values, const std::int32_t& close);

// Closes ".MAS" if MAS_PUT_WORDS or MAS_GET_WORDS left it open (end of run, tests).
void MAS_CLOSE();

} // namespace modeldb
