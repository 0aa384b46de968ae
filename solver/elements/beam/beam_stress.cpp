// Beam end forces, stresses and stress output: the local end forces from the
// element's displacements with their thermal, initial-strain, tension-only
// and end-release corrections; outside the stress pass the internal forces
// and the saved state, in the stress pass the end stresses, the printed
// lines and the result record.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/elements/beam/beam_element.h"
#include "solver/elements/beam/line_history.h"
#include "solver/elements/beam/line_support.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/structural/edge_loads.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/large_strain.h"

namespace solver::elements {

namespace {

// Extremes of two to eight section-point values (PICK_EXTREME): mode 0 the
// maximum and the minimum, 3 the value of largest magnitude (first), 4 that
// of smallest magnitude (second), the earlier value winning a tie.
std::pair<double, double> section_extremes(std::span<const double> v, std::int32_t mode) {
    // Unused places are padded with zeros, and the real count goes along in the call so that
    // padding can be told from data. At most eight values are copied, so callers keep their lists
    // to eight.
    std::array<double, 8> x{};
    std::copy_n(v.begin(), std::min<std::size_t>(v.size(), 8), x.begin());
    double maximum = 0, minimum = 0;
    PICK_EXTREME(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], maximum, minimum, static_cast<std::int32_t>(v.size()), mode);
    return {maximum, minimum};
}

// The section points printed for the kinds of section, looked up through beam_printed_points.
// Where the shear rows follow such a list, a point's place in it is also its place in the tau
// array, so reordering a list would attach shear stresses to the wrong points.
constexpr std::int32_t kPoints1[] = {1, 3, 5, 11, 13, 15, 21, 23, 25};
constexpr std::int32_t kPoints2[] = {1, 3, 7, 11, 15};
constexpr std::int32_t kPoints3[] = {1, 3, 5, 7};
constexpr std::int32_t kPoints4[] = {1, 3, 5, 7, 9, 11, 13, 15};
constexpr std::int32_t kPoints5[] = {1, 3, 5, 9, 11, 13, 17};
constexpr std::int32_t kPoints7[] = {1, 3, 5, 7, 9};
constexpr std::int32_t kPoints9[] = {1, 3, 5, 9, 11};
// Static storage, because the span returned for kind 0 refers to it after the call. The next call
// for kind 0 overwrites the number, so such a span must be read before then.
std::int32_t stress_point_number[1] = {0};

std::string e104(double v) { return common::fmt_e(v, 10, 4) + " "; }
std::string pair(double a, double b) { return e104(a) + e104(b); }

bool thermal_loading() { return modeldb::ANALYSIS_CONTROL.temperature_load != 0; }
bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }

// Section axes (s, t) from the principal axes of the section and back, on
// the transverse pairs (2, 3), (5, 6), (8, 9), (11, 12).
void principal_to_section(std::array<double, 13>& F, double c, double s) {
    // The indices are 0-based, so k = 1 is degree of freedom 2. With c = 0.8 and s = 0.6 the pair
    // (10, 0) becomes (8, 6), and section_to_principal turns (8, 6) back into (10, 0). The axial
    // force in F[12] is not touched.
    for (int k : {1, 4, 7, 10}) {
        const double a = F[static_cast<std::size_t>(k)], b = F[static_cast<std::size_t>(k + 1)];
        F[static_cast<std::size_t>(k)] = c * a - s * b;
        F[static_cast<std::size_t>(k + 1)] = s * a + c * b;
    }
}
void section_to_principal(std::array<double, 12>& F, double c, double s) {
    for (int k : {1, 4, 7, 10}) {
        const double a = F[static_cast<std::size_t>(k)], b = F[static_cast<std::size_t>(k + 1)];
        F[static_cast<std::size_t>(k)] = c * a + s * b;
        F[static_cast<std::size_t>(k + 1)] = -s * a + c * b;
    }
}

// The load terms (thermal and initial strain) redistributed over the
// element's other end forces for every released end degree of freedom, with
// the element's own stiffness before the condensation: the element stays in
// equilibrium.
void condense_load_terms(std::array<double, 12>& f) {
    const auto& rc = BEAM_REAL_CONSTANTS;
    // A working copy, condensed in the same order as in BEAM_RELEASE_CONDENSE, so that a later
    // release sees the stiffness left by the earlier ones. BEAM_STIFF fills the source for
    // material codes below 3, the codes for which BEAM_STRESS calls this.
    Mat12 K = BEAM_WORK.uncondensed;
    for (int end = 0; end < 2; ++end)
        for (int dof = 1; dof <= 6; ++dof) {
            if (!release_digit(rc.release[static_cast<std::size_t>(end)], dof)) continue;
            const int d = 6 * end + dof;
            const double kdd = m12(K, d, d);
            const double fd = f[static_cast<std::size_t>(d - 1)];
            if (kdd >= 1e-10) {
                // fd is read beforehand since the sweep also passes i = d. Take a beam without
                // shear flexibility, end moments +M at 6 and -M at 12, and a release at 12:
                // K(6,12)/K(12,12) = 2/4, so the moment at 6 becomes M + 0.5M = 1.5M, and end
                // shears of 1.5M/Le and -1.5M/Le appear to balance it.
                for (int i = 1; i <= 12; ++i) f[static_cast<std::size_t>(i - 1)] -= m12(K, i, d) / kdd * fd;
                Mat12 C = K;
                for (int i = 1; i <= 12; ++i)
                    for (int k = 1; k <= 12; ++k) m12(C, i, k) = m12(K, i, k) - m12(K, i, d) * m12(K, d, k) / kdd;
                K = C;
            }
            // Also reached when the pivot is too small to divide by: the load term at the released
            // place is then dropped without being spread.
            f[static_cast<std::size_t>(d - 1)] = 0;
        }
}

// The co-rotational translation increments of a large-displacement beam:
// from the node positions at the start and the end of the increment and the
// two triads; the rotation increments stay as gathered.
void corotational_increment(std::array<double, 12>& du) {
    const auto& F = BEAM_FRAME;
    const double xs[2] = {F.Xs[0], F.Xs[1]}, ys[2] = {F.Xs[2], F.Xs[3]}, zs[2] = {F.Xs[4], F.Xs[5]};
    const double xc[2] = {F.Xc[0], F.Xc[1]}, yc[2] = {F.Xc[2], F.Xc[3]}, zc[2] = {F.Xc[4], F.Xc[5]};
    materials::TENSOR_TRANSFORM(2, xs, ys, zs, xc, yc, zc, F.Ts, F.T, du);
}


void element_line() {
    const auto& loop = equations::ELEM_LOOP;
    driver::report_line(common::fmt_i(loop.current, 7) + "       [" + common::fmt_i(loop.nodes[0], 7) + "  , " +
                        common::fmt_i(loop.nodes[1], 7) + " ]");
}

// Index k belongs to end 1 and k + 6 to end 2. These are end forces, not section forces, so a
// member in tension shows a negative Fr at end 1 and a positive one at end 2.
void force_lines(const std::array<double, 13>& F) {
    driver::report_line(" Force :   Fr=" + pair(F[0], F[6]) + "   Vs=" + pair(F[1], F[7]) + " Vt=" + pair(F[2], F[8]));
    driver::report_line(" Moment:   Tr=" + pair(F[3], F[9]) + "   Ms=" + pair(F[4], F[10]) + " Mt=" + pair(F[5], F[11]));
}

void print_elastic(std::int32_t beam_option) {
    const auto& w = BEAM_WORK;
    const auto& S = w.end_stresses;
    const auto& print = MAT_POINT_PROPS.strain_print;
    element_line();
    force_lines(w.end_forces);
    driver::report_line(" Stress:  P/A=" + pair(S[0], S[1]));
    driver::report_line("   Tr*CTOR/Jp=" + pair(S[6], S[7]) + "Ms/Ss=" + pair(S[8], S[9]) + "Mt/St=" + pair(S[10], S[11]));
    const auto& sp = BEAM_REAL_CONSTANTS.stress_point;
    if (beam_option == 1) {
        driver::report_line(std::string(35, ' ') + "S(y,z)=" + pair(S[12], S[13]));
        driver::report_line(std::string(36, ' ') + "(y,z)=" + pair(sp[0], sp[1]));
    } else {
        driver::report_line(std::string(8, ' ') + " Smax=" + pair(S[12], S[13]) + " Smin=" + pair(S[14], S[15]));
    }
    const auto strain_line = [&](const char* label, const std::array<double, 4>& e) {
        if (beam_option == 1)
            driver::report_line(std::string(" ") + label + " Stn =" + pair(e[0], e[1]) + "(y,z)=" + pair(sp[0], sp[1]));
        else
            driver::report_line(std::string(" ") + label + " Stn1=" + pair(e[0], e[1]) + " Stn3=" + pair(e[2], e[3]));
    };
    if (print[0] == 1) strain_line("Total  ", w.total_strain);
    if (print[1] == 1) strain_line("Thermal", w.thermal_strain);
}

// The rows of the nonlinear-material table.
void print_nonlinear(std::int32_t matl_code) {
    const auto& pa = BEAM_POINT_ARRAYS;
    const auto& sp = BEAM_SECTION_POINTS;
    const bool plane = equations::ELEM_LOOP.BEAM_KIND != 4;
    const auto& print = MAT_POINT_PROPS.strain_print;
    element_line();
    force_lines(BEAM_WORK.end_forces);
    driver::report_line(" TAU-xx(Sta.)    I              Md-Lth             J");
    // Row labels and their points.
    std::vector<std::pair<std::string, std::int32_t>> rows;
    if (plane) {
        rows = {{"     Top", 5}, {"     Mid", 3}, {"     Bot", 1}};
    } else if (sp.kind == 0) {
        rows = {{"    (y,z)", sp.N}};
    } else {
        for (const std::int32_t p : beam_printed_points(sp.kind)) rows.push_back({"  Pt-" + common::fmt_i(p, 3), p});
    }
    const auto value_row = [&](const std::string& label, const std::array<double, BeamPointArrays::n>& a, std::int32_t p,
                               bool letters) {
        std::string line = label;
        for (int u = 1; u <= 3; ++u) {
            // A point number outside 1..kSectionPoints prints as 0, with the letter E where
            // letters are shown, instead of reading outside the arrays.
            const double v = p >= 1 && p <= kSectionPoints ? a[pt(u, p)] : 0.0;
            line += "   " + common::fmt_e(v, 10, 4);
            if (letters) {
                const std::int32_t state = p >= 1 && p <= kSectionPoints ? pa.state[pt(u, p)] : 1;
                line += std::string("(") + (state == 2 ? "P" : "E") + ") ";
            } else {
                line += "    ";
            }
        }
        driver::report_line(line);
    };
    const bool letters = matl_code == 3;
    // Normal stresses are printed for these codes alone; other nonlinear codes go straight on to
    // the shear and strain rows. The E and P letters appear for code 3 only.
    if (matl_code == 3 || matl_code == 5 || matl_code == 9 || matl_code > 100)
        for (const auto& [label, p] : rows) value_row(label, pa.sigma, p, letters);
    // Shear rows.
    const auto tau_row = [&](const std::string& label, int place) {
        std::string line = label;
        // tau holds the three stations of one place after another: place 2 at station 3 is element
        // 3*1 + 3 - 1 = 5.
        for (int u = 1; u <= 3; ++u) line += "   " + common::fmt_e(pa.tau[static_cast<std::size_t>(3 * (place - 1) + u - 1)], 10, 4) + "    ";
        driver::report_line(line);
    };
    if (plane) {
        driver::report_line(" TAU-xy      ");
        tau_row("     Cnt", 1);
    } else if (sp.kind == 0) {
        driver::report_line(" TAU-xs      ");
        tau_row("    (y,z)", 1);
    } else if (sp.kind == 1 || sp.kind == 2 || sp.kind == 6) {
        driver::report_line(" TAU-xy/xz   ");
        tau_row("  Cnt   ", 1);
        tau_row("  Cnt   ", 2);
    } else {
        driver::report_line(" TAU-xs      ");
        int place = 1;
        for (const std::int32_t p : beam_printed_points(sp.kind)) tau_row("  Pt-" + common::fmt_i(p, 3), place++);
    }
    // Strain blocks.
    const std::array<std::pair<const char*, const std::array<double, BeamPointArrays::n>*>, 4> blocks = {
        std::pair{"Total E-xx  ", &pa.total}, std::pair{"Thermal E-xx", &pa.thermal},
        std::pair{"Creep E-xx  ", &pa.creep}, std::pair{"Plastic E-xx", &pa.plastic}};
    for (std::size_t b = 0; b < 4; ++b) {
        if (print[b] != 1) continue;
        driver::report_line(std::string(" ") + blocks[b].first);
        for (const auto& [label, p] : rows) value_row(label, *blocks[b].second, p, false);
    }
}

} // namespace

// An unlisted kind gives an empty list, which the callers turn into no printed point rows and zero
// shear stresses.
std::span<const std::int32_t> beam_printed_points(std::int32_t kind) {
    switch (kind) {
    case 1: case 6: return kPoints1;
    case 2: return kPoints2;
    case 3: return kPoints3;
    case 4: return kPoints4;
    case 5: return kPoints5;
    case 7: case 8: case 10: return kPoints7;
    case 9: return kPoints9;
    case 0:
        stress_point_number[0] = BEAM_SECTION_POINTS.N;
        return stress_point_number;
    default: return {};
    }
}

// Finds the thermal resultants per unit of Young's modulus; BEAM_STRESS multiplies them by E. With
// A = 2, a total expansion coefficient of 1e-5 and T_avg = 50, N_T is 0.001, which E = 200000
// turns into a force of 200. A temperature difference enters as difference over depth, and a depth
// of 0 gives no moment.
void BEAM_THERMAL_FORCES(std::int32_t beam_option) {
    auto& w = BEAM_WORK;
    const auto& rc = BEAM_REAL_CONSTANTS;
    const auto& m = BEAM_MATERIAL;
    const double a1 = m.alpha, a2 = m.alpha_change1, a3 = m.alpha_change2, a = a1 + a2;
    const double A = rc.A, Is = rc.Iyy, It = rc.Izz, Ist = beam_option == 1 ? rc.Iyz : 0.0;
    const double hs = rc.hy, ht = rc.hz, dTs = rc.dTy, dTt = rc.dTz;
    const auto over = [](double v, double h) { return h != 0 ? v / h : 0.0; };
    w.N_T = A * m.T_avg * a;
    w.N_T2 = A * (a1 * m.T2 + a2 * m.T_avg);
    w.M_Ts = a * over(dTt * Is, ht) + a * over(dTs * Ist, hs);
    w.M_Tt = -a * over(dTs * It, hs) - a * over(dTt * Ist, ht);
    w.N_Tc = A * ((a1 - a3) * m.T_c + (m.T_avg - m.T2) * a3);
    const std::int32_t step = driver::STEP_STATE.global_step;
    const double Ist_all = rc.Iyz;
    const auto pair_of = [&](double alpha) {
        return std::array<double, 2>{alpha * over(dTt * Is, ht) + alpha * over(dTs * Ist_all, hs),
                                     -alpha * over(dTs * It, hs) - alpha * over(dTt * Ist_all, ht)};
    };
    // Up to step 1, P1 holds the full moments and P2 is zero. In step 2 the full moments move to
    // P2 while P1 is formed with alpha_change1; later steps keep that P1 rule and form P2 with
    // alpha_change2.
    if (step <= 1) {
        w.P1 = {w.M_Ts, w.M_Tt};
        w.P2 = {0, 0};
    } else {
        w.P1 = pair_of(a2);
        w.P2 = step == 2 ? std::array<double, 2>{w.M_Ts, w.M_Tt} : pair_of(a3);
    }
}

// Both branches fill the same layout: axial, two shears, torsion, two bending values, highest and
// lowest, at 0..7 for end 1 and 50..57 for end 2. The elastic branch just separates end_stresses,
// where neighbours are the two ends: S[8] goes to values[4] and S[9] to values[54].
void BEAM_RESULT_VALUES(std::int32_t beam_kind, std::int32_t matl_code) {
    auto& rb = BEAM_RESULT_BLOCK;
    rb.reset();
    rb.count = 1;
    const auto& S = BEAM_WORK.end_stresses;
    if (matl_code < 3) {
        for (int k = 0; k < 8; ++k) {
            rb.values[static_cast<std::size_t>(k)] = S[static_cast<std::size_t>(2 * k)];
            rb.values[static_cast<std::size_t>(50 + k)] = S[static_cast<std::size_t>(2 * k + 1)];
        }
        return;
    }
    const auto& pa = BEAM_POINT_ARRAYS;
    const std::int32_t kind = BEAM_SECTION_POINTS.kind;
    for (int end = 0; end < 2; ++end) {
        const int u = end == 0 ? 1 : 3;
        const auto sig = [&](int p) { return p >= 1 && p <= kSectionPoints ? pa.sigma[pt(u, p)] : 0.0; };
        // The shear stress kept for point p's place in the printed list.
        const auto tau_of = [&](int p) {
            // Searches the printed list for p, since tau is stored by place and not by point
            // number. For kind 3, point 5 is third in the list, so at end 2 (u = 3) the value is
            // tau[3*2 + 3 - 1] = tau[8]. A point missing from the list gives 0.
            const auto list = beam_printed_points(kind);
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i] == p) return pa.tau[static_cast<std::size_t>(3 * i + u - 1)];
            return 0.0;
        };
        const auto tau_place = [&](int place) { return pa.tau[static_cast<std::size_t>(3 * (place - 1) + u - 1)]; };
        const auto max_abs = [](std::initializer_list<double> v) { return section_extremes(std::span<const double>(v.begin(), v.size()), 3).first; };
        const auto min_abs = [](std::initializer_list<double> v) { return section_extremes(std::span<const double>(v.begin(), v.size()), 4).second; };
        double axial = S[static_cast<std::size_t>(end)], ms = 0, mt = 0, hi = 0, lo = 0, ts = 0, tt = 0;
        const auto extremes = [&](std::initializer_list<int> points) {
            std::array<double, 8> v{};
            std::size_t n = 0;
            for (int p : points) v[n++] = sig(p);
            const auto e = section_extremes(std::span<const double>(v.data(), n), 0);
            hi = e.first, lo = e.second;
        };
        if (beam_kind != 4) {
            axial = sig(3);
            ts = tau_place(1);
            mt = sig(1);
            extremes({1, 5});
        } else {
            switch (kind) {
            case 0:
                ms = sig(3), mt = sig(7);
                extremes({1, 3, 5, 7, 9});
                ts = tau_place(1);
                break;
            case 1: case 6:
                axial = sig(13), ms = sig(15), mt = sig(3);
                extremes({1, 5, 21, 25});
                ts = tau_place(1), tt = tau_place(2);
                break;
            case 2:
                axial = sig(1), ms = sig(7), mt = sig(11);
                extremes({3, 7, 11, 15});
                ts = tau_place(1), tt = tau_place(2);
                break;
            case 3:
                ms = sig(3), mt = sig(5);
                extremes({1, 2, 3, 4, 5, 6, 7, 8});
                ts = max_abs({tau_of(3), tau_of(7)}), tt = max_abs({tau_of(1), tau_of(5)});
                break;
            case 4:
                ms = sig(7), mt = sig(11);
                extremes({1, 5, 9, 13});
                ts = max_abs({tau_of(7), tau_of(15)}), tt = max_abs({tau_of(3), tau_of(11)});
                break;
            case 5:
                ms = max_abs({sig(5), sig(13)}), mt = sig(3);
                extremes({1, 5, 13, 17});
                ts = tau_of(9), tt = max_abs({tau_of(3), tau_of(15)});
                break;
            case 7:
                ms = sig(5), mt = sig(8);
                extremes({1, 3, 7, 9});
                ts = tau_of(5), tt = max_abs({tau_of(2), tau_of(8)});
                break;
            case 8:
                ms = sig(1), mt = sig(7);
                extremes({1, 3, 7, 9});
                ts = tau_of(5), tt = max_abs({tau_of(2), tau_of(8), tau_of(3), tau_of(7)});
                break;
            case 9:
                ms = sig(5), mt = sig(11);
                extremes({1, 3, 5, 11});
                ts = tau_of(9), tt = tau_of(3);
                break;
            case 10:
                ms = sig(3), mt = min_abs({sig(6), sig(7), sig(8)});
                extremes({1, 5, 7, 9});
                ts = tau_of(3), tt = tau_of(7);
                break;
            default: break;
            }
        }
        const std::size_t b = static_cast<std::size_t>(50 * end);
        rb.values[b + 0] = axial;
        rb.values[b + 1] = ts;
        rb.values[b + 2] = tt;
        // Torsion has no section-point value here; it comes from end_stresses for nonlinear
        // materials too, so BEAM_STRESS has to fill those before it calls this routine.
        rb.values[b + 3] = S[static_cast<std::size_t>(6 + end)];
        rb.values[b + 4] = ms;
        rb.values[b + 5] = mt;
        rb.values[b + 6] = hi;
        rb.values[b + 7] = lo;
    }
}

// Needs BEAM_STIFF first, whose stiffness, offset matrix and axes it reads from BEAM_WORK. It
// forms the displacement increment, then the end forces, then either nodal forces and saved state
// or stresses and output. What end_forces means at the end depends on the pass: with beam option 1
// it refers to the nodes outside the stress pass, and to the section axes within it.
void BEAM_STRESS(std::int32_t linear, std::int32_t geometric, std::int32_t beam_option, std::int32_t section_switch,
                 std::int32_t matl_code, std::int32_t matl_temp_code) {
    auto& w = BEAM_WORK;
    const auto& rc = BEAM_REAL_CONSTANTS;
    const auto& m = BEAM_MATERIAL;
    const auto& loop = equations::ELEM_LOOP;
    const bool thermal = thermal_loading();
    const bool stress = stress_pass();
    const auto& print = MAT_POINT_PROPS.strain_print;
    // 1. The displacement increment.
    w.increment.fill(0.0);
    // When this holds, the increment stays zero and local_disp is left alone; adding the step's
    // displacements again would count them twice.
    const bool same_step = linear == 0 && line_hist_same_step();
    if (!same_step) {
        std::array<double, 12> du = BEAM_DISPLACEMENTS.step;
        if (geometric != 0) corotational_increment(du);
        TRANS3_VEC(du, BEAM_FRAME.Ts, w.increment, 12, 1);
        if (geometric != 0) {
            const auto omega = frame_rotation(BEAM_FRAME.Ts, BEAM_FRAME.T);
            // The turn of the element frame itself is a rigid rotation and must not strain the
            // beam, so it is taken off the rotations of both ends. A frame and two nodes that all
            // turn by 0.1 about one axis leave zero.
            for (std::size_t k = 0; k < 3; ++k) {
                w.increment[3 + k] -= omega[k];
                w.increment[9 + k] -= omega[k];
            }
        }
        if (beam_option == 1) {
            std::array<double, 12> y{};
            mat12_vec(w.offset_matrix, w.increment, y);
            w.increment = y;
        }
        for (std::size_t i = 0; i < 12; ++i) w.local_disp[i] += w.increment[i];
    }
    std::array<double, 13>& F = w.end_forces;
    if (matl_code >= 3) {
        // 2.2 The section integration leaves the end forces (corrected for
        // element loads and releases) and saves nothing itself.
        BEAM_SECTION_INTEGRATE(matl_code, section_switch, beam_option, geometric);
    } else {
        // 2.1 End forces at the section reference (beam option 1: in the
        // principal axes of the offset beam).
        const Mat12& K = beam_option == 1 ? w.section_stiff : w.local_stiff;
        std::array<double, 12> Kx{};
        // With code 0 the forces grow by increments; otherwise they are the current stiffness
        // times the total displacement. The two differ once the stiffness changes: two increments
        // of 0.01 at stiffness 100 and then 80 give 1 + 0.8 = 1.8 the first way and 80 * 0.02 =
        // 1.6 the second.
        if (matl_temp_code == 0) {
            mat12_vec(K, w.increment, Kx);
            for (std::size_t i = 0; i < 12; ++i) F[i] = w.last_forces[i] + Kx[i];
        } else {
            mat12_vec(K, w.local_disp, Kx);
            for (std::size_t i = 0; i < 12; ++i) F[i] = Kx[i];
        }
        // 3.
        for (std::size_t i = 0; i < 12; ++i) w.last_forces[i] = F[i];
        if (beam_option == 1) principal_to_section(F, w.c, w.s);
        // 4.-5. The load terms of temperature and initial strain.
        std::array<double, 12> f0{};
        if (thermal) {
            BEAM_THERMAL_FORCES(beam_option);
            const double NT = m.E * w.N_T, Ms = m.E * w.M_Ts, Mt = m.E * w.M_Tt;
            // End forces are positive along the element axis at both ends, so compression is
            // positive at end 1 and negative at end 2. Fully restrained heating with E*N_T = 200
            // gives 200 and -200, and on an area of 2 both end stresses come to -100.
            f0[0] += NT, f0[6] -= NT, f0[4] += Ms, f0[10] -= Ms, f0[5] += Mt, f0[11] -= Mt;
            if (stress && print[1] == 1) {
                const double a = m.alpha + m.alpha_change1;
                const double hs = rc.hy, ht = rc.hz;
                if (beam_option == 1) {
                    const double y = rc.stress_point[0], z = rc.stress_point[1];
                    const double e = a * (m.T_avg + (ht != 0 ? rc.dTz * z / ht : 0.0) + (hs != 0 ? rc.dTy * y / hs : 0.0));
                    w.thermal_strain = {e, e, 0, 0};
                } else {
                    // The hottest and coldest corners: the mean temperature plus or minus half of
                    // both differences, taken by magnitude. A mean of 50 with differences of 20
                    // and -10 gives 65 and 35 before the expansion coefficient.
                    const double hi = a * (m.T_avg + std::fabs(rc.dTy) / 2 + std::fabs(rc.dTz) / 2);
                    const double lo = a * (m.T_avg - std::fabs(rc.dTz) / 2 - std::fabs(rc.dTy) / 2);
                    w.thermal_strain = {hi, hi, lo, lo};
                }
            }
        } else {
            w.thermal_strain.fill(0.0);
        }
        const double N0 = m.E * m.eps0 * rc.A;
        // The sign is opposite to the thermal one: a positive initial strain puts a restrained
        // member in tension.
        if (m.eps0 != 0) f0[0] -= N0, f0[6] += N0;
        // 7. Released end degrees of freedom carry no load term; the terms
        // are redistributed so that the element stays in equilibrium.
        if ((thermal || m.eps0 != 0) && (rc.release[0] != 0 || rc.release[1] != 0)) condense_load_terms(f0);
        for (std::size_t i = 0; i < 12; ++i) F[i] += f0[i];
        // 6. Tension-only members in compression.
        if (rc.tension_only > 0 && F[6] < 0) {
            // Compression scales the axial force and the axial stiffness terms down to about 1e-8
            // of their size instead of clearing them, so the scaled terms do not become exactly
            // zero.
            const double tiny = static_cast<double>(1e-8f);
            F[6] *= tiny, F[0] *= tiny;
            for (auto [i, j] : {std::pair{1, 1}, {1, 7}, {7, 1}, {7, 7}}) m12(w.local_stiff, i, j) *= tiny;
            // F already contains the initial-strain force here. Adding tiny*N0 at end 1 and taking
            // it off at end 2 removes its scaled share, because the next increment adds the
            // initial strain afresh.
            w.last_forces[0] = F[0] + tiny * N0;
            w.last_forces[6] = F[6] - tiny * N0;
        }
        // 8. The axial force of the geometric stiffness.
        F[12] = F[6];
        // F[12] is the force that BEAM_LOADS divides by the length. In iteration 0 outside the
        // stress pass the thermal share E*N_T2 is added to it, while the end force F[6] itself
        // stays unchanged.
        if (thermal && loop.ITER_COUNT == 0 && !stress) F[12] = F[6] + m.E * w.N_T2;
    }
    // 9. Outside the stress pass: the internal forces and the saved state.
    if (!stress) {
        if (beam_option == 1) {
            // The forces at the section reference carried to the nodes.
            std::array<double, 12> f{};
            for (std::size_t i = 0; i < 12; ++i) f[i] = F[i];
            if (matl_code < 3) section_to_principal(f, w.c, w.s);
            std::array<double, 12> node{};
            for (int i = 1; i <= 12; ++i) {
                double s = 0;
                // Index k comes first because this is the transpose of the offset matrix:
                // displacements go to the section by the matrix and forces return by its
                // transpose, so both sides do the same work. The matrix refers to principal axes,
                // which is why the elastic forces are turned back beforehand.
                for (int k = 1; k <= 12; ++k) s += m12(w.offset_matrix, k, i) * f[static_cast<std::size_t>(k - 1)];
                node[static_cast<std::size_t>(i - 1)] = s;
            }
            for (std::size_t i = 0; i < 12; ++i) F[i] = node[i];
        }
        const bool save = linear == 0 && (driver::ELEM_UPDATE_CTL.ELEM_LAST_BLOCK & 1) != 0 && loop.ITER_COUNT == 0;
        if (save) {
            if (matl_code >= 3 && matl_code <= 100) {
                for (std::int32_t u = 1; u <= 3; ++u)
                    for (std::int32_t j = 1; j <= BEAM_SECTION_POINTS.N; ++j) BEAM_STATE(u, j, BEAM_SECTION_POINTS.N, matl_code, 2);
            } else if (matl_code > 100) {
                BEAM_STATE_SAVE2(BEAM_SECTION_POINTS.N, 2);
            } else {
                BEAM_STATE_SAVE(2);
            }
        }
        return;
    }
    if (matl_code >= 3 && beam_option == 1) principal_to_section(F, w.c, w.s);
    // 10. The element loads of an elastic beam.
    if (matl_code < 3) {
        BEAM_ELEMENT_LOADS(loop.BEAM_KIND, driver::STEP_STATE.RUN_STEP, w.load_forces, beam_option, BEAM_FRAME.T);
        // Stiffness times displacement knows nothing of loads acting between the nodes; taking off
        // their equivalent end forces gives the forces that really act at the member's ends.
        for (std::size_t i = 0; i < 12; ++i) F[i] -= w.load_forces[i];
    }
    // 11. End stresses.
    auto& S = w.end_stresses;
    S.fill(0.0);
    const bool tapered = beam_option == 2;
    const double AI = tapered ? rc.A_end[0] : rc.A, AJ = tapered ? rc.A_end[1] : rc.A;
    const auto over = [](double v, double d) { return d != 0 ? v / d : 0.0; };
    S[0] = over(-F[0], AI), S[1] = over(F[6], AJ);
    // Without a shear area the stress uses 5/6 of the end's area, although BEAM_STIFF reads 0 as
    // rigid in shear. For a tapered beam the area follows the end section: As = 4 with A = 6 and
    // an end area of 3 gives 2.
    const auto shear_area = [&](double As, double Aend) {
        if (As == 0) return 5 * Aend / 6;
        return tapered ? As * Aend / rc.A : As;
    };
    S[2] = over(-F[1], shear_area(rc.Asy, AI)), S[3] = over(F[7], shear_area(rc.Asy, AJ));
    S[4] = over(-F[2], shear_area(rc.Asz, AI)), S[5] = over(F[8], shear_area(rc.Asz, AJ));
    const double JI = tapered ? rc.J_end[0] : rc.J, JJ = tapered ? rc.J_end[1] : rc.J;
    S[6] = -over(F[3], JI) * rc.ctor, S[7] = over(F[9], JJ) * rc.ctor;
    if (matl_code < 3) {
        const double Is = rc.Iyy, It = rc.Izz;
        if (beam_option == 1) {
            // Bending about axes that need not be principal: the product of inertia Ist couples
            // the two moments. With Ist = 0 the terms fall back to M*z/Is and M*y/It, apart from
            // sign. A zero determinant yields zero bending stress instead of a division by zero.
            const double Ist = rc.Iyz, D = It * Is - Ist * Ist;
            const double y = rc.stress_point[0], z = rc.stress_point[1];
            S[8] = over(-(F[5] * Ist + F[4] * It) * z, D);
            S[9] = over((F[11] * Ist + F[10] * It) * z, D);
            S[10] = over((F[4] * Ist + F[5] * Is) * y, D);
            S[11] = over(-(F[10] * Ist + F[11] * Is) * y, D);
            S[12] = S[0] + S[8] + S[10];
            S[13] = S[1] + S[9] + S[11];
            if (print[0] == 1) {
                w.total_strain = {over(S[12], m.E) + w.thermal_strain[0], over(S[13], m.E) + w.thermal_strain[1], 0, 0};
            }
        } else {
            const double htI = tapered ? rc.hz_end[0] : rc.hz, htJ = tapered ? rc.hz_end[1] : rc.hz;
            const double hsI = tapered ? rc.hy_end[0] : rc.hy, hsJ = tapered ? rc.hy_end[1] : rc.hy;
            const double IsI = tapered ? rc.Iyy_end[0] : Is, IsJ = tapered ? rc.Iyy_end[1] : Is;
            const double ItI = tapered ? rc.Izz_end[0] : It, ItJ = tapered ? rc.Izz_end[1] : It;
            S[8] = over(-F[4] * (htI / 2), IsI), S[9] = over(F[10] * (htJ / 2), IsJ);
            S[10] = over(-F[5] * (hsI / 2), ItI), S[11] = over(F[11] * (hsJ / 2), ItJ);
            for (int e = 0; e < 2; ++e) {
                const auto k = static_cast<std::size_t>(e);
                // The magnitudes add up as at the worst corner of a section symmetric about both
                // axes, hence the half depths above. An axial stress of 10 with bending stresses
                // of -30 and 20 gives 60 here and -40 for the minimum.
                S[12 + k] = S[k] + std::fabs(S[8 + k]) + std::fabs(S[10 + k]);
                S[14 + k] = S[k] - std::fabs(S[8 + k]) - std::fabs(S[10 + k]);
            }
            if (print[0] == 1)
                w.total_strain = {over(S[12], m.E) + w.thermal_strain[0], over(S[13], m.E) + w.thermal_strain[1],
                                  over(S[14], m.E) + w.thermal_strain[2], over(S[15], m.E) + w.thermal_strain[3]};
        }
    }
    // 12. Output by the element's output mode.
    const std::int32_t mode = BEAM_GROUP_WORDS.output_mode;
    // Mode 4 produces no output, mode 2 the result record alone, mode 3 the record and the printed
    // lines, and other modes the printed lines alone. The stresses in BEAM_WORK are up to date in
    // all of them.
    if (mode == 4) return;
    if (mode == 2 || mode == 3) {
        BEAM_RESULT_VALUES(loop.BEAM_KIND, matl_code);
        line_result_record(matl_code, std::span<const double>(F.data(), 12), 2);
        if (mode == 2) return;
    }
    if (matl_code < 3) print_elastic(beam_option);
    else print_nonlinear(matl_code);
}

} // namespace solver::elements
