#include "solver/driver/principal_values.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace solver::driver {

void PRINCIPAL_3D(std::span<const float, 6> S, std::span<float, 3> P) {
    const double xx = S[0], yy = S[1], zz = S[2], xy = S[3], xz = S[4], yz = S[5];
    // Invariants of the tensor; the cubic is x^3 + m x^2 + l x + h = 0.
    const double I1 = xx + yy + zz;
    const double I2 = (yy + zz) * xx - xy * xy - xz * xz - yz * yz + yy * zz;
    const double I3 = xx * yy * zz + 2 * xy * xz * yz - xx * yz * yz - yy * xz * xz - zz * xy * xy;
    const double m = -I1, l = I2, h = -I3;
    const double tiny = static_cast<double>(1e-15f);
    // A vanishing trace and determinant alone do not make the tensor zero (a
    // pure shear has both); the second invariant must vanish too, measured
    // against the size of the tensor (for a symmetric tensor with zero trace
    // |I2| is half its squared norm, so only a zero tensor passes).
    const double norm2 = xx * xx + yy * yy + zz * zz + 2 * (xy * xy + xz * xz + yz * yz);
    if (std::abs(h) <= tiny && std::abs(m) <= tiny && std::abs(l) <= 1e-6 * norm2) {
        P[0] = P[1] = P[2] = 0.0f;
        return;
    }
    const double p = l - m * m / 3;
    const double m3 = m / 3;
    const double q = h + 2 * m3 * m3 * m3 - l * m3;
    double D = (p / 3) * (p / 3) * (p / 3) + (q / 2) * (q / 2);
    if (D > 0 && D < tiny) D = 0;
    double r[3];
    if (D >= 0) {
        // Two equal roots.
        const double t = std::pow(std::abs(q) / 2, static_cast<double>(1.0f / 3.0f));
        const double u = q < 0 ? t : -t;
        r[0] = 2 * u;
        r[1] = r[2] = -u;
    } else {
        // Three distinct roots (trigonometric form).
        const double o = p / -3;
        const double c = std::clamp(-q / (2 * std::sqrt(o * o * o)), -1.0, 1.0);
        const double phi = std::acos(c) / 3;
        const double s = 2 * std::sqrt(o);
        r[0] = s * std::cos(phi);
        r[1] = -s * std::cos(phi + 1.0471975511965979);
        r[2] = -s * std::cos(phi - 1.0471975511965979);
    }
    float f[3];
    for (int i = 0; i < 3; ++i) f[i] = static_cast<float>(r[i] - m3);
    if (f[1] > f[0]) std::swap(f[0], f[1]);
    if (f[2] > f[1]) std::swap(f[1], f[2]);
    if (f[1] > f[0]) std::swap(f[0], f[1]);
    P[0] = f[0];
    P[1] = f[1];
    P[2] = f[2];
}

} // namespace solver::driver
