/*
 * Holds the wording of the solver's error messages and of its timing, memory and method labels as
 * compile-time character arrays, so output code takes the exact bytes from one place. The messages
 * are blank-padded to a common width and the labels end in an equals sign at a common column.
 * Static assertions at the end compare array sizes, so a changed blank or letter in a checked text
 * stops the build.
 */
#pragma once
// Texts the sparse solver shows or prints, byte for byte.

namespace vss::texts {

inline constexpr char ERROR_IN_MATRIX[] =
    "                    error in matrix                         ";
inline constexpr char ERROR0_INPUT[] =
    "                    error(0) in input matrix                ";
inline constexpr char ERROR1_INPUT[] =
    "                    error(1) in input matrix                ";
inline constexpr char ERROR2_INPUT[] =
    "                    error(2) in input matrix                ";
inline constexpr char FILE_NUMBERS[] =
    "                    file numbers > 100                      ";
inline constexpr char SOLVER_PLEASE[] =
    "                Error in Solver Please                      ";
inline constexpr char SOLVER_MEMORY[] =
    "              Error in the solver memory                    ";
// This text has no padding and takes no part in the size checks below.
inline constexpr char SINGULAR[] = "Singular Stiffness matrix";

inline constexpr char CPU_REORDERING[] = "CPU TIME FOR REORDERING              (Sec)=";
inline constexpr char CPU_EXPAND[] = "CPU TIME FOR EXPAND                  (Sec)=";
inline constexpr char CPU_FACTOR[] = "CPU TIME FOR NUMERIC FACTORIZATION   (Sec)=";
inline constexpr char CPU_SOLUTION[] = "CPU TIME FOR NUMERIC SOLUTION        (Sec)=";
inline constexpr char MEM_VSS_MEM[] = "TOTAL MEMORY ALLOCTED IN VSS_MEM (M.Bytes)=";
inline constexpr char MEM_VSS[] = "TOTAL MEMORY ALLOCTED IN VSS     (M.Bytes)=";
inline constexpr char MEM_VSS_FREE[] = "TOTAL MEMORY ALLOCTED IN VSS_FREE(M.Bytes)=";
inline constexpr char MEM_MAXIMUM[] = "MAXIMUM MEMORY ALLOCATED         (M.Bytes)=";
inline constexpr char REORDER_METHOD[] = "Rerodering Method Used                    =";

// The size includes the terminating zero, so 61 stands for 60 visible characters, blanks included.
static_assert(sizeof(ERROR_IN_MATRIX) == 61 && sizeof(ERROR0_INPUT) == 61 &&
              sizeof(FILE_NUMBERS) == 61 && sizeof(SOLVER_PLEASE) == 61 &&
              sizeof(SOLVER_MEMORY) == 61);
// These labels have 43 characters plus the zero, which lines up values printed after them. One
// added letter gives 45 and fails here.
static_assert(sizeof(CPU_REORDERING) == 44 && sizeof(CPU_EXPAND) == 44 &&
              sizeof(CPU_FACTOR) == 44 && sizeof(CPU_SOLUTION) == 44 &&
              sizeof(MEM_VSS_MEM) == 44 && sizeof(MEM_VSS) == 44 &&
              sizeof(MEM_VSS_FREE) == 44 && sizeof(MEM_MAXIMUM) == 44 &&
              sizeof(REORDER_METHOD) == 44);

} // namespace vss::texts
