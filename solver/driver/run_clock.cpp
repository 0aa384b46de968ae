/*
 * Measures the time of a pass from a stored base, and writes single values to the progress screen
 * in colours and at a marker row held in RUN_FLAGS.
 */
#include "solver/driver/run_clock.h"

#include <cmath>

#include "common/fortran_format.h"
#include "solver/driver/driver_records.h"
#include "solver/shell/elapsed_clock.h"
#include "solver/shell/screen_text.h"

namespace solver::driver {
namespace {
// Until CLOCK_INIT has run the base is 0 and CLOCK counts from the monotonic clock's own origin.
std::int64_t clock_base = 0;  // whole seconds of the monotonic clock
} // namespace

void CLOCK_INIT() { clock_base = shell::clock_now_seconds(); }

std::int64_t CLOCK() { return (shell::clock_now_seconds() - clock_base) * 100; }

void CLOCK(std::int64_t& t) { t = CLOCK(); }

void RUN_FLAGS_DEFAULTS() {
    RUN_FLAGS.default_colour = 1;
    RUN_FLAGS.kind2_colour = 3;
    RUN_FLAGS.kind3_colour = 8;
    RUN_FLAGS.background = 0;
    RUN_FLAGS.marker_row = 6;
}

std::string screen_data_text(float value) {
    std::string text = common::fmt_f(value, 10, 4);
    // Asterisks mean the number did not fit: 123456.0 needs 11 characters with four decimals.
    if (text.find('*') != std::string::npos) text = common::fmt_e(value, 10, 4);
    text.resize(12, ' ');
    return text;
}

void SCREEN_DATA(std::int32_t kind, std::int32_t row, std::int32_t column, float value) {
    const int back = RUN_FLAGS.background;
    if (row != RUN_FLAGS.marker_row) {
        // The old marker is blanked before marker_row changes, as its row is known only from
        // there.
        shell::SCREEN_TEXT_ATTR(std::string_view("            "), RUN_FLAGS.marker_row, 73, back, back);
        shell::SCREEN_TEXT_ATTR(std::string_view("<---        "), row, 73, 8, back);
        RUN_FLAGS.marker_row = row;
    }
    const int colour = kind == 2 ? RUN_FLAGS.kind2_colour : kind == 3 ? RUN_FLAGS.kind3_colour : RUN_FLAGS.default_colour;
    shell::SCREEN_TEXT_AT(screen_data_text(value), row, column, colour, back);
}

} // namespace solver::driver
