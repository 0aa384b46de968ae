// The surface-contact driver: the phases that the step loop, the
// force-controlled iterations and the formations call, and the contact share
// of every formation.
#include <algorithm>

#include "common/run_stop.h"
#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/contact_assembly.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/contact_walk.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/equation_numbers.h"

namespace solver::contact {

namespace {

S2sCommon& mc() { return S2S_COMMON; }

// Phase 0: start of the step loop.
void start_of_step_loop() {
    auto& c = mc();
    auto& rs = S2S_RUN_STATE;
    c.ISOFT_NEW = 0;
    rs.ISOFT_NEW_KEPT = 0;
    c.VSOFT_SAVED = 0.0;
    rs.VSOFT_KEPT = 0.0;
    c.ITER_RMC = c.has_friction() ? 16 : 8;
    c.TOL_GEO = 0.01;
    c.TOL_LOSING = 0.1;
    c.TOL_R = 0.001;
    c.KCON_MAX = 25;
    c.IEPSN_RMC = 0;
    c.KCON_RMC2 = 1000;
    c.iepsn_reduce2mc = 0;
    c.DSP_FROZEN = 0;
    c.S2S_RESET = 0;
    c.MC_STEP_RESET = 0;
    c.KCON = 0;
    c.ICUR_GEO = 0;
    c.EPSN_BACKUP.allocate(c.NMC_ENTITY, 2);
    c.MC_NODE_SAVE.allocate(c.NMC_NODE, 3);
    c.MC_CAND_SAVE.allocate(c.NMC_NODE, MC_CAND_NORMAL_WORDS);
    c.MC_NODE_CAND_SAVE.allocate(c.NMC_NODE, MC_NODE_CAND_WORDS);
    c.MC_PAIR_START_SAVE.allocate(c.NMC_ENTITY + 1, 1);
    S2S_MC_SAVE_CONTROL();
    const std::int64_t pairs = c.MC_LEN[MC_LEN_GAP - 1] / 6;
    c.MC_SRC_DISP0.allocate(pairs, 18);
    c.MC_TGT_DISP0.allocate(pairs, 18);
    if (c.has_friction()) {
        c.MC_NODE_NORMAL0 = c.MC_NODE_NORMAL;
        c.MC_CAND_NORMAL0 = c.MC_CAND_NORMAL;
    }
}

// Phase 1: the penalties of the first step of a run that is not a restart.
void initial_penalties() {
    if (run::global_step() != 1 || run::restarted()) return;
    INIT_CONTACT_SETS(1);
    S2S_MC_EPSN(1);
    PRINT_CONTACT_FORCES(1);
}

// Phase 2: start of a force-controlled step.
void start_of_iterations() {
    auto& c = mc();
    c.RAT2_FIRST = 1.0e8;
    c.RCHANGE_FIRST = 1.0e8;
    c.KCON_STEP_FORMATION = c.KCON;
    c.KCON = 1;
    c.LIMIT_PASSED = 0;
    c.HELD_EXCESS = 0.0;
    c.TOL_RELAXED_STEP = 0;
    c.NGEO = 0;
    c.IJUMPMC_2 = 0;
    c.MC_STEP_RESET = 0;
    c.RAT2_FIRST_MAX = 0.0;
    c.R_FIRST = 0.0;
    clear_pass_releases();
}

// Phase 3: start of a contact pass.
void start_of_pass() {
    auto& c = mc();
    c.KSRH = 1;
    c.IEPSN_RMC_PENDING = 0;
    c.PASS_FIRST_ITER = 1;
    clear_pass_contact_flips();
    if (run::global_step() == 1 && c.KCON == 1 && driver::STEP_RESET.retries == 0) {
        const double dsp_max = largest_node_displacement();
        driver::trace("S2S_MC_PROCESS_1: DSP_MAX = ", dsp_max);
        if (c.CHAR_LNTH > 0.0 && dsp_max / c.CHAR_LNTH > 100.0) {
            // Bodies not yet in contact move far: stiffen the soft springs
            // that hold them until the steps that follow relax them. The
            // step's first solution moved them on the springs as they were:
            // its free displacements are cut back to a tenth of the model's
            // size at most (the same motion, shorter), from where the
            // iterations go on with the stiffer springs, so that the
            // elements do not meet the run-off (a body of several solids,
            // its springs unequal from node to node, would be turned inside
            // out there).
            c.VSOFT_SAVED = run::vsoft();
            run::vsoft() *= 1.0e6;
            c.ISOFT_NEW = 1;
            const double cut = 0.1 * c.CHAR_LNTH / dsp_max;
            auto& v = driver::VECTORS;
            const auto free = std::min({static_cast<std::size_t>(std::max(run::neq(), 0)), v.DISP_CUR.size(), v.DISP_REF.size()});
            for (std::size_t i = 0; i < free; ++i) v.DISP_CUR[i] = v.DISP_REF[i] + (v.DISP_CUR[i] - v.DISP_REF[i]) * cut;
        }
    }
    driver::trace("S2S_MC_PROCESS_1: ISOFT_NEW,VSOFT = ", c.ISOFT_NEW, run::vsoft());
    c.DSP_LAST = largest_node_displacement();
}

// Phase 4: a formation inside the iterations.
void formation() {
    auto& c = mc();
    const std::int32_t keqt = run::iteration();
    c.JUMP_SEEN = 0;
    if (keqt > c.PASS_FIRST_ITER) c.ICUR_GEO = 0;
    if (keqt == 1) {
        if (c.KCON == 1) c.ICUR_GEO = 0;
        driver::trace("S2S_MC_PROCESS_1: KSTEP KSTOP TIME = ", run::run_step(), driver::STEP_RESET.retries,
                      driver::STEP_STATE.step_time);
    }
    driver::trace("S2S_MC_PROCESS_1: KCON KSRH  KEQT = ", c.KCON, c.KSRH, keqt);
    driver::trace("S2S_MC_PROCESS_1: ICUR_GEO IKEEP ISTIFF_MODIFY STRN", c.ICUR_GEO, c.IKEEP, c.ISTIFF_MODIFY, c.STRN);
    // Before the elements meet displacements that ran off.
    if (keqt >= 1) stop_when_soft_springs_alone_hold();
    // A line search's trial weighs the contact on the iteration's pairing.
    if (c.ICUR_GEO == 1 && !run::line_search_trial()) rebuild_pairing();
}

// Contact element matrices into the stiffness (0: base penalties, 1: current).
void assemble(std::int32_t penalty_switch) {
    S2S_MC_ASSEMBLE(equations::EQUATION_NUMBERS.ID_ARRAY, run::load_vector(), penalty_switch);
}

}  // namespace

void S2S_MC_PROCESS_1(std::int32_t phase) {
    switch (phase) {
    case 1: initial_penalties(); break;
    case 2: start_of_iterations(); break;
    case 3: start_of_pass(); break;
    case 4: formation(); break;
    default: start_of_step_loop(); break;
    }
}

void LD_S2SMC_FORM() {
    if (first_formation_of_run()) {
        INIT_CONTACT_SETS(0);
        S2S_MC_EPSN(0);
        assemble(0);
        return;
    }
    const bool formed = run::stiffness_formed();
    // A line search's trial residuals (the stiffness kept) take the contact
    // at the trial's gaps and slips too: with the contact forces of the last
    // formation the search would weigh the trial against the elements alone.
    if (formed || run::line_search_evaluation()) {
        const bool iterating = run::iteration() > 0;
        if (S2S_COMMON.MC_STEP_RESET == 0 && iterating) LD_S2SMC_UPDATE();
        // The formation at the start of a step: the multipliers of a static
        // step hold its gaps already; a dynamic step starts from none.
        LD_S2SMC_AUG_MULT(iterating || run::dynamic(), run::line_search_trial());
    }
    LD_S2SMC_FORCE(run::load_vector());
    if (formed) assemble(1);
}

void S2S_MC_ITER_FLAG() {
    auto& c = mc();
    if (first_formation_of_run()) {
        c.IKEEP = 1;
        c.STRN = 0.0;
        c.ISTIFF_MODIFY = 0;
    } else if (c.ISTIFF_MODIFY == 1) {
        c.IKEEP = 3;
    }
}

void s2s_mark_step_reset() { S2S_COMMON.MC_STEP_RESET = 1; }

// A tall block pulled by its top and sliding on a strip of its front edge
// is nearly free to rock about its top (its sliding points take no
// stiffness along their slides): its iterations may swing, diverge or run
// off where the same step, made again with stiffness along the slides from
// its first iteration, settles. The forces are the same either way, so is
// the state a step ends in. Twice at most a step; from the second step on,
// when the state of the last converged step is kept.
//
// A long friction pass divides the whole penalties by ten for the rest of
// the run (LD_S2SMC_CHK_EQUI), and on a tenth of its penalty a coarsely
// meshed tall block rocks onto its front edge in steps it slides through
// upright on the whole penalty; the stiffness along the slides does not
// right it, and both repetitions fail. Where the step starts with its
// penalties so divided, a third repetition gives them back (the division
// may come again in its passes) and makes the step as first made.
namespace {
bool penalties_divided_at_step_start() { return S2S_RUN_STATE.IEPSN_RMC_KEPT > 0; }
}  // namespace

bool s2s_step_repeat_offered() {
    const std::int32_t repetitions = kStiffStepRepetitions + (penalties_divided_at_step_start() ? 1 : 0);
    return S2S_CONTROL.contact_present > 0 && mc().has_friction() && run::motion_driven() && !run::dynamic() &&
           !run::iterative_solver() && run::global_step() > 1 && S2S_RUN_STATE.step_repeated < repetitions;
}

bool s2s_repeat_step() {
    auto& rs = S2S_RUN_STATE;
    ++rs.step_repeated;
    s2s_mark_step_reset();
    if (rs.step_repeated <= kStiffStepRepetitions || !penalties_divided_at_step_start()) return false;
    // The step's start is taken back with the penalties whole.
    driver::trace("**** IEPSN_RMC (repetition) ", rs.IEPSN_RMC_KEPT);
    rs.IEPSN_RMC_KEPT = 0;
    return true;
}

void s2s_first_solution_again(bool begin) {
    auto& c = mc();
    if (begin) {
        c.KCON = c.KCON_STEP_FORMATION;
        return;
    }
    // The run's first formation set the points up from their gaps; the
    // initial penalties then left them open for the first iteration.
    if (first_formation_of_run() && !run::restarted()) INIT_CONTACT_SETS(1);
    c.KCON = 1;
}

} // namespace solver::contact
