/*
 * Sizes and allocates the solver driver's storage and fills the element property tables. The
 * records defined here are shared state: sizing routines store lengths in them, and later calls
 * read those lengths back. With the iterative solver, NODE_PAIR_LIST phase 1 must run before
 * ALLOC_WORK_ARRAYS phase 0, which sizes NODE_RUNS from its count. With the sparse solver,
 * ALLOC_WORK_ARRAY grants the factor capacity that ALLOC_STIFF_ARRAYS then uses. An allocation
 * that fails ends the run instead of returning an error, so callers have nothing to test.
 */
#include "solver/driver/work_arrays.h"

#include <algorithm>
#include <new>

#include "common/fortran_format.h"
#include "common/memory_helpers.h"
#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/main_program.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/equations/assembly/equation_numbers.h"

namespace solver::driver {

WorkArray WORK_ARRAY;
SparseArrays SPARSE_ARRAYS;
SolutionVectors VECTORS;
GapStore GAP_STORE;
NodePairList NODE_PAIRS;
ElemPropTables ELEM_PROP_TABLES;

namespace {

// Each reset assigns a freshly built record, so it frees the storage held and restores the
// declared defaults, which are not all zero: the pair count and factor_array_word go back to 1.
const common::RecordReset resets[] = {
    common::RecordReset{[] { WORK_ARRAY.reset(); }},
    common::RecordReset{[] { SPARSE_ARRAYS.reset(); }},
    common::RecordReset{[] { VECTORS.reset(); }},
    common::RecordReset{[] { GAP_STORE.reset(); }},
    common::RecordReset{[] { NODE_PAIRS.reset(); }},
    common::RecordReset{[] { ELEM_PROP_TABLES.reset(); }},
};

// A failed allocation shows the helpers' box and ends the run in order.
[[noreturn]] void allocation_failed() {
    common::run_hooks().text_box("Unable to allocate memory", 2);
    RUN_END();
}

// Sizes a vector zeroed, counting its words.
template <class T>
void make(std::vector<T>& v, std::int64_t count) {
    // A negative count is taken as 0 and leaves an empty vector.
    const std::int64_t n = std::max<std::int64_t>(count, 0);
    try {
        v.assign(static_cast<std::size_t>(n), T{});
    } catch (const std::bad_alloc&) {
        // Gives back the vector's old storage first, which leaves that memory to the message box
        // and the run end.
        std::vector<T>().swap(v);
        allocation_failed();
    } catch (const std::length_error&) {
        allocation_failed();
    }
    // Bytes are rounded up to whole 4-byte words: 5 doubles add (40 + 3) / 4 = 10. The sum grows
    // at every call, also when a vector is sized again, and releasing storage does not lower it.
    STORAGE_SIZES.allocated_words += (n * static_cast<std::int64_t>(sizeof(T)) + 3) / 4;
}

// The same for an array whose zeros the kernel supplies (nothing is written).
void make(common::ZeroedArray<std::int32_t>& v, std::int64_t count) {
    const std::int64_t n = std::max<std::int64_t>(count, 0);
    try {
        v.assign_zeroed(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        allocation_failed();
    }
    STORAGE_SIZES.allocated_words += n;
}

} // namespace

void AVAIL_MEMORY_WORDS(std::int64_t& words) { words = common::FREE_MEMORY() / 4; }

std::int64_t AVAIL_MEMORY_WORDS() { return common::FREE_MEMORY() / 4; }

WorkArraySizing work_array_sizing(std::int64_t free_bytes, bool sparse, bool iterative, bool sparse_saving,
                                  std::int64_t factor_length, std::int64_t matrix_elements) {
    WorkArraySizing s;
    // Rounded down to whole 16-byte units and given in words, so it divides evenly by 4: 1,600
    // free bytes give 400 words. Negative free memory counts as 0.
    const std::int64_t all = 4 * (std::max<std::int64_t>(free_bytes, 0) / 16);
    if (sparse || iterative) {
        // Neither of these solvers keeps the profile here, so a token array of 8 words is enough.
        s.S = 8;
    } else {
        // Each half holds the whole profile of 8-byte entries (one block)
        // when the free memory allows it; otherwise the halves take all of
        // it and the profile is cut into blocks.
        const std::int64_t elements = std::max<std::int64_t>(matrix_elements, 1);
        // An entry takes 2 words and is held in both halves, hence 4 words per element. With all =
        // 400, 90 elements give S = 360, while 101 elements exceed 400 / 4 and S becomes 400.
        s.S = elements > all / 4 ? all : 4 * elements;
    }
    if (!sparse) {
        s.block_capacity = s.S / 2;
        return s;
    }
    s.D = all;
    // The factor may take a third of the free words, or a fifth in saving mode, but not more than
    // it needs. With D = 400, a factor length of 100 is granted in full; a length of 150 gets only
    // 133, so fits turns false.
    s.C = std::min(sparse_saving ? s.D / 5 : s.D / 3, factor_length);
    s.fits = s.C >= factor_length;
    return s;
}

// Heights {0, 1, 2} give 3 diagonals + 1 + 2 = 6. Negative heights add nothing, and no heights
// give 0.
std::int64_t skyline_matrix_elements(std::span<const std::int32_t> heights) {
    // The diagonal of every column and the entries above it; the first
    // column has none above its diagonal.
    std::int64_t elements = static_cast<std::int64_t>(heights.size());
    for (std::size_t j = 1; j < heights.size(); ++j) elements += std::max(heights[j], 0);
    return elements;
}

void ALLOC_WORK_ARRAY() {
    const std::int64_t F = common::FREE_MEMORY();
    const bool sparse = SOLVER_CONTROL.sparse == 1;
    // The block layout keeps the profile in one block only when a block
    // reaches the address one past its last entry (NWK + 1): sized for one
    // entry fewer, a run that keeps its damping matrix from the stiffness
    // would split it into two blocks.
    const std::int64_t one_block = skyline_matrix_elements(equations::EQUATION_NUMBERS.column_heights) + 1;
    const WorkArraySizing s = work_array_sizing(F, sparse, SOLVER_CONTROL.iterative != 0,
                                                SOLVER_CONTROL.sparse_saving == 1, SPARSE_ARRAYS.factor_length, one_block);
    // The old array is released before the new one is requested, so the two are not held at the
    // same time.
    WORK_ARRAY.base.reset();
    WORK_ARRAY.words = 0;
    const std::int64_t address = common::ALLOC_ZEROED2(s.S, 4);
    if (address == 0) {
        // The stop question was answered Yes: the run ends at this poll.
        ABORT_POLL();
        RUN_END();
    }
    // From here WORK_ARRAY owns the block and gives it back through std::free.
    WORK_ARRAY.base.reset(common::block_ptr<std::int32_t>(address));
    WORK_ARRAY.words = s.S;
    STORAGE_SIZES.allocated_words += s.S;
    STORAGE_SIZES.work_words = s.S;
    if (!sparse) {
        STORAGE_SIZES.block_capacity = s.block_capacity;
        return;
    }
    SPARSE_ARRAYS.granted = s.C;
    if (!s.fits) {
        common::FmtList list(std::string_view(" lstfS, klen"), s.C, SPARSE_ARRAYS.factor_length);
        std::string line;
        common::write_list(line, list.items());
        REPORT_UNIT().write(line);
        RUN_END();
    }
    SPARSE_ARRAYS.second_length = SPARSE_ARRAYS.total_length - SPARSE_ARRAYS.factor_length;
    SPARSE_ARRAYS.capacity = 2 * s.C;
}

void ALLOC_STIFF_ARRAYS(std::int32_t phase) {
    if (SOLVER_CONTROL.sparse != 1) return;
    auto& sp = SPARSE_ARRAYS;
    // The remainder is remade on every call with phase < 1, whereas the two factor arrays are made
    // only while their word is 1. Clearing the word after use keeps later assemblies from making
    // them again until FREE_STIFF_ARRAYS sets it.
    if (phase < 1) {
        // The factor itself is held and released by the sparse solver.
        make(sp.remainder, sp.total_length - sp.factor_length);
        if (sp.factor_array_word == 1) {
            make(sp.first, sp.granted);
            make(sp.second, sp.granted);
            sp.factor_array_word = 0;
        }
    }
    if (sp.extra_array_word == 1) {
        // Long enough for the granted factor part followed by the remainder.
        make(sp.combined, sp.granted + sp.total_length - sp.factor_length);
        sp.extra_array_word = 0;
    }
}

void FREE_STIFF_ARRAYS() {
    auto& sp = SPARSE_ARRAYS;
    sp.first.release();
    sp.second.release();
    sp.remainder.release();
    sp.combined.release();
    sp.factor_array_word = 1;
    sp.extra_array_word = 1;
    // Only the skyline solver gives up the main array here; after that both halves read as null
    // until ALLOC_WORK_ARRAY runs again.
    if (SOLVER_CONTROL.sparse != 1 && SOLVER_CONTROL.iterative == 0) {
        WORK_ARRAY.base.reset();
        WORK_ARRAY.words = 0;
    }
}

// The store gets its full length a_prime unless the start-up memory limits it. For 12 DOFs a_prime
// is 12 + 78 = 90; with 320 start words and a profile of 100 the limit is max((160 - 100) / 3, 80)
// = 80, so the result is 80.
std::int64_t gap_store_length(std::int64_t dofs, std::int64_t profile, std::int64_t start_words, std::int64_t previous) {
    constexpr std::int64_t CAP = 40'000'000;
    const std::int64_t a_prime = dofs + dofs * (dofs + 1) / 2;
    std::int64_t a = previous;
    if (start_words > 0) {
        const std::int64_t c = std::max((start_words / 2 - profile) / 3, start_words / 4);
        a = std::min(a_prime, c);
    }
    if (a > CAP || a < 0) a = CAP;
    return a;
}

void ALLOC_WORK_ARRAYS(std::int32_t phase) {
    auto& v = VECTORS;
    const std::int64_t NV = LOAD_COUNTS.VEC_LEN;
    const std::int64_t NN = modeldb::NODE_ARRAYS.NODE_COUNT;
    const std::int64_t ND = modeldb::MODEL_COUNTS.defined_nodes;
    // Vectors of length M can be indexed by equation or by defined node, whichever count is
    // larger.
    const std::int64_t M = std::max(NV, ND);
    const std::int64_t NR = LOAD_COUNTS.PRESC_COUNT;
    const bool iterative = SOLVER_CONTROL.iterative != 0;
    switch (phase) {
    case 0: {
        v.M = M;
        make(equations::EQUATION_NUMBERS.ID_ARRAY, 6 * NN);
        make(v.NODE_RUNS, 2 * std::int64_t{NODE_PAIRS.count});
        make(v.element_index, std::max<std::int64_t>(modeldb::MODEL_TABLES.ELEM_MAX, 15000));
        for (auto* p : {&v.PRESC_VALUES, &v.PRESC_INCR, &v.PRESC_ACCUM, &v.PRESC_WORK}) make(*p, NR);
        make(v.NODE_FORCE_SUM, NV);
        // Computed in bytes and rounded up to a multiple of 8, so the array can be longer than NV
        // + 1: NV = 10 needs 44 bytes, becomes 48 and gives 12 words.
        std::int64_t diag_bytes = iterative ? std::max(24 * ND, 4 * NV + 4) : 4 * (NV + 1);
        diag_bytes = (diag_bytes + 7) / 8 * 8;
        make(v.DIAG_ADDR, diag_bytes / 4);
        make(v.RHS_VEC, NV);
        // The size is in bytes, divided by 8 for doubles, which comes to the larger of 2 NN and NV
        // entries.
        make(v.PIVOTS, (std::max(16 * NN, 8 * NV) + 7) / 8);
        make(v.DISP_CUR, NV);
        make(v.DISP_REF, NV);
        make(v.VEL_ACC, 2 * M);
        make(v.MASS_DIAG, M);
        make(v.DISP_DIR, M);
        make(v.DIR_SAVE, NV);
        make(v.LOAD_PART, M);
        make(v.LOAD_SUM, M);
        make(v.RHS_SINGLE, M);
        make(v.DISP_LS, M);
        if (iterative && modeldb::ANALYSIS_CONTROL.temperature_load != 0) make(v.node_data, 3 * NN);
        break;
    }
    case 1: {
        // The per-gap arrays of the gap routines come with those routines;
        // here the flexibility store is sized and the work vectors grown.
        auto& g = GAP_STORE;
        g.dofs = 6 * std::int64_t{STEP_STATE.gap_count};
        g.a_prime = g.dofs + g.dofs * (g.dofs + 1) / 2;
        std::int64_t P = 0;
        if (SOLVER_CONTROL.sparse == 1) {
            // Index NV is the entry one past the last equation. Before phase 0 has sized the
            // array, the profile counts as 0.
            P = v.DIAG_ADDR.empty() ? 0 : 3 * std::int64_t{v.DIAG_ADDR[static_cast<std::size_t>(NV)]};
        } else {
            for (const std::int32_t h : equations::EQUATION_NUMBERS.column_heights) P += h;
        }
        // Passing the present length keeps it when no start-up figure is available.
        g.length = gap_store_length(g.dofs, P, STORAGE_SIZES.start_free_words, g.length);
        // The sizes go to the trace (".VS0"), not into the report.
        trace(" ngpxi, mnq", g.length, M, g.dofs);
        // Both vectors must also hold a flexibility store longer than M. Sizing them again zeroes
        // them, so their earlier contents are lost.
        if (M < g.length) {
            make(v.DISP_DIR, g.length);
            make(v.DISP_LS, g.length);
        }
        break;
    }
    case 2:
        make(GAP_STORE.four_words, 4 * std::int64_t{std::max(STEP_STATE.gap_count, 1)});
        break;
    default:
        // Phase 3, the resizing for the iterative solver: that solver sizes
        // and grows its own vectors (iterative/pcg_bridge.cpp), so nothing
        // of the set-up's arrays changes here.
        break;
    }
}

void LAYOUT_WORK_BLOCK(std::int32_t p1, std::int32_t p2) {
    // P1 = 2 and P2 = 3 give 21 + 26 + 6 = 53 words; negative arguments count as 0.
    make(GAP_STORE.work_block, 21 + 13 * std::int64_t{std::max(p1, 0)} + 2 * std::int64_t{std::max(p2, 0)});
}

void NODE_PAIR_LIST(std::int32_t node_count, std::int32_t phase) {
    auto& np = NODE_PAIRS;
    if (SOLVER_CONTROL.iterative == 0) {
        // Without the iterative solver a single run is assumed, so NODE_RUNS still gets two words.
        np.count = 1;
        if (phase == 1) np.pairs.clear();
        return;
    }
    if (phase != 1) return;  // phase 2 keeps the list as it is
    np.pairs.clear();
    const auto& nodes = modeldb::NODE_ARRAYS;
    std::int32_t n = 1;
    // Each pass takes one run and the gap after it. With nodes 1, 2, 3 and 6 defined out of 8, the
    // pairs are (3, 2) and (6, 2). Undefined nodes before the first run are skipped and not
    // recorded.
    while (n <= node_count) {
        while (n <= node_count && !nodes.defined(n)) ++n;
        if (n > node_count) break;
        while (n + 1 <= node_count && nodes.defined(n + 1)) ++n;
        const std::int32_t last = n;
        ++n;
        std::int32_t undefined = 0;
        while (n <= node_count && !nodes.defined(n)) {
            ++undefined;
            ++n;
        }
        np.pairs.push_back(last);
        np.pairs.push_back(undefined);
    }
    np.count = static_cast<std::int32_t>(np.pairs.size() / 2);
}

void INIT_ELEM_TABLES(std::int32_t& flag_out) {
    auto& t = ELEM_PROP_TABLES;
    static constexpr std::int16_t codes20[20] = {2, 29, 11, 80, 83, 5, 8, 17, 14, 32, 35, 20, 26, 23, 68, 38, 59, 62, -127, -128};
    // Ids 21 to 26 keep code 0; the loop below gives ids 27 to 40 the codes 474 to 513 in steps of
    // 3.
    t.codes.fill(0);
    std::copy(std::begin(codes20), std::end(codes20), t.codes.begin());
    for (int k = 0; k < 14; ++k) t.codes[static_cast<std::size_t>(26 + k)] = static_cast<std::int16_t>(474 + 3 * k);
    for (int k = 0; k < 21; ++k) t.point_codes[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(159 + 3 * k);
    // The 16 entries are a permutation of columns 0 to 15 and later ids take column id - 1, so no
    // two properties share a column.
    static constexpr std::int16_t slots16[16] = {5, 1, 13, 14, 15, 6, 7, 11, 12, 2, 3, 8, 9, 10, 0, 4};
    for (int id = 1; id <= 40; ++id)
        t.slots[static_cast<std::size_t>(id - 1)] = id <= 16 ? slots16[id - 1] : static_cast<std::int16_t>(id - 1);
    t.temp_flags.fill(0);
    t.point_flags.fill(0);

    const std::int32_t mat = modeldb::FILE_TABLE.mat;
    const std::int32_t n = std::max(MATERIAL_TABLES.n, 0);
    t.factors.assign(40 * static_cast<std::size_t>(n), 1.0);
    t.MATSET_CURVE_FLAGS.assign(static_cast<std::size_t>(n), 0);
    for (auto& values : t.curve_values) values.assign(static_cast<std::size_t>(n), 0.0f);
    const std::int32_t fields = modeldb::DB_FIELD_COUNT(mat);
    // A field number beyond the table's field count reads as 0, so a shorter table simply has no
    // curve there.
    const auto field = [&](std::int32_t m, std::int32_t f) { return f >= 1 && f <= fields ? modeldb::DB_GET_INT(mat, m, f) : 0; };
    flag_out = 0;
    for (std::int32_t m = 1; m <= n; ++m) {
        // A set whose first field is not positive keeps curve flag 0 and zero curve values.
        if (modeldb::DB_GET_INT(mat, m, 1) <= 0) continue;
        std::int32_t flag = 0;
        bool first_three = false;
        for (int k = 0; k < 15; ++k) {
            const std::int32_t code = t.codes[static_cast<std::size_t>(k)];
            if (field(m, code + 1) == 0) continue;
            // Set once any material set has a curve for the property; it does not tell which one.
            t.temp_flags[static_cast<std::size_t>(k)] = 1;
            // The flag combines three groups, each counted once: 1 for the first three codes, 10
            // for the next two, 2 for the other ten. Curves at k = 0, 3, 5 and 6 give 1, 11, 13
            // and still 13. The tests rely on this order: flag < 10 works because only the 1 can
            // have been added before.
            if (k < 3) {
                if (!first_three) flag += 1;
                first_three = true;
            } else if (k < 5) {
                if (flag < 10) flag += 10;
            } else if (flag % 10 < 2) {
                flag += 2;
            }
        }
        t.MATSET_CURVE_FLAGS[static_cast<std::size_t>(m - 1)] = flag;
        // Values are copied only for sets with a curve; for the others they stay 0.
        if (flag != 0) {
            flag_out = 1;
            static constexpr std::int32_t value_fields[9] = {5, 8, 17, 14, 20, 26, 23, 32, 35};
            for (int k = 0; k < 9; ++k)
                t.curve_values[static_cast<std::size_t>(k)][static_cast<std::size_t>(m - 1)] =
                    modeldb::DB_GET_REAL(mat, m, value_fields[k]);
        }
        for (int k = 0; k < 21; ++k)
            if (field(m, t.point_codes[static_cast<std::size_t>(k)] + 1) != 0) t.point_flags[static_cast<std::size_t>(k)] = 1;
    }
}

// The output is left untouched for a set number out of range or a flag of 0, so the caller must
// set it beforehand.
void GET_MATSET_CURVE_FLAG(std::int32_t& out, std::int32_t material_set) {
    const auto& flags = ELEM_PROP_TABLES.MATSET_CURVE_FLAGS;
    if (material_set < 1 || static_cast<std::size_t>(material_set) > flags.size()) return;
    const std::int32_t flag = flags[static_cast<std::size_t>(material_set) - 1];
    if (flag != 0) out = flag;
}

} // namespace solver::driver
