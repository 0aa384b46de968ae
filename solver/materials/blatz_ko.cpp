#include "solver/materials/blatz_ko.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "solver/driver/driver_records.h"
#include "solver/driver/increment_checks.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/material_records.h"

namespace solver::materials {

void HYPER_STRESS_PRINCIPAL(std::span<double> D, std::int32_t ld, std::span<double> strain, std::span<double> stress,
                            double E, std::int32_t kind, std::int32_t n, std::span<double, 4> result) {
    const auto u = [](std::int32_t i) { return static_cast<std::size_t>(i); };
    // 1. Principal values of C = I + 2E (this also leaves C in the work tensor).
    std::array<double, 3> p{};
    PRINCIPAL_STRETCH(strain, p, kind == 3 ? 6 : 4, 2, kind == 2 ? 1 : 2);
    // 2. Plane stress: the thickness component of the model's plane-stress
    // condition, written back into the caller's strain.
    if (kind == 2) {
        auto& T = STRETCH_TENSOR_WORK.T;
        const double C33 = 1 / std::pow(T[0] * T[1] - T[3] * T[3], 0.33333333);
        T[2] = C33;
        p[2] = C33;
        strain[3] = (C33 - 1) / 2;
    }
    // 3. Invariants and their derivatives with respect to E.
    TENSOR_INVARIANTS(kind, n);
    const auto& w = INVARIANT_WORK;
    // 4. Energy density.
    const double h = (E / 2.5) * 0.5;
    auto& mp = elements::MAT_POINT_PROPS;
    mp.point_I3 = w.I3;
    mp.point_W = (w.I2 / w.I3 - 5 + 2 * std::sqrt(w.I3)) * h;
    // 5. Stress S = dW/dE.
    const double a = 1 / w.I3, b = std::sqrt(a) - w.I2 * a * a;
    // (The invariant derivatives of four components come in the element's
    // order xx, yy, xy, zz already, so stress and tangent need no reordering.)
    for (std::int32_t i = 0; i < n; ++i) stress[u(i)] = (w.dI2[u(i)] * a + w.dI3[u(i)] * b) * h;
    // 6. Tangent.
    if (equations::ELEM_LOOP.STIFF_KEEP == 0) {
        std::fill_n(D.begin(), std::min<std::size_t>(D.size(), u(ld * ld)), 0.0);
        const double c = (2 * w.I2 * a * a - 0.5 * std::sqrt(a)) * a;
        const auto d2 = [](const std::array<double, 36>& M, std::int32_t i, std::int32_t j) {
            return M[static_cast<std::size_t>(j * 6 + i)];
        };
        const auto at = [&](std::int32_t i, std::int32_t j) -> double& { return D[u(j * ld + i)]; };
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t i = 0; i <= j; ++i)
                at(i, j) = (d2(w.d2I2, i, j) * a - (w.dI2[u(i)] * w.dI3[u(j)] + w.dI2[u(j)] * w.dI3[u(i)]) * a * a +
                            d2(w.d2I3, i, j) * b + w.dI3[u(i)] * c * w.dI3[u(j)]) *
                           h;
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t i = j + 1; i < n; ++i) at(i, j) = at(j, i);
    }
    // 7. Principal stretches and the convexity of the energy.
    for (auto& v : p) v = std::sqrt(v);
    driver::CHK_BLATZKO_CONVEX(0, p[0], p[1], p[2], result[3]);
    // 8. The stretches for the principal-strain output.
    if (driver::STEP_STATE.STRESS_PASS_KIND > 0 && mp.strain_print[4] == 1) {
        equations::SORT3D(p[0], p[1], p[2]);
        for (std::size_t k = 0; k < 3; ++k) result[k] = p[k];
    }
}

void HYPER_STRESS_PRINCIPAL(std::span<double> D, std::span<double> strain, std::span<double> stress, double E,
                            std::int32_t type, std::int32_t n, std::span<double> stretches) {
    std::array<double, 4> result{};
    HYPER_STRESS_PRINCIPAL(D, 4, strain, stress, E, type, n, result);
    for (std::size_t k = 0; k < 3 && k < stretches.size(); ++k) stretches[k] = result[k];
}

} // namespace solver::materials
