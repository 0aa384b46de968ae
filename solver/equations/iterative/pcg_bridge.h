#pragma once
// The binding of the outside iterative solver library (libkrylo.so) and the
// step driver that hands it the equations of a step.
//
// The library solves element by element: it never sees the model's arrays
// and pulls everything through the fifteen callbacks of ebe_callbacks.h. A
// step is solved in passes of two library calls (flag 1 solves, flag -1
// delivers the solution); a pass is repeated when a first solve with links
// fails (the links are then counted as elements) and while the gap status
// changes.
//
// Library node numbers: the nodes in use, numbered 1..DEFINED_NODES in
// increasing label. Library unknown of node k, DOF d: (k - 1) DOF_PER_NODE + d.
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "solver/driver/driver_records.h"

namespace solver::equations {

// The iterative-solver mode word of the solver control: 0 off, 1 on, 2 on
// with the link items counted as elements.
inline std::int32_t& ITER_MODE() { return driver::SOLVER_CONTROL.iterative; }

// The DOFs per node handed to the library (1..6): the model's, or more when
// an element group of the run (a connector's generated beams) has more.
std::int32_t DOF_PER_NODE();

struct PcgBridge {
    // The loaded library and its solve entry, kept for the run.
    std::optional<platform::DynamicLibrary> library;
    void* solve_entry = nullptr;
    bool in_call = false;         // a library call is under way
    bool unload_pending = false;  // the release waits for the call to return
    // The last string handed out by callback 9 (owned here; empty when none).
    std::vector<char16_t> handed_path;
    bool path_handed = false;
    // A failure (the end of the run, an error) raised inside a callback: it
    // cannot cross the library, so it is kept and raised again when the
    // library returns; the callbacks answer "end" meanwhile.
    std::exception_ptr callback_failure;

    // The by-reference arguments of the solve entry: they keep their
    // addresses for the run.
    std::int32_t DEFINED_NODES = 0;
    std::int32_t EBE_ELEM_ARG = 0;
    std::int32_t dof_count = 0;
    std::array<std::int32_t, 32> dof_list{};
    double tolerance = 1e-8;
    double real_parameter = -1.0;
    std::int32_t call_flag = 1;
    std::int32_t library_word1 = 0, library_word2 = 0;
    std::int32_t output_word = 0;
    std::int32_t status = 0;
    // 3 x DEFINED_NODES: all x, then all y, then all z, in library order.
    std::vector<double> EBE_COORDS;
    // DEFINED_NODES x DOF_PER_NODE, node-major.
    std::vector<double> EBE_SOLUTION;
    // Three arrays of DEFINED_NODES angles in degrees (first, second, third).
    std::vector<double> NODE_ANGLES;
    // The right-hand side kept across the gap passes, and the diagonal
    // accumulation of the first call of a pass (VEC_LEN each).
    std::vector<double> RHS_SAVE;
    std::vector<double> DIAG_ACCUM;
    bool diag_accum_live = false;
    // Library numbering: per label L at [L - 1] its library number (0: not
    // in use); per library number k at [k - 1] its label.
    std::vector<std::int32_t> library_number;
    std::vector<std::int32_t> node_label;
    // Elements handed to the library besides the model's own (dampers, and
    // the links once they count as elements).
    std::int32_t EBE_ELEM_TOTAL = 0;
    // The right-hand side of the pass under way (callbacks 2 and 4 use it).
    std::span<double> rhs;
    // Passes repeated because the gap status changed, in the current solve.
    std::int32_t gap_passes = 0;
    // Active gaps and the second gap count of the current solve.
    std::int32_t active_gaps = 0, gap_second = 0;

    void reset();
};
extern PcgBridge PCG_BRIDGE;

// Most passes one solve repeats for a changing gap status before the step is
// given up (reason 8).
inline constexpr std::int32_t MAX_GAP_PASSES = 50;

// The library's file name, "krylo" (libkrylo.so beside the program, then the
// system's search path). Tests point it elsewhere.
void set_krylo_library(const std::string& name);

// Loads the library, registers the callbacks and finds the solve entry:
// 0 when the library and both entries were found, 1 otherwise (after the
// fatal box of the first failure of each kind).
float PCG_LOAD();
// One call of the solve entry with the module arguments; then frees the
// last string callback 9 handed out. A failure a callback raised is raised
// again here.
void PCG_SOLVE();
// Releases the library (after the call under way, if any).
void PCG_UNLOAD();
// The fatal box of a load failure: 1 library, 2 registration entry, 3 solve
// entry.
void PCG_LOAD_ERROR(std::int32_t kind);

// Numbers the nodes in use for the library, fills EBE_COORDS and the node
// angles, and sizes the solution array.
void NUMBER_LIBRARY_NODES();
// Library number of a node label (0: not in use) and label of a library
// number (0: none).
std::int32_t LIBRARY_NODE(std::int32_t label);
std::int32_t NODE_LABEL(std::int32_t library_node);

// The angle triple of a node's local axes (nothing for nodes without a
// position-dependent local system).
void NODE_EULER_ANGLES(std::int32_t label, std::int32_t library_node, const std::array<double, 3>& position);

} // namespace solver::equations
