// A solver process with a main program made for tests: it writes a console
// text and a status line, then counts steps (PROBE_STEPS of about 20 ms each),
// passing the pause gate and ending when a stop was confirmed. Each step is
// appended to probe.trace in the working folder, so a test sees whether the
// worker runs, is held, or has stopped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/run_stop.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/screen_text.h"
#include "solver/shell/shell_runtime.h"
#include "solver/shell/solver_process.h"

namespace {

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

void trace(const std::string& line) {
    if (FILE* f = std::fopen("probe.trace", "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

void probe_main() {
    using namespace solver::shell;
    const int steps = env_int("PROBE_STEPS", 0);
    if (env_int("PROBE_CLOSE_FLAG", 0) == 1) SET_CLOSE_FLAG(1);
    const char* omp = std::getenv("OMP_NUM_THREADS");
    trace(std::string("omp ") + (omp ? omp : "unset"));
    SCREEN_TEXT_AT("Hello grid", 5, 3, 1, 0);
    MSG_SCREEN(10019, {}, 1);
    for (int i = 1; i <= steps; ++i) {
        PAUSE_POINT();
        if (stop_requested()) {
            trace("stopped");
            throw common::RunStop("stopped by the user");
        }
        SCREEN_NUMBER(1, 16, 65, i);
        trace("step " + std::to_string(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    trace("done");
}

} // namespace

int main(int argc, char** argv) {
    solver::shell::set_solver_main(probe_main);
    return solver::shell::solver_process_main(argc, argv);
}
