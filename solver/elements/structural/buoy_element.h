#pragma once
// The buoy element (type code 16; BUOY_ELEM in structural_services.h): a
// rigid sphere on one node with lumped masses and rotary inertias, the added
// mass of the water, buoyancy and the Morison forces of waves and current.
// Real constants: 1-3 lumped masses along x, y, z; 4-6 rotary inertias; 7
// the sphere's diameter; 8 buoyancy factor (0 read as 1); 9 added-mass
// coefficient (0 read as 1); 10 inertia coefficient (0: the added-mass
// coefficient); 11 drag coefficient. Negative factors 8-10 count as 0.
#include <array>
#include <cstdint>
#include <span>

namespace solver::elements {

struct BuoyWork {
    std::int32_t stretching = 0;        // group word 5: 0 stretch the wave kinematics to the surface
    double gravity = 0;                 // vertical gravity value (negative downwards)
    std::array<double, 6> lumped{};     // real constants 1-6
    double radius = 0, cb = 1, Ca = 1, Cm = 1, Cd = 0;
    double volume = 0, area = 0;        // submerged volume and projected area
    double added_mass = 0;              // rho Ca V
    double buoyancy = 0;                // the vertical buoyancy load of the last call
    std::array<double, 3> hydro_force{};  // the Morison force of the last call
    std::array<double, 6> velocity{}, acceleration{};  // of the node (dynamic analysis)
    void reset() { *this = BuoyWork{}; }
};
extern BuoyWork BUOY_WORK;

// Submerged volume, projected area and added mass for a sphere whose top
// lies h above the still-water surface.
void BUOY_GEOMETRY(double h);

// Wave and current kinematics at the buoy centre (x, y, z) and the Morison
// force there, subtracted from the translational entries of the element
// force vector f (which holds the negative of the element's loads). A
// breaking wave ends the run.
void BUOY_WAVE(std::int32_t stretching, double x, double y, double z, std::span<double, 6> f);

} // namespace solver::elements
