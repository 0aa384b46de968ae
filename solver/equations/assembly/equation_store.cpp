/*
 * Defines the shared records of the equation system, registers their resets and gives typed views
 * of the work array. The solver handle lives outside SPARSE_STORE, so resetting that store clears
 * the handle as well. WORK1 and WORK2 own no memory; their spans are valid only as long as the
 * work array stays where it is.
 */
#include "solver/equations/assembly/equation_store.h"

#include "common/record_registry.h"
#include "solver/driver/work_arrays.h"

namespace solver::equations {

EquationControl EQUATION_CONTROL;
LdsReadFlags LDS_READ_FLAGS;
StiffStore STIFF_STORE;
SparseStore SPARSE_STORE;
ElemBuffers ELEM_BUFFERS;

namespace {

vss::VssHandle& handle() {
    // Constructed on first use, so it does not depend on the initialisation order of other static
    // objects.
    static vss::VssHandle h;
    return h;
}

const common::RecordReset resets[] = {
    common::RecordReset{[] { EQUATION_CONTROL.reset(); }},
    common::RecordReset{[] { LDS_READ_FLAGS.reset(); }},
    common::RecordReset{[] { STIFF_STORE.reset(); }},
    common::RecordReset{[] { SPARSE_STORE.reset(); }},
    common::RecordReset{[] { ELEM_BUFFERS.reset(); }},
};

} // namespace

vss::VssHandle& VSS_HANDLE() { return handle(); }

void SparseStore::reset() {
    // Drops a factor still held (its segment files go with it), then every array.
    handle().clear();
    *this = SparseStore{};
}

std::span<double> WORK1() {
    const auto& w = driver::WORK_ARRAY;
    if (!w.base || w.words < 4) return {};
    // The size counts 4-byte words: 1000 of them give two halves of 250 doubles.
    return {reinterpret_cast<double*>(w.first_half()), static_cast<std::size_t>(w.words / 4)};
}

std::span<double> WORK2() {
    const auto& w = driver::WORK_ARRAY;
    if (!w.base || w.words < 4) return {};
    return {reinterpret_cast<double*>(w.second_half()), static_cast<std::size_t>(w.words / 4)};
}

} // namespace solver::equations
