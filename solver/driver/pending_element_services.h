#pragma once
// Services and records of the analysis driver that the element routines and
// material kernels use and that the driver does not build yet: the load
// vectors the face loads add to, the element history buffer, the
// result-record writer of ".STN" and its output kind, and the principal
// values of a stress. (The nodal temperatures of the step, the time-curve
// values, ".NTP" and the constraint-node test are the driver's own: see
// step_records.h, load_store.h and step_update.h.)
//
// The records are complete; the services are stand-ins until the driver's own
// routines land, each stating what it does today.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::driver {

// The load vectors the face loads add to beside the global vector (the
// time-curve factors of the step are LOAD_STORE.CURVE_VALUES and
// curve_end_values). Stand-in: nothing sets the switch or reads the two
// vectors yet; under displacement and arc-length control the face loads of
// the reference curve are not added to the reference load.
struct ElementLoads {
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

} // namespace solver::driver
