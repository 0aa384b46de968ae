/*
 * Prepares model databases word by word, runs the exporter with its shell services replaced by
 * recording lambdas, and reads the resulting text back into a ParsedText. SetUp has to run before
 * an export, since it resets the global store and run state and installs the services; the exit
 * service throws, which is how control returns to run_exporter. parse_text moves a Cursor through
 * the lines strictly forward, checking declared counts against the lists found, and the first
 * mismatch becomes a test failure.
 */
#include "tests/translators/exodus/exodus_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/file_units.h"
#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "translators/exodus/exodus_main.h"
#include "translators/exodus/exodus_services.h"

namespace exotest {

// The words set below stay under these figures: .EPR uses word 62, .ELE goes up to 39, and the
// .LOD value word 29 + 9 * (c - 1) is 479 for load case 51.
ModelBuilder::ModelBuilder() {
    db.set_fields(".EPR", 128);
    db.set_fields(".LOD", 480);
    db.set_fields(".ELE", 64);
}

void ModelBuilder::node(std::int32_t n, float x, float y, float z) {
    db.set_float(".NOD", n, 5, x);
    db.set_float(".NOD", n, 6, y);
    db.set_float(".NOD", n, 7, z);
}

void ModelBuilder::group(std::int32_t g, std::int32_t type) { db.set_int(".EGR", g, 1, type); }

void ModelBuilder::element(std::int32_t e, std::int32_t g, const std::vector<std::int32_t>& nodes,
                           std::int32_t block, std::array<std::int32_t, 6> face_tags) {
    db.set_int(".ELE", e, 1, g);
    db.set_int(".ELE", e, 4, static_cast<std::int32_t>(nodes.size()));
    // Node numbers fill words 5 to 31, so an element can have at most 27 nodes; a 28th would land
    // in word 32 and be overwritten by the block key.
    for (std::size_t i = 0; i < nodes.size(); ++i) db.set_int(".ELE", e, 5 + static_cast<std::int32_t>(i), nodes[i]);
    db.set_int(".ELE", e, 32, block);
    for (int f = 0; f < 6; ++f) db.set_int(".ELE", e, 34 + f, face_tags[static_cast<std::size_t>(f)]);
}

void ModelBuilder::face_flags(std::int32_t e, std::int32_t flags) { db.set_int(".EPR", e, 62, flags); }

void ModelBuilder::load(std::int32_t n, std::int32_t c, float value, std::int32_t flags) {
    // Load cases count from 1 and lie 9 words apart: case 1 uses words 22 and 29, case 2 words 31
    // and 38.
    db.set_int(".LOD", n, 22 + 9 * (c - 1), flags);
    db.set_float(".LOD", n, 29 + 9 * (c - 1), value);
}

void ModelBuilder::load_case(std::int32_t c) { db.set_int(".MAS", 3, 31, c); }

void ExoTest::SetUp() {
    // The base class goes first because problem() below is built from dir().
    InTempDir::SetUp();
    modeldb::reset_store();
    modeldb::select_flavour(modeldb::Flavour::translator);
    common::PROBLEM_NAME_SLOTS.reset();
    common::PROBLEM_NAME_SLOTS.path[0] = problem();
    exodus::exo_reset_run();
    exodus::ExoShellServices s;
    s.arg_count = [this] { return arg_count; };
    s.message_box = [this](std::string_view text, std::int32_t) {
        boxes.emplace_back(text);
        // Once the scripted answers are used up, every further box gets 5, so a test lists only
        // the answers it cares about.
        if (answers.empty()) return std::int32_t{5};
        const std::int32_t a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    s.ask_file = [this](std::int32_t kind) { asked.push_back(kind); };
    s.mark_incomplete = [this] { incomplete = true; };
    // A fixed date and time keeps the exported text the same from run to run.
    s.date_time = [] { return std::array<std::int32_t, 6>{2011, 3, 7, 9, 5, 3}; };
    s.exit_translator = [this] {
        ++exits;
        // Throwing unwinds out of the exporter to the catch in run_exporter, which recognises this
        // stop by its reason.
        throw common::RunStop("EXIT_TRANSLATOR", exodus::kTranslatorExitReason);
    };
    exodus::set_exo_services(std::move(s));
}

void ExoTest::TearDown() {
    // The installed services capture this fixture, so they have to be removed before it is
    // destroyed.
    exodus::exo_reset_run();
    exodus::reset_exo_services();
    modeldb::reset_store();
    common::PROBLEM_NAME_SLOTS.reset();
    InTempDir::TearDown();
}

std::string ExoTest::run_exporter() {
    try {
        exodus::EXO_MAIN();
        // A normal return counts as a failure, because the exporter is expected to finish through
        // a RunStop.
        ADD_FAILURE() << "EXO_MAIN returned";
    } catch (const common::RunStop& stop) {
        EXPECT_EQ(stop.reason(), exodus::kTranslatorExitReason) << stop.what();
    }
    // A run that wrote no text gives an empty string, the same as an empty file; output_exists()
    // tells them apart.
    if (!output_exists()) return {};
    std::ifstream in(problem() + ".TXT", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool ExoTest::output_exists() const { return std::filesystem::exists(problem() + ".TXT"); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    // Keeps a last line that has no newline, while a final newline adds no empty line: "a\n\nb\n"
    // gives "a", "" and "b".
    if (!line.empty()) lines.push_back(line);
    return lines;
}

namespace {

// Reading position in the text: at is the index of the next unread line, and ok turns false at the
// first mismatch and stays so.
struct Cursor {
    std::vector<std::string> lines;
    std::size_t at = 0;
    bool ok = true;

    const std::string& peek() const {
        // Static, so that the reference returned past the end stays valid.
        static const std::string none;
        return at < lines.size() ? lines[at] : none;
    }
    std::string take() {
        if (at >= lines.size()) {
            fail("text ended early");
            return {};
        }
        return lines[at++];
    }
    void fail(const std::string& what) {
        // Only the first mismatch is reported, since later ones are mostly its consequences; the
        // loops of parse_text also stop on ok.
        if (ok) ADD_FAILURE() << "line " << at + 1 << ": " << what << " [" << peek() << "]";
        ok = false;
    }
    void expect_starts(const std::string& prefix) {
        const std::string l = take();
        if (l.rfind(prefix, 0) != 0) {
            // take() has already moved on, so the position steps back for the message to show the
            // offending line, then forward again to continue after it.
            --at;
            fail("expected \"" + prefix + "\"");
            ++at;
        }
    }
    std::vector<std::string> words(const std::string& l) const {
        std::istringstream in(l);
        std::vector<std::string> w;
        std::string s;
        while (in >> s) w.push_back(s);
        return w;
    }
    std::vector<std::int64_t> ints(std::size_t n) {
        std::vector<std::int64_t> v;
        const auto w = words(take());
        for (std::size_t i = 0; i < n && i < w.size(); ++i) v.push_back(std::stoll(w[i]));
        if (v.size() != n) fail("too few numbers");
        // Padding with zeros lets callers index all n values even after a failure; numbers beyond
        // n on the line are ignored.
        v.resize(n, 0);
        return v;
    }
    // n integers over as many lines as they take; the last line must end
    // with the last of them.
    std::vector<std::int32_t> int_run(std::int64_t n) {
        std::vector<std::int32_t> v;
        while (static_cast<std::int64_t>(v.size()) < n && ok) {
            // A line starting with "!" opens the next section, so meeting one here means the list
            // is short. With n = 0 the loop reads no line at all.
            if (peek().rfind("!", 0) == 0 || at >= lines.size()) {
                fail("list ends before its declared length");
                break;
            }
            // Whole lines are consumed: for n = 10, lines of 8 and 4 numbers give 12 values, which
            // the check below reports.
            for (const auto& w : words(take())) v.push_back(std::stoi(w));
        }
        if (static_cast<std::int64_t>(v.size()) > n) fail("list longer than declared");
        return v;
    }
};

} // namespace

ParsedText parse_text(const std::string& text) {
    ParsedText p;
    Cursor c{lines_of(text)};
    c.expect_starts("! Database Title");
    c.take();
    c.expect_starts("! Database initial variables");
    c.expect_starts("         3      2.03");
    auto v = c.ints(3);
    p.nodes = static_cast<std::int32_t>(v[0]);
    p.elements = static_cast<std::int32_t>(v[1]);
    p.blocks = static_cast<std::int32_t>(v[2]);
    v = c.ints(2);
    p.node_sets = static_cast<std::int32_t>(v[0]);
    p.side_sets = static_cast<std::int32_t>(v[1]);
    v = c.ints(2);
    p.node_set_len = static_cast<std::int32_t>(v[0]);
    v = c.ints(3);
    p.side_len = static_cast<std::int32_t>(v[0]);
    p.side_node_len = static_cast<std::int32_t>(v[1]);
    // Each side node line carries one node and one factor, so both totals have to match.
    if (v[1] != v[2]) c.fail("node list and distribution factors differ");
    if (p.nodes > 0) {
        c.expect_starts("! Coordinate names");
        c.expect_starts("CORDX");
        c.expect_starts("! Coordinates");
        for (std::int32_t i = 0; i < p.nodes && c.ok; ++i) {
            const auto w = c.words(c.take());
            if (w.size() != 3) c.fail("coordinate line without three values");
            else p.coords.push_back({std::stod(w[0]), std::stod(w[1]), std::stod(w[2])});
        }
        c.expect_starts("! Node number map");
        c.expect_starts("sequence 1..numnp");
    }
    // The two element maps are optional, so the line is only peeked at until it proves to be their
    // heading.
    if (c.peek().rfind("! Element number map", 0) == 0) {
        c.take();
        c.expect_starts("sequence 1..numel");
        c.expect_starts("! Element order map");
        c.expect_starts("sequence 1..numel");
    }
    std::int32_t written = 0;
    for (std::int32_t b = 0; b < p.blocks && c.ok; ++b) {
        ParsedText::Block blk;
        c.expect_starts("! Element block");
        const std::string l = c.take();
        const auto w = c.words(l);
        if (w.size() < 3) c.fail("block line");
        else {
            blk.id = std::stoi(w[0]);
            blk.count = std::stoi(w[1]);
            blk.name = w[2];
        }
        const auto npe = c.ints(2);
        blk.npe = static_cast<std::int32_t>(npe[0]);
        c.expect_starts("! Connectivity");
        // The product is formed in 64 bits, as two large declared counts could overflow 32.
        const auto values = c.int_run(static_cast<std::int64_t>(blk.npe) * blk.count);
        // Element e takes values e * npe up to (e + 1) * npe. The list may be short after a
        // failure, so both ends are clamped: with npe 4 and 6 values, element 1 gets values 4 and
        // 5 only. A block with npe 0 gets no lists.
        for (std::int32_t e = 0; e < blk.count && blk.npe > 0; ++e)
            blk.conn.emplace_back(values.begin() + std::min<std::ptrdiff_t>(e * blk.npe, values.size()),
                                  values.begin() + std::min<std::ptrdiff_t>((e + 1) * blk.npe, values.size()));
        written += blk.count;
        p.block_list.push_back(blk);
    }
    if (written != p.elements) c.fail("blocks hold " + std::to_string(written) + " elements");
    if (p.node_sets > 0) {
        // The literal 1 means that exactly one node set is accepted here.
        c.expect_starts("! Node sets                           1");
        c.expect_starts("! Len node set node list");
        c.expect_starts("! Len node set dist fact list");
        c.expect_starts("! Nodal point set");
        const auto h = c.ints(3);
        // The set repeats its length, which has to equal the one read from the initial variables.
        if (h[1] != p.node_set_len) c.fail("node set length differs from the header");
        for (std::int64_t i = 0; i < h[1] && c.ok; ++i) {
            const auto w = c.words(c.take());
            if (w.size() != 2) c.fail("node set line");
            else {
                p.set_nodes.push_back(std::stoi(w[0]));
                p.set_values.push_back(std::stod(w[1]));
            }
        }
    }
    if (p.side_sets > 0) {
        c.expect_starts("! Number of Side Sets");
        const auto tot = c.ints(3);
        if (tot[0] != p.side_len || tot[1] != p.side_node_len) c.fail("side-set totals differ from the header");
        std::int64_t sides = 0, nodes = 0;
        for (std::int32_t s = 0; s < p.side_sets && c.ok; ++s) {
            ParsedText::SideSet set;
            // The four numbers are the set's id, its number of sides, its nodes and its factors.
            const auto h = c.ints(4);
            set.id = static_cast<std::int32_t>(h[0]);
            if (h[2] != h[3]) c.fail("node and factor counts of a set differ");
            c.expect_starts("! Elements and sides for side sets");
            // Elements and sides alternate, two numbers for each side: "7 1 7 3" becomes (7, 1)
            // and (7, 3). The i + 1 bound below drops an unpaired last number.
            const auto pairs = c.int_run(2 * h[1]);
            for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) set.sides.emplace_back(pairs[i], pairs[i + 1]);
            c.expect_starts("! Nodes and Distribution Factors for side sets");
            for (std::int64_t i = 0; i < h[2] && c.ok; ++i) {
                const auto w = c.words(c.take());
                // The factor has to be present but is not kept.
                if (w.size() != 2) c.fail("side node line");
                else set.nodes.push_back(std::stoi(w[0]));
            }
            sides += h[1];
            nodes += h[2];
            p.side_list.push_back(set);
        }
        // Sums over the sets read are compared with the header, so a set that is consistent in
        // itself but does not fit the totals is still noticed.
        if (sides != p.side_len || nodes != p.side_node_len) c.fail("side sets do not add up to the header");
    }
    c.expect_starts("! Property data goes here");
    // Every line has to be consumed; anything left means a section was longer than its counts
    // declared.
    if (c.at != c.lines.size()) c.fail("text after the closing line");
    return p;
}

} // namespace exotest
