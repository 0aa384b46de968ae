// The wrinkling membrane layer kernel: a membrane that is taut (the elastic
// laminate matrix), wrinkled (a tension field along the major principal
// strain) or slack (no stiffness), updated incrementally per in-plane
// station; a change of state inside an increment splits the increment at the
// fraction where it happens.
#include <algorithm>
#include <cmath>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/wrinkling.h"

namespace solver::elements {

// Status 3 gives a zero matrix, status 2 the tension field, and any other value the laminate
// matrix in saved. M and saved must be separate storage, because M is overwritten.
void WRINKLE_MATRIX(std::span<double, 36> M, std::span<const double, 36> saved, double E, double c2, double s2,
                    double t, double c, double A, std::int32_t status) {
    if (status != 2 && status != 3) {
        std::copy(saved.begin(), saved.end(), M.begin());
        return;
    }
    std::fill(M.begin(), M.end(), 0.0);
    if (status == 3) return;
    // c2 and s2 are the cosine and sine of twice the angle of the major strain. At 45 degrees (c2
    // = 0, s2 = 1) with principal strains e1 and e2, the first row gives E (e1 + e2) / 4 + E (e1 -
    // e2) / 4 = E e1 / 2, so the minor strain carries no stress.
    const double Q[3][3] = {{E * (1 + c2) / 2, 0, E * s2 / 4}, {0, E * (1 - c2) / 2, E * s2 / 4}, {E * s2 / 4, E * s2 / 4, E / 4}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            // Only the membrane and bending blocks are filled; the coupling between them stays
            // zero from the fill above.
            M[static_cast<std::size_t>(cm(i, j, 6))] = t * A * Q[i - 1][j - 1];
            M[static_cast<std::size_t>(cm(i + 3, j + 3, 6))] = Q[i - 1][j - 1] * c * t * t * t * A / 12;
        }
}

// At each station the increment is first applied with the matrix of the kept status, then the new
// total strains decide the status. If it changed, the resultants are rebuilt from the start values
// in two parts, one with each matrix. SHELL_ABD is left holding the matrix of the last station's
// final status.
void LAYER_WRINKLE(double& area) {
    auto& lw = LAYER_WORK;
    auto& k = LAYER_KERNEL;
    auto& ls = LAYER_STATE;
    const auto& e = SHELL_ELEMENT;
    const double A = area, E = k.E, t = k.t, nu = k.nu, c = e.bend;
    const bool thin = ls.thin == 1;
    const bool thermal = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    const bool same_step = driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] == 1;
    const auto& st = driver::STEP_STATE;
    const bool first_pass = st.global_step == modeldb::ANALYSIS_CONTROL.restart_step + 1 &&
                            equations::ELEM_LOOP.ITER_COUNT == 0 && st.STRESS_PASS_KIND < 1;
    // A copy is needed because SHELL_ABD is overwritten at every station, and the taut matrix must
    // still be available for the next one.
    const std::array<double, 36> saved = lw.SHELL_ABD;
    const auto& H = lw.SHELL_SHEAR;
    const int stations = thin ? 4 : 1;
    // Ratio of normal to summed in-plane strain: nu = 0.3 gives 0.3 / -0.7 = -0.429. Wrinkled and
    // slack states use the strain ratio nuw instead, except at nuw = 1, where the division would
    // fail.
    const auto contraction = [&](std::int32_t status, double nuw) {
        return status > 1 && nuw != 1 ? nuw / (nuw - 1) : nu / (nu - 1);
    };
    for (int s = 1; s <= stations; ++s) {
        ls.station = thin ? s : 0;
        const int slot = thin ? s : 4;  // the element keeps its values at the last station
        auto& kv = k.wrinkle[static_cast<std::size_t>(slot - 1)];
        if (thin) LAYER_STATE_MOVE(lw.LAYER_STRAIN_INCR, 1, 1);
        // 1.-2. The kept values and the matrix of the kept status.
        std::int32_t status = static_cast<std::int32_t>(kv[WRINKLE_STATUS]);
        // A station without a kept status starts taut.
        if (status == 0) status = 1;
        double c2 = kv[WRINKLE_C2], s2 = kv[WRINKLE_S2], ezz = kv[WRINKLE_EZZ], nuw = kv[WRINKLE_NUW];
        std::array<double, 8> R{};
        for (std::size_t i = 0; i < 8; ++i) R[i] = kv[WRINKLE_N + i];
        WRINKLE_MATRIX(lw.SHELL_ABD, saved, E, c2, s2, t, c, A, status);
        std::int32_t new_status = status;
        if (!same_step) {
            // 4. The increment (thermal part removed) and the totals.
            std::array<double, 8> d = lw.LAYER_STRAIN_INCR;
            if (thermal) {
                std::array<double, 3> inplane{d[0], d[1], d[2]};
                std::array<double, 8> none{};
                LAYER_THERMAL_STRAIN({}, inplane, none, 2, 11);
                d[0] = inplane[0], d[1] = inplane[1], d[2] = inplane[2];
            }
            const std::array<double, 3> e0{kv[WRINKLE_EPS], kv[WRINKLE_EPS + 1], kv[WRINKLE_EPS + 2]};
            const std::array<double, 3> e1{e0[0] + d[0], e0[1] + d[1], e0[2] + d[2]};
            // 5. The resultant increment with the kept matrix.
            const auto increment = [&](std::array<double, 8>& into, double f) {
                // The matrix includes the area, so the product is divided by A to give resultants
                // per unit length. SHELL_ABD is read at the time of the call, which lets the same
                // lambda serve both parts of a split.
                for (int r = 1; r <= 6; ++r) {
                    double v = 0;
                    for (int q = 1; q <= 6; ++q) v += lw.SHELL_ABD[static_cast<std::size_t>(cm(r, q, 6))] * d[static_cast<std::size_t>(q - 1)];
                    into[static_cast<std::size_t>(r - 1)] += f * (A != 0 ? v / A : 0.0);
                }
            };
            // Kept so that a split can discard the full increment applied next.
            const std::array<double, 8> start = R;
            increment(R, 1.0);
            if (A != 0) {
                R[6] += (H[0] * d[6] + H[2] * d[7]) / A;
                R[7] += (H[1] * d[6] + H[3] * d[7]) / A;
            }
            // 6. The normal strain.
            const double r = contraction(status, nuw);
            const double ezz0 = ezz;
            ezz = ezz0 + r * (d[0] + d[1]);
            // 7. Principal strains of the new totals.
            const double Rm = std::sqrt((e1[0] - e1[1]) * (e1[0] - e1[1]) + e1[2] * e1[2]);
            const double emax = (e1[0] + e1[1] + Rm) / 2, emin = (e1[0] + e1[1] - Rm) / 2;
            // For strains 0.003 and -0.001 with shear 0.003, Rm is 0.005, emax 0.0035 and emin
            // -0.0015. Then nuw is 0.429, c2 0.8 and s2 0.6.
            nuw = emax != 0 ? -emin / emax : nu;
            if (emax != emin) {
                c2 = (e1[0] - e1[1]) / (emax - emin);
                s2 = e1[2] / (emax - emin);
            } else {
                // Equal principal strains have no direction, so the local x axis is taken.
                c2 = 1, s2 = 0;
            }
            // 8. The new status.
            new_status = first_pass ? 1 : materials::wrinkle_status(emax, emin, nu);
            // 9. A change of state: split the increment where it happens.
            if (new_status != status) {
                driver::CHK_WRINKLE_STATUS(new_status, status, driver::STEP_RESET.reason);
                // Squares and product of the cosine and sine, used to turn the old strains and the
                // increment into the new principal axes. With the numbers above N = 0.9, C = 0.1
                // and M = 0.3.
                const double N = (1 + c2) / 2, C = (1 - c2) / 2, M = s2 / 2;
                const double e11 = e0[0] * N + e0[1] * C + e0[2] * M, e22 = e0[0] * C + e0[1] * N - e0[2] * M;
                const double d11 = d[0] * N + d[1] * C + d[2] * M, d22 = d[0] * C + d[1] * N - d[2] * M;
                // A direct change between taut and slack keeps q = 0, so the whole increment goes
                // through the new matrix.
                double q = 0;
                const auto pair = [&](int a, int b) {
                    return (status == a && new_status == b) || (status == b && new_status == a);
                };
                if (pair(1, 2)) {
                    // Taut and wrinkled meet where the minor stress, proportional to e22 + nu e11,
                    // is zero. With nu = 0.3, e11 = 0.001, e22 = 0, d11 = 0.001 and d22 = -0.001,
                    // q is 0.0003 / 0.0007 = 0.429.
                    const double den = d22 + nu * d11;
                    q = den != 0 ? -(e22 + nu * e11) / den : 0.0;
                } else if (pair(2, 3)) {
                    // Wrinkled and slack meet where the major strain passes through zero.
                    q = d11 != 0 ? -e11 / d11 : 0.0;
                }
                R = start;
                // This part must run before the matrix is rebuilt, as it belongs to the old
                // status.
                increment(R, q);
                if (A != 0) {
                    // The shear resultants went back to their start values with R. Their stiffness
                    // does not depend on the status, so the full increment is added once.
                    R[6] += (H[0] * d[6] + H[2] * d[7]) / A;
                    R[7] += (H[1] * d[6] + H[3] * d[7]) / A;
                }
                ezz = ezz0 + q * r * (d[0] + d[1]);
                WRINKLE_MATRIX(lw.SHELL_ABD, saved, E, c2, s2, t, c, A, new_status);
                increment(R, 1 - q);
                ezz += (1 - q) * (d[0] + d[1]) * contraction(new_status, nuw);
            }
            // Strain totals advance only with a new increment, so repeated calls in the same step
            // find them unchanged.
            kv[WRINKLE_EPS] = e1[0], kv[WRINKLE_EPS + 1] = e1[1], kv[WRINKLE_EPS + 2] = e1[2];
        }
        // 10. The station's values.
        kv[WRINKLE_C2] = c2, kv[WRINKLE_S2] = s2, kv[WRINKLE_EZZ] = ezz, kv[WRINKLE_NUW] = nuw;
        for (std::size_t i = 0; i < 8; ++i) kv[WRINKLE_N + i] = R[i];
        kv[WRINKLE_STATUS] = new_status;
        if (thin && s < 4) k.station_wrinkle[static_cast<std::size_t>(s - 1)] = new_status;
        k.wrinkle_status = new_status;
        lw.LAYER_RESULTANTS = R;
        if (thin) {
            LAYER_STATE_MOVE(lw.LAYER_RESULTANTS, 3, 2);
            // With the factor 1 / 3 the matrices of three stations sum to their average.
            for (std::size_t q = 0; q < 36; ++q) lw.CORNER_ABD[static_cast<std::size_t>(s - 1)][q] = lw.SHELL_ABD[q] / 3;
        }
        // The station's values are stored by now, but the remaining stations and the kept
        // geometric resultants are skipped.
        if (driver::STEP_RESET.reason >= 9 && modeldb::ANALYSIS_CONTROL.automatic_stepping != 0) return;
    }
    KEEP_GEOM_RESULTANTS(lw.LAYER_RESULTANTS);
    if (thermal) LAYER_THERMAL_STRAIN({}, {}, lw.LAYER_RESULTANTS, 3, 11);
}

} // namespace solver::elements
