#pragma once
// Models for the EXODUS exporter's tests, the exporter run in a fresh
// folder, and an independent reader of the text it writes.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeldb/record_store.h"
#include "tests/support/temp_dir_test.h"
#include "tools/modelwriter/model_database.h"

namespace exotest {

// A model database described by the words the exporter reads (words of a
// record numbered from 0).
struct ModelBuilder {
    modelwriter::ModelDatabase db;
    ModelBuilder();
    void node(std::int32_t n, float x, float y, float z);
    void group(std::int32_t g, std::int32_t type);
    // Element e of group g with its nodes, block key and face tags of faces 1-6.
    void element(std::int32_t e, std::int32_t g, const std::vector<std::int32_t>& nodes, std::int32_t block,
                 std::array<std::int32_t, 6> face_tags = {});
    void face_flags(std::int32_t e, std::int32_t flags);     // .EPR word 62
    void load(std::int32_t n, std::int32_t load_case, float value, std::int32_t flags = 1000000);
    void load_case(std::int32_t c);                           // .MAS item 3 word 31
};

class ExoTest : public testsupport::InTempDir {
public:
    void SetUp() override;
    void TearDown() override;

    std::string problem() const { return (dir() / "bracket").string(); }
    void write(const ModelBuilder& m) const { m.db.write(dir() / "bracket"); }

    // Runs the exporter's main hook to its end; returns the text at the
    // output path ("" when there is none).
    std::string run_exporter();
    bool output_exists() const;

    std::vector<std::string> boxes;      // texts of the boxes shown
    std::vector<std::int32_t> answers;   // answers the boxes give, in order (then 5)
    std::vector<std::int32_t> asked;     // file dialogs asked, by kind
    std::int32_t arg_count = 2;
    bool incomplete = false;
    int exits = 0;
};

// What a reader that follows the declared counts finds in the text.
struct ParsedText {
    std::int32_t nodes = 0, elements = 0, blocks = 0, node_sets = 0, side_sets = 0;
    std::int32_t node_set_len = 0, side_len = 0, side_node_len = 0;
    std::vector<std::array<double, 3>> coords;
    struct Block {
        std::int32_t id = 0, count = 0, npe = 0;
        std::string name;
        std::vector<std::vector<std::int32_t>> conn;  // per element
    };
    std::vector<Block> block_list;
    std::vector<std::int32_t> set_nodes;
    std::vector<double> set_values;
    struct SideSet {
        std::int32_t id = 0;
        std::vector<std::pair<std::int32_t, std::int32_t>> sides;  // element, side
        std::vector<std::int32_t> nodes;
    };
    std::vector<SideSet> side_list;
};
// Reads the text the way its counts declare it; every misalignment (a
// section that ends early or late, a count that does not match the list)
// is a test failure naming the line.
ParsedText parse_text(const std::string& text);

std::vector<std::string> lines_of(const std::string& text);

} // namespace exotest
