/*
 * Fits the constants of a Mooney-Rivlin, Ogden or viscoelastic material to the test curve of one
 * material set by least squares and puts them into the set's property tables. CURVE_FIT drives the
 * run: FIT_INPUT decodes the control words, FIT_DATA splits the rows into test kinds, one of the
 * three fits fills in constants and model values, and CURVE_FIT then prints, stores and plots
 * them. The steps pass everything through CURVE_FIT_WORK, so their order matters, and the messages
 * take their group and set from it. Input or results that cannot be used end the run inside the
 * error helpers instead of returning a status.
 */
#include "solver/materials/curve_fit.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/temperature_data.h"
#include "solver/shell/message_boxes.h"

namespace solver::materials {

// CURVE_FIT resets this record on entry, so it holds the data and results of one material set at a
// time. A nested or concurrent fit would overwrite it.
CurveFitWork CURVE_FIT_WORK;

namespace {

const common::RecordReset reset_work{[] { CURVE_FIT_WORK.reset(); }};

using driver::report_line;
using Point = CurveFitWork::Point;

// FIT_DATA applies it twice: more than 3 * 2000 = 6000 rows are refused before reading, and more
// than 2000 points while filling one kind.
constexpr std::int32_t kMaxPoints = 2000;  // points of one kind

// The fit counts terms from 1 and the arrays from 0, so callers subtract 1 before the cast. A
// negative value would become a huge index.
std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

// Each set takes 20 words of the integer and real tables, so set 1 starts at word 402 and set 2 at
// 422. Values that come in pairs use this word and the one after it. The result means something
// only for the set range that FIT_INPUT checks.
std::int32_t entry_word() { return 20 * CURVE_FIT_WORK.set + 382; }

void group_line() {
    const auto& w = CURVE_FIT_WORK;
    report_line("     ( Element Group no.=" + common::fmt_i(w.group, 3) + "  , Material Set no.=" + common::fmt_i(w.set, 3) +
                " )");
}

// An error of the fit: its box (group and set as arguments), the text after
// two blank lines, the group line, and the end of the run.
[[noreturn]] void fit_error(int box, std::initializer_list<std::string> lines) {
    const auto& w = CURVE_FIT_WORK;
    const float args[2] = {static_cast<float>(w.group), static_cast<float>(w.set)};
    shell::MSG_BOX(box, args, 2);
    report_line("");
    report_line("");
    for (const auto& l : lines) report_line("     " + l);
    group_line();
    driver::RUN_END();
}

// An error of the curve input (box 10278).
[[noreturn]] void input_error(std::initializer_list<std::string> more) {
    // Does not return, so the checks in FIT_INPUT and FIT_DATA need no else branch, and the code
    // after a check may rely on the condition it tested.
    const auto& w = CURVE_FIT_WORK;
    const float args[2] = {static_cast<float>(w.group), static_cast<float>(w.set)};
    shell::MSG_BOX(10278, args, 2);
    report_line("");
    report_line("");
    report_line("     Error: Improper data input in MPCTYP & MPC for curve fitting");
    for (const auto& l : more) report_line("     " + l);
    group_line();
    driver::RUN_END();
}

// A warning: the screen messages, the text after two blank lines, screen
// message 10289 with group and set, and the group line.
void fit_warning(std::initializer_list<int> screens, std::initializer_list<std::string> lines, int value = 0) {
    // Unlike the two error helpers this returns and the fit goes on, so the caller must have put a
    // usable value in place or do so later. The same value is passed to each of the listed screen
    // messages.
    const auto& w = CURVE_FIT_WORK;
    const float arg[1] = {static_cast<float>(value)};
    for (const int s : screens) shell::MSG_SCREEN(s, arg, 1);
    report_line("");
    report_line("");
    for (const auto& l : lines) report_line("     " + l);
    const float args[2] = {static_cast<float>(w.group), static_cast<float>(w.set)};
    shell::MSG_SCREEN(10289, args, 1);
    group_line();
}

// Default exponent range of Ogden term w (1..4).
constexpr double kDefaultRange[4][2] = {{1.0, 2.0}, {4.5, 5.5}, {-2.5, -1.5}, {17.5, 18.5}};

// The digit of a kind in the test code: kind 0 hundreds, 1 tens, 2 units.
bool digit_set(std::int32_t code, int kind) {
    // Code 101 gives 1 for the hundreds, 0 for the tens and 1 for the units, so kinds 0 and 2 are
    // present. Any nonzero digit counts as set.
    const std::int32_t d = kind == 0 ? code / 100 : kind == 1 ? code / 10 : code;
    return d % 10 != 0;
}

double largest_first_value(int kind) {
    // Starting from 0 makes an empty kind give 0, which stays below each stretch threshold of
    // FIT_DATA.
    double m = 0;
    for (const Point& p : CURVE_FIT_WORK.points[at(kind)]) m = std::max(m, p.x);
    return m;
}

// Mooney-Rivlin columns of a point of stretch l of kind k (0 uniaxial, 1
// plane strain, 2 equibiaxial): C10, C01, C20, C11, C02, C30.
std::array<double, 6> mooney_columns(double l, int k, std::int32_t n) {
    // The stress is the derivative of the strain energy with respect to stretch. E and F are the
    // derivatives of the invariants I1 and I2 for the loading kind, and t and o are I1 - 3 and I2
    // - 3. At l = 2 in uniaxial tension E = 3.5, F = 1.75, t = 2 and o = 1.25.
    double E = 0, F = 0, t = 0, o = 0;
    if (k == 0) {
        E = 2 * (l - std::pow(l, -2));
        F = 2 * (1 - std::pow(l, -3));
        t = l * l + 2 / l - 3;
        o = 2 * l + std::pow(l, -2) - 3;
    } else if (k == 1) {
        // In plane strain the two invariants are equal, so the C10 and C01 columns coincide.
        // Points of this kind alone cannot separate the two constants, and FIT_INPUT refuses them
        // for this model.
        E = F = 2 * (l - std::pow(l, -3));
        t = o = l * l + std::pow(l, -2) - 2;
    } else {
        // Two directions carry load here, so E and F are half of the derivatives of the
        // invariants, which gives the stress of one direction.
        E = 2 * (l - std::pow(l, -5));
        F = 2 * (l * l * l - std::pow(l, -3));
        t = 2 * l * l + std::pow(l, -4) - 3;
        o = std::pow(l, 4) + 2 * std::pow(l, -2) - 3;
    }
    std::array<double, 6> c{E, F, 0, 0, 0, 0};
    if (n >= 5) {
        // These are the derivatives of the quadratic energy terms by the product rule. For the
        // uniaxial point l = 2 they are 14, 7.875 and 4.375, and the cubic term below gives 42.
        // Columns beyond n stay 0 and are not read by LSQ_SOLVE.
        c[2] = 2 * t * E;
        c[3] = t * F + o * E;
        c[4] = 2 * o * F;
    }
    if (n == 6) c[5] = 3 * t * t * E;
    return c;
}

// The Ogden column of a point of stretch l of kind k for exponent a.
double ogden_column(double l, int k, double a) {
    // The second exponent follows from incompressibility in each loading kind. With a = 2 in
    // uniaxial tension the column is l - l^-2, half of the Mooney-Rivlin C10 column, so MU then
    // equals 2 * C10. The column is 0 at l = 1 for each exponent.
    const double e2 = k == 0 ? -a / 2 - 1 : k == 1 ? -a - 1 : -2 * a - 1;
    return std::pow(l, a - 1) - std::pow(l, e2);
}

// Whether a point of stretch l of kind k takes part in the sweep of Ogden
// term i (1..4).
bool ogden_filter(std::int32_t i, int k, double l) {
    // Low terms are fitted to small stretches and later terms take in the larger ones. An
    // equibiaxial point at stretch 3 is skipped by terms 1 and 2 and enters with term 3, while a
    // uniaxial point at 3 enters with term 2. The limits 2.25 and 8 are also the ones by which
    // FIT_DATA raises the number of terms, so change them together.
    if (i == 1) return l <= 2.25;
    if (i == 2) return l <= 8 && (k != 2 || l <= 2.25);
    if (i == 3) return l <= 8;
    return true;
}

// A value that went through the fit stays finite, or the run ends naming it.
void finite_or_stop(double v, const std::string& what) {
    // A NaN compares false with everything and would slip through sign checks such as sum <= 0, so
    // the fits call this before them.
    if (std::isfinite(v)) return;
    fit_error(10278, {"Error: Improper data input in MPCTYP & MPC for curve fitting",
                      "       The fit gives no finite value of " + what + "; check the test data."});
}

// The labels are padded to the same width so that the Theory heading behind them stays over its
// column.
const char* const kKindLabel[3] = {"   Data in Uniaxial ", "Data in Plane Strain", " Data in Equibiaxial"};
const char* const kPlotComment[3] = {" C* Uniaxial", " C* Plane strain", " C* Equibiaxial"};

} // namespace

// Minimises the squared residual of a * x = b through the normal equations, with the right-hand
// side held in column n of M. n may be at most 6, the size of M, and a and b need the same number
// of rows. Entries of the result from n on stay 0.
std::array<double, 6> LSQ_SOLVE(const std::vector<std::array<double, 6>>& a, const std::vector<double>& b,
                                std::int32_t n) {
    // Normal equations.
    double M[6][7]{};
    for (std::size_t r = 0; r < a.size(); ++r)
        for (std::int32_t i = 0; i < n; ++i) {
            for (std::int32_t j = 0; j < n; ++j) M[i][j] += a[r][at(i)] * a[r][at(j)];
            M[i][n] += a[r][at(i)] * b[r];
        }
    // Elimination with partial pivoting.
    for (std::int32_t k = 0; k < n; ++k) {
        std::int32_t p = k;
        // Takes the row with the largest entry in column k, which limits the growth of rounding
        // errors.
        for (std::int32_t i = k + 1; i < n; ++i)
            if (std::abs(M[i][k]) > std::abs(M[p][k])) p = i;
        if (p != k)
            for (std::int32_t j = 0; j <= n; ++j) std::swap(M[k][j], M[p][j]);
        // After the pivot search an exact zero means the rest of the column is zero too, so the
        // columns are linearly dependent and the constants are not determined.
        if (M[k][k] == 0)
            fit_error(10288, {"Error:  Singular matrix exists during solving Mooney-Rivlin",
                              "        constants from curve fitting"});
        for (std::int32_t i = k + 1; i < n; ++i) {
            // The factor is taken before the row update because the first pass of that loop, at j
            // = k, overwrites M[i][k].
            const double f = M[i][k] / M[k][k];
            for (std::int32_t j = k; j <= n; ++j) M[i][j] -= f * M[k][j];
        }
    }
    std::array<double, 6> x{};
    // Back substitution must run from the last unknown upwards, since each row needs the values
    // already found for the columns to its right.
    for (std::int32_t k = n - 1; k >= 0; --k) {
        double s = M[k][n];
        for (std::int32_t j = k + 1; j < n; ++j) s -= M[k][j] * x[at(j)];
        x[at(k)] = s / M[k][k];
    }
    return x;
}

// The fit of a single factor: it minimises the sum of (b - c - x a)^2, with c the part the earlier
// terms already explain. For a = {1, 2}, b = {3, 5}, c = {1, 1} the sums are 10 and 5, so the
// factor is 2. Without points, or with a column that is practically zero, the answer is 0 and not
// a division by zero.
double LSQ_SOLVE(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c) {
    double num = 0, den = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        num += a[k] * (b[k] - c[k]);
        den += a[k] * a[k];
    }
    return den < 1e-15 ? 0.0 : num / den;
}

// Returns false when the set has no curve to fit, which is a normal case. Input that asks for a
// fit but is inconsistent ends the run.
bool FIT_INPUT() {
    auto& w = CURVE_FIT_WORK;
    const std::int32_t e = entry_word();
    // The range test on the set comes first, so the tables are not read at a word computed from a
    // set number outside 1 to 20.
    if (w.set < 1 || w.set > 20 || itc_int(1, e) < 1 || itc_int(2, e) == 0) return false;
    // Stored values 3, 4 and 5 become types 1 (Mooney-Rivlin), 2 (Ogden) and 3 (viscoelastic); any
    // other value means there is nothing to fit.
    w.type = itc_int(3, e) - 2;
    if (w.type < 1 || w.type > 3) return false;
    w.test_code = itc_int(3, e + 1);
    if (w.test_code <= 0 || w.test_code > 999) {
        if (w.type <= 2)
            input_error({"       Type of test (Uniaxial, or Plane Strain, or Equi-", "       biaxial) must be specified."});
        input_error({"       Type of relaxation function (Shear, or Bulk) must be", "       specified."});
    }
    // Relaxation data has two kinds, shear in the hundreds and bulk in the tens digit, so the
    // units digit is ignored for type 3. Code 5 would therefore leave no kind and is refused by
    // the next check.
    for (int k = 0; k < 3; ++k) w.present[at(k)] = digit_set(w.test_code, k) && (w.type <= 2 || k < 2);
    if (w.type == 3 && !w.present[0] && !w.present[1])
        input_error({"       Type of relaxation function (Shear, or Bulk) must be", "       specified."});
    if (w.type == 1 && w.test_code % 1000 == 10)
        input_error({"       Data in Plane Strain cannot be used alone. Please",
                     "       provide more data in either Uniaxial or Equibiaxial."});
    const std::int32_t number = itc_int(5, e);
    if (w.type == 1) {
        if (number != 2 && number != 5 && number != 6)
            input_error({"       Number of Mooney-Rivlin constants must be two(2), or", "       five(5), or six(6)."});
        w.unknowns = number;
    } else if (w.type == 2) {
        if (number < 1 || number > 4)
            input_error({"       Number of Ogden constants must be between one(1) and", "       four(4)"});
        // Each term has two unknowns, MU and ALPH, so the count is twice the number of terms. Code
        // that loops over terms divides it by 2 again.
        w.unknowns = 2 * number;
        for (std::int32_t t = 1; t <= number; ++t) {
            auto& r = w.range[at(t - 1)];
            // Rows 6 to 9 hold the exponent limits of terms 1 to 4, the lower one in the first
            // word and the upper one in the second.
            r = {itc_real(5 + t, e), itc_real(5 + t, e + 1)};
            // Two zeros stand for limits that were not given. This just warns; the defaults are
            // filled in by FIT_DATA once the number of terms is final.
            if (r[0] == 0 && r[1] == 0)
                fit_warning({10279, 10603},
                            {"Warning: Min. & Max. values of ALPH(" + common::fmt_i(t, 3) + ") are not input;",
                             "         default values " + common::fmt_f(kDefaultRange[t - 1][0], 10, 4) +
                                 common::fmt_f(kDefaultRange[t - 1][1], 10, 4) + " will be used."},
                            t);
        }
    } else {
        // A count given for a kind that the test code leaves out is dropped. One of two present
        // kinds may have 0 terms; VISCO_FIT then skips it.
        w.terms[0] = w.present[0] ? number : 0;
        w.terms[1] = w.present[1] ? itc_int(5, e + 1) : 0;
        if ((w.terms[0] == 0 && w.terms[1] == 0) || w.terms[0] > 8 || w.terms[1] > 8 || w.terms[0] < 0 ||
            w.terms[1] < 0)
            input_error({"       Number of Viscoelastic constants must be between one", "       (1) and eight(8)"});
        w.unknowns = 2 * std::max(w.terms[0], w.terms[1]);
    }
    return true;
}

// The rows form one list without separators, and a fall of the first value marks the start of the
// next kind. With code 101 and first values 1.1, 1.5, 2.0, 1.2, 1.4 the first three points are
// uniaxial and the last two equibiaxial. A kind that starts at or above the last value of the kind
// before is absorbed by it, and the missing kind is then reported as empty.
void FIT_DATA() {
    auto& w = CURVE_FIT_WORK;
    const std::int32_t e = entry_word();
    const std::int32_t rows = itc_int(2, e);
    if (rows < 0 || rows > 3 * kMaxPoints)
        input_error({"       The curve holds " + std::to_string(rows) + " point rows; at most " +
                     std::to_string(3 * kMaxPoints) + " are read."});
    std::int32_t row = 1;
    for (int k = 0; k < 3; ++k) {
        auto& pts = w.points[at(k)];
        pts.clear();
        if (!w.present[at(k)]) continue;
        while (row <= rows) {
            const double x = itc_real(10 + row, e), y = itc_real(10 + row, e + 1);
            // Leaves without advancing row, so the next present kind reads this row again as its
            // first. Equal first values stay in the same kind.
            if (!pts.empty() && x < pts.back().x) break;
            if (pts.size() == kMaxPoints)
                input_error({"       A test kind holds more than " + std::to_string(kMaxPoints) + " points."});
            pts.push_back({x, y, 0});
            ++row;
        }
        // A kind without data, and a first value that cannot be a stretch
        // or a time, leave nothing to fit.
        if (pts.empty())
            input_error({"       A test kind of the test code has no data points; the points of each",
                         "       kind must follow those of the kind before it."});
        for (const Point& p : pts)
            if ((w.type <= 2 && !(p.x > 0)) || !std::isfinite(p.x) || !std::isfinite(p.y))
                input_error({"       The stretch (or time) of every point must be positive; row with " +
                             common::fmt_g(p.x, 12, 5) + " is not."});
    }
    // Rows are left over when the first value falls more often than there are present kinds.
    if (row <= rows)
        input_error({"       The first values of a test kind must rise from row to row; row " + std::to_string(row) +
                     " (value " + common::fmt_g(itc_real(10 + row, e), 12, 5) + ")",
                     "       starts a kind that the test code does not name."});
    std::size_t total = 0;
    for (const auto& p : w.points) total += p.size();
    // A relaxation fit needs at least as many points as terms of the larger kind, the others as
    // many as unknowns. The points of all kinds are counted together.
    const std::int32_t needed = w.type == 3 ? std::max(w.terms[0], w.terms[1]) : w.unknowns;
    if (static_cast<std::int32_t>(total) < std::max<std::int32_t>(needed, 1))
        input_error({"       Too few data points (" + std::to_string(total) + ") for " + std::to_string(needed) +
                     " constants."});
    // What follows judges stretches, while the first values of relaxation data are times.
    if (w.type == 3) return;
    const double uni = w.present[0] ? largest_first_value(0) : 0, ps = w.present[1] ? largest_first_value(1) : 0,
                 eq = w.present[2] ? largest_first_value(2) : 0;
    const double most = std::max({uni, ps, eq});
    if (w.type == 1) {
        // For Mooney-Rivlin the range of the data leads to a warning at most; the requested number
        // of constants is kept. A largest stretch of 3 suggests 5 constants, and one of 8 suggests
        // 6.
        const std::int32_t m = most > 7 ? 6 : most > 2.25 ? 5 : 0;
        if (m > w.unknowns)
            fit_warning({10280},
                        {"Warning: Number of Mooney-Rivlin constants may need to be  ",
                         "         increased to be " + common::fmt_i(m, 3) + " based on the range of",
                         "         sstrain input from MPC."},
                        m);
        return;
    }
    // m counts unknowns, two per term. A request for one term with uniaxial data up to stretch 3
    // gives m = 4, so the fit goes on with two terms.
    std::int32_t m = 0;
    if (most > 8) {
        m = 8;
    } else if (most > 2.25) {
        m = 4;
        if (eq > 2.25 && (uni > 2.25 || ps > 2.25)) m = 6;
    }
    if (m > w.unknowns) {
        // The count is really raised here, unlike for Mooney-Rivlin, and OGDEN_FIT takes its
        // number of terms from it.
        w.unknowns = m;
        fit_warning({10281},
                    {"Warning: Number of Ogden constants are increased to be" + common::fmt_i(m / 2, 3),
                     "         based on the range of strains input from MPC."},
                    m / 2);
    }
    // Runs after the count is final because FIT_INPUT read no limits for the terms added above,
    // and OGDEN_FIT needs a window for each term.
    for (std::int32_t t = 1; t <= w.unknowns / 2; ++t) {
        auto& r = w.range[at(t - 1)];
        if (r[0] == 0 && r[1] == 0) r = {kDefaultRange[t - 1][0], kDefaultRange[t - 1][1]};
    }
}

// For Mooney-Rivlin the model values are computed anew; for the other types the stored ones are
// used. The error is the root of the summed squares without division by the number of points, so
// it grows with the amount of data.
void FIT_EVALUATE() {
    auto& w = CURVE_FIT_WORK;
    double sum = 0;
    for (int k = 0; k < 3; ++k)
        for (Point& p : w.points[at(k)]) {
            if (w.type == 1) {
                const auto c = mooney_columns(p.x, k, w.unknowns);
                p.model = 0;
                for (std::int32_t i = 0; i < w.unknowns; ++i) p.model += w.constants[at(i)] * c[at(i)];
            }
            sum += (p.y - p.model) * (p.y - p.model);
        }
    w.error = std::sqrt(sum);
}

void MOONEY_FIT() {
    auto& w = CURVE_FIT_WORK;
    const std::int32_t n = w.unknowns;
    std::vector<std::array<double, 6>> rows;
    std::vector<double> data;
    for (int k = 0; k < 3; ++k)
        for (const Point& p : w.points[at(k)]) {
            rows.push_back(mooney_columns(p.x, k, n));
            data.push_back(p.y);
        }
    w.constants = LSQ_SOLVE(rows, data, n);
    // Must come before the sign check below, which a NaN would pass.
    for (std::int32_t i = 0; i < n; ++i) finite_or_stop(w.constants[at(i)], "a Mooney-Rivlin constant");
    // The initial shear modulus of this model is 2 * (C10 + C01), so a sum that is not positive
    // describes a material without stiffness at small strain.
    if (w.constants[0] + w.constants[1] <= 0)
        fit_error(10282, {"Error: Mooney-Rivlin constants A+B < 0. from curve fitting"});
    // Has to run before the swap, because mooney_columns delivers C20 ahead of C11 and the
    // constants must still match that order.
    FIT_EVALUATE();
    // The stored and printed order is C10, C01, C11, C20, C02, C30.
    std::swap(w.constants[2], w.constants[3]);
}

// Fits the terms one after another, each to the stress the earlier terms leave over. ALPH comes
// from a sweep over 11 trial values, and MU follows in closed form for each trial, so no nonlinear
// system has to be solved.
void OGDEN_FIT() {
    auto& w = CURVE_FIT_WORK;
    // The model values serve as the running sum of the finished terms and must start from 0.
    for (auto& kind : w.points)
        for (Point& p : kind) p.model = 0;
    const std::int32_t terms = w.unknowns / 2;
    for (std::int32_t i = 1; i <= terms; ++i) {
        double lo = w.range[at(i - 1)][0], hi = w.range[at(i - 1)][1];
        std::int32_t retries = 0;
        for (;;) {
            std::array<double, 11> trial{}, coefficient{}, error{};
            for (int u = 0; u < 11; ++u) {
                // With the limits 1 and 2 the trials are 1.0, 1.1 and so on up to 2.0.
                const double a = lo + u * (hi - lo) / 10;
                std::vector<double> col, b, c;
                for (int k = 0; k < 3; ++k)
                    for (const Point& p : w.points[at(k)])
                        if (ogden_filter(i, k, p.x)) {
                            col.push_back(ogden_column(p.x, k, a));
                            b.push_back(p.y);
                            c.push_back(p.model);
                        }
                const double mu = LSQ_SOLVE(col, b, c);
                double sum = 0;
                for (std::size_t r = 0; r < col.size(); ++r) sum += std::pow(b[r] - c[r] - mu * col[r], 2);
                trial[at(u)] = a;
                coefficient[at(u)] = mu;
                error[at(u)] = std::sqrt(sum);
            }
            // Later trials win near-ties.
            int best = 0;
            // The margin of 1e-4 applies at each comparison with the current best. If no point
            // passes the filter, all errors are 0 and the last trial wins with MU = 0.
            for (int u = 1; u < 11; ++u)
                if (error[at(u)] < error[at(best)] + 1e-4) best = u;
            // A best trial at the edge suggests that the minimum lies outside the window. The
            // window is moved only for a positive MU; with a zero or negative one the edge value
            // is accepted.
            if ((best == 0 || best == 10) && coefficient[at(best)] >= 1e-15) {
                // Ten moves are allowed, and the next one ends the run, so the loop cannot go on
                // for ever.
                if (++retries > 10) {
                    const float args[2] = {static_cast<float>(i), static_cast<float>(i)};
                    shell::MSG_BOX(10284, args, 2);
                    report_line("");
                    report_line("");
                    report_line("     Stop! Unable to find ALPH(" + common::fmt_i(i, 1) + ") & MU(" + common::fmt_i(i, 1) +
                                ") from curve fitting");
                    group_line();
                    driver::RUN_END();
                }
                const double a = trial[at(best)];
                // The new window keeps the width 1 and reaches 0.1 back over the edge. A best
                // value of 2 at the upper end of 1 to 2 gives 1.9 to 2.9, and a best value of 1 at
                // the lower end gives 0.1 to 1.1.
                lo = best == 0 ? a - 0.9 : a - 0.1;
                hi = best == 0 ? a + 0.1 : a + 0.9;
                continue;
            }
            w.alpha[at(i - 1)] = trial[at(best)];
            w.mu[at(i - 1)] = coefficient[at(best)];
            // Overwritten by each term, so the printed stress error is that of the last term over
            // the points its filter admits.
            w.error = error[at(best)];
            break;
        }
        finite_or_stop(w.mu[at(i - 1)], "an Ogden constant MU");
        // Updates all points, including those the filter kept out of this term, because later
        // terms fit what remains there and the tables show the full sum.
        for (int k = 0; k < 3; ++k)
            for (Point& p : w.points[at(k)]) p.model += w.mu[at(i - 1)] * ogden_column(p.x, k, w.alpha[at(i - 1)]);
    }
    // Half of this sum is the shear modulus at small strain, so it must be positive.
    double sum = 0;
    for (std::int32_t i = 0; i < terms; ++i) sum += w.alpha[at(i)] * w.mu[at(i)];
    if (sum <= 0)
        fit_error(10283, {"Error: Ogden constants Sum [ALPH(I)*MU(I)] < 0. from curve", "       fitting"});
}

namespace {

// The instantaneous modulus of a relaxation kind (0 shear, 1 bulk) from EX
// and NUXY, after the checks of the kind's data.
double VISCO_DATA_CHECK(std::int32_t set, int kind) {
    // Taking the first point needs a kind that is not empty, which FIT_DATA ensures for each
    // present kind.
    const auto& pts = CURVE_FIT_WORK.points[at(kind)];
    // The trial times start at the first time and divide the exponent, and their spacing uses its
    // logarithm, so it must be positive. The later times are then positive as well, since they do
    // not fall within a kind.
    if (!(pts.front().x > 0)) {
        const auto& w = CURVE_FIT_WORK;
        const float args[2] = {static_cast<float>(w.group), static_cast<float>(w.set)};
        shell::MSG_SCREEN(10278, args, 2);
        report_line("");
        report_line("");
        report_line("     Error: Improper data input in MPCTYP & MPC for curve fitting");
        report_line("            Relaxation function must be defined with nonzero time.");
        group_line();
        driver::RUN_END();
    }
    const double EX = prop_entry(SLOT_EX, set), nu = prop_entry(SLOT_NUXY, set);
    if (EX == 0)
        fit_error(10285, {"Error: Instantaneous elastic modulus EX need to be defined",
                          "       for Viscoelastic material model."});
    // A Poisson ratio of 0.5 or more has no bulk modulus.
    if (!(1 - 2 * nu > 0))
        input_error({"       The relaxation fit needs a Poisson ratio NUXY below 0.5 (it is " + common::fmt_g(nu, 12, 5) +
                     ")."});
    // The usual isotropic relations. EX = 260 and NUXY = 0.3 give K0 = 216.67 and G0 = 100. The
    // check above keeps the divisor positive.
    const double K0 = EX / 3 / (1 - 2 * nu);
    const double G0 = 3 * K0 * EX / (9 * K0 - EX);
    const double M0 = kind == 0 ? G0 : K0;
    // The instantaneous modulus is the value at time zero, from which relaxation can only fall, so
    // the first measured value may not lie above it.
    if (pts.front().y > M0)
        input_error({"       Relaxation function must be in the descending order."});
    return M0;
}

// The best trial of a window sweep (later trials win ties).
int best_trial(const std::array<double, 11>& error) {
    int best = 0;
    for (int u = 1; u < 11; ++u)
        if (error[at(u)] < error[at(best)] + 1e-15) best = u;
    return best;
}

} // namespace

// Fits y(t) = 1 - sum of g (1 - exp(-t / tau)) to the data divided by M0, term by term from short
// to long times. While the terms are built up, the model value of a point holds the fitted curve
// minus 1.
void VISCO_FIT(std::int32_t set, std::int32_t) {
    auto& w = CURVE_FIT_WORK;
    for (int kind = 0; kind < 2; ++kind) {
        if (!w.present[at(kind)] || w.terms[at(kind)] == 0) continue;
        auto& pts = w.points[at(kind)];
        const double M0 = VISCO_DATA_CHECK(set, kind);
        w.M0[at(kind)] = M0;
        std::vector<double> y;
        for (Point& p : pts) {
            y.push_back(p.y / M0);
            p.model = 0;
        }
        const std::int32_t n = w.terms[at(kind)];
        const double t1 = pts.front().x, tl = pts.back().x;
        double sum_g = 0;
        auto& g = w.g[at(kind)];
        auto& tau = w.tau[at(kind)];
        for (std::int32_t j = 1; j <= n; ++j) {
            // The windows divide the time range evenly on a logarithmic scale. Times from 1 to
            // 1000 with three terms end at 10, 100 and 1000. Each window starts at the time found
            // for the term before, so the times do not fall from term to term.
            const double lower0 = j == 1 ? t1 : tau[at(j - 2)];
            const double upper0 = std::exp(std::log(t1) + j * (std::log(tl) - std::log(t1)) / n);
            // A term sees the points up to the end of its window, so the later decay does not
            // disturb it. The small tolerance keeps a point on the end itself in spite of
            // rounding.
            std::size_t used = pts.size();
            for (std::size_t k = 0; k < pts.size(); ++k)
                if (pts[k].x - upper0 > 1e-8) {
                    used = k;
                    break;
                }
            double lower = lower0, upper = upper0;
            std::array<double, 11> trial{}, coefficient{}, error{};
            int best = 0;
            for (std::int32_t refinement = 0;;) {
                for (int u = 0; u < 11; ++u) {
                    const double t = lower + u * (upper - lower) / 10;
                    double num = 0, den = 0;
                    for (std::size_t k = 0; k < used; ++k) {
                        // a is the share of the term that has relaxed by this time, and b is the
                        // drop from 1 that the earlier terms do not yet explain.
                        const double a = 1 - std::exp(-pts[k].x / t), b = 1 - y[k] + pts[k].model;
                        num += a * b;
                        den += a * a;
                    }
                    const double c = den < 1e-15 ? 0.0 : num / den;
                    double sum = 0;
                    for (std::size_t k = 0; k < used; ++k) {
                        const double a = 1 - std::exp(-pts[k].x / t), b = 1 - y[k] + pts[k].model;
                        sum += (b - c * a) * (b - c * a);
                    }
                    trial[at(u)] = t;
                    coefficient[at(u)] = c;
                    error[at(u)] = std::sqrt(sum);
                }
                best = best_trial(error);
                // A first best trial at the edge is accepted at once. An inner one starts five
                // refinements, which then run to the end wherever the best trial lies, so there
                // are at most six sweeps.
                if ((refinement != 0 || (best != 0 && best != 10)) && refinement + 1 <= 5) {
                    ++refinement;
                    // Half a trial step to each side makes the new window one step wide, a tenth
                    // of the old one, and the clipping below keeps it inside the old window. The
                    // width and the centre are taken before the limits change.
                    const double h = (upper - lower) / 20;
                    const double centre = trial[at(best)];
                    lower = std::max(lower, centre - h);
                    upper = std::min(upper, centre + h);
                    continue;
                }
                break;
            }
            // A term at the time of the one before takes the next trial; a
            // degenerate window (no next trial) keeps the best one.
            if (j >= 2 && trial[at(best)] == tau[at(j - 2)] && best < 10) ++best;
            tau[at(j - 1)] = trial[at(best)];
            // Read after the possible step to the next trial, so the modulus belongs to the same
            // trial as the time stored above.
            double gj = coefficient[at(best)];
            if (gj < 0) {
                // The term stays in the series with a tiny positive modulus, so the number of
                // terms and their positions do not change.
                gj = 1e-8;
                fit_warning({10286, 10605},
                            {"Warning: The" + common::fmt_i(j, 3) + "th relaxation moludus is neglected because",
                             "         of the negative value during curve fitting."},
                            j);
            }
            // The moduli may add up to 1 at most, otherwise the curve would become negative at
            // long times. With 0.7 already used, a new 0.4 exceeds the remaining 0.3 and is
            // replaced.
            if (gj > 1 - sum_g) {
                gj = 1e-8;
                fit_warning({10287, 10606},
                            {"Warning: The" + common::fmt_i(j, 3) + "th relaxation moludus is neglected because",
                             "         of Sum[GI]>G0 or Sum[KI]>K0 during curve fitting."},
                            j);
            }
            finite_or_stop(gj, "a relaxation modulus");
            finite_or_stop(tau[at(j - 1)], "a relaxation time");
            g[at(j - 1)] = gj;
            sum_g += gj;
            double sum = 0;
            for (std::size_t k = 0; k < pts.size(); ++k) {
                // Uses the modulus after the corrections above and covers all points, not just
                // those of this window, so the next term starts from the true remainder.
                pts[k].model -= gj * (1 - std::exp(-pts[k].x / tau[at(j - 1)]));
                sum += std::pow(y[k] - 1 - pts[k].model, 2);
            }
            // Multiplied by M0 to return to the units of the data. The value after the last term
            // is the one that stands.
            w.kind_error[at(kind)] = M0 * std::sqrt(sum);
        }
        // Turns the stored curve minus 1 into a modulus that can be set beside the measured values
        // in the tables and plots.
        for (Point& p : pts) p.model = M0 * (1 + p.model);
    }
}

namespace {

// The free-format lines of ".plt" for one kind.
void plot_block(std::ofstream& plt, const std::vector<Point>& pts, bool relaxation, const char* comment) {
    if (relaxation)
        plt << common::list_directed(static_cast<std::int32_t>(pts.size()), 2, "  time    ", " mudulus-1", " modulus-2");
    else
        plt << common::list_directed(static_cast<std::int32_t>(pts.size()), 2, "  strain  ", " stress-1 ", " stress-2 ");
    plt << " \n";
    for (const Point& p : pts) plt << common::list_directed(p.x, p.y, p.model);
    plt << comment << '\n';
}

void data_table(const std::vector<Point>& pts) {
    for (const Point& p : pts)
        report_line(" " + common::fmt_e(p.x, 12, 4) + "          " + common::fmt_e(p.y, 12, 4) + common::fmt_e(p.model, 12, 4));
}

// A file of the problem written anew: an earlier file (or a link in its
// place) is removed first.
std::ofstream fresh_file(std::string_view suffix) {
    const std::string path = common::ProblemFileName(suffix);
    // The error code makes a missing file no error. Removing a link leaves its target alone, which
    // truncating through the link would not.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return std::ofstream(path, std::ios::trunc);
}

} // namespace

void CURVE_FIT(std::int32_t set, std::int32_t group, std::int32_t, std::int32_t& fitted) {
    auto& w = CURVE_FIT_WORK;
    w.reset();
    w.set = set;
    w.group = group;
    // Set before the early return, so the caller sees 0 for a set without a curve; it becomes 1
    // after all output is done.
    fitted = 0;
    if (!FIT_INPUT()) return;
    FIT_DATA();
    // Opened after the input has been accepted, so a set without a curve leaves an existing file
    // as it is.
    std::ofstream lag = fresh_file(".LAG");
    lag << '\n' << common::list_directed("Material Set no.", set) << '\n';
    static const char* const kNames[3] = {"Mooney-Rivlin", "Ogden        ", "Viscoelastic "};
    if (w.type == 2) {
        OGDEN_FIT();
    } else if (w.type == 3) {
        VISCO_FIT(set, group);
        lag << " Viscoelastic Constants\n\n";
    } else {
        MOONEY_FIT();
    }
    // The printed tables, the constants in ".LAG" and in the set's tables.
    report_line("");
    report_line("");
    report_line("");
    report_line(std::string(" Curve Fitting for ") + kNames[w.type - 1] + " Material Constants");
    report_line(" " + std::string(50, '_'));
    report_line("");
    report_line(" Material Property Set  " + common::fmt_i(set, 3));
    const auto term_head = [&](std::int32_t count, std::string_view columns) {
        report_line("");
        report_line(" " + common::fmt_i(count, 1) + "-term approximation");
        report_line("");
        report_line(" Term number  " + std::string(columns));
    };
    const auto pair_line = [](std::int32_t i, double a, double b) {
        return std::string(9, ' ') + common::fmt_i(i, 3) + common::fmt_g(a, 12, 6) + common::fmt_g(b, 12, 6);
    };
    if (w.type == 1) {
        term_head(w.unknowns, "Mooney_Rivlin constant");
        for (std::int32_t i = 1; i <= w.unknowns; ++i)
            report_line(std::string(9, ' ') + common::fmt_i(i, 3) + std::string(12, ' ') +
                        common::fmt_g(w.constants[at(i - 1)], 12, 6));
        lag << " Mooney-Rivilin Constants\n\n";
        for (std::int32_t i = 1; i <= w.unknowns; ++i)
            lag << "   Constant-" << common::fmt_i(i, 1) << "     " << common::fmt_g(w.constants[at(i - 1)], 12, 6) << '\n';
        // The constants were reordered at the end of MOONEY_FIT, so the table receives C10, C01,
        // C11, C20, C02, C30.
        for (std::int32_t i = 1; i <= w.unknowns; ++i) mooney_constant_ref(i, set) = w.constants[at(i - 1)];
    } else if (w.type == 2) {
        const std::int32_t terms = w.unknowns / 2;
        term_head(terms, "     ALPHI         MUI");
        for (std::int32_t i = 1; i <= terms; ++i) report_line(pair_line(i, w.alpha[at(i - 1)], w.mu[at(i - 1)]));
        lag << " Ogden Constants\n\n     ALPHI         MUI\n";
        for (std::int32_t i = 1; i <= terms; ++i) lag << pair_line(i, w.alpha[at(i - 1)], w.mu[at(i - 1)]) << '\n';
        // The number of terms can be larger than the one requested, since FIT_DATA may have raised
        // it. Entries beyond it are not touched.
        for (std::int32_t i = 1; i <= terms; ++i) {
            ogden_mu_ref(i, set) = w.mu[at(i - 1)];
            ogden_alpha_ref(i, set) = w.alpha[at(i - 1)];
        }
    }
    if (w.type <= 2) {
        for (int k = 0; k < 3; ++k) {
            if (!w.present[at(k)]) continue;
            report_line("");
            report_line(" " + std::string("      Strain                   Stress         "));
            report_line(" " + std::string(14, ' ') + kKindLabel[k] + "      Theory");
            report_line(" " + std::string(46, '_'));
            data_table(w.points[at(k)]);
        }
        report_line("");
        report_line(" Stress Error = " + common::fmt_e(w.error, 12, 4));
    } else {
        for (int kind = 0; kind < 2; ++kind) {
            const std::int32_t n = w.terms[at(kind)];
            // The same condition by which VISCO_FIT skips a kind, so no table is written for a
            // kind that was not fitted.
            if (!w.present[at(kind)] || n == 0) continue;
            const char* columns = kind == 0 ? "        GI       TAUGI" : "        KI       TAUKI";
            term_head(n, columns);
            for (std::int32_t i = 1; i <= n; ++i) report_line(pair_line(i, w.g[at(kind)][at(i - 1)], w.tau[at(kind)][at(i - 1)]));
            report_line("");
            report_line(" " + std::string("        Time       ") + (kind == 0 ? "Shear" : " Bulk") + " Relaxation Function  ");
            report_line(" " + std::string("                Data                    Theory"));
            report_line(" " + std::string(46, '_'));
            data_table(w.points[at(kind)]);
            report_line("");
            report_line(" Relaxation Function Error = " + common::fmt_e(w.kind_error[at(kind)], 12, 4));
            lag << '\n' << common::list_directed(n, "-term approximation") << columns << '\n';
            for (std::int32_t i = 1; i <= n; ++i) lag << pair_line(i, w.g[at(kind)][at(i - 1)], w.tau[at(kind)][at(i - 1)]) << '\n';
            for (std::int32_t i = 1; i <= n; ++i) {
                // Shear uses the table columns 0 and 1 and bulk 2 and 3, in each case the modulus
                // first and then the time.
                visco_term_ref(2 * kind, i, set) = w.g[at(kind)][at(i - 1)];
                visco_term_ref(2 * kind + 1, i, set) = w.tau[at(kind)][at(i - 1)];
            }
        }
    }
    lag.close();
    std::ofstream plt = fresh_file(".plt");
    for (int k = 0; k < 3; ++k) {
        // A relaxation kind with points but 0 terms is still plotted, with the model values 0 that
        // FIT_DATA stored.
        if (!w.present[at(k)] || w.points[at(k)].empty()) continue;
        if (w.type == 3)
            plot_block(plt, w.points[at(k)], true, k == 0 ? " C* Shear Relaxation Function" : " C* Bulk Relaxation Function");
        else
            plot_block(plt, w.points[at(k)], false, kPlotComment[k]);
    }
    fitted = 1;
}

} // namespace solver::materials
