// The dynamic terms of the element-by-element path: the effective element
// matrix of the implicit schemes, the damping forces of element matrices and
// the concentrated dampers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/dampers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/run_files.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/iterative/ebe_callbacks.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/iterative/pcg_bridge.h"

namespace solver::equations {
namespace {

// Analysis kind 5 is the dynamic run; EBE_GROUP_COUNT makes the same test before it writes damper
// records, so the two must stay in step.
bool dynamic() { return driver::RUN_SIZES.ANALYSIS_KIND == 5; }

// The stiffness-proportional coefficient, or 1 when it is 0: the damping
// constants carry it, and a damper matrix is divided by it.
double damping_scale() {
    // The exact test against zero lets callers divide by the result. damper_forces divides by it
    // and damping_velocity multiplies by it, so for a damper the two cancel and the force is the
    // same whatever the coefficient is.
    const double k = driver::LOAD_STEP_CTL.RAYLEIGH_K;
    return k != 0.0 ? k : 1.0;
}

// The damping velocity of equation g (from 1): cv v + ca a + the
// displacement term of the scheme.
double damping_velocity(std::int64_t g) {
    // VEL_ACC holds the velocities in its first M entries and the accelerations in the next M, so
    // equation g reads [g - 1] and [M + g - 1]. Entries beyond the end of a vector count as zero.
    const auto& v = driver::VECTORS;
    const auto& c = driver::STEP_STATE.c;
    const double s = damping_scale();
    // The factor s is already in all three constants, so multiplying a plain element stiffness
    // matrix by this velocity gives the stiffness-proportional damping force directly.
    const double cu = s * c[1], cv = s * c[4], ca = s * c[5];
    const auto i = static_cast<std::size_t>(g - 1);
    const auto m = static_cast<std::size_t>(std::max<std::int64_t>(v.M, 0));
    const double vel = i < v.VEL_ACC.size() ? v.VEL_ACC[i] : 0.0;
    const double acc = m + i < v.VEL_ACC.size() ? v.VEL_ACC[m + i] : 0.0;
    double u = 0.0;
    const auto at = [i](const std::vector<double>& x) { return i < x.size() ? x[i] : 0.0; };
    // A linear run takes the reference displacement itself. A nonlinear run takes the change since
    // the reference with the opposite sign, and only after the first iteration; at iteration count
    // 0 the displacement term stays zero.
    if (driver::STEP_STATE.NONLINEAR == 0)
        u = cu * at(v.DISP_REF);
    else if (ELEM_LOOP.ITER_COUNT > 0)
        u = -cu * (at(v.DISP_CUR) - at(v.DISP_REF));
    return cv * vel + ca * acc + u;
}

// The equation numbers of the current element's DOFs as the element-by-element
// path hands them over (ELEM_DOFS_PER_NODE per node).
std::vector<std::int32_t> element_equations(std::int32_t n) {
    // Reads the nodes of the element now in ELEM_LOOP, so it must run while that element is
    // current. Entry i belongs to node i / dpn and DOF i % dpn + 1: with 3 DOFs per node, entry 7
    // is the second DOF of the third node. Entries beyond the element's nodes stay 0, which means
    // no equation.
    const auto& loop = ELEM_LOOP;
    const std::int32_t dpn = std::clamp(ELEM_BUFFERS.ELEM_DOFS_PER_NODE, 1, 6);
    std::vector<std::int32_t> lm(static_cast<std::size_t>(std::max(n, 0)), 0);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t node = i / dpn;
        if (node >= loop.node_count || node >= 27) break;
        lm[static_cast<std::size_t>(i)] = EQUATION_NUMBERS.eq(loop.nodes[static_cast<std::size_t>(node)], i % dpn + 1);
    }
    return lm;
}

// Element types whose matrix and vector EBE_DYN_TERMS leaves exactly as it finds them.
bool no_dynamic_terms(std::int32_t code) { return code == 17 || code == 19 || code == 21 || (code >= 24 && code <= 29); }

} // namespace

// Adds the product of the matrix in ELEM_MATRIX and the damping velocities to the global `force`,
// and with a nonzero flag also to ELEM_VECTOR. The matrix must still be unscaled here, because the
// velocities already carry the damping coefficient. Both targets are accumulated, so ELEM_VECTOR
// has to be cleared beforehand if only these forces are wanted.
void ELEM_DIAG_STORE(std::span<double> force, std::span<const std::int32_t> lm, std::int32_t n, std::int32_t flag) {
    if (flag == 0) {
        // Only a call with flag 0 looks at the record type, so ELM_RECORD must then point at the
        // record being processed. Damper records (17) pass even with a zero stiffness coefficient,
        // since their matrix is damping in itself.
        const std::int32_t type = ELM_RECORD_TYPES.of(ELEM_LOOP.ELM_RECORD);
        if (type == 16) return;
        if (driver::LOAD_STEP_CTL.RAYLEIGH_K == 0.0 && type != 17) return;
    }
    // The order is cut to the length of `lm`, which keeps the indexing below within the list; a
    // negative order becomes 0 and nothing is added.
    n = std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(lm.size()));
    auto& eb = ELEM_BUFFERS;
    if (eb.ELEM_MATRIX.size() < packed_size(n)) eb.ELEM_MATRIX.resize(packed_size(n), 0.0);
    if (flag != 0 && eb.ELEM_VECTOR.size() < static_cast<std::size_t>(n)) eb.ELEM_VECTOR.resize(static_cast<std::size_t>(n), 0.0);
    // DOFs without an equation keep velocity zero, so their columns add nothing to the others, and
    // `add` drops their own rows.
    std::vector<double> v(static_cast<std::size_t>(n), 0.0);
    for (std::int32_t i = 0; i < n; ++i)
        if (lm[static_cast<std::size_t>(i)] >= 1) v[static_cast<std::size_t>(i)] = damping_velocity(lm[static_cast<std::size_t>(i)]);
    const auto add = [&](std::int32_t row, double value) {
        const std::int32_t e = lm[static_cast<std::size_t>(row)];
        if (e < 1) return;
        if (static_cast<std::size_t>(e) <= force.size()) force[static_cast<std::size_t>(e - 1)] += value;
        if (flag != 0) eb.ELEM_VECTOR[static_cast<std::size_t>(row)] += value;
    };
    // F += K v with the symmetric element matrix (upper triangle by columns).
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j <= i; ++j) {
            // Packed position of row j in column i, both from 0: i = 2, j = 1 gives 2 * 3 / 2 + 1
            // = 4.
            const double k = eb.ELEM_MATRIX[static_cast<std::size_t>(i) * static_cast<std::size_t>(i + 1) / 2 + static_cast<std::size_t>(j)];
            if (k == 0.0) continue;
            add(i, k * v[static_cast<std::size_t>(j)]);
            // Only one triangle is stored, so an off-diagonal term also acts as its mirror image.
            // The diagonal is left out here or it would count twice.
            if (j != i) add(j, k * v[static_cast<std::size_t>(i)]);
        }
}

// Turns the static matrix of the current element into the effective one in place, so it may run
// only once per formed matrix. The damping forces come first because they need the plain
// stiffness; scaling before them would put the factor into the forces as well.
void EBE_DYN_TERMS() {
    if (!dynamic()) return;
    const std::int32_t code = ELEM_LOOP.ELEM_TYPE_CODE;
    if (no_dynamic_terms(code)) return;
    auto& eb = ELEM_BUFFERS;
    const auto& ctl = driver::LOAD_STEP_CTL;
    const auto& c = driver::STEP_STATE.c;
    const std::int32_t n = std::max(eb.ELEM_ORDER, 0);
    if (eb.ELEM_MATRIX.size() < packed_size(n)) eb.ELEM_MATRIX.resize(packed_size(n), 0.0);
    if (code == 16 || code == 11) {
        // The 21 entries are the packed triangle of an order 6 matrix (6 * 7 / 2). With the
        // stiffness cleared, these two types contribute their mass terms there, and they get no
        // damping forces.
        std::fill_n(eb.ELEM_MATRIX.begin(), std::min<std::size_t>(21, eb.ELEM_MATRIX.size()), 0.0);
    } else {
        // A linear run starts the element vector from zero; a nonlinear run keeps what it holds
        // and has the damping forces added on top.
        if (driver::STEP_STATE.NONLINEAR == 0)
            std::fill(eb.ELEM_VECTOR.begin(), eb.ELEM_VECTOR.end(), 0.0);
        if (ctl.RAYLEIGH_K != 0.0) {
            const auto lm = element_equations(n);
            const std::span<double> rhs = PCG_BRIDGE.rhs.empty() ? std::span<double>(driver::VECTORS.RHS_VEC) : PCG_BRIDGE.rhs;
            // Flag 1 skips the record type tests and also leaves the forces in ELEM_VECTOR.
            ELEM_DIAG_STORE(rhs, lm, n, 1);
        }
    }
    // The effective matrix: K (1 + beta c1) + M (c0 + alpha c1).
    const double scale = 1.0 + ctl.RAYLEIGH_K * c[1];
    // For example, RAYLEIGH_K = 0.001 and c[1] = 200 scale the stiffness by 1.2, while c[0] =
    // 40000 and RAYLEIGH_M = 0.5 multiply the mass by 40100.
    const double mass = c[0] + ctl.RAYLEIGH_M * c[1];
    for (std::size_t k = 0; k < packed_size(n); ++k) eb.ELEM_MATRIX[k] *= scale;
    for (std::int32_t i = 1; i <= n; ++i) {
        const double mi = static_cast<std::size_t>(i) <= eb.ELEM_MASS.size() ? eb.ELEM_MASS[static_cast<std::size_t>(i - 1)] : 0.0;
        // The mass is lumped, so only the diagonal changes. Diagonal i (from 1) closes its packed
        // column: i = 3 lies at 3 * 4 / 2 - 1 = 5.
        eb.ELEM_MATRIX[static_cast<std::size_t>(i) * static_cast<std::size_t>(i + 1) / 2 - 1] += mi * mass;
    }
}

namespace {

// Damper entries one record holds.
std::int32_t dampers_per_record() {
    // The record length is in bytes. The default of 502 words holds (502 - 2) / 5 = 100 dampers.
    // Writing and reading must see the same length, or damper numbers map to the wrong records.
    const std::int32_t words = ELEM_LOOP.elm_length > 0 ? ELEM_LOOP.elm_length / 4 : kDamperRecordWords;
    return std::max((words - 2) / kDamperEntryWords, 1);
}

DamperEntry entry_of(const std::vector<std::int32_t>& buf, std::int32_t position) {
    DamperEntry d;
    // Positions count from 1 after the two header words, so the third entry starts at index 12. An
    // entry that would run past the buffer comes back with zero coefficients, which damper_forces
    // then rejects.
    const std::size_t at = 2 + static_cast<std::size_t>(kDamperEntryWords) * static_cast<std::size_t>(position - 1);
    if (at + kDamperEntryWords > buf.size()) return d;
    d.node1 = buf[at];
    d.node2 = buf[at + 1];
    // The coefficients are stored as float bit patterns in integer words, so they are copied
    // bytewise and not converted.
    std::memcpy(d.C, &buf[at + 2], sizeof d.C);
    return d;
}

// The entries of the damper record in the buffer (bounded by the buffer).
std::int32_t entries_in_buffer() {
    const auto& buf = ELEM_LOOP.elm_buffer;
    if (buf.size() < 2) return 0;
    const auto room = static_cast<std::int32_t>((buf.size() - 2) / kDamperEntryWords);
    return std::clamp(buf[1], 0, room);
}

// Forms the damper's matrix C C^T / |C| / c (c the stiffness-proportional
// damping coefficient, or 1) over the first min(DOF_PER_NODE, 3)
// translations of its two nodes and adds its damping forces. False for a
// damper without coefficients.
bool damper_forces(const DamperEntry& d, std::span<double> force, std::int32_t flag) {
    const std::int32_t dofs = std::min(DOF_PER_NODE(), 3);
    const std::int32_t n = 2 * dofs;
    double w[6] = {0, 0, 0, 0, 0, 0};
    double sum = 0.0;
    for (std::int32_t j = 0; j < dofs; ++j) {
        // The vector w is C at node 1 and -C at node 2, so w w^T resists only the relative motion
        // along C. For C = (3, 4, 0), |C| is 5 and the first block holds 9/5, 12/5 and 16/5; a
        // single coefficient 7 gives 49/7 = 7, the coefficient itself.
        w[j] = d.C[j];
        w[dofs + j] = -static_cast<double>(d.C[j]);
        sum += static_cast<double>(d.C[j]) * d.C[j];
    }
    const double m = std::sqrt(sum);
    // Written as a negation so that a NaN length is rejected too. ELEM_MATRIX and ELEM_ORDER are
    // still untouched at this point.
    if (!(m > 0.0)) return false;
    const double c = damping_scale();
    auto& eb = ELEM_BUFFERS;
    eb.ELEM_ORDER = n;
    if (eb.ELEM_MATRIX.size() < packed_size(n)) eb.ELEM_MATRIX.resize(packed_size(n), 0.0);
    std::fill_n(eb.ELEM_MATRIX.begin(), packed_size(n), 0.0);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j <= i; ++j)
            eb.ELEM_MATRIX[static_cast<std::size_t>(i) * static_cast<std::size_t>(i + 1) / 2 + static_cast<std::size_t>(j)] =
                w[j] * w[i] / m / c;
    std::vector<std::int32_t> lm(static_cast<std::size_t>(n), 0);
    const std::int32_t nodes[2] = {d.node1, d.node2};
    // A ground end (node 0) keeps equation 0, so it has no velocity and receives no force.
    for (std::int32_t a = 0; a < 2; ++a)
        for (std::int32_t j = 0; j < dofs; ++j)
            if (nodes[a] > 0) lm[static_cast<std::size_t>(a * dofs + j)] = EQUATION_NUMBERS.eq(nodes[a], j + 1);
    ELEM_DIAG_STORE(force, lm, n, flag);
    return true;
}

} // namespace

bool DAMPER_ENTRY(std::int32_t k, DamperEntry& out) {
    const auto& types = ELM_RECORD_TYPES;
    if (k < 1 || k > types.dampers || types.first_damper_record < 1) return false;
    const std::int32_t per = dampers_per_record();
    // With 100 dampers per record, damper 205 is entry 5 of the third damper record.
    const std::int32_t record = types.first_damper_record + (k - 1) / per;
    if (record > types.last_damper_record) return false;
    auto& loop = ELEM_LOOP;
    // The buffer is taken to hold record ELM_RECORD. A read moves this shared position, so a
    // caller using another record's data must fetch it again afterwards.
    if (loop.ELM_RECORD != record) {
        loop.ELM_RECORD = record;
        ELM_READ();
    }
    const std::int32_t position = (k - 1) % per + 1;
    if (position > entries_in_buffer()) return false;
    out = entry_of(loop.elm_buffer, position);
    return true;
}

void EBE_INIT_COUNTERS(std::span<double> force) {
    auto& loop = ELEM_LOOP;
    auto& types = ELM_RECORD_TYPES;
    if (ITER_MODE() == 0 || driver::LOAD_STEP_CTL.dampers <= 0 || PHASE_CODE.load() == 3) return;
    loop.current = 0;
    if (EQUATION_CONTROL.EBE_PASS_ON != 0) {
        // One damper per element the library asks for.
        DamperEntry d;
        // The damper number comes from EBE_SUB_INDEX, which EBE_DAMPER_STIFF sets just before the
        // call. Flag 1 also puts the forces into ELEM_VECTOR.
        if (DAMPER_ENTRY(EBE_CURSORS.EBE_SUB_INDEX, d)) damper_forces(d, force, 1);
        return;
    }
    // An element pass: every damper of every damper record.
    const std::int32_t first = std::max(types.first_damper_record, 1);
    const std::int32_t last = std::max(types.last_damper_record, first);
    for (std::int32_t record = first; record <= last; ++record) {
        // ELM_RECORD must follow the loop even though the entries come from the buffer: with flag
        // 0, ELEM_DIAG_STORE looks up the type of this record to let dampers through.
        if (loop.ELM_RECORD != record) {
            loop.ELM_RECORD = record;
            ELM_READ();
        }
        const std::int32_t count = entries_in_buffer();
        for (std::int32_t k = 1; k <= count; ++k) damper_forces(entry_of(loop.elm_buffer, k), force, 0);
    }
}

// Appends the damper records after the current ELM_RECORD, so it has to run once that stands at
// the last element record. It adds the dampers to EBE_ELEM_TOTAL, so a second call without
// resetting the total would count them twice.
void EBE_GROUP_COUNT() {
    auto& loop = ELEM_LOOP;
    auto& types = ELM_RECORD_TYPES;
    types.first_damper_record = types.last_damper_record = types.dampers = 0;
    if (driver::RUN_SIZES.ANALYSIS_KIND != 5 || driver::LOAD_STEP_CTL.dampers <= 0) return;
    if (loop.elm_length <= 0) loop.elm_length = 4 * kDamperRecordWords;
    const std::int32_t per = dampers_per_record();
    const auto words = static_cast<std::size_t>(loop.elm_length / 4);
    std::vector<std::int32_t> buffer(words, 0);
    std::int32_t entries = 0;
    const auto flush = [&] {
        // Keeps the final call from writing an empty record when the dampers fill their records
        // exactly. With 100 per record, 250 dampers give records of 100, 100 and 50.
        if (entries == 0) return;
        ++loop.ELM_RECORD;
        if (types.types.size() < static_cast<std::size_t>(loop.ELM_RECORD))
            types.types.resize(static_cast<std::size_t>(loop.ELM_RECORD), 0);
        types.types[static_cast<std::size_t>(loop.ELM_RECORD - 1)] = 17;
        if (types.first_damper_record == 0) types.first_damper_record = loop.ELM_RECORD;
        types.last_damper_record = loop.ELM_RECORD;
        buffer[1] = entries;
        loop.elm_buffer = buffer;
        driver::ELM_WRITE(3 * entries);
        std::fill(buffer.begin(), buffer.end(), 0);
        entries = 0;
    };
    const auto& na = modeldb::NODE_ARRAYS;
    std::int32_t index = 0;
    while (driver::GET_DAMPER(index)) {
        const auto& dm = driver::DAMPER;
        float C[3] = {dm.C[0], dm.C[1], dm.C[2]};
        // A damper between two nodes with more than one coefficient acts
        // along the line from node 1 to node 2: its coefficients take the
        // signs of that direction (as the damping matrix of the direct
        // solvers does).
        const int nonzero = (C[0] != 0) + (C[1] != 0) + (C[2] != 0);
        if (dm.node2 > 0 && nonzero > 1) {
            const auto i1 = static_cast<std::size_t>(dm.node1 - 1), i2 = static_cast<std::size_t>(dm.node2 - 1);
            // The differences are formed in single precision, so coordinates equal as floats give
            // no sign change. For a direction (1, -1, 0), C = (3, 4, 0) is stored as (3, -4, 0).
            const float d[3] = {static_cast<float>(na.NODE_X[i2]) - static_cast<float>(na.NODE_X[i1]),
                                static_cast<float>(na.NODE_Y[i2]) - static_cast<float>(na.NODE_Y[i1]),
                                static_cast<float>(na.NODE_Z[i2]) - static_cast<float>(na.NODE_Z[i1])};
            for (int k = 0; k < 3; ++k)
                if (d[k] < 0) C[k] = -C[k];
        }
        ++entries;
        ++types.dampers;
        const std::size_t at = 2 + static_cast<std::size_t>(kDamperEntryWords) * static_cast<std::size_t>(entries - 1);
        buffer[at] = dm.node1;
        buffer[at + 1] = dm.node2;
        std::memcpy(&buffer[at + 2], C, sizeof C);
        if (entries == per) flush();
    }
    flush();
    modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.gds, 1);
    PCG_BRIDGE.EBE_ELEM_TOTAL += types.dampers;
}

void EBE_DAMPER_STIFF(std::int32_t k, std::span<double> rhs) {
    auto& eb = ELEM_BUFFERS;
    const std::int32_t dofs = std::min(DOF_PER_NODE(), 3);
    eb.ELEM_ORDER = 2 * dofs;
    const std::size_t words = packed_size(2 * dofs);
    if (eb.ELEM_MATRIX.size() < words) eb.ELEM_MATRIX.resize(words, 0.0);
    // Both outputs are cleared first because EBE_INIT_COUNTERS can return without forming a
    // damper, and because the forces are added to ELEM_VECTOR.
    std::fill_n(eb.ELEM_MATRIX.begin(), words, 0.0);
    if (eb.ELEM_VECTOR.size() < static_cast<std::size_t>(2 * dofs)) eb.ELEM_VECTOR.resize(static_cast<std::size_t>(2 * dofs), 0.0);
    std::fill_n(eb.ELEM_VECTOR.begin(), 2 * dofs, 0.0);
    if (!dynamic()) return;
    EBE_CURSORS.EBE_SUB_INDEX = k;
    // Relies on EBE_PASS_ON being nonzero; otherwise the call would run through all the dampers
    // instead of damper k.
    EBE_INIT_COUNTERS(rhs);
    // The damper's share of the effective matrix: c1 C.
    const double scale = damping_scale() * driver::STEP_STATE.c[1];
    for (std::size_t i = 0; i < words; ++i) eb.ELEM_MATRIX[i] *= scale;
}

} // namespace solver::equations
