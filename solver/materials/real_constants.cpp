/*
 * Loads the real constants of an element's set into CUR_GROUP and ends the run when a constant
 * that the element type needs is zero. BEAM_SECTION fetches the set: a first value of zero or more
 * means a plain copy, while a negative one (except for element type 21) is unpacked into a shape
 * kind whose branch computes the constants and fills BEAM_SECTION_STATE. Copied constants go
 * through RC_CHECK during the first pass of the run; the packed branches return without that
 * check. The group, its set number and the element type are read from shared records, so they must
 * be in place before BEAM_SECTION is called.
 */
#include "solver/materials/real_constants.h"

#include <cmath>
#include <string>
#include <string_view>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/property_tables.h"
#include "solver/shell/message_boxes.h"

namespace solver::materials {

BeamSectionState BEAM_SECTION_STATE;
static const common::RecordReset reset_beam_section{[] { BEAM_SECTION_STATE.reset(); }};

namespace {

using driver::report_line;
using elements::CUR_GROUP;

// True before the first iteration of step 1 as long as nothing has been reformed, so the checks
// and their warnings are not repeated in later iterations.
bool first_pass() {
    return driver::STEP_STATE.RUN_STEP == 1 && equations::ELEM_LOOP.ITER_COUNT == 0 &&
           driver::STEP_STATE.REFORM_COUNT == 0;
}

// k counts from 1. A constant past R_count reads as 0, so a set that is too short fails the same
// zero tests as one with an explicit zero.
float R(int k) { return k >= 1 && k <= CUR_GROUP.R_count ? CUR_GROUP.R[static_cast<std::size_t>(k - 1)] : 0.0f; }
// An index outside 1 to kMaxRealConstants is dropped silently. Writing past the end raises R_count
// to k, and the skipped slots read as 0 because BEAM_SECTION cleared the array: set_R(8, ...)
// after set_R(5, ...) gives a count of 8 with R6 and R7 zero.
void set_R(int k, double v) {
    if (k < 1 || k > kMaxRealConstants) return;
    CUR_GROUP.R[static_cast<std::size_t>(k - 1)] = static_cast<float>(v);
    if (CUR_GROUP.R_count < k) CUR_GROUP.R_count = k;
}

void group_line() {
    report_line("     ( Element Group no.=" + common::fmt_i(CUR_GROUP.group, 3) + "  , Real Constant no.=" +
                common::fmt_i(CUR_GROUP.rc_set, 3) + " )");
}
void material_line(std::int32_t set) {
    report_line("     ( Element Group no.=" + common::fmt_i(CUR_GROUP.group, 3) + "  , Material Set no.=" +
                common::fmt_i(set, 3) + " )");
}

// Must not return: the tests in RC_CHECK follow one another and do not leave the case after a
// failure.
[[noreturn]] void rc_error(int box, std::initializer_list<std::string_view> lines) {
    const float args[2] = {static_cast<float>(CUR_GROUP.group), static_cast<float>(CUR_GROUP.rc_set)};
    shell::MSG_BOX(box, args, 2);
    report_line("");
    report_line("");
    for (const auto line : lines) report_line("     " + std::string(line));
    group_line();
    driver::RUN_END();
}

// A real-constant set or section definition longer than CUR_GROUP holds.
[[noreturn]] void too_many(std::string_view what, std::int64_t count, int limit) {
    const std::string text = "Error: Real constant set " + std::to_string(CUR_GROUP.rc_set) + " (.RLC) has " +
                             std::string(what) + " of " + std::to_string(count) + " values; at most " +
                             std::to_string(limit) + " are allowed";
    report_line("");
    report_line("     " + text);
    shell::STATUS_TEXT(text, 2);
    driver::RUN_END();
}

std::int32_t group_word(int w) { return modeldb::GROUP_TABLE.word(CUR_GROUP.group, w); }

// Layer data start at R3. When group word 8 is 1 there are two layers of two values, thickness and
// material set (R3, R4, then R5, R6). Otherwise group word 3 gives the layer count and the stride
// is three, so layer 2 starts at R6.
void composite_checks() {
    const std::int32_t word8 = group_word(8), option = group_word(6);
    int layers = 2, per_layer = 2;
    if (word8 != 1) {
        layers = group_word(3);
        per_layer = 3;
        if (layers < 1) rc_error(10513, {"Error: Thickness is zero"});
    }
    double total = 0;
    const std::int32_t mat = modeldb::FILE_TABLE.mat;
    for (int layer = 1; layer <= layers; ++layer) {
        const int base = 3 + per_layer * (layer - 1);
        total += R(base);
        // The set number is held as a float and truncated. A layer past the end of the constants
        // reads 0 and so ends the run as an undefined material.
        const auto set = static_cast<std::int32_t>(R(base + 1));
        if (set == 0) {
            const float args[3] = {static_cast<float>(layer), static_cast<float>(CUR_GROUP.group),
                                   static_cast<float>(CUR_GROUP.rc_set)};
            shell::MSG_BOX(10523, args, 2);
            report_line("");
            report_line("");
            report_line("     Error: Material set no. is not defined for Composite Shell");
            report_line("            layer no. = " + common::fmt_i(layer, 3));
            group_line();
            driver::RUN_END();
        }
        if (prop_entry(SLOT_EX, set) <= 0) {
            const float args[2] = {static_cast<float>(CUR_GROUP.group), static_cast<float>(set)};
            shell::MSG_BOX(10486, args, 2);
            report_line("");
            report_line("");
            report_line("     Error:  Modulus of elasticity is not defined");
            material_line(set);
            driver::RUN_END();
        }
        // Options of 2 and above need three strengths from the material record, and a zero in one
        // of them ends the run; lower options skip these reads.
        if (option >= 2 && (modeldb::DB_GET_REAL(mat, set, 86) == 0 || modeldb::DB_GET_REAL(mat, set, 92) == 0 ||
                            modeldb::DB_GET_REAL(mat, set, 98) == 0)) {
            const float args[2] = {static_cast<float>(CUR_GROUP.group), static_cast<float>(set)};
            shell::MSG_BOX(10525, args, 2);
            report_line("");
            report_line("");
            report_line("     Error:  Longitudinal, transverse tensile strengths");
            report_line("             and strength in positive inplane shear are");
            report_line("             required");
            material_line(set);
            driver::RUN_END();
        }
    }
    // The sum is tested and not the single layer, so one layer of zero thickness passes as long as
    // the total is not zero.
    if (total == 0) rc_error(10513, {"Error: Thickness is zero"});
}

} // namespace

void BEAM_SECTION() {
    auto& loop = equations::ELEM_LOOP;
    const auto& model = modeldb::MODEL_TABLES;
    const std::int32_t set = CUR_GROUP.rc_set;
    // A repeat of the last set keeps CUR_GROUP as it is and is not checked again. The new number
    // is recorded before the range test, so a repeated set outside the range also returns here,
    // with the count of 0 left by its first fetch.
    if (set == loop.last_rc_set && loop.last_rc_set != 0) return;
    loop.last_rc_set = set;
    CUR_GROUP.R.fill(0.0f);
    CUR_GROUP.R_count = 0;
    // A set outside the model's sets has no constants; the element must not
    // run with those of the element before it.
    if (set < 1 || set > model.RC_SET_COUNT) return;
    const auto values = model.rc_values_of(set);
    if (values.size() > static_cast<std::size_t>(kMaxRealConstants))
        too_many("a set", static_cast<std::int64_t>(values.size()), kMaxRealConstants);
    const std::int32_t type = loop.ELEM_TYPE_CODE;
    // Call this after the size test above, because the loop itself does not guard the end of
    // CUR_GROUP.R.
    const auto copy_values = [&] {
        for (std::size_t i = 0; i < values.size(); ++i) CUR_GROUP.R[i] = values[i];
        CUR_GROUP.R_count = static_cast<std::int32_t>(values.size());
    };
    auto& bs = BEAM_SECTION_STATE;
    // Type 21 is copied before the sign of the first value is looked at, so a negative first
    // constant is not taken for a packed code.
    if (type == 21) {
        copy_values();
        if (first_pass()) RC_CHECK();
        return;
    }
    if (values.empty() || values[0] >= 0) {
        copy_values();
        if (type == 1 || type == 3) {
            // Cleared first, so that a shorter section does not keep points of the one before it.
            bs.section_points.fill(0.0f);
            const float section_switch = R(47);
            bs.control[0] = static_cast<std::int32_t>(section_switch);
            if (section_switch != 0) {
                const double count = R(49);
                if (count == 0) {
                    driver::REPORT_UNIT().write(common::list_directed(" Stop - Error in BMSECDEF:"));
                    driver::REPORT_UNIT().write(common::list_directed(" Data input regarding BMSECDEF is not found."));
                    driver::RUN_END();
                }
                const auto n = static_cast<std::int64_t>(count);
                // The values start at R51, so the largest section, n = 80, ends at R130. A
                // negative count takes the same stop.
                if (n < 0 || n > kMaxSectionValues || 50 + n > kMaxRealConstants) too_many("a BMSECDEF section", n, kMaxSectionValues);
                bs.control[1] = static_cast<std::int32_t>(n);
                for (std::int64_t i = 0; i < n; ++i) bs.section_points[static_cast<std::size_t>(i)] = R(51 + static_cast<int>(i));
                if (section_switch == 1) {
                    bs.value_pair[0] = R(44);
                    bs.value_pair[1] = R(45);
                }
            }
        }
        if (first_pass()) RC_CHECK();
        return;
    }
    // A packed section code c = -(K 1000000 + S 10000 + N); C2, C3, ... are
    // the values after it.
    const std::vector<float> stored(values.begin(), values.end());
    // C(k) counts from 1 and gives 0 past the end of the set, so missing trailing values act as
    // zeros.
    const auto C = [&](int k) { return k >= 1 && static_cast<std::size_t>(k) <= stored.size() ? static_cast<double>(stored[static_cast<std::size_t>(k - 1)]) : 0.0; };
    const auto c = static_cast<std::int64_t>(stored[0]);
    bs.library_switch = 1;
    bs.second_switch = 1;
    // Integer division and remainder truncate toward zero and keep the sign of c. For c =
    // -2030005, c / 1000000 = -2 goes to library_word with its sign, -(c % 10000) = 5 is the
    // section number, and (c % 1000000) / -10000 = -30005 / -10000 = 3 is the shape kind.
    bs.library_word = static_cast<std::int32_t>(c / 1000000);
    bs.section_number = static_cast<std::int32_t>(-(c % 10000));
    const auto S = static_cast<std::int32_t>((c % 1000000) / -10000);
    bs.shape_kind = S;
    CUR_GROUP.R_count = 0;
    if (S >= 0 && S <= 3) {
        set_R(1, C(7));
        // R1 starts as C7 and is replaced when the code is below -10000. For S = 1 and C2 = 4 this
        // gives R1 = 4, R2 = R3 = 16 and R4 = R5 = 2.
        if (c < -10000) {
            const double h = C(S + 1);
            set_R(1, h);
            double r2;
            if (S == 3) {
                r2 = C(2) > 1 ? C(2) * C(2) : C(2);
                set_R(8, C(6));
            } else {
                // A value of 1 or less is used unsquared, so 0.5 stays 0.5; S = 2 takes h as it is
                // at whatever size.
                r2 = (h <= 1 || S == 2) ? h : h * h;
                set_R(8, 0);
            }
            set_R(2, r2);
            set_R(3, r2);
            set_R(4, std::sqrt(h));
            set_R(5, std::sqrt(h));
        }
    } else if (S == 4) {
        set_R(1, C(7));
        if (c < -10000) {
            set_R(1, C(2));
            set_R(2, C(2) * C(2));
            set_R(3, C(2) * C(2));
            set_R(4, std::sqrt(C(2)));
            set_R(5, std::sqrt(C(2)));
            set_R(8, 0);
        }
    } else if (S == 5) {
        set_R(1, C(2));
        bs.words[0] = 1;
        bs.words[1] = 0;
    } else if (S >= 6 && S <= 8) {
        // The scale is the modulus of the model's stiffest material set, which
        // the generated springs take as their material.
        bs.scale = static_cast<float>(model.largest_set_value);
        // The local scale replaces 0 by 1 to keep the division for R1 finite; bs.scale itself
        // stays 0 in that case.
        const double scale = bs.scale == 0 ? 1.0 : static_cast<double>(bs.scale);
        set_R(1, 0.01 * C(2) / scale);
        set_R(5, C(3));
        set_R(6, C(6));
        // C7 packs two numbers: 12 gives words[0] = 1 and a last digit of 2, which sends C4 to R4,
        // whereas 11 sends it to R3.
        const auto o = static_cast<std::int32_t>(C(7));
        bs.words[0] = o / 10;
        bs.words[1] = 0;
        set_R(o % 10 < 2 ? 3 : 4, C(4));
        if (S == 7) bs.second_switch = 0;
        if (S == 8) bs.library_switch = 0;
        bs.words[2] = static_cast<std::int32_t>(C(5));
    } else if (S >= 9 && S <= 11) {
        constexpr double pi = 3.14159265358979;
        // Solid circle of diameter C3, with area pi r^2 and inertia pi r^4 / 4. S = 10 halves both
        // and S = 11 quarters them: C3 = 2 gives an area of 3.1416, 1.5708 or 0.7854 for S = 9, 10
        // or 11.
        const double r = C(3) / 2;
        double A = pi * r * r, I = pi * r * r * r * r / 4;
        if (S >= 10) {
            A *= 0.5 / (S - 9);
            I *= 0.5 / (S - 9);
        }
        set_R(1, A);
        set_R(2, I);
        set_R(3, I);
        set_R(4, C(3));
        set_R(5, C(3));
        set_R(8, C(6));
        // words[3] holds C4 with its fraction cut off; preload keeps the fraction.
        bs.words[3] = static_cast<std::int32_t>(C(4));
        bs.preload = static_cast<float>(C(4));
        bs.words[4] = static_cast<std::int32_t>(C(5));
    }
}

// A failed test ends the run, so the tests of a case run in order and the first failure decides
// the message. Types without a case pass unchecked.
void RC_CHECK() {
    const std::int32_t type = equations::ELEM_LOOP.ELEM_TYPE_CODE;
    const auto zero = [](int k) { return R(k) == 0.0f; };
    const auto area = [] { rc_error(10516, {"Error: Cross-section Area is zero"}); };
    const auto inertia = [] { rc_error(10518, {"Error: Moment of Inertia is zero"}); };
    const auto depth = [] { rc_error(10519, {"Error: Cross-section Depth/Width is zero"}); };
    const auto thickness = [] { rc_error(10513, {"Error: Thickness is zero"}); };
    switch (type) {
    case 1:
        if (zero(1)) area();
        if (zero(2)) inertia();
        if (zero(3)) depth();
        break;
    case 2:
        if (zero(1)) area();
        // This case changes the constants and goes on: R3 and R4 are cleared when group word 7 is
        // 0, with a warning in place of a stop.
        if (group_word(7) == 0 && (!zero(3) || !zero(4))) {
            set_R(3, 0);
            set_R(4, 0);
            shell::MSG_SCREEN(10517, {}, 1);
            report_line("");
            report_line("");
            report_line("     Warning: Initial axial force/strain are used for");
            report_line("              Large Deflection only; otherwise, they");
            report_line("              are set to be zero.");
            const float args[2] = {static_cast<float>(CUR_GROUP.group), static_cast<float>(CUR_GROUP.rc_set)};
            shell::MSG_SCREEN(10524, args, 1);
            group_line();
        }
        break;
    case 3:
        // Group word 2 equal to 2 needs two areas, four inertias and four depths in R1 to R10.
        // Otherwise one area, two inertias and two depths are needed, and the depths are skipped
        // for word 1 while beam_option_word is 0.
        if (group_word(2) == 2) {
            if (zero(1) || zero(2)) area();
            if (zero(3) || zero(4) || zero(5) || zero(6)) inertia();
            if (zero(7) || zero(8) || zero(9) || zero(10)) depth();
        } else {
            if (zero(1)) area();
            if (zero(2) || zero(3)) inertia();
            if (group_word(2) == 1 && BEAM_SECTION_STATE.beam_option_word == 0) break;
            if (zero(4) || zero(5)) depth();
        }
        break;
    case 7: case 9: case 12: case 14:
        if (zero(1)) thickness();
        break;
    case 8: case 22:
        if (group_word(4) == 0 && zero(1)) thickness();
        break;
    case 10: case 13:
        composite_checks();
        break;
    case 15:
        if (zero(1)) rc_error(10514, {"Error: Outer Radius is zero"});
        // The limit is half of R1: with R1 = 10, R2 = 5 passes and 5.1 ends the run.
        if (R(2) > 0.5f * R(1)) rc_error(10515, {"Error: Thickness > Outer Radius"});
        break;
    case 16:
        if (zero(1)) rc_error(10514, {"Error: Outer Radius is zero"});
        break;
    case 18:
        if (group_word(6) <= 0) {
            // Word 2 selects the stiffness that must not be zero: 0 the axial one in R1, 1 the
            // torsional one in R2, other values both.
            const std::int32_t w2 = group_word(2);
            if (w2 == 0 && zero(1)) rc_error(10520, {"Error: Axial Stiffness is zero"});
            if (w2 == 1 && zero(2)) rc_error(10521, {"Error: Torsional Stiffness is zero"});
            if (w2 != 0 && w2 != 1 && (zero(1) || zero(2))) rc_error(10522, {"Error: Either Axial or Torsional stiff. is zero"});
        }
        break;
    default:
        break;
    }
}

} // namespace solver::materials
