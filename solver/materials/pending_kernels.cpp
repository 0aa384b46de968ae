/*
 * Adapts the four-component calls of plane points to the general Blatz-Ko and large-strain
 * plasticity kernels, adding the matrix order or the element's displacement records that those
 * kernels also take.
 */
#include "solver/materials/pending_kernels.h"

#include <algorithm>
#include <array>

#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/materials/blatz_ko.h"
#include "solver/materials/large_strain_plasticity.h"

namespace solver::materials {

void HYPER_STRESS_PRINCIPAL(std::span<double> D, std::span<double> strain, std::span<double> stress, double E,
                            std::int32_t type, std::int32_t n, std::span<double> stretches) {
    // The kernel gets its own four-entry buffer, so a caller's span may be shorter: with two
    // entries, two are copied. Entries the kernel leaves alone come back as 0.
    std::array<double, 4> result{};
    HYPER_STRESS_PRINCIPAL(D, 4, strain, stress, E, type, n, result);
    for (std::size_t k = 0; k < 3 && k < stretches.size(); ++k) stretches[k] = result[k];
}

void CREEP_PATH_1(std::span<double> strain, std::span<double> stress, std::span<const double> B, std::int32_t dofs,
                  std::int32_t point, std::int32_t points, std::int32_t type, std::int32_t mode) {
    const auto& nd = elements::ELEM_NODE_DATA;
    LARGE_STRAIN_PLAS(strain, stress, nd.du, nd.du2, nd.du_mid, elements::POINT_WORK_2D.B_mid, B, dofs, 4, point,
                      points, type, mode);
}

} // namespace solver::materials
