/*
 * Checks how the words of a command line, or the first line of X.BAT when there are none, become
 * the two paths, the hidden flag and the word count. Splitting and the X.BAT lookup are tested
 * directly, and READ_COMMAND_LINE is tested with both in use. Results land partly in the returned
 * switches and partly in the global shell state and runtime, so that state has to be reset between
 * readings.
 */
#include <gtest/gtest.h>

#include <optional>

#include "shell_fixture.h"
#include "translators/shell/command_line.h"
#include "translators/shell/shell_state.h"

namespace ts = translators::shell;

using TranslatorCommandLine = shelltest::TranslatorShellFixture;

// The rows fix these rules: the first two words are taken as paths even when they look like
// switches, a single word serves as both paths, backslashes become slashes, and only the first
// switch after the paths counts. Thus "-window" followed by "-batch" is not hidden.
TEST_F(TranslatorCommandLine, WordsSwitchesAndPaths) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> x_bat;  // content of X.BAT, when one is written
        // For plain words this is one more than the number given, so an empty line counts 1. A
        // line from X.BAT counts 3, as if both paths had been typed, and the "-HWND" row counts 2.
        int word_count;
        bool hidden;
        std::string problem, output;
        int naming_mode;  // the importer starts in mode 2
    } cases[] = {
        {"paths then -batch", {"model.dat", "out", "-batch"}, {}, 4, true, "model.dat", "out", 1},
        {"-batch first is a path", {"-batch", "model.dat"}, {}, 3, true, "-batch", "model.dat", 1},
        {"-HWND then -batch", {"-HWND", "123", "-batch"}, {}, 2, false, "", "", 1},
        {"one word", {"model.dat"}, {}, 2, false, "model.dat", "model.dat", 1},
        {"no word, no X.BAT", {}, {}, 1, false, "", "", 2},
        {"X.BAT", {}, std::string("C:\\work\\bracket  \r\nsecond line\r\n"), 3, false, "C:/work/bracket",
         "C:/work/bracket", 2},
        {"words win over X.BAT", {"a.dat", "b"}, std::string("other\n"), 3, false, "a.dat", "b", 1},
        {"-silent", {"a", "b", "-silent"}, {}, 4, true, "a", "b", 1},
        {"first switch only", {"a", "b", "-window", "-batch"}, {}, 5, false, "a", "b", 1},
        {"-TV", {"a", "b", "-TV"}, {}, 4, false, "a", "b", 1},
        {"unknown switch is a path", {"-quiet", "b"}, {}, 3, false, "-quiet", "b", 1},
        {"switch case matters", {"a", "b", "-BATCH"}, {}, 4, false, "a", "b", 1},
        {"grouped argument", {"my model.dat", "out dir/x"}, {}, 3, false, "my model.dat", "out dir/x", 1},
        {"quoted word", {"\"my model.dat\"", "out"}, {}, 3, false, "my model.dat", "out", 1},
        {"backslashes", {"dir\\model.dat", "dir\\out"}, {}, 3, false, "dir/model.dat", "dir/out", 1},
    };
    for (const auto& c : cases) {
        ts::reset_shell();
        // Mode 2 is set after the reset, which would otherwise come last. Given words switch it to
        // 1, while an empty line or X.BAT leaves it at 2.
        ts::SHELL_STATE.naming_mode = 2;
        // A file left by an earlier row would feed its path to a later row without words.
        std::filesystem::remove(dir() / "X.BAT");
        if (c.x_bat) write_file("X.BAT", *c.x_bat);
        std::vector<const char*> argv;
        // The pointers refer to strings owned by the table row, which outlives the call.
        for (const auto& a : c.args) argv.push_back(a.c_str());
        const auto sw = ts::READ_COMMAND_LINE(ts::words_from_arguments(argv), dir());
        const ts::ShellState& s = ts::SHELL_STATE;
        EXPECT_EQ(ts::ARG_COUNT(), c.word_count) << c.name;
        EXPECT_EQ(sw.hidden, c.hidden) << c.name;
        EXPECT_EQ(s.problem_path, c.problem) << c.name;
        EXPECT_EQ(s.output_path, c.output) << c.name;
        EXPECT_EQ(s.problem_length, static_cast<int>(c.problem.size())) << c.name;
        EXPECT_EQ(s.output_length, static_cast<int>(c.output.size())) << c.name;
        EXPECT_EQ(s.naming_mode, c.naming_mode) << c.name;
    }
    EXPECT_EQ(ts::runtime().parent_window, 0);
    ts::reset_shell();
    // The window number is read up to the first character that is not a digit, so "4711x" gives
    // 4711.
    ts::READ_COMMAND_LINE({u"-HWND", u"4711x", u"-batch"});
    EXPECT_EQ(ts::runtime().parent_window, 4711);
}

TEST_F(TranslatorCommandLine, QuotesRestartAndEndWords) {
    // An opening quote discards the unfinished "ab", the closing quote ends "cd ef" so that "gh"
    // starts a new word, and the empty pair at the end adds no word.
    const std::vector<std::u16string> expected = {u"cd ef", u"gh", u"x y"};
    EXPECT_EQ(ts::split_command_line(u"ab\"cd ef\"gh  \"x y\" \"\""), expected);
    EXPECT_TRUE(ts::split_command_line(u"   ").empty());
}

TEST_F(TranslatorCommandLine, LongAndManyWordsAreKeptWhole) {
    const std::string long_path(300, 'p');
    std::vector<std::u16string> words{std::u16string(long_path.begin(), long_path.end()), u"out"};
    // Twelve filler words, "wa" to "wl", bring the line to 15 words with the two paths and the
    // switch, hence the count of 16.
    for (int i = 0; i < 12; ++i) words.push_back(u"w" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    words.push_back(u"-batch");
    const auto sw = ts::READ_COMMAND_LINE(words);
    EXPECT_TRUE(sw.hidden);  // a switch beyond the ninth word is still found
    EXPECT_EQ(ts::ARG_COUNT(), 16);
    EXPECT_EQ(ts::SHELL_STATE.problem_path, long_path);
    EXPECT_EQ(ts::SHELL_STATE.problem_length, 300);
}

TEST_F(TranslatorCommandLine, XBatIsFoundInAnyCaseAndAFolderIsNotRead) {
    write_file("x.bat", "bracket\n");
    ASSERT_EQ(ts::first_line_of_x_bat(dir()), std::optional<std::string>("bracket"));
    // The file is removed first so that the folder named X.BAT is the only candidate; it must give
    // no value.
    std::filesystem::remove(dir() / "x.bat");
    std::filesystem::create_directory(dir() / "X.BAT");
    EXPECT_FALSE(ts::first_line_of_x_bat(dir()));
    std::filesystem::create_directory(dir() / "sub");
    // An existing but empty file gives an empty string, which callers can tell from the missing
    // value above.
    write_file("sub/X.BAT", "");
    EXPECT_EQ(ts::first_line_of_x_bat(dir() / "sub"), std::optional<std::string>(""));
    // A zero byte ends the name: the rest can never name another file.
    write_file("sub/X.BAT", std::string("bracket\0x  \r\n", 14));
    EXPECT_EQ(ts::first_line_of_x_bat(dir() / "sub"), std::optional<std::string>("bracket"));
    // Trailing blanks and the carriage return are cut from the first line, and the second line is
    // ignored.
    write_file("sub/X.BAT", "deck.bdf  \r\nnext\n");
    EXPECT_EQ(ts::first_line_of_x_bat(dir() / "sub"), std::optional<std::string>("deck.bdf"));
}
