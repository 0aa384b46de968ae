/*
 * Takes one solid element at a time through stiffness, stress or mass work. SOLID_ELEM is the
 * entry: it prepares a group when the group number changes and then branches on the phase code.
 * Both the stiffness and the stress phase lay out the nodes, settle the element's formulation,
 * load constants and displacements with MATSET_3D and run SOL_ELEMENT; stiffness then goes to
 * assembly, directly or through a queue, and stresses to output. The routines talk through shared
 * records and the group state kept here, so the order of these steps matters and elements cannot
 * be interleaved.
 */
#include "solver/elements/continuum/solid_element.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/contact_assembly.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/element_history.h"
#include "solver/driver/step_update.h"
#include "solver/driver/stress_file.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/hex_core.h"
#include "solver/elements/continuum/stress_output.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/equations/assembly/stiffness_queue.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/materials/input_notes.h"
#include "solver/materials/material_records.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/real_constants.h"
#include "solver/materials/temperature_data.h"
#include "solver/shell/message_boxes.h"
#include "solver/equations/assembly/element_support.h"

namespace solver::elements {

namespace {

using driver::report_line;

// Group words of the solid group routine.
struct SolidGroupState {
    std::int32_t requested_option = 0;  // integration option before the U/P change
    std::int32_t material_option = 0;
    std::int32_t word9 = 0;
    std::int32_t creep = 0;
    // Rewritten for each element by element_formulation, because a hybrid element may use another
    // form than its group asks for.
    std::int32_t geometric = 0;         // geometric word in force for the element
};
// One state for the whole file, filled at the end of group_change and valid until the next group.
SolidGroupState group_state;

std::int32_t group_word(int w) { return modeldb::GROUP_TABLE.word(CUR_GROUP.group, w); }
bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND != 0; }
// Limits the notes to iteration 0 of run step 1, so they are not repeated in every pass.
bool first_pass_note() {
    return driver::STEP_STATE.RUN_STEP == 1 && equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass();
}

// The material option of the group, and the total Lagrangian form that the
// hyperelastic options need.
void map_material_option(std::int32_t option, std::int32_t& geometric) {
    // Sets the material code first. The hyperelastic options then raise a geometric word of 0 or 1
    // to 2; only the caller's copy changes, not the group table.
    SOLID_MATERIAL_OPTION(option);
    if (option == 3 || option == 6 || option == 9) {
        if (geometric < 2) {
            if (first_pass_note()) {
                shell::MSG_SCREEN(option == 3 ? 10263 : option == 6 ? 10264 : 10265, {}, 1);
                shell::MSG_SCREEN(10602, {}, 1);
            }
            geometric = 2;
        }
    }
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
    // Codes 1 and 2 are the linear elastic ones, so any higher code, or creep, counts as a
    // material nonlinearity.
    const bool material = code > 2 || creep != 0;
    if (geo == 0 && code <= 2 && creep == 0 && !bulk) {
        five("Element Group  ..... = Linear");
        five("Type of Nonlinearity = None");
    } else {
        five("Element Group  ..... = Nonlinear");
        if (geo == 0) {
            if (material) five("Type of Nonlinearity = Material");
            if (bulk) five("Type of Nonlinearity = Artificial Bulk Viscosity");
        } else {
            const std::string kind = geo == 1 ? "[U.L.]" : "[T.L.]";
            five("Type of Nonlinearity = Geometric " + kind + (material ? " and Material" : ""));
            if (bulk) five("                      +Artificial Bulk Viscosity");
        }
    }
    // The material line.
    const std::string mm = "Material Model ..... = ";
    const std::string creep_line = "Material Creep Law.. =" + common::fmt_i(creep, 3);
    const std::string text = solid_material_model_text(code, creep);
    // User materials are numbered from 101, so code 103 prints as model 3. A code without a text
    // gets no material line.
    if (code >= 101) five("User Defined Model.. = " + common::fmt_i(code - 100, 5) + (creep ? "    (& Creep)" : ""));
    else if (!text.empty()) five(mm + text);
    if (creep) five(creep_line);
    five("Element Type  ...... = 8-20 Node Solid");
    // The integration line.
    const std::int32_t option = GROUP_DOF_INFO.integration_option;
    const std::int32_t cls = GROUP_DOF_INFO.material_class;
    const std::string cont(28, ' ');
    // The tests go from the special to the general: the option and class pairs come before the U/P
    // switch, and the last branch takes what is left.
    if (option == 0 && cls == 1) {
        five("Integration Order... = HYBRID for 8-node Elements");
        report_line(cont + "2 x 2  for Elements with more than 8 nodes");
    } else if (option == 0 && cls == 2) {
        five("Integration Order... = 2 x 2 for 8-20 Node Elements");
    } else if (option == 1 && cls == 1) {
        five("Integration Order... = HYBRID for 8-node Elements");
        report_line(cont + "3 x 3  for Elements with more than 8 nodes");
    } else if (FORMULATION_FLAGS.up_switch == 1) {
        five("U/P Formulation .. = 1-pressure for 8-node Elements");
    } else {
        five("Integration Order .. = 2 x 2 for 8-node Elements");
        report_line(cont + "3 x 3  for Elements with more than 8 nodes");
        if (option == 3) report_line(cont + "[ (n-1)x(n-1)  for Volumetric Terms ]");
    }
    // Output title and column header.
    const std::string pieces = "Stress-XX  Stress-YY  Stress-ZZ  Stress-XY  Stress-YZ  Stress-XZ";
    // Elastic codes without creep report at the nodes. Creep and the codes listed here report at
    // the integration points, and several of them print a state column.
    const bool nodal = creep == 0 && code != 3 && code != 6 && code != 9 && code != 12 && code != 13;
    report_line("");
    report_line("");
    if (nodal) {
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
    const std::string states = " Number Node State   " + pieces;
    const auto state_header = [&](const std::string& title, const std::string& tail) {
        report_line(" Element     Stress" + std::string(68, ' ') + title);
        report_line(states + tail);
    };
    const std::int32_t word = modeldb::ANALYSIS_CONTROL.step_words[1];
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
        report_line(" Element    Node   Stress-XX  StresS-YY  Stress-ZZ  Stress-XY  Stress-YZ  Stress-XZ    Stress          Principal  Stresses");
        break;
    }
}

void group_change() {
    // The elements of the group before are assembled before this one's
    // set-up.
    equations::STIFFNESS_QUEUE_FLUSH();
    // The set-up runs in a fixed order: the material option gives the material code, which the
    // large-displacement, pressure and print words below depend on, and the group state is stored
    // only when these are final.
    auto& loop = equations::ELEM_LOOP;
    auto& gw = ELEM_GAUSS_WORK;
    auto& info = GROUP_DOF_INFO;
    auto& reset = driver::STEP_RESET;
    auto& ff = FORMULATION_FLAGS;
    // 1.
    loop.HEADER_GROUP = CUR_GROUP.group;
    std::int32_t geo = group_word(7);
    std::int32_t option = group_word(3);
    const std::int32_t creep = group_word(8);
    // These three are reset first because SOLID_MATERIAL_OPTION does not write them for every
    // option: option 0 leaves the code at 1, and the Tresca switch is only ever set there, never
    // cleared.
    gw.MATL_CODE = 1;
    reset.TRESCA_SWITCH = 0;
    ELEM_SHAPE_TABLES.HARDENING_KIND = 0;
    // 2.
    if (!stress_pass() && loop.ITER_COUNT == 0) report_line("");
    // 3.
    const std::int32_t matopt = group_word(6);
    map_material_option(matopt, geo);
    const std::int32_t code = gw.MATL_CODE;
    // 4.
    auto& lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    // Cleared before the test, so that a group without large strains does not inherit the word of
    // the group before.
    lsw = 0;
    // Read after the material option has been mapped, because option 14 writes 2 into this very
    // word.
    const std::int32_t word9 = group_word(9);
    if (word9 > 0) {
        materials::LDISP_NOTE(code, geo, word9, lsw);
        if (lsw == 1 && creep == 1) materials::LSTRAIN_MSG(3);
    }
    // 5.
    reset.GROUP_LDISP_WORD = geo;
    reset.GROUP_CREEP_WORD = creep;
    equations::GROUP_START(geo, matopt, 3);
    // 6.
    ff.extra_pressure_count = 0;
    // Option 3 asks for the displacement and pressure form with one pressure. After the switch is
    // set, the integration option itself becomes 2, except for code 4, which keeps 3.
    if (option == 3) {
        ff.up_switch = 1;
        ff.pressure_count = 1;
        // Von Mises plasticity only in the large-strain frame (word 9 = 1; a
        // Tresca surface or another frame leaves it out).
        materials::UP_MSG(code, code == 3 && lsw != 1 ? 0 : word9, 2);
        if (code != 4) option = 2;
    } else {
        ff.up_switch = 0;
        ff.pressure_count = 0;
    }
    // 7.
    info.requested_geometric = geo;
    info.material_class = 1;
    // Class 2 stands for a nonlinear material or creep and takes 8-node elements with option 0 out
    // of the hybrid form. The total Lagrangian form alone leads to the note but keeps class 1.
    if (matopt != 0 || geo == 2 || creep != 0) {
        if (option == 1)
            materials::HYBRID_NOTE(option, matopt, geo, creep, driver::STEP_STATE.RUN_STEP, loop.ITER_COUNT,
                                   driver::STEP_STATE.STRESS_PASS_KIND);
        if (matopt != 0 || creep != 0) info.material_class = 2;
    }
    info.integration_option = option;
    // 8. The mixed formulation keeps its element records in ".STR".
    if (ff.up_switch == 1 && ff.str_unit == 0) {
        ff.str_record_length = driver::SETUP_STATE.stress_record_length;
        int unit = 0, status = 1;
        if (common::FILE_EXISTS(".STR") == 1) common::UNIT_OPEN(".STR", 'B', unit, status);
        else common::UNIT_CREATE(".STR", 'B', unit, status);
        if (status == 0) ff.str_unit = unit;
    }
    // 9. Strain-print words.
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    // Word 0 of strain_output is the general switch, so the five kinds start at word 1.
    auto& print = MAT_POINT_PROPS.strain_print;
    for (int k = 0; k < 5; ++k) print[static_cast<std::size_t>(k)] = ac.strain_output[static_cast<std::size_t>(k + 1)];
    // Drops strains that cannot arise: thermal without a temperature load, creep without a creep
    // law unless the material is viscoelastic, and inelastic for codes other than 3, 6, 12 and 13.
    if (print[1] == 1 && ac.temperature_load == 0) print[1] = 0;
    if (print[2] == 1 && creep == 0 && code != 9) print[2] = 0;
    if (print[3] == 1 && code != 3 && code != 6 && code != 12 && code != 13) print[3] = 0;
    // 10.
    info.output_axes = 0;
    gw.ls_stress_flag = 0;
    // Stress passes force phase 2 here, which is why SOLID_ELEM reads the phase code only after
    // this routine.
    if (stress_pass()) equations::PHASE_CODE = 2;
    // 11.
    const std::int32_t phase = equations::PHASE_CODE.load();
    if (phase == 2) {
        shell::MSG_SCREEN(10268, {}, 1);
        // Carries the geometric word into the stress output, with -1 standing in for 0 so that the
        // flag differs from its off value. Code 3 with word 0 gives -1, while code 12 leaves the
        // flag at 0.
        if (stress_pass() && lsw == 0 && code != 4 && !(code >= 7 && code <= 100)) gw.ls_stress_flag = geo != 0 ? geo : -1;
    } else if (phase == 1 && loop.STIFF_KEEP == 0) {
        shell::MSG_SCREEN(10266, {}, 1);
    }
    // Uses the final values: option after the change to 2, geo after any rise to 2.
    group_state = {option, matopt, word9, creep, geo};
}

// The element layout and integration order (phases 1 to 3).
void layout(std::int32_t& order) {
    // The two words hold twelve ones between them, matching the twelve nodes a 20-node brick has
    // beyond its eight corners; any other node count passes zeros.
    const std::int32_t n = equations::ELEM_LOOP.node_count;
    GET_ELEM_DOFS(n, 3);
    const std::int32_t m1 = n == 20 ? 1111111111 : 0, m2 = n == 20 ? 11 : 0;
    order = 2;
    equations::ELEM_LAYOUT(m1, m2, 6, order, GROUP_DOF_INFO.integration_option);
    // Set afresh for each element, which also undoes the 1 that SOL_NODAL_MASS leaves in n3.
    ELEM_GAUSS_WORK.n1 = order;
    ELEM_GAUSS_WORK.n3 = order;
    std::int32_t skip = 0;
    equations::ZERO_ARG(skip);
}

// The hybrid switch and the geometric word of the element.
void element_formulation(bool notes) {
    auto& gw = ELEM_GAUSS_WORK;
    const auto& info = GROUP_DOF_INFO;
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    // Only 8-node elements can be hybrid: with option 1 regardless of class, with option 0 only
    // for class 1. A group may mix node counts, so this is decided per element.
    gw.hybrid = 0;
    if (info.integration_option == 1 && nodes == 8) gw.hybrid = 1;
    if (info.integration_option == 0 && nodes == 8) {
        if (info.material_class == 1) gw.hybrid = 1;
        if (notes) materials::ELEM_NOTES(group_state.material_option, 3, info.material_class, 2);
    }
    if (FORMULATION_FLAGS.up_switch == 1) materials::UP_MSG(nodes, group_state.word9, 3);
    // A hybrid element replaces the total Lagrangian form by the updated one. The word is taken
    // from the group's request each time, since the previous element may have changed the one in
    // force.
    group_state.geometric = (gw.hybrid == 1 && info.requested_geometric == 2) ? 1 : info.requested_geometric;
    driver::STEP_RESET.GROUP_LDISP_WORD = group_state.geometric;
}

// Forms one element's matrix and forces and hands them to assembly. When STIFF_KEEP is nonzero the
// matrix is kept from before and only the forces are assembled.
void stiffness_phase(std::span<std::int32_t> diag_addr, std::span<double> global) {
    auto& loop = equations::ELEM_LOOP;
    std::int32_t order = 2;
    layout(order);
    element_formulation(true);
    const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    const std::span<const std::int32_t> map(ELEM_DOFS.ELEM_LM.data(), static_cast<std::size_t>(d));
    bool skip_element = false;
    if (loop.STIFF_KEEP == 0) {
        shell::SCREEN_MSG(1, 19, 65, loop.current);
    } else if (driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE != 0) {
        // With a kept matrix and an update code set, an element is worked only if the low bit
        // comes back set for its equations; otherwise the rest of its work is passed over.
        std::int32_t touches = 0;
        driver::ELEM_TOUCHES_CNODE(map, d, touches);
        if ((touches & 1) == 0) skip_element = true;
    }
    if (!skip_element) {
        std::array<double, 9> axes{};
        std::int32_t skip = 0;
        MATSET_3D(d, axes, skip, ELEM_GAUSS_WORK.MATL_CODE, group_state.creep);
        if (CUR_GROUP.csys < 0) CUR_GROUP.csys = 1;
        // MATSET_3D returns early for an element outside the equation block, before it loads
        // constants or clears vectors, so the element must not be formed with what the previous
        // one left.
        if (loop.STIFF_KEEP == 0 && (skip & 1) != 0) skip_element = true;
        if (!skip_element) {
            // The matrix is stored as a packed triangle: 24 degrees of freedom need 300 words and
            // 60 need 1830. A kept matrix is not cleared.
            if (loop.STIFF_KEEP == 0) std::fill_n(ELEM_STIFF_WORK.K.begin(), (d * d + d) / 2, 0.0);
            // Opened before the element is formed, so that the points can record their terms into
            // the entry. A null entry means the element is assembled at once.
            auto* const queued = solid_queue_entry();
            {
                // The inner scope ends the recording before the entry is filled and committed
                // below.
                const SolStiffnessRecord record(queued);
                SOL_ELEMENT(global, GROUP_DOF_INFO.integration_option, group_state.geometric, solid_gauss_tables(),
                            group_state.creep, 0);
            }
            // With automatic stepping a reset reason of 9 or more means the step will be repeated,
            // so this element's results are not added to the global system.
            const bool abandoned = modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason >= 9;
            if (!abandoned) assemble_solid_element(diag_addr, global, map, d, queued);
        }
    }
    if (FORMULATION_FLAGS.up_switch == 1) loop.STR_OPEN = 1;
    driver::STEP_RESET.elem_dofs = d;
    // Element-by-element solution of a dynamic analysis needs the mass beside the matrix. The
    // lumped mass is the same for each degree of freedom, and the buffer grows but is never shrunk
    // here.
    if (equations::EQUATION_CONTROL.EBE_PASS_ON == 1 && modeldb::ANALYSIS_CONTROL.dynamic_analysis != 0) {
        float m = 0;
        SOL_NODAL_MASS(materials::prop_entry(materials::SLOT_DENSITY, CUR_GROUP.material_set), m, solid_gauss_tables());
        auto& mass = equations::ELEM_BUFFERS.ELEM_MASS;
        if (mass.size() < static_cast<std::size_t>(d)) mass.resize(static_cast<std::size_t>(d));
        for (std::int32_t i = 0; i < d; ++i) mass[static_cast<std::size_t>(i)] = m;
    }
}

// Recovers the stresses of one element. It settles first whether and how the element is reported,
// then runs SOL_ELEMENT in recovery mode, and writes the results last.
void stress_phase() {
    auto& loop = equations::ELEM_LOOP;
    auto& gw = ELEM_GAUSS_WORK;
    std::int32_t order = 2;
    GET_ELEM_DOFS(loop.node_count, 3);
    if (CUR_GROUP.csys < 0) CUR_GROUP.csys = 1;
    layout(order);
    element_formulation(false);
    // The output kind of the element.
    const std::int32_t pass = driver::STEP_STATE.STRESS_PASS_KIND;
    std::int32_t kind = pass;
    if (pass == 2) {
        driver::STN_OUTPUT_KIND(kind);
    } else {
        // Outside the requested ranges the kind drops by one. For pass 1 that gives 0, which a
        // nonlinear analysis raises to 4 and a linear one leaves, so the element is skipped; pass
        // 3 becomes 2 before STN_OUTPUT_KIND sees it.
        if (!equations::IN_RANGES(loop.current)) {
            kind -= 1;
            if (kind == 0 && driver::STEP_STATE.NONLINEAR > 0) kind = 4;
        }
        if (pass > 1) driver::STN_OUTPUT_KIND(kind);
    }
    // Leaves before any constants or displacements are loaded, so a skipped element costs only its
    // layout.
    if (kind < 1) return;
    std::array<double, 9> axes{};
    std::int32_t skip = 0;
    const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    MATSET_3D(d, axes, skip, gw.MATL_CODE, group_state.creep);
    GROUP_DOF_INFO.output_axes = CUR_GROUP.csys != 0 ? group_word(5) : 0;
    // The group's stress header.
    const auto& print_group = driver::SETUP_STATE.print_group;
    const std::int32_t g = CUR_GROUP.group;
    // An empty list prints each group. Otherwise a group needs a nonzero entry, and a group number
    // beyond the list is not printed.
    const bool printed_group = print_group.empty() || (g >= 1 && static_cast<std::size_t>(g) <= print_group.size() &&
                                                       print_group[static_cast<std::size_t>(g - 1)] != 0);
    // The header is written once per group, at its first reported element; passes 2 and 4 write
    // none.
    if (g != loop.STRESS_HEADER_GROUP && printed_group && pass != 2 && pass != 4) {
        loop.STRESS_HEADER_GROUP = g;
        group_header();
    }
    // Recovery mode and order.
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    const std::int32_t code = gw.MATL_CODE;
    bool twenty = false;
    // The large-strain word decides before the material code. Plasticity and concrete codes use
    // mode 2 and the remaining elastic ones mode 0, with large elements marked so that the next
    // test leaves them alone.
    if (lsw == 1) gw.RECOVERY_MODE = 2;
    else if (lsw == 2) gw.RECOVERY_MODE = 1;
    else if (code == 3 || code == 6 || code == 12) gw.RECOVERY_MODE = 2;
    else if (d > 24 && group_state.creep == 0 && code != 9) {
        // An elastic 20-node element keeps the rule of its stiffness: its
        // 27 points carry the quadratic stress field to all its nodes.
        gw.RECOVERY_MODE = 0;
        twenty = true;
    } else {
        gw.RECOVERY_MODE = 0;
    }
    // Overrides the choice above: an element with more than two points per direction gets mode 1
    // even if its code had chosen 2, unless it is the elastic 20-node case.
    if (!twenty && order > 2) gw.RECOVERY_MODE = 1;
    // The global vector is empty, since a stress pass assembles nothing.
    SOL_ELEMENT({}, GROUP_DOF_INFO.integration_option, group_state.geometric, solid_gauss_tables(), group_state.creep,
                GROUP_DOF_INFO.output_axes);
    // Reason 6 is raised when det F is not positive; the stresses of such a point were never
    // converted and the step will be repeated, so nothing is written.
    if (!(modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason == 6))
        SOLID_STRESS_OUT(order, kind, code, group_state.creep, group_state.geometric, GROUP_DOF_INFO.output_axes);
    if (FORMULATION_FLAGS.up_switch == 1) loop.STR_OPEN = 1;
}

void mass_phase(std::span<double> global) {
    std::int32_t order = 2;
    layout(order);
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    // MATSET_3D copies the coordinates in the other phases but is not called here, so they are
    // copied before the shape functions are formed.
    for (std::int32_t i = 0; i < 3 * nodes; ++i) ELEM_NODE_DATA.coords[static_cast<std::size_t>(i)] = ELEM_DOFS.coords[static_cast<std::size_t>(i)];
    const double density = materials::prop_entry(materials::SLOT_DENSITY, std::abs(CUR_GROUP.material_set) % 10000);
    float m = 0;
    SOL_NODAL_MASS(density, m, solid_gauss_tables());
    add_lumped_element_mass(m, global);
    if (FORMULATION_FLAGS.up_switch == 1) equations::ELEM_LOOP.STR_OPEN = 1;
}

} // namespace

// Maps the option to a material code and hardening kind. Options 12 and 13 are 1 and 2 with the
// Tresca surface. Option 0, for one, changes nothing, so the caller must have preset the code.
void SOLID_MATERIAL_OPTION(std::int32_t option) {
    auto& gw = ELEM_GAUSS_WORK;
    auto& st = ELEM_SHAPE_TABLES;
    switch (option) {
    case 1: case 12: gw.MATL_CODE = 3; st.HARDENING_KIND = 0; break;
    case 2: case 13: gw.MATL_CODE = 3; st.HARDENING_KIND = 1; break;
    case 3: gw.MATL_CODE = 4; break;
    case 4: gw.MATL_CODE = 5; break;
    case 5: gw.MATL_CODE = 6; st.HARDENING_KIND = 0; break;
    case 6: gw.MATL_CODE = 7; break;
    case 8: gw.MATL_CODE = 9; break;
    case 9: gw.MATL_CODE = 10; break;
    case 11: gw.MATL_CODE = 12; break;
    case 14:
        gw.MATL_CODE = 13;
        // Written into the group table itself, so that group_change finds the large-strain word
        // when it reads it afterwards.
        modeldb::GROUP_TABLE.word_ref(CUR_GROUP.group, 9) = 2;
        break;
    default:
        if (option >= 101) {
            gw.MATL_CODE = option;
        } else if (option == 7 || (option >= 15 && option <= 100)) {
            materials::ELEM_NOTES(option, 3, 0, 0);
            driver::RUN_END();
        }
        break;
    }
    if (option == 12 || option == 13) driver::STEP_RESET.TRESCA_SWITCH = 1;
}

std::string solid_material_model_text(std::int32_t code, std::int32_t creep) {
    // The surface and hardening words come from shared state, so the text is right only while the
    // group's option is the one last mapped.
    const bool tresca = driver::STEP_RESET.TRESCA_SWITCH == 1;
    const bool kinematic = ELEM_SHAPE_TABLES.HARDENING_KIND == 1;
    switch (code) {
    case 1: return creep ? "Elastic & Creep, Isotropic" : "Linear Elastic Isotropic";
    case 2: return "Linear Elastic Orthotropic";
    case 3:
        if (creep) return std::string("Elasto-Plastic & Creep") + (tresca ? " (Tresca)" : " (von Mises)");
        return std::string("Elasto-Plastic (") + (tresca ? "Tresca" : "von Mises") +
               (kinematic ? ", kinematic hardening)" : ", isotropic hardening)");
    case 4: return "Mooney-Rivlin hyperelastic";
    case 5: return "Nonlinear Elastic";
    case 6: return creep ? "Elasto-Plastic & Creep (Drucker-Prager)" : "Elasto-Plastic (Drucker-Prager)";
    case 7: return "Ogden hyperelastic";
    case 9: return "Viscoelastic (Generalized Maxwell Model)";
    case 10: return "Blatz-Ko hyperelastic";
    case 12: return "Concrete";
    case 13: return creep ? "Nitinol Alloy & Creep" : "Nitinol (Shape-Memory Alloy)";
    default: return {};
    }
}

namespace {

// The assembly of a solid or tetrahedron from the given matrix and forces.
void assemble_solid(std::span<std::int32_t> diag_addr, std::span<double> global, std::int32_t element,
                    std::span<double> K, std::span<double> fint, std::span<const std::int32_t> map, std::int32_t d,
                    std::span<const std::int32_t> nodes, std::int32_t node_count) {
    // Works on the matrix and forces passed in, not on the shared element arrays, so it serves
    // both the immediate and the queued path. STIFF_KEEP is still read from the loop and must not
    // change while entries wait in the queue.
    const auto& loop = equations::ELEM_LOOP;
    // Soft springs hold the bodies that surface contact has not yet joined;
    // added to a freshly formed matrix only, so that a kept matrix does not
    // take them twice. Surface contact and bonded surfaces take the diagonal
    // stiffness of the element at its contact face (their penalty scale).
    const auto& s2s = contact::S2S_CONTROL;
    if (s2s.contact_present > 0 && loop.STIFF_KEEP == 0) contact::ADD_SOFT_SPRINGS(K, d);
    if ((s2s.contact_present > 0 || s2s.bonded_sets > 0) && loop.STIFF_KEEP == 0)
        contact::CONTACT_ELEM_RESULT(element, d, K, 3);
    // The transformation comes before both assemblies, which take the matrix and forces as it
    // leaves them.
    equations::TRANS_EMAT(global, K, fint, {}, map, d, nodes, node_count);
    if (loop.STIFF_KEEP == 0) equations::ASM_KBLOCK(diag_addr, K, map, d);
    // Forces are assembled with a kept matrix too, but not in a stress pass.
    if (!stress_pass()) equations::ASM_FINT(global, map, loop.STIFF_KEEP, d, fint);
}

void finish_queued_solid(equations::QueuedStiffness& e, std::span<std::int32_t> diag_addr, std::span<double> global) {
    // The loop has moved on by now, so the element number, equations and nodes come from the
    // entry's own copies.
    assemble_solid(diag_addr, global, e.element, e.K, e.forces, e.lm, e.dofs, e.nodes, e.node_count);
}

} // namespace

equations::QueuedStiffness* solid_queue_entry() {
    // Elements with a pressure unknown are not queued; a null result sends them down the immediate
    // path.
    if (FORMULATION_FLAGS.up_switch == 1) return nullptr;
    return equations::STIFFNESS_QUEUE_OPEN();
}

void assemble_solid_element(std::span<std::int32_t> diag_addr, std::span<double> global,
                            std::span<const std::int32_t> map, std::int32_t d, equations::QueuedStiffness* queued) {
    const auto& loop = equations::ELEM_LOOP;
    const std::span<const std::int32_t> nodes(loop.nodes.data(), loop.nodes.size());
    const std::int32_t node_count = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    if (queued != nullptr) {
        auto& e = *queued;
        e.element = loop.current;
        e.dofs = d;
        e.node_count = node_count;
        // Everything the later assembly needs is copied, since the shared arrays are overwritten
        // by the next element.
        e.lm.assign(map.begin(), map.begin() + d);
        e.nodes.assign(nodes.begin(), nodes.end());
        // A matrix the routine left zero (every word 0: the points only
        // recorded their terms) is made on the forming thread; a routine that
        // put its whole matrix into the entry itself (the hybrid brick's
        // formed ahead) keeps it.
        const auto& K = ELEM_STIFF_WORK.K;
        // End of the packed triangle, at 300 words for 24 degrees of freedom.
        const auto packed = K.begin() + d * (d + 1) / 2;
        if (e.K.empty()) {
            // Compares bit patterns, so a negative zero counts as a value and makes the matrix be
            // copied.
            e.K_zero = std::all_of(K.begin(), packed, [](double v) { return std::bit_cast<std::uint64_t>(v) == 0; });
            if (!e.K_zero) e.K.assign(K.begin(), packed);
        }
        const auto& f = ELEM_NODE_DATA.fint;
        e.forces.assign(f.begin(), f.begin() + d);
        e.finish = finish_queued_solid;
        // Comes last: the entry has to be complete, including its finish function, before the
        // queue may work on it.
        equations::STIFFNESS_QUEUE_COMMIT();
        return;
    }
    // Elements still waiting are assembled first, which keeps the contributions in element order.
    equations::STIFFNESS_QUEUE_FLUSH();
    assemble_solid(diag_addr, global, loop.current, ELEM_STIFF_WORK.K, ELEM_NODE_DATA.fint, map, d, nodes,
                   node_count);
}

// Adds the element to the model's mass properties and to the global lumped mass. For the former it
// counts as a point mass at the mean of its node positions, so its inertia about its own centre is
// left out.
void add_lumped_element_mass(float m, std::span<double> global) {
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    auto& info = GROUP_DOF_INFO;
    std::array<float, 3> c{};
    for (std::int32_t n = 0; n < nodes; ++n)
        for (int k = 0; k < 3; ++k) c[static_cast<std::size_t>(k)] += ELEM_DOFS.coords[static_cast<std::size_t>(3 * n + k)];
    for (auto& v : c) v /= static_cast<float>(nodes);
    info.centroid = c;
    const float M = static_cast<float>(nodes) * m;
    const float x = c[0], y = c[1], z = c[2];
    auto& mp = info.mass;
    mp[0] += M;
    mp[1] += M * x, mp[2] += M * y, mp[3] += M * z;
    // Moments about the x, y and z axes through the origin, then the products xz, xy and yz. With
    // m = 0.5 at 8 nodes, M is 4; centred at (1, 2, 3) it adds 4 * (4 + 9) = 52, 40 and 20.
    mp[4] += M * (y * y + z * z), mp[5] += M * (z * z + x * x), mp[6] += M * (y * y + x * x);
    mp[7] += M * x * z, mp[8] += M * x * y, mp[9] += M * y * z;
    for (std::int32_t i = 0; i < d; ++i) {
        const std::int32_t e = ELEM_DOFS.ELEM_LM[static_cast<std::size_t>(i)];
        // Equation numbers count from 1; a number outside the vector takes no mass, though the
        // totals above include it.
        if (e >= 1 && static_cast<std::size_t>(e) <= global.size()) global[static_cast<std::size_t>(e - 1)] += m;
    }
}

void SOLID_ELEM(std::span<std::int32_t> diag_addr, std::span<double> global) {
    // The set number is the last four decimal digits without the sign, so -20003 means set 3. Set
    // 0 has no temperature code to look up.
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    driver::STEP_RESET.material_temp_word = set == 0 ? 0 : materials::temperature_code(set);
    // Any change of group number triggers the set-up, also a return to a group seen before.
    if (CUR_GROUP.group != equations::ELEM_LOOP.HEADER_GROUP) group_change();
    // Must follow group_change, which may have switched the phase to 2.
    const std::int32_t phase = equations::PHASE_CODE.load();
    if (phase == 2) stress_phase();
    else if (phase == 3) mass_phase(global);
    else stiffness_phase(diag_addr, global);
}

// Loads what SOL_ELEMENT needs for the current element: temperature, constants, coordinates and
// gathered displacements. The material code is passed by reference and may change between 1 and 2
// here, so callers must read it afterwards.
void MATSET_3D(std::int32_t dofs, std::array<double, 9>& axes, std::int32_t& skip, std::int32_t& material_code,
               std::int32_t creep_word) {
    auto& loop = equations::ELEM_LOOP;
    const std::span<const std::int32_t> map(ELEM_DOFS.ELEM_LM.data(), static_cast<std::size_t>(dofs));
    // 1. The block test of a stiffness pass.
    if (!stress_pass() && loop.STIFF_KEEP == 0) {
        const auto& ec = equations::EQUATION_CONTROL;
        equations::IN_BLOCK(skip, map, dofs, ec.range_first1, ec.range_last2);
        // Leaves with the low bit of skip set and nothing else prepared; the caller has to test
        // it.
        if ((skip & 1) != 0) return;
    }
    // 2. Orthotropy.
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    // Elements of one group may use different sets, so the code is switched in both directions;
    // otherwise an isotropic element would inherit code 2 from an orthotropic one before it.
    if (materials::orthotropy_word(set) == 2) {
        if (material_code == 1) material_code = 2;
    } else if (material_code == 2) {
        material_code = 1;
    }
    // 3. The element temperature and the temperature factors.
    auto& m = SOLID_ELEM_WORK;
    // Stays 0 for a set without a temperature code, and no average is taken.
    double T = 0;
    if (materials::temperature_code(set) > 0) ELEM_NODAL_AVG(T, {}, 1, 0);
    m.T = T;
    MAT_GROUP_PROPS.element_T = T;
    materials::ELEM_MAT_PROPS(creep_word, 3, material_code, T);
    const std::int32_t mset = CUR_GROUP.material_set;
    // 4. Material axes of orthotropic and user materials.
    if (material_code == 2 || material_code > 100) {
        materials::BEAM_SECTION();
        for (int k = 0; k < 9; ++k) axes[static_cast<std::size_t>(k)] = CUR_GROUP.R[static_cast<std::size_t>(k + 1)];
        m.axes = axes;
    }
    // 5. The elastic constants.
    using namespace materials;
    if (material_code <= 100) {
        m.EX = prop_value(SLOT_EX, mset);
        m.EY = prop_value(SLOT_EY, mset);
        m.EZ = prop_value(SLOT_EZ, mset);
        m.NUXY = prop_value(SLOT_NUXY, mset);
        m.NUXZ = prop_value(SLOT_NUXZ, mset);
        m.NUYZ = prop_value(SLOT_NUYZ, mset);
        m.GXY = prop_value(SLOT_GXY, mset);
        m.GXZ = prop_value(SLOT_GXZ, mset);
        m.GYZ = prop_value(SLOT_GYZ, mset);
        m.ALPX = prop_value(SLOT_ALPX, mset);
        // One coefficient serves the three directions unless the set is orthotropic, where a
        // missing second or third one falls back to the first.
        m.ALPY = m.ALPZ = m.ALPX;
        if (material_code == 2) {
            m.ALPY = prop_value(SLOT_ALPY, mset);
            m.ALPZ = prop_value(SLOT_ALPZ, mset);
            if (m.ALPY == 0) m.ALPY = m.ALPX;
            if (m.ALPZ == 0) m.ALPZ = m.ALPX;
        }
    }
    // 6. The hardening value.
    const std::int32_t matopt = group_word(6);
    m.hardening = ELEM_SHAPE_TABLES.HARDENING_KIND;
    // For the two kinematic options the 0 or 1 of the hardening kind is replaced by the share
    // stored with the material set.
    if (matopt == 2 || matopt == 13) m.hardening = kinematic_share(mset);
    ELEM_SHAPE_TABLES.KINEMATIC_SHARE = m.hardening;
    m.dp_k = m.dp_alpha = 0;
    // 7. The element vectors.
    auto& nd = ELEM_NODE_DATA;
    for (std::int32_t i = 0; i < dofs; ++i) nd.coords[static_cast<std::size_t>(i)] = ELEM_DOFS.coords[static_cast<std::size_t>(i)];
    // Cleared before the gathers and the force sums, so that nothing of the previous element
    // remains.
    std::fill_n(nd.du.begin(), dofs, 0.0);
    std::fill_n(nd.fint.begin(), dofs, 0.0);
    auto& buffers = equations::ELEM_BUFFERS;
    if (buffers.ELEM2_FLAG != 0) std::fill(buffers.ELEM2_VEC.begin(), buffers.ELEM2_VEC.end(), 0.0);
    const bool up = FORMULATION_FLAGS.up_switch == 1;
    if (up) nd.up.fill(0.0);
    equations::GATHER_DU(map, dofs, nd.du, 0);
    if (driver::HIST_BUFFER.LARGE_STRAIN_WORD != 0) equations::GATHER_DU(map, dofs, nd.du2, 4);
    if (equations::GROUP_START_WORDS.GRP_OPT_B != 0) equations::GATHER_DU(map, dofs, nd.velocity, 3);
    // The count is 24 because a hybrid element has exactly 8 nodes with 3 displacements each.
    if (ELEM_GAUSS_WORK.hybrid == 1) equations::GATHER_DU(map, 24, nd.hybrid, 2);
    if (up) equations::GATHER_DU(map, dofs, nd.up, 1);
    // 8. The constants of the material code.
    const auto user_temperatures = [&] {
        double a = 0, b = 0;
        // The iteration that opens a step takes its two temperatures from other selectors than
        // later passes; selector 3 gives the end value in the first case and the start value in
        // the second.
        if (!stress_pass() && loop.ITER_COUNT == 0) {
            ELEM_NODAL_AVG(a, {}, 1, 3);
            ELEM_NODAL_AVG(b, {}, 1, 2);
        } else {
            ELEM_NODAL_AVG(a, {}, 1, 0);
            ELEM_NODAL_AVG(b, {}, 1, 3);
        }
        m.T_end = a;
        m.T_start = b;
    };
    switch (material_code) {
    case 3:
        m.yield = prop_value(SLOT_YIELD, mset);
        m.Et = prop_value(SLOT_TANGENT, mset);
        break;
    case 4:
        for (int k = 1; k <= 8; ++k) m.mooney[static_cast<std::size_t>(k - 1)] = mooney_constant(k, mset);
        break;
    case 5: CURVE_SETUP(3); break;
    case 6: {
        const double angle = prop_value(SLOT_ANGLE, mset), cohesion = prop_value(SLOT_COHESION, mset);
        m.dp_k = DP_CONSTANTS(angle, cohesion, 0, 1);
        m.dp_alpha = DP_CONSTANTS(angle, cohesion, 0, 2);
        break;
    }
    case 7: HYPER_TERMS_MODULUS(mset, m.NUXY); break;
    case 9: MAT_PROPS_LOAD(mset, m.EX, m.NUXY); break;
    case 12: MAT_PAIR_FETCH(mset); break;
    case 13:
        for (int k = 1; k <= 13; ++k) m.nitinol[static_cast<std::size_t>(k - 1)] = nitinol_constant(k, mset);
        break;
    default:
        if (material_code > 100) {
            // User materials skip the block of elastic constants above, so their expansion
            // coefficients are read here, at the element temperature.
            m.ALPX = equations::PROPRT(2, T);
            m.ALPY = equations::PROPRT(10, T);
            m.ALPZ = equations::PROPRT(11, T);
            if (m.ALPY == 0) m.ALPY = m.ALPX;
            if (m.ALPZ == 0) m.ALPZ = m.ALPX;
            user_temperatures();
        }
        break;
    }
    // 9. The expansion changes over the step: the pass that opens a step
    // takes the coefficients at the step's start temperature and their
    // change to its end; every other pass has them at the end temperature
    // already, and no change.
    m.dALPX = m.dALPY = m.dALPZ = 0;
    if (!stress_pass() && loop.ITER_COUNT == 0) {
        if (temperature_code(mset) > 0) {
            double dT = 0;
            ELEM_NODAL_AVG(dT, {}, 1, 1);
            // The average with selector 1 is the change over the step, so this is the temperature
            // at its start. Coefficients of 1.0e-5 there and 1.2e-5 at the end leave ALPX at
            // 1.0e-5 and dALPX at 0.2e-5.
            const double T0 = T - dT;
            const double a0 = equations::PROPRT(2, T0);
            m.dALPX = m.ALPX - a0;
            m.ALPX = a0;
            if (material_code == 2 || material_code > 100) {
                double y0 = equations::PROPRT(10, T0), z0 = equations::PROPRT(11, T0);
                // Uses the same fallback as the end values; otherwise a material without a second
                // coefficient would show a false change equal to the whole of ALPX.
                if (y0 == 0) y0 = a0;
                if (z0 == 0) z0 = a0;
                m.dALPY = m.ALPY - y0;
                m.ALPY = y0;
                m.dALPZ = m.ALPZ - z0;
                m.ALPZ = z0;
            } else {
                // ALPX already holds the start value here, so the copies agree with it.
                m.ALPY = m.ALPZ = m.ALPX;
                m.dALPY = m.dALPZ = m.dALPX;
            }
        }
    }
    // 10. The element's energy sums.
    if (stress_pass()) {
        // The sums belong to one element and are built up over its points, so they restart for
        // each element.
        MAT_POINT_PROPS.energy.fill(0.0);
        ELEM_GAUSS_WORK.energy_word = 0;
    }
    // 11. Temperatures of the negative creep laws.
    if (creep_word < 0 && material_code <= 100) user_temperatures();
    // 12. The orthotropic check of temperature-dependent sets.
    if (material_code == 2 && temperature_code(mset) > 0)
        CHK_ORTHO(m.EX, m.EY, m.EZ, m.NUXY, m.NUXZ, m.NUYZ, m.GXY, m.GXZ, m.GYZ, m.ALPX, m.ALPY, m.ALPZ, material_code);
    skip = 0;
}

// Returns one constant of the Drucker-Prager cone fitted to friction angle phi, in radians, and
// cohesion c: k for which = 1, alpha for 2 and 0 for anything else. Plane 1 uses the closed plane
// strain fit. At phi = 0 that gives k = c and alpha = 0, while the general fit gives k of about
// 1.041 c.
double DP_CONSTANTS(double phi, double c, std::int32_t plane, std::int32_t which) {
    double k = 0, alpha = 0;
    if (plane == 1) {
        const double s = std::sin(phi), C = std::cos(phi);
        const double R = std::sqrt(9 + 3 * s * s);
        k = 3 * c * C / R;
        alpha = s / R;
    } else {
        const double s1 = std::sin(1.1 * phi);
        const double a = s1 / std::sqrt(3 * s1 * s1 + 9);
        // The root is always real: 3 * a * a equals s1 * s1 / (s1 * s1 + 3), which is at most 1/4.
        const double b = (3 * a / std::sqrt(1 - 3 * a * a) + 1) * 0.25;
        // The single-precision constant widened to double differs slightly from 1.05 as a double,
        // so writing it as a double would shift the results in the last digits.
        const double f105 = static_cast<double>(1.05f);
        const double s2 = std::sin(f105 * phi), C2 = std::cos(f105 * phi);
        const double d = (1 - 2 * b) * s2;
        // The two terms carry 3 + d and 3 - d, and the factor 0.5 below takes their mean.
        const double S = 1 / ((3 + d) * 1.732050808) + 1 / ((3 - d) * 1.732050808);
        const double Q = std::sqrt(b * b + 1 - b);
        k = 6 * Q * c * C2 * S * 0.5;
        alpha = 2 * Q * s2 * S * 0.5;
    }
    return which == 1 ? k : which == 2 ? alpha : 0.0;
}

// Estimates the volume from a single point, spreads the mass evenly over the nodes and returns one
// node's share. With weight 2, a determinant of 1, density 5 and 8 nodes that is 8 * 5 / 8 = 5.
// The node coordinates must already be in ELEM_NODE_DATA.
void SOL_NODAL_MASS(double density, float& mass, const SolidGaussTables& gauss) {
    // Left at 1 on return; layout sets it again for the next element.
    ELEM_GAUSS_WORK.n3 = 1;
    double det = 0;
    const double r = gauss.points[0][0];
    SHAPE_HEX(r, r, r, det, 0, 0);
    const double w = gauss.weights[0][0];
    const std::int32_t n = std::max(equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT, 1);
    // The absolute value keeps the mass positive when the node numbering gives a negative
    // determinant, and the floor of one node above avoids a division by zero.
    mass = static_cast<float>(w * w * w * density * std::abs(det) / n);
}

} // namespace solver::elements
