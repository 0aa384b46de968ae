// Records and stand-ins of the driver's element services (see the header).
#include "solver/driver/pending_element_services.h"

#include <algorithm>
#include <cmath>

#include "common/record_registry.h"

namespace solver::driver {

ElementLoads ELEMENT_LOADS;
HistBuffer HIST_BUFFER;
ResultRecordCount RESULT_RECORD_COUNT;

namespace {
const common::RecordReset resets[] = {
    common::RecordReset{[] { ELEMENT_LOADS.reset(); }},
    common::RecordReset{[] { HIST_BUFFER.reset(); }},
    common::RecordReset{[] { RESULT_RECORD_COUNT.reset(); }},
};
} // namespace

void HIST_FRAME_IO(std::span<double, 9> frame, std::int32_t mode) {
    // Stand-in: element history records come with the history Part. A read
    // gives the identity (nothing is stored, no restart).
    if (mode == 1) {
        std::fill(frame.begin(), frame.end(), 0.0);
        frame[0] = frame[4] = frame[8] = 1.0;
    }
}

void STN_OUTPUT_KIND(std::int32_t&) {
    // Stand-in: there is no ".STN" output list yet, so the kind stays.
}

void RES_REC_3D(std::int32_t, std::int32_t, std::span<const float>, std::span<const double>, std::span<const double>,
                std::span<const double>, std::span<const double>, std::span<const double>, std::span<const double>,
                std::span<const double>, std::span<const double>) {
    // Stand-in: the ".STN" stream comes with the stress result Part.
    ++RESULT_RECORD_COUNT.records;
}

void PRINCIPAL_3D(std::span<const float, 6> S, std::span<float, 3> P) {
    const double xx = S[0], yy = S[1], zz = S[2], xy = S[3], xz = S[4], yz = S[5];
    const double I1 = xx + yy + zz;
    const double I2 = (yy + zz) * xx - xy * xy - xz * xz - yz * yz + yy * zz;
    const double I3 = xx * yy * zz + 2 * xy * xz * yz - xx * yz * yz - yy * xz * xz - zz * xy * xy;
    const double m = -I1, l = I2, h = -I3;
    const double tiny = static_cast<double>(1e-15f);
    // A tensor whose three invariants vanish is zero; a pure shear has a
    // vanishing trace and determinant but not I2, and goes on to the roots.
    if (std::abs(h) <= tiny && std::abs(m) <= tiny && std::abs(l) <= tiny) {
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
        const double t = std::pow(std::abs(q) / 2, static_cast<double>(1.0f / 3.0f));
        const double u = q < 0 ? t : -t;
        r[0] = 2 * u;
        r[1] = r[2] = -u;
    } else {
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
