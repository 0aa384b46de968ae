#include "solver/materials/pending_kernels.h"

#include <algorithm>
#include <array>

#include "common/run_stop.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/materials/blatz_ko.h"
#include "solver/materials/large_strain_plasticity.h"

namespace solver::materials {

void HYPER_STRESS_PRINCIPAL(std::span<double> D, std::span<double> strain, std::span<double> stress, double E,
                            std::int32_t type, std::int32_t n, std::span<double> stretches) {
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

void MAT_TANGENT_EXPAND(std::span<const double>, std::span<const double>, double, std::int32_t, std::int32_t) {
    common::stop_not_built("the mixed formulation of plane points (MAT_TANGENT_EXPAND)");
}

void HYBRID_POINT_PRESSURE(std::int32_t, double, double, double) {
    common::stop_not_built("the mixed formulation of plane points (HYBRID_POINT_PRESSURE)");
}

void HYBRID_MATRICES(std::span<const double>, std::span<const double>, std::span<const double>, double, std::int32_t,
                     std::int32_t, std::int32_t) {
    common::stop_not_built("the mixed formulation of plane points (HYBRID_MATRICES)");
}

void HYBRID_CONDENSE(std::span<double>, std::int32_t, std::span<double>) {
    common::stop_not_built("the mixed formulation of plane elements (HYBRID_CONDENSE)");
}

} // namespace solver::materials
