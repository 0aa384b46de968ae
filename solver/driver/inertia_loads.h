#pragma once
// Body loads of a structure in accelerated motion: gravity, rotation about
// the origin or about a centre, and a uniform base acceleration, read once
// from ".ILC" and turned at every step into nodal loads (an acceleration
// field per equation times the lumped mass: gravity added, the inertia of
// rotation and base motion subtracted).
#include <array>
#include <cstdint>
#include <span>

namespace solver::driver {

using Vec3f = std::array<float, 3>;

// The gravity acceleration of ".ILC" (per translation) that the set-up writes
// as the gravity pattern of the load store (READ_ILC).
struct InertiaLoads {
    std::array<float, 3> direction{};
    void reset() { *this = InertiaLoads{}; }
};
extern InertiaLoads INERTIA_LOADS;

// What ".ILC" holds, and the per-step scaled vectors. Accelerations in model
// length units per time squared, angular velocities in radians per time.
struct LoadData {
    Vec3f gravity{};                    // gravity acceleration
    std::int32_t gravity_curve = 0;
    // Rotation vectors: angular velocity and acceleration about the origin,
    // then about the centre; their curves and absolute sums (0: off).
    std::array<Vec3f, 4> rotation{};
    std::array<std::int32_t, 4> rotation_curve{};
    std::array<float, 4> rotation_sum{};
    std::array<Vec3f, 4> rotation_scaled{};  // input times its curve value at the step
    Vec3f centre{};
    std::int32_t base = 0;              // 1: base acceleration present
    Vec3f base_amplitude{};
    std::array<std::int32_t, 3> base_curve{};
    Vec3f base_value{};                 // amplitudes times their curve values at the step
    std::int32_t time_curve_switch = 0; // gravity + rotation switches when some curve exceeds 1, else 0
    std::int32_t parametric_rotation = 0;
    std::int32_t inertia_follow = 0;    // node positions include the current displacements
    void reset() { *this = LoadData{}; }
};
extern LoadData LOAD_DATA;

// Reads ".ILC" when the file exists (else every inertia load stays off), sets
// the switches and curves, and echoes the inputs to the report.
void READ_ILC();
// Adds the gravity, rotation and base-acceleration loads of the step to the
// load vector.
void BODY_LOADS(std::span<double> load, std::int32_t run_step);
// The gravity and rotation terms of the parametric reference load (curve 1
// under displacement or arc-length control), added to `reference_load`.
void PARAM_INERTIA_LOADS(std::span<float> reference_load);
// Subtracts the rotation-induced acceleration of every defined node from the
// field (components on time curves above 1, or any curve under force
// control); `disp` gives the current translations when positions follow.
void INERTIA_LOAD_VEC(std::span<float> field, std::span<const double> disp, std::int32_t run_step);
// Parametric rotation loads: mode 0 sets the parametric-rotation switch or
// subtracts the field of the parametric angular accelerations (without the
// mass); mode 1 subtracts the parametric field times the lumped mass.
void ROT_INERTIA_LOADS(std::span<float> field, std::int32_t mode);
// Subtracts the base acceleration of the step at the translational equations
// of every defined node.
void BASE_ACCEL_FIELD(std::span<float> field, std::int32_t run_step);

} // namespace solver::driver
