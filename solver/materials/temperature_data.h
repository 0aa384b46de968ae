#pragma once
// Temperature-dependent material data: the temperature factors of the
// material properties of the current element, the property curves and the
// creep and bulk-viscosity constants of a material set, the completion and
// check of orthotropic constants, the segment lookup of the stress-strain
// curve and the artificial bulk-viscosity pressure of a point.
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// Words of the curve file ".ITC" (record and word counted from 1); a curve
// file made with fewer words per record than the curve entries use holds no
// such curve: 0, without a refusal message.
double itc_real(std::int32_t record, std::int32_t word);
std::int32_t itc_int(std::int32_t record, std::int32_t word);

// One property-temperature curve held in the cache.
struct PropertyCurve {
    std::int32_t set = 0, id = 0, n = 0;
    std::array<float, 198> T{}, f{};
};

// State of the temperature services.
struct TempDataState {
    std::int32_t last_set = 0;        // last material set handled, with its sign
    bool has_last = false;
    double last_T = 0;
    std::int32_t first = 0, last = 0; // evaluation range of property ids
    std::int32_t D = 0;               // temperature-dependence code in force
    std::int32_t creep_word = 0;
    double id15_factor = 1;
    std::array<std::int16_t, 26> active{};        // curve-active flag per id (index = id)
    std::array<PropertyCurve, 7> cache{};         // slot min(id, 6) at [slot]
    std::int32_t bulk_printed_set = 0;            // highest set whose bulk-viscosity constants were printed
    const void* factors_ready = nullptr;          // the property tables whose factors were set to 1
    void reset() { *this = TempDataState{}; }
};
extern TempDataState TEMP_DATA_STATE;

// Evaluates the temperature-dependent properties of the current element's
// material set (CUR_GROUP) at the element temperature T (relative to the
// reference): loads the creep or bulk-viscosity constants and the
// stress-strain curve when the set changes, and sets the temperature factor
// of each temperature-dependent property. The set of CUR_GROUP is reduced to
// |set| mod 10000; negative sets scale EX, GXY and ALPX.
void ELEM_MAT_PROPS(std::int32_t creep_word, std::int32_t dimension_kind, std::int32_t material_code,
                    double temperature);

// Mode 0: creep or bulk-viscosity constants of the set; mode -1: its
// stress-strain curve; a property id above 0: that property's temperature
// curve into the cache, found = whether it exists.
void PROP_CURVE_FETCH(std::int32_t set, std::int32_t mode, std::int32_t& found);

// Factor of one property at a temperature (relative to the reference):
// MAT_PROP_AT_TEMP fetches the curve first, TEMP_CURVE_VALUE uses the cache
// only. 1 when the property has no curve.
void MAT_PROP_AT_TEMP(double& factor, double temperature, std::int32_t set, std::int32_t id);
void TEMP_CURVE_VALUE(double temperature, double& factor, std::int32_t set, std::int32_t id);

// Completes orthotropic constants in place; for material code 2 checks them
// and ends the run on improper values.
void CHK_ORTHO(double& EX, double& EY, double& EZ, double& NUXY, double& NUXZ, double& NUYZ, double& GXY,
               double& GXZ, double& GYZ, double& ALPX, double& ALPY, double& ALPZ, std::int32_t material_code);

// Segment of the current material's stress-strain curve: mode 1 by the
// plastic strain, other modes by the effective stress; the slope of the
// segment. With fewer than two points the segment is 0 and the slope stays.
void SS_CURVE_LOOKUP(double effective_stress, double plastic_strain, double& slope, std::int32_t& segment,
                     std::int32_t mode);

// Adds the artificial bulk-viscosity pressure q to the stress-like vector p of
// a point (only with bulk viscosity on): rates are the accumulated normal
// strain rates (r1, r2, r3, r4) of the point, D its elastic matrix (c x c by
// columns), dV the volume weight, c the component count and k the dimension
// kind; last_det is the point's Jacobian determinant. Prints the constants
// once per material set.
void BULK_VISCOSITY(std::span<double> p, std::span<const double, 4> rates, std::span<const double> D, double dV,
                    std::int32_t point, std::int32_t c, std::int32_t k, double last_det);

} // namespace solver::materials
