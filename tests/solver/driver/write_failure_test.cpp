// A run whose writes to one of its files fail (made to fail through the file
// units' write path, as a full disk would): the run ends with a message
// naming the file and the cause, the log is written with that message, and
// the status words in ".MAS" say the run failed.
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/file_units.h"
#include "driver_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/file_faults.h"
#include "solver/driver/main_program.h"
#include "solver/shell/end_of_run.h"
#include "solver/shell/message_boxes.h"

namespace {

using namespace solver::driver;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class WriteFailure : public drivertest::DriverFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        common::set_write_failure_handler(WRITE_FAILURE_STOP);
        write_block_model();
    }
    void TearDown() override {
        common::CLEAR_WRITE_FAILURES();
        common::set_write_failure_handler({});
        DriverFixture::TearDown();
    }
    // The message of a failed write of the problem's file with this suffix.
    std::string message(const std::string& suffix) const {
        return "The file " + (dir() / ("prob" + suffix)).string() + " cannot be written: ";
    }
    // True when the text holds the message with its cause.
    bool names_file_and_cause(const std::string& text, const std::string& suffix) const {
        const auto at = text.find(message(suffix));
        return at != std::string::npos && text.find(std::strerror(ENOSPC), at) != std::string::npos;
    }
    std::string report_if_any() const { return std::filesystem::exists(dir() / "prob.OUT") ? report_text() : ""; }
    // Runs the model with every write of the file with this suffix failing
    // and checks how the run ends.
    void expect_run_ends_on(const std::string& suffix) {
        common::INJECT_WRITE_FAILURE(suffix, ENOSPC);
        const int reason = drivertest::stop_reason([] { MAIN_PROGRAM(); });
        EXPECT_NE(reason, -1) << "the run went on to its normal end";
        solver::shell::write_run_log();
        bool shown = false;
        for (const auto& b : boxes) shown = shown || names_file_and_cause(b.text, suffix);
        EXPECT_TRUE(shown) << "no box names the file and the cause";
        EXPECT_TRUE(names_file_and_cause(read_file("prob.LOG"), suffix)) << read_file("prob.LOG");
        const std::string report = report_if_any();
        EXPECT_FALSE(has(report, "S O L U T I O N   T I M E S"));
        EXPECT_FALSE(has(report, "Check the supports")) << "no stop-situation message";
        if (suffix != ".OUT" && !report.empty()) {
            EXPECT_TRUE(has(report, " Error: " + message(suffix))) << report;
        }
        common::CLEAR_WRITE_FAILURES();
        if (suffix != ".MAS") {
            EXPECT_NE(mas_word(19, 13), 0) << "the status words say the run failed";
        }
    }
};

// The run as it is writes every one of these files (and ".MAS", ".LOG").
TEST_F(WriteFailure, TheRunWritesEveryResultFile) {
    ASSERT_EQ(drivertest::stop_reason([] { MAIN_PROGRAM(); }), -1) << report_text();
    for (const char* suffix : {".OUT", ".VS0", ".STN", ".LCN", ".IDA", ".LDS"})
        EXPECT_GT(std::filesystem::file_size(dir() / ("prob" + std::string(suffix))), 0u) << suffix;
    EXPECT_TRUE(has(report_text(), "S O L U T I O N   T I M E S"));
    EXPECT_EQ(mas_word(19, 13), 0);
}

TEST_P(WriteFailure, EndsTheRunNamingTheFileAndTheCause) { expect_run_ends_on(GetParam()); }

// The gap-set commands (".GPG") of a contact set that becomes gap elements:
// a bar's face against the face of a fixed second solid.
TEST_F(WriteFailure, GapSetFile) {
    write_model(
        "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
        "material 1 ex=200000.0 nuxy=0.0\ngroup 1 45\nbrick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\nrestrain-plane x 0 111\n"
        "brick 31 2 1 1 1 1.1 0 0 1 1 1 1 1 1\nrestrain-plane x 2.1 111\nrestrain-plane x 1.1 111\n"
        "item .SL1 1 1=1 121=1 122=1 221=1 222=2 78=1\n"
        "item .SL2 1 2=2 3=4 4=8 5=6 11=4 12=1 20=8 21=1 23=1\n"
        "item .SL2 2 2=37 3=33 4=31 11=3 12=2 20=8 21=2 23=1\n"
        "item .SL2 3 2=37 3=31 4=35 11=3 12=2 20=8 21=2 23=1\n"
        "force 2 1 100.0\n");
    expect_run_ends_on(".GPG");
}

INSTANTIATE_TEST_SUITE_P(ResultAndWorkFiles, WriteFailure,
                         ::testing::Values(".OUT", ".VS0", ".STN", ".LCN", ".IDA", ".LDS", ".MAS"),
                         [](const auto& info) { return std::string(info.param).substr(1); });

// The log itself: its failure goes to standard error with the file and cause.
TEST_F(WriteFailure, ALogThatCannotBeWrittenIsReportedOnStandardError) {
    ASSERT_EQ(drivertest::stop_reason([] { MAIN_PROGRAM(); }), -1) << report_text();
    common::INJECT_WRITE_FAILURE(".LOG", EIO);
    testing::internal::CaptureStderr();
    solver::shell::write_run_log();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, (dir() / "prob.LOG").string() + " cannot be written: " + std::strerror(EIO))) << err;
}

// A disk that fills while the log is written (here: no byte past the 150th
// can be written): the log is not left cut short without a word; it names
// the failure, which fits where the longer text had begun.
TEST_F(WriteFailure, ALogCutShortNamesItsFailure) {
    ASSERT_EQ(drivertest::stop_reason([] { MAIN_PROGRAM(); }), -1) << report_text();
    solver::shell::ShowWarning(std::u16string(300, u'w'));  // a log longer than the room
    const std::string note = "The run log " + (dir() / "prob.LOG").string() + " cannot be written in full: " +
                             std::strerror(ENOSPC) + "\n";
    ASSERT_LT(note.size(), 150u) << "the note must fit the room for this test";
    common::INJECT_WRITE_FAILURE(".LOG", ENOSPC, 150);
    testing::internal::CaptureStderr();
    solver::shell::write_run_log();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file("prob.LOG"), note);
    EXPECT_TRUE(has(err, " cannot be written: " + std::string(std::strerror(ENOSPC)))) << err;
}

// Run files that cannot be made or opened (here a folder stands in the
// place of each): the run ends with the file and the cause named in a box,
// the report and the log, and the status words say it failed. (Before,
// ".ELM", ".PDP" and ".NP2" were left unwritten in a run that ended as
// converged, and ".STN" ended it with no word of the cause.)
TEST_F(WriteFailure, RunFilesThatCannotBeMadeEndTheRunNamingThem) {
    for (const std::string suffix : {".ELM", ".PDP", ".NP2", ".NP3", ".STN", ".LCN"}) {
        SCOPED_TRACE(suffix);
        fresh_records();
        common::set_write_failure_handler(WRITE_FAILURE_STOP);
        const std::int32_t converged = 0;
        modeldb::MAS_PUT_WORDS(19, 13, 1, &converged, 1);  // as a converged run left it
        boxes.clear();
        std::filesystem::remove(dir() / "prob.OUT");
        std::filesystem::remove(dir() / ("prob" + suffix));
        std::filesystem::create_directory(dir() / ("prob" + suffix));
        const int reason = drivertest::stop_reason([] { MAIN_PROGRAM(); });
        EXPECT_NE(reason, -1) << "the run went on to its normal end";
        solver::shell::write_run_log();
        const std::string text = "The file " + (dir() / ("prob" + suffix)).string() + " cannot be written: ";
        bool shown = false;
        for (const auto& b : boxes) shown = shown || has(b.text, text);
        EXPECT_TRUE(shown) << "no box names the file";
        EXPECT_TRUE(has(read_file("prob.LOG"), text)) << read_file("prob.LOG");
        EXPECT_TRUE(has(report_text(), " Error: " + text)) << report_text();
        EXPECT_FALSE(has(report_text(), "S O L U T I O N   T I M E S"));
        EXPECT_NE(mas_word(19, 13), 0) << "the status words say the run failed";
        std::filesystem::remove(dir() / ("prob" + suffix));
    }
}

} // namespace
