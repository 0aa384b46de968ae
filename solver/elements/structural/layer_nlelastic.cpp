// The nonlinear elastic layer kernel of the shells: a path-independent
// layer whose stress is a secant modulus of the material's stress-strain
// curve, taken at an effective strain, times a unit-modulus plane-stress
// matrix applied to the total strain.
#include <algorithm>
#include <cmath>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/materials/material_records.h"
#include "solver/materials/property_curves.h"

namespace solver::elements {

void LAYER_NLELASTIC(double& area) {
    auto& lw = LAYER_WORK;
    auto& k = LAYER_KERNEL;
    auto& ls = LAYER_STATE;
    const double t = k.t, nu = k.nu;
    const bool membrane = SHELL_GROUP.SHELL_MEMBRANE_OPTION == 1;
    const bool thin = ls.thin == 1;
    const bool thermal = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    const bool stress_pass = driver::STEP_STATE.STRESS_PASS_KIND > 0;
    // 1. Total strains.
    for (std::size_t i = 0; i < 8; ++i) lw.LAYER_STRAIN_TOTAL[i] += lw.LAYER_STRAIN_INCR[i];
    if (thin)
        for (std::size_t i = 0; i < 18; ++i) lw.CORNER_STRAIN[i] += lw.CORNER_STRAIN_INCR[i];
    // 2. The unit-modulus plane-stress matrix, the shear factor and the offset.
    const double d11 = 1 / (1 - nu * nu), d12 = nu / (1 - nu * nu), d33 = 1 / (2 * (1 + nu));
    k.D = {d11, d12, 0, d12, d11, 0, 0, 0, d33};
    double kf = 0;
    SHEAR_FACTOR(t, area, nu, kf);
    const double g = std::abs(SHELL_ELEMENT.z0) > 0 ? 2 * SHELL_ELEMENT.z0 / t : 0.0;
    const auto& curve = materials::MATL_CURVE_WORK;
    const std::span<const double> cx(curve.x.data(), static_cast<std::size_t>(std::max(curve.m, 0)));
    const std::span<const double> cy(curve.y.data(), static_cast<std::size_t>(std::max(curve.m, 0)));
    // The 5 x 5 unit matrix with the transverse block k d33.
    std::array<double, 25> D5{};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) D5[static_cast<std::size_t>(cm(i, j, 5))] = k.D[static_cast<std::size_t>(cm(i, j, 3))];
    D5[static_cast<std::size_t>(cm(4, 4, 5))] = D5[static_cast<std::size_t>(cm(5, 5, 5))] = kf * d33;
    const int stations = thin ? 4 : 1;
    const int points = rule_points();
    for (int st = 1; st <= stations; ++st) {
        ls.station = thin ? st : 0;
        if (thin) LAYER_STATE_MOVE(lw.LAYER_STRAIN_INCR, 1, 1);
        lw.LAYER_RESULTANTS.fill(0.0);
        k.Asum.fill(0.0), k.Bsum.fill(0.0), k.Dsum.fill(0.0), k.shear_sum.fill(0.0);
        // The source of the total strains: the centroid totals at the last
        // station, the corner totals at stations 1 to 3.
        const bool corner = thin && st < 4;
        const double* src = corner ? &lw.CORNER_STRAIN[static_cast<std::size_t>(6 * (st - 1))] : lw.LAYER_STRAIN_TOTAL.data();
        for (int p = 1; p <= points; ++p) {
            const double z = t / 2 * (rule_xi(p) + g);
            // 1.-3. The total strain at the point (five components and zz).
            std::array<double, 5> e{};
            for (std::size_t i = 0; i < 3; ++i) e[i] = src[i] + (membrane ? 0.0 : z * src[i + 3]);
            e[3] = membrane ? 0.0 : lw.LAYER_STRAIN_TOTAL[6];
            e[4] = membrane ? 0.0 : lw.LAYER_STRAIN_TOTAL[7];
            if (thermal) {
                std::array<double, 2> pair{e[0], e[1]};
                std::array<double, 8> none{};
                LAYER_THERMAL_STRAIN(pair, {}, none, 1, 5);
                e[0] = pair[0], e[1] = pair[1];
            }
            const double ezz = -nu / (1 - nu) * (e[0] + e[1]);
            // 5.-6. Effective strain and the curve's moduli.
            std::array<double, 5> De{};
            for (int i = 1; i <= 5; ++i)
                for (int j = 1; j <= 5; ++j) De[static_cast<std::size_t>(i - 1)] += D5[static_cast<std::size_t>(cm(i, j, 5))] * e[static_cast<std::size_t>(j - 1)];
            double ee2 = 0;
            for (std::size_t i = 0; i < 5; ++i) ee2 += e[i] * De[i];
            double ee = std::sqrt(std::max(ee2, 0.0));
            const double ev = e[0] + e[1] + ezz;
            double Es = 0, Et = 0;
            materials::CURVE_TANGENT(ev, ee, Es, Et, cx, cy, nu, curve.CURVE_DIRECT_FLAG, curve.m);
            k.Et = Et;
            // 7. Stress.
            const std::array<double, 6> s{Es * De[0], Es * De[1], Es * De[2], 0.0, Es * De[3], Es * De[4]};
            LAYER_PT_RESULTANT_ADD(s, z, t, p, lw.LAYER_RESULTANTS);
            // 4., 5. and 8. Stress-pass values of the first and last points:
            // the stresses, and at the last station the total strain (thermal
            // strain added back) and the effective strain.
            if (stress_pass && (p == 1 || p == points)) {
                const bool top = p == points;
                const double five[5] = {s[0], s[1], s[2], s[4], s[5]};
                const auto& print = MAT_POINT_PROPS.strain_print;
                for (int f = 0; f < 2; ++f) {
                    if ((f == 0) != top && !(membrane && points == 1)) continue;
                    auto& out = corner ? k.station_stress[static_cast<std::size_t>(st - 1)] : k.face_stress;
                    for (int i = 0; i < 5; ++i) out[static_cast<std::size_t>(5 * f + i)] = five[i];
                    if (corner) continue;
                    if (print[0] == 1 || print[4] == 1) {
                        const std::array<double, 6> total{e[0], e[1], e[2], ezz, e[3], e[4]};
                        LAYER_FACE_TOTAL_STRAIN(total, static_cast<std::size_t>(f));
                    }
                    if (print[0] == 1) k.face_eff_total[static_cast<std::size_t>(f)] = ee;
                }
            }
            // 9.-10. Tangent and the stiffness sums.
            const double c = ee != 0 ? (Et - Es) / (ee * ee) : 0.0;
            auto& T = k.LAYER_TANGENT;
            for (int i = 1; i <= 5; ++i)
                for (int j = 1; j <= 5; ++j)
                    T[static_cast<std::size_t>(cm(i, j, 5))] = Es * D5[static_cast<std::size_t>(cm(i, j, 5))] +
                                                                c * De[static_cast<std::size_t>(i - 1)] * De[static_cast<std::size_t>(j - 1)];
            const double h = rule_w(p) * t / 2;
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 3; ++j) {
                    const double v = T[static_cast<std::size_t>(cm(i, j, 5))];
                    const auto q = static_cast<std::size_t>(cm(i, j, 3));
                    k.Asum[q] += v * h;
                    k.Bsum[q] += v * z * h;
                    k.Dsum[q] += v * z * z * h;
                }
            for (int i = 1; i <= 2; ++i)
                for (int j = 1; j <= 2; ++j)
                    k.shear_sum[static_cast<std::size_t>(cm(i, j, 2))] += T[static_cast<std::size_t>(cm(i + 3, j + 3, 5))] * h;
        }
        if (thin) LAYER_STATE_MOVE(lw.LAYER_RESULTANTS, 3, 2);
        LAYER_ABD_FINISH(area);
    }
    KEEP_GEOM_RESULTANTS(lw.LAYER_RESULTANTS);
    if (thermal) LAYER_THERMAL_STRAIN({}, {}, lw.LAYER_RESULTANTS, 3, 5);
}

} // namespace solver::elements
