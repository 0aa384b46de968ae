// The equation layer inside the analysis set-up of a model made by the model
// writer: the sparse row structure that the set-up builds holds exactly the
// couplings of the model's elements, and the run is sized from it.
#include <gtest/gtest.h>

#include <set>

#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/main_program.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "tests/solver/driver/driver_fixture.h"

namespace {

namespace eq = solver::equations;
namespace drv = solver::driver;

class SetupWiring : public drivertest::DriverFixture {};

TEST_F(SetupWiring, SparseStructureOfTheModelsElements) {
    write_block_model("control SOLVER_OPTION 0\n");
    ASSERT_EQ(drivertest::stop_reason([] { drv::MAIN_PROGRAM(); }), -1) << report_text();
    ASSERT_EQ(drv::SOLVER_CONTROL.sparse, 1);
    const auto& ids = eq::EQUATION_NUMBERS;
    const auto& m = modeldb::MODEL_TABLES;
    std::set<std::pair<int, int>> couplings;
    for (std::int32_t e = 1; e <= m.ELEM_MAX; ++e) {
        std::vector<std::int32_t> eqs;
        for (const auto node : m.nodes_of(e))
            for (int d = 1; d <= 3; ++d)
                if (const auto r = ids.eq(node, d); r >= 1 && r <= ids.NEQ) eqs.push_back(r);
        for (const auto r : eqs)
            for (const auto s : eqs)
                if (s > r) couplings.insert({r, s});
    }
    ASSERT_FALSE(couplings.empty());
    const auto& sp = eq::SPARSE_STORE;
    EXPECT_EQ(sp.SP_NNZ, static_cast<std::int64_t>(couplings.size()));
    EXPECT_EQ(sp.SP_LEN, ids.NEQ + sp.SP_NNZ);
    EXPECT_EQ(drv::RUN_SIZES.NWK, sp.SP_LEN);
    EXPECT_EQ(drv::SPARSE_ARRAYS.factor_length, 3 * sp.SP_LEN);
    const auto& da = drv::VECTORS.DIAG_ADDR;
    for (int r = 1; r <= ids.NEQ; ++r) {
        std::int64_t expected = 0;
        for (const auto& [a, b] : couplings) expected += a == r ? 1 : 0;
        EXPECT_EQ(da[static_cast<std::size_t>(r)] - da[static_cast<std::size_t>(r - 1)], expected) << "row " << r;
    }
}

} // namespace
