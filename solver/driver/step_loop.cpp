// The step loop.
#include "solver/driver/step_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/connectors/connector_services.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/arc_length.h"
#include "solver/driver/autostep.h"
#include "solver/driver/central_difference.h"
#include "solver/driver/disp_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/driver/finite_checks.h"
#include "solver/driver/force_control.h"
#include "solver/driver/handover_files.h"
#include "solver/driver/line_search.h"
#include "solver/driver/load_store.h"
#include "solver/driver/load_vector.h"
#include "solver/driver/nodal_results.h"
#include "solver/driver/stress_file.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_clock.h"
#include "solver/driver/run_end.h"
#include "solver/driver/solution_control.h"
#include "solver/driver/step_records.h"
#include "solver/driver/step_tables.h"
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
#include "solver/equations/sparse/vss.h"
#include "solver/driver/input_setup.h"
#include "solver/materials/creep_integration.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/screen_text.h"

namespace solver::driver {
namespace {

using common::FortranFormat;

// Where a step goes on after a retry check.
enum class Resume { carry_on, predict, increment };

auto& ac() { return modeldb::ANALYSIS_CONTROL; }

void status_lines() {
    const auto& st = STEP_STATE;
    const std::int32_t mode = ac().SOLUTION_CONTROL_MODE;
    const bool cd = st.INTEGRATION_SCHEME == 3;
    // Each number is named at its call, so that the catalogue check sees it.
    shell::MSG_SCREEN(10019, {}, 1);
    if (RUN_SIZES.ANALYSIS_KIND == 5) {
        shell::MSG_SCREEN(10020, {}, 1);
        if (cd) {
            shell::MSG_SCREEN(10021, {}, 1);
            if (ac().restart_mode == 1) shell::MSG_SCREEN(10022, {}, 1);
        }
    } else if (mode == 0) {
        shell::MSG_SCREEN(10023, {}, 1);
    } else if (mode == 1) {
        shell::MSG_SCREEN(10024, {}, 1);
    } else if (mode == 2) {
        shell::MSG_SCREEN(10025, {}, 1);
    }
    const std::int32_t method = ac().ITERATION_METHOD;
    // The notice for method 1 needs a nonlinear run without central differences; methods 2 and 3
    // are announced whatever the analysis.
    if (method == 1 && st.NONLINEAR != 0 && !cd) shell::MSG_SCREEN(10026, {}, 1);
    else if (method == 2) shell::MSG_SCREEN(10027, {}, 1);
    else if (method == 3) shell::MSG_SCREEN(10028, {}, 1);
    if (mode != 2) shell::MSG_SCREEN(10029, {}, 1);
}

// The iteration-limit stop of a step that did not converge.
[[noreturn]] void not_converged_stop() {
    const auto& st = STEP_STATE;
    report(FortranFormat("(//5X,A/5X,A,I5,5X,A,E12.5//)"), "Stopped due to equilibrium iteration limit", "Time step = ",
           st.global_step, "and time value = ", st.step_time);
    if (st.nonconvex == 1)
        report(FortranFormat("(//5X,A/5X,A/5X,A)"), "The Blatz-Ko strain energy density function is no longer ",
               "convex. This may contribute to the non-convergence of the", "equilibrium iterations.");
    // RUN_END must not return, because this function is declared noreturn and STEP_LOOP relies on
    // that to go no further with an unconverged solution.
    RUN_END();
}

// How the iterations of the step to be made again failed.
std::string repeat_cause;

// Takes a failed fixed step back to its start for its repetition, as
// AUTOSTEP_RETRY takes a cut step back (the gap states of the last
// converged step read back too), but at the same increment.
void repeat_step_from_start(std::int32_t& output_counter) {
    auto& st = STEP_STATE;
    report_line("");
    report_line("     The iterations of step " + std::to_string(st.global_step) + " failed (" + repeat_cause + "):");
    // The contact code decides how the repetition differs from the failed attempt, and its answer
    // only selects the message printed here.
    if (contact::s2s_repeat_step()) {
        report_line("     the step is made again from its start as first made, the contact's penalties, divided");
        report_line("     by an earlier step, whole again.");
    } else {
        report_line("     the step is made again from its start, its sliding contact points stiff along their");
        report_line("     slides (their forces are unchanged).");
    }
    // The request is cleared before the step is made again; left set, the next repeat_check would
    // send the loop back once more.
    STEP_RESET.repeat_asked = 0;
    STEP_RESET.reason = 0;
    equations::ELEM_LOOP.ITER_COUNT = 0;
    st.STRESS_PASS_KIND = 0;
    // The step loop tests only the lowest bit of this word. It is set in -1, so the step counts as
    // converged until an iteration routine stores an even value such as 0.
    st.converged = -1;
    st.nonconvex = 0;
    --output_counter;
    // The loop raises both counters at the start of each increment, so they are taken back by one
    // here. A failed step 7 leaves RUN_STEP at 6 and is made again as step 7.
    --st.RUN_STEP;
    IDA_UPDATE(1);
}

} // namespace

// Repetition is the fixed-step counterpart of the automatic cut: it needs load control (mode 0),
// an iteration method other than 3, and an offer from the surface contact.
bool step_repeat_possible() {
    // Only while the step iterates (not in the passes after it converged).
    return !automatic_stepping() && ac().SOLUTION_CONTROL_MODE == 0 && ac().ITERATION_METHOD != 3 &&
           equations::PHASE_CODE == 1 && contact::s2s_step_repeat_offered();
}

// Only records the request and its cause. The step is taken back later, when STEP_LOOP reaches its
// next repeat_check, so a caller that gets true has to leave its iterations for that to happen. On
// false nothing is recorded and the failure stays with the caller.
bool ask_step_repeat(std::string_view cause) {
    if (!step_repeat_possible()) return false;
    STEP_RESET.repeat_asked = 1;
    repeat_cause = cause;
    return true;
}

bool step_repeat_asked() { return STEP_RESET.repeat_asked != 0; }

// Each turn of the loop makes one attempt at a step: predict, set the increment, form loads and
// stiffness, solve, iterate, then update, print and store. The variable resume tells the next turn
// where to enter: predict runs the prediction first, increment goes straight to raising the step
// counters. A failed attempt comes back through retry_check (automatic stepping) or repeat_check
// (fixed steps), and each continue relies on resume having been set. The state is stored only
// after the last of these checks, so a failed attempt never overwrites the last converged step.
void STEP_LOOP() {
    auto& st = STEP_STATE;
    auto& v = VECTORS;
    auto& loop = equations::ELEM_LOOP;
    auto& cs = CONTROL_STATE;
    const auto& s2s = contact::S2S_CONTROL;
    const bool surface = s2s.contact_present > 0;
    const bool gaps = st.gap_count > 0;
    const bool iterative = SOLVER_CONTROL.iterative != 0;
    const bool cd = st.INTEGRATION_SCHEME == 3;
    const std::int32_t mode = ac().SOLUTION_CONTROL_MODE;
    const bool linear = st.NONLINEAR == 0;
    // A negative VEC_LEN would turn into a huge size in the cast, so it is held at 0.
    const std::span<double> rhs(v.RHS_VEC.data(), static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0)));
    const std::int32_t interval = st.output_interval[0];

    // Before the first step.
    st.converged = -1;
    st.output_counter = 0;
    std::int32_t retry = 0;
    status_lines();
    if (ac().restart_mode == 1) {
        shell::MSG_SCREEN(10030, {}, 1);
        shell::SCREEN_NUMBER(1, 14, 53, ac().restart_step + 1);
        // The output rhythm carries on across a restart. After restart step 23 with interval 5 the
        // counter starts at 3, so the next output falls on step 25. An interval of 0 would divide
        // by zero and is kept out.
        st.output_counter = interval != 0 ? ac().restart_step % interval : 0;
    }
    st.print_table_flag = st.print_tables[0] + st.print_tables[1] + st.print_tables[2];
    if (surface) contact::S2S_MC_PROCESS_1(0);

    std::int32_t kept_iterations = 0;
    std::int32_t remainder = 0;
    // Stays nonzero while the factorised matrix is still wanted; 0 lets the sparse solver give it
    // up after the step.
    std::int32_t release = 1;
    // The retry check: only with automatic stepping.
    const auto retry_check = [&]() {
        if (!automatic_stepping()) return Resume::carry_on;
        std::int32_t restore = 0;
        const std::int32_t answer =
            AUTOSTEP_RETRY(st.RUN_STEP, loop.ITER_COUNT, st.STRESS_PASS_KIND, st.output_counter, restore);
        // AUTOSTEP_RETRY can set the retry mark without asking for a new attempt; a 0 leaves the
        // present mark as it is.
        if (restore != 0) retry = restore;
        if (answer == 1) {
            retry = 1;
            return Resume::predict;
        }
        // Answer 2 goes on with the next increment without a new prediction, whereas answer 1
        // predicts the step again.
        if (answer == 2) return Resume::increment;
        return Resume::carry_on;
    };

    // The repetition of a failed fixed step, once asked for: the step is
    // predicted again from its start.
    const auto repeat_check = [&]() {
        if (!step_repeat_asked()) return Resume::carry_on;
        repeat_step_from_start(st.output_counter);
        return Resume::predict;
    };

    Resume resume = Resume::predict;
    for (;;) {
        if (resume == Resume::predict) {
            // 1. Start of the step.
            STEP_PREDICT(1);
            // A cut step or a restart has lost the direction of the last converged increment, so
            // it is rebuilt as reference displacements minus the previous slot: 0.5 now and 0.3
            // before give 0.2.
            if ((automatic_stepping() && retry != 0) || st.restart_marker == 2) {
                // The increment of the last converged step, from the two
                // displacement slots of the store.
                std::vector<double> previous(rhs.size(), 0.0);
                VEC_READ(previous.data(), LOAD_COUNTS.VEC_LEN, LOAD_STORE.slot_previous);
                for (std::size_t i = 0; i < rhs.size(); ++i) v.DISP_DIR[i] = v.DISP_REF[i] - previous[i];
            }
            st.restart_marker = 0;
            // 2, 3.
            shell::MSG_SCREEN(10031, {}, 1);
            equations::PHASE_CODE = 1;
            equations::FRAME_STEP(st.global_step);
        }
        // Cleared at once, so that a later continue acts only on what a check of this turn has
        // answered.
        resume = Resume::carry_on;
        // 4. The increment.
        ++st.RUN_STEP;
        // Step numbers run on over a restart: restart step 20 and RUN_STEP 1 give global step 21.
        st.global_step = ac().restart_step + st.RUN_STEP;
        st.nonconvex = 0;
        // 5.
        if (iterative) shell::SCREEN_TEXT(1, 19, 11, std::string(62, '*'));
        // A run without automatic stepping whose span is no whole number of
        // increments ends with a shorter step: the step's increment, the
        // integration constants and the (effective) stiffness follow it.
        bool new_increment = false;
        if (!automatic_stepping() && mode != 2) {
            // The increment is the difference of two end times. A span of 1.0 with dt 0.3 takes
            // four steps ending at 0.3, 0.6, 0.9 and 1.0, so step 4 gets 0.1.
            const double step = fixed_step_end(st.RUN_STEP) - fixed_step_end(st.RUN_STEP - 1);
            // The relative tolerance keeps rounding in the end times from passing as a new
            // increment, which would force a needless new stiffness.
            if (step > 0 && std::abs(step - st.dt) > 1e-6 * st.dt) {
                st.dt = step;
                new_increment = true;
                if (RUN_SIZES.ANALYSIS_KIND == 5)
                    TIME_INTEG_CONST(ac().dynamic_parameters[0], ac().dynamic_parameters[1]);
            }
        }
        // 6.
        const std::int32_t reform = std::max(ac().reform_interval, 1);
        // With a reform interval of 3 the stiffness is formed anew at global steps 3, 6, 9 and so
        // on, at the first step of the run, and when the increment has changed, since the old
        // matrix belongs to the old dt.
        st.stiffness_kept = (st.global_step % reform != 0 && st.RUN_STEP != 1 && !new_increment) ? 1 : 0;
        loop.STIFF_KEEP = st.stiffness_kept;
        // Zero when the next step forms a new stiffness by the interval, so the present factor can
        // go: with interval 3 this happens at step 5. A linear run keeps its factor.
        release = linear ? 1 : (st.global_step + 1) % reform;
        remainder = st.global_step % std::max(ac().equilibrium_interval, 1);
        // The remainder is 0 at every step divisible by the equilibrium interval, and a linear run
        // turns that 0 into 1. With interval 2, step 4 gives 0 in a nonlinear run and 1 in a
        // linear one.
        if (linear && remainder == 0) remainder = 1;
        shell::NL_ITERATION(remainder);
        ++st.output_counter;
        loop.LS_TRIAL_FLAG = 0;
        // 7.
        LOAD_VECTOR(rhs, LOAD_COUNTS.VEC_LEN, modeldb::NODE_ARRAYS.NODE_COUNT, st.RUN_STEP, remainder);
        // 8.
        const float shown = mode == 2 ? static_cast<float>(st.global_step) / static_cast<float>(std::max(st.NSTEP, 1))
                                      : st.step_time;
        // In mode 2 the screen shows the step number over NSTEP in place of a time, so step 5 of
        // 20 appears as 0.25.
        SCREEN_DATA(3, 15, 60, shown);
        shell::SCREEN_NUMBER(1, 16, 65, st.global_step);
        // 9, 10.
        if (surface) contact::S2S_MC_PROCESS_4(1);
        if (SETUP_STATE.creep_rate_control) materials::CREEP_STEP_CONTROL(0);
        ABORT_POLL();
        contact::PROGRESS(0, remainder, 0);
        // 11. The stiffness (and the element loads, which join the loads).
        if (iterative) {
            // This call takes the place of forming, first solution and gap iterations, which are
            // all skipped below for the iterative solver.
            EQUATION_CALLS.PCG_STEP_SOLVE(rhs);
        } else {
            EQUATION_CALLS.FORM_KSTEP();
            // Checked after the stiffness is formed, because the element loads join the right-hand
            // side only there.
            CHECK_FINITE_LOADS(rhs);
        }
        // 12-14.
        shell::SET_CLOSE_FLAG(1);
        ABORT_POLL();
        // At most one of these two checks acts: the first answers only with automatic stepping,
        // the second only when a repetition was granted, which needs fixed steps.
        if ((resume = retry_check()) != Resume::carry_on) continue;
        if ((resume = repeat_check()) != Resume::carry_on) continue;
        // 15.
        if (surface) contact::S2S_MC_PROCESS_1(1);
        // 16. The first solution.
        if (cd) {
            // Central differences get the step's solution here and pass over the gap and
            // force-control iterations below.
            CENTRAL_DIFF_STEP(v.DIAG_ADDR, rhs);
            if ((resume = retry_check()) != Resume::carry_on) continue;
        } else if (mode != 2 && !iterative) {
            equations::STIFF_STORE.K_NORM0 = EQUATION_CALLS.SKY_SOLVE(loop.ITER_COUNT, rhs);
        }
        // 17. Gap iterations.
        std::int64_t started = CLOCK();
        if (gaps && !cd && !iterative) {
            contact::GAP_ITER(v.DIAG_ADDR, rhs, v.PIVOTS);
            SOLVER_CONTROL.timers[TIMER_GAP] += CLOCK() - started;
            if ((resume = retry_check()) != Resume::carry_on) continue;
        }
        // 18. The equilibrium iterations.
        bool snap = false;
        if (mode == 0) {
            if (!cd) {
                if (ac().ITERATION_METHOD == 3) LINE_SEARCH_ITER_W(v.DIAG_ADDR, rhs, v.PIVOTS, remainder, st.converged);
                else FORCE_CONTROL(v.DIAG_ADDR, rhs, v.PIVOTS, remainder, st.converged);
            }
        } else if (mode == 1) {
            DISP_CONTROL_W(v.DIAG_ADDR, rhs, v.PIVOTS, remainder, st.converged);
        } else if (mode == 2) {
            ARC_LENGTH(v.DIAG_ADDR, rhs, v.PIVOTS, remainder, st.converged);
            snap = snap_through_stop();
        }
        if (snap) {
            // The step that snapped through is not counted, so both counters go back to the step
            // before it. The break leaves the loop without storing this step.
            --st.global_step;
            --st.RUN_STEP;
            report(FortranFormat("(//5X,A/5X,A,E12.5,4X,A//)"), "Snap-through buckling has occured at a load factor",
                   "multiplier = ", cs.LOAD_PARAM, "approximately.");
            break;
        }
        // 19.
        kept_iterations = loop.ITER_COUNT;
        // An iteration routine may have asked already with its own cause, which is then kept. If
        // no repetition is possible, the failure falls through to not_converged_stop.
        if ((st.converged & 1) == 0 && !step_repeat_asked()) ask_step_repeat("the iteration limits passed");
        if ((resume = repeat_check()) != Resume::carry_on) continue;
        if ((resume = retry_check()) != Resume::carry_on) continue;
        // 20.
        if (SOLVER_CONTROL.sparse == 1 && release == 0) EQUATION_CALLS.SPARSE_SOLVE(rhs, 3);
        // 22.
        if ((st.converged & 1) == 0) not_converged_stop();
        CHECK_FINITE_SOLUTION(rhs);
        // 23, 24. Converged.
        started = CLOCK();
        contact::PROGRESS(2, 1, 0);
        // Tested on the global number, so a restarted run does not repeat this at its own first
        // step.
        if (st.global_step == 1) equations::ZERO_DIAG(rhs, LOAD_COUNTS.VEC_LEN);
        STN_FIND_STEP({cs.ARC_STOP == -1, AUTOSTEP_STATE.target_step, cs.LOAD_PARAM});
        // 25.
        const bool output_nodes = ac().output_nodes[0] > 0;
        if (automatic_stepping() && st.output_counter != interval) {
            // Automatic stepping cannot know beforehand which step is the last, and it may miss
            // the output interval. Raising the counter to the interval makes the final step print.
            // The end time is compared as float, as in the loop's exit test, so both agree on the
            // last step.
            const bool last = mode == 2 ? st.RUN_STEP >= st.NSTEP
                                        : (st.step_time >= static_cast<float>(STEP_LIMITS.end_time) ||
                                           (AUTOSTEP_STATE.target_step != 0 && st.global_step == AUTOSTEP_STATE.target_step));
            if (last) st.output_counter = interval;
        }
        // 26. The step update.
        {
            auto& mode_word = contact::S2S_CONTROL.step_update_mode;
            const bool printed_due = st.print_table_flag != 0 && st.output_counter == interval;
            // Reactions are worked out only when there are prescribed displacements and something
            // will show them: the printed tables, the stress file or the output nodes.
            const bool reactions_due =
                LOAD_COUNTS.PRESC_COUNT >= 1 && (printed_due || stress_file_written() || output_nodes);
            const bool control_update = mode == 1 && st.disp_control_eq > 0 && ac().load_option == 1;
            equations::PHASE_CODE = 1;
            if (reactions_due || control_update) {
                // The mode word has to be set before STEP_UPDATE is called: 1 when reactions or
                // the controlled load are wanted, 0 for an update that only the contact or the
                // saved stiffness needs.
                mode_word = 1;
                STEP_UPDATE(v.DIAG_ADDR, rhs, v.PIVOTS, remainder);
            } else if ((remainder != 0 && s2s.step_update_count > 0) || std::abs(ac().STIFF_SAVE_OPT) == 2) {
                mode_word = 0;
                STEP_UPDATE(v.DIAG_ADDR, rhs, v.PIVOTS, remainder);
            }
        }
        // 27.
        if (STEP_RESET.reason >= 6 && (resume = retry_check()) != Resume::carry_on) continue;
        if ((resume = repeat_check()) != Resume::carry_on) continue;
        // 28.
        bool stored = false;
        if (RUN_SIZES.ANALYSIS_KIND == 5) {
            UPDATE_DYN(rhs, LOAD_COUNTS.VEC_LEN);
            if (ac().temperature_load != 0 && !cd && !iterative) {
                // With a temperature load the state is stored before the printout and stress pass;
                // the flag keeps it from being stored a second time further down.
                STEP_STORE(2);
                stored = true;
            }
        } else {
            UPDATE_STATIC(rhs, LOAD_COUNTS.VEC_LEN);
        }
        // After the solution of the last step nothing is solved again: the
        // sparse factor and the storage kept for a next factorisation go
        // before the printout and the stress pass, which then have that
        // memory.
        if (SOLVER_CONTROL.sparse == 1 && !automatic_stepping() && mode != 2 && !cd && st.RUN_STEP >= st.NSTEP) {
            // A release of 0 means the factor was already given up after the iterations, so it is
            // freed here only in the other case.
            if (release != 0) EQUATION_CALLS.SPARSE_SOLVE(rhs, 3);
            vss::release_retained_storage();
        }
        // 29. The printed tables.
        bool printed = false;
        if (st.print_table_flag != 0 && st.output_counter == interval) {
            // Starting again from 0 puts the next printout a full interval later; the local flag
            // printed tells the stress pass that this step was printed.
            st.output_counter = 0;
            PRINT_DISP();
            printed = true;
        }
        // 30, 31.
        std::int64_t now = CLOCK();
        SOLVER_CONTROL.timers[TIMER_DISP_PRINT] += now - started;
        started = now;
        equations::PHASE_CODE = 2;
        STRESS_OUT(printed);
        now = CLOCK();
        SOLVER_CONTROL.timers[TIMER_STRESS] += now - started;
        started = now;
        // 32.
        const std::int32_t reason = STEP_RESET.reason;
        // The path integrals use the stresses just computed, so they are left out when the stress
        // pass ended with a reset reason other than 0 or 2.
        if (connectors::CONNECTOR_COUNTS.jpaths > 0 && (printed || stress_file_written() || output_nodes) &&
            (reason == 0 || reason == 2)) {
            equations::PHASE_CODE = 4;
            connectors::J_INTEGRAL_STEP(rhs, rhs);
        }
        // 33.
        if (automatic_stepping() && reason != 0 && reason != 2) {
            // Printing has set the counter to 0. The value it had before is put back, so that
            // AUTOSTEP_RETRY gets the counter as this attempt first had it.
            if (st.output_counter == 0) st.output_counter = interval;
            if ((resume = retry_check()) != Resume::carry_on) continue;
        }
        // 34. The nodal results.
        loop.ITER_COUNT = 0;
        WRITE_LCN(st.global_step, st.step_time);
        SOLVER_CONTROL.timers[TIMER_RESULTS] += CLOCK() - started;
        // 35-37.
        if (!stored) STEP_STORE(2);
        // From here on the step is final: gap, control and contact states are saved with it, as
        // the start from which a later failed step is taken back.
        if (gaps) contact::GAP_STATE_IO(2, 0);
        if (mode == 1 || mode == 2) IDA_CONTROL_IO(2, 0);
        if (surface) contact::S2S_MC_PROCESS_4(2);
        // Only a positive option writes a record for each step; a negative one gets just the
        // record made before the step loop.
        if (ac().STIFF_SAVE_OPT > 0) RESTART_FILE(v.DIAG_ADDR, rhs, 2);
        if (SETUP_STATE.creep_rate_control) materials::CREEP_STEP_CONTROL(1);
        // 38-41. The next step.
        if (mode == 2) {
            if (cs.ARC_STOP == -1) break;
            if (automatic_stepping()) {
                if (st.RUN_STEP >= st.NSTEP) break;
                // The number of retries is reported before it is cleared for the next step.
                AUTOSTEP_REPORT(0, STEP_RESET.retries);
                STEP_RESET.retries = 0;
                retry = 0;
                resume = Resume::increment;
                continue;
            }
        } else if (automatic_stepping()) {
            // Written as a negated comparison, so a step time that is not a number ends the loop
            // too.
            if (!(st.step_time < static_cast<float>(STEP_LIMITS.end_time))) break;
            // The step-size choice needs the iteration count of this step, but ITER_COUNT was
            // cleared before the nodal results; the copy taken after the iterations is passed
            // instead.
            AUTOSTEP_NEXT(kept_iterations);
            STEP_RESET.retries = 0;
            retry = 0;
            resume = Resume::increment;
            continue;
        }
        STEP_LIMITS.step_end_time = st.step_time;
        if (cd && st.RUN_STEP == 1) TIME_INTEG_CONST(ac().dynamic_parameters[0], ac().dynamic_parameters[1]);
        // Fixed steps, and mode 2 without automatic stepping, end by count: the step numbered
        // NSTEP is the last one made.
        if (st.RUN_STEP >= st.NSTEP) break;
        resume = Resume::increment;
    }
    // 43. The geometry follows the converged displacements when the loads
    // follow it (the load-update option).
    if (ac().load_option > 0) UPDATE_NODE_COORDS();
}

} // namespace solver::driver
