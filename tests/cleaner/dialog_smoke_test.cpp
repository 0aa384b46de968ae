// Opens the cleaner's dialog under a virtual X server and closes it again;
// the program reports where GTK placed each control, which must be the
// dialog-unit layout scaled by the program's base units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/support/run_program.h"

namespace {

// Returns the first executable match, or an empty string when there is none. Empty PATH entries
// are skipped, and an unset PATH falls back to the two usual directories.
std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const auto candidate = std::filesystem::path(dir) / name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// A control as the program reported it, in pixels.
struct Placed {
    int x = 0, y = 0, w = 0, h = 0;
    std::string text;
};

// A control as the layout specifies it, in dialog units, which must be scaled before it is
// compared with a Placed.
struct Box {
    int x, y, w, h;
    const char* text;
};

TEST(CleanerDialog, OpensWithTheSpecifiedControlsAndCloses) {
    const std::string xvfb_run = find_on_path("xvfb-run");
    if (xvfb_run.empty()) GTEST_SKIP() << "xvfb-run is not installed: no X server for the dialog test";
    testsupport::ProgramOptions options;
    options.env["NO_AT_BRIDGE"] = "1";  // no accessibility bus in the virtual session
    // With -a, xvfb-run picks a free display number, so sessions running at the same time do not
    // collide; -s hands the screen size to the server.
    const auto r = testsupport::run_program(
        xvfb_run, {"-a", "-s", "-screen 0 1280x1024x24", testsupport::bin_path("velmar-clean").string(),
                   "--test-close-after-shown"},
        options);
    // Checked before the exit code, so a machine that cannot start an X server skips the test
    // instead of failing it.
    if (r.err.find("Xvfb failed to start") != std::string::npos ||
        r.err.find("cannot open the display") != std::string::npos)
        GTEST_SKIP() << "no X server could be started: " << r.err;
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    double base_x = 0, base_y = 0;
    int client_w = 0, client_h = 0;
    std::string title;
    std::map<std::string, Placed> controls;
    std::stringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::stringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "units") {
            in >> base_x >> base_y;
        } else if (kind == "title") {
            // Cut from the whole line after "title ", because reading with >> would stop at the
            // first space.
            title = line.substr(6);
        } else if (kind == "client") {
            in >> client_w >> client_h;
        } else if (kind == "control") {
            // The line reads "control name|x y w h|text". In "control Close|258 216 100 28|Close"
            // the first bar is at 13, so the name is the 5 characters from position 8. Splitting
            // at bars lets names such as "File Name:" contain spaces and lets the text be empty.
            const auto bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
            Placed p;
            std::stringstream box(line.substr(bar1 + 1, bar2 - bar1 - 1));
            box >> p.x >> p.y >> p.w >> p.h;
            p.text = line.substr(bar2 + 1);
            controls[line.substr(8, bar1 - 8)] = p;
        }
    }
    EXPECT_EQ(title, "VELMAR Cleaning Utility 2009");
    // Both stay 0 if no units line arrived, and every expected position would then scale to 0.
    ASSERT_GT(base_x, 0);
    ASSERT_GT(base_y, 0);
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height. With base units 8 and 16, the client area of 331 by 129 becomes 662 by 258 pixels.
    // The tolerance of one pixel leaves room for rounding.
    auto px = [&](int du) { return du * base_x / 4.0; };
    auto py = [&](int du) { return du * base_y / 8.0; };
    EXPECT_NEAR(client_w, px(331), 1.0);
    EXPECT_NEAR(client_h, py(129), 1.0);

    // The layout in dialog units, with each control's text.
    const std::map<std::string, Box> expected = {
        {"Close", {129, 108, 50, 14, "Close"}},
        {"path", {7, 87, 317, 14, ""}},
        {"Browse...", {274, 70, 50, 14, "Browse..."}},
        {"group", {7, 7, 317, 58, "Clean file of all data from"}},
        {"File Name:", {7, 74, 34, 8, "File Name:"}},
        {"check 1008", {192, 25, 127, 10, "SimulationLumisk (VELMARLumisk)"}},
        {"check 1009", {38, 24, 105, 10, "Simulation (VELMARWorks)"}},
        {"check 1010", {38, 47, 127, 10, "Motion Simulation (VELMARMotion)"}},
        {"Help", {274, 108, 50, 14, "Help"}},
        {"Clean File", {7, 108, 50, 14, "Clean File"}},
        {"icon 134", {169, 18, 21, 20, ""}},
        {"icon 135", {14, 18, 21, 20, ""}},
        {"icon 132", {15, 40, 21, 20, ""}},
        {"icon 136", {168, 41, 21, 20, ""}},
        {"check 1013", {192, 47, 128, 10, "Flow Simulation (VELMARFluvera)"}},
        {"About...", {201, 108, 50, 14, "About..."}},
    };
    // Catches controls that are not in the table; the loop below catches missing ones by name.
    EXPECT_EQ(controls.size(), expected.size());
    for (const auto& [name, box] : expected) {
        SCOPED_TRACE(name);
        const auto found = controls.find(name);
        // Ends the test here, since the iterator must not be dereferenced when the name is
        // missing.
        ASSERT_NE(found, controls.end());
        const Placed& p = found->second;
        EXPECT_EQ(p.text, box.text);
        // GTK kept every control inside its box: nothing grew over a
        // neighbour.
        EXPECT_NEAR(p.x, px(box.x), 1.0);
        EXPECT_NEAR(p.y, py(box.y), 1.0);
        // Compares the far edges instead of the sizes, so the roundings of position and size are
        // judged together, within one pixel.
        EXPECT_NEAR(p.x + p.w, px(box.x + box.w), 1.0);
        EXPECT_NEAR(p.y + p.h, py(box.y + box.h), 1.0);
    }
}

} // namespace
