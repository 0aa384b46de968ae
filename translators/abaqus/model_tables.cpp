// The exporter's in-memory model tables (coordinate systems, nodes, elements,
// element-face surfaces), the print node sets, the thermal face loads and the
// surface definitions of the assembly.
#include <cmath>
#include <limits>
#include <string>

#include "translators/abaqus/abaqus_export.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqusexport {

namespace {

// Writes element or node numbers 16 to a line: the first as I8, each further
// one as "," I8, each line closed by `close`.
void write_list_lines(const std::vector<std::int32_t>& numbers, std::string_view close) {
    // The comma goes in front of every number but the first of a line, so a line ends in `close`
    // with no comma before it. 33 numbers give lines of 16, 16 and 1. A list of exactly 16 leaves
    // on_line at 0, so no empty line follows, and an empty list writes nothing.
    Line line;
    int on_line = 0;
    for (const std::int32_t n : numbers) {
        if (on_line > 0) line.t(",");
        line.i(n, 8);
        if (++on_line == 16) {
            line.t(close).write();
            on_line = 0;
        }
    }
    if (on_line > 0) line.t(close).write();
}

}  // namespace

// Fills the Gauss rules for lines on -1 to 1 and for the unit tetrahedron. The first index picks
// the rule and the second the point, counted from 0. Entries that a rule does not use stay at the
// zeros set first.
void ABQ_INTEGRATION_TABLES() {
    AbqState& s = ABQ_STATE;
    s.line_points = {};
    s.line_weights = {};
    s.tet_points = {};
    s.tet_weights = {};
    s.line_points[1][0] = 0.0;
    s.line_weights[1][0] = 2.0;
    s.line_points[2][0] = -0.5773502691896257;
    s.line_points[2][1] = 0.5773502691896257;
    s.line_weights[2][0] = s.line_weights[2][1] = 1.0;
    s.tet_points[1][0] = {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0};
    // The volume of the unit tetrahedron. The four weights of 1/24 in the second rule add up to
    // the same 1/6, just as both line rules add up to the length 2.
    s.tet_weights[1][0] = 1.0 / 6.0;
    // Both constants are rounded to single precision before they are widened, so the doubles carry
    // the float's rounding. Plain double literals would shift the points slightly, by around the
    // eighth digit.
    const double a = static_cast<double>(0.58541018f);
    const double b = static_cast<double>(0.13819660f);
    s.tet_points[2][0] = {b, b, b};
    s.tet_points[2][1] = {a, b, b};
    s.tet_points[2][2] = {b, a, b};
    s.tet_points[2][3] = {b, b, a};
    for (int k = 0; k < 4; ++k) s.tet_weights[2][static_cast<std::size_t>(k)] = 1.0 / 24.0;
}

// All six inputs are copied before the first result is stored, so c may be the same array as a or
// b. For (1,0,0) and (0,1,0) the result is (0,0,1).
void ABQ_CROSS(const double* a, const double* b, double* c) {
    const double a1 = a[0], a2 = a[1], a3 = a[2], b1 = b[0], b2 = b[1], b3 = b[2];
    c[0] = a2 * b3 - a3 * b2;
    c[1] = a3 * b1 - a1 * b3;
    c[2] = a1 * b2 - a2 * b1;
}

// Restarts the numbering counters, so it has to run before anything takes a number from them, then
// loads coordinate systems and nodes. The tables are indexed by item number with entry 0 unused,
// and an undefined number keeps its initial record. A table without items leaves its vector as it
// was.
void ABQ_LOAD_GEOMETRY() {
    AbqState& s = ABQ_STATE;
    s.node_set_counter = s.node_surface_counter = s.interaction_counter = s.constraint_counter = 0;
    s.reference_node_counter = s.assembly_element_counter = s.orientation_counter = 0;
    if (has_items(F_CSY)) {
        s.csys.assign(static_cast<std::size_t>(highest(F_CSY)) + 1, {});
        for (std::int32_t n = 1; n <= highest(F_CSY); ++n) {
            CsysRecord& c = s.csys[static_cast<std::size_t>(n)];
            if (gi(F_CSY, n, 1) == 0) continue;
            c.type = gi(F_CSY, n, 2);
            // A negative type stands for the same kind of system with unit axes: -2 becomes type
            // 2. No matrix or origin is read for it, so the origin keeps its initial value.
            if (c.type < 0) {
                // The lowest integer has no positive type: no type.
                c.type = c.type == std::numeric_limits<std::int32_t>::min() ? 0 : -c.type;
                c.m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            } else {
                // Twelve doubles stored as 24 integer words: nine matrix entries, then the three
                // origin coordinates. The returned vector counts from 1, so double k sits in w[1 +
                // 2k] and w[2 + 2k], and the last one in w[23] and w[24].
                const std::vector<std::int32_t> w = gis(F_CSY, n, 41, 24);
                for (int k = 0; k < 12; ++k) {
                    double v;
                    std::int32_t two[2] = {w[static_cast<std::size_t>(1 + 2 * k)],
                                           w[static_cast<std::size_t>(2 + 2 * k)]};
                    // The two words are the halves of one double, in memory order, so their bits
                    // are copied; converting the integers as numbers would give unrelated values.
                    __builtin_memcpy(&v, two, 8);
                    if (k < 9)
                        c.m[static_cast<std::size_t>(k)] = v;
                    else
                        c.o[static_cast<std::size_t>(k - 9)] = v;
                }
            }
        }
    }
    if (has_items(F_NOD)) {
        s.nodes.assign(static_cast<std::size_t>(highest(F_NOD)) + 1, {});
        for (std::int32_t n = 1; n <= highest(F_NOD); ++n) {
            if (gi(F_NOD, n, 1) == 0) continue;
            NodeRecord& r = s.nodes[static_cast<std::size_t>(n)];
            r.defined = 1;
            const std::vector<float> x = grs(F_NOD, n, 6, 3);
            r.x = {x[1], x[2], x[3]};
        }
    }
}

// Copies each element's words and replaces its six face entries by indices into surface_keys.
// ABQ_FACE_LOADS and ABQ_SURFACES read those indices, so this has to run before them. surface_keys
// is extended, not cleared, so a key that is already known keeps its index.
void ABQ_LOAD_ELEMENTS() {
    AbqState& s = ABQ_STATE;
    if (!has_items(F_ELE)) return;
    const std::int32_t top = highest(F_ELE);
    s.elements.assign(static_cast<std::size_t>(top) + 1, {});
    s.reversed.assign(static_cast<std::size_t>(top) + 1, 0);
    for (std::int32_t e = 1; e <= top; ++e) {
        if (gi(F_ELE, e, 1) == 0) continue;
        ElementRecord& r = s.elements[static_cast<std::size_t>(e)];
        const std::vector<std::int32_t> w = gis(F_ELE, e, 2, 24);
        for (int k = 1; k <= 24; ++k) r.w[static_cast<std::size_t>(k)] = w[static_cast<std::size_t>(k)];
        if (r.w[4] < 0 || r.w[4] > 20)
            abq_bad_model("Element " + std::to_string(e) + " of .ELE has " + std::to_string(r.w[4]) +
                      " nodes; an element has 0 to 20 nodes.");
        if (r.w[1] < 0) abq_bad_model("Element " + std::to_string(e) + " of .ELE names group " + std::to_string(r.w[1]) + ".");
        r.w[25] = gi(F_ELE, e, 41);
        // The element-set key holds group, material and real-constant set in
        // four decimal digits each and the coordinate-system code above them;
        // a value beyond would give the element another set's key.
        const auto check_key_part = [e](const char* what, std::int32_t v, std::int32_t lo, std::int32_t hi) {
            if (v < lo || v > hi)
                abq_bad_model("Element " + std::to_string(e) + " of .ELE names " + what + " " + std::to_string(v) +
                              "; the exporter takes " + std::to_string(lo) + " to " + std::to_string(hi) + ".");
        };
        check_key_part("group", r.w[1], 0, 9999);
        check_key_part("material set", r.w[2], 0, 9999);
        check_key_part("real-constant set", r.w[3], 0, 9999);
        check_key_part("coordinate system", r.w[25], -99999, 10000);
        const std::int32_t face_class = gi(F_ELE, e, 30);
        const std::vector<std::int32_t> faces = gis(F_ELE, e, 35, 6);
        for (int j = 1; j <= 6; ++j) {
            const std::int32_t v = faces[static_cast<std::size_t>(j)];
            // Words 27 to 32 hold the surface index of faces 1 to 6; 0 means that the face has no
            // surface.
            r.w[static_cast<std::size_t>(26 + j)] = 0;
            if (v == 0) continue;
            // Face number and class share one key: face 37 of class 2 gives 200037. Classes stay
            // apart as long as face numbers lie between 0 and 99999. The product is taken in 64
            // bits because a class above 21474 would overflow 32.
            const std::int64_t key = static_cast<std::int64_t>(v) + 100000LL * face_class;
            std::int32_t index = 0;
            // Remembers the last key seen at each face position, so a run of elements on one
            // surface skips the linear search below. The cache lives in the shared state and holds
            // indices into surface_keys, so resetting that vector requires resetting the cache
            // too.
            if (s.face_cache_index[static_cast<std::size_t>(j)] != 0 && key == s.face_cache_key[static_cast<std::size_t>(j)]) {
                index = s.face_cache_index[static_cast<std::size_t>(j)];
            } else {
                // Index 0 is reserved for "no surface", so the search starts at 1. surface_keys
                // must already hold a placeholder entry, or the first key pushed would itself get
                // index 0. With only the placeholder present, the keys 200037, 200041, 200037 get
                // 1, 2, 1.
                for (std::size_t f = 1; f < s.surface_keys.size(); ++f)
                    if (s.surface_keys[f] == key) {
                        index = static_cast<std::int32_t>(f);
                        break;
                    }
                if (index == 0) {
                    s.surface_keys.push_back(key);
                    index = static_cast<std::int32_t>(s.surface_keys.size() - 1);
                }
                s.face_cache_key[static_cast<std::size_t>(j)] = key;
            }
            s.face_cache_index[static_cast<std::size_t>(j)] = index;
            r.w[static_cast<std::size_t>(26 + j)] = index;
        }
    }
}

// Item 8 holds ten pairs of first and last node. A pair without a first node is skipped, but the
// others keep their pair number in the set name, so the numbers may have gaps. With an offset of
// 100, the pair 5 and 0 becomes the range 105 to 105.
void ABQ_PRINT_NODE_SETS() {
    if (!has_items(F_MAS)) return;
    const std::int32_t offset = ABQ_STATE.node_offset;
    for (int k = 1; k <= 10; ++k) {
        const std::int32_t first = gi(F_MAS, 8, 2 * k - 1);
        std::int32_t last = gi(F_MAS, 8, 2 * k);
        if (first == 0) continue;
        if (last == 0) last = first;
        Line("*NSET,NSET=PRINTN").i(k, 8).t(",GENERATE").write();
        Line().i(first + offset, 8).t(",").i(last + offset, 8).write();
    }
}

// Gathers the element face loads by surface. It needs the surface indices from ABQ_LOAD_ELEMENTS
// and marks in surface_used what ABQ_SURFACES will write. The marks and kinds are cleared before
// the early return, so a model without such loads leaves none behind. If several elements load one
// surface with the same kind, the highest element number wins.
void ABQ_FACE_LOADS() {
    AbqState& s = ABQ_STATE;
    s.thermal_kind.fill(false);
    const std::size_t surfaces = s.surface_keys.size();
    s.surface_used.assign(surfaces, 0);
    if (!has_items(F_EPR)) return;
    s.thermal_surfaces.assign(surfaces, {});
    for (std::int32_t e = 1; e <= highest(F_EPR); ++e) {
        const std::vector<std::int32_t> b = gis(F_EPR, e, 1, 190);
        const auto B = [&](int k) { return b[static_cast<std::size_t>(k)]; };
        // Words 32, 37 and 63 each pack one digit per face, one word for each of the three load
        // kinds; a digit of 0 means no load of that kind on that face.
        if (B(1) == 0 || B(32) + B(37) + B(63) == 0) continue;
        if (e >= static_cast<std::int32_t>(s.elements.size())) continue;
        const ElementRecord& el = s.elements[static_cast<std::size_t>(e)];
        const auto surface = [&](int j) { return el.w[static_cast<std::size_t>(26 + j)]; };
        // Some words hold plain integers where the record keeps float bits: 3 is stored as the bit
        // pattern of 3.0. The words copied without this conversion are passed on unchanged.
        const auto to_float_bits = [](std::int32_t v) { return as_bits(static_cast<float>(v)); };
        // The three loops fill separate slots of the surface's record, 1 to 7, 8 to 12 and 13 to
        // 16, so one surface can carry all three kinds at once. Here the values come from five
        // blocks of six words, one word per face, starting at words 2, 8, 14, 20 and 26.
        for (int j = 1; j <= 6; ++j) {
            const std::int32_t f = surface(j);
            if (f == 0 || digit(B(32), j) == 0) continue;
            s.thermal_kind[1] = true;
            s.surface_used[static_cast<std::size_t>(f)] = 1;
            auto& r = s.thermal_surfaces[static_cast<std::size_t>(f)];
            r[1] = digit(B(33), j);
            r[2] = B(1 + j);
            r[3] = to_float_bits(B(7 + j));
            r[4] = B(13 + j);
            r[5] = B(19 + j);
            r[6] = digit(B(32), j);
            r[7] = B(25 + j);
        }
        for (int j = 1; j <= 6; ++j) {
            const std::int32_t f = surface(j);
            if (f == 0 || digit(B(37), j) == 0) continue;
            s.surface_used[static_cast<std::size_t>(f)] = 1;
            s.thermal_kind[2] = true;
            auto& r = s.thermal_surfaces[static_cast<std::size_t>(f)];
            r[8] = digit(B(37), j);
            r[9] = B(37 + j);
            r[10] = B(87 + j);
            r[11] = B(43 + j);
            r[12] = B(69 + j);
        }
        for (int j = 1; j <= 6; ++j) {
            const std::int32_t f = surface(j);
            if (f == 0 || digit(B(63), j) == 0) continue;
            s.thermal_kind[3] = true;
            s.surface_used[static_cast<std::size_t>(f)] = 1;
            auto& r = s.thermal_surfaces[static_cast<std::size_t>(f)];
            r[13] = digit(B(63), j);
            r[14] = B(63 + j);
            r[15] = to_float_bits(B(51 + j));
            r[16] = to_float_bits(B(81 + j));
        }
    }
}

// Writes the element sets first and the surfaces that refer to them second, linked by the set
// numbers kept in surface_esets. Surfaces not marked in surface_used are left out, so the marking
// has to be finished before this runs.
void ABQ_SURFACES() {
    AbqState& s = ABQ_STATE;
    const std::size_t surfaces = s.surface_keys.size();
    s.surface_esets.assign(surfaces, {});
    // Only lengthens the vector: marks already set are kept, and surfaces added since count as
    // unused.
    if (s.surface_used.size() < surfaces) s.surface_used.resize(surfaces, 0);
    // Members of every (surface, face of the deck's element) in one pass
    // over the elements; a model face j is the deck's face of its solid.
    std::vector<std::array<std::vector<std::int32_t>, 7>> members(surfaces);
    for (std::size_t e = 1; e < s.elements.size(); ++e) {
        const std::int32_t g = s.elements[e].group();
        // An element without a group, or a model without a group table, passes 0 to the face
        // mapping.
        const std::int32_t library = g != 0 && has_items(F_EGR) ? gi(F_EGR, g, 2) : 0;
        const bool reversed = e < s.reversed.size() && s.reversed[e] != 0;
        for (int j = 1; j <= 6; ++j) {
            const std::int32_t f = s.elements[e].w[static_cast<std::size_t>(26 + j)];
            // The deck face depends on the element's library number and on its reversal, so
            // elements of one surface can land in different face lists. The offset is added here,
            // so the lists already hold deck numbers.
            if (f > 0 && static_cast<std::size_t>(f) < surfaces && s.surface_used[static_cast<std::size_t>(f)])
                members[static_cast<std::size_t>(f)][static_cast<std::size_t>(ABQ_SOLID_FACE(library, j, reversed))]
                    .push_back(static_cast<std::int32_t>(e) + s.element_offset);
        }
    }
    std::int32_t n = 0;
    for (std::size_t f = 1; f < surfaces; ++f) {
        if (!s.surface_used[f]) continue;
        for (int j = 1; j <= 6; ++j) {
            const auto& list = members[f][static_cast<std::size_t>(j)];
            if (list.empty()) continue;
            // Numbers run over the non-empty lists only. If surface 1 has elements on faces 2 and
            // 5 and surface 2 on face 1, the sets are 1, 2 and 3, and the zeros left in
            // surface_esets mark the faces to skip below.
            ++n;
            Line("*ELSET,ELSET=SF_ESET").i(n, 8).t(",INTERNAL,INSTANCE=PART1-1@").write();
            s.surface_esets[f][static_cast<std::size_t>(j)] = n;
            write_list_lines(list, "@");
        }
    }
    for (std::size_t f = 1; f < surfaces; ++f) {
        if (!s.surface_used[f]) continue;
        Line("*SURFACE,TYPE=ELEMENT,NAME=SURFACE").i(static_cast<std::int64_t>(f), 8).t("@").write();
        for (int j = 1; j <= 6; ++j) {
            const std::int32_t set = s.surface_esets[f][static_cast<std::size_t>(j)];
            if (set != 0) Line("SF_ESET").i(set, 6).t(",S").i(j, 6).t("@").write();
        }
    }
}

namespace {

// Fills the nine entries of t row by row. System 0 gives the unit matrix, while an unknown system
// or type leaves t all zero. `local` tells that p is already given in the system's own axes.
void point_transform(std::int32_t sys, const float* p, double* t, bool local) {
    for (int k = 0; k < 9; ++k) t[k] = 0.0;
    if (sys == 0) {
        t[0] = t[4] = t[8] = 1.0;
        return;
    }
    if (sys < 0 || static_cast<std::size_t>(sys) >= ABQ_STATE.csys.size()) return;
    const CsysRecord& c = ABQ_STATE.csys[static_cast<std::size_t>(sys)];
    const auto& M = c.m;
    if (c.type == 1) {
        for (int k = 0; k < 9; ++k) t[k] = M[static_cast<std::size_t>(k)];
        return;
    }
    if (c.type != 2 && c.type != 3) return;
    double q1, q2, q3;
    if (local) {
        q1 = p[0];
        q2 = p[1];
        q3 = p[2];
    } else {
        const double d1 = p[0] - c.o[0], d2 = p[1] - c.o[1], d3 = p[2] - c.o[2];
        // Multiplies by the transposed matrix: the columns of M are the system's axes, so each q
        // is the offset from the origin projected on one axis.
        q1 = M[0] * d1 + M[3] * d2 + M[6] * d3;
        q2 = M[1] * d1 + M[4] * d2 + M[7] * d3;
        q3 = M[2] * d1 + M[5] * d2 + M[8] * d3;
    }
    const double rho2 = q1 * q1 + q2 * q2;
    if (c.type == 2) {
        double cs = 0, sn = 0, rho = 0, cz = 0, sz = 0;
        if (rho2 != 0) {
            rho = std::sqrt(rho2);
            cs = q1 / rho;
            sn = q2 / rho;
        }
        const double r2 = rho2 + q3 * q3;
        if (r2 != 0) {
            const double r = std::sqrt(r2);
            cz = q3 / r;
            sz = rho / r;
        }
        t[0] = cz * cs;
        t[1] = -sn;
        t[2] = -cs * sz;
        t[3] = cz * sn;
        t[4] = cs;
        t[5] = -sn * sz;
        t[6] = sz;
        t[7] = 0;
        t[8] = cz;
        return;
    }
    // A global point has been through a subtraction and a rotation, so a distance under 1e-10 from
    // the axis counts as rounding and as on the axis. Local coordinates come in directly and are
    // tested against exact zero.
    const bool off_axis = local ? rho2 != 0 : rho2 >= 1e-20;
    if (off_axis) {
        const double rho = std::sqrt(rho2);
        const double cs = q1 / rho, sn = q2 / rho;
        // The columns are the radial, tangential and axial directions in the system's own axes.
        // For q1 = 3 and q2 = 4, cs is 0.6 and sn 0.8, so the radial column is (0.6, 0.8, 0).
        t[0] = cs;
        t[1] = -sn;
        t[3] = sn;
        t[4] = cs;
    } else {
        // On the axis there is no radial direction, and dividing by rho could mean 0/0, so the
        // system's own first two axes are used.
        t[0] = t[4] = 1.0;
    }
    t[8] = 1.0;
}

}  // namespace

// Takes p in global coordinates; t must have room for nine doubles in both variants.
void ABQ_POINT_TRANSFORM(std::int32_t s, const float* p, double* t) { point_transform(s, p, t, false); }
void ABQ_POINT_TRANSFORM_LOCAL(std::int32_t s, const float* p, double* t) { point_transform(s, p, t, true); }

}  // namespace abaqusexport
