#pragma once
// The load-vector store ".LDS", the nodal-temperature store ".NTP" and the
// updates of the displacements, velocities and accelerations after a
// converged step.
//
// ".LDS" has records of R = 4 x VEC_LEN bytes, record n at (n - 1) R. A
// vector of 4-byte floats fills one record; a vector of 8-byte floats fills
// two consecutive ones. With L = the load-pattern records stated by ".LDT"
// (1 when it says 0):
//   1 .. L      load patterns (4-byte), record 1 the reference load of the
//               parametric controls
//   L + 1       reserved
//   L + 2, +3   internal forces of the last element pass (8-byte)
//   L + 4, +5   load vector of the step (8-byte)
//   L + 6, +7   vector of the step update (8-byte)
//   L + 8, +9   displacement slot 1 (8-byte)
//   L + 10      velocities, L + 11 accelerations (4-byte)
//   L + 12, +13 displacement increment of the last converged step (8-byte)
//   L + 14, +15 displacement slot 2 (8-byte)
//   L + 16      lumped mass, L + 17 gravity pattern (4-byte)
#include <cstdint>
#include <span>

namespace solver::driver {

struct LdsRecords {
    std::int32_t L = 1;
    std::int32_t reserved() const { return L + 1; }
    std::int32_t force() const { return L + 2; }
    std::int32_t step_load() const { return L + 4; }
    std::int32_t step_update() const { return L + 6; }
    std::int32_t slot1() const { return L + 8; }
    std::int32_t velocity() const { return L + 10; }
    std::int32_t acceleration() const { return L + 11; }
    std::int32_t increment() const { return L + 12; }
    std::int32_t slot2() const { return L + 14; }
    std::int32_t mass() const { return L + 16; }
    std::int32_t gravity() const { return L + 17; }
    // True for the records that hold 8-byte vectors.
    bool is_double(std::int32_t record) const;
};
// The record numbers of the run (L from LOAD_COUNTS).
LdsRecords lds_records();

// The displacement slot that holds the reference displacements the element
// passes read (0 when the slots are not assigned yet): which 0 the
// displacements at the start of the current step, 1 those of the last
// converged state. Once the step's converged state is stored (the slots
// exchanged in this run step) the start of the step is in the previous slot;
// before that both are in the current one.
std::int32_t DISP_SLOT_RECORD(std::int32_t which);

// Writes 4n bytes of `vector` as record k, and the next 4n bytes as record
// k + 1 when k holds 8-byte vectors. A write that fails or a record number
// outside the store ends the run with a message naming the file and record.
void VEC_WRITE(const void* vector, std::int32_t n, std::int32_t record);
// The matching read. A record the file does not hold in full ends the run
// with a message naming the file and record.
void VEC_READ(void* vector, std::int32_t n, std::int32_t record);
// The reference load (record 1) into the 4-byte work vector and the 8-byte
// load vector, with the prescribed-motion vector DIR_SAVE added (to both)
// when the second load family is non-zero or the parametric temperature
// field is active; the load vector is multiplied by `factor` unless flag is 1.
void VEC_READ2(std::span<double> load, std::span<float> work, std::int32_t n, double factor, std::int32_t flag);
// One ".NTP" record (4 x highest node bytes): direction 2 writes, else reads.
void TEMP_IO(std::span<float> vector, std::int32_t n, std::int32_t record, std::int32_t direction);

// After a converged step of an implicit dynamic run: new accelerations,
// velocities and displacements from the solution x of the step (a total
// displacement in linear runs). Nothing under central difference, whose
// step advances its own state (and leaves no solution in x).
void UPDATE_DYN(std::span<double> x, std::int32_t n);
// After a converged static step: DISP_REF advanced by x (nonlinear runs) or
// set to x (linear runs).
void UPDATE_STATIC(std::span<double> x, std::int32_t n);

// Effective stiffness of the implicit dynamic schemes for the block holding
// the columns of equations first..last (the block buffer's word k is storage
// address DIAG_ADDR(first) + k - 1): c1 x the damping block when the damping
// matrix is kept (RAYLEIGH_FLAG 2), and (c0 + RAYLEIGH_M c1) x the lumped
// mass on the diagonals.
void DYN_FORCE(std::span<double> block, std::span<const double> damping, std::span<const std::int32_t> diag_addr,
               std::span<const float> mass, std::int32_t first, std::int32_t last);
// Damping forces D w of the kept damping block (same layout) added to the
// load vector, w = c4 V + c5 A (+ c1 DISP_REF in linear runs).
void DYN_EFFLOAD(std::span<const double> damping, std::span<const std::int32_t> diag_addr, std::span<double> load,
                 std::int32_t first, std::int32_t last);
// The same two for the sparse storage: the damping copy holds the NEQ
// diagonal terms and then the off-diagonal ones by rows (row r in the slots
// row_start(r) .. row_start(r + 1) - 1, column numbers in `columns`, 0 for a
// free slot); DYN_FORCE_SPARSE adds c1 x the damping copy (none when it is
// empty) and the mass term to the sparse diagonal and off-diagonal arrays.
void DYN_EFFLOAD_SPARSE(std::span<const double> damping, std::span<const std::int32_t> row_start,
                        std::span<const std::int32_t> columns, std::span<double> load);
void DYN_FORCE_SPARSE(std::span<double> diagonal, std::span<double> values, std::span<const double> damping,
                      std::span<const float> mass);

// Subtracts the reference temperature of the analysis options from every
// entry of a temperature vector.
void SUBTRACT_REF_TEMP(std::span<float> temperatures);

} // namespace solver::driver
