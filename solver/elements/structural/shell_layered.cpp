// The through-thickness driver of a shell facet: the facet's laminate
// matrices, the state restore from the element history, the gathered and
// rotated displacements, the first-step prestress, the generalized strains,
// the material response (closed form for elastic shells, a layer kernel for
// the other material codes) and the state save; in the stress pass the
// output sums of the element and its nodes.
#include <algorithm>
#include <cmath>

#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "common/fortran_format.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_element.h"
#include "solver/elements/structural/shell_kernels.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/large_strain.h"

namespace solver::elements {

namespace {

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }

// Material codes whose facet state lives in thickness-point records.
std::int32_t history_flag_of(std::int32_t code) {
    return (code < 3 || code == 5 || code == 8 || code == 11) ? 0 : 1;
}

// The layer kernels of the non-elastic material codes.
void layer_kernel(std::int32_t code, std::int32_t temp_word, std::int32_t subtri, std::int32_t count) {
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    auto& e = SHELL_ELEMENT;
    // The homogeneous shell as one layer of the whole thickness: its elastic
    // constants and plane-stress matrix.
    const auto whole_thickness_layer = [&e]() -> auto& {
        auto& k = LAYER_KERNEL;
        k.E = e.E, k.t = e.h, k.nu = e.nu;
        const double c = e.E / (1 - e.nu * e.nu);
        k.D = {c, c * e.nu, 0, c * e.nu, c, 0, 0, 0, c * (1 - e.nu) / 2};
        return k;
    };
    if (code == 3 || (code >= 14 && code <= 100)) {
        // Through the return mapping; at large strain on the changing
        // thickness.
        auto& k = whole_thickness_layer();
        k.Et = e.Et, k.sigma_y0 = e.yield;
        if (lsw == 0) LAYER_PLASTIC(0, e.A0);
        else LAYER_LARGE_STRAIN(subtri, count);
        return;
    }
    switch (code) {
    case 4:
        LAYER_KERNEL.t = e.h;
        LAYER_MOONEY(e.A0);
        return;
    case 5:
        LAYER_KERNEL.E = e.E, LAYER_KERNEL.t = e.h, LAYER_KERNEL.nu = e.nu;
        LAYER_NLELASTIC(e.A0);
        return;
    case 6: case 10: case 12: return;  // no shell response: resultants stay zero
    case 7:
        LAYER_KERNEL.t = e.h;
        LAYER_OGDEN(e.A0);
        return;
    case 8: LAYER_TSAIWU(code, temp_word); return;
    case 9:
        LAYER_KERNEL.t = e.h;
        LAYER_VISCO(subtri, count, e.A0, temp_word);
        return;
    case 11:
        LAYER_KERNEL.E = e.E, LAYER_KERNEL.t = e.h, LAYER_KERNEL.nu = e.nu;
        LAYER_WRINKLE(e.A0);
        return;
    case 13:
        // The shape-memory layer: the homogeneous layer through the
        // superelastic update, always on the changing thickness.
        whole_thickness_layer();
        LAYER_LARGE_STRAIN(subtri, count, 13);
        return;
    default:
        if (code > 100) {
            LAYER_KERNEL.t = e.h;
            LAYER_USER(subtri, count, code, e.A0);
        }
        return;
    }
}

// The initial in-plane state of the first evaluation of a run (every call
// for a linear stateless facet).
void prestress(std::int32_t code) {
    auto& lw = LAYER_WORK;
    const auto& e = SHELL_ELEMENT;
    if (code > 100) return;
    if (history_flag_of(code) != 0) {
        // Every station and thickness point starts from the initial strain
        // (and, for plasticity, the initial stress) in x and y.
        const int stations = LAYER_STATE.thin == 1 ? 4 : 1;
        for (int s = 1; s <= stations; ++s)
            for (int p = 1; p <= rule_points(); ++p) {
                double* rec = &lw.LAYER_POINT_STATE[static_cast<std::size_t>(point_record(s, p))];
                rec[0] = rec[1] = e.eps0[0];
                if (code == 9 && e.E != 0) rec[3] = (2 * e.sigma0 / 3) / (e.E / (3 * (1 - 2 * e.nu)));
                if (code == 3) rec[7] = rec[8] = e.sigma0;
            }
        return;
    }
    const double N0 = e.sigma0 * e.h;
    lw.LAYER_RESULTANTS_OLD[0] = N0;
    lw.LAYER_RESULTANTS_OLD[1] = N0;
    lw.LAYER_STRAIN_TOTAL[0] = e.eps0[0];
    lw.LAYER_STRAIN_TOTAL[1] = e.eps0[1];
    if (code == 2) lw.LAYER_STRAIN_TOTAL[2] = e.eps0[2];
    if (LAYER_STATE.thin == 1)
        for (std::size_t c = 0; c < 3; ++c) {
            lw.CORNER_STRAIN[6 * c] = e.eps0[0];
            lw.CORNER_STRAIN[6 * c + 1] = e.eps0[1];
            if (code == 2) lw.CORNER_STRAIN[6 * c + 2] = e.eps0[2];
            lw.CORNER_RESULTANT[6 * c] = N0;
            lw.CORNER_RESULTANT[6 * c + 1] = N0;
        }
}

// The rotation vector (global axes) of the turn that takes the facet axes
// at the start of the increment into the current ones (rows of Ts, Tc).
std::array<double, 3> facet_turn(const std::array<double, 9>& Ts, const std::array<double, 9>& Tc) {
    // Q = sum over the axes a of (current axis a) (start axis a)^T.
    double Q[3][3]{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            for (std::size_t a = 0; a < 3; ++a) Q[i][j] += Tc[3 * a + i] * Ts[3 * a + j];
    const double angle = std::acos(std::clamp((Q[0][0] + Q[1][1] + Q[2][2] - 1) / 2, -1.0, 1.0));
    const double f = angle < 1e-8 ? 0.5 : angle / (2 * std::sin(angle));
    return {f * (Q[2][1] - Q[1][2]), f * (Q[0][2] - Q[2][0]), f * (Q[1][0] - Q[0][1])};
}

// The increments of a facet of a geometrically nonlinear group in its
// current axes, taken co-rotationally so that a rigid turn of the facet
// does not strain it: the in-plane translations are each corner's position
// relative to the first corner in the current facet axes less the same in
// the facet axes at the start of the increment; the translations normal to
// the facet are the first corner's for all three (the corners stay in the
// facet's plane); the rotations are the gathered ones less the facet's own
// turn. The first corner's gathered translation is kept for all: a rigid
// shift, which strains nothing.
void corotational_increments() {
    auto& lw = LAYER_WORK;
    const auto& e = SHELL_ELEMENT;
    std::array<std::array<double, 3>, 3> xc{}, xs{};
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t d = 0; d < 3; ++d) {
            const std::int32_t p = e.subtri_map[6 * c + d];
            const double du = p >= 1 && p <= kShellMaxDofs ? e.du[static_cast<std::size_t>(p - 1)] : 0.0;
            xc[c][d] = e.corner_x[3 * c + d];
            xs[c][d] = xc[c][d] - du;
        }
    for (std::size_t c = 1; c < 3; ++c) {
        for (std::size_t a = 0; a < 2; ++a) {
            double local_current = 0, local_start = 0;
            for (std::size_t d = 0; d < 3; ++d) {
                local_current += e.Tc[3 * a + d] * (xc[c][d] - xc[0][d]);
                local_start += e.Ts[3 * a + d] * (xs[c][d] - xs[0][d]);
            }
            lw.SUBTRI_DOF[6 * c + a] = lw.SUBTRI_DOF[a] + local_current - local_start;
        }
        lw.SUBTRI_DOF[6 * c + 2] = lw.SUBTRI_DOF[2];
    }
    const std::array<double, 3> turn = facet_turn(e.Ts, e.Tc);
    for (std::size_t a = 0; a < 3; ++a) {
        double local = 0;
        for (std::size_t d = 0; d < 3; ++d) local += e.Tc[3 * a + d] * turn[d];
        for (std::size_t c = 0; c < 3; ++c) lw.SUBTRI_DOF[6 * c + 3 + a] -= local;
    }
}

// Closed-form response of elastic facets: totals, resultants and their
// thermal correction, the geometric-stiffness resultants.
void elastic_response() {
    auto& lw = LAYER_WORK;
    const auto& e = SHELL_ELEMENT;
    const double A = e.A0;
    const bool thin = LAYER_STATE.thin == 1;
    for (std::size_t i = 0; i < 8; ++i) lw.LAYER_STRAIN_TOTAL[i] += lw.LAYER_STRAIN_INCR[i];
    if (thin)
        for (std::size_t i = 0; i < 18; ++i) lw.CORNER_STRAIN[i] += lw.CORNER_STRAIN_INCR[i];
    const auto& S = lw.SHELL_ABD;
    for (int r = 1; r <= 6; ++r) {
        double s = 0;
        for (int c = 1; c <= 6; ++c) s += S[static_cast<std::size_t>(cm(r, c, 6))] * lw.LAYER_STRAIN_TOTAL[static_cast<std::size_t>(c - 1)];
        lw.LAYER_RESULTANTS[static_cast<std::size_t>(r - 1)] = A > 0 ? s / A : 0.0;
    }
    const auto& H = lw.SHELL_SHEAR;
    const double gx = lw.LAYER_STRAIN_TOTAL[6], gy = lw.LAYER_STRAIN_TOTAL[7];
    lw.LAYER_RESULTANTS[6] = A > 0 ? (H[0] * gx + H[2] * gy) / A : 0.0;
    lw.LAYER_RESULTANTS[7] = A > 0 ? (H[1] * gx + H[3] * gy) / A : 0.0;
    if (thin)
        for (int c = 0; c < 3; ++c) {
            const auto& C = lw.CORNER_ABD[static_cast<std::size_t>(c)];
            for (int r = 1; r <= 6; ++r) {
                double s = 0;
                for (int k = 1; k <= 6; ++k) s += C[static_cast<std::size_t>(cm(r, k, 6))] * lw.CORNER_STRAIN[static_cast<std::size_t>(6 * c + k - 1)];
                lw.CORNER_RESULTANT[static_cast<std::size_t>(6 * c + r - 1)] = A > 0 ? 3 * s / A : 0.0;
            }
        }
    lw.LAYER_RESULTANTS_OLD = lw.LAYER_RESULTANTS;
    // Thermal correction with the end-of-increment thermal resultants.
    if (modeldb::ANALYSIS_CONTROL.temperature_load != 0) {
        const auto& NT = LAYER_KERNEL.NT_end;
        auto& R = lw.LAYER_RESULTANTS;
        for (std::size_t i = 0; i < 3; ++i) R[i] -= NT[i];
        const bool moments = !thin || e.z0 != 0;
        if (moments)
            for (std::size_t i = 0; i < 3; ++i) R[i + 3] -= NT[i + 3];
        if (thin)
            for (std::size_t c = 0; c < 3; ++c) {
                for (std::size_t i = 0; i < 3; ++i) lw.CORNER_RESULTANT[6 * c + i] -= NT[i];
                if (e.z0 != 0)
                    for (std::size_t i = 0; i < 3; ++i) lw.CORNER_RESULTANT[6 * c + 3 + i] -= NT[i + 3];
            }
    }
    KEEP_GEOM_RESULTANTS(lw.LAYER_RESULTANTS);
    if (modeldb::ANALYSIS_CONTROL.temperature_load != 0 && equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass())
        for (std::size_t i = 0; i < 3; ++i)
            lw.GEOM_RESULTANTS[i] = lw.LAYER_RESULTANTS[i] + LAYER_KERNEL.NT0[i];
}

// Status class of a sum S of n contributions of 1 (elastic) or 2 (plastic).
std::int32_t status_class(double S, double n) {
    if (S > 2 * n) return 3;
    if (S > n) return 2;
    return 1;
}

// The stress-pass output sums of a homogeneous facet (surface stresses of
// the elastic codes) and the averages at the last sub-triangle.
void stress_output(std::int32_t subtri, std::int32_t count, std::int32_t code, std::int32_t composite,
                   std::int32_t nodal_output, std::int32_t output_axes) {
    auto& out = SHELL_OUTPUT;
    const auto& lw = LAYER_WORK;
    const auto& e = SHELL_ELEMENT;
    const auto& R = lw.LAYER_RESULTANTS;
    out.R_last = R;
    // The current thickness of the element: the sub-triangles' thicknesses
    // that the large-strain and the displacement-gradient kernels leave,
    // the initial one otherwise, averaged over the sub-triangles.
    out.thickness_sum += LAYER_KERNEL.current_thickness > 0 ? LAYER_KERNEL.current_thickness : e.h;
    // Output rotations.
    std::array<double, 9> R3{}, R3e{};
    std::array<double, 4> R2{};
    LAYER_ROT_APPLY(R3, R2, R3e);
    std::array<double, 36> T{};
    if (output_axes == 0) LAYER_ROT_INIT(T, 0);  // from the reference axes of R3, R2
    std::array<double, 25> angle{};
    if (output_axes == 2) LAYER_ANGLE_MATRIX(angle, 1);
    // The surface strain tables of a homogeneous facet: totals (options 1
    // and 5) and thermal strains (option 2).
    if (composite != 1) {
        const auto& print = MAT_POINT_PROPS.strain_print;
        const std::span<const double, 8> totals(lw.LAYER_STRAIN_TOTAL.data(), 8);
        if (print[0] == 1 || print[4] == 1) LAYER_RESULT_COPY(totals, code, e.A0, e.h, e.nu, 1);
        if (print[1] == 1) LAYER_RESULT_COPY(totals, code, e.A0, e.h, e.nu, 2);
    }
    const auto rot3 = [&](const double* v, double* o) {
        for (int i = 1; i <= 3; ++i) {
            o[i - 1] = 0;
            for (int j = 1; j <= 3; ++j) o[i - 1] += R3[static_cast<std::size_t>(cm(i, j, 3))] * v[j - 1];
        }
    };
    const auto rot2 = [&](const double* v, double* o) {
        for (int i = 1; i <= 2; ++i) {
            o[i - 1] = 0;
            for (int j = 1; j <= 2; ++j) o[i - 1] += R2[static_cast<std::size_t>(cm(i, j, 2))] * v[j - 1];
        }
    };
    // In-plane strains (engineering shear) into the reference axes.
    const auto rot3e = [&](const double* v, double* o) {
        for (int i = 1; i <= 3; ++i) {
            o[i - 1] = 0;
            for (int j = 1; j <= 3; ++j) o[i - 1] += R3e[static_cast<std::size_t>(cm(i, j, 3))] * v[j - 1];
        }
    };
    // Adds a surface strain row (layer order xx, yy, xy, zz, then the
    // transverse shears) turned into the reference axes to the row o of a
    // strain table; and a thermal row (xx, yy, xy, zz).
    const auto add_strain_row = [&](const double* v, double* o) {
        std::array<double, 6> t6{};
        rot3e(v, &t6[0]);
        t6[3] = v[3];
        rot2(v + 4, &t6[4]);
        for (std::size_t i = 0; i < 6; ++i) o[i] += t6[i];
    };
    const auto add_thermal_row = [&](const double* v, double* o) {
        std::array<double, 3> r{};
        rot3e(v, r.data());
        o[0] += r[0], o[1] += r[1], o[2] += r[2], o[3] += v[3];
    };
    std::array<double, 8> Rr{};
    rot3(&R[0], &Rr[0]);
    rot3(&R[3], &Rr[3]);
    rot2(&R[6], &Rr[6]);
    for (std::size_t i = 0; i < 8; ++i) out.R[i] += Rr[i];
    const bool thin = LAYER_STATE.thin == 1;
    const auto& nodes = e.SUBTRI_NODES;
    const auto corner_node = [&](int c) { return nodes[static_cast<std::size_t>(3 * (subtri - 1) + c)]; };
    if (composite == 1 && subtri >= count) out.Q_last = {R[6], R[7]};
    if (nodal_output == 1) {
        for (int c = 0; c < 3; ++c) {
            const int n = corner_node(c);
            if (n < 1 || n > kShellMaxNodes) continue;
            auto& sum = out.node_R[static_cast<std::size_t>(n - 1)];
            if (thin) {
                std::array<double, 6> cr{};
                const double* v = &lw.CORNER_RESULTANT[static_cast<std::size_t>(6 * c)];
                rot3(v, &cr[0]);
                rot3(v + 3, &cr[3]);
                for (std::size_t i = 0; i < 6; ++i) sum[i] += cr[i];
                sum[6] += Rr[6];
                sum[7] += Rr[7];
            } else {
                for (std::size_t i = 0; i < 8; ++i) sum[i] += Rr[i];
            }
        }
    }
    if (composite != 1) {
        // Surface stresses (top, bottom: sx, sy, txy, txz, tyz) from a set of
        // resultants; the kernels of the other codes leave theirs.
        const double t = e.h;
        const auto surfaces = [&](const double* NM, std::array<double, 10>& s) {
            const double tau_x = 1.5 * R[6] / t, tau_y = 1.5 * R[7] / t;
            for (int i = 0; i < 3; ++i) {
                const double m = NM[i] / t, b = 6 * NM[i + 3] / (t * t);
                s[static_cast<std::size_t>(i)] = m + b;
                s[static_cast<std::size_t>(5 + i)] = m - b;
            }
            s[3] = s[8] = tau_x;
            s[4] = s[9] = tau_y;
            if (e.z0 != 0) {
                const double f = 6 * e.z0 / t;
                for (int i = 0; i < 3; ++i) {
                    s[static_cast<std::size_t>(5 + i)] += f * NM[i] / t;
                    s[static_cast<std::size_t>(i)] -= f * NM[i] / t;
                }
            }
        };
        const bool closed_form = code < 3 || code == 11;
        std::array<double, 10> s{};
        if (closed_form) surfaces(&R[0], s);
        else s = LAYER_KERNEL.face_stress;
        out.surface_raw = s;
        // Turns a pair into the reference axes (five values per surface, the
        // element sums) and into the output axes (six values per surface, the
        // node sums).
        const auto turn = [&](const std::array<double, 10>& in, std::array<double, 12>& ref, std::array<double, 12>& o) {
            for (int f = 0; f < 2; ++f) {
                const double* v = &in[static_cast<std::size_t>(5 * f)];
                std::array<double, 5> r{};
                rot3(v, &r[0]);
                rot2(v + 3, &r[3]);
                std::array<double, 6> six{};
                if (output_axes == 0) {
                    for (int i = 1; i <= 6; ++i)
                        for (int j = 1; j <= 5; ++j)
                            six[static_cast<std::size_t>(i - 1)] += T[static_cast<std::size_t>(cm(i, j, 6))] * r[static_cast<std::size_t>(j - 1)];
                } else if (output_axes == 2) {
                    for (int i = 1; i <= 5; ++i)
                        for (int j = 1; j <= 5; ++j)
                            six[static_cast<std::size_t>(i - 1)] += angle[static_cast<std::size_t>(cm(i, j, 5))] * r[static_cast<std::size_t>(j - 1)];
                } else {
                    std::copy(r.begin(), r.end(), six.begin());
                }
                std::copy(r.begin(), r.end(), ref.begin() + 6 * f);
                std::copy(six.begin(), six.end(), o.begin() + 6 * f);
            }
        };
        std::array<double, 12> ref{}, pair{};
        turn(s, ref, pair);
        for (std::size_t i = 0; i < 12; ++i) out.surface[i] += ref[i];
        for (int c = 0; c < 3; ++c) {
            const int n = corner_node(c);
            if (n < 1 || n > kShellMaxNodes) continue;
            std::array<double, 12> node_pair = pair;
            if (thin) {
                // A thin facet's corner node takes that corner's own pair:
                // the closed form of the corner's resultants (with the
                // shared transverse shear) for the elastic and wrinkling
                // codes, the kernel's station values for the others.
                std::array<double, 10> sc{};
                if (closed_form) surfaces(&lw.CORNER_RESULTANT[static_cast<std::size_t>(6 * c)], sc);
                else sc = LAYER_KERNEL.station_stress[static_cast<std::size_t>(c)];
                std::array<double, 12> unused{};
                turn(sc, unused, node_pair);
            }
            auto& sum = out.node_surface[static_cast<std::size_t>(n - 1)];
            for (std::size_t i = 0; i < 12; ++i) sum[i] += node_pair[i];
            out.node_count[static_cast<std::size_t>(n - 1)] += 1;
        }
        // 5. Strain tables of the strain-output options, turned into the
        // reference axes (engineering shears) and added into the element
        // sums: surface total strains (options 1 and 5; code 5 with its
        // effective strains), thermal strains (option 2), creep and plastic
        // strains with their effective values (options 3 and 4), and the
        // hyperelastic layers' principal data (option 5).
        const auto& print = MAT_POINT_PROPS.strain_print;
        const auto& lk = LAYER_KERNEL;
        // Adds the surface rows a kernel left (layer order xx, yy, xy, zz,
        // then the transverse shears; top first) to a strain table.
        const auto add_rows = [&](const std::array<double, 12>& rows, std::array<double, 12>& table) {
            for (std::size_t f = 0; f < 2; ++f) add_strain_row(&rows[6 * f], &table[6 * f]);
        };
        if (print[0] == 1 || print[4] == 1) {
            add_rows(lk.face_strain, out.strain[0]);
            if (code == 5)
                for (std::size_t f = 0; f < 2; ++f) out.effective[0][f] += lk.face_eff_total[f];
            // Surface contact keeps the run's largest equivalent total
            // strain, sqrt(2/3 e:e), here that of the top surface.
            if (contact::S2S_CONTROL.contact_present > 0) {
                double eq = 0;
                materials::PRINCIPAL_ORDER(std::span<const double>(lk.face_strain.data(), 6), eq, 6, 1);
                auto& largest = contact::S2S_COMMON.STRN;
                largest = std::max(largest, eq);
            }
        }
        if (print[1] == 1)
            for (std::size_t f = 0; f < 2; ++f) add_thermal_row(&lk.face_thermal[4 * f], &out.strain[1][6 * f]);
        if (print[2] == 1) {
            add_rows(lk.face_creep, out.strain[2]);
            for (std::size_t f = 0; f < 2; ++f) out.effective[2][f] += lk.face_eff_creep[f];
        }
        if (print[3] == 1) {
            add_rows(lk.face_plastic, out.strain[3]);
            for (std::size_t f = 0; f < 2; ++f) out.effective[3][f] += lk.face_eff_plastic[f];
        }
        if (print[4] == 1 && (code == 4 || code == 7))
            for (std::size_t f = 0; f < 2; ++f) {
                // C11, C22, C12 turn as a stress; C33 and the energy density stay.
                const double* v = &lk.face_principal[5 * f];
                std::array<double, 3> r{};
                rot3(v, r.data());
                auto* o = &out.strain[4][6 * f];
                o[0] += r[0], o[1] += r[1], o[2] += r[2], o[3] += v[3], o[4] += v[4];
            }
        if (code == 11) {
            out.wrinkle_sum += LAYER_KERNEL.wrinkle_status;
            for (int c = 0; c < 3; ++c) {
                const int n = corner_node(c);
                if (n < 1 || n > kShellMaxNodes) continue;
                const std::int32_t st = thin ? LAYER_KERNEL.station_wrinkle[static_cast<std::size_t>(c)] : LAYER_KERNEL.wrinkle_status;
                out.node_wrinkle_sum[static_cast<std::size_t>(n - 1)] += st;
            }
        }
        if (code == 3 || code == 13) {
            // Surface states (1 elastic, 2 plastic, 3 superelastic): the
            // element's pair, and at each corner node the pair of that
            // corner's station on thin facets, the element's pair otherwise.
            for (std::size_t f = 0; f < 2; ++f) out.status_sum[f] += LAYER_KERNEL.face_status[f];
            for (int c = 0; c < 3; ++c) {
                const int n = corner_node(c);
                if (n < 1 || n > kShellMaxNodes) continue;
                const auto& pair = thin ? LAYER_KERNEL.station_status[static_cast<std::size_t>(c)] : LAYER_KERNEL.face_status;
                for (std::size_t f = 0; f < 2; ++f) out.node_status_sum[static_cast<std::size_t>(n - 1)][f] += pair[f];
            }
        }
        if (SHELL_KEEPS_ENERGY(code)) {
            // Strain energy of the hyperelastic and incompressible-membrane
            // layers: the kernel's energy per unit undeformed area (the
            // density integrated through the thickness) times the facet's
            // undeformed area, and the facet's undeformed volume t A.
            out.thickness_area_sum += e.h * e.A0;
            out.energy_sum += LAYER_KERNEL.energy * e.A0;
        }
    }
    if (composite == 1) {
        // Layered output: face stresses of every layer and the interlaminar
        // shear between the layers, in the reference axes (element sums; the
        // layer's own axes with output axes 2) and in the output axes (node
        // sums, six values per face).
        auto& tab = LAYER_TABLES;
        const int layers = std::clamp(SHELL_GROUP.layer_count, 0, kMaxLayers);
        double Dx = 0, Dy = 0, zx = 0, zy = 0;
        LAMINATE_SHEAR_SETUP(Dx, Dy, zx, zy);
        tab.interlaminar[static_cast<std::size_t>(layers)] = {0.0, 0.0};
        const double Qx = subtri >= count ? out.Q_last[0] : R[6], Qy = subtri >= count ? out.Q_last[1] : R[7];
        for (int k = layers; k >= 1; --k)
            LAYER_STRESS_RECOVERY(k, lw.LAYER_STRAIN_TOTAL, lw.shear_distribution, zx, zy, subtri, count, Qx, Qy, Dx,
                                  Dy, lw.sandwich_flag, 0);
        for (int k = 1; k <= layers; ++k) {
            const auto K = static_cast<std::size_t>(k - 1);
            std::array<double, 25> own{};
            if (output_axes == 2) LAYER_ANGLE_MATRIX(own, k);
            // The recovery keeps the bottom face first; the sums keep the top.
            for (int f = 0; f < 2; ++f) {
                const double* v = &tab.face_stress[K][static_cast<std::size_t>(f == 0 ? 5 : 0)];
                std::array<double, 5> r{};
                rot3(v, &r[0]);
                rot2(v + 3, &r[3]);
                std::array<double, 6> six{};
                if (output_axes == 2) {
                    std::array<double, 5> a{};
                    for (int i = 1; i <= 5; ++i)
                        for (int j = 1; j <= 5; ++j)
                            a[static_cast<std::size_t>(i - 1)] += own[static_cast<std::size_t>(cm(i, j, 5))] * r[static_cast<std::size_t>(j - 1)];
                    r = a;
                }
                if (output_axes == 0) {
                    for (int i = 1; i <= 6; ++i)
                        for (int j = 1; j <= 5; ++j)
                            six[static_cast<std::size_t>(i - 1)] += T[static_cast<std::size_t>(cm(i, j, 6))] * r[static_cast<std::size_t>(j - 1)];
                } else {
                    std::copy(r.begin(), r.end(), six.begin());
                }
                for (std::size_t i = 0; i < 5; ++i) out.layer_surface[K][static_cast<std::size_t>(6 * f) + i] += r[i];
                for (int c = 0; c < 3; ++c) {
                    const int n = corner_node(c);
                    if (n < 1 || n > kShellMaxNodes) continue;
                    auto& sum = out.node_layer_surface[K * kShellMaxNodes + static_cast<std::size_t>(n - 1)];
                    for (std::size_t i = 0; i < 6; ++i) sum[static_cast<std::size_t>(6 * f) + i] += six[i];
                }
            }
            if (code == 8) {
                out.layer_status_sum[K] += tab.status[K];
                out.layer_failure[K][0] += tab.failure[K][0];
                out.layer_failure[K][1] += tab.failure[K][1];
                for (int c = 0; c < 3; ++c) {
                    const int n = corner_node(c);
                    if (n < 1 || n > kShellMaxNodes) continue;
                    const auto q = K * kShellMaxNodes + static_cast<std::size_t>(n - 1);
                    out.node_layer_status[q] += tab.status[K];
                    out.node_layer_failure[q][0] += tab.failure[K][0];
                    out.node_layer_failure[q][1] += tab.failure[K][1];
                }
            }
            // Face strains of the layer (total with the total and principal
            // flags, thermal with the thermal flag) into the reference axes.
            const auto& print = MAT_POINT_PROPS.strain_print;
            if (print[0] == 1 || print[4] == 1) {
                LAYER_STRESS_RECOVERY(k, lw.LAYER_STRAIN_TOTAL, lw.shear_distribution, zx, zy, subtri, count, Qx, Qy, Dx,
                                      Dy, lw.sandwich_flag, 1);
                for (std::size_t f = 0; f < 2; ++f)
                    add_strain_row(&tab.face_strain[K][f == 0 ? 6 : 0], &out.layer_total[K][6 * f]);
                std::array<double, 2> gl{};
                rot2(&tab.interlaminar_strain[K][0], gl.data());
                out.layer_interlaminar_strain[K][0] += gl[0];
                out.layer_interlaminar_strain[K][1] += gl[1];
            }
            if (print[1] == 1) {
                LAYER_STRESS_RECOVERY(k, lw.LAYER_STRAIN_TOTAL, lw.shear_distribution, zx, zy, subtri, count, Qx, Qy, Dx,
                                      Dy, lw.sandwich_flag, 2);
                for (std::size_t f = 0; f < 2; ++f)
                    add_thermal_row(&tab.face_thermal[K][f == 0 ? 4 : 0], &out.layer_thermal[K][4 * f]);
            }
            std::array<double, 2> il{};
            rot2(&tab.interlaminar[K][0], il.data());
            out.layer_interlaminar[K][0] += il[0];
            out.layer_interlaminar[K][1] += il[1];
            for (int c = 0; c < 3; ++c) {
                const int n = corner_node(c);
                if (n < 1 || n > kShellMaxNodes) continue;
                auto& sum = out.node_layer_interlaminar[K * kShellMaxNodes + static_cast<std::size_t>(n - 1)];
                sum[0] += il[0];
                sum[1] += il[1];
                if (k == 1) out.node_count[static_cast<std::size_t>(n - 1)] += 1;
            }
        }
    }
    if (subtri < count) return;
    // Averages at the last sub-triangle.
    const double m = count;
    out.current_thickness = out.thickness_sum / m;
    // Strain-energy density per unit undeformed volume.
    if (out.thickness_area_sum != 0) out.energy_density = out.energy_sum / out.thickness_area_sum;
    for (auto& v : out.R) v /= m;
    for (auto& v : out.surface) v /= m;
    for (auto& table : out.strain)
        for (auto& v : table) v /= m;
    for (auto& pair : out.effective)
        for (auto& v : pair) v /= m;
    // Principal strains of the averaged surfaces, largest first.
    if (composite != 1 && MAT_POINT_PROPS.strain_print[4] == 1)
        LAYER_RESULT_COPY(std::span<const double, 8>(lw.LAYER_STRAIN_TOTAL.data(), 8), code, e.A0, e.h, e.nu, 5);
    const int layers = composite == 1 ? std::clamp(SHELL_GROUP.layer_count, 0, kMaxLayers) : 0;
    for (int k = 0; k < layers; ++k) {
        const auto K = static_cast<std::size_t>(k);
        for (auto& v : out.layer_surface[K]) v /= m;
        for (auto& v : out.layer_interlaminar[K]) v /= m;
        for (auto& v : out.layer_total[K]) v /= m;
        for (auto& v : out.layer_thermal[K]) v /= m;
        for (auto& v : out.layer_interlaminar_strain[K]) v /= m;
        if (MAT_POINT_PROPS.strain_print[4] == 1)
            for (std::size_t f = 0; f < 2; ++f) {
                const std::array<double, 3> p = layer_principal_strains(std::span<const double, 6>(&out.layer_total[K][6 * f], 6));
                for (std::size_t i = 0; i < 3; ++i) out.layer_principal[K][3 * f + i] = p[i];
            }
        if (code == 8) {
            out.layer_status[K] = out.layer_status_sum[K] / count;
            for (auto& v : out.layer_failure[K]) v /= m;
        }
    }
    // Every layer of every sub-triangle failed: a warning, the run goes on.
    if (composite == 1 && code == 8 && SHELL_ELEMENT.all_failed >= count)
        driver::report_line("     Warning:All layers have failed for element number = " +
                            common::fmt_i(equations::ELEM_LOOP.current, 7));
    for (int n = 0; n < kShellMaxNodes; ++n) {
        const double k = out.node_count[static_cast<std::size_t>(n)];
        if (k == 0) continue;
        for (auto& v : out.node_surface[static_cast<std::size_t>(n)]) v /= k;
        for (auto& v : out.node_R[static_cast<std::size_t>(n)]) v /= k;
        for (int L = 0; L < layers; ++L) {
            const auto q = static_cast<std::size_t>(L * kShellMaxNodes + n);
            for (auto& v : out.node_layer_surface[q]) v /= k;
            for (auto& v : out.node_layer_interlaminar[q]) v /= k;
            for (auto& v : out.node_layer_failure[q]) v /= k;
            out.node_layer_status[q] = static_cast<std::int32_t>(out.node_layer_status[q] / k);
        }
        if (code == 3 || code == 13)
            for (std::size_t f = 0; f < 2; ++f)
                out.node_status[static_cast<std::size_t>(n)][f] =
                    status_class(out.node_status_sum[static_cast<std::size_t>(n)][f], k);
    }
    if (code == 3 || code == 13)
        for (std::size_t f = 0; f < 2; ++f) out.status[f] = status_class(out.status_sum[f], m);
    if (code == 11) {
        out.wrinkle_status = status_class(out.wrinkle_sum, m);
        for (int n = 0; n < kShellMaxNodes; ++n) {
            const double k = out.node_count[static_cast<std::size_t>(n)];
            if (k > 0) out.node_wrinkle[static_cast<std::size_t>(n)] = status_class(out.node_wrinkle_sum[static_cast<std::size_t>(n)], k);
        }
    }
}

} // namespace

void SH3_LAYERED(std::int32_t subtri, std::int32_t count, double L, double x3, double y3,
                 std::int32_t material_code, std::int32_t temp_word, std::int32_t composite,
                 std::int32_t linear_material, std::int32_t nodal_output, std::int32_t output_axes,
                 std::int32_t nonlinear) {
    auto& lw = LAYER_WORK;
    auto& e = SHELL_ELEMENT;
    const std::int32_t code = material_code;
    const bool linear = (linear_material & 1) != 0;
    lw.linear_material = linear_material;
    // 1. Working vectors.
    lw.LAYER_RESULTANTS_OLD.fill(0.0);
    lw.LAYER_STRAIN_TOTAL.fill(0.0);
    lw.CORNER_STRAIN.fill(0.0);
    lw.CORNER_STRAIN_INCR.fill(0.0);
    lw.CORNER_RESULTANT.fill(0.0);
    lw.LAYER_RESULTANTS.fill(0.0);
    std::fill_n(lw.LAYER_POINT_STATE.begin(), kThicknessPoints * kPointValues, 0.0);
    std::fill_n(lw.LAYER_POINT_STATUS.begin(), kThicknessPoints, 0);
    LAYER_TABLES.status.fill(0);
    for (auto& f : LAYER_TABLES.failure) f.fill(0.0);
    LAYER_KERNEL.face_stress.fill(0.0);
    LAYER_KERNEL.face_strain.fill(0.0);
    LAYER_KERNEL.face_plastic.fill(0.0);
    LAYER_KERNEL.face_creep.fill(0.0);
    LAYER_KERNEL.face_thermal.fill(0.0);
    LAYER_KERNEL.face_principal.fill(0.0);
    LAYER_KERNEL.face_eff_total.fill(0.0);
    LAYER_KERNEL.face_eff_plastic.fill(0.0);
    LAYER_KERNEL.face_eff_creep.fill(0.0);
    LAYER_KERNEL.face_status.fill(0);
    LAYER_KERNEL.current_thickness = 0;
    // 2. The facet's laminate matrices.
    std::int32_t sandwich = SHELL_GROUP.sandwich;
    double factor = 1.0;
    LAYER_ABD(composite, code, sandwich, factor, temp_word);
    lw.shear_distribution = factor;
    lw.sandwich_flag = sandwich;
    // 3. The state of the last saved step.
    auto& same_step = driver::HIST_BUFFER.current_step[driver::HIST_GENERAL];
    same_step = 0;
    const std::int32_t hflag = history_flag_of(code);
    if (!linear) LAYER_STATE_IO(subtri, code, count, hflag, SHELL_GROUP.layer_count, 1);
    // 4./5. The facet's displacement increments in its own axes.
    // Path-independent facets of a geometrically linear group (elastic,
    // nonlinear elastic, the Tsai-Wu laminate) take their strains from the
    // total displacements; their layer statuses still come from the history.
    // The others take the increment from their saved state (SHELL_STIFF).
    const bool from_totals = nonlinear == 0 && (code == 1 || code == 2 || code == 5 || code == 8);
    if (from_totals && !linear) {
        lw.LAYER_STRAIN_TOTAL.fill(0.0);
        lw.CORNER_STRAIN.fill(0.0);
        lw.LAYER_RESULTANTS_OLD.fill(0.0);
    }
    lw.SUBTRI_DOF.fill(0.0);
    if (same_step != 1 || linear || from_totals) {
        const auto& source = from_totals ? e.u : e.du;
        for (std::size_t k = 0; k < 18; ++k) {
            const std::int32_t p = e.subtri_map[k];
            if (p >= 1 && p <= kShellMaxDofs) lw.SUBTRI_DOF[k] = source[static_cast<std::size_t>(p - 1)];
        }
        SHELL_TURN_BLOCKS(lw.SUBTRI_DOF, SHELL_FACET.SHELL_FACET_TRIAD, 18, 1);
        if (nonlinear != 0) corotational_increments();
        // 6. Prestress: the initial state of the analysis's first step. A
        // restarted run's first step (global step past 1) goes on from the
        // state its history records hold.
        const auto& st = driver::STEP_STATE;
        if (linear || from_totals || (st.global_step == 1 && equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass()))
            prestress(code);
    }
    // 7. Strains.
    if (code == 4 || code == 7 || code > 100) {
        // The hyperelastic and user-defined layers work on displacement gradients.
        if (LAYER_STATE.thin == 1) SH3_B_MATRICES(L, x3, y3);
        SH3_GRAD_B(L, x3, y3);
        SH3_DISP_GRAD(lw.gradient, lw.SUBTRI_DOF);
    } else {
        if (driver::HIST_BUFFER.LARGE_STRAIN_WORD != 0) SH3_B_MATRICES(e.Lm, e.x3m, e.y3m);
        else SH3_B_MATRICES(L, x3, y3);
        LAYER_STRAIN(lw.LAYER_STRAIN_INCR, lw.SUBTRI_DOF);
    }
    // 8. Thermal resultants.
    if (modeldb::ANALYSIS_CONTROL.temperature_load > 0) LAYER_THERMAL_RESULTANTS(composite, code);
    // 9.-12. Material response.
    if (code == 1 || code == 2) elastic_response();
    else layer_kernel(code, temp_word, subtri, count);
    // 13. A step being cut back.
    const std::int32_t reason = driver::STEP_RESET.reason;
    if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && (reason == 6 || reason >= 9)) return;
    // 14. State save of the first evaluation of a step.
    if (!stress_pass()) {
        if (!linear && equations::ELEM_LOOP.ITER_COUNT == 0)
            LAYER_STATE_IO(subtri, code, count, hflag, SHELL_GROUP.layer_count, 2);
        return;
    }
    stress_output(subtri, count, code, composite, nodal_output, output_axes);
}

} // namespace solver::elements
