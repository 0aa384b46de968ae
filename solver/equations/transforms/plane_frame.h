#pragma once
// The per-step reference frame of the planar continuum elements (plane 2-D
// and triangle). They compute in the two coordinates of their plane; when a
// model places them in space, or their plane is a coordinate system that
// moves from step to step, their nodal data are mapped between the three
// global and the two in-plane directions, and their stiffness is expanded to
// three DOFs per node with the out-of-plane direction held by a stiff
// penalty.
//
// The frame comes from the coordinate-system fetch in its global-to-local
// form: a 3 x 3 matrix C row by row, whose rows are the local axes in global
// components (a1, a2, a3), and a translation t (local = C global + t).
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::equations {

struct FrameState {
    std::int32_t FRAME_CSYS = 0;            // system of the frame (0 none)
    std::array<float, 12> fetched{};        // C row by row, then t, as fetched for the step
    std::array<double, 9> FRAME_AXES{};     // a1, a2, a3 (the rows of C)
    std::array<double, 3> FRAME_T{};        // -C^T t
    std::array<double, 2> FRAME_SHIFT{};    // the first two components of -C FRAME_T
    std::array<double, 24> FRAME_TMAT_S{};  // 6 x 4 column-major, stress form
    std::array<double, 24> FRAME_TMAT_E{};  // 6 x 4 column-major, strain form
    std::array<double, 9> FRAME_TENSOR{};
    std::int32_t component_count = 0;       // the element's component count word
    void reset() { *this = FrameState{}; }
};
extern FrameState FRAME_STATE;

// PLANE_DOF_KIND from the nodal component lists (triples x, y, z per node,
// n entries): fewer than 3 entries kind 0; any third entry flagged: kind 1
// without a frame system, 2 with one, and the component count word := 3;
// else kind 0 and both lists lose every third entry (n shrinks).
void FRAME_MODE(std::vector<std::int32_t>& codes, std::vector<std::int32_t>& flags, std::int32_t& n);

// Builds the frame of the step (kinds 2 to 4 only); a failed fetch ends the run.
void FRAME_STEP(std::int32_t step);

// The 6 x 4 component matrix (column-major) of rotation r (row by row) that
// maps the planar components (xx, yy, xy, zz) to the spatial ones (xx, yy,
// zz, xy, xz, yz); form 0 stress, 1 strain.
void FRAME_TMAT(std::span<const double> r, std::int32_t form, std::span<double> out);

// For the ELEM_NODE_COUNT nodes: direction 1 spatial vectors to planar ones,
// any other direction planar to spatial (see plane_frame.cpp).
void FRAME_NODES(std::span<double> spatial, std::span<double> planar, std::int32_t direction);
// Points: kinds 2 to 4 the local in-plane coordinates, other kinds drop z.
void FRAME_PTS(std::span<const double> spatial, std::span<double> planar);
// Vectors in three-value slots: kinds >= 2 the first two values (x, y)
// become x a1 + y a2.
void FRAME_VEC(std::span<double> slots, std::int32_t count);

// Expands a planar element matrix (n DOFs, two per node, column-major with
// leading dimension ld_in) to three DOFs per node (leading dimension ld_out);
// returns the expanded DOF count. The out-of-plane direction of each node is
// held by a spring of 1e10.
std::int32_t FRAME_MAT(std::span<const double> planar, std::int32_t ld_in, std::int32_t n, std::span<double> expanded,
                       std::int32_t ld_out);

// With a non-zero switch: the tensor T (3 x 3, row by row) becomes C T, the
// product also kept in FRAME_TENSOR; a zero switch changes nothing.
void FRAME_TENS(std::int32_t switch_value, std::span<float> tensor);

} // namespace solver::equations
