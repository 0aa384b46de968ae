#pragma once
// The main program of the solver thread and the model read.
#include <cstdint>
#include <string>
#include <vector>

namespace solver::driver {

// The per-material property tables (see MATERIAL_SETUP).
struct MaterialTables {
    std::int32_t n = 0;            // MAT_COUNT: max(20, highest ".MAT" item)
    std::int32_t highest_set = 0;  // highest material set found in ".MAT"
    // 40 property columns of n + 1 doubles: set m (from 1) of column c (from
    // 0) at [c (n + 1) + m - 1].
    std::vector<double> columns;
    std::vector<double> curves8;    // four eight-point curves: curve j, point p of set m at [(8j + p) n + m - 1]
    std::vector<std::int32_t> words2n;
    std::vector<double> doubles2n;
    std::vector<double> curve10;    // ten-point curve: point p of set m at [p (n + 1) + m - 1]
    std::vector<std::int32_t> set_flags;   // per set, cleared at the set-up
    std::vector<std::int32_t> second_column;
    std::vector<double> doublesn;
    std::vector<double> curve13;    // thirteen-point curve: point p of set m at [p (n + 1) + m - 1]
    double value(int column, std::int32_t set) const;
    void reset() { *this = MaterialTables{}; }
};
extern MaterialTables MATERIAL_TABLES;

// Property columns, in the order of the material set-up's rules.
enum MatColumn : int {
    MAT_E1 = 0, MAT_E2, MAT_E3, MAT_NU, MAT_SLOT4, MAT_SLOT5, MAT_G, MAT_G2, MAT_G3,
    MAT_SLOT9, MAT_SLOT10, MAT_SLOT11, MAT_SLOT12, MAT_SLOT26, MAT_SLOT27,
    MAT_EIGHT_BLOCK = 15,      // 8 columns: fields 127, 128, 435, 438, 441, 444, then two zeros
    MAT_ANGLE = 23,            // field 59, degrees to radians
    MAT_SCALARS = 24,          // 6 columns: fields 62, 405, 408, 138, 462, 465
    MAT_LAST_SCALAR = 30,      // field 474
    MAT_FOUR_POINT = 31,       // two four-point curves: fields 411..420 and 423..432, step 3
    MAT_COLUMNS = 40
};

// Sizes and fills MATERIAL_TABLES from ".MAT" (with ".WMT" hooked when it
// exists) and checks each set.
void MATERIAL_SETUP();

// Reads the model: the summary, ".MAS", ".CSY", ".EGR", the material set-up,
// ".ELE", ".RLC", ".NOD", ".DSP".
void MODEL_READ();

// The frame mode of the run from the group reader's model-type code k, its
// per-node count c and the frame option f.
std::int32_t frame_mode(std::int32_t k, std::int32_t c, std::int32_t f);

// The equation solver from SOLVER_OPTION (and the dynamic-analysis and
// integration-scheme options): sets the solver flags of SOLVER_CONTROL and
// rewrites SOLVER_OPTION to 0 when explicit dynamics asks for the iterative
// solver.
void choose_solver();

// The stress-output precision word (33/21): 1 becomes 2, anything else 1.
void set_stress_precision();

// Run-wide words of the main program.
struct MainState {
    std::int32_t frame_mode = 0;
    std::vector<std::int32_t> list760;   // 760 zeroed words
    std::vector<std::int32_t> list2001;  // 2001 words, the first 1
    std::int32_t list_count = 0;
    bool pre_analysis_called = false;
    std::int32_t curve_flag = 0;         // out flag of INIT_ELEM_TABLES in the material set-up
    void reset() { *this = MainState{}; }
};
extern MainState MAIN_STATE;

// The library the pre-analysis call loads (tests give a path).
extern std::string PRE_ANALYSIS_LIBRARY;

// The whole life of the solver thread: defaults, the model read, the solver
// choice, the pre-analysis call, the solver run (and its second pass).
void MAIN_PROGRAM();

// Installs the run control into the shell and the helpers: the stop, the run
// end after a closed console, the allocation-failure question, the record
// store's close at the end of the process.
void install_run_control();

} // namespace solver::driver
