// The sub-triangle loop of the shell elements: the split of an element into
// three-node facets with their weights, each facet's geometry in the
// undeformed, start-of-step and current configurations, its material
// response and forces, the assembly of the facet matrices into the packed
// element matrix, and the lumped mass.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/coordinate_systems.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/face_pressure.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_element.h"
#include "solver/elements/structural/shell_kernels.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"

namespace solver::elements {

namespace {

using Vec3 = std::array<double, 3>;

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }

// Node numbers start at 1, and the stored coordinates are widened to double for the geometry.
Vec3 node_X(int n) {
    const auto& c = ELEM_DOFS.coords;
    const auto b = static_cast<std::size_t>(3 * (n - 1));
    return {static_cast<double>(c[b]), static_cast<double>(c[b + 1]), static_cast<double>(c[b + 2])};
}

// Squared distance in single precision; the callers' limits are therefore squares too, 1e-30
// standing for a length of 1e-15.
float dist2f(int a, int b) {
    const auto& c = ELEM_DOFS.coords;
    float s = 0;
    for (int k = 0; k < 3; ++k) {
        const float d = c[static_cast<std::size_t>(3 * (a - 1) + k)] - c[static_cast<std::size_t>(3 * (b - 1) + k)];
        s += d * d;
    }
    return s;
}

// Sub-triangle count and weight of an element.
void subtri_count_of(std::int32_t node_kind, std::int32_t form_option, std::int32_t& N, double& w) {
    N = 1;
    w = 1.0;
    if (node_kind == 3) {
        N = 4;
    } else if (node_kind == 2) {
        // A quadrilateral whose nodes 3 and 4 coincide is a triangle and keeps the single facet
        // 1-2-3.
        if (dist2f(3, 4) < 1e-30f) return;
        if (form_option == 0) N = 2;
        else if (form_option == 1) N = 4, w = 0.5;
    }
}

// The sub-triangle's DOF map: the six element DOF positions of each corner.
void subtri_map(std::int32_t j) {
    auto& e = SHELL_ELEMENT;
    for (int c = 0; c < 3; ++c) {
        const std::int32_t n = e.SUBTRI_NODES[static_cast<std::size_t>(3 * (j - 1) + c)];
        // Positions start at 1, six per node, so a corner on node 3 maps to 13 through 18.
        for (int k = 1; k <= 6; ++k) e.subtri_map[static_cast<std::size_t>(6 * c + k - 1)] = 6 * (n - 1) + k;
    }
}

// Adds w K (18 x 18 by columns) into the packed element matrix `target` of
// order dofs by the sub-triangle's DOF map.
void add_packed_to(std::span<double> target, const std::array<double, 324>& K, double w,
                   const std::array<std::int32_t, 18>& map, std::int32_t dofs) {
    for (int a = 1; a <= 18; ++a)
        for (int b = 1; b <= 18; ++b) {
            const std::int32_t p = map[static_cast<std::size_t>(a - 1)];
            const std::int32_t q = map[static_cast<std::size_t>(b - 1)];
            // K is visited in full, so an off-diagonal pair is met twice, as (p, q) and (q, p),
            // and one of them is dropped here. This relies on K being symmetric.
            if (p > q) continue;  // the upper triangle of the element matrix
            target[static_cast<std::size_t>(PACKED_INDEX(p, q, dofs) - 1)] += w * K[static_cast<std::size_t>(cm(a, b, 18))];
        }
}

void add_packed(const std::array<double, 324>& K, double w, std::int32_t dofs) {
    auto& e = SHELL_ELEMENT;
    add_packed_to(e.K, K, w, e.subtri_map, dofs);
}

// Where SHELL_STIFF records the stiffness of the facets of the current
// element (nullptr: it adds them to SHELL_ELEMENT.K at once).
equations::QueuedStiffness* facet_recording = nullptr;

// One facet's stiffness as recorded: its weight, its DOF map, the inputs of
// its material stiffness and, with kind 2, of its geometric stiffness.
struct FacetRecord {
    std::int32_t kind = 1;
    double weight = 0;
    std::array<std::int32_t, 18> map{};
    FacetStiffnessInputs material;
    FacetGeometricInputs geometric;
};
// Records are moved in and out of an array of doubles by memcpy, which is valid only for trivially
// copyable types. A member that owns memory would break the recording.
static_assert(std::is_trivially_copyable_v<FacetRecord>);
// Size rounded up to whole doubles: 20 bytes would take (20 + 7) / 8 = 3 values.
constexpr std::size_t kRecordValues = (sizeof(FacetRecord) + sizeof(double) - 1) / sizeof(double);

// Appends one record at the end of the queue entry's terms. SHELL_STIFFNESS_FORM steps through
// them with the same stride, so both must use kRecordValues.
void record_facet(const FacetRecord& r) {
    auto& t = facet_recording->terms;
    const std::size_t at = t.size();
    t.resize(at + kRecordValues);
    std::memcpy(t.data() + at, &r, sizeof r);
}

// Corner temperatures weighted onto the sub-triangle.
void subtri_temperatures(std::int32_t j) {
    auto& e = SHELL_ELEMENT;
    std::array<double, kShellMaxNodes> weights{};
    for (int c = 0; c < 3; ++c) {
        const std::int32_t n = e.SUBTRI_NODES[static_cast<std::size_t>(3 * (j - 1) + c)];
        // Nodes outside the sub-triangle keep weight zero, so the nodal average over the whole
        // element reduces to the mean of the three corners.
        weights[static_cast<std::size_t>(n - 1)] += static_cast<double>(0.33333333f);
    }
    const std::int32_t nodes = equations::ELEM_LOOP.node_count;
    const std::span<const double> w(weights.data(), static_cast<std::size_t>(std::clamp(nodes, 0, kShellMaxNodes)));
    double T = 0, dT = 0, T2 = 0, T3 = 0;
    ELEM_NODAL_AVG(T, w, 2, 0);
    ELEM_NODAL_AVG(dT, w, 2, 1);
    ELEM_NODAL_AVG(T2, w, 2, 2);
    ELEM_NODAL_AVG(T3, w, 2, 3);
    const std::int32_t step = driver::STEP_STATE.global_step;
    // In the first step the whole temperature counts as increment, which makes the start
    // temperature T0_sub zero.
    if (step == 1) dT = T;
    e.T_sub = T;
    e.dT_sub = dT;
    e.T0_sub = T - dT;
    e.T2_sub = T2;
    // Also published for the group's material properties, so it has to be refreshed for each
    // sub-triangle before the material response.
    MAT_GROUP_PROPS.element_T = T;
    const bool first = equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass();
    // The first pass of a step stores the third average, later iterations and the stress pass the
    // fourth.
    e.T_store = first ? T2 : T3;
    if (equations::ELEM_BUFFERS.ELEM2_FLAG != 0) {
        double Tl = 0;
        ELEM_NODAL_AVG(Tl, w, 2, 4);
        e.T_load = Tl;
    }
}

// The current sub-triangle's total displacements in its current axes, for
// the forces of its drilling terms.
std::array<double, 18> drilling_displacements() {
    // Gathers the element displacements through subtri_map and turns them with Tc. Both must
    // already belong to the current sub-triangle.
    const auto& e = SHELL_ELEMENT;
    std::array<double, 18> dl{};
    for (std::size_t k = 0; k < 18; ++k) dl[k] = e.u[static_cast<std::size_t>(e.subtri_map[k] - 1)];
    SHELL_TURN_BLOCKS(dl, e.Tc, 18, 1);
    return dl;
}

// The thickness the edge pressures of the element act on: the current one of
// a Mooney-Rivlin shell (first two constants not both zero), whose
// incompressible layers thin as their area grows (h A0 / A over the element's
// sub-triangles, as the layer update takes it), else the thickness h.
double pressure_thickness(std::int32_t material_code, std::int32_t node_kind, std::int32_t form_option,
                          const std::array<Vec3, kShellMaxNodes>& X, const std::array<Vec3, kShellMaxNodes>& x) {
    const auto& e = SHELL_ELEMENT;
    // Other materials, and constants that are zero to within 1e-10, use the undeformed thickness.
    if (material_code != 4 || std::abs(e.mooney[0]) + std::abs(e.mooney[1]) <= 1e-10) return e.h;
    std::int32_t N = 1;
    double w = 1.0;
    subtri_count_of(node_kind, form_option, N, w);
    // The node table is shared with SHELL_STIFF, which fills it again before its own loop.
    SHELL_SUBTRI_SETUP(N, node_kind);
    const auto area = [&](const std::array<Vec3, kShellMaxNodes>& p, std::int32_t j) {
        std::array<std::size_t, 3> c{};
        for (std::size_t k = 0; k < 3; ++k)
            c[k] = static_cast<std::size_t>(e.SUBTRI_NODES[static_cast<std::size_t>(3 * (j - 1)) + k] - 1);
        // The facet area is half the length of the cross product of two edges, which also holds
        // for facets turned out of plane.
        const Vec3 a{p[c[1]][0] - p[c[0]][0], p[c[1]][1] - p[c[0]][1], p[c[1]][2] - p[c[0]][2]};
        const Vec3 b{p[c[2]][0] - p[c[0]][0], p[c[2]][1] - p[c[0]][1], p[c[2]][2] - p[c[0]][2]};
        const Vec3 n{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
    };
    double initial = 0, current = 0;
    for (std::int32_t j = 1; j <= N; ++j) {
        initial += area(X, j);
        current += area(x, j);
    }
    // With h = 2 and the area growing from 10 to 12.5 the result is 2 * 10 / 12.5 = 1.6. The facet
    // weight is not needed, because it would cancel in the ratio. A current area of zero falls
    // back to h.
    return current > 0 ? e.h * initial / current : e.h;
}

} // namespace

// One-based place in the upper triangle stored row by row, with i and j in either order. For n =
// 3, (1, 3) is 3, (2, 2) is 2 + 1 * 4 / 2 = 4 and (3, 3) is 3 + 2 * 3 / 2 = 6. The halved product
// is even, so the integer division loses nothing.
std::int32_t PACKED_INDEX(std::int32_t i, std::int32_t j, std::int32_t n) {
    const std::int32_t a = std::min(i, j), b = std::max(i, j);
    return b + (a - 1) * (2 * n - a) / 2;
}

// Fills the corner table that subtri_map and the facet loops read, three one-based nodes per
// sub-triangle. Rows not used stay zero, so callers must loop only over the count they passed in.
void SHELL_SUBTRI_SETUP(std::int32_t count, std::int32_t node_kind) {
    auto& t = SHELL_ELEMENT.SUBTRI_NODES;
    t.fill(0);
    const auto put = [&](int j, int a, int b, int c) {
        t[static_cast<std::size_t>(3 * (j - 1))] = a;
        t[static_cast<std::size_t>(3 * (j - 1) + 1)] = b;
        t[static_cast<std::size_t>(3 * (j - 1) + 2)] = c;
    };
    if (node_kind == 3) {
        put(1, 1, 4, 6);
        put(2, 4, 2, 5);
        put(3, 6, 5, 3);
        // The middle facet has the same nodes and the same sense of rotation either way. Only its
        // first corner, and with it the first edge, changes between odd and even element numbers.
        if (equations::ELEM_LOOP.current % 2 != 0) put(4, 6, 4, 5);
        else put(4, 4, 5, 6);
        return;
    }
    if (node_kind == 2 && count == 2) {
        put(1, 1, 2, 3);
        put(2, 3, 4, 1);
        return;
    }
    if (node_kind == 2 && count == 4) {
        // The corners run cyclically, so j = 3 gives 3-4-1 and j = 4 gives 4-1-2.
        for (int j = 1; j <= 4; ++j) put(j, j, j % 4 + 1, (j + 1) % 4 + 1);
        return;
    }
    put(1, 1, 2, 3);
}

// Returns true when edge 3-4 has collapsed, the one edge allowed to do so. A zero length on any
// other edge is reported and handed to RUN_END.
bool SHELL_ECHECK_MSG() {
    if (dist2f(2, 3) < 1e-15f || dist2f(1, 2) < 1e-15f || dist2f(4, 1) < 1e-15f) {
        driver::report_line("  Stop! Command ECHECK needs to be issued in FORMIRA for collapsed nodes.");
        driver::RUN_END();
    }
    return dist2f(3, 4) < 1e-30f;
}

// Splits the element, finds the geometry of each facet, obtains its resultants from SH3_LAYERED
// and adds its weighted forces to SHELL_ELEMENT.f. Stiffness is either added to SHELL_ELEMENT.K at
// once or, while a ShellStiffnessRecord is alive, recorded for SHELL_STIFFNESS_FORM. The global
// array is only passed on to the face pressures. The facets work through shared records, so the
// steps inside the loop must keep their order.
void SHELL_STIFF(std::span<double> global, std::int32_t node_kind, std::int32_t form_option, std::int32_t material_code,
                 std::int32_t nonlinear, std::int32_t dofs, std::int32_t, std::int32_t temp_word,
                 std::int32_t composite, std::int32_t& subtri_count, std::int32_t nodal_output,
                 std::int32_t output_axes) {
    auto& e = SHELL_ELEMENT;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const bool thermal = ac.temperature_load != 0;
    const bool thermal_load = equations::ELEM_BUFFERS.ELEM2_FLAG != 0;
    // 1. The linear-material flag of the facets.
    const std::int32_t linear_material =
        (material_code < 3 && nonlinear == 0 && !thermal && temp_word == 0) ? -1 : 0;
    // 2./3. Clear the element's matrices, forces and output sums.
    const auto packed = static_cast<std::size_t>(dofs * (dofs + 1) / 2);
    // Only the packed triangle in use is cleared, for example 18 * 19 / 2 = 171 values for 18
    // degrees of freedom.
    std::fill_n(e.K.begin(), packed, 0.0);
    e.f.fill(0.0);
    if (thermal_load) e.f_thermal.fill(0.0);
    e.all_failed = 0;
    SHELL_OUTPUT.reset();
    if (node_kind == 2) e.collapsed = SHELL_ECHECK_MSG() ? 1 : 0;
    std::int32_t N = 1;
    double w = 1.0;
    subtri_count_of(node_kind, form_option, N, w);
    // 4. Facets with a history take their increments from the totals of
    // their saved state (the start-of-increment coordinates with them).
    const bool from_saved = shell_increment_from_saved_state(material_code, nonlinear, linear_material);
    // The saved state is loaded before the node positions are formed from e.u and e.du.
    if (from_saved) LAYER_TOTALS_IO(material_code, N, dofs, 1);
    // 5. Node positions and the group system's triad at the centroid.
    const std::int32_t nodes = node_kind == 1 ? 3 : node_kind == 2 ? 4 : 6;
    // X is the undeformed, x the current and xs the start-of-step position. In a linear analysis
    // the three stay equal.
    std::array<Vec3, kShellMaxNodes> X{}, x{}, xs{};
    for (int n = 1; n <= nodes; ++n) {
        const auto k = static_cast<std::size_t>(n - 1);
        X[k] = node_X(n);
        x[k] = X[k];
        xs[k] = X[k];
        if (nonlinear != 0)
            for (std::size_t d = 0; d < 3; ++d) {
                x[k][d] = X[k][d] + e.u[6 * k + d];
                // Formed from the current position just computed, by taking the step's
                // displacement increment back off.
                xs[k][d] = x[k][d] - e.du[6 * k + d];
            }
    }
    if (CUR_GROUP.csys >= 0) {
        // Midside nodes and the repeated node of a collapsed quadrilateral are left out, as they
        // would shift the mean away from the centroid.
        const int corners = node_kind == 3 ? 3 : (node_kind == 2 && e.collapsed == 0 ? 4 : 3);
        std::array<float, 3> c{};
        for (int n = 0; n < corners; ++n)
            for (std::size_t d = 0; d < 3; ++d) c[d] += static_cast<float>(x[static_cast<std::size_t>(n)][d]);
        for (auto& v : c) v /= static_cast<float>(corners);
        ELEM_CS_TRIAD(CUR_GROUP.csys, c, driver::HIST_BUFFER.group_triad);
    }
    // Pressures on the element's faces and edges at its present positions
    // (the face routines take six values per node, the translations first).
    if (face_loads_due()) {
        // The rotation places stay zero; only the first three values of each node are positions.
        std::array<double, 6 * kShellMaxNodes> positions{};
        for (int n = 0; n < nodes; ++n)
            for (std::size_t d = 0; d < 3; ++d)
                positions[static_cast<std::size_t>(6 * n) + d] = x[static_cast<std::size_t>(n)][d];
        const std::int32_t shape = node_kind == 1 ? 53 : node_kind == 2 ? 54 : 94;
        GET_FACE_PRESSURE(global, std::span<const double>(positions.data(), static_cast<std::size_t>(6 * nodes)), 0, 6,
                          shape, pressure_thickness(material_code, node_kind, form_option, X, x));
    }
    // 6. The sub-triangles.
    e.subtri_count = N;
    e.subtri_weight = w;
    subtri_count = N;
    SHELL_SUBTRI_SETUP(N, node_kind);
    // The stress pass and iterations that keep the old matrix still need forces, but no stiffness.
    const bool form_stiffness = driver::STEP_STATE.STRESS_PASS_KIND < 1 && equations::ELEM_LOOP.STIFF_KEEP < 1;
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    for (std::int32_t j = 1; j <= N; ++j) {
        // The map comes first because the forces, the drilling displacements and the assembly of
        // this facet all use it.
        subtri_map(j);
        std::array<double, 3> cx{}, cy{}, cz{}, sx{}, sy{}, sz{}, ux{}, uy{}, uz{};
        for (int c = 0; c < 3; ++c) {
            const auto n = static_cast<std::size_t>(e.SUBTRI_NODES[static_cast<std::size_t>(3 * (j - 1) + c)] - 1);
            const auto k = static_cast<std::size_t>(c);
            ux[k] = X[n][0], uy[k] = X[n][1], uz[k] = X[n][2];
            sx[k] = xs[n][0], sy[k] = xs[n][1], sz[k] = xs[n][2];
            cx[k] = x[n][0], cy[k] = x[n][1], cz[k] = x[n][2];
            for (std::size_t d = 0; d < 3; ++d) {
                e.corner_X[3 * k + d] = X[n][d];
                e.corner_x[3 * k + d] = x[n][d];
            }
        }
        // 2. A degenerate sub-triangle contributes nothing.
        const Vec3 a{ux[1] - ux[0], uy[1] - uy[0], uz[1] - uz[0]}, b{ux[2] - ux[0], uy[2] - uy[0], uz[2] - uz[0]};
        const Vec3 nrm{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        // The test is made on the undeformed shape and catches exactly zero areas, such as facets
        // with a repeated node.
        if (nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2] == 0) continue;
        // 3. Shapes and triads.
        std::array<double, 9> T{};
        if (nonlinear == 0) {
            SH3_LOCAL_AXES(ux, uy, uz, e.L0, e.x30, e.y30, e.T0, e.A0, j, 1, composite, material_code);
            // A linear analysis has one configuration, so the start and current shapes are copies
            // of the undeformed one.
            e.As = e.Ac = e.A0;
            e.Lc = e.L0, e.x3c = e.x30, e.y3c = e.y30;
            e.Ts = e.Tc = e.T0;
        } else {
            double Ls = 0, x3s = 0, y3s = 0;
            SH3_LOCAL_AXES(ux, uy, uz, e.L0, e.x30, e.y30, e.T0, e.A0, j, 0, composite, material_code);
            SH3_LOCAL_AXES(sx, sy, sz, Ls, x3s, y3s, e.Ts, e.As, j, 0, composite, material_code);
            SH3_LOCAL_AXES(cx, cy, cz, e.Lc, e.x3c, e.y3c, e.Tc, e.Ac, j, 1, composite, material_code);
            // With large strains the shape halfway through the step is also kept, as the mean of
            // its start and current measures.
            if (lsw != 0) {
                e.Lm = 0.5 * (Ls + e.Lc);
                e.x3m = 0.5 * (x3s + e.x3c);
                e.y3m = 0.5 * (y3s + e.y3c);
            }
        }
        T = e.Tc;
        // 5. Sub-triangle temperatures.
        if (thermal) subtri_temperatures(j);
        // 6. Material response.
        SH3_LAYERED(j, N, e.L0, e.x30, e.y30, material_code, temp_word, composite, linear_material, nodal_output,
                    output_axes, nonlinear);
        const std::int32_t reason = driver::STEP_RESET.reason;
        // The facets done so far have already added their forces, so the element's sums are
        // incomplete after this return.
        if (ac.automatic_stepping != 0 && (reason == 6 || reason > 8)) return;
        // 7. Internal forces.
        std::array<double, 18> fs{}, fl{};
        // Selects the configuration the forces are integrated over: the current shape and area for
        // these cases, otherwise the undeformed area.
        const bool current = material_code == 4 || material_code == 7 || lsw != 0 || SHELL_GROUP.output_opts == 0;
        double area = e.A0;
        if (current) {
            SH3_B_MATRICES(e.Lc, e.x3c, e.y3c);
            area = e.Ac;
        } else if (material_code > 100) {
            SH3_B_MATRICES(e.L0, e.x30, e.y30);
        }
        SH3_STRESS(fs, LAYER_WORK.LAYER_RESULTANTS, T, area, fl);
        {
            // The drilling terms follow the large-strain flag alone, not the choice made for the
            // forces above. Their geometry then matches the one used for the facet stiffness
            // below.
            const std::array<double, 18> dl = drilling_displacements();
            if (lsw != 0) SH3_DRILL_FORCE(e.Lc, e.x3c, e.y3c, fs, dl);
            else SH3_DRILL_FORCE(e.L0, e.x30, e.y30, fs, dl);
        }
        for (std::size_t k = 0; k < 18; ++k) {
            const std::int32_t p = e.subtri_map[k];
            // Corners shared by several facets collect their forces here, each scaled by the facet
            // weight.
            e.f[static_cast<std::size_t>(p - 1)] += w * fs[k];
        }
        if (thermal_load && !stress_pass()) {
            std::array<double, 8> RT{};
            // Only the six membrane and bending resultants have a thermal part; the two transverse
            // shears stay zero.
            std::copy_n(LAYER_KERNEL.NT_load.begin(), 6, RT.begin());
            std::array<double, 18> ft{};
            SH3_STRESS(ft, RT, T, area, fl);
            for (std::size_t k = 0; k < 18; ++k)
                e.f_thermal[static_cast<std::size_t>(e.subtri_map[k] - 1)] += w * ft[k];
        }
        // 9. Facet stiffness.
        if (form_stiffness && facet_recording != nullptr) {
            const bool large = lsw != 0;
            FacetRecord r;
            r.kind = nonlinear != 0 ? 2 : 1;
            r.weight = w;
            r.map = e.subtri_map;
            // The inputs are copied now because the shared records they come from are overwritten
            // by the next facet, while the matrix itself is formed later.
            r.material = large ? SH3_STIFFNESS_INPUTS(e.Lc, e.x3c, e.y3c) : SH3_STIFFNESS_INPUTS(e.L0, e.x30, e.y30);
            if (nonlinear != 0)
                r.geometric = large ? SH3_GEOM_INPUTS(e.Lc, e.x3c, e.y3c) : SH3_GEOM_INPUTS(e.L0, e.x30, e.y30);
            record_facet(r);
        } else if (form_stiffness) {
            std::array<double, 324> K{};
            if (lsw != 0) SH3_STIFFNESS(e.Lc, e.x3c, e.y3c, K);
            else SH3_STIFFNESS(e.L0, e.x30, e.y30, K);
            // The material part is added before K is used again for the geometric part.
            add_packed(K, w, dofs);
            if (nonlinear != 0) {
                if (lsw != 0) SH3_GEOM_STIFF(e.Lc, e.x3c, e.y3c, K);
                else SH3_GEOM_STIFF(e.L0, e.x30, e.y30, K);
                add_packed(K, w, dofs);
            }
        }
    }
    // 10. The totals of the state the facets saved in the first pass of the
    // step.
    if (from_saved && equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass())
        LAYER_TOTALS_IO(material_code, N, dofs, 2);
}

// Directs the facets of the current element into the entry for the lifetime of this object and
// names the function that later forms them. A null entry leaves SHELL_STIFF adding to
// SHELL_ELEMENT.K directly.
ShellStiffnessRecord::ShellStiffnessRecord(equations::QueuedStiffness* entry) {
    facet_recording = entry;
    if (entry != nullptr) entry->form = SHELL_STIFFNESS_FORM;
}

// Recording is switched off, not set back to an earlier entry, so these objects must not be
// nested.
ShellStiffnessRecord::~ShellStiffnessRecord() { facet_recording = nullptr; }

// Replays the recorded facets in their order, material part first and then the geometric one, as
// SHELL_STIFF does when it adds them directly. It reads only the entry and local work space, not
// the shared element records, which may by then hold another element.
void SHELL_STIFFNESS_FORM(equations::QueuedStiffness& entry) {
    ShellFacetWork work;
    std::array<double, 324> K{};
    FacetRecord r;
    // An entry without terms leaves its matrix unchanged.
    for (std::size_t at = 0; at + kRecordValues <= entry.terms.size(); at += kRecordValues) {
        // Copying into a real FacetRecord avoids reading the double array through a pointer of
        // another type.
        std::memcpy(static_cast<void*>(&r), entry.terms.data() + at, sizeof r);
        SH3_STIFFNESS_OF(r.material, work, K);
        add_packed_to(entry.K, K, r.weight, r.map, entry.dofs);
        if (r.kind == 2) {
            SH3_GEOM_STIFF_OF(r.geometric, work, K);
            add_packed_to(entry.K, K, r.weight, r.map, entry.dofs);
        }
    }
}

// Lumps the mass of each facet equally on its three corners, from the undeformed coordinates, and
// adds the facet to the running mass properties. Element masses are cleared here, but the sums in
// GROUP_DOF_INFO are not, so they build up over the calls.
void SHELL_MASS(std::int32_t node_kind, std::int32_t form_option, std::int32_t composite) {
    auto& e = SHELL_ELEMENT;
    e.mass.fill(0.0);
    // 2. Laminate mass and rotary inertia per unit area.
    double mA = 0, IA = 0;
    if (composite == 1) {
        const int n = std::clamp(SHELL_GROUP.layer_count, 0, kMaxLayers);
        double zbar = 0;
        // Interface k is the top of layer k, and interface 0 is the bottom of the laminate.
        const auto z_of = [&](int k) { return k == 0 ? e.layer_bottom : e.layer_top[static_cast<std::size_t>(k - 1)]; };
        for (int k = 1; k <= n; ++k) mA += e.layer_density[static_cast<std::size_t>(k - 1)] * (z_of(k) - z_of(k - 1));
        if (std::abs(e.layer_bottom) >= 999900 && mA != 0) {
            double s = 0;
            for (int k = 1; k <= n; ++k)
                s += e.layer_density[static_cast<std::size_t>(k - 1)] * (z_of(k) * z_of(k) - z_of(k - 1) * z_of(k - 1)) / 2;
            // Height of the laminate's centre of mass. In the other case zbar stays zero and the
            // inertia refers to z = 0.
            zbar = s / mA;
        }
        for (int k = 1; k <= n; ++k) {
            const double t = z_of(k) - zbar, b = z_of(k - 1) - zbar;
            // Integral of density times z squared over the layer: density 1 between -0.5 and 0.5
            // gives (0.125 + 0.125) / 3 = 1 / 12.
            IA += e.layer_density[static_cast<std::size_t>(k - 1)] * (t * t * t - b * b * b) / 3;
        }
    }
    // 3. Sub-triangles.
    if (node_kind == 2) e.collapsed = SHELL_ECHECK_MSG() ? 1 : 0;
    std::int32_t N = 1;
    double w = 1.0;
    subtri_count_of(node_kind, form_option, N, w);
    SHELL_SUBTRI_SETUP(N, node_kind);
    auto& mp = GROUP_DOF_INFO.mass;
    for (std::int32_t j = 1; j <= N; ++j) {
        subtri_map(j);
        std::array<double, 3> px{}, py{}, pz{};
        std::array<Vec3, 3> P{};
        for (int c = 0; c < 3; ++c) {
            P[static_cast<std::size_t>(c)] = node_X(e.SUBTRI_NODES[static_cast<std::size_t>(3 * (j - 1) + c)]);
            px[static_cast<std::size_t>(c)] = P[static_cast<std::size_t>(c)][0];
            py[static_cast<std::size_t>(c)] = P[static_cast<std::size_t>(c)][1];
            pz[static_cast<std::size_t>(c)] = P[static_cast<std::size_t>(c)][2];
        }
        const Vec3 a{px[1] - px[0], py[1] - py[0], pz[1] - pz[0]}, b{px[2] - px[0], py[2] - py[0], pz[2] - pz[0]};
        const Vec3 nrm{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        // Zero-area facets carry no mass and are skipped before local axes are asked for.
        if (nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2] == 0) continue;
        double L = 0, x3 = 0, y3 = 0, A = 0;
        std::array<double, 9> T{};
        SH3_LOCAL_AXES(px, py, pz, L, x3, y3, T, A, j, 0, composite, 0);
        // The third row of the triad is the facet normal.
        const Vec3 n{T[6], T[7], T[8]};
        double m = 0, Q = 0;
        if (composite == 1) {
            m = w * mA * A / 3;
            Q = w * IA * A / 3;
        } else {
            m = e.rho * w * A * e.h / 3;
            // One third of rho h^3 / 12 times the area, hence the 36; this agrees with the
            // laminate formula for a single centred layer.
            Q = e.rho * w * A * e.h * e.h * e.h / 36;
        }
        const Vec3 c{(px[0] + px[1] + px[2]) / 3, (py[0] + py[1] + py[2]) / 3, (pz[0] + pz[1] + pz[2]) / 3};
        double D = 0;
        for (int k = 0; k < 3; ++k) {
            const auto q = static_cast<std::size_t>(k);
            // D adds up the distances of the three corners from the centroid.
            D += std::sqrt((px[q] - c[0]) * (px[q] - c[0]) + (py[q] - c[1]) * (py[q] - c[1]) + (pz[q] - c[2]) * (pz[q] - c[2]));
        }
        for (int k = 0; k < 3; ++k) {
            for (int d = 1; d <= 6; ++d) {
                // Translations get m. For a normal along z the rotations about x and y get Q and
                // the one about z gets m D, so the drilling rotation is not left without mass.
                // Tilted facets blend the two by the components of the normal.
                const double v = d <= 3 ? m
                                        : (1 - n[static_cast<std::size_t>(d - 4)] * n[static_cast<std::size_t>(d - 4)]) * Q +
                                              std::abs(n[static_cast<std::size_t>(d - 4)]) * m * D;
                e.mass[static_cast<std::size_t>(e.subtri_map[static_cast<std::size_t>(6 * k + d - 1)] - 1)] += v;
            }
        }
        // 5. Mass properties: the sub-triangle's mass at its centroid.
        const float M = static_cast<float>(3 * m);
        const float X = static_cast<float>(c[0]), Y = static_cast<float>(c[1]), Z = static_cast<float>(c[2]);
        mp[0] += M;
        mp[1] += M * X, mp[2] += M * Y, mp[3] += M * Z;
        // Moments of inertia about the global axes with the facet taken as a point mass; its
        // inertia about its own centroid is not included.
        mp[4] += M * (Y * Y + Z * Z), mp[5] += M * (Z * Z + X * X), mp[6] += M * (X * X + Y * Y);
    }
}

} // namespace solver::elements
