// Bounded fuzzing of the model readers: a model database with every file the
// readers take, made by the model writer, is damaged word by word (fixed
// seed, fixed number of rounds) and read as a run reads it. Whatever the
// bytes, every reader either works or ends the run with a message
// (common::RunStop); nothing may crash or touch memory out of bounds (tools/run-fuzz.sh
// builds the program with the sanitizers and the standard library's bounds
// checks).
#include <bit>
#include <chrono>
#include <cstdlib>
#include <random>

#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/restraints.h"
#include "tests/modeldb/reader_fixture.h"
#include "tests/support/fuzz_settings.h"
#include "tools/modelwriter/model_builders.h"

namespace readertest {
namespace {

using namespace modeldb;
using modelwriter::ModelDatabase;

ModelDatabase rich_model() {
    ModelDatabase db;
    db.set_int(".MAS", 7, 62, 2);
    db.set_int(".MAS", 7, 56, 1);
    db.set_float(".MAS", 7, 54, 3.0f);
    modelwriter::add_csys(db, 1, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
    modelwriter::add_csys(db, 2, 3, {0, -1, 0, 1, 0, 0, 0, 0, 1}, {1, 1, 1});
    modelwriter::add_csys(db, 4, 2, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 2});
    modelwriter::add_group(db, 1, 45);
    modelwriter::add_group(db, 2, 3);
    modelwriter::add_group(db, 3, 44);
    modelwriter::add_group(db, 4, 28);
    modelwriter::add_group(db, 5, 37);
    modelwriter::BrickSpec brick;
    brick.divisions = {2, 2, 1};
    modelwriter::add_brick(db, brick);  // nodes 1..18, elements 1..4
    modelwriter::add_element(db, 5, {.group = 3, .material = 2, .rc = 2, .nodes = {1, 2, 5, 4}, .set = 3});
    modelwriter::add_element(db, 6, {.group = 2, .material = 2, .rc = 1, .nodes = {1, 2, 3}, .set = 3});
    modelwriter::add_element(db, 7, {.group = 4, .rc = 1, .nodes = {7, 8}});
    modelwriter::add_element(db, 9, {.group = 5, .rc = 1, .nodes = {9, 10, 11}});
    const float beam[] = {1, 2, 3, 4, 5};
    modelwriter::add_real(db, 1, 2, beam);
    db.set_int(".RLC", 1, 52, 4);
    const float shell[] = {0.2f, 0.1f};
    modelwriter::add_real(db, 2, 3, shell);
    modelwriter::add_restraint(db, 1, {0, 111, {}, {}});
    modelwriter::add_restraint(db, 2, {1, 11, {0.5f}, {1, 0, 0, 0, 0, 0}});
    modelwriter::add_restraint(db, 2, {2, 100, {}, {}});
    modelwriter::add_restraint(db, 2, {4, 1, {}, {}});
    const std::int32_t ict_nodes[] = {3, 4, 5};
    modelwriter::add_ict(db, 1, 2, ict_nodes);
    modelwriter::add_ict(db, 2, 1, ict_nodes);
    // Conditions of every kind the node reader generates nodes for.
    const std::int32_t kinds[] = {3, 4, 5, 7, 9, 17, 20, 25};
    std::int32_t item = 0;
    for (const std::int32_t kind : kinds) {
        ++item;
        db.set_int(".SL1", item, 1, kind);
        db.set_int(".SL1", item, 5, kind == 4 ? 2 : 1);
        db.set_int(".SL1", item, 6, kind == 3 ? 101 : 0);
        db.set_int(".SL1", item, 7, kind == 3 ? 2 : 0);
        db.set_int(".SL1", item, 102, 1);
        db.set_int(".SL1", item, 321, 2);
        db.set_int(".SL1", item, 18, 1);
    }
    for (std::int32_t e = 1; e <= 4; ++e) {
        db.set_int(".SL2", e, 2, e + 1);
        db.set_int(".SL2", e, 3, e + 2);
        db.set_int(".SL2", e, 4, e + 3);
        db.set_int(".SL2", e, 11, e % 2 ? 3 : 2);
        db.set_int(".SL2", e, 12, 5);
        db.set_int(".SL2", e, 20, 2);
        db.set_int(".SL2", e, 23, e % 2 ? 6 : 7);  // kinds 17 and 20
    }
    return db;
}

class ReaderFuzz : public ReaderTest {
protected:
    // A few rounds in the suite; tools/run-fuzz.sh searches longer.
    const testsupport::FuzzSettings fuzz = testsupport::fuzz_settings("READER", 20240612u, 300);
    std::mt19937 rng{fuzz.seed};
    std::int32_t pick(std::int32_t lo, std::int32_t hi) { return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng); }
    std::uint32_t edgy() {
        switch (pick(0, 11)) {
        case 0: return 0;
        case 1: return static_cast<std::uint32_t>(-1);
        case 2: return static_cast<std::uint32_t>(pick(1, 30));
        case 3: return static_cast<std::uint32_t>(pick(-30, -1));
        case 4: return 0x7FFFFFFFu;
        case 5: return 0x80000000u;
        case 6: return static_cast<std::uint32_t>(pick(1, 120));
        case 7: return std::bit_cast<std::uint32_t>(static_cast<float>(pick(-100, 100)) * 0.25f);
        case 8: return 0x7FC00000u;  // NaN
        case 9: return static_cast<std::uint32_t>(pick(0, 7)) * 111111u;
        default: return static_cast<std::uint32_t>(rng());
        }
    }

    // Reads the model as a run reads it; true when it read through.
    bool read_all() {
        try {
            AnalysisControl control;
            READ_MAS(control);
            READ_CSY();
            READ_EGR();
            READ_ELE();
            READ_RLC();
            NodeArrays nodes;
            std::int32_t dofs = GROUP_COUNTS.max_dofs;
            READ_NOD(nodes, dofs);
            RestraintTable table;
            READ_DSP(table, dofs, nodes);
            const std::int32_t one = 1;
            MAS_PUT_WORDS(19, 13, 1, &one, 1);
            return true;
        } catch (const common::RunStop&) {
            MAS_CLOSE();
            return false;
        }
    }
};

TEST_F(ReaderFuzz, DamagedModelFilesAreReadOrRefusedNeverMisread) {
    const ModelDatabase model = rich_model();
    write(model);
    ASSERT_TRUE(read_all()) << (messages.empty() ? "" : messages.front());

    const std::vector<std::string> suffixes = model.suffixes();
    const auto start = std::chrono::steady_clock::now();
    int read_through = 0, refused = 0;
    const int kRounds = fuzz.rounds;
    for (int round = 0; round < kRounds; ++round) {
        reset_records();
        std::filesystem::remove_all(dir());
        std::filesystem::create_directories(dir());
        write(model);
        // Damage one to three files: words of items mostly, header and index
        // words now and then, or cut the file short.
        for (int k = pick(1, 3); k > 0; --k) {
            const std::string& s = suffixes[static_cast<std::size_t>(pick(0, static_cast<int>(suffixes.size()) - 1))];
            const auto path = file(s);
            const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
            const std::int32_t R = model.fields(s) * 4 / 128 * 128 + (model.fields(s) * 4 % 128 ? 128 : 0);
            const std::int64_t data = size - static_cast<std::int64_t>(model.items(s).size()) * R;
            switch (pick(0, 9)) {
            case 0:  // header word
                patch_word(path, 4 * pick(0, 8), edgy());
                break;
            case 1:  // index word
                patch_word(path, 3 * R + 4 * pick(0, 40), edgy());
                break;
            case 2:  // cut short
                std::filesystem::resize_file(path, static_cast<std::uintmax_t>(pick(0, static_cast<int>(size))));
                break;
            default:  // words of a data record
                for (int w = pick(1, 4); w > 0; --w) {
                    const std::int64_t record = pick(0, static_cast<int>(model.items(s).size()) - 1);
                    const std::int64_t word = pick(0, 9) < 7 ? pick(0, 70) : pick(0, R / 4 - 1);
                    patch_word(path, data + record * R + 4 * word, edgy());
                }
            }
        }
        (read_all() ? read_through : refused) += 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("rounds_read_through", read_through);
    RecordProperty("rounds_refused", refused);
    EXPECT_GT(read_through, kRounds / 20);
    EXPECT_GT(refused, kRounds / 20);
    std::printf("%d rounds read through, %d refused, %.1f s\n", read_through, refused, seconds);
}

} // namespace
} // namespace readertest
