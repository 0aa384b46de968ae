// The model writer: its file layout (checked by the independent decoder of
// store files), the description statements, make-model, and the bundled
// example read back through the model readers.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <sstream>

#include "common/le_bytes.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/restraints.h"
#include "tests/modeldb/reader_fixture.h"
#include "tests/support/run_program.h"
#include "tools/modelwriter/model_builders.h"
#include "tools/modelwriter/model_text.h"

namespace readertest {
namespace {

using modelwriter::ModelDatabase;
using modelwriter::ModelError;
using modelwriter::ModelText;
using modelwriter::parse_model_text;
using modelwriter::parse_word;

// The decoder's lines for a file: "geometry R C W L X", "header ...", "item B record R words ...".
std::vector<std::string> decode(const std::filesystem::path& path) {
    const auto result = testsupport::run_program(
        PYTHON3_EXECUTABLE, {std::string(TARNVALE_SOURCE_DIR) + "/tests/modeldb/decode_store.py", "decode", path.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string item_line(std::int32_t item, std::int32_t record, std::vector<std::int64_t> words, std::size_t fields) {
    std::string s = "item " + std::to_string(item) + " record " + std::to_string(record) + " words";
    words.insert(words.begin(), item);
    words.resize(fields, 0);
    for (auto w : words) s += " " + std::to_string(w);
    return s;
}

ModelText parse(const std::string& text) {
    std::istringstream in(text);
    return parse_model_text(in, "test.model");
}

class WriterTest : public ReaderTest {};

TEST_F(WriterTest, FilesFollowTheStoreLayout) {
    ModelDatabase db;
    modelwriter::add_node(db, 3, 1.0f, 2.0f, 3.0f);
    modelwriter::add_node(db, 1, -1.0f, 0.0f, 0.5f);
    db.set_int(".MAS", 19, 13, 1);
    db.set_capacity(".NOD", 40);
    write(db);

    const auto mas = decode(file(".MAS"));
    ASSERT_GE(mas.size(), 72u);
    EXPECT_EQ(mas[0], "geometry 384 70 96 2 1");
    EXPECT_EQ(mas[1], "header 384 70 96 0 70 0 0 0 70");
    EXPECT_EQ(mas[2 + 18], item_line(19, 19, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 96));
    EXPECT_EQ(mas[2 + 69], item_line(70, 70, {}, 96));

    const auto nod = decode(file(".NOD"));
    ASSERT_EQ(nod.size(), 4u);
    EXPECT_EQ(nod[0], "geometry 128 40 32 2 2");
    EXPECT_EQ(nod[1], "header 128 40 32 0 2 0 0 0 3");
    auto f = [](float v) { return static_cast<std::int64_t>(std::bit_cast<std::int32_t>(v)); };
    EXPECT_EQ(nod[2], item_line(1, 1, {0, 0, 0, 0, f(-1.0f), f(0.0f), f(0.5f)}, 32));
    EXPECT_EQ(nod[3], item_line(3, 2, {0, 0, 0, 0, f(1.0f), f(2.0f), f(3.0f)}, 32));
    EXPECT_FALSE(std::filesystem::exists(file(".ELE")));  // only files with items
}

TEST_F(WriterTest, ValueTokensKeepTheirKind) {
    struct Case {
        const char* token;
        std::uint32_t bits;
    } cases[] = {
        {"12", 12u},
        {"-3", static_cast<std::uint32_t>(-3)},
        {"0x1F", 31u},
        {"1.5", std::bit_cast<std::uint32_t>(1.5f)},
        {"2e-3", std::bit_cast<std::uint32_t>(2e-3f)},
        {"7.", std::bit_cast<std::uint32_t>(7.0f)},
        {"f:2", std::bit_cast<std::uint32_t>(2.0f)},
        {"i:-1", 0xFFFFFFFFu},
        {"4294967295", 0xFFFFFFFFu},
        {"011", 11u},       // a leading zero is no octal prefix (restraint codes)
        {"001110", 1110u},
        {"09", 9u},
        {"-0x10", static_cast<std::uint32_t>(-16)},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_word(c.token), c.bits) << c.token;
    for (const char* bad : {"abc", "1.5.2", "nan", "1e99", "i:1.5", "99999999999", ""})
        EXPECT_THROW(parse_word(bad), ModelError) << bad;
}

TEST_F(WriterTest, ControlFieldsTakeTheirKindAndPlace) {
    const auto m = parse("control end_time 2\ncontrol output_nodes 2 5 9\ncontrol penalty_factor 1e10\n"
                         "control SOLVER_OPTION 2\n");
    EXPECT_EQ(m.db.word(".MAS", 5, 12), std::bit_cast<std::uint32_t>(2.0f));  // a float field
    EXPECT_EQ(m.db.word(".MAS", 9, 1), 2u);
    EXPECT_EQ(m.db.word(".MAS", 9, 3), 9u);
    EXPECT_EQ(m.db.word(".MAS", 7, 66), std::bit_cast<std::uint32_t>(1e10f));
    EXPECT_EQ(m.db.word(".MAS", 30, 40), 2u);
    EXPECT_THROW(parse("control no_such_field 1\n"), ModelError);
    EXPECT_THROW(parse("control strain_output 1 2 3 4 5 6 7\n"), ModelError);
}

// Each statement name belongs to one table: a second statement of a name
// in another table would never be reached.
TEST_F(WriterTest, EveryStatementNameIsTakenOnce) {
    EXPECT_EQ(modelwriter::statements_named_twice(), std::vector<std::string>{});
}

TEST_F(WriterTest, StatementErrorsNameTheLine) {
    struct Case {
        const char* text;
        std::vector<std::string> fragments;
    } cases[] = {
        {"node 1 0 0 0\nbogus 1\n", {"test.model:2:", "bogus"}},
        {"\n\nnode 1 0 0\n", {"test.model:3:", "node N X Y Z"}},
        {"node 1 0 zero 0\n", {":1:", "zero"}},
        {"word .ELE 1 0 5\n", {":1:", "word 0"}},
        {"word .NOD 1 31 1 2\n", {":1:", "31..32", "1..31"}},
        {"element 1 1 1 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25\n", {"at most 24"}},
        {"ict 1 1 1 2 3 4 5 6 7 8 9 10\n", {"at most 9"}},
        {"ict 2 1 1 2 3 4 5 6 7 8 9 10 11\n", {"at most 10"}},
        {"restraint 1 1\nrestraint 1 1\nrestraint 1 1\nrestraint 1 1\nrestraint 1 1\nrestraint 1 1\n", {":6:", "five"}},
        {"node 1 0 0 0\nrestrain-plane x 5 1\n", {":2:", "no node"}},
        {"force 1 7 1.0\n", {"DOF 7"}},
        {"node 0 0 0 0\n", {"numbered from 1"}},
        {"fields .XYZ 2000\n", {"1..1650"}},
        {"element 1 1 1 0 1 2 set=1 colour=2\n", {"colour"}},
        {"material 1 density=7.8\n", {"density"}},
        // Real-constant sets are numbered across the groups: set 1 of group
        // 2 would replace group 1's values.
        {"real 1 1 10.0\nreal 2 3 0.5\nreal 1 2 0.1\n", {":3:", "set 1 is already given for group 1"}},
    };
    for (const auto& c : cases) {
        try {
            parse(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ModelError& e) {
            EXPECT_TRUE(has_all(e.what(), c.fragments)) << e.what();
        }
    }
    // A capacity below the highest item is found when the file is laid out.
    auto m = parse("node 5 0 0 0\ncapacity .NOD 3\n");
    EXPECT_THROW(m.db.file_bytes(".NOD"), ModelError);
}

TEST_F(WriterTest, MakeModelWritesTheDatabaseOrSaysWhyNot) {
    const std::string make_model = testsupport::bin_path("make-model");
    // A truss (library 8: three DOFs per node) fixed at node 1, loaded at node 2.
    write_file("ok.model", std::string("group 1 8\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 5 5 5\n"
                                       "element 1 1 1 0 1 2\nrestraint 1 101 0 0 0.5\nforce 2 3 -5.0\n"));
    auto r = testsupport::run_program(make_model, {"ok.model", (dir() / "out").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::exists(dir() / "out.MAS"));
    EXPECT_TRUE(std::filesystem::exists(dir() / "out.NOD"));
    EXPECT_TRUE(std::filesystem::exists(dir() / "out.ITC"));
    // Equation numbers: free DOFs first (node 1 DOF 2, node 2 DOFs 1-3), then
    // the restrained ones (node 1 DOFs 1 and 3); node 3 has no element.
    const auto word = [](const std::vector<std::uint8_t>& b, std::size_t w) {
        return static_cast<std::int32_t>(b[4 * w] | (b[4 * w + 1] << 8) | (b[4 * w + 2] << 16) |
                                         (static_cast<std::uint32_t>(b[4 * w + 3]) << 24));
    };
    const auto ida = read_bytes("out.IDA");
    ASSERT_EQ(ida.size(), 3u * 24);
    const std::int32_t expected_ida[18] = {5, 1, 6, 0, 0, 0, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t w = 0; w < 18; ++w) EXPECT_EQ(word(ida, w), expected_ida[w]) << w;
    // Three framed records of 7, 5 and 108 words: NEQ 4, VEC_LEN 6, one load
    // pattern; one curve, one non-zero prescribed value, two reactions; then
    // the prescribed values of equations 5 and 6 (curve 1 flagged for them).
    const auto ldt = read_bytes("out.LDT");
    ASSERT_EQ(ldt.size(), 4u * (7 + 5 + 108 + 6) + 4u * (2 + 2));
    EXPECT_EQ(word(ldt, 17 + 6), 1);
    EXPECT_EQ(word(ldt, 126), 8);
    EXPECT_EQ(std::bit_cast<float>(word(ldt, 127)), 0.0f);
    EXPECT_EQ(std::bit_cast<float>(word(ldt, 128)), 0.5f);
    EXPECT_EQ(word(ldt, 129), 8);
    EXPECT_EQ(word(ldt, 0), 28);
    EXPECT_EQ(word(ldt, 1), 4);
    EXPECT_EQ(word(ldt, 2), 6);
    EXPECT_EQ(word(ldt, 3), 1);
    EXPECT_EQ(word(ldt, 8), 28);
    EXPECT_EQ(word(ldt, 16), 432);
    EXPECT_EQ(word(ldt, 17), 1);
    EXPECT_EQ(word(ldt, 20), 1);
    EXPECT_EQ(word(ldt, 17 + 106), 2);
    // The load pattern: -5 at equation 4 (node 2, DOF 3).
    const auto lds = read_bytes("out.LDS");
    ASSERT_EQ(lds.size(), 6u * 4);
    EXPECT_EQ(std::bit_cast<float>(word(lds, 3)), -5.0f);
    EXPECT_EQ(std::bit_cast<float>(word(lds, 0)), 0.0f);

    // A force on a DOF that no element gives is refused, and nothing is written.
    write_file("free.model", std::string("node 1 0 0 0\nforce 1 3 -5.0\n"));
    r = testsupport::run_program(make_model, {"free.model", (dir() / "free").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("force on node 1 DOF 3"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir() / "free.MAS"));

    write_file("bad.model", std::string("node 1 0 0 0\nnode 2 x 0 0\n"));
    r = testsupport::run_program(make_model, {"bad.model", (dir() / "bad").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has_all(r.err, {"bad.model:2:", "\"x\""})) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir() / "bad.MAS"));

    r = testsupport::run_program(make_model, {"missing.model", (dir() / "m").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("missing.model"), std::string::npos);
    r = testsupport::run_program(make_model, {"ok.model"});
    EXPECT_EQ(r.exit_code, 2);
}

// make-model writes each file anew and never through a link: a symbolic
// link or a hard link planted in the place of any file it writes leaves the
// file at its other end as it was, and the file written is one of its own
// with the bytes it would have had. A database it writes says it was never
// run (run status -1).
TEST_F(WriterTest, MakeModelNeverWritesThroughALink) {
    const std::string make_model = testsupport::bin_path("make-model");
    write_file("ok.model", std::string("group 1 8\nnode 1 0 0 0\nnode 2 1 0 0\nelement 1 1 1 0 1 2\n"
                                       "restraint 1 111\nforce 2 1 5.0\ntemperature 2 20.0\n"));
    const std::filesystem::path reference = dir() / "reference";
    std::filesystem::create_directories(reference);
    ASSERT_EQ(testsupport::run_program(make_model, {"ok.model", (reference / "out").string()}).exit_code, 0);
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(reference)) written.push_back(e.path().filename());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"out.DSP", "out.EGR", "out.ELE", "out.IDA", "out.ITC", "out.LDS",
                                                 "out.LDT", "out.LOD", "out.MAS", "out.NOD", "out.NTP"}));
    const auto mas = read_bytes("reference/out.MAS");
    EXPECT_EQ(common::get_i32(mas.data() + (19 + 3) * 384 + 4 * 13), modelwriter::kStatusNotRun);

    const std::vector<std::uint8_t> outside_bytes{'k', 'e', 'e', 'p', '\n'};
    for (const bool hard : {false, true}) {
        for (const auto& name : written) {
            SCOPED_TRACE(name + (hard ? ", hard link" : ", symbolic link"));
            const std::filesystem::path d = dir() / "linked", outside = dir() / "outside";
            std::filesystem::remove_all(d);
            std::filesystem::create_directories(d);
            std::filesystem::remove(outside);
            write_file("outside", outside_bytes);
            if (hard)
                std::filesystem::create_hard_link(outside, d / name);
            else
                std::filesystem::create_symlink(outside, d / name);
            const auto r = testsupport::run_program(make_model, {"ok.model", (d / "out").string()});
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(read_bytes("outside"), outside_bytes) << "the file at the link's other end was written";
            EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(d / name)));
            EXPECT_EQ(std::filesystem::hard_link_count(d / name), 1u);
            EXPECT_EQ(read_bytes("linked/" + name), read_bytes("reference/" + name));
        }
    }
}

// Volume of a hexahedron's mapping at its centre, from its corner order
// (+,+,+), (-,+,+), (-,-,+), (+,-,+), then the same at t = -1.
double centre_jacobian(const std::array<std::array<double, 3>, 8>& p) {
    const std::array<std::array<int, 3>, 8> sign{{{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1},
                                                  {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}}};
    std::array<std::array<double, 3>, 3> J{};
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c) J[i][c] += 0.125 * sign[k][i] * p[k][c];
    return J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) - J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
           J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
}

TEST_F(WriterTest, TheCantileverExampleReadsBackAsACantilever) {
    const auto model = modelwriter::parse_model_file(std::string(TARNVALE_SOURCE_DIR) + "/examples/cantilever.model");
    write(model.db);
    using namespace modeldb;
    AnalysisControl control;
    ASSERT_EQ(READ_MAS(control), 1);
    EXPECT_EQ(control.end_time, 1.0f);
    EXPECT_EQ(control.input_increment, 1.0f);
    EXPECT_EQ(control.iteration_limit, 20);
    EXPECT_EQ(control.SOLUTION_CONTROL_MODE, 0);
    ASSERT_EQ(READ_EGR(), 1);
    EXPECT_EQ(GROUP_COUNTS.max_dofs, 3);
    ASSERT_EQ(READ_ELE(), 1);
    EXPECT_EQ(MODEL_TABLES.ELEM_TOTAL, 40);
    NodeArrays nodes;
    std::int32_t dofs = GROUP_COUNTS.max_dofs;
    ASSERT_EQ(READ_NOD(nodes, dofs), 1);
    EXPECT_EQ(nodes.count, 99);
    double volume = 0;
    for (std::int32_t e = 1; e <= MODEL_TABLES.ELEM_MAX; ++e) {
        EXPECT_EQ(MODEL_TABLES.type_code[static_cast<std::size_t>(e) - 1], 6);
        const auto n = MODEL_TABLES.nodes_of(e);
        ASSERT_EQ(n.size(), 8u);
        std::array<std::array<double, 3>, 8> p{};
        for (std::size_t k = 0; k < 8; ++k) {
            const auto j = static_cast<std::size_t>(n[k]) - 1;
            p[k] = {nodes.NODE_X[j], nodes.NODE_Y[j], nodes.NODE_Z[j]};
        }
        const double jac = centre_jacobian(p);
        EXPECT_GT(jac, 0) << "element " << e << " is turned inside out";
        volume += 8 * jac;
    }
    EXPECT_NEAR(volume, 10.0, 1e-4);
    RestraintTable table;
    ASSERT_EQ(READ_DSP(table, dofs, nodes), 1);
    EXPECT_EQ(table.count, 9);
    for (const auto& entry : table.entries) {
        EXPECT_EQ(entry.code, 111);
        EXPECT_EQ(nodes.NODE_X[static_cast<std::size_t>(entry.node) - 1], 0.0);
    }
    ASSERT_EQ(model.forces.size(), 9u);
    for (const auto& force : model.forces) EXPECT_EQ(nodes.NODE_X[static_cast<std::size_t>(force.node) - 1], 10.0);
}

} // namespace
} // namespace readertest
