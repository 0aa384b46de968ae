// Models the exporter has not seen: several element kinds in several groups
// with restraints and forces, from a make-model description, and damaged
// model files. A damaged model ends the export with a message and an
// incomplete output; whatever happens, the model database is left byte for
// byte as it was.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "tests/translators/exodus/exodus_fixture.h"
#include "tools/modelwriter/model_text.h"
#include "translators/exodus/exodus_main.h"
#include "translators/exodus/exodus_services.h"

namespace exotest {
namespace {

namespace fs = std::filesystem;

// Solids, shells, a triangle, a beam and a tetrahedron in five groups.
const char* const kMixed = R"(
control end_time 1.0
group 1 45
group 2 44
group 3 4
group 4 43
group 5 72
material 1 ex=200000.0 nuxy=0.3
brick 1 1  1 1 0  0.0 0.0 0.0  2.0 1.0 1.0  2 1 1
node 100 0 0 2
node 101 1 0 2
node 102 1 1 2
node 103 0 1 2
node 104 3 0 0
element 10 2 1 1 100 101 102 103
element 11 4 1 1 100 101 102
element 12 3 1 2 3 104
element 13 5 1 0 1 2 4 100
real 1 2 0.1
restrain-plane x 0.0 111
restraint 104 111111
force 3 3 -10.0
)";

using Bytes = std::map<std::string, std::string>;

Bytes model_files(const fs::path& dir) {
    Bytes files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("bracket.", 0) != 0 || name == "bracket.TXT") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        files[name] = ss.str();
    }
    return files;
}

void patch_header_word(const fs::path& path, std::int32_t word, std::int32_t value) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4 * word);
    f.write(reinterpret_cast<const char*>(&value), 4);
}

// Overwrites word `word` (from 1, word 1 the item number) of data record
// `record` of a store file written by the model writer.
void patch_record_word(const fs::path& path, std::int32_t record, std::int32_t word, std::int32_t value) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::int32_t h[3] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    const std::int64_t R = h[0], C = h[1], W = h[2];
    const std::int64_t L = (8 * W + R - 1) / R, X = (4 * C + R - 1) / R;
    f.seekp((L + X + record) * R + 4 * (word - 1));
    f.write(reinterpret_cast<const char*>(&value), 4);
}

class ExoDamagedModel : public ExoTest {
protected:
    // Writes the model, damages it, exports it and checks that no model file
    // changed; returns the text at the output path.
    std::string export_model(const std::function<void(const std::string&)>& damage) {
        std::istringstream in(kMixed);
        modelwriter::parse_model_text(in, "bracket").db.write(dir() / "bracket");
        if (damage) damage(problem());
        const Bytes before = model_files(dir());
        modeldb::set_report_hook([this](const std::string& text, bool) { boxes.push_back(text); });
        try {
            exodus::EXO_MAIN();
            ADD_FAILURE() << "EXO_MAIN returned";
        } catch (const common::RunStop& stop) {
            // A damaged store file ends the run from inside the store; the
            // shell then marks the output incomplete.
            if (stop.reason() != exodus::kTranslatorExitReason) incomplete = true;
        }
        modeldb::DB_CLOSE_ALL();
        EXPECT_EQ(model_files(dir()), before) << "a model file changed";
        std::ifstream out(problem() + ".TXT", std::ios::binary);
        std::stringstream ss;
        ss << out.rdbuf();
        return ss.str();
    }
};

TEST_F(ExoDamagedModel, AMixedModelIsExportedWithoutTouchingTheDatabase) {
    const ParsedText p = parse_text(export_model(nullptr));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_FALSE(incomplete);
    EXPECT_EQ(p.nodes, 17);
    EXPECT_EQ(p.elements, 6);
    ASSERT_EQ(p.block_list.size(), 5u);
    // Blocks by group; the beam writes its two end nodes.
    const std::vector<std::int32_t> per_element = {8, 4, 2, 3, 4};
    for (std::size_t b = 0; b < p.block_list.size(); ++b) EXPECT_EQ(p.block_list[b].npe, per_element[b]) << b;
}

TEST_F(ExoDamagedModel, DamagedFilesEndTheExportWithAMessage) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
        const char* message;  // a part of the first message
    };
    const std::vector<Case> cases = {
        {"node file cut short",
         [](const std::string& p) { fs::resize_file(p + ".NOD", 3000); }, "bracket.NOD\": the file holds 3000 bytes"},
        {"empty element file", [](const std::string& p) { fs::resize_file(p + ".ELE", 0); }, "too few for a header"},
        {"node highest item beyond the capacity",
         [](const std::string& p) { patch_header_word(p + ".NOD", 8, 1000000000); },
         "header word 8 (highest item) is 1000000000"},
        {"element naming a missing node",
         [](const std::string& p) { patch_record_word(p + ".ELE", 1, 6, 99999); }, "Undefined element node label."},
        {"master file cut short", [](const std::string& p) { fs::resize_file(p + ".MAS", 300); },
         "too few for the index"},
        // A record holding another item number than the index gives it.
        {"element record holding item number 0",
         [](const std::string& p) { patch_record_word(p + ".ELE", 1, 1, 0); },
         "bracket.ELE\": item 1: the index gives it data record 1, whose word 0 holds item number 0"},
        {"node record holding the next node's number",
         [](const std::string& p) { patch_record_word(p + ".NOD", 2, 1, 3); },
         "bracket.NOD\": item 2: the index gives it data record 2, whose word 0 holds item number 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        incomplete = false;
        exodus::exo_reset_run();
        modeldb::reset_store();
        modeldb::select_flavour(modeldb::Flavour::translator);
        for (const auto& entry : fs::directory_iterator(dir())) fs::remove(entry.path());
        const std::string text = export_model(c.damage);
        ASSERT_FALSE(boxes.empty());
        EXPECT_NE(boxes.front().find(c.message), std::string::npos) << boxes.front();
        EXPECT_TRUE(incomplete);
    }
}

}  // namespace
}  // namespace exotest
