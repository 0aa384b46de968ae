// Models the exporter has not seen: several element kinds, groups,
// restraints and loads from make-model descriptions, and damaged model
// files. A damaged model ends the translation with a message naming what is
// wrong; whatever happens, the model database is left byte for byte as it
// was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "tests/translators/abaqus/deck_support.h"
#include "tools/modelwriter/model_text.h"

namespace abaqustest {
namespace {

namespace fs = std::filesystem;

// Solids, shells, a triangle, a beam and a tetrahedron in five groups, two
// materials, real constants, restraints in two forms and two forces (which
// reach the solver's load files, not the deck).
const char* const kMixed = R"(
control end_time 1.0
group 1 45
group 2 44
group 3 4
group 4 43
group 5 72
material 1 ex=200000.0 nuxy=0.3
material 2 ex=70000.0 nuxy=0.33
brick 1 1  1 1 0  0.0 0.0 0.0  2.0 1.0 1.0  2 1 1
node 100 0 0 2
node 101 1 0 2
node 102 1 1 2
node 103 0 1 2
node 104 3 0 0
element 10 2 2 1 100 101 102 103
element 11 4 2 1 100 101 102
element 12 3 1 2 3 104
element 13 5 1 0 1 2 4 100
real 1 2 0.1
real 2 3 1.0 0.0833333 0.0833333 1.0 1.0 0.0 0.0 0.140577
restrain-plane x 0.0 111
restraint 104 111111
force 3 3 -10.0
force 102 1 5.0
)";

using Bytes = std::map<std::string, std::string>;

Bytes model_files(const fs::path& dir) {
    Bytes files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("model.", 0) != 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        files[name] = ss.str();
    }
    return files;
}

// Overwrites the 4-byte word `word` (from 1) of the data record that holds
// item `item` of a store file written by the model writer (items in
// ascending order in data records 1, 2, ...).
void patch_item_word(const fs::path& path, std::int32_t record, std::int32_t word, std::int32_t value) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::int32_t h[3] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    const std::int64_t R = h[0], C = h[1], W = h[2];
    const std::int64_t L = (8 * W + R - 1) / R, X = (4 * C + R - 1) / R;
    f.seekp((L + X + record) * R + 4 * (word - 1));
    f.write(reinterpret_cast<const char*>(&value), 4);
}

class DamagedModel : public DeckTest {
protected:
    // Writes the model, damages it, translates it and checks that no model
    // file changed; returns the run.
    DeckRun translate(const std::string& description, const std::function<void(const fs::path&)>& damage) {
        std::istringstream in(description);
        modelwriter::parse_model_text(in, "model").db.write(dir() / "model");
        if (damage) damage(dir() / "model");
        const Bytes before = model_files(dir());
        DeckRun out;
        abaqusexport::ShellServices services;
        services.message_box = [&out](const std::string& text, int) {
            out.boxes.push_back(text);
            return 5;
        };
        services.mark_incomplete = [&out] { out.message = "incomplete"; };
        // A damaged store file ends the run from inside the record store; the
        // shell then marks the output incomplete.
        refusals.clear();
        modeldb::set_report_hook([this, &out](const std::string& text, bool ends_run) {
            (ends_run ? out.boxes : refusals).push_back(text);
        });
        try {
            abaqusexport::translate_problem((dir() / "model").string(), (dir() / "out").string(), services);
        } catch (const common::RunStop&) {
            out.message = "incomplete";
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the translation threw: " << e.what();
        }
        modeldb::DB_CLOSE_ALL();
        EXPECT_EQ(model_files(dir()), before) << "a model file changed";
        std::ifstream deck(dir() / "out.INP", std::ios::binary);
        std::stringstream ss;
        ss << deck.rdbuf();
        out.text = ss.str();
        return out;
    }
    std::vector<std::string> refusals;  // accesses the record store refused
};

TEST_F(DamagedModel, AMixedModelIsWrittenWithoutTouchingTheDatabase) {
    const DeckRun d = translate(kMixed, nullptr);
    EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
    EXPECT_TRUE(refusals.empty()) << refusals.front();
    EXPECT_EQ(d.message, "");
    for (const char* line : {"*ELEMENT,TYPE=C3D8I,ELSET=PART1_EG1\n", "*ELEMENT,TYPE=S4,ELSET=PART1_EG2\n",
                             "*ELEMENT,TYPE=S3,ELSET=PART1_EG3\n", "*ELEMENT,TYPE=B31,ELSET=PART1_EG4\n",
                             "*ELEMENT,TYPE=C3D4,ELSET=PART1_EG5\n", "*NSET,NSET=BC_NSET1,INSTANCE=PART1-1\n1,4,7,10,100,103,\n",
                             "*MATERIAL,NAME=MAT2\n"})
        EXPECT_NE(d.text.find(line), std::string::npos) << line << d.text;
}

TEST_F(DamagedModel, ACurveNumberBeyondEveryFieldMeansNoCurve) {
    // The curve word of material 1's modulus names curve 2139095140, whose
    // words no curve file can hold: the modulus is written without a curve.
    const DeckRun d =
        translate(std::string(kMixed) + "item .ITC 1\nitem .ITC 2\nword .MAT 1 2 2139095140\n", nullptr);
    EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
    EXPECT_TRUE(refusals.empty()) << refusals.front();
    EXPECT_NE(d.text.find("*MATERIAL,NAME=MAT1\n*ELASTIC\n0.200000E+06,0.300000E+00,\n"), std::string::npos)
        << d.text;
}

TEST_F(DamagedModel, ACoordinateSystemTypeOfTheLowestIntegerIsNoType) {
    // A negative type marks a system with unit axes; the lowest integer has
    // no positive counterpart.
    const DeckRun d = translate(std::string(kMixed) + "csys 1 -2147483648 1 0 0 0 1 0 0 0 1 0 0 0\n", nullptr);
    EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
    EXPECT_EQ(d.message, "");
    EXPECT_NE(d.text.find("*END ASSEMBLY\n"), std::string::npos) << d.text;
}

TEST_F(DamagedModel, DamagedFilesEndTheTranslationWithAMessage) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* message;  // a part of the first message
    };
    const auto ele = [](std::int32_t word, std::int32_t value) {
        return [=](const fs::path& p) { patch_item_word(p.string() + ".ELE", 1, word, value); };
    };
    const std::vector<Case> cases = {
        {"node file cut short", [](const fs::path& p) { fs::resize_file(p.string() + ".NOD", 3000); },
         "too few for the index"},
        {"empty element file", [](const fs::path& p) { fs::resize_file(p.string() + ".ELE", 0); },
         "too few for a header"},
        {"element with 1000 nodes", ele(5, 1000), "Element 1 of .ELE has 1000 nodes"},
        {"negative group", ele(2, -1), "Element 1 of .ELE names group -1"},
        // Values beyond the digits of the element-set key.
        {"group 10000", ele(2, 10000), "Element 1 of .ELE names group 10000; the exporter takes 0 to 9999."},
        {"huge material set", ele(3, 2000000000),
         "Element 1 of .ELE names material set 2000000000; the exporter takes 0 to 9999."},
        {"negative real-constant set", ele(4, -3),
         "Element 1 of .ELE names real-constant set -3; the exporter takes 0 to 9999."},
        {"huge coordinate system", ele(41, 2000000000),
         "Element 1 of .ELE names coordinate system 2000000000; the exporter takes -99999 to 10000."},
        // A record holding another item number than the index gives it.
        {"element record holding item number 0", ele(1, 0),
         "model.ELE\": item 1: the index gives it data record 1, whose word 0 holds item number 0"},
        {"node record holding the next node's number",
         [](const fs::path& p) { patch_item_word(p.string() + ".NOD", 2, 1, 3); },
         "model.NOD\": item 2: the index gives it data record 2, whose word 0 holds item number 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modeldb::reset_store();
        for (const auto& entry : fs::directory_iterator(dir())) fs::remove(entry.path());
        const DeckRun d = translate(kMixed, c.damage);
        ASSERT_FALSE(d.boxes.empty());
        EXPECT_NE(d.boxes.front().find(c.message), std::string::npos) << d.boxes.front();
        EXPECT_EQ(d.message, "incomplete");
        EXPECT_TRUE(refusals.empty()) << refusals.front();
    }
}

}  // namespace
}  // namespace abaqustest
