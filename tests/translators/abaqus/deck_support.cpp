/*
 * Writes a described model into the test's temporary directory, translates it and collects the
 * deck and the message boxes for the tests to examine. The record store, the common records and
 * the exporter's state outlive a test, so they are reset before and after it. The lookup helpers
 * work on the collected lines alone and compare whole lines.
 */
#include "tests/translators/abaqus/deck_support.h"

#include <fstream>
#include <sstream>

#include "common/record_registry.h"
#include "modeldb/record_store.h"
#include "tools/modelwriter/load_records.h"
#include "tools/modelwriter/model_text.h"

namespace abaqustest {

void DeckTest::SetUp() {
    InTempDir::SetUp();
    modeldb::reset_store();
    common::reset_all_records();
    abaqusexport::ABQ_STATE.services = {};
}

void DeckTest::TearDown() {
    modeldb::reset_store();
    abaqusexport::ABQ_STATE.services = {};
    common::reset_all_records();
    InTempDir::TearDown();
}

namespace {
bool g_load_records = false;
}  // namespace

DeckRun DeckTest::run_with_load_records(const std::string& description) {
    g_load_records = true;
    DeckRun out = run(description);
    g_load_records = false;
    return out;
}

DeckRun DeckTest::run(const std::string& description, abaqusexport::ShellServices services) {
    std::istringstream in(description);
    modelwriter::ModelText model = modelwriter::parse_model_text(in, "model");
    if (g_load_records) modelwriter::add_load_records(model.db, model.forces);
    model.db.write(dir() / "model");
    DeckRun out;
    // The hooks share ownership of this list, so it stays valid for any copy of them that outlives
    // this call.
    auto boxes = std::make_shared<std::vector<std::string>>();
    if (!services.message_box) {
        services.message_box = [boxes](const std::string& text, int) {
            boxes->push_back(text);
            return 5;
        };
    } else {
        // The caller's hook still chooses the answer; its text is recorded first.
        auto inner = services.message_box;
        services.message_box = [boxes, inner](const std::string& text, int style) {
            boxes->push_back(text);
            return inner(text, style);
        };
    }
    out.message = abaqusexport::translate_problem((dir() / "model").string(), (dir() / "out").string(), services);
    out.boxes = *boxes;
    // With no deck file the read yields nothing, so text and lines stay empty.
    std::ifstream deck(dir() / "out.INP", std::ios::binary);
    std::stringstream ss;
    ss << deck.rdbuf();
    out.text = ss.str();
    std::istringstream lines(out.text);
    for (std::string line; std::getline(lines, line);) out.lines.push_back(line);
    return out;
}

std::vector<std::string> DeckTest::block(const DeckRun& deck, const std::string& from) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& l : deck.lines) {
        if (!in) {
            if (l == from) {
                in = true;
                out.push_back(l);
            }
            continue;
        }
        // Tested only after the header is stored, since that starts with '*' too. From "*NODE",
        // "1,0", "** note", "*MASS" the first three are returned.
        if (!l.empty() && l[0] == '*' && l.rfind("**", 0) != 0) break;
        out.push_back(l);
    }
    return out;
}

int DeckTest::count(const DeckRun& deck, const std::string& line) {
    int n = 0;
    for (const std::string& l : deck.lines) n += l == line ? 1 : 0;
    return n;
}

// The -1 for a missing line is below every real index, so an order check needs a presence check as
// well.
int DeckTest::index_of(const DeckRun& deck, const std::string& line) {
    for (std::size_t k = 0; k < deck.lines.size(); ++k)
        if (deck.lines[k] == line) return static_cast<int>(k);
    return -1;
}

}  // namespace abaqustest
