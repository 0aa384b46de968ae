// Report lines collected in a block (an element's printout, a table) reach
// the file as the same bytes in the same order, with a failed write handled
// as for a single line, and lines of other threads not held back.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/file_units.h"
#include "solver/driver/report_units.h"

namespace {

using solver::driver::REPORT_UNIT;
using solver::driver::report_line;
using solver::driver::ReportBlock;

class ReportBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("report_block." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        path_ = dir_ / "prob.OUT";
        ASSERT_TRUE(REPORT_UNIT().open(path_, false)) << REPORT_UNIT().error();
    }
    void TearDown() override {
        REPORT_UNIT().close();
        common::CLEAR_WRITE_FAILURES();
        common::set_write_failure_handler({});
        std::filesystem::remove_all(dir_);
    }
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_, path_;
};

TEST_F(ReportBlockTest, LinesReachTheFileTogetherAsTheyWouldOneByOne) {
    report_line("before");
    {
        ReportBlock block;
        report_line("first");
        report_line("");
        REPORT_UNIT().write("partial ");
        *REPORT_UNIT().stream() << "through the stream\n";
        {
            ReportBlock inner;  // nested: written with the outer block
            report_line("inner");
            inner.end();
        }
        EXPECT_EQ(text(), "before\n") << "lines went out before the block ended";
        // Lines of another thread are not held back.
        std::thread([] { report_line("other thread"); }).join();
        EXPECT_EQ(text(), "before\nother thread\n");
        block.end();
    }
    report_line("after");
    EXPECT_EQ(text(), "before\nother thread\nfirst\n\npartial through the stream\ninner\nafter\n");
}

TEST_F(ReportBlockTest, LargeBlocksGoOutInPiecesBeforeTheEnd) {
    // Lines that differ, so that a piece written twice, lost or mixed with
    // an earlier piece's bytes shows.
    const auto line = [](int i) {
        std::string s = "line " + std::to_string(i);
        s.resize(99, 'x');
        return s;
    };
    std::string expected;
    ReportBlock block;
    for (int i = 0; i < 35000; ++i) {  // 3.5 MB: pieces written from reused room
        report_line(line(i));
        expected += line(i) + '\n';
    }
    const auto written = text().size();
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, expected.size());
    block.end();
    EXPECT_TRUE(text() == expected) << text().size() << " bytes against " << expected.size();
    // A second block after the first starts from empty room.
    ReportBlock second;
    for (int i = 0; i < 12000; ++i) report_line(line(i));
    second.end();
    for (int i = 0; i < 12000; ++i) expected += line(i) + '\n';
    EXPECT_TRUE(text() == expected) << text().size() << " bytes against " << expected.size();
}

TEST_F(ReportBlockTest, AFailedWriteAtTheEndGoesToTheHandlerAndClosesTheUnit) {
    std::string failed_path;
    common::set_write_failure_handler([&](const std::string& path, const std::string&) { failed_path = path; });
    ReportBlock block;
    report_line("lost on a full disk");
    common::INJECT_WRITE_FAILURE(".OUT", ENOSPC);
    block.end();
    EXPECT_EQ(failed_path, path_.string());
    EXPECT_FALSE(REPORT_UNIT().is_open());
}

TEST_F(ReportBlockTest, ABlockLeftByAnErrorStillWritesItsLines) {
    try {
        ReportBlock block;
        report_line("element 7");
        throw std::runtime_error("run ends");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(text(), "element 7\n");
    // A failure then is not reported (the run is ending already).
    bool called = false;
    common::set_write_failure_handler([&](const std::string&, const std::string&) { called = true; });
    common::INJECT_WRITE_FAILURE(".OUT", ENOSPC);
    try {
        ReportBlock block;
        report_line("element 8");
        throw std::runtime_error("run ends");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(called);
    EXPECT_FALSE(REPORT_UNIT().is_open());
    common::CLEAR_WRITE_FAILURES();
    EXPECT_EQ(text(), "element 7\n");
}

} // namespace
