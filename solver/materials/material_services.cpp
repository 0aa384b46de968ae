/*
 * Records one value per material set in a table shared by the whole program. The value comes from
 * a replaceable check function, so this code does not depend on the material models. A call
 * validates the set number, runs the check, then stores the result for later reads through the
 * bounds-checked lookup.
 */
#include "solver/materials/material_services.h"

#include <string>

#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"

namespace solver::materials {

MatCheckValues MAT_CHECK_VALUES;
MatlKernelState MATL_KERNEL_STATE;
namespace {
// Not covered by the resets below, so it stays installed until set_material_check replaces it.
MaterialCheck installed_check = nullptr;
const common::RecordReset reset_mat_check_values{[] { MAT_CHECK_VALUES.reset(); }};
const common::RecordReset reset_kernel_state{[] { MATL_KERNEL_STATE.reset(); }};
}

double MatCheckValues::value(std::int32_t set) const {
    if (set < 1 || static_cast<std::size_t>(set) > by_set.size()) return 0.0;
    return by_set[static_cast<std::size_t>(set) - 1];
}

void set_material_check(MaterialCheck check) { installed_check = check; }

void MAT_CHECK(std::int32_t& material_set, std::int32_t& group, std::int32_t& type_code,
               std::int32_t& material_option, std::int32_t& creep_option) {
    ++MAT_CHECK_VALUES.checks;
    if (material_set < 1) {
        const std::string text = "Material set " + std::to_string(material_set) + " of element group " +
                                 std::to_string(group) + " is not a valid material set number";
        if (const auto& box = common::run_hooks().text_box) box(text, 2);
        throw common::RunStop(text);
    }
    const auto s = static_cast<std::size_t>(material_set);
    const double value =
        installed_check ? installed_check(material_set, group, type_code, material_option, creep_option) : 0.0;
    // The table only grows here: checking set 5 first makes five entries, and sets 1 to 4 read 0
    // until checked.
    if (MAT_CHECK_VALUES.by_set.size() < s) MAT_CHECK_VALUES.by_set.resize(s, 0.0);
    MAT_CHECK_VALUES.by_set[s - 1] = value;
}

} // namespace solver::materials
