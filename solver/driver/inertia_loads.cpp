/*
 * Turns gravity, rotation and base acceleration into nodal loads by building one acceleration per
 * equation and multiplying it by the lumped mass. READ_ILC has to run first, because it fills
 * LOAD_DATA and clears the control switches of loads whose input is zero. BODY_LOADS then adds the
 * loads that follow time curves, while PARAM_INERTIA_LOADS and ROT_INERTIA_LOADS cover those
 * scaled by the load parameter; the curve number decides which side takes a load. Scaled rotation
 * and base vectors are formed at iteration 0 and reused from LOAD_DATA, so that iteration must
 * come first in each step.
 */
#include "solver/driver/inertia_loads.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/load_store.h"
#include "solver/driver/report_units.h"
#include "solver/driver/step_records.h"
#include "solver/driver/time_curves.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"

namespace solver::driver {

InertiaLoads INERTIA_LOADS;
LoadData LOAD_DATA;

namespace {

const common::RecordReset inertia_loads_reset{[] { INERTIA_LOADS.reset(); }};
const common::RecordReset load_data_reset{[] { LOAD_DATA.reset(); }};

using Vec3 = std::array<double, 3>;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Input is stored in single precision; widening it first lets the nested vector products be
// carried out in double.
Vec3 widen(const Vec3f& v) { return {v[0], v[1], v[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

bool parametric_control() { return modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE > 0; }
std::int32_t iteration() { return equations::ELEM_LOOP.ITER_COUNT; }

// Displacements the node positions follow: those of the last converged state
// when the stiffness is kept at a later iteration, else the current ones.
std::span<const double> follow_displacements() {
    const auto& v = VECTORS;
    const bool kept_later = equations::ELEM_LOOP.STIFF_KEEP != 0 && iteration() > 0;
    return kept_later ? std::span<const double>(v.DISP_REF) : std::span<const double>(v.DISP_CUR);
}

// Reads the lumped mass from the store when the mass flag asks for it.
void load_mass() {
    auto& flags = equations::LDS_READ_FLAGS;
    // The flag makes this a read on demand: the first caller loads MASS_DIAG and clears it, later
    // callers return at once. Whoever writes a new mass to the store must raise the flag again, or
    // the old values stay in use.
    if (flags.mass == 0) return;
    VEC_READ(VECTORS.MASS_DIAG.data(), LOAD_COUNTS.VEC_LEN, lds_records().mass());
    flags.mass = 0;
}

// Visits every defined node with its translational equations and position.
template <class Visit>
void each_node(std::span<const double> disp, Visit&& visit) {
    const auto& na = modeldb::NODE_ARRAYS;
    const auto& ids = equations::EQUATION_NUMBERS;
    for (std::int32_t n = 1; n <= na.NODE_COUNT; ++n) {
        if (!na.defined(n)) continue;
        const auto i = static_cast<std::size_t>(n - 1);
        std::array<std::int32_t, 3> eq{ids.eq(n, 1), ids.eq(n, 2), ids.eq(n, 3)};
        Vec3 p{na.NODE_X[i], na.NODE_Y[i], na.NODE_Z[i]};
        // Coordinates move only when the loads follow the geometry; otherwise disp is ignored.
        if (LOAD_DATA.inertia_follow != 0)
            for (int d = 0; d < 3; ++d) {
                const std::int32_t e = eq[static_cast<std::size_t>(d)];
                // Equation numbers start at 1, so a smaller one marks a translation without an
                // equation and its coordinate stays put. An empty disp leaves all positions
                // unchanged.
                if (e >= 1 && static_cast<std::size_t>(e) <= disp.size()) p[static_cast<std::size_t>(d)] += disp[static_cast<std::size_t>(e - 1)];
            }
        visit(eq, p);
    }
}

// Inertia acts against the acceleration, hence the minus sign: a = 2 with mass 3 lowers the field
// by 6, or by 2 when the mass is left for the caller to apply. An equation beyond the mass vector
// counts as massless.
void subtract_at(std::span<float> field, const std::array<std::int32_t, 3>& eq, const Vec3& a, double scale_by_mass) {
    const auto& mass = VECTORS.MASS_DIAG;
    for (int d = 0; d < 3; ++d) {
        const std::int32_t e = eq[static_cast<std::size_t>(d)];
        if (e < 1 || static_cast<std::size_t>(e) > field.size()) continue;
        double m = 1;
        if (scale_by_mass != 0) m = static_cast<std::size_t>(e) <= mass.size() ? mass[static_cast<std::size_t>(e - 1)] : 0.0;
        field[static_cast<std::size_t>(e - 1)] -= static_cast<float>(a[static_cast<std::size_t>(d)] * m);
    }
}

// The echo block of one input vector.
void echo_vector(const char* title, std::int32_t curve, const Vec3f& v, const std::array<const char*, 3>& names) {
    report_line("");
    report_line(std::string("     ") + title + common::fmt_i(curve, 5) + ":");
    report_line("");
    report_line(std::string(8, ' ') + names[0] + common::fmt_f(v[0], 11, 5) + names[1] + common::fmt_f(v[1], 11, 5) +
                names[2] + common::fmt_f(v[2], 11, 5));
    report_line("");
}

Vec3f read_triple(std::int32_t field) {
    Vec3f v{};
    modeldb::DB_GET_REALS(modeldb::FILE_TABLE.ilc, 1, field, 3, v.data());
    return v;
}

} // namespace

void READ_ILC() {
    auto& ld = LOAD_DATA;
    auto& ac = modeldb::ANALYSIS_CONTROL;
    // Both records are cleared before the file test, so a model without the table does not keep
    // loads from an earlier one.
    ld.reset();
    INERTIA_LOADS.reset();
    // Without the table every inertia load stays off: no vectors, no curves
    // (the control record's switches then load nothing).
    if (common::FILE_EXISTS(".ILC") != 1) return;
    const std::int32_t table = modeldb::FILE_TABLE.ilc;
    if (ac.rotation_load != 0) {
        for (int k = 0; k < 4; ++k) {
            // The four vectors lie one after the other, three fields each: k = 2, the angular
            // velocity about the centre, takes fields 24 to 26 and its curve comes from field 13.
            ld.rotation[static_cast<std::size_t>(k)] = read_triple(18 + 3 * k);
            const auto& r = ld.rotation[static_cast<std::size_t>(k)];
            // Absolute values keep opposite components from cancelling: (1, -1, 0) sums to 2 and
            // stays on, where a plain sum would switch it off.
            ld.rotation_sum[static_cast<std::size_t>(k)] = std::abs(r[0]) + std::abs(r[1]) + std::abs(r[2]);
        }
        // Clears the switch in the shared control record itself, since the load routines test that
        // and not the sums.
        if (std::all_of(ld.rotation_sum.begin(), ld.rotation_sum.end(), [](float s) { return s == 0; })) ac.rotation_load = 0;
        for (int k = 0; k < 4; ++k)
            if (ld.rotation_sum[static_cast<std::size_t>(k)] != 0)
                ld.rotation_curve[static_cast<std::size_t>(k)] = modeldb::DB_GET_INT(table, 1, 11 + k);
    }
    ld.centre = read_triple(30);
    if (ac.gravity != 0) {
        ld.gravity = read_triple(15);
        if (ld.gravity[0] == 0 && ld.gravity[1] == 0 && ld.gravity[2] == 0) {
            ac.gravity = 0;
        } else {
            ld.gravity_curve = modeldb::DB_GET_INT(table, 1, 10);
            if (ld.gravity_curve != 0)
                echo_vector("GRAVITY LOADING  for TIME CURVE", ld.gravity_curve, ld.gravity,
                            {"ACELx=", "    ACELy=", "    ACELz="});
        }
    }
    // The gravity pattern of the set-up is the gravity acceleration at every
    // translational equation.
    if (ac.gravity != 0) INERTIA_LOADS.direction = ld.gravity;
    // Under parametric control curve numbers up to 1 belong to the reference load, so only a curve
    // above 1 leaves work for BODY_LOADS. With both switches at 1 and one rotation on curve 2 the
    // result is 2; with all curves at 1 it is 0 and BODY_LOADS returns early.
    bool above_one = ld.gravity_curve > 1;
    for (const auto c : ld.rotation_curve) above_one = above_one || c > 1;
    ld.time_curve_switch = above_one ? ac.gravity + ac.rotation_load : 0;
    // The positions follow the displacements when the loads are updated with
    // the geometry (load-update option) under rotation.
    ld.inertia_follow = ac.load_option != 0 && ac.rotation_load != 0 ? 1 : 0;
    const std::int32_t code = modeldb::DB_GET_INT(table, 1, 3);
    // Takes the seventh decimal digit of the code: 1000000 and 11000000 switch the base motion on,
    // 2000000 does not.
    ld.base = (code / 1000000) % 10 == 1 ? 1 : 0;
    if (ld.base != 0) {
        ld.base_amplitude = read_triple(33);
        for (int k = 0; k < 3; ++k) ld.base_curve[static_cast<std::size_t>(k)] = modeldb::DB_GET_INT(table, 1, 36 + k);
    }
    modeldb::DB_CLOSE_FILE(table, 1);
    static constexpr const char* titles[4] = {"ANGULAR VELOCITY for TIME CURVE", "ANGULAR ACCELERATION for TIME CURVE",
                                              "ANGULAR VELOCITY about CG for TIME CURVE",
                                              "ANGULAR ACCELERATION ABOUT CG for TIME CURVE"};
    static constexpr std::array<std::array<const char*, 3>, 4> names{{{"OMEGAx=", "   OMEGAy=", "   OMEGAz="},
                                                                     {"DOMEGx=", "   DOMEGy=", "   DOMEGz="},
                                                                     {"CGOMEGx=", "   CGOMEGy=", "   CGOMEGz="},
                                                                     {"DCGOMEGx=", "  DCGOMEGy=", "  DCGOMEGz="}}};
    bool centre_used = false;
    for (std::size_t k = 0; k < 4; ++k) {
        if (ld.rotation_sum[k] == 0 || ld.rotation_curve[k] <= 0) continue;
        echo_vector(titles[k], ld.rotation_curve[k], ld.rotation[k], names[k]);
        // The centre matters only to the last two vectors, so its location is echoed only if one
        // of them was.
        if (k >= 2) centre_used = true;
    }
    if (centre_used)
        report_line(std::string(8, ' ') + "CG Location:    x=" + common::fmt_f(ld.centre[0], 11, 5) + "  y=" +
                    common::fmt_f(ld.centre[1], 11, 5) + "   z=" + common::fmt_f(ld.centre[2], 11, 5));
    // Counted last, after zero input has cleared its switches, so it gives the load kinds really
    // present, from 0 to 3.
    STEP_STATE.ilc_count = (ac.gravity != 0 ? 1 : 0) + (ac.rotation_load != 0 ? 1 : 0) + ld.base;
}

void INERTIA_LOAD_VEC(std::span<float> field, std::span<const double> disp, std::int32_t run_step) {
    auto& ld = LOAD_DATA;
    if (iteration() == 0) {
        for (std::size_t k = 0; k < 4; ++k) {
            const std::int32_t c = ld.rotation_curve[k];
            // Curve 1 under parametric control is left out here because ROT_INERTIA_LOADS handles
            // it; taking it in both places would load it twice.
            const bool off = ld.rotation_sum[k] == 0 || c == 0 || (c == 1 && parametric_control());
            const float value = off ? 0.0f : curve_value(run_step, c);
            // The vector is scaled, not the load, so the centripetal part of an angular velocity
            // grows with the square of the curve value.
            for (int j = 0; j < 3; ++j) ld.rotation_scaled[k][static_cast<std::size_t>(j)] = ld.rotation[k][static_cast<std::size_t>(j)] * value;
        }
    }
    const Vec3 w = widen(ld.rotation_scaled[0]), alpha = widen(ld.rotation_scaled[1]);
    const Vec3 wc = widen(ld.rotation_scaled[2]), alpha_c = widen(ld.rotation_scaled[3]);
    const Vec3 c = widen(ld.centre);
    // Adds up the acceleration of each node. For w = (0, 0, 2) and r = (3, 0, 0), w x r = (0, 6,
    // 0) and w x (w x r) = (-12, 0, 0); subtracting it leaves +12 along x, the outward centrifugal
    // load.
    each_node(disp, [&](const std::array<std::int32_t, 3>& eq, const Vec3& r) {
        const Vec3 rc{r[0] - c[0], r[1] - c[1], r[2] - c[2]};
        const Vec3 wr = cross(w, r);
        Vec3 a = add(cross(w, wr), cross(alpha, r));
        a = add(a, add(cross(wc, cross(wc, rc)), cross(alpha_c, rc)));
        // Couples the two rotations and vanishes unless both angular velocities are present.
        const Vec3 coriolis = cross(wc, wr);
        a = add(a, Vec3{2 * coriolis[0], 2 * coriolis[1], 2 * coriolis[2]});
        subtract_at(field, eq, a, 0);
    });
}

void ROT_INERTIA_LOADS(std::span<float> field, std::int32_t mode) {
    auto& ld = LOAD_DATA;
    const auto parametric = [&](std::size_t k) { return ld.rotation_curve[k] <= 1 && ld.rotation_sum[k] != 0; };
    const Vec3 c = widen(ld.centre);
    // a = w x (f w x r) + alpha x r + wc x (f wc x rc) + alpha_c x rc over the
    // parametric components (angular accelerations unscaled).
    const auto field_of = [&](double factor, bool velocities, double by_mass, std::span<const double> disp) {
        const Vec3 w = parametric(0) && velocities ? widen(ld.rotation[0]) : Vec3{};
        const Vec3 alpha = parametric(1) ? widen(ld.rotation[1]) : Vec3{};
        const Vec3 wc = parametric(2) && velocities ? widen(ld.rotation[2]) : Vec3{};
        const Vec3 alpha_c = parametric(3) ? widen(ld.rotation[3]) : Vec3{};
        each_node(disp, [&](const std::array<std::int32_t, 3>& eq, const Vec3& r) {
            const Vec3 rc{r[0] - c[0], r[1] - c[1], r[2] - c[2]};
            // Only the inner product carries the factor, so the velocity terms are linear in it: w
            // = 2, r = 3 and factor 0.5 give 6 instead of 12. Scaling both would give the square.
            const Vec3 fw{w[0] * factor, w[1] * factor, w[2] * factor};
            const Vec3 fwc{wc[0] * factor, wc[1] * factor, wc[2] * factor};
            Vec3 a = add(cross(w, cross(fw, r)), cross(alpha, r));
            a = add(a, add(cross(wc, cross(fwc, rc)), cross(alpha_c, rc)));
            subtract_at(field, eq, a, by_mass);
        });
    };
    if (mode == 0) {
        // An angular velocity leaves the field alone in mode 0 and only raises the switch. Any
        // parametric angular acceleration is then left to mode 1 as well, which covers all four
        // vectors together.
        if (parametric(0) || parametric(2)) {
            ld.parametric_rotation = 1;
            return;
        }
        if (parametric(1) || parametric(3)) {
            // With fixed positions the angular-acceleration field depends on neither the load
            // parameter nor the displacements, so it can go into the reference load once. If
            // positions follow, it changes with them and is left to mode 1.
            if (ld.inertia_follow == 0) {
                ld.parametric_rotation = 0;
                field_of(1.0, false, 0, follow_displacements());
            } else {
                ld.parametric_rotation = 1;
            }
            return;
        }
        ld.parametric_rotation = 0;
        return;
    }
    double factor = CONTROL_STATE.LOAD_PARAM;
    // A load parameter still at zero would wipe out the velocity terms, so 1 is used instead.
    if (factor == 0) factor = 1;
    load_mass();
    // Mode 1 applies the mass itself, so its field must not be multiplied by the mass again; mode
    // 0 leaves that to PARAM_INERTIA_LOADS.
    field_of(factor, true, 1, follow_displacements());
}

void BASE_ACCEL_FIELD(std::span<float> field, std::int32_t run_step) {
    auto& ld = LOAD_DATA;
    // Each direction has its own curve, and one without a positive curve number contributes
    // nothing.
    if (iteration() == 0)
        for (std::size_t k = 0; k < 3; ++k)
            ld.base_value[k] = ld.base_curve[k] > 0 ? curve_value(run_step, ld.base_curve[k]) * ld.base_amplitude[k] : 0.0f;
    const Vec3 a = widen(ld.base_value);
    // A uniform acceleration does not depend on position, so no displacements are passed.
    each_node({}, [&](const std::array<std::int32_t, 3>& eq, const Vec3&) { subtract_at(field, eq, a, 0); });
}

void BODY_LOADS(std::span<double> load, std::int32_t run_step) {
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& ld = LOAD_DATA;
    auto& v = VECTORS;
    const bool parametric = parametric_control();
    if (parametric && ld.time_curve_switch == 0) return;
    // Under force control, rotation with following positions is not loaded by this routine, so
    // without gravity and base motion there is nothing left to add.
    if (!parametric && ac.gravity == 0 && ld.base == 0 && ld.inertia_follow != 0) return;
    const auto n = static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0));
    // LOAD_SUM is a shared work vector that the parts below accumulate into, so it must start from
    // zero.
    std::fill_n(v.LOAD_SUM.begin(), std::min(n, v.LOAD_SUM.size()), 0.0f);
    // This is the counterpart of the test in PARAM_INERTIA_LOADS: under parametric control gravity
    // on a curve above 1 is added here, any other there.
    if (ac.gravity != 0 && (ld.gravity_curve > 1 || !parametric)) {
        const float value = curve_value(run_step, ld.gravity_curve);
        VEC_READ(v.LOAD_PART.data(), LOAD_COUNTS.VEC_LEN, lds_records().gravity());
        for (std::size_t i = 0; i < n && i < v.LOAD_PART.size(); ++i) v.LOAD_SUM[i] += value * v.LOAD_PART[i];
    }
    if (ac.rotation_load != 0 && (ld.inertia_follow == 0 || parametric))
        INERTIA_LOAD_VEC(v.LOAD_SUM, follow_displacements(), run_step);
    if (ld.base != 0) BASE_ACCEL_FIELD(v.LOAD_SUM, run_step);
    load_mass();
    // The mass is applied once, after all accelerations are summed; load therefore receives
    // forces, and LOAD_SUM holds them too on return.
    for (std::size_t i = 0; i < n && i < v.LOAD_SUM.size() && i < v.MASS_DIAG.size() && i < load.size(); ++i) {
        v.LOAD_SUM[i] *= v.MASS_DIAG[i];
        load[i] += v.LOAD_SUM[i];
    }
}

void PARAM_INERTIA_LOADS(std::span<float> reference_load) {
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& ld = LOAD_DATA;
    auto& v = VECTORS;
    const auto n = std::min(static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0)), reference_load.size());
    // A separate field keeps the mass product away from what reference_load already contains.
    std::vector<float> field(n, 0.0f);
    if (ac.gravity != 0 && ld.gravity_curve <= 1) {
        VEC_READ(v.LOAD_PART.data(), LOAD_COUNTS.VEC_LEN, lds_records().gravity());
        for (std::size_t i = 0; i < n && i < v.LOAD_PART.size(); ++i) field[i] += v.LOAD_PART[i];
    }
    // This may change only the switch and leave the field as it is. It has to precede the mass
    // product below, because mode 0 delivers a bare acceleration.
    if (ac.rotation_load != 0) ROT_INERTIA_LOADS(field, 0);
    load_mass();
    for (std::size_t i = 0; i < n && i < v.MASS_DIAG.size(); ++i) reference_load[i] += field[i] * v.MASS_DIAG[i];
}

} // namespace solver::driver
