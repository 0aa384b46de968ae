// The command-file writer: line breaking, field forms and its sections.
#include <functional>

#include <gtest/gtest.h>

#include "modeldb/record_store.h"

#include "tests/translators/patran/patran_fixture.h"
#include "translators/patran/patran_db.h"
#include "translators/patran/patran_geo.h"
#include "translators/patran/patran_main.h"
#include "translators/patran/patran_packets.h"
#include "translators/patran/patran_state.h"

namespace pattest {
namespace {

using namespace patran;

// A text of n characters whose commas stand at the given places (1-based).
std::string with_commas(std::size_t n, std::initializer_list<std::size_t> commas) {
    // The places count from 1 and the string from 0, so a place must lie between 1 and n; 0 would
    // wrap round to a huge index.
    std::string t(n, 'x');
    for (std::size_t p : commas) t[p - 1] = ',';
    return t;
}

// Text longer than 79 characters is cut after a comma whose number, counted from the start, is the
// largest multiple of four within column 79, and the cut line ends in the mark. The blocks check
// this rule with nine and with seven commas in reach, then the two places where it bends: a piece
// that already fills the line, and fewer than four commas.
TEST(GeoSplit, BreaksAfterTheLastFourthCommaBeforeColumn79) {
    EXPECT_EQ(geo_split(std::string(79, 'x')), (std::vector<std::string>{std::string(79, 'x')}));
    {
        // 100 characters, commas 1-9 within column 79, comma 10 beyond: after comma 8.
        const std::string t = with_commas(100, {5, 10, 15, 20, 25, 30, 35, 40, 70, 85});
        // Comma 8 stands at column 40, so the line is cut there although comma 9 at column 70
        // would fit. The other 60 characters need no further cut and get no mark.
        const auto lines = geo_split(t);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], t.substr(0, 40) + "&");
        EXPECT_EQ(lines[1], t.substr(40));
    }
    {
        // The first comma beyond column 79 is comma 8: break after comma 4.
        const std::string t = with_commas(80, {10, 20, 30, 40, 50, 60, 70, 80});
        // One character over the limit is enough to force a break. Seven commas remain in reach,
        // which rounds down to four, again column 40.
        const auto lines = geo_split(t);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], t.substr(0, 40) + "&");
    }
    {
        // A 79-character piece before the mark: the mark on a line of its own.
        const std::string t = with_commas(90, {10, 20, 30, 79, 85});
        // Comma 4 is itself at column 79, so the piece and the mark together would take 80
        // columns. The remaining 11 characters follow on a third line.
        const auto lines = geo_split(t);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].size(), 79u);
        EXPECT_EQ(lines[1], "&");
        EXPECT_EQ(lines[2], t.substr(79));
    }
    {
        // A long command is broken as often as it takes; nothing is lost.
        std::string t;
        // 40 fields of 8 characters make 320. Nine commas lie within column 79, so a cut follows
        // comma 8 at column 64, and 320 / 64 gives five pieces. No splitting could do with four
        // lines, since 4 x 79 is only 316.
        for (int f = 0; f < 40; ++f) t += "1234567,";
        const auto lines = geo_split(t);
        std::string joined;
        for (const auto& l : lines) {
            EXPECT_LE(l.size(), 79u) << l;
            // The text has no mark of its own, so one at the end of a line was added by the split
            // and is taken off before joining. back() needs a line that is not empty.
            joined += l.back() == '&' ? l.substr(0, l.size() - 1) : l;
        }
        EXPECT_EQ(joined, t);
        EXPECT_GE(lines.size(), 5u);
    }
    {
        // Fewer than four commas within column 79: after the last one there.
        const std::string t = with_commas(120, {30, 60, 100});
        const auto lines = geo_split(t);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], t.substr(0, 60) + "&");
    }
}

TEST(GeoFields, BlanksAreDroppedAndFieldsKeepTheirForms) {
    // The command text still holds its blanks at this stage; the lines the later tests get back
    // from geo_of read ACTSET,EG,1 without them.
    EXPECT_EQ(GeoCommand().text("ACTSET , EG ,").i(5, 6).str(), "ACTSET , EG ,     5");
    // A real fills 16 columns: nine significant digits, then four blanks where an exponent would
    // stand. That is why 0.5 shows nine decimals and 1.0 only eight.
    EXPECT_EQ(GeoCommand().text("ND,").i(12).text(",").r(0.5f).text(",").r(1.0f).text(",").r(0.0f).str(),
              "ND,      12, 0.500000000    ,  1.00000000    ,  0.00000000    ");
    // Six digits before the point leave three after it. The next value is too large for nine
    // digits and takes an exponent; the 4-byte real nearest to 0.21e12 is 210000003072, which
    // explains the final 3.
    EXPECT_EQ(GeoCommand().r(210000.0f).str(), "  210000.000    ");
    // 4-byte reals show their own nine digits.
    EXPECT_EQ(GeoCommand().r(0.21e12f).str(), " 0.210000003E+12");
    EXPECT_EQ(GeoCommand().r(-0.05f).str(), "-0.500000007E-01");
    // Nine digits do not fit into eight columns. The field turns into asterisks instead of
    // growing, so the columns after it keep their places.
    EXPECT_EQ(GeoCommand().i(123456789).str(), "********");
    // A list shorter than its maximum, here 3, is closed by one more comma, and a full list is
    // not. The same comma ends the EL and RCONST lines expected further down.
    EXPECT_EQ(GeoCommand().ints({1, 2}, 3).str(), ",       1,       2,");
    EXPECT_EQ(GeoCommand().ints({1, 2, 3}, 3).str(), ",       1,       2,       3");
}

class PatGeo : public PatTest {};

// The arguments are file, item, word and value. The tests below write items of F_MAS directly but
// create an item of any other file with db_create first.
void put_i(std::int32_t f, std::int32_t item, std::int32_t w, std::int32_t v) { db_put_i(f, item, w, v); }
void put_r(std::int32_t f, std::int32_t item, std::int32_t w, float v) { db_put_r(f, item, w, v); }

// With nothing filled in, the title is 79 blanks and the offset stays at 273. geo_of leaves out
// the C*** heading, so the test reads that from the file itself; rfind with position 0 asks
// whether the text starts with it.
TEST_F(PatGeo, DefaultDatabaseWritesTitleAndTemperatureOffsetOnly) {
    const auto lines = geo_of([] {});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "TITLE," + std::string(79, ' '));
    EXPECT_EQ(lines[1], "TOFFSET,273.");
    const std::string text = read_text((dir() / "Translator.GEO").string());
    EXPECT_EQ(text.rfind("C*** Output from PAT2VLM translator Version 2010\r\n"
                         "C*** Date        :  3/ 7/2011     Time:    9: 5: 3\r\n",
                         0),
              0u);
    EXPECT_EQ(statuses.front(), 0);
    EXPECT_EQ(statuses.back(), 100);
}

TEST_F(PatGeo, TitleGroupsAndRealConstants) {
    const auto lines = geo_of([] {
        const std::string title = "BRACKET";
        // The title is stored one character to a word, beginning at word 1. On output it is filled
        // up to 79 columns, so with the six of "TITLE," the line has 85 characters and is not
        // broken.
        for (std::size_t k = 0; k < title.size(); ++k) put_i(F_MAS, 1, static_cast<std::int32_t>(k + 1), title[k]);
        // Word 2 is the group's type: 54 comes out as SHELL4L, 98 as TETRA4 and 150 as TRUSS2D.
        // Type 49 gives no EGROUP line, so group 2 is missing from the expected lines.
        for (auto [g, t] : {std::pair{1, 54}, {2, 49}, {3, 98}, {4, 150}}) {
            db_create(F_EGR, g);
            put_i(F_EGR, g, 2, t);
        }
        put_i(F_EGR, 1, 3, 1);
        // The last two options are written with word 10 before word 9. The values equal their word
        // numbers, so a swap would show at once.
        put_i(F_EGR, 1, 9, 9);
        put_i(F_EGR, 1, 10, 10);
        db_create(F_RLC, 4);
        // Word 2 is the number of values, word 3 the group, and the values start at word 5. The
        // line names group, set, first value and count: 2,4,1,3.
        put_i(F_RLC, 4, 2, 3);
        put_i(F_RLC, 4, 3, 2);
        put_r(F_RLC, 4, 5, 1.0f);
        db_create(F_RLC, 5);  // no group: not written
        put_i(F_RLC, 5, 2, 1);
        put_r(F_RLC, 5, 5, 1.0f);
        db_create(F_RLC, 6);
        // Twelve values are written ten to a command, so the second RCONST starts at value 11 and
        // holds 2. The first is continued on a second line, which opens with the comma.
        put_i(F_RLC, 6, 2, 12);
        put_i(F_RLC, 6, 3, 1);
        for (int k = 1; k <= 12; ++k) put_r(F_RLC, 6, 4 + k, static_cast<float>(k));
    });
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "TITLE,BRACKET" + std::string(72, ' '));
    EXPECT_EQ(lines[0].size(), 85u);
    EXPECT_EQ(lines[1], "EGROUP,1,SHELL4L,1,0,0,0,0,0,10,9");
    EXPECT_EQ(lines[2], "EGROUP,3,TETRA4,0,0,0,0,0,0,0,0");
    EXPECT_EQ(lines[3], "EGROUP,4,TRUSS2D,0,0,0,0,0,0,0,0");
    EXPECT_EQ(lines[4], "RCONST,2,4,1,3,1.00000000,0.00000000,0.00000000,");
    EXPECT_EQ(lines[5], "RCONST,1,6,1,10,1.00000000,2.00000000,3.00000000,4.00000000&");
    EXPECT_EQ(lines[6], ",5.00000000,6.00000000,7.00000000,8.00000000,9.00000000,10.0000000");
    EXPECT_EQ(lines[7], "RCONST,1,6,11,2,11.0000000,12.0000000,");
}

TEST_F(PatGeo, MaterialsNodesSystemsAndElements) {
    const auto lines = geo_of([] {
        db_create(F_MAT, 1);
        // Word 2 is EX and word 3 its curve. The curve is made active just before the value and
        // set back to 0 before NUXY, which has none. NUXY is written although it is zero.
        put_r(F_MAT, 1, 2, 210000.0f);
        put_i(F_MAT, 1, 3, 3);  // EX on time curve 3
        put_r(F_MAT, 1, 38, 7.8e-9f);
        // Node 2 is left out on purpose: the writer must pass over the gap and still reach node 3,
        // the highest number.
        NODE_COORDS.put(1, {0.5f, 1.0f, 0.0f});
        NODE_COORDS.put(3, {1.0f, 2.0f, 3.0f});
        NODE_COORDS.highest = 3;
        NODE_COORDS.count = 2;
        db_create(F_CSY, 3);
        put_i(F_CSY, 3, 2, 3);
        put_r(F_CSY, 3, 27, 1.0f);
        // A value this small must appear as 0.00000 among the twelve five-decimal numbers of the
        // matrix, not in exponent form.
        put_r(F_CSY, 3, 28, 1e-13f);
        db_create(F_EGR, 1);
        put_i(F_EGR, 1, 2, 54);
        // Both elements use set 2 and system -1, so the ACTSET lines appear once, before element
        // 7. Element 9 differs only in its set, hence the single ACTSET,RC,0 before it.
        for (int e : {7, 8}) {
            db_create(F_ELE, e);
            put_i(F_ELE, e, 2, 1);
            put_i(F_ELE, e, 4, 2);
            put_i(F_ELE, e, 41, -1);
            put_i(F_ELE, e, 5, 4);
            for (int k = 0; k < 4; ++k) put_i(F_ELE, e, 6 + k, k + 1);
        }
        // This element belongs to the same group as the two shells, yet its 20 nodes make it VL
        // where their four gave SF.
        db_create(F_ELE, 9);  // 20 nodes
        put_i(F_ELE, 9, 2, 1);
        put_i(F_ELE, 9, 41, -1);
        put_i(F_ELE, 9, 5, 20);
        for (int k = 0; k < 20; ++k) put_i(F_ELE, 9, 6 + k, k + 1);
    });
    const std::vector<std::string> expected = {
        "TITLE," + std::string(79, ' '),
        "EGROUP,1,SHELL4L,0,0,0,0,0,0,0,0",
        "ACTSET,TP,3",
        "MPROP,1,EX,210000.000",
        "ACTSET,TP,0",
        "MPROP,1,NUXY,0.00000000",
        "MPROP,1,DENS,0.779999976E-08",
        "ND,1,0.500000000,1.00000000,0.00000000",
        "ND,3,1.00000000,2.00000000,3.00000000",
        "SCALE",
        "CSMATRIX,3,1,1.00000,0.00000,0.00000,0.00000,0.00000&",
        ",0.00000,0.00000,0.00000,0.00000,0.00000,0.00000,0.00000",
        "ACTSET,EG,1",
        "ACTSET,RC,2",
        "ACTSET,ECS,-1",
        "EL,7,SF,,4,1,2,3,4,",
        "EL,8,SF,,4,1,2,3,4,",
        "ACTSET,RC,0",
        "EL,9,VL,,20,1,2,3,4,5,6,7,8,9,10,11&",
        ",12,13,14,15,16,17,18,19,20,",
        "TOFFSET,273.",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(PatGeo, NodalQuantitiesInRuns) {
    const auto lines = geo_of([] {
        for (int n = 1; n <= 5; ++n) {  // nodes 1-5 fixed in UX, UY, UZ at 0
            db_create(F_DSP, n);
            // Word 3 has one decimal digit per direction, UX in the units, UY in the tens, UZ in
            // the hundreds. Equal neighbouring nodes share one line, with 5 as the last node and
            // an empty field for the value 0.
            put_i(F_DSP, n, 3, 111);
        }
        db_create(F_DSP, 7);  // 6 absent; 7 with UX 0.5 and UY 0 in system 3
        put_i(F_DSP, 7, 2, 3);
        // Digits 11 stand for UX and UY. Their values differ, so each gets a line of its own.
        put_i(F_DSP, 7, 3, 11);
        put_r(F_DSP, 7, 4, 0.5f);
        db_create(F_DSP, 8);  // velocity code 101
        // Code 101 selects VX and VZ, whose values are in words 25 and 27; word 26 belongs to the
        // direction that is not set.
        put_i(F_DSP, 8, 24, 101);
        put_r(F_DSP, 8, 25, 1.5f);
        put_r(F_DSP, 8, 27, 2.5f);
        for (int n = 10; n <= 13; ++n) {  // heat source with TC curve 2
            db_create(F_DSP, n);
            put_i(F_DSP, n, 12, 1000000);
            put_r(F_DSP, n, 19, 4.0f);
            put_i(F_DSP, n, 22, 2);
        }
    });
    const std::vector<std::string> expected = {
        "TITLE," + std::string(79, ' '),
        "ACTSET,CS,0",
        "DND,1,UX,,5,,UY,UZ",
        "ACTSET,CS,3",
        "DND,7,UX,0.500000000,7,",
        "DND,7,UY,,7,",
        "VND,8,VX,1.50000000,8",
        "VND,8,VZ,2.50000000,8",
        "ACTSET,TC,2",
        "ACTSET,TP,0",
        "QND,10,4.00000000,13",
        "TOFFSET,273.",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(PatGeo, ConstraintsLoadCasesAndElementLoads) {
    const auto lines = geo_of([] {
        // Word 7 of this item counts the equations and word 21 the rigid links. Both kinds share
        // F_ICT: this equation is item 2 and the link item 1, and the link is written first.
        put_i(F_MAS, 4, 7, 1);
        db_create(F_ICT, 2);  // an equation of 12 terms
        put_i(F_ICT, 2, 2, 1);
        put_i(F_ICT, 2, 4, 12);
        // A term takes three words, node, direction and factor: term 1 sits in words 5 to 7 and
        // term 12 in words 38 to 40.
        for (int t = 1; t <= 12; ++t) {
            put_i(F_ICT, 2, 3 * t + 2, t);
            put_i(F_ICT, 2, 3 * t + 3, 1);
            put_r(F_ICT, 2, 3 * t + 4, 1.0f);
        }
        put_i(F_MAS, 4, 21, 1);
        db_create(F_ICT, 1);  // a rigid link
        put_i(F_ICT, 1, 21, 1);
        put_i(F_ICT, 1, 22, 3);
        put_i(F_ICT, 1, 24, 5);
        put_i(F_ICT, 1, 25, 6);
        // Word k of this item stands for load case k. Clearing word 1 and setting word 3 leaves
        // ACTSET,LC,3 as the only case written.
        put_i(F_MAS, 23, 1, 0);
        put_i(F_MAS, 23, 3, 1101);  // load case 3 only
        const std::int32_t B = pat_block_base(921, 3);
        db_create(F_LOD, 4);
        // The digits mark FX, FZ and, in the millions, the temperature. FZ has no value stored but
        // is still written, as 0, because its digit is set.
        put_i(F_LOD, 4, B + 2, 1000101);
        put_r(F_LOD, 4, B + 3, 5.0f);
        put_r(F_LOD, 4, B + 9, 20.0f);
        const std::int32_t P = pat_block_base(811, 3);
        db_create(F_PSR, 9);
        // Word P + 1 has one digit per face, and the value of face f is in word P + 1 + f. So 20
        // is code 2 on face 2, with its value in P + 3.
        put_i(F_PSR, 9, P + 1, 20);
        put_r(F_PSR, 9, P + 3, 3.5f);
        for (int e = 1; e <= 3; ++e) {  // convection on face 2 of elements 1-3
            db_create(F_EPR, e);
            put_r(F_EPR, e, 39, 25.0f);
            put_i(F_EPR, e, 71, 3);
        }
    });
    const std::vector<std::string> expected = {
        "TITLE," + std::string(79, ' '),
        "CPCNS,1,1,3,5,6",
        "C* Constraint equation with more than 10 terms  ",
        "CPEQN,1,1,3,1,UX,1.00000000,2,UX,1.00000000,3,UX,1.00000000",
        "CPEQN,1,4,3,4,UX,1.00000000,5,UX,1.00000000,6,UX,1.00000000",
        "CPEQN,1,7,3,7,UX,1.00000000,8,UX,1.00000000,9,UX,1.00000000",
        "CPEQN,1,10,2,10,UX,1.00000000,11,UX,1.00000000,",
        "ACTSET,LC,3",
        "ACTSET,CS,0",
        "FND,4,FX,5.00000000,4",
        "FND,4,FZ,0.00000000,4",
        "NTND,4,20.0000000,4",
        "PEL,9,3.50000000,2,9,,2",
        "ACTSET,TC,3",
        "ACTSET,TP,0",
        "CEL,1,25.0000000,0.00000000,2,3,,0",
        "TOFFSET,273.",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(PatGeo, RadiationAndHeatFluxLinesWithTheirCurves) {
    const auto lines = geo_of([] {
        db_create(F_EPR, 2);  // radiation on edge 1 (curve 6), heat flux on face 5 (TC curve 2)
        put_r(F_EPR, 2, 14, 0.6f);
        put_i(F_EPR, 2, 20, 6);
        put_r(F_EPR, 2, 26, 1.0f);
        put_i(F_EPR, 2, 32, 1);
        put_r(F_EPR, 2, 68, 4.0f);
        put_i(F_EPR, 2, 86, 2);
        put_i(F_EPR, 2, 63, 10000);
        // The gap at element 5 must end the run: two QEL lines, not one from 4 to 6 that would
        // load an element that does not exist.
        for (int e = 4; e <= 6; ++e) {  // heat generation on elements 4-6, element 5 absent
            if (e == 5) continue;
            db_create(F_EPR, e);
            put_r(F_EPR, e, 50, 3.0f);
        }
    });
    const std::vector<std::string> expected = {
        "TITLE," + std::string(79, ' '),
        "ACTSET,TP,6",
        "REL,2,0.600000024,1.00000000,0.00000000,1,2,,0",
        "ACTSET,TC,2",
        "ACTSET,TP,0",
        "HXEL,2,4.00000000,5,2",
        "ACTSET,TC,0",
        "QEL,4,3.00000000,4",
        "QEL,6,3.00000000,6",
        "TOFFSET,273.",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(PatGeo, BeamLoadLinesWithTheirElementSystems) {
    const auto lines = geo_of([] {
        put_i(F_MAS, 23, 1, 0);
        put_i(F_MAS, 23, 2, 1);
        db_create(F_BML, 3);
        const std::int32_t B = 32;  // load case 2
        // The units digit is the direction and the tens digit the system: 12 is FY under
        // ACTSET,ECS,0, and the plain 3 below is FZ under -1.
        put_i(F_BML, 3, B + 2, 12);  // FY in the element system
        put_r(F_BML, 3, B + 3, 1.0f);
        put_r(F_BML, 3, B + 4, 2.0f);
        put_i(F_BML, 3, B + 18, 3);  // FZ, global
        // The second load starts 16 words after the first. Its values 5, 6, 7, 8 are written as 6,
        // 5 and 8, 7, each pair in reverse order.
        for (int k = 0; k < 4; ++k) put_r(F_BML, 3, B + 19 + k, static_cast<float>(k + 5));
    });
    const std::vector<std::string> expected = {
        "TITLE," + std::string(79, ' '),
        "ACTSET,LC,2",
        "ACTSET,ECS,0",
        "PBEL,3,FY,2.00000000,1.00000000,3",
        "ACTSET,ECS,-1",
        "PBEL,3,FZ,6.00000000,5.00000000,3,,8.00000000,7.00000000",
        "TOFFSET,273.",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(PatGeo, SolutionControls) {
    struct Case {
        const char* name;
        std::function<void()> fill;
        std::vector<std::string> lines;  // after the title
    };
    const std::vector<Case> cases = {
        {"offset 273.15", [] { put_r(F_MAS, 5, 31, 273.15f); }, {}},
        {"times without restart",
         [] { put_r(F_MAS, 7, 30, 2.0f); },
         {"TIMES,0.00000000,0.00000000,1.00000000", "TOFFSET,273."}},
        {"restart and temperatures",
         [] {
             // Word 39 turns the restart on, and only then does the start time in word 30 reach
             // the TIMES line: 2.0 here, 0.0 in the case before.
             put_i(F_MAS, 7, 39, 1);
             put_r(F_MAS, 7, 30, 2.0f);
             put_r(F_MAS, 5, 11, 20.0f);
             put_r(F_MAS, 5, 71, 22.0f);
         },
         {"RESTART,1", "TIMES,2.00000000,0.00000000,1.00000000", "TUNIF,20.0000000", "TREF,22.0000000",
          "TOFFSET,273."}},
        {"print sets",
         [] {
             for (int w : {1, 100, 200, 300}) put_i(F_MAS, 8, w == 1 ? 1 : w / 100 + 1, w);
             // The number after the set name on a print line counts pairs: four nodes give 2.
             // Three elements make one pair, and the odd 9 is not written.
             put_i(F_MAS, 8, 41, 7);
             put_i(F_MAS, 8, 42, 8);
             put_i(F_MAS, 8, 43, 9);
         },
         {"TOFFSET,273.", "PRINT_NDSET,2,1,100,200,300,", "PRINT_ELSET,1,7,8,"}},
        {"long print set",
         [] {
             for (int w = 1; w <= 12; ++w) put_i(F_MAS, 8, w, w);
         },
         {"TOFFSET,273.", "PRINT_NDSET,5,1,2,3,4,5,6,7,8,9,10", "PRINT_NDSET,1,11,12,"}},
        {"load control and crack",
         [] {
             put_i(F_MAS, 7, 42, 3);
             put_i(F_MAS, 7, 43, 2);
             put_i(F_MAS, 7, 44, 4);
             put_r(F_MAS, 7, 45, 0.5f);
             put_r(F_MAS, 10, 9, 5.67e-8f);
             put_i(F_MAS, 17, 9, 2);
             put_i(F_MAS, 16, 62, 9);
             put_i(F_MAS, 17, 12, 1);
             put_i(F_MAS, 17, 32, 2);
             put_i(F_MAS, 17, 52, 3);
         },
         {"TOFFSET,273.", "ACTSET,TC,4", "NL_DSPCTR,3,UY,0.500000000", "SB_CONST,0.566999994E-07",
          "CRACK,9,1,2,3"}},
    };
    for (const Case& c : cases) {
        // Closing the database gives each case the default values again, so a word set by one case
        // cannot add lines to the next.
        modeldb::DB_CLOSE_ALL();
        auto lines = geo_of(c.fill);
        ASSERT_FALSE(lines.empty()) << c.name;
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST_F(PatGeo, InertiaLines) {
    const auto lines = geo_of([] {
        db_create(F_ILC, 1);
        put_i(F_ILC, 1, 3, 1);
        put_r(F_ILC, 1, 17, -9.81f);
        db_create(F_ILC, 2);
        // The tens digit asks for OMEGA, from word 18 on, and the sixth digit for CGLOC, whose
        // second value is word 31. The inertia lines come after TOFFSET.
        put_i(F_ILC, 2, 3, 100010);
        put_i(F_ILC, 2, 11, 5);  // TC curve of kind 2
        put_r(F_ILC, 2, 18, 1.0f);
        put_r(F_ILC, 2, 31, 2.0f);
    });
    const std::vector<std::string> expected = {
        "TITLE," + std::string(79, ' '),
        "TOFFSET,273.",
        "ACTSET,LC,1",
        "ACTSET,TC,0",
        "ACEL,0.00000000,0.00000000,-9.81000042",
        "ACTSET,LC,2",
        "ACTSET,TC,5",
        "OMEGA,1.00000000,0.00000000,0.00000000",
        "CGLOC,0.00000000,2.00000000,0.00000000",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
} // namespace pattest
