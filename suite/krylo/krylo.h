#pragma once
// Krylo: an element-by-element iterative solver for symmetric positive
// definite equations (preconditioned conjugate gradients with a diagonal
// preconditioner). The library never sees the application's files or
// arrays: inside each solve it asks the application, through fifteen
// callbacks it registered once, for the elements one by one (their nodes,
// then their matrices), the degrees of freedom that are held, the loads,
// the two-node links and the constraint equations. No global matrix is ever
// assembled: the product with the matrix is a sum over the stored element
// matrices.
//
// Every argument of the two entry points and of the callbacks is passed by
// address. Integers are 4-byte, reals 8-byte.
//
// ---- Unknowns ----------------------------------------------------------------
// The application numbers its nodes 1..N (argument 1 of kryloViaFuncs) and
// gives D degrees of freedom per node (argument 3, 1 <= D <= 32) with their
// labels (argument 4: D distinct labels, 1..32, in slot order; the rest of
// the 32 words are ignored). Unknown g of node k, slot j (both from 1) is
// g = (k - 1) D + j; callback 2 gives an element's unknowns as these numbers,
// callbacks 3, 4, 6 and 8 name a degree of freedom by node and label.
//
// ---- One solve: two calls --------------------------------------------------
// Call with flag 1: the library fetches everything, in this order: the
// interface check (callbacks 15, 13, 14, 12), the elements (callback 1 for
// each, then callback 2 for each, both walking the elements in the same
// order), the held degrees of freedom (3), the loads (4: read after the
// element matrices, since forming the elements may change the loads), the
// links (5, 6), the constraint equations (7, 8), the problem path (9) for the
// job file; then it solves and keeps the solution. Element matrices are only
// fetched in this call.
// Call with flag -1 (same arguments): the library writes the solution of the
// preceding flag-1 call into the solution array (argument 10) and releases
// what it kept. The solution array is not written in the flag-1 call.
//
// Status word (argument 18): left as it is on success; 4 when the solve
// failed (bad data from a callback, equations that are not positive
// definite, no convergence within the iteration limit, no memory). A failure
// is also told through callback 10 with its reason. After a failure the
// flag -1 call writes nothing and leaves the status at 4.
//
// ---- The other arguments ------------------------------------------------------
//  2  element count E: how many elements callbacks 1 and 2 are asked for. The
//     walk also ends early when callback 1 returns without writing (element
//     number left at 0). When the elements delivered fall short of E by
//     exactly the link count of callback 5, the links are taken as counted
//     among the elements (see Links).
//  5  tolerance: the solve ends when ||r|| <= tolerance ||b|| for the reduced
//     equations (r recomputed from the matrix at the end); values <= 0 or not
//     below 1 select 1e-8.
//  6  iteration limit: a value of 1 or more is the most iterations; a value
//     below 1 (the application passes -1) selects max(1000, 2 n), n the
//     number of unknowns solved for.
//  8  library word 1: solves done since the library was loaded (the
//     application sets it to 0 once, after loading; each flag-1 call adds 1).
//  9  library word 2: iterations of the last flag-1 call.
// 10  solution: N D values, unknown g at [g - 1].
// 11-13 node coordinates x, y, z (N values each) and 14-16 three nodal angles
//     in degrees (N values each) of the nodes' local axes. The solution is
//     in the axes the element matrices use, so the library does not need
//     them; it reports their extent and the nodes with local axes in the job
//     file.
// 17  output word: the number of unknowns solved for in the last flag-1 call.
//
// ---- Callbacks (slot order of initInterfaceFuncPtrs) ------------------------
//  1 next element's nodes: element no. (out, the running count from 1), kind
//    (out), node count (out), DOFs per node (out), DOF list (out), material
//    set (out), nodes (out, library node numbers). The library gives room for
//    KRYLO_MAX_ELEMENT_NODES nodes and 32 DOF labels.
//  2 next element's matrix: element no. (out), order n (out), unknowns (out,
//    n numbers g), packed matrix (out: upper triangle by columns, entry
//    (i, j), i <= j, at j(j - 1)/2 + i, from 1), element vector (out, n). The
//    library gives room for order max(6, D) x (the element's node count
//    from callback 1); each unknown must lie at one of those nodes. The element vector is the element's share of the loads,
//    which the application has already added to the loads of callback 4; the
//    library does not add it again.
//  3 next held degree of freedom: node (out), label (out), value (out);
//    answer 0 with a pair, 1 at the end. A held unknown keeps its value.
//  4 next load: node (out), label (out), value (out); answer 0 with a load,
//    1 at the end. Loads on the same unknown add up.
//  5 link count: count (out), nodes per link (out, 2).
//  6 next link: link no. (out), item (out, 3 words: node 1, node 2, label
//    code); answer 2 with a link, 0 at the end. The label code names the
//    tied labels by its decimal digits (6 ties label 6, 123 labels 1, 2 and
//    3); each tied label of node 2 moves with the same label of node 1.
//  7 constraint count: count (out), term limit T (out, at most 32).
//  8 next constraint equation: equation no. (out), term codes (out, T
//    words), values (out, T + 1); answer n, the term count (1..T), or 0 at
//    the end. Term i names node code >> 5 and label code & 31; the equation
//    is sum(value(i) u(term i)) = value(n + 1).
//  9 problem path: returns a zero-terminated UTF-16 string the application
//    owns (may be null).
// 10 fatal: code, text, length. 11 message: text, length (texts are UTF-8,
//    not terminated).
// 12 big number (out): values of that magnitude or more, and values that
//    are not numbers, are refused as bad data.
// 13, 14 identity: return their argument. 15 one: stores 1, returns 0. The
//    library checks all three before every solve.
//
// ---- Links and constraint equations ------------------------------------------
// Exactly (links not counted among the elements): every link and constraint
// equation is a linear relation between unknowns. They are eliminated in the
// order given: each relation, after the unknowns already held or eliminated
// are put in, eliminates its unknown with the largest coefficient, which
// then follows the others. A relation that reduces to 0 = 0 is redundant and
// skipped; one that reduces to 0 = c with c not 0 contradicts the held
// values or the other relations, and the solve fails. The conjugate
// gradients then run on the remaining unknowns with the reduced matrix
// T^T K T (T expresses every unknown by the remaining ones).
// Links counted among the elements: every tied pair becomes a stiff
// two-node spring of stiffness 1e4 times the largest diagonal term of the
// element matrices (as a penalty element would be), so that links that
// contradict the held values still give a solution; constraint equations
// stay exact.
//
// ---- Element kinds ----------------------------------------------------------------
// The kind of callback 1 names the element family; the library counts the
// elements by kind in the job file; the solution does not depend on it. The
// DOFs per node of callback 1 must not exceed D.
//   1  bar in a plane (2 DOFs per node)        42 plane quadrilateral
//   2  plane triangle                           45 solid (linear), gap, contact
//   4  beam, spring, pipe, mass (6 DOFs)        63 shell (6 DOFs per node)
//   8  bar in space, two-node gap (3 DOFs)      92 tetrahedron, plane element in space
//  94  six-node shell                           95 quadratic solid (9 nodes or more)
// Other values (element-library numbers of generated groups) are counted as
// they come.
//
// ---- Unknowns without stiffness -----------------------------------------------
// An unknown that no element, link or constraint touches is not solved for
// and stays 0. One that is touched but has no positive diagonal term in the
// reduced matrix makes the solve fail (a mechanism or a missing support).
//
// ---- Job file ------------------------------------------------------------------------
// Each flag-1 call writes "KRYJOB.PCS" in the working folder (a text summary
// of the solve: problem path, counts, iterations, residual, outcome). It is
// written to a new file beside it and renamed over the old one, so a link of
// that name is replaced, never followed. The application deletes it at the
// end of its run.
//
// The library keeps one solve's state at a time; its entry points are
// called from one thread.
#include <stdint.h>

#define KRYLO_API __attribute__((visibility("default")))

// Room the library gives callback 1 for an element's nodes.
#define KRYLO_MAX_ELEMENT_NODES 4096
// Status word after a failed solve.
#define KRYLO_STATUS_FAILED 4

extern "C" {

typedef void (*KryloNextElemDofsFn)(int32_t* element, int32_t* kind, int32_t* node_count, int32_t* dofs_per_node,
                                    int32_t* dof_list, int32_t* material_set, int32_t* nodes);
typedef void (*KryloNextElemStiffFn)(int32_t* element, int32_t* order, int32_t* unknowns, double* packed,
                                     double* vector);
typedef int32_t (*KryloNextFixedFn)(int32_t* node, int32_t* label, double* value);
typedef int32_t (*KryloNextLoadFn)(int32_t* node, int32_t* label, double* value);
typedef void (*KryloLinkCountFn)(int32_t* count, int32_t* nodes_per_link);
typedef int32_t (*KryloNextLinkFn)(int32_t* link, int32_t* item);
typedef void (*KryloConstrCountFn)(int32_t* count, int32_t* term_limit);
typedef int32_t (*KryloNextConstraintFn)(int32_t* equation, int32_t* codes, double* values);
typedef char16_t* (*KryloProblemPathFn)(void);
typedef void (*KryloFatalFn)(int32_t* code, const char* text, int32_t* length);
typedef void (*KryloMessageFn)(const char* text, int32_t* length);
typedef void (*KryloBigNumberFn)(double* value);
typedef int32_t (*KryloIdentityFn)(int32_t* value);
typedef int32_t (*KryloOneFn)(int32_t* value);

// Registers the callbacks: the fifteen entries in slot order, then fifteen
// pointers the library does not use. Returns 0.
KRYLO_API int32_t initInterfaceFuncPtrs(void* cb1, void* cb2, void* cb3, void* cb4, void* cb5, void* cb6, void* cb7,
                                        void* cb8, void* cb9, void* cb10, void* cb11, void* cb12, void* cb13,
                                        void* cb14, void* cb15, void* unused16, void* unused17, void* unused18,
                                        void* unused19, void* unused20, void* unused21, void* unused22,
                                        void* unused23, void* unused24, void* unused25, void* unused26,
                                        void* unused27, void* unused28, void* unused29, void* unused30);

// One call of a solve (see above).
KRYLO_API void kryloViaFuncs(int32_t* nodes, int32_t* elements, int32_t* dofs_per_node, int32_t* dof_list,
                             double* tolerance, double* iteration_limit, int32_t* flag, int32_t* word1,
                             int32_t* word2, double* solution, double* x, double* y, double* z, double* angle1,
                             double* angle2, double* angle3, int32_t* output, int32_t* status);

typedef int32_t (*KryloInitFn)(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                               void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                               void*, void*, void*, void*, void*, void*);
typedef void (*KryloSolveFn)(int32_t*, int32_t*, int32_t*, int32_t*, double*, double*, int32_t*, int32_t*, int32_t*,
                             double*, double*, double*, double*, double*, double*, double*, int32_t*, int32_t*);

}  // extern "C"
