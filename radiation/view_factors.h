#pragma once
// The view-factor computation over the surfaces that fall to one call.
#include <stdexcept>
#include <string>

#include "radiation/glowfac_records.h"

namespace glowfac {

// A host record that cannot be used as it stands (a count, index or id out of range).
class HostRecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Progress sink: called with (range, position) once per element handled.
using ProgressFn = void (*)(int range, int position);

// Walks the surfaces base+k-2, base+k-2+step, ... below the surface end,
// writes the pair stream to model.file and adds into the row sums. Throws
// HostRecordError for unusable host records and std::runtime_error when the
// stream cannot be written.
void ComputeViewFactors(GlowfacModel& model, const GlowfacWorker& worker, ProgressFn progress);

// Sample points per element side for a model of this many elements.
int SamplesPerSideFor(int element_count);

}  // namespace glowfac
