// Force-controlled equilibrium iterations, the ".IDA" control block and the
// option check.
#include "solver/driver/force_control.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/le_bytes.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/arc_length.h"
#include "solver/driver/autostep.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/driver/inertia_loads.h"
#include "solver/driver/line_search.h"
#include "solver/driver/load_store.h"
#include "solver/driver/load_vector.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/solution_control.h"
#include "solver/driver/step_loop.h"
#include "solver/driver/step_records.h"
#include "solver/driver/step_update.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/equations/skyline/sparse_front.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/equations/transforms/plane_frame.h"
#include "solver/shell/message_boxes.h"

namespace solver::driver {
namespace {

auto& ac() { return modeldb::ANALYSIS_CONTROL; }
std::size_t vec_len() { return static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0)); }
bool gaps() { return STEP_STATE.gap_count > 0; }
bool surface_contact() { return contact::S2S_CONTROL.contact_present > 0; }
std::int32_t reason() { return STEP_RESET.reason; }
// A fixed-step surface contact that passed its iteration or augmentation
// limit without settling.
bool contact_limit_passed() { return contact::S2S_COMMON.LIMIT_PASSED != 0; }

// Takes the solution of a step's first solve (the step's displacement
// increment in rhs) as the current displacements and the iteration's
// direction.
void take_first_solution(std::span<const double> rhs) {
    auto& v = VECTORS;
    for (std::size_t i = 0; i < rhs.size(); ++i) {
        v.DISP_CUR[i] = v.DISP_REF[i] + rhs[i];
        v.DISP_DIR[i] = rhs[i];
    }
}

// Surface contact: while the step's first solution pulls
// sticking points far past their friction limit, it is made again from the
// start of the step with the points past it sliding (at most a few times),
// before any element meets its displacements: a solution that held them
// would drag the other body along with the whole of the step's slide (a
// block pulled by several times its height in one step turns the elements
// beneath it inside out). So, once, without friction, when the tangential
// hold of the run's first formation dragged the bodies so. False when the
// formation or the solution stopped the step.
bool first_solution_with_sliding_contact(std::span<double> rhs, std::int32_t step_load, bool autostep) {
    constexpr int kAgain = 5;
    auto& v = VECTORS;
    const std::size_t n = std::min(vec_len(), rhs.size());
    for (int again = 0; again < kAgain && contact::s2s_first_solution_slides(); ++again) {
        std::copy_n(v.DISP_REF.begin(), n, v.DISP_CUR.begin());
        VEC_READ(rhs.data(), LOAD_COUNTS.VEC_LEN, step_load);
        if (LOAD_DATA.inertia_follow != 0) prescribed_motion_inertia(rhs);
        trace("first solution made again, sliding");
        contact::s2s_first_solution_again(true);
        EQUATION_CALLS.FORM_FINT(rhs);
        contact::s2s_first_solution_again(false);
        if ((autostep && reason() >= 5) || step_repeat_asked()) return false;
        equations::STIFF_STORE.K_NORM0 = EQUATION_CALLS.SKY_SOLVE(equations::ELEM_LOOP.ITER_COUNT, rhs);
        if (autostep && reason() == 8) return false;
        take_first_solution(rhs.first(n));
    }
    return true;
}

} // namespace

void FORCE_CONTROL(std::span<std::int32_t> diag_addr, std::span<double> rhs, std::span<double> pivots,
                   std::int32_t& skip, std::int32_t& converged) {
    auto& v = VECTORS;
    auto& loop = equations::ELEM_LOOP;
    auto& cs = CONTROL_STATE;
    const std::size_t n = std::min(vec_len(), rhs.size());
    const bool autostep = automatic_stepping();
    const bool line_search = ac().line_search == 1;
    const LdsRecords records = lds_records();
    if (skip != 0) return;
    if (surface_contact()) contact::S2S_MC_PROCESS_1(2);
    for (;;) {  // an attempt (again after a change of the surface-contact status)
        // 3.
        double s = 1.0, G = 0.0;
        loop.ITER_COUNT = 0;
        cs.OOB_COUNT = 0;
        loop.STIFF_KEEP = ac().ITERATION_METHOD == 2 ? 0 : 1;
        take_first_solution(rhs.first(n));
        const bool remade = surface_contact() && contact::S2S_COMMON.KCON == 1 && loop.STIFF_KEEP == 0 &&
                            SOLVER_CONTROL.iterative == 0;
        if (remade && !first_solution_with_sliding_contact(rhs, records.step_load(), autostep)) return;
        // The reference work of the line search: that of the first solution
        // taken (made again or not).
        double G0 = equations::STIFF_STORE.K_NORM0;
        // 4.
        if (line_search) {
            std::copy_n(v.DISP_REF.begin(), n, v.DISP_LS.begin());
            // The search on the first solution takes its full step (there is
            // no direction to search along yet) after one evaluation, which
            // the first iteration's formation makes again at the same
            // displacements. Surface contact takes that first evaluation for
            // the formation at the step's start (its gaps those of the last
            // step) and keeps the states it finds: the iterations then set
            // off from another contact than without line searches, and a
            // frictionless block pulled across another converged to a
            // distorted state (its top sunk 0.064 against 0.0034). With
            // surface contact the first solution is taken as it is.
            if (!surface_contact()) ITER_LINE_SEARCH2(diag_addr, rhs, pivots, G0, G, s);
            if (autostep && reason() != 0 && reason() != 2) return;
            for (std::size_t i = 0; i < n; ++i) v.DISP_LS[i] += s * v.DISP_DIR[i];
        }
        // 5.
        if (surface_contact()) contact::S2S_MC_PROCESS_1(3);
        shell::MSG_SCREEN(10037, {}, 1);
        bool accepted = false;
        for (;;) {
            // 6.
            ++loop.ITER_COUNT;
            shell::SCREEN_NUMBER(1, 20, 65, loop.ITER_COUNT);
            ABORT_POLL();
            // 7, 8. The inertia of prescribed motion: kept from the step
            // start while the stiffness is kept, else at the present state.
            VEC_READ(rhs.data(), LOAD_COUNTS.VEC_LEN, records.step_load());
            if (LOAD_DATA.inertia_follow != 0) {
                if (loop.STIFF_KEEP == 1)
                    for (std::size_t i = 0; i < n && i < v.DIR_SAVE.size(); ++i) rhs[i] += v.DIR_SAVE[i];
                else
                    prescribed_motion_inertia(rhs);
            }
            EQUATION_CALLS.FORM_FINT(rhs);
            if ((autostep && reason() >= 5) || step_repeat_asked()) return;
            // 9.
            if (!line_search && equations::DIVERGE_TEST(rhs, cs.OOB_COUNT, 1)) return;
            if (autostep && reason() == 4) return;
            // 10.
            if (SOLVER_CONTROL.iterative == 0) {
                if (gaps()) VEC_WRITE(rhs.data(), LOAD_COUNTS.VEC_LEN, records.force());
                if (loop.STIFF_KEEP == 1 && LOAD_COUNTS.PRESC_DISP_COUNT > 0) PRESCRIBED_FILTER(v.PRESC_VALUES, 0, 0);
                equations::STIFF_STORE.K_NORM = EQUATION_CALLS.SKY_SOLVE(loop.ITER_COUNT, rhs);
                if (gaps()) contact::GAP_ITER(diag_addr, rhs, pivots);
                if (autostep && reason() == 8) return;
            }
            // 11.
            std::copy_n(rhs.begin(), n, v.DISP_DIR.begin());
            bool done = false;
            if (!line_search) {
                // 12.
                for (std::size_t i = 0; i < n; ++i) v.DISP_CUR[i] += v.DISP_DIR[i];
                const std::int32_t answer = CONV_DISP(std::span<const double>(v.DISP_DIR.data(), n),
                                                      std::span<const double>(v.DISP_CUR.data(), n));
                if (answer == 1) continue;
                if (answer == 3) return;
                done = answer == 2;
            } else {
                // 13.
                ITER_LINE_SEARCH2(diag_addr, rhs, pivots, equations::STIFF_STORE.K_NORM, G, s);
                if ((autostep && reason() != 0 && reason() != 2) || step_repeat_asked()) return;
                double u2 = 0, d2 = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    v.DISP_LS[i] += s * v.DISP_DIR[i];
                    u2 += v.DISP_LS[i] * v.DISP_LS[i];
                    d2 += v.DISP_DIR[i] * v.DISP_DIR[i];
                }
                cs.INCR_NORM_SQ = s * s * d2;
                if (!surface_contact()) {
                    const double tol = STEP_SCRATCH.CONV_TOL;
                    done = std::fabs(tol * equations::STIFF_STORE.K_NORM0) > std::fabs(G) &&
                           tol * tol * u2 > cs.INCR_NORM_SQ;
                } else {
                    // The contact's status after the iteration, on the measure
                    // of the iterations without line search (the correction
                    // against the total displacement, squared): without it
                    // the contact never sees the iterations settle. As there,
                    // the contact says when they have: the search's work test
                    // measures against the step's first work, which a step
                    // that adds no load hardly has (a pressed block held at
                    // its load never converged). And they end on a full
                    // step: a shorter one leaves the rest of the correction
                    // in the contact's penalty, where a displacement far
                    // inside the tolerance carries a large force (a block
                    // pulled far "converged" with its contact carrying 1.1
                    // times its load; one pulled 2.0 at once, at 0.99992 of
                    // its step, 1.014 times).
                    cs.CONV_MEASURE = u2 > 1e-30 ? cs.INCR_NORM_SQ / u2 : cs.INCR_NORM_SQ;
                    contact::S2S_MC_PROCESS_3(1);
                    if (reason() >= 16) return;
                    done = contact::s2s_converged_flag() == 1 && s == 1.0;
                }
            }
            if (!done) {
                // 14.
                if (loop.ITER_COUNT < ac().iteration_limit) continue;
                if (autostep) STEP_RESET.reason = 3;
                else converged = 0;
                return;
            }
            // 15.
            if (surface_contact()) {
                contact::PROGRESS(1, 0, 2);
                if (contact::S2S_MC_PROCESS_3(2) != 2) {
                    if (reason() == 17) return;
                    if (contact_limit_passed()) {
                        converged = 0;
                        return;
                    }
                    continue;
                }
            }
            accepted = true;
            break;
        }
        if (!accepted) return;
        // 16.
        const auto& total = line_search ? v.DISP_LS : v.DISP_CUR;
        for (std::size_t i = 0; i < n; ++i) rhs[i] = total[i] - v.DISP_REF[i];
        // 17.
        if (!surface_contact()) return;
        contact::PROGRESS(1, 0, 3);
        if (contact::S2S_MC_PROCESS_3(3) == 2 || reason() >= 18) return;
        if (contact_limit_passed()) {
            converged = 0;
            return;
        }
    }
}

void IDA_UPDATE(std::int32_t mode) {
    auto& pos = IDA_POSITIONS;
    auto& cs = CONTROL_STATE;
    const std::int32_t control_mode = ac().SOLUTION_CONTROL_MODE;
    const bool restart = ac().restart_mode == 1;
    // 1.
    if (mode == 1 && control_mode == 0 && !gaps()) return;
    if (mode == 0) {
        const std::int64_t n = modeldb::NODE_ARRAYS.NODE_COUNT;
        const std::int64_t g = STEP_STATE.gap_count;
        pos.header = 24 * n;
        pos.control = 24 * n + 32;
        pos.gap_state = 24 * n + 64;
        pos.end = g > 0 ? 24 * n + 112 + 48 * g + 4 * ((g + 1) / 2) : 24 * n + 64;
    }
    // 2.
    std::int32_t unit = 0, status = 1;
    common::UNIT_OPEN(".IDA", 'B', unit, status);
    if (status != 0) return;
    const auto at = [](std::int64_t p) {
        return std::pair{static_cast<std::int32_t>(p & 0xFFFFFFFF), static_cast<std::int32_t>(p >> 32)};
    };
    // 3.
    if (mode == 0) {
        std::uint8_t header[32] = {};
        const auto [lo, hi] = at(pos.header);
        if (!restart) {
            cs.CTRL_START_STEP = control_mode == 1 || control_mode == 2 ? 1 : 0;
            pos.kind = RUN_SIZES.ANALYSIS_KIND;
            common::put_i32(header, 0);
            common::put_i32(header + 4, RUN_SIZES.ANALYSIS_KIND);
            common::put_f64(header + 8, STEP_LIMITS.prev_increment);
            common::put_f64(header + 16, STEP_LIMITS.step_end_time);
            common::put_i32(header + 24, SOLVER_CONTROL.substeps[0]);
            common::put_i32(header + 28, cs.CTRL_START_STEP);
            common::UNIT_WRITE64(unit, header, lo, hi, sizeof header);
        } else if (common::UNIT_READ64(unit, header, lo, hi, sizeof header) == sizeof header) {
            STEP_STATE.restart_marker = common::get_i32(header);
            pos.kind = common::get_i32(header + 4);
            STEP_LIMITS.prev_increment = common::get_f64(header + 8);
            STEP_LIMITS.step_end_time = common::get_f64(header + 16);
            STEP_STATE.step_time = static_cast<float>(STEP_LIMITS.step_end_time);
            SOLVER_CONTROL.substeps[0] = common::get_i32(header + 24);
            cs.CTRL_START_STEP = common::get_i32(header + 28);
            if (cs.CTRL_START_STEP == 0 && control_mode != 0) cs.CTRL_START_STEP = ac().restart_step + 1;
        }
    }
    // 4.
    if (gaps()) contact::GAP_STATE_IO(1, mode);
    // 5.
    if (control_mode == 0 && (restart || mode == 1)) {
        common::UNIT_CLOSE(unit);
        return;
    }
    std::uint8_t block[32] = {};
    const auto [lo, hi] = at(pos.control);
    if (restart || mode == 1) {
        if (common::UNIT_READ64(unit, block, lo, hi, sizeof block) != sizeof block) std::fill(std::begin(block), std::end(block), 0);
    } else {
        common::UNIT_WRITE64(unit, block, lo, hi, sizeof block);
    }
    common::UNIT_CLOSE(unit);
    // 6.
    const double value[4] = {common::get_f64(block), common::get_f64(block + 8), common::get_f64(block + 16),
                             common::get_f64(block + 24)};
    if (control_mode == 1) {
        cs.LOAD_PARAM = value[0];
        cs.CTRL_DISP_VALUE = value[1];
        cs.CTRL_DISP_TARGET = value[2];
        cs.LOAD_PARAM_START = value[3];
    } else if (control_mode == 2) {
        cs.LOAD_PARAM = value[0];
        if (mode != 1) {
            cs.ARC_INCR = value[1];
            cs.CTRL_DISP_TARGET = value[3];
            cs.ARC_ITER_COUNT = static_cast<std::int32_t>(value[2]);
            if (cs.ARC_ITER_COUNT == 0) cs.ARC_ITER_COUNT = 1;
        }
    }
}

void IDA_CONTROL_IO(std::int32_t kind, std::int32_t flag) {
    auto& cs = CONTROL_STATE;
    const std::int32_t control_mode = ac().SOLUTION_CONTROL_MODE;
    const std::int64_t p = IDA_POSITIONS.control;
    const auto lo = static_cast<std::int32_t>(p & 0xFFFFFFFF), hi = static_cast<std::int32_t>(p >> 32);
    std::uint8_t block[32] = {};
    std::int32_t unit = 0, status = 1;
    if (kind == 2) {
        if (control_mode == 1) {
            common::put_f64(block, cs.LOAD_PARAM);
            common::put_f64(block + 8, cs.CTRL_DISP_VALUE);
            common::put_f64(block + 16, cs.CTRL_DISP_TARGET);
            common::put_f64(block + 24, cs.LOAD_PARAM_START);
        } else if (control_mode == 2) {
            common::put_f64(block, cs.LOAD_PARAM);
            common::put_f64(block + 8, cs.ARC_INCR);
            common::put_f64(block + 16, static_cast<double>(cs.ARC_ITER_COUNT));
            common::put_f64(block + 24, cs.CTRL_DISP_TARGET);
        }
        common::UNIT_OPEN(".IDA", 'B', unit, status);
        if (status != 0) return;
        common::UNIT_WRITE64(unit, block, lo, hi, sizeof block);
        common::UNIT_CLOSE(unit);
        return;
    }
    common::UNIT_OPEN(".IDA", 'B', unit, status);
    if (status != 0) return;
    if (ac().restart_mode != 1 && flag == 0) common::UNIT_WRITE64(unit, block, lo, hi, sizeof block);
    if (common::UNIT_READ64(unit, block, lo, hi, sizeof block) != sizeof block) std::fill(std::begin(block), std::end(block), 0);
    common::UNIT_CLOSE(unit);
    const double value[4] = {common::get_f64(block), common::get_f64(block + 8), common::get_f64(block + 16),
                             common::get_f64(block + 24)};
    if (control_mode == 1) {
        cs.LOAD_PARAM = value[0];
        cs.CTRL_DISP_VALUE = value[1];
        cs.CTRL_DISP_TARGET = value[2];
        cs.LOAD_PARAM_START = value[3];
    } else if (control_mode == 2) {
        cs.LOAD_PARAM = value[0];
        if (flag == 0) {
            cs.ARC_INCR = value[1];
            cs.CTRL_DISP_TARGET = value[3];
            cs.ARC_ITER_COUNT = std::max(static_cast<std::int32_t>(value[2]), 1);
        }
    }
}

void OPTION_CHECK() {
    auto& a = ac();
    const std::int32_t mode = a.SOLUTION_CONTROL_MODE;
    const bool bfgs = a.ITERATION_METHOD == 3;
    const bool dynamic = RUN_SIZES.ANALYSIS_KIND == 5;
    const bool iterative = SOLVER_CONTROL.iterative != 0;
    // Each number is named at its call, so that the catalogue check sees it.
    if (bfgs && mode != 0) {
        shell::MSG_BOX(10164, {}, 2);
        shell::PRINT_MSG(0, false, 0, "BFGS iterations can only be used with Force Control");
        RUN_END();
    }
    if (bfgs && dynamic) {
        shell::MSG_BOX(10165, {}, 2);
        shell::PRINT_MSG(0, false, 0, "BFGS iterations can not be used with Dynamic Analysis");
        RUN_END();
    }
    if (bfgs && gaps() && SOLVER_CONTROL.sparse == 1) {
        shell::MSG_BOX(10166, {}, 2);
        shell::PRINT_MSG(0, false, 0, "BFGS iterations +Gaps do not work with the Sparse-Solver");
        RUN_END();
    }
    if (mode == 2 && gaps()) {
        shell::MSG_BOX(10167, {}, 2);
        shell::PRINT_MSG(0, false, 0, "Arc Length Control can not be used for Contact problems");
        RUN_END();
    }
    if (dynamic && mode > 0) {
        shell::MSG_BOX(10169, {}, 2);
        shell::PRINT_MSG(0, false, 0, "Dynamic Analyses work with force control, only");
        RUN_END();
    }
    if (dynamic && gaps() && STEP_STATE.INTEGRATION_SCHEME == 1) {
        shell::MSG_BOX(10170, {}, 2);
        shell::PRINT_MSG(0, false, 0, "Contact Problems do not work with Wilson-theta method");
        RUN_END();
    }
    if (LOAD_COUNTS.PRESC_DISP_COUNT > LOAD_COUNTS.PRESC_BASE_COUNT && mode > 0) {
        shell::MSG_BOX(10172, {}, 2);
        shell::PRINT_MSG(0, false, 0, "Prescribed displacements work with force control, only");
        RUN_END();
    }
    if (iterative && mode != 0) {
        shell::MSG_BOX(10174, {}, 2);
        shell::PRINT_MSG(0, false, 0, "Error:  Iterative Solver works with Force control only.");
        RUN_END();
    }
    // Notices.
    if (dynamic && STEP_STATE.NONLINEAR == 0 && a.automatic_stepping != 0 && !gaps() &&
        STEP_STATE.INTEGRATION_SCHEME != 3) {
        shell::MSG_SCREEN(10171, {}, 1);
        report(common::FortranFormat("(//1X,A/5X,A/5X,A/5X,A/)"), "WARNING:",
               "Auto-Stepping is improper for the case of linear Dynamic",
               "step-by-step solution using Newmark or Wilson-theta techniques;", "Therefore, it is turned off.");
        a.automatic_stepping = 0;
    }
    if (iterative && a.STIFF_SAVE_OPT != 0) {
        shell::MSG_SCREEN(10175, {}, 2);
        a.STIFF_SAVE_OPT = 0;
    }
    STEP_RESET.report_once = {};
}

} // namespace solver::driver
