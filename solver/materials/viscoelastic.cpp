/*
 * Computes the stress, step tangent and creep strain of a viscoelastic material point whose shear
 * and bulk moduli relax in Prony series. VISCO_UPDATE works from a full strain, while
 * VISCO_PSTRESS first solves for the volume strain that makes the thickness stress vanish. Both
 * take the step factors, form the tangent and load the point history; unless the record already
 * belongs to this step they then advance, check and store it, and last get the stress from the
 * histories. ViscoStep is local to a call, but the constants, the history record and the step
 * reset state are globals that must match the current point.
 */
#include "solver/materials/viscoelastic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/material_records.h"
#include "solver/materials/property_curves.h"

namespace solver::materials {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The step factors of both series and the point history, in the kernel's
// component order (11, 22, 33, 12[, 23, 13]).
struct ViscoStep {
    int n = 6;                 // components
    int ng = 1, nk = 1;        // terms
    // Per term, c weights the new strain and 1 - a the old history in advance().
    std::array<double, 10> cg{}, ag{}, ck{}, ak{};
    double Fg = 1, Fk = 1;     // instantaneous factors
    double Geff = 0, Keff = 0;
    // Strain at the last store. VISCO_PSTRESS keeps e11, e22, g12 and the volume strain here
    // instead, so its records cannot be read by VISCO_UPDATE.
    std::array<double, 6> eps0{};
    std::array<std::array<double, 6>, 10> q{};
    std::array<double, 10> qk{};
    double ev = 0;
};

// At least one term is always worked, and the upper limit of 8 keeps the term arrays and the 63
// history values from overflowing.
int term_count(std::int32_t n) { return std::clamp<int>(n, 1, 8); }

void step_factors(ViscoStep& s, std::span<const double> shape_values) {
    const auto& v = VISCO_CONST_WORK;
    s.ng = term_count(v.n_g);
    s.nk = term_count(v.n_k);
    double dxi = 0;
    WLF_REDUCED_DT(dxi, v.Tref, v.C1, v.C2, shape_values, shape_values.empty() ? 1 : 2);
    PRONY_FACTORS(v.tau_g, s.ng, dxi, s.cg, s.ag, s.Fg, v.g);
    PRONY_FACTORS(v.tau_k, s.nk, dxi, s.ck, s.ak, s.Fk, v.k);
    s.Geff = v.G * s.Fg;
    s.Keff = v.K * s.Fk;
}

// The values lie packed: n strains, ng * n shear histories, nk bulk histories, then the effective
// viscous strain. With n = 4, ng = 2, nk = 1 the last one is value 4 + 8 + 1 + 1 = 14. Since the
// positions follow from n, ng and nk, these must not change between a store and the next load.
void load_history(ViscoStep& s) {
    std::int32_t j = 1;
    for (int i = 0; i < s.n; ++i) s.eps0[at(i)] = driver::hist_double(j++);
    for (int t = 0; t < s.ng; ++t)
        for (int i = 0; i < s.n; ++i) s.q[at(t)][at(i)] = driver::hist_double(j++);
    for (int t = 0; t < s.nk; ++t) s.qk[at(t)] = driver::hist_double(j++);
    s.ev = driver::hist_double(j);
}

void store_history(const ViscoStep& s, std::span<const double> eps) {
    // 63 is the largest layout, 6 + 8 * 6 + 8 + 1; clearing it all leaves no old values behind a
    // shorter one.
    for (std::int32_t j = 1; j <= 63; ++j) driver::set_hist_double(j, 0.0);
    std::int32_t j = 1;
    for (int i = 0; i < s.n; ++i) driver::set_hist_double(j++, eps[at(i)]);
    for (int t = 0; t < s.ng; ++t)
        for (int i = 0; i < s.n; ++i) driver::set_hist_double(j++, s.q[at(t)][at(i)]);
    for (int t = 0; t < s.nk; ++t) driver::set_hist_double(j++, s.qk[at(t)]);
    driver::set_hist_double(j, s.ev);
}

// Volume strain and deviatoric strain (tensor shears) of a kernel-order
// strain with `n` components, the normals at 0..2.
double split(std::span<const double> eps, int n, std::array<double, 6>& e) {
    const double theta = eps[0] + eps[1] + eps[2];
    for (int i = 0; i < 3; ++i) e[at(i)] = eps[at(i)] - theta / 3;
    // Engineering shears are halved here, so stress_of can apply 2G to normal and shear components
    // alike.
    for (int i = 3; i < n; ++i) e[at(i)] = eps[at(i)] / 2;
    return theta;
}

// Advances the histories from the start strains (e0, theta0) to (e, theta),
// then runs the increment check. False when the step is to be cut back.
bool advance(ViscoStep& s, const std::array<double, 6>& e0, double theta0, const std::array<double, 6>& e,
             double theta, std::int32_t point, std::int32_t points) {
    // The three weights add up to 1, so a history equal to a constant strain stays there. With c =
    // 0.25, a = 0.5, e0 = 0.002, e = 0.004 and q = 0.002 the new q is 0.001 + 0.0005 + 0.001 =
    // 0.0025.
    for (int t = 0; t < s.ng; ++t)
        for (int i = 0; i < s.n; ++i)
            s.q[at(t)][at(i)] = s.cg[at(t)] * e[at(i)] + (s.ag[at(t)] - s.cg[at(t)]) * e0[at(i)] +
                                (1 - s.ag[at(t)]) * s.q[at(t)][at(i)];
    for (int t = 0; t < s.nk; ++t)
        s.qk[at(t)] = s.ck[at(t)] * theta + (s.ak[at(t)] - s.ck[at(t)]) * theta0 + (1 - s.ak[at(t)]) * s.qk[at(t)];
    // The increment check of the effective viscous strain.
    const auto& v = VISCO_CONST_WORK;
    // The stride is 6 per term even for n = 4, where the last two places of each term stay zero.
    std::vector<double> terms(static_cast<std::size_t>(6 * s.ng), 0.0);
    for (int t = 0; t < s.ng; ++t)
        for (int i = 0; i < s.n; ++i) terms[at(6 * t + i)] = s.q[at(t)][at(i)];
    auto& reset = driver::STEP_RESET;
    // The viscous strain goes through the shared reset record: put in before the check, taken back
    // after it.
    reset.creep_strain = s.ev;
    driver::CHK_INC_CREEP(point, points, 0, 0, 1, s.n, s.ng, s.nk, terms, std::span<const double>(s.qk.data(), 10),
                          std::span<const double>(v.g.data(), 10), std::span<const double>(v.k.data(), 10), 0, 1.0,
                          reset.reason);
    s.ev = reset.creep_strain;
    // Without automatic stepping the update goes on whatever the reason code.
    return !(modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && reset.reason > 8);
}

// Stress of the kernel-order deviatoric strain e and volume strain theta.
void stress_of(const ViscoStep& s, const std::array<double, 6>& e, double theta, std::array<double, 6>& sig) {
    const auto& v = VISCO_CONST_WORK;
    // Each history takes its share off the instantaneous response, so stress_of needs histories
    // that are already advanced to the strain passed in.
    double bulk = theta;
    for (int t = 0; t < s.nk; ++t) bulk -= v.k[at(t)] * s.qk[at(t)];
    for (int i = 0; i < s.n; ++i) {
        double dev = e[at(i)];
        for (int t = 0; t < s.ng; ++t) dev -= v.g[at(t)] * s.q[at(t)][at(i)];
        sig[at(i)] = 2 * v.G * dev + (i < 3 ? v.K * bulk : 0.0);
    }
}

// The creep-strain output vector (kernel order, engineering shears).
void creep_output(const ViscoStep& s, std::array<double, 6>& out) {
    const auto& v = VISCO_CONST_WORK;
    double b = 0;
    for (int t = 0; t < s.nk; ++t) b += v.k[at(t)] * s.qk[at(t)];
    for (int i = 0; i < s.n; ++i) {
        double g = 0;
        for (int t = 0; t < s.ng; ++t) g += v.g[at(t)] * s.q[at(t)][at(i)];
        // The deviatoric histories sum to zero over the normals, so b / 3 on each makes their sum
        // the volume part b.
        out[at(i)] = i < 3 ? g + b / 3 : 2 * g;
    }
}

// When true, the callers skip advance(), since a second pass over the same increment would relax
// the histories twice.
bool same_step() { return driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] == 1; }
bool creep_print() {
    return driver::STEP_STATE.STRESS_PASS_KIND > 0 && elements::MAT_POINT_PROPS.strain_print[2] == 1;
}

} // namespace

void VISCO_UPDATE(std::span<double> D, std::span<const double> strain, std::span<double> stress, std::int32_t n,
                  std::int32_t point, std::int32_t points, std::span<const double> shape_values) {
    if (n != 4 && n != 6)
        common::stop_run_now("VISCO_UPDATE: " + std::to_string(n) + " strain components; 4 or 6 expected");
    ViscoStep s;
    s.n = n;
    step_factors(s, shape_values);
    // 2. Tangent (element order).
    std::fill_n(D.begin(), n * n, 0.0);
    // Four-component points come in the order 11, 22, 12, 33, so the third normal is at index 3.
    const std::array<int, 3> normals = n == 6 ? std::array<int, 3>{0, 1, 2} : std::array<int, 3>{0, 1, 3};
    for (int i : normals)
        for (int j : normals) D[at(j * n + i)] = (i == j ? 4 * s.Geff / 3 : -2 * s.Geff / 3) + s.Keff;
    for (int i = 0; i < n; ++i)
        if (std::find(normals.begin(), normals.end(), i) == normals.end()) D[at(i * n + i)] = s.Geff;
    // 3-4. History and strains in the kernel order.
    load_history(s);
    std::array<double, 6> eps{};
    for (int i = 0; i < n; ++i) eps[at(i)] = strain[at(i)];
    if (n == 4) std::swap(eps[2], eps[3]);
    std::array<double, 6> e{}, e0{};
    const double theta = split(eps, n, e);
    // 5. Advance and store.
    if (!same_step()) {
        const double theta0 = split(s.eps0, n, e0);
        // On a cut-back the history record and the stress stay untouched, but D has already been
        // overwritten.
        if (!advance(s, e0, theta0, e, theta, point, points)) return;
        store_history(s, eps);
    }
    // 6. Stress.
    std::array<double, 6> sig{};
    stress_of(s, e, theta, sig);
    if (n == 4) std::swap(sig[2], sig[3]);
    for (int i = 0; i < n; ++i) stress[at(i)] = sig[at(i)];
    // 7. Creep-strain output.
    if (creep_print()) {
        std::array<double, 6> c{};
        creep_output(s, c);
        if (n == 4) std::swap(c[2], c[3]);
        elements::MAT_GROUP_PROPS.creep_strain = c;
    }
}

void VISCO_PSTRESS(std::span<double> D, std::span<double> strain, std::span<double> stress, std::int32_t point,
                   std::int32_t points, std::int32_t request) {
    ViscoStep s;
    s.n = 4;
    step_factors(s, std::span<const double>(elements::ELEM_SHAPE_TABLES.N));
    const auto& v = VISCO_CONST_WORK;
    // 2. The plane-stress condensation of the step law.
    std::fill_n(D.begin(), 16, 0.0);
    // Eliminating the thickness strain from sigma_33 = 0 takes B * B / A off each in-plane normal
    // entry. With Geff = 3 and Keff = 4, A = 8 and B = 2, giving 7.5 on the diagonal and 1.5
    // beside it.
    const double A = 4 * s.Geff / 3 + s.Keff, B = -2 * s.Geff / 3 + s.Keff;
    D[0] = D[5] = A - B * B / A;
    D[1] = D[4] = B - B * B / A;
    D[10] = s.Geff;
    // 3. History: e11, e22, gamma12, theta of the last update; the shear
    // histories are stored in the order 11, 22, 12, 33 and worked in 11, 22,
    // 33, 12.
    load_history(s);
    // Puts the thickness component at index 2, where the solve below and stress_of expect a
    // normal.
    for (int t = 0; t < s.ng; ++t) std::swap(s.q[at(t)][2], s.q[at(t)][3]);
    const double e11 = strain[0], e22 = strain[1], g12 = strain[2];
    double theta = s.eps0[3];
    if (!same_step()) {
        // 5. The thickness strain that makes sigma_33 vanish for the step.
        const double t0 = s.eps0[3];
        // The third entry is the thickness strain t0 - e11 - e22 less t0 / 3.
        const std::array<double, 6> e0 = {s.eps0[0] - t0 / 3, s.eps0[1] - t0 / 3,
                                          2 * t0 / 3 - s.eps0[0] - s.eps0[1], s.eps0[2] / 2, 0, 0};
        // The decay factors exp(-b) of the terms are 1 - a of the step
        // factors (1 - b for tiny b).
        double g = 0, C = 0, H = 0, F = 0;
        for (int t = 0; t < s.ng && v.tau_g[at(t)] != 0; ++t) {
            const double tt = 1 - s.ag[at(t)];
            g += v.g[at(t)] * (1 - tt);
            C += v.g[at(t)] * tt * s.q[at(t)][2];
        }
        for (int t = 0; t < s.nk && v.tau_k[at(t)] != 0; ++t) {
            const double tt = 1 - s.ak[at(t)];
            H += v.k[at(t)] * (1 - tt);
            F += v.k[at(t)] * tt * s.qk[at(t)];
        }
        const double R = 2 * v.G * ((1 - g) * e0[2] - C);
        // R and the v.K term are the deviatoric and bulk parts of sigma_33 if the strain stayed at
        // its old value; the change of theta must cancel them along with the effect of the
        // in-plane increment. This holds only while Geff, Keff and the histories use the same step
        // factors.
        theta = t0 + (2 * s.Geff * ((e11 + e22) - (s.eps0[0] + s.eps0[1])) - R - v.K * ((1 - H) * t0 - F)) /
                         (4 * s.Geff / 3 + s.Keff);
        const std::array<double, 6> e = {e11 - theta / 3, e22 - theta / 3, theta - e11 - e22 - theta / 3, g12 / 2,
                                         0, 0};
        // Kernel order of the plane-stress histories: 11, 22, 33, 12.
        std::array<double, 6> e0k = {e0[0], e0[1], e0[2], e0[3], 0, 0};
        if (!advance(s, e0k, t0, e, theta, point, points)) return;
        const std::array<double, 6> stored = {e11, e22, g12, theta, 0, 0};
        // The swap back to storage order is done on a copy, because stress_of below still needs s
        // in working order.
        ViscoStep file = s;
        for (int t = 0; t < s.ng; ++t) std::swap(file.q[at(t)][2], file.q[at(t)][3]);
        store_history(file, stored);
    }
    const std::array<double, 6> e = {e11 - theta / 3, e22 - theta / 3, theta - e11 - e22 - theta / 3, g12 / 2, 0, 0};
    // The thickness strain is handed back to the caller, so strain needs room for four values.
    strain[3] = theta - e11 - e22;
    std::array<double, 6> sig{};
    stress_of(s, e, theta, sig);
    stress[0] = sig[0];
    stress[1] = sig[1];
    stress[2] = sig[3];
    if (creep_print() || request == 1) {
        std::array<double, 6> c{};
        creep_output(s, c);
        elements::MAT_GROUP_PROPS.creep_strain = {c[0], c[1], c[3], c[2], 0, 0};
    }
}

void VISCO_UPDATE(std::span<double> D, std::span<double> strain, std::span<double> stress, std::int32_t point,
                  std::int32_t points, std::span<const double> shape_values) {
    VISCO_UPDATE(D, std::span<const double>(strain), stress, 4, point, points, shape_values);
}

// The last argument is neither read nor set.
void VISCO_UPDATE_SHELL(std::span<double> D, std::span<double> strain, std::span<double> stress, std::int32_t point,
                        std::int32_t points, std::int32_t&) {
    VISCO_PSTRESS(D, strain, stress, point, points, 0);
}

} // namespace solver::materials
