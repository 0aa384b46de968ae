// The exporter's run: problem prompt, model checks, output file and its move.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/translators/exodus/exodus_fixture.h"
#include "common/run_stop.h"
#include "translators/exodus/exodus_main.h"
#include "translators/exodus/exodus_model.h"
#include "translators/exodus/exodus_services.h"

namespace exotest {
namespace {

// Drives whole runs of the exporter inside the test process, with the dialogs, message boxes and
// exit replaced by the fixture's hooks. A test sets the answers for the boxes, runs the exporter,
// and then looks at the text returned, the recorded boxes and dialogs, and the files on disk. The
// text is first written to Translator.TXT and moved to the output name at the end, so a leftover
// work file is a failure. Tests that run more than one model must reset the store and the recorded
// state between them.
class ExoRun : public ExoTest {};

ModelBuilder one_element() {
    ModelBuilder m;
    for (int n = 1; n <= 4; ++n) m.node(n, 0, 0, 0);
    m.group(1, 98);
    m.element(1, 1, {1, 2, 3, 4}, 1);
    return m;
}

TEST_F(ExoRun, SetupHookValues) {
    std::int32_t id = 0, columns = 0, rows = 0, font = 0;
    exodus::EXO_SETUP(id, columns, rows, font);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(columns, 71);
    EXPECT_EQ(rows, 14);
    EXPECT_EQ(font, 2);
}

TEST_F(ExoRun, ProblemOnTheCommandLineNeedsNoDialog) {
    write(one_element());
    const std::string text = run_exporter();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(std::filesystem::exists(dir() / "Translator.TXT"));
    EXPECT_EQ(parse_text(text).elements, 1);
}

TEST_F(ExoRun, MissingProblemAsksRetryThenTheDialogs) {
    // The first box is answered Retry; the open dialog "chooses" the
    // problem by writing it; then the save-as dialog follows.
    answers = {6};
    ExoTest* self = this;
    // Kind 1 is the open dialog and kind 2 the save-as dialog. The problem is written on kind 1
    // only, so it is missing at the first check and found at the next one.
    exodus::exo_services().ask_file = [self](std::int32_t kind) {
        self->asked.push_back(kind);
        if (kind == 1) self->write(one_element());
    };
    const std::string text = run_exporter();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Problem does not exist.\rPress Retry to continue.\rPress Cancel to quit.");
    EXPECT_EQ(asked, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(parse_text(text).elements, 1);
}

TEST_F(ExoRun, MissingProblemCancelledOrHiddenEndsWithoutOutput) {
    for (std::int32_t answer : {2, 5}) {  // Cancel; OK as hidden mode answers
        // A run uses up its answers, so each pass sets its own, and the boxes are cleared so that
        // the count of one belongs to this pass alone.
        answers = {answer};
        boxes.clear();
        EXPECT_EQ(run_exporter(), "");
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_FALSE(output_exists());
        EXPECT_FALSE(std::filesystem::exists(dir() / "Translator.TXT"));
    }
}

TEST_F(ExoRun, DialogModeRepeatsUntilAProblemExists) {
    // With the program's own name as the single argument no problem is given, so the run opens the
    // dialog before it shows any box.
    arg_count = 1;
    answers = {6, 6, 2};
    EXPECT_EQ(run_exporter(), "");
    // Each dialog leaves the problem missing and brings a box. Two Retry answers lead back to the
    // dialog, and Cancel ends the run before the save-as dialog, kind 2, is reached.
    EXPECT_EQ(asked, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(boxes.size(), 3u);
}

TEST_F(ExoRun, StaleWorkFileIsReplaced) {
    write(one_element());
    {
        std::ofstream stale(dir() / "Translator.TXT");
        stale << "STALE CONTENT THAT MUST GO\n";
    }
    const std::string text = run_exporter();
    EXPECT_EQ(text.find("STALE"), std::string::npos);
    // Searching backwards from place 0 can match only at the very start, so this holds only when
    // the new text begins the file.
    EXPECT_EQ(text.rfind("! Database Title", 0), 0u);
}

TEST_F(ExoRun, ModelErrorsShowTheirBoxAndLeaveAnEmptyIncompleteOutput) {
    struct Case {
        const char* name;
        std::function<void(ModelBuilder&)> build;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no nodes", [](ModelBuilder& m) { m.group(1, 98); }, "Nodal coordinates not defined"},
        {"no groups", [](ModelBuilder& m) { m.node(1, 0, 0, 0); }, "Element groups are not defined"},
        {"no elements",
         [](ModelBuilder& m) {
             m.node(1, 0, 0, 0);
             m.group(1, 98);
         },
         "Element connectivities not defined"},
        {"undefined node",
         [](ModelBuilder& m) {
             m.node(1, 0, 0, 0);
             m.group(1, 98);
             m.element(1, 1, {1, 7, 1, 1}, 1);
         },
         "Undefined element node label."},
    };
    for (const Case& c : cases) {
        // The cases share one directory and one fixture. Without clearing the store, the files and
        // the flags, a case could find the nodes or groups of the one before and miss its own
        // error.
        modeldb::reset_store();
        for (const auto& entry : std::filesystem::directory_iterator(dir())) std::filesystem::remove(entry.path());
        boxes.clear();
        incomplete = false;
        ModelBuilder m;
        c.build(m);
        write(m);
        EXPECT_EQ(run_exporter(), "") << c.name;
        // The empty string alone could also mean that no file was made. A model error, unlike a
        // missing problem, does leave an output file, and it is marked incomplete.
        EXPECT_TRUE(output_exists()) << c.name;
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0], c.message) << c.name;
        EXPECT_TRUE(incomplete) << c.name;
    }
}

TEST_F(ExoRun, WithoutLoadsTheTextIsCompleteWithoutANodeSet) {
    ModelBuilder m = one_element();
    // A load case is chosen but no load is stored, which must count as a complete model and not as
    // an error.
    m.load_case(1);
    write(m);
    const std::string text = run_exporter();
    const ParsedText p = parse_text(text);
    EXPECT_EQ(p.node_sets, 0);
    EXPECT_EQ(text.find("! Node sets"), std::string::npos);
    EXPECT_FALSE(incomplete);
}

TEST_F(ExoRun, LoadCaseNumberOutsideTheFileGivesNoNodeSet) {
    for (std::int32_t c : {0, 51, -3}) {
        modeldb::reset_store();
        ModelBuilder m = one_element();
        // The model does hold a load, in case 1, so a node set would appear if one of these
        // numbers were turned into a valid case.
        m.load(2, 1, 5.0f);
        m.load_case(c);
        write(m);
        EXPECT_EQ(parse_text(run_exporter()).node_sets, 0) << c;
    }
}

TEST_F(ExoRun, StopHookMovesWhatWasWritten) {
    write(one_element());
    // EXO_STOP ends the run by an exception, which is caught here so that the test can look at
    // what the stop left behind.
    try {
        exodus::EXO_OPEN_PROBLEM();
        std::fputs("partial\n", exodus::EXO_OUTPUT.file);
        exodus::EXO_STOP();
    } catch (const common::RunStop&) {
    }
    std::ifstream in(problem() + ".TXT");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "partial");
    // The closed file and the emptied model matter because both are globals, and a later run in
    // the same process would otherwise start with them.
    EXPECT_EQ(exodus::EXO_OUTPUT.file, nullptr);
    EXPECT_EQ(exodus::EXO_MODEL.node_count, 0);
}

} // namespace
} // namespace exotest
