#pragma once
// Von Mises points of 8-node bricks updated ahead of the element loop on the
// worker threads.
//
// The plastic point update (EP_UPDATE_3D: the elastic trial, the return to
// the yield surface in sub-increments and the tangent) of a point depends on
// nothing but the point's strain, its history record and the constants of
// the element's material. For isotropic von Mises hardening at one
// temperature that update is VON_MISES_POINT_UPDATE, which touches no shared
// state. When the loop meets such a point, the next block of elements of its
// group and material is gathered (coordinates, displacements and the points'
// history records, read on the loop's thread) and the points of the elements
// whose update went plastic in the last pass are updated on the worker
// threads, while the loop works through the block before. EP_UPDATE_3D then
// takes a point's update only where the point's strain, record and constants
// are exactly those it was formed from, and updates the point itself
// otherwise: the answers are the same bits as updating the points one by one.
#include <array>
#include <cstdint>

namespace solver::elements {

// The constants of a von Mises point with isotropic hardening at one
// temperature, as EP_UPDATE_3D holds them after its property set-up
// (PLAS_TEMP_STATE, PLASTIC_POINT_WORK.D_el and the step's words).
struct VonMisesConstants {
    double E = 0, nu = 0, G = 0, lambda = 0;  // moduli
    double Et = 0, Et_rate = 0, H_b = 0;      // tangent modulus, its rate, hardening modulus
    double kappa = 0;                         // the Lode factor of the surface
    double initial_yield = 0;                 // the yield stress of a point without a record
    std::array<double, 36> D_el{};            // the elastic matrix (by columns)
    std::int32_t min_subincrements = 0;
    std::int32_t final_tangent = 0;  // 1: the tangent at the final stress closes a plastic update
};

// A point's inputs: the strain of the pass and its history record (the
// strain and stress stored, the plastic-strain record, the yield value, the
// equivalent plastic strain and the yield-state flag).
struct VonMisesPoint {
    std::array<double, 6> strain{}, e0{}, s0{};
    std::array<double, 7> record{};
    double yield = 0, ep = 0;
    std::int32_t flag = 0;
};

// What the update leaves: the stress, the tangent, the strain and stress
// increments of its last step (PLASTIC_POINT_WORK.de, ds), the elastic
// strain of the last plastic sub-increment (TENSOR_WORK.A), the record, the
// yield value, the equivalent plastic strain, the flag, and whether it went
// through plastic sub-increments.
struct VonMisesResult {
    std::array<double, 6> stress{}, de{}, ds{}, elastic{};
    std::array<double, 36> tangent{};
    std::array<double, 7> record{};
    double sigma_y = 0, ep = 0;
    std::int32_t flag = 0;
    bool plastic = false;
};

// EP_UPDATE_3D of a point with the constants c, for isotropic von Mises
// hardening without temperature change, Tresca surface, stress-strain curve
// or step control, on any thread.
void VON_MISES_POINT_UPDATE(const VonMisesConstants& c, const VonMisesPoint& in, VonMisesResult& out);

// Whether the current point of EP_UPDATE_3D is one VON_MISES_POINT_UPDATE
// updates, and its constants (after the property set-up of the point).
bool von_mises_point_constants(VonMisesConstants& c);

// The update of point `point` of the current element formed ahead from
// exactly the inputs `in` and constants `c`, or nullptr (one worker thread,
// not formed, or inputs that differ). A pass starts again with an element
// not above the last one asked.
const VonMisesResult* VON_MISES_AHEAD(std::int32_t point, const VonMisesConstants& c, const VonMisesPoint& in);

// Notes that a point of the current element went through plastic
// sub-increments: the element's points are formed ahead from the next pass
// on.
void VON_MISES_AHEAD_NOTE();

// Waits for the block being formed and forgets the blocks.
void VON_MISES_AHEAD_SETTLE();

// Elements whose points were formed ahead, and points taken, since the start
// of the run.
struct VonMisesAheadCounts {
    std::int64_t formed = 0;
    std::int64_t taken = 0;
};
VonMisesAheadCounts von_mises_ahead_counts();

} // namespace solver::elements
