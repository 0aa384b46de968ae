// Ordering choice: a minimum-degree order and a nested-dissection order of
// the compressed graph, the one giving the smaller factor wins (a tie keeps
// minimum degree); REORDER=NDQ uses nested dissection alone.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <metis.h>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include "common/run_stop.h"
#include "common/worker_pool.h"
#include "solver/equations/sparse/vss_analysis.h"
#include "solver/equations/sparse/vss_ordering.h"
#include "solver/equations/sparse/vss_texts.h"

// The ordering library's own signal trap: while it is set, SIGTERM and
// SIGABRT run the library's handler, which jumps back into the library's
// call on the thread that set it.
extern "C" int gk_sigtrap();
extern "C" int gk_siguntrap();

namespace vss {

namespace {

// For the tests of stop signals: with TARNVALE_TEST_ORDERING_HOLD naming a
// FIFO, the ordering sets the library's signal trap as its calls do and waits
// until the FIFO's writer has closed it, so that a signal can be sent while
// the library's handler is in place.
void hold_for_test() {
    const char* fifo = std::getenv("TARNVALE_TEST_ORDERING_HOLD");
    if (fifo == nullptr || *fifo == '\0') return;
    gk_sigtrap();
    const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char b[16];
        while (::read(fd, b, sizeof b) > 0) {
        }
        ::close(fd);
    }
    gk_siguntrap();
}

// A graph of 0-based vertices in the ordering library's form.
struct LibraryGraph {
    std::vector<idx_t> xadj{0};
    ScratchVector<idx_t> adjncy;
    idx_t vertices() const { return static_cast<idx_t>(xadj.size()) - 1; }
};

// The library's nested-dissection order of g into order (new -> old,
// 0-based); the natural order for a graph without edges, which the library
// does not take.
void library_order(LibraryGraph& g, std::span<idx_t> order) {
    idx_t nv = g.vertices();
    if (g.adjncy.empty()) {
        for (idx_t i = 0; i < nv; ++i) order[static_cast<std::size_t>(i)] = i;
        return;
    }
    std::vector<idx_t> inverse(static_cast<std::size_t>(nv));
    const int rc = METIS_NodeND(&nv, g.xadj.data(), g.adjncy.data(), nullptr, nullptr, order.data(), inverse.data());
    if (rc != METIS_OK)
        throw common::RunStop("nested-dissection ordering failed (METIS status " + std::to_string(rc) + ")");
}

// Orders g by nested dissection on up to `threads` threads into order
// (new -> old, 0-based). With two or more and a graph of ND_SPLIT_MIN_NODES
// vertices or more, the library's vertex separator of g splits it into two
// halves, ordered side by side (each on half of the threads, and so on down
// to the library's order of a part on one thread), and the separator comes
// after both, as the library numbers it at every level of its own
// dissection.
void split_order(LibraryGraph& g, int threads, std::span<idx_t> order) {
    const idx_t n = g.vertices();
    if (threads < 2 || n < ND_SPLIT_MIN_NODES || g.adjncy.empty()) {
        library_order(g, order);
        return;
    }
    std::vector<idx_t> part(static_cast<std::size_t>(n));
    idx_t nv = n, separator = 0;
    const int rc =
        METIS_ComputeVertexSeparator(&nv, g.xadj.data(), g.adjncy.data(), nullptr, nullptr, &separator, part.data());
    if (rc != METIS_OK)
        throw common::RunStop("nested-dissection ordering failed (METIS status " + std::to_string(rc) + ")");

    // The halves (part 0 and 1; 2 is the separator), each vertex's number
    // within its half, and each half's edges (none joins the two halves).
    std::array<std::vector<idx_t>, 2> members;
    std::vector<idx_t> local(static_cast<std::size_t>(n));
    for (idx_t v = 0; v < n; ++v) {
        const idx_t p = part[static_cast<std::size_t>(v)];
        if (p == 0 || p == 1) {
            local[static_cast<std::size_t>(v)] = static_cast<idx_t>(members[static_cast<std::size_t>(p)].size());
            members[static_cast<std::size_t>(p)].push_back(v);
        }
    }
    std::array<LibraryGraph, 2> half;
    for (std::size_t p = 0; p < 2; ++p) {
        LibraryGraph& h = half[p];
        h.xadj.reserve(members[p].size() + 1);
        for (const idx_t v : members[p]) {
            for (idx_t e = g.xadj[static_cast<std::size_t>(v)]; e < g.xadj[static_cast<std::size_t>(v) + 1]; ++e) {
                const idx_t u = g.adjncy[static_cast<std::size_t>(e)];
                if (part[static_cast<std::size_t>(u)] == static_cast<idx_t>(p))
                    h.adjncy.push_back(local[static_cast<std::size_t>(u)]);
            }
            h.xadj.push_back(static_cast<idx_t>(h.adjncy.size()));
        }
    }

    std::array<std::vector<idx_t>, 2> sub{std::vector<idx_t>(members[0].size()),
                                          std::vector<idx_t>(members[1].size())};
    std::exception_ptr failure;
    {
        std::jthread beside([&] {
            try {
                split_order(half[1], threads - threads / 2, sub[1]);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        split_order(half[0], threads / 2, sub[0]);
    }
    if (failure) std::rethrow_exception(failure);

    std::size_t at = 0;
    for (std::size_t p = 0; p < 2; ++p)
        for (const idx_t i : sub[p]) order[at++] = members[p][static_cast<std::size_t>(i)];
    for (idx_t v = 0; v < n; ++v)
        if (part[static_cast<std::size_t>(v)] == 2) order[at++] = v;
}

// The library puts handlers of its own for SIGTERM and SIGABRT in place
// during each call and puts back those it found: calls on several threads
// at once may find each other's and leave the library's in place. These
// keep the handlers in place before such calls and put them back after.
class LibraryHandlersKept {
public:
    LibraryHandlersKept() {
        sigaction(SIGTERM, nullptr, &term_);
        sigaction(SIGABRT, nullptr, &abort_);
    }
    ~LibraryHandlersKept() {
        sigaction(SIGTERM, &term_, nullptr);
        sigaction(SIGABRT, &abort_, nullptr);
    }
    LibraryHandlersKept(const LibraryHandlersKept&) = delete;
    LibraryHandlersKept& operator=(const LibraryHandlersKept&) = delete;

private:
    struct sigaction term_ {};
    struct sigaction abort_ {};
};

} // namespace

void VSS_FULL_GRAPH(const UpperGraph& g, FullGraph& full) {
    const int n = g.nodes;
    std::vector<int> degree(static_cast<std::size_t>(n) + 1, 0);
    for (int j = 1; j <= n; ++j) {
        for (auto p = g.ptr[static_cast<std::size_t>(j - 1)]; p < g.ptr[static_cast<std::size_t>(j)]; ++p) {
            ++degree[static_cast<std::size_t>(j)];
            ++degree[static_cast<std::size_t>(g.list[static_cast<std::size_t>(p)])];
        }
    }
    full.xadj.assign(static_cast<std::size_t>(n) + 1, 1);
    for (int j = 1; j <= n; ++j)
        full.xadj[static_cast<std::size_t>(j)] = full.xadj[static_cast<std::size_t>(j - 1)] + degree[static_cast<std::size_t>(j)];
    full.adjncy.assign(static_cast<std::size_t>(2 * g.edges() + 1), 0);
    // Fill positions: lower neighbours arrive in increasing order because
    // the lower node's list is visited first; upper ones are appended after.
    std::vector<int> next(full.xadj.begin(), full.xadj.end() - 1);
    for (int j = 1; j <= n; ++j) {
        for (auto p = g.ptr[static_cast<std::size_t>(j - 1)]; p < g.ptr[static_cast<std::size_t>(j)]; ++p) {
            const int k = g.list[static_cast<std::size_t>(p)];
            full.adjncy[static_cast<std::size_t>(next[static_cast<std::size_t>(k - 1)]++ - 1)] = j;
        }
        // j's lower neighbours are complete now (they came from nodes < j).
        for (auto p = g.ptr[static_cast<std::size_t>(j - 1)]; p < g.ptr[static_cast<std::size_t>(j)]; ++p)
            full.adjncy[static_cast<std::size_t>(next[static_cast<std::size_t>(j - 1)]++ - 1)] = g.list[static_cast<std::size_t>(p)];
    }
}

FactorSize measure_factor_size(const FullGraph& full, int nodes, const std::vector<int>& perm) {
    FactorSize out;
    if (nodes <= 0) return out;
    const auto n1 = static_cast<std::size_t>(nodes) + 1;
    std::vector<int> invp(n1), rchlnk(n1), mrglnk(n1), marker(n1);
    std::vector<std::int64_t> xlnz(n1 + 1), xnzsub(n1 + 1);
    const std::int64_t edges = std::max<std::int64_t>(1, static_cast<std::int64_t>(full.xadj.back() - 1) / 2);
    ScratchVector<int> nzsub;
    // Room for 2 x E subscripts first (the orders of solid meshes need up
    // to 1.3 E), then 3 x E, ...; beyond 1000 x E the room doubles, so the
    // loop always ends with a valid size.
    std::int64_t capacity = 2 * edges;
    for (int attempt = 2;; ++attempt) {
        nzsub.assign(static_cast<std::size_t>(capacity), 0);
        std::int64_t maxlnz = 0;
        std::int64_t maxsub = capacity;
        const int flag = VSS_SYMBOLIC_SIZE(
            nodes, OneBased<const int>(full.xadj.data(), full.xadj.size()),
            OneBased<const int>(full.adjncy.data(), full.adjncy.size()),
            OneBased<const int>(perm.data(), perm.size()), OneBased<int>(invp.data(), invp.size()),
            OneBased<std::int64_t>(xlnz.data(), xlnz.size()), maxlnz,
            OneBased<std::int64_t>(xnzsub.data(), xnzsub.size()), OneBased<int>(nzsub.data(), nzsub.size()),
            maxsub, OneBased<int>(rchlnk.data(), rchlnk.size()), OneBased<int>(mrglnk.data(), mrglnk.size()),
            OneBased<int>(marker.data(), marker.size()));
        if (flag == 0) {
            out.entries = maxlnz;
            out.subscripts = maxsub;
            return out;
        }
        capacity = attempt < 1000 ? (attempt + 1) * edges : 2 * capacity;
    }
}

std::vector<int> nested_dissection_order(const FullGraph& full, int nodes, int threads) {
    std::vector<int> perm(static_cast<std::size_t>(nodes));
    if (full.xadj.back() == 1) {
        // No edges: every order is as good; keep the natural one.
        for (int i = 0; i < nodes; ++i) perm[static_cast<std::size_t>(i)] = i + 1;
        return perm;
    }
    LibraryGraph g;
    g.xadj.resize(full.xadj.size());
    for (std::size_t i = 0; i < g.xadj.size(); ++i) g.xadj[i] = full.xadj[i] - 1;
    g.adjncy.resize(static_cast<std::size_t>(g.xadj.back()));
    for (std::size_t i = 0; i < g.adjncy.size(); ++i) g.adjncy[i] = full.adjncy[i] - 1;
    hold_for_test();
    std::vector<idx_t> order(static_cast<std::size_t>(nodes));
    if (threads < 2) {
        library_order(g, order);
    } else {
        const LibraryHandlersKept handlers;
        split_order(g, threads, order);
    }
    // The solver relies on a permutation of 1..N.
    std::vector<char> seen(static_cast<std::size_t>(nodes), 0);
    for (int i = 0; i < nodes; ++i) {
        const idx_t v = order[static_cast<std::size_t>(i)];
        if (v < 0 || v >= nodes || seen[static_cast<std::size_t>(v)])
            throw common::RunStop("nested-dissection ordering returned no permutation");
        seen[static_cast<std::size_t>(v)] = 1;
        perm[static_cast<std::size_t>(i)] = static_cast<int>(v) + 1;
    }
    return perm;
}

int nested_dissection_threads() {
    return std::clamp(common::worker_threads(), 1, MAX_ORDERING_THREADS);
}

std::string reorder_setting() { return env_value("REORDER").value_or("").substr(0, 10); }

bool nested_dissection_only(const std::string& reorder) {
    return reorder.rfind("NDQ", 0) == 0 || reorder.rfind("ndq", 0) == 0;
}

void reorder_method_line(const std::string& reorder) {
    statistics_file_line("  " + std::string(texts::REORDER_METHOD) + std::string(12, ' ') + reorder.substr(0, 3));
}

std::int64_t VSS_ORDER(VssHandle& h, VssState& st, UpperGraph& g, OrderThreads threads, int nd_threads) {
    const int n = g.nodes;
    const std::string reorder = reorder_setting();
    const bool nd_only = nested_dissection_only(reorder);

    FullGraph full;
    VSS_FULL_GRAPH(g, full);
    st.node_perm.allocate(h, static_cast<std::size_t>(n), false);
    std::vector<int> perm(static_cast<std::size_t>(n));
    std::int64_t mmd_subscripts = 0;
    st.measured_mmd = -1;
    st.measured_nd = -1;

    if (!nd_only) {
        // The two orderings and their measurements are independent: side by
        // side when there are threads for them. Minimum degree destroys the
        // lists it is given, so it works on a copy of the graph.
        FullGraph lists = full;
        std::vector<int> nd;
        std::int64_t m1 = 0, m2 = 0;
        std::array<std::exception_ptr, 2> failure;
        const auto order = [&](int task, int) {
            try {
                if (task == 0) {
                    const auto n1 = static_cast<std::size_t>(n) + 1;
                    std::vector<int> invp(n1), sup_start(n1 + 1), dhead(n1), qsize(n1), llist(n1), marker(n1),
                        sup_rows(n1);
                    MmdSummary summary;
                    VSS_MMD(n, n + 10, 0, OneBased<int>(lists.xadj.data(), lists.xadj.size()),
                            OneBased<int>(lists.adjncy.data(), lists.adjncy.size()), summary,
                            OneBased<int>(invp.data(), n1), OneBased<int>(perm.data(), perm.size()),
                            OneBased<int>(sup_start.data(), sup_start.size()), OneBased<int>(dhead.data(), n1),
                            OneBased<int>(qsize.data(), n1), OneBased<int>(llist.data(), n1),
                            OneBased<int>(marker.data(), n1), OneBased<int>(sup_rows.data(), n1));
                    mmd_subscripts = summary.subscript_count;
                    m1 = measure_factor_size(full, n, perm).entries;
                    if (threads == OrderThreads::own) reserve_factor_pages(st, m1);
                } else {
                    nd = nested_dissection_order(full, n, nd_threads);
                    m2 = measure_factor_size(full, n, nd).entries;
                }
            } catch (...) {
                failure[static_cast<std::size_t>(task)] = std::current_exception();
            }
        };
        if (threads == OrderThreads::own) {
            std::jthread beside(order, 0, 0);
            order(1, 0);
        } else {
            common::parallel_for(2, std::min(2, common::worker_threads()), order);
        }
        for (const auto& f : failure)
            if (f) std::rethrow_exception(f);
        st.measured_mmd = m1;
        st.measured_nd = m2;
        if (m2 < m1) perm = std::move(nd);
    } else {
        perm = nested_dissection_order(full, n, nd_threads);
    }
    std::copy(perm.begin(), perm.end(), st.node_perm.data());

    // The graph in the new order, from the full graph built above: the
    // orderings and measurements read it without changing it (minimum
    // degree worked on a copy), so it is still the full form of g.
    std::vector<int> counts(static_cast<std::size_t>(n)), lists(full.adjncy.size()), invp(static_cast<std::size_t>(n));
    VSS_RENUMBER(n, OneBased<const int>(full.xadj.data(), full.xadj.size()),
                 OneBased<int>(full.adjncy.data(), full.adjncy.size()),
                 OneBased<const int>(perm.data(), perm.size()), OneBased<int>(counts.data(), counts.size()),
                 OneBased<int>(lists.data(), lists.size()), OneBased<int>(invp.data(), invp.size()));
    g.ptr.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int k = 0; k < n; ++k) g.ptr[static_cast<std::size_t>(k) + 1] = g.ptr[static_cast<std::size_t>(k)] + counts[static_cast<std::size_t>(k)];
    g.list.assign(lists.begin(), lists.begin() + g.ptr.back());
    return mmd_subscripts;
}

} // namespace vss

// The ordering library draws its random numbers from the C library's rand(),
// whose one state the whole process shares: orderings on several threads at
// once would take turns in that stream, and each one's order would follow
// the threads' timing. The program's own rand() and srand() (these, which
// the dynamic linker finds before the C library's) give every thread a
// stream of its own: the numbers the C library's rand() gives after the same
// srand(), starting as after srand(1) when the thread never called it, as the
// C library does. The library seeds the stream at the start of each call.
namespace {

struct RandomStream {
    std::array<std::int32_t, 32> state{};  // 128 bytes: the C library's default generator
    random_data data{};
    RandomStream() { initstate_r(1, reinterpret_cast<char*>(state.data()), sizeof state, &data); }
    RandomStream(const RandomStream&) = delete;
    RandomStream& operator=(const RandomStream&) = delete;
};

random_data& thread_random_stream() {
    thread_local RandomStream stream;
    return stream.data;
}

} // namespace

extern "C" void srand(unsigned int seed) noexcept { srandom_r(seed, &thread_random_stream()); }

extern "C" int rand() noexcept {
    std::int32_t r = 0;
    random_r(&thread_random_stream(), &r);
    return r;
}
