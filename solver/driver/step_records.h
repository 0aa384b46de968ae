#pragma once
// The records of the step control: the state of the equilibrium iterations
// and of the parametric (displacement and arc-length) control, and the state
// of the load-vector store and the load vector of the step.
#include <array>
#include <cstdint>
#include <vector>

namespace solver::driver {

// Iteration and parametric-control state, kept from step to step (the
// control-mode block of ".IDA" saves and restores part of it).
struct ControlState {
    std::int32_t OOB_COUNT = 0;        // growth events of the out-of-balance norm in the attempt (BFGS: trial evaluations)
    std::int32_t ENERGY_GROWTH = 0;    // growth events of the energy test in a BFGS step
    // Parametric control.
    double LOAD_PARAM = 0;             // load parameter (factor of the reference load)
    double LOAD_PARAM_START = 0;       // at the start of the step
    double LOAD_PARAM_INCR = 0;        // predictor increment, then the correction of the iteration
    double LOAD_PARAM_PREV = 0;        // gap variant of displacement control
    std::vector<double> DISP_PARAM;    // displacements under the reference load (VEC_LEN)
    double E_REF = 0;                  // energy sum of the reference solve
    double ARC_INCR = 0;               // arc length of the last converged step (0 before the first)
    std::int32_t ARC_ITER_COUNT = 1;   // iterations of the last converged arc step
    std::array<double, 3> ARC_SIGN_STATE{};  // load increment, determinant sign, E_REF of the previous predictor
    std::int32_t ARC_STOP = 0;         // -1: the arc-length control has finished
    std::int32_t instability = 0;      // instability count n of the step (carried-over count included)
    // Convergence test.
    double CONV_MEASURE = 0, prev_measure = 0;
    double INCR_NORM_SQ = 0;
    double PREV_TOTAL_NORM = 0;
    std::int32_t ITER_LIMIT_EXT = 0;   // raised iteration limit of automatic stepping
    // ".IDA" control word: 0 under force control, else the global step from
    // which the parametric control runs (1 at a fresh start).
    std::int32_t CTRL_START_STEP = 0;
    // Displacement control.
    double CTRL_DISP_VALUE = 0;        // prescribed displacement of the controlled DOF at this step
    double CTRL_DISP_INCR = 0;         // its increment in this step
    double CTRL_DISP_TARGET = 0;       // gap variant: accumulated target
    double ctrl_disp_saved = 0;        // displacement of the controlled DOF at the first iteration
    void reset() { *this = ControlState{}; }
};
extern ControlState CONTROL_STATE;

// The load-vector store and the load vector of the step.
struct LoadStoreState {
    // Displacement slots of ".LDS" (record numbers B or B + 6): the current
    // one holds the last converged displacements.
    std::int32_t slot_current = 0, slot_previous = 0;
    std::int32_t stored_step = 0;      // run step of the last exchange of the slots
    bool first_store_call = true;      // no STEP_STORE call yet in this pass
    std::int32_t record_counter = 0;   // load-pattern record reached while summing
    std::array<double, 100> CURVE_VALUES{};      // value of each curve at the current step
    std::array<double, 100> curve_end_values{};  // explicit scheme: value at the end of the step
    // (The read flags of the mass, velocity and acceleration records are
    // the element loop's LDS_READ_FLAGS.)
    std::int32_t param_temperature = 0;  // the parametric temperature field is active
    std::int32_t family2_nonzero = 0;    // the second load family holds a non-zero vector
    double family2_factor = 0;           // its reference factor
    // (The temperatures of the step and their ".NTP" records are
    // NODAL_TEMPERATURES below.)
    double ctrl_curve_value = 0;         // last value of the controlling curve (displacement control)
    // The reference load of a fresh parametric run: the pattern of record 1
    // as the model gives it (the reference load is formed from it, so that
    // forming it again after a cut-back of the first step adds nothing
    // twice), and whether the face loads still have to join it.
    std::vector<float> reference_pattern;
    bool reference_faces_pending = false;
    bool motion_curves_checked = false;  // CHECK_MOTION_CURVES ran in this pass
    bool beyond_patterns_reported = false;
    void reset() { *this = LoadStoreState{}; }
};
extern LoadStoreState LOAD_STORE;

// Nodal temperatures of the step, 4-byte floats per node up to the highest
// node label (node n at [n - 1]), relative to the model's reference
// temperature: the current step's, the previous step's and the one two steps
// back, each with its ".NTP" record (three records used in rotation by the
// global step) and a loaded flag (the element routines read a vector whose
// flag is clear from its record); and the input temperatures of the step
// before the time-curve factor. The step temperatures write the records and
// keep the vectors.
struct NodalTemperatures {
    std::vector<float> current, previous, before_previous, input;
    std::array<std::int32_t, 3> records{};   // ".NTP" records of current, previous, before previous
    std::array<bool, 3> loaded{};            // current, previous, before previous
    void reset() { *this = NodalTemperatures{}; }
};
extern NodalTemperatures NODAL_TEMPERATURES;

} // namespace solver::driver
