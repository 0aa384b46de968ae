// Contact processing between steps: at the start of a step the augmentation
// state is reset and a repeated (or restarted) step takes the saved contact
// state back; after a converged step the soft springs relax, the penalty
// stages are decided from the step's first constraint check, and the state
// is saved for a repetition of the next step.
#include <algorithm>

#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/contact_walk.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"

namespace solver::contact {

namespace {

S2sCommon& mc() { return S2S_COMMON; }

constexpr double f32(float v) { return static_cast<double>(v); }

double time_fraction() {
    const double end = driver::STEP_LIMITS.end_time;
    return end != 0.0 ? static_cast<double>(driver::STEP_STATE.step_time) / end : 0.0;
}

void start_of_step() {
    auto& c = mc();
    S2S_RUN_STATE.step_open = 1;
    c.KCON = 0;
    c.ICUR_GEO = 0;
    if (run::global_step() == 1) {
        c.KCON_RMC2 = 1000;
        c.iepsn_reduce2mc = 0;
        c.DSP_FROZEN = 0;
        c.S2S_RESET = 0;
        return;
    }
    if (run::repeated_step() || (run::restarted() && run::run_step() == 1)) {
        S2S_MC_REBUILD();
        rebuild_stiffness_structure();
    }
    // In a dynamic run the normal pressures of a step come from its own
    // gaps alone: a multiplier carried over from the last step would go on
    // pushing, with the whole force of the last contact, while the bodies
    // part, and the work it did then would be energy the impact never had.
    // (A static step starts from the last step's multipliers, which only
    // shortens its augmentation.)
    if (run::dynamic()) c.MC_LAMBDA.fill(0.0);
}

// The stage limit of the between-step penalty reduction.
std::int32_t stage_limit() {
    const auto& c = mc();
    std::int32_t k = c.FACTOR_MC == 10.0 ? 3 : c.FACTOR_MC == 1.0 ? 2 : 4;
    if (run::other_nonlinearity() && c.R_FIRST < f32(1e-4f)) k = 4;
    if (c.MC_SHELL_FLAG != 0) k = 0;
    return k;
}

void reduce_between_steps() {
    auto& c = mc();
    if (c.IEPSN_RMC >= stage_limit()) return;
    SCALE_EPSN(0);
    ++c.IEPSN_RMC;
    driver::trace("**** IEPSN_RMC (2) ", c.IEPSN_RMC);
    if (c.IEPSN_RMC >= stage_limit() - 1) {
        c.TOL_R = std::max(f32(0.005f), c.TOL_R);
        c.TOL_T = std::max(f32(0.05f), c.TOL_T);
    }
}

// Stages 1, 2 and -1: the normal penalties decided from the step's first
// constraint check. A dynamic run keeps its normal penalties: a closed point
// stores half its penalty times its gap squared, and a penalty changed
// between two steps while points stay closed would change that energy out of
// nothing (a tenfold raise as a rebound begins throws the bodies apart with
// ten times the energy of the impact).
void normal_penalty_stages() {
    auto& c = mc();
    auto& rs = S2S_RUN_STATE;
    // Stage 1.
    if (c.STRN > 0.1 && c.IEPSN_RMC < 2) {
        const double lim = run::other_nonlinearity() ? 1e-5 : 1e-6;
        if (c.R_FIRST > 0.0 && c.R_FIRST < lim) {
            SCALE_EPSN(0);
            ++c.IEPSN_RMC;
            driver::trace("**** IEPSN_RMC (1) ", c.IEPSN_RMC);
        }
    }
    // Stage 2.
    if (c.IJUMPMC_2 > 0 && run::global_step() > 1 && c.R_FIRST < f32(1e-4f)) {
        reduce_between_steps();
        if (c.IJUMPMC_2 > 1) reduce_between_steps();
    }
    // Stage -1.
    if (c.R_FIRST > f32(0.0005f) && rs.RU == 0.0 && (c.FACTOR_MC == 1.0 || c.IEPSN_RMC > 0)) {
        SCALE_EPSN(1);
        if (c.IEPSN_RMC >= 1) --c.IEPSN_RMC;
        else c.FACTOR_MC = 10.0;
        driver::trace("**** IEPSN_RMC (-1) FACTOR_MC ", c.IEPSN_RMC, c.FACTOR_MC);
        c.ITER_RMC = 100;
    }
}

void after_converged_step() {
    auto& c = mc();
    auto& rs = S2S_RUN_STATE;
    rs.step_open = 0;
    rs.step_repeated = 0;
    // 1. Soft springs.
    if (c.ISOFT_NEW == 1 && (c.R_FIRST >= 1e-6 || time_fraction() >= 0.05)) {
        run::vsoft() /= 10.0;
        if (run::vsoft() < c.VSOFT_SAVED || time_fraction() >= 0.05) {
            c.ISOFT_NEW = 0;
            run::vsoft() = c.VSOFT_SAVED;
        }
    }
    // 2.
    if (!run::dynamic()) normal_penalty_stages();
    // 3. Tangential restore.
    if (c.has_friction() && c.iepsn_reduce2mc > 0) {
        --c.iepsn_reduce2mc;
        SCALE_EPSN(3);
        if (c.iepsn_reduce2mc > 0) {
            --c.iepsn_reduce2mc;
            SCALE_EPSN(3);
        }
        c.KCON_RMC2 = 1000;
        driver::trace("S2S_MC_PROCESS_4: iepsn_reduce2mc (0) = ", c.iepsn_reduce2mc);
    }
    // The slip a sticking point keeps into the next step (contact_walk.h:
    // what the step's augmentation left unresolved); a sliding or open
    // point starts afresh.
    if (c.has_friction() && c.MC_SLIP_CARRY.records() >= c.MC_SLIP.records()) {
        EntityWalk walk;
        EntityRef e;
        while (walk.next(e)) {
            if (!e.frictional) continue;
            for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m)
                for (std::int32_t j = 1; j <= e.n_p; ++j) {
                    const bool stuck = c.MC_STATE(j, m) == 1 && c.MC_SLIP_STATE(j, m) == 0;
                    for (std::int32_t i = 3 * (j - 1) + 1; i <= 3 * j; ++i) c.MC_SLIP_CARRY(i, m) = stuck ? c.MC_SLIP(i, m) : 0.0;
                }
        }
    }
    // 4. Friction state of the next step: open points start slipping,
    // closed ones as they ended this step. A point that slid goes on
    // sliding until the step's augmentations find it sticking: made to
    // stick at the step's start it would hold the bodies against the
    // whole slide of the step through the first pass, which shears them
    // far past anything they carry and loses the contact. The state saved
    // next is the one the next step starts from: a repeated step and a
    // restart take it as it is.
    if (c.has_friction()) {
        c.MC_NODE_NORMAL0 = c.MC_NODE_NORMAL;
        c.MC_CAND_NORMAL0 = c.MC_CAND_NORMAL;
        const auto n = std::min(c.MC_SLIP_STATE.v.size(), c.MC_STATE.v.size());
        for (std::size_t i = 0; i < n; ++i)
            if (c.MC_STATE.v[i] != 1) c.MC_SLIP_STATE.v[i] = 1;
    }
    // 5.
    S2S_MC_SAVE_STATE();
}

}  // namespace

void S2S_MC_PROCESS_4(std::int32_t mode) {
    if (mode == 2) after_converged_step();
    else start_of_step();
}

} // namespace solver::contact
