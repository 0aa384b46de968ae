#pragma once
// Services and records of the analysis driver that the element routines and
// material kernels use: the nodal temperature vectors of the step, the time
// curve factors and load vectors the face loads add to, the element history
// buffer, the result-record writer of ".STN" and its output kind, the
// principal values of a stress, and the constraint-node test of the update
// pass.
//
// The records are complete; the services are stand-ins until the driver's own
// routines land, each stating what it does today.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::driver {

// Nodal temperatures of the step, 4-byte floats per node up to the highest
// node label (node n at [n - 1]), relative to the model's reference
// temperature: the current step's, the previous step's and the one two steps
// back, each with its ".NTP" record and a loaded flag that the step advance
// clears; and the input temperatures of the step before the time-curve factor.
struct NodalTemperatures {
    std::vector<float> current, previous, before_previous, input;
    std::array<std::int32_t, 3> records{};   // ".NTP" records of current, previous, before previous
    std::array<bool, 3> loaded{};            // current, previous, before previous
    void reset() { *this = NodalTemperatures{}; }
};
extern NodalTemperatures NODAL_TEMPERATURES;

// Reads (mode other than 2) or writes (mode 2) a nodal vector as a record of
// ".NTP". Stand-in: the temperature store comes with the step loads; a read
// leaves the vector as it is.
void TEMP_IO(std::span<float> vector, std::int32_t node_count, std::int32_t record, std::int32_t mode);

// Time-curve factors of the step and the load vectors the face loads add to.
struct ElementLoads {
    std::array<double, 101> curve_value{};    // current factor of curve c at [c]
    std::array<double, 101> curve_value2{};   // at the explicit scheme's second time level
    std::int32_t load_vector_switch = 0;      // 0 fixed loads, 1 reference loads (displacement, arc length)
    std::vector<double> reference;            // reference load vector (by equation)
    std::vector<double> second;               // second load vector of the explicit scheme
    void reset() { *this = ElementLoads{}; }
};
extern ElementLoads ELEMENT_LOADS;

// The element history buffer: the words the element routines and kernels
// share about the current group and point.
struct HistBuffer {
    std::int32_t LARGE_STRAIN_WORD = 0;   // 0 off, 1 large-strain plasticity, 2 Nitinol, 3 other models
    std::int32_t user_axes = 0;           // 1 for user material models (set by the group start)
    std::int32_t point_data = 0;          // 1: a user material asks for point data
    std::int32_t record_kind = 0;         // record kind of HIST_IO
    std::array<double, 9> def_grad{};     // deformation-gradient work matrix (3 x 3 by columns)
    std::int32_t def_grad_build = 0;      // build flag of the deformation-gradient matrix
    std::array<float, 12> group_triad{};  // triad of the group's system at the element centre (column layout)
    std::array<double, 9> material_rotation{};
    std::array<double, 5> user_point{};   // r, s, t and x, y, z of the point for user materials (first five)
    std::array<double, 3> user_xyz{};
    void reset() { *this = HistBuffer{}; }
};
extern HistBuffer HIST_BUFFER;

// Reads (mode 1) or writes (mode 2) the element point's 3 x 3 frame in its
// history record. Stand-in: history records come with the element history
// Part; a read gives the identity.
void HIST_FRAME_IO(std::span<double, 9> frame, std::int32_t mode);

// With a ".STN" output list keeps the output kind for an element on the list
// or when it is 4, else lowers it. Stand-in: there is no output list yet, so
// the kind stays.
void STN_OUTPUT_KIND(std::int32_t& kind);

// Appends the element's result record to the ".STN" stream. Stand-in: the
// result file comes with the stress result Part; the record is counted only.
struct ResultRecordCount {
    std::int32_t records = 0;
    void reset() { *this = ResultRecordCount{}; }
};
extern ResultRecordCount RESULT_RECORD_COUNT;
void RES_REC_3D(std::int32_t node_count, std::int32_t material_code, std::span<const float> states,
                std::span<const double> nodal_stress, std::span<const double> centre_stress,
                std::span<const double> equivalent, std::span<const double> centre_total,
                std::span<const double> centre_thermal, std::span<const double> centre_creep,
                std::span<const double> centre_plastic, std::span<const double> centre_principal);

// The three principal values of a stress (xx, yy, zz, xy, xz, yz as 4-byte
// floats), largest first, from the characteristic cubic in closed form. A
// stress whose trace, second invariant and determinant all vanish gives
// zeros; a pure shear gives (s, 0, -s). (The element printouts call it under
// the name PLOT_OUT.)
void PRINCIPAL_3D(std::span<const float, 6> stress, std::span<float, 3> principal);

// With stiffness-update code 1 the flag becomes -1 when an equation of the
// element belongs to a constraint node or exceeds the free equations, else
// 0; with any other code -1. Stand-in: the constraint-node table comes with
// the step update; only the prescribed equations are tested.
void ELEM_TOUCHES_CNODE(std::span<const std::int32_t> map, std::int32_t dofs, std::int32_t& flag);

} // namespace solver::driver
