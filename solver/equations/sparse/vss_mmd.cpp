// Multiple-minimum-degree ordering (external degrees, mass elimination,
// indistinguishable-node detection, multiple elimination per stage) and the
// renumbering of a graph into a chosen order.
//
// Data structure during the elimination (the quotient graph, kept in place
// in adjncy):
//   - an uneliminated node's list holds its uneliminated neighbours and the
//     eliminated nodes ("elements") it touches, ended by 0 when shorter than
//     its storage;
//   - an element's list holds the uneliminated nodes it reaches; a negative
//     entry -e continues the list in the storage of element e;
//   - dforw/dbakw (the invp/perm arrays) are the doubly linked degree lists:
//     dbakw(node) = -(degree + 1) for a list head. dforw(node) < 0 marks an
//     eliminated node (-its number) or a merged node (-its representative);
//     dbakw(node) = 0 flags a node whose degree must be recomputed and
//     -maxint a node left out of the degree lists (merged or outmatched).
#include <algorithm>
#include <stdexcept>

#include "solver/equations/sparse/vss_ordering.h"

namespace vss {
namespace {

struct MmdArrays {
    OneBased<int> xadj, adjncy, dhead, dforw, dbakw, qsize, llist, marker;
    int maxint;
};

void clear_markers(const MmdArrays& g, int n) {
    for (int i = 1; i <= n; ++i)
        if (g.marker(i) < g.maxint) g.marker(i) = 0;
}

// Puts every node at the head of the list of its degree + 1, nodes in
// increasing order, so the highest-numbered node of a degree comes first.
void mmd_init(const MmdArrays& g, int n) {
    VSS_FILL_INT(n, 0, g.dhead);
    VSS_FILL_INT(n, 1, g.qsize);
    VSS_FILL_INT(n, 0, g.marker);
    VSS_FILL_INT(n, 0, g.llist);
    for (int node = 1; node <= n; ++node) {
        const int ndeg = g.xadj(node + 1) - g.xadj(node) + 1;
        const int fnode = g.dhead(ndeg);
        g.dforw(node) = fnode;
        g.dhead(ndeg) = node;
        if (fnode > 0) g.dbakw(fnode) = node;
        g.dbakw(node) = -ndeg;
    }
}

// Eliminates mdnode: gathers its reachable set (uneliminated neighbours and
// the nodes of the elements it touches) into its own storage, turning it
// into an element; removes the reached nodes from the degree lists, purges
// their lists and either merges them into mdnode (nothing else left) or
// flags them for a degree update with mdnode as a neighbour.
void mmd_eliminate(const MmdArrays& g, int mdnode, int tag) {
    const auto& xadj = g.xadj;
    const auto& adjncy = g.adjncy;
    g.marker(mdnode) = tag;
    const int istrt = xadj(mdnode);
    const int istop = xadj(mdnode + 1) - 1;
    int elmnt = 0;
    int rloc = istrt;
    int rlmt = istop;
    for (int i = istrt; i <= istop; ++i) {
        const int nabor = adjncy(i);
        if (nabor == 0) break;
        if (g.marker(nabor) >= tag) continue;
        g.marker(nabor) = tag;
        if (g.dforw(nabor) < 0) {
            g.llist(nabor) = elmnt;
            elmnt = nabor;
        } else {
            adjncy(rloc) = nabor;
            ++rloc;
        }
    }
    // Merge the reachable nodes of the touched elements.
    while (elmnt > 0) {
        adjncy(rlmt) = -elmnt;
        int link = elmnt;
        bool follow = true;
        while (follow) {
            follow = false;
            const int jstrt = xadj(link);
            const int jstop = xadj(link + 1) - 1;
            for (int j = jstrt; j <= jstop; ++j) {
                const int node = adjncy(j);
                if (node < 0) {
                    link = -node;
                    follow = true;
                    break;
                }
                if (node == 0) break;
                if (g.marker(node) >= tag || g.dforw(node) < 0) continue;
                g.marker(node) = tag;
                // Use storage of eliminated elements when mdnode's is full.
                while (rloc >= rlmt) {
                    const int next = -adjncy(rlmt);
                    rloc = xadj(next);
                    rlmt = xadj(next + 1) - 1;
                }
                adjncy(rloc) = node;
                ++rloc;
            }
        }
        elmnt = g.llist(elmnt);
    }
    if (rloc <= rlmt) adjncy(rloc) = 0;

    // Each node of the reachable set.
    int link = mdnode;
    bool follow = true;
    while (follow) {
        follow = false;
        const int lstrt = xadj(link);
        const int lstop = xadj(link + 1) - 1;
        for (int i = lstrt; i <= lstop; ++i) {
            const int rnode = adjncy(i);
            if (rnode < 0) {
                link = -rnode;
                follow = true;
                break;
            }
            if (rnode == 0) break;
            // Remove rnode from the degree lists when it is in them.
            const int pvnode = g.dbakw(rnode);
            if (pvnode != 0 && pvnode != -g.maxint) {
                const int nxnode = g.dforw(rnode);
                if (nxnode > 0) g.dbakw(nxnode) = pvnode;
                if (pvnode > 0) g.dforw(pvnode) = nxnode;
                if (pvnode < 0) g.dhead(-pvnode) = nxnode;
            }
            // Purge the inactive quotient neighbours of rnode.
            const int jstrt = xadj(rnode);
            const int jstop = xadj(rnode + 1) - 1;
            int xqnbr = jstrt;
            for (int j = jstrt; j <= jstop; ++j) {
                const int nabor = adjncy(j);
                if (nabor == 0) break;
                if (g.marker(nabor) >= tag) continue;
                adjncy(xqnbr) = nabor;
                ++xqnbr;
            }
            const int nqnbrs = xqnbr - jstrt;
            if (nqnbrs <= 0) {
                // Nothing left but the new element: mass-eliminate rnode.
                g.qsize(mdnode) += g.qsize(rnode);
                g.qsize(rnode) = 0;
                g.marker(rnode) = g.maxint;
                g.dforw(rnode) = -mdnode;
                g.dbakw(rnode) = -g.maxint;
            } else {
                g.dforw(rnode) = nqnbrs + 1;
                g.dbakw(rnode) = 0;
                adjncy(xqnbr) = mdnode;
                ++xqnbr;
                if (xqnbr <= jstop) adjncy(xqnbr) = 0;
            }
        }
    }
}

// Recomputes the external degrees of the nodes of the elements formed in
// the last stage (list from ehead through llist), merging indistinguishable
// nodes and leaving outmatched ones out of the degree lists.
void mmd_update(const MmdArrays& g, int ehead, int n, int delta, int& mdeg, int& tag) {
    const auto& xadj = g.xadj;
    const auto& adjncy = g.adjncy;
    const int mdeg0 = mdeg + delta;
    int elmnt = ehead;
    while (elmnt > 0) {
        int mtag = tag + mdeg0;
        if (mtag >= g.maxint) {
            tag = 1;
            clear_markers(g, n);
            mtag = tag + mdeg0;
        }
        // Nodes of the element with exactly two quotient neighbours (q2) and
        // with more (qx); deg0 = number of equations in the element.
        int q2head = 0;
        int qxhead = 0;
        int deg0 = 0;
        int link = elmnt;
        bool follow = true;
        while (follow) {
            follow = false;
            const int istrt = xadj(link);
            const int istop = xadj(link + 1) - 1;
            for (int i = istrt; i <= istop; ++i) {
                const int enode = adjncy(i);
                if (enode < 0) {
                    link = -enode;
                    follow = true;
                    break;
                }
                if (enode == 0) break;
                if (g.qsize(enode) == 0) continue;
                deg0 += g.qsize(enode);
                g.marker(enode) = mtag;
                if (g.dbakw(enode) != 0) continue;
                if (g.dforw(enode) != 2) {
                    g.llist(enode) = qxhead;
                    qxhead = enode;
                } else {
                    g.llist(enode) = q2head;
                    q2head = enode;
                }
            }
        }

        for (int pass = 0; pass < 2; ++pass) {
            const bool two_neighbours = pass == 0;
            int enode = two_neighbours ? q2head : qxhead;
            while (enode > 0) {
                if (g.dbakw(enode) == 0) {
                    ++tag;
                    int deg = deg0;
                    if (two_neighbours) {
                        // The other neighbour of enode besides this element.
                        const int istrt = xadj(enode);
                        int nabor = adjncy(istrt);
                        if (nabor == elmnt) nabor = adjncy(istrt + 1);
                        if (g.dforw(nabor) >= 0) {
                            deg += g.qsize(nabor);
                        } else {
                            // An element: count its unmarked nodes; nodes of
                            // both elements are indistinguishable from enode
                            // (merged) or outmatched by it.
                            int elink = nabor;
                            bool efollow = true;
                            while (efollow) {
                                efollow = false;
                                const int jstrt = xadj(elink);
                                const int jstop = xadj(elink + 1) - 1;
                                for (int j = jstrt; j <= jstop; ++j) {
                                    const int node = adjncy(j);
                                    if (node == enode) continue;
                                    if (node < 0) {
                                        elink = -node;
                                        efollow = true;
                                        break;
                                    }
                                    if (node == 0) break;
                                    if (g.qsize(node) == 0) continue;
                                    if (g.marker(node) < tag) {
                                        g.marker(node) = tag;
                                        deg += g.qsize(node);
                                    } else if (g.dbakw(node) == 0) {
                                        if (g.dforw(node) == 2) {
                                            g.qsize(enode) += g.qsize(node);
                                            g.qsize(node) = 0;
                                            g.marker(node) = g.maxint;
                                            g.dforw(node) = -enode;
                                            g.dbakw(node) = -g.maxint;
                                        } else {
                                            g.dbakw(node) = -g.maxint;
                                        }
                                    }
                                }
                            }
                        }
                    } else {
                        const int istrt = xadj(enode);
                        const int istop = xadj(enode + 1) - 1;
                        for (int i = istrt; i <= istop; ++i) {
                            const int nabor = adjncy(i);
                            if (nabor == 0) break;
                            if (g.marker(nabor) >= tag) continue;
                            g.marker(nabor) = tag;
                            if (g.dforw(nabor) >= 0) {
                                deg += g.qsize(nabor);
                                continue;
                            }
                            int elink = nabor;
                            bool efollow = true;
                            while (efollow) {
                                efollow = false;
                                const int jstrt = xadj(elink);
                                const int jstop = xadj(elink + 1) - 1;
                                for (int j = jstrt; j <= jstop; ++j) {
                                    const int node = adjncy(j);
                                    if (node < 0) {
                                        elink = -node;
                                        efollow = true;
                                        break;
                                    }
                                    if (node == 0) break;
                                    if (g.marker(node) >= tag) continue;
                                    g.marker(node) = tag;
                                    deg += g.qsize(node);
                                }
                            }
                        }
                    }
                    // Back into the degree lists by external degree.
                    deg = deg - g.qsize(enode) + 1;
                    const int fnode = g.dhead(deg);
                    g.dforw(enode) = fnode;
                    g.dbakw(enode) = -deg;
                    if (fnode > 0) g.dbakw(fnode) = enode;
                    g.dhead(deg) = enode;
                    if (deg < mdeg) mdeg = deg;
                }
                enode = g.llist(enode);
            }
        }
        tag = mtag;
        elmnt = g.llist(elmnt);
    }
}

// Final numbering: merged nodes follow their representative. On entry
// invp(node) = -number for representatives and -representative for merged
// nodes; on exit invp is old -> new and perm new -> old.
void mmd_number(int n, OneBased<int> perm, OneBased<int> invp, OneBased<int> qsize) {
    for (int node = 1; node <= n; ++node) {
        if (qsize(node) <= 0)
            perm(node) = invp(node);
        else
            perm(node) = -invp(node);
    }
    for (int node = 1; node <= n; ++node) {
        if (perm(node) > 0) continue;
        int father = node;
        while (perm(father) <= 0) father = -perm(father);
        const int root = father;
        const int num = perm(root) + 1;
        invp(node) = -num;
        perm(root) = num;
        // Shorten the merged tree.
        father = node;
        for (;;) {
            const int nextf = -perm(father);
            if (nextf <= 0) break;
            perm(father) = -root;
            father = nextf;
        }
    }
    for (int node = 1; node <= n; ++node) {
        const int num = -invp(node);
        invp(node) = num;
        perm(num) = node;
    }
}

} // namespace

void VSS_FILL_INT(int n, int value, OneBased<int> array) {
    for (int i = 1; i <= n; ++i) array(i) = value;
}

void VSS_MMD(int n, int maxint, int delta, OneBased<int> xadj, OneBased<int> adjncy,
             MmdSummary& summary, OneBased<int> invp, OneBased<int> perm,
             OneBased<int> sup_start, OneBased<int> dhead, OneBased<int> qsize,
             OneBased<int> llist, OneBased<int> marker, OneBased<int> sup_rows) {
    summary = MmdSummary{};
    if (n <= 0) return;
    const MmdArrays g{xadj, adjncy, dhead, invp, perm, qsize, llist, marker, maxint};
    mmd_init(g, n);

    int supernodes = 0;
    auto record = [&](int start, int rows) {
        ++supernodes;
        sup_start(supernodes) = start;
        sup_rows(supernodes) = rows;
    };

    int num = 1;
    // Isolated nodes first, in list order.
    int nextmd = dhead(1);
    while (nextmd > 0) {
        const int mdnode = nextmd;
        nextmd = invp(mdnode);
        marker(mdnode) = maxint;
        invp(mdnode) = -num;
        record(num, 1);
        ++num;
    }

    if (num <= n) {
        int tag = 1;
        dhead(1) = 0;
        int mdeg = 2;
        bool finished = false;
        while (!finished) {
            while (dhead(mdeg) <= 0) {
                ++mdeg;
                if (mdeg > n) throw std::logic_error("minimum-degree ordering: degree lists empty");
            }
            const int mdlmt = mdeg + delta;
            int ehead = 0;
            // One stage: eliminate independent nodes of degree up to the threshold.
            for (;;) {
                const int mdnode = dhead(mdeg);
                if (mdnode <= 0) {
                    ++mdeg;
                    if (mdeg > mdlmt || mdeg > n) break;
                    continue;
                }
                const int next = invp(mdnode);
                dhead(mdeg) = next;
                if (next > 0) perm(next) = -mdeg;
                invp(mdnode) = -num;
                record(num, (mdeg - 1) + qsize(mdnode));
                if (num + qsize(mdnode) > n) {
                    finished = true;
                    break;
                }
                ++tag;
                if (tag >= maxint) {
                    tag = 1;
                    clear_markers(g, n);
                }
                mmd_eliminate(g, mdnode, tag);
                num += qsize(mdnode);
                llist(mdnode) = ehead;
                ehead = mdnode;
                if (delta < 0) break;
            }
            if (finished || num > n) break;
            mmd_update(g, ehead, n, delta, mdeg, tag);
        }
    }

    sup_start(supernodes + 1) = n + 1;
    summary.supernodes = supernodes;
    for (int s = 1; s <= supernodes; ++s) {
        const std::int64_t size = sup_start(s + 1) - sup_start(s);
        const std::int64_t rows = sup_rows(s);
        summary.subscript_count += rows - 1;
        summary.nnz_count += size * rows - size * (size + 1) / 2;
        summary.max_sup = std::max(summary.max_sup, static_cast<int>(size));
    }
    mmd_number(n, perm, invp, qsize);
}

void VSS_RENUMBER(int n, OneBased<const int> xadj, OneBased<int> adjncy,
                  OneBased<const int> perm, OneBased<int> counts, OneBased<int> lists,
                  OneBased<int> invp) {
    for (int i = 1; i <= n; ++i) invp(perm(i)) = i;
    int out = 1;
    for (int k = 1; k <= n; ++k) {
        const int old = perm(k);
        const int first = out;
        for (int j = xadj(old); j < xadj(old + 1); ++j) {
            const int m = invp(adjncy(j));
            if (m > k) lists(out++) = m;
        }
        counts(k) = out - first;
        std::sort(lists.data() + (first - 1), lists.data() + (out - 1));
    }
    std::copy(lists.data(), lists.data() + (out - 1), adjncy.data());
}

} // namespace vss
