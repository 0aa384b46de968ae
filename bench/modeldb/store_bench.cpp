// Record store throughput: 1,000,000 puts and 1,000,000 gets on a table of
// 100,000 items of 32 fields, in random item order (every access moves the
// cached record: one write-back and one read) and item by item (ten fields
// of one item in a row, the pattern the cache serves).
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/file_units.h"
#include "modeldb/record_store.h"
#include "platform/temp_files.h"

namespace {

using namespace modeldb;

constexpr std::int32_t kItems = 100000;
constexpr std::int32_t kFields = 32;
constexpr std::int32_t kOps = 1000000;

// A fresh store with one table of kItems items, all created.
struct Table {
    platform::TempDir dir{"modeldb-bench-"};
    Table() {
        reset_store();
        common::PROBLEM_NAME_SLOTS.path[0] = (dir.path() / "bench").string();
        DB_SET_FILE_SIZE(1, kItems, kFields);
        DB_REGISTER_FILES(".BEN", 4, 1);
        const std::int32_t zero = 0;
        for (std::int32_t item = 1; item <= kItems; ++item) DB_PUT_INT(1, item, 0, &zero);
    }
    ~Table() { reset_store(); }
};

void BM_RandomPutsAndGets(benchmark::State& state) {
    Table table;
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::int32_t> item(1, kItems);
    std::vector<std::int32_t> order(kOps);
    for (auto& i : order) i = item(rng);
    for (auto _ : state) {
        for (std::int32_t k = 0; k < kOps; ++k) {
            const std::int32_t v = k;
            DB_PUT_INT(1, order[static_cast<std::size_t>(k)], 1 + k % (kFields - 1), &v);
        }
        std::int64_t sum = 0;
        for (std::int32_t k = 0; k < kOps; ++k)
            sum += DB_GET_INT(1, order[static_cast<std::size_t>(kOps - 1 - k)], 1 + k % (kFields - 1));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kOps);
}
BENCHMARK(BM_RandomPutsAndGets)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TenFieldsPerItem(benchmark::State& state) {
    Table table;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t k = 0; k < kOps; ++k) {
            const std::int32_t item = 1 + (k / 10) % kItems, v = k;
            DB_PUT_INT(1, item, 1 + k % 10, &v);
        }
        for (std::int32_t k = 0; k < kOps; ++k) sum += DB_GET_INT(1, 1 + (k / 10) % kItems, 1 + k % 10);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kOps);
}
BENCHMARK(BM_TenFieldsPerItem)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
