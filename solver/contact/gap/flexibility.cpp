// The gap flexibility matrix: column j holds the gap values of all M force
// components under a unit force on component j, measured once per step with
// the factorised stiffness. It is symmetric, packed by columns in the upper
// triangle (column c holds rows c, c - 1, ..., 1; entry (r, c), r <= c, at
// word c - r of the column) and cut into blocks of whole columns. A measured
// column k leaves its rows i <= k in column k of region 1 and its rows i > k
// in row k of column i of region 2, so every entry is read back from where
// its own measurement put it, so the matrix need not be symmetric. With more
// than one block the regions live on ".IDA" beside the in-memory block
// buffers; regions 3 and 4 hold the upper and lower factors of the force
// solution's elimination.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/run_end.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {

FlexBuffers FLEX_BUFFERS;
namespace {
const common::RecordReset reset_flex{[] { FLEX_BUFFERS.reset(); }};
} // namespace

namespace {

std::int32_t M_() { return GAP_CONTROL.M; }
std::int32_t N_() { return GAP_ARRAYS.N; }

// The gap of component j and whether the component is active.
std::int32_t gap_of(std::int32_t j) {
    const std::int32_t N = N_();
    const std::int32_t r = (j - 1) % N + 1;
    return r;
}
bool active(std::int32_t j) {
    const auto& a = GAP_ARRAYS;
    const std::int32_t N = N_(), k = gap_of(j);
    if (j <= N) return a.order(k) > 0;
    if (j <= 2 * N) return a.fric_dir(2 * k - 1) > 0;
    return a.fric_dir(2 * k) > 0;
}

std::int32_t block_first(std::int32_t b) { return GAP_CONTROL.block_first_column[static_cast<std::size_t>(b - 1)]; }
std::int32_t block_last(std::int32_t b) { return GAP_CONTROL.block_first_column[static_cast<std::size_t>(b)] - 1; }
std::int64_t block_words(std::int32_t b) {
    const auto& c = GAP_CONTROL;
    return c.block_position[static_cast<std::size_t>(b)] - c.block_position[static_cast<std::size_t>(b - 1)];
}

std::vector<double>& buffer(std::int32_t which) { return FLEX_BUFFERS.buffer[static_cast<std::size_t>(which - 1)]; }

void size_buffers() {
    auto& fb = FLEX_BUFFERS;
    const auto& c = GAP_CONTROL;
    const std::int64_t words = std::min<std::int64_t>(c.block_capacity, c.total_words);
    for (auto& b : fb.buffer)
        if (static_cast<std::int64_t>(b.size()) != words) b.assign(static_cast<std::size_t>(std::max<std::int64_t>(words, 1)), 0.0);
    const auto m = static_cast<std::size_t>(std::max(M_(), 1));
    for (auto* v : {&fb.fric1, &fb.fric2, &fb.diag, &fb.factors})
        if (v->size() != m) v->assign(m, 0.0);
}

// The ".IDA" unit of the block file, opened on demand.
std::int32_t block_unit() {
    auto& c = GAP_CONTROL;
    if (c.ida_open == 0) {
        std::int32_t unit = 0, status = 1;
        common::UNIT_OPEN(".IDA", 'B', unit, status);
        if (status != 0) {
            const std::string text = "The gap flexibility blocks cannot be kept: " + common::ProblemFileName(".IDA") +
                                     " cannot be opened.";
            driver::setup_error({" Error: " + text}, text);
        }
        c.ida_unit = unit;
        c.ida_open = 1;
    }
    return c.ida_unit;
}

std::int64_t region_position(std::int32_t block, std::int32_t region) {
    const auto& c = GAP_CONTROL;
    const std::int64_t base = driver::IDA_POSITIONS.end + 16 * c.step_vector_length;
    return base + 8 * ((std::int64_t{block} - 1) * c.block_capacity + (std::int64_t{region} - 1) * c.total_words);
}

void transfer(std::int32_t block, std::int32_t region, std::vector<double>& buf, bool write) {
    const std::int64_t count = 8 * block_words(block);
    const std::int64_t pos = region_position(block, region);
    const std::int32_t unit = block_unit();
    const auto lo = static_cast<std::int32_t>(pos & 0xFFFFFFFF), hi = static_cast<std::int32_t>(pos >> 32);
    const std::int64_t done = write ? common::UNIT_WRITE64(unit, buf.data(), lo, hi, count)
                                    : common::UNIT_READ64(unit, buf.data(), lo, hi, count);
    if (done != count) {
        const std::string text = std::string("Block ") + std::to_string(block) + " of the gap flexibility matrix cannot be " +
                                 (write ? "written to " : "read from ") + common::ProblemFileName(".IDA") + ".";
        driver::setup_error({" Error: " + text}, text);
    }
}

// Loads block `block` of region `region` into buffer `which` (cleared when
// the block was never written there).
void load_region(std::int32_t block, std::int32_t which, std::int32_t region) {
    auto& c = GAP_CONTROL;
    auto& buf = buffer(which);
    c.buffer_block[static_cast<std::size_t>(which - 1)] = block;
    if (c.written[static_cast<std::size_t>(region - 1)][static_cast<std::size_t>(block)] != 0) {
        transfer(block, region, buf, false);
    } else {
        std::fill(buf.begin(), buf.end(), 0.0);
    }
}

void store_region(std::int32_t which, std::int32_t region) {
    auto& c = GAP_CONTROL;
    const std::int32_t block = c.buffer_block[static_cast<std::size_t>(which - 1)];
    if (c.block_count <= 1 || block == 0) return;
    transfer(block, region, buffer(which), true);
    c.written[static_cast<std::size_t>(region - 1)][static_cast<std::size_t>(block)] = 1;
}

// Word (0-based) of entry (a, b) within its block.
std::size_t at(std::int32_t a, std::int32_t b) { return static_cast<std::size_t>(FLEX_ENTRY_OFFSET(a, b) - 1); }

// Makes the block of column j current in buffer `which` (with one block,
// block 1 in buffers 1 and 2).
void hold_column(std::int32_t j, std::int32_t which) {
    const auto& c = GAP_CONTROL;
    if (c.block_count <= 1) {
        if (c.buffer_block[0] == 0) FLEX_BLOCK_LOAD(1, 1);
        if (c.buffer_block[1] == 0) FLEX_BLOCK_LOAD(1, 2);
        return;
    }
    FLEX_BLOCK_LOAD(FLEX_BLOCK_OF(j, j), which);
}

// Makes the block of column i current in buffer 2, first writing back the
// block it holds when its entries were just stored.
void hold_in_buffer2(std::int32_t i, bool store_first) {
    const auto& c = GAP_CONTROL;
    if (c.block_count <= 1) {
        hold_column(i, 2);
        return;
    }
    const std::int32_t b = FLEX_BLOCK_OF(i, i);
    if (c.buffer_block[1] == b) return;
    if (store_first && c.buffer_block[1] != 0) FLEX_BLOCK_STORE(2);
    FLEX_BLOCK_LOAD(b, 2);
}

bool code_ends_in_2(std::int32_t k) { return GAP_ARRAYS.code(k) % 10 == 2; }

} // namespace

std::int32_t FLEX_BLOCK_OF(std::int32_t a, std::int32_t b) {
    const auto& c = GAP_CONTROL;
    const std::int32_t col = std::max(a, b);
    for (std::int32_t k = 1; k <= c.block_count; ++k)
        if (block_first(k + 1) > col) return k;
    return 0;
}

std::int64_t FLEX_ENTRY_OFFSET(std::int32_t a, std::int32_t b) {
    return std::abs(a - b) + GAP_ARRAYS.column_offset(std::max(a, b));
}

void FLEX_BLOCK_LOAD(std::int32_t block, std::int32_t which) {
    auto& c = GAP_CONTROL;
    size_buffers();
    if (c.buffer_block[static_cast<std::size_t>(which - 1)] == block) return;
    if (which == 3 && c.elimination_pass == 0) {
        if (c.buffer_block[0] == block && c.written[0][static_cast<std::size_t>(block)] == 0) {
            buffer(3) = buffer(1);
            c.buffer_block[2] = block;
            return;
        }
        load_region(block, 3, 1);
        return;
    }
    load_region(block, which, which);
}

void FLEX_BLOCK_STORE(std::int32_t which) { store_region(which, which); }

std::int32_t GAP_GROUP_OF(std::int32_t k) { return k < 1 || k > N_() ? 0 : GAP_ARRAYS.label(k); }

void GAP_FLEX_BLOCK(std::int32_t j, std::int32_t mode) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    auto& fb = FLEX_BUFFERS;
    const std::int32_t N = N_(), M = M_();
    const std::int32_t k = gap_of(j);
    const bool fresh = a.act_count(k) <= 0;
    const bool friction_column = j > N;
    size_buffers();
    hold_column(j, 1);
    std::vector<double>& fvec = j > 2 * N ? fb.fric2 : fb.fric1;
    if (friction_column && fresh) std::copy_n(a.value_cur.data(), M, fvec.begin());
    for (std::int32_t i = 1; i <= M; ++i) {
        double* slot = nullptr;
        if (i > j) {
            hold_in_buffer2(i, fresh);
            slot = &buffer(2)[at(i, j)];
        } else {
            slot = &buffer(1)[at(i, j)];
        }
        if (fresh) {
            *slot = a.value_cur(i);
        } else if (friction_column) {
            fvec[static_cast<std::size_t>(i - 1)] = *slot;
        } else {
            a.value_cur(i) = *slot;
        }
    }
    if (c.block_count > 1 && fresh) {
        FLEX_BLOCK_STORE(1);
        FLEX_BLOCK_STORE(2);
    }
    if (friction_column || mode == 0) return;
    // The coupled increment of a friction gap's normal and friction forces.
    const std::int32_t option = a.option(k);
    std::int32_t d = std::abs(option % 10);
    if (d != 2 && d != 3) return;
    if (!fresh) {
        // A known column: its friction columns come from the matrix too.
        std::vector<double> normal(a.value_cur.v.begin(), a.value_cur.v.begin() + M);
        GAP_FLEX_BLOCK(N + k, 0);
        if (d == 3) GAP_FLEX_BLOCK(2 * N + k, 0);
        std::copy(normal.begin(), normal.end(), a.value_cur.v.begin());
    }
    if (d == 2) std::fill(fb.fric2.begin(), fb.fric2.end(), 0.0);
    const double h = a.flex(k), X = a.preload(k), G = a.limit(k);
    const std::array<std::int32_t, 3> rows{k, N + k, 2 * N + k};
    const auto V = [&](std::int32_t r) { return r <= M ? a.value(r) : 0.0; };
    const auto col = [&](int cidx, std::int32_t r) {
        if (r > M) return 0.0;
        if (cidx == 0) return a.value_cur(r);
        if (cidx == 1) return fb.fric1[static_cast<std::size_t>(r - 1)];
        return fb.fric2[static_cast<std::size_t>(r - 1)];
    };
    int s = h > 0 ? 1 : 0;
    int q = 0;
    double n = 0, l = 0, m = 0;
    for (int round = 0; round < 3; ++round) {
        double A[3][3], b[3];
        for (int r = 0; r < 3; ++r)
            for (int cc = 0; cc < 3; ++cc) A[r][cc] = col(cc, rows[static_cast<std::size_t>(r)]);
        A[0][0] += s * h;
        b[0] = s * h * X - V(k) + q * G;
        b[1] = -V(N + k);
        b[2] = -V(2 * N + k);
        const int order = d;
        for (int p = 0; p < order; ++p) {
            if (std::fabs(A[p][p]) <= 1e-50) continue;
            for (int r = p + 1; r < order; ++r) {
                const double f = A[r][p] / A[p][p];
                for (int cc = p; cc < order; ++cc) A[r][cc] -= f * A[p][cc];
                b[r] -= f * b[p];
            }
        }
        if (order == 3) {
            if (A[2][2] == 0) {
                m = 0;
                a.fric_dir(2 * k) = 0;
                a.option(k) = option > 0 ? option - 1 : option + 1;
                d = 2;
            } else {
                m = b[2] / A[2][2];
            }
            l = A[1][1] == 0 ? 0 : (b[1] - m * A[1][2]) / A[1][1];
        } else {
            m = 0;
            l = A[1][1] == 0 ? 0 : b[1] / A[1][1];
        }
        if (A[1][1] == 0) {
            a.fric_dir(2 * k - 1) = 0;
            if (std::abs(a.option(k) % 10) == 2) a.option(k) = -a.option(k);
        }
        n = A[0][0] == 0 ? 0 : (b[0] - m * A[0][2] - l * A[0][1]) / A[0][0];
        if (s == 1 && round < 2) {
            if (n - X < 0) {
                s = 0;
                continue;
            }
            if (n - X > 0 && n - X + G / h > 0) {
                s = 0;
                q = 1;
                continue;
            }
        }
        break;
    }
    for (std::int32_t i = 1; i <= M; ++i)
        a.value_cur(i) = n * a.value_cur(i) + a.value(i) + l * fb.fric1[static_cast<std::size_t>(i - 1)] +
                         m * fb.fric2[static_cast<std::size_t>(i - 1)];
}

void FLEX_MATRIX_BUILD(std::int32_t k, std::int32_t mode) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    const std::int32_t M = M_();
    size_buffers();
    if (mode == 2 || k < 1) {
        std::copy_n(a.value.data(), M, a.value_cur.data());
        if (c.active_count <= 0 || mode != 2) return;
        for (std::int32_t b = 1; b <= c.block_count; ++b) {
            const std::int32_t first = block_first(b), last = block_last(b);
            bool holds_active = c.block_count <= 1;
            for (std::int32_t j = first; j <= last && !holds_active; ++j) holds_active = active(j);
            if (holds_active) FLEX_BLOCK_LOAD(b, 1);
            FLEX_BLOCK_LOAD(b, 2);
            for (std::int32_t j = 1; j <= last; ++j) {
                const std::int32_t gj = gap_of(j);
                if (a.status(gj) < 0 || code_ends_in_2(gj)) continue;
                double sum = 0;
                for (std::int32_t i = 1; i <= last; ++i) {
                    if (!active(i)) continue;
                    const double F = a.force(i);
                    if (F == 0) continue;
                    if (i < j && j >= first) sum += buffer(2)[at(j, i)] * F;
                    else if (i >= j && i >= first) sum += buffer(1)[at(i, j)] * F;
                }
                a.value_cur(j) -= sum;
            }
        }
        return;
    }
    // Mode 1: the activation of gap k from gap_value, the current values
    // with the forces of the last force phase.
    if (a.option(k) > 0) {
        GAP_FLEX_BLOCK(k, 1);
        return;
    }
    const bool fresh = a.act_count(k) <= 0;
    hold_column(k, 1);
    double& diag = buffer(1)[at(k, k)];
    if (fresh) diag = a.value_cur(k);
    const double cc = diag;
    const double h = a.flex(k), V = a.value(k), X = a.preload(k), G = a.limit(k), g0 = a.opening0(k);
    double e = 0;
    if (cc == 0) {
        if (a.status(k) >= 1) {
            a.status(k) = static_cast<std::int16_t>(-a.status(k));
            a.order(k) = 0;
            a.value(k) = 0;
            a.value_cur(k) = 0;
        } else {
            shell::MSG_BOX(10351, {}, 2);
            driver::RUN_END();
        }
    } else if (h != 0) {
        double u = 0, t = 0;
        if (g0 < 0) {
            u = V / cc + X;
            t = 1 / h + 1 / cc;
        } else {
            u = X - V / cc;
            t = 1 / h - 1 / cc;
        }
        double w = std::min(u, 0.0) / t;
        if (std::fabs(w) > std::fabs(G)) w = G;
        e = (V - w) / (-cc);
    } else {
        e = V / (-cc);
    }
    if (a.status(k) >= 0) {
        for (std::int32_t i = 1; i <= M; ++i) {
            const std::int32_t gi = gap_of(i);
            if (a.status(gi) < 0) continue;
            if (code_ends_in_2(gi)) {
                a.value_cur(i) = a.value(i);
                continue;
            }
            double* slot = nullptr;
            if (i <= k) {
                slot = &buffer(1)[at(i, k)];
            } else {
                hold_in_buffer2(i, fresh);
                slot = &buffer(2)[at(i, k)];
            }
            if (fresh) *slot = a.value_cur(i);
            a.value_cur(i) = e * (*slot) + a.value(i);
        }
    }
    if (c.block_count > 1 && fresh) {
        FLEX_BLOCK_STORE(1);
        FLEX_BLOCK_STORE(2);
    }
}

void FLEX_BLOCK_SOLVE() {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    auto& fb = FLEX_BUFFERS;
    const std::int32_t M = M_();
    size_buffers();
    for (std::int32_t i = 1; i <= M; ++i) a.force(i) = 0;
    c.elimination_pass = 0;
    c.buffer_block[2] = 0;
    std::vector<double>& diag = fb.diag;
    std::vector<double> y(static_cast<std::size_t>(M) + 1, 0.0);
    std::vector<std::int32_t> actives;
    for (std::int32_t j = 1; j <= M; ++j)
        if (active(j)) actives.push_back(j);
    if (actives.empty()) return;
    const std::int32_t N = N_();
    const std::int32_t nb = std::max(c.block_count, 1);
    const auto in_block = [&](std::int32_t j, std::int32_t b) { return j >= block_first(b) && j <= block_last(b); };
    const auto holds_active = [&](std::int32_t b) {
        for (const auto j : actives)
            if (in_block(j, b)) return true;
        return false;
    };
    // The matrix is not symmetric once a sliding gap's column carries its
    // friction with its normal force, so the active rows are factorised as
    // L U without row exchange (left-looking, column by column): U in
    // buffer 3 (region 3), the unit lower factor L in buffer 4 (region 4),
    // each entry at the word of its measured counterpart. Earlier blocks
    // come back into buffers 1 (L) and 2 (U), which are reloaded later.
    auto& U = buffer(3);
    auto& L = fb.lower;
    if (L.size() != U.size()) L.assign(U.size(), 0.0);
    const auto fill_from = [&](std::vector<double>& to, std::int32_t which, std::int32_t region, std::int32_t b) {
        if (c.block_count <= 1 || c.buffer_block[static_cast<std::size_t>(which - 1)] == b) {
            to = buffer(which);
        } else if (c.written[static_cast<std::size_t>(region - 1)][static_cast<std::size_t>(b)] != 0) {
            transfer(b, region, to, false);
        } else {
            std::fill(to.begin(), to.end(), 0.0);
        }
    };
    const auto write_region = [&](std::vector<double>& from, std::int32_t region, std::int32_t b) {
        if (c.block_count <= 1) return;
        transfer(b, region, from, true);
        c.written[static_cast<std::size_t>(region - 1)][static_cast<std::size_t>(b)] = 1;
    };
    const auto read_region = [&](std::vector<double>& to, std::int32_t region, std::int32_t b) {
        if (c.written[static_cast<std::size_t>(region - 1)][static_cast<std::size_t>(b)] != 0) transfer(b, region, to, false);
        else std::fill(to.begin(), to.end(), 0.0);
    };
    // Forward elimination, block by block.
    for (std::int32_t bk = 1; bk <= nb; ++bk) {
        if (!holds_active(bk)) continue;
        fill_from(U, 1, 1, bk);
        fill_from(L, 2, 2, bk);
        c.buffer_block[2] = bk;
        // The spring terms of the diagonal and the right-hand side.
        for (const auto k : actives) {
            if (!in_block(k, bk)) continue;
            double rhs = a.value(k);
            if (k <= N && (a.spring_on(k) != 0 || a.at_limit(k) != 0)) {
                const double h = a.flex(k);
                rhs -= a.spring_on(k) * h * a.preload(k) + a.at_limit(k) * a.limit(k);
                U[at(k, k)] += h * a.spring_on(k) * (a.opening0(k) > 0 ? -1.0 : 1.0);
            }
            y[static_cast<std::size_t>(k)] = rhs;
        }
        // Rows and columns of this block against the active components of
        // the earlier blocks (U(m, k) and L(k, m), m < k), then within it.
        const auto eliminate = [&](std::int32_t k, std::int32_t m, const std::vector<double>& Lm,
                                   const std::vector<double>& Um) {
            double u = U[at(m, k)], l = L[at(k, m)];
            for (const auto p : actives) {
                if (p >= m) break;
                u -= Lm[at(m, p)] * U[at(p, k)];
                l -= L[at(k, p)] * Um[at(p, m)];
            }
            U[at(m, k)] = u;
            const double d = diag[static_cast<std::size_t>(m - 1)];
            L[at(k, m)] = d != 0 ? l / d : 0.0;
        };
        for (std::int32_t bp = 1; bp < bk; ++bp) {
            if (!holds_active(bp)) continue;
            auto& Lp = buffer(1);
            auto& Up = buffer(2);
            c.buffer_block[0] = c.buffer_block[1] = 0;
            read_region(Lp, 4, bp);
            read_region(Up, 3, bp);
            for (const auto k : actives) {
                if (!in_block(k, bk)) continue;
                for (const auto m : actives)
                    if (in_block(m, bp)) eliminate(k, m, Lp, Up);
            }
        }
        for (const auto k : actives) {
            if (!in_block(k, bk)) continue;
            for (const auto m : actives) {
                if (m >= k) break;
                if (in_block(m, bk)) eliminate(k, m, L, U);
            }
            double d = U[at(k, k)], r = y[static_cast<std::size_t>(k)];
            for (const auto m : actives) {
                if (m >= k) break;
                d -= L[at(k, m)] * U[at(m, k)];
                r -= L[at(k, m)] * y[static_cast<std::size_t>(m)];
            }
            U[at(k, k)] = d;
            diag[static_cast<std::size_t>(k - 1)] = d;
            y[static_cast<std::size_t>(k)] = r;
        }
        write_region(U, 3, bk);
        write_region(L, 4, bk);
        ++c.elimination_pass;
    }
    // Back substitution, column by column from the last.
    for (std::int32_t bk = nb; bk >= 1; --bk) {
        if (!holds_active(bk)) continue;
        if (nb > 1 && c.buffer_block[2] != bk) {
            read_region(U, 3, bk);
            c.buffer_block[2] = bk;
        }
        for (auto it = actives.rbegin(); it != actives.rend(); ++it) {
            const std::int32_t k = *it;
            if (!in_block(k, bk)) continue;
            const double d = diag[static_cast<std::size_t>(k - 1)];
            const double F = d != 0 ? y[static_cast<std::size_t>(k)] / d : y[static_cast<std::size_t>(k)];
            a.force(k) = F;
            for (const auto m : actives) {
                if (m >= k) break;
                y[static_cast<std::size_t>(m)] -= U[at(m, k)] * F;
            }
        }
    }
    if (nb > 1) {
        c.buffer_block[0] = 0;
        c.buffer_block[1] = 0;
        c.buffer_block[2] = 0;
    }
}

} // namespace solver::contact
