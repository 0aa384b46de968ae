// PAT2VLM on the public neutral files of tests/data/patran (see the README
// there), each compared with neutral_counts.py, a counter written from the
// packet format alone: nodes, elements, materials, restraints and loads of
// the command file against the file, and every packet kind that the command
// file names as not converted or left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;

const char* const FILES[] = {
    "py_bonemat_abaqus/test.ntr",
};

fs::path corpus() { return fs::path(TARNVALE_SOURCE_DIR) / "tests" / "data" / "patran"; }
std::string counter() { return std::string(TARNVALE_SOURCE_DIR) + "/tests/translators/patran/neutral_counts.py"; }

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class PatCorpus : public testsupport::InTempDir {
protected:
    // Runs PAT2VLM on a file of the corpus in hidden mode into `folder`/out.
    void translate(const std::string& file, const fs::path& folder) {
        fs::create_directories(folder);
        testsupport::ProgramOptions options;
        options.cwd = folder;
        const auto r =
            testsupport::run_program("PAT2VLM", {(corpus() / file).string(), (folder / "out").string(), "-batch"}, options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_TRUE(fs::exists(folder / "out.GEO")) << r.err;
    }
};

TEST_F(PatCorpus, CountsOfEveryFileAgreeWithThePacketFormat) {
    std::vector<std::string> pairs = {counter()};
    int k = 0;
    for (const char* file : FILES) {
        SCOPED_TRACE(file);
        const fs::path folder = dir() / std::to_string(++k);
        translate(file, folder);
        pairs.push_back((corpus() / file).string());
        pairs.push_back((folder / "out.GEO").string());
    }
    const auto check = testsupport::run_program(PYTHON3_EXECUTABLE, pairs);
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "");
}

TEST_F(PatCorpus, CoordinatesRunTogetherAreReadAsWritten) {
    // The writer of this file prints zeros in 15 characters and other values
    // in 16 with nothing between them.
    translate("py_bonemat_abaqus/test.ntr", dir());
    const std::string geo = text_of(dir() / "out.GEO");
    for (const char* line : {"ND,1,-1.00000000,1.00000000,-1.00000000\r\n", "ND,5,-1.00000000,0.00000000,0.00000000\r\n",
                             "ND,6,0.00000000,-1.00000000,0.00000000\r\n", "ND,10,1.00000000,0.00000000,0.00000000\r\n",
                             "EL,1,VL,,10,1,2,3,4,5,6,7,8,9,10,\r\n"})
        EXPECT_NE(geo.find(line), std::string::npos) << line << geo;
    EXPECT_NE(geo.find("C*** Cards of real numbers run together, read number by number (line): 6"), std::string::npos)
        << geo;

    // The counter is no rubber stamp: a node or an element missing from the
    // command file is a mismatch.
    for (const char* cut : {"ND,7,", "EL,1,"}) {
        std::string damaged = geo;
        const std::size_t at = damaged.find(cut);
        ASSERT_NE(at, std::string::npos) << cut;
        damaged.erase(at, damaged.find("\r\n", at) + 2 - at);
        std::ofstream(dir() / "damaged.GEO", std::ios::binary) << damaged;
        const auto check = testsupport::run_program(
            PYTHON3_EXECUTABLE, {counter(), (corpus() / "py_bonemat_abaqus/test.ntr").string(), (dir() / "damaged.GEO").string()});
        EXPECT_EQ(check.exit_code, 1) << cut << check.out << check.err;
        EXPECT_NE(check.out.find(cut[0] == 'N' ? "nodes:" : "elements:"), std::string::npos) << check.out;
    }
}

}  // namespace
