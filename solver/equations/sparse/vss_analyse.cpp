// Symbolic analysis: rows grouped into compressed nodes, the graph of the
// nodes, its order, and the structure of the factor of the compressed
// matrix with shared subscripts; then the sizes of the factor expanded back
// to equations.
#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "common/run_hooks.h"
#include "common/run_stop.h"
#include "solver/equations/sparse/vss_analysis.h"
#include "solver/equations/sparse/vss_factor_internal.h"
#include "solver/equations/sparse/vss_ordering.h"
#include "solver/equations/sparse/vss_texts.h"

namespace vss {
namespace {

using Index = std::size_t;

inline Index ix(std::int64_t i) { return static_cast<Index>(i); }

// Default grouping: a node is a row r and the following rows that row r's
// leading column entries name in turn (r+1, r+2, ...), at most `limit` of
// them. Returns the 1-based first equation of each node, closed by n + 1.
std::vector<int> VSS_GROUP_ROWS(const VssArgs& a, const std::vector<std::int64_t>& row_ptr, int limit) {
    std::vector<int> start;
    int r = 0;  // 0-based row
    while (r < a.n) {
        start.push_back(r + 1);
        int added = 0;
        const auto b = row_ptr[ix(r)];
        const auto e = row_ptr[ix(r) + 1];
        for (auto p = b; p < e && added < limit; ++p) {
            // Column numbers are 1-based: row r+1+added (0-based) is column r+2+added.
            if (a.columns[ix(p)] != r + 2 + added) break;
            ++added;
        }
        r += added + 1;
    }
    start.push_back(a.n + 1);
    return start;
}

// Exact grouping: rows join the node of row r while their full adjacency
// (lower neighbours, the row, upper neighbours) equals the beginning of row
// r's list, compared over their own length.
std::vector<int> VSS_GROUP_ROWS_EXACT(const VssArgs& a, const std::vector<std::int64_t>& row_ptr) {
    const auto n = ix(a.n);
    std::vector<std::int64_t> lower_count(n + 1, 0);
    for (Index p = 0; p < ix(row_ptr[n]); ++p) ++lower_count[ix(a.columns[p] - 1)];
    std::vector<std::int64_t> fptr(n + 1, 0);
    for (Index i = 0; i < n; ++i)
        fptr[i + 1] = fptr[i] + lower_count[i] + 1 + (row_ptr[i + 1] - row_ptr[i]);
    std::vector<int> full(ix(fptr[n]));
    std::vector<std::int64_t> fill(fptr.begin(), fptr.end() - 1);
    for (Index i = 0; i < n; ++i) {
        // Lower neighbours of later rows arrive in increasing order.
        for (auto p = row_ptr[i]; p < row_ptr[i + 1]; ++p) {
            const auto c = ix(a.columns[ix(p)] - 1);
            full[ix(fill[c]++)] = static_cast<int>(i) + 1;
        }
        full[ix(fill[i]++)] = static_cast<int>(i) + 1;
        for (auto p = row_ptr[i]; p < row_ptr[i + 1]; ++p) full[ix(fill[i]++)] = a.columns[ix(p)];
    }
    std::vector<int> start;
    Index r = 0;
    while (r < n) {
        start.push_back(static_cast<int>(r) + 1);
        Index next = r + 1;
        while (next < n) {
            const auto len = fptr[next + 1] - fptr[next];
            if (len > fptr[r + 1] - fptr[r]) break;
            if (!std::equal(full.begin() + fptr[next], full.begin() + fptr[next + 1], full.begin() + fptr[r]))
                break;
            ++next;
        }
        r = next;
    }
    start.push_back(a.n + 1);
    return start;
}

// The compressed graph: for each node the ascending list of the higher
// nodes coupled to any of its rows, each once.
UpperGraph VSS_NODE_GRAPH(const VssArgs& a, const std::vector<std::int64_t>& row_ptr,
                      const std::vector<int>& node_start) {
    UpperGraph g;
    g.nodes = static_cast<int>(node_start.size()) - 1;
    std::vector<int> eq_node(ix(a.n));
    for (int j = 1; j <= g.nodes; ++j)
        for (int e = node_start[ix(j - 1)]; e < node_start[ix(j)]; ++e) eq_node[ix(e - 1)] = j;
    std::vector<int> mark(ix(g.nodes) + 1, 0);
    g.ptr.assign(ix(g.nodes) + 1, 0);
    // Each pair of coupled nodes comes from one entry of the matrix at
    // least: room for all of them at once (what is not reached stays
    // untouched).
    g.list.reserve(ix(row_ptr[ix(a.n)]));
    for (int j = 1; j <= g.nodes; ++j) {
        const auto first = g.list.size();
        for (int e = node_start[ix(j - 1)]; e < node_start[ix(j)]; ++e) {
            const auto end = row_ptr[ix(e)];
            for (auto p = row_ptr[ix(e - 1)]; p < end;) {
                const int k = eq_node[ix(a.columns[ix(p)] - 1)];
                if (k > j && mark[ix(k)] != j) {
                    mark[ix(k)] = j;
                    g.list.push_back(k);
                }
                // The columns are ascending and a node's equations
                // consecutive: the row's next columns in node k add nothing.
                const int after_k = node_start[ix(k)];
                for (++p; p < end && a.columns[ix(p)] < after_k; ++p) {
                }
            }
        }
        std::sort(g.list.begin() + static_cast<std::ptrdiff_t>(first), g.list.end());
        g.ptr[ix(j)] = static_cast<std::int64_t>(g.list.size());
    }
    return g;
}

struct ExpandedSizes {
    std::int64_t entries = 0;     // off-diagonal entries of the expanded factor
    std::int64_t subscripts = 0;  // expanded row subscripts
    std::int64_t buffer = 0;      // expanded-index buffer, 4-byte words
};

// Sizes of the factor expanded back to equations, with s(J) the equations
// of new node J and t(J) the sum of s over column J's subscripts.
ExpandedSizes VSS_FACTOR_COUNT(const VssState& st, const std::vector<int>& node_start, std::int64_t used) {
    const int nodes = st.nodes;
    std::vector<std::int64_t> s(ix(nodes) + 1, 0);
    for (int j = 1; j <= nodes; ++j) {
        const int old = st.node_perm[ix(j - 1)];
        s[ix(j)] = node_start[ix(old)] - node_start[ix(old - 1)];
    }
    // The columns' subscripts are slices of the stored ones, many of them
    // shared: with the sums of s over the stored subscripts up to each
    // position, a column's t is the difference of two of them.
    ScratchVector<std::int64_t> before(ix(used) + 1, 0);
    for (std::int64_t p = 0; p < used; ++p) before[ix(p) + 1] = before[ix(p)] + s[ix(st.subscripts[ix(p)])];
    ExpandedSizes out;
    for (int j = 1; j <= nodes; ++j) {
        const auto count = st.factor_ptr[ix(j)] - st.factor_ptr[ix(j - 1)];
        const auto first = st.subscript_ptr[ix(j - 1)];
        const std::int64_t t = count > 0 ? before[ix(first - 1 + count)] - before[ix(first - 1)] : 0;
        out.entries += s[ix(j)] * (s[ix(j)] - 1) / 2 + s[ix(j)] * t;
        out.subscripts += s[ix(j)] - 1 + t;
    }
    out.buffer = 6 * static_cast<std::int64_t>(nodes) + 100 + before[ix(used)];
    return out;
}

// The handle entries an analysis sets (after the reset of entries 0-99).
constexpr std::array<int, 9> ANALYSIS_ENTRIES = {H_MAXSUB,       H_SUBS_USED,    H_FACTOR_ENTRIES,
                                                 H_EXPANDED_SUBS, H_EXPAND_BUFFER, H_N_ANALYSIS,
                                                 H_N_ALL,        H_NODES,        H_STATS_UNIT};

// The products of a finished analysis held apart from the state that made
// them, with the key they were made for.
struct KeptAnalysis {
    KeptAnalysis() { (void)common::kept_block_bytes(); }  // the block pool outlives this
    std::mutex mutex;
    std::optional<AnalysisKey> key;
    int nodes = 0;
    Tracked<int> node_start, node_perm, subscripts;
    Tracked<std::int64_t> factor_ptr, subscript_ptr;
    std::int64_t mmd_subscripts = 0, measured_mmd = -1, measured_nd = -1;
    std::array<std::int64_t, ANALYSIS_ENTRIES.size()> entries{};
    KeptExpansion expansion;  // empty when the analysis was not expanded

    void drop() {
        key.reset();
        expansion.release();
        for (Tracked<int>* t : {&node_start, &node_perm, &subscripts}) t->release();
        for (Tracked<std::int64_t>* t : {&factor_ptr, &subscript_ptr}) t->release();
    }
};

// The analysis of the last state that went, kept for the next analysis of a
// matrix of the same structure with the same settings, as a nonlinear run
// makes at every re-formation: it takes it back instead of grouping,
// ordering and analysing again, since it is exactly what it would compute.
KeptAnalysis& retired() {
    static KeptAnalysis r;
    return r;
}

template <class T>
void move_detached(Tracked<T>& to, Tracked<T>& from) {
    from.detach();
    to = std::move(from);
}

template <class T>
void move_attached(Tracked<T>& to, Tracked<T>& from, VssHandle& h) {
    to = std::move(from);
    to.attach(h);
}

// One step of each of the two hashes: FNV-1a over 32-bit words, and the
// splitmix64 finaliser over the running sum.
struct HashPair {
    std::uint64_t h1 = 0xcbf29ce484222325ULL;
    std::uint64_t h2 = 0x9e3779b97f4a7c15ULL;
    void mix(std::uint32_t v) {
        h1 = (h1 ^ v) * 0x100000001b3ULL;
        std::uint64_t z = h2 + v + 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        h2 = z ^ (z >> 31);
    }
};

// Two independent 64-bit hashes of the row lengths and columns. The words
// go in turn to four lanes, whose chains of multiplications the processor
// then runs side by side; the lanes are folded into one hash of each kind
// at the end.
std::pair<std::uint64_t, std::uint64_t> structure_hashes(const VssArgs& a) {
    std::array<HashPair, 4> lane;
    std::size_t next = 0;  // lane of the next word
    const auto feed = [&](const int* words, std::size_t count) {
        std::size_t i = 0;
        for (; i < count && next != 0; ++i, next = (next + 1) % 4) lane[next].mix(static_cast<std::uint32_t>(words[i]));
        for (; i + 4 <= count; i += 4) {
            lane[0].mix(static_cast<std::uint32_t>(words[i]));
            lane[1].mix(static_cast<std::uint32_t>(words[i + 1]));
            lane[2].mix(static_cast<std::uint32_t>(words[i + 2]));
            lane[3].mix(static_cast<std::uint32_t>(words[i + 3]));
        }
        for (; i < count; ++i, next = (next + 1) % 4) lane[next].mix(static_cast<std::uint32_t>(words[i]));
    };
    feed(a.row_lengths.data(), ix(a.n));
    feed(a.columns.data(), ix(a.nnz));
    // The first hash folds the lanes' first hashes, the second their second.
    HashPair first, second;
    for (const HashPair& l : lane) {
        first.mix(static_cast<std::uint32_t>(l.h1));
        first.mix(static_cast<std::uint32_t>(l.h1 >> 32));
        second.mix(static_cast<std::uint32_t>(l.h2));
        second.mix(static_cast<std::uint32_t>(l.h2 >> 32));
    }
    return {first.h1, second.h2};
}

// Takes back the kept analysis r when its key is `key` (true), or drops it.
bool take_kept(KeptAnalysis& r, VssHandle& h, VssState& st, const AnalysisKey& key) {
    std::lock_guard lock(r.mutex);
    if (r.key != key) {
        r.drop();
        return false;
    }
    st.nodes = r.nodes;
    move_attached(st.node_start, r.node_start, h);
    move_attached(st.node_perm, r.node_perm, h);
    move_attached(st.subscripts, r.subscripts, h);
    move_attached(st.factor_ptr, r.factor_ptr, h);
    move_attached(st.subscript_ptr, r.subscript_ptr, h);
    st.mmd_subscripts = r.mmd_subscripts;
    st.measured_mmd = r.measured_mmd;
    st.measured_nd = r.measured_nd;
    st.analysis_entries = r.entries;
    for (std::size_t i = 0; i < ANALYSIS_ENTRIES.size(); ++i) h[ANALYSIS_ENTRIES[i]] = r.entries[i];
    st.kept_expansion = std::move(r.expansion);
    r.key.reset();
    return true;
}

// Moves the finished analysis of st into r (what r held goes); st keeps
// no key, so that it hands nothing on when it goes.
void keep_analysis(KeptAnalysis& r, VssState& st) {
    std::lock_guard lock(r.mutex);
    r.drop();
    r.key = st.analysis_key;
    r.nodes = st.nodes;
    move_detached(r.node_start, st.node_start);
    move_detached(r.node_perm, st.node_perm);
    move_detached(r.subscripts, st.subscripts);
    move_detached(r.factor_ptr, st.factor_ptr);
    move_detached(r.subscript_ptr, st.subscript_ptr);
    r.mmd_subscripts = st.mmd_subscripts;
    r.measured_mmd = st.measured_mmd;
    r.measured_nd = st.measured_nd;
    r.entries = st.analysis_entries;
    if (st.expansion_current) {
        move_detached(r.expansion.expanded, st.expanded);
        move_detached(r.expansion.col_ptr, st.col_ptr);
        move_detached(r.expansion.col_count, st.col_count);
        r.expansion.workspace = std::move(st.workspace);
        st.expansion_current = false;
    } else {
        r.expansion = std::move(st.kept_expansion);
    }
    st.analysis_key.reset();
}

// The settings of an analysis, read from the environment, and the key of
// the structure of `a` under them.
struct AnalysisSettings {
    int loop_limit = 2;      // LOOP_LEVEL: rows a node may add to its first
    bool exact = false;      // LUMP=NDQ: nodes of rows with equal adjacency
    std::string reorder;     // REORDER
    int nd_threads = 1;      // threads of the nested-dissection ordering
};

AnalysisSettings analysis_settings() {
    AnalysisSettings s;
    if (const auto v = env_value("LOOP_LEVEL"); v && !v->empty() && (*v)[0] >= '1' && (*v)[0] <= '6')
        s.loop_limit = (*v)[0] - '1';
    const std::string lump = env_value("LUMP").value_or("");
    s.exact = lump.rfind("NDQ", 0) == 0 || lump.rfind("ndq", 0) == 0;
    s.reorder = reorder_setting();
    s.nd_threads = nested_dissection_threads();
    return s;
}

AnalysisKey analysis_key_of(const VssArgs& a, const AnalysisSettings& s) {
    AnalysisKey key;
    key.n = a.n;
    key.nnz = a.nnz;
    std::tie(key.hash1, key.hash2) = structure_hashes(a);
    key.loop_limit = s.loop_limit;
    key.exact_groups = s.exact;
    key.nd_only = nested_dissection_only(s.reorder);
    key.nd_threads = s.nd_threads;
    key.capacity = subscript_capacity_override().value_or(-1);
    return key;
}

// The analysis proper, from the structure of `a` alone (row lengths and
// columns; row_ptr: the start of each row): the nodes, their graph and
// order, the symbolic factorisation in that order and the sizes of the
// factor, into st and the handle entries. With `report`, the reordering
// time goes to the statistics when they are asked for.
void analyse_structure(VssHandle& h, VssState& st, const VssArgs& a, const std::vector<std::int64_t>& row_ptr,
                       const AnalysisSettings& settings, OrderThreads order_threads, bool report) {
    const std::vector<int> node_start = settings.exact ? VSS_GROUP_ROWS_EXACT(a, row_ptr)
                                                       : VSS_GROUP_ROWS(a, row_ptr, settings.loop_limit);
    UpperGraph g = VSS_NODE_GRAPH(a, row_ptr, node_start);
    const int nodes = g.nodes;
    st.nodes = nodes;
    st.node_start.allocate(h, node_start.size(), false);
    std::copy(node_start.begin(), node_start.end(), st.node_start.data());
    const std::int64_t edges = g.edges();

    const float t0 = SOLVER_CPU_TIME();
    const std::int64_t mmd_subscripts = VSS_ORDER(h, st, g, order_threads, settings.nd_threads);
    st.mmd_subscripts = mmd_subscripts;
    if (report && nested_dissection_only(settings.reorder)) reorder_method_line(settings.reorder);

    // Subscript capacity: twice the minimum-degree count, or from the edges
    // when only nested dissection ran. The symbolic factorisation below
    // grows it when the chosen order needs more.
    std::int64_t maxsub = mmd_subscripts > 0 ? 2 * mmd_subscripts
                                              : std::min<std::int64_t>(10 * edges, 2'000'000);
    maxsub = std::max<std::int64_t>(subscript_capacity_override().value_or(maxsub), 1);
    if (report && h[H_PRINT_MEMORY] == 1)
        statistics_line(texts::CPU_REORDERING, SOLVER_CPU_TIME() - t0, 4, true);

    // Symbolic factorisation of the renumbered graph in its natural order.
    FullGraph full;
    VSS_FULL_GRAPH(g, full);
    const auto n1 = ix(nodes) + 1;
    std::vector<int> identity(ix(nodes));
    for (int i = 0; i < nodes; ++i) identity[ix(i)] = i + 1;
    std::vector<int> invp(n1), rchlnk(n1), mrglnk(n1), marker(n1);
    st.factor_ptr.allocate(h, n1, false);
    st.subscript_ptr.allocate(h, n1, false);
    std::int64_t maxlnz = 0;
    std::int64_t used = 0;
    for (;;) {
        st.subscripts.allocate(h, ix(maxsub), false);
        used = maxsub;
        const int flag = VSS_SYMBOLIC_SIZE(
            nodes, OneBased<const int>(full.xadj.data(), full.xadj.size()),
            OneBased<const int>(full.adjncy.data(), full.adjncy.size()),
            OneBased<const int>(identity.data(), identity.size()), OneBased<int>(invp.data(), n1),
            OneBased<std::int64_t>(st.factor_ptr.data(), n1), maxlnz,
            OneBased<std::int64_t>(st.subscript_ptr.data(), n1),
            OneBased<int>(st.subscripts.data(), st.subscripts.size()), used,
            OneBased<int>(rchlnk.data(), n1), OneBased<int>(mrglnk.data(), n1),
            OneBased<int>(marker.data(), n1));
        if (flag == 0) break;
        maxsub *= 2;
    }
    h[H_MAXSUB] = maxsub;
    h[H_SUBS_USED] = used;

    const ExpandedSizes sizes = VSS_FACTOR_COUNT(st, node_start, used);
    h[H_FACTOR_ENTRIES] = sizes.entries;
    h[H_EXPANDED_SUBS] = sizes.subscripts;
    h[H_EXPAND_BUFFER] = sizes.buffer;
    h[H_N_ANALYSIS] = a.n;
    h[H_N_ALL] = a.n;
    h[H_NODES] = nodes;
    h[H_STATS_UNIT] = 6;
    for (std::size_t i = 0; i < ANALYSIS_ENTRIES.size(); ++i) st.analysis_entries[i] = h[ANALYSIS_ENTRIES[i]];
}

// An analysis made ahead on a thread of its own, from a row structure known
// before the matrix is assembled: the structure, the thread while it runs,
// and the products once it has finished (kept when it did).
struct EarlyAnalysis {
    std::mutex mutex;  // the start, the end and the taking of the analysis
    std::vector<int> row_lengths;
    ScratchVector<int> columns;
    KeptAnalysis products;
    std::jthread thread;  // joins before the members above go

    // Waits for the thread (the caller holds the mutex).
    void finish() {
        if (thread.joinable()) thread.join();
    }
    void drop() {
        finish();
        products.drop();
        std::vector<int>().swap(row_lengths);
        ScratchVector<int>().swap(columns);
    }
};

EarlyAnalysis& early() {
    static EarlyAnalysis e;
    return e;
}

// Threads that have the factor's pages supplied while the element passes
// run.
constexpr int PAGE_SUPPLY_THREADS = 2;

} // namespace

void reserve_factor_pages(const VssState& st, std::int64_t compressed_entries) {
    if (st.nodes < 1 || compressed_entries < 0 || forced_storage_mode() == 2) return;
    // With s equations to a node, an entry between two nodes expands to s * s
    // words and a node to s (s + 1) / 2 words on and below the diagonal; the
    // matrix entries grouped by column come first, a word each.
    const double s = static_cast<double>(st.n) / st.nodes;
    const double words = s * s * static_cast<double>(compressed_entries) + st.n * (s + 1) / 2 + st.nnz + 2;
    const auto bytes = static_cast<std::size_t>(words * sizeof(double));
    // Only for a factor that is to stay in memory, and one worth the
    // threads. The range is longer than the estimate (its pages cost nothing
    // until supplied) so that both arrays fit when the nodes differ in size.
    if (bytes < (std::size_t{16} << 20) || bytes > free_memory_bytes()) return;
    // Until the analysis sets the limit, the supply stops short of the
    // estimate: nested dissection, when it wins, gives a tenth or more fewer
    // entries on three-dimensional meshes, and pages supplied beyond the
    // arrays are memory taken for nothing.
    try {
        common::start_page_reserve(bytes + bytes / 2 + 2 * common::HUGE_PAGE_BYTES, bytes / 20 * 17,
                                   PAGE_SUPPLY_THREADS);
    } catch (const std::exception&) {
        // Without a reserve the factorisation's pages come at their first touch.
    }
}

namespace {

// The body of the early analysis: the structure from make_structure, then
// the analysis of a matrix of that structure under `settings` (read when it
// was started), kept in e.products. Any
// failure leaves nothing kept: the analysis of the assembled matrix then
// runs as usual, and meets the failure itself.
void run_early_analysis(EarlyAnalysis& e, const StructureMaker& make_structure, const AnalysisSettings& settings) {
    try {
        if (!make_structure(e.row_lengths, e.columns)) return;
        VssHandle h;
        VssArgs a;
        a.n = static_cast<int>(e.row_lengths.size());
        a.nnz = static_cast<int>(e.columns.size());
        a.row_lengths = e.row_lengths;
        a.columns = e.columns;
        a.handle = &h;
        std::vector<std::int64_t> row_ptr(ix(a.n) + 1, 0);
        for (Index i = 0; i < ix(a.n); ++i) row_ptr[i + 1] = row_ptr[i] + a.row_lengths[i];
        if (a.n < 1 || row_ptr.back() != a.nnz) return;
        VssState& st = state_of(h);
        st.n = a.n;
        st.nnz = a.nnz;
        analyse_structure(h, st, a, row_ptr, settings, OrderThreads::own, false);
        // The matrix entries grouped by column, a word each; the value arrays
        // hold the factor's entries and a word per equation (and the room of
        // the last supernode, whose pages come at first touch); a huge page
        // for each boundary between them.
        common::limit_page_reserve(static_cast<std::size_t>(a.nnz + h[H_FACTOR_ENTRIES] + a.n + 2) * sizeof(double) +
                                   3 * common::HUGE_PAGE_BYTES);
        st.analysis_key = analysis_key_of(a, settings);
        keep_analysis(e.products, st);
    } catch (...) {
        e.products.drop();
    }
}

// Takes the early analysis when it was made for the structure of `a` with
// the settings of `key` (true); otherwise drops it. Waits for it first when
// it is still running.
bool take_early(VssHandle& h, VssState& st, const VssArgs& a, const AnalysisKey& key) {
    EarlyAnalysis& e = early();
    std::lock_guard lock(e.mutex);
    if (!e.thread.joinable() && !e.products.key) return false;
    e.finish();
    const bool same = std::equal(e.row_lengths.begin(), e.row_lengths.end(), a.row_lengths.begin(),
                                 a.row_lengths.begin() + a.n) &&
                      std::equal(e.columns.begin(), e.columns.end(), a.columns.begin(), a.columns.begin() + a.nnz);
    const bool taken = same && take_kept(e.products, h, st, key);
    e.drop();
    if (!taken) common::drop_page_reserve();
    return taken;
}

} // namespace

VssState::~VssState() {
    if (analysis_key) keep_analysis(retired(), *this);
}

void start_structure_analysis(StructureMaker make_structure) {
    EarlyAnalysis& e = early();
    std::lock_guard lock(e.mutex);
    e.drop();
    common::drop_page_reserve();
    e.thread = std::jthread([&e, make = std::move(make_structure), settings = analysis_settings()] {
        run_early_analysis(e, make, settings);
    });
}

void drop_early_analysis() {
    EarlyAnalysis& e = early();
    std::lock_guard lock(e.mutex);
    e.drop();
    common::drop_page_reserve();
}

void release_retained_storage() {
    drop_early_analysis();
    {
        KeptAnalysis& r = retired();
        std::lock_guard lock(r.mutex);
        r.drop();
    }
    release_kept_column_entries();
    // The caller goes on at once: the system frees the pages beside it.
    common::release_kept_blocks_aside();
}

void VSS_ANALYSE(VssArgs& a) {
    VssHandle& h = *a.handle;
    // A factor still held is released first (its arrays would otherwise be
    // counted against the fresh byte counters).
    h.state.reset();
    for (int i = 0; i < 100; ++i) h[i] = 0;
    for (int i = 106; i < HANDLE_ENTRIES; ++i) h[i] = NOT_SET;
    VssState& st = state_of(h);
    st.n = a.n;
    st.nnz = a.nnz;

    const bool dump = env_value("I_DUMP").value_or("").rfind('1', 0) == 0;
    h[H_PRINT_MEMORY] = env_value("PRINT_MEMORY").value_or("").rfind('1', 0) == 0 ? 1 : 0;
    const AnalysisSettings settings = analysis_settings();
    if (dump) VSS_DUMP(a);
    (void)SOLVER_CPU_TIME();

    const auto n = ix(a.n);
    // Zero diagonal: the matrix is singular; stop the run.
    for (Index i = 0; i < n; ++i) {
        if (a.diagonal[i] == 0.0) {
            h[H_STATUS] = STATUS_ZERO_DIAGONAL;
            common::run_hooks().text_box(texts::SINGULAR, 2);
            throw common::RunStop(texts::SINGULAR);
        }
    }

    st.pivots.allocate(h, n, false);
    st.work.allocate(h, n, false);
    st.row_len_copy.allocate(h, n, false);
    std::copy_n(a.diagonal.begin(), n, st.pivots.data());
    std::copy_n(a.row_lengths.begin(), n, st.row_len_copy.data());
    std::vector<std::int64_t> row_ptr(n + 1, 0);
    for (Index i = 0; i < n; ++i) row_ptr[i + 1] = row_ptr[i] + a.row_lengths[i];
    st.row_ptr.allocate(h, n + 1, false);
    std::copy(row_ptr.begin(), row_ptr.end(), st.row_ptr.data());

    const AnalysisKey key = analysis_key_of(a, settings);
    st.analysed_ahead = take_early(h, st, a, key);
    if (st.analysed_ahead || take_kept(retired(), h, st, key)) {
        st.new_node_start.allocate(h, ix(st.nodes) + 1, true);
        if (key.nd_only) reorder_method_line(settings.reorder);
        if (h[H_PRINT_MEMORY] == 1) statistics_line(texts::CPU_REORDERING, 0.0f, 4, true);
        st.analysis_key = key;
        return;
    }

    analyse_structure(h, st, a, row_ptr, settings, OrderThreads::pool, true);
    st.new_node_start.allocate(h, ix(st.nodes) + 1, true);
    st.analysis_key = key;
}

} // namespace vss
