// The two-point connector element: end geometry (a node, or a point on a
// face spread over the face nodes by the face's shape functions), axial,
// shear and torsional springs with tension/compression switching and lumped
// mass; the preload strain of bolt bars and the triangle accumulator of the
// beam-source set-up.
#include "solver/connectors/connector_elements.h"

#include <algorithm>
#include <cmath>

#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/connectors/connector_setup.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"

namespace solver::connectors {

ConnectorElemWork CONNECTOR_ELEM_WORK;
ConnectorSpring CONNECTOR_SPRING;

namespace {

const common::RecordReset resets[] = {
    common::RecordReset{[] { CONNECTOR_ELEM_WORK.reset(); }},
    common::RecordReset{[] { CONNECTOR_SPRING.reset(); }},
};

std::vector<double>& lumped_mass() {
    static std::vector<double> m;
    return m;
}

using Vec = std::array<double, 3>;
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec unit(const Vec& a) {
    const double l = std::sqrt(dot(a, a));
    return l > 0 ? Vec{a[0] / l, a[1] / l, a[2] / l} : a;
}

std::int32_t packed(std::int32_t i, std::int32_t j, std::int32_t n) {
    const std::int32_t r = std::min(i, j), c = std::max(i, j);
    return (r - 1) * (2 * n - r) / 2 + c;
}

// The natural coordinates of the element's two face ends, from the element
// data list entry the set-up made for this element.
std::array<double, 4> end_coordinates(std::int32_t element) {
    std::array<double, 4> out{};
    const auto& table = CONNECTOR_TABLES;
    if (element < 1 || static_cast<std::size_t>(element) >= table.list_entry.size()) return out;
    const std::int32_t k = table.list_entry[static_cast<std::size_t>(element)];
    const auto& list = equations::ELEM_DATA_LIST;
    if (k < 1 || k > list.count) return out;
    const std::int32_t first = list.start[static_cast<std::size_t>(k) - 1];
    const std::int32_t next = list.start[static_cast<std::size_t>(k)];
    for (std::int32_t i = 0; i < std::min(4, next - first); ++i)
        out[static_cast<std::size_t>(i)] = list.data[static_cast<std::size_t>(first - 1 + i)];
    return out;
}

// Whether end e (0, 1) carries rotational degrees of freedom of its own: the
// group's shell flag (word 2: 1 end 1, 2 end 2, 3 both) with six components.
bool end_has_rotations(std::int32_t e) {
    const auto& w = CONNECTOR_ELEM_WORK;
    if (w.dofs_per_node != 6) return false;
    const std::int32_t flag = modeldb::GROUP_TABLE.word(elements::CUR_GROUP.group, 2);
    return flag == 3 || flag == e + 1;
}

// The row B that maps the element's displacements to the relative rotation
// about the axis.
std::vector<double> torsion_row(const Vec& a) {
    const auto& w = CONNECTOR_ELEM_WORK;
    const std::int32_t dpn = w.dofs_per_node;
    std::vector<double> B(static_cast<std::size_t>(w.slots * dpn), 0.0);
    for (std::int32_t e = 0; e < 2; ++e) {
        const ConnectorEnd& end = w.ends[static_cast<std::size_t>(e)];
        const double sigma = e == 0 ? -1.0 : 1.0;
        if (end_has_rotations(e)) {
            for (std::int32_t k = 0; k < end.count; ++k)
                for (std::size_t i = 0; i < 3; ++i)
                    B[static_cast<std::size_t>(end.slot[static_cast<std::size_t>(k)] * dpn + 3) + i] +=
                        sigma * end.N[static_cast<std::size_t>(k)] * a[i];
            continue;
        }
        if (end.count < 3) continue;
        // The rotation of the face at the point from its displacement field:
        // theta = P_t v + (v.n) n / 2 with v = sum over the tangent
        // directions of g^alpha x du/dxi_alpha (the surface curl), which
        // gives the rotation of a rigid rotation and 0 for a translation.
        const Vec& g1 = end.t1;
        const Vec& g2 = end.t2;
        const double g11 = dot(g1, g1), g22 = dot(g2, g2), g12 = dot(g1, g2);
        const double det = g11 * g22 - g12 * g12;
        if (!(det > 0)) continue;
        const Vec n = unit(cross(g1, g2));
        Vec G1{}, G2{};
        for (std::size_t i = 0; i < 3; ++i) {
            G1[i] = (g22 * g1[i] - g12 * g2[i]) / det;
            G2[i] = (g11 * g2[i] - g12 * g1[i]) / det;
        }
        const double an = dot(a, n);
        const Vec at{a[0] - an * n[0], a[1] - an * n[1], a[2] - an * n[2]};
        for (std::int32_t k = 0; k < end.count; ++k) {
            Vec Gk{};
            for (std::size_t i = 0; i < 3; ++i)
                Gk[i] = end.dN[2 * static_cast<std::size_t>(k)] * G1[i] + end.dN[2 * static_cast<std::size_t>(k) + 1] * G2[i];
            const Vec b1 = cross(at, Gk), b2 = cross(n, Gk);
            for (std::size_t i = 0; i < 3; ++i)
                B[static_cast<std::size_t>(end.slot[static_cast<std::size_t>(k)] * dpn) + i] += sigma * (b1[i] + 0.5 * an * b2[i]);
        }
    }
    return B;
}

} // namespace

std::span<const double> connector_lumped_mass() { return lumped_mass(); }

void CONNECTOR_FRAME(std::span<const float> node_xyz, std::int32_t, std::int32_t selector) {
    auto& w = CONNECTOR_ELEM_WORK;
    const auto& loop = equations::ELEM_LOOP;
    w.selector = selector;
    w.dofs_per_node = selector == 2 ? 6 : 3;
    const std::int32_t dpn = w.dofs_per_node;
    w.slots = std::clamp(loop.node_count, 0, 12);
    if (selector == 0) w.slots = std::min(w.slots, 2);
    // The element's displacements through its DOF map.
    w.element_u.fill(0.0);
    const auto& disp = driver::VECTORS.DISP_CUR;
    const auto& lm = elements::ELEM_DOFS.ELEM_LM;
    for (std::int32_t i = 0; i < w.slots * dpn; ++i) {
        const std::int32_t eq = lm[static_cast<std::size_t>(i)];
        if (eq >= 1 && static_cast<std::size_t>(eq) <= disp.size()) w.element_u[static_cast<std::size_t>(i)] = disp[static_cast<std::size_t>(eq) - 1];
    }
    const auto point_of = [&](std::int32_t slot) {
        const auto s = static_cast<std::size_t>(slot);
        return Vec{3 * s + 2 < node_xyz.size() ? node_xyz[3 * s] : 0.0f, 3 * s + 2 < node_xyz.size() ? node_xyz[3 * s + 1] : 0.0f,
                   3 * s + 2 < node_xyz.size() ? node_xyz[3 * s + 2] : 0.0f};
    };
    const auto coords = selector == 0 ? std::array<double, 4>{} : end_coordinates(loop.current);
    for (std::int32_t e = 0; e < 2; ++e) {
        ConnectorEnd& end = w.ends[static_cast<std::size_t>(e)];
        end = ConnectorEnd{};
        if (selector == 0) {
            end.count = 1;
            end.slot[0] = e;
        } else {
            for (std::int32_t s = 0; s < 6; ++s)
                if (6 * e + s < w.slots && loop.nodes[static_cast<std::size_t>(6 * e + s)] != 0) end.count = s + 1;
            for (std::int32_t s = 0; s < end.count; ++s) end.slot[static_cast<std::size_t>(s)] = 6 * e + s;
        }
        if (end.count == 1) {
            end.N[0] = 1.0;
        } else if (end.count >= 2) {
            end.coords = {coords[2 * static_cast<std::size_t>(e)], coords[2 * static_cast<std::size_t>(e) + 1]};
            const std::array<std::int32_t, 27> presence{};
            contact::SURF_SHAPE(end.coords[0], end.coords[1], presence, end.count, 0);
            const auto& gw = contact::GAP_WORK;
            for (std::int32_t k = 0; k < end.count; ++k) {
                end.N[static_cast<std::size_t>(k)] = gw.N[static_cast<std::size_t>(k)];
                end.dN[2 * static_cast<std::size_t>(k)] = gw.dN[2 * static_cast<std::size_t>(k)];
                end.dN[2 * static_cast<std::size_t>(k) + 1] = gw.dN[2 * static_cast<std::size_t>(k) + 1];
                const Vec x = point_of(end.slot[static_cast<std::size_t>(k)]);
                for (std::size_t i = 0; i < 3; ++i) {
                    end.t1[i] += end.dN[2 * static_cast<std::size_t>(k)] * x[i];
                    end.t2[i] += end.dN[2 * static_cast<std::size_t>(k) + 1] * x[i];
                }
            }
            const Vec c = cross(end.t1, end.t2);
            end.J = std::sqrt(dot(c, c));
        }
        for (std::int32_t k = 0; k < end.count; ++k) {
            const double N = end.N[static_cast<std::size_t>(k)];
            const std::int32_t slot = end.slot[static_cast<std::size_t>(k)];
            const Vec x = point_of(slot);
            for (std::size_t i = 0; i < 3; ++i) end.X[i] += N * x[i];
            for (std::int32_t i = 0; i < dpn; ++i)
                end.U[static_cast<std::size_t>(i)] += N * w.element_u[static_cast<std::size_t>(slot * dpn + i)];
        }
    }
}

void CONNECTOR_ELEM_FORCE(std::span<double> load, const std::array<double, 3>& a, double strain, double& k_a,
                          double& P, double half_mass, std::span<const std::int32_t> eqs, std::int32_t,
                          std::span<double> fe) {
    auto& w = CONNECTOR_ELEM_WORK;
    auto& sp = CONNECTOR_SPRING;
    const std::int32_t dpn = w.dofs_per_node;
    // A tie holds its two points together: it resists their relative motion
    // across its axis as stiffly as along it (the shear force it reports
    // is the force it carries across), so that a tie alone holds a part.
    if (connector_identity().role == 5) sp.k_s = k_a;
    // 1. The tension and compression switch.
    double factor = 1.0;
    if (sp.f_c < 0.1) {
        factor = strain - sp.g < 0 ? sp.f_c : sp.f_t;
    } else {
        factor = sp.f_t;
        if (sp.f_t < 0.1 && strain + sp.g <= 0) factor = sp.f_c;
    }
    if (factor < 0.1) {
        sp.k_s *= factor;
        sp.k_r *= factor;
        k_a *= factor;
        P *= factor;
        sp.F0 *= factor;
    }
    // 2. Lumped mass of a dynamic analysis.
    auto& mass = lumped_mass();
    mass.assign(static_cast<std::size_t>(w.slots * dpn), 0.0);
    if (driver::RUN_SIZES.ANALYSIS_KIND == 5)
        for (const ConnectorEnd& end : w.ends)
            for (std::int32_t k = 0; k < end.count; ++k)
                for (std::int32_t i = 0; i < 3; ++i)
                    mass[static_cast<std::size_t>(end.slot[static_cast<std::size_t>(k)] * dpn + i)] += end.N[static_cast<std::size_t>(k)] * half_mass;
    // 3. The frame across the axis.
    if (sp.k_s != 0 || sp.k_r != 0) {
        Vec w1 = a[0] == 0 ? Vec{1, 0, 0} : unit(Vec{-a[1], a[0], 0});
        const Vec w2 = unit(cross(a, w1));
        w1 = unit(cross(w2, a));
        w.w1 = w1;
        w.w2 = w2;
    }
    // 4.
    w.shear = {};
    if (driver::STEP_STATE.NONLINEAR == 0 && driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 0) return;
    if (sp.k_s != 0) {
        Vec d{};
        for (std::size_t i = 0; i < 3; ++i) d[i] = w.ends[1].U[i] - w.ends[0].U[i];
        const double q1 = sp.k_s * dot(d, w.w1), q2 = sp.k_s * dot(d, w.w2);
        for (std::size_t i = 0; i < 3; ++i) w.shear[i] = q1 * w.w1[i] + q2 * w.w2[i];
    }
    // 5. Forces at the end nodes and the initial force as a load. The forces
    // are also formed in the update pass of a linear run, whose reactions
    // take them.
    const bool forces = driver::STEP_STATE.NONLINEAR != 0 || driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE != 0;
    const auto& ec = equations::EQUATION_CONTROL;
    const bool in_iterations = equations::ELEM_LOOP.STIFF_KEEP == 0 && equations::ELEM_LOOP.ITER_COUNT > 0;
    for (std::int32_t e = 0; e < 2; ++e) {
        const ConnectorEnd& end = w.ends[static_cast<std::size_t>(e)];
        const double sigma = e == 0 ? -1.0 : 1.0;
        for (std::int32_t k = 0; k < end.count; ++k) {
            const double N = end.N[static_cast<std::size_t>(k)];
            const auto base = static_cast<std::size_t>(end.slot[static_cast<std::size_t>(k)] * dpn);
            if (forces)
                for (std::size_t i = 0; i < 3; ++i)
                    if (base + i < fe.size()) fe[base + i] = sigma * N * (P * a[i] + w.shear[i]);
            if (sp.F0 == 0) continue;
            for (std::size_t i = 0; i < 3; ++i) {
                const std::int32_t eq = base + i < eqs.size() ? eqs[base + i] : 0;
                if (eq <= 0 || static_cast<std::size_t>(eq) > load.size()) continue;
                if (in_iterations && (eq < ec.range_first1 || eq > std::max(ec.range_last1, ec.range_last2))) continue;
                load[static_cast<std::size_t>(eq) - 1] -= sigma * N * sp.F0 * a[i];
            }
        }
    }
    // 6.
    if (sp.k_r != 0) CONNECTOR_TORSION(fe, a, 1);
}

void CONNECTOR_ELEM_STIFF(std::span<double> k_packed, std::span<double, 36> end_matrix, const std::array<double, 3>& a,
                          double k_a, std::span<const std::int32_t>, std::int32_t, std::span<double>) {
    const auto& w = CONNECTOR_ELEM_WORK;
    const auto& sp = CONNECTOR_SPRING;
    const std::int32_t dpn = w.dofs_per_node;
    const std::int32_t order = w.slots * dpn;
    // 1. The end-point stiffness.
    std::array<std::array<double, 3>, 3> K{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            K[i][j] = k_a * a[i] * a[j] + sp.k_s * (w.w1[i] * w.w1[j] + w.w2[i] * w.w2[j]);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            end_matrix[6 * i + j] += K[i][j];
            end_matrix[6 * (i + 3) + j + 3] += K[i][j];
            end_matrix[6 * i + j + 3] -= K[i][j];
            end_matrix[6 * (i + 3) + j] -= K[i][j];
        }
    // 2, 4. Spread over the end nodes into the element's layout.
    std::fill_n(k_packed.begin(), std::min<std::size_t>(k_packed.size(), static_cast<std::size_t>(order * (order + 1) / 2)), 0.0);
    for (std::int32_t e = 0; e < 2; ++e)
        for (std::int32_t f = 0; f < 2; ++f) {
            const ConnectorEnd& ee = w.ends[static_cast<std::size_t>(e)];
            const ConnectorEnd& ef = w.ends[static_cast<std::size_t>(f)];
            for (std::int32_t k = 0; k < ee.count; ++k)
                for (std::int32_t l = 0; l < ef.count; ++l) {
                    const double s = ee.N[static_cast<std::size_t>(k)] * ef.N[static_cast<std::size_t>(l)];
                    if (s == 0) continue;
                    const std::int32_t rk = ee.slot[static_cast<std::size_t>(k)] * dpn;
                    const std::int32_t cl = ef.slot[static_cast<std::size_t>(l)] * dpn;
                    for (std::int32_t i = 0; i < 3; ++i)
                        for (std::int32_t j = 0; j < 3; ++j) {
                            const std::int32_t r = rk + i + 1, c = cl + j + 1;
                            if (r > c) continue;
                            const double v = s * end_matrix[static_cast<std::size_t>(6 * (3 * e + i) + 3 * f + j)];
                            const auto at = static_cast<std::size_t>(packed(r, c, order)) - 1;
                            if (at < k_packed.size()) k_packed[at] += v;
                        }
                }
        }
    // 3.
    if (sp.k_r != 0) CONNECTOR_TORSION(k_packed, a, 2);
}

void CONNECTOR_TORSION(std::span<double> target, const std::array<double, 3>& a, std::int32_t mode) {
    auto& w = CONNECTOR_ELEM_WORK;
    const double k_r = CONNECTOR_SPRING.k_r;
    const auto B = torsion_row(a);
    const auto m = static_cast<std::int32_t>(B.size());
    double phi = 0;
    for (std::int32_t i = 0; i < m; ++i) phi += B[static_cast<std::size_t>(i)] * w.element_u[static_cast<std::size_t>(i)];
    w.torsion = k_r * phi;
    for (std::size_t i = 0; i < 3; ++i) w.torsion_vector[i] = w.torsion * a[i];
    if (mode == 1) {
        for (std::int32_t i = 0; i < m && static_cast<std::size_t>(i) < target.size(); ++i)
            target[static_cast<std::size_t>(i)] += k_r * B[static_cast<std::size_t>(i)] * phi;
        return;
    }
    for (std::int32_t i = 1; i <= m; ++i) {
        const double bi = B[static_cast<std::size_t>(i) - 1];
        if (bi == 0) continue;
        for (std::int32_t j = i; j <= m; ++j) {
            const double bj = B[static_cast<std::size_t>(j) - 1];
            if (bj == 0) continue;
            const auto at = static_cast<std::size_t>(packed(i, j, m)) - 1;
            if (at < target.size()) target[at] += k_r * bi * bj;
        }
    }
}

void CONNECTOR_PRELOAD(std::span<const float, 3> x1, std::span<const float, 3> x2, std::int32_t large_displacement,
                       BeamPreload& beam) {
    // Only the bolt bars: elements whose first real constant is below
    // -30000 and whose initial strain is set.
    const auto values = modeldb::MODEL_TABLES.rc_values_of(elements::CUR_GROUP.rc_set);
    if (values.empty() || !(values[0] < -30000.0f) || beam.initial_strain == 0) return;
    // The bar's elongation: along its axis (small displacements) or the
    // change of its length.
    Vec d0{}, du{};
    for (std::size_t i = 0; i < 3; ++i) {
        d0[i] = static_cast<double>(x2[i]) - x1[i];
        du[i] = beam.u2[i] - beam.u1[i];
    }
    const double L0 = std::sqrt(dot(d0, d0));
    if (!(L0 > 0)) return;
    double elongation = dot(d0, du) / L0;
    if (large_displacement != 0) {
        const Vec d{d0[0] + du[0], d0[1] + du[1], d0[2] + du[2]};
        elongation = std::sqrt(dot(d, d)) - L0;
    }
    const double AE = beam.area * beam.modulus;
    const double strain = AE != 0 ? beam.preload / AE : 0.0;
    auto& locked = CONNECTOR_TABLES.bolt_locked_elongation;
    const std::int32_t element = equations::ELEM_LOOP.current;
    if (element < 1) return;
    const auto at = static_cast<std::size_t>(element);
    if (locked.size() <= at) locked.resize(at + 1, 0.0);
    if (driver::STEP_STATE.global_step <= 1) {
        // The preload step: the bar pulls with P and the parts it clamps
        // take it; the elongation of its last visit in the step is locked.
        locked[at] = elongation;
        beam.initial_strain = beam.initial_strain_copy = strain;
        beam.axial_factor = static_cast<double>(1.0e-8f);
        return;
    }
    // Later steps: N = P + (E A / L0) (elongation - locked). A beam that
    // carries its forces on from its saved state took the locked elongation
    // in with the state of the first step (nearly without force).
    beam.initial_strain = beam.initial_strain_copy = beam.incremental ? strain : strain - locked[at] / L0;
    beam.axial_factor = 1;
}

void CONNECTOR_NODE_DATA(double& area, std::int32_t n1, std::int32_t n2, std::int32_t n3, double& sx, double& sy,
                         double& sz) {
    const auto p = node_xyz_f(n1), q = node_xyz_f(n2), r = node_xyz_f(n3);
    const Vec u{q[0] - p[0], q[1] - p[1], q[2] - p[2]}, v{r[0] - p[0], r[1] - p[1], r[2] - p[2]};
    const Vec c = cross(u, v);
    const double t = 0.5 * std::sqrt(dot(c, c));
    area += t;
    sx += t * (p[0] + q[0] + r[0]) / 3;
    sy += t * (p[1] + q[1] + r[1]) / 3;
    sz += t * (p[2] + q[2] + r[2]) / 3;
}

} // namespace solver::connectors
