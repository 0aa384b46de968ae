// The element routines of the penalty constraint elements: the frame they
// share (phases, the stiffness and force passes, DOF map, block test,
// transformation to the nodal systems, assembly) and the elements whose
// rows are fixed by their data: coupled-DOF links (type 24), constraint
// equations (28), point-to-point ties (25) and the general two-node
// stiffness (20). Rigid couplings (26) and node-to-edge/face couplings (29)
// are in coupling_elements.cpp.
//
// Forces: a constraint element's internal force is its stiffness times the
// element's total displacements, less the value term P v c of a constraint
// equation (v the equation's value at the current time), assembled in every
// force pass of a nonlinear run, also while the stiffness is kept, so that
// the converged state satisfies the constraints. In a linear run, whose
// solve takes the load vector as it stands, the value term of a constraint
// equation is added to the load vector while the stiffness is formed.
#include "solver/connectors/constraint_elements.h"

#include <algorithm>
#include <cmath>

#include "modeldb/model_readers.h"
#include "solver/connectors/connector_services.h"
#include "solver/connectors/connector_setup.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/coordinate_systems.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

namespace {

std::int32_t packed(std::int32_t i, std::int32_t j, std::int32_t n) {
    const std::int32_t r = std::min(i, j), c = std::max(i, j);
    return (r - 1) * (2 * n - r) / 2 + c;
}

// The element's stiffness in the axes of its skew nodes when the pass keeps
// the stiffness (the transform then leaves the matrix as it is).
void turn_matrix(std::span<double> k, std::span<const std::int32_t> lm, std::int32_t m, std::span<const std::int32_t> nodes,
                 std::int32_t n) {
    bool skew = false;
    for (std::int32_t i = 0; i < n; ++i) skew = skew || equations::skew_system(nodes[static_cast<std::size_t>(i)]) != 0;
    if (!skew) return;
    auto& loop = equations::ELEM_LOOP;
    const std::int32_t keep = loop.STIFF_KEEP, iteration = loop.ITER_COUNT;
    loop.STIFF_KEEP = 0;
    loop.ITER_COUNT = std::max(iteration, 1);  // no prescribed-displacement loads from this copy
    std::vector<double> none(static_cast<std::size_t>(m), 0.0);
    equations::TRANS_EMAT({}, k, none, {}, lm, m, nodes, n);
    loop.STIFF_KEEP = keep;
    loop.ITER_COUNT = iteration;
}

void group_message(std::int32_t type) {
    std::int32_t number = 0;
    switch (type) {
    case 28: number = 10003; break;
    case 25: number = 10005; break;
    case 26: number = 10007; break;
    case 20: number = 10011; break;
    default: return;
    }
    shell::MSG_SCREEN(number, {}, 1);
}

// The shared frame of the six routines.
void constraint_element(std::int32_t type, std::span<std::int32_t> diag_addr, std::span<double> force) {
    auto& loop = equations::ELEM_LOOP;
    const auto& cur = elements::CUR_GROUP;
    const std::int32_t phase = equations::PHASE_CODE;
    // 1. Group change.
    if (cur.group != loop.HEADER_GROUP) {
        loop.HEADER_GROUP = cur.group;
        if (phase == 1) group_message(type);
    }
    // 2.
    if (phase == 2 || phase == 3) return;
    // 3. The stiffness is formed, or (nonlinear runs, update passes) the
    // forces are wanted.
    const std::int32_t update = driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE;
    const bool forming = loop.STIFF_KEEP == 0 && update == 0;
    const bool nonlinear = driver::STEP_STATE.NONLINEAR != 0;
    const bool forces = nonlinear || update != 0;
    if (!forming && !forces) return;
    // 4. DOF map and coordinates.
    std::int32_t n = std::clamp(loop.node_count, 0, 27);
    if (type == 24 || type == 25 || type == 20) n = std::min(n, 2);
    elements::GET_ELEM_DOFS(n, 6);
    // 5.
    const std::int32_t element = loop.current;
    if (type == 28 || type == 25 || type == 26 || type == 29) shell::SCREEN_NUMBER(3, 17, 65, element);
    if (type == 20) shell::SCREEN_MSG(3, 17, 65, element);
    // 6. The real constants.
    const auto constants = modeldb::MODEL_TABLES.rc_values_of(cur.rc_set);
    // 7.
    auto lm = std::span<std::int32_t>(elements::ELEM_DOFS.ELEM_LM);
    std::int32_t m = 6 * n;
    const auto& ec = equations::EQUATION_CONTROL;
    std::int32_t skip = 0;
    equations::IN_BLOCK(skip, lm, m, ec.range_first1, ec.range_last2);
    if (skip != 0) return;
    if (type == 24) {
        const float arg[1] = {static_cast<float>(element)};
        shell::MSG_SCREEN(10002, arg, 1);
    }
    // 8. Stiffness and value vector.
    ConstraintMatrix em;
    const bool any = constraint_matrix(type, n, constants, loop.PENALTY_REF, em);
    if (!any) return;
    n = em.n;
    m = em.m;
    auto& K = em.K;
    auto& fv = em.fv;
    const bool transform = em.transform;
    // 9. The nodal systems.
    const std::span<const std::int32_t> nodes(loop.nodes.data(), static_cast<std::size_t>(n));
    if (transform) equations::TRANS_EMAT(force, K, fv, {}, lm, m, nodes, n);
    // 10. Assembly.
    if (forming) equations::ASM_KBLOCK(diag_addr, K, lm, m);
    if (forces) {
        if (!forming && transform) turn_matrix(K, lm, m, nodes, n);
        const auto& u = driver::VECTORS.DISP_CUR;
        std::vector<double> fe(fv);
        for (std::int32_t i = 1; i <= m; ++i) {
            const std::int32_t ei = lm[static_cast<std::size_t>(i - 1)];
            if (ei < 1 || static_cast<std::size_t>(ei) > u.size()) continue;
            const double ui = u[static_cast<std::size_t>(ei) - 1];
            if (ui == 0) continue;
            for (std::int32_t j = 1; j <= m; ++j) {
                const double kij = K[static_cast<std::size_t>(packed(i, j, m)) - 1];
                if (kij != 0) fe[static_cast<std::size_t>(j - 1)] += kij * ui;
            }
        }
        equations::ASM_FINT(force, lm, loop.STIFF_KEEP, m, fe);
    } else if (type == 28 && forming) {
        // A linear run: the value term enters the load vector.
        const std::int32_t neq = equations::EQUATION_NUMBERS.NEQ;
        for (std::int32_t i = 0; i < m; ++i) {
            const std::int32_t e = lm[static_cast<std::size_t>(i)];
            if (e >= 1 && e <= neq && static_cast<std::size_t>(e) <= force.size())
                force[static_cast<std::size_t>(e) - 1] -= fv[static_cast<std::size_t>(i)];
        }
    }
}

} // namespace

bool constraint_matrix(std::int32_t type, std::int32_t n, std::span<const float> constants, double p,
                       ConstraintMatrix& out) {
    auto& K = out.K;
    auto& fv = out.fv;
    out.transform = true;
    std::int32_t m = 6 * n;
    const auto R = [&](std::size_t k) { return k < constants.size() ? static_cast<double>(constants[k]) : 0.0; };
    const auto& loop = equations::ELEM_LOOP;
    const auto& cur = elements::CUR_GROUP;
    const auto size_for = [&](std::int32_t dofs) {
        K.assign(static_cast<std::size_t>(dofs * (dofs + 1) / 2), 0.0);
        fv.assign(static_cast<std::size_t>(dofs), 0.0);
    };
    switch (type) {
    case 24: {
        size_for(m);
        const auto d = static_cast<std::int32_t>(R(0));
        if (d >= 1 && d <= 6 && m == 12) {
            K[static_cast<std::size_t>(packed(d, d, 12)) - 1] = p;
            K[static_cast<std::size_t>(packed(6 + d, 6 + d, 12)) - 1] = p;
            K[static_cast<std::size_t>(packed(d, 6 + d, 12)) - 1] = -p;
        }
        break;
    }
    case 28: {
        size_for(m);
        const double P = 1000.0 * p;
        std::vector<double> c(static_cast<std::size_t>(m), 0.0);
        const std::int32_t csys = cur.csys;
        for (std::int32_t t = 1; t <= n; ++t) {
            const auto d = static_cast<std::int32_t>(R(static_cast<std::size_t>(t - 1)));
            const double coefficient = R(static_cast<std::size_t>(n + t - 1));
            if (d < 1 || d > 6 || coefficient == 0) continue;
            const auto base = static_cast<std::size_t>(6 * (t - 1));
            if (csys == 0) {
                c[base + static_cast<std::size_t>(d - 1)] = coefficient;
                continue;
            }
            // The term's direction in global axes at its node.
            const std::span<const float, 3> x(elements::ELEM_DOFS.coords.data() + 3 * (t - 1), 3);
            std::array<double, 4> dir{};
            elements::CS_DIRECTION(dir, x, csys, d, loop.nodes[static_cast<std::size_t>(t - 1)]);
            const double s = d <= 3 && dir[3] > 0 ? dir[3] : 1.0;
            const std::size_t offset = d <= 3 ? 0 : 3;
            for (std::size_t i = 0; i < 3; ++i) c[base + offset + i] = coefficient * dir[i] / s;
        }
        // K = P c c^T.
        for (std::int32_t i = 1; i <= m; ++i) {
            const double ci = c[static_cast<std::size_t>(i - 1)];
            if (ci == 0) continue;
            for (std::int32_t j = i; j <= m; ++j) {
                const double cj = c[static_cast<std::size_t>(j - 1)];
                if (cj != 0) K[static_cast<std::size_t>(packed(i, j, m)) - 1] += P * ci * cj;
            }
        }
        // The value at the current time: value x the curve's total.
        const double value = R(static_cast<std::size_t>(2 * n));
        const auto curve = static_cast<std::int32_t>(R(static_cast<std::size_t>(2 * n + 1)));
        double b = value;
        if (curve > 0) {
            float increment = 0, total = 0;
            CONSTRAINT_TIME(driver::STEP_STATE.RUN_STEP, curve, increment, total);
            b = value * total;
        }
        for (std::int32_t i = 0; i < m; ++i) fv[static_cast<std::size_t>(i)] = -P * b * c[static_cast<std::size_t>(i)];
        break;
    }
    case 25: {
        size_for(m);
        ConstraintRows rows;
        rows.clear(m);
        const auto& xyz = elements::ELEM_DOFS.coords;
        const std::array<double, 3> x1{xyz[0], xyz[1], xyz[2]}, x2{xyz[3], xyz[4], xyz[5]};
        const auto k = static_cast<std::int32_t>(R(0));
        if (m == 12 && !TIE_ROWS(k, x1, x2, p, rows)) {
            driver::report_line("Error:  Zero length for (Pt-to-Pt) Tie constraint");
            shell::MSG_BOX(10006, {}, 2);
            driver::RUN_END();
        }
        rows_stiffness(rows, K);
        break;
    }
    case 20: {
        size_for(12);
        m = std::min(m, 12);
        for (std::size_t i = 0; i < 78 && i < K.size(); ++i) K[i] = R(i);
        out.transform = false;
        break;
    }
    case 26: case 29: {
        ConstraintRows rows;
        std::int32_t count = n;
        const bool any = coupling_rows(type, count, constants, rows);
        m = 6 * count;
        n = count;
        size_for(m);
        if (!any) {
            out.n = n;
            out.m = m;
            return false;
        }
        rows_stiffness(rows, K);
        break;
    }
    default: return false;
    }
    out.n = n;
    out.m = m;
    return true;
}

void rows_stiffness(const ConstraintRows& rows, std::span<double> k) {
    const std::int32_t m = rows.m;
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        const auto& b = rows.rows[r];
        const double w = rows.weights[r];
        for (std::int32_t i = 1; i <= m; ++i) {
            const double bi = b[static_cast<std::size_t>(i - 1)];
            if (bi == 0) continue;
            for (std::int32_t j = i; j <= m; ++j) {
                const double bj = b[static_cast<std::size_t>(j - 1)];
                if (bj == 0) continue;
                const auto at = static_cast<std::size_t>(packed(i, j, m)) - 1;
                if (at < k.size()) k[at] += w * bi * bj;
            }
        }
    }
}

bool TIE_ROWS(std::int32_t k, const std::array<double, 3>& x1, const std::array<double, 3>& x2, double p,
              ConstraintRows& rows) {
    const std::array<double, 3> d{x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
    const double L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (k == 3) {
        for (std::size_t i = 0; i < 3; ++i) {
            auto& b = rows.add(p);
            b[i] = -1;
            b[6 + i] = 1;
        }
        return true;
    }
    if (k == 6) {
        const double wr = L >= 1e-15 ? p * L * L : p;
        for (std::size_t i = 0; i < 3; ++i) {
            auto& b = rows.add(wr);
            b[3 + i] = -1;
            b[9 + i] = 1;
        }
        // u2 - u1 - (theta1 + theta2) x d / 2 = 0: the rotation parts are
        // half the cross-product matrix of d.
        const double D[3][3] = {{0, -d[2], d[1]}, {d[2], 0, -d[0]}, {-d[1], d[0], 0}};
        for (std::size_t i = 0; i < 3; ++i) {
            auto& b = rows.add(p);
            b[i] = -1;
            b[6 + i] = 1;
            for (std::size_t j = 0; j < 3; ++j) {
                b[3 + j] += 0.5 * D[i][j];
                b[9 + j] += 0.5 * D[i][j];
            }
        }
        return true;
    }
    if (!(L > 0)) return false;
    auto& b = rows.add(p);
    for (std::size_t i = 0; i < 3; ++i) {
        b[i] = -d[i] / L;
        b[6 + i] = d[i] / L;
    }
    return true;
}

void ETYPE20_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force) { constraint_element(20, diag_addr, force); }
void ETYPE24_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force) { constraint_element(24, diag_addr, force); }
void PT_TIE_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force) { constraint_element(25, diag_addr, force); }
void CPCNS_LINK_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force) { constraint_element(26, diag_addr, force); }
void ETYPE28_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force) { constraint_element(28, diag_addr, force); }
void COLLAPSED_LINK_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force) {
    constraint_element(29, diag_addr, force);
}

} // namespace solver::connectors
