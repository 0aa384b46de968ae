#pragma once
// The element history records as the line elements use them: one record of
// 8-byte values d0, d1, ... (and 4-byte words) per record index of the
// current element, read and written through the element history services of
// the driver.
#include <cstdint>
#include <span>

namespace solver::elements {

// Sets the record length in 4-byte words (88 for beams, 110 for viscoelastic
// beams, 92 for elastic ones, 126 for user materials, 92 for the immersed
// pipe) and positions the current element's records.
void line_hist_locate(std::int32_t length_words);
// Reads record k of n of the current element (zeros when none was written);
// afterwards line_hist_same_step() tells whether it was written in this step.
void line_hist_read(std::int32_t k, std::int32_t n);
// Writes the buffer as record k of n (the history services write only when
// the visit may keep its state: iteration 0, outside the stress pass, the
// element's last block).
void line_hist_write(std::int32_t k, std::int32_t n);
// 8-byte value j (from 0) of the buffer, and the 4-byte word at byte offset b.
double line_hist_get(std::int32_t j);
void line_hist_set(std::int32_t j, double value);
std::int32_t line_hist_word(std::int32_t byte_offset);
void line_hist_set_word(std::int32_t byte_offset, std::int32_t value);
// Clears the buffer.
void line_hist_clear();
// HIST_SAME_STEP of the last read: the record carries the current global
// step and the visit is neither a stress pass nor a post-convergence pass.
bool line_hist_same_step();
void line_hist_clear_same_step();

// Appends the result record of the current line element: its two nodes with
// their six end forces, one block per node of the values of
// BEAM_RESULT_BLOCK (layout 2: 8 values, the beam; layout 1: 34 values, the
// immersed pipe) with its code and integer word.
void line_result_record(std::int32_t material, std::span<const double> end_forces, std::int32_t layout);

} // namespace solver::elements
