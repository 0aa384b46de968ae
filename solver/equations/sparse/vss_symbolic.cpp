// Symbolic factorisation with compressed subscripts (the merge-link method):
// column k's structure is the union of its own higher neighbours and of the
// structures of the earlier columns whose first subscript is k; subscripts
// are shared with an earlier column wherever its list already holds them.
#include "solver/equations/sparse/vss_ordering.h"

namespace vss {

int VSS_SYMBOLIC_SIZE(int n, OneBased<const int> xadj, OneBased<const int> adjncy,
                      OneBased<const int> perm, OneBased<int> invp,
                      OneBased<std::int64_t> xlnz, std::int64_t& maxlnz,
                      OneBased<std::int64_t> xnzsub, OneBased<int> nzsub,
                      std::int64_t& maxsub, OneBased<int> rchlnk, OneBased<int> mrglnk,
                      OneBased<int> marker) {
    const std::int64_t capacity = maxsub;
    if (n <= 0) {
        maxlnz = 0;
        maxsub = 0;
        return 0;
    }
    for (int i = 1; i <= n; ++i) invp(perm(i)) = i;
    std::int64_t nzbeg = 1;
    std::int64_t nzend = 0;
    xlnz(1) = 1;
    for (int k = 1; k <= n; ++k) {
        mrglnk(k) = 0;
        marker(k) = 0;
    }
    const int np1 = n + 1;

    for (int k = 1; k <= n; ++k) {
        std::int64_t knz = 0;
        const int mrgk = mrglnk(k);
        bool mrkflg = false;
        marker(k) = k;
        if (mrgk != 0) marker(k) = marker(mrgk);
        xnzsub(k) = nzend;
        const int node = perm(k);
        const int jstrt = xadj(node);
        const int jstop = xadj(node + 1) - 1;
        if (jstrt > jstop) {
            xlnz(k + 1) = xlnz(k);
            continue;
        }
        // Sorted linked list (rchlnk) of the structure of column k, from k.
        // A row's place is looked for from the row linked last when it lies
        // below that one, else from k.
        rchlnk(k) = np1;
        int last = k;
        for (int j = jstrt; j <= jstop; ++j) {
            const int nabor = invp(adjncy(j));
            if (nabor <= k) continue;
            int rchm = nabor > last ? last : k;
            int m;
            do {
                m = rchm;
                rchm = rchlnk(m);
            } while (rchm <= nabor);
            ++knz;
            rchlnk(m) = nabor;
            rchlnk(nabor) = rchm;
            last = nabor;
            if (marker(nabor) != marker(k)) mrkflg = true;
        }

        bool stored = false;
        std::int64_t lmax = 0;
        if (!mrkflg && mrgk != 0 && mrglnk(mrgk) == 0) {
            // One merged column holds all of k's structure: share its
            // subscripts after its first.
            xnzsub(k) = xnzsub(mrgk) + 1;
            knz = xlnz(mrgk + 1) - (xlnz(mrgk) + 1);
            stored = true;
        } else {
            // Merge the structures of the columns linked to k.
            int i = k;
            while ((i = mrglnk(i)) != 0) {
                const std::int64_t inz = xlnz(i + 1) - (xlnz(i) + 1);
                const std::int64_t istrt = xnzsub(i) + 1;
                const std::int64_t istop = xnzsub(i) + inz;
                if (inz > lmax) {
                    lmax = inz;
                    xnzsub(k) = istrt;
                }
                int rchm = k;
                for (std::int64_t j = istrt; j <= istop; ++j) {
                    const int nabor = nzsub(j);
                    int m;
                    do {
                        m = rchm;
                        rchm = rchlnk(m);
                    } while (rchm < nabor);
                    if (rchm == nabor) continue;
                    ++knz;
                    rchlnk(m) = nabor;
                    rchlnk(nabor) = rchm;
                    rchm = nabor;
                }
            }
            // Same size as the largest merged column less its first row: share it.
            if (knz == lmax) stored = true;
        }

        if (!stored) {
            // Does the structure match the subscripts stored last, from the
            // position of its first row on?
            if (nzbeg <= nzend) {
                int i = rchlnk(k);
                std::int64_t pos = 0;
                for (std::int64_t j = nzbeg; j <= nzend; ++j) {
                    if (nzsub(j) < i) continue;
                    if (nzsub(j) == i) pos = j;
                    break;
                }
                if (pos > 0) {
                    xnzsub(k) = pos;
                    bool mismatch = false;
                    for (std::int64_t j = pos; j <= nzend; ++j) {
                        if (nzsub(j) != i) {
                            mismatch = true;
                            break;
                        }
                        i = rchlnk(i);
                        if (i > n) {
                            stored = true;
                            break;
                        }
                    }
                    // The stored tail is a prefix of the structure: extend it in place.
                    if (!stored && !mismatch) nzend = pos - 1;
                }
            }
        }

        if (!stored) {
            nzbeg = nzend + 1;
            nzend += knz;
            if (nzend > capacity) return 1;
            int i = k;
            for (std::int64_t j = nzbeg; j <= nzend; ++j) {
                i = rchlnk(i);
                nzsub(j) = i;
                marker(i) = k;
            }
            xnzsub(k) = nzbeg;
            marker(k) = k;
        }

        // Column k is needed by the column of its first subscript.
        if (knz > 1) {
            const int first = nzsub(xnzsub(k));
            mrglnk(k) = mrglnk(first);
            mrglnk(first) = k;
        }
        xlnz(k + 1) = xlnz(k) + knz;
    }
    maxlnz = xlnz(n + 1) - 1;
    maxsub = nzend;
    xnzsub(n + 1) = xnzsub(n);
    return 0;
}

} // namespace vss
