/*
 * Defines the process's single zero-initialised window state and the table its colour indexes
 * point into, and reports the console's fixed shell type, grid size and font kind from constants,
 * so that report needs no prior set-up of the state.
 */
#include "solver/shell/window_state.h"

namespace solver::shell {

WindowState WINDOW_STATE{};

const std::array<Rgb8, 13> COLOUR_TABLE = {{
    {192, 192, 192},  // 0 light grey
    {0, 0, 0},        // 1 black
    {0, 0, 255},      // 2 blue
    {255, 0, 0},      // 3 red
    {255, 255, 255},  // 4 white
    {0, 255, 255},    // 5 cyan
    {255, 0, 128},    // 6
    {128, 64, 0},     // 7 brown
    {0, 0, 0},        // 8 black
    {0, 128, 0},      // 9 dark green
    {255, 0, 255},    // 10 magenta
    {64, 128, 128},   // 11
    {128, 128, 255},  // 12
}};

void WINDOW_SIZE(std::int32_t& shell_type, std::int32_t& columns, std::int32_t& rows,
                 std::int32_t& font_kind) {
    shell_type = SOLVER_SHELL_TYPE;
    columns = CONSOLE_COLUMNS;
    rows = CONSOLE_ROWS;
    font_kind = 1;
}

} // namespace solver::shell
