/*
 * Builds a small finite element model directly in the solver's global tables, runs the equation
 * layer on it and assembles the same stiffness densely for comparison. Nodes, restraints and
 * elements must be in place before build, which numbers the equations and sizes the storage from
 * them. The routine registered through mock must be there before solve, since it puts the element
 * matrices into the solver's storage. Both assemblies take their matrices from stiffness_ and
 * their equation numbers from lm_of, so a difference between them comes from the equation layer.
 */
#include "equation_fixture.h"

#include <cmath>
#include <cstdlib>

#include "common/file_units.h"
#include "modeldb/model_readers.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_files.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/assembly/profile.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/equations/transforms/nodal_transforms.h"

namespace eqtest {

namespace eq = solver::equations;
namespace drv = solver::driver;

// Each 3 x 3 block is k times the outer product of the unit direction with itself. For a =
// (0,0,0), b = (3,4,0) and ea = 10, len is 5 and k is 2, so entry (0,0) is 2*9/25 = 0.72 and entry
// (0,1) is 0.96. The nodes must not coincide, because len is a divisor.
std::vector<double> bar3(const Xyz& a, const Xyz& b, double ea) {
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double k = ea / len;
    std::vector<double> m(36, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double v = k * d[i] * d[j] / (len * len);
            // The blocks on the diagonal are positive and the coupling blocks negative, so moving
            // both nodes alike gives no force.
            m[static_cast<std::size_t>(6 * i + j)] = v;
            m[static_cast<std::size_t>(6 * (i + 3) + j + 3)] = v;
            m[static_cast<std::size_t>(6 * i + j + 3)] = -v;
            m[static_cast<std::size_t>(6 * (i + 3) + j)] = -v;
        }
    return m;
}

std::vector<double> spring1(double k) { return {k, -k, -k, k}; }

// Both arguments are taken by value, so the caller keeps its matrix and load. The matrix must be
// nonsingular, since each pivot is used as a divisor.
std::vector<double> dense_solve(std::vector<double> a, std::vector<double> b) {
    const std::size_t n = b.size();
    std::vector<long double> m(a.begin(), a.end()), r(b.begin(), b.end());
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t i = c + 1; i < n; ++i)
            if (std::fabs(m[i * n + c]) > std::fabs(m[p * n + c])) p = i;
        // The load entry is exchanged with the row, which keeps each equation intact. When p
        // equals c both swaps change nothing.
        for (std::size_t j = 0; j < n; ++j) std::swap(m[c * n + j], m[p * n + j]);
        std::swap(r[c], r[p]);
        for (std::size_t i = c + 1; i < n; ++i) {
            const long double f = m[i * n + c] / m[c * n + c];
            for (std::size_t j = c; j < n; ++j) m[i * n + j] -= f * m[c * n + j];
            r[i] -= f * r[c];
        }
    }
    std::vector<double> x(n);
    // The test comes before the decrement, so the unsigned index runs from n-1 down to 0 without
    // wrapping, and n = 0 skips the loop.
    for (std::size_t i = n; i-- > 0;) {
        long double s = r[i];
        for (std::size_t j = i + 1; j < n; ++j) s -= m[i * n + j] * static_cast<long double>(x[j]);
        x[i] = static_cast<double>(s / m[i * n + i]);
    }
    return x;
}

void EquationFixture::SetUp() {
    DriverFixture::SetUp();
    // These tests drive the equation layer itself: no stand-in solver in the
    // step control's call table, no element routine but the tests' own.
    drv::EQUATION_CALLS.reset();
    eq::clear_element_routines();
    drv::EQUATION_CALLS.reset();
    drv::open_report();
    drv::STEP_STATE.global_step = 1;
    drv::STEP_STATE.RUN_STEP = 1;
}

// Elements, restraints and mocks are dropped and must be given again, while xyz_ and the DOF count
// keep their old values until set_nodes replaces them.
void EquationFixture::fresh_model() {
    drv::close_report();
    common::UNIT_CLOSE_ALL();
    fresh_records();
    elements_.clear();
    fixed_.clear();
    calls.clear();
    stiffness_.clear();
    eq::clear_element_routines();
    drv::EQUATION_CALLS.reset();
    drv::open_report();
    drv::STEP_STATE.global_step = 1;
    drv::STEP_STATE.RUN_STEP = 1;
}

void EquationFixture::TearDown() {
    // The routines made by mock capture this fixture's pointer, so they must be unregistered
    // before the fixture is destroyed.
    eq::clear_element_routines();
    DriverFixture::TearDown();
}

void EquationFixture::set_nodes(const std::vector<Xyz>& xyz, int dofs_per_node) {
    xyz_ = xyz;
    dofs_per_node_ = dofs_per_node;
    auto& nodes = modeldb::NODE_ARRAYS;
    const auto n = xyz.size();
    nodes.NODE_FLAGS.assign(n, 1);
    nodes.NODE_X.resize(n);
    nodes.NODE_Y.resize(n);
    nodes.NODE_Z.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        nodes.NODE_X[i] = xyz[i][0];
        nodes.NODE_Y[i] = xyz[i][1];
        nodes.NODE_Z[i] = xyz[i][2];
    }
    nodes.count = nodes.NODE_COUNT = static_cast<std::int32_t>(n);
    modeldb::MODEL_COUNTS.defined_nodes = static_cast<std::int32_t>(n);
}

int EquationFixture::add_element(int type_code, const std::vector<int>& nodes, int group) {
    elements_.push_back({type_code, group, nodes});
    auto& m = modeldb::MODEL_TABLES;
    // The table holds the code in eight bits, so it must not exceed 255, or it would differ from
    // the one in elements_.
    m.type_code.push_back(static_cast<std::uint8_t>(type_code));
    m.group.push_back(group);
    m.material_set.push_back(1);
    m.rc_set.push_back(1);
    m.csys.push_back(0);
    m.set_run.push_back(0);
    if (m.conn_start.empty()) m.conn_start.push_back(1);
    for (const int node : nodes) m.conn_list.push_back(node);
    // Starts are 1-based, and each entry ends one element and begins the next. Elements {1,2,3}
    // and {2,4} give the starts 1, 4, 6.
    m.conn_start.push_back(static_cast<std::int32_t>(m.conn_list.size()) + 1);
    m.ELEM_MAX = m.ELEM_MAX_INPUT = m.ELEM_TOTAL = static_cast<std::int32_t>(elements_.size());
    return m.ELEM_MAX;
}

std::int32_t EquationFixture::eq(int node, int dof) const { return eq::EQUATION_NUMBERS.eq(node, dof); }

// The order is node by node, then DOF by DOF, and the rows of a closed-form matrix must follow it.
std::vector<std::int32_t> EquationFixture::lm_of(const std::vector<int>& nodes) const {
    std::vector<std::int32_t> lm;
    for (const int node : nodes)
        for (int d = 1; d <= dofs_per_node_; ++d) lm.push_back(eq(node, d));
    return lm;
}

void EquationFixture::build(Storage storage, std::int64_t block_len) {
    auto& ids = eq::EQUATION_NUMBERS;
    auto& lc = drv::LOAD_COUNTS;
    const auto nn = static_cast<std::int32_t>(xyz_.size());
    // Free DOFs first in node order, then the restrained ones.
    std::int32_t free_count = 0, fixed_count = 0;
    // Counting needs its own pass, because the restrained numbers start at neq_ + 1. With two
    // nodes of 3 DOFs and node 1 fully fixed, node 1 gets 4, 5, 6 and node 2 gets 1, 2, 3.
    for (int n = 1; n <= nn; ++n)
        for (int d = 1; d <= dofs_per_node_; ++d) (fixed_.count({n, d}) ? fixed_count : free_count) += 1;
    neq_ = free_count;
    vec_len_ = free_count + fixed_count;
    lc.NEQ = neq_;
    lc.VEC_LEN = vec_len_;
    lc.PRESC_COUNT = vec_len_ - neq_;
    lc.A = 1;
    drv::SOLVER_CONTROL.sparse = storage == Storage::sparse ? 1 : 0;
    drv::ALLOC_WORK_ARRAYS(0);
    ids.nodes = nn;
    ids.NEQ = neq_;
    ids.VEC_LEN = vec_len_;
    std::int32_t next_free = 1, next_fixed = neq_ + 1;
    for (int n = 1; n <= nn; ++n)
        for (int d = 1; d <= dofs_per_node_; ++d)
            ids.ID_ARRAY[static_cast<std::size_t>(6 * (n - 1) + d - 1)] = fixed_.count({n, d}) ? next_fixed++ : next_free++;
    ids.column_heights.assign(static_cast<std::size_t>(neq_), 0);
    // The lowest starts above any equation number of these small models and the highest below the
    // first, ready for the element loop to update.
    ids.lowest_equation = 10'000'000;
    ids.highest_equation = 0;
    if (storage == Storage::sparse) eq::INISPA(1);
    for (const auto& e : elements_) {
        const auto lm = lm_of(e.nodes);
        eq::PROFILE_ADD(ids.column_heights, static_cast<std::int32_t>(lm.size()), lm, ids.lowest_equation,
                        ids.highest_equation);
    }
    auto& sc = drv::SOLVER_CONTROL;
    auto& v = drv::VECTORS;
    if (storage == Storage::sparse) {
        eq::INISPA(2);
        // One block holds all equations: it starts at 1, and the last word is one past its end.
        drv::BLOCK_TABLE.words = {1, 1, neq_ + 1};
        sc.BLOCK_LEN = eq::SPARSE_STORE.SP_LEN;
        drv::WORK_ARRAY.base.reset(static_cast<std::int32_t*>(std::calloc(8, 4)));
        drv::WORK_ARRAY.words = 8;
    } else {
        drv::NVERIFY_OPEN(v.DIAG_ADDR, ids.column_heights);
        // One block: the last word of a block buffer is never used.
        sc.BLOCK_LEN = block_len > 0 ? block_len : drv::RUN_SIZES.NWK + 1;
        drv::CHK_BLOCK_COUNT(v.DIAG_ADDR, neq_);
        const std::int64_t half = std::max<std::int64_t>(sc.BLOCK_LEN, drv::RUN_SIZES.NWK + 1);
        // The size is in 4-byte words, so 4 * half makes two buffers of half 8-byte words. With
        // NWK = 20 and block_len = 8, half is 21 and 84 words are allocated.
        drv::WORK_ARRAY.base.reset(static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(4 * half), 4)));
        drv::WORK_ARRAY.words = 4 * half;
    }
    drv::OPEN_RUN_FILES(drv::BLOCK_TABLE.count());
    // The load-vector store, empty: the formation keeps the step's load record in it.
    if (lc.lds_unit > 0) common::UNIT_CLOSE(lc.lds_unit);
    std::int32_t unit = 0, status = 1;
    common::UNIT_CREATE(".LDS", 'B', unit, status);
    // A failed ASSERT_EQ returns from build only, so the ranges below stay unset while the calling
    // test continues.
    ASSERT_EQ(status, 0) << "the load-vector store cannot be made";
    lc.lds_unit = unit;
    // The range of an element pass outside the formation: the first block pair.
    auto& ec = eq::EQUATION_CONTROL;
    const auto& bt = drv::BLOCK_TABLE.words;
    const std::int32_t nb = drv::BLOCK_TABLE.count();
    ec.range_first1 = 1;
    // With three blocks starting at 1, 5 and 8, the first range is 1 to 4 and the second 5 to 7. A
    // single block gives both ranges all the equations.
    ec.range_last1 = nb <= 1 ? neq_ : bt[2] - 1;
    ec.range_first2 = nb <= 1 ? 1 : bt[2];
    ec.range_last2 = nb <= 1 ? neq_ : (nb == 2 ? neq_ : bt[3] - 1);
}

void EquationFixture::mock(int type_code, StiffnessFn stiffness) {
    stiffness_[type_code] = stiffness;
    eq::set_element_routine(type_code, [this, type_code](std::span<std::int32_t> diag, std::span<double> force) {
        ++calls[type_code];
        // The call is counted before this test, so calls includes passes that form no stiffness.
        if (eq::PHASE_CODE.load() != 1 || eq::ELEM_LOOP.STIFF_KEEP != 0) return;
        const auto& loop = eq::ELEM_LOOP;
        std::vector<int> nodes(loop.nodes.begin(), loop.nodes.begin() + loop.node_count);
        std::vector<Xyz> xyz;
        for (const int n : nodes) xyz.push_back(xyz_[static_cast<std::size_t>(n - 1)]);
        const auto full = stiffness_[type_code](xyz);
        auto lm = lm_of(nodes);
        const auto n = static_cast<std::int32_t>(lm.size());
        // Only the upper triangle of the full matrix is copied, so the closed form must be
        // symmetric.
        std::vector<double> k(eq::packed_size(n));
        for (std::int32_t i = 1; i <= n; ++i)
            for (std::int32_t j = i; j <= n; ++j) k[eq::packed_index(i, j, n)] = full[static_cast<std::size_t>((i - 1) * n + j - 1)];
        std::vector<double> fe(static_cast<std::size_t>(n), 0.0);
        eq::TRANS_EMAT(force, k, fe, {}, lm, n, std::span<const std::int32_t>(loop.nodes.data(), nodes.size()),
                       loop.node_count);
        eq::ASM_KBLOCK(diag, k, lm, n);
    });
}

std::vector<double> EquationFixture::dense_stiffness() const {
    const auto n = static_cast<std::size_t>(neq_);
    std::vector<double> a(n * n, 0.0);
    for (const auto& e : elements_) {
        const auto it = stiffness_.find(e.type);
        // An element type without a mock adds nothing here.
        if (it == stiffness_.end()) continue;
        std::vector<Xyz> xyz;
        for (const int node : e.nodes) xyz.push_back(xyz_[static_cast<std::size_t>(node - 1)]);
        const auto full = it->second(xyz);
        const auto lm = lm_of(e.nodes);
        const std::size_t m = lm.size();
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < m; ++j) {
                const auto r = lm[i], s = lm[j];
                // Rows and columns of restrained DOFs are numbered above neq_ and drop out, which
                // amounts to holding those DOFs at zero.
                if (r >= 1 && r <= neq_ && s >= 1 && s <= neq_)
                    a[static_cast<std::size_t>(r - 1) * n + static_cast<std::size_t>(s - 1)] += full[i * m + j];
            }
    }
    return a;
}

std::vector<double> EquationFixture::solve(const std::vector<double>& load, double* energy) {
    auto& v = drv::VECTORS;
    std::fill(v.RHS_VEC.begin(), v.RHS_VEC.end(), 0.0);
    // The load may be shorter than the vector, whose remaining entries stay zero, but must not be
    // longer.
    std::copy(load.begin(), load.end(), v.RHS_VEC.begin());
    eq::FORM_KSTEP();
    double e = 0.0;
    eq::SKY_SOLVE(0, eq::WORK1(), v.DIAG_ADDR, v.RHS_VEC, v.PIVOTS, e);
    if (energy) *energy = e;
    // The solver overwrites the load with the solution, so the result is read from the same
    // vector.
    return {v.RHS_VEC.begin(), v.RHS_VEC.begin() + neq_};
}

} // namespace eqtest
