// The stress printout of a shell element and its result record with the
// record's status words, the through-thickness rule of a shell group, and
// the equivalent stress of a shell stress state.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/plot_file.h"
#include "solver/driver/report_units.h"
#include "solver/driver/result_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/shell_element.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/equations/assembly/element_loop.h"

namespace solver::elements {

namespace {

using driver::report_line;

std::string pe(double v, int w, int d) { return common::fmt_e(v, w, d, 0, 1); }

// The five of a strain table's six values (x, y, xy, z, xz, yz) that a
// result record keeps: the thickness strain is left out, as sigma-z is.
constexpr std::array<std::size_t, 5> kRecordStrains{0, 1, 2, 4, 5};

// The status words of the current element's result record.
struct StatusWords {
    float element = 0;
    std::array<float, kShellMaxNodes> node{};
};

// The layer table of a composite element: the faces of every layer from the
// top layer down, with the interlaminar shear below each layer but the first.
void print_layers(std::int32_t code, std::int32_t output_axes) {
    const auto& out = SHELL_OUTPUT;
    const int layers = std::clamp(SHELL_GROUP.layer_count, 0, kMaxLayers);
    const bool tsai_wu = code == 8;
    const std::string columns = "  SIGMA-X    SIGMA-Y    TAU-XY     TAU-XZ     TAU-YZ      ";
    const std::string unit = output_axes == 2 ? "STR(M)" : "STR";
    report_line("");
    if (tsai_wu) {
        report_line(" LAYER STATE CNTR" + columns + "FAIL CRI.");
        report_line(" NO.         " + unit);
    } else {
        report_line(" LAYER CNTR" + columns + "VON MISES");
        report_line(" NO.   " + unit);
    }
    for (int k = layers; k >= 1; --k) {
        const auto K = static_cast<std::size_t>(k - 1);
        for (int f = 0; f < 2; ++f) {
            std::array<double, 5> v{};
            for (std::size_t i = 0; i < 5; ++i) v[i] = out.layer_surface[K][static_cast<std::size_t>(6 * f) + i];
            std::string row = " " + common::fmt_i(k, 4);
            if (tsai_wu) {
                const std::int32_t st = out.layer_status[K];
                row += f == 0 ? "  " + std::string(st == 1 ? "FAIL1" : st == 2 ? "FAIL2" : " OK  ") + " TOP" : std::string(8, ' ') + "BOT";
            } else {
                row += f == 0 ? "  TOP" : "  BOT";
            }
            for (const double x : v) row += " " + pe(x, 10, 3);
            if (tsai_wu) row += "   " + pe(out.layer_failure[K][static_cast<std::size_t>(f)], 12, 5);
            else row += "   " + pe(SHELL_VON_MISES(v), 11, 5);
            report_line(row);
        }
        if (k > 1) {
            report_line("");
            report_line("    INTERLAMINAR SHEAR STRESSES TAUXZ = " + pe(out.layer_interlaminar[K][0], 12, 5) +
                        "     TAUYZ = " + pe(out.layer_interlaminar[K][1], 12, 5));
            report_line("");
        }
    }
    // The strain tables of the strain-print options: the faces of every
    // layer from the top layer down. Tables hold x, y, xy, z, xz, yz; the
    // printout x, y, z, xy, xz, yz.
    const auto& print = MAT_POINT_PROPS.strain_print;
    const auto table = [&](const std::string& kind, const std::vector<std::string>& names, auto&& face, bool shear_lines) {
        report_line("");
        std::string head = " LAYER " + kind + " ";
        for (std::size_t i = 0; i < names.size(); ++i) head += (i == 0 ? "" : "    ") + names[i];
        report_line(head);
        report_line(" NO.   STN");
        for (int k = layers; k >= 1; --k) {
            const auto K = static_cast<std::size_t>(k - 1);
            for (int f = 0; f < 2; ++f) {
                std::string row = " " + common::fmt_i(k, 4) + (f == 0 ? "  TOP" : "  BOT");
                for (std::size_t i = 0; i < names.size(); ++i) row += " " + pe(face(K, f, i), 10, 3);
                report_line(row);
            }
            if (shear_lines && k > 1) {
                report_line("");
                report_line("    INTERLAMINAR SHEAR STRAINS GAMAXZ = " + pe(out.layer_interlaminar_strain[K][0], 12, 5) +
                            "     GAMAYZ = " + pe(out.layer_interlaminar_strain[K][1], 12, 5));
                report_line("");
            }
        }
    };
    constexpr std::array<std::size_t, 6> normal_first{0, 1, 3, 2, 4, 5};
    if (print[0] == 1)
        table("TOTAL", {"EPSLN-X", "EPSLN-Y", "EPSLN-Z", "GAMA-XY", "GAMA-XZ", "GAMA-YZ"},
              [&](std::size_t K, int f, std::size_t i) { return out.layer_total[K][static_cast<std::size_t>(6 * f) + normal_first[i]]; },
              true);
    if (print[1] == 1)
        table("THERM", {"EPSLN-X", "EPSLN-Y", "EPSLN-Z", "GAMA-XY"},
              [&](std::size_t K, int f, std::size_t i) { return out.layer_thermal[K][static_cast<std::size_t>(4 * f) + normal_first[i]]; },
              false);
    if (print[4] == 1)
        table("PRINC", {"FIRST  ", "SECOND ", "THIRD  "},
              [&](std::size_t K, int f, std::size_t i) { return out.layer_principal[K][static_cast<std::size_t>(3 * f) + i]; },
              false);
}

// The printed block of a homogeneous or composite element.
void print_element(std::int32_t composite, std::int32_t code, std::int32_t output_axes, std::int32_t nodal_output,
                   std::int32_t corners) {
    const auto& out = SHELL_OUTPUT;
    const auto& loop = equations::ELEM_LOOP;
    report_line("");
    std::string head = "  ELEMENT NUMBER = " + common::fmt_i(loop.current, 7);
    if (code == 11) {
        const std::int32_t w = out.wrinkle_status;
        head += w == 1 ? "  (STATUS=TAUT)" : w == 2 ? "  (STATUS=WRINKLED)" : w == 3 ? "  (STATUS=SLACK)" : "";
    }
    report_line(head);
    // The hyperelastic and incompressible-membrane shells report their
    // strain-energy density (per unit undeformed volume) and current
    // thickness; every large-strain shell its current thickness. A wrinkling
    // membrane reports its status only.
    if (code != 11) {
        if (SHELL_KEEPS_ENERGY(code)) {
            report_line("");
            report_line("  STRAIN ENERGY DENSITY = " + pe(out.energy_density, 11, 5) + ";  CURRENT ELEMENT THICKNESS = " +
                        pe(out.current_thickness, 11, 5));
        }
        if (driver::HIST_BUFFER.LARGE_STRAIN_WORD != 0) {
            report_line("");
            report_line("  CURRENT ELEMENT THICKNESS = " + pe(out.current_thickness, 11, 5));
        }
    }
    const auto node_label = [&](int k) { return loop.nodes[static_cast<std::size_t>(k)]; };
    if (nodal_output == 1) {
        report_line("");
        report_line(" ND F (ECS)  NX        NY        NXY       MX        MY        MXY       VX        VY");
        for (int k = 0; k < corners; ++k) {
            std::string l = common::fmt_i(node_label(k), 7) + "  ";
            for (const double v : out.node_R[static_cast<std::size_t>(k)]) l += " " + pe(v, 9, 2);
            report_line(l);
        }
    } else if (nodal_output == 2 && composite != 1) {
        report_line("");
        const bool global = output_axes == 0;
        report_line(global ? " ND S(GC)  SIGMA-X    SIGMA-Y    SIGMA-Z    TAU-XY     TAU-XZ     TAU-YZ"
                           : " ND S(ECS) SIGMA-X    SIGMA-Y    TAU-XY     TAU-XZ     TAU-YZ");
        const int n = global ? 6 : 5;
        for (int k = 0; k < corners; ++k)
            for (int f = 0; f < 2; ++f) {
                std::string l = common::fmt_i(node_label(k), 7) + (f == 0 ? " T" : " B");
                for (int i = 0; i < n; ++i)
                    l += " " + pe(out.node_surface[static_cast<std::size_t>(k)][static_cast<std::size_t>(6 * f + i)], 10, 3);
                report_line(l);
            }
    }
    report_line("");
    report_line(" CNTR FRC    NX        NY        NXY       MX        MY        MXY       VX        VY");
    std::string l = " (ECS:" + common::fmt_i(CUR_GROUP.csys, 2) + ")";
    for (const double v : out.R) l += " " + pe(v, 9, 2);
    report_line(l);
    if (composite == 1) {
        print_layers(code, output_axes);
        return;
    }
    report_line("");
    const bool states = code == 3 || code == 13;
    report_line(states ? " CNTR STR  STATUS    SIGMA-X    SIGMA-Y    TAU-XY     TAU-XZ     TAU-YZ      VON MISES"
                       : " CNTR STR  SIGMA-X    SIGMA-Y    TAU-XY     TAU-XZ     TAU-YZ      VON MISES");
    for (int f = 0; f < 2; ++f) {
        // Surface values in element axes: five of the six slots.
        std::array<double, 5> s{};
        for (std::size_t i = 0; i < 5; ++i) s[i] = out.surface[static_cast<std::size_t>(6 * f) + i];
        std::string row = std::string("    ") + (f == 0 ? "TOP" : "BOT");
        if (states) {
            const std::int32_t st = out.status[static_cast<std::size_t>(f)];
            row += "    " + std::string(st > 2 ? "Super-E" : st == 2 ? "PLASTIC" : "ELASTIC");
        } else {
            row += " ";
        }
        for (const double v : s) row += " " + pe(v, 10, 3);
        row += "   " + pe(SHELL_VON_MISES(s), 11, 5);
        report_line(row);
    }
    // The strain blocks of the strain-output options.
    const auto& print = MAT_POINT_PROPS.strain_print;
    const std::string six = " STRAIN    EPSLN-X    EPSLN-Y    EPSLN-Z    GAMA-XY    GAMA-XZ    GAMA-YZ";
    const auto block = [&](const std::array<double, 12>& table, const std::array<int, 6>& order, int n) {
        for (int f = 0; f < 2; ++f) {
            std::string row = std::string("    ") + (f == 0 ? "TOP" : "BOT") + " ";
            for (int i = 0; i < n; ++i) row += " " + pe(table[static_cast<std::size_t>(6 * f + order[static_cast<std::size_t>(i)])], 10, 3);
            report_line(row);
        }
    };
    // Tables hold x, y, xy, z, xz, yz; the printout x, y, z, xy, xz, yz.
    const std::array<int, 6> normal_first{0, 1, 3, 2, 4, 5};
    // Six strains and an effective strain per surface under a two-line head.
    const auto effective_block = [&](const std::string& title, const std::array<double, 12>& table,
                                     const std::array<double, 2>& effective) {
        report_line("");
        report_line(title + std::string(76 - title.size(), ' ') + "EFFECTIVE");
        report_line(six + "      STRAIN");
        for (int f = 0; f < 2; ++f) {
            std::string row = std::string("    ") + (f == 0 ? "TOP" : "BOT") + " ";
            for (const int i : normal_first) row += " " + pe(table[static_cast<std::size_t>(6 * f + i)], 10, 3);
            row += " " + pe(effective[static_cast<std::size_t>(f)], 10, 3);
            report_line(row);
        }
    };
    if (print[0] == 1) {
        if (code == 5) {
            effective_block(" TOTAL", out.strain[0], out.effective[0]);
        } else {
            report_line("");
            report_line(" TOTAL");
            report_line(six);
            block(out.strain[0], normal_first, 6);
        }
    }
    if (print[1] == 1) {
        report_line("");
        report_line(" THERMAL");
        report_line(" STRAIN    EPSLN-X    EPSLN-Y    EPSLN-Z    GAMA-XY");
        block(out.strain[1], normal_first, 4);
    }
    if (print[2] == 1) effective_block(" CREEP", out.strain[2], out.effective[2]);
    if (print[3] == 1) effective_block(" PLASTIC", out.strain[3], out.effective[3]);
    if (print[4] == 1) {
        report_line("");
        report_line(" PRINCIPAL" + std::string(45, ' '));
        report_line(" STRAIN    FIRST      SECOND     THIRD  ");
        block(out.strain[4], {0, 1, 2, 3, 4, 5}, 3);
    }
}

// The element's record of the stress result file (homogeneous shells).
void result_record(std::int32_t code, std::int32_t output_axes, std::int32_t corners, const StatusWords& status) {
    const auto& out = SHELL_OUTPUT;
    std::array<double, 10> surface{};
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t i = 0; i < 5; ++i) surface[5 * f + i] = out.surface[6 * f + i];
    std::array<double, 2> scalar{SHELL_VON_MISES(std::span<const double, 5>(surface.data(), 5)),
                                 SHELL_VON_MISES(std::span<const double, 5>(surface.data() + 5, 5))};
    // Strain blocks, 24 values per surface (top first): total, thermal,
    // creep and plastic as five components each (x, y, xy, xz, yz; the
    // record leaves the thickness strain out, as it does sigma-z), then the
    // three principal strains and the strain-energy density.
    std::array<double, 48> strains{};
    for (std::size_t f = 0; f < 2; ++f) {
        for (std::size_t o = 0; o < 4; ++o)
            for (std::size_t c = 0; c < 5; ++c) strains[24 * f + 5 * o + c] = out.strain[o][6 * f + kRecordStrains[c]];
        // Thermal strains keep no transverse shears.
        strains[24 * f + 8] = strains[24 * f + 9] = 0;
        for (std::size_t k = 0; k < 3; ++k) strains[24 * f + 20 + k] = out.strain[4][6 * f + k];
        if (MAT_POINT_PROPS.strain_print[4] == 1) strains[24 * f + 23] = out.energy_density;
    }
    std::array<double, 12 * kShellMaxNodes> node_stress{};
    std::array<double, 2 * kShellMaxNodes> node_scalar{};
    const bool five = output_axes != 0;
    for (int k = 0; k < corners; ++k) {
        const auto& ns = out.node_surface[static_cast<std::size_t>(k)];
        std::copy(ns.begin(), ns.end(), node_stress.begin() + 12 * k);
        for (int f = 0; f < 2; ++f) {
            std::array<double, 5> s{};
            if (five) {
                for (std::size_t i = 0; i < 5; ++i) s[i] = ns[static_cast<std::size_t>(6 * f) + i];
                node_scalar[static_cast<std::size_t>(2 * k + f)] = SHELL_VON_MISES(s);
            } else {
                // Global components xx, yy, zz, xy, xz, yz.
                const double* g = &ns[static_cast<std::size_t>(6 * f)];
                const double m = (g[0] + g[1] + g[2]) / 3;
                node_scalar[static_cast<std::size_t>(2 * k + f)] =
                    std::sqrt(1.5 * ((g[0] - m) * (g[0] - m) + (g[1] - m) * (g[1] - m) + (g[2] - m) * (g[2] - m)) +
                              3 * (g[3] * g[3] + g[4] * g[4] + g[5] * g[5]));
            }
        }
    }
    const auto n = static_cast<std::size_t>(corners);
    driver::RES_REC_SHELL(corners, status.element, 1.0, code, out.R, strains, surface, scalar, five ? 1 : 0,
                          std::span<const float>(status.node.data(), n), std::span<const double>(node_stress.data(), 12 * n),
                          std::span<const double>(node_scalar.data(), 2 * n));
}

// The element's record of the stress result file (composite shells).
void layer_record(std::int32_t code, std::int32_t output_axes, std::int32_t corners) {
    const auto& out = SHELL_OUTPUT;
    const int m = std::clamp(SHELL_GROUP.layer_count, 0, kMaxLayers);
    const auto M = static_cast<std::size_t>(m), n = static_cast<std::size_t>(corners);
    std::vector<std::int32_t> states(M, 0), node_states(M * n, 0);
    std::vector<double> strains(26 * M, 0.0), stress(10 * M, 0.0), scalar(2 * M, 0.0), interface(4 * M, 0.0);
    std::vector<double> node_stress(12 * M * n, 0.0), node_scalar(2 * M * n, 0.0), node_interface(2 * M * n, 0.0);
    const bool five = output_axes != 0;
    for (std::size_t j = 0; j < M; ++j) {
        for (std::size_t f = 0; f < 2; ++f) {
            std::array<double, 5> v{};
            for (std::size_t i = 0; i < 5; ++i) v[i] = stress[10 * j + 5 * f + i] = out.layer_surface[j][6 * f + i];
            scalar[2 * j + f] = code == 8 ? out.layer_failure[j][f] : SHELL_VON_MISES(v);
        }
        // Strains per face, 13 values: total and thermal as five components
        // (x, y, xy, xz, yz; the thickness strain is left out as sigma-z is,
        // thermal strains have no transverse shears), then the three
        // principal strains. Tables hold x, y, xy, z, xz, yz.
        for (std::size_t f = 0; f < 2; ++f) {
            double* s = &strains[26 * j + 13 * f];
            for (std::size_t c = 0; c < 5; ++c) s[c] = out.layer_total[j][6 * f + kRecordStrains[c]];
            for (std::size_t c = 0; c < 3; ++c) s[5 + c] = out.layer_thermal[j][4 * f + c];
            for (std::size_t c = 0; c < 3; ++c) s[10 + c] = out.layer_principal[j][3 * f + c];
        }
        states[j] = out.layer_status[j];
        // At the face below every layer but the first: the interlaminar shear
        // strains (kept with the total strains) and stresses.
        if (j > 0) {
            interface[4 * j] = out.layer_interlaminar_strain[j][0];
            interface[4 * j + 1] = out.layer_interlaminar_strain[j][1];
            interface[4 * j + 2] = out.layer_interlaminar[j][0];
            interface[4 * j + 3] = out.layer_interlaminar[j][1];
        }
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t q = j * kShellMaxNodes + k, o = j * n + k;
            const auto& ns = out.node_layer_surface[q];
            std::copy(ns.begin(), ns.end(), node_stress.begin() + static_cast<std::ptrdiff_t>(12 * o));
            node_states[o] = out.node_layer_status[q];
            for (std::size_t f = 0; f < 2; ++f) {
                const double* g = &ns[6 * f];
                if (code == 8) {
                    node_scalar[2 * o + f] = out.node_layer_failure[q][f];
                } else if (five) {
                    node_scalar[2 * o + f] = SHELL_VON_MISES(std::span<const double, 5>(g, 5));
                } else {
                    const double mm = (g[0] + g[1] + g[2]) / 3;
                    node_scalar[2 * o + f] = std::sqrt(1.5 * ((g[0] - mm) * (g[0] - mm) + (g[1] - mm) * (g[1] - mm) +
                                                              (g[2] - mm) * (g[2] - mm)) +
                                                       3 * (g[3] * g[3] + g[4] * g[4] + g[5] * g[5]));
                }
            }
            if (j > 0) {
                node_interface[2 * o] = out.node_layer_interlaminar[q][0];
                node_interface[2 * o + 1] = out.node_layer_interlaminar[q][1];
            }
        }
    }
    driver::RES_REC_LAYER(m, SHELL_GROUP.SHELL_LAYER_PRINT, corners, out.R, 1.0, code, states, strains, stress, scalar,
                          interface, five ? 1 : 0, node_states, node_stress, node_scalar, node_interface);
}

// Adds the element's surface values at its corner nodes to the nodal-average
// plot file: per node its top and bottom nodal stresses (element axes: five
// values, the zz slot left out; global axes: six), with the strain-print
// flags the centroid total, thermal and plastic strains, and 1 on each
// surface's counter. Composite shells give the stresses and the total and
// thermal strains of the faces of the result-record layer (their layers
// keep no plastic strain).
void add_nodal_averages(std::int32_t composite, std::int32_t output_axes, std::int32_t corners) {
    const auto& out = SHELL_OUTPUT;
    const auto& print = MAT_POINT_PROPS.strain_print;
    const auto& nodes = equations::ELEM_LOOP.nodes;
    const int layer = std::clamp(SHELL_GROUP.SHELL_LAYER_PRINT, 1, std::max(1, std::min(SHELL_GROUP.layer_count, kMaxLayers)));
    // Element-axes stresses sx, sy, txy, txz, tyz go to slots xx, yy, xy, xz, yz.
    constexpr std::array<std::size_t, 5> five_slots{0, 1, 3, 4, 5};
    // Strain tables hold x, y, xy, z, xz, yz; the record x, y, z, xy, xz, yz.
    constexpr std::array<std::size_t, 6> strain_slots{0, 1, 3, 2, 4, 5};
    for (int k = 0; k < corners && k < kShellMaxNodes; ++k) {
        const std::int32_t node = nodes[static_cast<std::size_t>(k)];
        if (node == 0) continue;
        const auto K = static_cast<std::size_t>(k);
        const auto& ns = composite == 1 ? out.node_layer_surface[static_cast<std::size_t>(layer - 1) * kShellMaxNodes + K]
                                        : out.node_surface[K];
        std::array<double, driver::kPlotRecordWords> v{};
        for (std::size_t f = 0; f < 2; ++f) {
            double* r = &v[f * driver::kPlotSurfaceWords];
            const double* s = &ns[6 * f];
            if (output_axes != 0)
                for (std::size_t i = 0; i < 5; ++i) r[driver::PLOT_STRESS + five_slots[i]] = s[i];
            else
                for (std::size_t i = 0; i < 6; ++i) r[driver::PLOT_STRESS + i] = s[i];
            r[driver::PLOT_COUNTER] = 1;
            const auto strains = [&](const double* table, std::size_t slot, std::size_t n) {
                for (std::size_t i = 0; i < n; ++i) r[slot + strain_slots[i]] = table[i];
            };
            if (composite == 1) {
                const auto L = static_cast<std::size_t>(layer - 1);
                if (print[0] != 0) strains(&out.layer_total[L][6 * f], driver::PLOT_TOTAL, 6);
                if (print[1] != 0) strains(&out.layer_thermal[L][4 * f], driver::PLOT_THERMAL, 4);
                continue;
            }
            if (print[0] != 0) strains(&out.strain[0][6 * f], driver::PLOT_TOTAL, 6);
            if (print[1] != 0) strains(&out.strain[1][6 * f], driver::PLOT_THERMAL, 4);
            if (print[3] != 0) strains(&out.strain[3][6 * f], driver::PLOT_PLASTIC, 6);
        }
        driver::PLOT_NODE_ADD(node, v);
    }
}

} // namespace

void SHELL_THICKNESS_RULE(std::int32_t mode) {
    if (mode != 0) return;
    auto& r = SHELL_RULE;
    r.count = kThicknessPoints;
    const float xi[7] = {-0.9491078853607178f, -0.7415311932563782f, -0.40584516525268555f, 0.0f,
                         0.40584516525268555f, 0.7415311932563782f, 0.9491078853607178f};
    const float w[7] = {0.12948496639728546f, 0.2797054052352905f, 0.38183003664016724f, 0.41795918345451355f,
                        0.38183003664016724f, 0.2797054052352905f, 0.12948496639728546f};
    for (std::size_t p = 0; p < 7; ++p) {
        r.xi[p] = static_cast<double>(xi[p]);
        r.w[p] = static_cast<double>(w[p]);
    }
}

double SHELL_VON_MISES(std::span<const double, 5> s) {
    const double m = (s[0] + s[1]) / 3;
    return std::sqrt(1.5 * ((s[0] - m) * (s[0] - m) + (s[1] - m) * (s[1] - m) + m * m) +
                     3 * (s[2] * s[2] + s[3] * s[3] + s[4] * s[4]));
}

bool SHELL_KEEPS_ENERGY(std::int32_t material_code) {
    return material_code == 4 || material_code == 7 || SHELL_GROUP.output_opts == 0;
}

void SHELL_STATUS_VALUES(float& element_status, std::span<const std::int32_t, 2> surface_states,
                         std::span<float> node_status, std::span<const std::array<std::int32_t, 2>> node_states,
                         std::int32_t wrinkle_status, std::span<const std::int32_t> node_wrinkle,
                         std::int32_t material_code, std::int32_t corners) {
    const auto nodes = std::min<std::size_t>(static_cast<std::size_t>(std::max(corners, 0)), node_status.size());
    std::fill_n(node_status.begin(), nodes, 0.0f);
    element_status = 0.0f;
    if (material_code == 3 || material_code == 13) {
        const auto either = [](std::int32_t a, std::int32_t b, std::int32_t v) { return a == v || b == v; };
        element_status = either(surface_states[0], surface_states[1], 3)   ? 2.0f
                         : either(surface_states[0], surface_states[1], 2) ? 1.0f
                                                                           : 0.0f;
        for (std::size_t k = 0; k < nodes && k < node_states.size(); ++k) {
            const auto& w = node_states[k];
            if (either(w[0], w[1], 3)) node_status[k] = 2.0f;
            if (either(w[0], w[1], 2)) node_status[k] = 1.0f;
        }
    } else if (material_code == 11) {
        element_status = static_cast<float>(wrinkle_status - 1);
        for (std::size_t k = 0; k < nodes && k < node_wrinkle.size(); ++k)
            node_status[k] = static_cast<float>(node_wrinkle[k] - 1);
    }
}

void SHELL_STRESS_OUT(std::int32_t kind, std::int32_t composite, std::int32_t material_code,
                      std::int32_t output_axes, std::int32_t subtri_count, std::int32_t nodal_output,
                      std::int32_t node_kind) {
    const std::int32_t corners = node_kind == 3 ? 6 : subtri_count == 1 ? 3 : 4;
    const auto& out = SHELL_OUTPUT;
    StatusWords status;
    if (composite != 1)
        SHELL_STATUS_VALUES(status.element, out.status, status.node, out.node_status, out.wrinkle_status, out.node_wrinkle,
                            material_code, corners);
    if (kind != 4) {
        if (kind != 2) print_element(composite, material_code, output_axes, nodal_output, corners);
        if (kind >= 2) {
            if (composite == 1) layer_record(material_code, output_axes, corners);
            else result_record(material_code, output_axes, corners, status);
        }
    }
    if (kind >= 4) add_nodal_averages(composite, output_axes, corners);
}

} // namespace solver::elements
