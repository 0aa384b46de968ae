// The nodal-average plot file ".PL3" (layout in plot_file.h).
#include "solver/driver/plot_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/driver/report_units.h"

namespace solver::driver {

namespace {

// touched tells a pass without any contribution from one whose sums happen to be zero; only a
// touched pass may replace the file.
struct PlotSums {
    std::vector<double> sums;  // kPlotRecordWords per node, node 1 first
    bool touched = false;
    void reset() { *this = PlotSums{}; }
};
PlotSums PLOT_SUMS;
const common::RecordReset plot_reset{[] { PLOT_SUMS.reset(); }};

}  // namespace

void PLOT_PASS_START() {
    PLOT_SUMS.sums.clear();
    PLOT_SUMS.touched = false;
}

void PLOT_NODE_ADD(std::int32_t node, std::span<const double, kPlotRecordWords> values) {
    const std::int32_t highest = modeldb::MODEL_COUNTS.highest_node_label;
    if (node < 1 || node > highest) return;
    auto& p = PLOT_SUMS;
    // The array is sized at the first contribution of a pass, so the highest node label must not
    // grow before the pass ends.
    if (!p.touched) {
        p.sums.assign(static_cast<std::size_t>(highest) * kPlotRecordWords, 0.0);
        p.touched = true;
    }
    // Node 3 starts at word 2 x 50 = 100.
    const auto base = static_cast<std::size_t>(node - 1) * kPlotRecordWords;
    for (std::size_t i = 0; i < values.size(); ++i) p.sums[base + i] += values[i];
}

void PLOT_PASS_END(bool complete) {
    auto& p = PLOT_SUMS;
    if (!complete || !p.touched) {
        PLOT_PASS_START();
        return;
    }
    common::ByteWriter out;
    const std::size_t nodes = p.sums.size() / kPlotRecordWords;
    for (std::size_t n = 0; n < nodes; ++n)
        for (std::size_t f = 0; f < 2; ++f) {
            const double* s = &p.sums[n * kPlotRecordWords + f * kPlotSurfaceWords];
            const double count = s[PLOT_COUNTER];
            for (std::size_t i = 0; i < kPlotSurfaceWords; ++i) {
                // The counter itself goes out undivided, and a surface no element reached keeps
                // its raw sums instead of being divided by zero. Two elements with stresses 10 and
                // 14 and counters of 1 sum to 24 and 2, which gives 12.
                const double v = i == PLOT_COUNTER || count == 0 ? s[i] : s[i] / count;
                out.f32(static_cast<float>(v));
            }
        }
    // The averages are already in the byte buffer, so the sums can be cleared before the file is
    // touched.
    PLOT_PASS_START();
    // A new file every time: an older one (or a link in its place) goes first.
    common::FILE_DELETE(".PL3");
    int unit = 0, status = 1;
    common::UNIT_CREATE(".PL3", 'B', unit, status);
    const auto count = static_cast<std::int64_t>(out.data().size());
    // The write is tried only on a unit that was created; a short count is treated as a failure
    // too.
    if (status != 0 || common::UNIT_WRITE64(unit, out.data().data(), 0, 0, count) != count) {
        // The analysis goes on without the plot file.
        report_line("");
        report_line(" Warning: the nodal-average plot file " + common::ProblemFileName(".PL3") +
                    " could not be written");
    }
    if (status == 0) common::UNIT_CLOSE(unit);
}

}  // namespace solver::driver
