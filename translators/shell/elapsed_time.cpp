/*
 * Keeps the run's elapsed time and paints it on the screen's status row. The start time is shared
 * state read and written atomically, and the display is redrawn only when the whole second
 * changes.
 */
#include "translators/shell/elapsed_time.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "translators/shell/grid_screen.h"
#include "translators/shell/shell_state.h"

namespace translators::shell {
namespace {
std::atomic_ref<std::int64_t> start_time() { return std::atomic_ref(SHELL_STATE.start_time); }
} // namespace

std::string format_elapsed(std::int64_t s) {
    if (s < 0) s = 0;
    const long long hours = s / 3600;
    const int minutes = static_cast<int>(s / 60 % 60);
    const int seconds = static_cast<int>(s % 60);
    // Hours widen as needed: 3661 seconds give 01:01:01 and 360000 give 100:00:00.
    const char* format = hours < 100 ? "%02lld:%02d:%02d" : hours < 1000 ? "%03lld:%02d:%02d" : "%04lld:%02d:%02d";
    char buf[40];
    std::snprintf(buf, sizeof buf, format, hours, minutes, seconds);
    return buf;
}

std::int64_t elapsed_seconds() {
    const std::int64_t s = clock_now_seconds() - start_time().load();
    // A clock set back would otherwise give a negative time.
    return s < 0 ? 0 : s;
}

// Time already spent moves the start back: at clock 1000 with 60 spent, the start is 940.
void start_elapsed_clock(std::int64_t already) { start_time().store(clock_now_seconds() - already); }

void ELAPSED_TIME() {
    ShellRuntime& rt = runtime();
    const ShellState& s = SHELL_STATE;
    if (s.hidden != 0 || !rt.console) return;
    const std::int64_t seconds = elapsed_seconds();
    // Guards the last second shown and the label flag, so concurrent callers do not draw the same
    // second twice.
    std::lock_guard lock(rt.clock_mutex);
    if (seconds == rt.last_elapsed_shown) return;
    rt.last_elapsed_shown = seconds;
    const int row = s.rows - 1;
    if (!rt.elapsed_label_written) {
        GridText(u"Elapsed Time:", 13, row, 5, 1, 0);
        rt.elapsed_label_written = true;
    }
    const std::string text = format_elapsed(seconds);
    const std::u16string wide(text.begin(), text.end());
    // Column 19 follows the 13-character label at column 5 and one blank.
    GridText(wide, static_cast<int>(wide.size()), row, 5 + 13 + 1, 1, 0);
}

} // namespace translators::shell
