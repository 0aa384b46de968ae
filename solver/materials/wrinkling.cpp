/*
 * Updates one membrane point in place in POINT_WORK_2D from the history values already in
 * HIST_BUFFER. The saved status selects a matrix for the whole increment; the new total strains
 * then give a status of their own, and when the two differ the increment is cut and its remainder
 * integrated with the new matrix. The elastic matrix, E and nu sit in file-scope state filled at
 * point 1, so an element's points must run with point 1 first and no other element in between.
 */
#include "solver/materials/wrinkling.h"

#include <array>
#include <cmath>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/property_tables.h"

namespace solver::materials {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Kept from the element's first point to its later points.
struct WrinkleElement {
    std::array<double, 16> Del{};
    double E = 0, nu = 0;
};
WrinkleElement element;

// The matrix of a status (4 x 4 by columns; components xx, yy, xy, zz).
void status_matrix(std::int32_t s, double c2, double s2, std::array<double, 16>& D) {
    const double E = element.E;
    const auto d = [&](int r, int c) -> double& { return D[at(c * 4 + r)]; };
    // At phi = 0 (c2 = 1, s2 = 0) this leaves E on xx, 0 on yy and E/4 on shear. A strain whose
    // principal axes lie along phi gets the stress E * emax on that axis and none across it. Only
    // the in-plane 3 x 3 part is written; the zz row and column stay as D held them.
    if (s == 2) {
        d(0, 0) = E * (1 + c2) / 2;
        d(1, 1) = E * (1 - c2) / 2;
        d(0, 1) = d(1, 0) = 0;
        d(0, 2) = d(2, 0) = d(1, 2) = d(2, 1) = E * s2 / 4;
        d(2, 2) = E / 4;
    } else if (s == 3) {
        D.fill(0.0);
    } else {
        D = element.Del;
    }
}

double contraction(std::int32_t s, double nuw) {
    const double nu = element.nu;
    if (s > 1 && nuw != 1) return nuw / (nuw - 1);
    return nu / (nu - 1);
}

} // namespace

void WRINKLE_2D_UPDATE(std::int32_t, double E, double nu, std::int32_t& status) {
    auto& w = elements::POINT_WORK_2D;
    auto& D = w.D;
    // 1. The element's elastic matrix and constants at its first point.
    if (w.point <= 1) {
        // Must be copied before status_matrix overwrites D below; later points take their taut
        // matrix from this copy, not from the D they arrive with.
        element.Del = D;
        element.E = E;
        element.nu = nu;
    }
    // 2-3. The saved state and the matrix of its status.
    std::array<double, 4> e0{}, s0{};
    for (int i = 0; i < 4; ++i) {
        e0[at(i)] = driver::hist_double(i + 1);
        s0[at(i)] = driver::hist_double(i + 5);
    }
    const double c2 = driver::hist_double(9), sn2 = driver::hist_double(10), nuw = driver::hist_double(11);
    std::int32_t s = static_cast<std::int32_t>(driver::hist_word(23));
    if (s == 0) s = 1;
    status_matrix(s, c2, sn2, D);
    // 4. A record of the present step: its strains and stresses.
    if (driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] == 1) {
        w.strain = e0;
        w.stress = s0;
        status = s;
        return;
    }
    // 5-8. The increment with the matrix of the saved status.
    const std::array<double, 3> de = {w.strain[0] - e0[0], w.strain[1] - e0[1], w.strain[2] - e0[2]};
    const double dz = contraction(s, nuw) * (de[0] + de[1]);
    std::array<double, 3> dN{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) dN[at(r)] += D[at(c * 4 + r)] * de[at(c)];
    w.stress = {s0[0] + dN[0], s0[1] + dN[1], s0[2] + dN[2], 0};
    double ezz = e0[3] + dz;
    w.strain[3] = ezz;
    // 9. Principal strains of the current totals.
    const double ex = w.strain[0], ey = w.strain[1], g = w.strain[2];
    const double R = std::sqrt((ex - ey) * (ex - ey) + g * g);
    const double emax = (ex + ey + R) / 2, emin = (ex + ey - R) / 2;
    const double nuw1 = emax == 0 ? nu : -emin / emax;
    // Equal principal strains have no major direction; the x axis is taken to avoid dividing by
    // zero.
    double c21 = 1, s21 = 0;
    if (emax != emin) {
        c21 = (ex - ey) / (emax - emin);
        s21 = g / (emax - emin);
    }
    // 10. The new status.
    std::int32_t s1 = 3;
    const bool first_pass = driver::STEP_STATE.RUN_STEP <= 1 && equations::ELEM_LOOP.ITER_COUNT == 0;
    if (first_pass) s1 = 1;
    else s1 = wrinkle_status(emax, emin, nu);
    // 11-12. A change of status inside the increment.
    if (!first_pass && s1 != s) {
        driver::CHK_WRINKLE_STATUS(s1, s, driver::STEP_RESET.reason);
        // This exit leaves status and the history record untouched; the stress is still the
        // unsplit trial value.
        if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason >= 9) return;
        // N, C and M are cos^2, sin^2 and sin cos of the new major direction; they project the
        // saved strain and the increment along it and across it.
        const double N = (1 + c21) / 2, C = (1 - c21) / 2, M = s21 / 2;
        const double e11 = e0[0] * N + e0[1] * C + e0[2] * M, e22 = e0[0] * C + e0[1] * N - e0[2] * M;
        const double d11 = de[0] * N + de[1] * C + de[2] * M, d22 = de[0] * C + de[1] * N - de[2] * M;
        // q is the part of the increment spent in the old status. Between taut and wrinkled the
        // change lies where e22 + nu e11 = 0, the uniaxial state; to or from slack, where e11 = 0.
        // A slack point with e11 = -0.001 and d11 = 0.004 changes at q = 0.25.
        double q = 0;
        // A degenerate increment (zero denominator) changes status at its start.
        if ((s == 1 && s1 == 2) || (s == 2 && s1 == 1)) {
            const double den = d22 + nu * d11;
            q = den != 0 ? -(e22 + nu * e11) / den : 0.0;
        } else {
            q = d11 != 0 ? -e11 / d11 : 0.0;
        }
        w.stress = {s0[0] + q * dN[0], s0[1] + q * dN[1], s0[2] + q * dN[2], 0};
        ezz = e0[3] + q * dz;
        // The new matrix also leaves as the point's stiffness. Without a change of status D keeps
        // the saved direction, and c21, s21 only enter the record.
        status_matrix(s1, c21, s21, D);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) w.stress[at(r)] += D[at(c * 4 + r)] * (1 - q) * de[at(c)];
        ezz += (1 - q) * (de[0] + de[1]) * contraction(s1, nuw1);
        w.strain[3] = ezz;
    }
    // 13-14. The status, and the record in the step's first pass.
    status = s1;
    if (driver::STEP_STATE.STRESS_PASS_KIND <= 0 && equations::ELEM_LOOP.ITER_COUNT <= 0) {
        for (std::int32_t j = 1; j <= 11; ++j) driver::set_hist_double(j, 0.0);
        for (int i = 0; i < 4; ++i) {
            driver::set_hist_double(i + 1, w.strain[at(i)]);
            driver::set_hist_double(i + 5, w.stress[at(i)]);
        }
        driver::set_hist_double(9, c21);
        driver::set_hist_double(10, s21);
        driver::set_hist_double(11, nuw1);
        driver::hist_word(23) = static_cast<std::uint32_t>(s1);
    }
}

void MAT_MODEL_SHELL(std::int32_t points, std::int32_t& state) {
    // Drops the sign and multiples of 10000: -20003 reads set 3.
    const std::int32_t set = std::abs(elements::CUR_GROUP.material_set) % 10000;
    WRINKLE_2D_UPDATE(points, prop_value(SLOT_EX, set), prop_value(SLOT_NUXY, set), state);
}

} // namespace solver::materials
