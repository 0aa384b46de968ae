// Fan patches of the face search: the virtual quadrilateral over three or
// more faces around the nearest face node. A fan is classified by the
// directions of its edges from the common node; faces are then picked by
// their angles (a patch over the two sides of a half turn or over a chord of
// the fan) or by walking along the fan. A later search with the hint word
// rebuilds the same patch from the list of faces it chose.
//
// Fan entries: for entry e, c its common node, n its next node and n2 its
// next-next node (corners n1 and n2 of a 3-node face, mid-side nodes m0 and
// m2 of a 6-node face). In fan order n2 of one entry is n of the next; an
// open fan is given one more entry, a copy of the last whose next node is
// its next-next node, so that its last edge is present.
#include <algorithm>
#include <cmath>
#include <vector>

#include "solver/contact/gap/face_search.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/surface_kernels.h"

namespace solver::contact::face_search {
namespace {

// 4-byte float constants of the angle tests, compared in 8-byte arithmetic.
constexpr double HALF_TURN = static_cast<double>(-0.9f);
constexpr double SIDE_LIMIT = static_cast<double>(0.38f);
constexpr double QUARTER_OFF = static_cast<double>(0.225f);
constexpr double NEAR_LINE = static_cast<double>(0.97f);
constexpr double ON_SIDE = static_cast<double>(-0.1f);
constexpr double ACUTE = static_cast<double>(1.0e-5f);
constexpr double COLLINEAR = 0.9;
constexpr double DIAGONAL = 0.7071067811865475;

FaceSearchEntry& entry(std::int32_t i) { return FACE_SEARCH_LIST.entries[static_cast<std::size_t>(i)]; }

V3 next_xyz(std::int32_t i) { return xyz(next_word(entry(i))); }
V3 common_xyz(std::int32_t i) { return xyz(entry_word(entry(i), 0)); }
// Unit edge of entry i from its common node to its next node, and its length.
V3 edge(std::int32_t i) { return unit(sub(next_xyz(i), common_xyz(i))); }
double edge_length(std::int32_t i) { return norm(sub(next_xyz(i), common_xyz(i))); }

void set_result(const std::vector<std::int32_t>& entries) {
    auto& L = FACE_SEARCH_LIST;
    L.result = {};
    std::int32_t count = 0;
    for (std::size_t i = 0; i < entries.size() && i < L.result.size(); ++i) {
        L.result[i] = entries[i] >= 0 ? entry(entries[i]).segment : 0;
        if (L.result[i] != 0) count = static_cast<std::int32_t>(i) + 1;
    }
    L.result_count = count;
}

// The result list of a side patch: entries 1 to 7 by entry index (-1 empty).
// A hole before a filled entry takes the first face, which no entry past the
// fourth names otherwise, so that the stored list keeps every later entry.
void set_side_result(std::array<std::int32_t, 7> pick) {
    std::int32_t last = 3;
    for (std::int32_t i = 4; i < 7; ++i)
        if (pick[static_cast<std::size_t>(i)] >= 0) last = i;
    std::vector<std::int32_t> entries;
    for (std::int32_t i = 0; i <= last; ++i) {
        const std::int32_t e = pick[static_cast<std::size_t>(i)];
        entries.push_back(e >= 0 ? e : 0);
    }
    set_result(entries);
}

// Entry i (4 to 6) of a rebuilt side patch is filled when it names a face
// other than the first.
bool filled(std::int32_t i) {
    const auto& L = FACE_SEARCH_LIST;
    return i < L.fan_count && entry(i).segment != 0 && entry(i).segment != entry(0).segment;
}

void CONT_EDGE_TEST(Slots& slots, std::int32_t count) {
    auto& L = FACE_SEARCH_LIST;
    slots = {};
    if (L.hint > 0) {
        for (std::int32_t i = 0; i < 4; ++i) slots[static_cast<std::size_t>(i)] = next_word(entry(std::min(i, count - 1)));
        slots[8] = entry_word(entry(0), 0);
        return;
    }
    std::vector<std::int32_t> chosen;
    if (count > 4) {
        if (L.fan_closed == 1) {
            // Start a closed fan at its shortest edge.
            std::int32_t start = 0;
            double shortest = 1.0e30;
            for (std::int32_t i = 0; i < count; ++i)
                if (edge_length(i) < shortest) {
                    shortest = edge_length(i);
                    start = i;
                }
            std::vector<FaceSearchEntry> order;
            for (std::int32_t i = 0; i < count; ++i) order.push_back(entry((start + i) % count));
            for (std::int32_t i = 0; i < count; ++i) entry(i) = order[static_cast<std::size_t>(i)];
        }
        chosen.push_back(0);
        std::int32_t current = 0;
        while (chosen.size() < 4 && current < count - 1) {
            const V3 e = edge(current);
            std::int32_t j = current + 1, last_acute = -1;
            double acute_cos = 0;
            while (j < count) {
                const double cj = dot(edge(j), e);
                if (cj <= ACUTE) break;
                last_acute = j;
                acute_cos = cj;
                ++j;
            }
            std::int32_t pick = 0;
            if (j >= count) pick = last_acute;
            else if (last_acute < 0) pick = j;
            else pick = std::fabs(dot(edge(j), e)) <= acute_cos ? j : last_acute;
            if (pick < 0) break;
            chosen.push_back(pick);
            current = pick;
        }
        if (chosen.size() < 3) {
            auto& gs = GAP_STATE;
            gs.primary_segment = entry(0).segment;
            gs.set_segments = {};
            for (std::int32_t i = 1; i < std::min(count, 4); ++i)
                gs.set_segments[static_cast<std::size_t>(i - 1)] = entry(i).segment;
            gs.set_size = std::min(count, 4);
            gapsurf_stop(5);
        }
    } else {
        for (std::int32_t i = 0; i < count; ++i) chosen.push_back(i);
    }
    const auto picked = static_cast<std::int32_t>(chosen.size());
    const bool ends_repeated = L.fan_closed == 0 && chosen.back() == count - 1;
    if (picked == 3) chosen.push_back(chosen[2]);
    L.hint = picked + (L.fan_closed == 1 ? 10 : 20) - (ends_repeated ? 2 : 0);
    for (std::size_t i = 0; i < 4; ++i) slots[i] = next_word(entry(chosen[i]));
    slots[8] = entry_word(entry(chosen[0]), 0);
    set_result(chosen);
}

void CONT_SIDE_TEST(Slots& slots, std::int32_t count, std::int32_t kase, const std::vector<double>& C) {
    auto& L = FACE_SEARCH_LIST;
    slots = {};
    const std::int32_t FL = count - 1;
    const auto n_of = [&](std::int32_t i) { return next_word(entry(i)); };
    const std::int32_t last_n2 = next_next_word(entry(FL));
    if (L.hint > 30) {
        // Rebuilt from the faces an earlier search chose.
        if (L.hint >= 41) {
            for (std::int32_t i = 0; i < 4; ++i) slots[static_cast<std::size_t>(i)] = n_of(std::min(i, FL));
            if (filled(5)) slots[5] = n_of(5);
            slots[7] = entry_word(entry(0), 0);
        } else {
            slots[0] = entry_word(entry(0), 0);
            slots[1] = n_of(0);
            slots[2] = n_of(std::min(2, FL));
            slots[3] = n_of(std::min(3, FL));
            if (filled(4)) slots[5] = n_of(4);
            if (filled(5)) slots[6] = n_of(5);
            if (filled(6)) slots[8] = n_of(6);
        }
        if (L.hint == 31 || L.hint == 41) slots[6] = slots[3];
        return;
    }
    std::array<std::int32_t, 7> pick{0, -1, -1, FL, -1, -1, -1};
    if (kase == 2 && C.back() <= HALF_TURN) {
        // The fan spans a half turn: a face near 45 degrees on each side of
        // the first edge, and one near the perpendicular.
        std::int32_t v = -1, u = -1, o = -1;
        double bv = 1.0, bu = 1.0, bo = SIDE_LIMIT;
        for (std::int32_t k = 1; k <= FL; ++k) {
            const double G = C[static_cast<std::size_t>(k)];
            const double off = std::fabs(std::fabs(G) - DIAGONAL);
            if (G >= SIDE_LIMIT) {
                if (off < bv) {
                    v = k;
                    bv = off;
                }
            } else if (G <= -SIDE_LIMIT) {
                if (off < bu) {
                    u = k;
                    bu = off;
                }
            } else if (std::fabs(G) < bo) {
                o = k;
                bo = std::fabs(G);
            }
        }
        if (v < 0 && o < 0) v = u;
        if (u < 0 && o < 0) u = v;
        if (v < 0) v = o;
        if (u < 0) u = o;
        pick[1] = v;
        std::int32_t hint = 42;
        bool o_in_six = false;
        if (u == v) {
            hint = 41;
        } else {
            pick[2] = u;
            if (o >= 0 && o != v && o != u) {
                const V3 a = unit(sub(next_xyz(u), next_xyz(v))), b = unit(sub(next_xyz(o), next_xyz(v)));
                if (dot(a, b) >= COLLINEAR) {
                    pick[5] = o;
                    o_in_six = true;
                } else if (edge_length(o) < edge_length(v) * dot(edge(o), edge(v))) {
                    pick[1] = o;
                    hint = 41;
                }
            }
        }
        if (hint == 41) pick[2] = FL;
        L.hint = hint;
        slots[0] = n_of(0);
        slots[1] = n_of(pick[1]);
        slots[2] = n_of(pick[2]);
        slots[3] = last_n2;
        if (o_in_six) slots[5] = n_of(pick[5]);
        slots[7] = entry_word(entry(0), 0);
        if (hint == 41) slots[2] = slots[6] = last_n2;
        set_side_result(pick);
        return;
    }
    // A patch over the chord from the first face's next node A to the last
    // face's next-next node B.
    const V3 A = next_xyz(0), B = xyz(last_n2);
    const V3 e0 = unit(sub(B, A));
    const double l0 = norm(sub(B, A));
    const V3 m = cross(e0, unit(sub(common_xyz(0), A)));
    std::int32_t collinear = -1, opposite = -1, w = -1, improvements = 0, on_side = 0;
    double best_col = QUARTER_OFF, best_opp = QUARTER_OFF, best_w = 0.5;
    for (std::int32_t k = 1; k <= FL; ++k) {
        const V3 d = sub(next_xyz(k), A);
        const double lk = norm(d);
        const V3 f = unit(d);
        const double a = dot(f, e0);
        const double Q = l0 > 0 ? std::fabs(lk * a / l0 - 0.5) : 1.0;
        if (a >= COLLINEAR && Q <= best_col) {
            collinear = k;
            best_col = Q;
            ++improvements;
        } else if (a <= NEAR_LINE) {
            if (dot(m, cross(f, e0)) > ON_SIDE) {
                ++on_side;
                if (Q <= best_w || w < 0) {
                    w = k;
                    best_w = Q;
                }
            } else if (Q <= best_opp) {
                opposite = k;
                best_opp = Q;
                ++improvements;
            }
        }
    }
    std::int32_t o = -1, t = -1;
    if (improvements >= 2 || on_side == 0) {
        L.hint = 31;
        pick[2] = FL;
        o = collinear;
    } else {
        L.hint = 32;
        pick[2] = w;
        if (collinear >= 0) opposite = collinear;
        // Faces whose next nodes lie near the middle of the chords A-w.n (o)
        // and w.n-B (t).
        const V3 W = next_xyz(w);
        const auto near_middle = [&](std::int32_t from, std::int32_t to, const V3& start, const V3& end) {
            const V3 ref = unit(sub(end, start));
            const double Lr = norm(sub(end, start));
            std::int32_t found = -1;
            double best = QUARTER_OFF;
            for (std::int32_t k = from; k <= to; ++k) {
                if (k == w || k == opposite) continue;
                const V3 d = sub(next_xyz(k), start);
                const double l = norm(d);
                const double a = dot(unit(d), ref);
                if (a < COLLINEAR || Lr <= 0) continue;
                const double q = std::fabs(l * a / Lr - 0.5);
                if (q < best) {
                    best = q;
                    found = k;
                }
            }
            return found;
        };
        o = near_middle(1, w - 1, A, W);
        t = near_middle(w + 1, FL, W, B);
    }
    pick[4] = o;
    pick[5] = t;
    pick[6] = opposite;
    // Entry 2 repeats the first face: the patch uses its common and next node.
    pick[1] = 0;
    slots[0] = entry_word(entry(0), 0);
    slots[1] = n_of(0);
    slots[2] = n_of(pick[2]);
    slots[3] = last_n2;
    if (o >= 0) slots[5] = n_of(o);
    if (t >= 0) slots[6] = n_of(t);
    if (opposite >= 0) slots[8] = n_of(opposite);
    if (L.hint == 31) slots[2] = slots[6] = last_n2;
    set_side_result(pick);
}

// The next node of the fourth entry (and of the third for a last hint digit
// of 1) is its next-next node in patches that end with the repeated entry.
void FAN_RECORD_FIX(std::int32_t hint, std::int32_t count) {
    const std::int32_t digit = hint % 10;
    if (digit > 2) return;
    if (count >= 4) next_becomes_next_next(entry(3));
    if (digit == 1 && count >= 3) next_becomes_next_next(entry(2));
}

} // namespace

void CONT_PROJECT(Slots& slots) {
    auto& L = FACE_SEARCH_LIST;
    std::int32_t count = L.fan_count;
    if (L.hint > 0) {
        if (L.hint < 20) {
            L.fan_closed = 1;
            CONT_EDGE_TEST(slots, count);
            return;
        }
        L.fan_closed = 0;
        FAN_RECORD_FIX(L.hint, count);
        if (L.hint > 30) CONT_SIDE_TEST(slots, count, 0, {});
        else CONT_EDGE_TEST(slots, count);
        return;
    }
    if (L.fan_closed == 1) {
        CONT_EDGE_TEST(slots, count);
        return;
    }
    // An open fan: its last edge as one more entry.
    if (count >= static_cast<std::int32_t>(L.entries.size())) count = static_cast<std::int32_t>(L.entries.size()) - 1;
    entry(count) = entry(count - 1);
    next_becomes_next_next(entry(count));
    ++count;
    L.fan_count = count;
    const V3 e0 = edge(0);
    std::vector<double> C(static_cast<std::size_t>(count), 1.0);
    std::int32_t state = 1;
    double minimum = 0;
    for (std::int32_t k = 1; k < count; ++k) {
        const double c = dot(edge(k), e0);
        C[static_cast<std::size_t>(k)] = c;
        if (c < minimum) {
            minimum = c;
            state = 2;
        } else if (c > minimum && state > 1) {
            state = c < 0 ? 3 : 4;
        }
    }
    const double last = C.back();
    switch (state) {
    case 1:
        CONT_SIDE_TEST(slots, count, 1, C);
        break;
    case 2:
        if (last <= HALF_TURN) CONT_SIDE_TEST(slots, count, 2, C);
        else if (dot(cross(e0, edge(count - 1)), cross(e0, edge(1))) < 0) CONT_EDGE_TEST(slots, count);
        else CONT_SIDE_TEST(slots, count, 2, C);
        break;
    case 3:
        if (last <= HALF_TURN) CONT_SIDE_TEST(slots, count, 2, C);
        else CONT_EDGE_TEST(slots, count);
        break;
    default:
        CONT_EDGE_TEST(slots, count);
        break;
    }
}

} // namespace solver::contact::face_search
