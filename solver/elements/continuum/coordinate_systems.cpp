/*
 * Turns the model's coordinate-system records into global-to-local transforms and, for spherical
 * and cylindrical systems, into the local directions at a point. CS_FETCH fills CS_TABLE through
 * load, and later requests reuse the entry until its loaded flag is cleared. For a curved system
 * the path runs from global point to local Cartesian point, to system coordinates, to a local
 * matrix L, and then to the product L A. CS_LINE_TRIAD and CS_DIRECTION must fetch before they
 * read a table entry directly. Table entries and triads are stored column by column, while
 * CS_POINT_TRANSFORM and CS_INVERT work row by row.
 */
#include "solver/elements/continuum/coordinate_systems.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

CsTable CS_TABLE;
static const common::RecordReset reset_cs_table{[] { CS_TABLE.reset(); }};

// The next CS_FETCH of a system then goes through load again and looks up its type afresh, so a
// system no longer in the model is reported as undefined.
void CsTable::clear_loaded() {
    for (auto& e : entries) e.loaded = 0;
}

namespace {

// The identity is symmetric, so it serves both the row and the column layout.
constexpr std::array<float, 12> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// The model record of a system: its type and r1..r12 (axes row by row, then
// the origin); type 0 when the model has no such system.
std::int64_t record_type(std::int32_t system) {
    const auto* cs = modeldb::CSYS_TABLE.find(system);
    return cs ? cs->type : 0;
}

std::array<float, 12> record_values(std::int32_t system) {
    std::array<float, 12> r{};
    if (const auto* cs = modeldb::CSYS_TABLE.find(system)) {
        for (int i = 0; i < 9; ++i) r[static_cast<std::size_t>(i)] = static_cast<float>(cs->axes[static_cast<std::size_t>(i)]);
        for (int i = 0; i < 3; ++i) r[static_cast<std::size_t>(9 + i)] = static_cast<float>(cs->origin[static_cast<std::size_t>(i)]);
    }
    return r;
}

// Returns false and leaves the entry untouched when the type is 0. The index is not checked here;
// CS_FETCH has already limited it to 1..kMaxCoordinateSystems. For orthonormal axes both modes
// give the same A and t apart from rounding, because mode 2 inverts the record and then inverts it
// back. The mode of the fetch that loads the entry decides the path.
bool load(std::int32_t system, std::int32_t mode) {
    auto& t = CS_TABLE;
    auto& e = t.entries[static_cast<std::size_t>(system)];
    const std::int64_t type = record_type(system);
    if (type == 0) return false;
    std::array<float, 12> r{};  // r1..r12: axes row by row, origin
    // Systems 1 and 2 get identity axes and a zero origin whatever their record holds, but the
    // record must still exist because it supplies the type.
    if (system <= 2) {
        r = kIdentity;
    } else if (mode == 2) {
        auto& c = t.inverted;
        if (!(c.valid == 1 && c.system == system)) {
            c.values = record_values(system);
            CS_INVERT(c.values);
            c.system = system;
            c.valid = 1;
            c.type = static_cast<std::int32_t>(type);
        }
        // The inverted form holds R^T row by row: R(i, j) = values[3 (j - 1) + (i - 1)].
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[static_cast<std::size_t>(3 * i + j)] = c.values[static_cast<std::size_t>(3 * j + i)];
        // The origin: o = -R (-R^T o).
        for (int i = 0; i < 3; ++i) {
            float s = 0;
            for (int j = 0; j < 3; ++j) s += r[static_cast<std::size_t>(3 * i + j)] * c.values[static_cast<std::size_t>(9 + j)];
            r[static_cast<std::size_t>(9 + i)] = -s;
        }
    } else {
        auto& c = t.direct;
        if (!(c.valid == 1 && c.system == system)) {
            c.values = record_values(system);
            c.system = system;
            c.valid = 1;
            c.type = static_cast<std::int32_t>(type);
        }
        r = c.values;
    }
    // A = R^T column by column: A(i, j) = r_(i + 3 (j - 1)).
    for (int k = 0; k < 9; ++k) e.q[static_cast<std::size_t>(k)] = r[static_cast<std::size_t>(k)];
    // The translation is t = -A o. With axis rows (0, -1, 0), (1, 0, 0), (0, 0, 1) and origin (5,
    // 0, 0), t becomes (0, 5, 0), and the global point (5, 0, 0) maps to (0, 0, 0).
    for (int i = 0; i < 3; ++i) {
        const float a1 = e.q[static_cast<std::size_t>(i)], a2 = e.q[static_cast<std::size_t>(i + 3)],
                    a3 = e.q[static_cast<std::size_t>(i + 6)];
        e.q[static_cast<std::size_t>(9 + i)] = -(a1 * r[9] + a2 * r[10] + a3 * r[11]);
    }
    e.type = static_cast<std::int32_t>(type);
    e.loaded = 1;
    return true;
}

// A(i, j) (from 1) of a table entry.
float A_of(const CsEntry& e, int i, int j) { return e.q[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; }

// Must not return: its callers go on to read the table entry, which has not been loaded for an
// undefined system.
[[noreturn]] void undefined_stop(std::int32_t system) {
    shell::MSG_BOX(10000, {}, 2);
    shell::PRINT_MSG(2, true, system, "Undefined coordinate system =");
    driver::RUN_END();
}

// Compares the running step and iteration with the caller's stored pair and updates that pair, so
// a change is reported once per pair. CS_LINE_TRIAD and CS_DIRECTION therefore keep separate
// pairs; with a shared one, the first to ask would hide the change from the other.
bool step_changed(std::int32_t& step, std::int32_t& iteration) {
    const std::int32_t s = driver::STEP_STATE.RUN_STEP, i = equations::ELEM_LOOP.ITER_COUNT;
    if (s == step && i == iteration) return false;
    step = s;
    iteration = i;
    return true;
}

// The triad (L A column by column) of a non-Cartesian system at the point,
// moved by the displacements of the equations when the model is nonlinear;
// first = the first system coordinate of the point.
std::array<float, 12> curved_triad(const CsEntry& e, std::span<const float, 3> point,
                                   std::span<const std::int32_t, 3> eqs, float& first) {
    std::array<float, 3> X{point[0], point[1], point[2]};
    if (driver::SETUP_STATE.word7_sum > 0) {
        const auto& u = driver::VECTORS.DISP_CUR;
        // Equation numbers count from 1, hence r - 1. A component whose number is zero, negative
        // or past the end of the vector keeps its original coordinate.
        for (int k = 0; k < 3; ++k) {
            const std::int32_t r = eqs[static_cast<std::size_t>(k)];
            if (r != 0 && r > 0 && static_cast<std::size_t>(r) <= u.size())
                X[static_cast<std::size_t>(k)] += static_cast<float>(u[static_cast<std::size_t>(r - 1)]);
        }
    }
    std::array<float, 3> p{}, c{};
    for (int i = 1; i <= 3; ++i)
        p[static_cast<std::size_t>(i - 1)] = A_of(e, i, 1) * X[0] + A_of(e, i, 2) * X[1] + A_of(e, i, 3) * X[2] +
                                             e.q[static_cast<std::size_t>(8 + i)];
    CS_POINT_COORDS(p, e.type, c);
    std::array<float, 12> L{}, triad{};
    CS_LOCAL_MATRIX(e.type, c, L);
    CS_VECTOR_TRANSFORM(e.q, L, triad);
    first = c[0];
    return triad;
}

} // namespace

// In modes other than 2 q is not written, so such callers take the transform from CS_TABLE. System
// 0 has no entry loaded; its type and identity are supplied here.
bool CS_FETCH(std::int32_t system, std::int32_t& type, std::span<float, 12> q, std::int32_t mode) {
    if (system == 0) {
        type = 1;
        if (mode == 2) std::copy(kIdentity.begin(), kIdentity.end(), q.begin());
        return true;
    }
    if (system < 0 || system > kMaxCoordinateSystems) return false;
    auto& e = CS_TABLE.entries[static_cast<std::size_t>(system)];
    if (e.loaded != 1 && !load(system, mode)) return false;
    type = e.type;
    if (mode == 2) {
        // Reorders the column-stored A into rows: q[1] receives A(1, 2), which is e.q[3].
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) q[static_cast<std::size_t>(3 * (i - 1) + (j - 1))] = A_of(e, i, j);
        for (int i = 0; i < 3; ++i) q[static_cast<std::size_t>(9 + i)] = e.q[static_cast<std::size_t>(9 + i)];
    }
    return true;
}

void ELEM_CS_TRIAD(std::int32_t system, std::span<const float, 3> point, std::span<float, 12> triad) {
    if (system == 0) {
        std::copy(kIdentity.begin(), kIdentity.begin() + 9, triad.begin());
        return;
    }
    std::int32_t type = 0;
    std::array<float, 12> q{};
    if (!CS_FETCH(system, type, q, 2)) {
        shell::PRINT_MSG(2, true, system, "Undefined coordinate system =");
        const float args[1] = {static_cast<float>(system)};
        shell::MSG_SCREEN(10000, args, 2);
        // The element goes on in global axes rather than with whatever the
        // triad buffer held before.
        std::copy(kIdentity.begin(), kIdentity.begin() + 9, triad.begin());
        return;
    }
    // Both layouts are needed: CS_POINT_TRANSFORM takes the row-ordered q from the mode 2 fetch,
    // while CS_VECTOR_TRANSFORM below takes the column-ordered e.q. The point is used as given,
    // with no displacements added.
    std::array<float, 3> p{}, c{};
    CS_POINT_TRANSFORM(point, p, q);
    CS_POINT_COORDS(p, type, c);
    std::array<float, 12> L{};
    CS_LOCAL_MATRIX(type, c, L);
    const auto& e = CS_TABLE.entries[static_cast<std::size_t>(system)];
    std::array<float, 12> out{};
    CS_VECTOR_TRANSFORM(e.q, L, out);
    std::copy(out.begin(), out.begin() + 9, triad.begin());
    triad[9] = triad[10] = triad[11] = 0.0f;
}

void CS_LINE_TRIAD(std::span<double> triad, double& scale, std::span<const float, 3> point,
                   std::span<const std::int32_t, 3> eqs, std::int32_t system, std::int32_t axis, std::int32_t n) {
    scale = 1.0;
    const auto write = [&](const std::array<float, 12>& t) {
        for (std::int32_t i = 0; i < n && i < 12 && static_cast<std::size_t>(i) < triad.size(); ++i)
            triad[static_cast<std::size_t>(i)] = t[static_cast<std::size_t>(i)];
    };
    if (system <= 0) {
        write(kIdentity);
        return;
    }
    std::int32_t type = 0;
    std::array<float, 12> q{};
    if (!CS_FETCH(system, type, q, 0)) undefined_stop(system);
    const auto& e = CS_TABLE.entries[static_cast<std::size_t>(system)];
    if (type != 2 && type != 3) {
        write(e.q);
        return;
    }
    auto& t = CS_TABLE;
    // Curved triads can depend on the current displacements, so those kept from another step or
    // iteration are dropped before the lookup.
    if (step_changed(t.seen_step, t.seen_iteration))
        for (auto& s : t.line) s.key = -1;
    // The first positive equation number is the cache key: {0, 14, 15} gives 14. With no positive
    // number the key stays 0, and the triad is computed on each call and not stored.
    std::int32_t key = 0;
    for (const std::int32_t r : eqs)
        if (r > 0) {
            key = r;
            break;
        }
    std::array<float, 12> result{};
    float first = 0;
    int hit = -1;
    for (int s = 0; s < 2; ++s)
        if (key > 0 && t.line[static_cast<std::size_t>(s)].key == key) hit = s;
    if (hit >= 0) {
        result = t.line[static_cast<std::size_t>(hit)].triad;
        first = t.line[static_cast<std::size_t>(hit)].first;
        t.line_last = hit;
    } else {
        result = curved_triad(e, point, eqs, first);
        if (key > 0) {
            // Replaces the slot not used last. Hits also update line_last, so two nodes used in
            // turn both stay cached.
            const int slot = t.line_last == 0 ? 1 : 0;
            t.line[static_cast<std::size_t>(slot)] = {key, result, first};
            t.line_last = slot;
        }
    }
    write(result);
    // The scale is the radius r or R for an angular axis: axis 2 in both curved types, axis 3 in
    // spherical only. A radius of at most 1e-8 gives 1, so the scale is never zero.
    if (axis == 2 || (axis == 3 && type == 2)) {
        scale = first;
        if (scale <= 1e-8) scale = 1.0;
    }
}

void CS_DIRECTION(std::span<double, 4> out, std::span<const float, 3> point, std::int32_t system,
                  std::int32_t dof, std::int32_t node) {
    // Rotations use the same direction as the translation along their axis, so dof 5 becomes axis
    // 2.
    const std::int32_t a = dof > 3 ? dof - 3 : dof;
    out[3] = 1.0;
    if (system <= 0) {
        for (int j = 1; j <= 3; ++j) out[static_cast<std::size_t>(j - 1)] = j == a ? 1.0 : 0.0;
        return;
    }
    std::int32_t type = 0;
    std::array<float, 12> q{};
    if (!CS_FETCH(system, type, q, 0)) undefined_stop(system);
    const auto& e = CS_TABLE.entries[static_cast<std::size_t>(system)];
    if (type != 2 && type != 3) {
        for (int j = 1; j <= 3; ++j) out[static_cast<std::size_t>(j - 1)] = A_of(e, a, j);
        return;
    }
    auto& t = CS_TABLE;
    if (step_changed(t.dir_step, t.dir_iteration)) t.dir.node = 0;
    std::array<float, 12> triad{};
    float first = 0;
    // A node number of 0 or less never matches the cache, so its triad is computed anew, with zero
    // equation numbers and hence no displacements.
    if (node > 0 && t.dir.node == node) {
        triad = t.dir.triad;
        first = t.dir.first;
    } else {
        std::array<std::int32_t, 3> eqs{};
        if (node > 0)
            for (int k = 0; k < 3; ++k) eqs[static_cast<std::size_t>(k)] = equations::EQUATION_NUMBERS.eq(node, k + 1);
        triad = curved_triad(e, point, eqs, first);
        t.dir = {node, triad, first};
    }
    // Row a of the triad (stored column by column).
    for (int j = 1; j <= 3; ++j) out[static_cast<std::size_t>(j - 1)] = triad[static_cast<std::size_t>((a - 1) + 3 * (j - 1))];
    // Angles are in degrees here, so the radius is multiplied by pi / 180: a radius of 90 gives
    // about 1.571 per degree.
    if (a == 2 || (a == 3 && type == 2)) {
        out[3] = first * std::numbers::pi / 180.0;
        if (out[3] <= 1e-8) out[3] = 1.0;
    }
}

// Nodes count from 1. For an undefined node out is left unchanged, so the result must be checked
// before the coordinates are used.
std::int32_t NODE_COORDS_OF(std::int32_t node, std::span<float, 3> out) {
    const auto& n = modeldb::NODE_ARRAYS;
    if (!n.defined(node)) return 1;
    const auto j = static_cast<std::size_t>(node - 1);
    out[0] = static_cast<float>(n.NODE_X[j]);
    out[1] = static_cast<float>(n.NODE_Y[j]);
    out[2] = static_cast<float>(n.NODE_Z[j]);
    return 0;
}

// Changes the caller's point as well as out, since tiny components are zeroed in place before x, y
// and z are read.
void CS_POINT_COORDS(std::span<float, 3> point, std::int32_t type, std::span<float, 3> out) {
    for (auto& v : point)
        if (std::abs(v) < 5e-8f) v = 0.0f;
    const double x = point[0], y = point[1], z = point[2];
    const auto theta_of = [&](double r) {
        if (r < 1e-7) return 0.0;
        // Rounding can push x / r just past 1 in magnitude, where acos gives NaN, hence the clamp.
        // acos covers 0 to 180 degrees, and a negative y selects the other half: (0, -2) gives 90,
        // then 270. An angle of 0 is kept so that it does not become 360.
        double th = std::acos(std::clamp(x / r, -1.0, 1.0)) * 360.0 / (2 * std::numbers::pi);
        if (y < -1e-7 && th != 0) th = 360.0 - th;
        return th;
    };
    if (type == 3) {
        const double r = std::sqrt(x * x + y * y);
        out[0] = static_cast<float>(r);
        out[1] = static_cast<float>(theta_of(r));
        out[2] = static_cast<float>(z);
    } else if (type == 2) {
        const double rxy = std::sqrt(x * x + y * y);
        const double R = std::sqrt(x * x + y * y + z * z);
        // Theta has no meaning on the z axis and is set to 0. Phi comes from acos(rxy / R) with
        // the sign of z: (3, 0, -4) has rxy 3 and R 5, giving about -53.13 degrees.
        const double theta = x * x + y * y < 1e-14 ? 0.0 : theta_of(rxy);
        double phi = 0;
        if (R >= 1e-7) {
            phi = std::acos(std::clamp(rxy / R, -1.0, 1.0)) * 360.0 / (2 * std::numbers::pi);
            if (z < -1e-7) phi = -phi;
        }
        out[0] = static_cast<float>(R);
        out[1] = static_cast<float>(theta);
        out[2] = static_cast<float>(phi);
    } else {
        out[0] = point[0];
        out[1] = point[1];
        out[2] = point[2];
    }
}

// Cylindrical replaces the first two rows and keeps z as the third; at theta = 90 the rows are (0,
// 1, 0), (-1, 0, 0), (0, 0, 1). Other types than 2 and 3 keep the identity.
void CS_LOCAL_MATRIX(std::int32_t type, std::span<const float, 3> coords, std::span<float, 12> out) {
    const double th = static_cast<double>(coords[1]) / 360.0 * 2 * std::numbers::pi;
    const double ph = static_cast<double>(coords[2]) / 360.0 * 2 * std::numbers::pi;
    double L[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (type == 3) {
        L[0][0] = std::cos(th), L[0][1] = std::sin(th), L[0][2] = 0;
        L[1][0] = -std::sin(th), L[1][1] = std::cos(th), L[1][2] = 0;
    } else if (type == 2) {
        L[0][0] = std::cos(ph) * std::cos(th), L[0][1] = std::cos(ph) * std::sin(th), L[0][2] = std::sin(ph);
        L[1][0] = -std::sin(th), L[1][1] = std::cos(th), L[1][2] = 0;
        L[2][0] = -std::sin(ph) * std::cos(th), L[2][1] = -std::sin(ph) * std::sin(th), L[2][2] = std::cos(ph);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[static_cast<std::size_t>(i + 3 * j)] = static_cast<float>(L[i][j]);
    out[9] = out[10] = out[11] = 0.0f;
}

// The result is built in r and copied last, so out may be the same array as source or L. With the
// zero translation from CS_LOCAL_MATRIX, the source translation passes through unchanged.
void CS_VECTOR_TRANSFORM(std::span<const float, 12> source, std::span<const float, 12> L, std::span<float, 12> out) {
    std::array<float, 12> r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0;
            for (int k = 0; k < 3; ++k) s += L[static_cast<std::size_t>(i + 3 * k)] * source[static_cast<std::size_t>(k + 3 * j)];
            r[static_cast<std::size_t>(i + 3 * j)] = s;
        }
    for (int i = 0; i < 3; ++i) {
        float s = source[static_cast<std::size_t>(9 + i)];
        for (int k = 0; k < 3; ++k) s += source[static_cast<std::size_t>(k + 3 * i)] * L[static_cast<std::size_t>(9 + k)];
        r[static_cast<std::size_t>(9 + i)] = s;
    }
    std::copy(r.begin(), r.end(), out.begin());
}

// T must be in row order; a column-ordered table entry would apply the transposed rotation.
void CS_POINT_TRANSFORM(std::span<const float, 3> point, std::span<float, 3> out, std::span<const float, 12> T) {
    std::array<float, 3> r{};
    for (int i = 0; i < 3; ++i)
        r[static_cast<std::size_t>(i)] = T[static_cast<std::size_t>(3 * i)] * point[0] +
                                         T[static_cast<std::size_t>(3 * i + 1)] * point[1] +
                                         T[static_cast<std::size_t>(3 * i + 2)] * point[2] + T[static_cast<std::size_t>(9 + i)];
    std::copy(r.begin(), r.end(), out.begin());
}

// Uses the transpose as the inverse, which holds only for orthonormal axes. Applying it twice
// returns the original values apart from rounding, which load relies on in mode 2.
void CS_INVERT(std::span<float, 12> q) {
    std::array<float, 12> r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[static_cast<std::size_t>(3 * i + j)] = q[static_cast<std::size_t>(3 * j + i)];
    for (int i = 0; i < 3; ++i) {
        float s = 0;
        for (int j = 0; j < 3; ++j) s += r[static_cast<std::size_t>(3 * i + j)] * q[static_cast<std::size_t>(9 + j)];
        r[static_cast<std::size_t>(9 + i)] = -s;
    }
    std::copy(r.begin(), r.end(), q.begin());
}

} // namespace solver::elements
