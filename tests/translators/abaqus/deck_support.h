#pragma once
// Runs the exporter on a model written from a make-model description and
// returns the deck's lines.
#include <string>
#include <vector>

#include "tests/support/temp_dir_test.h"
#include "translators/abaqus/abaqus_export.h"

namespace abaqustest {

struct DeckRun {
    std::string message;              // what ended the translation
    std::vector<std::string> lines;   // the deck, one entry per line
    std::string text;
    std::vector<std::string> boxes;   // message-box texts shown
};

class DeckTest : public testsupport::InTempDir {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the model "model.*" from the description and translates it to out.INP.
    DeckRun run(const std::string& description, abaqusexport::ShellServices services = {});
    // The same with the load records that make-model adds (load_records.h).
    DeckRun run_with_load_records(const std::string& description);
    // Lines from the first line equal to `from` up to (not including) the next
    // line starting with '*' that is not a comment.
    static std::vector<std::string> block(const DeckRun& deck, const std::string& from);
    static int count(const DeckRun& deck, const std::string& line);
    static int index_of(const DeckRun& deck, const std::string& line);
};

}  // namespace abaqustest
