// The surface kernels of the gap code that other subsystems call. Not built
// yet: they come with the gap and node-to-surface contact, and until then
// end the run with their message.
#include "solver/contact/gap/gap_services.h"

#include "common/run_stop.h"

namespace solver::contact {

GapWork GAP_WORK;

void SURF_SHAPE(double, double, std::span<const std::int32_t>, std::int32_t, std::int32_t) {
    common::stop_not_built("the face shape functions (SURF_SHAPE)");
}
void SURF_SHAPE_DERIV(double, double, std::span<const float, 3>, std::span<const float>, std::span<const std::int32_t>,
                      std::int32_t, std::int32_t) {
    common::stop_not_built("the projection onto a face (SURF_SHAPE_DERIV)");
}
void SURF_INTERP_POINT(std::span<const float>, std::span<float, 3>, std::int32_t) {
    common::stop_not_built("the face point interpolation (SURF_INTERP_POINT)");
}
void CENTROID_R4(std::span<const float>, std::span<double, 3>, std::int32_t) {
    common::stop_not_built("the face point interpolation (CENTROID_R4)");
}
void SURF_CENTROID(std::span<const double>, std::span<double>, std::int32_t, std::int32_t) {
    common::stop_not_built("the face field interpolation (SURF_CENTROID)");
}

} // namespace solver::contact
