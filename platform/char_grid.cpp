/*
 * Keeps a grid of characters, with their colours and positions, in flat row-by-row arrays
 * addressed from row 1 and column 1. Writers change the arrays under a mutex and call touch after
 * releasing it; readers take the same mutex and return copies, which later writes cannot alter.
 * The grid works in arrays it is handed, such as those of OwnedGridBuffers, and they must outlive
 * it.
 */
#include "platform/char_grid.h"

#include <algorithm>

namespace platform {

// A first column equal to the column count and a last column of 1 mark an untouched row, ready for
// the min and max in write. pos_ has one entry more than there are cells, because write also sets
// the entry after its last character.
OwnedGridBuffers::OwnedGridBuffers(int rows, int columns)
    : rows_(rows), columns_(columns),
      chars_(static_cast<std::size_t>(rows * columns), u' '),
      text_(static_cast<std::size_t>(rows * columns)),
      back_(static_cast<std::size_t>(rows * columns)),
      pos_(static_cast<std::size_t>(rows * columns + 1)),
      first_(static_cast<std::size_t>(rows), static_cast<std::int16_t>(columns)),
      last_(static_cast<std::size_t>(rows), 1) {}

GridBuffers OwnedGridBuffers::buffers() {
    return {rows_, columns_, chars_.data(), text_.data(), back_.data(), pos_.data(),
            first_.data(), last_.data()};
}

// Leaves the arrays as they are; reset puts them in the blank state.
CharGrid::CharGrid(GridBuffers buffers, int char_width) : b_(buffers), char_width_(char_width) {}

void CharGrid::reset() {
    {
        std::lock_guard lock(mutex_);
        const std::size_t cells = static_cast<std::size_t>(b_.rows) * b_.columns;
        std::fill_n(b_.chars, cells, u' ');
        std::fill_n(b_.text_colours, cells, 0);
        std::fill_n(b_.back_colours, cells, 0);
        std::fill_n(b_.positions, cells + 1, 0);
        std::fill_n(b_.row_first, b_.rows, static_cast<std::int16_t>(b_.columns));
        std::fill_n(b_.row_last, b_.rows, 1);
    }
    touch();
}

void CharGrid::write(int row, int column, std::u16string_view text, int text_colour,
                     int back_colour, int x_first) {
    if (!inside(row, column) || text.empty()) return;
    // Text running past the last column is cut: with 80 columns, a start at 78 leaves room for 3
    // characters.
    const std::size_t n = std::min<std::size_t>(text.size(), b_.columns - column + 1);
    {
        std::lock_guard lock(mutex_);
        std::size_t idx = static_cast<std::size_t>(row - 1) * b_.columns + (column - 1);
        b_.positions[idx] = static_cast<std::uint16_t>(x_first);
        for (std::size_t i = 0; i < n; ++i, ++idx) {
            b_.chars[idx] = text[i];
            b_.text_colours[idx] = static_cast<std::uint16_t>(text_colour);
            b_.back_colours[idx] = static_cast<std::uint16_t>(back_colour);
            // Builds on the position before: x_first 10 and width 8 give "abc" 10, 18 and 26, and
            // the entry after it 34.
            b_.positions[idx + 1] = static_cast<std::uint16_t>(b_.positions[idx] + char_width_);
        }
        auto& first = b_.row_first[row - 1];
        auto& last = b_.row_last[row - 1];
        // The row's range only widens here, and clear_block does not narrow it; reset restores the
        // untouched state.
        first = static_cast<std::int16_t>(std::min<int>(first, column));
        last = static_cast<std::int16_t>(std::max<int>(last, column + static_cast<int>(n) - 1));
    }
    touch();
}

void CharGrid::clear_block(int first_row, int first_column, int last_row, int last_column) {
    // Clamping lets a block hang over the edges; one wholly outside leaves the loops empty.
    first_row = std::max(first_row, 1);
    first_column = std::max(first_column, 1);
    last_row = std::min(last_row, b_.rows);
    last_column = std::min(last_column, b_.columns);
    {
        std::lock_guard lock(mutex_);
        for (int r = first_row; r <= last_row; ++r)
            for (int c = first_column; c <= last_column; ++c) {
                const std::size_t idx = static_cast<std::size_t>(r - 1) * b_.columns + (c - 1);
                // A position of 0 counts as blank, so the cell is skipped.
                if (b_.positions[idx] == 0) continue;
                b_.chars[idx] = u' ';
                b_.positions[idx] = 0;
                b_.text_colours[idx] = 0;
                b_.back_colours[idx] = 0;
            }
    }
    touch();
}

GridCell CharGrid::cell(int row, int column) const {
    if (!inside(row, column)) return {};
    std::lock_guard lock(mutex_);
    const std::size_t idx = static_cast<std::size_t>(row - 1) * b_.columns + (column - 1);
    return {b_.chars[idx], b_.text_colours[idx], b_.back_colours[idx], b_.positions[idx]};
}

std::u16string CharGrid::row_text(int row) const {
    if (row < 1 || row > b_.rows) return {};
    std::lock_guard lock(mutex_);
    const char16_t* start = b_.chars + static_cast<std::size_t>(row - 1) * b_.columns;
    return std::u16string(start, start + b_.columns);
}

std::vector<GridCell> CharGrid::snapshot() const {
    // Allocated before locking, so that writers wait only for the copying.
    std::vector<GridCell> cells(static_cast<std::size_t>(b_.rows) * b_.columns);
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = {b_.chars[i], b_.text_colours[i], b_.back_colours[i], b_.positions[i]};
    return cells;
}

} // namespace platform
