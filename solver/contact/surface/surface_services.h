#pragma once
// Services of the surface-to-surface bonding and contact code that the
// driver calls, and the control words it reads. The bodies live in the
// files of their area in this folder (contact set-up, bonded surfaces,
// contact processing of a run).
#include <cstdint>
#include <span>

namespace solver::contact {

struct S2sControl {
    std::int32_t contact_present = 0;   // > 0 when surface-to-surface contact is in the model
    std::int32_t contact_sets = 0;      // surface contact sets (S2S_MC_SETS)
    std::int32_t automatic_contact = 0; // automatic-contact flag (CHK_AUTO_CONTACT)
    std::int32_t bonded_sets = 0;       // bonded-set flag (S2S_MT_DETECT)
    std::int32_t bond_count = 0;        // bond constraints
    std::int32_t contact_count = 0;     // contact constraints
    std::int32_t two_pass = 0;          // two-pass flag
    std::int32_t rerun = 0;             // rerun flag
    std::int32_t two_pass_mode = 0;     // contact mode of the two-pass run
    std::int32_t step_update_mode = 0;  // step-update mode word
    std::int32_t step_update_count = 0;
    std::int32_t run_option = 0;        // read by the J-integral path check and the reform interval
    void reset() { *this = S2sControl{}; }
};
extern S2sControl S2S_CONTROL;

void S2S_MT_DETECT();     // bonded-set flag from ".SL1"/".SL2" conditions of kind 17
void CHK_AUTO_CONTACT();  // automatic-contact flag from conditions of kind 27
void S2S_MC_SETS();       // reads the contact-set table
void S2S_MC_INFO();       // contact set-up (source/target face pairs)
void CHARACTER_LENGTH();  // centroid, bounding box, characteristic length
void GET_EMAX();          // smallest and largest elastic modulus
void CHK_SOFT();          // soft-spring stiffness check
void S2S_MC_ELEMENT();    // builds the contact elements (first pass: counts and stops)
void S2S_MT_INFO();       // bonded set-up
void S2S_MT_ELEMENT();    // builds the bond elements
void AUTOCONTACT_INFO();  // automatic-contact set-up
void S2S_MT_ASSEMBLE();   // bond constraints into the stiffness (mass pass)
void PRINT_CONTACT_FORCES();
void FREE_CONTACT_ARRAYS();
void S2S_MT_FREE();
void AUTOCONTACT_FREE();
void S2S_MC_ITER_FLAG();                   // marks the start of a formation pass
void LD_S2SMC_FORM();                      // contact terms of a formation or internal-force pass
void S2S_MC_PROCESS_1(std::int32_t phase); // the surface-contact driver
void PROGRESS(std::int32_t mode, std::int32_t second = 1);  // progress marks of the step
// Contact status after the convergence test (code 1), after converged
// iterations (2) and after the step increment (3): 2 when the contact state
// is accepted, another value when it changed.
std::int32_t S2S_MC_PROCESS_3(std::int32_t code);
void S2S_MC_PROCESS_4(std::int32_t phase);  // processing between steps
// The contact module's convergence flag (1: converged), read by the
// convergence test.
std::int32_t s2s_converged_flag();
// True when some surface contact set of the model has friction.
bool s2s_friction();
// What the growth of the next automatic step reads of the contact state:
// the status-changed flag (1 once the status check cut a step back for
// contact that closed or opened suddenly; cleared in the first step) and
// the number of contact points closed at the last status update.
std::int32_t s2s_status_changed();
std::int32_t s2s_closed_points();

// ---- Contact pseudo-elements of the iterative solver's element-by-element path ----

// Pseudo-element counters of the two contact kinds.
struct ContactEbeCounts {
    std::int32_t bonding = 0;  // surface-bonding pseudo-elements
    std::int32_t contact = 0;  // surface-to-surface contact pseudo-elements
    void reset() { *this = ContactEbeCounts{}; }
};
extern ContactEbeCounts CONTACT_EBE_COUNTS;

// The contact pseudo-elements handed to the iterative solver one at a time
// (contact_pseudo_elements.cpp), and the bond pseudo-elements likewise.
void CONTACT_EBE_ALLOC();
void CONTACT_EBE_GROW();
void CONTACT_EBE_FORM(std::span<double> vector);
void CONTACT_EBE_GET(std::int32_t& element, std::int32_t& order, std::int32_t* dofs, double* packed, double* vector);
void CONTACT_EBE_NTS_ELEM(std::int32_t element, std::int32_t& kind, std::int32_t& dofs_per_node, std::int32_t ignored,
                          std::int32_t& node_count, std::int32_t* nodes);
void CONTACT_EBE_S2S_ELEM(std::int32_t element, std::int32_t& kind, std::int32_t& dofs_per_node, std::int32_t ignored,
                          std::int32_t& node_count, std::int32_t* nodes);
void CONTACT_EBE_NTS_ON();
void CONTACT_EBE_S2S_ON();
void CONTACT_EBE_NTS_RHS();
void CONTACT_EBE_S2S_RHS(std::int32_t type, std::span<double> vector);
void CONTACT_EBE_RESET_NTS();
void CONTACT_EBE_RESET_S2S();
// The most nodes a contact or bond pseudo-element lists (room for the node
// list the *_ELEM routines fill).
std::int32_t CONTACT_EBE_NODE_ROOM();

// ---- Contact set-up: model measures and soft springs ----

// Largest translational displacement norm over the nodes; `ids` holds six
// equation numbers per node (a negative number counts by its value; 0 and
// numbers beyond `equations` give no component).
double MAX_NODE_DISP(std::span<const double> u, std::span<const std::int32_t> ids, std::int32_t equations);
// Adds the soft-spring stiffness (ANALYSIS_CONTROL.soft_spring_stiffness) to
// the n diagonal terms of a packed upper triangle stored row by row.
void ADD_SOFT_SPRINGS(std::span<double> packed, std::int32_t n);

} // namespace solver::contact

// ---- Contact processing of a run (driver, status, output, between steps) ----
namespace solver::contact {

// Contact-force output: 1 creates ".GCF", 2 writes a converged step, 3
// closes the contact files at the end of the run.
void PRINT_CONTACT_FORCES(std::int32_t mode);
// The progress bar of the step: mode 0 start of a step (indicator 0: the
// step has no equilibrium iterations to show), 2 end of a step, 1 after a
// formation (sub-mode 1) or before the contact search (2) and the
// augmentation (3).
void PROGRESS(std::int32_t mode, std::int32_t indicator, std::int32_t sub_mode);
// Marks a step that is cut back: the contact state of the last converged
// step is taken back at the start of its repetition.
void s2s_mark_step_reset();
// Surface contact with friction in a static run that prescribed motions
// drive, from the second step on: true while the step has been made again
// fewer than twice, or three times where the step starts with the
// contact's penalties divided. A step whose iterations failed (iteration
// or augmentation limit, divergence, a run-off, a failed pivot, an element
// turned inside out) may then be made again from its start with its
// sliding points keeping a share of stiffness along their slides from its
// first iteration (s2s_repeat_step); with automatic stepping, at the same
// increment before the increment is cut.
bool s2s_step_repeat_offered();
// Marks the step's repetition: the contact state of the last converged step
// is taken back at its start, and its sliding points keep that share (a
// fifth of their stiffness across their slides in the first repetition, a
// half in the second). A third repetition gives the divided penalties back
// instead and makes the step as first made: it returns true then.
bool s2s_repeat_step();
// Surface contact with friction, after a static step's first solution (the
// displacements DISP_CUR, before any element has met them): when it pulls a
// sticking point far past its friction limit (mu times the normal
// multiplier, or the solution's own pressure where the contact closes),
// marks every point it pulls past its limit (sticking, or sliding in another
// direction) to slide through the step's first pass along the solution's
// trial traction, and answers true: the first solution, which held them
// against the whole of the step's slide, is then to be made again from the
// start of the step with them sliding. Never in dynamic runs, nor with
// friction in static runs that loads alone drive (run::force_driven).
bool s2s_first_solution_slides();
// Brackets (true before, false after) the formation that makes a step's
// first solution again, so that the contact forms as it did at the start
// of the step.
void s2s_first_solution_again(bool begin);

// ---- Bonded surfaces ----

// The bonds' internal forces K_e u_e, subtracted from `force` like the
// element forces (nonlinear runs, and the update pass after a converged
// step): called at the end of every stiffness-phase element pass.
void S2S_MT_FORCES(std::span<double> force);

} // namespace solver::contact
