/*
 * Run time is kept as the difference between a seconds clock and a start time in WINDOW_STATE, so
 * nothing has to tick for it to advance. UpdateElapsedTime turns that difference into text shared
 * under text_mutex, and BoxClockPause moves the start time forward once the last open box closes.
 */
#include "solver/shell/elapsed_clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/wide_text.h"
#include "solver/shell/progress_window.h"
#include "solver/shell/shell_runtime.h"
#include "solver/shell/window_state.h"

namespace solver::shell {
namespace {
std::atomic_ref<std::int64_t> start_time() { return std::atomic_ref(WINDOW_STATE.start_time); }
} // namespace

std::int64_t clock_now_seconds() {
    if (runtime().clock) return runtime().clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string format_elapsed(std::int64_t s) {
    if (s < 0) s = 0;
    char buf[32];
    // Hours are not wrapped: 3725 gives 01:02:05 and 360000 gives 100:00:00.
    std::snprintf(buf, sizeof buf, "%02lld:%02d:%02d", static_cast<long long>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return buf;
}

void start_elapsed_clock(std::int64_t already) { start_time().store(clock_now_seconds() - already); }

std::int64_t elapsed_seconds() {
    const std::int64_t s = clock_now_seconds() - start_time().load();
    return s < 0 ? 0 : s;
}

void UpdateElapsedTime() {
    const std::int64_t s = elapsed_seconds();
    std::string narrow;
    {
        ShellRuntime& rt = runtime();
        std::lock_guard lock(rt.text_mutex);
        rt.last_elapsed = s;
        // The empty-text test lets the first call through even if the second matches; last_elapsed
        // is stored before this return, so it is current either way.
        if (s == rt.last_second_shown && !rt.elapsed_text.empty()) return;
        rt.last_second_shown = s;
        narrow = format_elapsed(s);
        rt.elapsed_text = platform::utf8_to_utf16(narrow);
    }
    with_runpanel_at_start([&](const RunpanelApi& a) {
        if (a.SetElapsedTime) a.SetElapsedTime(narrow.c_str());
    });
}

std::u16string elapsed_text() {
    std::lock_guard lock(runtime().text_mutex);
    return runtime().elapsed_text;
}

namespace {
// Boxes of the worker and of the control thread may be open at the same time:
// the clock stops when the first opens and goes on when the last closes.
struct OpenBoxes {
    std::mutex mutex;
    int count = 0;
    std::int64_t first_opened = 0;
    bool timer_was_on = false;
};
OpenBoxes& open_boxes() {
    static OpenBoxes boxes;
    return boxes;
}
} // namespace

BoxClockPause::BoxClockPause() {
    OpenBoxes& b = open_boxes();
    std::lock_guard lock(b.mutex);
    // Only the first open box records the time and the timer state; a later one just adds to the
    // count.
    if (b.count++ > 0) return;
    b.first_opened = clock_now_seconds();
    b.timer_was_on = runtime().timer1_on.exchange(false);
}

BoxClockPause::~BoxClockPause() {
    OpenBoxes& b = open_boxes();
    std::lock_guard lock(b.mutex);
    if (--b.count > 0) return;
    // With start 100, first opening at 130 and last closing at 150, the start becomes 120, so the
    // clock reads 30 as it did at the opening.
    start_time().fetch_add(clock_now_seconds() - b.first_opened);
    if (b.timer_was_on) runtime().timer1_on = true;
}

} // namespace solver::shell
