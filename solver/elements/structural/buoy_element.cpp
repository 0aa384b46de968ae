// The buoy element (type code 16): a rigid sphere on one node that floats in,
// or is held under, the sea. It carries lumped masses and rotary inertias,
// the added mass of the water, the buoyancy of its submerged part and the
// Morison forces of waves and current (inertia on the fluid acceleration,
// drag on the relative velocity). It forms no stiffness: its loads enter the
// out-of-balance vector at the node's position at the start of the step.
// Axes are global, z up; the still-water surface is z = 0, the bottom z = -d.
#include "solver/elements/structural/buoy_element.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/step_records.h"
#include "solver/elements/beam/beam_records.h"
#include "solver/elements/beam/pipe_element.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/materials/real_constants.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

// Holds the state between the routines below. The radius and coefficients must be set before
// BUOY_GEOMETRY, and volume, area, gravity and velocity before BUOY_WAVE, which takes none of them
// as arguments.
BuoyWork BUOY_WORK;

namespace {

const common::RecordReset buoy_reset{[] { BUOY_WORK.reset(); }};

constexpr double pi = std::numbers::pi;
using Vec3 = std::array<double, 3>;

bool stiffness_formed() { return equations::ELEM_LOOP.STIFF_KEEP == 0; }

// True when equation e takes loads in this pass: forces only, or e inside
// the skyline block being assembled.
bool takes_load(std::int32_t e) {
    // Equation numbers count from 1; a smaller number means the DOF has no equation and so
    // receives no load.
    if (e < 1) return false;
    if (!stiffness_formed()) return true;
    const auto& ec = equations::EQUATION_CONTROL;
    return e >= ec.range_first1 && e <= ec.range_last2;
}

// Real constants, radius and the hydrodynamic coefficients with their
// defaults.
void buoy_constants() {
    auto& b = BUOY_WORK;
    materials::BEAM_SECTION();
    const auto R = [](int k) { return static_cast<double>(CUR_GROUP.R[static_cast<std::size_t>(k - 1)]); };
    for (int k = 1; k <= 6; ++k) b.lumped[static_cast<std::size_t>(k - 1)] = R(k);
    // The seventh constant is the diameter.
    b.radius = R(7) / 2;
    // Zero stands for "not given" and becomes 1, so a coefficient is switched off with a negative
    // value, which becomes 0.
    const auto defaulted = [](double v) { return v == 0 ? 1.0 : std::max(v, 0.0); };
    b.cb = defaulted(R(8));
    b.Ca = defaulted(R(9));
    // Cm falls back on the value of Ca after its own default: constants 9 and 10 both zero give Cm
    // = 1, while -1 and 0 give Ca = 0 and Cm = 0. Cd is taken as it stands, without default or
    // lower limit.
    b.Cm = R(10) == 0 ? b.Ca : std::max(R(10), 0.0);
    b.Cd = R(11);
}

} // namespace

// h is the height of the top of the sphere above still water, so callers pass the centre's z plus
// the radius. From it come the submerged volume, the submerged part of the vertical cross-section
// and the added mass. The surface is taken at z = 0 even when waves are present.
void BUOY_GEOMETRY(double h) {
    auto& b = BUOY_WORK;
    const double R = b.radius;
    if (h <= 0) {
        b.volume = 4.0 / 3.0 * pi * R * R * R;
        b.area = pi * R * R;
    } else if (h >= 2 * R) {
        b.volume = 0;
        b.area = 0;
    } else {
        // The full sphere less the cap of height h above the water. At h = R this gives pi / 3 *
        // (4 - 2) * R^3, half the sphere.
        b.volume = pi / 3 * (4 * R * R * R - h * h * (3 * R - h));
        if (h <= R) {
            // B is the angle at the centre spanned by the water line, and the dry segment R^2 (B -
            // sin B) / 2 is taken off the circle. As asin ends at pi / 2, B cannot exceed pi,
            // hence the separate branch for h > R. Both branches give pi R^2 / 2 at h = R.
            const double B = 2 * std::asin(std::sqrt(h * (2 * R - h)) / R);
            b.area = R * R * (pi + (std::sin(B) - B) / 2);
        } else {
            // More than half above the water: the circle's part below the
            // water line, which lies s = R - h above the centre (s < 0).
            const double s = R - h;
            b.area = pi * R * R - (R * R * std::acos(s / R) - s * std::sqrt(R * R - s * s));
        }
    }
    const auto& sea = PIPE_WAVE_WORK;
    b.added_mass = sea.density * b.Ca * b.volume;
}

// Sums linear wave components at the buoy's centre, adds the current and turns the result into
// Morison forces. hydro_force is stored in every pass, while f is changed only outside stress
// passes and for equations that take loads.
void BUOY_WAVE(std::int32_t stretching, double x, double y, double z, std::span<double, 6> f) {
    auto& b = BUOY_WORK;
    const auto& sea = PIPE_WAVE_WORK;
    const double t = driver::STEP_STATE.step_time;
    const double d = sea.depth, g = b.gravity;
    double uh = 0, w = 0, ah = 0, av = 0;
    double theta = 0;
    const int waves = std::clamp(sea.wave_count, 0, 20);
    if (waves > 0 && sea.height[0] != 0) {
        theta = sea.direction * pi / 180;
        // The distance along the direction of travel, which all components share.
        const double xp = x * std::cos(theta) + y * std::sin(theta);
        std::array<double, 20> eta{}, zeta{}, omega{}, k{};
        double surface = 0;
        for (int j = 0; j < waves; ++j) {
            const auto J = static_cast<std::size_t>(j);
            // The list ends at the first incomplete component; entries after it are ignored even
            // if filled. omega stays 0 from there on, which ends the second loop at the same
            // place.
            if (sea.height[J] == 0 || sea.period[J] == 0 || sea.length[J] == 0) break;
            omega[J] = 2 * pi / sea.period[J];
            k[J] = 2 * pi / sea.length[J];
            const double a = sea.height[J] / 2;
            const double psi = k[J] * xp - omega[J] * t + 2 * pi * sea.phase[J] / 360;
            eta[J] = a * std::cos(psi);
            zeta[J] = a * omega[J] * std::sin(psi);
            // The steepness limit 0.142 L tanh(kd), with L = g T^2 / (2 pi) and a margin of 20 per
            // cent. It needs gravity negative downwards: g = -9.81 and T = 10 in deep water give
            // 0.1704 * 156.1 = 26.6. It is compared with the momentary elevation at the buoy, not
            // with the wave height.
            const double limit = 1.2 * 0.142 * (-g) * sea.period[J] * sea.period[J] / (2 * pi) * std::tanh(k[J] * d);
            if (eta[J] > limit) {
                driver::report_line(" Stop - Error in BUOY element number" + common::fmt_i(equations::ELEM_LOOP.current, 7));
                driver::report_line(" The wave is a breaking wave which the wave theory does not include.");
                driver::RUN_END();
            }
            surface += eta[J];
        }
        // The depth is rescaled so that the momentary surface maps to the still-water level: with
        // d = 50 and surface = 2, a point at z = 2 gets yp = 50 / 52 * 52 = 50. This needs the
        // elevation of all components, hence two loops.
        const double s = stretching == 0 ? d / (d + surface) : 1.0;
        const double yp = s * (d + z);
        for (int j = 0; j < waves; ++j) {
            const auto J = static_cast<std::size_t>(j);
            if (omega[J] == 0) break;
            const double sh = std::sinh(k[J] * d);
            if (sh == 0) continue;
            const double ch = std::cosh(k[J] * yp) / sh, sn = std::sinh(k[J] * yp) / sh;
            uh += eta[J] * omega[J] * ch;
            w += zeta[J] * sn;
            // The accelerations are the time derivatives of the velocities at a fixed point, so
            // they run a quarter period out of phase with them.
            ah += zeta[J] * omega[J] * ch;
            av -= eta[J] * omega[J] * omega[J] * sn;
        }
    }
    // The current at the centre.
    double Vc = 0, beta = 0;
    const std::int32_t nc = std::clamp(sea.current_count, 0, 8);
    // A nonzero first level selects the table over z; otherwise the first speed and direction hold
    // at every depth.
    if (nc > 0 && sea.current_z[0] != 0) {
        double zz = z;
        Vc = IMPIPE_INTERP(nc, zz, sea.current_z, sea.current_speed);
        // Set again so that the second lookup starts from z whatever the first did to its
        // argument.
        zz = z;
        beta = IMPIPE_INTERP(nc, zz, sea.current_z, sea.current_dir) * pi / 180;
    } else if (nc > 0 && sea.current_speed[0] != 0) {
        Vc = sea.current_speed[0];
        beta = sea.current_dir[0] * pi / 180;
    }
    const Vec3 af{ah * std::cos(theta), ah * std::sin(theta), av};
    const Vec3 vf{uh * std::cos(theta) + Vc * std::cos(beta), uh * std::sin(theta) + Vc * std::sin(beta), w};
    const Vec3 vr{vf[0] - b.velocity[0], vf[1] - b.velocity[1], vf[2] - b.velocity[2]};
    const double speed = std::sqrt(vr[0] * vr[0] + vr[1] * vr[1] + vr[2] * vr[2]);
    for (int k = 0; k < 3; ++k) {
        const auto K = static_cast<std::size_t>(k);
        double F = 0;
        if (b.Cm != 0) F += b.Cm * sea.density * b.volume * af[K];
        // Speed times component keeps the drag along the relative velocity: vr = (3, 0, 4) has
        // speed 5, giving factors 15, 0 and 20.
        if (b.Cd != 0) F += b.Cd * sea.density * b.area / 2 * speed * vr[K];
        b.hydro_force[K] = F;
        // External loads are subtracted, because f is assembled as an internal force.
        if (driver::STEP_STATE.STRESS_PASS_KIND <= 0 && takes_load(ELEM_DOFS.ELEM_LM[K])) f[K] -= F;
    }
}

void BUOY_ELEM(std::span<double> global) {
    auto& b = BUOY_WORK;
    auto& loop = equations::ELEM_LOOP;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    // 1. Group change.
    if (CUR_GROUP.group != loop.HEADER_GROUP) {
        // Stretching and gravity are read once per group and kept in BUOY_WORK for its later
        // elements. Gravity stays 0 when the analysis has none.
        loop.HEADER_GROUP = CUR_GROUP.group;
        b.stretching = modeldb::GROUP_TABLE.word(CUR_GROUP.group, 5);
        equations::GROUP_START(0, -1, 0);
        b.gravity = 0;
        if (ac.gravity != 0) IMPIPE_GRAVITY_CHECK(driver::STEP_STATE.RUN_STEP, b.gravity);
    }
    equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT = 6;
    equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT = 1;
    const std::int32_t phase = equations::PHASE_CODE.load();
    // 2.
    if (phase == 2) return;
    GET_ELEM_DOFS(1, 6);
    buoy_constants();
    PIPE_ELEM_VALUES.gravity = b.gravity;
    CHK_SEA_STATE();
    const auto& sea = PIPE_WAVE_WORK;
    const auto& lm = ELEM_DOFS.ELEM_LM;
    const Vec3 X{ELEM_DOFS.coords[0], ELEM_DOFS.coords[1], ELEM_DOFS.coords[2]};
    // 3. Mass.
    if (phase == 3) {
        auto& mp = GROUP_DOF_INFO.mass;
        // Mass, first moments and second moments about the origin are added to the group totals;
        // the added mass of the water is not part of them.
        const float m = static_cast<float>(std::max(b.lumped[0], b.lumped[1]));
        const float x = static_cast<float>(X[0]), y = static_cast<float>(X[1]), z = static_cast<float>(X[2]);
        mp[0] += m;
        mp[1] += m * x, mp[2] += m * y, mp[3] += m * z;
        mp[4] += m * (y * y + z * z), mp[5] += m * (z * z + x * x), mp[6] += m * (x * x + y * y);
        // The added mass follows from the submergence at the node's coordinates, without
        // displacements.
        BUOY_GEOMETRY(X[2] + b.radius);
        for (std::size_t k = 0; k < 6; ++k) {
            const std::int32_t e = lm[k];
            if (e < 1 || static_cast<std::size_t>(e) > global.size()) continue;
            // Water is added to the three translations only; the rotary inertias stay as entered.
            global[static_cast<std::size_t>(e - 1)] += b.lumped[k] + (k < 3 ? b.added_mass : 0.0);
        }
        return;
    }
    // 4. Loads.
    if (sea.depth > 0 && ac.SOLUTION_CONTROL_MODE > 0) {
        driver::report_line(" BUOY elements work with Force Control algorithm only.");
        shell::MSG_BOX(10054, {}, 2);
        driver::RUN_END();
    }
    const std::span<const std::int32_t> map(lm.data(), 6);
    std::array<double, 6> U{}, dU{}, f{};
    GATHER_TOTAL_DISP(map, 6, U);
    equations::GATHER_DU(map, 6, dU, 2);
    b.velocity.fill(0.0);
    b.acceleration.fill(0.0);
    // In other analyses the buoy counts as being at rest, so the drag follows the fluid velocity
    // alone.
    if (driver::RUN_SIZES.ANALYSIS_KIND == 5) equations::DYN_VECTORS(map, 6, b.velocity, b.acceleration, 0);
    Vec3 p{X[0] + U[0], X[1] + U[1], X[2] + U[2]};
    // After the first iteration and in stress passes the total displacement already holds the
    // step's increment; taking it out keeps the load position fixed while the step iterates.
    if (loop.ITER_COUNT != 0 || driver::STEP_STATE.STRESS_PASS_KIND > 0)
        for (int k = 0; k < 3; ++k) p[static_cast<std::size_t>(k)] -= dU[static_cast<std::size_t>(k)];
    BUOY_GEOMETRY(p[2] + b.radius);
    if (sea.depth > 0) {
        BUOY_WAVE(b.stretching, p[0], p[1], p[2], f);
        // Buoyancy (g negative when gravity points down) and the weight of
        // the added water mass.
        double B = 0;
        if (b.cb != 0) B -= sea.density * b.volume * b.gravity * b.cb;
        if (b.Ca != 0) B -= sea.density * b.volume * b.gravity * b.Ca;
        b.buoyancy = B;
        // B is positive upwards, so like the wave forces it enters with a minus sign.
        if (takes_load(lm[2])) f[2] -= B;
    }
    if (driver::STEP_STATE.STRESS_PASS_KIND <= 0) {
        // The loads enter linear runs too.
        auto& nl = driver::STEP_STATE.NONLINEAR;
        // Raised only for the assembly call and lowered again straight after; the two must stay
        // paired, as the word is shared with the rest of the run.
        ++nl;
        equations::ASM_FINT(global, map, loop.STIFF_KEEP, 6, f);
        --nl;
    }
    if (equations::EQUATION_CONTROL.EBE_PASS_ON == 1 && ac.dynamic_analysis != 0) {
        // Goes back to the undisplaced position so that the element mass equals the one from the
        // mass phase. From here on volume, area and added_mass in BUOY_WORK no longer describe the
        // position used for the loads.
        BUOY_GEOMETRY(X[2] + b.radius);
        auto& mass = equations::ELEM_BUFFERS.ELEM_MASS;
        if (mass.size() < 6) mass.resize(6);
        for (std::size_t k = 0; k < 6; ++k) mass[k] = b.lumped[k] + (k < 3 ? b.added_mass : 0.0);
    }
}

} // namespace solver::elements
