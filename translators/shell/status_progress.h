#pragma once
// The status line, the progress bar with its percentage, the two-line
// header of an importer's command file, and the digit helpers of option
// codes.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace translators::shell {

// The 28-character status text of a translator id ("Writing ... File" with
// its trailing blanks); blanks for an id without a status text.
std::string status_text(int translator_id);

// Percent 0: the status text at row 5, column 5; 0 to 100: the progress bar
// at row 5, column 45, 20 cells; 100: "Translation completed" at row 3,
// column 5. Values outside 0 to 100 do nothing. Without a terminal the
// status text and the completion line are printed once as plain lines.
void SHOW_STATUS(int percent);

// Draws or advances the bar: the frame on the first call, then the filled
// cells up to current x width / total and "%3d%% Completed" in the row
// below. Nothing when the filled cells would not change (so the text keeps
// the last percentage drawn) or when total is not positive.
void GRID_PROGRESS(int row, int column, int width, int total, int current);
// Fills the cells counted as filled again (repaint).
void GRID_PROGRESS_FILL();

// Year (four digits), month, day, hour, minute, second of the local time.
void GET_DATE_TIME(std::array<std::int32_t, 6>& out);

// The two header lines (ended by CR LF) of the importers (ids 11 and 13);
// other ids write nothing. The unit form writes to the text stream bound
// to a unit of the file-unit table (nothing when none is bound).
void WRITE_HEADER(std::FILE* stream);
void WRITE_HEADER(int unit);
// The two header lines for a translator id and a date and time, or an empty
// text for an id without a header.
std::string header_text(int translator_id, const std::array<std::int32_t, 6>& date_time);

// Decimal digit n of value, counted from the units digit (n = 1 to 8; 0
// otherwise); negative for a negative value.
std::int32_t INT_DIGIT(std::int32_t value, std::int32_t n);
// value with its digit n replaced by digit (unchanged for n outside 1 to 8).
std::int32_t INT_DIGIT_SET(std::int32_t value, std::int32_t n, std::int32_t digit);

} // namespace translators::shell
