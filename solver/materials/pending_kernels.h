#pragma once
// Material kernels that the plane and triangle elements reach from their
// integration points and that come with the other material routines: the
// large-strain plasticity path, the Mooney-Rivlin and Ogden updates of the
// mixed formulation, the Ogden updates of plane elements,
// viscoelasticity, Blatz-Ko, the wrinkling membrane, concrete and the creep
// integration (the mixed formulation's element services are in
// hybrid_framework.h).
//
// Each is stated beside it with the kernel it runs; CREEP_STRAIN_INC is the
// creep integration of creep_integration.cpp.
//
// Vectors have four components (xx, yy, xy, zz); D is 4 x 4 by columns.
#include <cstdint>
#include <span>

namespace solver::materials {

// Large-strain plasticity of code 3 (the point's large-strain path), with
// the tangent modulus taken from the material tables; the full form is in
// return_mapping.h.
void PLASTIC_UPDATE(std::int32_t point, std::int32_t points, std::span<double> D, std::span<double> strain,
                    std::span<double> stress, double E, double nu, double yield, std::int32_t type, std::int32_t n,
                    std::int32_t& state);

// Hyperelastic updates of the mixed formulation (codes 4 and 7): constants
// hold the eight Mooney constants and Poisson's ratio (ninth); the kernels
// are those of hybrid_hyperelastic.h.
void MOONEY_RIVLIN_UPDATE(std::int32_t point, std::span<double> D, std::span<double> strain, std::span<double> stress,
                          std::span<const double> constants, std::int32_t type, std::int32_t n,
                          std::span<double> stretches);
void OGDEN_UPDATE(std::int32_t point, std::span<double> D, std::span<double> strain, std::span<double> stress,
                  std::span<const double> constants, std::int32_t type, std::int32_t n, std::span<double> stretches);

// Ogden updates of plane strain and axisymmetry (A) and of plane stress (B):
// OGDEN_2D and OGDEN_PSTRESS of hyperelastic.h.
void HYPER_SHELL_A(std::span<double> D, std::span<double> strain, std::span<double> stress,
                   std::span<const double> constants, std::int32_t point, std::span<double> stretches);
void HYPER_SHELL_B(std::span<double> D, std::span<double> strain, std::span<double> stress, std::int32_t point,
                   std::span<double> stretches);

// Viscoelastic updates of plane strain and axisymmetry, and of plane stress
// (viscoelastic.h holds the kernels).
void VISCO_UPDATE(std::span<double> D, std::span<double> strain, std::span<double> stress, std::int32_t point,
                  std::int32_t points, std::span<const double> shape_values);
void VISCO_UPDATE_SHELL(std::span<double> D, std::span<double> strain, std::span<double> stress, std::int32_t point,
                        std::int32_t points, std::int32_t& state);

// Blatz-Ko stress of a plane point (blatz_ko.h): the analysis type (0
// axisymmetric, 1 plane strain, 2 plane stress) is the kernel's dimension
// kind; D 4 x 4; the principal stretches go to the first three entries of
// `stretches` in a stress pass that prints principal strains.
void HYPER_STRESS_PRINCIPAL(std::span<double> D, std::span<double> strain, std::span<double> stress, double E,
                            std::int32_t type, std::int32_t n, std::span<double> stretches);

// Wrinkling-membrane update of a plane-stress point (WRINKLE_2D_UPDATE of
// wrinkling.h with E and nu of the element's material set).
void MAT_MODEL_SHELL(std::int32_t points, std::int32_t& state);

// Concrete update of a point (concrete.h): strain in/out, stress and
// tangent out; the stress-state code `type` (0-2 plane, 3 solid, 4
// uniaxial) fixes the component count.
void CONCRETE_UPDATE(std::span<double> strain, std::span<double> stress, std::span<double> D, std::int32_t type,
                     std::int32_t element, std::int32_t point, std::int32_t points, std::int32_t code);

// The large-strain frame of a plane point (large-strain word 1) around
// PLASTIC_UPDATE: mode 1 before the kernel, 2 after it (LARGE_STRAIN_PLAS of
// large_strain_plasticity.h with the element's displacements and their
// increment, B of the point on the current configuration and on the
// mid-increment one, POINT_WORK_2D.B_mid; dofs its columns).
void CREEP_PATH_1(std::span<double> strain, std::span<double> stress, std::span<const double> B, std::int32_t dofs,
                  std::int32_t point, std::int32_t points, std::int32_t type, std::int32_t mode);

// Creep strain of the increment (creep_integration.cpp): phase 1 clears the
// point's creep strain of the increment (MAT_GROUP_PROPS.creep_strain) and,
// for a material with a creep law, removes the accumulated creep strain and
// the increment's from the strain; phase 2 stores the creep state after a
// converged step and removes the next increment's creep from the strain and
// the stress. n components (1, 3, 4 or 6); D is square by columns, of order
// n or of the order its size gives (plane elements: 4 x 4 for plane stress).
void CREEP_STRAIN_INC(std::int32_t point, std::int32_t points, std::span<double> stress,
                      std::span<double> strain, std::span<const double> D, std::int32_t n, std::int32_t phase,
                      std::int32_t creep_law);

} // namespace solver::materials
