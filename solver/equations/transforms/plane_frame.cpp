// The per-step reference frame of the planar elements.
#include "solver/equations/transforms/plane_frame.h"

#include <algorithm>
#include <string>

#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/coordinate_systems.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"

namespace solver::equations {

// FRAME_STEP fills the axes and shifts that the node, point, vector and matrix routines below
// read, so it must run first whenever a frame is in use.
FrameState FRAME_STATE;
static const common::RecordReset reset_frame_state{[] { FRAME_STATE.reset(); }};

namespace {

// Stiffness given to each node along the frame's third axis. The planar matrix has none in that
// direction, and the expanded one would be singular there without it.
constexpr double OUT_OF_PLANE_SPRING = 1e10;

// Kind 0 has two DOFs per node, 1 has three without a frame, and 2 to 4 have three with one.
// FRAME_MODE chooses 0, 1 or 2; FRAME_STEP can raise the kind to 3 or 4.
std::int32_t kind() { return ELEM_LOOP.PLANE_DOF_KIND; }
bool framed() { return kind() >= 2 && kind() <= 4; }
// Component k of frame axis a, both from 0: the axes are the rows of FRAME_AXES.
double axis(int a, int k) { return FRAME_STATE.FRAME_AXES[static_cast<std::size_t>(3 * a + k)]; }
std::size_t node_count() { return static_cast<std::size_t>(std::max(ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT, 0)); }

} // namespace

void FRAME_MODE(std::vector<std::int32_t>& codes, std::vector<std::int32_t>& flags, std::int32_t& n) {
    auto& loop = ELEM_LOOP;
    // The smallest of the three lengths bounds the loops, and fewer than three entries count as a
    // planar model.
    const auto count = std::min<std::size_t>({static_cast<std::size_t>(std::max(n, 0)), codes.size(), flags.size()});
    if (count < 3) {
        loop.PLANE_DOF_KIND = 0;
        return;
    }
    bool third = false;
    // Looks at the third DOF of each node, positions 2, 5, 8 and so on. One nonzero flag makes the
    // whole model use three DOFs per node.
    for (std::size_t p = 2; p < count; p += 3) third = third || flags[p] != 0;
    if (third) {
        FRAME_STATE.FRAME_CSYS = modeldb::ANALYSIS_CONTROL.frame_option;
        loop.PLANE_DOF_KIND = FRAME_STATE.FRAME_CSYS > 0 ? 2 : 1;
        FRAME_STATE.component_count = 3;
        return;
    }
    loop.PLANE_DOF_KIND = 0;
    // Drops every third entry in place: of six entries, positions 0, 1, 3 and 4 move to 0 to 3 and
    // n becomes 4. The write position does not pass the read position, so no unread entry is lost.
    // The vectors keep their length; n tells how much is valid.
    std::size_t out = 0;
    for (std::size_t p = 0; p < count; ++p) {
        if (p % 3 == 2) continue;
        codes[out] = codes[p];
        flags[out] = flags[p];
        ++out;
    }
    n = static_cast<std::int32_t>(out);
}

void FRAME_STEP(std::int32_t /*step*/) {
    auto& f = FRAME_STATE;
    if (kind() < 2) return;
    // A positive option replaces the system number; otherwise the one already stored is used.
    if (modeldb::ANALYSIS_CONTROL.frame_option > 0) f.FRAME_CSYS = modeldb::ANALYSIS_CONTROL.frame_option;
    std::int32_t type = 0;
    if (!elements::CS_FETCH(f.FRAME_CSYS, type, f.fetched, 2)) {
        driver::report_line(" Error: the coordinate system " + std::to_string(f.FRAME_CSYS) +
                            " of the reference frame cannot be fetched");
        driver::RUN_END();
    }
    // Types 2 and 3 become kinds 3 and 4, while type 1 leaves the kind as it was.
    if (type > 1) ELEM_LOOP.PLANE_DOF_KIND = type + 1;
    for (std::size_t p = 0; p < 9; ++p) f.FRAME_AXES[p] = f.fetched[p];
    const double t[3] = {f.fetched[9], f.fetched[10], f.fetched[11]};
    // With C holding the axes as rows and t the last three fetched values, this stores -C^T t.
    for (int k = 0; k < 3; ++k) {
        double s = 0.0;
        for (int i = 0; i < 3; ++i) s += axis(i, k) * t[i];  // (C^T t)_k
        f.FRAME_T[static_cast<std::size_t>(k)] = -s;
    }
    // Applies -C to that result, which for orthonormal axes gives back t. With identity axes and t
    // = (1, 2, 3), FRAME_T is (-1, -2, -3) and FRAME_SHIFT is (1, 2).
    for (int i = 0; i < 2; ++i) {
        double s = 0.0;
        for (int k = 0; k < 3; ++k) s += axis(i, k) * f.FRAME_T[static_cast<std::size_t>(k)];
        f.FRAME_SHIFT[static_cast<std::size_t>(i)] = -s;
    }
    // The inertia loads are turned into the frame by the inertia-load code
    // when it comes (before the first step, with gravity on).
    if (driver::STEP_STATE.STRESS_PASS_KIND != 0) {
        // The transpose puts the frame axes into columns, the layout FRAME_TMAT needs to take
        // in-plane components to global ones.
        std::array<double, 9> ct{};  // C^T row by row
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) ct[static_cast<std::size_t>(3 * i + j)] = axis(j, i);
        FRAME_TMAT(ct, 0, f.FRAME_TMAT_S);
        FRAME_TMAT(ct, 1, f.FRAME_TMAT_E);
    }
}

// Builds a 6 by 4 matrix, column by column, from the in-plane components (11, 22, 12, 33) to the
// six global ones (xx, yy, zz, xy, xz, yz). Short spans are left untouched.
void FRAME_TMAT(std::span<const double> r, std::int32_t form, std::span<double> out) {
    if (r.size() < 9 || out.size() < 24) return;
    const auto R = [&](int i, int j) { return r[static_cast<std::size_t>(3 * (i - 1) + j - 1)]; };
    // Form 1 suits strains with engineering shear, other values suit stresses. For a first axis at
    // 45 degrees in the xy plane, the first column is (0.5, 0.5, 0, 0.5, 0, 0) for stress and has
    // 1 as its fourth entry for strain.
    const double e = form == 1 ? 1.0 : 2.0, g = form == 1 ? 2.0 : 1.0;
    const auto normal = [&](int column, int c) {
        const double v[6] = {R(1, c) * R(1, c), R(2, c) * R(2, c), R(3, c) * R(3, c),
                             g * R(1, c) * R(2, c), g * R(1, c) * R(3, c), g * R(2, c) * R(3, c)};
        std::copy_n(v, 6, out.begin() + 6 * column);
    };
    normal(0, 1);
    normal(1, 2);
    const double xy[6] = {e * R(1, 1) * R(1, 2), e * R(2, 1) * R(2, 2), e * R(3, 1) * R(3, 2),
                          R(1, 1) * R(2, 2) + R(1, 2) * R(2, 1), R(1, 1) * R(3, 2) + R(1, 2) * R(3, 1),
                          R(2, 1) * R(3, 2) + R(2, 2) * R(3, 1)};
    std::copy_n(xy, 6, out.begin() + 12);
    normal(3, 3);
}

// Direction 1 projects spatial vectors onto the plane; other values expand them back. The
// out-of-plane part is lost in the projection. No shift is added, unlike in FRAME_PTS, so this
// fits differences and directions, not positions in a displaced frame.
void FRAME_NODES(std::span<double> spatial, std::span<double> planar, std::int32_t direction) {
    const std::size_t m = std::min({node_count(), spatial.size() / 3, planar.size() / 2});
    for (std::size_t a = 0; a < m; ++a) {
        double* s = spatial.data() + 3 * a;
        double* p = planar.data() + 2 * a;
        if (framed()) {
            if (direction == 1) {
                p[0] = axis(0, 0) * s[0] + axis(0, 1) * s[1] + axis(0, 2) * s[2];
                p[1] = axis(1, 0) * s[0] + axis(1, 1) * s[1] + axis(1, 2) * s[2];
            } else {
                for (int k = 0; k < 3; ++k) s[k] = p[0] * axis(0, k) + p[1] * axis(1, k);
            }
        } else if (direction == 1) {
            p[0] = s[0];
            p[1] = s[1];
        } else {
            s[0] = p[0];
            s[1] = p[1];
            s[2] = 0.0;
        }
    }
}

void FRAME_PTS(std::span<const double> spatial, std::span<double> planar) {
    const std::size_t m = std::min({node_count(), spatial.size() / 3, planar.size() / 2});
    const auto& f = FRAME_STATE;
    for (std::size_t a = 0; a < m; ++a) {
        const double* s = spatial.data() + 3 * a;
        double* p = planar.data() + 2 * a;
        if (framed()) {
            // Positions need the shift as well as the rotation, since the frame's origin may
            // differ from the global one.
            for (int i = 0; i < 2; ++i)
                p[i] = axis(i, 0) * s[0] + axis(i, 1) * s[1] + axis(i, 2) * s[2] + f.FRAME_SHIFT[static_cast<std::size_t>(i)];
        } else {
            p[0] = s[0];
            p[1] = s[1];
        }
    }
}

// Each slot of three holds its planar pair in the first two places; the third is overwritten
// without being read.
void FRAME_VEC(std::span<double> slots, std::int32_t count) {
    if (kind() < 2) return;
    const std::size_t m = std::min(static_cast<std::size_t>(std::max(count, 0)), slots.size() / 3);
    for (std::size_t a = 0; a < m; ++a) {
        double* v = slots.data() + 3 * a;
        // Both values are saved first because the loop replaces v[0] and v[1] while later
        // components still need them.
        const double x = v[0], y = v[1];
        for (int k = 0; k < 3; ++k) v[k] = x * axis(0, k) + y * axis(1, k);
    }
}

std::int32_t FRAME_MAT(std::span<const double> planar, std::int32_t ld_in, std::int32_t n, std::span<double> expanded,
                       std::int32_t ld_out) {
    // Eight planar DOFs mean four nodes and a 12 by 12 result. A return of 0 for unsuitable
    // dimensions leaves expanded unwritten.
    const std::int32_t nodes = std::max(n, 0) / 2;
    const std::int32_t m = 3 * nodes;
    if (ld_in < n || ld_out < m || planar.size() < static_cast<std::size_t>(ld_in) * static_cast<std::size_t>(n) ||
        expanded.size() < static_cast<std::size_t>(ld_out) * static_cast<std::size_t>(m))
        return 0;
    // Each node's in-plane DOFs (x, y) map to x a1 + y a2; without a frame
    // a1 and a2 are the global x and y axes and a3 the global z axis.
    const bool f = framed();
    const auto t = [&](int local, int k) {  // global component k of in-plane direction `local`
        return f ? axis(local, k) : (local == k ? 1.0 : 0.0);
    };
    const auto a3 = [&](int k) { return f ? axis(2, k) : (k == 2 ? 1.0 : 0.0); };
    for (std::int32_t J = 0; J < m; ++J)
        for (std::int32_t I = 0; I < m; ++I) expanded[static_cast<std::size_t>(J * ld_out + I)] = 0.0;
    for (std::int32_t b = 0; b < nodes; ++b)
        for (std::int32_t a = 0; a < nodes; ++a)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) {
                    // Forms one entry of the 3 by 3 block T^T K T for nodes a and b, where the two
                    // rows of T are the in-plane axes.
                    double s = 0.0;
                    for (int p = 0; p < 2; ++p)
                        for (int q = 0; q < 2; ++q)
                            s += t(p, k) * planar[static_cast<std::size_t>((2 * b + q) * ld_in + 2 * a + p)] * t(q, l);
                    // Only a node's own block gets the spring. Without a frame it lands on the z
                    // diagonal entry alone.
                    if (a == b) s += OUT_OF_PLANE_SPRING * a3(k) * a3(l);
                    expanded[static_cast<std::size_t>((3 * b + l) * ld_out + 3 * a + k)] = s;
                }
    return m;
}

// Multiplies the fetched axes by the tensor from the left only, and stores the result both in
// FRAME_TENSOR and in the argument. The axes must have been fetched by FRAME_STEP beforehand.
void FRAME_TENS(std::int32_t switch_value, std::span<float> tensor) {
    auto& f = FRAME_STATE;
    if (switch_value == 0 || tensor.size() < 9) return;
    f.FRAME_TENSOR.fill(0.0);
    // A separate buffer is needed because the tensor's old entries are read until the last product
    // is done.
    std::array<double, 9> product{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < 3; ++k) s += static_cast<double>(f.fetched[3 * i + k]) * tensor[3 * k + j];
            product[3 * i + j] = s;
        }
    f.FRAME_TENSOR = product;
    for (std::size_t p = 0; p < 9; ++p) tensor[p] = static_cast<float>(product[p]);
}

} // namespace solver::equations
