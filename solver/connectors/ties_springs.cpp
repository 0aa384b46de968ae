// Ties and point-to-point springs: two points given by coordinates are
// located on the model's faces of ".FBD" (at a node or inside a face) and
// joined by one or more two-point connector elements; the position inside a
// face travels with the element as its natural coordinates.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "modeldb/model_readers.h"
#include "solver/connectors/connector_setup.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

namespace {

// Coordinates lie node after node, so node q starts at xyz[3 * q]; entries past count stay zero.
struct FaceRecord {
    std::int32_t element = 0;
    std::int32_t count = 0;
    std::array<std::int32_t, 6> nodes{};
    std::array<float, 18> xyz{};
};

// The start value 1.0e30 lets the first real centroid win.
struct Nearest {
    std::int32_t face = 0;  // face record (from 1), 0 = none
    double d2 = 1.0e30;
};

// An end sits either at a node (node != 0) or inside a face (face != 0). node_face_coords runs
// parallel to node_faces and is filled just for a located node that gives way to its faces
// (keeps_node false).
struct EndState {
    std::int32_t node = 0;                 // located node
    std::vector<std::int32_t> node_faces;  // faces holding it (at most 20)
    std::vector<std::array<float, 2>> node_face_coords;
    Nearest nearest, second;
    std::int32_t face = 0;                 // the face the end uses (not at a node)
    std::array<float, 2> coords{};
    bool keeps_node = true;
};

bool shell_library(std::int32_t library) {
    return library == 43 || library == 53 || library == 63 || library == 90 || library == 94;
}

// Reads face record j of ".FBD".
FaceRecord read_face(std::int32_t j) {
    const std::int32_t unit = CONNECTOR_STATE.fbd_unit;
    std::uint8_t bytes[80] = {};
    // Record 1 starts at byte 84. The offset is formed in 64 bits and handed over as two 32-bit
    // halves, so that a long file does not overflow it.
    const std::int64_t at = 4 + 80 * std::int64_t{j};
    common::UNIT_READ64(unit, bytes, static_cast<std::int32_t>(at & 0xFFFFFFFF), static_cast<std::int32_t>(at >> 32), 80);
    FaceRecord f;
    f.element = common::get_i32(bytes);
    const std::int32_t n = common::get_i32(bytes + 8);
    // The upper limit follows from the record size: node numbers start at byte 12 with 4 bytes
    // each, and 12 + 4 * 17 = 80.
    if (n < 1 || n > 17) {
        const std::string text = common::ProblemFileName(".FBD") + ": face record " + std::to_string(j) +
                                 " has a node count of " + std::to_string(n) + " (1 to 17 allowed)";
        driver::report_line(" Error: " + text);
        shell::FATAL_BOX("Error: " + text, 2);
        driver::RUN_END();
    }
    // A connector end spreads over at most six face nodes.
    f.count = std::min(n, 6);
    for (std::int32_t k = 0; k < f.count; ++k) {
        f.nodes[static_cast<std::size_t>(k)] = common::get_i32(bytes + 12 + 4 * k);
        const auto p = node_xyz_f(f.nodes[static_cast<std::size_t>(k)]);
        std::copy(p.begin(), p.end(), f.xyz.begin() + 3 * k);
    }
    return f;
}

// Projects a point on a face: true with the clamped natural coordinates when
// the projection lies on the face and within 1e-10 (squared) of the point.
bool locate_on_face(const FaceRecord& face, const std::array<float, 3>& point, std::int32_t index,
                    std::array<float, 2>& coords) {
    const std::array<std::int32_t, 27> presence{};
    // The search starts at (0, 0) and leaves its results in the shared GAP_WORK. SURF_INTERP_POINT
    // is given no natural coordinates and relies on this call, so the order must stay.
    contact::SURF_SHAPE_DERIV(0.0, 0.0, point, face.xyz, presence, face.count, index);
    if (contact::GAP_WORK.inside <= 0) return false;
    std::array<float, 3> p{};
    contact::SURF_INTERP_POINT(face.xyz, p, face.count);
    double d2 = 0;
    for (std::size_t c = 0; c < 3; ++c) d2 += static_cast<double>(p[c] - point[c]) * (p[c] - point[c]);
    // The test is on the square, so the point may be 1e-5 length units off. Without it a point
    // hovering above the face would pass as well.
    if (d2 > 1.0e-10) return false;
    for (std::size_t c = 0; c < 2; ++c) {
        float v = static_cast<float>(contact::GAP_WORK.projection[c]);
        // Values close to 1 or just above 0 are snapped: 0.9995 becomes 1 and 0.00005 becomes 0.
        // Negative values pass unchanged.
        if (v > 0.999f) v = 1.0f;
        else if (v > 0 && v < 1.0e-4f) v = 0.0f;
        coords[c] = v;
    }
    return true;
}

} // namespace

// Locates both ends in one sweep over the faces, settles which of them keep their node, creates
// the elements and leaves the section values in CONNECTOR_STATE.S. Kind 16 is a spring; any other
// kind is handled as a tie.
void TIE_SPRING(std::int32_t record) {
    auto& st = CONNECTOR_STATE;
    // Marks by node number: 0 for a node on no face, 1 for a face node, 2 for a node taken by an
    // end.
    auto& marks = CONNECTOR_WORK.node_marks;
    const bool spring = st.kind == 16;
    const std::int32_t F = std::max(st.face_file_count, 0);
    // 1.
    std::fill(marks.begin(), marks.end(), 0);
    std::array<EndState, 2> ends{};
    const std::array<std::array<float, 3>, 2> points{st.point1, st.point2};
    // 2.
    std::int32_t k = 0;
    if (spring) {
        // Must be set before step 4, whose shell test reads it. A tie leaves S[5] as it was on
        // entry.
        st.S[5] = sl1_real(record, 114);
        k = sl1_int(record, 115);
        // A setting of -1 counts as 2. The result raises the nonlinearity count here and enters
        // the code in S[0] at the end.
        if (k == -1) k = 2;
        driver::STEP_STATE.NONLINEAR += k;
    }
    // 3. The face records.
    std::vector<FaceRecord> faces(static_cast<std::size_t>(F) + 1);
    for (std::int32_t j = 1; j <= F; ++j) {
        // Stored under the record number, which counts from 1; entry 0 stays empty so that face 0
        // can mean none.
        FaceRecord& f = faces[static_cast<std::size_t>(j)] = read_face(j);
        // Mean of the nodes kept by read_face, so a face with more than six nodes is represented
        // by its first six.
        std::array<double, 3> centroid{};
        for (std::int32_t q = 0; q < f.count; ++q)
            for (std::size_t c = 0; c < 3; ++c) centroid[c] += f.xyz[3 * static_cast<std::size_t>(q) + c] / f.count;
        for (std::int32_t q = 0; q < f.count; ++q) {
            const std::int32_t node = f.nodes[static_cast<std::size_t>(q)];
            bool located_here = false;
            for (std::size_t p = 0; p < 2; ++p) {
                EndState& end = ends[p];
                if (end.node == 0) {
                    float d2 = 0;
                    for (std::size_t c = 0; c < 3; ++c) {
                        const float d = points[p][c] - f.xyz[3 * static_cast<std::size_t>(q) + c];
                        d2 += d * d;
                    }
                    // Squared again: a node within 1e-6 takes the end. The first such node wins,
                    // and from then on only its number is compared, not its position.
                    if (d2 <= 1.0e-12f) {
                        end.node = node;
                        end.node_faces.assign(1, j);
                        located_here = true;
                        if (node > 0 && static_cast<std::size_t>(node) < marks.size()) marks[static_cast<std::size_t>(node)] = 2;
                        continue;
                    }
                }
                // Collects the further faces around the located node. The test of back() keeps a
                // face that repeats the node from being entered twice.
                if (end.node != 0 && end.node == node && end.node_faces.back() != j && end.node_faces.size() < 20) end.node_faces.push_back(j);
            }
            // A 2 set earlier must survive when a later face brings the same node again.
            if (!located_here && node > 0 && static_cast<std::size_t>(node) < marks.size() && marks[static_cast<std::size_t>(node)] != 2)
                marks[static_cast<std::size_t>(node)] = 1;
        }
        for (std::size_t p = 0; p < 2; ++p) {
            EndState& end = ends[p];
            if (end.node != 0) continue;
            double d2 = 0;
            for (std::size_t c = 0; c < 3; ++c) d2 += (points[p][c] - centroid[c]) * (points[p][c] - centroid[c]);
            // Keeps the two closest centroids. Squared distances 4, 1, 2 in this order give
            // nearest 1 and second 2: the 1 pushes the 4 down, then the 2 replaces it.
            if (d2 < end.nearest.d2) {
                end.second = end.nearest;
                end.nearest = {j, d2};
            } else if (d2 < end.second.d2) {
                end.second = {j, d2};
            }
        }
    }
    // 4. Ends on shells.
    std::int32_t s = 0;
    // s adds 1 for the first end and 2 for the second end on a shell, so 3 means both. "s == pp ||
    // s == 3" therefore asks whether end pp is counted.
    const bool shell_test = st.S[5] > 0;
    if (shell_test)
        for (std::size_t p = 0; p < 2; ++p)
            if (ends[p].nearest.face > 0 && shell_library(element_library(faces[static_cast<std::size_t>(ends[p].nearest.face)].element)))
                s += static_cast<std::int32_t>(p) + 1;
    // 5. The ends.
    for (std::size_t p = 0; p < 2; ++p) {
        EndState& end = ends[p];
        const std::int32_t pp = static_cast<std::int32_t>(p) + 1;
        if (end.node != 0) {
            // With the shell test on, an end not counted as a shell gives up its node and is
            // spread over the faces around it.
            if (shell_test && s != pp && s != 3) {
                end.keeps_node = false;
                for (const std::int32_t j : end.node_faces) {
                    std::array<float, 2> coords{};
                    // A failed projection still enters (0, 0), because the list must keep one
                    // entry per face.
                    if (!locate_on_face(faces[static_cast<std::size_t>(j)], points[p], j, coords)) coords = {};
                    end.node_face_coords.push_back(coords);
                }
            }
            continue;
        }
        end.keeps_node = false;
        bool accepted = false;
        for (int attempt = 0; attempt < 2 && !accepted; ++attempt) {
            // The closest centroid need not belong to the face holding the point, for example
            // beside a long face, so the second closest gets a try.
            const std::int32_t j = attempt == 0 ? end.nearest.face : end.second.face;
            if (j <= 0) continue;
            if (!locate_on_face(faces[static_cast<std::size_t>(j)], points[p], j, end.coords)) continue;
            accepted = true;
            end.face = j;
            // s was counted with the nearest face. Now that the second one is used, the count is
            // corrected: with s = 3 and end 1 on library 2, s becomes 2.
            if (attempt == 1 && shell_test) {
                const std::int32_t library = element_library(faces[static_cast<std::size_t>(j)].element);
                const bool counted = s == pp || s == 3;
                if (shell_library(library) && !counted) s += pp;
                if ((library == 2 || library == 92 || library == 98) && counted) s -= pp;
            }
        }
        if (!accepted) CONNECTOR_ERROR(1, p == 0 ? 2 : 3);
    }
    // 6. The group and the elements.
    const std::int32_t type = s == 0 ? 33 : 34;
    // Needs the final s, hence after both ends are settled.
    const std::int32_t group = generated_group(type, type == 33 ? 95 : 96, s);
    // The set number is packed into a negative code: set 7 gives -20007.
    const std::int32_t material = -20000 - stiffest_material_set();
    const std::int32_t rc = modeldb::MODEL_TABLES.RC_SET_COUNT + 1;
    // One element per face around a spread node; the end with more faces decides.
    std::int32_t elements = 1;
    for (const EndState& end : ends)
        if (!end.keeps_node && end.node != 0) elements = std::max(elements, static_cast<std::int32_t>(end.node_faces.size()));
    for (std::int32_t i = 0; i < elements; ++i) {
        std::array<std::int32_t, 12> slots{};
        std::array<float, 4> coords{};
        std::int32_t used = 0;
        for (std::size_t p = 0; p < 2; ++p) {
            const EndState& end = ends[p];
            // End 1 owns slots 0 to 5 and end 2 slots 6 to 11. A node joined to a four-node face
            // fills slots 0 and 6 to 9, so used is 10 and the gap between stays zero.
            std::int32_t* slot = slots.data() + 6 * p;
            if (end.keeps_node) {
                slot[0] = end.node;
                used = 6 * static_cast<std::int32_t>(p) + 1;
                continue;
            }
            std::int32_t j = end.face;
            std::array<float, 2> c = end.coords;
            if (end.node != 0) {
                const auto count = static_cast<std::int32_t>(end.node_faces.size());
                // The end with fewer faces starts over. With 2 faces and 3 elements the picks are
                // 1, 2, 1.
                const std::int32_t r = (i + 1) % count;
                const std::int32_t pick = r == 0 ? count : r;
                j = end.node_faces[static_cast<std::size_t>(pick) - 1];
                c = end.node_face_coords[static_cast<std::size_t>(pick) - 1];
            }
            const FaceRecord& face = faces[static_cast<std::size_t>(j)];
            for (std::int32_t q = 0; q < face.count; ++q) slot[q] = face.nodes[static_cast<std::size_t>(q)];
            used = 6 * static_cast<std::int32_t>(p) + face.count;
            coords[2 * p] = c[0];
            coords[2 * p + 1] = c[1];
        }
        const std::int32_t label =
            append_element(group, material, rc, std::span<const std::int32_t>(slots.data(), static_cast<std::size_t>(used)));
        // The list count read below belongs to this entry, so nothing may be added in between.
        equations::ADD_LIST(coords, 4);
        auto& entries = CONNECTOR_TABLES.list_entry;
        if (entries.size() <= static_cast<std::size_t>(label)) entries.resize(static_cast<std::size_t>(label) + 1, 0);
        entries[static_cast<std::size_t>(label)] = equations::ELEM_DATA_LIST.count;
    }
    // 9. The section values.
    float d2 = 0;
    for (std::size_t c = 0; c < 3; ++c) d2 += (st.point2[c] - st.point1[c]) * (st.point2[c] - st.point1[c]);
    const double d = std::sqrt(static_cast<double>(d2));
    // Both points must differ, since d scales the values below and is also a divisor.
    if (d == 0) CONNECTOR_ERROR(1, 4);
    const double ne = elements;
    const std::int32_t c = st.last_connector;
    if (!spring) {
        // The connector number is packed into the code: connector 12 gives -50012.
        st.S[0] = static_cast<float>(-50000 - c);
        st.S[1] = static_cast<float>(d / 5.0);
        st.S[2] = 0.0f;
        return;
    }
    // With k = 2 and connector 12 this is -80012.
    st.S[0] = static_cast<float>(-60000 - 10000 * k - c);
    // The elements act side by side, so each gets its share: 1000 with d = 0.5 and 4 elements
    // gives 125.
    st.S[1] = static_cast<float>(sl1_real(record, 62) * d / ne);
    st.S[2] = static_cast<float>(sl1_real(record, 63) / ne);
    double s4 = sl1_real(record, 73) / ne;
    // Here the share is undone and the length divided out: 3 with d = 0.5 and 4 elements gives
    // 0.75 * 8 = 6.
    if (sl1_int(record, 72) == 2) s4 *= ne / d;
    st.S[3] = static_cast<float>(s4);
    st.S[5] = static_cast<float>(sl1_real(record, 114) / ne);
    // Element count and setting share one number: 4 elements give 42 for setting 2 and 41
    // otherwise.
    st.S[6] = static_cast<float>(10 * ne + (sl1_int(record, 72) == 2 ? 2.0 : 1.0));
    if (st.S[3] != 0) driver::STEP_STATE.NONLINEAR += 1;
}

} // namespace solver::connectors
