#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/wide_text.h"
#include "shell_test_support.h"
#include "solver/shell/elapsed_clock.h"
#include "solver/shell/end_of_run.h"
#include "solver/shell/master_control.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/shell_runtime.h"
#include "common/file_units.h"
#include "modeldb/master_control.h"

using namespace solver::shell;

namespace {
constexpr std::int32_t R = shelltest::MAS_R;
// Byte positions of the words, as the preprocessor's layout puts them.
constexpr std::uint64_t RUN_COUNT = 7 * R + 100;   // item 4 word 25
constexpr std::uint64_t SECONDS = 28 * R + 68;     // item 25 word 17
constexpr std::uint64_t LOG_LENGTH = 28 * R + 72;  // item 25 word 18
constexpr std::uint64_t LANGUAGE = 6 * R + 56;     // item 3 word 14
constexpr std::uint64_t EDITION = 36 * R + 60;     // item 33 word 15
} // namespace

class EndOfRun : public shelltest::ShellFixture {};

TEST_F(EndOfRun, LogAndMasterWordsAfterARun) {
    shelltest::write_master_file(dir() / "prob.MAS", {{RUN_COUNT, 3}, {SECONDS, 77}});
    shelltest::write_store_header(dir() / "prob.NOD", 12);
    shelltest::write_store_header(dir() / "prob.ELE", 7);
    write_file("prob.LOG", "text of an earlier run that is much longer than this run's text\n");
    write_file("prob.LAG", "curve fit: 3 points");
    start_elapsed_clock(0);  // at 1000
    now = 1010;
    runtime().step_text.assign(1, u'5');
    ShowWarning(u"contact lost");
    now = 1125;

    write_run_log();
    const std::string line = "Nodes 12, elements 7, run 3. Time ";
    EXPECT_EQ(read_file("prob.LOG"), "curve fit: 3 points\n" + line + "00:02:05\n" +
                                         "5+00:00:10+contact lost\n");
    EXPECT_FALSE(std::filesystem::exists(dir() / "prob.LAG"));
    EXPECT_EQ(shelltest::read_word(dir() / "prob.MAS", SECONDS), 125);
    EXPECT_EQ(shelltest::read_word(dir() / "prob.MAS", LOG_LENGTH),
              static_cast<std::int32_t>(8 + line.size() + 5));
    EXPECT_EQ(std::filesystem::file_size(dir() / "prob.MAS"), 74u * R);
}

TEST_F(EndOfRun, WithoutMasterFileTheLogKeepsTheElapsedTime) {
    start_elapsed_clock(0);
    now = 1003;
    write_run_log();
    EXPECT_EQ(read_file("prob.LOG"), "00:00:03\n");
    EXPECT_FALSE(std::filesystem::exists(dir() / "prob.MAS"));

    // A file too short for its record length is left as it is.
    write_file("prob.MAS", std::string("\x00\x10\x00\x00", 4) + std::string(100, '\0'));
    write_run_log();
    EXPECT_EQ(read_file("prob.LOG"), "00:00:03\n");
    EXPECT_EQ(std::filesystem::file_size(dir() / "prob.MAS"), 104u);
}

TEST_F(EndOfRun, EndOfRunTellsTheProgressWindow) {
    shelltest::install_fake_panel();
    shelltest::write_master_file(dir() / "prob.MAS", {});
    runtime().timer1_on = true;
    runtime().timer2_on = true;
    END_OF_RUN();  // no control thread: returns after its work
    EXPECT_FALSE(runtime().timer1_on);
    EXPECT_FALSE(runtime().timer2_on);
    EXPECT_EQ(shelltest::fake_panel().calls.back(), "exit");
    EXPECT_TRUE(std::filesystem::exists(dir() / "prob.LOG"));
}

TEST_F(EndOfRun, EndsOfRunOnTwoThreadsWriteTheLogOneAfterTheOther) {
    // The control thread ends the run after the console was closed while the
    // worker reaches its own end of run: the two must not write the log and the
    // master control file at the same time (one would lose the other's .LAG).
    shelltest::write_master_file(dir() / "prob.MAS", {});
    write_file("prob.LAG", "curve fit");
    std::atomic<int> inside{0}, most{0};
    runtime().clock = [&] {
        const int n = ++inside;
        most = std::max(most.load(), n);
        // The first end of run waits here for a while, giving the other one
        // every chance to write at the same time.
        for (int i = 0; i < 30 && n == 1 && inside.load() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        --inside;
        return now;
    };
    std::thread worker([] { END_OF_RUN(); });
    END_OF_RUN();
    worker.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_TRUE(read_file("prob.LOG").starts_with("curve fit\n")) << read_file("prob.LOG");
}

class MasterPeekTest : public testsupport::InTempDir {};

TEST_F(MasterPeekTest, StartUpReadsTwoWordsAndClearsTheElapsedSeconds) {
    common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "p").string();
    common::PROBLEM_NAME_SLOTS.selector = 0;
    shelltest::write_master_file(dir() / "p.MAS", {{LANGUAGE, 2}, {EDITION, 1}, {SECONDS, 4711}});
    const MasterPeek peek = peek_master_control();
    EXPECT_EQ(peek.language, 2);
    EXPECT_EQ(peek.edition_flag, 1);
    EXPECT_EQ(shelltest::read_word(dir() / "p.MAS", SECONDS), 0);

    // A header with one item that the index must reach (R 384, capacity 70, 96 fields).
    std::string header(36, '\0');
    const std::int32_t words[9] = {384, 70, 96, 0, 1, 0, 0, 0, 1};
    for (int w = 0; w < 9; ++w)
        for (int b = 0; b < 4; ++b) header[4 * w + b] = static_cast<char>((static_cast<std::uint32_t>(words[w]) >> (8 * b)) & 0xFF);
    struct Bad {
        std::string bytes;
        const char* message;
    } bad[] = {
        {"", "bytes"},
        {std::string(5000, '\0'), "header word 0 (record length) is 0"},
        {std::string("\x82\x00\x00\x00\x46\x00\x00\x00\x20\x00\x00\x00", 12) + std::string(20, '\0') +
             std::string("\x01\x00\x00\x00", 4) + std::string(5000, '\0'),
         "record length"},
        {header + std::string(1000, '\0'), "too few for the index"},
    };
    for (const auto& b : bad) {
        write_file("p.MAS", b.bytes);
        try {
            peek_master_control();
            ADD_FAILURE() << b.message;
        } catch (const MasterFileError& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(std::filesystem::file_size(dir() / "p.MAS"), b.bytes.size());
    }
    std::filesystem::remove(dir() / "p.MAS");
    EXPECT_THROW(peek_master_control(), MasterFileError);
    EXPECT_FALSE(std::filesystem::exists(dir() / "p.MAS"));
    modeldb::MAS_CLOSE();
}
