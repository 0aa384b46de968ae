// Bounded fuzzing of the ABAQUS exporter on damaged model databases: a model
// with several element kinds, groups, materials, real constants and
// restraints is written by the model writer, one to three of its files are
// damaged at random (fixed seed, fixed number of rounds) and the model is
// exported. Whatever the bytes, every export either writes its deck or ends
// with a message, the model database is left byte for byte as it was, and
// nothing crashes, hangs or touches memory out of bounds (tools/run-fuzz.sh
// builds the program with the sanitizers).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/record_registry.h"
#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "tests/support/fuzz_settings.h"
#include "tests/support/round_watchdog.h"
#include "tests/support/store_damage.h"
#include "tests/support/temp_dir_test.h"
#include "tools/modelwriter/model_text.h"
#include "translators/abaqus/abaqus_export.h"

namespace abaqustest {
namespace {

namespace fs = std::filesystem;

const char* const kModel = R"(
control end_time 1.0
mas 3 31 1
mas 23 1 1
group 1 45
group 2 44
group 3 4
group 4 43
group 5 72
material 1 ex=200000.0 nuxy=0.3 alpx=1.2e-5
material 2 ex=70000.0 nuxy=0.33
brick 1 1  1 1 0  0.0 0.0 0.0  2.0 1.0 1.0  2 1 1
node 100 0 0 2
node 101 1 0 2
node 102 1 1 2
node 103 0 1 2
node 104 3 0 0
csys 1 1 1 0 0 0 1 0 0 0 1 0 0 0
element 10 2 2 1 100 101 102 103
element 11 4 2 1 100 101 102
element 12 3 1 2 3 104
element 13 5 1 0 1 2 4 100 csys=1
real 1 2 0.1
real 2 3 1.0 0.1 0.1 0.1
restrain-plane x 0.0 111
restraint 104 111111 0.5
restraint 102 11 csys=1
item .ITC 1
item .ITC 2
force 3 3 -10.0
)";

using Bytes = std::map<std::string, std::string>;

Bytes model_files(const fs::path& dir) {
    Bytes files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("model.", 0) != 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        files[name] = ss.str();
    }
    return files;
}


class AbaqusFuzz : public testsupport::InTempDir {
protected:
    void TearDown() override {
        modeldb::reset_store();
        abaqusexport::ABQ_STATE.services = {};
        common::reset_all_records();
        InTempDir::TearDown();
    }
};

TEST_F(AbaqusFuzz, DamagedModelsAreExportedOrRefusedAndNeverChanged) {
    std::istringstream in(kModel);
    modelwriter::parse_model_text(in, "model").db.write(dir() / "model");
    const Bytes model = model_files(dir());
    // A few rounds in the suite; tools/run-fuzz.sh searches longer.
    const testsupport::FuzzSettings fuzz = testsupport::fuzz_settings("ABAQUS", 20240619u, 150);
    std::mt19937 rng{fuzz.seed};
    testsupport::StoreDamage damage(rng);
    const int rounds = fuzz.rounds;
    testsupport::RoundWatchdog watchdog(fuzz.round_limit_seconds);
    std::string described;
    int written = 0, refused = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& entry : fs::directory_iterator(dir())) fs::remove_all(entry.path());
        for (const auto& [name, bytes] : model) std::ofstream(dir() / name, std::ios::binary) << bytes;
        described = "round " + std::to_string(round) + ", damaged:";
        if (round > 0) {
            for (int k = damage.pick(1, 3); k > 0; --k) {
                auto it = model.begin();
                std::advance(it, damage.pick(0, static_cast<int>(model.size()) - 1));
                damage.damage(dir() / it->first);
                described += " " + it->first;
            }
        }
        const Bytes before = model_files(dir());

        modeldb::reset_store();
        common::reset_all_records();
        std::vector<std::string> messages;
        bool incomplete = false;
        modeldb::set_report_hook([&](const std::string& text, bool ends_run) {
            if (ends_run) messages.push_back(text);
        });
        abaqusexport::ShellServices services;
        services.message_box = [&](const std::string& text, int) {
            messages.push_back(text);
            return 5;
        };
        services.mark_incomplete = [&] { incomplete = true; };
        watchdog.arm(&described);
        // FUZZ_TRACE=1 names each round before it runs (for a round that the
        // system ends, such as one that runs out of memory).
        if (std::getenv("FUZZ_TRACE")) std::fprintf(stderr, "%s\n", described.c_str());
        try {
            abaqusexport::translate_problem((dir() / "model").string(), (dir() / "out").string(), services);
        } catch (const common::RunStop&) {
            incomplete = true;  // the shell marks the output incomplete
        } catch (const std::exception& e) {
            FAIL() << described << ": " << e.what();
        }
        modeldb::DB_CLOSE_ALL();
        watchdog.arm(nullptr);
        ASSERT_TRUE(model_files(dir()) == before) << described << ": a model file changed";
        if (round == 0) {
            ASSERT_FALSE(incomplete) << (messages.empty() ? "" : messages.front());
        }
        if (incomplete) {
            ++refused;
            ASSERT_FALSE(messages.empty()) << described << ": ended without a message";
        } else {
            ++written;
            ASSERT_TRUE(fs::exists(dir() / "out.INP")) << described;
        }
    }
    std::printf("%d decks written, %d models refused\n", written, refused);
    EXPECT_GT(written, rounds / 10);
    EXPECT_GT(refused, rounds / 20);
}

}  // namespace
}  // namespace abaqustest
