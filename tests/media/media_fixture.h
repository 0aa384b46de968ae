#pragma once
// A media object with hand-made substance records in subdomain row 0, a cell
// of that subdomain with its state values, and the subdomain's medium
// adapter, for the property operations of the media.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "media/host_services.h"
#include "media/media_prop.h"
#include "media/medium_prop.h"
#include "tests/media/test_host.h"

class MediaFixture : public ::testing::Test {
protected:
    TestHost host;
    std::unique_ptr<CMediaProp> owned = std::make_unique<CMediaProp>(&host);
    CMediaProp& media = *owned;
    SubdomainData sd{};
    CellData cell{};
    std::vector<double> state = std::vector<double>(32, 0.0);
    std::unique_ptr<CMediumProp> adapter;

    // n components in row 0 (records 0..n-1), a medium of the given type.
    void make(int n, double modelCode, int mediumType) {
        ASSERT_TRUE(media.AllocSubstances(n));
        ASSERT_TRUE(media.InitSubdomainRows(1));
        ASSERT_TRUE(media.AllocSubdomainComponents(0, n));
        for (int i = 0; i < n; ++i) ASSERT_TRUE(media.SetSubdomainComponent(0, i, i));
        sd.nComponents = n;
        sd.ModelCode = modelCode;
        adapter = std::make_unique<CMediumProp>(&host, &media, mediumType, 0);
        sd.pMediumProp = adapter.get();
        cell.pSubdomain = &sd;
        cell.pState = state.data();
        cell.nCV = 17;
    }
    SubstanceRecord& rec(int i) { return media.pSubstTable[i]; }

    // A copy of the values in a block of the host, freed with the record.
    double* block(std::initializer_list<double> values) {
        return block(std::vector<double>(values));
    }
    double* block(const std::vector<double>& values) {
        return substra::copy_to_host(&host, values, substra::kTagItemVector);
    }
    void table(CountTable& t, std::initializer_list<double> T, std::initializer_list<double> v) {
        t.count = static_cast<int32_t>(T.size());
        t.T = block(T);
        t.values = block(v);
    }
    // A table of a substance's property group.
    void table(int32_t& count, double*& Ts, double*& values, std::initializer_list<double> T,
               std::initializer_list<double> v) {
        count = static_cast<int32_t>(T.size());
        Ts = block(T);
        values = block(v);
    }

    int log_count(const std::string& text) const {
        int n = 0;
        for (const auto& l : host.lines) n += l == text;
        return n;
    }

    void TearDown() override {
        adapter.reset();
        owned.reset();
        EXPECT_EQ(host.live_blocks(), 0);
    }
};
