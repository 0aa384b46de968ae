// Displacement control.
#include "solver/driver/disp_control.h"

#include <algorithm>
#include <cmath>
#include <string>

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
    VEC_READ2(cs.DISP_PARAM, VECTORS.LOAD_PART, LOAD_COUNTS.VEC_LEN, 1.0, 1);
    EQUATION_CALLS.SKY_SOLVE(1, cs.DISP_PARAM);
}

} // namespace

void DISP_CONTROL_W(std::span<std::int32_t> diag_addr, std::span<double> rhs, std::span<double> pivots,
                    std::int32_t& skip, std::int32_t& converged) {
    auto& v = VECTORS;
    auto& cs = CONTROL_STATE;
    auto& loop = equations::ELEM_LOOP;
    const bool autostep = automatic_stepping();
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0)), rhs.size());
    const std::int32_t eq = STEP_STATE.disp_control_eq;
    if (eq < 1 || eq > LOAD_COUNTS.NEQ) {
        const std::string text = "The controlled degree of freedom of the displacement control (equation " +
                                 std::to_string(eq) + ") is not a free equation of the model.";
        setup_error({"Error: " + text}, text);
    }
    if (STEP_STATE.gap_count > 0) {
        // The gap variant nests the gap iteration into every iteration.
        contact::GAP_ITER(diag_addr, rhs, pivots);
    }
    const auto c = static_cast<std::size_t>(eq) - 1;
    // 1. The predictor.
    loop.ITER_COUNT = 0;
    cs.OOB_COUNT = 0;
    reference_solve(n);
    // 2. The checks of the first run step.
    if (STEP_STATE.RUN_STEP == 1) {
        if (std::fabs(cs.DISP_PARAM[c]) <= 1e-10) {
            report_line("     Error: Loading pattern is not proper; It does");
            report_line("     not produce the displacement of the Controlled DOF.");
            shell::MSG_BOX(10039, {}, 2);
            RUN_END();
        }
        const double r = rhs[c], incr = cs.CTRL_DISP_INCR;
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
    for (std::size_t i = 0; i < n; ++i) v.DISP_DIR[i] = cs.LOAD_PARAM_INCR * cs.DISP_PARAM[i] + rhs[i];
    cs.LOAD_PARAM += cs.LOAD_PARAM_INCR;
    for (std::size_t i = 0; i < n; ++i) v.DISP_CUR[i] = v.DISP_REF[i] + v.DISP_DIR[i];
    // 6.
    if (skip == 0) {
        shell::MSG_SCREEN(10037, {}, 1);
        loop.STIFF_KEEP = ac().ITERATION_METHOD == 2 ? 0 : 1;
        bool done = false;
        while (!done) {
            // 7.
            ++loop.ITER_COUNT;
            shell::SCREEN_NUMBER(1, 20, 65, loop.ITER_COUNT);
            ABORT_POLL();
            // 9-11.
            LOAD_VECTOR(rhs, LOAD_COUNTS.VEC_LEN, modeldb::NODE_ARRAYS.NODE_COUNT, STEP_STATE.RUN_STEP, skip);
            if (ac().load_option > 0 && loop.STIFF_KEEP == 1)
                for (std::size_t i = 0; i < n && i < v.DIR_SAVE.size(); ++i)
                    rhs[i] += LOAD_STORE.family2_factor * v.DIR_SAVE[i];
            EQUATION_CALLS.FORM_FINT(rhs);
            if (autostep && STEP_RESET.reason >= 5) return;
            if (equations::DIVERGE_TEST(rhs, CONTROL_STATE.OOB_COUNT, 1)) return;
            if (autostep && STEP_RESET.reason == 4) return;
            // 13, 14.
            if (loop.STIFF_KEEP == 1 && LOAD_COUNTS.PRESC_BASE_COUNT > 0) PRESCRIBED_FILTER(v.PRESC_VALUES, 0, 0);
            equations::STIFF_STORE.K_NORM = EQUATION_CALLS.SKY_SOLVE(loop.ITER_COUNT, rhs);
            if (std::fabs(rhs[c]) > 1e20) {
                STEP_RESET.reason = 5;
                if (autostep) return;
                report_line("     Stiffness singularities occured during iterations");
                shell::MSG_BOX(10041, {}, 2);
                RUN_END();
            }
            // 15-17.
            if (loop.STIFF_KEEP == 0) reference_solve(n);
            cs.LOAD_PARAM_INCR = -rhs[c] / cs.DISP_PARAM[c];
            for (std::size_t i = 0; i < n; ++i) {
                v.DISP_DIR[i] = cs.LOAD_PARAM_INCR * cs.DISP_PARAM[i] + rhs[i];
                v.DISP_CUR[i] += v.DISP_DIR[i];
            }
            cs.LOAD_PARAM += cs.LOAD_PARAM_INCR;
            // 18, 19. The measure uses the residual correction, not DISP_DIR.
            switch (CONV_DISP(std::span<const double>(rhs.data(), n), std::span<const double>(v.DISP_CUR.data(), n))) {
            case 1: break;
            case 2: done = true; break;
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
