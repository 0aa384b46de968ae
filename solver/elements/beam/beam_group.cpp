// The beam element group routine (type codes 1 and 3): group set-up and
// headers, the element visit of the stiffness, stress and mass phases, and
// the beam's history records.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/connectors/connector_elements.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/stress_file.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/step_update.h"
#include "solver/elements/beam/beam_element.h"
#include "solver/elements/beam/beam_services.h"
#include "solver/elements/beam/line_history.h"
#include "solver/elements/beam/line_support.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/face_pressure.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/materials/input_notes.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/real_constants.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

// Computes one beam element per call: forces and stiffness, stresses, or lumped masses, as the
// phase code asks. The steps pass their data through these shared records more than through
// arguments, so their order counts: group words first, then the element's degrees of freedom, its
// properties, the bolt preload and last BEAM_ELEMENT. That routine restores the saved state, turns
// the triad, forms the local stiffness and stresses, and outside the stress pass turns forces and
// stiffness into global axes. The three BEAM_STATE routines read and write the history that links
// one increment with the next.
BeamFrameRecord BEAM_FRAME;
BeamElemMatricesRecord BEAM_ELEM_MATRICES;
BeamGroupWords BEAM_GROUP_WORDS;
BeamRealConstants BEAM_REAL_CONSTANTS;
BeamMaterial BEAM_MATERIAL;
BeamWork BEAM_WORK;
BeamSectionPoints BEAM_SECTION_POINTS;
BeamSectionWalls BEAM_SECTION_WALLS;
BeamPointArrays BEAM_POINT_ARRAYS;
BeamStationDims BEAM_STATION_DIMS;
BeamResultBlock BEAM_RESULT_BLOCK;
BeamDisplacements BEAM_DISPLACEMENTS;

namespace {

// Registers one reset for the records above. A record added there has to be listed here as well,
// or it keeps its old values when the registered resets run.
const common::RecordReset reset_beam_records{[] {
    BEAM_FRAME.reset();
    BEAM_ELEM_MATRICES.reset();
    BEAM_GROUP_WORDS.reset();
    BEAM_REAL_CONSTANTS.reset();
    BEAM_MATERIAL.reset();
    BEAM_WORK.reset();
    BEAM_SECTION_POINTS.reset();
    BEAM_SECTION_WALLS.reset();
    BEAM_POINT_ARRAYS.reset();
    BEAM_STATION_DIMS.reset();
    BEAM_RESULT_BLOCK.reset();
    BEAM_DISPLACEMENTS.reset();
}};

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
std::int32_t group_word(int w) { return modeldb::GROUP_TABLE.word(CUR_GROUP.group, w); }
// The span looks straight into ELEM_DOFS, so its contents change with the element. stiffness_phase
// relies on this: it takes the map before GET_ELEM_DOFS has run for the element.
std::span<const std::int32_t> element_map() { return {ELEM_DOFS.ELEM_LM.data(), 12}; }
// Three points of three coordinates: the two ends, then the orientation point that BEAM_GEOMETRY
// uses for the local axes of a space beam.
std::span<const float, 9> element_coords() { return std::span<const float, 9>(ELEM_DOFS.coords.data(), 9); }

// The preload strain of a bolt bar, from its preload, section and current
// length (CONNECTOR_PRELOAD leaves every other element as it is).
void bolt_preload() {
    auto& mat = BEAM_MATERIAL;
    // Set before the early return, so that an element without initial strain does not inherit the
    // factor of a bolt visited before it.
    mat.axial_factor = 1;
    if (mat.eps0 == 0) return;
    const auto& du = BEAM_DISPLACEMENTS;
    connectors::BeamPreload beam;
    // The totals hold six values per node, so the translations of node 2 start at index 6. The
    // rotations are not passed on.
    for (std::size_t k = 0; k < 3; ++k) {
        beam.u1[k] = du.total[k];
        beam.u2[k] = du.total[6 + k];
    }
    beam.preload = materials::BEAM_SECTION_STATE.preload;
    beam.area = BEAM_REAL_CONSTANTS.A;
    beam.modulus = mat.E;
    beam.initial_strain = mat.eps0;
    beam.initial_strain_copy = mat.eps0_copy;
    // A beam with a saved state carries its forces on from it (BEAM_ELEMENT's
    // linear switch).
    const auto& gw = BEAM_GROUP_WORDS;
    // Exact opposite of the linear test in BEAM_ELEMENT. The two conditions have to change
    // together, or the preload would count on a saved state that BEAM_ELEMENT does not read, or
    // the reverse.
    beam.incremental = !(gw.matl_code < 3 && gw.geometric == 0 && modeldb::ANALYSIS_CONTROL.temperature_load == 0 &&
                         driver::STEP_RESET.material_temp_word == 0);
    const auto xyz = element_coords();
    connectors::CONNECTOR_PRELOAD(xyz.subspan<0, 3>(), xyz.subspan<3, 3>(), gw.geometric, beam);
    mat.eps0 = beam.initial_strain;
    mat.eps0_copy = beam.initial_strain_copy;
    mat.axial_factor = beam.axial_factor;
}

// Expects the codes that group_setup assigns. User models print their code less 100, so code 103
// appears as model 3.
std::string material_text(std::int32_t code) {
    switch (code) {
    case 1: return "Material Model ..... = Linear Elastic Isotropic";
    case 3:
        return ELEM_SHAPE_TABLES.HARDENING_KIND == 1
                   ? "Material Model ..... = Elasto-Plastic (von Mises, kinematic hardening)"
                   : "Material Model ..... = Elasto-Plastic (von Mises, isotropic hardening)";
    case 5: return "Material Model ..... = Nonlinear Elastic";
    case 9: return "Material Model ..... = Viscoelastic (Generalized Maxwell Model)";
    default: return "User Defined Model   =" + common::fmt_i(code - 100, 5);
    }
}

// Runs when the element's group differs from the one last set up. It turns the words of the group
// table into the switches that the later visits to this group read, and it needs
// material_temp_word, which BEAM_GROUP sets just before.
void group_setup() {
    auto& loop = equations::ELEM_LOOP;
    auto& gw = BEAM_GROUP_WORDS;
    auto& reset = driver::STEP_RESET;
    // 1.
    loop.HEADER_GROUP = CUR_GROUP.group;
    gw.beam_option = group_word(2);
    gw.section_switch = group_word(5);
    gw.rectangle_warned = 0;
    // Limits the word to 0 or 1, so that the tests used further on (equal to 1, below 1, not 0)
    // agree with each other. A word of 2 counts as 1 and a negative one as 0.
    gw.geometric = std::clamp(group_word(7), 0, 1);
    reset.GROUP_LDISP_WORD = gw.geometric;
    gw.matl_code = 1;
    // Two nodes with six degrees of freedom each.
    reset.elem_dofs = 12;
    gw.node_slots = 9;
    gw.connector_mark = 0;
    const std::int32_t option = group_word(6);
    gw.matl_option = option;
    // Cleared ahead of the switch because option 2 alone sets it. Otherwise a group with isotropic
    // hardening could follow a kinematic one and keep its 1.
    ELEM_SHAPE_TABLES.HARDENING_KIND = 0;
    // Options 1 and 2 share material code 3 and differ in the hardening kind alone. Options above
    // 100 are user models and become the code unchanged. What is left, such as 3, 7 or 100 itself,
    // is reported and ends the run.
    switch (option) {
    case 0: gw.matl_code = 1; break;
    case 1: gw.matl_code = 3; break;
    case 2: gw.matl_code = 3, ELEM_SHAPE_TABLES.HARDENING_KIND = 1; break;
    case 4: gw.matl_code = 5; break;
    case 8: gw.matl_code = 9; break;
    default:
        if (option > 100) {
            gw.matl_code = option;
        } else {
            materials::ELEM_NOTES(option, 6, 0, 0);
            driver::RUN_END();
        }
        break;
    }
    // 2.
    equations::GROUP_START(gw.geometric, option, 6);
    // 3.
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    // 0 needs all four conditions: elastic material, small displacements, no temperature load and
    // no temperature-dependent material. One that fails gives -1, so a linear elastic group under
    // a temperature load is already treated as nonlinear here.
    gw.nonlinear = (gw.matl_code < 3 && gw.geometric < 1 && ac.temperature_load < 1 && reset.material_temp_word < 1) ? 0 : -1;
    auto& print = MAT_POINT_PROPS.strain_print;
    // Shifted by one place: strain_output[0] is the general switch that group_header reads, so
    // print[0] to print[3] take entries 1 to 4.
    for (int k = 0; k < 4; ++k) print[static_cast<std::size_t>(k)] = ac.strain_output[static_cast<std::size_t>(k + 1)];
    print[4] = 0;
    // Drops strain parts that cannot occur: thermal without a temperature load, creep without the
    // viscoelastic code 9, plastic without code 3. clear_point_state reads the same flags, so
    // these arrays are then left alone too.
    if (print[1] == 1 && ac.temperature_load == 0) print[1] = 0;
    if (print[2] == 1 && gw.matl_code != 9) print[2] = 0;
    if (print[3] == 1 && gw.matl_code != 3) print[3] = 0;
    // 4.
    const std::int32_t phase = equations::PHASE_CODE.load();
    // Kind 4 is the space beam; other kinds count as plane, as in BEAM_GEOMETRY.
    const bool plane = loop.BEAM_KIND != 4;
    if (phase == 1 && loop.STIFF_KEEP == 0) shell::MSG_SCREEN(plane ? 10055 : 10056, {}, 1);
    else if (phase == 2) shell::MSG_SCREEN(plane ? 10059 : 10060, {}, 1);
}

// The element's output mode in the stress pass.
std::int32_t output_mode() {
    const std::int32_t pass = driver::STEP_STATE.STRESS_PASS_KIND;
    std::int32_t mode = pass;
    // Pass 2 does not look at the element ranges. The other passes do so when output ranges are
    // given, except that pass 4 keeps its mode.
    if (mode == 2) {
        driver::STN_OUTPUT_KIND(mode);
    } else if (driver::RUN_SIZES.output_ranges != 0) {
        if (mode == 4) {
            driver::STN_OUTPUT_KIND(mode);
        } else {
            // An element outside the ranges drops by one mode. In pass 1 that gives 0, and
            // stress_phase leaves the element out. In a nonlinear run the 0 becomes 4, so the
            // element is still computed but gets no column header.
            if (!equations::IN_RANGES(equations::ELEM_LOOP.current)) {
                mode -= 1;
                if (mode == 0 && driver::STEP_STATE.NONLINEAR > 0) mode = 4;
            }
            if (pass > 1) driver::STN_OUTPUT_KIND(mode);
        }
    } else if (pass > 1) {
        driver::STN_OUTPUT_KIND(mode);
    }
    return mode;
}

// An empty list prints every group. Otherwise the group number, counted from 1, must lie within
// the list and have a nonzero entry; a group beyond its end is not printed.
bool group_printed(std::int32_t g) {
    const auto& print_group = driver::SETUP_STATE.print_group;
    return print_group.empty() ||
           (g >= 1 && static_cast<std::size_t>(g) <= print_group.size() && print_group[static_cast<std::size_t>(g - 1)] != 0);
}

void group_header() {
    const auto& gw = BEAM_GROUP_WORDS;
    const auto five = [](const std::string& t) { driver::report_line("     " + t); };
    driver::report_line("");
    driver::report_line("");
    driver::report_line(std::string(modeldb::ANALYSIS_CONTROL.strain_output[0] != 0 ? " Stress and Strain Calculation for Element Group No. "
                                                                                    : " Stress Calculation for Element Group No. ") +
                        common::fmt_i(CUR_GROUP.group, 5) + " , Step No. " + common::fmt_i(driver::STEP_STATE.global_step, 5));
    driver::report_line("");
    // The heading looks at material and displacements alone. With a linear elastic material and a
    // temperature load it says Linear although gw.nonlinear is -1.
    if (gw.geometric == 0 && gw.matl_code < 3) {
        five("Element Group  ..... = Linear");
        five("Type of Nonlinearity = None");
    } else {
        five("Element Group  ..... = Nonlinear");
        if (gw.geometric == 1 && gw.matl_code >= 3) five("Type of Nonlinearity = Geometric and Material");
        else if (gw.geometric == 1) five("Type of Nonlinearity = Geometric");
        else five("Type of Nonlinearity = Material");
    }
    five(material_text(gw.matl_code));
}

void column_header() {
    // Indexed by the section kind, 0 to 10, and padded to equal width.
    static constexpr const char* names[11] = {"0 (User-Defined)", "1 (Rectangelar) ", "2 (Circular)    ",
                                              "3 (Pipe)        ", "4 (Box)         ", "5 (I-Section)   ",
                                              "6 (Trapezoidal) ", "7 (Open Chanel) ", "8 (Z-Section)   ",
                                              "9 (T-Section)   ", "10(L-Section)   "};
    driver::report_line("");
    std::string line = " Ele. No.       Node-1     Node-2";
    const std::int32_t kind = BEAM_SECTION_POINTS.kind;
    // The range test guards the table above; for another kind the line is printed without a
    // section type.
    if (kind >= 0 && kind <= 10) line += std::string("      Cross-Section Type = ") + names[kind];
    driver::report_line(line);
}

// Computes the element's internal forces and, unless the stiffness is kept, its matrix, and
// assembles both. The mass block at the end stands outside the skip tests, so a skipped element
// can still deliver its mass.
void stiffness_phase(std::span<std::int32_t> diag_addr, std::span<double> global) {
    auto& loop = equations::ELEM_LOOP;
    auto& gw = BEAM_GROUP_WORDS;
    const auto map = element_map();
    // 1.
    GET_ELEM_DOFS(loop.node_count, 6);
    // 2.
    bool skipped = false;
    // With STIFF_KEEP above zero the old matrix stays in use. If an update code is set as well,
    // elements whose touch word has its lowest bit clear are passed over, which saves their whole
    // evaluation.
    if (loop.STIFF_KEEP <= 0) {
        shell::SCREEN_MSG(3, 17, 65, loop.current);
    } else if (driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE != 0) {
        std::int32_t touches = 0;
        driver::ELEM_TOUCHES_CNODE(map, 12, touches);
        if ((touches & 1) == 0) skipped = true;
    }
    if (!skipped) {
        // 3.
        if (loop.BEAM_KIND == 4) gw.third_node = 1;
        // 4.
        std::int32_t skip = 0, has_section = 0;
        BEAM_PROPERTIES(12, skip, gw.beam_option, has_section, gw.section_switch, gw.matl_code, gw.nonlinear, gw.geometric);
        gw.has_section = has_section;
        // The lowest bit alone decides; it drops the element from forces and stiffness.
        if ((skip & 1) == 0) {
            // 5.
            bolt_preload();
            std::array<double, 6> end_xyz{};
            BEAM_ELEMENT(element_coords(), gw.beam_option, gw.section_switch, gw.geometric, gw.matl_code,
                         driver::STEP_RESET.material_temp_word, global, 12, end_xyz);
            // 6.
            auto& em = BEAM_ELEM_MATRICES;
            // Node by node: x, y, z of end 1, then of end 2, in the deformed position under large
            // displacements. TRANS_EMAT has to run before the assembly below, which takes the
            // matrix and the forces as this call leaves them.
            const std::array<double, 6> positions = {end_xyz[0], end_xyz[1], end_xyz[2], end_xyz[3], end_xyz[4], end_xyz[5]};
            equations::TRANS_EMAT(global, em.packed, em.fint, positions, map, 12,
                                  std::span<const std::int32_t>(loop.nodes.data(), 2), 2);
            // 7.
            if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason > 8) return;
            // BEAM_ELEMENT returns before it fills the packed matrix when STIFF_KEEP is above
            // zero, so in that case there is nothing new to assemble.
            if (loop.STIFF_KEEP <= 0) equations::ASM_KBLOCK(diag_addr, em.packed, map, 12);
            // In a stress pass BEAM_ELEMENT returns before it forms the internal forces, and fint
            // would still hold values from an earlier visit.
            if (driver::STEP_STATE.STRESS_PASS_KIND < 1) equations::ASM_FINT(global, map, loop.STIFF_KEEP, 12, em.fint);
        }
    }
    // 8. The element masses of the element-by-element and explicit schemes.
    const bool collect = equations::EQUATION_CONTROL.EBE_PASS_ON == 1 || driver::STEP_STATE.INTEGRATION_SCHEME == 3;
    if (collect && driver::RUN_SIZES.ANALYSIS_KIND == 5 && CUR_GROUP.material_set >= 0) {
        // The final 0 fills the element's mass but leaves the global vector alone. Each call also
        // adds to the model mass sums in GROUP_DOF_INFO.
        BEAM_OFFSETS(element_coords(), global, 12, gw.beam_option, 0);
        auto& mass = equations::ELEM_BUFFERS.ELEM_MASS;
        // The buffer grows when needed and is not cut back, so a longer one keeps its entries
        // behind the first twelve.
        if (mass.size() < 12) mass.resize(12);
        std::copy(BEAM_ELEM_MATRICES.mass.begin(), BEAM_ELEM_MATRICES.mass.end(), mass.begin());
    }
}

void stress_phase(std::span<double> global) {
    auto& loop = equations::ELEM_LOOP;
    auto& gw = BEAM_GROUP_WORDS;
    // 1.
    GET_ELEM_DOFS(loop.node_count, 6);
    // Tells BEAM_GEOMETRY to take the local axes from the third point. It must be set before the
    // geometry is formed; for plane beams the word has no effect there.
    if (loop.BEAM_KIND == 4) gw.third_node = 1;
    // 2.
    gw.output_mode = output_mode();
    // Leaves before the properties and the history are touched.
    if (gw.output_mode < 1) return;
    // 3.
    std::int32_t skip = 0, has_section = 0;
    BEAM_PROPERTIES(12, skip, gw.beam_option, has_section, gw.section_switch, gw.matl_code, gw.nonlinear, gw.geometric);
    gw.has_section = has_section;
    // 4.
    const std::int32_t pass = driver::STEP_STATE.STRESS_PASS_KIND;
    // The group number is noted only when the header is really printed. A pass of kind 2, or a
    // group not selected for printing, therefore does not use up the header of a later pass.
    if (CUR_GROUP.group != loop.STRESS_HEADER_GROUP && group_printed(CUR_GROUP.group) && pass != 2) {
        loop.STRESS_HEADER_GROUP = CUR_GROUP.group;
        group_header();
    }
    // 5.
    if (gw.output_mode != 2 && gw.output_mode != 4) column_header();
    // 6. (A bolt bar's stresses take the same preload strain as its forces.)
    bolt_preload();
    // The call requires this array, but nothing here reads it. BEAM_ELEMENT returns right after
    // BEAM_STRESS in this phase.
    std::array<double, 6> end_xyz{};
    BEAM_ELEMENT(element_coords(), gw.beam_option, gw.section_switch, gw.geometric, gw.matl_code,
                 driver::STEP_RESET.material_temp_word, global, 12, end_xyz);
}

void mass_phase(std::span<double> global) {
    auto& loop = equations::ELEM_LOOP;
    auto& gw = BEAM_GROUP_WORDS;
    // A negative set number means no mass. The stiffness and stress phases still run, since
    // BEAM_GROUP takes the absolute value when it looks up the set.
    if (CUR_GROUP.material_set < 0) return;
    GET_ELEM_DOFS(loop.node_count, 6);
    if (loop.BEAM_KIND == 4) gw.third_node = 1;
    std::int32_t skip = 0, has_section = 0;
    // BEAM_OFFSETS takes density, area, offsets and releases from the shared records, so the
    // properties of this very element have to be in place first.
    BEAM_PROPERTIES(12, skip, gw.beam_option, has_section, gw.section_switch, gw.matl_code, gw.nonlinear, gw.geometric);
    BEAM_OFFSETS(element_coords(), global, 12, gw.beam_option, 1);
}

// The point arrays of the element's state, cleared at every visit.
void clear_point_state(std::int32_t matl_code) {
    auto& pa = BEAM_POINT_ARRAYS;
    pa.sigma.fill(0), pa.eps.fill(0);
    // Arrays that belong to one material are cleared for that material alone. A new history array
    // needs its line here, or a point could start from the values of the element visited before.
    if (matl_code == 3) {
        pa.yield.fill(0), pa.state.fill(0), pa.ep.fill(0), pa.dir.fill(0);
        pa.K1.fill(0), pa.K2.fill(0), pa.K3.fill(0), pa.K4.fill(0), pa.K5.fill(0);
    }
    if (matl_code == 9) pa.VE.fill(0), pa.VA.fill(0), pa.VS.fill(0);
    const auto& print = MAT_POINT_PROPS.strain_print;
    if (print[0] == 1) pa.total.fill(0);
    if (print[1] == 1) pa.thermal.fill(0);
    if (print[2] == 1) pa.creep.fill(0);
    if (print[3] == 1) pa.plastic.fill(0);
}

} // namespace

void BEAM_GROUP(std::span<std::int32_t> diag_addr, std::span<double> global) {
    // The set number is the last four digits without the sign: -7 gives 7 and 20003 gives 3. Set 0
    // has no table to look up and gets the temperature word 0.
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    driver::STEP_RESET.material_temp_word = set == 0 ? 0 : materials::temperature_code(set);
    // The temperature word has to be current by now, because group_setup uses it to decide whether
    // the group is nonlinear.
    if (CUR_GROUP.group != equations::ELEM_LOOP.HEADER_GROUP) group_setup();
    switch (equations::PHASE_CODE.load()) {
    case 1: stiffness_phase(diag_addr, global); break;
    case 2: stress_phase(global); break;
    case 3: mass_phase(global); break;
    default: break;
    }
}

// Works from the undeformed geometry to the saved state, then to the current triad, and only then
// to stiffness and stresses. In a stress pass it ends after the stresses, with a kept stiffness
// after the forces, and otherwise after the packed matrix.
void BEAM_ELEMENT(std::span<const float, 9> coords, std::int32_t beam_option, std::int32_t section_switch,
                  std::int32_t geometric, std::int32_t matl_code, std::int32_t matl_temp_code,
                  std::span<double> global, std::int32_t, std::span<double, 6> end_xyz) {
    auto& F = BEAM_FRAME;
    auto& w = BEAM_WORK;
    auto& m = BEAM_MATERIAL;
    const auto& loop = equations::ELEM_LOOP;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const auto& du = BEAM_DISPLACEMENTS;
    // 1.
    const std::int32_t linear = (matl_code < 3 && geometric == 0 && ac.temperature_load == 0 && matl_temp_code == 0) ? 1 : 0;
    // 2. Coordinates.
    for (int n = 0; n < 3; ++n)
        for (int k = 0; k < 3; ++k)
            F.X0[static_cast<std::size_t>(3 * k + n)] = coords[static_cast<std::size_t>(3 * n + k)];
    // Three layouts meet here: X0 has three points per direction, Xc and Xs two ends per
    // direction, the displacements six values per node. For y of end 2 (n = 1, k = 1) the code
    // reads X0[4] and du.total[7] and writes Xc[3].
    for (int n = 0; n < 2; ++n)
        for (int k = 0; k < 3; ++k) {
            const auto i = static_cast<std::size_t>(2 * k + n);
            const double X = F.X0[static_cast<std::size_t>(3 * k + n)];
            if (geometric == 1) {
                F.Xc[i] = X + du.total[static_cast<std::size_t>(6 * n + k)];
                // Provisional: a large-displacement element also has a history, and Xs is formed
                // again below once the increment from the saved state is known.
                F.Xs[i] = F.Xc[i] - du.step[static_cast<std::size_t>(6 * n + k)];
            } else {
                F.Xc[i] = F.Xs[i] = X;
            }
        }
    for (int n = 0; n < 2; ++n)
        for (int k = 0; k < 3; ++k) end_xyz[static_cast<std::size_t>(3 * n + k)] = F.Xc[static_cast<std::size_t>(2 * k + n)];
    // 3.
    const std::span<const double, 3> x0(F.X0.data(), 3), y0(F.X0.data() + 3, 3), z0(F.X0.data() + 6, 3);
    // Mode 1 uses the undeformed coordinates, so T0 and L0 do not depend on the displacements.
    BEAM_GEOMETRY(x0, y0, z0, F.T0, F.L0, 1);
    // 4.
    F.T.fill(0), F.L = 0;
    w.local_disp.fill(0), w.last_forces.fill(0);
    auto& buffers = equations::ELEM_BUFFERS;
    if (buffers.ELEM2_FLAG != 0) std::fill(buffers.ELEM2_VEC.begin(), buffers.ELEM2_VEC.end(), 0.0);
    clear_point_state(matl_code);
    BEAM_DISPLACEMENTS.saved.fill(0);
    // BEAM_GEOMETRY tests this mark in mode 2 and leaves the triad unturned when it is set.
    // Clearing it ahead of the history reads keeps a mark of the previous element from reaching
    // this one.
    line_hist_clear_same_step();
    // 5. The element's history.
    const std::int32_t N = BEAM_SECTION_POINTS.N;
    if (linear == 0) {
        // The material code picks the storage: one record per element for elastic beams, one per
        // station and section point for codes 3 to 100, and one per station for user models.
        // Reading and writing must choose alike, because the layouts differ.
        if (matl_code < 3) {
            BEAM_STATE_SAVE(1);
        } else if (matl_code <= 100) {
            for (std::int32_t u = 1; u <= 3; ++u)
                for (std::int32_t j = 1; j <= N; ++j) BEAM_STATE(u, j, N, matl_code, 1);
        } else {
            BEAM_STATE_SAVE2(N, 1);
        }
    }
    // The increment from the saved state (every element with a history:
    // its records keep the totals of that state), and the start-of-increment
    // coordinates that go with it.
    if (linear == 0) {
        beam_increment_from_saved_state();
        if (geometric == 1)
            for (int n = 0; n < 2; ++n)
                for (int k = 0; k < 3; ++k) {
                    const auto i = static_cast<std::size_t>(2 * k + n);
                    F.Xs[i] = F.Xc[i] - du.step[static_cast<std::size_t>(6 * n + k)];
                }
    }
    // 6. The triads.
    const bool update = geometric == 1 && (driver::STEP_STATE.global_step != 1 || loop.ITER_COUNT > 0 ||
                                           driver::STEP_STATE.STRESS_PASS_KIND != 0);
    // The length was set to zero before the history was read, so a zero here means no saved triad,
    // and the element starts from its initial axes. The first iteration of step 1 does so too,
    // unless it is a stress pass.
    if (update && F.L > 0) {
        // Kept before the call, which takes F.T and F.L as the start-of-increment state and
        // overwrites both. It divides the relative end displacements by the old length to get the
        // rotation.
        F.Ts = F.T;
        F.Ls = F.L;
        // The third point keeps its initial position; mode 2 looks at the two ends alone.
        std::array<double, 3> xc{F.Xc[0], F.Xc[1], F.X0[2]}, yc{F.Xc[2], F.Xc[3], F.X0[5]}, zc{F.Xc[4], F.Xc[5], F.X0[8]};
        BEAM_GEOMETRY(xc, yc, zc, F.T, F.L, 2);
        // A bolt bar keeps its axial stiffness E A / L as it stretches.
        if (BEAM_REAL_CONSTANTS.tension_only > 0 && F.L0 > 0) {
            // With L0 = 100 and L = 102 the modulus grows by the factor 1.02, so E / L remains the
            // initial E / 100. bolt_preload has run by now and has used the unscaled modulus.
            m.E *= F.L / F.L0;
            m.G *= F.L / F.L0;
        }
    } else {
        F.T = F.Ts = F.T0;
        F.L = F.Ls = F.L0;
    }
    // 7. Follower pressures.
    if (face_loads_due() &&
        modeldb::DB_GET_INT(modeldb::FILE_TABLE.psr, loop.current, 1) != 0) {
        std::array<double, 6> deformed{}, translations{};
        for (int n = 0; n < 2; ++n)
            for (int k = 0; k < 3; ++k) translations[static_cast<std::size_t>(3 * n + k)] = du.total[static_cast<std::size_t>(6 * n + k)];
        // Needs the current triad, so the pressures have to follow the update of the axes.
        FACE_DEFORMED_XYZ(loop.BEAM_KIND, 0, std::span<const float>(coords.data(), 6), deformed, translations, F.T);
        GET_FACE_PRESSURE(global, deformed, 0, 3, group_word(1), 0.0);
    }
    // 8. Temperatures.
    m.T_avg = m.T2 = m.T_ref = m.T_c = m.T4 = 0;
    if (ac.temperature_load != 0) {
        const auto level = [](std::int32_t k) {
            double t = 0;
            ELEM_NODAL_AVG(t, {}, 1, k);
            return t;
        };
        const std::int32_t step = driver::STEP_STATE.global_step;
        m.T_avg = level(0);
        // Step 1 has no earlier step to look back on and uses the current average instead.
        m.T2 = step <= 1 ? m.T_avg : level(1);
        m.T_ref = level(2);
        const double l3 = level(3);
        // Must be formed before the next line replaces T_ref. In step 3 with level 2 at 20 and
        // level 3 at 50, T_c is 30, and in a later iteration or a stress pass T_ref then becomes
        // 50. Step 2 takes level 3 whole, and step 1 takes 0.
        m.T_c = step <= 1 ? 0.0 : step == 2 ? l3 : l3 - m.T_ref;
        if (stress_pass() || loop.ITER_COUNT > 0) m.T_ref = l3;
        if (buffers.ELEM2_FLAG != 0) m.T4 = level(4);
    }
    // 9.
    BEAM_STIFF(beam_option, matl_code);
    // These four terms couple the axial displacements of the two ends (degrees of freedom 1 and
    // 7); bending and torsion are not scaled. The exact comparison works because bolt_preload sets
    // exactly 1 for elements without initial strain.
    if (m.axial_factor != 1)
        for (auto [i, j] : {std::pair{1, 1}, {1, 7}, {7, 1}, {7, 7}}) m12(w.local_stiff, i, j) *= m.axial_factor;
    BEAM_STRESS(linear, geometric, beam_option, section_switch, matl_code, matl_temp_code);
    // 10.
    if (stress_pass()) return;
    // 11. Internal forces in global axes.
    auto& em = BEAM_ELEM_MATRICES;
    em.fint.fill(0);
    // Mode 2 turns local into global values, the reverse of mode 1 in BEAM_GEOMETRY. It uses the
    // current triad, so the forces follow the deformed axis.
    TRANS3_VEC(std::span<const double>(w.end_forces.data(), 12), F.T, em.fint, 12, 2);
    if (driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 3) {
        // The local axes as columns (the triad's rows).
        std::array<double, 9> axes{};
        for (int k = 1; k <= 3; ++k)
            for (int i = 1; i <= 3; ++i) axes[static_cast<std::size_t>(3 * (k - 1) + i - 1)] = tri(F.T, k, i);
        connectors::PRINT_CONNECTOR_REACTIONS(std::span<const double>(w.end_forces.data(), 12), axes, 1);
    }
    // 12.
    if (loop.STIFF_KEEP > 0) return;
    // 13. The stiffness in global axes, packed.
    em.packed.fill(0);
    // A copy, because the rotation works in place.
    Mat12 K = w.local_stiff;
    rotate_line_matrix(K, F.T);
    // With STIFF_KEEP below zero an elastic beam leaves its material stiffness out; under large
    // displacements the packed matrix then holds the geometric part alone.
    if (!(loop.STIFF_KEEP < 0 && matl_code < 3)) pack_upper(K, em.packed, false);
    // 14. The geometric stiffness of elastic beams.
    if (geometric != 0 && matl_code < 3) {
        // Has to come after the material stiffness has been copied out, since the geometric
        // stiffness is picked up from the same local_stiff on the next line.
        BEAM_LOADS(beam_option);
        Mat12 G = w.local_stiff;
        rotate_line_matrix(G, F.T);
        pack_upper(G, em.packed, true);
    }
}

// Mode 2 writes the record, any other value reads it. One record serves the whole element: triad
// in d0 to d8, length in d9, local displacements from d10, end forces from d22. With the totals
// that makes 46 doubles, or 92 four-byte words.
void BEAM_STATE_SAVE(std::int32_t mode) {
    auto& F = BEAM_FRAME;
    auto& w = BEAM_WORK;
    auto& du = BEAM_DISPLACEMENTS;
    // d34..d45 after the layout's values: the totals of the saved state.
    line_hist_locate(92);
    if (mode == 2) {
        // Empties the buffer first, so that nothing of another record is written along.
        line_hist_clear();
        for (int k = 0; k < 9; ++k) line_hist_set(k, F.T[static_cast<std::size_t>(k)]);
        line_hist_set(9, F.L);
        for (int k = 0; k < 12; ++k) {
            line_hist_set(10 + k, w.local_disp[static_cast<std::size_t>(k)]);
            line_hist_set(22 + k, w.last_forces[static_cast<std::size_t>(k)]);
            line_hist_set(34 + k, du.total[static_cast<std::size_t>(k)]);
        }
        line_hist_write(1, 1);
        return;
    }
    line_hist_read(1, 1);
    for (int k = 0; k < 9; ++k) F.T[static_cast<std::size_t>(k)] = line_hist_get(k);
    F.L = line_hist_get(9);
    for (int k = 0; k < 12; ++k) {
        w.local_disp[static_cast<std::size_t>(k)] = line_hist_get(10 + k);
        w.last_forces[static_cast<std::size_t>(k)] = line_hist_get(22 + k);
        // The stored totals go to saved and not to total, which holds the current displacements.
        // beam_increment_from_saved_state needs both.
        du.saved[static_cast<std::size_t>(k)] = line_hist_get(34 + k);
    }
}

void beam_increment_from_saved_state() {
    auto& du = BEAM_DISPLACEMENTS;
    // With nothing saved the subtracted values are zero, and the increment equals the whole
    // displacement.
    for (std::size_t i = 0; i < 12; ++i) du.step[i] = du.total[i] - du.saved[i];
}

// Saves (mode 2) or restores one section point. Triad, length, end forces and totals belong to the
// whole element but are repeated in each record; on reading, every call overwrites them, so all
// records of an element have to be written from the same state.
void BEAM_STATE(std::int32_t station, std::int32_t point, std::int32_t N, std::int32_t matl_code, std::int32_t mode) {
    auto& F = BEAM_FRAME;
    auto& w = BEAM_WORK;
    auto& pa = BEAM_POINT_ARRAYS;
    auto& du = BEAM_DISPLACEMENTS;
    const std::size_t p = pt(station, point);
    // Points run fastest: with N = 5, station 2 and point 3 give record 8 of 15.
    const std::int32_t record = (station - 1) * N + point;
    const bool plastic = matl_code == 3;
    const bool kinematic = plastic && ELEM_SHAPE_TABLES.HARDENING_KIND == 1;
    const bool visco = matl_code == 9;
    // Nine values per section point in VE, but nine per station in VS; the index s counts from 1.
    const auto ve = [&](int k) -> double& { return pa.VE[9 * p + static_cast<std::size_t>(k - 1)]; };
    const auto vs = [&](int k, int s) -> double& { return pa.VS[static_cast<std::size_t>(9 * (s - 1) + k - 1)]; };
    // The 12 totals of the saved state follow the layout's values: d31..d42,
    // or d43..d54 behind the viscoelastic states.
    const std::int32_t totals = visco ? 43 : 31;
    line_hist_locate(visco ? 110 : 88);
    if (mode == 2) {
        line_hist_clear();
        for (int k = 0; k < 9; ++k) line_hist_set(k, F.T[static_cast<std::size_t>(k)]);
        line_hist_set(9, F.L);
        for (int k = 0; k < 12; ++k) line_hist_set(10 + k, w.last_forces[static_cast<std::size_t>(k)]);
        line_hist_set(22, pa.sigma[p]);
        line_hist_set(23, pa.eps[p]);
        for (int k = 0; k < 12; ++k) line_hist_set(totals + k, du.total[static_cast<std::size_t>(k)]);
        if (plastic) {
            line_hist_set(24, pa.yield[p]);
            line_hist_set(29, pa.ep[p]);
            // Counted in bytes, 344 is 43 * 8, the first place behind d42, and 348 is the next
            // integer. Viscoelastic records hold totals there, which does no harm because the two
            // materials exclude each other.
            line_hist_set_word(344, pa.state[p]);
            // Isotropic hardening leaves these slots as line_hist_clear left them, and the read
            // below skips them under the same condition.
            if (kinematic) {
                line_hist_set(25, pa.K1[p]), line_hist_set(26, pa.K2[p]), line_hist_set(27, pa.K3[p]);
                line_hist_set(28, pa.K4[p]), line_hist_set(30, pa.K5[p]);
                line_hist_set_word(348, pa.dir[p]);
            }
        }
        if (visco) {
            // The first eight values take d24 to d31, so the totals cannot start at d31 as they do
            // for other materials. The ninth goes to d41, behind the station values.
            for (int k = 1; k <= 8; ++k) line_hist_set(23 + k, ve(k));
            line_hist_set(41, ve(9));
            // These values exist once per station, so the record of point 1 carries them, for
            // stations 1 and 2. The read has to use the same condition.
            if (point == 1 && station <= 2) {
                line_hist_set(32, pa.VA[static_cast<std::size_t>(station - 1)]);
                for (int k = 1; k <= 8; ++k) line_hist_set(32 + k, vs(k, station));
                if (station == 2) line_hist_set(42, vs(9, 2));
            }
        }
        line_hist_write(record, 3 * N);
        return;
    }
    // Mirrors the write slot by slot; a slot moved in one branch has to move in the other.
    line_hist_read(record, 3 * N);
    for (int k = 0; k < 9; ++k) F.T[static_cast<std::size_t>(k)] = line_hist_get(k);
    F.L = line_hist_get(9);
    for (int k = 0; k < 12; ++k) w.last_forces[static_cast<std::size_t>(k)] = line_hist_get(10 + k);
    pa.sigma[p] = line_hist_get(22);
    pa.eps[p] = line_hist_get(23);
    for (int k = 0; k < 12; ++k) du.saved[static_cast<std::size_t>(k)] = line_hist_get(totals + k);
    if (plastic) {
        pa.yield[p] = line_hist_get(24);
        pa.ep[p] = line_hist_get(29);
        pa.state[p] = line_hist_word(344);
        if (kinematic) {
            pa.K1[p] = line_hist_get(25), pa.K2[p] = line_hist_get(26), pa.K3[p] = line_hist_get(27);
            pa.K4[p] = line_hist_get(28), pa.K5[p] = line_hist_get(30);
            pa.dir[p] = line_hist_word(348);
        }
    }
    if (visco) {
        for (int k = 1; k <= 8; ++k) ve(k) = line_hist_get(23 + k);
        ve(9) = line_hist_get(41);
        if (point == 1 && station <= 2) {
            pa.VA[static_cast<std::size_t>(station - 1)] = line_hist_get(32);
            for (int k = 1; k <= 8; ++k) vs(k, station) = line_hist_get(32 + k);
            if (station == 2) vs(9, 2) = line_hist_get(42);
        }
    }
}

// Writes or reads the three station records of a user model in one call. Strains start at d0,
// stresses at d25 and the element values at d50, which leaves room for 25 points per station.
void BEAM_STATE_SAVE2(std::int32_t N, std::int32_t mode) {
    auto& F = BEAM_FRAME;
    auto& w = BEAM_WORK;
    auto& pa = BEAM_POINT_ARRAYS;
    auto& du = BEAM_DISPLACEMENTS;
    line_hist_locate(126);
    // Keeps the point loops within the section arrays when N is larger.
    const std::int32_t n = std::min(N, kSectionPoints);
    for (std::int32_t k = 1; k <= 3; ++k) {
        if (mode == 2) {
            line_hist_clear();
            for (std::int32_t j = 1; j <= n; ++j) {
                line_hist_set(j - 1, pa.eps[pt(k, j)]);
                line_hist_set(25 + j - 1, pa.sigma[pt(k, j)]);
            }
            // d50..d61: the end forces in record 1, the totals of the saved
            // state in record 2 (record 3 takes the triad and the length).
            const auto& tail = k == 2 ? du.total : w.last_forces;
            for (int i = 0; i < 12; ++i) line_hist_set(50 + i, tail[static_cast<std::size_t>(i)]);
            // Has to follow the loop above, since it overwrites d50 to d59. The last two end
            // forces stay behind in d60 and d61 of this record, and the read does not use them.
            if (k == 3) {
                for (int i = 0; i < 9; ++i) line_hist_set(50 + i, F.T[static_cast<std::size_t>(i)]);
                line_hist_set(59, F.L);
            }
            line_hist_write(k, 3);
        } else {
            line_hist_read(k, 3);
            // The tail means something different in each record, so the read must pair it with the
            // station exactly as the write did: forces in 1, totals in 2, triad and length in 3.
            if (k == 1)
                for (int i = 0; i < 12; ++i) w.last_forces[static_cast<std::size_t>(i)] = line_hist_get(50 + i);
            if (k == 2)
                for (int i = 0; i < 12; ++i) du.saved[static_cast<std::size_t>(i)] = line_hist_get(50 + i);
            for (std::int32_t j = 1; j <= n; ++j) {
                pa.eps[pt(k, j)] = line_hist_get(j - 1);
                pa.sigma[pt(k, j)] = line_hist_get(25 + j - 1);
            }
            if (k == 3) {
                for (int i = 0; i < 9; ++i) F.T[static_cast<std::size_t>(i)] = line_hist_get(50 + i);
                F.L = line_hist_get(59);
            }
        }
    }
}

} // namespace solver::elements
