// The checks of material sets against their element groups: the derived
// properties (orthotropy, the Poisson ratio of rubber, the modulus from a
// plastic curve or from the Mooney-Rivlin constants), the errors that end
// the run and the warnings that do not.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "material_fixture.h"
#include "solver/driver/main_program.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/work_arrays.h"
#include "solver/materials/material_checks.h"
#include "solver/materials/material_services.h"
#include "solver/materials/property_tables.h"
#include "tools/modelwriter/model_database.h"
#include "tools/modelwriter/model_text.h"

using namespace solver;
using namespace solver::materials;

namespace {

class MaterialChecks : public mattest::MaterialFixture {
protected:
    // The model database of the description (material words, curves),
    // registered; the tables of set 1 with E and nu.
    void model(const std::string& description, double E = 200000, double nu = 0.3) {
        std::istringstream in(description);
        auto text = modelwriter::parse_model_text(in, "checks");
        text.db.set_fields(".MAT", 520);
        text.db.create(".MAT", 1);
        text.db.write(dir() / "prob");
        modeldb::reset_store();
        modeldb::REGISTER_TABLES();
        driver::MATERIAL_TABLES.reset();
        tables(1, E, nu);
        modeldb::GROUP_TABLE.rows = {{1, 0, 0, 0, 0, 0, 0, 0, 0}};
    }
    // The check of set 1 against group 1 (type code, option, creep option).
    double check(std::int32_t type, std::int32_t& option, std::int32_t creep = 0) {
        return MAT_CHECK_SET(1, 1, type, option, creep);
    }
    static double& entry(int slot) { return prop_entry(slot, 1); }
};

} // namespace

TEST_F(MaterialChecks, DerivedPropertiesOfTheSet) {
    // Option 12 is checked as option 1 and keeps its number, which selects
    // the Tresca surface for the element routines.
    model("material 1 slot26=250.0");
    entry(SLOT_YIELD) = 250;
    std::int32_t option = 12;
    check(6, option);
    EXPECT_EQ(option, 12);

    // Equal moduli, NUXY 0.3 and zero NUYZ, NUXZ: isotropic, all three 0.3.
    model("");
    entry(SLOT_NUYZ) = entry(SLOT_NUXZ) = 0;
    std::int32_t zero = 0;
    MAT_CHECK_SET(1, 0, 0, zero, 0);
    EXPECT_EQ(orthotropy_word(1), 0);
    EXPECT_EQ(entry(SLOT_NUYZ), 0.3);
    EXPECT_EQ(entry(SLOT_NUXZ), 0.3);

    // A different EY marks the set orthotropic.
    model("");
    entry(SLOT_EY) = 100000;
    MAT_CHECK_SET(1, 0, 0, zero, 0);
    EXPECT_EQ(orthotropy_word(1), 2);

    // A plastic curve's first point is the yield point: (0.002, 400) gives
    // EX 200000 and the yield stress 400.
    model("stress-strain 1 type=2 0.002 400 0.05 500", 1000);
    option = 1;
    EXPECT_NEAR(check(6, option), 200000, 0.05);  // the curve holds 4-byte floats
    EXPECT_EQ(entry(SLOT_YIELD), 400);

    // Mooney-Rivlin A 0.3, B 0.1: NUXY 0.3 becomes 0.49 with the warning and
    // EX stays; with NUXY 0.499 EX becomes 2A.
    for (const double nu : {0.3, 0.499}) {
        SCOPED_TRACE(nu);
        model("", 5.0, nu);
        mooney_constant_ref(1, 1) = 0.3;
        mooney_constant_ref(2, 1) = 0.1;
        option = 3;
        const double E = check(6, option);
        if (nu < 0.4899) {
            EXPECT_EQ(entry(SLOT_NUXY), 0.49);
            EXPECT_EQ(E, 5.0);
            EXPECT_TRUE(has("Warning: Poisson ratio of Mooney-Rivlin material is set to"));
        } else {
            EXPECT_EQ(E, 0.6);
        }
    }

    // Nitinol: zero constants 5 to 8 take constants 1 to 4; constant 9
    // defaults to 0.075; equal start and finish stresses clear the kinetics.
    model("");
    for (int k = 1; k <= 4; ++k) nitinol_constant_ref(k, 1) = 500.0 - 50 * k;
    nitinol_constant_ref(1, 1) = nitinol_constant_ref(2, 1) = 400;
    nitinol_constant_ref(10, 1) = 3;
    option = 14;
    check(6, option);
    for (int k = 5; k <= 8; ++k) EXPECT_EQ(nitinol_constant(k, 1), nitinol_constant(k - 4, 1)) << k;
    EXPECT_EQ(nitinol_constant(9, 1), 0.075);
    EXPECT_EQ(nitinol_constant(10, 1), 0);
}

TEST_F(MaterialChecks, ErrorsEndTheRunWithTheirBoxAndText) {
    struct Case {
        const char* name;
        std::string description;  // material words and curves
        std::function<void()> tables;
        std::int32_t type, option, creep;
        int box;
        const char* text;
    } cases[] = {
        {"no modulus", "", [] { entry(SLOT_EX) = 0; }, 6, 0, 0, 10486, "Error:  Modulus of elasticity is not defined."},
        {"no yield stress", "", [] {}, 6, 1, 0, 10489, "Error: Yield stress is required for elasto-plastic von Mises"},
        {"temperature-dependent plasticity on a truss", "temperature-curve 1 slot26 1\nproperty-curve 1 0 1 100 0.5",
         [] { entry(SLOT_YIELD) = 300; }, 1, 1, 0, 10490, "Error: Plasticity analysis + Temp.-Dependent properties"},
        {"nonlinear elastic without a curve", "", [] {}, 6, 4, 0, 10493,
         "Error: A Stress-Strain Curve (MPC Type=Elastic) is required."},
        {"friction angle above 90 degrees", "", [] { entry(SLOT_ANGLE) = 1.6; }, 6, 5, 0, 10494,
         "Error: Friction angle (Deg) must be in the range of[0,90]."},
        {"negative cohesion", "", [] { entry(SLOT_COHESION) = -1; }, 6, 5, 0, 10495,
         "Error: Cohesion strength must be > 0 (or = 0)."},
        {"viscoelastic K1 above 1", "", [] { visco_term_ref(0, 1, 1) = 0.5, visco_term_ref(2, 1, 1) = 1.2; }, 6, 8, 0,
         10500, "Error: Viscoelastic Constants K1,K2,.. must be < or= 1."},
        {"creep asked without a creep law", "", [] {}, 6, 0, 1, 10503, "Error:  Creep Properties are not defined."},
        {"concrete without FPC", "", [] {}, 6, 11, 0, 10502, "Error: Concrete constant FPC must be > 0."},
        {"Nitinol constant 2 not above constant 3", "",
         [] {
             for (int k = 1; k <= 4; ++k) nitinol_constant_ref(k, 1) = 100;
         },
         6, 14, 0, 10507, nullptr},
        {"Mooney-Rivlin without constants or a curve", "", [] {}, 6, 3, 0, 10491,
         "Error: Sum of the first two Mooney constants must be > 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model(c.description);
        c.tables();
        boxes.clear();
        std::int32_t option = c.option;
        EXPECT_NE(stops([&] { check(c.type, option, c.creep); }), -1);
        EXPECT_TRUE(box_shown(c.box)) << c.box;
        if (c.text) {
            EXPECT_TRUE(has(c.text)) << report();
        }
        EXPECT_TRUE(has("     ( Element Group no.=  1  , Material Set no.=  1 )"));
    }
    // Orthotropic ratios: 1 - sum nu_ij nu_ji ... <= 0 is not positive definite.
    model("");
    entry(SLOT_EY) = 100000;
    entry(SLOT_NUXY) = entry(SLOT_NUYZ) = entry(SLOT_NUXZ) = 0.9;
    std::int32_t zero = 0;
    EXPECT_NE(stops([&] { MAT_CHECK_SET(1, 0, 0, zero, 0); }), -1);
    EXPECT_TRUE(has("Error: Orthotropic Material Matrix is not Positive Definite"));
    EXPECT_TRUE(has("        ( Material Set number =  1 )"));
    // A plastic curve starting at zero strain.
    model("stress-strain 1 type=2 0.0 400 0.05 500");
    std::int32_t option = 1;
    EXPECT_NE(stops([&] { check(6, option); }), -1);
    EXPECT_TRUE(has("Error: The first point on the plastic curve is at origin"));
}

TEST_F(MaterialChecks, WhatTheRunAcceptsGoesOn) {
    // The temperature-dependent creep law (a negative law number) is a
    // creep law; an orthotropic set with temperature curves is not tested
    // for definiteness; plasticity with temperature curves on a solid passes.
    model("creep 1 -1 1e-10 3 0\ntemperature-curve 1 ey 1\nproperty-curve 1 0 1 100 0.5");
    entry(SLOT_EY) = 100000;
    entry(SLOT_NUXY) = entry(SLOT_NUYZ) = entry(SLOT_NUXZ) = 0.9;
    std::int32_t option = 0;
    EXPECT_EQ(stops([&] {
                  MAT_CHECK_SET(1, 0, 0, option, 0);
                  check(6, option, 1);
              }),
              -1);
    EXPECT_EQ(orthotropy_word(1), 2);
    model("temperature-curve 1 slot26 1\nproperty-curve 1 0 1 100 0.5");
    entry(SLOT_YIELD) = 300;
    option = 1;
    EXPECT_EQ(stops([&] { check(6, option); }), -1);
    // The value the element reader keeps the largest of is the set's modulus.
    model("", 150000);
    std::int32_t set = 1, group = 1, type = 6, opt = 0, creep = 0;
    set_material_check(&MAT_CHECK_SET);
    MAT_CHECK(set, group, type, opt, creep);
    EXPECT_EQ(MAT_CHECK_VALUES.value(1), 150000);
    set_material_check(nullptr);
}

TEST_F(MaterialChecks, TemperatureCurvePatternsOfIsotropicSets) {
    // Only the first property of a triple with a curve, or all three with
    // the same curve, keep the set isotropic.
    struct Case {
        const char* words;
        bool orthotropic;
    } cases[] = {
        {"temperature-curve 1 ex 1", false},
        {"temperature-curve 1 ex 1\ntemperature-curve 1 ey 1\ntemperature-curve 1 ez 1", false},
        {"temperature-curve 1 ex 1\ntemperature-curve 1 ey 2", true},
        {"temperature-curve 1 alpy 3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        model(std::string(c.words) + "\nproperty-curve 1 0 1 100 0.5\nproperty-curve 2 0 1 100 0.7\n"
                                     "property-curve 3 0 1 100 0.9");
        std::int32_t zero = 0;
        MAT_CHECK_SET(1, 0, 0, zero, 0);
        EXPECT_EQ(orthotropy_word(1) == 2, c.orthotropic);
    }
}
