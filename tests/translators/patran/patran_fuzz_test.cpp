// Bounded fuzzing of the neutral-file importer: a small valid neutral file
// with packets of every kind the importer converts is damaged at random
// (fixed seed, fixed number of rounds) and imported as a run imports it:
// reading, the command file and the renumbering report. Whatever the bytes,
// every run either writes its outputs or ends with a message; nothing may
// crash, hang or touch memory out of bounds (tools/run-fuzz.sh builds the
// program with the sanitizers and the standard library's bounds checks, and
// sets a time limit per round that stops the program with the file that
// hung; in the suite a hang meets the ctest timeout). The file of the round that runs is kept
// beside the test folders as patran_fuzz_round.out until the test ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "tests/support/fuzz_settings.h"
#include "tests/support/round_watchdog.h"
#include "tests/translators/patran/patran_fixture.h"
#include "translators/patran/patran_main.h"
#include "translators/patran/patran_services.h"

namespace pattest {
namespace {

// Card 1 of a distributed load (I1, I1, I1, 6I1, 8I1, I2).
std::string load_card(int ef, int nf, const std::string& components, const std::string& nodes, int kind) {
    char k[8];
    std::snprintf(k, sizeof k, "%2d", kind);
    return "1" + std::to_string(ef) + std::to_string(nf) + components + nodes + k;
}

Neutral& frame(Neutral& n, std::int32_t id, std::int32_t type) {
    n.header(5, id, type, 4);
    n.reals({0, 0, 0, 0, 0});
    n.reals({0, 1, 0, 1, 0});
    n.reals({0, 0, 0, 0, 0});
    n.reals({0, 0, 0});
    return n;
}

// A neutral file with packets of every kind the importer converts.
std::string seed_file() {
    Neutral n;
    n.header(25, 0, 0, 1).card("FUZZ MODEL");
    n.header(26, 0, 0, 1, 12, 6).card("summary");
    frame(n, 7, 1);
    frame(n, 8, 2);
    for (int i = 1; i <= 12; ++i)
        n.node(i, (i - 1) % 2, ((i - 1) / 2) % 2, (i - 1) / 4, i == 3 ? 7 : 0, i == 1 ? "111000" : "000000");
    n.element(1, 8, {1, 2, 4, 3, 5, 6, 8, 7}, 0, 1);
    n.element(2, 4, {1, 2, 4, 3}, 0, 2);
    n.element(3, 3, {1, 2, 3}, 0, 2);
    n.element(4, 2, {1, 2}, 0, 3, {1, 0, 0}, {0.5, 0.25, 0, 0, 0, 0});
    n.element(5, 2, {3, 4}, 6, 4);
    n.element(6, 5, {1, 2, 3, 5}, 0, 1);
    n.element(7, 7, {5, 6, 7, 9, 10, 11}, 0, 1);
    n.element(8, 8, {5, 6, 8, 7, 9, 10, 12, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0, 1);
    n.header(4, 1, 5, 1, 0, 0, 0, 1).card("0.0");
    n.header(4, 2, 3, 1, 0, 0, 0, 3).card("0.0             1.5             0.0");
    n.header(4, 3, 3, 1, 0, 0, 0, 2).card("                           2.5-1");
    n.header(4, 4, 3, 2, 0, 0, 0, 7).card(std::string(80, ' ')).card(std::string(32, ' '));
    n.header(3, 1, 1, 20);
    for (int c = 0; c < 20; ++c) n.reals({c == 0 ? 20.0 : 0.0, c == 0 ? 7.8e-9 : 0.0, c == 5 ? 2.1e5 : 0.0, 0.3, 0});
    n.header(6, 1, 1, 3).card(load_card(0, 0, "000000", "00000000", 2)).card(std::string(15, ' ') + "Z").reals({10.0});
    n.header(6, 2, 1, 2).card(load_card(0, 1, "001000", "11110000", 2)).reals({1, 2, 3, 4});
    n.header(6, 2, 2, 2).card(load_card(1, 0, "001000", "11110000", 2)).reals({-5.0});
    n.header(7, 7, 1, 2).card(i8(0) + "100000").reals({5.0});
    n.header(7, 8, 2, 2).card(i8(7) + "001001").reals({1.0, 2.0});
    n.header(8, 7, 0, 3).card(i8(0) + "111111").reals({1, 2, 3, 4, 5}).reals({6});
    n.header(9, 4, 0, 1).reals({0.01});
    n.header(10, 7, 1, 1).reals({55.0});
    n.header(11, 2, 0, 1).reals({40.0});
    n.header(11, 3, 0, 1).reals({60.0});
    n.header(14, 5, 0, 3, 2).card(std::string(24, ' ') + "MPC").card(i8(10) + i8(1) + e16(0.5))
        .card(i8(11) + i8(1) + e16(2.0) + i8(12) + i8(1) + e16(3.0));
    n.header(14, 9, 0, 4, 3).card(std::string(24, ' ') + "RIGID").card(i8(4) + i8(1) + e16(0))
        .card(i8(5) + i8(1) + e16(0) + i8(5) + i8(2) + e16(0)).card(i8(6) + i8(1) + e16(0));
    n.header(15, 1, 0, 1, 0, 4).reals({7.0});
    n.header(16, 2, 0, 2, 0, 2, 2).card("1 11110000").reals({4, 4, 4, 4});
    n.header(17, 1, 0, 2, 0, 3).card("1 00001111").reals({20, 25, 30, 25});
    n.header(18, 2, 0, 2, 0, 6).card("1 11000000").reals({0.5, 0.7});
    n.header(90, 0, 1, 2).card(i8(0) + e16(0) + e16(0) + e16(0)).card(e16(9.81) + e16(0) + e16(0) + e16(-1));
    n.header(90, 0, 2, 2, 2).card(i8(0) + e16(1) + e16(0) + e16(0)).card(e16(2.0) + e16(0) + e16(1) + e16(0));
    n.header(94, 0, 0, 1).card("skipped");
    n.header(31, 1, 0, 2).card("geometry").card("passed over");
    n.end();
    return n.text;
}

// Texts a mutation writes over the fixed columns: numbers at the edges of
// the importer's ranges and of the I8, I2 and E16.9 fields.
const std::vector<std::string>& fragments() {
    static const std::vector<std::string> f = {
        "       0", "      -1", "       1", "      99", "99999999", "-9999999", "  640001", " 1000001",
        "  100001", "    5000", "     500", "      20", "      21", "      50", "     101", " 2147483",
        "9", "-", " ", "*", "E", ".", "1.0E+39         ", "-1.000000000E-45", "            NaN ",
        "99999999999999999999", "1.23456789012345678", "   ", "\t", "\r", "\n", "99", "25", "26",
        "11111111", "00000000", "RIGID", "MPC",
    };
    return f;
}

// A few rounds in the suite; tools/run-fuzz.sh searches longer.
const testsupport::FuzzSettings& settings() {
    static const testsupport::FuzzSettings s = testsupport::fuzz_settings("PATRAN", 20240618u, 60);
    return s;
}

class PatranFuzz : public PatTest {
protected:
    std::mt19937 rng{settings().seed};
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    std::string mutate(std::string text) {
        const auto& frag = fragments();
        for (int k = pick(1, 4); k > 0; --k) {
            const int size = static_cast<int>(text.size());
            const int at = size == 0 ? 0 : pick(0, size - 1);
            switch (pick(0, 7)) {
            case 0:  // one byte changed
                if (size > 0) text[static_cast<std::size_t>(at)] = static_cast<char>(pick(1, 255));
                break;
            case 1:  // a range removed
                text.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(pick(1, 90)));
                break;
            case 2:  // cut short
                text.resize(static_cast<std::size_t>(at));
                break;
            case 3: {  // a card repeated somewhere else
                const std::size_t b = text.rfind('\n', static_cast<std::size_t>(at));
                const std::size_t start = b == std::string::npos ? 0 : b + 1;
                const std::size_t end = text.find('\n', start);
                const std::string card = text.substr(start, end == std::string::npos ? end : end - start + 1);
                const std::size_t to = text.find('\n', static_cast<std::size_t>(pick(0, size)));
                text.insert(to == std::string::npos ? text.size() : to + 1, card);
                break;
            }
            case 4: {  // a header card written over with edge values
                std::size_t start = static_cast<std::size_t>(at);
                while (start > 0 && text[start - 1] != '\n') --start;
                const std::size_t field = static_cast<std::size_t>(pick(0, 8));
                const std::size_t pos = field == 0 ? start : start + 2 + 8 * (field - 1);
                const std::string& f = frag[static_cast<std::size_t>(pick(0, 15))];
                if (pos + f.size() <= text.size()) text.replace(pos, field == 0 ? 2 : 8, field == 0 ? f.substr(6) : f);
                break;
            }
            default: {  // a fragment written over the text
                const std::string& f = frag[static_cast<std::size_t>(pick(0, static_cast<int>(frag.size()) - 1))];
                if (pick(0, 1)) text.insert(static_cast<std::size_t>(at), f);
                else text.replace(static_cast<std::size_t>(at), f.size(), f);
            }
            }
        }
        return text;
    }

    void fresh_run() {
        TearDown();
        boxes.clear();
        notices.clear();
        answers.clear();
        asked.clear();
        statuses.clear();
        incomplete = false;
        exits = 0;
        refusals.clear();
        SetUp();
        modeldb::set_report_hook([this](const std::string& text, bool ends_run) {
            (ends_run ? boxes : refusals).push_back(text);
        });
    }
    std::vector<std::string> refusals;

    // The whole run on the text; true when it completed.
    bool run_text(const std::string& text) {
        write_file("model.out", text);
        try {
            patran::PAT_MAIN();
        } catch (const common::RunStop& stop) {
            if (stop.reason() != patran::kTranslatorExitReason) throw;
        }
        return !incomplete;
    }
};

TEST_F(PatranFuzz, DamagedNeutralFilesAreImportedOrRefusedWithAMessage) {
    const std::string seed = seed_file();
    fresh_run();
    ASSERT_TRUE(run_text(seed)) << (boxes.empty() ? "" : boxes.back());
    ASSERT_TRUE(std::filesystem::exists(output() + ".GEO"));

    const int rounds = settings().rounds;
    const auto keep = dir().parent_path() / "patran_fuzz_round.out";
    int imported = 0, refused = 0;
    std::string text;
    testsupport::RoundWatchdog watchdog(settings().round_limit_seconds);
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        text = mutate(seed);
        std::ofstream(keep, std::ios::binary) << text;
        fresh_run();
        watchdog.arm(&text);
        bool complete = false;
        try {
            complete = run_text(text);
        } catch (const std::exception& e) {
            FAIL() << "round " << round << ": " << e.what() << "\n" << text;
        }
        watchdog.arm(nullptr);
        // An access the record store refused is an item number the importer
        // did not check.
        ASSERT_TRUE(refusals.empty()) << "round " << round << ": " << refusals.front() << "\n" << text;
        if (complete) {
            ++imported;
            ASSERT_TRUE(std::filesystem::exists(output() + ".GEO")) << "round " << round << "\n" << text;
        } else {
            ++refused;
            ASSERT_FALSE(boxes.empty()) << "round " << round << ": ended without a message\n" << text;
        }
    }
    std::filesystem::remove(keep);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d files imported, %d refused, %.1f s\n", imported, refused, seconds);
    EXPECT_GT(imported, rounds / 10);
    EXPECT_GT(refused, rounds / 20);
}

}  // namespace
}  // namespace pattest
