// Pins: two surfaces, each around its own rotation centre, joined by one
// pin element between the centres. Each leg is built like a bolt leg (face
// elements, centroid, reference node, two spider bars), anchored at the
// rotation centre; after the second leg the pin's rigid-beam section comes
// from an estimated pin radius.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "modeldb/model_readers.h"
#include "solver/connectors/connector_setup.h"
#include "solver/driver/report_units.h"

namespace solver::connectors {

namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }
Vec at(std::int32_t n) {
    const auto p = node_xyz_f(n);
    return {p[0], p[1], p[2]};
}

// The orientation node of the leg built last (the pin element takes leg 2's).
std::int32_t last_orientation = 0;

// The section values of a circular rod of radius r, as the pin trace writes
// them (the constant 3.141596254 as the routine holds it).
std::array<double, 4> rod(double r) {
    return {r, 3.141596254 * r * r, 0.7853981635 * r * r * r * r, 1.570796327 * r * r * r * r};
}

} // namespace

void ESHABS7(std::int32_t record, std::int32_t leg) {
    auto& st = CONNECTOR_STATE;
    const std::int32_t n = st.last_connector;
    const std::int32_t node = st.point_node;
    Vec P{st.point[0], st.point[1], st.point[2]};
    // 1. The faces, with the farthest nodes from the rotation centre.
    const LegFaces faces = collect_leg_faces(record, leg, FaceOwner::pin, P);
    // 2, 3. Reference nodes and the spider bars.
    if (!faces.nodes.empty()) {
        std::int32_t R1 = 0;
        double best = 1.0e20;
        for (const std::int32_t k : faces.distinct_nodes()) {
            const double d = dot(sub(at(k), faces.centroid), sub(at(k), faces.centroid));
            if (d < best) {
                best = d;
                R1 = k;
            }
        }
        std::int32_t F = faces.farthest == R1 ? faces.second : faces.farthest;
        const std::int32_t Rs = faces.second;
        if (F == R1 || F == 0) CONNECTOR_ERROR(leg, 8);
        Vec w = cross(sub(P, at(R1)), sub(at(R1), at(F)));
        if (norm(w) == 0) {
            if (norm(sub(P, at(R1))) == 0) {
                const Vec normal = cross(sub(at(R1), at(F)), sub(at(R1), at(Rs)));
                const double l = norm(normal);
                if (l == 0) CONNECTOR_ERROR(leg, 9);
                for (std::size_t k = 0; k < 3; ++k) P[k] += 0.01 * normal[k] / l;
                set_node_xyz(node, P[0], P[1], P[2]);
            } else if (F != Rs && Rs != 0 && Rs != R1 &&
                       norm(cross(sub(P, at(R1)), sub(at(R1), at(Rs)))) > 0) {
                // The farthest node lies on the line of the centre and R1:
                // the second-far node orients the bars.
                F = Rs;
            } else {
                CONNECTOR_ERROR(leg, 9);
            }
        }
        last_orientation = F;
        const double arm = norm(sub(P, at(R1)));
        st.pin_radius = static_cast<float>(std::min<double>(st.pin_radius, arm));
        // The spider holds the rotation centre and the faces as one rigid
        // piece; a rigid pin takes the same section.
        const double longest = std::max(arm, norm(sub(P, at(F))));
        st.rigid_section = std::max(st.rigid_section, rigid_bar_section(faces.face_size(), longest, false));
        st.S[1] = st.S[2] = st.rigid_section / 2;
        st.rigid_cap = std::max(st.rigid_cap, rigid_cap_thickness(faces.face_size()));
        const std::int32_t group = generated_group(3, 4);
        const std::int32_t rc = modeldb::MODEL_TABLES.RC_SET_COUNT + 2;
        const std::int32_t bar1[3] = {node, R1, F}, bar2[3] = {node, F, R1};
        append_element(group, -(10000 + faces.material), rc, bar1);
        append_element(group, -(10000 + faces.material), rc, bar2);
    }
    // 4.
    if (leg == 1) {
        st.pin_point1 = P;
        st.bolt_leg_nodes.assign(1, node);
        return;
    }
    if (leg != 2) return;
    // 5. The pin element and its sets.
    st.S[6] = std::max(0.01f, std::sqrt(st.S[6]));
    st.S[1] += st.S[2];
    const double r = st.pin_radius;
    const auto bar = rod(10 * r), pin = rod(r);
    driver::trace("ESHABS7: RAD_RBM A_RBM RI_RBM RJ_RBM ", bar[0], bar[1], bar[2], bar[3]);
    driver::trace("ESHABS7: RAD_BM A_BM RI_BM RJ_BM ", pin[0], pin[1], pin[2], pin[3]);
    float set[7] = {static_cast<float>(-n), st.S[1], st.S[2], st.S[3], st.S[4], st.S[5], std::max(st.S[6], st.rigid_cap)};
    append_rc_set(set);
    set[0] = static_cast<float>(-(40000 + n));
    set[6] = std::max(st.S[6], 0.01f);
    append_rc_set(set);
    const std::int32_t t = sl1_int(record, 61);
    const float marker = static_cast<float>(t != 0 ? -(30000 + n) : -(10000 + n));
    const std::int32_t M = stiffest_material_set();
    const std::int32_t first = st.bolt_leg_nodes.empty() ? 0 : st.bolt_leg_nodes[0];
    const std::int32_t nodes[3] = {first, node, last_orientation};
    append_element(generated_group(3, 4), -(10000 + M), modeldb::MODEL_TABLES.RC_SET_COUNT + 1, nodes);
    if (t != 0) {
        // The pin bends as stiffly as the spiders hold it (a hinge that
        // bends under its load holds nothing); what its mode leaves rigid
        // along or about its axis takes the same section.
        const float rigid = st.rigid_section;
        st.S[1] = rigid;
        const double L = norm(sub(P, st.pin_point1));
        if (t % 10 != 0) st.S[3] = sl1_real(record, 62);
        if ((t / 10) % 10 != 0) st.S[5] = sl1_real(record, 63);
        if (st.S[3] == 0) st.S[3] = 1.0e-6f;
        if (st.S[5] == 0) st.S[5] = 1.0e-20f;
        if (L > 0) {
            const double E = material_modulus(M), nu = material_poisson(M);
            const double s4 = st.S[3], s6 = st.S[5];
            st.S[3] = s4 >= 0 ? static_cast<float>(E > 0 ? s4 * L / (10 * E) : s4 * L / 10) : rigid;
            st.S[5] = static_cast<float>(s6 >= 0 ? std::max(1.0e-20, E > 0 ? s6 * L * (1 + nu) / (5 * E) : s6 * L / 5) : 0.0);
        }
    }
    const float pin_set[7] = {marker, st.S[1], st.S[2], st.S[3], st.S[4], st.S[5], st.S[6]};
    append_rc_set(pin_set);
}

} // namespace solver::connectors
