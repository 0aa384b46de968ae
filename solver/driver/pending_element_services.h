#pragma once
// The load vectors that the element face loads add to beside the global
// vector, a record of the driver that its load-vector code does not fill yet.
// (The element history buffer, the result-record writers, the output kind of
// the stress file and the principal values are the driver's own:
// element_history.h, result_records.h, stress_file.h and principal_values.h.)
#include <cstdint>
#include <vector>

namespace solver::driver {

// The time-curve factors of the step are LOAD_STORE.CURVE_VALUES and
// curve_end_values. Stand-in: nothing sets the switch or reads the two
// vectors yet; under displacement and arc-length control the face loads of
// the reference curve are not added to the reference load.
struct ElementLoads {
    std::int32_t load_vector_switch = 0;      // 0 fixed loads, 1 reference loads (displacement, arc length)
    std::vector<double> reference;            // reference load vector (by equation)
    std::vector<double> second;               // second load vector of the explicit scheme
    void reset() { *this = ElementLoads{}; }
};
extern ElementLoads ELEMENT_LOADS;

} // namespace solver::driver
