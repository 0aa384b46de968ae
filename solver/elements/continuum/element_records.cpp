/*
 * Defines the shared work records of the continuum element routines, registers a reset for each,
 * and supplies the packed-matrix index and the Gauss tables.
 */
#include "solver/elements/continuum/element_records.h"

#include <algorithm>

#include "common/record_registry.h"

namespace solver::elements {

ElemStiffWork ELEM_STIFF_WORK;
ElemNodeData ELEM_NODE_DATA;
ElemGaussWork ELEM_GAUSS_WORK;
ElemShapeTables ELEM_SHAPE_TABLES;
ElemJacobianWork ELEM_JACOBIAN_WORK;
GroupDofInfo GROUP_DOF_INFO;
FormulationFlags FORMULATION_FLAGS;
MatPointProps MAT_POINT_PROPS;
MatGroupProps MAT_GROUP_PROPS;
SolidElemWork SOLID_ELEM_WORK;
SharedKernelWork SHARED_KERNEL_WORK;
PointArrays POINT_ARRAYS;
StressOut3D STRESS_OUT_3D;

namespace {
// A record added above needs its own entry here, as the list is written out by hand.
const common::RecordReset resets[] = {
    common::RecordReset{[] { ELEM_STIFF_WORK.reset(); }},
    common::RecordReset{[] { ELEM_NODE_DATA.reset(); }},
    common::RecordReset{[] { ELEM_GAUSS_WORK.reset(); }},
    common::RecordReset{[] { ELEM_SHAPE_TABLES.reset(); }},
    common::RecordReset{[] { ELEM_JACOBIAN_WORK.reset(); }},
    common::RecordReset{[] { GROUP_DOF_INFO.reset(); }},
    common::RecordReset{[] { FORMULATION_FLAGS.reset(); }},
    common::RecordReset{[] { MAT_POINT_PROPS.reset(); }},
    common::RecordReset{[] { MAT_GROUP_PROPS.reset(); }},
    common::RecordReset{[] { SOLID_ELEM_WORK.reset(); }},
    common::RecordReset{[] { SHARED_KERNEL_WORK.reset(); }},
    common::RecordReset{[] { POINT_ARRAYS.reset(); }},
    common::RecordReset{[] { STRESS_OUT_3D.reset(); }},
};
} // namespace

// Rows before r hold (r - 1)(2n - r) / 2 + r - 1 entries in all, and the product is always even,
// so the division is exact. For n = 4, entry (3, 2) is taken as (2, 3) and gives 1 * 6 / 2 + 3 =
// 6. Subtract 1 to index a 0-based array.
std::int32_t PACKED_INDEX_B(std::int32_t i, std::int32_t j, std::int32_t n) {
    const std::int32_t r = std::min(i, j), c = std::max(i, j);
    return (r - 1) * (2 * n - r) / 2 + c;
}

const SolidGaussTables& solid_gauss_tables() {
    // Built once, on the first call, and shared by reference afterwards. The weights of an order
    // add up to 2, the length of the interval -1 to 1, within rounding. Unused places have weight
    // 0, but their point value 0 looks like a real centre point, so loops should stop at the
    // order.
    static const SolidGaussTables t = [] {
        SolidGaussTables g;
        g.points[0] = {0, 0, 0, 0};
        g.weights[0] = {2, 0, 0, 0};
        g.points[1] = {-0.5773502692, 0.5773502692, 0, 0};
        g.weights[1] = {1, 1, 0, 0};
        g.points[2] = {-0.7745966692, 0, 0.7745966692, 0};
        g.weights[2] = {0.5555555556, 0.8888888889, 0.5555555556, 0};
        g.points[3] = {-0.8611363116, -0.3399810436, 0.3399810436, 0.8611363116};
        g.weights[3] = {0.3478548451, 0.6521451549, 0.6521451549, 0.3478548451};
        return g;
    }();
    return t;
}

} // namespace solver::elements
