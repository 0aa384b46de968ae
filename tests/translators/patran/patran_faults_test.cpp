// Neutral files as other writers make them: packets whose data cards do not
// match what their flags name, columns shifted out of their fields, repeated
// ids. Every packet is read within the cards its header counts, and what
// cannot be converted is left out with a notice under the command file's
// header, never silently.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/translators/patran/patran_fixture.h"
#include "translators/patran/patran_state.h"
#include "translators/shell/import_notices.h"

namespace pattest {
namespace {

using patran::F_DSP;
using patran::F_ELE;
using patran::F_LOD;
using patran::F_PSR;
using patran::NODE_COORDS;
using translators::shell::notice_count;

class PatFaults : public PatTest {};

// Card 1 of a distributed load: load type 1, element and node flags, six
// component flags, eight node flags and the face kind.
std::string load_card(int ef, int nf, const std::string& components, const std::string& nodes, int kind) {
    return "1" + std::to_string(ef) + std::to_string(nf) + components + nodes + (kind < 10 ? " " : "") +
           std::to_string(kind);
}

Neutral square() {
    Neutral n;
    n.node(1, 0, 0, 0).node(2, 1, 0, 0).node(3, 1, 1, 0).node(4, 0, 1, 0);
    n.element(1, 4, {1, 2, 3, 4});
    return n;
}

std::vector<std::string> comments(const std::string& geo) {
    std::vector<std::string> out;
    for (const std::string& line : split_lines(geo))
        if (line.rfind("C***", 0) == 0 && line.find("Output from") == std::string::npos &&
            line.find("Date") == std::string::npos)
            out.push_back(line);
    return out;
}

TEST_F(PatFaults, ADistributedLoadReadsOnlyTheCardsOfItsPacket) {
    Neutral n = square();
    // Node form on the shell: two components of four nodes name eight
    // values, the packet holds one card of four; the node packet after it
    // is read as a packet, not as values.
    n.header(6, 1, 1, 2).card(load_card(0, 1, "110000", "11110000", 2)).reals({2, 4, 6, 8});
    n.node(5, 5, 0, 0);
    // Element form naming three values with no card for them: left out.
    n.header(6, 1, 2, 1).card(load_card(1, 0, "111000", "00000000", 2));
    n.node(6, 6, 0, 0);
    n.end();
    read(n);
    EXPECT_TRUE(NODE_COORDS.is_present(5));
    EXPECT_TRUE(NODE_COORDS.is_present(6));
    // The mean of the node values the load uses: (2 + 4 + 6 + 8) / 4.
    EXPECT_EQ(I(F_PSR, 1, 12), 20000);
    EXPECT_FLOAT_EQ(R(F_PSR, 1, 17), 5.0f);
    EXPECT_EQ(notice_count("Distributed loads with fewer values than their flags name (element)"), 2);
    EXPECT_EQ(notice_count("Distributed loads without the values they need, left out (element)"), 1);
}

TEST_F(PatFaults, PacketsReadNoMoreAndNoFewerCardsThanTheirHeadersCount) {
    Neutral n;
    n.node(1, 0, 0, 0).node(2, 1, 0, 0);
    // An element whose header counts its first card only: its node card is
    // not there, the next card is the header of node 3.
    n.header(2, 7, 2, 1).ints({2, 0, 0, 0});
    n.node(3, 3, 0, 0);
    // A node with a third card: passed over.
    n.header(1, 4, 0, 3).reals({4, 0, 0}).card("1G       6       0       0  000000").card("extra card");
    n.element(8, 2, {1, 2});
    n.end();
    read(n);
    EXPECT_FALSE(exists(F_ELE, 7));
    EXPECT_TRUE(NODE_COORDS.is_present(3));
    EXPECT_TRUE(NODE_COORDS.is_present(4));
    EXPECT_TRUE(exists(F_ELE, 8));
    EXPECT_EQ(notice_count("Packets with fewer data cards than they need, left out (line)"), 1);
    EXPECT_EQ(notice_count("Data cards beyond what their packets need, passed over (line)"), 1);
}

TEST_F(PatFaults, ShiftedColumnsGiveNodesThatDoNotExistAndAreReported) {
    Neutral n;
    n.node(11, 0, 0, 0).node(12, 1, 0, 0).node(13, 1, 1, 0).node(14, 0, 1, 0);
    // A writer that put the node labels one column to the right: 11, 12,
    // 13, 14 read as 1, 11, 21, 31 in the fixed fields.
    n.header(2, 1, 4, 2).ints({4, 0, 0, 0}).card("       11      12      13      14");
    // Two columns to the left in a shorter card: the last label is cut.
    n.header(2, 2, 4, 2).ints({4, 0, 0, 0}).card("    11      12      13    ");
    n.element(3, 4, {11, 12, 13, 14});
    // A force and a restraint on node 40, which no packet defines.
    n.header(7, 40, 1, 2).card(std::string(8, ' ') + "100000").reals({5.0});
    n.header(8, 40, 1, 2).card(std::string(8, ' ') + "100000").reals({0.0});
    n.end();
    const std::string geo = run(n);
    const std::vector<std::string> expected = {
        "C*** Elements with a blank node label, left out (element): 1 (2)",
        "C*** Elements naming undefined nodes, left out (element): 1 (1)",
        "C*** Restraints, temperatures on undefined nodes, left out (node): 1 (40)",
        "C*** Loads on undefined nodes, left out (node): 1 (40)",
    };
    EXPECT_EQ(comments(geo), expected) << geo;
    EXPECT_EQ(geo.find("\r\nEL,1,"), std::string::npos) << geo;
    EXPECT_EQ(geo.find("\r\nEL,2,"), std::string::npos) << geo;
    EXPECT_NE(geo.find("\r\nEL,3,"), std::string::npos) << geo;
    EXPECT_EQ(geo.find(",40,"), std::string::npos) << geo;
}

TEST_F(PatFaults, RealNumbersRunTogetherAreReadNumberByNumber) {
    // A writer that prints E-format numbers of 15 and 16 characters side by
    // side: the fixed 16-column fields would cut 1.5 into 15.0 or fail.
    struct Case {
        const char* card;
        std::array<float, 3> xyz;
        bool run_together;
    };
    const Case cases[] = {
        {"1.500000000E+00-2.500000000E+003.2500000000E+00", {1.5f, -2.5f, 3.25f}, true},
        {"0.000000000E+000.000000000E+001.000000000E-02", {0.0f, 0.0f, 0.01f}, true},
        {"-1.000000000E+001.0000000000E+002.5000000000E+01", {-1.0f, 1.0f, 25.0f}, false},  // 3 x 16 columns
        {"             1.5            -2.5            3.25", {1.5f, -2.5f, 3.25f}, false},
        {"1.5             -2.5            3.25", {1.5f, -2.5f, 3.25f}, false},  // left-justified
    };
    for (const Case& c : cases) {
        Neutral n;
        n.header(1, 1, 0, 2).card(c.card).card("1G       6       0       0  000000");
        n.end();
        read(n);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(NODE_COORDS.position(1)[k], c.xyz[k]) << c.card;
        EXPECT_EQ(notice_count("Cards of real numbers run together, read number by number (line)"),
                  c.run_together ? 1 : 0)
            << c.card;
    }
    // Numbers run together in a list of values (a distributed load), and a
    // card that is neither fixed fields nor numbers run together.
    Neutral n = square();
    n.header(6, 1, 1, 2)
        .card(load_card(0, 1, "100000", "11110000", 2))
        .card("2.000000000E+004.000000000E+006.000000000E+008.000000000E+00");
    n.end();
    read(n);
    EXPECT_FLOAT_EQ(R(F_PSR, 1, 17), 5.0f);  // the mean of 2, 4, 6 and 8
    Neutral bad;
    bad.header(1, 1, 0, 2).card("1.5E+00 2.5E+00x3.5E+00").card("1G       6       0       0  000000").end();
    EXPECT_TRUE(read_fails(bad));
}

TEST_F(PatFaults, RepeatedIdsKeepTheFirstPacket) {
    Neutral n = square();
    n.node(2, 9, 9, 9);
    n.element(1, 3, {1, 2, 3});
    n.end();
    read(n);
    EXPECT_FLOAT_EQ(NODE_COORDS.position(2)[0], 1.0f);
    EXPECT_EQ(I(F_ELE, 1, 5), 4);
    EXPECT_EQ(notice_count("Repeated node ids, later packets passed over (node)"), 1);
    EXPECT_EQ(notice_count("Repeated element ids, later packets passed over (element)"), 1);
}

TEST_F(PatFaults, PacketsNotConvertedAreNamedUnderTheHeader) {
    Neutral n = square();
    // A view-factor packet and a named-component packet.
    n.header(19, 1, 0, 2).card("1.0 2.0").card("3.0");
    n.header(21, 1, 0, 2).card("COMPONENT").card(std::string(8, ' ') + "1");
    n.header(19, 2, 0, 1).card("4.0");
    n.end();
    const std::string geo = run(n);
    const std::vector<std::string> expected = {"C*** Packets not converted: TYPE19 2, TYPE21 1"};
    EXPECT_EQ(comments(geo), expected) << geo;
    EXPECT_NE(geo.find("\r\nEL,1,"), std::string::npos) << geo;
}

// Elements naming a property that no property packet defines are kept (the
// geometry stays whole) and named, as the NASTRAN importer names them.
TEST_F(PatFaults, ElementsNamingUndefinedPropertiesAreNamed) {
    Neutral n = square();
    n.element(2, 4, {1, 2, 3, 4}, 0, 77);
    n.element(3, 4, {1, 2, 3, 4}, 0, 5);
    n.header(4, 5, 1, 1).reals({0.1});
    n.end();
    const std::string geo = run(n);
    const std::vector<std::string> expected = {"C*** Elements naming undefined properties (element): 1 (2)"};
    EXPECT_EQ(comments(geo), expected) << geo;
    EXPECT_NE(geo.find("\r\nEL,2,"), std::string::npos) << geo;
}

// A neutral file cut inside its last card (no line end after it) leaves
// that packet out, named with the line of its header (the packets of the
// square take lines 1 to 15); one cut after its last complete packet lacks
// the end packet, which is named too.
TEST_F(PatFaults, AFileCutShortNamesWhatItCut) {
    Neutral node5;
    node5.node(5, 5, 0, 0);
    const std::string packet = node5.text;
    const std::string cut = "C*** Packets cut short by the end of the file, left out (line): 1 (16)";
    const std::string no_end = "C*** The neutral file ends without its end packet (type 99); it may be incomplete";
    const struct {
        const char* name;
        std::string tail;
        std::vector<std::string> expected;
        bool node5 = false;
    } cases[] = {
        {"inside a coordinate", packet.substr(0, packet.find('\n') + 20), {cut, no_end}},
        {"inside its header", packet.substr(0, 20), {cut, no_end}},
        {"after a complete packet", packet, {no_end}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Neutral n = square();
        n.text += c.tail;
        const std::string geo = run(n);
        EXPECT_EQ(comments(geo), c.expected) << geo;
        EXPECT_NE(geo.find("\r\nEL,1,"), std::string::npos) << geo;
        EXPECT_EQ(geo.find("\r\nND,5,") != std::string::npos, c.node5) << geo;
    }
}

}  // namespace
}  // namespace pattest
