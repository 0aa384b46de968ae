// Soft contact springs: a small stiffness from the contact-side nodes of
// every gap group, and from the nodes of its target segments, to the ground,
// added to the diagonal of the global stiffness at every formation, so that
// a model held only by contact is not singular while its gaps are open.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/step_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/equations/transforms/nodal_transforms.h"

namespace solver::contact {
namespace {

// Where the springs go: the sparse diagonal, or the diagonal terms of the
// skyline block that holds equations first..last.
struct SpringTarget {
    std::span<double> work;
    std::span<const std::int32_t> diag_addr;
    bool sparse = false;
    std::int32_t first = 1, last = 0;
    // Where the automatic springs are recorded, by equation.
    std::vector<double>* automatic = nullptr;

    void add(std::int32_t eq, double k, bool is_automatic) const {
        if (eq < 1 || eq > equations::EQUATION_NUMBERS.NEQ || k == 0) return;
        // Only a spring that enters the stiffness is recorded.
        const auto record = [&] {
            if (is_automatic && automatic && static_cast<std::size_t>(eq) <= automatic->size())
                (*automatic)[static_cast<std::size_t>(eq - 1)] += k;
        };
        if (sparse) {
            auto& diag = equations::SPARSE_STORE.SP_DIAG;
            if (static_cast<std::size_t>(eq) <= diag.size()) {
                diag[static_cast<std::size_t>(eq - 1)] += k;
                record();
            }
            return;
        }
        if (eq < first || eq > last || static_cast<std::size_t>(eq) > diag_addr.size()) return;
        // Addresses are relative to the block: the first equation's diagonal
        // is the block's first word.
        const std::int64_t at = std::int64_t{diag_addr[static_cast<std::size_t>(eq - 1)]} -
                                diag_addr[static_cast<std::size_t>(first - 1)];
        if (at >= 0 && static_cast<std::size_t>(at) < work.size()) {
            work[static_cast<std::size_t>(at)] += k;
            record();
        }
    }

    // Springs k (x, y, z) at a node: turned to the node's own axes when it
    // has a coordinate system, k'_i = sum_j T_ji^2 k_j. `automatic` marks the
    // directions whose values are the automatic ones (a turned node takes
    // them as automatic when any of its directions is).
    void add_node(std::int32_t node, std::span<const std::int32_t, 3> eqs, std::array<double, 3> k,
                  std::array<bool, 3> automatic) const {
        const std::int32_t system = node > 0 ? equations::skew_system(node) : 0;
        if (system != 0) {
            const auto& nodes = modeldb::NODE_ARRAYS;
            equations::Point3 x{};
            if (nodes.defined(node)) {
                const auto i = static_cast<std::size_t>(node - 1);
                x = {nodes.NODE_X[i], nodes.NODE_Y[i], nodes.NODE_Z[i]};
            }
            equations::Rotation r{};
            if (equations::TRANS_MAT(node, x, system, r) == 0) {
                std::array<double, 3> turned{};
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) {
                        const double t = r[static_cast<std::size_t>(3 * j + i)];
                        turned[static_cast<std::size_t>(i)] += t * t * k[static_cast<std::size_t>(j)];
                    }
                k = turned;
                const bool any = automatic[0] || automatic[1] || automatic[2];
                automatic = {any, any, any};
            }
        }
        for (int d = 0; d < 3; ++d)
            add(eqs[static_cast<std::size_t>(d)], k[static_cast<std::size_t>(d)], automatic[static_cast<std::size_t>(d)]);
    }
};

// A group's spring value of direction d (0..2): a negative value is
// replaced, at the first formation of the step, by minus the automatic
// value, and kept so for the later formations of the step.
double spring_value(float& v, std::int32_t d, bool first_formation) {
    if (v < 0 && first_formation) v = static_cast<float>(-GAP_WORK.soft_k[static_cast<std::size_t>(d)]);
    return std::fabs(static_cast<double>(v));
}

// The automatic values of the step from the out-of-balance load.
void automatic_values(std::span<const double> rhs) {
    auto& w = GAP_WORK;
    const auto& st = driver::STEP_STATE;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const std::int32_t neq = equations::EQUATION_NUMBERS.NEQ;
    const double h = ac.model_origin == 5 || ac.model_origin == 6 ? 50.0 : 1.0;
    const bool first_step = st.global_step <= 1;
    const bool normals = GAP_CONTROL.normals_update > 0;
    // The out-of-balance vector: the load less the internal forces of the
    // element pass (the pass has already taken them off the load vector),
    // turned to global axes at skew nodes.
    std::vector<double> r(rhs.begin(), rhs.begin() + std::min<std::size_t>(rhs.size(), static_cast<std::size_t>(std::max(neq, 0))));
    const auto& nodes = modeldb::NODE_ARRAYS;
    for (std::int32_t n = 1; n <= nodes.NODE_COUNT; ++n) {
        const std::int32_t system = equations::skew_system(n);
        if (system == 0 || !nodes.defined(n)) continue;
        const auto i = static_cast<std::size_t>(n - 1);
        equations::TRANS_DOF6(r, n, system, {nodes.NODE_X[i], nodes.NODE_Y[i], nodes.NODE_Z[i]});
    }
    std::array<double, 3> F{};
    for (int d = 1; d <= 3; ++d) {
        double positive = 0, negative = 0;
        for (std::int32_t n = 1; n <= nodes.NODE_COUNT; ++n) {
            const std::int32_t eq = equations::EQUATION_NUMBERS.eq(n, d);
            if (eq < 1 || eq > neq || static_cast<std::size_t>(eq) > r.size()) continue;
            const double v = r[static_cast<std::size_t>(eq - 1)];
            (v > 0 ? positive : negative) += v;
        }
        F[static_cast<std::size_t>(d - 1)] = std::fabs(negative) > positive ? -negative : positive;
    }
    if (first_step) {
        std::array<double, 3> s{};
        for (std::size_t d = 0; d < 3; ++d) s[d] = std::max(1e-6, 0.001 * h * F[d]);
        std::size_t D = 0;
        for (std::size_t d = 1; d < 3; ++d)
            if (s[d] > s[D]) D = d;
        w.soft_dominant = static_cast<std::int32_t>(D + 1);
        const double dmax = s[D];
        if (dmax < w.soft_f0) {
            w.soft_f8 = (w.soft_f0 + dmax) / 2;
            w.soft_f0 = w.soft_f8 / 2;
        } else {
            w.soft_f8 = dmax;
            if (dmax > w.soft_f0) w.soft_f0 = dmax / 5;
        }
        w.soft_k = {0, 0, 0};
    }
    std::array<double, 3> K{};
    for (std::size_t d = 0; d < 3; ++d) {
        K[d] = h * F[d];
        if (!first_step && normals && K[d] < w.soft_k[d]) K[d] = (K[d] + w.soft_k[d]) / 2;
        K[d] = std::max(1e-6, K[d]);
    }
    if (normals) {
        const auto D = static_cast<std::size_t>(std::clamp(w.soft_dominant, 1, 3) - 1);
        K[D] = std::max(K[D], w.soft_f8);
        for (std::size_t d = 0; d < 3; ++d) {
            if (d == D) continue;
            K[d] = std::max(K[d], w.soft_f0);
            if (!first_step && K[d] > K[D] / 20) K[d] = std::max(w.soft_f0, K[D] / 20);
        }
    }
    if (!normals) {
        // The same value in every direction: the largest. A direction the
        // loads of this step leave unloaded would otherwise get the floor
        // of 1e-6, and any small out-of-balance along it in the gap
        // iteration (friction forces cut back to their limit, round-off)
        // would throw the model by its inverse, far off the target
        // surfaces; a linear run keeps the springs of its first step for
        // loads that come later. The springs carry nothing at the end
        // (relieved in linear steps, out of the residual in nonlinear ones).
        const double largest = std::max({K[0], K[1], K[2]});
        K = {largest, largest, largest};
    }
    w.soft_k = K;
    w.soft_k_target = K;
    w.soft_step = st.global_step;
    using common::fmt_g;
    driver::report_line("");
    driver::report_line("     Soft spring for contact for step" + common::fmt_i(st.global_step, 6));
    driver::report_line("       x-dir          y-dir         z-dir");
    driver::report_line("     " + fmt_g(K[0], 10, 4) + "     " + fmt_g(K[1], 10, 4) + "     " + fmt_g(K[2], 10, 4));
    driver::report_line("");
    driver::report_line("     " + fmt_g(w.soft_f0, 10, 4));
}

} // namespace

void SOFT_SPRINGS(std::span<double> work, std::span<const std::int32_t> diag_addr, std::span<double> rhs,
                  std::int32_t first, std::int32_t last) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    // The record of the automatic springs follows the stiffness that is
    // factorised: a step that keeps the stiffness keeps its springs.
    const bool formed = equations::ELEM_LOOP.STIFF_KEEP == 0;
    if (formed) c.auto_spring_diag.clear();
    if (a.N <= 0 || c.groups.empty()) return;
    // The iterative solver takes its soft springs as elements.
    if (driver::SOLVER_CONTROL.iterative != 0) return;
    if (c.soft_spring_sum == 0 && c.soft_spring_auto == 0) return;
    if (formed && c.soft_spring_auto > 0)
        c.auto_spring_diag.assign(static_cast<std::size_t>(std::max(equations::EQUATION_NUMBERS.NEQ, 0)), 0.0);
    const bool first_formation = equations_iteration() == 0;
    if (c.soft_spring_auto > 0 && first_formation) automatic_values(rhs);

    SpringTarget target;
    target.work = work;
    target.diag_addr = diag_addr;
    target.sparse = driver::SOLVER_CONTROL.sparse == 1;
    target.first = std::max(first, 1);
    target.last = last;
    target.automatic = formed ? &c.auto_spring_diag : nullptr;
    // The range given as empty (last below first) stands for all equations:
    // the stiffness held in memory as one block, or every block of ".STF".
    const std::int32_t blocks = driver::BLOCK_TABLE.count();
    const bool every_block = last < first && !target.sparse;
    if (every_block && blocks <= 1) {
        target.first = 1;
        target.last = equations::EQUATION_NUMBERS.NEQ;
    }
    const auto& ids = equations::EQUATION_NUMBERS;
    const auto node_eqs = [&](std::int32_t node) {
        std::array<std::int32_t, 3> e{};
        for (int d = 1; d <= 3; ++d) e[static_cast<std::size_t>(d - 1)] = node > 0 ? ids.eq(node, d) : 0;
        return e;
    };
    const auto group_count = static_cast<std::int32_t>(c.groups.size());
    const auto add_springs = [&] {
        for (std::int32_t g = 1; g <= group_count; ++g) {
            const GapGroupRow& row = c.groups[static_cast<std::size_t>(g - 1)];
            if (static_cast<std::size_t>(g) > c.soft_spring_consts.size()) break;
            auto& values = c.soft_spring_consts[static_cast<std::size_t>(g - 1)];
            const std::int32_t G = row.gaps();
            if (G <= 0) continue;
            std::array<double, 3> contact{}, targets{};
            for (std::int32_t d = 0; d < 3; ++d) {
                contact[static_cast<std::size_t>(d)] = spring_value(values[static_cast<std::size_t>(d)], d, first_formation);
                targets[static_cast<std::size_t>(d)] =
                    spring_value(values[static_cast<std::size_t>(3 + d)], d, first_formation);
            }
            // The directions whose values are automatic (kept negative).
            std::array<bool, 3> contact_auto{}, target_auto{};
            for (std::size_t d = 0; d < 3; ++d) {
                contact_auto[d] = values[d] < 0;
                target_auto[d] = values[3 + d] < 0;
            }
            const bool node_to_node = row.surface_kind() == 0;
            const std::int32_t before = gaps_before(g);
            for (std::int32_t i = 1; i <= G; ++i) {
                const std::int32_t k = before + i;
                const std::int32_t source = a.nodes(6 * (k - 1) + 1);
                std::array<double, 3> kc{};
                for (std::size_t d = 0; d < 3; ++d) kc[d] = contact[d] / G;
                if (source > 0 && (kc[0] != 0 || kc[1] != 0 || kc[2] != 0)) target.add_node(source, node_eqs(source), kc, contact_auto);
                if (node_to_node) {
                    const std::int32_t second = a.nodes(6 * (k - 1) + 2);
                    std::array<double, 3> kt{};
                    for (std::size_t d = 0; d < 3; ++d) kt[d] = targets[d] / G;
                    if (second > 0 && (kt[0] != 0 || kt[1] != 0 || kt[2] != 0)) target.add_node(second, node_eqs(second), kt, target_auto);
                }
            }
            if (node_to_node || (targets[0] == 0 && targets[1] == 0 && targets[2] == 0)) continue;
            // Target segments: the springs shared over the segments' first
            // nodes (three for faces closed as triangles, the segment's own
            // nodes up to four otherwise).
            const std::int32_t S = row.segments();
            const std::int32_t I = row.nodes_per_segment();
            const std::int32_t face_kind =
                static_cast<std::size_t>(g) <= c.face_kind.size() ? c.face_kind[static_cast<std::size_t>(g - 1)] : 0;
            const std::int32_t slots = face_kind == 0 ? std::min(I, 4) : 3;
            if (S <= 0 || I <= 0) continue;
            for (std::int32_t s = 0; s < S; ++s) {
                const std::int32_t word0 = row.first_word() + 3 * I * s;
                // The nodes with a number, the repeated fourth node of a closed
                // quadrilateral not counted.
                std::array<std::int32_t, 4> node{}, word{};
                std::int32_t n = 0;
                for (std::int32_t j = 0; j < slots; ++j) {
                    const std::int32_t wj = word0 + 3 * j;
                    if (wj < 1 || wj > a.target_node_no.size() * 3) continue;
                    const std::int32_t number = a.target_node_no((wj - 1) / 3 + 1);
                    if (number <= 0) continue;
                    if (std::find(node.begin(), node.begin() + n, number) != node.begin() + n) continue;
                    node[static_cast<std::size_t>(n)] = number;
                    word[static_cast<std::size_t>(n)] = wj;
                    ++n;
                }
                if (n == 0) continue;
                std::array<double, 3> kt{};
                for (std::size_t d = 0; d < 3; ++d) kt[d] = targets[d] / (static_cast<double>(S) * n);
                for (std::int32_t j = 0; j < n; ++j) {
                    const std::int32_t wj = word[static_cast<std::size_t>(j)];
                    const std::array<std::int32_t, 3> e{a.target_eq(wj), a.target_eq(wj + 1), a.target_eq(wj + 2)};
                    target.add_node(node[static_cast<std::size_t>(j)], e, kt, target_auto);
                }
            }
        }
    };
    if (!every_block || blocks <= 1) {
        add_springs();
        return;
    }
    // A stiffness cut into several blocks lies on ".STF" once it is formed:
    // each block is read into the work array, takes the springs of its
    // equations and is written back for the factorisation. A kept stiffness
    // keeps the springs it was factorised with.
    if (!formed) return;
    const std::int64_t block_len = driver::SOLVER_CONTROL.BLOCK_LEN;
    for (std::int32_t b = 1; b <= blocks; ++b) {
        equations::STF_READ(work, b, block_len);
        target.first = driver::BLOCK_TABLE.words[static_cast<std::size_t>(b)];
        target.last = driver::BLOCK_TABLE.words[static_cast<std::size_t>(b + 1)] - 1;
        add_springs();
        equations::STF_WRITE(work, b, block_len);
    }
}

} // namespace solver::contact
