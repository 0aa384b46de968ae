// NOLVA as a process on damaged and attacked model databases: copies of the
// example databases cut short or with bytes inserted or removed, with a
// header word that the rest of a model file contradicts (the word named),
// with a record that holds another item number than the index gives it, or
// with equation numbers that no numbering gives, never end as a normal run,
// and a refused run says it failed; the run status says converged only
// after a run that converged; a symbolic or hard link
// planted in the place of any file the solver writes never leads a write to
// another name; a second run of a problem that
// is being analysed is refused and the first is unharmed, and a crashed
// run's lock blocks nobody; a termination signal that arrives while the
// solver starts or while it orders the equations has a message of its own; a file-size limit ends the run
// with the file and the cause named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/le_bytes.h"
#include "common/written_files.h"
#include "modeldb/store_format.h"
#include "result_files.h"
#include "tests/support/fuzz_settings.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;

const char* const NORMAL_END = "S O L U T I O N   T I M E S";

std::vector<std::uint8_t> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file of a folder with its bytes.
std::map<std::string, std::vector<std::uint8_t>> snapshot(const fs::path& dir) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename().string()] = bytes_of(e.path());
    return files;
}

// The files a run changed or made: those of `after` not in `before` with
// the same bytes.
std::set<std::string> changed_files(const std::map<std::string, std::vector<std::uint8_t>>& before,
                                    const std::map<std::string, std::vector<std::uint8_t>>& after) {
    std::set<std::string> changed;
    for (const auto& [name, content] : after) {
        const auto b = before.find(name);
        if (b == before.end() || b->second != content) changed.insert(name);
    }
    return changed;
}

// A fresh folder d holding the files of `model`.
void put_model(const fs::path& d, const std::map<std::string, std::vector<std::uint8_t>>& model) {
    fs::remove_all(d);
    fs::create_directories(d);
    for (const auto& [file, content] : model) put_bytes(d / file, content);
}

// The model's own bytes of `name` when it has that file (so that a read of
// it finds a valid file), else some text.
std::vector<std::uint8_t> outside_bytes(const std::map<std::string, std::vector<std::uint8_t>>& model,
                                        const std::string& name) {
    const auto own = model.find(name);
    return own != model.end() ? own->second : std::vector<std::uint8_t>{'k', 'e', 'e', 'p', '\n'};
}

class RunSafety : public testsupport::InTempDir {
protected:
    // The model database of an example, made by make-model as "<dir>/prob".
    // A name ending in ".model" is a model description the test wrote.
    void make_example(const fs::path& dir, const std::string& example) const {
        fs::create_directories(dir);
        const auto model = example.ends_with(".model") ? fs::path(example)
                                                       : fs::path(TARNVALE_SOURCE_DIR) / "examples" / (example + ".model");
        const auto made = testsupport::run_program("make-model", {model.string(), "prob"}, options(dir));
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }
    static testsupport::ProgramOptions options(const fs::path& dir) { return testsupport::solver_run_options(dir); }
    static testsupport::ProgramResult nolva(const fs::path& dir) {
        return testsupport::run_program("NOLVA", {"-batch", "prob"}, options(dir));
    }
    // NOLVA on "<cwd>/prob" in a child process with its standard error in
    // the file err; prepare runs in the child just before the program.
    static pid_t start_nolva(const fs::path& err, const std::function<void()>& prepare) {
        const std::string exe = testsupport::bin_path("NOLVA").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            ::setenv("TARNVALE_MEMORY_CAP_MB", "64", 1);
            prepare();
            ::execl(exe.c_str(), exe.c_str(), "-batch", "prob", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }
    // NOLVA on "<dir>/prob" as start_nolva starts it, held while it orders
    // the equations (it waits there on a FIFO, the ordering library's own
    // signal handler in place): returns its pid once it waits, with the
    // FIFO's writing end in `holder`; -1 (and the reason in `why`) when it
    // ended before.
    static pid_t start_nolva_held_in_ordering(const fs::path& dir, const fs::path& err, int& holder,
                                              std::string& why) {
        holder = -1;
        const fs::path fifo = dir / "ordering.fifo";
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            why = std::string("mkfifo: ") + std::strerror(errno);
            return -1;
        }
        const pid_t pid = start_nolva(err, [&fifo] { ::setenv("TARNVALE_TEST_ORDERING_HOLD", fifo.c_str(), 1); });
        // The FIFO opens for writing once the run waits in the ordering.
        while (pid >= 0) {
            holder = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (holder >= 0) break;
            if (errno != ENXIO) {
                why = std::string("the FIFO cannot be opened: ") + std::strerror(errno);
                return -1;
            }
            if (int status = 0; ::waitpid(pid, &status, WNOHANG) != 0) {
                why = "the run ended before the ordering: " + text_of(err);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pid;
    }
    // A run in dir that a termination signal ended: with the signal's own
    // message, on standard error (the file err) and in the log, no memory
    // text and no normal end.
    static void expect_ended_by_termination(const fs::path& dir, int status, const fs::path& err) {
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << text_of(err);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(has(text_of(err), "termination signal (SIGTERM")) << text_of(err);
        EXPECT_TRUE(has(text_of(dir / "prob.LOG"), "termination signal (SIGTERM")) << text_of(dir / "prob.LOG");
        EXPECT_FALSE(has(text_of(err), "Not enough memory"));
        EXPECT_FALSE(has(text_of(dir / "prob.OUT"), NORMAL_END));
    }
    // The timing tables of converged passes in the report (a two-pass run
    // prints one per pass).
    static int converged_passes(const fs::path& dir) {
        const std::string report = text_of(dir / "prob.OUT");
        int n = 0;
        for (auto at = report.find(NORMAL_END); at != std::string::npos; at = report.find(NORMAL_END, at + 1)) ++n;
        return n;
    }
    static bool ended_normally(const fs::path& dir, const testsupport::ProgramResult& r, int passes = 1) {
        return r.exit_code == 1 && converged_passes(dir) >= passes;
    }
    // The models of models_of_every_file_kind(), each made and run to a
    // normal end: the files of each after its run, its converged passes,
    // and for each kind of model file (".NOD") the first model that has one.
    struct EveryFileKind {
        std::map<std::string, std::map<std::string, std::vector<std::uint8_t>>> made;
        std::map<std::string, int> passes;
        std::map<std::string, std::string> model_of_kind;
    };
    EveryFileKind make_models_of_every_file_kind() const;
};

// Bounded mutation of the example databases: one file of a fresh copy is cut
// short, or gets bytes inserted or removed before its end; the run must never
// end normally (a changed value inside a record would be another model, not
// damage, and is not made here). Every damaged run ends by itself with a
// message naming the damaged file, never by a signal.
TEST_F(RunSafety, DamagedExampleDatabasesNeverEndNormally) {
    const auto settings = testsupport::fuzz_settings("DAMAGED_MODEL", 20240611u, 12);
    std::mt19937 rng(settings.seed);
    const auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    const std::vector<std::string> examples{"cantilever", "two-bar-truss", "explicit-oscillator",
                                            "cantilever-gravity", "contact-tetrahedra"};
    // Each example as made, and a run of it as it is: the test is about
    // damage only when the undamaged database ends normally (with as many
    // converged passes as a damaged copy would need to pass for normal).
    std::map<std::string, std::map<std::string, std::vector<std::uint8_t>>> made;
    std::map<std::string, int> passes;
    for (const auto& example : examples) {
        const fs::path d = dir() / ("made-" + example);
        make_example(d, example);
        made[example] = snapshot(d);
        const auto run = nolva(d);
        passes[example] = converged_passes(d);
        ASSERT_TRUE(ended_normally(d, run)) << example << ": the undamaged database must run\n" << run.err;
    }
    int normal_ends = 0;
    for (int round = 0; round < settings.rounds; ++round) {
        const std::string& example = examples[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(examples.size()) - 1))];
        const auto& files = made[example];
        auto file = files.begin();
        std::advance(file, pick(0, static_cast<std::int64_t>(files.size()) - 1));
        std::vector<std::uint8_t> bytes = file->second;
        const auto size = static_cast<std::int64_t>(bytes.size());
        std::string what;
        switch (pick(0, 2)) {
        case 0: {
            const std::int64_t keep = pick(0, size - 1);
            bytes.resize(static_cast<std::size_t>(keep));
            what = "cut to " + std::to_string(keep) + " bytes";
            break;
        }
        case 1: {
            const std::int64_t at = pick(0, size - 1), n = pick(1, 64);
            std::vector<std::uint8_t> extra(static_cast<std::size_t>(n));
            for (auto& b : extra) b = static_cast<std::uint8_t>(pick(0, 255));
            bytes.insert(bytes.begin() + at, extra.begin(), extra.end());
            what = std::to_string(n) + " bytes inserted at " + std::to_string(at);
            break;
        }
        default: {
            const std::int64_t at = pick(0, size - 1), n = pick(1, std::min<std::int64_t>(64, size - at));
            bytes.erase(bytes.begin() + at, bytes.begin() + at + n);
            what = std::to_string(n) + " bytes removed at " + std::to_string(at);
        }
        }
        const std::string label = "round " + std::to_string(round) + ": " + example + ", " + file->first + " " + what;
        const fs::path d = dir() / ("round-" + std::to_string(round));
        fs::create_directories(d);
        for (const auto& [name, content] : files) put_bytes(d / name, content);
        put_bytes(d / file->first, bytes);
        const auto run = nolva(d);
        EXPECT_FALSE(run.timed_out) << label;
        EXPECT_EQ(run.term_signal, 0) << label;
        EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << label;
        if (ended_normally(d, run, passes[example])) {
            ++normal_ends;
            ADD_FAILURE() << label << ": the run ended normally";
        } else {
            EXPECT_TRUE(has(run.err, file->first)) << label << ": the message names the file\n" << run.err;
        }
        fs::remove_all(d);
    }
    EXPECT_EQ(normal_ends, 0);
}

// The store files (header, field table, index, records) among a folder's files.
bool is_store_file(const std::vector<std::uint8_t>& b) {
    if (b.size() < modeldb::kHeaderBytes) return false;
    modeldb::HeaderWords h;
    for (std::size_t w = 0; w < h.size(); ++w) h[w] = common::get_i32(b.data() + 4 * w);
    return !modeldb::check_header(h, b.size(), true).has_value();
}

// The items of a store file: its layout and its index (the data record of
// item b at [b - 1]).
struct StoreItems {
    modeldb::StoreGeometry g;
    std::vector<std::int32_t> index;

    explicit StoreItems(const std::vector<std::uint8_t>& b)
        : g(modeldb::StoreGeometry::make(common::get_i32(b.data()), common::get_i32(b.data() + 4),
                                         common::get_i32(b.data() + 8))) {
        for (std::int64_t item = 1; item <= g.C; ++item)
            index.push_back(common::get_i32(b.data() + g.index_slot_pos(item)));
    }
    std::vector<std::int32_t> present() const {
        std::vector<std::int32_t> items;
        for (std::size_t k = 0; k < index.size(); ++k)
            if (index[k] != 0) items.push_back(static_cast<std::int32_t>(k + 1));
        return items;
    }
    std::int32_t record(std::int32_t item) const { return index[static_cast<std::size_t>(item) - 1]; }
    // Word w of item `item`'s record set to `value`.
    void put_word(std::vector<std::uint8_t>& b, std::int32_t item, int w, std::int32_t value) const {
        common::put_i32(b.data() + g.data_record_pos(record(item)) + 4 * w, value);
    }
    // The index slots of two items swapped.
    void swap_slots(std::vector<std::uint8_t>& b, std::int32_t first, std::int32_t second) const {
        common::put_i32(b.data() + g.index_slot_pos(first), record(second));
        common::put_i32(b.data() + g.index_slot_pos(second), record(first));
    }
};

// The refusal of a record that holds another item number than the one the
// index gives it, as the readers word it.
std::string holds_other_item(std::int32_t item, std::int32_t record, std::int32_t found) {
    return "item " + std::to_string(item) + ": the index gives it data record " + std::to_string(record) +
           ", whose word 0 holds item number " + std::to_string(found);
}

// Three small models that between them hold every kind of model file the
// solver reads, each of which runs to a normal end as it is.
struct SmallModel {
    std::string name, description;
};
std::vector<SmallModel> models_of_every_file_kind() {
    return {
        {"static",
         // Solids in a coordinate system of their own and a nodal one, a
         // force, a pressure on a face and a time curve.
         "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
         "group 1 45\nmaterial 1 ex=200000.0 nuxy=0.3\nreal 1 1 1.0\n"
         "csys 1 1 1 0 0 0 1 0 0 0 1 0 0 0\n"
         "brick 1 1 1 1 1 0.0 0.0 0.0 2.0 1.0 1.0 2 1 1\nrestrain-plane x 0.0 111\n"
         "ict 1 1 3 6\nforce 3 3 -10.0\npressure 2 5 1.0\ncurve 2 0.0 0.0 1.0 1.0\n"},
        {"dynamic",
         // A mass on a spring with an initial velocity on an accelerated base.
         "control end_time 0.05\ncontrol input_increment 0.005\ncontrol dynamic_analysis 1\n"
         "control integration_scheme 0\ncontrol dynamic_parameters 0.5 0.25\ncontrol ITERATION_METHOD 1\n"
         "control SOLVER_OPTION 1\ngroup 1 8\ngroup 2 21\nmaterial 1 ex=1000.0 nuxy=0.3\nreal 1 1 1.0\n"
         "real 2 2 10.0 10.0 10.0\nnode 1 0.0 0.0 0.0\nnode 2 1.0 0.0 0.0\nelement 1 1 1 1 1 2\n"
         "element 2 2 1 2 2\nrestraint 1 111\nrestraint 2 110\ninitial-velocity 2 0.5 0 0\n"
         "base-acceleration 2.0 0.0 0.0 curves=2,2,2\ncurve 2 0.0 0.0 10.0 10.0\nforce 2 1 1.0\n"},
        {"contact", "contact-tetrahedra"},
    };
}

RunSafety::EveryFileKind RunSafety::make_models_of_every_file_kind() const {
    EveryFileKind models;
    for (const auto& m : models_of_every_file_kind()) {
        const fs::path d = dir() / ("made-" + m.name);
        if (m.description.find('\n') == std::string::npos) {
            make_example(d, m.description);
        } else {
            put_bytes(dir() / (m.name + ".model"), std::vector<std::uint8_t>(m.description.begin(), m.description.end()));
            make_example(d, (dir() / (m.name + ".model")).string());
        }
        for (const auto& [name, content] : snapshot(d))
            if (is_store_file(content)) models.model_of_kind.emplace(fs::path(name).extension().string(), m.name);
        const auto run = nolva(d);
        EXPECT_TRUE(ended_normally(d, run)) << m.name << ": the model must run as it is\n" << run.err;
        EXPECT_EQ(drivertest::mas_word(d / "prob.MAS", 19, 13), 0) << m.name;
        models.made[m.name] = snapshot(d);
        models.passes[m.name] = converged_passes(d);
    }
    for (const char* kind : {".MAS", ".NOD", ".ELE", ".EGR", ".MAT", ".RLC", ".DSP", ".CSY", ".ICT", ".ITC", ".LOD",
                             ".PSR", ".INI", ".ILC", ".SL1", ".SL2"})
        EXPECT_TRUE(models.model_of_kind.count(kind)) << kind << " is in none of the models";
    return models;
}

// A header word that the rest of its model file contradicts (a count, the
// highest item, the record length, the capacity or the field count made
// lower, higher or negative), in every kind of model file: no run ends
// normally, the message names the file, and a run refused after it started
// says in the report, the log and the run status of ".MAS" that it failed.
// (A lowered highest item once hid items: the oscillator ran without its
// mass, a restraint file with highest item 0 without its reactions.) The
// reserved words 3 and 7 carry nothing to contradict and are left out.
TEST_F(RunSafety, HeaderWordsThatTheirFileContradictsNeverEndARunNormally) {
    const EveryFileKind models = make_models_of_every_file_kind();
    const auto& [made, passes, model_of_kind] = models;
    if (HasFailure()) return;

    enum Change { lowered, raised, negative };
    int normal_ends = 0;
    for (const auto& [kind, model] : model_of_kind) {
        const auto& files = made.at(model);
        const std::string name = "prob" + kind;
        for (const int word : {0, 1, 2, 4, 5, 6, 8}) {
            for (const Change change : {lowered, raised, negative}) {
                std::vector<std::uint8_t> bytes = files.at(name);
                const std::int32_t R = common::get_i32(bytes.data());
                const std::int32_t v = common::get_i32(bytes.data() + 4 * word);
                // A step that changes the layout the word describes: a record
                // of bytes, an index record of slots, a record's worth of fields.
                const std::int32_t step = word == 0 ? 128 : word == 1 ? R / 4 : word == 2 ? 32 : 1;
                const std::int32_t value = change == lowered ? v - step : change == raised ? v + step : v > 0 ? -v : -1;
                common::put_i32(bytes.data() + 4 * word, value);
                const std::string label = name + " (" + model + ") header word " + std::to_string(word) + " " +
                                          std::to_string(v) + " -> " + std::to_string(value);
                SCOPED_TRACE(label);
                const fs::path d = dir() / "mutated";
                fs::remove_all(d);
                fs::create_directories(d);
                for (const auto& [file, content] : files) put_bytes(d / file, content);
                put_bytes(d / name, bytes);
                const auto run = nolva(d);
                EXPECT_FALSE(run.timed_out);
                EXPECT_EQ(run.term_signal, 0);
                if (converged_passes(d) > passes.at(model)) {
                    ++normal_ends;
                    ADD_FAILURE() << "the run ended normally";
                    continue;
                }
                EXPECT_TRUE(has(run.err, name)) << "the message names the file\n" << run.err;
                // The first header word the message names is the one changed.
                const auto named = run.err.find("header word ");
                EXPECT_EQ(named == std::string::npos ? "" : run.err.substr(named, 14),
                          "header word " + std::to_string(word) + " ")
                    << run.err;
                EXPECT_TRUE(has(text_of(d / "prob.LOG"), name)) << text_of(d / "prob.LOG");
                if (kind == ".MAS") {
                    // Refused at start-up; the damaged master file stays as it is.
                    EXPECT_EQ(run.exit_code, 0);
                    EXPECT_EQ(bytes_of(d / name), bytes);
                    continue;
                }
                EXPECT_EQ(run.exit_code, 1);
                EXPECT_NE(drivertest::mas_word(d / "prob.MAS", 19, 13), 0) << "the run status says it failed";
                const std::string report = text_of(d / "prob.OUT");
                const std::string added = report.substr(std::min(report.size(), files.at("prob.OUT").size()));
                EXPECT_TRUE(has(added, name)) << "the report names the file\n" << added;
                EXPECT_TRUE(has(added, "T O T A L   R U N   T I M E")) << added;
            }
        }
    }
    EXPECT_EQ(normal_ends, 0);
}

// A record whose own item number (word 0) is not the item the index gives
// it, in every kind of model file: word 0 of the first item made 0, and the
// index slots of the first two items swapped. No run ends normally; the
// message names the file, the item, the record and the number it holds; a
// run refused after it started says in the run status that it failed. (The
// readers once acted on such records: an element dropped, a restraint moved
// to another node, another item's contact or load data read.)
TEST_F(RunSafety, RecordsHoldingAnotherItemNumberNeverEndARunNormally) {
    const EveryFileKind models = make_models_of_every_file_kind();
    if (HasFailure()) return;
    for (const auto& [kind, model] : models.model_of_kind) {
        const auto& files = models.made.at(model);
        const std::string name = "prob" + kind;
        const StoreItems store(files.at(name));
        const auto items = store.present();
        ASSERT_FALSE(items.empty()) << name;
        const std::int32_t a = items[0], b = items.size() > 1 ? items[1] : 0;
        for (const bool swapped : {false, true}) {
            if (swapped && b == 0) continue;
            std::vector<std::uint8_t> bytes = files.at(name);
            // Either item of a swapped pair may be read first.
            std::vector<std::string> fragments;
            if (swapped) {
                store.swap_slots(bytes, a, b);
                fragments = {holds_other_item(a, store.record(b), b), holds_other_item(b, store.record(a), a)};
            } else {
                store.put_word(bytes, a, 0, 0);
                fragments = {holds_other_item(a, store.record(a), 0)};
            }
            SCOPED_TRACE(name + " (" + model + "): " +
                         (swapped ? "index slots of items " + std::to_string(a) + " and " + std::to_string(b) +
                                        " swapped"
                                  : "word 0 of item " + std::to_string(a) + " made 0"));
            const fs::path d = dir() / "mutated";
            put_model(d, files);
            put_bytes(d / name, bytes);
            const auto named = [&](const std::string& err) {
                return has(err, name) &&
                       std::any_of(fragments.begin(), fragments.end(), [&](const auto& f) { return has(err, f); });
            };
            if (kind == ".LOD") {
                // The solver takes the nodal loads from the load patterns of
                // ".LDS"; the exporter to ABAQUS reads these records.
                const auto exported = testsupport::run_program("VLM2ABQ", {"prob", "out", "-batch"}, options(d));
                EXPECT_TRUE(named(exported.err)) << exported.err;
                continue;
            }
            const auto run = nolva(d);
            EXPECT_FALSE(run.timed_out);
            EXPECT_EQ(run.term_signal, 0);
            EXPECT_EQ(converged_passes(d), models.passes.at(model)) << "the run ended normally";
            EXPECT_TRUE(named(run.err)) << run.err;
            if (kind == ".MAS") {
                EXPECT_EQ(run.exit_code, 0) << "refused at start-up";
            } else {
                EXPECT_EQ(run.exit_code, 1);
                EXPECT_NE(drivertest::mas_word(d / "prob.MAS", 19, 13), 0) << "the run status says it failed";
            }
        }
    }
}

// The damaged example databases that once ran to a converged status with
// other answers (an element, a contact condition, a face pressure or a
// restraint read from another item's record, the load curve's points or a
// spring's constants read in the wrong order), and the two exporters on the
// first: each is refused, naming the file, the item and both numbers.
TEST_F(RunSafety, ExampleRecordsHoldingAnotherItemNumberAreRefusedByTheSolverAndTheExporters) {
    struct Case {
        std::string example, file;
        std::int32_t item, other;  // other: 0 with word 0 set to `value`, else the item swapped with
        std::int32_t value;
    };
    const std::vector<Case> cases{
        {"cantilever", ".ELE", 1, 0, 0},       {"contact-blocks", ".SL1", 1, 0, 0},
        {"contact-blocks", ".PSR", 11, 0, 0},  {"contact-blocks", ".DSP", 1, 0, 2},
        {"friction-block", ".ELE", 1, 104, 0}, {"explicit-oscillator", ".RLC", 1, 2, 0},
        {"cantilever", ".ITC", 1, 12, 0},
    };
    for (const auto& c : cases) {
        const fs::path d = dir() / (c.example + c.file);
        make_example(d, c.example);
        const fs::path path = d / ("prob" + c.file);
        std::vector<std::uint8_t> bytes = bytes_of(path);
        const StoreItems store(bytes);
        std::vector<std::string> fragments;
        if (c.other != 0) {
            store.swap_slots(bytes, c.item, c.other);
            fragments = {holds_other_item(c.item, store.record(c.other), c.other),
                         holds_other_item(c.other, store.record(c.item), c.item)};
        } else {
            store.put_word(bytes, c.item, 0, c.value);
            fragments = {holds_other_item(c.item, store.record(c.item), c.value)};
        }
        put_bytes(path, bytes);
        SCOPED_TRACE(c.example + " prob" + c.file + " item " + std::to_string(c.item));
        const auto named = [&](const std::string& err) {
            return has(err, "prob" + c.file) &&
                   std::any_of(fragments.begin(), fragments.end(), [&](const auto& f) { return has(err, f); });
        };
        const auto run = nolva(d);
        EXPECT_FALSE(ended_normally(d, run));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(named(run.err)) << run.err;
        EXPECT_NE(drivertest::mas_word(d / "prob.MAS", 19, 13), 0) << "the run status says it failed";
        if (c.example == "cantilever" && c.file == ".ELE") {
            for (const char* exporter : {"VLM2ABQ", "VLM2EXO"}) {
                const auto exported = testsupport::run_program(exporter, {"prob", "out", "-batch"}, options(d));
                EXPECT_TRUE(named(exported.err)) << exporter << ": " << exported.err;
            }
        }
    }
}

// Equation numbers of ".IDA" that no numbering gives: one equation shared
// by two degrees of freedom (271 -> 267 once moved the cantilever's tip to
// -0.305 instead of -17.72), a free or a prescribed equation dropped, a
// number beyond the equations, a negative one. Each is refused before the
// solution, naming the node and DOF; the run status says it failed.
TEST_F(RunSafety, EquationNumbersThatNoNumberingGivesAreRefused) {
    const fs::path reference = dir() / "reference";
    make_example(reference, "cantilever");
    const auto files = snapshot(reference);
    const auto ida = files.at("prob.IDA");
    std::vector<std::int32_t> eq(ida.size() / 4);
    for (std::size_t k = 0; k < eq.size(); ++k) eq[k] = common::get_i32(ida.data() + 4 * k);
    const std::int32_t vec_len = *std::max_element(eq.begin(), eq.end());
    const auto at = [&](std::int32_t number) {
        return static_cast<std::size_t>(std::find(eq.begin(), eq.end(), number) - eq.begin());
    };
    ASSERT_EQ(vec_len, 297);  // 270 free, 27 prescribed
    struct Case {
        std::size_t word;
        std::int32_t value;
        std::string fragment;
    };
    const std::vector<Case> cases{
        {at(271), 267, "equation number 267 is also that of node"},
        {at(12), 0, "equation 12 belongs to no degree of freedom"},
        {at(vec_len), 0, "equation 297 belongs to no degree of freedom"},
        {at(5), vec_len + 1, "equation number 298 lies outside 0..297"},
        {at(6), -1, "equation number -1 lies outside 0..297"},
    };
    for (const auto& c : cases) {
        const std::string dof = "node " + std::to_string(c.word / 6 + 1) + ", DOF " + std::to_string(c.word % 6 + 1);
        SCOPED_TRACE(dof + ": " + std::to_string(eq[c.word]) + " -> " + std::to_string(c.value));
        const fs::path d = dir() / "changed";
        put_model(d, files);
        std::vector<std::uint8_t> bytes = ida;
        common::put_i32(bytes.data() + 4 * c.word, c.value);
        put_bytes(d / "prob.IDA", bytes);
        const auto run = nolva(d);
        EXPECT_FALSE(ended_normally(d, run));
        EXPECT_TRUE(has(run.err, "prob.IDA")) << run.err;
        EXPECT_TRUE(has(run.err, c.fragment)) << run.err;
        if (c.value != 0) {
            EXPECT_TRUE(has(run.err, dof)) << run.err;
        }
        EXPECT_TRUE(has(text_of(d / "prob.OUT"), c.fragment));
        EXPECT_NE(drivertest::mas_word(d / "prob.MAS", 19, 13), 0) << "the run status says it failed";
    }
}

// Values that are not finite (NaN, an infinity, or a stress beyond the
// 4-byte reals of the result records) in the loads, the displacements or
// the stresses of a step: the run ends failed, naming the step and where the
// value first appeared (a NaN in the load patterns once gave a "converged"
// run whose every displacement was NaN); one in a real option, a real
// constant or a point of a time curve, which a run could take for no load
// or no mass, is refused when the file is read.
TEST_F(RunSafety, ValuesThatAreNotFiniteEndTheRunFailedNamingWhereTheyAppeared) {
    const std::uint32_t nan = 0x7FC00000u, inf = 0x7F800000u;
    struct Case {
        std::string label, example, file;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::vector<std::string> fragments;
    };
    const auto word = [](std::int32_t item, int w, std::uint32_t value) {
        return [=](std::vector<std::uint8_t>& b) {
            StoreItems(b).put_word(b, item, w, static_cast<std::int32_t>(value));
        };
    };
    // The cantilever's load pattern: -100 at the tip nodes' DOF 3.
    const auto loads = [](const std::function<float(float)>& f) {
        return [=](std::vector<std::uint8_t>& b) {
            for (std::size_t k = 0; k + 4 <= b.size(); k += 4)
                if (const float v = common::get_f32(&b[k]); v != 0) common::put_f32(&b[k], f(v));
        };
    };
    const std::string oscillator_moving =
        (std::filesystem::path(TARNVALE_SOURCE_DIR) / "examples" / "explicit-oscillator.model").string();
    const std::vector<Case> cases{
        {"a NaN in the load pattern", "cantilever", ".LDS",
         [](std::vector<std::uint8_t>& b) { common::put_i32(&b[4 * 29], static_cast<std::int32_t>(0x7FC00000u)); },
         {"The loads of step 1 are not finite: equation 30 (node ", ", DOF 3) holds NaN"}},
        {"a NaN face pressure", "static", ".PSR", word(2, 15, nan),
         {"The loads of step 1 are not finite: equation ", " holds NaN"}},
        {"stresses beyond the 4-byte reals", "cantilever", ".LDS", loads([](float v) { return v * 1e35f; }),
         {"The stresses of step 1 are not finite: word ", " of the result record of element ",
          "beyond the range of a 4-byte real"}},
        {"a NaN initial velocity of the explicit scheme", "moving-oscillator", ".INI", word(2, 10, nan),
         {"The displacements of step 1 are not finite: equation "}},
        {"an infinite time of a curve point", "cantilever", ".ITC", word(12, 1, inf),
         {"prob.ITC: item 12, field 2 (the time of point 2 of time curve 1) is not finite"}},
        {"a NaN value of a curve point", "cantilever", ".ITC", word(12, 2, nan),
         {"prob.ITC: item 12, field 3 (the value of point 2 of time curve 1) is not finite"}},
        {"an infinite end time", "two-bar-truss", ".MAS", word(5, 12, inf),
         {"prob.MAS\", item 5: word 12 (end_time) holds an infinite value"}},
        {"a NaN mass", "explicit-oscillator", ".RLC", word(2, 4, nan),
         {"prob.RLC\", item 2: value 1 (word 4) is not finite"}},
    };
    put_bytes(dir() / "static.model", [] {
        const std::string m = "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
                              "group 1 45\nmaterial 1 ex=200000.0 nuxy=0.3\nreal 1 1 1.0\n"
                              "brick 1 1 1 1 1 0.0 0.0 0.0 2.0 1.0 1.0 2 1 1\nrestrain-plane x 0.0 111\n"
                              "pressure 2 5 1.0\n";
        return std::vector<std::uint8_t>(m.begin(), m.end());
    }());
    {
        std::string m = text_of(oscillator_moving) + "\ninitial-velocity 2 0.5 0 0\n";
        put_bytes(dir() / "moving-oscillator.model", std::vector<std::uint8_t>(m.begin(), m.end()));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path d = dir() / "changed";
        fs::remove_all(d);
        const bool own = c.example == "static" || c.example == "moving-oscillator";
        make_example(d, own ? (dir() / (c.example + ".model")).string() : c.example);
        {
            const auto undamaged = nolva(d);
            ASSERT_TRUE(ended_normally(d, undamaged)) << "the model must run as it is\n" << undamaged.err;
        }
        const fs::path path = d / ("prob" + c.file);
        std::vector<std::uint8_t> bytes = bytes_of(path);
        c.damage(bytes);
        put_bytes(path, bytes);
        const std::string before = text_of(d / "prob.OUT");
        const auto run = nolva(d);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.term_signal, 0);
        const std::string report = text_of(d / "prob.OUT").substr(before.size());
        EXPECT_FALSE(has(report, NORMAL_END)) << "a normal end";
        for (const auto& f : c.fragments) {
            EXPECT_TRUE(has(run.err, f)) << f << "\n" << run.err;
            EXPECT_TRUE(has(report, f)) << f << "\n" << report;
        }
        EXPECT_NE(drivertest::mas_word(d / "prob.MAS", 19, 13), 0) << "the run status says it failed";
    }
}

// The run status says "converged" (0) only after a run that converged: a
// database make-model wrote says it was never run (-1); a run marks itself
// failed (1) as it starts, so that one killed before its end (here while it
// orders the equations) leaves "failed", not the "converged" of the run
// before it.
TEST_F(RunSafety, TheRunStatusSaysConvergedOnlyAfterARunThatConverged) {
    make_example(dir(), "cantilever");
    EXPECT_EQ(drivertest::mas_word(dir() / "prob.MAS", 19, 13), -1) << "not run";
    ASSERT_TRUE(ended_normally(dir(), nolva(dir())));
    EXPECT_EQ(drivertest::mas_word(dir() / "prob.MAS", 19, 13), 0) << "converged";

    const fs::path err = dir() / "stderr.txt";
    int holder = -1;
    std::string why;
    const pid_t pid = start_nolva_held_in_ordering(dir(), err, holder, why);
    ASSERT_GE(pid, 0) << why;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(holder);
    EXPECT_EQ(drivertest::mas_word(dir() / "prob.MAS", 19, 13), 1) << "failed";
}

// A link planted in the place of each file a run writes (found by a run of
// the example) to a file elsewhere: the target keeps its bytes. The run
// removes a link in the place of a file it makes anew and goes on; a link in
// the place of a model file it updates is refused with a message naming it.
TEST_F(RunSafety, PlantedLinksNeverLeadAWriteToTheirTarget) {
    // A contact set that becomes gap elements, whose run also writes the
    // gap-set commands (".GPG"): a bar's face against a fixed second solid.
    const fs::path gap_set = dir() / "gap-set.model";
    put_bytes(gap_set, [] {
        const std::string m =
            "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
            "material 1 ex=200000.0 nuxy=0.0\ngroup 1 45\nbrick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\n"
            "restrain-plane x 0 111\nbrick 31 2 1 1 1 1.1 0 0 1 1 1 1 1 1\nrestrain-plane x 2.1 111\n"
            "restrain-plane x 1.1 111\nitem .SL1 1 1=1 121=1 122=1 221=1 222=2 78=1\n"
            "item .SL2 1 2=2 3=4 4=8 5=6 11=4 12=1 20=8 21=1 23=1\n"
            "item .SL2 2 2=37 3=33 4=31 11=3 12=2 20=8 21=2 23=1\n"
            "item .SL2 3 2=37 3=31 4=35 11=3 12=2 20=8 21=2 23=1\nforce 2 1 100.0\n";
        return std::vector<std::uint8_t>(m.begin(), m.end());
    }());
    for (const std::string example : {"cantilever", "contact-tetrahedra", "gap-set"}) {
        SCOPED_TRACE(example);
        const fs::path reference = dir() / ("reference-" + example);
        make_example(reference, example == "gap-set" ? gap_set.string() : example);
        const auto before = snapshot(reference);
        ASSERT_TRUE(ended_normally(reference, nolva(reference)));
        std::set<std::string> written = changed_files(before, snapshot(reference));
        for (const char* expected : {"prob.OUT", "prob.LOG", "prob.MAS", "prob.STN", "prob.LCN"})
            EXPECT_TRUE(written.count(expected)) << expected << " is written by the run";
        // The gap-set commands are written and removed again by the gap
        // set-up later in the run: not in the folder at its end.
        if (example == "gap-set") written.insert("prob.GPG");

        const fs::path outside = dir() / ("outside-" + example);
        fs::create_directories(outside);
        for (const auto& name : written) {
            SCOPED_TRACE(name);
            const fs::path d = dir() / ("planted-" + example);
            put_model(d, before);
            const fs::path target = outside / name;
            const auto own = before.find(name);
            const std::vector<std::uint8_t> target_bytes = outside_bytes(before, name);
            put_bytes(target, target_bytes);
            fs::remove(d / name);
            fs::create_symlink(target, d / name);
            const auto run = nolva(d);
            EXPECT_EQ(run.term_signal, 0);
            EXPECT_FALSE(run.timed_out);
            EXPECT_EQ(bytes_of(target), target_bytes) << "the link's target was written";
            if (own == before.end()) {
                // Made anew by the run: the link is gone and the run ended normally.
                EXPECT_FALSE(fs::is_symlink(fs::symlink_status(d / name)));
                EXPECT_TRUE(ended_normally(d, run)) << run.err;
            } else if (!ended_normally(d, run)) {
                EXPECT_TRUE(has(run.err, name)) << run.err;
            }
        }
    }
}

// A hard link in the place of each file a run writes (found by a run of the
// example), its other name outside the folder: the other name keeps its
// bytes. A file the run makes anew gets a file of its own (the run ends
// normally); a model file the run updates in place (".MAS", ".IDA", ".LDS")
// is refused with a message naming it, so that a copy of a model made with
// hard links never writes the status words, equation numbers or loads of
// the original.
TEST_F(RunSafety, HardLinksNeverLeadAWriteToAnotherName) {
    for (const std::string example : {"cantilever", "contact-tetrahedra", "explicit-oscillator"}) {
        SCOPED_TRACE(example);
        const fs::path reference = dir() / ("reference-" + example);
        make_example(reference, example);
        const auto before = snapshot(reference);
        ASSERT_TRUE(ended_normally(reference, nolva(reference)));
        std::set<std::string> written = changed_files(before, snapshot(reference));
        for (const char* expected : {"prob.OUT", "prob.LOG", "prob.MAS", "prob.STN", "prob.LCN", "prob.IDA"})
            EXPECT_TRUE(written.count(expected)) << expected << " is written by the run";
        written.insert("prob.LDS");  // read for its loads, and opened for writing

        const fs::path outside = dir() / ("outside-" + example);
        fs::create_directories(outside);
        for (const auto& name : written) {
            SCOPED_TRACE(name);
            const fs::path d = dir() / ("linked-" + example);
            put_model(d, before);
            const fs::path other = outside / name;
            const auto own = before.find(name);
            const std::vector<std::uint8_t> other_bytes = outside_bytes(before, name);
            fs::remove(other);
            put_bytes(other, other_bytes);
            fs::remove(d / name);
            fs::create_hard_link(other, d / name);
            const auto run = nolva(d);
            EXPECT_EQ(run.term_signal, 0);
            EXPECT_FALSE(run.timed_out);
            EXPECT_EQ(bytes_of(other), other_bytes) << "the other name was written";
            const bool updated_in_place = name == "prob.MAS" || name == "prob.IDA" || name == "prob.LDS";
            if (own == before.end()) {
                EXPECT_TRUE(ended_normally(d, run)) << run.err;
                EXPECT_EQ(fs::hard_link_count(other), 1u) << "the run's file is one of its own";
            } else if (updated_in_place) {
                EXPECT_FALSE(ended_normally(d, run));
                EXPECT_TRUE(has(run.err, name)) << run.err;
                EXPECT_TRUE(has(run.err, "hard links")) << run.err;
                if (name != "prob.MAS") {
                    EXPECT_NE(drivertest::mas_word(d / "prob.MAS", 19, 13), 0) << "the run status says it failed";
                }
            } else if (!ended_normally(d, run)) {
                EXPECT_TRUE(has(run.err, name)) << run.err;
            }
        }
    }
}

// A run of the problem in progress (its lock held here as a run holds it):
// a second run is refused before it writes anything, with a message; once
// the first has ended, the problem runs normally.
TEST_F(RunSafety, ASecondRunOfAProblemInProgressIsRefused) {
    make_example(dir(), "two-bar-truss");
    const auto before = snapshot(dir());
    {
        common::FileLock first_run;
        std::string why;
        ASSERT_EQ(first_run.take(dir() / "prob.MAS", why), common::FileLock::Result::taken) << why;
        const auto second = nolva(dir());
        EXPECT_EQ(second.exit_code, 0) << "a start-up failure";
        EXPECT_TRUE(has(second.err, "is being analysed by another run")) << second.err;
        EXPECT_EQ(snapshot(dir()), before) << "the refused run changed a file";
    }
    EXPECT_TRUE(ended_normally(dir(), nolva(dir())));
}

// Two runs started at once on one problem: each either ends normally or is
// refused; at least one runs, and the report holds one whole report per
// normal end (none interleaved with another).
TEST_F(RunSafety, TwoRunsAtOnceOnOneProblem) {
    make_example(dir(), "cantilever");
    std::vector<testsupport::ProgramResult> results(2);
    std::vector<std::thread> runs;
    for (auto& r : results) runs.emplace_back([this, &r] { r = nolva(dir()); });
    for (auto& t : runs) t.join();
    int normal = 0, refused = 0;
    for (const auto& r : results) {
        if (r.exit_code == 1) ++normal;
        if (r.exit_code == 0) {
            ++refused;
            EXPECT_TRUE(has(r.err, "is being analysed by another run")) << r.err;
        }
    }
    EXPECT_EQ(normal + refused, 2);
    EXPECT_GE(normal, 1);
    const std::string report = text_of(dir() / "prob.OUT");
    std::size_t ends = 0;
    for (std::size_t at = report.find(NORMAL_END); at != std::string::npos; at = report.find(NORMAL_END, at + 1)) ++ends;
    EXPECT_EQ(ends, static_cast<std::size_t>(normal));
}

// A run killed while it holds the lock leaves nothing that blocks the next.
TEST_F(RunSafety, AKilledRunLeavesNoLockBehind) {
    make_example(dir(), "two-bar-truss");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        common::FileLock lock;
        std::string why;
        const char ok = lock.take("prob.MAS", why) == common::FileLock::Result::taken ? '1' : '0';
        [[maybe_unused]] const auto w = ::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    EXPECT_EQ(nolva(dir()).exit_code, 0) << "refused while the holder lives";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(ended_normally(dir(), nolva(dir())));
}

// A termination signal that arrives before the solver has set up its
// handlers (here: already pending when the program starts) is not lost: the
// run ends with its own message, on standard error and in the log, and
// without the final report of a normal end.
TEST_F(RunSafety, ATerminationSignalAtStartHasItsOwnMessage) {
    make_example(dir(), "cantilever");
    const fs::path err = dir() / "stderr.txt";
    const pid_t pid = start_nolva(err, [] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        ::kill(::getpid(), SIGTERM);  // pending across exec
    });
    ASSERT_GE(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    expect_ended_by_termination(dir(), status, err);
}

// A termination signal that arrives while the equations are being ordered,
// when the ordering library has put its own SIGTERM handler in place (one
// that jumps back into the library's call, on the thread that made it), is
// served as any other: the run ends with the signal's own message, and
// neither crashes nor reports a lack of memory.
TEST_F(RunSafety, ATerminationSignalWhileTheEquationsAreOrderedHasItsOwnMessage) {
    make_example(dir(), "cantilever");
    const fs::path err = dir() / "stderr.txt";
    int holder = -1;
    std::string why;
    const pid_t pid = start_nolva_held_in_ordering(dir(), err, holder, why);
    ASSERT_GE(pid, 0) << why;
    int status = 0;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    ::close(holder);
    expect_ended_by_termination(dir(), status, err);
}

// A real limit on the size of the files a run writes (ulimit -f), at sizes
// that stop the run in different files: the process is not killed by the
// limit's signal; the run ends by itself with a message naming a file of the
// problem and the cause, in the log, and without a normal end.
TEST_F(RunSafety, AFileSizeLimitEndsTheRunWithTheFileAndCauseNamed) {
    const fs::path run = dir() / "run";
    make_example(run, "cantilever");
    const auto clean = snapshot(run);
    const std::string exe = testsupport::bin_path("NOLVA").string();
    for (const rlim_t limit : {rlim_t{1024}, rlim_t{4096}, rlim_t{20000}, rlim_t{65536}, rlim_t{150000}}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        for (const auto& e : fs::directory_iterator(run)) fs::remove(e.path());
        for (const auto& [name, b] : clean) put_bytes(run / name, b);
        const fs::path err = dir() / "stderr.txt";
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::chdir(run.c_str()) != 0) ::_exit(126);
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            ::setenv("TARNVALE_MEMORY_CAP_MB", "64", 1);
            const rlimit r{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &r);
            ::execl(exe.c_str(), exe.c_str(), "-batch", "prob", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        // Exit code 0 when the failed write refused the start, 1 when it
        // ended a run; the log (small enough for every limit here) names the
        // file and the cause in both, and so does standard error.
        EXPECT_EQ(WEXITSTATUS(status), limit < 10000 ? 0 : 1);
        for (const std::string& shown : {text_of(err), text_of(run / "prob.LOG")}) {
            EXPECT_TRUE(has(shown, "The file prob.")) << shown;
            EXPECT_TRUE(has(shown, " cannot be written: ")) << shown;
            EXPECT_TRUE(has(shown, std::strerror(EFBIG))) << shown;
        }
        EXPECT_EQ(converged_passes(run), 0);
        EXPECT_FALSE(has(text_of(run / "prob.OUT"), "Check the supports"));
    }
}

} // namespace
