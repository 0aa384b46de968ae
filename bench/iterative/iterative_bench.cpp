// The iterative solver on a cubic lattice of bars (3 DOFs per node, the base
// held, a load at the far corner): one step solve per iteration through the
// bridge and the library. Compare with the direct solvers of
// equations_bench on the same lattice.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <vector>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "modeldb/element_library.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/restraints.h"
#include "platform/temp_files.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/iterative/pcg_bridge.h"
#include "solver/shell/progress_window.h"
#include "solver/shell/shell_runtime.h"

namespace {

namespace eq = solver::equations;
namespace drv = solver::driver;

// Node numbers start at 1 and run along i first, then j, then k. For n = 20, node(19,19,19) is 1 +
// 19 + 20 * 399 = 8000, and the base layer k = 0 is nodes 1 to 400.
struct Lattice {
    int n;
    std::vector<std::array<int, 2>> bars;
    int node(int i, int j, int k) const { return 1 + i + n * (j + n * k); }
};

// Bars go only towards higher indices, so each pair is joined once. For n = 20 that makes 22,800
// bars along the axes and 21,660 face diagonals; the diagonals keep the layers from sliding freely
// over each other.
Lattice make_lattice(int n) {
    Lattice l{n, {}};
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int a = l.node(i, j, k);
                if (i + 1 < n) l.bars.push_back({a, l.node(i + 1, j, k)});
                if (j + 1 < n) l.bars.push_back({a, l.node(i, j + 1, k)});
                if (k + 1 < n) l.bars.push_back({a, l.node(i, j, k + 1)});
                if (i + 1 < n && j + 1 < n) l.bars.push_back({a, l.node(i + 1, j + 1, k)});
                if (j + 1 < n && k + 1 < n) l.bars.push_back({a, l.node(i, j + 1, k + 1)});
                if (i + 1 < n && k + 1 < n) l.bars.push_back({a, l.node(i + 1, j, k + 1)});
            }
    return l;
}

// Fills the global model records, numbers the equations and registers the bar routine. It sets up
// no column heights, block table or matrix work array, since the solve goes through the bridge.
void set_up(const Lattice& l) {
    common::reset_all_records();
    modeldb::init_element_tables();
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
    modeldb::RESTRAINT_TABLE.ndof = 3;
    auto& m = modeldb::MODEL_TABLES;
    // Start positions in conn_list, counted from 1 and closed by a final entry: two bars give 1,
    // 3, 5.
    m.conn_start = {1};
    for (const auto& b : l.bars) {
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
    const int base = l.n * l.n;
    // For n = 20 this is 3 * (8000 - 400) = 22,800 equations.
    const std::int32_t neq = 3 * (nn - base);
    auto& lc = drv::LOAD_COUNTS;
    lc.NEQ = neq;
    lc.VEC_LEN = 3 * nn;
    lc.PRESC_COUNT = 3 * base;
    lc.A = 1;  // one load-pattern record (the record map of the load-vector store follows from it)
    // Chosen before the work arrays are allocated, together with the counts above.
    drv::SOLVER_CONTROL.iterative = 1;
    drv::ALLOC_WORK_ARRAYS(0);
    auto& ids = eq::EQUATION_NUMBERS;
    ids.nodes = nn;
    ids.NEQ = neq;
    ids.VEC_LEN = lc.VEC_LEN;
    // Slots go six to a node, with three in use. The unknowns are numbered first and the held
    // directions after them. For n = 20, node 401 direction 1 is equation 1, and node 400
    // direction 3 is 22,800 + 1197 + 3 = 24,000, the last entry of the full vector.
    for (int p = 1; p <= nn; ++p)
        for (int d = 1; d <= 3; ++d)
            ids.ID_ARRAY[static_cast<std::size_t>(6 * (p - 1) + d - 1)] = p <= base ? neq + 3 * (p - 1) + d : 3 * (p - base - 1) + d;
    // The load-vector store, empty: the bridge keeps the step's load record in it.
    std::int32_t unit = 0, status = 1;
    common::UNIT_CREATE(".LDS", 'B', unit, status);
    // A unit of 0 stands for a store that could not be created; status begins at 1 so that only a
    // reported 0 counts as success.
    lc.lds_unit = status == 0 ? unit : 0;
    drv::STEP_STATE.global_step = 1;
    drv::STEP_STATE.RUN_STEP = 1;
    modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
    // Called for elements of type 2, the code entered for each bar above. It takes the two end
    // nodes from ELEM_LOOP, works out the 6 x 6 bar stiffness and passes it on for assembly. A bar
    // with d = (0,1,1) has k = 1000 / 1.414 = 707.1, so entry (2,3), within one end, is 353.6 and
    // entry (2,6), between the ends, is -353.6.
    eq::set_element_routine(2, [](std::span<std::int32_t> diag, std::span<double>) {
        const auto& loop = eq::ELEM_LOOP;
        const auto& x = modeldb::NODE_ARRAYS;
        // Turns node numbers that count from 1 into array positions that count from 0.
        const auto a = static_cast<std::size_t>(loop.nodes[0] - 1), b = static_cast<std::size_t>(loop.nodes[1] - 1);
        const double d[3] = {x.NODE_X[b] - x.NODE_X[a], x.NODE_Y[b] - x.NODE_Y[a], x.NODE_Z[b] - x.NODE_Z[a]};
        const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const double k = 1.0e3 / std::sqrt(len2);
        // The upper triangle with its diagonal has 21 entries; packed_index takes row and column
        // counted from 1, hence i + 1 and j + 1.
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

void BM_IterativeStepSolve(benchmark::State& state) {
    solver::shell::setup_console(true);
    solver::shell::set_runpanel_at_start(solver::shell::Runpanel::from_api(solver::shell::RunpanelApi{}));
    platform::TempDir dir("iterative-bench");
    common::PROBLEM_NAME_SLOTS.path[0] = (dir.path() / "bench").string();
    // The library writes its job file in the working folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The former folder is saved first, because the change affects the whole process and has to be
    // undone at the end.
    std::filesystem::current_path(dir.path());
    const Lattice l = make_lattice(static_cast<int>(state.range(0)));
    set_up(l);
    // The path must be known before the first PCG_STEP_SOLVE.
    eq::set_krylo_library(KRYLO_LIBRARY_PATH);
    auto& v = drv::VECTORS;
    for (auto _ : state) {
        // The solve works on this vector in place, so the load is written anew for each pass: 1 on
        // the last equation, direction 3 of the corner node.
        std::fill(v.RHS_VEC.begin(), v.RHS_VEC.end(), 0.0);
        v.RHS_VEC[static_cast<std::size_t>(drv::LOAD_COUNTS.NEQ - 1)] = 1.0;
        eq::PCG_STEP_SOLVE(v.RHS_VEC);
        // The call's result is not looked at here; a failure shows as a reason other than 0 in
        // STEP_RESET.
        if (drv::STEP_RESET.reason != 0) state.SkipWithError("the iterative solve failed");
        // Later solves are iterations of the step: the library stays loaded.
        eq::ELEM_LOOP.ITER_COUNT = 1;
        benchmark::DoNotOptimize(v.RHS_VEC.data());
    }
    state.counters["equations"] = drv::LOAD_COUNTS.NEQ;
    // Read before the unload and the record reset below.
    state.counters["iterations"] = eq::PCG_BRIDGE.library_word2;
    // Ends the stay of the library that ITER_COUNT = 1 kept loaded between passes, so the next
    // problem size starts afresh.
    eq::PCG_UNLOAD();
    // Leaves the temporary folder before dir is destroyed at the end of the function; otherwise
    // the process would still be working in a folder that is being removed.
    std::filesystem::current_path(previous);
    common::UNIT_CLOSE_ALL();
    eq::clear_element_routines();
    common::reset_all_records();
}

// 8, 14 and 20 nodes per edge give 1344, 7644 and 22,800 equations. The first two sizes also occur
// in equations_bench.
BENCHMARK(BM_IterativeStepSolve)->Arg(8)->Arg(14)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
