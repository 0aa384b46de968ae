/*
 * Evaluates a quadrilateral with four to eight nodes at one natural point and turns the result
 * into the Jacobian, the radius and the strain-displacement matrix. SHAPE_QUAD2D writes values and
 * derivatives into SHAPE_FN_WORK, and JACOBIAN_2D_CHECK calls it first and builds everything else
 * from that record, so the record belongs to the last point evaluated. An optional ninth bubble
 * function is carried beside the nodes, with its position and its matrix in a slot chosen by the
 * selector. Node arrays are packed, so a position above four need not match the node number.
 */
#include "solver/elements/continuum/quad_shape.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/plane_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"

namespace solver::elements {

namespace {

// The midside nodes 5..8: the two corners (from 1) each joins.
constexpr int kJoins[4][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};

// The clamp keeps loops over positions inside the eight-entry arrays, and never below the four
// corners.
std::int32_t node_count() { return std::clamp(equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT, 4, 8); }
bool midside_present(int k) { return equations::ELEM_LAYOUT_WORDS.ELEM_NODE_PRESENT[static_cast<std::size_t>(k)] != 0; }
// Both the count and the switch must be on for the bubble to enter the shape functions;
// JACOBIAN_2D_CHECK looks at the count alone.
bool bubble_on() { return FORMULATION_FLAGS.bubble_count > 0 && SHAPE_FN_WORK.bubble_switch != 0; }

} // namespace

// Starts from the four bilinear corner functions and adds a correction for each midside node
// present, so the same code covers any mix of four to eight nodes.
void SHAPE_QUAD2D(double xi, double eta, std::int32_t mode) {
    auto& w = SHAPE_FN_WORK;
    std::array<double, 8> N{};
    std::array<std::array<double, 2>, 8> d{};
    const double xs[4] = {1, -1, -1, 1}, es[4] = {1, 1, -1, -1};
    for (int k = 0; k < 4; ++k) {
        N[static_cast<std::size_t>(k)] = 0.25 * (1 + xs[k] * xi) * (1 + es[k] * eta);
        d[static_cast<std::size_t>(k)] = {0.25 * xs[k] * (1 + es[k] * eta), 0.25 * es[k] * (1 + xs[k] * xi)};
    }
    // Present midside nodes are packed behind the corners: with only nodes 6 and 8 present they
    // take positions 4 and 5, counted from 0.
    int position = 4;
    for (int m = 0; m < 4; ++m) {
        if (!midside_present(m)) continue;
        double v = 0, dx = 0, de = 0;
        switch (m) {
        case 0: v = 0.5 * (1 - xi * xi) * (1 + eta), dx = -xi * (1 + eta), de = 0.5 * (1 - xi * xi); break;
        case 1: v = 0.5 * (1 - xi) * (1 - eta * eta), dx = -0.5 * (1 - eta * eta), de = -eta * (1 - xi); break;
        case 2: v = 0.5 * (1 - xi * xi) * (1 - eta), dx = -xi * (1 - eta), de = -0.5 * (1 - xi * xi); break;
        default: v = 0.5 * (1 + xi) * (1 - eta * eta), dx = 0.5 * (1 - eta * eta), de = -eta * (1 + xi); break;
        }
        const auto p = static_cast<std::size_t>(position++);
        N[p] = v;
        d[p] = {dx, de};
        for (const int c : kJoins[m]) {
            const auto q = static_cast<std::size_t>(c - 1);
            // Half of the midside function is taken from each corner it joins, which makes the
            // corner functions vanish there and keeps the sum at 1. At (0, 1) the bilinear value
            // of corner 1 is 0.5 and the midside value is 1, so 0.5 - 0.5 = 0.
            N[q] -= 0.5 * v;
            d[q][0] -= 0.5 * dx;
            d[q][1] -= 0.5 * de;
        }
    }
    // Cleared in every call, since the Jacobian adds the bubble terms whenever the count is set;
    // with the switch off these zeros make them vanish.
    w.N9 = 0;
    w.dN9 = {0, 0};
    if (bubble_on()) {
        w.N9 = (1 - xi * xi) * (1 - eta * eta);
        w.dN9 = {-2 * xi * (1 - eta * eta), -2 * eta * (1 - xi * xi)};
        for (int p = 0; p < position; ++p) {
            // With all eight nodes present this makes the nodal functions vanish at the centre: a
            // corner has -0.25 + 0.25 and a midside node 0.5 - 0.5, while N9 is 1.
            const double f = p < 4 ? 0.25 : -0.5;
            N[static_cast<std::size_t>(p)] += f * w.N9;
            d[static_cast<std::size_t>(p)][0] += f * w.dN9[0];
            d[static_cast<std::size_t>(p)][1] += f * w.dN9[1];
        }
    }
    // The mode that leaves one array out keeps its former contents, possibly of another point; N9
    // and dN9 are renewed in each mode.
    if (mode != 2) w.N = N;
    if (mode != 1) w.dN = d;
}

void JACOBIAN_2D_CHECK(std::span<const double> coords, std::span<double> B, double& det, double xi, double eta,
                       double& radius, std::int32_t geometry, std::int32_t, std::int32_t selector) {
    auto& w = SHAPE_FN_WORK;
    SHAPE_QUAD2D(xi, eta, 0);
    const std::int32_t n = node_count();
    const bool bubble = FORMULATION_FLAGS.bubble_count > 0;
    // Selectors up to 1 share the first slot and larger ones use the second, so two sets of bubble
    // data can stand side by side.
    auto& slot = w.bubble[static_cast<std::size_t>(std::max(1, selector) == 1 ? 0 : 1)];
    // J(i, c): derivative i of the coordinate c.
    double J[2][2] = {{0, 0}, {0, 0}};
    for (std::int32_t k = 0; k < n; ++k)
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 2; ++c)
                J[i][c] += w.dN[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] * coords[static_cast<std::size_t>(2 * k + c)];
    if (bubble)
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 2; ++c) J[i][c] += w.dN9[static_cast<std::size_t>(i)] * slot.position[static_cast<std::size_t>(c)];
    // Stored J11 = dx/dxi, J21 = dx/deta, J12 = dy/dxi, J22 = dy/deta.
    w.J = {J[0][0], J[1][0], J[0][1], J[1][1]};
    det = J[0][0] * J[1][1] - J[1][0] * J[0][1];
    // Written as a negated comparison so that a NaN determinant, for which any comparison is
    // false, also ends the run instead of spreading into B.
    if (!(std::abs(det) > 1e-25)) {
        using driver::report_line;
        report_line(" *** ERROR, ZERO OR NEGATIVE JACOBIAN DETERMINANT FOR ELEMENT (" +
                    common::fmt_i(equations::ELEM_LOOP.current, 7) + ")");
        report_line(" The nodal coordinates are as follows:");
        report_line("");
        for (int c = 1; c <= 4; ++c)
            report_line(std::string(10, ' ') + "X(" + common::fmt_i(c, 5) + ") =" +
                        common::fmt_g(coords[static_cast<std::size_t>(2 * (c - 1))], 14, 6) + std::string(10, ' ') + "Y(" +
                        common::fmt_i(c, 5) + ") =" + common::fmt_g(coords[static_cast<std::size_t>(2 * (c - 1) + 1)], 14, 6));
        driver::RUN_END();
    }
    // Only the axisymmetric case writes the radius; for other geometries the caller's value stays.
    // The first coordinate of a node is its distance from the axis.
    if (geometry == 0) {
        radius = 0;
        for (std::int32_t k = 0; k < n; ++k) radius += w.N[static_cast<std::size_t>(k)] * coords[static_cast<std::size_t>(2 * k)];
        if (bubble) radius += w.N9 * slot.position[0];
    }
    // Point data of the user-defined material models.
    if (driver::HIST_BUFFER.point_data != 0) {
        auto& hb = driver::HIST_BUFFER;
        double x = 0, y = 0;
        for (std::int32_t k = 0; k < n; ++k) {
            x += w.N[static_cast<std::size_t>(k)] * coords[static_cast<std::size_t>(2 * k)];
            y += w.N[static_cast<std::size_t>(k)] * coords[static_cast<std::size_t>(2 * k + 1)];
        }
        if (bubble) x += w.N9 * slot.position[0], y += w.N9 * slot.position[1];
        hb.user_point = {xi, eta, det, 0, 0};
        hb.user_xyz = {x, y, 0};
    }
    // With selector 1 neither the inverse nor B is touched, and w.N keeps the values that include
    // the bubble's correction.
    if (selector == 1) return;
    // The inverse is stored by columns like J, in the order G11, G21, G12, G22.
    w.G = {J[1][1] / det, -J[1][0] / det, -J[0][1] / det, J[0][0] / det};
    const double G11 = w.G[0], G21 = w.G[1], G12 = w.G[2], G22 = w.G[3];
    std::fill_n(B.begin(), 8 * n, 0.0);
    // Row and column count from 1, four rows to a column: b(3, 2) is B[6].
    const auto b = [&](int row, std::int32_t col) -> double& { return B[static_cast<std::size_t>(4 * (col - 1) + row - 1)]; };
    for (std::int32_t k = 1; k <= n; ++k) {
        const auto& dk = w.dN[static_cast<std::size_t>(k - 1)];
        const double Nx = G11 * dk[0] + G12 * dk[1], Ny = G21 * dk[0] + G22 * dk[1];
        b(1, 2 * k - 1) = Nx;
        b(3, 2 * k - 1) = Ny;
        b(2, 2 * k) = Ny;
        b(3, 2 * k) = Nx;
    }
    double N9x = 0, N9y = 0;
    if (bubble) {
        // The bubble matrix has six rows per column, not the four of B, so its second column
        // starts at entry 6.
        slot.B.fill(0.0);
        N9x = G11 * w.dN9[0] + G12 * w.dN9[1];
        N9y = G21 * w.dN9[0] + G22 * w.dN9[1];
        slot.B[0] = N9x;      // (1, 1)
        slot.B[2] = N9y;      // (3, 1)
        slot.B[6 + 1] = N9y;  // (2, 2)
        slot.B[6 + 2] = N9x;  // (3, 2)
    }
    if (geometry == 0) {
        if (radius > 1e-15) {
            // The hoop strain is the radial displacement over the radius, so only the x columns
            // get an entry. This needs w.N as it was used for the radius, before the bubble's
            // share is taken out below.
            for (std::int32_t k = 1; k <= n; ++k) b(4, 2 * k - 1) = w.N[static_cast<std::size_t>(k - 1)] / radius;
            if (bubble) slot.B[3] = w.N9 / radius, slot.B[6 + 3] = 0;
        } else {
            // A point on the axis: the hoop strain equals the radial strain.
            for (std::int32_t c = 1; c <= 2 * n; ++c) b(4, c) = b(1, c);
            if (bubble) slot.B[3] = N9x;
        }
    }
    // Takes the bubble's share out of the nodal values again, with the factors SHAPE_QUAD2D used,
    // for whoever reads w.N after this call. The derivatives keep theirs, and N9 itself stays.
    if (bubble && selector != 1)
        for (std::int32_t p = 0; p < n; ++p) w.N[static_cast<std::size_t>(p)] -= (p < 4 ? 0.25 : -0.5) * w.N9;
}

} // namespace solver::elements
