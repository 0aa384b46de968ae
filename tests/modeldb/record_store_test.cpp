// Behaviour of the record store's operations: items, the free chain, the
// highest item, full tables, absent items, table 1, closing and reopening,
// and the refusal of bad numbers and damaged files.
#include <atomic>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/binary_files.h"
#include "common/le_bytes.h"
#include "common/run_stop.h"
#include "modeldb/raw_reader.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "tests/modeldb/store_fixture.h"

namespace modeldbtest {
namespace {

using namespace modeldb;

const std::int32_t kOne = 1;

void create(std::int32_t table, std::int32_t item) { DB_PUT_INT(table, item, 1, &kOne); }
void remove_item(std::int32_t table, std::int32_t item) { DB_PUT_INT(table, item, 1, nullptr); }
void put(std::int32_t table, std::int32_t item, std::int32_t field, std::int32_t value) {
    DB_PUT_INT(table, item, field, &value);
}

// The decoder's "item B record R ..." line prefix for an item.
std::string item_line(std::int32_t item, std::int32_t record) {
    return "item " + std::to_string(item) + " record " + std::to_string(record) + " words ";
}

TEST_F(StoreTest, FreedRecordsAreReusedLastFreedFirstAndZeroed) {
    register_tables({{}, {".CHN", 20, 24}});
    for (std::int32_t item = 1; item <= 4; ++item) {
        create(2, item);
        put(2, item, 5, 100 + item);
    }
    remove_item(2, 2);  // record 2 freed
    remove_item(2, 4);  // record 4 freed, now the chain head
    create(2, 10);
    create(2, 11);
    create(2, 12);
    EXPECT_EQ(DB_GET_INT(2, 10, 5), 0) << "a reused record starts zeroed";
    EXPECT_EQ(DB_GET_INT(2, 10, 1), 10);
    EXPECT_EQ(DB_ITEM_COUNT(2), 5);
    DB_CLOSE_FILE(2, 0);
    const auto dec = decoder({"decode", file(".CHN")});
    ASSERT_EQ(dec.exit_code, 0) << dec.err;
    EXPECT_NE(dec.out.find(item_line(10, 4)), std::string::npos) << dec.out;
    EXPECT_NE(dec.out.find(item_line(11, 2)), std::string::npos) << dec.out;
    EXPECT_NE(dec.out.find(item_line(12, 5)), std::string::npos) << dec.out;
}

// Deleting the highest item finds the next lower present one, with the index
// in memory and read from the file.
TEST_F(StoreTest, DeletingTheHighestItemFindsTheNextLowerOne) {
    for (const bool index_in_memory : {true, false}) {
        SCOPED_TRACE(index_in_memory ? "index in memory" : "index read from the file");
        reset_store();
        set_problem_path(dir() / "model");
        collect_messages();
        std::filesystem::remove(file(".HI"));
        std::filesystem::remove(file(".BIG"));
        // Table 2's capacity sizes the index pool; opened first, it takes all.
        register_tables({{}, {".HI", 9000, 20}, {".BIG", 4500, 20}});
        if (!index_in_memory) DB_MAX_ITEM(3);
        for (std::int32_t item : {3, 8000, 5, 8999}) create(2, item);
        struct Step {
            std::int32_t remove, highest_after;
        };
        for (const Step s : {Step{5, 8999}, Step{8999, 8000}, Step{8000, 3}, Step{3, 0}}) {
            remove_item(2, s.remove);
            EXPECT_EQ(DB_MAX_ITEM(2), s.highest_after) << "after removing " << s.remove;
        }
        remove_item(2, 3);  // already absent: nothing
        EXPECT_EQ(DB_ITEM_COUNT(2), 0);
        DB_CLOSE_ALL();
        const auto dec = decoder({"decode", file(".HI")});
        ASSERT_EQ(dec.exit_code, 0) << dec.err;
    }
}

// Item numbers stop at the capacity, so a table is full when all its items
// exist, or when its header counts as many records in use as it has slots.
TEST_F(StoreTest, AFullTableCreatesNothing) {
    register_tables({{}, {".FUL", 4, 17}});
    for (std::int32_t item : {1, 2, 3, 4}) {
        create(2, item);
        put(2, item, 2, 10 * item);
    }
    for (std::int32_t item : {1, 2, 3, 4}) create(2, item);
    EXPECT_EQ(DB_ITEM_COUNT(2), 4);
    EXPECT_EQ(DB_GET_INT(2, 3, 2), 30) << "creating an existing item keeps its fields";
    EXPECT_TRUE(take_messages().empty()) << "a full table is no error";
    remove_item(2, 4);
    DB_CLOSE_FILE(2, 0);
    // A header that counts a fourth record in use while slot 4 is free (the
    // only way a table with an absent item can seem full) contradicts its
    // index: it is refused, not taken as full.
    {
        const auto f = common::FileHandle::open(file(".FUL"), common::FileHandle::Mode::update);
        std::uint8_t b[12];
        common::put_i32(b, 4);      // records in use
        common::put_i32(b + 4, 0);  // free records
        common::put_i32(b + 8, 0);  // free-chain head
        f.write_at(16, b, sizeof b);
    }
    EXPECT_THROW(create(2, 4), common::RunStop);
    EXPECT_TRUE(any_message_has(take_messages(),
                                {"model.FUL", "header word 4 (records in use) is 4, but the index holds 3 items"}));
}

// The index reaches the file with every creation and deletion, not only at
// the close: a run that ends without closing still leaves a current index.
TEST_F(StoreTest, TheIndexOnDiskIsCurrentWhileTheTableIsOpen) {
    register_tables({{}, {".WTI", 10, 20}});  // R = 128, L = 2: the index at byte 384
    for (std::int32_t item : {2, 5, 7}) create(2, item);
    remove_item(2, 5);
    const auto f = common::FileHandle::open(file(".WTI"), common::FileHandle::Mode::read);
    std::uint8_t b[40];
    f.read_at(384, b, sizeof b);
    std::vector<std::int32_t> slots;
    for (int k = 0; k < 10; ++k) slots.push_back(common::get_i32(b + 4 * k));
    EXPECT_EQ(slots, (std::vector<std::int32_t>{0, 1, 0, 0, 0, 0, 3, 0, 0, 0}));
}

TEST_F(StoreTest, AbsentItemsReadAsZerosAndPutsToThemChangeNothing) {
    register_tables({{}, {".ABS", 10, 20}});
    // An empty table, then one with an item elsewhere.
    for (const bool with_other_item : {false, true}) {
        if (with_other_item) {
            create(2, 2);
            put(2, 2, 3, 23);
        }
        std::int32_t ints[4] = {-1, -1, -1, -1};
        float reals[3] = {-1.f, -1.f, -1.f};
        DB_GET_INTS(2, 7, 2, 4, ints);
        DB_GET_REALS(2, 7, 2, 3, reals);
        EXPECT_EQ((std::vector<std::int32_t>(ints, ints + 4)), (std::vector<std::int32_t>{0, 0, 0, 0}));
        EXPECT_EQ((std::vector<float>(reals, reals + 3)), (std::vector<float>{0.f, 0.f, 0.f}));
        EXPECT_EQ(DB_GET_INT(2, 7, 1), 0);
        EXPECT_EQ(DB_GET_REAL(2, 7, 3), 0.0f);
        DB_CLOSE_FILE(2, 0);
        const auto before = read_bytes("model.ABS");
        put(2, 7, 3, 5);
        const std::int32_t words[2] = {8, 9};
        DB_PUT_FIELDS(2, 7, 1, 2, words);  // never creates
        const float f = 2.5f;
        DB_PUT_VALUE(2, 7, 1, &f);
        DB_CLOSE_FILE(2, 0);
        EXPECT_EQ(read_bytes("model.ABS"), before);
    }
    EXPECT_EQ(DB_GET_INT(2, 2, 3), 23);
    EXPECT_TRUE(take_messages().empty()) << "absent items are no error";
}

TEST_F(StoreTest, FieldsOfAnItemHoldIntegersAndFloatsAsStored) {
    register_tables({{}, {".FLD", 10, 40}});
    create(2, 4);
    const float pi = 3.14159274f;
    DB_PUT_INT(2, 4, 2, &pi);
    DB_PUT_VALUE(2, 4, 3, &pi);
    put(2, 4, 40, -123456);
    const std::int32_t run[5] = {1, 2, 3, 4, 5};
    DB_PUT_FIELDS(2, 4, 10, 5, run);
    create(2, 4);  // exists: keeps its fields
    create(2, 6);  // another item between the accesses evicts the page
    EXPECT_FLOAT_EQ(DB_GET_REAL(2, 4, 2), pi);
    EXPECT_EQ(DB_GET_INT(2, 4, 3), std::bit_cast<std::int32_t>(pi));
    EXPECT_EQ(DB_GET_INT(2, 4, 40), -123456);
    std::int32_t back[7];
    DB_GET_INTS(2, 4, 9, 7, back);
    EXPECT_EQ((std::vector<std::int32_t>(back, back + 7)), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(DB_GET_INT(2, 6, 2), 0) << "a new item's fields other than word 0 are 0";
}

TEST_F(StoreTest, PutFieldsFromField1OverwritesWord0AndCreatesNothing) {
    register_tables({{}, {".PF1", 10, 20}});
    create(2, 3);
    const std::int32_t words[2] = {99, 5};
    DB_PUT_FIELDS(2, 3, 1, 2, words);
    EXPECT_EQ(DB_GET_INT(2, 3, 1), 99);
    EXPECT_EQ(DB_GET_INT(2, 3, 2), 5);
    DB_PUT_FIELDS(2, 4, 1, 2, words);
    EXPECT_EQ(DB_ITEM_COUNT(2), 1);
    EXPECT_EQ(DB_GET_INT(2, 4, 1), 0);
}

TEST_F(StoreTest, Table1IsAddressedByZeroBasedWords) {
    register_tables({{".MAS", 70, 101}, {".NOD", 10, 32}});
    const std::int32_t five = 5, eleven = 11, twentytwo = 22;
    DB_PUT_INT(1, 5, 0, &five);  // word 0 creates
    DB_PUT_INT(1, 5, 1, &eleven);
    DB_PUT_INT(1, 5, 2, &twentytwo);
    EXPECT_EQ(DB_GET_INT(1, 5, 0), 5);
    EXPECT_EQ(DB_GET_INT(1, 5, 100), 0);
    std::int32_t w[3];
    DB_GET_INTS(1, 5, 0, 3, w);
    EXPECT_EQ((std::vector<std::int32_t>(w, w + 3)), (std::vector<std::int32_t>{5, 11, 22}));
    // Other tables count fields from 1.
    DB_PUT_INT(2, 5, 1, &five);
    DB_PUT_INT(2, 5, 2, &eleven);
    EXPECT_EQ(DB_GET_INT(2, 5, 2), 11);
    DB_CLOSE_ALL();
    EXPECT_TRUE(take_messages().empty());
    const auto dec = decoder({"decode", file(".MAS")});
    ASSERT_EQ(dec.exit_code, 0) << dec.err;
    EXPECT_NE(dec.out.find(item_line(5, 1) + "5 11 22 0"), std::string::npos) << dec.out;
    DB_PUT_INT(1, 5, 0, nullptr);  // word 0 with a null value deletes
    EXPECT_EQ(DB_MAX_ITEM(1), 0);
}

class ReopenTest : public StoreTest, public testing::WithParamInterface<Flavour> {};

// Items, counts and the free chain survive a close, and a new store (as in a
// later run) reads them back, whether the table is sized by registration or
// by its file.
TEST_P(ReopenTest, ClosedTablesReopenWithTheSameItems) {
    select_flavour(GetParam());
    register_tables({{}, {".RND", 300, 33}});
    for (std::int32_t item = 1; item <= 200; item += 3) {
        create(2, item);
        put(2, item, 2, item * 10);
        const float f = static_cast<float>(item) / 4;
        DB_PUT_INT(2, item, 33, &f);
    }
    remove_item(2, 100);
    remove_item(2, 199);
    EXPECT_EQ(DB_MAX_ITEM(2), 196);
    DB_CLOSE_FILE(2, 0);
    EXPECT_EQ(DB_GET_INT(2, 4, 2), 40) << "the next access reopens the table";
    DB_CLOSE_FILE(2, 0);
    for (const bool sized_by_file : {false, true}) {
        SCOPED_TRACE(sized_by_file ? "sized by the file" : "sized by registration");
        reset_store();
        select_flavour(GetParam());
        set_problem_path(dir() / "model");
        register_tables({{}, {".RND", sized_by_file ? 0 : 300, sized_by_file ? 0 : 33}});
        EXPECT_EQ(DB_MAX_ITEM(2), 196);
        EXPECT_EQ(DB_ITEM_COUNT(2), 65);
        for (std::int32_t item = 1; item <= 200; ++item) {
            const bool present = item % 3 == 1 && item != 100 && item != 199;
            EXPECT_EQ(DB_GET_INT(2, item, 2), present ? item * 10 : 0) << item;
            EXPECT_EQ(DB_GET_REAL(2, item, 33), present ? static_cast<float>(item) / 4 : 0.f) << item;
        }
        DB_CLOSE_FILE(2, 0);
    }
    create(2, 500 - 250);  // takes record of item 199, the last freed
    DB_CLOSE_FILE(2, 0);
    const auto dec = decoder({"decode", file(".RND")});
    ASSERT_EQ(dec.exit_code, 0) << dec.err;
    EXPECT_NE(dec.out.find(item_line(250, 67)), std::string::npos) << dec.out;
}

INSTANTIATE_TEST_SUITE_P(BothFlavours, ReopenTest, testing::Values(Flavour::solver, Flavour::translator),
                         [](const auto& info) { return info.param == Flavour::solver ? "Solver" : "Translator"; });

// A program that only reads (the exporters) leaves every byte of the file
// as it was, also when its header and field table disagree with what the
// store would write.
TEST_F(StoreTest, ReadingAndClosingLeavesTheFileAsItWas) {
    register_tables({{}, {".RDO", 20, 96}});  // record length 384: two field-table records
    for (std::int32_t item = 1; item <= 20; ++item) {
        create(2, item);
        put(2, item, 2, 40 + item);
    }
    DB_CLOSE_ALL();
    const auto path = file(".RDO");
    // As written; then a header that gives fewer fields than the field table
    // holds, so that the index would seem to start inside the field table:
    // the fields no longer fit the record length, and it is refused.
    for (const std::int32_t fields : {96, 2}) {
        SCOPED_TRACE(fields);
        {
            const auto f = common::FileHandle::open(path, common::FileHandle::Mode::update);
            std::uint8_t word[4];
            common::put_i32(word, fields);
            f.write_at(8, word, 4);
        }
        const auto before = read_bytes(path);
        reset_store();
        collect_messages();
        set_problem_path(dir() / "model");
        if (fields == 96) {
            register_tables({{}, {".RDO", 0, 0}});
            EXPECT_EQ(DB_GET_INT(2, 3, 2), 43);
            EXPECT_EQ(DB_MAX_ITEM(2), 20);
        } else {
            EXPECT_THROW(register_tables({{}, {".RDO", 0, 0}}), common::RunStop);
            EXPECT_TRUE(any_message_has(take_messages(), {"model.RDO", "header word 2 (fields per item) is 2, but "
                                                                       "the file's field table declares 96 fields"}));
        }
        DB_CLOSE_ALL();
        EXPECT_TRUE(read_bytes(path) == before) << "the file changed";
    }
}

TEST_F(StoreTest, UnusableTablesYieldZerosAndChangeNothing) {
    // Table 1 carries no suffix; table 2 is sized from a file that is missing.
    register_tables({{"", 0, 0}, {".MIS", 0, 0}});
    for (std::int32_t t : {1, 2}) {
        create(t, 1);
        put(t, 1, 2, 5);
        EXPECT_EQ(DB_GET_INT(t, 1, 2), 0);
        EXPECT_EQ(DB_MAX_ITEM(t), 0);
        EXPECT_EQ(DB_ITEM_COUNT(t), 0);
        DB_CLOSE_FILE(t, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(file(".MIS")));
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(StoreTest, RegisteredSizesCreateTheFileOnFirstUse) {
    register_tables({{}, {".NEW", 12, 16}});
    EXPECT_FALSE(std::filesystem::exists(file(".NEW")));
    EXPECT_EQ(DB_GET_INT(2, 3, 1), 0);  // a get is a first use too
    EXPECT_TRUE(std::filesystem::exists(file(".NEW")));
    DB_CLOSE_FILE(2, 0);
    const auto dec = decoder({"decode", file(".NEW")});
    ASSERT_EQ(dec.exit_code, 0) << dec.err;
    EXPECT_NE(dec.out.find("header 128 12 16 0 0 0 0 0 0"), std::string::npos) << dec.out;
}

// A table whose sizes come after the registration (as the exporter sizes its
// work files) becomes usable; sizes outside the store's limits end the run.
TEST_F(StoreTest, SizesGivenAfterRegistrationTakeEffectAndBadSizesAreRefused) {
    register_tables({{}, {".IRZ", 0, 0}});
    create(2, 1);
    EXPECT_EQ(DB_ITEM_COUNT(2), 0);
    DB_SET_FILE_SIZE(2, 10, 20);
    create(2, 1);
    EXPECT_EQ(DB_ITEM_COUNT(2), 1);
    struct Bad {
        std::int32_t table, capacity, fields;
    };
    for (const Bad b : {Bad{0, 10, 20}, Bad{101, 10, 20}, Bad{2, -1, 20}, Bad{2, 10, 0}, Bad{2, 10, 1651},
                        Bad{2, 10, -4}}) {
        EXPECT_THROW(DB_SET_FILE_SIZE(b.table, b.capacity, b.fields), common::RunStop);
        EXPECT_TRUE(any_message_has(take_messages(), {"table " + std::to_string(b.table) + " cannot be sized with capacity " +
                                                      std::to_string(b.capacity) + " and " + std::to_string(b.fields)}));
    }
}

// ---- Refusals and damaged files ------------------------------------------------------

TEST_F(StoreTest, ItemAndFieldNumbersOutsideTheTableAreRefusedWithAMessage) {
    register_tables({{}, {".RNG", 10, 20}});
    create(2, 4);
    put(2, 4, 20, 420);
    put(2, 4, 19, 419);
    DB_CLOSE_ALL();
    struct Case {
        std::string what;
        std::int32_t item, first, count;
        std::vector<std::string> fragments;
    };
    const std::vector<Case> cases{
        {"item 0", 0, 2, 1, {"model.RNG", "item 0 is outside 1..10"}},
        {"item above capacity", 11, 2, 1, {"item 11 is outside 1..10"}},
        {"negative item", -5, 2, 1, {"item -5 is outside"}},
        {"field 0", 4, 0, 1, {"fields 0..0 of item 4 are outside 1..20"}},
        {"field above W", 4, 21, 1, {"fields 21..21 of item 4 are outside 1..20"}},
        {"negative count", 4, 2, -3, {"a count of -3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_store();
        set_problem_path(dir() / "model");
        collect_messages();
        register_tables({{}, {".RNG", 10, 20}});
        take_messages();
        std::int32_t out[2] = {-1, -1};
        DB_GET_INTS(2, c.item, c.first, c.count, out);
        EXPECT_TRUE(ending_messages_.empty()) << "a refusal does not end the run";
        if (c.count > 0) {
            EXPECT_EQ(out[0], 0);
        }
        auto msgs = take_messages();
        EXPECT_TRUE(any_message_has(msgs, c.fragments)) << (msgs.empty() ? "no message" : msgs[0]);
        const std::int32_t v = 7;
        DB_PUT_FIELDS(2, c.item, c.first, c.count, &v);
        msgs = take_messages();
        EXPECT_TRUE(any_message_has(msgs, c.fragments)) << (msgs.empty() ? "no message" : msgs[0]);
        EXPECT_EQ(DB_GET_INT(2, 4, 20), 420);
    }
    // A range that runs past W: the fields inside are copied, the rest zeros.
    std::int32_t tail[3] = {-1, -1, -1};
    DB_GET_INTS(2, 4, 19, 3, tail);
    EXPECT_EQ((std::vector<std::int32_t>(tail, tail + 3)), (std::vector<std::int32_t>{419, 420, 0}));
    EXPECT_TRUE(any_message_has(take_messages(), {"fields 19..21 of item 4 are outside 1..20"}));
    // Table numbers that were never registered.
    EXPECT_EQ(DB_GET_INT(30, 1, 1), 0);
    EXPECT_TRUE(any_message_has(take_messages(), {"table 30 is not registered"}));
}

TEST_F(StoreTest, RepeatedRefusalsAreReportedFiveTimesThenCountedSilently) {
    register_tables({{}, {".RPT", 10, 20}});
    for (int i = 0; i < 20; ++i) EXPECT_EQ(DB_GET_INT(2, 99, 1), 0);
    const auto msgs = take_messages();
    ASSERT_EQ(msgs.size(), 6u);
    EXPECT_NE(msgs[5].find("further refused accesses are not reported"), std::string::npos);
}

// Writes a valid table file of 30 fields with items 1..5 and a free record,
// then lets the test damage it.
class DamagedFileTest : public StoreTest {
protected:
    void make_file() {
        reset_store();
        collect_messages();
        std::filesystem::remove(file(".DMG"));
        register_tables({{}, {".DMG", 20, 30}});
        for (std::int32_t item = 1; item <= 5; ++item) {
            create(2, item);
            put(2, item, 2, item);
        }
        remove_item(2, 3);
        DB_CLOSE_FILE(2, 0);
        reset_store();
        set_problem_path(dir() / "model");
        collect_messages();
    }
    void poke(std::uint64_t pos, std::int32_t value) {
        const auto f = common::FileHandle::open(file(".DMG"), common::FileHandle::Mode::update);
        std::uint8_t b[4];
        common::put_i32(b, value);
        f.write_at(pos, b, 4);
    }
    // Runs an operation that must end the run with a message holding the
    // fragments.
    template <class F>
    void expect_stop(F&& op, const std::vector<std::string>& fragments) {
        bool stopped = false;
        try {
            op();
        } catch (const common::RunStop& e) {
            stopped = true;
            EXPECT_TRUE(any_message_has({e.what()}, fragments)) << e.what();
        }
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(any_message_has(ending_messages_, fragments)) << "reported as ending the run";
        const auto msgs = take_messages();
        EXPECT_TRUE(any_message_has(msgs, fragments)) << (msgs.empty() ? "no message" : msgs.back());
    }
};

TEST_F(DamagedFileTest, DamagedHeadersAreRefusedWithTheFileAndTheValue) {
    struct Case {
        std::string what;
        std::uint64_t pos;
        std::int32_t value;
        std::vector<std::string> fragments;
    };
    // R = 128, C = 20, W = 30: L = 2, X = 1; index at byte 384, data from 512.
    const std::vector<Case> cases{
        {"record length not a multiple of 128", 0, 100, {"model.DMG", "header word 0 (record length) is 100"}},
        {"record length 0", 0, 0, {"header word 0 (record length) is 0"}},
        {"record length above the buffer", 0, 12416, {"header word 0 (record length) is 12416"}},
        {"fields 0", 8, 0, {"header word 2 (fields per item) is 0"}},
        {"fields beyond the record", 8, 33, {"header word 2 (fields per item) is 33"}},
        {"negative capacity", 4, -1, {"header word 1 (capacity) is -1"}},
        {"capacity beyond the file", 4, 1000000,
         {"header word 1 (capacity) is 1000000, but the file's length and header words 4 and 5 leave 1 index record"}},
        {"records in use above capacity", 16, 21, {"header word 4 (records in use) is 21"}},
        {"free records beyond capacity", 20, 17, {"header word 5 (free records) is 17"}},
        {"free-chain head beyond the records", 24, 9, {"header word 6 (free-chain head) is 9"}},
        // The word that disagrees with the rest of the file is the one named.
        {"free records 0 with a free-chain head", 20, 0,
         {"header word 5 (free records) is 0, but the file's length leaves 1 data record beside the 4 in use"}},
        {"free records without a free-chain head", 24, 0,
         {"header word 6 (free-chain head) is 0, but the free chain starts at record 3"}},
        {"highest item above capacity", 32, 21, {"header word 8 (highest item) is 21"}},
        {"field length 8", 128 + 8 * 4 + 4, 8, {"field 5 a length of 8 bytes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make_file();
        poke(c.pos, c.value);
        // Sized by registration: found at first use.
        register_tables({{}, {".DMG", 20, 30}});
        expect_stop([] { DB_GET_INT(2, 2, 2); }, c.fragments);
        reset_store();
        set_problem_path(dir() / "model");
        collect_messages();
        // Sized by the file: found at registration (the field table is read
        // at first use).
        if (c.pos < 36)
            expect_stop([this] { register_tables({{}, {".DMG", 0, 0}}); }, c.fragments);
        reset_store();
        std::filesystem::remove(file(".DMG"));
    }
}

TEST_F(DamagedFileTest, DamagedIndexAndFreeChainAreRefusedWithTheValue) {
    make_file();
    poke(384 + 4 * 1, 25);  // item 2 -> data record 25, beyond capacity 20
    register_tables({{}, {".DMG", 20, 30}});
    expect_stop([] { DB_GET_INT(2, 1, 2); }, {"model.DMG", "item 2 data record 25"});
    reset_store();

    // A header that counts fewer records than the index uses (a table left
    // open by a program that ended without closing it): the file holds more
    // records than the header gives, and the word that says so is named.
    make_file();
    poke(16, 2);
    register_tables({{}, {".DMG", 20, 30}});
    expect_stop([] { DB_MAX_ITEM(2); },
                {"model.DMG", "header word 4 (records in use) is 2, but the index holds 4 items"});
    reset_store();
    // The same when the file holds just the records its header counts, but
    // the index names records beyond them.
    make_file();
    poke(16, 2);
    std::filesystem::resize_file(file(".DMG"), 896);
    register_tables({{}, {".DMG", 20, 30}});
    expect_stop([] { DB_MAX_ITEM(2); }, {"model.DMG", "item 4 data record 4, beyond the 3 records"});
    reset_store();

    make_file();
    // The free record (3, the chain's only one) links on to record 12.
    poke(static_cast<std::uint64_t>((2 + 1 + 3) * 128), 12);
    register_tables({{}, {".DMG", 20, 30}});
    expect_stop([] { create(2, 9); }, {"model.DMG", "free record 3 links to record 12"});
}

TEST_F(DamagedFileTest, FilesTooShortForAHeaderAreRefused) {
    write_file("model.DMG", std::string(20, '\x01'));
    register_tables({{}, {".DMG", 20, 30}});
    expect_stop([] { DB_MAX_ITEM(2); }, {"model.DMG", "holds 20 bytes, too few for a header"});
}

// ---- The whole set ---------------------------------------------------------------------

TEST_F(StoreTest, CloseAllWritesHeadersAndCachedRecordsOfEveryOpenTable) {
    register_tables({{}, {".CA1", 10, 20}, {".CA2", 10, 100}});
    {
        const CloseTablesOnExit guard;  // as a worker's end would hold it
        for (std::int32_t t : {2, 3}) {
            create(t, 3);
            put(t, 3, 2, 30 + t - 1);  // stays in the page until the close
        }
    }
    for (const std::string s : {".CA1", ".CA2"}) {
        const auto dec = decoder({"decode", file(s)});
        ASSERT_EQ(dec.exit_code, 0) << dec.err;
        EXPECT_NE(dec.out.find(" 1 0 0 0 3\n"), std::string::npos) << dec.out;
        EXPECT_NE(dec.out.find(item_line(3, 1) + "3 3"), std::string::npos) << dec.out;
    }
}

// The close at process exit may come from another thread while the worker
// is inside an operation: operations take turns, so the file stays whole.
TEST_F(StoreTest, ClosingFromAnotherThreadMeetsNoHalfDoneOperation) {
    register_tables({{}, {".THR", 500, 40}});
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::mt19937 rng(7);
        for (std::int32_t k = 0; k < 20000; ++k) {
            const auto item = static_cast<std::int32_t>(1 + rng() % 500);
            if (rng() % 4 == 0) {
                remove_item(2, item);
            } else {
                create(2, item);
                put(2, item, static_cast<std::int32_t>(2 + rng() % 39), k);
            }
        }
        done = true;
    });
    int closes = 0;
    while (!done) {
        DB_CLOSE_ALL();
        ++closes;
    }
    worker.join();
    DB_CLOSE_ALL();
    EXPECT_GT(closes, 1);
    const auto dec = decoder({"decode", file(".THR")});
    EXPECT_EQ(dec.exit_code, 0) << dec.err;
}

// A program that ends without closing its tables still leaves them whole.
TEST_F(StoreTest, TablesLeftOpenAreClosedAtProcessExit) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child is a fork of this test
    const std::string problem = (dir() / "model").string();
    EXPECT_EXIT(
        {
            reset_store();
            set_problem_path(problem);
            register_tables({{}, {".EXT", 10, 20}});
            create(2, 6);
            put(2, 6, 2, 66);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    const auto dec = decoder({"decode", file(".EXT")});
    ASSERT_EQ(dec.exit_code, 0) << dec.err;
    EXPECT_NE(dec.out.find(item_line(6, 1) + "6 66"), std::string::npos) << dec.out;
}

TEST_F(StoreTest, DeleteAllRemovesTheFilesOfTheSetWithoutWritingThem) {
    register_tables({{}, {".DA1", 10, 20}, {".DA2", 10, 20}, {".DA3", 10, 20}, {"", 0, 0}});
    create(2, 1);
    DB_CLOSE_FILE(2, 0);
    create(3, 1);  // open with a cached record
    std::filesystem::create_directory(file(".DA3"));  // not a file: left alone
    write_file("model.OTHER", "x");
    DB_DELETE_ALL();
    EXPECT_FALSE(std::filesystem::exists(file(".DA1")));
    EXPECT_FALSE(std::filesystem::exists(file(".DA2")));
    EXPECT_TRUE(std::filesystem::is_directory(file(".DA3")));
    EXPECT_TRUE(std::filesystem::exists(file(".OTHER")));
    DB_DELETE_ALL();  // nothing left to delete
    DB_CLOSE_ALL();
    EXPECT_FALSE(std::filesystem::exists(file(".DA2"))) << "a deleted table is not written again";
    EXPECT_EQ(DB_GET_INT(3, 1, 1), 0) << "a later use starts a new, empty file";
}

// ---- Positions -------------------------------------------------------------------------------

// A sparse file whose item 700000 lies in data record 700000, beyond 4 GiB:
// items 1 to 700000 in records 1 to 700000, as a header and index that agree
// give them (records never written read as zeros).
class FarRecordTest : public StoreTest {
protected:
    static constexpr std::int32_t kC = 1000000, kW = 1632, kR = 6528;
    static constexpr std::int32_t kItem = 700000;
    void SetUp() override {
        StoreTest::SetUp();
        const auto f = common::FileHandle::open(file(".FAR"), common::FileHandle::Mode::create_truncate);
        std::vector<std::uint8_t> head(3 * kR, 0);  // header and field table
        const std::int32_t h[9] = {kR, kC, kW, 0, kItem, 0, 0, 0, kItem};
        for (int w = 0; w < 9; ++w) common::put_i32(head.data() + 4 * w, h[w]);
        for (int k = 0; k < kW; ++k) {
            common::put_i32(head.data() + kR + 8 * k, 1);
            common::put_i32(head.data() + kR + 8 * k + 4, 4);
        }
        f.write_at(0, head.data(), head.size());
        std::vector<std::uint8_t> index(4 * static_cast<std::size_t>(kItem));
        for (std::int32_t b = 1; b <= kItem; ++b) common::put_i32(index.data() + 4 * (b - 1), b);
        f.write_at(3 * kR, index.data(), index.size());
        const std::int64_t X = (4 * std::int64_t{kC} + kR - 1) / kR;
        std::vector<std::uint8_t> rec(kR, 0);
        common::put_i32(rec.data(), kItem);
        common::put_i32(rec.data() + 4, 4242);
        pos_ = (2 + X + kItem) * kR;
        f.write_at(static_cast<std::uint64_t>(pos_), rec.data(), rec.size());
    }
    std::int64_t pos_ = 0;
};

TEST_F(FarRecordTest, TheSolverReachesRecordsBeyond4GiB) {
    ASSERT_GT(pos_, std::int64_t{1} << 32);
    register_tables({{}, {".FAR", 0, 0}});
    EXPECT_EQ(DB_GET_INT(2, kItem, 2), 4242);
    DB_CLOSE_FILE(2, 1);
    RawReader r;
    ASSERT_EQ(DBF_RAW_OPEN(r, ".FAR"), 1);
    std::int32_t w[2] = {0, 0};
    EXPECT_EQ(DBF_RAW_READ(kItem - 1, w, 8, r), 1);
    EXPECT_EQ(w[1], 4242);
}

TEST_F(FarRecordTest, TranslatorsRefuseRecordsBeyond2GiB) {
    select_flavour(Flavour::translator);
    register_tables({{}, {".FAR", 0, 0}});
    bool stopped = false;
    try {
        DB_GET_INT(2, kItem, 2);
    } catch (const common::RunStop&) {
        stopped = true;
    }
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(any_message_has(take_messages(), {"model.FAR", "beyond 2 GiB"}));
    RawReader r;
    ASSERT_EQ(DBF_RAW_OPEN(r, ".FAR"), 1);
    std::int32_t w[2];
    EXPECT_THROW(DBF_RAW_READ(kItem - 1, w, 8, r), common::RunStop);
    EXPECT_TRUE(any_message_has(take_messages(), {"model.FAR", "beyond 2 GiB"}));
}

// ---- The solver's set of tables ---------------------------------------------------------------

TEST_F(StoreTest, SolverTablesAreRegisteredWithTheirSizes) {
    for (const std::int32_t ele_capacity : {0, 3100}) {
        SCOPED_TRACE("element capacity " + std::to_string(ele_capacity));
        reset_store();
        set_problem_path(dir() / "model");
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        if (ele_capacity) {
            register_tables({{}, {".ELE", ele_capacity, 64}});
            create(2, 17);
            DB_CLOSE_ALL();
            reset_store();
            set_problem_path(dir() / "model");
        }
        FILE_TABLE.sl3 = 99;
        REGISTER_TABLES();
        EXPECT_EQ(FILE_TABLE.sl3, 23);
        EXPECT_EQ(DB_MAX_ITEM(FILE_TABLE.ele), ele_capacity ? 17 : 0);
        // Tables sized by their files stay unusable when the file is missing.
        EXPECT_EQ(DB_MAX_ITEM(FILE_TABLE.mat), 0);
        create(FILE_TABLE.mat, 1);
        EXPECT_FALSE(std::filesystem::exists(file(".MAT")));
        // Unused numbers.
        for (std::int32_t t : {1, 2, 3, 5, 6, 10}) {
            create(t, 1);
            EXPECT_EQ(DB_GET_INT(t, 1, 1), 0);
        }
        // Pre-sized tables are created on first use.
        struct Sized {
            std::int32_t table;
            std::string suffix, geometry;
        };
        const std::string np1 = ele_capacity ? "303 32 2 10" : "3 32 2 1";
        for (const Sized& s : {Sized{FILE_TABLE.ict, ".ICT", "geometry 384 80000 96 2 834"},
                               Sized{FILE_TABLE.gds, ".GDS", "geometry 128 500 16 1 16"},
                               Sized{FILE_TABLE.msh, ".MSH", "geometry 128 256400 32 2 8013"},
                               Sized{FILE_TABLE.jin, ".JIN", "geometry 6528 10 1632 2 1"},
                               Sized{FILE_TABLE.np1, ".NP1", "geometry 128 " + np1}}) {
            create(s.table, 2);
            DB_CLOSE_FILE(s.table, 0);
            const auto dec = decoder({"decode", file(s.suffix)});
            ASSERT_EQ(dec.exit_code, 0) << dec.err;
            EXPECT_EQ(dec.out.substr(0, dec.out.find('\n')), s.geometry);
        }
        EXPECT_TRUE(take_messages().empty());
    }
    EXPECT_EQ(np1_capacity(3100), 303);
    EXPECT_EQ(np1_capacity(0), 3);
}

} // namespace
} // namespace modeldbtest
