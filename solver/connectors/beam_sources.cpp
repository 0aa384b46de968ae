// Beam-source connectors: generated space-beam links from one node to the
// nodes of listed faces or node lists.
//
// A beam-source set (kind 31) joins the first node of each source list to
// every node of each target list. A beam-sourced remote connector (kind 3)
// joins the record's reference node to every node of each target list and
// lays a generated surface element over each listed face, so that the faces
// move with the reference node.
//
// The links take the target element's material set m as -10000 - m and a
// real-constant set whose first value -10000 - k names the connector k; the
// surface elements take -20000 - m and -k. Their section values follow from
// the average link length and the average face area of the connector.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "modeldb/model_readers.h"
#include "solver/connectors/connector_elements.h"
#include "solver/connectors/connector_setup.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/coordinate_systems.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

namespace {

// The section values of the first surface set of a kind-3 record.
constexpr float kFirstSurfaceSize = 5.0f;
// Links shorter than this (squared, in single precision) are not made.
constexpr float kShortestLink2 = 1.0e-20f;
constexpr float kSizeExponent = 0.66666f;

// The node flags of one connector: one per node label, with the lowest and
// highest flagged label.
struct NodeFlags {
    std::vector<std::uint8_t> flag;
    std::int32_t low = 0, high = 0;
    void clear() {
        std::fill(flag.begin(), flag.end(), 0);
        low = high = 0;
    }
    void set(std::int32_t node) {
        if (node < 1 || static_cast<std::size_t>(node) >= flag.size()) return;
        flag[static_cast<std::size_t>(node)] = 1;
        low = low == 0 ? node : std::min(low, node);
        high = std::max(high, node);
    }
};

NodeFlags node_flags() {
    NodeFlags f;
    f.flag.assign(static_cast<std::size_t>(std::max(modeldb::NODE_ARRAYS.NODE_COUNT, 0)) + 1, 0);
    return f;
}

// Area of the triangle of three nodes (its area-weighted centroid sums are
// not used here).
double triangle_area(std::int32_t a, std::int32_t b, std::int32_t c) {
    double area = 0, sx = 0, sy = 0, sz = 0;
    CONNECTOR_NODE_DATA(area, a, b, c, sx, sy, sz);
    return area;
}

// The node list of a ".SL2" record (item 12 nodes from item 3).
std::vector<std::int32_t> list_nodes(std::int32_t f) {
    const std::int32_t n = std::clamp(sl2_int(f, 12), 0, 9);
    std::vector<std::int32_t> nodes;
    for (std::int32_t j = 0; j < n; ++j) nodes.push_back(sl2_int(f, 3 + j));
    return nodes;
}

std::int32_t element_material(std::int32_t element) {
    const auto& m = modeldb::MODEL_TABLES;
    if (element < 1 || static_cast<std::size_t>(element) > m.material_set.size()) return 0;
    return m.material_set[static_cast<std::size_t>(element) - 1];
}

std::int32_t element_node_count(std::int32_t element) {
    const auto nodes = modeldb::MODEL_TABLES.nodes_of(element);
    std::int32_t count = 0;
    while (static_cast<std::size_t>(count) < nodes.size() && nodes[static_cast<std::size_t>(count)] != 0) ++count;
    return count;
}

// The next connector number of an entry; its kind and record.
std::int32_t next_connector(std::int32_t record) {
    auto& st = CONNECTOR_STATE;
    if (st.connector_count >= kMaxConnectorMarker) {
        const std::string text = "Error: more than " + std::to_string(kMaxConnectorMarker) + " connectors";
        release_connector_work();
        driver::report_line(" " + text);
        shell::FATAL_BOX(text, 2);
        driver::RUN_END();
    }
    const std::int32_t k = ++st.connector_count;
    st.last_connector = k;
    st.first_connector = std::min(st.first_connector, k);
    CONNECTOR_TABLES.kind[static_cast<std::size_t>(k)] = 3;
    CONNECTOR_TABLES.record[static_cast<std::size_t>(k)] = record;
    return k;
}

void record_side_material(std::int32_t k, std::int32_t side, std::int32_t material) {
    if (side < 1 || side > 2) return;
    CONNECTOR_TABLES.side_material[static_cast<std::size_t>(side) - 1][static_cast<std::size_t>(k)] = material;
}

// The links of one entry: from `from` to every flagged node apart from
// itself. Returns the number of links and their length sum.
struct Links {
    std::int32_t count = 0;
    double length = 0;
};
Links append_links(std::int32_t from, const NodeFlags& flags, std::int32_t material) {
    Links out;
    if (flags.high < 1) return out;
    const std::int32_t group = generated_group(3, 4);
    const std::int32_t rc = modeldb::MODEL_TABLES.RC_SET_COUNT + 1;
    const auto p = node_xyz_f(from);
    for (std::int32_t n = flags.low; n <= flags.high; ++n) {
        if (flags.flag[static_cast<std::size_t>(n)] == 0) continue;
        const auto q = node_xyz_f(n);
        float d2 = 0;
        for (std::size_t c = 0; c < 3; ++c) d2 += (q[c] - p[c]) * (q[c] - p[c]);
        if (d2 < kShortestLink2) continue;
        const std::int32_t nodes[2] = {from, n};
        append_element(group, material, rc, nodes);
        ++out.count;
        out.length += std::sqrt(d2);
    }
    return out;
}

void append_link_set(std::int32_t k, float size) {
    const float values[7] = {static_cast<float>(-10000 - k), size, size, -1.0f, 0.0f, -1.0f, 1.0f};
    append_rc_set(values);
}

// The set id of an entry (sign ignored) checked against the highest set id
// of ".SL2".
std::int32_t entry_set(std::int32_t record, std::int32_t item) {
    const std::int32_t v = std::abs(sl1_int(record, item));
    if (v > CONNECTOR_STATE.highest_surface_id) CONNECTOR_ERROR(1, 4);
    return v;
}

// The material set of the target elements when an entry names none (node
// lists): the model's stiffest set.
std::int32_t material_or_stiffest(std::int32_t m) { return m != 0 ? m : stiffest_material_set(); }

// A lumped-mass table given in the condition's coordinate system: the
// tensor of values 2 to 7 (xx, yy, zz, xy, xz, yz) in global axes.
void rotate_to_global(LumpedMass& mass, std::int32_t system) {
    std::int32_t type = 0;
    std::array<float, 12> q{};
    if (!elements::CS_FETCH(system, type, q, 2)) CONNECTOR_ERROR(1, 3);
    const auto& v = mass.values;
    const double M[3][3] = {{v[1], v[4], v[5]}, {v[4], v[2], v[6]}, {v[5], v[6], v[3]}};
    // q holds the global-to-local rows A; global = A^T M A.
    double G[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    G[i][j] += static_cast<double>(q[static_cast<std::size_t>(3 * a + i)]) * M[a][b] *
                               static_cast<double>(q[static_cast<std::size_t>(3 * b + j)]);
    mass.values[1] = static_cast<float>(G[0][0]);
    mass.values[2] = static_cast<float>(G[1][1]);
    mass.values[3] = static_cast<float>(G[2][2]);
    mass.values[4] = static_cast<float>(G[0][1]);
    mass.values[5] = static_cast<float>(G[0][2]);
    mass.values[6] = static_cast<float>(G[1][2]);
}

} // namespace

} // namespace solver::connectors

namespace solver::contact {

using namespace solver::connectors;

void BEAM_SOURCE_SETUP(std::int32_t record) {
    auto& st = CONNECTOR_STATE;
    NodeFlags flags = node_flags();
    --st.connector_count;
    const std::int32_t sources = std::clamp(sl1_int(record, 122), 0, 99);
    for (std::int32_t i = 1; i <= sources; ++i) {
        const std::int32_t v = entry_set(record, 122 + i);
        if (v == 0) continue;
        st.source_id_max = std::max(st.source_id_max, v);
        // The source node: the first node of the first node list of the set
        // that belongs to this record.
        std::int32_t source = 0;
        for (std::int32_t f = 1; f <= st.list_count && source == 0; ++f)
            if (sl2_int(f, 1) != 0 && std::abs(sl2_int(f, 22)) == v && sl2_int(f, 14) < 1 && sl2_int(f, 24) == record)
                source = sl2_int(f, 3);
        if (source == 0) {
            release_connector_work();
            driver::report_line(" Beam source node not found");
            shell::FATAL_BOX("Beam source node not found", 2);
            driver::RUN_END();
        }
        const std::int32_t targets = std::clamp(sl1_int(record, 222), 0, 99);
        const bool node_lists = sl1_int(record, 221) == 2;
        for (std::int32_t j = 1; j <= targets; ++j) {
            const std::int32_t w = entry_set(record, 222 + j);
            if (w == 0) continue;
            flags.clear();
            const std::int32_t k = next_connector(record);
            std::int32_t m = 0;
            double area = 0;
            for (std::int32_t f = 1; f <= st.list_count; ++f) {
                if (sl2_int(f, 1) == 0 || std::abs(sl2_int(f, 22)) != w) continue;
                const std::int32_t element = sl2_int(f, 13);
                const std::int32_t type = element_type_code(element);
                if (type != 0) m = element_material(element);
                if (!node_lists && type != 0) {
                    const bool four_node_face = type == 6 || type == 12 || type == 13 || type == 14;
                    if (four_node_face && element_node_count(element) > 8) CONNECTOR_ERROR(1, 5);
                    std::array<std::int32_t, 3> corner{};
                    if (type == 6 || type == 23) {
                        const MappedFace face = map_face(element, sl2_int(f, 14), false);
                        if (face.error != 0) CONNECTOR_ERROR(1, face.error);
                        for (std::size_t c = 0; c < 3; ++c) corner[c] = face.nodes[c];
                    } else {
                        const auto nodes = modeldb::MODEL_TABLES.nodes_of(element);
                        for (std::size_t c = 0; c < 3 && c < nodes.size(); ++c) corner[c] = nodes[c];
                    }
                    if (corner[0] != 0 && corner[1] != 0 && corner[2] != 0)
                        area += triangle_area(corner[0], corner[1], corner[2]);
                }
                for (const std::int32_t n : list_nodes(f)) flags.set(n);
            }
            const std::int32_t material = -10000 - material_or_stiffest(m);
            const Links links = append_links(source, flags, material);
            float size = 0;
            if (links.count > 0) {
                const double Lm = links.length / links.count;
                if (node_lists) {
                    size = static_cast<float>(Lm);
                } else {
                    const double Am = area / links.count;
                    size = static_cast<float>(100.0 * std::pow(Am * Lm, static_cast<double>(kSizeExponent)));
                }
            }
            append_link_set(k, size);
            record_side_material(k, 1, m);
        }
    }
}

void BEAM_SOURCE_TARGETS(std::int32_t record, std::int32_t side) {
    auto& st = CONNECTOR_STATE;
    // 1. Variants 1 and 2 only.
    const std::int32_t variant = sl1_int(record, 6);
    if (variant != 1 && variant != 2) return;
    // 2. The six values of the record.
    for (std::int32_t k = 0; k < 6; ++k) st.loads[static_cast<std::size_t>(k)] = sl1_real(record, 11 + k);
    // 3. The reference node: a node the model reader generated for the
    // record keeps the point it placed; a node generated here is placed at
    // the record's point.
    const std::int32_t reference = generate_node();
    if (reference > st.reuse_end) {
        const std::array<float, 3> p{sl1_real(record, 3), sl1_real(record, 4), sl1_real(record, 5)};
        set_node_xyz(reference, p[0], p[1], p[2]);
    }
    st.point_node = reference;
    st.point = node_xyz_f(reference);
    if (variant == 1 && sl1_int(record, 103) > 0) {
        ++st.remote_mass_count;
        LumpedMass mass;
        for (std::int32_t k = 0; k < 7; ++k) mass.values[static_cast<std::size_t>(k)] = sl1_real(record, 104 + k);
        mass.node = reference;
        // 4. A tensor given in the record's coordinate system.
        const std::int32_t system = sl1_int(record, 8);
        if (system != 0) rotate_to_global(mass, system);
        CONNECTOR_MASSES.lumped.push_back(mass);
    }
    // 5. The entries.
    NodeFlags flags = node_flags();
    --st.connector_count;
    float surface_size = kFirstSurfaceSize;
    const std::int32_t entries = std::clamp(st.current_list_count, 0, 99);
    const std::int32_t first_item = 100 * std::clamp(side, 1, 3) + 23;
    for (std::int32_t i = 0; i < entries; ++i) {
        const std::int32_t w = entry_set(record, first_item + i);
        if (w == 0) continue;
        st.source_id_max = std::max(st.source_id_max, w);
        flags.clear();
        const std::int32_t k = next_connector(record);
        std::int32_t m = 0;
        double area = 0;
        const std::int32_t surface_rc = modeldb::MODEL_TABLES.RC_SET_COUNT + 1;
        for (std::int32_t f = 1; f <= st.list_count; ++f) {
            if (sl2_int(f, 1) == 0 || std::abs(sl2_int(f, 22)) != w) continue;
            const std::int32_t element = sl2_int(f, 13);
            const MappedFace face = map_face(element, sl2_int(f, 14), false);
            if (face.error != 0) CONNECTOR_ERROR(1, face.error);
            m = face.material;
            append_element(face_group(face), -20000 - m, surface_rc,
                           std::span<const std::int32_t>(face.nodes.data(), static_cast<std::size_t>(face.count)));
            if (face.count >= 3) area += triangle_area(face.nodes[0], face.nodes[1], face.nodes[2]);
            for (const std::int32_t n : list_nodes(f)) flags.set(n);
        }
        // 6. The surface elements' set.
        const float surface_values[7] = {static_cast<float>(-k), surface_size, surface_size, -1.0f, 0.0f, -1.0f, 1.0f};
        append_rc_set(surface_values);
        // 7. The links from the reference node.
        const Links links = append_links(reference, flags, -10000 - material_or_stiffest(m));
        // 8. Their section.
        float size = 0;
        if (links.count > 0) {
            const double Lm = links.length / links.count, Am = area / links.count;
            size = static_cast<float>(10.0 * std::pow(Lm * Am, static_cast<double>(kSizeExponent)));
        }
        surface_size = size;
        record_side_material(k, side, m);
        append_link_set(k, size);
    }
}

} // namespace solver::contact
