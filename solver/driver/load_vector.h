#pragma once
// The start of a step and its load vector: the state of the last converged
// step restored from the load-vector store (STEP_PREDICT, STEP_STORE), the
// external load of the step from the load patterns scaled by their time
// curves, the parametric reference load, the prescribed-value increments
// and the step temperatures (LOAD_VECTOR), and the largest nodal
// displacements of a vector (DISP_NORMS).
#include <cstdint>
#include <span>
#include <vector>

namespace solver::driver {

// The load vectors that the element face loads add to beside the global
// vector. The switch is 1 while the opening element pass of a parametric run
// (displacement or arc-length control) collects the faces of the reference
// curves (FACE_REFERENCE_LOAD), 0 otherwise; the explicit scheme collects the
// face loads of the step start in `reference` and those of the step end in
// `second`.
struct ElementLoads {
    std::int32_t load_vector_switch = 0;      // 0 fixed loads, 1 reference loads (displacement, arc length)
    std::vector<double> reference;            // reference load vector (by equation)
    std::vector<double> second;               // second load vector of the explicit scheme
    void reset() { *this = ElementLoads{}; }
};
extern ElementLoads ELEMENT_LOADS;

// mode 1: start of a step (the converged state read back, DISP_CUR set to
// the prediction); other modes only the store exchange.
void STEP_PREDICT(std::int32_t mode);
// mode 2 writes the converged state into the store, any other mode reads
// it. At run step 0 (the set-up) the displacement slots are assigned: the
// second is current when the start step of the run is odd.
void STEP_STORE(std::int32_t mode);
// The load vector of the step into rhs (VEC_LEN entries): the time of the
// step, the curve loads, the parametric reference load, body loads,
// prescribed-value increments, temperatures and, in implicit dynamics, the
// inertia and damping terms. `remainder` is the step's iteration remainder
// (0: the step iterates).
void LOAD_VECTOR(std::span<double> rhs, std::int32_t vec_len, std::int32_t highest_node, std::int32_t run_step,
                 std::int32_t remainder);
// Pass 0: the time of the step and the curve loads; pass 1: the inertia
// terms of prescribed motion.
void LOAD_ASSEMBLE(std::span<double> load, std::int32_t run_step, std::int32_t pass);
// The parametric reference load (displacement and arc-length control).
void PARAM_LOAD(std::span<double> load, std::int32_t run_step);
// After the opening element pass of the first step of a fresh parametric
// run: the face pressures that pass collected for the reference load (faces
// on curves 0 and 1) join record 1 of the store, once; later passes load
// only the faces of the other curves.
void FACE_REFERENCE_LOAD();
// The inertia terms of prescribed motion (the rotation loads of the lumped
// mass at the displaced positions, force control) added to `load` and kept
// in DIR_SAVE.
void prescribed_motion_inertia(std::span<double> load);
// The temperatures of the step into ".NTP".
void STEP_TEMPERATURES(std::int32_t run_step, std::int32_t node_count);
// The prescribed-value increments of the step (PRESC_VALUES, PRESC_INCR).
void PRESC_STEP_VALUES(std::int32_t run_step);
// The largest |value| over the translational and over the rotational
// equations of the nodes, and the nodes where they occur.
struct DispNorms {
    double translation = 0, rotation = 0;
    std::int32_t translation_node = 0, rotation_node = 0;
};
DispNorms DISP_NORMS(std::span<const double> vector);

// The first ".LDT" flag (curve load cases) and the second (the second load
// family), and whether prescribed curves are flagged in the curve table.
bool curve_load_cases();
bool second_load_family();
bool prescribed_curves();

} // namespace solver::driver
