/*
 * Carries the stresses, strains and material states of one solid element from its integration
 * points to its nodes and centre, prints them and hands them to the result record. The two entry
 * points at the end fill a Context with the sizes and node maps of the hexahedron or the
 * tetrahedron, and stress_out runs one fixed sequence of steps on it. The tables themselves live
 * in the shared records STRESS_OUT_3D and POINT_ARRAYS, so a step works on what the steps before
 * it left there. Corners therefore come before midside nodes, and averaged centre values come
 * after the corners. Depending on the recovery mode, nodal values are extrapolated from the points
 * or taken from the nearest one.
 */
#include "solver/elements/continuum/stress_output.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/principal_values.h"
#include "solver/driver/result_records.h"
#include "solver/driver/stress_file.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/nodal_recovery.h"
#include "solver/elements/continuum/point_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/large_strain.h"
#include "solver/shell/message_boxes.h"
#include "solver/equations/assembly/element_support.h"

namespace solver::elements {

namespace {

constexpr std::int32_t kLd = StressOut3D::ld;  // node table rows (21 = the centre)
constexpr std::int32_t kLp = kMaxPoints;       // point table rows

// Nearest node of each point (0: none) of the 2- and 3-point rules.
constexpr int kMap8[8] = {7, 3, 6, 2, 8, 4, 5, 1};
// The seven zeros are the six face-centre points and the element centre (point 14), near which a
// 20-node hexahedron has no node. Points run fastest in the third direction: points 1, 2 and 3 lie
// at node 7, midside node 19 and node 3.
constexpr int kMap27[27] = {7, 19, 3, 14, 0, 10, 6, 18, 2, 15, 0, 11, 0, 0, 0, 13, 0, 9, 8, 20, 4, 16, 0, 12, 5, 17, 1};
// The two corners of midside nodes 9..20.
constexpr int kMid[12][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7}, {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
// Tetrahedra: points 1..4 sit nearest corners 1..4 (the other points of the
// 16-point rule have no node), and the two corners of midside nodes 5..10.
constexpr int kMapTet[27] = {1, 2, 3, 4};
// Entry m - 5 belongs to node slot m, as entry m - 9 of kMid does for the hexahedron. Slot 8 is
// entry 3, the midside node between corners 4 and 1.
constexpr int kTetMid[6][2] = {{1, 2}, {2, 3}, {3, 1}, {4, 1}, {4, 2}, {4, 3}};

// The 2 x 2 x 2 extrapolation matrix (row node, column point, leading
// dimension 8).
std::array<double, 64> extrapolation_matrix() {
    const double s3 = std::sqrt(3.0);
    // Products of (1 + sqrt 3) / 2 = 1.366 and (1 - sqrt 3) / 2 = -0.366, one factor per
    // direction: D = 2.549, A = -0.683, B = 0.183, C = -0.049. A row sums to D + 3A + 3B + C = 1,
    // so a constant field comes through unchanged.
    const double D = (5 + 3 * s3) / 4, A = -(1 + s3) / 4, B = (s3 - 1) / 4, C = (5 - 3 * s3) / 4;
    // Row n has D at the point nearest to node n, A at the three points one edge away, B at the
    // three across a face and C at the opposite one. The D positions must agree with kMap8: row 1
    // has D in column 8, and kMap8 sends point 8 to node 1.
    const char rows[8][9] = {"CBBABAAD", "BAADCBBA", "ADBABACB", "BACBADBA",
                             "BCABABDA", "ABDABCAB", "DAABABBC", "ABBCDAAB"};
    std::array<double, 64> m{};
    for (int n = 0; n < 8; ++n)
        for (int p = 0; p < 8; ++p) {
            const char c = rows[n][p];
            m[static_cast<std::size_t>(p * 8 + n)] = c == 'D' ? D : c == 'A' ? A : c == 'B' ? B : C;
        }
    return m;
}

// Offset into a column-major table with row and column counted from 1, for example at(2, 3, 21) =
// 2 * 21 + 1 = 43. Nodal tables need ld = kLd and point tables ld = kLp; nothing here checks the
// range or the pairing.
std::size_t at(std::int32_t r, std::int32_t c, std::int32_t ld) { return static_cast<std::size_t>((c - 1) * ld + (r - 1)); }

// Number fields of the printout: exp(10.4) for hexahedra, exp(11.4) for
// tetrahedra (set per call).
std::int32_t field_width = 10;
// Appends a blank and v in the number field.
void put_e104(std::string& text, double v) {
    // The blank comes on top of the field width, so one value takes 11 columns for a hexahedron
    // and 12 for a tetrahedron. The column headings in print_header are spaced to match.
    text.push_back(' ');
    common::put_e(text, v, field_width, 4);
}

// What this call works with.
struct Context {
    // order is the number of points per direction for a hexahedron but the caller's point count
    // for a tetrahedron. kind 1 prints without writing a record, 2 writes the record without
    // printing, 4 stops once the point tables are filled, and other values print and record. axes
    // 0 is printed as (GC), anything else as the group's element system.
    std::int32_t order = 2, kind = 3, code = 1, geometric = 0, axes = 0;
    // Mode 0 extrapolates the points to the nodes. Mode 2 does the same and also carries material
    // states to the nodes. Mode 1 prints the point values themselves and gives the nodes the
    // values of their nearest points.
    std::int32_t mode = 0;
    std::int32_t points = 8;
    std::int32_t group_nodes = 8;    // node slots the element uses
    std::int32_t element_nodes = 8;  // nodes of the element as integrated
    // hybrid means that the strain step delivers nodal stresses directly, so they are not
    // extrapolated. up adds the pressure tables, and the pressure then replaces the equivalent
    // stress in the result record.
    bool hybrid = false, up = false, printing = false;
    std::int32_t concrete_word = 0;
    bool concrete = false;  // code 12 with a concrete-output word of 0 or 1
    const int* map = kMap8;
    // Switches for the total, thermal, creep, plastic and principal strain tables, in that order.
    // A table is recovered and printed when its switch equals 1.
    std::array<std::int32_t, 5> print{};
    // The centre's state counted from 1, as row_prefix expects it (2 prints "Plastic"). It stays 0
    // outside mode 2, which prints "Elastic".
    std::int32_t centre_index = 0;
    // Lets centre_values do its work once per element, although stress_out asks for it both before
    // the printout and before the result record.
    bool centre_done = false;
    bool tetra = false;              // the tetrahedron's variant of each step
    std::int32_t corners = 8;        // corner nodes
    std::int32_t first_midside = 9;  // first midside node slot
    const int (*mid)[2] = kMid;      // corners of the midside nodes from first_midside
    std::int32_t strain_points = 8;  // points listed in the mode-1 strain tables
};

StressOut3D& out() { return STRESS_OUT_3D; }

// The concrete-output word of the analysis options (0 damage factor, 1 yield
// factor): the element-code word (7/70).
std::int32_t concrete_output_word() { return modeldb::ANALYSIS_CONTROL.step_words[1]; }
PointArrays& pts() { return POINT_ARRAYS; }

// Word 0 selects the damage factor and any other word the yield factor. concrete_nodes must choose
// by the same rule, otherwise values of one kind would be extrapolated into the nodal table of the
// other.
std::span<double> concrete_points(const Context& c) { return c.concrete_word == 0 ? std::span<double>(pts().damage) : std::span<double>(pts().yield_factor); }
std::span<double> concrete_nodes(const Context& c) { return c.concrete_word == 0 ? std::span<double>(out().damage) : std::span<double>(out().yield_factor); }

// The matrix that takes the corner values from the points: the hexahedron's
// 8 x 8 extrapolation, the tetrahedron's 4 x 4 one from points 1 to 4 (a on
// the diagonal, b elsewhere), or, for a one-point tetrahedron, a column of
// ones that gives every corner the point's values.
struct Extrapolation {
    // Stored by columns with rows as leading dimension. Just the first rows * k entries count; the
    // 4 x 4 and 4 x 1 tetrahedron matrices leave the rest of the 64 at zero.
    std::vector<double> m = std::vector<double>(64, 0.0);
    std::int32_t rows = 8, k = 8;
};

// The 20 x 27 matrix of the 3-point rule (leading dimension 20): node n from
// the triquadratic through the 27 points, each node at the natural
// coordinates of its nearest point's position in the rule (-1, 0, 1).
std::vector<double> quadratic_extrapolation_matrix() {
    std::vector<double> m(20 * 27, 0.0);
    for (int q = 0; q < 27; ++q) {
        // Points without a node give no row. The other twenty points cover the twenty nodes once
        // each, so the whole matrix is filled.
        const int n = kMap27[q];
        if (n == 0) continue;
        // Splits the point index into its three positions and shifts them to -1, 0 or 1. q = 1
        // gives (-1, -1, 0), the midside position of node 19. The loop over p splits the column
        // index the same way, so the three one-dimensional weights multiply to the weight of point
        // p.
        const auto wr = GAUSS3_WEIGHTS(q / 9 - 1), ws = GAUSS3_WEIGHTS(q / 3 % 3 - 1), wt = GAUSS3_WEIGHTS(q % 3 - 1);
        for (int p = 0; p < 27; ++p)
            m[static_cast<std::size_t>(p * 20 + n - 1)] = wr[static_cast<std::size_t>(p / 9)] *
                                                          ws[static_cast<std::size_t>(p / 3 % 3)] *
                                                          wt[static_cast<std::size_t>(p % 3)];
    }
    return m;
}

// Elastic hexahedra integrated with 3 points per direction (mode 0) take all
// their nodes from the 27 points.
bool quadratic_recovery(const Context& c) { return !c.tetra && c.order == 3 && c.mode == 0; }

// Chooses the matrix and, with it, how many rows corner_values fills: 20 in the quadratic case, so
// the midside nodes are done at the same time, 8 for other hexahedra and 4 for tetrahedra.
Extrapolation corner_matrix(const Context& c) {
    Extrapolation e;
    if (quadratic_recovery(c)) {
        e.m = quadratic_extrapolation_matrix();
        e.rows = 20;
        e.k = 27;
        return e;
    }
    if (!c.tetra) {
        const auto m = extrapolation_matrix();
        e.m.assign(m.begin(), m.end());
        return e;
    }
    e.rows = 4;
    if (c.points == 1) {
        e.k = 1;
        for (int n = 0; n < 4; ++n) e.m[static_cast<std::size_t>(n)] = 1.0;
        return e;
    }
    e.k = 4;
    // In both pairs a + 3b = 1 (1.92705 - 3 * 0.30902 = 1), so equal point values give that same
    // value at the corners. With 16 points the first four alone enter, since k is 4.
    const double a = c.points == 16 ? 1.32832388358 : 1.92705096625;
    const double b = c.points == 16 ? -0.109441294527 : -0.30901698875;
    for (int n = 0; n < 4; ++n)
        for (int q = 0; q < 4; ++q) e.m[static_cast<std::size_t>(q * 4 + n)] = n == q ? a : b;
    return e;
}

// Fills the nodal tables from the point tables with one matrix for all quantities. The stresses go
// first because the scaling below corrects them in place; tables whose switch is off are left as
// they were.
void corner_values(Context& c) {
    const Extrapolation e = corner_matrix(c);
    const auto& m = e.m;
    const std::int32_t R = e.rows, K = e.k;
    auto& o = out();
    auto& p = pts();
    // For a hybrid element o.stress already holds the nodal stresses from the strain step, and
    // extrapolating here would overwrite them.
    if (!c.hybrid) EXTRAP_MATMUL(o.stress, m, p.stress, kLd, R, kLp, R, 6, K);
    // Extrapolated stresses of codes 3 and 6 are corrected corner by corner, using the state of
    // the point nearest to the corner. A one-point tetrahedron needs none of this, because its
    // corners already equal its point.
    if (c.mode == 2 && (c.code == 3 || c.code == 6) && !(c.tetra && c.points == 1)) {
        const std::array<double, 1> constant{SOLID_ELEM_WORK.dp_alpha};
        for (std::int32_t pt = 1; pt <= c.points; ++pt) {
            const int n = c.map[pt - 1];
            // Passes over points that sit at no corner, such as points 5 to 16 of the
            // tetrahedron's 16-point rule, whose map entry is 0.
            if (n < 1 || n > c.corners) continue;
            std::array<double, 6> s{};
            for (int k = 1; k <= 6; ++k) s[static_cast<std::size_t>(k - 1)] = o.stress[at(n, k, kLd)];
            // Three outcomes by point state. State 2 drops the extrapolation and copies the
            // point's stress to the corner. Below 2 the corner is multiplied by the factor
            // GP_SCALAR_STORE returns, so 250 with a factor of 0.8 becomes 200, and a factor of 0
            // falls back on the point's stress. Above 2 the factor stays 1 and the extrapolated
            // value stands.
            double f = 1;
            const std::int32_t state = p.state[static_cast<std::size_t>(pt - 1)];
            if (state < 2) materials::GP_SCALAR_STORE(f, 0, s, constant, pt, 1, c.code, 6, 2);
            for (int k = 1; k <= 6; ++k)
                o.stress[at(n, k, kLd)] = (state == 2 || f == 0) ? p.stress[at(pt, k, kLp)] : o.stress[at(n, k, kLd)] * f;
        }
    }
    if (c.up) EXTRAP_MATMUL(o.pressure, m, p.pressure, kLd, R, kLp, R, 1, K);
    if (c.concrete) EXTRAP_MATMUL(concrete_nodes(c), m, concrete_points(c), kLd, R, kLp, R, 1, K);
    if (c.print[0] == 1) {
        EXTRAP_MATMUL(o.total, m, p.total, kLd, R, kLp, R, 6, K);
        if (c.code == 5) EXTRAP_MATMUL(o.eff_total, m, p.eff_total, kLd, R, kLp, R, 1, K);
    }
    if (c.print[1] == 1) EXTRAP_MATMUL(o.thermal, m, p.thermal, kLd, R, kLp, R, 6, K);
    if (c.print[2] == 1) {
        EXTRAP_MATMUL(o.creep, m, p.creep, kLd, R, kLp, R, 6, K);
        EXTRAP_MATMUL(o.eff_creep, m, p.eff_creep, kLd, R, kLp, R, 1, K);
    }
    if (c.print[3] == 1) {
        EXTRAP_MATMUL(o.plastic, m, p.plastic, kLd, R, kLp, R, 6, K);
        EXTRAP_MATMUL(o.eff_plastic, m, p.eff_plastic, kLd, R, kLp, R, 1, K);
    }
    // Principal strains are taken over from the nearest points, not extrapolated. The midside rows
    // therefore still need averaging afterwards, even when the 20-row matrix has filled the other
    // tables.
    if (c.print[4] == 1) {
        if (c.tetra) STRESS_REORDER(o.principal, p.principal, kLd, kLp, c.points, 6, 4);
        else STRESS_REORDER(o.principal, p.principal, kLd, kLp, c.order, 6, 3);
    }
}

// Material codes whose hexahedra get nodal states. Tetrahedra get them for any code, so callers
// test c.tetra beside this.
bool state_code(std::int32_t code) { return code == 3 || code == 6 || code == 12 || code == 13; }

// Gives a midside node the mean of its two corners, so corner_values and, in mode 2, nodal_states
// must have run.
void midside_values(Context& c) {
    auto& o = out();
    for (std::int32_t m = c.first_midside; m <= c.group_nodes; ++m) {
        // Label 0 marks a midside node the element does not have. Its table row keeps whatever it
        // held, and the printing loops skip it by the same test.
        if (o.labels[static_cast<std::size_t>(m - 1)] == 0) continue;
        // The slot number turns into an entry of the corner list: hexahedron slot 17 is entry 8,
        // corners 1 and 5.
        const int a = c.mid[m - c.first_midside][0], b = c.mid[m - c.first_midside][1];
        if (quadratic_recovery(c)) {
            // The midside nodes have their values already; only the
            // principal strains (taken from the nearest corner points) are
            // averaged.
            if (c.print[4] == 1) MIDSIDE_AVERAGE(o.principal, kLd, 6, m, a, b);
            continue;
        }
        MIDSIDE_AVERAGE(o.stress, kLd, 6, m, a, b);
        if (c.up) MIDSIDE_AVERAGE(o.pressure, kLd, 1, m, a, b);
        if (c.concrete) MIDSIDE_AVERAGE(concrete_nodes(c), kLd, 1, m, a, b);
        // A hexahedron with 3 points per direction is left out because its midside nodes have
        // points of their own, from which nodal_states set their states. An average can be
        // fractional: corners at 0 and 1 give 0.5, which the printout truncates to "Elastic".
        if (c.mode == 2 && (c.order == 2 || c.tetra))
            o.states[static_cast<std::size_t>(m - 1)] = 0.5f * (o.states[static_cast<std::size_t>(a - 1)] + o.states[static_cast<std::size_t>(b - 1)]);
        if (c.print[0] == 1) {
            MIDSIDE_AVERAGE(o.total, kLd, 6, m, a, b);
            if (c.code == 5) MIDSIDE_AVERAGE(o.eff_total, kLd, 1, m, a, b);
        }
        if (c.print[1] == 1) MIDSIDE_AVERAGE(o.thermal, kLd, 6, m, a, b);
        if (c.print[2] == 1) {
            MIDSIDE_AVERAGE(o.creep, kLd, 6, m, a, b);
            MIDSIDE_AVERAGE(o.eff_creep, kLd, 1, m, a, b);
        }
        if (c.print[3] == 1) {
            MIDSIDE_AVERAGE(o.plastic, kLd, 6, m, a, b);
            MIDSIDE_AVERAGE(o.eff_plastic, kLd, 1, m, a, b);
        }
        if (c.print[4] == 1) MIDSIDE_AVERAGE(o.principal, kLd, 6, m, a, b);
    }
}

// Centre values and, for an 8-node element, the corners' shear components
// from the centre.
void centre_values(Context& c) {
    if (c.centre_done) return;
    c.centre_done = true;
    auto& o = out();
    auto& p = pts();
    // With 3 points per direction a point lies exactly at the centre, so its values are copied
    // instead of averaging corners. All tables are copied whatever the print switches say, and the
    // return skips the spreading of shears at the end.
    if ((c.mode == 1 || c.mode == 0) && c.order == 3 && !c.tetra) {
        // Index 13 splits into 13 / 9 = 1, 13 / 3 % 3 = 1 and 13 % 3 = 1, the middle position in
        // all three directions.
        const std::int32_t pt = 14;  // the centre point
        for (int k = 1; k <= 6; ++k) {
            o.centre_stress[static_cast<std::size_t>(k - 1)] = p.stress[at(pt, k, kLp)];
            o.centre_total[static_cast<std::size_t>(k - 1)] = p.total[at(pt, k, kLp)];
            o.centre_thermal[static_cast<std::size_t>(k - 1)] = p.thermal[at(pt, k, kLp)];
            o.centre_creep[static_cast<std::size_t>(k - 1)] = p.creep[at(pt, k, kLp)];
            o.centre_plastic[static_cast<std::size_t>(k - 1)] = p.plastic[at(pt, k, kLp)];
        }
        for (int k = 1; k <= 3; ++k) o.centre_principal[static_cast<std::size_t>(k - 1)] = p.principal[at(pt, k, kLp)];
        for (int k = 0; k < 6; ++k) o.centre_stress4[static_cast<std::size_t>(k)] = static_cast<float>(o.centre_stress[static_cast<std::size_t>(k)]);
        o.centre_pressure = p.pressure[static_cast<std::size_t>(pt - 1)];
        if (c.concrete) {
            const double v = concrete_points(c)[static_cast<std::size_t>(pt - 1)];
            (c.concrete_word == 0 ? o.centre_damage : o.centre_yield) = v;
        }
        o.centre_eff_total = p.eff_total[static_cast<std::size_t>(pt - 1)];
        o.centre_eff_creep = p.eff_creep[static_cast<std::size_t>(pt - 1)];
        o.centre_eff_plastic = p.eff_plastic[static_cast<std::size_t>(pt - 1)];
        return;
    }
    // Scratch outputs of CENTER_AVERAGE. f takes the single-precision means, which are kept for
    // the stresses alone, and v takes results that go on to a scalar or to fewer components.
    std::array<float, 6> f{};
    std::array<double, 6> v{};
    // The mean of the corners: kind 3 (one eighth) of eight, kind 4 (one
    // quarter) of four.
    const std::int32_t np = c.corners, kind = c.tetra ? 4 : 3;
    CENTER_AVERAGE(o.stress, o.centre_stress, o.centre_stress4, kLd, 6, np, kind, 0);
    if (c.up) {
        CENTER_AVERAGE(o.pressure, v, f, kLd, 1, np, kind, 1);
        o.centre_pressure = v[0];
    }
    if (c.concrete) {
        CENTER_AVERAGE(concrete_nodes(c), v, f, kLd, 1, np, kind, 1);
        (c.concrete_word == 0 ? o.centre_damage : o.centre_yield) = v[0];
    }
    if (c.print[0] == 1) {
        CENTER_AVERAGE(o.total, o.centre_total, f, kLd, 6, np, kind, 1);
        if (c.code == 5) {
            CENTER_AVERAGE(o.eff_total, v, f, kLd, 1, np, kind, 1);
            o.centre_eff_total = v[0];
        }
    }
    if (c.print[1] == 1) CENTER_AVERAGE(o.thermal, o.centre_thermal, f, kLd, 6, np, kind, 1);
    if (c.print[2] == 1) {
        CENTER_AVERAGE(o.creep, o.centre_creep, f, kLd, 6, np, kind, 1);
        CENTER_AVERAGE(o.eff_creep, v, f, kLd, 1, np, kind, 1);
        o.centre_eff_creep = v[0];
    }
    if (c.print[3] == 1) {
        CENTER_AVERAGE(o.plastic, o.centre_plastic, f, kLd, 6, np, kind, 1);
        CENTER_AVERAGE(o.eff_plastic, v, f, kLd, 1, np, kind, 1);
        o.centre_eff_plastic = v[0];
    }
    if (c.print[4] == 1) {
        // Averages six columns although three are kept, since centre_principal takes the three
        // principal values in its first slots. Its fourth slot is left for the energy density that
        // stress_out adds.
        CENTER_AVERAGE(o.principal, v, f, kLd, 6, np, kind, 1);
        for (int k = 0; k < 3; ++k) o.centre_principal[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(k)];
    }
    // Elements without midside nodes take the corners' shears from the centre.
    const bool spread = c.tetra ? c.group_nodes == 4 : c.element_nodes == 8;
    // Columns 4 to 6 of the corner rows are overwritten with the centre's shears. This has to
    // follow the averaging, which reads those corners, and it comes before the printout in modes 0
    // and 2, so printed and recorded corner shears are the centre's. Hybrid stresses keep their
    // own nodal shears.
    if (spread) {
        if (!c.hybrid) FILL_ROWS(o.stress, o.centre_stress, kLd, 4, 6, np);
        if (c.print[0] == 1) FILL_ROWS(o.total, o.centre_total, kLd, 4, 6, np);
        if (c.print[1] == 1) FILL_ROWS(o.thermal, o.centre_thermal, kLd, 4, 6, np);
        if (c.print[2] == 1) FILL_ROWS(o.creep, o.centre_creep, kLd, 4, 6, np);
        if (c.print[3] == 1) FILL_ROWS(o.plastic, o.centre_plastic, kLd, 4, 6, np);
    }
}

// ---- The printed report -------------------------------------------------

void line(const std::string& text) { driver::report_line(text); }

// The row being built: rows are made in this one buffer (the stress pass
// runs on one thread), which keeps its room from element to element.
std::string& row_buffer() {
    static std::string text;
    return text;
}
// Writes the row as a report line and empties the buffer.
void end_row(std::string& text) {
    text.push_back('\n');
    driver::REPORT_UNIT().write(text);
    text.clear();
}
// Appends n blanks.
void blanks(std::string& text, std::size_t n) { text.append(n, ' '); }
// Appends the start of a node or point row: the label in I7 between blanks.
void node_label(std::string& text, std::int32_t label) {
    blanks(text, 8);
    common::put_i(text, label, 7);
    blanks(text, 2);
}
// Appends the start of a centre row: "Center" between blanks.
void centre_label(std::string& text) {
    blanks(text, 9);
    text += "Center  ";
}

// One stress row: the six stresses, the seventh value and the three
// principal stresses.
void stress_values(std::string& text, const Context& c, const std::array<double, 6>& s, double seventh, bool dp_layout) {
    // Besides appending text, the row is left in the shared output record: the six stresses, a
    // single-precision copy with the principal stresses in slots 7 to 9, and the seventh value.
    auto& o = out();
    o.row = s;
    // The last two shears change places: s runs XX, YY, ZZ, XY, YZ, XZ as printed, while the array
    // given to PRINCIPAL_3D has XZ before YZ. The principal stresses are computed from these
    // single-precision values.
    o.row4 = {static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]),
              static_cast<float>(s[3]), static_cast<float>(s[5]), static_cast<float>(s[4]), 0, 0, 0};
    std::array<float, 3> principal{};
    driver::PRINCIPAL_3D(std::span<const float, 6>(o.row4.data(), 6), principal);
    o.row4[6] = principal[0], o.row4[7] = principal[1], o.row4[8] = principal[2];
    o.row_equivalent = seventh;
    for (int k = 0; k < 6; ++k) put_e104(text, s[static_cast<std::size_t>(k)]);
    // The Drucker-Prager column is wider, 3 + 11 + 2 = 16 characters instead of 11 or 12, and
    // print_header uses a longer heading tail for code 6.
    if (dp_layout) {
        blanks(text, 3);
        common::put_e(text, seventh, 11, c.tetra ? 4 : 5);
        blanks(text, 2);
    } else {
        put_e104(text, seventh);
    }
    for (int k = 0; k < 3; ++k) put_e104(text, principal[static_cast<std::size_t>(k)]);
}

// Code 12 shows its damage or yield factor in the column where the other codes show an equivalent
// stress, so concrete_value matters for code 12 alone.
double seventh_value(const Context& c, const std::array<double, 6>& s, double concrete_value) {
    if (c.code == 12) return concrete_value;
    double eq = 0;
    const std::array<double, 2> values{SOLID_ELEM_WORK.dp_alpha, 0.0};
    EQUIV_STRESS_3D(s, eq, c.code, values);
    return eq;
}

// Appends the prefix of a centre row ("Center") or of a node row (the
// node label in I7) for the state index.
void row_prefix(std::string& text, const Context& c, bool centre, std::int32_t label, std::int32_t index) {
    const bool states = c.code == 3 || c.code == 12 || c.code == 6 || c.code == 13;
    if (!states) {
        if (centre) centre_label(text);
        else node_label(text, label);
        return;
    }
    // The three tags have seven letters each, so the columns after them stay aligned. An index of
    // 0 or 1 gives "Elastic".
    const std::string_view tag = c.code == 13 && index > 2 ? "Super-E" : index == 2 ? "Plastic" : "Elastic";
    if (centre) {
        blanks(text, 5);
        text += "Center ";
    } else {
        // The blanks differ but the total does not: 4 + 7 + 1 and 3 + 7 + 2 both make 12, the same
        // as the centre's 5 + 7. With the tag, a row with states starts its numbers after 19
        // characters; one without starts after 17.
        blanks(text, c.tetra ? 3 : 4);
        common::put_i(text, label, 7);
        blanks(text, c.tetra ? 2 : 1);
    }
    text += tag;
}

void print_header(const Context& c) {
    // With this switch at 0 the stress rows are printed without headings, and printout shortens
    // the element line as well.
    if (modeldb::ANALYSIS_CONTROL.strain_output[0] == 0) return;
    const std::string tail = "    Stress          Principal  Stresses";
    const std::string states_line =
        c.tetra ? " STRESS Node State    Stress-XX   Stress-YY   Stress-ZZ   Stress-XY   Stress-YZ   Stress-XZ"
                : " STRESS Node State  Stress-XX  Stress-YY  Stress-ZZ  Stress-XY  Stress-YZ  Stress-XZ";
    // Sets the title over the seventh column. A hexahedron row has 19 characters of prefix and six
    // fields of 11, which is 85, and the title starts after 12 + 6 + 68 = 86. For a tetrahedron
    // the sums are 19 + 72 = 91 and 13 + 6 + 73 = 92.
    const std::string title_gap = c.tetra ? std::string(13, ' ') + "Stress" + std::string(73, ' ')
                                          : std::string(12, ' ') + "Stress" + std::string(68, ' ');
    switch (c.code) {
    case 3:
    case 13:
        line(title_gap + (c.code == 3 ? "von  Mises" : "Equivalent"));
        line(states_line + tail);
        break;
    case 6:
        line(title_gap + "Drucker-Prager");
        line(states_line + "      Stress            Principal  Stresses");
        break;
    case 12:
        // For another concrete word print_stress_rows prints nothing either, so no heading is left
        // without rows.
        if (c.concrete_word != 0 && c.concrete_word != 1) break;
        line(title_gap + (c.concrete_word == 0 ? "  Damage  " : "  Yield   "));
        line(states_line + "    Factor          Principal  Stresses");
        break;
    default:
        line(std::string(84, ' ') + "von  Mises");
        line(" STRESS    Node   Stress-XX  Stress-YY  Stress-ZZ  Stress-XY  Stress-YZ  Stress-XZ" + tail);
        break;
    }
}

// Collects the six components of row r, which lie ld apart in the column-major table. It serves
// nodal tables with kLd and point tables with kLp.
std::array<double, 6> node_row(std::span<const double> table, std::int32_t ld, std::int32_t r) {
    std::array<double, 6> s{};
    for (int k = 1; k <= 6; ++k) s[static_cast<std::size_t>(k - 1)] = table[at(r, k, ld)];
    return s;
}

void print_stress_rows(Context& c) {
    if (c.code == 12 && !c.concrete) return;
    auto& o = out();
    auto& p = pts();
    const bool dp = c.code == 6;
    std::string& text = row_buffer();
    // Modes 0 and 2 print the centre first and then the nodes, so centre_values must have run
    // before this.
    if (c.mode != 1) {
        const double conc_centre = c.concrete_word == 0 ? o.centre_damage : o.centre_yield;
        row_prefix(text, c, true, 0, c.centre_index);
        stress_values(text, c, o.centre_stress, seventh_value(c, o.centre_stress, conc_centre), dp);
        end_row(text);
        for (std::int32_t n = 1; n <= c.group_nodes; ++n) {
            const std::int32_t label = o.labels[static_cast<std::size_t>(n - 1)];
            if (label == 0) continue;
            const auto s = node_row(o.stress, kLd, n);
            // Nodal states are stored as point state minus 1, so adding 1 and truncating gives the
            // index back: 0 becomes 1 (elastic), 1 becomes 2 (plastic), and an averaged 0.5
            // becomes 1.
            const auto index = static_cast<std::int32_t>(o.states[static_cast<std::size_t>(n - 1)] + 1.0f);
            const double conc = c.concrete ? concrete_nodes(c)[static_cast<std::size_t>(n - 1)] : 0.0;
            row_prefix(text, c, false, label, c.mode == 2 ? index : 1);
            stress_values(text, c, s, seventh_value(c, s, conc), dp);
            end_row(text);
        }
        return;
    }
    // Mode 1 prints the point's own stress and state under the label of its nearest node. Rows
    // follow the point order, so with 8 points the first row is that of node 7. Points without a
    // node, or whose node is absent, print no row.
    for (std::int32_t pt = 1; pt <= c.points; ++pt) {
        const int n = c.map[pt - 1];
        if (n < 1) continue;
        const std::int32_t label = o.labels[static_cast<std::size_t>(n - 1)];
        if (label <= 0) continue;
        const auto s = node_row(p.stress, kLp, pt);
        const double conc = c.concrete ? concrete_points(c)[static_cast<std::size_t>(pt - 1)] : 0.0;
        row_prefix(text, c, false, label, p.state[static_cast<std::size_t>(pt - 1)]);
        stress_values(text, c, s, seventh_value(c, s, conc), dp);
        end_row(text);
    }
}

// Prints what the energy step of stress_out stored, so that step has to come first. A positive
// flag prints density and ratio, a negative one the density alone, and zero adds no line.
void print_energy(const Context& c) {
    const auto& mp = MAT_POINT_PROPS;
    const std::int32_t flag = ELEM_GAUSS_WORK.ls_stress_flag;
    const auto g = [](double v) { return common::fmt_g(v, 12, 6); };
    if (c.mode != 1 && (c.code == 4 || c.code == 7 || c.code == 10))
        line(std::string(19, ' ') + "( Strain Energy Density=" + g(mp.density) + " &  V/V0=" + g(mp.ratio) + ")");
    if (flag > 0) line(std::string(8, ' ') + "( Elas. Strain Energy Density=" + g(mp.density) + " &  V/V0=" + g(mp.ratio) + ")");
    else if (flag < 0) line(std::string(8, ' ') + "( Elas. Strain Energy Density=" + g(mp.density) + ")");
}

void print_strain_tables(const Context& c) {
    auto& o = out();
    auto& p = pts();
    struct Table {
        std::span<const double> nodes, points, eff_nodes, eff_points;
        const char* title;
        bool effective;
        double centre_eff;
        const std::array<double, 6>* centre;
    };
    // The order must match print[0] to print[3], because one index t selects both the switch and
    // the table. The thermal table has empty effective spans; its effective flag is false, which
    // keeps them from being read.
    const std::array<Table, 4> tables = {{
        {o.total, p.total, o.eff_total, p.eff_total, " TOTAL", c.code == 5, o.centre_eff_total, &o.centre_total},
        {o.thermal, p.thermal, {}, {}, " THERMAL", false, 0, &o.centre_thermal},
        {o.creep, p.creep, o.eff_creep, p.eff_creep, " CREEP  ", true, o.centre_eff_creep, &o.centre_creep},
        {o.plastic, p.plastic, o.eff_plastic, p.eff_plastic, " PLASTIC", true, o.centre_eff_plastic, &o.centre_plastic},
    }};
    const std::string comps = "Strain-XX  Strain-YY  Strain-ZZ   Gamma-XY   Gamma-YZ   Gamma-XZ";
    const bool ip_states = c.code == 3 || c.code == 6 || c.code == 13;
    std::string& text = row_buffer();
    for (int t = 0; t < 4; ++t) {
        if (c.print[static_cast<std::size_t>(t)] != 1) continue;
        const Table& tb = tables[static_cast<std::size_t>(t)];
        if (c.mode != 1) {
            // Centre and nodes.
            std::string first = t == 0 ? (tb.effective ? " TOTAL  " : " TOTAL ") : tb.title;
            if (tb.effective) first += std::string(76, ' ') + "Effective";
            line(first);
            line(" STRAIN    Node   " + comps + (tb.effective ? "    Strain" : ""));
            centre_label(text);
            for (int k = 0; k < 6; ++k) put_e104(text, (*tb.centre)[static_cast<std::size_t>(k)]);
            if (tb.effective) put_e104(text, tb.centre_eff);
            end_row(text);
            for (std::int32_t n = 1; n <= c.group_nodes; ++n) {
                const std::int32_t label = o.labels[static_cast<std::size_t>(n - 1)];
                if (label == 0) continue;
                node_label(text, label);
                for (int k = 1; k <= 6; ++k) put_e104(text, tb.nodes[at(n, k, kLd)]);
                if (tb.effective) put_e104(text, tb.eff_nodes[static_cast<std::size_t>(n - 1)]);
                end_row(text);
            }
            continue;
        }
        // Every integration point.
        const bool eff = tb.effective && !(ip_states && t == 0);
        std::string first = t == 0 ? " TOTAL  " : tb.title;
        if (eff) first += std::string(ip_states && !c.tetra ? 78 : 76, ' ') + "Effective";
        line(first);
        line((ip_states ? " STRAIN IPT         " : " STRAIN     IPT   ") + comps + (eff ? "    Strain" : ""));
        // Rows are numbered by integration point here, unlike the stress rows of mode 1, which
        // carry node labels. strain_points holds a 16-point tetrahedron to its first four points.
        for (std::int32_t pt = 1; pt <= c.strain_points; ++pt) {
            // Codes with states start two columns further right, 8 + 2 + 9 = 19 characters against
            // 17, to line up with their longer heading.
            if (ip_states) {
                blanks(text, 8);
                common::put_i(text, pt, 2);
                blanks(text, 9);
            } else {
                node_label(text, pt);
            }
            for (int k = 1; k <= 6; ++k) put_e104(text, tb.points[at(pt, k, kLp)]);
            if (eff) put_e104(text, tb.eff_points[static_cast<std::size_t>(pt - 1)]);
            end_row(text);
        }
    }
    // Printed apart from the other four tables because it has three columns and no effective
    // value.
    if (c.print[4] == 1) {
        line(" Principal" + std::string(41, ' '));
        if (c.mode != 1) {
            line(" Strain   Node     First      Second     Third  ");
            centre_label(text);
            for (int k = 0; k < 3; ++k) put_e104(text, o.centre_principal[static_cast<std::size_t>(k)]);
            end_row(text);
            for (std::int32_t n = 1; n <= c.group_nodes; ++n) {
                const std::int32_t label = o.labels[static_cast<std::size_t>(n - 1)];
                if (label == 0) continue;
                node_label(text, label);
                for (int k = 1; k <= 3; ++k) put_e104(text, o.principal[at(n, k, kLd)]);
                end_row(text);
            }
        } else {
            line(" Strain    IPT     First      Second     Third  ");
            for (std::int32_t pt = 1; pt <= c.strain_points; ++pt) {
                node_label(text, pt);
                for (int k = 1; k <= 3; ++k) put_e104(text, p.principal[at(pt, k, kLp)]);
                end_row(text);
            }
        }
    }
}

void printout(Context& c) {
    // The full form writes a blank line and the words "Element Number"; the short form begins
    // directly with the label. The strain tables do not depend on this switch.
    const bool full = modeldb::ANALYSIS_CONTROL.strain_output[0] != 0;
    const std::int32_t label = equations::ELEM_LOOP.current;
    driver::ReportBlock block;  // the element's lines in one write
    std::string& text = row_buffer();
    text.clear();  // nothing left over from a printout an error cut short
    if (full) {
        line("");
        text += " Element Number = ";
    }
    common::put_i(text, label, 7);
    if (c.axes == 0) {
        text += "  (GC)";
    } else {
        text += " (ECS:";
        common::put_i(text, CUR_GROUP.csys, 2);
        text += ')';
    }
    end_row(text);
    print_header(c);
    print_stress_rows(c);
    print_energy(c);
    print_strain_tables(c);
    block.end();
}

// Nodal states from the point states: each node with a nearest point takes
// its state (the hexahedron's map; the tetrahedron's corner k from point k,
// or all four corners from the one point), the centre the mean of the
// corners (the centre point of the 3-point rule).
void nodal_states(const Context& c) {
    auto& o = out();
    auto& p = pts();
    // Shifts the state from counting from 1 to counting from 0, so that an elastic point gives 0
    // and a plastic one 1.
    const auto state = [&](std::int32_t pt) { return static_cast<float>(p.state[static_cast<std::size_t>(pt - 1)] - 1); };
    if (c.tetra) {
        float sum = 0;
        for (std::int32_t n = 1; n <= 4; ++n) {
            o.states[static_cast<std::size_t>(n - 1)] = state(c.points == 1 ? 1 : n);
            sum += o.states[static_cast<std::size_t>(n - 1)];
        }
        // Slot 20 is row 21, the centre, in the nodal tables.
        o.states[20] = sum * 0.25f;
        return;
    }
    for (std::int32_t pt = 1; pt <= c.points; ++pt) {
        const int n = c.map[pt - 1];
        if (n >= 1) o.states[static_cast<std::size_t>(n - 1)] = state(pt);
    }
    if (c.order == 3) {
        o.states[20] = state(14);
    } else {
        float sum = 0;
        for (int n = 0; n < 8; ++n) sum += o.states[static_cast<std::size_t>(n)];
        // With elastic and plastic corners the mean reaches 1 when all eight are plastic. Five of
        // them give 0.625, and stress_out truncates 1.625 to 1, so the centre row reads "Elastic".
        o.states[20] = sum * 0.125f;
    }
}

// The nodal tables of the nearest-point mode.
void nearest_point_tables(Context& c) {
    auto& o = out();
    auto& p = pts();
    // STRESS_REORDER gets points per direction with shape 3 for the hexahedron, but the total
    // number of points with shape 4 for the tetrahedron.
    const std::int32_t order = c.tetra ? c.points : c.order, shape = c.tetra ? 4 : 3;
    STRESS_REORDER(o.stress, p.stress, kLd, kLp, order, 6, shape);
    // The pressure of the mixed formulation goes to the nodes like the
    // stresses, for the result record.
    if (c.up) STRESS_REORDER(o.pressure, p.pressure, kLd, kLp, order, 1, shape);
    if (c.concrete) STRESS_REORDER(concrete_nodes(c), concrete_points(c), kLd, kLp, order, 1, shape);
    if (c.print[0] == 1) {
        STRESS_REORDER(o.total, p.total, kLd, kLp, order, 6, shape);
        if (c.code == 5) STRESS_REORDER(o.eff_total, p.eff_total, kLd, kLp, order, 1, shape);
    }
    if (c.print[1] == 1) STRESS_REORDER(o.thermal, p.thermal, kLd, kLp, order, 6, shape);
    if (c.print[2] == 1) {
        STRESS_REORDER(o.creep, p.creep, kLd, kLp, order, 6, shape);
        STRESS_REORDER(o.eff_creep, p.eff_creep, kLd, kLp, order, 1, shape);
    }
    if (c.print[3] == 1) {
        STRESS_REORDER(o.plastic, p.plastic, kLd, kLp, order, 6, shape);
        STRESS_REORDER(o.eff_plastic, p.eff_plastic, kLd, kLp, order, 1, shape);
    }
    if (c.print[4] == 1) STRESS_REORDER(o.principal, p.principal, kLd, kLp, order, 6, shape);
    // The states have to be set before the midside loop below, which averages them from the
    // corners.
    if (c.tetra || state_code(c.code)) nodal_states(c);
    // A hexahedron with 3 points per direction is excluded, since its midside nodes have nearest
    // points of their own and averaging would replace those values.
    const bool midsides = c.tetra ? c.group_nodes > 4 : (c.order == 2 && c.element_nodes > 8);
    if (!midsides) return;
    for (std::int32_t m = c.first_midside; m <= c.group_nodes; ++m) {
        if (o.labels[static_cast<std::size_t>(m - 1)] == 0) continue;
        const int a = c.mid[m - c.first_midside][0], b = c.mid[m - c.first_midside][1];
        // Stress, pressure, concrete factor and state are averaged because the result record takes
        // them, or values derived from them, node by node. Strains enter the record as centre
        // values, so their midside rows are left alone.
        MIDSIDE_AVERAGE(o.stress, kLd, 6, m, a, b);
        if (c.up) MIDSIDE_AVERAGE(o.pressure, kLd, 1, m, a, b);
        if (c.concrete) MIDSIDE_AVERAGE(concrete_nodes(c), kLd, 1, m, a, b);
        o.states[static_cast<std::size_t>(m - 1)] = 0.5f * (o.states[static_cast<std::size_t>(a - 1)] + o.states[static_cast<std::size_t>(b - 1)]);
    }
}

// The steps shared by the hexahedron and the tetrahedron once the context
// is set.
void stress_out(Context& c) {
    const std::int32_t kind = c.kind, material_code = c.code;
    // Set on each call because the width is shared by both element shapes and would otherwise keep
    // the value of the last one.
    field_width = c.tetra ? 11 : 10;
    auto& o = out();
    auto& p = pts();

    // 1. Strains and axes (the hybrid hexahedron hands its nodal table).
    const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    std::array<double, 36> Ts{}, Te{};
    const std::array<std::span<double>, 4> strains = {p.total, p.thermal, p.creep, p.plastic};
    // Decides where the strain step writes its stresses. The leading dimension passed along must
    // change with the table, kLd for nodes and kLp for points.
    const bool nodal_table = c.hybrid && !c.tetra;
    materials::GP_STRAIN_TENSOR(std::span<const double>(ELEM_NODE_DATA.coords.data(), static_cast<std::size_t>(d)),
                                std::span<const double>(ELEM_NODE_DATA.du.data(), static_cast<std::size_t>(d)),
                                nodal_table ? std::span<double>(o.stress) : std::span<double>(p.stress), strains, Ts, Te,
                                c.geometric, c.axes, 3, c.points, nodal_table ? kLd : kLp, kLp, 6);
    // Nothing beyond the strain step happens for kind 4 or a step being reset for reason 6: the
    // point tables are filled, but the run's energy sum, the printout and the result record stay
    // untouched.
    if (driver::STEP_RESET.reason == 6 || kind == 4) return;
    // 2. Preparation.
    o.states.fill(0.0f);
    o.equivalent.fill(0.0);
    // 3. Corner values.
    if (c.mode == 0 || c.mode == 2) corner_values(c);
    // 4. Node slots.
    o.labels.fill(0);
    for (std::int32_t n = 1; n <= c.group_nodes; ++n) o.labels[static_cast<std::size_t>(n - 1)] = equations::ELEM_LOOP.nodes[static_cast<std::size_t>(n - 1)];
    // 5. Nodal states.
    c.centre_index = 0;
    // Comes before the midside step, which averages corner states. In mode 1 nearest_point_tables
    // sets the states instead.
    if (c.mode == 2 && (c.tetra || state_code(material_code))) {
        nodal_states(c);
        c.centre_index = static_cast<std::int32_t>(o.states[20] + 1.0f);
    }
    // 6. Midside nodes.
    const bool midsides = c.tetra ? c.group_nodes > 4 : c.element_nodes > 8;
    if ((c.mode == 0 || c.mode == 2) && midsides) midside_values(c);
    // 7. Energy.
    auto& mp = MAT_POINT_PROPS;
    const double W = mp.energy[0], V1 = mp.energy[1], V2 = mp.energy[2], Q = mp.energy[3];
    // Summed for every element that gets this far, whether it is printed, recorded or both.
    mp.run_energy += W;
    const std::int32_t flag = ELEM_GAUSS_WORK.ls_stress_flag;
    mp.ratio = 0;
    // With W = 6, V1 = 3 and V2 = 2, codes 4, 7 and 10 give a density of 2, a positive flag gives
    // 3 with ratio 1.5, a negative flag gives 2, and otherwise the density is W itself, 6. A zero
    // divisor gives 0 instead of a division. The material code is tested before the flag.
    if (material_code == 4 || material_code == 7 || material_code == 10) {
        mp.density = V1 != 0 ? W / V1 : 0.0;
        mp.ratio = V1 != 0 ? std::sqrt(Q / V1) : 0.0;
    } else if (flag > 0) {
        mp.density = V2 != 0 ? W / V2 : 0.0;
        mp.ratio = V2 != 0 ? V1 / V2 : 0.0;
    } else if (flag < 0) {
        mp.density = V1 != 0 ? W / V1 : 0.0;
    } else {
        mp.density = W;
    }
    // 8. Printout (the centre values first in modes 0 and 2).
    if (c.printing) {
        // The centre row is printed first, so its values must exist by now. Mode 1 prints from the
        // point tables and can wait until its nodal tables are built.
        if (c.mode != 1) centre_values(c);
        printout(c);
        // The remaining steps serve the result record, which kind 1 does not write.
        if (kind == 1) return;
    }
    // 9. Nodal tables of the nearest-point mode.
    if (c.mode == 1) nearest_point_tables(c);
    // 10. Centre values.
    centre_values(c);
    // 11. Equivalent values.
    const std::array<double, 2> values{SOLID_ELEM_WORK.dp_alpha, 0.0};
    // Uses the final stresses, including any corner shears spread from the centre. Slot 20 holds
    // the centre, as in the state table.
    EQUIV_STRESS_3D(o.centre_stress, o.equivalent[20], material_code, values);
    for (std::int32_t n = 1; n <= c.group_nodes; ++n) {
        const auto s = node_row(o.stress, kLd, n);
        EQUIV_STRESS_3D(s, o.equivalent[static_cast<std::size_t>(n - 1)], material_code, values);
    }
    // The record has one place for an equivalent value, so later blocks overwrite earlier ones:
    // pressure replaces the equivalent stress, and for code 12 the concrete factor replaces both.
    if (c.up) {
        o.equivalent[20] = o.centre_pressure;
        for (std::int32_t n = 1; n <= c.group_nodes; ++n) o.equivalent[static_cast<std::size_t>(n - 1)] = o.pressure[static_cast<std::size_t>(n - 1)];
    }
    if (material_code == 12) {
        o.equivalent[20] = c.concrete_word == 0 ? o.centre_damage : o.centre_yield;
        const auto nodes = concrete_nodes(c);
        for (std::int32_t n = 1; n <= c.group_nodes; ++n) o.equivalent[static_cast<std::size_t>(n - 1)] = nodes[static_cast<std::size_t>(n - 1)];
    }
    // 12. The energy density beside the principal strains.
    o.centre_principal[3] = mp.density;
    // 13. The result record.
    driver::RES_REC_3D(c.group_nodes, material_code, o.states, o.stress, o.centre_stress, o.equivalent, o.centre_total,
                       o.centre_thermal, o.centre_creep, o.centre_plastic, o.centre_principal);
}

} // namespace

// Sets up the hexahedron: order counts points per direction, so 3 means 27 points. The recovery
// mode, formulation switches and strain switches come from shared records, which must be set for
// this element before the call. The unnamed fourth argument is ignored.
void SOLID_STRESS_OUT(std::int32_t order, std::int32_t kind, std::int32_t material_code, std::int32_t,
                      std::int32_t geometric, std::int32_t output_axes) {
    Context c;
    c.order = order;
    c.kind = kind;
    c.code = material_code;
    c.geometric = geometric;
    c.axes = output_axes;
    c.mode = ELEM_GAUSS_WORK.RECOVERY_MODE;
    c.points = order * order * order;
    c.strain_points = c.points;
    c.hybrid = ELEM_GAUSS_WORK.hybrid == 1;
    c.up = FORMULATION_FLAGS.up_switch == 1;
    c.concrete_word = concrete_output_word();
    c.concrete = material_code == 12 && (c.concrete_word == 0 || c.concrete_word == 1);
    c.print = MAT_POINT_PROPS.strain_print;
    c.element_nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    // The element as integrated: node slots beyond its layout carry no values.
    c.group_nodes = std::min(equations::ELEM_LOOP.node_count, c.element_nodes);
    c.map = order > 2 ? kMap27 : kMap8;
    c.printing = kind != 2;
    stress_out(c);
}

// Sets up the tetrahedron, with points as the total number of points, not a number per direction.
// It reads the same shared records as SOLID_STRESS_OUT and also ignores its fourth argument.
void TETRA_STRESS_OUT(std::int32_t points, std::int32_t kind, std::int32_t material_code, std::int32_t,
                      std::int32_t geometric, std::int32_t output_axes) {
    Context c;
    c.tetra = true;
    c.order = points;
    c.kind = kind;
    c.code = material_code;
    c.geometric = geometric;
    c.axes = output_axes;
    c.mode = ELEM_GAUSS_WORK.RECOVERY_MODE;
    // Any count other than 1 or 16 is handled as the 4-point rule.
    c.points = points == 1 || points == 16 ? points : 4;
    c.strain_points = std::min(c.points, 4);
    // The hybrid word is not consulted for tetrahedra, so their corner stresses are extrapolated
    // from the points in modes 0 and 2.
    c.hybrid = false;
    c.up = FORMULATION_FLAGS.up_switch == 1;
    c.concrete_word = concrete_output_word();
    c.concrete = material_code == 12 && (c.concrete_word == 0 || c.concrete_word == 1);
    c.print = MAT_POINT_PROPS.strain_print;
    c.element_nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    // The limit of 10 matches kTetMid, whose six entries end at slot 10; a higher slot would read
    // past it in the midside loops.
    c.group_nodes = std::min({equations::ELEM_LOOP.node_count, c.element_nodes, 10});
    c.corners = 4;
    c.first_midside = 5;
    c.mid = kTetMid;
    c.map = kMapTet;
    c.printing = kind != 2;
    stress_out(c);
}

} // namespace solver::elements
