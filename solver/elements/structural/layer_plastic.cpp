// The elasto-plastic layer kernel of the shells: von Mises plasticity with
// isotropic or kinematic hardening at the through-thickness points of every
// in-plane station, integrated into the facet's resultants and tangent
// stiffness; with its plastic tangent, equivalent stress and kinematic
// hardening services.
//
// Point vectors are in layer order (xx, yy, xy, zz, first and second
// transverse shear) with engineering shears; deviators and invariants are
// formed in the order xx, yy, zz, xy.
#include <algorithm>
#include <cmath>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/material_records.h"
#include "solver/materials/stress_deviators.h"
#include "solver/materials/temperature_data.h"

namespace solver::elements {

namespace {

using Vec6 = std::array<double, 6>;

// Values (from 0) of a thickness-point record.
enum PointSlot : int {
    // Each vector slot is the first of six consecutive values in layer order, so the stress fills
    // 7 to 12 and the first centre 21 to 26. Values 20, 27, 34 and 41 lie between the vectors and
    // are not touched by this kernel.
    P_STRAIN = 0, P_EQPL = 6, P_STRESS = 7, P_YIELD = 13, P_ALPHA = 14, P_ALPHA1 = 21, P_ALPHA2 = 28, P_Q1 = 35,
    P_Q2 = 42, P_FLAG = 48
};
// Maps the slot argument 0 to 4 of LAYER_EQV_STRESS to the start of the stored vector that is
// subtracted from the stress.
constexpr int kSlots[5] = {P_ALPHA, P_ALPHA1, P_ALPHA2, P_Q1, P_Q2};

bool kinematic() { return ELEM_SHAPE_TABLES.HARDENING_KIND == 1; }
bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }

// The pointer leads into the shared point storage, so a write through it changes the point's
// history at once.
double* record_of(int station, int point) {
    return &LAYER_WORK.LAYER_POINT_STATE[static_cast<std::size_t>(point_record(station, point))];
}
// A station outside 1 to 4 is read as station 4. The status is 0 for a point not yet visited, 1
// for elastic and 2 for plastic.
std::int32_t& status_of(int station, int point) {
    const int s = station < 1 || station > 4 ? 4 : station;
    return LAYER_WORK.LAYER_POINT_STATUS[static_cast<std::size_t>((s - 1) * kThicknessPoints + point - 1)];
}

Vec6 load6(const double* p) { return {p[0], p[1], p[2], p[3], p[4], p[5]}; }
void store6(double* p, const Vec6& v) { std::copy(v.begin(), v.end(), p); }

// Deviator (layer order) of v, its s:s (shears counted twice) and equivalent.
Vec6 deviator(const Vec6& v, double& ss, double& eq) {
    // The normal stress zz sits in slot 3, behind the shear xy, so the mean takes slots 0, 1 and
    // 3. For a uniaxial 300 the mean is 100, the deviator 200, -100, -100, s:s 60000 and the
    // equivalent 300.
    const double m = (v[0] + v[1] + v[3]) / 3;
    Vec6 s{v[0] - m, v[1] - m, v[2], v[3] - m, v[4], v[5]};
    ss = s[0] * s[0] + s[1] * s[1] + s[3] * s[3] + 2 * (s[2] * s[2] + s[4] * s[4] + s[5] * s[5]);
    eq = std::sqrt(1.5 * ss);
    return s;
}
double equivalent(const Vec6& v) {
    double ss = 0, eq = 0;
    deviator(v, ss, eq);
    return eq;
}
Vec6 minus(const Vec6& a, const Vec6& b) {
    Vec6 r{};
    for (std::size_t i = 0; i < 6; ++i) r[i] = a[i] - b[i];
    return r;
}
// Double contraction of two vectors whose shears are tensor components. The factor 2 stands for
// the symmetric pair, so an engineering shear passed here would be counted twice.
double contract(const Vec6& a, const Vec6& b) {
    return a[0] * b[0] + a[1] * b[1] + a[3] * b[3] + 2 * (a[2] * b[2] + a[4] * b[4] + a[5] * b[5]);
}

// The elastic strain of a stress increment: in-plane D^-1 ds, the normal
// part nu / (nu - 1) of the in-plane normal sum, the transverse parts
// dt / (G k).
Vec6 elastic_strain(const Vec6& ds, double nu, double G, double k) {
    // The inversion overwrites its argument, so it works on a copy. The elastic matrix itself is
    // still needed for the trial stresses of the following points.
    std::array<double, 9> Di = LAYER_KERNEL.D;
    materials::MATINV_INPLACE(Di, 3, 3);
    Vec6 e{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) e[static_cast<std::size_t>(i)] += Di[static_cast<std::size_t>(cm(i + 1, j + 1, 3))] * ds[static_cast<std::size_t>(j)];
    // The normal strain that keeps the stress through the thickness at zero. With nu = 0.3 the
    // factor is -0.4286, so in-plane strains of 0.001 each give -0.000857.
    e[3] = nu / (nu - 1) * (e[0] + e[1]);
    const double gk = G * k;
    e[4] = gk != 0 ? ds[4] / gk : 0.0;
    e[5] = gk != 0 ? ds[5] / gk : 0.0;
    return e;
}

// The elastic point tangent: D in the in-plane block, G on the two
// transverse-shear diagonal entries.
void elastic_tangent(double G) {
    // The matrix is 5 x 5 without a zz row: rows 1 to 3 are xx, yy, xy and rows 4 and 5 the
    // transverse shears, which are slots 4 and 5 of the six-value point vectors.
    auto& T = LAYER_KERNEL.LAYER_TANGENT;
    T.fill(0.0);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) T[static_cast<std::size_t>(cm(i, j, 5))] = LAYER_KERNEL.D[static_cast<std::size_t>(cm(i, j, 3))];
    // The shear factor is left out here. LAYER_PLASTIC applies it when it forms the transverse
    // stresses and hands it separately to the stiffness sum, so including it here would count it
    // twice.
    T[static_cast<std::size_t>(cm(4, 4, 5))] = G;
    T[static_cast<std::size_t>(cm(5, 5, 5))] = G;
}

} // namespace

// Deviator, s:s and equivalent of a stress, measured from a stored centre when hardening is
// kinematic. A slot outside 0 to 4 or a record shorter than 70 values leaves the stress unshifted.
// The hardening kind comes from the argument, not from the shared tables.
void LAYER_EQV_STRESS(std::span<const double, 6> stress, double& ss, std::span<double, 6> dev, double& eq,
                      std::int32_t hardening_kind, std::int32_t slot, std::span<const double> point) {
    Vec6 v = load6(stress.data());
    if (hardening_kind == 1 && slot >= 0 && slot <= 4 && point.size() >= 70)
        v = minus(v, load6(&point[static_cast<std::size_t>(kSlots[slot])]));
    const Vec6 s = deviator(v, ss, eq);
    std::copy(s.begin(), s.end(), dev.begin());
}

// Writes the plane-stress elasto-plastic matrix into the shared tangent and also returns the
// modulus, the hardening modulus and the normal strain in slot 3 of dstrain. Points with status 0
// or 1 return at once, so the caller must have loaded the elastic matrix beforehand.
void LAYER_PLASTIC_TANGENT(std::span<const double, 6> stress, std::span<double, 6> dstrain, double E, double nu,
                           double& Et, double& Hp, double sigma_y, std::int32_t status, std::span<const double> point) {
    if (status <= 1) return;
    auto& T = LAYER_KERNEL.LAYER_TANGENT;
    const double G = E / (2 * (1 + nu));
    // Lame's first constant divided by 2G, which equals nu / (1 - 2 nu): 0.75 for nu = 0.3. The
    // matrix terms below are all written with 2G taken out.
    const double lam = (E / (3 * (1 - 2 * nu)) - 2 * G / 3) / (2 * G);
    const Vec6 sig = load6(stress.data());
    const bool kin = kinematic() && point.size() >= 70;
    const Vec6 alpha = kin ? load6(&point[P_ALPHA]) : Vec6{};
    double ss = 0, eq = 0;
    const Vec6 s = deviator(minus(sig, alpha), ss, eq);
    // The tangent modulus of a stress-strain curve at the equivalent stress.
    const auto& curve = materials::MATL_CURVE_WORK;
    // The curve is used only when it has at least two points and belongs to the group's material
    // set, taken without sign and modulo 10000. Otherwise the caller's tangent modulus stays in
    // force.
    if (curve.m >= 2 && curve.set == std::abs(CUR_GROUP.material_set) % 10000) {
        double look = eq;
        if (kin) {
            const double plain = equivalent(sig);
            const int flag = static_cast<int>(point[P_FLAG]);
            Vec6 centre{};
            // The stored centre from which the curve is entered depends on how far the stress has
            // gone beyond earlier loading. With flag 1, sigma_y = 200 and an equivalent of 50 for
            // the first Q vector, a plain equivalent stress of 240 uses P_ALPHA2, while 260
            // exceeds the limit of 250 and uses P_Q2.
            if (flag == 2) centre = plain <= sigma_y + equivalent(load6(&point[P_Q2])) ? load6(&point[P_ALPHA1]) : load6(&point[P_Q1]);
            else centre = plain <= sigma_y + equivalent(load6(&point[P_Q1])) ? load6(&point[P_ALPHA2]) : load6(&point[P_Q2]);
            look = equivalent(minus(sig, centre));
        }
        std::int32_t segment = 0;
        materials::SS_CURVE_LOOKUP(look, point.size() >= 70 ? point[P_EQPL] : 0.0, Et, segment, 0);
    }
    // The plastic modulus from the uniaxial slopes: E = 200000 and Et = 20000 give 22222. Equal
    // moduli are caught first because the denominator would be zero.
    Hp = Et == E ? 0.0 : E * Et / (E - Et);
    // Weight of the plastic correction. Without hardening and with the stress on the yield
    // surface, s:s is 2 sigma_y^2 / 3 and beta times s:s is 1, so the stress change along the
    // deviator vanishes. A zero yield stress switches the correction off.
    const double beta = sigma_y != 0 ? 1.5 / (sigma_y * sigma_y * (1 + Hp / (3 * G))) : 0.0;
    const double sx = s[0], sy = s[1], sxy = s[2], sz = s[3], s1 = s[4], s2 = s[5];
    const double Dzx = 2 * G * (lam - beta * sz * sx), Dzy = 2 * G * (lam - beta * sz * sy);
    const double Dzxy = -2 * G * beta * sz * sxy, Dzz = 2 * G * (1 + lam - beta * sz * sz);
    // The normal strain follows from a zero change of the normal stress. With beta = 0 and nu =
    // 0.3 it is -0.75 / 1.75 = -0.4286 times the in-plane normal sum, the same ratio as in
    // elastic_strain.
    dstrain[3] = Dzz != 0 ? -(Dzx * dstrain[0] + Dzy * dstrain[1] + Dzxy * dstrain[2]) / Dzz : 0.0;
    const double load = sx * dstrain[0] + sy * dstrain[1] + sxy * dstrain[2] + sz * dstrain[3] + s1 * dstrain[4] +
                        s2 * dstrain[5];
    // A negative product of deviator and strain increment means unloading, and the matrix stays as
    // it stood before the call. A zero increment gives zero and passes, which is how callers ask
    // for the plastic matrix at a given stress.
    if (load < 0) return;
    const double sv[3] = {sx, sy, sxy};
    const double Dz[3] = {Dzx, Dzy, Dzxy};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The isotropic part divided by 2G. The shear diagonal is 0.5 because it multiplies an
            // engineering shear.
            double d = 0;
            if (i == j) d = i < 2 ? 1 + lam : 0.5;
            else if (i < 2 && j < 2) d = lam;
            double v = 2 * G * (d - beta * sv[i] * sv[j]);
            // Removes the zz row and column by static condensation, so the in-plane block already
            // contains the effect of the free normal strain.
            if (Dzz != 0) v -= Dz[i] * Dz[j] / Dzz;
            T[static_cast<std::size_t>(cm(i + 1, j + 1, 5))] = v;
        }
    T[static_cast<std::size_t>(cm(4, 4, 5))] = 2 * G * (0.5 - beta * s1 * s1);
    T[static_cast<std::size_t>(cm(4, 5, 5))] = T[static_cast<std::size_t>(cm(5, 4, 5))] = -2 * G * beta * s1 * s2;
    T[static_cast<std::size_t>(cm(5, 5, 5))] = 2 * G * (0.5 - beta * s2 * s2);
}

// Moves the back stress along the plastic strain of one sub-step. The hardening ratio c splits the
// hardening: from 1 upwards the yield radius is kept and the stress is scaled back to the surface,
// while below 1 the stress is kept and the radius is updated.
void LAYER_KIN_HARDEN(std::span<double, 6> stress, std::span<const double, 6> dstress, std::span<const double, 6> dstrain,
                      double shear_factor, double nu, double G, double Hp, double& sigma_y, std::span<double> point) {
    Vec6 ep = minus(load6(dstrain.data()), elastic_strain(load6(dstress.data()), nu, G, shear_factor));
    // Engineering shears become tensor shears, since the back stress is subtracted from stresses
    // component by component.
    ep[2] *= 0.5, ep[4] *= 0.5, ep[5] *= 0.5;
    const double c = SHELL_ELEMENT.hardening_ratio;
    double* alpha = &point[P_ALPHA];
    for (std::size_t i = 0; i < 6; ++i) alpha[i] += 2.0 / 3.0 * Hp * c * ep[i];
    const Vec6 sig = load6(stress.data()), a = load6(alpha);
    if (c >= 1) {
        double ss = 0, aa = 0, eq = 0;
        const Vec6 s = deviator(sig, ss, eq), ad = deviator(a, aa, eq);
        const double sa = contract(s, ad);
        const double disc = sa * sa - ss * (aa - 2 * sigma_y * sigma_y / 3);
        double I = 1;
        if (disc >= 0 && ss > 0) {
            const double plus = (sa + std::sqrt(disc)) / ss, minus_root = (sa - std::sqrt(disc)) / ss;
            I = std::abs(plus - 1) <= std::abs(minus_root - 1) ? plus : minus_root;
        }
        for (auto& v : stress) v *= I;
        return;
    }
    sigma_y = equivalent(minus(sig, a));
}

// Each point is taken from its stored record through an elastic trial to either a purely elastic
// update or plastic sub-steps, then written back and added to the station's resultants and
// stiffness sums. The elastic matrix D and the material values in LAYER_KERNEL must be set before
// the call.
void LAYER_PLASTIC(std::int32_t, double& area) {
    auto& lw = LAYER_WORK;
    auto& k = LAYER_KERNEL;
    auto& ls = LAYER_STATE;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const double E = k.E, t = k.t, nu = k.nu, G = E / (2 * (1 + nu));
    const bool membrane = SHELL_GROUP.SHELL_MEMBRANE_OPTION == 1;
    const bool thin = ls.thin == 1;
    const bool kin = kinematic();
    const bool thermal = ac.temperature_load != 0;
    const bool same_step = driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] == 1;
    double kf = 0;
    SHEAR_FACTOR(t, area, nu, kf);
    // The offset of the reference surface in units of half the thickness. With t = 10 and z0 = 2
    // it is 0.4, so xi = -1 and xi = 1 lie at z = -3 and z = 7.
    const double g = std::abs(SHELL_ELEMENT.z0) > 0 ? 2 * SHELL_ELEMENT.z0 / t : 0.0;
    const int stations = thin ? 4 : 1;
    const int points = rule_points();
    double eqpl_increase = 0;
    for (int st = 1; st <= stations; ++st) {
        ls.station = thin ? st : 0;
        const int block = thin ? st : 1;  // thick facets keep their points in the first block
        if (thin) LAYER_STATE_MOVE(lw.LAYER_STRAIN_INCR, 1, 1);
        lw.LAYER_RESULTANTS.fill(0.0);
        k.Asum.fill(0.0), k.Bsum.fill(0.0), k.Dsum.fill(0.0), k.shear_sum.fill(0.0);
        const auto& d = lw.LAYER_STRAIN_INCR;
        for (int p = 1; p <= points; ++p) {
            const double z = t / 2 * (rule_xi(p) + g);
            // Reloaded for every point, because an elastic point keeps this matrix for its
            // stiffness sum and would otherwise inherit the plastic one of the point before.
            elastic_tangent(G);
            double* rec = record_of(block, p);
            const std::span<double> point(rec, kPointValues);
            std::int32_t& status = status_of(block, p);
            if (status == 0) {
                rec[P_YIELD] = k.sigma_y0;
                status = 1;
                if (kin) rec[P_FLAG] = 1.0;
            }
            Vec6 sig = load6(rec + P_STRESS), eps = load6(rec + P_STRAIN);
            double sy = rec[P_YIELD], Et = k.Et, Hp = 0;
            const double eqpl_start = rec[P_EQPL];
            // In this case the stored strain and stress are kept and no increment is added. Only
            // the tangent of a plastic point is rebuilt before the integration.
            if (same_step) {
                if (status == 2) {
                    Vec6 none{};
                    LAYER_PLASTIC_TANGENT(sig, none, E, nu, Et, Hp, sy, status, point);
                }
            } else {
                // 3. The point's strain increment.
                Vec6 de = LAYER_POINT_INCREMENT(d, z, membrane, 3);
                const double dzz = nu / (nu - 1) * (de[0] + de[1]);
                const double ezz_start = eps[3];
                // Slot 3 is left out because the normal strain depends on the branch: the elastic
                // ratio applies to the elastic part, the condensed value of each sub-step to the
                // plastic part.
                for (std::size_t i : {0u, 1u, 2u, 4u, 5u}) eps[i] += de[i];
                // 4. Elastic trial.
                Vec6 ds{};
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        ds[static_cast<std::size_t>(i)] += k.D[static_cast<std::size_t>(cm(i + 1, j + 1, 3))] * de[static_cast<std::size_t>(j)];
                ds[4] = kf * G * de[4];
                ds[5] = kf * G * de[5];
                Vec6 trial{};
                for (std::size_t i = 0; i < 6; ++i) trial[i] = sig[i] + ds[i];
                // 5. Yield function of the trial.
                const Vec6 alpha = kin ? load6(rec + P_ALPHA) : Vec6{};
                double ts = 0, teq = 0;
                const Vec6 sdev_trial = deviator(minus(trial, alpha), ts, teq);
                (void)sdev_trial;
                // Compares half of s:s with a third of the squared yield stress. A uniaxial trial
                // of 300 against a yield stress of 200 gives 30000 - 13333 = 16667, so the point
                // yields.
                const double f = 0.5 * ts - sy * sy / 3;
                bool plastic = false;
                double e = 0;
                if (f > 0) {
                    // 6. The elastic fraction of the increment.
                    double s_ss = 0, s_eq = 0, n_ss = 0, n_eq = 0;
                    const Vec6 s = deviator(minus(sig, alpha), s_ss, s_eq);
                    const Vec6 dsd = deviator(ds, n_ss, n_eq);
                    // The fraction e solves a quadratic that puts the stress plus e times its
                    // increment on the yield surface. Going uniaxially from 100 to 300 with a
                    // yield stress of 200 gives e = 0.5. If the deviatoric increment is
                    // practically zero, e stays 0 and the whole increment goes to the sub-steps.
                    const double N = n_ss, O = contract(s, dsd);
                    if (N >= 1e-15) {
                        const double P = O * O - (s_ss - 2 * sy * sy / 3) * N;
                        if (P >= 0) {
                            e = (std::sqrt(P) - O) / N;
                            if (e < -1e-8 || e > 1 + 1e-8) e = -(O + std::sqrt(P)) / N;
                        }
                    }
                    // 7. The centre flag at the start of plastic flow.
                    if (kin && status != 2)
                        rec[P_FLAG] = equivalent(minus(trial, load6(rec + P_ALPHA1))) <= equivalent(minus(trial, load6(rec + P_ALPHA2))) ? 1.0 : 2.0;
                    plastic = true;
                }
                // A plastic point whose increment first passes through the
                // elastic region turns back on the yield surface: its centres
                // are remembered as at an unloading, then the part beyond the
                // re-entry point flows plastically (reverse yielding).
                const bool reversal = plastic && status == 2 && e > 1e-8;
                // This must come before the stress is advanced, as it records the state reached at
                // the end of the earlier plastic flow. The flag selects which pair of vectors
                // receives the back stress, and the second of the pair changes only if the old
                // stress exceeds its stored equivalent plus the yield radius.
                if (kin && status == 2 && (!plastic || reversal)) {
                    const int flag = static_cast<int>(rec[P_FLAG]);
                    const int a_slot = flag == 2 ? P_ALPHA2 : P_ALPHA1, q_slot = flag == 2 ? P_Q2 : P_Q1;
                    store6(rec + a_slot, load6(rec + P_ALPHA));
                    const double Y = equivalent(load6(rec + q_slot));
                    if (equivalent(sig) > Y + sy) store6(rec + q_slot, load6(rec + P_ALPHA));
                }
                if (!plastic) {
                    // 9. Elastic.
                    sig = trial;
                    eps[3] += dzz;
                    status = 1;
                } else {
                    // 10. Plastic sub-steps over the part beyond the yield surface.
                    status = 2;
                    // The elastic part carries the stress to the yield surface, and the normal
                    // strain takes the same fraction of its elastic change.
                    for (std::size_t i = 0; i < 6; ++i) sig[i] += e * ds[i];
                    eps[3] = ezz_start + e * dzz;
                    // The further the trial lies outside the surface, the more sub-steps are
                    // taken, from 1 to 30. With f = 16667 and a yield stress of 200 this is 129.1
                    // * 20 / 200 + 1 = 13.9, cut to 13.
                    const double steps = sy > 0 ? std::sqrt(f) * 20 / sy + 1 : 30.0;
                    const int n = static_cast<int>(std::min(steps, 30.0));
                    Vec6 sub{};
                    for (std::size_t i = 0; i < 6; ++i) sub[i] = (1 - e) * de[i] / n;
                    sub[3] = 0;
                    for (int step = 0; step < n; ++step) {
                        // A fresh copy for each sub-step, because the tangent routine writes the
                        // normal strain into slot 3.
                        Vec6 dsub = sub;
                        LAYER_PLASTIC_TANGENT(sig, dsub, E, nu, Et, Hp, sy, status, point);
                        const auto& T = k.LAYER_TANGENT;
                        Vec6 dsig{};
                        for (int i = 0; i < 3; ++i)
                            for (int j = 0; j < 3; ++j)
                                dsig[static_cast<std::size_t>(i)] += T[static_cast<std::size_t>(cm(i + 1, j + 1, 5))] * dsub[static_cast<std::size_t>(j)];
                        for (int i = 0; i < 2; ++i)
                            for (int j = 0; j < 2; ++j)
                                dsig[static_cast<std::size_t>(4 + i)] += T[static_cast<std::size_t>(cm(i + 4, j + 4, 5))] * kf * dsub[static_cast<std::size_t>(4 + j)];
                        eps[3] += dsub[3];
                        for (std::size_t i = 0; i < 6; ++i) sig[i] += dsig[i];
                        // The same shear factor as in the stress increment above must be used
                        // here, otherwise part of the elastic transverse shear would appear as
                        // plastic strain.
                        const Vec6 el = elastic_strain(dsig, nu, G, kf);
                        const Vec6 pl = minus(dsub, el);
                        // This is sqrt(2/3 e:e) with engineering shears. Plastic strains of 0.001,
                        // -0.0005, -0.0005 give sqrt(1.5e-6 / 1.5) = 0.001.
                        rec[P_EQPL] += std::sqrt((pl[0] * pl[0] + pl[1] * pl[1] + pl[3] * pl[3] +
                                                  0.5 * (pl[2] * pl[2] + pl[4] * pl[4] + pl[5] * pl[5])) / 1.5);
                        double ss = 0, seq = 0;
                        deviator(sig, ss, seq);
                        if (Et != 0) {
                            if (kin) {
                                std::span<double, 6> sv(sig);
                                LAYER_KIN_HARDEN(sv, dsig, dsub, kf, nu, G, Hp, sy, point);
                            } else {
                                // With isotropic hardening the surface grows to the stress just
                                // reached, so no scaling back is needed.
                                sy = seq;
                            }
                        } else {
                            // Without hardening the stress is scaled back by the yield stress over
                            // its equivalent. At 210 against 200 the factor is 0.952, which stops
                            // drift from building up over the sub-steps.
                            const double R = sy * sy / 3, S = 0.5 * ss - R;
                            if (S != 0 && S + R > 0)
                                for (auto& v : sig) v *= std::sqrt(R / (S + R));
                        }
                    }
                    // 11. The plastic increment check; the tangent at the final stress.
                    std::int32_t& reason = driver::STEP_RESET.reason;
                    driver::CHK_INC_PLASTIC(0, 1, 0, 0, rec[P_EQPL] - eqpl_start, reason);
                    eqpl_increase = std::max(eqpl_increase, rec[P_EQPL] - eqpl_start);
                    // Otherwise the stiffness sum uses the matrix left by the last sub-step, which
                    // was formed at the stress where that sub-step began.
                    if (equations::ELEM_LOOP.ITER_COUNT > 0 && ac.reform_interval == 1) {
                        Vec6 none{};
                        elastic_tangent(G);
                        LAYER_PLASTIC_TANGENT(sig, none, E, nu, Et, Hp, sy, status, point);
                    }
                }
            }
            // 12. The point's state.
            store6(rec + P_STRAIN, eps);
            store6(rec + P_STRESS, sig);
            // Strain, stress and yield radius were held in locals and are stored here. The
            // equivalent plastic strain, back stress, centres and flag were already changed in the
            // record itself.
            rec[P_YIELD] = sy;
            // 13. Stress-pass values of the bottom and top points.
            if (stress_pass() && (p == 1 || p == points)) {
                const bool top = p == points;
                const double five[5] = {sig[0], sig[1], sig[2], sig[4], sig[5]};
                if (!thin || st == 4) {
                    for (int f = 0; f < 2; ++f) {
                        // A membrane with a single point has no separate faces, so its one point
                        // fills both.
                        if ((f == 0) != top && !(membrane && points == 1)) continue;
                        for (int i = 0; i < 5; ++i) k.face_stress[static_cast<std::size_t>(5 * f + i)] = five[i];
                        k.face_status[static_cast<std::size_t>(f)] = status;
                        // The total strain with the thermal strain added
                        // back (x to xx, y to yy and zz).
                        if (MAT_POINT_PROPS.strain_print[0] == 1 || MAT_POINT_PROPS.strain_print[4] == 1)
                            LAYER_FACE_TOTAL_STRAIN(eps, static_cast<std::size_t>(f));
                        // The plastic strain: total strain less the elastic
                        // strain of the whole stress (engineering shears).
                        if (MAT_POINT_PROPS.strain_print[3] == 1) {
                            const Vec6 pl = minus(eps, elastic_strain(sig, nu, G, kf));
                            std::copy(pl.begin(), pl.end(), k.face_plastic.begin() + 6 * f);
                            k.face_eff_plastic[static_cast<std::size_t>(f)] = rec[P_EQPL];
                        }
                    }
                } else {
                    // The factor affects only the copy in the station table, for points of
                    // stations 1 to 3 that are not plastic. The stored stress and the resultants
                    // keep the unscaled values.
                    const double scale = status == 2 ? 1.0 : 1.0535999536514282;
                    auto& table = k.station_stress[static_cast<std::size_t>(st - 1)];
                    for (int f = 0; f < 2; ++f) {
                        if ((f == 0) != top && !(membrane && points == 1)) continue;
                        for (int i = 0; i < 5; ++i) table[static_cast<std::size_t>(5 * f + i)] = five[i] * scale;
                        k.station_status[static_cast<std::size_t>(st - 1)][static_cast<std::size_t>(f)] = status;
                    }
                }
            }
            const std::array<double, 6> s6{sig[0], sig[1], sig[2], sig[3], sig[4], sig[5]};
            LAYER_PT_RESULTANT_ADD(s6, z, t, p, lw.LAYER_RESULTANTS);
            LAYER_PT_TANGENT_SUM(z, t, p, kf);
            // Leaves after the point's record is stored but before the station is finished, so the
            // resultants and stiffness sums are partial and the remaining points keep their
            // earlier state.
            if (ac.automatic_stepping != 0 && driver::STEP_RESET.reason > 8) return;
        }
        // Has to come before the next pass, which clears the resultants.
        if (thin) LAYER_STATE_MOVE(lw.LAYER_RESULTANTS, 3, 2);
        LAYER_ABD_FINISH(area);
    }
    // Runs before the thermal step load, so the resultants it receives do not yet contain that
    // load.
    KEEP_GEOM_RESULTANTS(lw.LAYER_RESULTANTS);
    if (thermal) LAYER_THERMAL_STEP_LOAD(lw.LAYER_RESULTANTS, 3);
}

} // namespace solver::elements
