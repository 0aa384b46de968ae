#pragma once
// The step-processing state of surface contact that only the contact run
// routines (driver, status, state saving, output) keep, and the views of the
// analysis driver's step state that they read.
//
// The arrays and control scalars shared with the set-up and the element
// formulations live in S2S_COMMON (surface_data.h); this record holds the
// measures of the last constraint check, the set-up closed count, the file
// units of the contact state (".GC2") and contact forces (".GCF"), and the
// progress-bar targets of the step.
#include <cstdint>
#include <span>
#include <vector>

namespace solver::contact {

// Repetitions of a failed step made with stiffness along the slides.
constexpr std::int32_t kStiffStepRepetitions = 2;

struct S2sRunState {
    // Constraint measures of the last check (dimensionless ratios).
    double R = 0.0, RU = 0.0, RT = 0.0, RSTCHANGE = 0.0;
    std::int32_t NMC0 = 0;          // points closed at set-up
    std::int32_t FRIC_CHANGED = 0;  // 1 once a friction augmentation changed a stick/slip state
    std::int32_t NSTICK_REF = 0;    // reference sticking count
    // Saved copies of the scalars kept with the contact state of the last converged step.
    double VSOFT_KEPT = 0.0;
    std::int32_t IEPSN_RMC_KEPT = 0, ISTIFF_MODIFY_KEPT = 0, DSP_FROZEN_KEPT = 0, ISOFT_NEW_KEPT = 0;
    std::int32_t iepsn_reduce2mc_KEPT = 0, KCON_RMC2_KEPT = 1000;
    // Shell offsets of the pairs at the last save (not part of ".GC2").
    std::vector<double> shell_offsets_kept;
    // The contact-force file ".GCF" (the ".GC2" unit is the contact-element
    // set-up's, CONTACT_SETUP.gc2_unit).
    int gcf_unit = 0;
    std::int32_t gcf_words = 16;     // words per record
    std::int32_t gcf_next = 0;       // byte position of the next step block
    std::int32_t gcf_steps = 0;      // steps written
    std::int32_t step_open = 0;      // 1 between the start and the end of a step
    // Times the present step was made again after failing: the first
    // kStiffStepRepetitions with stiffness along the slides, a further one
    // (offered only on divided penalties) on the whole penalties, as first made.
    std::int32_t step_repeated = 0;
    // Progress bar of the step: current and previous target (0..1000), the
    // iteration band [L, U] and the contact band [C1, C2].
    std::int32_t progress_target = 0, progress_previous = 0;
    double band_low = 200.0, band_high = 1000.0, contact_low = 500.0, contact_high = 750.0;
    void reset() { *this = S2sRunState{}; }
};
extern S2sRunState S2S_RUN_STATE;

// Views of the step state of the analysis driver.
namespace run {
std::int32_t global_step();    // step counter plus the restart offset
std::int32_t run_step();       // KSTEP: step within this run
std::int32_t iteration();      // KEQT: iteration of the current pass (0 before the first)
bool stiffness_formed();       // the stiffness is formed anew and no update pass is pending
bool line_search_evaluation();  // a residual of the line search, the stiffness kept
bool line_search_trial();       // a trial of the line search (not its accepted evaluation)
bool line_searches();           // the run searches along its corrections
// A static run without line searches nor motions prescribed along curves:
// loads alone drive it, and its iterations alone find the slides.
bool force_driven();
bool motion_driven();          // motions prescribed along curves move the model
std::int32_t update_code();    // stiffness-update code of the element pass
bool restarted();              // the run restarts from a saved step
bool repeated_step();          // the step repeats a step that was cut back
bool iterative_solver();
bool automatic_stepping();
bool dynamic();
bool other_nonlinearity();     // plastic, Mooney-Rivlin or Ogden groups
bool rotational_dofs();
double& vsoft();                // the soft-spring stiffness of the analysis control
std::int32_t neq();
std::span<const double> total_displacements();       // U
std::span<const double> converged_displacements();   // U0
std::span<double> load_vector();                     // R
std::int32_t equation(std::int32_t node, int dof);   // 0 when none
}  // namespace run

// The first formation of the run: global step 1, KCON 0 and iteration 0.
bool first_formation_of_run();

} // namespace solver::contact
