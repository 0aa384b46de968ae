// The outer loop of the augmented-multiplier contact: after every iteration
// (is the contact settled, must the step be cut back), after converged
// iterations (rebuild the gaps on the current geometry?) and after an
// accepted pass (augment the multipliers, check the constraints, reduce or
// restore penalties, finish the step or start another pass).
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>

#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/contact_walk.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/autostep.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/step_loop.h"
#include "solver/driver/step_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {

namespace {

S2sCommon& mc() { return S2S_COMMON; }

// Single-precision thresholds compared with double values.
constexpr double f32(float v) { return static_cast<double>(v); }

double& measure() { return driver::CONTROL_STATE.CONV_MEASURE; }
// The pressure point j of pair m pushes with: a point the pass held closed
// as a two-sided spring (two_sided_pressure) may pull, and a pull carries
// neither a normal multiplier nor friction.
double pushing_pressure(std::int32_t j, std::int64_t m) { return std::max(0.0, mc().MC_PRESSURE(j, m)); }
double tolerance() { return driver::STEP_SCRATCH.CONV_TOL_SQ; }
double rat2() { return std::sqrt(std::max(measure(), 0.0)); }
double time_fraction() {
    const double end = driver::STEP_LIMITS.end_time;
    return end != 0.0 ? static_cast<double>(driver::STEP_STATE.step_time) / end : 0.0;
}
std::int32_t& itemax() { return modeldb::ANALYSIS_CONTROL.iteration_limit; }

// Raises a step reset with automatic stepping. Without it the iteration
// and augmentation limits (17, 18) are kept for the force-controlled loop,
// which stops the step as not converged: a contact that never settles
// would otherwise augment for ever.
void raise_reason(std::int32_t reason) {
    if (run::automatic_stepping()) driver::STEP_RESET.reason = reason;
    else if (reason == 17 || reason == 18) mc().LIMIT_PASSED = reason;
    driver::trace("S2S_MC_PROCESS_3: JCHECK ", driver::STEP_RESET.reason);
}

// Thickness of a shell element: the first value of its real-constant set.
double element_thickness(std::int32_t element) {
    const auto& t = modeldb::MODEL_TABLES;
    if (element < 1 || static_cast<std::size_t>(element) > t.rc_set.size()) return 0.0;
    const auto values = t.rc_values_of(t.rc_set[static_cast<std::size_t>(element - 1)]);
    return values.empty() ? 0.0 : static_cast<double>(values[0]);
}

// The shell scaling of a point measure by the relative thickness (the lowest
// band's bound given).
double shell_scaled(double v, double ratio, double lowest) {
    if (ratio >= f32(0.1f) && ratio < 1.0) return v / 10.0;
    if (ratio >= lowest && ratio < f32(0.1f)) return v / 100.0;
    if (ratio < lowest) return v / 1000.0;
    return v;
}

// Per entity: the length L that scales a point measure and the thickness ratio.
struct ShellScale {
    double L = 0.0, ratio = 1.0;
    bool shell = false;
};

ShellScale source_scale(const EntityRef& e) {
    const auto& c = mc();
    ShellScale s{c.CHAR_LNTH, 1.0, false};
    if (std::abs(c.MC_ENTITY(4, e.b)) == 2) {
        const double t = element_thickness(c.MC_ENTITY(2, e.b));
        s.shell = true;
        if (t < s.L) {
            s.ratio = c.CHAR_LNTH != 0.0 ? t / c.CHAR_LNTH : 1.0;
            s.L = t;
        }
    }
    return s;
}

void target_scale(ShellScale& s, std::int64_t pair) {
    const auto& c = mc();
    const std::int32_t face = c.MC_PAIR_ID(1, pair);
    if (face < 1 || face > c.NMC_FACE || c.MC_FACE(13, face) != 2) return;
    const double t = element_thickness(c.MC_FACE(2, face));
    s.shell = true;
    if (t < s.L) {
        s.ratio = c.CHAR_LNTH != 0.0 ? t / c.CHAR_LNTH : 1.0;
        s.L = t;
    }
}

// Normalised measure of a point: value / (L area); 0 when the scale is 0.
double normalised(double value, const ShellScale& s, double area) {
    const double scale = s.L * area;
    return scale != 0.0 ? value / scale : 0.0;
}

Vec3 vec3_at(const S2sArray<double>& a, std::int64_t pair, std::int32_t j, std::int32_t stride = 3) {
    return {a(stride * (j - 1) + 1, pair), a(stride * (j - 1) + 2, pair), a(stride * (j - 1) + 3, pair)};
}

}  // namespace

// The tolerances of the constraint measures in this pass: TOL_R and TOL_T,
// or, once the step's friction passes have gone on past fourteen without
// their tangential change settling, 0.01 and none for the rest of that step.
// Kept past the step, the relaxation let every later step accept its
// friction unsettled: a block pulled back ended steps with its friction
// turned along its slide (+222 where Coulomb gives -300), "converged".
double pass_tol_r() { return mc().TOL_RELAXED_STEP != 0 ? std::max(mc().TOL_R, f32(0.01f)) : mc().TOL_R; }
double pass_tol_t() { return mc().TOL_RELAXED_STEP != 0 ? f32(1e20f) : mc().TOL_T; }

double MC_SLIP_FUNCTION(const double* t, double mu, double p, double& size) {
    size = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    return size - mu * p;
}

void stop_when_soft_springs_alone_hold() {
    auto& c = mc();
    constexpr double kRunOff = 10.0;  // the model's extents
    const double largest = largest_node_displacement();
    const double last = std::exchange(c.DSP_LAST, largest);
    if (!(c.DIST_MAX > 0.0) || largest <= kRunOff * c.DIST_MAX) return;
    // The stiffened soft springs of a first step bring bodies not yet in
    // contact back (at the start of its first pass): a run-off that does not grow
    // is on its way back.
    if (c.ISOFT_NEW == 1 && largest <= last) return;
    // A step that prescribed motions drive is made again from its start
    // first; with automatic stepping it is reset as one whose displacements
    // are wrong, made again at the same increment while it may be, then cut
    // (a tall block rocking on its edges within an increment). The elements
    // meet the step's start meanwhile.
    const auto repeat_asked = [] {
        if (driver::ask_step_repeat("run off")) return true;
        if (!driver::autostep_reset_possible()) return false;
        driver::STEP_RESET.reason = 6;
        return true;
    };
    if (c.has_friction() && run::motion_driven() && repeat_asked()) {
        const auto start = run::converged_displacements();
        std::copy(start.begin(), start.end(), driver::VECTORS.DISP_CUR.begin());
        return;
    }
    // Points still closed in the last iteration that could not hold: they
    // slide at their friction limit, or without friction hold nothing along
    // the faces. With none closed, the contact is open.
    const bool closed = c.NMC_CUR > 0;
    const std::string step = std::to_string(run::global_step());
    const std::string held =
        "In step " + step + " a part of the model is held only by the soft springs of the surface contact: ";
    // Where prescribed motions move the model, the run-off is the
    // iterations' own: the motions hold the bodies, and no load exceeds the
    // friction (a tall block pulled by its top in a few long steps).
    const auto ran_off = [&] {
        std::ostringstream t;
        t << "In step " << step
          << " the iterations ran off with the surface contact sliding: the largest displacement ("
          << std::setprecision(4) << largest << ") is more than ten times the model's size (" << c.DIST_MAX
          << "); smaller steps may let the contact settle.";
        return t.str();
    };
    const std::string text =
        closed && c.has_friction() && run::motion_driven() ? ran_off()
        : closed && c.has_friction()
            ? "The loads of step " + step +
                  " exceed the friction that the surface contact can carry: with the contact sliding, nothing "
                  "but the soft springs would hold the model."
        : closed ? held + "its contact is closed but has no friction, so it holds nothing along its faces, and its "
                          "loads find no support there (check the supports and the contact sets' friction)."
                 : held + "its contact is open, and its loads find no support (check the supports, the contact "
                          "surfaces and the step size).";
    driver::report_line("");
    driver::report_line(" ***ERROR: " + text);
    shell::FATAL_BOX(text, 2);
    driver::RUN_END();
}

void LD_S2SMC_CHK_EQUI() {
    auto& c = mc();
    const double r2 = rat2();
    const std::int32_t keqt = run::iteration();
    c.CONVERGED_MC = 0;
    if (measure() < tolerance() && c.RCHANGE < c.TOL_CHANGE) c.CONVERGED_MC = 1;
    if ((r2 < 0.05 && c.RCHANGE < c.TOL_CHANGE && keqt > 10 && c.ISTIFF_MODIFY == 0) ||
        (c.ISOFT_NEW == 1 && c.RCHANGE < c.TOL_CHANGE && r2 < f32(0.05f)) || r2 < 0.01)
        c.CONVERGED_MC = 1;
    driver::trace("LD_S2SMC_CHK_EQUI: RCHANGE RAT2 = ", c.RCHANGE, r2);
    if ((c.KCON >= 2 || c.KSRH >= 2) && keqt == c.PASS_FIRST_ITER) {
        c.RAT2_FIRST = r2;
        c.RCHANGE_FIRST = c.RCHANGE;
    }
    if (c.RAT2_FIRST > c.RAT2_FIRST_MAX && c.RAT2_FIRST != 1.0e8) c.RAT2_FIRST_MAX = c.RAT2_FIRST;
    if (keqt == c.PASS_FIRST_ITER && c.ICUR_GEO == 1) ++c.NGEO;
    if (c.NGEO > 10 && r2 < 10.0 * c.TOL_GEO) {
        measure() = tolerance();
        c.CONVERGED_MC = 1;
    }
    if (keqt > c.ITER_RMC && c.IEPSN_RMC == 0) {
        c.IEPSN_RMC = 1;
        SCALE_EPSN(0);
        c.IEPSN_RMC_PENDING = 1;
        driver::trace("**** IEPSN_RMC (0) ", c.IEPSN_RMC);
    }
}

namespace {

std::int32_t status_after_iteration() {
    auto& c = mc();
    const double r2 = rat2();
    if (c.RCLOSE < c.TOL_LOSING) {
        c.JUMP_SEEN = 1;
        ++c.IJUMPMC_2;
    } else if (c.JUMP_SEEN == 1) {
        ++c.IJUMPMC_2;
    }
    driver::trace("S2S_MC_PROCESS_3:IJUMPMC_2 NMC_CUR NMC_PRV RCLOSE", c.IJUMPMC_2, c.NMC_CUR, c.NMC_PRV, c.RCLOSE);
    const double end = driver::STEP_LIMITS.end_time;
    if (run::automatic_stepping() && end != 0.0 && driver::STEP_STATE.dt / end > f32(0.01f)) {
        const bool losing = c.RCLOSE < c.TOL_LOSING && c.IJUMPMC_2 > 1;
        const bool arising = c.NMC_PRV == 0 && c.NMC_CUR > 0 && c.IJUMPMC_2 > 1;
        if (losing || arising) {
            if (losing) c.TOL_GEO = 0.001;
            driver::STEP_RESET.reason = 16;
            c.S2S_RESET = 1;
            driver::trace("S2S_MC_PROCESS_3: JCHECK ", 16);
            return 1;
        }
    }
    LD_S2SMC_CHK_EQUI();
    const std::int32_t keqt = run::iteration();
    if (keqt >= itemax() + 5) raise_reason(17);
    if (itemax() <= 50 && c.ICUR_GEO == 1 &&
        ((time_fraction() < f32(0.05f) && r2 > 0.5) || (c.PLANE_MODEL > 0 && r2 > 0.25)))
        itemax() = 50;
    return 1;
}

std::int32_t status_after_convergence() {
    auto& c = mc();
    const double r2 = rat2();
    const std::int32_t keqt = run::iteration();
    const bool settled = c.RAT2_FIRST < c.TOL_GEO && c.RCHANGE_FIRST < 10.0 * c.TOL_GEO;
    bool ratio_taken = false;
    double ratio = 0.0;
    if (c.DSP_FROZEN != 1 && !settled) {
        ratio = c.CHAR_LNTH != 0.0 ? largest_node_displacement() / c.CHAR_LNTH : 0.0;
        ratio_taken = true;
        driver::trace("S2S_MC_PROCESS_3: DSP_RATIO ", ratio);
    }
    if (settled || (ratio_taken && ratio < f32(0.01f))) {
        if (measure() <= tolerance() && c.RCHANGE < c.TOL_CHANGE) return 2;
        if (r2 <= f32(0.05f) && c.RCHANGE < c.TOL_CHANGE && keqt > 9) {
            // The line-search factor of the last iteration is taken as a full step.
            if (c.STRN > f32(0.1f)) c.ISTIFF_MODIFY = 1;
            else if (c.ISTIFF_MODIFY == 0) return 2;
        }
        if (c.ISOFT_NEW == 1 && c.RCHANGE < c.TOL_CHANGE && r2 < f32(0.05f)) return 2;
        if (r2 < 1e-6) return 2;
        c.ICUR_GEO = 0;
    } else {
        c.ICUR_GEO = c.NGEO < 5 ? 1 : 0;
        if (c.MC_SHELL_FLAG != 0 && c.NGEO > 1 && c.RAT2_FIRST < f32(0.025f)) c.ICUR_GEO = 0;
        if (c.IJUMPMC_2 >= 1 && c.NGEO >= 2 && c.IEPSN_RMC <= 1) c.ICUR_GEO = 0;
    }
    if (ratio_taken && ratio >= f32(0.01f)) c.DSP_FROZEN = 1;
    ++c.KSRH;
    c.PASS_FIRST_ITER = keqt + 1;
    if (keqt >= itemax() + 5) raise_reason(17);
    return 1;
}

// An augmentation that does not settle asks automatic stepping for a
// smaller step. With fixed steps there is none to ask for: the augmentation
// goes on, and its count limit ends the step as not converged (returning
// without counting it would repeat the same pass for ever).
bool step_cut_asked() {
    if (!run::automatic_stepping()) return false;
    raise_reason(19);
    return true;
}

std::int32_t augmentation() {
    auto& c = mc();
    auto& rs = S2S_RUN_STATE;
    if (run::iteration() == c.ITER_RMC + 1 && c.IEPSN_RMC_PENDING == 1) {
        c.IEPSN_RMC = 0;
        SCALE_EPSN(1);
        driver::trace("**** IEPSN_RMC (0) ", c.IEPSN_RMC);
    }
    c.PASS_FIRST_ITER = 1;
    c.ICUR_GEO = 0;
    LD_S2SMC_UPDATE();
    LD_S2SMC_AUG_MULT();
    S2S_MC_CHK_CONSTRN();
    if (c.KCON > 1) {
        if (rs.RT > 0.5 && rs.RSTCHANGE > 0.5 && c.IEPSN_RMC <= 0) {
            SCALE_EPSN(0);
            ++c.IEPSN_RMC;
            driver::trace("**** IEPSN_RMC (3) ", c.IEPSN_RMC);
            if (c.KCON > 4 && step_cut_asked()) return 1;
        } else if (c.KCON > 9) {
            if (rs.RT > f32(0.15f) && step_cut_asked()) return 1;
            if (c.KCON > 14 && rs.RT > f32(0.1f)) {
                c.TOL_RELAXED_STEP = 1;
                auto& dtmax = driver::STEP_LIMITS.dtmax;
                if (run::automatic_stepping() && dtmax > 2.0 * driver::STEP_STATE.dt) dtmax = 2.0 * driver::STEP_STATE.dt;
            }
        }
    }
    COPY_CONTACT_STATE();
    if (c.has_friction()) S2S_MC_AUG_FRICTION();
    const double r_nclose = c.NMC_CUR_N < 1 ? 1e16 : static_cast<double>(c.NMC_CUR) / c.NMC_CUR_N;
    driver::trace("S2S_MC_PROCESS_3: NMC_CUR NMC_CUR_N R_NCLOSE", c.NMC_CUR, c.NMC_CUR_N, r_nclose);
    if (c.CONVERGED_MC == 1) return 2;
    ++c.KCON;
    if (c.KCON > c.KCON_MAX) {
        if (!run::automatic_stepping() && c.HELD_EXCESS > 0.0 && !driver::step_repeat_possible()) {
            std::ostringstream text;
            text << "In step " << run::global_step()
                 << " the friction of the surface contact does not settle: the points that friction holds carry "
                    "more than their pressures allow, by "
                 << std::fixed << std::setprecision(1) << 100.0 * c.HELD_EXCESS
                 << " % of mu times the pressures (a body tips or turns about them); smaller steps may let it "
                    "settle.";
            driver::report_line("");
            driver::report_line(" ***ERROR: " + text.str());
        }
        raise_reason(18);
    }
    return 1;
}

}  // namespace

std::int32_t S2S_MC_PROCESS_3(std::int32_t mode) {
    if (mode == 2) return status_after_convergence();
    if (mode == 3) return augmentation();
    return status_after_iteration();
}

std::int32_t s2s_converged_flag() { return S2S_COMMON.CONVERGED_MC; }
bool s2s_friction() { return mc().has_friction(); }
std::int32_t s2s_status_changed() { return S2S_COMMON.S2S_RESET; }
std::int32_t s2s_closed_points() { return S2S_COMMON.NMC_CUR; }

void COPY_CONTACT_STATE() {
    auto& c = mc();
    EntityWalk walk;
    EntityRef e;
    while (walk.next(e))
        for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m)
            for (std::int32_t j = 1; j <= e.n_p; ++j) c.MC_LAMBDA(j, m) = pushing_pressure(j, m);
}

void S2S_MC_AUG_FRICTION() {
    auto& c = mc();
    auto& rs = S2S_RUN_STATE;
    each_frictional_point([&](const EntityRef& e, std::int32_t j) {
        const std::int64_t m0 = e.first_pair;
        const Vec3 tau = entity_point_trial(e, j, c.EPSN(2, e.b));
        double size = 0.0;
        const double p = pushing_pressure(j, m0);
        const double phi = MC_SLIP_FUNCTION(tau.data(), c.MC_MU(m0), p, size);
        const std::int32_t was = c.MC_SLIP_STATE(j, m0);
        const bool stick = phi <= 0.0;
        const double f = stick ? 1.0 : size > 0.0 ? c.MC_MU(m0) * p / size : 0.0;
        if (stick != (was == 0)) rs.FRIC_CHANGED = 1;
        for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) {
            for (int i = 0; i < 3; ++i) c.MC_LAMBDA_T(3 * (j - 1) + i + 1, m) = f * tau[static_cast<std::size_t>(i)];
            c.MC_SLIP_STATE(j, m) = stick ? 0 : 1;
        }
    });
    clear_pass_releases();
}

void S2S_MC_CHK_CONSTRN() {
    auto& c = mc();
    auto& rs = S2S_RUN_STATE;
    const double rt_old = c.KCON == 1 ? 0.0 : rs.RT;
    c.CONVERGED_MC = 0;
    rs.R = 0.0;
    rs.RT = 0.0;
    // Normal pass: mean normalised penetration of the closed points.
    bool shell_met = false;
    std::int64_t nclose = 0;
    {
        EntityWalk walk;
        EntityRef e;
        while (walk.next(e)) {
            if (e.last_pair < e.first_pair) continue;
            ShellScale s = source_scale(e);
            for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) target_scale(s, m);
            const double area = entity_area(e);
            for (std::int32_t j = 1; j <= e.n_p; ++j) {
                if (c.MC_STATE(j, e.first_pair) <= 0) continue;
                double v = normalised(std::fabs(entity_point_sum(e, c.MC_GAP, j)), s, area);
                if (s.shell) v = shell_scaled(v, s.ratio, f32(0.01f));
                rs.R += v;
                ++nclose;
            }
            shell_met = shell_met || s.shell;
        }
    }
    if (nclose > 0) rs.R /= static_cast<double>(nclose);
    driver::trace("S2S_MC_CHK_CONSTRN: NCLOSE R ", nclose, rs.R);
    if (!c.has_friction()) {
        // A point that opened or closed since the accepted iteration's
        // formation carries a force that iteration did not balance: one more
        // pass (while the passes are few) takes it in.
        const bool status_held = c.RCHANGE == 0.0 || c.KCON > 4;
        if (status_held && (rs.R < pass_tol_r() || (c.KCON > 4 && rs.R < 5.0 * pass_tol_r()))) c.CONVERGED_MC = 1;
        if (shell_met && c.KCON > 4) {
            if (rs.R < 10.0 * pass_tol_r()) c.CONVERGED_MC = 1;
            return;
        }
        if (c.KCON == 1) c.R_FIRST = rs.R;
        return;
    }
    // Friction pass.
    rs.RSTCHANGE = 0.0;
    rs.RU = 0.0;
    if (c.KCON > 1) rs.NSTICK_REF = 0;
    double sum_p2 = 0.0, sum_d2 = 0.0, sum_t2 = 0.0, sum_dt2 = 0.0, rt_max = 0.0;
    std::int64_t nfric = 0, nstick = 0, nchg = 0, held_past_limit = 0, tension_points = 0;
    double held_excess = 0.0, capacity = 0.0;  // trial past the limit of the points held; sum of mu p
    {
        EntityWalk walk;
        EntityRef e;
        while (walk.next(e)) {
            if (e.last_pair < e.first_pair) continue;
            ShellScale s = source_scale(e);
            for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) target_scale(s, m);
            const double area = entity_area(e);
            const std::int64_t m0 = e.first_pair;
            for (std::int32_t j = 1; j <= e.n_p; ++j) {
                const double p = c.MC_PRESSURE(j, m0);
                const double pushed = pushing_pressure(j, m0);
                if (p < 0.0) ++tension_points;
                const double dl = p - c.MC_LAMBDA(j, m0);
                sum_p2 += p * p;
                sum_d2 += dl * dl;
                double err = std::fabs(dl);
                if (p != 0.0) err /= std::fabs(p);
                double f = 0.0;
                if (e.frictional) {
                    ++nfric;
                    const Vec3 slip = entity_point_slip(e, j);
                    const Vec3 lt = vec3_at(c.MC_LAMBDA_T, m0, j);
                    Vec3 tau = entity_point_trial(e, j, c.EPSN(2, e.b));
                    double size = 0.0;
                    const double phi = MC_SLIP_FUNCTION(tau.data(), c.MC_MU(m0), pushed, size);
                    const double limit = c.MC_MU(m0) * pushed;
                    // A point held in the pass carried its whole trial
                    // traction: past the limit of its pressure (beyond a
                    // hundredth) the pass balanced a force friction cannot
                    // give, whatever the multipliers' change says.
                    if (pass_held(e.b, j) && size > 1.01 * limit) ++held_past_limit;
                    // Points the pass held by their trial traction (the
                    // last augmentation found them sticking) carried it
                    // whole, however far past their limit the pass took
                    // them: a tall block tipped onto its edge, one point
                    // carrying most of the contact 12 % past mu p, was
                    // accepted with one point of 48 changing its state.
                    capacity += limit;
                    if (iteration_slide_force(e.b, m0, j, size, false) < 0.0) held_excess += std::max(0.0, size - limit);
                    if (phi <= 0.0) {
                        double v = normalised(std::sqrt(dot3(slip, slip)), s, area);
                        if (s.shell) v = shell_scaled(v, s.ratio, f32(0.01f));
                        rs.RU += v;
                        ++nstick;
                        if (c.MC_SLIP_STATE(j, m0) == 1) ++nchg;
                    } else {
                        const double k = size > 0.0 ? limit / size : 0.0;
                        for (double& t : tau) t *= k;
                        if (c.MC_SLIP_STATE(j, m0) == 0) ++nchg;
                    }
                    const double t2 = tau[0] * tau[0] + tau[1] * tau[1] + tau[2] * tau[2];
                    sum_t2 += t2;
                    const Vec3 dt{tau[0] - lt[0], tau[1] - lt[1], tau[2] - lt[2]};
                    f = std::sqrt(dot3(dt, dt));
                    sum_dt2 += f * f;
                    if (t2 > 0.0) f /= std::sqrt(t2);
                }
                rt_max = std::max(rt_max, err + f);
            }
            shell_met = shell_met || s.shell;
        }
    }
    if (nstick > 0) rs.RU /= static_cast<double>(nstick);
    rs.RU += rs.R;
    const double denominator = sum_t2 + sum_p2;
    rs.RT = denominator != 0.0 ? std::sqrt((sum_dt2 + sum_d2) / denominator) : std::sqrt(sum_dt2 + sum_d2);
    if (nfric > 0) rs.RSTCHANGE = static_cast<double>(nchg) / static_cast<double>(nfric);
    // The change of the tangential multipliers on their own (RTT). RT pools
    // them with the normal pressures, which are over three times the largest
    // friction force and far more while the friction builds up, so RT alone
    // accepts an augmentation whose friction forces have not settled (a
    // sticking point then slides by the step's increment and the friction
    // lags far behind mu N): each acceptance below asks RTT to meet RT's
    // tolerance too. Tangential forces below a millionth of the pressures
    // (no tangential load yet) are round-off, and so is their change: they
    // are measured against that floor, else RTT is the ratio of two
    // round-offs, of order one, and no augmentation is ever accepted.
    const double tangential_scale = std::max(sum_t2, 1e-12 * sum_p2);
    const double RTT = tangential_scale != 0.0 ? std::sqrt(sum_dt2 / tangential_scale) : std::sqrt(sum_dt2);
    driver::trace("S2S_MC_CHK_CONSTRN: NSTICK RU ", nstick, rs.RU);
    driver::trace("S2S_MC_CHK_CONSTRN: RT ", rs.RT);
    driver::trace("S2S_MC_CHK_CONSTRN: RT tangential ", RTT);
    driver::trace("S2S_MC_CHK_CONSTRN: RT_MAX ", rt_max);
    driver::trace("S2S_MC_CHK_CONSTRN: RSTCHANGE ", rs.RSTCHANGE);
    // Convergence.
    const double RU = rs.RU, RT = rs.RT, RS = rs.RSTCHANGE;
    if (RU < pass_tol_r() && RT < pass_tol_t() && RS < f32(0.01f) && RTT < pass_tol_t()) c.CONVERGED_MC = 1;
    double tol_u = shell_met ? f32(0.01f) : f32(0.005f), tol_t = f32(0.05f);
    if (c.KCON >= 15) {
        tol_u = f32(0.01f);
        tol_t = f32(0.1f);
    }
    if (c.KCON > 4 && RU < tol_u && RT < tol_t && RS < tol_t && RTT < tol_t) c.CONVERGED_MC = 1;
    double rtchg = 0.0;
    if (rt_old != 0.0 && rt_old != 1.0) {
        driver::trace("S2S_MC_CHK_CONSTRN: RT_OLD RT/RT_OLD", rt_old, RT / rt_old);
        if (RT / rt_old > 0.95 && (RT < 0.01 || (c.KCON > 4 && RT < tol_t)) && RTT < tol_t &&
            (RU < pass_tol_r() || (c.KCON > 4 && RU < tol_u)) && (RS < f32(0.01f) || (c.KCON > 4 && RS < tol_t)))
            c.CONVERGED_MC = 1;
        rtchg = (RT - rt_old) / rt_old;
    }
    // Refused only when the held tractions carry more than a twentieth of
    // the friction the pressures allow past their limits: passes refused
    // for a few per cent (a hundredth) went on through passes that settled
    // elsewhere, in runs whose steps had been right (a block pulled along x
    // and back turned its friction against a forward pull).
    constexpr double kHeldExcessRefused = 0.05;
    c.HELD_EXCESS = capacity > 0.0 && held_excess > kHeldExcessRefused * capacity ? held_excess / capacity : 0.0;
    if (c.HELD_EXCESS > 0.0) {
        driver::trace("S2S_MC_CHK_CONSTRN: held tractions past the limits ", c.HELD_EXCESS);
        c.CONVERGED_MC = 0;
    }
    // Nor while a point the pass held closed as a two-sided spring pulls
    // (two_sided_pressure): contact only pushes.
    if (tension_points > 0) {
        driver::trace("S2S_MC_CHK_CONSTRN: points in tension ", tension_points);
        c.CONVERGED_MC = 0;
    }
    if (held_past_limit > 0) {
        driver::trace("S2S_MC_CHK_CONSTRN: points held past their limit ", held_past_limit);
        c.CONVERGED_MC = 0;
    }
    // Tangential penalty reduction and restore. The reduction is for
    // multipliers that do not settle: the stick and slip states chatter, or
    // RT grows while it is large. Growth alone of a small RT (0.04 to 0.06,
    // as the friction states settle while the block begins to slide) is no
    // such sign, and a tangential penalty cut a hundredfold lets the points
    // still sticking slide under their load, so that the step ends with its
    // friction short of mu N.
    if (c.KCON > 1 && RT > 0.25 && (RS > 0.25 || rtchg > 0.25) && c.iepsn_reduce2mc == 0) {
        if (c.IEPSN_RMC < 3) {
            c.iepsn_reduce2mc = 1;
            c.KCON_RMC2 = c.KCON;
            SCALE_EPSN(2);
            if (RT > 0.3 && (RS > 0.3 || rtchg > f32(0.3f)) && c.IEPSN_RMC < 2) {
                c.iepsn_reduce2mc = 2;
                SCALE_EPSN(2);
            }
        }
        driver::trace("S2S_MC_CHK_CONSTRN: iepsn_reduce2mc (1) = ", c.iepsn_reduce2mc);
    }
    double rnstick;
    if (rs.NSTICK_REF < nstick) rnstick = rs.NSTICK_REF < 1 ? static_cast<double>(nstick) : static_cast<double>(nstick) / rs.NSTICK_REF;
    else rnstick = nstick < 1 ? static_cast<double>(rs.NSTICK_REF) : static_cast<double>(rs.NSTICK_REF) / static_cast<double>(nstick);
    if (c.KCON == c.KCON_RMC2 + 1 && RU > 0.001 && rnstick < 2.0 && c.iepsn_reduce2mc > 0) {
        --c.iepsn_reduce2mc;
        SCALE_EPSN(3);
        if (c.iepsn_reduce2mc > 0) {
            --c.iepsn_reduce2mc;
            SCALE_EPSN(3);
        }
        driver::trace("S2S_MC_CHK_CONSTRN: RNSTICK iepsn_reduce2mc (2) = ", rnstick, c.iepsn_reduce2mc);
    }
    if (c.KCON == 1) c.R_FIRST = RU;
}

} // namespace solver::contact
