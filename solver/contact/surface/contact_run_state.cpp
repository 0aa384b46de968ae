/*
 * Answers the contact code's questions about the run by reading the driver, equation, model
 * control and contact records at each call. Nothing is cached, so an answer changes as soon as the
 * record behind it does, and callers must ask after the counters are advanced. The solution
 * vectors are handed out as views, not copies.
 */
#include "solver/contact/surface/contact_run_state.h"

#include <algorithm>

#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/driver/autostep.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/load_vector.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"

namespace solver::contact {

S2sRunState S2S_RUN_STATE;
static const common::RecordReset reset_s2s_run_state{[] { S2S_RUN_STATE.reset(); }};

namespace run {

std::int32_t global_step() { return driver::STEP_STATE.global_step; }
std::int32_t run_step() { return driver::STEP_STATE.RUN_STEP; }
std::int32_t iteration() { return equations::ELEM_LOOP.ITER_COUNT; }
// Differs from line_search_evaluation() only in needing STIFF_KEEP 0 instead of 1, so the two
// never hold together.
bool stiffness_formed() {
    return equations::ELEM_LOOP.STIFF_KEEP == 0 && driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 0;
}
bool line_search_evaluation() {
    return modeldb::ANALYSIS_CONTROL.line_search == 1 && equations::ELEM_LOOP.STIFF_KEEP == 1 &&
           driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 0;
}
bool line_searches() { return modeldb::ANALYSIS_CONTROL.line_search == 1; }
bool force_driven() { return !dynamic() && !line_searches() && !motion_driven(); }
bool motion_driven() { return driver::prescribed_curves(); }
bool line_search_trial() {
    return modeldb::ANALYSIS_CONTROL.line_search == 1 && equations::ELEM_LOOP.LS_TRIAL_FLAG == 1;
}
std::int32_t update_code() { return driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE; }
bool restarted() { return modeldb::ANALYSIS_CONTROL.restart_mode == 1; }
bool repeated_step() { return S2S_COMMON.MC_STEP_RESET == 1; }
bool iterative_solver() { return driver::SOLVER_CONTROL.iterative != 0; }
bool automatic_stepping() { return driver::automatic_stepping(); }
bool dynamic() { return driver::RUN_SIZES.ANALYSIS_KIND == 5; }
bool other_nonlinearity() { return driver::STEP_STATE.plastic_groups > 0; }
// Returned by reference: an assignment through it changes the analysis control record itself.
double& vsoft() { return modeldb::ANALYSIS_CONTROL.soft_spring_stiffness; }
bool rotational_dofs() { return S2S_COMMON.S2S_NDOF == 6; }
std::int32_t neq() { return equations::EQUATION_NUMBERS.NEQ; }

namespace {
// The length is the smaller of VEC_LEN and the vector's size, a negative VEC_LEN counting as 0:
// VEC_LEN 120 on 100 stored terms gives 100. Reallocating the vector leaves the view dangling.
std::span<const double> vector_view(const std::vector<double>& v) {
    const auto n = static_cast<std::size_t>(std::max(driver::LOAD_COUNTS.VEC_LEN, 0));
    return {v.data(), std::min(n, v.size())};
}
}  // namespace

std::span<const double> total_displacements() { return vector_view(driver::VECTORS.DISP_CUR); }
std::span<const double> converged_displacements() { return vector_view(driver::VECTORS.DISP_REF); }
// Writable, unlike the displacement views: what is added here lands directly in RHS_VEC.
std::span<double> load_vector() {
    auto& v = driver::VECTORS.RHS_VEC;
    const auto n = static_cast<std::size_t>(std::max(driver::LOAD_COUNTS.VEC_LEN, 0));
    return {v.data(), std::min(n, v.size())};
}
std::int32_t equation(std::int32_t node, int dof) { return equations::EQUATION_NUMBERS.eq(node, dof); }

}  // namespace run

// While this holds, CONTACT_EBE_FORM returns early and CONTACT_EBE_S2S_RHS sets each entity's
// starting state and penalty, then forms with mode 0.
bool first_formation_of_run() {
    return run::global_step() == 1 && S2S_COMMON.KCON == 0 && run::iteration() == 0;
}

} // namespace solver::contact
