/*
 * Supplies elements with material data that depends on temperature, strain or strain rate. For the
 * current group, the set-up reads curves from the model files into a small cache, interpolates
 * them at the point's temperature and leaves the results as factors in the material tables. The
 * same fetch routine loads the creep or bulk viscosity constants and the stress-strain curve, so
 * it must run before the slope lookup and the bulk viscosity term use them. Unusable curve data or
 * elastic constants end the run with a report.
 */
#include "solver/materials/temperature_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/main_program.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/materials/material_records.h"
#include "solver/materials/property_tables.h"
#include "solver/shell/message_boxes.h"

namespace solver::materials {

// Shared between calls: the curve cache, the set and temperature last served, the range of active
// property ids, and the highest set listed for bulk viscosity.
TempDataState TEMP_DATA_STATE;
static const common::RecordReset reset_temp_data{[] { TEMP_DATA_STATE.reset(); }};

namespace {

using driver::report_line;

// Strips the sign and the scaling offset from a set number: -3, -10003 and -20003 all give 3.
std::int32_t reduced_set(std::int32_t set) { return std::abs(set) % 10000; }

// Curves are tabulated in absolute temperature. The sum is rounded to single precision, the
// precision in which the curve points are held.
float absolute_temperature(double T) {
    return static_cast<float>(static_cast<double>(modeldb::ANALYSIS_CONTROL.reference_value) + T);
}

// Factor of a cached curve at the (relative) temperature T; ends the run when
// T lies more than 1e-4 outside the curve.
double interpolate(const PropertyCurve& c, double T) {
    if (c.n < 2) return 1.0;
    const float t = absolute_temperature(T);
    const auto n = static_cast<std::size_t>(c.n);
    if (t < c.T[0] - 1e-4f || t > c.T[n - 1] + 1e-4f) {
        report_line(t < c.T[0] ? "  ERROR: Temperature is smaller than defined in the  curve"
                               : "  ERROR: Temperature is greater than defined in the  curve");
        report_line("     " + std::string(" The interpolated temperature is ") + common::fmt_f(t, 10, 4));
        driver::RUN_END();
    }
    // The bound k + 2 < n keeps k + 1 on the curve, so a temperature just past an end, within the
    // tolerance, is extrapolated along the end segment. With points (0, 1), (100, 0.9), (200, 0.7)
    // and t = 150, k stops at 1 and the factor is 0.9 - 0.002 * 50 = 0.8.
    std::size_t k = 0;
    while (k + 2 < n && c.T[k + 1] < t) ++k;
    const double x0 = c.T[k], x1 = c.T[k + 1], y0 = c.f[k], y1 = c.f[k + 1];
    return y0 + (y1 - y0) / (x1 - x0) * (static_cast<double>(t) - x0);
}

// Ends the run with an error text on the report (indented, after a blank
// line) and the status line.
[[noreturn]] void end_run_with(const std::string& text) {
    report_line("");
    report_line("     " + text);
    shell::STATUS_TEXT(text, 2);
    driver::RUN_END();
}

// Ends the run for a curve the model's files describe beyond what the
// solver can hold, naming the file, the item and the value.
[[noreturn]] void curve_too_long(std::int32_t set, std::int32_t id, std::int32_t n) {
    const std::string text = "Error: A curve of material set " + std::to_string(set) +
                             (id > 0 ? " (property id " + std::to_string(id) + ")" : std::string(" (stress-strain curve)")) +
                             " in .ITC has " + std::to_string(n) + " points; at most " +
                             std::to_string(kMaxCurvePoints) + " are allowed";
    end_run_with(text);
}

// Ends the run for a stress-strain curve whose strains do not rise from
// point to point (its segments would have negative or no length), naming
// the set, the point and the two strains.
[[noreturn]] void falling_strain(std::int32_t set, std::int32_t point, float before, float strain) {
    std::ostringstream text;
    text << "Error: The strains of the stress-strain curve of material set " << set
         << " must rise from point to point; point " << point << " has the strain " << strain << " after " << before;
    end_run_with(text.str());
}

// The readers below return zero for a word past the end of the record, so a curve beyond it has a
// zero presence flag and is treated as absent.
bool itc_has_word(std::int32_t word) { return word >= 1 && word <= modeldb::DB_FIELD_COUNT(modeldb::FILE_TABLE.itc); }

} // namespace

double itc_real(std::int32_t record, std::int32_t word) {
    return itc_has_word(word) ? modeldb::DB_GET_REAL(modeldb::FILE_TABLE.itc, record, word) : 0.0;
}
std::int32_t itc_int(std::int32_t record, std::int32_t word) {
    return itc_has_word(word) ? modeldb::DB_GET_INT(modeldb::FILE_TABLE.itc, record, word) : 0;
}

// Mode 0 loads the creep or bulk viscosity constants, mode -1 the stress-strain curve, and a
// positive mode is a property id whose temperature curve goes into the cache. Only a positive mode
// sets found; the other two leave the caller's value alone.
void PROP_CURVE_FETCH(std::int32_t set, std::int32_t mode, std::int32_t& found) {
    auto& st = TEMP_DATA_STATE;
    const std::int32_t mat = modeldb::FILE_TABLE.mat;
    auto& ff = elements::FORMULATION_FLAGS;
    if (mode == 0) {
        auto& g = elements::MAT_GROUP_PROPS;
        std::int32_t law = modeldb::DB_GET_INT(mat, set, 104);
        const bool bulk = equations::GROUP_START_WORDS.GRP_OPT_B != 0;
        // With neither creep nor bulk viscosity, only the law is stored, and the constants of an
        // earlier set stay in place unused by this branch.
        if (law <= 0 && !bulk) {
            g.creep_law = law;
            return;
        }
        const int count = law == 2 ? 7 : 3;
        g.creep_constants.fill(0.0);
        // Constant i lies in word 102 + 3i: three constants come from words 105, 108 and 111, and
        // the seven of law 2 run on to word 123.
        for (int i = 1; i <= count; ++i)
            g.creep_constants[static_cast<std::size_t>(i - 1)] = modeldb::DB_GET_REAL(mat, set, 102 + 3 * i);
        auto& c = g.creep_constants;
        // Bulk viscosity takes its constants from the same words as creep, so the creep law is set
        // to zero here. A zero C0 or C1 selects the default; a zero wave speed is left for
        // BULK_VISCOSITY to derive from the elastic constants.
        if (bulk) {
            g.creep_law = 0;
            ff.C0 = c[0] != 0 ? c[0] : 1.5;
            ff.C1 = c[1] != 0 ? c[1] : static_cast<double>(0.06f);
            ff.wave_speed = c[2];
            return;
        }
        g.creep_law = law;
        g.creep_extra = modeldb::DB_GET_REAL(mat, set, 468);
        // A negative first constant is a power of ten. With an end time above 3600, -10 becomes
        // 1e-10; otherwise it is also rescaled using the other two constants, so (-10, 2, 0) gives
        // 1e-10 * 1e-6 * 1e-12 = 1e-28. The conversion overwrites c[0], which is reloaded from the
        // record on every fetch.
        if (c[0] < 0) {
            if (modeldb::ANALYSIS_CONTROL.end_time > 3600.0f)
                c[0] = std::pow(10.0, c[0]);
            else
                c[0] = std::pow(10.0, c[0]) * static_cast<double>(1e-6f) * std::pow(10.0, -6.0 * c[1]) /
                       std::pow(3600.0, c[2]);
        } else if (modeldb::ANALYSIS_CONTROL.model_origin == 6) {
            c[0] *= 1e-30;
        }
        return;
    }
    if (mode == -1) {
        auto& w = MATL_CURVE_WORK;
        // The count is cleared first and set only after all points have been accepted, so an early
        // return leaves an empty curve, for which SS_CURVE_LOOKUP reports segment 0.
        w.n = 0;
        w.set = set;
        if (set < 1 || set > 20) return;
        // Each set has 20 words, starting at 402 for set 1 and 782 for set 20; strains are in the
        // first word and stresses in the next. Record 1 holds the presence flag, record 2 the
        // count, and the points start at record 11.
        const std::int32_t e = 20 * set + 382;
        const std::int32_t present = itc_int(1, e);
        const std::int32_t n = itc_int(2, e);
        if (present <= 0 || n <= 0) return;
        if (n > kMaxCurvePoints) curve_too_long(set, 0, n);
        for (std::int32_t i = 1; i <= n; ++i) {
            w.e[static_cast<std::size_t>(i - 1)] = static_cast<float>(itc_real(10 + i, e));
            w.s[static_cast<std::size_t>(i - 1)] = static_cast<float>(itc_real(10 + i, e + 1));
            // Coinciding strains would make the segment slope a division by nearly zero.
            if (i >= 2 && std::abs(static_cast<double>(w.e[static_cast<std::size_t>(i - 1)]) -
                                   static_cast<double>(w.e[static_cast<std::size_t>(i - 2)])) <= 1e-8) {
                const float args[1] = {static_cast<float>(set)};
                shell::MSG_BOX(10581, args, 2);
                driver::RUN_END();
            }
            if (i >= 2 && w.e[static_cast<std::size_t>(i - 1)] < w.e[static_cast<std::size_t>(i - 2)])
                falling_strain(set, i, w.e[static_cast<std::size_t>(i - 2)], w.e[static_cast<std::size_t>(i - 1)]);
        }
        w.n = n;
        return;
    }
    if (mode > 0) {
        const std::int32_t id = mode;
        // Ids 1 to 5 have a slot each, while all higher ids share slot 6. A fetch for id 7
        // therefore displaces the curve of id 12, and the value must be taken before another high
        // id is fetched.
        PropertyCurve& slot = st.cache[static_cast<std::size_t>(std::min(id, 6))];
        if (slot.set == set && slot.id == id && slot.n > 0) {
            found = 1;
            return;
        }
        // From here a plain return means that the property has no usable curve, and callers then
        // use the factor 1.
        found = 0;
        const std::int32_t word = curve_word_of_id(id);
        if (word == 0) return;
        const std::int32_t c = modeldb::DB_GET_INT(mat, set, word);
        if (c == 0) return;
        if (c < 1 || c > 100) {
            // Property curve numbers 1..100 have words of their own in ".ITC";
            // a larger number would read the words of the stress-strain curves.
            const std::string text = "Error: Temperature curve number " + std::to_string(c) + " of material set " +
                                     std::to_string(set) + " (.MAT word " + std::to_string(word) +
                                     ") is outside 1 to 100";
            end_run_with(text);
        }
        // Curve 1 uses words 202 and 203, curve 100 words 400 and 401, just below the first
        // stress-strain curve.
        const std::int32_t w = 2 * c + 200;
        const std::int32_t present = itc_int(1, w);
        if (present <= 0) return;
        const std::int32_t n = itc_int(2, w);
        if (n < 2) return;
        if (n > kMaxCurvePoints) curve_too_long(set, id, n);
        for (std::int32_t i = 1; i <= n; ++i) {
            slot.T[static_cast<std::size_t>(i - 1)] = static_cast<float>(itc_real(10 + i, w));
            slot.f[static_cast<std::size_t>(i - 1)] = static_cast<float>(itc_real(10 + i, w + 1));
        }
        // The slot gets its key only once the points are in. The returns above leave the old key
        // and points together, so they still match each other.
        slot.set = set;
        slot.id = id;
        slot.n = n;
        found = present;
    }
}

void TEMP_CURVE_VALUE(double temperature, double& factor, std::int32_t set, std::int32_t id) {
    // The clamp only keeps the index inside the cache. The set and id test below then rejects a
    // slot that holds another curve, giving 1 instead of a foreign value.
    const auto& slot = TEMP_DATA_STATE.cache[static_cast<std::size_t>(std::clamp(id, 0, 6))];
    if (id < 1 || slot.set != set || slot.id != id || slot.n < 2) {
        factor = 1.0;
        return;
    }
    factor = interpolate(slot, temperature);
}

// Fetches and evaluates in one call, so the shared cache slot cannot change in between. The id
// must be positive, since 0 and -1 would select the other loads of PROP_CURVE_FETCH.
void MAT_PROP_AT_TEMP(double& factor, double temperature, std::int32_t set, std::int32_t id) {
    std::int32_t found = 0;
    PROP_CURVE_FETCH(set, id, found);
    if (found <= 0) {
        factor = 1.0;
        return;
    }
    TEMP_CURVE_VALUE(temperature, factor, set, id);
}

// Works in three stages: on a change of set it loads the set's data and decides which property ids
// follow curves; at a new temperature it evaluates those curves; last it scales the factors for
// negative set numbers. The current group's signed set number is replaced by the plain one, so the
// sign is known only from the value found on entry.
void ELEM_MAT_PROPS(std::int32_t creep_word, std::int32_t dimension_kind, std::int32_t material_code,
                    double temperature) {
    auto& st = TEMP_DATA_STATE;
    auto& cur = elements::CUR_GROUP;
    const std::int32_t signed_set = cur.material_set;
    const std::int32_t set = reduced_set(signed_set);
    // The tables start with every temperature factor at 1 (the material
    // set-up leaves the extra entries zero; a zero factor of EX is never one
    // that was set).
    const void* tables = driver::MATERIAL_TABLES.columns.data();
    // Another table address means other storage, so the remembered set is dropped too and
    // everything is worked out again.
    if (st.factors_ready != tables || prop_factor(SLOT_EX) == 0) {
        for (int slot = 1; slot <= SLOT_COUNT; ++slot) prop_factor(slot) = 1.0;
        st.factors_ready = tables;
        st.has_last = false;
    }
    if (st.has_last && signed_set == st.last_set) {
        cur.material_set = set;
        // The factors in the tables still hold for this set. With curves and a new temperature,
        // control goes on to step 6 with the id range already chosen.
        if (!model_has_temperature_curves() || temperature == st.last_T) return;
    } else {
        st.has_last = true;
        st.last_set = signed_set;
        st.creep_word = creep_word;
        cur.material_set = set;
        st.D = temperature_code(set);
        std::int32_t found = 0;
        if (creep_word > 0 || equations::GROUP_START_WORDS.GRP_OPT_B != 0) PROP_CURVE_FETCH(set, 0, found);
        if (material_code == 3 || material_code == 5) PROP_CURVE_FETCH(set, -1, found);
        if (model_has_temperature_curves() && material_code <= 100) {
            for (int slot = 1; slot <= SLOT_COUNT; ++slot) prop_factor(slot) = 1.0;
            st.id15_factor = 1.0;
            st.first = 0;
            st.last = -1;
            const std::int32_t D = st.D;
            if (D > 0) {
                // The code is read as two digits: 12 gives t = 1 and u = 2. A combination rejected
                // below stores zero, which also skips the curves at later temperatures until the
                // set changes.
                const std::int32_t t = D / 10, u = D % 10;
                if ((material_code == 3 && t == 0 && u != 1 && u != 3) ||
                    (material_code < 4 && material_code != 3 && u == 0)) {
                    st.D = 0;
                } else {
                    const std::int32_t L = dimension_kind == 1 ? 2 : 3;
                    bool code2_rule = false;
                    if (material_code == 1 && !(dimension_kind != 1 && u > 1)) {
                        st.first = 1;
                        st.last = L;
                    } else if (material_code == 1 || material_code == 2) {
                        code2_rule = true;
                        st.first = 1;
                        // The last id grows with the dimension kind: 12, 14 and 15 for kinds 2, 3
                        // and 4, otherwise 2 or 3.
                        st.last = dimension_kind == 2 ? 12 : dimension_kind == 3 ? 14 : dimension_kind == 4 ? 15 : L;
                    } else if (material_code == 3) {
                        // For material code 3 the tens digit extends the range to id 5 and the
                        // units digit decides whether it starts at 1 or 4: code 1 gives 1 to L, 11
                        // gives 1 to 5, and 10 or 12 gives 4 to 5.
                        st.last = t != 0 ? 5 : L;
                        st.first = (u == 0 || u == 2) ? 4 : 1;
                    } else if (material_code >= 4 && material_code <= 100) {
                        st.first = 1;
                        st.last = 15;
                    }
                    for (std::int32_t id = std::max(st.first, 1); id <= std::min(st.last, 25); ++id)
                        st.active[static_cast<std::size_t>(id)] = 1;
                    if (material_code < 4) {
                        // A value of -1 takes an id out of the middle of the range, as the
                        // evaluation loop skips entries that are not positive.
                        if (dimension_kind == 1) st.active[3] = -1;
                        if (code2_rule) st.active[4] = st.active[5] = -1;
                    }
                }
            }
        }
    }
    // Step 6: the factors at the temperature.
    prop_factor(SLOT_ALPX) = 1.0;
    // These factors must restart from 1 because step 7 multiplies them in place; otherwise a set
    // without curves for them would be scaled again at each new temperature.
    prop_factor(SLOT_EX) = 1.0;
    prop_factor(SLOT_GXY) = 1.0;
    st.last_T = temperature;
    if (st.D > 0 && material_code <= 100 && st.first >= 1 && st.last >= st.first) {
        for (std::int32_t id = st.first; id <= std::min(st.last, 25); ++id) {
            if (st.active[static_cast<std::size_t>(id)] <= 0) continue;
            std::int32_t found = 0;
            PROP_CURVE_FETCH(set, id, found);
            double factor = 1.0;
            // Evaluated right after its own fetch, before the next id can take over the shared
            // slot.
            if (found > 0) TEMP_CURVE_VALUE(temperature, factor, set, id);
            // Id 15 is kept in the state instead of the tables; an id without a slot is dropped.
            if (id == 15)
                st.id15_factor = factor;
            else if (const std::int32_t slot = slot_of_id(id); slot >= 1)
                prop_factor(slot) = factor;
        }
    }
    // Step 7: scaled variants of negative material sets.
    if (signed_set < 0) {
        if (prop_entry(SLOT_EX, set) == 0) prop_entry(SLOT_EX, set) = 1.0;
        // The most negative range is tested first, since it also satisfies the second test. Set
        // -20003 gives set 3 with EX times 100 and no thermal expansion, -10003 gives EX and GXY
        // times 10 and no expansion, and -3 gives EX divided by 1250.
        if (signed_set < -20000) {
            prop_factor(SLOT_ALPX) = 0;
            prop_factor(SLOT_EX) *= 100.0;
        } else if (signed_set < -10000) {
            prop_factor(SLOT_ALPX) = 0;
            prop_factor(SLOT_EX) *= 10.0;
            prop_factor(SLOT_GXY) *= 10.0;
        } else {
            prop_factor(SLOT_EX) /= 1250.0;
        }
    }
}

// Fills in missing constants from those given, then, for material code 2 only, ends the run if the
// elastic matrix would not be positive definite. The moduli come first because the shear formula
// needs EY, and GXY comes before the two shears copied from it.
void CHK_ORTHO(double& EX, double& EY, double& EZ, double& NUXY, double& NUXZ, double& NUYZ, double& GXY,
               double& GXZ, double& GYZ, double& ALPX, double& ALPY, double& ALPZ, std::int32_t material_code) {
    if (EY <= 1e-8) EY = EX;
    if (EZ <= 1e-8) EZ = EX;
    if (material_code != 2) {
        if (NUXZ <= 0) NUXZ = NUXY;
        if (NUYZ <= 0) NUYZ = NUXY;
    }
    // The formula for unequal moduli passes into EX / (2 (1 + NUXY)) as EY approaches EX. With EX
    // = 200, EY = 100 and NUXY = 0.25 it gives 20000 / 350 = 57.1; with both at 200 the second
    // branch gives 80.
    if (EX != EY && GXY <= 1e-8)
        GXY = EX * EY / (EX + EY + 2 * NUXY * EY);
    else if (EX == EY && GXY <= 0.01)
        GXY = 0.5 * EX / (1 + NUXY);
    if (GXZ <= 1e-8) GXZ = GXY;
    if (GYZ <= 1e-8) GYZ = GXY;
    if (ALPY <= 0) ALPY = ALPX;
    if (ALPZ <= 0) ALPZ = ALPX;
    if (material_code != 2) return;
    // The reversed ratios follow from the symmetry of the compliance matrix: NUyx / EY = NUxy /
    // EX, and likewise for the other pairs.
    const double nu_yx = NUXY * EY / EX, nu_zx = NUXZ * EZ / EX, nu_zy = NUYZ * EZ / EY;
    int box = 0;
    std::string text;
    // This is the determinant of the compliance matrix scaled by the moduli, which must be
    // positive. With equal moduli and all ratios 0.3 it is 1 - 0.27 - 0.054 = 0.676; at 0.5 it is
    // 1 - 0.75 - 0.25 = 0, which is refused.
    if ((-NUXZ - 2 * NUXY * NUYZ) * nu_zx + (1 - NUXY * nu_yx - NUYZ * nu_zy) <= 0) {
        box = 10484;
        text = "Error: The Orthotropic stress-strain matrix is Non-positive";
    } else if (NUXY * nu_yx >= 1 || NUXZ * nu_zx >= 1 || NUYZ * nu_zy >= 1) {
        box = 10485;
        text = "Error: Improper Orthotropic Properties: NUij*NUji >(or=) 1 ";
    }
    if (box == 0) return;
    const std::int32_t set = elements::CUR_GROUP.material_set;
    const float args[1] = {static_cast<float>(set)};
    shell::MSG_BOX(box, args, 2);
    report_line("");
    report_line("");
    report_line("     " + text);
    report_line("");
    report_line("");
    report_line("     " + std::string("  NUxy =") + common::fmt_f(NUXY, 10, 5) + "   NUxz =" + common::fmt_f(NUXZ, 10, 5) +
                "   NUyz =" + common::fmt_f(NUYZ, 10, 5));
    report_line("");
    report_line("     " + std::string("        ( Material Set number =") + common::fmt_i(set, 3) + " )");
    driver::RUN_END();
}

// Finds the curve segment and its slope in the table last loaded by mode -1 of PROP_CURVE_FETCH.
// Mode 1 searches by plastic strain and stress together, other modes by stress alone. With fewer
// than two points the segment is 0 and the slope keeps the caller's value.
void SS_CURVE_LOOKUP(double effective_stress, double plastic_strain, double& slope, std::int32_t& segment,
                     std::int32_t mode) {
    const auto& w = MATL_CURVE_WORK;
    const std::int32_t n = w.n;
    segment = 0;
    if (n <= 1) return;
    const auto x = [&](std::int32_t i) { return static_cast<double>(w.e[static_cast<std::size_t>(i - 1)]); };
    const auto y = [&](std::int32_t i) { return static_cast<double>(w.s[static_cast<std::size_t>(i - 1)]); };
    if (mode == 1) {
        // The first point sets the elastic modulus, so its strain must not be zero.
        const double E0 = y(1) / x(1);
        double sum = 0;
        for (std::int32_t i = 2; i <= n; ++i) {
            // The sum is the plastic strain at point i: total strain growth less its elastic part.
            // For (0.001, 200), (0.011, 300), (0.031, 400) the modulus is 200000 and the sums are
            // 0.0095 and 0.029. Plastic strain 0.02 at stress 350 thus falls in segment 2, with
            // slope 100 / 0.02 = 5000. Beyond the last point the last segment is used.
            sum += (x(i) - x(i - 1)) - (y(i) - y(i - 1)) / E0;
            if ((plastic_strain < sum && effective_stress < y(i)) || i == n) {
                segment = i - 1;
                slope = (y(i) - y(i - 1)) / (x(i) - x(i - 1));
                return;
            }
        }
        return;
    }
    for (std::int32_t k = 1; k <= n - 1; ++k) {
        // Only the upper end is tested, so a stress below the first point also gets segment 1.
        if (effective_stress < y(k + 1)) {
            segment = k;
            slope = (y(k + 1) - y(k)) / (x(k + 1) - x(k));
            return;
        }
    }
    // At or above the last stress, a curve that ends flat continues with slope zero and segment n;
    // any other curve ends the run.
    segment = n;
    if (y(n) != y(n - 1)) {
        report_line("          " + std::string(" Error:  Effective stress is outside the range"));
        report_line("          " + std::string("         defined by the stress-strain curve"));
        shell::MSG_BOX(10582, {}, 2);
        driver::RUN_END();
    }
    slope = 0;
}

// Adds a viscous pressure, already multiplied by the volume dV, to the normal components of p. It
// is built from the volumetric strain rate v, the density, the length l and the wave speed.
void BULK_VISCOSITY(std::span<double> p, std::span<const double, 4> rates, std::span<const double> D, double dV,
                    std::int32_t point, std::int32_t c, std::int32_t k, double last_det) {
    auto& ff = elements::FORMULATION_FLAGS;
    const auto& grp = equations::GROUP_START_WORDS;
    if (grp.GRP_OPT_B == 0) return;
    double v = 0;
    if (k == 3) {
        v = rates[0] + rates[1] + rates[2];
    } else if (k > 3) {
        v = 0;
    } else {
        double r4 = rates[3];
        if (k == 2 && c == 4 && D.size() >= 16) {
            // Plane stress: the out-of-plane rate from the elastic matrix.
            const auto Dm = [&](int r, int col) { return D[static_cast<std::size_t>((col - 1) * 4 + (r - 1))]; };
            // Row 4 of D times the rates is set to zero and solved for the zz rate, so that the
            // normal stress does not change. D is a 4 x 4 matrix stored by columns.
            r4 = Dm(4, 4) != 0 ? -(Dm(4, 1) * rates[0] + Dm(4, 2) * rates[1] + Dm(4, 3) * rates[2]) / Dm(4, 4) : 0.0;
        }
        v = rates[0] + rates[1] + r4;
    }
    const std::int32_t set = elements::CUR_GROUP.material_set;
    const double rho = prop_entry(SLOT_DENSITY, set);
    const bool quadratic = grp.GRP_OPT_B == 1;
    double q = 0;
    const double l = std::pow(std::abs(last_det), grp.GRP_OPT_W);
    // The quadratic form acts only in compression, the linear one in expansion as well. Zero
    // density gives no term and avoids the division in the wave speed.
    if (rho != 0 && (v < 0 || !quadratic)) {
        if (ff.wave_speed == 0 && point == 1) {
            const double EX = elements::SOLID_ELEM_WORK.EX, nu = elements::SOLID_ELEM_WORK.NUXY;
            // The dilatational wave speed, sqrt((K + 4G/3) / rho), written in EX and nu; with nu =
            // 0 it reduces to sqrt(EX / rho). Nu must stay below 0.5.
            ff.wave_speed = std::sqrt(((EX / 3) / (1 - 2 * nu) + (2 * EX / (1 + nu)) / 3) / rho);
        }
        const double a = ff.wave_speed;
        // With dV, rho and l at 1, C0 = 1.5, C1 = 0.06, a = 10 and v = -2, the quadratic form
        // gives -(-3 - 0.6) * (-2) = -7.2 and the linear one -1.2: both are compressive and oppose
        // the rate.
        q = quadratic ? -dV * rho * l * (ff.C0 * l * v - ff.C1 * a) * v : -dV * rho * l * (-ff.C1 * a) * v;
    }
    if (p.size() >= 2) {
        p[0] += q;
        p[1] += q;
        // The zz component is third for k = 3 but fourth, after the shear, in the two-dimensional
        // order; for k = 2 it gets no term.
        if (k == 3 && p.size() >= 3)
            p[2] += q;
        else if (k != 2 && p.size() >= 4)
            p[3] += q;
    }
    auto& st = TEMP_DATA_STATE;
    // This routine runs per point, so the highest set listed is remembered and the constants are
    // printed only when a higher set number arrives.
    if (set > st.bulk_printed_set) {
        st.bulk_printed_set = set;
        report_line("     " + std::string(quadratic ? "Artificial Bulk Viscosity (Quadratic Formulation), Material Set="
                                                     : "Artificial Bulk Viscosity (Linear Formulation), Material Set=") +
                    common::fmt_i(set, 5));
        report_line("");
        if (quadratic) report_line(std::string(20, ' ') + "C0 =" + common::fmt_f(ff.C0, 12, 5));
        report_line(std::string(20, ' ') + "C1 =" + common::fmt_f(ff.C1, 12, 5));
        report_line(std::string(20, ' ') + "a  =" + common::fmt_e(ff.wave_speed, 12, 5));
        report_line(std::string(20, ' ') + "l  =" + common::fmt_e(l, 12, 5));
    }
}

} // namespace solver::materials
