// Global measures that scale the contact and bond penalties, tolerances and
// soft springs: the characteristic length and extents of the model, the
// range of elastic moduli, the soft-spring floor, the largest nodal
// displacement.
#include <algorithm>
#include <cmath>

#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/contact/surface/contact_setup.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"

namespace solver::contact {

// Two passes over the counted nodes: the first finds their centroid, the second the
// root-mean-square distance from it, overall and per axis, plus the largest single distance. The
// squares of dx2, dy2 and dz2 therefore add up to that of char_lnth. Two nodes at x = 0 and x = 2
// give char_lnth = dist_max = 1, half their spacing.
ModelSize model_size(const NodeCoordView& xyz, std::span<const std::uint8_t> defined) {
    const std::size_t n = xyz.x.size();
    // An empty flag list counts every node; otherwise a node past the list's end is left out, like
    // one flagged 0.
    const auto counts = [&](std::size_t i) { return defined.empty() || (i < defined.size() && defined[i] != 0); };
    double cx = 0, cy = 0, cz = 0;
    std::size_t used = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!counts(i)) continue;
        cx += xyz.x[i];
        cy += xyz.y[i];
        cz += xyz.z[i];
        ++used;
    }
    ModelSize size;
    // Without a counted node the means below would be 0/0, so the default sizes go back instead.
    if (used == 0) return size;
    const double count = static_cast<double>(used);
    cx /= count;
    cy /= count;
    cz /= count;
    double sum = 0, sx = 0, sy = 0, sz = 0, largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!counts(i)) continue;
        const double dx = xyz.x[i] - cx, dy = xyz.y[i] - cy, dz = xyz.z[i] - cz;
        const double d2 = dx * dx + dy * dy + dz * dz;
        sum += d2;
        sx += dx * dx;
        sy += dy * dy;
        sz += dz * dz;
        largest = std::max(largest, d2);
    }
    size.char_lnth = std::sqrt(sum / count);
    size.dist_max = std::sqrt(largest);
    size.dx2 = std::sqrt(sx / count);
    size.dy2 = std::sqrt(sy / count);
    size.dz2 = std::sqrt(sz / count);
    return size;
}

// Zero moduli are skipped so that they cannot pull emin down to 0. An empty list keeps both
// defaults.
ModulusRange modulus_range(std::span<const float> moduli) {
    ModulusRange range;
    if (moduli.empty()) return range;
    range.emx = 0;
    for (const float e : moduli) {
        if (e == 0.0f) continue;
        range.emin = std::min(range.emin, double(e));
        range.emx = std::max(range.emx, double(e));
    }
    // No positive modulus was found; a nonzero emx keeps the floor in soft_spring_floor from
    // vanishing.
    if (range.emx == 0) range.emx = 1e10;
    return range;
}

// Only ever raises vsoft, then tells whether it stays within h * emin. With char_lnth 10 and
// highest element 100, h is 0.1; emx 2e11 gives a floor of 0.02, and emin 1e9 a limit of 1e8. When
// h is 0 the limit is 0 too, so a positive vsoft returns false.
bool soft_spring_floor(double& vsoft, double char_lnth, std::int32_t highest_element, const ModulusRange& range) {
    const double h = highest_element > 0 ? char_lnth / highest_element : 0.0;
    vsoft = std::max(vsoft, range.emx * h * 1e-12);
    return !(vsoft > h * range.emin);
}

double MAX_NODE_DISP(std::span<const double> u, std::span<const std::int32_t> ids, std::int32_t equations) {
    double largest = 0;
    const std::size_t nodes = ids.size() / 6;
    for (std::size_t n = 0; n < nodes; ++n) {
        double sum = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // Equation numbers are 1-based and their sign is ignored; 0 or one out of range adds
            // nothing. Widening before abs avoids overflow at the lowest 32-bit value.
            const std::int64_t e = std::abs(std::int64_t{ids[6 * n + k]});
            if (e >= 1 && e <= equations && static_cast<std::size_t>(e) <= u.size()) {
                const double v = u[static_cast<std::size_t>(e) - 1];
                sum += v * v;
            }
        }
        largest = std::max(largest, std::sqrt(sum));
    }
    return largest;
}

// Adds the stiffness to the diagonal of a symmetric matrix packed row by row from the diagonal on.
// For n = 3 the diagonals sit at 0, 3 and 5.
void ADD_SOFT_SPRINGS(std::span<double> packed, std::int32_t n) {
    const double vsoft = modeldb::ANALYSIS_CONTROL.soft_spring_stiffness;
    std::size_t at = 0;  // row i's diagonal; row i holds n - i + 1 entries
    for (std::int32_t i = 1; i <= n && at < packed.size(); ++i) {
        packed[at] += vsoft;
        at += static_cast<std::size_t>(n - i + 1);
    }
}

// ---- Entry points of the input set-up ---------------------------------------

void CHARACTER_LENGTH() {
    auto& c = S2S_COMMON;
    // Must come first: node_copies() below reads what this call prepares.
    make_node_copies();
    const auto& flags = modeldb::NODE_ARRAYS.NODE_FLAGS;
    const ModelSize size = model_size(node_copies(), flags);
    c.CHAR_LNTH = size.char_lnth;
    c.DIST_MAX = size.dist_max;
    c.DX2 = size.dx2;
    c.DY2 = size.dy2;
    c.DZ2 = size.dz2;
    driver::trace("CHARACTER_LENGTH: CHAR_LNTH DIST_MAX DX2 DY2 DZ2 = ", c.CHAR_LNTH, c.DIST_MAX, c.DX2, c.DY2, c.DZ2);
}

void GET_EMAX() {
    auto& c = S2S_COMMON;
    const std::int32_t table = modeldb::FILE_TABLE.mat;
    // A negative count would turn into a huge size in the reserve below.
    const std::int32_t sets = std::max(modeldb::DB_MAX_ITEM(table), 0);
    std::vector<float> moduli;
    moduli.reserve(static_cast<std::size_t>(sets));
    for (std::int32_t m = 1; m <= sets; ++m) moduli.push_back(modeldb::DB_GET_REAL(table, m, 2));
    const ModulusRange range = modulus_range(moduli);
    c.EMIN = range.emin;
    c.EMX = range.emx;
    driver::trace("GET_EMAX: EMX EMIN = ", c.EMX, c.EMIN);
}

// Reads CHAR_LNTH, EMIN and EMX, so CHARACTER_LENGTH and GET_EMAX have to run before it. The
// raised stiffness is stored and traced ahead of the check, so the trace shows the value that
// stopped the run.
void CHK_SOFT() {
    auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& c = S2S_COMMON;
    double vsoft = ac.soft_spring_stiffness;
    const bool fits = soft_spring_floor(vsoft, c.CHAR_LNTH, modeldb::MODEL_TABLES.ELEM_MAX, {c.EMIN, c.EMX});
    ac.soft_spring_stiffness = vsoft;
    c.VSOFT = vsoft;
    driver::trace("CHK_SOFT: VSOFT = ", vsoft);
    if (!fits) {
        driver::report_line("Error: Soft spring is too stiff");
        driver::STOP_RUN();
    }
}

} // namespace solver::contact
