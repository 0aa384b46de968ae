#include "solver/driver/time_curves.h"

#include "common/record_registry.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"

namespace solver::driver {

TimeCurveData TIME_CURVE_DATA;
static const common::RecordReset reset_time_curves{[] { TIME_CURVE_DATA.reset(); }};

void TIME_CURVE_SETUP() {
    auto& t = TIME_CURVE_DATA;
    t.reset();
    const std::int32_t itc = modeldb::FILE_TABLE.itc;
    if (modeldb::DB_MAX_ITEM(itc) < 1) return;
    const std::int32_t fields = modeldb::DB_FIELD_COUNT(itc);
    for (std::int32_t c = 1; c <= 100 && 2 * c + 1 <= fields; ++c) {
        if (modeldb::DB_GET_INT(itc, 1, 2 * c) == 0) continue;
        TimeCurve& curve = t.curves[static_cast<std::size_t>(c - 1)];
        curve.defined = 1;
        ++t.defined_count;
        curve.segment = 1;
        curve.start_time = modeldb::DB_GET_REAL(itc, 11, 2 * c);
        curve.start_value = modeldb::DB_GET_REAL(itc, 11, 2 * c + 1);
        curve.end_time = modeldb::DB_GET_REAL(itc, 12, 2 * c);
        curve.end_value = modeldb::DB_GET_REAL(itc, 12, 2 * c + 1);
    }
}

} // namespace solver::driver
