/*
 * Validates the constants of a material set and rewrites some of them in place in the shared
 * property tables, so later readers see the corrected values. MAT_CHECK_SET is the entry, handed
 * out by install_material_checks. With a group number below 1 it judges only directional behaviour
 * and may set the orthotropy word; with a real group it branches on the element type and then on
 * the material option. The group branch reads the orthotropy word but does not compute it, so the
 * call for the set alone has to come first. Errors end the run inside the helpers, so code after a
 * failed test can rely on the condition it tested.
 */
#include "solver/materials/material_checks.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/fortran_format.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/materials/curve_fit.h"
#include "solver/materials/material_services.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/temperature_data.h"
#include "solver/shell/message_boxes.h"

namespace solver::materials {

namespace {

using driver::report_line;

// ".MAT" words of the set (counted from 1).
std::int32_t mat_int(std::int32_t set, std::int32_t word) {
    return modeldb::DB_GET_INT(modeldb::FILE_TABLE.mat, set, word);
}

void group_line(std::int32_t group, std::int32_t set) {
    report_line("     ( Element Group no.=" + common::fmt_i(group, 3) + "  , Material Set no.=" + common::fmt_i(set, 3) +
                " )");
}

// An input error: the box with the group and set, the text after two blank
// lines, the group line, and the end of the run.
[[noreturn]] void set_error(int box, std::int32_t group, std::int32_t set, std::initializer_list<std::string_view> lines) {
    const float args[2] = {static_cast<float>(group), static_cast<float>(set)};
    shell::MSG_BOX(box, args, 2);
    report_line("");
    report_line("");
    for (const auto l : lines) report_line("     " + std::string(l));
    group_line(group, set);
    // RUN_END must not come back: this function is declared noreturn, and callers go straight on
    // to use the values that were just tested.
    driver::RUN_END();
}

// A warning: the screen messages, the text after two blank lines, screen
// message 10488 with the group and set, and the group line.
void set_warning(std::initializer_list<int> screens, std::int32_t group, std::int32_t set,
                 std::initializer_list<std::string_view> lines) {
    for (const int s : screens) shell::MSG_SCREEN(s, {}, 1);
    report_line("");
    report_line("");
    for (const auto l : lines) report_line("     " + std::string(l));
    // The message routines take their numbers as floats, so the integer group and set are
    // converted first.
    const float args[2] = {static_cast<float>(group), static_cast<float>(set)};
    shell::MSG_SCREEN(10488, args, 1);
    group_line(group, set);
}

// The orthotropy errors: their box with the set, the text, the three input
// ratios and the set line.
[[noreturn]] void ortho_error(int box, std::string_view text, std::int32_t set, double nuxy, double nuxz, double nuyz) {
    const float args[1] = {static_cast<float>(set)};
    shell::MSG_BOX(box, args, 2);
    report_line("");
    report_line("");
    report_line(text);
    report_line("");
    report_line("  NUxy =" + common::fmt_f(nuxy, 10, 5) + "   NUxz =" + common::fmt_f(nuxz, 10, 5) +
                "   NUyz =" + common::fmt_f(nuyz, 10, 5));
    report_line("");
    report_line("        ( Material Set number =" + common::fmt_i(set, 3) + " )");
    driver::RUN_END();
}

// The curve entry word of a set with a curve (sets 1 to 20), or 0.
std::int32_t curve_entry(std::int32_t set) { return set >= 1 && set <= 20 ? 20 * set + 382 : 0; }

bool has_stress_strain_curve(std::int32_t set) {
    const std::int32_t e = curve_entry(set);
    // The test of e comes first so that a set outside 1 to 20 gives false without reading the
    // table at entry 0. Words 1 and 2 of the entry must both be positive for the curve to count.
    return e != 0 && itc_int(1, e) > 0 && itc_int(2, e) > 0;
}

void orthotropy(std::int32_t set) {
    const double EX = prop_entry(SLOT_EX, set), EY = prop_entry(SLOT_EY, set), EZ = prop_entry(SLOT_EZ, set);
    const double AX = prop_entry(SLOT_ALPX, set), AY = prop_entry(SLOT_ALPY, set), AZ = prop_entry(SLOT_ALPZ, set);
    // The three ratios are references, so the defaults filled in below are stored in the set
    // itself, while the moduli and expansion coefficients are only read.
    double& NUXY = prop_entry(SLOT_NUXY, set);
    double& NUYZ = prop_entry(SLOT_NUYZ, set);
    double& NUXZ = prop_entry(SLOT_NUXZ, set);
    bool ortho = EY != EX || EY != EZ || AY != AX || AY != AZ;
    if (!ortho) {
        // A zero ratio counts as not given only while the moduli and expansion coefficients are
        // equal in the three directions. With equal moduli and NUXY = 0.3, NUYZ = NUXZ = 0, both
        // become 0.3 and the set stays isotropic. Without this step the next comparison would mark
        // it orthotropic.
        if (NUYZ == 0) NUYZ = NUXY;
        if (NUXZ == 0) NUXZ = NUXY;
    }
    ortho = ortho || NUXY != NUYZ || NUYZ != NUXZ;
    const bool curves = temperature_code(set) != 0;
    if (!ortho) {
        // Equal constants do not settle the matter when curves exist, because the directions may
        // still follow different curves. The pattern check sets the orthotropy word itself, so its
        // result is not needed here.
        if (curves) TCURVE_PATTERN_CHECK(set);
        return;
    }
    orthotropy_word_ref(set) = 2;
    // The admissibility tests below use the constant values, so a set with temperature curves is
    // marked orthotropic but not tested further.
    if (curves) return;
    // The opposite ratios follow from the symmetry of the elastic matrix, NUji = NUij * Ej / Ei.
    // For EX = 10, EY = 20 and NUXY = 0.3, vyx is 0.6.
    const double vyx = NUXY * EY / EX, vzy = NUYZ * EZ / EY, vzx = NUXZ * EZ / EX;
    if (1 - NUXY * vyx - NUYZ * vzy - NUXZ * vzx - 2 * NUXY * NUYZ * vzx <= 0)
        ortho_error(10484, "Error: Orthotropic Material Matrix is not Positive Definite", set, NUXY, NUXZ, NUYZ);
    // This is not implied by the determinant test above, because a negative ratio makes the triple
    // product add to the determinant. With equal moduli, NUXY = NUYZ = 2 and NUXZ = -2, the
    // determinant is 1 - 12 + 16 = 5, yet each product is 4 and the set is refused here.
    if (NUXY * vyx >= 1 || NUXZ * vzx >= 1 || NUYZ * vzy >= 1)
        ortho_error(10485, "Error: Improper Orthotropic Properties: NUij*NUji >(or=) 1 ", set, NUXY, NUXZ, NUYZ);
}

void modulus_required(std::int32_t group, std::int32_t set) {
    if (prop_entry(SLOT_EX, set) <= 0) set_error(10486, group, set, {"Error:  Modulus of elasticity is not defined."});
}

// The hyperelastic constants are fitted when the set has none; false after
// a warning that ends the option's checks.
void poisson_of_rubber(std::int32_t group, std::int32_t set, bool ogden, bool& warned) {
    double& nu = prop_entry(SLOT_NUXY, set);
    // The limit lies just below the replacement value, so a ratio already raised to 0.49 passes a
    // later check of the same set without a second warning.
    warned = nu < 0.4899;
    if (!warned) return;
    nu = 0.49;
    if (ogden)
        set_warning({10620}, group, set,
                    {"Warning: Poisson ratio of Ogden material is set to be 0.49",
                     "         (should be close to 0.5 for incompressible hyper-", "         elastic material models)."});
    else
        set_warning({10618}, group, set,
                    {"Warning: Poisson ratio of Mooney-Rivlin material is set to",
                     "         be 0.49 (should be close to 0.5 for incompressible",
                     "         hyperelastic material models)."});
}

void viscoelastic(std::int32_t group, std::int32_t set) {
    // Fitting is tried only when the first G and the first K are both zero; one of them is enough
    // to take the constants as given.
    if (visco_g(1, set) == 0 && visco_k(1, set) == 0) {
        std::int32_t fitted = 0;
        CURVE_FIT(set, group, 9, fitted);
        if (fitted == 0)
            set_error(10498, group, set,
                      {"Error: Constants G1,TAUG1 or K1,TAUK1 must be defined for",
                       "       Viscoelastic material model.  You may check G1,TAUG1,",
                       "       K1,TAUK1 in MPROP or MPCTYPE and MPC for curve fitting."});
    }
    // The limits are tested after the fit, so fitted constants have to meet them as well as typed
    // ones.
    for (int k = 1; k <= 8; ++k) {
        if (visco_g(k, set) > 1)
            set_error(10499, group, set, {"Error: Viscoelastic Constants G1,G2,.. must be < or= 1."});
        if (visco_k(k, set) > 1)
            set_error(10500, group, set, {"Error: Viscoelastic Constants K1,K2,.. must be < or= 1."});
    }
    if (wlf_c1(set) < 0 || wlf_c2(set) < 0)
        set_error(10501, group, set, {"Error: Viscoelastic Constants VC1, VC2 must be > or= 0."});
    modulus_required(group, set);
}

void nitinol(std::int32_t group, std::int32_t set) {
    modulus_required(group, set);
    // Returns a reference, so the defaults and resets below change the stored constants of the
    // set.
    const auto c = [&](int k) -> double& { return nitinol_constant_ref(k, set); };
    for (int k = 1; k <= 4; ++k)
        if (!(c(k) > 0)) set_error(10505, group, set, {});
    // The first four constants must satisfy c2 >= c1, c2 > c3 and c3 >= c4. Values of 500, 600,
    // 300, 200 pass; raising the third to 600 stops the run with box 10507.
    if (c(1) > c(2)) set_error(10506, group, set, {});
    if (c(2) <= c(3)) set_error(10507, group, set, {});
    if (c(3) < c(4)) set_error(10508, group, set, {});
    for (int k = 5; k <= 8; ++k)
        if (c(k) == 0) c(k) = c(k - 4);
    if (c(6) < c(5)) set_error(10509, group, set, {});
    if (c(6) <= c(7)) set_error(10510, group, set, {});
    if (c(7) < c(8)) set_error(10511, group, set, {});
    if (!(c(9) > 0)) c(9) = 0.075;
    // Constants 10 to 13 belong to the pairs (1,2), (3,4), (5,6) and (7,8), and each is cleared
    // when its pair has no width. This has to follow the defaults above, which can make the last
    // two pairs equal.
    if (c(1) == c(2)) c(10) = 0;
    if (c(3) == c(4)) c(11) = 0;
    if (c(5) == c(6)) c(12) = 0;
    if (c(7) == c(8)) c(13) = 0;
}

// FPC and EPSU of a concrete set. A zero or negative constant would divide
// the concrete kernel by zero, so each ends the run after its message.
void concrete(std::int32_t group, std::int32_t set) {
    if (!(concrete_fpc(set) > 0)) {
        shell::MSG_SCREEN(10502, {}, 2);
        set_error(10502, group, set, {"Error: Concrete constant FPC must be > 0."});
    }
    if (!(concrete_epsu(set) > 0)) {
        shell::MSG_SCREEN(10504, {}, 2);
        set_error(10504, group, set, {"Error: Concrete constant EPSU must be > 0."});
    }
}

} // namespace

bool TCURVE_PATTERN_CHECK(std::int32_t set) {
    // Temperature-curve words of (EX, EY, EZ), (ALPX, ALPY, ALPZ), (NUXY, NUXZ, NUYZ).
    static constexpr std::int32_t triples[3][3] = {{3, 6, 9}, {30, 33, 36}, {12, 18, 15}};
    for (const auto& t : triples) {
        const std::int32_t a = mat_int(set, t[0]), b = mat_int(set, t[1]), c = mat_int(set, t[2]);
        // Curve numbers 4, 0, 0 and 4, 4, 4 are accepted, and so is 0, 0, 0. Numbers 4, 4, 0 or 0,
        // 4, 4 mark the set at once, and the remaining triples are not looked at.
        const bool first_only = b == 0 && c == 0;
        const bool all_same = a == b && b == c;
        if (!first_only && !all_same) {
            orthotropy_word_ref(set) = 2;
            return true;
        }
    }
    return false;
}

void PLASTIC_CURVE_CHECK(std::int32_t set, std::int32_t) {
    const std::int32_t e = curve_entry(set);
    // A set without a curve, or with a curve of another type, keeps the modulus and yield stress
    // it was given.
    if (e == 0 || itc_int(1, e) <= 0 || itc_int(3, e) != 2) return;
    const double strain = itc_real(11, e), stress = itc_real(11, e + 1);
    // The slope below divides by this strain, so the run has to end here when it is zero.
    if (strain == 0) {
        const float args[1] = {static_cast<float>(set)};
        shell::MSG_BOX(10147, args, 2);
        shell::PRINT_MSG(2, false, 0, "Error: The first point on the plastic curve is at origin    ");
        shell::PRINT_MSG(2, true, set, "       ( It must be the yield point );            Curve no.=");
        driver::RUN_END();
    }
    // A first point at strain 0.002 and stress 400 gives a modulus of 200000 and a yield stress of
    // 400, overwriting typed values.
    prop_entry(SLOT_EX, set) = stress / strain;
    prop_entry(SLOT_YIELD, set) = stress;
}

double MAT_CHECK_SET(std::int32_t set, std::int32_t group, std::int32_t type, std::int32_t& option,
                     std::int32_t creep_option) {
    if (group < 1) {
        orthotropy(set);
        return prop_entry(SLOT_EX, set);
    }
    // These element types return before the option is looked at, so neither the model constants
    // nor the creep law is checked for them.
    if (type == 11 || type == 20 || type == 21 || type == 24) return prop_entry(SLOT_EX, set);
    if (type == 18) {
        if (option == 1 && !has_stress_strain_curve(set))
            set_error(10493, group, set, {"Error: A Stress-Strain Curve (MPC Type=Elastic) is required."});
        return prop_entry(SLOT_EX, set);
    }
    // Adds the curve numbers of EX and NUXY, so it is positive when either follows temperature.
    // The curve of ALPX is left out on purpose of the tests below, which allow a
    // temperature-dependent expansion coefficient.
    const std::int32_t temperature_sum = mat_int(set, 3) + mat_int(set, 12);
    bool warned = false;
    // A case that breaks goes on to the creep and temperature tests after the switch; a case that
    // returns skips them.
    switch (option) {
    case 0:
        modulus_required(group, set);
        if (orthotropy_word(set) == 2 && ((type >= 1 && type <= 5) || (type >= 15 && type <= 17))) {
            set_warning({10487, 10617}, group, set,
                        {"Warning:  Element Type does not support Orthotropic Model;",
                         "          Material properties in Y & Z-dir are ignored.   "});
            return prop_entry(SLOT_EX, set);
        }
        break;
    case 1:
    case 2:
    case 12:
    case 13: {
        // Options 12 and 13 (the Tresca surface of options 1 and 2) keep
        // their number: the element routines choose the Tresca surface by it.
        PLASTIC_CURVE_CHECK(set, group);
        // The curve check has to run before this test and the modulus test, because a plastic
        // curve can supply both values for a set that has neither typed in.
        if (prop_entry(SLOT_YIELD, set) == 0)
            set_error(10489, group, set, {"Error: Yield stress is required for elasto-plastic von Mises"});
        modulus_required(group, set);
        if (temperature_code(set) != 0) {
            const bool carries = type == 2 || type == 6 || type == 8 || type == 22 || type == 23;
            const bool shell = type == 7 || type == 9 || type == 12 || type == 14 || type == 30 || type == 31;
            // Shell points follow temperature-dependent properties in the
            // large-strain return mapping only (the small-strain layer
            // kernel keeps the yield stress and moduli of its first step):
            // a shell group needs the large-displacement word and the
            // large-strain request (group words 7 and 9).
            const bool shell_ok = shell && modeldb::GROUP_TABLE.word(group, 7) != 0 &&
                                  modeldb::GROUP_TABLE.word(group, 9) != 0;
            // temperature_code can be nonzero for the expansion coefficient alone; the sum is then
            // zero and the group is accepted on any element type.
            if (!carries && !shell_ok && temperature_sum + mat_int(set, 81) + mat_int(set, 84) > 0)
                set_error(10490, group, set,
                          {"Error: Plasticity analysis + Temp.-Dependent properties",
                           "(except ALPHAx) is not available for this element type."});
        }
        break;
    }
    case 3: {
        // The sum is rounded to single precision before the test, so a value too small for a
        // float, such as 1e-50, counts as zero and leads to the curve fit.
        if (static_cast<float>(mooney_constant(1, set) + mooney_constant(2, set)) <= 0.0f) {
            std::int32_t fitted = 0;
            CURVE_FIT(set, group, 4, fitted);
            if (fitted == 0)
                set_error(10491, group, set,
                          {"Error: Sum of the first two Mooney constants must be > 0.",
                           "       You may check MOONEY_A,B in MPROP or MPCTYPE and MPC", "       for curve fitting."});
        }
        poisson_of_rubber(group, set, false, warned);
        if (!warned) prop_entry(SLOT_EX, set) = 2 * mooney_constant(1, set);
        break;
    }
    case 4:
        if (!has_stress_strain_curve(set))
            set_error(10493, group, set, {"Error: A Stress-Strain Curve (MPC Type=Elastic) is required."});
        break;
    case 5: {
        const double angle = prop_entry(SLOT_ANGLE, set);
        // The stored angle is compared in radians although the message speaks of degrees: 30
        // degrees arrives as about 0.5236.
        if (angle < 0 || angle > 1.570796)
            set_error(10494, group, set, {"Error: Friction angle (Deg) must be in the range of[0,90]."});
        if (prop_entry(SLOT_COHESION, set) < 0)
            set_error(10495, group, set, {"Error: Cohesion strength must be > 0 (or = 0)."});
        modulus_required(group, set);
        break;
    }
    case 6: {
        double sum = 0;
        // Only the sum over the four pairs has to be positive. A pair with both signs negative
        // still adds to it: -0.1 and -2 contribute 0.2.
        for (int k = 1; k <= 4; ++k) sum += ogden_mu(k, set) * ogden_alpha(k, set);
        if (static_cast<float>(sum) <= 0.0f) {
            std::int32_t fitted = 0;
            CURVE_FIT(set, group, 7, fitted);
            if (fitted == 0)
                set_error(10496, group, set,
                          {"Error: Sum of the Ogden constants MUI*ALPHI must be > 0.",
                           "       You may check MU1,ALPH1,... in MPROP or MPCTYPE and",
                           "       MPC for curve fitting."});
        }
        poisson_of_rubber(group, set, true, warned);
        if (!warned) prop_entry(SLOT_EX, set) = ogden_mu(1, set);
        break;
    }
    // Nothing is tested for this option itself, but it still reaches the temperature warning
    // below, while the creep test exempts it.
    case 7: break;
    case 8: viscoelastic(group, set); break;
    case 9:
    case 10: modulus_required(group, set); break;
    case 11: concrete(group, set); break;
    case 14: nitinol(group, set); break;
    default: return prop_entry(SLOT_EX, set);
    }
    // Creep: a group asking for creep needs a creep law (the negative law
    // numbers are the temperature-dependent laws).
    if (type != 10 && type != 13 && type != 15 && creep_option > 0 && option != 7 && option != 8 && mat_int(set, 104) == 0)
        set_error(10503, group, set, {"Error:  Creep Properties are not defined."});
    if (option >= 3 && temperature_sum > 0)
        set_warning({10512, 10622}, group, set,
                    {"Warning: This material law does not support temp._dependent",
                     "         properties except for the thermal coefficient."});
    return prop_entry(SLOT_EX, set);
}

// The function's address is handed over, so the signature of MAT_CHECK_SET has to stay the one
// set_material_check accepts.
void install_material_checks() { set_material_check(&MAT_CHECK_SET); }

} // namespace solver::materials
