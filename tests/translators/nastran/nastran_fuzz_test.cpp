// Bounded fuzzing of the bulk-data importer: small valid decks in the small,
// large and free field layouts are damaged at random (fixed seed, fixed
// number of rounds) and imported as a run imports them: reading, the
// conversion, the command file and the renumbering report. Whatever the
// bytes, every run either writes its outputs or ends with a message; nothing
// may crash, hang or touch memory out of bounds (tools/run-fuzz.sh builds
// the program with the sanitizers and the standard library's bounds checks,
// and sets a time limit per round that stops the program with the deck that
// hung; in the suite a hang meets the ctest timeout). The deck of the round that runs is kept
// beside the test folders as nastran_fuzz_round.dat until the test ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "modeldb/record_store.h"
#include "tests/support/fuzz_settings.h"
#include "tests/support/round_watchdog.h"
#include "tests/translators/nastran/nastran_fixture.h"

namespace nastran_test {
namespace {

// Decks that read through unchanged, each showing a family of cards.
const std::vector<std::string>& seed_decks() {
    static const std::vector<std::string> decks = {
        // Shells, solids and bars in the small-field layout, with case control.
        "SOL 101\n"
        "CEND\n"
        "SUBCASE 1\n"
        "  LOAD = 10\n"
        "  SPC = 20\n"
        "BEGIN BULK\n" +
            small({"GRID", "1", "", "0.", "0.", "0."}) + small({"GRID", "2", "", "1.", "0.", "0."}) +
            small({"GRID", "3", "", "1.", "1.", "0."}) + small({"GRID", "4", "", "0.", "1.", "0."}) +
            small({"GRID", "5", "", "0.", "0.", "1."}) + small({"GRID", "6", "", "1.", "0.", "1."}) +
            small({"GRID", "7", "", "1.", "1.", "1."}) + small({"GRID", "8", "", "0.", "1.", "1.", "5"}) +
            small({"CORD2R", "5", "", "0.", "0.", "0.", "0.", "0.", "1."}) + small({"+", "1.", "0.", "0."}) +
            small({"CQUAD4", "1", "1", "1", "2", "3", "4", "30."}) +
            small({"CTRIA3", "2", "1", "1", "2", "3"}) +
            small({"CHEXA", "3", "2", "1", "2", "3", "4", "5", "6"}) + small({"+", "7", "8"}) +
            small({"CPENTA", "4", "2", "1", "2", "3", "5", "6", "7"}) +
            small({"CTETRA", "5", "2", "1", "2", "3", "5"}) +
            small({"CBAR", "6", "3", "1", "2", "0.", "0.", "1."}) +
            small({"CROD", "7", "4", "2", "3"}) +
            small({"CONM2", "8", "4", "", "2.5"}) +
            small({"CELAS2", "9", "100.", "1", "3", "2", "3"}) +
            small({"PSHELL", "1", "1", "0.1", "1", "", "1"}) + small({"PSOLID", "2", "1"}) +
            small({"PBAR", "3", "1", "0.2", "1.e-3", "2.e-3", "3.e-3"}) + small({"PROD", "4", "1", "0.5"}) +
            small({"MAT1", "1", "2.1e5", "", "0.3", "7.8e-9", "1.2e-5"}) +
            small({"SPC1", "20", "123456", "1", "THRU", "4"}) + small({"SPC", "20", "5", "3", "0.1"}) +
            small({"FORCE", "10", "7", "", "100.", "0.", "0.", "-1."}) +
            small({"MOMENT", "10", "6", "5", "2.", "1.", "0.", "0."}) +
            small({"PLOAD4", "10", "1", "5."}) + small({"PLOAD2", "10", "3.", "2"}) +
            small({"GRAV", "10", "", "9.81", "0.", "0.", "-1."}) +
            small({"TEMP", "30", "1", "100.", "2", "110."}) + small({"TEMPD", "30", "20."}) +
            small({"RBE2", "11", "8", "123", "5", "6"}) +
            small({"RBE3", "12", "", "7", "123", "1.0", "123", "1", "2"}) + small({"+", "3"}) +
            small({"MPC", "13", "1", "1", "1.", "2", "1", "-1."}) +
            small({"EIGRL", "1", "", "", "10"}) + small({"PARAM", "WTMASS", "0.00259"}) +
            small({"LOAD", "40", "1.", "1.", "10"}) + "ENDDATA\n",
        // The same kinds in the large-field and free layouts, with replicated
        // cards and an axisymmetric family.
        large({"GRID*", "1", "", "0.", "0."}) + "*       0.\n" + large({"GRID*", "2", "", "2.5", "0."}) +
            "*       0.\n" + "GRID,3,,2.5,1.5,0.\n" + "GRID,4,,0.,1.5,0.\n" + "=,*1,,*1.,==\n" + "=2\n" +
            "CQUAD8,20,7,1,2,3,4,5,6,+\n+,7,8\n" + "CTRIA6,21,7,1,2,3,4,5,6\n" +
            "PCOMP,7,,,,,,,SYM\n+,1,0.1,0.,,2,0.2,45.\n" +
            "MAT8,2,1.5e5,1.e4,0.3,5.e3,5.e3,5.e3,1.6e-9\n" +
            "PBARL,8,1,,BOX\n+,2.,1.,0.1,0.1\n" + "CBEAM,22,8,1,2,0.,1.,0.\n" +
            "PBEAM,9,1,0.3,1.e-2,2.e-2,,3.e-2\n" + "CBEAM,23,9,2,3,4\n" +
            "MAT4,3,45.,460.,7800.\n" + "MAT5,4,45.,,,,,,460.\n" +
            "PLOAD1,50,22,FZ,FR,0.,10.,1.,10.\n" + "FORCE1,50,3,5.,1,2\n" + "MOMENT2,50,4,1.,1,2,3,4\n" +
            "SPCADD,60,61\n" + "SPC1,61,12,1,3\n" + "MPCADD,62,63\n" + "MPC,63,2,2,1.,3,2,-1.\n" +
            "CELAS1,24,25,1,1,2,1\n" + "PELAS,25,50.\n" + "CONM1,26,4,,1.,,2.,,,3.\n" +
            "CORD1R,30,1,2,3\n" + "CORD2C,31,30,0.,0.,0.,0.,0.,1.\n+,1.,0.,0.\n" +
            "CORD2S,32,,0.,0.,0.,0.,0.,1.,+\n+,1.,0.,0.\n" + "GRID,40,31,1.,90.,0.,32\n" +
            "RBAR,27,1,2,123456\n" + "CGAP,28,29,3,4,1.,0.,0.\n" + "PGAP,29,0.,,1.e6\n" +
            "CTRIAX6,33,3,1,2,3,4,5,6\n" + "TIC,1,1,1,0.5\n" + "TEMPP1,70,20,50.\n" + "PLOAD,71,3.,1,2,3\n" +
            "GRDSET,,,,,,345\n" + "ENDDATA\n",
        // A beam whose real constants written as integers are beyond any
        // integer.
        "GRID,1,,0.,0.,0.\nGRID,2,,1.,0.,0.\nCBAR,1,5,1,2,0.,1.,0.\nPBUSH,5,,,,1.,,,,+\n"
        "+,,,,1.E30\nMAT1,1,2.e5,,0.3\n",
        // What decks of other programs bring: long executive words, comments
        // after data, a free-field continuation after a short line, cards
        // of other names, repeated ids, undefined grids, a wedge's faces.
        "ID,NASTRAN,model1_sim1-solution_1\nSOL 101\nCEND\nTITLE = wedge $ comment\nSUBCASE 1\n"
        "    LOAD = 1\nBEGIN BULK\nGRID,21,,0.,0.,0. $ a\nGRID,22,,1.,0.,0.\nGRID,23,,1.,1.,0.\n"
        "GRID,24,,0.,0.,2.\nGRID,25,,1.,0.,2.\nGRID,26,,1.,1.,2.\nGRID,26,,9.,9.,9.\n"
        "CPENTA,9,1,21,22,23,24,25,26\nCPYRAM,10,1,21,22,23,24,25\nCROD,11,2,21,99\nPSOLID,1,1\n"
        "PBARL,2,1,,TUBE\n,1.0,0.9\nMAT1,1,3.+7,,.3\nMAT10,1,1.\nPLOAD4,1,9,1.,,,,21\n"
        "PLOAD4,1,9,1.,,,,22,26\nFORCE,1,99,,1.,1.\nENDDATA\nGRID,30,,0.,0.,0.\n",
    };
    return decks;
}

// Texts a mutation puts into a deck: field separators, continuation marks,
// comments, line ends, and numbers at the edges of the reader's ranges.
const std::vector<std::string>& fragments() {
    static const std::vector<std::string> f = {
        ",", ",,", "+", "*", "$", "\t", "\r", "\r\n", "\n", " ", "        ", "=", "==", "=3", "*1", "*-2",
        "0", "-1", "1", "2147483647", "-2147483648", "99999999", "100000000", "9999999999", "1024000",
        "1024001", "1E38", "-1.E+39", "1.D-300", "NAN", "1.-3", ".", "-.", "E5", "THRU", "BY", "ALL",
        "SYM", "BOX", "BEGIN BULK\n", "ENDDATA\n", "INCLUDE 'deck.dat'\n", "INCLUDE\n", "GRID", "CHEXA",
        "CQUAD4", "CBAR", "PCOMP", "PBARL", "RBE3", "MPC", "SPC1", "FORCE", "PLOAD4", "CORD2R", "CORD1R",
        "TEMP", "LOAD", "SUBCASE 2\n", "  LOAD = 7\n", "SET 1 = 1 THRU 5\n", "=,*1,,*1.,==\n", "=20\n",
        "$ end of line\n", "ID,NASTRAN,a_word_of_more_than_sixteen_characters\n", "CPENTA", "CPYRAM", "MAT10",
        "\x01", "\xe9",
    };
    return f;
}

// A few rounds in the suite; tools/run-fuzz.sh searches longer.
const testsupport::FuzzSettings& settings() {
    static const testsupport::FuzzSettings s = testsupport::fuzz_settings("NASTRAN", 20240617u, 60);
    return s;
}

class NastranFuzz : public NastranTest {
protected:
    std::mt19937 rng{settings().seed};
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    std::string mutate(std::string deck) {
        const auto& frag = fragments();
        for (int k = pick(1, 4); k > 0; --k) {
            const int size = static_cast<int>(deck.size());
            const int at = size == 0 ? 0 : pick(0, size - 1);
            switch (pick(0, 8)) {
            case 0:  // one byte changed
                if (size > 0) deck[static_cast<std::size_t>(at)] = static_cast<char>(pick(1, 255));
                break;
            case 1:  // a range removed
                deck.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(pick(1, 40)));
                break;
            case 2:  // cut short
                deck.resize(static_cast<std::size_t>(at));
                break;
            case 3: {  // a line repeated somewhere else
                const std::size_t b = deck.rfind('\n', static_cast<std::size_t>(at));
                const std::size_t start = b == std::string::npos ? 0 : b + 1;
                const std::size_t end = deck.find('\n', start);
                const std::string line = deck.substr(start, end == std::string::npos ? end : end - start + 1);
                deck.insert(static_cast<std::size_t>(pick(0, size)), line);
                break;
            }
            case 4: {  // a field (text between separators) replaced
                std::size_t start = static_cast<std::size_t>(at);
                while (start > 0 && deck[start - 1] != ',' && deck[start - 1] != '\n' && deck[start - 1] != ' ')
                    --start;
                std::size_t end = static_cast<std::size_t>(at);
                while (end < deck.size() && deck[end] != ',' && deck[end] != '\n' && deck[end] != ' ') ++end;
                deck.replace(start, end - start, frag[static_cast<std::size_t>(pick(0, static_cast<int>(frag.size()) - 1))]);
                break;
            }
            case 5: {  // a long run of digits or characters
                const char c = "9-.,+*E "[pick(0, 7)];
                deck.insert(static_cast<std::size_t>(at), static_cast<std::size_t>(pick(17, 400)), c);
                break;
            }
            default:  // a fragment inserted
                deck.insert(static_cast<std::size_t>(at),
                            frag[static_cast<std::size_t>(pick(0, static_cast<int>(frag.size()) - 1))]);
            }
        }
        return deck;
    }

    // A fresh importer and store for the next deck, in an empty folder.
    void fresh_run() {
        TearDown();
        boxes.clear();
        diagnostics.clear();
        renamed.clear();
        answers.clear();
        incomplete = false;
        refusals.clear();
        SetUp();
        modeldb::set_report_hook([this](const std::string& text, bool ends_run) {
            (ends_run ? boxes.push_back({text, 2}) : refusals.push_back(text));
        });
    }
    std::vector<std::string> refusals;
};

TEST_F(NastranFuzz, DamagedDecksAreImportedOrRefusedWithAMessage) {
    // The seed decks themselves import completely.
    for (const std::string& deck : seed_decks()) {
        fresh_run();
        ASSERT_TRUE(run_main(deck)) << (boxes.empty() ? "" : boxes.back().text) << "\n" << deck;
    }
    const int rounds = settings().rounds;
    const auto keep = dir().parent_path() / "nastran_fuzz_round.dat";
    int imported = 0, refused = 0;
    std::string deck;
    testsupport::RoundWatchdog watchdog(settings().round_limit_seconds);
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        deck = mutate(seed_decks()[static_cast<std::size_t>(pick(0, static_cast<int>(seed_decks().size()) - 1))]);
        std::ofstream(keep, std::ios::binary) << deck;
        fresh_run();
        // The settings of the run: now and then sequential renumbering (its
        // label maps take long to map and unmap under the sanitizers), and
        // offsets; none that leaves labels just below the limit, which makes
        // every writer loop run over a million items (too slow here).
        const std::int32_t offsets[] = {0, 0, 0, 0, 0, 0, 100, -1, 1024000, 2147483647};
        renumber = pick(0, 19) == 0 ? 2 : 1;
        node_offset = offsets[pick(0, 9)];
        element_offset = offsets[pick(0, 9)];
        watchdog.arm(&deck);
        bool complete = false;
        try {
            complete = run_main(deck);
        } catch (const std::exception& e) {
            FAIL() << "round " << round << ": " << e.what() << "\n" << deck;
        }
        watchdog.arm(nullptr);
        // An access the record store refused is an item number the importer
        // did not check.
        ASSERT_TRUE(refusals.empty()) << "round " << round << ": " << refusals.front() << "\n" << deck;
        if (complete) {
            ++imported;
            ASSERT_TRUE(std::filesystem::exists("out.GEO")) << "round " << round << "\n" << deck;
        } else {
            ++refused;
            ASSERT_FALSE(boxes.empty()) << "round " << round << ": ended without a message\n" << deck;
        }
    }
    std::filesystem::remove(keep);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d decks imported, %d refused, %.1f s\n", imported, refused, seconds);
    EXPECT_GT(imported, rounds / 10);
    EXPECT_GT(refused, rounds / 20);
}

}  // namespace
}  // namespace nastran_test
