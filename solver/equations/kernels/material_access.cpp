// Material property access and the shared element kernels.
#include "solver/equations/kernels/material_access.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/main_program.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/time_curves.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/temperature_data.h"
#include "solver/shell/message_boxes.h"

namespace solver::equations {

// Looks up material properties for the current element group and supplies small matrix, strain and
// temperature routines to element code. PROPRT picks the table by the range of the id and scales
// the value by a temperature factor where the property asks for one. The matrix routines work on
// plain column-major spans and keep no state. STRAIN_ROT, TEMP_LOAD_FIELD and BOND_FLAG leave
// results or choices in the shared KERNEL_WORDS, so what they find or leave there depends on
// earlier calls.
KernelWords KERNEL_WORDS;
static const common::RecordReset reset_kernel_words{[] { KERNEL_WORDS.reset(); }};

namespace {

// Start of each row of the anisotropic matrix's upper triangle (rows 1..6).
constexpr std::array<int, 6> ROW_START{0, 6, 11, 15, 18, 20};

// Does not return, which PROPRT relies on: past this call it would go on with a value that was
// never looked up.
[[noreturn]] void property_out_of_range(std::int32_t id) {
    const float arg = static_cast<float>(id);
    shell::MSG_BOX(10584, std::span<const float>(&arg, 1), 2);
    driver::report(common::FortranFormat("(///10X,A//10X,A)"),
                   "Error: Property id number is out of range for PROPRT(id,..)",
                   "Acceptable ranges:  id=[1,25]  or id=[-ij], (i=1,6&j=i,6)");
    driver::RUN_END();
}

// An index past the end reads as 0, so a material set without an entry has the value 0.
double at(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

} // namespace

// Maps a pair of matrix indices to a property number from 101 to 121, or 0 for no valid pair. Id
// -23 gives i = 3, j = 2, so row 2 and one step right of the diagonal: 101 + 6 + 1 = 108. Id -32
// gives 108 as well, because the pair is ordered first.
std::int32_t anisotropic_property(std::int32_t id) {
    if (id < -66 || id > -1) return 0;
    const std::int32_t i = (-id) % 10, j = (-id) / 10;
    if (i < 1 || i > 6 || j < 1 || j > 6) return 0;
    const int lo = std::min(i, j), hi = std::max(i, j);
    return 101 + ROW_START[static_cast<std::size_t>(lo - 1)] + (hi - lo);
}

// The material set is not an argument but comes from CUR_GROUP, so the group must be current
// before the call. The temperature matters only for properties flagged as dependent on it.
double PROPRT(std::int32_t id, double temperature) {
    const std::int32_t m = elements::CUR_GROUP.material_set;
    const auto& tables = driver::ELEM_PROP_TABLES;
    double value = 0.0;
    bool depends = false;
    std::int32_t property = id;
    if (id >= 1 && id <= 25) {
        if (id == 15) {
            value = m >= 1 ? at(KERNEL_WORDS.MAT_VALUE15, static_cast<std::size_t>(m - 1)) : 0.0;
        } else {
            // Ids 1 to 16 name the element property slots (1 EX, 2 ALPX, 3
            // NUXY, 4 yield stress, 5 tangent modulus, 6 EY, 7 EZ, 8 NUXZ,
            // 9 NUYZ, 10 ALPY, 11 ALPZ, 12 GXY, 13 GXZ, 14 GYZ, 16 density),
            // whose columns the property tables know; further ids are
            // columns of the set's property words in order.
            const std::int32_t slot = tables.slots[static_cast<std::size_t>(id - 1)];
            value = id <= 16 ? materials::prop_entry(slot, m) : driver::MATERIAL_TABLES.value(slot - 1, m);
        }
        depends = tables.temp_flags[static_cast<std::size_t>(id - 1)] != 0;
    } else if (anisotropic_property(id) != 0) {
        // From here the property number replaces the id, since the temperature lookup below knows
        // the matrix terms by 101 to 121; less 101 it indexes the point tables from 0.
        property = anisotropic_property(id);
        const int k = property - 101;
        value = modeldb::DB_GET_REAL(modeldb::FILE_TABLE.mat, m, tables.point_codes[static_cast<std::size_t>(k)]);
        depends = tables.point_flags[static_cast<std::size_t>(k)] != 0;
    } else {
        property_out_of_range(id);
    }
    if (depends) {
        double factor = 1.0;
        materials::MAT_PROP_AT_TEMP(factor, temperature, m, property);
        value *= factor;
    }
    return value;
}

// Forms K = B^T D B for a symmetric D, with B stored column by column, s rows each. For s = 1, B =
// (1, -1) and D = 5, db is (5, -5) and K is 5, -5, -5, 5. Spans too short for s and n leave k
// untouched.
void BTDB(std::int32_t s, std::int32_t n, std::span<const double> b, std::span<const double> d, std::span<double> k,
          std::int32_t add) {
    if (s < 1 || n < 1) return;
    const auto S = static_cast<std::size_t>(s), N = static_cast<std::size_t>(n);
    if (b.size() < S * N || d.size() < S * S || k.size() < N * N) return;
    std::vector<double> db(S * N, 0.0);  // DB(k, i) = sum_l D(l, k) B(l, i)
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t kk = 0; kk < S; ++kk) {
            double sum = 0.0;
            for (std::size_t l = 0; l < S; ++l) sum += d[kk * S + l] * b[i * S + l];
            db[i * S + kk] = sum;
        }
    // Only the upper triangle is computed. When adding, the lower triangle of the incoming k is
    // not read, because the mirror step below overwrites it.
    for (std::size_t j = 0; j < N; ++j)
        for (std::size_t i = 0; i <= j; ++i) {
            double sum = 0.0;
            for (std::size_t l = 0; l < S; ++l) sum += b[i * S + l] * db[j * S + l];
            double& kij = k[j * N + i];
            kij = add != 0 ? kij + sum : sum;
        }
    for (std::size_t j = 0; j < N; ++j)
        for (std::size_t i = j + 1; i < N; ++i) k[j * N + i] = k[i * N + j];
}

void BTDB3(std::span<double> k, std::span<const double> b, std::span<const double> d, std::int32_t n) {
    BTDB(3, n, b, d, k, 0);
}

// Builds the matrix that turns strains with engineering shear between axes, in the row order xx,
// yy, zz, xy, yz, xz for three dimensions and xx, yy, xy, zz otherwise. The factor 2 stands in the
// shear rows of the normal columns only, so identity axes give a unit matrix. Here a is read row
// by row while t is written column by column with stride ld.
void STRAIN_TRANSFORM(std::span<double> t, std::span<const double> a, std::int32_t dimension, std::int32_t ld) {
    if (a.size() < 9) return;
    const auto A = [&](int i, int j) { return a[static_cast<std::size_t>(3 * (i - 1) + j - 1)]; };
    const auto put = [&](int row, int col, double v) {
        const auto p = static_cast<std::size_t>((col - 1) * ld + row - 1);
        if (p < t.size()) t[p] = v;
    };
    if (dimension == 3) {
        for (int k = 1; k <= 3; ++k) {
            const double col[6] = {A(1, k) * A(1, k), A(2, k) * A(2, k), A(3, k) * A(3, k),
                                   2 * A(1, k) * A(2, k), 2 * A(2, k) * A(3, k), 2 * A(1, k) * A(3, k)};
            for (int r = 0; r < 6; ++r) put(r + 1, k, col[r]);
        }
        const std::pair<int, int> shear[3] = {{1, 2}, {2, 3}, {1, 3}};
        for (int c = 0; c < 3; ++c) {
            const int k = shear[c].first, l = shear[c].second;
            const double col[6] = {A(1, k) * A(1, l), A(2, k) * A(2, l), A(3, k) * A(3, l),
                                   A(1, k) * A(2, l) + A(2, k) * A(1, l), A(2, k) * A(3, l) + A(3, k) * A(2, l),
                                   A(1, k) * A(3, l) + A(3, k) * A(1, l)};
            for (int r = 0; r < 6; ++r) put(r + 1, 4 + c, col[r]);
        }
        return;
    }
    // The third normal strain sits in column 4, since the in-plane shear takes column 3. A quarter
    // turn about the third axis swaps columns 1 and 2 and gives the shear term -1.
    const int normal_column[3] = {1, 2, 4};
    for (int k = 1; k <= 3; ++k) {
        const double col[4] = {A(1, k) * A(1, k), A(2, k) * A(2, k), 2 * A(1, k) * A(2, k), A(3, k) * A(3, k)};
        for (int r = 0; r < 4; ++r) put(r + 1, normal_column[k - 1], col[r]);
    }
    const double shear[4] = {A(1, 1) * A(1, 2), A(2, 1) * A(2, 2), A(1, 1) * A(2, 2) + A(2, 1) * A(1, 2), A(3, 1) * A(3, 2)};
    for (int r = 0; r < 4; ++r) put(r + 1, 3, shear[r]);
}

// C = A B with A m by k and B k by n, all column-major. Nothing checks the sizes, and c must not
// overlap a or b, because its entries are written while the inputs are still being read.
void MAT_GEN1(std::span<const double> a, std::int32_t lda, std::span<const double> b, std::int32_t ldb,
              std::span<double> c, std::int32_t ldc, std::int32_t m, std::int32_t k, std::int32_t n) {
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < m; ++i) {
            double sum = 0.0;
            for (std::int32_t l = 0; l < k; ++l)
                sum += a[static_cast<std::size_t>(l * lda + i)] * b[static_cast<std::size_t>(j * ldb + l)];
            c[static_cast<std::size_t>(j * ldc + i)] = sum;
        }
}

// C = A^T B: the inner loop runs down column i of a, so lda must cover k rows here, not m as in
// MAT_GEN1.
void MAT_GEN2(std::span<const double> a, std::int32_t lda, std::span<const double> b, std::int32_t ldb,
              std::span<double> c, std::int32_t ldc, std::int32_t m, std::int32_t k, std::int32_t n) {
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < m; ++i) {
            double sum = 0.0;
            for (std::int32_t l = 0; l < k; ++l)
                sum += a[static_cast<std::size_t>(i * lda + l)] * b[static_cast<std::size_t>(j * ldb + l)];
            c[static_cast<std::size_t>(j * ldc + i)] = sum;
        }
}

// Stores the unit matrix plus g, or minus g when inverse is 1, in DEF_GRAD. Kind 4 keeps only the
// first term and kinds other than 3 and 4 drop the out-of-plane shears. With kind 4 and g[0] =
// 0.01 the first diagonal term is 1.01, or 0.99 for the inverse.
void STRAIN_ROT(std::span<const double> g, std::int32_t inverse, std::int32_t kind) {
    auto& w = KERNEL_WORDS;
    if (w.user_kind_word == 0 || g.size() < 9) return;
    std::array<double, 9> G{};
    if (kind == 3) {
        std::copy_n(g.begin(), 9, G.begin());
    } else if (kind == 4) {
        G[0] = g[0];
    } else {
        G[0] = g[0];
        G[1] = g[1];
        G[3] = g[3];
        G[4] = g[4];
        G[8] = g[8];
    }
    const double sign = inverse == 1 ? -1.0 : 1.0;
    // In a 3 by 3 array the diagonal sits at indices 0, 4 and 8, hence the test on p % 4.
    for (std::size_t p = 0; p < 9; ++p) w.DEF_GRAD[p] = (p % 4 == 0 ? 1.0 : 0.0) + sign * G[p];
}

double ANY_NONZERO(std::span<const float> values, std::int32_t n) {
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), values.size());
    for (std::size_t i = 0; i < count; ++i)
        if (values[i] != 0.0f) return 1.0;  // a NaN compares unequal to 0
    return 0.0;
}

// Mode 1: every non-zero temperature t becomes t - T_ref (when T_ref is not
// 0). Otherwise the field is added to the target in one of two forms: A
// target += (t - T_ref) factor; B target := target - T_ref + t factor. A
// first call (first_call 1) chooses A when T_ref is not 0 and the curve
// value is 0, else B; later calls take A while A was chosen and either B
// never was or the curve value is 0 again.
void TEMP_LOAD_FIELD(std::span<float> target, std::span<float> temperatures, float factor, std::int32_t n,
                     std::int32_t first_call, std::int32_t curve, std::int32_t mode) {
    const float t_ref = modeldb::ANALYSIS_CONTROL.reference_value;
    // Mode 1 works on the temperatures alone, so a short or empty target does not limit it.
    const auto count = std::min({static_cast<std::size_t>(std::max(n, 0)), temperatures.size(),
                                 mode == 1 ? temperatures.size() : target.size()});
    if (mode == 1) {
        if (t_ref == 0.0f) return;
        for (std::size_t i = 0; i < count; ++i)
            if (temperatures[i] != 0.0f) temperatures[i] -= t_ref;
        return;
    }
    auto& w = KERNEL_WORDS;
    const auto curve_is_zero = [&] {
        float v = 0.0f;
        driver::CURVE_VALUE(-1, curve, v);
        return v == 0.0f;
    };
    bool form_a = false;
    if (first_call == 1) {
        // The choice stays in KERNEL_WORDS for later calls, so the first call must come before
        // them. Both marks can end up set when several fields start with different curves.
        form_a = t_ref != 0.0f && curve_is_zero();
        (form_a ? w.form_a_chosen : w.form_b_chosen) = true;
    } else {
        form_a = w.form_a_chosen && (!w.form_b_chosen || curve_is_zero());
    }
    for (std::size_t i = 0; i < count; ++i) {
        const float t = temperatures[i];
        // A zero temperature counts as not given and leaves its target as it was. For t = 120,
        // T_ref = 20 and factor 0.5, form A adds 50 and form B adds 40.
        if (t == 0.0f) continue;
        if (form_a)
            target[i] += (t - t_ref) * factor;
        else
            target[i] = target[i] - t_ref + t * factor;
    }
}

// Sorts into descending order: 1, 2, 3 passes through 2, 1, 3 and 3, 1, 2 to 3, 2, 1. The first
// two exchanges bring the largest value to a, so the last has only b and c to settle.
void SORT3F(float& a, float& b, float& c) {
    if (a < b) std::swap(a, b);
    if (a < c) std::swap(a, c);
    if (b < c) std::swap(b, c);
}

void SORT3D(double& a, double& b, double& c) {
    if (a < b) std::swap(a, b);
    if (a < c) std::swap(a, c);
    if (b < c) std::swap(b, c);
}

void ZERO_ARG(std::int32_t& result) { result = 0; }

// Sets the mark to 1 whatever it held, so repeated calls change nothing more.
void BOND_FLAG() { KERNEL_WORDS.START_STEP_MARK = 1; }

} // namespace solver::equations
