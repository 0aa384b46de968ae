#include "solver/materials/material_services.h"

#include <string>

#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"

namespace solver::materials {

MatCheckValues MAT_CHECK_VALUES;
MatlKernelState MATL_KERNEL_STATE;
namespace {
const common::RecordReset reset_mat_check_values{[] { MAT_CHECK_VALUES.reset(); }};
const common::RecordReset reset_kernel_state{[] { MATL_KERNEL_STATE.reset(); }};
}

double MatCheckValues::value(std::int32_t set) const {
    if (set < 1 || static_cast<std::size_t>(set) > by_set.size()) return 0.0;
    return by_set[static_cast<std::size_t>(set) - 1];
}

void MAT_CHECK(std::int32_t& material_set, std::int32_t& group, std::int32_t& /*type_code*/,
               std::int32_t& /*material_option*/, std::int32_t& /*creep_option*/) {
    ++MAT_CHECK_VALUES.checks;
    if (material_set < 1) {
        const std::string text = "Material set " + std::to_string(material_set) + " of element group " +
                                 std::to_string(group) + " is not a valid material set number";
        if (const auto& box = common::run_hooks().text_box) box(text, 2);
        throw common::RunStop(text);
    }
    const auto s = static_cast<std::size_t>(material_set);
    if (MAT_CHECK_VALUES.by_set.size() < s) MAT_CHECK_VALUES.by_set.resize(s, 0.0);
    MAT_CHECK_VALUES.by_set[s - 1] = 0.0;
}

void USRMAT_FLAGS(std::int32_t, std::int32_t) {
    // Not built yet: the group switches come with the user materials.
}

void USRMAT_DISPATCH(std::span<const double>, std::span<double>, std::span<double>, std::int32_t, std::int32_t,
                     std::int32_t, std::int32_t, std::int32_t model) {
    const std::string text = "User-defined material model " + std::to_string(model) + " is not available in this version";
    if (const auto& box = common::run_hooks().text_box) box(text, 2);
    throw common::RunStop(text);
}

} // namespace solver::materials
