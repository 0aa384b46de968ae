/*
 * Checks file lookup that ignores case, settings read from an ini file, the modes and lifetime of
 * temporary files, and how a control loop orders signals. The first three tests work in a fresh
 * folder; two of them set an environment variable to a path there and unset it at the end. The
 * last raises real signals in its own process.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/control_thread.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/temp_files.h"
#include "tests/support/temp_dir_test.h"

class Platform : public testsupport::InTempDir {};

TEST_F(Platform, FilesAreFoundWhenOnlyTheirCaseDiffers) {
    write_file("bracket.MAS", "x");
    EXPECT_EQ(platform::find_any_case("bracket.mas"), std::filesystem::path("bracket.MAS"));
    // The folder part stays as given; the file name comes back as spelled on disk.
    EXPECT_EQ(platform::find_any_case("./BRACKET.mas"), std::filesystem::path("./bracket.MAS"));
    EXPECT_FALSE(platform::find_any_case("other.MAS"));
    EXPECT_EQ(platform::to_native_path(R"(C:\models\bracket)"), "C:/models/bracket");
}

TEST_F(Platform, SettingsAreReadFromTheRegistryFile) {
    write_file("registry.ini",
               "; debug switches\n"
               "[Software\\Tarnvale\\General\\TarnvaleDebugVariables]\n"
               "NEARCOL: RUN CDM IN SIMULATION = 1\n"
               "[Other]\nx=2\n");
    setenv("TARNVALE_REGISTRY", (dir() / "registry.ini").c_str(), 1);
    // The section is found although the query uses slashes and other capitals than the file, and
    // the spaces around the value are dropped.
    EXPECT_EQ(platform::read_setting("software/tarnvale/general/TarnvaleDebugVariables",
                                     "NEARCOL: RUN CDM IN SIMULATION"),
              "1");
    EXPECT_FALSE(platform::read_setting("Other", "NEARCOL: RUN CDM IN SIMULATION"));
    EXPECT_FALSE(platform::read_setting("Missing", "x"));
    unsetenv("TARNVALE_REGISTRY");
}

TEST_F(Platform, TemporaryFilesArePrivateAndRemoved) {
    setenv("TMPDIR", dir().c_str(), 1);
    std::filesystem::path file, folder;
    {
        platform::TempFile a("seg"), b("seg");
        platform::TempDir d("dump");
        file = a.path();
        folder = d.path();
        EXPECT_NE(a.path(), b.path());
        struct stat st {};
        ASSERT_EQ(stat(a.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(stat(d.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(folder));
    unsetenv("TMPDIR");
}

TEST(ControlLoop, AHandlerThatWaitsLongLearnsOfATerminateAndTheLoopStillServesIt) {
    platform::ControlLoop loop(std::chrono::milliseconds(5));
    // Needed before the raises below, as the default action of SIGINT and SIGTERM ends the
    // process.
    loop.catch_signals();
    std::vector<std::string> events;
    bool asked = false;
    platform::ControlLoop::Handlers h;
    h.tick = [&] {
        if (asked) return;
        asked = true;  // a question that waits for an answer
        std::raise(SIGINT);
        EXPECT_FALSE(loop.terminate_arrived());
        std::raise(SIGTERM);
        EXPECT_TRUE(loop.terminate_arrived());
        events.emplace_back("question given up");
    };
    // Asking terminate_arrived does not use the signal up: this handler still runs, and before the
    // interrupt that was raised first. It does not end the loop, so run goes on to the interrupt
    // handler and returns its 3.
    h.terminate = [&] { events.emplace_back("terminate"); };
    h.interrupt = [&] {
        events.emplace_back("interrupt");
        loop.end(3);
    };
    EXPECT_EQ(loop.run(h), 3);
    EXPECT_EQ(events, (std::vector<std::string>{"question given up", "terminate", "interrupt"}));
}
