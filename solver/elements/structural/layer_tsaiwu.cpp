// The composite laminate with Tsai-Wu layer failure: a linear elastic
// laminate whose layers are tested at their two interfaces; a failed layer
// softens the laminate matrices from then on.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

namespace {

// Compressive strengths are held as positive magnitudes; the fibre test below puts the minus sign
// on Xc itself.
struct Strengths {
    double Xt = 0, Xc = 0, Yt = 0, Yc = 0, S = 0;
};

// The strengths of a material set (".MAT" items 86, 89, 92, 95, 98).
Strengths strengths_of(std::int32_t set) {
    const std::int32_t mat = modeldb::FILE_TABLE.mat;
    Strengths s;
    s.Xt = modeldb::DB_GET_REAL(mat, set, 86);
    s.Xc = modeldb::DB_GET_REAL(mat, set, 89);
    s.Yt = modeldb::DB_GET_REAL(mat, set, 92);
    s.Yc = modeldb::DB_GET_REAL(mat, set, 95);
    s.S = modeldb::DB_GET_REAL(mat, set, 98);
    // A compressive strength left at zero takes the tensile one. This comes before the check, so a
    // zero Xc is reported only when Xt is zero too.
    if (s.Xc == 0) s.Xc = s.Xt;
    if (s.Yc == 0) s.Yc = s.Yt;
    // The index divides by every strength: a missing or non-positive one is
    // an input error, reported with the set and the item.
    const std::pair<double, int> items[] = {{s.Xt, 86}, {s.Xc, 89}, {s.Yt, 92}, {s.Yc, 95}, {s.S, 98}};
    // Written as !(v > 0) so that a NaN is caught along with zero and negative values.
    for (const auto& [v, item] : items)
        if (!(v > 0)) {
            driver::report_line("     Error: the Tsai-Wu strength of material set " + std::to_string(set) + " (item " +
                                std::to_string(item) + ") is " + std::to_string(v) + "; it must be positive.");
            driver::RUN_END();
        }
    return s;
}

} // namespace

// Returns the index less one: negative inside the failure surface, zero or more on or beyond it.
// With Xt = Xc = 100 and only s1 = 50, F = 2500 / 10000 = 0.25 and the result is -0.75.
double TSAIWU_INDEX(double Xt, double Xc, double Yt, double Yc, double Sp, double Sm, double s1, double s2,
                    double t12) {
    // The linear terms vanish when the paired strengths are equal. The caller passes S for both Sp
    // and Sm, so there the sign of the shear stress has no effect.
    const double F = (1 / Xt - 1 / Xc) * s1 + s1 * s1 / (Xt * Xc) - s1 * s2 / std::sqrt(Xt * Xc * Yt * Yc) +
                     (1 / Yt - 1 / Yc) * s2 + s2 * s2 / (Yt * Yc) + (1 / Sp - 1 / Sm) * t12 + t12 * t12 / (Sp * Sm);
    return F - 1;
}

// Adds the strain increment to the total on entry, so each call advances the strain state; a
// repeated call with the same increment counts it twice.
void LAYER_TSAIWU(std::int32_t material_code, std::int32_t temp_word) {
    auto& lw = LAYER_WORK;
    auto& t = LAYER_TABLES;
    auto& e = SHELL_ELEMENT;
    // 1. Total strains.
    for (std::size_t i = 0; i < 8; ++i) lw.LAYER_STRAIN_TOTAL[i] += lw.LAYER_STRAIN_INCR[i];
    const auto& eps = lw.LAYER_STRAIN_TOTAL;
    // 2. The temperature of the thermal strains.
    const bool first = equations::ELEM_LOOP.ITER_COUNT == 0 && driver::STEP_STATE.STRESS_PASS_KIND < 1;
    const double w = first ? e.T0_sub : e.T_sub;
    // 3. The layers.
    const int n = std::clamp(SHELL_GROUP.layer_count, 0, kMaxLayers);
    int failed = 0;
    for (int i = 1; i <= n; ++i) {
        const auto K = static_cast<std::size_t>(i - 1);
        std::array<std::array<double, 3>, 2> strain{};
        for (int f = 0; f < 2; ++f) {
            // Heights are measured from zr; the first three strains are the membrane part and the
            // next three the curvatures that z multiplies.
            const double z = (f == 0 ? t.z[K] : t.z[K + 1]) - t.zr;
            for (std::size_t c = 0; c < 3; ++c)
                strain[static_cast<std::size_t>(f)][c] = z * eps[c + 3] + eps[c] - w * t.alpha_bar[K][c];
        }
        // Runs ahead of the status test, so layers that have already failed are checked as well.
        for (const auto& s : strain)
            for (const double v : s)
                if (std::abs(v) > 1.0) {
                    shell::MSG_BOX(10315, {}, 2);
                    driver::report_line("     Stop:The material is considered to be \"failed\" due to large ");
                    driver::report_line("     strain (> 100%) for element" + common::fmt_i(equations::ELEM_LOOP.current, 7) +
                                        " layer" + common::fmt_i(i, 5) + " time step" +
                                        common::fmt_i(driver::STEP_STATE.global_step, 5));
                    driver::RUN_END();
                }
        auto& status = t.status[K];
        // Status 2 is final here: the layer skips the stress work but still counts towards the
        // all-failed test.
        if (status == 2) {
            t.failure[K] = {2.0, 2.0};
            ++failed;
            continue;
        }
        // Interface stresses in the fibre axes.
        const double c = t.fibre[K][0], s = t.fibre[K][1];
        std::array<std::array<double, 3>, 2> fibre{};
        for (std::size_t f = 0; f < 2; ++f) {
            std::array<double, 3> sig{};
            for (int r = 1; r <= 3; ++r)
                for (int q = 1; q <= 3; ++q)
                    sig[static_cast<std::size_t>(r - 1)] += t.Qbar[K][static_cast<std::size_t>(cm(r, q, 3))] * strain[f][static_cast<std::size_t>(q - 1)];
            // Rotates the stresses by the fibre cosine and sine. At 90 degrees (c = 0, s = 1) the
            // two normal stresses swap and the shear changes sign.
            fibre[f] = {c * c * sig[0] + s * s * sig[1] + 2 * c * s * sig[2],
                        s * s * sig[0] + c * c * sig[1] - 2 * c * s * sig[2],
                        -c * s * sig[0] + c * s * sig[1] + (c * c - s * s) * sig[2]};
        }
        // Drops the sign and keeps the last four digits: -20003 gives set 3.
        const Strengths st = strengths_of(std::abs(e.layer_set[K]) % 10000);
        // A layer with status 1 is not tested by the index again, so it can't return to 0; it can
        // only move on to 2.
        if (status != 1) {
            const double F1 = TSAIWU_INDEX(st.Xt, st.Xc, st.Yt, st.Yc, st.S, st.S, fibre[0][0], fibre[0][1], fibre[0][2]);
            const double F2 = TSAIWU_INDEX(st.Xt, st.Xc, st.Yt, st.Yc, st.S, st.S, fibre[1][0], fibre[1][1], fibre[1][2]);
            // One interface below the limit is enough to keep the layer at status 0.
            if (F1 < 0 || F2 < 0) {
                status = 0;
                // Adding one restores the plain index, whose limit is 1; the second interface is
                // stored first.
                t.failure[K] = {F2 + 1, F1 + 1};
                continue;
            }
        }
        t.failure[K] = {2.0, 2.0};
        // The mean fibre stress separates the two failed states. With Xt = 1500, interfaces at
        // 1400 and 1700 average 1550 and give status 2; 1000 and 1700 average 1350 and give status
        // 1.
        const double mean = 0.5 * (fibre[0][0] + fibre[1][0]);
        if ((mean >= 0 && mean >= st.Xt) || (mean < 0 && mean <= -st.Xc)) {
            status = 2;
            ++failed;
        } else {
            status = 1;
        }
    }
    // 4. Every layer failed.
    if (n > 0 && failed >= n) ++e.all_failed;
    // 5. The laminate with the new statuses.
    std::int32_t sandwich = 0;
    double factor = 1.0;
    // Must stay between the layer loop, which sets the statuses, and the resultants, which read
    // SHELL_ABD.
    LAYER_ABD(1, material_code, sandwich, factor, temp_word);
    // 6. Resultants.
    const double A = e.A0;
    const auto& S = lw.SHELL_ABD;
    for (int r = 1; r <= 6; ++r) {
        double v = 0;
        for (int q = 1; q <= 6; ++q) v += S[static_cast<std::size_t>(cm(r, q, 6))] * eps[static_cast<std::size_t>(q - 1)];
        const double thermal = r <= 3 ? t.NT[static_cast<std::size_t>(r - 1)] : t.MT[static_cast<std::size_t>(r - 4)];
        // The stiffness product is divided by the area, the thermal part is not; with zero area
        // only the thermal part remains.
        lw.LAYER_RESULTANTS[static_cast<std::size_t>(r - 1)] = (A != 0 ? v / A : 0.0) - w * thermal;
    }
    const auto& H = lw.SHELL_SHEAR;
    // The shear matrix is stored by columns, so the first row is H[0], H[2].
    lw.LAYER_RESULTANTS[6] = A != 0 ? (H[0] * eps[6] + H[2] * eps[7]) / A : 0.0;
    lw.LAYER_RESULTANTS[7] = A != 0 ? (H[1] * eps[6] + H[3] * eps[7]) / A : 0.0;
    lw.LAYER_RESULTANTS_OLD = lw.LAYER_RESULTANTS;
    KEEP_GEOM_RESULTANTS(lw.LAYER_RESULTANTS);
}

} // namespace solver::elements
