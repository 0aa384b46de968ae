// The lumped-mass element (type code 11): six lumped values on one node,
// one per degree of freedom, added to the mass vector in the mass pass and
// handed to the element-by-element callbacks of the iterative solver.
#include "solver/driver/lumped_mass.h"

#include <algorithm>

#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/materials/real_constants.h"

namespace solver::driver {

void ETYPE11_ELEM(std::span<double> vector) {
    using elements::CUR_GROUP;
    auto& loop = equations::ELEM_LOOP;
    auto& buffers = equations::ELEM_BUFFERS;
    if (CUR_GROUP.group != loop.HEADER_GROUP) {
        buffers.ELEM_ORDER = 6;
        loop.HEADER_GROUP = CUR_GROUP.group;
    }
    const std::int32_t phase = equations::PHASE_CODE.load();
    const bool ebe = equations::EQUATION_CONTROL.EBE_PASS_ON > 0;
    if (phase == 2) return;
    if (phase != 3 && !ebe) return;
    elements::GET_ELEM_DOFS(loop.node_count, 6);
    materials::BEAM_SECTION();
    equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT = 6;
    if (equations::EQUATION_CONTROL.EBE_PASS_ON != 0) {
        if (buffers.ELEM_MASS.size() < 6) buffers.ELEM_MASS.resize(6);
        for (std::size_t i = 0; i < 6; ++i) buffers.ELEM_MASS[i] = static_cast<double>(CUR_GROUP.R[i]);
        return;
    }
    for (std::size_t i = 0; i < 6; ++i) {
        const std::int32_t e = elements::ELEM_DOFS.ELEM_LM[i];
        if (e >= 1 && static_cast<std::size_t>(e) <= vector.size())
            vector[static_cast<std::size_t>(e - 1)] += static_cast<double>(CUR_GROUP.R[i]);
    }
}

} // namespace solver::driver
