#include "solver/elements/beam/beam_services.h"

namespace solver::elements {

void IMPIPE_CLEAR() {
    // Not built yet: the immersed-pipe work arrays come with that element.
}

// Not built yet: the beam and immersed-pipe element routines.
void BEAM_GROUP(std::span<std::int32_t>, std::span<double>) {}
void IMPIPE_GROUP(std::span<std::int32_t>, std::span<double>) {}

} // namespace solver::elements
