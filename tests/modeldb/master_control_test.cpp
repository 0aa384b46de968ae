// The master control file: the options record, its zeroing rules, and the
// status words written back.
#include <algorithm>
#include <bit>
#include <functional>
#include <cstring>
#include <map>
#include <set>

#include "modeldb/master_control.h"
#include "tests/modeldb/reader_fixture.h"
#include "tools/modelwriter/model_database.h"

namespace readertest {
namespace {

using modeldb::AnalysisControl;
using modeldb::MAS_GET_WORDS;
using modeldb::MAS_PUT_WORDS;
using modeldb::READ_MAS;

// Builds a master control file in memory, writes it to disk and checks what the readers make of it
// and what the status writers put back. A test fills `db` through `mas` and `masf`, calls
// `write(db)`, may patch single words of the written file, and then reads through `read()` or
// `MAS_GET_WORDS`. Patches must follow the write, because they change the file and not `db`. Raw
// offsets come from `fixed_position`, which holds for records of this length, 96 words of 4 bytes,
// so a test that changes the record length cannot use it.
constexpr std::int64_t kR = 384;  // the writer's .MAS: 96 fields, items 1..70 in records 1..70

// Byte of item k, word w in the writer's .MAS, where item k is data record k
// behind one index record.
std::int64_t fixed_position(std::int32_t k, std::int32_t w) { return (k + 3) * kR + 4 * w; }

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint32_t i32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

class MasTest : public ReaderTest {
protected:
    // The content of the next file to be written; changing it has no effect on disk until
    // `write(db)`.
    modelwriter::ModelDatabase db;
    void mas(std::int32_t item, std::int32_t word, std::int32_t v) { db.set_int(".MAS", item, word, v); }
    void masf(std::int32_t item, std::int32_t word, float v) { db.set_float(".MAS", item, word, v); }
    // Takes the word straight from the file's bytes, so that a check of a put does not depend on
    // the reader under test. The four bytes at `pos` must lie inside the file.
    std::int32_t file_word(std::int64_t pos) {
        const auto bytes = read_bytes("model.MAS");
        std::int32_t v = 0;
        std::memcpy(&v, bytes.data() + pos, 4);
        return v;
    }
    // Starts from a default record, so a field the read leaves alone shows its default. The check
    // on the return value does not stop the test; a failed read still hands back the record.
    AnalysisControl read() {
        AnalysisControl c;
        EXPECT_EQ(READ_MAS(c), 1);
        return c;
    }
};

TEST_F(MasTest, SourceTableCoversEveryFieldOnceFromWordsTheReaderReads) {
    const auto sources = modeldb::analysis_control_sources();
    // One counter per byte of the record: 0 after the loop shows a gap between fields, 2 shows two
    // sources writing the same place.
    std::vector<int> covered(sizeof(AnalysisControl), 0);
    std::set<std::pair<int, int>> words;
    std::size_t previous = 0;
    std::size_t end = 0;
    for (const auto& s : sources) {
        // A widened source is one 4-byte word of the file but fills a double, so it covers 8 bytes
        // of the record.
        const std::size_t size = s.kind == modeldb::SourceKind::widened ? 8 : 4;
        for (std::size_t b = s.offset; b < s.offset + size; ++b) ++covered[b];
        end = std::max(end, s.offset + size);
        EXPECT_GE(s.offset, previous) << s.name << ": the table runs in field order";
        previous = s.offset;
        EXPECT_TRUE(words.insert({s.item, s.word}).second) << "(" << s.item << "/" << s.word << ") twice";
        EXPECT_LT(s.word, modeldb::kMasWordsRead) << s.name;
        EXPECT_GE(s.word, 1) << s.name;
        EXPECT_NE(std::find(modeldb::kMasItemsRead.begin(), modeldb::kMasItemsRead.end(), s.item),
                  modeldb::kMasItemsRead.end())
            << s.name << " comes from item " << s.item << ", which is not read";
    }
    for (std::size_t b = 0; b < end; ++b) EXPECT_EQ(covered[b], 1) << "byte " << b;
    // The record may end in padding that no source covers, so the end is rounded up to a multiple
    // of 8 before the comparison: an end at 1236 gives 1243 / 8 * 8 = 1240.
    EXPECT_EQ((end + 7) / 8 * 8, sizeof(AnalysisControl)) << "fields without a source";
    EXPECT_EQ(sources.size(), words.size());
}

// Each row: a source word of the file and the field that must show it.
struct FieldRow {
    std::int32_t item, word;
    bool is_float;
    // The raw 32 bits put into the file. Integers and floats share this form, so one loop can
    // write and compare both.
    std::uint32_t value;
    // Returns the field as raw bits too; a float goes through `bits`, which keeps the pattern
    // instead of converting the number.
    std::function<std::uint32_t(const AnalysisControl&)> field;
};

TEST_F(MasTest, ReadsEachOptionFromItsItemAndWord) {
    const std::vector<FieldRow> rows = {
        {3, 11, false, i32(1203), [](const auto& c) { return i32(c.startup_words[0]); }},
        {3, 31, false, i32(7), [](const auto& c) { return i32(c.startup_words[1]); }},
        {3, 33, false, i32(1), [](const auto& c) { return i32(c.quiet_end); }},
        {3, 48, false, i32(5), [](const auto& c) { return i32(c.model_origin); }},
        {4, 23, false, i32(44), [](const auto& c) { return i32(c.constraint_counts[4]); }},
        {4, 36, false, i32(3), [](const auto& c) { return i32(c.surface_contact_formulation); }},
        {5, 12, true, bits(2.5f), [](const auto& c) { return bits(c.end_time); }},
        {5, 20, false, i32(-9), [](const auto& c) { return i32(c.restart_temperature_words[8]); }},
        {5, 54, false, i32(1), [](const auto& c) { return i32(c.automatic_stepping); }},
        {5, 56, true, bits(0.25f), [](const auto& c) { return bits(c.step_size_limits[1]); }},
        {5, 79, false, i32(12), [](const auto& c) { return i32(c.restart_words_2[3]); }},
        {7, 30, true, bits(0.75f), [](const auto& c) { return bits(c.last_converged_time); }},
        {7, 32, false, i32(3), [](const auto& c) { return i32(c.ITERATION_METHOD); }},
        {7, 38, false, i32(-2), [](const auto& c) { return i32(c.STIFF_SAVE_OPT); }},
        {7, 74, false, i32(6), [](const auto& c) { return i32(c.restart_status_words[1]); }},
        {8, 20, false, i32(1), [](const auto& c) { return i32(c.output_options[19]); }},
        {8, 41, false, i32(100), [](const auto& c) { return i32(c.output_ranges[0]); }},
        {9, 1, false, i32(2), [](const auto& c) { return i32(c.output_nodes[0]); }},
        {9, 51, false, i32(99), [](const auto& c) { return i32(c.output_nodes[50]); }},
        {9, 76, false, i32(4), [](const auto& c) { return i32(c.output_step_ranges[15]); }},
        {13, 56, false, bits(1.5f), [](const auto& c) { return i32(c.arc_13_56); }},  // a word: bits kept
        {13, 62, true, bits(-3.0f), [](const auto& c) { return bits(c.arc_13_62); }},
        {15, 5, false, i32(17), [](const auto& c) { return i32(c.constraint_node_count); }},
        {19, 5, false, i32(1), [](const auto& c) { return i32(c.word_19_5); }},
        {30, 40, false, i32(2), [](const auto& c) { return i32(c.SOLVER_OPTION); }},
        {31, 72, false, i32(8), [](const auto& c) { return i32(c.words_31_70_72[1]); }},
        {33, 21, false, i32(1), [](const auto& c) { return i32(c.words_33_20_21[1]); }},
    };
    // All rows go into one file before the single read, so a field taken from another row's word
    // shows up wherever the two values differ.
    for (const auto& r : rows) db.set_words(".MAS", r.item, r.word, std::span<const std::uint32_t>(&r.value, 1));
    write(db);
    const AnalysisControl c = read();
    for (const auto& r : rows) EXPECT_EQ(r.field(c), r.value) << "(" << r.item << "/" << r.word << ")";
    // The penalty values are widened from the file's floats.
    EXPECT_EQ(c.penalty_factor, 0.0);
}

TEST_F(MasTest, PenaltyValuesAreWidenedFromFloats) {
    masf(7, 66, 1.1f);
    masf(7, 67, 0.001f);
    write(db);
    const AnalysisControl c = read();
    // 1.1f is not the double 1.1 but about 1.10000002, so the expected value must pass through
    // float as well; a comparison with the literal 1.1 would fail.
    EXPECT_EQ(c.penalty_factor, static_cast<double>(1.1f));
    EXPECT_EQ(c.penalty_tolerance, static_cast<double>(0.001f));
}

// Each case writes the same nonzero source words and varies the switches alone, so a zero in the
// result comes from a rule and not from the file. Arc-length fields survive in mode 2, the strain
// tail survives with its switch on, and the stiffness survives with a soft switch of 1 but not of
// 2.
struct ZeroingCase {
    const char* what;
    std::int32_t mode, strain_switch, origin, soft_switch;
    bool arc_kept;
    std::array<std::int32_t, 5> strain_tail;
    double soft;
};

TEST_F(MasTest, ZeroingRulesOfArcLengthStrainOutputAndSoftSpring) {
    const ZeroingCase cases[] = {
        {"force control", 0, 0, 2, 0, false, {0, 0, 0, 0, 0}, 0.0},
        {"displacement control", 1, 0, 2, 2, false, {0, 0, 0, 0, 0}, 0.0},
        {"arc length", 2, 0, 2, 1, true, {0, 0, 0, 0, 0}, static_cast<double>(4.5f)},
        {"strain output on", 0, 1, 2, 0, false, {57, 58, 59, 60, 61}, 0.0},
        {"origin 6, strain off", 0, 0, 6, 0, false, {0, 0, 0, 0, 1}, 0.0},
        {"origin 6, strain on", 0, 1, 6, 0, false, {57, 58, 59, 60, 1}, 0.0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        db = {};
        mas(7, 62, k.mode);
        mas(7, 56, k.strain_switch);
        // Each word holds its own number, so a kept value tells which word it came from. Origin 6
        // overrides the last of them: 61 becomes 1, with the strain switch on or off.
        for (int w = 57; w <= 61; ++w) mas(7, w, w);
        mas(3, 48, k.origin);
        mas(7, 53, k.soft_switch);
        masf(7, 54, 4.5f);
        mas(5, 45, 45);
        mas(5, 46, 46);
        mas(5, 48, 48);
        masf(5, 43, 43.f);
        masf(5, 44, 44.f);
        masf(5, 49, 49.f);
        masf(5, 47, 47.f);
        write(db);
        const AnalysisControl c = read();
        EXPECT_EQ(c.restart_words[8], k.arc_kept ? 45 : 0);
        EXPECT_EQ(c.restart_words[9], k.arc_kept ? 46 : 0);
        EXPECT_EQ(c.arc_length_word, k.arc_kept ? 48 : 0);
        EXPECT_EQ(c.arc_length_values[0], k.arc_kept ? 43.f : 0.f);
        EXPECT_EQ(c.arc_length_values[1], k.arc_kept ? 44.f : 0.f);
        EXPECT_EQ(c.arc_length_values[2], k.arc_kept ? 49.f : 0.f);
        EXPECT_EQ(c.arc_length_value, k.arc_kept ? 47.f : 0.f);
        // Element 0 is the switch itself and is kept in each case; the five words under the rule
        // follow from element 1.
        EXPECT_EQ(c.strain_output[0], k.strain_switch);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(c.strain_output[static_cast<std::size_t>(i) + 1], k.strain_tail[static_cast<std::size_t>(i)]);
        EXPECT_EQ(c.soft_spring_stiffness, k.soft);
        // The switch is reported as stored even where it zeroes the stiffness, as with the value
        // 2.
        EXPECT_EQ(c.soft_spring_switch, k.soft_switch);
    }
}

TEST_F(MasTest, WordsFromEightyOnAreNeverRead) {
    // With 96 fields the items have words 0 to 95, so the marker fills the whole stretch behind
    // the last word the reader takes.
    db.set_fields(".MAS", 96);
    for (const std::int32_t item : modeldb::kMasItemsRead)
        for (std::int32_t w = 80; w < 96; ++w) mas(item, w, 0x5A5A5A5A);
    write(db);
    AnalysisControl c;
    std::memset(static_cast<void*>(&c), 0x11, sizeof c);  // every field overwritten by the read
    ASSERT_EQ(READ_MAS(c), 1);
    const AnalysisControl zero;
    // The comparison is by bytes and so includes padding: after the read the whole record must
    // equal a default one, with nothing left of the 0x11 fill.
    EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);
}

TEST_F(MasTest, MissingOrEmptyFileLeavesTheRecordAsItWas) {
    AnalysisControl c;
    // A nonzero marker, which a read that cleared the record before finding the file missing or
    // empty would wipe out.
    c.SOLVER_OPTION = 5;
    EXPECT_EQ(READ_MAS(c), 0);
    EXPECT_EQ(c.SOLVER_OPTION, 5);
    write(db);
    // A file that holds no item: header words 4 and 8 at 0, the index empty
    // and no data record.
    patch_word(file(".MAS"), 16, 0);
    patch_word(file(".MAS"), 32, 0);
    // The index starts at byte 3 * 384 = 1152 and has one word for each of the 70 items. Cutting
    // the file at 4 * 384 = 1536 then keeps the header and the index and drops the data records.
    for (std::int64_t b = 0; b < 70; ++b) patch_word(file(".MAS"), 3 * kR + 4 * b, 0);
    std::filesystem::resize_file(file(".MAS"), 4 * kR);
    EXPECT_EQ(READ_MAS(c), 0);
    EXPECT_EQ(c.SOLVER_OPTION, 5);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MasTest, ItemsAreFoundThroughTheIndexAndAnAbsentItemReadsAsZeros) {
    mas(3, 11, 311);
    mas(5, 54, 554);
    mas(7, 62, 2);
    mas(7, 24, 724);
    write(db);
    // Swap the records of items 3 and 5 in the index: the options follow it.
    const std::int64_t index = 3 * kR;
    // Index word k - 1 holds the record of item k, so the word at offset 4 * 2 belongs to item 3,
    // which is now sent to record 5.
    patch_word(file(".MAS"), index + 4 * 2, 5);
    patch_word(file(".MAS"), index + 4 * 4, 3);
    patch_word(file(".MAS"), fixed_position(3, 0), 5);  // word 0 keeps the item number
    patch_word(file(".MAS"), fixed_position(5, 0), 3);
    // Item 7 absent, deleted as the store deletes an item: its record, the
    // free chain's only one, ends the chain (header words 4, 5, 6).
    patch_word(file(".MAS"), index + 4 * 6, 0);
    patch_word(file(".MAS"), fixed_position(7, 0), 0);
    // Bytes 16, 20 and 24 are header words 4, 5 and 6. The item count drops from 70 to 69, and
    // word 6 names the freed record 7.
    patch_word(file(".MAS"), 16, 69);
    patch_word(file(".MAS"), 20, 1);
    patch_word(file(".MAS"), 24, 7);
    const AnalysisControl c = read();
    EXPECT_EQ(c.startup_words[0], 0);       // item 3 now reads the record that held item 5
    EXPECT_EQ(c.automatic_stepping, 0);
    // The 724 is still in record 7, but with index entry 0 the item counts as absent and its
    // fields read as zeros.
    EXPECT_EQ(c.iteration_limit, 0);        // item 7 absent
    EXPECT_EQ(c.SOLUTION_CONTROL_MODE, 0);
    std::int32_t v = 0;
    // Item 5 now lives in record 3, where 311 was written as word 11 of item 3.
    EXPECT_EQ(MAS_GET_WORDS(5, 11, 1, &v, 1), 1);
    EXPECT_EQ(v, 311);
}

TEST_F(MasTest, StatusWordsAreWrittenInPlaceAndReadBack) {
    write(db);
    const float time = 0.5f;
    const std::int32_t step = 12;
    // The last argument decides whether the file is closed after the put: 0 leaves it open for the
    // next one, 1 closes it.
    EXPECT_EQ(MAS_PUT_WORDS(7, 30, 1, &time, 0), 1);
    EXPECT_EQ(MAS_PUT_WORDS(7, 46, 1, &step, 0), 1);
    const std::int32_t four[4] = {1, 2, 3, 4};
    EXPECT_EQ(MAS_PUT_WORDS(13, 61, 4, four, 1), 1);
    // Item 7, word 30 lies at byte (7 + 3) * 384 + 4 * 30 = 3960. The float must be there bit for
    // bit, not converted to an integer.
    EXPECT_EQ(file_word(fixed_position(7, 30)), std::bit_cast<std::int32_t>(time));
    EXPECT_EQ(file_word(fixed_position(7, 46)), 12);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(file_word(fixed_position(13, 61 + k)), k + 1);
    // The word behind the four written ones must keep its zero.
    EXPECT_EQ(file_word(fixed_position(13, 65)), 0);
    const AnalysisControl c = read();
    EXPECT_EQ(c.last_converged_time, 0.5f);
    EXPECT_EQ(c.restart_step, 12);
}

TEST_F(MasTest, StatusWordsForAbsentItemsOrBeyondTheItemAreNotWritten) {
    write(db);
    const auto before = read_bytes("model.MAS");
    const std::int32_t v[3] = {7, 8, 9};
    EXPECT_EQ(MAS_PUT_WORDS(71, 1, 1, v, 0), 0);  // beyond the items
    EXPECT_EQ(MAS_PUT_WORDS(0, 1, 1, v, 0), 0);
    EXPECT_TRUE(messages.empty());  // an absent item is silent
    // Three words from 94 would end at 96, while the last word of an item is 95. The put is
    // refused as a whole, so words 94 and 95 stay as they were too.
    EXPECT_EQ(MAS_PUT_WORDS(19, 94, 3, v, 0), 0);  // words 94..96 of 96
    EXPECT_EQ(MAS_PUT_WORDS(19, -1, 1, v, 1), 0);
    EXPECT_EQ(read_bytes("model.MAS"), before);
    // One message for each of the two bad word ranges; the absent items 71 and 0 added none.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(has_all(messages[0], {"model.MAS", "item 19", "94..96"}));
    EXPECT_EQ(MAS_PUT_WORDS(19, 13, 1, v, 1), 0 + 1);
    EXPECT_EQ(file_word(fixed_position(19, 13)), 7);
    EXPECT_EQ(file_word(fixed_position(20, 0)), 20);  // the next record untouched
}

TEST_F(MasTest, PutWithoutCloseKeepsTheFileOpenAndReadMasOpensItAfresh) {
    mas(7, 24, 10);
    write(db);
    const std::int32_t one = 1;
    ASSERT_EQ(MAS_PUT_WORDS(19, 13, 1, &one, 0), 1);
    // Replace the file: a file left open would still show the old one.
    modelwriter::ModelDatabase other;
    other.set_fields(".MAS", 200);  // another record length
    other.set_int(".MAS", 7, 24, 33);
    // On Linux a removed file stays readable through a handle that is still open, so a reader
    // keeping the old handle would return 10 instead of 33.
    std::filesystem::remove(file(".MAS"));
    write(other);
    EXPECT_EQ(read().iteration_limit, 33);
    // And a put after the read opens the new file too.
    ASSERT_EQ(MAS_PUT_WORDS(19, 13, 1, &one, 1), 1);
    std::int32_t v = 0;
    ASSERT_EQ(MAS_GET_WORDS(19, 13, 1, &v, 1), 1);
    EXPECT_EQ(v, 1);
}

TEST_F(MasTest, AMissingFileTakesNoStatusWords) {
    const std::int32_t one = 1;
    EXPECT_EQ(MAS_PUT_WORDS(19, 13, 1, &one, 1), 0);
    // Starts nonzero to show that a failed get clears the caller's word instead of leaving it.
    std::int32_t v = 5;
    EXPECT_EQ(MAS_GET_WORDS(19, 13, 1, &v, 1), 0);
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(std::filesystem::exists(file(".MAS")));
}

} // namespace
} // namespace readertest
