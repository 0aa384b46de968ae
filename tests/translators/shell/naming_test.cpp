/*
 * Checks where database, work and output files are placed and how finished outputs reach their
 * final names. The paths helper fills SHELL_STATE and installs the naming functions, after which
 * the common and modeldb layers build their file names from the same state. An exporter's database
 * lies beside the problem, while an importer's scratch database stays in the private work folder.
 * RENAME_OUTPUT then moves a work file to the output stem, marks it partial if the run was
 * incomplete, and looks for another place when the move fails.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/file_units.h"
#include "modeldb/record_store.h"
#include "shell_fixture.h"
#include "translators/shell/file_naming.h"
#include "translators/shell/shell_state.h"
#include "translators/shell/translator_process.h"

namespace ts = translators::shell;
namespace fs = std::filesystem;

// Gives each test a work folder inside its temporary directory, so the tests can tell files left
// in the work folder from files beside the input.
class TranslatorNaming : public shelltest::TranslatorShellFixture {
protected:
    void SetUp() override {
        TranslatorShellFixture::SetUp();
        work = dir() / "work";
        fs::create_directory(work);
        // Assigned after the base set-up and once the folder exists, because the tests write work
        // files straight into it.
        ts::runtime().work_dir = work;
    }
    // An importer (scratch database) or an exporter with paths as the command line gives them.
    void paths(int id, const std::string& problem, const std::string& output) {
        // Takes the place of the command line: it stores the paths with their lengths and then
        // installs the naming functions.
        ts::ShellState& s = ts::SHELL_STATE;
        s.translator_id = id;
        s.naming_mode = 1;
        // Decides between the two placements: the tests below expect a scratch database for id 11
        // and none for id 5.
        ts::runtime().scratch_database = ts::has_scratch_database(id);
        s.problem_path = problem;
        // The length covers the whole path with its extension, so "model.dat" leads to
        // "model.dat.MAS". The file dialogs store the shorter stem length instead.
        s.problem_length = static_cast<int>(problem.size());
        s.output_path = output;
        s.output_length = static_cast<int>(output.size());
        ts::install_file_names();
    }
    fs::path work;
};

TEST_F(TranslatorNaming, DatabaseNamesByTranslatorAndMode) {
    paths(5, (dir() / "bracket").string(), "out");
    // The same rule must answer through all three entry points, or the layers would open different
    // files for one database.
    EXPECT_EQ(ts::ShellFileName(".MAS"), (dir() / "bracket.MAS").string());
    EXPECT_EQ(common::ProblemFileName(".NOD"), (dir() / "bracket.NOD").string());
    EXPECT_EQ(modeldb::store_file_name(".ELE"), dir() / "bracket.ELE");
    EXPECT_EQ(ts::PROBLEM_FILE_EXISTS(".MAS"), 0);
    write_file("BRACKET.mas", "x");
    EXPECT_EQ(ts::PROBLEM_FILE_EXISTS(".MAS"), 1);  // found when only the case differs

    // No problem path yet: the files are named "Translator".
    paths(5, "", "");
    EXPECT_EQ(ts::ShellFileName(".MAS"), "Translator.MAS");
    EXPECT_EQ(ts::PROBLEM_FILE_EXISTS(".MAS"), 0);
    write_file("Translator.MAS", "x");
    EXPECT_EQ(ts::PROBLEM_FILE_EXISTS(".MAS"), 1);

    // An importer's scratch database stays in the work folder, also in naming mode 1.
    paths(11, (dir() / "model.dat").string(), "out");
    // The input's folder is dropped and its file name kept, extension included.
    EXPECT_EQ(ts::ShellFileName(".MAS"), (work / "model.dat.MAS").string());
    EXPECT_EQ(common::ProblemFileName(".GEO"), (work / "model.dat.GEO").string());
    // Changed without installing the names again, which shows that the mode is looked up when a
    // name is asked for.
    ts::SHELL_STATE.naming_mode = 2;
    EXPECT_EQ(ts::ShellFileName(".MAS"), (work / "Translator.MAS").string());
    EXPECT_EQ(ts::ShellFileName(".GEO"), ts::WorkFileName(".GEO"));
    // The blank after the extension is dropped, so a padded suffix gives the same file name.
    EXPECT_EQ(ts::WorkFileName(".INF "), (work / "Translator.INF").string());

    std::string path;
    std::int32_t length = -1;
    ts::GET_PROBLEM_PATH(path, length);
    EXPECT_EQ(path, (dir() / "model.dat").string());
    // The length returned here is that of the full path, extension included.
    EXPECT_EQ(length, static_cast<int>(path.size()));
}

TEST_F(TranslatorNaming, AnImporterNeverReplacesAModelDatabaseBesideItsInput) {
    // The real model "bracket" and a deck called "bracket" side by side.
    write_file("bracket.MAS", "the user's model");
    write_file("bracket.NOD", "the user's nodes");
    // The deck has no extension, so its database names would be exactly those of the user's model
    // if they were placed beside it.
    paths(11, (dir() / "bracket").string(), (dir() / "bracket").string());
    modeldb::select_flavour(modeldb::Flavour::translator);
    modeldb::DB_SET_FILE_SIZE(1, 10, 32);
    modeldb::DB_SET_FILE_SIZE(2, 100, 4);
    // One string holds both suffixes: two of four characters each.
    modeldb::DB_REGISTER_FILES(".MAS.NOD", 4, 2);
    const std::int32_t one = 1;
    modeldb::DB_PUT_INT(2, 1, 1, &one);
    // Closing comes before the check, so that the stored item has reached a file by then.
    modeldb::DB_CLOSE_ALL();
    EXPECT_TRUE(fs::exists(work / "bracket.NOD"));
    // Deleting removes the scratch files; the user's files of the same base name must keep their
    // content.
    modeldb::DB_DELETE_ALL();
    EXPECT_FALSE(fs::exists(work / "bracket.NOD"));
    EXPECT_EQ(read_file("bracket.MAS"), "the user's model");
    EXPECT_EQ(read_file("bracket.NOD"), "the user's nodes");
}

TEST_F(TranslatorNaming, RenameOutputMovesCompleteAndIncompleteOutputs) {
    paths(11, "in.dat", (dir() / "res").string());
    // Each row says which files exist before the call and what remains after it. An old output
    // goes away even when the new one is incomplete or absent, so a stale result cannot pass for
    // the result of this run.
    struct Case {
        const char* name;
        bool work_file;
        bool old_output;
        bool incomplete;
        int result;
        const char* output;   // content at res.GEO afterwards, nullptr: absent
        const char* partial;  // content at res.GEO.partial afterwards
    } cases[] = {
        {"complete replaces", true, true, false, 0, "new", nullptr},
        {"complete, nothing there", true, false, false, 0, "new", nullptr},
        {"incomplete", true, true, true, 0, nullptr, "new"},
        {"no work file", false, true, false, -1, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Both possible results of the row before are removed, so that a leftover cannot satisfy
        // this row.
        fs::remove(dir() / "res.GEO");
        fs::remove(dir() / "res.GEO.partial");
        ts::runtime().incomplete = c.incomplete;
        if (c.work_file) write_file(work / "Translator.GEO", "new");
        if (c.old_output) write_file("res.GEO", "old");
        // The 0 moves from the work name to the output name; a 1 moves back.
        EXPECT_EQ(ts::RENAME_OUTPUT(".GEO", 0), c.result) << c.name;
        EXPECT_FALSE(fs::exists(work / "Translator.GEO")) << c.name;
        if (c.output) EXPECT_EQ(read_file("res.GEO"), c.output) << c.name;
        else EXPECT_FALSE(fs::exists(dir() / "res.GEO")) << c.name;
        if (c.partial) EXPECT_EQ(read_file("res.GEO.partial"), c.partial) << c.name;
        else EXPECT_FALSE(fs::exists(dir() / "res.GEO.partial")) << c.name;
    }
    EXPECT_NE(box_errors().find(".partial"), std::string::npos);
}

TEST_F(TranslatorNaming, RenameOutputUsesTheOutputStemAndCanRenameBack) {
    fs::create_directory(dir() / "sub");
    paths(11, "in.dat", (dir() / "sub/res.geo").string());
    // Cuts ".geo" from the end, so the report becomes "sub/res.INF" and not "sub/res.geo.INF".
    ts::SHELL_STATE.output_length -= 4;  // as the save-as dialog cuts it
    write_file(work / "Translator.INF", "report");
    EXPECT_EQ(ts::RENAME_OUTPUT(".INF", 0), 0);
    EXPECT_EQ(read_file("sub/res.INF"), "report");
    // The way back leaves a work file for the check below that has no output path.
    EXPECT_EQ(ts::RENAME_OUTPUT(".INF", 1), 0);
    EXPECT_EQ(read_file(work / "Translator.INF"), "report");
    EXPECT_FALSE(fs::exists(dir() / "sub/res.INF"));

    // No output path: nothing is moved anywhere.
    paths(11, "in.dat", "");
    EXPECT_EQ(ts::RENAME_OUTPUT(".INF", 0), -1);
    EXPECT_TRUE(fs::exists(work / "Translator.INF"));
    // An empty stem joined with the suffix would give a file called ".INF", which must not appear.
    EXPECT_FALSE(fs::exists(dir() / ".INF"));
}

TEST_F(TranslatorNaming, AnOutputThatCannotBeMovedIsNotLostWithTheWorkFolder) {
    // The output's folder does not exist: the output stays in the working
    // directory under its work name.
    paths(11, "in.dat", (dir() / "missing/res").string());
    write_file(work / "Translator.GEO", "new");
    // The result is -1 although the content survives, because the output is not where the user
    // asked for it.
    EXPECT_EQ(ts::RENAME_OUTPUT(".GEO", 0), -1);
    EXPECT_EQ(read_file("Translator.GEO"), "new");
    EXPECT_NE(box_errors().find("missing/res.GEO"), std::string::npos) << box_errors();
    EXPECT_NE(box_errors().find("kept as Translator.GEO"), std::string::npos) << box_errors();
    ts::runtime().incomplete = true;
    write_file(work / "Translator.INF", "part");
    EXPECT_EQ(ts::RENAME_OUTPUT(".INF", 0), -1);
    // The fallback name carries ".partial" as well, so an incomplete output stays recognisable
    // there.
    EXPECT_EQ(read_file("Translator.INF.partial"), "part");

    // Neither place takes it: the work folder outlives the run.
    fs::create_directories(dir() / "Translator.DAT.partial" / "x");
    // The run is still marked incomplete, so the fallback is "Translator.DAT.partial". A folder
    // with something in it already has that name, and a file cannot be renamed over a folder.
    write_file(work / "Translator.DAT", "data");
    EXPECT_EQ(ts::RENAME_OUTPUT(".DAT", 0), -1);
    EXPECT_NE(box_errors().find("kept as " + (work / "Translator.DAT").string()), std::string::npos)
        << box_errors();
    // Ending the process normally removes the work folder. It has to stay here, as it holds the
    // sole copy of the output.
    ts::finish_process();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(read_file(work / "Translator.DAT"), "data");
}

TEST_F(TranslatorNaming, MoveAcrossFileSystemsNeverShowsAHalfFile) {
    // A rename cannot cross file systems, so the move has to copy. Different device numbers show
    // that the two folders really are on separate ones.
    struct stat a {}, b {};
    if (::stat("/dev/shm", &a) != 0 || ::stat(dir().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    std::string pattern = "/dev/shm/translator-test-XXXXXX";
    // Writes the chosen name into pattern itself, which is then used as the folder's path.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path src = fs::path(pattern) / "Translator.GEO";
    const std::string content(200000, 'g');
    write_file(src, content);
    // A copy does not take over the mode by itself, so an uncommon one is set here and compared
    // after the move.
    fs::permissions(src, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    write_file("res.GEO", "old");
    std::string error;
    EXPECT_TRUE(ts::move_into_place(src, dir() / "res.GEO", error)) << error;
    EXPECT_EQ(read_file("res.GEO"), content);
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(fs::status(dir() / "res.GEO").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir())) ++entries;
    EXPECT_EQ(entries, 3);  // work, stderr.txt, res.GEO: no temporary copy left
    // A source that does not exist is reported.
    EXPECT_FALSE(ts::move_into_place(src, dir() / "other", error));
    EXPECT_NE(error.find("Translator.GEO"), std::string::npos);
    // The folder lies outside the fixture's temporary directory and has to be removed here.
    fs::remove_all(pattern);
}

TEST_F(TranslatorNaming, StemLengthStopsAtTheFileNamesExtension) {
    // The last dot of the file name ends the stem: "/x/d.d/f.tar.gz" keeps "f.tar", which makes 12
    // characters. Dots in folder names do not count, nor does a dot that starts the file name, so
    // ".hidden" keeps all 7.
    struct Case {
        const char* path;
        int length;
    } cases[] = {
        {"a/b/model.dat", 9}, {"model", 5},        {".hidden", 7},           {"a/.profile", 10},
        {"dir.x/model", 11},  {"/x/d.d/f.tar.gz", 12}, {"C:/work/BRACKET.MAS", 15}, {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ts::path_stem_length(c.path), c.length) << c.path;
}
