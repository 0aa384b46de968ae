// The gap and friction force tables of the printed report, and the
// iteration on the velocity-dependent preload of damped gaps.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/model_readers.h"
#include "modeldb/master_control.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"

namespace solver::contact {
namespace {

using common::FortranFormat;

// The number a target segment is printed with.
std::int32_t segment_label(std::int32_t s) {
    const auto& a = GAP_ARRAYS;
    // Segment indices start at 1. An index outside the table is printed as it stands instead of
    // being used for a lookup.
    if (s < 1 || s > a.segment_number.size()) return s;
    return a.segment_number(s);
}

std::string fmt(const char* format, auto... args) { return FortranFormat(format)(args...); }

// Removes the line end the formatter adds.
std::string one_line(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// The group tables of block F (0 normal forces, N first friction forces);
// returns the number of lines (gaps) printed.
std::int32_t group_tables(std::int32_t F) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    const std::int32_t N = a.N;
    const std::int32_t model = GAP_STEP.FRICTION_MODEL;
    std::int32_t count = 0;
    // The column heading is printed once, ahead of the first group that has gaps, even if all its
    // forces turn out to be zero.
    bool heading = false;
    for (std::int32_t g = 1; g <= static_cast<std::int32_t>(c.groups.size()); ++g) {
        const GapGroupRow& row = c.groups[static_cast<std::size_t>(g - 1)];
        if (row.gaps() <= 0) continue;
        // Gaps are numbered from 1 through all groups in turn. With 3 gaps before this group and 4
        // in it, k runs from 4 to 7.
        const std::int32_t first = gaps_before(g) + 1, last = gaps_before(g) + row.gaps();
        GAP_SELECT(first, 0, 1, 0);
        if (!heading) {
            heading = true;
            const char* title = model > 0 ? "Normal Force/Friction Force"
                                : F == 0  ? "      Normal Force      "
                                          : "      Friction Force    ";
            driver::report_line("");
            driver::report_line(std::string("   Node") + std::string(10, ' ') + "Surface" + std::string(10, ' ') + title +
                                std::string(13, ' ') + "Location");
            driver::report_line(std::string("   No.  Group     No(s)") + std::string(8, ' ') + "magnitude" +
                                std::string(9, ' ') + "direction" + std::string(13, ' ') + " (r,s)");
            driver::report_line("");
        }
        const auto& model_tables = modeldb::MODEL_TABLES;
        const std::int32_t label1 = a.label(first);
        // The element group comes from the label of the first gap and is printed for the whole gap
        // group. A label outside 1 to ELEM_MAX gives 0.
        const std::int32_t egroup =
            label1 >= 1 && label1 <= model_tables.ELEM_MAX ? model_tables.group[static_cast<std::size_t>(label1 - 1)] : 0;
        for (std::int32_t k = first; k <= last; ++k) {
            // One array holds both blocks: with N = 10, gap 3 has its normal force at 3 and its
            // first friction force at 13. A gap whose value in the chosen block is exactly zero
            // gets no line and is not counted, whatever the other block holds.
            const double value = a.force(F + k);
            if (value == 0) continue;
            ++count;
            const std::int32_t node = a.contact_node(k);
            const double Fn = a.force(k), Ft = a.force(N + k);
            if (row.surface_kind() == 0) {
                if (model == 0 && F == 0) {
                    driver::report(FortranFormat("(I7,I5,18X,E12.5)"), node, egroup, Fn);
                } else if (F == 0) {
                    driver::report(FortranFormat("(I7,I5,18X,E12.5)"), node, egroup, Fn);
                    // Here the friction goes on a line of its own below the normal force, with its
                    // sign reversed.
                    driver::report(FortranFormat("(30X,E12.5)"), -Ft);
                } else {
                    driver::report(FortranFormat("(I7,I5,18X,E11.5,' (',2(F7.4,','),F7.4,')')"), node, egroup, Ft,
                                   gap_dir(k, 4), gap_dir(k, 5), gap_dir(k, 6));
                }
                continue;
            }
            // Node-to-surface gaps.
            std::array<double, 3> dir{}, fdir{};
            std::int32_t status = 0, companion = 0;
            std::array<std::int32_t, 3> words{};
            float r = 0, s = 0;
            // The normal table shows the current contact state. The friction table takes the saved
            // normals and the previous status, segments and point, because its forces rest on the
            // normal forces of the last step.
            if (F == 0) {
                for (int i = 1; i <= 3; ++i) dir[static_cast<std::size_t>(i - 1)] = -gap_dir(k, i);
                // The friction line prints the magnitude of Ft, so the sign moves into the
                // direction: Ft = -2 along (1,0,0) is printed as 2 along (-1,0,0).
                const double sign = Ft < 0 ? -1.0 : 1.0;
                for (int i = 1; i <= 3; ++i) fdir[static_cast<std::size_t>(i - 1)] = gap_dir(k, 3 + i) * (Ft == 0 ? 1.0 : sign);
                status = a.status(k);
                for (int i = 1; i <= 3; ++i) words[static_cast<std::size_t>(i - 1)] = gap_seg(k, i);
                companion = a.hint(k);
                // Contact points are stored as r,s pairs, so gap 3 has its r at 5 and its s at 6.
                r = a.point(2 * k - 1);
                s = a.point(2 * k);
            } else {
                for (int i = 1; i <= 3; ++i) dir[static_cast<std::size_t>(i - 1)] = -a.saved_dirs(3 * (k - 1) + i);
                for (int i = 1; i <= 3; ++i) fdir[static_cast<std::size_t>(i - 1)] = gap_dir(k, 3 + i);
                status = a.status_prev(k);
                for (int i = 1; i <= 3; ++i) words[static_cast<std::size_t>(i - 1)] = gap_seg_prev(k, i);
                companion = a.hint_prev(k);
                r = a.point_prev(2 * k - 1);
                s = a.point_prev(2 * k);
            }
            // Friction joins the normal force lines only while normals_update is 0. Otherwise this
            // stays 0 and no Ff line is printed.
            const double friction = c.normals_update == 0 ? std::fabs(Ft) : 0.0;
            // Only a positive status is a segment index. Zero and negative values are printed
            // unchanged.
            const std::int32_t S1 = status > 0 ? segment_label(status) : status;
            std::int32_t S2 = 0, S3 = 0, S4 = 0;
            // The first word that is not positive ends the list, so words of 5, 0, 7 set S2 and
            // leave S3 and S4 at 0.
            if (words[0] > 0) {
                S2 = segment_label(words[0]);
                if (words[1] > 0) {
                    S3 = segment_label(words[1]);
                    if (words[2] > 0) S4 = segment_label(words[2]);
                }
            }
            const std::string blank(15, ' ');
            std::string T1 = blank, T2 = blank;
            const auto pair = [](std::int32_t x, std::int32_t y) { return one_line(fmt("(2X,I5,',',I5)", x, y)); };
            if (S2 == 0) {
                T1 = one_line(fmt("(5X,I5)", S1));
            } else if (companion < 1) {
                // Without a positive companion the segments are printed as plain pairs, the second
                // only if S3 is there.
                T1 = pair(S1, S2);
                if (S3 != 0) T2 = pair(S3, S4);
            } else if (S4 == 0) {
                // With a positive companion but no fourth segment, S3 is not printed.
                T1 = pair(S1, S2);
            } else if (S3 == 0) {
                T1 = pair(S1, S2);
            } else if (companion <= 20) {
                T1 = pair(S1, S2);
                // Up to 20 both pairs are printed in full. Above that the last digit of the
                // companion decides: 21 prints S4 alone, 22 prints S3 with S4 in brackets, and 23
                // prints the full pair again.
                T2 = pair(S3, S4);
            } else if (companion % 10 == 1) {
                T1 = pair(S1, S2);
                T2 = one_line(fmt("(5X,I5)", S4));
            } else if (companion % 10 == 2) {
                T1 = pair(S1, S2);
                T2 = one_line(fmt("(1X,I5,',[',I5,']')", S3, S4));
            } else {
                T1 = pair(S1, S2);
                T2 = pair(S3, S4);
            }
            // An A15 field sets shorter text to the right, so padding to 15 keeps the labels
            // aligned on the left. It also lets the test of T2 against the blank string below
            // work.
            T1.resize(15, ' ');
            T2.resize(15, ' ');
            // The normal force and its direction are both reversed, so their product is still the
            // same force vector.
            const double force = F == 0 ? -Fn : Ft;
            driver::report(FortranFormat("(I7,I5,A15,3X,1(E11.5,' (',2(F7.4,','),F7.4,')'),3X,'(',F5.2,',',F5.2,')')"),
                           node, egroup, T1, force, dir[0], dir[1], dir[2], r, s);
            if (friction > 0)
                driver::report(FortranFormat("(12X,A15,'Ff=',1(E11.5,' (',2(F7.4,','),F7.4,')'))"), T2, friction, fdir[0],
                               fdir[1], fdir[2]);
            else if (T2 != blank)
                driver::report(FortranFormat("(12X,A15)"), T2);
        }
    }
    return count;
}

} // namespace

void GAP_FORCES() {
    const auto& a = GAP_ARRAYS;
    const auto& st = driver::STEP_STATE;
    // The test F == a.N below relies on this return: with N = 0 it would hold for the normal block
    // too.
    if (a.N <= 0 || GAP_CONTROL.groups.empty()) return;
    // GAP_UPDATE_NORMALS makes a positive sign negative when no group ends with a positive
    // friction factor, and the friction table is then left out.
    std::int32_t F = GAP_CONTROL.friction_load_sign >= 1 ? a.N : 0;
    if (F == a.N) {
        driver::report_line("");
        driver::report(FortranFormat("(1X,A,I6,6X,A)"), "F R I C T I O N   F O R C E S   A T   S T E P ", st.global_step,
                       " (Based on Normal forces of Last Step)");
        group_tables(F);
        driver::report_line(" ");
        F = 0;
    }
    const std::int32_t iter = equations_iteration();
    // The heading names the contact iterations if there were any, else the equation iteration,
    // else the time of the step.
    if (GAP_STEP.contact_iters >= 1) {
        driver::report_line("");
        driver::report_line("");
        driver::report_line("");
        driver::report(FortranFormat("(1X,A,I6,9X,A,I3,A)"), "G A P    F O R C E S    A T    S T E P", st.global_step,
                       "( Contact Iterations =", GAP_STEP.contact_iters, ")");
    } else if (iter >= 1) {
        driver::report_line("");
        driver::report(FortranFormat("(1X,A,I6,9X,A,I4,A)"), "G A P    F O R C E S    A T    S T E P ", st.global_step,
                       "( ITERATION =", iter, ")");
    } else {
        driver::report_line("");
        driver::report(FortranFormat("(1X,A,I6,9X,A,E10.4,A)"), "G A P    F O R C E S    A T    S T E P ",
                       st.global_step, " (Time = ", st.step_time, ")");
    }
    group_tables(0);
    driver::report_line(" ");
}

// One pass of the iteration: it derives new velocities from the solution, compares them with those
// behind the current preloads and, if they differ, relaxes them and rebuilds the preloads.
// Convergence is reported by negating cnt, so cnt must be at least 1 on entry; a count of 0 would
// look unchanged. Otherwise cnt goes up by one.
void GAP_CONV(std::span<double> solution, std::int32_t& cnt) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    const std::int32_t N = a.N;
    if (cnt >= 76) {
        std::string line;
        common::append_list(line, " ICNVRG", cnt);
        driver::REPORT_UNIT().write(line);
        line.clear();
        common::FmtList fgp(" FGP");
        for (std::int32_t k = 1; k <= N; ++k) fgp.add(a.force(k));
        common::write_list(line, fgp.items());
        common::FmtList vgt(" VGT");
        for (std::int32_t k = 1; k <= N; ++k) vgt.add(a.vel(k));
        common::write_list(line, vgt.items());
        driver::REPORT_UNIT().write(line);
    }
    if (nonlinear_analysis()) GAP_SOL_BASIS(solution, 1);
    bool converged = true;
    for (std::int32_t i = 1; i <= N; ++i) {
        // Undamped gaps, and gaps with neither velocity nor force, have no say in the convergence
        // test.
        if (a.damp(i) == 0 || (a.vel(i) == 0 && a.force(i) == 0)) continue;
        GAP_SURFACE_DOFS(i, 1, 3);
        // Both sums project nodal motion on the reversed gap normal: vi takes the increments and t
        // the totals. Components without an equation add nothing.
        double vi = 0, t = 0;
        for (std::int32_t j = 1; j <= c.cached_count; ++j) {
            const double w = source_weight(c.cached_count, j);
            for (std::int32_t d = 1; d <= 3; ++d) {
                const std::int32_t eq = c.node_eq[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(d - 1)];
                if (eq <= 0) continue;
                double total = 0, inc = 0;
                DOF_MOTION(solution, eq, total, inc, 0, i);
                vi -= w * gap_dir(i, d) * inc;
                t -= w * gap_dir(i, d) * total;
            }
        }
        GAP_SURF_FORCES_B(solution, vi, i, 3, 0);
        GAP_SURF_FORCES_B(solution, t, i, 1, 0);
        const double g0 = a.opening0(i);
        // An initial opening above 1e-8 in size is taken off: t = 0.7 with g0 = 0.5 leaves 0.2.
        const double opening = std::fabs(g0) > 1e-8 ? t - g0 : t;
        const double X = a.preload(i), F = a.force(i), G = a.limit(i), h = a.flex(i);
        // The velocity counts only while the opening has the sign of g0 and the force exceeds the
        // preload. With X = 5 and F = -4 it is set to 0. A nonzero h adds the upper bound X - G /
        // h; the test of h also guards the division.
        if (!(g0 * opening > 0) || X >= std::fabs(F) || (h != 0 && std::fabs(F) > X - G / h)) vi = 0;
        a.value_cur(i) = vi;
        const double u = a.vel(i);
        double d = vi - u;
        // The change is relative when both velocities exceed 1e-4, else absolute, which avoids
        // dividing by almost nothing. Going from 2 to 2.001 gives 0.0005, which is not converged.
        if (std::fabs(u) > 1e-4 && std::fabs(vi) > 1e-4) d /= u;
        if (std::fabs(d) > 1e-4) converged = false;
    }
    if (converged) {
        // The accepted velocities are stored, while the preloads stay as the last pass left them.
        for (std::int32_t i = 1; i <= N; ++i)
            if (a.damp(i) != 0) a.vel(i) = static_cast<float>(a.value_cur(i));
        cnt = -cnt;
        return;
    }
    ++cnt;
    if (cnt > 75) {
        // Under this control mode, and before any equation iteration, the loop gives up once cnt
        // reaches 76 and leaves velocities and preloads as they are. Otherwise it goes on, logging
        // its values, until cnt passes 100.
        if (modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE == 1 && equations_iteration() == 0) {
            GAP_STEP.gap_iter_result = -1;
            return;
        }
        std::string line;
        common::FmtList vgp(" VGP");
        for (std::int32_t k = 1; k <= N; ++k) vgp.add(a.value_cur(k));
        common::write_list(line, vgp.items());
        driver::REPORT_UNIT().write(line);
        if (cnt > 100) {
            reset_reason() = 8;
            return;
        }
    }
    for (std::int32_t i = 1; i <= N; ++i) {
        if (a.damp(i) == 0) continue;
        double u = a.vel(i);
        const double v = a.value_cur(i);
        // Only the sign of s matters: negative means the velocity has reversed, and 0 that one of
        // the two is too small to tell.
        const double s = std::fabs(u) <= 1e-4 || v == 0 ? 0.0 : v * u;
        // Damping of the update grows with the count: full replacement up to 25, the mean up to
        // 40. After that a reversal halves the old value, so u = 8 and v = -3 give 4, and
        // otherwise the smaller velocity gets nine tenths of the weight: 10 and 20 give 11 in
        // either order.
        if (cnt <= 25) u = v;
        else if (cnt <= 40 || s == 0) u = (v + u) / 2;
        else if (s < 0) u = u / 2;
        else u = std::fabs(u) > std::fabs(v) ? (9 * v + u) / 10 : (9 * u + v) / 10;
        a.vel(i) = static_cast<float>(u);
        double X = a.f0(i);
        // The power is taken of the magnitude and the signs are put on separately, since a
        // negative base with a fractional exponent has no real result. With f0 = 100, damp = 2,
        // exponent 2, u = -3 and a positive opening0, the preload is 100 - 18 = 82. An opening0 of
        // 0 counts as negative.
        if (u != 0 && a.damp(i) != 0)
            X += (u > 0 ? 1.0 : -1.0) * (a.opening0(i) > 0 ? 1.0 : -1.0) * a.damp(i) *
                 std::pow(std::fabs(u), static_cast<double>(a.exponent(i)));
        a.preload(i) = X;
    }
}

} // namespace solver::contact
