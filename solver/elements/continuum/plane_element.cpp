/*
 * Evaluates one 4- to 8-node quadrilateral or 3- to 6-node triangle for the current phase:
 * stiffness and internal forces, stress output, lumped mass or J-integral. Each entry routine sets
 * the family flag, looks up the temperature curve, lets group_change decode the group words when
 * the group number changes, and then picks a phase routine. Within a phase the order is fixed:
 * element_setup fixes the node and DOF counts, element_formulation derives the element's words
 * from them, MATSET_2D sets up the material, and the element core runs last. The decoded words
 * stay in shared records such as PLANE_GROUP_STATE and ELEM_GAUSS_WORK, so later elements of the
 * group depend on what its first element stored there.
 */
#include "solver/elements/continuum/plane_element.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/step_update.h"
#include "solver/driver/stress_file.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/plane_core.h"
#include "solver/elements/continuum/plane_material_setup.h"
#include "solver/elements/continuum/plane_records.h"
#include "solver/elements/continuum/plane_stress_out.h"
#include "solver/elements/continuum/quad_shape.h"
#include "solver/elements/continuum/triangle_core.h"
#include "solver/connectors/jintegral.h"
#include "solver/contact/surface/contact_assembly.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/equations/transforms/plane_frame.h"
#include "solver/materials/input_notes.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/real_constants.h"
#include "solver/materials/temperature_data.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

namespace {

using driver::report_line;

std::int32_t group_word(int w) { return modeldb::GROUP_TABLE.word(CUR_GROUP.group, w); }
// Also holds during jintegral_phase, which sets the pass kind to 4 for its own duration.
// group_change uses it to force phase 2, and assemble uses it to leave out the force vector.
bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND != 0; }
bool auto_stepping() { return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0; }
// Under automatic stepping a reset reason of 6 or more marks the step as given up. The phase
// routines test this after the core has run and then skip assembly or output, so results of an
// abandoned trial do not reach the global arrays or the listing.
bool cut_back() { return auto_stepping() && driver::STEP_RESET.reason >= 6; }
// Limits the hyperelastic notices to iteration 0 of the first step outside a stress pass;
// group_change can run again in later iterations and would otherwise repeat them.
bool first_pass_note() {
    return driver::STEP_STATE.RUN_STEP == 1 && equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass();
}
std::int32_t report_unit() { return 6; }

// The family whose group routine runs: the quadrilateral or the triangle.
bool triangle_family = false;

// Maps the material option (group word 6) to the material code; forces
// total Lagrangian kinematics for the hyperelastic options.
void map_material_option(std::int32_t option, std::int32_t& geometric, std::int32_t plane_kind) {
    // group_change clears TRESCA_SWITCH and HARDENING_KIND before calling this, which matters
    // because the switch is only raised here and several cases leave the hardening word alone. The
    // geometric word is changed in place, so the call must come before GROUP_START and the
    // large-strain note, which both take the final value.
    auto& gw = ELEM_GAUSS_WORK;
    auto& st = ELEM_SHAPE_TABLES;
    // Option and code are different numberings: option 3 becomes code 4, option 9 becomes code 10.
    // Options above 100 are user models and keep their number as the code. Any other unlisted
    // value, such as 7 or a negative one, ends the run in the default branch.
    switch (option) {
    case 0: gw.MATL_CODE = 1; break;
    // Options 1 and 2 differ only in the hardening word, 0 for isotropic and 1 for kinematic.
    // Options 12 and 13 repeat that pair and also raise the Tresca switch further down, so all
    // four share code 3 and later code must read the two words to tell them apart.
    case 1: case 12: gw.MATL_CODE = 3; st.HARDENING_KIND = 0; break;
    case 2: case 13: gw.MATL_CODE = 3; st.HARDENING_KIND = 1; break;
    case 3: gw.MATL_CODE = 4; break;
    case 4: gw.MATL_CODE = 5; break;
    case 5: gw.MATL_CODE = 6; st.HARDENING_KIND = 0; break;
    case 6: gw.MATL_CODE = 7; break;
    case 8: gw.MATL_CODE = 9; break;
    case 9: gw.MATL_CODE = 10; break;
    case 10: gw.MATL_CODE = 11; break;
    case 11: gw.MATL_CODE = 12; break;
    default:
        if (option > 100) {
            gw.MATL_CODE = option;
        } else {
            materials::ELEM_NOTES(option, 2, 0, 0);
            driver::RUN_END();
        }
        break;
    }
    if (option == 12 || option == 13) driver::STEP_RESET.TRESCA_SWITCH = 1;
    const bool hyperelastic = option == 3 || option == 6 || option == 9;
    if (triangle_family) {
        // Triangles: only the updated Lagrangian form becomes total Lagrangian.
        if (hyperelastic && geometric == 1) geometric = 2;
        if (hyperelastic && first_pass_note()) {
            shell::MSG_SCREEN(option == 3 ? 10062 : option == 6 ? 10064 : 10065, {}, 1);
            if (option == 3) shell::PRINT_MSG(1, false, 0, "Warning: Total Lagrangian is used for Mooney-Rivlin Material");
            if (option == 6) shell::PRINT_MSG(1, false, 0, "Warning: Switched to total Lagrangian for Ogden (TRIANG El.)");
            if (option == 9) {
                shell::PRINT_MSG(1, false, 0, "WARNING: Two dimensional Blatz-Ko model uses total");
                shell::PRINT_MSG(1, false, 0, "         Lagrangian formulation only");
            }
        }
    } else if (hyperelastic && geometric < 2) {
        // For quadrilaterals both small displacement (0) and updated Lagrangian (1) are raised to
        // total Lagrangian, whereas a triangle with geometric word 0 keeps it. The notice appears
        // only when the word really changes, because the outer test has already excluded 2.
        if (first_pass_note()) {
            shell::MSG_SCREEN(option == 3 ? 10249 : option == 6 ? 10250 : 10251, {}, 1);
            shell::MSG_SCREEN(10602, {}, 1);
        }
        geometric = 2;
    }
    // Two combinations stop the run here instead of reaching the core: Drucker-Prager (option 5)
    // with plane stress, and the wrinkling membrane (option 10) with anything but plane stress.
    if (option == 5 && plane_kind == 2) {
        if (triangle_family) shell::PRINT_MSG(-2, false, 0, "Drucker_Prager model does not allow plane stress case");
        shell::MSG_BOX(10063, {}, 2);
        driver::RUN_END();
    }
    if (option == 10 && plane_kind != 2) {
        if (triangle_family) shell::PRINT_MSG(-2, false, 0, "Wrinkling model is supported by Plane Stress TRIANG only ");
        shell::MSG_BOX(triangle_family ? 10066 : 10252, {}, 2);
        driver::RUN_END();
    }
}

// True for codes 1, 2, 4, 5, 7, 10 and the user codes above 100, as long as the group has no
// creep. group_heading then announces output at the nodal points; otherwise it announces
// integration points and adds a state column for codes 3, 6, 11 and 12.
bool elastic_output(std::int32_t code, std::int32_t creep) {
    return creep == 0 && code != 3 && code != 6 && code != 9 && code != 11 && code != 12;
}

// The group's heading of the stress pass.
void group_heading() {
    // Prints from words decoded earlier, so group_change must have run for this group.
    // stress_phase calls it once per printed group, ahead of that group's first listed element.
    const auto& gs = PLANE_GROUP_STATE;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const bool full = ac.strain_output[0] != 0;
    const std::int32_t code = ELEM_GAUSS_WORK.MATL_CODE;
    const std::int32_t creep = gs.creep, geo = gs.geometric;
    const bool bulk = equations::GROUP_START_WORDS.GRP_OPT_B != 0;
    const auto five = [](const std::string& t) { report_line("     " + t); };
    report_line("");
    report_line("");
    report_line("");
    report_line(std::string(full ? " Stress and Strain Calculation for Element Group No. "
                                 : " Stress Calculation for Element Group No. ") +
                common::fmt_i(CUR_GROUP.group, 5) + " , Step No. " + common::fmt_i(driver::STEP_STATE.global_step, 5));
    report_line("");
    const bool material = code > 2 || creep != 0;
    // A group is called linear only when all four conditions hold: small displacements, code 1 or
    // 2, no creep and no bulk viscosity. Code 1 with a creep law, for example, is listed as
    // nonlinear with type Material.
    if (geo == 0 && code < 3 && creep == 0 && !bulk) {
        five("Element Group  ..... = Linear");
        five("Type of Nonlinearity = None");
    } else {
        five("Element Group  ..... = Nonlinear");
        if (geo == 0) {
            if (material) five("Type of Nonlinearity = Material");
            if (bulk) five("Type of Nonlinearity = Artificial Bulk Viscosity");
        } else {
            if (triangle_family)
                five(std::string("Type of Nonlinearity = Geometric") + (material ? " and Material" : ""));
            else
                five(std::string("Type of Nonlinearity = Geometric ") + (geo == 1 ? "[U.L.]" : "[T.L.]") +
                     (material ? " and Material" : ""));
            if (bulk) five("                      +Artificial Bulk Viscosity");
        }
    }
    const std::string mm = "Material Model ..... = ";
    const bool tresca = driver::STEP_RESET.TRESCA_SWITCH == 1;
    const bool kinematic = ELEM_SHAPE_TABLES.HARDENING_KIND == 1;
    std::string text;
    switch (code) {
    case 1: text = creep ? "Elastic & Creep, Isotropic" : "Linear Elastic Isotropic"; break;
    case 2: text = "Linear Elastic Orthotropic"; break;
    case 3:
        if (creep) text = std::string("Elasto-Plastic & Creep") + (tresca ? " (Tresca)" : " (von Mises)");
        else text = std::string("Elasto-Plastic (") + (tresca ? "Tresca" : "von Mises") +
                    (kinematic ? ", kinematic hardening)" : ", isotropic hardening)");
        break;
    case 4: text = "Mooney-Rivlin hyperelastic"; break;
    case 5: text = "Nonlinear Elastic"; break;
    case 6: text = creep ? "Elasto-Plastic & Creep (Drucker-Prager)" : "Elasto-Plastic (Drucker-Prager)"; break;
    case 7: text = "Ogden hyperelastic"; break;
    case 9: text = "Viscoelastic (Generalized Maxwell Model)"; break;
    case 10: text = "Blatz-Ko hyperelastic"; break;
    case 11: text = "Wrinkling Membrane"; break;
    case 12: text = "Concrete"; break;
    default: break;
    }
    // The families number user models differently in the listing: code 103 prints as 103 for
    // triangles and as 3 for quadrilaterals.
    if (code > 100 && triangle_family) five("User Material Model  =" + common::fmt_i(code, 5) + (creep ? "     (& Creep)" : ""));
    else if (code > 100) five("User Defined  Model  =" + common::fmt_i(code - 100, 5) + (creep ? "     (& Creep)" : ""));
    else if (!text.empty()) five(mm + text);
    if (creep) five("Material Creep Law.. =" + common::fmt_i(creep, 3));
    const std::int32_t kind = gs.plane_kind;
    const std::string cont28(28, ' ');
    if (triangle_family) {
        five(kind == 0 ? "Element Type  ...... = 3-6 Node Triangle Axisymmetric Elements"
             : kind == 1 ? "Element Type  ...... = 3-6 Node Triangle Plane Strain Elements"
                         : "Element Type  ...... = 3-6 Node Triangle Plane Stress Elements");
        // A three-node triangle is reported with one point whatever the formulation. For more
        // nodes the formulation word decides: below 2 gives 3 points, otherwise 6.
        if (equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT <= 3) five("Integration Order... = 1");
        else five(gs.formulation < 2 ? "Integration Order .. = 3" : "Integration Order .. = 6");
        if (gs.up != 0) report_line(std::string(15, ' ') + "( U/P Formulation -> 3 pressure-points)");
    } else {
        five(kind == 0 ? "Element Type  ...... = 4-8 Node Plane Axisymmetric Elements"
             : kind == 1 ? "Element Type  ...... = 4-8 Node Plane Strain Elements"
                         : "Element Type  ...... = 4-8 Node Plane Stress Elements");
    }
    if (triangle_family) {
        // (the triangle's integration lines are above)
    } else if (gs.word3 == 0) {
        five("Integration Order .. = QM6 for 4-node Elements");
        report_line(cont28 + "2 x 2  for Higher Order Elements");
    } else if (gs.word3 == 1) {
        five("Integration Order .. = QM6 for 4-node Elements");
        report_line(cont28 + "3 x 3  for Higher Order Elements");
    } else if (gs.up != 0) {
        five("U/P Formulation .. = 1-pressure for 4-node Elements");
        report_line(std::string(26, ' ') + "3-pressure for Higher Order Elements");
    } else {
        five("Integration Order .. = 2 x 2 for 4-node Elements");
        report_line(cont28 + "3 x 3  for Higher Order Elements");
    }
    const auto nodal_columns = [&] {
        report_line(std::string(67, ' ') + "von  Mises");
        report_line(" Element" + std::string(3, ' ') + "Node" + std::string(4, ' ') + "Stress-XX" + std::string(3, ' ') +
                    "Stress-YY" + std::string(3, ' ') + "Stress-XY" + std::string(3, ' ') + "Stress-ZZ" +
                    std::string(3, ' ') + "  Stress" + std::string(11, ' ') + "Principal  Stresses");
    };
    report_line("");
    report_line("");
    if (elastic_output(code, creep)) {
        if (full) {
            report_line(" Stress and Strain Output at the Nodal Points");
            return;
        }
        report_line(" Stress Output at the Nodal Points");
        report_line("");
        nodal_columns();
        return;
    }
    if (full) {
        five("Stress and Strain Output at the Integration Points");
        return;
    }
    five("Stress Output at the Integration Points");
    report_line("");
    // The two padding counts make room for stress words of different width so that the principal
    // stress heading stays over its columns. Triangle lines are one blank narrower in front of the
    // state column. The titles are padded to a common ten characters in the concrete case for the
    // same reason.
    const auto state_columns = [&](const std::string& title, int before_stress, const std::string& stress_word,
                                   int before_principal) {
        report_line(" Element" + std::string(triangle_family ? 4 : 5, ' ') + "Stress" + std::string(51, ' ') + title);
        report_line(" Number Node State" + std::string(triangle_family ? 3 : 4, ' ') + "Stress-XX" + std::string(3, ' ') + "Stress-YY" +
                    std::string(3, ' ') + "Stress-XY" + std::string(3, ' ') + "Stress-ZZ" +
                    std::string(static_cast<std::size_t>(before_stress), ' ') + stress_word +
                    std::string(static_cast<std::size_t>(before_principal), ' ') + "Principal  Stresses");
    };
    // The default branch is reached by code 9 and by otherwise elastic codes that carry creep;
    // they have integration-point output but no state column, so they reuse the nodal column
    // heading.
    switch (code) {
    case 3: case 11: state_columns("von  Mises", 3, "  Stress", 11); break;
    case 6: state_columns("Drucker-Prager", 5, "  Stress", 13); break;
    case 12:
        state_columns(modeldb::ANALYSIS_CONTROL.step_words[1] == 0 ? "Damage    " : "Yield     ", 3, "Factor  ", 11);
        break;
    default: nodal_columns(); break;
    }
}

// Group header at the first element of a group.
void group_change() {
    // The numbered steps depend on each other: the material option may change the geometric word,
    // the large-strain word needs the material code, and the choice of formulation needs the code
    // and the plane kind. PLANE_GROUP_STATE is complete only after step 8, so a new group word
    // that others depend on has to be decoded before its first reader.
    auto& loop = equations::ELEM_LOOP;
    auto& gw = ELEM_GAUSS_WORK;
    auto& gs = PLANE_GROUP_STATE;
    auto& ff = FORMULATION_FLAGS;
    auto& reset = driver::STEP_RESET;
    // 1.
    loop.HEADER_GROUP = CUR_GROUP.group;
    ff.up_switch = 0;
    ff.bubble_count = 0;
    gs.word3 = group_word(3);
    if (triangle_family) {
        // A zero word selects formulation 2 for triangles, and word 3 turns on the mixed u/p form.
        gs.formulation = gs.word3 == 0 ? 2 : gs.word3;
        gs.up = gs.word3 == 3 ? 1 : 0;
    } else {
        // Quadrilateral words 3 and 4 both give formulation 3 with the mixed form on. The raw
        // word3 is kept because element_formulation still needs it: word 4 adds two bubble
        // functions, word 3 does not.
        gs.formulation = gs.word3 == 4 ? 3 : gs.word3;
        gs.up = (gs.word3 == 3 || gs.word3 == 4) ? 1 : 0;
    }
    std::int32_t geo = group_word(7);
    gs.creep = group_word(8);
    gs.word9 = group_word(9);
    const std::int32_t w4 = group_word(4);
    // The input numbering differs from the internal one: word 0 becomes 2 (plane stress), word 1
    // becomes 0 (axisymmetric), and any other value becomes 1 (plane strain).
    gs.plane_kind = w4 == 0 ? 2 : w4 == 1 ? 0 : 1;
    // 2.
    if (gs.up != 0) materials::UP_MSG(gs.plane_kind, gs.word9, 1);
    // 3.
    gw.MATL_CODE = 1;
    reset.TRESCA_SWITCH = 0;
    ELEM_SHAPE_TABLES.HARDENING_KIND = 0;
    if (!stress_pass() && loop.ITER_COUNT == 0) report_line(" ");
    // 4.
    gs.material_option = group_word(6);
    map_material_option(gs.material_option, geo, gs.plane_kind);
    const std::int32_t code = gw.MATL_CODE;
    // 5.
    if (gs.up != 0) materials::UP_MSG(code, gs.word9, 2);
    // 6.
    auto& lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    // Cleared first so that a large-strain frame chosen for an earlier group cannot carry over to
    // one whose word 9 is not 1.
    lsw = 0;
    if (gs.word9 == 1) {
        materials::LDISP_NOTE(code, geo, gs.word9, lsw);
        if (lsw == 1 && gs.creep == 1) materials::LSTRAIN_MSG(3);
        // Plane points have the large-strain frame of plasticity only; the
        // other codes run with the updated Lagrangian option the note chose.
        if (lsw != 1) lsw = 0;
    }
    // The mixed formulation takes von Mises plasticity only in the
    // large-strain frame (a Tresca surface or another frame leaves it out).
    if (gs.up != 0 && code == 3 && lsw != 1) materials::UP_MSG(code, 0, 2);
    gs.geometric = geo;
    // Published for the driver after map_material_option and the large-strain note have had their
    // say, so these hold the kinematics actually used and not the raw group word.
    reset.GROUP_LDISP_WORD = geo;
    reset.GROUP_CREEP_WORD = gs.creep;
    // 7.
    equations::GROUP_START(geo, gs.material_option, gs.plane_kind);
    // 8.
    if (triangle_family) {
        // Mixed triangles run with formulation 2 and three pressure points. A quadrilateral keeps
        // formulation 3 only for Mooney-Rivlin (code 4) outside plane stress; with code 1 and
        // word3 = 3, formulation drops to 2 while gs.up stays 1, so formulation alone does not
        // tell whether the element is mixed.
        if (gs.up != 0) gs.formulation = 2, ff.pressure_count = 3;
    } else if (gs.formulation == 3 && !(code == 4 && gs.plane_kind != 2)) {
        gs.formulation = 2;
    }
    ff.up_switch = gs.up;
    // 9. The element-state file of the mixed formulation.
    if ((gs.up != 0 || (!triangle_family && gs.formulation == 1)) && ff.str_unit == 0) {
        // The file is shared by the groups of the run: a nonzero str_unit means it is already open
        // and the block is skipped. An existing file is opened and not created anew, so its
        // contents are kept. If opening fails the unit stays 0, and the next group that needs the
        // file tries again.
        ff.str_record_length = driver::SETUP_STATE.stress_record_length;
        int unit = 0, status = 1;
        if (common::FILE_EXISTS(".STR") == 1) common::UNIT_OPEN(".STR", 'B', unit, status);
        else common::UNIT_CREATE(".STR", 'B', unit, status);
        if (status == 0) ff.str_unit = unit;
    }
    // 10. Strain-print flags.
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& print = MAT_POINT_PROPS.strain_print;
    // strain_output[0] is the overall strain switch that the heading reads, so the five component
    // flags start at index 1: print[0] comes from strain_output[1] and print[4] from
    // strain_output[5].
    for (int k = 0; k < 5; ++k) print[static_cast<std::size_t>(k)] = ac.strain_output[static_cast<std::size_t>(k + 1)];
    // Components that cannot occur in this group are switched off: thermal strain without a
    // temperature load, creep strain without a creep law unless the material is viscoelastic (code
    // 9), and plastic strain unless the code is 3, 6 or 12.
    if (print[1] == 1 && ac.temperature_load == 0) print[1] = 0;
    if (print[2] == 1 && gs.creep == 0 && code != 9) print[2] = 0;
    if (print[3] == 1 && code != 3 && code != 6 && code != 12) print[3] = 0;
    // 11.
    if (stress_pass()) equations::PHASE_CODE = 2;
    const std::int32_t phase = equations::PHASE_CODE.load();
    if (phase > 2) return;
    // 12. Progress messages.
    const int base = triangle_family ? 10067 : 10253;
    // The message number follows the plane kind, so a plane strain quadrilateral group shows 10253
    // + 1 = 10254. It is shown only when a stiffness is being formed, not on each force-only pass.
    if (equations::ELEM_LOOP.STIFF_KEEP == 0 && phase == 1) shell::MSG_SCREEN(base + (gs.plane_kind == 0 ? 0 : gs.plane_kind == 1 ? 1 : 2), {}, 1);
    if (phase == 2) shell::MSG_SCREEN(triangle_family ? 10073 : 10259, {}, 1);
}

// Element set-up shared by the phases: DOF map, coordinates, frame mode,
// layout and DOF count; returns the Gauss order.
std::int32_t element_setup(bool mass = false) {
    // Leaves ELEM_LM, ELEM_DOFS.coords and ELEM_LAYOUT_WORDS describing this element. The rest of
    // a phase reads them, so it must run before element_formulation and again for each element.
    auto& loop = equations::ELEM_LOOP;
    // The bubble of the mixed formulation takes part only between the
    // start and end of the element's own evaluation.
    SHAPE_FN_WORK.bubble_switch = 0;
    const std::int32_t n = triangle_family ? std::clamp(loop.node_count, 3, 6) : std::clamp(loop.node_count, 4, 8);
    GET_ELEM_DOFS(n, 3);
    // The frame mode: a node with a free z translation keeps three DOFs per node.
    const std::int32_t neq = equations::EQUATION_NUMBERS.NEQ;
    // All nodes start with three DOFs. A flag of 1 marks an equation number within 1..NEQ; zero,
    // negative or larger numbers count as not free. FRAME_MODE gets both arrays and the count, and
    // PLANE_DOF_KIND is read after that call to choose between two and three DOFs per node.
    std::vector<std::int32_t> codes(static_cast<std::size_t>(3 * n)), flags(static_cast<std::size_t>(3 * n));
    for (std::int32_t i = 0; i < 3 * n; ++i) {
        const std::int32_t e = ELEM_DOFS.ELEM_LM[static_cast<std::size_t>(i)];
        codes[static_cast<std::size_t>(i)] = e;
        flags[static_cast<std::size_t>(i)] = e >= 1 && e <= neq ? 1 : 0;
    }
    std::int32_t count = 3 * n;
    equations::FRAME_MODE(codes, flags, count);
    if (loop.PLANE_DOF_KIND == 0) {
        // Compact the map and the coordinates to x and y per node.
        for (std::int32_t i = 0; i < count; ++i) ELEM_DOFS.ELEM_LM[static_cast<std::size_t>(i)] = codes[static_cast<std::size_t>(i)];
        // Compacting in place works because the loop runs upward and the target index 2k never
        // passes the source index 3k. For k = 2, entries 6 and 7 move to 4 and 5, which earlier
        // nodes have already given up. Running the loop downward would overwrite coordinates not
        // yet moved.
        for (std::int32_t k = 0; k < n; ++k) {
            ELEM_DOFS.coords[static_cast<std::size_t>(2 * k)] = ELEM_DOFS.coords[static_cast<std::size_t>(3 * k)];
            ELEM_DOFS.coords[static_cast<std::size_t>(2 * k + 1)] = ELEM_DOFS.coords[static_cast<std::size_t>(3 * k + 1)];
        }
    } else {
        equations::FRAME_STEP(driver::STEP_STATE.global_step);
    }
    std::int32_t order = 2;
    if (triangle_family)
        equations::ELEM_LAYOUT(n == 6 ? 111 : 0, 0, 22, order, mass ? 1 : PLANE_GROUP_STATE.formulation);
    else
        equations::ELEM_LAYOUT(n == 8 ? 1111 : 0, 0, 8, order, PLANE_GROUP_STATE.formulation);
    auto& layout = equations::ELEM_LAYOUT_WORDS;
    // An 8-node element has 16 DOFs in the plane and 24 in a three-dimensional frame, while the
    // core still works with two per node. Arrays sized by this count therefore need room for three
    // per node.
    layout.ELEM_DOF_COUNT = (loop.PLANE_DOF_KIND == 0 ? 2 : 3) * layout.ELEM_NODE_COUNT;
    return order;
}

// The per-element formulation words: QM6, pressure and bubble counts.
void element_formulation() {
    // These words are set per element because one group may mix node counts. Only a 4-node
    // quadrilateral whose word3 is 0 or 1 uses QM6. A 3-node triangle in a mixed group switches
    // the pressure off for itself, and the next 6-node one gets it back from gs.up.
    auto& gs = PLANE_GROUP_STATE;
    auto& ff = FORMULATION_FLAGS;
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    if (triangle_family) {
        gs.qm6 = 0;
        ff.bubble_count = 0;
        ff.up_switch = nodes == 3 ? 0 : gs.up;
        return;
    }
    gs.qm6 = nodes == 4 && (gs.word3 == 0 || gs.word3 == 1) ? 1 : 0;
    // The count is left alone when the group is not mixed; up_switch, which group_change set from
    // gs.up, tells whether it applies.
    if (gs.up != 0) ff.pressure_count = nodes == 4 ? 1 : 3;
    ff.bubble_count = gs.word3 == 4 && gs.up != 0 ? 2 : 0;
}

std::span<const std::int32_t> element_map(std::int32_t d) {
    // A view of the shared map, not a copy, so it describes the current element only until the
    // next element_setup.
    return {ELEM_DOFS.ELEM_LM.data(), static_cast<std::size_t>(d)};
}

// Transforms and assembles the element after the core.
void assemble(std::span<std::int32_t> diag_addr, std::span<double> global, std::int32_t d) {
    auto& loop = equations::ELEM_LOOP;
    auto& nd = ELEM_NODE_DATA;
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    // TRANS_EMAT takes three coordinates per node, so the plane ones are spread out with z left at
    // zero: node 1's x and y move from entries 2 and 3 to entries 3 and 4.
    std::array<double, 3 * kMaxPlaneNodes> padded{};
    for (std::int32_t k = 0; k < nodes; ++k) {
        padded[static_cast<std::size_t>(3 * k)] = nd.coords[static_cast<std::size_t>(2 * k)];
        padded[static_cast<std::size_t>(3 * k + 1)] = nd.coords[static_cast<std::size_t>(2 * k + 1)];
    }
    std::array<double, 3 * kMaxPlaneNodes> forces{};
    // The core's internal forces have two components per node. With three DOFs per node
    // FRAME_NODES has to expand them to match the map; a plain copy would put y forces on the
    // wrong equations. In the plane case d equals 2 * nodes and the copy is exact.
    if (loop.PLANE_DOF_KIND != 0) {
        equations::FRAME_NODES(forces, std::span<double>(nd.fint.data(), static_cast<std::size_t>(2 * nodes)), 2);
    } else {
        std::copy_n(nd.fint.begin(), d, forces.begin());
    }
    const auto map = element_map(d);
    equations::TRANS_EMAT(global, ELEM_STIFF_WORK.K, forces, padded, map, d,
                          std::span<const std::int32_t>(loop.nodes.data(), loop.nodes.size()), nodes);
    // The transformation must come first, since stiffness and forces are added under the
    // transformed DOFs. A nonzero STIFF_KEEP leaves the global matrix as it is, and a stress pass
    // adds no forces.
    if (loop.STIFF_KEEP == 0) equations::ASM_KBLOCK(diag_addr, ELEM_STIFF_WORK.K, map, d);
    if (!stress_pass()) equations::ASM_FINT(global, map, loop.STIFF_KEEP, d, forces);
}

double material_density() {
    // The table number is the last four decimal digits of the set, whatever its sign: -20003 and 3
    // both read table 3.
    return materials::prop_entry(materials::SLOT_DENSITY, std::abs(CUR_GROUP.material_set) % 10000);
}

void stiffness_phase(std::span<std::int32_t> diag_addr, std::span<double> global) {
    // Serves both the pass that forms the matrix (STIFF_KEEP 0) and the one that only updates
    // forces. The layout is set up even for an element that is then skipped, because the lines
    // after the main block still need d.
    auto& loop = equations::ELEM_LOOP;
    auto& gs = PLANE_GROUP_STATE;
    const std::int32_t order = element_setup();
    const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    bool skip_element = false;
    if (loop.STIFF_KEEP == 0) {
        shell::SCREEN_MSG(1, 19, 65, loop.current);
    } else if (driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE != 0) {
        // When the matrix is kept and a partial update is requested, only elements for which
        // ELEM_TOUCHES_CNODE sets the lowest bit are evaluated; the others add nothing in this
        // pass.
        std::int32_t touches = 0;
        driver::ELEM_TOUCHES_CNODE(element_map(d), d, touches);
        if ((touches & 1) == 0) skip_element = true;
    }
    if (!skip_element) {
        element_formulation();
        std::int32_t skip = 0;
        MATSET_2D(d, skip, ELEM_GAUSS_WORK.MATL_CODE, gs.creep, gs.plane_kind);
        // A skip request from MATSET_2D is honoured only while the matrix is being formed. With
        // STIFF_KEEP above zero the element is evaluated regardless, so its internal forces are
        // still added.
        if (loop.STIFF_KEEP > 0 || (skip & 1) == 0) {
            // The packed upper triangle holds d(d + 1)/2 terms: 36 for d = 8 and 136 for d = 16.
            // Clearing it keeps the previous element's terms out of this one.
            if (loop.STIFF_KEEP == 0) std::fill_n(ELEM_STIFF_WORK.K.begin(), (d * d + d) / 2, 0.0);
            if (triangle_family) {
                TRIANG_STIFF(global, order, gs.plane_kind, report_unit(), gs.formulation, ELEM_GAUSS_WORK.MATL_CODE,
                             gs.geometric, gs.creep, gs.axes);
            } else {
                PLANE_ELEMENT(global, gs.plane_kind, order, report_unit(), gs.formulation, ELEM_GAUSS_WORK.MATL_CODE,
                              gs.geometric, gs.creep, FORMULATION_FLAGS.str_unit, gs.axes);
            }
            // Surface contact and bonded surfaces take the element's diagonal
            // stiffness at its contact edge.
            const auto& sc = contact::S2S_CONTROL;
            // Must stay ahead of assemble, which passes the same matrix through the nodal
            // transformations; the contact code is meant to see the element's own stiffness. It is
            // limited to elements with two DOFs per node.
            if ((sc.contact_present > 0 || sc.bonded_sets > 0) && loop.STIFF_KEEP == 0 && loop.PLANE_DOF_KIND == 0)
                contact::CONTACT_ELEM_RESULT(loop.current, d, ELEM_STIFF_WORK.K, 2);
            if (!cut_back()) {
                assemble(diag_addr, global, d);
                // The result scale of two-dimensional models (nodal results).
                if (triangle_family)
                    gs.result_scale = gs.plane_kind == 0 ? 6.28318f
                                      : gs.plane_kind == 1 ? (CUR_GROUP.R_count >= 1 ? CUR_GROUP.R[0] : 0.0f)
                                                           : 1.0f;
            }
        }
    }
    // Set even when the element was skipped, since the flag concerns the state file and not this
    // element's contribution.
    if (gs.up != 0 || (!triangle_family && gs.formulation == 1)) loop.STR_OPEN = 1;
    driver::STEP_RESET.elem_dofs = d;
    if (equations::EQUATION_CONTROL.EBE_PASS_ON == 1 && modeldb::ANALYSIS_CONTROL.dynamic_analysis != 0) {
        std::array<double, 2 * kMaxPlaneNodes> xy{};
        const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
        for (std::int32_t i = 0; i < 2 * nodes; ++i) xy[static_cast<std::size_t>(i)] = ELEM_NODE_DATA.coords[static_cast<std::size_t>(i)];
        // The mass routines take the thickness by reference, and PLANE2D_AUX overwrites it with 1
        // for plane strain. Passing a copy keeps PLANE_ELEM_WORK.thickness unchanged.
        double t = PLANE_ELEM_WORK.thickness;
        float m = 0;
        std::array<float, 3> c{};
        auto& mass = equations::ELEM_BUFFERS.ELEM_MASS;
        // The buffer grows when needed and is not shrunk here, so entries beyond d may belong to a
        // larger element handled before. Readers must go by the DOF count and not by the size.
        if (mass.size() < static_cast<std::size_t>(d)) mass.resize(static_cast<std::size_t>(d));
        const std::span<const double> coords(xy.data(), static_cast<std::size_t>(2 * nodes));
        if (triangle_family)
            TRIANG_LUMPED_MASS(coords, t, material_density(), m, c, gs.plane_kind, mass, nodes == 3 ? 1 : 3,
                               report_unit(), d);
        else
            PLANE2D_AUX(coords, t, material_density(), m, c, gs.plane_kind, mass, order, d);
    }
}

void stress_phase() {
    auto& loop = equations::ELEM_LOOP;
    auto& gs = PLANE_GROUP_STATE;
    auto& gw = ELEM_GAUSS_WORK;
    std::int32_t order = element_setup();
    shell::SCREEN_MSG(1, 19, 65, loop.current);
    // The output kind of the element.
    const std::int32_t pass = driver::STEP_STATE.STRESS_PASS_KIND;
    // The kind starts as the pass kind and may be lowered per element; a result below 1 ends the
    // element before any evaluation.
    std::int32_t kind = pass;
    if (pass == 2) {
        driver::STN_OUTPUT_KIND(kind);
    } else if (equations::RANGE_LIST.RANGE_COUNT > 0) {
        if (pass == 4) {
            driver::STN_OUTPUT_KIND(kind);
        } else {
            // An element outside the requested ranges drops one level. In pass 1 the kind falls
            // from 1 to 0 and the element is left out, except in a nonlinear run, where it becomes
            // 4 and the element is still evaluated. In pass 3 it falls to 2 and STN_OUTPUT_KIND
            // then has the last word.
            if (!equations::IN_RANGES(loop.current)) {
                kind -= 1;
                if (kind == 0 && driver::STEP_STATE.NONLINEAR > 0) kind = 4;
            }
            if (pass > 1) driver::STN_OUTPUT_KIND(kind);
        }
    } else if (pass > 1) {
        driver::STN_OUTPUT_KIND(kind);
    }
    if (kind < 1) return;
    element_formulation();
    const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    std::int32_t skip = 0;
    MATSET_2D(d, skip, gw.MATL_CODE, gs.creep, gs.plane_kind);
    // The stress-axes option counts only for a group with its own coordinate system; otherwise it
    // is forced to 0 whatever the input says.
    gs.axes = CUR_GROUP.csys != 0 ? group_word(5) : 0;
    // The group's heading.
    const auto& print_group = driver::SETUP_STATE.print_group;
    const std::int32_t g = CUR_GROUP.group;
    // An empty list means that all groups are printed. Otherwise it is indexed from zero, so group
    // 3 looks at entry 2, and a group beyond the end of the list is not printed.
    const bool printed_group = print_group.empty() || (g >= 1 && static_cast<std::size_t>(g) <= print_group.size() &&
                                                       print_group[static_cast<std::size_t>(g - 1)] != 0);
    // STRESS_HEADER_GROUP is kept apart from HEADER_GROUP because the heading belongs before the
    // first element that gets this far, which need not be the first of the group. Using one word
    // for both would lose the heading when the leading elements are out of range.
    if (printed_group && g != loop.STRESS_HEADER_GROUP && (pass == 1 || pass == 3)) {
        loop.STRESS_HEADER_GROUP = g;
        group_heading();
    }
    // Output mode.
    const std::int32_t code = gw.MATL_CODE;
    // Creep, the large-strain frame and codes 3, 6, 9, 11 and 12 count as nonlinear here and get a
    // nonzero recovery mode, set before the core runs.
    const bool nonlinear_material = driver::HIST_BUFFER.LARGE_STRAIN_WORD != 0 || gs.creep != 0 || code == 3 ||
                                    code == 6 || code == 9 || code == 11 || code == 12;
    if (triangle_family) {
        // order is the triangle's point count (1, 3 or 6).
        gw.RECOVERY_MODE = nonlinear_material ? (order < 4 ? 2 : 1) : 0;
        // The load vector is passed empty because a stress pass assembles no forces. For nonlinear
        // triangles the mode above is 2 with 1 or 3 points and 1 with 6.
        TRIANG_STIFF({}, order, gs.plane_kind, report_unit(), gs.formulation, code, gs.geometric, gs.creep, gs.axes);
        if (!cut_back()) TRIANG_STRESS_OUT(gs.plane_kind, order, kind, code, gs.creep, gs.geometric, gs.axes);
        if (gs.up != 0) loop.STR_OPEN = 1;
        return;
    }
    // An elastic element keeps the rule of its stiffness: its nodal stresses
    // come from all its points (an 8-node element's 3 x 3 points carry its
    // quadratic field to the nodes).
    if (nonlinear_material || code > 100) {
        // Order 2 gives mode 2 and the other orders mode 1. User models take this branch for
        // quadrilaterals even without creep, whereas triangles with a user code are judged by
        // nonlinear_material alone.
        gw.RECOVERY_MODE = order == 2 ? 2 : 1;
    } else {
        gw.RECOVERY_MODE = 0;
    }
    PLANE_ELEMENT({}, gs.plane_kind, order, report_unit(), gs.formulation, code, gs.geometric, gs.creep,
                  FORMULATION_FLAGS.str_unit, gs.axes);
    if (!cut_back()) PLANE2D_STRESS_OUT(gs.plane_kind, order, kind, code, gs.creep, gs.geometric, gs.axes);
    if (gs.formulation == 1 || gs.up != 0) loop.STR_OPEN = 1;
}

void mass_phase(std::span<double> global) {
    auto& gs = PLANE_GROUP_STATE;
    const std::int32_t order = element_setup(true);
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT, d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    materials::BEAM_SECTION();
    // Plane stress takes its thickness from the first real constant, and 1 if the group has none.
    // The value is unused for axisymmetric elements, where the radius takes its place.
    double thickness = gs.plane_kind == 2 && CUR_GROUP.R_count >= 1 ? CUR_GROUP.R[0] : 1.0;
    std::array<double, 2 * kMaxPlaneNodes> xy{};
    // Coordinates come from ELEM_DOFS as element_setup left them, because no element core runs in
    // this phase. They hold two values per node in the plane case; in a three-dimensional frame
    // there are three, and FRAME_PTS reduces them to in-plane points.
    if (equations::ELEM_LOOP.PLANE_DOF_KIND == 0) {
        for (std::int32_t i = 0; i < 2 * nodes; ++i) xy[static_cast<std::size_t>(i)] = ELEM_DOFS.coords[static_cast<std::size_t>(i)];
    } else {
        std::array<double, 3 * kMaxPlaneNodes> spatial{};
        for (std::int32_t i = 0; i < 3 * nodes; ++i) spatial[static_cast<std::size_t>(i)] = ELEM_DOFS.coords[static_cast<std::size_t>(i)];
        equations::FRAME_PTS(std::span<const double>(spatial.data(), static_cast<std::size_t>(3 * nodes)), xy);
    }
    float m = 0;
    std::array<float, 3> c{};
    std::array<double, 3 * kMaxPlaneNodes> dof_mass{};
    const std::span<const double> coords(xy.data(), static_cast<std::size_t>(2 * nodes));
    if (triangle_family)
        TRIANG_LUMPED_MASS(coords, thickness, material_density(), m, c, gs.plane_kind, dof_mass, order, report_unit(), d);
    else
        PLANE2D_AUX(coords, thickness, material_density(), m, c, gs.plane_kind, dof_mass, order, d);
    auto& mp = GROUP_DOF_INFO.mass;  // total, sum m xc, sum m yc, ..., [6] sum m (xc^2 + yc^2)
    // Sums over the elements, to be divided by the total mass later if a centre is wanted. An
    // element of mass 2 centred at (3, 4) adds 2, 6, 8 and, in entry 6, 2 * (9 + 16) = 50. Its own
    // rotary inertia is not part of entry 6.
    mp[0] += m;
    mp[1] += m * c[0];
    mp[2] += m * c[1];
    mp[6] += m * (c[0] * c[0] + c[1] * c[1]);
    GROUP_DOF_INFO.centroid = c;
    equations::ASM_ADD(global, element_map(d), dof_mass, d);
    if (gs.up != 0 || (!triangle_family && gs.formulation == 1)) equations::ELEM_LOOP.STR_OPEN = 1;
}

// The J-integral pass of a path element: its points are evaluated as in a
// stress pass (the converged state, no history written, no stiffness) and
// handed to the J-integral through the point hook of the element cores.
void jintegral_phase(std::span<double> global) {
    auto& loop = equations::ELEM_LOOP;
    auto& gs = PLANE_GROUP_STATE;
    shell::MSG_SCREEN(10260, {}, 1);
    // Restores the pass kind when the function is left, whichever way that happens. It must be
    // constructed before element_setup and the core, which would otherwise run as an ordinary
    // stiffness pass.
    struct PassKind {
        std::int32_t saved = driver::STEP_STATE.STRESS_PASS_KIND;
        PassKind() { driver::STEP_STATE.STRESS_PASS_KIND = 4; }
        ~PassKind() { driver::STEP_STATE.STRESS_PASS_KIND = saved; }
    } pass_kind;
    const std::int32_t order = element_setup();
    shell::SCREEN_MSG(1, 19, 65, loop.current);
    element_formulation();
    const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    std::int32_t skip = 0;
    MATSET_2D(d, skip, ELEM_GAUSS_WORK.MATL_CODE, gs.creep, gs.plane_kind);
    const std::span<const std::int32_t> nodes(loop.nodes.data(), static_cast<std::size_t>(std::clamp(loop.node_count, 0, 27)));
    // The element is registered with the path before the core runs, since the points it evaluates
    // are meant for this element; JPATH_COLLECT may follow only after the core has gone through
    // them, and not when the step was cut.
    connectors::JPATH_ELEM_CHECK(nodes, PLANE_ELEM_WORK.EX, PLANE_ELEM_WORK.NUXY, loop.current,
                                 connectors::JSTATE.handled, gs.plane_kind, ELEM_GAUSS_WORK.MATL_CODE);
    if (triangle_family)
        TRIANG_STIFF(global, order, gs.plane_kind, report_unit(), gs.formulation, ELEM_GAUSS_WORK.MATL_CODE, gs.geometric,
                     gs.creep, gs.axes);
    else
        PLANE_ELEMENT(global, gs.plane_kind, order, report_unit(), gs.formulation, ELEM_GAUSS_WORK.MATL_CODE,
                      gs.geometric, gs.creep, FORMULATION_FLAGS.str_unit, gs.axes);
    if (!cut_back()) connectors::JPATH_COLLECT();
    if (gs.up != 0 || (!triangle_family && gs.formulation == 1)) loop.STR_OPEN = 1;
}

} // namespace

void PLANE2D_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force) {
    // Set before anything else because group_change and the phase routines branch on it. Material
    // set 0 means no table, so the temperature lookup is skipped and the curve is 0.
    triangle_family = false;
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    PLANE_GROUP_STATE.temp_curve = set == 0 ? 0 : materials::temperature_code(set);
    driver::STEP_RESET.material_temp_word = PLANE_GROUP_STATE.temp_curve;
    if (CUR_GROUP.group != equations::ELEM_LOOP.HEADER_GROUP) group_change();
    // Read only after group_change, which may have switched the phase to 2 for a stress pass. A
    // copy taken earlier would send the group's first element to the wrong routine.
    const std::int32_t phase = equations::PHASE_CODE.load();
    // Phase 1 always forms stiffness here; the J-integral is considered only for phases other than
    // 1, 2 and 3, which otherwise fall back to the stiffness routine.
    if (phase == 1) stiffness_phase(diag_addr, force);
    else if (phase == 2) stress_phase();
    else if (phase == 3) mass_phase(force);
    else if (connectors::JSTATE.mode != 0) jintegral_phase(force);
    else stiffness_phase(diag_addr, force);
}

void TRIANG_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force) {
    triangle_family = true;
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    PLANE_GROUP_STATE.temp_curve = set == 0 ? 0 : materials::temperature_code(set);
    driver::STEP_RESET.material_temp_word = PLANE_GROUP_STATE.temp_curve;
    if (CUR_GROUP.group != equations::ELEM_LOOP.HEADER_GROUP) group_change();
    const std::int32_t phase = equations::PHASE_CODE.load();
    // Phase 1 has no branch of its own for triangles: it reaches the stiffness routine through the
    // last line, provided JSTATE.mode is zero.
    if (phase == 2) stress_phase();
    else if (phase == 3) mass_phase(force);
    else if (connectors::JSTATE.mode != 0) jintegral_phase(force);
    else stiffness_phase(diag_addr, force);
}

void PLANE2D_AUX(std::span<const double> coords, double& thickness, double density, float& mass,
                 std::array<float, 3>& centroid, std::int32_t kind, std::span<double> dof_mass, std::int32_t order,
                 std::int32_t dofs) {
    // The node count follows from the length of coords, so callers must pass a span cut to 2 *
    // nodes. The lower bound of 1 keeps the divisions below defined for an empty span.
    const std::int32_t n = std::max<std::int32_t>(static_cast<std::int32_t>(coords.size() / 2), 1);
    float xc = 0, yc = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        xc += static_cast<float>(coords[static_cast<std::size_t>(2 * k)]);
        yc += static_cast<float>(coords[static_cast<std::size_t>(2 * k + 1)]);
    }
    // This is the plain average of the nodes, midside nodes included, and not the area centroid;
    // the two differ for distorted elements.
    centroid = {xc / static_cast<float>(n), yc / static_cast<float>(n), 0.0f};
    std::fill_n(dof_mass.begin(), std::min<std::size_t>(dof_mass.size(), static_cast<std::size_t>(std::max(dofs, 0))), 0.0);
    // Also changes the caller's variable, since the thickness is a reference: plane strain is
    // taken per unit depth.
    if (kind == 1) thickness = 1.0;
    order = std::clamp(order, 1, 4);
    const auto& g = solid_gauss_tables();
    const auto& P = g.points[static_cast<std::size_t>(order - 1)];
    const auto& W = g.weights[static_cast<std::size_t>(order - 1)];
    double m = 0;
    std::array<double, 64> B{};
    for (std::int32_t i = 0; i < order; ++i)
        for (std::int32_t j = 0; j < order; ++j) {
            double det = 0, r = 0;
            JACOBIAN_2D_CHECK(coords, B, det, P[static_cast<std::size_t>(i)], P[static_cast<std::size_t>(j)], r,
                              kind == 0 ? 0 : 1, report_unit(), 1);
            // Axisymmetric mass is weighted with the radius and has no factor of 2 pi, so it is
            // the mass per radian. The absolute determinant makes the sum independent of whether
            // the nodes run clockwise or not.
            const double f = kind == 0 ? density * r : density * thickness;
            m += W[static_cast<std::size_t>(i)] * W[static_cast<std::size_t>(j)] * std::abs(det) * f;
        }
    // Each DOF receives the full nodal share, so the total appears once per direction. A 2 x 1
    // rectangle with density 3 and thickness 0.5 has det 0.5 at four points of weight 1, so m = 4
    // * 0.5 * 1.5 = 3, and with four nodes each DOF gets 0.75.
    for (std::int32_t i = 0; i < std::min<std::int32_t>(dofs, static_cast<std::int32_t>(dof_mass.size())); ++i)
        dof_mass[static_cast<std::size_t>(i)] = m / n;
    mass = static_cast<float>(m);
}

} // namespace solver::elements
