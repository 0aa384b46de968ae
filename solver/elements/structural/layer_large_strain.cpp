// The large-strain layer kernel of the shells: von Mises layers whose
// thickness follows the normal strain of their points. Each thickness point
// hands its stored state and strain increment to the elasto-plastic return
// mapping and integrates the returned stress over the current layer
// thickness (its normal strain with the thermal thickness strain); the
// logarithmic strain increment of a point is checked against its limit.
//
// Point records (8-byte values from 0, layer order xx, yy, xy, zz, xz, yz):
// 0-5 total strain, 6 equivalent plastic strain, 7-12 stress, 13 yield
// radius of the return mapping, 14-19 back stress, 20 plastic modulus,
// 21-26 first centre, 27 curve stress, 28-33 second centre, 34 curve
// plastic strain, 35-40 and 41-46 the further centres, 47 the surface word,
// 49-54 plastic strain (tensor shears).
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
#include "solver/materials/plasticity_records.h"
#include "solver/materials/return_mapping.h"
#include "solver/materials/shape_memory.h"

namespace solver::elements {

namespace {

enum LargeSlot : int {
    L_STRAIN = 0, L_EQPL = 6, L_STRESS = 7, L_RADIUS = 13, L_ALPHA = 14, L_H = 20, L_C1 = 21, L_SIGC = 27, L_C2 = 28,
    L_EPC = 34, L_C3 = 35, L_C4 = 41, L_SURFACE = 47, L_PLASTIC = 49
};

using Vec6 = std::array<double, 6>;
Vec6 load6(const double* p) { return {p[0], p[1], p[2], p[3], p[4], p[5]}; }
void store6(double* p, const Vec6& v) { std::copy(v.begin(), v.end(), p); }

// The von Mises point: the record into the return mapping's state, the
// update, and the new state back into the record.
void plastic_point(double* rec, std::int32_t& status, const Vec6& increment, std::span<double, 25> D, Vec6& strain,
                   Vec6& stress, std::int32_t point, std::int32_t points, bool same_step) {
    auto& st = materials::PLAS_POINT_STATE;
    const auto& k = LAYER_KERNEL;
    st.eps_n = load6(rec + L_STRAIN);
    st.sig_n = load6(rec + L_STRESS);
    st.ep_bar = rec[L_EQPL];
    st.R = rec[L_RADIUS];
    st.alpha = load6(rec + L_ALPHA);
    st.H = rec[L_H];
    st.sigma_c = rec[L_SIGC];
    st.ep_c = rec[L_EPC];
    const int centres[4] = {L_C1, L_C2, L_C3, L_C4};
    for (std::size_t c = 0; c < 4; ++c) st.centres[c] = load6(rec + centres[c]);
    st.surface = rec[L_SURFACE] != 0 ? rec[L_SURFACE] : 1.0;
    st.ep = load6(rec + L_PLASTIC);
    st.state = status == 2 ? 2.0 : 1.0;
    st.deps = same_step ? Vec6{} : increment;
    strain = st.eps_n;
    stress = st.sig_n;
    std::int32_t state = status;
    materials::PLASTIC_UPDATE(point, points, D, strain, stress, k.E, k.sigma_y0, k.Et, k.nu, 4, 6, 5, state);
    status = state;
    store6(rec + L_STRAIN, strain);
    store6(rec + L_STRESS, stress);
    rec[L_EQPL] = st.ep_bar;
    rec[L_RADIUS] = st.R;
    store6(rec + L_ALPHA, st.alpha);
    rec[L_H] = st.H;
    rec[L_SIGC] = st.sigma_c;
    rec[L_EPC] = st.ep_c;
    for (std::size_t c = 0; c < 4; ++c) store6(rec + centres[c], st.centres[c]);
    rec[L_SURFACE] = st.surface;
    store6(rec + L_PLASTIC, st.ep);
}

// The plastic strain of a bottom (f = 0) or top (f = 1) point for the
// printout, in the layer order with engineering shears, and its effective
// value: the von Mises point's plastic-strain words (tensor shears doubled)
// and equivalent plastic strain; the shape-memory point's transformation
// strain as the update left it (engineering shears) and its equivalent
// strain sqrt(2/3 e:e) of the deviator.
void face_plastic_strain(const double* rec, std::int32_t material_code, std::size_t f) {
    auto& k = LAYER_KERNEL;
    Vec6 pl{};
    double eff = 0;
    if (material_code == 13) {
        const auto& tr = materials::SHAPE_MEMORY_OUTPUT.transformation;  // 11, 22, 33, 12, then the transverse shears
        pl = {tr[0], tr[1], tr[3], tr[2], tr[4], tr[5]};
        const double m = (pl[0] + pl[1] + pl[3]) / 3;
        const double dx = pl[0] - m, dy = pl[1] - m, dz = pl[3] - m;
        eff = std::sqrt(2.0 / 3.0 * (dx * dx + dy * dy + dz * dz + 0.5 * (pl[2] * pl[2] + pl[4] * pl[4] + pl[5] * pl[5])));
    } else {
        pl = load6(rec + L_PLASTIC);
        pl[2] *= 2, pl[4] *= 2, pl[5] *= 2;
        eff = rec[L_EQPL];
    }
    std::copy(pl.begin(), pl.end(), k.face_plastic.begin() + static_cast<std::ptrdiff_t>(6 * f));
    k.face_eff_plastic[f] = eff;
}

} // namespace

void LAYER_LARGE_STRAIN(std::int32_t subtri, std::int32_t count, std::int32_t material_code) {
    auto& lw = LAYER_WORK;
    auto& k = LAYER_KERNEL;
    auto& ls = LAYER_STATE;
    const auto& e = SHELL_ELEMENT;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const double t = k.t, nu = k.nu, G = k.E / (2 * (1 + nu));
    const bool membrane = SHELL_GROUP.SHELL_MEMBRANE_OPTION == 1;
    const bool thin = ls.thin == 1;
    const bool thermal = ac.temperature_load != 0;
    const bool same_step = driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] == 1;
    const bool stress_pass = driver::STEP_STATE.STRESS_PASS_KIND > 0;
    const double area = e.Ac > 0 ? e.Ac : e.A0;  // the current area of the sub-triangle
    const double g = std::abs(e.z0) > 0 ? 2 * e.z0 / t : 0.0;
    const int stations = thin ? 4 : 1, points = rule_points();
    auto& em = materials::EP_MATRIX_STORE;
    const bool first = equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass;
    // Thermal thickness strains (secant, from the reference temperature; the
    // coefficient az at the start-of-step temperature T0, az + daz at T):
    // p1 that of the start of the step and p2 its change over the step (the
    // state of a frozen step already stands at its end); after the update
    // the one at T, but in the first pass of a step, whose state is the
    // converged one of the step before, p1.
    const double az = e.alpha, daz = e.dalpha, T = e.T_sub, T0 = e.T0_sub;
    const double th_end = thermal ? (az + daz) * T : 0.0;
    const double p1 = thermal ? az * T0 : 0.0, p2 = th_end - p1;
    const double th_after = first ? p1 : th_end;
    // A temperature-dependent material corrects the resultants of the first
    // pass of a step by the thermal stress changes of its points.
    const bool correct = SHELL_GROUP.temp_word > 0 && first;
    std::array<double, 8> correction{};
    double mean_ezz = 0;
    for (int st = 1; st <= stations; ++st) {
        ls.station = thin ? st : 0;
        const int block = thin ? st : 1;
        if (thin) LAYER_STATE_MOVE(lw.LAYER_STRAIN_INCR, 1, 1);
        lw.LAYER_RESULTANTS.fill(0.0);
        k.Asum.fill(0.0), k.Bsum.fill(0.0), k.Dsum.fill(0.0), k.shear_sum.fill(0.0);
        correction.fill(0.0);
        const auto& d = lw.LAYER_STRAIN_INCR;
        mean_ezz = 0;
        for (int p = 1; p <= points; ++p) {
            const double xi = membrane ? 0.0 : rule_xi(p);
            double* rec = &lw.LAYER_POINT_STATE[static_cast<std::size_t>(point_record(block, p))];
            std::int32_t& status = lw.LAYER_POINT_STATUS[static_cast<std::size_t>((block - 1) * kThicknessPoints + p - 1)];
            if (status == 0) status = 1;
            // The layer thickness and the point's place before the update.
            double tc = t * std::exp(rec[L_STRAIN + 3] + p1 + (same_step ? p2 : 0.0));
            double z = tc / 2 * (xi + g);
            // The elastic matrix of the layer (in-plane plane stress, shear G).
            auto& T = k.LAYER_TANGENT;
            T.fill(0.0);
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 3; ++j) T[static_cast<std::size_t>(cm(i, j, 5))] = k.D[static_cast<std::size_t>(cm(i, j, 3))];
            T[static_cast<std::size_t>(cm(4, 4, 5))] = T[static_cast<std::size_t>(cm(5, 5, 5))] = G;
            // The point's strain increment.
            Vec6 de = LAYER_POINT_INCREMENT(d, z, membrane, 3);
            const Vec6 start = load6(rec + L_STRAIN);
            Vec6 strain{}, stress{};
            const std::int32_t point = ((subtri - 1) * stations + st - 1) * points + p;
            const std::int32_t total = points * count * stations;
            em.shell_thickness = tc;
            em.shell_area = area;
            if (material_code == 13) LAYER_SHAPE_MEMORY_POINT(rec, status, de, T, strain, stress, point, total, same_step);
            else plastic_point(rec, status, de, T, strain, stress, point, total, same_step);
            if (ac.automatic_stepping != 0 && driver::STEP_RESET.reason >= 9) return;
            // The thickness after the update.
            tc = t * std::exp(strain[3] + th_after);
            z = tc / 2 * (xi + g);
            mean_ezz += rule_w(p) / 2 * (strain[3] + th_end);
            driver::CHK_INC_LOGSTRAIN(point, total, 6, 4, start, strain, driver::STEP_RESET.reason);
            if (ac.automatic_stepping != 0 && driver::STEP_RESET.reason == 14) return;
            // Stress-pass values of the bottom and top points.
            if (stress_pass && (p == 1 || p == points)) {
                const bool top = p == points;
                const double five[5] = {stress[0], stress[1], stress[2], stress[4], stress[5]};
                for (int f = 0; f < 2; ++f) {
                    if ((f == 0) != top && !(membrane && points == 1)) continue;
                    auto& out = thin && st < 4 ? k.station_stress[static_cast<std::size_t>(st - 1)] : k.face_stress;
                    for (int i = 0; i < 5; ++i) out[static_cast<std::size_t>(5 * f + i)] = five[i];
                    if (thin && st < 4) k.station_status[static_cast<std::size_t>(st - 1)][static_cast<std::size_t>(f)] = status;
                    else k.face_status[static_cast<std::size_t>(f)] = status;
                    if (thin && st < 4) continue;
                    const auto& print = MAT_POINT_PROPS.strain_print;
                    if (print[0] == 1 || print[4] == 1) LAYER_FACE_TOTAL_STRAIN(strain, static_cast<std::size_t>(f));
                    if (print[3] == 1) face_plastic_strain(rec, material_code, static_cast<std::size_t>(f));
                }
            }
            const std::array<double, 6> s6{stress[0], stress[1], stress[2], stress[3], stress[4], stress[5]};
            LAYER_PT_RESULTANT_ADD(s6, z, tc, p, lw.LAYER_RESULTANTS);
            if (correct) {
                const auto& mp = materials::MAT_POINT_STATE;
                std::array<double, 6> ds{};
                for (std::size_t i = 0; i < 6; ++i) ds[i] = mp.dsig_theta[i] + mp.deta_theta[i];
                LAYER_PT_RESULTANT_ADD(ds, z, tc, p, correction);
            }
            double kf = 0;
            SHEAR_FACTOR(tc, area, nu, kf);
            LAYER_PT_TANGENT_SUM(z, tc, p, kf);
        }
        if (thin) LAYER_STATE_MOVE(lw.LAYER_RESULTANTS, 3, 2);
        double a = area;
        LAYER_ABD_FINISH(a);
    }
    KEEP_GEOM_RESULTANTS(lw.LAYER_RESULTANTS);
    if (stress_pass) k.current_thickness = t * std::exp(mean_ezz);
    if (thermal) LAYER_THERMAL_STEP_LOAD(lw.LAYER_RESULTANTS, 3);
    if (correct)
        for (std::size_t i = 0; i < 8; ++i) lw.LAYER_RESULTANTS[i] += correction[i];
}

} // namespace solver::elements
