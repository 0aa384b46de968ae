/*
 * Checks three conventions: registered records return to their initial values, a one-based view
 * writes through to the array beneath it, and a run stop is an exception carrying a message and a
 * reason code.
 */
#include <gtest/gtest.h>

#include <array>

#include "common/one_based.h"
#include "common/record_registry.h"
#include "common/run_stop.h"

namespace {
struct SampleRecord {
    int count = 3;
    std::array<double, 4> values{};
    void reset() { *this = {}; }
};
SampleRecord SAMPLE_RECORD;
// Constructing this object registers the callback through which reset_all_records reaches
// SAMPLE_RECORD.
const common::RecordReset reset_sample{[] { SAMPLE_RECORD.reset(); }};
} // namespace

TEST(Conventions, RecordsReturnToTheirInitialState) {
    SAMPLE_RECORD.count = 99;
    SAMPLE_RECORD.values[2] = 1.5;
    common::reset_all_records();
    EXPECT_EQ(SAMPLE_RECORD.count, 3);
    EXPECT_EQ(SAMPLE_RECORD.values[2], 0.0);
}

TEST(Conventions, OneBasedViewAddressesFromOne) {
    std::array<int, 5> a{10, 20, 30, 40, 50};
    common::OneBased<int> v{std::span<int>(a)};
    EXPECT_EQ(v(1), 10);
    EXPECT_EQ(v[5], 50);
    v(3) = 7;
    EXPECT_EQ(a[2], 7);
    // The arguments are a one-based start and a count, so s covers 20, 7 and 40.
    const auto s = v.sub(2, 3);
    EXPECT_EQ(s(1), 20);
    EXPECT_EQ(s.size(), 3u);
}

TEST(Conventions, RunStopCarriesItsMessageAndReason) {
    try {
        common::stop_run_now("Stopped due to equilibrium iteration limit", 4);
    } catch (const common::RunStop& e) {
        EXPECT_STREQ(e.what(), "Stopped due to equilibrium iteration limit");
        EXPECT_EQ(e.reason(), 4);
    }
}
