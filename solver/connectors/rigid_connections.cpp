// Rigid connections (two face sets tied together) and remote-load couplings
// (a point tied to one face set): every face of the listed surfaces becomes a
// generated face element, the leg's area-weighted centroid and a few
// characteristic nodes are found, and rigid bars are generated. The face
// collection here also serves the bolts and pins.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "modeldb/model_readers.h"
#include "solver/connectors/connector_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

namespace {

// Looks s up among the surface ids already turned into face elements;
// appends it when absent. True when it was absent (new).
bool mark_surface(std::int32_t s) {
    auto& st = CONNECTOR_STATE;
    auto& marks = CONNECTOR_WORK.list_marks;
    const auto used = static_cast<std::size_t>(std::max(st.used_surface_count - 1, 0));
    for (std::size_t k = 0; k < used && k < marks.size(); ++k)
        if (marks[k] == s) return false;
    if (used >= marks.size()) marks.resize(used + 1, 0);
    marks[used] = s;
    ++st.used_surface_count;
    return true;
}

double dist2(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

std::array<double, 3> widen(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }

// The surface ids of leg h.
std::vector<std::int32_t> leg_ids(std::int32_t record, std::int32_t leg, FaceOwner owner) {
    const auto& st = CONNECTOR_STATE;
    std::vector<std::int32_t> ids;
    if (owner == FaceOwner::bolt && leg >= 3) {
        ids.push_back(sl1_int(record, 320 + leg));
        return ids;
    }
    const std::int32_t own = sl1_int(record, 100 * leg + 22);
    const std::int32_t count = std::clamp(st.current_list_count, 0, 99);
    if (own <= 0 && owner != FaceOwner::bolt) {
        // The list of ".SL3" the set-up found for the record.
        for (std::int32_t i = 0; i < st.current_list_count; ++i) ids.push_back(sl3_list_id(i));
        return ids;
    }
    for (std::int32_t k = 1; k <= count; ++k) ids.push_back(sl1_int(record, 100 * leg + 22 + k));
    return ids;
}

[[noreturn]] void too_many_connectors() {
    driver::report_line(" Error: more than " + std::to_string(kMaxConnectorMarker) + " connectors");
    shell::FATAL_BOX("Error: more than " + std::to_string(kMaxConnectorMarker) + " connectors", 2);
    driver::RUN_END();
}

// Nearest and farthest nodes of the two legs of the rigid connection built
// last.
struct RigidLegs {
    std::array<std::int32_t, 2> nearest{}, farthest{};
};
RigidLegs rigid_legs;

} // namespace

float rigid_bar_section(double face_size, double longest_bar, bool equal_decode) {
    constexpr double kStiffer = 1000.0;
    const double k = kStiffer * face_size;  // the bar's stiffness over the modulus of the faces
    const double L = longest_bar;
    // Along the bar E A / L, across it 3 E I / L^3 (a cantilever).
    const double s = equal_decode ? k * std::max(L, L * L * L / 3) : std::max(k * L / 10, std::sqrt(k * L * L * L / 30));
    return static_cast<float>(std::max(s, 1.0e-4));
}

float rigid_cap_thickness(double face_size) {
    // A plate of modulus 100 E and thickness t bends under a force at its
    // node as stiffly as (100 E t^3 / 12) / l^2; a thousand times E l asks
    // for t^3 = 120 l^3.
    return static_cast<float>(std::max(std::cbrt(120.0) * face_size, 0.01));
}

std::vector<std::int32_t> LegFaces::distinct_nodes() const {
    std::vector<std::int32_t> all;
    for (std::size_t f = 0; f < nodes.size(); ++f)
        for (std::int32_t k = 0; k < counts[f]; ++k)
            if (nodes[f][static_cast<std::size_t>(k)] != 0) all.push_back(nodes[f][static_cast<std::size_t>(k)]);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

LegFaces collect_leg_faces(std::int32_t record, std::int32_t leg, FaceOwner owner, const std::array<double, 3>& from) {
    auto& st = CONNECTOR_STATE;
    auto& node_marks = CONNECTOR_WORK.node_marks;
    LegFaces out;
    std::fill(node_marks.begin(), node_marks.end(), 0);
    std::array<double, 3> sums{};
    double far_d = 0, second_d = 0;
    for (const std::int32_t listed : leg_ids(record, leg, owner)) {
        const std::int32_t s = std::abs(listed);
        if (s == 0) continue;
        st.source_id_max = std::max(st.source_id_max, s);
        if (s > st.highest_surface_id) CONNECTOR_ERROR(leg, 4);
        const bool fresh = owner == FaceOwner::remote ? true : mark_surface(s);
        const bool geometry = owner != FaceOwner::bolt || listed >= 0 || leg >= 3;
        for (std::int32_t f = 1; f <= st.list_count; ++f) {
            if (sl2_int(f, 22) != s) continue;
            const std::int32_t element = sl2_int(f, 13);
            const MappedFace face = map_face(element, sl2_int(f, 14), owner == FaceOwner::pin);
            if (face.error != 0) CONNECTOR_ERROR(leg, face.error);
            if (fresh) {
                const std::int32_t material = owner == FaceOwner::remote ? -face.material : -(20000 + face.material);
                append_element(face_group(face), material, modeldb::MODEL_TABLES.RC_SET_COUNT + 1,
                               std::span<const std::int32_t>(face.nodes.data(), static_cast<std::size_t>(face.count)));
                ++out.face_elements;
            }
            out.material = face.material;
            if (!geometry) continue;
            std::array<std::int32_t, 9> nodes{};
            std::array<float, 27> xyz{};
            for (std::int32_t k = 0; k < face.count; ++k) {
                const std::int32_t node = face.nodes[static_cast<std::size_t>(k)];
                nodes[static_cast<std::size_t>(k)] = node;
                const auto p = node_xyz_f(node);
                std::copy(p.begin(), p.end(), xyz.begin() + 3 * k);
                if (node > 0 && static_cast<std::size_t>(node) < node_marks.size()) ++node_marks[static_cast<std::size_t>(node)];
                out.highest_node = std::max(out.highest_node, node);
                if (owner == FaceOwner::remote || owner == FaceOwner::pin) {
                    if (node == 0 || node == out.farthest || node == out.second) continue;
                    const double d = dist2(widen(p), from);
                    if (d >= far_d) {
                        out.farthest = node;
                        far_d = d;
                    } else if (d >= second_d) {
                        out.second = node;
                        second_d = d;
                    }
                }
            }
            out.area += face_area(xyz, face.count);
            const auto moment = face_area_moment(xyz, face.count);
            for (std::size_t c = 0; c < 3; ++c) sums[c] += moment[c];
            out.nodes.push_back(nodes);
            out.counts.push_back(face.count);
            out.xyz.push_back(xyz);
        }
    }
    if (out.area != 0)
        for (std::size_t c = 0; c < 3; ++c) out.centroid[c] = sums[c] / out.area;
    if ((owner == FaceOwner::remote || owner == FaceOwner::bolt || owner == FaceOwner::pin) && leg <= 2 &&
        out.area < st.S[6])
        st.S[6] = static_cast<float>(out.area);
    if (leg <= 2 && st.last_connector >= 1 && st.last_connector <= kMaxConnectors)
        CONNECTOR_TABLES.side_material[static_cast<std::size_t>(leg) - 1][static_cast<std::size_t>(st.last_connector)] = out.material;
    return out;
}

void RIGID_CONNECTION(std::int32_t record, std::int32_t leg) {
    auto& st = CONNECTOR_STATE;
    const LegFaces faces = collect_leg_faces(record, leg, FaceOwner::rigid, {});
    if (leg == 1) rigid_legs = {};
    // 1. The leg's nearest and farthest nodes from its centroid.
    double nearest = 1.0e20, farthest = 0;
    const auto h = static_cast<std::size_t>(std::clamp(leg, 1, 2)) - 1;
    for (std::size_t f = 0; f < faces.nodes.size(); ++f)
        for (std::int32_t k = 0; k < faces.counts[f]; ++k) {
            const std::int32_t node = faces.nodes[f][static_cast<std::size_t>(k)];
            if (node == 0) continue;
            const double d = dist2(widen(node_xyz_f(node)), faces.centroid);
            if (d < nearest) {
                nearest = d;
                rigid_legs.nearest[h] = node;
            }
            if (d > farthest) {
                farthest = d;
                rigid_legs.farthest[h] = node;
            }
        }
    // On a regular face every node may lie as far from the centroid as the
    // nearest: the farthest is then the first other node, so that the bars
    // within the leg have a length.
    if (rigid_legs.farthest[h] == rigid_legs.nearest[h]) {
        farthest = -1;
        for (std::size_t f = 0; f < faces.nodes.size(); ++f)
            for (std::int32_t k = 0; k < faces.counts[f]; ++k) {
                const std::int32_t node = faces.nodes[f][static_cast<std::size_t>(k)];
                if (node == 0 || node == rigid_legs.nearest[h]) continue;
                const double d = dist2(widen(node_xyz_f(node)), faces.centroid);
                if (d > farthest) {
                    farthest = d;
                    rigid_legs.farthest[h] = node;
                }
            }
    }
    if (leg != 2) return;
    // 2. Three bars between the legs.
    st.S[1] += st.S[2];
    st.S[6] = std::max(0.01f, std::sqrt(st.S[6]));
    const std::int32_t group = generated_group(3, 4);
    const std::int32_t material = -(10000 + stiffest_material_set());
    const std::int32_t rc = modeldb::MODEL_TABLES.RC_SET_COUNT + 1;
    const auto& L = rigid_legs;
    const std::int32_t bars[3][3] = {{L.nearest[0], L.nearest[1], L.farthest[0]},
                                     {L.nearest[0], L.farthest[0], L.nearest[1]},
                                     {L.nearest[1], L.farthest[1], L.nearest[0]}};
    for (const auto& bar : bars) append_element(group, material, rc, bar);
    st.S[0] = static_cast<float>(-(20000 + st.last_connector));
    // 3. The section size.
    const auto length2 = [](std::int32_t a, std::int32_t b) {
        const auto p = node_xyz_f(a), q = node_xyz_f(b);
        float s = 0;
        for (std::size_t c = 0; c < 3; ++c) s += (q[c] - p[c]) * (q[c] - p[c]);
        return s;
    };
    const float q = std::min({length2(L.nearest[0], L.nearest[1]), length2(L.nearest[0], L.farthest[0]),
                              length2(L.nearest[1], L.farthest[1])});
    const float e = std::max(1.0e-4f, std::min(std::sqrt(q) / 10.0f, st.S[1]));
    st.S[2] = e;
    st.S[1] = 2 * e;
}

void REMOTE_COUPLING(std::int32_t record, std::int32_t leg) {
    auto& st = CONNECTOR_STATE;
    std::array<double, 3> R = widen(st.point);
    const LegFaces faces = collect_leg_faces(record, leg, FaceOwner::remote, R);
    if (faces.nodes.empty()) return;
    // 1. The centroid node.
    std::int32_t centre = 0;
    double best = 1.0e20;
    for (const std::int32_t node : faces.distinct_nodes()) {
        const double d = dist2(widen(node_xyz_f(node)), faces.centroid);
        if (d < best) {
            best = d;
            centre = node;
        }
    }
    // 2. The orientation node.
    std::int32_t F = faces.farthest;
    if (F == centre) F = faces.second;
    if (F == centre || F == 0) CONNECTOR_ERROR(leg, 8);
    // 3.
    const auto C = node_xyz_f(centre);
    const auto vector = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        return std::array<float, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    const auto cross = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        return std::array<float, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const auto zero = [](const std::array<float, 3>& a) { return a[0] == 0 && a[1] == 0 && a[2] == 0; };
    const auto norm = [](const std::array<float, 3>& a) {
        return std::sqrt(static_cast<double>(a[0]) * a[0] + static_cast<double>(a[1]) * a[1] + static_cast<double>(a[2]) * a[2]);
    };
    std::array<float, 3> point = st.point;
    std::array<float, 3> u = vector(point, C), v = vector(C, node_xyz_f(F));
    if (zero(cross(u, v))) {
        if (F == faces.second) CONNECTOR_ERROR(leg, 9);
        const std::int32_t S = faces.second;
        if (S == 0 || S == centre) CONNECTOR_ERROR(leg, 9);
        if (zero(u)) {
            // The point on the centroid node moves off the face by a
            // hundredth along the face normal; F stays.
            const auto n = cross(vector(C, node_xyz_f(S)), v);
            const double l = norm(n);
            if (l == 0) CONNECTOR_ERROR(leg, 9);
            for (std::size_t c = 0; c < 3; ++c) point[c] = static_cast<float>(point[c] + 0.01 * n[c] / l);
            set_node_xyz(st.point_node, point[0], point[1], point[2]);
            st.point = point;
            u = vector(point, C);
        } else {
            F = S;
            v = vector(C, node_xyz_f(F));
            if (zero(cross(u, v))) CONNECTOR_ERROR(leg, 9);
        }
    }
    // 4. The section size: the bar and spokes hold the point and the faces
    // as one rigid piece (the longest of them from the centroid node).
    double longest = norm(u);
    for (const std::int32_t node : faces.distinct_nodes()) {
        const auto x = node_xyz_f(node);
        longest = std::max(longest, norm(vector(x, C)));
    }
    const float d = rigid_bar_section(faces.face_size(), longest, true);
    // 5. The set of the remote faces (the face elements refer to it).
    const std::int32_t c = st.last_connector;
    const float face_set[7] = {static_cast<float>(-c), 0, 0, 0, 0, 0, std::max(0.01f, std::sqrt(st.S[6])) / 50.0f};
    append_rc_set(face_set);
    // 6. The bar from the point to the centroid node.
    const std::int32_t group = generated_group(3, 4);
    const std::int32_t rc = modeldb::MODEL_TABLES.RC_SET_COUNT + 1;
    const std::int32_t bar[3] = {st.point_node, centre, F};
    append_element(group, -(10000 + faces.material), rc, bar);
    // 7. Spokes from the centroid node to every other face node.
    for (const std::int32_t node : faces.distinct_nodes()) {
        if (node == centre) continue;
        const std::int32_t spoke[3] = {centre, node, st.point_node};
        append_element(group, faces.material, rc, spoke);
    }
    // 8. The set's second value is its area and inertia (S3), the first
    // twice that.
    st.S[2] = d;
    st.S[1] = 2 * d;
    st.S[6] = std::max(0.01f, std::sqrt(st.S[6])) / 50.0f;
    st.S[0] = static_cast<float>(-(20000 + c));
    if (c > kMaxConnectorMarker) too_many_connectors();
}

} // namespace solver::connectors
