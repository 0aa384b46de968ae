// Face pressures of solid elements: the ".PSR" records of the model become
// nodal loads of the pass; the force of a pressure on a flat face is the
// pressure times its area along the inward normal, distributed as the face's
// shape functions integrate.
#include <gtest/gtest.h>

#include <cmath>

#include "solid_model.h"
#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/load_vector.h"
#include "solver/driver/step_records.h"
#include "solver/elements/continuum/face_pressure.h"
#include "tools/modelwriter/model_database.h"

using namespace solver;

namespace {

struct FaceLoad {
    std::int32_t element = 1;
    std::int32_t code = 0;               // face code: load digit per face
    std::array<std::int32_t, 6> curves{1, 1, 1, 1, 1, 1};
    std::array<float, 6> pressures{};
    std::int32_t csys = 0;
};

class FacePressure : public soltest::SolidFixture {
protected:
    void SetUp() override {
        SolidFixture::SetUp();
        modeldb::ANALYSIS_CONTROL.load_option = 1;
        driver::LOAD_STORE.CURVE_VALUES.fill(0.0);
        driver::LOAD_STORE.CURVE_VALUES[0] = 1.0;
        driver::STEP_STATE.LOAD_SCALE = 1.0;
    }
    // Writes ".PSR" with the loads (pressure words from 11) and opens it.
    void write_psr(const std::vector<FaceLoad>& loads) {
        modelwriter::ModelDatabase db;
        db.set_fields(".PSR", 40);
        for (const auto& f : loads) {
            for (int i = 0; i < 6; ++i) db.set_int(".PSR", f.element, 1 + i, f.curves[static_cast<std::size_t>(i)]);
            db.set_int(".PSR", f.element, 10, f.code);
            for (int i = 0; i < 6; ++i) db.set_float(".PSR", f.element, 11 + i, f.pressures[static_cast<std::size_t>(i)]);
            db.set_int(".PSR", f.element, 17, f.csys);
        }
        db.write(dir() / "prob");
        modeldb::reset_store();
        modeldb::REGISTER_TABLES();
    }
    // The load of the first pass: nodal forces (x, y, z) per node.
    std::vector<std::array<double, 3>> loads() {
        const auto system = pass(1);
        std::vector<std::array<double, 3>> out(nodes_.size());
        for (std::size_t n = 0; n < nodes_.size(); ++n)
            for (int d = 1; d <= 3; ++d)
                out[n][static_cast<std::size_t>(d - 1)] = system.f[static_cast<std::size_t>(eq(static_cast<std::int32_t>(n + 1), d) - 1)];
        return out;
    }
    static std::array<double, 3> total(const std::vector<std::array<double, 3>>& f) {
        std::array<double, 3> t{};
        for (const auto& v : f)
            for (int i = 0; i < 3; ++i) t[static_cast<std::size_t>(i)] += v[static_cast<std::size_t>(i)];
        return t;
    }
    // Face 5 of the solid (t = +1) is the top face z = H of a brick.
    static FaceLoad top(float p, int digit = 4) {
        FaceLoad f;
        f.code = digit * 10000;  // face 5
        f.pressures[4] = p;
        return f;
    }
};

} // namespace

TEST_F(FacePressure, NormalPressureOnAFlatFaceIsPressureTimesAreaInward) {
    // A brick 2 x 3 x 1 with its top face turned into a trapezoid.
    brick(2, 3, 1, 1, 1, 1, 8);
    nodes_[0].x = 3;  // node 1 (+,+,+) moved along x in the top plane
    build();
    write_psr({top(2.5f)});
    const auto f = loads();
    // Trapezoid: parallel sides 2 (y = 0) and 3 (y = 3) long, 3 apart.
    const double area = 0.5 * (2 + 3) * 3;
    const auto t = total(f);
    EXPECT_NEAR(t[0], 0, 1e-12);
    EXPECT_NEAR(t[1], 0, 1e-12);
    EXPECT_NEAR(t[2], -2.5 * area, 1e-9);
    // Only the four top nodes are loaded; the bottom ones carry nothing.
    for (int n : elements_[0].nodes)
        if (nodes_[static_cast<std::size_t>(n - 1)].z == 0) {
            EXPECT_EQ(f[static_cast<std::size_t>(n - 1)][2], 0.0);
        }
}

TEST_F(FacePressure, LoadDigitsGiveFixedDirectionsAndFaceCodeZeroNothing) {
    struct Case {
        const char* name;
        int digit;
        std::array<double, 3> total;
    } cases[] = {{"normal", 4, {0, 0, -4}}, {"global x", 1, {4, 0, 0}}, {"global y", 2, {0, 4, 0}}, {"none", 0, {0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nodes_.clear();
        elements_.clear();
        brick(2, 2, 1, 1, 1, 1, 8);
        build();
        write_psr({top(1.0f, c.digit)});
        const auto t = total(loads());
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(t[static_cast<std::size_t>(i)], c.total[static_cast<std::size_t>(i)], 1e-12);
    }
}

TEST_F(FacePressure, EveryFaceOfAUnitCubeIsLoadedAlongItsInwardNormal) {
    brick(1, 1, 1, 1, 1, 1, 8);
    build();
    // Outward normals of faces 1..6: +y, -x, -y, +x, +z, -z.
    const std::array<std::array<double, 3>, 6> outward = {{{0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}}};
    for (int face = 1; face <= 6; ++face) {
        SCOPED_TRACE(face);
        FaceLoad fl;
        fl.code = 4 * static_cast<std::int32_t>(std::pow(10, face - 1));
        fl.pressures[static_cast<std::size_t>(face - 1)] = 1.0f;
        write_psr({fl});
        const auto f = loads();
        const auto t = total(f);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(t[static_cast<std::size_t>(i)], -outward[static_cast<std::size_t>(face - 1)][static_cast<std::size_t>(i)], 1e-12);
        int loaded = 0;
        for (const auto& v : f)
            if (v[0] != 0 || v[1] != 0 || v[2] != 0) ++loaded;
        EXPECT_EQ(loaded, 4);
    }
}

TEST_F(FacePressure, TwentyNodeFaceSharesAreConsistent) {
    brick(1, 1, 1, 1, 1, 1, 20);
    build();
    write_psr({top(1.0f)});
    const auto f = loads();
    EXPECT_NEAR(total(f)[2], -1.0, 1e-12);
    for (std::size_t slot = 0; slot < 20; ++slot) {
        const std::int32_t n = elements_[0].nodes[slot];
        const double z = nodes_[static_cast<std::size_t>(n - 1)].z;
        const double share = -f[static_cast<std::size_t>(n - 1)][2];
        const double expected = z != 1.0 ? 0.0 : slot < 8 ? -1.0 / 12 : 1.0 / 3;  // corners, midsides
        EXPECT_NEAR(share, expected, 1e-12) << "slot " << slot + 1;
    }
}

TEST_F(FacePressure, CollapsedFacesAreTrianglesOrRefused) {
    // A wedge: corners 3 and 4 of the element are one node, so face 5
    // (1-2-3-4) is the triangle 1-2-3.
    const auto n1 = add_node(1, 1, 1), n2 = add_node(0, 1, 1), n3 = add_node(0.5, 0, 1);
    const auto n5 = add_node(1, 1, 0), n6 = add_node(0, 1, 0), n7 = add_node(0.5, 0, 0);
    add_element({n1, n2, n3, n3, n5, n6, n7, n7});
    build();
    write_psr({top(3.0f)});
    const auto f = loads();
    EXPECT_NEAR(total(f)[2], -3.0 * 0.5, 1e-12);  // triangle area 1/2
    for (const auto n : {n1, n2, n3}) EXPECT_NEAR(f[static_cast<std::size_t>(n - 1)][2], -0.5, 1e-12);
    // Face 3 (7-8-4-3) has two coincident pairs: it does not exist.
    FaceLoad bad;
    bad.code = 400;
    bad.pressures[2] = 1.0f;
    write_psr({bad});
    EXPECT_NE(drivertest::stop_reason([&] { pass(1); }), -1);
    const auto r = report();
    EXPECT_NE(r.find(std::string(20, ' ') + "The face number   3  does not exist"), std::string::npos);
    EXPECT_NE(r.find(std::string(20, ' ') + "for the element label      1"), std::string::npos);
}

TEST_F(FacePressure, TimeCurvesAndTheExplicitSchemesSecondVector) {
    brick(1, 1, 1, 1, 1, 1, 8);
    build();
    auto& loads_rec = driver::ELEMENT_LOADS;
    // Force control: curve 0 carries no load; curve 2 scales the pressure.
    FaceLoad f = top(2.0f);
    f.curves[4] = 0;
    write_psr({f});
    EXPECT_NEAR(total(loads())[2], 0.0, 1e-15);
    f.curves[4] = 2;
    driver::LOAD_STORE.CURVE_VALUES[1] = 0.25;
    write_psr({f});
    EXPECT_NEAR(total(loads())[2], -0.5, 1e-12);
    // Central differences: the second time level goes to the second vector.
    driver::STEP_STATE.INTEGRATION_SCHEME = 3;
    driver::LOAD_STORE.curve_end_values[1] = 0.75;
    loads_rec.second.assign(3 * nodes_.size(), 0.0);
    EXPECT_NEAR(total(loads())[2], -0.5, 1e-12);
    double second = 0;
    for (const double v : loads_rec.second) second += v;
    EXPECT_NEAR(second, -1.5, 1e-12);
}

TEST(FacePressureDigits, DigitsCountFromTheUnitsDigit) {
    EXPECT_EQ(elements::GET_DIGIT(330222, 1), 2);
    EXPECT_EQ(elements::GET_DIGIT(330222, 5), 3);
    EXPECT_EQ(elements::GET_DIGIT(330222, 6), 3);
    EXPECT_EQ(elements::GET_DIGIT(330222, 9), 0);
    EXPECT_EQ(elements::GET_DIGIT(330222, 0), 0);
}
