// Contact and bond pseudo-elements of the iterative solver's
// element-by-element path.
#include "solver/contact/surface/contact_processing.h"

namespace solver::contact {

void release_pseudo_element_store() {}

} // namespace solver::contact
