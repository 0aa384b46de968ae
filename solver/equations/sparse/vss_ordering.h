#pragma once
// Graph kernels of the sparse solver's ordering and symbolic phases. All
// arrays are 1-based views over caller-supplied storage; nothing here
// allocates.
//
// Graphs: n nodes, xadj (n + 1 entries: 1-based start of each node's list,
// xadj(n+1) - 1 = total entries) and adjncy (every edge in both directions,
// no self-loops).
#include <cstdint>

#include "common/one_based.h"

namespace vss {

using common::OneBased;

// Supernode summary of the minimum-degree ordering.
struct MmdSummary {
    int supernodes = 0;                // S
    std::int64_t subscript_count = 0;  // sum of sup_rows - S
    std::int64_t nnz_count = 0;        // off-diagonal entries of the factor
    int max_sup = 0;                   // largest supernode size
};

// Multiple-minimum-degree ordering with external degrees, mass elimination
// of indistinguishable nodes and multiple elimination (threshold mdeg +
// delta; delta < 0 eliminates one node per stage). Destroys adjncy. Outputs
// perm (new -> old), invp (old -> new), sup_start (S + 1 entries: first new
// number of each supernode, then n + 1) and sup_rows (rows of each
// supernode's first column, diagonal included). Work arrays of n entries:
// dhead (degree-list heads, indexed by degree + 1), qsize, llist, marker.
// Tag values reach at most maxint; markers below maxint are then cleared.
void VSS_MMD(int n, int maxint, int delta, OneBased<int> xadj, OneBased<int> adjncy,
             MmdSummary& summary, OneBased<int> invp, OneBased<int> perm,
             OneBased<int> sup_start, OneBased<int> dhead, OneBased<int> qsize,
             OneBased<int> llist, OneBased<int> marker, OneBased<int> sup_rows);

// Sets n words to value.
void VSS_FILL_INT(int n, int value, OneBased<int> array);

// Rewrites the graph in the order perm (new -> old) as ascending lists of
// higher neighbours: counts(k) = neighbours of new node k numbered above k,
// lists = those numbers node after node. The result is also left at the
// start of adjncy. invp is work (n).
void VSS_RENUMBER(int n, OneBased<const int> xadj, OneBased<int> adjncy,
                  OneBased<const int> perm, OneBased<int> counts, OneBased<int> lists,
                  OneBased<int> invp);

// Symbolic factorisation with compressed subscripts of the graph under the
// order perm (new -> old). Column k (new order) has xlnz(k+1) - xlnz(k)
// off-diagonal rows, listed from nzsub(xnzsub(k)); columns whose rows are a
// tail of another column's share them. maxsub: capacity in, subscripts used
// out. Returns 0 on success (maxlnz = off-diagonal entries of L), 1 when the
// subscripts did not fit (results not valid). Work: invp, rchlnk, mrglnk,
// marker (n each).
int VSS_SYMBOLIC_SIZE(int n, OneBased<const int> xadj, OneBased<const int> adjncy,
                      OneBased<const int> perm, OneBased<int> invp,
                      OneBased<std::int64_t> xlnz, std::int64_t& maxlnz,
                      OneBased<std::int64_t> xnzsub, OneBased<int> nzsub,
                      std::int64_t& maxsub, OneBased<int> rchlnk, OneBased<int> mrglnk,
                      OneBased<int> marker);

} // namespace vss
