#pragma once
// The quasi-Newton side of the force-controlled iterations: the line search
// along a correction, its trial evaluation, the BFGS iterations and the BFGS
// update of the inverse stiffness, whose vector pairs are kept in ".BFG"
// (framed records: v and the direction as n 4-byte floats each, then the
// scale w as an 8-byte float).
#include <cstdint>
#include <span>

namespace solver::driver {

// One trial evaluation at step length s along DISP_DIR from DISP_LS: rhs
// becomes the out-of-balance load there and G the work DISP_DIR . rhs of
// the unscaled direction.
void LS_TRIAL_WORK(std::span<double> rhs, double s, double& G, double& G0);
// Line search along DISP_DIR from the state DISP_LS: the accepted step
// length s, the work G there and (with BFGS) the start work G0; DISP_CUR and
// rhs are left at the accepted point.
void ITER_LINE_SEARCH2(std::span<std::int32_t> diag_addr, std::span<double> rhs, std::span<double> pivots,
                       double& G0, double& G, double& s);
// The BFGS iterations of one step (same hand-over as FORCE_CONTROL).
void ITER_LINE_SEARCH(std::span<std::int32_t> diag_addr, std::span<double> rhs, std::span<double> pivots,
                      std::int32_t& skip, std::int32_t& converged);
// The step loop's entry to the BFGS iterations.
void LINE_SEARCH_ITER_W(std::span<std::int32_t> diag_addr, std::span<double> rhs, std::span<double> pivots,
                        std::int32_t& skip, std::int32_t& converged);
// The BFGS update: the next search direction into DISP_DIR from the
// out-of-balance loads at the start (RHS_SINGLE) and the end (rhs) of the
// last direction; m counts the pairs stored in ".BFG".
void BFGS_UPDATE(std::span<double> rhs, std::int32_t& m, double& s, double& G0, double& G);

// Mixed-precision vector kernels: products and sums in 8-byte precision,
// stored in the target's precision.
void VEC_COPY_DS(std::span<float> y, std::span<const double> b);            // y := b rounded
double VEC_DOT_SD(std::span<const float> a, std::span<const double> b);     // sum a_i b_i
void VEC_AXPY_DS(std::span<double> y, double x, std::span<const float> a);  // y := y + x a

} // namespace solver::driver
