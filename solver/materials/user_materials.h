#pragma once
// The user-defined material models (material codes 101 to 150): the
// dispatcher by model number and element class, the elastic models 101 and
// 102, and the incompressible Mooney-Rivlin membrane of model 104 on shells.
// USRMAT_DISPATCH and USRMAT_FLAGS are declared in material_services.h.
//
// Element classes (USER_ELEM_CLASS) and their components: 0 axisymmetric,
// 1 plane strain, 2 plane stress (4: xx, yy, xy, zz), 3 solid (6: xx, yy,
// zz, xy, yz, xz), 4 truss and 6 beam section point (1), 5 shell (3: xx, yy,
// xy). Strains carry engineering shears; D is n x n by columns.
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// Work record of the user models: the last elastic constants read, the
// shell's transverse shear strains (in) and stresses, stiffnesses, thickness
// strain and energy density (out), and the group-level switches.
struct UserMatWork {
    double EX = 0, EY = 0, EZ = 0, NUXY = 0, NUXZ = 0, NUYZ = 0, GXY = 0, GXZ = 0, GYZ = 0;
    std::array<double, 2> shear_strain{};     // gamma xz, gamma yz
    double shell_area = 1;                    // area of the shell element (in)
    std::array<double, 2> shear_stress{};     // tau xz, tau yz
    std::array<double, 4> shear_stiffness{};  // 2 x 2 by columns
    double thickness_strain = 0;
    double energy = 0;
    // Shells: the point's strain at the start of the increment (e11, e22,
    // g12, e33, g13, g23) and the thickness there.
    std::array<double, 6> start_strain{};
    double start_thickness = 0;
    std::int32_t USER_ELEM_CLASS = 3;
    std::int32_t material_axes = 0;  // 1: material matrices in material axes, transformed
    std::int32_t shell_switch = 1;
    std::array<double, 36> D3{};     // the solid matrix of the current element (built at point 1)
    std::array<double, 16> D2{};     // the plane matrix of the current element (built at point 1)
    void reset() { *this = UserMatWork{}; }
};
extern UserMatWork USER_MAT_WORK;

// Plane and axisymmetric elastic model (classes 0 to 2).
void USRMAT_ELASTIC(std::span<double> strain, std::span<double> stress, std::span<double> D, std::int32_t n,
                    std::int32_t point, std::int32_t report_unit, std::int32_t element_class);

// Solid elastic model (class 3).
void USRMAT_ELASTIC_C3(std::span<const double> strain, std::span<double> stress, std::span<double> D, std::int32_t n,
                       std::int32_t point);

// Shell elastic model (class 5): the plane-stress matrix (x, y, xy; leading
// dimension n) of E, NUXY, GXY, isotropic or, with the material-axes switch,
// orthotropic turned from the material axes (their in-plane rotation c, s
// in HIST_BUFFER.material_rotation); the transverse shear stiffness of the
// section (thickness: real constant 2 after BEAM_SECTION, else real
// constant 1; the element area in USER_MAT_WORK.shell_area; GXY, GXZ, GYZ
// not given: E / (2 (1 + nu)), orthotropic E1 E2 / (E1 + E2 + 2 nu12 E2)
// and G12) and, from the shear strains of USER_MAT_WORK, the shear stresses
// and the thickness strain there.
void USRMAT_ELASTIC_C5(std::span<const double> strain, std::span<double> stress, std::span<double> D, std::int32_t n);

// The incompressible Mooney-Rivlin membrane (model 104 on shells) from C in
// STRETCH_TENSOR_WORK: in-plane stress (xx, yy, xy) and tangent (3 x 3,
// leading dimension n); the transverse shear terms and, in a stress pass,
// the energy density go to USER_MAT_WORK. The constants A and B are the
// properties 19 and 20 at the user models' temperature.
void USRMAT_MOONEY_MEMBRANE(std::span<double> D, std::span<double> stress, std::int32_t n);
// The same with the constants given.
void mooney_membrane(std::span<double> D, std::span<double> stress, std::int32_t n, double A, double B);

} // namespace solver::materials
