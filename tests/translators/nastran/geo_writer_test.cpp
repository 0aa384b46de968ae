// The command-file writer: line breaking, number formats, and the sections
// of whole command files, compared byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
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
    // The positions are 1-based, so position p is index p - 1 and substr(0, p) ends with that
    // comma. Each position must lie between 1 and n, because the writes below are not
    // range-checked.
    std::string s(n, 'X');
    for (std::size_t p : commas) s[p - 1] = ',';
    return s;
}

// A command of up to 79 characters stays whole. A longer one is cut after the last comma within
// column 79 whose number is a multiple of four, and the '&' is appended to the piece. With nine
// commas in reach the cut follows the eighth, with seven it follows the fourth.
TEST(GeoLines, CommandsAreBrokenAfterEveryFourthComma) {
    struct Case {
        const char* name;
        std::string command;
        Lines lines;
    };
    // One character decides between these two: 79 characters need no break, 80 do. In c80 five
    // commas lie within column 79, so the cut follows the fourth, at column 16, and not the
    // nearest one, at column 70.
    const std::string c79 = command_with_commas(79, {10, 20});
    const std::string c80 = command_with_commas(80, {4, 8, 12, 16, 70});
    // Commas 1 to 9 within column 79, comma 10 beyond: the break follows comma 8.
    const std::string k10 = command_with_commas(100, {5, 10, 15, 20, 25, 30, 35, 40, 75, 85});
    // k = 8: the break follows comma 4.
    const std::string k8 = command_with_commas(95, {5, 10, 15, 20, 25, 30, 35, 90});
    // A piece of exactly 79 characters before the mark: the mark on a line of its own.
    const std::string p79 = command_with_commas(100, {10, 20, 30, 79, 85});
    // The expected pieces keep the comma at the end of the broken line, just before the '&'. The
    // last case shows the limit of the rule: without a comma to cut at, the 90 characters go out
    // as one overlong line.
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
        // A comma falls on columns 7, 14 and so on up to 77, which puts eleven within the first 79
        // columns. The first cut therefore follows the eighth, at column 56.
        std::string command;
        while (command.size() < n) command += command.size() % 7 == 6 ? ',' : '1';
        const Lines lines = geo_command_lines(command);
        std::string joined;
        // Stripping the '&' from each line but the last and joining the pieces must give back the
        // command exactly. This catches lost, doubled and reordered characters without fixing
        // where the cuts fall.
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
        // This is n / 79 rounded up, the fewest lines possible when a line holds 79 characters and
        // its mark: 2 for 150 characters, 8 for 600. It is only a lower bound, as cuts at every
        // fourth comma usually leave lines shorter.
        EXPECT_GE(lines.size(), (n + 78) / 79);
    }
}

// Reals carry six significant digits in a field of 12. From 0.1 up to 999999 they are written
// plainly, outside that range with an exponent, and zero is plain too. Rounding comes into it as
// well: 99999.95 has seven digits and becomes 100000.
TEST(GeoLines, RealsInTheGeneralForm) {
    // A negative value below 1 in size loses the zero before its point. In the exponent form this
    // is what makes it fit: -0.500000E-01 would take 13 characters, -.500000E-01 takes 12.
    const std::pair<float, const char*> table[] = {
        {1.5f, "1.50000"},           {210000.0f, "210000."},    {0.25f, "0.250000"},
        {0.21e12f, "0.210000E+12"}, {1e-20f, "0.100000E-19"}, {-0.05f, "-.500000E-01"},
        {-0.25f, "-.250000"},        {0.0f, "0.00000"},          {-1.5f, "-1.50000"},
        {1234567.0f, "0.123457E+07"}, {0.1f, "0.100000"},         {99999.95f, "100000."}};
    for (auto [v, text] : table) {
        // The text is compared without its padding, and the width of 12 is checked on its own
        // below, so a wrong digit and a wrong field width fail separately.
        std::string squeezed;
        for (char c : GeoCommand().real(v).str())
            if (c != ' ') squeezed += c;
        EXPECT_EQ(squeezed, text) << v;
        EXPECT_EQ(GeoCommand().real(v).str().size(), 12u);
    }
    // An integer too wide for its field is replaced by as many stars as the field has columns and
    // is not cut short. Seven digits in a width of 6 give six stars, and nine digits in the
    // default width of 8 give eight.
    EXPECT_EQ(GeoCommand().integer(1234567, 6).str(), "******");
    EXPECT_EQ(GeoCommand().integer(123456789).str(), "********");
    EXPECT_EQ(GeoCommand().integer(-99999).str(), "  -99999");
    // The four trailing blanks belong to the field: they take the place an exponent such as E+12
    // would fill. The number itself is right-aligned in the other 12 columns.
    EXPECT_EQ(GeoCommand().real(273.15f, 16, 6).str(), "     273.150    ");
}

class GeoFile : public NastranTest {
protected:
    // A database with the defaults only (an empty deck, converted).
    void empty_model() {
        // ASSERT_TRUE can only be used in a function returning void, which is why this helper
        // gives no result back.
        ASSERT_TRUE(load(""));
    }
};

TEST_F(GeoFile, ShellModelWithConstraintsAndLoads) {
    ASSERT_TRUE(load(small({"GRID", "1", "", "0.", "0.", "0."}) + small({"GRID", "2", "", "1.", "0.", "0."}) +
                     small({"GRID", "3", "", "1.", "1.", "0."}) + small({"GRID", "4", "", "0.", "1.", "0."}) +
                     small({"CQUAD4", "1", "5", "1", "2", "3", "4"}) + small({"PSHELL", "5", "1", "0.1"}) +
                     small({"MAT1", "1", "2.1+5", "", "0.3", "7.85-9"}) + small({"SPC1", "1", "123", "1", "4"}) +
                     small({"FORCE", "2", "3", "", "10.", "0.", "0.", "1."}) + small({"PLOAD2", "2", "1.5", "1"})));
    // The order of the sections is part of what is checked, and so is the CR LF at the end of each
    // line. The pressure 1.5 of PLOAD2 comes out as -1.5 on face 5. The SPC1 components 1, 2 and 3
    // share one DND per node because their prescribed values are alike.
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

// The limit has seven digits and so fits the default integer field of eight. A narrower field
// anywhere would show up as stars in the text.
TEST_F(GeoFile, NumbersUpToTheLabelLimitAreWrittenInFull) {
    // Output numbers reach 1,024,000: a node, an element and a force on them.
    ASSERT_TRUE(load(small({"GRID", "1024000", "", "0.", "0.", "0."}) + small({"GRID", "1", "", "1.", "0.", "0."}) +
                     small({"CROD", "1000001", "5", "1", "1024000"}) + small({"PROD", "5", "1", "0.5"}) +
                     small({"MAT1", "1", "2.1+5", "", "0.3"}) +
                     small({"FORCE", "2", "1024000", "", "10.", "1.", "0.", "0."})));
    const std::string text = geo();
    // The line ends on both sides of each text make it match a whole line, so a number cut at the
    // front or followed by extra fields is not accepted.
    for (const char* line : {"\r\nND,1024000,0.00000,0.00000,0.00000\r\n", "\r\nEL,1000001,CR,,2,1,1024000,\r\n",
                             "\r\nFND,1024000,FX,10.0000,1024000\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_EQ(text.find('*'), std::string::npos) << text;
}

// Most of the expected lines stem from conversions during the load. The orientation vector 0, 1, 0
// at grid 1 becomes node 4, the bar's third node, held in all six directions. RBE2 9 becomes one
// two-node element for each dependent grid, numbered 2 and 3 after bar 1.
TEST_F(GeoFile, BeamRigidBodyEquationAndInertia) {
    ASSERT_TRUE(load(small({"GRID", "1", "", "0.", "0.", "0."}) + small({"GRID", "2", "", "2.", "0.", "0."}) +
                     small({"GRID", "3", "", "4.", "0.", "0.", "", "", "7"}) +
                     small({"CBAR", "1", "5", "1", "2", "0.", "1.", "0."}) + small({"+", "456"}) +
                     small({"PBAR", "5", "1", "2.", "3.", "4.", "5."}) + small({"MPC", "1", "1", "1", "1.0", "3", "1", "-1.0"}) +
                     small({"RBE2", "9", "1", "123456", "2", "3"}) + small({"GRAV", "4", "", "9.8", "0.", "0.", "-1."}) +
                     small({"TEMP", "1", "3", "50."})));
    // In the first RCONST line the inertias 3 and 4 of the PBAR card appear in swapped order,
    // after the area 2. The sixth and seventh values are the releases of the two ends, written as
    // integers: pin flags 456 at end A give 111, none at end B give 0. GRAV multiplies 9.8 by its
    // direction, hence -9.8 in z. No MAT1 was read, so a note on material 1 opens the file.
    EXPECT_EQ(geo(),
              "C*** Undefined materials named by properties (material): 1 (1)\r\n"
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
    // Trailing zeros are not written, so a set of three values goes out with a count of 1. By the
    // same rule set 3, all zeros, yields no RCONST line at all.
    set_values(1, {5.0f, 0.0f, 0.0f});
    set_values(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    set_values(3, {0.0f, 0.0f});
    db_put_int(file::RLC, 3, 3, 2);
    set_values(4, {6.5f});
    db_put_int(file::RLC, 4, 3, 2);
    const std::string text = geo();
    Lines l = lines(text);
    // Seven lines are looked at by index after the first one is erased, so eight must exist before
    // any access.
    ASSERT_GE(l.size(), 8u);
    // The elements name properties of no card.
    EXPECT_EQ(l[0], "C*** Elements naming undefined properties (element): 3 (1 2 3)");
    l.erase(l.begin());
    EXPECT_EQ(l[0], "EGROUP,1,TRUSS3D,0,0,0,0,0,0,0,0");
    // The pipe group is written as number 2 although the solid's group lies before it in the
    // database: groups left out of the EGROUP lines take no number, and sets and elements refer to
    // the new ones.
    EXPECT_EQ(l[1], "EGROUP,2,PIPE,0,0,0,0,0,0,0,0");
    EXPECT_EQ(l[2], "RCONST,1,1,1,1,5.00000,");
    // A set is written in blocks of ten values, each naming its first position and its count:
    // twelve values give 1,10 and then 11,2. A full block ends without a comma, a partial one with
    // a comma.
    EXPECT_EQ(l[3], "RCONST,2,2,1,10,1.00000,2.00000,3.00000,4.00000&");
    EXPECT_EQ(l[4], ",5.00000,6.00000,7.00000,8.00000,9.00000,10.0000");
    EXPECT_EQ(l[5], "RCONST,2,2,11,2,11.0000,12.0000,");
    // Set 4 belongs to the group that was left out, so its group number is 0, but it keeps its own
    // label 4.
    EXPECT_EQ(l[6], "RCONST,0,4,1,1,6.50000,");
    // The solid's group is no EGROUP, its elements still refer to its number (0).
    EXPECT_NE(text.find("ACTSET,EG,0\r\nEL,2,VL,,8,1,2,1,2,1,2,1,2,\r\n"), std::string::npos);
}


// The sections the bulk-data cards seldom or never fill, from records
// written directly into a database of defaults.
TEST_F(GeoFile, SectionsFromRecordsWrittenDirectly) {
    empty_model();
    // A coordinate system with a tiny value.
    db_create(file::CSY, 3);
    db_put_int(file::CSY, 3, 2, 3);
    // Nine matrix terms come first, then the origin 5, 0, 0. The 1e-13 must come out as 0.00000
    // and not in the exponent form.
    const std::array<double, 12> m = {1, 0, 1e-13, 0, 1, 0, 0, 0, 1, 5, 0, 0};
    db_put_doubles(file::CSY, 3, 41, m);
    // Nodes: 0.5 in UX and 0 in UY; RFND components 1, 3, 5.
    db_create(file::DSP, 1);
    // Each decimal digit stands for one component, counted from the right: 11 means UX and UY, and
    // 10101 in word 18 means UX, UZ and RY. UX has the value 0.5 and UY has none, so they need a
    // DND line each.
    db_put_int(file::DSP, 1, 3, 11);
    db_put_real(file::DSP, 1, 4, 0.5f);
    db_put_int(file::DSP, 1, 18, 10101);
    // A coupling set in UZ and an equation of four terms with a constant.
    db_put_int(file::MAS, 4, 6, 1);
    db_put_int(file::MAS, 4, 7, 1);
    db_create(file::ICT, 1);
    // Here word 2 is the number written after CPDOF, word 3 the component (3 is UZ) and word 4 the
    // count of nodes that follow from word 5 on.
    db_put_int(file::ICT, 1, 2, 4);
    db_put_int(file::ICT, 1, 3, 3);
    db_put_int(file::ICT, 1, 4, 3);
    for (int k = 0; k < 3; ++k) db_put_int(file::ICT, 1, 5 + k, 10 + k);
    db_create(file::ICT, 2);
    db_put_int(file::ICT, 2, 2, 1);
    db_put_real(file::ICT, 2, 3, 2.5f);
    db_put_int(file::ICT, 2, 4, 4);
    // Term t takes three words from 3t + 2 on: node, component and factor, so term 4 lies in words
    // 14 to 16. All three hold t, which makes a mixed-up term visible. Three terms fill a CPEQN
    // line; the fourth goes on a second one that starts at term 4.
    for (int t = 1; t <= 4; ++t) {
        db_put_int(file::ICT, 2, 3 * t + 2, t);
        db_put_int(file::ICT, 2, 3 * t + 3, t);
        db_put_real(file::ICT, 2, 3 * t + 4, static_cast<float>(t));
    }
    // Three elements with the same convection on face 2.
    for (int e = 1; e <= 3; ++e) {
        db_create(file::EPR, e);
        // The 2 added to each word offset is the face number. Coefficient, ambient temperature and
        // curve are the same for all three elements, so a single CEL line covers the range 1 to 3.
        db_put_real(file::EPR, e, 2 + 37, 10.0f);
        db_put_real(file::EPR, e, 2 + 43, 300.0f);
        db_put_int(file::EPR, e, 2 + 75, 7);
    }
    // Initial velocities of two nodes; a uniform temperature and an offset.
    db_put_int(file::MAS, 3, 40, 1);
    // Word 12 is the second velocity component, as the expected 0, 2, 0 shows. Equal values on
    // neighbouring nodes are joined into one range, 1 to 2.
    for (int n = 1; n <= 2; ++n) {
        db_create(file::INI, n);
        db_put_int(file::INI, n, 10, 1);
        db_put_real(file::INI, n, 12, 2.0f);
    }
    db_put_real(file::MAS, 5, 11, 20.0f);
    db_put_real(file::MAS, 5, 31, 273.15f);
    // A frequency analysis with method 2.
    db_put_int(file::MAS, 5, 7, 2);
    db_put_int(file::MAS, 5, 8, 6);
    db_put_int(file::MAS, 5, 9, 2);
    EXPECT_EQ(geo(),
              "CSMATRIX,3,1,1.00000,0.00000,0.00000,0.00000,1.00000&\r\n"
              ",0.00000,0.00000,0.00000,1.00000,5.00000,0.00000,0.00000\r\n"
              "ACTSET,CS,0\r\n"
              "DND,1,UX,0.500000,1,\r\n"
              "DND,1,UY,,1,\r\n"
              "RFND,1,UX,1,,UZ,RY\r\n"
              "ACTSET,CS,0\r\n"
              "CPDOF,4,UZ,3,10,11,12,\r\n"
              "CPEQN,1,1,3,1,UX,1.00000,2,UY,2.00000,3,UZ,3.00000\r\n"
              "CPEQN,1,4,1,4,RX,4.00000,\r\n"
              "CPEQNVAL,1,2.50000\r\n"
              "ACTSET,TP,0\r\n"
              "CEL,1,10.0000,300.000,2,3,,7\r\n"
              "INITIAL,VEL,1,2,,0.00000,2.00000,0.00000\r\n"
              "TUNIF,20.0000\r\n"
              "TOFFSET,273.150\r\n"
              "A_FREQUENCY,6,L,16,0,0,0.00000,0&\r\n"
              ",0.100000E-04,0,0.100000E-05,1,0.00000,0\r\n");
}

TEST_F(GeoFile, LongElementsAndMaterialCurves) {
    empty_model();
    db_create(file::EGR, 1);
    db_put_int(file::EGR, 1, 2, 45);
    // The group is created directly and no element card was read, so the list of used groups is
    // filled by hand.
    GROUP_USED = {1};
    for (int e = 1; e <= 2; ++e) {
        db_create(file::ELE, e);
        db_put_int(file::ELE, e, 2, 1);
        db_put_int(file::ELE, e, 41, -1);
        // Eleven nodes are just what the first line of an element holds, so element 1 ends there
        // without a comma. Element 2 goes on with nodes 12 to 20 on a continuation that begins
        // with a comma and, not being full, also ends with one.
        const int n = e == 1 ? 11 : 20;
        db_put_int(file::ELE, e, 5, n);
        for (int k = 1; k <= n; ++k) db_put_int(file::ELE, e, 5 + k, k);
    }
    // Material 1 with NUXY only (written also when 0); two materials with
    // EX and NUXY on time curve 3 and a permeability on B-H curve 2: each
    // curve is made active once.
    db_create(file::ITC, 1);
    for (int m = 1; m <= 2; ++m) db_create(file::MAT, m);
    // Each property is a value followed by the number of its curve: EX in words 2 and 3, MPERM in
    // 135 and 136. For NUXY only the curve, word 12, is set, and the value stays 0 but is still
    // written. Material 3 names the curves material 2 has already made active, so no ACTSET comes
    // between them.
    db_put_real(file::MAT, 2, 2, 7.0f);
    db_put_int(file::MAT, 2, 3, 3);
    db_put_int(file::MAT, 2, 12, 3);
    db_put_real(file::MAT, 2, 135, 1.5f);
    db_put_int(file::MAT, 2, 136, 2);
    db_create(file::MAT, 3);
    db_put_real(file::MAT, 3, 2, 8.0f);
    db_put_int(file::MAT, 3, 3, 3);
    db_put_int(file::MAT, 3, 12, 3);
    db_put_real(file::MAT, 3, 135, 2.5f);
    db_put_int(file::MAT, 3, 136, 2);
    EXPECT_EQ(geo(),
              "EGROUP,1,SOLID,0,0,0,0,0,0,0,0\r\n"
              "ACTSET,TP,0\r\n"
              "MPROP,1,NUXY,0.00000\r\n"
              "ACTSET,TP,3\r\n"
              "MPROP,2,EX,7.00000\r\n"
              "MPROP,2,NUXY,0.00000\r\n"
              "ACTSET,BHC,2\r\n"
              "MPROP,2,MPERM,1.50000\r\n"
              "MPROP,3,EX,8.00000\r\n"
              "MPROP,3,NUXY,0.00000\r\n"
              "MPROP,3,MPERM,2.50000\r\n"
              "ACTSET,EG,1\r\n"
              "ACTSET,ECS,-1\r\n"
              "EL,1,VL,,11,1,2,3,4,5,6,7,8,9,10,11\r\n"
              "EL,2,VL,,20,1,2,3,4,5,6,7,8,9,10,11&\r\n"
              ",12,13,14,15,16,17,18,19,20,\r\n"
              "TOFFSET,273.000\r\n");
}

TEST_F(GeoFile, TitleLine) {
    struct Case {
        const char* name;
        std::string title;  // the first words of item 1, the rest blank up to the mark in word 80
        std::string line;
    };
    const std::vector<Case> table = {
        {"a title with its end mark", "BRACKET|", "TITLE,BRACKET|"},
        {"the end mark first", "|", "TITLE,|"},
        {"no end mark within 79 words", "", ""},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        empty_model();
        // The title is stored one character to a word. The empty title changes nothing, which
        // leaves the mark in word 80, beyond the 79 words searched, and no TITLE line is expected.
        for (std::size_t k = 0; k < c.title.size(); ++k)
            db_put_int(file::MAS, 1, static_cast<std::int32_t>(k + 1), static_cast<unsigned char>(c.title[k]));
        const std::string text = geo();
        if (c.line.empty()) EXPECT_EQ(text.find("TITLE"), std::string::npos);
        else EXPECT_EQ(text.substr(0, c.line.size() + 2), c.line + "\r\n");
        // The next case must start from a fresh store; otherwise the letters of a longer title
        // would remain behind a shorter one.
        restart_store();
    }
}

TEST_F(GeoFile, AnalysisCommands) {
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, int>> words;  // item, word, value
        std::string lines;
    };
    // Word 7 of item 5 selects the analysis, and further words of items 5 and 7 change its
    // options. Static and magnetic analyses write no command while all is at its default, but
    // thermal and axisymmetric shell ones write theirs even then.
    const std::vector<Case> table = {
        {"static with all defaults", {}, ""},
        {"static with gravity", {{5, 17, 1}}, "A_STATIC,G,0,0,0.100000E-05,0.100000E+11,0,0,0\r\n"},
        {"thermal", {{5, 7, -1}}, "A_THERMAL,S,0.100000E-02,0,1,20\r\n"},
        {"stress then static defaults", {{5, 7, -2}, {7, 3, 5}}, "A_STRESS,0,0,5,0,1,0\r\n"},
        {"magnetic with defaults", {{5, 7, 10}}, ""},
        {"axisymmetric shell", {{5, 7, 16}}, "A_AXSHELL,0,1,0,0,0,1,0,0.00000,360.000,90.0000\r\n"},
        {"nonlinear", {{5, 7, 4}, {7, 49, 1}}, "A_NONLINEAR,S,1,1,20,0.100000E-02,0,C,0\r\n"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        empty_model();
        for (auto [item, word, v] : c.words) db_put_int(file::MAS, item, word, v);
        const std::string text = geo();
        const std::string tail = "TOFFSET,273.000\r\n";
        // This must be an ASSERT: it proves the text is at least as long as the TOFFSET line,
        // without which the substr after it could throw.
        ASSERT_EQ(text.substr(0, tail.size()), tail);
        EXPECT_EQ(text.substr(tail.size()), c.lines);
        restart_store();
    }
}

TEST_F(GeoFile, CompressedRealConstantSets) {
    empty_model();
    // Sets A, B, A, A of one group, and set 5001: more than 5000 sets asks.
    db_create(file::EGR, 1);
    db_put_int(file::EGR, 1, 2, 8);
    GROUP_USED = {1};
    // Elements 1 to 4 use sets 1 to 4 in turn. After compression the sets 1, 3 and 4 are one, so
    // elements 3 and 4 both refer to set 1, and ACTSET,RC appears only where the set changes.
    const float values[] = {1.0f, 2.0f, 1.0f, 1.0f};
    for (int s = 1; s <= 4; ++s) {
        db_create(file::RLC, s);
        db_put_int(file::RLC, s, 2, 1);
        db_put_int(file::RLC, s, 3, 1);
        db_put_real(file::RLC, s, 5, values[s - 1]);
        db_create(file::ELE, s);
        db_put_int(file::ELE, s, 2, 1);
        db_put_int(file::ELE, s, 4, s);
        db_put_int(file::ELE, s, 5, 1);
        db_put_int(file::ELE, s, 6, 1);
        db_put_int(file::ELE, s, 41, -1);
    }
    // Five sets exist in all, so it is the highest label, not the number of sets, that passes 5000
    // and brings up the question.
    db_create(file::RLC, 5001);
    db_put_int(file::RLC, 5001, 2, 1);
    db_put_int(file::RLC, 5001, 3, 1);
    db_put_real(file::RLC, 5001, 5, -2.0f);  // the negative of B: a set of its own
    // The answer has to be queued before geo() runs, because the question comes up while the file
    // is being written. With this answer the sets come out compressed, and set 5001 is renumbered
    // to 3.
    answers = {7};
    const std::string text = geo();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style, 15);
    EXPECT_EQ(boxes[0].text, "Real constant sets are exeeding limit\rDo you wish to compress real constant sets ?");
    EXPECT_EQ(text,
              "EGROUP,1,TRUSS3D,0,0,0,0,0,0,0,0\r\n"
              "RCONST,1,1,1,1,1.00000,\r\n"
              "RCONST,1,2,1,1,2.00000,\r\n"
              "RCONST,1,3,1,1,-2.00000,\r\n"
              "ACTSET,EG,1\r\n"
              "ACTSET,RC,1\r\n"
              "ACTSET,ECS,-1\r\n"
              "EL,1,PT,,1,1,\r\n"
              "ACTSET,RC,2\r\n"
              "EL,2,PT,,1,1,\r\n"
              "ACTSET,RC,1\r\n"
              "EL,3,PT,,1,1,\r\n"
              "EL,4,PT,,1,1,\r\n"
              "TOFFSET,273.000\r\n");
}

}  // namespace
}  // namespace nastran_test
