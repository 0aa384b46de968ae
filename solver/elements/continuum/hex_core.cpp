#include "solver/elements/continuum/hex_core.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "common/worker_pool.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/coordinate_systems.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/face_pressure.h"
#include "solver/elements/continuum/hybrid_hex_ahead.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/elements/continuum/point_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/materials/assumed_stress_hex.h"
#include "solver/materials/corotational_hex.h"
#include "solver/materials/material_dispatch.h"
#include "solver/equations/assembly/element_support.h"

namespace solver::elements {

namespace {

// Corner signs of r, s, t.
constexpr int kCorner[8][3] = {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1},
                               {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}};
// Midside nodes 9..20: the varying direction (0 r, 1 s, 2 t), the signs of
// the two fixed directions (in r, s, t order, 0 for the varying one) and the
// two corners (from 1) they join.
struct Midside {
    int dir;
    int sign[3];
    int a, b;
};
constexpr Midside kMidside[12] = {
    {0, {0, 1, 1}, 1, 2},   {1, {-1, 0, 1}, 2, 3},  {0, {0, -1, 1}, 3, 4},  {1, {1, 0, 1}, 4, 1},
    {0, {0, 1, -1}, 5, 6},  {1, {-1, 0, -1}, 6, 7}, {0, {0, -1, -1}, 7, 8}, {1, {1, 0, -1}, 8, 5},
    {2, {1, 1, 0}, 1, 5},   {2, {-1, 1, 0}, 2, 6},  {2, {-1, -1, 0}, 3, 7}, {2, {1, -1, 0}, 4, 8},
};

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
bool forms_stiffness() { return !stress_pass() && equations::ELEM_LOOP.STIFF_KEEP == 0; }
bool auto_stepping() { return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0; }


} // namespace

namespace {

// The shape functions and their derivatives d/dr, d/ds, d/dt at a point for
// a node layout (the corners, and the midside nodes present beyond them).
struct ShapeValues {
    std::array<double, kMaxElemNodes> N{};
    std::array<std::array<double, kMaxElemNodes>, 3> d{};
};

ShapeValues shape_values(double r, double s, double t, std::int32_t nodes) {
    const double x[3] = {r, s, t};
    ShapeValues v;
    auto& N = v.N;
    auto& d = v.d;
    for (int k = 0; k < 8; ++k) {
        double f[3], df[3];
        for (int a = 0; a < 3; ++a) {
            f[a] = 0.5 * (1 + kCorner[k][a] * x[a]);
            df[a] = 0.5 * kCorner[k][a];
        }
        N[static_cast<std::size_t>(k)] = f[0] * f[1] * f[2];
        d[0][static_cast<std::size_t>(k)] = df[0] * f[1] * f[2];
        d[1][static_cast<std::size_t>(k)] = f[0] * df[1] * f[2];
        d[2][static_cast<std::size_t>(k)] = f[0] * f[1] * df[2];
    }
    if (nodes > 8) {
        int slot = 8;
        for (int m = 0; m < 12; ++m) {
            if (equations::ELEM_LAYOUT_WORDS.ELEM_NODE_PRESENT[static_cast<std::size_t>(m)] == 0) continue;
            const Midside& ms = kMidside[m];
            double f[3], df[3];
            for (int a = 0; a < 3; ++a) {
                if (a == ms.dir) {
                    f[a] = 1 - x[a] * x[a];
                    df[a] = -2 * x[a];
                } else {
                    f[a] = 0.5 * (1 + ms.sign[a] * x[a]);
                    df[a] = 0.5 * ms.sign[a];
                }
            }
            const double value = f[0] * f[1] * f[2];
            const double dv[3] = {df[0] * f[1] * f[2], f[0] * df[1] * f[2], f[0] * f[1] * df[2]};
            N[static_cast<std::size_t>(slot)] = value;
            for (int a = 0; a < 3; ++a) d[static_cast<std::size_t>(a)][static_cast<std::size_t>(slot)] = dv[a];
            for (const int c : {ms.a - 1, ms.b - 1}) {
                N[static_cast<std::size_t>(c)] -= 0.5 * value;
                for (int a = 0; a < 3; ++a) d[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)] -= 0.5 * dv[a];
            }
            ++slot;
        }
    }
    return v;
}

// shape_values, kept for the points last met: the points of an integration
// rule recur from element to element. An entry holds the point's exact
// coordinates and the node layout (the node count and, beyond the corners,
// which midside nodes are present). A key is looked for in the few entries
// from its hash on (points that differ only in the signs of their
// coordinates must not share an entry, or every element would form them
// afresh); a key not found takes the first free one of them, or the first.
const ShapeValues& shape_values_at(double r, double s, double t, std::int32_t nodes) {
    struct Entry {
        std::uint64_t r = 0, s = 0, t = 0;
        std::uint32_t layout = 0;
        bool used = false;
        ShapeValues values;
    };
    constexpr std::size_t kEntries = 128, kProbe = 8;
    thread_local std::array<Entry, kEntries> entries;
    auto layout = static_cast<std::uint32_t>(nodes);
    if (nodes > 8)
        for (std::size_t m = 0; m < 12; ++m)
            if (equations::ELEM_LAYOUT_WORDS.ELEM_NODE_PRESENT[m] != 0) layout |= 1u << (8 + m);
    const auto br = std::bit_cast<std::uint64_t>(r), bs = std::bit_cast<std::uint64_t>(s),
               bt = std::bit_cast<std::uint64_t>(t);
    const auto mix = [](std::uint64_t x) {
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9u;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBu;
        return x ^ (x >> 31);
    };
    const std::uint64_t hash = mix(mix(mix(mix(br) ^ bs) ^ bt) ^ layout);
    const auto first = static_cast<std::size_t>(hash >> 57);
    Entry* free_entry = nullptr;
    for (std::size_t k = 0; k < kProbe; ++k) {
        Entry& e = entries[(first + k) % kEntries];
        if (!e.used) {
            if (free_entry == nullptr) free_entry = &e;
            continue;
        }
        if (e.r == br && e.s == bs && e.t == bt && e.layout == layout) return e.values;
    }
    Entry& e = free_entry != nullptr ? *free_entry : entries[first];
    e.r = br, e.s = bs, e.t = bt, e.layout = layout, e.used = true;
    e.values = shape_values(r, s, t, nodes);
    return e.values;
}

// The Jacobian J(i, k) = sum dN/dxi_i x_k at a point from the derivatives d
// of its shape functions and the coordinates xyz (3 per node); returns its
// determinant.
double hex_jacobian(const std::array<std::array<double, kMaxElemNodes>, 3>& d, const double* xyz, std::int32_t nodes,
                    std::array<std::array<double, 3>, 3>& J) {
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            double sum = 0;
            for (std::int32_t n = 0; n < nodes; ++n)
                sum += d[static_cast<std::size_t>(i)][static_cast<std::size_t>(n)] * xyz[static_cast<std::size_t>(3 * n + k)];
            J[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = sum;
        }
    return J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) - J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
           J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
}

} // namespace

double HEX8_POINT_DERIVATIVES(double r, double s, double t, std::span<const double, 24> xyz, std::span<double, 24> g) {
    const ShapeValues& values = shape_values_at(r, s, t, 8);
    std::array<std::array<double, 3>, 3> J{}, I{};
    const double det = hex_jacobian(values.d, xyz.data(), 8, J);
    if (std::abs(det) < 1e-25) return det;
    solid_cartesian_derivatives(J, det, values.d, 8, I, g.data());
    return det;
}

namespace {

// SHAPE_HEX but for the derivatives, which it returns (the kept values of the
// point) instead of copying them into the shape tables.
const ShapeValues& shape_hex_values(double r, double s, double t, double& det, std::int32_t mode,
                                    std::int32_t configuration) {
    auto& st = ELEM_SHAPE_TABLES;
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    const ShapeValues& values = shape_values_at(r, s, t, nodes);
    if (mode != 2) st.N = values.N;
    if (mode == 1) return values;
    const auto& xyz = configuration == 1 ? ELEM_NODE_DATA.coords_ls : ELEM_NODE_DATA.coords;
    det = hex_jacobian(values.d, xyz.data(), nodes, st.J);
    st.det = det;
    return values;
}

} // namespace

void SHAPE_HEX(double r, double s, double t, double& det, std::int32_t mode, std::int32_t configuration) {
    const ShapeValues& values = shape_hex_values(r, s, t, det, mode, configuration);
    if (mode != 1) ELEM_SHAPE_TABLES.dN = values.d;
}

namespace {

void jacobian_failure() {
    driver::report_line(" *** Error.  Zero or negative Jacobian determinant for element (" +
                        common::fmt_i(equations::ELEM_LOOP.current, 6) + ")");
    driver::RUN_END();
}

} // namespace

void SOLID_ORIENTATION_CHECK(double det) {
    if (!(det >= 1e-25)) jacobian_failure();
}

namespace {

// The point geometry of 8-node bricks kept from one element pass to the
// next. A run that iterates forms the same elements pass after pass, and
// under small displacements their coordinates do not change: an element's
// Jacobians and Cartesian derivatives are then taken from what an earlier
// pass formed instead of being formed again. A point is kept with the exact
// coordinates of its element and its own natural coordinates, and taken
// only where both are the same bits, so that taking it leaves what forming
// it leaves for the element routine: the determinant and the derivatives
// (ELEM_SHAPE_TABLES.J and Jinv, which the routines do not read after the
// derivatives are formed, keep those of the last point formed). An
// element's points are kept once a stiffness
// pass finds its coordinates as an earlier one left them (a run that forms
// each element once keeps nothing but a word per element), for elements up
// to the budget's count; an element whose coordinates change (its current
// configuration) is not kept.
struct KeptPoint {
    std::array<double, 3> rst{};
    double det = 0;
    std::array<double, 24> g{};
};
struct KeptElement {
    std::array<double, 24> xyz{};
    std::size_t count = 0;  // points kept
    std::array<KeptPoint, 8> points;
};
constexpr std::size_t kKeptBudget = std::size_t{64} << 20;  // bytes
constexpr std::size_t kKeptElements = kKeptBudget / sizeof(KeptElement);

// Per element: a digest of the coordinates the last stiffness pass met (0
// none), its kept points (from 1; 0 none) and whether it moved.
struct KeptIndex {
    std::uint64_t digest = 0;
    std::int32_t slot = 0;
    bool moving = false;
};

struct KeptGeometry {
    std::vector<KeptIndex> index;
    // Room for every element of the model (up to the budget) is taken when
    // the first is kept, its pages supplied by the worker threads side by
    // side: the loop's thread would otherwise take their page faults one
    // after the other. Only the element being formed holds a pointer into it.
    std::vector<KeptElement> elements;
    KeptPointCounts counts;
    void reset() {
        index = {};
        elements = {};
        counts = {};
    }
};
KeptGeometry kept_geometry;
const common::RecordReset reset_kept_geometry{[] { kept_geometry.reset(); }};

bool same_bits(const double* a, const double* b, std::size_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

std::uint64_t digest(const double* xyz) {
    std::uint64_t h = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < 24; ++i) {
        h ^= std::bit_cast<std::uint64_t>(xyz[i]);
        h *= 0xBF58476D1CE4E5B9u;
        h ^= h >> 29;
    }
    return h == 0 ? 1 : h;
}

// The kept points of the current element when its points may be kept or
// taken: an 8-node brick on its own coordinates (configuration 0) whose
// point work needs neither the shape values (mode 2) nor the point's
// coordinates (point data). A stiffness pass notes the coordinates of an
// element not kept yet and opens its record when they are those an earlier
// pass noted.
KeptElement* kept_element(std::int32_t configuration, std::int32_t mode) {
    const std::int32_t element = equations::ELEM_LOOP.current;
    if (configuration != 0 || mode != 2 || equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT != 8 || element < 1 ||
        static_cast<std::size_t>(element) > kKeptElements)
        return nullptr;
    auto& kept = kept_geometry;
    const bool stiffness = !stress_pass();
    const auto at = static_cast<std::size_t>(element - 1);
    if (at >= kept.index.size()) {
        if (!stiffness) return nullptr;
        const auto wanted = static_cast<std::size_t>(std::max(modeldb::MODEL_TABLES.ELEM_MAX, element));
        kept.index.resize(std::min(wanted, kKeptElements));
    }
    KeptIndex& x = kept.index[at];
    if (x.moving) return nullptr;
    const double* const xyz = ELEM_NODE_DATA.coords.data();
    if (x.slot > 0) {
        KeptElement& e = kept.elements[static_cast<std::size_t>(x.slot - 1)];
        if (same_bits(xyz, e.xyz.data(), 24)) return &e;
        x.moving = true;
        return nullptr;
    }
    // The coordinates are noted at the element's first point only: its
    // record opens in a later pass than the one that noted them.
    if (!stiffness || ELEM_GAUSS_WORK.point != 1) return nullptr;
    const std::uint64_t d = digest(xyz);
    if (x.digest == 0) {
        x.digest = d;
        return nullptr;
    }
    if (x.digest != d) {
        x.moving = true;
        return nullptr;
    }
    if (kept.elements.size() == kept.elements.capacity())
        common::reserve_supplied_side_by_side(kept.elements, std::max(kept.index.size(), kept.elements.size() + 1),
                                              common::worker_threads());
    KeptElement& e = kept.elements.emplace_back();
    std::copy_n(xyz, 24, e.xyz.begin());
    x.slot = static_cast<std::int32_t>(kept.elements.size());
    return &e;
}

} // namespace

void JACOBIAN_3D(double& det, double r, double s, double t, std::int32_t configuration) {
    const bool point_data = driver::HIST_BUFFER.point_data != 0;
    const std::int32_t mode = (modeldb::ANALYSIS_CONTROL.temperature_load != 0 || point_data) ? 0 : 2;
    auto& st = ELEM_SHAPE_TABLES;
    const std::array<double, 3> rst = {r, s, t};
    KeptElement* const kept = kept_element(configuration, mode);
    if (kept != nullptr) {
        // The element's points come in the same order pass after pass: the
        // search starts at the point of the loop's count.
        const auto first = static_cast<std::size_t>(std::max(ELEM_GAUSS_WORK.point - 1, 0));
        for (std::size_t i = 0; i < kept->count; ++i) {
            const KeptPoint& k = kept->points[(first + i) % kept->count];
            if (!same_bits(k.rst.data(), rst.data(), 3)) continue;
            det = st.det = k.det;
            std::copy(k.g.begin(), k.g.end(), ELEM_JACOBIAN_WORK.dNdx.begin());
            ++kept_geometry.counts.taken;
            return;
        }
    }
    // The point's derivatives are taken where they are kept: only the
    // Cartesian ones go on to the element routine.
    const ShapeValues& values = shape_hex_values(r, s, t, det, mode, configuration);
    if (std::abs(det) < 1e-25) jacobian_failure();
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    solid_cartesian_derivatives(st.J, det, values.d, nodes, st.Jinv, ELEM_JACOBIAN_WORK.dNdx.data());
    if (kept != nullptr && kept->count < kept->points.size()) {
        KeptPoint& k = kept->points[kept->count++];
        k.rst = rst;
        k.det = det;
        std::copy_n(ELEM_JACOBIAN_WORK.dNdx.begin(), 24, k.g.begin());
        ++kept_geometry.counts.kept;
    }
    if (point_data) {
        auto& hb = driver::HIST_BUFFER;
        hb.user_point[0] = r, hb.user_point[1] = s, hb.user_point[2] = t;
        for (int k = 0; k < 3; ++k) {
            double sum = 0;
            for (std::int32_t n = 0; n < nodes; ++n)
                sum += st.N[static_cast<std::size_t>(n)] * ELEM_NODE_DATA.coords[static_cast<std::size_t>(3 * n + k)];
            hb.user_xyz[static_cast<std::size_t>(k)] = sum;
        }
    }
}

KeptPointCounts kept_point_counts() { return kept_geometry.counts; }

namespace {

// Position (from 0) of entry (r, c), r <= c, of the packed upper triangle of
// order d: row r's diagonal sits at row0(r) + r.
std::size_t row0(std::int32_t r, std::int32_t d) { return static_cast<std::size_t>((r - 1) * (2 * d - r) / 2 - 1); }

// Whether every value is finite: an exponent field of all ones (an infinity
// or a NaN) carries into the sign bit when one is added to its lowest bit.
// Without branches, in integer operations that vectorise: the checks almost
// never find anything.
bool finite(const double* v, std::size_t n) {
    constexpr std::uint64_t exponent = 0x7ff0000000000000, lowest_exponent_bit = std::uint64_t{1} << 52,
                            sign = std::uint64_t{1} << 63;
    std::uint64_t carries = 0;
    for (std::size_t i = 0; i < n; ++i) carries |= (std::bit_cast<std::uint64_t>(v[i]) & exponent) + lowest_exponent_bit;
    return (carries & sign) == 0;
}

// The material part B^T (D dV) B of a point of an element with the linear
// strain-displacement matrix: the 6 x 3 block of node n holds its three
// derivatives in the rows of the normal strain and two shears of each
// direction (rows xx, yy, zz, xy, yz, xz; column x {bx, 0, 0, by, 0, bz},
// y {0, by, 0, bx, bz, 0}, z {0, 0, bz, 0, by, bx}).
//
// The products with the blocks' exact zeros are left out: each sum starts
// from +0 and adds in the order of the full product, and a sum from +0 is
// never -0, so adding the +-0 of such a product leaves it as it is. That
// holds while the values multiplied by those zeros are finite; otherwise
// (D dV, a derivative or a column of D dV B not finite) every product is
// taken, so that the NaNs of the full product reach the matrix.
void linear_material_part(std::span<double> K, std::int32_t d, const std::array<double, 36>& Dv, const double* g) {
    const std::int32_t nodes = d / 3;
    const auto Dat = [&](int r, int m) { return Dv[static_cast<std::size_t>(6 * m + r)]; };  // from 0
    // (D dV) B by rows: DB[r][c] is row r of the column of DOF c (from 0,
    // 3 J + b for direction b of node J), so that a row of K takes its
    // columns from contiguous values. The derivatives of the direction of a
    // column (x, y, z) stand in rows {0, 3, 5}, {1, 3, 4} and {2, 4, 5}.
    std::array<std::array<double, 3 * kMaxElemNodes>, 6> DB;
    bool exact_zeros = finite(Dv.data(), Dv.size()) && finite(g, static_cast<std::size_t>(d));
    if (exact_zeros) {
        for (int r = 0; r < 6; ++r) {
            const double d0 = Dat(r, 0), d1 = Dat(r, 1), d2 = Dat(r, 2), d3 = Dat(r, 3), d4 = Dat(r, 4), d5 = Dat(r, 5);
            double* const row = DB[static_cast<std::size_t>(r)].data();
            for (std::int32_t J = 0; J < nodes; ++J) {
                const double x = g[3 * J], y = g[3 * J + 1], z = g[3 * J + 2];
                double sx = 0, sy = 0, sz = 0;
                sx += d0 * x;
                sx += d3 * y;
                sx += d5 * z;
                sy += d1 * y;
                sy += d3 * x;
                sy += d4 * z;
                sz += d2 * z;
                sz += d4 * y;
                sz += d5 * x;
                row[3 * J] = sx;
                row[3 * J + 1] = sy;
                row[3 * J + 2] = sz;
            }
            exact_zeros = exact_zeros && finite(row, static_cast<std::size_t>(d));
        }
    }
    if (exact_zeros) {
        // Row a of B_I^T (D dV) B: the derivatives of node I times the rows
        // of each column of (D dV) B that they stand in, over the columns of
        // the upper triangle (from the row's own DOF on).
        const double* const DB0 = DB[0].data();
        const double* const DB1 = DB[1].data();
        const double* const DB2 = DB[2].data();
        const double* const DB3 = DB[3].data();
        const double* const DB4 = DB[4].data();
        const double* const DB5 = DB[5].data();
        // Row `row` (from 0) of the packed triangle from column `row` on:
        // the three products of each column summed from +0 in the order given.
        const auto add_row = [&](std::int32_t row, double p, const double* P, double q, const double* Q, double r,
                                 const double* R) {
            double* const Krow = K.data() + (row0(row + 1, d) + 1);  // entry (row, c) at Krow[c]
            for (std::int32_t c = row; c < d; ++c) {
                double s = 0;
                s += p * P[c];
                s += q * Q[c];
                s += r * R[c];
                Krow[c] += s;
            }
        };
        for (std::int32_t I = 0; I < nodes; ++I) {
            const double x = g[3 * I], y = g[3 * I + 1], z = g[3 * I + 2];
            const std::int32_t a = 3 * I;  // the x DOF of node I, from 0
            add_row(a, x, DB0, y, DB3, z, DB5);
            add_row(a + 1, y, DB1, x, DB3, z, DB4);
            add_row(a + 2, z, DB2, y, DB4, x, DB5);
        }
        return;
    }
    const auto block = [&](std::int32_t n, std::array<double, 18>& b) {
        const double bx = g[3 * n], by = g[3 * n + 1], bz = g[3 * n + 2];
        b = {bx, 0, 0, by, 0, bz,   // column x (rows xx..xz)
             0, by, 0, bx, bz, 0,   // column y
             0, 0, bz, 0, by, bx};  // column z
    };
    std::array<double, 18> BI{}, BJ{};
    for (std::int32_t J = 0; J < nodes; ++J) {
        block(J, BJ);
        std::array<double, 18> DBJ{};
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 6; ++r) {
                double sum = 0;
                for (int m = 0; m < 6; ++m) sum += Dat(r, m) * BJ[static_cast<std::size_t>(6 * c + m)];
                DBJ[static_cast<std::size_t>(6 * c + r)] = sum;
            }
        for (std::int32_t I = 0; I <= J; ++I) {
            block(I, BI);
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) {
                    const std::int32_t row = 3 * I + a + 1, col = 3 * J + b + 1;
                    if (I == J && col < row) continue;
                    double sum = 0;
                    for (int r = 0; r < 6; ++r) sum += BI[static_cast<std::size_t>(6 * a + r)] * DBJ[static_cast<std::size_t>(6 * b + r)];
                    K[row0(row, d) + static_cast<std::size_t>(col)] += sum;
                }
        }
    }
}

// What one point adds to the packed stiffness K of order d: the material part
// (not for a hybrid element, whose own formation gives it) with the point's
// tangent D and volume dV, from the Cartesian derivatives g (3 per node) or,
// in the total Lagrangian form (geometric 2), from the full
// strain-displacement matrix B (6 x d by columns); and with a geometric word
// of 1 or more the initial-stress part of the point's stress times
// `factor` dV.
void add_point_stiffness(std::span<double> K, std::int32_t d, std::int32_t hybrid, std::int32_t geometric, double dV,
                         const double* D, const double* g, const double* B, double factor, const double* stress) {
    const std::int32_t nodes = d / 3;
    if (hybrid != 1) {
        std::array<double, 36> Dv;  // every entry set below
        for (std::size_t i = 0; i < 36; ++i) Dv[i] = D[i] * dV;
        if (geometric == 2) {
            std::array<double, 6> DB{};
            for (std::int32_t c2 = 1; c2 <= d; ++c2) {
                // DB = (D dV) B(:, c2)
                for (int r = 0; r < 6; ++r) {
                    double sum = 0;
                    for (int m = 0; m < 6; ++m) sum += Dv[static_cast<std::size_t>(6 * m + r)] * B[6 * (c2 - 1) + m];
                    DB[static_cast<std::size_t>(r)] = sum;
                }
                for (std::int32_t c1 = 1; c1 <= c2; ++c1) {
                    double sum = 0;
                    for (int r = 0; r < 6; ++r) sum += B[6 * (c1 - 1) + r] * DB[static_cast<std::size_t>(r)];
                    K[row0(c1, d) + static_cast<std::size_t>(c2)] += sum;
                }
            }
        } else {
            linear_material_part(K, d, Dv, g);
        }
    }
    if (geometric < 1) return;
    const double f = factor * dV;
    const double* s = stress;
    const double S[3][3] = {{f * s[0], f * s[3], f * s[5]}, {f * s[3], f * s[1], f * s[4]}, {f * s[5], f * s[4], f * s[2]}};
    // Node pair (I, J), J >= I: v = sum over p, q of (g(I, p) S(p, q)) g(J, q),
    // added to the three diagonal entries of the pair's block. The products
    // g(I, p) S(p, q) are formed once per node I.
    for (std::int32_t I = 0; I < nodes; ++I) {
        double gS[3][3];
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q) gS[p][q] = g[3 * I + p] * S[p][q];
        double* const rows[3] = {K.data() + row0(3 * I + 1, d), K.data() + row0(3 * I + 2, d), K.data() + row0(3 * I + 3, d)};
        for (std::int32_t J = I; J < nodes; ++J) {
            const double* const gJ = g + 3 * J;
            double v = 0;
            for (int p = 0; p < 3; ++p)
                for (int q = 0; q < 3; ++q) v += gS[p][q] * gJ[q];
            for (int k = 1; k <= 3; ++k) rows[k - 1][3 * J + k] += v;
        }
    }
}

// Where SOL_STIFFNESS records the points of the current element (nullptr:
// it adds them to ELEM_STIFF_WORK.K at once), and the element's words.
equations::QueuedStiffness* recording = nullptr;

// The recorded values of one point: dV, D (36; not for a hybrid element,
// whose points add no material part), the derivatives (3 per node), the
// full B (6 x d) in the total Lagrangian form, and with a geometric word of
// 1 or more the initial-stress factor and the stress (6).
std::size_t point_record_size(std::int32_t d, std::int32_t hybrid, std::int32_t geometric) {
    const auto n = static_cast<std::size_t>(d);
    return 1 + (hybrid != 1 ? 36 : 0) + n + (geometric == 2 ? 6 * n : 0) + (geometric >= 1 ? 7 : 0);
}

double initial_stress_factor() {
    auto& reset = driver::STEP_RESET;
    if (modeldb::ANALYSIS_CONTROL.surface_contact_formulation == 3) reset.geometric_factor = 0;
    return reset.geometric_factor;
}

// SOL_STIFFNESS of a point with the Cartesian derivatives g and the stress
// given. The point of a hybrid element without initial-stress terms adds
// nothing.
void point_stiffness(double dV, std::int32_t hybrid, std::int32_t geometric, const double* g, const double* stress) {
    if (hybrid == 1 && geometric < 1) return;
    const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    const auto& k = SHARED_KERNEL_WORK;
    const double factor = geometric >= 1 ? initial_stress_factor() : 0.0;
    if (recording == nullptr) {
        add_point_stiffness(ELEM_STIFF_WORK.K, d, hybrid, geometric, dV, k.tangent.data(), g, k.B_tl.data(), factor,
                            stress);
        return;
    }
    auto& e = *recording;
    e.words[0] = hybrid;
    e.words[1] = geometric;
    auto& t = e.terms;
    const std::size_t at = t.size();
    // The entry's room (kept from element to element) was last read by the
    // worker that formed a matrix from it, so each of its lines must be
    // asked back before this thread writes it, and writes that wait for them
    // hold up the point work after them. The lines of the next point's
    // record are asked for now (at the first point those of its own as
    // well), while this point's work goes on.
    const std::size_t size = point_record_size(d, hybrid, geometric);
    const auto* const room = reinterpret_cast<const char*>(t.data());
    const std::size_t from = at == 0 ? 0 : at + size;
    const std::size_t to = std::min(at + 2 * size, t.capacity());
    if (from < to) equations::prefetch_for_writing(room + from * sizeof(double), (to - from) * sizeof(double));
    t.resize(at + size);
    double* p = t.data() + at;
    *p++ = dV;
    if (hybrid != 1) p = std::copy(k.tangent.begin(), k.tangent.end(), p);
    p = std::copy(g, g + d, p);
    if (geometric == 2) p = std::copy(k.B_tl.begin(), k.B_tl.begin() + 6 * d, p);
    if (geometric >= 1) {
        *p++ = factor;
        std::copy(stress, stress + 6, p);
    }
}

} // namespace

void SOL_STIFFNESS(double dV, std::int32_t hybrid, std::int32_t geometric) {
    point_stiffness(dV, hybrid, geometric, ELEM_JACOBIAN_WORK.dNdx.data(), SHARED_KERNEL_WORK.stress.data());
}

void GEOM_STIFF_3D(double dV) {
    const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    const double factor = initial_stress_factor();
    add_point_stiffness(ELEM_STIFF_WORK.K, d, 1, 1, dV, nullptr, ELEM_JACOBIAN_WORK.dNdx.data(), nullptr, factor,
                        SHARED_KERNEL_WORK.stress.data());
}

void HEX8_INITIAL_STRESS_TERMS(std::span<double> K, std::int32_t d, double dV, std::span<const double> g, double factor,
                               std::span<const double, 6> stress) {
    add_point_stiffness(K, d, 1, 1, dV, nullptr, g.data(), nullptr, factor, stress.data());
}

SolStiffnessRecord::SolStiffnessRecord(equations::QueuedStiffness* entry) {
    recording = entry;
    if (entry != nullptr) entry->form = SOL_STIFFNESS_FORM;
}

SolStiffnessRecord::~SolStiffnessRecord() {
    // Points that recorded nothing (the hybrid brick with small displacements
    // forms its whole matrix itself) leave nothing to add behind the loop.
    if (recording != nullptr && recording->terms.empty()) recording->form = nullptr;
    recording = nullptr;
}

void SOL_STIFFNESS_FORM(equations::QueuedStiffness& e) {
    const std::int32_t d = e.dofs, hybrid = e.words[0], geometric = e.words[1];
    const std::size_t size = point_record_size(d, hybrid, geometric);
    const auto n = static_cast<std::size_t>(d);
    for (std::size_t at = 0; at + size <= e.terms.size(); at += size) {
        const double* p = e.terms.data() + at;
        const double dV = p[0];
        const double* D = hybrid != 1 ? p + 1 : nullptr;
        const double* g = p + 1 + (hybrid != 1 ? 36 : 0);
        const double* B = g + n;
        const double* tail = B + (geometric == 2 ? 6 * n : 0);
        add_point_stiffness(e.K, d, hybrid, geometric, dV, D, g, B, geometric >= 1 ? tail[0] : 0.0, tail + 1);
    }
}

void TRIPLE_PRODUCT(std::span<const double, 36> T, std::span<const double, 36> C, std::span<double, 36> out) {
    std::array<double, 36> CT{};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            double s = 0;
            for (int k = 0; k < 6; ++k) s += C[static_cast<std::size_t>(i + 6 * k)] * T[static_cast<std::size_t>(k + 6 * j)];
            CT[static_cast<std::size_t>(i + 6 * j)] = s;
        }
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            double s = 0;
            for (int k = 0; k < 6; ++k) s += T[static_cast<std::size_t>(k + 6 * i)] * CT[static_cast<std::size_t>(k + 6 * j)];
            out[static_cast<std::size_t>(i + 6 * j)] = s;
        }
}

void STRAIN_TRANSFORM_3D(std::span<double, 36> T, std::int32_t geometric, std::int32_t) {
    SOL_LOCAL_AXES(geometric, 1);
    const auto& Q = SHARED_KERNEL_WORK.Q;
    const auto a = [&](int i, int j) { return Q[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; };
    const auto set = [&](int r, int c, double v) { T[static_cast<std::size_t>((r - 1) + 6 * (c - 1))] = v; };
    for (int i = 1; i <= 3; ++i) {
        set(i, 1, a(i, 1) * a(i, 1));
        set(i, 2, a(i, 2) * a(i, 2));
        set(i, 3, a(i, 3) * a(i, 3));
        set(i, 4, a(i, 1) * a(i, 2));
        set(i, 5, a(i, 2) * a(i, 3));
        set(i, 6, a(i, 1) * a(i, 3));
    }
    static constexpr int pairs[3][2] = {{1, 2}, {2, 3}, {3, 1}};
    for (int r = 0; r < 3; ++r) {
        const int p = pairs[r][0], q = pairs[r][1];
        set(4 + r, 1, 2 * a(p, 1) * a(q, 1));
        set(4 + r, 2, 2 * a(p, 2) * a(q, 2));
        set(4 + r, 3, 2 * a(p, 3) * a(q, 3));
        set(4 + r, 4, a(q, 1) * a(p, 2) + a(p, 1) * a(q, 2));
        set(4 + r, 5, a(q, 2) * a(p, 3) + a(p, 2) * a(q, 3));
        set(4 + r, 6, a(q, 1) * a(p, 3) + a(p, 1) * a(q, 3));
    }
}

void DMAT_3D(std::int32_t geometric, std::int32_t flag) {
    const auto& m = SOLID_ELEM_WORK;
    auto& k = SHARED_KERNEL_WORK;
    auto& g = MAT_GROUP_PROPS;
    const std::int32_t code = ELEM_GAUSS_WORK.MATL_CODE;
    const bool user_axes = driver::HIST_BUFFER.user_axes == 1;
    if (!user_axes) {
        if (code == 4 || code == 5 || (code > 6 && code != 13)) return;
        k.D_material.fill(0.0);
        k.tangent.fill(0.0);
        if (code != 2) {
            const double E = m.EX, nu = m.NUXY;
            const double L = E / ((1 + nu) * (1 - 2 * nu));
            auto& D = k.tangent;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) D[static_cast<std::size_t>(i + 6 * j)] = i == j ? (1 - nu) * L : nu * L;
            for (int i = 3; i < 6; ++i) D[static_cast<std::size_t>(i + 6 * i)] = E / (2 * (1 + nu));
            // The expansion vector of an isotropic material needs no axes.
            g.alpha = {m.ALPX, m.ALPY, m.ALPZ, 0, 0, 0};
            g.dalpha = {m.dALPX, m.dALPY, m.dALPZ, 0, 0, 0};
            return;
        }
        const double nu_yx = (m.EY / m.EX) * m.NUXY, nu_zy = (m.EZ / m.EY) * m.NUYZ, nu_zx = (m.EZ / m.EX) * m.NUXZ;
        const double delta = (-nu_yx - m.NUYZ * nu_zx) * m.NUXY + (-nu_zx - nu_yx * nu_zy) * m.NUXZ + (1 - m.NUYZ * nu_zy);
        auto& C = k.D_material;
        const auto c = [&](int r, int col, double v) { C[static_cast<std::size_t>((r - 1) + 6 * (col - 1))] = v; };
        c(1, 1, m.EX * (1 - m.NUYZ * nu_zy) / delta);
        c(2, 2, m.EY * (1 - nu_zx * m.NUXZ) / delta);
        c(3, 3, m.EZ * (1 - nu_yx * m.NUXY) / delta);
        const double c12 = m.EY * (nu_zy * m.NUXZ + m.NUXY) / delta;
        const double c13 = m.EZ * (m.NUYZ * m.NUXY + m.NUXZ) / delta;
        const double c23 = m.EZ * (m.NUXZ * nu_yx + m.NUYZ) / delta;
        c(1, 2, c12), c(2, 1, c12), c(1, 3, c13), c(3, 1, c13), c(2, 3, c23), c(3, 2, c23);
        c(4, 4, m.GXY), c(5, 5, m.GYZ), c(6, 6, m.GXZ);
    }
    STRAIN_TRANSFORM_3D(k.T_strain, geometric, flag);
    const auto T = [&](int r, int col) { return k.T_strain[static_cast<std::size_t>((r - 1) + 6 * (col - 1))]; };
    if (modeldb::ANALYSIS_CONTROL.temperature_load != 0) {
        for (int col = 1; col <= 6; ++col) {
            double a = T(1, col) * m.ALPX + T(2, col) * m.ALPY + T(3, col) * m.ALPZ;
            double da = T(1, col) * m.dALPX + T(2, col) * m.dALPY + T(3, col) * m.dALPZ;
            if (col >= 4) a *= 2, da *= 2;
            g.alpha[static_cast<std::size_t>(col - 1)] = a;
            g.dalpha[static_cast<std::size_t>(col - 1)] = driver::STEP_RESET.material_temp_word > 0 ? da : 0.0;
        }
    }
    if (!user_axes) TRIPLE_PRODUCT(k.T_strain, k.D_material, k.tangent);
}

namespace {

// Whether the point loop of the current hybrid brick may take its points
// from the forms made ahead, and the rule they are formed for. Outside the
// stress pass, the elastic point of a hybrid brick (without temperatures,
// creep, point data, the mixed formulation or bulk viscosity) leaves nothing
// but its stiffness terms: the initial-stress terms of its derivatives, volume
// and the element's assumed stress.
bool hybrid_points_ahead(std::int32_t geometric, std::int32_t creep_word, const SolidGaussTables& gauss,
                         HybridHexRule& rule) {
    const auto& gw = ELEM_GAUSS_WORK;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    if (stress_pass() || gw.MATL_CODE != 1 || geometric > 1 || creep_word != 0 || gw.n1 != 2 || gw.n3 != 2) return false;
    if (driver::HIST_BUFFER.LARGE_STRAIN_WORD != 0 || gw.ls_stress_flag != 0 || driver::HIST_BUFFER.point_data != 0)
        return false;
    if (ac.temperature_load != 0 || ac.strain_output[0] != 0 || FORMULATION_FLAGS.up_switch == 1 ||
        equations::GROUP_START_WORDS.GRP_OPT_B != 0)
        return false;
    const std::int32_t reason = driver::STEP_RESET.reason;
    if (auto_stepping() && (reason == 6 || reason > 8)) return false;
    const auto& P = gauss.points[1];
    const auto& W = gauss.weights[1];
    std::size_t p = 0;
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 2; ++j)
            for (std::size_t k = 0; k < 2; ++k) rule.points[p++] = {P[i], P[j], P[k], W[i], W[j], W[k]};
    // Where the points' terms are recorded for the stiffness queue, the whole
    // matrix is formed ahead instead (not where the initial-stress factor is
    // set when the point adds its terms).
    rule.matrix = recording != nullptr && geometric == 1 && forms_stiffness() &&
                  modeldb::ANALYSIS_CONTROL.surface_contact_formulation != 3;
    rule.stress_factor = rule.matrix ? driver::STEP_RESET.geometric_factor : 0.0;
    return true;
}

// The stress pass of a hybrid brick integrated 2 x 2 x 2: its rule, whose
// stress points' assumed stresses may come formed ahead with the forms.
bool hybrid_stresses_ahead(const SolidGaussTables& gauss, HybridHexRule& rule) {
    const auto& gw = ELEM_GAUSS_WORK;
    if (!stress_pass() || gw.n1 != 2 || gw.n3 != 2) return false;
    const auto& P = gauss.points[1];
    std::size_t p = 0;
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 2; ++j)
            for (std::size_t k = 0; k < 2; ++k) rule.points[p++] = {P[i], P[j], P[k], 0.0, 0.0, 0.0};
    return true;
}

// The point loop of a hybrid brick from its points formed ahead: the
// stiffness terms of each point as the loop adds them, and the point state
// the loop leaves (the last point's number, determinant, derivatives and
// stress).
void take_hybrid_points(const HybridHexPoints& points, std::int32_t geometric) {
    auto& gw = ELEM_GAUSS_WORK;
    auto& g = MAT_GROUP_PROPS;
    auto& k = SHARED_KERNEL_WORK;
    // The whole matrix formed ahead, where there is one, goes to the queued
    // entry as it is (its storage swapped in); the points then record nothing.
    std::vector<double>* const whole = recording != nullptr && forms_stiffness() ? HYBRID_HEX_AHEAD_MATRIX() : nullptr;
    for (std::size_t p = 0; p < 8; ++p) {
        gw.point = static_cast<std::int32_t>(p + 1);
        gw.det = points.det[p];
        if (forms_stiffness() && whole == nullptr)
            point_stiffness(points.dV[p], 1, geometric, points.g[p].data(), points.stress[p].data());
    }
    if (whole != nullptr) {
        recording->words[0] = 1;
        recording->words[1] = geometric;
        recording->form = nullptr;  // nothing left to add
        std::swap(recording->K, *whole);
    }
    g.dT = 0;
    g.T0 = 0;
    k.point_no = gw.point;
    k.elem_label = equations::ELEM_LOOP.current;
    ELEM_SHAPE_TABLES.det = points.det[7];
    std::copy(points.g[7].begin(), points.g[7].end(), ELEM_JACOBIAN_WORK.dNdx.begin());
    k.stress = points.stress[7];
}

} // namespace

void SOL_ELEMENT(std::span<double> global, std::int32_t integration_option, std::int32_t geometric,
                 const SolidGaussTables& gauss, std::int32_t creep_word, std::int32_t output_axes) {
    (void)integration_option;
    auto& nd = ELEM_NODE_DATA;
    auto& gw = ELEM_GAUSS_WORK;
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    const std::int32_t csys = CUR_GROUP.csys;
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    const std::int32_t hybrid = gw.hybrid;
    // The element's handedness, on its undeformed shape.
    {
        double det = 0;
        SHAPE_HEX(0, 0, 0, det, 2, 0);
        SOLID_ORIENTATION_CHECK(det);
    }
    // 1. Triads.
    const auto corner_centroid = [&](bool current) {
        std::array<float, 3> c{};
        for (int n = 0; n < 8; ++n)
            for (int k = 0; k < 3; ++k) {
                const auto i = static_cast<std::size_t>(3 * n + k);
                c[static_cast<std::size_t>(k)] += 0.125f * static_cast<float>(nd.coords[i] + (current ? nd.du[i] : 0.0));
            }
        return c;
    };
    if (output_axes != 0 && geometric != 0)
        ELEM_CS_TRIAD(csys, corner_centroid(true), driver::HIST_BUFFER.group_triad);
    if (gw.MATL_CODE == 2 || (output_axes != 0 && geometric == 0)) {
        ELEM_CS_TRIAD(csys, corner_centroid(false), POINT_WORK_2D.element_axes);
        if (output_axes != 0 && geometric == 0) driver::HIST_BUFFER.group_triad = POINT_WORK_2D.element_axes;
    }
    // 2. Configurations.
    if (hybrid == 1)
        for (int i = 0; i < 24; ++i) nd.hybrid_coords0[static_cast<std::size_t>(i)] = nd.hybrid_coords[static_cast<std::size_t>(i)] = nd.coords[static_cast<std::size_t>(i)];
    if (gw.ls_stress_flag == 1) nd.coords_ls = nd.coords;
    if (gw.ls_stress_flag == 2)
        for (std::int32_t i = 0; i < d; ++i) nd.coords_ls[static_cast<std::size_t>(i)] = nd.coords[static_cast<std::size_t>(i)] + nd.du[static_cast<std::size_t>(i)];
    if (driver::HIST_BUFFER.point_data != 0) {
        nd.user_coords0 = nd.coords;
        for (std::int32_t i = 0; i < d; ++i) nd.user_coords[static_cast<std::size_t>(i)] = nd.coords[static_cast<std::size_t>(i)] + nd.du[static_cast<std::size_t>(i)];
    }
    // 3. Updated Lagrangian: the current configuration.
    if (geometric == 1) {
        for (std::int32_t i = 0; i < d; ++i) nd.coords[static_cast<std::size_t>(i)] += nd.du[static_cast<std::size_t>(i)];
        if (hybrid == 1)
            for (int i = 0; i < 24; ++i) nd.hybrid_coords[static_cast<std::size_t>(i)] = nd.coords[static_cast<std::size_t>(i)] - 0.5 * nd.hybrid[static_cast<std::size_t>(i)];
        if (lsw != 0)
            for (std::int32_t i = 0; i < d; ++i) {
                nd.coords_ls[static_cast<std::size_t>(i)] = nd.coords[static_cast<std::size_t>(i)] - 0.5 * nd.du2[static_cast<std::size_t>(i)];
                nd.du_mid[static_cast<std::size_t>(i)] = nd.du[static_cast<std::size_t>(i)] - 0.5 * nd.du2[static_cast<std::size_t>(i)];
            }
    }
    // 4. Face pressures.
    const bool first_stiffness = !stress_pass() && equations::ELEM_LOOP.ITER_COUNT == 0;
    if (face_loads_due()) {
        if (geometric == 2) {
            const auto saved = nd.coords;
            for (std::int32_t i = 0; i < d; ++i) nd.coords[static_cast<std::size_t>(i)] += nd.du[static_cast<std::size_t>(i)];
            GET_FACE_PRESSURE(global, nd.coords, 0, 3, 45, 0.0);
            nd.coords = saved;
        } else {
            GET_FACE_PRESSURE(global, nd.coords, 0, 3, 45, 0.0);
        }
    }
    // 5. The elastic matrix.
    DMAT_3D(geometric, 1);
    // 6. Hybrid elements.
    // Under large displacements the element's turn is restored first; its
    // matrices are formed on the current coordinates.
    std::array<double, 24> hybrid_u{};
    const HybridHexPoints* ahead_points = nullptr;
    materials::HybridHexStressPoints stress_points{};
    std::optional<materials::HybridHexStressesTaken> ahead_stresses;  // through the stress pass's point loop
    if (hybrid == 1) {
        std::array<double, 24> xyz{};
        for (int i = 0; i < 24; ++i) {
            xyz[static_cast<std::size_t>(i)] = nd.coords[static_cast<std::size_t>(i)];
            hybrid_u[static_cast<std::size_t>(i)] = nd.du[static_cast<std::size_t>(i)];
        }
        if (geometric != 0) materials::HEX8_FRAME_IO(1, hybrid_u);
        const std::int32_t forces_only = equations::ELEM_LOOP.STIFF_KEEP;
        const std::int32_t pass_kind = driver::STEP_STATE.STRESS_PASS_KIND;
        const auto& turn = materials::HYPER_PLAS_WORK;
        const HybridHexFrame frame{turn.R0, turn.u0};
        HybridHexRule rule;
        const bool points_ahead = hybrid_points_ahead(geometric, creep_word, gauss, rule);
        HybridHexRule stress_rule;
        const bool stresses_ahead = hybrid_stresses_ahead(gauss, stress_rule);
        const materials::HybridHexForms* formed =
            HYBRID_HEX_AHEAD(equations::ELEM_LOOP.current, xyz, SHARED_KERNEL_WORK.tangent, hybrid_u, pass_kind <= 0,
                             forces_only <= 0, geometric != 0 ? &frame : nullptr, points_ahead ? &rule : nullptr,
                             stresses_ahead ? &stress_rule : nullptr);
        if (points_ahead) ahead_points = HYBRID_HEX_AHEAD_POINTS();
        if (const auto* stresses = stresses_ahead ? HYBRID_HEX_AHEAD_STRESSES() : nullptr; stresses != nullptr) {
            stress_points = hybrid_rule_stress_points(stress_rule);
            ahead_stresses.emplace(*formed, stress_points, *stresses);
        }
        materials::ASSUMED_STRESS_HEX(xyz, SHARED_KERNEL_WORK.tangent, ELEM_STIFF_WORK.K, forces_only, pass_kind, nd.fint,
                                      geometric, hybrid_u, formed);
        if (auto_stepping() && driver::STEP_RESET.reason == 6) return;
        if (stress_pass()) {
            std::array<double, 6> centre{};
            materials::SOLID_INTEGRATE(0, 0, 0, SHARED_KERNEL_WORK.tangent, centre, 1);
        }
    }
    // 7. Mixed formulation.
    if (FORMULATION_FLAGS.up_switch == 1) materials::ELEM_INIT_CONT(1);
    // 8. The integration points.
    const std::int32_t n1 = gw.n1, n3 = gw.n3;
    gw.point_count = n1 * n1 * n3;
    gw.point = 0;
    const auto& P1 = gauss.points[static_cast<std::size_t>(n1 - 1)];
    const auto& W1 = gauss.weights[static_cast<std::size_t>(n1 - 1)];
    const auto& P3 = gauss.points[static_cast<std::size_t>(n3 - 1)];
    const auto& W3 = gauss.weights[static_cast<std::size_t>(n3 - 1)];
    const bool thermal = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    auto& g = MAT_GROUP_PROPS;
    if (ahead_points != nullptr) {
        take_hybrid_points(*ahead_points, geometric);
    } else {
        for (std::int32_t i = 0; i < n1; ++i)
            for (std::int32_t j = 0; j < n1; ++j)
                for (std::int32_t k = 0; k < n3; ++k) {
                    const double r = P1[static_cast<std::size_t>(i)], s = P1[static_cast<std::size_t>(j)], t = P3[static_cast<std::size_t>(k)];
                    ++gw.point;
                    double det = 0;
                    if (lsw == 0 && gw.ls_stress_flag > 0) {
                        JACOBIAN_3D(det, r, s, t, 1);
                        gw.det_ls = det;
                    } else if (lsw != 0) {
                        JACOBIAN_3D(det, r, s, t, 1);
                        gw.det_ls = det;
                        ELEM_JACOBIAN_WORK.dNdx_ls = ELEM_JACOBIAN_WORK.dNdx;
                    }
                    JACOBIAN_3D(det, r, s, t, 0);
                    const double dV = W1[static_cast<std::size_t>(i)] * W1[static_cast<std::size_t>(j)] * W3[static_cast<std::size_t>(k)] * std::abs(det);
                    gw.det = det;
                    if (!(dV > 0)) {
                        driver::report_line(" INCONSISTENT JACOBIAN : GROUP,ELEMENT,LX,LY,LZ,DV");
                        driver::report(common::FortranFormat("(5I10,G15.4)"), CUR_GROUP.group, equations::ELEM_LOOP.current,
                                       i + 1, j + 1, k + 1, dV);
                    }
                    // c. Point temperatures.
                    g.dT = 0;
                    g.T0 = 0;
                    if (thermal) {
                        const std::span<const double> N(ELEM_SHAPE_TABLES.N.data(), static_cast<std::size_t>(nodes));
                        double T = 0, dT = 0;
                        ELEM_NODAL_AVG(T, N, 2, 0);
                        if (first_stiffness) {
                            ELEM_NODAL_AVG(dT, N, 2, 1);
                            T -= dT;
                            if (creep_word != 0 || lsw != 0) ELEM_NODAL_AVG(g.T2, N, 2, 2);
                        } else if (creep_word != 0 || lsw != 0) {
                            ELEM_NODAL_AVG(g.T3, N, 2, 3);
                        }
                        g.T = T;
                        g.dT = T;   // the thermal strain is alpha T (temperatures relative to the reference)
                        g.T0 = dT;  // the load of the temperature change of the step
                    }
                    // d. The hybrid element's own stress at the point.
                    std::array<double, 6> own{};
                    if (hybrid == 1) materials::SOLID_INTEGRATE(-r, -s, -t, SHARED_KERNEL_WORK.tangent, own, 0);
                    // e. The stress update.
                    SHARED_KERNEL_WORK.point_no = gw.point;
                    SHARED_KERNEL_WORK.elem_label = equations::ELEM_LOOP.current;
                    materials::MAT_DISPATCH(dV, geometric, 0, hybrid, own);
                    // f. A failed point ends the element.
                    const std::int32_t reason = driver::STEP_RESET.reason;
                    if (auto_stepping() && (reason == 6 || reason > 8)) return;
                    // g. The point's stiffness.
                    if (forms_stiffness()) SOL_STIFFNESS(dV, hybrid, geometric);
                }
    }
    // 9. After the loop: the turn of a hybrid element is kept by the pass that
    // opens a step.
    if (hybrid == 1 && geometric != 0 && !stress_pass() && equations::ELEM_LOOP.ITER_COUNT == 0)
        materials::HEX8_FRAME_IO(2, hybrid_u);
    if (FORMULATION_FLAGS.up_switch == 1) materials::ELEM_INIT_CONT(2);
}

} // namespace solver::elements
