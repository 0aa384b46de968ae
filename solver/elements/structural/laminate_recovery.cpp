// Laminate stress recovery of the stress pass: the stiffness-weighted
// neutral surfaces and bending stiffnesses of a laminate, and per layer the
// face stresses, face strains, thermal strains and the interlaminar shear
// stresses and strains between the layers.
#include <algorithm>
#include <cmath>

#include "modeldb/master_control.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_records.h"

namespace solver::elements {

// Reduces the laminate to a neutral surface and bending stiffness per direction, then uses them to
// recover layer results at the bottom and top faces. The setup routine's four outputs feed the
// recovery routine, which handles one layer per call and writes into the shared layer tables. Mode
// 0 gives stresses, mode 1 strains and mode 2 thermal strains. Mode 0 must run from the highest
// layer down, and before mode 1, because interlaminar shear accumulates downwards and mode 1 turns
// it into strain.
void LAMINATE_SHEAR_SETUP(double& Dx, double& Dy, double& zx, double& zy) {
    const auto& t = LAYER_TABLES;
    const int n = std::clamp(SHELL_GROUP.layer_count, 0, kMaxLayers);
    double s11 = 0, m11 = 0, s22 = 0, m22 = 0;
    for (int k = 0; k < n; ++k) {
        const auto K = static_cast<std::size_t>(k);
        const double dz = std::abs(t.z[K + 1] - t.z[K]), zs = t.z[K + 1] + t.z[K];
        s11 += t.Qbar[K][0] * dz;
        m11 += t.Qbar[K][0] * zs * dz;
        s22 += t.Qbar[K][4] * dz;
        m22 += t.Qbar[K][4] * zs * dz;
    }
    // The 0.5 turns the summed face coordinates into mid-heights. One layer from z = 0 to 2 with
    // stiffness 12 gives s11 = 24, m11 = 48 and zx = 1. A zero stiffness sum puts the surface at
    // 0.
    zx = s11 != 0 ? 0.5 * m11 / s11 : 0.0;
    zy = s22 != 0 ? 0.5 * m22 / s22 : 0.0;
    Dx = Dy = 0;
    for (int k = 0; k < n; ++k) {
        const auto K = static_cast<std::size_t>(k);
        // Exact integral of stiffness times squared distance from the neutral surface; the same
        // layer gives 12 * (1 + 1) / 3 = 8.
        Dx += t.Qbar[K][0] * (std::pow(t.z[K + 1] - zx, 3) - std::pow(t.z[K] - zx, 3)) / 3;
        Dy += t.Qbar[K][4] * (std::pow(t.z[K + 1] - zy, 3) - std::pow(t.z[K] - zy, 3)) / 3;
    }
}

void LAYER_STRESS_RECOVERY(std::int32_t layer, std::span<const double> strains, double shear_factor, double zx,
                           double zy, std::int32_t, std::int32_t, double Qx, double Qy, double Dx, double Dy,
                           std::int32_t sandwich, std::int32_t mode) {
    auto& t = LAYER_TABLES;
    if (layer < 1 || layer > kMaxLayers) return;
    const auto K = static_cast<std::size_t>(layer - 1);
    const double T = SHELL_ELEMENT.T_sub;
    const auto& ab = t.alpha_bar[K];
    // Face strains use heights relative to zr, whereas the shear sum below keeps the raw z in
    // which zx and zy were computed.
    const double zb = t.z[K] - t.zr, zt = t.z[K + 1] - t.zr;
    const auto face = [&](double z, int i) {
        return strains[static_cast<std::size_t>(i)] + z * strains[static_cast<std::size_t>(i + 3)];
    };
    const auto& Q = t.Qbar[K];
    const auto& H = t.H[K];
    const double gxz = strains[6], gyz = strains[7];
    if (mode == 0) {
        for (int f = 0; f < 2; ++f) {
            const double z = f == 0 ? zb : zt;
            std::array<double, 3> e{};
            // Free thermal expansion is removed first, so only mechanical strain produces stress.
            for (int i = 0; i < 3; ++i) e[static_cast<std::size_t>(i)] = face(z, i) - T * ab[static_cast<std::size_t>(i)];
            auto* s = &t.face_stress[K][static_cast<std::size_t>(5 * f)];
            for (int i = 1; i <= 3; ++i) {
                double v = 0;
                for (int j = 1; j <= 3; ++j) v += Q[static_cast<std::size_t>(cm(i, j, 3))] * e[static_cast<std::size_t>(j - 1)];
                s[i - 1] = v;
            }
            s[3] = shear_factor * (H[0] * gxz + H[2] * gyz);
            s[4] = shear_factor * (H[1] * gxz + H[3] * gyz);
        }
        const double zm = (t.z[K + 1] + t.z[K]) / 2, h = t.z[K + 1] - t.z[K];
        // Adds this layer's share to the value at the interface above, so entry K + 1 must already
        // be set. With Qx = Dx = 8, stiffness 12, zx = 1 and layers 0-1 and 1-2, the upper one
        // yields 6 and the lower one returns the sum to 0.
        t.interlaminar[K][0] = t.interlaminar[K + 1][0] + (Dx != 0 ? Qx / Dx : 0.0) * Q[0] * (zm - zx) * h;
        t.interlaminar[K][1] = t.interlaminar[K + 1][1] + (Dy != 0 ? Qy / Dy : 0.0) * Q[4] * (zm - zy) * h;
        return;
    }
    const bool thermal = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    const auto& coef = t.strain_coef[K];
    if (mode == 1) {
        const double c = t.fibre[K][0], s = t.fibre[K][1];
        for (int f = 0; f < 2; ++f) {
            const double z = f == 0 ? zb : zt;
            auto* out = &t.face_strain[K][static_cast<std::size_t>(6 * f)];
            for (int i = 0; i < 3; ++i) out[i] = face(z, i);
            const double ex = out[0] - T * ab[0], ey = out[1] - T * ab[1], g = out[2] - T * ab[2];
            // Mechanical strains are rotated into the layer's fibre axes because coef applies
            // there.
            const double e1 = c * c * ex + s * s * ey + c * s * g, e2 = s * s * ex + c * c * ey - c * s * g;
            out[3] = coef[0] * e1 + coef[1] * e2 + (thermal ? T * coef[2] : 0.0);
            out[4] = gxz;
            out[5] = gyz;
        }
        // For a sandwich, every layer uses the second layer's shear stiffness.
        const auto& Hs = sandwich == 1 ? t.H[1] : H;
        const double det = Hs[0] * Hs[3] - Hs[1] * Hs[2];
        if (det < 1e-15) {
            driver::report_line(sandwich == 1 ? " STOP, NONZERO GXZ,GYZ SHOULD BE DEFINED FOR CORE       "
                                              : "     STOP, NONZERO GXZ,GYZ SHOULD BE DEFINED       ");
            driver::RUN_END();
        }
        const double tx = t.interlaminar[K][0], ty = t.interlaminar[K][1];
        // Inverts the column-stored 2x2 shear matrix: H = {4, 0, 0, 2} with stresses 8 and 2 gives
        // strains 2 and 1.
        t.interlaminar_strain[K] = {(Hs[3] * tx - Hs[2] * ty) / det, (-Hs[1] * tx + Hs[0] * ty) / det};
        return;
    }
    // Both faces get equal values, since one temperature serves the whole layer.
    if (mode == 2)
        for (int f = 0; f < 2; ++f) {
            auto* out = &t.face_thermal[K][static_cast<std::size_t>(4 * f)];
            out[0] = T * ab[0];
            out[1] = T * ab[1];
            out[2] = T * ab[2];
            out[3] = T * coef[2];
        }
}

} // namespace solver::elements
