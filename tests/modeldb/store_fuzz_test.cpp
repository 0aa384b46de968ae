// Bounded fuzzing of the paths that read store files: random files and
// valid files with random words changed, opened through the store and the
// direct reader and used. Whatever the bytes, every operation either works
// or ends the run with a message (common::RunStop); nothing may crash, read
// or write out of bounds (tools/run-fuzz.sh runs it under the sanitizers).
//
// Fixed seed and round counts, so a failure repeats; a few rounds in the
// suite, STORE_FUZZ_ROUNDS / STORE_FUZZ_SEED (or FUZZ_ROUNDS / FUZZ_SEED) for
// a longer search. The random-bytes test runs twice the rounds: its rounds
// are cheaper.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/le_bytes.h"
#include "common/run_stop.h"
#include "modeldb/raw_reader.h"
#include "modeldb/record_store.h"
#include "tests/modeldb/store_fixture.h"
#include "tests/support/fuzz_settings.h"

namespace modeldbtest {
namespace {

using namespace modeldb;

class StoreFuzz : public StoreTest {
protected:
    const testsupport::FuzzSettings fuzz = testsupport::fuzz_settings("STORE", 20240611u, 200);
    std::mt19937 rng{fuzz.seed};

    std::int32_t pick(std::int32_t lo, std::int32_t hi) {
        return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
    }

    // A value near the edges that the checks guard, or any value.
    std::int32_t edgy(std::int32_t near) {
        switch (pick(0, 7)) {
        case 0: return 0;
        case 1: return -1;
        case 2: return near;
        case 3: return near + 1;
        case 4: return near - 1;
        case 5: return INT32_MAX;
        case 6: return INT32_MIN;
        default: return static_cast<std::int32_t>(rng());
        }
    }

    // A valid store file of random shape, with items and a free chain.
    std::vector<std::uint8_t> valid_file(std::int32_t& C, std::int32_t& W) {
        static const std::int32_t kFields[] = {4, 16, 17, 40, 100, 1632};
        W = kFields[pick(0, 5)];
        C = pick(1, 60);
        reset_store();
        set_problem_path(dir() / "model");
        set_report_hook([](const std::string&, bool) {});
        register_tables({{}, {".SRC", C, W}});
        const std::int32_t one = 1;
        DB_MAX_ITEM(2);  // creates the file
        for (int k = 0, n = pick(0, 2 * C); k < n; ++k) {
            const std::int32_t item = pick(1, C);
            if (pick(0, 3) == 0)
                DB_PUT_INT(2, item, 1, nullptr);
            else {
                DB_PUT_INT(2, item, 1, &one);
                const std::int32_t v = static_cast<std::int32_t>(rng());
                DB_PUT_INT(2, item, pick(2, W), &v);
            }
        }
        DB_CLOSE_ALL();
        auto bytes = read_bytes("model.SRC");
        std::filesystem::remove(file(".SRC"));
        return bytes;
    }

    // Opens the file as a table (sized by registration or by the file) and
    // through the direct reader, and uses both.
    void exercise(const std::vector<std::uint8_t>& bytes, std::int32_t C, std::int32_t W) {
        reset_store();
        set_problem_path(dir() / "model");
        set_report_hook([](const std::string&, bool) {});
        write_file("model.FUZ", bytes);
        try {
            if (pick(0, 1))
                register_tables({{}, {".FUZ", 0, 0}});
            else
                register_tables({{}, {".FUZ", C, W}});
            const std::int32_t highest = DB_MAX_ITEM(2);
            (void)DB_ITEM_COUNT(2);
            const std::int32_t top = std::max(C, highest) + 2;
            std::vector<std::int32_t> out(static_cast<std::size_t>(W) + 4);
            for (int k = 0; k < 40; ++k) {
                const std::int32_t item = pick(-1, top), field = pick(-1, W + 2);
                const std::int32_t count = pick(-1, W + 3);
                switch (pick(0, 5)) {
                case 0: (void)DB_GET_INT(2, item, field); break;
                case 1: DB_GET_INTS(2, item, field, std::min<std::int32_t>(count, W + 4), out.data()); break;
                case 2: DB_PUT_INT(2, item, 1, &item); break;
                case 3: DB_PUT_INT(2, item, 1, nullptr); break;
                case 4: DB_PUT_INT(2, item, field, &item); break;
                default: DB_PUT_FIELDS(2, item, field, std::min<std::int32_t>(count, W + 4), out.data()); break;
                }
            }
            DB_CLOSE_FILE(2, pick(0, 1));
        } catch (const common::RunStop&) {
        }
        DB_CLOSE_ALL();
        RawReader r;
        try {
            if (DBF_RAW_OPEN(r, ".FUZ")) {
                std::vector<std::uint8_t> buf(2 * 12288);
                const auto n = static_cast<std::int32_t>(r.index.size());
                for (std::int32_t s = -1; s <= n && s < 200; ++s)
                    DBF_RAW_READ(s, buf.data(), pick(0, static_cast<std::int32_t>(buf.size())), r);
            }
        } catch (const common::RunStop&) {
        }
    }
};

TEST_F(StoreFuzz, RandomBytesNeverCrashTheStore) {
    for (int iteration = 0; iteration < 2 * fuzz.rounds; ++iteration) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pick(0, 3000)));
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        // Mostly a plausible record length, so that the deeper checks run.
        if (bytes.size() >= 12 && pick(0, 1)) {
            common::put_i32(bytes.data(), 128 * pick(1, 4));
            common::put_i32(bytes.data() + 4, pick(-2, 40));
            common::put_i32(bytes.data() + 8, pick(-2, 130));
        }
        exercise(bytes, pick(1, 40), pick(1, 40));
    }
}

TEST_F(StoreFuzz, ValidFilesWithDamagedWordsNeverCrashTheStore) {
    for (int iteration = 0; iteration < fuzz.rounds; ++iteration) {
        std::int32_t C = 0, W = 0;
        auto bytes = valid_file(C, W);
        const std::size_t words = bytes.size() / 4;
        for (int k = 0, n = pick(1, 4); k < n; ++k) {
            // Half the damage in the header, the rest anywhere.
            const std::size_t w = pick(0, 1) ? static_cast<std::size_t>(pick(0, 8))
                                             : static_cast<std::size_t>(pick(0, static_cast<std::int32_t>(words) - 1));
            common::put_i32(bytes.data() + 4 * w, edgy(w == 1 || w == 8 ? C : static_cast<std::int32_t>(w)));
        }
        if (pick(0, 5) == 0) bytes.resize(static_cast<std::size_t>(pick(0, static_cast<std::int32_t>(bytes.size()))));
        exercise(bytes, C, W);
    }
}

} // namespace
} // namespace modeldbtest
