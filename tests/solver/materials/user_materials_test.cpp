// The user-defined material models: the model numbers and element classes
// of the dispatcher, the elastic models against Hooke's law (plane stress
// with its condensed thickness strain, the solid with EY = 0 as isotropic,
// an orthotropic solid against the inverse of its compliance), and the
// Mooney-Rivlin membrane in its unstretched state.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "material_fixture.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/materials/material_records.h"
#include "solver/materials/material_services.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/user_materials.h"
#include "solver/driver/element_history.h"
#include "solver/driver/driver_records.h"

using namespace solver;

namespace {

class UserMaterials : public mattest::MaterialFixture {
protected:
    void SetUp() override {
        MaterialFixture::SetUp();
        tables(1, 1000.0, 0.25);
        elements::CUR_GROUP.material_set = 1;
        elements::SHARED_KERNEL_WORK.T_strain.fill(0.0);
        for (int i = 0; i < 6; ++i) elements::SHARED_KERNEL_WORK.T_strain[static_cast<std::size_t>(7 * i)] = 1.0;
    }
};

} // namespace

TEST_F(UserMaterials, DispatcherModelsAndClasses) {
    // Trusses and beam section points: sigma = EX eps.
    std::array<double, 1> e1{2e-3}, s1{}, d1{};
    materials::USRMAT_DISPATCH(e1, s1, d1, 1, 4, 1, 1, 101);
    EXPECT_DOUBLE_EQ(s1[0], 2.0);
    EXPECT_DOUBLE_EQ(d1[0], 1000.0);
    // Model 151 is handled as 101; models 105 to 150 leave everything alone.
    s1 = {7.0};
    materials::USRMAT_DISPATCH(e1, s1, d1, 1, 6, 1, 1, 151);
    EXPECT_DOUBLE_EQ(s1[0], 2.0);
    s1 = {7.0};
    materials::USRMAT_DISPATCH(e1, s1, d1, 1, 4, 1, 1, 150);
    EXPECT_DOUBLE_EQ(s1[0], 7.0);
    // Model 104 off shells is the kinematic form of model 103: the hardening
    // kind is set before the model refuses a set without a yield stress.
    std::array<double, 4> e4{}, s4{};
    std::array<double, 16> d4{};
    EXPECT_NE(stops([&] { materials::USRMAT_DISPATCH(e4, s4, d4, 4, 1, 1, 1, 104); }), -1);
    EXPECT_EQ(elements::ELEM_SHAPE_TABLES.HARDENING_KIND, 1);
}

TEST_F(UserMaterials, PlaneStressElasticCondensesTheThickness) {
    const double E = 1000, nu = 0.25;
    std::array<double, 4> eps{1e-3, -2e-4, 3e-4, 0.0}, sigma{};
    std::array<double, 16> D{};
    materials::USRMAT_ELASTIC(eps, sigma, D, 4, 1, 0, 2);
    const double c = E / (1 - nu * nu);
    EXPECT_NEAR(sigma[0], c * (1e-3 + nu * -2e-4), 1e-9);
    EXPECT_NEAR(sigma[1], c * (-2e-4 + nu * 1e-3), 1e-9);
    EXPECT_NEAR(sigma[2], E / (2 * (1 + nu)) * 3e-4, 1e-9);
    EXPECT_EQ(sigma[3], 0.0);
    EXPECT_NEAR(eps[3], -nu / (1 - nu) * (1e-3 - 2e-4), 1e-15);
    EXPECT_NEAR(D[0], c, 1e-9);
}

TEST_F(UserMaterials, SolidElasticIsotropicAndOrthotropic) {
    const double E = 1000, nu = 0.25, G = E / (2 * (1 + nu));
    std::array<double, 6> eps{1e-3, 0, 0, 2e-4, -4e-4, 6e-4}, sigma{};
    std::array<double, 36> D{};
    materials::prop_entry(materials::SLOT_EY, 1) = 0.0;  // EY = 0: isotropic
    materials::USRMAT_ELASTIC_C3(eps, sigma, D, 6, 1);
    const double d = E / ((1 + nu) * (1 - 2 * nu));
    EXPECT_NEAR(sigma[0], (1 - nu) * d * 1e-3, 1e-9);
    EXPECT_NEAR(sigma[1], nu * d * 1e-3, 1e-9);
    EXPECT_NEAR(sigma[3], G * 2e-4, 1e-12);
    EXPECT_NEAR(sigma[4], G * -4e-4, 1e-12);
    EXPECT_NEAR(sigma[5], G * 6e-4, 1e-12);

    // Orthotropic: the matrix is the inverse of the compliance.
    const double E1 = 1000, E2 = 400, E3 = 250, n12 = 0.3, n13 = 0.2, n23 = 0.35, G12 = 150, G13 = 120, G23 = 90;
    using materials::prop_entry;
    prop_entry(materials::SLOT_EX, 1) = E1, prop_entry(materials::SLOT_EY, 1) = E2, prop_entry(materials::SLOT_EZ, 1) = E3;
    prop_entry(materials::SLOT_NUXY, 1) = n12, prop_entry(materials::SLOT_NUXZ, 1) = n13, prop_entry(materials::SLOT_NUYZ, 1) = n23;
    prop_entry(materials::SLOT_GXY, 1) = G12, prop_entry(materials::SLOT_GXZ, 1) = G13, prop_entry(materials::SLOT_GYZ, 1) = G23;
    materials::USRMAT_ELASTIC_C3(eps, sigma, D, 6, 1);
    std::array<double, 36> S{};
    const auto s = [&](int i, int j) -> double& { return S[static_cast<std::size_t>(i + 6 * j)]; };
    s(0, 0) = 1 / E1, s(1, 1) = 1 / E2, s(2, 2) = 1 / E3;
    s(0, 1) = s(1, 0) = -n12 / E1, s(0, 2) = s(2, 0) = -n13 / E1, s(1, 2) = s(2, 1) = -n23 / E2;
    s(3, 3) = 1 / G12, s(4, 4) = 1 / G23, s(5, 5) = 1 / G13;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            double v = 0;
            for (int k = 0; k < 6; ++k) v += D[static_cast<std::size_t>(i + 6 * k)] * s(k, j);
            EXPECT_NEAR(v, i == j ? 1.0 : 0.0, 1e-12) << i << ", " << j;
        }
}

TEST_F(UserMaterials, MooneyMembraneUnstretchedCarriesNoStress) {
    materials::STRETCH_TENSOR_WORK.T = {1, 1, 1, 0, 0, 0};
    std::array<double, 9> D{};
    std::array<double, 3> sigma{9, 9, 9};
    materials::mooney_membrane(D, sigma, 3, 0.3, 0.1);
    for (double v : sigma) EXPECT_NEAR(v, 0.0, 1e-15);
    EXPECT_NEAR(materials::USER_MAT_WORK.shear_stress[0], 0.0, 1e-15);
    EXPECT_NEAR(materials::USER_MAT_WORK.shear_stress[1], 0.0, 1e-15);
    // The in-plane tangent at C = I: 8 (A + B) on the normals, 4 (A + B)
    // between them and 2 (A + B) in shear (incompressible, mu = 2 (A + B)).
    EXPECT_NEAR(D[0], 8 * 0.4, 1e-12);
    EXPECT_NEAR(D[3], 4 * 0.4, 1e-12);
    EXPECT_NEAR(D[8], 2 * 0.4, 1e-12);
}

// The uniaxial von Mises user model of trusses and beam section points:
// below the yield stress the elastic tangent and sigma_s + E d_eps; past it
// in one step the bilinear closed form sigma = sy + Et (eps - sy/E) with
// the plastic strain |eps - sigma/E| and the tangent Et; model 104 (on a
// truss the kinematic form of 103) carries the back stress H ep / 1.5.
TEST_F(UserMaterials, UniaxialPlasticityClosedForms) {
    const double E = 200000, sy = 250, Et = 20000, H = E * Et / (E - Et);
    tables(1, E, 0.3);
    materials::prop_entry(materials::SLOT_YIELD, 1) = sy;
    materials::prop_entry(materials::SLOT_TANGENT, 1) = Et;
    materials::MATL_CURVE_WORK.n = 0;
    struct Case {
        std::int32_t model;
        double eps;
        double sigma, tangent, ep, back;
    } cases[] = {{103, 1e-3, E * 1e-3, E, 0, 0},
                 {103, 4e-3, sy + Et * (4e-3 - sy / E), Et, 4e-3 - (sy + Et * (4e-3 - sy / E)) / E, 0},
                 {104, 4e-3, sy + Et * (4e-3 - sy / E), Et, 4e-3 - (sy + Et * (4e-3 - sy / E)) / E,
                  H * (4e-3 - (sy + Et * (4e-3 - sy / E)) / E) / 1.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << ", strain " << c.eps);
        driver::HIST_BUFFER.record_data.fill(0);
        driver::HIST_BUFFER.current_step.fill(0);
        std::array<double, 1> eps{c.eps}, sigma{0.0}, D{};
        materials::USRMAT_DISPATCH(eps, sigma, D, 1, 4, 1, 1, c.model);
        EXPECT_NEAR(sigma[0], c.sigma, 1e-9);
        EXPECT_NEAR(D[0], c.tangent, 1e-9);
        EXPECT_NEAR(driver::hist_double(5), c.ep, 1e-15);
        EXPECT_NEAR(driver::hist_double(3), c.back, 1e-9);
        EXPECT_EQ(driver::hist_word(11), c.ep > 0 ? 2u : 1u);
    }
    // Without a yield stress the model refuses the set.
    materials::prop_entry(materials::SLOT_YIELD, 1) = 0.0;
    std::array<double, 1> eps{1e-3}, sigma{0.0}, D{};
    EXPECT_NE(stops([&] { materials::USRMAT_DISPATCH(eps, sigma, D, 1, 4, 1, 1, 103); }), -1);
    EXPECT_TRUE(has("Error: Yield stress is required for elasto-plastic von Mises"));
}
