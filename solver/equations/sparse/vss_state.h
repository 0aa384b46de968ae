#pragma once
// Internal state of the sparse solver held in the handle between jobs, and
// the helpers its phases share. Not part of the library's interface.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/zeroed_array.h"
#include "platform/temp_files.h"
#include "solver/equations/sparse/vss.h"

namespace vss {

// An array whose bytes are counted in the handle (entry 98 held, entry 97
// peak). Storage comes from malloc/calloc, large arrays from the large
// blocks of common/zeroed_array.h (2 MiB pages, reused from one
// factorisation to the next), so that large arrays are neither constructed
// nor touched until used.
template <class T>
class Tracked {
public:
    Tracked() = default;
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    Tracked(Tracked&& o) noexcept { take(o); }
    Tracked& operator=(Tracked&& o) noexcept {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    ~Tracked() { release(); }

    // Allocates count elements, zeroed when asked; throws std::bad_alloc.
    // Returns whether the elements are known to be zero: always when asked,
    // otherwise when the storage is fresh from the system (a caller that
    // clears only what it reads first asks with zero = false).
    bool allocate(VssHandle& h, std::size_t count, bool zero) {
        release();
        const std::size_t bytes = count * sizeof(T);
        void* p = nullptr;
        bool zeroed = true;
        if (bytes >= common::LARGE_BLOCK_BYTES) {
            const common::LargeBlock block = common::take_large_block(bytes);
            p = block.data;
            zeroed = block.zero;
            if (zero && !zeroed) {
                std::memset(p, 0, bytes);
                zeroed = true;
            }
        } else if (count > 0) {
            p = zero ? std::calloc(count, sizeof(T)) : std::malloc(bytes);
            if (!p) throw std::bad_alloc();
            zeroed = zero;
        }
        data_ = static_cast<T*>(p);
        size_ = count;
        handle_ = &h;
        h[H_HELD_BYTES] += static_cast<std::int64_t>(bytes);
        if (h[H_PEAK_BYTES] < h[H_HELD_BYTES]) h[H_PEAK_BYTES] = h[H_HELD_BYTES];
        return zeroed;
    }
    void release() { give_up(Return::kept); }
    // Releases storage that was allocated zeroed and never written, so that
    // its next user need not clear it.
    void release_unwritten() { give_up(Return::kept_unwritten); }
    // Releases the storage to the system at once rather than keeping a large
    // array for a later one of its size: for an array read for the last time
    // while larger ones are still to be touched first, which then take its
    // pages (see common::return_large_block).
    void release_to_system() { give_up(Return::to_system); }
    // Stops counting the storage in its handle (it outlives the handle's
    // state), and counts it in h again.
    void detach() {
        if (handle_) (*handle_)[H_HELD_BYTES] -= static_cast<std::int64_t>(size_ * sizeof(T));
        handle_ = nullptr;
    }
    void attach(VssHandle& h) {
        detach();
        handle_ = &h;
        h[H_HELD_BYTES] += static_cast<std::int64_t>(size_ * sizeof(T));
        if (h[H_PEAK_BYTES] < h[H_HELD_BYTES]) h[H_PEAK_BYTES] = h[H_HELD_BYTES];
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    std::span<T> span() { return {data_, size_}; }
    std::span<const T> span() const { return {data_, size_}; }

private:
    enum class Return { kept, kept_unwritten, to_system };
    void give_up(Return how) {
        const std::size_t bytes = size_ * sizeof(T);
        if (handle_) (*handle_)[H_HELD_BYTES] -= static_cast<std::int64_t>(bytes);
        if (bytes < common::LARGE_BLOCK_BYTES)
            std::free(data_);
        else if (how == Return::to_system)
            common::return_large_block(data_, bytes);
        else
            common::keep_large_block(data_, bytes, how == Return::kept_unwritten);
        data_ = nullptr;
        size_ = 0;
        handle_ = nullptr;
    }
    void take(Tracked& o) {
        data_ = o.data_;
        size_ = o.size_;
        handle_ = o.handle_;
        o.data_ = nullptr;
        o.size_ = 0;
        o.handle_ = nullptr;
    }
    T* data_ = nullptr;
    std::size_t size_ = 0;
    VssHandle* handle_ = nullptr;
};

// One segment of an out-of-core factor: two private temporary files, the
// below-block words and the diagonal-block words of consecutive supernodes.
struct OocSegment {
    platform::TempFile below;
    platform::TempFile diag;
    std::int64_t below_start = 0;  // stream offsets of the segment's first word
    std::int64_t diag_start = 0;
    int first_super = 0;           // 0-based
};

struct OocStore {
    std::vector<OocSegment> segments;
    Tracked<int> super_segment;    // per supernode: its segment (0-based)
    int tail_super = 0;            // first supernode of the in-memory tail (S when none)
    std::int64_t tail_below = 0;   // tail start in the below-block stream
    std::int64_t tail_diag = 0;    // tail start in the diagonal-block stream
    std::int64_t tail_words = 0;   // W
    Tracked<double> tail_below_buf;
    Tracked<double> tail_diag_buf;
    std::int64_t max_diag = 0;     // T: largest diagonal block of supernodes 1..S-1
    std::int64_t max_diag_last = 0;  // T_last
    std::int64_t max_below = 0;    // Q
    std::int64_t max_run = 0;      // U
    std::int64_t max_panel = 0;    // P
};

// The factorisation's storage of one symbolic structure (vss_kernels.h),
// handed on with the expansion of its analysis: one owner at a time (a
// shared_ptr only because the type is complete in the kernels alone).
struct FactorWorkspace;
using FactorWorkspacePtr = std::shared_ptr<FactorWorkspace>;

// What an analysis depends on: the structure of the input matrix (its
// size and two independent hashes of its row lengths and columns) and the
// settings that steer the grouping, the ordering and the symbolic phase.
struct AnalysisKey {
    int n = 0;
    int nnz = 0;
    std::uint64_t hash1 = 0, hash2 = 0;
    int loop_limit = 0;
    bool exact_groups = false;
    bool nd_only = false;
    int nd_threads = 1;          // threads of the nested-dissection ordering (its order follows them)
    std::int64_t capacity = -1;  // test hook of the subscript capacity (-1 none)
    bool operator==(const AnalysisKey&) const = default;
};

// The expansion of an analysis back to equations (row lists of every
// column): it depends on the analysis alone, so that it is handed on with
// the analysis to the next factorisation of the same structure, held apart
// from the handle's byte count until VSS_MEM takes it in place of new
// storage.
struct KeptExpansion {
    Tracked<int> expanded;
    Tracked<std::int64_t> col_ptr;
    Tracked<int> col_count;
    FactorWorkspacePtr workspace;  // of the factorisation of this expansion, when kept
    bool empty() const { return expanded.empty() || col_ptr.empty() || col_count.empty(); }
    void release() {
        expanded.release();
        col_ptr.release();
        col_count.release();
        workspace.reset();
    }
};

struct VssState {
    VssState() = default;
    VssState(const VssState&) = delete;
    VssState& operator=(const VssState&) = delete;
    // Hands a finished analysis on to the next analysis of the same
    // structure (see VSS_ANALYSE).
    ~VssState();

    int n = 0;
    int nnz = 0;
    int nodes = 0;
    std::optional<AnalysisKey> analysis_key;  // set when the analysis is complete
    std::array<std::int64_t, 9> analysis_entries{};  // the handle entries it set

    // Analysis products.
    Tracked<double> pivots;          // n: diagonal of K, then D (solver's numbering)
    Tracked<double> work;            // n: solution work vector
    Tracked<int> row_len_copy;       // n
    Tracked<std::int64_t> row_ptr;   // n + 1: 0-based offset of each input row's entries
    Tracked<int> node_start;         // nodes + 1: 1-based first equation of each node; last n + 1
    Tracked<int> node_perm;          // nodes: new -> old node (1-based values)
    Tracked<int> new_node_start;     // nodes + 1: 0-based first new equation of each new node
    Tracked<std::int64_t> factor_ptr;     // nodes + 1 (1-based positions)
    Tracked<std::int64_t> subscript_ptr;  // nodes + 1 (1-based positions)
    Tracked<int> subscripts;         // MAXSUB: compressed row subscripts (new node numbers)
    std::int64_t mmd_subscripts = 0;
    std::int64_t measured_mmd = -1;
    std::int64_t measured_nd = -1;
    bool analysed_ahead = false;     // taken from the analysis started ahead

    // Memory planning.
    Tracked<int> plan_scratch;       // n + 1, zeroed
    Tracked<int> expanded;           // expanded-index buffer: 0-based new row numbers
    Tracked<std::int64_t> col_ptr;   // n + 1: start of each column's rows in `expanded`
    Tracked<int> col_count;          // n + 1: off-diagonal rows of each column
    bool expansion_current = false;  // expanded, col_ptr, col_count hold this analysis's expansion
    KeptExpansion kept_expansion;    // the same, made for the same analysis by an earlier state
    // The in-memory factorisation's storage of this structure, handed on
    // with the expansion when it is current (not counted in the handle
    // between factorisations).
    FactorWorkspacePtr workspace;

    // Factorisation.
    Tracked<int> eq_perm;            // n: new -> input equation (0-based)
    Tracked<int> eq_inv;             // n: input -> new equation (0-based)
    int supernodes = 0;
    Tracked<int> sn_start;           // S + 1: 0-based first column of each supernode; last n
    Tracked<int> col_super;          // n: supernode of each column
    Tracked<std::int64_t> diag_ptr;  // n: offset of each column's diagonal in the diagonal stream
    Tracked<std::int64_t> below_ptr; // n: offset of each column's first below entry
    Tracked<std::int64_t> first_below;  // n: position in `expanded` of the first row below
    Tracked<int> in_block;           // n: rows below the diagonal inside the supernode
    std::int64_t n_diag = 0;         // N_D
    std::int64_t last_room = 0;      // words after N_D that let the last supernode unpack in place
    std::int64_t n_below = 0;        // N_B
    std::int64_t max_panel = 0;      // P
    std::int64_t max_work = 0;       // Y
    Tracked<double> diag_values;     // in memory: the diagonal-block stream (N_D + 1 + last_room words)
    Tracked<double> below_values;    // in memory: the below-block stream
    std::unique_ptr<OocStore> ooc;
    bool factored = false;

    // Per-supernode geometry (0-based supernode s).
    int first_col(int s) const { return sn_start[static_cast<std::size_t>(s)]; }
    int width(int s) const { return sn_start[static_cast<std::size_t>(s) + 1] - sn_start[static_cast<std::size_t>(s)]; }
    int rows_below(int s) const {
        const auto f = static_cast<std::size_t>(first_col(s));
        return col_count[f] - in_block[f];
    }
    std::int64_t diag_words(int s) const {
        const std::int64_t w = width(s);
        return w * (w + 1) / 2;
    }
    std::int64_t below_words(int s) const {
        return static_cast<std::int64_t>(width(s)) * rows_below(s);
    }
    const int* below_rows(int s) const {
        return expanded.data() + first_below[static_cast<std::size_t>(first_col(s))];
    }
    // The supernode's parent in the supernode tree (the one holding its
    // first row below), -1 for a root.
    int parent(int s) const { return rows_below(s) > 0 ? col_super[static_cast<std::size_t>(below_rows(s)[0])] : -1; }
};

// The supernode tree cut for work side by side on `parts` threads: from
// the roots down, supernodes whose subtree weighs more than a quarter of a
// thread's share of the whole (the sum of `weight`, one per supernode) are
// taken into the top, at most `most_top` of them; the subtrees below it are
// listed dearest first, each with its members in ascending order (children
// before parents) and its weight.
struct TreeCut {
    std::vector<int> top;                    // in the order taken
    std::vector<std::vector<int>> subtrees;  // dearest first
    std::vector<double> weights;             // of each subtree
};
TreeCut cut_below_top(const VssState& st, const std::vector<double>& weight, int parts, std::size_t most_top);

// ---- Shared helpers (vss_jobs.cpp) ----

VssState& state_of(VssHandle& h);

// The first characters of an environment variable, or nothing when unset.
std::optional<std::string> env_value(const char* name);
// Storage mode forced by VSS_MEMORY: 1, 2, or 0 for the automatic choice.
int forced_storage_mode();

// A status-screen text (warning or plain style).
void screen_text(int line, int column, const std::string& text, ScreenStyle style);
// Shows a 60-column status text at line 11, column 11 (warning style) and
// ends the run.
[[noreturn]] void fatal_screen(const std::string& text, int line = 11);
// The progress bar.
void progress_bar(int value);

// One statistics line: two blanks, the 43-character label, the value in 15
// columns with `decimals` decimals, to standard output and, when asked, to
// the statistics file.
void statistics_line(const char* label, float value, int decimals, bool also_file);
// A line to the statistics file only.
void statistics_file_line(const std::string& line);
float megabytes(std::int64_t bytes);

// Free memory for the solver in bytes.
std::uint64_t free_memory_bytes();

// Test hooks: largest below-block words of a segment, a failing trial
// allocation, the initial subscript capacity.
std::int64_t segment_word_limit();
bool trial_allocation_fails();
std::optional<std::int64_t> subscript_capacity_override();

} // namespace vss
