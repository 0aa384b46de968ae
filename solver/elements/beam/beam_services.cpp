#include "solver/elements/beam/beam_services.h"

namespace solver::elements {

void IMPIPE_CLEAR() {
    // Not built yet: the immersed-pipe work arrays come with that element.
}

} // namespace solver::elements
