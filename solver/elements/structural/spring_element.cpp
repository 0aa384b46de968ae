// The spring element: an axial spring, a torsional spring or both between two
// nodes (or from one node to the ground), with optional lateral springs,
// linear or nonlinear elastic (force-deflection curve). Six DOFs per node.
#include "solver/elements/structural/spring_element.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/result_records.h"
#include "solver/driver/run_end.h"
#include "solver/driver/stress_file.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/elements/structural/truss_element.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/materials/material_records.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/real_constants.h"
#include "solver/materials/temperature_data.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

// The record carries the current spring from routine to routine: the group change sets its type,
// SPRING_MATSET its constants and displacements, spring_deflections its axes and deflections,
// SPRING_STATE its forces. SPRING_AUX and SPRING_STIFF read the results, so they come last.
SpringWork SPRING_WORK;

namespace {

const common::RecordReset spring_work_reset{[] { SPRING_WORK.reset(); }};

using driver::report_line;
using Vec3 = std::array<double, 3>;

std::int32_t group_word(int w) { return modeldb::GROUP_TABLE.word(CUR_GROUP.group, w); }
bool stiffness_formed() { return equations::ELEM_LOOP.STIFF_KEEP == 0; }
// With automatic stepping on, a step reason above 8 makes the element return before it prints or
// assembles anything.
bool abandoned() { return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason > 8; }

// Ends the run with a catalogue message in a box.
[[noreturn]] void spring_error(int number, float value = 0) {
    const float args[1] = {value};
    shell::MSG_BOX(number, std::span<const float>(args, 1), 2);
    driver::RUN_END();
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A vector of zero length comes back as zero instead of being divided by 0, so a degenerate
// lateral axis adds neither stiffness nor shear.
Vec3 unit(const Vec3& a) {
    const double l = std::sqrt(dot(a, a));
    return l > 0 ? Vec3{a[0] / l, a[1] / l, a[2] / l} : Vec3{};
}

void print_header() {
    const std::int32_t code = SPRING_WORK.material_code;
    report_line("");
    report_line("");
    report_line(" STRESS OUTPUT FOR SPRING ELEMENT GROUP " + common::fmt_i(CUR_GROUP.group, 4));
    if (code == 5) report_line("     Material Model ..... = Nonlinear Elastic");
    if (code == 9) report_line("     Material Model ..... = Viscoelastic (Generalized Maxwell Model)");
    report_line("");
    report_line(" ELEMENT" + std::string(10, ' ') + "FORCE" + std::string(10, ' ') + "TORQUE" + std::string(8, ' ') +
                "SHEAR(s_dir)" + std::string(5, ' ') + "SHEAR(t_dir)" + "  Spring-Direction");
}

void print_row() {
    const auto& w = SPRING_WORK;
    const auto e = [](double v) { return common::fmt_e(v, 13, 6); };
    std::string row = common::fmt_i(equations::ELEM_LOOP.current, 7) + "     " + e(w.F) + "    " + e(w.T) + "    " +
                      e(w.Vs) + "    " + e(w.Vt) + "    ";
    for (int k = 0; k < 3; ++k) row += (k ? " " : "") + common::fmt_f(w.n[static_cast<std::size_t>(k)], 7, 4);
    report_line(row);
}

// Runs when the group number differs from the last one handled and turns the group's words into
// the values read for the rest of the group. It must precede the node-count test in SPRING_ELEM,
// which compares against node_kind.
void group_change() {
    auto& w = SPRING_WORK;
    equations::ELEM_LOOP.HEADER_GROUP = CUR_GROUP.group;
    w.kind = group_word(2);
    w.node_kind = group_word(3);
    w.direction = group_word(4);
    if (w.direction == 0 || w.direction > 9) w.direction = 1;
    const std::int32_t option = group_word(6);
    w.material_code = option == 1 ? 5 : option == 2 ? 9 : 1;
    w.geometric = std::min(group_word(7), 1);
    if (w.node_kind == 1) {
        // Codes 7 to 9 name a translation and a rotation, of which an axial
        // spring uses the translation (code 8 resists u_y only) and a combined
        // spring both; a torsional spring would use neither, so it needs a
        // rotation code 4 to 6, and a combined spring needs a combined code.
        const bool suits = (w.kind == 0 && (w.direction <= 3 || w.direction >= 7)) ||
                           (w.kind == 1 && w.direction >= 4 && w.direction <= 6) ||
                           (w.kind == 2 && w.direction >= 7);
        if (!suits) spring_error(10572, static_cast<float>(w.direction));
    }
    // The large-displacement branch of spring_deflections sets the twist to 0, so a torsional part
    // would lose its torque there; such groups end the run.
    if ((w.kind == 1 || w.kind == 2) && w.geometric != 0) spring_error(10573, static_cast<float>(CUR_GROUP.group));
    ELEM_GAUSS_WORK.MATL_CODE = w.material_code;
    equations::GROUP_START(w.geometric, w.material_code, 0);
    const std::int32_t phase = equations::PHASE_CODE.load();
    if (phase == 3) return;
    if (stiffness_formed() && driver::STEP_STATE.STRESS_PASS_KIND == 0) shell::MSG_SCREEN(10574, {}, 1);
    w.s = w.t = Vec3{};
    w.header_printed = false;
}

// Deflections, axes and lateral axes of the current element.
void spring_deflections() {
    auto& w = SPRING_WORK;
    const auto& c = ELEM_DOFS.coords;
    const auto u = [&](int node, int k) { return w.disp[static_cast<std::size_t>(6 * node + k)]; };
    w.delta = w.theta = 0;
    w.s = w.t = Vec3{};
    if (w.node_kind == 1) {
        // The codes run through x, y, z in threes: code 8 gives (8 - 1) % 3 = 1, the y axis.
        const int axis = (w.direction - 1) % 3;
        w.n = Vec3{};
        // The axis points against the global direction because the node force is later n F: a
        // displacement of 0.1 with ka = 100 gives F = 10 and a force of -10, which pulls the node
        // back.
        w.n[static_cast<std::size_t>(axis)] = -1;
        if (w.direction <= 3) {
            w.delta = u(0, axis);
        } else if (w.direction <= 6) {
            w.theta = u(0, 3 + axis);
        } else {
            w.delta = u(0, axis);
            if (w.kind == 2) w.theta = u(0, 3 + axis);
        }
        // du is not set on this path; SPRING_ELEM reads it just for springs with two nodes.
        w.L0 = w.L = 0;
        return;
    }
    Vec3 d0{};
    for (int k = 0; k < 3; ++k) d0[static_cast<std::size_t>(k)] = static_cast<double>(c[static_cast<std::size_t>(3 + k)]) - c[static_cast<std::size_t>(k)];
    const double L2 = dot(d0, d0);
    // The limit applies to the squared length, so it refuses nodes closer than 1e-5. A
    // large-displacement group may start from coincident nodes, since its axis comes from the
    // displaced positions.
    if (w.geometric == 0 && L2 < 1e-10) spring_error(10578, static_cast<float>(equations::ELEM_LOOP.current));
    w.L0 = std::sqrt(L2);
    const Vec3 n0 = w.L0 > 0 ? Vec3{d0[0] / w.L0, d0[1] / w.L0, d0[2] / w.L0} : Vec3{};
    if (w.node_kind == 3) {
        Vec3 d3{};
        for (int k = 0; k < 3; ++k) d3[static_cast<std::size_t>(k)] = static_cast<double>(c[static_cast<std::size_t>(6 + k)]) - c[static_cast<std::size_t>(k)];
        // t is normal to the plane of the three nodes and s lies in it, towards the third node.
        // With d0 = (2,0,0) and d3 = (0,1,0), t is (0,0,1) and s is (0,1,0). A third node on the
        // axis leaves both zero, and the lateral stiffness vanishes.
        w.t = unit(cross(d0, d3));
        w.s = unit(cross(w.t, d0));
    } else if (w.ks != 0 && w.L0 > 0) {
        // Lateral axes from global Y when the axis lies near X, else from X,
        // both of unit length: the lateral stiffness k_s (s s^T + t t^T) is
        // then the same whichever way the spring points.
        if (std::abs(n0[0]) >= static_cast<double>(0.99000001f)) w.t = unit(Vec3{-n0[2], 0, n0[0]});
        else w.t = unit(Vec3{0, n0[2], -n0[1]});
        // For an axis along z, t is (0,1,0) and s is (1,0,0). In a large-displacement group too,
        // both stay tied to the undeformed axis.
        w.s = unit(cross(w.t, d0));
    }
    Vec3 du{}, dr{};
    for (int k = 0; k < 3; ++k) {
        du[static_cast<std::size_t>(k)] = u(1, k) - u(0, k);
        dr[static_cast<std::size_t>(k)] = u(1, 3 + k) - u(0, 3 + k);
    }
    if (w.geometric == 0) {
        // Small displacements: the deflection is the part of the relative movement along the
        // undeformed axis, so a sideways movement does not stretch the spring.
        w.delta = dot(n0, du);
        w.theta = dot(n0, dr);
        w.n = n0;
        w.L = w.L0;
    } else {
        Vec3 d{};
        for (int k = 0; k < 3; ++k) d[static_cast<std::size_t>(k)] = d0[static_cast<std::size_t>(k)] + du[static_cast<std::size_t>(k)];
        w.L = std::sqrt(dot(d, d));
        // Large displacements: the change of the distance itself. For d0 = (3,0,0), a relative
        // movement of (0,4,0) gives L = 5 and delta = 2, where the projection would give 0.
        w.delta = w.L - w.L0;
        w.theta = 0;
        // The tiny length keeps the division below and F / L in SPRING_STIFF finite; d is zero
        // then, so the axis becomes a zero vector.
        if (w.L == 0) w.L = 1e-8;
        w.n = Vec3{d[0] / w.L, d[1] / w.L, d[2] / w.L};
    }
    w.du = du;
}

} // namespace

void SPRING_MATSET() {
    auto& w = SPRING_WORK;
    const std::int32_t d = w.node_kind == 1 ? 6 : 12;
    const std::span<const std::int32_t> map(ELEM_DOFS.ELEM_LM.data(), static_cast<std::size_t>(d));
    w.out_of_block = false;
    // In a pass that forms the stiffness, a spring outside the block is dropped before its
    // constants and displacements are loaded, so the caller must test out_of_block before it uses
    // them.
    if (driver::STEP_STATE.STRESS_PASS_KIND == 0 && stiffness_formed()) {
        std::int32_t skip = 0;
        const auto& ec = equations::EQUATION_CONTROL;
        equations::IN_BLOCK(skip, map, d, ec.range_first1, ec.range_last2);
        if ((skip & 1) != 0) {
            w.out_of_block = true;
            return;
        }
    }
    materials::BEAM_SECTION();
    materials::ELEM_MAT_PROPS(0, 1, w.material_code, 0.0);
    w.ks = w.kt = 0;
    if (w.node_kind == 2) w.ks = w.kt = CUR_GROUP.R[2];
    if (w.node_kind == 3) {
        w.ks = CUR_GROUP.R[2];
        w.kt = CUR_GROUP.R[3];
    }
    // GATHER_TOTAL_DISP leaves entries without an equation as they are; without this clearing a
    // fixed DOF would keep the displacement of the previous spring.
    w.disp.fill(0.0);
    GATHER_TOTAL_DISP(map, d, w.disp);
    // Both constants are reloaded for each spring because SPRING_STATE may replace them with
    // tangents and SPRING_ELEM zeroes the one its type does not use.
    w.ka = CUR_GROUP.R[0];
    w.kr = CUR_GROUP.R[1];
    if (w.material_code == 5) {
        // Force and torque would be read from the same curve, so a combined spring cannot be
        // nonlinear elastic.
        if (w.kind == 2) spring_error(10577, static_cast<float>(CUR_GROUP.group));
        materials::CURVE_SETUP(5);
    }
    if (w.material_code == 9) {
        // The sign and the multiples of 10000 are dropped: -20003 names set 3.
        const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
        materials::MAT_PROPS_LOAD(set, materials::prop_value(materials::SLOT_EX, set),
                                  materials::prop_value(materials::SLOT_NUXY, set));
    }
}

void SPRING_CREEP_CHK(double& k, double x, double& force, std::int32_t first_slot, std::span<const double> weights,
                      std::span<const double> taus, std::int32_t terms, double dxi) {
    // Slots of the component's history: previous deflection, the eight
    // internal variables, the previous viscous deflection.
    std::array<double, 10> ramp{}, decay{};
    double c = 1;
    materials::PRONY_FACTORS(taus, terms, dxi, ramp, decay, c, weights);
    // The history has room for eight internal variables; a ninth would run into the slot of the
    // viscous deflection.
    const auto n = static_cast<std::size_t>(std::clamp(terms, 0, 8));
    // k leaves as the tangent, but the force at the end needs the unscaled stiffness, so it is
    // kept here.
    const double base = k;
    k = c * base;
    auto& hb = driver::HIST_BUFFER;
    double viscous = 0;
    if (hb.current_step[driver::HIST_GENERAL] != 1) {
        const double x_old = driver::hist_double(first_slot);
        for (std::size_t i = 0; i < n; ++i) {
            const auto slot = first_slot + 1 + static_cast<std::int32_t>(i);
            // The three weights add up to 1, so a spring at rest with q = x = x_old stays there.
            // With ramp 0.25, decay 0.4, x = 2, x_old = 1 and a stored q of 0.5, the new q is
            // 0.95.
            const double q = ramp[i] * x + (decay[i] - ramp[i]) * x_old + (1 - decay[i]) * driver::hist_double(slot);
            driver::set_hist_double(slot, q);
            viscous += weights[i] * q;
        }
        driver::set_hist_double(first_slot, x);
        driver::set_hist_double(first_slot + 9, viscous);
    }
    force = (x - viscous) * base;
}

void SPRING_STATE(std::int32_t material_code, double& ka, double& kr, double delta, double theta, double& F, double& T,
                  std::int32_t kind) {
    if (material_code == 9) {
        // Generalized Maxwell springs: the axial one with the set's first
        // Prony series, the torsional one with its second.
        const auto& vc = materials::VISCO_CONST_WORK;
        auto& hb = driver::HIST_BUFFER;
        driver::HIST_LOCATE(1);
        // Two components of ten doubles take 40 words.
        hb.data_length = 40;
        driver::HIST_IO(1, 1, 0);
        // A marker of 0 starts the spring from zero deflection and zero internal variables instead
        // of from what the buffer held before.
        if (hb.record_marker == 0) std::fill_n(hb.record_data.begin(), 40, 0u);
        double dxi = 0;
        materials::WLF_REDUCED_DT(dxi, vc.Tref, vc.C1, vc.C2, {}, 1);
        F = T = 0;
        if (kind != 1) SPRING_CREEP_CHK(ka, delta, F, 1, vc.g, vc.tau_g, vc.n_g, dxi);
        // A purely torsional spring uses slots 1 to 10; a combined one keeps its torsional history
        // in 11 to 20, behind the axial one.
        if (kind != 0) SPRING_CREEP_CHK(kr, theta, T, kind == 1 ? 1 : 11, vc.k, vc.tau_k, vc.n_k, dxi);
        if (driver::STEP_STATE.STRESS_PASS_KIND == 0 && equations::ELEM_LOOP.ITER_COUNT == 0) driver::HIST_IO(1, 1, 2);
        return;
    }
    if (material_code == 5) {
        const auto& c = materials::MATL_CURVE_WORK;
        const std::span<const double> x(c.x.data(), c.x.size()), y(c.y.data(), c.y.size());
        double e = delta, secant = 0, tangent = 0;
        if (kind != 1) {
            materials::CURVE_TANGENT(0.0, e, secant, tangent, x, y, 0.0, 1, c.m);
            // The secant gives the point on the curve, the tangent the stiffness: at delta = 2
            // with secant 50 and tangent 20, F is 100 and ka becomes 20.
            F = secant * delta;
            ka = tangent;
        }
        if (kind != 0) {
            e = theta;
            materials::CURVE_TANGENT(0.0, e, secant, tangent, x, y, 0.0, 1, c.m);
            T = secant * theta;
            kr = tangent;
        }
        return;
    }
    // Both products are formed whatever the type; SPRING_ELEM clears the unused one afterwards.
    F = ka * delta;
    T = kr * theta;
}

// A grounded spring acts along global axes, so its matrix is diagonal and the sign of n drops out.
// Code 5 puts kr at (5,5), code 8 puts ka at (2,2).
void SPRING_AUX(std::span<double> K) {
    const auto& w = SPRING_WORK;
    std::fill_n(K.begin(), 21, 0.0);
    const int axis = (w.direction - 1) % 3 + 1;  // 1..3
    const auto diag = [&](int i, double v) { K[static_cast<std::size_t>(PACKED_INDEX_B(i, i, 6) - 1)] = v; };
    if (w.direction <= 3) diag(axis, w.ka);
    else if (w.direction <= 6) diag(3 + axis, w.kr);
    else {
        diag(axis, w.ka);
        if (w.kind == 2) diag(3 + axis, w.kr);
    }
}

// Forms one 3 x 3 block for translations and one for rotations, then places them with plus within
// a node and minus between the nodes, so that equal movement of both nodes causes no force. It
// needs the force and length of the current state.
void SPRING_STIFF(std::span<double> K) {
    const auto& w = SPRING_WORK;
    std::array<double, 9> Ktt{}, Krr{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
            double v = w.ka * w.n[a] * w.n[b];
            if (w.ks != 0 || w.kt != 0) v += w.ks * w.s[a] * w.s[b] + w.kt * w.t[a] * w.t[b];
            Ktt[3 * a + b] = v;
            Krr[3 * a + b] = w.kr * w.n[a] * w.n[b];
        }
    std::array<double, 36> Kg{};
    // AXIAL_STIFF6 does not use the axis: it puts F / L on all three global directions.
    if (w.geometric != 0) AXIAL_STIFF6(w.F / w.L, w.n[0], w.n[1], w.n[2], Kg);
    std::fill_n(K.begin(), 78, 0.0);
    // DOF i (1..12): node (i - 1) / 6, translation when (i - 1) % 6 < 3.
    for (int i = 1; i <= 12; ++i)
        for (int j = i; j <= 12; ++j) {
            const int ni = (i - 1) / 6, nj = (j - 1) / 6, ci = (i - 1) % 6, cj = (j - 1) % 6;
            const bool ti = ci < 3, tj = cj < 3;
            // Translations and rotations do not couple; these entries keep the zero set above.
            if (ti != tj) continue;
            const double sign = ni == nj ? 1.0 : -1.0;
            const auto a = static_cast<std::size_t>(ti ? ci : ci - 3), b = static_cast<std::size_t>(tj ? cj : cj - 3);
            double v = sign * (ti ? Ktt[3 * a + b] : Krr[3 * a + b]);
            if (ti && w.geometric != 0) {
                // Kg holds translations alone, three per node and stored by columns: DOF 8, the y
                // translation of node 2, becomes index 3 + 1 = 4.
                const auto r = static_cast<std::size_t>(3 * ni) + a, c = static_cast<std::size_t>(3 * nj) + b;
                v += Kg[c * 6 + r];
            }
            K[static_cast<std::size_t>(PACKED_INDEX_B(i, j, 12) - 1)] = v;
        }
}

void SPRING_ELEM(std::span<std::int32_t> diag_addr, std::span<double> global) {
    auto& w = SPRING_WORK;
    auto& loop = equations::ELEM_LOOP;
    if (CUR_GROUP.group != loop.HEADER_GROUP) group_change();
    const std::int32_t phase = equations::PHASE_CODE.load();
    if (phase == 3) return;  // a spring has no mass
    const std::int32_t count = loop.node_count;
    if (count != w.node_kind) spring_error(10576, static_cast<float>(loop.current));
    GET_ELEM_DOFS(count, 6);
    // A third node just orients the lateral axes, so the matrix stays 12 x 12.
    const std::int32_t d = w.node_kind == 1 ? 6 : 12;
    equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT = d;
    equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT = std::min(count, 2);
    driver::STEP_RESET.elem_dofs = d;
    if (stiffness_formed() && driver::STEP_STATE.STRESS_PASS_KIND == 0) shell::SCREEN_MSG(1, 17, 65, loop.current);
    const std::int32_t pass = driver::STEP_STATE.STRESS_PASS_KIND;
    std::int32_t kind = pass;
    if (pass > 1) {
        driver::STN_OUTPUT_KIND(kind);
        if (kind < 1) return;
    }
    SPRING_MATSET();
    if (w.out_of_block) return;
    spring_deflections();
    SPRING_STATE(w.material_code, w.ka, w.kr, w.delta, w.theta, w.F, w.T, w.kind);
    if (abandoned()) return;
    // SPRING_MATSET loads both constants, so the component the type lacks is cleared here before
    // it can reach the output, the forces or the matrix.
    if (w.kind == 0) w.kr = w.T = 0;
    if (w.kind == 1) w.ka = w.F = 0;
    w.Vs = w.Vt = 0;
    if (w.node_kind != 1) {
        if (w.ks != 0) w.Vs = w.ks * dot(w.du, w.s);
        if (w.kt != 0) w.Vt = w.kt * dot(w.du, w.t);
    }
    // Output.
    if (kind != 4) {
        if (kind == 2 || kind == 3) {
            const std::array<double, 2> pair{w.Vs, w.Vt};
            driver::RES_REC_TRUSS(std::min(count, 2), w.material_code, 0, w.F, w.T, pair, 0.0, {}, 2);
        }
        if ((pass == 1 || pass == 3) && equations::IN_RANGES(loop.current) != 0) {
            if (!w.header_printed) {
                // The header waits for the first spring in the output ranges, so a group without
                // printed rows gets none; group_change clears the flag.
                w.header_printed = true;
                print_header();
            }
            print_row();
        }
    }
    // Spring forces into the out-of-balance vector, each DOF once: while the
    // stiffness is formed block by block only the DOFs of the current block.
    const bool forces = driver::STEP_STATE.NONLINEAR > 0 || driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE != 0;
    if (kind != 4 && forces && pass == 0) {
        std::array<double, 12> f{};
        for (int k = 0; k < 3; ++k) {
            const auto a = static_cast<std::size_t>(k);
            // Positive F is tension: with n = (1,0,0) and F = 10, node 1 gets +10 and node 2 gets
            // -10, which draws them together. A grounded spring uses just the first six entries.
            f[a] = w.n[a] * w.F + w.s[a] * w.Vs + w.t[a] * w.Vt;
            f[3 + a] = w.n[a] * w.T;
            f[6 + a] = -f[a];
            f[9 + a] = -f[3 + a];
        }
        const auto& ec = equations::EQUATION_CONTROL;
        for (std::int32_t i = 0; i < d; ++i) {
            const std::int32_t e = ELEM_DOFS.ELEM_LM[static_cast<std::size_t>(i)];
            // Equation numbers count from 1; a smaller one marks a DOF without an equation.
            if (e < 1 || static_cast<std::size_t>(e) > global.size()) continue;
            if (stiffness_formed() && (e < ec.range_first1 || e > ec.range_last2)) continue;
            global[static_cast<std::size_t>(e - 1)] += f[static_cast<std::size_t>(i)];
        }
    }
    if (stiffness_formed() && pass == 0) {
        auto& K = ELEM_STIFF_WORK.K;
        // Either routine fills the packed upper triangle of size d, 21 or 78 entries, matching the
        // map given to ASM_KBLOCK.
        if (w.node_kind == 1) SPRING_AUX(K);
        else SPRING_STIFF(K);
        const std::span<const std::int32_t> map(ELEM_DOFS.ELEM_LM.data(), static_cast<std::size_t>(d));
        equations::ASM_KBLOCK(diag_addr, K, map, d);
    }
}

} // namespace solver::elements
