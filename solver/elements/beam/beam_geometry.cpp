// Beam geometry: length and triad (from the positions, or updated by the
// rotation of the increment under large displacements), the orientation
// point of a two-node space beam, the offset frame of general sections and
// the lumped mass.
#include <array>
#include <algorithm>
#include <cmath>

#include "common/fortran_format.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/beam/beam_element.h"
#include "solver/elements/beam/line_history.h"
#include "solver/elements/beam/line_support.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/stress_deviators.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

void beam_stop(std::string_view reason) {
    driver::REPORT_UNIT().write(common::list_directed(" Stop - Error in BEAM element number", equations::ELEM_LOOP.current));
    driver::REPORT_UNIT().write(common::list_directed(reason));
    driver::RUN_END();
}

void bmsecdef_stop(std::string_view reason) {
    driver::REPORT_UNIT().write(common::list_directed(" Stop - Error in BMSECDEF:"));
    driver::REPORT_UNIT().write(common::list_directed(reason));
    driver::RUN_END();
}

void BEAM_GEOMETRY(std::span<const double, 3> x, std::span<const double, 3> y, std::span<const double, 3> z,
                   Triad& T, double& length, std::int32_t mode) {
    const double L_in = length;
    const double d[3] = {x[1] - x[0], y[1] - y[0], z[1] - z[0]};
    const double L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (std::fabs(L) < 1e-15) beam_stop(" Element length is equal to zero.");
    length = L;
    const double e1[3] = {d[0] / L, d[1] / L, d[2] / L};
    const std::int32_t kind = equations::ELEM_LOOP.BEAM_KIND;
    const auto set_rows = [&](const double* a, const double* b, const double* c) {
        for (int j = 1; j <= 3; ++j) {
            tri(T, 1, j) = a[j - 1];
            tri(T, 2, j) = b[j - 1];
            tri(T, 3, j) = c[j - 1];
        }
    };
    if (kind != 4) {
        // Plane beam, both modes: local z is the global Z axis.
        const double e2[3] = {-e1[1], e1[0], 0.0}, e3[3] = {0.0, 0.0, 1.0};
        set_rows(e1, e2, e3);
        return;
    }
    if (mode == 1) {
        if (BEAM_GROUP_WORDS.third_node != 0) {
            const double p[3] = {x[2] - x[0], y[2] - y[0], z[2] - z[0]};
            const double n[3] = {e1[1] * p[2] - e1[2] * p[1], e1[2] * p[0] - e1[0] * p[2], e1[0] * p[1] - e1[1] * p[0]};
            const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (nn < 1e-15) {
                driver::REPORT_UNIT().write(
                    common::list_directed(" Stop - Improper 3rd node in BEAM ele.", equations::ELEM_LOOP.current));
                driver::RUN_END();
            }
            const double e3[3] = {n[0] / nn, n[1] / nn, n[2] / nn};
            const double e2[3] = {e3[1] * e1[2] - e3[2] * e1[1], e3[2] * e1[0] - e3[0] * e1[2],
                                  e3[0] * e1[1] - e3[1] * e1[0]};
            set_rows(e1, e2, e3);
        } else if (std::fabs(std::fabs(e1[2]) - 1) >= 1e-8) {
            const double s = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1]);
            const double e2[3] = {-e1[1] / s, e1[0] / s, 0.0};
            const double e3[3] = {-e1[2] * e1[0] / s, -e1[2] * e1[1] / s, s * s / s};
            set_rows(e1, e2, e3);
        } else {
            const double e2[3] = {0.0, 1.0, 0.0};
            const double e3[3] = {e1[2] >= 0 ? -1.0 : 1.0, 0.0, 0.0};
            set_rows(e1, e2, e3);
        }
        return;
    }
    // Mode 2, space beam: the triad turns by the rotation of the increment.
    std::array<double, 12> local{};
    if (!line_hist_same_step())
        TRANS3_VEC(BEAM_DISPLACEMENTS.step, T, local, 12, 1);
    const double a = -(local[7] - local[1]) / L_in;
    const double b = -(local[8] - local[2]) / L_in;
    const double c = -local[3];
    Triad W{};
    tri(W, 1, 2) = a, tri(W, 1, 3) = b, tri(W, 2, 3) = c;
    tri(W, 2, 1) = -a, tri(W, 3, 1) = -b, tri(W, 3, 2) = -c;
    const Triad S = mul3(transpose3(T), mul3(W, T));
    Triad M{};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) tri(M, i, j) = (i == j ? 1.0 : 0.0) + tri(S, i, j) / 2;
    materials::MATINV_INPLACE(M, 3, 3);
    const Triad SM = mul3(S, M);
    Triad P{};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) tri(P, i, j) = (i == j ? 1.0 : 0.0) - tri(SM, i, j);
    T = mul3(T, P);
}

void BEAM_SECTION_INIT(std::int32_t beam_option) {
    // 1. The orientation angle in degrees.
    double theta = 0;
    const auto& g = CUR_GROUP;
    if (g.rc_set >= 1 && g.R_count > 0) {
        if (beam_option == 2 && g.R_count > 20) theta = g.R[20];
        else if ((beam_option == 0 || beam_option == 1) && g.R_count > 12) theta = g.R[12];
    }
    theta *= 3.14159265358979 / 180;
    // 2.
    auto& c = ELEM_DOFS.coords;
    const double dx = static_cast<double>(c[3]) - c[0], dy = static_cast<double>(c[4]) - c[1],
                 dz = static_cast<double>(c[5]) - c[2];
    const double h2 = dx * dx + dy * dy;
    const double L = std::sqrt(dz * dz + h2);
    if (L < 1e-20) {
        const float args[1] = {static_cast<float>(equations::ELEM_LOOP.current)};
        shell::MSG_BOX(10269, args, 2);
        driver::RUN_END();
    }
    // 3. The reference axes.
    double a[3] = {0, 1, 0}, b[3] = {0, 0, 0};
    if (h2 > 1e-20) {
        const double h = std::sqrt(h2);
        a[0] = -dy / h, a[1] = dx / h, a[2] = 0;
        const double lh = L * h;
        if (lh > 1e-20) b[0] = -dx * dz / lh, b[1] = -dy * dz / lh, b[2] = h2 / lh;
    } else {
        b[0] = dz > 1e-20 ? -1.0 : 1.0;
    }
    // 4. The point lies in the plane normal to the axis through node 1, at
    // angle theta from a towards b. It is stored as a 4-byte float like the
    // node coordinates, so it is placed one element length away (at least
    // one length unit): at a unit distance, large coordinates (1e6 and up)
    // would round the direction by several per cent or onto node 1.
    const double r = std::max(1.0, L);
    const double ct = std::cos(theta), st = std::sin(theta);
    for (int k = 0; k < 3; ++k)
        c[static_cast<std::size_t>(6 + k)] =
            static_cast<float>(c[static_cast<std::size_t>(k)] + r * (ct * a[k] + st * b[k]));
}

void BEAM_OFFSET_FRAME(double L, std::span<const double, 6> o, double& Le, Triad& R) {
    const double dy = o[3] - o[2], dz = o[5] - o[4];
    const double s = std::sqrt(L * L - dz * dz);
    const double c = std::sqrt(s * s - dy * dy);
    Le = (o[1] - o[0]) + c;
    // An offset difference larger than the node distance has no real frame
    // (the roots are NaN): refused like a zero root.
    if (Le == 0 || c == 0 || s == 0 || !std::isfinite(c) || !std::isfinite(Le)) beam_stop(" Improper offset is used.");
    tri(R, 1, 1) = c / L, tri(R, 2, 1) = -dy / L, tri(R, 3, 1) = -dz / L;
    tri(R, 1, 2) = dy / s, tri(R, 2, 2) = c / s, tri(R, 3, 2) = 0;
    tri(R, 1, 3) = dz * c / (L * s), tri(R, 2, 3) = -dy * dz / (L * s), tri(R, 3, 3) = s / L;
}

void BEAM_OFFSETS(std::span<const float, 9> coords, std::span<double> global, std::int32_t dofs,
                  std::int32_t beam_option, std::int32_t assemble) {
    // 1. Initial triad and length.
    std::array<double, 3> x{}, y{}, z{};
    for (int n = 0; n < 3; ++n) {
        x[static_cast<std::size_t>(n)] = coords[static_cast<std::size_t>(3 * n)];
        y[static_cast<std::size_t>(n)] = coords[static_cast<std::size_t>(3 * n + 1)];
        z[static_cast<std::size_t>(n)] = coords[static_cast<std::size_t>(3 * n + 2)];
    }
    Triad T0{};
    double L0 = 0;
    BEAM_GEOMETRY(x, y, z, T0, L0, 1);
    const auto& rc = BEAM_REAL_CONSTANTS;
    // 2. Effective length and global offsets.
    double Le = L0;
    std::array<double, 3> og1{}, og2{};
    if (beam_option == 1) {
        Triad R{};
        BEAM_OFFSET_FRAME(L0, rc.offsets, Le, R);
        const Triad M = mul3(R, T0);
        const double o1[3] = {rc.offsets[0], rc.offsets[2], rc.offsets[4]};
        const double o2[3] = {rc.offsets[1], rc.offsets[3], rc.offsets[5]};
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 3; ++i) {
                og1[static_cast<std::size_t>(j - 1)] += tri(M, i, j) * o1[i - 1];
                og2[static_cast<std::size_t>(j - 1)] += tri(M, i, j) * o2[i - 1];
            }
    }
    // 3. The model mass sums.
    const double rho = BEAM_MATERIAL.density, A = rc.A;
    const auto m = static_cast<double>(static_cast<float>(rho * A * Le / 2));
    const double me = 2 * m;
    std::array<double, 3> centre{};
    for (int k = 0; k < 3; ++k) {
        const double p1 = k == 0 ? x[0] : k == 1 ? y[0] : z[0];
        const double p2 = k == 0 ? x[1] : k == 1 ? y[1] : z[1];
        centre[static_cast<std::size_t>(k)] = (p1 + p2 + og1[static_cast<std::size_t>(k)] + og2[static_cast<std::size_t>(k)]) / 2;
    }
    auto& info = GROUP_DOF_INFO;
    for (int k = 0; k < 3; ++k) info.centroid[static_cast<std::size_t>(k)] = static_cast<float>(centre[static_cast<std::size_t>(k)]);
    const double cx = centre[0], cy = centre[1], cz = centre[2];
    info.mass[0] += static_cast<float>(me);
    info.mass[1] += static_cast<float>(me * cx);
    info.mass[2] += static_cast<float>(me * cy);
    info.mass[3] += static_cast<float>(me * cz);
    info.mass[4] += static_cast<float>(me * (cy * cy + cz * cz));
    info.mass[5] += static_cast<float>(me * (cz * cz + cx * cx));
    info.mass[6] += static_cast<float>(me * (cx * cx + cy * cy));
    // 4.-6. Per end, the local diagonal (u, v, w, twist, about y, about z)
    // with the released degrees of freedom cleared, turned into global axes
    // with its diagonal lumped; then the offset terms in global axes.
    const double Ir = rho * A * Le * Le * Le / 24;
    const double It = rho * rc.J * Le / 2;
    auto& mass = BEAM_ELEM_MATRICES.mass;
    mass.fill(0.0);
    for (int end = 0; end < 2; ++end) {
        double local[6] = {m, m, m, It, Ir, Ir};
        const std::int32_t code = rc.release[static_cast<std::size_t>(end)];
        for (int dof : {1, 2, 3, 5, 6})
            if (release_digit(code, dof)) local[dof - 1] = 0;
        for (int block = 0; block < 2; ++block)
            for (int j = 1; j <= 3; ++j) {
                double s = 0;
                for (int i = 1; i <= 3; ++i) s += tri(T0, i, j) * tri(T0, i, j) * local[3 * block + i - 1];
                mass[static_cast<std::size_t>(6 * end + 3 * block + j - 1)] = s;
            }
        if (beam_option == 1) {
            const auto& o = end == 0 ? og1 : og2;
            const std::size_t b = static_cast<std::size_t>(6 * end);
            mass[b + 3] += m * (o[1] * o[1] + o[2] * o[2]);
            mass[b + 4] += m * (o[2] * o[2] + o[0] * o[0]);
            mass[b + 5] += m * (o[0] * o[0] + o[1] * o[1]);
        }
    }
    // 7.
    if (assemble == 1)
        equations::ASM_ADD(global, std::span<const std::int32_t>(ELEM_DOFS.ELEM_LM.data(), 12), mass, dofs);
}

} // namespace solver::elements
