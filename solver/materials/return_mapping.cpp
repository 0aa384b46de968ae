#include "solver/materials/return_mapping.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/fortran_format.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/driver/report_units.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/input_notes.h"
#include "solver/materials/large_strain_plasticity.h"
#include "solver/materials/material_records.h"
#include "solver/materials/pending_kernels.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/plasticity_support.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/property_tables.h"

namespace solver::materials {

namespace {

std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

// Positions of the normal and shear components of a stress-state code.
struct Layout {
    std::array<int, 3> normals;
    std::array<int, 3> shears;
    int shear_count;
};
Layout layout_of(std::int32_t code) {
    if (code == 3) return {{0, 1, 2}, {3, 4, 5}, 3};
    return {{0, 1, 3}, {2, -1, -1}, 1};
}

bool is_identity(const std::array<double, 9>& R) {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (R[at(c * 3 + r)] != (r == c ? 1.0 : 0.0)) return false;
    return true;
}

// The flow normal in the state's component order from a solid-order
// deviator and its norm.
void normal_from(std::span<const double, 6> dev, double norm, std::int32_t code, std::array<double, 6>& out) {
    out.fill(0.0);
    if (norm == 0) return;
    if (code == 3) {
        for (int i = 0; i < 6; ++i) out[at(i)] = dev[at(i)] / norm;
    } else {
        out[0] = dev[0] / norm;
        out[1] = dev[1] / norm;
        out[2] = dev[3] / norm;
        out[3] = dev[2] / norm;
    }
}

void stop_before_return(std::int32_t point) {
    using driver::report_line;
    report_line(" Stopped at:");
    report_line(" Equilibrium Iteration no.=" + common::fmt_i(equations::ELEM_LOOP.ITER_COUNT, 6));
    report_line(" Element number =" + common::fmt_i(equations::ELEM_LOOP.current, 8));
    report_line(" Gauss Point No.=" + common::fmt_i(point, 4));
}

} // namespace

void PLAS_DEVIATOR(std::span<const double> sigma, std::span<double, 6> dev, std::span<const double> alpha,
                   std::int32_t hardening_kind, std::int32_t code) {
    std::array<double, 6> s{};  // solid order
    const bool kin = hardening_kind == 1;
    const auto a = [&](int i) { return kin ? alpha[at(i)] : 0.0; };
    if (code == 3) {
        for (int i = 0; i < 6; ++i) s[at(i)] = sigma[at(i)] - a(i);
    } else {
        s = {sigma[0] - a(0), sigma[1] - a(1), sigma[3] - a(3), sigma[2] - a(2), 0, 0};
    }
    const double mean = (s[0] + s[1] + s[2]) / 3;
    for (int i = 0; i < 3; ++i) s[at(i)] -= mean;
    for (int i = 0; i < 6; ++i) dev[at(i)] = s[at(i)];
}

double PLAS_DEV_NORM(std::span<const double, 6> d, std::int32_t) {
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + 2 * (d[3] * d[3] + d[4] * d[4] + d[5] * d[5]));
}

void CURVE_HARDENING(double target, double E, double yield, double& H, double& sigma_c) {
    const auto& w = MATL_CURVE_WORK;
    const std::int32_t n = w.n;
    const auto eps = [&](std::int32_t k) { return static_cast<double>(w.e[at(k - 1)]); };
    const auto sig = [&](std::int32_t k) { return static_cast<double>(w.s[at(k - 1)]); };
    const auto ep = [&](std::int32_t k) { return eps(k) - sig(k) / E; };
    // The segment (from point k to k + 1) of a plastic strain.
    const auto segment = [&](double e, double sy) {
        if (e >= ep(n)) return n - 1;
        for (std::int32_t k = 1; k <= n - 1; ++k)
            if (sy <= sig(k + 1) && ep(k) <= e && e < ep(k + 1)) return k;
        return n - 1;
    };
    const std::int32_t k = segment(target, yield);
    H = CURVE_SLOPE(sig(k + 1), sig(k), ep(k + 1), ep(k));
    sigma_c = LINEAR_INTERP(sig(k), target, ep(k), H);
    // A previous curve plastic strain in another segment: the mean slope.
    const auto& st = PLAS_POINT_STATE;
    const double prev = st.ep_c;
    if (std::abs(prev - target) > 1e-6 && (prev < ep(k) || prev >= ep(k + 1))) {
        const std::int32_t k0 = segment(prev, st.sigma_c);
        H = (H + CURVE_SLOPE(sig(k0 + 1), sig(k0), ep(k0 + 1), ep(k0))) / 2;
    }
}

void PLAS_EP_TANGENT(std::span<double> D, double norm, std::int32_t n, std::int32_t code,
                     std::int32_t temperature_flag, std::int32_t state) {
    const auto& ps = PLAS_TEMP_STATE;
    const auto& st = PLAS_POINT_STATE;
    const double G = ps.G, lam = ps.lambda, K = lam + 2 * G / 3, H = st.H;
    const auto Dat = [&](int r, int c) -> double& { return D[at(c * n + r)]; };
    std::fill_n(D.begin(), n * n, 0.0);
    const Layout L = layout_of(code);
    const bool plastic = state == 2;
    double theta = 1, c = 0, a = 0, off = lam, diag = lam + 2 * G;
    if (plastic) {
        c = H / (3 * G + H);
        theta = norm != 0 ? st.R / norm : 1.0;
        if (elements::ELEM_SHAPE_TABLES.HARDENING_KIND == 1) theta = theta + c - theta * c;
        if (temperature_flag != 0 && norm != 0) theta += (1 - c) * EP_MATRIX_STORE.dR_dT * ps.cached_dT / norm;
        a = 2 * G * (theta - c);
        off = K - 2.0 / 3.0 * G * theta;
        diag = off + 2 * G * theta;
    }
    const auto& nv = st.normal;
    const auto nn = [&](int i, int j) { return plastic ? a * nv[at(i)] * nv[at(j)] : 0.0; };
    for (int i : L.normals)
        for (int j : L.normals) Dat(i, j) = (i == j ? diag : off) - nn(i, j);
    for (int k = 0; k < L.shear_count; ++k) {
        const int s = L.shears[at(k)];
        for (int i : L.normals) Dat(i, s) = Dat(s, i) = -nn(i, s);
        for (int l = 0; l < L.shear_count; ++l) {
            const int t = L.shears[at(l)];
            Dat(s, t) = s == t ? G * theta - nn(s, s) : -nn(s, t);
        }
    }
    if (code == 2) {
        auto& mp = MAT_POINT_STATE;
        const double d44 = Dat(3, 3);
        mp.condense_diag = d44;
        for (int i = 0; i < 3; ++i) mp.condense[at(i)] = d44 != 0 ? Dat(i, 3) / d44 : 0.0;
        if (d44 != 0)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) Dat(i, j) -= Dat(i, 3) * Dat(3, j) / d44;
    }
}

void PLASTIC_UPDATE(std::int32_t point, std::int32_t points, std::span<double> D, std::span<double> strain,
                    std::span<double> stress, double E, double yield, double Et, double nu, std::int32_t code,
                    std::int32_t, std::int32_t n, std::int32_t& state) {
    if (code == 4) common::stop_not_built("the elasto-plastic return of shell points (PLASTIC_UPDATE, shells)");
    if (code < 0 || code > 4 || n < 1 || n > 6)
        common::stop_run_now("PLASTIC_UPDATE: stress-state code " + std::to_string(code) + " with " +
                             std::to_string(n) + " components is not a stress state of this update");
    if (elements::FORMULATION_FLAGS.up_switch == 1)
        common::stop_not_built("the elasto-plastic return of mixed-formulation points (UP_STRESS_ADJUST)");
    const bool curve = MATL_CURVE_WORK.n >= 2;
    if (curve && elements::ELEM_SHAPE_TABLES.HARDENING_KIND == 1)
        common::stop_not_built("the kinematic hardening on a stress-strain curve (KIN_SURFACE_SELECT)");
    auto& st = PLAS_POINT_STATE;
    auto& em = EP_MATRIX_STORE;
    auto& mp = MAT_POINT_STATE;
    const auto& ps = PLAS_TEMP_STATE;
    const std::int32_t hk = elements::ELEM_SHAPE_TABLES.HARDENING_KIND;
    const double beta = elements::ELEM_SHAPE_TABLES.KINEMATIC_SHARE;
    const double beta_r = hk == 1 ? 1 - beta : 1.0;

    // 1-3. Properties of the span.
    st.normal.fill(0.0);
    if (point == 1) {
        em.props = {E, yield, Et, nu};
        PLAS_TEMP_INIT(em.props);
    }
    if (modeldb::ANALYSIS_CONTROL.temperature_load != 0 && driver::STEP_RESET.material_temp_word > 0)
        common::stop_not_built("the temperature terms of the large-strain return (PLAS_TEMP_RADIUS, PLAS_TEMP_RADIAL)");
    PLAS_TEMP_RATES(em.props, mp.props_b, mp.Ta, mp.Tb);
    PLAS_PROPS_AT_TEMP(em.props, mp.Ta, mp.Tb - mp.Ta);
    const double R0 = std::sqrt(2.0 / 3.0) * ps.yield;
    if (!curve) st.H = ps.H_b;
    const double v = ps.nu, G = ps.G;
    mp.thickness_factor = v / (v - 1);
    const double tf = mp.thickness_factor;
    // 4. The element's elastic matrix, captured at its first point.
    if (point == 1) {
        std::copy_n(D.begin(), n * n, em.Del.begin());
        em.n = n;
    }
    const auto Del = [&](int r, int c) { return em.Del[at(c * n + r)]; };
    // 5-6. A point's first use starts the curve at its first segment.
    if (st.R == 0) {
        if (curve) {
            st.H = ps.H_b;
            for (auto& c : st.centres) c.fill(0.0);
            st.surface = 1;
            st.sigma_c = std::sqrt(1.5) * R0;
        }
        st.R = R0;
    }
    em.R_start = st.R;
    em.alpha_start = st.alpha;
    const bool same_step = driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] == 1;
    double norm = 0;
    std::array<double, 6> dev{};
    if (!same_step) {
        // 8-9. Strain increment and elastic trial.
        for (std::int32_t i = 0; i < n; ++i) st.deps[at(i)] = strain[at(i)] - st.eps_n[at(i)];
        if (code == 2) st.deps[3] = tf * (st.deps[0] + st.deps[1]);
        for (std::int32_t i = 0; i < n; ++i) {
            double s = 0;
            for (std::int32_t k = 0; k < n; ++k) s += Del(i, k) * st.deps[at(k)];
            st.dsig_tr[at(i)] = s;
        }
        // 10-11.
        PLAS_STEP_TERMS.eq_stress = std::sqrt(1.5) * st.R;
        for (std::int32_t i = 0; i < n; ++i) stress[at(i)] = st.sig_n[at(i)] + st.dsig_tr[at(i)];
        if (code == 2) stress[3] = 0;
        for (int i = 0; i < 3 && i < n; ++i) em.trial_plane[at(i)] = stress[at(i)];
        // 13. Return.
        const double Rs = em.R_start;
        int j = 0, curve_pass = 0;
        for (;;) {
            PLAS_DEVIATOR(stress, dev, em.alpha_start, hk, code);
            norm = PLAS_DEV_NORM(dev, code);
            if (Rs >= norm) {
                state = 1;
                st.R = Rs;
                st.alpha = em.alpha_start;
                std::copy_n(em.Del.begin(), n * n, D.begin());
                if (code == 2) strain[3] = st.eps_n[3] + st.deps[3];
                st.state = 1;
                return;
            }
            normal_from(dev, norm, code, st.normal);
            state = 2;
            const double dl = (norm - Rs) / (2 * G * (1 + st.H / (3 * G)));
            if (code == 2) {
                const double target = 2 * G * st.normal[3] * dl;
                if (std::abs(stress[3] - target) / Rs >= 1e-8) {
                    if (j == 500) {
                        driver::STEP_RESET.reason = 14;
                        if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0) return;
                        LSTRAIN_MSG(2);
                    }
                    stress[3] = target;
                    stress[0] = em.trial_plane[0] - tf * target;
                    stress[1] = em.trial_plane[1] - tf * target;
                    ++j;
                    continue;
                }
            }
            const double dep = std::sqrt(2.0 / 3.0) * dl;
            PLAS_STEP_TERMS.dep = dep;
            driver::CHK_INC_PLASTIC(equations::ELEM_LOOP.ITER_COUNT, driver::STEP_STATE.STRESS_PASS_KIND, point,
                                    points, dep, driver::STEP_RESET.reason);
            if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason >= 9) {
                stop_before_return(point);
                return;
            }
            if (curve) {
                // The plastic modulus of the curve at the new curve plastic
                // strain; a change above 1e-4 repeats the return (10 times at most).
                double H = 0, sc = 0;
                CURVE_HARDENING(st.ep_c + dep, ps.E, std::sqrt(1.5) * Rs, H, sc);
                if (std::abs(H - st.H) > 1e-4 && curve_pass + 1 <= 10) {
                    ++curve_pass;
                    st.H = H;
                    continue;
                }
                st.ep_c += dep;
                st.sigma_c = sc;
            }
            st.ep_bar += dep;
            for (std::int32_t i = 0; i < n; ++i) {
                const double dp = dl * st.normal[at(i)];
                em.dep[at(i)] = dp;
                st.ep[at(i)] += dp;
                stress[at(i)] -= 2 * G * dp;
                st.alpha[at(i)] = em.alpha_start[at(i)] + beta * 2.0 / 3.0 * st.H * dp;
            }
            if (code == 2) {
                st.deps[3] += (1 - 2 * v) / (1 - v) * em.dep[3];
                strain[3] = st.eps_n[3] + st.deps[3];
            }
            st.R = Rs + 2.0 / 3.0 * beta_r * st.H * dl;
            break;
        }
    } else {
        // 14. A pass in a step whose state is stored already: only a tangent.
        state = st.state >= 1.5 ? 2 : 1;
        if (state == 1) {
            std::copy_n(em.Del.begin(), n * n, D.begin());
            return;
        }
        PLAS_DEVIATOR(stress, dev, st.alpha, hk, code);
        norm = PLAS_DEV_NORM(dev, code);
        normal_from(dev, norm, code, st.normal);
    }
    st.state = state;
    // 15. Consistent tangent of the plastic state, its flow normal turned
    // into the current configuration.
    if (!is_identity(st.rotation)) VOIGT_TO_TENSOR2(st.normal, st.rotation, n, 3);
    PLAS_EP_TANGENT(D, norm, n, code, 0, state);
    // 16. Output pass.
    if (driver::STEP_STATE.STRESS_PASS_KIND > 0) {
        if (elements::MAT_POINT_PROPS.strain_print[3] == 1) elements::POINT_ARRAYS.point_eff_plastic = st.ep_bar;
        PLAS_STEP_TERMS.eq_stress = std::sqrt(1.5) * st.R;
    }
}

void PLASTIC_UPDATE(std::int32_t point, std::int32_t points, std::span<double> D, std::span<double> strain,
                    std::span<double> stress, double E, double nu, double yield, std::int32_t type, std::int32_t n,
                    std::int32_t& state) {
    const double Et = prop_value(SLOT_TANGENT, std::abs(elements::CUR_GROUP.material_set) % 10000);
    PLASTIC_UPDATE(point, points, D, strain, stress, E, yield, Et, nu, type, n, n, state);
}

} // namespace solver::materials
