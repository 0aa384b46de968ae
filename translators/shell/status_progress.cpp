/*
 * Turns a percentage into the status text and progress bar on the grid, and writes the dated
 * header of an importer's file. SHOW_STATUS hands the percentage to GRID_PROGRESS, which keeps the
 * bar's place and its count of filled cells in SHELL_STATE; later calls paint just the added
 * cells, and GRID_PROGRESS_FILL paints the counted ones again. For the header, GET_DATE_TIME
 * supplies the numbers that header_text formats and WRITE_HEADER sends to a stream.
 */
#include "translators/shell/status_progress.h"

#include <algorithm>

#include "common/file_units.h"
#include "common/system_helpers.h"
#include "translators/shell/grid_screen.h"
#include "translators/shell/shell_state.h"
#include "translators/shell/standalone_services.h"

namespace translators::shell {

std::string status_text(int id) {
    switch (id) {
    case 5: return "Writing ABAQUS input File   ";
    case 7: return "Writing GENESIS input File  ";
    case 11:
    case 13: return "Writing FORMIRA Input File  ";
    default: return std::string(28, ' ');
    }
}

namespace {

// Prints nothing without a console or in hidden mode; the blanks that pad a status text to its
// field are cut off first.
void print_plain(const std::string& line) {
    if (platform::Console* c = runtime().console.get(); c && SHELL_STATE.hidden == 0) {
        std::string t = line;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        c->print_line(t);
    }
}

// Copies each byte to one UTF-16 unit, which is right for ASCII text only.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

} // namespace

void SHOW_STATUS(int percent) {
    SHELL_SAFE_POINT();
    if (percent < 0 || percent > 100) return;
    if (percent == 0) {
        const std::string text = status_text(SHELL_STATE.translator_id);
        // 28 is the length of every status_text result, the blank one included, so the whole field
        // is overwritten.
        GridText(widen(text), 28, 5, 5, 1, 0);
        print_plain(text);
    }
    GRID_PROGRESS(5, 45, 20, 100, percent);
    if (percent == 100) {
        GridText(u"Translation completed", 21, 3, 5, 1, 0);
        print_plain("Translation completed");
    }
}

void GRID_PROGRESS(int row, int column, int width, int total, int current) {
    SHELL_SAFE_POINT();
    ShellState& s = SHELL_STATE;
    // total is the divisor below, so zero must be turned away here.
    if (s.hidden != 0 || !runtime().console || total <= 0 || width <= 0) return;
    const int c0 = column - 1;
    const int r0 = row - 1;
    s.progress_column = column;
    s.progress_row = row;
    s.progress_width = width;
    FrameRecord& frame = s.frames[0];
    // The frame and progress_first are fixed at the first drawing. With 7 x 15 pixel cells and 71
    // columns, row 5, column 45 and width 20 give a frame from (304, 56) to (454, 75) and first
    // cell 4 * 71 + 44 = 328.
    if (!frame.shown) {
        frame = FrameRecord{1,
                            c0 * s.cell_width - 4,
                            r0 * s.cell_height - 4,
                            (c0 + width) * s.cell_width + 6,
                            (r0 + 1) * s.cell_height,
                            2,
                            1};
        s.progress_first = r0 * s.columns + c0;
        GRID_BEVEL(frame.x1, frame.y1, frame.x2, frame.y2, frame.bevel_width, frame.bevel_style);
    }
    // The product is formed in 64 bits so that a large current cannot overflow, and the quotient
    // is cut to 0 to width. For 20 cells and a total of 100, 35 to 39 percent all give 7 cells and
    // 40 gives 8.
    const long long end_ll = static_cast<long long>(current) * width / total;
    const int end = static_cast<int>(std::clamp<long long>(end_ll, 0, width));
    // The percentage text is skipped along with the cells: after 35 is drawn, 36 to 39 leave it at
    // 35.
    if (end == s.progress_filled) return;
    char text[48];
    std::snprintf(text, sizeof text, "%3lld%% Completed", static_cast<long long>(current) * 100 / total);
    const std::u16string wide = widen(text);
    GridText(wide, static_cast<int>(wide.size()), row + 1, column, 1, 0);
    for (int i = s.progress_filled; i < end; ++i) {
        const int x = (c0 + i) * s.cell_width;
        const int y = r0 * s.cell_height;
        GRID_FILL_RECT(x, y, x + s.cell_width - 2, y + s.cell_height - 4, Pen::blue);
    }
    s.progress_filled = end;
}

void GRID_PROGRESS_FILL() {
    const ShellState& s = SHELL_STATE;
    // Until the first drawing sets the frame, there is no bar whose place could be used.
    if (!s.frames[0].shown) return;
    const int c0 = s.progress_column - 1;
    const int r0 = s.progress_row - 1;
    for (int i = 0; i < s.progress_filled; ++i) {
        const int x = (c0 + i) * s.cell_width;
        const int y = r0 * s.cell_height;
        GRID_FILL_RECT(x, y, x + s.cell_width - 2, y + s.cell_height - 4, Pen::blue);
    }
}

void GET_DATE_TIME(std::array<std::int32_t, 6>& out) {
    if (runtime().date_time) {
        out = runtime().date_time();
        return;
    }
    out = local_date_time();
}

std::string header_text(int id, const std::array<std::int32_t, 6>& d) {
    const char* name = nullptr;
    const char* version = nullptr;
    if (id == 11) {
        name = "NAS2VLM";
        version = "2011";
    } else if (id == 13) {
        name = "PAT2VLM";
        version = "2010";
    } else {
        return {};
    }
    char line2[128];
    // The array runs year, month, day, but the line shows month/day/year. Numbers are padded with
    // blanks, not zeros: 5 March 2024 becomes " 3/ 5/2024".
    std::snprintf(line2, sizeof line2, "C*** Date        : %2d/%2d/%4d     Time:   %2d:%2d:%2d", d[1], d[2],
                  d[0], d[3], d[4], d[5]);
    return std::string("C*** Output from ") + name + " translator Version " + version + "\r\n" + line2 + "\r\n";
}

void WRITE_HEADER(std::FILE* stream) {
    if (!stream) return;
    std::array<std::int32_t, 6> d{};
    GET_DATE_TIME(d);
    // An id without a header yields an empty text, so the write below puts out zero bytes.
    const std::string text = header_text(SHELL_STATE.translator_id, d);
    std::fwrite(text.data(), 1, text.size(), stream);
}

void WRITE_HEADER(int unit) { WRITE_HEADER(common::UNIT_STREAM(unit)); }

std::int32_t INT_DIGIT(std::int32_t value, std::int32_t n) { return common::CodeDigit(value, n); }

std::int32_t INT_DIGIT_SET(std::int32_t value, std::int32_t n, std::int32_t digit) {
    return common::SetCodeDigit(value, n, digit);
}

} // namespace translators::shell
