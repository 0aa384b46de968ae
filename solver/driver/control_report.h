#pragma once
// The skyline layout and the control report.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace solver::driver {

// Block table of the skyline matrix: [0] = NB, [1 .. NB + 1] the first
// equation of each block and NEQ + 1.
struct BlockTable {
    std::vector<std::int32_t> words{0};
    std::int32_t count() const { return words.empty() ? 0 : words[0]; }
    void reset() { *this = BlockTable{}; }
};
extern BlockTable BLOCK_TABLE;

// Turns the column heights (equation j at [j - 1]) into the diagonal
// addresses DIAG_ADDR(1 .. n + 1) (at [0 .. n]) and NWK, MK. The column
// height of equation 1 is taken as 0. Addresses above 2e9 end the run
// (message 10148).
void NVERIFY_OPEN(std::span<std::int32_t> diag_addr, std::span<const std::int32_t> heights);

// Cuts the matrix into blocks of BLOCK_LEN words; two blocks are merged into
// one unless the damping matrix is formed from the stiffness; more than 2000
// blocks end the run.
void CHK_BLOCK_COUNT(std::span<const std::int32_t> diag_addr, std::int32_t n);

// The control information on the report and the progress display.
void PRINT_CONTROL_INFO();

// One stiffness block on the report: equation, columns and values of the
// column entries (skyline storage: column j of block holds DIAG_ADDR(j+1) -
// DIAG_ADDR(j) values, diagonal first).
void PRINT_BLOCK_TABLE(std::span<const double> block, std::span<const std::int32_t> diag_addr,
                       std::int32_t first, std::int32_t last, std::int32_t block_number);

// Copies the problem name into the run's name buffer (`length` is its
// length on return).
void GUI_INIT(std::int32_t& length);
// The run's problem name (GUI_INIT).
const std::string& run_problem_name();

} // namespace solver::driver
