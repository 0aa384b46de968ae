// The sparse solver's job protocol, environment variables, input checks,
// memory planning, release, statistics lines and the services its phases
// share (status screen, progress bar, statistics file).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

#include "common/available_space.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"
#include "common/written_files.h"
#include "common/zeroed_array.h"
#include "solver/equations/sparse/vss_state.h"
#include "solver/equations/sparse/vss_texts.h"

namespace vss {

// ---------------------------------------------------------------- handle

VssHandle::VssHandle() = default;
VssHandle::~VssHandle() = default;

// The state goes first because releasing its arrays subtracts their sizes from the handle's
// entries. Zeroing the entries before that would leave negative byte counts behind.
void VssHandle::clear() {
    state.reset();
    entry.fill(0);
}

// Creates the state on first use, so job code never has to test for a missing one. The reference
// is good until the handle's state is reset by clear() or VSS_FREE; a later call then starts from
// a fresh state. The test hooks below take a const handle and test h.state themselves, so looking
// never creates one.
VssState& state_of(VssHandle& h) {
    if (!h.state) h.state = std::make_unique<VssState>();
    return *h.state;
}

// ------------------------------------------------------------ environment

std::optional<std::string> env_value(const char* name) {
    // An unset variable gives nullopt and a variable set to nothing gives an empty string, so
    // callers can tell the two apart.
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Only the first character counts, so "2" and "2abc" both force mode 2. Zero means nothing is
// forced, and VSS_MEM relies on that when it uses the result as a condition.
int forced_storage_mode() {
    const auto v = env_value("VSS_MEMORY");
    if (!v || v->empty()) return 0;
    if ((*v)[0] == '1') return 1;
    if ((*v)[0] == '2') return 2;
    return 0;
}

// ------------------------------------------------------------- callbacks

namespace {

// Without a host program, warnings still reach stderr, while other screen styles and the progress
// bar are dropped. Line and column are ignored here.
VssCallbacks default_callbacks() {
    VssCallbacks c;
    c.screen_text = [](int, int, const std::string& text, ScreenStyle style) {
        if (style == ScreenStyle::warning) std::fprintf(stderr, "%s\n", text.c_str());
    };
    c.progress_bar = [](int) {};
    return c;
}

} // namespace

// One set of callbacks serves the whole process and is returned by reference, so assigning to a
// member replaces that callback for all later calls. Only its first construction is synchronised;
// replacing a callback while another thread calls it is not.
VssCallbacks& vss_callbacks() {
    static VssCallbacks callbacks = default_callbacks();
    return callbacks;
}

void reset_vss_callbacks() { vss_callbacks() = default_callbacks(); }

void screen_text(int line, int column, const std::string& text, ScreenStyle style) {
    // A callback may be left empty: it is tested before the call, and the text is then dropped.
    if (auto& f = vss_callbacks().screen_text) f(line, column, text, style);
}

// Shows the text with its padding as given and ends the run with the same text stripped of outer
// blanks, so "  no space " is thrown as "no space". It always throws, so nothing after a call to
// it runs.
void fatal_screen(const std::string& text, int line) {
    screen_text(line, 11, text, ScreenStyle::warning);
    std::string trimmed = text;
    // For a text of blanks only the search gives npos and the erase empties the string; the next
    // search then also gives npos, and npos + 1 wraps to 0, which is a valid position.
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    throw common::RunStop(trimmed);
}

void progress_bar(int value) {
    if (auto& f = vss_callbacks().progress_bar) f(value);
}

// ------------------------------------------------------------ statistics

namespace {

// The mutex guards both the path and the open file, since any thread may write a line while
// another changes the path.
struct StatisticsFile {
    std::mutex mutex;
    std::filesystem::path path;   // chosen path (empty: the default at first use)
    std::FILE* file = nullptr;
};

StatisticsFile& stats_file() {
    static StatisticsFile f;
    return f;
}

std::filesystem::path default_statistics_path() {
    return std::filesystem::current_path() /
           ("VSS_STATS." + std::to_string(static_cast<long>(::getpid())) + ".log");
}

} // namespace

// Closing the old file here makes the next statistics line open the new path. An empty path brings
// back the default, and naming the same path again makes that next line truncate the file.
void set_statistics_path(std::filesystem::path path) {
    auto& s = stats_file();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.path = std::move(path);
}

// Reports the default without storing it. Until the first line is written the answer therefore
// follows the current directory; statistics_file_line then fixes it.
std::filesystem::path statistics_path() {
    auto& s = stats_file();
    std::lock_guard lock(s.mutex);
    return s.path.empty() ? default_statistics_path() : s.path;
}

void statistics_file_line(const std::string& line) {
    auto& s = stats_file();
    std::lock_guard lock(s.mutex);
    if (!s.file) {
        if (s.path.empty()) s.path = default_statistics_path();
        // First line of the process: create or truncate, never through a
        // link (symbolic or hard).
        std::string why;
        // On failure the file pointer stays null, so the line is lost but the run goes on, and
        // each later line tries to open the file again.
        const int fd = common::open_for_writing(s.path, common::WriteOpen::truncate, false, why);
        if (fd < 0) {
            std::fprintf(stderr, "%s: cannot write the solver statistics: %s\n", s.path.c_str(), why.c_str());
            return;
        }
        // From here the stream owns the descriptor and fclose will close it. Only when fdopen
        // fails must the descriptor be closed by hand.
        s.file = ::fdopen(fd, "w");
        if (!s.file) {
            ::close(fd);
            return;
        }
    }
    std::fprintf(s.file, "%s\n", line.c_str());
    // Flushed after every line, so the lines written so far are in the file even if the run ends
    // abruptly.
    std::fflush(s.file);
}

// The line is formatted once, so stdout and the file get the same text. The value is right-aligned
// in 15 characters directly after the label, and a line longer than 127 characters is cut.
void statistics_line(const char* label, float value, int decimals, bool also_file) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "  %s%15.*f", label, decimals, static_cast<double>(value));
    std::printf("%s\n", buf);
    std::fflush(stdout);
    if (also_file) statistics_file_line(buf);
}

// Units of 1048576 bytes: 1572864 bytes give 1.5. A float carries about seven digits, which suits
// printed figures but not exact accounting.
float megabytes(std::int64_t bytes) {
    return static_cast<float>(bytes) / 1048576.0f;
}

// Processor time of the whole process, summed over its threads, so with several threads at work a
// difference of two readings can exceed the elapsed time. Seconds and nanoseconds are joined in
// double and narrowed only at the end.
float SOLVER_CPU_TIME() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<float>(static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec));
}

// The large blocks kept from an earlier factorisation serve this one.
std::uint64_t free_memory_bytes() { return common::available_memory_bytes(common::kept_block_bytes()); }

namespace {
// These three are set through the testing functions at the end of the file and read through the
// accessors below. They are plain variables without a lock, so they must be set while no job is
// running.
std::optional<std::int64_t> segment_limit_override;
bool trial_fails = false;
std::optional<std::int64_t> subscript_capacity;
} // namespace

// In 8-byte words, so the default of 100 million words is 800 MB.
std::int64_t segment_word_limit() { return segment_limit_override.value_or(100'000'000); }
bool trial_allocation_fails() { return trial_fails; }
std::optional<std::int64_t> subscript_capacity_override() { return subscript_capacity; }

// ----------------------------------------------------------- input checks

namespace {

// Ensures that indexing up to n and nnz stays inside the caller's arrays. Negative counts are
// taken as 0 because converting them to size_t would give huge sizes; a negative n is then
// rejected by the callers' own test for n < 1.
void require_arrays(const VssArgs& a) {
    if (!a.handle) throw std::invalid_argument("sparse solver: no handle");
    const auto n = static_cast<std::size_t>(std::max(a.n, 0));
    const auto nnz = static_cast<std::size_t>(std::max(a.nnz, 0));
    if (a.diagonal.size() < n || a.rhs.size() < n || a.solution.size() < n ||
        a.row_lengths.size() < n || a.values.size() < nnz || a.columns.size() < nnz)
        throw std::invalid_argument("sparse solver: argument arrays shorter than n or nnz");
}

// A row length that is negative, above n, or reaching past the nnz stored
// entries: the error(0) texts and the end of the run.
[[noreturn]] void error0(int row, int length, int n) {
    screen_text(11, 11, texts::ERROR0_INPUT, ScreenStyle::warning);
    screen_text(12, 21, "i=", ScreenStyle::warning);
    screen_text(12, 24, std::to_string(row), ScreenStyle::warning);
    screen_text(12, 31, "KPT=", ScreenStyle::warning);
    screen_text(12, 36, std::to_string(length), ScreenStyle::warning);
    screen_text(12, 46, "NEQ=", ScreenStyle::warning);
    screen_text(12, 51, std::to_string(n), ScreenStyle::warning);
    throw common::RunStop("error(0) in input matrix: row " + std::to_string(row) + " length " +
                          std::to_string(length) + " NEQ " + std::to_string(n));
}

// Checks every row length against n and the stored entries; returns the
// start of each row.
std::vector<std::int64_t> row_starts(const VssArgs& a) {
    // Row i, counted from 0, occupies start[i] up to but not including start[i + 1]. Lengths 2, 0,
    // 1 give 0, 2, 2, 3: an empty row has equal bounds, and the extra last element closes the last
    // row.
    std::vector<std::int64_t> start(static_cast<std::size_t>(a.n) + 1, 0);
    std::int64_t pos = 0;
    for (int i = 1; i <= a.n; ++i) {
        const int len = a.row_lengths[static_cast<std::size_t>(i - 1)];
        // Tested before the position advances, so no start ever lies beyond the nnz entries. The
        // sum is formed in 64 bits and cannot overflow. A total below nnz is accepted.
        if (len < 0 || len > a.n || pos + len > a.nnz) error0(i, len, a.n);
        start[static_cast<std::size_t>(i - 1)] = pos;
        pos += len;
    }
    start[static_cast<std::size_t>(a.n)] = pos;
    return start;
}

} // namespace

void VSS_CHECK_MATRIX(VssArgs& a) {
    require_arrays(a);
    // Must come before row_starts, which sizes its array from n. Row 0 and length 0 in the message
    // mark that n itself is wrong rather than some row.
    if (a.n < 1) error0(0, 0, a.n);
    const auto start = row_starts(a);
    for (int i = 0; i < a.n; ++i) {
        const auto b = a.columns.begin() + start[static_cast<std::size_t>(i)];
        const auto e = a.columns.begin() + start[static_cast<std::size_t>(i) + 1];
        // Strictly ascending: a column met twice is no valid row either.
        if (std::adjacent_find(b, e, [](int x, int y) { return x >= y; }) != e) {
            screen_text(21, 11, texts::ERROR_IN_MATRIX, ScreenStyle::warning);
            throw common::RunStop("error in matrix: row " + std::to_string(i + 1) +
                                  " is not in ascending column order");
        }
    }
}

// Accepts only entries strictly right of the diagonal, with rows and columns counted from 1. With
// n = 5, row 3 may hold columns 4 and 5; column 6 ends in error(1) and column 3 in error(2). Row n
// must therefore be empty. The diagonal travels in its own array.
void VSS_CHECK_INPUT(VssArgs& a) {
    require_arrays(a);
    if (a.n < 1) error0(0, 0, a.n);
    const auto start = row_starts(a);
    for (int i = 1; i <= a.n; ++i) {
        for (auto p = start[static_cast<std::size_t>(i - 1)]; p < start[static_cast<std::size_t>(i)]; ++p) {
            const int c = a.columns[static_cast<std::size_t>(p)];
            // A column outside i+1..n would index past the matrix: the run ends.
            if (c > a.n) {
                screen_text(11, 11, texts::ERROR1_INPUT, ScreenStyle::warning);
                throw common::RunStop("error(1) in input matrix: row " + std::to_string(i) +
                                      " column " + std::to_string(c) + " NEQ " + std::to_string(a.n));
            }
            if (c <= i) {
                screen_text(11, 11, texts::ERROR2_INPUT, ScreenStyle::warning);
                throw common::RunStop("error(2) in input matrix: row " + std::to_string(i) +
                                      " column " + std::to_string(c));
            }
        }
    }
}

// Sorts each row by column in the caller's own arrays, moving every value along with its column.
// It does not test n itself, so it belongs after the checks, as in VSS_JOB.
void VSS_PREPARE(VssArgs& a) {
    require_arrays(a);
    const auto start = row_starts(a);
    std::vector<std::pair<int, double>> row;
    for (int i = 0; i < a.n; ++i) {
        const auto b = static_cast<std::size_t>(start[static_cast<std::size_t>(i)]);
        const auto e = static_cast<std::size_t>(start[static_cast<std::size_t>(i) + 1]);
        // A row already in order is left untouched and costs only this scan, without copying.
        if (std::is_sorted(a.columns.begin() + static_cast<std::ptrdiff_t>(b),
                           a.columns.begin() + static_cast<std::ptrdiff_t>(e)))
            continue;
        row.clear();
        for (auto p = b; p < e; ++p) row.emplace_back(a.columns[p], a.values[p]);
        std::sort(row.begin(), row.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (auto p = b; p < e; ++p) {
            a.columns[p] = row[p - b].first;
            a.values[p] = row[p - b].second;
        }
    }
}

// ------------------------------------------------------- memory planning

namespace {

// Takes the expansion an earlier state made of this analysis in place of
// the storage VSS_MEM would allocate for it (counted in the handle as
// that storage would be), or gives it back when its sizes are not those.
void take_kept_expansion(VssHandle& h, VssState& st, std::size_t n1) {
    KeptExpansion& kept = st.kept_expansion;
    const auto buffer = static_cast<std::size_t>(h[H_EXPAND_BUFFER]) + 1024;
    // Only sizes are compared here, and they must match exactly. The state must also not hold an
    // expansion already, since taking the kept one would replace it.
    if (!kept.empty() && st.expanded.empty() && st.col_ptr.empty() && kept.expanded.size() == buffer &&
        kept.col_ptr.size() == n1 && kept.col_count.size() == n1) {
        st.expanded = std::move(kept.expanded);
        // Each array is attached to the handle after the move, so that its bytes are counted there
        // and can be subtracted again when the state is released.
        st.expanded.attach(h);
        st.col_ptr = std::move(kept.col_ptr);
        st.col_ptr.attach(h);
        st.col_count = std::move(kept.col_count);
        st.col_count.attach(h);
        st.workspace = std::move(kept.workspace);
        st.expansion_current = true;
    }
    // Runs in both cases: after a take it clears what is left of the kept object, and after a
    // mismatch it frees the arrays before VSS_MEM allocates new ones, so both sets are never held
    // together.
    kept.release();
}

} // namespace

// Reads H_EXPAND_BUFFER and H_FACTOR_ENTRIES from the handle, so these must be set before it runs;
// VSS_JOB calls it after VSS_ANALYSE. Arrays the state already holds are kept, and only missing
// ones are allocated.
void VSS_MEM(VssArgs& a) {
    VssHandle& h = *a.handle;
    VssState& st = state_of(h);
    const auto n1 = static_cast<std::size_t>(a.n) + 1;
    st.plan_scratch.allocate(h, n1, true);
    take_kept_expansion(h, st, n1);
    if (st.expanded.empty()) {
        // 4 x entry 85 + 4096 bytes, zeroed: fresh storage comes zeroed
        // from the system, and only the words the expansion writes are
        // touched.
        st.expanded.allocate(h, static_cast<std::size_t>(h[H_EXPAND_BUFFER]) + 1024, true);
    }
    // One test covers both arrays, because col_ptr and col_count are always taken or allocated
    // together here.
    if (st.col_ptr.empty()) {
        st.col_ptr.allocate(h, n1, false);
        st.col_count.allocate(h, n1, false);
    }
    h[H_N_MEMORY] = a.n;

    // The division comes first and drops the remainder: 3000000 entries count as 2, giving 16 MB
    // and, with the margin of 1.2, a need of 19 MB. Mode 2 is then chosen when fewer than 19 MB
    // are free. Below 1048576 entries the need is 0, which always gives mode 1 unless a mode is
    // forced.
    const std::int64_t factor_mb = 8 * (h[H_FACTOR_ENTRIES] / 1048576);
    const auto free_mb = static_cast<std::int64_t>(free_memory_bytes() / 1048576);
    const auto needed = static_cast<std::int64_t>(1.2f * static_cast<float>(factor_mb));
    int mode = needed > free_mb ? 2 : 1;
    // The environment setting wins over the estimate in both directions, whatever memory is free.
    if (const int forced = forced_storage_mode()) mode = forced;
    h[H_STORAGE_MODE] = mode;

    if (h[H_PRINT_MEMORY] == 1) {
        statistics_line(texts::MEM_VSS_MEM, megabytes(h[H_HELD_BYTES]), 2, false);
        statistics_line(texts::MEM_MAXIMUM, megabytes(h[H_PEAK_BYTES]), 2, false);
    }
}

// Unlike clear(), this leaves the handle's entries in place, so the held and peak figures can
// still be printed after the release. Calling it again without a state is harmless, as resetting
// an empty pointer does nothing.
void VSS_FREE(VssArgs& a) {
    VssHandle& h = *a.handle;
    // Releasing the state subtracts every array from entry 98 and closes
    // (and so removes) the segment files.
    h.state.reset();
    if (h[H_PRINT_MEMORY] == 1) {
        statistics_line(texts::MEM_VSS_FREE, megabytes(h[H_HELD_BYTES]), 2, false);
        statistics_line(texts::MEM_MAXIMUM, megabytes(h[H_PEAK_BYTES]), 2, false);
    }
}

// ------------------------------------------------------------ the jobs

void VSS_JOB(int job, VssArgs& a, VssControl& control) {
    // Tested outside the try block and before the switch, because VSS_FREE uses the handle without
    // a check of its own.
    if (!a.handle) throw std::invalid_argument("sparse solver: no handle");
    try {
        switch (job) {
        case 1:
            // The order matters: the checks establish row bounds and column ranges before the
            // later steps index with them, and any failure leaves by exception, so no later step
            // sees a rejected matrix.
            VSS_CHECK_MATRIX(a);
            VSS_CHECK_INPUT(a);
            VSS_PREPARE(a);
            VSS_ANALYSE(a);
            VSS_MEM(a);
            // With the flag at 1 the job stops after analysis and memory planning: the pivot
            // report is cleared and no factorisation takes place.
            if (control.neg_pivot_flag == 1) {
                control.neg_pivot_eqn = 0;
                control.neg_pivot_value = 0.0;
            } else {
                VSS_FACTOR(a, control);
            }
            break;
        case 2:
            VSS_SOLVE(a, control);
            break;
        case 3:
            VSS_FREE(a);
            break;
        // Other job numbers do nothing and raise no error.
        default:
            break;
        }
    } catch (const std::bad_alloc&) {
        // The run's allocation-failure question; if it returns, the job
        // still cannot go on.
        common::run_hooks().alloc_fail();
        throw common::RunStop("Unable to allocate memory");
    }
}

// ------------------------------------------------------------ test hooks

namespace testing {

void set_segment_word_limit(std::optional<std::int64_t> words) { segment_limit_override = words; }
void fail_trial_allocation(bool fail) { trial_fails = fail; }
void set_subscript_capacity(std::optional<std::int64_t> words) { subscript_capacity = words; }

// Two paths for each segment, the below file and then the diag file, in segment order. The list is
// empty when there is no out-of-core storage.
std::vector<std::filesystem::path> segment_paths(const VssHandle& h) {
    std::vector<std::filesystem::path> out;
    if (!h.state || !h.state->ooc) return out;
    for (const auto& s : h.state->ooc->segments) {
        out.push_back(s.below.path());
        out.push_back(s.diag.path());
    }
    return out;
}

// Returns a copy in the numbering the state stores, without the shift to 1-based numbers that
// equation_permutation and supernode_partition apply.
std::vector<int> node_permutation(const VssHandle& h) {
    if (!h.state) return {};
    const auto s = h.state->node_perm.span();
    return {s.begin(), s.end()};
}

std::vector<int> node_start(const VssHandle& h) {
    if (!h.state) return {};
    const auto s = h.state->node_start.span();
    return {s.begin(), s.end()};
}

std::vector<int> equation_permutation(const VssHandle& h) {
    std::vector<int> out;
    if (!h.state) return out;
    // Stored from 0 and reported from 1, so a stored 0, 1, 2 comes out as 1, 2, 3.
    for (int v : h.state->eq_perm.span()) out.push_back(v + 1);
    return out;
}

std::vector<int> supernode_partition(const VssHandle& h) {
    std::vector<int> out;
    if (!h.state) return out;
    for (int v : h.state->sn_start.span()) out.push_back(v + 1);
    return out;
}

std::vector<double> pivots(const VssHandle& h) {
    if (!h.state) return {};
    const auto s = h.state->pivots.span();
    return {s.begin(), s.end()};
}

// The diagonal stream's word count comes first, the below stream's second.
std::pair<std::int64_t, std::int64_t> stream_words(const VssHandle& h) {
    if (!h.state) return {0, 0};
    return {h.state->n_diag, h.state->n_below};
}

std::int64_t mmd_subscript_count(const VssHandle& h) { return h.state ? h.state->mmd_subscripts : 0; }
// Without a state this gives -1, as measured_nd_size does, while mmd_subscript_count gives 0.
std::int64_t measured_mmd_size(const VssHandle& h) { return h.state ? h.state->measured_mmd : -1; }
std::int64_t measured_nd_size(const VssHandle& h) { return h.state ? h.state->measured_nd : -1; }
bool analysed_ahead(const VssHandle& h) { return h.state && h.state->analysed_ahead; }

} // namespace testing

} // namespace vss
