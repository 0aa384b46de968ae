// The gap iteration of a step: after every solve with the factorised
// stiffness it finds the closed gaps with their normal and friction forces
// (contact passes over the target surfaces, the force solution by the
// flexibility method, the friction passes), puts the response to the load
// and the gap forces into the caller's solution, switches the friction model
// once when it fails and raises step reset reason 8 otherwise.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/driver/load_store.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {
namespace {

std::size_t vec_len(std::span<double> v) {
    const auto n = static_cast<std::size_t>(std::max(driver::LOAD_COUNTS.VEC_LEN, 0));
    return std::min(n, v.size());
}

std::int32_t friction_digit(std::int32_t option) { return option % 10; }

bool displacement_control() { return modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE == 1; }

// True when gaps with friction are in contact and some of them slide.
bool friction_gaps_slide() {
    const auto& a = GAP_ARRAYS;
    if (GAP_STEP.FRICTION_MODEL == 0) return false;
    for (std::int32_t k = 1; k <= a.N; ++k)
        if (a.force(k) != 0 && friction_digit(a.option(k)) < 0) return true;
    return false;
}

// The largest force of the automatic soft springs under the displacements x
// less `base` (the springs' own record of what they already carry).
double spring_change(std::span<const double> x, std::span<const double> base) {
    const auto& d = GAP_CONTROL.auto_spring_diag;
    const std::size_t n = std::min(d.size(), x.size());
    double change = 0;
    for (std::size_t i = 0; i < n; ++i) change = std::max(change, std::fabs(d[i] * x[i] - (i < base.size() ? base[i] : 0.0)));
    return change;
}

// The size of the forces at stake: the loads, the gap forces and `carried`.
double forces_at_stake(std::int32_t record, double carried) {
    double scale = carried;
    std::vector<double> load(static_cast<std::size_t>(std::max(driver::LOAD_COUNTS.VEC_LEN, 0)));
    driver::VEC_READ(load.data(), static_cast<std::int32_t>(load.size()), record);
    for (const double v : load) scale = std::max(scale, std::fabs(v));
    for (const double v : GAP_ARRAYS.force.v) scale = std::max(scale, std::fabs(v));
    return scale;
}

// Gap values come from single-precision coordinates: a spring force below a
// millionth of the forces at stake is noise.
constexpr double kSpringTolerance = 1e-6;

// Whether the springs' share, passes apart, shows that they alone hold a
// part of the model: each pass takes off them a fixed share of what they
// carry while the model holds itself; a share that stays near nothing, three
// times in a row, means that nothing else holds it. With friction gaps
// sliding once is enough: the model then slides on at every pass, further
// over the target surfaces.
class SlowShare {
public:
    void start() { last_ = 0, slow_ = 0, passes_ = 0; }
    bool stuck(double change) {
        slow_ = passes_ > 0 && change > 0.97 * last_ ? slow_ + 1 : 0;
        last_ = change;
        ++passes_;
        return slow_ >= (friction_gaps_slide() ? 1 : 3);
    }
    std::int32_t passes() const { return passes_; }

private:
    double last_ = 0;
    std::int32_t slow_ = 0, passes_ = 0;
};

// The relief of the automatic soft springs in a linear step. The springs
// only keep the stiffness regular while gaps are open; the solution must not
// lean on them. The step's solution x solves (K + Ks) x = load + gap forces +
// relief, so the springs carry Ks x - relief: the relief is raised to Ks x
// and the gap iteration repeated until what they carry is negligible. A part
// of the model that nothing but the springs holds (no support, or gaps that
// slide) lets the relief grow without end: the step then fails with a message
// that says so.
class SpringRelief {
public:
    void start() {
        GAP_CONTROL.spring_relief.clear();
        share_.start();
    }

    // The watch of the springs' share starts again (the relief stays): the
    // iteration runs again with other sliding directions.
    void watch_again() { share_.start(); }

    enum class Outcome { settled, again, failed };

    Outcome check(std::span<const double> x, std::int32_t record) {
        auto& c = GAP_CONTROL;
        const auto& d = c.auto_spring_diag;
        if (d.empty() || nonlinear_analysis() || central_difference() || driver::SOLVER_CONTROL.iterative != 0)
            return Outcome::settled;
        const std::size_t n = std::min(d.size(), x.size());
        if (c.spring_relief.size() < n) c.spring_relief.resize(n, 0.0);
        const double change = spring_change(x, c.spring_relief);
        const double carried = spring_change(x, {});
        if (change <= kSpringTolerance * forces_at_stake(record, carried)) return Outcome::settled;
        if (share_.stuck(change) || share_.passes() > kPassLimit) return Outcome::failed;
        for (std::size_t i = 0; i < n; ++i) c.spring_relief[i] = d[i] * x[i];
        return Outcome::again;
    }

private:
    static constexpr std::int32_t kPassLimit = 500;
    SlowShare share_;
};

// The same watch in a nonlinear step, where the springs stay out of the
// residual: each equilibrium iteration takes off them what the iteration
// before put on, so the change of their forces from iteration to iteration
// shrinks while the model holds itself. It lives from call to call of the
// step's gap iteration.
struct SpringWatch {
    std::int32_t iteration = -1;
    std::vector<double> forces;  // the springs' forces at the last iteration
    SlowShare share;
    void reset() { *this = SpringWatch{}; }
};
SpringWatch SPRING_WATCH;
const common::RecordReset reset_spring_watch{[] { SPRING_WATCH.reset(); }};

// True when the totals x of a nonlinear equilibrium iteration show that
// only the springs hold a part of the model.
bool springs_alone_hold(std::span<const double> x, std::int32_t record) {
    auto& w = SPRING_WATCH;
    const auto& d = GAP_CONTROL.auto_spring_diag;
    if (d.empty() || !nonlinear_analysis() || central_difference() || driver::SOLVER_CONTROL.iterative != 0) return false;
    const std::int32_t iter = equations_iteration();
    const std::size_t n = std::min(d.size(), x.size());
    if (iter == 0) {
        // The step starts from the displacements it began with.
        const auto& start = driver::VECTORS.DISP_REF;
        w.forces.assign(n, 0.0);
        for (std::size_t i = 0; i < n && i < start.size(); ++i) w.forces[i] = d[i] * start[i];
        w.share.start();
    } else if (iter <= w.iteration || w.forces.size() != n) {
        return false;  // the same iteration once more (a line-search trial)
    }
    w.iteration = iter;
    const double change = spring_change(x, w.forces);
    for (std::size_t i = 0; i < n; ++i) w.forces[i] = d[i] * x[i];
    if (change <= kSpringTolerance * forces_at_stake(record, spring_change(x, {}))) return false;
    return w.share.stuck(change);
}

// The contact state a step starts from (what the end of the step before
// keeps on ".IDA" for a restore), held while the gap iteration of the step's
// first solution runs: a friction-model switch or a relief of the soft
// springs starts the iteration again from it. Before the first step has
// ended ".IDA" holds no such state, only the room reserved for it.
class StepStartState {
public:
    void take() {
        const auto& a = GAP_ARRAYS;
        normal_carry_ = a.normal_carry.v, vel_ = a.vel.v, saved_dirs_ = a.saved_dirs.v, point_ = a.point.v;
        option_saved_ = a.option_saved.v;
        pcg_flag_ = a.pcg_flag.v, status_ = a.status.v, segment_ = a.segment.v, hint_ = a.hint.v;
        dispctl_ = GAP_WORK.dispctl;
        ramp_factor_saved_ = GAP_CONTROL.ramp_factor_saved;
    }
    void put_back() const {
        auto& a = GAP_ARRAYS;
        a.normal_carry.v = normal_carry_, a.vel.v = vel_, a.saved_dirs.v = saved_dirs_, a.point.v = point_;
        a.option_saved.v = option_saved_;
        a.pcg_flag.v = pcg_flag_, a.status.v = status_, a.segment.v = segment_, a.hint.v = hint_;
        GAP_WORK.dispctl = dispctl_;
        GAP_CONTROL.ramp_factor_saved = ramp_factor_saved_;
    }

private:
    std::vector<float> normal_carry_, vel_, saved_dirs_, point_;
    std::vector<std::int32_t> option_saved_;
    std::vector<std::int16_t> pcg_flag_, status_, segment_, hint_;
    std::array<double, 6> dispctl_{};
    double ramp_factor_saved_ = 0;
};

// True when gaps with friction are in contact.
bool friction_gaps_in_contact() {
    const auto& a = GAP_ARRAYS;
    if (GAP_STEP.FRICTION_MODEL == 0) return false;
    for (std::int32_t k = 1; k <= a.N; ++k)
        if (a.force(k) != 0 && friction_digit(a.option(k)) != 0) return true;
    return false;
}

// Whether a friction gap that sticks has slipped in the solution: one that
// was closed when the step began and sticks is held where it was then, so
// its tangential gap value from the step's start stays near nothing (gap
// values come from single-precision coordinates: some 1e-7 of the model's
// size). A force solution in which some gaps slide and the others stick has
// been seen to let the sticking ones slip as far as the sliding ones, or
// further (a block pulled by a prescribed motion: steps ended "converged"
// with the friction turned against the pull, its sticking gaps slipped by
// some 1e-3 of the model's size, twice as far as the sliding ones). A slip
// is taken for one when it passes 1e-5 of the model's size and half the
// largest slip of the sliding gaps: smaller ones, which the force solution
// leaves at sticking gaps beside sliding ones while the friction rises to
// its limit, leave the friction forces within a few per cent of an
// independent solution's.
bool sticking_gaps_slipped(std::span<double> solution) {
    constexpr double kSlipTolerance = 1e-5;  // model sizes
    constexpr double kSlideShare = 0.5;      // of the sliding gaps' slip
    const auto& a = GAP_ARRAYS;
    const std::int32_t N = a.N;
    const double size = driver::STEP_STATE.model_size;
    const auto in_contact = [&](std::int32_t k) { return a.status(k) >= 1 && a.force(k) != 0; };
    const auto held = [&](std::int32_t k) {
        return in_contact(k) && a.status_prev(k) > 0 && friction_digit(a.option(k)) > 0;
    };
    if (GAP_STEP.FRICTION_MODEL < 2 || !(size > 0.0)) return false;
    bool any = false;
    for (std::int32_t k = 1; k <= N && !any; ++k) any = held(k);
    if (!any) return false;
    if (nonlinear_analysis()) GAP_SOL_BASIS(solution, 1);
    std::vector<double> values(static_cast<std::size_t>(3 * N), 0.0);
    GAP_VALUES(solution, values, 2, -1);
    const auto slip = [&](std::int32_t k) { return std::fabs(values[static_cast<std::size_t>(k - 1)]); };
    double slide = 0;
    for (std::int32_t k = 1; k <= N; ++k)
        if (in_contact(k) && friction_digit(a.option(k)) < 0) slide = std::max(slide, slip(k));
    const double tolerance = std::max(kSlipTolerance * size, kSlideShare * slide);
    for (std::int32_t k = 1; k <= N; ++k)
        if (held(k) && slip(k) > tolerance) return true;
    return false;
}

// The step fails: the loads have no support but the automatic soft springs.
void spring_relief_failed() {
    const auto step = driver::STEP_STATE.global_step;
    const bool friction = friction_gaps_in_contact();
    const std::string text =
        friction ? "The loads of step " + std::to_string(step) +
                       " exceed the friction that the gaps can carry: with the gaps sliding, nothing but the "
                       "automatic soft springs would hold the model."
                 : "In step " + std::to_string(step) +
                       " a part of the model is held only by the automatic soft springs of the gap groups: its "
                       "loads find no support (check the supports and the contact surfaces).";
    driver::report_line("");
    driver::report_line(" ***ERROR: " + text);
    shell::FATAL_BOX(text, 2);
}

// Whether the solution x of a static run has run off: a node moved by more
// than ten times the model's size (the diagonal of its bounding box). Open
// gaps hold nothing, so a part of the model that only gaps support (groups
// without soft springs) is free while they are open: its stiffness is
// singular but for rounding, which leaves a pivot that passes, and the
// solution moves the part away by some 1e12 with every gap open, a state
// that then looks settled. (In a dynamic run the masses keep the stiffness
// regular.)
bool solution_ran_off(std::span<const double> x) {
    constexpr double kRunOff = 10.0;  // model sizes
    if (driver::RUN_SIZES.ANALYSIS_KIND == 5) return false;
    const double size = driver::STEP_STATE.model_size;
    const auto& ids = equations::EQUATION_NUMBERS;
    return size > 0.0 && MAX_NODE_DISP(x, ids.ID_ARRAY, ids.NEQ) > kRunOff * size;
}

// The step fails: a part of the model that only gaps hold ran off.
void gaps_hold_nothing() {
    const std::string text = "In step " + std::to_string(driver::STEP_STATE.global_step) +
                             " a part of the model is held only by gaps, and open gaps hold nothing: its stiffness is "
                             "singular (give the gap groups soft springs, or check the supports and the gap openings).";
    driver::report_line("");
    driver::report_line(" ***ERROR: " + text);
    shell::FATAL_BOX(text, 2);
}

// The run ends on gap iterations that do not converge: the report names the
// cause (the run's closing lines send the reader to it), and whether gaps
// with friction cycle between sticking and sliding (as a load past the
// friction they can carry often leaves them).
void gap_nonconvergence_ends_run() {
    const auto step = driver::STEP_STATE.global_step;
    std::string text = "The gap iterations of step " + std::to_string(step) + " do not converge";
    if (friction_gaps_in_contact())
        text += ": the gaps with friction do not settle between sticking and sliding.";
    else
        text += ".";
    driver::report_line("");
    driver::report_line(" ***ERROR: " + text);
}

} // namespace

std::int32_t gap_load_record() { return driver::lds_records().force(); }

// ---- Small services of the iteration ----

void GAP_SOL_BASIS(std::span<double> solution, std::int32_t target) {
    auto& c = GAP_CONTROL;
    if (target == c.sol_basis) return;
    if (target == 1 || target == -1) {
        const auto& v = driver::VECTORS;
        const bool start = equations_iteration() == 0 && driver::SOLVER_CONTROL.iterative == 0;
        const std::vector<double>& base = start ? v.DISP_REF : v.DISP_CUR;
        const std::size_t n = std::min(vec_len(solution), base.size());
        for (std::size_t i = 0; i < n; ++i) solution[i] += target * base[i];
    }
    c.sol_basis = target;
}

void GAP_STATUS_COUNT(std::int32_t& count, std::int32_t mode, std::int32_t flag) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    const std::int32_t N = a.N;
    if (mode == 1) {
        std::int32_t closed = 0, zero = 0;
        for (std::int32_t k = 1; k <= N; ++k) {
            if (a.status(k) >= 1) ++closed;
            else if (a.status(k) == 0) ++zero;
            if (a.status(k) != 0) a.act_count(k) = -1;
        }
        c.closed_before = closed;
        c.active_limit = closed + zero;
        for (std::int32_t k = 1; k <= N; ++k) a.saved_force(k) = count != 0 ? a.force(k) : 0.0;
        if (closed > 0 && zero > 0)
            for (std::int32_t k = 1; k <= N; ++k)
                if (a.status(k) == 0) a.act_count(k) = -1;
        return;
    }
    count = 0;
    for (std::int32_t k = 1; k <= N; ++k) {
        const double F = a.force(k);
        if (a.status(k) >= 1 && F == 0) a.status(k) = static_cast<std::int16_t>(-a.status(k));
        const bool carries = a.status(k) >= 0 && F != 0;
        if (mode == -1) a.pcg_flag(k) = carries ? 1 : 0;
        if (!carries) continue;
        ++count;
        if (flag == 0 && friction_digit(a.option(k)) != 0) GAP_FRICTION_ALIGN(k, a.option(k));
    }
}

void GAP_FORCE_RESPONSE(std::span<double> solution, std::int32_t record, std::int32_t mode) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    const std::int32_t N = a.N;
    const std::size_t n = vec_len(solution);
    driver::VEC_READ(solution.data(), static_cast<std::int32_t>(n), record);
    const auto load = solution.first(n);
    // The forces of the automatic soft springs, taken back off the springs.
    for (std::size_t i = 0; i < std::min(n, c.spring_relief.size()); ++i) load[i] += c.spring_relief[i];
    if (mode == 0) {
        for (std::int32_t k = 1; k <= N; ++k) {
            const double F = a.force(k);
            if (F == 0) continue;
            std::int32_t& option = a.option(k);
            if (friction_digit(option) != 0) {
                GAP_NORMAL(load, F, a.force(N + k), k, 0);
                bool marked = false;
                if ((option / 1000) % 10 < 0) {
                    option += 1000;
                    marked = true;
                } else if (option % 1000 < -100) {
                    marked = true;
                }
                if (std::abs(friction_digit(option)) == 3 && !marked && c.M >= 3 * N)
                    GAP_NORMAL(load, 0, a.force(2 * N + k), k, 3);
            } else {
                GAP_NORMAL(load, F, 0, k, 1);
            }
        }
    } else if (mode == -1) {
        for (std::int32_t k = 1; k <= N; ++k)
            if (a.normal_carry(k) != 0) GAP_NORMAL(load, -a.normal_carry(k), 0, k, -1);
    }
    if (c.friction_load_sign > 0)
        for (std::int32_t k = 1; k <= N; ++k)
            if (a.force(N + k) != 0) GAP_NORMAL(load, 0, a.force(N + k), k, 2);
    driver::EQUATION_CALLS.SKY_SOLVE(equations_iteration(), load);
    c.sol_basis = -1;
}

void GAP_STEP_VECTORS_IO(std::int32_t mode) {
    auto& c = GAP_CONTROL;
    if (central_difference()) return;
    auto& v = driver::VECTORS;
    const std::int64_t m = c.step_vector_length;
    const std::int64_t E = driver::IDA_POSITIONS.end;
    const auto at = [](std::int64_t p) {
        return std::pair{static_cast<std::int32_t>(p & 0xFFFFFFFF), static_cast<std::int32_t>(p >> 32)};
    };
    const auto io = [&](std::vector<double>& vec, std::int64_t pos, bool write) {
        const std::int64_t count = 8 * std::min<std::int64_t>(m, static_cast<std::int64_t>(vec.size()));
        if (count <= 0) return;
        const auto [lo, hi] = at(pos);
        const std::int64_t done = write ? common::UNIT_WRITE64(c.ida_unit, vec.data(), lo, hi, count)
                                        : common::UNIT_READ64(c.ida_unit, vec.data(), lo, hi, count);
        if (done != count) {
            const std::string text = std::string("The step vectors of the gap iteration cannot be ") +
                                     (write ? "written to " : "read from ") + common::ProblemFileName(".IDA") + ".";
            driver::report_line(" Error: " + text);
            shell::FATAL_BOX(text, 2);
            driver::RUN_END();
        }
    };
    if (mode == 1) {
        if (c.ida_open == 0) {
            std::int32_t unit = 0, status = 1;
            common::UNIT_OPEN(".IDA", 'B', unit, status);
            if (status != 0) return;
            c.ida_unit = unit;
            c.ida_open = 1;
        }
        io(v.DISP_DIR, E, true);
        io(v.DISP_LS, E + 8 * m, true);
        return;
    }
    if (mode == 2 && c.ida_open != 0) {
        io(v.DISP_DIR, E, false);
        io(v.DISP_LS, E + 8 * m, false);
    }
    if (c.ida_open != 0) common::UNIT_CLOSE(c.ida_unit);
    c.ida_open = 0;
    c.ida_unit = 0;
}

void GAP_FORCES_TO_LOAD(std::span<double> vector, double factor) {
    auto& a = GAP_ARRAYS;
    if (factor == 0 || a.N <= 0) return;
    const std::int32_t N = a.N;
    const auto load = vector.first(vec_len(vector));
    for (std::int32_t k = 1; k <= N; ++k) {
        const double F = a.force(k);
        if (F == 0) continue;
        GAP_NORMAL(load, F / factor, a.force(N + k) / factor, k, 0);
    }
}

// ---- The gap iteration ----

void GAP_ITER(std::span<std::int32_t> /*diag_addr*/, std::span<double> solution, std::span<double> /*pivots*/) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    auto& gs = GAP_STEP;
    const auto& st = driver::STEP_STATE;
    // 1, 2.
    driver::STEP_RESET.friction_state = 0;
    gs.gap_iter_result = 0;
    c.contact_iteration_flag = 0;
    const std::int32_t record = gap_load_record();
    // 3.
    if (a.N <= 0 || c.groups.empty()) return;
    const std::int32_t N = a.N;
    const std::int32_t T = gs.segment_count;
    const bool cd = central_difference();
    const std::int32_t iter = equations_iteration();
    const bool nonlinear = nonlinear_analysis();
    std::int32_t cpass = -1, h = 0;
    const auto& tan_block = [&]() { return std::span<double>(a.value.v).subspan(static_cast<std::size_t>(N)); };
    // 4.
    enum class Path { setup, pass, flex, viscous, friction, closed_count, closing, nonconvergence, failure, finish,
                      finish_negative };
    Path path = Path::setup;
    StepStartState start;
    if (iter == 0) start.take();
    if (!(cd && iter > 2)) {
        shell::MSG_SCREEN(10335, {}, 1);
        if (T > 0) shell::MSG_SCREEN(10336, {}, 1);
        if (iter == 0) gs.FRICTION_MODEL = c.friction_model_input;
        c.friction_model_entry = gs.FRICTION_MODEL;
        if (c.normals_update > 0) {
            GAP_UPDATE_NORMALS(solution, record);
            if (reset_reason() == 8) path = Path::failure;
        }
    }
    std::int32_t p = 0, v = 0, s = 0, q = 0, r = 0, k = 0, e = 0, f = 0;
    std::int32_t solutions = 0;
    SpringRelief relief;
    relief.start();
    std::int32_t turns = 0;
    constexpr std::int32_t kTurnLimit = 25;
    std::vector<SlideTurn> slide_turns;
    if (iter == 0) a.slide_dir.fill(0);
    const std::int32_t solution_limit = 2 * std::max(N + 30, 250);
    for (;;) {
        switch (path) {
        case Path::setup: {
            // 5 - 9.
            if (c.ramp_switch == 1) {
                const double dt = st.dt, t = static_cast<double>(st.step_time);
                const double remaining = dt + driver::STEP_LIMITS.end_time - t;
                c.ramp_factor = remaining != 0 ? dt / remaining : 1.0;
            } else {
                c.ramp_factor = 1.0;
            }
            p = v = s = q = 0;
            solutions = 0;
            if (nonlinear) {
                GAP_SOL_BASIS(solution, 1);
                c.sol_basis = 1;
            } else {
                c.sol_basis = 0;
            }
            GAP_VALUES(solution, a.value.v, 1, 0);
            if (gs.FRICTION_MODEL >= 2) GAP_VALUES(solution, tan_block(), 2, 0);
            if (gs.FRICTION_MODEL == 3) a.tan_work.fill(0);
            c.friction_pass = 0;
            std::int32_t count = 0;
            GAP_COUNT_ACTIVE(count, 0);
            c.pairing_count = -1;
            cpass = -1;
            h = 0;
            r = 0;
            c.contact_retry = T > 0 ? 0 : -1;
            path = Path::pass;
            break;
        }
        case Path::pass: {
            // 10 - 14.
            if (cd && cpass == 0) {
                path = Path::finish;
                break;
            }
            if (c.block_count > 1) shell::MSG_SCREEN(10337, {}, 1);
            if (nonlinear) GAP_SOL_BASIS(solution, 1);
            if (T > 0) {
                // The pass clears the change flag and raises it when a
                // contact point changed enough to need another pass.
                CONTACT_ITERATION(solution, cpass, h);
                if (!cd) shell::SCREEN_NUMBER(1, 22, 65, cpass);
                if (reset_reason() == 8) {
                    path = Path::failure;
                    break;
                }
                if (gs.gap_iter_result < 0) {
                    path = Path::finish_negative;
                    break;
                }
                if (c.pairing_count == 0 || r > 0 || (cpass == 1 && q > 0)) h = 1;
                if (cd) h = 0;
                r = 0;
            }
            if (c.friction_pass > 0 && c.friction_pass != 3 && c.contact_retry <= 0)
                GAP_VALUES(solution, a.tan_work.v, 2, -1);
            path = Path::flex;
            break;
        }
        case Path::flex: {
            // 15. Friction releases and reversals can cycle without end
            // (a released gap sticks, its force exceeds the friction limit,
            // it slides again): past the iteration limit of the force
            // solution the call ends as not converged, which switches the
            // friction model once and otherwise cuts the step or ends the
            // run.
            if (++solutions > solution_limit) {
                path = Path::nonconvergence;
                break;
            }
            k = -1;
            GAP_FLEX_SOLVE(solution, record, k, p);
            if (c.contact_retry == 2) {
                c.contact_retry = 3;
                r = 1;
                reset_reason() = 0;
                path = Path::pass;
                break;
            }
            if (reset_reason() == 8) {
                path = Path::failure;
                break;
            }
            if (gs.gap_iter_result < 0) {
                path = Path::finish_negative;
                break;
            }
            if (p == 0) p = 1;
            path = Path::viscous;
            break;
        }
        case Path::viscous: {
            // 16.
            if (gs.viscous_count > 0) {
                GAP_CONV(solution, v);
                if (reset_reason() == 8) {
                    path = Path::failure;
                    break;
                }
                if (gs.gap_iter_result < 0) {
                    path = Path::finish_negative;
                    break;
                }
                if (v > 0) {
                    path = Path::flex;
                    break;
                }
            }
            path = Path::friction;
            break;
        }
        case Path::friction: {
            // 17.
            if (c.friction_pass > 0 && k > 0) {
                FRICTION_SWITCH(solution, h, r, s);
                if (reset_reason() == 8) {
                    path = Path::failure;
                    break;
                }
                if (s > 0) {
                    path = Path::flex;
                    break;
                }
                if (T > 0) {
                    h = std::max(h, r);
                    path = Path::closed_count;
                } else if (r > 0) {
                    r = 0;
                    path = Path::flex;
                } else {
                    path = Path::closing;
                }
                break;
            }
            path = T > 0 ? Path::closed_count : Path::closing;
            break;
        }
        case Path::closed_count: {
            // 18.
            GAP_STATUS_COUNT(k, 0, h);
            shell::SCREEN_NUMBER(1, 21, 65, k);
            gs.closed_gaps = k;
            if (cpass > 75 || (automatic_stepping_on() && cpass > 30)) {
                gs.contact_iters = cpass;
                GAP_FORCES();
            }
            if (c.contact_retry == 1 && k == 0) {
                path = cpass > 0 ? Path::nonconvergence : Path::closing;
            } else if (k == 0) {
                c.contact_retry = 1;
                if (cpass == 0) {
                    path = Path::closing;
                } else if (h != 0) {
                    r = 1;
                    path = Path::pass;
                } else {
                    path = Path::nonconvergence;
                }
            } else {
                c.contact_retry = 0;
                if (cpass > 0) path = h != 0 ? Path::pass : Path::closing;
                else path = Path::pass;
            }
            break;
        }
        case Path::closing: {
            // 19 (models without target segments).
            if (T == 0 && cpass > 0 && k == 0) {
                path = Path::nonconvergence;
                break;
            }
            e = 0;
            // 20.
            if (gs.FRICTION_MODEL == 0) {
                path = Path::finish;
                break;
            }
            f = 0;
            if (k > 0 && !cd) {
                GAP_STATUS_CHANGE(e, f);
                if (e > 0) {
                    r = 1;
                    path = Path::pass;
                    break;
                }
                if (f > 0) {
                    r = 1;
                    GAP_FORCE_RESPONSE(solution, record, 0);
                }
            }
            if (c.friction_pass == 0) {
                c.friction_pass = gs.FRICTION_MODEL;
                GAP_COUNT_ACTIVE(f, 1);
                if (gs.FRICTION_MODEL == 3) GAP_VALUES(solution, a.tan_work.v, 2, -2);
                path = Path::pass;
                break;
            }
            if (f > 0) {
                path = Path::pass;
                break;
            }
            // 21.
            if (gs.FRICTION_MODEL != 3) {
                path = Path::finish;
                break;
            }
            if (nonlinear && c.sol_basis != 1) GAP_SOL_BASIS(solution, 1);
            GAP_VALUES(solution, a.tan_work.v, 2, -1);
            GAP_GROUP_PAIRING(q);
            if (reset_reason() == 8) {
                path = Path::failure;
                break;
            }
            if (q == 0) {
                path = Path::finish;
                break;
            }
            GAP_FORCE_RESPONSE(solution, record, 0);
            a.tan_work.fill(0);
            c.pairing_count = -1;
            cpass = std::min(cpass, 0);
            c.friction_pass = 0;
            path = Path::pass;
            break;
        }
        case Path::nonconvergence: {
            // 26.
            if (displacement_control() && iter == 0) {
                gs.gap_iter_result = -1;
                path = Path::finish_negative;
                break;
            }
            if (!automatic_stepping_on()) shell::MSG_SCREEN(10338, {}, 2);
            reset_reason() = 8;
            path = Path::failure;
            break;
        }
        case Path::failure: {
            // 27.
            const std::int32_t m = gs.FRICTION_MODEL;
            if (m > 0 && m == c.friction_model_entry && m == c.friction_model_input) {
                const std::int32_t model = (m - 1) % 2 + 2;
                gs.FRICTION_MODEL = model;
                GAP_FORCE_RESPONSE(solution, record, 1);
                reset_reason() = 0;
                if (iter == 0) {
                    start.put_back();
                    GAP_DATA();
                }
                if (!automatic_stepping_on()) {
                    shell::MSG_SCREEN(model == 3 ? 10339 : 10340, {}, 2);
                    shell::SCREEN_NUMBER(2, 23, 65, st.global_step);
                }
                driver::report(common::FortranFormat("(1X,A,I5,A,I3)"), "No convergence for contact with friction, step=",
                               st.global_step, ",  Iter=", iter);
                driver::report_line(model == 3 ? " An automatic switch is made to the New Friction Model."
                                               : " An automatic switch is made to the old Friction Model.");
                driver::report_line("");
                path = Path::setup;
                break;
            }
            // 28.
            if (!automatic_stepping_on()) {
                GAP_STEP_VECTORS_IO(3);
                gap_nonconvergence_ends_run();
                driver::RUN_END();
            }
            GAP_STEP_VECTORS_IO(3);
            return;
        }
        case Path::finish: {
            // A state in which a gap that sticks has slipped has not
            // settled: the iteration goes on as one that does not converge
            // (the other friction model, then the run's end or a cut step).
            if (!cd && sticking_gaps_slipped(solution)) {
                path = Path::nonconvergence;
                break;
            }
            // The automatic soft springs relieved (linear steps).
            if (const auto outcome = relief.check(solution, record); outcome == SpringRelief::Outcome::again) {
                GAP_FORCE_RESPONSE(solution, record, 1);
                // The step is solved again from where it began: contact
                // points, statuses and the reference of sticking friction
                // as they were at its start, not where the last solution
                // left them (a sliding gap would otherwise stick where it
                // slid to).
                start.put_back();
                GAP_DATA();
                path = Path::setup;
                break;
            } else if (const bool springs_hold = outcome == SpringRelief::Outcome::failed ||
                                                 springs_alone_hold(solution, record);
                       springs_hold || solution_ran_off(solution)) {
                if (springs_hold) spring_relief_failed();
                else gaps_hold_nothing();
                GAP_STEP_VECTORS_IO(3);
                if (!automatic_stepping_on()) driver::RUN_END();
                reset_reason() = 8;
                return;
            }
            // Sliding gaps whose friction does not point along their slip:
            // they begin to slide in a direction nearer it, and the
            // iteration runs again from where it began. (A gap that begins
            // to slide takes the direction of the friction that would have
            // held it and keeps it while the passes settle the others;
            // Coulomb's law wants it along the slip.)
            if (gs.FRICTION_MODEL == 2 && !cd && turns < kTurnLimit) {
                if (nonlinear) GAP_SOL_BASIS(solution, 1);
                if (GAP_SLIDE_TURN(solution, slide_turns)) {
                    ++turns;
                    relief.watch_again();
                    GAP_FORCE_RESPONSE(solution, record, 1);
                    if (iter == 0) {
                        start.put_back();
                        GAP_DATA();
                    }
                    path = Path::setup;
                    break;
                }
            }
            // 22.
            GAP_STATUS_COUNT(gs.closed_gaps, 0, -1);
            if (!cd || iter <= 2 || gs.closed_gaps > gs.closed_gaps_shown) {
                shell::SCREEN_NUMBER(1, 21, 65, gs.closed_gaps);
                if (cd) gs.closed_gaps_shown = std::max(gs.closed_gaps_shown, gs.closed_gaps);
            }
            gs.contact_iters = cpass;
            if (k > 0 || v != 0) GAP_STEP_VECTORS_IO(2);
            path = Path::finish_negative;
            break;
        }
        case Path::finish_negative: {
            // 23 - 25.
            if (nonlinear && c.sol_basis != -1) {
                GAP_SOL_BASIS(solution, -1);
                c.sol_basis = -1;
            }
            if (gs.gap_iter_result < 0 && st.global_step == 1) {
                for (std::int64_t i = 1; i <= a.force.size(); ++i) a.force(i) = 0;
                a.order.fill(0);
                a.fric_dir.fill(0);
                c.active_count = 0;
                GAP_FORCE_RESPONSE(solution, record, 0);
            }
            GAP_STEP_VECTORS_IO(3);
            return;
        }
        }
    }
}

} // namespace solver::contact
