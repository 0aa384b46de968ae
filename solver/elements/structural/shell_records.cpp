// The shell elements' shared work records.
#include "solver/elements/structural/shell_records.h"

#include "common/record_registry.h"
#include "solver/elements/structural/structural_services.h"

namespace solver::elements {

ShellGroupWords SHELL_GROUP;
ShellElementData SHELL_ELEMENT;
ShellFacetWork SHELL_FACET;
LayerWork LAYER_WORK;
LayerTables LAYER_TABLES;
LayerKernelWork LAYER_KERNEL;
ShellThicknessRule SHELL_RULE;
ShellOutput SHELL_OUTPUT;

namespace {
// Each reset assigns a default-built record, so non-zero defaults such as dof_count 18 come back,
// not zeros.
const common::RecordReset reset_shell_records{[] {
    SHELL_GROUP.reset();
    SHELL_ELEMENT.reset();
    SHELL_FACET.reset();
    LAYER_WORK.reset();
    LAYER_TABLES.reset();
    LAYER_KERNEL.reset();
    SHELL_RULE.reset();
    SHELL_OUTPUT.reset();
}};
} // namespace

// After a reset the count is already 7, but xi and w stay zero until the rule is filled.
int rule_points() { return SHELL_GROUP.SHELL_MEMBRANE_OPTION == 1 ? 1 : SHELL_RULE.count; }
double rule_xi(int p) {
    if (SHELL_GROUP.SHELL_MEMBRANE_OPTION == 1) return 0.0;
    // p counts from 1 up to rule_points(), so p = 1 reads xi[0].
    return SHELL_RULE.xi[static_cast<std::size_t>(p - 1)];
}
double rule_w(int p) {
    // Midpoint rule on -1 to 1: constants integrate exactly and terms linear in xi vanish.
    if (SHELL_GROUP.SHELL_MEMBRANE_OPTION == 1) return 2.0;
    return SHELL_RULE.w[static_cast<std::size_t>(p - 1)];
}

} // namespace solver::elements
