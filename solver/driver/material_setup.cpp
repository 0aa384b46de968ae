// The per-material property tables (MATERIAL_SETUP).
//
// A ".MAT" item holds the properties of one material set. Field f (from 1)
// is word f - 1 of the item; property slot k has its value in field 3k + 2
// (the field after it names the property's temperature curve). The other
// rules name fields directly.
#include <algorithm>
#include <bit>

#include "common/path_text.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/main_program.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/beam/beam_services.h"
#include "solver/materials/material_checks.h"
#include "solver/materials/material_services.h"

namespace solver::driver {

MaterialTables MATERIAL_TABLES;
static const common::RecordReset reset_material_tables{[] { MATERIAL_TABLES.reset(); }};

// Out-of-range columns and sets read as 0 instead of failing. The stride is n + 1, so with n = 20,
// column 6 of set 3 lies at 6 * 21 + 2 = 128.
double MaterialTables::value(int column, std::int32_t set) const {
    if (column < 0 || column >= MAT_COLUMNS || set < 1 || set > n) return 0;
    return columns[static_cast<std::size_t>(column) * static_cast<std::size_t>(n + 1) + static_cast<std::size_t>(set - 1)];
}

namespace {

// The fields of one ".MAT" item as 4-byte words; fields past the file's
// fields per item read as 0.
struct MatRecord {
    std::vector<std::int32_t> words;
    // A field number below 1 or past the words read gives 0, so an item with fewer fields behaves
    // as if its missing values were zero.
    std::int32_t field(std::int32_t f) const {
        return f >= 1 && f <= static_cast<std::int32_t>(words.size()) ? words[static_cast<std::size_t>(f) - 1] : 0;
    }
    // Reinterprets the stored word as a 4-byte float; it does not convert an integer value.
    double real(std::int32_t f) const { return static_cast<double>(std::bit_cast<float>(field(f))); }
    double slot(std::int32_t k) const { return real(3 * k + 2); }
};

bool wmt_exists() { return common::find_any_case(modeldb::store_file_name(".WMT")).has_value(); }

} // namespace

void MATERIAL_SETUP() {
    const std::int32_t mat = modeldb::FILE_TABLE.mat;
    // At least 20 sets are tabulated, and item numbers double as set numbers, so gaps between
    // items keep their rows.
    const std::int32_t n = std::max<std::int32_t>(20, modeldb::DB_MAX_ITEM(mat));
    auto& t = MATERIAL_TABLES;
    t.reset();
    t.n = n;
    const auto N = static_cast<std::size_t>(n);
    // Some arrays step by N + 1 per column or point and others, such as curves8, by N. An index
    // must use the stride of its own array.
    t.columns.assign(MAT_COLUMNS * (N + 1), 0.0);
    t.curves8.assign(35 * N, 0.0);
    t.words2n.assign(2 * N, 0);
    t.doubles2n.assign(2 * N, 0.0);
    t.curve10.assign(10 * (N + 1), 0.0);
    t.set_flags.assign(N, 0);
    t.second_column.assign(N, 0);
    t.doublesn.assign(N, 0.0);
    t.curve13.assign(13 * (N + 1), 0.0);
    const std::int64_t doubles = MAT_COLUMNS * (n + 1) + 35 * n + 2 * n + 10 * (n + 1) + n + 13 * (n + 1);
    // Counts in 4-byte words: each double is two, then 2n for words2n and n each for set_flags and
    // second_column. With n = 20 there are 2083 doubles, so 4166 + 40 + 40 = 4246 words are added.
    STORAGE_SIZES.allocated_words += 2 * doubles + 2 * n + 2 * n;

    std::int32_t curve_flag = 0;
    INIT_ELEM_TABLES(curve_flag);
    materials::install_material_checks();
    MAIN_STATE.curve_flag = curve_flag;
    const bool wmt = wmt_exists();
    // The optional file stays hooked for the whole loop because the sea state is read set by set;
    // it is released after the last set.
    if (wmt) modeldb::DB_HOOK(modeldb::FILE_TABLE.wmt, 0);
    elements::IMPIPE_CLEAR();

    const std::int32_t fields = modeldb::DB_FIELD_COUNT(mat);
    MatRecord rec;
    const auto col = [&](int c, std::int32_t m) -> double& {
        return t.columns[static_cast<std::size_t>(c) * (N + 1) + static_cast<std::size_t>(m - 1)];
    };
    for (std::int32_t m = 1; m <= n; ++m) {
        t.set_flags[static_cast<std::size_t>(m - 1)] = 0;
        // A first field of 0 or less marks an item without a set. Its columns keep the zeros
        // assigned above and it does not raise highest_set.
        if (modeldb::DB_GET_INT(mat, m, 1) <= 0) continue;
        rec.words.assign(static_cast<std::size_t>(std::max(fields, 0)), 0);
        if (fields > 0) modeldb::DB_GET_INTS(mat, m, 1, fields, rec.words.data());
        t.highest_set = m;
        // The sea state of the set for the immersed pipes, cables and buoys.
        if (wmt) elements::SEA_STATE_READ(m);

        const double e1 = rec.slot(0);
        // Moduli left out, or negative, cascade: E2 falls back to E1, and E3 to the E2 already
        // settled. A set with only E1 is thus isotropic.
        const double e2 = rec.slot(1) <= 1e-8 ? e1 : rec.slot(1);
        const double e3 = rec.slot(2) <= 1e-8 ? e2 : rec.slot(2);
        // Exactly one half would make 1 - 2 nu zero; the replacement keeps it at about 1.8e-7.
        const double nu = static_cast<float>(rec.slot(3)) == 0.5f ? 0.49999991 : rec.slot(3);
        double g = rec.slot(6);
        // A missing shear modulus is derived from the settled moduli. E1 = 200, E2 = 100, nu =
        // 0.25 gives 20000 / 350 = 57.1; equal moduli of 200 give 100 / 1.25 = 80. The second
        // formula is the first with E1 = E2, but its threshold is 0.01.
        if (e1 != e2 && g <= 1e-8) g = e1 * e2 / (e1 + e2 + 2 * nu * e2);
        else if (e1 == e2 && g <= 0.01) g = e1 * 0.5 / (nu + 1);
        col(MAT_E1, m) = e1;
        col(MAT_E2, m) = e2;
        col(MAT_E3, m) = e3;
        col(MAT_NU, m) = nu;
        col(MAT_SLOT4, m) = rec.slot(4);
        col(MAT_SLOT5, m) = rec.slot(5);
        col(MAT_G, m) = g;
        // Slot 8 feeds G2 and slot 7 feeds G3, in crossed order. Both fall back to g, so g must be
        // settled first.
        col(MAT_G2, m) = rec.slot(8) <= 1e-8 ? g : rec.slot(8);
        col(MAT_G3, m) = rec.slot(7) <= 1e-8 ? g : rec.slot(7);
        const double s9 = rec.slot(9);
        col(MAT_SLOT9, m) = s9;
        // Slots 10 and 11 take the value of slot 9 only when they are exactly 0; a negative value
        // is kept.
        col(MAT_SLOT10, m) = rec.slot(10) == 0 ? s9 : rec.slot(10);
        col(MAT_SLOT11, m) = rec.slot(11) == 0 ? s9 : rec.slot(11);
        col(MAT_SLOT12, m) = rec.slot(12);
        col(MAT_SLOT26, m) = rec.slot(26);
        col(MAT_SLOT27, m) = rec.slot(27);
        constexpr std::int32_t eight[6] = {127, 128, 435, 438, 441, 444};
        // Six of the block's eight columns are filled; the last two keep their zeros.
        for (int k = 0; k < 6; ++k) col(MAT_EIGHT_BLOCK + k, m) = rec.real(eight[k]);
        for (int p = 0; p < 10; ++p)
            t.curve10[static_cast<std::size_t>(p) * (N + 1) + static_cast<std::size_t>(m - 1)] = rec.real(159 + 3 * p);
        col(MAT_ANGLE, m) = rec.real(59) / 57.29578;
        constexpr std::int32_t scalars[6] = {62, 405, 408, 138, 462, 465};
        for (int k = 0; k < 6; ++k) col(MAT_SCALARS + k, m) = rec.real(scalars[k]);
        // Curve j starts at field 309 + 24j, so the four curves cover fields 309 to 402.
        for (int j = 0; j < 4; ++j)
            for (int p = 0; p < 8; ++p)
                t.curves8[static_cast<std::size_t>(8 * j + p) * N + static_cast<std::size_t>(m - 1)] =
                    rec.real(309 + 24 * j + 3 * p);
        for (int p = 0; p < 4; ++p) {
            col(MAT_FOUR_POINT + p, m) = rec.real(411 + 3 * p);
            col(MAT_FOUR_POINT + 4 + p, m) = rec.real(423 + 3 * p);
        }
        double last = rec.real(474);
        // A negative value always becomes 1, but a zero does so only for model origin 5; otherwise
        // the zero stands.
        if (last < 0 || (last == 0 && modeldb::ANALYSIS_CONTROL.model_origin == 5)) last = 1;
        col(MAT_LAST_SCALAR, m) = last;
        for (int p = 0; p < 13; ++p)
            t.curve13[static_cast<std::size_t>(p) * (N + 1) + static_cast<std::size_t>(m - 1)] = rec.real(477 + 3 * p);

        std::int32_t set = m, group = 0, type_code = 0, option = 0, word8 = 0;
        materials::MAT_CHECK(set, group, type_code, option, word8);
    }
    if (wmt) modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.wmt, 0);
}

} // namespace solver::driver
