// Bolts: the head (leg 1), the nut (leg 2) and further cross sections (legs
// 3 onward) each become face elements and a leg node at the area-weighted
// centroid of the leg's faces, tied to the faces by two spider bars; after
// the last leg a chain of bolt elements joins the leg nodes along the axis.
// A bolt without nut faces is grounded where its axis meets a given plane.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "modeldb/model_readers.h"
#include "solver/connectors/connector_setup.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }

// The face elements of the bolt's legs refer to the face set, the spider
// bars to the spider set; both are appended at the last leg.
struct BoltLeg {
    std::int32_t R1 = 0, R2 = 0;
};

} // namespace

void BOLT_LEG(std::int32_t record, std::int32_t leg) {
    auto& st = CONNECTOR_STATE;
    const std::int32_t c = st.last_connector;
    const std::int32_t node = st.point_node;
    // 1-4. The faces of the leg.
    const LegFaces faces = collect_leg_faces(record, leg, FaceOwner::bolt, {});
    Vec C = faces.centroid;
    // 5. A listed leg that made no face element.
    if (sl1_int(record, 100 * std::min(leg, 3) + 22) != 0 && faces.face_elements == 0) {
        const float id[1] = {static_cast<float>(st.connector_id)};
        shell::MSG_BOX(5902, id, 2);
        driver::RUN_END();
    }
    const bool geometry = !faces.nodes.empty();
    // 6. The nut.
    if (leg == 2) {
        if (!geometry) {
            CONNECTOR_ERROR(2, 1);
            CONNECTOR_TABLES.record[static_cast<std::size_t>(c)] = -node;
            // The nut point: where the line through P1 along the head normal
            // meets the plane of the three points of the record.
            const Vec Q1{sl1_real(record, 91), sl1_real(record, 92), sl1_real(record, 93)};
            const Vec Q2{sl1_real(record, 94), sl1_real(record, 95), sl1_real(record, 96)};
            const Vec Q3{sl1_real(record, 97), sl1_real(record, 98), sl1_real(record, 99)};
            const Vec n = cross(sub(Q2, Q1), sub(Q3, Q1));
            const double along = dot(n, st.bolt_head_normal);
            const double t = along != 0 ? dot(n, sub(Q1, st.bolt_p1)) / along : 0.0;
            for (std::size_t k = 0; k < 3; ++k) C[k] = st.bolt_p1[k] + t * st.bolt_head_normal[k];
        } else {
            CONNECTOR_TABLES.record[static_cast<std::size_t>(c)] = node;
        }
    }
    // 7. On the axis.
    if (st.bolt_csys_flag > 0 || leg >= 3) {
        const double s = dot(sub(C, st.bolt_p1), st.bolt_axis);
        for (std::size_t k = 0; k < 3; ++k) C[k] = st.bolt_p1[k] + s * st.bolt_axis[k];
    }
    // 8.
    set_node_xyz(node, C[0], C[1], C[2]);
    st.bolt_leg_nodes[static_cast<std::size_t>(leg) - 1] = node;
    if (leg >= 2) st.bolt_positions[static_cast<std::size_t>(leg) - 1] = norm(sub(C, st.bolt_p1));
    // 9, 10. Reference nodes and spider bars.
    BoltLeg ref;
    if (geometry) {
        const auto nodes = faces.distinct_nodes();
        const auto at = [](std::int32_t n) {
            const auto p = node_xyz_f(n);
            return Vec{p[0], p[1], p[2]};
        };
        double best = 1.0e20;
        for (const std::int32_t n : nodes) {
            const double d = dot(sub(at(n), C), sub(at(n), C));
            if (d < best) {
                best = d;
                ref.R1 = n;
            }
        }
        const Vec r1c = sub(at(ref.R1), C);
        const double l1 = norm(r1c);
        // R2: the node farthest behind C as seen from R1, passing over the
        // nodes on the line through C and R1 (on a regular face the node
        // opposite R1 lies on it, and the spider would have no plane).
        double least = 1.0e40;
        ref.R2 = ref.R1;
        for (const std::int32_t n : nodes) {
            if (n == ref.R1) continue;
            const Vec r12 = sub(at(ref.R1), at(n));
            if (l1 > 0 && norm(cross(r1c, r12)) <= 1.0e-6 * l1 * norm(r12)) continue;
            const double value = l1 > 0 ? dot(sub(at(n), C), r1c) / l1 : dot(sub(at(n), C), r1c);
            if (value < least) {
                least = value;
                ref.R2 = n;
            }
        }
        if (st.bolt_csys_flag == 1 && leg == 1) {
            // The symmetry reference node: the face node nearest to the plane
            // through C normal to the third axis of the bolt's system.
            const Vec axis3{st.bolt_csys[6], st.bolt_csys[7], st.bolt_csys[8]};
            double nearest = 1.0e40;
            for (const std::int32_t n : nodes) {
                const double d = std::fabs(dot(sub(at(n), C), axis3));
                if (d < nearest) {
                    nearest = d;
                    st.bolt_symmetry_node = n;
                }
            }
        }
        if (ref.R2 == ref.R1) CONNECTOR_ERROR(leg, 8);
        Vec w = cross(sub(C, at(ref.R1)), sub(at(ref.R1), at(ref.R2)));
        if (norm(w) == 0) {
            if (norm(sub(C, at(ref.R1))) == 0) {
                std::int32_t R3 = 0;
                Vec n{};
                for (const std::int32_t k : nodes) {
                    if (k == ref.R1 || k == ref.R2) continue;
                    n = cross(sub(at(ref.R1), at(ref.R2)), sub(at(ref.R1), at(k)));
                    if (norm(n) > 0) {
                        R3 = k;
                        break;
                    }
                }
                if (R3 == 0) CONNECTOR_ERROR(leg, 9);
                const double l = norm(n);
                for (std::size_t k = 0; k < 3; ++k) C[k] += 0.01 * n[k] / l;
                set_node_xyz(node, C[0], C[1], C[2]);
                w = cross(sub(C, at(ref.R1)), sub(at(ref.R1), at(ref.R2)));
            } else {
                CONNECTOR_ERROR(leg, 9);
            }
        }
        if (leg == 1) {
            const double l = norm(w);
            for (std::size_t k = 0; k < 3; ++k) st.bolt_head_normal[k] = w[k] / l;
        }
        // The spider holds the leg node and the faces as one rigid piece.
        const double longest = std::max(norm(sub(C, at(ref.R1))), norm(sub(C, at(ref.R2))));
        st.rigid_section = std::max(st.rigid_section, rigid_bar_section(faces.face_size(), longest, false));
        st.S[1] = st.S[2] = st.rigid_section / 2;
        st.rigid_cap = std::max(st.rigid_cap, rigid_cap_thickness(faces.face_size()));
        const std::int32_t group = generated_group(3, 4);
        const std::int32_t rc = modeldb::MODEL_TABLES.RC_SET_COUNT + 2;
        const std::int32_t bar1[3] = {node, ref.R1, ref.R2}, bar2[3] = {node, ref.R2, ref.R1};
        append_element(group, -(10000 + faces.material), rc, bar1);
        append_element(group, -(10000 + faces.material), rc, bar2);
    }
    // 11.
    if (leg == 1) {
        st.bolt_p1 = C;
        if (st.bolt_csys_flag != 1) st.bolt_symmetry_node = ref.R2;
    }
    if (leg == 2 && st.bolt_csys_flag == 0) {
        st.bolt_p2 = C;
        const auto head = node_xyz(st.bolt_leg_nodes[0]);
        st.bolt_p1 = head;
        const Vec axis = sub(st.bolt_p2, st.bolt_p1);
        const double l = norm(axis);
        if (l > 0)
            for (std::size_t k = 0; k < 3; ++k) st.bolt_axis[k] = axis[k] / l;
        st.bolt_positions[1] = l;
    }
    if (leg != st.legs) return;
    // 12. The last leg: the face and spider sets, the bolt's section values,
    // the chain of leg nodes and the bolt elements along it.
    st.S[6] = std::max(0.01f, std::sqrt(st.S[6]));
    const float face_set[7] = {static_cast<float>(-c), 0, 0, 0, 0, 0, std::max(st.S[6], st.rigid_cap)};
    append_rc_set(face_set);
    st.S[1] += st.S[2];
    const float spider_set[7] = {static_cast<float>(-(40000 + c)), st.S[1], st.S[2], st.S[3], st.S[4], st.S[5], st.S[6]};
    append_rc_set(spider_set);
    std::vector<std::int32_t> chain{st.bolt_leg_nodes[0]};
    const double nut = st.bolt_positions[1];
    double previous = -1.0e30;
    for (;;) {
        std::int32_t pick = 0;
        double least = 1.0e30;
        for (std::int32_t k = 3; k <= st.legs; ++k) {
            const double p = st.bolt_positions[static_cast<std::size_t>(k) - 1];
            if (p > previous && p < nut && p < least) {
                least = p;
                pick = k;
            }
        }
        if (pick == 0) break;
        chain.push_back(st.bolt_leg_nodes[static_cast<std::size_t>(pick) - 1]);
        previous = least;
    }
    chain.push_back(st.bolt_leg_nodes[1]);
    // The bolt material: a new index unless the values equal the last entry.
    auto& table = CONNECTOR_MASSES.bolt_materials;
    const std::array<float, 3> values{sl1_real(record, 74), sl1_real(record, 75), sl1_real(record, 85)};
    if (table.empty() || table.back() != values) table.push_back(values);
    const auto b = static_cast<std::int32_t>(table.size());
    const std::int32_t group = generated_group(3, 4);
    const std::int32_t rc = modeldb::MODEL_TABLES.RC_SET_COUNT + 1;
    const std::int32_t first_bolt = modeldb::MODEL_TABLES.ELEM_MAX + 1;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        const std::int32_t nodes[3] = {chain[i], chain[i + 1], st.bolt_symmetry_node};
        append_element(group, -(30000 + b), rc, nodes);
    }
    const std::int32_t item59 = st.bolt_csys_flag;
    float s4 = sl1_real(record, 73);
    if (item59 > 0) s4 = s4 / 2 / static_cast<float>(item59);
    st.S[2] = sl1_real(record, 76);
    st.S[3] = s4;
    st.S[4] = static_cast<float>(first_bolt);
    st.S[5] = 1.0e-20f;
    st.S[0] = static_cast<float>(1910000 - 1000000 * st.legs - 10000 * item59 - c);
    driver::STEP_STATE.NONLINEAR += 1;
}

} // namespace solver::connectors
