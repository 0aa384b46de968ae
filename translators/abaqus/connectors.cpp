// Remote forces, restraints and masses, link connectors and pin connectors,
// written inside the assembly with reference nodes of their own.
#include <cmath>
#include <string>

#include "translators/abaqus/abaqus_export.h"
#include "translators/abaqus/conditions.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqusexport {

namespace {

const char* system_letter(std::int32_t type) { return type == 2 ? "S" : type == 3 ? "C" : "R"; }

// A system number below 1, past the table, or naming a slot of type 0 yields the identity system
// at the global origin, so callers need no check of their own. Any other result refers into
// ABQ_STATE.csys.
const CsysRecord& system_record(std::int32_t s) {
    static const CsysRecord identity{1, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    if (s < 1 || static_cast<std::size_t>(s) >= ABQ_STATE.csys.size() || ABQ_STATE.csys[static_cast<std::size_t>(s)].type == 0)
        return identity;
    return ABQ_STATE.csys[static_cast<std::size_t>(s)];
}

void point_line(std::int32_t node, float x, float y, float z, std::string_view close = "") {
    Line("").i(node, 8).t(",").g4(x, 16, 8).t(",").g4(y, 16, 8).t(",").g4(z, 16, 8).t(close).write();
}

// The axis data of a local system: for a rectangular one its x and y axes
// (directions from the global origin), for the others two points of the
// polar axis.
void axis_line(const CsysRecord& c, bool with_origin) {
    Line l;
    // The columns of m are the local axes in global components, so m[2], m[5], m[8] is the third
    // axis. The second polar point is the origin moved along it: origin (1,0,0) with an identity
    // matrix writes 1,0,0 and 1,0,1.
    if (c.type == 2 || c.type == 3) {
        const double v[6] = {c.o[0], c.o[1], c.o[2], c.o[0] + c.m[2], c.o[1] + c.m[5], c.o[2] + c.m[8]};
        for (double x : v) l.e(x, 10, 4).t(",");
    } else if (with_origin) {
        // With the origin asked for, the axes become points: origin plus x axis, origin plus y
        // axis, then the origin itself. *ORIENTATION is written this way, *TRANSFORM with the
        // shorter form below.
        const double v[9] = {c.o[0] + c.m[0], c.o[1] + c.m[3], c.o[2] + c.m[6], c.o[0] + c.m[1], c.o[1] + c.m[4],
                             c.o[2] + c.m[7], c.o[0],          c.o[1],          c.o[2]};
        for (double x : v) l.e(x, 10, 4).t(",");
    } else {
        const double v[6] = {c.m[0], c.m[3], c.m[6], c.m[1], c.m[4], c.m[7]};
        for (double x : v) l.e(x, 10, 4).t(",");
    }
    l.write();
}

// Ties the reference node of the numbered set to one surface with uniform weights. The caller must
// have written the *NODE block of that set first. Remote, link and pin connectors share the
// constraint counter, so their names do not clash.
void coupling(const char* ref_set, std::int32_t ref_number, const std::string& surface) {
    AbqState& s = ABQ_STATE;
    ++s.constraint_counter;
    Line("*COUPLING,@CONSTRAINT@NAME=CONSTRAINT-").i(s.constraint_counter, 8).t(",@REF@NODE=").t(ref_set)
        .i(ref_number, 8).t(",@SURFACE=").t(surface).t("@").write();
    Line("*DISTRIBUTING,@WEIGHTING@METHOD=UNIFORM").write();
}

// Turns flags into surface numbers in ascending order. Slot 0 is skipped because surfaces count
// from 1: flags {0,1,0,1} give 1 and 3.
std::vector<std::int32_t> marked(const std::vector<std::uint8_t>& flags) {
    std::vector<std::int32_t> out;
    for (std::size_t k = 1; k < flags.size(); ++k)
        if (flags[k]) out.push_back(static_cast<std::int32_t>(k));
    return out;
}

std::string surface_name(std::int32_t k) {
    std::string n = "SURFACE";
    // The number is padded to 8 columns here, and the blanks go when the finished line is
    // squeezed, so surface 5 reaches the deck as SURFACE5.
    Line l;
    l.i(k, 8);
    return n + l.text();
}

// The point lies in the plane of the triangle and inside it: the angles under
// which it sees the three corners add up to a full turn.
bool POINT_IN_TRIANGLE(const double* p, const double* c1, const double* c2, const double* c3) {
    double u[3][3];
    const double* corners[3] = {c1, c2, c3};
    for (int k = 0; k < 3; ++k) {
        double sum = 0;
        for (int j = 0; j < 3; ++j) {
            u[k][j] = corners[k][j] - p[j];
            sum += u[k][j] * u[k][j];
        }
        // A point lying on a corner keeps a zero vector here instead of dividing by zero. It then
        // fails the coplanarity test of a proper triangle; the link connectors look for a node at
        // the point first.
        if (sum != 0)
            for (int j = 0; j < 3; ++j) u[k][j] *= 1.0 / std::sqrt(sum);
    }
    const auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double c12 = dot(u[0], u[1]), c23 = dot(u[1], u[2]), c31 = dot(u[2], u[0]);
    // The expression is minus the squared triple product of the three unit vectors, which vanishes
    // when the point lies in the plane of the corners. Negating the <= makes a NaN return false as
    // well.
    if (!(std::abs((c23 - 2 * c12 * c31) * c23 + c12 * c12 - 1 + c31 * c31) <= 1e-10)) return false;
    const auto acos = [](double c) { return std::acos(std::clamp(c, -1.0, 1.0)); };
    // At the centre of an equilateral triangle the angles are 120 degrees each and sum to 360. For
    // a coplanar point outside, the largest angle equals the sum of the other two, so the total
    // stays below 360. A point on an edge sees its ends 180 degrees apart and still counts as
    // inside.
    const float turn = static_cast<float>(std::abs(acos(c12) + acos(c23) + acos(c31) - 6.2831854820251465));
    return turn <= 1e-5f;
}

}  // namespace

void ABQ_DIRECT_REMOTE_LOADS() {}

// For each present condition of kind 3, writes a reference node in a set of its own, then its
// transform, mass, rotary inertia and surface couplings as far as they apply. The node comes first
// because the later blocks name its set or number.
void ABQ_REMOTE_CONNECTORS() {
    AbqState& s = ABQ_STATE;
    Line("**@Rigid@Remote@Force/Restraint@or@Mass").write();
    s.remotes.assign(1, {});
    for (std::int32_t k = 1; k <= highest(F_SL1); ++k) {
        Condition c = read_condition(k);
        if (!c.present() || c.kind() != 3) continue;
        ++s.node_set_counter;
        Line("*NODE,@NSET=REMOTE_NSET").i(s.node_set_counter, 8).write();
        const std::int32_t r = ++s.reference_node_counter;
        const std::int32_t sys = c.w[8];
        float p[3] = {c.real(3), c.real(4), c.real(5)};
        if (sys != 0) {
            const CsysRecord& cs = system_record(sys);
            double t[9];
            ABQ_POINT_TRANSFORM_LOCAL(sys, p, t);
            // A rectangular system takes its matrix straight from the record; other types keep the
            // one ABQ_POINT_TRANSFORM_LOCAL supplied. The global point is matrix times local point
            // plus origin: with an identity matrix, (1,2,3) and origin (10,0,0) give (11,2,3).
            if (cs.type == 1) {
                for (int j = 0; j < 9; ++j) t[j] = cs.m[static_cast<std::size_t>(j)];
            }
            float g[3];
            for (int i = 0; i < 3; ++i)
                g[i] = static_cast<float>(t[3 * i] * p[0] + t[3 * i + 1] * p[1] + t[3 * i + 2] * p[2] + cs.o[static_cast<std::size_t>(i)]);
            // The copy back waits for the loop above to end, since each global component needs all
            // three local ones. Words 3-5 of this local copy change too, so mark_surfaces below
            // gets the condition with the global point.
            for (int i = 0; i < 3; ++i) {
                p[i] = g[i];
                c.w[static_cast<std::size_t>(3 + i)] = as_bits(g[i]);
            }
        }
        point_line(r, p[0], p[1], p[2]);
        if (sys != 0) {
            const CsysRecord& cs = system_record(sys);
            Line("*TRANSFORM,TYPE=").t(system_letter(cs.type)).t(",@NSET=REMOTE_NSET").i(s.node_set_counter, 6).write();
            axis_line(cs, false);
        }
        if (c.w[103] == 1) {
            if (c.real(104) != 0) {
                const std::int32_t m = ++s.assembly_element_counter;
                Line("*ELEMENT,@TYPE=MASS,@ELSET=MASS_EG").i(m, 8).write();
                Line().i(m, 8).t(",").i(r, 8).write();
                Line("*MASS,@ELSET=MASS_EG").i(m, 8).write();
                Line().g4(c.real(104), 16, 8).write();
            }
            float inertia = 0;
            for (int w = 105; w <= 110; ++w) inertia += c.real(w);
            if (inertia != 0) {
                const std::int32_t m = ++s.assembly_element_counter;
                Line("*ELEMENT,@TYPE=ROTARYI,@ELSET=ROTI_EG").i(m, 6).write();
                Line().i(m, 8).t(",").i(r, 8).write();
                if (sys == 0) {
                    Line("*ROTARY@INERTIA,@ELSET=ROTI_EG").i(m, 6).write();
                } else {
                    // In a local system the inertia needs an orientation, written before the
                    // *ROTARY INERTIA line that names it. The closing data line asks for no
                    // additional rotation: 0 degrees about axis 1.
                    const CsysRecord& cs = system_record(sys);
                    const std::int32_t o = ++s.orientation_counter;
                    Line("*ORIENTATION,@NAME=INTERTIA_").i(o, 6).t(",@SYSTEM=").t(system_letter(cs.type)).write();
                    axis_line(cs, true);
                    Line("1, 0.").write();
                    Line("*ROTARY@INERTIA,@ELSET=ROTI_EG").i(m, 6).t(",@ORIENTATION=INTERTIA_").i(o, 6).write();
                }
                Line l;
                l.g4(c.real(105), 16, 8);
                for (int w = 106; w <= 110; ++w) l.t(",").g4(c.real(w), 16, 8);
                l.write();
            }
        }
        // Word 6 decides whether an entry is kept. The entry carries the node-set counter, which
        // leads back to this REMOTE_NSET, and the point in global coordinates even when it was
        // given in a local system.
        if (c.w[6] != 0) {
            RemoteEntry e;
            e.w[1] = c.w[6];
            e.w[2] = s.node_set_counter;
            e.w[3] = c.w[8];
            e.w[4] = c.w[7];
            e.w[5] = c.w[9];
            for (int i = 0; i < 3; ++i) e.w[static_cast<std::size_t>(6 + i)] = as_bits(p[i]);
            for (int j = 0; j < 6; ++j) e.w[static_cast<std::size_t>(9 + j)] = c.w[static_cast<std::size_t>(11 + j)];
            s.remotes.push_back(e);
        }
        for (const std::int32_t f : marked(mark_surfaces(c, 1))) coupling("REMOTE_NSET", s.node_set_counter, surface_name(f));
    }
    s.remote_count = 0;
}

// Each end of a link is resolved in two stages: a model node at the same place, else a hosting
// element face, to which a new reference node is coupled. ABQ_ORDER_NODES must have run
// beforehand, because the face numbers of tetrahedra depend on the reversal marks it sets.
void ABQ_LINK_CONNECTORS() {
    AbqState& s = ABQ_STATE;
    Line("**@Link@Connector").write();
    s.link_counter = 0;
    for (std::int32_t k = 1; k <= highest(F_SL1); ++k) {
        const Condition c = read_condition(k);
        if (!c.present() || c.kind() != 12) continue;
        const float pts[2][3] = {{c.real(3), c.real(4), c.real(5)}, {c.real(82), c.real(83), c.real(84)}};
        std::int32_t end_node[2] = {0, 0};
        for (std::size_t n = 1; n < s.nodes.size(); ++n) {
            if (!s.nodes[n].defined) continue;
            for (int e = 0; e < 2; ++e) {
                float d2 = 0;
                for (int j = 0; j < 3; ++j) {
                    const float d = s.nodes[n].x[static_cast<std::size_t>(j)] - pts[e][j];
                    d2 += d * d;
                }
                // The limit is a distance of 1e-15, so in practice the float coordinates must
                // coincide: near 1.0 neighbouring floats differ by about 1e-7, whose square is
                // about 1e-14. Of several coincident nodes the highest number wins.
                if (d2 <= 1e-30f) end_node[e] = static_cast<std::int32_t>(n);
            }
        }
        struct Host {
            std::int32_t element = 0;
            std::string face;
        } host[2];
        if (end_node[0] == 0 || end_node[1] == 0) {
            for (std::size_t e = 1; e < s.elements.size(); ++e) {
                const ElementRecord& el = s.elements[e];
                if (el.group() == 0) continue;
                const std::int32_t lib = gi(F_EGR, el.group(), 2);
                std::vector<std::array<int, 3>> faces;
                bool tetra = false;
                if (lib == 2 || lib == 43 || lib == 63) {
                    faces = {{1, 2, 3}};
                } else if (lib == 92 || lib == 98) {
                    faces = {{1, 3, 2}, {1, 2, 4}, {2, 3, 4}, {1, 4, 3}};
                    tetra = true;
                } else {
                    continue;
                }
                for (std::size_t f = 0; f < faces.size(); ++f) {
                    double corner[3][3];
                    for (int q = 0; q < 3; ++q)
                        for (int j = 0; j < 3; ++j) corner[q][j] = node_at(el.node(faces[f][static_cast<std::size_t>(q)])).x[static_cast<std::size_t>(j)];
                    for (int end = 0; end < 2; ++end) {
                        if (end_node[end] != 0) continue;
                        const double p[3] = {pts[end][0], pts[end][1], pts[end][2]};
                        if (POINT_IN_TRIANGLE(p, corner[0], corner[1], corner[2])) {
                            host[end].element = static_cast<std::int32_t>(e);
                            // A 3-node shell or plane element is hosted on its positive face.
                            // A tetrahedron's face as the deck numbers it.
                            const bool reversed = e < s.reversed.size() && s.reversed[e] != 0;
                            // Reversal swapped nodes 2 and 3, so face 2 (corners 1, 2, 4) is S4 in
                            // the deck, while faces 1 and 3 keep their numbers. A later matching
                            // face overwrites an earlier one.
                            host[end].face = tetra ? "S" + std::to_string(ABQ_SOLID_FACE(lib, static_cast<std::int32_t>(f) + 1, reversed))
                                                   : "SPOS";
                        }
                    }
                }
            }
        }
        bool complete = true;
        for (int end = 0; end < 2; ++end) {
            if (end_node[end] != 0 || host[end].element == 0) continue;
            ++s.node_set_counter;
            Line("*NODE,@NSET=TIE_NSET").i(s.node_set_counter, 8).write();
            end_node[end] = ++s.reference_node_counter;
            point_line(end_node[end], pts[end][0], pts[end][1], pts[end][2]);
            ++s.link_face_set_counter;
            Line("*ELSET,ELSET=TIE_ELSET").i(s.link_face_set_counter, 8).t(",INTERNAL,INSTANCE=PART1-1@").write();
            Line().i(host[end].element + s.element_offset, 8).write();
            ++s.link_face_surface_counter;
            Line("*SURFACE,TYPE=ELEMENT,NAME=TIE_SURFACE").i(s.link_face_surface_counter, 8).t("@").write();
            Line("TIE_ELSET").i(s.link_face_set_counter, 6).t(",").t(host[end].face).t("@").write();
            Line l;
            l.t("TIE_SURFACE").i(s.link_face_surface_counter, 8);
            coupling("TIE_NSET", s.node_set_counter, l.text());
        }
        for (int end = 0; end < 2; ++end) complete = complete && end_node[end] != 0;
        if (!complete) {
            Line("**@Link@connector@skipped:@an@end@is@neither@at@a@node@nor@inside@an@element@face").write();
            continue;
        }
        const std::int32_t t = ++s.link_counter;
        Line("*ELEMENT,TYPE=CONN3D2,@ELSET=TIE_LINK").i(t, 8).write();
        const std::int32_t e = ++s.assembly_element_counter;
        Line l;
        l.i(e, 8);
        for (int end = 0; end < 2; ++end) {
            // A model node lives in the part instance and needs the PART1-1. prefix and the node
            // offset; a reference node belongs to the assembly and is written bare. With an offset
            // of 100, model node 12 becomes PART1-1.112 and reference node 5 stays 5.
            const bool model_node = host[end].element == 0;
            l.t(",").t(model_node ? " PART1-1.       " : "                ");
            l.i(end_node[end] + (model_node ? s.node_offset : 0), 8);
        }
        l.t("@").write();
        Line("*CONNECTOR@SECTION,@ELSET=TIE_LINK").i(t, 8).write();
        Line("LINK").write();
    }
}

// Writes two reference nodes per pin, one per side, couples each to the surfaces of its set and
// joins them with one connector element. behaviour_counter restarts together with
// connector_properties, so entry b of that table holds the words for behaviour CONN_PRP b.
void ABQ_PIN_CONNECTORS() {
    AbqState& s = ABQ_STATE;
    s.connector_properties.assign(1, {});
    s.behaviour_counter = 0;
    Line("**@Pin@Connector").write();
    for (std::int32_t k = 1; k <= highest(F_SL1); ++k) {
        const Condition c = read_condition(k);
        if (!c.present() || c.kind() != 7 || c.w[122] + c.w[222] == 0) continue;
        const std::vector<std::int32_t> first = marked(mark_surfaces(c, 1));
        const std::vector<std::int32_t> second = marked(mark_surfaces(c, 2));
        std::int32_t ref[2];
        for (int side = 0; side < 2; ++side) {
            ++s.node_set_counter;
            Line("*NODE,@NSET=PIN_NSET").i(s.node_set_counter, 8).t("@").write();
            ref[side] = ++s.reference_node_counter;
            const int w = side == 0 ? 66 : 69;
            point_line(ref[side], c.real(w), c.real(w + 1), c.real(w + 2), "@");
            for (const std::int32_t f : side == 0 ? first : second) coupling("PIN_NSET", s.node_set_counter, surface_name(f));
        }
        const std::int32_t o = ++s.orientation_counter;
        Line("*ORIENTATION,@NAME=PIN_CSYS").i(o, 8).t(",@SYSTEM=R").write();
        const float x1 = c.real(66), y1 = c.real(67), z1 = c.real(68);
        const float x2 = c.real(69), y2 = c.real(70), z2 = c.real(71);
        // Direction of the pin and a point beside it, both from the global
        // origin (the orientation's own origin is the default).
        const float v[6] = {x2 - x1, y2 - y1, z2 - z1, x2 + 0.02f - x1, y2 + 0.02f - y1, z2 + 0.02f - z1};
        Line l;
        for (float x : v) l.g4(x, 16, 8).t(",");
        l.write();
        const std::int32_t set = ++s.spring_set_counter;
        Line("*ELEMENT,TYPE=CONN3D2,@@ELSET=SPRINGS").i(set, 8).write();
        const std::int32_t e = ++s.assembly_element_counter;
        Line().i(e, 8).t(",").i(ref[0], 8).t(",").i(ref[1], 8).t("@").write();
        const std::int32_t b = ++s.behaviour_counter;
        Line("*CONNECTOR@SECTION,@ELSET=SPRINGS").i(set, 8).t(",@BEHAVIOR=CONN_PRP").i(b, 8).write();
        // CYLINDRICAL leaves sliding along and turning about the first local axis free, so the
        // orientation must have the pin direction as its first axis.
        Line("CYLINDRICAL").write();
        Line("\"PIN_CSYS").i(o, 8).t("\",@\"PIN_CSYS").i(o, 8).t("\"").write();
        s.connector_properties.push_back({c.w[61], c.w[62], c.w[63]});
    }
}

}  // namespace abaqusexport
