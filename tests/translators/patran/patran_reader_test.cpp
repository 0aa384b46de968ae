// The packet reader: dispatch, passed-over packets, the end packet, errors.
#include <gtest/gtest.h>

#include "tests/translators/patran/patran_fixture.h"
#include "translators/patran/patran_reader.h"
#include "translators/patran/patran_services.h"
#include "translators/patran/patran_state.h"

namespace pattest {
namespace {

using namespace patran;

class PatReader : public PatTest {};

TEST_F(PatReader, PacketsBeforeTheEndPacketAreReadAndNothingAfterIt) {
    Neutral n;
    // Node 3 is a valid packet placed behind the end packet, so only its position can keep it out
    // of the database.
    n.node(1, 1, 2, 3).node(2, 4, 5, 6).end().node(3, 7, 8, 9);
    read(n);
    EXPECT_TRUE(NODE_COORDS.is_present(1));
    EXPECT_TRUE(NODE_COORDS.is_present(2));
    EXPECT_FALSE(NODE_COORDS.is_present(3));
    EXPECT_EQ(NODE_COORDS.count, 2);
    EXPECT_EQ(NODE_COORDS.position(2), (std::array<float, 3>{4, 5, 6}));
    // After a normal read no input unit may remain attached.
    EXPECT_EQ(PAT_UNITS.neutral, nullptr);
}

TEST_F(PatReader, EndOfFileWithoutEndPacketEndsTheReading) {
    Neutral n;
    n.node(5, 1, 1, 1);
    read(n);
    // The highest value follows the label, not the number of nodes: one node labelled 5 gives 5.
    EXPECT_EQ(NODE_COORDS.highest, 5);
}

TEST_F(PatReader, PacketsOfOtherTypesArePassedOverWithTheirCards) {
    // A view-factor packet (19) with real numbers on its cards, a named
    // component packet (21) and a geometry packet (31) before nodes: each
    // is passed over by its card count and reading goes on.
    Neutral n;
    // Each declared card count matches the cards written. If the reader skipped one too few or too
    // many, it would take a data card for a header or lose the node packet at the end.
    n.header(19, 1, 0, 2).reals({1.5, 2.5}).reals({3.5});
    n.header(21, 1, 0, 1).card("COMPONENT_A");
    n.header(31, 7, 0, 3).reals({1, 2, 3}).reals({4, 5, 6}).reals({7, 8, 9});
    n.node(4, 1, 2, 3).end();
    read(n);
    EXPECT_TRUE(NODE_COORDS.is_present(4));
    // Each of the three skipped packets gives one notice, in file order. The size is asserted
    // first because entries 0 and 2 are indexed next.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_NE(notices[0].find("type 19"), std::string::npos);
    EXPECT_NE(notices[2].find("type 31"), std::string::npos);
}

TEST_F(PatReader, UnreadableCardsEndTheRunNamingTheLine) {
    struct Case {
        const char* name;
        Neutral file;
        const char* fragment;
    };
    std::vector<Case> cases;
    {
        Neutral n;
        n.node(1, 0, 0, 0).card("this is not a header card").end();
        cases.push_back({"header", n, "line 4"});
    }
    {
        Neutral n;
        n.header(1, 1, 0, 2).card("     x.0             2.0             3.0");
        cases.push_back({"data", n, "line 2"});
    }
    {
        Neutral n;
        // Two data cards are declared but the file stops after one, so the end of the file falls
        // inside the packet and is an error, unlike an end between packets.
        n.header(1, 1, 0, 2).reals({1, 2, 3});
        cases.push_back({"truncated", n, "ends inside packet type 1"});
    }
    {
        Neutral n;
        // The same rule holds for a packet that is only passed over: five cards are declared and
        // one is present.
        n.header(19, 1, 0, 5).reals({1.5});
        cases.push_back({"truncated skip", n, "ends inside packet type 19"});
    }
    for (const Case& c : cases) {
        // The recorded boxes and the incomplete flag outlive a case. Without this reset the second
        // case would count two boxes and could pass the flag check on the first case's result.
        boxes.clear();
        incomplete = false;
        EXPECT_TRUE(read_fails(c.file)) << c.name;
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_NE(boxes[0].find(c.fragment), std::string::npos) << c.name << ": " << boxes[0];
        EXPECT_NE(boxes[0].find("model.out"), std::string::npos) << c.name;
        EXPECT_TRUE(incomplete) << c.name;
    }
}

TEST_F(PatReader, LabelErrorsShowTheirMessageAndRemoveTheDatabase) {
    Neutral big;
    // This is the first label beyond the limit; LargestLabelIsAccepted covers 1000000 itself.
    big.node(1000001, 0, 0, 0);
    EXPECT_TRUE(read_fails(big));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error: Patran grid label is greater than 1000000\r"
                        "Please reduce grid label in your input file \r");
    EXPECT_FALSE(std::filesystem::exists(dir() / "scratch.MAS"));

    // The first failure's box must go before the second read, or the count of one below would not
    // hold.
    boxes.clear();
    Neutral negative;
    // Both nodes are valid, so the negative element label is what ends this read.
    negative.node(1, 0, 0, 0).node(2, 1, 0, 0).element(-3, 2, {1, 2});
    EXPECT_TRUE(read_fails(negative));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Error: Element label is less than 0\r", 0), 0u);
    // These two texts are fetched by their number, without a file that provokes them.
    EXPECT_EQ(pat_label_error_text(6), "Error: Element label is greater than   1000000\r"
                                       "Please reduce element label in your input file\r");
    EXPECT_NE(pat_label_error_text(1).find("greater than  1024000\rPlease use renumber"), std::string::npos);
}

TEST_F(PatReader, LargestLabelIsAccepted) {
    Neutral n;
    n.node(1000000, 1, 2, 3).end();
    read(n);
    EXPECT_TRUE(NODE_COORDS.is_present(1000000));
}

TEST_F(PatReader, TitleCardReplacesTheTitleWithControlsAsBlanks) {
    Neutral n;
    // The tab must become one blank between the words. The closing control character becomes a
    // blank too, which then looks the same as the padding.
    n.header(25, 0, 0, 1).card("BRACKET\tMODEL\x01");
    read(n);
    std::string title;
    // The title is held one character to a word, in words 1 to 80 of the first record, so it is
    // rebuilt character by character: 13 from the card and 67 blanks.
    for (int w = 1; w <= 80; ++w) title.push_back(static_cast<char>(I(F_MAS, 1, w)));
    EXPECT_EQ(title, "BRACKET MODEL" + std::string(67, ' '));
    EXPECT_EQ(I(F_MAS, 2, 80), 124);  // the second title line keeps its default
}

TEST_F(PatReader, ProgressShowsTheTypeOnceAndEveryId) {
    std::vector<std::pair<std::string, std::int32_t>> texts;
    // Only row 4 is recorded, so text shown on other rows does not affect the count. The view is
    // copied into a string because its characters need not outlive the call.
    pat_services().grid_text = [&](std::string_view t, std::int32_t row, std::int32_t col) {
        if (row == 4) texts.emplace_back(std::string(t), col);
    };
    Neutral n;
    n.node(1, 0, 0, 0).node(2, 0, 0, 0).end();
    read(n);
    // Two nodes give three texts, one heading and two numbers. The heading starts at column 5 and
    // is 37 characters long, so the eight-character numbers start at column 42, directly behind
    // it.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].first, "TYPE01: Coordinates for node number  ");
    EXPECT_EQ(texts[0].second, 5);
    EXPECT_EQ(texts[1].first, "       1");
    EXPECT_EQ(texts[2].first, "       2");
    EXPECT_EQ(texts[2].second, 42);
}

} // namespace
} // namespace pattest
