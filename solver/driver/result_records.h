#pragma once
// Element result records: the writers that append one record per element to
// the result buffer of the stress pass (RESULT_FILE_STATE, stress_file.h).
//
// A record is a run of 4-byte words. Every value is stored as a 4-byte float
// (integers converted, 8-byte floats rounded) except the state codes, whose
// 4-byte pattern is copied unchanged. Words a writer does not fill stay 0.
// Header, words counted from 0: element number; record length L; the
// element-library number of the current group (37 with no group current);
// count 1; word 4 (0, shells: the caller's value); word 5 (1, layered shells:
// the layer count); word 6 (material code or kind). Values start at word 7.
//
// Six-word stress and strain groups hold xx, yy, zz, xy, xz, yz. The strain
// blocks of options 1 to 5 (total, thermal, creep, plastic strains, and a
// block of principal values) are filled only while the element's
// strain-print word of the option is set (elements::MAT_POINT_PROPS); the
// record length does not depend on them.
//
// Array layouts are given with each writer; arrays shorter than the layout
// read as zeros beyond their end.
#include <cstdint>
#include <span>

namespace solver::driver {

// Truss (kind 1) or spring (kind 2), L = 16. Truss: word 7 the axial force
// `first`, word 9 1.0 for a plastic element (plastic_flag non-zero), word 10
// the stress `ratio`, words 12-15 the four strains. Spring: words 7, 8 `first`
// and `second`, words 9, 10 the pair.
void RES_REC_TRUSS(std::int32_t count1, std::int32_t material, std::int32_t plastic_flag, double first, double second,
                   std::span<const double> pair, double ratio, std::span<const double> strains, std::int32_t kind);

// 2-D continuum (TRIANG, PLANE2D), n nodes, L = 45 + 9n. Tables have 9 rows:
// nodes 1..8 and row 9 the centre. states: 9 floats; stress: 9 x 4 by
// columns (component c of row r at [(c - 1) 9 + r - 1]) in the element's
// component order; centre_stress: 4; equivalent: 9; the four centre strain
// vectors: 4 each; principal: 4 (three principal strains and the energy
// density). The four components become six through the group's orientation
// matrices (elements::ORIENT_2D).
void RES_REC_2D(std::int32_t node_count, std::int32_t material, std::span<const float> states,
                std::span<const double> stress, std::span<const double> centre_stress,
                std::span<const double> equivalent, std::span<const double> centre_total,
                std::span<const double> centre_thermal, std::span<const double> centre_creep,
                std::span<const double> centre_plastic, std::span<const double> centre_principal);

// 3-D continuum (TETRA, SOLID), n nodes, L = 45 + 9n. Tables have 21 rows:
// nodes 1..20 and row 21 the centre. states: 21 state codes (4-byte patterns
// copied raw); nodal_stress: 21 x 6 by columns in the order xx, yy, zz, xy,
// yz, xz; centre_stress: 6 in that order; equivalent: 21; the four centre
// strain vectors: 6 each in that order; centre_principal: 4. Components 5
// and 6 are stored swapped (xz before yz).
void RES_REC_3D(std::int32_t node_count, std::int32_t material_code, std::span<const float> states,
                std::span<const double> nodal_stress, std::span<const double> centre_stress,
                std::span<const double> equivalent, std::span<const double> centre_total,
                std::span<const double> centre_thermal, std::span<const double> centre_creep,
                std::span<const double> centre_plastic, std::span<const double> centre_principal);

// Beam (kind 2, 10 words per point block) or pipe (kind 1, 36), c nodes,
// L = 7 + c (7 + w). Per node i: its six results node_results[6(i-1)..],
// the point code point_codes[i-1], the w - 2 point results
// point_results[(i-1)(w-2)..] and the raw state code state_codes[i-1].
// point_count is the number of point blocks per node (1).
void RES_REC_BEAM(std::int32_t node_count, std::int32_t material, std::span<const double> node_results,
                  std::int32_t point_count, std::span<const std::int32_t> point_codes,
                  std::span<const double> point_results, std::span<const std::int32_t> state_codes,
                  std::int32_t kind);

// Homogeneous shell, n nodes, L = 90 + 16n; word 4 = `word4`, word 6 =
// `material`. values: the eight element values. strains: per surface s (0
// first, 1 second) 24 values at [24 s]: options 1-4 five components each
// (xx, yy, xy, xz, yz) at [24 s + 5 (o - 1)], option 5 four values at
// [24 s + 20]. Five components go to the places xx, yy, xy, xz, yz of a
// six-word group, zz stays 0. status (word 75) and node_states (the second
// word of each node block, n of them) are the shell's 4-byte float status
// words, copied bit for bit (a status 1.0 reads back as the float 1.0).
// surface_stress: 2 x 5 (five per surface); surface_scalar: 2.
// five_components: non-zero when the node stresses have five components (zz
// left 0). node_stress: per node k and surface s six values at
// [12 (k - 1) + 6 s] (five used with five_components); node_scalar: 2 per
// node.
void RES_REC_SHELL(std::int32_t node_count, float status, double word4, std::int32_t material,
                   std::span<const double> values, std::span<const double> strains,
                   std::span<const double> surface_stress, std::span<const double> surface_scalar,
                   std::int32_t five_components, std::span<const float> node_states,
                   std::span<const double> node_stress, std::span<const double> node_scalar);

// Layered shell, m layers, n nodes, layer block o = 79 + 18n, L = 15 + m o.
// values: eight element values. Per layer j (from 0): layer_states[j] (the
// layer's 4-byte integer state code, copied raw: the failure code 0, 1 or 2
// of a Tsai-Wu laminate);
// layer_strains: 26 values at [26 j]: per surface s at [26 j + 13 s] option
// 1 five components, option 2 five components, option 5 three values;
// layer_stress: 10 at [10 j] (five per surface); layer_scalar: 2 at [2 j];
// interface: 4 at [4 j] (words 60, 61, 77, 78 of the block, layers after the
// first). Per layer j and node k (from 0), at index jn + k: node_states (raw);
// node_stress 12 values at 12 (jn + k) (six per surface, five used with
// five_components); node_scalar 2 at 2 (jn + k); node_interface 2 at
// 2 (jn + k) (layers after the first). printed_layer is not stored.
void RES_REC_LAYER(std::int32_t layer_count, std::int32_t printed_layer, std::int32_t node_count,
                   std::span<const double> values, double word4, std::int32_t material,
                   std::span<const std::int32_t> layer_states, std::span<const double> layer_strains,
                   std::span<const double> layer_stress, std::span<const double> layer_scalar,
                   std::span<const double> interface, std::int32_t five_components,
                   std::span<const std::int32_t> node_states, std::span<const double> node_stress,
                   std::span<const double> node_scalar, std::span<const double> node_interface);

// Gap, L = 15; the gap becomes the current element first. With flag >= 1:
// word 7 |force1|, words 8-10 direction1 times the sign of force1, word 11
// |force2|, words 12-14 direction2 times the sign of force2 (-1 for a
// negative force, else +1); otherwise only the header.
void RES_REC_GAP(std::int32_t element, std::int32_t word3, std::int32_t word6, std::int32_t flag, double force1,
                 double force2, std::span<const float> direction1, std::span<const float> direction2);

} // namespace solver::driver
