// NOLVA as a process on models made by make-model: the whole model is read,
// the set-up and the final report run, and the specified files are left.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>

#include "common/le_bytes.h"
#include "driver_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

using namespace std::chrono_literals;

namespace {

class NolvaProcess : public testsupport::InTempDir {
protected:
    testsupport::ProgramOptions options() const {
        testsupport::ProgramOptions o;
        o.cwd = dir();
        o.timeout = 60s;
        o.env = {{"TARNVALE_MEMORY_CAP_MB", "64"}};
        return o;
    }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir())) names.insert(e.path().filename().string());
        return names;
    }
    // A word of a store file whose item k lies in data record k behind the
    // header, two field-table records and one index record.
    std::int32_t mas_word(const std::string& file, int item, int word) const {
        const auto bytes = read_bytes(file);
        const std::int32_t R = common::get_i32(bytes.data());
        return common::get_i32(&bytes[static_cast<std::size_t>((item + 3) * R + 4 * word)]);
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

} // namespace

TEST_F(NolvaProcess, CantileverRunsTheSetUpAndTheFinalReport) {
    const auto model = std::filesystem::path(TARNVALE_SOURCE_DIR) / "examples" / "cantilever.model";
    auto r = testsupport::run_program("make-model", {model.string(), "cantilever"}, options());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::set<std::string> inputs = files();
    EXPECT_EQ(inputs, (std::set<std::string>{"cantilever.DSP", "cantilever.EGR", "cantilever.ELE", "cantilever.IDA",
                                             "cantilever.ITC", "cantilever.LDS", "cantilever.LDT", "cantilever.MAS",
                                             "cantilever.MAT", "cantilever.NOD"}));

    r = testsupport::run_program("NOLVA", {"-batch", "cantilever"}, options());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // The first step stops in the stiffness formation at the solid element
    // routine, which is not built yet, with a box that says so (hidden mode:
    // stderr).
    EXPECT_TRUE(has(r.err, "the solid element (SOLID_ELEM) is not built yet")) << r.err;
    // Run files: the report, the log, the trace, the prescribed-value store,
    // the element records and, for the incompatible-mode solids, the two
    // history files. No empty model-database table is made on the way.
    std::set<std::string> expected = inputs;
    for (const char* f : {"cantilever.OUT", "cantilever.LOG", "cantilever.VS0", "cantilever.PDP", "cantilever.ELM",
                          "cantilever.NP2", "cantilever.NP3"})
        expected.insert(f);
    EXPECT_EQ(files(), expected);

    const std::string out = read_file("cantilever.OUT");
    EXPECT_TRUE(has(out, "     Number of Nodal points  . . . . . . . . . . (NUMNP)   =     99\n")) << out;
    EXPECT_TRUE(has(out, "     Number of Equations . . . . . . . . . . . . . .(NEQ)  =    270\n")) << out;
    EXPECT_TRUE(has(out, "     Number of Elements. . . . . . . . . . . . . . .(NUME) =     40\n")) << out;
    // The run ends through the run end: the message on the report, the run
    // recorded as failed in step 1, with the short timing report.
    EXPECT_TRUE(has(out, " The analysis cannot go on: the solid element (SOLID_ELEM) is not built yet.\n")) << out;
    EXPECT_TRUE(has(out, "T O T A L   R U N   T I M E   (Sec)")) << out;
    EXPECT_EQ(mas_word("cantilever.MAS", 19, 13), 1);
    EXPECT_EQ(mas_word("cantilever.MAS", 7, 46), 0);
    EXPECT_TRUE(has(read_file("cantilever.VS0"), " NOLVAMAIN: w/out contact LSTFS LDIG "));
    EXPECT_TRUE(read_file("cantilever.LOG").starts_with("Nodes: 99   Elements: 40")) << read_file("cantilever.LOG");
    // The step header of ".IDA" after the equation numbers of the 99 nodes.
    const auto ida = read_bytes("cantilever.IDA");
    ASSERT_EQ(ida.size(), 24u * 99 + 64);
    EXPECT_EQ(common::get_i32(&ida[24 * 99]), 1);      // the last step did not converge
    EXPECT_EQ(common::get_i32(&ida[24 * 99 + 4]), 0);  // static
    EXPECT_EQ(common::get_f64(&ida[24 * 99 + 8]), 1.0);
}

TEST_F(NolvaProcess, MissingDatabaseFileEndsTheRunWithItsMessage) {
    const auto model = std::filesystem::path(TARNVALE_SOURCE_DIR) / "examples" / "cantilever.model";
    ASSERT_EQ(testsupport::run_program("make-model", {model.string(), "c"}, options()).exit_code, 0);
    std::filesystem::remove(dir() / "c.LDS");
    const auto r = testsupport::run_program("NOLVA", {"-batch", "c"}, options());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.err, "Some of the Dbase Files are Missing")) << r.err;
    EXPECT_TRUE(has(read_file("c.OUT"), "Some of the Dbase Files are Missing\n"));
    EXPECT_EQ(mas_word("c.MAS", 19, 13), 2);
    EXPECT_TRUE(has(read_file("c.LOG"), "+Some of the Dbase Files are Missing\n"));
}

// With the pre-analysis library beside the program, it is called once.
TEST_F(NolvaProcess, PreAnalysisLibraryBesideTheProgramIsCalled) {
    const auto model = std::filesystem::path(TARNVALE_SOURCE_DIR) / "examples" / "cantilever.model";
    ASSERT_EQ(testsupport::run_program("make-model", {model.string(), "c"}, options()).exit_code, 0);
    const auto inst = dir() / "inst";
    std::filesystem::create_directories(inst);
    for (const char* f : {"NOLVA", "anlmsg.h"})
        std::filesystem::copy_file(testsupport::bin_path(f), inst / f);
    std::filesystem::copy(testsupport::bin_path("VwLang"), inst / "VwLang", std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(QUORIN_PATH, inst / "libquorin.so");
    auto o = options();
    o.env["QUORIN_TRACE"] = (dir() / "quorin.trace").string();
    const auto r = testsupport::run_program((inst / "NOLVA").string(), {"-batch", "c"}, o);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(read_file("quorin.trace"),
              "DLL_MAIN one=1 nodes=99 highest=99 groups=1 elements=40 summary104=1 x1=0\n");
}
