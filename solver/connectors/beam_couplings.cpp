// Stiffeners and beam bondings: each beam node is tied to the target face it
// meets through a coupling set added to ".ICT" (the attached node, then the
// face's nodes); a stiffener node off the surface gets a generated node on
// the surface and a rigid offset beam to it.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/file_units.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/connectors/connector_setup.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

namespace {

// Rows are face numbers 1 to 6, and entries are 1-based positions in the element's node list, not
// node labels. Face 3, for instance, takes the nodes at positions 3, 7, 8 and 4.
constexpr std::int32_t kSolidFaces[6][4] = {{1, 2, 6, 5}, {2, 3, 7, 6}, {3, 7, 8, 4},
                                             {4, 8, 5, 1}, {1, 2, 3, 4}, {5, 8, 7, 6}};
// Corner positions come first and mid-edge positions last, so a four-node element can use the
// first three columns alone. In row 1, position 5 lies between corners 1 and 2, 6 between 2 and 3,
// and 7 between 3 and 1.
constexpr std::int32_t kTetraFaces[4][6] = {{1, 2, 3, 5, 6, 7}, {1, 4, 2, 8, 9, 5}, {2, 4, 3, 9, 10, 6}, {3, 4, 1, 10, 8, 7}};
// Upper limit on the faces kept around one nearest node; faces beyond it are neither projected
// onto nor coupled.
constexpr std::size_t kCandidates = 20;

// Slot j has its label in nodes[j] and its coordinates in xyz[3j] to xyz[3j+2]. An empty slot has
// label 0 and zero coordinates, so the label must be tested before the coordinates are used.
struct TargetFace {
    std::array<std::int32_t, 6> nodes{};
    std::array<float, 18> xyz{};
    std::int32_t count = 0;  // non-zero nodes
};

// Collects the faces by matching each set id of the record against item 22 of the list entries.
// Also marks the faces' nodes with -1 in the shared node marks, so the caller has to clear those
// beforehand. `most` returns the largest slot count met, which bounds the caller's scan over
// slots.
std::vector<TargetFace> target_faces(std::int32_t record, std::int32_t& most) {
    const auto& st = CONNECTOR_STATE;
    auto& marks = CONNECTOR_WORK.node_marks;
    std::vector<TargetFace> faces;
    most = 0;
    const std::int32_t count = std::clamp(sl1_int(record, 222), 0, 99);
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::int32_t id = sl1_int(record, 222 + i);
        if (id == 0) continue;
        if (id > st.highest_surface_id) CONNECTOR_ERROR(2, 4);
        for (std::int32_t f = 1; f <= st.list_count; ++f) {
            if (sl2_int(f, 22) != id) continue;
            const std::int32_t element = sl2_int(f, 13), face_number = sl2_int(f, 14);
            const auto nodes = modeldb::MODEL_TABLES.nodes_of(element);
            std::size_t n = 0;
            while (n < nodes.size() && nodes[n] != 0) ++n;
            // Positions past the element's last non-zero node give 0, so an element with few nodes
            // leaves empty slots instead of reading beyond its list.
            const auto at = [&](std::int32_t position) {
                return position >= 1 && static_cast<std::size_t>(position) <= n ? nodes[static_cast<std::size_t>(position) - 1] : 0;
            };
            TargetFace face;
            std::int32_t slots = 3;
            switch (element_type_code(element)) {
            case 6: {
                if (n > 8) CONNECTOR_ERROR(2, 5);
                const std::int32_t k = std::clamp(face_number, 1, 6);
                slots = 4;
                for (int j = 0; j < 4; ++j) face.nodes[static_cast<std::size_t>(j)] = at(kSolidFaces[k - 1][j]);
                break;
            }
            case 23: {
                const std::int32_t k = std::clamp(face_number, 1, 4);
                // Five or more nodes select the six-slot layout; mid-edge nodes the element lacks
                // stay 0 and are left out of the count.
                slots = n >= 5 ? 6 : 3;
                for (int j = 0; j < slots; ++j) face.nodes[static_cast<std::size_t>(j)] = at(kTetraFaces[k - 1][j]);
                break;
            }
            case 12: case 13: case 14: slots = 4; break;
            case 30: case 31: slots = 6; break;
            default: slots = 3; break;
            }
            // The types that merely set `slots` above arrive here with no nodes yet and take the
            // leading nodes of the element itself, whatever the face number.
            if (face.nodes[0] == 0)
                for (int j = 0; j < slots; ++j) face.nodes[static_cast<std::size_t>(j)] = at(j + 1);
            for (int j = 0; j < slots; ++j) {
                const std::int32_t node = face.nodes[static_cast<std::size_t>(j)];
                if (node == 0) continue;
                ++face.count;
                const auto p = node_xyz_f(node);
                std::copy(p.begin(), p.end(), face.xyz.begin() + 3 * j);
                // The negative mark keeps target nodes distinct from beam nodes already handled,
                // which carry a positive label. A beam node that is also a target node is
                // therefore still processed.
                if (static_cast<std::size_t>(node) < marks.size()) marks[static_cast<std::size_t>(node)] = -1;
            }
            most = std::max(most, slots);
            faces.push_back(face);
        }
    }
    return faces;
}

// The coupling set of a node and a face, appended to ".ICT".
void couple(std::int32_t node, const TargetFace& face) {
    auto& st = CONNECTOR_STATE;
    open_ict_additions();
    // A set takes up two consecutive records and is numbered by pairs. With ict_base 10 and three
    // sets added, i is 17 and the set number (i + 1) / 2 is 9.
    const std::int32_t i = st.ict_base + 1 + 2 * st.ict_added;
    if (i > 80000) {
        driver::report_line(" Error: more coupling sets than " + common::ProblemFileName(".ICT") + " holds (80000)");
        shell::FATAL_BOX("Error: more coupling sets than " + common::ProblemFileName(".ICT") + " holds (80000)", 2);
        driver::RUN_END();
    }
    const auto& ict = modeldb::FILE_TABLE.ict;
    // Layout: set number, 1, number of nodes that follow, attached node, face nodes. Node 50 on a
    // face 11, 12, 13, 14 as set 9 gives 9, 1, 5, 50, 11, 12, 13, 14. The third word agrees with
    // the list because face.count skips zero slots just as the loop below does.
    std::vector<std::int32_t> words{(i + 1) / 2, 1, face.count + 1, node};
    for (const std::int32_t n : face.nodes)
        if (n != 0) words.push_back(n);
    modeldb::DB_PUT_INT(ict, i, 1, &i);
    modeldb::DB_PUT_FIELDS(ict, i, 61, static_cast<std::int32_t>(words.size()), words.data());
    ++st.ict_added;
}

} // namespace

// Handles one beam node at a time: find the nearest target node, gather the faces sharing it,
// project the beam node onto those faces, then couple it according to how far off it lies. The
// node marks are shared work storage and are reset on entry, so nothing kept there by an earlier
// step survives the call.
void BEAM_COUPLING_SETS(std::int32_t record) {
    auto& st = CONNECTOR_STATE;
    auto& w = CONNECTOR_WORK;
    auto& marks = w.node_marks;
    const bool stiffener = st.kind == 20;
    // 1, 2.
    std::fill(marks.begin(), marks.end(), 0);
    std::int32_t most = 0;
    const auto faces = target_faces(record, most);
    const auto& model = modeldb::MODEL_TABLES;
    // 3.
    const std::int32_t sources = std::clamp(sl1_int(record, 122), 0, 99);
    for (std::int32_t i = 1; i <= sources; ++i) {
        const std::int32_t id = sl1_int(record, 122 + i);
        if (id == 0) continue;
        st.source_id_max = std::max(st.source_id_max, id);
        if (id > st.highest_surface_id) CONNECTOR_ERROR(1, 4);
        for (std::int32_t f = 1; f <= st.list_count; ++f) {
            if (sl2_int(f, 22) != id) continue;
            // Without a stiffener there is a single node, from item 3; the 0 in the second place
            // is skipped by the loop over beam nodes.
            std::array<std::int32_t, 2> beam_nodes{sl2_int(f, 3), 0};
            std::int32_t beam = 0, beam_type = 0;
            std::span<const std::int32_t> beam_list;
            if (stiffener) {
                beam = sl2_int(f, 13);
                beam_type = element_type_code(beam);
                beam_list = model.nodes_of(beam);
                const std::int32_t a = beam_list.size() > 0 ? beam_list[0] : 0, b = beam_list.size() > 1 ? beam_list[1] : 0;
                if (beam_type == 28) {
                    driver::REPORT_UNIT().write(common::list_directed(" nodrg", a, b));
                    continue;
                }
                if (beam_type != 1 && beam_type != 3) {
                    driver::REPORT_UNIT().write(common::list_directed(" ityp,mteg", beam, beam_type));
                    CONNECTOR_ERROR(1, 6);
                }
                beam_nodes = {a, b};
            }
            for (const std::int32_t b : beam_nodes) {
                // A mark of 1 or more means the node was coupled earlier, so a node shared by two
                // beams, or listed in two sets, is handled once. The bounds test has to precede
                // the lookup in the marks.
                if (b <= 0 || static_cast<std::size_t>(b) >= marks.size() || marks[static_cast<std::size_t>(b)] >= 1) continue;
                // 3.2.1 The nearest target node and the faces that hold it.
                const auto xb = node_xyz_f(b);
                double d2 = 1.0e40;
                std::int32_t nearest = 0;
                std::vector<std::size_t> candidates;
                for (std::size_t k = 0; k < faces.size(); ++k) {
                    const TargetFace& face = faces[k];
                    for (std::int32_t j = 0; j < most && j < 6; ++j) {
                        const std::int32_t node = face.nodes[static_cast<std::size_t>(j)];
                        if (node == 0) continue;
                        float s = 0;
                        for (std::size_t c = 0; c < 3; ++c) {
                            const float d = xb[c] - face.xyz[3 * static_cast<std::size_t>(j) + c];
                            s += d * d;
                        }
                        const double dist = s;
                        // A strictly smaller distance restarts the candidate list, and an equal
                        // one extends it only for the same node. If faces 0 and 1 share the
                        // nearest node, face 0 starts the list and face 1 joins it. The exact
                        // comparison works because the same coordinates give the same sum; a
                        // different node at equal distance loses to the one found first.
                        if (dist < d2) {
                            d2 = dist;
                            nearest = node;
                            candidates.assign(1, k);
                        } else if (dist == d2 && node == nearest && (candidates.empty() || candidates.back() != k) &&
                                   candidates.size() < kCandidates) {
                            candidates.push_back(k);
                        }
                    }
                }
                // Without any target face node there is nothing to tie to, and the beam node stays
                // unmarked.
                if (nearest == 0) continue;
                marks[static_cast<std::size_t>(b)] = nearest;
                // 3.2.2
                const std::int32_t N = stiffener ? generate_node() : 0;
                // 3.2.3
                if (!stiffener && d2 <= 1.0e-12) {
                    // Within 1e-6 of a target node (the limit is on the squared distance) no
                    // projection is needed, and the node is tied to all candidate faces around it.
                    // Stiffeners do not take this exit, since their generated node must still be
                    // placed.
                    for (const std::size_t k : candidates) couple(b, faces[k]);
                    continue;
                }
                // 3.2.4 Projections onto the candidate faces.
                double p2 = 1.0e40;
                std::size_t best = candidates.front();
                std::array<float, 3> projected{};
                bool found = false;
                const std::array<std::int32_t, 27> presence{};
                for (const std::size_t k : candidates) {
                    const TargetFace& face = faces[k];
                    // The result is read from the shared GAP_WORK, so it must be tested before the
                    // next candidate is evaluated. The interpolation below is given no position on
                    // the face and therefore has to follow this call for the same face.
                    contact::SURF_SHAPE_DERIV(0.0, 0.0, xb, face.xyz, presence, face.count, static_cast<std::int32_t>(k) + 1);
                    if (contact::GAP_WORK.inside <= 0) continue;
                    std::array<float, 3> point{};
                    contact::SURF_INTERP_POINT(face.xyz, point, face.count);
                    float s = 0;
                    for (std::size_t c = 0; c < 3; ++c) s += (xb[c] - point[c]) * (xb[c] - point[c]);
                    if (s < p2) {
                        p2 = s;
                        best = k;
                        projected = point;
                        found = true;
                    }
                }
                // 3.2.5 No projection closer than the nearest node: the
                // surface node goes to the nearest target node.
                if (!found || d2 - p2 < 1.0e-12) {
                    // With d2 and p2 both 0.25 the projection gains nothing over the nearest node,
                    // so the generated node goes there. It and the beam node are then coupled to
                    // all candidate faces, and no offset beam is made.
                    if (stiffener) {
                        const auto at = node_xyz(nearest);
                        set_node_xyz(N, at[0], at[1], at[2]);
                        for (const std::size_t k : candidates) couple(N, faces[k]);
                    }
                    for (const std::size_t k : candidates) couple(b, faces[k]);
                    continue;
                }
                // 3.2.6
                if (!stiffener) {
                    couple(b, faces[best]);
                    continue;
                }
                set_node_xyz(N, projected[0], projected[1], projected[2]);
                // The beam node is within 1e-6 of its projection, so an offset beam would have
                // practically no length; both nodes are coupled to the face instead.
                if (p2 <= 1.0e-12) {
                    couple(N, faces[best]);
                    couple(b, faces[best]);
                    continue;
                }
                // The offset beam from the surface node to the beam node.
                const auto rc = model.rc_values_of(model.rc_set[static_cast<std::size_t>(beam) - 1]);
                // Takes the first value, or the root of the second if that is larger, times 2.5.
                // Values 2 and 9 give 3 and then 7.5; values 2 and 3 keep 2 and give 5. An empty
                // set gives 0.
                double v = rc.empty() ? 0.0 : rc[0];
                const double second = rc.size() > 1 ? rc[1] : 0.0;
                if (second > v * v) v = std::sqrt(second);
                v *= 2.5;
                st.S[1] = st.S[2] = static_cast<float>(v);
                // The connector number is carried in the negative value: connector 7 gives -40007.
                st.S[0] = static_cast<float>(-40000 - st.connector_count);
                const std::int32_t group = generated_group(beam_type, 4);
                const std::int32_t other = beam_nodes[0] == b ? beam_nodes[1] : beam_nodes[0];
                // The far end of the original beam serves as third node and is passed on for type
                // 3 alone. For a beam 5, 9 treated at node 9 the list is N, 9, 5, of which type 1
                // uses N and 9.
                const std::int32_t nodes[3] = {N, b, other};
                append_element(group, model.material_set[static_cast<std::size_t>(beam) - 1], modeldb::MODEL_TABLES.RC_SET_COUNT + 1,
                               std::span<const std::int32_t>(nodes, beam_type == 1 ? 2 : 3));
                // Here the beam node gets no coupling set of its own; it is held to the surface
                // through the offset beam from N.
                couple(N, faces[best]);
            }
        }
    }
}

} // namespace solver::connectors
