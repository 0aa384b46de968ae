// A translator for the shell's tests: it writes a known output slowly, with
// a safe point between lines and none inside a line, and records in
// trace.txt (working directory) what happened and on which thread.
//
// Environment: TT_ID translator id (11); TT_LINES lines to write (20);
// TT_DELAY_MS pause in the middle of each line (0); TT_SETTINGS=1 asks the
// settings dialog; TT_DB=1 writes one store item per line (table 2, ".NOD");
// TT_FAIL_AT=n throws a run stop after line n; TT_BOX=1 asks a Retry/Cancel
// box before writing.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "translators/shell/command_line.h"
#include "translators/shell/file_dialogs.h"
#include "translators/shell/file_naming.h"
#include "translators/shell/grid_screen.h"
#include "translators/shell/status_progress.h"
#include "translators/shell/translator_process.h"

namespace ts = translators::shell;

namespace {

// The work file while it is open, otherwise null. The worker writes to it, but end_hook may close
// it from another thread.
std::FILE* g_out = nullptr;
// True from the first half of a line to its end, so that a hook can report whether it interrupted
// one.
std::atomic<bool> g_mid_line{false};
// Set when translator_main starts; until then end_hook reports any thread as control.
std::atomic<std::thread::id> g_worker{};

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    // An unset or empty variable gives the fallback, but text that is not a number gives 0.
    return v && *v ? std::atoi(v) : fallback;
}

void trace(const std::string& line) {
    // Opening the file for each line and writing without a buffer keeps the line even if the
    // process ends right after. O_APPEND lets worker and hook threads add lines without
    // overwriting each other.
    const int fd = ::open("trace.txt", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t w = ::write(fd, text.data(), text.size());
    ::close(fd);
}

void end_hook(const char* name) {
    trace(std::string(name) + " hook mid-line=" + (g_mid_line ? "1" : "0") + " on=" +
          (std::this_thread::get_id() == g_worker.load() ? "worker" : "control"));
    // Closing writes out buffered text before the file is renamed. The pointer is null if the file
    // was never opened or the worker has already closed it.
    if (g_out) {
        std::fclose(g_out);
        g_out = nullptr;
    }
    ts::RENAME_OUTPUT(".XYZ", 0);
    ts::EXIT_TRANSLATOR();
}

void translator_main() {
    g_worker = std::this_thread::get_id();
    trace("main started");
    // A count of 1 means that no files were given on the command line.
    if (ts::ARG_COUNT() == 1) {
        ts::ASK_FILE(1);
        ts::ASK_FILE(2);
    }
    std::string problem;
    std::int32_t length = 0;
    ts::GET_PROBLEM_PATH(problem, length);
    trace("args " + std::to_string(ts::ARG_COUNT()) + " problem=" + problem + " output=" +
          ts::SHELL_STATE.output_path);
    if (problem.empty() || !std::filesystem::exists(problem)) {
        int answer = 0;
        ts::GRID_MESSAGE_BOX("Input file does not exist", 2, answer);
        // The code below has no other branch for this case and counts on this call not returning;
        // the same holds for the other calls of it in this function.
        ts::TRANSLATOR_CLOSE();
    }
    if (env_int("TT_SETTINGS", 0) == 1) {
        std::int32_t ok = 0;
        ts::SETTINGS_DIALOG(ok);
        const auto& s = ts::TRANSLATOR_SETTINGS;
        trace("settings ok=" + std::to_string(ok) + " node=" + std::to_string(s.node_offset) +
              " element=" + std::to_string(s.element_offset) + " renumber=" + std::to_string(s.renumber_flag));
        if (ok == 0) ts::TRANSLATOR_CLOSE();
    }
    if (env_int("TT_BOX", 0) == 1) {
        int answer = 0;
        ts::GRID_MESSAGE_BOX("Continue with the test?\rPress Retry to go on", 4, answer);
        trace("box answer " + std::to_string(answer));
    }
    const bool with_db = env_int("TT_DB", 0) == 1;
    if (with_db) {
        modeldb::DB_SET_FILE_SIZE(1, 10, 32);
        modeldb::DB_SET_FILE_SIZE(2, 1000, 4);
        // The string holds two extensions of 4 characters each, .MAS and .NOD.
        modeldb::DB_REGISTER_FILES(".MAS.NOD", 4, 2);
    }
    g_out = std::fopen(ts::WorkFileName(".XYZ").c_str(), "wb");
    if (!g_out) {
        trace("cannot open the work file");
        ts::TRANSLATOR_CLOSE();
    }
    trace("work file " + ts::WorkFileName(".XYZ"));
    ts::WRITE_HEADER(g_out);
    ts::SHOW_STATUS(0);
    const int lines = env_int("TT_LINES", 20);
    const int delay = env_int("TT_DELAY_MS", 0);
    const int fail_at = env_int("TT_FAIL_AT", 0);
    for (int i = 1; i <= lines; ++i) {
        g_mid_line = true;
        std::fprintf(g_out, "line %d of %d for %s: first half", i, lines, ts::SHELL_STATE.output_path.c_str());
        // The flush puts the half line into the file before the pause, so an end at the wrong
        // moment would show both there and as mid-line=1 in the trace.
        std::fflush(g_out);
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        std::fputs(", second half\n", g_out);
        std::fflush(g_out);
        g_mid_line = false;
        if (with_db) {
            const std::int32_t value = 100 + i;
            modeldb::DB_PUT_INT(2, i, 1, &i);
            modeldb::DB_PUT_INT(2, i, 2, &value);
        }
        trace("line " + std::to_string(i));
        // Line n is complete and traced by now, but the file is still open, so closing it is left
        // to a hook.
        if (i == fail_at) throw common::RunStop("simulated fault after line " + std::to_string(i));
        const std::string shown = "Line " + std::to_string(i);
        ts::GRID_TEXT(shown, static_cast<int>(shown.size()), 4, 5, 1, 0);
        ts::SHOW_STATUS(i * 100 / lines);
    }
    std::fclose(g_out);
    // The close below can lead to end_hook, which would close the file a second time if the
    // pointer were kept.
    g_out = nullptr;
    trace("main done");
    ts::TRANSLATOR_CLOSE();
}

} // namespace

// Hands the shell the program's parts: setup gives the id and the 71 x 14 grid, main does the
// work, and the two ends share end_hook and differ only in the name they trace.
int main(int argc, char** argv) {
    ts::TranslatorHooks hooks;
    hooks.setup = [](std::int32_t& id, std::int32_t& columns, std::int32_t& rows, std::int32_t& font) {
        id = env_int("TT_ID", 11);
        columns = 71;
        rows = 14;
        font = 2;
    };
    hooks.main = translator_main;
    hooks.stop = [] { end_hook("stop"); };
    hooks.close = [] { end_hook("close"); };
    return ts::translator_process_main(argc, argv, std::move(hooks));
}
