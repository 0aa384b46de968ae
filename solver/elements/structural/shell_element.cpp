// The element routine of the shell family (three-, four- and six-node thin,
// thick and composite shells): the group set-up at a group change, then per
// element the stiffness and internal forces (phase 1), the stresses and
// printout (phase 2) or the lumped mass (phase 3).
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/contact_assembly.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/step_update.h"
#include "solver/driver/stress_file.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/shell_element.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/materials/input_notes.h"
#include "solver/materials/property_tables.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

namespace {

using driver::report_line;

// Every option word below is read for the group in CUR_GROUP, so CUR_GROUP must already be the new
// group when the set-up runs.
std::int32_t group_word(int w) { return modeldb::GROUP_TABLE.word(CUR_GROUP.group, w); }
bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
// The notes of the first stiffness pass of a run, before its first iteration.
bool first_pass_note() {
    // All three conditions are needed because the group set-up is repeated at each group change of
    // later passes, where the notes would otherwise appear again.
    return driver::STEP_STATE.RUN_STEP == 1 && equations::ELEM_LOOP.ITER_COUNT == 0 &&
           driver::STEP_STATE.STRESS_PASS_KIND == 0;
}

void warning(const char* first, const char* second) {
    report_line("");
    report_line(std::string("     ") + first);
    report_line(std::string("     ") + second);
}

// Runs once when the element loop enters another group. It turns the group's option words into
// SHELL_GROUP and the related shared records, which the phase routines then read without decoding
// the words again.
void group_change(std::int32_t node_kind, std::int32_t composite, std::int32_t thin) {
    // The elements of the group before are assembled before this one's
    // set-up.
    equations::STIFFNESS_QUEUE_FLUSH();
    auto& g = SHELL_GROUP;
    auto& ls = LAYER_STATE;
    auto& reset = driver::STEP_RESET;
    auto& loop = equations::ELEM_LOOP;
    // Marks the group as set up, so the following elements of the same group skip this routine.
    loop.HEADER_GROUP = CUR_GROUP.group;
    // 1.
    g.nonlinear = std::min(group_word(7), 1);
    // Cleared here because SHELL_MATSET receives it by reference for each element, and a value
    // from the group before must not carry over.
    g.creep_law = 0;
    reset.TRESCA_SWITCH = 0;
    g.node_kind = node_kind;
    g.composite = composite;
    // Six DOFs per node: kind 1 gives 18 DOFs and 3 nodes, kind 2 gives 24 and 4, and any other
    // kind is taken as the six-node shell with 36. For a four-node shell dof_layout becomes 12.
    g.dof_count = node_kind == 1 ? 18 : node_kind == 2 ? 24 : 36;
    g.dof_layout = g.dof_count / 2;
    g.node_count = g.dof_count / 6;
    ls.thin = thin;
    SHELL_THICKNESS_RULE(0);
    // 2. The four-node formulation option.
    std::int32_t form = group_word(2);
    // Options 2 and 3 fall back to formulation 1 in every pass; only the note is limited to the
    // first one.
    if (form == 2 || form == 3) {
        if (first_pass_note()) {
            if (form == 2) {
                shell::MSG_SCREEN(10291, {}, 1);
                warning("Warning: QUAD element is not available in NOLVA; QUAD4 is", "         used instead.");
            } else {
                shell::MSG_SCREEN(10297, {}, 1);
                shell::MSG_SCREEN(10608, {}, 1);
                warning("Warning: QM6 is not available for Nonlinear SHELL Elements.",
                        "         QUAD4 Formulation is used instead.");
            }
        }
        form = 1;
    }
    g.SHELL_FORM_OPTION = form;
    // 3. Membrane and transverse-shear options.
    ls.transverse_shear = thin == 1 ? 0 : 1;
    // Word 3 has two meanings: for a composite shell it is the layer count, stored further down,
    // and for the other shells it selects the membrane and shear treatment.
    const std::int32_t w3 = group_word(3);
    if (composite == 1) {
        g.SHELL_MEMBRANE_OPTION = 0;
        g.SHELL_NODAL_OUTPUT = 0;
    } else {
        if (w3 == 2) {
            if (first_pass_note()) shell::MSG_SCREEN(10292, {}, 1);
            g.SHELL_MEMBRANE_OPTION = 0;
        } else if (w3 == 3) {
            // This choice overrides the thin-shell default set above: a thin shell with word 3
            // equal to 3 still gets transverse shear.
            ls.transverse_shear = 1;
            g.SHELL_MEMBRANE_OPTION = 0;
        } else {
            g.SHELL_MEMBRANE_OPTION = w3;
        }
        g.SHELL_NODAL_OUTPUT = group_word(4);
    }
    // 4. Material option to material code.
    const std::int32_t option = group_word(6);
    g.material_option = option;
    // Options without a case keep code 1 at this point. Those the shell kind does not accept are
    // caught in steps 7 and 8, after the composite option 7 has had its chance to become code 8.
    std::int32_t code = 1;
    // Only option 2 sets this flag. Without the reset, a plastic group after a kinematic one would
    // inherit its hardening.
    ELEM_SHAPE_TABLES.HARDENING_KIND = 0;
    switch (option) {
    case 0: code = 1; break;
    case 1: code = 3; break;
    case 2: code = 3; ELEM_SHAPE_TABLES.HARDENING_KIND = 1; break;
    case 3: code = 4; break;
    case 4: code = 5; break;
    case 6: code = 7; break;
    case 8: code = 9; break;
    case 10: code = 11; break;
    case 14:
        code = 13;
        // Written back into the group table itself, so the read of word 9 in step 6 sees 2
        // whatever the input held.
        modeldb::GROUP_TABLE.word_ref(CUR_GROUP.group, 9) = 2;
        break;
    default:
        // Options above 100 are user models and keep their number as the code: option 104 stays
        // 104 and is printed in the header as model 4.
        if (option > 100) code = option;
        break;
    }
    // The strain measure of a user material: engineering strains, but the
    // Green-Lagrange measure on the current configuration for the
    // incompressible membrane model 104.
    g.output_opts = code == 104 ? 0 : 1;
    // 5. The wrinkling membrane needs the membrane option.
    if (code == 11 && g.SHELL_MEMBRANE_OPTION != 1) {
        shell::MSG_BOX(10298, {}, 2);
        driver::RUN_END();
    }
    // 6. Large-strain formulation.
    auto& lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    // Cleared first so that a group with word 9 equal to zero does not keep the large-strain word
    // of the group before it.
    lsw = 0;
    const std::int32_t w9 = group_word(9);
    if (w9 != 0) {
        // LDISP_NOTE gets this local copy, so g.nonlinear keeps the value taken from word 7
        // whatever happens to the argument.
        std::int32_t geo = g.nonlinear;
        materials::LDISP_NOTE(code, geo, w9, lsw);
        if (lsw > 2) lsw = 0;
    }
    // 7./8. Material options the shell kind refuses.
    if (composite == 0) {
        if (option == 5 || option == 7 || option == 9 || option == 11 || option == 12 || option == 13 ||
            (option >= 15 && option <= 100)) {
            materials::ELEM_NOTES(option, 4, 0, 0);
            driver::RUN_END();
        }
        g.layer_count = 0;
        g.sandwich = 0;
    } else {
        g.layer_count = w3;
        const std::int32_t w5 = group_word(5);
        // A negative word counts as 1, while zero leaves the stored print setting as it is.
        if (w5 != 0) g.SHELL_LAYER_PRINT = std::max(w5, 1);
        // A composite shell accepts only option 0, which keeps code 1, and option 7, which becomes
        // code 8.
        if (option == 7) {
            code = 8;
        } else if (option != 0) {
            materials::ELEM_NOTES(option, 4, 1, 0);
            driver::RUN_END();
        }
        // The sandwich word counts only with exactly three layers; with any other layer count the
        // flag is 0.
        g.sandwich = g.layer_count == 3 ? group_word(8) : 0;
    }
    // Stored only after all the option checks. The copy in SHELL_GROUP is passed to SHELL_MATSET
    // by reference and may turn from 1 into 2 for an orthotropic set.
    g.MATL_CODE = code;
    ELEM_GAUSS_WORK.MATL_CODE = code;
    // 9. Output axes.
    g.SHELL_OUTPUT_AXES = composite == 1 ? group_word(4) : group_word(5);
    // 10. Strain-print flags and the group start.
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& print = MAT_POINT_PROPS.strain_print;
    // The analysis flags are shifted by one: strain_output[1] to [5] land in print[0] to [4].
    // Entry 0 is not copied; the group header reads it to choose its title.
    for (int k = 0; k < 5; ++k) print[static_cast<std::size_t>(k)] = ac.strain_output[static_cast<std::size_t>(k + 1)];
    // A strain part is switched off when the group cannot produce it: print[1] needs a temperature
    // load, print[2] needs code 9, and print[3] needs code 3 or 13.
    if (print[1] == 1 && ac.temperature_load == 0) print[1] = 0;
    if (print[2] == 1 && code != 9) print[2] = 0;
    if (print[3] == 1 && code != 3 && code != 13) print[3] = 0;
    reset.GROUP_LDISP_WORD = g.nonlinear;
    equations::GROUP_START(g.nonlinear, code, 5);
    // 11. The linear-element flag.
    const bool dependent = driver::STEP_RESET.material_temp_word > 0;
    // The value is 0 only when nothing makes the response nonlinear or temperature dependent,
    // otherwise -1. Code 2 with no other condition gives 0, and code 3 gives -1 on its own. The
    // material temperature word is that of the element that triggered the group change.
    g.linear_element = (code > 2 || g.nonlinear != 0 || ac.temperature_load != 0 || dependent) ? -1 : 0;
    // 12. Progress line of the group's kind.
    if (stress_pass()) {
        // SHELL_ELEM loads the phase after this routine returns, so the element that caused the
        // group change already goes to the stress phase.
        equations::PHASE_CODE = 2;
    } else if (equations::PHASE_CODE.load() == 1 && loop.STIFF_KEEP == 0) {
        const int kind = thin == 1 ? 1 : composite == 1 ? 2 : 0;
        // The messages lie in threes by node kind, in the order thick, thin, composite. A
        // four-node composite shell has node_kind 2 and kind 2, giving 10299 + 3 + 2 = 10304.
        shell::MSG_SCREEN(10299 + 3 * (node_kind - 1) + kind, {}, 1);
    }
}

// The lines of the group's stress header.
void group_header(std::int32_t node_kind, std::int32_t composite, std::int32_t thin) {
    const auto& g = SHELL_GROUP;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const std::int32_t code = g.MATL_CODE;
    const bool creep = g.creep_law != 0;
    const auto five = [](const std::string& t) { report_line("     " + t); };
    report_line("");
    report_line("");
    report_line("");
    report_line(std::string(ac.strain_output[0] != 0 ? " Stress and Strain Calculation for Element Group No. "
                                                     : " Stress Calculation for Element Group No. ") +
                common::fmt_i(CUR_GROUP.group, 5) + " , Step No. " + common::fmt_i(driver::STEP_STATE.global_step, 5));
    report_line("");
    // Codes 1 and 2 are the linear elastic ones, so a group is called linear only with such a
    // code, no geometric nonlinearity and no creep.
    if (g.nonlinear == 0 && code < 3 && !creep) {
        five("Element Group  ..... = Linear");
        five("Type of Nonlinearity = None");
    } else {
        five("Element Group  ..... = Nonlinear");
        if (g.nonlinear != 0 && (code > 2 || creep)) five("Type of Nonlinearity = Geometric and Material");
        else if (g.nonlinear != 0) five("Type of Nonlinearity = Geometric");
        else five("Type of Nonlinearity = Material");
    }
    const std::string mm = "Material Model ..... = ";
    const bool kinematic = ELEM_SHAPE_TABLES.HARDENING_KIND == 1;
    std::string line;
    switch (code) {
    case 1:
        line = composite == 1 ? mm + "Linear Elastic Orthotropic"
                              : mm + (creep ? "Elastic & Creep, Isotropic" : "Linear Elastic Isotropic");
        break;
    case 2: line = mm + "Linear Elastic Orthotropic"; break;
    case 3:
        if (kinematic) line = mm + (creep ? "Elastoplastic-Kinematic Hardening (von Mises) & Creep" : "Elastoplastic-Kinematic Hardening (von Mises)");
        else line = mm + (creep ? "Elastoplastic-Isotropic Hardening (von Mises) & Creep " : "Elastoplastic-Isotropic Hardening (von Mises)");
        break;
    case 4: line = mm + "Mooney_Rivlin hyperelastic"; break;
    case 5: line = mm + (creep ? "Nonlinear Elastic & Creep" : "Nonlinear Elastic"); break;
    case 7: line = mm + (creep ? "Ogden hyperelastic & Creep" : "Ogden hyperelastic"); break;
    case 8: line = mm + (creep ? "Tsai-Wu failure cri.& Creep" : "Tsai-Wu failure criterion"); break;
    case 9: line = mm + "Viscoelastic (Generalized Maxwell Model)"; break;
    case 11: line = mm + "Wrinkling Membrane"; break;
    case 13: line = mm + (creep ? "Nitinol & Creep" : "Nitinol"); break;
    default:
        // User models are printed by their number above 100. Any other code without a case leaves
        // the line empty, and no material line is printed.
        if (code > 100) line = "User Defined Model   =" + common::fmt_i(code - 100, 5);
        break;
    }
    if (!line.empty()) five(line);
    // Rows follow node_kind from 1, columns the same thick, thin, composite order as the progress
    // messages; thin takes precedence over composite.
    static const char* const kTitles[3][3] = {
        {"Three Node Thick Shell", "Three Node Thin Shell", "Three Node Composite Shell"},
        {"Four Node Thick Shell", "Four Node Thin Shell", "Four Node Composite Shell"},
        {"Six Node Thick Shell", "Six Node Thin Shell", "Six Node Composite Shell"}};
    const int kind = thin == 1 ? 1 : composite == 1 ? 2 : 0;
    five(std::string("Element Type  ...... = ") + kTitles[node_kind - 1][kind]);
}

// The reason word counts only under automatic stepping; with fixed steps this is false whatever
// the word holds.
bool abandoned(std::int32_t limit) {
    return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason >= limit;
}

// A view of the shared ELEM_LM storage, not a copy. It describes the current element only, so
// anything that outlives the element must copy it.
std::span<const std::int32_t> dof_map(std::int32_t d) {
    return {ELEM_DOFS.ELEM_LM.data(), static_cast<std::size_t>(d)};
}

// The transform to nodal axes and the assembly of a shell's matrix (a
// freshly formed one only) and internal forces.
void assemble_shell(std::span<std::int32_t> diag_addr, std::span<double> global, std::int32_t element,
                    std::span<double> K, std::span<double> f, std::span<const std::int32_t> map, std::int32_t d,
                    std::span<const std::int32_t> nodes, std::int32_t node_count) {
    const auto& loop = equations::ELEM_LOOP;
    // The transform has to come before both assembly calls, since the equations are written in
    // nodal axes. It works on the caller's K and f.
    equations::TRANS_EMAT(global, K, f, {}, map, d, nodes, node_count);
    if (loop.STIFF_KEEP == 0) {
        equations::ASM_KBLOCK(diag_addr, K, map, d);
        // Bonded surfaces and surface contact take the diagonal stiffness of
        // the shell at its contact face (six DOFs per node).
        const auto& s2s = contact::S2S_CONTROL;
        if (s2s.contact_present > 0 || s2s.bonded_sets > 0) contact::CONTACT_ELEM_RESULT(element, d, K, 6);
    }
    // A kept stiffness skips the matrix above but still gets its internal forces here; a stress
    // pass adds none.
    if (!stress_pass()) equations::ASM_FINT(global, map, loop.STIFF_KEEP, d, f);
}

// The queue calls this later, when CUR_GROUP and SHELL_ELEMENT may belong to another element, so
// the element data come from the entry. STIFF_KEEP and the stress pass are still read at the time
// of the call, so the queue must be flushed before either changes.
void finish_queued_shell(equations::QueuedStiffness& e, std::span<std::int32_t> diag_addr, std::span<double> global) {
    assemble_shell(diag_addr, global, e.element, e.K, e.forces, e.lm, e.dofs, e.nodes, e.node_count);
}

// Elements with a negative material set add no mass. In this phase the global vector handed to
// SHELL_ELEM as the force collects the lumped masses, one value per DOF.
void mass_phase(std::span<double> global) {
    auto& g = SHELL_GROUP;
    if (CUR_GROUP.material_set < 0) return;
    GET_ELEM_DOFS(g.node_count, 6);
    std::int32_t hook = 0;
    equations::ZERO_ARG(hook);
    std::int32_t out = 0;
    SHELL_MATSET(g.dof_count, out, g.MATL_CODE, g.creep_law, g.composite, g.linear_element, g.nonlinear);
    if (abandoned(9)) return;
    SHELL_MASS(g.node_kind, g.SHELL_FORM_OPTION, g.composite);
    equations::ASM_ADD(global, dof_map(g.dof_count), SHELL_ELEMENT.mass, g.dof_count);
}

void stiffness_phase(std::span<std::int32_t> diag_addr, std::span<double> global) {
    auto& g = SHELL_GROUP;
    auto& loop = equations::ELEM_LOOP;
    auto& e = SHELL_ELEMENT;
    const std::int32_t d = g.dof_count;
    GET_ELEM_DOFS(g.node_count, 6);
    std::int32_t hook = 0;
    equations::ZERO_ARG(hook);
    if (loop.STIFF_KEEP == 0) {
        shell::SCREEN_MSG(3, 17, 65, loop.current);
    } else if (driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE != 0) {
        // With a kept stiffness and an update code set, only elements for which bit 0 comes back
        // set go on; the others leave before any set-up work.
        std::int32_t touches = 0;
        driver::ELEM_TOUCHES_CNODE(dof_map(d), d, touches);
        if ((touches & 1) == 0) return;
    }
    std::int32_t out = 0;
    SHELL_MATSET(d, out, g.MATL_CODE, g.creep_law, g.composite, g.linear_element, g.nonlinear);
    if (abandoned(9)) return;
    // Bit 0 means the element's equations lie outside the present block. SHELL_MATSET has then set
    // up nothing else, so going on would use the data of an earlier element.
    if ((out & 1) != 0) return;
    std::int32_t subtri = 0;
    auto* const queued = equations::STIFFNESS_QUEUE_OPEN();
    {
        // The braces matter: recording ends with this object, so it must cover the SHELL_STIFF
        // call and nothing after it. With a null entry the facets go straight into
        // SHELL_ELEMENT.K.
        const ShellStiffnessRecord record(queued);
        SHELL_STIFF(global, g.node_kind, g.SHELL_FORM_OPTION, g.MATL_CODE, g.nonlinear, d, g.creep_law, g.temp_word,
                    g.composite, subtri, g.SHELL_NODAL_OUTPUT, g.SHELL_OUTPUT_AXES);
    }
    // This exit comes before the commit, so an abandoned step neither commits its entry nor
    // assembles the element.
    if (abandoned(9)) return;
    // The packed upper triangle holds d(d+1)/2 terms: 171 for 18 DOFs, 300 for 24 and 666 for 36.
    const std::span<double> K(e.K.data(), static_cast<std::size_t>(d * (d + 1) / 2));
    const std::span<double> f(e.f.data(), static_cast<std::size_t>(d));
    const std::span<const std::int32_t> nodes(loop.nodes.data(), loop.nodes.size());
    if (queued != nullptr) {
        // Everything is copied because SHELL_ELEMENT, ELEM_LM and the node list are reused by the
        // next element. The recorded facet stiffness is added to the entry's K later, on top of
        // what is copied here.
        auto& q = *queued;
        q.element = loop.current;
        q.dofs = d;
        q.node_count = g.node_count;
        q.lm.assign(dof_map(d).begin(), dof_map(d).end());
        q.nodes.assign(nodes.begin(), nodes.end());
        q.K.assign(K.begin(), K.end());
        q.forces.assign(f.begin(), f.end());
        q.finish = finish_queued_shell;
        equations::STIFFNESS_QUEUE_COMMIT();
    } else {
        // Entries queued earlier are finished first, which keeps the assembly in element order
        // when queued and direct elements alternate.
        equations::STIFFNESS_QUEUE_FLUSH();
        assemble_shell(diag_addr, global, loop.current, K, f, dof_map(d), d, nodes, g.node_count);
    }
    driver::STEP_RESET.elem_dofs = d;
    if (equations::EQUATION_CONTROL.EBE_PASS_ON == 1 && modeldb::ANALYSIS_CONTROL.dynamic_analysis != 0) {
        SHELL_MASS(g.node_kind, g.SHELL_FORM_OPTION, g.composite);
        auto& mass = equations::ELEM_BUFFERS.ELEM_MASS;
        // The buffer only grows, so it can be longer than the current element needs; just the
        // first d values belong to this element.
        if (mass.size() < static_cast<std::size_t>(d)) mass.resize(static_cast<std::size_t>(d));
        for (std::int32_t i = 0; i < d; ++i) mass[static_cast<std::size_t>(i)] = e.mass[static_cast<std::size_t>(i)];
    }
}

void stress_phase(std::int32_t node_kind, std::int32_t composite, std::int32_t thin) {
    auto& g = SHELL_GROUP;
    auto& loop = equations::ELEM_LOOP;
    const std::int32_t d = g.dof_count;
    GET_ELEM_DOFS(g.node_count, 6);
    std::int32_t hook = 0;
    equations::ZERO_ARG(hook);
    // The element's output kind.
    const std::int32_t pass = driver::STEP_STATE.STRESS_PASS_KIND;
    // The kind starts as the pass number. Outside pass 2, an element outside the chosen ranges
    // drops by one: in pass 1 it reaches 0, which becomes 4 in a nonlinear analysis and otherwise
    // ends the element below. In pass 3 it becomes 2 before STN_OUTPUT_KIND sees it.
    std::int32_t kind = pass;
    if (pass == 2) {
        driver::STN_OUTPUT_KIND(kind);
    } else {
        if (!equations::IN_RANGES(loop.current)) {
            kind -= 1;
            if (kind == 0 && driver::STEP_STATE.NONLINEAR > 0) kind = 4;
        }
        if (pass > 1) driver::STN_OUTPUT_KIND(kind);
    }
    if (kind < 1) return;
    std::int32_t out = 0;
    SHELL_MATSET(d, out, g.MATL_CODE, g.creep_law, g.composite, g.linear_element, g.nonlinear);
    if (abandoned(9)) return;
    // The group header, once per group and pass.
    const auto& print_group = driver::SETUP_STATE.print_group;
    const std::int32_t grp = CUR_GROUP.group;
    // An empty list prints every group. Otherwise the group number must lie within the list and
    // its entry be nonzero; the range test comes first to guard the index.
    const bool printed_group = print_group.empty() || (grp >= 1 && static_cast<std::size_t>(grp) <= print_group.size() &&
                                                       print_group[static_cast<std::size_t>(grp - 1)] != 0);
    // This stands after SHELL_MATSET because the header prints the material code and creep law,
    // which that call may change.
    if (printed_group && grp != loop.STRESS_HEADER_GROUP && pass != 2 && pass != 4) {
        loop.STRESS_HEADER_GROUP = grp;
        group_header(node_kind, composite, thin);
    }
    std::int32_t subtri = 0;
    // The same loop as in the stiffness phase, here run for its output sums. The global vector is
    // empty since no loads are assembled in this phase, and subtri returns the sub-triangle count
    // that the printout needs.
    SHELL_STIFF({}, g.node_kind, g.SHELL_FORM_OPTION, g.MATL_CODE, g.nonlinear, d, g.creep_law, g.temp_word,
                g.composite, subtri, g.SHELL_NODAL_OUTPUT, g.SHELL_OUTPUT_AXES);
    // Only reason 6 exactly stops the printout here, unlike the threshold test used after
    // SHELL_MATSET.
    if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason == 6) return;
    SHELL_STRESS_OUT(kind, composite, g.MATL_CODE, g.SHELL_OUTPUT_AXES, subtri, g.SHELL_NODAL_OUTPUT, node_kind);
}

} // namespace

// Entry point for one shell element in any phase. It expects CUR_GROUP and the element loop to
// describe that element already; diag_addr is used only in the stiffness phase.
void SHELL_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force, std::int32_t node_kind,
                std::int32_t composite, std::int32_t thin) {
    // The set number is the last four digits without the sign, so -20003 gives set 3. The sign is
    // not lost, as the mass phase tests the original word.
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    // Must be set before the group change, which reads it for the linear-element flag. Set 0 has
    // no property table to ask and gets 0.
    driver::STEP_RESET.material_temp_word = set == 0 ? 0 : materials::temperature_code(set);
    if (CUR_GROUP.group != equations::ELEM_LOOP.HEADER_GROUP) group_change(node_kind, composite, thin);
    // Loaded only after the group change, which may have switched the phase to 2.
    const std::int32_t phase = equations::PHASE_CODE.load();
    if (phase == 3) mass_phase(force);
    else if (phase == 4) return;
    else if (phase == 2) stress_phase(node_kind, composite, thin);
    else stiffness_phase(diag_addr, force);
}

} // namespace solver::elements
