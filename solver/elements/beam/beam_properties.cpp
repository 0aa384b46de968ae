// Beam real constants, material properties and section definitions: the
// preparation of the current beam element before its stiffness, stress or
// mass work.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/fortran_format.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/connectors/connector_setup.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/increment_checks.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/beam/beam_element.h"
#include "solver/elements/beam/line_history.h"
#include "solver/elements/beam/line_support.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/driver/work_arrays.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/real_constants.h"
#include "solver/materials/material_records.h"
#include "solver/materials/temperature_data.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

namespace {

// Real constant k (from 1) of the current set; 0 beyond the set.
double RC(int k) {
    // The index is checked against both the declared count and the stored values, so a short set
    // yields 0 instead of reading past the end. Callers build their defaults on that zero.
    const auto& g = CUR_GROUP;
    return k >= 1 && k <= g.R_count && k <= static_cast<int>(g.R.size()) ? static_cast<double>(g.R[static_cast<std::size_t>(k - 1)])
                                                                          : 0.0;
}
// A shear-area factor: 0 stands for 1.0.
double shear_factor(int k) { return RC(k) == 0 ? 1.0 : RC(k); }

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
bool post_convergence_or_stress() { return stress_pass() || equations::ELEM_LOOP.ITER_COUNT > 0; }

// The material of a connector-generated beam (the bars of a bolt, material
// set -(30000 + b)): modulus, Poisson's ratio and expansion coefficient from
// entry b of the bolt material table, no temperature dependence, the bolt's
// preload as an initial strain (turned into the preload strain by
// CONNECTOR_PRELOAD), and tension-only behaviour keyed by b.
void connector_beam_material(std::int32_t raw_set) {
    auto& mat = BEAM_MATERIAL;
    auto& rc = BEAM_REAL_CONSTANTS;
    // The mark is negative here and outlives this element. The ordinary material branch of
    // BEAM_PROPERTIES tests it, and while it stays negative that branch derives G from E and nu
    // even when the set supplies its own G.
    BEAM_GROUP_WORDS.connector_mark = raw_set;
    driver::STEP_RESET.material_temp_word = 0;
    // The remainder strips the connector code: -30003 gives entry 3. A multiple such as -60000
    // gives 0, which the range test below rejects because entries count from 1.
    const std::int32_t b = std::abs(raw_set) % 30000;
    const auto& table = connectors::CONNECTOR_MASSES.bolt_materials;
    if (b < 1 || static_cast<std::size_t>(b) > table.size()) {
        const std::string text = "Error: beam element " + std::to_string(equations::ELEM_LOOP.current) +
                                 " refers to bolt material " + std::to_string(b) + " (material set " +
                                 std::to_string(raw_set) + "); " + std::to_string(table.size()) + " are defined";
        driver::report_line(" " + text);
        shell::FATAL_BOX(text, 2);
        driver::RUN_END();
    }
    const auto& values = table[static_cast<std::size_t>(b) - 1];
    rc.tension_only = b;
    mat.T = 0;
    mat.E = values[0];
    mat.nu = values[1];
    mat.alpha = values[2];
    mat.G = mat.E / (2 * (1 + mat.nu));
    mat.hardening = 0;
    mat.alpha_change1 = mat.alpha_change2 = 0;
    mat.density = 0;
    const double preload = materials::BEAM_SECTION_STATE.preload;
    mat.eps0 = mat.eps0_copy = mat.E != 0 ? preload / mat.E : 0.0;
    // The negative code is replaced by the positive entry number, so later readers of the group
    // record can no longer recognise a bolt bar from it. BEAM_PROPERTIES therefore picks its
    // branch from the value it read beforehand.
    CUR_GROUP.material_set = b;
}

// Element temperature of a level (0 without thermal loading).
double level_average(std::int32_t level) {
    double t = 0;
    ELEM_NODAL_AVG(t, {}, 1, level);
    return t;
}

// The five-point rule on [-1/2, 1/2] and the station rule of a switch.
void set_rules(std::int32_t section_switch) {
    auto& sp = BEAM_SECTION_POINTS;
    // Switch 1 gives rules that include the ends and the outer fibres; other values give Gauss
    // points inside the interval. Each weight set sums to 1 within rounding, for example 2 *
    // 0.0625 + 2 * 0.28935 + 0.2963 = 1, so results scale directly with length or depth. Points
    // run from the negative side to the positive one, with the centre at index 2, and
    // BMSECDEF_PROPS relies on that order.
    if (section_switch == 1) {
        sp.xi = {0.0, 0.5, 1.0};
        sp.W = {0.16667, 0.66667, 0.16667};
        sp.P5 = {-0.5, -0.3, 0.0, 0.3, 0.5};
        sp.W5 = {0.0625, 0.28935, 0.2963, 0.28935, 0.0625};
    } else {
        sp.xi = {0.112701665, 0.5, 0.887298334};
        sp.W = {0.277777777, 0.444444444, 0.277777777};
        sp.P5 = {-0.453089922, -0.269234655, 0.0, 0.269234655, 0.453089922};
        sp.W5 = {0.118463442, 0.239314335, 0.284444444, 0.239314335, 0.118463442};
    }
}

// The wall tables from wall points (y, z) and the thickness of the segment
// ending at each point.
void set_walls(std::initializer_list<std::array<double, 3>> points) {
    auto& w = BEAM_SECTION_WALLS;
    // Restarting the count makes each call replace the previous outline. There is no bound check
    // here, so a list must not exceed kWallPoints; the longest one passed below has 17 points.
    w.points = 0;
    for (const auto& p : points) {
        const auto i = static_cast<std::size_t>(w.points++);
        w.y[i] = p[0], w.z[i] = p[1], w.t[i] = p[2];
    }
}

void make_segments() {
    auto& w = BEAM_SECTION_WALLS;
    // A chain of P points gives P - 1 segments, and an empty outline gives none rather than -1.
    // Segment s runs from point s to point s + 1 and takes the thickness stored at its end point,
    // so the thickness of the first point is not used here.
    w.segments = std::max(w.points - 1, 0);
    for (std::int32_t s = 1; s <= w.segments; ++s) {
        const auto i = static_cast<std::size_t>(s - 1);
        w.seg_start[i] = s;
        w.seg_end[i] = s + 1;
        w.cell[i] = 0;
        w.y1[i] = w.y[i], w.z1[i] = w.z[i];
        w.y2[i] = w.y[i + 1], w.z2[i] = w.z[i + 1];
        w.thickness[i] = w.t[i + 1];
    }
}

// The comparison is exact, with no tolerance. A user outline closes only if the repeated point
// carries identical coordinates.
bool same_point(double ya, double za, double yb, double zb) { return ya == yb && za == zb; }

// The closed cell of a user-defined section.
void find_cell() {
    auto& w = BEAM_SECTION_WALLS;
    w.closing = 0;
    w.cell_segments = 0;
    const std::int32_t S = w.segments;
    std::int32_t k = 0;
    // The first segment that ends on the starting point closes the cell. The search begins at 2
    // because one segment cannot enclose anything; without a match the section stays open with
    // closing at 0.
    for (std::int32_t s = 2; s <= S; ++s)
        if (same_point(w.y2[static_cast<std::size_t>(s - 1)], w.z2[static_cast<std::size_t>(s - 1)], w.y[0], w.z[0])) {
            k = s;
            break;
        }
    if (k == 0) return;
    w.closing = k;
    std::int32_t current = 1;
    w.cell[0] = 1;
    w.cell_segments = 1;
    // This walks from segment 1 to the closing one, marking the segments that bound the cell. When
    // several start at the same point the last wins, which drops walls traced out and back. For
    // points A B C B D A the closing segment is 5, and the walk goes AB, BD, DA: segments 1, 4 and
    // 5 are marked and the fin BC, CB is left out. The guard limits the walk to S steps.
    for (int guard = 0; guard < S && current != k; ++guard) {
        const auto c = static_cast<std::size_t>(current - 1);
        std::int32_t next = 0;
        for (std::int32_t s = 1; s <= k; ++s)
            if (same_point(w.y1[static_cast<std::size_t>(s - 1)], w.z1[static_cast<std::size_t>(s - 1)], w.y2[c], w.z2[c]))
                next = s;
        if (next == 0 || next == current) next = current + 1;
        current = next;
        w.cell[static_cast<std::size_t>(current - 1)] = 1;
        ++w.cell_segments;
    }
}

} // namespace

// Loads the section kind and its values from the real constants, stops the run on unusable input,
// and sets the width of a plane beam. It must run after the section constants are filled, since it
// reads hy and overwrites hz, and before BMSECDEF_PROPS, which uses the kind, values and width
// left here.
void BMSECDEF_TRAP(std::int32_t beam_kind, std::int32_t) {
    auto& sp = BEAM_SECTION_POINTS;
    const auto& bs = materials::BEAM_SECTION_STATE;
    sp.value_count = static_cast<std::int32_t>(RC(49));
    // The constant holds the kind plus one, which leaves 0 free to mean that no section is
    // defined. A stored 7 therefore selects kind 6, the trapezoid.
    sp.kind = static_cast<std::int32_t>(RC(47)) - 1;
    sp.d.fill(0.0f);
    const std::int32_t stored = std::clamp(bs.control[1], 0, static_cast<std::int32_t>(sp.d.size()));
    for (std::int32_t i = 0; i < stored; ++i) sp.d[static_cast<std::size_t>(i)] = bs.section_points[static_cast<std::size_t>(i)];
    if (sp.kind < 0 || sp.kind > 10) bmsecdef_stop(" Section type " + std::to_string(sp.kind) + " is not known.");
    if (sp.kind == 0) {
        // A user section stores y, z and thickness for each point, so the count changes from
        // values to points: 27 values become 9 points.
        sp.value_count /= 3;
        // The wall tables hold 20 points; the section's values must be in the set.
        if (sp.value_count > kWallPoints)
            bmsecdef_stop(" A user-defined section has more than 20 wall points.");
        if (3 * sp.value_count > stored) bmsecdef_stop(" Data input regarding BMSECDEF is not found.");
    }
    const auto d = [&](int k) { return static_cast<double>(sp.d[static_cast<std::size_t>(k - 1)]); };
    // Written as a negated comparison so that equal widths and NaN are rejected along with a
    // reversed pair.
    if (sp.kind == 6 && !(d(3) < d(2))) bmsecdef_stop(" B1 must be greater then B2 for the trapezoidal section.");
    // For a plane beam this replaces the width A / hy that BEAM_PROPERTIES derived. BMSECDEF_PROPS
    // then takes hz as the width of the middle layer.
    if (beam_kind != 4) {
        auto& rc = BEAM_REAL_CONSTANTS;
        switch (sp.kind) {
        case 2: rc.hz = rc.hy; break;
        case 3: rc.hz = 2 * d(2); break;
        case 4: rc.hz = 2 * d(3); break;
        case 5: rc.hz = d(4); break;
        default: rc.hz = d(2); break;
        }
    }
}

// Turns the section kind into integration points. A plane beam gets five layers and returns early;
// a space beam gets either an area rule (kinds 1, 2 and 6) or a chain of thin walls whose points
// serve as the rule points. The kind, and for most space sections the values, must already be set.
void BMSECDEF_PROPS(std::int32_t beam_option, std::int32_t section_switch) {
    auto& sp = BEAM_SECTION_POINTS;
    const auto& rc = BEAM_REAL_CONSTANTS;
    // 1.
    sp.xi.fill(0), sp.W.fill(0), sp.eta.fill(0), sp.zeta.fill(0), sp.weight.fill(0), sp.widths.fill(0);
    // 2. Switch values other than 1 take the Gauss rules.
    set_rules(section_switch);
    const auto& P = sp.P5;
    const auto& W = sp.W5;
    // 3. Plane beam: five layers through the depth.
    if (equations::ELEM_LOOP.BEAM_KIND != 4) {
        const double D = rc.hy, bc = rc.hz, A = rc.A, I = rc.Izz;
        double bo = 0, bi = 0;
        // The middle width is fixed at hz, and the outer and inner widths are solved so that the
        // five layers reproduce both A and I. Here r is the area left for those four layers,
        // divided by nothing further. With D = 1, hz = 1, A = 1 and I = 1/12, r is 0.7037 and both
        // widths come out as 1, the plain rectangle. The constants belong to the matching point
        // rule, so changing set_rules means deriving them again.
        if (section_switch == 1) {
            const double d = 0.011574 * D * D * D, r = A - 0.2963 * D * bc;
            bo = (0.5787 * I - 0.052083 * D * D * r) / d;
            bi = (0.03125 * D * D * r - 0.125 * I) / d;
        } else {
            const double d = 0.01506 * D * D * D, r = A - 0.28444 * D * bc;
            bo = (0.47863 * I - 0.034695 * D * D * r) / d;
            bi = (0.048639 * D * D * r - 0.23693 * I) / d;
        }
        if (!(bo > 0) || !(bi > 0)) beam_stop(" Section width is unable to obtain by using the input data.");
        sp.widths = {bo, bi, bc, bi, bo};
        for (int k = 0; k < 5; ++k) {
            sp.eta[static_cast<std::size_t>(k)] = P[static_cast<std::size_t>(k)];
            sp.weight[static_cast<std::size_t>(k)] = W[static_cast<std::size_t>(k)];
        }
        sp.rule_points = 5;
        return;
    }
    // 4. Space beam.
    auto& w = BEAM_SECTION_WALLS;
    // Clears the outline, cell marks and reference point of the previous element, since not every
    // kind below refills them.
    w.reset();
    const auto d = [&](int k) { return static_cast<double>(sp.d[static_cast<std::size_t>(k - 1)]); };
    sp.segment_weights = {0.16667, 0.16667, 0.66667};
    switch (sp.kind) {
    case 1:
    case 6: {
        // A 5 x 5 product grid in which eta changes slowly and zeta quickly. For k = 8, i is 1 and
        // j is 2, so with switch 1 the point is (-0.3, 0) with weight 0.28935 * 0.2963 = 0.0857.
        for (int k = 1; k <= 25; ++k) {
            const auto i = static_cast<std::size_t>((k - 1) / 5), j = static_cast<std::size_t>((k - 1) % 5);
            sp.eta[static_cast<std::size_t>(k - 1)] = P[i];
            sp.zeta[static_cast<std::size_t>(k - 1)] = P[j];
            sp.weight[static_cast<std::size_t>(k - 1)] = W[i] * W[j];
        }
        sp.rule_points = 25;
        if (sp.kind == 6) {
            const double H = d(1), B1 = d(2), B2 = d(3);
            // Distance of the centroid from the B1 side, used to put the origin at the centroid. H
            // = 3, B1 = 2 and B2 = 1 give 1.333, so the corners lie at y = 1.667 and -1.333. These
            // four points are corners only: kind 6 makes no segments and keeps its 25-point rule.
            const double yb = (H / 3) * (2 * B2 + B1) / (B2 + B1);
            set_walls({{H - yb, -B2 / 2, 0}, {H - yb, B2 / 2, 0}, {-yb, B1 / 2, 0}, {-yb, -B1 / 2, 0}});
        }
        break;
    }
    case 2: {
        // One centre point plus two rings of eight. Here eta is a fraction of the radius and zeta
        // steps through eight directions from 0 to 0.875, so neither is a rectangular coordinate
        // as in the grid above. Dividing the ring weights by 4 keeps the total at W[2] + 2 W[1] +
        // 2 W[0] = 1.
        const double inner = section_switch == 1 ? 0.6 : 2 * 0.269234655;
        const double outer = section_switch == 1 ? 1.0 : 2 * 0.453089922;
        sp.eta[0] = 0, sp.zeta[0] = 0, sp.weight[0] = W[2];
        for (int j = 0; j < 8; ++j) {
            const auto a = static_cast<std::size_t>(1 + 2 * j), b = a + 1;
            sp.eta[a] = inner, sp.zeta[a] = j / 8.0, sp.weight[a] = W[1] / 4;
            sp.eta[b] = outer, sp.zeta[b] = j / 8.0, sp.weight[b] = W[0] / 4;
        }
        sp.rule_points = 17;
        break;
    }
    case 3: {
        const double r45 = std::sqrt(0.5);
        // A unit circle in 45 degree steps; the first point is repeated at the end so that the
        // eighth segment closes the ring. Coordinates and thicknesses are normalised and do not
        // contain the real dimensions.
        set_walls({{1, 0, 1}, {r45, r45, 1}, {0, 1, 1}, {-r45, r45, 1}, {-1, 0, 1}, {-r45, -r45, 1}, {0, -1, 1}, {r45, -r45, 1}, {1, 0, 1}});
        sp.segment_weights = {0.5, 0.5, 0.66667};
        break;
    }
    case 4:
        set_walls({{0.5, -0.5, 1},   {0.5, -0.25, 1},  {0.5, 0, 1},     {0.5, 0.25, 1},   {0.5, 0.5, 1},   {0.25, 0.5, 1},
                   {0, 0.5, 1},      {-0.25, 0.5, 1},  {-0.5, 0.5, 1},  {-0.5, 0.25, 1},  {-0.5, 0, 1},    {-0.5, -0.25, 1},
                   {-0.5, -0.5, 1},  {-0.25, -0.5, 1}, {0, -0.5, 1},    {0.25, -0.5, 1},  {0.5, -0.5, 1}});
        break;
    case 5:
        // The I-shape is drawn as one continuous path. After reaching a flange tip, the path
        // returns to the web through segments of thickness 0, so the flange already covered is not
        // counted twice.
        set_walls({{-0.5, -0.5, 1}, {-0.5, -0.25, 1}, {-0.5, 0, 1},  {-0.5, 0.25, 1}, {-0.5, 0.5, 1}, {-0.5, 0.25, 0},
                   {-0.5, 0, 0},    {-0.25, 0, 1},    {0, 0, 1},     {0.25, 0, 1},    {0.5, 0, 1},    {0.5, 0.25, 1},
                   {0.5, 0.5, 1},   {0.5, 0.25, 0},   {0.5, 0, 0},   {0.5, -0.25, 1}, {0.5, -0.5, 1}});
        break;
    case 7:
    case 8: {
        const double H = d(1), B = d(2), tf = d(3), tw = d(4);
        // Dimensions are taken to wall centrelines: h between the flange centrelines, b from the
        // web centreline to the flange tip.
        const double h = H - tf, b = B - tw / 2;
        if (sp.kind == 7) {
            // Centroid offset from the web centreline. With h = 10, b = 5 and both thicknesses 1
            // it is 25 / 20 = 1.25, which puts the web at z = 1.25 and the flange tips at -3.75.
            const double zb = b * b * tf / (h * tw + 2 * b * tf);
            set_walls({{h / 2, zb - b, tf}, {h / 2, zb - b / 2, tf}, {h / 2, zb, tf}, {h / 4, zb, tw}, {0, zb, tw},
                       {-h / 4, zb, tw}, {-h / 2, zb, tw}, {-h / 2, zb - b / 2, tf}, {-h / 2, zb - b, tf}});
        } else {
            // The flanges point to opposite sides, so the centroid already lies at mid-web and no
            // shift is needed.
            set_walls({{h / 2, b, tf}, {h / 2, b / 2, tf}, {h / 2, 0, tf}, {h / 4, 0, tw}, {0, 0, tw}, {-h / 4, 0, tw},
                       {-h / 2, 0, tw}, {-h / 2, -b / 2, tf}, {-h / 2, -b, tf}});
        }
        break;
    }
    case 9: {
        const double H = d(1), B = d(2), tf = d(3), tw = d(4);
        // The first moment of the web about the flange centreline, divided by the total area,
        // gives the centroid. With B = 10, h = 10 and both thicknesses 1, yb is 50 / 20 = 2.5: the
        // flange lies at y = 2.5 and the free web end at -7.5. The two zero-thickness points lead
        // back from the flange tip to the web.
        const double h = H - tf / 2, yb = (h * h * tw / 2) / (B * tf + tw * h);
        set_walls({{yb, -B / 2, tf}, {yb, -B / 4, tf}, {yb, 0, tf}, {yb, B / 4, tf}, {yb, B / 2, tf}, {yb, B / 4, 0},
                   {yb, 0, 0}, {yb - h / 4, 0, tw}, {yb - h / 2, 0, tw}, {yb - 3 * h / 4, 0, tw}, {yb - h, 0, tw}});
        break;
    }
    case 10: {
        const double H = d(1), B = d(2), t3 = d(3), t4 = d(4);
        const double h = H - t3 / 2, b = B - t4 / 2, a = t3 * b + t4 * h;
        // Each leg runs from the corner along its centreline, so its first moment is half its
        // length squared times its thickness. The corner then lies at (-yb, zb), and the path goes
        // from the tip of one leg through it to the tip of the other.
        const double zb = (b * b * t3 / 2) / a, yb = (h * h * t4 / 2) / a;
        set_walls({{h - yb, zb, t4}, {3 * h / 4 - yb, zb, t4}, {h / 2 - yb, zb, t4}, {h / 4 - yb, zb, t4}, {-yb, zb, t4},
                   {-yb, zb - b / 4, t3}, {-yb, zb - b / 2, t3}, {-yb, zb - 3 * b / 4, t3}, {-yb, zb - b, t3}});
        break;
    }
    case 0: {
        // User points are taken as given, without normalising or moving them to a centroid. The
        // count must have passed the 20-point limit in BMSECDEF_TRAP, because these loops do not
        // check it.
        w.points = sp.value_count;
        for (std::int32_t i = 1; i <= w.points; ++i) {
            const auto k = static_cast<std::size_t>(i - 1);
            w.y[k] = d(3 * i - 2), w.z[k] = d(3 * i - 1), w.t[k] = d(3 * i);
        }
        const auto& bs = materials::BEAM_SECTION_STATE;
        w.y0 = bs.value_pair[0], w.z0 = bs.value_pair[1];
        break;
    }
    default: break;
    }
    // Kinds 1, 2 and 6 keep the rule set above; for the rest each wall point is a rule point. The
    // closing search runs for user sections only, so the built-in closed shapes leave closing at
    // 0.
    if (sp.kind == 0 || sp.kind == 3 || sp.kind == 4 || sp.kind == 5 || sp.kind >= 7) {
        make_segments();
        sp.rule_points = w.points;
        if (sp.kind == 0) find_cell();
    }
    (void)beam_option;
}

// Prepares the shared beam records in a fixed order: material, section constants, releases,
// section points, then displacements. When skip returns with its low bit set the function has left
// early, and apart from the density those records still describe an earlier element.
void BEAM_PROPERTIES(std::int32_t dofs, std::int32_t& skip, std::int32_t beam_option, std::int32_t& has_section,
                     std::int32_t section_switch, std::int32_t matl_code, std::int32_t nonlinear_switch,
                     std::int32_t geometric) {
    auto& loop = equations::ELEM_LOOP;
    auto& mat = BEAM_MATERIAL;
    auto& rc = BEAM_REAL_CONSTANTS;
    auto& gw = BEAM_GROUP_WORDS;
    const std::span<const std::int32_t> map(ELEM_DOFS.ELEM_LM.data(), 12);
    // 1.
    mat.density = 0;
    line_hist_locate(88);
    skip = 0;
    // 2. The block test of a stiffness pass.
    const std::int32_t phase = equations::PHASE_CODE.load();
    if (loop.STIFF_KEEP <= 0 && phase != 3 && !stress_pass()) {
        const auto& ec = equations::EQUATION_CONTROL;
        equations::IN_BLOCK(skip, map, dofs, ec.range_first1, ec.range_last2);
        if ((skip & 1) != 0) return;
    }
    // Only the low bit decides the skip, so any other bits from the block test are cleared before
    // the caller sees the word.
    skip = 0;
    // 3.
    mat.eps0 = mat.eps0_copy = 0;
    materials::BEAM_SECTION();
    // 4. The third node of a two-node element.
    if (loop.node_count < 3 || loop.nodes[2] == 0) {
        // A group of type 3 has no separate orientation node, so node 2 and its coordinates are
        // repeated as node 3. Other groups leave the missing node to BEAM_SECTION_INIT.
        if (modeldb::GROUP_TABLE.word(CUR_GROUP.group, 1) == 3) {
            for (int k = 0; k < 3; ++k) ELEM_DOFS.coords[static_cast<std::size_t>(6 + k)] = ELEM_DOFS.coords[static_cast<std::size_t>(3 + k)];
            loop.nodes[2] = loop.nodes[1];
        } else {
            BEAM_SECTION_INIT(beam_option);
        }
    }
    // 6. Material.
    const std::int32_t raw_set = CUR_GROUP.material_set;
    if (raw_set < -30000) {
        connector_beam_material(raw_set);
    } else {
        rc.tension_only = 0;
        // Higher digits and the sign are dropped: -20005 refers to set 5.
        const std::int32_t set = std::abs(raw_set) % 10000;
        const std::int32_t temp_code = set == 0 ? 0 : materials::temperature_code(set);
        driver::STEP_RESET.material_temp_word = temp_code;
        mat.T = 0;
        if (temp_code > 0) mat.T = level_average(0);
        materials::ELEM_MAT_PROPS(0, 4, matl_code, mat.T);
        using namespace materials;
        mat.E = prop_value(SLOT_EX, set);
        mat.G = prop_value(SLOT_GXY, set);
        mat.nu = prop_value(SLOT_NUXY, set);
        mat.alpha = prop_value(SLOT_ALPX, set);
        if (mat.G == 0 || gw.connector_mark < 0) mat.G = mat.E / (2 * (1 + mat.nu));
        mat.hardening = ELEM_SHAPE_TABLES.HARDENING_KIND;
        if (matl_code == 3 && ELEM_SHAPE_TABLES.HARDENING_KIND == 1) mat.hardening = kinematic_share(set);
        if (matl_code == 5) {
            CURVE_SETUP(6);
            // G was already derived from E above, so it is still zero here only when E gave
            // nothing either. Both then come from the slope of the stress-strain curve near zero
            // strain.
            if (mat.G == 0) {
                const auto& cw = MATL_CURVE_WORK;
                const auto e = [&](int i) { return static_cast<double>(cw.e[static_cast<std::size_t>(i - 1)]); };
                const auto s = [&](int i) { return static_cast<double>(cw.s[static_cast<std::size_t>(i - 1)]); };
                if (cw.n >= 2) {
                    if (e(1) < 0) {
                        // The curve also covers compression, so this finds the first point with
                        // non-negative strain. If it lies exactly at zero, the slope to the next
                        // point is used: strains -0.002, 0, 0.001 with stresses -400, 0, 200 give
                        // 200 / 0.001 = 200000. Otherwise, or when zero is the last point, the
                        // slope from the preceding point is used. With all strains negative E is
                        // left unchanged.
                        int i = 0;
                        for (int k = 1; k <= cw.n; ++k)
                            if (e(k) >= 0) {
                                i = k;
                                break;
                            }
                        if (i > 0 && e(i) == 0 && i < cw.n) mat.E = (s(i + 1) - s(i)) / (e(i + 1) - e(i));
                        else if (i > 1) mat.E = (s(i) - s(i - 1)) / (e(i) - e(i - 1));
                    } else {
                        mat.E = (s(2) - s(1)) / (e(2) - e(1));
                    }
                }
                mat.G = mat.E / (2 * (1 + mat.nu));
            }
        } else if (matl_code == 9) {
            MAT_PROPS_LOAD(set, mat.E, mat.nu);
        } else if (matl_code > 100) {
            mat.user_dT = mat.T - level_average(1);
            mat.user_T2 = post_convergence_or_stress() ? 0.0 : level_average(2);
        } else if (matl_code >= 3) {
            mat.yield = prop_value(SLOT_YIELD, set);
            mat.Et = prop_value(SLOT_TANGENT, set);
        }
        // The expansion changes.
        mat.alpha_change1 = mat.alpha_change2 = 0;
        if (temp_code != 0 && (matl_code == 3 || matl_code == 9 || !post_convergence_or_stress())) {
            const double T1 = level_average(1);
            const double a_new = equations::PROPRT(2, mat.T - T1);
            // The change is old minus new, so it has to be taken before alpha is overwritten on
            // the next line. The second change below is measured from the new value.
            mat.alpha_change1 = mat.alpha - a_new;
            mat.alpha = a_new;
            if (matl_code == 3 || matl_code == 9) mat.alpha_change2 = mat.alpha - equations::PROPRT(2, level_average(2));
        }
        mat.density = prop_entry(SLOT_DENSITY, set);
        if (temp_code > 0) {
            double E = mat.E, EY = mat.E, EZ = mat.E, nu = mat.nu, nxz = mat.nu, nyz = mat.nu, G = mat.G, gxz = mat.G,
                   gyz = mat.G, a = mat.alpha, ay = mat.alpha, az = mat.alpha;
            // The single set of constants is passed as if it were orthotropic, through local
            // copies. Only G is taken back; changes to the other copies are discarded.
            CHK_ORTHO(E, EY, EZ, nu, nxz, nyz, G, gxz, gyz, a, ay, az, 1);
            mat.G = G;
        }
    }
    // 7. Section constants.
    const bool thermal = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    const std::int32_t kind = loop.BEAM_KIND;
    // Each branch below fills only some of these, so they are zeroed first to keep values of the
    // previous element out.
    rc.J = rc.Iyy = rc.Izz = rc.Asy = rc.Asz = rc.hy = rc.hz = rc.Iyz = rc.dTy = rc.dTz = rc.ctor = 0;
    rc.offsets.fill(0), rc.shear_centre.fill(0), rc.stress_point.fill(0);
    rc.A = RC(1);
    if (kind != 4) {
        rc.Iyy = rc.Izz = RC(2);
        rc.J = 2 * RC(2);
        rc.hy = RC(3);
        if (rc.hy != 0) rc.hz = rc.A / rc.hy;
        rc.release = {static_cast<std::int32_t>(RC(4)), static_cast<std::int32_t>(RC(5))};
        // There is no default factor here: a missing constant gives zero shear area, unlike the
        // untapered space beam below, where it counts as 1.0.
        rc.Asy = rc.Asz = RC(6) * rc.A;
        if (thermal) rc.dTy = rc.dTz = RC(7);
    } else if (beam_option == 0 || beam_option == 1) {
        rc.Iyy = RC(2), rc.Izz = RC(3), rc.hy = RC(4), rc.hz = RC(5);
        rc.release = {static_cast<std::int32_t>(RC(6)), static_cast<std::int32_t>(RC(7))};
        rc.J = RC(8) == 0 ? rc.Iyy + rc.Izz : RC(8);
        // Each shear-area factor defaults to 1.0 on its own.
        rc.Asy = shear_factor(9) * rc.A;
        rc.Asz = shear_factor(10) * rc.A;
        if (thermal) rc.dTy = RC(11), rc.dTz = RC(12);
        rc.ctor = RC(14);
    } else if (beam_option == 2) {
        const double AI = RC(1), AJ = RC(2);
        rc.A_end = {AI, AJ};
        rc.Iyy_end = {RC(3), RC(4)};
        rc.Izz_end = {RC(5), RC(6)};
        rc.hy_end = {RC(7), RC(8)};
        rc.hz_end = {RC(9), RC(10)};
        rc.release = {static_cast<std::int32_t>(RC(11)), static_cast<std::int32_t>(RC(12))};
        rc.J_end = {RC(13) == 0 ? RC(3) + RC(5) : RC(13), RC(14) == 0 ? RC(4) + RC(6) : RC(14)};
        // This is the exact length average of an area whose side varies linearly. End areas 4 and
        // 1 give (4 + 2 + 1) / 3 = 2.333.
        rc.A = (AI + std::sqrt(AI * AJ) + AJ) / 3;
        const auto mean5 = [](double p, double q) {
            // The same average for quantities that grow with the fourth power of a linear
            // dimension, as second moments do. End values 16 and 1 give (16 + 8 + 4 + 2 + 1) / 5 =
            // 6.2.
            return (p + std::pow(p * p * p * q, 0.25) + std::sqrt(p * q) + std::pow(p * q * q * q, 0.25) + q) / 5;
        };
        rc.Iyy = mean5(rc.Iyy_end[0], rc.Iyy_end[1]);
        rc.Izz = mean5(rc.Izz_end[0], rc.Izz_end[1]);
        rc.J = mean5(rc.J_end[0], rc.J_end[1]);
        rc.hy = (rc.hy_end[0] + rc.hy_end[1]) / 2;
        rc.hz = (rc.hz_end[0] + rc.hz_end[1]) / 2;
        rc.Asy = RC(15) * rc.A;
        rc.Asz = RC(16) * rc.A;
        if (thermal) rc.dTy = RC(17), rc.dTz = RC(18);
        rc.ctor = RC(20);
    } else {
        beam_stop(" Improper real constant set is used.");
    }
    // 8. Release flags.
    auto& flags = BEAM_WORK.release_flags;
    for (int end = 0; end < 2; ++end)
        for (int dof = 1; dof <= 6; ++dof)
            flags[static_cast<std::size_t>(6 * end + dof - 1)] = release_digit(rc.release[static_cast<std::size_t>(end)], dof) ? 1 : 0;
    // 9. General sections.
    if (beam_option == 1) {
        rc.Iyz = RC(27);
        rc.offsets = {RC(15), RC(16), RC(17), RC(18), RC(19), RC(20)};
        rc.stress_point = {RC(25), RC(26)};
        for (int end = 0; end < 2; ++end) {
            const double y = RC(21 + 2 * end), z = RC(22 + 2 * end);
            // A shear centre is kept only if it lies further from the origin than one hundredth of
            // the square root of A, so A = 100 needs more than 0.1. Smaller values stay at the
            // zeros filled in above.
            if (y * y + z * z > rc.A / 10000) {
                rc.shear_centre[static_cast<std::size_t>(2 * end)] = y;
                rc.shear_centre[static_cast<std::size_t>(2 * end + 1)] = z;
            }
        }
    }
    // 10. The section.
    auto& sp = BEAM_SECTION_POINTS;
    sp.N = 0;
    if (CUR_GROUP.R_count < 47 || RC(47) == 0) {
        has_section = 0;
        if (matl_code < 3) {
            sp.kind = -1;
        } else {
            // The latch limits the warning to once until the group words are reset, and the other
            // tests confine it to the first step before any iteration or stress pass.
            if (gw.rectangle_warned == 0 && driver::STEP_STATE.RUN_STEP == 1 && !post_convergence_or_stress()) {
                gw.rectangle_warned = 1;
                shell::MSG_SCREEN(10593, {}, 1);
                shell::MSG_SCREEN(10594, {}, 1);
                const float args[2] = {static_cast<float>(CUR_GROUP.group), static_cast<float>(CUR_GROUP.rc_set)};
                shell::MSG_SCREEN(10595, args, 1);
                driver::report_line("");
                driver::report_line("");
                driver::report_line("     Warning: Beam_section is not defined; a rectangular cross_");
                driver::report_line("              section is assumed.  If you are using KWP file,");
                driver::report_line("              beam_section needs to be redifined.");
                driver::report_line("     ( Element Group no.=" + common::fmt_i(CUR_GROUP.group, 3) + "  , Real Constant no.=" +
                                    common::fmt_i(CUR_GROUP.rc_set, 3) + " )");
            }
            sp.kind = 1;
            BMSECDEF_PROPS(beam_option, section_switch);
            sp.N = sp.rule_points;
        }
    } else {
        has_section = 1;
        BMSECDEF_TRAP(kind, beam_option);
        if (matl_code >= 3) {
            BMSECDEF_PROPS(beam_option, section_switch);
            // Without this branch N stays 0, so an element with matl_code below 3 has a section
            // but no stress points. A user section counts one more than its wall points.
            sp.N = sp.rule_points + (sp.kind == 0 ? 1 : 0);
        }
    }
    // 11. Displacements: totals and increments of the step.
    auto& du = BEAM_DISPLACEMENTS;
    du.total.fill(0), du.step.fill(0);
    const auto& cur = driver::VECTORS.DISP_CUR;
    for (std::size_t i = 0; i < 12; ++i) {
        const std::int32_t r = map[i];
        // Equation numbers start at 1. A freedom without an equation, or with one beyond the
        // vector, keeps the zero set above.
        if (r < 1 || static_cast<std::size_t>(r) > cur.size()) continue;
        const double u = cur[static_cast<std::size_t>(r - 1)];
        du.total[i] = std::fabs(u) <= 1e-50 ? 0.0 : u;
    }
    // In a linear run the whole displacement counts as the step. This has to be settled before the
    // rotation check, which reads the step values.
    if (nonlinear_switch == 0) du.step = du.total;
    else equations::GATHER_DU(map, 12, du.step, 2);
    // 12.
    if (geometric != 0)
        driver::CHK_INC_ROTATION(loop.ITER_COUNT, driver::STEP_STATE.STRESS_PASS_KIND, 2, du.step, driver::STEP_RESET.reason);
}

} // namespace solver::elements
