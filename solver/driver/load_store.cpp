/*
 * Moves solver vectors between memory and two record files, and turns step solutions and mass and
 * damping matrices into updated state and effective loads. Transfers share one path: the record
 * number fixes the byte offset and the number of halves, and a short transfer ends in an error
 * naming the file. The state updates and damping forces work on the shared arrays in VECTORS, with
 * the coefficients held in STEP_STATE. The damping forces are formed from the displacements,
 * velocities and accelerations that the updates overwrite, so for a given step they must be added
 * before its update. Matrix routines come in pairs, one for column-wise blocks and one for sparse
 * rows.
 */
#include "solver/driver/load_store.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/run_files.h"
#include "solver/driver/step_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"

namespace solver::driver {
namespace {

std::string unit_path(std::int32_t unit) {
    if (unit <= 0 || static_cast<std::size_t>(unit) >= common::UNIT_TABLE.slots.size()) return "(not open)";
    return common::UNIT_TABLE.slots[static_cast<std::size_t>(unit)].path;
}

// Callers go straight on after this call without returning a status, so it must not come back.
[[noreturn]] void store_error(const std::string& file, const std::string& what) {
    const std::string text = file + ": " + what;
    setup_error({"Error: " + text}, text);
}

// Moves `bytes` bytes at byte `pos` of a unit; false when fewer moved.
bool move_bytes(std::int32_t unit, void* data, std::int64_t pos, std::int64_t bytes, bool write) {
    if (unit <= 0) return false;
    // The 64-bit offset travels as two 32-bit halves: 5,000,000,000 gives high 1 and low
    // 705,032,704. From 2 GiB on the low half can be negative as a signed number, though its bits
    // are still right.
    const auto low = static_cast<std::int32_t>(pos & 0xFFFFFFFF), high = static_cast<std::int32_t>(pos >> 32);
    const std::int64_t moved = write ? common::UNIT_WRITE64(unit, data, low, high, bytes)
                                     : common::UNIT_READ64(unit, data, low, high, bytes);
    return moved == bytes;
}

// The record number alone decides whether `vector` is taken as 4-byte or 8-byte values, so the
// caller's element type must match it. A count of zero or less returns before the record number is
// checked.
void lds_transfer(void* vector, std::int32_t n, std::int32_t record, bool write) {
    const std::int32_t unit = LOAD_COUNTS.lds_unit;
    const LdsRecords r = lds_records();
    const std::int64_t length = 4 * std::int64_t{LOAD_COUNTS.VEC_LEN};
    if (n <= 0) return;
    if (record < 1 || record > r.gravity() || n > LOAD_COUNTS.VEC_LEN)
        store_error(unit_path(unit), "record " + std::to_string(record) + " of " + std::to_string(n) +
                                         " values lies outside the load-vector store");
    const int parts = r.is_double(record) ? 2 : 1;
    auto* bytes = static_cast<std::uint8_t*>(vector);
    for (int p = 0; p < parts; ++p) {
        // The halves are split by bytes and each starts on its own record boundary. With VEC_LEN
        // 100 and n 60, record 3 puts bytes 0 to 239 at offset 800 and bytes 240 to 479 at offset
        // 1200. An 8-byte vector must therefore be read back with the n it was written with, or
        // the second half lands in the wrong place.
        const std::int64_t pos = (std::int64_t{record} - 1 + p) * length;
        if (!move_bytes(unit, bytes + 4 * std::int64_t{n} * p, pos, 4 * std::int64_t{n}, write))
            store_error(unit_path(unit), std::string(write ? "record " : "record ") + std::to_string(record + p) +
                                             (write ? " cannot be written" : " is not held in full by the file"));
    }
}

// k is not range-checked; the code here uses 0, 1 and 4 to 10.
double c(int k) { return STEP_STATE.c[static_cast<std::size_t>(k)]; }

bool linear_run() { return STEP_STATE.NONLINEAR == 0; }

// Storage address of the diagonal of equation j (DIAG_ADDR is 1-based).
std::int64_t diag(std::span<const std::int32_t> diag_addr, std::int32_t j) {
    return diag_addr[static_cast<std::size_t>(j) - 1];
}

} // namespace

bool LdsRecords::is_double(std::int32_t record) const {
    // Matches just the first record of each pair. The number of a second half gives false, so
    // passing it moves that one record as 4-byte data.
    return record == force() || record == step_load() || record == step_update() || record == slot1() ||
           record == increment() || record == slot2();
}

LdsRecords lds_records() {
    LdsRecords r;
    // Every later record number shifts with L, so LOAD_COUNTS.A has to stay the same between
    // writing a record and reading it. A of 0 puts the internal forces at record 3, A of 4 at
    // record 6.
    r.L = LOAD_COUNTS.A > 0 ? LOAD_COUNTS.A : 1;
    return r;
}

void VEC_WRITE(const void* vector, std::int32_t n, std::int32_t record) {
    lds_transfer(const_cast<void*>(vector), n, record, true);
}

void VEC_READ(void* vector, std::int32_t n, std::int32_t record) { lds_transfer(vector, n, record, false); }

void VEC_READ2(std::span<double> load, std::span<float> work, std::int32_t n, double factor, std::int32_t flag) {
    // A negative n becomes 0, and VEC_READ then returns without touching the file.
    const auto count = static_cast<std::size_t>(std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(std::min(load.size(), work.size()))));
    VEC_READ(work.data(), static_cast<std::int32_t>(count), 1);
    const auto& ls = LOAD_STORE;
    const bool add_motion = ls.family2_nonzero != 0 || ls.param_temperature != 0;
    const auto& dir = VECTORS.DIR_SAVE;
    for (std::size_t i = 0; i < count; ++i) {
        // The sum is stored back in 4-byte precision before the load vector copies it, so both
        // hold the same rounded value before scaling. With 2.0 read, 0.5 of motion and factor 3,
        // work ends at 2.5 and load at 7.5, or at 2.5 when flag is 1.
        if (add_motion && i < dir.size()) work[i] = static_cast<float>(work[i] + dir[i]);
        load[i] = work[i];
        if (flag != 1) load[i] *= factor;
    }
}

void TEMP_IO(std::span<float> vector, std::int32_t n, std::int32_t record, std::int32_t direction) {
    const std::int32_t unit = RUN_FILE_SLOTS.ntp;
    // The record length comes from the node count and not from n, so a shorter vector moves just
    // the front of its record. With 1000 nodes, record 3 starts at byte 8000.
    const std::int64_t length = 4 * std::int64_t{modeldb::NODE_ARRAYS.NODE_COUNT};
    const auto count = std::min<std::int64_t>(n, static_cast<std::int64_t>(vector.size()));
    if (count <= 0) return;
    if (record < 1) store_error(unit_path(unit), "temperature record " + std::to_string(record) + " does not exist");
    if (!move_bytes(unit, vector.data(), (std::int64_t{record} - 1) * length, 4 * count, direction == 2))
        store_error(unit_path(unit), "temperature record " + std::to_string(record) +
                                         (direction == 2 ? " cannot be written" : " is not held in full by the file"));
}

void UPDATE_DYN(std::span<double> x, std::int32_t n) {
    // The explicit step has moved the displacements, velocities and
    // accelerations itself; its right-hand side holds the out-of-balance
    // forces of a nonlinear run, not a solution.
    if (STEP_STATE.INTEGRATION_SCHEME == 3) return;
    auto& v = VECTORS;
    // VEL_ACC holds the velocities in its first half and the accelerations in its second, so with
    // m = 3 the acceleration of equation 1 is at index 3.
    const std::size_t m = v.VEL_ACC.size() / 2;
    const auto count = std::min({static_cast<std::size_t>(std::max(n, 0)), x.size(), m, v.DISP_REF.size()});
    const bool wilson = STEP_STATE.INTEGRATION_SCHEME == 1;
    const bool linear = linear_run();
    const double dt = STEP_STATE.dt;
    for (std::size_t i = 0; i < count; ++i) {
        // The old values are copied first because the same array entries are overwritten below,
        // while both branches still need the old V and A after the new a is known.
        const double U = v.DISP_REF[i], V = v.VEL_ACC[i], A = v.VEL_ACC[m + i];
        // Here xi is the displacement increment. A linear solution is a total, so U is taken off:
        // x = 5 with U = 3 gives 2.
        const double xi = linear ? x[i] - U : x[i];
        const double a = c(6) * xi + c(7) * V + c(8) * A;
        double vel = 0, u = 0;
        // The Wilson branch does not add xi to U but rebuilds the displacement from dt and the old
        // and new accelerations; xi enters it through a. In the other branch u is U + xi, which in
        // a linear run is x again up to rounding.
        if (wilson) {
            vel = V + c(9) * (A + a);
            u = U + dt * V + c(10) * (a + 2 * A);
        } else {
            vel = V + c(9) * A + c(10) * a;
            u = U + xi;
        }
        v.VEL_ACC[i] = static_cast<float>(vel);
        v.VEL_ACC[m + i] = static_cast<float>(a);
        v.DISP_REF[i] = u;
        v.DISP_CUR[i] = u;
        // DISP_DIR takes the total in linear runs and the increment in nonlinear runs without
        // iterations. After iterations it is left as it stands.
        if (linear) v.DISP_DIR[i] = u;
        else if (equations::ELEM_LOOP.ITER_COUNT == 0) v.DISP_DIR[i] = xi;
    }
    // This adds the step's prescribed increments to their running totals, so a second call for the
    // same step would count them twice.
    for (std::size_t k = 0; k < v.PRESC_ACCUM.size() && k < v.PRESC_INCR.size(); ++k) v.PRESC_ACCUM[k] += v.PRESC_INCR[k];
}

void UPDATE_STATIC(std::span<double> x, std::int32_t n) {
    auto& v = VECTORS;
    const auto count = std::min({static_cast<std::size_t>(std::max(n, 0)), x.size(), v.DISP_REF.size()});
    if (linear_run()) {
        for (std::size_t i = 0; i < count; ++i) v.DISP_REF[i] = v.DISP_DIR[i] = v.DISP_CUR[i] = x[i];
        return;
    }
    // With iterations, DISP_DIR is not overwritten by x; DISP_REF still advances by x in either
    // case.
    const bool no_iterations = equations::ELEM_LOOP.ITER_COUNT == 0;
    for (std::size_t i = 0; i < count; ++i) {
        v.DISP_REF[i] += x[i];
        if (no_iterations) v.DISP_DIR[i] = x[i];
        v.DISP_CUR[i] = v.DISP_REF[i];
    }
    for (std::size_t k = 0; k < v.PRESC_ACCUM.size() && k < v.PRESC_INCR.size(); ++k) v.PRESC_ACCUM[k] += v.PRESC_INCR[k];
}

void DYN_FORCE(std::span<double> block, std::span<const double> damping, std::span<const std::int32_t> diag_addr,
               std::span<const float> mass, std::int32_t first, std::int32_t last) {
    // Entry last + 1 of the address table marks the end of the last column, so the table must hold
    // at least last + 1 entries.
    if (first < 1 || last < first || static_cast<std::size_t>(last) >= diag_addr.size()) return;
    // Addresses are made relative to the block's first diagonal. With addresses 1, 2, 4, 6 and
    // columns 2 to 3, base is 2, the block has 4 words and the diagonal of equation 3 is word 2.
    const std::int64_t base = diag(diag_addr, first);
    const std::int64_t words = std::min<std::int64_t>(diag(diag_addr, last + 1) - base, static_cast<std::int64_t>(block.size()));
    if (LOAD_STEP_CTL.RAYLEIGH_FLAG == 2)
        for (std::int64_t k = 0; k < words && k < static_cast<std::int64_t>(damping.size()); ++k)
            block[static_cast<std::size_t>(k)] += c(1) * damping[static_cast<std::size_t>(k)];
    // Mass enters through the inertia term c0 and through the mass-proportional damping scaled by
    // c1. With c0 = 4, c1 = 2 and RAYLEIGH_M = 0.5 the factor is 5, so a mass of 3 adds 15.
    const double factor = c(0) + LOAD_STEP_CTL.RAYLEIGH_M * c(1);
    for (std::int32_t j = first; j <= last && static_cast<std::size_t>(j) <= mass.size(); ++j) {
        const std::int64_t k = diag(diag_addr, j) - base;
        if (k >= 0 && k < words) block[static_cast<std::size_t>(k)] += factor * mass[static_cast<std::size_t>(j) - 1];
    }
}

namespace {

// The velocity term w_i of the damping forces: c4 V + c5 A, plus c1 U in
// linear runs (U = DISP_REF); with surface contact after the first
// iteration c1 times the step's displacement so far is taken off.
double damping_velocity(std::int32_t i) {
    const auto& v = VECTORS;
    const std::size_t m = v.VEL_ACC.size() / 2;
    const auto k = static_cast<std::size_t>(i) - 1;
    // Zero is returned for an equation beyond the stored velocities, and also for i = 0, whose k
    // wraps to the largest size_t.
    if (k >= m) return 0.0;
    double value = c(4) * v.VEL_ACC[k] + c(5) * v.VEL_ACC[m + k];
    if (linear_run() && k < v.DISP_REF.size()) value += c(1) * v.DISP_REF[k];
    if (contact::S2S_CONTROL.contact_present > 0 && equations::ELEM_LOOP.ITER_COUNT > 0 && k < v.DISP_CUR.size())
        value -= c(1) * (v.DISP_CUR[k] - v.DISP_REF[k]);
    return value;
}

} // namespace

void DYN_EFFLOAD(std::span<const double> damping, std::span<const std::int32_t> diag_addr, std::span<double> load,
                 std::int32_t first, std::int32_t last) {
    const std::int32_t neq = LOAD_COUNTS.NEQ;
    if (first < 1 || last < first || static_cast<std::size_t>(last) >= diag_addr.size()) return;
    const std::int64_t base = diag(diag_addr, first);
    // Results are added to `load`, which is indexed by global equation number. Blocks can thus be
    // handled one at a time, but each must be passed just once per load vector.
    for (std::int32_t j = first; j <= last && j <= neq; ++j) {
        const std::int64_t top = diag(diag_addr, j), end = diag(diag_addr, j + 1);
        if (top - base < 0 || end - base > static_cast<std::int64_t>(damping.size())) break;
        const double wj = damping_velocity(j);
        double& lj = load[static_cast<std::size_t>(j) - 1];
        lj += damping[static_cast<std::size_t>(top - base)] * wj;
        for (std::int64_t a = top + 1; a < end; ++a) {
            // Going down the storage from the diagonal means going up the column: for j = 5 with
            // top 10 and end 13, addresses 11 and 12 are rows 4 and 3. The matrix is symmetric
            // with one triangle stored, so each off-diagonal term acts on both equations, and r
            // may lie before `first`.
            const auto r = static_cast<std::int32_t>(j - (a - top));
            const double d = damping[static_cast<std::size_t>(a - base)];
            load[static_cast<std::size_t>(r) - 1] += d * wj;
            lj += d * damping_velocity(r);
        }
    }
}

void DYN_EFFLOAD_SPARSE(std::span<const double> damping, std::span<const std::int32_t> row_start,
                        std::span<const std::int32_t> columns, std::span<double> load) {
    const std::int32_t neq = LOAD_COUNTS.NEQ;
    if (neq < 1 || damping.size() < static_cast<std::size_t>(neq) || row_start.size() <= static_cast<std::size_t>(neq))
        return;
    const auto add = [&](std::int32_t k, double value) {
        if (k >= 1 && static_cast<std::size_t>(k) <= load.size()) load[static_cast<std::size_t>(k) - 1] += value;
    };
    for (std::int32_t r = 1; r <= neq; ++r) {
        const double wr = damping_velocity(r);
        add(r, damping[static_cast<std::size_t>(r) - 1] * wr);
        for (std::int64_t slot = row_start[static_cast<std::size_t>(r) - 1]; slot < row_start[static_cast<std::size_t>(r)]; ++slot) {
            // Slots are 1-based and the off-diagonal values follow the NEQ diagonals. With neq =
            // 3, slot 1 has its column in columns[0] and its value in damping[3].
            const auto s = static_cast<std::size_t>(slot - 1);
            if (s >= columns.size() || static_cast<std::size_t>(neq) + s >= damping.size()) break;
            const std::int32_t col = columns[s];
            if (col <= 0) continue;
            const double d = damping[static_cast<std::size_t>(neq) + s];
            // Each off-diagonal pair must be stored once, because the value is applied here to row
            // and column alike; storing both halves would double its force.
            add(r, d * damping_velocity(col));
            add(col, d * wr);
        }
    }
}

void DYN_FORCE_SPARSE(std::span<double> diagonal, std::span<double> values, std::span<const double> damping,
                      std::span<const float> mass) {
    // The size of `diagonal` also sets where the off-diagonal damping terms begin, so it must
    // equal the NEQ used when the damping copy was laid out.
    const std::size_t neq = diagonal.size();
    // No Rayleigh flag is tested here: the caller leaves out the damping matrix by passing an
    // empty span, and the mass term below is still added.
    if (!damping.empty()) {
        for (std::size_t i = 0; i < neq && i < damping.size(); ++i) diagonal[i] += c(1) * damping[i];
        for (std::size_t s = 0; s < values.size() && neq + s < damping.size(); ++s) values[s] += c(1) * damping[neq + s];
    }
    const double factor = c(0) + LOAD_STEP_CTL.RAYLEIGH_M * c(1);
    for (std::size_t i = 0; i < neq && i < mass.size(); ++i) diagonal[i] += factor * mass[i];
}

void SUBTRACT_REF_TEMP(std::span<float> temperatures) {
    const float reference = modeldb::ANALYSIS_CONTROL.reference_value;
    // The shift is made in place, so a second call on the same vector would subtract the reference
    // again.
    for (float& t : temperatures) t -= reference;
}

} // namespace solver::driver
