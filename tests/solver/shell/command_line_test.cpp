#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/wide_text.h"
#include "solver/shell/command_line.h"
#include "solver/shell/solver_process.h"
#include "tests/support/temp_dir_test.h"

using namespace solver::shell;

namespace {
std::string u8(const std::u16string& s) { return platform::utf16_to_utf8(s); }

std::vector<std::string> words_of(const std::vector<std::u16string>& w) {
    std::vector<std::string> out;
    for (const auto& x : w) out.push_back(u8(x));
    return out;
}
} // namespace

TEST(CommandLine, QuoteRule) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"-batch model", {"-batch", "model"}},
        {"  -batch    model  ", {"-batch", "model"}},
        {"-silent \"C:\\My Models\\bracket\"", {"-silent", "C:\\My Models\\bracket"}},
        {"abc\"def ghi\" x", {"def ghi", "x"}},  // an opening quote restarts the word
        {"\"one\"two", {"one", "two"}},          // a closing quote ends the word
        {"\"\" x", {"x"}},                       // empty words are not counted
        {"\"open to the end", {"open to the end"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(words_of(split_command_line(platform::utf8_to_utf16(c.line))), c.words) << c.line;
}

TEST(CommandLine, ArgumentsAreWordsOneToN) {
    const char* args[] = {"-batch", "/data/my models/bracket", "", "a\"b c\""};
    EXPECT_EQ(words_of(words_from_arguments(args)),
              (std::vector<std::string>{"-batch", "/data/my models/bracket", "b c"}));
}

TEST(CommandLine, OnlyTheFirstSwitchCountsAndTheProblemIsWordTwo) {
    struct Case {
        std::vector<std::string> args;
        bool hidden;
        int count;
        std::optional<std::string> problem;  // nullopt: from X.BAT
        std::int64_t hwnd;
    } cases[] = {
        {{"-silent", "bracket"}, true, 3, "bracket", 0},
        {{"-batch", "bracket"}, true, 3, "bracket", 0},
        {{"bracket"}, false, 2, std::nullopt, 0},
        {{}, false, 1, std::nullopt, 0},
        {{"-HWND", "4242", "bracket"}, false, 2, std::nullopt, 4242},
        {{"-window", "-silent", "bracket"}, false, 4, "-silent", 0},
        {{"-TV", "bracket"}, false, 3, "bracket", 0},
        {{"-Batch", "bracket"}, false, 3, "bracket", 0},  // switches are case-sensitive
        {{"bracket", "-batch"}, true, 3, "-batch", 0},     // only switch-first order names the problem
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv;
        for (const auto& a : c.args) argv.push_back(a.c_str());
        const CommandLine cl = read_command_line(words_from_arguments(argv));
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(cl.hidden, c.hidden) << label;
        EXPECT_EQ(cl.word_count, c.count) << label;
        EXPECT_EQ(cl.window_handle, c.hwnd) << label;
        const auto p = problem_name_from_words(cl);
        EXPECT_EQ(p ? std::optional(u8(*p)) : std::nullopt, c.problem) << label;
    }
}

class XBat : public testsupport::InTempDir {};

TEST_F(XBat, FirstLineNamesTheProblem) {
    struct Case {
        std::string content;
        std::string name;
    } cases[] = {
        {"bracket   \r\nsecond line\r\n", "bracket"},
        {"bracket\n", "bracket"},
        {"/models/my bracket  \n", "/models/my bracket"},
        {"nothing after", "nothing after"},
        {std::string(300, 'a'), std::string(256, 'a')},  // at most 256 bytes are read
        {"\r\n", ""},
        // A zero byte ends the name: the rest must not reach the file names.
        {std::string("prob\0junk\r\n", 11), "prob"},
    };
    for (const auto& c : cases) {
        write_file("X.BAT", c.content);
        EXPECT_EQ(problem_name_from_x_bat(), c.name);
    }
    std::filesystem::remove(dir() / "X.BAT");
    write_file("x.bat", "lower\n");
    EXPECT_EQ(problem_name_from_x_bat(), "lower");
    std::filesystem::remove(dir() / "x.bat");
    EXPECT_FALSE(problem_name_from_x_bat());
}

// A single word that is no switch names the problem when its master file is
// there or X.BAT cannot be read ("NOLVA bracket"); a switch alone, "-HWND
// handle path" and a word without its master file beside an X.BAT keep
// reading X.BAT.
TEST_F(XBat, AProblemNamedAloneRunsWithoutModeWord) {
    const auto alone = [&](std::vector<std::string> args) {
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        const auto p = problem_name_alone(read_command_line(words_from_arguments(argv)), dir());
        return p ? std::optional(u8(*p)) : std::nullopt;
    };
    write_file("bracket.MAS", "x");
    write_file("X.BAT", "other\r\n");
    EXPECT_EQ(alone({"bracket"}), "bracket");
    EXPECT_EQ(alone({"missing"}), std::nullopt);  // X.BAT names the problem
    EXPECT_EQ(alone({"-batch"}), std::nullopt);
    EXPECT_EQ(alone({"-HWND", "4242", "bracket"}), std::nullopt);
    EXPECT_EQ(alone({"-batch", "bracket"}), std::nullopt);  // word 2 names it
    std::filesystem::remove(dir() / "bracket.MAS");
    write_file("bracket.mas", "x");
    EXPECT_EQ(alone({"bracket"}), "bracket");  // the suffix in any case
    std::filesystem::remove(dir() / "X.BAT");
    EXPECT_EQ(alone({"missing"}), "missing");  // no X.BAT: the word, whose master file is then missing
    EXPECT_EQ(alone({}), std::nullopt);
}

TEST(LibraryThreads, OmpThreadsFollowTheProcessorCount) {
    struct Case {
        const char* processors;  // nullptr: unset
        const char* threads;
        const char* expected;  // nullptr: stays unset
    } cases[] = {
        {"8", nullptr, "8"},
        {"1", nullptr, nullptr},
        {nullptr, nullptr, nullptr},
        {"8", "8", "8"},
        {"8", "2", "8"},
        {"4", "1", "4"},
    };
    for (const auto& c : cases) {
        c.processors ? setenv("NUMBER_OF_PROCESSORS", c.processors, 1) : unsetenv("NUMBER_OF_PROCESSORS");
        c.threads ? setenv("OMP_NUM_THREADS", c.threads, 1) : unsetenv("OMP_NUM_THREADS");
        set_library_thread_count();
        const char* now = std::getenv("OMP_NUM_THREADS");
        if (c.expected) {
            ASSERT_NE(now, nullptr);
            EXPECT_STREQ(now, c.expected);
        } else {
            EXPECT_EQ(now, nullptr);
        }
    }
    unsetenv("NUMBER_OF_PROCESSORS");
    unsetenv("OMP_NUM_THREADS");
}
