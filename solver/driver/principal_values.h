#pragma once
// Principal values of a symmetric 3 x 3 stress (or strain) tensor, for the
// stress printouts of the solid, tetrahedral and immersed-pipe elements.
#include <cstdint>
#include <span>

namespace solver::driver {

// The three principal values of S (xx, yy, zz, xy, xz, yz as 4-byte floats),
// largest first, from the characteristic cubic in closed form; S is not
// changed. The zero tensor gives three zeros; a pure shear s gives (s, 0, -s).
void PRINCIPAL_3D(std::span<const float, 6> S, std::span<float, 3> P);

} // namespace solver::driver
