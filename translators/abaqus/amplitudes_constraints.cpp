// *AMPLITUDE blocks from the time curves, and *EQUATION and *MPC blocks from
// the constraint equations, coupled degrees of freedom and multipoint sets.
#include <string>

#include "translators/abaqus/abaqus_export.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqusexport {

namespace {

// Upper limit on the points taken from one time curve, whatever count the file gives.
constexpr std::int32_t kMaxPoints = 10010;

// Marks degrees of freedom 1 to 6 as used for a constrained node that has none recorded. A mask
// already present is kept, and numbers outside the table are ignored.
void mask_node(std::int32_t n) {
    if (n < 1 || static_cast<std::size_t>(n) >= ABQ_STATE.nodes.size()) return;
    std::int32_t& dof = ABQ_STATE.nodes[static_cast<std::size_t>(n)].dof;
    if (dof == 0) dof = 111111;
}

// A node label at model level: the node of the part instance.
Line& node_label(Line& l, std::int32_t n) { return l.t("PART1-1.").i(n + ABQ_STATE.node_offset, 8); }

}  // namespace

// Curve c owns words 2c and 2c + 1 of the .ITC items: curve 3 has words 6 and 7. Item 1 holds its
// mark, item 2 its point count, and items 11 onwards one point each, time then value.
bool ABQ_TIME_CURVE_DEFINED(std::int32_t c) {
    return c >= 1 && c <= 100 && has_items(F_ITC) && gi(F_ITC, 1, 2 * c) != 0 && gi(F_ITC, 2, 2 * c) != 0;
}

// Linear between points and constant beyond both ends. An undefined curve gives 1, which leaves a
// load multiplied by it unchanged. With points (0, 0) and (2, 10), t = 0.5 gives 2.5.
float ABQ_TIME_CURVE_VALUE(std::int32_t c, float t) {
    if (!ABQ_TIME_CURVE_DEFINED(c)) return 1.0f;
    const std::int32_t n = std::min(gi(F_ITC, 2, 2 * c), kMaxPoints);
    const auto time = [&](std::int32_t j) { return gr(F_ITC, 10 + j, 2 * c); };
    const auto value = [&](std::int32_t j) { return gr(F_ITC, 10 + j, 2 * c + 1); };
    if (t <= time(1)) return value(1);
    // Stops at the first point not earlier than t. Where two points share a time, t at exactly
    // that time gets the first one's value, and later times interpolate from the second.
    for (std::int32_t j = 2; j <= n; ++j)
        if (t <= time(j)) {
            const float span = time(j) - time(j - 1);
            return span > 0 ? value(j - 1) + (value(j) - value(j - 1)) * (t - time(j - 1)) / span : value(j);
        }
    return value(n);
}

void ABQ_AMPLITUDES() {
    if (!has_items(F_ITC)) return;
    const bool staged = ABQ_STAGED_STEPS() > 1;
    // p is the word of the curve's times, so the even words 2 to 200 cover curves 1 to 100.
    for (std::int32_t p = 2; p <= 200; p += 2) {
        const std::int32_t c = std::min(gi(F_ITC, 2, p), kMaxPoints);
        if (!ABQ_TIME_CURVE_DEFINED(p / 2)) continue;
        // Named by the curve's number, its slot p / 2, as the load lines
        // name it (the slot's first word may hold only a mark of 1).
        Line amplitude("*AMPLITUDE,NAME=TIMC");
        amplitude.i(p / 2, 4);
        // A step per increment follows the curve through the whole run.
        if (staged) amplitude.t(",TIME=TOTAL@TIME");
        amplitude.write();
        Line l;
        int on_line = 0;
        for (std::int32_t j = 1; j <= c; ++j) {
            l.g4(gr(F_ITC, 10 + j, p), 16, 8).t(",").g4(gr(F_ITC, 10 + j, p + 1), 16, 8).t(",");
            // A data line holds four time and value pairs; ten points make lines of 4, 4 and 2,
            // the last written after the loop.
            if (++on_line == 4) {
                l.write();
                on_line = 0;
            }
        }
        if (on_line > 0) l.write();
    }
}

// The .ICT items interleave two kinds of record: even items 2e hold equations, odd items 2d - 1
// hold both coupled sets and multipoint sets. Equations and coupled sets share one *EQUATION
// keyword, so they are written before *MPC begins.
void ABQ_CONSTRAINTS() {
    if (!has_items(F_ICT)) return;
    bool equation_written = false;
    const std::int32_t equations = gi(F_MAS, 4, 7);
    std::int32_t system = 0;
    for (std::int32_t e = 1; e <= equations; ++e) {
        const std::int32_t item = 2 * e;
        if (gi(F_ICT, item, 1) == 0) continue;
        const std::int32_t g = gi(F_ICT, item, 4);
        if (g == 0) continue;
        if (g < 0 || g > 10)
            abq_bad_model(".ICT item " + std::to_string(item) + " word 4 gives " + std::to_string(g) +
                          " terms; an equation holds 1 to 10.");
        // Term j has its node in word 3j + 2, degree of freedom in 3j + 3 and coefficient in 3j +
        // 4; term 1 is words 5 to 7.
        for (std::int32_t j = 1; j <= g; ++j) mask_node(gi(F_ICT, item, 3 * j + 2));
        // The keyword waits for the first usable equation, so a model without one gets no empty
        // block.
        if (!equation_written) {
            Line("*EQUATION").write();
            equation_written = true;
        }
        Line().i(g, 5).write();
        Line l;
        for (std::int32_t j = 1; j <= g; ++j) {
            node_label(l, gi(F_ICT, item, 3 * j + 2)).t(",").i(gi(F_ICT, item, 3 * j + 3), 5).t(",")
                .f(gr(F_ICT, item, 3 * j + 4), 10, 4).t(",");
            // Four terms go on a line. The test j < g leaves the last line to the write after the
            // loop, so eight terms give two lines and no blank third.
            if (j % 4 == 0 && j < g) {
                l.write();
                l = Line();
            }
        }
        l.write();
    }
    if (equations > 0) system = gi(F_ICT, 2 * equations, 14);
    const std::int32_t coupled = gi(F_MAS, 4, 6);
    for (std::int32_t d = 1; d <= coupled; ++d) {
        const std::int32_t item = 2 * d - 1;
        if (gi(F_ICT, item, 1) == 0 || gi(F_ICT, item, 2) == 0) continue;
        const std::int32_t dof = gi(F_ICT, item, 3);
        const std::int32_t c = gi(F_ICT, item, 4);
        // Fifteen nodes end at word 19, before the multipoint words that start at 21.
        if (c < 0 || c > 15)
            abq_bad_model(".ICT item " + std::to_string(item) + " word 4 gives " + std::to_string(c) +
                          " coupled nodes; a set holds 0 to 15.");
        // A set of fewer than two nodes forms no pair, so it does not call for the keyword.
        if (!equation_written && c >= 2) {
            Line("*EQUATION").write();
            equation_written = true;
        }
        const std::int32_t n1 = gi(F_ICT, item, 5);
        // Each later node is tied to the first, so four nodes give three equations. A nonzero
        // system starts at k = 1 only to mark the first node; no equation is written for it.
        for (std::int32_t k = system != 0 ? 1 : 2; k <= c; ++k) {
            const std::int32_t nk = gi(F_ICT, item, 4 + k);
            if (system != 0) {
                if (nk == 0) continue;
                mask_node(nk);
                if (k == 1) continue;
            }
            // Two terms with coefficients 1 and -1 make the two displacements equal.
            Line().i(2, 5).write();
            Line l;
            node_label(l, n1).t(",").i(dof, 5).t(",1.0,");
            node_label(l, nk).t(",").i(dof, 5).t(",-1.0").write();
        }
    }
    if (gi(F_MAS, 4, 21) + gi(F_MAS, 4, 22) + gi(F_MAS, 4, 23) == 0) return;
    bool mpc_written = false;
    std::int32_t code = 0;
    // An odd item has three multipoint slots. From base h, word h + 1 is the mark, h + 2 the kind,
    // h + 3 the node count and the nodes follow. Sixteen nodes from base 20 fill words 24 to 39,
    // short of the next slot's mark at 41.
    for (const std::int32_t h : {20, 40, 60}) {
        for (std::int32_t d = 1; d <= 560; ++d) {
            const std::int32_t item = 2 * d - 1;
            if (gi(F_ICT, item, 1) == 0 || gi(F_ICT, item, h + 1) == 0) continue;
            const std::int32_t k = gi(F_ICT, item, h + 3);
            if (k == 0) continue;
            if (k < 0 || k > 16)
                abq_bad_model(".ICT item " + std::to_string(item) + " word " + std::to_string(h + 3) + " gives " +
                              std::to_string(k) + " nodes; a multipoint set holds 1 to 16.");
            const std::int32_t kind = gi(F_ICT, item, h + 2);
            // Rows are the kind and columns the slot: kind 2 in the slot at 40 gives table[1][1] =
            // 12.
            static constexpr std::int32_t table[3][3] = {{6, 1, 3}, {9, 12, 15}, {7, 7, 7}};
            if (kind >= 1 && kind <= 3) code = table[kind - 1][h / 20 - 1];
            if (!mpc_written) {
                Line("*MPC").write();
                mpc_written = true;
            }
            Line l;
            l.i(code, 5).t(",");
            // Starts at 1 because the code takes the first of ten places. Sixteen nodes are split
            // as 9 and 7; continuation lines carry no code and can hold ten.
            int on_line = 1;
            for (std::int32_t j = 0; j < k; ++j) {
                const std::int32_t node = gi(F_ICT, item, h + 4 + j);
                if (node != 0) mask_node(node);
                node_label(l, node).t(",");
                if (++on_line == 10 && j + 1 < k) {
                    l.write();
                    l = Line();
                    on_line = 0;
                }
            }
            l.write();
        }
    }
}

}  // namespace abaqusexport
