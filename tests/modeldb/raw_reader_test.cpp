// The direct reader of store files.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/binary_files.h"
#include "common/le_bytes.h"
#include "common/run_stop.h"
#include "modeldb/raw_reader.h"
#include "modeldb/record_store.h"
#include "tests/modeldb/store_fixture.h"

namespace modeldbtest {
namespace {

using namespace modeldb;

class RawReaderTest : public StoreTest {
protected:
    // A store file with items 1, 2 and 5 (item 2 then deleted); field 2 of
    // item b holds 100 b and field W holds -b.
    void make_file(const std::string& suffix, std::int32_t fields) {
        register_tables({{}, {suffix, 30, fields}});
        for (std::int32_t item : {1, 2, 5}) {
            const std::int32_t one = 1, v = 100 * item, last = -item;
            DB_PUT_INT(2, item, 1, &one);
            DB_PUT_INT(2, item, 2, &v);
            DB_PUT_INT(2, item, fields, &last);
        }
        DB_PUT_INT(2, 2, 1, nullptr);
        DB_CLOSE_ALL();
    }
    // A fresh file made by make_file, then a fresh store whose messages are
    // collected, as a run that reads the file finds it.
    void fresh_file(const std::string& suffix, std::int32_t fields) {
        reset_store();
        set_problem_path(dir() / "model");
        collect_messages();
        std::filesystem::remove(file(suffix));
        make_file(suffix, fields);
        reset_store();
        set_problem_path(dir() / "model");
        collect_messages();
    }
    // What the test's scope trace says of reader 0, 1 or 2.
    static std::string reader_name(int reader) {
        return reader == 0 ? ", direct reader" : reader == 1 ? ", store" : ", store sizing";
    }
    // Opens the file of a table of capacity 30 with the direct reader (0),
    // the store sized by registration (1, the file checked when the table
    // opens) or sized by the file (2, checked at registration); true when
    // that ends the run, which must be a fault of the file.
    bool open_stops(int reader, const std::string& suffix, std::int32_t fields) {
        try {
            if (reader == 0) {
                RawReader r;
                DBF_RAW_OPEN(r, suffix);
            } else {
                register_tables({{}, {suffix, reader == 1 ? 30 : 0, reader == 1 ? fields : 0}});
                DB_MAX_ITEM(2);
            }
        } catch (const common::RunStop& stop) {
            EXPECT_EQ(stop.reason(), common::STOP_FILE_FAULT);
            return true;
        }
        return false;
    }
};

TEST_F(RawReaderTest, ReadsEveryItemUpToTheHighestWithBothNames) {
    // 40 fields: two field-table records, as in every model file; 16 fields:
    // one, which the reader's layout rule places correctly as well.
    for (const std::int32_t W : {40, 16}) {
        SCOPED_TRACE("W = " + std::to_string(W));
        const std::string suffix = ".R" + std::to_string(W);
        make_file(suffix, W);
        RawReader r;
        ASSERT_EQ(DBF_RAW_OPEN(r, suffix), 1);
        EXPECT_EQ(r.header[HDR_HIGHEST], 5);
        EXPECT_EQ(r.header[HDR_IN_USE], 2);
        EXPECT_EQ(r.index.size(), 5u);
        std::vector<std::int32_t> words(static_cast<std::size_t>(W));
        for (std::int32_t slot = 0; slot < 5; ++slot) {
            const bool present = slot == 0 || slot == 4;
            std::fill(words.begin(), words.end(), -99);
            EXPECT_EQ(DBF_RAW_READ(slot, words.data(), 4 * W, r), present ? 1 : 0) << slot;
            if (present) {
                EXPECT_EQ(words[0], slot + 1);
                EXPECT_EQ(words[1], 100 * (slot + 1));
                EXPECT_EQ(words[static_cast<std::size_t>(W - 1)], -(slot + 1));
            } else {
                EXPECT_EQ(words[0], -99) << "nothing read for an absent item";
            }
        }
        r.close();
        RawReader e;
        ASSERT_EQ(DBF_OPEN_DIRECT(e, suffix), 1);
        std::int32_t first[2];
        EXPECT_EQ(DBF_READ_ITEM(4, first, 8, e), 1);
        EXPECT_EQ(first[1], 500);
    }
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(RawReaderTest, ReadsPastTheRecordIntoTheNextAndZerosPastTheEnd) {
    make_file(".RLN", 20);  // R = 128; item 1 in record 1, item 5 in record 3
    RawReader r;
    ASSERT_EQ(DBF_RAW_OPEN(r, ".RLN"), 1);
    std::vector<std::int32_t> w(40, -1);
    ASSERT_EQ(DBF_RAW_READ(4, w.data(), 160, r), 1);  // the file's last record, and 32 bytes more
    EXPECT_EQ(w[1], 500);
    EXPECT_EQ(std::vector<std::int32_t>(w.begin() + 32, w.end()), std::vector<std::int32_t>(8, 0));
    EXPECT_EQ(DBF_RAW_READ(0, w.data(), 160, r), 1);  // record 1, then record 2 (item 2's, freed)
    EXPECT_EQ(w[1], 100);
    EXPECT_EQ(w[32], 0) << "the freed record 2 ends the (one-record) free chain";
    EXPECT_EQ(w[33], 200) << "its other words are left as they were";
}

TEST_F(RawReaderTest, MissingAndEmptyFilesGiveZero) {
    RawReader r;
    EXPECT_EQ(DBF_RAW_OPEN(r, ".NONE"), 0);
    EXPECT_FALSE(r.file.is_open());
    register_tables({{}, {".EMP", 10, 20}});
    const std::int32_t one = 1;
    DB_PUT_INT(2, 1, 1, &one);
    DB_PUT_INT(2, 1, 1, nullptr);
    DB_CLOSE_ALL();
    EXPECT_EQ(DBF_RAW_OPEN(r, ".EMP"), 0);
    EXPECT_FALSE(r.file.is_open());
    std::int32_t w;
    EXPECT_EQ(DBF_RAW_READ(0, &w, 4, r), 0);
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(RawReaderTest, SlotsOutsideTheItemsReadAreRefusedWithAMessage) {
    make_file(".ROR", 20);
    RawReader r;
    ASSERT_EQ(DBF_RAW_OPEN(r, ".ROR"), 1);
    std::int32_t w[20];
    for (const std::int32_t slot : {5, -1, 1000000}) {
        EXPECT_EQ(DBF_RAW_READ(slot, w, 80, r), 0);
        EXPECT_TRUE(any_message_has(take_messages(), {"model.ROR", "item " + std::to_string(slot + 1),
                                                      "outside the items 1..5"}));
    }
    // A present item with a count no buffer can take: the message gives the
    // count, not the item, as the reason.
    EXPECT_EQ(DBF_RAW_READ(0, w, -4, r), 0);
    EXPECT_TRUE(any_message_has(take_messages(), {"model.ROR", "item 1", "a byte count of -4"}));
    EXPECT_EQ(DBF_RAW_READ(0, nullptr, 8, r), 0);
    EXPECT_TRUE(any_message_has(take_messages(), {"model.ROR", "item 1", "8 bytes into no buffer"}));
}

TEST_F(RawReaderTest, DamagedFilesEndTheRunWithTheFileAndTheValue) {
    struct Case {
        std::string what;
        std::uint64_t pos;
        std::int32_t value;
        std::string fragment;
    };
    // R = 128, C = 30, W = 20: index at byte 384.
    const std::vector<Case> cases{
        {"record length", 0, 130, "header word 0 (record length) is 130"},
        {"highest above capacity", 32, 31, "header word 8 (highest item) is 31"},
        {"fields above the record", 8, 40, "header word 2 (fields per item) is 40"},
        {"index beyond the capacity", 384 + 4 * 4, 31, "item 5 data record 31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_store();
        set_problem_path(dir() / "model");
        collect_messages();
        make_file(".RDM", 20);
        {
            const auto f = common::FileHandle::open(file(".RDM"), common::FileHandle::Mode::update);
            std::uint8_t b[4];
            common::put_i32(b, c.value);
            f.write_at(c.pos, b, 4);
        }
        RawReader r;
        bool stopped = false;
        try {
            if (DBF_RAW_OPEN(r, ".RDM")) {
                std::int32_t w[20];
                for (std::int32_t slot = 0; slot < 5; ++slot) DBF_RAW_READ(slot, w, 80, r);
            }
        } catch (const common::RunStop&) {
            stopped = true;
        }
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(r.file.is_open());
        EXPECT_TRUE(any_message_has(take_messages(), {"model.RDM", c.fragment}));
        std::filesystem::remove(file(".RDM"));
    }
}

// Header words that the rest of the file contradicts: the counts and the
// highest item against the index, the free chain against its words, the
// fields against the record length. Each is refused, by the direct reader
// and by the store, naming the file, the word and both values; none hides
// an item (a lowered highest item or count once made the readers skip the
// items above it).
TEST_F(RawReaderTest, HeaderWordsThatTheIndexContradictsAreRefused) {
    struct Poke {
        std::uint64_t pos;
        std::int32_t value;
    };
    struct Case {
        std::string what;
        std::vector<Poke> pokes;
        std::string fragment;
        std::int32_t fields = 20;
    };
    // make_file(".RHX", 20): R = 128, C = 30, W = 20, items 1 and 5 in data
    // records 1 and 3, record 2 free (the chain's only one): header words
    // 4, 5, 6, 8 = 2, 1, 2, 5; index at byte 384, data records from 512.
    // With 40 fields R = 256.
    const std::vector<Case> cases{
        {"highest item lowered", {{32, 4}}, "header word 8 (highest item) is 4, but the highest item in the index is 5"},
        {"highest item 0", {{32, 0}}, "header word 8 (highest item) is 0, but the highest item in the index is 5"},
        {"highest item raised", {{32, 6}}, "header word 8 (highest item) is 6, but the highest item in the index is 5"},
        {"one record in use too few (one more free)", {{16, 1}, {20, 2}},
         "header word 4 (records in use) is 1, but the index holds 2 items"},
        {"one record in use too many (none free)", {{16, 3}, {20, 0}, {24, 0}},
         "header word 4 (records in use) is 3, but the index holds 2 items"},
        {"two items in one record", {{384, 3}}, "the index gives items 1 and 5 the same data record 3"},
        {"free-chain head on an item's record", {{24, 1}},
         "header word 6 (free-chain head) is 1, but the free chain starts at record 2"},
        {"free chain running on", {{512 + 128, 2}}, "free record 2 links to record 2, past the last of the 1 free"},
        {"fields too few for the record length", {{8, 20}},
         "header word 2 (fields per item) is 20, but the file's field table declares 40 fields", 40},
    };
    for (const auto& c : cases) {
        for (const int reader : {0, 1, 2}) {
            SCOPED_TRACE(c.what + reader_name(reader));
            fresh_file(".RHX", c.fields);
            {
                const auto f = common::FileHandle::open(file(".RHX"), common::FileHandle::Mode::update);
                for (const auto& p : c.pokes) {
                    std::uint8_t b[4];
                    common::put_i32(b, p.value);
                    f.write_at(p.pos, b, 4);
                }
            }
            const auto before = read_bytes("model.RHX");
            EXPECT_TRUE(open_stops(reader, ".RHX", c.fields));
            EXPECT_TRUE(any_message_has(take_messages(), {"model.RHX", c.fragment}));
            DB_CLOSE_ALL();
            EXPECT_TRUE(read_bytes("model.RHX") == before) << "a refused file is left as it was";
        }
    }
}

// One header word changed (lowered or raised by a step of the layout it
// describes, or made negative) while the rest of the file stays as written:
// the refusal names that word, by the direct reader and by the store, and
// says what the file gives instead. (A lowered count of records in use was
// reported as a file of the wrong length, a lowered capacity as a wrong
// highest item.)
TEST_F(RawReaderTest, AHeaderWordTheFileContradictsIsTheWordNamed) {
    // make_file(".RHW", 20): R = 128, C = 30, W = 20, items 1 and 5 in data
    // records 1 and 3, record 2 free: header words 4, 5, 6, 8 = 2, 1, 2, 5.
    struct Change {
        int word;
        int how;  // -1 lowered, 1 raised by `amount`, 0 made negative, 2 set to `amount`
        std::int32_t amount;
    };
    std::vector<Change> changes;
    const std::vector<std::pair<int, std::int32_t>> steps{{0, 128}, {1, 32}, {2, 32}, {4, 1}, {5, 1}, {6, 1}, {8, 1}};
    for (const auto& [word, step] : steps)
        for (const int how : {-1, 1, 0}) changes.push_back({word, how, step});
    // The capacity just below the highest item, its index still one record
    // (a master file's capacity lowered from 70 to 69 was blamed on word 8).
    changes.push_back({1, 2, 4});
    for (const auto& c : changes) {
        for (const int reader : {0, 1, 2}) {
            fresh_file(".RHW", 20);
            auto bytes = read_bytes("model.RHW");
            const std::int32_t v = common::get_i32(bytes.data() + 4 * c.word);
            const std::int32_t value = c.how == 2 ? c.amount : c.how == 0 ? (v > 0 ? -v : -1) : v + c.how * c.amount;
            common::put_i32(bytes.data() + 4 * c.word, value);
            write_file("model.RHW", bytes);
            SCOPED_TRACE("header word " + std::to_string(c.word) + " " + std::to_string(v) + " -> " +
                         std::to_string(value) + reader_name(reader));
            EXPECT_TRUE(open_stops(reader, ".RHW", 20));
            const auto msgs = take_messages();
            ASSERT_FALSE(msgs.empty());
            const std::string& m = msgs.front();
            const auto first = m.find("header word ");
            ASSERT_NE(first, std::string::npos) << m;
            EXPECT_EQ(m.substr(first, 14), "header word " + std::to_string(c.word) + " ") << m;
            EXPECT_NE(m.find(" is " + std::to_string(value) + ", but "), std::string::npos) << m;
            DB_CLOSE_ALL();
        }
    }
}

// A present item's record holds its own item number in word 0. A record
// whose word 0 names another item (damaged, or the index slots of two items
// swapped) is refused when it is read, by the direct reader and by every
// access of the store, naming the file, the item, the record and the number
// the record holds; it is never read as the item's data.
TEST_F(RawReaderTest, ARecordHoldingAnotherItemNumberIsRefused) {
    // make_file(".RWN", 20): items 1 and 5 in data records 1 and 3; index at
    // byte 384, data record r at byte 384 + 128 r.
    struct Case {
        std::string what;
        std::vector<std::pair<std::uint64_t, std::int32_t>> pokes;
        std::string fragment;
    };
    const std::vector<Case> cases{
        {"word 0 of item 5 made 0", {{384 + 128 * 3, 0}},
         "item 5: the index gives it data record 3, whose word 0 holds item number 0"},
        {"word 0 of item 5 made 4", {{384 + 128 * 3, 4}},
         "item 5: the index gives it data record 3, whose word 0 holds item number 4"},
        {"slots of items 1 and 5 swapped", {{384, 3}, {384 + 4 * 4, 1}},
         "item 1: the index gives it data record 3, whose word 0 holds item number 5"},
    };
    for (const auto& c : cases) {
        for (const int access : {0, 1, 2, 3}) {
            SCOPED_TRACE(c.what + (access == 0   ? ", direct reader"
                                   : access == 1 ? ", store get"
                                   : access == 2 ? ", store put"
                                                 : ", store delete"));
            fresh_file(".RWN", 20);
            {
                const auto f = common::FileHandle::open(file(".RWN"), common::FileHandle::Mode::update);
                for (const auto& [pos, value] : c.pokes) {
                    std::uint8_t b[4];
                    common::put_i32(b, value);
                    f.write_at(pos, b, 4);
                }
            }
            const auto before = read_bytes("model.RWN");
            const std::int32_t item = c.what.starts_with("slots") ? 1 : 5;
            std::int32_t read_back = -7;
            bool stopped = false;
            try {
                if (access == 0) {
                    RawReader r;
                    ASSERT_EQ(DBF_RAW_OPEN(r, ".RWN"), 1);
                    std::int32_t w[20];
                    for (std::int32_t slot = 0; slot < 5; ++slot) DBF_RAW_READ(slot, w, 80, r);
                } else {
                    register_tables({{}, {".RWN", 30, 20}});
                    const std::int32_t v = 7;
                    if (access == 1) read_back = DB_GET_INT(2, item, 2);
                    if (access == 2) DB_PUT_INT(2, item, 2, &v);
                    if (access == 3) DB_PUT_INT(2, item, 1, nullptr);
                }
            } catch (const common::RunStop& stop) {
                stopped = true;
                EXPECT_EQ(stop.reason(), common::STOP_FILE_FAULT);
            }
            EXPECT_TRUE(stopped);
            EXPECT_EQ(read_back, -7) << "no value of another item is handed out";
            EXPECT_TRUE(any_message_has(take_messages(), {"model.RWN", c.fragment}));
            DB_CLOSE_ALL();
            EXPECT_TRUE(read_bytes("model.RWN") == before) << "a refused file is left as it was";
        }
    }
}

// A file cut short, or with bytes inserted or removed anywhere, no longer
// holds the bytes its header gives; it is refused, with the file and both
// lengths named, before any item is read: by the direct reader, by the store
// opening the table, and by the store sizing a table from the file's header.
TEST_F(RawReaderTest, FilesCutShortOrWithBytesAddedOrRemovedAreRefused) {
    struct Case {
        std::string what;
        std::int64_t pos;   // where bytes go in or out (-1: the end)
        std::int64_t delta; // bytes inserted (> 0) or removed (< 0)
        std::string fragment;
    };
    // R = 128, C = 30, W = 20: header, two field-table records, one index
    // record, three data records (two in use, one free): 896 bytes.
    const std::vector<Case> cases{
        {"last byte cut", -1, -1, "holds 895 bytes where its header"},
        {"last record cut", -1, -128, "cut short or bytes are missing"},
        {"a byte inserted in a data record", 700, 1, "holds 897 bytes"},
        {"a record inserted in the index", 384, 128, "bytes were added to the file"},
        {"four bytes removed from the field table", 200, -4, "holds 892 bytes"},
        {"bytes appended", -1, 7, "holds 903 bytes"},
        {"a word inserted in the header", 16, 4, "header word 4 (records in use) is 1515870810"},
    };
    for (const auto& c : cases) {
        for (const int reader : {0, 1, 2}) {
            SCOPED_TRACE(c.what + reader_name(reader));
            fresh_file(".RCT", 20);
            std::vector<std::uint8_t> bytes = read_bytes("model.RCT");
            ASSERT_EQ(bytes.size(), 896u);
            const auto at = static_cast<std::ptrdiff_t>(c.pos < 0 ? static_cast<std::int64_t>(bytes.size()) : c.pos);
            if (c.delta > 0)
                bytes.insert(bytes.begin() + at, static_cast<std::size_t>(c.delta), std::uint8_t{0x5a});
            else
                bytes.erase(bytes.begin() + (c.pos < 0 ? at + c.delta : at),
                            bytes.begin() + (c.pos < 0 ? at : at - c.delta));
            write_file("model.RCT", bytes);
            bool stopped = false;
            try {
                if (reader == 0) {
                    RawReader r;
                    DBF_RAW_OPEN(r, ".RCT");
                } else if (reader == 1) {
                    register_tables({{}, {".RCT", 30, 20}});
                    DB_GET_INT(2, 1, 2);
                } else {
                    register_tables({{}, {".RCT", 0, 0}});
                }
            } catch (const common::RunStop& stop) {
                stopped = true;
                EXPECT_EQ(stop.reason(), common::STOP_FILE_FAULT);
            }
            EXPECT_TRUE(stopped);
            EXPECT_TRUE(any_message_has(take_messages(), {"model.RCT", c.fragment}));
        }
    }
}

} // namespace
} // namespace modeldbtest
