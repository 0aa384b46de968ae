// Line search and the BFGS iterations.
#include "solver/driver/line_search.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/binary_files.h"
#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/le_bytes.h"
#include "modeldb/master_control.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/autostep.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/driver/inertia_loads.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/load_store.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/solution_control.h"
#include "solver/driver/step_loop.h"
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

using common::FortranFormat;

auto& ac() { return modeldb::ANALYSIS_CONTROL; }
std::size_t vec_len() { return static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0)); }
bool surface_contact() { return contact::S2S_CONTROL.contact_present > 0; }
bool autostep_reason() { return automatic_stepping() && STEP_RESET.reason != 0 && STEP_RESET.reason != 2; }
// The line-search tolerance STOL, (7/35) widened.
double stol() { return static_cast<double>(ac().floats_7_35_55[0]); }

// The BFGS pairs of the step in ".BFG" and the skip counter of the update.
std::int32_t skip_counter = 0;

std::filesystem::path bfg_path() { return common::ProblemFileName(".BFG"); }

struct BfgsPair {
    std::vector<float> v, d;
    double w = 0;
};

void write_pair(const BfgsPair& p, bool rewind) {
    common::ByteWriter out;
    for (const float x : p.v) out.f32(x);
    for (const float x : p.d) out.f32(x);
    out.f64(p.w);
    try {
        common::SequentialFile file(bfg_path(), rewind ? common::SequentialFile::Mode::write
                                                       : common::SequentialFile::Mode::append);
        file.write_record(out.data());
    } catch (const common::FileError& e) {
        setup_error({std::string("Error: ") + e.what()}, e.what());
    }
}

// Record j (from 1) of ".BFG": rewind, skip j - 1 records.
BfgsPair read_pair(std::int32_t j, std::size_t n) {
    BfgsPair p;
    std::vector<std::uint8_t> data;
    bool ok = false;
    try {
        common::SequentialFile file(bfg_path(), common::SequentialFile::Mode::read);
        for (std::int32_t k = 1; k <= j; ++k) ok = file.read_record(data);
    } catch (const common::FileError&) {
        ok = false;
    }
    if (!ok || data.size() != 8 * n + 8) {
        const std::string text = bfg_path().string() + ": record " + std::to_string(j) + " of the BFGS update is missing";
        setup_error({"Error: " + text}, text);
    }
    p.v.resize(n);
    p.d.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        p.v[i] = common::get_f32(&data[4 * i]);
        p.d[i] = common::get_f32(&data[4 * (n + i)]);
    }
    p.w = common::get_f64(&data[8 * n]);
    return p;
}

// The divergence stop of the BFGS iterations.
void bfgs_divergence() {
    if (!automatic_stepping()) {
        PRINT_DIVERGENCE_HINTS();
        shell::MSG_BOX(10106, {}, 2);
        RUN_END();
    }
    STEP_RESET.reason = 4;
    equations::ELEM_LOOP.LS_TRIAL_FLAG = 0;
}

// Steps 1 to 8 of the line search with the trial flag, G0 and the search
// itself. Returns false when the caller is to return (a reason is set).
bool search(std::span<double> rhs, double& G0, double& G, double& s) {
    auto& loop = equations::ELEM_LOOP;
    auto& v = VECTORS;
    const bool option = ac().line_search == 1;
    const bool bfgs = ac().ITERATION_METHOD == 3;
    const std::size_t n = std::min(vec_len(), rhs.size());
    // 1.
    s = 1.0;
    loop.LS_TRIAL_FLAG = option && loop.ITER_COUNT > 1 ? 1 : 0;
    if (bfgs) G0 = VEC_DOT_SD(std::span<const float>(v.RHS_SINGLE.data(), n), std::span<const double>(v.DISP_DIR.data(), n));
    // 2.
    double G1 = 0;
    LS_TRIAL_WORK(rhs, 1.0, G1, G0);
    G = G1;
    if (autostep_reason()) return false;
    if (!option || loop.ITER_COUNT <= 1) return true;
    // 3.
    const double tol = stol();
    if (std::fabs(G0) <= 1e-8 || std::fabs(G1) <= tol * std::fabs(G0)) {
        loop.LS_TRIAL_FLAG = 0;
        LS_TRIAL_WORK(rhs, 1.0, G, G0);
        return !autostep_reason();
    }
    // With surface contact the search stays within the full step: past it
    // the contact points cross between closed and open on a direction made
    // for their present state (searching on to 3.5 times the step lifted a
    // pulled block off all its points). Where the work keeps its sign up to
    // the full step, the full step is taken; with friction, always. Along a
    // correction the points there also start and stop sliding, and the work
    // has no smooth root: the search's steps (0.02 to 0.99 of the
    // correction, pass after pass) left part of every correction undone,
    // and the passes, which end only on a full step, did not settle (blocks
    // pulled across another stopped at the iteration limit in 56 of 144 runs
    // with line searches, where the same runs without them stopped in 11 of
    // 156). The full step is then evaluated again for the state it stores,
    // as everywhere the search accepts it: the trial before it also weighs
    // the contact, and dropping it ended fewer of those runs.
    if (surface_contact() && (G1 * G0 > 0 || contact::s2s_friction())) {
        loop.LS_TRIAL_FLAG = 0;
        LS_TRIAL_WORK(rhs, 1.0, G, G0);
        return !autostep_reason();
    }
    // 4.
    if (ac().ITERATION_METHOD == 2) loop.STIFF_KEEP = 1;
    // 5. Bracketing.
    double sp = 0, Gp = G0, sc = G1 > G0 ? -1.0 : 1.0, Gc = G1;
    bool accepted = false;
    for (;;) {
        if (std::fabs(Gc) <= tol * std::fabs(G0)) {
            accepted = true;
            break;
        }
        if (Gc * Gp < 0 || std::fabs(sc) >= 128) break;
        sp = sc;
        Gp = Gc;
        sc = 2 * sc;
        LS_TRIAL_WORK(rhs, sc, Gc, G0);
        if (autostep_reason()) return false;
    }
    // 6. Interpolation.
    std::int32_t i = 0;
    if (!accepted) {
        while (i < 10) {
            if (std::fabs(Gc) <= tol * std::fabs(G0) &&
                (std::fabs(sp - sc) <= 0.5 * tol * std::fabs(sc + sp) || Gc * Gp >= 0))
                break;
            ++i;
            const double sn = sc + (sp - sc) * Gc / (Gc - Gp);
            double Gn = 0;
            LS_TRIAL_WORK(rhs, sn, Gn, G0);
            if (autostep_reason()) return false;
            if (std::fabs(Gn) > std::fabs(Gc) && i > 1) break;  // keep the previous point
            if (Gn * Gc < 0) {
                sp = sc;
                Gp = Gc;
            } else {
                Gp /= 2;
            }
            sc = sn;
            Gc = Gn;
        }
    }
    s = sc;
    G = Gc;
    if (!accepted) {
        // 7. The accepted evaluation stores the element state.
        loop.LS_TRIAL_FLAG = 0;
        LS_TRIAL_WORK(rhs, s, G, G0);
        if (ac().convergence_word != 0)
            report(FortranFormat("(///10X,A,F6.2/10X,A/10X,A,I5/10X,A,E14.8/10X,A,E14.8//)"),
                   "Step length                      = ", s, "Number of out-of-balance load ",
                   "calculations in the search direction =", i, "Work value at the start of direction =", G0,
                   "Incremental work at the end of search direction =", G);
    }
    // 8.
    if (autostep_reason()) return false;
    if (ac().ITERATION_METHOD == 2) loop.STIFF_KEEP = 0;
    loop.LS_TRIAL_FLAG = 0;
    return true;
}

} // namespace

void VEC_COPY_DS(std::span<float> y, std::span<const double> b) {
    for (std::size_t i = 0; i < y.size() && i < b.size(); ++i) y[i] = static_cast<float>(b[i]);
}

double VEC_DOT_SD(std::span<const float> a, std::span<const double> b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) s += static_cast<double>(a[i]) * b[i];
    return s;
}

void VEC_AXPY_DS(std::span<double> y, double x, std::span<const float> a) {
    for (std::size_t i = 0; i < y.size() && i < a.size(); ++i) y[i] += x * static_cast<double>(a[i]);
}

void LS_TRIAL_WORK(std::span<double> rhs, double s, double& G, double& G0) {
    auto& v = VECTORS;
    auto& loop = equations::ELEM_LOOP;
    const std::size_t n = std::min(vec_len(), rhs.size());
    const bool gaps = STEP_STATE.gap_count > 0;
    const std::int32_t residual = lds_records().force();
    // 1. The trial state along the scaled direction.
    for (std::size_t i = 0; i < n; ++i) v.DISP_DIR[i] *= s;
    if (gaps) {
        // With gap elements the scaled direction is taken as the load K s d
        // it stands for, less the present gap forces, and solved again with
        // the gap iteration, so that the trial respects the gaps. The
        // predictor of the step has been through the gap iteration already.
        if (!(loop.ITER_COUNT <= 1 && s == 1.0)) {
            std::vector<double> x(v.DISP_DIR.begin(), v.DISP_DIR.begin() + static_cast<std::ptrdiff_t>(n));
            x.resize(rhs.size(), 0.0);
            EQUATION_CALLS.STIFF_TIMES_VEC(x, rhs);
            contact::GAP_DATA();
            contact::GAP_FORCES_TO_LOAD(rhs, -1.0);
            VEC_WRITE(rhs.data(), LOAD_COUNTS.VEC_LEN, residual);
            equations::STIFF_STORE.K_NORM = EQUATION_CALLS.SKY_SOLVE(loop.ITER_COUNT, rhs);
            contact::GAP_ITER(v.DIAG_ADDR, rhs, v.PIVOTS);
            if (automatic_stepping() && STEP_RESET.reason == 8) return;
            if (s == 1.0) G0 = VEC_DOT_SD(std::span<const float>(v.RHS_SINGLE.data(), n), rhs.first(n));
        } else {
            std::copy_n(v.DISP_DIR.begin(), n, rhs.begin());
        }
        std::copy_n(rhs.begin(), n, v.DISP_DIR.begin());
    }
    for (std::size_t i = 0; i < n; ++i) v.DISP_CUR[i] = v.DISP_LS[i] + v.DISP_DIR[i];
    // 2.
    if (s == 1.0) std::copy_n(v.DISP_DIR.begin(), n, v.DIR_SAVE.begin());
    // 3.
    VEC_READ(rhs.data(), LOAD_COUNTS.VEC_LEN, lds_records().step_load());
    EQUATION_CALLS.FORM_FINT(rhs);
    if ((automatic_stepping() && STEP_RESET.reason > 5) || step_repeat_asked()) return;
    // 4.
    if (LOAD_COUNTS.PRESC_DISP_COUNT > LOAD_COUNTS.PRESC_BASE_COUNT && loop.ITER_COUNT == 1 && s == 1.0)
        PRESCRIBED_FILTER(v.PRESC_VALUES, 0, 0);
    // 5. With gap elements the out-of-balance load of the trial is solved
    // with the gap iteration; an accepted trial moves the running total by
    // that response. The work is measured with the gap forces in the load.
    if (gaps) {
        VEC_WRITE(rhs.data(), LOAD_COUNTS.VEC_LEN, residual);
        equations::STIFF_STORE.K_NORM = EQUATION_CALLS.SKY_SOLVE(loop.ITER_COUNT, rhs);
        contact::GAP_ITER(v.DIAG_ADDR, rhs, v.PIVOTS);
        if (automatic_stepping() && STEP_RESET.reason == 8) return;
        if (loop.LS_TRIAL_FLAG == 0)
            for (std::size_t i = 0; i < n; ++i) v.DISP_LS[i] = v.DISP_CUR[i] + rhs[i];
        VEC_READ(rhs.data(), LOAD_COUNTS.VEC_LEN, residual);
        contact::GAP_FORCES_TO_LOAD(rhs, 1.0);
    }
    // 6, 7.
    ++CONTROL_STATE.OOB_COUNT;
    if (s != 1.0) std::copy_n(v.DIR_SAVE.begin(), n, v.DISP_DIR.begin());
    G = 0;
    for (std::size_t i = 0; i < n; ++i) G += v.DISP_DIR[i] * rhs[i];
    // 8.
    if (automatic_stepping() && gaps && loop.ITER_COUNT > 1 && std::fabs(G0) < std::fabs(G / 10)) STEP_RESET.reason = 4;
}

void ITER_LINE_SEARCH2(std::span<std::int32_t>, std::span<double> rhs, std::span<double>, double& G0, double& G,
                       double& s) {
    search(rhs, G0, G, s);
}

void BFGS_UPDATE(std::span<double> rhs, std::int32_t& m, double& s, double& G0, double& G) {
    auto& v = VECTORS;
    const std::size_t n = std::min(vec_len(), rhs.size());
    // 1.
    const double dg = s * (G0 - G);
    const double dkd = s * s * G0;
    if (equations::ELEM_LOOP.ITER_COUNT == 1) skip_counter = 0;
    // 2.
    if (dg > 0 && dkd > 0) {
        const double c = 1 + s * std::sqrt(dg / dkd);
        const double w = s / dg;
        BfgsPair pair;
        pair.v.resize(n);
        pair.d.resize(n);
        pair.w = w;
        double d2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            pair.v[i] = static_cast<float>(rhs[i] - c * v.RHS_SINGLE[i]);
            pair.d[i] = static_cast<float>(v.DISP_DIR[i]);
            d2 += v.DISP_DIR[i] * v.DISP_DIR[i];
            v.DISP_DIR[i] = rhs[i];
            v.RHS_SINGLE[i] = static_cast<float>(rhs[i]);
        }
        double a = 0;
        for (const float x : pair.v) a += static_cast<double>(x) * x;
        const double b = d2 * w * w;
        const double e = 4 + 4 * w * (c * G0 - G);
        const double condition = e != 0 ? std::pow(std::sqrt(a * b) + std::sqrt(std::fabs(a * b + e)), 2) / std::fabs(e) : 0;
        if (condition >= 1e8) {
            STEP_RESET.reason = 4;
            return;
        }
        if (skip_counter > 0) {
            skip_counter = 0;
        } else {
            write_pair(pair, m == 0);
            ++m;
        }
    } else {
        ++skip_counter;
        report(FortranFormat("(//A/A,E14.8,5X,A,E14.8/)"), " Update is not done because the values of ", "DELTAGAMMA =",
               dg, "DELTAKDELTA =", dkd);
        for (std::size_t i = 0; i < n; ++i) {
            v.DISP_DIR[i] = rhs[i];
            v.RHS_SINGLE[i] = static_cast<float>(rhs[i]);
        }
    }
    // 3. The first sweep, from the last pair to the first.
    const std::span<double> dir(v.DISP_DIR.data(), n);
    for (std::int32_t j = m; j >= 1; --j) {
        const BfgsPair p = read_pair(j, n);
        const double t = p.w * VEC_DOT_SD(p.d, dir);
        VEC_AXPY_DS(dir, t, p.v);
    }
    // 4. The solve with the last factorised stiffness and the energy test.
    std::copy_n(v.DISP_DIR.begin(), n, rhs.begin());
    equations::STIFF_STORE.K_NORM = EQUATION_CALLS.SKY_SOLVE(equations::ELEM_LOOP.ITER_COUNT, rhs);
    // The energy test counts its own growth events: OOB_COUNT counts the
    // line-search trials here.
    equations::DIVERGE_TEST(rhs, CONTROL_STATE.ENERGY_GROWTH, 2);
    // 5. The second sweep.
    if (automatic_stepping() && STEP_RESET.reason == 4) return;
    std::copy_n(rhs.begin(), n, v.DISP_DIR.begin());
    for (std::int32_t j = 1; j <= m; ++j) {
        const BfgsPair p = read_pair(j, n);
        const double t = p.w * VEC_DOT_SD(p.v, dir);
        VEC_AXPY_DS(dir, t, p.d);
    }
    m %= 15;
}

void ITER_LINE_SEARCH(std::span<std::int32_t>, std::span<double> rhs, std::span<double>, std::int32_t& skip,
                      std::int32_t& converged) {
    auto& v = VECTORS;
    auto& loop = equations::ELEM_LOOP;
    auto& cs = CONTROL_STATE;
    const std::size_t n = std::min(vec_len(), rhs.size());
    const bool autostep = automatic_stepping();
    const double tol = STEP_SCRATCH.CONV_TOL;
    // 1.
    if (skip != 0) return;
    loop.STIFF_KEEP = 1;
    loop.ITER_COUNT = 0;
    cs.OOB_COUNT = 0;
    cs.ENERGY_GROWTH = 0;
    std::int32_t m = 0;
    skip_counter = 0;
    std::copy_n(v.DISP_REF.begin(), n, v.DISP_LS.begin());
    std::copy_n(rhs.begin(), n, v.DISP_DIR.begin());
    // 2. (With gap elements the out-of-balance load takes the gap forces.)
    if (STEP_STATE.gap_count > 0) contact::GAP_FORCES_TO_LOAD(rhs, 1.0);
    // 3. The inertia of prescribed motion joins the step's load for the
    // whole BFGS step.
    if (LOAD_DATA.inertia_follow != 0) {
        std::vector<double> load(vec_len(), 0.0);
        VEC_READ(load.data(), LOAD_COUNTS.VEC_LEN, lds_records().step_load());
        for (std::size_t i = 0; i < load.size() && i < v.DIR_SAVE.size(); ++i) load[i] += v.DIR_SAVE[i];
        VEC_WRITE(load.data(), LOAD_COUNTS.VEC_LEN, lds_records().step_load());
    }
    // 4.
    double W0 = VEC_DOT_SD(std::span<const float>(v.RHS_SINGLE.data(), n), std::span<const double>(v.DISP_DIR.data(), n));
    shell::MSG_SCREEN(10037, {}, 1);
    for (;;) {
        // 5.
        ++loop.ITER_COUNT;
        shell::SCREEN_NUMBER(1, 20, 65, loop.ITER_COUNT);
        ABORT_POLL();
        double s = 1.0, G0 = 0, G = 0;
        if (!search(rhs, G0, G, s)) return;
        // 6, 7.
        if (loop.ITER_COUNT == 1) {
            if (W0 == 0 || G0 > W0) W0 = G0;
        } else if (W0 == 0) {
            W0 = G0;
        }
        double W = G;
        if (ac().line_search == 1) {
            W = 0;
            for (std::size_t i = 0; i < n; ++i) W += v.DISP_DIR[i] * rhs[i];
        }
        cs.prev_measure = cs.CONV_MEASURE;
        // 8.
        bool done = false;
        if (W0 == 0) {
            cs.CONV_MEASURE = std::fabs(W);
            done = std::fabs(W) <= tol;
        } else {
            cs.CONV_MEASURE = std::fabs(W) / std::fabs(W0);
            done = cs.CONV_MEASURE <= tol && std::fabs(W) <= tol;
            if (cs.CONV_MEASURE <= tol && !done) cs.CONV_MEASURE = std::fabs(W);
        }
        if (done) {
            // 9. A last correction with the factorised stiffness.
            converged = -1;
            equations::STIFF_STORE.K_NORM = EQUATION_CALLS.SKY_SOLVE(loop.ITER_COUNT, rhs);
            for (std::size_t i = 0; i < n; ++i) {
                v.DISP_DIR[i] = rhs[i];
                v.DISP_CUR[i] += rhs[i];
                rhs[i] = v.DISP_CUR[i] - v.DISP_REF[i];
            }
            return;
        }
        // 10.
        if (cs.CONV_MEASURE > 1e8) {
            bfgs_divergence();
            return;
        }
        bool go_on = false;
        if (autostep) {
            if (loop.ITER_COUNT == 5 || loop.ITER_COUNT == ac().iteration_limit - 3) {
                AUTOSTEP_PREDICT(1);
                if (STEP_RESET.reason == 1) return;
            }
            go_on = STEP_RESET.reason == 2 && loop.ITER_COUNT < cs.ITER_LIMIT_EXT;
        }
        if (!go_on && loop.ITER_COUNT >= ac().iteration_limit) {
            if (autostep) STEP_RESET.reason = 3;
            else converged = 0;
            return;
        }
        // 11.
        std::copy_n(v.DISP_CUR.begin(), n, v.DISP_LS.begin());
        BFGS_UPDATE(rhs, m, s, G0, G);
        if (STEP_RESET.reason >= 6) {
            loop.LS_TRIAL_FLAG = 0;
            return;
        }
        if (STEP_RESET.reason == 4) {
            bfgs_divergence();
            return;
        }
    }
}

void LINE_SEARCH_ITER_W(std::span<std::int32_t> diag_addr, std::span<double> rhs, std::span<double> pivots,
                        std::int32_t& skip, std::int32_t& converged) {
    ITER_LINE_SEARCH(diag_addr, rhs, pivots, skip, converged);
}

} // namespace solver::driver
