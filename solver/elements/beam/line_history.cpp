/*
 * Maps the line elements' zero-based value numbers and byte offsets onto the driver's one-based
 * history services, and builds a two-node result record. The history functions share the driver's
 * one HIST_BUFFER, so a value set here stays in that buffer until line_hist_write is called.
 * line_hist_locate comes before reads and writes.
 */
#include "solver/elements/beam/line_history.h"

#include <array>

#include "solver/driver/element_history.h"
#include "solver/driver/result_records.h"
#include "solver/elements/beam/beam_records.h"

namespace solver::elements {

void line_hist_locate(std::int32_t length_words) {
    // HIST_LOCATE is not given the length, so the length and both switches are set in the buffer
    // first.
    auto& hb = driver::HIST_BUFFER;
    hb.data_length = length_words;
    hb.user_material_switch = 0;
    hb.history_switch = 0;
    driver::HIST_LOCATE(0);
}

void line_hist_read(std::int32_t k, std::int32_t n) { driver::HIST_IO(k, n, 1); }

void line_hist_write(std::int32_t k, std::int32_t n) { driver::HIST_IO(k, n, 2); }

double line_hist_get(std::int32_t j) { return driver::hist_double(j + 1); }

void line_hist_set(std::int32_t j, double value) { driver::set_hist_double(j + 1, value); }

std::int32_t line_hist_word(std::int32_t byte_offset) {
    // The offset must be a multiple of 4: byte offset 8 gives word 3.
    return static_cast<std::int32_t>(driver::hist_word(byte_offset / 4 + 1));
}

void line_hist_set_word(std::int32_t byte_offset, std::int32_t value) {
    driver::hist_word(byte_offset / 4 + 1) = static_cast<std::uint32_t>(value);
}

void line_hist_clear() { driver::HIST_BUFFER.record_data.fill(0); }

bool line_hist_same_step() { return driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] != 0; }

void line_hist_clear_same_step() { driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] = 0; }

void line_result_record(std::int32_t material, std::span<const double> end_forces, std::int32_t layout) {
    const auto& rb = BEAM_RESULT_BLOCK;
    const std::size_t per = layout == 1 ? 34 : 8;
    std::array<double, 68> values{};
    // Source blocks lie 50 values apart, but the copy is dense: in layout 2, value 3 of the second
    // node moves from index 53 to 11.
    for (std::size_t end = 0; end < 2; ++end)
        for (std::size_t k = 0; k < per; ++k) values[per * end + k] = rb.values[50 * end + k];
    const std::array<std::int32_t, 2> codes = {rb.codes[0], rb.codes[1]};
    const std::array<std::int32_t, 2> states = {rb.integers[0], rb.integers[50]};
    driver::RES_REC_BEAM(2, material, end_forces, rb.count, codes, std::span<const double>(values.data(), 2 * per), states,
                         layout);
}

} // namespace solver::elements
