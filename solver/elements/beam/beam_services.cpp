#include "solver/elements/beam/beam_services.h"

namespace solver::elements {


} // namespace solver::elements
