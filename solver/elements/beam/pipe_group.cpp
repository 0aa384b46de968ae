// The immersed pipe and cable element group (type code 15): group set-up,
// the stiffness, stress and mass phases, and the element set-up with the
// section values derived from the real constants.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/work_arrays.h"
#include "solver/driver/increment_checks.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/step_update.h"
#include "solver/driver/stress_file.h"
#include "solver/elements/beam/beam_services.h"
#include "solver/elements/beam/pipe_element.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/real_constants.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

// The phases pass their data through these records. The group words in PIPE_ELEM_VALUES are set by
// group_setup when the group changes and stay valid for its elements, while the section values and
// displacement vectors are overwritten from element to element.
PipeElemValues PIPE_ELEM_VALUES;
PipeWetPart PIPE_WET_PART;
PipeWork PIPE_WORK;

namespace {

constexpr double kPi = 3.14159265358979;

const common::RecordReset reset_pipe_records{[] {
    PIPE_ELEM_VALUES.reset();
    PIPE_WET_PART.reset();
    PIPE_WORK.reset();
    PIPE_WAVE_WORK.reset();
}};

std::int32_t group_word(int w) { return modeldb::GROUP_TABLE.word(CUR_GROUP.group, w); }
// A view, not a copy: it shows whatever equation numbers ELEM_DOFS holds at the time of reading.
std::span<const std::int32_t> element_map() { return {ELEM_DOFS.ELEM_LM.data(), 12}; }
std::span<const float, 9> element_coords() { return std::span<const float, 9>(ELEM_DOFS.coords.data(), 9); }

// Real constant k, counted from 1. A constant beyond those given reads as 0, so short input falls
// into the same defaults as an explicit 0: with ten constants, RC(13) is 0 and factor(13) is 1.
double RC(int k) {
    const auto& g = CUR_GROUP;
    return k >= 1 && k <= g.R_count && k <= static_cast<int>(g.R.size()) ? static_cast<double>(g.R[static_cast<std::size_t>(k - 1)])
                                                                          : 0.0;
}
// A factor whose 0 stands for 1 and that is never negative.
double factor(int k) { return std::max(RC(k) == 0 ? 1.0 : RC(k), 0.0); }

// Returns true when the group's first element ends the call (a linear group
// in the pass that forms the geometric stiffness alone).
bool group_setup() {
    auto& loop = equations::ELEM_LOOP;
    auto& pv = PIPE_ELEM_VALUES;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    // Recorded before anything can return, because IMPIPE_GROUP compares it to run this set-up
    // only on a change of group.
    loop.HEADER_GROUP = CUR_GROUP.group;
    pv.variant = group_word(2);
    pv.override_word = group_word(3);
    pv.stretching = group_word(5);
    pv.geometric = group_word(7) != 0 ? 1 : 0;
    pv.print_switch = group_word(8);
    driver::STEP_RESET.elem_dofs = 12;
    driver::STEP_RESET.GROUP_LDISP_WORD = pv.geometric;
    loop.BEAM_KIND = 4;
    equations::GROUP_START(pv.geometric, 1, 6);
    // This flag is -1 or 0. IMPIPE_GROUP sets material_temp_word from the material set before it
    // calls here, and IMPIPE_ELEM_SETUP uses the total displacements as the increment when the
    // flag is 0.
    pv.nonlinear = (pv.geometric >= 1 || ac.temperature_load >= 1 || driver::STEP_RESET.material_temp_word >= 1) ? -1 : 0;
    if (ac.gravity != 0) IMPIPE_GRAVITY_CHECK(driver::STEP_STATE.RUN_STEP, pv.gravity);
    const bool cable = pv.variant == 1;
    const std::int32_t phase = equations::PHASE_CODE.load();
    // STIFF_KEEP is 0 when the stiffness is formed and negative when the geometric stiffness alone
    // is; a positive value shows no message in phase 1.
    if (phase == 1 && loop.STIFF_KEEP == 0) {
        shell::MSG_SCREEN(cable ? 10048 : 10047, {}, 1);
    } else if (phase == 1 && loop.STIFF_KEEP < 0) {
        if (pv.geometric == 0) return true;
        shell::MSG_SCREEN(cable ? 10050 : 10049, {}, 1);
    } else if (phase == 2) {
        shell::MSG_SCREEN(cable ? 10052 : 10051, {}, 1);
    }
    return false;
}

// Derives the output mode from the stress pass. Outside the output ranges, passes other than 2 and
// 4 drop by one: pass 3 becomes mode 2, while pass 1 becomes 0, or 4 in a nonlinear run. Mode 0
// makes stress_phase leave the element out, whereas mode 4 still computes it without the table
// heading.
std::int32_t output_mode() {
    const std::int32_t pass = driver::STEP_STATE.STRESS_PASS_KIND;
    std::int32_t mode = pass;
    if (pass != 2 && pass != 4 && driver::RUN_SIZES.output_ranges != 0 && !equations::IN_RANGES(equations::ELEM_LOOP.current)) {
        mode -= 1;
        if (mode == 0 && driver::STEP_STATE.NONLINEAR >= 1) mode = 4;
    }
    if (pass >= 2) driver::STN_OUTPUT_KIND(mode);
    return mode;
}

// An empty list selects every group; once a list exists, a group number past its end is not
// printed.
bool group_printed(std::int32_t g) {
    const auto& print_group = driver::SETUP_STATE.print_group;
    return print_group.empty() ||
           (g >= 1 && static_cast<std::size_t>(g) <= print_group.size() && print_group[static_cast<std::size_t>(g - 1)] != 0);
}

// Gets the element's equation numbers, decides whether the element takes part, then runs the
// kernel, turns its matrices to the nodal systems and assembles them. The order matters, since
// TRANS_EMAT works on the packed matrix and forces that the assembly calls read afterwards.
void stiffness_phase(std::span<std::int32_t> diag_addr, std::span<double> global) {
    auto& loop = equations::ELEM_LOOP;
    const auto map = element_map();
    GET_ELEM_DOFS(loop.node_count, 6);
    bool skipped = false;
    if (loop.STIFF_KEEP <= 0) {
        shell::SCREEN_MSG(3, 17, 65, loop.current);
    } else if (driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE != 0) {
        std::int32_t touches = 0;
        driver::ELEM_TOUCHES_CNODE(map, 12, touches);
        // Only the lowest bit is tested, so a logical true stored as 1 or as -1 counts alike.
        if ((touches & 1) == 0) skipped = true;
    }
    if (!skipped) {
        std::int32_t skip = 0;
        IMPIPE_ELEM_SETUP(12, skip);
        if ((skip & 1) == 0) {
            std::array<double, 6> end_xyz{};
            IMPIPE_STIFF(element_coords(), global, end_xyz);
            auto& em = BEAM_ELEM_MATRICES;
            equations::TRANS_EMAT(global, em.packed, em.fint, end_xyz, map, 12,
                                  std::span<const std::int32_t>(loop.nodes.data(), 2), 2);
            // The stiffness goes in only when it is being formed, the internal forces only outside
            // the stress pass; a pass with positive STIFF_KEEP therefore assembles forces alone.
            if (loop.STIFF_KEEP <= 0) equations::ASM_KBLOCK(diag_addr, em.packed, map, 12);
            if (driver::STEP_STATE.STRESS_PASS_KIND <= 0) equations::ASM_FINT(global, map, loop.STIFF_KEEP, 12, em.fint);
        }
    }
    if (equations::EQUATION_CONTROL.EBE_PASS_ON == 1 && driver::RUN_SIZES.ANALYSIS_KIND == 5) {
        // With assemble false, the mass stays out of the global vector and is handed over through
        // ELEM_MASS.
        IMPIPE_MASS(element_coords(), global, PIPE_ELEM_VALUES.variant, false);
        auto& mass = equations::ELEM_BUFFERS.ELEM_MASS;
        // The shared buffer is enlarged when too short but not shrunk, so entries past the twelfth
        // can belong to something else.
        if (mass.size() < 12) mass.resize(12);
        std::copy(BEAM_ELEM_MATRICES.mass.begin(), BEAM_ELEM_MATRICES.mass.end(), mass.begin());
    }
}

void stress_phase(std::span<double> global) {
    auto& loop = equations::ELEM_LOOP;
    const auto& pv = PIPE_ELEM_VALUES;
    GET_ELEM_DOFS(loop.node_count, 6);
    const std::int32_t mode = output_mode();
    PIPE_WORK.output_mode = mode;
    if (mode < 1) return;
    const std::int32_t pass = driver::STEP_STATE.STRESS_PASS_KIND;
    // Prints the group heading once per change of group. Passes 2 and 4 do not touch
    // STRESS_HEADER_GROUP, so they cannot use up the heading of a later printing pass.
    if (CUR_GROUP.group != loop.STRESS_HEADER_GROUP && group_printed(CUR_GROUP.group) && pass != 4 && pass != 2) {
        loop.STRESS_HEADER_GROUP = CUR_GROUP.group;
        driver::report_line("");
        driver::report_line("");
        driver::report_line(" Stress Calculation for Element Group No. " + common::fmt_i(CUR_GROUP.group, 5) + " , Step No. " +
                            common::fmt_i(driver::STEP_STATE.global_step, 5));
        driver::report_line("");
        driver::report_line(pv.geometric != 0 ? "     Element Group  ..... = Geometric Nonlinear"
                                              : "     Element Group  ..... = Linear");
        if (pv.variant == 0) driver::report_line("     Element Type  ...... = Immersed Pipe");
        else if (pv.variant == 1) driver::report_line("     Element Type  ...... = Immersed Cable");
        else if (pv.variant == 2) driver::report_line("     Element Type  ...... = Immersed Pipe with twist-tension");
    }
    if (mode != 4 && mode != 2) {
        driver::report_line("");
        if (pv.variant == 1) driver::report_line(" Ele. No.       Node-1     Node-2");
        else driver::report_line(" Ele. No.       Node-1     Node-2           Node-1     Node-2         Node-1     Node2");
    }
    // skip needs no test here: a mode of at least 1 implies a stress pass above 0, and in that
    // case IMPIPE_ELEM_SETUP bypasses its block test and leaves skip at 0.
    std::int32_t skip = 0;
    IMPIPE_ELEM_SETUP(12, skip);
    std::array<double, 6> end_xyz{};
    IMPIPE_STIFF(element_coords(), global, end_xyz);
}

// Does a shortened set-up of its own, as the lumped mass needs no displacements. Density, sea
// state and the reduced section values must all be in place before IMPIPE_MASS adds to the global
// vector.
void mass_phase(std::span<double> global) {
    auto& loop = equations::ELEM_LOOP;
    GET_ELEM_DOFS(loop.node_count, 6);
    materials::BEAM_SECTION();
    // The sign and the digits from 10000 up are not part of the set number: -20003 means set 3.
    PIPE_ELEM_VALUES.density = materials::prop_entry(materials::SLOT_DENSITY, std::abs(CUR_GROUP.material_set) % 10000);
    CHK_SEA_STATE();
    pipe_section_values(false);
    IMPIPE_MASS(element_coords(), global, PIPE_ELEM_VALUES.variant, true);
}

} // namespace

void pipe_section_values(bool full) {
    auto& pv = PIPE_ELEM_VALUES;
    const bool cable = pv.variant == 1;
    pv.Ro = RC(1) / 2;
    // No wall thickness, or a cable, means a solid section with Ri = 0. A pipe with RC(1) = 0.5
    // and RC(2) = 0.02 gets Ro = 0.25, Ri = 0.23, Rm = 0.24 and A = 0.0096 pi.
    pv.t = (RC(2) == 0 || cable) ? pv.Ro : RC(2);
    pv.Ri = pv.Ro - pv.t;
    pv.Rm = pv.Ro - pv.t / 2;
    // The exact comparison is sound because t was copied from Ro in the solid case; a thickness
    // entered equal to the radius counts as solid too. Solid sections have no bore, so the
    // contents values below are forced to 0.
    const bool solid = pv.t == pv.Ro || cable;
    pv.A = kPi * (pv.Ro * pv.Ro - pv.Ri * pv.Ri);
    pv.contents_mass = solid ? 0.0 : RC(8);
    pv.coating_density = RC(9);
    pv.coating = RC(10);
    pv.R_coated = pv.Ro + pv.coating;
    pv.A_h = kPi * pv.R_coated * pv.R_coated;
    pv.Ca = factor(13);
    pv.eps0 = RC(17);
    // After a reduced call the values below still hold what an earlier full call left.
    if (!full) return;
    pv.k = RC(3) == 0 ? 1.0 : RC(3);
    const double rc4 = RC(4);
    // RC(4) packs two selection digits: 12 gives tens = 1 and a remainder of 2, hence {1, 2}. A
    // nonzero override word replaces the pair by {1, 1}.
    const auto tens = static_cast<std::int32_t>(rc4 / 10);
    pv.selection = {tens, static_cast<std::int32_t>(rc4 - 10.0 * tens)};
    if (pv.override_word != 0) pv.selection = {1, 1};
    pv.p_i0 = solid ? 0.0 : RC(5);
    pv.rho_i = solid ? 0.0 : RC(6);
    pv.Z_i = solid ? 0.0 : RC(7);
    pv.fb = factor(11);
    pv.fe = factor(12);
    // Falls back on Ca, which already has its own default, so leaving both constants at 0 gives 1
    // for each. Cd and Ct have no such default and stay 0.
    pv.Cm = RC(14) == 0 ? pv.Ca : std::max(RC(14), 0.0);
    pv.Cd = RC(15);
    pv.Ct = RC(16);
    pv.J = kPi * (std::pow(pv.Ro, 4) - std::pow(pv.Ri, 4)) / 2;
    // For a circular section the bending value is half the polar one; k reduces bending only, so k
    // = 2 gives I = J / 4 with J unchanged.
    pv.I = pv.J / 2 / pv.k;
    pv.As = pv.A / 2;
    pv.D = 2 * pv.Ro;
    pv.R_h = pv.R_coated;
    pv.R_e = pv.Ro;
}

void IMPIPE_ELEM_SETUP(std::int32_t dofs, std::int32_t& skip) {
    auto& pv = PIPE_ELEM_VALUES;
    auto& loop = equations::ELEM_LOOP;
    skip = 0;
    // 1.
    auto& hb = driver::HIST_BUFFER;
    // Set before the block test can return. The length counts 4-byte words, so 68 leaves room for
    // 34 doubles.
    hb.data_length = 68;
    hb.user_material_switch = 0;
    hb.history_switch = 0;
    // 2.
    if (loop.STIFF_KEEP <= 0 && driver::STEP_STATE.STRESS_PASS_KIND <= 0) {
        const auto& ec = equations::EQUATION_CONTROL;
        std::int32_t outside = 0;
        // Tested only while the stiffness is being assembled outside a stress pass. The return
        // comes before the section values and displacements are set, so the caller must check skip
        // before using the kernel.
        equations::IN_BLOCK(outside, element_map(), dofs, ec.range_first1, ec.range_last2);
        if ((outside & 1) != 0) {
            skip = 1;
            return;
        }
    }
    // 3.
    materials::BEAM_SECTION();
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    pv.density = materials::prop_entry(materials::SLOT_DENSITY, set);
    // Fills PIPE_WAVE_WORK, whose depth the force-control check below relies on; that check ends
    // the run for a positive depth.
    CHK_SEA_STATE();
    // 4.
    if (PIPE_WAVE_WORK.depth > 0 && modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE >= 1) {
        driver::REPORT_UNIT().write(common::list_directed(" IMPIPE elements work with Force Control algorithm only."));
        shell::MSG_BOX(10053, {}, 2);
        driver::RUN_END();
    }
    // 5.
    pv.temp_dependent = set == 0 ? 0 : materials::temperature_code(set);
    pipe_section_values(true);
    // 6.
    pv.du_total.fill(0), pv.du_step.fill(0), pv.velocity.fill(0), pv.acceleration.fill(0);
    const auto map = element_map();
    const auto& cur = driver::VECTORS.DISP_CUR;
    for (std::size_t i = 0; i < 12; ++i) {
        const std::int32_t r = map[i];
        // An equation number below 1 or past the vector has no displacement to fetch, so the 0
        // filled in above stands.
        if (r < 1 || static_cast<std::size_t>(r) > cur.size()) continue;
        const double u = cur[static_cast<std::size_t>(r - 1)];
        // Magnitudes up to 1e-50 are taken as exactly 0.
        pv.du_total[i] = std::fabs(u) <= 1e-50 ? 0.0 : u;
    }
    equations::GATHER_DU(map, 12, pv.du_step, 2);
    if (driver::RUN_SIZES.ANALYSIS_KIND == 5) equations::DYN_VECTORS(element_map(), 12, pv.velocity, pv.acceleration, 1);
    // 7.
    if (pv.nonlinear == 0) pv.du_step = pv.du_total;
    // 8.
    if (pv.geometric != 0)
        driver::CHK_INC_ROTATION(loop.ITER_COUNT, driver::STEP_STATE.STRESS_PASS_KIND, 2, pv.du_step, driver::STEP_RESET.reason);
}

// Entry for one element in the current phase. The temperature word is set first because
// group_setup reads it, and the set-up precedes the phase switch because the phases read its group
// words. Phase 4 does nothing here, and any code other than 2, 3 or 4 is treated as stiffness.
void IMPIPE_GROUP(std::span<std::int32_t> diag_addr, std::span<double> global) {
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    if (set != 0) driver::STEP_RESET.material_temp_word = materials::temperature_code(set);
    if (CUR_GROUP.group != equations::ELEM_LOOP.HEADER_GROUP && group_setup()) return;
    // The pass that forms the geometric stiffness alone leaves out every
    // element of a geometrically linear group, not only its first one (the
    // later ones would otherwise subtract their internal forces).
    if (equations::PHASE_CODE.load() == 1 && equations::ELEM_LOOP.STIFF_KEEP < 0 && PIPE_ELEM_VALUES.geometric == 0) return;
    switch (equations::PHASE_CODE.load()) {
    case 2: stress_phase(global); break;
    case 3: mass_phase(global); break;
    case 4: break;
    default: stiffness_phase(diag_addr, global); break;
    }
}

} // namespace solver::elements
