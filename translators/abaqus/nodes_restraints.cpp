// The nodal restraint table (one coordinate system and one code per
// restrained node) and the *NODE blocks with their transforms.
#include <algorithm>
#include <cmath>
#include <string>

#include "translators/abaqus/abaqus_export.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqusexport {

namespace {

// Stands in for a prescribed value of zero, so that a restrained component still shows up as
// nonzero; it also serves as the tolerance of the transforms below.
constexpr double kEps = 1.0000000195414814e-25;
// About 1e-29, four orders below kEps: a component reaching it counts as restrained, so a kEps
// marker is still seen after rotation spreads it over several axes.
constexpr double kSmall = 9.999999747378752e-05 * kEps;
constexpr double kZeroing = 0.0010000000474974513;

// Index 0, negative indices and indices past the table give null, which callers treat as the
// global axes. The pointer refers into ABQ_STATE.csys, so it must not be kept across a resize of
// that vector.
const CsysRecord* system_of(std::int32_t s) {
    if (s <= 0 || static_cast<std::size_t>(s) >= ABQ_STATE.csys.size()) return nullptr;
    return &ABQ_STATE.csys[static_cast<std::size_t>(s)];
}

// M^T times (position - origin).
std::array<double, 3> local_position(const CsysRecord& c, const float* p) {
    const double d[3] = {p[0] - c.o[0], p[1] - c.o[1], p[2] - c.o[2]};
    std::array<double, 3> q{};
    // m is stored by rows and its columns are the local axes, so index 3 * j + i picks the
    // transpose.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) q[static_cast<std::size_t>(i)] += c.m[static_cast<std::size_t>(3 * j + i)] * d[j];
    return q;
}

// The rotation of a cylindrical (3) or spherical (2) system at a point, row
// by row, taking components in the system's axes to its curvilinear axes.
std::array<double, 9> curvilinear_rotation(const CsysRecord& c, const float* p) {
    const std::array<double, 3> q = local_position(c, p);
    if (std::abs(c.type) == 3) {
        const double rho2 = q[0] * q[0] + q[1] * q[1];
        // On the axis the angle is undefined; these defaults make the radial direction the local x
        // axis and avoid dividing by zero.
        double cs = 1, sn = 0;
        if (rho2 >= 1e-25) {
            const double rho = std::sqrt(rho2);
            cs = q[0] / rho;
            sn = q[1] / rho;
        }
        // The rows are the radial, tangential and axial directions. At local (0, 2, 0), cs = 0 and
        // sn = 1, so the radial row is (0, 1, 0) and the tangential row (-1, 0, 0).
        return {cs, sn, 0, -sn, cs, 0, 0, 0, 1};
    }
    const double rho = std::sqrt(q[0] * q[0] + q[1] * q[1]);
    const double r = std::sqrt(rho * rho + q[2] * q[2]);
    // At the origin these values make the result the identity; on the polar axis away from it only
    // cs and sn keep their defaults.
    double cs = 1, sn = 0, st = 1, ct = 0;
    if (rho != 0) {
        cs = q[0] / rho;
        sn = q[1] / rho;
    }
    if (r != 0) {
        st = rho / r;
        ct = q[2] / r;
    }
    // The third row points towards increasing elevation, not increasing polar angle: at local (1,
    // 0, 0) it is +z.
    return {st * cs, st * sn, ct, -sn, cs, 0, -ct * cs, -ct * sn, st};
}

// Rotates the translations (first three values) and the rotations (last three) separately, in
// place. Each result is built in y first, because every output needs all three old inputs.
void apply(const std::array<double, 9>& r, double* v, bool transpose) {
    for (int t = 0; t < 2; ++t) {
        double* x = v + 3 * t;
        double y[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                y[i] += (transpose ? r[static_cast<std::size_t>(3 * j + i)] : r[static_cast<std::size_t>(3 * i + j)]) * x[j];
        for (int i = 0; i < 3; ++i) x[i] = y[i];
    }
}

void zero_small(double* v, double tolerance) {
    for (int k = 0; k < 6; ++k)
        if (std::abs(v[k]) < kZeroing * tolerance) v[k] = 0.0;
}

}  // namespace

// Works in place on six values: first into the system's rectangular axes, then into its
// curvilinear ones at the position. The order matters because curvilinear_rotation is expressed in
// the rectangular axes. A type that is not positive skips the matrix step, and an unknown system
// leaves the values as they are.
void ABQ_GLOBAL_TO_LOCAL(std::int32_t system, double* values, const float* position, double tolerance) {
    const CsysRecord* c = system_of(system);
    if (!c) return;
    std::array<double, 9> m{};
    for (int k = 0; k < 9; ++k) m[static_cast<std::size_t>(k)] = c->m[static_cast<std::size_t>(k)];
    if (c->type > 0) {
        apply(m, values, true);
        zero_small(values, tolerance);
    }
    if (std::abs(c->type) == 2 || std::abs(c->type) == 3) apply(curvilinear_rotation(*c, position), values, false);
}

// Undoes ABQ_GLOBAL_TO_LOCAL by applying the inverse rotations in reverse order. It works on the
// copy in destination, so source keeps its values; without a valid system the copy is the result.
void ABQ_LOCAL_TO_GLOBAL(std::int32_t system, const double* source, const float* position, double* destination,
                         double tolerance) {
    for (int k = 0; k < 6; ++k) destination[k] = source[k];
    const CsysRecord* c = system_of(system);
    if (!c) return;
    if (std::abs(c->type) == 2 || std::abs(c->type) == 3) {
        apply(curvilinear_rotation(*c, position), destination, true);
        zero_small(destination, tolerance);
    }
    if (c->type > 0) {
        std::array<double, 9> m{};
        for (int k = 0; k < 9; ++k) m[static_cast<std::size_t>(k)] = c->m[static_cast<std::size_t>(k)];
        apply(m, destination, false);
    }
}

// Rebuilds the table from scratch. Entry 0 of restraints is a placeholder, so node_entry 0 means
// that a node has no restraint. ABQ_NODES groups nodes by the node_system filled here, so this
// must run first.
void ABQ_RESTRAINT_TABLE() {
    AbqState& s = ABQ_STATE;
    s.largest_system = 0;
    const std::size_t size = static_cast<std::size_t>(std::max(highest(F_NOD), highest(F_DSP))) + 1;
    s.node_entry.assign(size, 0);
    s.node_system.assign(size, 0);
    s.restraints.assign(1, {});
    if (!has_items(F_DSP)) return;
    for (std::int32_t n = 1; n <= highest(F_DSP); ++n) {
        std::vector<std::int32_t> w = gis(F_DSP, n, 1, 125);
        if (w[1] == 0 || w[3] == 0) continue;
        const float* position = node_at(n).x.data();
        const std::int32_t further = w[70];
        // Each further definition takes 14 words from word 71 on. The fourth starts at 113 and its
        // last value is word 120, within the 125 read; a fifth would start at 127.
        if (further < 0 || further > 4)
            abq_bad_model(".DSP item " + std::to_string(n) + " word 70 gives " + std::to_string(further) +
                          " further restraint definitions; at most 4 fit the item.");
        if (further != 0) {
            struct Definition {
                std::int32_t system = 0, code = 0;
                double v[6] = {0, 0, 0, 0, 0, 0};
            };
            // Several definitions at one node must become one system and one code. Each
            // definition's system is tried as the common one, and the system leaving the fewest
            // restrained components wins.
            std::vector<Definition> defs(static_cast<std::size_t>(further) + 1);
            defs[0].system = w[2];
            defs[0].code = w[3];
            for (int k = 0; k < 6; ++k) defs[0].v[k] = as_float(w[static_cast<std::size_t>(4 + k)]);
            for (int j = 1; j <= further; ++j) {
                const std::size_t base = static_cast<std::size_t>(71 + 14 * (j - 1));
                Definition& d = defs[static_cast<std::size_t>(j)];
                d.system = w[base];
                d.code = w[base + 1];
                for (int k = 0; k < 6; ++k) {
                    d.v[k] = as_float(w[base + 2 + static_cast<std::size_t>(k)]);
                    // A component fixed at zero would vanish in the magnitude test below, so it
                    // gets the kEps marker.
                    if (digit(d.code, k + 1) == 1 && d.v[k] == 0.0) d.v[k] = kEps;
                }
            }
            std::size_t best = 0;
            // Seven exceeds the six possible components, so the first candidate is taken. The
            // strict comparison keeps the earlier definition on a tie: counts of 3 and 3 leave the
            // first in place.
            int best_count = 7;
            std::int32_t best_code = 0;
            for (std::size_t c = 0; c < defs.size(); ++c) {
                std::int32_t code = 0;
                for (std::size_t d = 0; d < defs.size(); ++d) {
                    double v[6];
                    if (d == c) {
                        for (int k = 0; k < 6; ++k) v[k] = defs[d].v[k];
                    } else {
                        // Definition d passes through the global axes into the candidate's system,
                        // both at this node's position, since curvilinear axes change from point
                        // to point.
                        ABQ_LOCAL_TO_GLOBAL(defs[d].system, defs[d].v, position, v, kEps);
                        ABQ_GLOBAL_TO_LOCAL(defs[c].system, v, position, kEps);
                    }
                    // The code gathers digits over all definitions, so a component restrained by
                    // just one of them is still set.
                    for (int k = 0; k < 6; ++k)
                        if (std::abs(v[k]) >= kSmall) code = digit_set(code, k + 1, 1);
                }
                int count = 0;
                for (int k = 1; k <= 6; ++k) count += digit(code, k) == 1 ? 1 : 0;
                if (count < best_count) {
                    best_count = count;
                    best = c;
                    best_code = code;
                }
            }
            w[2] = defs[best].system;
            w[3] = best_code;
        }
        RestraintEntry entry;
        entry.w[1] = n;
        entry.w[2] = w[2];
        entry.w[3] = w[3];
        for (int k = 0; k < 6; ++k) entry.w[static_cast<std::size_t>(4 + k)] = w[static_cast<std::size_t>(36 + k)];
        if (const CsysRecord* c = system_of(entry.w[2]); c && (c->type == 2 || c->type == 3)) {
            const double r[3] = {position[0] - c->o[0], position[1] - c->o[1], position[2] - c->o[2]};
            const double z[3] = {c->m[2], c->m[5], c->m[8]};
            double x[3];
            // With a unit z axis, the length of this cross product is the node's distance from the
            // axis; the limit of 1e-20 on its square means a distance of 1e-10.
            ABQ_CROSS(r, z, x);
            const float len2 = static_cast<float>(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            if (len2 < 1e-20f) {
                // On the axis the radial and tangential directions are undefined. With all six
                // components fixed the axes do not matter, so the global system serves; otherwise
                // only digits 3 and 6 are kept.
                if (entry.w[3] == 111111) {
                    entry.w[2] = 0;
                } else {
                    for (const int d : {1, 2, 4, 5}) entry.w[3] = digit_set(entry.w[3], d, 0);
                }
            }
        }
        s.restraints.push_back(entry);
        s.node_entry[static_cast<std::size_t>(n)] = static_cast<std::int32_t>(s.restraints.size() - 1);
        s.node_system[static_cast<std::size_t>(n)] = entry.w[2];
        s.largest_system = std::max(s.largest_system, entry.w[2]);
    }
}

// Writes one *NODE block per system in use, followed by its *TRANSFORM. If nodes 1 to 4 have
// systems 0, 5, 0 and 3, set 1 holds nodes 1 and 3, set 2 node 4 and set 3 node 2.
void ABQ_NODES() {
    AbqState& s = ABQ_STATE;
    if (!has_items(F_NOD) || s.largest_system < 0) return;
    // The systems in use, in increasing order (a system no node uses gets no block).
    std::vector<std::int32_t> systems{0};
    for (std::size_t j = 1; j < s.node_system.size(); ++j)
        if (s.node_system[j] > 0) systems.push_back(s.node_system[j]);
    std::sort(systems.begin(), systems.end());
    systems.erase(std::unique(systems.begin(), systems.end()), systems.end());
    std::int32_t set = 0;
    for (const std::int32_t sys : systems) {
        bool any = false;
        for (std::int32_t j = 1; j <= highest(F_NOD); ++j) {
            // Nodes numbered beyond the restraint table count as global.
            const std::int32_t node_sys =
                static_cast<std::size_t>(j) < s.node_system.size() ? s.node_system[static_cast<std::size_t>(j)] : 0;
            if (node_sys != sys || !node_defined(j)) continue;
            // The header waits for the first defined node, so a system without one uses up no set
            // number.
            if (!any) {
                any = true;
                ++set;
                Line("*NODE,@NSET=NSET").i(set, 6).write();
            }
            const NodeRecord& r = node_at(j);
            Line l;
            l.i(j + s.node_offset, 8);
            for (int k = 0; k < 3; ++k) l.t(",").g4(r.x[static_cast<std::size_t>(k)], 16, 10);
            l.write();
        }
        s.node_sets_written = set;
        if (sys > 0 && any) {
            const CsysRecord* c = system_of(sys);
            const std::int32_t type = c ? c->type : 0;
            const char* letter = type == 1 ? "R" : type == 2 ? "S" : type == 3 ? "C" : "R";
            Line("*TRANSFORM,TYPE=").t(letter).t(",NSET=NSET").i(set, 6).write();
            CsysRecord none;
            none.m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            // A missing system or one of type 0 falls back to the identity, written as a
            // rectangular transform.
            const CsysRecord& m = c && type != 0 ? *c : none;
            double v[6];
            if (type == 2 || type == 3) {
                // Two points on the polar axis: the origin, and the origin plus the third column
                // of m.
                v[0] = m.o[0];
                v[1] = m.o[1];
                v[2] = m.o[2];
                v[3] = m.o[0] + m.m[2];
                v[4] = m.o[1] + m.m[5];
                v[5] = m.o[2] + m.m[8];
            } else {
                // The x and y axis directions, without the origin, because a rectangular transform
                // only turns the axes.
                v[0] = m.m[0];
                v[1] = m.m[3];
                v[2] = m.m[6];
                v[3] = m.m[1];
                v[4] = m.m[4];
                v[5] = m.m[7];
            }
            Line l;
            for (double x : v) l.e(x, 10, 4).t(",");
            l.write();
        }
    }
}

}  // namespace abaqusexport
