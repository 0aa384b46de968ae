// Nodal coordinate-system transforms.
#include "solver/equations/transforms/nodal_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "modeldb/restraints.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"

namespace solver::equations {

// TRANS_NVEC writes this record on each call, so it describes the latest call and not a lasting
// property of the model.
SkewWords SKEW_WORDS;
// Hands the record registry a function that puts SKEW_WORDS back to its default values.
static const common::RecordReset reset_skew_words{[] { SKEW_WORDS.reset(); }};

namespace {

// The 4-byte value 1e-25 widened: below it a point lies on the cylinder axis.
constexpr double AXIS_TOLERANCE = 1.0000000195414814e-25;
// Prescribed values above this mark an equation as not prescribed in the step.
constexpr double NOT_PRESCRIBED = 9.9e7;

// Stands in wherever no turning applies: Cartesian systems, points without a defined radial
// direction, and element nodes that are not skew.
constexpr Rotation IDENTITY{1, 0, 0, 0, 1, 0, 0, 0, 1};

// The prescribed value of equation e when it is prescribed in the step.
bool prescribed_value(std::int32_t e, double& u) {
    // Prescribed equations are numbered after the NEQ free ones. With NEQ = 100, equation 101
    // reads PRESC_VALUES[0] and equation 100 is rejected as free. When the size of the value is
    // what fails the last test, u has already been overwritten, so callers must go by the returned
    // flag and not by u.
    const std::int32_t neq = EQUATION_NUMBERS.NEQ;
    const auto& presc = driver::VECTORS.PRESC_VALUES;
    if (e <= neq || static_cast<std::size_t>(e - neq) > presc.size()) return false;
    u = presc[static_cast<std::size_t>(e - neq - 1)];
    return std::fabs(u) <= NOT_PRESCRIBED;
}

// Looks up a system and accepts types 1 to 3 only. The pointer may be null in the error branch, so
// the return below relies on RUN_END not coming back.
const modeldb::CoordinateSystem& system_of(std::int32_t system) {
    const auto* cs = modeldb::CSYS_TABLE.find(system);
    if (!cs || cs->type < 1 || cs->type > 3) {
        driver::report_line(" Error: coordinate system " + std::to_string(system) +
                            " of a nodal coordinate system is not defined");
        driver::RUN_END();
    }
    return *cs;
}

// Columns q1, q2, q3 of the local axes at local position p (Q[k][j] = q_j[k]).
Rotation local_axes(std::int64_t type, const Point3& p, double delta2, double delta3) {
    // Type 1 falls through all branches and keeps this identity, so a Cartesian system contributes
    // its own fixed axes alone.
    Rotation q = IDENTITY;
    const double rho2 = p[0] * p[0] + p[1] * p[1];
    const double rho = std::sqrt(rho2);
    // Writes one axis as a column of the row-by-row matrix: column 1 goes to elements 1, 4 and 7.
    const auto set = [&q](int column, double a, double b, double c) {
        q[static_cast<std::size_t>(column)] = a;
        q[static_cast<std::size_t>(3 + column)] = b;
        q[static_cast<std::size_t>(6 + column)] = c;
    };
    // Cylindrical axes are radial, circumferential and axial. At p = (0, 2, 0) with no tilt, cf =
    // 0 and sf = 1, so the first axis is (0, 1, 0) and the second (-1, 0, 0).
    if (type == 3) {
        // The tolerance is compared with the squared distance, so it corresponds to a radius of
        // about 3e-13. Closer points have no usable radial direction and would divide by nearly
        // zero.
        if (rho2 < AXIS_TOLERANCE) return q;
        const double cf = p[0] / rho, sf = p[1] / rho;
        // Arc length over radius gives the tilt in radians. The second column below is the
        // circumferential direction at the node's angle plus d; the radial column stays at the
        // untilted angle.
        const double d = delta2 / rho;
        set(0, cf, sf, 0);
        set(1, -(sf * std::cos(d) + cf * std::sin(d)), cf * std::cos(d) - sf * std::sin(d), 0);
        set(2, 0, 0, 1);
        return q;
    }
    // Spherical axes are radial, circumferential and, third, the direction towards the pole. At p
    // = (1, 0, 0) without tilt they coincide with the system's x, y and z axes.
    if (type == 2) {
        const double r = std::sqrt(rho2 + p[2] * p[2]);
        if (r == 0.0) return q;
        // On the polar axis the angle around it is undefined, so it is taken as zero. Only the
        // centre itself, with r = 0, falls back to the identity.
        const double cf = rho == 0.0 ? 1.0 : p[0] / rho, sf = rho == 0.0 ? 0.0 : p[1] / rho;
        const double s = rho / r, c = p[2] / r;
        const double d2 = delta2 / r, d3 = delta3 / r;
        // With s and c the sine and cosine of the polar angle, J is minus the cosine of that angle
        // less d3, and the last entry of the third column is the matching sine.
        const double J = -(s * std::sin(d3) + c * std::cos(d3));
        set(0, s * cf, s * sf, c);
        set(1, -(sf * std::cos(d2) + cf * std::sin(d2)), cf * std::cos(d2) - sf * std::sin(d2), 0);
        set(2, J * cf, J * sf, s * std::cos(d3) - c * std::sin(d3));
        return q;
    }
    return q;
}

// Computes C^T (x - origin). The columns of cs.axes are the system's axes in global components,
// hence the index 3 * i + k with k as the local direction.
Point3 local_position(const modeldb::CoordinateSystem& cs, const Point3& x) {
    const Point3 d{x[0] - cs.origin[0], x[1] - cs.origin[1], x[2] - cs.origin[2]};
    Point3 p{};
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < 3; ++i) p[k] += cs.axes[3 * i + k] * d[i];
    return p;
}

// Uses the leading count by count block of r, with count at most 3. The result is gathered in out
// first, because every row of the product still needs the old entries of v.
void apply(const Rotation& r, double* v, std::size_t count, bool transpose) {
    double out[3] = {0, 0, 0};
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t k = 0; k < count; ++k) out[i] += (transpose ? r[3 * k + i] : r[3 * i + k]) * v[k];
    std::copy_n(out, count, v);
}

// An undefined node yields the origin. Displacements are added only when current is set and the
// run is nonlinear; a direction without an equation, or with one beyond DISP_CUR, keeps its model
// coordinate.
Point3 node_position(std::int32_t node, bool current) {
    const auto& nodes = modeldb::NODE_ARRAYS;
    Point3 x{};
    if (!nodes.defined(node)) return x;
    const auto i = static_cast<std::size_t>(node - 1);
    x = {nodes.NODE_X[i], nodes.NODE_Y[i], nodes.NODE_Z[i]};
    if (current && driver::STEP_STATE.NONLINEAR != 0) {
        const auto& disp = driver::VECTORS.DISP_CUR;
        for (int d = 1; d <= 3; ++d) {
            const std::int32_t e = EQUATION_NUMBERS.eq(node, d);
            if (e > 0 && static_cast<std::size_t>(e) <= disp.size()) x[static_cast<std::size_t>(d - 1)] += disp[static_cast<std::size_t>(e - 1)];
        }
    }
    return x;
}

// Per element node: whether it is turned and its rotation.
struct NodeRotations {
    // Both tables stay empty when the element has no skew node; otherwise they have one entry per
    // node, and system 0 marks a node that is not turned. Check any before indexing them.
    std::vector<std::int32_t> system;
    std::vector<Rotation> r;
    bool any = false;
};

NodeRotations node_rotations(std::span<const std::int32_t> nodes, std::int32_t count,
                             std::span<const double> positions, bool current) {
    NodeRotations nr;
    // A negative count becomes 0 and a count above the length of the node list is cut to it.
    const auto m = static_cast<std::size_t>(std::clamp<std::int32_t>(count, 0, static_cast<std::int32_t>(nodes.size())));
    for (std::size_t a = 0; a < m; ++a) {
        const std::int32_t node = nodes[a];
        const std::int32_t s = skew_system(node);
        if (s == 0) continue;
        // The per-node tables are made only for an element that has a node
        // in a skew system: most elements have none and need no turning.
        if (nr.system.empty()) {
            nr.system.assign(m, 0);
            nr.r.assign(m, IDENTITY);
        }
        Point3 x = node_position(node, current);
        // Supplied positions win over model coordinates, decided node by node: node a needs at
        // least 3 (a + 1) values in the span.
        if (positions.size() >= 3 * (a + 1)) x = {positions[3 * a], positions[3 * a + 1], positions[3 * a + 2]};
        if (TRANS_MAT(node, x, s, nr.r[a]) == 0) {
            nr.system[a] = s;
            nr.any = true;
        }
    }
    return nr;
}

// The DOF blocks of an element of n DOFs over m nodes: (first DOF from 0,
// count, node) with up to three DOFs each, translations then rotations.
struct DofBlock {
    std::size_t first, count, node;
};
std::vector<DofBlock> dof_blocks(std::int32_t n, std::size_t m) {
    std::vector<DofBlock> blocks;
    if (m == 0 || n <= 0) return blocks;
    // Twelve DOFs over two nodes give six per node and the blocks (0, 3, 0), (3, 3, 0), (6, 3, 1)
    // and (9, 3, 1). With two DOFs per node each block has count 2. The division drops a
    // remainder, so trailing DOFs that do not fill all nodes evenly belong to no block and stay
    // unturned.
    const std::size_t per_node = static_cast<std::size_t>(n) / m;
    for (std::size_t a = 0; a < m; ++a)
        for (std::size_t k = 0; k < per_node; k += 3)
            blocks.push_back({a * per_node + k, std::min<std::size_t>(3, per_node - k), a});
    return blocks;
}

// K := T^T K T on a full matrix (column-major, leading dimension ld) and
// f := T^T f, T block-diagonal with the node rotations.
void turn_full(std::vector<double>& k, std::size_t ld, std::size_t n, std::span<double> f,
               const std::vector<DofBlock>& blocks, const NodeRotations& nr, bool matrix) {
    // Blocks are handled one after another in place. A coupling between nodes a and b thus
    // receives R_a^T from the pass for a and R_b from the pass for b, whichever comes first.
    for (const auto& b : blocks) {
        if (nr.system[b.node] == 0) continue;
        const Rotation& r = nr.r[b.node];
        if (matrix) {
            // Columns: K(:, block) := K(:, block) R; rows: K(block, :) := R^T K(block, :).
            for (std::size_t i = 0; i < n; ++i) {
                // The block's entries in row i are copied before any is replaced, since each new
                // entry combines all of them.
                double v[3] = {0, 0, 0};
                for (std::size_t c = 0; c < b.count; ++c) v[c] = k[(b.first + c) * ld + i];
                double out[3] = {0, 0, 0};
                for (std::size_t c = 0; c < b.count; ++c)
                    for (std::size_t q = 0; q < b.count; ++q) out[c] += v[q] * r[3 * q + c];
                for (std::size_t c = 0; c < b.count; ++c) k[(b.first + c) * ld + i] = out[c];
            }
            // The row pass works on the columns already turned above. Both passes are needed to
            // keep a symmetric matrix symmetric.
            for (std::size_t j = 0; j < n; ++j) {
                double v[3] = {0, 0, 0};
                for (std::size_t c = 0; c < b.count; ++c) v[c] = k[j * ld + b.first + c];
                apply(r, v, b.count, true);
                for (std::size_t c = 0; c < b.count; ++c) k[j * ld + b.first + c] = v[c];
            }
        }
        // The vector is turned even when the matrix is not. An empty span, or one too short for
        // this block, is left alone.
        if (f.size() >= b.first + b.count) apply(r, f.data() + b.first, b.count, true);
    }
}

// The prescribed-displacement loads of an element matrix at the start of a
// step: entry(i, j) gives k(i, j) for i <= j (1-based).
template <class Entry, class ElementTerm>
void prescribed_loads(std::span<double> force, std::span<const std::int32_t> lm, std::int32_t n, Entry entry,
                      ElementTerm element_term) {
    // Works only before the first iteration, so the loads enter once per step. Callers must have
    // limited n to the length of lm, which is indexed below without a check.
    if (ELEM_LOOP.ITER_COUNT >= 1 || driver::LOAD_COUNTS.PRESC_DISP_COUNT == 0) return;
    auto& sum = driver::VECTORS.NODE_FORCE_SUM;
    // Moves one product to the right-hand side. The two global vectors are bounds-checked
    // separately, and the element term is called for any positive equation number even if it lies
    // beyond both.
    const auto take = [&](std::int32_t e, double value, std::int32_t i) {
        if (e <= 0) return;
        const auto p = static_cast<std::size_t>(e - 1);
        if (p < force.size()) force[p] -= value;
        if (p < sum.size()) sum[p] -= value;
        element_term(i, value);
    };
    // The prescribed value of each DOF, looked up once (in buffers kept from
    // element to element); an element with none adds nothing.
    thread_local std::vector<double> value;
    // Each thread has its own buffers, and the assignments below clear what the previous element
    // left in them.
    thread_local std::vector<std::uint8_t> prescribed;
    value.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    prescribed.assign(value.size(), 0);
    bool any = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The value slot can hold the not-prescribed mark itself, so the products below are
        // guarded by this flag.
        prescribed[i] = prescribed_value(lm[i], value[i]) ? 1 : 0;
        any = any || prescribed[i] != 0;
    }
    if (!any) return;
    // Only the upper triangle is visited, so an off-diagonal entry serves two rows and a diagonal
    // entry one. With two DOFs, only u2 = 0.1 prescribed, k(1, 2) = 5 and k(2, 2) = 8, row 1 gets
    // 0.5 and row 2 gets 0.8, both subtracted from the force.
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t r = lm[static_cast<std::size_t>(i - 1)];
        if (r == 0) continue;
        for (std::int32_t j = i; j <= n; ++j) {
            const std::int32_t s = lm[static_cast<std::size_t>(j - 1)];
            const auto pi = static_cast<std::size_t>(i - 1), pj = static_cast<std::size_t>(j - 1);
            if (prescribed[pj] != 0) take(r, entry(i, j) * value[pj], i);
            if (i != j && s != 0 && prescribed[pi] != 0) take(s, entry(i, j) * value[pi], j);
        }
    }
}

} // namespace

std::int32_t skew_system(std::int32_t node) {
    const auto& t = modeldb::RESTRAINT_TABLE;
    if (node < 1 || static_cast<std::size_t>(node) > t.node_entry.size()) return 0;
    // Two lookups, both counted from 1: node 7 reads node_entry[6], and a value of 2 there selects
    // entries[1]. Out-of-range numbers at either stage mean not skew.
    const std::int32_t entry = t.node_entry[static_cast<std::size_t>(node - 1)];
    if (entry < 1 || static_cast<std::size_t>(entry) > t.entries.size()) return 0;
    return t.entries[static_cast<std::size_t>(entry - 1)].csys;
}

std::int32_t TRANS_MAT(std::int32_t node, const Point3& x, std::int32_t system, Rotation& r) {
    if (system == 0) {
        r = IDENTITY;
        return 1;
    }
    const auto& cs = system_of(system);
    const Point3 p = local_position(cs, x);
    // Both tilts stay zero for Cartesian systems and for directions that are not prescribed in
    // this step.
    double delta2 = 0.0, delta3 = 0.0, u = 0.0;
    if (cs.type != 1) {
        // Half the motion puts the axes at its midpoint: a prescribed 0.2 at cylinder radius 2
        // gives delta2 = 0.1 and a tilt of 0.05 radians.
        if (prescribed_value(EQUATION_NUMBERS.eq(node, 2), u)) delta2 = 0.5 * u;
        // The third direction is an arc only in a spherical system; in a cylindrical one it runs
        // along the axis and tilts nothing.
        if (cs.type == 2 && prescribed_value(EQUATION_NUMBERS.eq(node, 3), u)) delta3 = 0.5 * u;
    }
    // The columns of C Q are the node's axes in global components. R therefore takes local
    // components to global ones, and its transpose goes the other way.
    const Rotation q = local_axes(cs.type, p, delta2, delta3);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < 3; ++k) s += cs.axes[3 * i + k] * q[3 * k + j];
            r[3 * i + j] = s;
        }
    return 0;
}

void TRANS_DOF6(std::span<double> vector, std::int32_t node, std::int32_t system, const Point3& position) {
    Rotation r{};
    if (TRANS_MAT(node, position, system, r) != 0) return;
    // The first pass takes equations 1 to 3 of the node, the second 4 to 6, with the same
    // rotation. The turning is done in place, so a second call on the same vector would turn it
    // again.
    for (int half = 0; half < 2; ++half) {
        double v[3] = {0, 0, 0};
        std::int32_t e[3] = {0, 0, 0};
        for (int d = 0; d < 3; ++d) {
            e[d] = EQUATION_NUMBERS.eq(node, 3 * half + d + 1);
            if (e[d] > 0 && static_cast<std::size_t>(e[d]) <= vector.size()) v[d] = vector[static_cast<std::size_t>(e[d] - 1)];
        }
        apply(r, v, 3, false);
        for (int d = 0; d < 3; ++d)
            if (e[d] > 0 && static_cast<std::size_t>(e[d]) <= vector.size()) vector[static_cast<std::size_t>(e[d] - 1)] = v[d];
    }
}

// Fewer than six values leave the span untouched. The product is formed in double and rounded to
// float only when stored.
void TRANS_ROT(std::span<float> values, std::int32_t node, std::int32_t system, const Point3& position) {
    Rotation r{};
    if (values.size() < 6 || TRANS_MAT(node, position, system, r) != 0) return;
    for (std::size_t half = 0; half < 2; ++half) {
        double v[3] = {values[3 * half], values[3 * half + 1], values[3 * half + 2]};
        apply(r, v, 3, false);
        for (std::size_t d = 0; d < 3; ++d) values[3 * half + d] = static_cast<float>(v[d]);
    }
}

void TRANS_NVEC(std::int32_t node, std::span<const std::int32_t> equations, std::span<double> v) {
    const std::int32_t s = skew_system(node);
    // Recorded before the early return, so a node that is not skew leaves 0 here.
    SKEW_WORDS.LAST_SKEW_SYS = s;
    if (s == 0 || v.size() < 3) return;
    // The model position is requested on purpose: the displacements are added below through the
    // caller's equation numbers, and passing true would count them twice.
    Point3 x = node_position(node, false);
    if (driver::STEP_STATE.NONLINEAR != 0) {
        const auto& disp = driver::VECTORS.DISP_CUR;
        for (std::size_t d = 0; d < 3 && d < equations.size(); ++d) {
            const std::int32_t e = equations[d];
            if (e > 0 && static_cast<std::size_t>(e) <= disp.size()) x[d] += disp[static_cast<std::size_t>(e - 1)];
        }
    }
    Rotation r{};
    if (TRANS_MAT(node, x, s, r) == 0) apply(r, v.data(), 3, true);
}

void TRANS_EMAT(std::span<double> force, std::span<double> k, std::span<double> fe, std::span<const double> positions,
                std::span<const std::int32_t> lm, std::int32_t n, std::span<const std::int32_t> nodes,
                std::int32_t node_count) {
    n = std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(lm.size()));
    // A matrix too short for n DOFs switches off both the turning and the prescribed loads.
    if (k.size() < packed_size(n)) n = 0;
    const NodeRotations nr = node_rotations(nodes, node_count, positions, false);
    if (nr.any && n > 0) {
        const auto blocks = dof_blocks(n, nr.system.size());
        // With STIFF_KEEP nonzero, k stays as it stands and only fe is turned.
        const bool matrix = ELEM_LOOP.STIFF_KEEP == 0;
        const auto size = static_cast<std::size_t>(n);
        std::vector<double> full;
        if (matrix) {
            full.assign(size * size, 0.0);
            // The packed triangle is spread to a full square because turning rows and columns
            // mixes entries from both sides of the diagonal. Only the upper half is packed again
            // afterwards.
            for (std::size_t j = 1; j <= size; ++j)
                for (std::size_t i = 1; i <= size; ++i) full[(j - 1) * size + i - 1] = k[packed_index(i, j, n)];
        }
        turn_full(full, size, size, fe, blocks, nr, matrix);
        if (matrix)
            for (std::size_t i = 1; i <= size; ++i)
                for (std::size_t j = i; j <= size; ++j) k[packed_index(i, j, n)] = full[(j - 1) * size + i - 1];
    }
    // The loads come after the turning because prescribed values refer to the nodes' local axes
    // and must meet matrix entries in those axes. Under this switch the products are added to fe,
    // whereas force has them subtracted.
    const bool ebe = EQUATION_CONTROL.EBE_PASS_ON != 0;
    prescribed_loads(
        force, lm, n, [&](std::int32_t i, std::int32_t j) { return k[packed_index(i, j, n)]; },
        [&](std::int32_t i, double value) {
            if (ebe && static_cast<std::size_t>(i) <= fe.size()) fe[static_cast<std::size_t>(i - 1)] += value;
        });
}

void TRANS_EVEC(std::span<double> force, std::span<double> k, std::int32_t ld, std::span<const std::int32_t> lm,
                std::int32_t n, std::span<const std::int32_t> nodes, std::int32_t node_count) {
    n = std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(lm.size()));
    // A leading dimension below n, or too little storage, reduces the call to no DOFs at all.
    if (ld < n || k.size() < static_cast<std::size_t>(ld) * static_cast<std::size_t>(n)) n = 0;
    const NodeRotations nr = node_rotations(nodes, node_count, {}, true);
    if (nr.any && n > 0) {
        // The copy covers whole columns of length ld, so rows beyond n return unchanged.
        std::vector<double> full(k.begin(), k.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(ld) * n));
        turn_full(full, static_cast<std::size_t>(ld), static_cast<std::size_t>(n), {}, dof_blocks(n, nr.system.size()), nr,
                  true);
        std::copy(full.begin(), full.end(), k.begin());
    }
    auto& ev = ELEM_BUFFERS.ELEM_VECTOR;
    // The buffer only grows here and keeps its present entries, because the loads are subtracted
    // from what it already holds.
    if (ev.size() < static_cast<std::size_t>(n)) ev.resize(static_cast<std::size_t>(n), 0.0);
    prescribed_loads(
        force, lm, n,
        [&](std::int32_t i, std::int32_t j) { return k[static_cast<std::size_t>((j - 1) * ld + i - 1)]; },
        [&](std::int32_t i, double value) {
            if (static_cast<std::size_t>(i) <= ev.size()) ev[static_cast<std::size_t>(i - 1)] -= value;
        });
}

void NODE_XYZ(std::int32_t system, Point3& point) {
    if (system == 0) return;
    const auto& cs = system_of(system);
    const Point3 p = local_position(cs, point);
    if (cs.type == 1) {
        point = p;
        return;
    }
    // No tilt is applied here. The results are components along the axes at the point, not angles:
    // in a cylindrical system, local (3, 4, 5) has the radial axis (0.6, 0.8, 0) and becomes (5,
    // 0, 5).
    const Rotation q = local_axes(cs.type, p, 0.0, 0.0);
    Point3 out{};
    for (std::size_t j = 0; j < 3; ++j)
        for (std::size_t k2 = 0; k2 < 3; ++k2) out[j] += q[3 * k2 + j] * p[k2];
    point = out;
}

} // namespace solver::equations
