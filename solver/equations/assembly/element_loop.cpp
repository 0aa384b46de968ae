#include "solver/equations/assembly/element_loop.h"

#include <mutex>

#include "common/record_registry.h"

namespace solver::equations {

std::atomic<std::int32_t> PHASE_CODE{0};
ElemLoop ELEM_LOOP;

namespace {

std::array<ElementRoutine, 100>& table() {
    static std::array<ElementRoutine, 100> routines;
    return routines;
}

const common::RecordReset reset_elem_loop{[] {
    ELEM_LOOP.reset();
    PHASE_CODE = 0;
}};

} // namespace

void set_element_routine(std::int32_t type_code, ElementRoutine routine) {
    if (type_code >= 1 && type_code <= 99) table()[static_cast<std::size_t>(type_code)] = std::move(routine);
}

void clear_element_routines() {
    for (auto& r : table()) r = nullptr;
}

void GROUP_DISPATCH(std::span<std::int32_t> diag_addr, std::span<double> force) {
    const std::int32_t code = ELEM_LOOP.ELEM_TYPE_CODE;
    if (code == 1 || code < 1 || code > 34) ELEM_LOOP.BEAM_KIND = 3;
    if (code == 3) ELEM_LOOP.BEAM_KIND = 4;
    if (code < 1 || code > 99) return;
    if (const auto& routine = table()[static_cast<std::size_t>(code)]) routine(diag_addr, force);
}

void EBE_GROUP_COUNT() {
    // Not built yet: the damper records of the iterative solver.
}

void REF_STATE(std::int32_t, std::int32_t) {
    // Not built yet: the reference state comes with the assembly routines.
}

} // namespace solver::equations
