// Fitting hyperelastic and viscoelastic constants to test curves: Mooney-
// Rivlin and Ogden constants to Treloar's rubber data and a Prony series to
// a relaxation curve, each against a least-squares fit that numpy or scipy
// computes in the test; the printed tables and the .LAG and .plt files; and
// the errors of bad test data.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "material_fixture.h"
#include "solver/driver/main_program.h"
#include "solver/driver/driver_records.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "solver/materials/curve_fit.h"
#include "solver/materials/material_checks.h"
#include "solver/materials/property_tables.h"
#include "tests/support/run_program.h"
#include "tools/modelwriter/model_text.h"

using namespace solver;
using namespace solver::materials;

namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, with numpy and scipy

struct Point {
    double x, y;
};

std::vector<Point> treloar_uniaxial() {
    std::ifstream in(std::string(TARNVALE_SOURCE_DIR) + "/tests/data/treloar/uniaxial.csv");
    std::vector<Point> p;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line[0] == 's') continue;
        const auto comma = line.find(',');
        p.push_back({std::stod(line.substr(0, comma)), std::stod(line.substr(comma + 1))});
    }
    return p;
}

std::string points_text(const std::vector<Point>& p) {
    std::ostringstream s;
    s.precision(10);
    for (const auto& q : p) s << " " << q.x << " " << q.y;
    return s.str();
}

// Runs a Python script with numpy and scipy; its printed numbers.
std::vector<double> python(const std::string& script) {
    const auto r = testsupport::run_program(kPython, {"-c", script});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::istringstream in(r.out);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
}

bool python_with_scipy() {
    return std::filesystem::exists(kPython) &&
           testsupport::run_program(kPython, {"-c", "import numpy, scipy"}).exit_code == 0;
}

class CurveFit : public mattest::MaterialFixture {
protected:
    void SetUp() override {
        MaterialFixture::SetUp();
        if (!python_with_scipy()) GTEST_SKIP() << "needs /usr/bin/python3 with numpy and scipy (python3-numpy, python3-scipy)";
    }
    // The model database of the description, registered; set 1 with E, nu.
    void model(const std::string& description, double E = 10.0, double nu = 0.3) {
        std::istringstream in(description);
        auto text = modelwriter::parse_model_text(in, "fit");
        text.db.set_fields(".MAT", 520);
        text.db.create(".MAT", 1);
        text.db.write(dir() / "prob");
        modeldb::reset_store();
        modeldb::REGISTER_TABLES();
        driver::MATERIAL_TABLES.reset();
        tables(1, E, nu);
        mark_ = report().size();
        modeldb::GROUP_TABLE.rows = {{1, 0, 0, 0, 0, 0, 0, 0, 0}};
    }
    // Runs the fit of set 1; true when it stored constants.
    bool fit() {
        std::int32_t fitted = 0;
        CURVE_FIT(1, 1, 4, fitted);
        return fitted == 1;
    }
    std::string file(const char* suffix) const {
        std::ifstream in(dir() / (std::string("prob") + suffix));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::size_t mark_ = 0;
    // The model column of the printed data table rows (of the report since
    // the last model).
    std::vector<double> theory_column() const {
        std::vector<double> v;
        const std::string r = report();
        std::istringstream in(r.substr(std::min(mark_, r.size())));
        bool table = false;
        for (std::string line; std::getline(in, line);) {
            if (line.find(std::string(46, '_')) != std::string::npos) {
                table = true;
                continue;
            }
            std::istringstream row(line);
            double a = 0, b = 0, c = 0;
            if (table && (row >> a >> b >> c)) v.push_back(c);
            else if (table && line.find_first_not_of(' ') != std::string::npos) table = false;
        }
        return v;
    }
};

} // namespace

// Mooney-Rivlin constants fitted to Treloar's simple-tension data by linear
// least squares: two constants to the points up to a stretch of 3.6, five
// to all of them. The constants (two) and the model stresses (five, whose
// normal equations are poorly conditioned) equal those of numpy's
// least-squares solution of the same columns. (Two constants over the whole
// range give C10 + C01 < 0, an error of BadDataEndsTheRunWithItsMessage.)
TEST_F(CurveFit, MooneyRivlinToTreloarMatchesNumpy) {
    const auto all = treloar_uniaxial();
    struct Case {
        int n;
        std::size_t points;
        const char* warning;  // the number of constants the range asks for
    } cases[] = {{2, 8, "         increased to be   5 based on the range of"},
                 {5, all.size(), "         increased to be   6 based on the range of"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const std::vector<Point> data(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.points));
        std::ostringstream xs, ys;
        xs.precision(10);
        ys.precision(10);
        for (const auto& p : data) xs << p.x << ",", ys << p.y << ",";
        model("fit-curve 1 mooney 100 " + std::to_string(c.n) + points_text(data));
        ASSERT_TRUE(fit());
        const std::string script =
            "import numpy as np\nl=np.array([" + xs.str() + "]);s=np.array([" + ys.str() + "])\n"
            "E=2*(l-l**-2);F=2*(1-l**-3);t=l*l+2/l-3;o=2*l+l**-2-3\n"
            "cols=[E,F]+([2*t*E,t*F+o*E,2*o*F] if " + std::to_string(c.n) + ">=5 else [])\n"
            "A=np.column_stack(cols);c=np.linalg.lstsq(A,s,rcond=None)[0];m=A@c\n"
            "print(*c);print(*m);print(np.sqrt(np.sum((s-m)**2)))\n";
        const auto v = python(script);
        ASSERT_EQ(v.size(), static_cast<std::size_t>(c.n) + data.size() + 1);
        // Stored order C10, C01, C11, C20, C02: numpy's columns are C10, C01, C20, C11, C02.
        if (c.n == 2) {
            EXPECT_NEAR(mooney_constant(1, 1), v[0], 1e-6 * std::abs(v[0]));
            EXPECT_NEAR(mooney_constant(2, 1), v[1], 1e-6 * std::abs(v[1]));
        }
        const auto theory = theory_column();
        ASSERT_EQ(theory.size(), data.size());
        for (std::size_t i = 0; i < data.size(); ++i)
            EXPECT_NEAR(theory[i], v[static_cast<std::size_t>(c.n) + i], 5e-4 * (1 + std::abs(theory[i]))) << i;
        EXPECT_NEAR(CURVE_FIT_WORK.error, v.back(), 1e-3 * v.back() + 1e-6);
        EXPECT_TRUE(has(c.warning)) << report();
        EXPECT_TRUE(has(" Curve Fitting for Mooney-Rivlin Material Constants"));
        // ".LAG": the header and one line per constant; ".plt": the block.
        const std::string lag = file(".LAG");
        EXPECT_NE(lag.find("Material Set no."), std::string::npos);
        EXPECT_NE(lag.find(" Mooney-Rivilin Constants"), std::string::npos);
        EXPECT_NE(lag.find("   Constant-" + std::to_string(c.n)), std::string::npos);
        const std::string plt = file(".plt");
        EXPECT_NE(plt.find("  strain  "), std::string::npos);
        EXPECT_NE(plt.find(" C* Uniaxial"), std::string::npos);
    }
}

// Mooney-Rivlin data of all three test kinds made by the closed forms of a
// material with C10 = 0.2, C01 = 0.05: the fit recovers the constants.
TEST_F(CurveFit, MooneyRivlinRecoversTheConstantsOfItsOwnClosedForms) {
    const double C10 = 0.2, C01 = 0.05;
    std::ostringstream d;
    d.precision(12);
    const auto nominal = [&](int kind, double l) {
        if (kind == 0) return 2 * (l - std::pow(l, -2)) * (C10 + C01 / l);
        if (kind == 1) return 2 * (l - std::pow(l, -3)) * (C10 + C01);
        return 2 * (l - std::pow(l, -5)) * (C10 + C01 * l * l);
    };
    for (int kind = 0; kind < 3; ++kind)
        for (double l = 1.1; l < 3.0; l += 0.3) d << " " << l << " " << nominal(kind, l);
    model("fit-curve 1 mooney 111 2" + d.str());
    ASSERT_TRUE(fit());
    // The points are held as 4-byte floats.
    EXPECT_NEAR(mooney_constant(1, 1), C10, 1e-6 * C10);
    EXPECT_NEAR(mooney_constant(2, 1), C01, 1e-5 * C01);
    EXPECT_LT(CURVE_FIT_WORK.error, 1e-5);
    for (const char* label : {"   Data in Uniaxial ", "Data in Plane Strain", " Data in Equibiaxial"})
        EXPECT_TRUE(has(label)) << label;
}

// An Ogden fit to Treloar's data: one term asked for, two fitted (stretches
// up to 7.5), each exponent from its search range. scipy's least-squares fit
// of the same two-term model is the reference: the term-by-term fit comes
// within a small factor of its error, and the printed model stresses are the
// model's at the stored constants.
TEST_F(CurveFit, OgdenToTreloarAgainstScipy) {
    const auto data = treloar_uniaxial();
    model("fit-curve 1 ogden 100 1" + points_text(data));
    ASSERT_TRUE(fit());
    EXPECT_TRUE(has("Warning: Number of Ogden constants are increased to be  2"));
    EXPECT_TRUE(has("Warning: Min. & Max. values of ALPH(  1) are not input;"));
    double sum = 0, rms = 0;
    const auto theory = theory_column();
    ASSERT_EQ(theory.size(), data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        double P = 0;
        for (int k = 1; k <= 2; ++k) {
            const double a = ogden_alpha(k, 1), mu = ogden_mu(k, 1);
            P += mu * (std::pow(data[i].x, a - 1) - std::pow(data[i].x, -a / 2 - 1));
        }
        EXPECT_NEAR(theory[i], P, 5e-4 * (1 + std::abs(P))) << i;  // printed E12.4
        rms += (P - data[i].y) * (P - data[i].y);
    }
    rms = std::sqrt(rms / static_cast<double>(data.size()));
    for (int k = 1; k <= 2; ++k) sum += ogden_alpha(k, 1) * ogden_mu(k, 1);
    EXPECT_GT(sum, 0);
    std::ostringstream xs, ys;
    xs.precision(10);
    ys.precision(10);
    for (const auto& p : data) xs << p.x << ",", ys << p.y << ",";
    const auto v = python("import numpy as np\nfrom scipy.optimize import least_squares\n"
                          "l=np.array([" + xs.str() + "]);s=np.array([" + ys.str() + "])\n"
                          "def r(p):\n"
                          "  m=0\n"
                          "  for mu,a in ((p[0],p[1]),(p[2],p[3])): m=m+mu*(l**(a-1)-l**(-a/2-1))\n"
                          "  return m-s\n"
                          "best=min((least_squares(r,x0,method='lm',max_nfev=20000) for x0 in "
                          "([0.3,1.5,0.001,5],[0.5,2,0.01,4],[0.2,1.3,1e-4,6])),key=lambda f:f.cost)\n"
                          "print(np.sqrt(2*best.cost/len(s)))\n");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_LT(rms, 3 * v[0] + 0.02) << "ours " << rms << ", scipy " << v[0];
    EXPECT_LT(rms, 0.1);
    const std::string lag = file(".LAG");
    EXPECT_NE(lag.find(" Ogden Constants"), std::string::npos);
    EXPECT_NE(lag.find("     ALPHI         MUI"), std::string::npos);
}

// A Prony series fitted to the shear relaxation of a material with two
// terms (g 0.3 at tau 0.5, g 0.2 at tau 20): the fitted relaxation function
// follows the data as closely as scipy's least-squares fit of a two-term
// series does, within a small margin, and its constants go to G_i, TAUG_i.
TEST_F(CurveFit, PronySeriesAgainstScipy) {
    const double E = 1000, nu = 0.25;
    const double G0 = E / (2 * (1 + nu));
    std::ostringstream d;
    d.precision(12);
    std::vector<Point> data;
    for (double lt = -2; lt <= 2.0001; lt += 0.25) {
        const double t = std::pow(10.0, lt);
        const double g = 1 - 0.3 * (1 - std::exp(-t / 0.5)) - 0.2 * (1 - std::exp(-t / 20));
        data.push_back({t, G0 * g});
        d << " " << t << " " << G0 * g;
    }
    model("fit-curve 1 visco 100 2" + d.str(), E, nu);
    ASSERT_TRUE(fit());
    double err = 0;
    const auto theory = theory_column();
    ASSERT_EQ(theory.size(), data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        double g = 1;
        for (int k = 1; k <= 2; ++k) g -= visco_g(k, 1) * (1 - std::exp(-data[i].x / visco_tau_g(k, 1)));
        EXPECT_NEAR(theory[i], G0 * g, 1e-3 * G0) << i;
        err += (G0 * g - data[i].y) * (G0 * g - data[i].y);
    }
    err = std::sqrt(err);
    std::ostringstream ts, gs;
    ts.precision(12);
    gs.precision(12);
    for (const auto& p : data) ts << p.x << ",", gs << p.y / G0 << ",";
    const auto v = python("import numpy as np\nfrom scipy.optimize import curve_fit\n"
                          "t=np.array([" + ts.str() + "]);y=np.array([" + gs.str() + "])\n"
                          "f=lambda t,g1,t1,g2,t2:1-g1*(1-np.exp(-t/t1))-g2*(1-np.exp(-t/t2))\n"
                          "p,_=curve_fit(f,t,y,p0=[0.2,1,0.2,10],maxfev=20000)\n"
                          "print(*p);print(np.sqrt(np.sum((f(t,*p)-y)**2)))\n");
    ASSERT_EQ(v.size(), 5u);
    EXPECT_LT(err / G0, v[4] + 0.02) << "ours " << err / G0 << ", scipy " << v[4];
    EXPECT_TRUE(has("        Time       Shear Relaxation Function  "));
    EXPECT_NE(file(".plt").find(" C* Shear Relaxation Function"), std::string::npos);
    EXPECT_NE(file(".LAG").find("-term approximation"), std::string::npos);
}

// Bad test data ends the run with a message that names the set.
TEST_F(CurveFit, BadDataEndsTheRunWithItsMessage) {
    struct Case {
        const char* name;
        std::string curve;
        const char* text;
    } cases[] = {
        {"no test kind", "fit-curve 1 mooney 0 2 1.5 1 2 2", "       Type of test (Uniaxial, or Plane Strain, or Equi-"},
        {"plane strain alone", "fit-curve 1 mooney 10 2 1.5 1 2 2", "       Data in Plane Strain cannot be used alone."},
        {"three Mooney-Rivlin constants", "fit-curve 1 mooney 100 3 1.5 1 2 2",
         "       Number of Mooney-Rivlin constants must be two(2), or"},
        {"five Ogden terms", "fit-curve 1 ogden 100 5 1.5 1 2 2", "       Number of Ogden constants must be between one(1) and"},
        {"too few points", "fit-curve 1 mooney 100 5 1.5 1 2 2", "       Too few data points (2) for 5 constants."},
        {"a drop that starts no kind", "fit-curve 1 mooney 100 2 1.5 1 2 2 1.7 1.5",
         "       The first values of a test kind must rise from row to row; row 3"},
        {"stretches of 1 only", "fit-curve 1 mooney 100 2 1 0 1 0 1 0",
         "Error:  Singular matrix exists during solving Mooney-Rivlin"},
        {"a negative A + B", "fit-curve 1 mooney 100 2" + points_text(treloar_uniaxial()),
         "Error: Mooney-Rivlin constants A+B < 0. from curve fitting"},
        {"relaxation from time 0", "fit-curve 1 visco 100 1 0 300 1 200",
         "            Relaxation function must be defined with nonzero time."},
        {"relaxation above the instantaneous modulus", "fit-curve 1 visco 100 1 0.1 900 1 200",
         "       Relaxation function must be in the descending order."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model(c.curve, 1000, 0.25);
        EXPECT_NE(stops([&] { fit(); }), -1);
        EXPECT_TRUE(has(c.text)) << report();
        EXPECT_TRUE(has("     ( Element Group no.=  1  , Material Set no.=  1 )"));
    }
}

// A second fit rewrites ".plt" from its beginning (nothing of a longer
// earlier file stays) and ".LAG" anew.
TEST_F(CurveFit, SecondFitRewritesItsFiles) {
    {
        std::ofstream old(dir() / "prob.plt");
        old << std::string(100000, 'x') << "\nold tail\n";
    }
    model("fit-curve 1 mooney 100 2 1.2 0.3 1.5 0.6 2.0 0.9");
    ASSERT_TRUE(fit());
    const std::string plt = file(".plt");
    EXPECT_EQ(plt.find("old tail"), std::string::npos);
    EXPECT_LT(plt.size(), 1000u);
    EXPECT_EQ(file(".LAG").find("old"), std::string::npos);
}
