/*
 * Collects what the plane kernels need for one element: material and real constants, temperature,
 * in-plane coordinates and nodal vectors. MATSET_2D works in a fixed order because later steps
 * read what earlier ones settle: the material code may switch between 1 and 2 before properties
 * are loaded, and the expansion coefficients must be loaded before they are split into a start
 * value and a change. Results are left mainly in PLANE_ELEM_WORK and ELEM_NODE_DATA, while skip
 * and code return through the arguments. In frame mode, three-component nodal data is reduced to
 * two components on the way. A separate routine turns a friction angle and cohesion into the
 * constants k and alpha.
 */
#include "solver/elements/continuum/plane_material_setup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/plane_records.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/equations/transforms/plane_frame.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/real_constants.h"
#include "solver/materials/temperature_data.h"

namespace solver::elements {

namespace {

// Separates the stress pass from the solution passes; the block test and the expansion split run
// only outside it, the energy reset only inside it.
bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
std::int32_t frame_kind() { return equations::ELEM_LOOP.PLANE_DOF_KIND; }

// The element's total displacements of the current state (DISP_CUR). The
// plane kernels take total strains: the elastic law forms D times the
// strain, and the plastic updates form the increment against the strain
// stored at the start of the step; the step increment would give both a
// wrong stress from the second step on.
void gather_total(std::span<const std::int32_t> map, std::int32_t dofs, std::span<double> out) {
    const auto& cur = driver::VECTORS.DISP_CUR;
    // The shortest of the three lengths bounds the loop, so a dofs larger than the map or the
    // target cannot run past either.
    const std::size_t count = std::min({map.size(), out.size(), static_cast<std::size_t>(std::max(dofs, 0))});
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t r = map[i];
        // Map entries are 1-based positions in DISP_CUR. An entry below 1 or past its end is
        // skipped, which leaves the zero that gather wrote beforehand.
        if (r < 1 || static_cast<std::size_t>(r) > cur.size()) continue;
        const double u = cur[static_cast<std::size_t>(r - 1)];
        out[i] = std::abs(u) <= 1e-50 ? 0.0 : u;
    }
}

// Gathers a global vector of the step into two values per node (through the
// frame in the frame mode); kind 0 the total displacements, other kinds as
// GATHER_DU has them.
void gather(std::span<const std::int32_t> map, std::int32_t dofs, std::span<double> out, std::int32_t kind) {
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    // Clearing comes first because gather_total skips unmapped entries; without it they would keep
    // the previous element's values.
    std::fill_n(out.begin(), std::min<std::size_t>(out.size(), static_cast<std::size_t>(std::max(dofs, 2 * nodes))), 0.0);
    const auto fetch = [&](std::span<double> target) {
        if (kind == 0) gather_total(map, dofs, target);
        else equations::GATHER_DU(map, dofs, target, kind);
    };
    if (frame_kind() == 0) {
        fetch(out);
        return;
    }
    // In frame mode dofs counts spatial components, which may exceed the two per node that out is
    // meant for, so they are fetched into a temporary and then projected.
    std::vector<double> spatial(static_cast<std::size_t>(std::max(dofs, 0)), 0.0);
    fetch(spatial);
    equations::FRAME_NODES(spatial, out, 1);
}

} // namespace

// Type 1 uses a closed form; other types average two cone fits through S. The angle goes straight
// to std::sin, so it must be in radians. With phi = 0, type 1 gives k = c and alpha = 0.
void DP_CONSTANTS_2D(double phi, double c, std::int32_t type, double& k, double& alpha) {
    if (type == 1) {
        const double pp = 1.1 * phi, s = std::sin(pp), C = std::cos(pp), R = std::sqrt(3 * s * s + 9);
        k = 3 * c * C / R;
        alpha = s / R;
        return;
    }
    const double s1 = std::sin(1.1 * phi);
    const double a = s1 / std::sqrt(3 * s1 * s1 + 9);
    // With a = s1 / sqrt(3 s1 s1 + 9) the quotient reduces to s1, so b = (1 + s1) / 4 and lies
    // between 0 and 0.5. The root's argument is 9 / (3 s1 s1 + 9), which cannot reach zero.
    const double b = (3 * a / std::sqrt(1 - 3 * a * a) + 1) * 0.25;
    // A single-precision 1.05 widened to double; writing 1.05 as a double would change the low
    // digits of k and alpha.
    const double f = static_cast<double>(1.05f);
    const double s2 = std::sin(f * phi), C2 = std::cos(f * phi);
    const double d = (1 - 2 * b) * s2;
    // The size of d is at most 1, so neither denominator can vanish. At phi = 0, S = 0.3849 and Q
    // = 0.9014, which makes k about 1.041 c.
    const double S = 1 / ((3 - d) * 1.732050808) + 1 / ((3 + d) * 1.732050808);
    const double Q = std::sqrt(1 - b + b * b);
    k = 3 * c * Q * C2 * S;
    alpha = 2 * Q * s2 * S * 0.5;
}

// Call this before the element's points are evaluated. When skip comes back with its lowest bit
// set, the remaining steps were not run and the work records do not describe this element.
void MATSET_2D(std::int32_t dofs, std::int32_t& skip, std::int32_t& code, std::int32_t creep, std::int32_t type) {
    auto& loop = equations::ELEM_LOOP;
    auto& w = PLANE_ELEM_WORK;
    auto& nd = ELEM_NODE_DATA;
    const std::span<const std::int32_t> map(ELEM_DOFS.ELEM_LM.data(), static_cast<std::size_t>(std::max(dofs, 0)));
    // 1. The block test of a stiffness pass.
    skip = 0;
    // Only a pass that forms stiffness outside the stress pass is tested against the equation
    // range, so other passes go on with skip = 0.
    if (!stress_pass() && loop.STIFF_KEEP == 0) {
        const auto& ec = equations::EQUATION_CONTROL;
        equations::IN_BLOCK(skip, map, dofs, ec.range_first1, ec.range_last2);
        if ((skip & 1) != 0) return;
    }
    // 2. Stress components.
    w.stress_components = 4;
    if (frame_kind() >= 2) {
        // This test has to come before csys is cleared on the next line; a csys of 0 selects six
        // components.
        if (modeldb::GROUP_TABLE.word(CUR_GROUP.group, 5) == 0 || CUR_GROUP.csys == 0) w.stress_components = 6;
        if (frame_kind() == 2 && CUR_GROUP.csys == equations::FRAME_STATE.FRAME_CSYS) CUR_GROUP.csys = 0;
    }
    // 3. Orthotropy.
    const std::int32_t mset = CUR_GROUP.material_set;
    // The sign and the multiples of 10000 are dropped, so 20003 and -20003 both give set 3.
    // Property reads below still take the unreduced mset.
    const std::int32_t set = std::abs(mset) % 10000;
    // The material's own orthotropy word decides between codes 1 and 2, whatever the caller
    // passed. Other codes pass through, and a mset that is not positive counts as not orthotropic.
    if (mset > 0 && materials::orthotropy_word(set) == 2) {
        if (code == 1) code = 2;
    } else if (code == 2) {
        code = 1;
    }
    // 4. Real constants.
    materials::BEAM_SECTION();
    // R_count decides what is read, so a missing constant becomes 0 and not a value left by an
    // earlier group.
    w.thickness = CUR_GROUP.R_count >= 1 ? CUR_GROUP.R[0] : 0.0;
    w.rc2 = CUR_GROUP.R_count >= 2 ? CUR_GROUP.R[1] : 0.0;
    // 5. The element temperature and the temperature factors.
    double T = 0;
    // Without temperature-dependent properties T stays 0 and no nodal average is taken.
    if (materials::temperature_code(set) > 0) ELEM_NODAL_AVG(T, {}, 1, 0);
    w.T = T;
    MAT_GROUP_PROPS.element_T = T;
    materials::ELEM_MAT_PROPS(creep, 2, code, T);
    // 6. The elastic constants.
    using namespace materials;
    auto& props = w.props;
    props.fill(0.0);
    // Codes above 100 skip this block; their expansion coefficients are loaded in the default case
    // of the switch. The meaning of props depends on the code, and the cases below overwrite some
    // of these slots.
    if (code <= 100) {
        w.hardening = ELEM_SHAPE_TABLES.HARDENING_KIND;
        w.EX = prop_value(SLOT_EX, mset);
        w.NUXY = prop_value(SLOT_NUXY, mset);
        const double ax = prop_value(SLOT_ALPX, mset);
        w.alpha = {ax, ax, ax};
        props[0] = w.EX;
        props[3] = w.NUXY;
        props[7] = props[8] = props[9] = ax;
        const std::int32_t option = modeldb::GROUP_TABLE.word(CUR_GROUP.group, 6);
        // For options 2 and 13 the material's kinematic share replaces the table's hardening kind.
        // The result is also written to ELEM_SHAPE_TABLES, where it stays after this call.
        if (option == 2 || option == 13) w.hardening = kinematic_share(mset);
        ELEM_SHAPE_TABLES.KINEMATIC_SHARE = w.hardening;
    }
    // 7. Coordinates and vectors.
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    if (frame_kind() == 0) {
        for (std::int32_t i = 0; i < 2 * nodes; ++i) nd.coords[static_cast<std::size_t>(i)] = ELEM_DOFS.coords[static_cast<std::size_t>(i)];
    } else {
        std::vector<double> spatial(static_cast<std::size_t>(3 * nodes));
        for (std::int32_t i = 0; i < 3 * nodes; ++i) spatial[static_cast<std::size_t>(i)] = ELEM_DOFS.coords[static_cast<std::size_t>(i)];
        equations::FRAME_PTS(spatial, nd.coords);
    }
    std::fill_n(nd.fint.begin(), 2 * kMaxPlaneNodes + 4, 0.0);
    auto& buffers = equations::ELEM_BUFFERS;
    if (buffers.ELEM2_FLAG != 0) std::fill(buffers.ELEM2_VEC.begin(), buffers.ELEM2_VEC.end(), 0.0);
    const bool up = FORMULATION_FLAGS.up_switch == 1;
    // Despite its name, du receives total displacements here: kind 0 leads to gather_total.
    gather(map, dofs, nd.du, 0);
    if (driver::HIST_BUFFER.LARGE_STRAIN_WORD != 0) gather(map, dofs, nd.du2, 4);
    if (equations::GROUP_START_WORDS.GRP_OPT_B != 0) gather(map, dofs, nd.velocity, 3);
    if (PLANE_GROUP_STATE.qm6 != 0) {
        w.qm6_du.fill(0.0);
        // Twelve places hold three components at four corners, the size needed in frame mode; only
        // the eight in-plane values are kept.
        std::array<double, 12> corner{};
        const std::int32_t per_node = frame_kind() == 0 ? 2 : 3;
        gather(map, 4 * per_node, corner, 1);
        std::copy_n(corner.begin(), 8, w.qm6_du.begin());
    }
    if (up) gather(map, dofs, nd.up, 1);
    // 8. The constants of the material code.
    const auto user_temperatures = [&] {
        double a = 0, b = 0;
        if (!stress_pass() && loop.ITER_COUNT == 0) {
            ELEM_NODAL_AVG(a, {}, 1, 3);
            ELEM_NODAL_AVG(b, {}, 1, 2);
        } else {
            ELEM_NODAL_AVG(a, {}, 1, 0);
            ELEM_NODAL_AVG(b, {}, 1, 3);
        }
        w.T_end = a;
        w.T_start = b;
    };
    switch (code) {
    case 2: {
        double ay = prop_value(SLOT_ALPY, mset), az = prop_value(SLOT_ALPZ, mset);
        // A zero coefficient in y or z counts as not given and takes the x value.
        if (ay == 0) ay = w.alpha[0];
        if (az == 0) az = w.alpha[0];
        w.alpha[1] = ay;
        w.alpha[2] = az;
        props[1] = prop_value(SLOT_EY, mset);
        props[2] = prop_value(SLOT_EZ, mset);
        props[4] = prop_value(SLOT_NUXZ, mset);
        props[5] = prop_value(SLOT_NUYZ, mset);
        props[6] = prop_value(SLOT_GXY, mset);
        break;
    }
    case 3:
        props[1] = prop_value(SLOT_YIELD, mset);
        props[2] = prop_value(SLOT_TANGENT, mset);
        props[4] = w.alpha[0];
        break;
    case 4:
        // The eight constants overwrite the modulus, Poisson's ratio and first expansion slot set
        // above, so Poisson's ratio is stored again in props[8].
        for (int k = 1; k <= 8; ++k) props[static_cast<std::size_t>(k - 1)] = mooney_constant(k, mset);
        props[8] = w.NUXY;
        break;
    case 5: CURVE_SETUP(2); break;
    case 6: {
        double k = 0, a = 0;
        DP_CONSTANTS_2D(prop_value(SLOT_ANGLE, mset), prop_value(SLOT_COHESION, mset), type, k, a);
        props[1] = k;
        props[2] = a;
        break;
    }
    case 7:
        props[8] = w.NUXY;
        HYPER_TERMS_MODULUS(mset, w.NUXY);
        break;
    case 9: MAT_PROPS_LOAD(mset, w.EX, w.NUXY); break;
    case 12: MAT_PAIR_FETCH(mset); break;
    default:
        if (code > 100) {
            double ax = equations::PROPRT(2, T), ay = equations::PROPRT(10, T), az = equations::PROPRT(11, T);
            if (ay == 0) ay = ax;
            if (az == 0) az = ax;
            w.alpha = {ax, ay, az};
            props[7] = ax, props[8] = ay, props[9] = az;
            user_temperatures();
        }
        break;
    }
    // 9. The expansion changes over the step.
    if (!stress_pass() && loop.ITER_COUNT == 0) {
        w.dalpha = {0, 0, 0};
        if (temperature_code(set) > 0) {
            double dT = 0;
            ELEM_NODAL_AVG(dT, {}, 1, 1);
            const double T0 = T - dT;
            const double a0 = equations::PROPRT(2, T0);
            w.dalpha[0] = w.alpha[0] - a0;
            w.alpha[0] = a0;
            if (code == 2 || code > 100) {
                double y0 = equations::PROPRT(10, T0), z0 = equations::PROPRT(11, T0);
                // The same zero rule as at T applies here, so that dalpha compares like with like.
                if (y0 == 0) y0 = a0;
                if (z0 == 0) z0 = a0;
                w.dalpha[1] = w.alpha[1] - y0, w.alpha[1] = y0;
                w.dalpha[2] = w.alpha[2] - z0, w.alpha[2] = z0;
                props[7] = a0;
            } else {
                w.alpha[1] = w.alpha[2] = a0;
                w.dalpha[1] = w.dalpha[2] = w.dalpha[0];
                // Code 3 keeps its own copy of the coefficient in props[4], which has to follow
                // the change to alpha.
                if (code == 3) props[4] = a0;
            }
        }
    }
    // 10. The element's energy sums of the stress pass.
    if (stress_pass()) {
        MAT_POINT_PROPS.energy.fill(0.0);
        ELEM_GAUSS_WORK.energy_word = 0;
    }
    // 11.
    if (creep < 0 && code <= 100) user_temperatures();
    // 12. Orthotropic constants.
    if (code != 2) return;
    if (temperature_code(set) > 0) {
        double GXZ = 0, GYZ = 0;
        CHK_ORTHO(props[0], props[1], props[2], props[3], props[4], props[5], props[6], GXZ, GYZ, props[7], w.alpha[1],
                  w.alpha[2], code);
    }
    // Copied last, because the expansion split and the orthotropic check both work on w.alpha; an
    // earlier copy could be out of date.
    props[8] = w.alpha[1];
    props[9] = w.alpha[2];
}

} // namespace solver::elements
