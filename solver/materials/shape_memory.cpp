#include "solver/materials/shape_memory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/large_strain_plasticity.h"
#include "solver/materials/plasticity_records.h"

namespace solver::materials {

ShapeMemoryOutput SHAPE_MEMORY_OUTPUT;

namespace {

const common::RecordReset reset_output{[] { SHAPE_MEMORY_OUTPUT.reset(); }};

using driver::report_line;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

constexpr double kTwoThirds = static_cast<double>(2.0f / 3.0f);  // 0.6666666865348816
constexpr double kRootTwoThirds = 0.8164965930944731;

// Derived constants of the element, set at its first point.
struct ShapeMemoryElement {
    double G2 = 0, K = 0, c = 0, alpha = 0;
    std::array<double, 2> kappa{}, H{};
    std::array<double, 36> Del{};
};
ShapeMemoryElement element;

// The point's history words after its strain (8-byte values from pair 7).
struct PointHistory {
    double F = 0, xi = 0, dxi_dF = 0;
    std::int32_t process = 0, status = 0, set = 0;
};
PointHistory load() {
    PointHistory h;
    h.F = driver::hist_double(7);
    h.xi = driver::hist_double(8);
    h.dxi_dF = driver::hist_double(9);
    h.process = static_cast<std::int32_t>(driver::hist_word(19));
    h.status = static_cast<std::int32_t>(driver::hist_word(20));
    h.set = static_cast<std::int32_t>(driver::hist_word(21));
    return h;
}
void store(const PointHistory& h) {
    driver::set_hist_double(7, h.F);
    driver::set_hist_double(8, h.xi);
    driver::set_hist_double(9, h.dxi_dF);
    driver::hist_word(19) = static_cast<std::uint32_t>(h.process);
    driver::hist_word(20) = static_cast<std::uint32_t>(h.status);
    driver::hist_word(21) = static_cast<std::uint32_t>(h.set);
}

// A failure of the update: reason 15, and without automatic stepping the end
// of the run. True when the update is to return (automatic stepping).
bool fail15() {
    driver::STEP_RESET.reason = 15;
    if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0) return true;
    driver::RUN_END();
}

// The constants of set s (1 or 2) for the process k (1 forward, 2 reverse).
struct ProcessConstants {
    double start, finish, beta;
};
ProcessConstants process_constants(std::span<const double> c, std::int32_t s, std::int32_t k) {
    const std::size_t b = s == 2 ? 4 : 0;
    const double beta = s == 2 ? (k == 1 ? c[11] : c[12]) : (k == 1 ? c[9] : c[10]);
    return k == 1 ? ProcessConstants{c[b], c[b + 1], beta} : ProcessConstants{c[b + 2], c[b + 3], beta};
}

// The thickness strain of a layer point in plane stress (strain in the order
// 11, 22, 33, 12, 23, 13): c (e11 + e22) for austenite; with martensite the
// fixed point of e33 = c (e11 + e22) + eL xi ((c + 1) n33 + (1 - 2c) alpha),
// n33 the normal component of the deviatoric direction, converged on the
// change of the increment of e33 (e33_start the stored thickness strain).
// False when the iteration failed and the update is to return.
bool plane_stress_thickness_strain(std::array<double, 6>& eps, double e33_start, double xi, double c, double alpha,
                                   double eL) {
    const double S = eps[0] + eps[1];
    eps[2] = c * S;
    if (xi == 0) return true;
    const double n0 = DEV_STRAIN_NORM(eps[0], eps[1], 0, eps[3], eps[4], eps[5], 4);
    for (int it = 1;; ++it) {
        const double e33 = eps[2];
        const double norm = std::sqrt(std::max(0.0, n0 * n0 + 2.0 / 3.0 * e33 * (e33 - S)));
        const double n33 = norm > 0 ? (2 * e33 - S) / (3 * norm) : 0.0;
        const double next = c * S + eL * xi * ((c + 1) * n33 + (1 - 2 * c) * alpha);
        const double increment = next - e33_start;
        double change = std::abs(increment - (e33 - e33_start));
        if (std::abs(increment) > 1e-10) change /= std::abs(increment);
        eps[2] = next;
        if (change <= 1e-7) return true;
        if (it > 495)
            report_line(" E3,DEPS3,DIF3" + common::fmt_e(next, 15, 6) + common::fmt_e(increment, 15, 6) +
                        common::fmt_e(change, 15, 6));
        if (it >= 500 && fail15()) return false;
    }
}

} // namespace

double DEV_STRAIN_NORM(double e11, double e22, double e33, double g12, double g23, double g13, std::int32_t code) {
    const double m = (e11 + e22 + e33) / 3;
    const double a = e11 - m, b = e22 - m, c = e33 - m;
    double s = a * a + b * b + c * c + 2 * (g12 / 2) * (g12 / 2);
    if (code >= 3) s += 2 * ((g23 / 2) * (g23 / 2) + (g13 / 2) * (g13 / 2));
    return std::sqrt(s);
}

void NITINOL_UPDATE(std::int32_t point, std::int32_t points, std::span<double> D, std::span<double> strain,
                    std::span<double> stress, std::span<const double> c, double E, double nu, std::int32_t code,
                    std::int32_t n, std::int32_t& status_out) {
    const bool shell = code == 4;
    if ((code != 3 && code != 4) || n != (shell ? 5 : 6) || c.size() < 13 || strain.size() < 6 || stress.size() < 6 ||
        D.size() < static_cast<std::size_t>(n * n))
        common::stop_run_now("NITINOL_UPDATE: stress-state code " + std::to_string(code) + ", tangent order " +
                             std::to_string(n) + " and " + std::to_string(c.size()) +
                             " constants; code 3 with order 6 or code 4 with order 5, and 13 constants expected");
    auto& el = element;
    // 1. The element's derived constants and elastic tangent.
    if (point <= 1) {
        el.G2 = E / (1 + nu);
        el.K = E / (3 * (1 - 2 * nu));
        el.c = nu / (nu - 1);
        el.alpha = (c[0] + c[4]) != 0 ? kRootTwoThirds * (c[4] - c[0]) / (c[4] + c[0]) : 0.0;
        el.kappa = {std::sqrt(kTwoThirds) + el.alpha, std::sqrt(kTwoThirds) - el.alpha};
        for (int s = 0; s < 2; ++s) el.H[at(s)] = (9 * el.K * el.alpha * el.alpha + el.G2) * c[8];
        std::copy_n(D.begin(), n * n, el.Del.begin());
    }
    const double G2 = el.G2, K = el.K, al = el.alpha, cf = el.c, eL = c[8];
    const bool same_step = driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] == 1;
    PointHistory h = load();
    // The strain of the update in the order 11, 22, 33, 12, 23, 13
    // (engineering shears) and, 2., the volume indicator.
    std::array<double, 6> eps{};
    double v = 0;
    if (!shell) {
        std::copy_n(strain.begin(), 6, eps.begin());
        const auto& b = POLAR_POINT_WORK.b;
        v = std::sqrt(b[0] * b[1] * b[2]) - 1;
    } else {
        // The layer point: the stored strain of the record, the shear factor
        // of the layer, the transverse shears of the last update plus the
        // factored increments, and the thickness strain of plane stress.
        std::array<double, 6> stored{};
        for (int i = 0; i < 6; ++i) stored[at(i)] = driver::hist_double(i + 1);
        const auto& em = EP_MATRIX_STORE;
        double ks = 1;
        elements::SHEAR_FACTOR(em.shell_thickness, em.shell_area, nu, ks);
        eps = {strain[0], strain[1], stored[3], strain[2], driver::hist_double(12), driver::hist_double(13)};
        if (!same_step) {
            eps[4] += ks * (strain[4] - stored[4]);
            eps[5] += ks * (strain[5] - stored[5]);
            if (!plane_stress_thickness_strain(eps, stored[3], h.xi, cf, al, eL)) return;
        }
        v = eps[0] + eps[1] + eps[2];
    }
    double dxi = 0, F = 0, norm_e = 1, tr = 0, xi_t = h.xi;
    std::array<double, 6> nv{}, s6{};
    // 4a-b. Deviatoric strain (tensor shears), its direction and the stress.
    const auto evaluate = [&] {
        tr = eps[0] + eps[1] + eps[2];
        const std::array<double, 6> e = {eps[0] - tr / 3, eps[1] - tr / 3, eps[2] - tr / 3,
                                         eps[3] / 2, eps[4] / 2, eps[5] / 2};
        norm_e = DEV_STRAIN_NORM(eps[0], eps[1], eps[2], eps[3], eps[4], eps[5], code);
        const double nn = norm_e == 0 ? 1.0 : norm_e;
        if (norm_e == 0 && tr == 0) h.xi = 0;
        for (int i = 0; i < 6; ++i) nv[at(i)] = e[at(i)] / nn;
        const double p = K * (tr - 3 * h.xi * eL * al);
        for (int i = 0; i < 6; ++i) s6[at(i)] = G2 * (e[at(i)] - h.xi * eL * nv[at(i)]) + (i < 3 ? p : 0.0);
    };
    bool transforming_tangent = false;
    for (int restart = 0; restart < 2; ++restart) {
        // 3. The constant set.
        const std::int32_t set = v < 0 ? 2 : 1;
        if (set != h.set && !same_step && h.xi == 0) {
            h.F = 0, h.xi = 0, h.status = 1, h.process = 1, h.set = set;
        }
        const double kap = el.kappa[at(h.set == 2 ? 1 : 0)], H = el.H[at(h.set == 2 ? 1 : 0)];
        // Steps 4 to 8; a layer point repeats them with the thickness strain
        // of the new fraction until its normal stress vanishes. Every
        // repetition starts from the state the update began with.
        const PointHistory h_start = h;
        const double F_prev = h.F;
        bool transform = false, complete_reverse = false;
        ProcessConstants pc{};
        double dxi_before = 0;
        for (int repeat = 1;; ++repeat) {
            h = h_start;
            dxi = 0;
            transform = complete_reverse = false;
            pc = {};
            evaluate();
            if (same_step) break;
            // 4d. The deviatoric stress norm and the sign of the transformation.
            const double mean = (s6[0] + s6[1] + s6[2]) / 3;
            const double ns = std::sqrt((s6[0] - mean) * (s6[0] - mean) + (s6[1] - mean) * (s6[1] - mean) +
                                        (s6[2] - mean) * (s6[2] - mean) +
                                        2 * (s6[3] * s6[3] + s6[4] * s6[4] + s6[5] * s6[5]));
            const double msign = norm_e == 0 || norm_e - h.xi * eL >= 0 ? 1.0 : -1.0;
            std::int32_t k = 0;
            double Fb = 0, r = 0;
            F = msign * ns + 3 * al * K * (tr - 3 * h.xi * eL * al);
            // 5. A point whose elastic equivalent stress fell to the reverse
            // finish stress returns to austenite at once.
            const auto rev = process_constants(c, h.set, 2);
            if (h.xi > 0 && (G2 * norm_e + 3 * K * al * tr) / kap <= rev.finish) {
                complete_reverse = true;
                h.status = 3;
                h.process = 2;
                dxi = -h.xi;
            } else {
                // 6. The process.
                const double dF = F - F_prev;
                h.F = F;
                if (dF > 0 || (dF == 0 && h.xi == 0)) k = 1;
                else if (dF < 0) k = 2;
                if (k != 0) {
                    // 7. Transformation of process k.
                    pc = process_constants(c, h.set, k);
                    const double Rf = kap * pc.finish;
                    double Rs = kap * pc.start;
                    const double beta = pc.beta;
                    if (h.xi > 0 && Rs != Rf && !(h.status == 2 && k == h.process)) {
                        double Rs1 = Rs;
                        if (beta == 0) {
                            Rs1 = k == 1 ? h.xi * Rf + (1 - h.xi) * Rs : (1 - h.xi) * Rf + h.xi * Rs;
                        } else if (k == 1 && h.xi == 1) {
                            Rs1 = Rf;
                        } else if ((k == 1 && h.xi != 1 && Rs < F) || (k == 2 && h.xi != 1 && F < Rs)) {
                            const double sign = k == 1 ? 1.0 : -1.0;
                            const double x = k == 1 ? h.xi / 10 : (h.xi - 1) / 10;
                            double R = Rs;
                            bool admissible = true;
                            for (int j = 1; j <= 10 && admissible; ++j) {
                                const double cj = beta * (1 - (j - 1) * sign * x) / x;
                                const double radicand = (cj / 4 - (Rf - R)) * cj;
                                // A negative radicand (unsuitable constants) keeps the start value.
                                if (!(radicand >= 0)) admissible = false;
                                else R = cj / 2 + Rf - sign * std::sqrt(radicand);
                            }
                            if (admissible) Rs1 = R;
                        }
                        if ((k == 1 && Rs1 > Rf) || (k == 2 && Rs1 < Rf)) {
                            report_line(" RS1, RF" + common::fmt_e(Rs1, 15, 6) + common::fmt_e(Rf, 15, 6));
                            Rs1 = Rf;
                        }
                        if (std::abs(Rs1 - Rs) > 1e-7) Rs = Rs1;
                    }
                    if (k == 1) {
                        if (F < Rs) {
                            h.status = 1;
                        } else if (F <= Rf || h.xi != 1) {
                            transform = true;
                            r = 1 - h.xi;
                            Fb = std::min(Rf, std::max(Rs, F_prev));
                        } else {
                            h.status = 3;
                        }
                    } else {
                        if (F > Rs || (F < Rf && h.xi == 0)) {
                            h.status = 1;
                        } else {
                            transform = true;
                            r = -h.xi;
                            Fb = std::max(Rf, std::min(Rs, F_prev));
                        }
                    }
                    if (transform) {
                        h.status = 2;
                        h.process = k;
                        if (beta == 0) {
                            const double den = (Rf - Fb) + H * r;
                            h.dxi_dF = den != 0 ? r / den : 0.0;
                            dxi = (F - Fb) * h.dxi_dF;
                        } else {
                            // Newton iteration on dxi with the exponential kinetics.
                            const double bk = k == 2 ? -beta : beta;
                            double Fi = F, ri = r;
                            dxi = 0;
                            for (int it = 1;; ++it) {
                                const double d = Fi - Rf;
                                double delta = ((Fi - Fb) * bk * ri - dxi * d * d) /
                                               (d * d + (Fi - Fb) * bk + (bk * ri - 2 * dxi * d) * H);
                                const double cap = static_cast<double>(0.1f);
                                delta = std::clamp(delta, -cap, cap);
                                double Fn = Fi - H * delta;
                                bool complete = false;
                                if (k == 2) {
                                    if (Fn < Rf) {
                                        const double u = (3 * d / H - std::min(delta, 0.0)) / 4;
                                        delta = ri - u > 0 ? ri / 2 : u;
                                        if (std::abs(delta) <= 1e-8) delta *= 2;
                                        Fn = Fi - H * delta;
                                    }
                                    if (Fn > Rf && ri >= 0) complete = true;
                                } else {
                                    if (Fn < Rf && ri <= 0) complete = true;
                                    else if (Fn > Rf) {
                                        const double u = (3 * d / H + std::max(delta, 0.0)) / 4;
                                        delta = ri - u < 0 ? ri / 2 : u;
                                        Fn = Fi - H * delta;
                                    }
                                }
                                if (complete) {
                                    h.status = 3;
                                    dxi = k == 2 ? -h.xi : 1 - h.xi;
                                    break;
                                }
                                ri -= delta;
                                dxi = std::clamp(dxi + delta, -h.xi, 1 - h.xi);
                                Fi = Fn;
                                if (it > 50) {
                                    report_line(" ZTA, DZTA, DDZ" + common::fmt_e(h.xi, 15, 6) +
                                                common::fmt_e(dxi, 15, 6) + common::fmt_e(delta, 15, 6));
                                    if (fail15()) return;
                                }
                                if (std::abs(delta) <= 1e-8) break;
                            }
                            h.dxi_dF = F - Fb != 0 ? dxi / (F - Fb) : 0.0;
                        }
                    }
                }
            }
            if (!shell) break;
            // 8. The layer keeps a zero normal stress: with the fraction's
            // increment its normal stress changes by (-2G n33 - 3K alpha)
            // eL dxi; otherwise the thickness strain of the new fraction and
            // the evaluation again.
            const double dl = std::clamp(dxi, -h.xi, 1 - h.xi);
            const double n33 = nv[2];
            if (std::abs(s6[2] + (-G2 * n33 - 3 * K * al) * eL * dl) <= 1e-5) break;
            const double e33 = cf * (eps[0] + eps[1]) + eL * (h.xi + dl) * ((cf + 1) * n33 + (1 - 2 * cf) * al);
            if (repeat > 495) {
                report_line(" DZTA, DZTB" + common::fmt_e(dxi, 15, 6) + common::fmt_e(dxi_before, 15, 6));
                report_line(" E(3),E3" + common::fmt_e(e33, 15, 6) + common::fmt_e(eps[2], 15, 6));
            }
            if (repeat > 500 && fail15()) return;
            dxi_before = dxi;
            eps[2] = e33;
        }
        if (same_step || (!transform && !complete_reverse)) break;  // no transformation: the tangent
        // 9. The new fraction.
        double xi_new = h.xi + dxi;
        if (xi_new > -1e-7 && xi_new < 0) xi_new = 0;
        if (xi_new > 1 && xi_new < 1.0000001192092896) xi_new = 1;
        if ((xi_new < -1e-7 && h.process == 1) || (xi_new >= 1.0000001192092896 && h.process == 2)) {
            report_line(" ERROR: ZTA=" + common::fmt_e(xi_new, 15, 6));
            if (fail15()) return;
        }
        if (xi_new < -1e-7 || xi_new >= 1.0000001192092896) {
            h.status = 3;
            xi_new = h.process == 2 ? 0.0 : 1.0;
            dxi = xi_new - h.xi;
        }
        xi_t = (h.process == 2 || pc.beta != 0) ? xi_new : h.xi;
        if (xi_new == 1) h.status = 3;
        if (h.status == 3 && dxi == 0) break;
        // 10. The increment check, the stored F and the stress of the new fraction.
        driver::CHK_INC_PLASTIC(equations::ELEM_LOOP.ITER_COUNT, driver::STEP_STATE.STRESS_PASS_KIND, point, points,
                                std::sqrt(kTwoThirds) * eL * dxi, driver::STEP_RESET.reason);
        if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason > 8) {
            report_line(" Stopped at:");
            report_line(" Equilibrium Iteration no.=" + common::fmt_i(equations::ELEM_LOOP.ITER_COUNT, 6));
            report_line(" Element number =" + common::fmt_i(equations::ELEM_LOOP.current, 8));
            report_line(" Gauss Point No.=" + common::fmt_i(point, 4));
            report_line(" DEBS" + common::fmt_e(std::sqrt(kTwoThirds) * eL * dxi, 15, 6));
            return;
        }
        h.F = F - H * dxi;
        h.xi = xi_new;
        transforming_tangent = h.status == 2;
        const std::int32_t vol_set = v < 0 ? 2 : 1;
        if (h.xi == 0 && vol_set != h.set) {
            dxi = 0;
            continue;  // start again with the constant set of the volume change
        }
        evaluate();
        break;
    }
    store(h);
    // 11-12. The tangent of a pass that forms the element stiffness.
    if (equations::ELEM_LOOP.STIFF_KEEP == 0) {
        if (h.status == 2 && transforming_tangent) {
            std::array<double, 6> np = nv;
            if (!shell) VOIGT_TO_TENSOR2(np, POLAR_POINT_WORK.R, 6, 3);
            const double C = h.dxi_dF;
            const double Kt = K * (1 - 9 * C * K * eL * al * al);
            const double G2t = G2 * (1 - xi_t * eL / norm_e);
            const double q = 3 * C * G2 * eL * K * al;
            const double g = eL * G2 * (xi_t / norm_e - C * G2);
            const std::array<double, 6> m = {1, 1, 1, 0, 0, 0};
            // The layer couples no in-plane and normal component with the
            // transverse shears through the transformation terms.
            const auto block = [&](int i) { return shell && i >= 4 ? 1 : 0; };
            std::array<double, 36> Dt{};
            for (int j = 0; j < 6; ++j)
                for (int i = 0; i < 6; ++i) {
                    double d = 0;
                    if (i < 3 && j < 3) d = Kt + G2t * ((i == j ? 1.0 : 0.0) - 1.0 / 3.0);
                    else if (i == j) d = G2t / 2;
                    if (block(i) == block(j))
                        d += g * np[at(i)] * np[at(j)] - q * (np[at(i)] * m[at(j)] + m[at(i)] * np[at(j)]);
                    Dt[at(j * 6 + i)] = d;
                }
            if (!shell) {
                std::copy(Dt.begin(), Dt.end(), D.begin());
            } else {
                // Condensed for a zero normal stress onto (11, 22, 12, 23, 13).
                const auto full = [&](int i, int j) { return Dt[at(j * 6 + i)]; };
                constexpr int five[5] = {0, 1, 3, 4, 5};
                for (int b = 0; b < 5; ++b)
                    for (int a = 0; a < 5; ++a) {
                        const int i = five[a], j = five[b];
                        double d = 0;
                        if (a < 3 && b < 3) d = full(i, j) - full(i, 2) * full(2, j) / full(2, 2);
                        else if (a >= 3 && b >= 3) d = full(i, j);
                        D[at(b * 5 + a)] = d;
                    }
            }
        } else {
            std::copy_n(el.Del.begin(), n * n, D.begin());
        }
    }
    // 13. The output pass: the equivalent transformation strain; for a
    // solid point the table stress of its process (forward start or
    // reverse finish stress of its set) with its stress and status; the
    // transformation strain and, for a solid point, the elastic logarithmic
    // principal strains for the strain printout.
    if (driver::STEP_STATE.STRESS_PASS_KIND > 0) {
        elements::POINT_ARRAYS.point_eff_plastic = std::sqrt(kTwoThirds) * eL * h.xi;
        auto& out = SHAPE_MEMORY_OUTPUT;
        if (!shell) {
            const std::int32_t k = h.process == 2 ? 2 : 1;
            const ProcessConstants table = process_constants(c, h.set, k);
            double unused = 0;
            const std::array<double, 6> no_back_stress{};
            GP_SCALAR_STORE(unused, k == 2 ? table.finish : table.start, s6, no_back_stress, point, h.status, 13, 6,
                            1);
        }
        if (elements::MAT_POINT_PROPS.strain_print[3] == 1) {
            std::array<double, 6> np = nv;
            if (!shell) VOIGT_TO_TENSOR2(np, POLAR_POINT_WORK.R, 6, 3);
            for (int i = 0; i < 6; ++i)
                out.transformation[at(i)] = h.xi * eL * (i < 3 ? np[at(i)] + al : 2 * np[at(i)]);
        }
        if (!shell) {
            const double ne = norm_e == 0 ? 1.0 : norm_e;
            for (int i = 0; i < 3; ++i) {
                const double l = POLAR_POINT_WORK.log_strain[at(i)];
                out.elastic_principal[at(i)] = l - h.xi * eL * ((l - tr / 3) / ne + al);
            }
        }
    }
    // 14. The stress and, for the layer, its strain and transverse shears
    // back in the layer order; the strain keeps the unfactored transverse
    // shears of the record and its increments.
    if (!shell) {
        std::copy(s6.begin(), s6.end(), stress.begin());
    } else {
        stress[0] = s6[0], stress[1] = s6[1], stress[2] = s6[3], stress[3] = s6[2], stress[4] = s6[4], stress[5] = s6[5];
        strain[3] = eps[2];
        driver::set_hist_double(12, eps[4]);
        driver::set_hist_double(13, eps[5]);
    }
    // 15. The point's status.
    const double kap = el.kappa[at(h.set == 2 ? 1 : 0)];
    if (h.process == 2) status_out = h.status == 2 ? 2 : 1;
    else if (h.status == 1) status_out = (h.xi == 1 && process_constants(c, h.set, 1).finish * kap < h.F) ? 3 : 1;
    else status_out = h.status;
}

} // namespace solver::materials
