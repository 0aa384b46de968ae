/*
 * Brings the database records left by the card handlers into their final form. NAS_CONVERT runs
 * the stages in a fixed order: the reference check and file counts come first, then the table of
 * global node positions, which the axisymmetric turn and the element pass both use. The element
 * pass sets materials, angle systems, beam orientation nodes and layered groups, and can spread
 * nonstructural mass over the nodes as mass elements. Its helpers share one ElementPass, and new
 * nodes and elements are numbered above the existing ones. GROUP_USED collects the groups that are
 * in use.
 */
#include "translators/nastran/conversion.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "modeldb/record_store.h"
#include "translators/nastran/coordinate_systems.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"
#include "translators/nastran/label_mapping.h"

namespace nastran {
namespace {

using Vec3 = std::array<float, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
// A zero vector comes back unchanged, which avoids a division by zero for coincident nodes.
Vec3 unit_if_nonzero(const Vec3& a) {
    const float l = length(a);
    return l != 0.0f ? scale(a, 1.0f / l) : a;
}

// Position of a node from the node table (0 for a node outside it).
Vec3 xyz(std::int32_t n) {
    if (n < 1 || static_cast<std::size_t>(n) > NODE_TABLE.xyz.size()) return {0, 0, 0};
    return NODE_TABLE.xyz[static_cast<std::size_t>(n - 1)];
}

constexpr std::int64_t LUMPED_MASS_OFFSET = 856'147;

// State shared by the helpers of one element pass. The nodes from boundary + 1 to node_count are
// the orientation nodes made so far. The mass array is sized only when lumping is on, so it must
// not be indexed otherwise.
struct ElementPass {
    bool lumping = false;
    std::vector<float> mass;          // per node up to the boundary
    std::int32_t boundary = 0;        // node count before the pass
    std::int32_t node_count = 0;      // raised by orientation nodes
    std::int32_t element_count = 0;
};

// Adds a node to the table and the database together, so that xyz finds it at once for later
// beams. The limit is tested before the count is raised.
std::int32_t new_node(ElementPass& pass, const Vec3& p) {
    if (pass.node_count >= LABEL_LIMIT) LIMIT_ERROR(1, 0);
    const std::int32_t n = ++pass.node_count;
    NODE_TABLE.xyz.resize(static_cast<std::size_t>(n), Vec3{});
    NODE_TABLE.present.resize(static_cast<std::size_t>(n), 0);
    NODE_TABLE.xyz[static_cast<std::size_t>(n - 1)] = p;
    NODE_TABLE.present[static_cast<std::size_t>(n - 1)] = 1;
    db_create(file::NOD, n);
    // Coordinate system 0 says that words 6 to 8 already hold the global position.
    db_put_int(file::NOD, n, 5, 0);
    for (int i = 0; i < 3; ++i) db_put_real(file::NOD, n, 6 + i, p[static_cast<std::size_t>(i)]);
    db_create(file::DSP, n);
    db_put_int(file::DSP, n, 2, 0);
    // All six components are fixed, since an orientation node only gives a direction and must
    // bring no free motion into the model.
    db_put_int(file::DSP, n, 3, 111111);
    return n;
}

// The first axis is the edge from node 1 to node 2 turned by the angle about the element normal,
// the second is perpendicular to it in the plane, the third is the normal. At 90 degrees the first
// axis becomes d and the second becomes -a.
void ELEMENT_ANGLE_SYSTEM(std::int32_t e, float theta_degrees) {
    const float theta = theta_degrees * 3.1415927f / 180.0f;
    std::array<std::int32_t, 3> n{};
    db_get_ints(file::ELE, e, 6, n);
    const Vec3 p1 = xyz(n[0]), p2 = xyz(n[1]), p3 = xyz(n[2]);
    const Vec3 a0 = sub(p2, p1), b = sub(p3, p1);
    const Vec3 c0 = UNIT_CROSS(a0, b, true);
    const Vec3 d0 = UNIT_CROSS(c0, a0, true);
    const Vec3 a = unit_if_nonzero(a0), d = unit_if_nonzero(d0), c = unit_if_nonzero(c0);
    const float cs = std::cos(theta), sn = std::sin(theta);
    const Vec3 r1 = unit_if_nonzero(add(scale(a, cs), scale(d, sn)));
    const Vec3 r2 = unit_if_nonzero(add(scale(a, -sn), scale(d, cs)));
    const Vec3 r3 = c;
    std::array<float, 9> q{};
    for (int i = 0; i < 3; ++i) {
        // The axes are the columns of a 3 x 3 matrix stored by rows: r1 fills q[0], q[3] and q[6].
        q[static_cast<std::size_t>(3 * i)] = r1[static_cast<std::size_t>(i)];
        q[static_cast<std::size_t>(3 * i + 1)] = r2[static_cast<std::size_t>(i)];
        q[static_cast<std::size_t>(3 * i + 2)] = r3[static_cast<std::size_t>(i)];
    }
    db_put_int(file::ELE, e, 41, CSYS_INDEX_WITH_AXES(q));
}

// The element axes x, y, z (unit vectors) of a beam and its orientation
// node; a two-node beam oriented by a vector becomes a three-node one.
struct BeamAxes {
    Vec3 x, y, z;
    std::int32_t node = 0;
};

BeamAxes BEAM_ORIENTATION_NODE(ElementPass& pass, std::int32_t e) {
    std::array<std::int32_t, 3> n{};
    db_get_ints(file::ELE, e, 6, n);
    const Vec3 p1 = xyz(n[0]), p2 = xyz(n[1]);
    Vec3 v{};
    // With three nodes the direction runs from node 1 to node 3. Otherwise words 8 to 10 hold the
    // orientation vector as reals.
    if (db_int(file::ELE, e, 5) == 3) {
        v = sub(xyz(n[2]), p1);
    } else {
        db_get_reals(file::ELE, e, 8, v);
        // Word 8 is also the slot of the third node, so the vector is cleared before its bits can
        // be taken for node numbers.
        for (int w = 8; w <= 10; ++w) db_put_int(file::ELE, e, w, 0);
        db_put_int(file::ELE, e, 5, 3);
    }
    BeamAxes axes;
    Vec3 x = sub(p2, p1);
    // A beam of practically no length keeps its raw difference instead of being divided by a value
    // near zero.
    if (length(x) > 1e-20f) x = scale(x, 1.0f / length(x));
    axes.x = x;
    // Unit axes, so that offsets in element axes keep their length.
    axes.z = UNIT_CROSS(x, v, false);
    // y lies in the plane of x and v, on the side of v. With x = (1, 0, 0) and v = (1, 1, 0), z is
    // (0, 0, 1) and y is (0, 1, 0).
    axes.y = UNIT_CROSS(axes.z, x, false);
    const Vec3 p = add(p1, axes.y);
    // Looks for an orientation node made earlier in this pass that gives the same plane, so that
    // beams sharing an end node need not each add one. Input nodes are not considered.
    for (std::int32_t k = pass.boundary + 1; k <= pass.node_count; ++k) {
        const Vec3 w = UNIT_CROSS(x, sub(xyz(k), p1), false);
        // A candidate on the line of the beam defines no plane.
        if (length(w) < 1e-8f) continue;
        const Vec3 zw = UNIT_CROSS(axes.z, w, true);
        // The candidate's normal w must be parallel to z; the next test then rejects w = -z, where
        // the node lies on the opposite side.
        if (length(zw) >= 1e-8f) continue;
        if (length(add(w, axes.z)) < 1e-8f) continue;
        axes.node = k;
        return axes;
    }
    axes.node = new_node(pass, p);
    return axes;
}

// Words 19 to 24 hold the offsets with the two ends alternating: 19, 21 and 23 for the first end,
// 20, 22 and 24 for the second. Their projections on the beam axes go to words 39 to 44 in the
// same alternation.
void BEAM_OFFSETS_LOCAL(ElementPass& pass, std::int32_t e, std::int32_t r) {
    std::array<float, 6> w{};
    db_get_reals(file::RLC, r, 19, w);
    const Vec3 oa = {w[0], w[2], w[4]}, ob = {w[1], w[3], w[5]};
    const BeamAxes axes = BEAM_ORIENTATION_NODE(pass, e);
    db_put_real(file::RLC, r, 38, 1.0f);
    const Vec3* axis[3] = {&axes.x, &axes.y, &axes.z};
    for (int i = 0; i < 3; ++i) {
        db_put_real(file::RLC, r, 39 + 2 * i, dot(*axis[i], oa));
        db_put_real(file::RLC, r, 40 + 2 * i, dot(*axis[i], ob));
    }
    // The node found or made takes the third slot, also for a beam that came with a third node of
    // its own.
    db_put_int(file::ELE, e, 8, axes.node);
}

// Moves the element into a group of the layered type. The key joins x and the type, so x = 3 with
// type 54 gives 354. The new type goes back through t, because LUMP_NSM chooses its mass rule by
// the converted type.
void layered_group(std::int32_t e, std::int32_t r, std::int32_t x, std::int32_t library, std::int32_t& t) {
    t = library;
    std::int32_t group = 0;
    ASSIGN_GROUP(x * 100 + library, e, group);
    db_put_int(file::EGR, group, 3, 1);
    db_put_int(file::EGR, group, library == 91 ? 5 : 4, x);
    db_put_int(file::RLC, r, 3, group);
}

void SET_OPTION_CONVERT(ElementPass& pass, std::int32_t e, std::int32_t& t, std::int32_t r, std::int32_t x) {
    switch (t) {
    case 3: case 4: case 5: case 6: case 29: BEAM_OFFSETS_LOCAL(pass, e, r); break;
    case 2: case 43: case 63: layered_group(e, r, x, 53, t); break;
    case 42: case 44: case 64: layered_group(e, r, x, 54, t); break;
    case 93: layered_group(e, r, x, 91, t); break;
    default: break;
    }
}

// The cross product must stay raw: its length is twice the area, while a unit vector would give
// 0.5 for every triangle.
float triangle_area(const Vec3& a, const Vec3& b, const Vec3& c) {
    return length(UNIT_CROSS(sub(b, a), sub(c, a), true)) / 2.0f;
}

// The mass per unit length or area is multiplied by the element's size and shared equally among
// its nodes. A bar with m = 2 and length 3 gives 3 to each end.
void LUMP_NSM(ElementPass& pass, std::int32_t e, std::int32_t r, std::int32_t t) {
    const float nsm = r >= 1 && static_cast<std::size_t>(r) <= ID_TABLES.set_nsm.size()
                          ? ID_TABLES.set_nsm[static_cast<std::size_t>(r - 1)]
                          : 0.0f;
    const float m = CARD_STATE.mass_factor * nsm;
    if (m == 0.0f) return;
    std::array<std::int32_t, 4> n{};
    db_get_ints(file::ELE, e, 6, n);
    auto give = [&pass](std::int32_t node, float v) {
        // The mass array ends at the boundary, so empty slots and orientation nodes must not reach
        // it.
        if (node >= 1 && node <= pass.boundary) pass.mass[static_cast<std::size_t>(node - 1)] += v;
    };
    switch (t) {
    case 3: case 4: case 5: case 6: {
        const float l = length(sub(xyz(n[1]), xyz(n[0])));
        give(n[0], m * l / 2.0f);
        give(n[1], m * l / 2.0f);
        break;
    }
    case 2: case 43: case 53: case 63: case 94: {
        const float a = triangle_area(xyz(n[0]), xyz(n[1]), xyz(n[2]));
        for (int i = 0; i < 3; ++i) give(n[static_cast<std::size_t>(i)], m * a / 3.0f);
        break;
    }
    case 44: case 54: case 64: case 91: case 93: {
        // Each corner slot takes a quarter, so the element's mass is kept
        // also when two corners coincide.
        const float a1 = triangle_area(xyz(n[0]), xyz(n[2]), xyz(n[3]));
        // The diagonal from corner 1 to corner 3 splits the element into this triangle and the one
        // before. A 2 by 1 rectangle with m = 4 has two areas of 1, and each corner gets 2.
        const float a2 = triangle_area(xyz(n[0]), xyz(n[1]), xyz(n[2]));
        for (int i = 0; i < 4; ++i) give(n[static_cast<std::size_t>(i)], m * (a1 + a2) / 4.0f);
        break;
    }
    default: break;
    }
}

// Makes a one-node element of group type 21 for each node that received mass. It runs after the
// element loop, when the shares of all neighbouring elements have been summed.
void lumped_mass_elements(ElementPass& pass) {
    const std::int32_t group_item = modeldb::DB_MAX_ITEM(file::EGR) + 1;
    db_create(file::EGR, group_item);
    db_put_int(file::EGR, group_item, 2, 21);
    pass.element_count = modeldb::DB_MAX_ITEM(file::ELE);
    for (std::int32_t n = 1; n <= pass.boundary; ++n) {
        const float m = pass.mass[static_cast<std::size_t>(n - 1)];
        if (m == 0.0f) continue;
        std::int64_t key = MASS_VALUE_INDEX(MASS_LUMPED, {m}) + LUMPED_MASS_OFFSET;
        if (pass.element_count >= LABEL_LIMIT) LIMIT_ERROR(3, 0);
        const std::int32_t e = ++pass.element_count;
        std::int32_t group = 0;
        ELEMENT_SETS(21, e, group, key);
        // After ELEMENT_SETS the key serves as the number of the real constant set, so the limit
        // is checked before anything is written under it.
        const auto r = static_cast<std::int32_t>(key);
        if (r > ID_TABLE_LIMIT) NAS_FATAL("Number of real constants exceeds limit");
        db_put_int(file::RLC, r, 2, 3);
        mark_group_used(db_int(file::RLC, r, 3));
        // The same mass goes to words 5, 6 and 7.
        for (int i = 1; i <= 3; ++i) db_put_real(file::RLC, r, 4 + i, m);
        db_put_int(file::ELE, e, 5, 1);
        db_put_int(file::ELE, e, 6, n);
    }
}

}  // namespace

// With raw set, the result keeps its length, the area of the parallelogram of a and b. Otherwise
// it is a unit vector, or zero when a and b are parallel.
std::array<float, 3> UNIT_CROSS(const std::array<float, 3>& a, const std::array<float, 3>& b, bool raw) {
    Vec3 c = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    if (!raw) c = unit_if_nonzero(c);
    return c;
}

// Group g uses slot g - 1. The array grows on demand because the element pass can create groups
// after it was sized; numbers below 1 are ignored.
void mark_group_used(std::int32_t group) {
    if (group < 1) return;
    if (GROUP_USED.size() < static_cast<std::size_t>(group)) GROUP_USED.resize(static_cast<std::size_t>(group), 0);
    GROUP_USED[static_cast<std::size_t>(group - 1)] = 1;
}

void NAS_NODE_TABLE() {
    const std::int32_t count = FILE_COUNTS.highest[file::NOD];
    NODE_TABLE.xyz.assign(static_cast<std::size_t>(count), Vec3{});
    NODE_TABLE.present.assign(static_cast<std::size_t>(count), 0);
    for (std::int32_t n = 1; n <= count; ++n) {
        // Gaps in the numbering stay in the table at the origin with present 0.
        if (!db_exists(file::NOD, n)) continue;
        NODE_TABLE.present[static_cast<std::size_t>(n - 1)] = 1;
        const std::int32_t cp = db_int(file::NOD, n, 5);
        Vec3 p{};
        if (cp != 0) {
            if (!db_exists(file::CSY, cp)) {
                // The message shows the system's number from the input where the table has one,
                // otherwise the internal index.
                const std::int64_t id = cp <= static_cast<std::int32_t>(ID_TABLES.csys.ids.size())
                                            ? ID_TABLES.csys.ids[static_cast<std::size_t>(cp - 1)]
                                            : cp;
                NAS_FATAL("Error: Node " + std::to_string(n) + " is given in coordinate system " +
                          std::to_string(id) + ", which the input does not define.");
            }
            Vec3 local{};
            // Words 2 to 4 hold the coordinates as given in system cp, words 6 to 8 the global
            // ones.
            db_get_reals(file::NOD, n, 2, local);
            p = GRID_TO_GLOBAL(n, cp, local[0], local[1], local[2]);
        } else {
            db_get_reals(file::NOD, n, 6, p);
        }
        NODE_TABLE.xyz[static_cast<std::size_t>(n - 1)] = p;
    }
}

void NAS_CSYS_KIND() {
    const std::int32_t last = FILE_COUNTS.highest[file::CSY];
    // The loop starts at item 3, so items 1 and 2 keep their kind.
    for (std::int32_t i = 3; i <= last; ++i) db_put_int(file::CSY, i, 3, db_int(file::CSY, i, 4) != 0 ? 4 : 1);
}

void NAS_AXISYM_TURN() {
    const std::int32_t nodes = FILE_COUNTS.highest[file::NOD];
    for (std::int32_t n = 1; n <= nodes; ++n) {
        if (static_cast<std::size_t>(n) > NODE_TABLE.present.size() || !NODE_TABLE.present[static_cast<std::size_t>(n - 1)])
            continue;
        Vec3& p = NODE_TABLE.xyz[static_cast<std::size_t>(n - 1)];
        // The y and z coordinates change places in the table and in both coordinate triples of the
        // node record: (1, 0, 5) becomes (1, 5, 0).
        std::swap(p[1], p[2]);
        db_put_real(file::NOD, n, 3, p[1]);
        db_put_real(file::NOD, n, 7, p[1]);
        db_put_real(file::NOD, n, 4, p[2]);
        db_put_real(file::NOD, n, 8, p[2]);
    }
    const std::int32_t dsp = FILE_COUNTS.highest[file::DSP];
    for (std::int32_t n = 1; n <= dsp; ++n) {
        if (!db_exists(file::DSP, n)) continue;
        const std::int32_t code = db_int(file::DSP, n, 3);
        std::array<std::int32_t, 7> digit{};
        std::int32_t rest = code;
        // Place 1 is the rightmost digit. After six steps rest holds whatever stood above the
        // sixth place, which is added back below.
        for (int k = 1; k <= 6; ++k, rest /= 10) digit[static_cast<std::size_t>(k)] = rest % 10;
        std::swap(digit[2], digit[3]);
        std::swap(digit[5], digit[6]);
        std::int32_t rebuilt = 0;
        // Exchanging places 2 with 3 and 5 with 6 turns 100010 into 010100.
        for (int k = 6; k >= 1; --k) rebuilt = rebuilt * 10 + digit[static_cast<std::size_t>(k)];
        rebuilt += rest * 1'000'000;
        db_put_int(file::DSP, n, 3, rebuilt);
        std::array<float, 6> values{};
        db_get_reals(file::DSP, n, 4, values);
        for (int i = 0; i < 6; ++i) db_put_real(file::DSP, n, 4 + i, values[static_cast<std::size_t>(i)]);
    }
    const std::int32_t groups = FILE_COUNTS.highest[file::EGR];
    for (std::int32_t g = 1; g <= groups; ++g) {
        const std::int32_t t = db_int(file::EGR, g, 2);
        if (t == 2 || t == 42) db_put_int(file::EGR, g, 5, 1);
    }
}

void NAS_ELEMENT_PASS() {
    ElementPass pass;
    pass.boundary = pass.node_count = FILE_COUNTS.highest[file::NOD];
    pass.element_count = FILE_COUNTS.highest[file::ELE];
    for (std::size_t i = 0; i < ID_TABLES.set_nsm.size() && i < static_cast<std::size_t>(ID_TABLE_LIMIT); ++i)
        if (ID_TABLES.set_nsm[i] != 0.0f) {
            pass.lumping = true;
            break;
        }
    // The question appears only when some property carries nonstructural mass, and the answer 4
    // turns lumping off.
    if (pass.lumping &&
        message_box("None structural mass exists in property cards\rDo you wish to lump mass at element grids", 5) == 4)
        pass.lumping = false;
    if (pass.lumping) pass.mass.assign(static_cast<std::size_t>(pass.boundary), 0.0f);
    GROUP_USED.assign(static_cast<std::size_t>(FILE_COUNTS.highest[file::EGR]), 0);
    const std::int32_t elements = pass.element_count;
    for (std::int32_t e = 1; e <= elements; ++e) {
        // Gives the host a chance to act every 1024 elements during a long pass.
        if (e % 1024 == 0) safe_point();
        std::array<std::int32_t, 4> w{};
        db_get_ints(file::ELE, e, 1, w);
        if (w[0] == 0) continue;
        const std::int32_t g = w[1], r = w[3];
        std::int32_t t = g != 0 ? db_int(file::EGR, g, 2) : 0;
        if (r == 0) continue;
        const std::int32_t material = static_cast<std::size_t>(r) <= ID_TABLES.rc_set_material.size()
                                          ? ID_TABLES.rc_set_material[static_cast<std::size_t>(r - 1)]
                                          : 0;
        db_put_int(file::ELE, e, 3, material);
        // An angle of 0 means that the element needs no system of its own.
        const float angle = db_real(file::ELE, e, 42);
        if (angle != 0.0f) ELEMENT_ANGLE_SYSTEM(e, angle);
        const std::int32_t x = db_int(file::RLC, r, 4);
        // Must come before the next two steps: it can change the element's type and group, which
        // is why the group is read again from the record instead of taken from g.
        if (x != 0) SET_OPTION_CONVERT(pass, e, t, r, x);
        mark_group_used(db_int(file::ELE, e, 2));
        if (pass.lumping) LUMP_NSM(pass, e, r, t);
    }
    if (pass.lumping) lumped_mass_elements(pass);
    // Groups of rigid elements are marked separately, since the loop above visits only the ELE
    // file.
    const std::int32_t rigid = FILE_COUNTS.highest[file::RBE];
    for (std::int32_t k = 1; k <= rigid; ++k) {
        if (!db_exists(file::RBE, k)) continue;
        mark_group_used(db_int(file::RBE, k, 3));
    }
}

void NAS_CONVERT() {
    CHECK_REFERENCES();
    NAS_DB_FILE_COUNTS();
    NAS_NODE_TABLE();
    if (FILE_COUNTS.highest[file::CSY] != 0) NAS_CSYS_KIND();
    // The turn follows the node table, which it changes, and precedes the element pass, so that
    // lengths, areas and axes come from the turned positions.
    if (CARD_STATE.axisym_mode == 1) NAS_AXISYM_TURN();
    if (FILE_COUNTS.highest[file::ELE] != 0) NAS_ELEMENT_PASS();
}

}  // namespace nastran
