/*
 * Splits stresses into mean and deviator, inverts small dense matrices in place, and reports a
 * failed Drucker-Prager solution. The routines share no data of their own: the first three work on
 * the caller's arrays, while the failure report writes the driver's reset record.
 */
#include "solver/materials/stress_deviators.h"

#include <cmath>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"

namespace solver::materials {

double DEVIATOR_3D(std::span<const double, 6> stress, std::span<double, 6> dev, double& norm2,
                   std::span<const double, 6> back, std::int32_t mode, double& mean) {
    const double m = (stress[0] + stress[1] + stress[2]) / 3.0;
    mean = m;
    if (mode == 0) {
        for (int i = 0; i < 3; ++i) dev[i] = stress[i] - m;
        for (int i = 3; i < 6; ++i) dev[i] = stress[i];
    } else if (mode == 1) {
        // Only the mean of the stress is removed, so the three normals sum to minus the trace of
        // the back stress, and to zero only when that trace is zero.
        for (int i = 0; i < 3; ++i) dev[i] = stress[i] - back[i] - m;
        for (int i = 3; i < 6; ++i) dev[i] = stress[i] - back[i];
    }
    norm2 = dev[0] * dev[0] + dev[1] * dev[1] + dev[2] * dev[2] +
            2.0 * (dev[3] * dev[3] + dev[4] * dev[4] + dev[5] * dev[5]);
    return norm2;
}

void DEVIATOR_2D(std::span<const double, 4> stress, double& sxx, double& syy, double& sxy, double& szz,
                 std::span<const double, 4> back, std::int32_t kinematic, double& mean) {
    // The normal zz sits last in the four-word order, so the mean skips index 2, the shear.
    const double p = (stress[0] + stress[1] + stress[3]) / 3.0;
    mean = p;
    if (kinematic != 0) {
        sxx = stress[0] - back[0] - p;
        syy = stress[1] - back[1] - p;
        sxy = stress[2] - back[2];
        szz = stress[3] - back[3] - p;
    } else {
        sxx = stress[0] - p;
        syy = stress[1] - p;
        sxy = stress[2];
        szz = stress[3] - p;
    }
}

bool MATINV_INPLACE(std::span<double> a, std::int32_t n, std::int32_t ld) {
    if (n < 1) return true;
    const auto at = [&](std::int32_t r, std::int32_t c) -> double& {
        return a[static_cast<std::size_t>((c - 1) * ld + (r - 1))];
    };
    bool regular = true;
    for (std::int32_t i = 1; i <= n; ++i) {
        const double d = at(i, i);
        if (d == 0.0 || !std::isfinite(d)) regular = false;
        // Each pass solves row i of y = A x for x(i) and puts that into the other rows. For rows
        // (2, 1) and (1, 1) the first pass gives (0.5, -0.5) and (0.5, 0.5), the second the
        // inverse (1, -1) and (-1, 2).
        for (std::int32_t l = 1; l <= n; ++l)
            if (l != i) at(i, l) = -at(i, l) / d;
        for (std::int32_t k = 1; k <= n; ++k) {
            if (k == i) continue;
            for (std::int32_t l = 1; l <= n; ++l)
                if (l != i) at(k, l) += at(k, i) * at(i, l);
            at(k, i) = at(k, i) / d;
        }
        at(i, i) = 1.0 / d;
    }
    return regular;
}

void DP_FAIL_REPORT() {
    driver::report_line(
        " *** Unable to find convergent solution for DRUCKER_PRAGERmaterial model; terminate process! ***");
    driver::STEP_RESET.reason = 11;
    if (modeldb::ANALYSIS_CONTROL.automatic_stepping == 0) driver::RUN_END();
}

} // namespace solver::materials
