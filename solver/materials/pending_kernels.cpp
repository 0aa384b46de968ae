#include "solver/materials/pending_kernels.h"

#include <algorithm>

#include "common/run_stop.h"
#include "solver/elements/continuum/element_records.h"

namespace solver::materials {

void HYPER_STRESS_PRINCIPAL(std::span<double>, std::span<double>, std::span<double>, std::int32_t, std::int32_t,
                            std::span<double>) {
    common::stop_not_built("the Blatz-Ko stress (HYPER_STRESS_PRINCIPAL)");
}

void CREEP_PATH_1(std::span<double>, std::span<double>, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    common::stop_not_built("the large-strain kinematics of plane points (CREEP_PATH_1)");
}

void CREEP_STRAIN_INC(std::int32_t, std::int32_t, std::span<const double>, std::span<double>, std::span<const double>,
                      std::int32_t, std::int32_t phase, std::int32_t creep_law) {
    if (creep_law != 0) common::stop_not_built("the creep integration of plane points (CREEP_STRAIN_INC)");
    if (phase == 1) elements::MAT_GROUP_PROPS.creep_strain.fill(0.0);
}

void MAT_TANGENT_EXPAND(std::span<const double>, std::span<const double>, double, std::int32_t, std::int32_t) {
    common::stop_not_built("the mixed formulation of plane points (MAT_TANGENT_EXPAND)");
}

void HYBRID_POINT_PRESSURE(std::int32_t, double, double, double) {
    common::stop_not_built("the mixed formulation of plane points (HYBRID_POINT_PRESSURE)");
}

void HYBRID_MATRICES(std::span<const double>, std::span<const double>, std::span<const double>, double, std::int32_t,
                     std::int32_t, std::int32_t) {
    common::stop_not_built("the mixed formulation of plane points (HYBRID_MATRICES)");
}

void HYBRID_CONDENSE(std::span<double>, std::int32_t, std::span<double>) {
    common::stop_not_built("the mixed formulation of plane elements (HYBRID_CONDENSE)");
}

} // namespace solver::materials
