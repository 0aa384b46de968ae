#pragma once
// Services of the material subsystem that the model readers and the input
// set-up call.
//
// MAT_CHECK keeps the calling convention of the model readers (every
// argument a reference to a 4-byte integer); the checks of the material
// models themselves (material_checks.h) are installed by the solver, so that
// programs that read models without the material models need nothing more.
// The node-count check (input_notes.h) and the real-constant loader
// (real_constants.h) are the material subsystem's own.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "solver/materials/input_notes.h"
#include "solver/materials/real_constants.h"

namespace solver::materials {

// Per material set, the value MAT_CHECK records for the element reader, which
// keeps the largest of them and the set that holds it. Set s is at [s - 1];
// sets never checked read 0.
struct MatCheckValues {
    std::vector<double> by_set;
    std::int32_t checks = 0;  // MAT_CHECK calls made in the run
    // The value of set s (0 for sets outside the array).
    double value(std::int32_t set) const;
    void reset() { *this = MatCheckValues{}; }
};
extern MatCheckValues MAT_CHECK_VALUES;

// The check of a set against a group that MAT_CHECK runs: returns the set's
// value (its elastic modulus); may rewrite the material option.
using MaterialCheck = double (*)(std::int32_t set, std::int32_t group, std::int32_t type_code,
                                 std::int32_t& material_option, std::int32_t creep_option);
// Installs (or, with nullptr, removes) the check.
void set_material_check(MaterialCheck check);

// Checks a material set against the element group that uses it (group 0:
// the material loader's own check of the set) and records the set's value in
// MAT_CHECK_VALUES. The group's material option may be rewritten in place.
// A set number below 1 is refused (common::RunStop naming the set and
// group), since the per-set tables are indexed by it. Without an installed
// check the recorded value is 0.
void MAT_CHECK(std::int32_t& material_set, std::int32_t& group, std::int32_t& type_code,
               std::int32_t& material_option, std::int32_t& creep_option);

// The element-internal state of the mixed formulation's point kernel that
// the element history records keep: the internal parameters (bubble
// parameters first, then pressure parameters) and their count (at most 7).
struct MatlKernelState {
    std::int32_t n_internal = 0;
    std::array<double, 7> alpha{};
    // The element's condensation data of the mixed formulation: the last
    // correction of the parameters, the displacement-internal coupling
    // K_ua (ndof x n, column after column), K_aa and its inverse (7 x 7 by
    // columns), the internal residual f_a, and the element's DOF count.
    std::array<double, 7> d_alpha{};
    std::array<double, 60 * 7> k_ua{};
    std::array<double, 49> k_aa{}, k_aa_inv{};
    std::array<double, 7> f_a{};
    std::int32_t ndof = 0;
    std::int32_t n_pressure = 0, n_bubble = 0;
    void reset() { *this = MatlKernelState{}; }
};
extern MatlKernelState MATL_KERNEL_STATE;

// Sets the group-level switches of a user material at the start of a group
// (element class, model number); user_materials.cpp.
void USRMAT_FLAGS(std::int32_t element_class, std::int32_t model);

// Runs user material model `model` on the strain of a point (n components):
// the stress and the n x n material matrix D (user_materials.cpp): the
// elastic models 101 and 102 on every element class, the von Mises models
// 103 and 104 off shells (104 kinematic), the membrane of model 104 on
// shells; models 105 to 150, and 103 on shells, leave stress and matrix as
// they are.
void USRMAT_DISPATCH(std::span<const double> strain, std::span<double> stress, std::span<double> D, std::int32_t n,
                     std::int32_t element_class, std::int32_t point, std::int32_t points, std::int32_t model);

} // namespace solver::materials
