// The entry points of the gap code are all built in their own files; this
// unit keeps the library's list of sources stable.
#include "solver/contact/gap/gap_services.h"
