// Table interpolation and the mixture rules, on a media object built in the
// test with hand-made substance records.
#include <gtest/gtest.h>

#include <cmath>

#include "media/media_prop.h"
#include "media/mixture_rules.h"
#include "tests/media/test_host.h"

namespace {

// At a node the slope is that of the interval to its right, or to its left for the last node.
struct InterpolationCase {
    double x, value, slope;
};

// The interval slopes are 10, -10 and 10, so at x = 3 the value is 20 - 10 * (3 - 2) = 10. Outside
// the table the value is that of the nearest end and the slope is 0.
TEST(TableInterpolation, ExactAtNodesLinearBetweenClampedOutside) {
    const double xs[] = {1, 2, 4, 8};
    const double ys[] = {10, 20, 0, 40};
    const InterpolationCase cases[] = {
        {0.5, 10, 0}, {1, 10, 10}, {1.5, 15, 10}, {2, 20, -10}, {3, 10, -10},
        {4, 0, 10},   {6, 20, 10}, {8, 40, 10},   {9, 40, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(InterpolateTable(c.x, xs, 4, ys), c.value) << c.x;
        double slope = -1;
        EXPECT_DOUBLE_EQ(InterpolateTableWithSlope(c.x, xs, 4, &slope, ys), c.value) << c.x;
        EXPECT_DOUBLE_EQ(slope, c.slope) << c.x;
    }
    // A match gives the node's own index and an argument outside gives the nearest end, so the
    // result can index the table directly.
    EXPECT_EQ(BinarySearchSorted(4, 4, xs), 2);
    EXPECT_EQ(BinarySearchSorted(0, 4, xs), 0);
    EXPECT_EQ(BinarySearchSorted(100, 4, xs), 3);
}

TEST(TableInterpolation, BracketSearchFindsTheEnclosingInterval) {
    const double xs[] = {1, 2, 4, 8};
    struct Case {
        double x;
        int start;
        double lower, upper;
        int index;
    };
    // The index is that of the upper node: 3 lies between 2 and 4, so it is 2. At or beyond an end
    // both bounds are the same node. The search does not go back before its start: 1.5 from index
    // 2 gives 4 and 4, not 1 and 2.
    const Case cases[] = {{3, 0, 2, 4, 2}, {0, 0, 1, 1, 0}, {8, 0, 8, 8, 3}, {1.5, 2, 4, 4, 2}, {5, 1, 4, 8, 3}};
    for (const Case& c : cases) {
        double lo = 0, hi = 0;
        int index = -1;
        BracketSearch(c.x, 4, &lo, xs, c.start, &hi, &index);
        EXPECT_EQ(lo, c.lower) << c.x;
        EXPECT_EQ(hi, c.upper) << c.x;
        EXPECT_EQ(index, c.index) << c.x;
    }
}

// An argument that compares with nothing (NaN, from a host value or a
// failed iteration) stays inside the table: the value is NaN, the interval
// is one of the table's. The arrays carry a sentinel entry after the n used
// ones, which a look-up past the end would meet.
TEST(TableInterpolation, NotANumberStaysInsideTheTable) {
    const double nan = std::nan("");
    const double xs[] = {1, 2, 4, 1e300};
    const double ys[] = {10, 20, 0, 1e300};
    // One used entry leaves no interval to interpolate in, so a finite value is accepted for n =
    // 1; with three entries the NaN has to come through.
    for (int n : {1, 3}) {
        EXPECT_TRUE(std::isnan(InterpolateTable(nan, xs, n, ys)) || n == 1) << n;
        double slope = -1;
        const double value = InterpolateTableWithSlope(nan, xs, n, &slope, ys);
        EXPECT_TRUE(std::isnan(value) || n == 1) << n;
        // With n = 3, a slope taken from the last used node to the sentinel would be 1e300 /
        // (1e300 - 4), about 1, and fail here.
        EXPECT_TRUE(slope == 0 || slope == 10 || slope == -10) << n << ": " << slope;
        double lo = 0, hi = 0;
        int index = -1;
        BracketSearch(nan, n, &lo, xs, 0, &hi, &index);
        EXPECT_GE(index, 0) << n;
        EXPECT_LT(index, n) << n;
        EXPECT_LE(hi, xs[n - 1]) << n;
        EXPECT_GE(lo, xs[0]) << n;
    }
}

TEST(SmallNumerics, InverseAndQuadraticFit) {
    const double m[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    double inv[9], product[9];
    ASSERT_EQ(Invert3x3(m, inv), 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            product[3 * i + j] = 0;
            for (int k = 0; k < 3; ++k) product[3 * i + j] += m[3 * i + k] * inv[3 * k + j];
            EXPECT_NEAR(product[3 * i + j], i == j ? 1 : 0, 1e-15);
        }
    // The second row is twice the first, so there is no inverse and the return is 1 instead of 0.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    EXPECT_EQ(Invert3x3(singular, inv), 1);
    // Four points of an exact parabola (4.5, 3, 2.5, 4.5) for three coefficients: the fit has no
    // residual and must give them back, highest power first.
    const double x[] = {1, 2, 3, 5};
    double y[4], abc[3];
    for (int k = 0; k < 4; ++k) y[k] = 0.5 * x[k] * x[k] - 3 * x[k] + 7;
    ASSERT_EQ(PolyFitLeastSquares(x, 4, y, abc), 0);
    EXPECT_NEAR(abc[0], 0.5, 1e-10);
    EXPECT_NEAR(abc[1], -3, 1e-10);
    EXPECT_NEAR(abc[2], 7, 1e-10);
    // A single distinct x cannot fix a parabola, so the fit returns 1.
    const double same[] = {2, 2, 2};
    EXPECT_EQ(PolyFitLeastSquares(same, 3, y, abc), 1);
}

// A media object with n hand-made components in subdomain row 0.
class MixtureRules : public ::testing::Test {
protected:
    // Must stay declared before media, which is built with its address: members are destroyed in
    // reverse order, so the host outlives the media object.
    TestHost host;
    CMediaProp media{&host};
    SubdomainData sd{};
    CellData cell{};

    // The substance table and the row come before the entries that refer to them. A failed ASSERT
    // returns from make() alone, and the test body would go on with a half-built object.
    void make(int n, double modelCode) {
        ASSERT_TRUE(media.AllocSubstances(n));
        ASSERT_TRUE(media.InitSubdomainRows(1));
        ASSERT_TRUE(media.AllocSubdomainComponents(0, n));
        // Component i is substance i, so rec(i) is also the record of component i.
        for (int i = 0; i < n; ++i) ASSERT_TRUE(media.SetSubdomainComponent(0, i, i));
        sd.nComponents = n;
        sd.ModelCode = modelCode;
        cell.pSubdomain = &sd;
    }
    SubstanceRecord& rec(int i) { return media.pSubstTable[i]; }
};

TEST_F(MixtureRules, FractionsAreNormalised) {
    make(3, 0);
    // The negative fraction is cut to 0 before summing: 0.2 + 0.6 = 0.8, which gives 0.2 / 0.8 =
    // 0.25 and 0.6 / 0.8 = 0.75.
    const double y[3] = {0.2, -0.1, 0.6};
    double out[3];
    NormalizeFractions(media, y, out, &cell);
    EXPECT_DOUBLE_EQ(out[0], 0.25);
    EXPECT_EQ(out[1], 0);
    EXPECT_DOUBLE_EQ(out[2], 0.75);
}

TEST_F(MixtureRules, SpecificHeatSumsFromTheStartComponent) {
    make(2, 0);
    rec(0).Cp = 1000;
    rec(1).Cp = 2000;
    const double y[2] = {0.25, 0.75};
    // Starting at 1 drops the first term without rescaling the rest, 0.75 * 2000 = 1500; a start
    // past the last component leaves an empty sum.
    EXPECT_DOUBLE_EQ(MixCp(media, y, 300, &cell, 0), 1750);
    EXPECT_DOUBLE_EQ(MixCp(media, y, 300, &cell, 1), 1500);
    EXPECT_EQ(MixCp(media, y, 300, &cell, 2), 0);
    sd.nComponents = 1;  // one component: its own cp whatever the start
    EXPECT_DOUBLE_EQ(MixCp(media, y, 300, &cell, 1), 1000);
    sd.nComponents = 5;  // more than the row holds: only the row's components count
    EXPECT_DOUBLE_EQ(MixCp(media, y, 300, &cell, 0), 1750);
}

TEST_F(MixtureRules, GasViscosityAndConductivityAreMoleWeighted) {
    make(2, 0);
    rec(0).MolarMass = 0.002;
    rec(1).MolarMass = 0.032;
    rec(0).Mu = 1e-5;
    rec(1).Mu = 2e-5;
    rec(0).Lambda = 0.2;
    rec(1).Lambda = 0.03;
    double y[2] = {0.5, 0.5};
    // Mole weights y / M are 250 and 15.625, so the light component dominates: the conductivity is
    // 50.46875 / 265.625 = 0.19.
    const double w0 = 0.5 / 0.002, w1 = 0.5 / 0.032;
    EXPECT_DOUBLE_EQ(MixMu(media, y, 1e5, 300, 0, &cell), (w0 * 1e-5 + w1 * 2e-5) / (w0 + w1));
    EXPECT_DOUBLE_EQ(MixLambda(media, y, 300, &cell, 0), (w0 * 0.2 + w1 * 0.03) / (w0 + w1));
    EXPECT_DOUBLE_EQ(MixMuNorm(media, y, 1e5, 300, &cell), (w0 * 1e-5 + w1 * 2e-5) / (w0 + w1));
    // With no component left there are no weights either, and the result is 0, not the NaN of 0 /
    // 0.
    EXPECT_EQ(MixMu(media, y, 1e5, 300, 2, &cell), 0);
}

TEST_F(MixtureRules, LiquidConductivityOfEqualComponentsIsTheirs) {
    make(2, 100);
    rec(0).Lambda = rec(1).Lambda = 0.5;
    const double y[2] = {0.5, 0.5};
    EXPECT_DOUBLE_EQ(MixLambda(media, y, 300, &cell, 0), 0.5);
    EXPECT_DOUBLE_EQ(MixLambdaNorm(media, y, 300, &cell), 0.5);
}

TEST_F(MixtureRules, SingleLiquidComponentUsesItsOwnValues) {
    make(1, 100);
    rec(0).Lambda = 0.6;
    rec(0).Mu = 1e-3;
    const double y[1] = {-3};  // not normalised, not even read
    EXPECT_EQ(MixLambdaNorm(media, y, 300, &cell), 0.6);
    EXPECT_EQ(MixMuNorm(media, y, 1e5, 300, &cell), 1e-3);
}

TEST_F(MixtureRules, MixturesLargerThanTheUsualBuffersWork) {
    make(30, 0);
    std::vector<double> y(30, 1.0 / 30);
    for (int i = 0; i < 30; ++i) {
        // Molar masses run from 0.01 to 0.30, so the mole weights differ thirtyfold; equal values
        // must still average to themselves.
        rec(i).MolarMass = 0.01 * (i + 1);
        rec(i).Mu = 3e-5;
        rec(i).Lambda = 0.04;
    }
    EXPECT_DOUBLE_EQ(MixMuNorm(media, y.data(), 1e5, 300, &cell), 3e-5);
    EXPECT_DOUBLE_EQ(MixLambdaNorm(media, y.data(), 300, &cell), 0.04);
}

TEST_F(MixtureRules, EnthalpyRules) {
    // SetConstCpFlags takes no cell and so cannot see sd; the host's subdomain gets the same
    // component count.
    host.subdomains.resize(1);
    host.subdomains[0].nComponents = 2;
    make(2, 0);
    rec(0).Cp = 1000;
    rec(1).Cp = 3000;
    double y[2] = {0.5, 0.5};
    // Constant cp in every component: h = T cp.
    ASSERT_EQ(media.SetConstCpFlags(1), 1);
    ASSERT_EQ(media.pSubdomainConstCp[0], 1);
    EXPECT_DOUBLE_EQ(MixEnthalpy(media, &cell, 0, y, 1e5, 400), 400 * 2000.0);
    // A tabulated cp: the integral of the piecewise-linear cp.
    const double T[2] = {300, 500}, cp[2] = {1000, 1400};
    rec(0).CpArray_count = 2;
    rec(0).CpArrayT = const_cast<double*>(T);
    rec(0).CpArray = const_cast<double*>(cp);
    double h[2], slope[2];
    rec(0).EnthalpyArray = h;
    rec(0).CpArraySlope = slope;
    // Below the first node cp counts as constant down to 0 K, hence 300 * 1000 = 300000. The slope
    // entry is half of dcp/dT, 0.5 * 400 / 200 = 1, ready to multiply the squared temperature
    // step. The second node adds 200 K at the mean cp of 1200, which gives 540000.
    h[0] = 300 * 1000.0;
    slope[0] = 0.5 * 400 / 200;
    h[1] = h[0] + 200 * 1200.0;
    // The flag is stored per row, so it has to be set again after a record gains or loses its cp
    // table.
    ASSERT_EQ(media.SetConstCpFlags(1), 1);
    EXPECT_EQ(media.pSubdomainConstCp[0], 0);
    const double h0 = ComponentEnthalpy(400, rec(0));
    // 300000 + 100000 + 10000 = 410000; beyond the last node cp stays at 1400, and below the first
    // at 1000.
    EXPECT_DOUBLE_EQ(h0, 300000 + 100 * 1000 + 100 * 100 * 1.0);
    EXPECT_DOUBLE_EQ(ComponentEnthalpy(600, rec(0)), h[1] + 100 * 1400);
    EXPECT_DOUBLE_EQ(ComponentEnthalpy(200, rec(0)), 200 * 1000.0);
    // 0.5 * 410000 + 0.5 * 1200000 = 805000: one tabulated component switches the row to a sum
    // over components, each by its own rule.
    EXPECT_DOUBLE_EQ(MixEnthalpy(media, &cell, 0, y, 1e5, 400), 0.5 * h0 + 0.5 * 400 * 3000);
    EXPECT_DOUBLE_EQ(MixEnthalpy(media, &cell, 1, y, 1e5, 400), 0.5 * 400 * 3000);
    rec(0).CpArray_count = 0;  // the arrays belong to the test
    // The fixture's media object outlives these local arrays, so the record must let go of them
    // before the body ends.
    rec(0).CpArrayT = rec(0).CpArray = rec(0).EnthalpyArray = rec(0).CpArraySlope = nullptr;
}

TEST_F(MixtureRules, CompressibleLiquidAtItsReferencePressure) {
    make(1, 600);
    // Both equation types must give Rho back at CompLiqP0 and a higher density at 100 times that
    // pressure; type 2 below gives 0.
    for (int type : {0, 1}) {
        SubstanceRecord& r = rec(0);
        r.StateEquationType = type;
        r.Rho = 1000;
        r.CompLiqP0 = 1e5;
        r.CompLiqB.value = 3e8;
        r.CompLiqC.value = 0.09;
        r.CompLiqN.value = 7;
        EXPECT_DOUBLE_EQ(CompressibleLiquidDensity(1e5, 300, r), 1000) << type;
        EXPECT_NEAR(CompressibleLiquidEnthalpy(1e5, 300, r), 0, 1e-9) << type;
        EXPECT_GT(CompressibleLiquidDensity(1e7, 300, r), 1000) << type;
    }
    rec(0).StateEquationType = 2;
    EXPECT_EQ(CompressibleLiquidDensity(1e7, 300, rec(0)), 0);
}

// A row whose entries the host has not set (or whose records were replaced
// by a new load) holds no record: such components contribute nothing.
TEST_F(MixtureRules, ComponentsNotSetContributeNothing) {
    // make() is not used because it would fill the row; here the row exists but its entry is never
    // set.
    ASSERT_TRUE(media.AllocSubstances(1));
    ASSERT_TRUE(media.InitSubdomainRows(1));
    ASSERT_TRUE(media.AllocSubdomainComponents(0, 1));
    sd.nComponents = 1;
    cell.pSubdomain = &sd;
    double y[1] = {1};
    for (double code : {0.0, 100.0}) {
        sd.ModelCode = code;
        EXPECT_EQ(MixCp(media, y, 300, &cell, 0), 0) << code;
        EXPECT_EQ(MixMuNorm(media, y, 1e5, 300, &cell), 0) << code;
        EXPECT_EQ(MixLambdaNorm(media, y, 300, &cell), 0) << code;
        EXPECT_EQ(MixEnthalpy(media, &cell, 0, y, 1e5, 300), 0) << code;
    }
}

TEST_F(MixtureRules, CellsOutsideTheRowsContributeNothing) {
    make(2, 0);
    rec(0).Cp = rec(1).Cp = 1000;
    const double y[2] = {0.5, 0.5};
    // Only row 0 exists, so 3 lies past the rows and -1 before them; the cell points at sd, so
    // changing sd is enough.
    sd.iSubdomain = 3;
    EXPECT_EQ(MixCp(media, y, 300, &cell, 0), 0);
    sd.iSubdomain = -1;
    EXPECT_EQ(ComponentCount(media, &cell), 0);
    EXPECT_EQ(ComponentCount(media, nullptr), 0);
}

} // namespace
