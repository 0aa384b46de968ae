#pragma once
// Internal interfaces between the symbolic analysis and the ordering choice.
#include <cstdint>
#include <string>
#include <vector>

#include "solver/equations/sparse/vss_scratch.h"
#include "solver/equations/sparse/vss_state.h"

namespace vss {

// The compressed graph as ascending lists of higher neighbours: node J
// (1-based) has neighbours list[ptr[J-1] .. ptr[J]) (1-based node numbers).
struct UpperGraph {
    int nodes = 0;
    std::vector<std::int64_t> ptr;  // nodes + 1, 0-based offsets
    ScratchVector<int> list;
    std::int64_t edges() const { return static_cast<std::int64_t>(list.size()); }
};

// A full symmetric graph: xadj (nodes + 1, 1-based positions) and adjncy.
struct FullGraph {
    std::vector<int> xadj;
    ScratchVector<int> adjncy;
};

// Every edge of the upper lists in both directions; each node's list holds
// its lower neighbours (ascending) followed by its upper neighbours.
void VSS_FULL_GRAPH(const UpperGraph& g, FullGraph& full);

// Where the two orderings run: side by side on the worker pool when the run
// has two threads or more (pool), or on the caller's thread and one thread
// of their own (own: a caller beside the pool, which others use meanwhile).
enum class OrderThreads { pool, own };
// Chooses the order of the compressed nodes (minimum degree against nested
// dissection, or nested dissection alone with REORDER), stores it in
// st.node_perm and rewrites g in the new order. Returns the subscript count
// the minimum-degree ordering reported (0 when it did not run). nd_threads:
// the threads of the nested-dissection ordering (nested_dissection_order).
std::int64_t VSS_ORDER(VssHandle& h, VssState& st, UpperGraph& g, OrderThreads threads, int nd_threads);

// For the analysis made ahead of the assembly: has the pages of the
// factorisation's largest arrays (the matrix entries grouped by column, the
// factor's values) supplied meanwhile (common::start_page_reserve),
// sized from the off-diagonal entries of the compressed factor under one of
// the two orders (the order chosen gives at most as many).
void reserve_factor_pages(const VssState& st, std::int64_t compressed_entries);

// The REORDER setting (its first 10 characters) and whether it selects
// nested dissection alone.
std::string reorder_setting();
bool nested_dissection_only(const std::string& reorder);
// The statistics-file line that names the ordering chosen by REORDER.
void reorder_method_line(const std::string& reorder);

// Factor size of the compressed graph under perm (new -> old, 1-based):
// off-diagonal entries, and the subscripts the symbolic factorisation used.
struct FactorSize {
    std::int64_t entries = 0;
    std::int64_t subscripts = 0;
};
FactorSize measure_factor_size(const FullGraph& full, int nodes, const std::vector<int>& perm);

// Nested-dissection order (new -> old, 1-based) of a full graph, from METIS.
// On one thread the library's order of the whole graph; on several, a graph
// of ND_SPLIT_MIN_NODES nodes or more is split at the library's vertex
// separator and the halves are ordered side by side (a different order of
// about the same fill, the same for the same graph and thread count whatever
// the timing).
std::vector<int> nested_dissection_order(const FullGraph& full, int nodes, int threads = 1);

// The threads of the nested-dissection ordering for the run's thread count:
// no more than MAX_ORDERING_THREADS.
constexpr int MAX_ORDERING_THREADS = 4;
int nested_dissection_threads();
// A graph (or half) of fewer nodes is ordered whole on one thread: in a run
// whose formation the ordering runs beside, its ordering ends before the
// formation does, and more threads would only take processors from it.
constexpr int ND_SPLIT_MIN_NODES = 10000;

} // namespace vss
