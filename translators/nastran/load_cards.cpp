// Nodal forces and moments, inertia loads, temperatures and eigenvalue cards.
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "common/system_helpers.h"
#include "translators/nastran/card_handlers.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/coordinate_systems.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/import_notices.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"
#include "translators/nastran/keyword_dispatch.h"

namespace nastran {
namespace {

using Vec3 = std::array<float, 3>;
using Components = std::array<std::optional<float>, 6>;  // components 1 to 6

// Sets the given digits of the load case's code to 1 and keeps the others, so marks left by
// earlier cards survive.
void mark_load_case(std::int32_t lc, std::initializer_list<int> digits) {
    std::int32_t v = db_int(file::MAS, 23, lc);
    for (int d : digits) v = common::SetCodeDigit(v, d, 1);
    db_put_int(file::MAS, 23, lc, v);
}

// The stored value packs two numbers: the last two digits are the base of load case 1, the rest is
// the distance between blocks. A value of 1203 gives base 3 for load case 1 and 3 + 12 = 15 for
// load case 2.
std::int32_t load_block_base(std::int32_t lc) {
    const std::int32_t v = db_int(file::MAS, 3, 49);
    return v % 100 + (v / 100) * (lc - 1);
}

// Loads of one card on a node: several loads of one load case on one
// component add up. A load in another coordinate system than the one the
// node's block holds replaces the block's system (the values cannot be
// added) and is reported.
void store_nodal_load(std::int32_t lc, std::int32_t n, std::int32_t s, const Components& values) {
    // In a block, base + 1 holds the coordinate system, base + 2 the digit code of the loaded
    // components, and base + 3 to base + 8 the values of components 1 to 6.
    const std::int32_t base = load_block_base(lc);
    // Must be asked before db_create, after which the record exists in any case.
    const bool existed = db_exists(file::LOD, n);
    db_create(file::LOD, n);
    std::int32_t code = db_int(file::LOD, n, base + 2);
    const std::int32_t old_system = db_int(file::LOD, n, base + 1);
    // A code of 0 means this load case has no load on the node yet, so its system word is free to
    // be set without a notice.
    const bool same_system = !existed || code == 0 || old_system == s;
    if (!same_system)
        diagnostic("Loads of load set " + std::to_string(ID_TABLES.load_sets.ids[static_cast<std::size_t>(lc - 1)]) +
                   " on node " + std::to_string(n) +
                   " are given in different coordinate systems; the system of the later card is kept");
    if (!same_system) NOTICE("Loads on a grid in two coordinate systems, the later kept (grid)", n);
    db_put_int(file::LOD, n, base + 1, s);
    for (int c = 1; c <= 6; ++c) {
        const auto& v = values[static_cast<std::size_t>(c - 1)];
        // An empty component leaves its word and digit alone, unlike a component of 0.0, which is
        // stored and marked.
        if (!v) continue;
        float value = *v;
        // Adds only where the digit says a value is already there: 10.0 on component 1 followed by
        // 5.0 in the same system gives 15.0.
        if (same_system && common::CodeDigit(code, c) != 0) value += db_real(file::LOD, n, base + 2 + c);
        code = common::SetCodeDigit(code, c, 1);
        db_put_real(file::LOD, n, base + 2 + c, value);
    }
    db_put_int(file::LOD, n, base + 2, code);
}

// Node 0 gives the origin.
Vec3 node_xyz(std::int32_t n) {
    Vec3 p{};
    if (n != 0) db_get_reals(file::NOD, n, 6, p);
    return p;
}
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
Vec3 unit_or_zero(const Vec3& a) {
    const float l = length(a);
    if (l == 0.0f) return {0, 0, 0};
    return {a[0] / l, a[1] / l, a[2] / l};
}
// Differs from unit_or_zero only when the length comes out as 0 although the vector is not zero,
// as when the squares of tiny components underflow; the vector then comes back unscaled.
Vec3 unit_or_self(const Vec3& a) {
    const float l = length(a);
    if (l == 0.0f) return a;
    return {a[0] / l, a[1] / l, a[2] / l};
}

// FORCE and MOMENT: first component 1 or 4.
void force_or_moment(int first_component) {
    // All fields are read before anything is decided. A read adds the increment and writes the
    // field back, so one skipped on an early return would miss its step for the replicated cards
    // that follow.
    const std::int32_t sid = READ_INT_FIELD(1);
    const std::int32_t n = READ_NODE_FIELD(2);
    const std::int32_t cid = READ_INT_FIELD(3);
    const float f = READ_REAL_FIELD(4);
    // The braces fix the order of the three reads from left to right.
    const Vec3 dir = {READ_REAL_FIELD(5), READ_REAL_FIELD(6), READ_REAL_FIELD(7)};
    // The set gets its index and its marks even when the card is left out below, so the load case
    // exists either way.
    const std::int32_t lc = LOAD_SET_INDEX(sid);
    mark_load_case(lc, {1, 3, 4});
    // A card without its grid or direction (cut short, or written so)
    // carries no load that could be converted.
    if (n == 0 || (f != 0.0f && dir[0] == 0.0f && dir[1] == 0.0f && dir[2] == 0.0f)) {
        NOTICE(n == 0 ? "Forces and moments without a grid, left out (line)"
                      : "Forces and moments without a direction, left out (line)",
               RAW_CARD.line);
        return;
    }
    const std::int32_t s = CSYS_INDEX(cid);
    Components values;
    for (int i = 0; i < 3; ++i) {
        // The direction is not normalised; its length scales the load. A factor of 10 with
        // direction (0, 0.5, 0) gives 5 on the second component.
        const float v = dir[static_cast<std::size_t>(i)] * f;
        // A force is stored wherever its direction is not 0, even with a factor of 0.0, while a
        // moment is stored only where the product is not 0. The index below puts forces in
        // components 1 to 3 and moments in 4 to 6.
        const bool take = first_component == 1 ? dir[static_cast<std::size_t>(i)] != 0.0f : v != 0.0f;
        if (take) values[static_cast<std::size_t>(first_component - 1 + i)] = v;
    }
    store_nodal_load(lc, n, s, values);
}

// FORCE1 and MOMENT1.
void two_point_load(int first_component) {
    const std::int32_t sid = READ_INT_FIELD(1);
    const std::int32_t n = READ_NODE_FIELD(2);
    const float f = READ_REAL_FIELD(3);
    const std::int32_t g1 = READ_NODE_FIELD(4), g2 = READ_NODE_FIELD(5);
    // The direction runs from G1 to G2 and is taken from the node records, so both grids must be
    // in .NOD before this card is handled. With G1 at the origin, G2 at (3, 4, 0) and a load of
    // 10, the components are 6 and 8.
    const Vec3 d = minus(node_xyz(g2), node_xyz(g1));
    // A moment without its grids or with coincident points leaves before LOAD_SET_INDEX, so the
    // set is neither indexed nor marked by it. A force card goes on and marks its load case even
    // when it names no grid.
    if (first_component == 4 && (n == 0 || g1 == 0 || g2 == 0 || length(d) == 0.0f)) return;
    const std::int32_t lc = LOAD_SET_INDEX(sid);
    mark_load_case(lc, {1, 3, 4});
    if (n == 0) return;
    const Vec3 u = unit_or_self(d);
    Components values;
    for (int i = 0; i < 3; ++i) {
        const float v = u[static_cast<std::size_t>(i)] * f;
        if (v != 0.0f) values[static_cast<std::size_t>(first_component - 1 + i)] = v;
    }
    // System 0 is stored because the direction was built from node coordinates, not from a system
    // named on the card.
    store_nodal_load(lc, n, 0, values);
}

// FORCE2 and MOMENT2: the direction is (G2 - G1) x (G4 - G3), a unit vector.
void four_point_load(int first_component) {
    const std::int32_t sid = READ_INT_FIELD(1);
    const std::int32_t n = READ_NODE_FIELD(2);
    const float f = READ_REAL_FIELD(3);
    std::array<std::int32_t, 4> g{};
    for (int i = 0; i < 4; ++i) g[static_cast<std::size_t>(i)] = READ_NODE_FIELD(4 + i);
    const std::int32_t lc = LOAD_SET_INDEX(sid);
    mark_load_case(lc, {1, 3, 4});
    if (n == 0) return;
    Vec3 a = minus(node_xyz(g[1]), node_xyz(g[0]));
    Vec3 b = minus(node_xyz(g[3]), node_xyz(g[2]));
    // For moments both edges are brought to unit length before the product. The direction stays
    // the same, but the size of the product no longer depends on the distances between the grids.
    if (first_component == 4) {
        a = unit_or_zero(a);
        b = unit_or_zero(b);
    }
    const Vec3 w = unit_or_self(cross(a, b));
    Components values;
    for (int i = 0; i < 3; ++i) {
        const float v = w[static_cast<std::size_t>(i)] * f;
        // A force stores all three components, zeros included, so their three digits are all
        // marked; a moment stores only those that are not 0.
        if (first_component == 1 || v != 0.0f) values[static_cast<std::size_t>(first_component - 1 + i)] = v;
    }
    store_nodal_load(lc, n, 0, values);
}

// FORCEAX and MOMAX: components (r, z, phi) of a ring.
void axisymmetric_load(bool moment) {
    const std::int32_t sid = READ_INT_FIELD(1);
    const std::int32_t n = READ_NODE_FIELD(2);
    // The value is not used, but the read keeps the field's increment in step.
    READ_INT_FIELD(3);
    const float s = READ_REAL_FIELD(4);
    // The card gives the components as r, phi, z, while the node stores r, z, phi; the array below
    // changes the order.
    const float r = READ_REAL_FIELD(5), p = READ_REAL_FIELD(6), z = READ_REAL_FIELD(7);
    CARD_STATE.axisym_mode = 2;
    const std::int32_t lc = LOAD_SET_INDEX(sid);
    mark_load_case(lc, {1, 3, 4});
    if (n == 0) return;
    // Turns the total over the ring into a load per radian: a factor of 628.318 becomes 100. The
    // phi component of a moment also changes its sign below.
    const float f = s / 6.28318f;
    const float v[3] = {r * f, z * f, moment ? -p * f : p * f};
    Components values;
    const int first = moment ? 4 : 1;
    for (int i = 0; i < 3; ++i)
        if (v[i] != 0.0f) values[static_cast<std::size_t>(first - 1 + i)] = v[i];
    store_nodal_load(lc, n, 0, values);
}

// Word 12 marks that the node has a temperature and word 13 holds it; a later card for the same
// node overwrites the value.
void node_temperature(std::int32_t n, float t) {
    db_create(file::DSP, n);
    db_put_int(file::DSP, n, 12, 1);
    db_put_real(file::DSP, n, 13, t);
}

// The two callers differ only in the field that holds the number of roots. A blank or zero count
// asks for one root.
void eigen_roots(int roots_field) {
    std::int32_t n = READ_INT_FIELD(roots_field);
    if (n == 0) n = 1;
    // Compares just the first three characters, so longer names that begin with INV also select 5;
    // anything else selects 1.
    const int method = std::string_view(CARD_FIELDS[2].data(), 3) == "INV" ? 5 : 1;
    db_put_int(file::MAS, 5, 8, n);
    db_put_int(file::MAS, 5, 9, method);
}

}  // namespace

void NAS_FORCE() { force_or_moment(1); }
void NAS_MOMENT() { force_or_moment(4); }
void NAS_FORCE1() { two_point_load(1); }
void NAS_MOMENT1() { two_point_load(4); }
void NAS_FORCE2() { four_point_load(1); }
void NAS_MOMENT2() { four_point_load(4); }
void NAS_FORCEAX() { axisymmetric_load(false); }
void NAS_MOMAX() { axisymmetric_load(true); }

void NAS_GRAV() {
    const std::int32_t sid = READ_INT_FIELD(1);
    const std::int32_t cid = READ_INT_FIELD(2);
    const float a = READ_REAL_FIELD(3);
    std::array<float, 3> n = {READ_REAL_FIELD(4), READ_REAL_FIELD(5), READ_REAL_FIELD(6)};
    const std::int32_t lc = LOAD_SET_INDEX(sid);
    const std::int32_t s = CSYS_INDEX(cid);
    db_create(file::ILC, lc);
    // Starts from the stored code, so digits set by a rotation card of the same load set are kept.
    const std::int32_t code = common::SetCodeDigit(db_int(file::ILC, lc, 3), 1, 1);
    // The direction is turned into the global system before it is scaled, so words 15 to 17 hold
    // global acceleration components.
    DIRECTION_TO_GLOBAL(s, n);
    db_put_int(file::ILC, lc, 3, code);
    for (int i = 0; i < 3; ++i) db_put_real(file::ILC, lc, 15 + i, n[static_cast<std::size_t>(i)] * a);
}

void NAS_RFORCE() {
    const std::int32_t sid = READ_INT_FIELD(1);
    const std::int32_t g = READ_NODE_FIELD(2);
    CSYS_INDEX(READ_INT_FIELD(3));
    const float a = READ_REAL_FIELD(4);
    const std::array<float, 3> r = {READ_REAL_FIELD(5), READ_REAL_FIELD(6), READ_REAL_FIELD(7)};
    SKIP_REAL_FIELD(8);
    const float racc = READ_REAL_FIELD(9);
    // The card gives revolutions per unit of time and the record holds radians: a value of 1
    // becomes about 6.283. The angular acceleration is converted in the same way.
    const float omega = a * 2.0f * 3.1415927f;
    const float alpha = racc * 2.0f * 3.1415927f;
    const std::int32_t lc = LOAD_SET_INDEX(sid);
    db_create(file::ILC, lc);
    std::int32_t code = db_int(file::ILC, lc, 3);
    // With a grid, digits 4 and 5 mark velocity and acceleration, and digit 6 marks the grid's
    // position as the centre. Without one, digits 2 and 3 are used and no centre is stored.
    if (g != 0) {
        code = common::SetCodeDigit(code, 6, 1);
        if (alpha != 0.0f) code = common::SetCodeDigit(code, 5, 1);
        if (omega != 0.0f) code = common::SetCodeDigit(code, 4, 1);
    } else {
        if (alpha != 0.0f) code = common::SetCodeDigit(code, 3, 1);
        if (omega != 0.0f) code = common::SetCodeDigit(code, 2, 1);
    }
    if (code == 0) return;
    db_put_int(file::ILC, lc, 3, code);
    auto put = [lc](std::int32_t first, const std::array<float, 3>& v) {
        for (int i = 0; i < 3; ++i) db_put_real(file::ILC, lc, first + i, v[static_cast<std::size_t>(i)]);
    };
    const std::array<float, 3> rw = {r[0] * omega, r[1] * omega, r[2] * omega};
    const std::array<float, 3> ra = {r[0] * alpha, r[1] * alpha, r[2] * alpha};
    // Each digit has its own three words: 2 at 18, 3 at 21, 4 at 24, 5 at 27 and 6 at 30.
    if (common::CodeDigit(code, 2) != 0) put(18, rw);
    if (common::CodeDigit(code, 3) != 0) put(21, ra);
    if (common::CodeDigit(code, 4) != 0) put(24, rw);
    if (common::CodeDigit(code, 5) != 0) put(27, ra);
    if (common::CodeDigit(code, 6) != 0) put(30, node_xyz(g));
}

void NAS_TEMP() {
    // Temperatures are kept per node and not per load set, so the set id is read only to keep its
    // field in step.
    READ_INT_FIELD(1);
    // Grid and temperature come in pairs from field 2 on. Both fields of a pair are read even when
    // its grid is blank.
    for (int k = 2; k <= CARD_FIELD_COUNT; k += 2) {
        const std::int32_t n = READ_NODE_FIELD(k);
        const float t = READ_REAL_FIELD(k + 1);
        if (n != 0) node_temperature(n, t);
    }
}

void NAS_TEMPAX() {
    for (int k = 1; k <= CARD_FIELD_COUNT; k += 4) {
        READ_INT_FIELD(k);
        const std::int32_t n = READ_NODE_FIELD(k + 1);
        const float t = READ_REAL_FIELD(k + 2);
        // A group without a ring is skipped before the axisymmetric mode is set, so blank groups
        // change nothing.
        if (n == 0) continue;
        CARD_STATE.axisym_mode = 2;
        node_temperature(n, t);
    }
}

// The materials' reference temperature goes to this same word, so whichever card is handled last
// decides its value.
void NAS_TEMPD() { db_put_real(file::MAS, 5, 71, READ_REAL_FIELD(2)); }

void NAS_EIGRL() { eigen_roots(4); }
void NAS_EIGR() { eigen_roots(5); }

// Uses the same INV test as eigen_roots but falls back to 4, and writes other words, so a buckling
// request and a frequency request in one deck do not overwrite each other.
void NAS_EIGB() {
    const std::int32_t n = READ_INT_FIELD(5);
    const int method = std::string_view(CARD_FIELDS[2].data(), 3) == "INV" ? 5 : 4;
    db_put_int(file::MAS, 5, 34, 16);
    db_put_int(file::MAS, 5, 76, n);
    db_put_int(file::MAS, 5, 75, method);
}

}  // namespace nastran
