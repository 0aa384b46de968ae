// The start-up code tables: message numbers and face-load pattern codes.
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "common/record_registry.h"
#include "modeldb/startup_tables.h"

namespace {

using namespace modeldb;

// The catalogue numbers of the English master texts.
std::set<std::int32_t> catalogue_numbers() {
    std::ifstream in(std::string(TARNVALE_SOURCE_DIR) + "/solver/shell/messages/english.txt");
    std::set<std::int32_t> numbers;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::int32_t n = 0;
        if (words >> n) numbers.insert(n);
    }
    return numbers;
}

template <std::size_t N>
std::vector<std::int32_t> nonzero(const std::array<std::int32_t, N>& words) {
    std::vector<std::int32_t> out;
    for (auto w : words)
        if (w != 0) out.push_back(w);
    return out;
}

TEST(StartupTables, MessageTablesHoldTheirCountsOfDistinctCatalogueNumbers) {
    common::reset_all_records();
    INIT_MSG_IDS();
    const auto one = nonzero(GUI_MSG_TABLE.words);
    const auto two = nonzero(GUI_MSG_TABLE2.words);
    EXPECT_EQ(one.size(), 522u);
    EXPECT_EQ(two.size(), 155u);
    std::set<std::int32_t> all(one.begin(), one.end());
    all.insert(two.begin(), two.end());
    EXPECT_EQ(all.size(), 522u + 155u);  // no number twice
    for (int w : {47, 521, 522, 523, 524, 525, 526, 527}) EXPECT_EQ(GUI_MSG_TABLE.words[static_cast<std::size_t>(w)], 0) << w;
    const std::pair<int, int> samples1[] = {{0, 6108}, {5, 6113}, {12, 6093}, {13, 6092}, {36, 5938}, {46, 10659},
                                            {48, 10000}, {108, 10060}, {109, 10062}, {412, 10366}, {413, 10370},
                                            {520, 10478}, {528, 5902}, {529, 6137}};
    for (auto [w, n] : samples1) EXPECT_EQ(GUI_MSG_TABLE.words[static_cast<std::size_t>(w)], n) << w;
    const std::pair<int, int> samples2[] = {{0, 10479}, {12, 10491}, {13, 10493}, {114, 10595}, {115, 10597},
                                            {134, 10620}, {135, 10622}, {136, 10624}, {154, 10642}};
    for (auto [w, n] : samples2) EXPECT_EQ(GUI_MSG_TABLE2.words[static_cast<std::size_t>(w)], n) << w;

    // Every number is a message of the catalogue.
    const auto catalogue = catalogue_numbers();
    ASSERT_FALSE(catalogue.empty());
    for (const std::int32_t n : all) EXPECT_TRUE(catalogue.count(n)) << "message " << n << " is not in the catalogue";
}

TEST(StartupTables, FaceCodesByLibraryNumber) {
    common::reset_all_records();
    AnalysisControl control;
    FACE_LOAD_WORK.words[0] = 77;  // words without a code keep their values
    INIT_DOF_CODES(control);
    const std::pair<std::int32_t, std::int32_t> codes[] = {
        {2, 222},  {5, 222},  {3, 202},  {11, 202}, {61, 202}, {4, 2222}, {6, 2222}, {42, 2222},
        {43, 330222}, {53, 330222}, {63, 330222}, {44, 442222}, {54, 442222}, {62, 442222}, {64, 442222},
        {91, 442222}, {93, 442222}, {45, 444444}, {46, 444444}, {72, 3333}, {92, 3333}, {98, 3333}, {94, 660222},
    };
    int coded = 0;
    for (auto [library, code] : codes) EXPECT_EQ(FACE_LOAD_WORK.face_code(library), code) << library;
    for (std::int32_t library = 2; library <= 99; ++library) coded += FACE_LOAD_WORK.face_code(library) != 0;
    EXPECT_EQ(coded, 23);
    EXPECT_EQ(FACE_LOAD_WORK.face_code(1), 77);
}

TEST(StartupTables, FacePressureBase) {
    struct Case {
        std::int32_t w, f, base, f_after;
    } cases[] = {
        {1203, 0, 3, 1},      // f = 0 becomes 1: w mod 100
        {1203, 101, 1203, 101},
        {1203, 102, 1215, 102},
        {-1203, 1, -3, 1},    // division truncates toward zero
        {0, 5, 0, 5},
    };
    for (const auto& c : cases) {
        AnalysisControl control;
        control.startup_words = {c.w, c.f};
        INIT_DOF_CODES(control);
        EXPECT_EQ(FACE_LOAD_WORK.pressure_base(), c.base) << c.w << " " << c.f;
        EXPECT_EQ(control.startup_words[1], c.f_after);
        EXPECT_EQ(control.startup_words[0], c.w);
    }
}

} // namespace
