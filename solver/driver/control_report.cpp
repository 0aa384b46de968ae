/*
 * Turns the column heights of the skyline stiffness matrix into storage addresses, divides that
 * storage into blocks, and reports the result. NVERIFY_OPEN has to run first, because it fills the
 * diagonal addresses and the sizes MK and NWK. CHK_BLOCK_COUNT reads those addresses and NWK to
 * fill BLOCK_TABLE and may change SOLVER_CONTROL.BLOCK_LEN. PRINT_CONTROL_INFO then shows the
 * sizes and the block count, and PRINT_BLOCK_TABLE lists entries of one block through the same
 * addresses. The problem name is kept here as well, set by GUI_INIT.
 */
#include "solver/driver/control_report.h"

#include <algorithm>
#include <array>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/shell/message_boxes.h"

namespace solver::driver {

// CHK_BLOCK_COUNT lays the words out as the block count, the first equation of each block, then n
// + 1 as an end mark, so block b covers the equations from word b up to one before word b + 1,
// counting words from 0.
BlockTable BLOCK_TABLE;
static const common::RecordReset reset_block_table{[] { BLOCK_TABLE.reset(); }};

namespace {
// Written by GUI_INIT and handed out by reference through run_problem_name.
std::string problem_name;
const common::RecordReset reset_problem_name{[] { problem_name.clear(); }};

using common::FortranFormat;
} // namespace

// Builds 1-based addresses as a running sum: each column takes its height plus one word for the
// diagonal, and the extra entry n + 1 marks the end of storage. Heights 0, 1, 2 give addresses 1,
// 2, 4, 7, hence NWK = 6 and MK = 3. A diag_addr shorter than n + 1 is left zeroed, and MK and NWK
// keep their earlier values.
void NVERIFY_OPEN(std::span<std::int32_t> diag_addr, std::span<const std::int32_t> heights) {
    const auto n = static_cast<std::int64_t>(heights.size());
    std::fill(diag_addr.begin(), diag_addr.end(), 0);
    if (diag_addr.size() < static_cast<std::size_t>(n + 1) || diag_addr.empty()) return;
    diag_addr[0] = 1;
    if (n == 0) {
        RUN_SIZES.MK = 1;
        RUN_SIZES.NWK = 0;
        return;
    }
    diag_addr[1] = 2;  // the first column has no entry above its diagonal
    std::int32_t largest = 0;
    for (std::int64_t j = 2; j <= n; ++j) {
        // A negative height counts as zero, so addresses rise by at least one per column.
        const std::int32_t h = std::max(heights[static_cast<std::size_t>(j - 1)], 0);
        largest = std::max(largest, h);
        // Summed in 64 bits so that the size test sees the true value; the 2e9 limit lies below
        // the 32-bit maximum of 2147483647, which keeps the later narrowing exact.
        const std::int64_t next = std::int64_t{diag_addr[static_cast<std::size_t>(j - 1)]} + h + 1;
        if (static_cast<float>(next) > 2e9f) {
            RUN_SIZES.MK = largest;
            shell::MSG_BOX(10148, {}, 2);
            RUN_END();
        }
        diag_addr[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(next);
    }
    RUN_SIZES.MK = largest + 1;
    RUN_SIZES.NWK = std::int64_t{diag_addr[static_cast<std::size_t>(n)]} - diag_addr[0];
}

// Walks the columns and opens a new block whenever the end of a column passes the current limit.
// Columns are never split between blocks. BLOCK_LEN is an input here and, when everything ends up
// in one block, also an output, set to NWK.
void CHK_BLOCK_COUNT(std::span<const std::int32_t> diag_addr, std::int32_t n) {
    auto& table = BLOCK_TABLE.words;
    auto& block_len = SOLVER_CONTROL.BLOCK_LEN;
    const auto one_block = [&] {
        table = {1, 1, n + 1};
        block_len = RUN_SIZES.NWK;
    };
    // The iterative solver gets a single block without any size test, and BLOCK_LEN is not
    // replaced by NWK.
    if (SOLVER_CONTROL.iterative != 0) {
        table = {1, 1, n + 1};
    } else {
        // 1-based lookup that yields 0 outside the table.
        const auto at = [&](std::int64_t i) -> std::int64_t {
            return i >= 1 && static_cast<std::size_t>(i) <= diag_addr.size() ? diag_addr[static_cast<std::size_t>(i - 1)] : 0;
        };
        // The limit is compared with the address just past a column. With sparse equal to 1 the
        // extra word lets a matrix of exactly BLOCK_LEN entries pass as one block, since its end
        // address is NWK + 1.
        std::int64_t limit = block_len + (SOLVER_CONTROL.sparse == 1 ? 1 : 0);
        std::vector<std::int32_t> starts;
        for (std::int64_t i = 2; i <= std::int64_t{n} + 1; ++i) {
            if (limit >= at(i)) continue;
            // A column that does not fit into a block alone cannot be formed
            // in the work array at all.
            if (SOLVER_CONTROL.sparse != 1 && at(i) - at(i - 1) > block_len) {
                report(FortranFormat("(5X,A/5X,A)"), "Program of this size can not be handled in nonlinear module",
                       "A column of the stiffness matrix does not fit into the work array");
                shell::FATAL_BOX("A column of the stiffness matrix does not fit into the work array", 2);
                RUN_END();
            }
            // Column i - 1 is the one that overflowed, so it opens the next block and the limit
            // moves on from its own diagonal. With addresses 1, 2, 4, 7 and BLOCK_LEN 5, the end
            // address 7 exceeds 5, equation 3 starts block two, and the limit becomes 5 + 4 - 1 =
            // 8.
            starts.push_back(static_cast<std::int32_t>(i - 1));
            limit = block_len + at(i - 1) - 1;
        }
        if (starts.empty()) {
            one_block();
        } else if (starts.size() == 1) {
            // A split into two blocks is kept only for RAYLEIGH_FLAG 2; the example above then
            // gives the table 2, 1, 3, 4. Otherwise the two are merged and BLOCK_LEN grows to NWK,
            // here 6.
            if (LOAD_STEP_CTL.RAYLEIGH_FLAG == 2)
                table = {2, 1, starts[0], n + 1};
            else
                one_block();
        } else {
            const auto nb = static_cast<std::int32_t>(starts.size() + 1);
            table.assign(1, nb);
            table.push_back(1);
            table.insert(table.end(), starts.begin(), starts.end());
            table.push_back(n + 1);
            if (nb > 2000) {
                report(FortranFormat("(5X,A/5X,A,I5//5X,A//)"), "Program of this size can not be handled in nonlinear module",
                       "Number of blocks can not exceed ", 2000, "Renumbering of the nodes may help to reduce the blocks");
                RUN_END();
            }
        }
    }
    // Without equations NWK is 0 and the single block would have no length; one word is the
    // minimum.
    if (block_len == 0) block_len = 1;
}

// A restart skips the size tables, but the step limits and the progress display are still written.
// Dynamic takes precedence over nonlinear in the headings, and gaps alone are enough to class a
// static run as nonlinear.
void PRINT_CONTROL_INFO() {
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const bool dynamic = RUN_SIZES.ANALYSIS_KIND == 5;
    const bool gaps = STEP_STATE.gap_count > 0;
    const bool nonlinear = STEP_STATE.NONLINEAR != 0 || STEP_STATE.nonlinear2 != 0;
    const bool automatic = ac.automatic_stepping != 0;
    const bool arc = ac.SOLUTION_CONTROL_MODE == 2;
    const std::int32_t numnp = modeldb::MODEL_COUNTS.defined_nodes;
    const std::int32_t numeg = modeldb::GROUP_COUNTS.groups;
    const std::int32_t neq = equations::EQUATION_NUMBERS.NEQ;
    const std::int32_t nume = modeldb::MODEL_COUNTS.elements;
    const std::int32_t nblk = BLOCK_TABLE.count();

    if (SETUP_STATE.restart) {
        if (dynamic && IDA_POSITIONS.kind == 0) {
            const std::string rule(55, '_');
            report(FortranFormat("(5X,A/5X,A,A/5X,A)"), rule, "Restart from", " a Static Run to Perform a Dynamic analysis",
                   rule);
        }
    } else {
        report(FortranFormat("(///A)"), " C O N T R O L  I N F O R M A T I O N                  ");
        report(FortranFormat("(/5X,A,I7/5X,A,I7)"), "Number of Nodal points  . . . . . . . . . . (NUMNP)   =", numnp,
               "Number of Element groups  . . . . . . . . . (NUMEG)   =", numeg);
        const char* banner = dynamic ? "   D y n a m i c   D i r e c t    I n t e g r a t i o n "
                             : (nonlinear || gaps) ? "    N o n l i n e a r   S t a t i c   A n a l y s i s "
                                                   : "       L i n e a r    S t a t i c    A n a l y s i s   ";
        report(FortranFormat("(/A/)"), banner);
        report(FortranFormat("(/A/)"), " T O T A L  S Y S T E M  D A T A                        ");
        report(FortranFormat("(5X,A,I7/5X,A,I10/5X,A,I7/5X,A,I7/5X,A,I7)"),
               "Number of Equations . . . . . . . . . . . . . .(NEQ)  =", neq,
               "Number of Matrix Elements . . . . . . . . . . .(NWK)  =", RUN_SIZES.NWK,
               "Maximum half bandwidth . . . . . . . . . . . . (MK )  =", RUN_SIZES.MK,
               "Number of Elements. . . . . . . . . . . . . . .(NUME) =", nume,
               "Number of Blocks. . . . . . . . . . . . . . .  (NBLK) =", nblk);
    }
    if (automatic) {
        report(FortranFormat("(/5X,A,E9.2/5X,A,E9.2/5X,A,I2//)"),
               arc ? "Minimum allowable arc step size . . . . . . (DARCMIN) =" : "Minimum allowable time step size . . . . . .  (DTMIN) =",
               STEP_LIMITS.dtmin,
               arc ? "Maximum allowable arc step size . . . . . . (DARCMAX) =" : "Maximum allowable time step size . . . . . .  (DTMAX) =",
               STEP_LIMITS.dtmax, "Maximum number of step size adjustments  . . . . . .  =", ac.step_adjustment_limit);
    } else {
        report(FortranFormat("(/5X,A,I7//)"),
               arc ? "Max number of solution arc steps  . . . . . . (NSTEP) =" : "Number of solution steps  . . . . . . . . . . (NSTEP) =",
               STEP_STATE.NSTEP);
    }

    // The progress display.
    const auto f = [](auto v) { return std::array<float, 1>{static_cast<float>(v)}; };
    if (dynamic)
        shell::MSG_SCREEN(10151, {}, 1);
    else if (nonlinear || gaps)
        shell::MSG_SCREEN(10150, {}, 1);
    else
        shell::MSG_SCREEN(10149, {}, 1);
    shell::MSG_SCREEN(10152, f(numnp), 1);
    shell::MSG_SCREEN(10153, f(nume), 1);
    shell::MSG_SCREEN(10154, f(neq), 1);
    shell::MSG_SCREEN(10155, f(RUN_SIZES.MK), 1);
    shell::MSG_SCREEN(10156, f(nblk), 1);
    shell::MSG_SCREEN(10157, f(numeg), 1);
    // Automatic stepping without arc control shows the end time; the other three combinations show
    // NSTEP.
    if (!automatic && !arc)
        shell::MSG_SCREEN(10158, f(STEP_STATE.NSTEP), 1);
    else if (!automatic)
        shell::MSG_SCREEN(10159, f(STEP_STATE.NSTEP), 1);
    else if (!arc)
        shell::MSG_SCREEN(10160, f(STEP_LIMITS.end_time), 1);
    else
        shell::MSG_SCREEN(10161, f(STEP_STATE.NSTEP), 1);
}

// Prints, for each column, up to six nonzero entries with their row numbers above them. `block`
// holds only this block, so addresses are taken relative to the diagonal of `first`.
void PRINT_BLOCK_TABLE(std::span<const double> block, std::span<const std::int32_t> diag_addr, std::int32_t first,
                       std::int32_t last, std::int32_t block_number) {
    report(FortranFormat("(///A/A,I10/A,I10/A,I10)"), "   S Y S T E M   S T I F F N E S S   M A T R I X",
           "    Block Number  ", block_number, "    First equation", first, "    Last equation ", last);
    const auto at = [&](std::int32_t i) -> std::int64_t {
        return i >= 1 && static_cast<std::size_t>(i) <= diag_addr.size() ? diag_addr[static_cast<std::size_t>(i - 1)] : 0;
    };
    const FortranFormat numbers("(I10,6I12)"), values("(6X,1P6E12.4)");
    for (std::int32_t j = first; j <= last; ++j) {
        std::vector<std::int32_t> rows;
        std::vector<double> vals;
        const std::int64_t height = at(j + 1) - at(j);
        for (std::int64_t k = 0; k < height && rows.size() < 6; ++k) {
            // Storage runs from the diagonal upwards, so offset k belongs to row j - k. With
            // addresses 1, 2, 4, 7 and first = 2, column 3 starts at index 4 - 2 = 2 and its three
            // words are rows 3, 2 and 1.
            const std::int64_t pos = at(j) - at(first) + k;
            if (pos < 0 || static_cast<std::size_t>(pos) >= block.size()) break;
            const double v = block[static_cast<std::size_t>(pos)];
            // Zeros do not use up any of the six places, so the rows listed need not be adjacent.
            if (v == 0) continue;
            rows.push_back(static_cast<std::int32_t>(j - k));
            vals.push_back(v);
        }
        // The equation number leads the line, filling the I10 field, and the row numbers follow in
        // the six I12 fields.
        common::FmtList line(j);
        line.add(rows);
        std::string text;
        numbers.write(text, line.items());
        REPORT_UNIT().write(text);
        report(values, vals);
    }
}

void GUI_INIT(std::int32_t& length) {
    std::int32_t one = 0;
    common::GET_PROBLEM_NAME(problem_name, one, length);
}

// The reference is to the stored string itself, so a later GUI_INIT or reset changes what a holder
// sees; copy it to keep the name.
const std::string& run_problem_name() { return problem_name; }

} // namespace solver::driver
