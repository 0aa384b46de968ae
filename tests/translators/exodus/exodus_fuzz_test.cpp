// Bounded fuzzing of the EXODUS exporter on damaged model databases: a model
// with several element kinds in several blocks, element faces, face flags and
// nodal loads is written by the model writer, one to three of its files are
// damaged at random (fixed seed, fixed number of rounds) and the model is
// exported. Whatever the bytes, every export either writes its text or ends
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

#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "tests/support/fuzz_settings.h"
#include "tests/support/round_watchdog.h"
#include "tests/support/store_damage.h"
#include "tests/translators/exodus/exodus_fixture.h"
#include "translators/exodus/exodus_main.h"
#include "translators/exodus/exodus_services.h"

namespace exotest {
namespace {

namespace fs = std::filesystem;

using Bytes = std::map<std::string, std::string>;

Bytes model_files(const fs::path& dir) {
    Bytes files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("bracket.", 0) != 0 || name == "bracket.TXT" || name == "bracket.TXT.partial") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        files[name] = ss.str();
    }
    return files;
}


// Two blocks of solids and tetrahedra, a shell block, faces with tags and
// flags, and loads of load case 2.
ModelBuilder fuzz_model() {
    ModelBuilder m;
    for (int n = 1; n <= 12; ++n)
        m.node(n, static_cast<float>((n - 1) % 3), static_cast<float>((n - 1) / 3 % 2), static_cast<float>((n - 1) / 6));
    m.group(1, 45);
    m.group(2, 98);
    m.group(3, 44);
    m.element(1, 1, {1, 2, 5, 4, 7, 8, 11, 10}, 1, {3, 0, 0, 4, 0, 0});
    m.element(2, 1, {2, 3, 6, 5, 8, 9, 12, 11}, 1, {0, 3, 0, 0, 0, 0});
    m.element(3, 2, {1, 2, 4, 7}, 2, {5, 0, 0, 0, 0, 0});
    m.element(4, 3, {7, 8, 11, 10}, 3, {6, 6, 0, 0, 0, 0});
    for (int e = 1; e <= 4; ++e) m.face_flags(e, 11);
    m.load_case(2);
    m.load(3, 2, 10.0f);
    m.load(6, 2, -2.5f);
    return m;
}

class ExodusFuzz : public ExoTest {};

TEST_F(ExodusFuzz, DamagedModelsAreExportedOrRefusedAndNeverChanged) {
    write(fuzz_model());
    const Bytes model = model_files(dir());
    // A few rounds in the suite; tools/run-fuzz.sh searches longer.
    const testsupport::FuzzSettings fuzz = testsupport::fuzz_settings("EXODUS", 20240620u, 300);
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

        boxes.clear();
        incomplete = false;
        exodus::exo_reset_run();
        modeldb::reset_store();
        modeldb::select_flavour(modeldb::Flavour::translator);
        modeldb::set_report_hook([this](const std::string& text, bool ends_run) {
            if (ends_run) boxes.push_back(text);
        });
        watchdog.arm(&described);
        try {
            exodus::EXO_MAIN();
            FAIL() << described << ": EXO_MAIN returned";
        } catch (const common::RunStop& stop) {
            // A damaged store file ends the run from inside the store; the
            // shell then marks the output incomplete.
            if (stop.reason() != exodus::kTranslatorExitReason) incomplete = true;
        } catch (const std::exception& e) {
            FAIL() << described << ": " << e.what();
        }
        modeldb::DB_CLOSE_ALL();
        watchdog.arm(nullptr);
        ASSERT_TRUE(model_files(dir()) == before) << described << ": a model file changed";
        if (round == 0) {
            ASSERT_FALSE(incomplete) << (boxes.empty() ? "" : boxes.front());
        }
        if (incomplete) {
            ++refused;
            ASSERT_FALSE(boxes.empty()) << described << ": ended without a message";
        } else {
            ++written;
            ASSERT_TRUE(output_exists()) << described;
        }
    }
    std::printf("%d texts written, %d models refused\n", written, refused);
    EXPECT_GT(written, rounds / 10);
    EXPECT_GT(refused, rounds / 20);
}

}  // namespace
}  // namespace exotest
