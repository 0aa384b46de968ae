// Remote-mass spiders: a point away from the model joined to every node of a
// set of faces by generated beams; the point may carry a lumped mass.
#include <algorithm>
#include <cmath>
#include <string>

#include "modeldb/model_readers.h"
#include "solver/connectors/connector_elements.h"
#include "solver/connectors/connector_setup.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

void REMOTE_MASS_SPIDER(std::int32_t record, std::int32_t mass_flag) {
    auto& st = CONNECTOR_STATE;
    auto& masses = CONNECTOR_MASSES;
    const auto& model = modeldb::MODEL_TABLES;
    const auto labels = static_cast<std::size_t>(std::max(model.ELEM_MAX, 0));
    // 1. The element flags describe every spider built so far (they are
    // kept and grown, not made afresh per spider).
    if (contact::S2S_CONTROL.contact_present > 0 && masses.contact_element_flags.size() < labels)
        masses.contact_element_flags.resize(labels, 0);
    if (mass_flag > 0 && masses.mass_element_flags.size() < labels) masses.mass_element_flags.resize(labels, 0);
    std::vector<std::uint8_t> marked(static_cast<std::size_t>(std::max(modeldb::NODE_ARRAYS.NODE_COUNT, 0)) + 1, 0);
    // 2.
    double xs = 0, ys = 0, zs = 0, A = 0;
    std::int32_t h = 0, m = 0;
    // 3. The faces: the record's own surface ids, or the list of ".SL3".
    std::vector<std::int32_t> ids;
    const std::int32_t own = sl1_int(record, 122);
    if (own >= 1) {
        for (std::int32_t i = 1; i <= std::min(own, 99); ++i) ids.push_back(sl1_int(record, 122 + i));
    } else {
        for (std::int32_t i = 0; i < st.current_list_count; ++i) ids.push_back(sl3_list_id(i));
    }
    for (const std::int32_t v : ids) {
        if (v == 0) continue;
        for (std::int32_t f = 1; f <= st.list_count; ++f) {
            if (sl2_int(f, 1) == 0 || sl2_int(f, 22) != v) continue;
            const std::int32_t n = std::clamp(sl2_int(f, 12), 0, 9);
            const std::int32_t e = sl2_int(f, 13);
            if (e >= 1 && static_cast<std::size_t>(e) <= labels) {
                const auto i = static_cast<std::size_t>(e) - 1;
                if (i < masses.contact_element_flags.size()) masses.contact_element_flags[i] = 1;
                if (mass_flag > 0) masses.mass_element_flags[i] = 1;
                m = model.material_set[i];
            }
            std::array<std::int32_t, 4> corner{};
            for (std::int32_t j = 0; j < n; ++j) {
                const std::int32_t node = sl2_int(f, 3 + j);
                if (j < 4) corner[static_cast<std::size_t>(j)] = node;
                if (node > 0 && static_cast<std::size_t>(node) < marked.size()) {
                    marked[static_cast<std::size_t>(node)] = 1;
                    h = std::max(h, node);
                }
            }
            // The face's area and its share of the area-weighted centroid: a
            // four-node face as its two triangles, others by the triangle of
            // their first three nodes.
            if (n >= 3) CONNECTOR_NODE_DATA(A, corner[0], corner[1], corner[2], xs, ys, zs);
            if (n == 4) CONNECTOR_NODE_DATA(A, corner[0], corner[2], corner[3], xs, ys, zs);
        }
    }
    // 4. The point: the area-weighted centroid or the record's point (also
    // when no face was found, which leaves no centroid).
    double k = 10.0;
    std::array<double, 3> point{sl1_real(record, 3), sl1_real(record, 4), sl1_real(record, 5)};
    if (sl1_int(record, 103) == -1) {
        k = 1.0;
        if (A > 0) point = {xs / A, ys / A, zs / A};
    }
    set_node_xyz(st.point_node, point[0], point[1], point[2]);
    // 5. The spider's own connector number.
    if (st.connector_count >= kMaxConnectorMarker) {
        driver::report_line(" Error: more than " + std::to_string(kMaxConnectorMarker) + " connectors");
        shell::FATAL_BOX("Error: more than " + std::to_string(kMaxConnectorMarker) + " connectors", 2);
        driver::RUN_END();
    }
    const std::int32_t group = generated_group(3, 4);
    const std::int32_t spider = ++st.connector_count;
    const std::int32_t rc = model.RC_SET_COUNT + 1;
    st.S[0] = static_cast<float>(-40000 - spider);
    // 6. One beam per distinct face node.
    std::int32_t c = 0;
    double D = 0;
    const auto pf = node_xyz_f(st.point_node);
    for (std::int32_t j = 1; j <= h; ++j) {
        if (marked[static_cast<std::size_t>(j)] == 0) continue;
        const std::int32_t nodes[2] = {j, st.point_node};
        append_element(group, -20000 - m, rc, nodes);
        ++c;
        const auto x = node_xyz_f(j);
        float s = 0;
        for (std::size_t q = 0; q < 3; ++q) s += (x[q] - pf[q]) * (x[q] - pf[q]);
        D += std::sqrt(s);
    }
    // 7.
    const double dbar = c > 0 ? D / c : 0.0, abar = c > 0 ? A / c : 0.0;
    st.S[1] = static_cast<float>(k * std::pow(dbar * abar, static_cast<double>(0.66666f)));
    // 8.
    CONNECTOR_TABLES.kind[static_cast<std::size_t>(spider)] = 1;
    CONNECTOR_TABLES.record[static_cast<std::size_t>(spider)] = spider;
}

} // namespace solver::connectors
