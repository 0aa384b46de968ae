#pragma once
// Assembly of element matrices and vectors into the global equations, as the
// element routines call it during an element pass.
//
// Element matrices are the packed upper triangle (equation_store.h);
// location vectors (`lm`) hold one equation number per element DOF: 0 none,
// 1..NEQ free, NEQ + 1..VEC_LEN prescribed (a negative number is read as 0).
// Global vectors are 0-based: equation e at [e - 1].
#include <cstdint>
#include <span>

namespace solver::equations {

// Adds an element stiffness (n DOFs) into the current block pair of the
// skyline work array, into the sparse storage, or, with the iterative solver
// or an element-by-element pass, into ELEM_MATRIX (repacked by columns). Only
// equations inside the current range count. While DIAG_SCAN is 1 the
// element's own diagonal terms raise MAX_DIAG. An entry that falls outside
// the stored profile or a sparse row without room ends the run.
void ASM_KBLOCK(std::span<const std::int32_t> diag_addr, std::span<const double> k, std::span<const std::int32_t> lm,
                std::int32_t n);

// Element matrices added to the global matrix a batch at a time, behind the
// element loop. While one is open, ASM_KBLOCK keeps a copy of each element
// matrix it is given for the sparse or skyline storage (or the place of one
// in lent storage, below) instead of adding it; hand_over hands every kept
// matrix over to DEFERRED_STIFFNESS_ADD, run by the caller on another thread
// (with work it hands over there anyway: one thread woken for both), which
// adds them one after the other in the order they came while the caller
// goes on. A hand-over first waits for the one before it, and so does an
// addition made at once, so each stored word takes its terms in the order
// of the ASM_KBLOCK calls, and the global matrix, MAX_DIAG and a fault (the
// first in that order ends the run) are what adding each matrix at once
// gives. Opened on the element loop's thread, one at a time; what is not
// handed over when it closes is forgotten.
class DeferredStiffness {
public:
    DeferredStiffness();
    DeferredStiffness(const DeferredStiffness&) = delete;
    DeferredStiffness& operator=(const DeferredStiffness&) = delete;
    ~DeferredStiffness();
    // Lends storage that holds element matrices and location vectors: a
    // matrix and location vector given to ASM_KBLOCK that lie in it are kept
    // where they are instead of copied. The caller keeps it unchanged until
    // the additions of the hand-over are waited for. A later call lends other
    // storage instead.
    void lend(std::span<const double> k, std::span<const std::int32_t> lm);
    // Hands the kept matrices over to be added by DEFERRED_STIFFNESS_ADD,
    // which the caller then has run once, on any one thread; returns false,
    // with nothing to run, when none are kept.
    bool hand_over();
};

// Adds the matrices of the last hand_over, one after the other, unless a
// wait for them (which adds them itself when no thread has started on them)
// came first.
void DEFERRED_STIFFNESS_ADD();

// Waits until the matrices handed over are added. A fault they met ends the
// run here, with its report line. Call it before anything other than an
// assembly reads the global matrix or MAX_DIAG.
void DEFERRED_STIFFNESS_WAIT();
// Waits for them and forgets a fault they met (for a run already ending).
void DEFERRED_STIFFNESS_FORGET() noexcept;

// Whether the sparse rows may be kept sorted from one assembly to the next
// (SparseStore::sorted_starts): the sparse solver without damping copy,
// explicit scheme, contact or bonded surfaces, whose own passes over the
// slots expect the assembly's layout.
bool SORTED_ROWS_KEPT();

// An assembly of the sparse rows starts, on the rows the clearing left
// (SparseStore::rows_kept).
void SPARSE_ASSEMBLY_START();

// Frees the slots of kept columns that the assembly did not claim (after
// waiting for the additions handed over) and ends the assembly; call it
// before anything other than an assembly reads the sparse columns.
void FREE_UNCLAIMED_COLUMNS();

// Whether the element touches the equation range first..last (see the
// rules in assembly.cpp); writes ELEM_ACTIVE and ELEM_LAST_BLOCK.
void IN_BLOCK(std::int32_t& skip, std::span<const std::int32_t> lm, std::int32_t n, std::int32_t first,
              std::int32_t last);

// Subtracts the element internal forces fe (n DOFs) from the global force
// vector (in nonlinear runs or an update pass only).
void ASM_FINT(std::span<double> force, std::span<const std::int32_t> lm, std::int32_t stiff_keep, std::int32_t n,
              std::span<const double> fe);

// global(lm(i)) += fe(i) for the DOFs with an equation.
void ASM_ADD(std::span<double> global, std::span<const std::int32_t> lm, std::span<const double> fe, std::int32_t n);

// Gathers a global vector into element order: mode 0 the current total
// displacements DISP_CUR, 1 the last correction DISP_DIR, 2 the increment of
// the step DISP_CUR - DISP_REF, 3 the velocities, 4 the increment since the
// state the element histories hold (kind 2 except in the pass that opens a
// step, where it is the last converged step's increment). Values of
// magnitude 1e-50 or less gather as 0.
void GATHER_DU(std::span<const std::int32_t> lm, std::int32_t n, std::span<double> out, std::int32_t mode);

// The current total displacement of one equation as GATHER_DU mode 0 gathers
// it (0 outside DISP_CUR or of magnitude 1e-50 or less). Only reads.
double TOTAL_DISPLACEMENT(std::int64_t equation);

// Element velocities and accelerations of the implicit schemes.
void DYN_VECTORS(std::span<const std::int32_t> lm, std::int32_t n, std::span<double> velocity,
                 std::span<double> acceleration, std::int32_t iteration_flag);

// Makes the start-of-step displacements current (DISP_REF); only mode 2 acts.
void REF_STATE(std::int32_t mode, std::int32_t selector = 0);

// Adds the lumped-mass body load of the rotation loads to the force vector
// (and to `second`).
void EFF_LOAD_I(std::span<double> force, std::span<double> second, std::span<float> node_data,
                std::span<float> mass_scratch, std::span<float> load_scratch, std::int32_t option);

} // namespace solver::equations
