#pragma once
// Fitting of hyperelastic and viscoelastic constants to the test curves of a
// material set (its MPC curve in ".ITC"): Mooney-Rivlin with 2, 5 or 6
// constants by linear least squares on uniaxial, plane-strain and
// equibiaxial nominal stresses, Ogden with 1 to 4 terms by a term-by-term
// search of the exponents, and the Prony series of shear and bulk relaxation
// functions term by term over windows of the time axis.
//
// The fit prints its tables in the report, writes the constants to the
// problem's ".LAG" (created anew for each fit) and the data with the model
// values to ".plt" (rewritten for each fit), and stores the constants in the
// set's tables. Every input or fit error ends the run with its message.
//
// Curve entry of set k (1..20): word e = 20 k + 382 of the ".ITC" records:
// record 1 word e the curve exists, record 2 the number of point rows, record
// 3 the curve type (3 Mooney-Rivlin, 4 Ogden, 5 viscoelastic) and word e + 1
// the test code (digits: uniaxial, plane strain, equibiaxial; or shear and
// bulk relaxation), record 5 the number of constants, terms or shear terms
// (word e + 1: bulk terms), records 6..9 the exponent range of each Ogden
// term, records 11.. the point rows (word e the stretch or time, e + 1 the
// nominal stress or relaxation modulus).
#include <array>
#include <cstdint>
#include <vector>

namespace solver::materials {

// The workspace of one fit.
struct CurveFitWork {
    struct Point {
        double x = 0, y = 0, model = 0;
    };
    std::int32_t set = 0, group = 0;
    std::int32_t type = 0;                    // 1 Mooney-Rivlin, 2 Ogden, 3 viscoelastic
    std::int32_t test_code = 0;
    std::array<bool, 3> present{};            // kinds present (hyperelastic: uniaxial, plane strain, equibiaxial)
    std::array<std::vector<Point>, 3> points; // per kind
    std::int32_t unknowns = 0;                // constants, or twice the terms
    std::array<double, 6> constants{};        // Mooney-Rivlin, in the stored order C10, C01, C11, C20, C02, C30
    std::array<double, 4> alpha{}, mu{};      // Ogden terms
    std::array<std::array<double, 2>, 4> range{};  // Ogden exponent ranges
    double error = 0;                         // stress error of the hyperelastic fit
    // Viscoelastic, per kind (0 shear, 1 bulk): terms, modulus M0, g_i, tau_i, error.
    std::array<std::int32_t, 2> terms{};
    std::array<double, 2> M0{}, kind_error{};
    std::array<std::array<double, 8>, 2> g{}, tau{};
    void reset() { *this = CurveFitWork{}; }
};
extern CurveFitWork CURVE_FIT_WORK;

// Fits the constants of material set `set` (group: the group that asked,
// for the messages; kind: the fit the caller wants, which the curve's own
// type overrides). fitted := 1 when constants were fitted and stored, 0 when
// the set has no curve.
void CURVE_FIT(std::int32_t set, std::int32_t group, std::int32_t kind, std::int32_t& fitted);

// Reads and checks the curve head (false: the set has no curve); reads the
// points and settles the number of unknowns.
bool FIT_INPUT();
void FIT_DATA();

// The fits of the three types; VISCO_FIT fits each relaxation kind present.
void MOONEY_FIT();
void OGDEN_FIT();
void VISCO_FIT(std::int32_t set, std::int32_t group);

// Normal equations of the rows of `a` (n columns each) against `b`, solved
// with partial pivoting; a zero pivot ends the run. The one-coefficient
// form: sum a (b - c) / sum a^2 (0 when sum a^2 < 1e-15).
std::array<double, 6> LSQ_SOLVE(const std::vector<std::array<double, 6>>& a, const std::vector<double>& b,
                                std::int32_t n);
double LSQ_SOLVE(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c);

// Model values of the fitted constants at every point and the stress error
// sqrt(sum (y - model)^2) over all points.
void FIT_EVALUATE();

} // namespace solver::materials
