// Beam section services shared by the section integration and the stress
// output: the section dimensions of a station (tapered beams interpolate
// them), the coordinates and area weights of section points and wall
// sub-points, the fixed-end forces of distributed element loads, the removal
// of the element-load part from printed point stresses, and the shear
// stresses at the printed points.
#include <algorithm>
#include <cmath>

#include "common/fortran_format.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "modeldb/startup_tables.h"
#include "solver/driver/run_end.h"
#include "solver/driver/time_curves.h"
#include "solver/elements/beam/beam_element.h"
#include "solver/elements/beam/line_support.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/face_pressure.h"
#include "solver/elements/structural/edge_loads.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

namespace {

constexpr double kPi = 3.14159265358979;

// Inputs are numbered from 1, so sec(1) reads d[0]. There is no range check here, unlike RC; the
// callers in this file stay within 1 to 8.
double sec(int k) { return static_cast<double>(BEAM_SECTION_POINTS.d[static_cast<std::size_t>(k - 1)]); }
// Real constants are also numbered from 1, but a number outside the group's count gives 0. A group
// with a short list therefore reads as having no end release or no taper dimension.
double RC(int k) {
    const auto& g = CUR_GROUP;
    return k >= 1 && k <= g.R_count ? static_cast<double>(g.R[static_cast<std::size_t>(k - 1)]) : 0.0;
}
bool plane_beam() { return equations::ELEM_LOOP.BEAM_KIND != 4; }
// Kinds 1, 2 and 6 are the solid sections: rectangle, circle and four-cornered section. The kinds
// accepted here are described by wall segments instead, and this test decides which formulas a
// section gets in both the coordinate and the shear routine.
bool wall_kind(std::int32_t kind) { return kind == 0 || kind == 3 || kind == 4 || kind == 5 || kind >= 7; }

// A point turned into the principal axes of the section.
void to_principal(double& y, double& z) {
    const double c = BEAM_WORK.c, s = BEAM_WORK.s;
    // Both results are formed before either is stored, because each needs the old y and z. The
    // inverse turn, with the signs of s swapped, is in BEAM_LOAD_STRESS_CORRECTION.
    const double a = c * y + s * z, b = c * z - s * y;
    y = a, z = b;
}

} // namespace

// Fills the shared BEAM_STATION_DIMS for one station, so it must run before BEAM_POINT_COORDS or a
// stress formula uses that station. Mode 2 also recomputes area and inertias of a tapered section;
// other modes give only its dimensions. Is goes with distances in z and It with distances in y.
// Kinds without a case keep whatever dimensions the previous call left.
void BEAM_STATION_SECTION(std::int32_t beam_option, std::int32_t station, std::int32_t mode) {
    auto& st = BEAM_STATION_DIMS;
    const auto& rc = BEAM_REAL_CONSTANTS;
    const std::int32_t kind = BEAM_SECTION_POINTS.kind;
    const bool tapered = beam_option == 2;
    // The weight of the second end. With xi = 0.5, a dimension of 10 at the first end and 20 at
    // the second gives 15. An untapered beam has weight 0, and a station outside 1 to 3 is taken
    // as the nearest one.
    const double w2 = tapered ? BEAM_SECTION_POINTS.xi[static_cast<std::size_t>(std::clamp(station, 1, 3) - 1)] : 0.0;
    const double w1 = 1 - w2;
    // The element's own values; a tapered section of the kinds that have no
    // station formulas keeps them too.
    st.A = rc.A, st.Is = rc.Iyy, st.It = rc.Izz, st.Ist = beam_option == 1 ? rc.Iyz : 0.0;
    switch (kind) {
    case 1:
        if (!tapered) {
            st.b = rc.hy, st.h = rc.hz;
        } else if (sec(1) == 0) {
            // A zero first section input means the taper comes from the real constants. They are
            // paired by dimension (7 and 8 for b, 9 and 10 for h), whereas the section inputs
            // below are paired by end.
            st.b = RC(7) * w1 + RC(8) * w2, st.h = RC(9) * w1 + RC(10) * w2;
        } else {
            st.b = sec(1) * w1 + sec(3) * w2, st.h = sec(2) * w1 + sec(4) * w2;
        }
        if (tapered && mode == 2) {
            st.A = st.b * st.h, st.It = st.b * st.b * st.b * st.h / 12, st.Is = st.b * st.h * st.h * st.h / 12, st.Ist = 0;
        }
        break;
    case 2:
        st.R = tapered ? sec(1) * w1 + sec(2) * w2 : rc.hy / 2;
        if (tapered && mode == 2) st.A = kPi * st.R * st.R, st.Is = st.It = kPi * std::pow(st.R, 4) / 4, st.Ist = 0;
        break;
    case 3:
        if (tapered) {
            // Outer diameter and wall thickness become the mean radius, since the ring formulas
            // work on the wall's centre line. Diameter 100 and thickness 10 give r = 45, and 2 pi
            // r t then equals the exact ring area, about 2827.
            st.r = ((sec(1) - sec(2)) / 2) * w1 + ((sec(3) - sec(4)) / 2) * w2;
            st.t = sec(2) * w1 + sec(4) * w2;
        } else {
            st.t = sec(2), st.r = (sec(1) - sec(2)) / 2;
        }
        if (tapered && mode == 2) st.A = 2 * kPi * st.r * st.t, st.Is = st.It = kPi * st.r * st.r * st.r * st.t, st.Ist = 0;
        break;
    case 4:
        if (tapered) {
            // D1 and D2 are distances between wall centre lines: outer size less one thickness of
            // the walls across it. Inputs 100, 60, 4 and 5 give D1 = 95, D2 = 56, ta = 4 and tb =
            // 5.
            st.D1 = (sec(1) - sec(4)) * w1 + (sec(5) - sec(8)) * w2;
            st.D2 = (sec(2) - sec(3)) * w1 + (sec(6) - sec(7)) * w2;
            st.ta = sec(3) * w1 + sec(7) * w2;
            st.tb = sec(4) * w1 + sec(8) * w2;
        } else {
            st.D1 = sec(1) - sec(4), st.D2 = sec(2) - sec(3), st.ta = sec(3), st.tb = sec(4);
        }
        if (tapered && mode == 2) {
            const double D1 = st.D1, D2 = st.D2, ta = st.ta, tb = st.tb;
            st.A = 2 * (D2 * tb + D1 * ta);
            // Outer rectangle less inner rectangle. Adding a thickness to a centre-line distance
            // restores the outer size and subtracting it gives the opening: 95 + 5 = 100 and 95 -
            // 5 = 90 in the example above.
            st.It = (std::pow(D1 + tb, 3) * (D2 + ta) - std::pow(D1 - tb, 3) * (D2 - ta)) / 12;
            st.Is = ((D1 + tb) * std::pow(D2 + ta, 3) - (D1 - tb) * std::pow(D2 - ta, 3)) / 12;
            st.Ist = 0;
        }
        break;
    case 5:
        if (tapered) {
            // The depth is measured between the flange centre lines, so one flange thickness comes
            // off the overall depth.
            st.d = (sec(1) - sec(3)) * w1 + (sec(5) - sec(7)) * w2;
            st.bf = sec(2) * w1 + sec(6) * w2;
            st.tf = sec(3) * w1 + sec(7) * w2;
            st.tw = sec(4) * w1 + sec(8) * w2;
        } else {
            st.d = sec(1) - sec(3), st.bf = sec(2), st.tf = sec(3), st.tw = sec(4);
        }
        if (tapered && mode == 2) {
            st.A = 2 * st.bf * st.tf + st.d * st.tw;
            // Thin-wall inertias: the web's inertia about its own centre line is left out here,
            // and the flanges' inertia about their own centre lines is left out of It below.
            st.Is = st.bf * st.bf * st.bf * st.tf / 6;
            st.It = st.bf * st.d * st.d * st.tf / 2 + st.d * st.d * st.d * st.tw / 12;
            st.Ist = 0;
        }
        break;
    default: break;
    }
}

// Coordinates come from the dimensions of the last BEAM_STATION_SECTION call; the unnamed station
// argument is not used. With m = 0, j is a section point; otherwise j is a wall segment, with m =
// 1 for its start, 2 for its end and any other value for its middle. dA already contains the
// factor L, and stays 0 for the m = 0 points of wall kinds.
void BEAM_POINT_COORDS(std::int32_t, std::int32_t j, double& y, double& z, double& dA, std::int32_t,
                       std::int32_t m) {
    y = z = dA = 0;
    const auto& sp = BEAM_SECTION_POINTS;
    const auto& w = BEAM_SECTION_WALLS;
    const auto& st = BEAM_STATION_DIMS;
    const auto& rc = BEAM_REAL_CONSTANTS;
    const double L = BEAM_FRAME.L;
    const auto jj = static_cast<std::size_t>(std::clamp(j, 1, kSectionPoints) - 1);
    if (plane_beam()) {
        y = sp.eta[jj] * rc.hy;
        dA = L * sp.widths[std::min<std::size_t>(jj, 4)] * rc.hy;
        return;
    }
    const std::int32_t kind = sp.kind;
    if (!wall_kind(kind)) {
        if (kind == 2) {
            const double rho = sp.eta[jj] * st.R, phi = 2 * kPi * sp.zeta[jj];
            y = rho * std::cos(phi), z = rho * std::sin(phi);
            // The area factor of polar coordinates: R from the radial variable times 2 pi rho from
            // the angle, which runs through a full turn as zeta goes from 0 to 1. The weights of
            // the integration rule are not included.
            dA = 2 * kPi * L * st.R * rho;
        } else if (kind == 6) {
            const double xi = sp.eta[jj], et = sp.zeta[jj];
            // Bilinear shape functions on a square running from -0.5 to 0.5. At the centre each is
            // 0.25, so the point is the mean of the four corners; at (0.5, -0.5) the first is 1
            // and the others vanish.
            const double N[4] = {(xi + 0.5) * (0.5 - et), (xi + 0.5) * (et + 0.5), (et + 0.5) * (0.5 - xi),
                                 (0.5 - et) * (0.5 - xi)};
            const double Nx[4] = {0.5 - et, et + 0.5, -(et + 0.5), -(0.5 - et)};
            const double Ne[4] = {-(xi + 0.5), xi + 0.5, 0.5 - xi, -(0.5 - xi)};
            double yx = 0, ye = 0, zx = 0, ze = 0;
            for (int i = 0; i < 4; ++i) {
                y += N[i] * w.y[static_cast<std::size_t>(i)];
                z += N[i] * w.z[static_cast<std::size_t>(i)];
                yx += Nx[i] * w.y[static_cast<std::size_t>(i)], ye += Ne[i] * w.y[static_cast<std::size_t>(i)];
                zx += Nx[i] * w.z[static_cast<std::size_t>(i)], ze += Ne[i] * w.z[static_cast<std::size_t>(i)];
            }
            // The Jacobian determinant keeps its sign: it is positive when the corners run
            // counterclockwise in the y-z plane, and reversing their order would make the weight
            // negative.
            dA = L * (yx * ze - ye * zx);
        } else {
            y = sp.eta[jj] * st.b, z = sp.zeta[jj] * st.h;
            dA = L * st.b * st.h;
        }
        return;
    }
    // Pipe, box and I-section tables hold unit shapes that are stretched by the station's
    // dimensions, so one table serves each station of a taper. Kinds 0 and 7 upward hold real
    // coordinates and pass through unchanged.
    const auto scale = [&](double& a, double& b) {
        if (kind == 3) a *= st.r, b *= st.r;
        else if (kind == 4) a *= st.D1, b *= st.D2;
        else if (kind == 5) a *= st.d, b *= st.bf;
    };
    if (m == 0) {
        if (kind == 0 && j == sp.N) {
            y = rc.stress_point[0], z = rc.stress_point[1];
        } else {
            const auto k = static_cast<std::size_t>(std::clamp(j, 1, kWallPoints) - 1);
            y = w.y[k], z = w.z[k];
            if (kind == 0) y -= w.y0, z -= w.z0;
        }
        scale(y, z);
        if (kind == 0 || kind >= 7) to_principal(y, z);
        return;
    }
    const auto s = static_cast<std::size_t>(std::clamp(j, 1, kWallPoints) - 1);
    const double y1 = w.y1[s], z1 = w.z1[s], y2 = w.y2[s], z2 = w.z2[s];
    y = m == 1 ? y1 : m == 2 ? y2 : (y1 + y2) / 2;
    z = m == 1 ? z1 : m == 2 ? z2 : (z1 + z2) / 2;
    const double f = w.thickness[s];
    scale(y, z);
    switch (kind) {
    // An equal share of the ring's area for each segment, with f as a factor on the wall
    // thickness. The max keeps an empty wall table from dividing by zero.
    case 3: dA = 2 * kPi * st.r * st.t * f / std::max(w.segments, 1) * L; break;
    case 4:
        // Each box wall is cut into four segments, hence the division by 4. Segments 1 to 4 and 9
        // to 12 lie on the walls of length D2 and thickness tb, the other two groups on those of
        // length D1. A number beyond 16 leaves dA at 0.
        if ((j >= 1 && j <= 4) || (j >= 9 && j <= 12)) dA = st.D2 * st.tb * f / 4 * L;
        else if ((j >= 5 && j <= 8) || (j >= 13 && j <= 16)) dA = st.D1 * st.ta * f / 4 * L;
        break;
    case 5: dA = (j >= 7 && j <= 10 ? st.d * st.tw : st.bf * st.tf) * f / 4 * L; break;
    default:
        // For these kinds the table thickness is a real thickness, not a factor. The length uses
        // the end coordinates from before the shift and turn, which would not alter it.
        dA = std::hypot(y2 - y1, z2 - z1) * f * L;
        if (kind == 0) y -= w.y0, z -= w.z0;
        to_principal(y, z);
        break;
    }
}

// Returns the two end points and, as third entry, a point that fixes the bending plane. A beam
// from (0,0,0) to (2,0,0) gets (0,1,0). For kind 4 the third point merely repeats the first, since
// that kind takes its axes from the triad.
void BEAM_LOAD_ORIENT(std::int32_t element, std::span<double, 3> x, std::span<double, 3> y, std::span<double, 3> z,
                      std::int32_t beam_kind) {
    const auto& F = BEAM_FRAME;
    x[0] = F.Xc[0], x[1] = F.Xc[1], y[0] = F.Xc[2], y[1] = F.Xc[3], z[0] = F.Xc[4], z[1] = F.Xc[5];
    const double dx = x[1] - x[0], dy = y[1] - y[0], dz = z[1] - z[0];
    const double h2 = dx * dx + dy * dy;
    const double limit = static_cast<double>(1e-20f);
    if (std::sqrt(h2 + dz * dz) < limit) {
        const float args[1] = {static_cast<float>(element)};
        shell::MSG_BOX(10269, args, 2);
        driver::RUN_END();
    }
    x[2] = x[0], y[2] = y[0], z[2] = z[0];
    if (beam_kind != 4) {
        // This compares a squared length, so a beam counts as vertical when its horizontal run is
        // below about 1e-10. The perpendicular would then be a division by nearly zero, and the
        // global y direction replaces it.
        if (h2 > limit) {
            const double h = std::sqrt(h2);
            x[2] += -dy / h, y[2] += dx / h;
        } else {
            y[2] += 1;
        }
    }
}

// Adds up the fixed-end forces of up to four uniform loads in local axes: three forces and three
// moments at each end. An element number of 0 or a kind other than 3 and 4 leaves the caller's
// array untouched; past that check it is cleared first, so an unloaded element returns zeros.
void BEAM_ELEMENT_LOADS(std::int32_t beam_kind, std::int32_t run_step, std::span<float, 12> forces, std::int32_t beam_option,
                        const Triad& T) {
    const std::int32_t element = equations::ELEM_LOOP.current;
    if (element == 0 || (beam_kind != 3 && beam_kind != 4)) return;
    std::fill(forces.begin(), forces.end(), 0.0f);
    const std::int32_t psr = modeldb::FILE_TABLE.psr;
    if (modeldb::DB_GET_INT(psr, element, 1) == 0) return;
    const std::int32_t o = modeldb::FACE_LOAD_WORK.pressure_base();
    const std::int32_t code = modeldb::DB_GET_INT(psr, element, o + 1);
    if (code == 0) return;
    const std::int32_t csys = modeldb::DB_GET_INT(psr, element, o + 8);
    std::array<float, 4> q{};
    std::array<std::int32_t, 4> curves{};
    modeldb::DB_GET_REALS(psr, element, o + 2, 4, q.data());
    modeldb::DB_GET_INTS(psr, element, 2, 4, curves.data());
    std::array<double, 3> x{}, y{}, z{};
    BEAM_LOAD_ORIENT(element, x, y, z, beam_kind);
    const double L = std::sqrt((x[1] - x[0]) * (x[1] - x[0]) + (y[1] - y[0]) * (y[1] - y[0]) + (z[1] - z[0]) * (z[1] - z[0]));
    // The two end release codes sit at different places in the real constants: 4 and 5 for a plane
    // beam, 6 and 7 for an untapered space beam, 11 and 12 for a tapered one, whose constants 7 to
    // 10 may hold dimensions.
    std::array<std::int32_t, 2> release{};
    if (beam_kind != 4) release = {static_cast<std::int32_t>(RC(4)), static_cast<std::int32_t>(RC(5))};
    else if (beam_option < 2) release = {static_cast<std::int32_t>(RC(6)), static_cast<std::int32_t>(RC(7))};
    else release = {static_cast<std::int32_t>(RC(11)), static_cast<std::int32_t>(RC(12))};
    for (int k = 1; k <= 4; ++k) {
        const std::int32_t d = GET_DIGIT(code, k);
        const double qk = q[static_cast<std::size_t>(k - 1)];
        const std::int32_t c = curves[static_cast<std::size_t>(k - 1)];
        // A load needs a direction digit, an intensity and a time curve; without a curve it is
        // dropped, not taken as constant.
        if (d == 0 || qk == 0 || c == 0) continue;
        const double f = driver::curve_value(run_step, c);
        if (f == 0) continue;
        double px = 0, ps = 0, pt = 0;
        // Digit 4 is a load normal to the beam, already in local axes. The load's position k
        // selects the side: 1 and 3 act along -s and +s, 2 and 4 along +t and -t.
        if (d == 4) {
            if (k == 1) ps = -qk;
            else if (k == 2) pt = qk;
            else if (k == 3) ps = qk;
            else pt = -qk;
        } else if (d >= 1 && d <= 3) {
            std::array<double, 6> g{};
            if (csys == 0) {
                g[static_cast<std::size_t>(d - 1)] = qk;
            } else if (const auto* cs = modeldb::CSYS_TABLE.find(csys)) {
                // Axis d of the coordinate system is read as a column of its stored matrix. If the
                // system is not found, g stays zero and the load has no effect.
                for (int i = 0; i < 3; ++i) g[static_cast<std::size_t>(i)] = qk * cs->axes[static_cast<std::size_t>(d - 1 + 3 * i)];
            }
            // Turned into local axes: a space beam with its current triad, a
            // plane beam with the triad of its three points.
            Triad E = T;
            if (beam_kind != 4) {
                const double e1[3] = {(x[1] - x[0]) / L, (y[1] - y[0]) / L, (z[1] - z[0]) / L};
                const double p3[3] = {x[2] - x[0], y[2] - y[0], z[2] - z[0]};
                // The cross product of the beam axis and the third point gives the plane's normal,
                // and the normal crossed with the axis gives the in-plane direction. For the beam
                // along x this yields (0,0,1) and (0,1,0), a right-handed set.
                double e3[3] = {e1[1] * p3[2] - e1[2] * p3[1], e1[2] * p3[0] - e1[0] * p3[2], e1[0] * p3[1] - e1[1] * p3[0]};
                const double n3 = std::sqrt(e3[0] * e3[0] + e3[1] * e3[1] + e3[2] * e3[2]);
                for (double& v : e3) v = n3 > 0 ? v / n3 : 0.0;
                const double e2[3] = {e3[1] * e1[2] - e3[2] * e1[1], e3[2] * e1[0] - e3[0] * e1[2], e3[0] * e1[1] - e3[1] * e1[0]};
                for (int j = 1; j <= 3; ++j) tri(E, 1, j) = e1[j - 1], tri(E, 2, j) = e2[j - 1], tri(E, 3, j) = e3[j - 1];
            }
            TRANS3_VEC(g, E, g, 3, 1);
            px = g[0], ps = g[1], pt = g[2];
        } else {
            // Load-code digits 5 to 9 carry no load of a beam.
            continue;
        }
        // Clamped-end values of a uniform load: qL/2 at each end and moments of qL*L/12 with
        // opposite signs. With ps = 6 and L = 2 the shears are 6 and 6 and the moments about t are
        // +2 and -2. The moments from pt have the reverse signs because of the right-handed axes.
        std::array<float, 12> fe = {static_cast<float>(px * L / 2), static_cast<float>(ps * L / 2), static_cast<float>(pt * L / 2),
                                    0.0f, static_cast<float>(-pt * L * L / 12), static_cast<float>(ps * L * L / 12),
                                    static_cast<float>(px * L / 2), static_cast<float>(ps * L / 2), static_cast<float>(pt * L / 2),
                                    0.0f, static_cast<float>(pt * L * L / 12), static_cast<float>(-ps * L * L / 12)};
        // The releases act on this load's clamped-end forces before the curve factor is applied
        // and the result is added to the total.
        if (release[0] + release[1] != 0) {
            std::array<double, 12> wide{};
            for (std::size_t i = 0; i < 12; ++i) wide[i] = fe[i];
            BEAM_END_RELEASES(wide, release, L);
            for (std::size_t i = 0; i < 12; ++i) fe[i] = static_cast<float>(wide[i]);
        }
        for (std::size_t i = 0; i < 12; ++i)
            forces[i] = static_cast<float>(static_cast<double>(forces[i]) + f * static_cast<double>(fe[i]));
    }
}

// Subtracts from the printed stresses, and if printed from the total strains, what the element
// loads' end forces cause. Each call subtracts again from the arrays in place, so it must run once
// per set of stresses.
void BEAM_LOAD_STRESS_CORRECTION(std::int32_t beam_option, std::int32_t integration_mode, std::int32_t matl_code) {
    const auto& fef = BEAM_WORK.load_forces;
    auto& pa = BEAM_POINT_ARRAYS;
    const auto& sp = BEAM_SECTION_POINTS;
    const auto& st = BEAM_STATION_DIMS;
    const double E = BEAM_MATERIAL.E;
    const double c = BEAM_WORK.c, s = BEAM_WORK.s;
    // End forces become section resultants by reversing the sign at the first end. End forces of 5
    // and 5 along the axis give N = -5 and +5, and their mean, 0, at the middle station.
    const double N1 = -fef[0], Ms1 = -fef[4], Mt1 = -fef[5];
    const double N3 = fef[6], Ms3 = fef[10], Mt3 = fef[11];
    for (std::int32_t u = 1; u <= 3; ++u) {
        const double N = u == 1 ? N1 : u == 3 ? N3 : (N1 + N3) / 2;
        const double Ms = u == 1 ? Ms1 : u == 3 ? Ms3 : (Ms1 + Ms3) / 2;
        const double Mt = u == 1 ? Mt1 : u == 3 ? Mt3 : (Mt1 + Mt3) / 2;
        BEAM_STATION_SECTION(beam_option, u, 2);
        const double D = st.It * st.Is - st.Ist * st.Ist;
        std::vector<std::int32_t> points;
        if (plane_beam()) points = {1, 3, 5};
        else if (sp.kind == 0) points = {sp.N};
        else points.assign(beam_printed_points(sp.kind).begin(), beam_printed_points(sp.kind).end());
        for (const std::int32_t P : points) {
            if (P < 1 || P > kSectionPoints) continue;
            double y = 0, z = 0, dA = 0;
            BEAM_POINT_COORDS(u, P, y, z, dA, beam_option, 0);
            if (integration_mode == 2) {
                // Turns the point back from the principal axes, undoing to_principal, so that the
                // coordinates match the moments.
                const double a = c * y - s * z, b = c * z + s * y;
                y = a, z = b;
            }
            // Bending with a product of inertia. When Ist is 0 the second term reduces to Ms z /
            // Is - Mt y / It. A section without area or with a zero determinant simply loses that
            // term.
            const double ds = (st.A != 0 ? N / st.A : 0.0) +
                              (D != 0 ? ((Ms * st.It + Mt * st.Ist) * z - (Ms * st.Ist + Mt * st.Is) * y) / D : 0.0);
            const std::size_t p = pt(u, P);
            if (MAT_POINT_PROPS.strain_print[0] == 1) {
                double Ep = E;
                if (matl_code == 5) {
                    // For material code 5 the modulus is the secant one, stress over strain
                    // without its thermal part. It has to be formed before either array is
                    // reduced; with no mechanical strain the elastic modulus is kept.
                    const double mech = pa.total[p] - pa.thermal[p];
                    if (mech != 0) Ep = pa.sigma[p] / mech;
                }
                if (Ep != 0) pa.total[p] -= ds / Ep;
            }
            pa.sigma[p] -= ds;
        }
    }
}

void BEAM_SHEAR_STRESSES(std::int32_t beam_option) {
    const auto& F = BEAM_WORK.end_forces;
    auto& pa = BEAM_POINT_ARRAYS;
    auto& w = BEAM_SECTION_WALLS;
    const auto& sp = BEAM_SECTION_POINTS;
    const auto& st = BEAM_STATION_DIMS;
    const std::int32_t kind = sp.kind;
    const bool plane = plane_beam();
    const auto tau = [&](int u, int place) -> double& { return pa.tau[static_cast<std::size_t>(3 * (place - 1) + u - 1)]; };
    for (std::int32_t u = 1; u <= 3; ++u) {
        // As with the other resultants, the sign is reversed at the first end and the middle
        // station takes the mean of the two.
        const double Vs = u == 1 ? -F[1] : u == 3 ? F[7] : (-F[1] + F[7]) / 2;
        const double Vt = u == 1 ? -F[2] : u == 3 ? F[8] : (-F[2] + F[8]) / 2;
        // Only kind 0 measures its wall points from a separate origin. This clears the shared
        // values, so the sums below need no test for the kind.
        if (kind != 0) w.y0 = w.z0 = 0;
        BEAM_STATION_SECTION(beam_option, u, 2);
        const auto over = [](double a, double b) { return b != 0 ? a / b : 0.0; };
        // Solid sections (and the plane beam's pipe, box and I-section).
        const bool thin = wall_kind(kind) && !(plane && (kind == 3 || kind == 4 || kind == 5));
        if (!thin) {
            double t1 = 0, t2 = 0;
            switch (kind) {
            case 2: {
                // Q is the first moment of half the disc and 2R the width at the centre. With the
                // inertia pi R^4 / 4 the result is 4V / (3A), the known peak for a circle.
                const double Q = 2 * st.R * st.R * st.R / 3;
                t1 = over(Vs * Q / (2 * st.R), st.It);
                if (!plane) t2 = over(Vt * Q / (2 * st.R), st.Is);
                break;
            }
            case 3: {
                // The first moment of half a thin ring about its diameter is 2 r^2 t.
                const double Q = 2 * st.r * st.r * st.t;
                t1 = over(Vs * Q / (2 * st.t), st.It);
                break;
            }
            case 4: {
                // Half the box about its middle: one wall D2 tb at distance D1/2, and two half
                // walls whose areas sum to D1 ta at distance D1/4. The cut passes through two
                // walls, hence the width 2 ta.
                const double Q = st.D2 * st.tb * st.D1 / 2 + st.D1 * st.D1 * st.ta / 4;
                t1 = over(Vs * Q / (2 * st.ta), st.It);
                break;
            }
            case 5: {
                const double Q = st.bf * st.tf * st.d / 2 + st.d * st.d * st.tw / 8;
                t1 = over(Vs * Q / st.tw, st.It);
                break;
            }
            case 6: {
                const double H = sec(1), B1 = sec(2), B2 = sec(3), Dl = B2 - B1;
                // yb is the centroid measured from the side of width B1, e the rest up to the side
                // B2, and wc the width at the centroid. H = 3, B1 = 1 and B2 = 2 give yb = 1.667,
                // e = 1.333 and wc = 1.556.
                const double yb = (H / 3) * (2 * B2 + B1) / (B2 + B1), e = H - yb, wc = Dl * yb / H + B1;
                t1 = over(Vs * over(wc * e * e / 2 + (Dl / H) * e * e * e / 3, wc), st.It);
                const double dl = B1 * B1 - B2 * B2, ph = B1 * B1 * B1 - B2 * B2 * B2;
                // First moment of one half about the centre line that splits both parallel sides.
                // It equals H (B1^2 + B1 B2 + B2^2) / 24, which is 0.875 for the example above.
                const double Q2 = B2 * B2 * H / 8 + (2 * H / (-Dl)) * (B1 * dl / 16 - ph / 24);
                // First moment of the same half about the centroid axis. By symmetry it comes to
                // zero apart from rounding: the example gives 4.5 - 0.75 - 5 + 1.25 = 0.
                const double Q1 = B2 * H * H / 4 + (H * H / (Dl * Dl)) * (ph / 12 - B1 * B1 * Dl / 4 - B1 * dl / 4) -
                                  B2 * yb * H / 2 - (yb * H / (-Dl)) * (-B1 * Dl / 2 - dl / 4);
                t2 = over(Vt * (Q2 / H), st.Is) + over(Vs * (Q1 / H), st.It);
                break;
            }
            default:
                if (plane && wall_kind(kind) && kind != 3 && kind != 4 && kind != 5) {
                    // A plane beam of a wall kind has no wall tables: no shear stress.
                    break;
                }
                // With It = b^3 h / 12 this is 1.5 V / (b h), the peak of the parabola across a
                // rectangle.
                t1 = over(Vs * (st.b * st.b * st.h / 8), st.h * st.It);
                if (!plane) t2 = over(Vt * (st.h * st.h * st.b / 8), st.b * st.Is);
                break;
            }
            tau(u, 1) = t1, tau(u, 2) = t2;
            continue;
        }
        // Thin-walled sections.
        std::int32_t found = 0;
        if (kind == 0) {
            const double yp = BEAM_REAL_CONSTANTS.stress_point[0], zp = BEAM_REAL_CONSTANTS.stress_point[1];
            // With a tolerance of 1e-15, the stress point must practically coincide with a table
            // point. Its number is needed because the shear flow is known only at the joints of
            // the wall path.
            for (std::int32_t j = 1; j <= sp.rule_points; ++j)
                if (std::fabs(w.y[static_cast<std::size_t>(j - 1)] - yp) <= 1e-15 &&
                    std::fabs(w.z[static_cast<std::size_t>(j - 1)] - zp) <= 1e-15) {
                    found = j;
                    break;
                }
            if (found == 0) bmsecdef_stop(" Unable to locate the point for shear stress printout.");
        }
        // The work arrays hold kWallPoints segments and the loops below do not limit S, so the
        // table must not exceed that number.
        const std::int32_t S = w.segments;
        std::array<double, kWallPoints> tk{}, lk{}, ak{}, ya{}, za{}, yb{}, zb{};
        std::array<double, kWallPoints + 1> Qy{}, Qz{};
        for (std::int32_t k = 1; k <= S; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            double y1 = w.y1[i], z1 = w.z1[i], y2 = w.y2[i], z2 = w.z2[i];
            const double f = w.thickness[i];
            if (kind == 3) {
                y1 *= st.r, z1 *= st.r, y2 *= st.r, z2 *= st.r;
                tk[i] = f * st.t;
                // The true arc length is used, not the chord between the segment's ends, so the
                // areas add up to the full ring.
                lk[i] = 2 * kPi * st.r / std::max(S, 1);
                w.cell[i] = 1;
            } else if (kind == 4) {
                y1 *= st.D1, y2 *= st.D1, z1 *= st.D2, z2 *= st.D2;
                tk[i] = ((k >= 1 && k <= 4) || (k >= 9 && k <= 12)) ? f * st.tb : f * st.ta;
                lk[i] = std::hypot(y2 - y1, z2 - z1);
                w.cell[i] = 1;
            } else if (kind == 5) {
                y1 *= st.d, y2 *= st.d, z1 *= st.bf, z2 *= st.bf;
                tk[i] = (k >= 7 && k <= 10) ? f * st.tw : f * st.tf;
                lk[i] = std::hypot(y2 - y1, z2 - z1);
            } else {
                tk[i] = f;
                lk[i] = std::hypot(y2 - y1, z2 - z1);
            }
            ak[i] = lk[i] * tk[i];
            ya[i] = y1, za[i] = z1, yb[i] = y2, zb[i] = z2;
            // Q at joint k is the sum over segments 1 to k-1, starting from 0 at joint 1. The
            // segments must therefore follow one another along the path, and one of zero thickness
            // moves on without changing the sum.
            Qy[i + 1] = Qy[i] + ((y1 + y2) / 2 - w.y0) * ak[i];
            Qz[i + 1] = Qz[i] + ((z1 + z2) / 2 - w.z0) * ak[i];
        }
        // Closed cells.
        double cs = 0, ct = 0;
        if (kind == 3 || kind == 4 || kind == 0) {
            double Cy = 0, Cz = 0, psi2 = 0;
            for (std::int32_t k = 1; k <= S; ++k) {
                const auto i = static_cast<std::size_t>(k - 1);
                const double psi1 = k == 1 ? 0.0 : psi2;
                // psi is the running integral of length over thickness around a cell. It falls
                // back to 0 at a segment outside the cell or without thickness, which also avoids
                // dividing by zero.
                psi2 = (tk[i] != 0 && w.cell[i] == 1) ? psi1 + lk[i] / tk[i] : 0.0;
                const double y1 = ya[i] - w.y0, y2 = yb[i] - w.y0, z1 = za[i] - w.z0, z2 = zb[i] - w.z0;
                // The integral of Q over psi, rewritten by parts as minus the integral of psi
                // times distance over the area. Both vary linearly along a segment, which gives
                // the weights 1/3 and 1/6 exactly.
                Cy -= ak[i] * ((psi1 * y1 + psi2 * y2) / 3 + (psi2 * y1 + psi1 * y2) / 6);
                Cz -= ak[i] * ((psi1 * z1 + psi2 * z2) / 3 + (psi2 * z1 + psi1 * z2) / 6);
            }
            // This is the value after the last segment, so the cell correction takes effect only
            // when the path ends on cell segments.
            const double Psi = psi2;
            if (Psi != 0) {
                // The mean open-section flow around the cell, weighted by length over thickness.
                // Taking it off makes the flow's integral over the cell vanish, so pure shear
                // causes no twist.
                cs = (Cy * st.Is - Cz * st.Ist) / Psi;
                ct = (Cz * st.It - Cy * st.Ist) / Psi;
            }
        }
        const double D = st.It * st.Is - st.Ist * st.Ist;
        std::vector<std::int32_t> points;
        if (kind == 0) points = {found};
        else points.assign(beam_printed_points(kind).begin(), beam_printed_points(kind).end());
        int place = 1;
        for (const std::int32_t P : points) {
            const auto Pi = static_cast<std::size_t>(std::clamp(P, 1, S + 1) - 1);
            double gs = st.Is * Qy[Pi] - st.Ist * Qz[Pi];
            double gt = st.It * Qz[Pi] - st.Ist * Qy[Pi];
            // The correction holds only for joints whose following segment belongs to the cell.
            // For the open kinds cs and ct are 0, so old cell marks in the shared table do not
            // matter.
            if (P <= S && w.cell[Pi] == 1) gs -= cs, gt -= ct;
            // Shear flow for a section with a product of inertia. With Ist = 0 it is -(Qy Vs / It
            // + Qz Vt / Is).
            const double tp = over(-(gs * Vs + gt * Vt), D);
            // The thickness is that of the segment arriving at the joint, or of the first segment
            // at joint 1. If the segment leaving the joint has no thickness, the printed stress is
            // 0 instead.
            const double thickness = P == 1 ? tk[0] : tk[static_cast<std::size_t>(std::clamp(P - 1, 1, kWallPoints) - 1)];
            if (thickness == 0) bmsecdef_stop(" Dimension input is not appropriate.");
            tau(u, place) = (P <= S && tk[Pi] == 0) ? 0.0 : tp / thickness;
            // Results are stored by order in the list, not by joint number, and at most ten places
            // are written for each station.
            if (++place > 10) break;
        }
    }
}

} // namespace solver::elements
