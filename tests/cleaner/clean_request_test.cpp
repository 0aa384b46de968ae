// What Clean File answers for the dialog's values, before and after a
// cleaning.
#include <gtest/gtest.h>

#include "cleaner/clean_request.h"
#include "tests/cleaner/compound_fixture.h"
#include "tests/support/temp_dir_test.h"

namespace {

using cleaner::AnswerCleanRequest;
using cleaner::CleanerValues;
using cleaner::MessageIcon;

// Gives each test the directory of its base class to write files in, plus a helper that builds a
// small part file.
class CleanRequestTest : public testsupport::InTempDir {
protected:
    // Returns the path of a compound file with two streams under ThirdPtyStore and one Model
    // stream. Those two match the m_bSimulation and m_bLumisk ticks below; nothing in the file
    // matches m_bFlow, which the nothing-removed test relies on.
    std::string make_part(const char* name) {
        cleaner_test::write_compound(dir() / name,
                                     {.elements = {{"ThirdPtyStore/Vlmworks", false, "study"},
                                                   {"ThirdPtyStore/VelmarLumisk", false, "lumisk"},
                                                   {"Model", false, "cad"}}});
        return (dir() / name).string();
    }
};

TEST_F(CleanRequestTest, ThePathIsAskedForFirstThenAProduct) {
    struct Case {
        const char* name;
        CleanerValues values;
        const char* text;
    };
    // The second case has ticks and still gets the path message, which fixes the order of the two
    // checks. No part.tvlprt is created here, so the product message must not depend on the file
    // existing.
    const std::vector<Case> cases = {
        {"nothing at all", {}, "Please select a Tarnvale file before clicking this button"},
        {"ticks but no path", {.m_bSimulation = true, .m_bFlow = true},
         "Please select a Tarnvale file before clicking this button"},
        {"a path but no tick", {.m_strPath = "part.tvlprt"},
         "Please select a Simulation Product name before clicking this button"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // AnswerCleanRequest can change the values it is given, so it works on a copy and the case
        // keeps the original path for the comparison below.
        CleanerValues values = c.values;
        const auto answer = AnswerCleanRequest(values);
        EXPECT_EQ(answer.text, c.text);
        EXPECT_EQ(answer.icon, MessageIcon::Warning);
        EXPECT_FALSE(answer.clear_path);
        EXPECT_EQ(values.m_strPath, c.values.m_strPath);
    }
}

TEST_F(CleanRequestTest, ACleaningClearsThePathAndKeepsTheTicks) {
    CleanerValues values{.m_strPath = make_part("a.tvlprt"), .m_bSimulation = true, .m_bLumisk = true};
    const auto answer = AnswerCleanRequest(values);
    EXPECT_EQ(answer.text, "The Tarnvale file has been cleaned.");
    EXPECT_EQ(answer.icon, MessageIcon::Warning);
    EXPECT_TRUE(answer.clear_path);
    EXPECT_NE(answer.secondary.find("ThirdPtyStore/Vlmworks"), std::string::npos);
    EXPECT_NE(answer.secondary.find("ThirdPtyStore/VelmarLumisk"), std::string::npos);
    // The path is emptied in the values themselves, besides the clear_path flag in the answer; the
    // second request below depends on that.
    EXPECT_EQ(values.m_strPath, "");
    EXPECT_TRUE(values.m_bSimulation && values.m_bLumisk);
    EXPECT_FALSE(values.m_bMotion || values.m_bFlow);
    // Pressing Clean File again asks for a file.
    EXPECT_EQ(AnswerCleanRequest(values).text, "Please select a Tarnvale file before clicking this button");
}

TEST_F(CleanRequestTest, NoSuccessIsReportedWhenNothingWasRemoved) {
    struct Case {
        const char* name;
        // An owning string, since these paths are built at run time from temporaries and a plain
        // pointer would dangle.
        std::string path;
        MessageIcon icon;
        std::string text_part;
    };
    write_file("notes.tvlprt", "plain text\n");
    // A readable file without matching data gives a warning, while a missing or unreadable one
    // gives an error. The first case works because the loop ticks only m_bFlow.
    const std::vector<Case> cases = {
        {"nothing of the product in the file", make_part("b.tvlprt"), MessageIcon::Warning,
         "holds no data of the selected products"},
        {"a path that names no file", (dir() / "missing.tvlprt").string(), MessageIcon::Error, "does not exist"},
        {"a plain text file", (dir() / "notes.tvlprt").string(), MessageIcon::Error, "not a compound file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CleanerValues values{.m_strPath = c.path, .m_bFlow = true};
        const auto answer = AnswerCleanRequest(values);
        EXPECT_NE(answer.text, "The Tarnvale file has been cleaned.");
        EXPECT_NE(answer.text.find(c.text_part), std::string::npos) << answer.text;
        EXPECT_EQ(answer.icon, c.icon);
        EXPECT_FALSE(answer.clear_path);
        EXPECT_EQ(values.m_strPath, c.path) << "the path stays in the box";
    }
}

} // namespace
