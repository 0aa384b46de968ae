// The formation drivers around the element loop and the divergence test.
#include "solver/equations/assembly/formation.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_units.h"
#include "common/path_text.h"
#include "common/vector_kernels.h"
#include "common/worker_pool.h"
#include "common/zeroed_array.h"
#include "modeldb/master_control.h"
#include "solver/connectors/connector_services.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/central_difference.h"
#include "solver/driver/control_report.h"
#include "solver/driver/dampers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/load_store.h"
#include "solver/driver/load_vector.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_clock.h"
#include "solver/driver/step_update.h"
#include "solver/driver/run_end.h"
#include "solver/driver/solution_control.h"
#include "solver/driver/step_loop.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/shell/catalogue.h"
#include "solver/shell/message_boxes.h"

namespace solver::equations {
namespace {

bool sparse() { return driver::SOLVER_CONTROL.sparse == 1; }
bool iterative() { return driver::SOLVER_CONTROL.iterative != 0; }
bool surface_contact() { return contact::S2S_CONTROL.contact_present > 0; }
bool automatic() { return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0; }
bool central_difference() { return driver::STEP_STATE.INTEGRATION_SCHEME == 3; }
bool dynamic() { return driver::RUN_SIZES.ANALYSIS_KIND == 5; }
std::int32_t block_first(std::int32_t b) { return driver::BLOCK_TABLE.words[static_cast<std::size_t>(b)]; }

// The load record of the load-vector store: the internal-force vector of
// the last element pass (the out-of-balance load of the step start), which
// the factorisation's use of the right-hand side as scratch is undone from.
std::int32_t load_record() { return driver::lds_records().force(); }

// Zeros the sparse value arrays before an assembly, which adds into them and
// claims their free column slots. An array of a new size is taken fresh:
// its zeros come from the kernel at first touch, and nothing writes them
// here. One of the same size (a formation again) is cleared in place; the
// columns of rows the last sort left sorted and full (the same rows:
// diag_addr) are kept instead, marked unclaimed (see SparseStore). Returns
// whether fresh arrays were taken.
bool clear_sparse_values(std::span<const std::int32_t> diag_addr) {
    auto& sp = SPARSE_STORE;
    const auto neq = static_cast<std::size_t>(std::max(EQUATION_NUMBERS.NEQ, 0));
    const auto nnz = static_cast<std::size_t>(std::max<std::int64_t>(sp.SP_NNZ, 0));
    bool fresh = false;
    const auto zeroed = [&](auto& array, std::size_t count) {
        if (array.size() != count) {
            array.assign_zeroed(count);
            fresh = true;
        } else {
            array.fill_zero();
        }
    };
    zeroed(sp.SP_DIAG, neq);
    zeroed(sp.SP_VALUES, nnz);
    const bool kept = !sp.sorted_starts.empty() && sp.SP_INDEX.size() == nnz && SORTED_ROWS_KEPT() &&
                      diag_addr.size() > neq &&
                      std::equal(sp.sorted_starts.begin(), sp.sorted_starts.end(), diag_addr.begin(), diag_addr.begin() + static_cast<std::ptrdiff_t>(neq) + 1);
    sp.unclaimed = 0;
    if (kept) {
        for (std::int32_t& c : std::span<std::int32_t>(sp.SP_INDEX.data(), nnz)) {
            c = -c;
            sp.unclaimed += c != 0 ? 1 : 0;
        }
    } else {
        zeroed(sp.SP_INDEX, nnz);
    }
    sp.sorted_starts.clear();
    sp.rows_kept = sp.kept_whole = kept;
    SPARSE_ASSEMBLY_START();
    EQUATION_CONTROL.values_marked = 0;
    return fresh;
}

// Fresh sparse value arrays are zero-filled by the kernel page by page at
// their first touch, which would fall in the assembly. The assembly reads a
// slot before it writes it: a page first read maps the shared zero page, and
// the write that follows takes a second fault, whose flush of the old
// mapping interrupts every other processor the run's threads are on (on a
// virtual machine that costs far more than the fault). A helper has the
// pages supplied for writing meanwhile (the assembly may write them at the
// same time: a present page is left as it is). Only when the run may use
// more than one thread, and for arrays of a large block and more. The caller
// keeps the returned thread until the assembly is done; it joins when
// destroyed.
std::jthread prefault_sparse_values() {
    auto& sp = SPARSE_STORE;
    const std::size_t value_bytes = sp.SP_VALUES.size() * sizeof(double);
    const std::size_t index_bytes = sp.SP_INDEX.size() * sizeof(std::int32_t);
    if (value_bytes + index_bytes < common::LARGE_BLOCK_BYTES || common::worker_threads() < 2) return {};
    return std::jthread([values = sp.SP_VALUES.data(), value_bytes, index = sp.SP_INDEX.data(), index_bytes] {
        common::populate_pages(index, index_bytes);
        common::populate_pages(values, value_bytes);
    });
}

// The sparse damping copy (NEQ diagonal terms, then the off-diagonal ones in
// the slot order of SP_INDEX), read back from ".SDM" when it is not in memory.
std::span<const double> sparse_damping_copy() {
    auto& sp = SPARSE_STORE;
    auto& ec = EQUATION_CONTROL;
    if (ec.DAMP_COPY_MADE == 0) {
        sp.damp_copy.assign(static_cast<std::size_t>(std::max(EQUATION_NUMBERS.NEQ, 0)) + sp.SP_INDEX.size(), 0.0);
        VEC_READ3(sp.damp_copy, 1, static_cast<std::int64_t>(sp.damp_copy.size()));
        ec.DAMP_COPY_MADE = 1;
    }
    return sp.damp_copy;
}

// With one skyline block the damping matrix stays in the second half of the
// work array once it is formed; a restarted run, which does not form it
// again, reads it back from ".SDM" before its first use.
std::span<double> one_block_damping() {
    const std::span<double> work2 = WORK2();
    auto& ec = EQUATION_CONTROL;
    if (ec.DAMPING_HELD == 0) {
        VEC_READ3(work2, 1, driver::SOLVER_CONTROL.BLOCK_LEN);
        ec.DAMPING_HELD = 1;
    }
    return work2;
}

// A continued dynamic run goes on with the damping matrix the earlier run
// saved in ".SDM" when the file holds one of this run's storage: the sparse
// copy (NEQ + SP_NNZ terms) or the skyline blocks of this block layout.
// Another layout (another memory figure or solver) gets it formed again in
// the first step, with a note in the report.
bool saved_damping_fits() {
    std::error_code error;
    const auto path = common::find_any_case(common::ProblemFileName(".SDM"));
    const std::int64_t size = path ? static_cast<std::int64_t>(std::filesystem::file_size(*path, error)) : 0;
    const std::int64_t neq = EQUATION_NUMBERS.NEQ;
    const std::int64_t expected =
        sparse() ? 8 * (neq + SPARSE_STORE.SP_NNZ)
                 : 8 * std::max<std::int64_t>(driver::BLOCK_TABLE.count(), 1) * driver::SOLVER_CONTROL.BLOCK_LEN;
    if (!error && size == expected) return true;
    driver::report_line(" Note: " + common::ProblemFileName(".SDM") +
                        " does not hold the damping matrix of this run's stiffness storage; it is formed again.");
    return false;
}

// The damping matrix of the block pair i, i+1 from the stiffness assembled
// so far, saved on ".SDM". The stiffness itself stays as it is.
void save_damping(std::span<std::int32_t> diag_addr, std::int32_t i, std::int32_t nb) {
    auto& ec = EQUATION_CONTROL;
    const std::int64_t block_len = driver::SOLVER_CONTROL.BLOCK_LEN;
    const std::span<double> work1 = WORK1(), work2 = WORK2();
    if (sparse()) {
        auto& sp = SPARSE_STORE;
        const std::size_t neq = sp.SP_DIAG.size();
        sp.damp_copy.assign(neq + sp.SP_VALUES.size(), 0.0);
        driver::ASM_DAMPERS(sp.SP_VALUES, sp.damp_copy, diag_addr, 1, EQUATION_NUMBERS.NEQ, 1, EQUATION_NUMBERS.NEQ, 1);
        SDM_WRITE(sp.damp_copy, 1, static_cast<std::int64_t>(sp.damp_copy.size()));
        ec.DAMP_COPY_MADE = 1;
        return;
    }
    if (nb == 1) {
        // The damping block goes to the second half, the stiffness stays in the first.
        std::fill(work2.begin(), work2.end(), 0.0);
        driver::ASM_DAMPERS(work1, work2, diag_addr, ec.range_first1, ec.range_last2, ec.range_first1,
                            ec.range_last2, 1);
        SDM_WRITE(work2, 1, block_len);
        ec.DAMPING_HELD = 1;
        return;
    }
    // Several blocks: the pair is scaled in place, so the stiffness is kept on
    // ".STF" meanwhile and read back afterwards (the blocks that receive the
    // constraint elements and go to ".STF" hold the stiffness, not the
    // damping matrix).
    const bool second = i + 1 <= nb;
    STF_WRITE(work1, i, block_len);
    if (second) STF_WRITE(work2, i + 1, block_len);
    driver::ASM_DAMPERS(work1, work2, diag_addr, ec.range_first1, ec.range_last2, ec.range_first1, ec.range_last2, 0);
    SDM_WRITE(work1, i, block_len);
    if (second) SDM_WRITE(work2, i + 1, block_len);
    STF_READ(work1, i, block_len);
    if (second) STF_READ(work2, i + 1, block_len);
}

// Adds the forces of the saved damping matrix C: force(j) += e(j) C(j, j),
// and for every stored off-diagonal C(k, j): force(k) += e(j) C(k, j),
// force(j) += e(k) C(k, j).
void damping_forces(std::span<std::int32_t> diag_addr, std::span<double> force, std::span<double> second_half,
                    double c1) {
    auto& v = driver::VECTORS;
    const bool nonlinear = driver::STEP_STATE.NONLINEAR != 0;
    const std::int32_t neq = EQUATION_NUMBERS.NEQ;
    const auto e = [&](std::int64_t k) {
        const auto p = static_cast<std::size_t>(k - 1);
        return nonlinear ? -c1 * (v.DISP_CUR[p] - v.DISP_REF[p]) : -c1 * v.DISP_CUR[p];
    };
    const auto add = [&](std::int64_t k, double value) { force[static_cast<std::size_t>(k - 1)] += value; };
    if (sparse()) {
        const auto& sp = SPARSE_STORE;
        const std::span<const double> damp = sparse_damping_copy();
        for (std::int64_t j = 1; j <= neq; ++j) add(j, e(j) * damp[static_cast<std::size_t>(j - 1)]);
        for (std::int64_t r = 1; r <= neq; ++r)
            for (std::int64_t slot = diag_addr[static_cast<std::size_t>(r - 1)]; slot < diag_addr[static_cast<std::size_t>(r)]; ++slot) {
                const std::int32_t col = sp.SP_INDEX[static_cast<std::size_t>(slot - 1)];
                if (col <= 0) continue;
                const double cv = damp[static_cast<std::size_t>(neq) + static_cast<std::size_t>(slot - 1)];
                add(r, e(col) * cv);
                add(col, e(r) * cv);
            }
        return;
    }
    const std::int32_t nb = std::max(driver::BLOCK_TABLE.count(), 1);
    const std::int64_t block_len = driver::SOLVER_CONTROL.BLOCK_LEN;
    if (nb == 1) second_half = one_block_damping();
    for (std::int32_t b = 1; b <= nb; ++b) {
        // With one block the damping matrix is still in the second half.
        if (nb > 1) VEC_READ3(second_half, b, block_len);
        const std::int32_t first = nb == 1 ? 1 : block_first(b), last = nb == 1 ? neq : block_first(b + 1) - 1;
        const std::int64_t base = diag_addr[static_cast<std::size_t>(first - 1)];
        for (std::int64_t j = first; j <= last; ++j) {
            const std::int64_t a = diag_addr[static_cast<std::size_t>(j - 1)] - base;
            const std::int64_t h = diag_addr[static_cast<std::size_t>(j)] - diag_addr[static_cast<std::size_t>(j - 1)] - 1;
            const double ej = e(j);
            add(j, ej * second_half[static_cast<std::size_t>(a)]);
            for (std::int64_t m = 1; m <= h; ++m) {
                const double cv = second_half[static_cast<std::size_t>(a + m)];
                add(j - m, ej * cv);
                add(j, e(j - m) * cv);
            }
        }
    }
}

// The first and last equation of skyline block b of nb (one block: all
// free equations).
std::int32_t first_equation(std::int32_t b, std::int32_t nb) { return nb == 1 ? 1 : block_first(b); }
std::int32_t last_equation(std::int32_t b, std::int32_t nb) {
    return nb == 1 ? EQUATION_NUMBERS.NEQ : block_first(b + 1) - 1;
}

// The damping forces D w of the implicit schemes added to the load, block by
// block: with one skyline block the damping matrix is the second half of the
// work array; with several each block is read from ".SDM" into the second
// half (the stiffness blocks are on ".STF" then, the halves are free); with
// the sparse storage the damping copy (read back from ".SDM" when it is not
// in memory).
void damping_load(std::span<const std::int32_t> diag_addr, std::span<double> load) {
    if (sparse()) {
        const auto& sp = SPARSE_STORE;
        driver::DYN_EFFLOAD_SPARSE(sparse_damping_copy(), diag_addr, sp.SP_INDEX, load);
        return;
    }
    const std::int32_t nb = std::max(driver::BLOCK_TABLE.count(), 1);
    if (nb == 1) {
        driver::DYN_EFFLOAD(one_block_damping(), diag_addr, load, 1, EQUATION_NUMBERS.NEQ);
        return;
    }
    const std::int64_t block_len = driver::SOLVER_CONTROL.BLOCK_LEN;
    const std::span<double> buffer = WORK2();
    for (std::int32_t b = 1; b <= nb; ++b) {
        VEC_READ3(buffer, b, block_len);
        driver::DYN_EFFLOAD(buffer, diag_addr, load, first_equation(b, nb), last_equation(b, nb));
    }
}

// The effective stiffness of the implicit schemes: the kept damping matrix
// times c1 and the lumped mass times (c0 + RAYLEIGH_M c1) added to the
// stiffness. One skyline block: in the first half of the work array, the
// damping matrix in the second. Several: each stiffness block is read from
// ".STF" into the first half and its damping block from ".SDM" into the
// second, and the block is written back for the factorisation. The sparse
// storage: its diagonal and off-diagonal arrays with the damping copy.
void effective_stiffness(std::span<const std::int32_t> diag_addr, std::span<const float> mass) {
    if (sparse()) {
        auto& sp = SPARSE_STORE;
        const bool kept_damping = driver::LOAD_STEP_CTL.RAYLEIGH_FLAG == 2;
        driver::DYN_FORCE_SPARSE(sp.SP_DIAG, sp.SP_VALUES, kept_damping ? sparse_damping_copy() : std::span<const double>{},
                                 mass);
        return;
    }
    const std::int32_t nb = std::max(driver::BLOCK_TABLE.count(), 1);
    if (nb == 1) {
        const bool kept_damping = driver::LOAD_STEP_CTL.RAYLEIGH_FLAG == 2;
        driver::DYN_FORCE(WORK1(), kept_damping ? one_block_damping() : WORK2(), diag_addr, mass, 1, EQUATION_NUMBERS.NEQ);
        return;
    }
    const std::int64_t block_len = driver::SOLVER_CONTROL.BLOCK_LEN;
    const std::span<double> block = WORK1(), damping = WORK2();
    const bool kept_damping = driver::LOAD_STEP_CTL.RAYLEIGH_FLAG == 2;
    for (std::int32_t b = 1; b <= nb; ++b) {
        STF_READ(block, b, block_len);
        if (kept_damping) VEC_READ3(damping, b, block_len);
        driver::DYN_FORCE(block, damping, diag_addr, mass, first_equation(b, nb), last_equation(b, nb));
        STF_WRITE(block, b, block_len);
    }
}

// Reads the flagged mass, acceleration and velocity records and clears the
// flags.
void read_dynamic_records() {
    auto& v = driver::VECTORS;
    const auto& lc = driver::LOAD_COUNTS;
    const driver::LdsRecords records = driver::lds_records();
    if (LDS_READ_FLAGS.mass != 0) VEC_READ_M(v.MASS_DIAG, lc.VEC_LEN);
    if (LDS_READ_FLAGS.acceleration != 0 && v.VEL_ACC.size() >= 2 * static_cast<std::size_t>(v.M))
        driver::VEC_READ(v.VEL_ACC.data() + v.M, lc.VEC_LEN, records.acceleration());
    if (LDS_READ_FLAGS.velocity != 0) driver::VEC_READ(v.VEL_ACC.data(), lc.VEC_LEN, records.velocity());
    ZERO3();
}

// Steps 1 to 8 of the start-of-step formation.
void form_and_factorise() {
    auto& loop = ELEM_LOOP;
    auto& v = driver::VECTORS;
    auto& ec = EQUATION_CONTROL;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    if (loop.ITER_COUNT == 0) loop.DIAG_SCAN = 1;
    loop.MAX_DIAG = 0.0;
    if (surface_contact()) contact::S2S_MC_ITER_FLAG();
    FORM_BLOCKS(v.DIAG_ADDR, v.RHS_VEC);
    if (automatic() && driver::STEP_RESET.reason > 5) return;
    driver::FACE_REFERENCE_LOAD();
    const std::int32_t vec_len = driver::LOAD_COUNTS.VEC_LEN;
    if (dynamic()) {
        read_dynamic_records();
        if (driver::LOAD_STEP_CTL.RAYLEIGH_FLAG == 2) damping_load(v.DIAG_ADDR, v.RHS_VEC);
        if (loop.STIFF_KEEP == 0 && !central_difference()) effective_stiffness(v.DIAG_ADDR, v.MASS_DIAG);
    }
    if (driver::SETUP_STATE.constraint_total > 0) connectors::FLAG_GROUP_TYPE19();
    contact::GAP_DATA();
    if (driver::STEP_STATE.gap_count > 0) contact::SOFT_SPRINGS(WORK1(), v.DIAG_ADDR, v.RHS_VEC, 1, 0);
    if (surface_contact()) contact::LD_S2SMC_FORM();
    if (driver::LOAD_COUNTS.PRESC_DISP_COUNT > 0) driver::PRESCRIBED_FILTER(v.PRESC_VALUES, 0, 1);
    if (!central_difference()) driver::VEC_WRITE(v.RHS_VEC.data(), vec_len, load_record());
    if (ac.SOLUTION_CONTROL_MODE == 0) {
        const auto n = std::min(v.RHS_VEC.size(), v.RHS_SINGLE.size());
        for (std::size_t i = 0; i < n; ++i) v.RHS_SINGLE[i] = static_cast<float>(v.RHS_VEC[i]);
    }
    ec.IN_CORE_BLOCKS = 2;
    if (loop.STIFF_KEEP != 0 || central_difference()) return;
    if (!sparse()) std::fill(v.PIVOTS.begin(), v.PIVOTS.end(), 0.0);
    std::int32_t nonpositive = 0;
    double det_sign = 1.0;
    SKY_FACTOR(WORK1(), WORK2(), v.DIAG_ADDR, v.RHS_VEC, v.PIVOTS, EQUATION_NUMBERS.NEQ, nonpositive, det_sign);
    const std::int32_t reason = driver::STEP_RESET.reason;
    if (reason == 5 || reason == 7) return;
    ec.det_sign_value = det_sign;
    driver::VEC_READ(v.RHS_VEC.data(), vec_len, load_record());
}

// The words of a block buffer that a block of `block_len` words can reach.
std::size_t used_words(std::span<const double> half, std::int64_t block_len) {
    return std::min(half.size(), static_cast<std::size_t>(std::max<std::int64_t>(block_len, 0)));
}

} // namespace

void BLOCK_RANGE(std::int32_t i, std::int32_t nb) {
    auto& ec = EQUATION_CONTROL;
    const std::int32_t count = std::max(nb, 1);
    const std::int32_t j = i + 1 <= count ? i + 1 : i;
    ec.range_first1 = first_equation(i, count);
    ec.range_last1 = last_equation(i, count);
    ec.range_first2 = first_equation(j, count);
    ec.range_last2 = last_equation(j, count);
}

std::int64_t FORM_BLOCKS(std::span<std::int32_t> diag_addr, std::span<double> rhs) {
    auto& loop = ELEM_LOOP;
    auto& ec = EQUATION_CONTROL;
    const auto& st = driver::STEP_STATE;
    if (loop.STIFF_KEEP > 0 && st.NONLINEAR == 0) return 0;
    const std::int64_t started = driver::CLOCK();
    const auto elapsed = [&] {
        const std::int64_t t = driver::CLOCK() - started;
        driver::SOLVER_CONTROL.timers[driver::TIMER_STIFFNESS] += t;
        return t;
    };
    ++driver::STORAGE_SIZES.FORMATION_COUNT;
    if (loop.STIFF_KEEP == 0) {
        if (sparse() || iterative()) {
            shell::SCREEN_TEXT(1, 18, 11, shell::catalogue_text_utf8(10033));
            shell::SCREEN_TEXT(1, 19, 50, std::string(20, ' '));
        } else {
            shell::SCREEN_TEXT(1, 18, 11, shell::catalogue_text_utf8(10035));
        }
    }
    if (sparse()) driver::ALLOC_STIFF_ARRAYS(1);
    std::jthread prefault;  // joins when the formation ends, however it ends
    const std::int32_t neq = EQUATION_NUMBERS.NEQ;
    // The sparse storage is formed as one block.
    const std::int32_t nb = sparse() || iterative() ? 1 : std::max(driver::BLOCK_TABLE.count(), 1);
    const std::int64_t block_len = driver::SOLVER_CONTROL.BLOCK_LEN;
    const auto first_of = [&](std::int32_t b) { return nb == 1 ? 1 : block_first(b); };
    const auto last_of = [&](std::int32_t b) { return nb == 1 ? neq : block_first(b + 1) - 1; };
    const auto& ctl = driver::LOAD_STEP_CTL;
    for (std::int32_t i = 1; i <= nb; i += 2) {
        const std::int32_t j = i + 1 <= nb ? i + 1 : i;
        if (loop.STIFF_KEEP < 1) {
            if (sparse()) {
                if (clear_sparse_values(diag_addr)) prefault = prefault_sparse_values();
            } else if (!iterative()) {
                shell::SCREEN_NUMBER(1, 18, 65, i);
                // Only the words a block can use are cleared: the rest of
                // the work array is never read, and touching it would cost a
                // page fault per page of a work array sized to free memory.
                const auto w1 = WORK1().first(used_words(WORK1(), block_len));
                const auto w2 = WORK2().first(used_words(WORK2(), block_len));
                std::fill(w1.begin(), w1.end(), 0.0);
                if (nb > 1) std::fill(w2.begin(), w2.end(), 0.0);
            }
        }
        BLOCK_RANGE(i, nb);
        bool first_step = st.global_step == 1 || (st.RUN_STEP == 1 && driver::IDA_POSITIONS.kind == 0);
        if (!first_step && ctl.RAYLEIGH_FLAG == 2 && st.RUN_STEP == 1 && loop.ITER_COUNT == 0 && i == 1 &&
            modeldb::ANALYSIS_CONTROL.restart_mode == 1 && ec.DAMPING_REFORM == 0)
            ec.DAMPING_REFORM = saved_damping_fits() ? -1 : 1;
        if (st.RUN_STEP == 1 && ec.DAMPING_REFORM == 1) first_step = true;
        const std::int32_t code =
            ctl.RAYLEIGH_FLAG == 2 && (surface_contact() || (loop.ITER_COUNT == 0 && first_step)) ? 11 : 1;
        element_pass(code, diag_addr, rhs);
        if (sparse()) FREE_UNCLAIMED_COLUMNS();
        if (automatic() && driver::STEP_RESET.reason > 5) return elapsed();
        // A sparse formation that does not form the damping matrix claims the
        // slots of the dampers' couplings as the one that formed it did.
        if (sparse() && code != 11 && ctl.RAYLEIGH_FLAG == 2 && loop.STIFF_KEEP < 1)
            driver::DAMPER_SPARSE_SLOTS(diag_addr);
        if (loop.STIFF_KEEP <= 0) {
            if (central_difference()) {
                // The degrees of freedom the explicit scheme leaves without
                // stiffness, in both blocks of the pair.
                driver::PROFILE_ZERO_DOFS(WORK1(), diag_addr, ec.range_first1, ec.range_last1);
                if (j != i) driver::PROFILE_ZERO_DOFS(WORK2(), diag_addr, ec.range_first2, ec.range_last2);
            }
            if (code == 11) {
                save_damping(diag_addr, i, nb);
                element_pass(21, diag_addr, rhs);
                if (automatic() && driver::STEP_RESET.reason > 5) return elapsed();
            }
            if (nb > 1 && !sparse()) {
                STF_WRITE(WORK1(), i, block_len);
                if (i + 1 <= nb) STF_WRITE(WORK2(), i + 1, block_len);
            }
        }
        if (ec.stiffness_print_option == 1 && !sparse() && !iterative()) {
            driver::PRINT_BLOCK_TABLE(WORK1(), diag_addr, first_of(i), last_of(i), i);
            if (i + 1 <= nb) driver::PRINT_BLOCK_TABLE(WORK2(), diag_addr, first_of(i + 1), last_of(i + 1), i + 1);
        }
    }
    return elapsed();
}

void FORM_KSTEP() { form_and_factorise(); }

void FORM_FINT(std::span<std::int32_t> diag_addr, std::span<double> force, std::span<double> second_half) {
    auto& loop = ELEM_LOOP;
    auto& v = driver::VECTORS;
    const auto& st = driver::STEP_STATE;
    const auto& ctl = driver::LOAD_STEP_CTL;
    const std::int32_t vec_len = driver::LOAD_COUNTS.VEC_LEN;
    if (dynamic() && !central_difference()) {
        const double c1 = st.c[1];
        const double c = st.c[0] + ctl.RAYLEIGH_M * c1;
        const bool nonlinear = st.NONLINEAR != 0;
        const auto n = std::min({static_cast<std::size_t>(std::max(vec_len, 0)), force.size(), v.MASS_DIAG.size(),
                                 v.DISP_CUR.size(), v.DISP_REF.size()});
        for (std::size_t i = 0; i < n; ++i) {
            const double ref = static_cast<double>(static_cast<float>(v.DISP_REF[i]));
            force[i] -= v.MASS_DIAG[i] * c * (nonlinear ? v.DISP_CUR[i] - ref : v.DISP_CUR[i]);
        }
        if (ctl.RAYLEIGH_FLAG == 2 && !iterative() && !surface_contact()) damping_forces(diag_addr, force, second_half, c1);
    }
    if (loop.STIFF_KEEP == 0 && driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 0) {
        if (surface_contact()) contact::S2S_MC_PROCESS_1(4);
        contact::PROGRESS(1, 0, 1);
        if (iterative()) {
            PCG_STEP_SOLVE(force);
            return;
        }
        form_and_factorise();
        return;
    }
    ++driver::STORAGE_SIZES.FORMATION_COUNT;
    if (surface_contact()) contact::S2S_MC_ITER_FLAG();
    ELEM_PASS(diag_addr, force);
    if (!connectors::CNODE_TABLE.entries.empty()) driver::CNODE_FORCE_ADD(force);
    if (surface_contact()) {
        contact::S2S_MC_PROCESS_1(4);
        contact::LD_S2SMC_FORM();
    }
    if (automatic() && driver::STEP_RESET.reason >= 6) return;
    if (dynamic() && !iterative()) {
        read_dynamic_records();
        if (ctl.RAYLEIGH_FLAG == 2) damping_load(diag_addr, force);
    }
    if (!iterative()) contact::GAP_DATA();
}

bool DIVERGE_TEST(std::span<const double> vector, std::int32_t& counter, std::int32_t mode) {
    auto& scratch = driver::STEP_SCRATCH;
    auto& store = STIFF_STORE;
    bool diverged = false;
    if (mode != 2) {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(EQUATION_NUMBERS.NEQ, 0)), vector.size());
        double sum = 0.0;
        common::DSUMSQ(sum, vector.data(), static_cast<std::int32_t>(n));
        const double previous = std::exchange(scratch.CUR_NORM, sum);
        if (ELEM_LOOP.ITER_COUNT == 1) {
            scratch.FIRST_NORM = sum;
            return false;
        }
        // A norm far above the first one counts. Under fixed steps, where
        // the test ends the run, only when it has grown since the last
        // iteration: one that falls from iteration to iteration is on its
        // way back (a contact whose points close or open makes the
        // out-of-balance force jump by orders of magnitude, then settle).
        // Automatic stepping takes a smaller step at the first sign.
        if (sum > 1e6 * scratch.FIRST_NORM && (automatic() || sum > previous)) ++counter;
        // A norm that is not a number (an overflow on the way) diverges too.
        diverged = counter > 1 || !(sum <= 1e35);
    } else {
        if (store.K_NORM0 == 0.0) {
            store.K_NORM0 = store.K_NORM;
            return false;
        }
        if (store.K_NORM > 1e6 * store.K_NORM0) ++counter;
        diverged = counter > 1;
    }
    if (!diverged) return false;
    if (automatic()) {
        driver::STEP_RESET.reason = 4;
        return true;
    }
    if (mode != 2 && driver::ask_step_repeat("diverging")) return true;
    driver::PRINT_DIVERGENCE_HINTS();
    shell::MSG_BOX(mode == 2 ? 10044 : 10043, {}, 2);
    driver::RUN_END();
}

} // namespace solver::equations
