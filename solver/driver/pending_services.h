#pragma once
// Services of the driver that the set-up, the solver run and the step
// control call and whose work comes with later stages: restart and
// hand-over files, inertia loads and dampers, the explicit scheme, the
// heat-run temperatures. (The stress result file and the stress pass are
// stress_file.h, included here for the callers that find them through this
// header.)
//
// What each does today is stated beside it. Those whose absence would give
// wrong results stop the run with a message that names the missing service.
#include <array>
#include <cstdint>
#include <span>

#include "solver/driver/central_difference.h"
#include "solver/driver/dampers.h"
#include "solver/driver/handover_files.h"
#include "solver/driver/inertia_loads.h"
#include "solver/driver/motion_curves.h"
#include "solver/driver/stress_file.h"

namespace solver::driver {

// Next-record counters of the element history files and the section bases
// of the history directory ".NP1".
struct HistPosition {
    std::int32_t np2_next = 0, np2_base = 0;
    std::array<std::int32_t, 2> section_base{};  // B1, B2
    std::int32_t np3_next = 0, np3_base = 0;
    void reset() { *this = HistPosition{}; }
};
extern HistPosition HIST_POSITION;

// The gravity acceleration of ".ILC" (per translation) that the set-up writes
// as the gravity pattern of the load store (READ_ILC, inertia_loads.h).
struct InertiaLoads {
    std::array<float, 3> direction{};
    void reset() { *this = InertiaLoads{}; }
};
extern InertiaLoads INERTIA_LOADS;





// ---- Load-vector store, dynamic terms, dampers and prescribed values, as the
// element loop calls them ----

// The lumped-mass element (type code 11, lumped_mass.cpp): its six real
// constants onto the node's DOFs of the mass vector in the mass pass, or
// into ELEM_MASS while the iterative solver asks for the elements one by one.
void ETYPE11_ELEM(std::span<double> vector);

} // namespace solver::driver
