// The equation layer on a cubic lattice of bars (3 DOFs per node, the base
// fixed): one formation and factorisation, then one solve, with the skyline
// storage in one block or in blocks of 1/8 of the profile, and with the
// sparse storage.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "common/available_space.h"
#include "common/file_units.h"
#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "modeldb/model_readers.h"
#include "platform/temp_files.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/run_files.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/assembly/profile.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/shell/progress_window.h"
#include "solver/shell/shell_runtime.h"

namespace {

namespace eq = solver::equations;
namespace drv = solver::driver;

// Node numbers start at 1, with i running fastest and k slowest. For n = 8, node(0,0,0) is 1 and
// node(7,7,7) is 1 + 7 + 8 * 63 = 512. The layer k = 0 therefore holds exactly the nodes 1 to n *
// n, and set_up relies on this when it fixes the base by comparing node numbers.
struct Lattice {
    int n;  // nodes per edge
    std::vector<std::array<int, 2>> bars;
    int node(int i, int j, int k) const { return 1 + i + n * (j + n * k); }
};

// Each node is joined only to neighbours with higher indices, so no bar is entered twice, and the
// tests against n keep bars inside the cube. For n = 8 there are 1344 bars along the axes and 1176
// diagonals.
Lattice make_lattice(int n) {
    Lattice l{n, {}};
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int a = l.node(i, j, k);
                if (i + 1 < n) l.bars.push_back({a, l.node(i + 1, j, k)});
                if (j + 1 < n) l.bars.push_back({a, l.node(i, j + 1, k)});
                if (k + 1 < n) l.bars.push_back({a, l.node(i, j, k + 1)});
                // The face diagonals give the lattice stiffness in shear. With bars along the axes
                // alone, a whole layer could slide sideways without resistance and the matrix
                // would be singular.
                if (i + 1 < n && j + 1 < n) l.bars.push_back({a, l.node(i + 1, j + 1, k)});
                if (j + 1 < n && k + 1 < n) l.bars.push_back({a, l.node(i, j + 1, k + 1)});
                if (i + 1 < n && k + 1 < n) l.bars.push_back({a, l.node(i + 1, j, k + 1)});
            }
    return l;
}

// Sets the model and its storage up; blocks 0: one skyline block, -1: sparse.
void set_up(const Lattice& l, int blocks) {
    // The loops below append to the model tables, so these must be empty here; bars left from an
    // earlier run would be counted again.
    common::reset_all_records();
    const int nn = l.n * l.n * l.n;
    auto& nodes = modeldb::NODE_ARRAYS;
    nodes.NODE_FLAGS.assign(static_cast<std::size_t>(nn), 1);
    nodes.NODE_X.resize(static_cast<std::size_t>(nn));
    nodes.NODE_Y.resize(static_cast<std::size_t>(nn));
    nodes.NODE_Z.resize(static_cast<std::size_t>(nn));
    for (int k = 0; k < l.n; ++k)
        for (int j = 0; j < l.n; ++j)
            for (int i = 0; i < l.n; ++i) {
                const auto p = static_cast<std::size_t>(l.node(i, j, k) - 1);
                nodes.NODE_X[p] = i;
                nodes.NODE_Y[p] = j;
                nodes.NODE_Z[p] = k;
            }
    nodes.count = nodes.NODE_COUNT = nn;
    modeldb::MODEL_COUNTS.defined_nodes = nn;
    auto& m = modeldb::MODEL_TABLES;
    // Offsets into conn_list count from 1. Each bar adds two nodes, so the sequence is 1, 3, 5 and
    // so on, with one entry more than there are bars; the last entry closes the last bar.
    m.conn_start = {1};
    for (const auto& b : l.bars) {
        // The type number has to match the one given to set_element_routine below.
        m.type_code.push_back(2);
        m.group.push_back(1);
        m.material_set.push_back(1);
        m.rc_set.push_back(1);
        m.csys.push_back(0);
        m.set_run.push_back(0);
        m.conn_list.insert(m.conn_list.end(), b.begin(), b.end());
        m.conn_start.push_back(static_cast<std::int32_t>(m.conn_list.size()) + 1);
    }
    m.ELEM_MAX = m.ELEM_MAX_INPUT = m.ELEM_TOTAL = static_cast<std::int32_t>(l.bars.size());
    const int base = l.n * l.n;  // the nodes of the lowest layer are fixed
    // For n = 8 this is 3 * (512 - 64) = 1344 equations, for n = 14 it is 3 * (2744 - 196) = 7644.
    const std::int32_t neq = 3 * (nn - base);
    auto& lc = drv::LOAD_COUNTS;
    lc.NEQ = neq;
    lc.VEC_LEN = 3 * nn;
    lc.PRESC_COUNT = 3 * base;
    lc.A = 1;
    drv::SOLVER_CONTROL.sparse = blocks < 0 ? 1 : 0;
    // The counts and the choice of storage are set before this call, and the code after it writes
    // into the numbering table without sizing it.
    drv::ALLOC_WORK_ARRAYS(0);
    auto& ids = eq::EQUATION_NUMBERS;
    ids.nodes = nn;
    ids.NEQ = neq;
    ids.VEC_LEN = lc.VEC_LEN;
    // Each node has six slots in ID_ARRAY, of which the first three are filled. Free directions
    // get 1 to neq and fixed ones follow after neq. For n = 8, node 65 direction 1 gets equation
    // 1, node 1 direction 1 gets 1345, and node 64 direction 3 gets 1344 + 189 + 3 = 1536, which
    // equals VEC_LEN.
    for (int p = 1; p <= nn; ++p)
        for (int d = 1; d <= 3; ++d)
            ids.ID_ARRAY[static_cast<std::size_t>(6 * (p - 1) + d - 1)] = p <= base ? neq + 3 * (p - 1) + d : 3 * (p - base - 1) + d;
    ids.column_heights.assign(static_cast<std::size_t>(neq), 0);
    // In sparse storage the two INISPA calls enclose the loop over the bars: step 1 before the
    // first PROFILE_ADD, step 2 after the last.
    if (blocks < 0) eq::INISPA(1);
    for (const auto& b : l.bars) {
        std::vector<std::int32_t> lm;
        for (const int p : b)
            for (int d = 1; d <= 3; ++d) lm.push_back(ids.eq(p, d));
        eq::PROFILE_ADD(ids.column_heights, 6, lm, ids.lowest_equation, ids.highest_equation);
    }
    auto& sc = drv::SOLVER_CONTROL;
    auto& v = drv::VECTORS;
    std::int64_t half = 4;
    if (blocks < 0) {
        eq::INISPA(2);
        drv::BLOCK_TABLE.words = {1, 1, neq + 1};
        sc.BLOCK_LEN = eq::SPARSE_STORE.SP_LEN;
    } else {
        drv::NVERIFY_OPEN(v.DIAG_ADDR, ids.column_heights);
        // The length depends on NWK, so it is set after NVERIFY_OPEN has been given the column
        // heights. Zero asks for room for the whole profile; any positive value of blocks gives an
        // eighth of it, as the value itself is not used as the divisor.
        sc.BLOCK_LEN = blocks == 0 ? drv::RUN_SIZES.NWK + 1 : drv::RUN_SIZES.NWK / 8;
        drv::CHK_BLOCK_COUNT(v.DIAG_ADDR, neq);
        // Takes the full profile even when the blocks are shorter, so the work array does not
        // shrink with the block length.
        half = std::max<std::int64_t>(sc.BLOCK_LEN, drv::RUN_SIZES.NWK + 1);
    }
    // The size is in words of 4 bytes: 4 * half words hold 2 * half doubles. In the sparse case
    // half stays 4, which makes 16 words.
    drv::WORK_ARRAY.base.reset(static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(4 * half), 4)));
    drv::WORK_ARRAY.words = 4 * half;
    // Needs the block table, so it comes after both storage branches.
    drv::OPEN_RUN_FILES(drv::BLOCK_TABLE.count());
    // The load-vector store, empty: the formation keeps the step's load record in it.
    std::int32_t unit = 0, status = 1;
    common::UNIT_CREATE(".LDS", 'B', unit, status);
    // status starts at 1, so the unit is kept only if UNIT_CREATE reports success with 0;
    // otherwise lds_unit is 0.
    lc.lds_unit = status == 0 ? unit : 0;
    drv::STEP_STATE.global_step = 1;
    drv::STEP_STATE.RUN_STEP = 1;
    // Stiffness of one bar, k * d_i * d_j / len2 with k = 1000 / length, positive within one end
    // and negative between the two ends. A bar along x of length 1 gives 1000 at (1,1) and (4,4)
    // and -1000 at (1,4). A diagonal with d = (1,1,0) has k = 707.1 and entries of size 353.6.
    eq::set_element_routine(2, [](std::span<std::int32_t> diag, std::span<double>) {
        const auto& loop = eq::ELEM_LOOP;
        const auto& x = modeldb::NODE_ARRAYS;
        // Node numbers count from 1, the coordinate arrays from 0.
        const auto a = static_cast<std::size_t>(loop.nodes[0] - 1), b = static_cast<std::size_t>(loop.nodes[1] - 1);
        const double d[3] = {x.NODE_X[b] - x.NODE_X[a], x.NODE_Y[b] - x.NODE_Y[a], x.NODE_Z[b] - x.NODE_Z[a]};
        const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const double k = 1.0e3 / std::sqrt(len2);
        // Upper triangle of a symmetric 6 x 6 matrix: 6 * 7 / 2 = 21 values.
        std::vector<double> kp(21);
        std::vector<std::int32_t> lm;
        for (int p = 0; p < 2; ++p)
            for (int c = 1; c <= 3; ++c) lm.push_back(eq::EQUATION_NUMBERS.eq(loop.nodes[static_cast<std::size_t>(p)], c));
        for (int i = 0; i < 6; ++i)
            for (int j = i; j < 6; ++j) {
                const double v = k * d[i % 3] * d[j % 3] / len2;
                kp[eq::packed_index(i + 1, j + 1, 6)] = (i < 3) == (j < 3) ? v : -v;
            }
        eq::ASM_KBLOCK(diag, kp, lm, 6);
    });
}

void run(benchmark::State& state, int blocks) {
    // A hidden run with a progress window that takes every call and shows nothing.
    solver::shell::setup_console(true);
    solver::shell::set_runpanel_at_start(solver::shell::Runpanel::from_api(solver::shell::RunpanelApi{}));
    platform::TempDir dir("equations-bench");
    // Set before set_up, because UNIT_CREATE is given only an extension there and the files should
    // land in the temporary folder.
    common::PROBLEM_NAME_SLOTS.path[0] = (dir.path() / "bench").string();
    const Lattice l = make_lattice(static_cast<int>(state.range(0)));
    set_up(l, blocks);
    auto& v = drv::VECTORS;
    for (auto _ : state) {
        // Restores the same load for each pass: a single 1 on equation NEQ, which is direction 3
        // of the last node, the corner opposite node 1.
        std::fill(v.RHS_VEC.begin(), v.RHS_VEC.end(), 0.0);
        v.RHS_VEC[static_cast<std::size_t>(drv::LOAD_COUNTS.NEQ - 1)] = 1.0;
        eq::FORM_KSTEP();
        double energy = 0.0;
        // The same call serves all three storages; set_up has already made the choice through the
        // solver records.
        eq::SKY_SOLVE(0, eq::WORK1(), v.DIAG_ADDR, v.RHS_VEC, v.PIVOTS, energy);
        benchmark::DoNotOptimize(energy);
    }
    state.counters["equations"] = drv::LOAD_COUNTS.NEQ;
    state.counters["blocks"] = drv::BLOCK_TABLE.count();
    // The model lives in global records, so the units are closed and the records cleared for the
    // next benchmark. This happens before dir goes out of scope.
    common::UNIT_CLOSE_ALL();
    eq::clear_element_routines();
    common::reset_all_records();
}

void BM_SkylineOneBlock(benchmark::State& state) { run(state, 0); }
void BM_SkylineBlocks(benchmark::State& state) { run(state, 8); }
void BM_Sparse(benchmark::State& state) { run(state, -1); }

BENCHMARK(BM_SkylineOneBlock)->Arg(8)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkylineBlocks)->Arg(8)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sparse)->Arg(8)->Arg(14)->Unit(benchmark::kMillisecond);

} // namespace
