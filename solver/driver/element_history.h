#pragma once
// Element history records: the per-integration-point state of path-dependent
// element and material models, kept from step to step (and into a restart) in
// two direct-access files of 512-byte records:
//
//   ".NP3" general records: int32 marker (the record number at which the
//          point's record was first written, 0 = never written), int32
//          global step of the write, then n data words (n <= 126), passed
//          through HIST_BUFFER;
//   ".NP2" point states of the plasticity and creep kernels, passed as arrays
//          of 8-byte floats (layouts with HIST_ARRAYS_IO and HIST_IO2).
//
// The record-store table ".NP1" is the directory: per element the first
// record of its block. An element's block holds one record per integration
// point (point p is record base + p - 1); blocks are handed out on the first
// write from the next-record counters of HIST_POSITION.
// The directory has up to three sections of 31 elements per item:
// section 0 for ".NP2" creep states and ".NP3" records asked for with 0,
// section 1 for ".NP2" plastic states and ".NP3" records asked for with 1,
// section 2 for the ".NP3" records of the matrix, frame and vector routines.
//
// Writes happen only at iteration 0 of a step, outside the stress pass and
// in the last skyline block that holds the element; a read tells through the
// current-step flags whether the record was written in the present step.
// The current element is the element loop's (equations::ELEM_LOOP.current).
// Mode 2 writes, any other mode reads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace solver::driver {

// Next-record counters of the element history files and the section bases
// of the history directory ".NP1".
struct HistPosition {
    std::int32_t np2_next = 0, np2_base = 0;
    std::array<std::int32_t, 2> section_base{};  // B1, B2
    std::int32_t np3_next = 0, np3_base = 0;
    void reset() { *this = HistPosition{}; }
};
extern HistPosition HIST_POSITION;

// Indexes of HistBuffer::current_step.
enum HistFile : int { HIST_PLASTIC = 0, HIST_CREEP = 1, HIST_GENERAL = 2 };

struct HistBuffer {
    std::int32_t dir_item = 0, dir_field = 0;  // ".NP3" directory entry of the current element (HIST_LOCATE)
    std::int32_t LARGE_STRAIN_WORD = 0;        // 0 off, 1 large-strain plasticity, 2 Nitinol, 3 other models
    std::int32_t np2_item = 0, np2_field = 0;  // ".NP2" directory entry of the current element
    std::int32_t section1_flag = 0;            // 1 when the last HIST_LOCATE asked for section 1
    std::int32_t record_marker = 0;            // word 0 of the current ".NP3" record (0 = no record)
    std::int32_t data_length = 0;              // n, the record kind: data words of ".NP3" records, set by the caller
    std::array<std::uint32_t, 126> record_data{};  // the data words of the current ".NP3" record
    // 1 when the last read found a record written in the present step, per
    // file kind (HistFile).
    std::array<std::int32_t, 3> current_step{};
    // Switches the group start clears: a user material is active in the
    // group; its history record is in use.
    std::int32_t user_material_switch = 0, history_switch = 0;
    // Per-group and per-point working values of the element and material
    // routines carried in the same record.
    std::int32_t user_axes = 0;           // 1 for user material models (set by the group start)
    std::int32_t point_data = 0;          // 1: a user material asks for point data
    std::array<double, 9> def_grad{};     // deformation-gradient work matrix (3 x 3 by columns)
    std::int32_t def_grad_build = 0;      // build flag of the deformation-gradient matrix
    std::array<float, 12> group_triad{};  // triad of the group's system at the element centre (column layout)
    std::array<double, 9> material_rotation{};
    std::array<double, 5> user_point{};   // r, s, t and x, y, z of the point for user materials (first five)
    std::array<double, 3> user_xyz{};
    // Shells: 1 while an orthotropic user material (model 102) is the
    // group's material; the fibre axes it reads (3 x 3 by columns, the
    // columns (c, s, 0), (-s, c, 0), (0, 0, 1)) and the 6 x 6 rotation of
    // its layer vectors.
    std::int32_t orthotropic_user = 0;
    std::array<double, 9> user_fibre_axes{};
    std::array<double, 36> user_layer_rotation{};
    // The stress change the temperature change of the coming interval causes
    // at a user plasticity point at fixed strain (one value per stress
    // component), and its flag (1 when set): left by the point's update in
    // the pass before the first iteration of a step, for the element's
    // internal forces of that pass.
    std::array<double, 6> user_thermal_term{};
    std::int32_t user_thermal_flag = 0;
    void reset() { *this = HistBuffer{}; }
};
extern HistBuffer HIST_BUFFER;

// Data word k (from 1) of the current ".NP3" record, and 8-byte values held
// in words 2j - 1 and 2j (j from 1).
std::uint32_t& hist_word(std::int32_t k);
double hist_double(std::int32_t j);
void set_hist_double(std::int32_t j, double value);

// Reads and writes of the history files are gathered into transfers of
// many records; what has been read is kept in memory (up to 32 MiB) and
// written through, so that the passes of a run read the files once.
// HIST_WRITES_FLUSH writes out the records written and not yet in the files
// (a failed write ends the run): at the end of an element pass and before
// the files are closed. HIST_WRITES_FLUSH_QUIETLY does the same without
// ending the run, for a pass left by a fault. HIST_TRANSFERS_FORGET forgets
// what is held, without writing: when the files are opened anew or closed.
void HIST_WRITES_FLUSH();
void HIST_WRITES_FLUSH_QUIETLY() noexcept;
void HIST_TRANSFERS_FORGET();

// The directory entries read are kept until this file changes them, the end
// of an element pass or this call, which a routine that writes the
// directory's table itself makes first.
void HIST_DIRECTORY_FORGET();

// Locates the current element's ".NP3" entry in directory section 0, 1 or 2.
void HIST_LOCATE(std::int32_t section);

// Reads or writes the ".NP3" record of integration point `point` of the
// current element (`points`: the element's point count, used when its block
// is reserved); HIST_BUFFER.data_length must be set first.
void HIST_IO(std::int32_t point, std::int32_t points, std::int32_t mode);

// The ".NP2" creep record (section 0): int32 state word, then the arrays A,
// D, B, C (n <= 15 values each), S1, S2 (8-byte floats) and the int32 global
// step. A read of an element without a block gives zero arrays, S1 = S2 = 0
// and state 1.
void HIST_ARRAYS_IO(std::int32_t point, std::int32_t points, std::span<double> A, std::span<double> B,
                    std::span<double> C, std::span<double> D, double& S1, double& S2, std::int32_t& state,
                    std::int32_t n, std::int32_t mode);

// The ".NP2" plastic record (section 1): arrays B and A (n values), S1, S2,
// array C (n values, kinematic hardening only), array D (m values), then the
// int32 global step and the int32 state word. A read of a point without a
// stored state gives zero arrays, S1 = S1init, S2 = 0 and state 1.
void HIST_IO2(std::int32_t point, std::int32_t points, std::span<double> A, std::span<double> B, std::span<double> C,
              std::span<double> D, double& S1, double& S2, double S1init, std::int32_t& state, std::int32_t mode,
              std::int32_t n, std::int32_t m);

// ".NP3" section 2, 112 words: M (48 values), U and V (4 values each). A read
// changes the arrays only when the record was written in the present step.
void HIST_MATRIX_IO(std::span<double> M, std::span<double> U, std::span<double> V, std::int32_t point,
                    std::int32_t points, std::int32_t mode);

// Reads data words 1..n of the ".NP3" record of integration point `point` of
// `element` in directory section `section` into data, as HIST_LOCATE and
// HIST_IO would read them for that element, but without touching the
// current element's state (HIST_BUFFER, the located base): for reading an
// element ahead of the loop. Returns the record's marker (0: no record, and
// zero words).
std::int32_t HIST_PEEK(std::int32_t element, std::int32_t section, std::int32_t point, std::int32_t n,
                       std::span<std::uint32_t> data);

// ".NP3" section 2, 18 words: a 3 x 3 frame (values 1, 5 and 9 the
// diagonal). A read without a stored record gives the identity.
void HIST_FRAME_IO(std::span<double, 9> F, std::int32_t point, std::int32_t points, std::int32_t mode);

// ".NP3" section 2, 14 words: the first k internal parameters of the mixed
// formulation's kernel state (materials::MATL_KERNEL_STATE, k <= 7).
void HIST_VECTOR_IO(std::int32_t point, std::int32_t points, std::int32_t mode);

// Test hooks: the most windows of 128 records the reads of the history files
// keep (0: the default, which every new run restores), and how many are held.
namespace testing {
void set_history_window_limit(std::size_t windows);
std::size_t history_windows_held();
} // namespace testing

} // namespace solver::driver
