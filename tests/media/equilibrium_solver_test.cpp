// The chemical equilibrium solver against closed forms: an ideal gas of one
// species, the dissociation of iodine by the law of mass action, element
// balance and equal element potentials (the Gibbs minimum) of the
// hydrogen-oxygen system, and its derivatives against finite differences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "media/equilibrium_solver.h"
#include "tests/media/species_fixtures.h"

namespace {

using fixtures::ConstCpSpecies;
using fixtures::Z;

constexpr double kR = 8.314418;  // the solver's gas constant of equilibrium

const ConstCpSpecies& find(const std::vector<ConstCpSpecies>& list, const std::string& name) {
    for (const auto& s : list)
        if (name == s.name) return s;
    throw std::runtime_error("no species " + name);
}

// Amounts of the solution by species name.
std::map<std::string, double> amounts(const CheqSpeciesData& data, const CheqSolution& sol) {
    std::map<std::string, double> n;
    for (int s = 0; s < sol.count; ++s) n[data.records[sol.record[s]].name] = sol.n[s];
    return n;
}

struct Point {
    int status;
    CheqState state;
    CheqSolution solution;
};

Point solve(const CheqSpeciesData& data, const std::vector<int>& elements, const std::vector<double>& b, int mode,
            double first, double T) {
    Point p{};
    p.status = CheqEquilibriumPoint(static_cast<int>(elements.size()), elements.data(), b.data(), data, mode, first,
                                    T, p.state, &p.solution);
    return p;
}

TEST(CheqEquilibrium, OneSpeciesIsAnIdealGas) {
    const std::vector<ConstCpSpecies> list = {{"N2", {{Z::N, 2}}, 33.0, 191.61, 0.0}};
    const CheqSpeciesData data = fixtures::species_data(list);
    const double b = 1000.0 / 14.0067;  // mol of N atoms per kg
    const Point pt = solve(data, {Z::N}, {b}, kCheqModePT, 2.0, 800.0);
    ASSERT_EQ(pt.status, kSolveOk);
    const CheqState& s = pt.state;
    const double n = b / 2;
    EXPECT_EQ(s.p, 2.0);
    EXPECT_EQ(s.T, 800.0);
    EXPECT_NEAR(pt.solution.n[0], n, 1e-6);
    EXPECT_NEAR(s.v, n * 8.31436e-6 * 800.0 / 2.0, 1e-9);
    EXPECT_NEAR(s.cp, 0.001 * n * 33.0, 1e-7);
    EXPECT_NEAR(s.cp_f, s.cp, 1e-9);
    EXPECT_NEAR(s.gamma, 33.0 / (33.0 - 8.3144), 1e-6);
    EXPECT_NEAR(s.u, 0.001 * n * (fixtures::h_of(list[0], 800.0) - 8.3144 * 800.0), 1e-5);
    EXPECT_NEAR(s.kappa_T, 1.0 / 2000.0, 1e-8);  // 1/p in 1/kPa
    EXPECT_NEAR(s.dlnv_dT, 1.0 / 800.0, 1e-10);
    EXPECT_NEAR(s.dlnp_dT, 1.0 / 800.0, 1e-10);
    EXPECT_NEAR(s.M_gas, 28.0134, 1e-4);
    EXPECT_EQ(s.x_cond, 0.0);
    // a^2 = gamma (dp/drho)_T for any fluid.
    EXPECT_NEAR(s.a, std::sqrt(s.gamma * s.v / (s.kappa_T * 1e-3)), 1e-6 * s.a);
    EXPECT_GT(s.mu, 1e-5);
    EXPECT_LT(s.mu, 1e-4);
    EXPECT_NEAR(s.lambda, s.lambda_f, 1e-12);  // nothing reacts

    // The same state from its volume (the iteration's gas constant differs
    // from the volume's in the sixth digit).
    const Point vt = solve(data, {Z::N}, {b}, kCheqModeVT, s.v, 800.0);
    ASSERT_EQ(vt.status, kSolveOk);
    EXPECT_NEAR(vt.state.p, 2.0, 2e-5);
    EXPECT_NEAR(vt.state.p * 9.86923, n * kR * 800.0 / (s.v * 101325.0), 1e-6);
}

// Degree of dissociation of I2 = 2 I from the equilibrium constant.
double kp_iodine(const std::vector<ConstCpSpecies>& list, double T) {
    const double dG = 2 * fixtures::g_of(find(list, "I"), T) - fixtures::g_of(find(list, "I2"), T);
    return std::exp(-dG / (kR * T));
}

TEST(CheqEquilibrium, IodineDissociationFollowsTheMassActionLaw) {
    const auto list = fixtures::iodine_species();
    const CheqSpeciesData data = fixtures::species_data(list);
    const double b = 5.0;
    for (const double T : {1100.0, 1500.0, 1900.0}) {
        // At a pressure of 1 atm: x_I^2 p / x_I2 = Kp with n_I = alpha.
        const double Kp = kp_iodine(list, T);
        const double alpha = b * std::sqrt(Kp / (4.0 + Kp));
        const Point pt = solve(data, {Z::I}, {b}, kCheqModePT, 0.101325, T);
        ASSERT_EQ(pt.status, kSolveOk) << T;
        auto n = amounts(data, pt.solution);
        EXPECT_NEAR(n["I"], alpha, 1e-5 * b) << T;
        EXPECT_NEAR(n["I"] + 2 * n["I2"], b, 2e-6) << T;

        // At a volume: p_atm = n_gas R T / v', so 2 alpha^2 R T / v' = Kp (b - alpha).
        const double v = 0.05, vPrime = v * 101325.0;
        const double qa = 2 * kR * T / vPrime;
        const double alphaV = (-Kp + std::sqrt(Kp * Kp + 4 * qa * Kp * b)) / (2 * qa);
        const Point vt = solve(data, {Z::I}, {b}, kCheqModeVT, v, T);
        ASSERT_EQ(vt.status, kSolveOk) << T;
        n = amounts(data, vt.solution);
        EXPECT_NEAR(n["I"], alphaV, 1e-5 * b) << T;
        const double nGas = n["I"] + n["I2"];
        EXPECT_NEAR(vt.state.p * 9.86923, nGas * kR * T / vPrime, 1e-6 * vt.state.p * 9.86923) << T;
    }
}

TEST(CheqEquilibrium, HydrogenOxygenBalancesElementsAndPotentials) {
    const auto list = fixtures::combustion_species();
    const CheqSpeciesData data = fixtures::species_data(list);
    CheqMixture m;
    ASSERT_EQ(CheqParseMixture("(10%H2),(90%O2)", m), 0);
    const std::vector<int> elements(m.elements, m.elements + m.count);
    const std::vector<double> b(m.amounts, m.amounts + m.count);
    for (const double T : {2500.0, 3500.0}) {
        const double pAtm = 2.0;
        const Point pt = solve(data, elements, b, kCheqModePT, pAtm / 9.86923, T);
        ASSERT_EQ(pt.status, kSolveOk) << T;
        auto n = amounts(data, pt.solution);
        ASSERT_EQ(n.size(), 6u);  // H2, O2, H2O, OH, H, O: no N or C species
        // Element balance.
        EXPECT_NEAR(2 * n["H2"] + 2 * n["H2O"] + n["OH"] + n["H"], b[0], 2e-6);
        EXPECT_NEAR(2 * n["O2"] + n["H2O"] + n["OH"] + n["O"], b[1], 2e-6);
        // Gibbs minimum: mu_j / RT = sum of the element potentials.
        double nGas = 0.0;
        for (const auto& [name, nj] : n) nGas += nj;
        const auto mu = [&](const std::string& s) {
            return fixtures::g_of(find(list, s), T) / (kR * T) + std::log(pAtm * n[s] / nGas);
        };
        const double lH = mu("H2") / 2, lO = mu("O2") / 2;
        EXPECT_NEAR(mu("H"), lH, 1e-5) << T;
        EXPECT_NEAR(mu("O"), lO, 1e-5) << T;
        EXPECT_NEAR(mu("OH"), lH + lO, 1e-5) << T;
        EXPECT_NEAR(mu("H2O"), 2 * lH + lO, 1e-5) << T;
        EXPECT_GT(n["OH"], 0.1);  // really dissociated at these temperatures
    }
}

TEST(CheqEquilibrium, DerivativesMatchFiniteDifferencesOfTheEquilibrium) {
    const auto list = fixtures::combustion_species();
    const CheqSpeciesData data = fixtures::species_data(list);
    CheqMixture m;
    ASSERT_EQ(CheqParseMixture("(5%H2),(95%O2)", m), 0);
    const std::vector<int> el(m.elements, m.elements + m.count);
    const std::vector<double> b(m.amounts, m.amounts + m.count);
    const double T = 3200.0, p = 0.3, dT = 0.5;
    const Point mid = solve(data, el, b, kCheqModePT, p, T);
    const Point up = solve(data, el, b, kCheqModePT, p, T + dT);
    const Point down = solve(data, el, b, kCheqModePT, p, T - dT);
    ASSERT_EQ(mid.status, 0);
    const CheqState& s = mid.state;
    EXPECT_NEAR(s.cp, (up.state.h - down.state.h) / (2 * dT), 1e-3 * s.cp);
    EXPECT_NEAR(s.dlnv_dT, (std::log(up.state.v) - std::log(down.state.v)) / (2 * dT), 1e-3 * s.dlnv_dT);
    EXPECT_GT(s.cp, 1.5 * s.cp_f);  // the reaction heat counts

    // At constant volume: pressure and internal energy.
    const Point vUp = solve(data, el, b, kCheqModeVT, s.v, T + dT);
    const Point vDown = solve(data, el, b, kCheqModeVT, s.v, T - dT);
    ASSERT_EQ(vUp.status, 0);
    EXPECT_NEAR(s.dlnp_dT, (std::log(vUp.state.p) - std::log(vDown.state.p)) / (2 * dT), 1e-3 * s.dlnp_dT);
    EXPECT_NEAR(s.cp / s.gamma, (vUp.state.u - vDown.state.u) / (2 * dT), 1e-3 * s.cp / s.gamma);

    // Isothermal compressibility from a pressure step, in 1/kPa.
    const double dp = 1e-4 * p;
    const Point pUp = solve(data, el, b, kCheqModePT, p + dp, T);
    const Point pDown = solve(data, el, b, kCheqModePT, p - dp, T);
    const double kappa = -(pUp.state.v - pDown.state.v) / (2 * dp * 1000.0) / s.v;
    EXPECT_NEAR(s.kappa_T, kappa, 1e-3 * kappa);
    // The speed of sound of an equilibrium gas: a^2 = gamma v / kappa_T.
    EXPECT_NEAR(s.a, std::sqrt(s.gamma * s.v / (s.kappa_T * 1e-3)), 2e-3 * s.a);
    // Diffusing species carry reaction heat.
    EXPECT_GT(s.lambda, s.lambda_f);
}

TEST(CheqEquilibrium, FailuresReturnTheirStatus) {
    const auto list = fixtures::combustion_species();
    const CheqSpeciesData data = fixtures::species_data(list);
    CheqState st{};
    const int hHe[2] = {Z::H, Z::He};
    const double two[2] = {10.0, 10.0};
    EXPECT_EQ(CheqEquilibriumPoint(2, hHe, two, data, kCheqModePT, 0.1, 1000.0, st), kSolveElementWithoutSpecies);

    int eleven[11];
    double b11[11];
    for (int k = 0; k < 11; ++k) eleven[k] = k + 1, b11[k] = 1.0;
    EXPECT_EQ(CheqEquilibriumPoint(11, eleven, b11, data, kCheqModePT, 0.1, 1000.0, st), kSolveTooManyElements);

    CheqSpeciesData broken = data;
    broken.records[3].locator = 29999;  // H2O's data on no page
    const int hO[2] = {Z::H, Z::O};
    EXPECT_EQ(CheqEquilibriumPoint(2, hO, two, broken, kCheqModePT, 0.1, 1000.0, st), kSolveMissingData);

    CheqSpeciesData crowded = data;
    crowded.records.assign(251, data.records[0]);
    const int n[1] = {Z::N};
    EXPECT_EQ(CheqEquilibriumPoint(1, n, two, crowded, kCheqModePT, 0.1, 1000.0, st), kSolveTooManySpecies);
}

TEST(CheqEquilibrium, AStateBeyondTheIterationLimitKeepsItsLastIterate) {
    const std::vector<ConstCpSpecies> list = {{"N2", {{Z::N, 2}}, 33.0, 191.61, 0.0}};
    const CheqSpeciesData data = fixtures::species_data(list);
    // About 2000 atm: the pressure climbs by at most 10 atm per iteration.
    const double n = 35.0, T = 2000.0;
    const double v = n * 8.31436 * T / (2000.0 * 101325.0);
    CheqState st{};
    st.p = -1.0;
    const int el[1] = {Z::N};
    const double b[1] = {2 * n};
    ASSERT_EQ(CheqEquilibriumPoint(1, el, b, data, kCheqModeVT, v, T, st), kSolveNotConverged);
    EXPECT_GT(st.p * 9.86923, 500.0);
    EXPECT_LT(st.p * 9.86923, 1000.0);
    EXPECT_EQ(st.T, T);
    EXPECT_TRUE(std::isfinite(st.cp) && std::isfinite(st.a) && std::isfinite(st.mu));
}

TEST(CheqEquilibrium, RepeatedCallsAreBitIdenticalOnAnyThread) {
    const auto list = fixtures::combustion_species();
    const CheqSpeciesData data = fixtures::species_data(list);
    CheqMixture m;
    ASSERT_EQ(CheqParseMixture("(6%CH4),(94%O2)", m), 0);
    CheqState first{};
    ASSERT_EQ(CheqEquilibriumPoint(m.count, m.elements, m.amounts, data, kCheqModeVT, 0.4, 2800.0, first), 0);
    std::vector<CheqState> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < 3; ++r)
                CheqEquilibriumPoint(m.count, m.elements, m.amounts, data, kCheqModeVT, 0.4, 2800.0, results[t]);
        });
    for (auto& t : threads) t.join();
    for (const CheqState& r : results) EXPECT_EQ(std::memcmp(&r, &first, sizeof r), 0);
}

TEST(CheqGaussJordan, SolvesWithFullPivotingAndReportsASingularPivot) {
    double a[9] = {0, 2, 1, 1, 0, 3, 4, 1, 0};
    double rhs[3] = {5, 10, 6};  // x = (1, 2, 3)... checked below
    double x[3];
    ASSERT_EQ(CheqGaussJordan(a, 3, rhs, x), 0);
    const double A[9] = {0, 2, 1, 1, 0, 3, 4, 1, 0};
    const double r[3] = {5, 10, 6};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(A[3 * i] * x[0] + A[3 * i + 1] * x[1] + A[3 * i + 2] * x[2], r[i], 1e-12);
    double singular[4] = {1, 2, 2, 4};
    double rs[2] = {1, 2};
    EXPECT_EQ(CheqGaussJordan(singular, 2, rs, x), 2);
}

} // namespace
