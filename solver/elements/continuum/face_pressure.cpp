/*
 * Turns the pressures stored for an element's edges and faces into nodal loads and adds them to
 * the equation vectors. GET_FACE_PRESSURE reads the element's pressure record and copies its
 * coordinates into a shared work record; for each loaded side it sets the pressure and clears the
 * load array there, then calls the load routine for that shape. FACE_LOAD_ASSEMBLE takes the
 * side's node list and loads from the same work record and adds them through ELEM_LM. Sides must
 * therefore be finished one at a time, and ELEM_LOOP and ELEM_DOFS must already describe the
 * element.
 */
#include "solver/driver/load_vector.h"
#include "solver/driver/step_records.h"
#include "solver/elements/continuum/face_pressure.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "modeldb/startup_tables.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/edge_loads.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/stiffness_queue.h"
#include "solver/equations/transforms/nodal_transforms.h"

namespace solver::elements {

namespace {

// Entries are positions in the element's node list, counted from 1, and a zero ends a row. An
// empty row is a side the shape does not have. Where a shape has both rows 5 and 6, they list the
// same nodes in opposite directions, for its two surfaces.
constexpr int kTables[5][6][6] = {
    // 1 triangle: faces 1..3 edges, 5 and 6 the faces
    {{1, 2}, {2, 3}, {3, 1}, {}, {1, 2, 3}, {3, 2, 1}},
    // 2 quadrilateral
    {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {1, 2, 3, 4}, {4, 3, 2, 1}},
    // 3 8-node hexahedron
    {{1, 5, 6, 2}, {6, 7, 3, 2}, {7, 8, 4, 3}, {8, 5, 1, 4}, {1, 2, 3, 4}, {6, 5, 8, 7}},
    // 4 4-node tetrahedron
    {{3, 2, 1}, {2, 4, 1}, {3, 4, 2}, {4, 3, 1}, {}, {}},
    // 5 6-node triangle
    {{1, 2, 4}, {2, 3, 5}, {3, 1, 6}, {}, {1, 3, 2, 6, 5, 4}, {1, 2, 3, 4, 5, 6}},
};
// Four corners come first, then the midside nodes in the same circuit: the fifth entry lies
// between corners one and two, the eighth between corners four and one. On the first face, node 17
// lies between 1 and 5.
constexpr int kHex20Faces[6][8] = {
    {1, 5, 6, 2, 17, 13, 18, 9},  {6, 7, 3, 2, 14, 19, 10, 18}, {7, 8, 4, 3, 15, 20, 11, 19},
    {8, 5, 1, 4, 16, 17, 12, 20}, {1, 2, 3, 4, 9, 10, 11, 12},  {6, 5, 8, 7, 13, 16, 15, 14},
};
// Three corners, then the midside nodes between successive corners. The faces have the same
// corners as table 4 but run round them the other way, so the two lists cannot be exchanged
// without reversing the direction.
constexpr int kTet10Faces[4][6] = {{1, 2, 3, 5, 6, 7}, {1, 4, 2, 8, 9, 5}, {2, 4, 3, 9, 10, 6}, {1, 3, 4, 7, 10, 8}};

modeldb::FaceLoadWork& work() { return modeldb::FACE_LOAD_WORK; }

void set_face(std::span<const int> list) {
    auto& f = work().face_nodes;
    // Clearing the list first leaves zeros after a short face, and FACE_LOAD_ASSEMBLE skips a zero
    // entry.
    f.fill(0);
    for (std::size_t k = 0; k < list.size() && k < f.size(); ++k) f[k] = list[k];
}

std::int32_t psr_int(std::int32_t element, std::int32_t word) {
    return modeldb::DB_GET_INT(modeldb::FILE_TABLE.psr, element, word);
}

// Under displacement and arc-length control the face being loaded belongs
// to the parametric reference load (set per face by GET_FACE_PRESSURE).
bool reference_face = false;

// Modes 1 and 2 are the ones in which the load is split into a reference part, scaled by the load
// parameter, and a fixed part.
bool parametric_control() {
    const std::int32_t mode = modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE;
    return mode == 1 || mode == 2;
}

bool hexahedron(std::int32_t library) { return library == 45 || library == 46; }
bool tetrahedron(std::int32_t library) { return library == 92 || library == 98 || library == 72; }

} // namespace

bool face_loads_due() {
    // The cheap tests come first: without the load option or without any stored pressure record,
    // no element has to be looked at.
    if (modeldb::ANALYSIS_CONTROL.load_option != 1 || modeldb::DB_ITEM_COUNT(modeldb::FILE_TABLE.psr) <= 0) return false;
    if (driver::STEP_STATE.STRESS_PASS_KIND > 0) return false;
    // The state update of a converged step that works on the step's load
    // vector forms the reactions from it: the element loads on restrained
    // degrees of freedom belong to them.
    if (driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE != 0) return contact::S2S_CONTROL.step_update_mode == 1;
    const auto& loop = equations::ELEM_LOOP;
    return loop.ITER_COUNT == 0 || loop.STIFF_KEEP == 0 || driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 0;
}

// Digits are counted from the right, starting at 1. For n = 4021, k = 1 gives 1, k = 3 gives 0 and
// k = 4 gives 4. A place outside 1 to 8 gives 0, which callers take as no load.
std::int32_t GET_DIGIT(std::int64_t n, std::int32_t k) {
    if (k < 1 || k > 8) return 0;
    for (std::int32_t i = 1; i < k; ++i) n /= 10;
    return static_cast<std::int32_t>(n % 10);
}

void FACE_NODE_TABLE(std::int32_t table, std::int32_t face) {
    // An invalid table or face leaves the previous node list in place instead of clearing it.
    if (table < 1 || table > 5 || face < 1 || face > 6) return;
    const auto& row = kTables[table - 1][face - 1];
    // Counts the entries before the first zero; the bound is tested first because a full row has
    // no zero to stop at. Table 2, face 1 gives two nodes, and face 5 gives four.
    int n = 0;
    while (n < 6 && row[n] != 0) ++n;
    set_face(std::span<const int>(row, static_cast<std::size_t>(n)));
}

void FACE_ELEM_NODES(std::int32_t library, double& sign, std::span<const double> coords, std::int32_t values_per_node,
                     std::int32_t& plane_mode, std::int32_t plane_option, std::int32_t midside1, std::int32_t) {
    // Libraries with variants of different size need the actual node count: a hexahedron copies 20
    // nodes or 8, a tetrahedron 10 or 4.
    const std::int32_t element_nodes = equations::ELEM_LOOP.node_count;
    int n = 1;
    switch (library) {
    case 2: n = midside1 != 0 ? 6 : 3; break;
    case 3: case 11: n = 2; break;
    case 4: case 43: case 53: case 63: n = 3; break;
    // Every four-node shell library has four corner nodes to copy.
    case 44: case 54: case 64: case 62: case 91: case 93: n = 4; break;
    case 42: n = 8; break;
    case 45: case 46: n = element_nodes == 20 ? 20 : 8; break;
    case 92: case 98: case 72: n = element_nodes == 10 ? 10 : 4; break;
    case 94: n = 6; break;
    default: n = 1; break;
    }
    auto& w = work();
    w.coords.fill(0.0);
    // Input coordinates are spaced values_per_node apart, while the work record holds three per
    // node. With a spacing of 2, the second node's y moves from entry 3 to entry 4 and its z stays
    // 0; with a spacing of 6, the last three values of each node are passed over.
    const int m = std::max(values_per_node, 1);
    for (int k = 0; k < n && k < 20; ++k)
        for (int j = 0; j < 3 && j < m; ++j) {
            const auto i = static_cast<std::size_t>(m * k + j);
            if (i < coords.size()) w.coords[static_cast<std::size_t>(3 * k + j)] = coords[i];
        }
    if (library == 2 || library == 42) {
        const auto& c = w.coords;
        // The cross product of the sides from node 1 to nodes 2 and 3 shows the direction of
        // numbering. Nodes (0,0), (1,0), (0,1) give +1 and a positive sign; swapping the last two
        // gives -1. Other libraries leave sign and plane_mode as the caller set them.
        const double cross = (c[3] - c[0]) * (c[7] - c[1]) - (c[4] - c[1]) * (c[6] - c[0]);
        sign = cross < 0 ? -1.0 : 1.0;
        plane_mode = plane_option == 0 ? 1 : plane_option == 1 ? 2 : 0;
    }
}

namespace {

// Turns a node's force (and, with six values, moment) components to the axes
// of its nodal coordinate system when it has one (at its current position).
void to_node_axes(std::int32_t node, std::span<double> values) {
    // With fewer than three values, as for a plane element with two per node, the components stay
    // in the global axes.
    if (node < 1 || values.size() < 3) return;
    const auto& ids = equations::EQUATION_NUMBERS;
    const std::array<std::int32_t, 3> eqs{ids.eq(node, 1), ids.eq(node, 2), ids.eq(node, 3)};
    equations::TRANS_NVEC(node, eqs, values.first(3));
    // Moments are turned as a second vector of three, with the same translational equation numbers
    // as the forces.
    if (values.size() >= 6) equations::TRANS_NVEC(node, eqs, values.subspan(3, 3));
}

} // namespace

void FACE_LOAD_ASSEMBLE(std::span<double> global, std::int32_t values_per_node, std::int32_t face_nodes,
                        std::int32_t pass, std::int32_t load_values) {
    auto& w = work();
    const auto& loop = equations::ELEM_LOOP;
    const auto& map = ELEM_DOFS.ELEM_LM;
    auto& loads = driver::ELEMENT_LOADS;
    const double scale = driver::STEP_STATE.LOAD_SCALE;
    const std::int32_t forces_only = loop.STIFF_KEEP;
    // The current block pair of the formation.
    const std::int32_t first = equations::EQUATION_CONTROL.range_first1;
    const std::int32_t last = equations::EQUATION_CONTROL.range_last2;
    const auto add = [](std::span<double> v, std::int32_t q, double value) {
        // Equation numbers count from 1, and a number beyond the end of the vector is dropped, so
        // vectors of different length can share this helper.
        if (q >= 1 && static_cast<std::size_t>(q) <= v.size()) v[static_cast<std::size_t>(q - 1)] += value;
    };
    for (std::int32_t i = 0; i < face_nodes && i < 8; ++i) {
        const std::int32_t e = w.face_nodes[static_cast<std::size_t>(i)];
        if (e == 0) continue;
        // Three force values per face node, or forces and moments (six) for
        // beam spans and shell edges.
        const int per = load_values == 6 ? 6 : 3;
        std::array<double, 6> force{};
        for (int j = 0; j < per; ++j) {
            // The load array is packed by per, not by values_per_node. For the second face node,
            // three values start at entry 3 and six start at entry 6.
            const auto k = static_cast<std::size_t>(per * i + j);
            force[static_cast<std::size_t>(j)] = k < w.face_load.size() ? w.face_load[k] : 0.0;
        }
        const std::int32_t node = e >= 1 && e <= 27 ? loop.nodes[static_cast<std::size_t>(e - 1)] : 0;
        // The span holds the smaller of the two counts, so moments are turned only if the element
        // has six values per node and the side supplies six.
        to_node_axes(node, std::span<double>(force.data(), static_cast<std::size_t>(std::min(values_per_node, per))));
        for (std::int32_t j = 0; j < values_per_node && j < per; ++j) {
            // The slot follows the packing of GET_ELEM_DOFS, so that routine must have used the
            // same number of values per node. Element node 3 with three values per node has its y
            // equation in slot 2 * 3 + 1 = 7. An equation number of 0 takes no load.
            const std::int32_t q = map[static_cast<std::size_t>((e - 1) * values_per_node + j)];
            if (q == 0) continue;
            // In a forces-only formation each numbered equation is taken; otherwise equations
            // outside the current block range are left out.
            if (!(forces_only > 0 || (q >= first && q <= last))) continue;
            const double value = force[static_cast<std::size_t>(j)];
            if (pass == 0) {
                // A face of the reference load adds to the global vector at
                // the present load parameter; a face of the fixed loads of a
                // parametric run is no part of the reference load.
                const std::int32_t s = loads.load_vector_switch;
                const bool parametric = parametric_control();
                add(global, q, (reference_face ? driver::CONTROL_STATE.LOAD_PARAM : 1.0) * scale * value);
                // The reference vector gets the value without scale or load parameter. For a
                // reference face with value 10, load parameter 0.5 and scale 1, the global vector
                // gains 5 and the reference vector 10.
                if (!parametric || reference_face || (s != 0 && s != 1)) add(loads.reference, q, value);
            } else {
                add(loads.second, q, value);
            }
        }
    }
}

void GET_FACE_PRESSURE(std::span<double> global, std::span<const double> coords, std::int32_t plane_option,
                       std::int32_t values_per_node, std::int32_t library, double surface) {
    if (driver::STEP_STATE.STRESS_PASS_KIND > 0) return;
    const std::int32_t element = equations::ELEM_LOOP.current;
    // Word 1 of 0 means the element has no pressure record. In the rest of the record, word 1 + f
    // is the curve of side f; from the base o come the side digits, six pressures and a coordinate
    // system.
    if (psr_int(element, 1) == 0) return;
    const std::int32_t o = work().pressure_base();
    const std::int32_t face_code = psr_int(element, o + 1);
    if (face_code == 0) return;
    // The loads go into the force vector before the element's own internal
    // forces; the elements queued before it are assembled first.
    equations::STIFFNESS_QUEUE_FLUSH();
    // Integration scheme 3 needs the loads twice: pass 0 uses the current curve values, pass 1 the
    // curve_end_values, whose loads go to the separate second vector.
    const std::int32_t passes = driver::STEP_STATE.INTEGRATION_SCHEME == 3 ? 2 : 1;
    // One digit per side tells its sort for this library: 0 is no side, 2 an edge and a larger
    // digit a surface. The two loops below pick their sides by it.
    const std::int32_t kinds = work().face_code(library);
    const std::int32_t element_nodes = equations::ELEM_LOOP.node_count;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    for (std::int32_t pass = 0; pass < passes; ++pass) {
        std::array<float, 6> pressure{};
        // The pressures are float bit patterns kept in integer words, so they are reinterpreted
        // rather than converted: the integer 1065353216 reads as 1.0.
        for (int f = 0; f < 6; ++f)
            pressure[static_cast<std::size_t>(f)] = std::bit_cast<float>(psr_int(element, o + 2 + f));
        const std::int32_t csys = psr_int(element, o + 8);
        std::int32_t midside1 = 0, midside2 = 0;
        if (library == 2 && element_nodes == 6) midside1 = 111;
        if (hexahedron(library) && element_nodes == 20) midside1 = 1111111111, midside2 = 11;
        if (tetrahedron(library) && element_nodes == 10) midside1 = 111111;
        double sign = 1;
        std::int32_t plane_mode = 0;
        FACE_ELEM_NODES(library, sign, coords, values_per_node, plane_mode, plane_option, midside1, midside2);
        // The load factor and digit of face f; false when the face takes no
        // load in this pass.
        const auto prepare = [&](int f) {
            const std::int32_t digit = GET_DIGIT(face_code, f);
            const std::int32_t kind = GET_DIGIT(kinds, f);
            if (digit == 0 || kind == 0) return false;
            std::int32_t c = psr_int(element, 1 + f);
            // The flag outlives the call, so it is cleared for each side; otherwise a fixed load
            // could be assembled as part of the reference load of the side before it.
            reference_face = false;
            if (ac.SOLUTION_CONTROL_MODE == 0) {
                if (c == 0) return false;
            } else {
                // Switch 1 (the pass that forms the reference load): a face
                // on curve 0 or 1 joins the reference load; a face on a later
                // curve is a fixed load of the step as in every other pass
                // (leaving it out would lose it for the step).
                const std::int32_t s = driver::ELEMENT_LOADS.load_vector_switch;
                if (s == 1) {
                    if (c <= 1) {
                        c = 1;
                        reference_face = true;
                    }
                } else if (s == 0) {
                    // With switch 0 the sides on curves 0 and 1 are left out, as they belong to
                    // the reference load; those on later curves are applied as fixed loads.
                    if (c <= 1) return false;
                } else if (c == 0) {
                    c = 1;
                }
            }
            const auto& values = pass == 0 ? driver::LOAD_STORE.CURVE_VALUES : driver::LOAD_STORE.curve_end_values;
            // Curve numbers count from 1 and one outside 1 to 100 gives a factor of 0. A pressure
            // of 2.0 on curve 3, whose value is 0.5, becomes 1.0.
            const double curve = c >= 1 && c <= 100 ? values[static_cast<std::size_t>(c - 1)] : 0.0;
            auto& w = work();
            w.pressure = static_cast<double>(pressure[static_cast<std::size_t>(f - 1)]) * curve;
            // Digit 4 is passed on as direction 0; any other digit is itself the direction.
            w.direction = digit == 4 ? 0 : digit;
            w.csys = csys;
            // The array is cleared for each side, so entries that the load routine does not write
            // cannot carry over loads of the previous side.
            w.face_load.fill(0.0);
            return true;
        };
        // Edges.
        for (int u = 1; u <= 4; ++u) {
            if (GET_DIGIT(kinds, u) != 2) continue;
            if (!prepare(u)) continue;
            int face_nodes = 0, m = 3;
            const bool with_mid = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_PRESENT[static_cast<std::size_t>(u - 1)] != 0;
            if (library == 2 || library == 42) {
                FACE_NODE_TABLE(library == 2 ? 1 : 2, u);
                if (with_mid) {
                    // The table lists the two corners, and the midside node goes in the third
                    // place after it, because setting the table clears the list. Edge 3 of the
                    // triangle gets node 6, edge 1 of the quadrilateral node 5.
                    work().face_nodes[2] = (library == 2 ? 3 : 4) + u;
                    PRES_EDGE_2D(library, plane_mode, surface, sign, u);
                    face_nodes = 3;
                } else {
                    PRES_EDGE_2D_LINEAR(library, plane_mode, surface, sign, u, element);
                    face_nodes = 2;
                }
            } else if (library == 3 || library == 4) {
                // No table is set for a beam span; the assembly uses the node list as it stands
                // after BEAM_SPAN_LOAD.
                BEAM_SPAN_LOAD(u, element, library);
                face_nodes = 2;
                m = 6;
            } else if (library == 43 || library == 53 || library == 63) {
                FACE_NODE_TABLE(1, u);
                PRES_EDGE_SHELL(u, 1, element, surface);
                face_nodes = 2;
                m = 6;
            } else if (library == 44 || library == 54 || library == 64) {
                FACE_NODE_TABLE(2, u);
                const auto& nodes = equations::ELEM_LOOP.nodes;
                // A quadrilateral shell whose third and fourth nodes coincide is a triangle, and
                // gets the same flag 1 as the three-node shells above.
                PRES_EDGE_SHELL(u, nodes[2] == nodes[3] ? 1 : 0, element, surface);
                face_nodes = 2;
                m = 6;
            } else if (library == 94) {
                FACE_NODE_TABLE(5, u);
                EDGE_LOAD_SHELL2(u, 1, element, surface);
                face_nodes = 3;
            } else {
                continue;
            }
            // Beams have six equations per node in ELEM_LM, so 6 is passed here in place of the
            // caller's values_per_node.
            const bool beam = library == 3 || library == 4;
            FACE_LOAD_ASSEMBLE(global, beam ? 6 : values_per_node, face_nodes, pass, m);
        }
        // Faces.
        for (int f = 1; f <= 6; ++f) {
            if (GET_DIGIT(kinds, f) <= 2) continue;
            int face_nodes = 0;
            if (hexahedron(library)) {
                if (!prepare(f)) continue;
                if (element_nodes == 20) {
                    set_face(kHex20Faces[f - 1]);
                    FACE_LOAD_QUAD();
                    face_nodes = 8;
                } else {
                    FACE_NODE_TABLE(3, f);
                    auto& list = work().face_nodes;
                    const auto& nodes = equations::ELEM_LOOP.nodes;
                    // Counts the pairs of corners that share a node: none for a true
                    // quadrilateral, one when a single edge has collapsed. Two separate equal
                    // pairs give 2 and three equal corners give 3; neither leaves a face with an
                    // area, and the run is ended with a message.
                    int pairs = 0;
                    for (int a = 0; a < 4; ++a)
                        for (int b = a + 1; b < 4; ++b)
                            if (nodes[static_cast<std::size_t>(list[static_cast<std::size_t>(a)] - 1)] ==
                                nodes[static_cast<std::size_t>(list[static_cast<std::size_t>(b)] - 1)])
                                ++pairs;
                    if (pairs == 0) {
                        PRES_FACE(0);
                        face_nodes = 4;
                    } else if (pairs == 1) {
                        // A collapsed face: its three distinct corners.
                        std::array<int, 4> distinct{};
                        int count = 0;
                        for (int a = 0; a < 4; ++a) {
                            const std::int32_t node = nodes[static_cast<std::size_t>(list[static_cast<std::size_t>(a)] - 1)];
                            bool seen = false;
                            for (int b = 0; b < count; ++b)
                                if (nodes[static_cast<std::size_t>(distinct[static_cast<std::size_t>(b)] - 1)] == node) seen = true;
                            // Nodes are compared by label, but the position in the element is what
                            // is kept, in the order of first appearance. Corner nodes 10, 11, 11,
                            // 12 keep the first, second and fourth positions, so the direction
                            // round the face is unchanged.
                            if (!seen) distinct[static_cast<std::size_t>(count++)] = list[static_cast<std::size_t>(a)];
                        }
                        set_face(std::span<const int>(distinct.data(), 3));
                        PRES_FACE_TRI3(1);
                        face_nodes = 3;
                    } else {
                        driver::report_line(std::string(20, ' ') + "The face number" + common::fmt_i(f, 4) + "  does not exist");
                        driver::report_line(std::string(20, ' ') + "for the element label" + common::fmt_i(element, 7));
                        driver::report_line("");
                        driver::RUN_END();
                    }
                }
            } else if (tetrahedron(library)) {
                // A tetrahedron has four faces, and the test comes before prepare so that the face
                // tables are not read past their fourth row.
                if (f > 4 || !prepare(f)) continue;
                if (element_nodes == 10) {
                    set_face(kTet10Faces[f - 1]);
                    FACE_LOAD_TRI();
                    face_nodes = 6;
                } else {
                    FACE_NODE_TABLE(4, f);
                    PRES_FACE_TRI3(1);
                    face_nodes = 3;
                }
            } else {
                // For the remaining libraries sides 1 to 4 are edges, handled in the loop above; 5
                // and 6 are the two surfaces.
                if (f < 5 || !prepare(f)) continue;
                const std::int32_t kind = GET_DIGIT(kinds, f);
                if (library == 94) {
                    FACE_NODE_TABLE(5, f);
                    FACE_LOAD_TRI3();
                    face_nodes = 6;
                } else if (kind == 3) {
                    // Sort 3 marks a three-node surface; the other surface sorts that get here are
                    // taken as four-node ones.
                    FACE_NODE_TABLE(1, f);
                    PRES_FACE_TRI3(1);
                    face_nodes = 3;
                } else {
                    FACE_NODE_TABLE(2, f);
                    PRES_FACE_SHELL4(f);
                    face_nodes = 4;
                }
            }
            FACE_LOAD_ASSEMBLE(global, values_per_node, face_nodes, pass);
        }
    }
}

void FACE_DEFORMED_XYZ(std::int32_t shape_kind, std::int32_t selector, std::span<const float> xyz,
                       std::span<double> out, std::span<const double> displacements, std::span<const double> extra) {
    // A beam has two nodes whatever the selector; otherwise selector 1 means three nodes, 3 means
    // six and any other value four.
    int n = 4;
    if (shape_kind == 3 || shape_kind == 4) n = 2;
    else if (selector == 1) n = 3;
    else if (selector == 3) n = 6;
    for (int k = 0; k < 3 * n; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // Copying stops at the shorter of the two coordinate arrays. Where the displacements run
        // out, the undeformed coordinate is used, so an empty displacement span gives the original
        // shape.
        if (i < out.size() && i < xyz.size()) out[i] = static_cast<double>(xyz[i]) + (i < displacements.size() ? displacements[i] : 0.0);
    }
    if (shape_kind == 4) {
        auto& w = work();
        // For shape kind 4 up to twelve values of extra are kept in the work record's beam_axes; a
        // shorter span leaves the remaining entries as they were.
        for (int k = 0; k < 12 && static_cast<std::size_t>(k) < extra.size(); ++k) w.beam_axes[static_cast<std::size_t>(k)] = extra[static_cast<std::size_t>(k)];
    }
}

} // namespace solver::elements
