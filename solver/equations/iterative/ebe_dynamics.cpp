// The dynamic terms of the element-by-element path: the effective element
// matrix of the implicit schemes, the damping forces of element matrices and
// the concentrated dampers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/iterative/ebe_callbacks.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/iterative/pcg_bridge.h"

namespace solver::equations {
namespace {

bool dynamic() { return driver::RUN_SIZES.ANALYSIS_KIND == 5; }

// The stiffness-proportional coefficient, or 1 when it is 0: the damping
// constants carry it, and a damper matrix is divided by it.
double damping_scale() {
    const double k = driver::LOAD_STEP_CTL.RAYLEIGH_K;
    return k != 0.0 ? k : 1.0;
}

// The damping velocity of equation g (from 1): cv v + ca a + the
// displacement term of the scheme.
double damping_velocity(std::int64_t g) {
    const auto& v = driver::VECTORS;
    const auto& c = driver::STEP_STATE.c;
    const double s = damping_scale();
    const double cu = s * c[1], cv = s * c[4], ca = s * c[5];
    const auto i = static_cast<std::size_t>(g - 1);
    const auto m = static_cast<std::size_t>(std::max<std::int64_t>(v.M, 0));
    const double vel = i < v.VEL_ACC.size() ? v.VEL_ACC[i] : 0.0;
    const double acc = m + i < v.VEL_ACC.size() ? v.VEL_ACC[m + i] : 0.0;
    double u = 0.0;
    const auto at = [i](const std::vector<double>& x) { return i < x.size() ? x[i] : 0.0; };
    if (driver::STEP_STATE.NONLINEAR == 0)
        u = cu * at(v.DISP_REF);
    else if (ELEM_LOOP.ITER_COUNT > 0)
        u = -cu * (at(v.DISP_CUR) - at(v.DISP_REF));
    return cv * vel + ca * acc + u;
}

// The equation numbers of the current element's DOFs as the element-by-element
// path hands them over (ELEM_DOFS_PER_NODE per node).
std::vector<std::int32_t> element_equations(std::int32_t n) {
    const auto& loop = ELEM_LOOP;
    const std::int32_t dpn = std::clamp(ELEM_BUFFERS.ELEM_DOFS_PER_NODE, 1, 6);
    std::vector<std::int32_t> lm(static_cast<std::size_t>(std::max(n, 0)), 0);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t node = i / dpn;
        if (node >= loop.node_count || node >= 27) break;
        lm[static_cast<std::size_t>(i)] = EQUATION_NUMBERS.eq(loop.nodes[static_cast<std::size_t>(node)], i % dpn + 1);
    }
    return lm;
}

bool no_dynamic_terms(std::int32_t code) { return code == 17 || code == 19 || code == 21 || (code >= 24 && code <= 29); }

} // namespace

void ELEM_DIAG_STORE(std::span<double> force, std::span<const std::int32_t> lm, std::int32_t n, std::int32_t flag) {
    if (flag == 0) {
        const std::int32_t type = ELM_RECORD_TYPES.of(ELEM_LOOP.ELM_RECORD);
        if (type == 16) return;
        if (driver::LOAD_STEP_CTL.RAYLEIGH_K == 0.0 && type != 17) return;
    }
    n = std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(lm.size()));
    auto& eb = ELEM_BUFFERS;
    if (eb.ELEM_MATRIX.size() < packed_size(n)) eb.ELEM_MATRIX.resize(packed_size(n), 0.0);
    if (flag != 0 && eb.ELEM_VECTOR.size() < static_cast<std::size_t>(n)) eb.ELEM_VECTOR.resize(static_cast<std::size_t>(n), 0.0);
    std::vector<double> v(static_cast<std::size_t>(n), 0.0);
    for (std::int32_t i = 0; i < n; ++i)
        if (lm[static_cast<std::size_t>(i)] >= 1) v[static_cast<std::size_t>(i)] = damping_velocity(lm[static_cast<std::size_t>(i)]);
    const auto add = [&](std::int32_t row, double value) {
        const std::int32_t e = lm[static_cast<std::size_t>(row)];
        if (e < 1) return;
        if (static_cast<std::size_t>(e) <= force.size()) force[static_cast<std::size_t>(e - 1)] += value;
        if (flag != 0) eb.ELEM_VECTOR[static_cast<std::size_t>(row)] += value;
    };
    // F += K v with the symmetric element matrix (upper triangle by columns).
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j <= i; ++j) {
            const double k = eb.ELEM_MATRIX[static_cast<std::size_t>(i) * static_cast<std::size_t>(i + 1) / 2 + static_cast<std::size_t>(j)];
            if (k == 0.0) continue;
            add(i, k * v[static_cast<std::size_t>(j)]);
            if (j != i) add(j, k * v[static_cast<std::size_t>(i)]);
        }
}

void EBE_DYN_TERMS() {
    if (!dynamic()) return;
    const std::int32_t code = ELEM_LOOP.ELEM_TYPE_CODE;
    if (no_dynamic_terms(code)) return;
    auto& eb = ELEM_BUFFERS;
    const auto& ctl = driver::LOAD_STEP_CTL;
    const auto& c = driver::STEP_STATE.c;
    const std::int32_t n = std::max(eb.ELEM_ORDER, 0);
    if (eb.ELEM_MATRIX.size() < packed_size(n)) eb.ELEM_MATRIX.resize(packed_size(n), 0.0);
    if (code == 16 || code == 11) {
        std::fill_n(eb.ELEM_MATRIX.begin(), std::min<std::size_t>(21, eb.ELEM_MATRIX.size()), 0.0);
    } else {
        if (driver::STEP_STATE.NONLINEAR == 0)
            std::fill(eb.ELEM_VECTOR.begin(), eb.ELEM_VECTOR.end(), 0.0);
        if (ctl.RAYLEIGH_K != 0.0) {
            const auto lm = element_equations(n);
            const std::span<double> rhs = PCG_BRIDGE.rhs.empty() ? std::span<double>(driver::VECTORS.RHS_VEC) : PCG_BRIDGE.rhs;
            ELEM_DIAG_STORE(rhs, lm, n, 1);
        }
    }
    // The effective matrix: K (1 + beta c1) + M (c0 + alpha c1).
    const double scale = 1.0 + ctl.RAYLEIGH_K * c[1];
    const double mass = c[0] + ctl.RAYLEIGH_M * c[1];
    for (std::size_t k = 0; k < packed_size(n); ++k) eb.ELEM_MATRIX[k] *= scale;
    for (std::int32_t i = 1; i <= n; ++i) {
        const double mi = static_cast<std::size_t>(i) <= eb.ELEM_MASS.size() ? eb.ELEM_MASS[static_cast<std::size_t>(i - 1)] : 0.0;
        eb.ELEM_MATRIX[static_cast<std::size_t>(i) * static_cast<std::size_t>(i + 1) / 2 - 1] += mi * mass;
    }
}

void EBE_INIT_COUNTERS(std::span<double> force) {
    auto& loop = ELEM_LOOP;
    auto& cur = EBE_CURSORS;
    auto& types = ELM_RECORD_TYPES;
    if (ITER_MODE() == 0 || driver::LOAD_STEP_CTL.dampers <= 0 || PHASE_CODE.load() == 3) return;
    const std::int32_t d = std::min(DOF_PER_NODE(), 3);
    const std::int32_t n = 2 * d;
    const bool ebe = EQUATION_CONTROL.EBE_PASS_ON != 0;
    if (cur.EBE_SUB_INDEX < 2) {
        loop.current = 0;
        if (loop.ELM_RECORD < types.first_damper_record || loop.ELM_RECORD > types.last_damper_record)
            loop.ELM_RECORD = types.first_damper_record;
        ELM_READ();
    }
    // Damper record: word 1 three times the entry count, word 2 the entry
    // count, then per damper node 1, node 2 (integers) and Cx, Cy, Cz (4-byte
    // floats).
    const auto& buf = loop.elm_buffer;
    const std::int32_t in_record = buf.size() >= 2 ? std::max(buf[1], 0) : 0;
    const std::int32_t stored = static_cast<std::int32_t>(std::min<std::size_t>(
        static_cast<std::size_t>(in_record), buf.size() >= 2 ? (buf.size() - 2) / 5 : 0));
    const std::int32_t first = ebe ? std::max(cur.EBE_SUB_INDEX, 1) : 1;
    const std::int32_t last = ebe ? std::min(first, stored) : stored;
    const double c = damping_scale();
    auto& eb = ELEM_BUFFERS;
    eb.ELEM_ORDER = n;
    if (eb.ELEM_MATRIX.size() < packed_size(n)) eb.ELEM_MATRIX.resize(packed_size(n), 0.0);
    for (std::int32_t k = first; k <= last; ++k) {
        const std::size_t at = 2 + 5 * static_cast<std::size_t>(k - 1);
        const std::int32_t nodes[2] = {buf[at], buf[at + 1]};
        double w[6] = {0, 0, 0, 0, 0, 0};
        double sum = 0.0;
        for (std::int32_t j = 0; j < d; ++j) {
            float value = 0.0f;
            std::memcpy(&value, &buf[at + 2 + static_cast<std::size_t>(j)], sizeof value);
            w[j] = value;
            w[d + j] = -static_cast<double>(value);
            sum += static_cast<double>(value) * value;
        }
        const double m = std::sqrt(sum);
        // A damper without coefficients has no matrix: it is left out.
        if (!(m > 0.0)) continue;
        std::fill_n(eb.ELEM_MATRIX.begin(), packed_size(n), 0.0);
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = 0; j <= i; ++j)
                eb.ELEM_MATRIX[static_cast<std::size_t>(i) * static_cast<std::size_t>(i + 1) / 2 + static_cast<std::size_t>(j)] =
                    w[j] * w[i] / m / c;
        std::vector<std::int32_t> lm(static_cast<std::size_t>(n), 0);
        for (std::int32_t a = 0; a < 2; ++a)
            for (std::int32_t j = 0; j < d; ++j) lm[static_cast<std::size_t>(a * d + j)] = EQUATION_NUMBERS.eq(nodes[a], j + 1);
        ELEM_DIAG_STORE(force, lm, n, EQUATION_CONTROL.EBE_PASS_ON);
    }
}

} // namespace solver::equations
