#include "solver/elements/continuum/element_services.h"

#include <algorithm>

#include "common/record_registry.h"
#include "common/run_stop.h"
#include "modeldb/element_library.h"
#include "modeldb/model_readers.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"

namespace solver::elements {

CurGroup CUR_GROUP;
ElemDofs ELEM_DOFS;
static const common::RecordReset reset_cur_group{[] { CUR_GROUP.reset(); }};
static const common::RecordReset reset_elem_dofs{[] { ELEM_DOFS.reset(); }};

std::int32_t SET_EGROUP(std::int32_t element) {
    const auto& model = modeldb::MODEL_TABLES;
    auto& loop = equations::ELEM_LOOP;
    if (element > model.ELEM_MAX) return 2;
    if (element < 1) return 1;
    const auto i = static_cast<std::size_t>(element) - 1;
    const std::int32_t group = i < model.group.size() ? model.group[i] : 0;
    if (group < 1) return 1;
    if (element == loop.current) return 0;
    loop.current = element;
    loop.ELEM_TYPE_CODE = i < model.type_code.size() ? model.type_code[i] : 0;
    const auto nodes = model.nodes_of(element);
    loop.node_count = static_cast<std::int32_t>(std::min(nodes.size(), loop.nodes.size()));
    loop.nodes.fill(0);
    std::copy_n(nodes.begin(), loop.node_count, loop.nodes.begin());
    CUR_GROUP.group = group;
    CUR_GROUP.material_set = i < model.material_set.size() ? model.material_set[i] : 0;
    CUR_GROUP.rc_set = i < model.rc_set.size() ? model.rc_set[i] : 0;
    CUR_GROUP.csys = i < model.csys.size() ? model.csys[i] : 0;
    return 0;
}

void GET_ELEM_DOFS(std::int32_t node_count, std::int32_t dofs_per_node) {
    auto& lm = ELEM_DOFS.ELEM_LM;
    const auto& loop = equations::ELEM_LOOP;
    const auto& ids = equations::EQUATION_NUMBERS;
    const auto& xyz = modeldb::NODE_ARRAYS;
    const std::int32_t n = std::clamp(node_count, 0, 27);
    const std::int32_t d = std::clamp(dofs_per_node, 0, 6);
    std::fill_n(lm.begin(), 6 * n, 0);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t node = loop.nodes[static_cast<std::size_t>(k)];
        if (node == 0) continue;
        if (xyz.defined(node)) {
            const auto j = static_cast<std::size_t>(node) - 1;
            float* c = &ELEM_DOFS.coords[static_cast<std::size_t>(3 * k)];
            c[0] = static_cast<float>(xyz.NODE_X[j]);
            c[1] = static_cast<float>(xyz.NODE_Y[j]);
            if (d != 2) c[2] = static_cast<float>(xyz.NODE_Z[j]);
        }
        for (std::int32_t dof = 1; dof <= d; ++dof)
            lm[static_cast<std::size_t>(d * k + dof - 1)] = ids.eq(node, dof);
    }
}

bool CS_FETCH(std::int32_t, std::int32_t& type, std::array<float, 12>& values, std::int32_t) {
    // Not built yet: the coordinate-system fetch comes with the coordinate systems.
    type = 0;
    values.fill(0.0f);
    return false;
}

double MAT_PROP_AT_TEMP(std::int32_t, double, std::int32_t, std::int32_t) {
    // Not built yet: the temperature curves come with the material properties.
    return 1.0;
}

// Not built yet: the continuum element routines. Without them a stiffness or
// mass pass would leave the elements out (a singular or wrong system), so
// those passes stop the run with a message naming the routine; the stress
// and J-integral passes only lack the element's output.
namespace {
void not_built_in_stiffness_or_mass(const char* service) {
    const std::int32_t phase = equations::PHASE_CODE.load();
    if (phase == 1 || phase == 3) common::stop_not_built(service);
}
} // namespace

void SOLID_ELEM(std::span<std::int32_t>, std::span<double>) {
    not_built_in_stiffness_or_mass("the solid element (SOLID_ELEM)");
}
void PLANE2D_ELEM(std::span<std::int32_t>, std::span<double>) {
    not_built_in_stiffness_or_mass("the plane element (PLANE2D_ELEM)");
}
void TRIANG_ELEM(std::span<std::int32_t>, std::span<double>) {
    not_built_in_stiffness_or_mass("the triangle element (TRIANG_ELEM)");
}
void TETRA_ELEM(std::span<std::int32_t>, std::span<double>) {
    not_built_in_stiffness_or_mass("the tetrahedron element (TETRA_ELEM)");
}

} // namespace solver::elements
