// Byte layout of store files, checked against the independent decoder
// (decode_store.py), which knows the layout but not the store's code.
#include <bit>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeldb/record_store.h"
#include "tests/modeldb/store_fixture.h"

namespace modeldbtest {
namespace {

using namespace modeldb;

std::string json_words(const std::vector<std::int32_t>& words) {
    std::string s = "[";
    for (std::size_t i = 0; i < words.size(); ++i) s += (i ? "," : "") + std::to_string(words[i]);
    return s + "]";
}

struct LayoutCase {
    std::int32_t fields;
    std::int32_t capacity;
    bool starved;  // the page and index pools are used up by other tables
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << "W " << c.fields << ", C " << c.capacity << (c.starved ? ", pools used up" : "");
}

std::string case_name(const testing::TestParamInfo<LayoutCase>& info) {
    return "W" + std::to_string(info.param.fields) + "_C" + std::to_string(info.param.capacity) +
           (info.param.starved ? "_NoPageNoIndex" : "_PageAndIndex");
}

class StoreLayout : public StoreTest, public testing::WithParamInterface<LayoutCase> {};

// A fixed sequence of creations, puts and deletions; the expected file is
// described item by item and written by the decoder, then compared byte for
// byte with what the store wrote.
TEST_P(StoreLayout, StoreWritesTheBytesTheDecoderExpects) {
    const auto [W, C, starved] = GetParam();
    // Tables 2 and 3 exist only to use up both pools when opened first:
    // pages of 6528 + 1408 bytes of 8000, index pieces of 1000 + 1000 words of
    // 2 x 1000.
    register_tables({{"", 0, 0}, {".PA", 1000, 1632}, {".PB", 1000, 352}, {".TST", C, W}});
    if (starved) {
        EXPECT_EQ(DB_MAX_ITEM(2), 0);
        EXPECT_EQ(DB_MAX_ITEM(3), 0);
    }
    const std::int32_t t = 4;
    const std::int32_t one = 1, seventy = 70, minus7 = -7, f123 = 123;
    const float three_and_half = 3.5f;
    for (std::int32_t item : {7, 3, 9}) DB_PUT_INT(t, item, 1, &one);
    DB_PUT_INT(t, 7, 2, &seventy);
    DB_PUT_INT(t, 7, W, &minus7);
    DB_PUT_INT(t, 3, 2, &three_and_half);
    const std::int32_t nine_x[] = {91, 92, 93, 94};
    DB_PUT_FIELDS(t, 9, 2, 4, nine_x);
    DB_PUT_INT(t, 3, 1, nullptr);  // not the cached item: its record keeps its fields
    DB_PUT_INT(t, 9, 1, nullptr);  // the cached item: its page is dropped unwritten
    EXPECT_EQ(DB_MAX_ITEM(t), 7);
    DB_PUT_INT(t, 12, 1, &one);    // takes record 3, the last one freed
    DB_PUT_INT(t, 12, 3, &f123);
    DB_PUT_INT(t, 7, 1, &one);     // exists: unchanged
    DB_PUT_INT(t, 5, 2, &seventy); // absent: ignored
    EXPECT_EQ(DB_GET_INT(t, 5, 2), 0);
    EXPECT_EQ(DB_MAX_ITEM(t), 12);
    DB_PUT_INT(t, 12, 1, nullptr);
    EXPECT_EQ(DB_MAX_ITEM(t), 7);
    EXPECT_EQ(DB_ITEM_COUNT(t), 1);
    EXPECT_EQ(DB_GET_INT(t, 7, W), -7);
    DB_CLOSE_FILE(t, 0);
    EXPECT_TRUE(take_messages().empty());

    std::vector<std::int32_t> seven(static_cast<std::size_t>(W), 0);
    seven[0] = 7;
    seven[1] = 70;
    seven[static_cast<std::size_t>(W - 1)] = -7;
    // With a page, item 12 never reached its record, which still holds what
    // the deletion of item 9 left there (item 9's changes were in the page
    // too); without one every put reached the file at once.
    const std::vector<std::int32_t> record3 = starved ? std::vector<std::int32_t>{0, 0, 123}
                                                      : std::vector<std::int32_t>{0};
    const std::vector<std::int32_t> record2{0, std::bit_cast<std::int32_t>(3.5f)};
    std::ostringstream spec;
    spec << "{\"capacity\":" << C << ",\"fields\":" << W << ",\"items\":[{\"item\":7,\"record\":1,\"words\":"
         << json_words(seven) << "}],\"free\":[{\"record\":3,\"words\":" << json_words(record3)
         << "},{\"record\":2,\"words\":" << json_words(record2) << "}]}";
    write_file("expected.json", spec.str());
    const auto enc = decoder({"encode", "expected.json", "expected.bin"});
    ASSERT_EQ(enc.exit_code, 0) << enc.err;
    EXPECT_EQ(read_bytes("model.TST"), read_bytes("expected.bin"));

    const auto dec = decoder({"decode", file(".TST")});
    ASSERT_EQ(dec.exit_code, 0) << dec.err;
    const std::string R = std::to_string((4 * W + 127) / 128 * 128);
    EXPECT_NE(dec.out.find("header " + R + " " + std::to_string(C) + " " + std::to_string(W) + " 0 1 2 3 0 7"),
              std::string::npos)
        << dec.out;
}

INSTANTIATE_TEST_SUITE_P(FieldCounts, StoreLayout,
                         testing::Values(LayoutCase{16, 40, false}, LayoutCase{16, 40, true},
                                         LayoutCase{17, 20, false}, LayoutCase{17, 20, true},
                                         LayoutCase{32, 33, false}, LayoutCase{32, 33, true},
                                         LayoutCase{96, 100, false}, LayoutCase{96, 100, true},
                                         LayoutCase{1632, 13, false}, LayoutCase{1632, 13, true}),
                         case_name);

// The geometry the decoder derives for each field count: one field-table
// record up to 16 fields, two beyond; R from 4W rounded up to 128.
TEST_F(StoreTest, FreshFilesHaveTheSpecifiedGeometry) {
    struct Case {
        std::int32_t W, C;
        std::string geometry;
    };
    const std::vector<Case> cases{{16, 40, "geometry 128 40 16 1 2"},
                                  {17, 10, "geometry 128 10 17 2 1"},
                                  {32, 33, "geometry 128 33 32 2 2"},
                                  {96, 100, "geometry 384 100 96 2 2"},
                                  {1632, 10, "geometry 6528 10 1632 2 1"}};
    std::vector<TableSpec> specs;
    for (std::size_t i = 0; i < cases.size(); ++i)
        specs.push_back({".G" + std::to_string(i), cases[i].C, cases[i].W});
    register_tables(specs);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto t = static_cast<std::int32_t>(i + 1);
        EXPECT_EQ(DB_MAX_ITEM(t), 0);
        DB_CLOSE_FILE(t, 0);
        const auto dec = decoder({"decode", file(".G" + std::to_string(i))});
        ASSERT_EQ(dec.exit_code, 0) << dec.err;
        EXPECT_EQ(dec.out.substr(0, dec.out.find('\n')), cases[i].geometry);
    }
}

// A file the decoder wrote is read by the store: items, a free chain that the
// next creation follows, and the highest item.
TEST_F(StoreTest, StoreReadsAFileTheDecoderWrote) {
    const std::string spec =
        R"({"capacity":50,"fields":40,"reserved":[11,22],)"
        R"("items":[{"item":4,"record":2,"words":[4,41,42,-43]},{"item":30,"record":4,"words":[30,0,0,0,1078530011]}],)"
        R"("free":[{"record":3,"words":[0,99]},{"record":1}]})";
    write_file("spec.json", spec);
    // Written with a lower-case suffix: found when only the case differs.
    const auto enc = decoder({"encode", "spec.json", file(".inp")});
    ASSERT_EQ(enc.exit_code, 0) << enc.err;

    register_tables({{".INP", 0, 0}});
    EXPECT_EQ(DB_MAX_ITEM(1), 30);
    // Table 1 is addressed by 0-based words.
    std::int32_t words[4];
    DB_GET_INTS(1, 4, 0, 4, words);
    EXPECT_EQ((std::vector<std::int32_t>(words, words + 4)), (std::vector<std::int32_t>{4, 41, 42, -43}));
    EXPECT_FLOAT_EQ(DB_GET_REAL(1, 30, 4), 3.14159274f);
    EXPECT_EQ(DB_GET_INT(1, 3, 0), 0);
    const std::int32_t seven = 7;
    DB_PUT_INT(1, 7, 0, &seven);  // takes record 3, the chain head
    DB_CLOSE_FILE(1, 0);

    const auto dec = decoder({"decode", file(".inp")});
    ASSERT_EQ(dec.exit_code, 0) << dec.err;
    EXPECT_NE(dec.out.find("header 256 50 40 11 3 1 1 22 30"), std::string::npos) << dec.out;
    EXPECT_NE(dec.out.find("item 7 record 3 words 7 0 0"), std::string::npos) << dec.out;
}

} // namespace
} // namespace modeldbtest
