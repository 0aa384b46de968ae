// Out-of-core factor storage: the factor's two value streams (below blocks
// and diagonal blocks, supernode after supernode) live in segment files,
// except a trailing part that fits the free memory (the tail). Supernodes
// are worked on in read groups held in two buffers; updates to columns
// outside the groups and the tail are read, added and written back.
#include <algorithm>
#include <stdexcept>

#include "common/run_stop.h"
#include "solver/equations/sparse/vss_factor_internal.h"
#include "solver/equations/sparse/vss_texts.h"

namespace vss {
namespace {

using Index = std::size_t;
// Stream positions are 64-bit signed integers while containers index with std::size_t; this cast
// does the conversion and expects a non-negative value.
inline Index ix(std::int64_t i) { return static_cast<Index>(i); }

// Cap on how many consecutive target columns one update block covers. The run sizes measured in
// VSS_OOC_SIZES hold only while the update in VSS_FACTOR_OOC is given the same cap.
constexpr int OOC_RUN = 64;
// Each segment takes two file numbers, so this limit keeps them at 200 or below.
constexpr std::size_t MAX_SEGMENTS = 100;
constexpr std::size_t MAX_PANELS = 100'000;

// A range of consecutive supernodes and its words in both streams.
struct Group {
    // The word ranges are half-open and count from the start of the whole stream, not of a segment
    // or buffer. Users subtract the segment's or buffer's own start to get an offset.
    int first = 0;
    int last = 0;  // inclusive
    std::int64_t diag_start = 0, diag_end = 0;
    std::int64_t below_start = 0, below_end = 0;
};

std::int64_t diag_begin(const VssState& st, int s) { return st.diag_ptr[ix(st.first_col(s))]; }
std::int64_t below_begin(const VssState& st, int s) { return st.below_ptr[ix(st.first_col(s))]; }

Group make_group(const VssState& st, int first, int last) {
    Group g;
    g.first = first;
    g.last = last;
    g.diag_start = diag_begin(st, first);
    // The ends come from the last member's own start and size, so the group may finish at the
    // final supernode without needing a following one.
    g.diag_end = diag_begin(st, last) + st.diag_words(last);
    g.below_start = below_begin(st, first);
    g.below_end = below_begin(st, last) + st.below_words(last);
    return g;
}

// Tells the update step where the words of a target block are: in the tail, in a group buffer, or
// in a scratch copy read from file. The block last acquired is remembered in members, so each
// acquire must be followed by its release before the next one.
class OocTargets final : public TargetStore {
public:
    OocTargets(VssState& st, OocStore& o) : st_(st), o_(o) {}

    // Null groups mean that only the tail and the files are consulted. The pointers are kept, not
    // copied, so groups and buffers must stay alive while updates run.
    void set_groups(const Group* diag_group, double* diag_buf, const Group* below_group, double* below_buf) {
        dg_ = diag_group;
        dbuf_ = diag_buf;
        bg_ = below_group;
        bbuf_ = below_buf;
    }

    // Locates columns t0 to t0+r-1 of supernode T in both streams. Diagonal columns are packed and
    // shrink by one word each: with last = 9, t0 = 7 and r = 2 they have 3 and 2 words, so dn_ = 3
    // + 2 = 5. Below blocks have the same number of rows in every column, hence the plain product.
    TargetWords acquire(int T, int t0, int r, int) override {
        const int last = st_.sn_start[ix(T) + 1] - 1;
        const int tl = t0 + r - 1;
        d0_ = st_.diag_ptr[ix(t0)];
        dn_ = st_.diag_ptr[ix(tl)] + (last - tl + 1) - d0_;
        b0_ = st_.below_ptr[ix(t0)];
        bn_ = static_cast<std::int64_t>(r) * st_.rows_below(T);
        TargetWords tw;
        // Cleared before the early return, so that releasing a tail block does not write back the
        // scratch of an earlier call.
        dfile_ = bfile_ = false;
        // The tail has to be tested first: its supernodes also carry a segment number, but their
        // values are never in the files.
        if (T >= o_.tail_super) {
            tw.diag = o_.tail_diag_buf.data() + (d0_ - o_.tail_diag);
            tw.below = o_.tail_below_buf.data() + (b0_ - o_.tail_below);
            return tw;
        }
        OocSegment& seg = o_.segments[ix(o_.super_segment[ix(T)])];
        // A block in the current group must be updated in the buffer. The file copy is out of
        // date, and a change made there would be overwritten when the group is written back. The
        // two streams are tested separately because their groups have different boundaries.
        if (dg_ && T >= dg_->first && T <= dg_->last) {
            tw.diag = dbuf_ + (d0_ - dg_->diag_start);
        } else {
            scratch_d_.resize(ix(std::max<std::int64_t>(dn_, 1)));
            VSS_SEG_READ(seg.diag, d0_ - seg.diag_start, scratch_d_.data(), dn_);
            tw.diag = scratch_d_.data();
            dfile_ = true;
        }
        if (bg_ && T >= bg_->first && T <= bg_->last) {
            tw.below = bbuf_ + (b0_ - bg_->below_start);
        } else {
            // At least one word is kept, as bn_ is 0 for a supernode without rows below.
            scratch_b_.resize(ix(std::max<std::int64_t>(bn_, 1)));
            VSS_SEG_READ(seg.below, b0_ - seg.below_start, scratch_b_.data(), bn_);
            tw.below = scratch_b_.data();
            bfile_ = true;
        }
        return tw;
    }

    // Writes scratch copies back to the place they were read from, using the position and length
    // saved by acquire. Tail and group blocks were changed in place and need nothing here.
    void release(int T, int, int, int) override {
        if (!dfile_ && !bfile_) return;
        OocSegment& seg = o_.segments[ix(o_.super_segment[ix(T)])];
        if (dfile_) VSS_SEG_WRITE(seg.diag, d0_ - seg.diag_start, scratch_d_.data(), dn_);
        if (bfile_) VSS_SEG_WRITE(seg.below, b0_ - seg.below_start, scratch_b_.data(), bn_);
    }

private:
    VssState& st_;
    OocStore& o_;
    const Group* dg_ = nullptr;
    const Group* bg_ = nullptr;
    double* dbuf_ = nullptr;
    double* bbuf_ = nullptr;
    std::vector<double> scratch_d_, scratch_b_;
    std::int64_t d0_ = 0, dn_ = 0, b0_ = 0, bn_ = 0;
    bool dfile_ = false, bfile_ = false;
};

// The segment of the first supernode serves the whole group, which is valid only because groups
// never cross a segment boundary. The other three transfer functions rely on the same rule.
void read_group_diag(OocStore& o, const Group& g, double* buf) {
    OocSegment& seg = o.segments[ix(o.super_segment[ix(g.first)])];
    VSS_SEG_READ(seg.diag, g.diag_start - seg.diag_start, buf, g.diag_end - g.diag_start);
}
void write_group_diag(OocStore& o, const Group& g, const double* buf) {
    OocSegment& seg = o.segments[ix(o.super_segment[ix(g.first)])];
    VSS_SEG_WRITE(seg.diag, g.diag_start - seg.diag_start, buf, g.diag_end - g.diag_start);
}
void read_group_below(OocStore& o, const Group& g, double* buf) {
    OocSegment& seg = o.segments[ix(o.super_segment[ix(g.first)])];
    VSS_SEG_READ(seg.below, g.below_start - seg.below_start, buf, g.below_end - g.below_start);
}
void write_group_below(OocStore& o, const Group& g, const double* buf) {
    OocSegment& seg = o.segments[ix(o.super_segment[ix(g.first)])];
    VSS_SEG_WRITE(seg.below, g.below_start - seg.below_start, buf, g.below_end - g.below_start);
}

// Consecutive supernodes first..end-1 grouped so that each group's words in
// one stream fit `limit`; a group also ends where the segment changes.
std::vector<Group> read_plan(const VssState& st, const OocStore& o, int end, std::int64_t limit, bool diag_stream) {
    // With limit 10 and sizes 4, 5, 3, 12 the groups are 0-1, 2 and 3. A supernode larger than the
    // limit still gets a group of its own, so the caller must choose a limit that its buffer can
    // hold.
    std::vector<Group> plan;
    int first = 0;
    std::int64_t total = 0;
    for (int s = 0; s < end; ++s) {
        const std::int64_t words = diag_stream ? st.diag_words(s) : st.below_words(s);
        const bool new_segment = s > first && o.super_segment[ix(s)] != o.super_segment[ix(s - 1)];
        if (s > first && (total + words > limit || new_segment)) {
            plan.push_back(make_group(st, first, s - 1));
            first = s;
            total = 0;
        }
        total += words;
    }
    if (end > first) plan.push_back(make_group(st, first, end - 1));
    return plan;
}

} // namespace

// Must run before VSS_OOC_PLAN, which uses the store created here and takes its panel limits from
// these maxima. At least one supernode is required, since S - 1 is used as an index.
void VSS_OOC_SIZES(VssState& st) {
    if (!st.ooc) st.ooc = std::make_unique<OocStore>();
    OocStore& o = *st.ooc;
    const int S = st.supernodes;
    o.max_diag = o.max_below = o.max_run = 0;
    // Sizes over supernodes 1 .. S-1 (all but the last).
    for (int s = 0; s + 1 < S; ++s) {
        o.max_diag = std::max(o.max_diag, st.diag_words(s));
        o.max_below = std::max(o.max_below, st.below_words(s));
        const int m = st.rows_below(s);
        const int* R = st.below_rows(s);
        // Splits the rows below into runs of consecutive numbers within one target supernode. For
        // rows 5, 6, 7, 9 with 5 and 6 in one supernode and 7 in the next, the runs have 2, 1 and
        // 1 rows, and the largest product is 2 * 4 = 8.
        for (int i = 0; i < m;) {
            const int T = st.col_super[ix(R[i])];
            int r = 1;
            while (i + r < m && r < OOC_RUN && R[i + r] == R[i + r - 1] + 1 && st.col_super[ix(R[i + r])] == T) ++r;
            o.max_run = std::max(o.max_run, static_cast<std::int64_t>(r) * m);
            i += r;
        }
    }
    // The last supernode is kept out of max_diag because it never joins a read group, but its
    // block passes through the same buffer, which therefore needs this larger size.
    o.max_diag_last = std::max(o.max_diag, st.diag_words(S - 1));
    o.max_panel = st.max_panel;
}

void VSS_OOC_PLAN(VssArgs& a, VssHandle& h, VssState& st, const ColumnEntries& ce) {
    OocStore& o = *st.ooc;
    const int S = st.supernodes;
    const std::int64_t R = std::max({static_cast<std::int64_t>(st.n), o.max_diag, o.max_panel});
    const std::int64_t E = h[H_FACTOR_ENTRIES];
    // The tail keeps two streams of 8-byte words, so 16 bytes are counted per word of this limit:
    // 1600 free bytes allow 100 words in each stream. The result is at most E and at least 1.
    o.tail_words = std::min<std::int64_t>(E, std::max<std::int64_t>(1, static_cast<std::int64_t>(free_memory_bytes() / 16)));

    // Segments: a new one starts where the running below-block total
    // passes the limit.
    const std::int64_t limit = segment_word_limit();
    o.super_segment.allocate(h, ix(S), false);
    std::vector<int> seg_first{0};
    std::int64_t total = 0;
    for (int s = 0; s < S; ++s) {
        total += st.below_words(s);
        // Only below words are counted, and the diagonal stream is cut at the same supernodes.
        // With limit 10 and sizes 6, 3, 5 the total reaches 14 at the third, which opens segment 1
        // with total 5. The second test stops an oversized supernode from leaving an empty segment
        // behind it.
        if (total > limit && s > seg_first.back()) {
            seg_first.push_back(s);
            total = st.below_words(s);
        }
        o.super_segment[ix(s)] = static_cast<int>(seg_first.size()) - 1;
    }
    if (seg_first.size() > MAX_SEGMENTS) fatal_screen(texts::FILE_NUMBERS);
    for (std::size_t k = 0; k < seg_first.size(); ++k) {
        // Segment 0 uses files 1 and 2, segment 1 files 3 and 4: odd for below blocks, even for
        // diagonal ones. The stored starts turn stream positions into file offsets.
        OocSegment seg{VSS_SEG_OPEN(static_cast<int>(2 * k + 1)), VSS_SEG_OPEN(static_cast<int>(2 * k + 2)),
                       below_begin(st, seg_first[k]), diag_begin(st, seg_first[k]), seg_first[k]};
        o.segments.push_back(std::move(seg));
    }
    h[H_SEGMENTS] = static_cast<std::int64_t>(o.segments.size());

    // Panels for the first writing.
    std::vector<Group> panels;
    {
        int first = 0;
        std::int64_t btot = 0, dtot = 0;
        for (int s = 0; s < S; ++s) {
            const std::int64_t bw = st.below_words(s);
            const std::int64_t dw = st.diag_words(s);
            // Closes the panel before s when either stream would overflow its buffer.
            if (s > first && (btot + bw > R || dtot + dw > o.max_diag_last)) {
                panels.push_back(make_group(st, first, s - 1));
                first = s;
                btot = dtot = 0;
            }
            btot += bw;
            dtot += dw;
            const bool segment_ends = s + 1 < S && o.super_segment[ix(s + 1)] != o.super_segment[ix(s)];
            // Closes the panel after s when a buffer is exactly full, the segment ends or no
            // supernode is left. This keeps every panel inside one segment and leaves none pending
            // after the loop.
            if (btot == R || dtot == o.max_diag_last || segment_ends || s + 1 == S) {
                panels.push_back(make_group(st, first, s));
                first = s + 1;
                btot = dtot = 0;
            }
            if (panels.size() > MAX_PANELS) fatal_screen(texts::SOLVER_PLEASE);
        }
    }

    // The tail: from the first panel whose remaining words in both streams
    // are fewer than W; it is never written to a file.
    o.tail_super = S;
    o.tail_below = st.n_below;
    o.tail_diag = st.n_diag;
    for (const Group& p : panels) {
        // Both streams must fit. With 1000 below and 300 diagonal words and a limit of 200, a
        // panel starting at 850 and 90 fails, as 210 diagonal words remain; one starting at 900
        // and 150 leaves 100 and 150 and becomes the tail.
        if (st.n_below - p.below_start < o.tail_words && st.n_diag - p.diag_start < o.tail_words) {
            o.tail_super = p.first;
            o.tail_below = p.below_start;
            o.tail_diag = p.diag_start;
            break;
        }
    }
    // Stored counting from 1, so S + 1 stands for no tail.
    h[H_TAIL_SUPERNODE] = o.tail_super + 1;
    h[H_TAIL_BELOW] = o.tail_below;
    h[H_TAIL_DIAG] = o.tail_diag;
    h[H_TAIL_WORDS] = o.tail_words;

    // First writing of the matrix values, panel by panel.
    {
        Tracked<double> below_panel, diag_panel;
        below_panel.allocate(h, ix(R) + 1, false);
        diag_panel.allocate(h, ix(o.max_diag_last) + 2, false);
        RowPlaces places(st.n);
        for (const Group& p : panels) {
            // Panels ascend and the tail begins exactly at a panel start, so no panel is split and
            // all later ones belong to the tail.
            if (p.first >= o.tail_super) break;
            const auto bn = p.below_end - p.below_start;
            const auto dn = p.diag_end - p.diag_start;
            // The buffers are reused, and positions without a matrix entry would otherwise keep
            // values of the previous panel.
            std::fill_n(below_panel.data(), ix(bn), 0.0);
            std::fill_n(diag_panel.data(), ix(dn), 0.0);
            VSS_LOAD_VALUES(a, st, ce, st.first_col(p.first), st.sn_start[ix(p.last) + 1], diag_panel.data(),
                            p.diag_start, below_panel.data(), p.below_start, places);
            write_group_below(o, p, below_panel.data());
            write_group_diag(o, p, diag_panel.data());
        }
    }
    // The tail's values go straight into memory.
    o.tail_below_buf.allocate(h, ix(std::max<std::int64_t>(st.n_below - o.tail_below, 1)), true);
    o.tail_diag_buf.allocate(h, ix(std::max<std::int64_t>(st.n_diag - o.tail_diag, 1)), true);
    if (o.tail_super < S) {
        RowPlaces places(st.n);
        VSS_LOAD_VALUES(a, st, ce, st.first_col(o.tail_super), st.n, o.tail_diag_buf.data(), o.tail_diag,
                        o.tail_below_buf.data(), o.tail_below, places);
    }
}

// Works from left to right: each supernode is factored, then its updates are pushed into later
// ones, in memory or directly in the files. By the time a group is read, it therefore holds the
// updates of all supernodes before it. The files and tail must have been filled by VSS_OOC_PLAN.
void VSS_FACTOR_OOC(VssHandle& h, VssState& st, FactorProgress& progress) {
    OocStore& o = *st.ooc;
    const int S = st.supernodes;
    // Factorisation over the read groups.
    const int before_tail = std::min(o.tail_super, S - 1);
    // Each limit is the size of the largest single supernode in that stream, so every group fits
    // its buffer.
    const std::vector<Group> diag_plan = read_plan(st, o, before_tail, o.max_diag, true);
    const std::vector<Group> below_plan = read_plan(st, o, before_tail, o.max_below, false);
    Tracked<double> diag_buf, below_buf;
    diag_buf.allocate(h, ix(o.max_diag_last) + 2, false);
    below_buf.allocate(h, ix(o.max_below) + 2, false);
    KernelWork work;
    work.size_for(h, st, false, OOC_RUN, 1);
    OocTargets targets(st, o);
    const int threads = common::worker_threads();
    std::size_t dq = 0, bq = 0;
    for (int s = 0; s + 1 < S; ++s) {
        progress.before(s);
        const int f = st.first_col(s);
        double* sd;
        double* sb;
        if (s < o.tail_super) {
            // The two plans advance independently: a diagonal group 0-2 can stay loaded while the
            // below groups 0 and 1-2 are exchanged.
            if (diag_plan[dq].first == s) read_group_diag(o, diag_plan[dq], diag_buf.data());
            if (below_plan[bq].first == s) read_group_below(o, below_plan[bq], below_buf.data());
            // Set anew for every supernode, since dq and bq may have moved on after the previous
            // one.
            targets.set_groups(&diag_plan[dq], diag_buf.data(), &below_plan[bq], below_buf.data());
            sd = diag_buf.data() + (st.diag_ptr[ix(f)] - diag_plan[dq].diag_start);
            sb = below_buf.data() + (st.below_ptr[ix(f)] - below_plan[bq].below_start);
        } else {
            targets.set_groups(nullptr, nullptr, nullptr, nullptr);
            sd = o.tail_diag_buf.data() + (st.diag_ptr[ix(f)] - o.tail_diag);
            sb = o.tail_below_buf.data() + (st.below_ptr[ix(f)] - o.tail_below);
        }
        VSS_PANEL_FACTOR(sd, sb, st.width(s), st.rows_below(s), work, threads);
        VSS_SUPER_UPDATE(st, s, sd, sb, targets, work, OOC_RUN, false, threads, false);
        if (s < o.tail_super) {
            // Written only after the update of the group's last supernode, because earlier members
            // also change later ones in the same buffer.
            if (diag_plan[dq].last == s) write_group_diag(o, diag_plan[dq++], diag_buf.data());
            if (below_plan[bq].last == s) write_group_below(o, below_plan[bq++], below_buf.data());
        }
    }
    // The last supernode: a dense block without rows below.
    {
        const int L = S - 1;
        const Group g = make_group(st, L, L);
        if (L < o.tail_super) {
            // Reading has to wait until the loop is over, when the file holds the updates of all
            // earlier supernodes.
            read_group_diag(o, g, diag_buf.data());
            VSS_PANEL_FACTOR(diag_buf.data(), nullptr, st.width(L), 0, work, threads);
            write_group_diag(o, g, diag_buf.data());
        } else {
            VSS_PANEL_FACTOR(o.tail_diag_buf.data() + (g.diag_start - o.tail_diag), nullptr, st.width(L), 0, work,
                             threads);
        }
    }
    // Pivots: the first word of every column in the packed diagonal blocks.
    for (int s = 0; s < S; ++s) {
        const Group g = make_group(st, s, s);
        const double* d;
        if (s < o.tail_super) {
            // The group buffers are no longer needed, so diag_buf is reused to read back one
            // factored block at a time; max_diag_last covers the largest of them.
            read_group_diag(o, g, diag_buf.data());
            d = diag_buf.data();
        } else {
            d = o.tail_diag_buf.data() + (g.diag_start - o.tail_diag);
        }
        // In a packed block of width 3 the pivots lie at offsets 0, 3 and 5.
        for (int j = st.first_col(s); j < st.sn_start[ix(s) + 1]; ++j)
            st.pivots[ix(j)] = d[st.diag_ptr[ix(j)] - g.diag_start];
    }
}

} // namespace vss
