// Grid points (GRID, GRDSET, RINGAX) and coordinate systems (CORD1x, CORD2x).
#include <array>
#include <cmath>
#include <string>

#include "common/system_helpers.h"
#include "translators/nastran/card_handlers.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/coordinate_systems.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/importer_services.h"
#include "translators/nastran/import_notices.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/keyword_dispatch.h"

namespace nastran {
namespace {

// The two values of pi differ by about 4e-10. Grid coordinates are converted with the first, in
// GRID_TO_GLOBAL; the points that define a system and direction vectors are converted with the
// second. Merging them can change the last digits of converted values.
constexpr double PI_GRID = 3.141592654;
constexpr double PI_POINTS = 3.141592653589793;

using Vec = std::array<double, 3>;

Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A vector of length 0 is left as it is, which avoids a division that would fill it with NaN.
void normalise(Vec& v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l != 0.0)
        for (double& x : v) x /= l;
}

// A point of a system of type t in that system's rectangular frame.
Vec point_of_type(std::int32_t t, double a, double b, double c, double pi) {
    // Angles are in degrees. Type 2 is spherical, with b measured from the z axis and c around it;
    // type 3 is cylindrical, with the angle in b. For type 3 the point (2, 90, 5) becomes (0, 2,
    // 5). Other types, 0 included, are taken as rectangular.
    const double rad = pi / 180.0;
    if (t == 2) return {a * std::sin(b * rad) * std::cos(c * rad), a * std::sin(b * rad) * std::sin(c * rad), a * std::cos(b * rad)};
    if (t == 3) return {a * std::cos(b * rad), a * std::sin(b * rad), c};
    return {a, b, c};
}

// Global coordinates of a grid when they are known: stored global, or
// local in a system that now has its record.
bool grid_global(std::int32_t node, std::array<float, 9>& abc, int slot) {
    if (node == 0 || !db_exists(file::NOD, node)) return false;
    // Word 5 decides which coordinates count: with 0 the global ones in words 6 to 8 are read as
    // they stand, otherwise the local ones in words 2 to 4 are transformed by system cp.
    const std::int32_t cp = db_int(file::NOD, node, 5);
    std::array<float, 3> xyz{};
    if (cp == 0) {
        db_get_reals(file::NOD, node, 6, xyz);
    } else {
        if (!db_exists(file::CSY, cp)) return false;
        std::array<float, 3> local{};
        db_get_reals(file::NOD, node, 2, local);
        // This call also stores its result in words 6 to 8, so asking for a deferred grid
        // completes its global coordinates. Words 2 to 5 stay untouched, so a repeated call starts
        // from the local values again and does not transform twice.
        xyz = GRID_TO_GLOBAL(node, cp, local[0], local[1], local[2]);
    }
    // Slots 0, 1 and 2 are the three defining points; slot 2 fills abc[6] to abc[8]. After a
    // failure the slot keeps its former content.
    for (int i = 0; i < 3; ++i) abc[static_cast<std::size_t>(3 * slot + i)] = xyz[static_cast<std::size_t>(i)];
    return true;
}

// The points come from grid_global and are already global, so they are read as rectangular (type
// 1) whatever the type of the new system. That type goes into word 2 and matters later, when
// coordinates given in the system are read.
void define_cord1(std::int32_t n, std::int32_t type, const std::array<float, 9>& abc) {
    const auto system = CSYS_FROM_POINTS(abc, 1);
    db_create(file::CSY, n);
    db_put_int(file::CSY, n, 2, type);
    db_put_int(file::CSY, n, 13, 0);
    db_put_doubles(file::CSY, n, 41, system);
}

// System r must have its record before this call, because its type and matrix are read here. The
// type is needed to read the points: in a cylindrical r their second value is an angle. For r = 0
// the identity matrix and type 1 stand in.
void define_cord2(std::int32_t n, std::int32_t type, std::int32_t r, const std::array<float, 9>& abc) {
    std::int32_t t = 1;
    std::array<double, 12> ref = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    if (r != 0) {
        t = db_int(file::CSY, r, 2);
        db_get_doubles(file::CSY, r, 41, ref);
    }
    const auto local = CSYS_FROM_POINTS(abc, t);
    std::array<double, 12> global{};
    // The local system is expressed in r, so its axes are rotated by the matrix of r, and its
    // origin is rotated and then shifted by the origin of r. With an unrotated r at (10, 0, 0), a
    // local origin (1, 2, 3) becomes (11, 2, 3). The stored matrix is therefore global, and later
    // users need not follow the chain of references.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += ref[static_cast<std::size_t>(3 * i + k)] * local[static_cast<std::size_t>(3 * k + j)];
            global[static_cast<std::size_t>(3 * i + j)] = s;
        }
        double o = ref[static_cast<std::size_t>(9 + i)];
        for (int k = 0; k < 3; ++k) o += ref[static_cast<std::size_t>(3 * i + k)] * local[static_cast<std::size_t>(9 + k)];
        global[static_cast<std::size_t>(9 + i)] = o;
    }
    db_create(file::CSY, n);
    db_put_int(file::CSY, n, 2, type);
    db_put_int(file::CSY, n, 13, r);
    db_put_doubles(file::CSY, n, 41, global);
}

void cord1(std::int32_t type) {
    // A card can define two systems, one in fields 1 to 4 and one in fields 5 to 8; an id of 0
    // skips that half.
    for (int first = 1; first <= 5; first += 4) {
        const std::int32_t cid = READ_INT_FIELD(first);
        if (cid == 0) continue;
        std::array<std::int32_t, 3> nodes{};
        for (int g = 0; g < 3; ++g) nodes[static_cast<std::size_t>(g)] = READ_NODE_FIELD(first + 1 + g);
        // The number is taken even if the system has to wait, so that grids and other systems can
        // refer to it before its record exists. A missing CSY record is what marks it as not yet
        // defined.
        const std::int32_t n = CSYS_INDEX(cid);
        std::array<float, 9> abc{};
        bool known = true;
        // grid_global stands to the left of && so that it runs for all three grids even after one
        // has failed.
        for (int g = 0; g < 3; ++g) known = grid_global(nodes[static_cast<std::size_t>(g)], abc, g) && known;
        if (known) {
            define_cord1(n, type, abc);
        } else {
            PendingSystem p;
            p.number = n;
            p.type = type;
            p.by_grids = true;
            p.grids = nodes;
            p.place = card_place();
            CARD_STATE.pending_systems.push_back(p);
        }
    }
}

void cord2(std::int32_t type) {
    const std::int32_t cid = READ_INT_FIELD(1), rid = READ_INT_FIELD(2);
    std::array<float, 9> abc{};
    for (int i = 0; i < 9; ++i) abc[static_cast<std::size_t>(i)] = READ_REAL_FIELD(3 + i);
    // Id 0 is the basic system, which has no record: a card without an id
    // defines nothing.
    if (cid == 0) {
        diagnostic("A CORD2 card without a coordinate system id was passed over (" + card_place() + ")");
        NOTICE("CORD2 cards without a system id, passed over (line)", RAW_CARD.line);
        return;
    }
    const std::int32_t n = CSYS_INDEX(cid);
    const std::int32_t r = CSYS_INDEX(rid);
    // The reference may be defined further on in the input. The points are then kept as read,
    // since their meaning depends on the type of the reference, which is not known yet.
    if (r != 0 && !db_exists(file::CSY, r)) {
        PendingSystem p;
        p.number = n;
        p.type = type;
        p.reference = r;
        p.points = abc;
        p.place = card_place();
        CARD_STATE.pending_systems.push_back(p);
        return;
    }
    define_cord2(n, type, r, abc);
}

// Turns a table number back into the id of the input for messages; a number outside the table is
// printed itself.
std::string system_id(std::int32_t n) {
    const auto& ids = ID_TABLES.csys.ids;
    return n >= 1 && static_cast<std::size_t>(n) <= ids.size() ? std::to_string(ids[static_cast<std::size_t>(n - 1)])
                                                                : std::to_string(n);
}

}  // namespace

// Here cp is a number from CSYS_INDEX, not the id on the card. A grid whose system has no record
// yet keeps its local coordinates in words 2 to 4 and the system in word 5, where grid_global
// finds them, and deferred_grids notes that such grids exist.
void STORE_GRID(std::int32_t node, std::int32_t cp, float x, float y, float z) {
    db_create(file::NOD, node);
    mark_grid_defined(node);
    if (cp == 0) {
        db_put_real(file::NOD, node, 6, x);
        db_put_real(file::NOD, node, 7, y);
        db_put_real(file::NOD, node, 8, z);
    } else if (db_exists(file::CSY, cp)) {
        GRID_TO_GLOBAL(node, cp, x, y, z);
    } else {
        CARD_STATE.deferred_grids = 1;
        db_put_int(file::NOD, node, 5, cp);
        db_put_real(file::NOD, node, 2, x);
        db_put_real(file::NOD, node, 3, y);
        db_put_real(file::NOD, node, 4, z);
    }
}

// The record of system cp must exist. The global point is both stored in words 6 to 8 of the grid
// and returned, which lets grid_global use it without reading it back.
std::array<float, 3> GRID_TO_GLOBAL(std::int32_t node, std::int32_t cp, float x, float y, float z) {
    const std::int32_t type = db_int(file::CSY, cp, 2);
    const Vec p = point_of_type(type, x, y, z, PI_GRID);
    Vec g = p;
    if (cp > 2) {
        std::array<double, 12> m{};
        db_get_doubles(file::CSY, cp, 41, m);
        for (int i = 0; i < 3; ++i)
            g[static_cast<std::size_t>(i)] = m[static_cast<std::size_t>(3 * i)] * p[0] +
                                             m[static_cast<std::size_t>(3 * i + 1)] * p[1] +
                                             m[static_cast<std::size_t>(3 * i + 2)] * p[2] + m[static_cast<std::size_t>(9 + i)];
    }
    const std::array<float, 3> result = {static_cast<float>(g[0]), static_cast<float>(g[1]), static_cast<float>(g[2])};
    for (int i = 0; i < 3; ++i) db_put_real(file::NOD, node, 6 + i, result[static_cast<std::size_t>(i)]);
    return result;
}

// The first point is the origin, the second lies on the z axis and the third fixes the xz plane.
// For (0, 0, 0), (0, 0, 2) and (3, 0, 1), z is (0, 0, 2), y = z x (3, 0, 1) = (0, 6, 0) and x = y
// x z = (12, 0, 0), before scaling to unit length. The third point need not be at a right angle to
// z. With three points in line the cross product vanishes and the x and y columns are 0.
std::array<double, 12> CSYS_FROM_POINTS(const std::array<float, 9>& abc, std::int32_t reference_type) {
    Vec pts[3];
    for (int i = 0; i < 3; ++i)
        pts[i] = point_of_type(reference_type, abc[static_cast<std::size_t>(3 * i)], abc[static_cast<std::size_t>(3 * i + 1)],
                               abc[static_cast<std::size_t>(3 * i + 2)], PI_POINTS);
    const Vec& a = pts[0];
    Vec z = {pts[1][0] - a[0], pts[1][1] - a[1], pts[1][2] - a[2]};
    const Vec ca = {pts[2][0] - a[0], pts[2][1] - a[1], pts[2][2] - a[2]};
    Vec y = cross(z, ca);
    Vec x = cross(y, z);
    normalise(x);
    normalise(y);
    normalise(z);
    // Stored by rows with the axes as columns, followed by the origin, so that matrix times local
    // point plus origin gives the point in the reference system.
    return {x[0], y[0], z[0], x[1], y[1], z[1], x[2], y[2], z[2], a[0], a[1], a[2]};
}

// The vector is read as a point of system n and rotated, but the origin is not added, because a
// direction has no position. In a cylindrical system (1, 90, 0) first becomes (0, 1, 0). The
// result has unit length, so a caller that needs the magnitude must keep it. For system 0 or one
// without a record v returns unchanged, not normalised either.
void DIRECTION_TO_GLOBAL(std::int32_t n, std::array<float, 3>& v) {
    if (n == 0 || !db_exists(file::CSY, n)) return;
    const std::int32_t type = db_int(file::CSY, n, 2);
    const Vec p = point_of_type(type, v[0], v[1], v[2], PI_POINTS);
    std::array<double, 12> m{};
    db_get_doubles(file::CSY, n, 41, m);
    Vec g{};
    for (int i = 0; i < 3; ++i)
        g[static_cast<std::size_t>(i)] = m[static_cast<std::size_t>(3 * i)] * p[0] +
                                         m[static_cast<std::size_t>(3 * i + 1)] * p[1] + m[static_cast<std::size_t>(3 * i + 2)] * p[2];
    normalise(g);
    for (int i = 0; i < 3; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(g[static_cast<std::size_t>(i)]);
}

void NAS_GRID() {
    const std::int32_t node = READ_NODE_FIELD(1);
    if (node == 0) return;
    // Blanks are told apart from zeros here because a GRDSET default replaces a blank field, while
    // a 0 written on the card overrides the default.
    const bool cp_blank = FIELD_KIND(2) == 0, cd_blank = FIELD_KIND(6) == 0, ps_blank = FIELD_KIND(7) == 0;
    std::int32_t cp = READ_INT_FIELD(2);
    const float x = READ_REAL_FIELD(3), y = READ_REAL_FIELD(4), z = READ_REAL_FIELD(5);
    std::int32_t cd = READ_INT_FIELD(6);
    std::int32_t ps = READ_INT_FIELD(7);
    const GrdsetDefaults& d = CARD_STATE.grdset;
    if (d.flag == 1) {
        if (cp_blank) cp = d.cp;
        if (cd_blank) cd = d.cd;
        if (ps_blank) ps = d.ps;
    }
    const std::int32_t se = READ_NODE_FIELD(8);
    // The defaults are ids as written on the GRDSET card, so they must be filled in before the ids
    // are turned into table numbers.
    cp = CSYS_INDEX(cp);
    cd = CSYS_INDEX(cd);
    STORE_GRID(node, cp, x, y, z);
    if (NASSET_SETTINGS.constraint_switch != 1) {
        if (cd != 0) {
            db_create(file::DSP, node);
            db_put_int(file::DSP, node, 2, cd);
        }
        if (ps != 0) {
            db_create(file::DSP, node);
            db_put_int(file::DSP, node, 2, cd);
            std::int32_t code = 0;
            std::array<int, 6> digits{};
            for (int i = 0, n = code_digits(ps, digits); i < n; ++i) {
                const int dg = digits[static_cast<std::size_t>(i)];
                // A fixed component is marked 2 when the grid has its own displacement system and
                // 1 otherwise, and its prescribed value is set to 0. With ps = 13 and no cd,
                // digits 3 and 1 of the code become 1 and words 6 and 4 become 0.
                code = common::SetCodeDigit(code, dg, cd != 0 ? 2 : 1);
                db_put_real(file::DSP, node, 3 + dg, 0.0f);
            }
            db_put_int(file::DSP, node, 3, code);
        }
    }
    if (se != 0) {
        const std::int32_t s = SUPERELEMENT_INDEX(se);
        db_create(file::SUB, s);
        const std::int32_t n = db_int(file::SUB, s, 2);
        // Word 2 counts the grids and their numbers start at word 11. In a record of 110 words the
        // 100th grid goes to word 110; the next one would need word 111 and stops the run.
        if (11 + n > SCRATCH_FILES[file::SUB].words)
            NAS_FATAL("Error: Number of grids in superelement exceeds VELMAR limit of " +
                      std::to_string(SCRATCH_FILES[file::SUB].words - 10) + ".\r" + card_place());
        db_put_int(file::SUB, s, 11 + n, node);
        db_put_int(file::SUB, s, 2, n + 1);
    }
}

// The defaults apply as each GRID card is handled, so they do not reach grids read earlier, and a
// later GRDSET replaces all three values.
void NAS_GRDSET() {
    GrdsetDefaults& d = CARD_STATE.grdset;
    d.cp = READ_INT_FIELD(2);
    d.cd = READ_INT_FIELD(6);
    d.ps = READ_INT_FIELD(7);
    d.flag = 1;
}

void NAS_RINGAX() {
    const std::int32_t node = READ_NODE_FIELD(1);
    const float r = READ_REAL_FIELD(3), z = READ_REAL_FIELD(4);
    const std::int32_t ps = READ_INT_FIELD(7);
    if (node == 0) return;
    CARD_STATE.axisym_mode = 2;
    db_create(file::NOD, node);
    mark_grid_defined(node);
    db_put_int(file::NOD, node, 5, 0);
    // The radius becomes x and the axial coordinate becomes y. Word 5 is 0, so local and global
    // coordinates are the same.
    const float xyz[3] = {r, z, 0.0f};
    for (int i = 0; i < 3; ++i) {
        db_put_real(file::NOD, node, 2 + i, xyz[i]);
        db_put_real(file::NOD, node, 6 + i, xyz[i]);
    }
    if (ps != 0) {
        db_create(file::DSP, node);
        db_put_int(file::DSP, node, 2, 0);
        std::int32_t code = db_int(file::DSP, node, 3);
        std::array<int, 6> digits{};
        for (int i = 0, n = code_digits(ps, digits); i < n; ++i) {
            int c = digits[static_cast<std::size_t>(i)];
            // The axial direction moves from z to y, so components 2 and 3 change places, and so
            // do 5 and 6. For ps = 13 the code gets digits 1 and 2. The value words must use the
            // exchanged number as well.
            c = c == 2 ? 3 : c == 3 ? 2 : c == 5 ? 6 : c == 6 ? 5 : c;
            code = common::SetCodeDigit(code, c, 1);
            db_put_real(file::DSP, node, 3 + c, 0.0f);
        }
        db_put_int(file::DSP, node, 3, code);
    }
}

// Repeats passes over the waiting systems, because defining one can supply the reference or the
// grids of another. A further pass is made only after one that removed an entry, so the loop ends
// even when systems refer to each other in a circle; those remain and lead to the fatal error.
void RESOLVE_PENDING_SYSTEMS() {
    auto& pending = CARD_STATE.pending_systems;
    bool progress = true;
    while (progress && !pending.empty()) {
        progress = false;
        for (std::size_t k = 0; k < pending.size();) {
            const PendingSystem& p = pending[k];
            bool defined = false;
            if (p.by_grids) {
                std::array<float, 9> abc{};
                bool known = true;
                for (int g = 0; g < 3; ++g) known = grid_global(p.grids[static_cast<std::size_t>(g)], abc, g) && known;
                if (known) {
                    define_cord1(p.number, p.type, abc);
                    defined = true;
                }
            } else if (db_exists(file::CSY, p.reference)) {
                define_cord2(p.number, p.type, p.reference, p.points);
                defined = true;
            }
            if (defined) {
                // Erasing moves the next entry to position k, so k advances only when nothing was
                // removed. The reference p is stale from here on.
                pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(k));
                progress = true;
            } else {
                ++k;
            }
        }
    }
    if (pending.empty()) return;
    const PendingSystem& p = pending.front();
    const std::string what = p.by_grids ? "grids that the input does not define"
                                        : "coordinate system " + system_id(p.reference) + ", which the input does not define";
    NAS_FATAL("Error: Coordinate system " + system_id(p.number) + " is built on " + what + ".\r" + p.place);
}

// The type numbers must agree with point_of_type: 1 rectangular, 2 spherical, 3 cylindrical.
void NAS_CORD1R() { cord1(1); }
void NAS_CORD1C() { cord1(3); }
void NAS_CORD1S() { cord1(2); }
void NAS_CORD2R() { cord2(1); }
void NAS_CORD2C() { cord2(3); }
void NAS_CORD2S() { cord2(2); }

}  // namespace nastran
