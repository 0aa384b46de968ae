// Beam element stiffness: the shear-flexible local stiffness in the
// principal axes of the section, the condensation of released end degrees
// of freedom, the offset matrix of general sections (end offsets and shear
// centre) and the geometric stiffness of elastic beams.
#include <cmath>

#include "solver/elements/beam/beam_element.h"
#include "solver/elements/beam/line_support.h"

namespace solver::elements {

namespace {

// Assigns both triangles rather than adding, so entries that no call names keep what the matrix
// held before; BEAM_STIFF and BEAM_LOADS therefore start from a zero matrix.
void sym(Mat12& K, int i, int j, double v) {
    m12(K, i, j) = v;
    m12(K, j, i) = v;
}

} // namespace

// Static condensation, one released degree of freedom after another on the matrix left by the one
// before: K(i,k) loses K(i,d)K(d,k)/K(d,d), which turns row and column d to zero. With both twists
// released, condensing 4 leaves kt - kt*kt/kt = 0 at 10, apart from rounding.
void BEAM_RELEASE_CONDENSE(Mat12& K, std::int32_t release1, std::int32_t release2) {
    for (int end = 0; end < 2; ++end) {
        const std::int32_t code = end == 0 ? release1 : release2;
        for (int dof = 1; dof <= 6; ++dof) {
            if (!release_digit(code, dof)) continue;
            const int d = 6 * end + dof;
            const double kdd = m12(K, d, d);
            // The negated test also skips a NaN pivot. A zero, tiny or negative pivot is not
            // divided by, and its row and column stay as they are.
            if (!(kdd >= 1e-10)) continue;
            std::array<double, 12> row{};
            for (int k = 1; k <= 12; ++k) row[static_cast<std::size_t>(k - 1)] = m12(K, d, k);
            for (int i = 1; i <= 12; ++i) {
                const double kid = m12(K, i, d);
                if (kid == 0) continue;
                for (int k = 1; k <= 12; ++k) m12(K, i, k) -= kid * row[static_cast<std::size_t>(k - 1)] / kdd;
            }
        }
    }
}

void BEAM_STIFF(std::int32_t beam_option, std::int32_t matl_code) {
    auto& w = BEAM_WORK;
    const auto& rc = BEAM_REAL_CONSTANTS;
    const auto& m = BEAM_MATERIAL;
    // 1. Principal axes.
    const double Iyy = rc.Iyy, Izz = rc.Izz, Iyz = rc.Iyz;
    double theta = 0;
    // tan(2 theta) = 2 Iyz / (Izz - Iyy), with 45 degrees where the two moments agree and the
    // quotient would blow up. I1 is the moment that goes with Iyy, not necessarily the larger one:
    // Iyy = 2, Izz = 4, Iyz = 1 gives theta = 22.5 degrees, I1 = 1.586 and I2 = 4.414.
    if (Iyz != 0) theta = std::fabs(Iyy - Izz) > 1e-10 ? 0.5 * std::atan(2 * Iyz / (Izz - Iyy)) : std::atan(1.0);
    w.theta = theta;
    w.I1 = (Iyy + Izz) / 2 + ((Iyy - Izz) / 2) * std::cos(2 * theta) - Iyz * std::sin(2 * theta);
    w.I2 = Iyy + Izz - w.I1;
    // 2. Effective length.
    const double L = BEAM_FRAME.L;
    w.R = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (beam_option == 1) BEAM_OFFSET_FRAME(L, rc.offsets, w.Le, w.R);
    else w.Le = L;
    const double Le = w.Le, E = m.E, G = m.G;
    // 3., 4.
    const double phi2 = rc.Asy != 0 ? 12 * E * w.I2 / (G * rc.Asy * Le * Le) : 0.0;
    // In both planes a shear area of 0 switches the shear flexibility off. The end rotation terms
    // are then 4EI/L and 2EI/L; phi = 1 lowers them to 2.5EI/L and 0.5EI/L.
    const double phi1 = rc.Asz != 0 ? 12 * E * w.I1 / (G * rc.Asz * Le * Le) : 0.0;
    const double ka = E * rc.A / Le, kt = G * rc.J / Le;
    const double kz = E * w.I2 / (Le * Le * Le * (1 + phi2));
    const double ky = E * w.I1 / (Le * Le * Le * (1 + phi1));
    // 5.
    auto& K = w.local_stiff;
    if (matl_code < 3) {
        K.fill(0.0);
        sym(K, 1, 1, ka), sym(K, 7, 7, ka), sym(K, 1, 7, -ka);
        sym(K, 2, 2, 12 * kz), sym(K, 8, 8, 12 * kz), sym(K, 2, 8, -12 * kz);
        sym(K, 2, 6, 6 * kz * Le), sym(K, 2, 12, 6 * kz * Le);
        sym(K, 6, 8, -6 * kz * Le), sym(K, 8, 12, -6 * kz * Le);
        sym(K, 6, 6, (4 + phi2) * kz * Le * Le), sym(K, 12, 12, (4 + phi2) * kz * Le * Le);
        sym(K, 6, 12, (2 - phi2) * kz * Le * Le);
        sym(K, 3, 3, 12 * ky), sym(K, 9, 9, 12 * ky), sym(K, 3, 9, -12 * ky);
        sym(K, 3, 5, -6 * ky * Le), sym(K, 3, 11, -6 * ky * Le);
        sym(K, 5, 9, 6 * ky * Le), sym(K, 9, 11, 6 * ky * Le);
        sym(K, 5, 5, (4 + phi1) * ky * Le * Le), sym(K, 11, 11, (4 + phi1) * ky * Le * Le);
        sym(K, 5, 11, (2 - phi1) * ky * Le * Le);
        sym(K, 4, 4, kt), sym(K, 10, 10, kt), sym(K, 4, 10, -kt);
        // Kept before the releases are condensed, because condense_load_terms needs the full
        // couplings to spread the thermal and initial-strain terms.
        w.uncondensed = K;
        if (rc.release[0] != 0 || rc.release[1] != 0) BEAM_RELEASE_CONDENSE(K, rc.release[0], rc.release[1]);
    }
    // 6. The offset matrix.
    auto& A = w.offset_matrix;
    A.fill(0.0);
    w.c = 1, w.s = 0;
    if (beam_option != 1) return;
    // The stiffness in principal axes at the section, releases included, is set aside before the
    // congruence below moves it to the nodes; BEAM_STRESS multiplies it by displacements already
    // taken through the offset matrix.
    w.section_stiff = K;
    const double sy1 = rc.shear_centre[0], sz1 = rc.shear_centre[1];
    const double sy2 = rc.shear_centre[2], sz2 = rc.shear_centre[3];
    const double dsy = sy2 - sy1, dsz = sz2 - sz1;
    const double q = std::sqrt(dsy * dsy + Le * Le), p = std::sqrt(q * q + dsz * dsz);
    if (q == 0 || p == 0) beam_stop(" Improper shear center is used.");
    const double c = std::cos(theta), s = std::sin(theta);
    const auto& R = w.R;
    for (int e = 0; e < 2; ++e) {
        const int o = 6 * e;
        const double xe = rc.offsets[static_cast<std::size_t>(e)], ye = rc.offsets[static_cast<std::size_t>(2 + e)],
                     ze = rc.offsets[static_cast<std::size_t>(4 + e)];
        const double sye = rc.shear_centre[static_cast<std::size_t>(2 * e)],
                     sze = rc.shear_centre[static_cast<std::size_t>(2 * e + 1)];
        for (int j = 1; j <= 3; ++j) {
            const double R1 = tri(R, 1, j), R2 = tri(R, 2, j), R3 = tri(R, 3, j);
            m12(A, o + 1, o + j) = R1;
            m12(A, o + 2, o + j) = c * R2 + s * R3;
            m12(A, o + 3, o + j) = c * R3 - s * R2;
            m12(A, o + 1, o + 3 + j) = R2 * ze - R3 * ye;
            const double a = R3 * xe - R1 * (ze + sze);
            const double b = R1 * (ye + sye) - R2 * xe;
            m12(A, o + 2, o + 3 + j) = c * a + s * b;
            m12(A, o + 3, o + 3 + j) = c * b - s * a;
            // Rotations are referred to the line joining the two shear centres, of length p. With
            // equal shear centres q = p = Le, and these rows reduce to R1, R2 and R3 turned by
            // theta.
            m12(A, o + 4, o + 3 + j) = R1 * Le / p;
            const double f = -R1 * dsy / q + R2;
            const double g = -R1 * Le * dsz / (p * q) + R3;
            m12(A, o + 5, o + 3 + j) = c * f + s * g;
            m12(A, o + 6, o + 3 + j) = c * g - s * f;
        }
    }
    w.c = c, w.s = s;
    if (matl_code < 3) mat12_congruence(A, w.section_stiff, K);
}

// Builds the geometric stiffness from the axial force in end_forces[12], which BEAM_STRESS leaves
// there, and from the length, inertias, axes and offset matrix that BEAM_STIFF put into BEAM_WORK.
// It overwrites local_stiff, so the elastic matrix must have been used before this call.
void BEAM_LOADS(std::int32_t beam_option) {
    auto& w = BEAM_WORK;
    const auto& rc = BEAM_REAL_CONSTANTS;
    // 1. The shear centre in principal axes.
    const double c = w.c, s = w.s;
    const double sy1 = rc.shear_centre[0], sz1 = rc.shear_centre[1];
    const double y0 = c * sy1 + s * sz1, z0 = c * sz1 - s * sy1;
    const double r02 = (w.I1 + w.I2) / rc.A + y0 * y0 + z0 * z0;
    // 2.
    const double Le = w.Le, N = w.end_forces[12] / Le;
    Mat12 K{};
    sym(K, 1, 1, N), sym(K, 7, 7, N), sym(K, 1, 7, -N);
    for (int d : {2, 3, 8, 9}) sym(K, d, d, 6 * N / 5);
    sym(K, 2, 8, -6 * N / 5), sym(K, 3, 9, -6 * N / 5);
    sym(K, 2, 6, N * Le / 10), sym(K, 2, 12, N * Le / 10);
    sym(K, 6, 8, -N * Le / 10), sym(K, 8, 12, -N * Le / 10);
    sym(K, 3, 5, -N * Le / 10), sym(K, 3, 11, -N * Le / 10);
    sym(K, 5, 9, N * Le / 10), sym(K, 9, 11, N * Le / 10);
    // N is force over length. A rigid turn t with v2 = Le*t checks the terms: row 6 gives (4 - 3 -
    // 1) N Le^2 t / 30 = 0, so it causes no end moment.
    for (int d : {5, 6, 11, 12}) sym(K, d, d, 2 * N * Le * Le / 15);
    sym(K, 5, 11, -N * Le * Le / 30), sym(K, 6, 12, -N * Le * Le / 30);
    sym(K, 4, 4, r02 * N), sym(K, 10, 10, r02 * N), sym(K, 4, 10, -r02 * N);
    sym(K, 2, 4, z0 * N), sym(K, 8, 10, z0 * N);
    sym(K, 2, 10, -z0 * N), sym(K, 4, 8, -z0 * N);
    // The w coupling with the same pattern, so that a rigid translation is
    // free of forces.
    sym(K, 3, 4, y0 * N), sym(K, 9, 10, y0 * N);
    sym(K, 3, 10, -y0 * N), sym(K, 4, 9, -y0 * N);
    // 3.
    if (rc.release[0] != 0 || rc.release[1] != 0) BEAM_RELEASE_CONDENSE(K, rc.release[0], rc.release[1]);
    // 4.
    if (beam_option == 1) mat12_congruence(w.offset_matrix, K, K);
    w.local_stiff = K;
}

} // namespace solver::elements
