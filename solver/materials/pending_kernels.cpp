#include "solver/materials/pending_kernels.h"

#include <algorithm>

#include "common/run_stop.h"
#include "solver/elements/continuum/element_records.h"

namespace solver::materials {

void PLASTIC_UPDATE(std::int32_t, std::int32_t, std::span<double>, std::span<double>, std::span<double>, double,
                    double, double, std::int32_t, std::int32_t, std::int32_t&) {
    common::stop_not_built("the large-strain plasticity of plane points (PLASTIC_UPDATE)");
}

void MOONEY_RIVLIN_UPDATE(std::int32_t, std::span<double>, std::span<double>, std::span<double>,
                          std::span<const double>, std::int32_t, std::int32_t, std::span<double>) {
    common::stop_not_built("the Mooney-Rivlin update of the mixed formulation (MOONEY_RIVLIN_UPDATE)");
}

void OGDEN_UPDATE(std::int32_t, std::span<double>, std::span<double>, std::span<double>, std::span<const double>,
                  std::int32_t, std::int32_t, std::span<double>) {
    common::stop_not_built("the Ogden update of the mixed formulation (OGDEN_UPDATE)");
}

void HYPER_SHELL_A(std::span<double>, std::span<double>, std::span<double>, std::span<const double>, std::int32_t,
                   std::span<double>) {
    common::stop_not_built("the Ogden update of plane strain and axisymmetric points (HYPER_SHELL_A)");
}

void HYPER_SHELL_B(std::span<double>, std::span<double>, std::span<double>, std::int32_t, std::span<double>) {
    common::stop_not_built("the Ogden update of plane-stress points (HYPER_SHELL_B)");
}

void VISCO_UPDATE(std::span<double>, std::span<double>, std::span<double>, std::int32_t, std::int32_t,
                  std::span<const double>) {
    common::stop_not_built("the viscoelastic update of plane points (VISCO_UPDATE)");
}

void VISCO_UPDATE_SHELL(std::span<double>, std::span<double>, std::span<double>, std::int32_t, std::int32_t,
                        std::int32_t&) {
    common::stop_not_built("the viscoelastic update of plane-stress points (VISCO_UPDATE_SHELL)");
}

void HYPER_STRESS_PRINCIPAL(std::span<double>, std::span<double>, std::span<double>, std::int32_t, std::int32_t,
                            std::span<double>) {
    common::stop_not_built("the Blatz-Ko stress (HYPER_STRESS_PRINCIPAL)");
}

void MAT_MODEL_SHELL(std::int32_t, std::int32_t&) {
    common::stop_not_built("the wrinkling-membrane update (MAT_MODEL_SHELL)");
}

void CONCRETE_UPDATE(std::span<double>, std::span<double>, std::span<double>, std::int32_t, std::int32_t,
                     std::int32_t, std::int32_t, std::int32_t) {
    common::stop_not_built("the concrete update of plane points (CONCRETE_UPDATE)");
}

void CREEP_PATH_1(std::span<double>, std::span<double>, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    common::stop_not_built("the large-strain kinematics of plane points (CREEP_PATH_1)");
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
