// The viscoelastic layer kernel of the shells: a generalized Maxwell
// material whose shear and bulk moduli relax by Prony series in reduced
// time, with hereditary histories per series term at every thickness point
// and the plane-stress condition met through the volumetric strain.
#include <algorithm>
#include <cmath>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/material_records.h"
#include "solver/materials/property_curves.h"

namespace solver::elements {

namespace {

using Vec6 = std::array<double, 6>;

// Deviatoric strain (layer order, tensor shears) of a strain vector with the
// volumetric strain theta in the zz place.
Vec6 deviatoric(const Vec6& e) {
    // Slot 3 holds theta instead of the zz strain, so ezz is theta - exx - eyy and its deviator 2
    // theta / 3 - exx - eyy. With exx = 0.003, eyy = 0 and theta = 0.0015 the normals become
    // 0.0025, -0.0005 and -0.002, which sum to zero.
    const double th = e[3];
    return {e[0] - th / 3, e[1] - th / 3, e[2] / 2, 2 * th / 3 - e[0] - e[1], e[4] / 2, e[5] / 2};
}

} // namespace

// Forms the layer matrix from the moduli of the current increment, then visits the thickness
// points: each point's record is read, theta is solved for zero normal stress, the histories are
// advanced and the stresses are summed into LAYER_RESULTANTS. A thin shell repeats the point loop
// at four stations, each with its own block of point records.
void LAYER_VISCO(std::int32_t subtri, std::int32_t count, double& area, std::int32_t temp_word) {
    auto& lw = LAYER_WORK;
    auto& k = LAYER_KERNEL;
    auto& ls = LAYER_STATE;
    const auto& v = materials::VISCO_CONST_WORK;
    const double t = k.t;
    const bool membrane = SHELL_GROUP.SHELL_MEMBRANE_OPTION == 1;
    const bool thin = ls.thin == 1;
    const bool thermal = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    // When this is set the strains and histories stay as the record holds them and only stresses,
    // outputs and resultants are evaluated; going through the update again would add the same
    // increment twice.
    const bool same_step = driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] == 1;
    const bool stress_pass = driver::STEP_STATE.STRESS_PASS_KIND > 0;
    // Set-up 1. Reduced time increment and the series factors.
    double dxi = 0;
    materials::WLF_REDUCED_DT(dxi, v.Tref, v.C1, v.C2, {}, 1);
    // The factor arrays and the local histories have ten places, so a longer series is cut to its
    // first ten terms.
    const std::int32_t nG = std::clamp(v.n_g, 0, 10), nK = std::clamp(v.n_k, 0, 10);
    std::array<double, 10> PG{}, OG{}, PK{}, OK{};
    double fG = 1, fK = 1;
    materials::PRONY_FACTORS(v.tau_g, nG, dxi, PG, OG, fG, v.g);
    materials::PRONY_FACTORS(v.tau_k, nK, dxi, PK, OK, fK, v.k);
    // The relaxation factors of one increment (a series ends at its first
    // zero relaxation time).
    const auto decay = [&](double tau) {
        // A factor of 1 avoids the division by zero and makes 1 - w vanish, so such a term adds
        // nothing to T or J.
        if (tau == 0) return 1.0;
        const double x = dxi / tau;
        // Below 4e-10 the neglected x * x / 2 is under 1e-19, too small to change a double near 1.
        return x < 4e-10 ? 1 - x : std::exp(-x);
    };
    // Set-up 2. Instantaneous moduli and the layer stiffness.
    const double G0 = v.G, K0 = v.K;
    // G and K are the moduli effective over this increment and serve the layer matrix and the
    // solve for theta. The stresses further down use G0 and K0, because there the histories carry
    // the relaxation.
    const double G = G0 * fG, K = K0 * fK;
    k.E = 9 * G * K / (3 * K + G);
    // With G = 1 and K = 2, E is 18 / 7 = 2.571 and nu is 4 / 14 = 0.286, consistent with E = 2 G
    // (1 + nu).
    k.nu = (3 * K - 2 * G) / (2 * (3 * K + G));
    SHELL_ELEMENT.E = k.E;
    SHELL_ELEMENT.nu = k.nu;
    std::int32_t sandwich = 0;
    double factor = 1.0;
    LAYER_ABD(0, 9, sandwich, factor, temp_word);
    // Set-up 3. Shear factor and offset.
    double kf = 0;
    SHEAR_FACTOR(t, area, k.nu, kf);
    // The offset is scaled by the half thickness, so z below equals t / 2 * xi + z0. With t = 2
    // and z0 = 0.5, g is 0.5 and xi = -1 and 1 lie at z = -0.5 and 1.5.
    const double g = std::abs(SHELL_ELEMENT.z0) > 0 ? 2 * SHELL_ELEMENT.z0 / t : 0.0;
    const int stations = thin ? 4 : 1;
    const int points = rule_points();
    for (int st = 1; st <= stations; ++st) {
        ls.station = thin ? st : 0;
        const int block = thin ? st : 1;
        if (thin) LAYER_STATE_MOVE(lw.LAYER_STRAIN_INCR, 1, 1);
        // Each station starts from zero because the points add their shares one after another.
        lw.LAYER_RESULTANTS.fill(0.0);
        const auto& d = lw.LAYER_STRAIN_INCR;
        for (int p = 1; p <= points; ++p) {
            const double z = t / 2 * (rule_xi(p) + g);
            double* rec = &lw.LAYER_POINT_STATE[static_cast<std::size_t>(point_record(block, p))];
            // 1. The record: strain (layer order with theta in the zz place),
            // the histories.
            Vec6 eps{rec[0], rec[1], rec[2], rec[5], rec[3], rec[4]};
            // After five strains, theta in place 5 and the accumulated creep strain in place 6,
            // each series term takes seven places: six deviatoric histories from 7 + 7 i and the
            // volumetric one at 13 + 7 i. The second term thus starts at 14 and has its q at 20.
            std::array<Vec6, 10> h{};
            std::array<double, 10> q{};
            for (int i = 0; i < nG; ++i)
                for (std::size_t c = 0; c < 6; ++c) h[static_cast<std::size_t>(i)][c] = rec[7 + 7 * i + static_cast<int>(c)];
            for (int i = 0; i < nK; ++i) q[static_cast<std::size_t>(i)] = rec[13 + 7 * i];
            if (!same_step) {
                // 3. The increment and the old deviatoric strain.
                Vec6 de = LAYER_POINT_INCREMENT(d, z, membrane, 9);
                // The old deviator and theta must be taken before eps is advanced, since the
                // histories need both ends of the increment.
                const Vec6 eold = deviatoric(eps);
                const double th_old = eps[3];
                // Index 3 is left out: theta does not come from the kinematics but from the
                // plane-stress solve below.
                for (std::size_t i : {0u, 1u, 2u, 4u, 5u}) eps[i] += de[i];
                // 4. The series sums.
                double W = 0, T = 0, J = 0, U = 0;
                // W and U are the decayed old histories and T and J the relaxed fractions, so the
                // stress at the end of the increment splits into a known part and a part linear in
                // the new strain.
                for (int i = 0; i < nG; ++i) {
                    const double w = decay(v.tau_g[static_cast<std::size_t>(i)]);
                    W += v.g[static_cast<std::size_t>(i)] * w * h[static_cast<std::size_t>(i)][3];
                    T += v.g[static_cast<std::size_t>(i)] * (1 - w);
                }
                for (int i = 0; i < nK; ++i) {
                    const double w = decay(v.tau_k[static_cast<std::size_t>(i)]);
                    J += v.k[static_cast<std::size_t>(i)] * (1 - w);
                    U += v.k[static_cast<std::size_t>(i)] * q[static_cast<std::size_t>(i)] * w;
                }
                // 5. Plane stress through the volumetric strain.
                const double a = 2 * G0 * (eold[3] * (1 - T) - W);
                // Setting szz = 0 with the deviatoric zz increment 2 dtheta / 3 - dexx - deyy
                // gives dtheta (4 G / 3 + K) = 2 G (dexx + deyy) minus the stress left over from
                // the old state, deviatoric (a) and volumetric.
                eps[3] = th_old + (2 * G * (de[0] + de[1]) - a - K0 * ((1 - J) * th_old - U)) / (4 * G / 3 + K);
                // 6.-7. The new deviatoric strain and the histories.
                const Vec6 enew = deviatoric(eps);
                for (int i = 0; i < nG; ++i) {
                    const auto I = static_cast<std::size_t>(i);
                    // Each history blends the new strain, the old strain and its own old value
                    // with weights that sum to one, so a history equal to a constant strain stays
                    // there.
                    for (std::size_t c = 0; c < 6; ++c)
                        h[I][c] = PG[I] * enew[c] + (OG[I] - PG[I]) * eold[c] + (1 - OG[I]) * h[I][c];
                }
                for (int i = 0; i < nK; ++i) {
                    const auto I = static_cast<std::size_t>(i);
                    q[I] = PK[I] * eps[3] + (OK[I] - PK[I]) * th_old + (1 - OK[I]) * q[I];
                }
                // 8. The viscous strain increment check.
                std::array<double, 60> packed{};
                for (int i = 0; i < nG; ++i)
                    for (std::size_t c = 0; c < 6; ++c) packed[6 * static_cast<std::size_t>(i) + c] = h[static_cast<std::size_t>(i)][c];
                // STEP_RESET carries the point's accumulated creep strain into the check and back,
                // so it must be loaded before the call and stored in the record after it.
                driver::STEP_RESET.creep_strain = rec[6];
                driver::CHK_INC_CREEP(equations::ELEM_LOOP.ITER_COUNT, driver::STEP_STATE.STRESS_PASS_KIND, subtri, count, 5,
                                      6, nG, nK, packed, q, v.g, v.k, p, 1.0, driver::STEP_RESET.reason);
                rec[6] = driver::STEP_RESET.creep_strain;
            }
            // 9. The record.
            rec[0] = eps[0], rec[1] = eps[1], rec[2] = eps[2], rec[5] = eps[3], rec[3] = eps[4], rec[4] = eps[5];
            for (int i = 0; i < nG; ++i)
                for (std::size_t c = 0; c < 6; ++c) rec[7 + 7 * i + static_cast<int>(c)] = h[static_cast<std::size_t>(i)][c];
            for (int i = 0; i < nK; ++i) rec[13 + 7 * i] = q[static_cast<std::size_t>(i)];
            // 11. Stress.
            const Vec6 e = deviatoric(eps);
            Vec6 H{};
            double Q = 0;
            for (int i = 0; i < nG; ++i)
                for (std::size_t c = 0; c < 6; ++c) H[c] += v.g[static_cast<std::size_t>(i)] * h[static_cast<std::size_t>(i)][c];
            for (int i = 0; i < nK; ++i) Q += v.k[static_cast<std::size_t>(i)] * q[static_cast<std::size_t>(i)];
            // Subtracting the weighted histories from the current strain gives the relaxed stress.
            // No szz is formed, since theta was chosen to make it vanish.
            const double sxx = 2 * G0 * (e[0] - H[0]) + K0 * (eps[3] - Q);
            const double syy = 2 * G0 * (e[1] - H[1]) + K0 * (eps[3] - Q);
            const double txy = 2 * G0 * (e[2] - H[2]);
            const double t1 = 2 * G0 * (e[4] - H[4]) * kf, t2 = 2 * G0 * (e[5] - H[5]) * kf;
            if (stress_pass && (p == 1 || p == points)) {
                const bool top = p == points;
                const double five[5] = {sxx, syy, txy, t1, t2};
                const bool corner = thin && st < 4;
                const auto& print = MAT_POINT_PROPS.strain_print;
                for (int f = 0; f < 2; ++f) {
                    // Face 0 takes the last point and face 1 the first. A membrane with a single
                    // point fills both faces from it.
                    if ((f == 0) != top && !(membrane && points == 1)) continue;
                    auto& out = corner ? k.station_stress[static_cast<std::size_t>(st - 1)] : k.face_stress;
                    for (int i = 0; i < 5; ++i) out[static_cast<std::size_t>(5 * f + i)] = five[i];
                    if (corner) continue;
                    const auto F = static_cast<std::size_t>(f);
                    // 10. The total strain (layer order, the thickness strain
                    // from the volumetric one), thermal strain added back.
                    if (print[0] == 1 || print[4] == 1) {
                        // The thickness strain is recovered as theta - exx - eyy, for example
                        // 0.0015 - 0.003 - 0 = -0.0015.
                        const std::array<double, 6> total{eps[0], eps[1], eps[2], eps[3] - eps[0] - eps[1], eps[4], eps[5]};
                        LAYER_FACE_TOTAL_STRAIN(total, F);
                    }
                    // 13. The viscous strain H + Q / 3 on the normals and 2 H
                    // on the shears (engineering), and its equivalent value.
                    if (print[2] == 1) {
                        std::array<double, 6> viscous{H[0] + Q / 3, H[1] + Q / 3, 2 * H[2], H[3] + Q / 3, 2 * H[4], 2 * H[5]};
                        std::copy(viscous.begin(), viscous.end(), k.face_creep.begin() + static_cast<std::ptrdiff_t>(6 * F));
                        materials::PRINCIPAL_ORDER(viscous, k.face_eff_creep[F], 6, 1);
                    }
                }
            }
            // 12. Resultants.
            const std::array<double, 6> s6{sxx, syy, txy, 0.0, t1, t2};
            LAYER_PT_RESULTANT_ADD(s6, z, t, p, lw.LAYER_RESULTANTS);
            // Leaves with the records of the visited points already advanced and the resultants
            // incomplete; SHELL_STIFF tests the same reason after the material call and stops too.
            if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason > 8) return;
        }
        if (thin) LAYER_STATE_MOVE(lw.LAYER_RESULTANTS, 3, 2);
    }
    // For a thin shell these are the resultants of the fourth station, the last one visited.
    KEEP_GEOM_RESULTANTS(lw.LAYER_RESULTANTS);
    if (thermal) LAYER_THERMAL_STRAIN({}, {}, lw.LAYER_RESULTANTS, 3, 9);
}

} // namespace solver::elements
