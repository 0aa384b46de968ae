// The program NAS2VLM in the translator shell, run as the front end runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

using Program = testsupport::InTempDir;

TEST_F(Program, ABatchRunWritesTheCommandFileBesideTheOutputPath) {
    write_file("model.dat",
               "GRID    1               0.      0.      0.\n"
               "GRID    2               1.      0.      0.\n"
               "CROD    1       5       1       2\n"
               "PROD    5       1       0.5\n");
    const auto r = testsupport::run_program("NAS2VLM", {"model.dat", "result", "-batch"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string geo = read_file("result.GEO");
    EXPECT_EQ(geo.substr(0, geo.find("\r\n")), "C*** Output from NAS2VLM translator Version 2011");
    EXPECT_NE(geo.find("\r\nEL,1,CR,,2,1,2,\r\n"), std::string::npos);
    // No scratch or work file is left in the folder.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_TRUE(entry.path().filename() == "model.dat" || entry.path().filename() == "result.GEO")
            << entry.path();
}

TEST_F(Program, AFaultInTheInputEndsTheRunWithItsMessage) {
    write_file("model.dat", "INCLUDE 'absent.bdf'\nGRID    1\n");
    const auto r = testsupport::run_program("NAS2VLM", {"model.dat", "result", "-batch"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("File absent.bdf not found."), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists("result.GEO"));
}

}  // namespace
