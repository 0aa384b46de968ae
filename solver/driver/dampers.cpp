// Concentrated dampers (dashpots between two nodes or from a node to the
// ground, ".GDS") and the damping matrix of a stiffness block pair: the
// stiffness-proportional Rayleigh term plus the dampers.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/dampers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/profile.h"

namespace solver::driver {

// The entries share this one record as a cursor: GET_DAMPER fills it, and damper_equations,
// READ_DAMPERS and ASM_DAMPERS read it. A further GET_DAMPER call replaces its contents, so two
// scans cannot be interleaved.
DamperInHand DAMPER;

namespace {

const common::RecordReset damper_reset{[] { DAMPER.reset(); }};

bool central_difference() { return STEP_STATE.INTEGRATION_SCHEME == 3; }

// The six equations of the damper in hand: node 1 translations, then node 2
// translations (0 for the ground and for DOFs without an equation).
std::array<std::int32_t, 6> damper_equations() {
    // Index k of the result stands for node k / 3 + 1 and direction k % 3, which the callers use
    // to pick the direction component and the sign. Negative equation numbers are clamped to 0, so
    // a test for a positive number is enough to find a free equation.
    const auto& ids = equations::EQUATION_NUMBERS;
    std::array<std::int32_t, 6> e{};
    for (int d = 1; d <= 3; ++d) {
        e[static_cast<std::size_t>(d - 1)] = DAMPER.node1 > 0 ? std::max(ids.eq(DAMPER.node1, d), 0) : 0;
        e[static_cast<std::size_t>(d + 2)] = DAMPER.node2 > 0 ? std::max(ids.eq(DAMPER.node2, d), 0) : 0;
    }
    return e;
}

[[noreturn]] void damper_fault(const char* text) {
    // The damper table is closed before RUN_END, because control does not come back from here.
    modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.gds, 1);
    report_line(text);
    RUN_END();
}

// The entry (row, column) of the damping storage of the block pair in hand,
// or nullptr when the profile does not hold it.
double* skyline_entry(std::span<double> block1, std::span<double> block2, std::span<const std::int32_t> diag_addr,
                      std::int32_t row, std::int32_t column, bool one_array) {
    // The place follows from the column's diagonal address, taken relative to the first address of
    // its block, plus the distance above the diagonal. With DIAG_ADDR(5) = 11, DIAG_ADDR(6) = 14
    // and a base of 1, column 5 reaches 2 rows up: row 3 is at 11 - 1 + 2 = 12, while row 2 lies
    // above the column and gives nullptr.
    const auto& ec = equations::EQUATION_CONTROL;
    const auto addr = [&](std::int64_t j) { return std::int64_t{diag_addr[static_cast<std::size_t>(j - 1)]}; };
    // The height needs DIAG_ADDR(column + 1), which is at [column], so the column number must be
    // below the size of the table.
    if (column < 1 || static_cast<std::size_t>(column) >= diag_addr.size()) return nullptr;
    // With one array the whole range is in block1; otherwise columns up to range_last1 are in
    // block1 and later ones in block2, each counted from its own first address.
    const bool first = one_array || column <= ec.range_last1;
    const std::span<double> block = first ? block1 : block2;
    const std::int64_t base = addr(first ? ec.range_first1 : ec.range_first2);
    const std::int64_t height = addr(column + 1) - addr(column) - 1;
    if (column - row > height) return nullptr;
    const std::int64_t at = addr(column) - base + (column - row);
    if (at < 0 || at >= static_cast<std::int64_t>(block.size())) return nullptr;
    return &block[static_cast<std::size_t>(at)];
}

double* sparse_entry(std::span<double> damping, std::span<const std::int32_t> diag_addr, std::int32_t row,
                     std::int32_t column) {
    // Diagonal terms are at [row - 1] and the off-diagonal slots follow after the NEQ diagonals. A
    // coupling is looked up in the row of its lower equation, whose 1-based slots run from
    // diag_addr[r - 1] to diag_addr[r] - 1. With NEQ = 4 and slots 3 and 4 for the row, the
    // entries are damping[6] and damping[7]. The search also writes SP_INDEX when it meets a free
    // slot.
    auto& sp = equations::SPARSE_STORE;
    const auto neq = static_cast<std::int64_t>(sp.SP_DIAG.size());
    if (row == column) return row >= 1 && row <= neq ? &damping[static_cast<std::size_t>(row - 1)] : nullptr;
    const std::int32_t r = std::min(row, column), c = std::max(row, column);
    if (r < 1 || static_cast<std::size_t>(r) >= diag_addr.size()) return nullptr;
    for (std::int64_t slot = diag_addr[static_cast<std::size_t>(r - 1)]; slot < diag_addr[static_cast<std::size_t>(r)]; ++slot) {
        const auto s = static_cast<std::size_t>(slot - 1);
        if (s >= sp.SP_INDEX.size()) break;
        if (sp.SP_INDEX[s] == 0) sp.SP_INDEX[s] = c;  // a slot the stiffness left free
        if (sp.SP_INDEX[s] == c) return &damping[static_cast<std::size_t>(neq) + s];
    }
    return nullptr;
}

} // namespace

void DAMPER_SPARSE_SLOTS(std::span<const std::int32_t> diag_addr) {
    if (SOLVER_CONTROL.sparse != 1 || LOAD_STEP_CTL.dampers <= 0) return;
    auto& sp = equations::SPARSE_STORE;
    // Only the claiming of slots inside sparse_entry matters here; the returned pointers are
    // dropped. The scratch array has the size of the real damping array so that the addresses
    // formed are within bounds.
    std::vector<double> scratch(sp.SP_DIAG.size() + sp.SP_INDEX.size(), 0.0);
    std::int32_t index = 0;
    while (GET_DAMPER(index)) {
        const auto e = damper_equations();
        // The couplings are visited in the same nested order as in ASM_DAMPERS, since the order of
        // the calls decides which free slot a column gets. Diagonal terms have their own place and
        // claim nothing.
        for (const std::int32_t ea : e)
            for (const std::int32_t eb : e)
                if (ea >= 1 && eb >= 1 && eb < ea) sparse_entry(scratch, diag_addr, eb, ea);
    }
}

// Works as a scan: start with index 0 and call until false, which sets index back to 0 ready for
// the next scan. DAMPER is to be used only after a true return, because a damper passed over by
// the explicit scheme has already written part of it.
bool GET_DAMPER(std::int32_t& index) {
    const std::int32_t table = modeldb::FILE_TABLE.gds;
    const std::int32_t highest = modeldb::DB_MAX_ITEM(table);
    const auto& na = modeldb::NODE_ARRAYS;
    for (std::int32_t item = std::max(index, 0) + 1; item <= highest; ++item) {
        if (modeldb::DB_GET_INT(table, item, 1) == 0) continue;
        std::int32_t n1 = modeldb::DB_GET_INT(table, item, 9), n2 = modeldb::DB_GET_INT(table, item, 10);
        if (n1 == 0 && n2 == 0) continue;
        bool defined = true;
        for (const std::int32_t n : {n1, n2}) {
            // Node 0 is the ground and needs no definition.
            if (n == 0 || na.defined(n)) continue;
            report_line("");
            report_line("     Node " + std::to_string(n) + " is not defined for Damper " + std::to_string(item));
            report_line("     Therefore this damper is ignored.");
            defined = false;
            break;
        }
        if (!defined) continue;
        std::array<float, 3> c{};
        modeldb::DB_GET_REALS(table, item, 11, 3, c.data());
        if (c[0] == 0 && c[1] == 0 && c[2] == 0) continue;
        // Equal nodes act to the ground; a lone second node is the first.
        if (n1 == n2) n2 = 0;
        // From here node1 is non-zero and only node2 can be the ground: nodes (0, 7) become (7,
        // 0), and (5, 5) became (5, 0) above.
        if (n1 == 0) std::swap(n1, n2);
        DAMPER.item = item;
        DAMPER.node1 = n1;
        DAMPER.node2 = n2;
        DAMPER.C = c;
        if (central_difference()) {
            // The explicit scheme takes a damper on one free equation only.
            const auto e = damper_equations();
            // A damper with Cx alone from a free node to the ground counts 1 and is kept; the same
            // damper between two nodes free in x counts 2 and is passed over. DAMPER must hold the
            // nodes already, as damper_equations reads them from there.
            int acting = 0;
            for (int k = 0; k < 6; ++k)
                if (e[static_cast<std::size_t>(k)] > 0 && c[static_cast<std::size_t>(k % 3)] != 0) ++acting;
            if (acting > 1) continue;
        }
        // The length cannot be 0 here, since three zero coefficients were passed over above. C =
        // (3, 0, 4) gives c = 5 and n = (0.6, 0, 0.8).
        const double len = std::sqrt(double{c[0]} * c[0] + double{c[1]} * c[1] + double{c[2]} * c[2]);
        DAMPER.c = len;
        for (int k = 0; k < 3; ++k) DAMPER.n[static_cast<std::size_t>(k)] = c[static_cast<std::size_t>(k)] / len;
        index = item;
        return true;
    }
    index = 0;
    return false;
}

void READ_DAMPERS(std::int32_t& damper_count) {
    damper_count = 0;
    DAMPER.reset();
    if (common::FILE_EXISTS(".GDS") != 1) return;
    auto& ids = equations::EQUATION_NUMBERS;
    std::int32_t index = 0;
    // Only dampers that GET_DAMPER accepts are counted, so the count can be compared with that of
    // a later scan in ASM_DAMPERS.
    while (GET_DAMPER(index)) {
        if (damper_count == 0) {
            report_line("");
            report_line("");
            report_line("     Concentrated Dampers:");
            report_line("     Node_1    Node_2             Cx           Cy          Cz");
        }
        ++damper_count;
        std::string row = "   " + common::fmt_i(DAMPER.node1, 7) + "   " + common::fmt_i(DAMPER.node2, 7) + "       ";
        for (const float c : DAMPER.C) row += " " + common::fmt_e(c, 12, 5);
        report_line(row);
        auto e = damper_equations();
        // The couplings must enter the column heights before the addresses are formed from them; a
        // coupling outside the profile later makes ASM_DAMPERS end the run.
        if (!ids.column_heights.empty())
            equations::PROFILE_ADD(ids.column_heights, 6, e, ids.lowest_equation, ids.highest_equation);
    }
}

void ASM_DAMPERS(std::span<double> stiffness, std::span<double> damping, std::span<const std::int32_t> diag_addr,
                 std::int32_t first, std::int32_t last, std::int32_t, std::int32_t, std::int32_t pair_flag) {
    // The stiffness term comes first because it overwrites or scales the storage; dampers added
    // earlier would be lost or multiplied by RAYLEIGH_K.
    const double rk = LOAD_STEP_CTL.RAYLEIGH_K;
    const bool sparse = SOLVER_CONTROL.sparse == 1;
    // 1. The stiffness-proportional term.
    if (sparse) {
        const auto& sp = equations::SPARSE_STORE;
        const std::size_t neq = sp.SP_DIAG.size();
        for (std::size_t i = 0; i < neq && i < damping.size(); ++i) damping[i] = rk * sp.SP_DIAG[i];
        for (std::size_t i = 0; i < stiffness.size() && neq + i < damping.size(); ++i) damping[neq + i] = rk * stiffness[i];
    } else if (pair_flag == 1) {
        for (std::size_t i = 0; i < stiffness.size() && i < damping.size(); ++i) damping[i] = rk * stiffness[i];
    } else {
        // Here both arrays hold the two halves of the stiffness, which is replaced by its
        // multiple; the dampers then go into whichever half holds their column.
        for (auto& v : stiffness) v *= rk;
        for (auto& v : damping) v *= rk;
    }
    const std::int32_t dampers = LOAD_STEP_CTL.dampers;
    if (dampers <= 0) return;
    // 2. The dampers.
    std::int32_t index = 0, count = 0;
    while (GET_DAMPER(index)) {
        ++count;
        std::array<double, 3> n = DAMPER.n;
        const auto& C = DAMPER.C;
        // With one coefficient the sign of n cancels in the product n n^T. With several, the
        // components take the signs of the vector from node 1 to node 2: C = (3, 4, 0) with d =
        // (-2, 5, 0) turns n = (0.6, 0.8, 0) into (-0.6, 0.8, 0), and the x-y coupling becomes 5 *
        // -0.48 = -2.4.
        const int nonzero = (C[0] != 0) + (C[1] != 0) + (C[2] != 0);
        if (DAMPER.node2 > 0 && nonzero > 1) {
            const auto& na = modeldb::NODE_ARRAYS;
            const auto i1 = static_cast<std::size_t>(DAMPER.node1 - 1), i2 = static_cast<std::size_t>(DAMPER.node2 - 1);
            const std::array<double, 3> d{na.NODE_X[i2] - na.NODE_X[i1], na.NODE_Y[i2] - na.NODE_Y[i1],
                                          na.NODE_Z[i2] - na.NODE_Z[i1]};
            for (int k = 0; k < 3; ++k)
                if (d[static_cast<std::size_t>(k)] < 0) n[static_cast<std::size_t>(k)] = -n[static_cast<std::size_t>(k)];
        }
        const auto e = damper_equations();
        for (int a = 0; a < 6; ++a) {
            const std::int32_t ea = e[static_cast<std::size_t>(a)];
            // Each call scans all the dampers but adds only to columns first .. last; the other
            // columns belong to other calls.
            if (ea < first || ea > last || ea < 1) continue;
            for (int b = 0; b < 6; ++b) {
                const std::int32_t eb = e[static_cast<std::size_t>(b)];
                if (eb < 1 || eb > ea) continue;  // each pair once, in the column of the higher equation
                if (eb == ea && a != b) continue;
                // Terms within one node are positive, those between the nodes negative. Cx = 10
                // between equations 4 and 9 adds 10 at (4, 4) and (9, 9) and -10 at (4, 9).
                const double sign = (a < 3) == (b < 3) ? 1.0 : -1.0;
                const double value = DAMPER.c * n[static_cast<std::size_t>(a % 3)] * n[static_cast<std::size_t>(b % 3)] * sign;
                // The entry is looked up even when the value is 0, so the profile must hold the
                // couplings of directions without a coefficient too.
                double* entry = sparse ? sparse_entry(damping, diag_addr, eb, ea)
                                       : skyline_entry(pair_flag == 1 ? damping : stiffness, damping, diag_addr, eb, ea,
                                                       pair_flag == 1);
                if (entry == nullptr) damper_fault(" Columns were not updated properly for CDAMP");
                *entry += value;
            }
        }
    }
    // Catches a scan that accepts other dampers than those counted in LOAD_STEP_CTL, for instance
    // after a change of the table or of the node definitions.
    if (count != dampers) damper_fault(" Improper reading of the concentrated dampers");
}

} // namespace solver::driver
