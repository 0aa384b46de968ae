#pragma once
// Creep of integration points, integrated explicitly as an initial strain:
// the creep law rates (power law, exponential law), strain hardening with a
// reversal rule for changing stress directions, the Prandtl-Reuss direction
// of the creep increment, and the step control that watches how fast the
// creep rates change, and CREEP_STRAIN_INC, the entry of the stress updates.
//
// Creep vectors inside these routines have six components xx, yy, zz, xy,
// yz, xz with tensor shears; callers hand 1, 4 (xx, yy, xy, zz) or 6
// components with engineering shear strains.
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// The creep state of the current point (kept in its history record) and the
// working values of its evaluation.
struct CreepPointState {
    std::array<double, 6> sigma_old{};              // stress of the last converged state (caller's order)
    std::array<std::array<double, 6>, 2> origin{};  // the two reversal origins O(1), O(2)
    std::array<double, 6> eps_c{};                  // total creep strain
    double max_strain = 0;                          // largest equivalent creep strain from an origin at the last reversal
    double work = 0;                                // creep work
    std::int32_t direction = 0;                     // direction state 1 or 2 (0: a new record, taken as 1)
    // Working values.
    std::array<double, 6> law_stress{};
    std::array<double, 6> increment{};     // creep increment of the increment
    std::array<double, 6> reversal{};      // the creep strain at a reversal
    std::int32_t new_direction = 0;
    double new_max = 0;
    double rate = 0, previous_rate = 0;    // mean creep rates of this and the previous evaluation
    void reset() { *this = CreepPointState{}; }
};
extern CreepPointState CREEP_POINT_STATE;

// The creep increment d (six components) of the stress sigma (six
// components, tensor shears) over dt; n the caller's component count (1:
// uniaxial). Sets the mean rate and the new direction state and maximum.
void CREEP_FLOW_INC(std::span<const double, 6> sigma, std::span<double, 6> d, double dt, std::int32_t n,
                    std::int32_t point);

// The mean creep strain rate over dt of the current group's law at the
// hardening value h (equivalent creep strain) and equivalent stress q.
void CREEP_LAW_RATE(double& rate, double h, double q, double dt, std::int32_t point);

// Step control of the creep rates: mode 1 after a converged step counts
// steps with large rate changes and asks whether to stop; any other mode
// resets the ratio (and, in the first step, the counters).
void CREEP_STEP_CONTROL(std::int32_t mode);

// The temperature-dependent creep law of negative law numbers: rate = a
// s^b exp(-c / (T + reference + offset)) with a, b, c the properties of ids
// -11, -12, -13 at T (large_strain_plasticity.h); laws -5 to -2 leave the
// rate untouched.
void CREEP_RATE(double& rate, std::int32_t unused, double stress, double T, float reference, float offset,
                std::int32_t law, std::int32_t point);

// Creep strain of the increment: phase 1 clears the point's creep strain of
// the increment (MAT_GROUP_PROPS.creep_strain) and, for a material with a
// creep law, removes the accumulated creep strain and
// the increment's from the strain; phase 2 stores the creep state after a
// converged step and removes the next increment's creep from the strain and
// the stress. n components (1, 3, 4 or 6); D is square by columns, of order
// n or of the order its size gives (plane elements: 4 x 4 for plane stress).
void CREEP_STRAIN_INC(std::int32_t point, std::int32_t points, std::span<double> stress,
                      std::span<double> strain, std::span<const double> D, std::int32_t n, std::int32_t phase,
                      std::int32_t creep_law);

} // namespace solver::materials
