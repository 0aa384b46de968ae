// Minimum-degree ordering, symbolic factor size and renumbering on their own;
// the nested-dissection order on several threads and the random numbers its
// library draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <numeric>
#include <thread>

#include "solver/equations/sparse/vss_analysis.h"
#include "solver/equations/sparse/vss_ordering.h"
#include "tests/solver/equations/sparse/cholmod_oracle.h"

namespace vsstest {
namespace {

using common::OneBased;

// Checks the ordering routines of the sparse solver against hand-worked results, CHOLMOD's counts
// and one another. Test matrices and edge lists become a Graph, run_mmd orders it, and the
// resulting perm goes on to the symbolic factorisation or, through zero_based, to CHOLMOD. Node
// numbers and orders are 1-based, and perm maps new to old. CHOLMOD's counts include the diagonal
// while the solver's do not, hence the repeated "- a.n". The last tests cover state that outlives
// a call: the random stream of each thread and the signal handlers.
struct Graph {
    int n = 0;
    // Holds n + 1 entries: the neighbours of node v sit at positions xadj[v - 1] to xadj[v] - 1 of
    // adjncy, with xadj indexed from 0 here. The path 1-2-3 gives 1, 2, 4, 5.
    std::vector<int> xadj;    // 1-based positions
    // Each edge appears twice, once from either end, and one unused 0 follows the last neighbour.
    std::vector<int> adjncy;
};

// Enters every pair at both ends and sorts each node's list, so the order of the pairs has no
// effect on the result. Pairs are not checked for duplicates: an edge given twice, or once in each
// direction, would appear twice in both lists.
Graph graph_from_edges(int n, const std::vector<std::pair<int, int>>& edges) {
    // Slot 0 stays empty so that the 1-based node numbers index directly.
    std::vector<std::vector<int>> adj(static_cast<std::size_t>(n) + 1);
    for (auto [a, b] : edges) {
        adj[static_cast<std::size_t>(a)].push_back(b);
        adj[static_cast<std::size_t>(b)].push_back(a);
    }
    Graph g;
    g.n = n;
    g.xadj.push_back(1);
    for (int v = 1; v <= n; ++v) {
        auto& l = adj[static_cast<std::size_t>(v)];
        std::sort(l.begin(), l.end());
        g.adjncy.insert(g.adjncy.end(), l.begin(), l.end());
        // The next list starts one past what has been stored so far; a node without neighbours
        // repeats the previous position and so has an empty range.
        g.xadj.push_back(static_cast<int>(g.adjncy.size()) + 1);
    }
    // Keeps the array non-empty for a graph without edges. No range in xadj reaches this entry, as
    // the last position is already fixed.
    g.adjncy.push_back(0);
    return g;
}

// Turns each stored off-diagonal entry into one edge and shifts its 0-based indices to 1-based.
// graph_from_edges adds the opposite direction, so this relies on the matrix storing only one of
// the entries (i, j) and (j, i).
Graph graph_of(const SymMatrix& a) {
    std::vector<std::pair<int, int>> edges;
    for (int i = 0; i < a.n; ++i)
        for (auto p = a.row_ptr[static_cast<std::size_t>(i)]; p < a.row_ptr[static_cast<std::size_t>(i) + 1]; ++p)
            if (a.col[static_cast<std::size_t>(p)] != i) edges.emplace_back(i + 1, a.col[static_cast<std::size_t>(p)] + 1);
    return graph_from_edges(a.n, edges);
}

struct MmdRun {
    std::vector<int> perm, invp, sup_sizes, sup_rows;
    vss::MmdSummary summary;
};

// Takes the graph by value because VSS_MMD gets writable views of its arrays; the caller can go on
// using its own copy for the symbolic factorisation.
MmdRun run_mmd(Graph g, int maxint) {
    const auto n1 = static_cast<std::size_t>(g.n) + 1;
    // Work arrays have one entry more than there are nodes, and sup_start one more again, since
    // the size of a supernode is read from its own start and the next one.
    std::vector<int> invp(n1), perm(n1), sup_start(n1 + 1), dhead(n1), qsize(n1), llist(n1), marker(n1), rows(n1);
    MmdRun r;
    vss::VSS_MMD(g.n, maxint, 0, OneBased<int>(g.xadj.data(), g.xadj.size()),
                 OneBased<int>(g.adjncy.data(), g.adjncy.size()), r.summary, OneBased<int>(invp.data(), n1),
                 OneBased<int>(perm.data(), n1), OneBased<int>(sup_start.data(), n1 + 1),
                 OneBased<int>(dhead.data(), n1), OneBased<int>(qsize.data(), n1), OneBased<int>(llist.data(), n1),
                 OneBased<int>(marker.data(), n1), OneBased<int>(rows.data(), n1));
    // Only the first n entries belong to the order; the spare one would break comparisons with an
    // expected permutation.
    r.perm.assign(perm.begin(), perm.begin() + g.n);
    r.invp.assign(invp.begin(), invp.begin() + g.n);
    for (int s = 0; s < r.summary.supernodes; ++s) {
        r.sup_sizes.push_back(sup_start[static_cast<std::size_t>(s) + 1] - sup_start[static_cast<std::size_t>(s)]);
        r.sup_rows.push_back(rows[static_cast<std::size_t>(s)]);
    }
    return r;
}

// Off-diagonal factor entries under perm, or -1 when capacity is too small.
std::int64_t symbolic_size(const Graph& g, const std::vector<int>& perm, std::int64_t capacity,
                           std::int64_t* used = nullptr) {
    const auto n1 = static_cast<std::size_t>(g.n) + 1;
    // At least one element is allocated even for a capacity of 0, while maxsub below still passes
    // on the capacity as asked.
    std::vector<int> invp(n1), rchlnk(n1), mrglnk(n1), marker(n1), nzsub(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 1)));
    std::vector<std::int64_t> xlnz(n1 + 1), xnzsub(n1 + 1);
    // maxsub goes in as the room available in nzsub and comes back as the number of subscripts
    // used, which a caller can get through the used pointer.
    std::int64_t maxlnz = 0, maxsub = capacity;
    const int flag = vss::VSS_SYMBOLIC_SIZE(
        g.n, OneBased<const int>(g.xadj.data(), g.xadj.size()), OneBased<const int>(g.adjncy.data(), g.adjncy.size()),
        OneBased<const int>(perm.data(), perm.size()), OneBased<int>(invp.data(), n1),
        OneBased<std::int64_t>(xlnz.data(), xlnz.size()), maxlnz, OneBased<std::int64_t>(xnzsub.data(), xnzsub.size()),
        OneBased<int>(nzsub.data(), nzsub.size()), maxsub, OneBased<int>(rchlnk.data(), n1),
        OneBased<int>(mrglnk.data(), n1), OneBased<int>(marker.data(), n1));
    if (used) *used = maxsub;
    return flag == 0 ? maxlnz : -1;
}

// Shifts a copy for CHOLMOD, which counts from 0: {3, 1, 2} becomes {2, 0, 1}.
std::vector<int> zero_based(const std::vector<int>& perm) {
    std::vector<int> p(perm);
    for (int& v : p) --v;
    return p;
}

TEST(MinimumDegree, HandCasesFollowTheTieRules) {
    struct Case {
        const char* name;
        int n;
        std::vector<std::pair<int, int>> edges;
        std::vector<int> perm;       // new -> old
        std::vector<int> sup_sizes;
        // Off-diagonal entries of the factor, fill included. In the square, eliminating node 4
        // links 1 and 2, so the columns hold 2, 2, 1 and 0 entries: 5 in all, against 4 edges.
        std::int64_t nnz;
    };
    const std::vector<Case> cases = {
        // Within one degree the highest-numbered node goes first.
        {"path of three", 3, {{1, 2}, {2, 3}}, {3, 1, 2}, {1, 1, 1}, 2},
        // Isolated nodes: decreasing node order, one supernode each.
        {"isolated nodes", 5, {}, {5, 4, 3, 2, 1}, {1, 1, 1, 1, 1}, 0},
        // Nodes 1 and 2 have the same neighbours {3, 4}: merged.
        {"square", 4, {{1, 3}, {1, 4}, {2, 3}, {2, 4}}, {4, 3, 2, 1}, {1, 1, 2}, 5},
        // A star: the leaves (degree 1) go first, highest first.
        {"star", 5, {{1, 2}, {1, 3}, {1, 4}, {1, 5}}, {5, 4, 3, 2, 1}, {1, 1, 1, 1, 1}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MmdRun r = run_mmd(graph_from_edges(c.n, c.edges), c.n + 10);
        EXPECT_EQ(r.perm, c.perm);
        EXPECT_EQ(r.sup_sizes, c.sup_sizes);
        EXPECT_EQ(r.summary.nnz_count, c.nnz);
        // invp has to undo perm: for the path, perm {3, 1, 2} goes with invp {2, 3, 1}.
        for (int i = 1; i <= c.n; ++i) EXPECT_EQ(r.invp[static_cast<std::size_t>(r.perm[static_cast<std::size_t>(i - 1)] - 1)], i);
    }
}

// Compares three counts of the same factor: the one the ordering keeps as it eliminates, the one
// from the symbolic factorisation, and CHOLMOD's.
TEST(MinimumDegree, SummaryMatchesSymbolicFactorAndCholmod) {
    const std::vector<std::pair<const char*, SymMatrix>> matrices = {
        {"2-D 12 x 9", laplacian_2d(12, 9)},
        {"3-D 5 x 4 x 6", laplacian_3d(5, 4, 6)},
        {"elasticity 3 x 2 x 2", elasticity_3d(3, 2, 2)},
    };
    for (const auto& [name, a] : matrices) {
        SCOPED_TRACE(name);
        const Graph g = graph_of(a);
        const MmdRun r = run_mmd(g, a.n + 10);
        std::vector<int> sorted(r.perm);
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> all(static_cast<std::size_t>(a.n));
        std::iota(all.begin(), all.end(), 1);
        // Stops here if a node is missing or repeated, because the calls below use perm as a
        // permutation and their counts would mean nothing.
        ASSERT_EQ(sorted, all);
        const std::int64_t exact = cholmod_factor_entries(a, zero_based(r.perm)) - a.n;
        EXPECT_EQ(r.summary.nnz_count, exact);
        EXPECT_EQ(symbolic_size(g, r.perm, 1 << 22), exact);
        // Every node belongs to exactly one supernode, so the sizes must add up to n.
        EXPECT_EQ(std::accumulate(r.sup_sizes.begin(), r.sup_sizes.end(), 0), a.n);
    }
}

TEST(MinimumDegree, MarkerResetsDoNotChangeTheOrder) {
    // With maxint = N + 10 the tags wrap many times on this graph.
    const Graph g = graph_of(laplacian_2d(20, 17));
    const MmdRun wrapped = run_mmd(g, g.n + 10);
    // The same graph with a far higher tag limit serves as the reference; a reset that lost or
    // kept a mark wrongly would show up as a different order or count.
    const MmdRun wide = run_mmd(g, 1 << 30);
    EXPECT_EQ(wrapped.perm, wide.perm);
    EXPECT_EQ(wrapped.summary.nnz_count, wide.summary.nnz_count);
    EXPECT_EQ(wrapped.summary.subscript_count, wide.summary.subscript_count);
}

// Both methods are heuristics and break ties differently, so the counts are only held within a
// quarter of each other. The lower bound matters too: it fails a count that leaves entries out.
// Multiplying before dividing keeps the integer bounds from being rounded down early.
TEST(MinimumDegree, FillIsCloseToApproximateMinimumDegree) {
    for (const SymMatrix& a : {laplacian_2d(40, 40), laplacian_3d(10, 10, 10), elasticity_3d(5, 5, 5)}) {
        const MmdRun r = run_mmd(graph_of(a), a.n + 10);
        const std::int64_t amd = cholmod_amd_entries(a) - a.n;
        EXPECT_LE(r.summary.nnz_count, amd * 5 / 4) << "n = " << a.n;
        EXPECT_GE(r.summary.nnz_count, amd * 3 / 4) << "n = " << a.n;
    }
}

TEST(SymbolicSize, ReportsTooSmallCapacityAndSharesSubscripts) {
    const Graph g = graph_of(laplacian_2d(15, 15));
    const MmdRun r = run_mmd(g, g.n + 10);
    std::int64_t used = 0;
    // A first call with ample room finds out how many subscripts are needed; the calls below then
    // test exactly that capacity and one less.
    const std::int64_t size = symbolic_size(g, r.perm, 1 << 20, &used);
    ASSERT_GT(size, 0);
    EXPECT_LT(used, size);  // shared subscripts: fewer than the factor's entries
    // The exact number must be enough, so the capacity check may not ask for a spare entry.
    EXPECT_EQ(symbolic_size(g, r.perm, used), size);
    EXPECT_EQ(symbolic_size(g, r.perm, used - 1), -1);
    EXPECT_EQ(symbolic_size(g, r.perm, 3), -1);
}

// The whole result of the symbolic factorisation under perm.
struct SymbolicRun {
    std::vector<std::int64_t> xlnz, xnzsub;
    std::vector<int> subscripts;  // the used ones
    std::int64_t entries = 0;
};

SymbolicRun symbolic_run(const Graph& g, const std::vector<int>& perm) {
    const auto n1 = static_cast<std::size_t>(g.n) + 1;
    // The subscript array is sized from the graph, not from a known need; if it were too small,
    // the flag checked after the call would be nonzero.
    std::vector<int> invp(n1), rchlnk(n1), mrglnk(n1), marker(n1), nzsub(g.adjncy.size() * 4);
    SymbolicRun r;
    r.xlnz.resize(n1);
    r.xnzsub.resize(n1);
    std::int64_t used = static_cast<std::int64_t>(nzsub.size());
    const int flag = vss::VSS_SYMBOLIC_SIZE(
        g.n, OneBased<const int>(g.xadj.data(), g.xadj.size()), OneBased<const int>(g.adjncy.data(), g.adjncy.size()),
        OneBased<const int>(perm.data(), perm.size()), OneBased<int>(invp.data(), n1),
        OneBased<std::int64_t>(r.xlnz.data(), n1), r.entries, OneBased<std::int64_t>(r.xnzsub.data(), n1),
        OneBased<int>(nzsub.data(), nzsub.size()), used, OneBased<int>(rchlnk.data(), n1),
        OneBased<int>(mrglnk.data(), n1), OneBased<int>(marker.data(), n1));
    EXPECT_EQ(flag, 0);
    // Cuts off the unused part, so that comparing two runs compares only what the factorisation
    // reported as used.
    r.subscripts.assign(nzsub.begin(), nzsub.begin() + used);
    return r;
}

// The symbolic factorisation under an order (the orderings' measurement) is
// word for word the one of the graph renumbered in that order and taken in
// its own order (the factor's structure; every node's neighbours listed in
// another order).
TEST(SymbolicSize, UnderAnOrderEqualsTheRenumberedGraphInItsOwnOrder) {
    const std::vector<std::pair<const char*, SymMatrix>> matrices = {
        {"2-D 14 x 11", laplacian_2d(14, 11)},
        {"3-D 6 x 5 x 7", laplacian_3d(6, 5, 7)},
        {"elasticity 3 x 3 x 2", elasticity_3d(3, 3, 2)},
    };
    for (const auto& [name, a] : matrices) {
        const Graph g = graph_of(a);
        std::vector<int> reversed(static_cast<std::size_t>(g.n)), scattered(reversed.size());
        for (int k = 0; k < g.n; ++k) {
            reversed[static_cast<std::size_t>(k)] = g.n - k;
            // Stepping by a prime that does not divide n reaches every node once. With n = 154 the
            // step is 7919 % 154 = 65, so the order starts 1, 66, 131, 42.
            scattered[static_cast<std::size_t>(k)] = static_cast<int>((7919LL * k) % g.n) + 1;  // 7919 is prime
        }
        for (const auto& [order, perm] : {std::pair{"minimum degree", run_mmd(g, g.n + 10).perm},
                                          std::pair{"reversed", reversed}, std::pair{"scattered", scattered}}) {
            SCOPED_TRACE(std::string(name) + ", " + order);
            std::vector<int> invp(static_cast<std::size_t>(g.n));
            // Old to new numbers, needed to rename the ends of every edge.
            for (int k = 1; k <= g.n; ++k) invp[static_cast<std::size_t>(perm[static_cast<std::size_t>(k - 1)] - 1)] = k;
            std::vector<std::pair<int, int>> edges;
            // Takes each edge once, from its lower old number, and stores it under its new
            // numbers. graph_from_edges then sorts by new number, while g stays sorted by old
            // number; this is how the two graphs come to list the same neighbours differently.
            for (int v = 1; v <= g.n; ++v)
                for (int p = g.xadj[static_cast<std::size_t>(v - 1)]; p < g.xadj[static_cast<std::size_t>(v)]; ++p)
                    if (const int w = g.adjncy[static_cast<std::size_t>(p - 1)]; w > v)
                        edges.emplace_back(invp[static_cast<std::size_t>(w - 1)], invp[static_cast<std::size_t>(v - 1)]);
            std::vector<int> identity(static_cast<std::size_t>(g.n));
            std::iota(identity.begin(), identity.end(), 1);
            // One run applies the order inside the routine, the other has it built into the graph
            // and uses the identity. The arrays are compared as well as the totals, since two
            // different structures can have the same number of entries.
            const SymbolicRun under = symbolic_run(g, perm);
            const SymbolicRun renumbered = symbolic_run(graph_from_edges(g.n, edges), identity);
            EXPECT_EQ(under.entries, renumbered.entries);
            EXPECT_EQ(under.xlnz, renumbered.xlnz);
            EXPECT_EQ(under.xnzsub, renumbered.xnzsub);
            EXPECT_EQ(under.subscripts, renumbered.subscripts);
            // An outside check: the two runs could agree with each other and still both be wrong.
            EXPECT_EQ(under.entries, cholmod_factor_entries(a, zero_based(perm)) - a.n);
        }
    }
}

TEST(Renumber, GivesAscendingHigherNeighbours) {
    // Path 1-2-3 plus 1-4; new order (2, 3, 1, 4): old 2 -> 1, old 3 -> 2, old 1 -> 3, old 4 -> 4.
    Graph g = graph_from_edges(4, {{1, 2}, {2, 3}, {1, 4}});
    const std::vector<int> perm = {2, 3, 1, 4};
    std::vector<int> counts(4), lists(g.adjncy.size()), invp(4);
    vss::VSS_RENUMBER(4, OneBased<const int>(g.xadj.data(), g.xadj.size()), OneBased<int>(g.adjncy.data(), g.adjncy.size()),
                      OneBased<const int>(perm.data(), 4), OneBased<int>(counts.data(), 4),
                      OneBased<int>(lists.data(), lists.size()), OneBased<int>(invp.data(), 4));
    // New edges: 1-2 (old 2-3), 1-3 (old 2-1), 3-4 (old 1-4).
    EXPECT_EQ(counts, (std::vector<int>{2, 0, 1, 0}));
    // The lists lie one after another without gaps: counts {2, 0, 1, 0} splits them into {2, 3}
    // for new node 1, nothing for 2, {4} for 3 and nothing for 4. Each edge is kept only at its
    // lower new number.
    EXPECT_EQ(std::vector<int>(lists.begin(), lists.begin() + 3), (std::vector<int>{2, 3, 4}));
    // The call also overwrites the graph's own adjacency with these lists, so g no longer
    // describes the original graph afterwards.
    EXPECT_EQ(std::vector<int>(g.adjncy.begin(), g.adjncy.begin() + 3), (std::vector<int>{2, 3, 4}));
}

// The ordering library draws its random numbers through rand() and srand():
// every thread gets the numbers the C library's generator gives after the
// same seed (random() after srandom(), which rand() and srand() are in the C
// library), a fresh thread those of seed 1, and a thread's draws leave
// another thread's stream where it was.
TEST(ThreadRandomStreams, GiveEachThreadTheCLibrarysSequence) {
    // Takes the expected numbers straight from the C library's generator.
    const auto library = [](unsigned seed, int count) {
        ::srandom(seed);
        std::vector<long> v;
        for (int i = 0; i < count; ++i) v.push_back(::random());
        return v;
    };
    const auto drawn = [](int count) {
        std::vector<long> v;
        for (int i = 0; i < count; ++i) v.push_back(std::rand());
        return v;
    };
    // 0 and 4294967295 are the two ends of the unsigned seed range.
    for (const unsigned seed : {1u, 0u, 4321u, 77u, 4294967295u}) {
        SCOPED_TRACE(seed);
        const std::vector<long> expected = library(seed, 1000);
        std::srand(seed);
        EXPECT_EQ(drawn(1000), expected);
    }
    const std::vector<long> seed_1 = library(1, 100), seed_4321 = library(4321, 1000), seed_99 = library(99, 1000);
    std::vector<long> fresh;
    // The new thread never calls srand, and this thread was last given another seed, so numbers
    // taken over from its parent would not match those of seed 1. The join comes before the
    // comparison, so fresh is complete when it is read.
    std::thread([&] { fresh = drawn(100); }).join();
    EXPECT_EQ(fresh, seed_1);

    // Draws 500 numbers, lets another thread seed and draw 1000, then draws 500 more. With a
    // single shared stream the second half would carry on from seed 99 instead of 4321.
    std::srand(4321);
    std::vector<long> mine = drawn(500);
    std::vector<long> other;
    std::thread([&] {
        std::srand(99);
        other = drawn(1000);
    }).join();
    const std::vector<long> rest = drawn(500);
    mine.insert(mine.end(), rest.begin(), rest.end());
    EXPECT_EQ(mine, seed_4321);
    EXPECT_EQ(other, seed_99);
}

// Does nothing when called; only its address counts, as a mark to recognise after the library's
// calls.
void mark_signal(int) {}

// On several threads the nested-dissection order of a graph of
// ND_SPLIT_MIN_NODES nodes or more splits it at the library's vertex
// separator and orders the halves side by side: a permutation other than
// one thread's, the same one on every call whatever the threads' timing,
// with a factor about as small as one thread's order gives (CHOLMOD's count
// under each), and the handlers of the stop signals the library changes
// during its calls left as they were. A smaller graph is ordered as on one
// thread.
TEST(NestedDissection, OnSeveralThreadsIsRepeatableAndAboutAsSmall) {
    // The word struct is required, since sigaction is also the name of a function. The handlers
    // found here are kept for the end of the test.
    struct sigaction mark {}, kept_term {}, kept_abort {};
    mark.sa_handler = mark_signal;
    sigemptyset(&mark.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &mark, &kept_term), 0);
    ASSERT_EQ(sigaction(SIGABRT, &mark, &kept_abort), 0);
    // A null new action makes sigaction report the current handler without changing it.
    const auto handler_of = [](int signal) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        return now.sa_handler;
    };
    struct Case {
        const char* name;
        SymMatrix a;
        // Whether the graph is large enough to be split; if not, the order must equal the
        // one-thread order exactly.
        bool split;
    };
    const std::vector<Case> cases = {
        {"3-D grid, halves split again on four threads", laplacian_3d(30, 28, 27), true},
        {"hexahedral elasticity, split once", elasticity_3d(15, 15, 14), true},
        {"3-D grid below the size to split", laplacian_3d(21, 21, 20), false},
    };
    // Guards the cases against a change of the threshold. For a second split each half must reach
    // the minimum itself, and the margin leaves room for the separator's nodes, which belong to
    // neither half.
    ASSERT_GE(cases[0].a.n, 2 * vss::ND_SPLIT_MIN_NODES + 2000);
    ASSERT_GE(cases[1].a.n, vss::ND_SPLIT_MIN_NODES);
    ASSERT_LT(cases[2].a.n, vss::ND_SPLIT_MIN_NODES);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SymMatrix& a = c.a;
        const Graph g = graph_of(a);
        vss::FullGraph full;
        full.xadj = g.xadj;
        full.adjncy.assign(g.adjncy.begin(), g.adjncy.end());
        const std::vector<int> whole = vss::nested_dissection_order(full, a.n, 1);
        // The diagonal is left in here, as the count it is compared with includes it too.
        const std::int64_t whole_entries = cholmod_factor_entries(a, zero_based(whole));
        std::vector<int> identity(static_cast<std::size_t>(a.n));
        std::iota(identity.begin(), identity.end(), 1);
        for (const int threads : {2, 4}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const std::vector<int> split = vss::nested_dissection_order(full, a.n, threads);
            if (!c.split) {
                EXPECT_EQ(split, whole);
                continue;
            }
            std::vector<int> sorted = split;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, identity);
            EXPECT_NE(split, whole);
            // Allows at most 5 % more entries than one thread's order.
            EXPECT_LE(cholmod_factor_entries(a, zero_based(split)), whole_entries * 21 / 20);
            for (int again = 0; again < 2; ++again) EXPECT_EQ(vss::nested_dissection_order(full, a.n, threads), split);
            EXPECT_EQ(handler_of(SIGTERM), &mark_signal);
            EXPECT_EQ(handler_of(SIGABRT), &mark_signal);
        }
        // The one-thread order must come out the same after the threaded calls, so they may leave
        // no state behind that affects it.
        EXPECT_EQ(vss::nested_dissection_order(full, a.n, 1), whole);
    }
    // Handlers belong to the whole process; without this, later tests in the same program would
    // run with the mark in place.
    sigaction(SIGTERM, &kept_term, nullptr);
    sigaction(SIGABRT, &kept_abort, nullptr);
}

} // namespace
} // namespace vsstest
