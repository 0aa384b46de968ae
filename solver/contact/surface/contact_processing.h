#pragma once
// The routines of the surface-contact processing of a run: gap, pressure and
// force updates, the status after iterations, the penalty factors, the saved
// contact state, the output and the processing between steps. The driver's
// entry points are in surface_services.h; these are the routines they call,
// declared here so that tests can drive them one at a time.
#include <cstdint>
#include <span>

namespace solver::contact {

// ---- Gaps, pressures and forces ----
// Gap and slip of every contact point from the current displacements; with
// ICUR_GEO = 1 the current geometry becomes the reference.
void LD_S2SMC_UPDATE();
// Pressures (augmented multipliers), open/closed states, tangential tractions
// and the counts NMC_CUR, NMC_PRV, RCLOSE, RCHANGE. Without `gaps_move` the
// gaps and slips are those the multipliers were last augmented with (the
// formation at the start of a step, before any iteration has moved a node):
// the pressures and tractions are then the multipliers themselves, which
// already hold those gaps and slips (counting them again would double the
// penalty's share of the contact forces).
void LD_S2SMC_AUG_MULT(bool gaps_move = true, bool search_trial = false);
// Contact forces of all pairs into the load vector r (by equation number).
void LD_S2SMC_FORCE(std::span<double> r);
// The friction force that frictional point j of entity b's `pair` slides
// with in this iteration, its trial traction of magnitude `trial` given;
// negative while it sticks: its friction limit (mu times its normal
// multiplier, times the surface's MC_LIMIT_SCALE; in a dynamic run mu times
// its pressure) for a point the last friction augmentation found sliding
// whose trial reaches that limit (with line searches whatever its trial),
// and for one it found sticking whose trial traction has passed the limit in
// an iteration of a step's first pass (`release` marks it so): the first
// pass would otherwise hold the bodies against the whole of the step's pull.
// A point whose slide turned in the pass sticks (MC_PASS_HELD).
double iteration_slide_force(std::int32_t b, std::int64_t pair, std::int32_t j, double trial, bool release);
// Clears the marks of points released in the pass (above).
void clear_pass_releases();
// Clears the pass's counts of points opening and closing and its two-sided holds.
void clear_pass_contact_flips();
// Whether point j of entity b was released in the pass (it then slides at
// mu times its normal multiplier until the augmentation decides).
bool pass_released(std::int32_t b, std::int32_t j);
// Whether point j of entity b is held in the pass (its slide turned: it
// sticks with its trial traction until the augmentation decides).
bool pass_held(std::int32_t b, std::int32_t j);
// The size of the trial traction point j of entity b was released with (0
// for a point not released).
double release_trial_size(std::int32_t b, std::int32_t j);

// ---- Status after iterations ----
// Ends the run with its message when the iteration's displacements have
// run off (by more than ten times the model's extent): a part of the model
// is then held by the soft springs alone, its contact open or sliding at
// its friction limit under more load than the friction carries.
void stop_when_soft_springs_alone_hold();
void LD_S2SMC_CHK_EQUI();
void S2S_MC_CHK_CONSTRN();
void COPY_CONTACT_STATE();
void S2S_MC_AUG_FRICTION();
// The tolerances the pass checks its constraint measures against: TOL_R and
// TOL_T, relaxed for the rest of a step whose friction passes do not settle.
double pass_tol_r();
double pass_tol_t();
// |t| - mu p; `size` receives |t|.
double MC_SLIP_FUNCTION(const double* t, double mu, double p, double& size);

// ---- Penalty factors ----
void S2S_MC_EPSN(std::int32_t ITURN);
void LD_S2SMC_EPSN();
void SCALE_EPSN(std::int32_t mode);

// ---- Saved contact state ----
void S2S_MC_SAVE_CONTROL();
void S2S_MC_SAVE_STATE();
void S2S_MC_REBUILD();
void S2S_MC_RESTORE_SIZES();
void INIT_CONTACT_SETS(std::int32_t mode);

// ---- Rebuild of the pairing ----
// Rebuilds every pair on the current geometry, keeping the history of the
// pairs found again.
void LD_S2SMC_ELEMENT();
// The rebuild of the driver's formation phase: the rebuild, then the sparse
// storage set up again for the new couplings.
void rebuild_pairing();
// Contact normals of every contact node from its candidate target faces.
void LD_S2SMC_PROJECT();
// The stiffness structure set up again for the couplings of the pairing in
// the pair arrays (after the saved state was taken back).
void rebuild_stiffness_structure();

// ---- Between steps ----
void UP_SIZE_KCOL();

// ---- Pseudo-elements of the iterative solver ----
// Initial open/closed state of the points of entity b (sub-item sub) and
// its base penalty pair, for the first formation on the iterative path.
void S2S_MC_ENTITY_STATE(std::int32_t b, std::int32_t sub);
void S2S_MC_ENTITY_EPSN(std::int32_t b);
// Releases the pseudo-element store.
void release_pseudo_element_store();

// ---- Output ----
void PRINT_CONTACT_FORCES(std::int32_t mode);

} // namespace solver::contact
