// Stress recovery and the printed stress tables of the solid elements: the
// group header and element lines, the fixed number fields, nodal values from
// extrapolation, midside and centre averages, output kinds, strain tables,
// energy lines, the nearest-point tables of the 27-point rule and the states
// of elastic-plastic points.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <iomanip>
#include <regex>
#include <sstream>

#include "solid_model.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/principal_values.h"
#include "solver/driver/stress_file.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/stress_output.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/material_records.h"
#include "solver/equations/assembly/element_support.h"

using namespace solver;
using namespace solver::elements;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// A printed stress row: its prefix and its ten number fields (each a blank
// and an E10.4 field).
struct Row {
    std::string prefix;
    std::vector<double> values;
};
Row parse_row(const std::string& line, std::size_t prefix_length) {
    Row r;
    r.prefix = line.substr(0, prefix_length);
    static const std::regex field(R"( (0\.\d{4}E[+-]\d{2}|-\.\d{4}E[+-]\d{2}))");
    for (std::size_t at = prefix_length; at + 11 <= line.size(); at += 11) {
        const std::string f = line.substr(at, 11);
        EXPECT_TRUE(std::regex_match(f, field)) << "field '" << f << "' of: " << line;
        r.values.push_back(std::stod(f));
    }
    return r;
}

class StressOutput : public soltest::SolidFixture {
protected:
    // One unit-cube element of the given node count under the displacement
    // field u(x); returns the report of the stress pass of that kind.
    std::string stress_pass(int nodes, int option, const std::function<std::array<double, 3>(double, double, double)>& u,
                            int kind = 1, double nu = 0.25) {
        set_group(1, {0, option});
        set_material(1, {1.0e5, nu});
        brick(1, 1, 1, 1, 1, 1, nodes);
        build();
        std::vector<double> v(3 * nodes_.size());
        for (std::size_t n = 0; n < nodes_.size(); ++n) {
            const auto d = u(nodes_[n].x, nodes_[n].y, nodes_[n].z);
            for (int i = 0; i < 3; ++i) v[3 * n + static_cast<std::size_t>(i)] = d[static_cast<std::size_t>(i)];
        }
        set_displacements(v);
        const std::string before = report();
        pass(2, kind);
        return report().substr(before.size());
    }
    // Uniaxial stress 100 along x (E = 1e5, nu = 0.25).
    static std::array<double, 3> uniaxial(double x, double y, double z) { return {1e-3 * x, -2.5e-4 * y, -2.5e-4 * z}; }
};

} // namespace

TEST_F(StressOutput, UniformStressPrintsTheSameRowAtTheCentreAndEveryCorner) {
    const auto text = stress_pass(8, 2, uniaxial);
    const auto l = lines_of(text);
    // The group header.
    const std::vector<std::string> header = {
        "", "", "", " Stress Calculation for Element Group No.     1 , Step No.     0", "",
        "     Element Group  ..... = Linear", "     Type of Nonlinearity = None",
        "     Material Model ..... = Linear Elastic Isotropic", "     Element Type  ...... = 8-20 Node Solid",
        "     Integration Order .. = 2 x 2 for 8-node Elements",
        "                            3 x 3  for Elements with more than 8 nodes", "", "",
        " Stress Output at the Nodal Points", "", std::string(84, ' ') + "von  Mises",
        " Element   Node   Stress-XX  Stress-YY  Stress-ZZ  Stress-XY  Stress-YZ  Stress-XZ    Stress          Principal  Stresses"};
    ASSERT_GE(l.size(), header.size() + 11);
    for (std::size_t i = 0; i < header.size(); ++i) EXPECT_EQ(l[i], header[i]) << "line " << i;
    EXPECT_EQ(l[header.size()], "      1  (GC)");
    const Row centre = parse_row(l[header.size() + 1], 17);
    EXPECT_EQ(centre.prefix, "         Center  ");
    const std::vector<double> expected = {100, 0, 0, 0, 0, 0, 100, 100, 0, 0};
    ASSERT_EQ(centre.values.size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) EXPECT_NEAR(centre.values[k], expected[k], 1e-3) << k;
    for (int n = 1; n <= 8; ++n) {
        const Row row = parse_row(l[header.size() + 1 + static_cast<std::size_t>(n)], 17);
        std::ostringstream prefix;
        prefix << std::string(8, ' ') << std::setw(7) << elements_[0].nodes[static_cast<std::size_t>(n - 1)] << "  ";
        EXPECT_EQ(row.prefix, prefix.str());
        for (std::size_t k = 0; k < 10; ++k) EXPECT_NEAR(row.values[k], expected[k], 1e-3) << "node " << n << " field " << k;
    }
    // The small-displacement energy line: W / V = sigma eps / 2.
    EXPECT_EQ(l[header.size() + 10], "        ( Elas. Strain Energy Density=0.500000E-01)");
    EXPECT_EQ(driver::RESULT_FILE_STATE.words_in_block, 0);  // output kind 1: printed, no result record
}

TEST_F(StressOutput, OutputKindsDecideWhatIsPrintedAndRecorded) {
    // In a full-output step every element keeps its kind; otherwise an
    // element the output nodes do not select stores nothing (kind 3 prints
    // only, kind 2 in a linear run does nothing).
    struct Case {
        int kind;
        bool full;
        bool printed;
        int records;
    } cases[] = {{1, true, true, 0}, {2, true, false, 1}, {3, true, true, 1}, {4, true, false, 0},
                 {2, false, false, 0}, {3, false, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + (c.full ? " full-output step" : " other step"));
        nodes_.clear();
        elements_.clear();
        driver::RESULT_FILE_STATE.reset();
        driver::RESULT_FILE_STATE.position = c.full ? 1 : 0;
        const auto text = stress_pass(8, 2, uniaxial, c.kind);
        EXPECT_EQ(text.find("  (GC)") != std::string::npos, c.printed);
        // An eight-node record is 45 + 9 x 8 words: element number and length
        // first (4-byte floats); the centre stress at words 38 to 43 and its
        // von Mises value at 44; the first node's block from word 45.
        const auto& rs = driver::RESULT_FILE_STATE;
        ASSERT_EQ(rs.words_in_block, 117 * c.records);
        if (c.records == 1) {
            const auto word = [&](std::size_t w) { return std::bit_cast<float>(rs.buffer.at(w)); };
            EXPECT_EQ(word(0), 1.0f);
            EXPECT_EQ(word(1), 117.0f);
            EXPECT_NEAR(word(38), 100.0f, 1e-3f);  // centre stress xx of the uniaxial field
            EXPECT_NEAR(word(39), 0.0f, 1e-3f);
            EXPECT_NEAR(word(44), 100.0f, 1e-3f);
            EXPECT_EQ(word(45), static_cast<float>(elements_[0].nodes[0]));
            EXPECT_NEAR(word(47), 100.0f, 1e-3f);
        }
    }
}

TEST_F(StressOutput, StrainSwitchPrintsElementHeadersAndStrainTables) {
    auto& so = modeldb::ANALYSIS_CONTROL.strain_output;
    so = {1, 1, 0, 0, 0, 1};  // switch, total, thermal, creep, plastic, principal
    const auto l = lines_of(stress_pass(8, 2, uniaxial));
    const auto at = [&](const std::string& s) {
        for (std::size_t i = 0; i < l.size(); ++i)
            if (l[i] == s) return i;
        ADD_FAILURE() << "missing line: " << s;
        return std::size_t{0};
    };
    EXPECT_NE(std::find(l.begin(), l.end(), " Stress and Strain Calculation for Element Group No.     1 , Step No.     0"), l.end());
    const std::size_t title = at(" Stress and Strain Output at the Nodal Points");
    EXPECT_EQ(l[title + 1], "");
    EXPECT_EQ(l[title + 2], " Element Number =       1  (GC)");
    EXPECT_EQ(l[title + 3], std::string(84, ' ') + "von  Mises");
    EXPECT_EQ(l[title + 4].substr(0, 20), " STRESS    Node   St");
    const std::size_t total = at(" TOTAL ");
    EXPECT_EQ(l[total + 1], " STRAIN    Node   Strain-XX  Strain-YY  Strain-ZZ   Gamma-XY   Gamma-YZ   Gamma-XZ");
    const Row centre = parse_row(l[total + 2], 17);
    EXPECT_EQ(centre.prefix, "         Center  ");
    ASSERT_EQ(centre.values.size(), 6u);
    EXPECT_NEAR(centre.values[0], 1e-3, 1e-8);
    EXPECT_NEAR(centre.values[1], -2.5e-4, 1e-8);
    const std::size_t principal = at(" Principal" + std::string(41, ' '));
    EXPECT_EQ(l[principal + 1], " Strain   Node     First      Second     Third  ");
    const Row p = parse_row(l[principal + 2], 17);
    ASSERT_EQ(p.values.size(), 3u);
    EXPECT_NEAR(p.values[0], 1e-3, 1e-8);
    EXPECT_NEAR(p.values[1], -2.5e-4, 1e-8);
    EXPECT_NEAR(p.values[2], -2.5e-4, 1e-8);
}

TEST_F(StressOutput, PrincipalStrainsOfAPureShearAreHalfTheEngineeringShear) {
    auto& so = modeldb::ANALYSIS_CONTROL.strain_output;
    so = {1, 0, 0, 0, 0, 1};
    const double g = 4e-4;  // engineering shear gamma_xy
    const auto l = lines_of(stress_pass(8, 2, [&](double x, double y, double) { return std::array<double, 3>{0.5 * g * y, 0.5 * g * x, 0}; }));
    std::size_t principal = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i] == " Principal" + std::string(41, ' ')) principal = i;
    ASSERT_GT(principal, 0u);
    const Row p = parse_row(l[principal + 2], 17);
    EXPECT_NEAR(p.values[0], g / 2, 1e-9);
    EXPECT_NEAR(p.values[1], 0, 1e-9);
    EXPECT_NEAR(p.values[2], -g / 2, 1e-9);
}

TEST_F(StressOutput, TwentyNodeElementExtrapolatesALinearStressAndAveragesMidsides) {
    // u = c x^2 / 2 with nu = 0: sigma_xx = E c x, linear, which the
    // 2 x 2 x 2 extrapolation and the midside means reproduce exactly.
    const double c = 1e-3;
    const auto l = lines_of(stress_pass(20, 0, [&](double x, double, double) { return std::array<double, 3>{c * x * x / 2, 0, 0}; }, 1, 0.0));
    std::size_t first = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i] == "      1  (GC)") first = i + 1;
    ASSERT_GT(first, 0u);
    const Row centre = parse_row(l[first], 17);
    EXPECT_NEAR(centre.values[0], 1e5 * c * 0.5, 1e-3);
    for (int slot = 1; slot <= 20; ++slot) {
        const Row row = parse_row(l[first + static_cast<std::size_t>(slot)], 17);
        const std::int32_t node = elements_[0].nodes[static_cast<std::size_t>(slot - 1)];
        EXPECT_EQ(std::stoi(row.prefix), node);
        EXPECT_NEAR(row.values[0], 1e5 * c * nodes_[static_cast<std::size_t>(node - 1)].x, 1e-3) << "slot " << slot;
        for (int k = 1; k < 6; ++k) EXPECT_NEAR(row.values[static_cast<std::size_t>(k)], 0.0, 1e-9);
    }
}

class StressOutputDirect : public soltest::SolidFixture {
protected:
    // One element made current with point tables filled by the test.
    void prepare(int nodes) {
        set_material(1, {1.0e5, 0.3});
        brick(1, 1, 1, 1, 1, 1, nodes);
        build();
        SET_EGROUP(1);
        GET_ELEM_DOFS(nodes, 3);
        auto& c = equations::ELEM_LAYOUT_WORDS;
        c.ELEM_NODE_COUNT = nodes;
        c.ELEM_DOF_COUNT = 3 * nodes;
        c.ELEM_NODE_PRESENT.fill(nodes == 20 ? -1 : 0);
        for (int i = 0; i < 3 * nodes; ++i) ELEM_NODE_DATA.coords[static_cast<std::size_t>(i)] = ELEM_DOFS.coords[static_cast<std::size_t>(i)];
        POINT_ARRAYS.reset();
        MAT_POINT_PROPS.reset();
        driver::STEP_STATE.STRESS_PASS_KIND = 1;
    }
    std::string printed(int order, int code) {
        const std::string before = report();
        SOLID_STRESS_OUT(order, 3, code, 0, 0, 0);
        return report().substr(before.size());
    }
};

TEST_F(StressOutputDirect, NearestPointModePrintsMappedPointsInPointOrder) {
    prepare(20);
    ELEM_GAUSS_WORK.RECOVERY_MODE = 1;
    modeldb::ANALYSIS_CONTROL.strain_output = {0, 1, 0, 0, 0, 0};
    MAT_POINT_PROPS.strain_print = {1, 0, 0, 0, 0};
    for (int p = 1; p <= 27; ++p) {
        POINT_ARRAYS.stress[static_cast<std::size_t>(p - 1)] = p;         // sigma_xx = point number
        POINT_ARRAYS.total[static_cast<std::size_t>(p - 1)] = p * 1e-3;   // eps_xx likewise
    }
    const auto l = lines_of(printed(3, 1));
    // Points with a nearest node, in point order, labelled with that node.
    const int map27[27] = {7, 19, 3, 14, 0, 10, 6, 18, 2, 15, 0, 11, 0, 0, 0, 13, 0, 9, 8, 20, 4, 16, 0, 12, 5, 17, 1};
    std::size_t at = 1;  // the element line, then the rows
    ASSERT_EQ(l[0], "      1  (GC)");
    int rows = 0;
    for (int p = 1; p <= 27; ++p) {
        if (map27[p - 1] == 0) continue;
        const Row row = parse_row(l[at++], 17);
        EXPECT_EQ(std::stoi(row.prefix), elements_[0].nodes[static_cast<std::size_t>(map27[p - 1] - 1)]) << "point " << p;
        EXPECT_NEAR(row.values[0], p, 1e-9);
        ++rows;
    }
    EXPECT_EQ(rows, 20);
    // The strain table lists all 27 points.
    EXPECT_EQ(l[at], " TOTAL  ");
    EXPECT_EQ(l[at + 1], " STRAIN     IPT   Strain-XX  Strain-YY  Strain-ZZ   Gamma-XY   Gamma-YZ   Gamma-XZ");
    for (int p = 1; p <= 27; ++p) {
        const Row row = parse_row(l[at + 1 + static_cast<std::size_t>(p)], 17);
        EXPECT_EQ(std::stoi(row.prefix), p);
        EXPECT_NEAR(row.values[0], p * 1e-3, 1e-9);
    }
    // The centre values of the result record are those of point 14, and
    // the nodes take their nearest points.
    EXPECT_DOUBLE_EQ(STRESS_OUT_3D.centre_stress[0], 14.0);
    EXPECT_DOUBLE_EQ(STRESS_OUT_3D.stress[0], 27.0);  // node 1 <- point 27
    EXPECT_DOUBLE_EQ(STRESS_OUT_3D.stress[6], 1.0);   // node 7 <- point 1
}

TEST_F(StressOutputDirect, PlasticCornersPrintTheirPointsOwnStress) {
    prepare(8);
    ELEM_GAUSS_WORK.RECOVERY_MODE = 2;
    // Points 1..8: sigma_xx = 10 p; point 8 (nearest node 1) and point 1
    // (nearest node 7) plastic. The stored yield radii are large, so the
    // elastic corners keep their extrapolated values.
    for (int p = 1; p <= 8; ++p) {
        POINT_ARRAYS.stress[static_cast<std::size_t>(p - 1)] = 10.0 * p;
        POINT_ARRAYS.state[static_cast<std::size_t>(p - 1)] = (p == 8 || p == 1) ? 2 : 1;
        materials::GP_PLASTIC_TABLES.yield[static_cast<std::size_t>(p - 1)] = 1e9;
    }
    const auto l = lines_of(printed(2, 3));
    ASSERT_GE(l.size(), 10u);
    EXPECT_EQ(l[0], "      1  (GC)");
    // Not all corners are plastic: the centre prints elastic.
    EXPECT_EQ(l[1].substr(0, 19), "     Center Elastic");
    for (int n = 1; n <= 8; ++n) {
        const std::string& line = l[1 + static_cast<std::size_t>(n)];
        const bool plastic = n == 1 || n == 7;
        EXPECT_EQ(line.substr(11, 8), plastic ? " Plastic" : " Elastic") << line;
        const Row row = parse_row(line, 19);
        if (n == 1) {
            EXPECT_NEAR(row.values[0], 80.0, 1e-9);  // point 8's own stress
        }
        if (n == 7) {
            EXPECT_NEAR(row.values[0], 10.0, 1e-9);  // point 1's own stress
        }
    }
}

TEST(PrincipalStresses, ClosedFormRootsLargestFirst) {
    struct Case {
        std::array<float, 6> s;  // xx, yy, zz, xy, xz, yz
        std::array<float, 3> expected;
    } cases[] = {
        {{0, 0, 0, 50, 0, 0}, {50, 0, -50}},      // pure shear: trace and determinant vanish
        {{0, 0, 0, 0, 0, 0}, {0, 0, 0}},
        {{-80, 0, 0, 0, 0, 0}, {0, 0, -80}},
        {{30, 30, 30, 0, 0, 0}, {30, 30, 30}},    // hydrostatic
        {{3, 2, 1, 1, 0, 0}, {(5 + std::sqrt(5.0f)) / 2, (5 - std::sqrt(5.0f)) / 2, 1}},
    };
    for (const auto& c : cases) {
        std::array<float, 3> p{};
        driver::PRINCIPAL_3D(c.s, p);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[static_cast<std::size_t>(i)], c.expected[static_cast<std::size_t>(i)], 1e-4f * (1 + std::abs(c.expected[0])))
                << c.s[0] << " " << c.s[3];
    }
}
