// Displacement control.
#include "solver/driver/disp_control.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/arc_length.h"
#include "solver/driver/autostep.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/driver/force_control.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/load_store.h"
#include "solver/driver/load_vector.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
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

// DISP_PARAM := the reference load solved with the factorised stiffness.
void reference_solve(std::size_t n) {
    auto& cs = CONTROL_STATE;
    cs.DISP_PARAM.assign(n, 0.0);
    // The solve works in place: DISP_PARAM goes in as the load and comes out as the displacements
    // for a load parameter of 1.
    VEC_READ2(cs.DISP_PARAM, VECTORS.LOAD_PART, LOAD_COUNTS.VEC_LEN, 1.0, 1);
    EQUATION_CALLS.SKY_SOLVE(1, cs.DISP_PARAM);
}

// Gap variant: the controlled displacement has reached its accumulated
// target (relative to it; absolute for a target of 0), or lies close to it
// while the load parameter no longer moves.
bool target_reached() {
    // The caller must have checked disp_control_eq, which is 1-based. For a target of 2.0, a
    // displacement of 1.9999 is off by 5e-5 and is accepted at once; 1.99 is off by 0.005 and is
    // accepted only through the second test on the load parameter.
    const auto& cs = CONTROL_STATE;
    const auto c = static_cast<std::size_t>(STEP_STATE.disp_control_eq) - 1;
    const double target = cs.CTRL_DISP_TARGET;
    const double off = std::fabs(target - VECTORS.DISP_CUR[c]) / (target != 0 ? std::fabs(target) : 1.0);
    if (off <= static_cast<double>(1e-4f)) return true;
    return off <= static_cast<double>(0.01f) && cs.LOAD_PARAM != 0 &&
           cs.LOAD_PARAM_INCR / cs.LOAD_PARAM < static_cast<double>(1e-7f);
}

} // namespace

void DISP_CONTROL_W(std::span<std::int32_t> diag_addr, std::span<double> rhs, std::span<double> pivots,
                    std::int32_t& skip, std::int32_t& converged) {
    // The step is a predictor followed by corrections, each the sum of the response to the
    // residual in rhs and LOAD_PARAM_INCR times the reference response in DISP_PARAM. Returns from
    // within leave the cause in STEP_RESET.reason or converged, and rhs then does not hold the
    // step's displacement increment.
    auto& v = VECTORS;
    auto& cs = CONTROL_STATE;
    auto& loop = equations::ELEM_LOOP;
    const bool autostep = automatic_stepping();
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0)), rhs.size());
    const std::int32_t eq = STEP_STATE.disp_control_eq;
    // Checked before the 0-based index is formed, as equation 0 would wrap round to a huge index.
    if (eq < 1 || eq > LOAD_COUNTS.NEQ) {
        const std::string text = "The controlled degree of freedom of the displacement control (equation " +
                                 std::to_string(eq) + ") is not a free equation of the model.";
        setup_error({"Error: " + text}, text);
    }
    const auto c = static_cast<std::size_t>(eq) - 1;
    // With gap elements the gap iteration is nested into every iteration,
    // and the load-parameter increments are searched by trial solutions
    // that each run it.
    const bool gaps = STEP_STATE.gap_count > 0;
    const std::int32_t residual_record = lds_records().force();
    // 1. The predictor.
    loop.ITER_COUNT = 0;
    cs.OOB_COUNT = 0;
    if (!gaps) {
        reference_solve(n);
    } else {
        // The step's out-of-balance load in the residual record is the base
        // of the trials; the reference response takes the record meanwhile.
        std::vector<double> residual(n, 0.0);
        if (n > 0) VEC_READ(residual.data(), static_cast<std::int32_t>(n), residual_record);
        cs.DISP_PARAM.assign(n, 0.0);
        VEC_READ2(cs.DISP_PARAM, VECTORS.LOAD_PART, LOAD_COUNTS.VEC_LEN, 1.0, 1);
        // At a load parameter of 0 there is no factor to relate the gap forces to, so the
        // reference load itself is put in the record and the gap iteration runs on its solution
        // below.
        if (cs.LOAD_PARAM == 0) VEC_WRITE(cs.DISP_PARAM.data(), static_cast<std::int32_t>(n), residual_record);
        else contact::GAP_FORCES_TO_LOAD(cs.DISP_PARAM, cs.LOAD_PARAM);
        EQUATION_CALLS.SKY_SOLVE(1, cs.DISP_PARAM);
        if (cs.LOAD_PARAM == 0) {
            contact::GAP_ITER(diag_addr, cs.DISP_PARAM, pivots);
            if (autostep && STEP_RESET.reason == 8) return;
        }
        // The trials of the predictor start from this record, so the saved out-of-balance load
        // must be back before GAP_DISPCTL_STEP is called.
        if (n > 0) VEC_WRITE(residual.data(), static_cast<std::int32_t>(n), residual_record);
    }
    // 2. The checks of the first run step.
    if (STEP_STATE.RUN_STEP == 1) {
        // This displacement is the divisor of the load-parameter increment below; near 0 the load
        // pattern cannot move the controlled DOF.
        if (std::fabs(cs.DISP_PARAM[c]) <= 1e-10) {
            report_line("     Error: Loading pattern is not proper; It does");
            report_line("     not produce the displacement of the Controlled DOF.");
            shell::MSG_BOX(10039, {}, 2);
            RUN_END();
        }
        const double r = rhs[c], incr = cs.CTRL_DISP_INCR;
        // The product over |r| is the increment with the sign of r, so the error is raised when
        // both point the same way and the increment is the smaller. With r = 0.5 an increment of
        // 0.2 ends the run, one of -0.2 does not. Testing r != 0 first keeps the division defined.
        if (cs.LOAD_PARAM == 0 && r != 0 && r * incr / std::fabs(r) > -1e-7 && std::fabs(incr) - std::fabs(r) < -1e-7) {
            report(common::FortranFormat("(//5X,A/5X,A/5X,A/5X,A,G12.5)"),
                   "Error: Prescribed Displacement for the controlled dof is",
                   "       less than the displacement from non-parametric loads;",
                   "                  Reduce static loads,  Or", "       Reset the prescribed disp. to start from", r);
            shell::MSG_BOX(10040, {}, 2);
            RUN_END();
        }
    }
    // 3-5.
    cs.LOAD_PARAM_INCR = (cs.CTRL_DISP_INCR - rhs[c]) / cs.DISP_PARAM[c];
    if (!gaps) {
        for (std::size_t i = 0; i < n; ++i) v.DISP_DIR[i] = cs.LOAD_PARAM_INCR * cs.DISP_PARAM[i] + rhs[i];
    } else {
        contact::GAP_DISPCTL_STEP(cs.DISP_PARAM, VECTORS.LOAD_PART, cs.LOAD_PARAM_INCR, 0);
        if (autostep && STEP_RESET.reason == 8) return;
        // DISP_PARAM now holds the displacement increment found by the trials, no longer the
        // reference response; the loop forms that again.
        std::copy_n(cs.DISP_PARAM.begin(), n, v.DISP_DIR.begin());
        // The target adds up over the steps, as it is compared with the total displacement
        // DISP_CUR. LOAD_PARAM_START is taken before the increment is added, so it is the value at
        // the start of the step.
        cs.CTRL_DISP_TARGET += cs.CTRL_DISP_INCR;
        cs.LOAD_PARAM_PREV = cs.LOAD_PARAM_START;
        cs.LOAD_PARAM_START = cs.LOAD_PARAM;
    }
    cs.LOAD_PARAM += cs.LOAD_PARAM_INCR;
    for (std::size_t i = 0; i < n; ++i) v.DISP_CUR[i] = v.DISP_REF[i] + v.DISP_DIR[i];
    // 6.
    if (skip == 0) {
        shell::MSG_SCREEN(10037, {}, 1);
        // A value of 1 keeps the stiffness during the iterations, so the reference response of the
        // predictor stays usable; with 0 it is solved again in each iteration.
        loop.STIFF_KEEP = ac().ITERATION_METHOD == 2 ? 0 : 1;
        bool done = false;
        while (!done) {
            // 7.
            ++loop.ITER_COUNT;
            shell::SCREEN_NUMBER(1, 20, 65, loop.ITER_COUNT);
            ABORT_POLL();
            // 8. The gap forces of the current state, g.
            if (gaps) {
                cs.DISP_PARAM.assign(n, 0.0);
                contact::GAP_FORCES_TO_LOAD(cs.DISP_PARAM, 1.0);
                // The copy is needed because DISP_PARAM is overwritten later in the iteration,
                // while the gap forces are used both for the residual and for the reference load.
                v.DISP_LS.resize(std::max(v.DISP_LS.size(), n), 0.0);
                std::copy_n(cs.DISP_PARAM.begin(), n, v.DISP_LS.begin());
            }
            // 9-11.
            LOAD_VECTOR(rhs, LOAD_COUNTS.VEC_LEN, modeldb::NODE_ARRAYS.NODE_COUNT, STEP_STATE.RUN_STEP, skip);
            if (ac().load_option > 0 && loop.STIFF_KEEP == 1)
                for (std::size_t i = 0; i < n && i < v.DIR_SAVE.size(); ++i)
                    rhs[i] += LOAD_STORE.family2_factor * v.DIR_SAVE[i];
            EQUATION_CALLS.FORM_FINT(rhs);
            // A reason of 4 is let through here so that DIVERGE_TEST still sees the residual; it
            // ends the step just after. Without automatic stepping the reasons are not acted on at
            // these places.
            if (autostep && STEP_RESET.reason >= 5) return;
            if (equations::DIVERGE_TEST(rhs, CONTROL_STATE.OOB_COUNT, 1)) return;
            if (autostep && STEP_RESET.reason == 4) return;
            // 12. The residual without the gap forces is the base of the
            // gap trials; the residual correction takes them in.
            if (gaps) {
                // The record must be written before the gap forces are added, otherwise the trials
                // would count them twice.
                VEC_WRITE(rhs.data(), static_cast<std::int32_t>(n), residual_record);
                for (std::size_t i = 0; i < n; ++i) rhs[i] += v.DISP_LS[i];
            }
            // 13, 14.
            if (loop.STIFF_KEEP == 1 && LOAD_COUNTS.PRESC_BASE_COUNT > 0) PRESCRIBED_FILTER(v.PRESC_VALUES, 0, 0);
            // From here rhs holds the displacement correction from the residual, not a load.
            equations::STIFF_STORE.K_NORM = EQUATION_CALLS.SKY_SOLVE(loop.ITER_COUNT, rhs);
            if (std::fabs(rhs[c]) > 1e20) {
                STEP_RESET.reason = 5;
                if (autostep) return;
                report_line("     Stiffness singularities occured during iterations");
                shell::MSG_BOX(10041, {}, 2);
                RUN_END();
            }
            // 15-17.
            if (!gaps) {
                if (loop.STIFF_KEEP == 0) reference_solve(n);
                // The controlled DOF already has its prescribed value, so the correction must
                // leave it alone. With rhs[c] = 0.06 and DISP_PARAM[c] = 0.4 the increment is
                // -0.15, and DISP_DIR[c] = -0.06 + 0.06 = 0.
                cs.LOAD_PARAM_INCR = -rhs[c] / cs.DISP_PARAM[c];
                for (std::size_t i = 0; i < n; ++i) v.DISP_DIR[i] = cs.LOAD_PARAM_INCR * cs.DISP_PARAM[i] + rhs[i];
            } else {
                // The reference response with the gap forces per unit load
                // parameter (none at a load parameter of 0).
                VEC_READ2(cs.DISP_PARAM, VECTORS.LOAD_PART, LOAD_COUNTS.VEC_LEN, 1.0, 1);
                if (cs.LOAD_PARAM != 0)
                    for (std::size_t i = 0; i < n; ++i) cs.DISP_PARAM[i] += v.DISP_LS[i] / cs.LOAD_PARAM;
                EQUATION_CALLS.SKY_SOLVE(1, cs.DISP_PARAM);
                // Unlike the variant without gaps, this one steers by the distance still left to
                // the target, since the trials need not meet it exactly. A distance of 0.01 with a
                // response of 0.4 gives a first increment of 0.025.
                const double e = cs.CTRL_DISP_TARGET - v.DISP_CUR[c];
                cs.LOAD_PARAM_INCR = cs.DISP_PARAM[c] != 0 ? e / cs.DISP_PARAM[c] : 0.0;
                if (contact::GAP_STEP.closed_gaps > 0 && cs.LOAD_PARAM_INCR != 0) {
                    double r = cs.LOAD_PARAM_INCR;
                    // Compares the distance left with the last move of the controlled DOF. For e =
                    // 0.01 and a last move of 0.001, r is 10, or 400 times an increment of 0.025,
                    // so the increment is raised to 0.25.
                    if (std::fabs(v.DISP_DIR[c]) > static_cast<double>(1e-20f)) r = e / v.DISP_DIR[c];
                    else if (std::fabs(e) > static_cast<double>(0.001f) * std::fabs(cs.CTRL_DISP_INCR)) r *= 20;
                    if (r / cs.LOAD_PARAM_INCR > 50) cs.LOAD_PARAM_INCR *= 10;
                }
                // Every correction runs the gap trials, so that a gap that
                // the correction closes is taken in as well.
                contact::GAP_DISPCTL_BRACKET(cs.DISP_PARAM, VECTORS.LOAD_PART, v.DISP_CUR, v.DISP_DIR,
                                             cs.LOAD_PARAM_INCR);
                if (autostep && STEP_RESET.reason == 8) return;
                std::copy_n(cs.DISP_PARAM.begin(), n, v.DISP_DIR.begin());
            }
            // Both totals are updated before the convergence test, which measures the correction
            // against the new displacements.
            for (std::size_t i = 0; i < n; ++i) v.DISP_CUR[i] += v.DISP_DIR[i];
            cs.LOAD_PARAM += cs.LOAD_PARAM_INCR;
            // 18, 19. The measure uses the residual correction, not DISP_DIR.
            switch (CONV_DISP(std::span<const double>(rhs.data(), n), std::span<const double>(v.DISP_CUR.data(), n))) {
            case 1: break;
            case 2:
                // With gaps a small correction is not enough: the controlled DOF must have reached
                // its target too. The iteration limit is therefore tested here as well, or the
                // loop could go on without end.
                done = !gaps || target_reached();
                if (!done && loop.ITER_COUNT >= ac().iteration_limit) {
                    REPORT_UNIT().write(common::list_directed(" No convergence in ", ac().iteration_limit, " iterations"));
                    if (autostep) STEP_RESET.reason = 3;
                    else converged = 0;
                    return;
                }
                break;
            case 3: return;
            default:
                if (autostep) STEP_RESET.reason = 3;
                else converged = 0;
                return;
            }
        }
    }
    // 20.
    for (std::size_t i = 0; i < n; ++i) rhs[i] = v.DISP_CUR[i] - v.DISP_REF[i];
}

} // namespace solver::driver
