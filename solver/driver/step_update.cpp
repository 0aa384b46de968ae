// The step update and the prescribed values.
#include "solver/driver/step_update.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/file_units.h"
#include "modeldb/master_control.h"
#include "solver/connectors/connector_services.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/driver/load_store.h"
#include "solver/driver/run_files.h"
#include "solver/driver/step_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"

namespace solver::driver {
namespace {

auto& ac() { return modeldb::ANALYSIS_CONTROL; }

// Buckling preparation: the stiffness blocks formed in the update pass go
// to ".GEM" on the ".STF" slot.
void open_gem() {
    auto& slots = RUN_FILE_SLOTS;
    if (slots.stf > 0 && (run_file_blocks() > 1 || ac().STIFF_SAVE_OPT > 0)) {
        common::UNIT_CLOSE(slots.stf);
        slots.stf = 0;
    }
    std::int32_t unit = 0, status = 1;
    const bool first_run_step = STEP_STATE.RUN_STEP == 1;
    // Run step 1 at global step 1 is a fresh start, so an old ".GEM" is deleted. A restart, say
    // run step 1 at global step 5, opens the existing file and creates one only if it is missing.
    if (first_run_step && STEP_STATE.global_step == 1) common::FILE_DELETE(".GEM");
    if (first_run_step && !common::FILE_EXISTS(".GEM")) common::UNIT_CREATE(".GEM", 'B', unit, status);
    else common::UNIT_OPEN(".GEM", 'B', unit, status);
    if (status == 0) slots.stf = unit;
}

void close_gem() {
    auto& slots = RUN_FILE_SLOTS;
    if (slots.stf > 0) common::UNIT_CLOSE(slots.stf);
    slots.stf = 0;
    // Same condition as the close in open_gem. Opening is tried first to keep an existing ".STF";
    // if creating it fails too, the slot stays 0.
    if (run_file_blocks() > 1 || ac().STIFF_SAVE_OPT > 0) {
        std::int32_t unit = 0, status = 1;
        common::UNIT_OPEN(".STF", 'B', unit, status);
        if (status != 0) common::UNIT_CREATE(".STF", 'B', unit, status);
        if (status == 0) slots.stf = unit;
    }
}

} // namespace

// Alters the values in place. Once iterations have begun they become 0, so a prescribed motion is
// not imposed again; before that, scheme 3 splits them over the substeps, 0.6 with 3 substeps
// giving 0.2. A negative flag leaves them unchanged.
void PRESCRIBED_FILTER(std::span<float> values, std::int32_t, std::int32_t flag) {
    if (flag < 0) return;
    const std::int32_t iter = equations::ELEM_LOOP.ITER_COUNT;
    const bool cd = STEP_STATE.INTEGRATION_SCHEME == 3;
    const float substeps = static_cast<float>(std::max(SOLVER_CONTROL.substeps[0], 1));
    const auto count = std::min(values.size(), static_cast<std::size_t>(std::max(LOAD_COUNTS.PRESC_COUNT, 0)));
    for (std::size_t k = 0; k < count; ++k) {
        float& v = values[k];
        // Values above 9.9e7 pass through unchanged, also during iterations, so this test must
        // stay ahead of the zeroing.
        if (v > 9.9e7f) continue;
        if (iter >= 1) v = 0;
        else if (cd) v /= substeps;
    }
}

// Sets out to 0 only if the element's nonzero equations are all free and absent from the table,
// otherwise to -1. The search runs under update code 1 alone; other codes give -1 at once.
void ELEM_TOUCHES_CNODE(std::span<const std::int32_t> equations, std::int32_t count, std::int32_t& out) {
    if (ELEM_UPDATE_CTL.STIFF_UPDATE_CODE != 1) {
        out = -1;
        return;
    }
    out = 0;
    const std::int32_t neq = LOAD_COUNTS.NEQ;
    const auto& table = connectors::CNODE_TABLE.entries;
    const auto n = std::min(equations.size(), static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t eq = equations[i];
        if (eq == 0) continue;
        if (eq > neq) {
            out = -1;
            return;
        }
        for (const auto& entry : table)
            if (std::find(entry.dofs.begin(), entry.dofs.end(), eq) != entry.dofs.end()) {
                out = -1;
                return;
            }
    }
}

// Sums the forces of each table entry by direction and subtracts each sum from one equation. In
// the 10 slots of 6 directions, a positive flag marks a force to sum, a negative one names the
// receiving equation: forces 3 and 4 with a flag of -7 take 7 off vector[6].
void CNODE_FORCE_ADD(std::span<double> vector) {
    auto& table = connectors::CNODE_TABLE.entries;
    std::vector<std::array<double, 6>> work(table.size(), std::array<double, 6>{});
    for (std::size_t e = 0; e < table.size(); ++e)
        for (int slot = 0; slot < 10; ++slot)
            for (int d = 0; d < 6; ++d) {
                const auto k = static_cast<std::size_t>(6 * slot + d);
                if (table[e].dofs[k] > 0) work[e][static_cast<std::size_t>(d)] += table[e].forces[k];
            }
    // Cleared once summed, so that a second call does not apply the same forces again.
    for (auto& entry : table) entry.forces.fill(0.0);
    for (std::size_t e = 0; e < table.size(); ++e)
        for (int d = 0; d < 6; ++d) {
            const double force = work[e][static_cast<std::size_t>(d)];
            if (!(std::fabs(force) > static_cast<double>(0.01f))) continue;
            for (int slot = 0; slot < 10; ++slot) {
                const std::int32_t flag = table[e].dofs[static_cast<std::size_t>(6 * slot + d)];
                if (flag >= 0) continue;
                const auto eq = static_cast<std::size_t>(-flag);
                if (eq >= 1 && eq <= vector.size()) vector[eq - 1] -= force;
                // The first negative flag ends the search, even if its equation lies outside the
                // vector, so a sum is not applied twice.
                break;
            }
        }
}

// The solution arrives in rhs, which then serves as the load vector of one more element pass and
// is restored at the end; the reactions and the step-update record must be taken from it before
// that.
void STEP_UPDATE(std::span<std::int32_t>, std::span<double> rhs, std::span<double>, std::int32_t& r) {
    auto& v = VECTORS;
    auto& loop = equations::ELEM_LOOP;
    auto& ctl = ELEM_UPDATE_CTL;
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0)), rhs.size());
    const bool linear = STEP_STATE.NONLINEAR == 0;
    const std::int32_t scheme = STEP_STATE.INTEGRATION_SCHEME;
    const auto& c = STEP_STATE.c;
    const double dt = STEP_STATE.dt;
    const std::size_t m = v.VEL_ACC.size() / 2;
    // 1.
    const std::vector<double> copy(rhs.begin(), rhs.begin() + static_cast<std::ptrdiff_t>(n));
    // 2. A step without equilibrium iterations: the displacements at its end.
    if (ac().SOLUTION_CONTROL_MODE == 0 && r > 0 && scheme != 3) {
        for (std::size_t i = 0; i < n; ++i) {
            if (scheme == 1) {
                const double vel = i < m ? v.VEL_ACC[i] : 0.0, acc = i < m ? v.VEL_ACC[m + i] : 0.0;
                // A linear solve gives the total displacement, so x becomes the increment: 1.5
                // over a DISP_REF of 1.2 gives 0.3. A nonlinear solve gives the increment
                // directly.
                const double x = linear ? rhs[i] - v.DISP_REF[i] : rhs[i];
                v.DISP_CUR[i] = v.DISP_REF[i] + dt * vel + c[10] * (c[6] * x + c[7] * vel + c[8] * acc + 2 * acc);
            } else {
                v.DISP_CUR[i] = linear ? rhs[i] : v.DISP_REF[i] + rhs[i];
            }
        }
    }
    // 3.
    if (!linear && r != 0) {
        // DISP_DIR is the step's increment in a nonlinear run but the total displacement in a
        // linear one. A nonlinear call with r = 0 leaves it as it was.
        for (std::size_t i = 0; i < n; ++i) v.DISP_DIR[i] = v.DISP_CUR[i] - v.DISP_REF[i];
    } else if (linear) {
        std::copy_n(v.DISP_CUR.begin(), n, v.DISP_DIR.begin());
    }
    // 4. The update code of the pass.
    ++loop.ITER_COUNT;
    loop.STIFF_KEEP = 1;
    ctl.STIFF_UPDATE_CODE = 1;
    if (r != 0 && contact::S2S_CONTROL.step_update_count > 0) ctl.STIFF_UPDATE_CODE = 2;
    if (ac().load_option == 1 && LOAD_COUNTS.PRESC_COUNT == 0) ctl.STIFF_UPDATE_CODE = 2;
    const bool coupled = contact::S2S_CONTROL.bonded_sets > 0 || contact::S2S_CONTROL.contact_present > 0 ||
                         connectors::CONNECTOR_COUNTS.connector_table;
    // Code 2 wins over 3, because coupling changes only a code that is still 1. Buckling
    // preparation then forces 2 whatever was chosen here.
    if (ctl.STIFF_UPDATE_CODE == 1 && coupled) ctl.STIFF_UPDATE_CODE = 3;
    // 5. Buckling preparation.
    const bool buckling = std::abs(ac().STIFF_SAVE_OPT) == 2;
    if (buckling) {
        open_gem();
        ctl.STIFF_UPDATE_CODE = 2;
        loop.STIFF_KEEP = -1;
    }
    // 6. The load of the pass.
    const std::int32_t mode_word = contact::S2S_CONTROL.step_update_mode;
    if (mode_word == 0) {
        std::fill(rhs.begin(), rhs.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
    } else {
        if (SOLVER_CONTROL.iterative != 0 && RUN_SIZES.ANALYSIS_KIND == 5 && LOAD_STEP_CTL.RAYLEIGH_K != 0)
            loop.STIFF_KEEP = 0;
        VEC_READ(rhs.data(), LOAD_COUNTS.VEC_LEN, lds_records().step_load());
    }
    // 7.
    EQUATION_CALLS.FORM_FINT(rhs);
    // 8.
    if (STEP_RESET.reason < 6) {
        if (STEP_STATE.gap_count > 0 && mode_word == 1) contact::GAP_FORCES_TO_LOAD(rhs, 1.0);
        if (LOAD_COUNTS.PRESC_DISP_COUNT > 0 && ac().load_option == 1)
            VEC_WRITE(rhs.data(), LOAD_COUNTS.VEC_LEN, lds_records().step_update());
        if (mode_word == 1) {
            const auto neq = static_cast<std::size_t>(std::max(LOAD_COUNTS.NEQ, 0));
            std::fill(v.PRESC_VALUES.begin(), v.PRESC_VALUES.end(), 0.0f);
            for (std::size_t k = 0; k < v.PRESC_VALUES.size() && neq + k < n; ++k) {
                // The reaction is the negated entry: -250 is stored as 250. With NEQ = 100, k = 2
                // takes rhs[102], equation 103, which PRINT_REACTIONS reads back from the same
                // index.
                const double reaction = rhs[neq + k];
                if (std::fabs(reaction) >= 1e-30) v.PRESC_VALUES[k] = static_cast<float>(-reaction);
            }
        }
    }
    // The increment goes back to the caller unchanged, also after an element
    // raised a reset reason in the pass.
    std::copy(copy.begin(), copy.end(), rhs.begin());
    // 9.
    ctl.STIFF_UPDATE_CODE = 0;
    // Takes back the count raised for this pass, so that PRINT_DISP does not report the pass as an
    // equilibrium iteration.
    --loop.ITER_COUNT;
    if (buckling) close_gem();
    loop.STIFF_KEEP = 1;
}

} // namespace solver::driver
