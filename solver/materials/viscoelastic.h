#pragma once
// Linear viscoelastic points (generalized Maxwell model): separate Prony
// series of the shear and the bulk response, a WLF shift of the time scale,
// and the hereditary integrals advanced exactly for a strain that varies
// linearly over each increment.
//
// The constants are those of VISCO_CONST_WORK (MAT_PROPS_LOAD). The history
// of the point is in the current ".NP3" record of HIST_BUFFER (8-byte values
// from word pair 1): the strain of the last update, the shear histories q_i
// (n values each, tensor shears), the bulk histories qK_j and the effective
// viscous strain. The caller reads the record before the call and writes it
// after; the kernel advances the history unless the record was written in
// the present step already.
#include <cstdint>
#include <span>

namespace solver::materials {

// 3-D points (n = 6: 11, 22, 33, 12, 23, 13) and plane-strain or
// axisymmetric points (n = 4: 11, 22, 12, 33). shape_values interpolate the
// point temperature of the time shift (empty: the element average).
void VISCO_UPDATE(std::span<double> D, std::span<const double> strain, std::span<double> stress, std::int32_t n,
                  std::int32_t point, std::int32_t points, std::span<const double> shape_values);

// Plane-stress points (11, 22, 12 and the thickness strain written into the
// fourth strain entry); request 1 forms the creep-strain output outside the
// output pass.
void VISCO_PSTRESS(std::span<double> D, std::span<double> strain, std::span<double> stress, std::int32_t point,
                   std::int32_t points, std::int32_t request);

// The plane elements' entries: viscoelastic updates of plane strain and
// axisymmetry, and of plane stress, on the kernels above. Vectors of four
// components (xx, yy, xy, zz); D 4 x 4 by columns.
void VISCO_UPDATE(std::span<double> D, std::span<double> strain, std::span<double> stress, std::int32_t point,
                  std::int32_t points, std::span<const double> shape_values);
void VISCO_UPDATE_SHELL(std::span<double> D, std::span<double> strain, std::span<double> stress, std::int32_t point,
                        std::int32_t points, std::int32_t& state);

} // namespace solver::materials
