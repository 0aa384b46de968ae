// Contact, bonding, rigid and spring connectors and elastic supports: the
// walk over the conditions that the deck driver runs twice (pass 0 inside the
// assembly: sets, surfaces and constraints; pass 1 after the materials:
// interactions and contact pairs).
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "translators/abaqus/abaqus_export.h"
#include "translators/abaqus/conditions.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqusexport {

namespace {

// List lines: I8, up to 15 pairs "," I8, then "@".
void list_lines(const std::vector<std::int32_t>& numbers) {
    // The one Line object serves for the whole list, which relies on write() leaving it empty.
    // Twenty numbers give a line of 16 and a line of 4; exactly 16 leave on_line at 0, so no blank
    // line follows. Sixteen is the most entries Abaqus takes on a data line of a set.
    Line line;
    int on_line = 0;
    for (const std::int32_t n : numbers) {
        if (on_line > 0) line.t(",");
        line.i(n, 8);
        if (++on_line == 16) {
            line.t("@").write();
            on_line = 0;
        }
    }
    if (on_line > 0) line.t("@").write();
}

bool not_zero(float v) { return !(v == 0.0f); }  // a value that is not a number counts as not 0

// Turns flags into ascending numbers. Index 0 is skipped because numbering starts at 1.
std::vector<std::int32_t> marked(const std::vector<std::uint8_t>& flags) {
    std::vector<std::int32_t> out;
    for (std::size_t k = 1; k < flags.size(); ++k)
        if (flags[k]) out.push_back(static_cast<std::int32_t>(k));
    return out;
}

// Node flags of the entities of a set: every node of the entity (all = true)
// or its first node only.
std::vector<std::uint8_t> entity_nodes(const Condition& c, int set, bool all) {
    // Flags rather than a list, so a node shared by several entities is written once and the set
    // comes out in ascending order.
    std::vector<std::uint8_t> flags(ABQ_STATE.nodes.size(), 0);
    for (const std::int32_t id : c.entries(set)) {
        for (std::size_t k = 1; k < entities().size(); ++k) {
            const Entity& e = entities()[k];
            if (e.w[1] == 0 || e.w[22] != id) continue;
            // The nodes sit in w[3] to w[11], directly before their count in w[12]. The limit of 9
            // keeps a bad count from reading the count itself, or words after it, as node numbers.
            const std::int32_t n = all ? std::clamp<std::int32_t>(e.w[12], 0, 9) : 1;
            for (std::int32_t j = 0; j < n; ++j) {
                const std::int32_t node = e.w[3 + j];
                // Node numbers outside the table are dropped without a message.
                if (node >= 1 && static_cast<std::size_t>(node) < flags.size()) flags[static_cast<std::size_t>(node)] = 1;
            }
        }
    }
    return flags;
}

// The flags are indexed by model node number and the offset is added just for output: node 12 with
// an offset of 1000 is written as 1012. With no node flagged nothing is written, yet the number
// the caller took for the set stays used.
void node_set_lines(const std::vector<std::uint8_t>& flags, std::int32_t set_number) {
    std::vector<std::int32_t> nodes;
    for (std::size_t n = 1; n < flags.size(); ++n)
        if (flags[n]) nodes.push_back(static_cast<std::int32_t>(n) + ABQ_STATE.node_offset);
    if (nodes.empty()) return;
    Line("*NSET,NSET=SR_NSET").i(set_number, 8).t(",INTERNAL,INSTANCE=PART1-1@").write();
    list_lines(nodes);
}

// Has to run before contact_pair_line, which picks up the counter raised here. The friction lines
// are left out when the value is 0.
void interaction_header(const Condition& c) {
    AbqState& s = ABQ_STATE;
    ++s.interaction_counter;
    Line("*SURFACE@INTERACTION,NAME=INTPROP-").i(s.interaction_counter, 6).write();
    Line("1.0").write();
    Line("*SURFACE@BEHAVIOR,PRESSURE-OVERCLOSURE=HARD").write();
    if (not_zero(c.real(64))) {
        Line("*FRICTION").write();
        Line().g4(c.real(64), 16, 8).write();
    }
}

void contact_pair_line(const char* type) {
    Line("*CONTACT@PAIR,INTERACTION=INTPROP-").i(ABQ_STATE.interaction_counter, 6)
        .t(",SMALL@SLIDING,         TYPE=").t(type).t(",NO@THICKNESS@").write();
}

// Both counters go up in either pass, although the lines are written in pass 0 alone. That is how
// pass 1 arrives at the number of the surface that pass 0 defined; returning before the counting
// would shift later references.
void node_surface(std::int32_t pass, const Condition& c) {
    AbqState& s = ABQ_STATE;
    if (c.w[122] == 0) return;
    ++s.node_set_counter;
    ++s.node_surface_counter;
    if (pass != 0) return;
    node_set_lines(entity_nodes(c, 1, true), s.node_set_counter);
    Line("*SURFACE,TYPE=NODE,NAME=SR_SURFACE").i(s.node_surface_counter, 8).t("@").write();
    // The set alone: the area of each node is then 1, as the weight 1. that
    // the surface could name, and CalculiX reads no second entry.
    Line("SR_NSET").i(s.node_set_counter, 6).t("@").write();
}

// Relies on node_surface having just run for the same condition, because the node surface is named
// by the current counter. The targets are listed as data lines under a single contact pair
// keyword.
void node_to_surface_contact(const Condition& c) {
    Line("**@Node@to@Surface@Contact").write();
    const std::vector<std::int32_t> targets = marked(mark_surfaces(c, 2));
    interaction_header(c);
    contact_pair_line("NODE@TO@SURFACE");
    for (const std::int32_t k : targets)
        Line("SR_SURFACE").i(ABQ_STATE.node_surface_counter, 6).t(",SURFACE").i(k, 6).t("@").write();
}

void surface_to_surface_contact(const Condition& c) {
    Line("**@Surface@to@Surface@Contact").write();
    const std::vector<std::int32_t> first = marked(mark_surfaces(c, 1));
    const std::vector<std::int32_t> second = marked(mark_surfaces(c, 2));
    interaction_header(c);
    // Each combination gets a keyword line of its own: 2 surfaces in the first set and 3 in the
    // second give 6 contact pairs, all naming the one interaction written above.
    for (const std::int32_t i : first)
        for (const std::int32_t j : second) {
            contact_pair_line("SURFACE@TO@SURFACE");
            Line("SURFACE").i(i, 6).t(",SURFACE").i(j, 6).t("@").write();
        }
}

// Called in both passes, but pass 1 just keeps the counters in step for the contacts that follow.
// If a bonding comes first and a node contact second, the contact's surface has number 2 in both
// passes.
void bonding(std::int32_t pass, const Condition& c) {
    AbqState& s = ABQ_STATE;
    if (c.w[222] == 0) return;
    ++s.node_set_counter;
    ++s.node_surface_counter;
    if (pass != 0) return;
    Line("**@Bonding@").write();
    // Reaches 2 when the continuum and the structural flag are both set; just then are shell edges
    // looked for.
    const int mode = (s.continuum_flag ? 1 : 0) + (s.structural_flag ? 1 : 0);
    const std::vector<std::uint8_t> nodes = entity_nodes(c, 2, false);
    std::vector<std::uint8_t> edge_nodes(nodes.size(), 0);
    bool shell_edges = false;
    if (mode == 2)
        for (std::size_t n = 1; n < nodes.size(); ++n)
            if (nodes[n] && n < s.structural_nodes.size() && s.structural_nodes[n]) {
                // A single flagged node that is also a structural node switches this condition
                // from the node set to a surface made of element edges.
                edge_nodes[n] = 1;
                shell_edges = true;
            }
    if (shell_edges) {
        const auto flag = [&](std::int32_t n) {
            // Node numbers outside the table count as not flagged, so an edge that has one is
            // never taken.
            return (n >= 1 && static_cast<std::size_t>(n) < edge_nodes.size()) ? edge_nodes[static_cast<std::size_t>(n)] : 0;
        };
        std::array<std::vector<std::int32_t>, 5> by_edge;
        for (std::size_t e = 1; e < s.elements.size(); ++e) {
            const ElementRecord& el = s.elements[e];
            if (el.w[26] == 0) continue;
            const std::int32_t m = el.node_count();
            std::vector<std::vector<int>> edges;
            // Local node numbers of each edge, corners first; elements with 6 or 8 nodes add the
            // middle node. Other node counts leave the list empty, so such elements add no edge.
            if (m == 3) edges = {{1, 2}, {2, 3}, {3, 1}};
            else if (m == 4) edges = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
            else if (m == 6) edges = {{1, 2, 4}, {2, 3, 5}, {3, 1, 6}};
            else if (m == 8) edges = {{1, 2, 5}, {2, 3, 6}, {3, 4, 7}, {4, 1, 8}};
            for (std::size_t j = 0; j < edges.size(); ++j) {
                int sum = 0;
                for (int k : edges[j]) sum += flag(el.node(k));
                // An edge counts when each of its nodes is flagged. Edge 2 of an element with 8
                // nodes has nodes 2, 3 and 6, so the sum must be 3; the element then goes into
                // by_edge[2] under its number plus the offset.
                if (sum == static_cast<int>(edges[j].size()))
                    by_edge[j + 1].push_back(static_cast<std::int32_t>(e) + s.element_offset);
            }
        }
        std::array<std::int32_t, 5> set_of{};
        for (int l = 1; l <= 4; ++l) {
            if (by_edge[static_cast<std::size_t>(l)].empty()) continue;
            // Elements are grouped by edge because each surface line pairs one element set with
            // one edge label, E1 to E4. This counter is not reset by ABQ_INTERACTIONS, so set
            // names stay distinct across conditions. A 0 left in set_of means that the edge has no
            // set.
            ++s.edge_set_counter;
            Line("*ELSET,ELSET=EDGE_ESET").i(s.edge_set_counter, 8).t(",INTERNAL,INSTANCE=PART1-1@").write();
            set_of[static_cast<std::size_t>(l)] = s.edge_set_counter;
            list_lines(by_edge[static_cast<std::size_t>(l)]);
        }
        Line("*SURFACE,TYPE=ELEMENT,NAME=SR_SURFACE").i(s.node_surface_counter, 8).t("@").write();
        for (int l = 1; l <= 4; ++l)
            if (set_of[static_cast<std::size_t>(l)] != 0)
                Line("EDGE_ESET").i(set_of[static_cast<std::size_t>(l)], 6).t(",E").i(l, 6).t("@").write();
    } else {
        node_set_lines(nodes, s.node_set_counter);
    }
    const std::vector<std::int32_t> targets = marked(mark_surfaces(c, 2));
    if (!shell_edges) {
        Line("*SURFACE,TYPE=NODE,NAME=SR_SURFACE").i(s.node_surface_counter, 8).t("@").write();
        Line("SR_NSET").i(s.node_set_counter, 6).t("@").write();
    }
    for (const std::int32_t k : targets) {
        // Each target surface gets a constraint of its own. The counter is shared with
        // rigid_connector and moves in pass 0 alone, so it needs no reset between the passes.
        ++s.constraint_counter;
        if (mode == 2)
            Line("*SHELL@TO@SOLID@COUPLING,@CONSTRAINT@NAME=CONSTRAINT-").i(s.constraint_counter, 6).t("@").write();
        else
            Line("*TIE,NAME=CONSTRAINT-").i(s.constraint_counter, 6).t(",ADJUST=YES,").t("TYPE=NODE@TO@SURFACE@").write();
        Line("SR_SURFACE").i(s.node_surface_counter, 6).t(",SURFACE").i(k, 6).t("@").write();
    }
}

void rigid_connector(const Condition& c) {
    AbqState& s = ABQ_STATE;
    Line("**@Rigid@connector@").write();
    const std::vector<std::int32_t> first = marked(mark_surfaces(c, 1));
    const std::vector<std::int32_t> second = marked(mark_surfaces(c, 2));
    for (const std::int32_t i : first)
        for (const std::int32_t j : second) {
            ++s.constraint_counter;
            // The position tolerance is a distance in the model's own length unit, and nodes
            // farther away than that are not tied. The same 2000 therefore reaches much farther in
            // a model in metres than in one in millimetres.
            Line("*TIE,@NAME=TIE_CONST-").i(s.constraint_counter, 6).t(",ADJUST=YES,@POSITION@TOLERANCE=")
                .g(2000.0, 14, 8).t(",TYPE=SURFACE@TO@SURFACE@").write();
            Line("SURFACE").i(i, 6).t(",@SURFACE").i(j, 6).t("@").write();
        }
}

void spring_connector(const Condition& c) {
    AbqState& s = ABQ_STATE;
    Line("**@Translation@for@spring@connector@").write();
    const std::vector<std::int32_t> first = marked(mark_surfaces(c, 1));
    const std::vector<std::int32_t> second = marked(mark_surfaces(c, 2));
    // Takes its number from the same sequence as interaction_header but writes its own lines,
    // because that header always asks for hard contact, while here the stiffness in real(62) gives
    // a linear law. The pairs below share this interaction.
    ++s.interaction_counter;
    Line("*SURFACE@INTERACTION,NAME=INTPROP-").i(s.interaction_counter, 6).write();
    Line("1.0").write();
    if (not_zero(c.real(62))) {
        Line("*SURFACE@BEHAVIOR,PRESSURE-OVERCLOSURE=LINEAR").write();
        Line().g4(c.real(62), 16, 8).write();
    }
    if (not_zero(c.real(64))) {
        Line("*FRICTION").write();
        Line().g4(c.real(64), 16, 8).write();
    }
    for (const std::int32_t i : first)
        for (const std::int32_t j : second) {
            contact_pair_line("SURFACE@TO@SURFACE");
            Line("SURFACE").i(i, 6).t(",SURFACE").i(j, 6).t("@").write();
        }
}

// Writes one *FOUNDATION block for each face number that has an element set. A surface with sets
// for faces 1 and 3 gives two blocks, with labels F1 and F3 and the same stiffness from real(62).
void elastic_support(const Condition& c) {
    AbqState& s = ABQ_STATE;
    Line("**@Elastic@support").write();
    const std::vector<std::int32_t> surfaces = marked(mark_surfaces(c, 1));
    for (const std::int32_t k : surfaces) {
        for (int j = 1; j <= 6; ++j) {
            const std::int32_t t = static_cast<std::size_t>(k) < s.surface_esets.size()
                                       ? s.surface_esets[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)]
                                       : 0;
            if (t == 0) continue;
            // The question comes before the keyword, so that a deck ended here
            // does not end with a keyword line without its data.
            if (not_zero(c.real(63))) {
                // The question is put once per pass: after an answer of 7 the counter is no longer
                // 0, and later faces and conditions go on without asking.
                if (s.elastic_counter == 0) {
                    const int answer = abq_message_box(
                        "ABAQUS does not support elastic foundation with\rshear stiffness. Exclusion of shear "
                        "stiffness may\rcause solution singularity. Press yes if you want\rto continue with "
                        "translation only.",
                        15);
                    if (answer != 7) {
                        // The note must be written before abq_fatal_end, which closes the deck and
                        // throws.
                        Line("**@Translation@terminated:@elastic@foundation@with@shear@stiffness").write();
                        abq_fatal_end();
                    }
                }
                ++s.elastic_counter;
            }
            Line("*FOUNDATION").write();
            Line("SF_ESET").i(t, 6).t(",F").i(j, 6).t(",").g4(c.real(62), 16, 6).t("@").write();
        }
    }
}

}  // namespace

void ABQ_INTERACTIONS(std::int32_t pass) {
    AbqState& s = ABQ_STATE;
    // Both passes start from 0 so that they number node sets and node surfaces alike. The
    // interaction and constraint counters are left alone: the first moves in pass 1 only, the
    // second in pass 0 only, so neither is counted twice.
    s.node_set_counter = s.node_surface_counter = s.elastic_counter = s.spring_set_counter = 0;
    for (std::int32_t k = 1; k <= highest(F_SL1); ++k) {
        const Condition c = read_condition(k);
        if (!c.present()) continue;
        const bool any_set = c.w[122] + c.w[222] != 0;
        switch (c.kind()) {
        case 1:
            if (!any_set) break;
            // Runs in both passes and ahead of the contact, which needs the counter it raises.
            node_surface(pass, c);
            if (pass == 1) node_to_surface_contact(c);
            break;
        case 2:
            if (any_set && pass == 1) surface_to_surface_contact(c);
            break;
        case 5:
            if (any_set && pass == 0) rigid_connector(c);
            break;
        case 6:
            if (any_set && pass == 1) spring_connector(c);
            break;
        case 8:
            // A support has no opposite side, so the first set alone decides.
            if (c.w[122] != 0 && pass == 1) elastic_support(c);
            break;
        case 10: case 17: bonding(pass, c); break;
        default: break;
        }
    }
}

}  // namespace abaqusexport
