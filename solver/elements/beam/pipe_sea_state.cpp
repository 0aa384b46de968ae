// The sea state of the immersed pipe, cable and buoy elements: the
// per-material tables read with the material sets, the sea state of the
// current element with its checks and solved wave lengths, the depth-table
// interpolation and the vertical gravity value.
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/inertia_loads.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/time_curves.h"
#include "solver/elements/beam/beam_services.h"
#include "solver/elements/beam/pipe_element.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"

namespace solver::elements {

SeaStateTables SEA_STATE_TABLES;
PipeWaveWork PIPE_WAVE_WORK;

namespace {

constexpr double kPi = 3.14159265358979;

[[noreturn]] void pipe_element_stop(const std::string& reason) {
    driver::REPORT_UNIT().write(common::list_directed(" Stop - Error in IMPIPE element number", equations::ELEM_LOOP.current));
    driver::REPORT_UNIT().write(common::list_directed(reason));
    driver::RUN_END();
}

} // namespace

void IMPIPE_CLEAR() { SEA_STATE_TABLES.reset(); }

void SEA_STATE_READ(std::int32_t m) {
    if (m < 1 || m > kSeaStateSets) return;
    const std::int32_t mat = modeldb::FILE_TABLE.mat;
    const std::int32_t record = modeldb::DB_GET_INT(mat, m, 156);
    if (record <= 0) return;
    // The material record names its ".WMT" record; one without its presence
    // word carries no sea state.
    if (modeldb::DB_GET_INT(modeldb::FILE_TABLE.wmt, record, 1) == 0) return;
    driver::NODE_CHECK(4, m);
    const auto& v = driver::SETUP_STATE.wmt_values;
    const auto at = [&](int k) { return static_cast<double>(v[static_cast<std::size_t>(k - 1)]); };
    auto& t = SEA_STATE_TABLES;
    const auto s = static_cast<std::size_t>(m - 1);
    t.depth[s] = at(1);
    t.density[s] = at(2);
    t.direction[s] = at(3);
    for (int p = 0; p < 8; ++p) {
        const auto i = static_cast<std::size_t>(p);
        t.current_z[s][i] = at(4 + 3 * p);
        t.current_speed[s][i] = at(5 + 3 * p);
        t.current_dir[s][i] = at(6 + 3 * p);
        t.temperature[s][i] = at(64 + p);
    }
    for (int k = 0; k < 12; ++k) {
        const auto i = static_cast<std::size_t>(k);
        t.table1[s][i] = at(28 + k);
        t.table2[s][i] = at(40 + k);
        t.table3[s][i] = at(52 + k);
    }
    for (int c = 0; c < 20; ++c) {
        const auto i = static_cast<std::size_t>(c);
        t.height[s][i] = at(72 + 4 * c);
        t.period[s][i] = at(73 + 4 * c);
        t.phase[s][i] = at(74 + 4 * c);
        t.length[s][i] = at(75 + 4 * c);
    }
    t.viscosity[s] = modeldb::DB_GET_REAL(mat, m, 68);
}

bool pipe_wave_length(double g, double T, double D, double& L) {
    // Newton's method on f(L) = L - L0 tanh(k D), k = 2 pi / L: f is
    // increasing and concave in L, so from the deep-water start L0 (above the
    // root, f(L0) >= 0) the iterates decrease monotonically onto the root, in
    // shallow water as well as deep.
    const double L0 = std::fabs(g) * T * T / 2 / kPi;
    if (!(L0 > 0) || !(D > 0)) return false;
    L = L0;
    for (int it = 0; it < 100; ++it) {
        const double kD = 2 * kPi * D / L;
        const double th = std::tanh(kD);
        const double f = L - L0 * th;
        const double ch = std::cosh(kD);
        const double df = 1 + L0 * kD / (L * ch * ch);
        const double next = L - f / df;
        if (!(next > 0) || !std::isfinite(next)) return false;
        const bool done = std::fabs((next - L) / L) <= static_cast<double>(1e-8f);
        L = next;
        if (done) return true;
    }
    return false;
}

void CHK_SEA_STATE() {
    auto& w = PIPE_WAVE_WORK;
    const auto& t = SEA_STATE_TABLES;
    // 1.
    w.reset();
    // 2. Sets above 20 have no sea state.
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    if (set < 1 || set > kSeaStateSets) return;
    const auto s = static_cast<std::size_t>(set - 1);
    w.depth = t.depth[s];
    if (w.depth == 0) return;
    // 3.
    w.density = t.density[s];
    w.direction = t.direction[s];
    // 4. The current profile, from the deepest point up to the surface.
    w.current_z[0] = t.current_z[s][0], w.current_speed[0] = t.current_speed[s][0], w.current_dir[0] = t.current_dir[s][0];
    if (w.current_z[0] == 0) {
        w.current_count = w.current_speed[0] == 0 ? 0 : 1;
    } else {
        w.current_count = 0;
        for (std::size_t k = 1; k < 8; ++k) {
            w.current_z[k] = t.current_z[s][k], w.current_speed[k] = t.current_speed[s][k], w.current_dir[k] = t.current_dir[s][k];
            if (w.current_z[k] == 0) {
                w.current_count = static_cast<std::int32_t>(k + 1);
                break;
            }
        }
        if (w.current_count == 0) {
            w.current_count = 1;
            pipe_element_stop(" Z-coordinate of current measurment must be input ending at the water surface (Z=0.0).");
        }
    }
    // 5. The current follows its time curve in static runs.
    if (driver::RUN_SIZES.ANALYSIS_KIND != 5 && w.current_count > 0) {
        const std::int32_t curve = modeldb::DB_GET_INT(modeldb::FILE_TABLE.mat, set, 157);
        if (curve > 0) {
            const double f = driver::curve_value(driver::STEP_STATE.RUN_STEP, curve);
            for (std::int32_t k = 0; k < w.current_count; ++k) w.current_speed[static_cast<std::size_t>(k)] *= f;
        }
    }
    // 6. The Reynolds-number tables and the viscosity they need.
    if (t.table1[s][0] != 0) {
        w.table1 = t.table1[s];
        bool coefficients = false;
        if (t.table2[s][0] != 0) w.table2 = t.table2[s], coefficients = true;
        if (t.table3[s][0] != 0) w.table3 = t.table3[s], coefficients = true;
        if (coefficients) {
            w.viscosity = t.viscosity[s];
            if (w.viscosity == 0)
                pipe_element_stop(" Viscosity must be input (>0.0) to compute the Renold number during the analysis.");
        }
    }
    // 7. Water temperatures relative to the reference temperature (the
    // nodal temperatures of the element services carry no further offset).
    const double reference = static_cast<double>(modeldb::ANALYSIS_CONTROL.reference_value);
    w.temperature_count = 0;
    for (std::int32_t k = 0; k < w.current_count; ++k) {
        const double value = t.temperature[s][static_cast<std::size_t>(k)];
        if (value != 0) ++w.temperature_count;
        w.temperature[static_cast<std::size_t>(k)] = value - reference;
    }
    // 8. The wave components up to the first of height 0.
    // The vertical gravity of the load state; in the mass phase the gravity
    // input itself.
    const double g = equations::PHASE_CODE.load() == 3 ? static_cast<double>(driver::LOAD_DATA.gravity[2])
                                                        : PIPE_ELEM_VALUES.gravity;
    for (std::size_t c = 0; c < 20; ++c) {
        if (t.height[s][c] == 0) break;
        w.height[c] = t.height[s][c], w.period[c] = t.period[s][c], w.phase[c] = t.phase[s][c], w.length[c] = t.length[s][c];
        if (w.length[c] == 0) {
            double L = 0;
            if (!pipe_wave_length(g, w.period[c], w.depth, L)) {
                w.length[c] = L;
                driver::REPORT_UNIT().write(
                    common::list_directed(" Stop - Error in IMPIPE element number", equations::ELEM_LOOP.current));
                driver::REPORT_UNIT().write(common::list_directed(" Wave length of component", static_cast<std::int32_t>(c + 1),
                                                                  "is unable to be solved iteratively !"));
                driver::RUN_END();
            }
            w.length[c] = L;
        }
        w.wave_count = static_cast<std::int32_t>(c + 1);
    }
}

double IMPIPE_INTERP(std::int32_t n, double& x, std::span<const double> X, std::span<const double> Y) {
    const auto N = static_cast<std::size_t>(std::max<std::int32_t>(0, std::min<std::int32_t>(n, static_cast<std::int32_t>(
                                                                                                   std::min(X.size(), Y.size())))));
    if (N == 0) {
        driver::REPORT_UNIT().write(common::list_directed(" acur", x));
        driver::REPORT_UNIT().write(common::list_directed(" Stop - Error in IMPIPE element group : Linear interpolation is not successful."));
        driver::RUN_END();
    }
    const double first = X[0], last = X[N - 1];
    // 1.
    if ((x < first || x > last) && std::fabs(x) > 0.005) driver::REPORT_UNIT().write(common::list_directed(" acur", x));
    // 2.
    if (x < first && first >= 0) x = first;
    if (x > last && last <= 0) x = last;
    // A point below the deepest point of the profile takes the deepest value
    // (the profile need not reach the sea bed); a one-point table is a
    // constant.
    if (x <= first || N == 1) return x <= first ? Y[0] : Y[N - 1];
    // 3.
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (X[i] <= x && x <= X[i + 1] && X[i] != X[i + 1]) return Y[i] + (x - X[i]) / (X[i + 1] - X[i]) * (Y[i + 1] - Y[i]);
    // 4.
    driver::REPORT_UNIT().write(common::list_directed(" acur", x));
    driver::REPORT_UNIT().write(common::list_directed(" As", X[0], N > 1 ? X[1] : X[0]));
    driver::REPORT_UNIT().write(common::list_directed(" Stop - Error in IMPIPE element group : Linear interpolation is not successful."));
    driver::RUN_END();
}

void IMPIPE_GRAVITY_CHECK(std::int32_t run_step, double& gravity) {
    gravity = 0;
    if (modeldb::ANALYSIS_CONTROL.gravity == 0) return;
    const auto& ld = driver::LOAD_DATA;
    gravity = static_cast<double>(ld.gravity[2]) * static_cast<double>(driver::curve_value(run_step, ld.gravity_curve));
    // In a dynamic analysis the water loads rest on a gravity that must not
    // change in time (outside the mass phase).
    if (driver::RUN_SIZES.ANALYSIS_KIND != 5 || equations::PHASE_CODE.load() == 3) return;
    auto& held = PIPE_ELEM_VALUES.held_gravity;
    if (run_step <= 1) {
        held = gravity;
    } else if (gravity != held) {
        driver::REPORT_UNIT().write(common::list_directed(" Stop - Error in IMPIPE element group :"));
        driver::REPORT_UNIT().write(common::list_directed(" Acceleration of gravity should not be time-dependent for dynamic analysis."));
        driver::RUN_END();
    }
}

} // namespace solver::elements
