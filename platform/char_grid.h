#pragma once
// A character grid: rows x columns text cells, each with a character, a text
// and a background colour index, and the x pixel position at which it was
// drawn (0 = never written). The buffers belong to the caller (a console
// record that other code may read by address); CharGrid works on them and
// keeps a change counter for the renderer.
//
// Rows and columns are 1-based. Writes are clipped to the grid.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct GridBuffers {
    int rows = 0;
    int columns = 0;
    char16_t* chars = nullptr;              // rows * columns
    std::uint16_t* text_colours = nullptr;  // rows * columns colour indexes
    std::uint16_t* back_colours = nullptr;  // rows * columns colour indexes
    std::uint16_t* positions = nullptr;     // rows * columns + 1 x positions
    std::int16_t* row_first = nullptr;      // rows: first column written (columns when clean)
    std::int16_t* row_last = nullptr;       // rows: last column written (1 when clean)
};

// Buffers owned by one object, for grids that no record points into.
class OwnedGridBuffers {
public:
    OwnedGridBuffers(int rows, int columns);
    GridBuffers buffers();

private:
    int rows_, columns_;
    std::vector<char16_t> chars_;
    std::vector<std::uint16_t> text_, back_, pos_;
    std::vector<std::int16_t> first_, last_;
};

struct GridCell {
    char16_t ch = u' ';
    std::uint16_t text_colour = 0;
    std::uint16_t back_colour = 0;
    std::uint16_t x = 0;
};

class CharGrid {
public:
    // char_width: pixels per character, for the x positions.
    CharGrid(GridBuffers buffers, int char_width);

    int rows() const { return b_.rows; }
    int columns() const { return b_.columns; }
    int char_width() const { return char_width_; }
    const GridBuffers& buffers() const { return b_; }

    // Blank cells, zero colours and positions, clean row ranges.
    void reset();
    // Text from (row, column); the first cell's x is x_first, each next cell's
    // x is the previous one plus the character width. Widens the row's range.
    void write(int row, int column, std::u16string_view text, int text_colour, int back_colour,
               int x_first);
    // Every written cell (x != 0) of the block becomes a blank with x 0 and colours 0.
    void clear_block(int first_row, int first_column, int last_row, int last_column);

    GridCell cell(int row, int column) const;
    std::u16string row_text(int row) const;
    // All cells, row by row, taken under the grid's lock.
    std::vector<GridCell> snapshot() const;

    // Grows on every change; a renderer redraws when it differs from the last seen.
    std::uint64_t version() const { return version_.load(std::memory_order_acquire); }
    void touch() { version_.fetch_add(1, std::memory_order_acq_rel); }

private:
    bool inside(int row, int column) const {
        return row >= 1 && row <= b_.rows && column >= 1 && column <= b_.columns;
    }
    GridBuffers b_;
    int char_width_;
    mutable std::mutex mutex_;
    std::atomic<std::uint64_t> version_{0};
};

} // namespace platform
