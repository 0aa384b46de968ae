/*
 * Refuses a run whose prescribed motion relies on a time curve that is undefined or too short. The
 * check collects curve numbers from displacement control, the prescribed displacements and the
 * base acceleration, and passes them to one shared test. That test combines the curve table in
 * memory with the ".ITC" records and compares the curve's last time with the end of the run.
 * Nothing is stored here, so the control options, load counts and curve data must be filled before
 * the check is called.
 */
#include "solver/driver/motion_curves.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>

#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/inertia_loads.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/load_vector.h"
#include "solver/driver/time_curves.h"

namespace solver::driver {
namespace {

bool defined(std::int32_t curve) {
    // The range test comes first because it guards the table index. Curve c is item 2c of ".ITC"
    // with its point count in field 2, so curve 3 is item 6.
    return curve >= 1 && curve <= 100 && TIME_CURVE_DATA.curves[static_cast<std::size_t>(curve - 1)].defined != 0 &&
           modeldb::DB_GET_INT(modeldb::FILE_TABLE.itc, 2, 2 * curve) > 0;
}

// The end time of the run (the options' end time; the last of fixed steps
// may pass it by the rounding of the increment to three decimals).
double run_end_time() { return STEP_LIMITS.end_time; }

void refuse(const std::string& text) { setup_error({"Error: " + text}, text); }

std::string time_text(double t) {
    std::ostringstream s;
    s << std::setprecision(6) << t;
    return s.str();
}

// `what` names the motion; `timed`: the curve must reach the end of the run.
void check(std::int32_t curve, const std::string& what, bool timed) {
    if (!defined(curve)) {
        refuse("Time curve " + std::to_string(curve) + " of " + what + " is not defined.");
    }
    if (!timed) return;
    const double end = run_end_time();
    const float last = curve_last_time(curve);
    // The tolerance grows with the end time but never falls below 1e-5. For an end at 1000 it is
    // 0.01: a curve ending at 999.995 passes, one ending at 999.98 is refused.
    if (static_cast<double>(last) + 1e-5 * std::max(1.0, std::fabs(end)) < end)
        refuse("Time curve " + std::to_string(curve) + " of " + what + " ends at time " +
               time_text(last) + ", before the end of the run at time " + time_text(end) + ".");
}

} // namespace

std::int32_t controlling_curve() {
    const std::int32_t c = modeldb::ANALYSIS_CONTROL.words_7_42_43[0];
    return c == 0 ? 1 : c;
}

float curve_last_time(std::int32_t curve) {
    const std::int32_t itc = modeldb::FILE_TABLE.itc;
    if (curve < 1 || curve > 100) return 0;
    const std::int32_t points = modeldb::DB_GET_INT(itc, 2, 2 * curve);
    if (points < 1) return 0;
    // The last time sits at field 10 + points: for curve 3 with 4 points, field 14 of item 6.
    return modeldb::DB_GET_REAL(itc, 10 + points, 2 * curve);
}

void CHECK_MOTION_CURVES() {
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    // Control mode 2 skips the end-time test, so its curves need only be defined.
    const bool timed = ac.SOLUTION_CONTROL_MODE != 2;
    if (ac.SOLUTION_CONTROL_MODE == 1) {
        const std::int32_t c = controlling_curve();
        if (c < 1 || c > 100)
            refuse("The controlling time curve " + std::to_string(c) +
                   " of the displacement control is no curve number (1 to 100).");
        check(c, "the controlled displacement", timed);
    }
    if (LOAD_COUNTS.PRESC_COUNT > 0 && prescribed_curves())
        for (std::int32_t c = 1; c <= 100; ++c)
            if (LOAD_COUNTS.record3[static_cast<std::size_t>(6 + c - 1)] != 0) check(c, "the prescribed displacements", timed);
    const auto& ld = LOAD_DATA;
    if (ld.base != 0)
        for (std::size_t k = 0; k < 3; ++k)
            if (ld.base_curve[k] > 0 && ld.base_amplitude[k] != 0)
                check(ld.base_curve[k], std::string("the base acceleration along ") + "xyz"[k], timed);
}

} // namespace solver::driver
