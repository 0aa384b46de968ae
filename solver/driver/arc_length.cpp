// Arc-length control and the convergence test.
#include "solver/driver/arc_length.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/autostep.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/driver/force_control.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/load_store.h"
#include "solver/driver/load_vector.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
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

auto& ac() { return modeldb::ANALYSIS_CONTROL; }
// A negative length becomes 0, since the cast to size_t would otherwise turn it into a huge count.
std::size_t vec_len() { return static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0)); }
// Cleared on each entry to ARC_LENGTH and set when the step stops at the first instability, so it
// describes the latest call.
bool snap_through = false;

// Reads n entries of both spans without a bounds check, so n must not exceed either length.
double dot(std::span<const double> a, std::span<const double> b, std::size_t n) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// DISP_PARAM := the reference load solved with the factorised stiffness;
// E_REF := the energy sum of that solve.
void reference_solve() {
    auto& cs = CONTROL_STATE;
    cs.DISP_PARAM.assign(vec_len(), 0.0);
    VEC_READ2(cs.DISP_PARAM, VECTORS.LOAD_PART, LOAD_COUNTS.VEC_LEN, 1.0, 1);
    // The solve works in place: DISP_PARAM goes in as the reference load and comes out as its
    // displacements.
    cs.E_REF = EQUATION_CALLS.SKY_SOLVE(1, cs.DISP_PARAM);
}

// Ends the run when the arc constraint has no real root. Automatic stepping takes another way out:
// it sets reason 4 and returns from ARC_LENGTH.
[[noreturn]] void negative_discriminant() {
    for (const char* line :
         {" ", " Discriminant of the quad. equation is negative", "", "", "  In order to avoid this problem:", "",
          "      (1) You may adjust the initial load parameter", "      (2) You may adjust the desired number of iteration",
          "", "      (3) You may then use the <restart> option if current", "          step is greater than one", "", "",
          "  Other possibilities:", "", "      (1) Deterioration of the stiffness matrix ",
          "      (2) The structure load capacity is exceeded", "      (3) A multiple bifurication state is occuring"})
        report_line(line);
    RUN_END();
}

} // namespace

// Gathers the arc-length words under readable names. The result is a copy, so it has to be fetched
// again for each step: ARC_LENGTH changes the carried odd and even loads when a step converges.
ArcOptions arc_options() {
    const auto& a = ac();
    ArcOptions o;
    o.initial_increment = a.arc_length_value;
    o.desired_iterations = a.restart_words[8];
    o.sign_rule = a.restart_words[9];
    o.exponent = a.arc_length_values[0];
    o.largest_load = a.arc_length_values[1];
    o.largest_displacement = a.arc_length_values[2];
    o.carried_instabilities = a.arc_13_63;
    o.carried_odd = a.arc_13_61;
    o.carried_even = a.arc_13_62;
    o.continuation = a.words_29_1_5[0];
    o.stop = a.words_29_1_5[1];
    return o;
}

bool snap_through_stop() { return snap_through; }

// Makes one arc-length step: a predictor along the reference displacements, then iterations that
// correct displacements and load factor together so that the step's increment keeps the length l.
// Early returns leave ARC_INCR and ARC_ITER_COUNT at their earlier values, though LOAD_PARAM may
// already have moved; LOAD_PARAM_START keeps its starting value. Running out of iterations clears
// `converged`, or sets reason 3 with automatic stepping.
void ARC_LENGTH(std::span<std::int32_t>, std::span<double> rhs, std::span<double>, std::int32_t& skip,
                std::int32_t& converged) {
    auto& v = VECTORS;
    auto& cs = CONTROL_STATE;
    auto& loop = equations::ELEM_LOOP;
    const ArcOptions o = arc_options();
    const bool autostep = automatic_stepping();
    const std::size_t n = std::min(vec_len(), rhs.size());
    const std::int32_t global = STEP_STATE.global_step;
    snap_through = false;
    // 1.
    cs.LOAD_PARAM_START = cs.LOAD_PARAM;
    loop.ITER_COUNT = 0;
    cs.OOB_COUNT = 0;
    // 2. Instabilities.
    const double det_sign = equations::EQUATION_CONTROL.det_sign_value;
    auto& instab = STEP_RESET.INSTAB_COUNT;
    // A negative determinant sign counts as an instability. The database word is written just when
    // nothing was carried in, so that count becomes 1.
    if (det_sign < 0) {
        ++instab;
        cs.instability = o.carried_instabilities + 1;
        if (cs.instability == 1) {
            const std::int32_t one = 1;
            modeldb::MAS_PUT_WORDS(13, 63, 1, &one, 0);
        }
    } else {
        cs.instability = o.carried_instabilities;
    }
    // Picks the peak load from the start of this step and the step before it. With CTRL_START_STEP
    // 1 and global step 5, a is 4 and b is 3, so the odd word is compared: a starting load of 0.9
    // against 1.1 records step 3 and load 1.1.
    if (instab == 1) {
        const std::int32_t a = cs.CTRL_START_STEP + global - 2, b = a - 1;
        std::int32_t peak_step = a;
        float peak_load = static_cast<float>(cs.LOAD_PARAM_START);
        if (b >= 1) {
            const float L = (b % 2 != 0) ? o.carried_odd : o.carried_even;
            if (!(cs.LOAD_PARAM_START >= L)) {
                peak_step = b;
                peak_load = L;
            }
        }
        modeldb::MAS_PUT_WORDS(13, 64, 1, &peak_step, 0);
        modeldb::MAS_PUT_WORDS(13, 62, 1, &peak_load, 0);
        // Stops before the reference solve and the predictor, so load factor and displacements
        // stay as they were on entry.
        if (o.continuation == 0 && o.stop != 0) {
            cs.ARC_STOP = -1;
            snap_through = true;
            return;
        }
    }
    // 3.
    reference_solve();
    const double u = std::sqrt(dot(cs.DISP_PARAM, cs.DISP_PARAM, n));
    // Written as a negated test so that a NaN norm is caught as well as zero; u is a divisor
    // further down.
    if (!(u > 0)) {
        setup_error({"Error: The reference load of the arc-length control produces no displacement."},
                    "The reference load of the arc-length control produces no displacement.");
    }
    // 4, 5. The arc length.
    const bool first = global == 1 || cs.ARC_INCR == 0;
    if (first) cs.LOAD_PARAM_INCR = o.initial_increment;
    double l = 0;
    if (first) {
        l = u * cs.LOAD_PARAM_INCR;
        if (autostep) l = std::min(l, STEP_LIMITS.dtmax);
    } else {
        // Lengthens the arc after a quick step and shortens it after a slow one. With 5 desired
        // iterations, 10 used and exponent 0.5, f is about 0.71; the clamp keeps one change
        // between 0.2 and 1.5.
        float f = std::pow(static_cast<float>(o.desired_iterations) / static_cast<float>(std::max(cs.ARC_ITER_COUNT, 1)),
                           o.exponent);
        f = std::clamp(f, 0.2f, 1.5f);
        l = cs.ARC_INCR * f;
        if (autostep) l = std::min(l, STEP_LIMITS.dtmax);
        // 6. Load increment and sign.
        const double e_prev = cs.ARC_SIGN_STATE[2], det_prev = cs.ARC_SIGN_STATE[1];
        if (STEP_STATE.RUN_STEP >= 3) {
            const bool energy_change = cs.E_REF * e_prev < 0;
            const bool changed = o.sign_rule == 2 ? energy_change : (det_sign * det_prev < 0 || energy_change);
            // A sign change since the last step suggests a limit point nearby, so the arc is
            // halved before the load increment is derived from it.
            if (changed) l /= 2;
        }
        cs.LOAD_PARAM_INCR = l / u;
        bool negate = false;
        // Chooses the loading direction: rule 1 follows the determinant, 2 the energy, 3 unloads
        // if either is negative, 4 only if both are. Any other value keeps the increment positive.
        switch (o.sign_rule) {
        case 1: negate = det_sign < 0; break;
        case 2: negate = cs.E_REF < 0; break;
        case 3: negate = det_sign < 0 || cs.E_REF < 0; break;
        case 4: negate = det_sign < 0 && cs.E_REF < 0; break;
        default: break;
        }
        if (negate) cs.LOAD_PARAM_INCR = -cs.LOAD_PARAM_INCR;
        cs.ARC_SIGN_STATE = {cs.LOAD_PARAM_INCR, det_sign, cs.E_REF};
    }
    // 7. Predictor.
    cs.LOAD_PARAM += cs.LOAD_PARAM_INCR;
    // DISP_REF stays fixed through the iterations, so the step's increment can be recovered at any
    // time as DISP_CUR minus DISP_REF.
    for (std::size_t i = 0; i < n; ++i) {
        v.DISP_DIR[i] = cs.LOAD_PARAM_INCR * cs.DISP_PARAM[i];
        v.DISP_CUR[i] = v.DISP_REF[i] + v.DISP_DIR[i];
    }
    // 8.
    if (skip == 0) {
        shell::MSG_SCREEN(10037, {}, 1);
        // With 0 the reference solution is renewed in each iteration; with 1 the one from the
        // start of the step serves throughout.
        loop.STIFF_KEEP = ac().ITERATION_METHOD == 2 ? 0 : 1;
        std::vector<double> d(n, 0.0);
        for (;;) {
            // 9.
            ++loop.ITER_COUNT;
            shell::SCREEN_NUMBER(1, 20, 65, loop.ITER_COUNT);
            ABORT_POLL();
            LOAD_VECTOR(rhs, LOAD_COUNTS.VEC_LEN, modeldb::NODE_ARRAYS.NODE_COUNT, STEP_STATE.RUN_STEP, skip);
            if (ac().load_option > 0 && loop.STIFF_KEEP == 1)
                for (std::size_t i = 0; i < n && i < v.DIR_SAVE.size(); ++i)
                    rhs[i] += LOAD_STORE.family2_factor * v.DIR_SAVE[i];
            // Turns the applied load in rhs into the out-of-balance force at DISP_CUR, so the load
            // vector must be complete before this call.
            EQUATION_CALLS.FORM_FINT(rhs);
            if (autostep && STEP_RESET.reason > 5) return;
            if (equations::DIVERGE_TEST(rhs, cs.OOB_COUNT, 1)) return;
            if (autostep && STEP_RESET.reason == 4) return;
            if (loop.STIFF_KEEP == 1 && LOAD_COUNTS.PRESC_BASE_COUNT > 0) PRESCRIBED_FILTER(v.PRESC_VALUES, 0, 0);
            // Also in place: from here rhs holds the displacement correction at constant load, the
            // c_R of the constraint.
            equations::STIFF_STORE.K_NORM = EQUATION_CALLS.SKY_SOLVE(loop.ITER_COUNT, rhs);
            // Follows the residual solve so that both solutions belong to the same stiffness.
            if (loop.STIFF_KEEP == 0) reference_solve();
            // 10. The constraint on the arc length.
            const std::span<const double> cR(rhs.data(), n), DP(cs.DISP_PARAM.data(), n);
            for (std::size_t i = 0; i < n; ++i) d[i] = v.DISP_CUR[i] - v.DISP_REF[i];
            const double A = dot(DP, DP, n);
            const double dp_c = dot(DP, cR, n), dp_d = dot(DP, d, n), c_d = dot(cR, d, n);
            // Coefficients of |d + c_R + x DISP_PARAM|^2 = l^2, where d.d and l^2 cancel because d
            // already has length l. With DISP_PARAM = (1,0), d = (1,0) and c_R = (0,0.5): A = 1, B
            // = 2, C = 0.25, D = 3, roots -0.134 and -1.866. The first gives (0.866,0.5), again of
            // length 1.
            const double B = 2 * (dp_c + dp_d);
            const double C = 2 * c_d + dot(cR, cR, n);
            const double D = B * B - 4 * A * C;
            if (D < 0) {
                if (autostep) {
                    STEP_RESET.reason = 4;
                    return;
                }
                negative_discriminant();
            }
            const double x1 = -B / (2 * A) + std::sqrt(D) / (2 * A);
            const double x2 = -B / (2 * A) - std::sqrt(D) / (2 * A);
            // The cosine of each root's step increment with the increment so
            // far, d . (d + c_R + x DISP_PARAM) / l^2.
            const double l2 = l * l;
            // The 1 stands for d.d / l^2. A positive value means the root carries on in the
            // direction of the step; a negative one doubles back along the path.
            const double k1 = 1 + (c_d + x1 * dp_d) / l2;
            const double k2 = 1 + (c_d + x2 * dp_d) / l2;
            if (k1 > 0 && k2 > 0) {
                // When both roots go forward, the one nearer the solution of the linear equation
                // Bx + C = 0 wins. For A = 1, B = 3, C = 1 the target is -0.333, so -0.382 is
                // taken over -2.618.
                const double target = -C / B;
                cs.LOAD_PARAM_INCR = std::fabs(x2 - target) < std::fabs(x1 - target) ? x2 : x1;
            } else if (k1 > 0 && k2 < 0) {
                cs.LOAD_PARAM_INCR = x1;
            } else if (k1 < 0 && k2 > 0) {
                cs.LOAD_PARAM_INCR = x2;
            }
            // 11.
            if (autostep && STEP_RESET.reason == 4) return;
            cs.LOAD_PARAM += cs.LOAD_PARAM_INCR;
            if (autostep) {
                const float shown[1] = {static_cast<float>(cs.LOAD_PARAM)};
                shell::MSG_SCREEN(10045, shown, 1);
            }
            for (std::size_t i = 0; i < n; ++i) {
                // Adds the load part to the constant-load part first, so that DISP_DIR, DISP_CUR
                // and the convergence test all see the full correction.
                rhs[i] += cs.LOAD_PARAM_INCR * cs.DISP_PARAM[i];
                v.DISP_DIR[i] = rhs[i];
                v.DISP_CUR[i] += rhs[i];
            }
            const std::int32_t answer = CONV_DISP(std::span<const double>(rhs.data(), n),
                                                  std::span<const double>(v.DISP_CUR.data(), n));
            if (answer == 1) continue;
            if (answer == 2) break;
            if (answer == 3) return;
            // Answer 0: the iteration limit was reached. Automatic stepping learns of it through
            // the reason, other runs through `converged`.
            if (autostep) STEP_RESET.reason = 3;
            else converged = 0;
            return;
        }
    }
    // 12. Converged (or skipped).
    for (std::size_t i = 0; i < n; ++i) rhs[i] = v.DISP_CUR[i] - v.DISP_REF[i];
    cs.ARC_STOP = 0;
    const double t = DISP_NORMS(std::span<const double>(v.DISP_CUR.data(), n)).translation;
    const float shown[1] = {static_cast<float>(cs.LOAD_PARAM)};
    shell::MSG_SCREEN(10046, shown, 1);
    // Odd and even steps use separate words, so the loads of the last two steps are both at hand
    // for the peak search.
    if (o.continuation < 0 || (o.continuation == 0 && o.stop != 0) || cs.instability < 1) {
        const float value = static_cast<float>(cs.LOAD_PARAM);
        const bool odd = global % 2 != 0;
        modeldb::MAS_PUT_WORDS(13, odd ? 61 : 62, 1, &value, 0);
        // The words read at the start of the run follow, so that the peak
        // search of a later step compares with the steps of this run.
        (odd ? ac().arc_13_61 : ac().arc_13_62) = value;
    }
    // Passing either limit asks for a stop after this step, whose results are kept. Magnitudes are
    // compared, so unloading and negative limits work too.
    if (t > std::fabs(o.largest_displacement) || std::fabs(cs.LOAD_PARAM) > std::fabs(o.largest_load)) cs.ARC_STOP = -1;
    // Kept for the next step, which scales this length by the iteration count. A skipped step
    // counts as one iteration.
    cs.ARC_INCR = l;
    cs.ARC_ITER_COUNT = loop.ITER_COUNT == 0 ? 1 : loop.ITER_COUNT;
}

// Judges one correction c against the total displacements u. Returns 1 to iterate again, 2 when
// converged, 3 when the step is to be given up with its reason already set, and 0 at the iteration
// limit.
std::int32_t CONV_DISP(std::span<const double> c, std::span<const double> u) {
    auto& cs = CONTROL_STATE;
    const auto& loop = equations::ELEM_LOOP;
    const bool autostep = automatic_stepping();
    const std::int32_t iter = loop.ITER_COUNT;
    const std::int32_t itemax = ac().iteration_limit;
    // 1, 2.
    if (autostep) cs.prev_measure = cs.CONV_MEASURE;
    const std::size_t n = std::min(c.size(), u.size());
    const double c2 = dot(c, c, n), U2 = dot(u, u, n);
    cs.INCR_NORM_SQ = c2;
    const double cn = std::sqrt(c2), un = std::sqrt(U2);
    // 3, 4.
    if (ac().convergence_word == 1) {
        if (iter == 1)
            report(common::FortranFormat("(/5X,A/5X,A,5X,A,5X,A/)"), "Convergence details", "Iteration number ",
                   "Increment norm ", "Total displ norm");
        report(common::FortranFormat("(10X,I5,13X,E14.8,5X,E14.8)"), iter, cn, un);
    }
    // The total displacement against the model's size goes to the trace
    // (".VS0"), not into the report: the details above show the norm there
    // when asked.
    const double diagonal = static_cast<float>(STEP_STATE.model_size);
    trace(" rats", un / diagonal);
    // 5. The measure.
    const double N = static_cast<double>(std::max<std::size_t>(n, 1));
    const double tol2 = STEP_SCRATCH.CONV_TOL_SQ;
    bool absolute = false;
    // From the sixth iteration on, tiny corrections are judged by their own size instead of as a
    // ratio. The divisors 90000 and 9000 mean a correction norm below 1/300 and about 1/95 of the
    // total.
    if (iter >= 6)
        absolute = (c2 / N < 2e-16 && U2 / N < 2e-16 && U2 >= c2) || (U2 / N < 1e-14 && U2 / 90000 > c2) ||
                   (c2 / N < 2e-16 && U2 / 9000 > c2);
    if (absolute) {
        cs.CONV_MEASURE = c2;
    } else if (U2 > 1e-20) {
        const double r = c2 / U2;
        const double q = std::fabs(un - cs.PREV_TOTAL_NORM) / un;
        // The ratio gives way to the plain squared correction when displacements are small against
        // the model and have nearly settled. With cn = 1e-5, un = 1e-3, diagonal 1, tol2 = 1e-6
        // and q = 0.001, r = 1e-4 is replaced by 1e-10.
        cs.CONV_MEASURE = (r > tol2 && un / diagonal < 0.01 && q > 1e-14 && q < 0.005) ? c2 : r;
    } else if (U2 < 1e-30) {
        cs.CONV_MEASURE = c2;
    } else {
        // Caps the ratio at 1e20 for very small totals.
        cs.CONV_MEASURE = U2 * 1e20 > c2 ? c2 / U2 : 1e20;
    }
    // 6, 7.
    cs.PREV_TOTAL_NORM = un;
    // With surface contact present, the contact module's flag decides convergence and the measure
    // is not compared with the tolerance here.
    if (contact::S2S_CONTROL.contact_present > 0) {
        contact::S2S_MC_PROCESS_3(1);
        if (STEP_RESET.reason >= 16) return 3;
        if (contact::s2s_converged_flag() == 1) return 2;
    } else if (cs.CONV_MEASURE <= tol2) {
        // Both sides are squared, so no root is needed.
        return 2;
    }
    // 8.
    if (autostep) {
        // Looks ahead twice in a step: a limit of 20 gives iterations 5 and 17. A prediction that
        // sets reason 1 gives the step up early.
        if (iter == 5 || iter == itemax - 3) {
            AUTOSTEP_PREDICT(ac().SOLUTION_CONTROL_MODE == 2 ? 2 : 1);
            if (STEP_RESET.reason == 1) return 3;
        }
        // Reason 2 lets the iterations run up to ITER_LIMIT_EXT, even past the ordinary limit.
        if (STEP_RESET.reason == 2 && iter < cs.ITER_LIMIT_EXT) return 1;
    }
    // 9.
    if (iter < itemax) return 1;
    if (!autostep) {
        REPORT_UNIT().write(common::list_directed(" No convergence in ", itemax, " iterations"));
        const float shown[1] = {static_cast<float>(itemax)};
        shell::MSG_SCREEN(10042, shown, 2);
    }
    return 0;
}

} // namespace solver::driver
