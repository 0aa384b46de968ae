// Section definitions of the element sets (heat-transfer and structural
// writers), point-mass orientations, beam normals, layer orientations and
// the initial temperatures.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "common/fortran_format.h"
#include "translators/abaqus/abaqus_export.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqusexport {

namespace {

constexpr int kRcSize = 170;

// Reads real-constant set r into a 0-based buffer of 170 values; clear: zero
// the buffer first.
void read_real_constants(std::int32_t r, float* rc, bool clear) {
    const std::int32_t count = std::clamp<std::int32_t>(gi(F_RLC, r, 2), 0, kRcSize);
    if (clear) std::fill(rc, rc + kRcSize, 0.0f);
    const std::vector<float> v = grs(F_RLC, r, 5, count);
    for (std::int32_t k = 0; k < count; ++k) rc[k] = v[static_cast<std::size_t>(k + 1)];
}

std::string material_clause(std::int32_t m) {
    std::string out;
    if (m != 0) {
        out = ",MATERIAL=MAT";
        common::put_i(out, m, 5);
    } else {
        out.assign(18, ' ');
    }
    return out;
}

// A real truncated to an integer, without overflow.
std::int32_t truncate_int(float v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

void rc_line(const float* values, int count) {
    Line l;
    for (int k = 0; k < count; ++k) l.g4(values[k], 12, 5).t(",");
    l.write();
}

// The point-mass blocks of set k (both section writers). The solver lumps
// a point mass's real constants RC1-RC3 on the node's displacements x, y, z
// and RC4-RC6 on its rotations, each in its own direction: equal masses are
// the isotropic mass, others the anisotropic one (M11, M12, M13, M22, M23,
// M33 in global axes); the rotary inertia takes I11, I22, I33.
void mass_section(std::int32_t k, const float* rc) {
    const std::int32_t status = ABQ_MASS_STATUS(rc);
    if (status == 2 || status == 5) {
        Line header("*MASS");
        header.t(",ELSET=PART1_EG").i(k, 5);
        if (rc[0] == rc[1] && rc[1] == rc[2]) {
            header.write();
            rc_line(rc, 1);
        } else {
            header.t(",TYPE=ANISOTROPIC").write();
            const float m[6] = {rc[0], 0.0f, 0.0f, rc[1], 0.0f, rc[2]};
            rc_line(m, 6);
        }
    }
    if (status == 5) Line("*ROTARY@INERTIA").t(",ELSET=PART1_ROTI").i(k, 5).write();
    if (status == 3) Line("*ROTARY@INERTIA").t(",ELSET=PART1_EG").i(k, 5).write();
    if (status == 3 || status == 5) rc_line(rc + 3, 3);
}

// The transverse shear stiffness of a homogeneous shell section of
// thickness t whose material m has engineering constants: it belongs to the
// shell section (right after its data line), in force per length, K11 =
// 5/6 GXZ t and K22 = 5/6 GYZ t with the shear correction factor 5/6 of a
// homogeneous section. An isotropic material, a section without thickness
// or a material without transverse shear moduli gets no line.
void transverse_shear_stiffness(std::int32_t m, float t) {
    if (m == 0 || t == 0 || !has_items(F_MAT)) return;
    const float ey = gr(F_MAT, m, 5), ez = gr(F_MAT, m, 8), gyz = gr(F_MAT, m, 23), gxz = gr(F_MAT, m, 26);
    if (ey + ez + gyz + gxz == 0 || (gxz == 0 && gyz == 0)) return;
    Line("*TRANSVERSE@SHEAR@STIFFNESS").write();
    const float k11 = 5.0f / 6.0f * gxz * t, k22 = 5.0f / 6.0f * gyz * t;
    Line().g4(k11, 12, 4).t(",").g4(k22, 12, 4).t(",").write();
}

// The number k of the layer orientation LAYER<k> of an angle: one
// orientation per distinct angle, so that layers of the same number in two
// sections with different angles do not share one.
std::int32_t layer_orientation(float angle) {
    AbqState& s = ABQ_STATE;
    for (std::size_t k = 1; k < s.layer_angles.size(); ++k)
        if (s.layer_angles[k] == angle) return static_cast<std::int32_t>(k);
    s.layer_angles.push_back(angle);
    s.layer_written.push_back(0);
    return static_cast<std::int32_t>(s.layer_angles.size() - 1);
}

// Writes the block of orientation k unless it has been written: the local
// axes turned by the angle about axis 3.
void layer_orientation_block(std::int32_t k) {
    AbqState& s = ABQ_STATE;
    if (s.layer_written[static_cast<std::size_t>(k)]) return;
    s.layer_written[static_cast<std::size_t>(k)] = 1;
    Line("*ORIENTATION,NAME=LAYER").i(k, 4).t(",SYSTEM=R").write();
    Line("1.0,1.0,0.0,-1.0,1.0,1.0").write();
    Line("3,").e(s.layer_angles[static_cast<std::size_t>(k)], 14, 6).write();
}

// A composite shell section of set k: the orientations of its layers'
// angles (written before the section that names them), the section line
// and one line per layer: thickness, material and, for a layer with an
// angle, its orientation.
void composite_section(std::int32_t k, const float* rc, std::int32_t layers) {
    std::vector<std::int32_t> orientation(static_cast<std::size_t>(std::max(layers, 0)) + 1, 0);
    for (std::int32_t j = 1; j <= layers && 3 * j + 1 < kRcSize; ++j) {
        const float angle = rc[3 * j + 1];
        if (angle == 0) continue;
        orientation[static_cast<std::size_t>(j)] = layer_orientation(angle);
        layer_orientation_block(orientation[static_cast<std::size_t>(j)]);
        ABQ_STATE.layer_angles_present = true;
    }
    Line("*SHELL@SECTION,ELSET=PART1_EG").i(k, 5).t(",COMPOSITE").write();
    for (std::int32_t j = 1; j <= layers && 3 * j + 1 < kRcSize; ++j) {
        const float thickness = rc[3 * j - 1];
        const std::int32_t material = truncate_int(rc[3 * j]);
        Line l;
        l.e(thickness, 14, 6).t(",,MAT").i(material, 4);
        if (orientation[static_cast<std::size_t>(j)] != 0) l.t(",LAYER").i(orientation[static_cast<std::size_t>(j)], 5);
        l.write();
    }
    ABQ_STATE.shell_section_flag = true;
}

}  // namespace

std::int32_t ABQ_MASS_STATUS(const float* rc) {
    std::int32_t status = 0;
    if (std::sqrt(rc[0] * rc[0] + rc[1] * rc[1] + rc[2] * rc[2]) != 0) status = 2;
    if (std::sqrt(rc[3] * rc[3] + rc[4] * rc[4] + rc[5] * rc[5]) != 0) status += 3;
    return status;
}

void ABQ_SECTIONS() {
    AbqState& s = ABQ_STATE;
    float rc[kRcSize] = {};
    std::int32_t t = 0, options[7] = {};
    for (std::int32_t k = 1; k < static_cast<std::int32_t>(s.keys.size()); ++k) {
        std::int32_t c = 0, r = 0, m = 0, g = 0, e = 0;
        if (ABQ_DECODE_KEY(k, c, r, m, g, e) == 1) continue;
        if (has_items(F_RLC) && r != 0) read_real_constants(r, rc, true);
        t = gi(F_EGR, g, 2);
        const std::vector<std::int32_t> o = gis(F_EGR, g, 3, 6);
        for (int j = 1; j <= 6; ++j) options[j] = o[static_cast<std::size_t>(j)];
        const std::string clause = material_clause(m);
        const auto header = [&](std::string_view keyword, bool with_material) {
            Line l;
            l.a(keyword, 30).t(",ELSET=PART1_EG").i(k, 5);
            if (with_material) l.t(clause);
            l.write();
        };
        const std::int32_t type = (t < 1 || t > 100) ? 1 : t;
        float one = 1.0f;
        switch (type) {
        case 1: case 3: case 4: case 5: case 6: case 8: case 9: case 34: case 35: case 36:
            header("*SOLID@SECTION", true);
            rc_line(rc, 1);
            break;
        case 2: case 42:
            header("*SOLID@SECTION", true);
            if (options[3] != 1) rc_line(rc[0] == 0 ? &one : rc, 1);
            if (rc[1] != 0) s.layer_angles_present = true;
            break;
        case 11:
            header("*SHELL@SECTION", true);
            rc_line(rc, 1);
            s.shell_section_flag = true;
            break;
        case 15:
            header("*SOLID@SECTION", true);
            rc_line(rc[0] == 0 ? &one : rc, 1);
            break;
        case 16: case 45: case 46: case 72: case 92: case 98:
            header("*SOLID@SECTION", true);
            break;
        case 18:
            header("*SPRING", false);
            Line(options[2] == 1 ? "1," : "1,1").write();
            rc_line(rc, 1);
            break;
        case 21: mass_section(k, rc); break;
        case 28: s.rbar_present = true; break;
        case 29: {
            header("*BEAM@SECTION,SECTION=ELBOW", true);
            const float v[3] = {rc[0] * 0.5f, rc[1], rc[3]};
            rc_line(v, 3);
            break;
        }
        case 37:
            if (options[4] != 0) {
                header("*INTERFACE", false);
            } else {
                header("*GAP", false);
                rc_line(rc, 1);
                if (rc[1] != 0) {
                    Line("*FRICTION").write();
                    const float v[2] = {rc[1], rc[2] == 0 ? 100000.0f : rc[2]};
                    rc_line(v, 2);
                }
            }
            break;
        case 43:
            header("*SHELL@SECTION", true);
            rc_line(rc[0] == 0 ? &one : rc, 1);
            s.shell_section_flag = true;
            break;
        case 44: case 61: case 62: case 63: case 64: case 90: case 93: case 94:
            header("*SHELL@SECTION", true);
            if (rc[0] != 0) rc_line(rc, 1);
            s.shell_section_flag = true;
            break;
        case 53: case 54: case 91: composite_section(k, rc, type == 91 ? options[3] : options[2]); break;
        default: break;
        }
    }
}

void ABQ_KEY_SECTIONS() {
    AbqState& s = ABQ_STATE;
    float rc[kRcSize] = {};
    std::int32_t t = 0, options[7] = {};
    std::int32_t n = 0;
    std::int32_t previous_c = 0;
    bool first = true;
    for (std::int32_t i = 1; i < static_cast<std::int32_t>(s.keys.size()); ++i) {
        std::int32_t c = 0, r = 0, m = 0, g = 0, e = 0;
        if (ABQ_DECODE_KEY(i, c, r, m, g, e) == 1) continue;
        if (has_items(F_RLC) && r != 0) read_real_constants(r, rc, true);
        if (has_items(F_EGR) && g != 0) {
            t = gi(F_EGR, g, 2);
            const std::vector<std::int32_t> o = gis(F_EGR, g, 3, 6);
            for (int j = 1; j <= 6; ++j) options[j] = o[static_cast<std::size_t>(j)];
        }
        if (t == 37) {
            abq_message_box("Conversion of node to node currently is not available\rTranslation terminated.", 2);
            abq_fatal_end();
        }
        const std::string clause = material_clause(m);
        if (first || c != previous_c) {
            first = false;
            previous_c = c;
            ++n;
            if (c == -1) {
                Line("*ORIENTATION,NAME=RECT").i(n, 4).t(",DEFINITION=OFFSET@TO@NODES").write();
                Line("2,3,1").write();
                if (t == 2 || t == 42)
                    Line("3,").e(rc[1], 14, 6).write();
                else if (t == 43 || t == 44 || t == 62 || t == 63 || t == 64 || t == 93)
                    Line("3,").e(rc[3], 14, 6).write();
            } else {
                const CsysRecord* sys =
                    (c >= 1 && static_cast<std::size_t>(c) < s.csys.size()) ? &s.csys[static_cast<std::size_t>(c)] : nullptr;
                const std::int32_t type = sys ? sys->type : 1;
                const char* system = type == 2 ? "SYSTEM=SPHERICAL" : type == 3 ? "SYSTEM=CYLINDRICAL" : "SYSTEM=RECTANGULAR";
                Line("*ORIENTATION,NAME=RECT").i(n, 4).t(",DEFINITION=COORDINATES,     ").t(system).write();
                if (c < 3 || !sys) {
                    Line("1.0, 0.0, 0.0, 0.0, 1.0, 0.0").write();
                } else {
                    const auto& M = sys->m;
                    const auto& O = sys->o;
                    Line l;
                    if (type == 2 || type == 3) {
                        // Two points of the polar axis: the origin and the origin plus the z axis.
                        const double v[6] = {O[0], O[1], O[2], O[0] + M[2], O[1] + M[5], O[2] + M[8]};
                        for (double x : v) l.e(static_cast<float>(x), 14, 6).t(",");
                    } else {
                        // A point on the x axis, one on the y axis and the origin.
                        const double v[9] = {O[0] + M[0], O[1] + M[3], O[2] + M[6], O[0] + M[1], O[1] + M[4],
                                             O[2] + M[7], O[0],        O[1],        O[2]};
                        for (double x : v) l.e(static_cast<float>(x), 14, 6).t(",");
                    }
                    l.write();
                }
            }
        }
        const auto solid_header = [&] {
            Line("*SOLID@SECTION,ELSET=PART1_EG").i(i, 5).a(clause, 18).t(",@ORIENTATION=RECT").i(n, 4).write();
        };
        const auto shell_header = [&] {
            Line("*SHELL@SECTION,ELSET=PART1_EG").i(i, 5).a(clause, 18).t(",@ORIENTATION=RECT").i(n, 4).write();
            s.shell_section_flag = true;
        };
        const std::int32_t type = (t < 1 || t > 100) ? 1 : t;
        switch (type) {
        case 1: case 8: case 34: case 35: case 36:
            solid_header();
            rc_line(rc, 1);
            break;
        case 2: case 42:
            solid_header();
            if (options[3] != 1 && rc[0] != 0) rc_line(rc, 1);
            if (rc[1] != 0) s.layer_angles_present = true;
            break;
        case 45: case 46: case 72: case 92: case 98: solid_header(); break;
        case 11:
            shell_header();
            rc_line(rc, 1);
            transverse_shear_stiffness(m, rc[0]);
            break;
        case 43: case 44: case 61: case 62: case 63: case 64: case 90: case 93: case 94:
            shell_header();
            if (rc[0] != 0) rc_line(rc, 1);
            transverse_shear_stiffness(m, rc[0]);
            break;
        case 53: case 54: case 91: composite_section(i, rc, type == 91 ? options[3] : options[2]); break;
        case 3: case 4: case 5: case 6: ABQ_BEAM_SECTION(i, type, rc, {c, r, m, g}, clause); break;
        case 9: case 29: {
            if (type == 9) rc[3] = 0;
            Line("*BEAM@SECTION,SECTION=").a("ELBOW", 11).t(",ELSET=PART1_EG").i(i, 5).a(clause, 18).write();
            const float v[3] = {rc[0] * 0.5f, rc[1], rc[3]};
            rc_line(v, 3);
            break;
        }
        case 18:
            Line().a_right("*SPRING,ELSET=PART1_EG", 36).i(i, 5).write();
            Line(options[2] == 1 ? "1," : "1,1").write();
            rc_line(rc, 1);
            break;
        case 21: mass_section(i, rc); break;
        case 28: s.rbar_present = true; break;
        default: break;
        }
    }
}

void ABQ_LAYER_ORIENTATIONS() {
    AbqState& s = ABQ_STATE;
    if (!s.layer_angles_present || s.keys.size() < 2) return;
    // Every angle gets the orientation of its own name; the angles of
    // composite sections have theirs already, written before the sections.
    float rc2[kRcSize] = {};
    std::int32_t t = 0, options[7] = {};
    const auto layer_loop = [&](std::int32_t layers) {
        for (std::int32_t j = 1; j <= layers && 3 * j + 1 < kRcSize; ++j)
            if (rc2[3 * j + 1] != 0) layer_orientation_block(layer_orientation(rc2[3 * j + 1]));
    };
    for (std::int32_t i = 1; i < static_cast<std::int32_t>(s.keys.size()); ++i) {
        std::int32_t c = 0, r = 0, m = 0, g = 0, e = 0;
        if (ABQ_DECODE_KEY(i, c, r, m, g, e) == 1) continue;
        if (has_items(F_RLC) && r != 0) read_real_constants(r, rc2, false);
        if (has_items(F_EGR) && g != 0) {
            t = gi(F_EGR, g, 2);
            const std::vector<std::int32_t> o = gis(F_EGR, g, 3, 6);
            for (int j = 1; j <= 6; ++j) options[j] = o[static_cast<std::size_t>(j)];
        }
        switch (t) {
        case 53: case 90: case 94: layer_loop(options[2]); break;
        case 54:
            layer_loop(options[2]);
            layer_loop(options[3]);
            break;
        case 91:
            layer_loop(options[3]);
            layer_loop(options[2]);
            break;
        default:
            if (rc2[1] != 0) layer_orientation_block(layer_orientation(rc2[1]));
            break;
        }
    }
}

void ABQ_INITIAL_TEMPERATURES() {
    AbqState& s = ABQ_STATE;
    if (!has_items(F_INI) || gi(F_MAS, 3, 40) == 0) {
        // Temperature patterns start from their curves' values at time 0,
        // where the deck's step starts, every other node from 0, as the
        // solver starts a run (ABAQUS and CalculiX need the initial
        // temperatures the patterns change from).
        bool patterns = false;
        for (std::size_t k = 1; k < s.temp_keys.size(); ++k) patterns = patterns || s.temp_keys[k].pattern;
        if (!patterns) return;
        Line("*INITIAL@CONDITIONS,TYPE=TEMPERATURE").write();
        for (std::int32_t k = 1; k <= s.node_sets_written; ++k) Line("PART1-1.NSET").i(k, 6).t(",0.").write();
        for (std::size_t k = 1; k < s.temp_keys.size(); ++k) {
            const AbqState::TempKey& key = s.temp_keys[k];
            const float t = key.temperature * ABQ_TIME_CURVE_VALUE(key.code, 0.0f);
            if (key.pattern && t != 0) Line("TEMP_NSET").i(static_cast<std::int64_t>(k), 6).t(",").g4(t, 13, 5).write();
        }
        return;
    }
    bool any = false, uniform = true;
    float reference = 0;
    for (std::size_t n = 1; n < s.nodes.size(); ++n) {
        if (!s.nodes[n].defined) continue;
        const std::int32_t item = static_cast<std::int32_t>(n);
        const float temperature = gi(F_INI, item, 1) != 0 ? gr(F_INI, item, 25) : 0.0f;
        if (!any) {
            any = true;
            reference = temperature;
        } else if (temperature != reference) {
            uniform = false;
            break;
        }
    }
    if (!any) return;
    Line("*INITIAL@CONDITIONS,TYPE=TEMPERATURE").write();
    if (uniform) {
        // Every node of the part: the node sets of its *NODE blocks.
        for (std::int32_t k = 1; k <= s.node_sets_written; ++k)
            Line("PART1-1.NSET").i(k, 6).t(",").g4(reference, 13, 5).write();
        return;
    }
    for (std::int32_t i = 1; i <= highest(F_INI); ++i) {
        if (gi(F_INI, i, 1) == 0 || gi(F_INI, i, 24) == 0) continue;
        Line("PART1-1.").i(i + s.node_offset, 6).t(",").g4(gr(F_INI, i, 25), 13, 5).write();
    }
}

void ABQ_INITIAL_VELOCITIES() {
    const AbqState& s = ABQ_STATE;
    if (!s.dynamic_run || !has_items(F_INI)) return;
    bool header = false;
    for (std::int32_t i = 1; i <= highest(F_INI); ++i) {
        if (gi(F_INI, i, 1) == 0 || gi(F_INI, i, 10) == 0 || !node_defined(i)) continue;
        for (std::int32_t d = 1; d <= 3; ++d) {
            const float v = gr(F_INI, i, 10 + d);
            if (v == 0) continue;
            if (!header) Line("*INITIAL@CONDITIONS,TYPE=VELOCITY").write();
            header = true;
            Line("PART1-1.").i(i + s.node_offset, 8).t(",").i(d, 2).t(",").e(v, 14, 6).write();
        }
    }
}

}  // namespace abaqusexport
