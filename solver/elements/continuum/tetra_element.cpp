/*
 * Evaluates tetrahedral solid elements one at a time: stiffness and internal forces in phase 1,
 * stresses in phase 2, lumped mass in phase 3. The entry routine runs the group set-up when the
 * group number changes, then branches on the phase code. A phase first lays out the DOF map and
 * point count; stiffness and stress then share one integration loop, which takes a rule point,
 * builds the Jacobian and hands the point to the material dispatch. Results travel through global
 * work blocks, so the order matters: layout, material set-up, element loop, then assembly or
 * printout.
 */
#include "solver/elements/continuum/tetra_element.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/contact/surface/contact_assembly.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/step_update.h"
#include "solver/driver/stress_file.h"
#include "solver/elements/continuum/coordinate_systems.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/face_pressure.h"
#include "solver/elements/continuum/hex_core.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/elements/continuum/solid_element.h"
#include "solver/elements/continuum/stress_output.h"
#include "solver/elements/continuum/point_services.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/materials/hybrid_framework.h"
#include "solver/materials/input_notes.h"
#include "solver/materials/material_dispatch.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/temperature_data.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

namespace {

using driver::report_line;

// Element type code and face-load library number of the tetrahedron.
constexpr std::int32_t kTypeCode = 23;
constexpr std::int32_t kFaceLibrary = 92;

// Midside nodes 5..10: the two corners (from 1) of their edges.
constexpr int kEdge[6][2] = {{1, 2}, {2, 3}, {3, 1}, {1, 4}, {2, 4}, {3, 4}};

// Group words in force from the group change to the next group.
struct TetraGroupState {
    // Filled in one assignment at the end of the group set-up. geometric is the value after the
    // hyperelastic switch, so it can differ from group word 7.
    std::int32_t material_option = 0;
    std::int32_t word9 = 0;
    std::int32_t creep = 0;
    std::int32_t geometric = 0;
};
// The phases read creep and geometric from here instead of the group table, so the set-up must
// have run for the element's own group.
TetraGroupState group_state;

std::int32_t group_word(int w) { return modeldb::GROUP_TABLE.word(CUR_GROUP.group, w); }
bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
// True while the iteration counter is still 0 outside a stress pass; it limits the set-up messages
// and picks how the point temperature is split.
bool opening_pass() { return equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass(); }
// A non-zero STIFF_KEEP means the matrix is kept: the points still go through the material update,
// but no element stiffness is summed.
bool forms_stiffness() { return !stress_pass() && equations::ELEM_LOOP.STIFF_KEEP == 0; }
bool auto_stepping() { return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0; }

// The cast has no range check: a negative index would wrap to a huge one, so callers must pass
// zero or more.
std::size_t u(std::int32_t i) { return static_cast<std::size_t>(i); }

// Hyperelastic groups asked for updated Lagrangian run total Lagrangian; the
// first step of the run says so once.
void hyperelastic_formulation(std::int32_t option, std::int32_t& geometric) {
    if (!(option == 3 || option == 6 || option == 9) || geometric != 1) return;
    // Written through the caller's reference, so all later set-up steps see 2. This happens at
    // each set-up of such a group, while the message below is limited to the opening pass of step
    // 1.
    geometric = 2;
    if (driver::STEP_STATE.RUN_STEP != 1 || !opening_pass()) return;
    if (option == 3) {
        shell::MSG_SCREEN(10062, {}, 1);
        shell::PRINT_MSG(-1, false, 0, "Total Lagrangian is used for Mooney-Rivlin Material");
        return;
    }
    shell::MSG_SCREEN(option == 6 ? 10074 : 10075, {}, 1);
    shell::PRINT_MSG(-1, false, 0, "Switched to total Lagrangian formulation");
    report_line(std::string(" ") + (option == 6 ? "         for Ogden model for SOLID elements"
                                                : "         for Blatz-Ko model for SOLID elements"));
}

void group_change() {
    // The elements of the group before are assembled before this one's
    // set-up.
    equations::STIFFNESS_QUEUE_FLUSH();
    auto& loop = equations::ELEM_LOOP;
    auto& gw = ELEM_GAUSS_WORK;
    auto& info = GROUP_DOF_INFO;
    auto& reset = driver::STEP_RESET;
    auto& ff = FORMULATION_FLAGS;
    // 1.
    loop.HEADER_GROUP = CUR_GROUP.group;
    std::int32_t geometric = group_word(7);
    std::int32_t option = group_word(3);
    // An empty word 3 counts as option 1.
    if (option == 0) option = 1;
    const std::int32_t creep = group_word(8);
    gw.MATL_CODE = 1;
    reset.TRESCA_SWITCH = 0;
    ELEM_SHAPE_TABLES.HARDENING_KIND = 0;
    // 2. and 3.
    const std::int32_t matopt = group_word(6);
    SOLID_MATERIAL_OPTION(matopt);
    // Has to come before the large-strain note and the group start, because both take the
    // formulation as an argument.
    hyperelastic_formulation(matopt, geometric);
    // Read back after the material option has been processed, since the 1 stored above is just the
    // starting value.
    const std::int32_t code = gw.MATL_CODE;
    // 4.
    auto& lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    // Cleared for each new group because the note routine runs only for a non-zero word 9;
    // otherwise the flag of the previous group would carry over.
    lsw = 0;
    const std::int32_t word9 = group_word(9);
    if (word9 != 0) {
        materials::LDISP_NOTE(code, geometric, word9, lsw);
        if (lsw == 1 && creep == 1) materials::LSTRAIN_MSG(3);
    }
    // 5.
    reset.GROUP_LDISP_WORD = geometric;
    reset.GROUP_CREEP_WORD = creep;
    equations::GROUP_START(geometric, matopt, 3);
    // 6. The mixed formulation keeps its element records in ".STR".
    ff.up_switch = 0;
    if (option == 3) {
        // Von Mises plasticity only in the large-strain frame (word 9 = 1; a
        // Tresca surface or another frame leaves it out).
        materials::UP_MSG(code, code == 3 && lsw != 1 ? 0 : word9, 2);
        // Option 3 selects the mixed formulation and is then replaced by option 1 with one
        // pressure variable. The layout step raises these to option 2 and four variables when it
        // meets a 10-node element.
        ff.up_switch = 1;
        option = 1;
        ff.pressure_count = 1;
        // The unit is shared by all mixed groups of the run: once str_unit is non-zero, later
        // groups reuse it.
        if (ff.str_unit == 0) {
            ff.str_record_length = driver::SETUP_STATE.stress_record_length;
            int unit = 0, status = 1;
            if (common::FILE_EXISTS(".STR") == 1) common::UNIT_OPEN(".STR", 'B', unit, status);
            else common::UNIT_CREATE(".STR", 'B', unit, status);
            // After a failed open or create str_unit stays 0, so the next set-up of a mixed group
            // tries again.
            if (status == 0) ff.str_unit = unit;
        }
    }
    info.integration_option = option;
    // This is the formulation after the hyperelastic switch, not the raw group word.
    info.requested_geometric = geometric;
    info.material_class = (matopt != 0 || creep != 0) ? 2 : 1;
    // 7.
    info.output_axes = 0;
    gw.ls_stress_flag = 0;
    if (opening_pass()) report_line("");
    // 8. Strain-print words.
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& print = MAT_POINT_PROPS.strain_print;
    // Shifted by one: strain_output[0] is the overall switch that the header reads, and entries 1
    // to 5 become print words 0 to 4.
    for (int k = 0; k < 5; ++k) print[u(k)] = ac.strain_output[u(k + 1)];
    // This and the next two tests withdraw a print word of 1 where the group has nothing to show
    // for it: no temperature load, no creep (unless the code is 9), or a material code outside 3,
    // 6, 12 and 13.
    if (print[1] == 1 && ac.temperature_load == 0) print[1] = 0;
    if (print[2] == 1 && creep == 0 && code != 9) print[2] = 0;
    if (print[3] == 1 && code != 3 && code != 6 && code != 12 && code != 13) print[3] = 0;
    // 9.
    if (stress_pass()) equations::PHASE_CODE = 2;
    // 10.
    const std::int32_t phase = equations::PHASE_CODE.load();
    // The phase is read after a stress pass has forced it to 2, so the message matches the branch
    // the entry routine will take.
    if (phase == 1 && loop.STIFF_KEEP == 0) {
        shell::MSG_SCREEN(10076, {}, 1);
    } else if (phase == 2) {
        shell::MSG_SCREEN(10078, {}, 1);
        // Set for small-strain stress passes, except for code 4 and codes 7 to 100; user models
        // above 100 keep it. The value is the formulation itself, or -1 when that is 0: geometric
        // 2 gives 2 and geometric 0 gives -1. The element loop builds a reference shape for 1 and
        // 2, none for -1.
        if (stress_pass() && lsw == 0 && code != 4 && !(code >= 7 && code <= 100))
            gw.ls_stress_flag = geometric != 0 ? geometric : -1;
    }
    // Stored last, when the formulation has its final value.
    group_state = {matopt, word9, creep, geometric};
}

// The lines of the group's stress header.
void group_header() {
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const bool full = ac.strain_output[0] != 0;
    const std::int32_t code = ELEM_GAUSS_WORK.MATL_CODE;
    const std::int32_t creep = group_state.creep;
    const std::int32_t geo = group_state.geometric;
    const bool bulk = equations::GROUP_START_WORDS.GRP_OPT_B != 0;
    const auto five = [](const std::string& t) { report_line("     " + t); };
    report_line("");
    report_line("");
    report_line("");
    report_line(std::string(full ? " Stress and Strain Calculation for Element Group No. " : " Stress Calculation for Element Group No. ") +
                common::fmt_i(CUR_GROUP.group, 5) + " , Step No. " + common::fmt_i(driver::STEP_STATE.global_step, 5));
    report_line("");
    // Codes 1 and 2 count as linear material; creep makes any code nonlinear.
    const bool material = code >= 3 || creep != 0;
    if (geo == 0 && code < 3 && creep == 0 && !bulk) {
        five("Element Group  ..... = Linear");
        five("Type of Nonlinearity = None");
    } else {
        five("Element Group  ..... = Nonlinear");
        if (geo != 0) {
            five(material ? "Type of Nonlinearity = Geometric and Material" : "Type of Nonlinearity = Geometric");
            if (bulk) five("                      +Artificial Bulk Viscosity");
        } else {
            if (material) five("Type of Nonlinearity = Material");
            if (bulk) five("Type of Nonlinearity = Artificial Bulk Viscosity");
        }
    }
    // The material line.
    const std::string text = solid_material_model_text(code, creep);
    // User models are numbered from 101, so code 103 prints as model 3. A known model without a
    // text prints no material line.
    if (code >= 101) five("User Defined Model.. = " + common::fmt_i(code - 100, 5) + (creep ? "    (& Creep)" : ""));
    else if (!text.empty()) five("Material Model ..... = " + text);
    if (creep) five("Material Creep Law.. =" + common::fmt_i(creep, 3));
    five("Element Type  ...... = 4 to 10 Node Tetra");
    // The integration line: the points the elements use (the high-order
    // option gives 4-node elements their 4 points too).
    const bool up = FORMULATION_FLAGS.up_switch == 1;
    // Relies on the point count set by the layout of the group's first printed element, so the
    // layout must run before the header.
    if (ELEM_GAUSS_WORK.point_count == 16) {
        five(std::string("No. of Integration Points.. = 16 ") +
             (up ? std::string(15, ' ') + "( U/P Formulation -> 4 pressure-points)" : ""));
    } else {
        five(std::string("No. of Integration Points.. = 4 ") + (up ? "( U/P Formulation -> 1 pressure-point )" : ""));
    }
    // Output title and column header.
    const bool points = creep != 0 || code == 3 || code == 6 || code == 12 || code == 13;
    report_line("");
    report_line("");
    const std::string pieces = "Stress-XX  Stress-YY  Stress-ZZ  Stress-XY  Stress-YZ  Stress-XZ";
    if (!points) {
        if (full) {
            report_line(" Stress and Strain Output at the Nodal Points");
            return;
        }
        report_line(" Stress Output at the Nodal Points");
        report_line("");
        report_line(std::string(84, ' ') + "von  Mises");
        report_line(" Element   Node   " + pieces + "    Stress          Principal  Stresses");
        return;
    }
    if (full) {
        five("Stress and Strain Output at the Integration Points");
        return;
    }
    five("Stress Output at the Integration Points");
    report_line("");
    const auto state_header = [&](const std::string& title, const std::string& tail) {
        report_line(" Element    Stress" + std::string(74, ' ') + title);
        report_line(" Number Node State   Stress-XX   Stress-YY   Stress-ZZ   Stress-XY   Stress-YZ   Stress-XZ" + tail);
    };
    const std::int32_t word = ac.step_words[1];
    switch (code) {
    case 3: state_header("von  Mises", "    Stress          Principal  Stresses"); break;
    case 6: state_header("Drucker-Prager", "      Stress            Principal  Stresses"); break;
    case 12:
        if (word == 0) state_header("  Damage  ", "    Factor          Principal  Stresses");
        else if (word == 1) state_header("  Yield   ", "    Factor          Principal  Stresses");
        break;
    case 13: state_header("Equivalent", "    Stress          Principal  Stresses"); break;
    default:
        report_line(std::string(84, ' ') + "von  Mises");
        report_line(" Element   Node   Stress-XX  StresS-YY  Stress-ZZ  Stress-XY  Stress-YZ  Stress-XZ    Stress          Principal  Stresses");
        break;
    }
}

// The element layout of phases 1 to 3: DOF map, midside pattern, node and
// DOF counts and the number of points.
void layout() {
    auto& loop = equations::ELEM_LOOP;
    // The DOF map comes first, because the node count it is asked for decides the pattern and the
    // switch below.
    GET_ELEM_DOFS(loop.node_count, 3);
    auto& ff = FORMULATION_FLAGS;
    auto& info = GROUP_DOF_INFO;
    // The first 10-node element of a mixed group moves the group to the
    // 16-point rule with four pressure variables.
    if (ff.up_switch == 1 && loop.node_count == 10) {
        // Both settings last until the next group set-up, so they also apply to 4-node elements
        // that come later in the group.
        ff.pressure_count = 4;
        info.integration_option = 2;
    }
    // A 10-node element passes a one for each of its six midside nodes.
    const std::int32_t pattern = loop.node_count == 10 ? 111111 : 0;
    // Starting value; the layout call gets it as an argument, and what it holds afterwards becomes
    // the point count for the whole element.
    std::int32_t points = 4;
    equations::ELEM_LAYOUT(pattern, 0, kTypeCode, points, info.integration_option);
    ELEM_GAUSS_WORK.point_count = points;
    std::int32_t skip = 0;
    equations::ZERO_ARG(skip);
    ELEM_GAUSS_WORK.hybrid = 0;
}

void stiffness_phase(std::span<std::int32_t> diag_addr, std::span<double> global) {
    auto& loop = equations::ELEM_LOOP;
    layout();
    const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    const std::span<const std::int32_t> map(ELEM_DOFS.ELEM_LM.data(), u(d));
    bool skip_element = false;
    if (loop.STIFF_KEEP == 0) {
        shell::SCREEN_MSG(1, 19, 65, loop.current);
    } else if (driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE != 0) {
        std::int32_t touches = 0;
        driver::ELEM_TOUCHES_CNODE(map, d, touches);
        if ((touches & 1) == 0) skip_element = true;
    }
    if (!skip_element) {
        std::array<double, 9> axes{};
        std::int32_t skip = 0;
        MATSET_3D(d, axes, skip, ELEM_GAUSS_WORK.MATL_CODE, group_state.creep);
        GROUP_DOF_INFO.skip = skip;
        if (CUR_GROUP.csys < 0) CUR_GROUP.csys = 1;
        // The low bit of the skip word drops the element only while the matrix is formed. With a
        // kept matrix the element still runs, so its internal forces are not lost.
        if (loop.STIFF_KEEP == 0 && (skip & 1) != 0) skip_element = true;
        if (!skip_element) {
            // The matrix is stored as one triangle: 12 DOFs need 78 entries, 30 DOFs need 465. It
            // is cleared here because the integration points add to it one after another.
            if (loop.STIFF_KEEP == 0) std::fill_n(ELEM_STIFF_WORK.K.begin(), (d * d + d) / 2, 0.0);
            auto* const queued = solid_queue_entry();
            {
                // The braces end this record's lifetime before the element is assembled from the
                // same queue entry.
                const SolStiffnessRecord record(queued);
                TETRA_STIFF(global, group_state.geometric, GROUP_DOF_INFO.integration_option, group_state.creep, 0);
            }
            // Under automatic stepping a reason of 9 or more may have stopped the loop between
            // points, so the element's sums are kept out of the global arrays.
            if (!(auto_stepping() && driver::STEP_RESET.reason >= 9))
                assemble_solid_element(diag_addr, global, map, d, queued);
        }
    }
    if (FORMULATION_FLAGS.up_switch == 1) loop.STR_OPEN = 1;
    driver::STEP_RESET.elem_dofs = d;
    if (equations::EQUATION_CONTROL.EBE_PASS_ON == 1 && modeldb::ANALYSIS_CONTROL.dynamic_analysis != 0) {
        const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
        // The coordinates are loaded again because updated Lagrangian has added the displacements
        // to the work copy, and the mass belongs to the original shape.
        for (std::int32_t i = 0; i < 3 * nodes; ++i) ELEM_NODE_DATA.coords[u(i)] = ELEM_DOFS.coords[u(i)];
        float m = 0;
        // The sign and the part above 10000 of the material set number are dropped: -20003 looks
        // up set 3.
        TETRA_VOLUME(materials::prop_entry(materials::SLOT_DENSITY, std::abs(CUR_GROUP.material_set) % 10000), m);
        auto& mass = equations::ELEM_BUFFERS.ELEM_MASS;
        if (mass.size() < u(d)) mass.resize(u(d));
        // All DOFs of the element get the same nodal mass.
        for (std::int32_t i = 0; i < d; ++i) mass[u(i)] = m;
    }
}

void stress_phase() {
    auto& loop = equations::ELEM_LOOP;
    auto& gw = ELEM_GAUSS_WORK;
    if (CUR_GROUP.csys < 0) CUR_GROUP.csys = 1;
    layout();
    shell::SCREEN_MSG(1, 19, 65, loop.current);
    // The output kind of the element.
    const std::int32_t pass = driver::STEP_STATE.STRESS_PASS_KIND;
    std::int32_t kind = pass;
    if (pass == 2) {
        // Pass 2 takes its kind from this call alone and ignores the element ranges.
        driver::STN_OUTPUT_KIND(kind);
    } else if (equations::RANGE_LIST.RANGE_COUNT == 0) {
        if (pass >= 2) driver::STN_OUTPUT_KIND(kind);
    } else if (pass == 4) {
        driver::STN_OUTPUT_KIND(kind);
    } else {
        // Outside the ranges, pass 3 drops to 2 (record without printout). Pass 1 becomes 4 in a
        // nonlinear run, so the strains are still evaluated, and 0 in a linear one, which ends the
        // element below.
        if (!equations::IN_RANGES(loop.current)) kind = (pass == 1 && driver::STEP_STATE.NONLINEAR > 0) ? 4 : pass - 1;
        if (pass >= 2) driver::STN_OUTPUT_KIND(kind);
    }
    if (kind < 1) return;
    const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    std::array<double, 9> axes{};
    std::int32_t skip = 0;
    MATSET_3D(d, axes, skip, gw.MATL_CODE, group_state.creep);
    // Word 5 counts only for a group with a coordinate system; otherwise 0 keeps the output in
    // global axes.
    GROUP_DOF_INFO.output_axes = CUR_GROUP.csys != 0 ? group_word(5) : 0;
    // The group's stress header.
    const auto& print_group = driver::SETUP_STATE.print_group;
    const std::int32_t g = CUR_GROUP.group;
    // An empty list means that all groups print. A group number beyond a non-empty list does not
    // print.
    const bool printed_group = print_group.empty() || (g >= 1 && u(g) <= print_group.size() && print_group[u(g - 1)] != 0);
    // STRESS_HEADER_GROUP limits the header to the first printed element of a group; passes 2 and
    // 4 write none.
    if (g != loop.STRESS_HEADER_GROUP && printed_group && pass != 2 && pass != 4) {
        loop.STRESS_HEADER_GROUP = g;
        group_header();
    }
    // The recovery mode.
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    const std::int32_t code = gw.MATL_CODE;
    const std::int32_t points = gw.point_count;
    // Large strain is tested first. With 16 points these cases use the nearest points; with 4
    // points they extrapolate with yield limiting, except that a large-strain word of 2 means
    // nearest points for either rule. Other materials extrapolate freely.
    if (lsw == 1 || lsw == 2) gw.RECOVERY_MODE = (lsw == 2 || points == 16) ? 1 : 2;
    else if (code == 3 || code == 6 || code == 12) gw.RECOVERY_MODE = points == 16 ? 1 : 2;
    else gw.RECOVERY_MODE = 0;
    // Must run before the printout, which needs its point results. The global span is empty, and
    // no stiffness is formed in a stress pass.
    TETRA_STIFF({}, group_state.geometric, GROUP_DOF_INFO.integration_option, group_state.creep,
                GROUP_DOF_INFO.output_axes);
    const std::int32_t reason = driver::STEP_RESET.reason;
    // The same reasons make the element loop return early, so nothing is printed from points that
    // were not reached.
    if (!(auto_stepping() && (reason == 6 || reason >= 9)))
        TETRA_STRESS_OUT(points, kind, code, group_state.creep, group_state.geometric, GROUP_DOF_INFO.output_axes);
    if (FORMULATION_FLAGS.up_switch == 1) loop.STR_OPEN = 1;
}

void mass_phase(std::span<double> global) {
    layout();
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    // The volume routine integrates over the node work block, which must therefore be filled
    // first.
    for (std::int32_t i = 0; i < 3 * nodes; ++i) ELEM_NODE_DATA.coords[u(i)] = ELEM_DOFS.coords[u(i)];
    const double density = materials::prop_entry(materials::SLOT_DENSITY, std::abs(CUR_GROUP.material_set) % 10000);
    float m = 0;
    TETRA_VOLUME(density, m);
    add_lumped_element_mass(m, global);
    if (FORMULATION_FLAGS.up_switch == 1) equations::ELEM_LOOP.STR_OPEN = 1;
}

} // namespace

void TETRA_ELEM(std::span<std::int32_t> diag_addr, std::span<double> global) {
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    driver::STEP_RESET.material_temp_word = set == 0 ? 0 : materials::temperature_code(set);
    // Runs before the phase is read, because the set-up can change the phase code to 2.
    if (CUR_GROUP.group != equations::ELEM_LOOP.HEADER_GROUP) group_change();
    switch (equations::PHASE_CODE.load()) {
    case 1: stiffness_phase(diag_addr, global); break;
    case 2: stress_phase(); break;
    case 3: mass_phase(global); break;
    // Any other phase code does the group set-up at most.
    default: break;
    }
}

// Weights of either rule add up to 1, so callers divide by 6 to get volumes. Any n other than 16,
// and with 16 a k outside 1 to 16, falls through to the 4-point rule.
void TETRA_GAUSS(std::int32_t k, std::int32_t n, double& xi, double& eta, double& zeta, double& w) {
    // Volume coordinates (L1, L2, L3, L4) of the point; xi = L2, eta = L3,
    // zeta = L4.
    std::array<double, 4> L{};
    if (n == 16 && k >= 1 && k <= 16) {
        if (k <= 4) {
            L.fill(0.0761190326442543);
            // Point k lies near corner k: k = 2 gives xi = 0.7716 and eta = zeta = 0.0761, and the
            // four coordinates add up to 1.
            L[u(k - 1)] = 0.7716429020672371;
            w = 0.05037379410012282;
        } else {
            // Points 5 to 16 are the twelve ways to place b1 and b2 on two of the four
            // coordinates, with b3 on the other two; b1 + b2 + 2 b3 = 1.
            constexpr double b1 = 0.1197005277978019, b2 = 0.07183164526766925, b3 = 0.4042339134677264;
            // (L2, L3, L4, L1) of points 5..16.
            static constexpr double kRows[12][4] = {
                {b1, b2, b3, b3}, {b2, b1, b3, b3}, {b2, b3, b1, b3}, {b2, b3, b3, b1},
                {b1, b3, b2, b3}, {b1, b3, b3, b2}, {b3, b1, b2, b3}, {b3, b2, b1, b3},
                {b3, b1, b3, b2}, {b3, b2, b3, b1}, {b3, b3, b1, b2}, {b3, b3, b2, b1}};
            const auto& r = kRows[k - 5];
            // The rows store L1 last, so it moves to the front here: k = 5 gives L1 = b3, xi = b1,
            // eta = b2, zeta = b3.
            L = {r[3], r[0], r[1], r[2]};
            w = 0.06654206863329239;
        }
    } else {
        // The 4-point rule; point k sits nearest corner k.
        const std::int32_t p = (k >= 1 && k <= 4) ? k : 1;
        L.fill(0.138196601125015);
        L[u(p - 1)] = 0.5854101966249685;
        w = 0.25;
    }
    xi = L[1];
    eta = L[2];
    zeta = L[3];
}

// Mode 1 stores the shape functions alone and leaves det untouched, mode 2 stores derivatives,
// Jacobian and det but keeps the old N, and any other mode stores both. A non-zero configuration
// integrates over coords_ls instead of coords.
void TETRA_SHAPE(double xi, double eta, double zeta, double& det, std::int32_t mode, std::int32_t configuration) {
    auto& st = ELEM_SHAPE_TABLES;
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    const double L1 = 1 - xi - eta - zeta;
    std::array<double, kMaxElemNodes> N{};
    std::array<std::array<double, kMaxElemNodes>, 3> d{};
    N[0] = L1, N[1] = xi, N[2] = eta, N[3] = zeta;
    const double corner[4][3] = {{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 3; ++a) d[u(a)][u(k)] = corner[k][a];
    if (nodes > 4) {
        // Each row holds the midside function 4 La Lb and its derivatives by xi, eta and zeta.
        // Rows with L1 carry extra negative terms because L1 falls as any of the three grows.
        const double edge[6][4] = {
            {4 * xi * L1, 4 * (L1 - xi), -4 * xi, -4 * xi},
            {4 * xi * eta, 4 * eta, 4 * xi, 0},
            {4 * eta * L1, -4 * eta, 4 * (L1 - eta), -4 * eta},
            {4 * zeta * L1, -4 * zeta, -4 * zeta, 4 * (L1 - zeta)},
            {4 * xi * zeta, 4 * zeta, 0, 4 * xi},
            {4 * eta * zeta, 0, 4 * zeta, 4 * eta}};
        std::int32_t slot = 4;
        for (int m = 0; m < 6; ++m) {
            // Absent midside nodes take no slot, so the functions stay packed in the order of the
            // element's coordinates.
            if (equations::ELEM_LAYOUT_WORDS.ELEM_NODE_PRESENT[u(m)] == 0) continue;
            N[u(slot)] = edge[m][0];
            for (int a = 0; a < 3; ++a) d[u(a)][u(slot)] = edge[m][a + 1];
            // Half of each midside function comes off its two corners, so that the corners vanish
            // there. At the middle of edge 1-2, xi = L1 = 0.5 gives a midside value of 1, and both
            // corners become 0.5 - 0.5 = 0.
            for (const int c : {kEdge[m][0] - 1, kEdge[m][1] - 1}) {
                N[u(c)] -= 0.5 * edge[m][0];
                for (int a = 0; a < 3; ++a) d[u(a)][u(c)] -= 0.5 * edge[m][a + 1];
            }
            ++slot;
        }
    }
    if (mode != 2) st.N = N;
    if (mode == 1) return;
    st.dN = d;
    const auto& xyz = configuration != 0 ? ELEM_NODE_DATA.coords_ls : ELEM_NODE_DATA.coords;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Rows of J are the natural directions, columns are x, y and z.
            double sum = 0;
            for (std::int32_t n = 0; n < nodes; ++n) sum += d[u(i)][u(n)] * xyz[u(3 * n + j)];
            st.J[u(i)][u(j)] = sum;
        }
    const auto& J = st.J;
    // For straight edges det is six times the volume, and its sign follows the node order.
    det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) - J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
          J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
    st.det = det;
}

void TETRA_JACOBIAN(double& det, double xi, double eta, double zeta, std::int32_t configuration) {
    auto& hb = driver::HIST_BUFFER;
    const bool user = hb.point_data != 0;
    // Shape function values are needed for temperatures and for the user point data; otherwise
    // mode 2 skips them and the table keeps older values.
    const std::int32_t mode = (modeldb::ANALYSIS_CONTROL.temperature_load != 0 || user) ? 0 : 2;
    TETRA_SHAPE(xi, eta, zeta, det, mode, configuration);
    // The test uses the absolute value, so an inverted element passes here. A near-zero
    // determinant has to stop the run before the inverse is formed.
    if (std::abs(det) < 1e-25) {
        report_line(" *** Error.  Zero Jacobian determinant for element (" + common::fmt_i(equations::ELEM_LOOP.current, 7) + ")");
        report_line("");
        driver::RUN_END();
    }
    auto& st = ELEM_SHAPE_TABLES;
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    solid_cartesian_derivatives(st.J, det, st.dN, nodes, st.Jinv, ELEM_JACOBIAN_WORK.dNdx.data());
    ELEM_GAUSS_WORK.det = det;
    if (user) {
        hb.user_point[0] = xi, hb.user_point[1] = eta, hb.user_point[2] = zeta;
        for (int k = 0; k < 3; ++k) {
            double sum = 0;
            for (std::int32_t n = 0; n < nodes; ++n) sum += st.N[u(n)] * ELEM_NODE_DATA.coords[u(3 * n + k)];
            hb.user_xyz[u(k)] = sum;
        }
    }
}

// Returns the mass of one node, an equal share of the element's mass. With density 6, det 1 and 4
// nodes, each of the 4 points adds 6 * 0.25 / 4 = 0.375, and the sum of 1.5 over 6 gives 0.25.
void TETRA_VOLUME(double density, float& mass) {
    const std::int32_t n = ELEM_GAUSS_WORK.point_count == 16 ? 16 : 4;
    // The lower bound of 1 keeps the division below defined for a zero node count.
    const std::int32_t nodes = std::max(equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT, 1);
    double sum = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        double xi = 0, eta = 0, zeta = 0, w = 0, det = 0;
        TETRA_GAUSS(k, n, xi, eta, zeta, w);
        TETRA_SHAPE(xi, eta, zeta, det, 0, 0);
        sum += density * w * std::abs(det) / nodes;
    }
    mass = static_cast<float>(sum / 6);
}

void TETRA_STIFF(std::span<double> global, std::int32_t geometric, std::int32_t integration_option,
                 std::int32_t creep_word, std::int32_t output_axes) {
    (void)integration_option;
    auto& nd = ELEM_NODE_DATA;
    auto& gw = ELEM_GAUSS_WORK;
    auto& hb = driver::HIST_BUFFER;
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    const std::int32_t csys = CUR_GROUP.csys;
    const std::int32_t lsw = hb.LARGE_STRAIN_WORD;
    const bool up = FORMULATION_FLAGS.up_switch == 1;
    // The element's handedness, on its undeformed shape.
    {
        double det = 0;
        // The point is the centroid, where all four volume coordinates are 0.25. The check must
        // come before the coordinates are moved in step 3.
        TETRA_SHAPE(0.25, 0.25, 0.25, det, 2, 0);
        SOLID_ORIENTATION_CHECK(det);
    }
    // 1. Output and material axes at the centroid of the corners.
    const auto corner_centroid = [&](bool current) {
        // Averages the four corners and leaves midside nodes out. With current set it adds the
        // displacements itself, so it must be called before step 3 adds them to the coordinates.
        std::array<float, 3> c{};
        for (int n = 0; n < 4; ++n)
            for (int k = 0; k < 3; ++k) {
                const auto i = u(3 * n + k);
                c[u(k)] += 0.25f * static_cast<float>(nd.coords[i] + (current ? nd.du[i] : 0.0));
            }
        return c;
    };
    if (csys >= 0) {
        if (output_axes != 0 && geometric != 0) ELEM_CS_TRIAD(csys, corner_centroid(true), hb.group_triad);
        // Material code 2 needs axes at the undeformed centroid even when the output is global. In
        // small displacement the same triad serves as output axes; with large displacement the
        // output triad comes from the moved corners instead.
        if (gw.MATL_CODE == 2 || (output_axes != 0 && geometric == 0)) {
            ELEM_CS_TRIAD(csys, corner_centroid(false), POINT_WORK_2D.element_axes);
            if (output_axes != 0 && geometric == 0) hb.group_triad = POINT_WORK_2D.element_axes;
        }
    }
    // 2. The reference configuration of the large-strain stress flag.
    if (gw.ls_stress_flag == 1) nd.coords_ls = nd.coords;
    // With flag 1 the copy is taken before the coordinates move, so it keeps the original shape.
    // With flag 2 the coordinates stay put and the copy takes the deformed shape.
    if (gw.ls_stress_flag == 2)
        for (std::int32_t i = 0; i < d; ++i) nd.coords_ls[u(i)] = nd.coords[u(i)] + nd.du[u(i)];
    // 3. Updated Lagrangian: the current configuration.
    if (geometric == 1) {
        for (std::int32_t i = 0; i < d; ++i) nd.coords[u(i)] += nd.du[u(i)];
        if (lsw != 0)
            for (std::int32_t i = 0; i < d; ++i) {
                // Uses the coordinates already moved above, and steps back half of du2. For x =
                // 10, du = 0.4 and du2 = 0.2, coords is 10.4, coords_ls 10.3 and du_mid 0.3.
                nd.coords_ls[u(i)] = nd.coords[u(i)] - 0.5 * nd.du2[u(i)];
                nd.du_mid[u(i)] = nd.du[u(i)] - 0.5 * nd.du2[u(i)];
            }
    }
    // 4. Face pressures.
    const bool first_stiffness = opening_pass();
    if (face_loads_due()) {
        if (geometric == 2) {
            // Pressure acts on the deformed faces, but total Lagrangian integrates over the
            // original shape. The displacements are therefore added for this one call and the
            // saved coordinates put back before the point loop.
            const auto saved = nd.coords;
            for (std::int32_t i = 0; i < d; ++i) nd.coords[u(i)] += nd.du[u(i)];
            GET_FACE_PRESSURE(global, nd.coords, 0, 3, kFaceLibrary, 0.0);
            nd.coords = saved;
        } else {
            GET_FACE_PRESSURE(global, nd.coords, 0, 3, kFaceLibrary, 0.0);
        }
    }
    // 5. The elastic matrix; the mixed formulation's pressure variables.
    DMAT_3D(geometric, 1);
    // Opens the mixed formulation's element work; the matching call with 2 after the loop closes
    // it.
    if (up) materials::ELEM_INIT_CONT(1);
    // 6. The integration points; the current-step flag of the history
    // records is kept over a loop that runs through.
    const auto saved_flags = hb.current_step;
    const std::int32_t n = gw.point_count;
    const bool thermal = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    auto& g = MAT_GROUP_PROPS;
    for (std::int32_t k = 1; k <= n; ++k) {
        gw.point = k;
        double xi = 0, eta = 0, zeta = 0, w = 0, det = 0;
        TETRA_GAUSS(k, n, xi, eta, zeta, w);
        if (lsw != 0) {
            // The large-strain Jacobian comes first, and its derivatives are copied out at once
            // because the next call overwrites the shared array.
            TETRA_JACOBIAN(det, xi, eta, zeta, 1);
            gw.det_ls = det;
            ELEM_JACOBIAN_WORK.dNdx_ls = ELEM_JACOBIAN_WORK.dNdx;
        } else if (gw.ls_stress_flag >= 1) {
            // Here just the determinant of the reference shape is kept; its derivatives are
            // overwritten below.
            TETRA_JACOBIAN(det, xi, eta, zeta, 1);
            gw.det_ls = det;
        }
        // Comes last on purpose, so that the shared Jacobian, derivatives and determinant belong
        // to coords when the material and stiffness routines run.
        TETRA_JACOBIAN(det, xi, eta, zeta, 0);
        gw.det = det;
        // The weights add up to 1 and det is six times the volume, hence the division by 6. The
        // absolute value keeps the volume positive for either node order.
        const double dV = std::abs(det) * w / 6;
        // Point temperatures.
        g.dT = 0;
        g.T0 = 0;
        if (thermal) {
            // N is up to date here because a temperature load makes the Jacobian call compute the
            // shape functions as well.
            const std::span<const double> N(ELEM_SHAPE_TABLES.N.data(), u(nodes));
            double T = 0, dT = 0;
            ELEM_NODAL_AVG(T, N, 2, 0);
            // The opening pass takes the step's change out of the temperature and passes it
            // separately: T = 50 with dT = 20 gives g.T = g.dT = 30 and g.T0 = 20. In later passes
            // the full 50 goes to g.T and g.dT, and g.T0 is 0.
            if (first_stiffness) {
                ELEM_NODAL_AVG(dT, N, 2, 1);
                T -= dT;
                if (creep_word != 0 || lsw != 0) ELEM_NODAL_AVG(g.T2, N, 2, 2);
            } else if (creep_word != 0 || lsw != 0) {
                // The creep and large-strain updates read the previous step's
                // temperature in every pass but the one that opens the step.
                ELEM_NODAL_AVG(g.T3, N, 2, 3);
            }
            g.T = T;
            g.dT = T;   // the thermal strain is alpha T (temperatures relative to the reference)
            g.T0 = dT;  // the load of the temperature change of the step
        }
        // The stress update and the point's internal forces.
        SHARED_KERNEL_WORK.point_no = k;
        SHARED_KERNEL_WORK.elem_label = equations::ELEM_LOOP.current;
        const std::array<double, 6> none{};
        // Prepares the mixed formulation at this point before the material dispatch runs.
        if (up) materials::HYBRID_POINT_NATURAL(xi, eta, zeta);
        materials::MAT_DISPATCH(dV, geometric, 0, 0, none);
        const std::int32_t reason = driver::STEP_RESET.reason;
        // Gives up the remaining points: the history flags are not put back and the closing call
        // of the mixed formulation is not reached.
        if (auto_stepping() && (reason == 6 || reason >= 9)) return;
        // Follows the dispatch so that the matrix uses the material state just updated at this
        // point.
        if (forms_stiffness()) SOL_STIFFNESS(dV, 0, geometric);
    }
    hb.current_step = saved_flags;
    // 8. The mixed formulation closes the element.
    if (up) materials::ELEM_INIT_CONT(2);
}

} // namespace solver::elements
