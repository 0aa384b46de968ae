#include "solver/materials/user_materials.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/record_registry.h"
#include "common/run_stop.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/hex_core.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/real_constants.h"
#include "solver/materials/temperature_data.h"
#include "solver/materials/material_records.h"
#include "solver/materials/material_services.h"
#include "solver/materials/stress_deviators.h"
#include "solver/materials/user_plasticity.h"

namespace solver::materials {

UserMatWork USER_MAT_WORK;

namespace {

const common::RecordReset reset_work{[] { USER_MAT_WORK.reset(); }};

std::size_t u(std::int32_t i) { return static_cast<std::size_t>(i); }

// The properties of the current element's material set at its temperature
// (the table entry times the property's temperature factor).
double prop(int slot) { return prop_value(slot, elements::CUR_GROUP.material_set); }

constexpr double kTiny = 1e-8;                               // "not given" for a modulus
const double kStressZero = static_cast<double>(1.0e-10f);    // stress components at or below this are 0

// Reads the elastic constants of the current set at the user temperature.
void read_constants() {
    auto& w = USER_MAT_WORK;
    w.EX = prop(SLOT_EX), w.EY = prop(SLOT_EY), w.EZ = prop(SLOT_EZ);
    w.NUXY = prop(SLOT_NUXY), w.NUXZ = prop(SLOT_NUXZ), w.NUYZ = prop(SLOT_NUYZ);
    w.GXY = prop(SLOT_GXY), w.GXZ = prop(SLOT_GXZ), w.GYZ = prop(SLOT_GYZ);
}

// out = T^T D T for n x n matrices by columns.
void transform(std::span<double> D, std::span<const double> T, std::int32_t n) {
    std::vector<double> DT(u(n * n), 0.0), out(u(n * n), 0.0);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t k = 0; k < n; ++k) DT[u(i + n * j)] += D[u(i + n * k)] * T[u(k + n * j)];
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t k = 0; k < n; ++k) out[u(i + n * j)] += T[u(k + n * i)] * DT[u(k + n * j)];
    std::copy(out.begin(), out.end(), D.begin());
}

// The in-plane shear modulus an orthotropic set takes when GXY is not
// given: E1 E2 / (E1 + E2 + 2 nu12 E2).
double orthotropic_shear_modulus(double E1, double E2, double n12) { return E1 * E2 / (E1 + E2 + 2 * n12 * E2); }

[[noreturn]] void not_admissible() {
    driver::report_line("0***ERROR  MATERIAL PROPERTIES NOT ADMISSABLE");
    driver::RUN_END();
}

} // namespace

void USRMAT_FLAGS(std::int32_t element_class, std::int32_t model) {
    auto& w = USER_MAT_WORK;
    auto& hb = driver::HIST_BUFFER;
    hb.def_grad_build = 1;
    hb.point_data = 0;
    w.USER_ELEM_CLASS = element_class;
    if (element_class == 5) {
        w.material_axes = model == 102 ? 1 : 0;
        w.shell_switch = model == 104 ? 0 : 1;
    } else {
        w.material_axes = 1;
        w.shell_switch = 1;
    }
    // The elements' elastic-matrix routines leave the material axes of a
    // point (HIST_BUFFER.material_rotation, the solids' strain transform)
    // for the user models to take.
    hb.user_axes = w.material_axes;
}

void USRMAT_DISPATCH(std::span<const double> strain, std::span<double> stress, std::span<double> D, std::int32_t n,
                     std::int32_t element_class, std::int32_t point, std::int32_t, std::int32_t model) {
    // 1. Model numbers.
    if (model == 104 && element_class != 5) {
        elements::ELEM_SHAPE_TABLES.HARDENING_KIND = 1;
        model = 103;
    } else if (model == 103) {
        elements::ELEM_SHAPE_TABLES.HARDENING_KIND = 0;
    }
    if (model < 101 || model > 150) model = 101;
    // 2. By model and class.
    std::array<double, 6> eps{};
    for (std::int32_t i = 0; i < n && i < 6; ++i) eps[u(i)] = strain[u(i)];
    if (model == 101 || model == 102) {
        switch (element_class) {
        case 0: case 1: case 2:
            USRMAT_ELASTIC(eps, stress, D, n, point, 0, element_class);
            return;
        case 3:
            USRMAT_ELASTIC_C3(eps, stress, D, n, point);
            return;
        case 4: case 6: {
            const double E = prop(SLOT_EX);
            D[0] = E;
            stress[0] = E * eps[0];
            return;
        }
        default:
            USRMAT_ELASTIC_C5(eps, stress, D, n);
            return;
        }
    }
    if (model == 103) {
        if (element_class == 5) return;
        // The von Mises models divide by the yield stress: a set without one
        // is refused.
        if (!(prop(SLOT_YIELD) > 0)) {
            driver::report_line("");
            driver::report_line("     Error: Yield stress is required for elasto-plastic von Mises");
            driver::report_line("     ( User-defined material model " + std::to_string(model) + ", Material Set no.=" +
                                std::to_string(elements::CUR_GROUP.material_set) + " )");
            driver::RUN_END();
        }
        if (element_class == 4 || element_class == 6) {
            const std::array<double, 5> p{prop(SLOT_EX), prop(SLOT_YIELD), prop(SLOT_TANGENT), prop(SLOT_NUXY),
                                          prop(SLOT_ALPX)};
            USRMAT_PLASTIC_1D(p, strain[0], stress[0], D[0]);
            return;
        }
        if (element_class <= 2) {
            auto& p = USER_PLASTIC_PROPS.plane;
            if (point == 1) p = {prop(SLOT_EX), prop(SLOT_YIELD), prop(SLOT_TANGENT), prop(SLOT_NUXY), prop(SLOT_ALPX)};
            std::int32_t state = 0;
            USRMAT_PLASTIC_2D(p, element_class, state);
            const auto& pw = elements::POINT_WORK_2D;
            std::copy_n(pw.stress.begin(), std::min<std::size_t>(4, stress.size()), stress.begin());
            std::copy_n(pw.D.begin(), std::min<std::size_t>(16, D.size()), D.begin());
            if (point >= 1 && point <= elements::kMaxPoints) elements::POINT_ARRAYS.state[static_cast<std::size_t>(point - 1)] = state;
            return;
        }
        // At point 1 the property set of the element.
        auto& p = USER_PLASTIC_PROPS.solid;
        if (point == 1) p = {prop(SLOT_EX), prop(SLOT_YIELD), prop(SLOT_TANGENT), prop(SLOT_NUXY), prop(SLOT_ALPX)};
        std::int32_t state = 0;
        USRMAT_PLASTIC_3D(p, state);
        std::copy_n(elements::SHARED_KERNEL_WORK.stress.begin(), 6, stress.begin());
        std::copy_n(elements::SHARED_KERNEL_WORK.tangent.begin(), std::min<std::size_t>(36, D.size()), D.begin());
        if (point >= 1 && point <= elements::kMaxPoints) elements::POINT_ARRAYS.state[static_cast<std::size_t>(point - 1)] = state;
        return;
    }
    if (model == 104) {
        if (element_class == 5) USRMAT_MOONEY_MEMBRANE(D, stress, n);
        return;
    }
    // Models 105 to 150 leave stress and matrix as they are.
}

void USRMAT_ELASTIC(std::span<double> strain, std::span<double> stress, std::span<double> D, std::int32_t n,
                    std::int32_t point, std::int32_t, std::int32_t element_class) {
    auto& w = USER_MAT_WORK;
    auto& M = w.D2;  // order xx, yy, xy, zz
    const auto at = [&](int i, int j) -> double& { return M[u(i + 4 * j)]; };
    constexpr int xx = 0, yy = 1, xy = 2, zz = 3;
    if (point == 1) {
        read_constants();
        M.fill(0.0);
        const double E1 = w.EX, E2 = w.EY;
        if (E2 == 0 || E2 == E1) {
            const double nu = w.NUXY, G2 = E1 / (1 + nu), G = G2 / 2, lambda = nu * G2 / (1 - 2 * nu);
            for (int i : {xx, yy, zz})
                for (int j : {xx, yy, zz}) at(i, j) = lambda + (i == j ? G2 : 0.0);
            at(xy, xy) = G;
        } else {
            const double E3 = w.EZ <= static_cast<double>(static_cast<float>(kTiny)) ? E2 : w.EZ;
            const double n12 = w.NUXY < 0 ? static_cast<double>(0.3f) : w.NUXY, n13 = w.NUXZ, n23 = w.NUYZ;
            const double G12 = w.GXY <= kTiny ? orthotropic_shear_modulus(E1, E2, n12) : w.GXY;
            if (E1 * E2 * E3 * G12 <= kTiny) not_admissible();
            at(xx, xx) = 1 / E1, at(yy, yy) = 1 / E2, at(xy, xy) = 1 / G12, at(zz, zz) = 1 / E3;
            at(xx, yy) = at(yy, xx) = -n12 / E1;
            at(xx, zz) = at(zz, xx) = -n13 / E1;
            at(yy, zz) = at(zz, yy) = -n23 / E2;
            MATINV_INPLACE(M, 4, 4);
            // To element axes with the strain transformation of the point's
            // material axes: the plane elastic-matrix routine leaves their
            // rotation (c, s) in HIST_BUFFER.
            const auto& R = driver::HIST_BUFFER.material_rotation;
            const double c = R[0], s = R[1];
            std::array<double, 16> T{};  // element to material axes, engineering shear, by columns
            const auto t = [&](int i, int j) -> double& { return T[u(i + 4 * j)]; };
            t(xx, xx) = c * c, t(xx, yy) = s * s, t(xx, xy) = c * s;
            t(yy, xx) = s * s, t(yy, yy) = c * c, t(yy, xy) = -c * s;
            t(xy, xx) = -2 * c * s, t(xy, yy) = 2 * c * s, t(xy, xy) = c * c - s * s;
            t(zz, zz) = 1;
            transform(M, T, 4);
        }
        if (element_class == 2) {
            const double dz = at(zz, zz);
            for (int i : {xx, yy, xy})
                for (int j : {xx, yy, xy}) at(i, j) -= at(i, zz) * at(zz, j) / dz;
        }
    }
    for (std::int32_t i = 0; i < n * n && i < 16; ++i) D[u(i)] = M[u(i)];
    const std::int32_t count = element_class == 2 ? 3 : 4;
    for (int i = 0; i < 4; ++i) {
        double s = 0;
        for (int j = 0; j < count; ++j) s += at(i, j) * strain[u(j)];
        stress[u(i)] = s;
    }
    // Plane stress has no zz stress; plane strain keeps its zz stress and
    // axisymmetry its hoop stress, which the element's internal force takes.
    if (element_class == 2) stress[3] = 0;
    if (element_class == 2)
        strain[3] -= (at(zz, xx) * strain[0] + at(zz, yy) * strain[1] + at(zz, xy) * strain[2]) / at(zz, zz);
}

void USRMAT_ELASTIC_C3(std::span<const double> strain, std::span<double> stress, std::span<double> D, std::int32_t,
                       std::int32_t point) {
    auto& w = USER_MAT_WORK;
    auto& M = w.D3;
    const auto at = [&](int i, int j) -> double& { return M[u(i + 6 * j)]; };
    if (point == 1) {
        read_constants();
        M.fill(0.0);
        const double E1 = w.EX, E2 = w.EY;
        const double n12 = w.NUXY < 0 ? 0.3 : w.NUXY;
        if (E2 == 0 || E2 == E1) {
            const double d = E1 / ((1 + n12) * (1 - 2 * n12));
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) at(i, j) = i == j ? (1 - n12) * d : n12 * d;
            for (int i = 3; i < 6; ++i) at(i, i) = E1 / (2 * (1 + n12));
        } else {
            const double E3 = w.EZ <= kTiny ? E2 : w.EZ;
            const double n13 = w.NUXZ, n23 = w.NUYZ;
            const double G12 = w.GXY <= kTiny ? orthotropic_shear_modulus(E1, E2, n12) : w.GXY;
            const double G13 = w.GXZ <= kTiny ? G12 : w.GXZ, G23 = w.GYZ <= kTiny ? G12 : w.GYZ;
            const double n21 = n12 * E2 / E1, n31 = n13 * E3 / E1, n32 = n23 * E3 / E2;
            // The determinant of the normal compliance (times E1 E2 E3):
            // 1 - n12 n21 - n23 n32 - n13 n31 - 2 n21 n32 n13.
            const double delta = 1 - n12 * n21 - n23 * n32 - n13 * n31 - 2 * n21 * n32 * n13;
            at(0, 0) = E1 * (1 - n23 * n32) / delta;
            at(1, 1) = E2 * (1 - n13 * n31) / delta;
            at(2, 2) = E3 * (1 - n12 * n21) / delta;
            at(0, 1) = at(1, 0) = E2 * (n12 + n32 * n13) / delta;
            at(0, 2) = at(2, 0) = E3 * (n13 + n12 * n23) / delta;
            at(1, 2) = at(2, 1) = E3 * (n23 + n21 * n13) / delta;
            at(3, 3) = G12, at(4, 4) = G23, at(5, 5) = G13;
            // To element axes with the strain transformation of the point's
            // material axes (left by the element's elastic-matrix routine).
            transform(M, elements::SHARED_KERNEL_WORK.T_strain, 6);
        }
    }
    std::copy_n(M.begin(), std::min<std::size_t>(36, D.size()), D.begin());
    for (int i = 0; i < 3; ++i) stress[u(i)] = at(i, 0) * strain[0] + at(i, 1) * strain[1] + at(i, 2) * strain[2];
    for (int i = 3; i < 6; ++i) stress[u(i)] = at(i, i) * strain[u(i)];
    for (int i = 0; i < 6; ++i)
        if (std::abs(stress[u(i)]) <= kStressZero) stress[u(i)] = 0.0;
}

void USRMAT_ELASTIC_C5(std::span<const double> strain, std::span<double> stress, std::span<double> D, std::int32_t n) {
    auto& w = USER_MAT_WORK;
    read_constants();
    const double E = w.EX, nu = w.NUXY;
    BEAM_SECTION();
    // The section thickness is real constant 2, the shell's thickness (real
    // constant 1) when that is not given; a shear modulus not given is that
    // of the isotropic material (E, nu), or under orthotropy the one the
    // solid model takes from the in-plane moduli (G13, G23 then G12).
    // Without them the transverse shear stiffness would be zero and a thick
    // shell singular.
    const auto& rc = elements::CUR_GROUP.R;
    const double t = rc[1] != 0 ? static_cast<double>(rc[1]) : static_cast<double>(rc[0]);
    const double G = w.GXY > kTiny ? w.GXY
                     : w.material_axes == 1 ? orthotropic_shear_modulus(E, w.EY, nu)
                                            : E / (2 * (1 + nu));
    const double A = w.shell_area;
    const double kappa = static_cast<double>(0.8333333134651184f);
    const auto at = [&](int i, int j) -> double& { return D[u(i + n * j)]; };
    for (std::int32_t i = 0; i < n * n && u(i) < D.size(); ++i) D[u(i)] = 0;
    std::array<double, 4> K{};  // transverse shear stiffness, by columns
    // The in-plane rotation of the material axes (c, s) and the strains along
    // the material axes.
    const auto& R = driver::HIST_BUFFER.material_rotation;
    const double c = w.material_axes == 1 ? R[0] : 1.0, s = w.material_axes == 1 ? R[1] : 0.0;
    if (w.material_axes != 1) {
        const double f = E / (1 - nu * nu);
        at(0, 0) = at(1, 1) = f;
        at(0, 1) = at(1, 0) = nu * f;
        at(2, 2) = E / (2 * (1 + nu));
        const double phi = ((t * t / kappa) / (1 - nu)) / A;
        K[0] = K[3] = G * kappa * phi / (phi + 1);
        w.thickness_strain = (strain[0] + strain[1]) * nu / (nu - 1);
    } else {
        const double E1 = E, E2 = w.EY, n12 = nu, n13 = w.NUXZ, n23 = w.NUYZ;
        const double G13 = w.GXZ > kTiny ? w.GXZ : G, G23 = w.GYZ > kTiny ? w.GYZ : G;
        const double n21 = E1 != 0 ? n12 * E2 / E1 : n12;
        const double d = 1 - n12 * n21;
        std::array<double, 9> M{};  // x, y, xy in material axes
        M[0] = E1 / d, M[4] = E2 / d, M[1] = M[3] = n12 * E2 / d, M[8] = G;
        // T: element strains to material strains (engineering shear).
        const std::array<double, 9> T = {c * c, s * s, -2 * c * s, s * s, c * c, 2 * c * s, c * s, -c * s, c * c - s * s};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double v = 0;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) v += T[u(a + 3 * i)] * M[u(a + 3 * b)] * T[u(b + 3 * j)];
                at(i, j) = v;
            }
        // Transverse shear stiffness along each material axis, turned to the
        // element axes as R^T K R.
        const auto shear = [&](double nu3, double G3, double Ea) {
            const double phi = ((t * t / kappa) / (1 - nu3)) / A;
            const double cc = 1 / ((1 - nu3) * static_cast<double>(0.04f) * A / (t * t) + 1);
            return G3 * std::abs(2 * (1 + nu3) * G3 * (kappa * phi / (phi + 1) - cc) / Ea + cc);
        };
        const double k1 = shear(n13, G13, E1), k2 = shear(n23, G23, E2);
        K[0] = c * c * k1 + s * s * k2;
        K[3] = s * s * k1 + c * c * k2;
        K[1] = K[2] = c * s * (k1 - k2);
        const double e1 = c * c * strain[0] + s * s * strain[1] + c * s * strain[2];
        const double e2 = s * s * strain[0] + c * c * strain[1] - c * s * strain[2];
        w.thickness_strain = -((n12 * n23 + n13) * e1 + (n23 + n13 * n21) * e2) / d;
    }
    // Stresses; components at or below 1e-10 are 0.
    for (int i = 0; i < 3; ++i) {
        double v = 0;
        for (int j = 0; j < 3; ++j) v += at(i, j) * strain[u(j)];
        stress[u(i)] = std::abs(v) <= kStressZero ? 0.0 : v;
    }
    w.shear_stiffness = K;
    for (int i = 0; i < 2; ++i) {
        const double v = K[u(i)] * w.shear_strain[0] + K[u(i + 2)] * w.shear_strain[1];
        w.shear_stress[u(i)] = std::abs(v) <= kStressZero ? 0.0 : v;
    }
}

void USRMAT_MOONEY_MEMBRANE(std::span<double> D, std::span<double> stress, std::int32_t n) {
    const std::int32_t set = elements::CUR_GROUP.material_set;
    mooney_membrane(D, stress, n, mooney_constant(1, set), mooney_constant(2, set));
}

void mooney_membrane(std::span<double> D, std::span<double> stress, std::int32_t n, double A, double B) {
    const auto& T = STRETCH_TENSOR_WORK.T;
    const double c11 = T[0], c22 = T[1], c33 = T[2], c12 = T[3], c23 = T[4], c13 = T[5];
    constexpr double kappa = 0.9128709291752769;  // sqrt(5/6)
    auto& w = USER_MAT_WORK;
    // 1. In-plane stress.
    const double a = 2 * (B * c33 + A), b = 2 * (A * c33 * c33 - (1 - (c11 + c22) * c33 * c33) * B);
    stress[0] = a - c22 * b;
    stress[1] = a - c11 * b;
    stress[2] = b * c12;
    // 2. Transverse shear stresses.
    const double d1 = 2 * c33 * (c22 * c13 - c12 * c23), d2 = 2 * c33 * (c23 * c11 - c12 * c13);
    w.shear_stress[0] = kappa * (A * d1 + (d1 * (c11 + c22) - 2 * c13) * B);
    w.shear_stress[1] = kappa * (A * d2 + (d2 * (c11 + c22) - 2 * c23) * B);
    // 3. Tangent.
    const double p = 4 * A * c33 * c33, q = 4 * B * c33 * c33, s = c11 + c22, uu = c22 * c33, ww = c11 * c33;
    const auto at = [&](int i, int j) -> double& { return D[u(i + n * j)]; };
    at(0, 0) = 2 * c22 * (p * uu + (s * uu - 1) * q);
    at(0, 1) = at(1, 0) = (2 * c11 * uu - 1) * p + ((c11 * uu - 1) * 2 * s + 1 / (c33 * c33)) * q;
    at(0, 2) = at(2, 0) = ((1 - 2 * s * uu) * q - 2 * p * uu) * c12;
    at(1, 1) = 2 * c11 * (p * ww + (s * ww - 1) * q);
    at(1, 2) = at(2, 1) = ((1 - 2 * s * ww) * q - 2 * p * ww) * c12;
    at(2, 2) = (2 * c12 * c12 * c33 + 0.5) * (p + q * s) - 2 * B;
    // 4. Transverse shear stiffness.
    w.shear_stiffness[0] = kappa * (2 * A * uu + 2 * B * (s * uu - 1));
    w.shear_stiffness[3] = kappa * (2 * A * ww + 2 * B * (s * ww - 1));
    w.shear_stiffness[1] = w.shear_stiffness[2] = -kappa * 2 * c12 * c33 * (s * B + A);
    // 5. Energy density in a stress pass.
    if (driver::STEP_STATE.STRESS_PASS_KIND > 0) {
        const double I1 = c11 + c22 + c33;
        const double I2 = c11 * (c22 + c33) + c22 * c33 - c12 * c12 - c23 * c23 - c13 * c13;
        w.energy = A * (I1 - 3) + B * (I2 - 3);
    }
}

} // namespace solver::materials
