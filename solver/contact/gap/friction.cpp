// Friction of the gaps: the option word of each gap (sticking, sliding and
// the transient marks of the friction passes), the stick/slip changes of the
// old friction model, the pairing passes of the new one, the reversal and
// release of sliding gaps that move against their friction force, and the
// reference contact point of a gap.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/gap/surface_kernels.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/work_arrays.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {
namespace {

// The remainder keeps the sign of the option word, so -1003 gives -3 and 1003 gives 3. Callers
// depend on this: the size of the digit tells one friction component (2) from two (3), and its
// sign tells sticking (positive) from sliding (negative), whatever marks sit in the higher digits.
std::int32_t digit(std::int32_t option) { return option % 10; }
double F1(std::int32_t k) { return GAP_ARRAYS.force(GAP_ARRAYS.N + k); }
// The second friction component has storage only when the force vector holds 3 N components. With
// fewer it reads as zero, so a magnitude can be formed without an index past the end.
double F2(std::int32_t k) {
    const auto& a = GAP_ARRAYS;
    return GAP_CONTROL.M >= 3 * a.N ? a.force(2 * a.N + k) : 0.0;
}
// A digit of 3 or -3 combines both components, so forces 3 and 4 give 5. Any other digit uses the
// first component alone, even if a second one is stored.
double friction_magnitude(std::int32_t k, std::int32_t option) {
    return std::abs(digit(option)) == 3 ? std::sqrt(F1(k) * F1(k) + F2(k) * F2(k)) : std::fabs(F1(k));
}

// The group's first gap made current; false when the group is to be passed over.
bool select_group(std::int32_t g) {
    // GAP_SELECT returns nothing, so success is read from GAP_STATE afterwards. Callers then take
    // the friction kind, surface kind and gap count from that same shared state, which holds for
    // this group until the next selection.
    const auto& row = GAP_CONTROL.groups[static_cast<std::size_t>(g - 1)];
    if (row.gaps() <= 0) return false;
    GAP_SELECT(gaps_before(g) + 1, 0, 1, 0);
    return GAP_STATE.current_group == g && GAP_STATE.group_gaps > 0;
}

void copy_list_from_previous(std::int32_t k) {
    // The terminating zero is copied before the loop stops, so a shorter previous list still ends
    // correctly. Entries behind that zero keep their old contents and carry no meaning.
    const auto& gs = GAP_STATE;
    for (std::int32_t i = 1; i <= gs.list_capacity; ++i) {
        gap_seg(k, i) = gap_seg_prev(k, i);
        if (gap_seg_prev(k, i) == 0) break;
    }
}

void restore_from_previous(std::int32_t k, bool with_status) {
    // The list length and the face kind come from the current GAP_STATE, so the group of gap k
    // should be the selected one. Passing false for with_status leaves a status the caller has
    // just set.
    auto& a = GAP_ARRAYS;
    if (with_status) a.status(k) = a.status_prev(k);
    copy_list_from_previous(k);
    a.point(2 * k - 1) = a.point_prev(2 * k - 1);
    a.point(2 * k) = a.point_prev(2 * k);
    if (GAP_STATE.face_kind >= 1) a.hint(k) = a.hint_prev(k);
}

void message(std::int32_t number) { shell::MSG_SCREEN(number, {}, 2); }

} // namespace

// ---- Option words of the friction passes ----

void GAP_COUNT_ACTIVE(std::int32_t& count, std::int32_t mode) {
    // Sets the option words at the start of a friction phase. Mode 0 clears the count; mode 1 and
    // above handles friction kind 1 alone, marks its gaps -1 and counts groups, not gaps. In the
    // lower modes kind 3 takes back its saved options, kind 1 starts at 0 and other kinds start
    // with their own number. Gaps without a friction coefficient get 0 in every group that is
    // processed.
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    GAP_STATE.current_group = 0;
    if (mode == 0) count = 0;
    if (GAP_STEP.FRICTION_MODEL == 0 || c.groups.empty()) return;
    for (std::int32_t g = 1; g <= static_cast<std::int32_t>(c.groups.size()); ++g) {
        if (!select_group(g)) continue;
        const auto& gs = GAP_STATE;
        const std::int32_t kind = gs.friction_kind;
        // These groups keep the options they have, because GAP_STATUS_CHANGE decides between
        // sticking and sliding for kind 2.
        if (gs.surface_kind > 0 && kind == 2) continue;
        std::int32_t value = 0;
        const std::int32_t first = gaps_before(g) + 1, last = gaps_before(g) + gs.group_gaps;
        if (mode >= 1) {
            if (kind != 1) continue;
            ++count;
            value = -1;
        } else if (kind == 3) {
            for (std::int32_t k = first; k <= last; ++k) {
                if (a.fric(k) != 0) {
                    a.option(k) = a.option_saved(k);
                } else {
                    a.option(k) = 0;
                    a.option_saved(k) = 0;
                }
            }
            continue;
        } else {
            value = kind == 1 ? 0 : kind;
        }
        for (std::int32_t k = first; k <= last; ++k) a.option(k) = a.fric(k) != 0 ? value : 0;
    }
}

double GAP_SLIP_OFFSET(std::int32_t k) {
    // Finds how far the contact point moved along the surface: the stored point (r, s) on the
    // target segment is compared with the present place of the contacting point, and the part of
    // the difference along the tangent is returned without sign. Open gaps and targets of surface
    // kind 0 give 0. The call changes the current selection to gap k.
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    const auto& gs = GAP_STATE;
    const auto& table = SEGMENT_NODE_TABLE;
    const std::int32_t status = a.status(k);
    if (status < 1) return 0;
    GAP_SELECT(k, status, 0, 0);
    if (gs.surface_kind == 0) return 0;
    const double r = a.point(2 * k - 1), s = a.point(2 * k);
    std::array<Xyz, 9> X{};
    const auto& v = driver::VECTORS;
    // An equation number of zero or one beyond the vector means there is no displacement to add,
    // so the coordinate stays at its reference value.
    const auto U = [&](std::int32_t eq) {
        return eq > 0 && static_cast<std::size_t>(eq) <= v.DISP_REF.size() ? v.DISP_REF[static_cast<std::size_t>(eq - 1)] : 0.0;
    };
    for (std::int32_t j = 1; j <= gs.seg_node_count && j <= 9; ++j) {
        const auto jj = static_cast<std::size_t>(j - 1);
        // The entry w is the place of the node's first coordinate, with the other two following
        // it. A node without an entry keeps zero coordinates in X.
        const std::int32_t w = gs.set_size > 1 ? table.search_index[jj] : table.used_index[jj];
        if (w <= 0) continue;
        for (std::int32_t i = 0; i < 3; ++i) {
            const std::int32_t eq = a.target_eq(w + i);
            X[jj][static_cast<std::size_t>(i)] =
                static_cast<float>(a.target_xyz_ref(w + i) + (eq > 0 && gs.target_moves > 0 ? U(eq) : 0.0));
        }
    }
    // The shape values must be formed before SURF_INTERP_POINT is called further down, since that
    // call receives node coordinates but neither r nor s.
    if (gs.surface_kind == 1) {
        LINE_SHAPE(r, table.presence, gs.seg_node_count, 0);
        LINE_TANGENT(X, gs.seg_node_count);
    } else {
        SURF_SHAPE(r, s, table.presence, gs.seg_node_count, 1);
    }
    GAP_SURFACE_DOFS(k, 1, 3);
    std::array<float, 3> P{};
    for (std::int32_t i = 1; i <= 3; ++i) {
        double sum = a.origin(3 * (k - 1) + i);
        for (std::int32_t j = 1; j <= c.cached_count; ++j)
            sum += source_weight(c.cached_count, j) * U(c.node_eq[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)]);
        P[static_cast<std::size_t>(i - 1)] = static_cast<float>(sum);
    }
    std::array<float, 3> Xp{};
    SURF_INTERP_POINT(X, Xp, gs.seg_node_count);
    const std::array<double, 3> d{Xp[0] - P[0], Xp[1] - P[1], Xp[2] - P[2]};
    std::array<double, 3> e{};
    if (gs.surface_kind == 1) {
        e = GAP_WORK.t1;
    } else {
        // On a surface the sliding direction is not known beforehand, so it is taken from the
        // offset itself after its part along the gap normal is split off. On a line the one
        // tangent serves.
        const std::array<double, 3> n{gap_dir(k, 1), gap_dir(k, 2), gap_dir(k, 3)};
        std::array<double, 3> along{};
        VEC_SPLIT_NORMAL(d, n, e, along, 2);
    }
    return std::fabs(d[0] * e[0] + d[1] * e[1] + d[2] * e[2]);
}

namespace {

// A gap that begins to slide in the direction the turns of this step gave
// it (GAP_SLIDE_TURN): its tangent is that direction within the tangent
// plane, and its friction force the limit along it.
void take_slide_direction(std::int32_t k) {
    // Must run while the friction components still hold the limit force, because their magnitude
    // is moved onto the new tangent. Without a stored direction, the tangent and the forces stay
    // as they are.
    auto& a = GAP_ARRAYS;
    const std::int32_t N = a.N;
    std::array<double, 3> d{}, n{}, t{}, along{};
    for (int i = 0; i < 3; ++i) {
        d[static_cast<std::size_t>(i)] = a.slide_dir(3 * (k - 1) + i + 1);
        n[static_cast<std::size_t>(i)] = gap_dir(k, i + 1);
    }
    if (d[0] == 0 && d[1] == 0 && d[2] == 0) return;
    VEC_SPLIT_NORMAL(d, n, t, along, 2);
    // A tangential part shorter than 0.5 is not used as a direction, and the gap keeps the tangent
    // it had.
    if (t[0] * t[0] + t[1] * t[1] + t[2] * t[2] < 0.25) return;
    // The new tangent is the friction direction itself, so the first component takes the whole
    // magnitude and the second becomes zero: (3, 4) turns into (5, 0).
    const double F = std::sqrt(a.force(N + k) * a.force(N + k) +
                               (GAP_CONTROL.M >= 3 * N ? a.force(2 * N + k) * a.force(2 * N + k) : 0.0));
    a.force(N + k) = F;
    if (GAP_CONTROL.M >= 3 * N) a.force(2 * N + k) = 0;
    for (int i = 1; i <= 3; ++i) {
        gap_dir(k, 3 + i) = t[static_cast<std::size_t>(i - 1)];
        a.saved_dirs(3 * (k - 1) + i) = static_cast<float>(t[static_cast<std::size_t>(i - 1)]);
    }
}

} // namespace

void GAP_STATUS_CHANGE(std::int32_t& closures, std::int32_t& changes) {
    // Works in two stages. Each group of friction kind 2 first marks its candidates, either by
    // sticking them at once (closures) or by an option above 900 (changes); the last loop then
    // settles the marks. It has to wait for all groups, because one closure anywhere cancels the
    // slides marked in this call.
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    closures = 0;
    changes = 0;
    if (GAP_STEP.FRICTION_MODEL < 2 || c.groups.empty()) return;
    const std::int32_t G = static_cast<std::int32_t>(c.groups.size());
    for (std::int32_t g = 1; g <= G; ++g) {
        if (!select_group(g)) continue;
        const auto& gs = GAP_STATE;
        if (gs.friction_kind != 2) continue;
        const std::int32_t cdig = gs.surface_kind == 2 ? 3 : 2;
        const std::int32_t first = gaps_before(g) + 1, last = gaps_before(g) + gs.group_gaps;
        // z counts gaps that have a friction coefficient but no friction option yet, and act
        // counts those with friction at work. The three cases below follow from which of the two
        // is zero; with both zero nothing happens.
        std::int32_t z = 0, act = 0;
        for (std::int32_t k = first; k <= last; ++k) {
            if (a.status(k) < 0) continue;
            if (a.option(k) == 0 && a.fric(k) != 0) ++z;
            if (a.option(k) != 0 && digit(a.option(k)) != 0) ++act;
        }
        const auto newly_closed = [&](std::int32_t k) {
            return a.status(k) >= 1 && a.status_prev(k) < 0 && a.option(k) == 0 && a.fric(k) != 0;
        };
        if (z > 0 && act > 0) {
            for (std::int32_t k = first; k <= last; ++k)
                if (newly_closed(k)) {
                    // Friction is already at work in the group, so a newly closed gap joins it as
                    // sticking. The count of -1 makes the flexibility routines take its column as
                    // fresh and store new measured values instead of reading old ones.
                    a.option(k) = cdig;
                    a.act_count(k) = -1;
                    ++closures;
                }
        } else if (z > 0 && act == 0) {
            // No gap of the group has friction yet, so the slip offset relative to the root of
            // dist2 decides. An offset of 0.9 with dist2 = 0.04 gives 0.9 / 0.2 = 4.5, which
            // reaches the limit of 4 and takes the second branch. A dist2 of zero counts as ratio
            // 0.
            double umax = 0;
            std::int32_t t = 0;
            for (std::int32_t k = first; k <= last; ++k) {
                if (!newly_closed(k)) continue;
                const double d2 = a.dist2(k);
                const double u = d2 > 0 ? GAP_SLIP_OFFSET(k) / std::sqrt(d2) : 0.0;
                if (u > umax) {
                    umax = u;
                    t = k;
                }
            }
            if (umax < 4.0) {
                for (std::int32_t k = first; k <= last; ++k)
                    if (a.status_prev(k) < 0 && a.option(k) == 0 && a.fric(k) != 0) {
                        // Gives 998 or 997, which the last loop finds by its size and turns into
                        // -2 or -3, that is sliding. If there was a closure, the same value ends
                        // as 0 and the gap waits for a later call.
                        a.option(k) = 1000 - cdig;
                        ++changes;
                    }
            } else if (t != 0) {
                // The previous status is negative here, so the change of sign closes the gap on
                // its earlier segment. That is why the restore that follows must leave the status
                // alone. Only the gap with the largest ratio is stuck; the others stay without
                // friction for now.
                a.status(t) = static_cast<std::int16_t>(-a.status_prev(t));
                restore_from_previous(t, false);
                a.option(t) = cdig;
                a.act_count(t) = -1;
                ++closures;
            }
        } else if (z == 0 && act > 0) {
            // Every closed gap with a coefficient has its option, so sticking gaps are tested
            // against the limit. With coefficient 0.2 and normal force -10 the limit is 2; a
            // friction force of 2.5 exceeds it and option 3 becomes 1003.
            for (std::int32_t k = first; k <= last; ++k) {
                if (a.status(k) < 0 || a.option(k) <= 0) continue;
                const double T = friction_magnitude(k, a.option(k));
                if (std::fabs(a.fric(k) * a.force(k)) < T) {
                    a.option(k) = a.option(k) % 1000 + 1000;
                    ++changes;
                }
            }
        }
    }
    if (changes > 0) {
        const std::int32_t N = a.N;
        for (std::int32_t k = 1; k <= N; ++k) {
            if (a.option(k) <= 900) continue;
            a.option(k) -= 1000;
            if (closures == 0 && a.option(k) > 0) {
                // Scaling both components by L / F keeps the direction while bringing the force to
                // the limit: (3, 4) with L = 2.5 becomes (1.5, 2). The scaling comes before the
                // turn of the tangent, which carries this magnitude over.
                const double F = friction_magnitude(k, a.option(k));
                const double L = std::fabs(a.fric(k) * a.force(k));
                if (F != 0) {
                    a.force(N + k) *= L / F;
                    if (std::abs(digit(a.option(k))) == 3 && c.M >= 3 * N) a.force(2 * N + k) *= L / F;
                }
                // A sliding gap carries friction along its tangent alone:
                // the tangent turns to the friction force it had, so that
                // it slides the way that force pointed.
                GAP_FRICTION_ALIGN(k, a.option(k));
                take_slide_direction(k);
                // 3 becomes -1003: the digit now reads as sliding, and the thousand marks a change
                // made in this step.
                a.option(k) = -std::abs(a.option(k)) - 1000;
                a.act_count(k) = -1;
            } else if (closures > 0) {
                // A sticking gap goes from 1003 back to 3 and stays stuck, while 997 goes through
                // -3 to 0. New closures change the forces, so slipping is judged again once they
                // are in.
                a.option(k) = std::max(a.option(k), 0);
            }
        }
    }
}

// ---- The pairing passes of the new friction model ----

namespace {

void pairing_pass(std::int32_t first, std::int32_t d, std::int32_t q, std::int32_t& strong, std::int32_t& changes,
                  std::int32_t order, std::int32_t kind, std::int32_t count) {
    // Kind 0 only scans the group and leaves the extremes in GAP_WORK; kinds 1 and 2 then mark
    // gaps, using fmax and the change limit set after that scan. Order 1 turns sliding gaps to
    // sticking, order 2 turns sticking gaps to sliding. The argument strong counts the large
    // changes and changes counts both sizes.
    auto& a = GAP_ARRAYS;
    auto& w = GAP_WORK;
    const std::int32_t N = a.N;
    if (kind == 0) {
        double nmin0 = 0, nmin1 = 0, fmax = 0;
        std::int32_t friction_gaps = 0;
        for (std::int32_t k = first + 1; k <= first + count; ++k) {
            const double Fn = a.force(k);
            if (a.status(k) < 0 || !(Fn < 0) || a.fric(k) == 0) continue;
            if (digit(a.option(k)) == 0) {
                nmin0 = std::min(nmin0, Fn);
            } else {
                ++friction_gaps;
                nmin1 = std::min(nmin1, Fn);
                // The friction force is capped at its limit, so a gap far above the limit does not
                // raise the scale against which small forces are ignored.
                fmax = std::max(fmax, std::min(std::fabs(a.fric(k) * Fn), friction_magnitude(k, a.option(k))));
            }
        }
        w.nmin0 = nmin0;
        w.nmin1 = nmin1;
        w.fmax = fmax;
        w.friction_gaps = friction_gaps;
        const double ratio_limit = static_cast<double>(0.1f);
        // A loaded gap without a friction option matters once its force is more than a tenth of
        // the largest among the friction gaps: -3 against -20 gives 0.15 and asks for a step
        // reset. With no friction gap to compare with, a force below -1 does so after the first
        // step.
        if (nmin0 < 0 && ((nmin1 != 0 && nmin0 / nmin1 > ratio_limit) ||
                          (nmin1 == 0 && nmin0 < -1.0 && driver::STEP_STATE.global_step > 1))) {
            ++w.raise_count;
            reset_reason() = 8;
            driver::STEP_RESET.friction_state = 2;
            if (GAP_STEP.FRICTION_MODEL == GAP_CONTROL.friction_model_input) message(10353);
            else if (!automatic_stepping_on()) message(10354);
        } else {
            w.nref = std::min(nmin0, nmin1);
        }
        return;
    }
    // The two passes of one round run in opposite directions, and both turn around when q changes
    // parity. This varies which gaps are reached first when the change limit ends a pass early.
    const bool forward = ((q % 2 != 0) && kind == 2) || ((q % 2 == 0) && kind == 1);
    w.pass_first = forward ? first + 1 : first + count;
    w.pass_last = forward ? first + count : first + 1;
    w.pass_dir = forward ? 1 : -1;
    const float t_small = 1.0e-5f, t_strong = 1.0e-4f, rho_min = 0.01f, tau1 = 1.001f, tau2 = 1.01f;
    for (std::int32_t k = w.pass_first;; k += w.pass_dir) {
        // Limit 0 ends the pass after the first strong change, limit 2 after the third. The test
        // comes before pass_visited is set, so that field names the last gap really examined and
        // the caller's clean-up can stop there.
        if (strong >= w.change_limit + 1) break;
        w.pass_visited = k;
        const double Fn = a.force(k);
        if (a.status(k) >= 0 && Fn < 0) {
            const std::int32_t v = a.option(k);
            if (order == 1) {
                if (digit(v) < 0 && v % 1000 >= -199) {
                    const double t = a.tan_work(k), F = F1(k);
                    const double rho = w.fmax != 0 ? std::fabs(F) / w.fmax : std::fabs(F);
                    if (!(F * t >= 0 || rho <= rho_min || std::fabs(t) < t_small)) {
                        // Drops an old tens mark, turns the sign and adds 20, so -3 becomes 23. A
                        // strong change adds 10 more and gives 33.
                        a.option(k) = (v % 100 - v % 10) - v + 20;
                        ++changes;
                        if (std::fabs(t) > t_strong) {
                            ++strong;
                            a.option(k) += 10;
                            a.force(N + k) = a.fric(k) * a.force(N + k);
                            if (d == 3 && GAP_CONTROL.M >= 3 * N) a.force(2 * N + k) = 0;
                        }
                    }
                }
            } else if (digit(v) > 0 && v % 100 < 20) {
                const double F = friction_magnitude(k, v);
                const double limit = std::fabs(a.fric(k) * Fn);
                const double tau = limit != 0 ? F / limit : 0.0;
                const double rho = w.fmax != 0 ? F / w.fmax : F;
                if (tau > tau1 && rho > rho_min) {
                    // The mirror of the mark above: 3 becomes -203, and -303 when the limit is
                    // exceeded by more than one percent. In that strong case the force is divided
                    // by tau, which puts it on the limit.
                    a.option(k) = (v % 1000 - v % 100) - v - 200;
                    ++changes;
                    if (tau > tau2) {
                        ++strong;
                        a.option(k) -= 100;
                        a.force(N + k) /= tau;
                        if (d == 3 && GAP_CONTROL.M >= 3 * N) a.force(2 * N + k) /= tau;
                    }
                }
            }
        }
        if (k == w.pass_last) break;
    }
}

// The sign rule of the marks: v' when its tens (order 1) or hundreds (order
// 2) mark is still set, else -v'.
std::int32_t unmark(std::int32_t vp, std::int32_t order) {
    // Strong changes survive and weak ones are undone: 33 arrives as 13 and stays, while 23
    // arrives as 3 and returns to -3. In order 2, -303 arrives as -103 and stays, while -203
    // arrives as -3 and returns to 3.
    if (order == 1) return vp % 100 >= 10 ? vp : -vp;
    return vp % 1000 <= -100 ? vp : -vp;
}

} // namespace

void GAP_GROUP_PAIRING(std::int32_t& q) {
    // Each call is one round over the groups of friction kind 3. Strong changes in any group raise
    // q and ask for another round; a round without them sets q to 0 and reduces the options to
    // their digits. A requested step reset leaves at once, with q and the options as they stand.
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    auto& w = GAP_WORK;
    const std::int32_t R = driver::STEP_RESET.retries;
    if (R == 0) w.raise_count = 0;
    // Chooses which order goes first. The two reversals can cancel: input model 3 starts with 2,
    // an odd retry makes it 1, and q above 3 makes it 2 again.
    std::int32_t o = c.friction_model_input == 3 ? 2 : 1;
    if (R % 2 != 0) o = 3 - o;
    if (q > 3) o = 3 - o;
    const std::int32_t G = static_cast<std::int32_t>(c.groups.size());
    w.group_changes.assign(static_cast<std::size_t>(G), 0);
    std::int32_t e = 0;
    for (std::int32_t g = 1; g <= G; ++g) {
        if (!select_group(g)) continue;
        const auto& gs = GAP_STATE;
        if (gs.friction_kind != 3) continue;
        const std::int32_t d = gs.surface_kind == 0 ? 2 : gs.surface_kind + 1;
        const std::int32_t first = gaps_before(g), count = gs.group_gaps;
        std::int32_t strong = 0, changes = 0;
        pairing_pass(first, d, q, strong, changes, o, 0, count);
        if (reset_reason() == 8) return;
        const std::int32_t RM = R - w.raise_count;
        // With 5 friction gaps and no raises, retry 2 gives a limit of 2, while retry 6 gives 6 -
        // 5 = 1.
        w.change_limit = w.friction_gaps > RM ? RM : R - w.friction_gaps;
        std::int32_t n1 = 0, c1 = 0;
        pairing_pass(first, d, q, c1, n1, o, 1, count);
        std::int32_t group_changes = c1;
        if (c1 > 0) {
            // Follows the path of the pass in its own direction up to the last gap examined,
            // taking back weak changes so that the strong ones act alone in the next round.
            for (std::int32_t k = w.pass_first;; k += w.pass_dir) {
                if (a.status(k) >= 0 && a.force(k) < 0) {
                    const std::int32_t v = a.option(k);
                    if (o == 1 && digit(v) > 0 && v % 100 > 20 && v % 100 < 40) a.option(k) = unmark(v - 20, 1);
                    else if (o == 2 && digit(v) < 0 && v % 1000 < -200) a.option(k) = unmark(v + 200, 2);
                }
                if (k == w.pass_visited) break;
            }
        } else {
            std::int32_t c2 = 0, n2 = 0;
            pairing_pass(first, d, q, c2, n2, 3 - o, 2, count);
            group_changes = c2;
            if (c2 > 0) {
                if (w.pass_dir > 0)
                    for (std::int32_t k = w.pass_first; k <= w.pass_last; ++k) {
                        const std::int32_t v = a.option(k);
                        if (a.status(k) < 0 || !(a.force(k) < 0) || digit(v) == 0) continue;
                        // Weak marks from the first order are accepted here, while those from the
                        // second order go through unmark. With o = 1, 23 becomes 3, but -203
                        // returns to 3.
                        if (v % 100 > 20 && v % 100 < 40) a.option(k) = o == 1 ? v - 20 : unmark(v - 20, 1);
                        else if (v % 1000 < -200) a.option(k) = o == 2 ? v + 200 : unmark(v + 200, 2);
                    }
            } else {
                for (std::int32_t k = first + 1; k <= first + count; ++k) {
                    const std::int32_t v = a.option(k);
                    if (a.status(k) < 0 || a.force(k) >= 0 || a.fric(k) == 0) {
                        a.option(k) = 0;
                    } else if (digit(v) == 0) {
                        // Both forces are negative, so the ratio is positive: -2 against a
                        // reference of -10 gives 0.2 and the gap starts sticking, -5 gives 0.5 and
                        // it starts sliding. A zero reference also means sliding.
                        a.option(k) = w.nref != 0 && a.force(k) / w.nref <= 0.25 ? d : -d;
                    } else if (v % 1000 < -200) {
                        const std::int32_t vp = v + 200;
                        // If the first pass made weak changes, those of the second are undone so
                        // that just one order takes effect: -203 becomes 3. Otherwise it becomes
                        // -3 and the slide stands.
                        a.option(k) = o == 1 && n1 > 0 ? -vp : vp;
                    } else if (v % 100 > 20) {
                        const std::int32_t vp = v - 20;
                        a.option(k) = o == 2 && n1 > 0 ? -vp : vp;
                    }
                }
            }
        }
        w.group_changes[static_cast<std::size_t>(g - 1)] = group_changes;
        e += group_changes;
    }
    if (e > 0) {
        ++q;
        // Groups without a strong change go back to their saved options, so the next round judges
        // them afresh under the forces that the other groups' changes bring about.
        for (std::int32_t g = 1; g <= G; ++g) {
            if (w.group_changes[static_cast<std::size_t>(g - 1)] != 0 || !select_group(g)) continue;
            if (GAP_STATE.friction_kind != 3) continue;
            for (std::int32_t k = gaps_before(g) + 1; k <= gaps_before(g) + GAP_STATE.group_gaps; ++k)
                a.option(k) = a.option_saved(k);
        }
        if (q >= 8) {
            reset_reason() = 8;
            driver::STEP_RESET.friction_state = 1;
            if (GAP_STEP.FRICTION_MODEL == c.friction_model_input) message(10352);
            else if (!automatic_stepping_on()) message(10350);
        }
        return;
    }
    q = 0;
    // Removes the marks that remain, for example 13 to 3 and -103 to -3. The loop covers every
    // gap, including those of other friction kinds.
    for (std::int32_t k = 1; k <= a.N; ++k) a.option(k) = digit(a.option(k));
}

// ---- Reference contact point ----

void GAP_REF_POINT(std::span<float, 3> X, std::int32_t k) {
    // Segment, local coordinates and node positions are all those of the previous state, so X is
    // where the gap touched then, not where the same point lies now.
    auto& a = GAP_ARRAYS;
    const auto& gs = GAP_STATE;
    const auto& table = SEGMENT_NODE_TABLE;
    GAP_SELECT(k, a.status_prev(k), -1, 0);
    const double r = a.point_prev(2 * k - 1), s = a.point_prev(2 * k);
    if (gs.surface_kind == 1) LINE_SHAPE(r, table.presence, gs.seg_node_count, 0);
    else SURF_SHAPE(r, s, table.presence, gs.seg_node_count, 0);
    SURF_INTERP_POINT(table.committed, X, gs.seg_node_count);
}

void GAP_RESTORE_PREVIOUS(std::int32_t k) {
    // A gap that was not in contact before has no earlier segment to return to and keeps its
    // present state.
    if (GAP_ARRAYS.status_prev(k) >= 1) restore_from_previous(k, true);
}

// ---- Friction model switching ----

void FRICTION_SWITCH(std::span<double> U, std::int32_t& h, std::int32_t& r, std::int32_t& s) {
    // Looks for sliding gaps whose movement opposes their friction force. s counts successive
    // calls that found some and decides how strongly to react: first the sliding direction is
    // turned, later a single gap is made to stick, and finally the step is reset with another
    // friction treatment.
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    auto& w = GAP_WORK;
    const std::int32_t N = a.N;
    if (nonlinear_analysis()) GAP_SOL_BASIS(U, 1);
    GAP_VALUES(U, a.value_cur.v, 2, -1);
    // The sign carries the result: a positive detection is the number of offending gaps, a
    // negative one names the single gap to release. The previous value is kept because singling
    // out a gap needs a positive count from the call before.
    w.prev_detection = w.detection;
    w.detection = 0;
    double tolerance = 1e-8;
    const auto offending = [&](std::int32_t i, double tol, bool second_threshold) {
        const double V = a.value_cur(i);
        return a.force(i) < 0 && digit(a.option(i)) < 0 && std::fabs(V) > tol &&
               (!second_threshold || std::fabs(V) > 0.0005) && F1(i) * V < 0;
    };
    const std::int32_t G = static_cast<std::int32_t>(c.groups.size());
    const auto each_gap = [&](auto&& fn) {
        for (std::int32_t g = 1; g <= G; ++g) {
            if (!select_group(g)) continue;
            if (GAP_STATE.friction_kind != 1 && GAP_STATE.friction_kind != 2) continue;
            for (std::int32_t i = gaps_before(g) + 1; i <= gaps_before(g) + GAP_STATE.group_gaps; ++i) fn(i);
        }
    };
    each_gap([&](std::int32_t i) {
        if (!offending(i, tolerance, s >= 2)) return;
        if (digit(a.option(i)) <= -2 && a.status_prev(i) >= 0 && w.prev_detection > 0 && s >= 5) {
            if (std::fabs(a.value_cur(i)) > tolerance) {
                // Raising the tolerance to this gap's value makes a later gap replace it only if
                // it moves more, so the largest movement wins. Once detection is negative, the
                // counting branch below no longer touches it.
                tolerance = std::fabs(a.value_cur(i));
                w.detection = -i;
            }
        } else if (w.detection >= 0) {
            ++w.detection;
        }
    });
    if (w.detection == 0) {
        s = 0;
        return;
    }
    ++s;
    const auto& st = driver::STEP_STATE;
    if ((h == 0 || !nonlinear_analysis() || equations_iteration() > 0) && s > 5) {
        if (GAP_STEP.FRICTION_MODEL == 1) {
            message(10348);
            driver::report_line("");
            driver::report_line("     Some gaps are not sliding. An automatic switch");
            driver::report(common::FortranFormat("(4X,A,I5,A)"), " is made to use the new Friction model (step=",
                           st.global_step, ")");
            reset_reason() = 8;
            return;
        }
        if (s > 6) {
            driver::report_line("");
            driver::report_line("     Unable to find the right  combination of  sliding  & non");
            driver::report_line("     -sliding contact elements with friction for this loading.");
            if (GAP_STEP.FRICTION_MODEL == c.friction_model_input) {
                message(10349);
                driver::report_line("");
                driver::report_line("      An automatic switch is made to use the new Friction model");
            } else if (!automatic_stepping_on()) {
                message(10350);
            }
            driver::STEP_RESET.friction_state = 3;
            reset_reason() = 8;
            return;
        }
    }
    if (w.detection > 0) {
        each_gap([&](std::int32_t i) {
            // The test is looser than in the count: a movement of 0.0001 is turned here even when
            // s is too high for it to be counted, provided some larger one was found.
            if (!offending(i, 1e-8, false)) return;
            if (s < 6) {
                a.tan_work(i) = -a.tan_work(i);
                a.vel(i) = static_cast<float>(a.tan_work(i));
            } else {
                a.tan_work(i) = 0;
                a.vel(i) = static_cast<float>(a.value_cur(i));
            }
            a.act_count(i) = -1;
        });
        return;
    }
    const std::int32_t i = -w.detection;
    if (i < 1 || i > N) return;
    // The gap goes from sliding to sticking, -3 to 3, and returns to its previous contact point.
    // The selection must come before the restore, which reads the list length and face kind of the
    // current group. Clearing s starts the count again, and r = 1 reports the release to the
    // caller.
    a.option(i) = -a.option(i);
    if (a.status(i) != 0) {
        GAP_SELECT(i, 0, 1, 0);
        restore_from_previous(i, true);
    }
    a.act_count(i) = -1;
    s = 0;
    r = 1;
}

} // namespace solver::contact
