#pragma once
// Internal interfaces between the symbolic analysis and the ordering choice.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "solver/equations/sparse/vss_state.h"

namespace vss {

// The compressed graph as ascending lists of higher neighbours: node J
// (1-based) has neighbours list[ptr[J-1] .. ptr[J]) (1-based node numbers).
struct UpperGraph {
    int nodes = 0;
    std::vector<std::int64_t> ptr;  // nodes + 1, 0-based offsets
    std::vector<int> list;
    std::int64_t edges() const { return static_cast<std::int64_t>(list.size()); }
};

// A full symmetric graph: xadj (nodes + 1, 1-based positions) and adjncy.
struct FullGraph {
    std::vector<int> xadj;
    std::vector<int> adjncy;
};

// Every edge of the upper lists in both directions; each node's list holds
// its lower neighbours (ascending) followed by its upper neighbours.
void VSS_FULL_GRAPH(const UpperGraph& g, FullGraph& full);

// The structure of the factor of the compressed graph under an order, as
// VSS_SYMBOLIC_SIZE gives it (1-based, new node numbers): column k has
// xlnz[k] - xlnz[k-1] off-diagonal rows, listed from nzsub[xnzsub[k-1] - 1].
struct SymbolicStructure {
    std::vector<std::int64_t> xlnz;    // nodes + 1
    std::vector<std::int64_t> xnzsub;  // nodes + 1
    // The subscripts: the first `subscripts` words of the array (left
    // uncleared, so that the pages beyond them are never touched).
    std::unique_ptr<int[]> nzsub;
    std::int64_t entries = 0;     // off-diagonal entries of the factor
    std::int64_t subscripts = 0;  // compressed subscripts used
};

// Symbolic factorisation of the compressed graph under perm (new -> old,
// 1-based). The subscript array starts at `capacity` words and doubles
// until the subscripts fit; the structure does not depend on it.
SymbolicStructure symbolic_structure(const FullGraph& full, int nodes, const std::vector<int>& perm,
                                     std::int64_t capacity);

// The order chosen for the compressed nodes and the factor's structure
// under it.
struct OrderChoice {
    std::int64_t mmd_subscripts = 0;  // subscript count minimum degree reported (0: it did not run)
    SymbolicStructure structure;
};

// Chooses the order of the compressed nodes (minimum degree against nested
// dissection, or nested dissection alone with REORDER) and stores it in
// st.node_perm; the structure of the factor under the chosen order comes
// with it.
OrderChoice VSS_ORDER(VssHandle& h, VssState& st, const UpperGraph& g);

// The REORDER setting (its first 10 characters) and whether it selects
// nested dissection alone.
std::string reorder_setting();
bool nested_dissection_only(const std::string& reorder);
// The statistics-file line that names the ordering chosen by REORDER.
void reorder_method_line(const std::string& reorder);

// Nested-dissection order (new -> old, 1-based) of a full graph, from METIS.
std::vector<int> nested_dissection_order(const FullGraph& full, int nodes);

} // namespace vss
