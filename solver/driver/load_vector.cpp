// The start of a step and its load vector.
#include "solver/driver/load_vector.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/binary_files.h"
#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/path_text.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/finite_checks.h"
#include "solver/driver/handover_files.h"
#include "solver/driver/inertia_loads.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/load_store.h"
#include "solver/driver/motion_curves.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_clock.h"
#include "solver/driver/run_files.h"
#include "solver/driver/solution_control.h"
#include "solver/driver/step_records.h"
#include "solver/driver/time_curves.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/equations/skyline/sparse_front.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/equations/transforms/plane_frame.h"

namespace solver::driver {

ElementLoads ELEMENT_LOADS;
// The registered reset assigns a default-constructed record, which leaves the switch at 0 and both
// load vectors empty.
static const common::RecordReset reset_element_loads{[] { ELEMENT_LOADS.reset(); }};

namespace {

const auto& ac() { return modeldb::ANALYSIS_CONTROL; }
// Mode 1 is displacement control and mode 2 is arc length. In both, a load parameter scales the
// reference load of record 1, so curve 1 is left out of the ordinary loop over the first family in
// LOAD_ASSEMBLE.
bool parametric() { return ac().SOLUTION_CONTROL_MODE == 1 || ac().SOLUTION_CONTROL_MODE == 2; }
bool central_difference() { return STEP_STATE.INTEGRATION_SCHEME == 3; }
bool dynamic_run() { return RUN_SIZES.ANALYSIS_KIND == 5; }
std::int32_t iter_count() { return equations::ELEM_LOOP.ITER_COUNT; }
// A negative length is raised to 0 before the conversion, since as an unsigned size it would
// become a huge count and run the loops past the vectors.
std::size_t vec_len() { return static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0)); }

// Clears the first n entries, or the whole vector if it is shorter, and leaves later entries as
// they are: n = 10 on a vector of 6 clears 6.
template <class T>
void zero_first(std::vector<T>& v, std::size_t n) {
    std::fill(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())), T{});
}

// A load pattern of the store into LOAD_PART; a record number beyond the
// patterns the store holds gives a zero pattern (the records after them hold
// the state vectors) and a trace line.
void read_pattern(std::int32_t record) {
    auto& v = VECTORS;
    // The clear comes before the test of the record number, so a missing pattern leaves zeros for
    // add_scaled_part. Without it, the pattern of the curve handled before would be added again
    // under this curve's factor.
    zero_first(v.LOAD_PART, vec_len());
    if (record <= lds_records().L) {
        VEC_READ(v.LOAD_PART.data(), LOAD_COUNTS.VEC_LEN, record);
        return;
    }
    // The flag limits the trace to the first missing record. It lives in LOAD_STORE, so it holds
    // across steps and iterations.
    if (!LOAD_STORE.beyond_patterns_reported) {
        trace("LOAD_ASSEMBLE: no load pattern stored for record ", record, " (patterns: ", lds_records().L, ")");
        LOAD_STORE.beyond_patterns_reported = true;
    }
}

// Each product is formed and summed in double and then rounded to float, the precision LOAD_SUM is
// stored in. The smallest of the three lengths bounds the loop, so vectors of unequal size are not
// overrun.
void add_scaled_part(double factor) {
    auto& v = VECTORS;
    const std::size_t n = std::min({vec_len(), v.LOAD_SUM.size(), v.LOAD_PART.size()});
    for (std::size_t i = 0; i < n; ++i) v.LOAD_SUM[i] = static_cast<float>(v.LOAD_SUM[i] + factor * v.LOAD_PART[i]);
}

// The value of a prescribed curve: a point value above 9.9e7 in magnitude
// marks the DOF free in that segment (1e8 returned), except at the segment
// end whose value is usable.
float prescribed_curve_value(std::int32_t run_step, std::int32_t curve) {
    const CurveTime ct = curve_time(run_step);
    // This call must come before the curve is read below, because it leaves the segment number,
    // end times and end values in the curve's own record. A segment number of 0 means none was
    // found, and the value is then 0.
    CURVE_SEGMENT(curve, ct.search);
    const TimeCurve& cv = TIME_CURVE_DATA.curves[static_cast<std::size_t>(curve - 1)];
    if (cv.segment == 0) return 0;
    const bool start_free = std::fabs(cv.start_value) > 9.9e7f, end_free = std::fabs(cv.end_value) > 9.9e7f;
    if (!start_free && !end_free) {
        // Linear interpolation within the segment: from 2 at time 0 to 10 at time 4, time 1 gives
        // 2 + 8 / 4 * 1 = 4. A segment of zero length returns its end value, which avoids a
        // division by zero.
        const float span = cv.end_time - cv.start_time;
        if (span == 0.0f) return cv.end_value;
        return cv.start_value + (cv.end_value - cv.start_value) / span * (ct.value - cv.start_time);
    }
    if (start_free && end_free) return 1e8f;
    // The time comparison is exact. With a usable start value 3 at time 2 and a free end, time 2
    // returns 3 and any later time in the segment returns 1e8. The next line treats a free start
    // in the same way.
    if (end_free) return ct.value == cv.start_time ? cv.start_value : 1e8f;
    return ct.value == cv.end_time ? cv.end_value : 1e8f;
}

// Moves 4n bytes at a byte position of ".PDP"; a short transfer ends the run.
void pdp_transfer(float* data, std::int32_t n, std::int64_t pos, bool write) {
    const std::int32_t unit = RUN_FILE_SLOTS.pdp;
    const std::int64_t bytes = 4 * std::int64_t{n};
    // The 64-bit position is passed as two 32-bit halves: byte 4294967304 becomes high 1 and low
    // 8. A low half of 2^31 or more turns negative as a signed number but keeps its bits.
    const auto low = static_cast<std::int32_t>(pos & 0xFFFFFFFF), high = static_cast<std::int32_t>(pos >> 32);
    // A unit number of 0 or less counts as -1 bytes moved, which cannot equal the requested size,
    // so a file that is not open takes the same error path as a short transfer.
    const std::int64_t moved = unit <= 0 ? -1
                               : write   ? common::UNIT_WRITE64(unit, data, low, high, bytes)
                                         : common::UNIT_READ64(unit, data, low, high, bytes);
    if (moved != bytes) {
        const std::string text = common::ProblemFileName(".PDP") + ": " + std::to_string(bytes) + " bytes at byte " +
                                 std::to_string(pos) + (write ? " cannot be written" : " are not held by the file");
        setup_error({"Error: " + text}, text);
    }
}

// The accumulated prescribed values of a nonlinear run (PRESC_ACCUM) into
// ".PDP" after each curve's pattern, once the step has converged: a restart
// reads them back as the prescribed motion reached so far. Written at the
// start of a step only, they were one step old at a restart, and the first
// restarted step applied the motion of the last step again.
void store_prescribed_totals() {
    const std::int32_t n = LOAD_COUNTS.PRESC_COUNT;
    if (STEP_STATE.NONLINEAR == 0 || central_difference() || !prescribed_curves() || n <= 0) return;
    std::vector<float> totals(VECTORS.PRESC_ACCUM.begin(), VECTORS.PRESC_ACCUM.end());
    // Padding with zeros guarantees n values for the transfers below, even if PRESC_ACCUM is
    // shorter than the number of prescribed values.
    totals.resize(static_cast<std::size_t>(n), 0.0f);
    std::int64_t pos = 0;
    // Each flagged curve owns two blocks of n floats, the pattern and then the totals, and every
    // totals block receives the same values. With n = 5 and two flagged curves, the totals go to
    // bytes 20 and 60. The layout must match the position arithmetic of PRESC_STEP_VALUES, which
    // reads these blocks back.
    for (std::int32_t c = 1; c <= 100; ++c) {
        if (LOAD_COUNTS.record3[static_cast<std::size_t>(6 + c - 1)] == 0) continue;
        pos += 4 * std::int64_t{n};
        pdp_transfer(totals.data(), n, pos, true);
        pos += 4 * std::int64_t{n};
    }
}

// The model has face pressures that the element routines load (the
// pressure-load switch of the options and items in ".PSR").
bool face_pressures() {
    return ac().load_option == 1 && modeldb::DB_ITEM_COUNT(modeldb::FILE_TABLE.psr) > 0;
}

} // namespace

void prescribed_motion_inertia(std::span<double> load) {
    auto& v = VECTORS;
    std::vector<float> node_data;
    equations::EFF_LOAD_I(load, v.DIR_SAVE, node_data, v.MASS_DIAG, v.LOAD_SUM, 0);
}

void FACE_REFERENCE_LOAD() {
    auto& ls = LOAD_STORE;
    auto& loads = ELEMENT_LOADS;
    // PARAM_LOAD raises this flag when it starts a collection. Lowering it at once makes a second
    // call do nothing, otherwise the same face loads would be added to record 1 twice.
    if (!ls.reference_faces_pending) return;
    ls.reference_faces_pending = false;
    loads.load_vector_switch = 0;
    const std::int32_t n = LOAD_COUNTS.VEC_LEN;
    std::vector<float> record(vec_len(), 0.0f);
    // Record 1 already holds the reference load that PARAM_LOAD wrote, including gravity and
    // rotation terms, so the faces are added to it by a read, a sum and a write. Later PARAM_LOAD
    // calls then read the complete load.
    VEC_READ(record.data(), n, 1);
    for (std::size_t i = 0; i < record.size() && i < loads.reference.size(); ++i)
        record[i] = static_cast<float>(record[i] + loads.reference[i]);
    VEC_WRITE(record.data(), n, 1);
    loads.reference.clear();
}

bool curve_load_cases() { return LOAD_COUNTS.record3[0] > 0; }
bool second_load_family() { return LOAD_COUNTS.record3[1] > 0; }
bool prescribed_curves() {
    for (std::size_t c = 0; c < 100; ++c)
        if (LOAD_COUNTS.record3[6 + c] != 0) return true;
    return false;
}

// The store keeps two displacement slots that take turns, so that the state of the step before
// survives while the new one is written. DISP_SLOT_RECORD relies on this exchange to find the
// state it is asked for.
void STEP_STORE(std::int32_t mode) {
    auto& ls = LOAD_STORE;
    auto& v = VECTORS;
    const LdsRecords r = lds_records();
    const std::int32_t n = LOAD_COUNTS.VEC_LEN;
    const std::int32_t run_step = STEP_STATE.RUN_STEP;
    const bool dynamic = dynamic_run();
    const bool cd = central_difference();
    const bool first_call = ls.first_store_call;
    ls.first_store_call = false;
    // VEL_ACC holds the velocities in its first half and the accelerations in its second, so the
    // acceleration of equation i (from 0) is at m + i. The two halves go to separate records.
    const std::size_t m = v.VEL_ACC.size() / 2;
    if (run_step == 0) {
        const bool odd = (ac().restart_step % 2) != 0;
        ls.slot_current = odd ? r.slot2() : r.slot1();
        ls.slot_previous = odd ? r.slot1() : r.slot2();
        ls.stored_step = 0;
        if (mode == 2) VEC_WRITE(v.DISP_DIR.data(), n, ls.slot_previous);
        if (first_call && ac().restart_mode != 1 && !dynamic) {
            // The velocity, acceleration and previous-slot records exist from
            // the first call on, written from the cleared vectors.
            const std::vector<float> zeros(vec_len(), 0.0f);
            const std::vector<double> dzeros(vec_len(), 0.0);
            VEC_WRITE(zeros.data(), n, r.velocity());
            VEC_WRITE(zeros.data(), n, r.acceleration());
            // In mode 2 the line further up has just written DISP_DIR into this slot, and zeros
            // would wipe it out.
            if (mode != 2) VEC_WRITE(dzeros.data(), n, ls.slot_previous);
        }
    } else if (mode == 2 && run_step != ls.stored_step) {
        // The slots are exchanged on the first write of a new run step. If step 4 is in slot A,
        // the first write of step 5 makes B current and A previous; another write within step 5
        // goes to B again and leaves step 4 intact in A. Exchanging on every write would overwrite
        // the older state.
        std::swap(ls.slot_current, ls.slot_previous);
        ls.stored_step = run_step;
        SOLVER_CONTROL.substeps[1] = SOLVER_CONTROL.substeps[0];
    }
    if (ls.slot_current == 0) {  // a read before any assignment: the slots of run step 0
        const bool odd = (ac().restart_step % 2) != 0;
        ls.slot_current = odd ? r.slot2() : r.slot1();
        ls.slot_previous = odd ? r.slot1() : r.slot2();
    }
    if (mode == 2) {
        VEC_WRITE(v.DISP_REF.data(), n, ls.slot_current);
        if (run_step > 0) store_prescribed_totals();
        if (dynamic) {
            VEC_WRITE(v.VEL_ACC.data(), n, r.velocity());
            VEC_WRITE(v.VEL_ACC.data() + m, n, r.acceleration());
        }
        // In the explicit scheme the previous slot carries PIVOTS, and the read branch below takes
        // it from the same place. The two branches must keep the same pairing of vectors and
        // records.
        if (cd) VEC_WRITE(v.PIVOTS.data(), n, ls.slot_previous);
        VEC_WRITE(v.DISP_DIR.data(), n, r.increment());
        return;
    }
    VEC_READ(v.DISP_REF.data(), n, ls.slot_current);
    if (dynamic) {
        VEC_READ(v.VEL_ACC.data(), n, r.velocity());
        VEC_READ(v.VEL_ACC.data() + m, n, r.acceleration());
    }
    if (cd) VEC_READ(v.PIVOTS.data(), n, ls.slot_previous);
    VEC_READ(v.DISP_DIR.data(), n, r.increment());
}

std::int32_t DISP_SLOT_RECORD(std::int32_t which) {
    const auto& ls = LOAD_STORE;
    // Once the running step has been stored, its state is in the current slot and the state before
    // it in the previous one. Before that, the current slot still holds the last converged step.
    // During step 5, which = 0 therefore gives step 4 both before and after the store; other
    // values give the current slot.
    const bool stored_this_step = ls.stored_step != 0 && ls.stored_step == STEP_STATE.RUN_STEP;
    return which == 0 && stored_this_step ? ls.slot_previous : ls.slot_current;
}

void STEP_PREDICT(std::int32_t mode) {
    auto& v = VECTORS;
    const bool iterative = SOLVER_CONTROL.iterative != 0;
    if (mode != 1) {
        STEP_STORE(1);
        return;
    }
    if (dynamic_run()) {
        // LOAD_VECTOR multiplies its inertia terms by MASS_DIAG, which is filled here from the
        // mass record. The branch below reads the same record for static runs with gravity,
        // rotation or base loads.
        VEC_READ(v.MASS_DIAG.data(), LOAD_COUNTS.VEC_LEN, lds_records().mass());
        if (!iterative) equations::ZERO3();
    } else if (ac().gravity > 0 || ac().rotation_load > 0 || LOAD_DATA.base != 0) {
        VEC_READ(v.MASS_DIAG.data(), LOAD_COUNTS.VEC_LEN, lds_records().mass());
        if (!iterative) equations::LDS_READ_FLAGS.mass = 0;
    }
    // The read must come before the prediction, which is built from the DISP_REF and DISP_DIR it
    // restores. In the implicit and static cases the prediction is simply the last converged
    // displacement.
    STEP_STORE(1);
    const std::size_t n = std::min({vec_len(), v.DISP_CUR.size(), v.DISP_REF.size()});
    // The explicit scheme starts every step from the converged state: the
    // first step too, from the initial displacements (held as the increment
    // of the start) and the start increment of the initial velocities that
    // the set-up stored (without initial conditions both are zero).
    if (!central_difference()) {
        std::copy_n(v.DISP_REF.begin(), n, v.DISP_CUR.begin());
    } else {
        for (std::size_t i = 0; i < n; ++i) v.DISP_CUR[i] = v.DISP_REF[i] + v.DISP_DIR[i];
    }
}

void LOAD_VECTOR(std::span<double> rhs, std::int32_t vec_len_arg, std::int32_t highest_node, std::int32_t run_step,
                 std::int32_t remainder) {
    const std::int64_t started = CLOCK();
    auto& v = VECTORS;
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(vec_len_arg, 0)), rhs.size());
    std::fill(rhs.begin(), rhs.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
    // Pass 0 sets the time and the external load before the inertia terms are added. Pass 1 comes
    // after the step load is saved, so outside the explicit scheme the saved record does not
    // contain the inertia of prescribed motion.
    LOAD_ASSEMBLE(rhs, run_step, 0);
    const std::int32_t scheme = STEP_STATE.INTEGRATION_SCHEME;
    if (dynamic_run() && (scheme == 1 || scheme == 2)) {
        const auto& c = STEP_STATE.c;
        const double aR = LOAD_STEP_CTL.RAYLEIGH_M;
        const std::size_t m = v.VEL_ACC.size() / 2;
        // The displacement term belongs to a linear run, which solves for total displacements. A
        // nonlinear run solves for increments from the last state, so the known displacement drops
        // out.
        const bool linear = STEP_STATE.NONLINEAR == 0;
        for (std::size_t i = 0; i < n && i < m && i < v.MASS_DIAG.size(); ++i) {
            const double V = v.VEL_ACC[i], A = v.VEL_ACC[m + i];
            // The known velocity and acceleration enter the effective load through the integration
            // constants. Damping is aR times the mass, so both share one diagonal. With mass 2, aR
            // = 0, c[2] = 4, c[3] = 1, V = 3 and A = 5, the term is 12 + 5 = 17 and the load gains
            // 34.
            double term = V * (c[4] * aR + c[2]) + A * (c[5] * aR + c[3]);
            if (linear) term += v.DISP_REF[i] * (c[1] * aR + c[0]);
            rhs[i] += v.MASS_DIAG[i] * term;
        }
    }
    const bool cd = central_difference();
    if (!cd && (remainder == 0 || STEP_STATE.gap_count > 0 || LOAD_COUNTS.PRESC_COUNT > 0))
        VEC_WRITE(rhs.data(), static_cast<std::int32_t>(n), lds_records().step_load());
    LOAD_ASSEMBLE(rhs, run_step, 1);
    CHECK_FINITE_LOADS(rhs.first(n));
    // At the start of an explicit step the finished load goes into the step-load record and the
    // right-hand side is returned as zeros, ready for the element pass to add to. This follows
    // pass 1, so the record includes the inertia of prescribed motion.
    if (cd && iter_count() == 0) {
        VEC_WRITE(rhs.data(), static_cast<std::int32_t>(n), lds_records().step_load());
        std::fill(rhs.begin(), rhs.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
    }
    (void)highest_node;
    SOLVER_CONTROL.timers[TIMER_LOADS] += CLOCK() - started;
}

void LOAD_ASSEMBLE(std::span<double> load, std::int32_t run_step, std::int32_t pass) {
    auto& v = VECTORS;
    auto& ls = LOAD_STORE;
    const std::size_t n = std::min(vec_len(), load.size());
    if (pass == 1) {
        // The inertia terms of prescribed motion (rotation loads on the
        // displaced positions): into the load and into DIR_SAVE, which the
        // iterations add while the stiffness is kept.
        if (LOAD_DATA.inertia_follow != 0 && (iter_count() == 0 || equations::ELEM_LOOP.STIFF_KEEP == 0))
            prescribed_motion_inertia(load);
        else if (ls.param_temperature != 0)
            std::fill(v.DIR_SAVE.begin(), v.DIR_SAVE.end(), 0.0);
        return;
    }
    // 1. The time of the step.
    auto& lim = STEP_LIMITS;
    // The stored end time stands for the later iterations of automatic stepping; otherwise it is
    // replaced below. An arc-length run with fixed steps, start time 2, dt 0.5 and run step 3 gets
    // 3.5.
    double t_end = lim.step_end_time;
    // Arc-length steps count on past the end time (their load parameter, not
    // the time, ends the run).
    if (ac().automatic_stepping == 0)
        t_end = ac().SOLUTION_CONTROL_MODE == 2 ? lim.start_time + run_step * STEP_STATE.dt : fixed_step_end(run_step);
    else if (iter_count() == 0) t_end = lim.start_time + lim.accum_increment;
    if (ac().automatic_stepping == 0 || iter_count() == 0) {
        STEP_STATE.step_time = static_cast<float>(t_end);
        lim.step_end_time = t_end;
    }
    // The explicit scheme at the start of a step: the element pass that
    // follows adds the face loads of the step start to the right-hand side
    // and to the reference vector and those of the step end (the curve
    // values at the end of the step) to the second load vector.
    if (central_difference() && iter_count() == 0) {
        ELEMENT_LOADS.reference.assign(vec_len(), 0.0);
        ELEMENT_LOADS.second.assign(vec_len(), 0.0);
        auto& loop = equations::ELEM_LOOP;
        // The iteration count is raised for a moment so that curve_value answers for the end of
        // the step. The lower bound of 1 keeps it off 0, the count that stands for the step start.
        loop.ITER_COUNT = std::max(SOLVER_CONTROL.substeps[0], 1);
        for (std::int32_t c = 1; c <= 100; ++c)
            if (TIME_CURVE_DATA.curves[static_cast<std::size_t>(c - 1)].defined != 0)
                ls.curve_end_values[static_cast<std::size_t>(c - 1)] = curve_value(run_step, c);
        // The count must be back at 0 before the curve loads are evaluated. STEP_TEMPERATURES also
        // tests it and would otherwise take its branch for later iterations.
        loop.ITER_COUNT = 0;
    }
    if (!ls.motion_curves_checked && run_step >= 1) {
        ls.motion_curves_checked = true;
        CHECK_MOTION_CURVES();
    }
    // 2. The parametric reference load.
    if (parametric()) {
        PARAM_LOAD(load, run_step);
        // With a zero start step the scaled reference load is the whole load, and everything below
        // is passed over, including prescribed values and step temperatures.
        if (CONTROL_STATE.CTRL_START_STEP == 0) return;
    }
    // 3.
    zero_first(v.LOAD_PART, vec_len());
    // In a parametric run LOAD_SUM still holds the scaled reference load, which PARAM_LOAD has
    // already put into the load. Without this clear it would be counted twice when the sum is
    // added in step 6.
    zero_first(v.LOAD_SUM, vec_len());
    if (!parametric()) std::fill(v.PRESC_VALUES.begin(), v.PRESC_VALUES.end(), 0.0f);
    // 4, 5. The curve loads of both families.
    ls.record_counter = 0;
    const auto& curves = TIME_CURVE_DATA.curves;
    if (curve_load_cases()) {
        for (std::int32_t c = 1; c <= 100; ++c) {
            if (curves[static_cast<std::size_t>(c - 1)].defined == 0) continue;
            const std::int32_t record = ++ls.record_counter;
            // The skip follows the count, so curve 1 still uses up its record number and the later
            // curves find their own patterns.
            if (parametric() && c == 1) continue;
            const float value = curve_value(run_step, c);
            ls.CURVE_VALUES[static_cast<std::size_t>(c - 1)] = value;
            read_pattern(record);
            add_scaled_part(value);
        }
    }
    if (second_load_family()) {
        for (std::int32_t c = 1; c <= 100; ++c) {
            if (curves[static_cast<std::size_t>(c - 1)].defined == 0) continue;
            const std::int32_t record = ++ls.record_counter;
            const float value = curve_value(run_step, c);
            // The value is kept before the test below, so CURVE_VALUES is current even for a curve
            // whose pattern is then passed over.
            ls.CURVE_VALUES[static_cast<std::size_t>(c - 1)] = value;
            if (ac().load_option != 0 && ls.family2_nonzero == 0) continue;
            read_pattern(record);
            add_scaled_part(value);
        }
    }
    // 6.
    for (std::size_t i = 0; i < n && i < v.LOAD_SUM.size(); ++i) {
        // A parametric load already contains the scaled reference load, so the other curves are
        // added to it. In the other case the sum replaces whatever the load held.
        if (parametric()) load[i] += v.LOAD_SUM[i];
        else load[i] = v.LOAD_SUM[i];
    }
    // 7-9.
    if (ac().gravity > 0 || ac().rotation_load > 0 || LOAD_DATA.base != 0) BODY_LOADS(load, run_step);
    if (LOAD_COUNTS.PRESC_COUNT > 0) PRESC_STEP_VALUES(run_step);
    if (ac().temperature_load != 0) STEP_TEMPERATURES(run_step, modeldb::NODE_ARRAYS.NODE_COUNT);
}

void PARAM_LOAD(std::span<double> load, std::int32_t run_step) {
    auto& v = VECTORS;
    auto& ls = LOAD_STORE;
    auto& cs = CONTROL_STATE;
    const std::int32_t n = LOAD_COUNTS.VEC_LEN;
    // 1. Displacement control: the prescribed increment of the controlled DOF.
    if (ac().SOLUTION_CONTROL_MODE == 1 && iter_count() == 0) {
        const std::int32_t eq = STEP_STATE.disp_control_eq;
        // Equation numbers count from 1 and the vector from 0. An equation number outside the
        // vector leaves the saved displacement unchanged.
        if (eq >= 1 && static_cast<std::size_t>(eq) <= v.DISP_CUR.size())
            cs.ctrl_disp_saved = v.DISP_CUR[static_cast<std::size_t>(eq) - 1];
        const double value = curve_value(run_step, controlling_curve());
        // The increment is the change of the curve since the last step start: a curve going from
        // 0.2 to 0.5 gives 0.3. The old value must be used here before the next line replaces it.
        cs.CTRL_DISP_INCR = value - ls.ctrl_curve_value;
        ls.ctrl_curve_value = value;
        cs.CTRL_DISP_VALUE = value;
    }
    // 2.
    zero_first(v.LOAD_SUM, vec_len());
    std::fill(v.PRESC_VALUES.begin(), v.PRESC_VALUES.end(), 0.0f);
    // 3, 4.
    VEC_READ(v.LOAD_SUM.data(), n, 1);
    // The reference load is built at the opening iteration of run step 1. Every other call takes
    // record 1 as complete and sets the value of curve 1 to 1, because the load parameter does the
    // scaling.
    if (!(iter_count() == 0 && run_step == 1)) {
        ls.CURVE_VALUES[0] = 1;
    } else if (ac().restart_mode == 1) {
        // A continued run finds the reference load complete in record 1.
        std::int32_t defined = 0;
        for (const auto& cv : TIME_CURVE_DATA.curves) defined += cv.defined != 0 ? 1 : 0;
        ls.record_counter = 1 + defined;
        ls.CURVE_VALUES[0] = 1;
    } else {
        // The reference load is formed from the model's pattern each time
        // the first step starts (again after a cut-back).
        if (ls.reference_pattern.empty()) ls.reference_pattern.assign(v.LOAD_SUM.begin(), v.LOAD_SUM.begin() + n);
        else std::copy(ls.reference_pattern.begin(), ls.reference_pattern.end(), v.LOAD_SUM.begin());
        std::int32_t defined = 0;
        for (const auto& cv : TIME_CURVE_DATA.curves) defined += cv.defined != 0 ? 1 : 0;
        // The second family follows one record per defined curve of the first, so with three
        // curves defined its first pattern is record 4.
        ls.record_counter = 1 + defined;
        if (second_load_family()) {
            read_pattern(ls.record_counter);
            if (ac().load_option != 0) {
                // With this option the pattern is not added to the reference load, just tested for
                // a nonzero entry. The result decides whether LOAD_ASSEMBLE applies the second
                // family and whether family2_factor follows the load parameter below.
                ls.family2_nonzero = std::any_of(v.LOAD_PART.begin(), v.LOAD_PART.begin() + n,
                                                 [](float x) { return x != 0.0f; }) ? 1 : 0;
            } else {
                add_scaled_part(1.0);
            }
        }
        if (ac().gravity > 0 || ac().rotation_load > 0) PARAM_INERTIA_LOADS(v.LOAD_SUM);
        VEC_WRITE(v.LOAD_SUM.data(), n, 1);
        // The face pressures of the reference load (curves 0 and 1) are
        // collected by the opening element pass of the step and join record
        // 1 after it (FACE_REFERENCE_LOAD).
        if (face_pressures()) {
            ELEMENT_LOADS.reference.assign(vec_len(), 0.0);
            ELEMENT_LOADS.load_vector_switch = 1;
            ls.reference_faces_pending = true;
            ls.CURVE_VALUES[0] = 1;
        }
    }
    // A reference entry of 50 at parameter 0.4 gives a load of 20. LOAD_SUM is scaled after the
    // load has been formed from it; the reverse order would apply the parameter twice and give 8.
    const double lambda = cs.LOAD_PARAM;
    // 5.
    for (std::size_t i = 0; i < vec_len() && i < load.size(); ++i) load[i] = lambda * v.LOAD_SUM[i];
    for (std::size_t i = 0; i < vec_len(); ++i) v.LOAD_SUM[i] = static_cast<float>(lambda * v.LOAD_SUM[i]);
    if (ls.family2_nonzero != 0) ls.family2_factor = lambda;
}

void PRESC_STEP_VALUES(std::int32_t run_step) {
    auto& v = VECTORS;
    const std::int32_t n = LOAD_COUNTS.PRESC_COUNT;
    const auto count = static_cast<std::size_t>(std::max(n, 0));
    std::vector<double> sum(count, 0.0);
    if (prescribed_curves() && n > 0) {
        const bool restart = ac().restart_mode == 1;
        const bool nonlinear = STEP_STATE.NONLINEAR != 0;
        std::optional<common::SequentialFile> ldt;
        std::vector<std::uint8_t> record;
        std::string ldt_path;
        if (!restart) {
            const auto path = common::find_any_case(common::ProblemFileName(".LDT"));
            ldt_path = path ? path->string() : common::ProblemFileName(".LDT");
            try {
                if (!path) throw common::FileError(ldt_path + ": the file does not exist");
                ldt.emplace(*path, common::SequentialFile::Mode::read);
                // Three leading records are passed over to reach the prescribed patterns, which
                // are then read in sequence, one for each flagged curve in ascending order.
                for (int k = 0; k < 3; ++k) ldt->read_record(record);
            } catch (const common::FileError& e) {
                setup_error({std::string("Error: ") + e.what()}, e.what());
            }
        }
        std::vector<float> values(count, 0.0f);
        std::int64_t pos = 0;
        for (std::int32_t c = 1; c <= 100; ++c) {
            if (LOAD_COUNTS.record3[static_cast<std::size_t>(6 + c - 1)] == 0) continue;
            // In a free segment this value is 1e8, so the sum below receives 1e8 times the pattern
            // value of each DOF.
            const float value = prescribed_curve_value(run_step, c);
            if (!restart) {
                bool ok = false;
                try {
                    // A record longer than needed is accepted and its first values are used. One
                    // shorter than 4 bytes per value is treated like a missing record: 5 values
                    // need at least 20 bytes.
                    ok = ldt->read_record(record) && record.size() >= 4 * count;
                } catch (const common::FileError&) {
                    ok = false;
                }
                if (!ok) {
                    const std::string text = ldt_path + ": no record of " + std::to_string(n) +
                                             " prescribed values for time curve " + std::to_string(c);
                    setup_error({"Error: " + text}, text);
                }
                for (std::size_t k = 0; k < count; ++k) values[k] = common::get_f32(&record[4 * k]);
                // A fresh run copies the patterns into the file in its first step, and a restarted
                // run reads them from there instead of from the load file.
                if (run_step == 1) pdp_transfer(values.data(), n, pos, true);
            } else {
                pdp_transfer(values.data(), n, pos, false);
            }
            pos += 4 * std::int64_t{n};
            if (nonlinear) {
                // The totals are written at each call except in the first step of a restarted run,
                // where they are read to recover the motion already applied. A nonlinear run
                // therefore uses 8n bytes per curve and a linear one 4n. With n = 2, the second
                // curve's pattern starts at byte 16 or 8.
                pdp_transfer(v.PRESC_ACCUM.data(), n, pos, !(restart && run_step == 1));
                pos += 4 * std::int64_t{n};
            }
            for (std::size_t k = 0; k < count; ++k) sum[k] += static_cast<double>(value) * values[k];
        }
    }
    const bool linear = STEP_STATE.NONLINEAR == 0;
    const bool cd = central_difference();
    const std::size_t neq = static_cast<std::size_t>(std::max(LOAD_COUNTS.NEQ, 0));
    for (std::size_t k = 0; k < count && k < v.PRESC_VALUES.size(); ++k) {
        double value = sum[k];
        if (!linear) {
            // A nonlinear run needs the part of the motion still to be applied: a target of 0.5
            // with 0.3 reached gives 0.2, where a linear run keeps 0.5. The explicit scheme takes
            // the motion reached from the displacement vector, where the prescribed DOFs follow
            // the NEQ equations.
            const double base = cd ? (neq + k < v.DISP_CUR.size() ? v.DISP_CUR[neq + k] : 0.0) : v.PRESC_ACCUM[k];
            value -= base;
        }
        v.PRESC_VALUES[k] = static_cast<float>(value);
        v.PRESC_INCR[k] = static_cast<float>(value);
    }
    // Both work vectors are cleared here, so this method has to run after LOAD_ASSEMBLE has moved
    // LOAD_SUM into the load.
    zero_first(v.LOAD_PART, vec_len());
    zero_first(v.LOAD_SUM, vec_len());
}

void STEP_TEMPERATURES(std::int32_t run_step, std::int32_t node_count) {
    auto& ls = LOAD_STORE;
    auto& t = NODAL_TEMPERATURES;
    const auto nn = static_cast<std::size_t>(std::max(node_count, 0));
    // The first T records hold the temperature patterns and the three after them the step fields,
    // which the rotation below reuses in turn.
    const std::int32_t T = LOAD_COUNTS.B;
    const std::array<std::vector<float>*, 3> copies{&t.current, &t.previous, &t.before_previous};
    for (auto* copy : copies)
        if (copy->size() != nn) copy->assign(nn, 0.0f);
    // Taken on entry because the flags are all set at the end. It tells whether the copies in
    // memory can be shifted instead of read again.
    const bool held = t.loaded[0] && t.loaded[1] && t.loaded[2];
    // Later iterations: only the parametric field follows the load parameter.
    if (iter_count() > 0) {
        if (ls.param_temperature == 0) return;
        auto& current = t.current;
        if (!t.loaded[0]) TEMP_IO(current, node_count, t.records[0], 1);
        std::vector<float> field(nn, 0.0f);
        TEMP_IO(field, node_count, 1, 1);
        const double step = CONTROL_STATE.LOAD_PARAM_INCR;
        // The field held already contains the earlier load parameter, so just its increment is
        // added: a reference temperature of 100 and an increment of 0.05 raise the node by 5. The
        // result is written back to keep record and memory equal.
        for (std::size_t i = 0; i < nn; ++i) current[i] = static_cast<float>(current[i] + field[i] * step);
        TEMP_IO(current, node_count, t.records[0], 2);
        t.loaded[0] = true;
        return;
    }
    // 1. The three step records rotate with the global step.
    std::vector<float> sum(nn, 0.0f);
    const std::int32_t g = STEP_STATE.global_step;
    // The new field takes the oldest record and the other two keep their contents. With T = 4,
    // step 1 uses records 5, 6, 7 for current, previous and the one before, and step 2 uses 7, 5,
    // 6. The added 3 keeps the remainder from being negative.
    switch (((g % 3) + 3) % 3) {
    case 1: t.records = {T + 1, T + 2, T + 3}; break;
    case 2: t.records = {T + 3, T + 1, T + 2}; break;
    default: t.records = {T + 2, T + 3, T + 1}; break;
    }
    std::vector<float> initial(g == 1 ? nn : 0, 0.0f);
    // 2. The parametric temperature field of the reference record.
    if (parametric()) {
        std::vector<float> field(nn, 0.0f);
        TEMP_IO(field, node_count, 1, 1);
        if (std::any_of(field.begin(), field.end(), [](float x) { return x != 0.0f; })) {
            // A nonzero reference field switches on the branch for later iterations above, which
            // lets the temperatures follow the load parameter.
            ls.param_temperature = 1;
            const double lambda = CONTROL_STATE.LOAD_PARAM;
            for (std::size_t i = 0; i < nn; ++i) sum[i] = static_cast<float>(sum[i] + lambda * field[i]);
        }
    }
    if (SETUP_STATE.hto_exists) {
        // 3. The temperatures of the heat-transfer run.
        float time = STEP_STATE.step_time;
        HEAT_RUN_TEMP_STEP(time, g, node_count, sum);
        if (g == 1) {
            float start = static_cast<float>(STEP_LIMITS.start_time);
            HEAT_RUN_TEMP_STEP(start, g, node_count, initial);
        }
    } else {
        // 4. The temperature patterns of the defined curves.
        std::vector<float> pattern(nn, 0.0f);
        std::int32_t k = 0;
        for (std::int32_t c = 1; c <= 100; ++c) {
            if (TIME_CURVE_DATA.curves[static_cast<std::size_t>(c - 1)].defined == 0) continue;
            ++k;
            // Curves beyond the T stored patterns have no record of their own; reading on would
            // take a step field for a pattern.
            if (k > T) break;
            TEMP_IO(pattern, node_count, k, 1);
            if (std::all_of(pattern.begin(), pattern.end(), [](float x) { return x == 0.0f; })) continue;
            if (g == 1) equations::TEMP_LOAD_FIELD(initial, pattern, curve_value(-1, c), node_count, 1, c, 0);
            equations::TEMP_LOAD_FIELD(sum, pattern, curve_value(run_step, c), node_count, 0, c, 0);
        }
    }
    // 5.
    TEMP_IO(sum, node_count, t.records[0], 2);
    // The first global step has no earlier fields, so both older records receive the initial
    // temperatures.
    if (g == 1) {
        TEMP_IO(initial, node_count, t.records[1], 2);
        TEMP_IO(initial, node_count, t.records[2], 2);
    }
    // 6. The copies in memory follow the records.
    if (ac().automatic_stepping == 0 && held) {
        t.before_previous = std::move(t.previous);
        t.previous = std::move(t.current);
        t.current = std::move(sum);
    } else {
        for (std::size_t j = 0; j < 3; ++j) TEMP_IO(*copies[j], node_count, t.records[j], 1);
    }
    t.loaded = {true, true, true};
}

DispNorms DISP_NORMS(std::span<const double> vector) {
    DispNorms d;
    const auto& ids = equations::EQUATION_NUMBERS;
    const std::int32_t nodes = modeldb::NODE_ARRAYS.NODE_COUNT;
    for (std::int32_t node = 1; node <= nodes; ++node)
        for (int dof = 1; dof <= 6; ++dof) {
            const std::int32_t eq = ids.eq(node, dof);
            // A number below 1 means the DOF has no equation, and one beyond the vector has no
            // entry in it. Both are left out of the norms.
            if (eq < 1 || static_cast<std::size_t>(eq) > vector.size()) continue;
            const double value = std::fabs(vector[static_cast<std::size_t>(eq) - 1]);
            // The comparison is strict, so of two nodes with equal values the lower number is
            // kept. If all values are zero, the node stays 0. DOFs 1 to 3 count as translations
            // and 4 to 6 as rotations.
            if (dof <= 3 && value > d.translation) {
                d.translation = value;
                d.translation_node = node;
            } else if (dof > 3 && value > d.rotation) {
                d.rotation = value;
                d.rotation_node = node;
            }
        }
    return d;
}

} // namespace solver::driver
