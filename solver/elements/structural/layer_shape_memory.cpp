// The shape-memory point of a shell layer (material code 13): the point's
// record into the update's history words, the superelastic update in plane
// stress, and the new strain and state back into the record.
//
// Point record (8-byte values from 0, layer order xx, yy, xy, zz, then the
// two transverse shears): 0-5 total strain; 6-8 the transformation function
// F of the last update, the martensite fraction and its rate dxi/dF; 9-11
// the process, status and constant set (integers kept as reals); 12-13 the
// factored transverse shears of the last update. The stress is not kept:
// the update forms it from the strain and the fraction.
#include <algorithm>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/materials/shape_memory.h"

namespace solver::elements {

namespace {

enum ShapeMemorySlot : int { S_STRAIN = 0, S_F = 6, S_XI = 7, S_RATE = 8, S_PROCESS = 9, S_STATUS = 10, S_SET = 11, S_SHEAR = 12 };

std::uint32_t word_of(double v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)); }
double real_of(std::uint32_t w) { return static_cast<double>(static_cast<std::int32_t>(w)); }

} // namespace

void LAYER_SHAPE_MEMORY_POINT(double* rec, std::int32_t& status, const std::array<double, 6>& increment,
                              std::span<double, 25> D, std::array<double, 6>& strain, std::array<double, 6>& stress,
                              std::int32_t point, std::int32_t points, bool same_step) {
    // The stored strain and state words in the update's history words.
    for (int i = 0; i < 6; ++i) driver::set_hist_double(i + 1, rec[S_STRAIN + i]);
    driver::set_hist_double(7, rec[S_F]);
    driver::set_hist_double(8, rec[S_XI]);
    driver::set_hist_double(9, rec[S_RATE]);
    driver::hist_word(19) = word_of(rec[S_PROCESS]);
    driver::hist_word(20) = word_of(rec[S_STATUS]);
    driver::hist_word(21) = word_of(rec[S_SET]);
    driver::set_hist_double(12, rec[S_SHEAR]);
    driver::set_hist_double(13, rec[S_SHEAR + 1]);
    // The strain of the update: the stored one plus the increment (none in
    // a second evaluation of the same step).
    for (std::size_t i = 0; i < 6; ++i) strain[i] = rec[S_STRAIN + i] + (same_step ? 0.0 : increment[i]);
    std::int32_t state = status;
    materials::NITINOL_UPDATE(point, points, D, strain, stress, SHELL_ELEMENT.nitinol, LAYER_KERNEL.E, LAYER_KERNEL.nu,
                              4, 5, state);
    if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason >= 9) return;
    status = state;
    std::copy(strain.begin(), strain.end(), rec + S_STRAIN);
    rec[S_F] = driver::hist_double(7);
    rec[S_XI] = driver::hist_double(8);
    rec[S_RATE] = driver::hist_double(9);
    rec[S_PROCESS] = real_of(driver::hist_word(19));
    rec[S_STATUS] = real_of(driver::hist_word(20));
    rec[S_SET] = real_of(driver::hist_word(21));
    rec[S_SHEAR] = driver::hist_double(12);
    rec[S_SHEAR + 1] = driver::hist_double(13);
}

} // namespace solver::elements
