// The current gap: its group row, its target-segment set and the node table
// of the segment on which its contact point is evaluated; the equations of
// its contact-side nodes; the current positions of contact points and target
// nodes; comparisons of segment sets; the target part of gap forces and
// motions.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/contact/gap/face_search.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/gap/surface_kernels.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/equation_numbers.h"

namespace solver::contact {

namespace {

// The coordinates of word w (x of a node) in one of the target arrays.
Xyz xyz_at(const Vec1<float>& a, std::int32_t w) { return {a(w), a(w + 1), a(w + 2)}; }

// Word index of node j (1-based) of global segment s of the current group.
std::int32_t node_word(std::int32_t s, std::int32_t j) {
    const auto& gs = GAP_STATE;
    const auto& row = GAP_CONTROL.groups[static_cast<std::size_t>(gs.current_group - 1)];
    // Segments are laid out one after another, each with three words per node. With first_word 1,
    // first_segment 1 and 4 nodes a segment, node 3 of segment 2 is at word 1 + 12 + 6 = 19.
    // Neither s nor j is checked, so s must belong to the current group and j must not exceed its
    // nodes per segment.
    return gs.first_word + 3 * row.nodes_per_segment() * (s - gs.first_segment) + 3 * (j - 1);
}

// True when the node position at word w is present (its first presence word
// is not negative).
bool word_present(std::int32_t w) { return w > 0 && GAP_ARRAYS.target_eq(w) >= 0; }

// Why the last segment set could not be built: the segments concerned and
// the cause, for the message that ends the run.
struct SetFailure {
    // Entries left at 0 are unused; the stop routine skips them.
    std::array<std::int32_t, 4> segments{};
    std::string cause;
};
// GAP_SELECT clears this before each search and note_set_failure overwrites it as a whole, so the
// message that ends the run tells of the current gap and not of an earlier one.
SetFailure set_failure;

// The target segment `s` (global number) as the messages name it: its
// number among the target segments, its nodes and its surface.
std::string segment_text(std::int32_t s) {
    const auto& gs = GAP_STATE;
    const auto& a = GAP_ARRAYS;
    const auto& row = GAP_CONTROL.groups[static_cast<std::size_t>(gs.current_group - 1)];
    std::array<std::int32_t, 9> nodes{};
    // Mode 0 asks for corner and further nodes together. The array starts at zero and the loop
    // below leaves zeros out, so a node that is absent from the segment does not appear in the
    // text.
    const std::int32_t n = GAP_ELEM_NODES(gs.face_kind, row.nodes_per_segment(), s, nodes, 0);
    const std::int32_t face = a.segment_number(s);
    std::string text = (gs.surface_kind == 1 ? "line " : "face ") + std::to_string(face) + " (nodes";
    for (std::int32_t j = 0; j < n; ++j)
        if (nodes[static_cast<std::size_t>(j)] != 0) text += " " + std::to_string(nodes[static_cast<std::size_t>(j)]);
    if (const std::int32_t id = GAP_SET_ORIGINS.surface_of_face(face); id != 0) text += ", surface " + std::to_string(id);
    return text + ")";
}

std::string id_list(std::span<const std::int32_t> ids) {
    std::string text;
    for (std::size_t i = 0; i < ids.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(ids[i]);
    return text;
}

// Ends the run when no target segment could be found or built for the
// current gap: the message names the contact node, its set or gap group, the
// surfaces and segments concerned and the cause.
[[noreturn]] void incompatible_surfaces_stop() {
    // Reads the current gap and group from GAP_STATE, so it can be called only after GAP_SELECT
    // has set both.
    const auto& gs = GAP_STATE;
    const auto& a = GAP_ARRAYS;
    const std::int32_t k = gs.current_gap;
    const std::int32_t element_group = GAP_CONTROL.element_group[static_cast<std::size_t>(gs.current_group - 1)];
    // A null origin marks a group of gap elements, which has no source or target surfaces to name.
    // The branches below depend on this.
    const GapSetOrigin* origin = GAP_SET_ORIGINS.of_group(element_group);
    SurfaceReport report;
    std::string who = "Contact node " + std::to_string(a.contact_node(k)) + " (gap element " +
                      std::to_string(a.label(k)) + ") of ";
    if (origin != nullptr)
        who += "node-to-surface set " + std::to_string(origin->set_id) + ": source surfaces " + id_list(origin->sources) +
               ", target surfaces " + id_list(origin->targets) + ".";
    else
        who += "gap element group " + std::to_string(element_group) + ".";
    report.lines.push_back(who);
    std::vector<std::int32_t> segments;
    // Zeros and repeated segments are dropped while the order of the failed set is kept, so a set
    // {12, 12, 0, 0} is reported as the one segment 12.
    for (const std::int32_t s : set_failure.segments)
        if (s > 0 && std::find(segments.begin(), segments.end(), s) == segments.end()) segments.push_back(s);
    if (!segments.empty()) {
        std::string list = "Its nearest target segments: ";
        for (std::size_t i = 0; i < segments.size(); ++i) list += (i == 0 ? "" : ", ") + segment_text(segments[i]);
        report.lines.push_back(list + ".");
    }
    report.lines.push_back(set_failure.cause.empty() ? "No target segment could be found for it."
                                                     : set_failure.cause);
    // The surfaces to check: those of the segments concerned, else the
    // set's targets; for gap elements the segments themselves.
    for (const std::int32_t s : segments) {
        const std::int32_t face = a.segment_number(s);
        // Surface numbers can carry a sign, which is removed so that both signs of a surface give
        // one entry. Without an origin the segment's own number takes the surface's place.
        const std::int32_t id = origin != nullptr ? std::abs(GAP_SET_ORIGINS.surface_of_face(face)) : face;
        if (id != 0 && std::find(report.surfaces.begin(), report.surfaces.end(), id) == report.surfaces.end())
            report.surfaces.push_back(id);
    }
    if (origin != nullptr && report.surfaces.empty())
        for (const std::int32_t id : origin->targets) report.surfaces.push_back(std::abs(id));
    // Tells the reader of the report that the numbers in its surface list are segment numbers,
    // which is the case for gap elements.
    report.segments = origin == nullptr;
    gapsurf_stop(3, 0, report);
}

// ---- Two line segments meeting at a node ----

void line_pair(std::int32_t A, std::int32_t B) {
    // Finds which line ends where the other begins and names them P and Q in that order, so that
    // the built segment runs from P over the shared node to Q. Lines that meet with their first
    // ends, or with their second ends, count as having no common end.
    auto& gs = GAP_STATE;
    auto& table = SEGMENT_NODE_TABLE;
    const auto& a = GAP_ARRAYS;
    const std::int32_t n = GAP_CONTROL.groups[static_cast<std::size_t>(gs.current_group - 1)].nodes_per_segment();
    // Points are compared by exact equality of their coordinates at the start of the step, not by
    // node number, so two nodes lying at the same place count as one.
    const auto same = [&](std::int32_t w1, std::int32_t w2) {
        return xyz_at(a.target_xyz_start, w1) == xyz_at(a.target_xyz_start, w2);
    };
    std::int32_t code = 0;
    if (same(node_word(B, 1), node_word(A, 2))) code = 2;
    // Tested last, so it decides when both ends coincide and the two lines form a closed loop: B
    // then comes first.
    if (same(node_word(A, 1), node_word(B, 2))) code = 1;
    if (code == 0) {
        note_set_failure(std::array{A, B}, "These lines have no end in common: no segment can be made of them.");
        return;
    }
    const std::int32_t P = code == 2 ? A : B, Q = code == 2 ? B : A;
    // A three-node line gives its middle node where that is present, otherwise its far end. The
    // built segment then covers the inner halves of two three-node lines, or the whole of two
    // two-node lines.
    const auto mid = [&](std::int32_t s, std::int32_t fallback) {
        if (n == 3 && word_present(node_word(s, 3))) return node_word(s, 3);
        return node_word(s, fallback);
    };
    // Cleared first, since a slot left at 0 is later entered as an absent node.
    table.search_index = {};
    table.search_index[0] = mid(P, 1);
    table.search_index[1] = mid(Q, 2);
    // The shared node goes into the third slot, between the two ends in slots one and two, so the
    // contact point can pass from one line to the other within one segment.
    table.search_index[2] = node_word(P, 2);
    gs.built_node_count = 3;
    gs.search_found = 1;
}

// ---- Faces sharing a corner or an edge ----

// Corner word of corner j (1..4) of a face segment; the face's stored node
// count n (4, 8 or 9 nodes).
std::int32_t corner(std::int32_t s, std::int32_t j) { return node_word(s, j); }

// What two or four faces have in common, seen from the first face. A match of 0 means that the
// face has no node at that corner; the two results are corner numbers of the first face, 0 when
// none was found.
struct Topology {
    std::array<std::int32_t, 4> faces{};
    std::int32_t count = 0;
    std::int32_t corner_result = 0, edge_result = 0;
    // The matching node (1..4) of each face for each corner of the first face.
    std::array<std::array<std::int32_t, 4>, 4> match{};
};

bool same_point(std::int32_t w1, std::int32_t w2) {
    const auto& a = GAP_ARRAYS;
    return xyz_at(a.target_xyz_start, w1) == xyz_at(a.target_xyz_start, w2);
}

// Decides whether the faces in `set` can form a patch and fills `t` with their matching corners.
// The set is also an output: it may be widened to all candidates or cut to a pair, and the caller
// must record the set as it stands afterwards.
bool FACE_SET_TOPOLOGY(std::array<std::int32_t, 4>& set, bool one_requested, Topology& t) {
    const auto& cs = CONTACT_SEARCH_WORK;
    // A pair picked out of more than two candidates is checked first. Two common corners mean a
    // common edge and the pair stands; one means that the faces only touch at a corner, and the
    // patch needs the faces around it too.
    if (set[2] == 0 && one_requested && cs.cand_count > 2) {
        std::int32_t shared = 0;
        for (int i = 1; i <= 4; ++i)
            for (int j = 1; j <= 4; ++j)
                if (same_point(corner(set[0], i), corner(set[1], j))) {
                    ++shared;
                    break;
                }
        if (shared == 1) {
            // The candidates replace the pair, up to four of them; with fewer, the remaining
            // places become 0.
            for (int i = 0; i < 4; ++i)
                set[static_cast<std::size_t>(i)] = i < cs.cand_count ? cs.cands[static_cast<std::size_t>(i)] : 0;
        } else if (shared != 2) {
            note_set_failure(std::span<const std::int32_t>(set.data(), 2),
                             shared == 0 ? "These faces have no corner in common: no patch can be made of them."
                                         : "These faces have more than two corners in common: a face given "
                                           "twice makes no patch.");
            return false;
        }
    }
    t = {};
    t.count = set[2] != 0 ? 4 : 2;
    // A set of three faces (no fourth) is taken as the pair of its first two.
    if (t.count == 4 && set[3] == 0) {
        t.count = 2;
        // The third face is removed from the caller's set as well, so that the set recorded as
        // built names only the faces really used.
        set[2] = 0;
    }
    for (int f = 0; f < t.count; ++f) t.faces[static_cast<std::size_t>(f)] = set[static_cast<std::size_t>(f)];
    for (int k = 1; k <= 4; ++k) {
        // Counts the faces that meet at corner k, starting with the first face itself: 4 means
        // that all four meet there, 2 that a pair does. The last such corner wins, so a pair
        // sharing corners 2 and 3 of the first face gives an edge result of 3.
        std::int32_t count = 1;
        t.match[0][static_cast<std::size_t>(k - 1)] = k;
        for (int f = 1; f < t.count; ++f)
            for (int j = 1; j <= 4; ++j)
                if (same_point(corner(set[0], k), corner(t.faces[static_cast<std::size_t>(f)], j))) {
                    ++count;
                    t.match[static_cast<std::size_t>(f)][static_cast<std::size_t>(k - 1)] = j;
                    break;
                }
        if (count == 4) t.corner_result = k;
        if (count == 2) t.edge_result = k;
    }
    // Two faces with every corner in common lie on one another: a face
    // given twice (in two target surfaces, say) makes no patch.
    if (t.count == 2) {
        std::int32_t shared = 0;
        for (int k = 0; k < 4; ++k) shared += t.match[1][static_cast<std::size_t>(k)] != 0 ? 1 : 0;
        if (shared == 4) {
            note_set_failure(std::span<const std::int32_t>(set.data(), 2),
                             "These faces lie on one another: a face given twice makes no patch.");
            return false;
        }
    }
    // Four faces make a patch about a corner they all share, two about a
    // shared corner of their common edge.
    const bool found = t.count == 4 ? t.corner_result != 0 : t.edge_result != 0;
    if (!found)
        note_set_failure(std::span<const std::int32_t>(set.data(), static_cast<std::size_t>(t.count)),
                         t.count == 4 ? "These four faces have no corner in common: no patch can be made of them."
                                      : "These faces have no corner in common: no patch can be made of them.");
    return found;
}

// Turns the matched corners into the words of the patch's nodes in SEGMENT_NODE_TABLE. The patch
// is centred on the shared corner or edge, so a contact point near it stays inside one segment.
// Needs a topology for which FACE_SET_TOPOLOGY returned true.
void FACE_PATCH_NODES(const Topology& t) {
    auto& gs = GAP_STATE;
    auto& table = SEGMENT_NODE_TABLE;
    const std::int32_t n = GAP_CONTROL.groups[static_cast<std::size_t>(gs.current_group - 1)].nodes_per_segment();
    table.search_index = {};
    // Corner numbers run round the face, so 4 is followed by 1.
    const auto next = [](std::int32_t r) { return r % 4 + 1; };
    // Corner numbers r0..r3 of face f from its node at the shared corner.
    const auto corners = [&](int f, std::int32_t r0) {
        // Starting from the shared corner: r[0] is that corner, r[1] the next, r[2] the opposite
        // one and r[3] the one before it. For r0 = 3 this gives 3, 4, 1, 2.
        std::array<std::int32_t, 4> r{r0, 0, 0, 0};
        for (int i = 1; i < 4; ++i) r[static_cast<std::size_t>(i)] = next(r[static_cast<std::size_t>(i - 1)]);
        (void)f;
        return r;
    };
    // Gives 0 both for a node number beyond the stored nodes of the faces and for a node marked
    // absent, so callers can test one value before falling back to a corner.
    const auto word_if = [&](std::int32_t s, std::int32_t j) -> std::int32_t {
        if (j > n) return 0;
        const std::int32_t w = node_word(s, j);
        return word_present(w) ? w : 0;
    };
    if (t.count == 4) {
        const std::int32_t k = t.corner_result;
        std::array<std::int32_t, 4> pos_face{};
        pos_face[0] = 0;
        // The faces are put in order round the shared corner, with the first face at position 1.
        // The order of the numbers in the set says nothing about how the faces lie.
        const auto r_first = corners(0, k);
        std::array<int, 4> position{1, 0, 0, 0};
        for (int f = 1; f < 4; ++f) {
            const std::int32_t s = t.faces[static_cast<std::size_t>(f)];
            bool has_r3 = false, has_r1 = false;
            for (int j = 1; j <= 4; ++j) {
                if (same_point(corner(s, j), corner(t.faces[0], r_first[3]))) has_r3 = true;
                if (same_point(corner(s, j), corner(t.faces[0], r_first[1]))) has_r1 = true;
            }
            // A face that also touches the corner before the shared one is the neighbour at
            // position 2, and one that touches the corner after it is at position 4. A face that
            // touches neither lies diagonally opposite, at position 3.
            position[static_cast<std::size_t>(f)] = has_r3 ? 2 : has_r1 ? 4 : 3;
        }
        for (int f = 0; f < 4; ++f) {
            const std::int32_t s = t.faces[static_cast<std::size_t>(f)];
            // The number of the shared corner differs from face to face, so each face is walked
            // from its own matching corner.
            const std::int32_t r0 = t.match[static_cast<std::size_t>(f)][static_cast<std::size_t>(k - 1)];
            const auto r = corners(f, r0);
            const std::size_t slot = static_cast<std::size_t>(position[static_cast<std::size_t>(f)] - 1);
            std::int32_t w = 0;
            if (n >= 9) {
                // With nine-node faces the patch joins the four face centres, and the mid-side
                // node between r[3] and the shared corner goes into slots 5 to 8, between two
                // neighbouring centres.
                w = word_if(s, 9);
                table.search_index[4 + slot] = word_if(s, r[3] + 4);
            } else if (n >= 8) {
                // With eight-node faces the patch corners are the mid-side nodes of the edges
                // leaving the shared corner; where one is absent, the corner at the far end of
                // that edge is used.
                w = word_if(s, r[3] + 4);
                if (w == 0) w = node_word(s, r[3]);
            } else {
                w = node_word(s, r[3]);
            }
            table.search_index[slot] = w;
        }
        // The shared corner is the centre node of the patch, whatever the number of nodes in the
        // faces.
        table.search_index[8] = corner(t.faces[0], k);
        // The count stays 9 even when slots 5 to 8 are empty: their 0 words make GAP_SELECT mark
        // them as absent.
        gs.built_node_count = 9;
        return;
    }
    // Two faces sharing an edge: r0 at the edge result.
    const std::int32_t k = t.edge_result;
    const std::array<std::int32_t, 2> r0{t.match[0][static_cast<std::size_t>(k - 1)],
                                         t.match[1][static_cast<std::size_t>(k - 1)]};
    const auto r_a = corners(0, r0[0]), r_b = corners(1, r0[1]);
    // P: the face whose corner before r0 is shared too.
    const auto before_shared = [&](int f) {
        const std::int32_t s = t.faces[static_cast<std::size_t>(f)];
        const std::int32_t other = t.faces[static_cast<std::size_t>(1 - f)];
        const std::int32_t rb = (f == 0 ? r_a : r_b)[3];
        for (int j = 1; j <= 4; ++j)
            if (same_point(corner(s, rb), corner(other, j))) return true;
        return false;
    };
    const int pf = before_shared(0) ? 0 : 1, qf = 1 - pf;
    const std::int32_t P = t.faces[static_cast<std::size_t>(pf)], Q = t.faces[static_cast<std::size_t>(qf)];
    const auto rp = pf == 0 ? r_a : r_b, rq = pf == 0 ? r_b : r_a;
    const auto m = [&](std::int32_t s, std::int32_t r) { return word_if(s, r + 4); };
    const auto or_corner = [&](std::int32_t w, std::int32_t s, std::int32_t r) { return w != 0 ? w : node_word(s, r); };
    auto& si = table.search_index;
    // Two four-node faces are merged whole: their four outer corners become the patch corners, and
    // the two ends of the common edge become the mid-side nodes in slots 5 and 7. Slots 6 and 8
    // have no node, hence a count of 7.
    if (n <= 4) {
        si[0] = node_word(P, rp[2]);
        si[1] = node_word(Q, rq[2]);
        si[2] = node_word(Q, rq[3]);
        si[3] = node_word(P, rp[1]);
        si[4] = node_word(P, rp[3]);
        si[6] = node_word(Q, rq[0]);
        gs.built_node_count = 7;
        return;
    }
    // With mid-side nodes the patch reaches only halfway into each face: its corners are the
    // middles of the four sides that meet the common edge. Each falls back to the outer corner of
    // that side when its middle node is absent.
    si[0] = or_corner(m(P, rp[2]), P, rp[2]);
    si[1] = or_corner(m(Q, rq[1]), Q, rq[2]);
    si[2] = or_corner(m(Q, rq[3]), Q, rq[3]);
    si[3] = or_corner(m(P, rp[0]), P, rp[1]);
    si[4] = node_word(P, rp[3]);
    si[6] = node_word(Q, rq[0]);
    // The middle node of the common edge is the centre of the patch. When it is absent the node
    // count is cut so that slot 9 is not read.
    const std::int32_t pm3 = m(P, rp[3]);
    if (n >= 9) {
        // The face centres lie midway along the two patch sides parallel to the common edge, so
        // they take slots 6 and 8. Because slot 8 is then in use, the count does not fall below 8.
        si[5] = word_if(Q, 9);
        si[7] = word_if(P, 9);
        si[8] = pm3;
        gs.built_node_count = pm3 != 0 ? 9 : 8;
    } else {
        si[8] = pm3;
        gs.built_node_count = pm3 != 0 ? 9 : 7;
    }
}

// The set chooser of explicit target segments.
void GAP_SEGMENT_SET(std::int32_t kseg) {
    // Takes the set already requested in GAP_STATE, or picks one from the candidates of the
    // contact search, and builds its patch. A return with search_found still 0 means failure, and
    // GAP_SELECT then ends the run.
    auto& gs = GAP_STATE;
    auto& cs = CONTACT_SEARCH_WORK;
    const auto& a = GAP_ARRAYS;
    const std::int32_t k = gs.current_gap;
    gs.search_found = 0;
    std::array<std::int32_t, 4> work{};
    if (gs.set_size > 1) {
        // The set of the last built patch against the requested one (the
        // primary segment and further segments just set): a patch is reused
        // only for the very set it was built for.
        const std::array<std::int32_t, 4> built = gs.built_set;
        if (gs.built_size > 0 && GAP_SAME_SEGMENT(k, built, gs.built_size, 4) == 1) {
            gs.search_found = 1;
            // GAP_SELECT has just reset the node count to that of a single segment, so the count
            // of the reused patch must be put back.
            gs.seg_node_count = gs.built_node_count;
            return;
        }
        // The requested set is kept as primary plus further segments; here it becomes one list,
        // with at most four entries.
        work[0] = gs.primary_segment;
        for (int i = 1; i < 4 && i < gs.set_size; ++i) work[static_cast<std::size_t>(i)] = gs.set_segments[static_cast<std::size_t>(i - 1)];
    } else {
        // Three candidates, or more than four, do not determine a patch when no segment is given
        // to start from.
        if (kseg == 0 && (cs.cand_count == 3 || cs.cand_count > 4)) gapsurf_stop(4, a.contact_node(k));
        // Ascending order makes the choice independent of the order in which the search met the
        // segments.
        ISORT_ASC(std::span<std::int32_t>(cs.cands.data(), static_cast<std::size_t>(cs.cand_count)), cs.cand_count);
        const auto is_cand = [&](std::int32_t s) {
            for (std::int32_t i = 0; i < cs.cand_count; ++i)
                if (cs.cands[static_cast<std::size_t>(i)] == s) return true;
            return false;
        };
        bool chosen = false;
        // A stored length of at most 2 means that the gap was on one segment or a pair. If just
        // one of the old segments is still a candidate, it is paired with kseg, which keeps the
        // patch on the side the contact point comes from. With stored pair 5 and 8, candidates 6,
        // 8, 9 and kseg 6, the new pair is 6 and 8.
        if (kseg > 0 && gs.stored_list_len <= 2) {
            // The status holds the primary segment with a sign; only the number matters here.
            const std::int32_t primary = std::abs(static_cast<std::int32_t>(a.status(k)));
            const std::int32_t further = gap_seg(k, 1);
            const bool p_in = is_cand(primary), f_in = further > 0 && is_cand(further);
            if (!p_in && f_in && further != kseg) {
                // The smaller number goes first, the same order as in the sorted candidates.
                work = {std::min(kseg, further), std::max(kseg, further), 0, 0};
                chosen = true;
            } else if (!f_in && p_in && primary != kseg) {
                work = {std::min(kseg, primary), std::max(kseg, primary), 0, 0};
                chosen = true;
            }
        }
        if (!chosen) {
            if (cs.cand_count == 2) {
                work = {cs.cands[0], cs.cands[1], 0, 0};
            } else {
                // A single candidate leaves the second entry 0, which the test below turns into a
                // failure.
                for (int i = 0; i < 4; ++i) work[static_cast<std::size_t>(i)] = i < cs.cand_count ? cs.cands[static_cast<std::size_t>(i)] : 0;
            }
        }
    }
    if (work[1] == 0) {  // a single segment makes no patch
        note_set_failure(std::span<const std::int32_t>(work.data(), 1),
                         "No second target segment lies as near to it: no patch can be made.");
        return;
    }
    if (gs.surface_kind == 1) {
        line_pair(work[0], work[1]);
        // Lines form pairs only, so further entries are dropped before the set is recorded.
        work[2] = work[3] = 0;
        if (gs.search_found == 0) return;
    } else {
        Topology t;
        if (!FACE_SET_TOPOLOGY(work, gs.set_size <= 1, t)) return;
        FACE_PATCH_NODES(t);
        gs.search_found = 1;
    }
    // The set is recorded as it was really built, after any change made to it above. A work list
    // {3, 7, 0, 0} gives primary segment 3, further segment 7 and size 2. The copy in built_set is
    // what the next call compares with to reuse the patch.
    gs.primary_segment = work[0];
    gs.built_set = work;
    gs.set_segments = {work[1], work[2], work[3], 0, 0, 0};
    std::int32_t count = 0;
    for (const auto s : work)
        if (s != 0) ++count;
    gs.set_size = count;
    gs.built_size = count;
    gs.seg_node_count = gs.built_node_count;
    gs.search_found = 1;
}

} // namespace

void note_set_failure(std::span<const std::int32_t> segments, const std::string& cause) {
    // Clearing first keeps segments of an earlier, longer set from staying behind; segments beyond
    // the fourth are not kept.
    set_failure = {};
    for (std::size_t i = 0; i < segments.size() && i < set_failure.segments.size(); ++i)
        set_failure.segments[i] = segments[i];
    set_failure.cause = cause;
}

// ---- Group and weights ----

std::int32_t gap_group(std::int32_t k) { return GAP_ARRAYS.group_of(k); }
// The gaps of a group are numbered without a break, so its first gap is this value plus 1.
std::int32_t gaps_before(std::int32_t group) { return GAP_CONTROL.group_first_gap[static_cast<std::size_t>(group - 1)]; }
double source_weight(std::int32_t c, std::int32_t j) {
    // c is the number of contact-side nodes and j the node among them. Both index the table from
    // 1, and a pair outside 1 to 6 gets weight 0 instead of reading past it.
    if (c < 1 || c > 6 || j < 1 || j > 6) return 0;
    return GAP_CONTROL.weights[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)];
}

// ---- GAP_SELECT ----

void GAP_SELECT(std::int32_t N, std::span<const std::int32_t> kseg, std::int32_t mode, std::int32_t flag) {
    // Makes gap N current and fills the node table of its target segment. Mode 0 takes the further
    // segments from the gap's stored list and -1 from its previous list; mode 1 means the single
    // segment kseg[0], and a larger mode is the number of segments given in kseg. A number outside
    // the gaps leaves all state as it was.
    auto& gs = GAP_STATE;
    auto& c = GAP_CONTROL;
    auto& a = GAP_ARRAYS;
    auto& table = SEGMENT_NODE_TABLE;
    if (N < 1 || N > a.N) return;
    const std::int32_t g = gap_group(N);
    const GapGroupRow& row = c.groups[static_cast<std::size_t>(g - 1)];
    // Values that depend only on the group are read once and kept until a gap of another group is
    // selected.
    if (g != gs.current_group) {
        gs.group_gaps = row.gaps();
        gs.target_moves = row.target_moves();
        gs.friction_kind = row.friction();
        // The step's friction model can override the group: model 3 applies to every group, while
        // model 2 only changes groups of kind 3 into kind 2.
        if (GAP_STEP.FRICTION_MODEL == 3) gs.friction_kind = 3;
        else if (GAP_STEP.FRICTION_MODEL == 2 && row.friction() == 3) gs.friction_kind = 2;
        gs.direction_option = row.direction_option();
        gs.surface_kind = row.surface_kind();
        if (gs.surface_kind > 0) {
            gs.first_segment = row.first_segment();
            gs.last_segment = row.first_segment() + row.segments() - 1;
            gs.first_word = row.first_word();
            // Both ends are inclusive: 20 segments of 4 nodes starting at word 1 end at word 240.
            gs.last_word = row.first_word() - 1 + 3 * row.nodes_per_segment() * row.segments();
            gs.face_kind = c.face_kind[static_cast<std::size_t>(g - 1)];
            gs.face_node_count = row.nodes_per_segment();
            // Only the number of nodes used changes for these kinds; the spacing of segments in
            // the word arrays still follows nodes_per_segment.
            if (gs.face_kind == 3 || gs.face_kind == 4) gs.face_node_count = row.nodes_per_segment() >= 8 ? 6 : 3;
            // The list leaves out the primary segment, so a capacity of 3 allows sets of four
            // segments and 6 allows sets of seven.
            gs.list_capacity = gs.face_kind == 0 ? 3 : 6;
        }
        gs.current_group = g;
    }
    if (gs.surface_kind == 1) {
        const auto& d = c.line_direction[static_cast<std::size_t>(g - 1)];
        // Set on every call and not only on a change of group, because GAP_WORK is shared working
        // storage.
        GAP_WORK.t2 = {d[0], d[1], d[2]};
    }
    gs.current_gap = N;
    const std::int32_t k0 = kseg.empty() ? 0 : kseg[0];
    gs.primary_segment = k0;
    if (gs.surface_kind > 0) gs.seg_node_count = row.nodes_per_segment();
    gs.set_size = std::max(mode, 1);
    gs.set_segments = {};
    bool to_search = false;
    if (mode <= 0) {
        // One further segment in the stored list is enough to show that the gap lies on a patch,
        // which has to be built or found again.
        const std::int16_t first = mode == 0 ? gap_seg(N, 1) : gap_seg_prev(N, 1);
        gs.set_segments[0] = first;
        if (first > 0) {
            gs.set_size = 2;
            to_search = true;
        }
    } else if (mode >= 2) {
        for (std::int32_t i = 1; i < mode && i <= 6; ++i)
            gs.set_segments[static_cast<std::size_t>(i - 1)] =
                static_cast<std::size_t>(i) < kseg.size() ? kseg[static_cast<std::size_t>(i)] : 0;
        // Only two further segments come from kseg in this mode; the fourth of the set is taken
        // from the accepted segments of the search, when there are that many.
        if (mode == 3) {
            const auto& cs = CONTACT_SEARCH_WORK;
            gs.set_segments[2] = cs.accepted_count >= 4 ? cs.accepted[3] : 0;
        }
        // The size runs up to the last entry that is not 0, counting the primary: further segments
        // {7, 0, 9} give 4.
        std::int32_t count = 1;
        const std::int32_t further = gs.face_kind == 0 ? 4 : 6;
        for (std::int32_t i = 0; i < further; ++i)
            if (gs.set_segments[static_cast<std::size_t>(i)] != 0) count = i + 2;
        gs.set_size = count;
        to_search = true;
    }
    if (!to_search && gs.set_size == 1 && flag < 1) {
        // Without a segment the gap and group are set but the node table is not filled, so its
        // contents must not be used after such a call.
        if (k0 < 1) return;
        if (gs.face_kind == 0) {
            const std::int32_t n = row.nodes_per_segment();
            gs.segment_word = gs.first_word + 3 * n * (k0 - gs.first_segment);
            for (std::int32_t k = 1; k <= n && k <= 9; ++k) {
                const std::int32_t w = gs.segment_word + 3 * (k - 1);
                const auto kk = static_cast<std::size_t>(k - 1);
                table.used_index[kk] = w;
                // Turns a word index into a node index: word 19 gives 18 / 3 + 1 = 7.
                table.node_no[kk] = a.target_node_no((w - 1) / 3 + 1);
                table.committed[kk] = xyz_at(a.target_xyz_start, w);
                table.current[kk] = xyz_at(a.target_xyz_now, w);
                // These words serve two ends: a negative first word marks an absent node, and
                // positive ones are the equation numbers of x, y and z, which GAP_TARGET_REL_DISP
                // reads from here.
                table.presence[kk] = {a.target_eq(w), a.target_eq(w + 1), a.target_eq(w + 2)};
            }
            return;
        }
    }
    // The stored list of the gap.
    std::int32_t len = 0;
    for (std::int32_t i = 1; i <= gs.list_capacity; ++i) {
        if ((mode == -1 ? gap_seg_prev(N, i) : gap_seg(N, i)) == 0) break;
        ++len;
    }
    // Counts the primary segment too, so 1 means that no further segment is stored.
    gs.stored_list_len = len + 1;
    if (mode <= 0) {
        for (std::int32_t i = 1; i <= len && i <= 6; ++i)
            gs.set_segments[static_cast<std::size_t>(i - 1)] = mode == -1 ? gap_seg_prev(N, i) : gap_seg(N, i);
        // Explicit targets form sets of up to four segments; the patches of
        // the face search hold up to seven faces.
        if (len >= 1) gs.set_size = std::min(len + 1, gs.face_kind == 0 ? 4 : 7);
    }
    set_failure = {};
    if (gs.face_kind == 0) {
        GAP_SEGMENT_SET(k0);
    } else {
        // The face search starts from the hint belonging to the same state, current or previous,
        // as the segment list.
        gs.search_hint = mode == -1 ? a.hint_prev(N) : a.hint(N);
        CONT_TARGET_SEARCH(flag, mode);
    }
    // Does not return, so the code below can rely on the search words of a patch that was built or
    // found.
    if (gs.search_found == 0) incompatible_surfaces_stop();
    for (std::int32_t k = 1; k <= gs.seg_node_count && k <= 9; ++k) {
        const auto kk = static_cast<std::size_t>(k - 1);
        const std::int32_t w = table.search_index[kk];
        table.used_index[kk] = w;
        if (w <= 0) {
            // The coordinates of an absent node keep their old values; only the presence words
            // tell that they are not to be used.
            table.presence[kk] = {-1, -1, -1};
            table.node_no[kk] = 0;
            continue;
        }
        table.node_no[kk] = a.target_node_no((w - 1) / 3 + 1);
        table.committed[kk] = xyz_at(a.target_xyz_start, w);
        table.current[kk] = xyz_at(a.target_xyz_now, w);
        table.presence[kk] = {a.target_eq(w), a.target_eq(w + 1), a.target_eq(w + 2)};
    }
    // The same word in slots 3 and 4 means that this side of the segment has shrunk to a point.
    // The two copies are moved apart by 1e-7 of the side from node 1 to node 2, each towards its
    // own neighbour, so that the side keeps a direction. Only the table is changed, not the global
    // positions.
    if (table.search_index[2] != 0 && table.search_index[2] == table.search_index[3] && flag >= 0) {
        const float f = 1.0e-7f;
        for (auto* set : {&table.committed, &table.current}) {
            auto& X = *set;
            for (std::size_t i = 0; i < 3; ++i) {
                const float d = X[0][i] - X[1][i];
                X[2][i] -= f * d;
                X[3][i] += f * d;
            }
        }
    }
}

// ---- Contact-side equations and current positions ----

void GAP_SURFACE_DOFS(std::int32_t N, std::int32_t first, std::int32_t last) {
    auto& c = GAP_CONTROL;
    // The cache is keyed on the gap number alone. A repeated call returns the components found by
    // the first one, whatever range it asks for, and new equation numbers are picked up only once
    // cached_gap has changed.
    if (N == c.cached_gap) return;
    const auto& a = GAP_ARRAYS;
    const std::int32_t g = gap_group(N);
    const GapGroupRow& row = c.groups[static_cast<std::size_t>(g - 1)];
    const std::int32_t count = std::clamp(row.source_nodes(), 1, 6);
    const auto& ids = equations::EQUATION_NUMBERS;
    // Unused nodes and components outside first to last must read as 0, which users of the table
    // take as having no equation.
    for (auto& r : c.node_eq) r = {0, 0, 0};
    for (std::int32_t j = 1; j <= count; ++j) {
        // Each gap has six node places: node 2 of gap 3 is at 6 * 2 + 2 = 14.
        const std::int32_t node = a.nodes(6 * (N - 1) + j);
        for (std::int32_t i = std::max(first, 1); i <= std::min(last, 3); ++i)
            c.node_eq[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)] = node > 0 ? ids.eq(node, i) : 0;
    }
    c.cached_gap = N;
    c.cached_group = g;
    c.cached_count = count;
    c.cached_surface_kind = row.surface_kind();
    c.source_count = count;
}

namespace {

// The second displacement vector of the contact pass: the start-of-step
// displacements at the first solution of a step (direct solvers), else the
// current totals.
std::span<const double> second_vector() {
    const auto& v = driver::VECTORS;
    if (equations_iteration() == 0 && driver::SOLVER_CONTROL.iterative == 0) return v.DISP_REF;
    return v.DISP_CUR;
}

double entry(std::span<const double> U, std::int32_t eq) {
    // Equation numbers count from 1. A component without an equation, or one beyond the end of the
    // vector, contributes no displacement.
    return eq > 0 && static_cast<std::size_t>(eq) <= U.size() ? U[static_cast<std::size_t>(eq - 1)] : 0.0;
}

} // namespace

// Works on the current group, so GAP_SELECT must have chosen one. Mode 1 stops after the contact
// points, mode 2 does only the target nodes, and mode 3 does both and also saves the contact
// state. With flag 0, U gives the positions at the start of the step and the second vector the
// current ones.
void GAP_SURFACE_COORDS(std::span<const double> U, std::int32_t flag, std::int32_t mode) {
    auto& gs = GAP_STATE;
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    const std::int32_t g = gs.current_group;
    if (g < 1) return;
    const std::int32_t first = gaps_before(g) + 1, last = gaps_before(g) + gs.group_gaps;
    const auto V = second_vector();
    if (mode != 2) {
        for (std::int32_t k = first; k <= last; ++k) {
            GAP_SURFACE_DOFS(k, 1, 3);
            const std::int32_t cc = c.cached_count;
            for (std::int32_t i = 1; i <= 3; ++i) {
                const auto point = [&](std::span<const double> vec) {
                    // The sum is formed in double precision from the undeformed point and rounded
                    // to float once at the end, so rounding does not build up over the nodes.
                    double s = a.origin(3 * (k - 1) + i);
                    for (std::int32_t j = 1; j <= cc; ++j) {
                        const std::int32_t eq = c.node_eq[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
                        if (eq > 0) s += source_weight(cc, j) * entry(vec, eq);
                    }
                    return static_cast<float>(s);
                };
                a.point_now(3 * (k - 1) + i) = point(U);
                if (flag == 0) {
                    // The first result, from U, is moved to the start position before the current
                    // one is computed from the second vector.
                    a.point_start(3 * (k - 1) + i) = a.point_now(3 * (k - 1) + i);
                    a.point_now(3 * (k - 1) + i) = point(V);
                }
            }
        }
        if (mode == 1) return;
    }
    // A target that does not move needs its positions only when the start of the step is being
    // set; otherwise they still hold.
    if (gs.target_moves != 0 || flag < 1) {
        for (std::int32_t w = gs.first_word; w <= gs.last_word; ++w) {
            const std::int32_t eq = a.target_eq(w);
            const bool moves = eq > 0 && gs.target_moves > 0;
            a.target_xyz_now(w) = static_cast<float>(a.target_xyz_ref(w) + (moves ? entry(U, eq) : 0.0));
            if (flag == 0) {
                a.target_xyz_start(w) = a.target_xyz_now(w);
                // With central differences the current position stays the one just computed from
                // U, equal to the start position.
                if (!central_difference())
                    a.target_xyz_now(w) = static_cast<float>(a.target_xyz_ref(w) + (moves ? entry(V, eq) : 0.0));
            }
        }
    }
    // At the first solution of a step the contact state becomes the previous state, which mode -1
    // of GAP_SELECT reads back. Gaps with a negative status pass on only that status; their older
    // segment list and contact position stay.
    if (mode == 3 && equations_iteration() == 0) {
        for (std::int32_t k = first; k <= last; ++k) {
            a.status_prev(k) = a.status(k);
            if (a.status(k) < 0) continue;
            for (std::int32_t i = 1; i <= gs.list_capacity; ++i) {
                // The closing 0 is copied before the loop ends, so the new list has an end even
                // when the older one was longer.
                gap_seg_prev(k, i) = gap_seg(k, i);
                if (gap_seg(k, i) == 0) break;
            }
            a.point_prev(2 * k - 1) = a.point(2 * k - 1);
            a.point_prev(2 * k) = a.point(2 * k);
            if (gs.face_kind >= 1) a.hint_prev(k) = a.hint(k);
        }
    }
}

// ---- Comparison of segment sets ----

std::int32_t GAP_SAME_SEGMENT(std::int32_t N, std::span<const std::int32_t> segs, std::int32_t count, std::int32_t kase) {
    // Returns 1 when the set in segs, primary first, equals the one chosen by kase: 1 the stored
    // set, 2 the previous one, 3 the saved one, 4 the set in GAP_STATE. Cases 12 and 14 compare
    // the stored list with the previous one and with the set in GAP_STATE.
    const auto& a = GAP_ARRAYS;
    const auto& gs = GAP_STATE;
    if (kase < 10 && count == 0) return 0;
    // No comparison is made for these cases and the sets count as equal, but below 10 an empty set
    // has already given 0.
    if ((kase >= 5 && kase <= 11) || kase == 13 || kase > 14) return 1;
    const auto seg = [&](std::int32_t i) { return static_cast<std::size_t>(i) <= segs.size() ? segs[static_cast<std::size_t>(i - 1)] : 0; };
    // Entries 1..count-1 of a list against segs(2..count); a 0 met on both
    // sides ends with 1; for count <= 2 entry `count` of the list is 0.
    const auto list_rule = [&](auto list_at, std::int32_t capacity) {
        for (std::int32_t i = 1; i <= count - 1; ++i) {
            const std::int32_t x = i <= capacity ? list_at(i) : 0;
            if (x != seg(i + 1)) return 0;
            if (x == 0) return 1;
        }
        // A short set must also end where the list ends: {5, 8} matches the list 8, 0 but not 8,
        // 9. Longer sets are compared only in the entries they have.
        if (count <= 2 && count >= 1 && count <= capacity && list_at(count) != 0) return 0;
        return 1;
    };
    switch (kase) {
    case 1:
        // A negative status equals no segment number, so such a gap differs from any real set.
        if (a.status(N) != seg(1)) return 0;
        return list_rule([&](std::int32_t i) { return static_cast<std::int32_t>(gap_seg(N, i)); }, 6);
    case 2:
        if (a.status_prev(N) != seg(1)) return 0;
        return list_rule([&](std::int32_t i) { return static_cast<std::int32_t>(gap_seg_prev(N, i)); }, 6);
    case 3:
        if (a.saved_set(3 * (N - 1) + 1) != seg(1)) return 0;
        // Three words are kept for each gap, the primary and two further segments, so entries
        // beyond the second count as 0.
        return list_rule([&](std::int32_t i) { return static_cast<std::int32_t>(a.saved_set(3 * (N - 1) + 1 + i)); }, 2);
    case 4: {
        if (seg(1) != gs.primary_segment || count > gs.set_size) return 0;
        // One or two segments must be the whole current set, while three or more may be just its
        // leading part.
        if (count < 3 && count != gs.set_size) return 0;
        for (std::int32_t i = 2; i <= count; ++i) {
            if (seg(i) != gs.set_segments[static_cast<std::size_t>(i - 2)]) return 0;
            if (seg(i) == 0) break;
        }
        return 1;
    }
    case 12: {
        // Without a given set the gap's own status takes the place of the primary segment.
        const std::int32_t s = count < 1 ? a.status(N) : seg(1);
        if (s != a.status_prev(N)) return 0;
        for (std::int32_t i = 1; i <= gs.list_capacity; ++i) {
            if (gap_seg(N, i) != gap_seg_prev(N, i)) return 0;
            if (gap_seg(N, i) == 0) break;
        }
        return 1;
    }
    case 14: {
        const std::int32_t s = count < 1 ? a.status(N) : seg(1);
        if (s != gs.primary_segment) return 0;
        for (std::int32_t i = 1; i <= gs.set_size - 1; ++i)
            if (gap_seg(N, i) != gs.set_segments[static_cast<std::size_t>(i - 1)]) return 0;
        // The stored list must end where the current set ends, otherwise it names more segments
        // than the set has.
        if (gs.set_size <= gs.list_capacity && gap_seg(N, gs.set_size) != 0) return 0;
        return 1;
    }
    default:
        return 0;
    }
}

// ---- Target part of gap forces and motions ----

void GAP_TARGET_NODE_FORCES(std::vector<TargetNodeRecord>& records, std::span<const double, 3> F, std::int32_t N,
                            std::int32_t code) {
    auto& a = GAP_ARRAYS;
    auto& gs = GAP_STATE;
    auto& table = SEGMENT_NODE_TABLE;
    const auto& c = GAP_CONTROL;
    // The previous state is used once the stage is at least 1 and not above the size of the code.
    // With stage 2, code 1 uses the current state and code 2 the previous one; with stage 0 both
    // use the current one.
    const bool previous = !(c.normal_stage < 1 || std::abs(code) < c.normal_stage);
    const std::int32_t status = previous ? a.status_prev(N) : a.status(N);
    // A gap without a target segment adds nothing and leaves the records as they are, also for
    // code 1.
    if (status < 1) return;
    // Fills the node table for the chosen state, which the shape functions and the loop below
    // read. It also makes N the current gap for whatever runs afterwards.
    GAP_SELECT(N, status, previous ? -1 : 0, 0);
    if (gs.target_moves == 0) return;
    const float r = previous ? a.point_prev(2 * N - 1) : a.point(2 * N - 1);
    const float s = previous ? a.point_prev(2 * N) : a.point(2 * N);
    if (gs.surface_kind == 1) LINE_SHAPE(r, table.presence, gs.seg_node_count, 1);
    else SURF_SHAPE(r, s, table.presence, gs.seg_node_count, 1);
    // Code 1 starts a new list; other codes add to the one there, so the normal part has to come
    // before the friction part.
    if (code == 1) records.clear();
    for (std::int32_t k = 1; k <= gs.seg_node_count && k <= 9; ++k) {
        const auto kk = static_cast<std::size_t>(k - 1);
        const std::int32_t w = table.used_index[kk];
        if (w <= 0) continue;
        const std::int32_t node = a.target_node_no((w - 1) / 3 + 1);
        if (node <= 0) continue;
        const double Nk = GAP_WORK.shape[kk];
        // A node may occur in several slots of a patch or in records of an earlier call. It is
        // looked up by number, so its shares add up in one record.
        auto it = std::find_if(records.begin(), records.end(), [&](const TargetNodeRecord& rec) { return rec.node == node; });
        if (it == records.end()) {
            records.push_back(TargetNodeRecord{node, {}, {}});
            it = records.end() - 1;
        }
        auto& slot = std::abs(code) == 2 ? it->friction : it->normal;
        // The target takes the opposite of the force F, shared out by the shape functions: F = (0,
        // 0, 10) with a shape value of 0.25 gives this node -2.5 in z.
        for (std::size_t i = 0; i < 3; ++i) slot[i] -= Nk * F[i];
    }
}

// Uses the node table and shape values left by the last selection and shape evaluation, so both
// must have been done for gap N beforehand.
void GAP_TARGET_REL_DISP(std::span<const double> U, std::span<double, 3> D, std::int32_t N) {
    const auto& gs = GAP_STATE;
    const auto& table = SEGMENT_NODE_TABLE;
    auto& c = GAP_CONTROL;
    GAP_SURFACE_DOFS(N, 1, 3);
    for (std::int32_t i = 1; i <= 3; ++i) {
        double target = 0, source = 0;
        if (gs.target_moves > 0)
            for (std::int32_t k = 1; k <= gs.seg_node_count && k <= 9; ++k) {
                const std::int32_t eq = table.presence[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(i - 1)];
                // Skips absent nodes, whose presence words are -1, as well as components without
                // an equation.
                if (eq <= 0) continue;
                double total = 0, inc = 0;
                DOF_MOTION(U, eq, total, inc, 0, N);
                target += GAP_WORK.shape[static_cast<std::size_t>(k - 1)] * inc;
            }
        for (std::int32_t j = 1; j <= c.cached_count; ++j) {
            const std::int32_t eq = c.node_eq[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
            if (eq <= 0) continue;
            double total = 0, inc = 0;
            DOF_MOTION(U, eq, total, inc, 0, N);
            source += source_weight(c.cached_count, j) * inc;
        }
        // The motion of the target relative to the contact point: increments of 0.3 and 0.1 give
        // 0.2. For a target that does not move it is minus the contact point's own increment.
        D[static_cast<std::size_t>(i - 1)] = target - source;
    }
}

void ISORT_ASC(std::span<std::int32_t> list, std::int32_t n) {
    // n is limited to the length of the list and a negative n sorts nothing; entries after the
    // first n keep their places.
    const auto m = static_cast<std::size_t>(std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(list.size())));
    for (std::size_t i = 0; i + 1 < m; ++i)
        for (std::size_t j = i + 1; j < m; ++j)
            if (list[j] < list[i]) std::swap(list[i], list[j]);
}

// ---- Target segment node lists ----

std::int32_t GAP_ELEM_NODES(std::int32_t face_kind, std::int32_t I, std::int32_t segment, std::span<std::int32_t, 9> out,
                            std::int32_t mode) {
    // Mode 1 gives the corners only, mode 2 the further nodes only, and other modes both. Places
    // in `out` that are not filled keep their values, so the caller clears it first where that
    // matters.
    const auto& a = GAP_ARRAYS;
    std::int32_t count = 0;
    if (mode != 2) {
        const std::int32_t first = face_kind == 0 ? std::min(I, 4) : 3;
        for (std::int32_t j = 1; j <= first; ++j) out[static_cast<std::size_t>(j - 1)] = a.segment_nodes(4 * (segment - 1) + j);
        count = first;
        if (mode == 1) return count;
    }
    // Without further nodes the corner count is the answer, which is 0 in mode 2.
    if (I <= 4) return count;
    const std::int32_t record = 400 + a.segment_number(segment);
    const std::int32_t msh = modeldb::FILE_TABLE.msh;
    std::array<std::int32_t, 5> rest{};
    if (face_kind == 0) {
        // Reads the nodes after the fourth: 4 values for an eight-node segment and 5 for a
        // nine-node one, which is all that `rest` can hold.
        modeldb::DB_GET_INTS(msh, record, 7, I - 4, rest.data());
        for (std::int32_t j = 5; j <= I; ++j) out[static_cast<std::size_t>(j - 1)] = rest[static_cast<std::size_t>(j - 5)];
        return I;
    }
    if (face_kind == 1 || face_kind == 2) {
        modeldb::DB_GET_INTS(msh, record, 7, 2, rest.data());
        // For these kinds the fourth place of the segment's stored nodes is not a corner but the
        // first of the three further nodes; the other two come from the database record.
        out[3] = a.segment_nodes(4 * (segment - 1) + 4);
        out[4] = rest[0];
        out[5] = rest[1];
        return 6;
    }
    modeldb::DB_GET_INTS(msh, record, 7, 4, rest.data());
    out[3] = rest[0];
    out[4] = rest[1];
    // The third of the four values read is passed over, so the sixth node comes from the fourth.
    out[5] = rest[3];
    return 6;
}

} // namespace solver::contact
