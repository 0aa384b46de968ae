#pragma once
// The nodal-average plot file ".PL3": per node, the surface stresses and
// strains of the shell elements that meet there, averaged over those
// elements after a stress pass.
//
// The elements of a stress pass add their values node by node
// (PLOT_NODE_ADD); the sums are kept in memory and written, divided by
// their counters, when the pass ends complete. A pass that is cut back
// leaves the file as the last complete pass wrote it; a pass in which no
// element adds anything leaves it alone too. (Adding each element's values
// into the node records of the file itself, record by record, would leave
// a file half summed by a pass that is cut back.)
//
// Layout: binary, no header, 4-byte little-endian floats; record n (node
// n, from 1 to the highest node label) at byte (n - 1) x 200 holds 50
// values: the top surface in words 1 to 25, the bottom surface in words 26
// to 50, each as
//   1-6   stresses xx, yy, zz, xy, xz, yz
//   7     counter (the number of elements averaged; 0: no element)
//   8-13  total strains   (xx, yy, zz, xy, xz, yz; engineering shears)
//   14-19 thermal strains (the same order)
//   20-25 plastic strains (the same order)
// Stresses in element axes leave the zz slot 0.
#include <array>
#include <cstdint>
#include <span>

namespace solver::driver {

constexpr std::int32_t kPlotSurfaceWords = 25;
constexpr std::int32_t kPlotRecordWords = 2 * kPlotSurfaceWords;
enum PlotSlot : std::int32_t {
    PLOT_STRESS = 0, PLOT_COUNTER = 6, PLOT_TOTAL = 7, PLOT_THERMAL = 13, PLOT_PLASTIC = 19
};

// Clears the sums at the start of a stress pass.
void PLOT_PASS_START();

// Adds one element's values of node `node` (counters included); nodes
// outside 1 .. the highest node label are ignored.
void PLOT_NODE_ADD(std::int32_t node, std::span<const double, kPlotRecordWords> values);

// After the pass: when it ended complete and an element added values,
// replaces ".PL3" with the averages; otherwise leaves the file alone.
void PLOT_PASS_END(bool complete);

}  // namespace solver::driver
