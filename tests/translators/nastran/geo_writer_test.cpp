// The command-file writer: line breaking, number formats, and the sections
// of whole command files, compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translators/nastran/geo_writer.h"
#include "translators/nastran/importer_records.h"
#include "tests/translators/nastran/nastran_fixture.h"

namespace nastran_test {
namespace {

using namespace nastran;

using Lines = std::vector<std::string>;

// A command of the given comma positions: "X" characters with commas at
// the 1-based positions, n characters long.
std::string command_with_commas(std::size_t n, std::initializer_list<std::size_t> commas) {
    std::string s(n, 'X');
    for (std::size_t p : commas) s[p - 1] = ',';
    return s;
}

TEST(GeoLines, CommandsAreBrokenAfterEveryFourthComma) {
    struct Case {
        const char* name;
        std::string command;
        Lines lines;
    };
    const std::string c79 = command_with_commas(79, {10, 20});
    const std::string c80 = command_with_commas(80, {4, 8, 12, 16, 70});
    // Commas 1 to 9 within column 79, comma 10 beyond: the break follows comma 8.
    const std::string k10 = command_with_commas(100, {5, 10, 15, 20, 25, 30, 35, 40, 75, 85});
    // k = 8: the break follows comma 4.
    const std::string k8 = command_with_commas(95, {5, 10, 15, 20, 25, 30, 35, 90});
    // A piece of exactly 79 characters before the mark: the mark on a line of its own.
    const std::string p79 = command_with_commas(100, {10, 20, 30, 79, 85});
    const std::vector<Case> table = {
        {"blanks are dropped", "ACTSET , EG ,     5", {"ACTSET,EG,5"}},
        {"79 characters", c79, {c79}},
        {"80 characters", c80, {c80.substr(0, 16) + "&", c80.substr(16)}},
        {"k = 10", k10, {k10.substr(0, 40) + "&", k10.substr(40)}},
        {"k = 8", k8, {k8.substr(0, 20) + "&", k8.substr(20)}},
        {"a piece of 79 characters", p79, {p79.substr(0, 79), "&", p79.substr(79)}},
        {"no comma within the first 79 columns", std::string(90, 'Y'), {std::string(90, 'Y')}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(geo_command_lines(c.command), c.lines);
    }
}

TEST(GeoLines, LongCommandsAreNeverLostAndEveryLineFits) {
    // Commands of 150 to 600 characters with a comma every 7 characters,
    // the layout of long element lines.
    for (std::size_t n : {150u, 151u, 250u, 251u, 600u}) {
        SCOPED_TRACE(n);
        std::string command;
        while (command.size() < n) command += command.size() % 7 == 6 ? ',' : '1';
        const Lines lines = geo_command_lines(command);
        std::string joined;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            EXPECT_LE(lines[k].size(), 80u);
            if (k + 1 < lines.size()) {
                ASSERT_EQ(lines[k].back(), '&');
                joined += lines[k].substr(0, lines[k].size() - 1);
            } else {
                joined += lines[k];
            }
        }
        EXPECT_EQ(joined, command);
        EXPECT_GE(lines.size(), (n + 78) / 79);
    }
}

TEST(GeoLines, RealsInTheGeneralForm) {
    const std::pair<float, const char*> table[] = {
        {1.5f, "1.50000"},           {210000.0f, "210000."},    {0.25f, "0.250000"},
        {0.21e12f, "0.210000E+12"}, {1e-20f, "0.100000E-19"}, {-0.05f, "-.500000E-01"},
        {-0.25f, "-.250000"},        {0.0f, "0.00000"},          {-1.5f, "-1.50000"},
        {1234567.0f, "0.123457E+07"}, {0.1f, "0.100000"},         {99999.95f, "100000."}};
    for (auto [v, text] : table) {
        std::string squeezed;
        for (char c : GeoCommand().real(v).str())
            if (c != ' ') squeezed += c;
        EXPECT_EQ(squeezed, text) << v;
        EXPECT_EQ(GeoCommand().real(v).str().size(), 12u);
    }
    EXPECT_EQ(GeoCommand().integer(1234567).str(), "******");
    EXPECT_EQ(GeoCommand().integer(-99999).str(), "-99999");
    EXPECT_EQ(GeoCommand().real(273.15f, 16, 6).str(), "     273.150    ");
}

class GeoFile : public NastranTest {
protected:
    // A database with the defaults only (an empty deck, converted).
    void empty_model() {
        ASSERT_TRUE(load(""));
    }
};

TEST_F(GeoFile, ShellModelWithConstraintsAndLoads) {
    ASSERT_TRUE(load(small({"GRID", "1", "", "0.", "0.", "0."}) + small({"GRID", "2", "", "1.", "0.", "0."}) +
                     small({"GRID", "3", "", "1.", "1.", "0."}) + small({"GRID", "4", "", "0.", "1.", "0."}) +
                     small({"CQUAD4", "1", "5", "1", "2", "3", "4"}) + small({"PSHELL", "5", "1", "0.1"}) +
                     small({"MAT1", "1", "2.1+5", "", "0.3", "7.85-9"}) + small({"SPC1", "1", "123", "1", "4"}) +
                     small({"FORCE", "2", "3", "", "10.", "0.", "0.", "1."}) + small({"PLOAD2", "2", "1.5", "1"})));
    EXPECT_EQ(geo(),
              "EGROUP,1,SHELL4T,1,1,0,0,0,0,0,0\r\n"
              "RCONST,1,1,1,1,0.100000,\r\n"
              "MPROP,1,EX,210000.\r\n"
              "MPROP,1,NUXY,0.300000\r\n"
              "MPROP,1,DENS,0.785000E-08\r\n"
              "ND,1,0.00000,0.00000,0.00000\r\n"
              "ND,2,1.00000,0.00000,0.00000\r\n"
              "ND,3,1.00000,1.00000,0.00000\r\n"
              "ND,4,0.00000,1.00000,0.00000\r\n"
              "SCALE\r\n"
              "ACTSET,EG,1\r\n"
              "ACTSET,RC,1\r\n"
              "ACTSET,MP,1\r\n"
              "ACTSET,ECS,-1\r\n"
              "EL,1,SF,,4,1,2,3,4,\r\n"
              "ACTSET,CS,0\r\n"
              "DND,1,UX,,1,,UY,UZ\r\n"
              "DND,4,UX,,4,,UY,UZ\r\n"
              "ACTSET,LC,1\r\n"
              "FND,3,FZ,10.0000,3\r\n"
              "PEL,1,-1.50000,5,1,1,4\r\n"
              "TOFFSET,273.000\r\n");
}

TEST_F(GeoFile, BeamRigidBodyEquationAndInertia) {
    ASSERT_TRUE(load(small({"GRID", "1", "", "0.", "0.", "0."}) + small({"GRID", "2", "", "2.", "0.", "0."}) +
                     small({"GRID", "3", "", "4.", "0.", "0.", "", "", "7"}) +
                     small({"CBAR", "1", "5", "1", "2", "0.", "1.", "0."}) + small({"+", "456"}) +
                     small({"PBAR", "5", "1", "2.", "3.", "4.", "5."}) + small({"MPC", "1", "1", "1", "1.0", "3", "1", "-1.0"}) +
                     small({"RBE2", "9", "1", "123456", "2", "3"}) + small({"GRAV", "4", "", "9.8", "0.", "0.", "-1."}) +
                     small({"TEMP", "1", "3", "50."})));
    EXPECT_EQ(geo(),
              "EGROUP,1,BEAM3D,0,0,0,0,0,0,0,0\r\n"
              "EGROUP,2,RBAR,0,0,0,0,0,0,0,0\r\n"
              "RCONST,1,1,1,10,2.00000,4.00000,3.00000,0.00000&\r\n"
              ",0.00000,111,0,5.00000,0.00000,0.00000\r\n"
              "RCONST,1,1,11,10,0.00000,0.00000,0.00000,0.00000&\r\n"
              ",0.00000,0.00000,0.00000,0.00000,0.00000,0.00000\r\n"
              "RCONST,2,2,1,1,0.100000E+11,\r\n"
              "ND,1,0.00000,0.00000,0.00000\r\n"
              "ND,2,2.00000,0.00000,0.00000\r\n"
              "ND,3,4.00000,0.00000,0.00000\r\n"
              "ND,4,0.00000,1.00000,0.00000\r\n"
              "SCALE\r\n"
              "ACTSET,EG,1\r\n"
              "ACTSET,RC,1\r\n"
              "ACTSET,MP,1\r\n"
              "ACTSET,ECS,-1\r\n"
              "EL,1,CR,,3,1,2,4,\r\n"
              "ACTSET,EG,2\r\n"
              "ACTSET,RC,2\r\n"
              "EL,2,CR,,2,1,2,\r\n"
              "EL,3,CR,,2,1,3,\r\n"
              "ACTSET,CS,0\r\n"
              "DND,4,UX,,4,,UY,UZ,RX,RY,RZ\r\n"
              "NTND,3,50.0000,3\r\n"
              "CPEQN,1,1,2,1,UX,1.00000,3,UX,-1.00000,\r\n"
              "SPELE,1,1,1,3,\r\n"
              "TOFFSET,273.000\r\n"
              "ACTSET,LC,1\r\n"
              "ACEL,0.00000,0.00000,-9.80000\r\n");
}

TEST_F(GeoFile, GroupsAndRealConstantLayouts) {
    // Three groups, the second used by no element.
    ASSERT_TRUE(load(small({"GRID", "1"}) + small({"GRID", "2"}) + small({"CROD", "1", "7", "1", "2"}) +
                     small({"CHEXA", "2", "", "1", "2", "1", "2", "1", "2"}) + small({"+", "1", "2"}) +
                     small({"CTUBE", "3", "8", "1", "2"})));
    // Sets: 5, 0, 0 (one value written); twelve values; all zero; a set of the unused group.
    auto set_values = [](std::int32_t s, std::vector<float> v) {
        db_create(file::RLC, s);
        db_put_int(file::RLC, s, 2, static_cast<std::int32_t>(v.size()));
        for (std::size_t k = 0; k < v.size(); ++k) db_put_real(file::RLC, s, 5 + static_cast<std::int32_t>(k), v[k]);
    };
    set_values(1, {5.0f, 0.0f, 0.0f});
    set_values(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    set_values(3, {0.0f, 0.0f});
    db_put_int(file::RLC, 3, 3, 2);
    set_values(4, {6.5f});
    db_put_int(file::RLC, 4, 3, 2);
    const std::string text = geo();
    const Lines l = lines(text);
    ASSERT_GE(l.size(), 7u);
    EXPECT_EQ(l[0], "EGROUP,1,TRUSS3D,0,0,0,0,0,0,0,0");
    EXPECT_EQ(l[1], "EGROUP,2,PIPE,0,0,0,0,0,0,0,0");
    EXPECT_EQ(l[2], "RCONST,1,1,1,1,5.00000,");
    EXPECT_EQ(l[3], "RCONST,2,2,1,10,1.00000,2.00000,3.00000,4.00000&");
    EXPECT_EQ(l[4], ",5.00000,6.00000,7.00000,8.00000,9.00000,10.0000");
    EXPECT_EQ(l[5], "RCONST,2,2,11,2,11.0000,12.0000,");
    EXPECT_EQ(l[6], "RCONST,0,4,1,1,6.50000,");
    // The solid's group is no EGROUP, its elements still refer to its number (0).
    EXPECT_NE(text.find("ACTSET,EG,0\r\nEL,2,VL,,8,1,2,1,2,1,2,1,2,\r\n"), std::string::npos);
}

}  // namespace
}  // namespace nastran_test
