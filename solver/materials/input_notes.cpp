/*
 * Reports conflicts between element, material and formulation choices, on the screen or in a
 * message box and in the report. Some routines correct the caller's option words and let the run
 * go on, while others print the error and end it through RUN_END. ELEM_NOTES prints its errors but
 * returns, which leaves the decision to stop with the caller. NOTE_FLAGS remembers which warnings
 * have been given, so that repeated calls for further elements or groups do not repeat them.
 * Corrections to option words do not depend on those flags.
 */
#include "solver/materials/input_notes.h"

#include <array>
#include <string>
#include <string_view>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/shell/message_boxes.h"

namespace solver::materials {

NoteFlags NOTE_FLAGS;
// Ties the flags to the common record reset; once they are cleared, the one-time warnings can
// appear again.
static const common::RecordReset reset_note_flags{[] { NOTE_FLAGS.reset(); }};

namespace {

using driver::report_line;

void text5(std::string_view text) { report_line("     " + std::string(text)); }

void screen(int number, int mode) { shell::MSG_SCREEN(number, {}, mode); }

// Shared ending of the fatal messages: box first, then the report lines, then RUN_END. The report
// must be written before RUN_END, and the noreturn promise holds only as long as RUN_END does not
// come back.
[[noreturn]] void box_and_stop(int number, std::span<const float> args, std::initializer_list<std::string_view> lines) {
    shell::MSG_BOX(number, args, 2);
    report_line("");
    for (const auto line : lines) text5(line);
    driver::RUN_END();
}

// Family slot of the catalogue numbers and family lines: 0 truss, 1 plane,
// 2 solid, 3 thin shell, 4 thick shell, 5 layered shell, 6 spring, 7 beam,
// 8 immersed pipe; -1 for a shell of no known kind.
int family_slot(std::int32_t family, std::int32_t kind) {
    switch (family) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4:
        // The thin-shell state is tested before kind, so family 4 with thin equal to 1 gives slot
        // 3 whatever the kind. Otherwise kind 0 gives 4 and kind 1 gives 5.
        if (elements::LAYER_STATE.thin == 1) return 3;
        if (kind == 0) return 4;
        if (kind == 1) return 5;
        return -1;
    case 5: return 6;
    case 6: return 7;
    case 7: return 8;
    default: return -1;
    }
}

// The order must match family_slot, because the same slot is also added to the base numbers of the
// boxes.
constexpr std::array<std::string_view, 9> kFamilyLines = {
    "         for  TRUSS  Elements.",
    "         for  PALNE2D or TRIANGLE  Elements.",
    "         for  SOLID  or  TETRA  Elements.",
    "         for  SHELL3/4  Elements.",
    "         for  SHELL3T/4T  Elements.",
    "         for  SHELL3L/4L  Elements.",
    "         for  SPRING  Elements.",
    "         for  BEAM  Elements.",
    "         for  IMPIPE  Elements.",
};

// Needs a slot from 0 to 8; callers test for -1 first, since the cast would turn it into a huge
// index.
void family_line(int slot) {
    text5(kFamilyLines[static_cast<std::size_t>(slot)]);
    report_line("");
}

} // namespace

// Replaces settings that hybrid elements cannot use. Only the first matching conflict is handled,
// in the order material, creep, formulation: with a nonlinear material and ldisp_word 2, the
// integration option becomes 2 and ldisp_word stays 2.
void HYBRID_NOTE(std::int32_t& integration_option, std::int32_t material_option, std::int32_t& ldisp_word,
                 std::int32_t creep_word, std::int32_t step, std::int32_t iteration, std::int32_t reform) {
    // The message appears only at the very start of the analysis, but the corrections below are
    // made on each call.
    const bool show = step == 1 && iteration == 0 && reform == 0;
    int m1 = 0, m2 = 0;
    std::string_view l1, l2;
    if (material_option != 0) {
        integration_option = 2;
        m1 = 10609, m2 = 10610;
        l1 = "Warning: Hybrid elements do not support any nonlinear material";
        l2 = "models;  Full Intgration Option is used instead of Hybrid.";
    } else if (creep_word != 0) {
        integration_option = 2;
        m1 = 10611, m2 = 10612;
        l1 = "Warning: Hybrid  elements  do not support  Creep  behavior;";
        l2 = "         Full Intgration Option is used instead of Hybrid.";
    } else if (ldisp_word == 2) {
        ldisp_word = 1;
        m1 = 10613, m2 = 10614;
        l1 = "Warning: Hybrid elements do not support T.L. formulation.";
        l2 = "         Updated Lagrangian formulation is used instead.";
    } else {
        return;
    }
    // This test must stay after the corrections; leaving earlier would keep the unsupported
    // options in later steps.
    if (!show) return;
    screen(m1, 1);
    screen(m2, 1);
    report_line("");
    text5(l1);
    text5(l2);
}

// Mode 0 reports an unavailable material model on each call, while modes 1 and 2 give warnings
// once per family. Other modes do nothing.
void ELEM_NOTES(std::int32_t material_option, std::int32_t family, std::int32_t kind, std::int32_t mode) {
    const int slot = family_slot(family, kind);
    if (mode == 0) {
        struct Model {
            int base;
            std::string_view line;
        };
        // Base numbers are nine apart, one for each family slot. Material option 3 on solid
        // elements (slot 2) gives box 10379 + 2 = 10381.
        Model model{10460, " Error:  This Material model is not available"};
        switch (material_option) {
        case 1:
        case 2: model = {10370, " Error:  Von Mises Elasto-Plastic model is not available"}; break;
        case 3: model = {10379, " Error:  Mooney-Rivlin Hyperelastic model is not available"}; break;
        case 4: model = {10388, " Error:  Nonlinear Elastic material model is not available"}; break;
        case 5: model = {10397, " Error:  Drucker-Prager Elasto-Plastic model is unavailable"}; break;
        case 6: model = {10406, " Error:  Ogden Hyperelastic material model is not available"}; break;
        case 7: model = {10415, " Error:  Tsai-Wu material model is not unavailable"}; break;
        case 8: model = {10424, " Error:  Visco Elastic (Maxwell) material model is unavailable"}; break;
        case 9: model = {10433, " Error:  Blatz-Ko Hyperelastic material model is unavailable"}; break;
        case 10: model = {10442, " Error:  Wrinkling membrane model is unavailable            "}; break;
        default:
            // Codes from 101 upward are user-defined models; the remaining unlisted codes keep the
            // general line set above.
            if (material_option >= 101) model = {10451, " Error:  User-Defined Material Models are not available"};
            break;
        }
        // A shell of unknown kind has no box number or family line, but the model line below is
        // still printed.
        if (slot >= 0) {
            shell::MSG_BOX(model.base + slot, {}, 2);
            family_line(slot);
        }
        report_line("");
        text5(model.line);
        return;
    }
    // The flags are indexed by the family number itself, not by the slot, so values outside 1 to 7
    // must leave before the lookups.
    if (family < 1 || family > 7) return;
    if (mode == 1) {
        if (NOTE_FLAGS.symmetric[family]) return;
        NOTE_FLAGS.symmetric[family] = true;
        screen(10615, 1);
        screen(10616, 1);
        report_line("");
        text5("Warning: Symmetric behavior is assumed in tension& compression");
        report_line(std::string(14, ' ') + "for the Nonlinear Elastic material model due to MPC input");
        // Within families 1 to 7 the slot is -1 only for a shell of unknown kind; the general
        // warning is then given without the family part.
        if (slot >= 0) {
            screen(10470 + slot, 1);
            family_line(slot);
        }
        return;
    }
    if (mode == 2) {
        if (NOTE_FLAGS.reduced[family]) return;
        // Set before the family test, so only the first call for family 3 prints, and the kind
        // passed in that call decides which replacement is named.
        NOTE_FLAGS.reduced[family] = true;
        if (family != 3) return;
        report_line("");
        text5("Warning: Reduced integration  does not apply to  8-node Solid;");
        if (kind == 1) {
            report_line(std::string(14, ' ') + "HYBRID method is used, instead. (This method is based");
            report_line(std::string(14, ' ') + "on either small deflection or U.L. formulation)");
        } else if (kind == 2) {
            report_line(std::string(14, ' ') + "Full integration is used, instead.");
        }
        report_line("");
        report_line("");
    }
}

// Returns silently when the combination is allowed and ends the run otherwise. check_kind selects
// what value means: 2 checks a material code, 3 a node count, and other values an element type of
// which only 2 is refused.
void UP_MSG(std::int32_t value, std::int32_t flag, std::int32_t check_kind) {
    if (check_kind == 2) {
        // Code 3 is accepted by the next test, so its extra condition, a nonzero flag, has to be
        // checked here. Value 4 with flag 0 passes both tests.
        if (value == 3 && flag == 0)
            box_and_stop(10528, {}, {"Error: U/P element formulation is applicable to Large Strain",
                                     "       von Mises material model only."});
        if (value != 3 && value != 4 && value != 7)
            box_and_stop(10527, {}, {"Error: U/P element formulation is applicable to von Mises,",
                                     "& Mooney-Rivlin & Ogden material models only."});
        return;
    }
    if (check_kind == 3) {
        if (value != 8)
            box_and_stop(10529, {}, {"Error: U/P element formulation is applicable to 8-node Solid ",
                                     "& elements only."});
        return;
    }
    if (value == 2)
        box_and_stop(10526, {}, {"Error: U/P element formulation is not applicable to Plane2D",
                                 "plane stress elements."});
}

// Does not return: codes 2 and 3 have their own message, and other codes fall through to the last
// one.
void LSTRAIN_MSG(std::int32_t code) {
    if (code == 2)
        box_and_stop(10531, {}, {"Error: Unable to find the state of stress for Plane Stress",
                                 "or Shell element; reduce the loading increment."});
    if (code == 3)
        box_and_stop(10532, {}, {"Error: Large strain plasticity + creep analysis is not     ", "available."});
    box_and_stop(10530, {}, {"Error: Modulus of elasticity cannot be equal to Tangent    ", "modulus."});
}

// Ends the run in each case. The first message is the default, and codes 2, 3 and 4 replace the
// box number together with the three lines.
void CONCRETE_MSG(std::int32_t element, std::int32_t code) {
    const std::string n = common::fmt_i(element, 7);
    int box = 10533;
    std::string l1 = "Error: Elasto-plastic modulus for concrete model is infinitive";
    std::string l2 = "for element" + n + ".  Check your material properties for that";
    std::string l3 = "element.";
    if (code == 2) {
        box = 10534;
        l1 = "Error: Excessive tensile stress is found in concrete model at";
        l2 = "element" + n + ".  Please use smaller time step with disp-";
        l3 = "control or arc-length technique.";
    } else if (code == 3) {
        box = 10535;
        l1 = "Error: Can not update the bounding surface for concrete model";
        l2 = "at element" + n + ".  Please use smaller time step with disp-";
        l3 = "control or arc-length technique.";
    } else if (code == 4) {
        box = 10536;
        l1 = "Error: Excessive plastic strain is found for concrete model";
        l2 = "at element" + n + ".  Please use smaller time step with disp-";
        l3 = "control or arc-length technique.";
    }
    box_and_stop(box, {}, {l1, l2, l3});
}

// Sets large_strain_word from the material and, where large strain applies, forces ldisp_word to
// 1. For example, material 3 with GRP_OPT_A 0, request 2 and ldisp_word 0 ends with
// large_strain_word 2 and ldisp_word 1.
void LDISP_NOTE(std::int32_t material_code, std::int32_t& ldisp_word, std::int32_t request,
                std::int32_t& large_strain_word) {
    // For these material codes both words stay as the caller set them.
    if (material_code == 4 || material_code == 7 || material_code == 10 || material_code == 12) return;
    const auto& reset = driver::STEP_RESET;
    // Large strain is switched off here, with ldisp_word unchanged. These notes are not guarded by
    // a flag, so they appear on each such call.
    if (reset.TRESCA_SWITCH == 1 || material_code == 6) {
        large_strain_word = 0;
        screen(material_code == 6 ? 10539 : 10540, 3);
        screen(10626, 3);
        return;
    }
    if (material_code == 13)
        large_strain_word = 2;
    else if (material_code == 3 && equations::GROUP_START_WORDS.GRP_OPT_A != 1)
        large_strain_word = request;
    else
        large_strain_word = 3;
    // A group that already has the required formulation needs no warning, and the one-time flag
    // stays unused for a later group that does.
    if (ldisp_word == 1) return;
    // Set before the flag is tested: later groups must be corrected too, although only the first
    // one is reported.
    ldisp_word = 1;
    if (NOTE_FLAGS.ldisp) return;
    NOTE_FLAGS.ldisp = true;
    screen(10537, 1);
    if (material_code == 3 || material_code == 13) {
        screen(material_code == 3 ? 10624 : 10625, 1);
        report_line("");
        report_line("");
        text5("Warning: Large displacement: updated Lagrangian");
        text5("         formulation will be used for large strain");
        text5(material_code == 3 ? "         plasticity." : "         Nitinol Model.");
    }
    // Printed for the other material codes as well, which get no explanatory text in the report.
    text5("( Element Group no.=" + common::fmt_i(elements::CUR_GROUP.group, 3) + ")");
}

// Checks the node count against the element type and ends the run on a mismatch; the three
// arguments are only read. Type 6 with 20 nodes passes, for example, while type 6 with 10 nodes
// stops.
void NODECOUNT_MSG(std::int32_t& type_code, std::int32_t& node_count, std::int32_t& element) {
    const std::int32_t t = type_code, n = node_count;
    bool ok = true;
    switch (t) {
    case 1: case 2: case 3: case 15: ok = n == 2 || n == 3; break;
    case 6: ok = n == 8 || n == 20; break;
    case 7: case 9: case 10: ok = n == 3; break;
    case 8: ok = n == 4 || n == 8; break;
    case 11: case 16: ok = n == 1; break;
    case 12: case 13: case 14: ok = n == 4; break;
    // The only entry with an upper limit instead of fixed counts, so one, two or three nodes are
    // accepted.
    case 18: case 20: ok = n <= 3; break;
    case 22: ok = n == 3 || n == 6; break;
    case 23: ok = n == 4 || n == 10; break;
    case 30: case 31: ok = n == 6; break;
    // Types without an entry are not checked and pass with whatever count they have.
    default: break;
    }
    if (ok) return;
    const float args[1] = {static_cast<float>(element)};
    shell::MSG_BOX(10541, args, 2);
    report_line("");
    report_line("");
    text5("Error:  Number of nodes are incompatible with the");
    text5("        element-group-type for element" + common::fmt_i(element, 7));
    driver::RUN_END();
}

} // namespace solver::materials
