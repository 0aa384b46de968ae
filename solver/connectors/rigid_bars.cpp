// Two small steps of the connector set-up: link elements (library 28)
// become rigid beam bars whose section comes from the stiffer of the beams
// they join, and the elements that carry faces of remote-mass conditions are
// marked.
#include <algorithm>
#include <cmath>
#include <string>

#include "modeldb/element_library.h"
#include "modeldb/model_readers.h"
#include "solver/connectors/connector_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

namespace {

// Turns link elements into beam bars in place and, separately, flags the elements whose faces are
// named by certain records. For a link, the beams found at its two ends are kept as two BeamEnd
// entries, and group, section, material and node list are all derived from them before the link's
// row in the model tables is overwritten. A link of zero length or without a beam at either end
// stops the run. The flagging pass runs once and takes its surface ids either from the record
// itself or from a list in the SL3 file.
struct BeamEnd {
    std::int32_t beam = 0;       // the beam found at the end (0: none)
    std::int32_t material = 0, rc_set = 0, type_code = 0;
};

// Replaces element e's node list in the connectivity, keeping the lists of
// the elements after it.
void replace_nodes(std::int32_t e, std::span<const std::int32_t> nodes) {
    auto& m = modeldb::MODEL_TABLES;
    const auto i = static_cast<std::size_t>(e);
    // conn_start holds 1-based positions: the nodes of e occupy first to end - 1, hence the - 1 in
    // the iterator offsets below.
    const std::int32_t first = m.conn_start[i - 1], end = m.conn_start[i];
    const auto at = m.conn_list.begin() + (first - 1);
    // The old nodes are erased before the new ones go in, so the given span must not point into
    // conn_list.
    m.conn_list.erase(at, m.conn_list.begin() + (end - 1));
    m.conn_list.insert(m.conn_list.begin() + (first - 1), nodes.begin(), nodes.end());
    const std::int32_t shift = static_cast<std::int32_t>(nodes.size()) - (end - first);
    // The start of e itself stays and the later ones move by the change in length. With starts 1,
    // 3, 6, 8 and e = 2, three nodes replaced by two give a shift of -1 and starts 1, 3, 5, 7.
    for (std::size_t k = i; k < m.conn_start.size(); ++k) m.conn_start[k] += shift;
}

// Reports the line, shows a box only when there is text for it, and ends the run. Callers rely on
// it not returning: the code after the length check divides by the length.
[[noreturn]] void link_stop(const std::string& line, const std::string& box) {
    driver::report_line(line);
    if (!box.empty()) shell::FATAL_BOX(box, 2);
    driver::RUN_END();
}

} // namespace

void RIGID_BAR_CONVERSION(std::int32_t groups) {
    auto& st = CONNECTOR_STATE;
    auto& m = modeldb::MODEL_TABLES;
    // Limits the search for beams, not the links: a link numbered above this value is still
    // converted.
    const std::int32_t input_elements = st.saved_highest_element;
    for (std::int32_t g = 1; g <= groups; ++g) {
        if (modeldb::GROUP_TABLE.word(g, 1) != 28) continue;
        for (std::int32_t e = 1; e <= m.ELEM_MAX; ++e) {
            if (m.group[static_cast<std::size_t>(e) - 1] != g) continue;
            const auto nodes = m.nodes_of(e);
            const std::int32_t n1 = nodes.size() > 0 ? nodes[0] : 0, n2 = nodes.size() > 1 ? nodes[1] : 0;
            const auto x1 = node_xyz_f(n1), x2 = node_xyz_f(n2);
            float L2 = 0;
            for (std::size_t k = 0; k < 3; ++k) L2 += (x2[k] - x1[k]) * (x2[k] - x1[k]);
            // node_xyz_f gives the origin for a node number out of range, so a link with two
            // missing nodes also ends here.
            if (L2 == 0) link_stop(" RIGID BAR, Zero Length", "");
            const double L = std::sqrt(static_cast<double>(L2));
            const std::array<double, 3> t{(x2[0] - x1[0]) / L, (x2[1] - x1[1]) / L, (x2[2] - x1[2]) / L};
            // The beams at the two ends; the orientation node is one cell
            // that the second end's beam overwrites.
            std::array<BeamEnd, 2> ends{};
            std::int32_t orientation = 0;
            for (int end = 0; end < 2; ++end) {
                const std::int32_t node = end == 0 ? n1 : n2;
                for (std::int32_t b = 1; b <= input_elements; ++b) {
                    // The library is looked up through the element's present group, not through
                    // its stored type code.
                    const std::int32_t type = modeldb::ELEM_LIBRARY.type_code(element_library(b));
                    if (type != 1 && type != 3) continue;
                    const auto bn = m.nodes_of(b);
                    if (bn.size() < 2 || (bn[0] != node && bn[1] != node)) continue;
                    auto& be = ends[static_cast<std::size_t>(end)];
                    be.beam = b;
                    be.type_code = type;
                    be.material = m.material_set[static_cast<std::size_t>(b) - 1];
                    be.rc_set = m.rc_set[static_cast<std::size_t>(b) - 1];
                    orientation = bn.size() > 2 ? bn[2] : 0;
                    const auto b1 = node_xyz(bn[0]), b2 = node_xyz(bn[1]);
                    std::array<double, 3> axis{b2[0] - b1[0], b2[1] - b1[1], b2[2] - b1[2]};
                    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
                    const double cosine =
                        length > 0 ? (axis[0] * t[0] + axis[1] * t[1] + axis[2] * t[2]) / length : 0.0;
                    // A beam within about six degrees of square to the bar gives its other node as
                    // orientation, in place of its own third node. For a bar along x and a beam
                    // along y the cosine is 0 and the beam's far node is taken.
                    if (std::fabs(cosine) < 0.1) orientation = bn[0] == node ? bn[1] : bn[0];
                    // The lowest-numbered beam at the node wins.
                    break;
                }
            }
            if (ends[0].beam == 0 && ends[1].beam == 0)
                link_stop(" RIGID BAR, No beam element is attached to link element " + std::to_string(e),
                          "Error: No beam element is attached to either end of link element " + std::to_string(e));
            std::size_t chosen = ends[0].beam == 0 ? 1 : 0;
            if (ends[0].beam != 0 && ends[1].beam != 0) {
                const auto second = [&](std::int32_t set) {
                    const auto v = m.rc_values_of(set);
                    return v.size() > 1 ? static_cast<double>(v[1]) : 0.0;
                };
                const double s1 = static_cast<double>(material_modulus(ends[0].material)) * second(ends[0].rc_set);
                const double s2 = static_cast<double>(material_modulus(ends[1].material)) * second(ends[1].rc_set);
                // Modulus times the second section constant decides, and a tie keeps the first
                // end. With 200 * 5 = 1000 against 100 * 20 = 2000 the second end is chosen.
                if (s1 < s2) chosen = 1;
            }
            if (st.connector_count >= kMaxConnectorMarker) {
                driver::report_line(" Error: more than " + std::to_string(kMaxConnectorMarker) + " connectors");
                shell::FATAL_BOX("Error: more than " + std::to_string(kMaxConnectorMarker) + " connectors", 2);
                driver::RUN_END();
            }
            const std::int32_t c = ++st.connector_count;
            // The type follows the second end whenever it has a beam, even if the section and
            // material come from the first.
            const std::int32_t type = ends[1].beam != 0 ? ends[1].type_code : ends[0].type_code;
            const BeamEnd& source = ends[chosen];
            // The bar's group: word 1 the 3D beam library, word 7 the
            // model's group-option flag (both set every time).
            const std::int32_t group = generated_group(type, 4);
            modeldb::GROUP_TABLE.word_ref(group, 1) = 4;
            modeldb::GROUP_TABLE.library[static_cast<std::size_t>(group) - 1] = 4;
            modeldb::GROUP_TABLE.word_ref(group, 7) = group_option_flag();
            // The section: K from the beam's first three constants.
            const auto rc = m.rc_values_of(source.rc_set);
            const auto R = [&](std::size_t k) { return k < rc.size() ? static_cast<double>(rc[k]) : 0.0; };
            double K = R(0);
            const double larger = std::max(R(1), R(2));
            // The larger of the second and third constants replaces the first when it exceeds its
            // square. Constants 2, 9, 4 give 9 > 4, so K = 3 and both section values become 30;
            // constants 4, 2, 9 keep K = 4.
            if (larger > R(0) * R(0)) K = std::sqrt(larger);
            const float values[7] = {static_cast<float>(-(40000 + c)), static_cast<float>(10 * K),
                                     static_cast<float>(10 * K), 0, 0, 0, 0};
            const std::int32_t set = append_rc_set(values);
            // The element rewritten in place.
            const auto i = static_cast<std::size_t>(e) - 1;
            m.group[i] = group;
            m.type_code[i] = static_cast<std::uint8_t>(modeldb::ELEM_LIBRARY.type_code(4));
            // The source beam's material is stored as a shifted negative number: set 3 becomes
            // -10003.
            m.material_set[i] = static_cast<std::int16_t>(-(10000 + source.material));
            m.rc_set[i] = static_cast<std::int16_t>(set);
            m.csys[i] = 0;
            const std::int32_t bar[3] = {n1, n2, orientation};
            // Type 1 bars take two nodes; others also get the orientation node, which is 0 if the
            // beam had no third node.
            replace_nodes(e, std::span<const std::int32_t>(bar, type == 1 ? 2 : 3));
            // The element loop may still hold the link's old nodes, so its current element is
            // cleared.
            equations::ELEM_LOOP.current = 0;
        }
    }
}

void SURFACE_ELEMENT_MARKS(std::int32_t sl1_records) {
    auto& masses = CONNECTOR_MASSES;
    // Later calls return at once, so elements added after the first call have no entry in
    // surface_marks.
    if (masses.surface_marks_made) return;
    const auto& m = modeldb::MODEL_TABLES;
    masses.surface_marks.assign(static_cast<std::size_t>(std::max(m.ELEM_MAX, 0)), 0);
    masses.surface_marks_made = true;
    const std::int32_t faces = CONNECTOR_STATE.list_count;
    std::int32_t k = 0;
    for (std::int32_t r = 1; r <= sl1_records; ++r) {
        if (sl1_int(r, 1) == 0 || sl1_int(r, 2) != 25) continue;
        // k numbers the matching records and serves as the directory entry for sl3_list, so it
        // must advance before any skip.
        ++k;
        std::vector<std::int32_t> ids;
        const std::int32_t count = sl1_int(r, 122);
        if (count >= 1) {
            // Ids held in the record itself start at item 123, and at most 99 of them are read.
            for (std::int32_t i = 1; i <= std::min(count, 99); ++i) ids.push_back(sl1_int(r, 122 + i));
        } else {
            std::int32_t listed = 0;
            // A successful call also sets the list position that sl3_list_id reads from, so the
            // ids are fetched before the next record.
            if (!sl3_list(k, 25, listed)) continue;
            for (std::int32_t i = 0; i < listed; ++i) ids.push_back(sl3_list_id(i));
        }
        for (const std::int32_t s : ids) {
            // An id of 0 would match face records whose surface item is 0.
            if (s == 0) continue;
            for (std::int32_t f = 1; f <= faces; ++f) {
                if (sl2_int(f, 22) != s) continue;
                const std::int32_t e = sl2_int(f, 13);
                if (e >= 1 && static_cast<std::size_t>(e) <= masses.surface_marks.size())
                    masses.surface_marks[static_cast<std::size_t>(e) - 1] = 1;
            }
        }
    }
}

} // namespace solver::connectors
