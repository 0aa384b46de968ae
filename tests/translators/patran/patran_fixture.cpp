/*
 * Builds neutral-file text card by card and drives the importer on it: the whole run, the reading
 * alone, or the writing of the command file alone. The importer keeps its state in globals, so
 * SetUp resets them and installs services that record each call in the fixture's members. The exit
 * service throws RunStop, which brings control back from deep inside the importer to the helper
 * that started it. Results are then read from the scratch database or from the text of the .GEO
 * file.
 */
#include "tests/translators/patran/patran_fixture.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/file_units.h"
#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "translators/patran/patran_db.h"
#include "translators/patran/patran_geo.h"
#include "translators/patran/patran_main.h"
#include "translators/patran/patran_reader.h"
#include "translators/patran/patran_services.h"
#include "translators/patran/patran_state.h"

namespace pattest {

// The width is a minimum: -1.0 fills all 16 columns, but -1e100 needs 17 and would shift the
// fields after it.
std::string e16(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%16.9E", v);
    return buf;
}

std::string i8(std::int32_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%8d", v);
    return buf;
}

// The card count kc is written as given and not compared with the cards that follow, which lets a
// test state a wrong count on purpose.
Neutral& Neutral::header(std::int32_t it, std::int32_t id, std::int32_t iv, std::int32_t kc, std::int32_t n1,
                         std::int32_t n2, std::int32_t n3, std::int32_t n4, std::int32_t n5) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%2d", it);
    return card(buf + i8(id) + i8(iv) + i8(kc) + i8(n1) + i8(n2) + i8(n3) + i8(n4) + i8(n5));
}

Neutral& Neutral::card(const std::string& c) {
    text += c + "\n";
    return *this;
}

Neutral& Neutral::reals(std::initializer_list<double> values, int per_card) {
    std::string c;
    int n = 0;
    for (double v : values) {
        c += e16(v);
        if (++n == per_card) {
            card(c);
            c.clear();
            n = 0;
        }
    }
    // Writes the partly filled last card: 12 values at five to a card give cards of 5, 5 and 2. An
    // empty list writes no card.
    if (n > 0) card(c);
    return *this;
}

Neutral& Neutral::ints(std::initializer_list<std::int32_t> values, int per_card) {
    std::string c;
    int n = 0;
    for (std::int32_t v : values) {
        c += i8(v);
        if (++n == per_card) {
            card(c);
            c.clear();
            n = 0;
        }
    }
    if (n > 0) card(c);
    return *this;
}

// The two cards written here must match the count of 2 in the header. The six flags of pspc start
// in column 29, after 2 + 3 x 8 + 2 characters.
Neutral& Neutral::node(std::int32_t id, double x, double y, double z, std::int32_t cid, const std::string& pspc) {
    header(1, id, 0, 2);
    reals({x, y, z});
    return card("1G" + i8(6) + i8(0) + i8(cid) + "  " + pspc);
}

Neutral& Neutral::element(std::int32_t id, std::int32_t shape, std::vector<std::int32_t> nodes, std::int32_t config,
                          std::int32_t pid, std::array<double, 3> theta, std::vector<double> additional) {
    const std::int32_t n = static_cast<std::int32_t>(nodes.size());
    // Rounds up: 10 nodes take 9 / 10 + 1 = 1 card and 11 take 2. For no nodes, -1 / 10 truncates
    // to 0, so one card is still counted.
    const std::int32_t node_cards = (n - 1) / 10 + 1;
    // The same rounding would count one card for an empty list, so that case is set to 0 apart.
    const std::int32_t add_cards = additional.empty() ? 0 : (static_cast<std::int32_t>(additional.size()) - 1) / 5 + 1;
    header(2, id, shape, 1 + node_cards + add_cards, static_cast<std::int32_t>(additional.size()));
    card(i8(n) + i8(config) + i8(pid) + i8(0) + e16(theta[0]) + e16(theta[1]) + e16(theta[2]));
    std::string c;
    int k = 0;
    for (std::int32_t v : nodes) {
        c += i8(v);
        if (++k == 10) {
            card(c);
            c.clear();
            k = 0;
        }
    }
    // An element without nodes gets an empty card here, keeping the packet in step with the count
    // in its header.
    if (k > 0 || n == 0) card(c);
    std::string a;
    k = 0;
    for (double v : additional) {
        a += e16(v);
        if (++k == 5) {
            card(a);
            a.clear();
            k = 0;
        }
    }
    if (k > 0) card(a);
    return *this;
}

Neutral& Neutral::end() { return header(99, 0, 0, 1); }

// The temporary folder comes first because the scratch and output paths are built from it. The
// recorded members are not cleared, so a test that calls TearDown and SetUp midway keeps earlier
// boxes, notices and exits.
void PatTest::SetUp() {
    InTempDir::SetUp();
    modeldb::reset_store();
    modeldb::select_flavour(modeldb::Flavour::translator);
    const auto scratch = dir() / "scratch";
    modeldb::set_file_namer([scratch](std::string_view suffix) {
        return std::filesystem::path(scratch.string() + std::string(suffix));
    });
    patran::pat_reset_run();
    patran::GEO_WRITER_STATE.reset();
    patran::PatShellServices s;
    // Read at the time of the call, so a test can change process_args after SetUp.
    s.process_argument_count = [this] { return process_args; };
    s.ask_file = [this](std::int32_t kind) { asked.push_back(kind); };
    s.problem_path = [this] { return input(); };
    // Replies are taken from the front of answers, one per box; once they run out, each box gets
    // 5.
    s.message_box = [this](std::string_view text, std::int32_t) {
        boxes.emplace_back(text);
        if (answers.empty()) return std::int32_t{5};
        const std::int32_t a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    s.show_status = [this](std::int32_t p) { statuses.push_back(p); };
    s.notice = [this](const std::string& line) { notices.push_back(line); };
    s.mark_incomplete = [this] { incomplete = true; };
    // A fixed time keeps the output the same from run to run.
    s.date_time = [] { return std::array<std::int32_t, 6>{2011, 3, 7, 9, 5, 3}; };
    s.exit_translator = [this] {
        ++exits;
        throw common::RunStop("EXIT_TRANSLATOR", patran::kTranslatorExitReason);
    };
    patran::set_pat_services(std::move(s));
    patran::set_pat_default_output_path(output());
}

// The services hold a pointer to this fixture, so they are replaced before it goes away; the
// folder is removed last.
void PatTest::TearDown() {
    patran::pat_reset_run();
    patran::reset_pat_services();
    modeldb::reset_store();
    InTempDir::TearDown();
}

void PatTest::read(const Neutral& n) {
    write_input(n);
    try {
        patran::PAT_OPEN_INPUT();
        patran::PAT_CREATE_DATABASE();
        patran::PAT_RESET_READER();
        patran::PAT_READ_PACKETS();
    } catch (const common::RunStop& stop) {
        ADD_FAILURE() << "the reading ended the run: " << stop.what() << (boxes.empty() ? "" : " / " + boxes.back());
    }
}

// Any RunStop counts as failure, whatever its reason; other exceptions pass through to the test.
bool PatTest::read_fails(const Neutral& n) {
    write_input(n);
    try {
        patran::PAT_OPEN_INPUT();
        patran::PAT_CREATE_DATABASE();
        patran::PAT_RESET_READER();
        patran::PAT_READ_PACKETS();
    } catch (const common::RunStop&) {
        return true;
    }
    return false;
}

std::string PatTest::read_text(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// PAT_MAIN is expected to end by the exit service's throw, so a plain return or a stop for another
// reason fails the test.
std::string PatTest::run(const Neutral& n) {
    write_input(n);
    try {
        patran::PAT_MAIN();
        ADD_FAILURE() << "PAT_MAIN returned";
    } catch (const common::RunStop& stop) {
        EXPECT_EQ(stop.reason(), patran::kTranslatorExitReason) << stop.what();
    }
    return read_text(output() + ".GEO");
}

// No input is opened: fill puts the records straight into the new, empty database.
std::vector<std::string> PatTest::geo_of(const std::function<void()>& fill) {
    patran::PAT_CREATE_DATABASE();
    patran::PAT_RESET_READER();
    fill();
    patran::PAT_WRITE_GEO_FILE();
    // Closing flushes the buffered text to disk before it is read back; the unit is then cleared
    // so that it does not keep a closed stream.
    std::fclose(patran::PAT_UNITS.geo);
    patran::PAT_UNITS.geo = nullptr;
    patran::PAT_UNITS.geo_open = 0;
    auto lines = split_lines(read_text((dir() / "Translator.GEO").string()));
    if (lines.size() >= 2) lines.erase(lines.begin(), lines.begin() + 2);
    return lines;
}

std::int32_t I(std::int32_t file, std::int32_t item, std::int32_t word) { return patran::db_get_i(file, item, word); }
float R(std::int32_t file, std::int32_t item, std::int32_t word) { return patran::db_get_r(file, item, word); }
bool exists(std::int32_t file, std::int32_t item) { return patran::db_exists(file, item); }

// A closing CR LF adds no empty last line: "a\r\n" gives one line and "a\r\n\r\nb" gives three. A
// lone LF stays inside its line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace pattest
