// The immersed pipe and cable element kernel: co-rotational geometry, the
// wet part of the element in the sea, material constants at the element
// temperature, the local elastic and geometric stiffness, the lumped mass
// with the added mass of the water, and the element's history record.
#include <algorithm>
#include <cmath>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/beam/beam_element.h"
#include "solver/elements/beam/line_history.h"
#include "solver/elements/beam/line_support.h"
#include "solver/elements/beam/pipe_element.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/face_pressure.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/temperature_data.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/stress_deviators.h"

namespace solver::elements {

namespace {

constexpr double kPi = 3.14159265358979;

// Sets the entry and its mirror, overwriting rather than adding, so each coupling is listed once.
// Indices count from 1, in the order of three translations and three rotations per node: 1 to 6
// for node 1, 7 to 12 for node 2.
void sym(Mat12& K, int i, int j, double v) {
    m12(K, i, j) = v;
    m12(K, j, i) = v;
}

[[noreturn]] void pipe_stop(const char* reason) {
    driver::REPORT_UNIT().write(common::list_directed(" Stop - Error in IMPIPE element number", equations::ELEM_LOOP.current));
    driver::REPORT_UNIT().write(common::list_directed(reason));
    driver::RUN_END();
}

double nodal_average(std::int32_t selector) {
    double t = 0;
    ELEM_NODAL_AVG(t, {}, 1, selector);
    return t;
}

// The water temperature at depth z of the current profile (z may be moved
// onto the profile's end).
double water_temperature(double& z) {
    const auto& w = PIPE_WAVE_WORK;
    return IMPIPE_INTERP(w.current_count, z, w.current_z, w.temperature);
}

// The element temperature by submergence class, from the water
// temperatures and the nodal temperatures (selector 0).
double class_temperature() {
    const auto& w = PIPE_WAVE_WORK;
    auto& wp = PIPE_WET_PART;
    // Without a nonzero water temperature the nodes supply the value. The count runs over the
    // current profile only, so a nonzero count also means the profile has points; IMPIPE_INTERP
    // ends the run on an empty table.
    if (w.temperature_count == 0) return nodal_average(0);
    const auto node_temperature = [](int n) {
        double t = 0;
        GET_NODAL_KIND(t, equations::ELEM_LOOP.nodes[static_cast<std::size_t>(n)], 0);
        return t;
    };
    // Each end takes the water temperature if it lies in the sea, else its own nodal temperature.
    // Classes 3 and 5 have node 1 outside the water, classes 4 and 6 node 2. The z read is always
    // that of the wet node, never the slot overwritten by cut_point.
    switch (wp.cls) {
    case 2:
    case 7: return (water_temperature(wp.z[0]) + water_temperature(wp.z[1])) / 2;
    case 3:
    case 5: return (node_temperature(0) + water_temperature(wp.z[1])) / 2;
    case 4:
    case 6: return (water_temperature(wp.z[0]) + node_temperature(1)) / 2;
    default: return nodal_average(0);
    }
}

// The wet part crossing the plane z = 0 (kind 1) or z = -D (kind 2) at
// fraction xi from node 1: its shape record, coordinates and motion go to
// the wet-end slot `end`.
void cut_point(double xi, double L, double D, std::int32_t kind, int end) {
    // Both end slots must already hold the nodal values. Each quantity is blended from the two
    // ends and then stored over one of them, so a second call on the same record would interpolate
    // from the cut point instead of the node.
    auto& wp = PIPE_WET_PART;
    const double x2 = xi * xi, x3 = x2 * xi;
    // Five values per node: the linear weight, the two cubic beam functions for deflection and
    // rotation, and their slopes along the element. At xi = 0.25 the deflection weights are
    // 0.84375 for node 1 and 0.15625 for node 2, which sum to 1.
    wp.shape = {1 - xi, 1 - 3 * x2 + 2 * x3, (xi - 2 * x2 + x3) * L, 6 * (x2 - xi) / L, 1 - 4 * xi + 3 * x2,
                xi,     3 * x2 - 2 * x3,     (x3 - x2) * L,          -6 * (x2 - xi) / L, 3 * x2 - 2 * xi};
    const auto e = static_cast<std::size_t>(end);
    wp.x[e] = (1 - xi) * wp.x[0] + xi * wp.x[1];
    wp.y[e] = (1 - xi) * wp.y[0] + xi * wp.y[1];
    // Set to the plane itself instead of interpolated, so rounding cannot leave the cut point
    // slightly outside the water.
    wp.z[e] = kind == 1 ? 0.0 : -D;
    for (std::size_t k = 0; k < 6; ++k) {
        wp.velocity[6 * e + k] = (1 - xi) * wp.velocity[k] + xi * wp.velocity[6 + k];
        wp.acceleration[6 * e + k] = (1 - xi) * wp.acceleration[k] + xi * wp.acceleration[6 + k];
    }
}

} // namespace

// Mode 2 saves the state, any other mode restores it. Both branches must keep the same slots: 0 to
// 11 local displacements, 12 to 23 forces, 24 to 32 the triad, 33 the length, 34 to 45 total
// displacements.
void IMPIPE_STATE_IO(std::int32_t mode) {
    auto& F = BEAM_FRAME;
    auto& w = PIPE_WORK;
    auto& pv = PIPE_ELEM_VALUES;
    // After the 34 values of the layout, d34..d45: the total displacements
    // of the saved state, from which the next increments are measured (as
    // for the beams, beam_element.h).
    line_hist_locate(92);
    if (mode == 2) {
        line_hist_clear();
        for (int k = 0; k < 12; ++k) {
            line_hist_set(k, w.local_disp[static_cast<std::size_t>(k)]);
            line_hist_set(12 + k, w.last_forces[static_cast<std::size_t>(k)]);
            line_hist_set(34 + k, pv.du_total[static_cast<std::size_t>(k)]);
        }
        for (int k = 0; k < 9; ++k) line_hist_set(24 + k, F.T[static_cast<std::size_t>(k)]);
        line_hist_set(33, F.L);
        line_hist_write(1, 1);
        return;
    }
    line_hist_read(1, 1);
    for (int k = 0; k < 12; ++k) {
        w.local_disp[static_cast<std::size_t>(k)] = line_hist_get(k);
        w.last_forces[static_cast<std::size_t>(k)] = line_hist_get(12 + k);
        // The increment is measured from the saved state, not from the last iteration: a total of
        // 0.03 against a saved 0.02 gives 0.01, however many iterations lie between.
        pv.du_step[static_cast<std::size_t>(k)] = pv.du_total[static_cast<std::size_t>(k)] - line_hist_get(34 + k);
    }
    for (int k = 0; k < 9; ++k) F.T[static_cast<std::size_t>(k)] = line_hist_get(24 + k);
    F.L = line_hist_get(33);
}

// Mode 1 builds the triad from the chord alone. Mode 2 turns the triad passed in, so T and length
// must then hold the earlier frame on entry; length always leaves as the new chord length.
void IMPIPE_TRIAD(std::span<const double, 2> x, std::span<const double, 2> y, std::span<const double, 2> z, Triad& T,
                  double& length, std::int32_t mode) {
    // Kept before length is overwritten, because mode 2 divides the transverse increments by the
    // earlier length.
    const double L_in = length;
    const double d[3] = {x[1] - x[0], y[1] - y[0], z[1] - z[0]};
    const double L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    length = L;
    if (L < 1e-15) pipe_stop(" Element length is equal to zero.");
    const auto set_rows = [&](const double* a, const double* b, const double* c) {
        for (int j = 1; j <= 3; ++j) tri(T, 1, j) = a[j - 1], tri(T, 2, j) = b[j - 1], tri(T, 3, j) = c[j - 1];
    };
    if (mode == 1) {
        const double e[3] = {d[0] / L, d[1] / L, d[2] / L};
        // For a vertical element the horizontal projection used below vanishes and could not be
        // divided by. Row 2 is then the global y axis, and the sign of row 3 follows the direction
        // of the element to keep the triad right-handed.
        if (std::fabs(std::fabs(e[2]) - 1) < 1e-8) {
            const double e2[3] = {0, 1, 0}, e3[3] = {e[2] < 0 ? 1.0 : -1.0, 0, 0};
            set_rows(e, e2, e3);
        } else {
            // Row 2 is kept horizontal and row 3 completes the right-handed set. An axis of (0.6,
            // 0, 0.8) gives a = 0.6, row 2 = (0, 1, 0) and row 3 = (-0.8, 0, 0.6).
            const double a = std::sqrt(e[0] * e[0] + e[1] * e[1]);
            const double e2[3] = {-e[1] / a, e[0] / a, 0}, e3[3] = {-e[0] * e[2] / a, -e[1] * e[2] / a, a};
            set_rows(e, e2, e3);
        }
        return;
    }
    // Mode 2: the Cayley rotation of the increment's rotation estimate.
    std::array<double, 12> local{};
    // When the history is of the same step the increment stays zero; the rotation below becomes
    // the identity and T is returned unchanged, while the length is still updated.
    if (!line_hist_same_step()) TRANS3_VEC(PIPE_ELEM_VALUES.du_step, T, local, 12, 1);
    // The chord turns by the difference of the transverse end displacements over the earlier
    // length; the twist is taken from node 1. With a difference of 0.02 on a length of 2, a is
    // -0.01, which tips row 1 by about 0.01 towards row 2.
    const double a = -(local[7] - local[1]) / L_in, b = -(local[8] - local[2]) / L_in, c = -local[3];
    Triad S{};
    tri(S, 1, 2) = a, tri(S, 2, 1) = -a, tri(S, 1, 3) = b, tri(S, 3, 1) = -b, tri(S, 2, 3) = c, tri(S, 3, 2) = -c;
    // Brings the local spin into global axes, so that the rotation can be applied to T from the
    // right.
    const Triad W = mul3(transpose3(T), mul3(S, T));
    Triad M{};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) tri(M, i, j) = (i == j ? 1.0 : 0.0) + tri(W, i, j) / 2;
    materials::MATINV_INPLACE(M, 3, 3);
    const Triad WM = mul3(W, M);
    Triad R{};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) tri(R, i, j) = (i == j ? 1.0 : 0.0) - tri(WM, i, j);
    // R = I - W (I + W/2)^-1 equals (I - W/2)(I + W/2)^-1, which is orthogonal for a skew W. The
    // rows of T therefore stay unit and perpendicular without being normalised again, apart from
    // rounding.
    T = mul3(T, R);
}

// Sorts the element by the heights of its ends against the surface z = 0 and the bed z = -D, then
// records the wet length and the coordinates and motion of its ends. Class 1 is dry; class 2 is
// fully in the water.
void IMPIPE_WET_PART() {
    const auto& F = BEAM_FRAME;
    const auto& pv = PIPE_ELEM_VALUES;
    const double D = PIPE_WAVE_WORK.depth;
    auto& wp = PIPE_WET_PART;
    // 1.
    const bool current = equations::ELEM_LOOP.ITER_COUNT == 0 && driver::STEP_STATE.STRESS_PASS_KIND <= 0;
    // Iterations after the first and stress passes use the coordinates and length of the saved
    // state, so the wet part does not shift while the step is being iterated.
    const auto& X = current ? F.Xc : F.Xs;
    const double L = current ? F.L : F.Ls;
    const double x1 = X[0], x2 = X[1], y1 = X[2], y2 = X[3], z1 = X[4], z2 = X[5];
    // 2.
    wp.reset();
    auto& pvw = PIPE_ELEM_VALUES;
    // 3. Class 7: a non-vertical element within one coated radius of the
    // surface at both ends is partly wet over its length.
    const double R = pv.Ro + pv.coating;
    const double horizontal = std::hypot(x2 - x1, y2 - y1);
    // Tested ahead of the dry case: an element whose axis is just above the surface, but by less
    // than R, still has its underside in the water.
    const bool seven = horizontal >= static_cast<double>(1e-8f) && -R < z1 && z1 < R && -R < z2 && z2 < R;
    if (seven) {
        // s is the mean height of the section standing out of the water, and theta the angle this
        // dry segment spans at the centre. With both ends at z = 0, s = R and theta = pi, so A_h
        // is half the circle.
        const double s = ((z1 + R) + (z2 + R)) / 2;
        const double theta = 2 * std::acos(std::clamp((R - s) / R, -1.0, 1.0));
        pvw.A_h = R * R * (kPi - (theta - std::sin(theta)) / 2);
        pvw.R_h = R - s / 2;
        // The coating is deducted in full when it is thicker than the emerged height, otherwise by
        // half. With R = 0.12 and a coating of 0.02, s = 0.01 gives 0.095 and s = 0.12 gives 0.05.
        pvw.R_e = (pv.coating != 0 && pv.coating > s) ? (R - s / 2) - pv.coating : (R - s / 2) - pv.coating / 2;
        wp.cls = 7;
    } else if ((z1 > 0 && z2 > 0) || (z1 < -D && z2 < -D)) {
        // 4.
        wp.cls = 1;
        return;
    }
    // 5.
    wp.xi = 1;
    // Starts from the whole element as wet; classes 2 and 7 keep this, and the cut classes shorten
    // it. cut_point reads these copies, so they must be filled first.
    wp.x = {x1, x2}, wp.y = {y1, y2}, wp.z = {z1, z2};
    wp.length = L;
    wp.velocity = pv.velocity;
    wp.acceleration = pv.acceleration;
    // Leaves before the tests below, which would replace class 7 by one of the others.
    if (seven) return;
    // 6., 7.
    if (-D <= z1 && z1 <= 0 && -D <= z2 && z2 <= 0) {
        wp.cls = 2;
    } else if (z1 > 0 && 0 >= z2) {
        // xi runs from node 1 to the cut. For z1 = 1 and z2 = -3 it is 0.25, so three quarters of
        // the length is wet and the cut point takes the place of the dry node 1.
        wp.cls = 3, wp.xi = z1 / (z1 - z2), wp.length = (1 - wp.xi) * L;
        cut_point(wp.xi, L, D, 1, 0);
    } else if (z2 > 0 && 0 >= z1) {
        wp.cls = 4, wp.xi = -z1 / (z2 - z1), wp.length = wp.xi * L;
        cut_point(wp.xi, L, D, 1, 1);
    } else if (z1 < -D && -D <= z2) {
        // For D = 10, z1 = -12 and z2 = -8, xi is 0.5: the half next to node 2 is wet, and the
        // point on the bed replaces node 1.
        wp.cls = 5, wp.xi = -(D + z1) / (z2 - z1), wp.length = (1 - wp.xi) * L;
        cut_point(wp.xi, L, D, 2, 0);
    } else if (z2 < -D && -D <= z1) {
        wp.cls = 6, wp.xi = (D + z1) / (z1 - z2), wp.length = wp.xi * L;
        cut_point(wp.xi, L, D, 2, 1);
    }
}

// Fills the local elastic stiffness from the current length and section constants, which must be
// set beforehand. Variant 1 carries axial force only; the others add bending with shear, and
// torsion.
void IMPIPE_SETUP(std::int32_t variant) {
    const auto& pv = PIPE_ELEM_VALUES;
    auto& K = PIPE_WORK.local_stiff;
    const double L = BEAM_FRAME.L, E = pv.E, G = pv.G;
    K.fill(0.0);
    const double ka = E * pv.A / L;
    sym(K, 1, 1, ka), sym(K, 7, 7, ka), sym(K, 1, 7, -ka);
    if (variant == 1) return;
    // phi is the ratio of bending to shear stiffness of the element. It tends to zero for slender
    // elements, where the terms become the familiar 12EI/L^3, 6EI/L^2, 4EI/L and 2EI/L.
    const double phi = 12 * E * pv.I / (G * pv.As * L * L);
    const double c = E * pv.I / (L * L * L * (1 + phi));
    for (int d : {2, 3, 8, 9}) sym(K, d, d, 12 * c);
    sym(K, 2, 8, -12 * c), sym(K, 3, 9, -12 * c);
    const double kt = G * pv.J / L;
    sym(K, 4, 4, kt), sym(K, 10, 10, kt), sym(K, 4, 10, -kt);
    sym(K, 2, 6, 6 * c * L), sym(K, 2, 12, 6 * c * L);
    sym(K, 3, 5, -6 * c * L), sym(K, 3, 11, -6 * c * L), sym(K, 6, 8, -6 * c * L), sym(K, 8, 12, -6 * c * L);
    sym(K, 5, 9, 6 * c * L), sym(K, 9, 11, 6 * c * L);
    for (int d : {5, 6, 11, 12}) sym(K, d, d, (4 + phi) * L * L * c);
    sym(K, 5, 11, (2 - phi) * L * L * c), sym(K, 6, 12, (2 - phi) * L * L * c);
    if (variant == 2) {
        // Couples stretch with twist. The signs cancel along each row, so moving or turning both
        // ends alike causes no force.
        const double d = 8 * pv.G2 * (std::pow(pv.Ro, 3) - std::pow(pv.Ri, 3)) / L;
        sym(K, 1, 4, d), sym(K, 7, 10, d), sym(K, 1, 10, -d), sym(K, 4, 7, -d);
    }
}

// Builds the geometric stiffness from the axial force N in the same array as the elastic one, so
// the caller must have copied the elastic matrix first. A positive N adds transverse stiffness, a
// negative one takes it away.
void IMPIPE_SECTION(std::int32_t variant) {
    const auto& pv = PIPE_ELEM_VALUES;
    auto& K = PIPE_WORK.local_stiff;
    const double L = BEAM_FRAME.L, N = PIPE_WORK.end_forces[12];
    const double c = driver::STEP_RESET.geometric_factor * N / L;
    K.fill(0.0);
    sym(K, 1, 1, c), sym(K, 7, 7, c), sym(K, 1, 7, -c);
    if (variant == 1) {
        for (int d : {2, 3, 8, 9}) sym(K, d, d, c);
        sym(K, 2, 8, -c), sym(K, 3, 9, -c);
        return;
    }
    // The beam terms belong to cubic deflection shapes, whereas the cable above has only the
    // string terms N/L.
    for (int d : {2, 3, 8, 9}) sym(K, d, d, 6 * c / 5);
    sym(K, 2, 8, -6 * c / 5), sym(K, 3, 9, -6 * c / 5);
    sym(K, 2, 6, c * L / 10), sym(K, 2, 12, c * L / 10);
    sym(K, 3, 5, -c * L / 10), sym(K, 3, 11, -c * L / 10), sym(K, 6, 8, -c * L / 10), sym(K, 8, 12, -c * L / 10);
    sym(K, 5, 9, c * L / 10), sym(K, 9, 11, c * L / 10);
    for (int d : {5, 6, 11, 12}) sym(K, d, d, 2 * c * L * L / 15);
    sym(K, 5, 11, -c * L * L / 30), sym(K, 6, 12, -c * L * L / 30);
    const double kt = 2 * pv.I * N / (pv.A * L);
    sym(K, 4, 4, kt), sym(K, 10, 10, kt), sym(K, 4, 10, -kt);
}

// Returns the share of one node. It sorts the ends by height from the coordinates given, without
// reading or changing the wet part record, so the mass phase does not depend on IMPIPE_WET_PART
// having run.
double IMPIPE_ADDED_HALF_MASS(std::span<const double, 2> x, std::span<const double, 2> y, std::span<const double, 2> z,
                              double L) {
    const auto& pv = PIPE_ELEM_VALUES;
    const double D = PIPE_WAVE_WORK.depth;
    if (D <= 0) return 0.0;
    const double z1 = z[0], z2 = z[1];
    const double R = pv.R_coated;
    // The full circle serves every case but the partly wet one near the surface; a position that
    // matches no case keeps a wet length of zero.
    double area = kPi * R * R, wet = 0;
    if (std::hypot(x[1] - x[0], y[1] - y[0]) >= static_cast<double>(1e-8f) && -R < z1 && z1 < R && -R < z2 && z2 < R) {
        const double s = ((z1 + R) + (z2 + R)) / 2;
        const double theta = 2 * std::acos(std::clamp((R - s) / R, -1.0, 1.0));
        area = R * R * (kPi - (theta - std::sin(theta)) / 2);
        wet = L;
    } else if ((z1 > 0 && z2 > 0) || (z1 < -D && z2 < -D)) {
        wet = 0;
    } else if (-D <= z1 && z1 <= 0 && -D <= z2 && z2 <= 0) {
        wet = L;
    } else if (z1 > 0 && 0 >= z2) {
        // With z1 = 1, z2 = -3 and L = 4 the wet length is 0.75 * 4 = 3.
        wet = (1 - z1 / (z1 - z2)) * L;
    } else if (z2 > 0 && 0 >= z1) {
        wet = -z1 / (z2 - z1) * L;
    } else if (z1 < -D && -D < z2) {
        wet = (1 + (z1 + D) / (z2 - z1)) * L;
    } else if (z2 < -D && -D <= z1) {
        wet = (z1 + D) / (z1 - z2) * L;
    }
    return pv.Ca * PIPE_WAVE_WORK.density * area * wet / 2;
}

void IMPIPE_MASS(std::span<const float, 9> coords, std::span<double> global, std::int32_t variant, bool assemble) {
    auto& F = BEAM_FRAME;
    const auto& pv = PIPE_ELEM_VALUES;
    // 1.
    for (int n = 0; n < 3; ++n)
        for (int k = 0; k < 3; ++k) F.X0[static_cast<std::size_t>(3 * k + n)] = coords[static_cast<std::size_t>(3 * n + k)];
    // X0 is stored by component with three nodes each, so entries 2, 5 and 8 belong to the third
    // node and take no part in the length.
    const std::array<double, 2> x{F.X0[0], F.X0[1]}, y{F.X0[3], F.X0[4]}, z{F.X0[6], F.X0[7]};
    IMPIPE_TRIAD(x, y, z, F.T0, F.L0, 1);
    const double L = F.L0;
    const bool cable = variant == 1;
    // 2.
    double half = (1 - pv.eps0) * pv.density * pv.A * L / 2;
    // half is the mass given to each node. Contents count for pipes but not for cables, and the
    // coating is the ring between Ro and R_coated.
    if (!cable) half += pv.contents_mass * L / 2;
    half += pv.coating_density * kPi * (pv.R_coated * pv.R_coated - pv.Ro * pv.Ro) * L / 2;
    // 3.
    const double rotary = cable ? 0.0 : pv.density * pv.A * L * L * L / 24;
    // 4.
    auto& sums = GROUP_DOF_INFO;
    // The group sums are formed before the water is added, so they hold structural mass only. Each
    // element enters as a point mass at its midpoint; the centroid is overwritten per element, not
    // summed.
    const double m = 2 * half;
    const double cx = (x[0] + x[1]) / 2, cy = (y[0] + y[1]) / 2, cz = (z[0] + z[1]) / 2;
    sums.mass[0] += static_cast<float>(m);
    sums.mass[1] += static_cast<float>(m * cx);
    sums.mass[2] += static_cast<float>(m * cy);
    sums.mass[3] += static_cast<float>(m * cz);
    sums.mass[4] += static_cast<float>(m * (cy * cy + cz * cz));
    sums.mass[5] += static_cast<float>(m * (cz * cz + cx * cx));
    sums.mass[6] += static_cast<float>(m * (cx * cx + cy * cy));
    sums.centroid = {static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz)};
    // 5. The added mass of the water around the wet length.
    half += IMPIPE_ADDED_HALF_MASS(x, y, z, L);
    // 6.
    auto& mass = BEAM_ELEM_MATRICES.mass;
    // Only a diagonal is stored. Entry 6n + 3, the rotation about the first axis, stays zero, and
    // cables get no rotary terms at all.
    mass.fill(0.0);
    for (std::size_t n = 0; n < 2; ++n) {
        for (std::size_t k = 0; k < 3; ++k) mass[6 * n + k] = half;
        mass[6 * n + 4] = mass[6 * n + 5] = rotary;
    }
    // 7.
    if (assemble) equations::ASM_ADD(global, std::span<const std::int32_t>(ELEM_DOFS.ELEM_LM.data(), 12), mass, 12);
}

// The order of the steps matters: history before the frame, frame before the wet part, wet part
// before the temperature, temperature before the material constants, and those before the
// stiffness.
void IMPIPE_STIFF(std::span<const float, 9> coords, std::span<double> global, std::span<double, 6> end_xyz) {
    auto& F = BEAM_FRAME;
    auto& pv = PIPE_ELEM_VALUES;
    auto& w = PIPE_WORK;
    const auto& loop = equations::ELEM_LOOP;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const double D = PIPE_WAVE_WORK.depth;
    const bool stress = driver::STEP_STATE.STRESS_PASS_KIND > 0;
    // 1.
    const bool linear = pv.geometric == 0 && ac.temperature_load == 0 && driver::STEP_RESET.material_temp_word == 0;
    // Linear elements skip the history read, so these must start from zero instead of holding the
    // values of the element before.
    w.local_disp.fill(0), w.last_forces.fill(0);
    line_hist_clear_same_step();
    F.T = Triad{}, F.L = 0;
    if (!linear) IMPIPE_STATE_IO(1);
    // 2. Coordinates.
    for (int n = 0; n < 3; ++n)
        for (int k = 0; k < 3; ++k) F.X0[static_cast<std::size_t>(3 * k + n)] = coords[static_cast<std::size_t>(3 * n + k)];
    for (int n = 0; n < 2; ++n) {
        const double z0 = F.X0[static_cast<std::size_t>(6 + n)];
        // The undeformed position may lie at most a quarter of Ro below the bed: with D = 50 and
        // Ro = 0.25 the run stops at -50.0625.
        if (D > 0 && z0 <= -(pv.Ro / 4 + D)) pipe_stop(" Vertical location violates the tolerance belowthe mud line.");
        for (int k = 0; k < 3; ++k) {
            const auto c = static_cast<std::size_t>(2 * k + n);
            const double x0 = F.X0[static_cast<std::size_t>(3 * k + n)];
            if (pv.geometric == 1) {
                F.Xc[c] = x0 + pv.du_total[static_cast<std::size_t>(6 * n + k)];
                F.Xs[c] = F.Xc[c] - pv.du_step[static_cast<std::size_t>(6 * n + k)];
            } else {
                F.Xc[c] = F.Xs[c] = x0;
            }
            end_xyz[static_cast<std::size_t>(3 * n + k)] = F.Xc[c];
        }
        // Deformed positions are given more room. With the same D = 50 and Ro = 0.25, a warning
        // starts at -55 and the run stops at -100.
        if (pv.geometric == 1 && D > 0 && F.Xc[static_cast<std::size_t>(4 + n)] <= -(20 * pv.Ro + D)) {
            if (F.Xc[static_cast<std::size_t>(4 + n)] <= -2 * D) pipe_stop(" Vertical location violates the tolerance belowthe mud line.");
            driver::REPORT_UNIT().write(common::list_directed(" Warning - Note in IMPIPE element number", loop.current));
            driver::REPORT_UNIT().write(common::list_directed(" Vertical location is below the mud line."));
        }
    }
    // 3.
    {
        const std::array<double, 2> x{F.X0[0], F.X0[1]}, y{F.X0[3], F.X0[4]}, z{F.X0[6], F.X0[7]};
        IMPIPE_TRIAD(x, y, z, F.T0, F.L0, 1);
    }
    // 4.
    const bool first_iterations = driver::STEP_STATE.RUN_STEP <= 1 && loop.ITER_COUNT == 0 && !stress;
    if (pv.geometric == 1 && !first_iterations) {
        // The frame read from history is kept as the saved one before IMPIPE_TRIAD turns F.T and
        // replaces F.L in place.
        F.Ts = F.T;
        F.Ls = F.L;
        const std::array<double, 2> x{F.Xc[0], F.Xc[1]}, y{F.Xc[2], F.Xc[3]}, z{F.Xc[4], F.Xc[5]};
        IMPIPE_TRIAD(x, y, z, F.T, F.L, 2);
    } else {
        // Small displacements, and the first iteration of the first step, which has no earlier
        // frame to turn, use the undeformed frame.
        F.T = F.Ts = F.T0;
        F.L = F.Ls = F.L0;
    }
    // 5. Face pressures of pipes.
    if (pv.variant != 1 && face_loads_due() &&
        modeldb::DB_GET_INT(modeldb::FILE_TABLE.psr, loop.current, 1) != 0) {
        std::array<double, 6> deformed{}, translations{};
        for (int n = 0; n < 2; ++n)
            for (int k = 0; k < 3; ++k) translations[static_cast<std::size_t>(3 * n + k)] = pv.du_total[static_cast<std::size_t>(6 * n + k)];
        FACE_DEFORMED_XYZ(4, 0, std::span<const float>(coords.data(), 6), deformed, translations, F.T);
        GET_FACE_PRESSURE(global, deformed, 0, 3, 4, 0.0);
    }
    // 6.
    if (D > 0) IMPIPE_WET_PART();
    // 7. The element temperature of temperature-dependent materials.
    pv.T_elem = pv.T_th = pv.T_init = 0;
    // Uses the class found by IMPIPE_WET_PART just above. Without a sea the class is not
    // refreshed, but the temperature count is then zero and the nodes are used.
    if (pv.temp_dependent > 0) pv.T_elem = class_temperature();
    // 8. Material constants at the element temperature.
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    materials::ELEM_MAT_PROPS(0, 4, 1, pv.T_elem);
    using namespace materials;
    pv.E = prop_value(SLOT_EX, set);
    pv.G = prop_value(SLOT_GXY, set);
    pv.G2 = prop_value(SLOT_GXZ, set);
    pv.nu = prop_value(SLOT_NUXY, set);
    pv.alpha = prop_value(SLOT_ALPX, set);
    pv.dalpha = 0;
    // 9.
    if (loop.ITER_COUNT == 0 && !stress && pv.temp_dependent != 0) {
        const double change = nodal_average(1);
        // The expansion coefficient is read again at the temperature before the change, and dalpha
        // keeps the difference: 1.2e-5 now against 1.1e-5 before gives 1e-6.
        const double a_new = equations::PROPRT(2, pv.T_elem - change);
        pv.dalpha = pv.alpha - a_new;
        pv.alpha = a_new;
    }
    // A shear modulus left out of the input follows from E and nu, for example 2.1e11 and 0.3 give
    // about 8.08e10. This must precede IMPIPE_SETUP, which divides by G, and G2 falls back on the
    // completed G.
    if (pv.G <= 0.01) pv.G = pv.E / (2 * (1 + pv.nu));
    if (pv.G2 <= 1e-8) pv.G2 = pv.G;
    // 10. Thermal loading.
    if (ac.temperature_load != 0) {
        pv.T_th = class_temperature();
        if (PIPE_WAVE_WORK.temperature_count == 0) pv.T_init = nodal_average(1);
        // In the first step the initial temperature equals the present one, so their difference is
        // zero.
        if (driver::STEP_STATE.global_step <= 1) pv.T_init = pv.T_th;
    }
    // 11.
    IMPIPE_SETUP(pv.variant);
    // 12.
    IMPIPE_OUTPUT(linear, global);
    // 13.
    if (stress) return;
    auto& em = BEAM_ELEM_MATRICES;
    em.fint.fill(0);
    TRANS3_VEC(std::span<const double>(w.end_forces.data(), 12), F.T, em.fint, 12, 2);
    // A positive value asks for forces only, so the element leaves with fint filled and the packed
    // stiffness untouched.
    if (loop.STIFF_KEEP > 0) return;
    // Copied because the rotation works in place and IMPIPE_SECTION below refills local_stiff with
    // the geometric terms.
    Mat12 K = w.local_stiff;
    rotate_line_matrix(K, F.T);
    if (equations::EQUATION_CONTROL.EBE_PASS_ON != 1) em.packed.fill(0);
    if (loop.STIFF_KEEP == 0) pack_upper(K, em.packed, false);
    if (pv.geometric != 0) {
        IMPIPE_SECTION(pv.variant);
        Mat12 G = w.local_stiff;
        rotate_line_matrix(G, F.T);
        pack_upper(G, em.packed, true);
    }
}

} // namespace solver::elements
