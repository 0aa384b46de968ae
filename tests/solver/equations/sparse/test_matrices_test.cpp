// The test-matrix generator and the MatrixMarket files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "tests/solver/equations/sparse/test_matrices.h"
#include "tests/support/temp_dir_test.h"

namespace vsstest {
namespace {

class TestMatrices : public testsupport::InTempDir {};

TEST_F(TestMatrices, ElasticityStiffnessHasNoRigidTranslationEnergy) {
    // Away from the fixed face, a rigid translation produces no forces.
    const int e = 3;
    const SymMatrix k = elasticity_3d(e, e, e);
    const int nodes_per_layer = (e + 1) * (e + 1);
    for (int d = 0; d < 3; ++d) {
        std::vector<double> u(static_cast<std::size_t>(k.n), 0.0);
        // Moves all free nodes by 1 along direction d, as the equations of a node are consecutive.
        for (int i = d; i < k.n; i += 3) u[static_cast<std::size_t>(i)] = 1.0;
        const auto f = k.multiply(u);
        for (int i = 0; i < k.n; ++i) {
            // Equations start at layer z = 1, because z = 0 has none. With 16 nodes per layer,
            // equations 0 to 47 are layer 1 and equation 48 begins layer 2.
            const int layer = (i / 3) / nodes_per_layer + 1;  // z of the equation's node
            // Layer 1 is left out because its elements also touch the fixed face, which does not
            // move along, so they are strained and do produce forces.
            if (layer >= 2) {
                EXPECT_NEAR(f[static_cast<std::size_t>(i)], 0.0, 1e-13) << "equation " << i;
            }
        }
    }
    // Symmetric positive diagonal, three equations per free node.
    EXPECT_EQ(k.n, 3 * nodes_per_layer * e);
    for (int i = 0; i < k.n; ++i) EXPECT_GT(k.diagonal(i), 0.0);
}

TEST_F(TestMatrices, LaplacianEigenvaluesBracketTheSpectrum) {
    // Gershgorin: all eigenvalues of the 5-point Laplacian lie in (0, 8).
    const auto ev = laplacian_2d_eigenvalues(7, 5);
    ASSERT_EQ(ev.size(), 35u);
    EXPECT_GT(ev.front(), 0.0);
    EXPECT_LT(ev.back(), 8.0);
    // The trace equals the sum of the eigenvalues.
    double sum = 0;
    for (double v : ev) sum += v;
    // The matrix has 35 diagonal entries of 4, so the trace is 140; the cosines cancel in pairs.
    EXPECT_NEAR(sum, 4.0 * 35, 1e-10);
}

TEST_F(TestMatrices, MatrixMarketRoundTrip) {
    // Gives 24 equations whose values are the small integers 8, 4, -2 and -1, so exact comparison
    // after the round trip is justified.
    const SymMatrix a = kron_blocks(laplacian_2d(4, 3), {2, 1, 1, 2}, 2);
    write_matrix_market(a, "a.mtx");
    const SymMatrix b = read_matrix_market("a.mtx");
    EXPECT_EQ(b.n, a.n);
    EXPECT_EQ(b.row_ptr, a.row_ptr);
    EXPECT_EQ(b.col, a.col);
    EXPECT_EQ(b.val, a.val);
    // The banner has 47 characters, and the newline makes 48.
    EXPECT_EQ(read_file("a.mtx").substr(0, 48), "%%MatrixMarket matrix coordinate real symmetric\n");
}

TEST_F(TestMatrices, MatrixMarketErrorsNameTheProblem) {
    // Each text passes the checks that come before the one it aims at, so the message shows which
    // check fired: banner, size line, entry count, index range.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"%%MatrixMarket matrix array real general\n2 2\n", "not a real symmetric coordinate"},
        {"%%MatrixMarket matrix coordinate real symmetric\n2 3 1\n", "bad size line"},
        {"%%MatrixMarket matrix coordinate real symmetric\n2 2 2\n1 1 4\n", "entry 2 missing"},
        {"%%MatrixMarket matrix coordinate real symmetric\n2 2 1\n3 1 4\n", "entry 1 out of range"},
    };
    for (const auto& [text, message] : cases) {
        write_file("bad.mtx", text);
        try {
            read_matrix_market("bad.mtx");
            // Reached only if nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "no error for: " << text;
        } catch (const std::runtime_error& e) {
            // Looks for a part of the message, since the reader puts the path in front.
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace vsstest
