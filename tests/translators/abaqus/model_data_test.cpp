// Model data of the deck: heading, nodes, elements, sections and the
// independent check of nodes and connectivity by a small deck reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/run_program.h"
#include "tests/translators/abaqus/deck_support.h"

namespace abaqustest {
namespace {

std::string dump(const DeckRun& d) { return "deck:\n" + d.text; }

// A block of 2 x 1 x 1 eight-node solids: nodes 1-12, elements 1-2.
const char* const kBrick = R"(
mas 1 1 84 101 83 84 124
mas 5 7 0
group 1 45
brick 1 1 1 1 0  0 0 0  2 1 1  2 1 1
material 1 ex=2.0e5 nuxy=0.3
)";

class ModelData : public DeckTest {};

TEST_F(ModelData, BrickModelReadsBackAsWritten) {
    const DeckRun d = run(kBrick);
    ASSERT_GE(d.lines.size(), 5u) << d.message << dump(d);
    EXPECT_EQ(d.lines[0], "** Output from VLM2ABQ translator version 2011  ");
    EXPECT_EQ(d.lines[1], "*HEADING");
    EXPECT_EQ(d.lines[2], "TeST");
    // The independent reader: nodes and connectivity from the deck text.
    const std::string script = std::string(TARNVALE_SOURCE_DIR) + "/tests/translators/abaqus/read_deck.py";
    const auto r = testsupport::run_program(PYTHON3_EXECUTABLE, {script, (dir() / "out.INP").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::map<int, std::array<double, 3>> nodes;
    std::map<int, std::vector<int>> elements;
    std::istringstream in(r.out);
    for (std::string kind; in >> kind;) {
        int label;
        in >> label;
        if (kind == "N") {
            auto& x = nodes[label];
            in >> x[0] >> x[1] >> x[2];
        } else {
            std::string rest;
            std::getline(in, rest);
            std::istringstream ns(rest);
            for (int n; ns >> n;) elements[label].push_back(n);
        }
    }
    // The brick lays nodes x fastest, then y, then z: node = 1 + i + 3 j + 6 k.
    ASSERT_EQ(nodes.size(), 12u) << dump(d);
    for (int k = 0; k <= 1; ++k)
        for (int j = 0; j <= 1; ++j)
            for (int i = 0; i <= 2; ++i) {
                const auto& x = nodes.at(1 + i + 3 * j + 6 * k);
                EXPECT_DOUBLE_EQ(x[0], i);
                EXPECT_DOUBLE_EQ(x[1], j * 0.5 * 2);
                EXPECT_DOUBLE_EQ(x[2], k);
            }
    ASSERT_EQ(elements.size(), 2u) << dump(d);
    for (const auto& [label, conn] : elements) {
        ASSERT_EQ(conn.size(), 8u);
        // Nodes 1-4 on the upper face, 5-8 below, each at the corners of one cell.
        double volume_check = 0;
        for (int n : conn) volume_check += nodes.at(n)[2];
        EXPECT_DOUBLE_EQ(volume_check, 4.0) << "four upper and four lower nodes";
        for (int q = 0; q < 4; ++q) EXPECT_EQ(conn[static_cast<std::size_t>(q + 4)], conn[static_cast<std::size_t>(q)] - 6);
    }
    EXPECT_EQ(count(d, "*ELEMENT,TYPE=C3D8R,ELSET=PART1_EG1"), 1) << dump(d);
    EXPECT_NE(index_of(d, "*SOLID SECTION,ELSET=PART1_EG1,MATERIAL=MAT1, ORIENTATION=RECT1"), -1) << dump(d);
    EXPECT_NE(index_of(d, "*MATERIAL,NAME=MAT1"), -1);
}

}  // namespace
}  // namespace abaqustest
