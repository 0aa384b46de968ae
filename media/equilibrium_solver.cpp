// Chemical equilibrium by minimising the Gibbs energy: Newton iterations on
// the pressure, temperature, ln(p/n_gas) and one potential per element,
// with the species amounts following from the potentials; then the mixture,
// transport and derivative properties of the equilibrium state.
#include "media/equilibrium_solver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace {

// The three gas constants differ in the later digits and are kept apart by use: the Newton
// iteration and the temperature derivatives take kRIter, the property sums kRSum, and the volume
// and gas constant kRGas. Merging them would shift the results slightly.
constexpr double kRIter = 8.314418;  // gas constant of the iteration [J/(mol K)]
constexpr double kRSum = 8.3144;     // of the property sums
constexpr double kRGas = 8.31436;    // of the gas constant and volume
constexpr double kAtmPerMPa = 9.86923;
constexpr double kPaPerAtm = 101325.0;
// Bounds the stack arrays of solve() and the order CheqGaussJordan accepts, so the L + 3 unknowns
// of the iteration must stay within it.
constexpr int kMaxUnknowns = 50;
constexpr int kMaxIterations = 101;
constexpr int kMaxDiffusing = 25;

// The classic 15-bit linear congruential generator, one state per call, so
// that every call (on any thread) perturbs its amounts the same way.
class Rand15 {
public:
    explicit Rand15(std::uint32_t seed) : state_(seed) {}
    int next() {
        state_ = state_ * 214013u + 2531011u;
        // Bits 16 to 30 of the state, so 0 to 32767. From seed 234 the state becomes 234 * 214013
        // + 2531011 = 52610053, and the first value is 802.
        return static_cast<int>((state_ >> 16) & 0x7fffu);
    }

private:
    std::uint32_t state_;
};

// One admitted species. a[k] counts its atoms of the caller's k-th element, and poly points into
// the species data, which must outlive the solve.
struct Species {
    int record;
    int kind;
    double M, sigma, eps, delta;
    double a[kCheqMaxSolverElements];
    const uint8_t* poly;
    int intervals;
    double hOffset;
    double s, h, cp;  // at the temperature of the call
};

// Kind 2 and above is gas. CheqEquilibriumPoint admits no kind 1 and none above 4; of the gases,
// only kind 2 enters the viscosity, conductivity and diffusion sums.
bool is_gas(int kind) { return kind >= 2; }

// State of one solve. M is ln(p / n_gas) with p in atm, and ln[j] and n[j] are updated together
// for the gas species.
struct Work {
    int L = 0;
    int ns = 0;
    double T = 0, p = 0, M = 0;  // p in atm
    std::array<Species, kCheqMaxSpecies> sp;
    std::array<double, kCheqMaxSpecies> n, ln;
};

double gas_moles(const Work& w) {
    double s = 0.0;
    for (int j = 0; j < w.ns; ++j)
        if (is_gas(w.sp[j].kind)) s += w.n[j];
    return s;
}

// Temperature derivatives of the gas amounts at constant pressure (m = 1)
// or volume (m = 2) with every element conserved: dn/dT per species and
// y0 = the derivative of the gas total. `scale` divides the amounts (the
// gas-phase form uses the mass of gas). False when singular.
bool temp_derivatives(const Work& w, int m, double scale, double* dn, double& y0) {
    const int L = w.L;
    const int size = L + 1;
    double A[(kCheqMaxSolverElements + 1) * (kCheqMaxSolverElements + 1)] = {};
    double rhs[kCheqMaxSolverElements + 1] = {};
    double y[kCheqMaxSolverElements + 1] = {};
    double nGas = 0.0;
    for (int j = 0; j < w.ns; ++j)
        if (is_gas(w.sp[j].kind)) nGas += w.n[j] / scale;
    const double T = w.T;
    // Unknowns y_1..y_L (columns 0..L-1) and y_0 (column L); rows: the
    // elements, then the gas total.
    for (int j = 0; j < w.ns; ++j) {
        const Species& s = w.sp[j];
        if (!is_gas(s.kind)) continue;
        const double nj = w.n[j] / scale;
        // d ln n_j/dT at fixed potentials: h/(R T^2) at constant pressure (m = 1), and 1/T less at
        // constant volume (m = 2). The factor 2 - m below likewise drops the gas-total term at
        // constant volume.
        const double c = (s.h / (kRIter * T) + 1.0 - m) / T;
        const double tail = (2 - m) * nj / nGas;
        for (int k = 0; k <= L; ++k) {
            const double ak = k < L ? s.a[k] : 1.0;
            if (ak == 0.0) continue;
            for (int l = 0; l < L; ++l) A[k * size + l] += ak * s.a[l] * nj / kRIter;
            A[k * size + L] += ak * tail;
            rhs[k] -= ak * nj * c;
        }
    }
    // The last row says that the species derivatives add up to y0. At m = 1 the tails have already
    // summed to 1 here, so this entry becomes zero apart from rounding, and elimination needs the
    // pivot search of CheqGaussJordan.
    A[L * size + L] -= 1.0;
    if (CheqGaussJordan(A, size, rhs, y) != 0) return false;
    y0 = y[L];
    for (int j = 0; j < w.ns; ++j) {
        const Species& s = w.sp[j];
        if (!is_gas(s.kind)) {
            // Condensed amounts are held fixed, so they take no part in the shift with
            // temperature.
            dn[j] = 0.0;
            continue;
        }
        const double nj = w.n[j] / scale;
        double sum = 0.0;
        for (int k = 0; k < L; ++k) sum += s.a[k] * y[k] / kRIter;
        // Puts the solved y back into the expression the matrix rows were summed from; the two
        // must be changed together.
        dn[j] = nj * ((s.h / (kRIter * T) + 1.0 - m) / T + sum) + (2 - m) * nj * y0 / nGas;
    }
    return true;
}

// Conductivity of the heat carried by diffusing species in a temperature
// gradient (Stefan-Maxwell fluxes). False when the system is singular.
bool reaction_conductivity(const Work& w, const double* dnGas, double yp, double nTotal, double v, double pAtm,
                           double& lambdaReaction) {
    std::array<int, kCheqMaxSpecies> order{};
    int count = 0;
    for (int j = 0; j < w.ns; ++j)
        if (w.sp[j].kind == 2) order[count++] = j;
    // Puts the species whose amounts react most strongly to temperature first, so the cut to
    // kMaxDiffusing drops the least active ones. The stable sort keeps ties in species order,
    // which makes the choice repeatable.
    std::stable_sort(order.begin(), order.begin() + count,
                     [&](int a, int b) { return std::fabs(dnGas[a]) > std::fabs(dnGas[b]); });
    count = std::min(count, kMaxDiffusing);
    lambdaReaction = 0.0;
    if (count == 0) return true;
    const double T = w.T;
    double D[kMaxDiffusing][kMaxDiffusing] = {};
    for (int a = 0; a < count; ++a)
        for (int b = 0; b < count; ++b) {
            const Species& si = w.sp[order[a]];
            const Species& sj = w.sp[order[b]];
            const double sigma = 0.5 * (si.sigma + sj.sigma);
            const double ts = T / std::sqrt(si.eps * sj.eps);
            // Collision integral for diffusion as a fit in the reduced temperature ts, with the
            // pair's mean diameter and the geometric mean of its energies. At ts = 1 the terms add
            // up to about 1.440.
            const double omega = 1.06036 / std::pow(ts, 0.1561) + 0.193 / std::exp(0.47635 * ts) +
                                 1.03587 / std::exp(1.52996 * ts) + 1.76474 / std::exp(3.89411 * ts);
            // Binary diffusion coefficient with the pressure in atm. The expression is symmetric
            // in the two species, which the balance of the flux matrix below relies on.
            D[a][b] = 2.628e-7 * std::sqrt(T * T * T * (si.M + sj.M) / (2.0 * si.M * sj.M)) /
                      (pAtm * sigma * sigma * omega);
        }
    double A[kMaxDiffusing * kMaxDiffusing] = {};
    double rhs[kMaxDiffusing] = {};
    double J[kMaxDiffusing] = {};
    int largestRow = 0;
    double largest = -1.0;
    for (int a = 0; a < count; ++a) {
        const double ni = w.n[order[a]];
        for (int b = 0; b < count; ++b) {
            if (b == a) continue;
            const double nk = w.n[order[b]];
            A[a * count + b] += ni / D[a][b];
            // The diagonal collects the negative of the other species' amounts over D. As D is
            // symmetric, each column then sums to zero, so the rows are linearly dependent until
            // one of them is replaced.
            A[a * count + a] -= nk / D[a][b];
        }
        rhs[a] = (nTotal * dnGas[order[a]] - ni * yp) / v;
        for (int b = 0; b < count; ++b)
            if (std::fabs(A[a * count + b]) > largest) {
                largest = std::fabs(A[a * count + b]);
                largestRow = a;
            }
    }
    // Replaces the row holding the largest coefficient with the closure sum J = 0, without which
    // the system is singular. With a single species the matrix is just this row, so J and the
    // reaction part come out as zero.
    for (int b = 0; b < count; ++b) A[largestRow * count + b] = 1.0;  // the fluxes carry no net moles
    rhs[largestRow] = 0.0;
    if (CheqGaussJordan(A, count, rhs, J) != 0) return false;
    for (int a = 0; a < count; ++a) lambdaReaction -= w.sp[order[a]].h * J[a];
    return true;
}

// Mixture, transport and derivative properties of the current amounts.
int fill_state(const Work& w, CheqState& st) {
    const double T = w.T;
    const double pAtm = w.p;
    double nGas = 0.0, t = 0.0, nTotal = 0.0;
    for (int j = 0; j < w.ns; ++j) {
        nTotal += w.n[j];
        if (is_gas(w.sp[j].kind)) {
            nGas += w.n[j];
            t += w.sp[j].M * w.n[j];
        }
    }
    // t is now the mass of gas in kilograms. With element amounts given per kilogram of mixture it
    // is also the gas mass share, which is why 1 - t serves as the condensed share below.
    t *= 0.001;
    st = CheqState{};
    st.p = pAtm / kAtmPerMPa;
    st.T = T;
    st.n_total = nTotal;
    double s = 0, h = 0, u = 0, cpf = 0, cvf = 0;
    for (int j = 0; j < w.ns; ++j) {
        const Species& sp = w.sp[j];
        const double nj = w.n[j];
        s += nj * (sp.s - kRSum * std::log(pAtm * nj / nGas));
        h += nj * sp.h;
        u += nj * (sp.h - kRSum * T);
        cpf += nj * sp.cp;
        cvf += nj * (sp.cp - kRSum);
    }
    st.s = 0.001 * s;
    st.h = 0.001 * h;
    st.u = 0.001 * u;
    st.cp_f = 0.001 * cpf;
    const double cv_f = 0.001 * cvf;
    st.gamma_f = st.cp_f / cv_f;
    // With next to no gas the volume, molar mass and gas constant keep their defaults instead of
    // being divided by a vanishing mass. Otherwise 40 mol of gas weighing 1 kg give M_gas = 25
    // g/mol.
    if (t > 1e-5) {
        st.v = nGas * kRGas * 1e-6 * T / st.p;
        st.M_gas = 1000.0 * t / nGas;
        st.R_gas = nGas * kRGas / t;
    }
    // A difference from 1 below 1e-5 in either direction is rounding and counts as no condensate.
    st.x_cond = std::fabs(1.0 - t) < 1e-5 ? 0.0 : 1.0 - t;

    // Viscosity and frozen conductivity of the gas (kind 2) by the mixture rule.
    std::array<double, kCheqMaxSpecies> mu{}, x{}, ltr{}, lint{};
    for (int j = 0; j < w.ns; ++j) {
        const Species& sp = w.sp[j];
        if (sp.kind != 2) continue;
        const double ts = T / sp.eps;
        double omega = 1.16145 * std::pow(ts, -0.14874);
        // The exponential terms matter only at low reduced temperature; at ts = 20 the larger is
        // already about 1e-7, so leaving them out there makes no visible jump.
        if (ts < 20.0) omega += 0.52487 * std::exp(-0.7732 * ts) + 2.16178 * std::exp(-2.43787 * ts);
        mu[j] = 2.6693e-6 * std::sqrt(sp.M * T) / ((omega + 0.2 * sp.delta * sp.delta / ts) * sp.sigma * sp.sigma);
        // Moles per kilogram of gas, not a mole fraction. The mixture rule uses only ratios x[j] /
        // x[i], so the scale cancels; species below 1e-9 are left out of it.
        x[j] = w.n[j] / t;
        if (x[j] >= 1e-9) {
            ltr[j] = 31199.0 * mu[j] / sp.M;
            // Part of the conductivity carried by internal motion. For a monatomic gas cp = 20.786
            // J/(mol K), and 0.042335 * 20.786 - 0.88 is practically zero, as it should be.
            lint[j] = ltr[j] * (0.042335 * sp.cp - 0.88);
        }
    }
    double mixMu = 0.0, lambdaF = 0.0;
    for (int i = 0; i < w.ns; ++i) {
        if (w.sp[i].kind != 2 || x[i] < 1e-9) continue;
        double Phi = 0.0, Psi = 0.0;
        const double Mi = w.sp[i].M;
        for (int j = 0; j < w.ns; ++j) {
            if (w.sp[j].kind != 2 || x[j] < 1e-9) continue;
            const double Mj = w.sp[j].M;
            const double root = 1.0 + std::sqrt(std::sqrt(Mj / Mi) * mu[i] / mu[j]);
            // For i = j root is 2 and phi = 4 / (2.8284 * 1.4142) = 1, so a pure gas gets back its
            // own viscosity. The psi correction vanishes for equal masses.
            const double phi = root * root / (2.8284 * std::sqrt(1.0 + Mi / Mj));
            const double psi = phi * (1.0 + 2.41 * (Mi - Mj) * (Mi - 0.142 * Mj) / ((Mi + Mj) * (Mi + Mj)));
            Phi += phi * x[j] / x[i];
            Psi += psi * x[j] / x[i];
        }
        mixMu += mu[i] / Phi;
        lambdaF += ltr[i] / Psi + lint[i] / Phi;
    }
    st.mu = mixMu;
    st.lambda_f = lambdaF;

    // Gas-phase derivatives at constant pressure and volume.
    std::array<double, kCheqMaxSpecies> dnp{}, dnv{}, dn{};
    double yp = 0.0, yv = 0.0, y0 = 0.0;
    // Scaled by t, the derivatives are per kilogram of gas. They feed both the diffusion heat flux
    // and the equilibrium heat capacity of the gas; the mixture derivatives further down repeat
    // the solve with scale 1.
    if (!temp_derivatives(w, 1, t, dnp.data(), yp)) return kSolveSingularDerivatives;
    double lambdaReaction = 0.0;
    if (!reaction_conductivity(w, dnp.data(), yp, nTotal, st.v, pAtm, lambdaReaction)) return kSolveSingularDiffusion;
    st.lambda = lambdaF + lambdaReaction;
    double cpgf = 0, cpg = 0, cvgf = 0, cvg = 0;
    for (int j = 0; j < w.ns; ++j) {
        const Species& sp = w.sp[j];
        if (!is_gas(sp.kind)) continue;
        cpgf += w.n[j] * sp.cp / t;
        // The equilibrium heat capacity adds the heat taken up by the shifting composition, sum h
        // dn/dT, to the frozen sum of cp.
        cpg += sp.h * dnp[j] + w.n[j] * sp.cp / t;
    }
    if (!temp_derivatives(w, 2, t, dnv.data(), yv)) return kSolveSingularDerivatives;
    for (int j = 0; j < w.ns; ++j) {
        const Species& sp = w.sp[j];
        if (!is_gas(sp.kind)) continue;
        cvgf += (sp.cp - kRSum) * w.n[j] / t;
        cvg += (sp.h - kRSum * T) * dnv[j] + (sp.cp - kRSum) * w.n[j] / t;
    }
    st.cp_gas_f = 0.001 * cpgf;
    st.cp_gas = 0.001 * cpg;
    st.gamma_gas_f = cpgf / cvgf;
    st.gamma_gas = cpg / cvg;
    st.Pr_f = 1000.0 * st.cp_gas_f * st.mu / st.lambda_f;
    st.Pr = 1000.0 * st.cp_gas * st.mu / st.lambda;
    // The last factor corrects for the change of the gas total with temperature; if yp and yv are
    // both zero it is 1 and the ideal-gas form remains.
    st.a = std::sqrt(kRSum * T * nGas * st.gamma_gas * (nGas + T * yv) / (nGas + T * yp));

    // Mixture derivatives.
    if (!temp_derivatives(w, 1, 1.0, dn.data(), y0)) return kSolveSingularDerivatives;
    double dh = 0.0;
    for (int j = 0; j < w.ns; ++j) dh += w.sp[j].h * dn[j];
    st.cp = st.cp_f + 0.001 * dh;
    // Ideal-gas expansion 1/T plus the relative growth of the gas total; a gas total that does not
    // change leaves just 1/T.
    st.dlnv_dT = y0 / nGas + 1.0 / T;
    if (!temp_derivatives(w, 2, 1.0, dn.data(), y0)) return kSolveSingularDerivatives;
    double du = 0.0;
    for (int j = 0; j < w.ns; ++j) du += (w.sp[j].h - kRSum * T) * dn[j];
    const double cv = cv_f + 0.001 * du;
    st.dlnp_dT = y0 / nGas + 1.0 / T;
    // From cp - cv = T v (dlnv/dT)^2 / kappa_T. The heat capacities are in kJ/(kg K), so the
    // result is per kPa.
    st.kappa_T = st.dlnv_dT * st.dlnv_dT * T * st.v / (st.cp - cv);
    st.gamma = st.cp / cv;
    return kSolveOk;
}

// The iteration; mode 1 holds the pressure, mode 3 the volume.
int solve(Work& w, const double* bIn, int mode, double first, double Tgiven) {
    const int L = w.L;
    double b[kCheqMaxSolverElements];
    Rand15 random(234);
    // Shifts each element amount by at most 1e-6. The first draw, 802, adds about 2.4e-8 to b[0].
    // The draws follow the element order, so the same input gives the same shifts.
    for (int k = 0; k < L; ++k) b[k] = bIn[k] + 1e-6 * random.next() / 32767.0;
    // `first` is a pressure in MPa in mode 1 and a specific volume in the volume mode; only the
    // one matching the mode is used. The factor in vPrime lets R T / vPrime come out in atm per
    // mole.
    const double pGiven = first * kAtmPerMPa;
    const double vPrime = first * kPaPerAtm;

    // Cold start.
    w.p = 1.0;
    w.T = 1000.0;
    w.M = -10.0;
    for (int j = 0; j < w.ns; ++j) {
        if (is_gas(w.sp[j].kind)) {
            w.ln[j] = 1.5;
            w.n[j] = 3.494;
        } else {
            w.ln[j] = -25.0;
            w.n[j] = 8.8025e-10;
        }
    }
    w.T = Tgiven;
    if (mode == kCheqModePT) w.p = pGiven;
    for (int j = 0; j < w.ns; ++j) {
        Species& s = w.sp[j];
        // Evaluated once, before the loop, because the temperature row pins T to its current
        // value. This holds for Tgiven of at least 10 K, the floor applied to the temperature
        // step.
        const CheqPhi phi = CheqPhiProps(s.intervals, s.poly, w.T, s.hOffset);
        s.s = phi.s;
        s.h = phi.h;
        s.cp = phi.cp;
    }

    const int size = L + 3;  // p, T, M, one potential per element
    const double R = kRIter;
    bool skippedOnce = false;
    for (int iter = 1;; ++iter) {
        double A[kMaxUnknowns * kMaxUnknowns] = {};
        double rhs[kMaxUnknowns] = {};
        double x[kMaxUnknowns] = {};
        const double T = w.T;
        const double nGas = gas_moles(w);
        // Columns are p, T, M and then the potentials; rows are the L element balances followed by
        // these three. The matrix is packed with stride `size`, as CheqGaussJordan expects, not
        // with kMaxUnknowns.
        const int gasRow = L, tempRow = L + 1, modeRow = L + 2;
        for (int k = 0; k < L; ++k) rhs[k] = b[k];
        for (int j = 0; j < w.ns; ++j) {
            const Species& s = w.sp[j];
            if (!is_gas(s.kind)) continue;  // condensed species keep their amounts
            const double nj = w.n[j];
            double g[kMaxUnknowns] = {};
            // Linearises n_j = exp(ln n_j) about the current amounts: the new amount is g times
            // the unknowns minus r. The element rows therefore demand sum a n_new = b, with the r
            // terms moved to the right side.
            g[1] = nj * s.h / (R * T * T);
            g[2] = -nj;
            for (int k = 0; k < L; ++k) g[3 + k] = s.a[k] * nj / R;
            const double r = nj * (2.0 * s.h / (R * T) + w.ln[j] - s.s / R - 1.0);
            for (int k = 0; k < L; ++k) {
                if (s.a[k] == 0.0) continue;
                for (int c = 0; c < size; ++c) A[k * size + c] += s.a[k] * g[c];
                rhs[k] += s.a[k] * r;
            }
            for (int c = 0; c < size; ++c) A[gasRow * size + c] += g[c];
            rhs[gasRow] += r;
        }
        // Ties the gas total to p exp(-M). Once M stops changing, the two 2 nGas terms cancel and
        // what remains is n_gas = p exp(-M), the definition of M.
        A[gasRow * size + 0] += -std::exp(-w.M);
        A[gasRow * size + 2] += 2.0 * nGas;
        rhs[gasRow] += 2.0 * nGas * w.M;
        A[tempRow * size + 1] = 1.0;
        rhs[tempRow] = T;
        if (mode == kCheqModePT) {
            A[modeRow * size + 0] = 1.0;
            rhs[modeRow] = pGiven;
        } else {
            A[modeRow * size + 1] = -1.0 / T;
            A[modeRow * size + 2] = 1.0;
            // The relation M = ln(R T / vPrime) linearised in T; with T pinned, T_new / T is 1 and
            // cancels the -1.
            rhs[modeRow] = std::log(R * T / vPrime) - 1.0;
        }
        if (CheqGaussJordan(A, size, rhs, x) != 0) return kSolveSingular;

        // Limited steps of the global values.
        double delta = 0.0;
        // At most 20 % or 10 atm per iteration, the latter taking over above 50 atm. A
        // constant-volume solve starting at 1 atm can reach 1.2 and then 1.44; at given pressure p
        // already starts on its target.
        const double maxDp = std::min(0.2 * w.p, 10.0);
        const double pNew = w.p + std::clamp(x[0] - w.p, -maxDp, maxDp);
        double TNew = std::max(x[1], 10.0);
        TNew = w.T + std::clamp(TNew - w.T, -500.0, 500.0);
        const double maxDM = std::fabs(w.M) > 1.0 ? 0.5 * std::fabs(w.M) : 0.5;
        // M moves by at most half its size, so from -10 it can reach -15 or -5. The outer bounds
        // keep exp(-M) in the next matrix finite.
        const double MNew = std::clamp(w.M + std::clamp(x[2] - w.M, -maxDM, maxDM), -250.0, 100.0);
        delta = std::max(delta, std::fabs((pNew - w.p) / w.p));
        if (std::fabs(w.T) > 1.0) delta = std::max(delta, std::fabs((TNew - w.T) / w.T));
        if (std::fabs(w.M) > 1.0) delta = std::max(delta, std::fabs((MNew - w.M) / w.M));

        // New amounts from the potentials, damped against the previous ones.
        for (int j = 0; j < w.ns; ++j) {
            const Species& s = w.sp[j];
            if (!is_gas(s.kind)) continue;
            double sum = 0.0;
            for (int k = 0; k < L; ++k) sum += s.a[k] * x[3 + k];
            // Uses the solved T and M, not their limited versions; the limits on the logarithm
            // just below do the damping here.
            double lnNew = x[1] * s.h / (R * T * T) - x[2] + (s.s - 2.0 * s.h / T) / R + sum / R;
            const double lnOld = w.ln[j];
            // A trace species may climb faster so that it can appear in few iterations: from -8 up
            // to -3, but from 1.5 only to 2.5. A fall is limited to 3 per iteration.
            if (lnNew > lnOld) lnNew = std::min(lnNew, lnOld + (lnOld < -7.0 ? 5.0 : 1.0));
            else lnNew = std::max(lnNew, lnOld - 3.0);
            lnNew = std::min(lnNew, 10.0);
            // Species settling below exp(-20) do not hold up convergence, and logarithms near zero
            // are skipped because dividing by them would exaggerate the change.
            if (std::fabs(lnNew) > 0.5 && lnNew > -20.0) delta = std::max(delta, std::fabs((lnNew - lnOld) / lnNew));
            w.ln[j] = lnNew;
            // The tiny addend keeps the amount above zero, so the logarithm of nj / nGas in
            // fill_state stays finite.
            w.n[j] = std::exp(lnNew) + 1e-50;
        }
        w.p = pNew;
        w.T = TNew;
        w.M = MNew;

        if (!skippedOnce && delta < 1e-4) {
            skippedOnce = true;  // one more iteration after the first near-converged one
            if (iter < kMaxIterations) continue;
        }
        // Tested before the tolerance, so the last permitted iteration counts as not converged
        // even if its change was small.
        if (iter >= kMaxIterations) return kSolveNotConverged;
        if (delta <= 1e-7) return kSolveOk;
        if (!std::isfinite(delta)) return kSolveSingular;
    }
}

} // namespace

// Solves a x = rhs by Gauss-Jordan elimination with a full pivot search. Both a and rhs are
// overwritten. Returns 0, the 1-based step at which no usable pivot was left, or 1 for an order
// out of range.
int CheqGaussJordan(double* a, int n, double* rhs, double* x) {
    if (n < 1 || n > kMaxUnknowns) return 1;
    int column[kMaxUnknowns];
    std::iota(column, column + n, 0);
    for (int step = 0; step < n; ++step) {
        int pr = step, pc = step;
        double best = -1.0;
        for (int r = step; r < n; ++r)
            for (int c = step; c < n; ++c)
                if (std::fabs(a[r * n + c]) > best) {
                    best = std::fabs(a[r * n + c]);
                    pr = r;
                    pc = c;
                }
        // Written as a negation so that a remainder made up of NaN, for which best stays at -1, is
        // rejected as well.
        if (!(best >= 1e-38)) return step + 1;
        if (pr != step) {
            for (int c = 0; c < n; ++c) std::swap(a[pr * n + c], a[step * n + c]);
            std::swap(rhs[pr], rhs[step]);
        }
        if (pc != step) {
            // Whole columns are swapped, finished rows included, since those still hold entries in
            // the columns to come. `column` records which unknown now sits where.
            for (int r = 0; r < n; ++r) std::swap(a[r * n + pc], a[r * n + step]);
            std::swap(column[pc], column[step]);
        }
        const double pivot = a[step * n + step];
        for (int c = step; c < n; ++c) a[step * n + c] /= pivot;
        rhs[step] /= pivot;
        for (int r = 0; r < n; ++r) {
            if (r == step) continue;
            const double f = a[r * n + step];
            if (f == 0.0) continue;
            for (int c = step; c < n; ++c) a[r * n + c] -= f * a[step * n + c];
            rhs[r] -= f * rhs[step];
        }
    }
    // Undoes the column swaps: if column[0] is 2, the first solved value belongs to x[2].
    for (int s = 0; s < n; ++s) x[column[s]] = rhs[s];
    return 0;
}

// Picks the species that can form from the given elements, solves for their amounts and derives
// the properties. A solve that did not converge still fills state and solution and returns its
// status; after other failures both are left untouched.
int CheqEquilibriumPoint(int L, const int* elements, const double* b, const CheqSpeciesData& data, int mode,
                         double first, double T, CheqState& state, CheqSolution* solution) {
    if (L < 1 || L > kCheqMaxSolverElements) return kSolveTooManyElements;
    Work w;
    w.L = L;
    bool used[kCheqMaxSolverElements] = {};
    for (int r = 0; r < static_cast<int>(data.records.size()); ++r) {
        const SpeciesRecord& rec = data.records[r];
        if (rec.kind == 1 || rec.kind > 4) continue;
        bool inside = true;
        // Element 0 marks an empty pair. One element from outside the caller's list is enough to
        // exclude the species.
        for (int pair = 0; pair < 5 && inside; ++pair)
            inside = rec.element[pair] == 0 || std::find(elements, elements + L, rec.element[pair]) != elements + L;
        if (!inside) continue;
        if (w.ns == kCheqMaxSpecies) return kSolveTooManySpecies;
        Species& s = w.sp[w.ns++];
        s = Species{};
        s.record = r;
        s.kind = rec.kind;
        s.M = rec.molarMass;
        // Without a tabulated diameter it is estimated from the molar mass: M = 28 gives 28 /
        // (2.268 + 5.572) = 3.57.
        s.sigma = rec.sigma != 0.0f ? rec.sigma : s.M / (2.268 + 0.199 * s.M);
        s.eps = rec.epsK != 0.0f ? rec.epsK : 500.0;
        s.delta = rec.delta;
        s.intervals = rec.intervals;
        s.hOffset = rec.enthalpyOffset;
        for (int pair = 0; pair < 5; ++pair) {
            if (rec.element[pair] == 0) continue;
            const int k = static_cast<int>(std::find(elements, elements + L, rec.element[pair]) - elements);
            // Added, not assigned, so an element listed in two pairs of a record is counted in
            // full.
            s.a[k] += rec.atoms[pair];
            used[k] = true;
        }
    }
    // Without a species the element's row would be zero and the solve would end as merely
    // singular; this check gives the cause its own status.
    for (int k = 0; k < L; ++k)
        if (!used[k]) return kSolveElementWithoutSpecies;
    for (int j = 0; j < w.ns; ++j) {
        w.sp[j].poly = CheqLocatePolyBlock(data, data.records[w.sp[j].record]);
        if (!w.sp[j].poly) return kSolveMissingData;
    }

    const int status = solve(w, b, mode, first, T);
    if (status != kSolveOk && status != kSolveNotConverged) return status;
    CheqState st{};
    const int propertyStatus = fill_state(w, st);
    if (propertyStatus != kSolveOk) return propertyStatus;
    state = st;
    if (solution) {
        solution->count = w.ns;
        for (int j = 0; j < w.ns; ++j) {
            solution->record[j] = w.sp[j].record;
            solution->n[j] = w.n[j];
        }
    }
    return status;
}

int CheqEquilibriumHP(int L, const int* elements, const double* b, const CheqSpeciesData& data, double p, double h,
                      double T_low, double T_high, CheqState& state, CheqSolution* solution) {
    // The equilibrium enthalpy rises with T: a Newton step on the
    // equilibrium heat capacity when it stays inside the bracket, else the
    // bracket's midpoint.
    double lo = T_low, hi = T_high, T = 0.5 * (T_low + T_high);
    for (int i = 0; i < 100; ++i) {
        CheqState st{};
        const int status = CheqEquilibriumPoint(L, elements, b, data, kCheqModePT, p, T, st, solution);
        // A point that fails or does not converge ends the search at once, with its own status.
        if (status != kSolveOk) return status;
        state = st;
        const double excess = st.h - h;  // kJ/kg
        if (std::fabs(excess) < 1e-6) return kSolveOk;
        (excess > 0 ? hi : lo) = T;
        // The bracket has closed without meeting the enthalpy, as happens when h lies outside the
        // range between T_low and T_high. The result is kSolveNotConverged, with state holding the
        // last point tried.
        if (hi - lo < 1e-9 * hi) break;
        // With an excess of 300 kJ/kg and cp = 2 kJ/(kg K) the step is 150 K down. A heat capacity
        // that is not positive yields lo, which fails the strict test below and so selects the
        // midpoint.
        const double newton = st.cp > 0 ? T - excess / st.cp : lo;
        T = newton > lo && newton < hi ? newton : 0.5 * (lo + hi);
    }
    return kSolveNotConverged;
}

// Turns moles of named species into element amounts and enthalpy per kilogram, the form
// CheqEquilibriumPoint and CheqEquilibriumHP take. On failure out stays cleared and missing says
// why.
bool CheqReactantsOf(const CheqSpeciesData& data, const std::vector<std::pair<std::string, double>>& moles, double T,
                     CheqReactants& out, std::string& missing) {
    out = CheqReactants{};
    double grams = 0, joules = 0;
    std::vector<std::pair<int, double>> atoms;  // element, moles
    for (const auto& [name, n] : moles) {
        const auto rec = std::find_if(data.records.begin(), data.records.end(),
                                      [&](const SpeciesRecord& r) { return name == r.name; });
        const uint8_t* poly = rec == data.records.end() ? nullptr : CheqLocatePolyBlock(data, *rec);
        if (!poly) {
            missing = rec == data.records.end() ? name : name + " (its temperature intervals are missing)";
            return false;
        }
        grams += n * rec->molarMass;
        joules += n * CheqPhiProps(rec->intervals, poly, T, rec->enthalpyOffset).h;
        for (int a = 0; a < 5; ++a) {
            if (rec->element[a] == 0) continue;
            // Elements are numbered in order of first appearance, and b and elements share that
            // order. A reactant with zero moles still enters its elements, with amount zero.
            auto at = std::find_if(atoms.begin(), atoms.end(), [&](const auto& e) { return e.first == rec->element[a]; });
            if (at == atoms.end()) at = atoms.insert(atoms.end(), {rec->element[a], 0.0});
            at->second += n * rec->atoms[a];
        }
    }
    // The negated test also stops a total that is NaN, before it is used as a divisor.
    if (!(grams > 0) || atoms.size() > static_cast<std::size_t>(kCheqMaxSolverElements)) {
        missing = grams > 0 ? "more than 10 elements" : "no reactant";
        return false;
    }
    out.L = static_cast<int>(atoms.size());
    for (int k = 0; k < out.L; ++k) {
        out.elements[k] = atoms[static_cast<std::size_t>(k)].first;
        // Moles per kilogram of reactants: one mole of CH4, 16.043 g, gives 62.33 for carbon and
        // 249.3 for hydrogen.
        out.b[k] = atoms[static_cast<std::size_t>(k)].second * 1000 / grams;
    }
    out.h = joules / grams;  // J/g = kJ/kg
    return true;
}
