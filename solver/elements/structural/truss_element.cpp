#include "solver/elements/structural/truss_element.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/connectors/connector_elements.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/result_records.h"
#include "solver/driver/run_end.h"
#include "solver/driver/stress_file.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/materials/input_notes.h"
#include "solver/materials/material_records.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/real_constants.h"
#include "solver/materials/temperature_data.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

TrussWork TRUSS_WORK;
TrussGroupState TRUSS_GROUP;

namespace {

const common::RecordReset truss_work_reset{[] { TRUSS_WORK.reset(); }};
const common::RecordReset truss_group_reset{[] { TRUSS_GROUP.reset(); }};

using driver::report_line;

std::int32_t group_word(int w) { return modeldb::GROUP_TABLE.word(CUR_GROUP.group, w); }
std::int32_t output_kind_of_pass() { return driver::STEP_STATE.STRESS_PASS_KIND; }
bool stiffness_formed() { return equations::ELEM_LOOP.STIFF_KEEP == 0; }
bool abandoned() {
    return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason > 8;
}

// Material option of the group -> material code; options a truss does not
// offer end the run after the material-not-available note.
std::int32_t truss_material_code(std::int32_t option, std::int32_t& hardening) {
    hardening = 0;
    switch (option) {
    case 0: return 1;
    case 1: return 3;
    case 2: hardening = 1; return 3;
    case 4: return 5;
    case 8: return 9;
    case 11: return 12;
    default:
        if (option > 100) return option;
        materials::ELEM_NOTES(option, 1, 0, 0);
        driver::RUN_END();
        return 1;
    }
}

// The report header of a truss group.
void print_header() {
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const std::int32_t code = ELEM_GAUSS_WORK.MATL_CODE;
    const std::int32_t creep = TRUSS_GROUP.creep;
    const bool strains = ac.strain_output[0] != 0;
    const auto five = [](const std::string& t) { report_line("     " + t); };
    report_line("");
    report_line("");
    report_line(std::string(strains ? " Stress and Strain Printout for Truss Element Group Nuber"
                                    : " Stress Printout for Truss Element Group Number") +
                common::fmt_i(CUR_GROUP.group, 4));
    const bool material = !(code < 3 && creep == 0);
    if (TRUSS_GROUP.geometric == 0)
        five(material ? "Type of Nonlinearity = Material only" : "Type of Nonlinearity = None");
    else
        five(material ? "Type of Nonlinearity = Geometric [U.L.] and Material" : "Type of Nonlinearity = Geometric [U.L.]");
    const std::string mm = "Material Model ..... = ";
    switch (code) {
    case 1: five(mm + (creep ? "Elastic & Creep, Isotropic" : "Linear Elastic Isotropic")); break;
    case 3:
        if (creep) five(mm + "Elasto-Plastic & Creep (von Mises)");
        else five(mm + (TRUSS_GROUP.hardening_kind == 1 ? "Elasto-Plastic (von Mises, kinematic hardening)"
                                                        : "Elasto-Plastic (von Mises, isotropic hardening)"));
        break;
    case 5: five(mm + "Nonlinear Elastic"); break;
    case 9: five(mm + "Viscoelastic (Generalized Maxwell Model)"); break;
    case 12: five(mm + "Concrete"); break;
    default:
        if (code > 100) five("User Defined  Model  =" + common::fmt_i(code - 100, 5) + (creep ? "     (& Creep)" : ""));
        break;
    }
    if (creep) five("Material Creep Law.. =" + common::fmt_i(creep, 3));
    report_line("");
    const bool damage = ac.step_words[1] == 0;
    if (!strains) {
        if (code > 100) {
            report_line("  Element Number    Axial Force          Stress");
        } else {
            report_line("  Element Number    Axial Force     Elastic/Plastic        Stress  " +
                        std::string(code == 12 ? (damage ? "     Damage Factor " : "     Yield Factor  ") : ""));
        }
        return;
    }
    const std::string tail = "       Total Strain   Thermal Strain   Creep Strain   Plastic Strain";
    if (code > 100) {
        report_line(" Element");
        report_line(" Number    Axial Force" + std::string(17, ' ') + "Stress" + tail);
    } else if (code == 12) {
        report_line(" Element" + std::string(18, ' ') + "Elastic/" + std::string(20, ' ') + (damage ? "Damage" : "Yield"));
        report_line(" Number    Axial Force    Plastic      Stress         Factor        Total Strain   Thermal Strain   Creep Strain   Plastic Strain");
    } else {
        report_line(" Element" + std::string(18, ' ') + "Elastic/");
        report_line(" Number    Axial Force    Plastic      Stress" + tail);
    }
}

// One row of the truss table.
void print_row(double sigma) {
    const auto& w = TRUSS_WORK;
    const std::int32_t code = ELEM_GAUSS_WORK.MATL_CODE;
    const std::int32_t label = equations::ELEM_LOOP.current;
    const auto e = [](double v) { return common::fmt_e(v, 14, 7); };
    const std::string state = common::fmt_a(TRUSS_GROUP.state_text, 7);
    if (modeldb::ANALYSIS_CONTROL.strain_output[0] == 0) {
        if (code > 100) {
            report_line("  " + common::fmt_i(label, 7) + std::string(9, ' ') + e(w.F) + "      " + e(sigma));
        } else {
            std::string row = "  " + common::fmt_i(label, 7) + std::string(10, ' ') + e(w.F) + "      " + state +
                              std::string(10, ' ') + e(sigma);
            if (code == 12) row += " " + e(w.concrete_factor);
            report_line(row);
        }
        return;
    }
    std::string row = " " + common::fmt_i(label, 7) + "  " + e(w.F);
    row += code > 100 ? std::string(9, ' ') : "  " + state;
    row += "  " + e(sigma);
    if (code == 12) row += "  " + e(w.concrete_factor);
    for (const double s : w.print) row += "  " + e(s);
    report_line(row);
}

void group_change(std::int32_t phase) {
    auto& loop = equations::ELEM_LOOP;
    auto& gw = ELEM_GAUSS_WORK;
    auto& tg = TRUSS_GROUP;
    loop.HEADER_GROUP = CUR_GROUP.group;
    tg.state_text = "ELASTIC";
    TRUSS_WORK.out_of_block = false;
    tg.geometric = std::min(group_word(7), 1);
    tg.creep = group_word(8);
    gw.MATL_CODE = truss_material_code(group_word(6), tg.hardening_kind);
    ELEM_SHAPE_TABLES.HARDENING_KIND = tg.hardening_kind;
    driver::STEP_RESET.GROUP_LDISP_WORD = tg.geometric;
    driver::STEP_RESET.GROUP_CREEP_WORD = tg.creep;
    equations::GROUP_START(tg.geometric, gw.MATL_CODE, 4);
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& print = MAT_POINT_PROPS.strain_print;
    for (int k = 0; k < 4; ++k) print[static_cast<std::size_t>(k)] = ac.strain_output[static_cast<std::size_t>(k + 1)];
    const std::int32_t code = gw.MATL_CODE;
    if (ac.temperature_load == 0) print[1] = 0;
    if (tg.creep == 0 && code != 9) print[2] = 0;
    if (code != 3 && code != 12) print[3] = 0;
    if (phase == 3) return;
    if (stiffness_formed() && output_kind_of_pass() == 0) shell::MSG_SCREEN(10245, {}, 1);
    TRUSS_WORK.print.fill(0.0);
}

// Prints the group header once per group and pass.
void header_once() {
    const std::int32_t kind = output_kind_of_pass();
    if (kind != 1 && kind != 3) return;
    auto& tg = TRUSS_GROUP;
    const std::int32_t pass = driver::STEP_STATE.global_step * 4 + kind;
    if (tg.header_group == CUR_GROUP.group && tg.header_pass == pass) return;
    tg.header_group = CUR_GROUP.group;
    tg.header_pass = pass;
    print_header();
}

// The end coordinates (undeformed) of the current element.
void end_coordinates(std::array<double, 3>& x1, std::array<double, 3>& x2) {
    const auto& X = TRUSS_WORK.X;
    for (std::size_t k = 0; k < 3; ++k) {
        x1[k] = X[k];
        x2[k] = X[3 + k];
    }
}

// A plain truss: its two nodes are its ends.
void truss_ends() {
    for (std::size_t k = 0; k < 6; ++k) TRUSS_WORK.X[k] = ELEM_DOFS.coords[k];
}

// DOFs per node slot of a connector element.
std::int32_t connector_dofs_per_node(std::int32_t selector) { return selector == 2 ? 6 : 3; }

// The node slots of the current connector element and its DOF map (every
// slot keeps its place; an empty slot has no equations).
std::int32_t connector_dof_map(std::int32_t selector) {
    const std::int32_t dpn = connector_dofs_per_node(selector);
    const std::int32_t slots = std::clamp(equations::ELEM_LOOP.node_count, 2, 12);
    GET_ELEM_DOFS(slots, dpn);
    return slots;
}

// The two ends of the current connector element from its node slots: end
// points and end translations into TRUSS_WORK.
void connector_ends(std::int32_t selector) {
    auto& w = TRUSS_WORK;
    const std::int32_t slots = std::clamp(equations::ELEM_LOOP.node_count, 2, 12);
    connectors::CONNECTOR_FRAME(std::span<const float>(ELEM_DOFS.coords.data(), static_cast<std::size_t>(3 * slots)),
                                w.dofs, selector);
    const auto& ends = connectors::CONNECTOR_ELEM_WORK.ends;
    for (std::size_t e = 0; e < 2; ++e)
        for (std::size_t k = 0; k < 3; ++k) {
            w.X[3 * e + k] = ends[e].X[k];
            w.u[3 * e + k] = ends[e].U[k];
        }
}

double length_of(const std::array<double, 3>& d) { return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]); }

void mass_phase(std::span<double> global, std::int32_t selector) {
    auto& w = TRUSS_WORK;
    w.selector = selector;
    if (selector == 0) {
        GET_ELEM_DOFS(2, 3);
        w.dofs = 6;
        truss_ends();
    } else {
        w.dofs = connector_dof_map(selector) * connector_dofs_per_node(selector);
        connector_ends(selector);
    }
    materials::BEAM_SECTION();
    std::array<double, 3> x1{}, x2{}, d{};
    end_coordinates(x1, x2);
    for (int k = 0; k < 3; ++k) d[static_cast<std::size_t>(k)] = x2[static_cast<std::size_t>(k)] - x1[static_cast<std::size_t>(k)];
    const double A = CUR_GROUP.R[0];
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    // The set's density itself: the mass pass runs before any element pass
    // has set the temperature factors of the property tables (as the other
    // elements, the mass takes no temperature factor).
    const double rho = materials::prop_entry(materials::SLOT_DENSITY, set);
    const double m = rho * 0.5 * A * length_of(d);
    const auto add = [&](std::size_t i, double value) {
        const std::int32_t e = ELEM_DOFS.ELEM_LM[i];
        if (e >= 1 && static_cast<std::size_t>(e) <= global.size()) global[static_cast<std::size_t>(e - 1)] += value;
    };
    if (selector == 0) {
        for (std::size_t i = 0; i < 6; ++i) add(i, m);
        return;
    }
    // Each end's half goes to the translations of its nodes by their weights
    // (a face end spreads it over the face).
    const auto& cw = connectors::CONNECTOR_ELEM_WORK;
    for (const auto& end : cw.ends)
        for (std::int32_t k = 0; k < end.count; ++k) {
            const auto base = static_cast<std::size_t>(end.slot[static_cast<std::size_t>(k)] * cw.dofs_per_node);
            for (std::size_t i = 0; i < 3; ++i) add(base + i, end.N[static_cast<std::size_t>(k)] * m);
        }
}

// The hardening of an elasto-plastic bar must leave a positive plastic
// modulus: a tangent modulus not below the elastic modulus, on the bilinear
// law or on a segment of the stress-strain curve, ends the run with a
// message naming the element, the material set and the values.
std::string number_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}
void refuse_hardening(const std::string& what, double Et, double E) {
    const std::string text = "Error: truss element " + std::to_string(equations::ELEM_LOOP.current) +
                             ", material set " + std::to_string(std::abs(CUR_GROUP.material_set) % 10000) + ": " + what +
                             " " + number_text(Et) + " is not below the elastic modulus " + number_text(E);
    report_line("");
    report_line(" " + text);
    shell::STATUS_TEXT(text, 2);
    driver::RUN_END();
}
void check_hardening(double E, double Et) {
    const auto& c = materials::MATL_CURVE_WORK;
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    if (c.n >= 2 && c.set == set) {
        const double E0 = c.e[0] != 0 ? static_cast<double>(c.s[0]) / static_cast<double>(c.e[0]) : 0.0;
        for (std::int32_t i = 1; i < c.n; ++i) {
            const auto a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(i);
            const double de = static_cast<double>(c.e[b]) - static_cast<double>(c.e[a]);
            const double slope = de != 0 ? (static_cast<double>(c.s[b]) - static_cast<double>(c.s[a])) / de
                                         : std::numeric_limits<double>::infinity();
            if (!(E0 > 0) || slope >= E0)
                refuse_hardening("the slope of segment " + std::to_string(i) + " of the stress-strain curve", slope, E0);
        }
        return;
    }
    if (Et >= E) refuse_hardening("the tangent modulus", Et, E);
}

// Geometry: lengths, axis and strain of the current element.
void truss_geometry(std::int32_t code) {
    auto& w = TRUSS_WORK;
    std::array<double, 3> x1{}, x2{}, d0{};
    end_coordinates(x1, x2);
    for (int k = 0; k < 3; ++k) d0[static_cast<std::size_t>(k)] = x2[static_cast<std::size_t>(k)] - x1[static_cast<std::size_t>(k)];
    w.L0 = length_of(d0);
    if (!(w.L0 > 0)) {
        report_line(" Error: truss element " + std::to_string(equations::ELEM_LOOP.current) + " has zero length");
        driver::RUN_END();
    }
    w.E_tangent_scale = 1;
    if (TRUSS_GROUP.geometric != 0) {
        std::array<double, 3> d{};
        for (int k = 0; k < 3; ++k)
            d[static_cast<std::size_t>(k)] = d0[static_cast<std::size_t>(k)] + w.u[static_cast<std::size_t>(3 + k)] -
                                             w.u[static_cast<std::size_t>(k)];
        w.L = length_of(d);
        if (!(w.L > 0)) w.L = 1e-8;
        w.strain = (w.L - w.L0) / w.L0 + w.e0;
        for (int k = 0; k < 3; ++k) w.n[static_cast<std::size_t>(k)] = d[static_cast<std::size_t>(k)] / w.L;
        if (CUR_GROUP.material_set < 0) w.E_tangent_scale = w.L / w.L0;
    } else {
        for (int k = 0; k < 3; ++k) w.n[static_cast<std::size_t>(k)] = d0[static_cast<std::size_t>(k)] / w.L0;
        double s = 0;
        for (int k = 0; k < 3; ++k)
            s += w.n[static_cast<std::size_t>(k)] * (w.u[static_cast<std::size_t>(3 + k)] - w.u[static_cast<std::size_t>(k)]);
        w.strain = s / w.L0;
        if (TRUSS_GROUP.init_strain_mode == 1) w.strain = w.e0;
        w.L = w.L0;
    }
    if (code == 5 && std::abs(w.strain) < static_cast<double>(9.99999996e-12f)) w.strain = 0;
    if (output_kind_of_pass() != 0 && MAT_POINT_PROPS.strain_print[0] != 0) w.print[0] = w.strain;
}

// The spring values of a connector element from its real constants (shear
// and torsional stiffness, constants 5 and 6), the tension and compression
// switches the section decode left, the switch offset and the initial force.
void connector_spring_values() {
    auto& sp = connectors::CONNECTOR_SPRING;
    const auto& bs = materials::BEAM_SECTION_STATE;
    sp.reset();
    sp.k_s = CUR_GROUP.R[4];
    sp.k_r = CUR_GROUP.R[5];
    sp.f_t = bs.library_switch;
    sp.f_c = bs.second_switch;
    sp.g = bs.words[2];
    // A large-displacement group carries the initial force in its strain
    // (e0 = F0 / (A E)); only a small-displacement group takes it as a load,
    // so that it acts once.
    sp.F0 = TRUSS_GROUP.geometric != 0 ? 0.0 : TRUSS_WORK.F0;
}

void stiffness_and_stress(std::span<std::int32_t> diag_addr, std::span<double> global, std::int32_t selector) {
    auto& loop = equations::ELEM_LOOP;
    auto& w = TRUSS_WORK;
    const std::int32_t code = ELEM_GAUSS_WORK.MATL_CODE;
    w.selector = selector;
    std::int32_t slots = 2;
    if (selector == 0) {
        GET_ELEM_DOFS(2, 3);
        w.dofs = 6;
    } else {
        slots = connector_dof_map(selector);
        w.dofs = slots * connector_dofs_per_node(selector);
    }
    const std::int32_t d = w.dofs;
    equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT = d;
    equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT = slots;
    driver::STEP_RESET.elem_dofs = d;
    const std::int32_t pass = output_kind_of_pass();
    std::int32_t kind = pass;
    if (pass > 1) {
        driver::STN_OUTPUT_KIND(kind);
        if (kind < 1) return;
    }
    if (stiffness_formed() && pass == 0) shell::SCREEN_MSG(1, 17, 65, loop.current);
    TRUSS_MATSET(code);
    if (w.out_of_block) return;
    if (selector == 0) {
        truss_ends();
    } else {
        connector_ends(selector);
        connector_spring_values();
    }
    truss_geometry(code);
    TRUSS_STRESS(code);
    if (abandoned()) return;
    const double sigma = w.A != 0 ? w.F / w.A : 0.0;
    // Output.
    if (kind != 4) {
        if (kind == 2 || kind == 3) {
            const std::array<double, 4> strains = w.print;
            driver::RES_REC_TRUSS(2, code, TRUSS_GROUP.state_text == "PLASTIC" ? 1 : 0, w.F, 0.0, {}, sigma, strains, 1);
        }
        if ((pass == 1 || pass == 3) && equations::IN_RANGES(loop.current) != 0) {
            header_once();
            print_row(sigma);
        }
    }
    const std::span<const std::int32_t> map(ELEM_DOFS.ELEM_LM.data(), static_cast<std::size_t>(d));
    auto& K = ELEM_STIFF_WORK.K;
    std::vector<double> fe(static_cast<std::size_t>(d), 0.0);
    // The axial force the element carries (a switched-off spring carries none).
    double P = w.Fi;
    if (selector == 0) {
        // Internal forces.
        const bool forces = driver::STEP_STATE.NONLINEAR > 0 || driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE != 0;
        if (forces)
            for (std::size_t k = 0; k < 3; ++k) {
                fe[k] = -w.Fi * w.n[k];
                fe[3 + k] = w.Fi * w.n[k];
            }
        // Stiffness: k n n^T blocks plus the initial-stress part of a
        // nonlinear group, packed upper triangle row by row.
        if (stiffness_formed()) {
            std::fill_n(K.begin(), 21, 0.0);
            std::array<double, 36> Ks{};
            if (TRUSS_GROUP.geometric != 0) AXIAL_STIFF6(w.F / w.L, w.n[0], w.n[1], w.n[2], Ks);
            for (int i = 1; i <= 6; ++i)
                for (int j = i; j <= 6; ++j) {
                    const double nn = w.n[static_cast<std::size_t>((i - 1) % 3)] * w.n[static_cast<std::size_t>((j - 1) % 3)];
                    const double sign = ((i <= 3) == (j <= 3)) ? 1.0 : -1.0;
                    K[static_cast<std::size_t>(PACKED_INDEX_B(i, j, d) - 1)] =
                        sign * w.k * nn + Ks[static_cast<std::size_t>((j - 1) * 6 + (i - 1))];
                }
        }
    } else {
        // The connector spreads its forces over the end nodes; the initial
        // force goes into the out-of-balance vector of a force pass.
        double k_a = w.k;
        const double half_mass = w.rho * w.A * w.L0 / 2;
        const std::span<double> load = pass == 0 ? global : std::span<double>{};
        connectors::CONNECTOR_ELEM_FORCE(load, w.n, w.strain, k_a, P, half_mass, map, selector, fe);
        if (stiffness_formed()) {
            std::array<double, 36> end_matrix{};
            if (TRUSS_GROUP.geometric != 0 && w.L > 0) AXIAL_STIFF6(P / w.L, w.n[0], w.n[1], w.n[2], end_matrix);
            connectors::CONNECTOR_ELEM_STIFF(K, end_matrix, w.n, k_a, map, selector, fe);
        }
    }
    equations::TRANS_EMAT(global, K, fe, {}, map, d, std::span<const std::int32_t>(loop.nodes.data(), static_cast<std::size_t>(slots)),
                          slots);
    if (abandoned()) return;
    if (stiffness_formed() && pass == 0) equations::ASM_KBLOCK(diag_addr, K, map, d);
    if (pass == 0) equations::ASM_FINT(global, map, loop.STIFF_KEEP, d, fe);
    // The reaction pass after a converged step collects the forces of the
    // connector elements (trusses that belong to no connector are passed by).
    // A small-displacement connector carries its initial force as a load
    // beside its strain force: the force it transmits is their sum.
    if (driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 3) {
        const double initial = selector != 0 ? connectors::CONNECTOR_SPRING.F0 : 0.0;
        const std::array<double, 1> force{P + initial};
        connectors::PRINT_CONNECTOR_REACTIONS(force, w.n, 2);
    }
    // Lumped mass for the element-by-element solver of a dynamic analysis.
    if (equations::EQUATION_CONTROL.EBE_PASS_ON == 1 && modeldb::ANALYSIS_CONTROL.dynamic_analysis != 0) {
        auto& mass = equations::ELEM_BUFFERS.ELEM_MASS;
        const auto n = static_cast<std::size_t>(d);
        if (mass.size() < n) mass.resize(n);
        if (selector == 0) {
            std::fill_n(mass.begin(), 6, w.rho * w.A * w.L0 / 2);
        } else {
            const auto lumped = connectors::connector_lumped_mass();
            std::fill_n(mass.begin(), n, 0.0);
            std::copy_n(lumped.begin(), std::min(n, lumped.size()), mass.begin());
        }
    }
}

} // namespace

void TRUSS_ELEM(std::span<std::int32_t> diag_addr, std::span<double> global, std::int32_t selector) {
    const std::int32_t phase = equations::PHASE_CODE.load();
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    driver::STEP_RESET.material_temp_word = set == 0 ? 0 : materials::temperature_code(set);
    if (CUR_GROUP.group != equations::ELEM_LOOP.HEADER_GROUP) group_change(phase);
    if (phase == 3) {
        mass_phase(global, selector);
        return;
    }
    stiffness_and_stress(diag_addr, global, selector);
}

void TRUSS_MATSET(std::int32_t material_code) {
    auto& w = TRUSS_WORK;
    const std::int32_t dofs = std::clamp(w.dofs, 6, static_cast<std::int32_t>(ELEM_DOFS.ELEM_LM.size()));
    const std::span<const std::int32_t> map(ELEM_DOFS.ELEM_LM.data(), static_cast<std::size_t>(dofs));
    // (a) The block test of a stiffness pass.
    w.out_of_block = false;
    if (output_kind_of_pass() == 0 && stiffness_formed()) {
        std::int32_t skip = 0;
        const auto& ec = equations::EQUATION_CONTROL;
        equations::IN_BLOCK(skip, map, dofs, ec.range_first1, ec.range_last2);
        if ((skip & 1) != 0) {
            w.out_of_block = true;
            return;
        }
    }
    // (b) Real constants.
    materials::BEAM_SECTION();
    // (c) Temperatures.
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    w.T = w.T0 = w.dT = 0;
    if (ac.temperature_load != 0) {
        ELEM_NODAL_AVG(w.T, {}, 1, 0);
        ELEM_NODAL_AVG(w.T0, {}, 1, 3);  // the previous step's temperature
        w.dT = w.T - w.T0;
    }
    // (d) Material values at temperature T.
    materials::ELEM_MAT_PROPS(TRUSS_GROUP.creep, 1, ELEM_GAUSS_WORK.MATL_CODE, w.T);
    // (e) Element displacements (a connector's come with its ends).
    w.u.fill(0.0);
    if (w.selector == 0) GATHER_TOTAL_DISP(map.first(6), 6, w.u);
    // (f) Material constants.
    using namespace materials;
    const std::int32_t mset = CUR_GROUP.material_set;
    w.E = prop_value(SLOT_EX, mset);
    w.alpha = prop_value(SLOT_ALPX, mset);
    w.rho = prop_value(SLOT_DENSITY, mset);
    w.yield = w.Et = w.beta = 0;
    double E_initial = w.E;
    switch (material_code) {
    case 3:
        w.yield = prop_value(SLOT_YIELD, mset);
        w.Et = prop_value(SLOT_TANGENT, mset);
        w.beta = TRUSS_GROUP.hardening_kind == 1 ? kinematic_share(mset) : 0.0;
        check_hardening(w.E, w.Et);
        break;
    case 5: {
        CURVE_SETUP(1);
        // The modulus of an initial force: slope of the first segment at or
        // after zero strain.
        const auto& c = MATL_CURVE_WORK;
        for (std::int32_t i = 0; i + 1 < c.m; ++i) {
            const auto a = static_cast<std::size_t>(i);
            if (c.x[a] >= 1e-8 || c.x[a + 1] > 0) {
                if (c.x[a + 1] != c.x[a]) E_initial = (c.y[a + 1] - c.y[a]) / (c.x[a + 1] - c.x[a]);
                break;
            }
        }
        break;
    }
    case 9:
        MAT_PROPS_LOAD(std::abs(mset) % 10000, w.E, prop_value(SLOT_NUXY, mset));
        break;
    case 12: {
        // The concrete constants (compressive strength, strain at it); an
        // initial force is turned into strain at 3.8363 fpc / epsu.
        MAT_PAIR_FETCH(std::abs(mset) % 10000);
        // (The material-set checks refuse constants that are not positive.)
        const auto& c = MATL_CURVE_WORK.concrete;
        if (c[1] != 0) E_initial = 3.8363 * c[0] / c[1];
        break;
    }
    default:
        break;
    }
    // (g) Area, initial force and strain.
    w.A = CUR_GROUP.R[0];
    w.F0 = CUR_GROUP.R[2];
    w.e0 = CUR_GROUP.R[3];
    if (w.F0 != 0 && w.e0 == 0 && w.A != 0 && E_initial != 0) w.e0 = w.F0 / w.A / E_initial;
    if (ac.model_origin == 6 && TRUSS_GROUP.init_strain_mode == 0) w.F0 = w.e0 = 0;
    // (h) A temperature-dependent expansion coefficient is that of the
    // element temperature (ELEM_MAT_PROPS above): the update takes the
    // thermal strain as alpha(T) T.
}

void AXIAL_STIFF6(double k, double, double, double, std::span<double, 36> K) {
    std::fill(K.begin(), K.end(), 0.0);
    for (int i = 0; i < 3; ++i) {
        const auto at = [&](int r, int c) -> double& { return K[static_cast<std::size_t>(c * 6 + r)]; };
        at(i, i) = k;
        at(i + 3, i + 3) = k;
        at(i, i + 3) = -k;
        at(i + 3, i) = -k;
    }
}

} // namespace solver::elements
