#include "solver/materials/hybrid_framework.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/run_stop.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/plane_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/materials/hybrid_hyperelastic.h"
#include "solver/materials/material_dispatch.h"
#include "solver/materials/material_services.h"
#include "solver/materials/stress_deviators.h"
#include "solver/shell/message_boxes.h"

namespace solver::materials {

namespace {

std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

// The element's own state of the formulation between its start and end: the
// natural coordinates of the current point (solids), whether the element
// routine has condensed the internal parameters itself (the plane elements,
// through HYBRID_CONDENSE), whether its parameters are its own (read from its
// record, or the zero start of the run) and may be saved in its history, and
// the bubble data: the bubble parameters at the start of the step and at
// mid-step, and the current point's bubble rows.
struct HybridElementState {
    std::array<double, 3> natural{};
    bool condensed = false;
    bool own_parameters = false;
    std::array<double, 2> bubble_start{}, bubble_mid{};
    // dphi/dx, dphi/dy and the hoop row phi/r of the point (current
    // configuration), and the strain rows (xx, yy, xy, hoop) of the two
    // bubble directions as the internal force takes them.
    std::array<double, 3> bubble_grad{};
    std::array<std::array<double, 4>, 2> bubble_rows{};
};
HybridElementState ELEMENT;

// The pressure shape value of the constant term: the single-precision 1/3
// for 6-node elements, 1/4 for 12 or 30 DOFs (tetrahedra), 1 otherwise.
double constant_shape_value(std::int32_t nodes, std::int32_t dofs) {
    return nodes == 6 ? static_cast<double>(1.0f / 3.0f) : (dofs == 12 || dofs == 30) ? 0.25 : 1.0;
}

// N_p = (a, xi, eta, zeta) cut to the element's pressure count, and the
// point pressure p-hat = N_p . alpha(pressure rows).
void point_pressure(double a, std::span<const double> natural) {
    const auto& k = MATL_KERNEL_STATE;
    auto& u = UP_MIXED_WORK;
    u.Np = {a, 0, 0, 0};
    for (std::int32_t i = 1; i < k.n_pressure && i < 4; ++i) u.Np[at(i)] = natural[at(i - 1)];
    u.point_pressure = 0;
    for (std::int32_t i = 0; i < k.n_pressure; ++i) u.point_pressure += u.Np[at(i)] * k.alpha[at(k.n_bubble + i)];
}

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }

// Values of the element's ".STR" record: alpha (n), f_a (n), K_ua (ndof x
// n), the upper triangle of the inverse of K_aa by rows.
std::int32_t record_values(std::int32_t n, std::int32_t ndof) { return 2 * n + ndof * n + n * (n + 1) / 2; }

std::int32_t record_bytes() { return 4 * elements::FORMULATION_FLAGS.str_record_length; }

[[noreturn]] void record_fault() {
    shell::MSG_BOX(10277, {}, 2);
    driver::RUN_END();
}

void check_record_size(std::int32_t n, std::int32_t ndof) {
    const std::int32_t need = 8 * record_values(n, ndof);
    if (need > record_bytes())
        HYBRID_STOP("the mixed formulation needs " + std::to_string(need) + " bytes in the \".STR\" record of " +
                    std::to_string(record_bytes()) + " bytes");
}

// The point's bulk modulus closes the pressure equations (-N_p N_p / kappa):
// without a positive finite one they would be singular.
void check_kappa() {
    const double kappa = UP_MIXED_WORK.kappa;
    if (!(kappa > 0) || !std::isfinite(kappa))
        HYBRID_STOP("the material of the mixed formulation has no finite positive bulk modulus (" +
                    std::to_string(kappa) + "; Poisson's ratio must lie below 0.5)");
}

void read_record(std::int32_t n, std::int32_t ndof) {
    auto& k = MATL_KERNEL_STATE;
    const std::int32_t unit = elements::FORMULATION_FLAGS.str_unit;
    const std::int32_t element = equations::ELEM_LOOP.current;
    if (unit <= 0 || element < 1) record_fault();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(8 * record_values(n, ndof)));
    const std::int32_t position = (element - 1) * record_bytes();
    if (common::UNIT_READ(unit, bytes.data(), position, static_cast<std::int32_t>(bytes.size())) !=
        static_cast<std::int32_t>(bytes.size()))
        record_fault();
    common::ByteReader r(bytes);
    for (std::int32_t i = 0; i < n; ++i) k.alpha[at(i)] = r.f64();
    for (std::int32_t i = 0; i < n; ++i) k.f_a[at(i)] = r.f64();
    for (std::int32_t i = 0; i < ndof * n; ++i) k.k_ua[at(i)] = r.f64();
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = i; j < n; ++j) k.k_aa_inv[at(j * 7 + i)] = k.k_aa_inv[at(i * 7 + j)] = r.f64();
}

void write_record(std::int32_t n, std::int32_t ndof) {
    const auto& k = MATL_KERNEL_STATE;
    const std::int32_t unit = elements::FORMULATION_FLAGS.str_unit;
    const std::int32_t element = equations::ELEM_LOOP.current;
    if (unit <= 0 || element < 1) return;
    common::ByteWriter w;
    for (std::int32_t i = 0; i < n; ++i) w.f64(k.alpha[at(i)]);
    for (std::int32_t i = 0; i < n; ++i) w.f64(k.f_a[at(i)]);
    for (std::int32_t i = 0; i < ndof * n; ++i) w.f64(k.k_ua[at(i)]);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = i; j < n; ++j) w.f64(k.k_aa_inv[at(i * 7 + j)]);
    const auto& bytes = w.data();
    const std::int32_t position = (element - 1) * record_bytes();
    if (common::UNIT_WRITE(unit, bytes.data(), position, static_cast<std::int32_t>(bytes.size())) !=
        static_cast<std::int32_t>(bytes.size()))
        common::stop_run_now("The \".STR\" record of element " + std::to_string(element) + " could not be written");
}

// The record is written on the element's last skyline-block visit of a pass
// that forms the stiffness anew.
void write_if_last_visit(std::int32_t n, std::int32_t ndof) {
    const bool last_visit = (driver::ELEM_UPDATE_CTL.ELEM_LAST_BLOCK & 1) != 0;
    if (last_visit && driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 0) write_record(n, ndof);
}

// Whether the run keeps element histories (directory section 2 of the mixed
// formulation); element routines driven outside a run keep none.
bool history_kept() {
    const auto& hp = driver::HIST_POSITION;
    return hp.np3_next > 0;
}

// The internal parameters as the element's history record keeps them (the
// values of the last converged step, saved in the pass that opens a step).
// Returns true when the record was written in the present step: the step is
// being repeated after a cut-back.
bool history_parameters(std::int32_t n, std::array<double, 7>& values) {
    values.fill(0.0);
    if (!history_kept()) return false;
    auto& hb = driver::HIST_BUFFER;
    driver::HIST_LOCATE(2);
    hb.data_length = 14;
    driver::HIST_IO(1, 1, 1);
    for (std::int32_t j = 0; j < n; ++j) values[at(j)] = driver::hist_double(j + 1);
    return hb.record_marker != 0 && hb.current_step[driver::HIST_GENERAL] == 1;
}

// The bubble node of the element: the centroid of its nodes in the
// reference configuration (an element whose nodes 3 and 4 coincide leaves
// out nodes 4 and 7), carried by the bubble displacements into the
// configurations of the element's two coordinate sets.
void place_bubble_node(std::int32_t ndof, bool large_strain, const std::array<double, 7>& history) {
    const auto& nd = elements::ELEM_NODE_DATA;
    const auto& k = MATL_KERNEL_STATE;
    const std::int32_t nodes = ndof / 2;
    const std::int32_t geometric = driver::STEP_RESET.GROUP_LDISP_WORD;
    const bool current = geometric == 1;  // the coordinates hold x + u (updated Lagrangian)
    const auto X = [&](std::int32_t node, int c) {
        const auto i = at(2 * node + c);
        return nd.coords[i] - (current ? nd.du[i] : 0.0);
    };
    const bool degenerate = nodes >= 4 && X(2, 0) == X(3, 0) && X(2, 1) == X(3, 1);
    std::array<double, 2> centre{};
    std::int32_t counted = 0;
    for (std::int32_t node = 0; node < nodes; ++node) {
        if (degenerate && (node == 3 || node == 6)) continue;
        centre[0] += X(node, 0);
        centre[1] += X(node, 1);
        ++counted;
    }
    for (auto& c : centre) c /= std::max(counted, 1);
    const std::array<double, 2> alpha = {k.alpha[0], k.alpha[1]};
    ELEMENT.bubble_start = large_strain ? std::array<double, 2>{history[0], history[1]} : alpha;
    for (int c = 0; c < 2; ++c) ELEMENT.bubble_mid[at(c)] = 0.5 * (alpha[at(c)] + ELEMENT.bubble_start[at(c)]);
    // Slot 1: the coordinates of the point kinematics; slot 2: the second
    // set (the mid-increment configuration of the large-strain frame, or
    // the configuration the energy sums compare with).
    auto& slots = elements::SHAPE_FN_WORK.bubble;
    const std::int32_t energy = elements::ELEM_GAUSS_WORK.ls_stress_flag;
    for (int c = 0; c < 2; ++c) {
        const auto i = at(c);
        slots[0].position[i] = centre[i] + (current ? alpha[i] : 0.0);
        slots[1].position[i] = large_strain  ? centre[i] + ELEMENT.bubble_mid[i]
                               : energy == 2 ? centre[i] + alpha[i]
                                             : slots[0].position[i];
    }
    slots[0].position[2] = slots[1].position[2] = 0;
    elements::SHAPE_FN_WORK.bubble_switch = 1;
}

// Element start: the record, the parameter update from the last
// displacement correction (or, when a step is repeated after a cut-back, the
// parameters of the last converged step), the bubble node and clean
// accumulators. Bubble modes only on plane elements with more than one
// pressure parameter (the 8-node quadrilateral).
void element_start(std::int32_t ndof, bool plane) {
    auto& k = MATL_KERNEL_STATE;
    auto& ff = elements::FORMULATION_FLAGS;
    ELEMENT = HybridElementState{};
    k.n_pressure = std::max(ff.pressure_count, 1);
    if (k.n_pressure == 1 || !plane) ff.bubble_count = 0;
    elements::SHAPE_FN_WORK.bubble_switch = 0;
    k.n_bubble = ff.bubble_count;
    if (k.n_pressure > 4)
        HYBRID_STOP("the mixed formulation holds at most 4 pressure parameters; the group asks for " +
                    std::to_string(k.n_pressure));
    if (k.n_bubble != 0 && k.n_bubble != 2)
        HYBRID_STOP("the bubble modes of the mixed formulation take 2 parameters; the group asks for " +
                    std::to_string(k.n_bubble));
    const std::int32_t n = k.n_bubble + k.n_pressure;
    k.n_internal = n;
    k.ndof = ndof;
    if (ndof > 60 || ndof * n > 60 * 7)
        HYBRID_STOP("the mixed formulation holds 60 element DOFs with one internal parameter or 30 with several; "
                    "the element has " + std::to_string(ndof) + " with " + std::to_string(n));
    check_record_size(n, ndof);
    k.d_alpha.fill(0.0);
    const std::int32_t iteration = equations::ELEM_LOOP.ITER_COUNT;
    const bool first_solution = driver::STEP_STATE.global_step <= 1 && iteration == 0 && !stress_pass();
    const bool read = !first_solution && (driver::ELEM_UPDATE_CTL.ELEM_ACTIVE & 1) != 0;
    const bool large_strain = driver::HIST_BUFFER.LARGE_STRAIN_WORD != 0 && k.n_bubble > 0;
    const bool opening = read && iteration == 0 && !stress_pass();
    std::array<double, 7> history{};
    bool repeated = false;
    if (opening || large_strain) repeated = history_parameters(n, history) && opening;
    ELEMENT.own_parameters = first_solution || read;
    if (!read) {
        // No record read: the element starts from zero pressure rather than
        // from the state of the element before it.
        k.alpha.fill(0.0);
        k.f_a.fill(0.0);
        k.k_ua.fill(0.0);
        k.k_aa_inv.fill(0.0);
    } else {
        read_record(n, ndof);
        if (repeated) {
            // The record is that of the failed try; the displacements are
            // back at the last converged step, and so are the parameters.
            for (std::int32_t i = 0; i < n; ++i) k.alpha[at(i)] = history[at(i)];
        } else {
            // t = K_ua^T du + f_a; d_alpha = -K_aa^-1 t.
            const auto& du = elements::ELEM_NODE_DATA.up;
            std::array<double, 7> t{};
            for (std::int32_t i = 0; i < n; ++i) {
                double s = k.f_a[at(i)];
                for (std::int32_t j = 0; j < ndof; ++j) s += k.k_ua[at(i * ndof + j)] * du[at(j)];
                t[at(i)] = s;
            }
            for (std::int32_t i = 0; i < n; ++i) {
                double s = 0;
                for (std::int32_t j = 0; j < n; ++j) s -= k.k_aa_inv[at(j * 7 + i)] * t[at(j)];
                k.d_alpha[at(i)] = s;
                k.alpha[at(i)] += s;
            }
        }
    }
    k.f_a.fill(0.0);
    if (equations::ELEM_LOOP.STIFF_KEEP == 0) {
        k.k_ua.fill(0.0);
        k.k_aa.fill(0.0);
    }
    if (k.n_bubble > 0) place_bubble_node(ndof, large_strain, history);
}

// Element end: the condensation, the history of the internal parameters (in
// the pass that opens a step: those of the last converged step) and the
// record.
void element_end() {
    auto& k = MATL_KERNEL_STATE;
    const std::int32_t n = k.n_internal, ndof = k.ndof;
    elements::SHAPE_FN_WORK.bubble_switch = 0;
    if (n < 1 || stress_pass()) return;
    if (ELEMENT.own_parameters && equations::ELEM_LOOP.ITER_COUNT == 0 && history_kept())
        driver::HIST_VECTOR_IO(1, 1, 2);
    if (ELEMENT.condensed) {
        write_if_last_visit(n, ndof);
        return;
    }
    if (equations::ELEM_LOOP.STIFF_KEEP == 0) {
        k.k_aa_inv = k.k_aa;
        MATINV_INPLACE(k.k_aa_inv, n, 7);
        // K* = K_uu - K_ua K_aa^-1 K_au on the packed upper triangle.
        auto& K = elements::ELEM_STIFF_WORK.K;
        for (std::int32_t r = 0; r < ndof; ++r)
            for (std::int32_t c = r; c < ndof; ++c) {
                double s = 0;
                for (std::int32_t i = 0; i < n; ++i)
                    for (std::int32_t j = 0; j < n; ++j)
                        s += k.k_ua[at(i * ndof + r)] * k.k_aa_inv[at(j * 7 + i)] * k.k_ua[at(j * ndof + c)];
                K[at(elements::PACKED_INDEX_B(r + 1, c + 1, ndof) - 1)] -= s;
            }
    }
    // f* = f_u - K_ua K_aa^-1 f_a.
    std::array<double, 7> g{};
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) g[at(i)] -= k.k_aa_inv[at(j * 7 + i)] * k.f_a[at(j)];
    auto& f = elements::ELEM_NODE_DATA.fint;
    for (std::int32_t r = 0; r < ndof; ++r)
        for (std::int32_t i = 0; i < n; ++i) f[at(r)] += k.k_ua[at(i * ndof + r)] * g[at(i)];
    write_if_last_visit(n, ndof);
}

} // namespace

void HYBRID_STOP(const std::string& what) {
    const std::string text = "Error: " + what + " (element " + std::to_string(equations::ELEM_LOOP.current) +
                             ", step " + std::to_string(driver::STEP_STATE.RUN_STEP) + ")";
    driver::report_line("");
    driver::report_line("     " + text);
    shell::STATUS_TEXT(text, 2);
    driver::RUN_END();
}

void ELEM_INIT_CONT(std::int32_t mode) {
    if (mode == 1) element_start(equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT, false);
    else element_end();
}

void ELEM_INIT_CONT(std::int32_t mode, std::int32_t dofs) {
    if (mode == 1) element_start(dofs, true);
    else element_end();
}

bool HYBRID_BUBBLES_ON() {
    return elements::FORMULATION_FLAGS.up_switch == 1 && elements::FORMULATION_FLAGS.bubble_count > 0 &&
           elements::SHAPE_FN_WORK.bubble_switch != 0 && MATL_KERNEL_STATE.n_bubble > 0;
}

void HYBRID_BUBBLE_GRAD(std::span<double, 9> H, std::int32_t components, std::int32_t configuration) {
    if (!HYBRID_BUBBLES_ON()) return;
    // The bubble block of the slot: column 1 (x direction) holds dphi/dx in
    // row 1, dphi/dy in row 3 and the hoop row in row 4.
    const auto& B = elements::SHAPE_FN_WORK.bubble[configuration == 0 ? 0 : 1].B;
    const double fx = B[0], fy = B[2], hoop = B[3];
    const auto& alpha = MATL_KERNEL_STATE.alpha;
    std::array<double, 2> a{};
    for (int c = 0; c < 2; ++c) {
        const auto i = at(c);
        a[i] = configuration == 0   ? alpha[i]
               : configuration == 1 ? ELEMENT.bubble_mid[i]
                                    : alpha[i] - ELEMENT.bubble_start[i];
    }
    H[0] += a[0] * fx;  // du/dx
    H[3] += a[0] * fy;  // du/dy
    H[5] += a[1] * fx;  // dv/dx
    H[1] += a[1] * fy;  // dv/dy
    if (components == 4) H[2] += a[0] * hoop;
}

void HYBRID_POINT_NATURAL(double xi, double eta, double zeta) { ELEMENT.natural = {xi, eta, zeta}; }

void HYBRID_POINT_PRESSURE_SOLID(std::int32_t nodes, std::int32_t dofs) {
    point_pressure(constant_shape_value(nodes, dofs), ELEMENT.natural);
}

void HYBRID_POINT_PRESSURE(std::int32_t, double xi, double eta, double) {
    const std::int32_t dofs = MATL_KERNEL_STATE.ndof;
    const std::array<double, 2> natural = {xi, eta};
    point_pressure(constant_shape_value(dofs / 2, dofs), natural);
}

void MAT_TANGENT_EXPAND(std::span<const double> grad, std::span<const double> stress, double weight,
                        std::int32_t ldisp, std::int32_t nc) {
    HYBRID_RESIDUAL(weight);
    if (!HYBRID_BUBBLES_ON()) return;
    // The bubble rows of the point: those of a ninth node with the function
    // phi (current configuration, slot 1); for total Lagrangian kinematics
    // the rows of the Green strain, (I + H) applied as for the nodes.
    const auto& B = elements::SHAPE_FN_WORK.bubble[0].B;
    const double fx = B[0], fy = B[2], hoop = nc == 4 ? B[3] : 0.0;
    ELEMENT.bubble_grad = {fx, fy, hoop};
    auto& rows = ELEMENT.bubble_rows;
    if (ldisp == 2) {
        const double ux = grad[0], vy = grad[1], uy = grad[2], vx = grad[3], ur = nc == 4 ? grad[4] : 0.0;
        rows[0] = {fx * (1 + ux), fy * uy, fy * (1 + ux) + fx * uy, hoop * (1 + ur)};
        rows[1] = {fx * vx, fy * (1 + vy), fx * (1 + vy) + fy * vx, 0.0};
    } else {
        rows[0] = {fx, 0.0, fy, hoop};
        rows[1] = {0.0, fy, fx, 0.0};
    }
    // f_a(v) += G_b(v)^T stress dV.
    auto& k = MATL_KERNEL_STATE;
    const std::int32_t used = std::clamp(nc, 0, 4);
    for (int v = 0; v < 2; ++v) {
        double s = 0;
        for (std::int32_t r = 0; r < used; ++r) s += rows[at(v)][at(r)] * stress[at(r)];
        k.f_a[at(v)] += s * weight;
    }
}

void HYBRID_MATRICES(std::span<const double> B, std::span<const double> derivs, std::span<const double> D,
                     std::span<const double> stress, double weight, std::int32_t ldisp, std::int32_t dofs,
                     std::int32_t rows) {
    // B holds four rows per DOF column (rr, zz, rz, hoop); m is in the same
    // order (plane strain leaves the fourth row out).
    auto& k = MATL_KERNEL_STATE;
    const auto& u = UP_MIXED_WORK;
    check_kappa();
    const std::int32_t used = std::min(rows, 4);
    for (std::int32_t i = 0; i < k.n_pressure; ++i) {
        const std::int32_t col = k.n_bubble + i;
        for (std::int32_t j = 0; j < dofs; ++j) {
            double s = 0;
            for (std::int32_t r = 0; r < used; ++r) s += B[at(4 * j + r)] * u.m[at(r)];
            k.k_ua[at(col * k.ndof + j)] += weight * s * u.Np[at(i)];
        }
        for (std::int32_t l = 0; l < k.n_pressure; ++l)
            k.k_aa[at((k.n_bubble + l) * 7 + col)] -= u.Np[at(i)] * u.Np[at(l)] / u.kappa * weight;
    }
    if (!HYBRID_BUBBLES_ON()) return;
    // The bubble modes: their coupling with the DOFs and with each other
    // through the tangent, and with the pressure parameters through m.
    const auto& g = ELEMENT.bubble_rows;
    const auto Kaa = [&](std::int32_t r, std::int32_t c) -> double& { return k.k_aa[at(c * 7 + r)]; };
    const auto Kua = [&](std::int32_t dof, std::int32_t v) -> double& { return k.k_ua[at(v * k.ndof + dof)]; };
    for (std::int32_t v = 0; v < 2; ++v) {
        std::array<double, 4> Dg{};
        for (std::int32_t r = 0; r < used; ++r)
            for (std::int32_t c = 0; c < used; ++c) Dg[at(r)] += D[at(4 * c + r)] * g[at(v)][at(c)];
        for (std::int32_t j = 0; j < dofs; ++j) {
            double s = 0;
            for (std::int32_t r = 0; r < used; ++r) s += B[at(4 * j + r)] * Dg[at(r)];
            Kua(j, v) += weight * s;
        }
        for (std::int32_t h = 0; h < 2; ++h) {
            double s = 0;
            for (std::int32_t r = 0; r < used; ++r) s += g[at(h)][at(r)] * Dg[at(r)];
            Kaa(h, v) += weight * s;
        }
        double gm = 0;
        for (std::int32_t r = 0; r < used; ++r) gm += g[at(v)][at(r)] * u.m[at(r)];
        for (std::int32_t i = 0; i < k.n_pressure; ++i) {
            const double s = weight * u.Np[at(i)] * gm;
            Kaa(k.n_bubble + i, v) += s;
            Kaa(v, k.n_bubble + i) += s;
        }
    }
    if (ldisp == 0) return;
    // Initial-stress terms of the bubble (the point stress sx, sy, txy and
    // the hoop stress; the geometric-stiffness factor on the in-plane part).
    const double gf = driver::STEP_RESET.geometric_factor;
    const double sx = stress[0], sy = stress[1], txy = stress[2], sh = rows == 4 ? stress[3] : 0.0;
    const double fx = ELEMENT.bubble_grad[0], fy = ELEMENT.bubble_grad[1], hoop = ELEMENT.bubble_grad[2];
    const double tx = sx * fx + txy * fy, ty = txy * fx + sy * fy;
    const double bb = gf * weight * (fx * tx + fy * ty);
    Kaa(0, 0) += bb + hoop * hoop * sh * weight;
    Kaa(1, 1) += bb;
    for (std::int32_t a = 0; a < dofs / 2; ++a) {
        const double ax = derivs[at(4 * (2 * a) + 0)], ay = derivs[at(4 * (2 * a + 1) + 1)];
        const double ar = rows == 4 ? derivs[at(4 * (2 * a) + 3)] : 0.0;
        const double v = gf * weight * (ax * tx + ay * ty);
        Kua(2 * a, 0) += v + ar * hoop * sh * weight;
        Kua(2 * a + 1, 1) += v;
    }
}

void HYBRID_CONDENSE(std::span<double> K, std::int32_t ld, std::span<double> fint) {
    auto& k = MATL_KERNEL_STATE;
    const std::int32_t n = k.n_internal, ndof = k.ndof;
    ELEMENT.condensed = true;
    if (n < 1 || stress_pass()) return;
    if (equations::ELEM_LOOP.STIFF_KEEP == 0) {
        k.k_aa_inv = k.k_aa;
        MATINV_INPLACE(k.k_aa_inv, n, 7);
        // K* = K_uu - K_ua K_aa^-1 K_au, both triangles of the full matrix.
        for (std::int32_t r = 0; r < ndof; ++r)
            for (std::int32_t c = 0; c < ndof; ++c) {
                double s = 0;
                for (std::int32_t i = 0; i < n; ++i)
                    for (std::int32_t j = 0; j < n; ++j)
                        s += k.k_ua[at(i * ndof + r)] * k.k_aa_inv[at(j * 7 + i)] * k.k_ua[at(j * ndof + c)];
                K[at(c * ld + r)] -= s;
            }
    }
    // f* = f_u - K_ua K_aa^-1 f_a.
    std::array<double, 7> g{};
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) g[at(i)] -= k.k_aa_inv[at(j * 7 + i)] * k.f_a[at(j)];
    for (std::int32_t r = 0; r < ndof; ++r)
        for (std::int32_t i = 0; i < n; ++i) fint[at(r)] += k.k_ua[at(i * ndof + r)] * g[at(i)];
}

void HYBRID_RESIDUAL(double dv) {
    auto& k = MATL_KERNEL_STATE;
    const auto& u = UP_MIXED_WORK;
    check_kappa();
    for (std::int32_t i = 0; i < k.n_pressure; ++i)
        k.f_a[at(k.n_bubble + i)] += u.Np[at(i)] * (u.pbar - u.point_pressure) / u.kappa * dv;
}

void HYBRID_MATRICES_SOLID(std::span<const double> B, std::int32_t dofs, double dv) {
    auto& k = MATL_KERNEL_STATE;
    const auto& u = UP_MIXED_WORK;
    check_kappa();
    for (std::int32_t i = 0; i < k.n_pressure; ++i) {
        const std::int32_t col = k.n_bubble + i;
        for (std::int32_t j = 0; j < dofs; ++j) {
            double s = 0;
            for (int r = 0; r < 6; ++r) s += B[at(6 * j + r)] * u.m[at(r)];
            k.k_ua[at(col * dofs + j)] += dv * s * u.Np[at(i)];
        }
        for (std::int32_t l = 0; l < k.n_pressure; ++l)
            k.k_aa[at((k.n_bubble + l) * 7 + col)] -= u.Np[at(i)] * u.Np[at(l)] / u.kappa * dv;
    }
}

void LINEAR_B_ROWS(std::span<const double> dN, std::span<double> B, std::int32_t nodes) {
    std::fill(B.begin(), B.end(), 0.0);
    for (std::int32_t n = 0; n < nodes; ++n) {
        const double x = dN[at(3 * n)], y = dN[at(3 * n + 1)], z = dN[at(3 * n + 2)];
        const auto col = [&](int d) { return B.subspan(at(6 * (3 * n + d)), 6); };
        auto bx = col(0), by = col(1), bz = col(2);
        bx[0] = x, bx[3] = y, bx[5] = z;
        by[1] = y, by[3] = x, by[4] = z;
        bz[2] = z, bz[4] = y, bz[5] = x;
    }
}

} // namespace solver::materials
