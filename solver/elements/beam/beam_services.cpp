#include "solver/elements/beam/beam_services.h"

namespace solver::elements {

void IMPIPE_CLEAR() {}
void SEA_STATE_READ(std::int32_t) {}
void IMPIPE_GROUP(std::span<std::int32_t>, std::span<double>) {}

} // namespace solver::elements
