/*
 * Checks how message texts are read, looked up and formatted, and that the program's own message
 * calls have texts. The parsing order runs through these tests: a header gives names their
 * numbers, then a string table gives texts to those names, and only then can a number be
 * formatted. The small tests feed strings straight to the parsers, while the file tests write an
 * installation into a temporary folder and let load() choose among its files. The last test scans
 * the source tree for literal message numbers and looks each one up in the built English
 * catalogue.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <set>

#include "platform/wide_text.h"
#include "shell_test_support.h"
#include "solver/shell/catalogue.h"
#include "tests/support/temp_dir_test.h"

using solver::shell::CatalogueError;
using solver::shell::MessageCatalogue;

namespace {

std::u16string u16(const std::string& s) { return platform::utf8_to_utf16(s); }
std::string u8(const std::u16string& s) { return platform::utf16_to_utf8(s); }

// A catalogue with one message 100 of the given text.
MessageCatalogue one_message(const std::string& rc_text) {
    MessageCatalogue c;
    // The header has to come first, because an entry whose name has no number ends its block and
    // would leave message 100 without a text.
    c.parse_header("#define IDS_ONE 100\n");
    c.parse_string_table(u16("STRINGTABLE\nBEGIN\n IDS_ONE \"" + rc_text + "\"\nEND\n"));
    return c;
}

// Literal numbers that a line passes as first argument to a message routine:
// MSG_BOX, MSG_BOX2, MSG_SCREEN, FormatCatalogueMessage or catalogue_text_utf8.
std::vector<int> catalogue_numbers_called(const std::string& line) {
    static const char* const routines[] = {"MSG_BOX", "MSG_BOX2", "MSG_SCREEN",
                                           "FormatCatalogueMessage", "catalogue_text_utf8"};
    // The cast matters for bytes above 127, such as UTF-8 in a comment: isalnum is undefined for a
    // negative char.
    const auto is_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::vector<int> numbers;
    // Numbers come out grouped by routine in the order of this array, not by their place in the
    // line, so a MSG_BOX call is listed before a MSG_SCREEN call that stands to its left.
    for (const char* routine : routines) {
        const std::string name = routine;
        // Searching on from at + 1 finds further calls on the same line. A search for MSG_BOX also
        // hits the start of MSG_BOX2, and the check after the name drops that hit so the number
        // isn't counted twice.
        for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
            // Drops a name that is only the tail of a longer one, as in MY_MSG_BOX(5).
            if (at > 0 && is_name(line[at - 1])) continue;
            std::size_t i = at + name.size();
            if (i < line.size() && is_name(line[i])) continue;  // a longer name
            while (i < line.size() && line[i] == ' ') ++i;
            if (i >= line.size() || line[i] != '(') continue;
            ++i;
            while (i < line.size() && line[i] == ' ') ++i;
            std::size_t digits = i;
            while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
            // A name character right after the digits means this is no plain decimal number: 0x10
            // gives the digit run "0" followed by x and is left out. A variable as first argument
            // has an empty run and is left out too.
            if (digits > i && (digits == line.size() || !is_name(line[digits])))
                numbers.push_back(std::stoi(line.substr(i, digits - i)));
        }
    }
    return numbers;
}

} // namespace

TEST(CatalogueContent, CallSitesAreFoundByTheScan) {
    // In the second call the blanks after the parenthesis are skipped and the digit run stops at
    // the blank before the comma, which gives 10019. The 15 and the 1 are not first arguments and
    // are not reported.
    EXPECT_EQ(catalogue_numbers_called("x = MSG_BOX(901, args, 15); MSG_SCREEN( 10019 , {}, 1);"),
              (std::vector<int>{901, 10019}));
    EXPECT_EQ(catalogue_numbers_called("MSG_BOX2(6137, {}, 15)"), std::vector<int>{6137});
    EXPECT_TRUE(catalogue_numbers_called("MSG_BOX(number, args, kind); MY_MSG_BOX(5); MSG_BOXES(7)").empty());
}

TEST(CatalogueFormat, SpecifiersFollowTheArgumentList) {
    const float nan = std::nanf("");
    // Arguments are floats even for %d, so the cases fix the conversion: 3.9 and -3.9 are cut
    // towards zero, and NaN or 3e9, which no int can hold, gives the lowest int. %s takes one
    // character code per argument up to a zero or the end of the list, so 72, 105 reads "Hi". An
    // unknown specifier such as %x vanishes with its letter.
    struct Case {
        const char* text;
        std::vector<float> args;
        const char* expected;
    } cases[] = {
        {"%d of %d", {3.0f, 10.0f}, "3 of 10"},
        {"%d", {3.9f}, "3"},
        {"%d", {-3.9f}, "-3"},
        {"%s", {72.0f, 105.0f, 0.0f}, "Hi"},
        {"%s=%d", {72.0f, 105.0f, 0.0f}, "Hi=0"},  // %s leaves k on the zero argument
        {"%c%d", {65.0f}, "A65"},                  // %c does not advance
        {"%f", {1.5f}, "1.500000"},
        {"%g", {0.25f}, "0.25"},
        {"%f", {1e20f}, "100000002004087"},  // at most 15 characters per number
        {"100%%", {}, "100%"},
        {"a%xb", {1.0f}, "ab"},
        {"end%", {}, "end"},
        {"%d items", {}, " items"},  // a missing argument gives nothing
        {"%s!", {72.0f, 105.0f}, "Hi!"},
        {"%d", {nan}, "-2147483648"},
        {"%d", {3e9f}, "-2147483648"},
        {"line\\nnext", {}, "line\nnext"},
        {"tab\\tstays", {}, "tab\\tstays"},
    };
    // A backslash followed by n reaches the string table as two characters and has to come out as
    // one newline, whereas backslash t comes out unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(u8(one_message(c.text).format(100, c.args)), c.expected) << c.text;
}

TEST(CatalogueFormat, TextsAreBoundedAndAbsentNumbersEmpty) {
    // With 1500 characters before the %d, the literal text alone fills the limit, so the cut must
    // also apply to plain characters and not just to converted arguments.
    const auto c = one_message(std::string(1500, 'x') + "%d");
    EXPECT_EQ(c.format(100, std::vector<float>{1.0f}).size(), solver::shell::MESSAGE_TEXT_LIMIT);
    // 101 is a valid number without a definition; 0 and 13000 lie just outside the range the
    // header parser accepts, and -5 is below it. A lookup with such numbers must give an empty
    // text and not index outside the table.
    EXPECT_EQ(c.format(101, {}), u"");
    EXPECT_EQ(c.format(0, {}), u"");
    EXPECT_EQ(c.format(13000, {}), u"");
    EXPECT_EQ(c.format(-5, {}), u"");
    EXPECT_TRUE(c.present(100));
    EXPECT_FALSE(c.present(101));
    // A %s over a long argument list stops at the limit too.
    std::vector<float> many(3000, 65.0f);
    EXPECT_EQ(one_message("%s").format(100, many).size(), solver::shell::MESSAGE_TEXT_LIMIT);
}

TEST(CatalogueParser, StringTableBlocksAndNames) {
    MessageCatalogue c;
    // IDS_UNKNOWN is left out here on purpose, and 12998 lies close to the upper end, since 13000
    // is refused.
    c.parse_header("#define IDS_A 1\n#define IDS_B 2\n#define IDS_C 3\n#define IDS_D 4\n#define IDS_E 12998\n");
    c.parse_string_table(u16(
        "// a comment\r\n"
        "STRINGTABLE DISCARDABLE\r\nBEGIN\r\n"
        "  IDS_A \"first\"\r\n"
        "  IDS_B\"glued to its name\"\r\n"
        "  IDS_UNKNOWN \"ends the block\"\r\n"
        "  IDS_C \"never read\"\r\n"
        "END\r\n"
        "STRINGTABLE\r\nBEGIN\r\n"
        "  IDS_D \"second block\"\r\n"
        "  IDS_E \"\"\r\n"
        "END\r\n"));
    EXPECT_EQ(c.text(1), u"first");
    EXPECT_EQ(c.text(2), u"glued to its name");
    EXPECT_EQ(c.text(3), u"");  // defined in the header, its entry skipped
    // Being present depends on the definition in the header, not on having a text, so a caller
    // can't take present() as proof that text() is non-empty.
    EXPECT_TRUE(c.present(3));
    // An unknown name ends only its own block: reading picks up again at the next STRINGTABLE.
    EXPECT_EQ(c.text(4), u"second block");
    EXPECT_EQ(c.text(12998), u"");
    // The unknown name is collected for the caller and doesn't make the parse throw.
    EXPECT_EQ(c.unknown_names(), std::vector<std::string>{"IDS_UNKNOWN"});
}

TEST(CatalogueParser, HeaderFaultsNameTheirCause) {
    struct Case {
        const char* header;
        const char* expected;
    } cases[] = {
        {"#define IDS_A 12\n#define IDS_B 12\n", "Error in header file anlmsg.h \nRepeated parameter 12"},
        {"#define IDS_A 13000\n", "Parameter out of range 13000 (IDS_A)"},
        {"#define IDS_A 0\n", "Parameter out of range 0 (IDS_A)"},
        {"#define IDS_A abc\n", "Parameter out of range abc (IDS_A)"},
        {"#define IDS_A\n", "Parameter out of range"},  // truncated after the name
        {"#define IDS_ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ 5\n",
         "Parameter name longer than 50 characters"},
    };
    for (const auto& c : cases) {
        MessageCatalogue cat;
        // Each header here must throw. The failure line after the call is reached only if it was
        // accepted, and it lets the remaining cases run.
        try {
            cat.parse_header(c.header);
            ADD_FAILURE() << "accepted: " << c.header;
        } catch (const CatalogueError& e) {
            EXPECT_EQ(e.title(), "Installation error");
            // Only a part of the text is compared, so a case can name the cause alone. The last
            // name has 56 characters, over the limit of 50, though its number 5 would be valid.
            EXPECT_NE(e.text().find(c.expected), std::string::npos) << e.text();
        }
    }
}

TEST(CatalogueParser, StringTableEncodings) {
    const std::string le = shelltest::string_table_bytes({{"IDS_X", "x"}});
    // The text starts directly with the keyword, so no byte order mark may be left in front of it.
    EXPECT_EQ(u8(MessageCatalogue::decode_string_table(le, "a.rc")).substr(0, 11), "STRINGTABLE");
    // FE FF marks big-endian order, so the loop puts the zero high byte before each ASCII letter.
    // The zero is appended as a char because a string literal would end at it.
    std::string be = "\xFE\xFF";
    for (char ch : std::string("BEGIN")) {
        be += '\0';
        be += ch;
    }
    EXPECT_EQ(MessageCatalogue::decode_string_table(be, "a.rc"), u"BEGIN");
    try {
        // The table decoded above without an error, so one more byte leaves half a UTF-16 unit at
        // the end. The name given as second argument must come back in the error, to tell the user
        // which file is damaged.
        MessageCatalogue::decode_string_table(le + "x", "dir/anlmsg.rc");
        ADD_FAILURE() << "odd byte count accepted";
    } catch (const CatalogueError& e) {
        EXPECT_NE(e.text().find("Odd byte count"), std::string::npos);
        EXPECT_NE(e.text().find("dir/anlmsg.rc"), std::string::npos);
    }
}

class CatalogueFiles : public testsupport::InTempDir {};

TEST_F(CatalogueFiles, LanguageFolderFallbacksAndCase) {
    shelltest::write_test_catalogue(dir() / "inst");
    // French: no folder, so the string table beside the program is used;
    // there is none either, only the English folder.
    MessageCatalogue missing;
    try {
        missing.load(dir() / "inst", 2);
        ADD_FAILURE() << "loaded without a French or plain anlmsg.rc";
    } catch (const CatalogueError& e) {
        // The path in the error is that of the plain file beside the program, the last place
        // tried, and not that of a language folder.
        EXPECT_EQ(e.text(), "Unable to open anlmsg.rc \n Please Copy anlmsh.rc into following "
                            "directory\n " + (dir() / "inst" / "anlmsg.rc").string());
    }
    write_file("inst/anlmsg.rc", shelltest::string_table_bytes({{"IDS_MSG_921", "Plain"}}));
    MessageCatalogue plain;
    plain.load(dir() / "inst", 2);
    EXPECT_EQ(plain.text(921), u"Plain");

    // The folder and file names are in capitals to show that the lookup ignores case even on a
    // case-sensitive file system. The plain file is still there, so getting "Analyse" also proves
    // that the language folder goes first.
    std::filesystem::create_directories(dir() / "inst/VwLang/FRENCH");
    write_file("inst/VwLang/FRENCH/ANLMSG.RC", shelltest::string_table_bytes({{"IDS_MSG_921", "Analyse"}}));
    MessageCatalogue french;
    french.load(dir() / "inst", 2);
    EXPECT_EQ(french.text(921), u"Analyse");

    MessageCatalogue english;
    // Both the plain and the French file exist by now, so this text can only come from the English
    // folder.
    english.load(dir() / "inst", 99);  // out of range: English
    EXPECT_EQ(english.text(921), u"Nonlinear Analysis");
}

TEST_F(CatalogueFiles, MissingHeaderGivesTheInstallationBox) {
    MessageCatalogue c;
    try {
        // The folder is empty, so the string table is missing as well; the error must name the
        // header, which is needed first.
        c.load(dir(), 0);
        ADD_FAILURE();
    } catch (const CatalogueError& e) {
        EXPECT_EQ(e.title(), "Installation error");
        EXPECT_EQ(e.text(), "Unable to open anlmsg.h \n Please Copy anlmsh.h into following "
                            "directory\n " + (dir() / "anlmsg.h").string());
    }
}

// Every literal catalogue number at a call site of the message routines must
// have a text in the English catalogue that the build installs.
TEST(CatalogueContent, EveryNumberTheCodeUsesHasAnEnglishText) {
    const std::filesystem::path bin = TARNVALE_BIN_DIR;
    if (!std::filesystem::exists(bin / "anlmsg.h"))
        GTEST_SKIP() << "skipped: the generated catalogue (anlmsg.h, VwLang/English/anlmsg.rc) is "
                        "not in the build yet";
    // A missing header skips the test, but a header without its English table is a half-installed
    // catalogue and fails.
    ASSERT_TRUE(std::filesystem::exists(bin / "VwLang" / "English" / "anlmsg.rc"))
        << "anlmsg.h is installed but not VwLang/English/anlmsg.rc";
    MessageCatalogue english;
    english.load(bin, 0);

    const std::filesystem::path root = TARNVALE_SOURCE_DIR;
    std::set<int> seen;
    // Gaps are collected with file and line instead of failing at the first one, so a single run
    // lists them together.
    std::vector<std::string> missing;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto rel = std::filesystem::relative(it->path(), root).generic_string();
        // The paths are relative to the root, so "build" and "." match only top-level names, such
        // as build-debug or .git. The tests folder is left out because its sample calls, like the
        // 901 above, use numbers that need no text.
        if (it->is_directory() &&
            (rel == "tests" || rel.starts_with("build") || rel.starts_with(".") ||
             rel == "solver/shell/messages")) {
            // This must come before the loop's increment, which would otherwise step into the
            // folder.
            it.disable_recursion_pending();
            continue;
        }
        const auto ext = it->path().extension().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".cc") continue;
        std::ifstream in(it->path());
        int line_no = 0;
        for (std::string line; std::getline(in, line);) {
            ++line_no;
            for (const int number : catalogue_numbers_called(line)) {
                seen.insert(number);
                // An undefined number and a defined one with an empty text both read as empty, so
                // either counts as missing.
                if (english.text(number).empty())
                    missing.push_back(rel + ":" + std::to_string(line_no) + " message " +
                                      std::to_string(number));
            }
        }
    }
    // The shell's own call sites are found, so the scan works.
    for (int n : {921, 932, 939, 6137}) EXPECT_TRUE(seen.count(n)) << n;
    // The list is built only when the check fails, since the streamed part isn't evaluated
    // otherwise.
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string all;
        for (const auto& m : missing) all += m + "\n";
        return all;
    }();
}
